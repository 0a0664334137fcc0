#include "viewer/view_pane.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "document/route_desc.h"
#include "core/services.h"
#include "display/view_lut.h"
#include "palettes/view_lut_palette.h"
#include "platform/kw/display_info.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "viewer/grid.h"
#include "viewer/guides.h"
#include "viewer/input_context.h"
#include "viewer/operator_view.h"
#include "viewer/ruler.h"
#include "viewer/view.h"
#include "viewer/view_descriptor.h"
#include "viewer/view_manager.h"

// The pane's state, geometry and drawing; its input dispatch is in view_mouse.cpp.

ZPViewPane::ZPViewPane(KWItem* gadget, int32_t index, uint32_t flags, KWRectT<int32_t>* rect)
    : index_(index),
      flags_(flags | kPaneShowMarquee),
      gadget_(gadget),
      grid_(new ZPGrid()),
      ruler_(new ZPRuler()),
      guides_(new ZPGuides()) {
  if (rect)
    rect_ = *rect;
  else if (gadget_)
    rect_ = {0, 0, gadget_->width, gadget_->height};
  if (flags_ & kPaneInset)
    rect_ = {rect_.left + 2, rect_.top + 2, rect_.width - 4, rect_.height - 4};
  int32_t width = 0;
  int32_t height = 0;
  GetDisplayFormatKW(&width, &height, nullptr);
  maxWidth_ = width - kPaneDisplayMargin;
  maxHeight_ = height - kPaneDisplayMargin;
  if (gadget_)
    SetItemEventFuncKW(gadget_, &ZPViewPane::GadgetEvent, this);
  SetCursor(0);
}

ZPViewPane::~ZPViewPane() {
  CloseView();
  // The gadget goes with the pane: the current context must not draw its frame off it later.
  ZPViewManager* views = ViewManagerZP();
  if (ZPInputContext* context = views ? views->GetCurrentInputContext() : nullptr)
    context->ForgetHiliteItem(gadget_);
}

void ZPViewPane::SetView(ZPView* view) {
  if (view_ && view_ != view)
    view_->pane_ = nullptr;
  view_ = view;
  if (view_) {
    view_->pane_ = this;
    // The matrices were made for the previous pane's size, zoom and pan.
    view_->SetTransformation();
  }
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
BitDepthParams* ZPViewPane::GetLutParams() const {
  const ZPViewManager* views = ZPViewManager::GetManager();
  const ZPViewLut* lut = views ? views->GetDisplayLut(lut_) : nullptr;
  return lut ? lut->GetParams() : nullptr;
}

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

void ZPViewPane::ApplySettings(KWRectT<int32_t>* rect) {
  // Lives until the refresh below, which is given the same rectangle.
  KWRectT<int32_t> shown;
  if (view_) {
    // A playing view's player owns the picture.
    if (view_->IsPlaying())
      return;
    if (!rect) {
      view_->GetDisplayWindow(&shown);
      // A view that has shown no picture yet (just made in the pane) has no window until it
      // renders one: it draws the whole window, and the window it has then is refreshed.
      // Otherwise the pane would go on showing what was there before the view.
      const bool none = shown.width <= 0 || shown.height <= 0;
      view_->ApplySettings(none ? nullptr : &shown);
      if (none)
        view_->GetDisplayWindow(&shown);
      rect = &shown;
    } else {
      view_->ApplySettings(rect);
    }
  }
  Refresh(rect);
}

void ZPViewPane::SetCursor(uint32_t cursor) {
  if (cursor == cursor_ || !gadget_)
    return;
  // A gadget outside any palette has nowhere to show it: the id is not remembered, so the
  // next call tries again.
  KWPalette* palette = gadget_->palette;
  if (!palette)
    return;
  PushCurrentPaletteKW(palette);
  ModifyItemKW(gadget_->id, kKWTagCursor, cursor);
  PopCurrentPaletteKW();
  cursor_ = cursor;
}

void ZPViewPane::Resize(int32_t w, int32_t h) {
  // An empty or negative size would leave a rectangle no view can map to.
  if (w > maxWidth_ || h > maxHeight_ || w < 1 || h < 1)
    return;
  rect_.width = w;
  rect_.height = h;
  if (gadget_ && gadget_->palette)
    ResizePaletteKW(gadget_->palette, w, h);
  if (view_)
    view_->SetTransformation();
}

void ZPViewPane::SetTitle(const char* title) {
  const ZPViewManager* views = ViewManagerZP();
  if (views && views->GetScreenMode())
    return;
  if (gadget_ && gadget_->palette)
    SetPaletteTitleKW(gadget_->palette, title);
}

namespace {

// Drawing on the pane covers the focus frame at the gadget's edge: the current context draws
// it again when it framed this gadget.
void RefreshFocusFrame(KWItem* gadget) {
  ZPViewManager* views = ViewManagerZP();
  ZPInputContext* context = views ? views->GetCurrentInputContext() : nullptr;
  if (context && gadget && context->GetHiliteItem() == gadget)
    context->RefreshHilite();
}

}  // namespace

KWCDrawInfo* ZPViewPane::DrawBegin() {
  if (!gadget_ || GetDrawLock())
    return nullptr;
  KWCDrawInfo* info = DrawBeginKW(gadget_);
  if (!info)
    return nullptr;
  // SetClip keeps the clip inside the gadget's bitmap.
  info->SetClip(rect_.left, rect_.top, rect_.width, rect_.height);
  return info;
}

void ZPViewPane::DrawEnd(KWCDrawInfo* info) {
  DrawEndKW(info);
  if (info)
    RefreshFocusFrame(gadget_);
}

void ZPViewPane::Refresh(KWRectT<int32_t>* rect) {
  if (view_) {
    KWRectT<int32_t> shown;
    if (!rect) {
      view_->GetDisplayWindow(&shown);
      rect = &shown;
    }
    view_->Refresh(rect);
    // The current pane carries the view-LUT palette's test pattern over its picture.
    ZPViewManager* views = ViewManagerZP();
    if (views && views->GetCurrentPane() == this)
      if (ZPViewLutPalette* lutPalette = ZPViewLutPalette::GetInstance())
        lutPalette->DrawTestPattern();
  } else if (gadget_ && !GetDrawLock()) {
    if (KWCDrawInfo* info = DrawBeginKW(gadget_)) {
      info->FillRect(0, 0, info->GetWidth(), info->GetHeight(), WindowBackgroundColorKW());
      DrawEndKW(info);
    }
  }
  Update_ScrollBars();
  if (!GetDrawLock())
    RefreshFocusFrame(gadget_);
}

namespace {

// trunc(v) as an int32_t, clamped first so that a huge zoom cannot overflow the conversion.
int32_t TruncClamped(double v) {
  if (std::isnan(v))
    return 0;
  return static_cast<int32_t>(std::clamp(v, -1073741824.0, 1073741824.0));
}

}  // namespace

void ZPViewPane::Update_ScrollBars() {
  if (!IsScrollable() || !view_ || !gadget_)
    return;
  double sx = 1.0, sy = 1.0;
  GetScale(&sx, &sy);
  if (!(sx > 0.0) || !(sy > 0.0) || !std::isfinite(sx) || !std::isfinite(sy))
    return;
  double panX = 0.0, panY = 0.0;
  GetPan(&panX, &panY);
  KWRectT<int32_t> content;
  view_->GetContentSize(&content);
  const int32_t pw = rect_.width;
  const int32_t ph = rect_.height;
  const int32_t sw = TruncClamped(content.width * sx);
  const int32_t sh = TruncClamped(content.height * sy);
  // Where the picture's left (top) edge lies in the pane.
  const int32_t m = TruncClamped(sx * panX - sw / 2 + pw / 2);
  const int32_t r = TruncClamped(sy * panY - sh / 2 + ph / 2);
  // The scrollable extent: the pane plus what the picture overhangs on either side.
  const int64_t totalW = int64_t{pw} + (m < 0 ? -int64_t{m} : 0) +
                         (int64_t{sw} + m > pw ? int64_t{sw} + m - pw : 0);
  const int64_t totalH = int64_t{ph} + (r < 0 ? -int64_t{r} : 0) +
                         (int64_t{sh} + r > ph ? int64_t{sh} + r - ph : 0);
  scrollPanX_ = panX;
  scrollPanY_ = panY;
  scrollX_ = std::max(-m, 0);
  scrollY_ = std::max(-r, 0);
  const KWScrollBarAttr horizontal{0, TruncClamped(totalW / sx), TruncClamped(pw / sx),
                                   TruncClamped(scrollX_ / sx), true};
  const KWScrollBarAttr vertical{0, TruncClamped(totalH / sy), TruncClamped(ph / sy),
                                 TruncClamped(scrollY_ / sy), true};
  if (!gadget_->palette)
    return;
  PushCurrentPaletteKW(gadget_->palette);
  ModifyItemKW(gadget_->id, kKWTagHScrollBar, reinterpret_cast<uintptr_t>(&horizontal));
  ModifyItemKW(gadget_->id, kKWTagVScrollBar, reinterpret_cast<uintptr_t>(&vertical));
  PopCurrentPaletteKW();
}
