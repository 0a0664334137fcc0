#include "plugins/composite/composite_palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_path.h"
#include "channels/channel_undo_item.h"
#include "channels/color_channel.h"
#include "channels/point_channel.h"
#include "channels/polygon_channel.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/creation_context.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "document/script_command_line.h"
#include "document/script_manager.h"
#include "document/undo_context.h"
#include "document/workspace.h"
#include "palettes/auto_layout_palette.h"
#include "palettes/channel_palette.h"
#include "palettes/document_info.h"
#include "palettes/footage_presets.h"
#include "palettes/operator_picker.h"
#include "palettes/view_palette.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "platform/kw/timecode.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "plugins/composite/composite_operator.h"
#include "render/file_request.h"
#include "render/global_cache_manager.h"
#include "timeline/axis.h"
#include "timeline/buttoned_chan_editor.h"
#include "timeline/motion_path.h"
#include "viewer/color_picker_tool.h"
#include "viewer/create_polygon_tool.h"
#include "viewer/edit_polygon_tool.h"
#include "viewer/overlay.h"
#include "viewer/overlay_manager.h"
#include "viewer/tool_manager.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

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

  // While Scale Linked is on, an edit of either scale takes the other along, in the same undo
  // step, and switching it on brings Scale Y to Scale X: the render scales Y by X then, and
  // the Y slider shows what is rendered.
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override {
    ZPRouteDesc* route = GetRoute();
    CompositeOperator* op = CompositeOf(route);
    KWItem* item = event ? event->item : nullptr;
    if (!op || !item) return ZPAutoLayoutPalette::OnGadget(event, id);
    auto scalar = [&](CompositeOperator::LayerChannel channel) {
      return dynamic_cast<ZPChannel*>(
          ZPChannelBase::FromHeader(op->GetLayerChannel(layer_, channel)));
    };
    ZPChannel* scaleX = scalar(CompositeOperator::kScaleXID);
    ZPChannel* scaleY = scalar(CompositeOperator::kScaleYID);
    ZPChannel* linked = scalar(CompositeOperator::kScaleLinkedID);
    const double frame = route->GetCurrentFrame();
    ZPChannel* edited = GetParamChannel(item, op);
    const bool linking = edited && edited == linked && item->intValue != 0;
    if (!scaleX || !scaleY || !linked ||
        (!linking && (linked->GetValue(frame) == 0.0 || (edited != scaleX && edited != scaleY))))
      return ZPAutoLayoutPalette::OnGadget(event, id);
    ZPChannel* leader = linking ? scaleX : edited;
    ZPChannel* follower = leader == scaleX ? scaleY : scaleX;
    // As the palette takes the edit: a press opens the undo record, a drag adds nothing to it
    // and the release closes it; a one-shot change is its own record.
    const uint32_t reason = event->reason;
    const bool held = (reason & (kKWReasonPress | kKWReasonDrag | kKWReasonRelease)) != 0;
    const int32_t final = !held || (reason & kKWReasonRelease) ? 1 : 0;
    const int32_t recordUndo = !held || (reason & kKWReasonPress) ? 1 : final;
    ZPUndoManager* undo = GetHostServicesZP() ? UndoManagerZP() : nullptr;
    if (undo) undo->StartUndoSequence();
    const int32_t result = ZPAutoLayoutPalette::OnGadget(event, id);
    if (follower->GetValue(frame) != leader->GetValue(frame) || !linking)
      follower->AnimateValue(leader->GetValue(frame), frame, op, final, recordUndo, 0u);
    if (undo) undo->EndUndoSequence();
    if (ZPNotificationManager* notes = NotificationManagerZP()) notes->ProcessNotifications();
    return result;
  }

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
          // The views render the new order now, as they do after its undo.
          if (ZPGlobalCacheManager* cache = ZPGlobalCacheManager::GetInstance()) cache->FlushAll();
          op->ChannelChanged(op->GetRootChannel(), 1);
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
          on->AnimateValue(item->intValue ? 1.0 : 0.0, GetCurrentFrame(), op, 1, 1, 0u);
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

  // Footage files chosen by the user become new top layers, each named after its file. They
  // are read as File > Open Footage reads them: a file of a numbered run asks whether the run
  // is meant, a movie plays its frames.
  void AddFile(CompositeOperator& op) {
    ZPMultiSource request(ZPFileRequest::kLruImport, false, 10);
    if (!Host ||
        !request.RequestSources(ZPFileRequest::kModeImport, ZPFileRequest::kFilterFootage,
                                "Add Layer", kTimeUnitsTimecode) ||
        request.GetCount() == 0)
      return;
    ZPAddDeleteOpUndoContext* undo = CreateOpUndoContextZP();
    bool madeAny = false;
    for (int32_t i = 0; i < request.GetCount(); ++i) {
      // One file at a time, so that each operator made is known to be of its file.
      const ZPMultiSource::Source& source = request.GetSource(i);
      ZPMultiSource one(ZPFileRequest::kLruImport, false, 10);
      one.add_source(source.file.c_str(), source.first, source.last, source.rate, source.flags,
                     false);
      const std::vector<ZPOperator*> made = Host->BuildSources(one, undo);
      if (made.empty()) continue;
      madeAny = true;
      // The host names it after its file, as File > Open Footage names what it makes.
      ZPOperator* input = made.front();
      const int32_t index = op.AddLayer(input);
      if (index < 0) {
        input->AddReference(nullptr, 0, nullptr);
        continue;
      }
      op.SetCurrentObject(index + 2);
    }
    if (undo) {
      if (madeAny) undo->Complete(kAddLayerUndo);
      else undo->Abort();
    }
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
    // Whoever keeps the shape, its rows or its keys lets go of them while they are alive.
    if (op) op->ChannelGoing(channel);
    delete channel;
    if (op && parent) op->ChannelChanged(parent, 1);
  }
};

// The curve editor of the composition palette: edits of its keys reach the composite as
// channel changes, so that the view renders them and other palettes follow.
class LayerCurveEditor : public ZPButtonedChanEditor {
 public:
  using ZPButtonedChanEditor::ZPButtonedChanEditor;

  // The axes are framed over these ranges at the next drawing, when the plot knows its size.
  void FrameAt(double firstFrame, double lastFrame, double low, double high) {
    frame_ = {firstFrame, lastFrame, low, high};
    framePending_ = true;
    Update();
  }

  int32_t OnRedraw(int32_t full, int32_t disabled) override {
    if (framePending_ && GetItem()) {
      framePending_ = false;
      // Laid out first: the axes fit their ranges into the plot's length.
      Render(GetWidth(), GetHeight());
      XAxis().SetRange(frame_[0], frame_[1]);
      YAxis().SetRange(frame_[2], frame_[3]);
      ResetZoom();
    }
    return ZPButtonedChanEditor::OnRedraw(full, disabled);
  }

 protected:
  void on_channel_changed(ZPChannel* channel, bool final) override {
    if (ZPOperator* op = channel ? channel->GetOperator() : nullptr)
      op->ChannelChanged(channel, final ? 1 : 0);
  }

 private:
  std::array<double, 4> frame_{0.0, 1.0, 0.0, 1.0};
  bool framePending_ = false;
};

// The composition's format as its settings command writes it.
struct CompositionFormat {
  int32_t width = 0;
  int32_t height = 0;
  int32_t type = 0;
  double aspect = 1.0;
  double rate = 0.0;
  int32_t duration = 0;
  int32_t fieldOrder = 0;

  bool operator==(const CompositionFormat&) const = default;

  static CompositionFormat Of(const CompositeOperator& op) {
    return {op.GetWidth(),       op.GetHeight(),   static_cast<int32_t>(op.GetBitmapType()),
            op.GetPixelAspect(), op.GetFrameRate(), op.GetDuration(), op.GetFieldOrder()};
  }

  // Runs the settings command on the operator with unique id `id`; nothing when it is gone.
  // The views and palettes then show the composition at its new format.
  void ApplyTo(uint32_t id) const {
    ZPScriptManager* scripts = ZPScriptManager::GetManager();
    if (!scripts) return;
    scripts->ExecuteCommand("%s", "Reset");
    const std::string select =
        ZPScriptCommandLine("SetCurrentOperator").Int(static_cast<int32_t>(id)).Get();
    scripts->ExecuteCommand("%s", select.c_str());
    ZPOperator* op = scripts->GetCurrentOperator();
    if (op && op->GetUniqueID() == id)
      scripts->ExecuteCommand("%s", ZPScriptCommandLine("CompositionSettingsExt")
                                        .Int(width)
                                        .Int(height)
                                        .Int(type)
                                        .Fixed(aspect, 8)
                                        .Fixed(rate, 6)
                                        .Int(duration)
                                        .Int(fieldOrder)
                                        .Get()
                                        .c_str());
    scripts->ExecuteCommand("%s", "Reset");
    if (op && op->GetUniqueID() == id) op->ChannelChanged(op->GetRootChannel(), 1);
  }
};

// A change of the composition's format: each swap puts the other format back. The operator is
// named by its unique id, so a swap after it is gone does nothing.
class CompositionFormatUndoItem : public ZPUndoItem {
 public:
  CompositionFormatUndoItem(const char* name, uint32_t id, const CompositionFormat& before,
                            const CompositionFormat& after)
      : ZPUndoItem(name, 0, 1, 1), id_(id), before_(before), after_(after) {}

  void Swap() override {
    (swaps_ % 2 == 0 ? before_ : after_).ApplyTo(id_);
    ++swaps_;
  }

 private:
  uint32_t id_;
  CompositionFormat before_;
  CompositionFormat after_;
  int32_t swaps_ = 0;
};

// The composition's own palette: its background colour, with the colour picker that takes it
// from the view, and the curve editor over the current layer's channels, whose position's
// motion path it draws in the view showing the composition.
class CompositionPalette : public ZPChannelPalette {
 public:
  enum Gadget : uint32_t {
    kBackgroundLabel = 1, kBackground = 2, kPicker = 3, kCurvesLabel = 4,
    kCurves = 5,  // the plot; its list is kCurves + 1
    kSettings = 7,
  };

  CompositionPalette(ZPRouteDesc* route, CompositeOperator& op)
      : ZPChannelPalette(route, 0),
        background_(op.GetBackgroundChannel()),
        position_(op.GetLayerPoint(op.GetCurrentLayer(), CompositeOperator::kPositionID)) {
    Init();
    if (background_) picker_ = new ZPSimpleColorPickerTool(this, background_);
    if (ZPViewManager* views = GetHostServicesZP() ? ViewManagerZP() : nullptr)
      views->GetToolOverlaysHook().AttachObserver(&overlayObserver_);
  }
  ~CompositionPalette() override {
    overlayObserver_.DetachFromAll();
    DropOverlay(nullptr);
    DestroyUI();
    if (picker_) DeleteTool(picker_);
  }

  const char* GetName() const override { return "Composition"; }
  uint32_t GetID() const override { return CompositionPaletteId(); }
  ZPClassID ClassID() const override {
    static const ZPClassID id("Composite Composition Palette", "Vandrel Sample Plug-ins");
    return id;
  }
  const char* ClassName() const override { return "CompositeCompositionPalette"; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteAdditionalControls, 0, 0, 0, 0};
  }

  // Whether the curves are those of the layer the composition has current.
  bool ShowsCurrentLayer(const CompositeOperator& op) const {
    return position_ == op.GetLayerPoint(op.GetCurrentLayer(), CompositeOperator::kPositionID);
  }

  void BuildUI(int32_t x, int32_t y) override {
    ZPChannelPalette::BuildUI(x, y);
    DestroyUI();
    CompositeOperator* op = CompositeOf(GetRoute());
    AddGadgetLabelKW(kBackgroundLabel, 0, 0, kKWItemLabel, 3, "Background", nullptr);
    swatch_ = std::make_unique<ZPColorGadget>(this, kBackground);
    if (KWItem* item = swatch_->BuildUI(kKWPlaceRightOf, kBackgroundLabel, 1, nullptr, nullptr))
      swatchLink_ = &AddParamLink(item, background_, op);
    if (picker_) {
      pickerGadget_ = std::make_unique<ZPToolGadget>(this, static_cast<uint16_t>(kPicker),
                                                     *picker_);
      pickerGadget_->BuildUI(kKWPlaceRightOf, kBackground, 1, nullptr, nullptr);
    }
    AddGadgetLabelKW(kSettings, kKWPlaceRightOf, picker_ ? kPicker : kBackground, kKWItemButton,
                     5, "Composition Settings...", nullptr);
    AddGadgetLabelKW(kCurvesLabel, kKWPlaceBelow, kBackgroundLabel, kKWItemLabel, 3, "Curves",
                     nullptr);
    curves_ = std::make_unique<LayerCurveEditor>(this, kCurves, kListWidth, kPlotWidth,
                                                 kPlotHeight, 3);
    curves_->Initialize(kKWPlaceBelow, kCurvesLabel);
    AddCurves(op);
    ShowState();
  }

  void DestroyUI() override {
    if (swatchLink_) {
      RemoveParamLink(*swatchLink_);
      delete swatchLink_;
      swatchLink_ = nullptr;
    }
    curves_.reset();
    curveChannels_.clear();
    pickerGadget_.reset();
    swatch_.reset();
  }

  void UpdateUI() override {
    ZPChannelPalette::UpdateUI();
    ShowState();
  }

  // A key edit that leaves the shown frame as it was renders nothing anew: the path is drawn
  // again here.
  void Notification(uint32_t mask) override {
    ZPChannelPalette::Notification(mask);
    if (mask & (kNotifyValuesChanged | kNotifyValueChanging)) RedrawMotionPath();
  }

  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override {
    if (id == kSettings) {
      if (CompositeOperator* op = CompositeOf(GetRoute())) EditSettings(*op);
      return 1;
    }
    if (!curves_ || (id != kCurves && id != kCurves + 1))
      return ZPChannelPalette::OnGadget(event, id);
    const uint32_t reason = event ? event->reason : 0;
    if (id == kCurves + 1) {
      curves_->ClickList(reason);
    } else if (reason & kKWReasonPress) {
      curves_->ClickCurve();
      curves_->GetList().Update();
    }
    // The keys' edits reach the view and the other palettes while the pointer moves.
    if (ZPNotificationManager* notes = NotificationManagerZP()) notes->ProcessNotifications();
    return 1;
  }

 private:
  // The kind File > New makes a composition of, the text its name starts with, and the
  // dialog's flags: the field order shown, the kinds named as for a composition.
  static constexpr int32_t kCompositionKind = 1;
  static constexpr int32_t kCompositionNameText = 6094;
  static constexpr int32_t kSettingsTitleText = 5824;
  static constexpr uint32_t kSettingsDialogFlags =
      ZPDocumentInfo::kDialogFieldOrder | ZPDocumentInfo::kDialogCompositionKinds;
  static constexpr const char* kSettingsUndo = "Composition Settings";
  static constexpr int32_t kListWidth = 120;
  static constexpr int32_t kPlotWidth = 360;
  static constexpr int32_t kPlotHeight = 200;
  // A key's value tangent per frame as a handle's reach in composition pixels.
  static constexpr float kTangentScale = 1.0f;

  struct CurveChannel {
    ZPChannel* channel;
    bool keyed;
  };

  // The layer's channels that can be animated, each listed under its folder's name; those
  // with keys are shown, the others listed off until the user shows them or they get keys.
  void AddCurves(CompositeOperator* op) {
    if (!op || !position_) return;
    const int32_t layer = op->GetCurrentLayer();
    static constexpr uint32_t kNormal[] = {0xB04040, 0x40A040, 0x4060C0, 0xA08030,
                                           0x9040A0, 0x30A0A0, 0xA0A0A0, 0xC06080};
    static constexpr uint32_t kActive[] = {0xFF6060, 0x60FF60, 0x70A0FF, 0xFFD040,
                                           0xE070FF, 0x50FFFF, 0xFFFFFF, 0xFF90B0};
    auto add = [&](ZPChannel* channel, const std::string& text) {
      if (!channel || !channel->IsAnimatable()) return;
      const size_t n = curveChannels_.size() % std::size(kNormal);
      curves_->AddChannel(channel, kActive[n], kNormal[n], text);
      curveChannels_.push_back({channel, HasKeys(*channel)});
    };
    for (CompositeOperator::LayerChannel id :
         {CompositeOperator::kPositionID, CompositeOperator::kAnchorID}) {
      ZPChannel2DPoint* point = op->GetLayerPoint(layer, id);
      if (!point) continue;
      const std::string name = point->GetName() ? point->GetName() : "";
      add(&point->GetX(), name + " X");
      add(&point->GetY(), name + " Y");
    }
    for (CompositeOperator::LayerChannel id :
         {CompositeOperator::kScaleXID, CompositeOperator::kScaleYID,
          CompositeOperator::kRotationID, CompositeOperator::kOpacityID,
          CompositeOperator::kTimeOffsetID}) {
      auto* channel = dynamic_cast<ZPChannel*>(
          ZPChannelBase::FromHeader(op->GetLayerChannel(layer, id)));
      if (channel) add(channel, channel->GetName() ? channel->GetName() : "");
    }
    // The curves without keys go off the plot; no entry is current yet.
    for (size_t i = 0; i < curveChannels_.size(); ++i)
      if (!curveChannels_[i].keyed)
        curves_->GetList().GetEntry(static_cast<int32_t>(i))->SetSelected(false);
    curves_->ClickList(kKWReasonPress);
    for (const CurveChannel& curve : curveChannels_)
      if (curve.keyed) {
        curves_->MakeChannelActive(curve.channel);
        break;
      }
    FrameCurves(*op);
  }

  static bool HasKeys(const ZPChannel& channel) { return channel.GetNthKeyframe(0) != nullptr; }

  // The composition's Transparent Background switch.
  static ZPChannel* TransparentChannel(CompositeOperator& op) {
    const std::string path = "~" + std::to_string(CompositeOperator::kSettingsID) + "/~" +
                             std::to_string(CompositeOperator::kOptionsID) + "/~" +
                             std::to_string(CompositeOperator::kTransparentID);
    ChannelHeader* root = op.RootChannel();
    return dynamic_cast<ZPChannel*>(ZPChannelBase::FromHeader(
        GetChannelFromPath(root, path.c_str(), nullptr, root, nullptr, nullptr)));
  }

  // The settings dialog of File > New on the composition as it is: what the user accepts
  // becomes its format and background, as one undo step.
  void EditSettings(CompositeOperator& op) {
    ZPRouteDesc* route = GetRoute();
    const double frame = route ? route->GetCurrentFrame() : 0.0;
    ZPDocumentInfo info;
    info.type = kCompositionKind;
    info.preset = ZPFootagePresets::kCustomPresetId;
    info.width = op.GetWidth();
    info.height = op.GetHeight();
    info.bitmapType = static_cast<int32_t>(op.GetBitmapType());
    info.pixelAspect = op.GetPixelAspect();
    info.frameRate = op.GetFrameRate();
    info.duration = op.GetDuration();
    info.fieldOrder = op.GetFieldOrder();
    info.background = op.GetBackground(frame);
    if (op.Is3D()) info.flags |= ZPDocumentInfo::k3D;
    ZPChannel* transparent = TransparentChannel(op);
    const bool wasTransparent = op.IsTransparent();
    if (wasTransparent) info.flags |= ZPDocumentInfo::kTransparent;
    // The name field shows the composition's own name, without the kind's prefix.
    const ChannelHeader* root = op.RootChannel();
    std::string name = root && root->GetName() ? root->GetName() : "";
    const char* kind = GetStringKW(kCompositionNameText);
    const std::string prefix = std::string(kind ? kind : "Composition") + " - ";
    if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
    std::strncpy(info.name, name.c_str(), sizeof(info.name) - 1);
    const KWFloatRGB background = info.background;
    // The dialog's own title is the New command's; here it edits this composition.
    const char* title = GetStringKW(kSettingsTitleText);
    if (!info.AskSettings(kSettingsDialogFlags, static_cast<int32_t>(ZPDocumentInfo::kTagTitle),
                          reinterpret_cast<uintptr_t>(title ? title : "Composition Settings"),
                          0))
      return;

    const CompositionFormat before = CompositionFormat::Of(op);
    const CompositionFormat after{info.width,     info.height,   info.bitmapType,
                                  info.pixelAspect, info.frameRate, info.duration,
                                  info.fieldOrder};
    const bool recolour = info.background.red != background.red ||
                          info.background.green != background.green ||
                          info.background.blue != background.blue;
    const bool rename = name != info.name && info.name[0] != '\0';
    const bool transparency =
        transparent && ((info.flags & ZPDocumentInfo::kTransparent) != 0) != wasTransparent;
    if (before == after && !recolour && !rename && !transparency) return;
    ZPUndoManager* undo = GetHostServicesZP() ? UndoManagerZP() : nullptr;
    if (undo) undo->StartUndoSequence();
    if (!(before == after)) {
      if (undo)
        new (std::nothrow)
            CompositionFormatUndoItem(kSettingsUndo, op.GetUniqueID(), before, after);
      after.ApplyTo(op.GetUniqueID());
    }
    if (recolour && background_) {
      KWFloatRGB colour = info.background;
      colour.alpha = 1.0;
      background_->AnimateColor(colour, frame, &op, 1, undo ? 1 : 0);
    }
    if (transparency)
      transparent->AnimateValue(wasTransparent ? 0.0 : 1.0, frame, &op, 1, undo ? 1 : 0, 0u);
    if (rename && op.GetRootChannel()) {
      if (undo) new (std::nothrow) ZPChannelRenameUndoItem(*op.GetRootChannel(), kSettingsUndo, 0);
      op.SetName(op.RootChannel(), (prefix + info.name).c_str());
      op.UpdateName(0, 0);
    }
    if (undo) undo->EndUndoSequence(kSettingsUndo);
    if (ZPNotificationManager* notes = NotificationManagerZP()) {
      notes->SendNotification(nullptr, kNotifyGeneralState);
      notes->ProcessNotifications();
    }
  }

  // Frames along x over the composition's length; values along y over what the shown curves
  // hold, with room above and below.
  void FrameCurves(const CompositeOperator& op) {
    double low = 0.0;
    double high = 0.0;
    bool any = false;
    for (const auto& record : curves_->GetRecords()) {
      const ZPChannel* channel = record.channel;
      const ChannelInfo* info = channel ? channel->GetChannelInfo() : nullptr;
      if (!info) continue;
      auto take = [&](double value) {
        const double shown = (value + info->valueAdd) * info->valueMul;
        if (!std::isfinite(shown)) return;
        low = any ? std::min(low, shown) : shown;
        high = any ? std::max(high, shown) : shown;
        any = true;
      };
      take(channel->GetValue(0.0));
      for (int32_t n = 0; ChannelData* key = channel->GetNthKeyframe(n); ++n) take(key->value);
    }
    const double margin = std::max((high - low) * 0.25, 10.0);
    curves_->FrameAt(0.0, std::max(1.0, static_cast<double>(op.GetDuration() - 1)),
                     low - margin, high + margin);
  }

  // The state of the channels: a curve that got its first keys since comes on top, and the
  // plot is framed again over what it shows.
  void ShowState() {
    if (!curves_) return;
    bool newlyKeyed = false;
    for (CurveChannel& curve : curveChannels_) {
      const bool keyed = HasKeys(*curve.channel);
      if (keyed && !curve.keyed) {
        curves_->MakeChannelActive(curve.channel);
        newlyKeyed = true;
      }
      curve.keyed = keyed;
    }
    CompositeOperator* op = CompositeOf(GetRoute());
    if (newlyKeyed && op) FrameCurves(*op);
    curves_->Update();
    curves_->GetList().Update();
  }

  // Called after the tools drew into the current view: the current layer's motion path is
  // drawn again when that view shows this composition.
  void DrawMotionPath(KWCHook*) {
    ZPViewManager* views = GetHostServicesZP() ? ViewManagerZP() : nullptr;
    ZPView* view = views ? views->GetCurrentView() : nullptr;
    DropOverlay(view);
    CompositeOperator* op = CompositeOf(GetRoute());
    ZPRouteDesc* shown = view ? view->GetRoute() : nullptr;
    if (!op || !shown || shown->GetOperator() != op || !ShowsCurrentLayer(*op) || !position_) {
      if (overlay_) overlay_->Clear();
      return;
    }
    if (!overlay_) {
      overlay_.reset(view->CreateOverlay());
      overlayView_ = view;
      overlaySerial_ = view->GetSerial();
      if (!overlay_) return;
    }
    overlay_->Clear();
    pathChannels_.clear();
    pathChannels_.push_back(&position_->GetX());
    pathChannels_.push_back(&position_->GetY());
    ZPMotionPath path(pathChannels_, kTangentScale);
    ZPMotionPath::ViewDrawContext context(overlay_.get(), view);
    path.DrawMotionPath(&context);
  }

  // The tool overlays of the view showing this composition are drawn again, the path with them.
  void RedrawMotionPath() {
    ZPViewManager* views = GetHostServicesZP() ? ViewManagerZP() : nullptr;
    ZPView* view = views ? views->GetCurrentView() : nullptr;
    ZPRouteDesc* shown = view ? view->GetRoute() : nullptr;
    CompositeOperator* op = CompositeOf(GetRoute());
    if (!op || !shown || shown->GetOperator() != op) return;
    views->UpdateToolOverlays(0);
    view->GetOverlayManager().Update();
  }

  // The overlay goes unless it belongs to `keep`: erased from a view still shown, given up to
  // a view gone (which deleted its overlays with it).
  void DropOverlay(ZPView* keep) {
    if (!overlay_) return;
    ZPViewManager* views = GetHostServicesZP() ? ViewManagerZP() : nullptr;
    ZPView* owner = views ? views->FindViewBySerial(overlaySerial_) : nullptr;
    if (owner != overlayView_) {
      (void)overlay_.release();
      overlayView_ = nullptr;
      return;
    }
    if (owner == keep) return;
    overlay_->Clear();
    owner->GetOverlayManager().Update();
    overlay_.reset();
    overlayView_ = nullptr;
  }

  ZPChannelFolderRGBColor* background_;
  ZPChannel2DPoint* position_;
  // Kept by the tool manager; deleted through it with the palette.
  ZPSimpleColorPickerTool* picker_ = nullptr;
  std::unique_ptr<ZPColorGadget> swatch_;
  Param* swatchLink_ = nullptr;
  std::unique_ptr<ZPToolGadget> pickerGadget_;
  std::unique_ptr<LayerCurveEditor> curves_;
  std::vector<CurveChannel> curveChannels_;
  KWSTLList<ZPChannel*> pathChannels_;
  std::unique_ptr<ZPOverlay> overlay_;
  ZPView* overlayView_ = nullptr;
  uint32_t overlaySerial_ = 0;
  KWCObserver<CompositionPalette> overlayObserver_{this, &CompositionPalette::DrawMotionPath};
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

uint32_t CompositionPaletteId() { return 3; }

void AddCompositePalettes(CompositeOperator& op, ZPRouteDesc* route) {
  if (!op.FindPalette(CompositeLayersPaletteId()))
    op.AddViewPalette(new LayerListPalette(route));
  if (!op.FindPalette(CompositeOperator::kPaletteId) && op.GetCurrentLayer() < 0 &&
      op.GetLayerCount() > 0)
    op.SetCurrentObject(2);
  if (!op.FindPalette(CompositeOperator::kPaletteId) && op.GetCurrentLayer() >= 0)
    op.AddViewPalette(new LayerChannelsPalette(route, op, op.GetCurrentLayer()));
  if (!op.FindPalette(CompositionPaletteId())) op.AddViewPalette(new CompositionPalette(route, op));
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
  // The curves are those of one layer: another layer gets a palette of its own.
  auto* composition = dynamic_cast<CompositionPalette*>(op.FindPalette(CompositionPaletteId()));
  if (composition && !composition->ShowsCurrentLayer(op)) {
    composition->Hide(0);
    op.RemoveViewPalette(composition);
    delete composition;
    if (route) {
      auto* made = new CompositionPalette(route, op);
      op.AddViewPalette(made);
      made->Show(0);
    }
  }
}
