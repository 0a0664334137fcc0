#pragma once

// An operator kind that offers the spline-shape tools, as a plug-in's would: the creation tool
// hands a closed shape to the edit tool, and the edit tool deletes shapes as their owner, with
// undo. The headless kind here holds a root folder of its own; the test plug-in module
// (tests/viewer/plugin/) makes an operator that renders and offers the same tools.

#include <cstdint>
#include <new>

#include "channels/channel_undo_item.h"
#include "channels/polygon_channel.h"
#include "core/services.h"
#include "document/operator.h"
#include "tests/support/test_operator.h"
#include "viewer/create_polygon_tool.h"
#include "viewer/edit_polygon_tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"

namespace shape_tools_kind {

constexpr uint32_t kCreateToolId = 101;
constexpr uint32_t kEditToolId = 102;
// Undo text of a deleted shape ("Delete").
constexpr uint32_t kDeleteShapeText = 5938;

class KindEditTool : public ZPEditPolygonTool {
 public:
  explicit KindEditTool(ZPOperatorDesc* owner) : ZPEditPolygonTool(owner, kNotifyPriorityPalette) {}

  void DeletePolygon(RZDynamicPolygon* shape) override {
    auto* channel = dynamic_cast<ZPChannelPolygon*>(shape);
    if (!channel)
      return;
    if (GetHostServicesZP() && UndoManagerZP())
      new (std::nothrow)
          ZPChannelInstUndoItem(*channel, ZPChannelInstUndoItem::kRevive, kDeleteShapeText);
    ZPOperator* op = channel->GetOperator();
    ZPChannelFolder* parent = channel->GetParent();
    // Whoever keeps the shape, its rows or its keys lets go of them while they are alive.
    if (op) op->ChannelGoing(channel);
    delete channel;
    if (op && parent)
      op->ChannelChanged(parent, 1);
  }
};

class KindCreateTool : public ZPCreatePolygonTool {
 public:
  explicit KindCreateTool(ZPOperatorDesc* owner)
      : ZPCreatePolygonTool(owner, kNotifyPriorityPalette) {}

  void PolygonCompleted(ZPView* view, RZDynamicPolygon* polygon, double /*frame*/) override {
    completedView_ = view;
    completed_ = polygon;
  }
  // The shape just finished becomes the edit tool's current shape.
  void GoToEditMode() override {
    RZDynamicPolygon* shape = completed_;
    completed_ = nullptr;
    ZPToolManager* tools = ZPToolManager::GetManager();
    if (!tools)
      return;
    if (shape) {
      for (RZDynamicPolygon* other : GetPolygonList(completedView_))
        other->SetCurrentSelected(false);
      shape->SetCurrentSelected(true);
    }
    tools->SetCurrentToolID(kEditToolId);
  }

 private:
  ZPView* completedView_ = nullptr;
  RZDynamicPolygon* completed_ = nullptr;
};

// Adds both tools to the view's catalogue.
inline void AddShapeTools(ZPView* view, ZPOperatorDesc* owner) {
  if (!view)
    return;
  view->AddTool(new KindCreateTool(owner), kCreateToolId, ZPEditPolygonTool::kPointsIcon,
                ZPEditPolygonTool::kPointsTooltip, 0);
  view->AddTool(new KindEditTool(owner), kEditToolId, ZPEditPolygonTool::kTransformIcon,
                ZPEditPolygonTool::kTransformTooltip, 0);
}

// The headless kind: its own root folder, both tools in its catalogue.
class ShapeTestOperator : public TestOperatorBase {
 public:
  explicit ShapeTestOperator(uint32_t id) : TestOperatorBase(id), root(nullptr, "root", 1) {
    root.SetOperator(this);
    SetRootChannel(&root);
  }
  void MakeToolCatalog(ZPView* view) override { AddShapeTools(view, nullptr); }

  ZPChannelFolder root;
};

}  // namespace shape_tools_kind
