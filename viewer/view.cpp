#include "viewer/view.h"

#include "core/route_desc.h"
#include "viewer/input_context.h"
#include "viewer/view_pane.h"

ZPView::ZPView(ZPRouteDesc* route) : route_(route), inputContext_(new ZPInputContext()) {}

ZPView::~ZPView() {
  if (pane_ && pane_->GetView() == this)
    pane_->SetView(nullptr);
}

ZPOperator* ZPView::GetDisplayOperator(double* /*time*/) {
  return route_ ? route_->GetOperator() : nullptr;
}

void ZPView::Tick(KWEvent* /*event*/) {}
