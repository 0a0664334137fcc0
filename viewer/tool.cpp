#include "viewer/tool.h"

#include "viewer/pan_tool.h"

ZPTool::~ZPTool() = default;

int32_t ZPTool::KeyHit(ZPView* /*view*/, int32_t /*character*/, int32_t /*key*/,
                       uint32_t /*flags*/) {
  return 0;
}

void ZPTool::Tick(ZPView* /*view*/, KWEvent* /*event*/) {}

ZPPanTool::~ZPPanTool() = default;

ZPClassID ZPPanTool::ClassID() const {
  static const ZPClassID id("ZPPanTool", "Tool");
  return id;
}
