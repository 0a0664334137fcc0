#include "viewer/tool.h"

#include <cstdarg>

#include "core/services.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "viewer/pan_tool.h"
#include "viewer/tool_manager.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

ZPViewManager* Views() { return GetHostServicesZP() ? ViewManagerZP() : nullptr; }

}  // namespace

ZPTool::~ZPTool() {
  if (ZPToolManager* tools = ZPToolManager::GetManager())
    tools->ForgetTool(this);
  // The toolbar's buttons must not outlive the tools they show.
  if (ZPViewManager* views = ViewManagerZP())
    if (ZPToolbarPalette* toolbar = views->GetToolbarPalette())
      toolbar->ForgetTool(this);
}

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

ZPView* ZPTool::GetView() {
  ZPViewManager* views = Views();
  return views ? views->GetCurrentView() : nullptr;
}

void ZPTool::SetCursor() {
  ZPView* view = GetView();
  if (view && view->GetPane())
    view->SetCursor(cursor_);
}

void ZPTool::SetCursor(uint32_t cursor) {
  if (cursor != cursor_) {
    ZPView* view = GetView();
    if (view && view->GetPane())
      view->SetCursor(cursor);
  }
  cursor_ = cursor;
}

void ZPTool::SetEnable(int32_t enable) {
  if (enable)
    ClearToolFlags(kToolDisabled);
  else
    AddToolFlags(kToolDisabled);
  if (!toolbarItem_)
    return;
  // The item itself, not its id: parameter palettes' tool buttons all have id 0.
  const uint32_t before = toolbarItem_->flags;
  if (enable)
    toolbarItem_->flags &= ~kKWItemDisabled;
  else
    toolbarItem_->flags |= kKWItemDisabled;
  if (before != toolbarItem_->flags && toolbarItem_->palette)
    UpdateItemKW(toolbarItem_);
}

void ZPTool::SetFeedbackText(const char* format, ...) {
  ZPViewManager* views = Views();
  if (!views)
    return;
  va_list arguments;
  va_start(arguments, format);
  views->Info_SetFeedbackV(format, arguments);
  va_end(arguments);
}

