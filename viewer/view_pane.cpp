#include "viewer/view_pane.h"

#include <new>

#include "document/route_desc.h"
#include "platform/kw/display_info.h"
#include "viewer/grid.h"
#include "viewer/guides.h"
#include "viewer/operator_view.h"
#include "viewer/ruler.h"
#include "viewer/view.h"
#include "viewer/view_descriptor.h"

// The pane's state and geometry. Its gadget, drawing and input dispatch live with the
// platform's gadget events.

ZPViewPane::ZPViewPane(KWItem* gadget, int32_t index, uint32_t flags, KWRectT<int32_t>* rect)
    : index_(index),
      flags_(flags | kPaneShowMarquee),
      gadget_(gadget),
      grid_(new ZPGrid()),
      ruler_(new ZPRuler()),
      guides_(new ZPGuides()) {
  if (rect)
    rect_ = *rect;
  if (flags_ & kPaneInset)
    rect_ = {rect_.left + 2, rect_.top + 2, rect_.width - 4, rect_.height - 4};
  int32_t width = 0;
  int32_t height = 0;
  GetDisplayFormatKW(&width, &height, nullptr);
  maxWidth_ = width - kPaneDisplayMargin;
  maxHeight_ = height - kPaneDisplayMargin;
}

ZPViewPane::~ZPViewPane() { CloseView(); }

void ZPViewPane::SetView(ZPView* view) {
  if (view_ && view_ != view)
    view_->pane_ = nullptr;
  view_ = view;
  if (view_)
    view_->pane_ = this;
  grid_->SetView(view);
  ruler_->SetView(view);
  guides_->SetView(view);
}

void ZPViewPane::CloseView() {
  ZPView* view = view_;
  SetView(nullptr);
  delete view;
}

namespace {

// The descriptor slot a pane of `index` uses for `view`, or null when the pane keeps zoom and
// pan itself. Panes outside the slot table (the filmstrip's -1, indexes above 15) always do.
ZPViewDescriptor::ZoomPanSlot* SlotOf(const ZPView* view, int32_t index) {
  if (!view || !(view->GetViewFlags() & kViewFlagDescriptorZoomPan) || !view->GetDescriptor())
    return nullptr;
  return view->GetDescriptor()->GetSlot(index);
}

}  // namespace

double ZPViewPane::GetZoom() const {
  const auto* slot = SlotOf(view_, index_);
  return slot ? slot->zoom : zoom_;
}

void ZPViewPane::SetZoom(double zoom) {
  if (auto* slot = SlotOf(view_, index_)) {
    slot->lastZoom = slot->zoom;
    slot->zoom = zoom;
    return;
  }
  lastZoom_ = zoom_;
  zoom_ = zoom;
}

void ZPViewPane::GetPan(double* x, double* y) const {
  const auto* slot = SlotOf(view_, index_);
  if (x)
    *x = slot ? slot->panX : panX_;
  if (y)
    *y = slot ? slot->panY : panY_;
}

void ZPViewPane::SetPan(double x, double y) {
  if (auto* slot = SlotOf(view_, index_)) {
    slot->lastPanX = slot->panX;
    slot->lastPanY = slot->panY;
    slot->panX = x;
    slot->panY = y;
    return;
  }
  lastPanX_ = panX_;
  lastPanY_ = panY_;
  panX_ = x;
  panY_ = y;
}

void ZPViewPane::GetLastZoomPan(double* zoom, double* x, double* y) const {
  const auto* slot = SlotOf(view_, index_);
  if (zoom)
    *zoom = slot ? slot->lastZoom : lastZoom_;
  if (x)
    *x = slot ? slot->lastPanX : lastPanX_;
  if (y)
    *y = slot ? slot->lastPanY : lastPanY_;
}

void ZPViewPane::SetLastZoomPan(double zoom, double x, double y) {
  if (auto* slot = SlotOf(view_, index_)) {
    slot->lastZoom = zoom;
    slot->lastPanX = x;
    slot->lastPanY = y;
    return;
  }
  lastZoom_ = zoom;
  lastPanX_ = x;
  lastPanY_ = y;
}

void ZPViewPane::GetScale(double* sx, double* sy) const {
  const double zoom = GetZoom();
  if (sx)
    *sx = zoom * GetPixelAspectRatio();
  if (sy)
    *sy = zoom;
}

double ZPViewPane::GetPixelAspectRatio() const {
  return GetUsePixelAspectRatio() ? pixelAspect_ : 1.0;
}

// The display LUTs come with the view-LUT records.
BitDepthParams* ZPViewPane::GetLutParams() const { return nullptr; }

void ZPViewPane::SetCursor(uint32_t cursor) {
  if (cursor == cursor_ || !gadget_)
    return;
  cursor_ = cursor;
}

void ZPViewPane::Resize(int32_t w, int32_t h) {
  if (w > maxWidth_ || h > maxHeight_)
    return;
  rect_.width = w;
  rect_.height = h;
}

void ZPViewPane::SetTitle(const char* /*title*/) {}

void ZPViewPane::GetTitleRect(KWRectT<int32_t>* rect) {
  if (!rect)
    return;
  rect->width = 0;
  rect->height = 0;
  if (view_)
    view_->GetTitleRect(rect);
}

bool ZPViewPane::IsInPane(int32_t x, int32_t y) const {
  return x >= rect_.left && x - rect_.left < rect_.width && y >= rect_.top &&
         y - rect_.top < rect_.height;
}

void ZPViewPane::SetBackupRouteDesc(ZPRouteDesc* route) {
  backupRoute_.reset(route ? new (std::nothrow) ZPRouteDesc(*route) : nullptr);
}

void ZPViewPane::BackupRouteDesc() {
  auto* view = dynamic_cast<ZPOperatorView*>(view_);
  SetBackupRouteDesc(view ? view->GetRoute() : nullptr);
}

KWCDrawInfo* ZPViewPane::DrawBegin() { return nullptr; }

void ZPViewPane::DrawEnd(KWCDrawInfo* /*info*/) {}

void ZPViewPane::Refresh(KWRectT<int32_t>* rect) {
  if (view_) {
    KWRectT<int32_t> shown;
    if (!rect) {
      view_->GetDisplayWindow(&shown);
      rect = &shown;
    }
    view_->Refresh(rect);
  }
  Update_ScrollBars();
}

void ZPViewPane::ApplySettings(KWRectT<int32_t>* rect) {
  if (view_) {
    // A playing view's player owns the picture.
    if (view_->IsPlaying())
      return;
    KWRectT<int32_t> shown;
    if (!rect) {
      view_->GetDisplayWindow(&shown);
      rect = &shown;
    }
    view_->ApplySettings(rect);
  }
  Refresh(rect);
}

void ZPViewPane::Update_ScrollBars() {}
