#include "viewer/operator_view.h"

#include <new>

#include "document/operator.h"
#include "viewer/view_player.h"

ZPViewPlayer* ZPOperatorView::CreatePlayer() { return new (std::nothrow) ZPViewPlayer(); }

namespace {

ZPView* MakeOperatorView(ZPViewPane* pane, ZPRouteDesc* route, ZPOperator* op) {
  return new (std::nothrow) ZPOperatorView(pane, route, op);
}

// Operators sit below the viewer and cannot name this class; they make their default view
// through the maker registered here when the library loads.
[[maybe_unused]] const bool registered = (SetOperatorViewMakerZP(&MakeOperatorView), true);

}  // namespace
