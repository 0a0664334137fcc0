#include "viewer/view.h"

#include <new>

#include "document/route_desc.h"
#include "viewer/input_context.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

ZPView::ZPView(ZPRouteDesc* route) : route_(route), inputContext_(new ZPInputContext()) {}

ZPView::~ZPView() {
  if (pane_ && pane_->GetView() == this)
    pane_->SetView(nullptr);
}

ZPOperator* ZPView::GetDisplayOperator(double* /*time*/) {
  return route_ ? route_->GetOperator() : nullptr;
}

void ZPView::Tick(KWEvent* /*event*/) {}

int32_t ZPView::GetTimeProperties(double* /*rate*/, uint32_t* /*frameCount*/) { return 0; }

ZPViewPlayer* ZPView::GetPlayer() {
  if (!player_)
    player_.reset(CreatePlayer());
  return player_.get();
}

int32_t ZPView::IsPlaying() const { return player_ && player_->IsPlaying() ? 1 : 0; }

ZPViewPlayer* ZPView::CreatePlayer() { return new (std::nothrow) ZPViewPlayer(); }
