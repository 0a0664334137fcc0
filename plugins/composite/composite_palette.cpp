#include "plugins/composite/composite_palette.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_undo_item.h"
#include "channels/point_channel.h"
#include "channels/polygon_channel.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/creation_context.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "document/script_command_line.h"
#include "document/script_manager.h"
#include "document/undo_context.h"
#include "palettes/auto_layout_palette.h"
#include "palettes/operator_picker.h"
#include "palettes/view_palette.h"
#include "platform/kw/tag_item.h"
#include "platform/kw/timecode.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "plugins/composite/composite_operator.h"
#include "render/file_request.h"
#include "viewer/create_polygon_tool.h"
#include "viewer/edit_polygon_tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"

namespace {

constexpr ZPClassID kFootageClass{0x764521a0u, 0x2b271cbau};
// Undo names of the layer list's edits.
constexpr const char* kAddLayerUndo = "Add Layer";
constexpr const char* kMoveLayerUndo = "Move Layer";
constexpr const char* kRemoveLayerUndo = "Remove Layer";
constexpr double kPi = 3.14159265358979323846;

CompositeOperator* CompositeOf(ZPRouteDesc* route) {
  return route ? dynamic_cast<CompositeOperator*>(route->GetOperator()) : nullptr;
}

// The current layer's channels, laid out as the auto-layout palette does; position and anchor
// point with their point pickers, whose handles are dragged in the view.
class LayerChannelsPalette : public ZPAutoLayoutPalette {
 public:
  LayerChannelsPalette(ZPRouteDesc* route, CompositeOperator& op, int32_t layer)
      : ZPAutoLayoutPalette(route, 0), layer_(layer) {
    Init();
    auto point = [&](CompositeOperator::LayerChannel id) {
      if (ZPChannel2DPoint* p = op.GetLayerPoint(layer, id)) NewPoint(*p, true);
    };
    auto channel = [&](CompositeOperator::LayerChannel id) -> ZPChannelBase* {
      return ZPChannelBase::FromHeader(op.GetLayerChannel(layer, id));
    };
    point(CompositeOperator::kPositionID);
    point(CompositeOperator::kAnchorID);
    if (ZPChannelBase* c = channel(CompositeOperator::kScaleXID))
      NewSlider(*c, true)->SetSliderMinMax(0.0, 4.0);
    if (ZPChannelBase* c = channel(CompositeOperator::kScaleYID))
      NewSlider(*c, true)->SetSliderMinMax(0.0, 4.0);
    if (ZPChannelBase* c = channel(CompositeOperator::kScaleLinkedID))
      AddItem(std::make_unique<CommonItem>(*c, kCheck, true));
    if (ZPChannelBase* c = channel(CompositeOperator::kRotationID))
      NewSlider(*c, true)->SetSliderMinMax(-kPi, kPi);
    if (ZPChannelBase* c = channel(CompositeOperator::kOpacityID))
      NewSlider(*c, true)->SetSliderMinMax(0.0, 1.0);
    if (ZPChannelBase* c = channel(CompositeOperator::kOnID))
      AddItem(std::make_unique<CommonItem>(*c, kCheck, true));
    if (ZPChannelBase* c = channel(CompositeOperator::kTimeOffsetID))
      AddItem(std::make_unique<CommonItem>(*c, kFloatField, true));
    if (ZPChannelBase* c = channel(CompositeOperator::kInvertMasksID))
      AddItem(std::make_unique<CommonItem>(*c, kCheck, true));
  }
  const char* GetName() const override { return "Layer"; }
  uint32_t GetID() const override { return CompositeOperator::kPaletteId; }
  ZPClassID ClassID() const override {
    static const ZPClassID id("Composite Layer Palette", "Vandrel Sample Plug-ins");
    return id;
  }
  const char* ClassName() const override { return "CompositeLayerPalette"; }
  int32_t GetLayer() const { return layer_; }

 private:
  int32_t layer_;
};

// The composition's layers: which one the channel palette shows, their order, whether each
// is on, and new layers from a footage file or another operator.
class LayerListPalette : public ZPViewPalette {
 public:
  enum Gadget : uint32_t {
    kLayer = 1, kAddFile = 2, kAddOperator = 3, kUp = 4, kDown = 5, kRemove = 6, kOn = 7,
  };

  explicit LayerListPalette(ZPRouteDesc* route) : ZPViewPalette(route, 0, 0) { Init(); }

  const char* GetName() const override { return "Layers"; }
  uint32_t GetID() const override { return CompositeLayersPaletteId(); }
  ZPClassID ClassID() const override {
    static const ZPClassID id("Composite Layers Palette", "Vandrel Sample Plug-ins");
    return id;
  }
  const char* ClassName() const override { return "CompositeLayersPalette"; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteAdditionalControls, 0, 0, 0, 0};
  }

  void BuildUI(int32_t, int32_t) override {
    names_ = LayerNames();
    const TagItem cycle[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>(names_.c_str())},
                             {TAG_DONE, 0}};
    AddGadgetLabelKW(kLayer, 0, 0, kKWItemCycle, 6, "", cycle);
    AddGadgetLabelKW(kAddFile, kKWPlaceBelow, kLayer, kKWItemButton, 3, "Add Layer", nullptr);
    AddGadgetLabelKW(kAddOperator, kKWPlaceRightOf, kAddFile, kKWItemButton, 3, "Add Operator",
                     nullptr);
    AddGadgetLabelKW(kUp, kKWPlaceBelow, kAddFile, kKWItemButton, 2, "Up", nullptr);
    AddGadgetLabelKW(kDown, kKWPlaceRightOf, kUp, kKWItemButton, 2, "Down", nullptr);
    AddGadgetLabelKW(kRemove, kKWPlaceRightOf, kDown, kKWItemButton, 2, "Remove", nullptr);
    AddGadgetLabelKW(kOn, kKWPlaceBelow, kUp, kKWItemCheck, 3, "On", nullptr);
    ShowState(BuildingPaletteKW());
  }

  void UpdateUI() override { ShowState(GetPalette()); }

  void Notification(uint32_t) override {
    if (IsVisible()) ShowState(GetPalette());
  }

  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override {
    CompositeOperator* op = CompositeOf(GetRoute());
    const KWItem* item = event ? event->item : nullptr;
    if (!op || !item) return 0;
    const int32_t current = op->GetCurrentLayer();
    switch (id) {
      case kLayer:
        if (item->intValue >= 1 && item->intValue <= op->GetLayerCount())
          op->SetCurrentObject(item->intValue + 1);
        break;
      case kAddFile:
        AddFile(*op);
        break;
      case kAddOperator:
        AddOperator(*op);
        break;
      case kUp:
      case kDown:
        if (current >= 0) {
          CompositeOperator::LayerEdit edit(*op);
          op->MoveLayer(current, current + (id == kUp ? 1 : -1));
          edit.Commit(kMoveLayerUndo);
        }
        break;
      case kRemove:
        if (current >= 0) {
          CompositeOperator::LayerEdit edit(*op);
          op->RemoveLayer(current);
          edit.Commit(kRemoveLayerUndo);
        }
        break;
      case kOn:
        if (ZPChannel* on =
                dynamic_cast<ZPChannel*>(ZPChannelBase::FromHeader(
                    op->GetLayerChannel(current, CompositeOperator::kOnID))))
          on->SetValue(item->intValue ? 1.0 : 0.0, GetCurrentFrame(), op, 1, 1, nullptr);
        break;
      default:
        return 0;
    }
    if (ZPNotificationManager* notes = NotificationManagerZP()) notes->ProcessNotifications();
    RefreshCompositePalettes(*op, GetRoute());
    return 1;
  }

  // The names and states of the layers again.
  void ShowState(KWPalette* window) {
    CompositeOperator* op = CompositeOf(GetRoute());
    if (!window || !op) return;
    PushCurrentPaletteKW(window);
    names_ = LayerNames();
    ModifyItemKW(kLayer, kKWTagItemNames, reinterpret_cast<uintptr_t>(names_.c_str()));
    const int32_t current = op->GetCurrentLayer();
    SetGadgetStateKW(kLayer, current + 1);
    const ChannelHeader* on = op->GetLayerChannel(current, CompositeOperator::kOnID);
    SetGadgetStateKW(kOn, on && on->value && *on->value != 0.0 ? 1 : 0);
    PopCurrentPaletteKW();
  }

 private:
  double GetCurrentFrame() const {
    ZPRouteDesc* route = GetRoute();
    return route ? route->GetCurrentFrame() : 0.0;
  }

  std::string LayerNames() const {
    CompositeOperator* op = CompositeOf(GetRoute());
    std::string names;
    for (int32_t i = 0; op && i < op->GetLayerCount(); ++i) {
      if (!names.empty()) names += ',';
      ZPOperator* input = op->GetLayerInput(i);
      const ZPChannelFolder* root = input ? input->GetRootChannel() : nullptr;
      std::string name = root && root->GetName() ? root->GetName() : "(none)";
      std::replace(name.begin(), name.end(), ',', ' ');
      names += std::to_string(i + 1) + ": " + name;
    }
    return names.empty() ? std::string("(no layers)") : names;
  }

  // A footage file chosen by the user becomes the new top layer.
  void AddFile(CompositeOperator& op) {
    ZPSingleSource request(1, false, 10);
    if (!request.RequestSources(ZPFileRequest::kModeImport, ZPFileRequest::kFilterFootage,
                                "Add Layer", kTimeUnitsTimecode))
      return;
    const std::string file = request.GetFileSpec();
    ZPOperatorDesc* footage = ZPOperatorManager::FindOperatorDesc(kFootageClass);
    ZPScriptManager* scripts = ZPScriptManager::GetManager();
    if (file.empty() || !footage || !scripts) return;
    ZPAddDeleteOpUndoContext* undo = CreateOpUndoContextZP();
    ZPCreationContext context(undo);
    ZPOperator* input = footage->CreateOperator(&context);
    if (!input) {
      if (undo) undo->Abort();
      return;
    }
    scripts->ExecuteCommand("%s", "Reset");
    scripts->ExecuteCommand(
        "%s", ZPScriptCommandLine("SetCurrentOperator").Int(input->GetUniqueID()).Get().c_str());
    scripts->ExecuteCommand("%s",
                            ZPScriptCommandLine("Filename").Quoted(file).Int(2).Int(0).Get().c_str());
    scripts->ExecuteCommand("%s", "Reset");
    if (undo) undo->WhenCreated(input);
    const int32_t index = op.AddLayer(input);
    if (index < 0) input->AddReference(nullptr, 0, nullptr);
    else op.SetCurrentObject(index + 2);
    if (undo) undo->Complete(kAddLayerUndo);
  }

  // An operator of the workspace chosen by the user becomes the new top layer.
  void AddOperator(CompositeOperator& op) {
    ZPRouteDesc* picked = nullptr;
    if (!OperatorPickerZP(&picked, nullptr, &op, "Add Layer", 0, 0, nullptr, 0) || !picked)
      return;
    std::unique_ptr<ZPRouteDesc> route(picked);
    ZPOperator* input = route->GetOperator();
    CompositeOperator::LayerEdit edit(op);
    const int32_t index = input ? op.AddLayer(input) : -1;
    if (index >= 0) op.SetCurrentObject(index + 2);
    edit.Commit(kAddLayerUndo);
  }

  std::string names_;
};

// ---- Mask tools ----

constexpr uint32_t kMaskCreateToolId = 120;
constexpr uint32_t kMaskEditToolId = 121;
// Undo text of a deleted shape ("Delete").
constexpr uint32_t kDeleteShapeText = 5938;

// The mask folder of the layer current in the composition `view` shows.
ZPChannelFolder* CurrentMasks(ZPView* view) {
  auto* op = view ? dynamic_cast<CompositeOperator*>(view->GetDisplayOperator(nullptr)) : nullptr;
  return op ? op->GetLayerMasks(op->GetCurrentLayer()) : nullptr;
}

// Draws a new mask shape of the current layer; a closed shape goes on to the edit tool.
class MaskCreateTool : public ZPCreatePolygonTool {
 public:
  explicit MaskCreateTool(ZPOperatorDesc* owner)
      : ZPCreatePolygonTool(owner, kNotifyPriorityPalette) {}

  ZPChannelFolder* GetShapeFolder(ZPView* view) override { return CurrentMasks(view); }
  void PolygonCompleted(ZPView* view, RZDynamicPolygon* polygon, double) override {
    completedView_ = view;
    completed_ = polygon;
  }
  // The shape just closed becomes the edit tool's current shape.
  void GoToEditMode() override {
    RZDynamicPolygon* shape = completed_;
    completed_ = nullptr;
    ZPToolManager* tools = ZPToolManager::GetManager();
    if (!tools) return;
    if (shape) {
      for (RZDynamicPolygon* other : GetPolygonList(completedView_))
        other->SetCurrentSelected(false);
      shape->SetCurrentSelected(true);
    }
    tools->SetCurrentToolID(kMaskEditToolId);
  }

 private:
  ZPView* completedView_ = nullptr;
  RZDynamicPolygon* completed_ = nullptr;
};

// Selects, transforms and deletes the current layer's mask shapes and edits their points.
class MaskEditTool : public ZPEditPolygonTool {
 public:
  explicit MaskEditTool(ZPOperatorDesc* owner) : ZPEditPolygonTool(owner, kNotifyPriorityPalette) {}

  std::vector<RZDynamicPolygon*> GetPolygonList(ZPView* view) override {
    std::vector<RZDynamicPolygon*> list;
    if (ZPChannelFolder* masks = CurrentMasks(view))
      for (ZPChannelBase& child : masks->GetChannels())
        if (auto* shape = dynamic_cast<ZPChannelPolygon*>(&child)) list.push_back(shape);
    return list;
  }
  // A deleted shape is kept by its undo step, which brings it back.
  void DeletePolygon(RZDynamicPolygon* shape) override {
    auto* channel = dynamic_cast<ZPChannelPolygon*>(shape);
    if (!channel) return;
    if (GetHostServicesZP() && UndoManagerZP())
      new (std::nothrow)
          ZPChannelInstUndoItem(*channel, ZPChannelInstUndoItem::kRevive, kDeleteShapeText);
    ZPOperator* op = channel->GetOperator();
    ZPChannelFolder* parent = channel->GetParent();
    delete channel;
    if (op && parent) op->ChannelChanged(parent, 1);
  }
};

}  // namespace

void AddCompositeMaskTools(CompositeOperator& op, ZPView* view) {
  if (!view) return;
  view->AddTool(new MaskCreateTool(op.GetOperatorDesc()), kMaskCreateToolId,
                ZPEditPolygonTool::kPointsIcon, ZPEditPolygonTool::kPointsTooltip, 0);
  view->AddTool(new MaskEditTool(op.GetOperatorDesc()), kMaskEditToolId,
                ZPEditPolygonTool::kTransformIcon, ZPEditPolygonTool::kTransformTooltip, 0);
}

uint32_t CompositeLayersPaletteId() { return 2; }

void AddCompositePalettes(CompositeOperator& op, ZPRouteDesc* route) {
  if (!op.FindPalette(CompositeLayersPaletteId()))
    op.AddViewPalette(new LayerListPalette(route));
  if (!op.FindPalette(CompositeOperator::kPaletteId) && op.GetCurrentLayer() < 0 &&
      op.GetLayerCount() > 0)
    op.SetCurrentObject(2);
  if (!op.FindPalette(CompositeOperator::kPaletteId) && op.GetCurrentLayer() >= 0)
    op.AddViewPalette(new LayerChannelsPalette(route, op, op.GetCurrentLayer()));
}

void CloseLayerChannelsPalette(CompositeOperator& op) {
  auto* channels = dynamic_cast<LayerChannelsPalette*>(op.FindPalette(CompositeOperator::kPaletteId));
  if (!channels) return;
  channels->Hide(0);
  op.RemoveViewPalette(channels);
  delete channels;
}

void RefreshCompositePalettes(CompositeOperator& op, ZPRouteDesc* route) {
  auto* channels = dynamic_cast<LayerChannelsPalette*>(op.FindPalette(CompositeOperator::kPaletteId));
  const int32_t layer = op.GetCurrentLayer();
  // The channel palette shows one layer: another layer gets a palette of its own.
  if (channels && (layer < 0 || channels->GetLayer() != layer || !channels->FindItem(
                       *ZPChannelBase::FromHeader(
                           op.GetLayerChannel(layer, CompositeOperator::kOpacityID))))) {
    channels->Hide(0);
    op.RemoveViewPalette(channels);
    delete channels;
    channels = nullptr;
  }
  if (!channels && layer >= 0 && route) {
    auto* made = new LayerChannelsPalette(route, op, layer);
    op.AddViewPalette(made);
    made->Show(0);
  }
  if (ZPOperatorPalette* list = op.FindPalette(CompositeLayersPaletteId())) list->Refresh();
}
