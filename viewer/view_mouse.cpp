#include "viewer/view.h"
#include "viewer/view_pane.h"

// Mouse input reaches a view through its pane; tools and input contexts take it from the
// view.

void ZPView::MouseDown(double /*x*/, double /*y*/, uint32_t /*flags*/) {}
void ZPView::MouseMove(double /*x*/, double /*y*/, uint32_t /*flags*/) {}
void ZPView::MouseUp(double /*x*/, double /*y*/, uint32_t /*flags*/) {}

void ZPViewPane::MouseDown(double x, double y, uint32_t flags) {
  mouseDown_ = true;
  if (view_)
    view_->MouseDown(x, y, flags);
}

void ZPViewPane::MouseMove(double x, double y, uint32_t flags) {
  if (view_)
    view_->MouseMove(x, y, flags);
}

void ZPViewPane::MouseUp(double x, double y, uint32_t flags) {
  mouseDown_ = false;
  if (view_)
    view_->MouseUp(x, y, flags);
}
