#include "viewer/magnifier_tool.h"

namespace {

constexpr uint32_t kZoomInCursor = 1080;
constexpr uint32_t kMagnifierTooltip = 5164;

}  // namespace

ZPMagnifierTool::ZPMagnifierTool() {
  AddToolFlags(kToolDragToDrive | kToolTemporary);
  SetTooltipID(kMagnifierTooltip);
}

ZPMagnifierTool::~ZPMagnifierTool() = default;

void ZPMagnifierTool::Activate(ZPView* view) {
  ZPTool::Activate(view);
  SetCursor(kZoomInCursor);
}
