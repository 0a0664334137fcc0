#include "core/services.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

// Mouse input reaches a view through its pane in document coordinates.

namespace {

void ToDocument(const ZPView* view, const KWRectT<int32_t>& rect, double* x, double* y) {
  *x -= rect.left;
  *y -= rect.top;
  view->ViewtoDocCoords(x, y);
}

}  // namespace

void ZPViewPane::Tick(double /*x*/, double /*y*/, uint32_t flags) {
  if (!view_)
    return;
  view_->Tick(lastDocX_, lastDocY_, flags);
  const ZPViewManager* views = ViewManagerZP();
  const ZPToolManager* tools = ToolManagerZP();
  ZPTool* tool = tools ? tools->GetCurrentTool() : nullptr;
  if (!tool || !views || views->GetCurrentView() != view_)
    return;
  if (tool->GetToolFlags() & kToolPaneCoords)
    tool->Tick(view_, lastPaneX_, lastPaneY_, flags);
  else
    tool->Tick(view_, lastDocX_, lastDocY_, flags);
}

void ZPViewPane::MouseDown(double x, double y, uint32_t flags) {
  if (!view_)
    return;
  lastPaneX_ = x - rect_.left;
  lastPaneY_ = y - rect_.top;
  ToDocument(view_, rect_, &x, &y);
  lastDocX_ = x;
  lastDocY_ = y;
  view_->MouseDown(x, y, flags | 0x8);
}

void ZPViewPane::MouseMove(double x, double y, uint32_t flags) {
  if (!view_)
    return;
  lastPaneX_ = x - rect_.left;
  lastPaneY_ = y - rect_.top;
  ToDocument(view_, rect_, &x, &y);
  lastDocX_ = x;
  lastDocY_ = y;
  view_->MouseMove(x, y, flags);
}

void ZPViewPane::MouseUp(double x, double y, uint32_t flags) {
  if (!view_)
    return;
  ToDocument(view_, rect_, &x, &y);
  view_->MouseUp(x, y, flags | 0x20);
}

void ZPViewPane::MouseWheel(double x, double y, double dx, double dy, uint32_t flags) {
  if (!view_)
    return;
  ToDocument(view_, rect_, &x, &y);
  view_->MouseWheel(x, y, dx, dy, flags);
}

void ZPViewPane::MoveInside(double x, double y, uint32_t flags) {
  if (!view_)
    return;
  ToDocument(view_, rect_, &x, &y);
  view_->MoveInside(x, y, flags);
}

void ZPViewPane::MoveOutside(double x, double y, uint32_t flags) {
  if (!view_)
    return;
  ToDocument(view_, rect_, &x, &y);
  view_->MoveOutside(x, y, flags);
}
