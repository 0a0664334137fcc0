/*
 * Runs a pick from press to release as a series of synchronous renders. MouseDown asks the
 * subclass once what it wants, and that choice holds for the whole drag. Each mouse event converts
 * its point and calls RequestPacket, which stores the point, renders, and passes the outcome to
 * ProcessPacket; that ends in SetPoint, in GetFailed or in silence. The picking_ flag spans press
 * to release, and first_ stays set until a packet has been delivered.
 */
#include "viewer/packet_picker_tool.h"

#include <algorithm>
#include <cmath>

#include "core/ml_matrix33.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/ui/item.h"
#include "render/process_manager.h"
#include "render/result_desc.h"
#include "viewer/operator_view.h"
#include "viewer/view.h"
#include "viewer/view_player.h"

namespace {

// A press carrying this is no pick (the platform's context click).
constexpr uint32_t kNoPickModifier = 0x10000;

void ProcessNotificationsNow() {
  if (GetHostServicesZP())
    if (ZPNotificationManager* notes = NotificationManagerZP())
      notes->ProcessNotifications();
}

// NaN becomes 0, and the clamp to 2^30 either way keeps the cast to int32_t defined.
int32_t Truncated(double v) {
  if (std::isnan(v))
    return 0;
  return static_cast<int32_t>(std::clamp(v, -1073741824.0, 1073741824.0));
}

}  // namespace

ZPPacketPickerTool::ZPPacketPickerTool() = default;
ZPPacketPickerTool::~ZPPacketPickerTool() = default;

void ZPPacketPickerTool::GetFailed(ZPOperator* /*op*/) {}

void ZPPacketPickerTool::Activate(ZPView* view) {
  ZPOverlayTool::Activate(view);
  SetCursor(kKWCursorCross);
}

// Without a wanted operator the point stays in document coordinates and the conversion cannot
// fail.
bool ZPPacketPickerTool::Convert(ZPView* view, double* x, double* y) const {
  return !wanted_ || view->DoctoOriginalCoords(x, y, wanted_) != 0;
}

void ZPPacketPickerTool::MouseDown(ZPView* view, double x, double y, uint32_t modifiers) {
  if (!view || (modifiers & kNoPickModifier))
    return;
  // Reset before GetWanted, so that an output the subclass leaves untouched means the displayed
  // operator, the bitmap packet or no options, not the values of the previous press.
  wanted_ = nullptr;
  packet_ = kPacketBitmap;
  options_ = nullptr;
  GetWanted(view, &wanted_, &packet_, &options_);
  // The view's own options go with its displayed operator and replace any that GetWanted gave;
  // with a wanted operator, options_ stays as the subclass set it, possibly null.
  if (!wanted_)
    options_ = view->GetViewOptions();
  if (!Convert(view, &x, &y))
    return;
  picking_ = 1;
  first_ = 1;
  RequestPacket(view, x, y, modifiers);
  ProcessNotificationsNow();
}

// A point that fails to convert is skipped, and the drag goes on with the next one.
void ZPPacketPickerTool::MouseMove(ZPView* view, double x, double y, uint32_t modifiers) {
  if (!picking_ || !view || !Convert(view, &x, &y))
    return;
  RequestPacket(view, x, y, modifiers);
  ProcessNotificationsNow();
}

void ZPPacketPickerTool::MouseUp(ZPView* view, double x, double y, uint32_t modifiers) {
  if (!picking_)
    return;
  // Must be cleared before the request: ProcessPacket reads it to tell the release, where a
  // missing packet is reported, from a drag, where it is not.
  picking_ = 0;
  if (!view || !Convert(view, &x, &y))
    return;
  RequestPacket(view, x, y, modifiers);
  ProcessNotificationsNow();
}

void ZPPacketPickerTool::RequestPacket(ZPView* view, double x, double y, uint32_t modifiers) {
  ZPRouteDesc* route = view ? view->GetRoute() : nullptr;
  if (!route)
    return;
  // ConfirmCompareResultdesc and ProcessPacket read the point from these members, so they are set
  // before either runs.
  x_ = x;
  y_ = y;
  modifiers_ = modifiers;
  ZPOperator* op = wanted_ ? wanted_ : view->GetDisplayOperator(nullptr);
  requested_ = op;
  // Nothing to render is no failed render: the press simply does nothing.
  if (!op)
    return;
  ZPViewPlayer* player = view->IsPlaying() ? view->GetPlayer() : nullptr;
  const double frame = (player ? player->GetPlayFrame() : route->GetCurrentFrame()) +
                       view->GetFrameOffset(op);
  ZPResultDesc request(KWTimeValue{frame, route->GetFrameRate()});
  request.RequestPacket(static_cast<ZPPacketType>(packet_));
  request.SetGlobalOptionsToUse(UIRenderQualityZP());
  if (options_)
    request.SetViewOptions(options_);
  if (GetHostServicesZP())
    if (ZPProcessManager* manager = ProcessManagerZP())
      manager->Pause();

  ZPOperatorView* compareView = nullptr;
  int32_t slot = -1;
  op = ConfirmCompareResultdesc(view, request, op, &compareView, &slot);
  // Updated after the redirect, so that GetFailed names the operator that was really rendered.
  requested_ = op;
  const bool aborted = op->GetResult(nullptr, request);
  // The snapshot goes back whatever the render did; an aborted render's packets are dropped
  // with the request.
  if (compareView)
    compareView->UndoCompareSwitch(op, slot);
  // Comes after the compare switch is undone, so the subclass code called from here no longer runs
  // under the switched snapshot.
  ProcessPacket(aborted ? KWCShdPtr<ZPCacheEntry>()
                        : request.GetPacket(static_cast<ZPPacketType>(packet_)));
}

ZPOperator* ZPPacketPickerTool::ConfirmCompareResultdesc(ZPView* view, ZPResultDesc& request,
                                                         ZPOperator* op,
                                                         ZPOperatorView** compareView,
                                                         int32_t* slot) {
  *compareView = nullptr;
  *slot = -1;
  auto* operatorView = dynamic_cast<ZPOperatorView*>(view);
  if (!operatorView || !useCompare_ || ZPTool::GetView() != view)
    return op;
  ZPOperator* shown = operatorView->GetDisplayOperator(nullptr);
  if (!shown)
    return op;
  op = shown;
  ZPBitmapCompareTool::CompareData& data = operatorView->GetCompareData();
  if (!data.active || !data.compareOperator)
    return op;
  const KWRectT<int32_t>& b = data.regionB;
  const int32_t px = Truncated(x_);
  const int32_t py = Truncated(y_);
  // The far edges are outside: a region with left 100 and width 50 holds x from 100 to 149.
  const bool inside = px >= b.left && py >= b.top && px < b.left + b.width &&
                      py < b.top + b.height;
  // The comparison shows inside the region normally and outside it when inverted. Equal values
  // therefore mean that the point lies on the ordinary side, and no redirect is made.
  if (inside == (data.invert != 0))
    return op;
  // The compareView output is set only once this succeeds, so the caller undoes a switch only if
  // one was made.
  ZPOperator* compared = operatorView->PrepareCompare(request, *slot);
  if (!compared)
    return op;
  *compareView = operatorView;
  return compared;
}

void ZPPacketPickerTool::ProcessPacket(KWCShdPtr<ZPCacheEntry> packet) {
  if (!packet) {
    // first_ is left set here, so if the press yields no packet, the first drag point that does is
    // delivered as the press.
    if (!picking_)
      GetFailed(requested_);
    return;
  }
  double x = x_;
  double y = y_;
  const MLMatrix33* m = nullptr;
  if (auto* bitmap = dynamic_cast<ZPBitmapCacheEntry*>(packet.get()))
    m = &bitmap->GetMetrics().transform;
  else if (auto* layer = dynamic_cast<ZPGBufferCacheEntry*>(packet.get()))
    m = &layer->GetMetrics().transform;
  if (m) {
    // Only the first two matrix rows count. With scale 0.5 and offset 10 in the first row, an x_
    // of 200 becomes 110. Packets of other types get the point unchanged.
    x = m->Get(0, 0) * x_ + m->Get(0, 1) * y_ + m->Get(0, 2);
    y = m->Get(1, 0) * x_ + m->Get(1, 1) * y_ + m->Get(1, 2);
  }
  uint32_t modifiers = modifiers_;
  if (first_) {
    modifiers = (modifiers & ~kMouseDragging) | kMousePress;
    first_ = 0;
  }
  // Held, not dropped: what SetPoint changes is delivered once it returns, while the packet
  // it was given is no longer in use.
  ZPNotificationManager* notes = GetHostServicesZP() ? NotificationManagerZP() : nullptr;
  if (notes)
    notes->SuspendProcessNotification();
  SetPoint(packet, x, y, modifiers);
  if (notes)
    notes->ResumeProcessNotification();
  ProcessNotificationsNow();
}
