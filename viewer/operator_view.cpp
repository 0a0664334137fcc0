/*
 * Shows an operator's rendered frame in a bitmap view, together with its mesh, a selection marquee
 * and an optional comparison with another operator. Notification bits are sorted by
 * HandleNotification into an asynchronous render through the player, a degraded synchronous render
 * or a mere overlay redraw. A finished frame reaches UpdateView, which takes over its metrics,
 * composes the comparison and refreshes the display; ApplySettings is a synchronous route to the
 * same drawing. The compare state is shared with the compare tool and is read by drawing, the
 * colour readout and the title.
 */
#include "viewer/operator_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "core/error_log.h"
#include "core/kw_color.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/route_desc.h"
#include "document/simple_operator.h"
#include "document/snapshot_manager.h"
#include "document/workspace.h"
#include "channels/channel_header.h"
#include "palettes/view_lut_palette.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/clock.h"
#include "platform/kw/event.h"
#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/ui/draw_info.h"
#include "render/cache_entry.h"
#include "render/output_metrics.h"
#include "render/process_control.h"
#include "render/process_manager.h"
#include "render/result_desc.h"
#include "viewer/magnifier_tool.h"
#include "viewer/menu_tool.h"
#include "viewer/overlay.h"
#include "viewer/pan_tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view_key_section.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// Pairs command names with the ids that ActionFunc switches on. An id added here also needs a case
// there, or it falls through to the bitmap view.
const KWKeyCommand kOperatorViewCommands[] = {
    {"HideShowMarquee", kOperatorViewHideShowMarquee},
    {"ShowMesh", kOperatorViewShowMesh},
    {"PanTool", kOperatorViewPanTool},
    {"ZoomTool", kOperatorViewZoomTool},
    {"None", 0},
};

// Menu choices and shortcuts reach the current view when it is an operator view.
KWKeySection& OperatorViewSection() {
  // Built on first use, so the bitmap view's section it is based on is obtained at that moment and
  // not during static initialisation.
  static KWKeySection section =
      MakeViewKeySectionZP<ZPOperatorView>("OperatorView", kOperatorViewCommands,
                                           ZPBitmapView::GetBitmapViewKeySection());
  return section;
}

// One hook for all operator views, null until SetFrameTransfer is called. UpdateView passes it
// each shown frame with 1 for a normal render and 0 for a degraded one.
ZPOperatorView::FrameTransfer gFrameTransfer = nullptr;

// Channel refresh: what the marquee and mesh commands tell the views.
constexpr uint32_t kChannelRefresh = 0x40000;
constexpr int32_t kMarqueeString = 5062;
constexpr int32_t kMeshString = 5102;
constexpr int32_t kFpsString = 5820;
// Tool icons and tooltips.
constexpr uint32_t kPanIcon = kPanToolIcon;
constexpr uint32_t kPanTooltip = kPanToolTooltip;
constexpr uint32_t kMagnifierIcon = kMagnifierToolIcon;
constexpr uint32_t kMagnifierTooltip = kMagnifierToolTooltip;
constexpr uint32_t kCompareIcon = 12004;
constexpr uint32_t kCompareTooltip = 5167;
constexpr uint32_t kCompareOffIcon = 12006;
constexpr uint32_t kCompareOffTooltip = 5168;
// The budget of a degraded render without degradation: long enough never to matter.
constexpr int32_t kUndegradedBudget = 5000;
// Used when there is no process manager to suggest a run time.
constexpr int32_t kDefaultBudget = 100;
// The last index of the quality table in QualityOfLevel; the two must change together, and
// LevelOfQuality with them.
constexpr int32_t kMaxLevel = 3;

const char* Text(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

// A missing preference manager or an unset preference counts as off.
bool RealTimeUpdates() {
  ZPPreferenceManager* prefs = PreferenceManagerZP();
  return prefs && prefs->RealTimeUpdates && *prefs->RealTimeUpdates != 0;
}

// The render quality of a degradation level, and the level of a quality.
uint32_t QualityOfLevel(int32_t level) {
  // Level 0 is quality 9 and level 3 is quality 5. Levels outside 0 to 3 are clamped before they
  // index the table.
  static constexpr uint32_t kQuality[] = {9, 7, 6, 5};
  return kQuality[std::clamp(level, 0, kMaxLevel)];
}

int32_t LevelOfQuality(uint32_t quality) {
  switch (quality) {
    case 7:
      return 1;
    case 6:
      return 2;
    case 5:
      return 3;
    // Quality 9 and any quality not in the table count as level 0, meaning no degradation was
    // asked for.
    default:
      return 0;
  }
}

// Synchronous renders first stop the queue, so they do not race a render it runs.
void PauseProcessManager() {
  if (ZPProcessManager* manager = ProcessManagerZP())
    manager->Pause();
}

int32_t TruncClamped(double v) {
  if (std::isnan(v))
    return 0;
  // Cuts towards zero, so -2.7 becomes -2. Values are held within ±2^30 before the cast, because
  // converting an out-of-range double is undefined.
  return static_cast<int32_t>(std::clamp(v, -1073741824.0, 1073741824.0));
}

bool Inside(const KWRectT<int32_t>& r, int32_t x, int32_t y) {
  // The left and top edges belong to the rectangle, the right and bottom ones don't: with left 10
  // and width 5, x from 10 to 14 is inside.
  return x >= r.left && x - r.left < r.width && y >= r.top && y - r.top < r.height;
}

KWRectT<int32_t> Intersect(const KWRectT<int32_t>& a, const KWRectT<int32_t>& b) {
  // The edges are computed in 64 bits because left + width can exceed 32 bits. Rectangles that
  // don't meet give a size of 0, not a negative one: spans 0–10 and 20–30 give left 20 and width
  // 0.
  const int64_t left = std::max<int64_t>(a.left, b.left);
  const int64_t top = std::max<int64_t>(a.top, b.top);
  const int64_t right = std::min<int64_t>(int64_t{a.left} + a.width, int64_t{b.left} + b.width);
  const int64_t bottom =
      std::min<int64_t>(int64_t{a.top} + a.height, int64_t{b.top} + b.height);
  KWRectT<int32_t> out;
  out.left = static_cast<int32_t>(left);
  out.top = static_cast<int32_t>(top);
  out.width = static_cast<int32_t>(std::max<int64_t>(0, right - left));
  out.height = static_cast<int32_t>(std::max<int64_t>(0, bottom - top));
  return out;
}

// Puts the part `r` (clipped to `dst`) of `src` into `dst` at the same place. A source of the
// same size is copied row by row; one of another size is scaled to `dst`'s size first
// (nearest pixel), so a comparison rendered at another resolution still lines up.
void PlaceRegion(KWBitmap& dst, const KWBitmap& src, KWRectT<int32_t> r) {
  r = Intersect(r, {0, 0, dst.width, dst.height});
  if (r.width <= 0 || r.height <= 0)
    return;
  // The pixel size comes from the destination and is used for the source too, so both bitmaps must
  // have the same type. ApplySettingsForCompare checks this before it calls.
  const int32_t pixel = GetPackSizeKW(dst.type);
  if (src.width == dst.width && src.height == dst.height) {
    const size_t bytes = static_cast<size_t>(r.width) * pixel;
    for (int32_t y = r.top; y < r.top + r.height; ++y)
      std::memcpy(dst.data + y * dst.rowBytes + int64_t{r.left} * pixel,
                  src.data + y * src.rowBytes + int64_t{r.left} * pixel, bytes);
    return;
  }
  for (int32_t y = r.top; y < r.top + r.height; ++y) {
    // Integer division picks the source row. With 50 source rows and 100 destination rows, y = 99
    // reads row 49, so the result stays below src.height. The 64-bit product can't overflow.
    const int64_t sy = int64_t{y} * src.height / dst.height;
    uint8_t* out = dst.data + y * dst.rowBytes;
    const uint8_t* in = src.data + sy * src.rowBytes;
    for (int32_t x = r.left; x < r.left + r.width; ++x) {
      const int64_t sx = int64_t{x} * src.width / dst.width;
      std::memcpy(out + int64_t{x} * pixel, in + sx * pixel, static_cast<size_t>(pixel));
    }
  }
}

}  // namespace

// ---- Player ----

ZPOperatorView::Player::Player(ZPOperatorView* view) : ZPViewPlayer(view) {}

// Cancelled here, while the object is still a complete Player. Once the base destructor runs, a
// virtual ShowFrame call would no longer reach this class.
ZPOperatorView::Player::~Player() { CancelAsyncRequest(); }

// Hands a rendered frame to the view and takes over both cache entries. If the view isn't an
// operator view, the frame is dropped.
void ZPOperatorView::Player::ShowFrame(KWCShdPtr<ZPBitmapCacheEntry> bitmap,
                                       KWCShdPtr<ZPBitmapCacheEntry> selection) {
  auto* view = dynamic_cast<ZPOperatorView*>(GetView());
  if (!view)
    return;
  view->UpdateView(std::move(bitmap), std::move(selection));
  // The frame appears now, not when the event loop next paints.
  if (ZPViewPane* pane = view->GetPane())
    if (pane->Gadget())
      FlushDisplayBufferKW(pane->Gadget());
}

// ---- Construction ----

void ZPOperatorView::SetFrameTransfer(FrameTransfer transfer) { gFrameTransfer = transfer; }

KWKeySection* ZPOperatorView::GetOperatorViewKeySection() {
  KWKeySection* section = &OperatorViewSection();
  // The key file is attached once, on the first call; the static's initialiser does the work and
  // its value has no other use.
  static const bool bound = (SetKeyFileKW("Host.key", section), true);
  (void)bound;
  return section;
}

void ZPOperatorView::CleanupStaticData() { CleanupKeySectionKW(&OperatorViewSection()); }

// Sets up the key section and input context before the view is used. The base version of
// SetupInputContext is called by name, since the context already has this class's section and
// needs no chaining. alive_ starts out true and is what running renders check to learn whether the
// view still exists.
ZPOperatorView::ZPOperatorView(ZPRouteDesc* route, ZPViewDescriptor* descriptor, ZPViewPane* pane,
                               ZPOperator* op)
    : ZPBitmapView(route, descriptor, pane, op), alive_(std::make_shared<bool>(true)) {
  KWKeySection* section = GetOperatorViewKeySection();
  SetKeySection(section);
  inputContext_.SetKeySection(section);
  ZPView::SetupInputContext(&inputContext_);
  marquee_ = CreateOverlay();
  SetLastToolId(kPanToolID);
}

// The alive flag is cleared first, so a Notification or RenderDegraded call still on the stack
// finds out and leaves without touching members.
ZPOperatorView::~ZPOperatorView() {
  *alive_ = false;
  if (marquee_) {
    marquee_->Clear();
    delete marquee_;
    marquee_ = nullptr;
  }
  // The context goes with the view: nobody may keep using it.
  ZPView::SetupInputContext(nullptr);
}

// ---- The added operations: nothing here ----

void ZPOperatorView::GetViewTitle(char* title, int32_t size) {
  // An empty title makes GetTitle leave out the view's part. A size of 1 is enough for the
  // terminator.
  if (title && size > 0)
    title[0] = '\0';
}
void ZPOperatorView::SetupMenu() {}
void ZPOperatorView::CleanupMenu() {}
// Activate calls this after SetupMenu, once the bitmap view has accepted the activation;
// DeactivateEvent likewise follows CleanupMenu in Deactivate.
void ZPOperatorView::ActivateEvent(int32_t /*flags*/) {}
void ZPOperatorView::DeactivateEvent() {}
void ZPOperatorView::NotificationHandler(uint32_t /*mask*/) {}
void ZPOperatorView::SetContextualMenuItems() {}
void ZPOperatorView::DrawOverlay(int32_t /*final*/, int32_t /*degraded*/) {}
// HandleNotification combines these bits with the fixed masks, so an override can add reasons to
// render but can't remove the standard ones.
uint32_t ZPOperatorView::RerenderContNotifications() { return 0; }
uint32_t ZPOperatorView::RerenderOnceNotifications() { return 0; }
void ZPOperatorView::TickEvent(double /*x*/, double /*y*/, uint32_t /*flags*/) {}

// ---- Small answers ----

bool ZPOperatorView::IsCurrentView() const {
  const ZPViewManager* views = ViewManagerZP();
  return views && views->GetCurrentView() == this;
}

// True for the current view itself and also for another view of the same operator, which is why
// callers test IsCurrentView separately before they touch tools or the marquee.
bool ZPOperatorView::SameOwnerOpAsCurrentView() const {
  const ZPViewManager* views = ViewManagerZP();
  const ZPView* current = views ? views->GetCurrentView() : nullptr;
  return current && current->GetOwnerOperator() == GetOwnerOperator();
}

void ZPOperatorView::ScaleRegionRect(KWRectT<int32_t>& rect, double sx, double sy, double tx,
                                     double ty) {
  // Scaling comes before the offset, and each step truncates. With left 10, width 21, scale 0.5
  // and offset 3.7, left becomes 5 and then 8, and width becomes 10. The offset doesn't affect the
  // size.
  if (sx != 1.0 || sy != 1.0) {
    rect.left = TruncClamped(rect.left * sx);
    rect.width = TruncClamped(rect.width * sx);
    rect.top = TruncClamped(rect.top * sy);
    rect.height = TruncClamped(rect.height * sy);
  }
  rect.left = TruncClamped(rect.left + tx);
  rect.top = TruncClamped(rect.top + ty);
}

// Returns null when memory runs out; the users of GetPlayer in this class test for that.
ZPViewPlayer* ZPOperatorView::CreatePlayer() { return new (std::nothrow) Player(this); }

void ZPOperatorView::OperatorDeleted(ZPOperator* op) {
  // Only the comparison's operator matters here. The comparison falls back to the view's own
  // operator, so compare_ doesn't keep a pointer to a deleted one.
  if (!op || op != compare_.compareOperator)
    return;
  ZPOperator* own = GetDisplayOperator(nullptr);
  // The view's own operator going as well leaves nothing to compare with.
  compare_.compareOperator = own == op ? nullptr : own;
  compare_.source = 1;
}

// ---- Notifications ----
//
// Time, channel refresh and connection bits re-render the frame once; interactive time and
// channel-change bits re-render too on the current view with real-time updates, and when they
// come alone there the frame is rendered at once at a quality level that fits the budget
// (degraded), otherwise asynchronously through the player. Views of the current view's
// operator that do not re-render redraw their overlays.

void ZPOperatorView::Notification(uint32_t mask) {
  // A degraded render pumps the event loop; what arrives for this view meanwhile is handled
  // once it returns, never by a render nested inside it.
  if (inNotification_) {
    // Bits are merged, so several notifications that arrive during one render cost a single
    // further pass.
    heldMask_ |= mask;
    return;
  }
  inNotification_ = true;
  // A copy of the shared flag, not of the view pointer: the flag outlives the view, so it can
  // still be read after the view was destroyed during a render.
  const std::shared_ptr<bool> alive = alive_;
  uint32_t next = mask;
  while (next) {
    // Leaves without resetting inNotification_, because by then the view's members may no longer
    // exist. A false result from HandleNotification means the same thing.
    if (!HandleNotification(next) || !*alive)
      return;
    // Taken and cleared before the next pass, so bits that arrive during that pass are collected
    // for the one after it.
    next = heldMask_;
    heldMask_ = 0;
  }
  inNotification_ = false;
}

// Returns false only if the view was destroyed while rendering. During playback the mask is
// dropped without rendering or updating the menus.
bool ZPOperatorView::HandleNotification(uint32_t mask) {
  // Playback shows its own frames.
  ZPViewPlayer* player = GetPlayer();
  if (player && player->IsPlaying())
    return true;
  NotificationHandler(mask);
  if (!GetOwnerOperator())
    return true;

  // Both flags are cleared for every mask, so a degraded pass doesn't affect the following one.
  degraded_ = 0;
  Set_Dynamic_Update(0);
  uint32_t once = RerenderOnceNotifications() | kOperatorViewOnceMask;
  const uint32_t cont = RerenderContNotifications() | kOperatorViewContMask;
  const bool current = IsCurrentView();
  if (current && RealTimeUpdates()) {
    // This test must come before the continuous bits are merged into once, otherwise a purely
    // interactive change would never count as degraded. A mask holding both kinds gets the full
    // render.
    if (!(mask & once) && (mask & kOperatorViewContMask)) {
      degraded_ = 1;
      Set_Dynamic_Update(1);
    }
    once |= cont;
  }

  if (mask & once) {
    if (!RenderFrame(mask, cont))
      return false;
  } else if ((mask & cont) && SameOwnerOpAsCurrentView()) {
    // Reached when the change is only interactive and this view doesn't render for it, for example
    // with real-time updates off. The image stays and just the overlays follow.
    RedrawOverlays(0, 0, 1);
  }

  if (mask & kOperatorViewOverlayMask)
    RedrawOverlays(0, 0, 1);
  if (mask & kOperatorViewStateMask)
    UpdateMeshMenu();
  return true;
}

// Renders the display operator for this mask: at once when degraded_ is set, otherwise through the
// player, whose ShowFrame brings the frame in later. Without an operator the view is cleared. The
// result is false only if the view was destroyed on the way.
bool ZPOperatorView::RenderFrame(uint32_t mask, uint32_t cont) {
  double offset = 0.0;
  ZPOperator* op = GetDisplayOperator(&offset);
  if (!op) {
    BMClear();
    Refresh(nullptr);
    return true;
  }
  ZPResultDesc request(KWTimeValue{0.0, 0.0});
  SetupResultDesc(request, op, offset, 0);

  if (SameOwnerOpAsCurrentView() && !degraded_) {
    // A frame that is not cached takes a while: the overlays follow the change at once, over
    // the old image.
    ZPResultDesc probe(request);
    // The probe only asks for what is already there. No bitmap packet means the frame must still
    // be rendered, and the original request is left unmarked.
    probe.SetDoNotProcess(true);
    PauseProcessManager();
    op->GetResult(nullptr, probe);
    if (!probe.GetBitmapPacket())
      RedrawOverlays(0, 0, mask & cont);
  }

  if (degraded_)
    return RenderDegraded(op, request, mask, cont);

  const bool current = IsCurrentView();
  const bool realTime = RealTimeUpdates();
  const auto priority = realTime && current ? ZPProcessManager::kPriorityCurrentView
                                            : ZPProcessManager::kPriorityPlayer;
  // The messages of earlier renders go; this render logs its own.
  if (ZPWorkspace* workspace = CurrentWorkspaceZP())
    workspace->GetScriptLoadingErrorLog().ClearLog();
  // Only the current view draws a marquee, so the other views save the work of a selection.
  if (current)
    request.RequestSelectionPacket();
  ZPProcessManager* manager = ProcessManagerZP();
  // Without real-time updates the render gets no guaranteed run time.
  const int32_t minimumRunTime = realTime && manager ? manager->GetSuggestedMinimumRunTime() : 0;
  if (ZPViewPlayer* player = GetPlayer())
    player->GotoFrameAsync(*op, request, priority, minimumRunTime);
  return true;
}

// Renders synchronously within a time budget and adapts degradationLevel_ to how long it took. An
// aborted render leaves the old image in place and redraws only the overlays. Returns false if the
// view was destroyed meanwhile; the caller must then not touch any member.
bool ZPOperatorView::RenderDegraded(ZPOperator* op, ZPResultDesc& request, uint32_t mask,
                                    uint32_t cont) {
  ZPProcessManager* manager = ProcessManagerZP();
  const bool enabled = !manager || manager->degradationEnabled();
  if (enabled) {
    const int32_t asked = LevelOfQuality(request.GetGlobalOptionsToUse().GetQuality());
    ZPResultDesc probe(request);
    probe.SetDoNotProcess(true);
    PauseProcessManager();
    op->GetResult(nullptr, probe);
    // The level is applied only if the frame isn't cached and the view would ask for better
    // quality. At level 2 with quality 9 requested, the level asked is 0, so the operator renders
    // at quality 6 while its inputs are asked for full quality.
    if (!probe.GetBitmapPacket() && degradationLevel_ > asked) {
      request.SetGlobalOptionsToUse(QualityOfLevel(degradationLevel_));
      request.SetGlobalOptionsToPassDown(ZPGlobalOptions(ZPGlobalOptions::kFullQuality));
    }
    // A pass-down word of 0 makes the inputs use the same options as the operator itself,
    // replacing the full quality chosen above. The word is reset afterwards, so it holds for one
    // degraded render only.
    if (op->GetPassDownWord() == 0)
      request.SetGlobalOptionsToPassDown(request.GetGlobalOptionsToUse());
    op->SetPassDownWord(0);
  }
  const int32_t budget =
      enabled ? (manager ? manager->GetSuggestedMinimumRunTime() : kDefaultBudget)
              : kUndegradedBudget;

  const int64_t start = GetTimeKW();
  ZPProcessControl control(true);
  control.StartTimer();
  // The limit must be set before GetResult runs, since the control is what lets the render stop
  // early.
  control.SetMaximumRunTime(budget);
  if (IsCurrentView())
    request.RequestSelectionPacket();
  PauseProcessManager();
  // Copied to the stack because the event loop runs during GetResult and may destroy this view
  // together with its alive_ member.
  const std::shared_ptr<bool> alive = alive_;
  const bool aborted = op->GetResult(&control, request);
  // The render pumped the event loop: the view may be gone.
  if (!*alive)
    return false;
  const double elapsed = static_cast<double>(GetTimeKW() - start);

  // With a budget of 100, an abort after more than 90 raises the level by one, up to 3. An earlier
  // abort says nothing about speed and leaves the level alone.
  if (aborted) {
    // Aborted late: the next render asks for less.
    if (elapsed > 0.9 * budget)
      degradationLevel_ = std::min(degradationLevel_ + 1, kMaxLevel);
    RedrawOverlays(0, 1, mask & cont);
    return true;
  }
  // With a budget of 100, a render that took less than 22.5 lowers the level by one. Anything
  // slower keeps it, and the gap between the two thresholds stops the level from swinging back and
  // forth.
  UpdateView(request.GetBitmapPacket(), request.GetSelectionPacket());
  // Only a render well inside the budget asks for more, so the level settles.
  if (elapsed < 0.9 * (budget / 4))
    degradationLevel_ = std::max(degradationLevel_ - 1, 0);
  return true;
}

// Redraws the view's own overlay, then the tools' overlays if this is the current view, and lastly
// updates the manager. Drawing has to come first for the update to include it.
void ZPOperatorView::RedrawOverlays(int32_t final, int32_t degraded, uint32_t toolOverlays) {
  DrawOverlay(final, degraded);
  if (IsCurrentView())
    UpdateToolOverlays(toolOverlays);
  GetOverlayManager().Update();
}

// The tools' overlays (point pickers and the like) are the view manager's to redraw.
void ZPOperatorView::UpdateToolOverlays(uint32_t arg) {
  if (ZPViewManager* views = ViewManagerZP())
    views->UpdateToolOverlays(static_cast<int32_t>(arg));
}

void ZPOperatorView::UpdateMeshMenu() {
  ZPOperator* op = GetDisplayOperator(nullptr);
  // Without mesh edges the pane's mesh setting itself is switched off, not just the menu item. It
  // therefore stays off when a mesh appears again, until the user turns it on.
  if (op && !op->GetMeshEdges().empty()) {
    EnableMenuItemKW(kOperatorViewMeshItem, true);
  } else {
    SetShowMesh(false);
    EnableMenuItemKW(kOperatorViewMeshItem, false);
  }
  CheckMenuItemKW(kOperatorViewMeshItem, GetShowMesh());
  CheckMenuItemKW(kOperatorViewMarqueeItem, GetShowMarquee());
}

// ---- Showing a result ----

void ZPOperatorView::TakeMetrics(const ZPOutputMetrics& metrics, const KWBitmap& bitmap) {
  // The matrix maps document to bitmap coordinates, so the content rectangle comes from its
  // inverse. With scale 2, offset 10 and a bitmap 200 wide, the content starts at -5 and is 100
  // wide. A zero scale can't be inverted and keeps the previous content size.
  const MLMatrix33& m = metrics.transform;
  const double a = m.Get(0, 0);
  const double b = m.Get(1, 1);
  if (a != 0.0 && b != 0.0)
    SetContentSize(TruncClamped(-m.Get(0, 2) / a), TruncClamped(-m.Get(1, 2) / b),
                   TruncClamped(bitmap.width / a), TruncClamped(bitmap.height / b));
  double width = 0.0;
  double height = 0.0;
  metrics.GetNormalSize(&width, &height);
  SetOriginalSize(TruncClamped(width), TruncClamped(height));
  SetPixelAspectRatio(metrics.pixelAspect);
  // A singular or damaged matrix is refused; the previous one stays.
  SetDoctoBitmapMatrix(&m);
}

// Shows a finished frame, whether from the player or a degraded render. A null or empty bitmap
// clears the display to the window colour. The metrics are taken first because drawing the
// comparison and mesh afterwards relies on the new coordinates.
void ZPOperatorView::UpdateView(KWCShdPtr<ZPBitmapCacheEntry> bitmap,
                                KWCShdPtr<ZPBitmapCacheEntry> selection) {
  KWBitmap* image = bitmap ? bitmap->GetBitmap() : nullptr;
  if (image && image->data) {
    if (selection) {
      const KWBitmap* mask = selection->GetBitmap();
      // A selection of another size doesn't match the image pixel for pixel, so it is dropped and
      // the marquee stays as it was.
      if (!mask || mask->width != image->width || mask->height != image->height)
        selection.reset();
    }
    const ZPOutputMetrics& metrics = bitmap->GetMetrics();
    TakeMetrics(metrics, *image);
    ApplySettingsForCompare(image, metrics, nullptr);
    KWRectT<int32_t> modified;
    GetModifiedRect(&modified);
    Draw_Mesh(&modified);
    if (gFrameTransfer)
      gFrameTransfer(GetDisplayOperator(nullptr), bitmap, degraded_ ? 0 : 1);
    // Counts four channels whatever the bitmap has: 8 bits per channel gives 32.
    SetShownDepth(GetBitsPerChannelKW(image->type) * 4);
    // The LUT palette measures what the current view shows, not whichever view drew last.
    if (ZPViewLutPalette* palette = ZPViewLutPalette::GetInstance(); palette && IsCurrentView())
      palette->UpdateHistogram(bitmap);
  } else if (KWNativeBitmap* display = GetDisplayBitmap()) {
    FillBitmapKW(display, kKWFillWindowColor);
  }
  const bool current = IsCurrentView();
  if (selection && current)
    RefreshMarquee(selection->GetBitmap());
  // Every view of the current view's operator redraws its own overlay, but the tool overlays are
  // updated only from the current view.
  if (SameOwnerOpAsCurrentView()) {
    DrawOverlay(1, 0);
    if (current)
      UpdateToolOverlays(0);
  }
  Refresh(nullptr);
}

// Renders the frame synchronously and without a time limit, then draws it into `rect`. A null
// `rect` means the whole display window, as ApplySettingsForCompare resolves it. Unlike UpdateView
// it doesn't call Refresh itself.
void ZPOperatorView::ApplySettings(KWRectT<int32_t>* rect) {
  double offset = 0.0;
  ZPOperator* op = GetDisplayOperator(&offset);
  if (!op) {
    BMClear();
    return;
  }
  ZPResultDesc request(KWTimeValue{0.0, 0.0});
  SetupResultDesc(request, op, offset, 0);
  const bool current = IsCurrentView();
  if (current)
    request.RequestSelectionPacket();
  PauseProcessManager();
  op->GetResult(nullptr, request);
  KWCShdPtr<ZPBitmapCacheEntry> bitmap = request.GetBitmapPacket();
  KWBitmap* image = bitmap ? bitmap->GetBitmap() : nullptr;
  if (!image || !image->data) {
    // Nothing to show: the background, not a stale frame of another time.
    if (KWNativeBitmap* display = GetDisplayBitmap())
      FillBitmapKW(display, kKWFillWindowColor);
    return;
  }
  TakeMetrics(bitmap->GetMetrics(), *image);
  ApplySettingsForCompare(image, bitmap->GetMetrics(), rect);
  KWRectT<int32_t> modified;
  GetModifiedRect(&modified);
  Draw_Mesh(&modified);
  if (current) {
    DrawOverlay(1, 0);
    UpdateToolOverlays(0);
    KWCShdPtr<ZPBitmapCacheEntry> selection = request.GetSelectionPacket();
    const KWBitmap* mask = selection ? selection->GetBitmap() : nullptr;
    // The same size rule as in UpdateView, since the marquee is traced from the mask over this
    // image.
    if (mask && mask->width == image->width && mask->height == image->height)
      RefreshMarquee(selection->GetBitmap());
  }
}

// ---- Compare ----

ZPOperator* ZPOperatorView::PrepareCompare(ZPResultDesc& request, int32_t& switchedSlot) {
  // Set before any return, so UndoCompareSwitch can be called in every case and does nothing when
  // no snapshot was switched in.
  switchedSlot = -1;
  ZPOperator* op = compare_.compareOperator;
  if (!op)
    return nullptr;
  // A slot that is out of range, empty, or on an operator without snapshots is ignored, and the
  // operator is compared in its present state.
  const int32_t slot = compare_.snapshotIndex;
  if (slot >= 0 && slot < ZPSimpleOperator::kSnapShotSlots)
    if (auto* simple = dynamic_cast<ZPSimpleOperator*>(op))
      if (simple->GetSnapShotManager()->IsIdxFull(slot)) {
        // The snapshot stands in only for this render: its switch and the undo after it
        // change nothing anyone else sees, and telling the views would have every one render
        // again, this one included, after every command.
        if (ZPNotificationManager* notes = NotificationManagerZP())
          notes->SuspendSendNotification();
        simple->GetSnapShotManager()->SwitchTemporarily(slot);
        switchedSlot = slot;
      }
  KWTimeValue time = request.GetTimeValue();
  // A fixed frame replaces the time; otherwise the offset is added. At time 40 an offset of -5
  // compares with 35, while a fixed frame of 10 gives 10 at any time.
  time.value = compare_.useFixedFrame ? compare_.fixedFrame : time.value + compare_.frameOffset;
  request.SetTimeValue(time);
  return op;
}

// Must follow every PrepareCompare once its render is done, with the operator it returned. If it
// were left out, the snapshot would stay switched in and notifications would remain suspended.
void ZPOperatorView::UndoCompareSwitch(ZPOperator* op, int32_t switchedSlot) {
  if (switchedSlot < 0)
    return;
  // The switch is undone before notifications resume, so the undo itself isn't announced to the
  // views.
  if (auto* simple = dynamic_cast<ZPSimpleOperator*>(op))
    simple->GetSnapShotManager()->UndoTemporarySwitch();
  if (ZPNotificationManager* notes = NotificationManagerZP())
    notes->ResumeSendNotification();
}

// Draws `bitmap` into the display, with the comparison's image in region B if comparing is active.
// The two are composed in a separate work bitmap, so the cached render isn't changed. Whenever no
// comparison can be made, the plain bitmap is drawn instead.
void ZPOperatorView::ApplySettingsForCompare(KWBitmap* bitmap, const ZPOutputMetrics& metrics,
                                             KWRectT<int32_t>* rect) {
  KWRectT<int32_t> shown;
  if (!rect) {
    GetDisplayWindow(&shown);
    rect = &shown;
  }
  double offset = 0.0;
  ZPOperator* op = GetDisplayOperator(&offset);
  if (!bitmap || !bitmap->data || !compare_.active || !op || !compare_.compareOperator) {
    // The work buffer is as large as a frame, so it is released as soon as it isn't needed.
    compareWork_.reset();
    compareWorkBytes_ = 0;
    BMApplySettings(bitmap, rect);
    return;
  }

  ZPResultDesc request(KWTimeValue{0.0, 0.0});
  SetupResultDesc(request, op, offset, 0);
  PauseProcessManager();
  int32_t switchedSlot = -1;
  ZPOperator* compareOp = PrepareCompare(request, switchedSlot);
  // The comparison is rendered at the size of the image it goes into.
  ZPOutputMetrics compareMetrics;
  compareOp->GetOutputMetrics(&compareMetrics, request);
  if (compareMetrics.width != bitmap->width || compareMetrics.height != bitmap->height)
    request.SetCustomDimensions(bitmap->width, bitmap->height);
  const bool aborted = compareOp->GetResult(nullptr, request);
  // Undone straight after the render, before any of the returns below, and also when the render
  // was aborted.
  UndoCompareSwitch(compareOp, switchedSlot);

  KWRectT<int32_t> region = compare_.regionB;
  const MLMatrix33& m = metrics.transform;
  // Region B is stored in document units; the frame's transform brings it to bitmap pixels, and
  // the clipping keeps PlaceRegion within the image.
  ScaleRegionRect(region, m.Get(0, 0), m.Get(1, 1), m.Get(0, 2), m.Get(1, 2));
  region = Intersect(region, {0, 0, bitmap->width, bitmap->height});

  KWCShdPtr<ZPBitmapCacheEntry> entry = request.GetBitmapPacket();
  const KWBitmap* other = entry ? entry->GetBitmap() : nullptr;
  const bool usable = other && other->data && other->width > 0 && other->height > 0 &&
                      other->type == bitmap->type && region.width > 0 && region.height > 0 &&
                      !aborted;
  // An aborted, empty or unusable comparison shows the plain image.
  KWBitmap* work = usable ? AllocBitmapHeaderKW(bitmap->type, bitmap->width, bitmap->height)
                          : nullptr;
  if (work) {
    const size_t bytes = static_cast<size_t>(work->rowBytes) * work->height;
    // The buffer is reused between frames and replaced only if it is too small or more than four
    // times too large. With 8,000,000 bytes held, a frame of 2,000,000 reuses them and one of
    // 1,999,999 doesn't.
    if (bytes > compareWorkBytes_ || bytes < compareWorkBytes_ / 4) {
      compareWork_.reset();
      compareWorkBytes_ = 0;
      compareWork_.reset(new (std::nothrow) uint8_t[bytes]);
      if (compareWork_)
        compareWorkBytes_ = bytes;
    }
    // The pixels belong to compareWork_; the work bitmap only borrows them, so the buffer must
    // stay until BMApplySettings is done.
    work->data = compareWork_.get();
  }
  if (!work || !work->data) {
    FreeBitmapKW(work);
    BMApplySettings(bitmap, rect);
    return;
  }
  const KWRectT<int32_t> whole{0, 0, work->width, work->height};
  // Normally region B shows the comparison and the rest shows the own image. Inverted, the roles
  // swap: the comparison fills the frame and the own image covers region B.
  if (!compare_.invert) {
    PlaceRegion(*work, *bitmap, whole);
    PlaceRegion(*work, *other, region);
  } else {
    PlaceRegion(*work, *other, whole);
    PlaceRegion(*work, *bitmap, region);
  }
  BMApplySettings(work, rect);
  FreeBitmapKW(work);
}

void ZPOperatorView::DrawCompareRegion(KWNativeBitmap* display) {
  if (!display || !compare_.active || !compare_.showOutline || display->width < 1 ||
      display->height < 1)
    return;
  const KWRectT<int32_t>& r = compare_.regionB;
  KWRectT<int32_t> content;
  GetContentSize(&content);
  // Converts a document point to a display pixel. The clamp keeps every pixel written below within
  // the bitmap, which is why an empty display is refused first.
  const auto toView = [&](double x, double y, int32_t* vx, int32_t* vy) {
    DoctoViewCoords(&x, &y);
    *vx = std::clamp(TruncClamped(x), 0, display->width - 1);
    *vy = std::clamp(TruncClamped(y), 0, display->height - 1);
  };
  constexpr uint32_t kWhite = 0xFFFFFF;
  const auto column = [&](int32_t x, int32_t y0, int32_t y1) {
    for (int32_t y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
      SetNativePixelKW(display, x, y, kWhite);
  };
  const auto row = [&](int32_t y, int32_t x0, int32_t x1) {
    for (int32_t x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
      SetNativePixelKW(display, x, y, kWhite);
  };
  const double right = static_cast<double>(r.left) + r.width;
  const double bottom = static_cast<double>(r.top) + r.height;
  int32_t x0, y0, x1, y1;
  switch (compare_.mode) {
    case 2: {
      // In this mode region A's width is the position of a vertical dividing line, limited to the
      // content's width. Mode 3 uses region A's height in the same way for a horizontal line.
      const double x = std::clamp(compare_.regionA.width, 0, std::max(content.width, 0));
      toView(x, r.top, &x0, &y0);
      toView(x, bottom, &x1, &y1);
      column(x0, y0, y1);
      break;
    }
    case 3: {
      const double y = std::clamp(compare_.regionA.height, 0, std::max(content.height, 0));
      toView(r.left, y, &x0, &y0);
      toView(right, y, &x1, &y1);
      row(y0, x0, x1);
      break;
    }
    case 1:
      toView(r.left, r.top, &x0, &y0);
      // The last column and row lie one unit inside the exclusive edges: with left 10 and width 5
      // the right line is at 14.
      toView(right - 1.0, bottom - 1.0, &x1, &y1);
      row(y0, x0, x1);
      row(y1, x0, x1);
      column(x0, y0, y1);
      column(x1, y0, y1);
      break;
    default:
      break;
  }
}

// ---- Colour readout ----

int32_t ZPOperatorView::MouseMove(double x, double y, uint32_t flags) {
  double offset = 0.0;
  ZPOperator* op = GetDisplayOperator(&offset);
  bool fromCompare = false;
  if (compare_.active && compare_.compareOperator) {
    const bool inside = Inside(compare_.regionB, TruncClamped(x), TruncClamped(y));
    // Inside region B the comparison is visible, unless inverted, when it is visible outside.
    // Inside with invert set gives false, so the view's own operator is read.
    fromCompare = inside != (compare_.invert != 0);
  }
  if (!op)
    return 0;
  ZPResultDesc request(KWTimeValue{0.0, 0.0});
  SetupResultDesc(request, op, offset, 0);
  int32_t switchedSlot = -1;
  if (fromCompare)
    op = PrepareCompare(request, switchedSlot);
  op->GetResult(nullptr, request);
  // Gets the operator that PrepareCompare put into `op`, the one whose snapshot may have been
  // switched. Without a comparison the slot is -1 and the call does nothing.
  UndoCompareSwitch(op, switchedSlot);

  KWCShdPtr<ZPBitmapCacheEntry> entry = request.GetBitmapPacket();
  const KWBitmap* bitmap = entry ? entry->GetBitmap() : nullptr;
  ZPViewManager* views = ViewManagerZP();
  if (bitmap && views) {
    double bx = x;
    double by = y;
    DoctoBitmapCoords(&bx, &by);
    const int32_t bits = GetBitsPerChannelKW(bitmap->type);
    // The top value of a channel: 255 for 8 bits and 65535 for 16. 32-bit channels use 1, and they
    // have to be handled apart because shifting a 32-bit value by 32 is undefined.
    const int32_t scale = bits == 32 ? 1 : static_cast<int32_t>((1u << bits) - 1u);
    KWFloatRGB rgb{0.0, 0.0, 0.0, 1.0};
    float pixel[4];
    // Rounds to the nearest pixel index, so 2.4 reads 2 and 2.5 reads 3. If the read fails, black
    // is reported.
    if (ReadFloatPixelKW(bitmap, TruncClamped(std::floor(bx + 0.5)),
                         TruncClamped(std::floor(by + 0.5)), pixel)) {
      rgb.red = pixel[0];
      rgb.green = pixel[1];
      rgb.blue = pixel[2];
    }
    views->Info_SetColor(&rgb, 0, scale);
  }
  // The result's colour stands: the base would read the display bitmap's over it.
  return DoGuideRulerMouseMove(x, y, flags) ? 1 : 0;
}

// ---- Marquee ----

bool ZPOperatorView::GetShowMarquee() const {
  // The marquee and mesh settings are kept by the pane, not by this view. Without a pane they read
  // as off and setting them has no effect.
  ZPViewPane* pane = GetPane();
  return pane && pane->GetShowMarquee();
}

void ZPOperatorView::SetShowMarquee(bool on) {
  if (ZPViewPane* pane = GetPane())
    pane->SetShowMarquee(on);
}

bool ZPOperatorView::GetShowMesh() const {
  ZPViewPane* pane = GetPane();
  return pane && pane->GetShowMesh();
}

void ZPOperatorView::SetShowMesh(bool on) {
  if (ZPViewPane* pane = GetPane())
    pane->SetShowMesh(on);
}

// Rebuilds the marquee from a selection mask and remembers the window and zoom it was drawn for.
// CycleMarquee compares these to tell whether the drawing still fits.
void ZPOperatorView::RefreshMarquee(KWBitmap* selection) {
  if (!selection || !marquee_ || !IsCurrentView())
    return;
  marquee_->Clear();
  if (GetShowMarquee()) {
    marquee_->DrawMarquee(selection, nullptr);
    GetOverlayManager().Update();
    GetDisplayWindow(&marqueeWindow_);
    marqueeZoom_ = GetZoom();
    marqueeShown_ = 1;
  } else {
    GetOverlayManager().Update();
    marqueeShown_ = 0;
  }
}

void ZPOperatorView::CycleMarquee() {
  if (!marquee_ || !IsCurrentView())
    return;
  if (GetShowMarquee()) {
    KWRectT<int32_t> window;
    GetDisplayWindow(&window);
    // After a scroll or zoom the drawn marquee no longer matches the view, so it isn't animated
    // until RefreshMarquee has drawn it again.
    if (marqueeShown_ && window == marqueeWindow_ && GetZoom() == marqueeZoom_)
      marquee_->Cycle();
  } else if (marqueeShown_) {
    marquee_->Clear();
    GetOverlayManager().Update();
    // Clearing the flag makes later ticks skip this branch, so a marquee that was switched off is
    // erased only once.
    marqueeShown_ = 0;
  }
}

void ZPOperatorView::DisplayMarquee(KWBitmap* selection, int32_t show) {
  if (!marquee_ || !IsCurrentView())
    return;
  if (show) {
    RefreshMarquee(selection);
    return;
  }
  marquee_->Clear();
  GetOverlayManager().Update();
  marqueeShown_ = 0;
}

void ZPOperatorView::Tick(double x, double y, uint32_t flags) {
  CycleMarquee();
  TickEvent(x, y, flags);
}

// ---- Tools ----

void ZPOperatorView::MakeToolCatalog() {
  ZPToolManager* tools = ToolManagerZP();
  if (!tools)
    return;
  tools->AddTool(new (std::nothrow) ZPPanTool(), kPanToolID, kPanIcon, kPanTooltip, 0);
  tools->AddTool(new (std::nothrow) ZPMagnifierTool(), kMagnifierToolID, kMagnifierIcon,
                 kMagnifierTooltip, 0);
  // The compare pair shares one button; the tool matching the current state comes first.
  ZPMenuTool compareMenu;
  // This tool is given a pointer to this view's compare state. Activate redirects the pointer
  // whenever another operator view takes over the same catalog.
  ZPTool* on = new (std::nothrow) ZPBitmapCompareTool(&compare_);
  ZPTool* off = new (std::nothrow) ZPBitmapCompareToolOff();
  const auto addOn = [&] {
    compareMenu.AddTool(on, kCompareToolID, kCompareIcon, kCompareTooltip, 0);
  };
  const auto addOff = [&] {
    compareMenu.AddTool(off, kCompareOffToolID, kCompareOffIcon, kCompareOffTooltip, 0);
  };
  if (compare_.active) {
    addOn();
    addOff();
  } else {
    addOff();
    addOn();
  }
  // Adds the pair after pan and zoom. The owner operator's tools follow, and the bitmap view's
  // come last.
  tools->AddMenuTool(&compareMenu);
  if (ZPOperator* op = GetOwnerOperator())
    op->MakeToolCatalog(this);
  ZPBitmapView::MakeToolCatalog();
}

int32_t ZPOperatorView::ForceRefreshToolCatalog(ZPView* previous) {
  auto* other = dynamic_cast<ZPOperatorView*>(previous);
  if (!other)
    return 1;
  // The compare button depends on whether comparing is active, so the catalog can be kept only if
  // both views agree on that. A previous view of another kind forces a rebuild.
  return (other->compare_.active != 0) == (compare_.active != 0) ? 0 : 1;
}

// ---- Title ----

void ZPOperatorView::GetTitle(char* out, int32_t n) {
  if (!out || n <= 0)
    return;
  std::string name;
  ZPOperator* op = GetOwnerOperator();
  if (ChannelHeader* root = op ? op->RootChannel() : nullptr)
    name = root->GetName() ? root->GetName() : "";
  if (name.empty() && op && op->GetOperatorDesc()) {
    char text[ZPOperatorDesc::kNameTextSize] = {};
    op->GetOperatorDesc()->GetNameText(text);
    text[sizeof text - 1] = '\0';
    name = text;
  }
  // About 50 characters are kept for what follows the name. With n = 100, a name of 60 is cut to
  // 47 plus three dots, and one of 50 stays whole. With n = 52, a name of 3 or more is removed.
  if (static_cast<int64_t>(n) - static_cast<int64_t>(name.size()) - 50 < 0) {
    // Room for the suffix first; a very short title keeps no name at all.
    if (n - 53 < 0) {
      name.clear();
    } else {
      name.resize(std::min(name.size(), static_cast<size_t>(n - 53)));
      name += "...";
    }
  }
  std::string text = name + " - ";
  if (compare_.active && compare_.compareOperator)
    text += "A|B - ";
  char viewTitle[256] = {};
  GetViewTitle(viewTitle, 255);
  viewTitle[255] = '\0';
  if (!name.empty() && viewTitle[0] != '\0')
    text += viewTitle;
  BMGetTitle(text.c_str(), out, n);

  ZPViewPlayer* player = GetPlayer();
  const size_t length = std::strlen(out);
  if (player && player->IsJobActive() && length > 0) {
    std::string rate;
    kw::AppendInt(rate, player->GetFPS());
    rate += Text(kFpsString);
    // The frame rate is added only if it fits whole, terminator included: a title of 40 and a rate
    // of 6 need n to be at least 47.
    if (length + rate.size() < static_cast<size_t>(n)) {
      // The title's last character is overwritten with a space, which separates the rate from the
      // text before it.
      out[length - 1] = ' ';
      std::memcpy(out + length, rate.c_str(), rate.size() + 1);
    }
  }
}

// ---- Commands, menus, input context ----

void ZPOperatorView::SetupInputContext(ZPInputContext* context) {
  ZPView::SetupInputContext(context);
  ChainViewKeySectionZP(context, GetOperatorViewKeySection());
}

// Carries out menu choices and shortcuts. The marquee and mesh commands flip the pane's setting,
// tell the views and update the check mark; the tool commands change the current tool. Unknown ids
// go to the bitmap view.
void ZPOperatorView::ActionFunc(uint32_t id, KWMenu* menu) {
  ZPNotificationManager* notes = NotificationManagerZP();
  ZPToolManager* tools = ToolManagerZP();
  switch (id) {
    case kOperatorViewHideShowMarquee:
      SetShowMarquee(!GetShowMarquee());
      if (notes)
        notes->SendNotification(nullptr, kChannelRefresh);
      CheckMenuItemKW(kOperatorViewMarqueeItem, GetShowMarquee());
      break;
    case kOperatorViewShowMesh:
      SetShowMesh(!GetShowMesh());
      if (notes)
        notes->SendNotification(nullptr, kChannelRefresh);
      CheckMenuItemKW(kOperatorViewMeshItem, GetShowMesh());
      break;
    case kOperatorViewPanTool:
      if (tools)
        tools->SetCurrentToolID(kPanToolID);
      break;
    case kOperatorViewZoomTool:
      if (tools)
        tools->SetCurrentToolID(kMagnifierToolID);
      break;
    case kOperatorViewCompareTool:
      if (tools)
        tools->SetCurrentToolID(kCompareToolID);
      break;
    default:
      ZPBitmapView::ActionFunc(id, menu);
      break;
  }
  // Runs after every command, including those handled by the bitmap view, so the views respond
  // before this returns.
  if (notes)
    notes->ProcessNotifications();
}

namespace {

// Searches again after each deletion, so every copy of an item goes and calling it with no items
// present does nothing.
void RemoveOperatorViewItems() {
  for (int32_t id : {kOperatorViewMarqueeItem, kOperatorViewMeshItem})
    while (KWMenu* item = FindMenuItemKW(id))
      DeleteMenuItemKW(item);
}

}  // namespace

int32_t ZPOperatorView::Activate(int32_t flags) {
  if (ZPToolManager* tools = ToolManagerZP())
    if (auto* compare = dynamic_cast<ZPBitmapCompareTool*>(tools->FindTool(kCompareToolID))) {
      // The catalog may have been built by another operator view, and its compare tool would then
      // still edit that view's state. It is pointed at this one before the base activation runs.
      compare->SetData(&compare_);
      compare->SetupUI();
    }
  if (!ZPBitmapView::Activate(flags))
    return 0;
  SetupMenu();
  ActivateEvent(flags);
  // Old items are removed before new ones are added, so activating twice doesn't leave duplicates
  // in the menu.
  RemoveOperatorViewItems();
  KWKeySection* section = GetOperatorViewKeySection();
  if (KWMenu* menu = FindMenuKW(kBitmapViewMenu)) {
    if (KWMenu* item = AddMenuItemToKW(menu, kOperatorViewMarqueeItem, Text(kMarqueeString),
                                       kOperatorViewHideShowMarquee)) {
      // The item gets this view's key section, where its command has a name in
      // kOperatorViewCommands.
      item->section = section;
      item->checked = GetShowMarquee();
    }
    if (KWMenu* item = AddMenuItemToKW(menu, kOperatorViewMeshItem, Text(kMeshString),
                                       kOperatorViewShowMesh)) {
      item->section = section;
      item->checked = GetShowMesh();
    }
  }
  DrawOverlay(1, 0);
  GetOverlayManager().Update();
  return 1;
}

// Undoes what Activate added: the hooks' menus and events, the two menu items and the overlays. If
// the bitmap view refuses, nothing is removed and 0 is returned.
int32_t ZPOperatorView::Deactivate() {
  if (!ZPBitmapView::Deactivate())
    return 0;
  CleanupMenu();
  DeactivateEvent();
  RemoveOperatorViewItems();
  GetOverlayManager().Clear();
  GetOverlayManager().Update();
  return 1;
}

void ZPOperatorView::AddContextualMenuItems(int32_t withOptions) {
  ZPBitmapView::AddContextualMenuItems(0);
  // Without a menu being built there is nothing to add the items to.
  if (CurrentMenuKW() == nullptr)
    return;
  if (KWMenu* item = AddMenuItemKW(0, Text(kMarqueeString), kOperatorViewHideShowMarquee))
    item->checked = GetShowMarquee();
  ZPOperator* op = GetDisplayOperator(nullptr);
  // The mesh item is offered only when the shown operator has mesh edges, whereas the main menu
  // keeps its item and disables it.
  if (op && !op->GetMeshEdges().empty())
    if (KWMenu* item = AddMenuItemKW(0, Text(kMeshString), kOperatorViewShowMesh))
      item->checked = GetShowMesh();
  if (withOptions)
    SetContextualMenuItems();
}

namespace {

// Creates the default view without a descriptor; the result is null if memory runs out.
ZPView* MakeOperatorView(ZPViewPane* pane, ZPRouteDesc* route, ZPOperator* op) {
  return new (std::nothrow) ZPOperatorView(route, nullptr, pane, op);
}

// Operators sit below the viewer and cannot name this class; they make their default view
// through the maker registered here when the library loads.
[[maybe_unused]] const bool registered = (SetOperatorViewMakerZP(&MakeOperatorView), true);

}  // namespace
