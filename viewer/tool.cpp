#include "viewer/tool.h"

#include "viewer/pan_tool.h"

ZPTool::~ZPTool() = default;

void ZPTool::Activate(ZPView* /*view*/) {}
void ZPTool::Deactivate(ZPView* /*view*/) {}
void ZPTool::MouseDown(ZPView* /*view*/, double /*x*/, double /*y*/, uint32_t /*modifiers*/) {}
void ZPTool::MouseMove(ZPView* /*view*/, double /*x*/, double /*y*/, uint32_t /*modifiers*/) {}
void ZPTool::MouseUp(ZPView* /*view*/, double /*x*/, double /*y*/, uint32_t /*modifiers*/) {}
void ZPTool::MouseWheel(ZPView* /*view*/, double /*x*/, double /*y*/, double /*dx*/,
                        double /*dy*/, uint32_t /*modifiers*/) {}
void ZPTool::MouseEvent(ZPView* /*view*/, ZPMouseEvent* /*event*/) {}
void ZPTool::Tick(ZPView* /*view*/, double /*x*/, double /*y*/, uint32_t /*modifiers*/) {}
void ZPTool::DoubleClick(ZPView* /*view*/) {}

int32_t ZPTool::KeyHit(ZPView* /*view*/, int32_t /*character*/, int32_t /*key*/,
                       uint32_t /*modifiers*/) {
  return 0;
}

void ZPTool::Abort(ZPView* /*view*/) {}
void ZPTool::MakeOptions() {}
void ZPTool::OptionsHandler(ZPView* /*view*/, KWEvent* /*event*/) {}
int32_t ZPTool::IgnoreActivationClick() { return 0; }

ZPPanTool::~ZPPanTool() = default;

ZPClassID ZPPanTool::ClassID() const {
  static const ZPClassID id("ZPPanTool", "Tool");
  return id;
}
