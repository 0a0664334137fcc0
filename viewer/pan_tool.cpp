#include "viewer/pan_tool.h"

#include "viewer/view.h"
#include "viewer/view_pane.h"

namespace {

constexpr uint32_t kHandCursor = 1070;
constexpr uint32_t kPanTooltip = 5165;

void Redraw(ZPView* view) {
  if (ZPViewPane* pane = view ? view->GetPane() : nullptr)
    pane->ApplySettings(nullptr);
}

}  // namespace

ZPPanTool::ZPPanTool() {
  AddToolFlags(kToolRelativeMotion | kToolDragToDrive | kToolTemporary);
  SetTooltipID(kPanTooltip);
}

ZPPanTool::~ZPPanTool() = default;

void ZPPanTool::Activate(ZPView* view) {
  ZPTool::Activate(view);
  SetCursor(kHandCursor);
}

void ZPPanTool::MouseDown(ZPView* view, double x, double y, uint32_t modifiers) {
  if (!view)
    return;
  view->GetPan(&previousPanX_, &previousPanY_);
  dragging_ = 1;
  MouseMove(view, x, y, modifiers);
}

void ZPPanTool::MouseMove(ZPView* view, double dx, double dy, uint32_t /*modifiers*/) {
  if (!dragging_ || !view)
    return;
  double panX = 0.0;
  double panY = 0.0;
  view->GetPan(&panX, &panY);
  // The movement arrives in document coordinates, which the previous pan change shifted by
  // that change: adding it back keeps the picture under the pointer.
  const double newX = panX + dx + (panX - previousPanX_);
  const double newY = panY + dy + (panY - previousPanY_);
  previousPanX_ = panX;
  previousPanY_ = panY;
  if (newX == panX && newY == panY)
    return;
  view->SetPan(newX, newY);
  Redraw(view);
}

void ZPPanTool::MouseUp(ZPView* /*view*/, double /*x*/, double /*y*/, uint32_t /*modifiers*/) {
  dragging_ = 0;
}

void ZPPanTool::DoubleClick(ZPView* view) {
  if (!view)
    return;
  view->SetPan(0.0, 0.0);
  Redraw(view);
}
