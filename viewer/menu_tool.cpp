/*
 * Sets up tools for one toolbar button and keeps them in call order; a tool added twice is listed
 * twice.
 */
#include "viewer/menu_tool.h"

#include "viewer/tool.h"

ZPMenuTool::~ZPMenuTool() = default;

void ZPMenuTool::AddTool(ZPTool* tool, uint32_t id, uint32_t iconId, uint32_t tooltipId,
                         uint32_t flags) {
  if (tool == nullptr)
    return;
  tool->SetToolID(id);
  tool->SetIconID(iconId);
  tool->SetTooltipID(tooltipId);
  tool->AddToolFlags(flags);
  tool->SetGroup(this);
  tools_.push_back(tool);
}
