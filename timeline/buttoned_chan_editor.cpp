/*
 * Keeps a list of named entries and a plot of channel curves in step. A press on a row changes the
 * entries' states and posts a gadget event; once the owner passes that to ClickList, curves whose
 * shown flag differs from their entry are added to or removed from the plot, and the current
 * entry's curve becomes topmost. A press in the plot runs the other way: ClickCurve finds the
 * channel and MakeChannelActive writes the result back into the list. The list owns the entries,
 * while the curve records hold bare pointers to them and to the channels.
 */
#include "timeline/buttoned_chan_editor.h"

#include <algorithm>

#include "channels/channel.h"
#include "document/operator.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "timeline/axis.h"

namespace {

constexpr int32_t kIconOn = 15002;
constexpr int32_t kIconOff = 15003;
// Style pens, so the rows follow the interface scheme: the current entry's text in the light
// text pen, which reads on the row as the other entries' dark text pen does.
constexpr uint32_t kRowColour = KWPen(kKWPenLabel);
constexpr uint32_t kCurrentTextColour = KWPen(kKWPenLightText);
constexpr uint32_t kTextColour = KWPen(kKWPenDarkText);
constexpr uint32_t kSoloModifier = 0x400;
constexpr uint32_t kAllModifier = 0x200;
// The plot sits right of the list, with its own width and height.
constexpr int32_t kPlotPlace = kKWPlaceRightOf;
constexpr uint32_t kTagCurveWidth = 0x302;
constexpr uint32_t kTagCurveHeight = 0x303;

}  // namespace

// ---- CurveEntry ----

void ZPButtonedChanEditor::CurveEntry::SetSelected(bool selected) {
  // The entry count serves as the id for no current entry, since GetEntry returns null for it:
  // with ids 0 to 2, the current id becomes 3.
  selected_ = selected;
  if (!selected && list_ && list_->GetCurEntry() == this)
    list_->SetCurEntryId(list_->GetEntryCount());
}

// ---- CurveListGadget ----

ZPButtonedChanEditor::CurveListGadget::CurveListGadget(KWCPalette* palette, uint32_t id,
                                                       int32_t width, int32_t height,
                                                       int32_t sizeClass)
    : KWCGadget(palette, id), width_(width), height_(height), sizeClass_(sizeClass) {
  MeasureRows();
}

// Run by the constructor, so that a height exists before the item does, and again after the base
// class's setup, to pick up the metrics in force then.
void ZPButtonedChanEditor::CurveListGadget::MeasureRows() {
  // A row is a standard gadget high plus the scheme's spacing.
  spacing_ = GetStyleMetricKW(kKWMetricGadgetSpacing);
  int32_t h = 0;
  GetGadgetSizeKW(kKWItemRadio, 3, nullptr, &h);
  rowHeight_ = spacing_ + h;
}

ZPButtonedChanEditor::CurveListGadget::~CurveListGadget() = default;

KWItem* ZPButtonedChanEditor::CurveListGadget::BuildUI(int32_t place, int32_t reference,
                                                       int32_t sizeClass, const char* label,
                                                       const TagItem* tags) {
  // The gadget's own tags come first and TAG_MORE continues into the caller's; without caller tags
  // the array must end itself with TAG_DONE.
  const TagItem own[] = {
      {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&KWCGadget::CustomFunc)},
      {kKWTagGadget, reinterpret_cast<uintptr_t>(this)},
      {tags != nullptr ? TAG_MORE : TAG_DONE, reinterpret_cast<uintptr_t>(tags)},
  };
  return AddGadgetLabelKW(GetID(), place, reference, kKWItemList, sizeClass, label, own);
}

int32_t ZPButtonedChanEditor::CurveListGadget::OnSetup(KWCustomEvent* event) {
  const int32_t result = KWCGadget::OnSetup(event);
  MeasureRows();
  return result;
}

ZPButtonedChanEditor::CurveEntry* ZPButtonedChanEditor::CurveListGadget::AddEntry(
    const std::string& text) {
  // The id is the entry's index, which row lookup and drawing rely on. In an empty list the
  // current id is 0; adding entry 0 moves it to 1, otherwise the new entry would become current
  // unasked. The returned pointer stays valid as the vector grows, because the entries are
  // allocated separately.
  const auto id = static_cast<int32_t>(entries_.size());
  // Without a current entry the current id is the entry count, which moves on with it.
  const bool none = current_ >= id;
  entries_.push_back(std::make_unique<CurveEntry>(this, text, id));
  if (none)
    current_ = id + 1;
  return entries_.back().get();
}

ZPButtonedChanEditor::CurveEntry* ZPButtonedChanEditor::CurveListGadget::GetEntry(
    int32_t id) const {
  return id >= 0 && id < GetEntryCount() ? entries_[static_cast<size_t>(id)].get() : nullptr;
}

int32_t ZPButtonedChanEditor::CurveListGadget::OnMouseDown(KWCustomEvent* event) {
  // Negative positions are refused before the division, which rounds towards zero: with rows 20
  // high, y = -5 would otherwise hit row 0, while y = 45 gives row 2.
  if (!event || rowHeight_ <= 0 || event->y < 0)
    return 0;
  CurveEntry* entry = GetEntry(event->y / rowHeight_);
  if (!entry || entry->Disabled())
    return 0;
  // The icon switches the entry; the text makes it current, showing it when hidden.
  if (event->x < CurveEntry::kTextOffset)
    entry->SetSelected(!entry->IsSelected());
  else if (!entry->IsSelected())
    entry->SetSelected(true);
  // An entry just switched off does not become current. If it was the current one, SetSelected has
  // already left the list without any; if not, the current entry stays as it was.
  if (entry->IsSelected())
    current_ = entry->GetEntryId();
  // When both modifiers are held, 0x400 wins and the other entries go off. The current entry is
  // skipped and keeps its state; with no current entry the loop covers the whole list.
  if (event->modifiers & (kSoloModifier | kAllModifier)) {
    const bool on = (event->modifiers & kSoloModifier) == 0;
    for (auto& other : entries_)
      if (other.get() != GetCurEntry())
        other->SetSelected(on);
  }
  // Up to here just the entries have changed; the curves follow when the owner hands this press to
  // ClickList.
  PostGadgetEventKW(event, event->item ? event->item : GetItem(), kKWReasonPress);
  Update();
  return 1;
}

void ZPButtonedChanEditor::CurveListGadget::DrawEntry(KWCDrawInfo& info, const CurveEntry& entry,
                                                      int32_t x, int32_t y) const {
  const int32_t width = GetItem() ? GetWidth() : width_;
  // The fill stops short of the full row so that background shows between rows: a row height of 24
  // with spacing 4 gives a bar 21 high and a gap of 3.
  info.FillRect(x, y, width - 3, rowHeight_ - spacing_ + 1, kRowColour);
  if (KWBitmap* icon = LoadIconKW(entry.IsSelected() ? kIconOn : kIconOff)) {
    info.DrawBitmap(icon, x + CurveEntry::kIconOffset, y + (rowHeight_ - icon->height) / 2);
    FreeBitmapKW(icon);
  }
  const bool current = GetCurEntry() == &entry;
  info.DrawText(x + CurveEntry::kTextOffset, y, entry.GetText().c_str(),
                current ? kCurrentTextColour : kTextColour);
}

int32_t ZPButtonedChanEditor::CurveListGadget::OnRedraw(int32_t /*full*/, int32_t /*disabled*/) {
  KWItem* item = GetItem();
  if (!item)
    return 1;
  KWCDrawInfo info(item);
  if (!info.IsValid())
    return 1;
  // Cleared first, because the rows cover neither the gaps between them nor the space below the
  // last one.
  info.FillRect(0, 0, info.GetWidth(), info.GetHeight(), WindowBackgroundColorKW());
  for (const auto& entry : entries_)
    DrawEntry(info, *entry, 0, entry->GetEntryId() * rowHeight_);
  return 1;
}

// ---- ZPButtonedChanEditor ----

ZPButtonedChanEditor::ZPButtonedChanEditor(KWCPalette* palette, uint32_t id, int32_t listWidth,
                                           int32_t curveWidth, int32_t height,
                                           int32_t sizeClass)
    : ZPChanEditorGad(palette, id),
      list_(std::make_unique<CurveListGadget>(palette, id + 1, listWidth, height, sizeClass)),
      curveWidth_(curveWidth),
      curveHeight_(height) {}

ZPButtonedChanEditor::~ZPButtonedChanEditor() {
  // Clearing the curve records follows none of their entry pointers, so the entries can go first.
  list_.reset();
  curves_.clear();
}

void ZPButtonedChanEditor::Initialize(uint32_t place, int32_t reference) {
  const TagItem listTags[] = {{kKWTagWidth, static_cast<uintptr_t>(list_->GetWidthArg())},
                              {kKWTagHeight, static_cast<uintptr_t>(list_->GetHeightArg())},
                              {TAG_DONE, 0}};
  // The list has to be built before the plot, which is placed relative to the list's id.
  list_->BuildUI(static_cast<int32_t>(place), reference, 3, "", listTags);
  const TagItem plotTags[] = {{kKWTagWidth, static_cast<uintptr_t>(curveWidth_)},
                              {kKWTagHeight, static_cast<uintptr_t>(curveHeight_)},
                              {kTagCurveWidth, static_cast<uintptr_t>(curveWidth_)},
                              {kTagCurveHeight, static_cast<uintptr_t>(curveHeight_)},
                              {TAG_DONE, 0}};
  BuildUI(kPlotPlace, static_cast<int32_t>(list_->GetID()), 3, "", plotTags);
  Update();
}

// The pointer returned may be kept, as topmost_ does: a std::list does not move its elements when
// others are added.
ZPButtonedChanEditor::Curve* ZPButtonedChanEditor::FindCurve(ZPChannel* channel) {
  for (auto& curve : curves_)
    if (curve.channel == channel)
      return &curve;
  return nullptr;
}

void ZPButtonedChanEditor::AddChannel(ZPChannel* channel, uint32_t activeColour,
                                      uint32_t normalColour, uint32_t nameId) {
  if (!channel)
    return;
  const char* name = nameId != 0 ? GetStringKW(static_cast<int32_t>(nameId)) : channel->GetName();
  AddChannel(channel, activeColour, normalColour, std::string(name ? name : ""));
}

void ZPButtonedChanEditor::AddChannel(ZPChannel* channel, uint32_t activeColour,
                                      uint32_t normalColour, const std::string& text) {
  if (!channel)
    return;
  CurveEntry* entry = list_->AddEntry(text);
  // The record starts as shown, matching a new entry's selected state, so the next ClickList finds
  // no difference to act on.
  curves_.push_back(Curve{channel, true, normalColour, activeColour, entry});
  ZPChanEditorGad::AddChannel(channel, normalColour);
  AddChannelVN(channel);
}

void ZPButtonedChanEditor::MakeChannelActive(ZPChannel* channel) {
  ZPChanEditorGad::MakeChannelActive(channel);
  Curve* curve = FindCurve(channel);
  if (!curve)
    return;
  // The old topmost gets its normal colour before the new one gets its active colour. When both
  // are the same curve, this order leaves it active.
  if (topmost_)
    ChangeChannelColor(topmost_->channel, topmost_->normalColour);
  if (!curve->shown) {
    // Shown again below the other curves.
    ZPChanEditorGad::AddChannel(channel, curve->activeColour);
    curve->shown = true;
    // The entry must be switched on along with the curve, or the next ClickList would see a
    // difference and remove the curve again.
    curve->entry->SetSelected(true);
  }
  ChangeChannelColor(channel, curve->activeColour);
  list_->SetCurEntryId(curve->entry->GetEntryId());
  topmost_ = curve;
  ActiveChannelChangeVN(channel);
}

void ZPButtonedChanEditor::ClickList(uint32_t reason) {
  if (!(reason & kKWReasonPress))
    return;
  Curve* noted = nullptr;
  for (auto& curve : curves_) {
    const bool selected = curve.entry->IsSelected();
    if (selected != curve.shown) {
      if (selected)
        ZPChanEditorGad::AddChannel(curve.channel, curve.normalColour);
      else
        RemoveChannel(curve.channel);
      curve.shown = selected;
    }
    if (list_->GetCurEntry() == curve.entry)
      noted = &curve;
  }
  // Pressing the row of the curve that is already topmost selects its channel. Any other press
  // drops the selection first and then makes the current entry's curve topmost, or leaves no
  // topmost when the list has no current entry.
  if (noted && noted == topmost_) {
    SelectChannel(noted->channel);
  } else {
    SelectNone();
    if (!noted)
      topmost_ = nullptr;
    else
      MakeChannelActive(noted->channel);
  }
  Update();
}

void ZPButtonedChanEditor::ClickCurve() {
  ZPChannel* last = nullptr;
  ZPChannel* channel = nullptr;
  ChannelData* key = nullptr;
  // The walk runs to its end to keep the channel of the last selected key. A channel that has no
  // record here is ignored.
  for (bool more = GetFirstSelected(channel, key); more; more = GetNextSelected(channel, key))
    last = channel;
  if (last && FindCurve(last)) {
    MakeChannelActive(last);
    list_->Update();
  }
}

void ZPButtonedChanEditor::SetListStates() {
  // States go first, since deselecting the current entry clears the current id; the topmost
  // curve's id is set afterwards so that it stands.
  for (auto& curve : curves_)
    curve.entry->SetSelected(curve.shown);
  if (topmost_)
    list_->SetCurEntryId(topmost_->entry->GetEntryId());
  list_->Update();
  Update();
}

void ZPButtonedChanEditor::ResetZoom() {
  for (ZPAxis* axis : {&XAxis(), &YAxis()}) {
    // The scale is set before the pan, because PanTo limits the offset by the span the view shows
    // at that scale. The pan target is in axis units: a label band of 50 gives 25, and hidden
    // labels give 1.
    axis->Rescale(0.1);
    axis->PanTo(axis->ViewWidth() / 2.0);
  }
}

void ZPButtonedChanEditor::ChangeSelectedChannels(ZPOperator* op, int32_t flag) {
  if (!op)
    return;
  ZPChannel* channel = nullptr;
  ChannelData* key = nullptr;
  // channel and key carry the position from one call to the next, so the loop body must leave both
  // unchanged.
  for (bool more = GetFirstSelected(channel, key); more; more = GetNextSelected(channel, key))
    op->ChannelChanged(static_cast<ChannelHeader*>(channel), flag);
}
