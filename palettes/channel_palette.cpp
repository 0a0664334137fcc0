#include "palettes/channel_palette.h"

#include "channels/channel_header.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "channels/channel.h"
#include "channels/channel_base.h"
#include "channels/channel_folder.h"
#include "channels/color_channel.h"
#include "channels/point_channel.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "palettes/color_picker.h"
#include "palettes/custom_gadgets.h"
#include "platform/kw/strings.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/item_hint.h"
#include "render/global_options.h"
#include "render/output_metrics.h"
#include "render/process_manager.h"
#include "viewer/time_manager.h"
#include "viewer/view_manager.h"

namespace {

// The notifications that refresh an open palette: time, interactive time, value changes and
// general state.
constexpr uint32_t kRefreshBits = 0x20f0000u;

// "Animate is off: a change here moves every key ..."
constexpr int32_t kStrMovesEveryKey = 7464;

// Whether a change of `channel` moves keys: a scalar with keys, or a point whose X or Y has.
bool Animated(ZPChannelBase* channel) {
  if (auto* scalar = dynamic_cast<ZPChannel*>(channel))
    return scalar->IsAnimated();
  auto* point = dynamic_cast<ZPChannel2DPoint*>(channel);
  return point != nullptr && (point->GetX().IsAnimated() || point->GetY().IsAnimated());
}

// What a change of `channel` does beyond the frame, for its gadgets' hint: with Animate off an
// animated channel's whole curve moves (the key at the frame is not set alone); empty else.
const char* ChangeHint(ZPChannelBase* channel) {
  const ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  const bool animate = prefs == nullptr || prefs->Animate == nullptr || *prefs->Animate != 0;
  if (animate || channel == nullptr || !Animated(channel))
    return "";
  const char* text = GetStringKW(kStrMovesEveryKey);
  return text != nullptr ? text : "";
}

// The bitmap type the picker edits for: the view manager's current operator's output at the
// current route's frame; 0 without one.
int32_t PickerBitmapType(double time) {
  ZPViewManager* views = ViewManagerZP();
  ZPRouteDesc* route = views ? views->GetCurrentOperator() : nullptr;
  ZPOperator* op = route ? route->GetOperator() : nullptr;
  if (!op)
    return 0;
  ZPOutputMetrics metrics;
  if (!op->GetOutputMetrics(time, route->GetFrameRate(), ZPGlobalOptions(UIRenderQualityZP()),
                            metrics))
    return 0;
  return metrics.bitmapType;
}

ZPChannelFolder* AsFolder(ZPChannelBase* channel) {
  return channel && channel->IsFolder() ? static_cast<ZPChannelFolder*>(channel) : nullptr;
}

// The float swatch's own colour, alpha included.
bool SwatchColour(KWItem* gadget, KWFloatRGB* colour) {
  if (!gadget || gadget->customKind != kFloatColorGadgetKind || !gadget->customData)
    return false;
  *colour = static_cast<const FloatColorGadgetData*>(gadget->customData)->colour;
  return true;
}

// Sets a standard gadget's value on its own palette; unchanged values are left alone, so
// that a refresh redraws only what moved.
// Real fields, stepped sliders and the arrows of a real field keep fractions of a display
// unit; every other gadget shows whole units.
bool ShowsReal(const KWItem* gadget) {
  if (gadget->kind == kKWItemReal || (gadget->kind == kKWItemSlider && gadget->step > 0.0))
    return true;
  const KWItem* field = gadget->kind == kKWItemArrows ? ArrowsTargetKW(gadget) : nullptr;
  return field != nullptr && field->kind == kKWItemReal;
}

void SetItemValue(KWItem* gadget, double value) {
  if (!gadget || !gadget->palette)
    return;
  const bool integer = !ShowsReal(gadget);
  const double shown = integer ? std::round(value) : value;
  if (gadget->value == shown && (!integer || gadget->intValue == static_cast<int32_t>(shown)))
    return;
  PushCurrentPaletteKW(gadget->palette);
  SetGadgetValueKW(gadget->id, shown);
  PopCurrentPaletteKW();
}

// What a refresh reads once for all its links: the operator's root channel. It is read again
// after any link that did more than find its gadget showing its value already, since that
// link's update may have changed the channels. Main thread only.
struct RefreshRoot {
  const ZPOperator* op = nullptr;
  const ChannelHeader* root = nullptr;
  bool quiet = false;
};
RefreshRoot* gRefresh = nullptr;

const ChannelHeader* RootOf(ZPOperator* op) {
  if (gRefresh != nullptr && gRefresh->op == op)
    return gRefresh->root;
  return op ? op->GetRootChannel() : nullptr;
}

// The link found its gadget up to date and changed nothing.
void MarkQuiet() {
  if (gRefresh != nullptr)
    gRefresh->quiet = true;
}

}  // namespace

// ---- Param -------------------------------------------------------------------------------

ZPChannelPalette::Param::Param(KWItem* gadget, ZPChannelBase* channel, ZPOperator* op)
    : gadget_(gadget) {
  if (op && channel)
    path_ = BuildRelativeChanPath(op->GetRootChannel(), channel);
  if (path_.empty())
    channel_ = channel;
}

ZPChannelPalette::Param::~Param() = default;

std::vector<uint32_t> ZPChannelPalette::Param::BuildRelativeChanPath(ZPChannelBase* from,
                                                                     ZPChannelBase* to) {
  ZPChannelFolder* folder = AsFolder(from);
  if (!folder || from == to)
    return {};
  for (ZPChannelBase& child : folder->GetChannels()) {
    if (&child == to)
      return {child.GetID()};
    std::vector<uint32_t> below = BuildRelativeChanPath(&child, to);
    if (!below.empty()) {
      below.insert(below.begin(), child.GetID());
      return below;
    }
  }
  return {};
}

bool ZPChannelPalette::Param::IsForChannel(ZPChannelBase* channel) const {
  if (path_.empty())
    return channel_ == channel && channel != nullptr;
  const ChannelHeader* current = channel;
  for (auto id = path_.rbegin(); id != path_.rend(); ++id) {
    if (!current || current->GetID() != *id)
      return false;
    current = current->GetParent();
  }
  return true;
}

ZPChannelBase* ZPChannelPalette::Param::GetChannel(ZPOperator* op) const {
  if (path_.empty())
    return channel_;
  if (!op)
    return nullptr;
  ChannelHeader* current = op->GetRootChannel();
  // A refresh resolves every link: while nothing below the root changed, the answer stands.
  // Generations are never reused, so a root rebuilt at the same address does not match.
  if (current && op == resolvedOp_ && current == resolvedRoot_ &&
      current->GetGeneration() == resolvedGeneration_)
    return resolved_;
  resolvedOp_ = op;
  resolvedRoot_ = current;
  resolvedGeneration_ = current ? current->GetGeneration() : 0;
  resolved_ = nullptr;
  for (uint32_t id : path_) {
    if (!current || !current->IsFolder())
      return nullptr;
    // An id missing here is searched for among the same children with the next one. The
    // list is walked in place: a refresh resolves every link and must not allocate.
    for (MinNode* node = current->children.lh_Head.ln_Succ; node && node->ln_Succ;
         node = node->ln_Succ) {
      ChannelHeader* child = ChannelHeader::FromNode(node);
      if (child->GetID() == id) {
        current = child;
        break;
      }
    }
  }
  resolved_ = ZPChannelBase::FromHeader(current);
  return resolved_;
}

ZPChannelPalette::Param::Kind ZPChannelPalette::Param::KindOf(ZPChannelBase* channel) const {
  const std::type_info& type = typeid(*channel);
  if (kindType_ != &type) {
    if (dynamic_cast<ZPChannelFolderRGBColor*>(channel))
      kind_ = Kind::kColour;
    else if (dynamic_cast<ZPChannel*>(channel))
      kind_ = Kind::kScalar;
    else
      kind_ = Kind::kOther;
    kindType_ = &type;
  }
  return kind_;
}

bool ZPChannelPalette::Param::UpdateRGBChannelFromGadget(KWItem* gadget, ZPChannelBase* channel,
                                                         double time, ZPOperator* op,
                                                         int32_t final, int32_t recordUndo) {
  auto* folder = dynamic_cast<ZPChannelFolderRGBColor*>(channel);
  if (!folder)
    return false;
  KWFloatRGB colour = folder->GetColor(time);
  // A swatch has already run its picker for this click: its colour is the user's choice.
  // Other gadgets open the picker here.
  if (!SwatchColour(gadget, &colour) && !ColorPickerZP(&colour, PickerBitmapType(time), 0))
    return true;
  folder->SetColor(colour, time, op, final, recordUndo);
  return true;
}

void ZPChannelPalette::Param::UpdateGadgetFromRGBChannel(KWItem* gadget, ZPChannelBase* channel,
                                                         double time) {
  auto* folder = dynamic_cast<ZPChannelFolderRGBColor*>(channel);
  if (!folder || !gadget || !gadget->palette)
    return;
  const KWFloatRGB colour = folder->GetColor(time);
  // A swatch gadget object keeps its colour itself: the packed swatches' state is not its.
  if (auto* swatch = dynamic_cast<KWCColorGadget*>(gadget->gadget)) {
    const KWFloatRGB shown = swatch->GetColor();
    if (shown.red != colour.red || shown.green != colour.green || shown.blue != colour.blue)
      swatch->SetColor(colour);
    return;
  }
  PushCurrentPaletteKW(gadget->palette);
  SetColorGadgetState(gadget->id, &colour);
  PopCurrentPaletteKW();
}

void ZPChannelPalette::Param::UpdateNormalChannelFromGadget(KWItem* gadget, ZPChannel* channel,
                                                            double time, ZPOperator* op,
                                                            int32_t final, int32_t recordUndo) {
  if (!gadget)
    return;
  const double shown = ShowsReal(gadget) ? gadget->value : gadget->intValue;
  channel->AnimateValue(channel->ConvertFromDisplayValue(shown), time, op, final, recordUndo,
                        0u);
}

void ZPChannelPalette::Param::UpdateGadgetFromNormalChannel(KWItem* gadget, ZPChannel* channel,
                                                            double time) {
  SetItemValue(gadget, channel->ConvertToDisplayValue(channel->GetValue(time)));
}

bool ZPChannelPalette::Param::UpdateChannelFromGadget(double time, ZPOperator* op, int32_t final,
                                                      int32_t recordUndo) {
  ZPChannelBase* channel = GetChannel(op);
  if (!channel)
    return false;
  switch (KindOf(channel)) {
    case Kind::kColour:
      UpdateRGBChannelFromGadget(GetGadget(), channel, time, op, final, recordUndo);
      break;
    case Kind::kScalar:
      UpdateNormalChannelFromGadget(GetGadget(), static_cast<ZPChannel*>(channel), time, op,
                                    final, recordUndo);
      break;
    default:
      break;
  }
  return false;
}

void ZPChannelPalette::Param::UpdateGadgetFromChannel(double time, ZPOperator* op) {
  KWItem* gadget = GetGadget();
  // Only a scalar without an expression is recorded, and any edit (an expression's arrival
  // included) moves the recorded generation: while the record holds, the push would show the
  // same value again. Generations are never reused, so nothing deleted is read.
  if (gadget && shown_.channel && shown_.time == time && shown_.palette == gadget->palette &&
      shown_.value == gadget->value && shown_.intValue == gadget->intValue) {
    if (!path_.empty()) {
      const ChannelHeader* root = RootOf(op);
      if (root && shown_.op == op && shown_.root == root &&
          root->GetGeneration() == shown_.generation) {
        MarkQuiet();
        return;
      }
    } else if (shown_.channel == channel_) {
      const ChannelHeader* folder = channel_->ChannelHeader::GetParent();
      if ((folder ? folder : channel_)->GetGeneration() == shown_.generation) {
        MarkQuiet();
        return;
      }
    }
  }
  shown_ = Shown{};
  ZPChannelBase* channel = GetChannel(op);
  if (!channel)
    return;
  switch (KindOf(channel)) {
    case Kind::kColour:
      UpdateGadgetFromRGBChannel(gadget, channel, time);
      break;
    case Kind::kScalar: {
      auto* scalar = static_cast<ZPChannel*>(channel);
      UpdateGadgetFromNormalChannel(gadget, scalar, time);
      // An expression's value follows channels elsewhere: it is evaluated every time.
      if (gadget && !scalar->UsesExpression() && !scalar->GetExpression()) {
        if (!path_.empty()) {
          // The link resolved, so the operator has a root.
          const ChannelHeader* root = op->GetRootChannel();
          shown_ = {scalar, op, root, root->GetGeneration(), time, gadget->value,
                    gadget->intValue, gadget->palette};
        } else {
          const ChannelHeader* folder = scalar->ChannelHeader::GetParent();
          shown_ = {scalar, nullptr, nullptr, (folder ? folder : scalar)->GetGeneration(),
                    time, gadget->value, gadget->intValue, gadget->palette};
        }
      }
      break;
    }
    default:
      break;
  }
}

// ---- ZPChannelPalette ----------------------------------------------------------------------

ZPChannelPalette::ZPChannelPalette(ZPRouteDesc* route, uint32_t nameId)
    : ZPViewPalette(route, nameId, 0) {
  options_ |= kVPDialogKind;
}

ZPChannelPalette::~ZPChannelPalette() {
  for (Param* param : params_)
    delete param;
}

void ZPChannelPalette::AddParamLink(Param& param) { params_.push_back(&param); }

ZPChannelPalette::Param& ZPChannelPalette::AddParamLink(KWItem* gadget, ZPChannelBase* channel,
                                                        ZPOperator* op) {
  auto* param = new Param(gadget, channel, op);
  params_.push_back(param);
  return *param;
}

void ZPChannelPalette::RemoveParamLink(Param& param) {
  const auto found = std::find(params_.begin(), params_.end(), &param);
  if (found != params_.end())
    params_.erase(found);
}

KWItem* ZPChannelPalette::GetParamGadget(ZPChannel* channel) const {
  for (Param* param : params_)
    if (param->IsForChannel(channel))
      return param->GetGadget();
  return nullptr;
}

ZPChannel* ZPChannelPalette::GetParamChannel(KWItem* gadget, ZPOperator* op) const {
  for (Param* param : params_)
    if (param->IsForGadget(gadget))
      return dynamic_cast<ZPChannel*>(param->GetChannel(op));
  return nullptr;
}

void ZPChannelPalette::VisitParams(ParamListVisitor& visitor) {
  for (Param* param : params_)
    visitor.Visit(*param);
}

double ZPChannelPalette::EditFrame(ZPRouteDesc* route) const {
  if (dragging_)
    return dragFrame_;
  KWTimeValue played{0.0, 0.0};
  ZPTimeManager* time = ZPTimeManager::GetManager();
  if (route && time && time->GetLocalPlayTime(played, route, nullptr))
    return played.value;
  return route ? route->GetCurrentFrame() : 0.0;
}

void ZPChannelPalette::UpdateUI() {
  ZPRouteDesc* route = GetRoute();
  ZPOperator* op = route ? route->GetOperator() : nullptr;
  const double frame = EditFrame(route);
  RefreshRoot refresh{op, op ? op->GetRootChannel() : nullptr};
  struct Scope {
    explicit Scope(RefreshRoot* refresh) : outer(std::exchange(gRefresh, refresh)) {}
    ~Scope() { gRefresh = outer; }
    RefreshRoot* outer;
  } scope(&refresh);
  // By index: a gadget's update may add a link (the list grows under the walk).
  for (size_t i = 0; i < params_.size(); ++i) {
    Param* param = params_[i];
    KWItem* gadget = param->GetGadget();
    if (gadget && gadget->IsDisabled() && gadget->palette) {
      PushCurrentPaletteKW(gadget->palette);
      EnableGadgetKW(gadget->id, 1);
      PopCurrentPaletteKW();
      refresh.root = op ? op->GetRootChannel() : nullptr;
    }
    refresh.quiet = false;
    param->UpdateGadgetFromChannel(frame, op);
    if (gadget) {
      const char* hint = ChangeHint(param->GetChannel(op));
      SetItemHintKW(gadget, hint);
      SetItemHintKW(param->GetSecondGadget(), hint);
    }
    if (!refresh.quiet)
      refresh.root = op ? op->GetRootChannel() : nullptr;
  }
}

int32_t ZPChannelPalette::OnGadget(KWPaletteEvent* event, uint32_t) {
  ZPRouteDesc* route = GetRoute();
  ZPOperator* op = route ? route->GetOperator() : nullptr;
  const uint32_t flags = event ? event->reason : 0;
  // A press while the view plays keeps the frame then on screen for the drag it starts.
  if (flags & kKWReasonPress) {
    dragging_ = false;
    KWTimeValue played{0.0, 0.0};
    ZPTimeManager* time = ZPTimeManager::GetManager();
    if (route && time && time->GetLocalPlayTime(played, route, nullptr) &&
        !(flags & kKWReasonRelease)) {
      dragFrame_ = played.value;
      dragging_ = true;
    }
  }
  const double frame = EditFrame(route);
  if (flags & kKWReasonRelease)
    dragging_ = false;
  // A press or a one-shot change stops the render under way; a drag goes on with it. The
  // press opens the channel's undo record and the drags add nothing to it; the release takes
  // part again, so that it closes that record (or records an edit no press opened) instead of
  // leaving the channel marked and the next edit unrecorded.
  int32_t final = 1;
  int32_t recordUndo = 1;
  if (!(flags & (kKWReasonPress | kKWReasonDrag | kKWReasonRelease))) {
    if (ZPProcessManager* processes = ProcessManagerZP())
      processes->Abort();
  } else if (flags & kKWReasonPress) {
    if (ZPProcessManager* processes = ProcessManagerZP())
      processes->Abort();
    final = (flags & kKWReasonRelease) ? 1 : 0;
  } else {
    final = (flags & kKWReasonRelease) ? 1 : 0;
    recordUndo = final;
  }
  KWItem* item = event ? event->item : nullptr;
  bool ownBlock = false;
  for (Param* param : params_)
    if (item && param->IsForGadget(item)) {
      ownBlock = param->UpdateChannelFromGadget(frame, op, final, recordUndo);
      break;
    }
  ZPNotificationManager* notes = NotificationManagerZP();
  if (notes) {
    if (ownBlock)
      SetNotifyExclusion();
    notes->ProcessNotifications();
    if (ownBlock)
      ClearNotifyExclusion();
  }
  return 1;
}

void ZPChannelPalette::Notification(uint32_t mask) {
  if (IsVisible() && (mask & kRefreshBits))
    Refresh();
}

// ---- Colour gadgets ------------------------------------------------------------------------

KWCColorGadget::KWCColorGadget(KWCPalette* palette, uint32_t id) : KWCGadget(palette, id) {}

KWCColorGadget::~KWCColorGadget() {
  // A palette that deletes its gadgets before its items go unbinds them first, and the item's
  // dispose then finds no gadget: the swatch's data is freed here while the item still
  // names this gadget.
  KWItem* item = *this;
  if (item == nullptr || item->gadget != this)
    return;
  KWCustomEvent event;
  event.item = item;
  event.palette = item->palette;
  event.code = kKWCustomDispose;
  ColorCustomFuncNew(&event);
}

KWItem* KWCColorGadget::BuildUI(int32_t place, int32_t reference, int32_t sizeClass,
                                const char* label, const TagItem* tags) {
  // The swatch reports its release, which the palette's links take the colour from.
  KWItem* item = KWCGadget::BuildUI(place, reference, sizeClass, label, tags);
  if (item)
    item->flags |= kKWItemReportRelease;
  return item;
}

int32_t KWCColorGadget::EventHandler(KWCustomEvent* event) {
  // The release goes to OnMouseUp; everything else is the float swatch's.
  if (!event || event->code == kKWCustomRelease)
    return 0;
  ColorCustomFuncNew(event);
  return 1;
}

int32_t KWCColorGadget::OnMouseUp(KWCustomEvent* event) { return ColorCustomFuncNew(event); }

KWFloatRGB KWCColorGadget::GetColor() const {
  KWFloatRGB colour{0.0, 0.0, 0.0, 1.0};
  SwatchColour(GetItem(), &colour);
  return colour;
}

void KWCColorGadget::SetColor(const KWFloatRGB& colour) {
  KWItem* item = GetItem();
  if (!item || item->customKind != kFloatColorGadgetKind || !item->customData)
    return;
  static_cast<FloatColorGadgetData*>(item->customData)->colour = colour;
  UpdateItemKW(item);
}

ZPColorGadget::ZPColorGadget(KWCPalette* palette, uint32_t id) : KWCColorGadget(palette, id) {}

ZPColorGadget::~ZPColorGadget() = default;

int32_t ZPColorGadget::OnMouseUp(KWCustomEvent* event) {
  KWItem* item = GetItem();
  if (!item || item->IsDisabled() || !event)
    return 1;
  const KWFloatRGB before = GetColor();
  KWCColorGadget::OnMouseUp(event);
  const KWFloatRGB after = GetColor();
  // A cancelled (or unchanged) pick tells the palette nothing, so no link records an edit.
  if (before.red == after.red && before.green == after.green && before.blue == after.blue &&
      before.alpha == after.alpha) {
    event->replyKind = 0;
    event->replyItem = nullptr;
  }
  return 1;
}
