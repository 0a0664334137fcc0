#include "viewer/view_pane.h"

#include "viewer/view.h"

ZPViewPane::~ZPViewPane() { CloseView(); }

void ZPViewPane::SetView(ZPView* view) {
  if (view_ && view_ != view)
    view_->pane_ = nullptr;
  view_ = view;
  if (view_)
    view_->pane_ = this;
}

void ZPViewPane::CloseView() {
  ZPView* view = view_;
  SetView(nullptr);
  delete view;
}
