#include "viewer/bitmap_compare_tool.h"

#include "core/notification_manager.h"
#include "core/services.h"
#include "document/route_desc.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

// The time-change bit: the views render their frame again.
constexpr uint32_t kTimeChanged = 0x10000;
// The compare tool's place in an operator view's catalogue.
constexpr uint32_t kCompareToolID = 5;
constexpr uint32_t kCompareCursor = 3;

}  // namespace

ZPBitmapCompareTool::CompareData::~CompareData() = default;

void ZPBitmapCompareTool::CompareData::GetRegionPtr(int32_t which, KWRectT<int32_t>** out) {
  if (!out)
    return;
  const bool takeB = (invert && mode == 1) || (invert ? !which : which);
  *out = takeB ? &regionB : &regionA;
}

ZPBitmapCompareTool::ZPBitmapCompareTool(CompareData* data) : data_(data) {}

ZPBitmapCompareTool::~ZPBitmapCompareTool() = default;

void ZPBitmapCompareTool::ForceRedraw() {
  ZPViewManager* views = ViewManagerZP();
  ZPView* current = views ? views->GetCurrentView() : nullptr;
  if (current && current->IsPlaying())
    return;
  if (ZPNotificationManager* notes = NotificationManagerZP()) {
    notes->SendNotification(nullptr, kTimeChanged);
    notes->ProcessNotifications();
  }
}

void ZPBitmapCompareTool::Activate(ZPView* view) {
  ZPTool::Activate(view);
  if (!data_)
    return;
  data_->active = 1;
  ZPViewManager* views = ViewManagerZP();
  ZPRouteDesc* route = views ? views->GetCurrentOperator() : nullptr;
  if (!data_->compareOperator && route) {
    data_->source = 1;
    data_->compareOperator = route->GetOperator();
  }
  ForceRedraw();
  SetupUI();
  SetCursor(kCompareCursor);
}

void ZPBitmapCompareTool::Deactivate(ZPView* /*view*/) {}

ZPBitmapCompareToolOff::~ZPBitmapCompareToolOff() = default;

void ZPBitmapCompareToolOff::Activate(ZPView* view) {
  ZPTool::Activate(view);
  ZPToolManager* tools = ToolManagerZP();
  auto* compare = dynamic_cast<ZPBitmapCompareTool*>(tools ? tools->FindTool(kCompareToolID)
                                                          : nullptr);
  if (compare && compare->GetData())
    compare->GetData()->active = 0;
  ZPBitmapCompareTool::ForceRedraw();
}

void ZPBitmapCompareToolOff::Deactivate(ZPView* view) {
  ZPTool::Deactivate(view);
  ZPBitmapCompareTool::ForceRedraw();
}
