/*
 * Draws a strip of thumbnails of the current view at successive frames and turns clicks and drags
 * on it into changes of time. RefreshCells gives a cell its frame from the start position and
 * zoom; RefreshCell then either has the current view draw it or queues a FilmstripInstruction
 * through QueueThumbnail. ProcessingDone brings a finished render back to its cell view, then
 * calls ThumbnailDone, which queues the next frame during a pre-render pass. A cell's earlier
 * request is cancelled before a new one is queued, and a result is shown only while its view is
 * still in cells_.
 */
#include "viewer/filmstrip_view.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/notification_manager.h"
#include "core/services.h"
#include "core/time_string.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/time_value.h"
#include "platform/kw/timecode.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/cache_entry.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "viewer/filmstrip_palette.h"
#include "viewer/time_manager.h"
#include "viewer/tool.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// Null without host services, as with Processes() and CurrentView() below, so callers test the
// answer before using it.
ZPViewManager* Views() { return GetHostServicesZP() ? ViewManagerZP() : nullptr; }
ZPProcessManager* Processes() { return GetHostServicesZP() ? ProcessManagerZP() : nullptr; }
// Falls back to 30 frames per second when there is no time manager, so a time value can still be
// built.
double TimeRate() {
  ZPTimeManager* time = GetHostServicesZP() ? TimeManagerZP() : nullptr;
  return time ? time->GetFrameRate() : 30.0;
}
ZPView* CurrentView() {
  ZPViewManager* views = Views();
  return views ? views->GetCurrentView() : nullptr;
}

bool UsesFields(ZPFieldViewMode mode) {
  return mode == zpFieldViewField1 || mode == zpFieldViewField2 || mode == zpFieldViewFrame;
}

// The request of a thumbnail of `op` at `time` as `current` shows it, `width` × `height`.
void SetupThumbnailRequest(ZPResultDesc& desc, ZPOperator* op, ZPView* current,
                           const KWTimeValue& time, int32_t width, int32_t height) {
  desc.SetTimeValue(time);
  // The field order matters only when the current view shows fields, so the operator's static
  // format is fetched just for those modes. Both op and current must be non-null here.
  if (UsesFields(current->GetFieldMode())) {
    ZPStaticFormat format;
    op->GetStaticFormat(&format);
    desc.SetFieldOrder(format.fieldOrder);
  }
  ZPViewOptions* options = current->GetViewOptions();
  if (options && options->GetOptionsHandle() != 0)
    desc.SetViewOptions(options);
  desc.SetGlobalOptionsToUse(kFilmstripQuality);
  // Without two positive dimensions no custom size is set on the request.
  if (width > 0 && height > 0)
    desc.SetCustomDimensions(width, height);
  desc.RequestBitmapPacket();
}

// Rounds down, with a small allowance for values a hair below a whole number: 2.9999995 gives 3,
// while -0.5 gives -1. NaN and infinities give 0, and the clamp keeps the conversion to int32_t
// defined.
int32_t WholeFrame(double value) {
  if (!std::isfinite(value))
    return 0;
  return static_cast<int32_t>(std::clamp(std::floor(value + 1e-6), -2147483647.0, 2147483647.0));
}

}  // namespace

// ---- The cell view ----

ZPFilmstripView::ZPFilmstripView(ZPRouteDesc* route, ZPViewDescriptor* descriptor,
                                 ZPViewPane* pane, ZPOperator* op, ZPFilmstripPalette* palette)
    : ZPBitmapView(route, descriptor, pane, op), palette_(palette) {
  // The flag is added to those the base class has already set.
  SetViewFlags(GetViewFlags() | kViewFlagFilmstrip);
  FillBitmapKW(GetDisplayBitmap(), kFilmstripEmptyColor);
}

// A request left in the queue would keep a pointer to this view after its destruction;
// CancelPending clears that pointer.
ZPFilmstripView::~ZPFilmstripView() { CancelPending(); }

void ZPFilmstripView::CancelPending() {
  // pending_ is emptied before the cancel, so anything the cancel calls back into finds no request
  // on this cell, while the local pointer keeps the instruction alive until the end.
  KWCShdPtr<ZPProcessInstruction> pending = std::move(pending_);
  if (!pending)
    return;
  // Cut loose first: a render paused away by the cancel reports to nobody.
  if (auto* instruction = dynamic_cast<FilmstripInstruction*>(pending.get()))
    instruction->Release();
  if (ZPProcessManager* manager = Processes())
    manager->CancelAsyncInstruction(pending);
}

// The rectangle is ignored and the whole pane is redrawn. Once DrawBegin has answered a draw info,
// DrawEnd must follow on that same one.
void ZPFilmstripView::Refresh(KWRectT<int32_t>* /*rect*/) {
  ZPViewPane* pane = GetPane();
  KWNativeBitmap* display = GetDisplayBitmap();
  if (!pane || !display)
    return;
  KWCDrawInfo* info = pane->DrawBegin();
  if (!info)
    return;
  const KWRectT<int32_t>& at = pane->GetRect();
  StretchBitmapKW(info, display, 0, 0, display->width, display->height, at.left, at.top, at.width,
                  at.height);
  pane->DrawEnd(info);
}

void ZPFilmstripView::ShowEmpty() {
  FillBitmapKW(GetDisplayBitmap(), kFilmstripEmptyColor);
  Refresh(nullptr);
}

// Draws the bitmap into the display bitmap during the call and leaves freeing it to the caller, as
// RefreshCell does right afterwards.
void ZPFilmstripView::ShowThumbnail(KWBitmap* bitmap, double pixelAspect) {
  if (!bitmap || !bitmap->data || bitmap->width < 1 || bitmap->height < 1) {
    ShowEmpty();
    return;
  }
  SetContentSize(0, 0, bitmap->width, bitmap->height);
  // An aspect ratio that is zero, negative or not finite leaves the previous one in force.
  if (std::isfinite(pixelAspect) && pixelAspect > 0.0)
    SetPixelAspectRatio(pixelAspect);
  // A kind that ignores the custom size still fills the cell.
  const int32_t width = Width();
  const int32_t height = Height();
  // The smaller of the two ratios keeps the whole picture inside the cell: a 200 by 100 bitmap in
  // an 80 by 60 cell has ratios 0.4 and 0.6, so zoom 0.4 gives 80 by 40.
  if (width > 0 && height > 0)
    SetZoom(bitmap->width == width && bitmap->height == height
                ? 1.0
                : std::min(static_cast<double>(width) / bitmap->width,
                           static_cast<double>(height) / bitmap->height));
  BMApplySettings(bitmap, nullptr);
  Refresh(nullptr);
}

// The synchronous counterpart of QueueThumbnail: the result is fetched within the call and no
// request becomes pending. A null rect renders the cell, an empty one does nothing. The outcome
// goes into the display bitmap only, since this method does not call Refresh.
void ZPFilmstripView::ApplySettings(KWRectT<int32_t>* rect) {
  if (rect && (rect->width <= 0 || rect->height <= 0))
    return;
  auto* current = dynamic_cast<ZPBitmapView*>(CurrentView());
  if (!current)
    return;
  SetChannelViewMode(current->GetChannelViewMode());
  SetFieldMode(current->GetFieldMode());
  ZPOperator* op = current->GetDisplayOperator(nullptr);
  if (!op) {
    FillBitmapKW(GetDisplayBitmap(), kFilmstripEmptyColor);
    return;
  }
  // Queued rendering is paused before the direct GetResult call below.
  if (ZPProcessManager* manager = Processes())
    manager->Pause();
  ZPResultDesc desc(KWTimeValue{frame_, TimeRate()});
  SetupThumbnailRequest(desc, op, current, KWTimeValue{frame_, TimeRate()}, Width(), Height());
  op->GetResult(nullptr, desc);
  // The bitmap is borrowed from this cache entry, so the entry has to stay in scope until
  // BMApplySettings has used it.
  KWCShdPtr<ZPBitmapCacheEntry> entry = desc.GetBitmapPacket();
  KWBitmap* bitmap = entry ? entry->GetBitmap() : nullptr;
  if (!bitmap || !bitmap->data || bitmap->width < 1 || bitmap->height < 1) {
    FillBitmapKW(GetDisplayBitmap(), kFilmstripEmptyColor);
    return;
  }
  SetContentSize(0, 0, bitmap->width, bitmap->height);
  SetPixelAspectRatio(entry->GetMetrics().pixelAspect);
  BMApplySettings(bitmap, nullptr);
}

// Works as a small state machine on armed_: a press inside the range sets it, and drags and the
// release count only while it is set. Returns 1 for an event it has used and 0 otherwise.
int32_t ZPFilmstripView::MouseEvent(ZPMouseEvent* event) {
  if (!event || !palette_)
    return 0;
  ZPFilmstripPalette* palette = palette_;
  const uint32_t flags = event->flags;
  const int32_t total = palette->GetTotalFrames();
  const int32_t step = palette->GetZoom();
  // The cell's distance from the strip's start, in the units of the start position: with zoom 10,
  // cell 2 lies 20 units in.
  const int32_t offset = step * cellIndex_;
  if (flags & kMousePress) {
    // A cell past the range's end shows no frame to go to.
    armed_ = frame_ < total ? 1 : 0;
    return armed_ != 0;
  }
  if (!armed_)
    return 0;
  if ((flags & kMouseDragging) && (flags & kKWQualMoved)) {
    InfiniteMouseMovesKW(1);
    // One step per pixel; the strip neither starts before 0 nor runs past the range's end.
    // The end is compared in units, whatever the step counts.
    // The movement in the pane's pixels, whatever the thumbnail's zoom.
    double sx = 1.0;
    double sy = 1.0;
    GetScale(&sx, &sy);
    const int32_t dx = WholeFrame(event->dx * sx);
    int32_t start = palette->GetStartPosition() + step * dx;
    start = std::max(start, 0);
    const int32_t totalUnits = palette->FramesToUnits(total);
    // Keeps the dragged cell on the last unit at most. With 100 units in total and offset 20, a
    // start of 80 would put the cell at 100, so start becomes 100 - 21 = 79 and the cell shows
    // unit 99. In a range shorter than the offset the result would be negative, hence the lower
    // limit of 0.
    if (start + offset >= totalUnits)
      start = std::max(totalUnits - (offset + 1), 0);
    palette->SetStartPosition(start);
    palette->GotoFrame(palette->UnitsToFrames(start + offset), 1);
    // Only the dragged cell is rendered anew during the drag; the other cells catch up on release.
    palette->RefreshCells(cellIndex_, false);
    return 1;
  }
  if (flags & kMouseRelease) {
    // Disarming and ending the infinite mouse moves come before the Shift branch, because that
    // branch returns early and must undo the press as well.
    armed_ = 0;
    InfiniteMouseMovesKW(0);
    // The frame is worked out from the start position as the drag left it and held within 0 and
    // total - 1, or at 0 for an empty range.
    const int32_t frame = std::clamp(palette->UnitsToFrames(palette->GetStartPosition() + offset),
                                     0, std::max(total - 1, 0));
    // With Shift the release aborts running work and refreshes all cells, but neither goes to the
    // frame nor sends the time notification.
    if (flags & kKWQualShift) {
      palette->RefreshCells(-1, true);
      return 1;
    }
    palette->GotoFrame(frame, 0);
    if (ZPNotificationManager* notes = NotificationManagerZP()) {
      notes->SendNotification(nullptr, kNotifyTimeChanged);
      notes->ProcessNotifications();
    }
    // After a drag the start position may have changed, so all cells need their new frames; a
    // plain click leaves the strip where it was.
    if (flags & kKWQualMoved)
      palette->RefreshCells(-1, false);
    return 1;
  }
  return 0;
}

// ---- The request ----

FilmstripInstruction::FilmstripInstruction(ZPProcessNode* node, ZPResultDesc* desc,
                                           ZPBitmapView* view)
    : ZPProcessInstruction(*node, *desc), view_(view) {}

// Runs when the process manager reports on the request. A null view_ means CancelPending has
// released it, and nothing more is done.
void FilmstripInstruction::ProcessingDone(int32_t status, int32_t /*elapsedMilliseconds*/) {
  // The cell may let go of this request below.
  const KWCShdPtr<ZPProcessInstruction> held(this);
  auto* view = static_cast<ZPFilmstripView*>(view_);
  if (!view)
    return;
  ZPFilmstripPalette* palette = view->GetPalette();
  // A paused request stays queued and is still the cell's.
  if (status != kPaused && view->GetPendingInstruction().get() == this)
    view->SetPending(nullptr);
  // Any status but kDone, a pause included, ends a pre-render pass, and no thumbnail is shown.
  if (status != kDone) {
    if (palette)
      palette->StopPreRender();
    return;
  }
  ZPViewManager* views = Views();
  if (!palette || !views || !views->ViewExists(view) || !palette->FindCell(view))
    return;
  // The display modes are read now, not when the request was queued, so a switch made while it
  // rendered already applies.
  if (ZPView* current = views->GetCurrentView()) {
    view->SetChannelViewMode(current->GetChannelViewMode());
    view->SetFieldMode(current->GetFieldMode());
  }
  KWCShdPtr<ZPBitmapCacheEntry> entry = GetResultDesc().GetBitmapPacket();
  view->ShowThumbnail(entry ? entry->GetBitmap() : nullptr,
                      entry ? entry->GetMetrics().pixelAspect : 1.0);
  // Comes last because during a pre-render pass it changes this view's frame and queues its next
  // request.
  palette->ThumbnailDone(view, status);
}

// ---- The palette's cells ----

void ZPFilmstripPalette::CreateCells() {
  if (!area_)
    return;
  ComputeCellSize();
  const bool vertical = IsVertical();
  const int32_t extent = vertical ? area_->height : area_->width;
  const int32_t cell = vertical ? cellHeight_ : cellWidth_;
  // Rounds up so that a partly visible cell at the end is created too: an extent of 250 with cells
  // of 80 gives (250 + 79) / 80 = 4, while 240 gives exactly 3. There is at least one cell, even
  // when the cell size is 0.
  const int32_t count = std::max(cell > 0 ? (extent + cell - 1) / cell : 1, 1);
  DeleteCells();
  *displayedFrames_ = count;
  ZPViewManager* views = Views();
  if (!views)
    return;
  ZPView* current = CurrentView();
  ZPRouteDesc* route = current ? current->GetRoute() : nullptr;
  const int32_t step = GetZoom();
  const int32_t start = GetStartPosition();
  for (int32_t i = 0; i < count; ++i) {
    KWRectT<int32_t> rect{0, i * cellHeight_, thumbWidth_, thumbHeight_};
    if (!vertical)
      rect = {i * cellWidth_, 0, thumbWidth_, thumbHeight_};
    ZPViewPane* pane = views->CreatePane(area_, -1, 0, &rect);
    if (!pane)
      continue;
    auto* view = new (std::nothrow)
        ZPFilmstripView(route, nullptr, pane, current ? displayOperator_ : nullptr, this);
    if (view) {
      view->SetCellIndex(i);
      view->SetFrame(UnitsToFrames(start + step * i));
    }
    // The entry is kept even when the view could not be allocated, so code that walks cells_ has
    // to expect a null view.
    cells_.push_back({pane, view});
  }
  // Every pane bound the area's events to itself: they come to the palette, which hands them
  // to the cell under the pointer.
  SetItemEventFuncKW(area_, &ZPFilmstripPalette::CellAreaEvent, this);
  RefreshCells(-1, false);
}

void ZPFilmstripPalette::DeleteCells() {
  // The list is emptied before the first pane is deleted, so FindCell no longer finds the views
  // that are going. The pressed and hovered panes are forgotten too, as they point into the same
  // set.
  std::vector<Cell> cells = std::move(cells_);
  cells_.clear();
  pressedPane_ = nullptr;
  hoverPane_ = nullptr;
  ZPViewManager* views = Views();
  if (!views)
    return;
  for (const Cell& cell : cells)
    if (views->PaneExists(cell.pane))
      views->DeletePane(cell.pane);
}

// Compares addresses only and never dereferences view. The answer points into cells_, so it is
// good only until that vector changes.
const ZPFilmstripPalette::Cell* ZPFilmstripPalette::FindCell(const ZPView* view) const {
  if (!view)
    return nullptr;
  for (const Cell& cell : cells_)
    if (cell.view == view)
      return &cell;
  return nullptr;
}

// A negative index refreshes all cells, any other just that one. The bands and the scroll bar are
// brought up to date in both cases, since they depend on the start position and not on a single
// cell.
void ZPFilmstripPalette::RefreshCells(int32_t index, bool abort) {
  if (abort)
    if (ZPProcessManager* manager = Processes())
      manager->Abort();
  const int32_t step = GetZoom();
  const int32_t start = GetStartPosition();
  for (size_t i = 0; i < cells_.size(); ++i) {
    if (index >= 0 && static_cast<size_t>(index) != i)
      continue;
    if (ZPFilmstripView* view = cells_[i].view) {
      // With start 40 and zoom 10, cell 3 gets the frame of unit 70.
      view->SetFrame(UnitsToFrames(start + step * static_cast<int32_t>(i)));
      view->SetCellIndex(static_cast<int32_t>(i));
    }
    RefreshCell(i);
  }
  DrawTimecodeBands();
  UpdateScrollBar();
}

// Chooses one of three ways: no current view shows the empty colour, a view with an operator gets
// a queued render, and a view without one fills a temporary bitmap on the spot.
void ZPFilmstripPalette::RefreshCell(size_t index) {
  ZPFilmstripView* view = cells_[index].view;
  if (!view)
    return;
  ZPView* current = CurrentView();
  if (!current) {
    view->SetOperator(nullptr);
    view->ShowEmpty();
    return;
  }
  if (ZPOperator* op = current->GetDisplayOperator(nullptr)) {
    view->SetOperator(op);
    view->SetFieldMode(current->GetFieldMode());
    QueueThumbnail(index, view->GetFrame(), kFilmstripMinimumRunTime);
    return;
  }
  // A view without an operator draws its thumbnails itself.
  KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, thumbWidth_, thumbHeight_);
  if (!bitmap)
    return;
  KWTimeValue time{view->GetFrame(), TimeRate()};
  // When the view cannot supply a bitmap the cell keeps its old picture; the temporary one is
  // freed either way.
  if (current->GetBitmap(&time, bitmap)) {
    view->SetChannelViewMode(current->GetChannelViewMode());
    view->SetFieldMode(current->GetFieldMode());
    view->ShowThumbnail(bitmap, 1.0);
  }
  FreeBitmapKW(bitmap);
}

// Replaces the cell's pending request with one for the given frame. A minimumRunTime of 0 or less
// selects the instruction's default, which the pre-render pass uses.
void ZPFilmstripPalette::QueueThumbnail(size_t index, double frame, int32_t minimumRunTime) {
  ZPFilmstripView* view = cells_[index].view;
  ZPView* current = CurrentView();
  ZPOperator* op = current ? current->GetDisplayOperator(nullptr) : nullptr;
  ZPProcessManager* manager = Processes();
  if (!view || !op || !manager)
    return;
  // The cell's frame is the user's time: to global time, then along the route to the
  // operator's own.
  KWTimeValue time{frame, TimeRate()};
  if (ZPTimeManager* manager = GetHostServicesZP() ? TimeManagerZP() : nullptr)
    manager->LocalTimeToGlobal(&time);
  // The palette's own route takes precedence over the current view's. The order matters:
  // GlobalTimeToOp expects the global time that the step above has produced.
  if (ZPRouteDesc* route = GetRoute() ? GetRoute() : current->GetRoute())
    route->GlobalTimeToOp(&time);
  ZPResultDesc desc(time);
  SetupThumbnailRequest(desc, op, current, time, thumbWidth_, thumbHeight_);
  view->CancelPending();
  KWCShdPtr<ZPProcessInstruction> instruction(new (std::nothrow)
                                                  FilmstripInstruction(op, &desc, view));
  if (!instruction)
    return;
  // Recorded before it is queued, because ProcessingDone clears pending_ only when it finds its
  // own request there.
  view->SetPending(instruction);
  if (minimumRunTime > 0)
    instruction->SetMinimumRunTime(minimumRunTime);
  else
    instruction->UseDefaultMinimumRunTime();
  manager->AddAsyncInstruction(instruction, ZPProcessManager::kPriorityFilmstrip);
}

// Starts a pass that renders frame after frame through the first cell. Each finished thumbnail
// triggers the next from ThumbnailDone, so only one request of the pass is in the queue at a time.
void ZPFilmstripPalette::StartPreRender() {
  if (cells_.empty() || !cells_.front().view || !CurrentView() ||
      !CurrentView()->GetDisplayOperator(nullptr))
    return;
  preRenderPosition_ = 0;
  const double frame = UnitsToFrames(0);
  cells_.front().view->SetFrame(frame);
  QueueThumbnail(0, frame, 0);
  DrawTimecodeBands();
}

void ZPFilmstripPalette::ThumbnailDone(ZPFilmstripView* view, int32_t status) {
  if (status != ZPProcessInstruction::kDone) {
    StopPreRender();
    return;
  }
  // A preRenderPosition_ below 0 means that no pass is running. Thumbnails of other cells do not
  // advance the pass.
  if (preRenderPosition_ < 0 || cells_.empty() || cells_.front().view != view)
    return;
  ++preRenderPosition_;
  // The position counts steps of the zoom from unit 0: at zoom 5, position 3 asks for the frame of
  // unit 15.
  const int32_t frame = UnitsToFrames(preRenderPosition_ * GetZoom());
  if (frame > GetTotalFrames()) {
    // The pass is over: the first cell shows its own frame again.
    preRenderPosition_ = -1;
    RefreshCells(0, false);
    return;
  }
  view->SetFrame(frame);
  QueueThumbnail(0, frame, 0);
  DrawTimecodeBands();
}

// ---- The timecode bands ----

void ZPFilmstripPalette::DrawTimecodeBands() {
  if (!HasTimecode() || !area_ || !area_->bitmap || bandHeight_ <= 0)
    return;
  KWCDrawInfo* area = DrawBeginKW(area_);
  if (!area)
    return;
  const bool vertical = IsVertical();
  const int32_t step = GetZoom();
  const int32_t start = GetStartPosition();
  const int32_t units = FramesToUnits(GetCurrentFrame()) - start;
  // The cell holding the current frame: 25 units past the start at zoom 10 is cell 2. Negative
  // distances are singled out because integer division would turn -3 / 10 into 0 and mark the
  // first cell.
  const int32_t current = units >= 0 ? units / step : -1;
  const double rate = TimeRate();
  KWNativeBitmap* band = AllocNativeBitmapKW(area_->bitmap->depth, cellWidth_, bandHeight_);
  // Covers displayed slots that have no cell as well, so their bands are cleared too.
  const int32_t slots = std::max(GetDisplayedFrames(), static_cast<int32_t>(cells_.size()));
  for (int32_t i = 0; i < slots; ++i) {
    const int32_t x = vertical ? 0 : i * cellWidth_;
    // Stacked cells each have their band below their own thumbnail; in a horizontal strip all
    // bands share one row below the thumbnails.
    const int32_t y = vertical ? i * cellHeight_ + thumbHeight_ : thumbHeight_;
    if (x >= area_->width || y >= area_->height)
      break;
    const ZPFilmstripView* view =
        static_cast<size_t>(i) < cells_.size() ? cells_[static_cast<size_t>(i)].view : nullptr;
    if (!view || !band) {
      // The place of a missing cell stays empty.
      area->FillRect(x, y, cellWidth_, bandHeight_, kKWFillWindowColor);
      continue;
    }
    double frame = view->GetFrame();
    if (i == 0 && preRenderPosition_ >= 0)
      frame = UnitsToFrames(start + preRenderPosition_ * step);
    // Each band is composed in the shared off-screen bitmap and then copied to its place, so that
    // bitmap must be fully repainted on every turn.
    KWCDrawInfo info(band);
    const bool isCurrent = i == current;
    info.FillRect(0, 0, cellWidth_, bandHeight_,
                  isCurrent ? kFilmstripBandCurrentFill : kFilmstripBandFill);
    if (isCurrent)
      DrawIShineBorderKW(&info, 0, 0, cellWidth_, bandHeight_);
    else
      DrawShineBorderKW(&info, 0, 0, cellWidth_, bandHeight_);
    char text[kTimecodeTextSize] = {};
    const KWTimeValue time{frame, rate};
    TimecodeToStringZP(text, sizeof(text), &time, 0);
    // The clip leaves the one-pixel border intact when the centred text is wider than the band.
    info.SetClip(1, 1, cellWidth_ - 2, bandHeight_ - 2);
    info.DrawText((cellWidth_ - info.TextWidth(text)) / 2,
                  (bandHeight_ - info.CharHeight()) / 2, text, kFilmstripBandText);
    area->CopyBitmap(band, x, y);
  }
  FreeNativeBitmapKW(band);
  DrawEndKW(area);
}

// ---- The cell area's events ----

int32_t ZPFilmstripPalette::CellAreaEvent(KWCustomEvent* event) {
  // Answers 1 whatever happens. The item's user pointer is the palette that CreateCells registered
  // with this function.
  if (!event || !event->item)
    return 1;
  if (auto* palette = static_cast<ZPFilmstripPalette*>(event->item->eventUser))
    palette->HandleCellAreaEvent(event);
  return 1;
}

ZPViewPane* ZPFilmstripPalette::CellPaneAt(int32_t x, int32_t y) const {
  for (const Cell& cell : cells_)
    if (cell.pane && cell.pane->IsInPane(x, y))
      return cell.pane;
  return nullptr;
}

void ZPFilmstripPalette::HandleCellAreaEvent(KWCustomEvent* event) {
  ZPViewManager* views = Views();
  // A remembered pane may be deleted between two events, so it is looked up in the view manager
  // before it is used.
  const auto alive = [&](ZPViewPane* pane) { return pane && views && views->PaneExists(pane); };
  const double x = event->x;
  const double y = event->y;
  const uint32_t modifiers = event->modifiers;
  switch (event->code) {
    case kKWItemSized:
      CreateCells();
      break;
    case kKWItemWindowClosed:
      for (const Cell& cell : cells_)
        if (alive(cell.pane))
          cell.pane->JustDestroyed(true);
      break;
    case kKWItemWindowShown:
      for (const Cell& cell : cells_)
        if (alive(cell.pane)) {
          cell.pane->JustDestroyed(false);
          cell.pane->Refresh(nullptr);
        }
      DrawTimecodeBands();
      break;
    case kKWItemRedraw:
      DrawTimecodeBands();
      break;
    case kKWItemMouseDown: {
      // The pressed pane is remembered so that later moves and the release reach it even when the
      // pointer has left it.
      pressedPane_ = CellPaneAt(event->x, event->y);
      if (pressedPane_) {
        pressedPane_->MouseDown(x, y, modifiers);
        break;
      }
      // A click on a band goes to its cell's frame.
      if (!HasTimecode())
        break;
      // With cells 74 high and thumbnails 60 high in a vertical strip, a click at y 140 falls in
      // cell 1 at 140 - 74 = 66, which is on the band. The division is guarded against a cell size
      // of 0.
      const int32_t cell = IsVertical() ? event->y / std::max(cellHeight_, 1)
                                        : event->x / std::max(cellWidth_, 1);
      const int32_t inCell = IsVertical() ? event->y - cell * cellHeight_ : event->y;
      if (cell < 0 || cell >= static_cast<int32_t>(cells_.size()) || inCell < thumbHeight_)
        break;
      const int32_t total = GetTotalFrames();
      const int32_t frame = std::clamp(UnitsToFrames(GetStartPosition() + GetZoom() * cell), 0,
                                       std::max(total - 1, 0));
      // Clicking the band of the frame already shown changes nothing.
      if (frame != GetCurrentFrame())
        GotoFrame(frame, 0);
      break;
    }
    case kKWItemMouseMove:
      // Only the latest of the moves waiting is worth the work.
      if (MouseEventsQueuedKW() < 1 && alive(pressedPane_))
        pressedPane_->MouseMove(x, y, modifiers | kMouseDragging);
      break;
    case kKWItemMouseUp:
      if (alive(pressedPane_))
        pressedPane_->MouseUp(x, y, modifiers);
      pressedPane_ = nullptr;
      break;
    case kKWItemEnter:
      hoverPane_ = CellPaneAt(event->x, event->y);
      if (hoverPane_)
        hoverPane_->MoveInside(x, y, modifiers);
      break;
    case kKWItemLeave:
      // The leave goes to the pane that got the enter, not to whatever lies under the pointer now.
      if (alive(hoverPane_))
        hoverPane_->MoveOutside(x, y, modifiers);
      hoverPane_ = nullptr;
      break;
    default:
      break;
  }
}
