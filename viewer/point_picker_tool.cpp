#include "viewer/point_picker_tool.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "channels/channel_folder.h"
#include "channels/channel_undo_item.h"
#include "channels/point_channel.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "palettes/view_palette.h"
#include "platform/kw/strings.h"
#include "platform/ui/item.h"
#include "render/output_metrics.h"
#include "render/result_desc.h"
#include "tracker/tracker_palette.h"
#include "viewer/overlay.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

// Modifier of a press that is no pick (the platform's context click).
constexpr uint32_t kNoPickModifier = 0x10000;
// Key codes and modifiers tools get (platform/ui/item.h).
constexpr uint32_t kKeyRelease = 0x4000;
constexpr uint32_t kBigStep = 0x400;
// Notification of changed view aids and persistent tools: the tracks on offer change.
constexpr uint32_t kToolsChangedBit = 0x2000000;
constexpr uint32_t kObjectNameText = 6028;
// Cross-hair arms and the frame square, in the point's coordinates.
constexpr double kArm = 30.0;
constexpr double kSquare = 15.0;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

ZPViewManager* Views() { return GetHostServicesZP() ? ViewManagerZP() : nullptr; }
ZPToolManager* Tools() { return ZPToolManager::GetManager(); }

void ProcessNotificationsNow() {
  if (GetHostServicesZP())
    if (ZPNotificationManager* notes = NotificationManagerZP())
      notes->ProcessNotifications();
}

// The persistent point pickers of the catalogue, in catalogue order.
template <class Visit>
void ForEachPersistentPicker(Visit&& visit) {
  ZPToolManager* tools = Tools();
  if (!tools)
    return;
  for (const auto& tool : tools->GetToolCatalog())
    if (tool->HasToolFlags(kToolOwnedByPalette))
      if (auto* picker = dynamic_cast<ZPPointPickerTool*>(tool.get()))
        if (!visit(picker))
          return;
}

ZPOperator* CurrentRouteOperator() {
  ZPViewManager* views = Views();
  ZPRouteDesc* route = views ? views->GetCurrentOperator() : nullptr;
  return route ? route->GetOperator() : nullptr;
}

bool Near(double ax, double ay, double bx, double by) {
  return std::fabs(ax - bx) < ZPPointPickerTool::kGrabDistance &&
         std::fabs(ay - by) < ZPPointPickerTool::kGrabDistance;
}

}  // namespace

bool CurrentRouteFrameZP(double* frame) {
  ZPViewManager* views = Views();
  ZPRouteDesc* route = views ? views->GetCurrentOperator() : nullptr;
  if (!route)
    return false;
  *frame = route->GetCurrentFrame();
  return true;
}

// ---- Tracker context ----

PointPickerTrackerContext::~PointPickerTrackerContext() = default;

void PointPickerTrackerContext::Notify(uint32_t bits) {
  if (bits & kToolsChangedBit)
    UpdateAvailable();
}

void PointPickerTrackerContext::UpdateAvailable() {
  int32_t count = 0;
  ForEachPersistentPicker([&count](ZPPointPickerTool*) {
    ++count;
    return true;
  });
  ZPViewManager* views = Views();
  if (ZPTrackerPalette* palette = views ? views->GetTrackerPalette() : nullptr)
    palette->Set_Available_Tracks(1, count, 0, nullptr);
}

ZPOperator* PointPickerTrackerContext::GetSourceOperator(double* frameOffset) {
  if (frameOffset)
    *frameOffset = 0.0;
  ZPOperator* op = CurrentRouteOperator();
  if (!op)
    return nullptr;
  if (ZPOperatorReference* input = op->GetMainInput())
    if (ZPOperator* source = input->GetOperator())
      op = source;
  ZPViewManager* views = Views();
  if (ZPView* view = views ? views->GetCurrentView() : nullptr; view && frameOffset)
    *frameOffset = -view->GetFrameOffset(op);
  return op;
}

ZPTrackerObject* PointPickerTrackerContext::CreateNextObject(ZPTrackerObject* previous) {
  if (!dynamic_cast<ZPPointPickerTool*>(primaryTool))
    return nullptr;
  auto* after = dynamic_cast<PointPickerObject*>(previous);
  ZPPointPickerTool* wanted = nullptr;
  bool passed = after == nullptr;
  ForEachPersistentPicker([&](ZPPointPickerTool* picker) {
    if (passed) {
      wanted = picker;
      return false;
    }
    passed = picker == after->GetPicker();
    return true;
  });
  return wanted ? new PointPickerObject(this, wanted) : nullptr;
}

ZPChannelFolder* PointPickerTrackerContext::GetRootFolder() {
  ZPOperator* op = CurrentRouteOperator();
  return op ? op->GetRootChannel() : nullptr;
}

void PointPickerTrackerContext::DocCoords_to_ScreenCoords(double /*frame*/, double* x,
                                                          double* y) {
  if (!view || !x || !y)
    return;
  if (auto* picker = dynamic_cast<ZPPointPickerTool*>(primaryTool))
    view->OriginaltoDocCoords(x, y, picker->GetHintOp());
  view->DoctoViewCoords(x, y);
}

void PointPickerTrackerContext::LineDocCoords_to_ScreenCoords(double frame, double* x1,
                                                              double* y1, double* x2,
                                                              double* y2) {
  DocCoords_to_ScreenCoords(frame, x1, y1);
  DocCoords_to_ScreenCoords(frame, x2, y2);
}

// ---- Tracker object ----

PointPickerObject::~PointPickerObject() = default;

double PointPickerObject::FrameOffset() const {
  ZPViewManager* views = Views();
  ZPView* view = views ? views->GetCurrentView() : nullptr;
  return view ? view->GetFrameOffset(picker_->GetHintOp()) : 0.0;
}

void PointPickerObject::GetName(char* text) {
  if (!text)
    return;
  // The locale file decides the text's length; the caller's buffer does not grow with it.
  const char* name = GetStringKW(static_cast<int32_t>(kObjectNameText));
  std::string_view shown = name ? name : "";
  size_t length = std::min(shown.size(), kNameSize - 1);
  // A cut never splits a UTF-8 character.
  while (length > 0 && length < shown.size() &&
         (static_cast<unsigned char>(shown[length]) & 0xC0) == 0x80)
    --length;
  shown.copy(text, length);
  text[length] = '\0';
}

void PointPickerObject::GetTransform(double frame, double* x, double* y, double* /*scaleX*/,
                                     double* /*scaleY*/, double* /*rotation*/) {
  double px = 0.0;
  double py = 0.0;
  picker_->GetPoint(frame + FrameOffset(), &px, &py);
  if (x)
    *x = px;
  if (y)
    *y = py;
}

int32_t PointPickerObject::SetTransform(double frame, double* x, double* y, double* /*scaleX*/,
                                        double* /*scaleY*/, double* /*rotation*/) {
  if (!x && !y)
    return 0;
  frame += FrameOffset();
  double px = 0.0;
  double py = 0.0;
  picker_->GetPoint(frame, &px, &py);
  picker_->ApplyPick(frame, x ? *x : px, y ? *y : py, kMouseRelease, 1);
  return 0;
}

void PointPickerObject::RemoveKeys(double frame, int32_t kind) {
  if (kind & ZPTrackerContext::kTrackPosition)
    picker_->DeleteKeyPoint(frame + FrameOffset());
}

int32_t PointPickerObject::Backup(uint32_t textId, int32_t first) {
  return picker_->Backup(textId, first);
}

void PointPickerObject::SetHidden(int32_t hidden) {
  ZPOperator* op = CurrentRouteOperator();
  if (ZPChannelFolder* root = op ? op->GetRootChannel() : nullptr) {
    if (hidden)
      root->Disable();
    else
      root->Enable();
  }
}

int32_t PointPickerObject::IsHidden() {
  ZPOperator* op = CurrentRouteOperator();
  ZPChannelFolder* root = op ? op->GetRootChannel() : nullptr;
  return root && root->IsDisabled() ? 1 : 0;
}

// ---- Point picker ----

ZPPointPickerTool::ZPPointPickerTool() : context_(std::make_unique<PointPickerTrackerContext>()) {
  AddToolFlags(kToolDragToDrive);
  SetTrackerContext(context_.get());
}

ZPPointPickerTool::~ZPPointPickerTool() { SetTrackerContext(nullptr); }

int32_t ZPPointPickerTool::Backup(uint32_t /*textId*/, int32_t /*first*/) { return 0; }
int32_t ZPPointPickerTool::DrawCrossHairs() { return 0; }
ZPOperator* ZPPointPickerTool::GetHintOp() { return nullptr; }

void ZPPointPickerTool::Activate(ZPView* view) {
  ZPOverlayTool::Activate(view);
  SetCursor(kKWCursorCross);
}

void ZPPointPickerTool::MouseDownHelper(ZPView* view, double frame) {
  double x = 0.0;
  double y = 0.0;
  GetPoint(frame, &x, &y);
  if (view)
    view->OriginaltoDocCoords(&x, &y, GetHintOp());
  dragX_ = x;
  dragY_ = y;
  dragging_ = 1;
  AddToolFlags(kToolHoldsPress);
  ProcessNotificationsNow();
}

void ZPPointPickerTool::MouseEvent(ZPView* view, ZPMouseEvent* event) {
  if (!view || !event)
    return;
  const uint32_t flags = event->flags;
  if (!(flags & (kMousePress | kMouseDragging | kMouseRelease)))
    return;
  double frame = 0.0;
  if (!CurrentRouteFrameZP(&frame))
    return;
  double x = event->x;
  double y = event->y;
  if (!view->DoctoOriginalCoords(&x, &y, GetHintOp()))
    return;
  double px = 0.0;
  double py = 0.0;
  GetPoint(frame, &px, &py);

  if (flags & kMousePress) {
    if (flags & kNoPickModifier)
      return;
    if (Near(x, y, px, py) || HasToolFlags(kToolRelativeMotion)) {
      Backup(kMovePointText, 1);
      MouseDownHelper(view, frame);
      return;
    }
    ZPPointPickerTool* other = nullptr;
    ForEachPersistentPicker([&](ZPPointPickerTool* picker) {
      if (picker == this)
        return true;
      double ox = 0.0;
      double oy = 0.0;
      picker->GetPoint(frame, &ox, &oy);
      if (!Near(x, y, ox, oy))
        return true;
      other = picker;
      return false;
    });
    if (other) {
      if (ZPToolManager* tools = Tools())
        tools->SetCurrentTool(other);
      other->Backup(kMovePointText, 1);
      other->MouseDownHelper(view, frame);
      dragging_ = 0;
      ClearToolFlags(kToolHoldsPress);
      return;
    }
    if (ZPOperator* op = view->GetDisplayOperator(nullptr)) {
      ZPRouteDesc* route = view->GetRoute();
      ZPResultDesc request(KWTimeValue{frame, route ? route->GetFrameRate() : 0.0});
      request.SetGlobalOptionsToUse(UIRenderQualityZP());
      ZPOutputMetrics metrics;
      op->GetOutputMetrics(&metrics, request);
      double w = 0.0;
      double h = 0.0;
      metrics.GetNormalSize(&w, &h);
      if (!(x >= 0.0 && y >= 0.0 && x < w && y < h))
        return;
    }
    Backup(kMovePointText, 1);
    ApplyPick(frame, x, y, flags, 0);
    MouseDownHelper(view, frame);
    return;
  }

  if (!dragging_)
    return;
  if (flags & kMouseDragging) {
    double ax = dragX_;
    double ay = dragY_;
    double bx = dragX_ + event->dx;
    double by = dragY_ + event->dy;
    if (!view->DoctoOriginalCoords(&ax, &ay, GetHintOp()) ||
        !view->DoctoOriginalCoords(&bx, &by, GetHintOp()))
      return;
    ApplyPick(frame, px + (bx - ax), py + (by - ay), flags, 0);
    dragX_ += event->dx;
    dragY_ += event->dy;
    ZPToolManager* tools = Tools();
    if (!tools || !dynamic_cast<ZPPointPickerTool*>(tools->GetCurrentTool()))
      DrawCursor(view, 1, 1);
  } else if (flags & kMouseRelease) {
    dragging_ = 0;
    ApplyPick(frame, px, py, flags, 0);
    DrawCursor(view, 1, 1);
  }
  ProcessNotificationsNow();
}

int32_t ZPPointPickerTool::KeyHit(ZPView* view, int32_t /*character*/, int32_t key,
                                  uint32_t modifiers) {
  if (modifiers & kKeyRelease)
    return 0;
  const double step = (modifiers & kBigStep) ? 10.0 : 1.0;
  double dx = 0.0;
  double dy = 0.0;
  switch (key) {
    case kKWPalKeyLeft: dx = -step; break;
    case kKWPalKeyRight: dx = step; break;
    case kKWPalKeyUp: dy = -step; break;
    case kKWPalKeyDown: dy = step; break;
    default: return 0;
  }
  double frame = 0.0;
  if (!CurrentRouteFrameZP(&frame))
    return 0;
  double x = 0.0;
  double y = 0.0;
  GetPoint(frame, &x, &y);
  ApplyPick(frame, x + dx, y + dy, kMouseRelease, 0);
  DrawCursor(view, 1, 1);
  ProcessNotificationsNow();
  return 1;
}

void ZPPointPickerTool::UpdateOverlay(ZPView* view, int32_t /*arg*/) { DrawCursor(view, 1, 0); }

void ZPPointPickerTool::DrawCursor(ZPView* view, int32_t clear, int32_t update) {
  ZPOverlay* overlay = GetOverlay();
  if (!view || !overlay || !DrawCrossHairs() || !view->DisplayWireframe())
    return;
  if (clear)
    overlay->Clear();
  ZPToolManager* tools = Tools();
  const ZPTool* current = tools ? tools->GetCurrentTool() : nullptr;
  DrawCursorHelper(view, overlay, current == this);
  ForEachPersistentPicker([&](ZPPointPickerTool* picker) {
    if (picker != this && picker->DrawCrossHairs())
      picker->DrawCursorHelper(view, overlay, current == picker);
    return true;
  });
  if (update)
    view->GetOverlayManager().Update();
}

void ZPPointPickerTool::DrawCursorHelper(ZPView* view, ZPOverlay* overlay, int32_t square) {
  double x = 0.0;
  double y = 0.0;
  GetPoint(view->GetCurrentFrame(), &x, &y);
  ZPOperator* hint = GetHintOp();
  const auto toView = [&](double px, double py, double* vx, double* vy) {
    view->OriginaltoDocCoords(&px, &py, hint);
    if (!std::isfinite(px) || !std::isfinite(py)) {
      *vx = *vy = NAN;
      return;
    }
    *vx = std::trunc(px);
    *vy = std::trunc(py);
    view->DoctoViewCoords(vx, vy);
  };
  const auto line = [&](double x1, double y1, double x2, double y2) {
    double ax, ay, bx, by;
    toView(x1, y1, &ax, &ay);
    toView(x2, y2, &bx, &by);
    overlay->DrawLine(ax + 1.0, ay + 1.0, bx + 1.0, by + 1.0, kBlack, kOverlaySolid);
    overlay->DrawLine(ax, ay, bx, by, kWhite, kOverlaySolid);
  };
  line(x - kArm, y, x + kArm, y);
  line(x, y - kArm, x, y + kArm);
  if (!square)
    return;
  const double l = x - kSquare, t = y - kSquare, r = x + kSquare, b = y + kSquare;
  line(l, t, r, t);
  line(r, t, r, b);
  line(r, b, l, b);
  line(l, b, l, t);
}

// ---- Simple point picker ----

ZPSimplePointPickerTool::ZPSimplePointPickerTool(ZPViewPalette* owner, ZPChannel2DPoint* channel)
    : channel_(channel) {
  AddToolFlags(kToolToggleBack);
  if (owner)
    owner->AddTool(this, kToolId, kIconId, 0, 0);
}

ZPSimplePointPickerTool::~ZPSimplePointPickerTool() = default;

void ZPSimplePointPickerTool::GetPoint(double frame, double* x, double* y) {
  if (channel_)
    channel_->GetPoint(frame, x, y);
}

void ZPSimplePointPickerTool::ApplyPick(double /*frame*/, double x, double y,
                                        uint32_t modifiers, int32_t /*fromTracker*/) {
  double frame = 0.0;
  if (!channel_ || !CurrentRouteFrameZP(&frame))
    return;
  channel_->AnimatePoint(x, y, frame, channel_->GetOperator(),
                         (modifiers & kMouseRelease) ? 1 : 0, 0);
}

int32_t ZPSimplePointPickerTool::Backup(uint32_t textId, int32_t first) {
  if (!channel_)
    return 0;
  // The two coordinates one by one: a folder's record always opens an entry of its own.
  const int32_t opened = Add_Channel_to_Undo(&channel_->GetX(), textId, first ? 0 : 1);
  Add_Channel_to_Undo(&channel_->GetY(), textId, 1);
  return opened && first ? 1 : 0;
}

void ZPSimplePointPickerTool::DeleteKeyPoint(double frame) {
  if (channel_ && std::isfinite(frame))
    channel_->DeleteKeyframe(static_cast<int32_t>(frame));
}
