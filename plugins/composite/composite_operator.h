#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/class_id.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "core/kw_color.h"
#include "platform/kw/bitmap.h"
#include "viewer/point_space.h"

class ChannelHeader;
class ZPChannel;
class ZPChannel2DPoint;
class ZPChannelFolder;
class ZPChannelFolderRGBColor;
class ZPCreationContext;
class ZPView;

// The composite: a composition of layers over a background colour. Each layer is one input
// of the operator, placed by its own channels; the layers render bottom first, resampled
// (bilinear, bicubic at full quality or, scaled below 1, averaged over what each output pixel
// covers; nearest in draft) and composited "over" at the composition's size and bitmap type.
// Switched off, it shows its first layer's input as it is (or, with none, its background).
//
// Channels (paths by id):
//   ~399999999            "Composition": ~7 the background colour (~1 .. ~3), ~9 options
//                         (~11 the 3-D switch, kept and saved; the render is 2-D; ~12
//                         Transparent Background: alpha 0 where no layer covers, so that
//                         the composition can be a layer of another)
//   ~<point>              one folder per layer, its id the layer's connection point:
//                         ~1 Position (composition pixels), ~2 Anchor Point (the layer's
//                         pixels), ~3 Scale X, ~4 Scale Y (fractions, shown in %), ~5 Scale
//                         Linked (Y follows X while on), ~6 Rotation (radians, shown in
//                         degrees, clockwise), ~7 Opacity, ~8 On, ~9 Time Offset (frames:
//                         the layer shows its input's frame t − offset), ~10 Masks (a folder
//                         of polygon channels: spline shapes in composition pixels, drawn
//                         with the view's shape tools while the layer is current; the closed
//                         ones, filled with antialiasing, keep the layer inside them and cut
//                         it outside), ~11 Invert Masks (the layer is cut inside instead)
//   ~<kLightBase + n>     one folder per light: ~1 Position (~1 .. ~3 x, y, z), ~2 Intensity
//
// Commands of its section:
//   CompositionSettingsExt width height type aspect rate duration fieldOrder
//   NewLayer point          a layer (with its channels) for connection point `point`
//   NewLight type           a light; the commands that follow address its folder
//   SetName "name"          names the light or layer the commands address
//   SetCurrentObject n      object n becomes current (1 the composition, 2 .. the layers in
//                           order, then the lights); paths then start at the root again
//   MaskLayer point         the layer the Mask commands that follow add to
//   Mask id "name" "Mask" flags (vertexId type flags)...
//                           a mask shape of that layer with its vertices (their values follow
//                           as channels)
// Its saved section consists of exactly these commands and its channels.
//
// Main thread, except GetResultSub and what it reads.
class CompositeOperator : public ZPOperator, public ZPPointSpace {
 public:
  static constexpr ZPClassID kClassID{0x6ED73E76u, 0x32505A4Du};

  static constexpr uint32_t kCompositionSettingsExt = 2200;
  static constexpr uint32_t kNewLayer = 2201;
  static constexpr uint32_t kNewLight = 2202;
  static constexpr uint32_t kSetName = 2203;
  static constexpr uint32_t kSetCurrentObject = 2204;
  static constexpr uint32_t kMaskLayer = 2205;
  static constexpr uint32_t kMask = 2206;

  static constexpr uint32_t kSettingsID = 399999999;
  static constexpr uint32_t kBackgroundID = 7;
  static constexpr uint32_t kOptionsID = 9;
  static constexpr uint32_t k3DID = 11;
  static constexpr uint32_t kTransparentID = 12;
  static constexpr uint32_t kLightBase = 200000000;

  // Layer channel ids.
  enum LayerChannel : uint32_t {
    kPositionID = 1, kAnchorID = 2, kScaleXID = 3, kScaleYID = 4, kScaleLinkedID = 5,
    kRotationID = 6, kOpacityID = 7, kOnID = 8, kTimeOffsetID = 9, kMasksID = 10,
    kInvertMasksID = 11,
  };

  static constexpr uint32_t kPaletteId = 1;

  struct Layer;
  struct Light;

  // The context's selected operators become the first layers, in order. Without settings of
  // its own the composition takes the size, layout, rate and length of its first input.
  CompositeOperator(ZPCreationContext* context, ZPOperatorDesc* desc);
  ~CompositeOperator() override;

  // Overrides of ZPOperator, in slot order.
  void GetStaticFormat(ZPStaticFormat* format) override;
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions* options) override;
  uint32_t GetConnectionPoint(ZPOperatorReference* reference) override;
  int32_t GetNumConnections() override;
  void GetConnectionInfo(int32_t index, ZPConnectionInfo* info) override;
  uint32_t GetMainConnectionPoint() override;
  ZPOperatorReference* GetReferenceFromConnectionPoint(uint32_t point) override;
  void ShowUI(ZPRouteDesc* route) override;
  void HideUI() override;
  ChannelHeader* RootChannel() const override;
  ZPChannelFolder* GetRootChannel() const override;
  void BuildChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                             ZPOperatorReference* reference) override;
  ZPOperatorReference* GetNextOperator() override;
  // The view's shape tools, which draw and edit the current layer's masks.
  void MakeToolCatalog(ZPView* view) override;
  int32_t GetThingEnableState(ChannelHeader* channel) override;
  void SetThingEnableState(ChannelHeader* channel, int32_t state) override;
  void SetName(ChannelHeader* channel, const char* name) override;
  using ZPOperator::ChannelChanged;
  void ChannelChanged(ChannelHeader* channel, int32_t final) override;
  using ZPOperator::ExecuteCommand;
  void ExecuteCommand(uint32_t token, ZPChunkReader* reader) override;
  uint32_t StringToToken(const char* word) override;
  void GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc* request) override;
  void GetResultSub(ZPProcessControl* control, const ZPResultDesc* request) override;
  void ConnectReference(ZPOperatorReference* reference, uint32_t point) override;
  void DisconnectReference(ZPOperatorReference* reference) override;
  int32_t Save(ZPChunkWriter* writer) override;
  // Still while each layer it shows is, and on one side of each edge of its input's time
  // (a layer shows nothing where its input has no frame).
  bool GetOwnStillSpan(double frame, ZPStillSpan* span) override;
  // A render keeps its layers' state in its own job.
  uint32_t GetCapabilities() override { return kCapRendersConcurrently; }

  // The composition's format.
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  KWBitmapType GetBitmapType() const { return type_; }
  double GetFrameRate() const { return rate_; }
  int32_t GetDuration() const { return duration_; }
  double GetPixelAspect() const { return aspect_; }
  int32_t GetFieldOrder() const { return fieldOrder_; }
  bool Is3D() const;
  bool IsTransparent() const;
  KWFloatRGB GetBackground(double time) const;
  ZPChannelFolderRGBColor* GetBackgroundChannel() const { return background_.get(); }

  // Layers, bottom first.
  int32_t GetLayerCount() const { return static_cast<int32_t>(layers_.size()); }
  Layer* GetLayer(int32_t index) const;
  int32_t FindLayer(uint32_t point) const;
  // The operator shown by layer `index`; null when its input is gone.
  ZPOperator* GetLayerInput(int32_t index) const;
  int32_t GetLightCount() const { return static_cast<int32_t>(lights_.size()); }
  ChannelHeader* GetLightFolder(int32_t index) const;
  // 1 the composition, 2 .. the layers, then the lights.
  int32_t GetCurrentObject() const { return currentObject_; }
  void SetCurrentObject(int32_t object);
  // The layer the palette edits: the current object when it is a layer, else -1.
  int32_t GetCurrentLayer() const;

  // A new top layer showing `input`; -1 when the connection would make a cycle.
  int32_t AddLayer(ZPOperator* input);
  // Removes layer `index` and its connection. The layer is kept (out of the channel tree, not
  // saved) so that an undo step can bring it back with its channels as they were.
  void RemoveLayer(int32_t index);
  // Moves layer `index` to `to` (bottom 0).
  void MoveLayer(int32_t index, int32_t to);
  // The channel of layer `index` with id `id`.
  ChannelHeader* GetLayerChannel(int32_t index, LayerChannel id) const;
  ZPChannel2DPoint* GetLayerPoint(int32_t index, LayerChannel id) const;
  // The folder of layer `index`'s mask shapes.
  ZPChannelFolder* GetLayerMasks(int32_t index) const;
  // The map from layer `index`'s own pixels to the composition's at `frame` (its anchor,
  // scale, rotation and position); false without the layer.
  bool GetLayerSpace(int32_t index, double frame, MLMatrix33* toComposition) const;
  // A layer's mask folder: its shapes are drawn in the layer's own pixels, so that they
  // follow the layer.
  bool GetShapeSpace(const ZPChannelFolder* folder, double time, MLMatrix33* toDocument) override;

  // The layer list as an undo step keeps it: the layers in order, the current object and the
  // workspace's connections (a capture file, owned by whoever holds the state).
  struct LayerState {
    std::vector<Layer*> order;
    int32_t current = 1;
    std::string connections;
  };
  // An edit of the layer list (adding, removing or reordering layers) as one undo step: made
  // before the edit; Commit after it records the list before and after, so that undo and redo
  // bring back the layers, their inputs and their channels. Without Commit, or when the list
  // did not change, nothing is recorded.
  class LayerEdit {
   public:
    explicit LayerEdit(CompositeOperator& op);
    LayerEdit(const LayerEdit&) = delete;
    LayerEdit& operator=(const LayerEdit&) = delete;
    ~LayerEdit();
    void Commit(const char* name);

   private:
    CompositeOperator& op_;
    LayerState before_;
  };
  // Puts the layer list back as `state` recorded it; nothing when a layer it names is not
  // this operator's.
  void RestoreLayers(const LayerState& state);

  // An operator dropped on the composition's row in the Workspace window: a new top layer.
  int32_t DropOperator(ZPOperator* dropped, int32_t test) override;

  // The layers' positions and anchor points as the pickers and the tracker see them
  // (composite_points.cpp).
  std::vector<ZPChannel2DPoint*> TrackablePoints() override;
  ZPOperator* PointLayerSource(const ZPChannel2DPoint& point, double frame,
                               double* frameOffset) override;
  bool PointLayerMap(const ZPChannel2DPoint& point, double frame, Map* map) override;
  bool PointInLayerPixels(const ZPChannel2DPoint& point) override;
  ZPChannel2DPoint* PointCompanion(const ZPChannel2DPoint& point) override;
  bool PointLayerScaleRotation(const ZPChannel2DPoint& point,
                               LayerScaleRotation* channels) override;
  std::string PointName(const ZPChannel2DPoint& point) override;
  std::shared_ptr<ZPTrackerContext>& PointTrackerContext(const ZPChannel2DPoint& point) override;
  // The layer whose position or anchor point `point` is, -1 for none.
  int32_t LayerOfPoint(const ZPChannel2DPoint& point) const;
  // The map at `frame` from layer `index`'s pixels to the composition's, as the layer is
  // drawn; false without one.
  bool LayerMap(int32_t index, double frame, Map* map) const;

 private:
  LayerState CaptureLayers() const;
  void ReadSettings(ZPChunkReader& reader);
  // The layer for connection point `point`, made when missing.
  Layer* EnsureLayer(uint32_t point);
  Light* NewLight(int32_t type);
  // Centres a new layer on the composition, its anchor on its own centre.
  void PlaceLayer(Layer& layer);
  // Takes the format of `input` while the composition has none of its own.
  void AdoptFormat(ZPOperator* input);
  // Switched off, the composition shows its first layer's input unchanged, or with no input
  // its background; this is that input, else null.
  ZPOperator* PassThroughInput() const;
  bool IsEnabled() const;
  // A layer whose position and anchor no line has set yet is placed when its input arrives.
  void NoteLayerPlaced(ChannelHeader* channel);

  mutable std::unique_ptr<ZPChannelFolder> root_;
  std::unique_ptr<ZPChannelFolder> settings_;
  std::unique_ptr<ZPChannelFolderRGBColor> background_;
  std::unique_ptr<ZPChannelFolder> options_;
  std::unique_ptr<ZPChannel> threeD_;
  std::unique_ptr<ZPChannel> transparent_;
  std::vector<std::unique_ptr<Layer>> layers_;
  // Layers removed from the list, kept for the undo steps that name them.
  std::vector<std::unique_ptr<Layer>> retired_;
  // Undo steps hold it weakly: an operator gone is not reached.
  std::shared_ptr<CompositeOperator*> self_;
  std::vector<std::unique_ptr<Light>> lights_;

  bool hasFormat_ = false;
  int32_t width_ = 720;
  int32_t height_ = 486;
  KWBitmapType type_ = kwBitmapRGBA8;
  double aspect_ = 1.0;
  double rate_ = 29.97;
  int32_t duration_ = 30;
  int32_t fieldOrder_ = 0;
  uint32_t nextPoint_ = 1;
  // The layer a script's Mask commands add to (MaskLayer).
  uint32_t maskPoint_ = 0;
  int32_t currentObject_ = 1;
  // The tracker contexts of the layers' points (their trackers' folders lie in root_).
  std::map<const ZPChannel2DPoint*, std::shared_ptr<ZPTrackerContext>> trackerContexts_;
};

class CompositeDesc : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return CompositeOperator::kClassID; }
  const char* ClassName() const override { return "Composite"; }
  ZPOperator* CreateOperator(ZPCreationContext* context) override;
  void GetCategoryName(char* buffer) const override;
  void GetNameText(char* buffer) const override;
};
