/*
 * Composites a stack of layers over a background colour: a layer takes one input operator's
 * picture, places it by its position, anchor, scale and rotation channels, and may be cut by
 * masks. Layers are keyed by connection point, so script lines and ConnectReference reach the same
 * layer through EnsureLayer, whichever comes first. GetResultSub pulls the inputs' bitmaps before
 * it writes the rows, in bands on several threads, into one cache entry. Layer list edits are
 * undone by swapping captured states, which is why a removed layer moves to retired_ instead of
 * being destroyed. Save writes the lines that ExecuteCommand reads back.
 */
#include "plugins/composite/composite_operator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/color_channel.h"
#include "channels/point_channel.h"
#include "channels/polygon_channel.h"
#include "channels/spline_shape.h"
#include "channels/root_channel.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/connection_info.h"
#include "document/creation_context.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "palettes/view_palette.h"
#include "platform/kw/files.h"
#include "render/global_cache_manager.h"
#include "document/script_manager.h"
#include "document/token_command.h"
#include "document/workspace.h"
#include "plugins/composite/composite_palette.h"
#include "plugins/composite/composite_render.h"
#include "render/cache_manager.h"
#include "render/global_options.h"
#include "render/input_params.h"
#include "render/output_metrics.h"
#include "render/packet_request.h"
#include "render/process_control.h"
#include "render/process_section.h"
#include "render/result_desc.h"
#include "render/static_format.h"

namespace {

// StringToToken reads the words from this table and Save writes them from it, so a saved line
// comes back as the same token. The table is passed without a count, so the row with the null word
// has to stay last.
constexpr const ZPTokenCommand kCommands[] = {
    {"CompositionSettingsExt", CompositeOperator::kCompositionSettingsExt},
    {"NewLayer", CompositeOperator::kNewLayer},
    {"NewLight", CompositeOperator::kNewLight},
    {"SetName", CompositeOperator::kSetName},
    {"SetCurrentObject", CompositeOperator::kSetCurrentObject},
    {"MaskLayer", CompositeOperator::kMaskLayer},
    {"Mask", CompositeOperator::kMask},
    {nullptr, 0},
};

// Sizes and counts a script may give; larger ones are refused as damage.
constexpr int32_t kMaxSize = 65536;
// EnsureLayer refuses a larger point, and also 0, which GetConnectionPoint returns for a reference
// that belongs to no layer.
constexpr uint32_t kMaxPoint = 100000000;
// Scales are factors, 1.0 being the input's own size. The limit is applied with both signs, as a
// negative scale mirrors the layer.
constexpr double kMaxScale = 100.0;
// Rows per band of the threaded render.
constexpr int32_t kBandRows = 8;
// How far a flattened mask edge may stray from its curve, squared (composition pixels).
constexpr double kMaskFlatness = 0.01;

// Keeps NaN and infinity out of the arithmetic. std::clamp hands a NaN straight through, so a
// channel value goes through here before it is clamped.
double Finite(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// The value of a channel without keys, as a default is set.
void SetNow(ZPChannel& channel, double value) {
  // The value is stored straight through the header, so ChannelChanged does not run and
  // NoteLayerPlaced does not mistake a default for a place the user gave.
  ChannelHeader& header = channel;
  if (header.value) *header.value = value;
}

}  // namespace

// Layers live on the heap and keep their address while they move between layers_ and retired_.
// LayerState relies on this, since it names layers by pointer.
struct CompositeOperator::Layer {
  // Identifies the layer for its connection, for the script lines and as the id of its folder.
  // EnsureLayer lets no two layers of the list share one.
  uint32_t point = 0;
  // Not owned. ConnectReference sets it and DisconnectReference clears it; it is null while the
  // layer has no input, and such a layer is not drawn.
  ZPOperatorReference* input = nullptr;
  // The folder goes last: its channels unlink themselves from it first.
  std::unique_ptr<ZPChannelFolder> folder;
  std::unique_ptr<ZPChannel2DPoint> position;
  std::unique_ptr<ZPChannel2DPoint> anchor;
  std::unique_ptr<ZPChannel> scaleX;
  std::unique_ptr<ZPChannel> scaleY;
  // While this is on, the X scale counts for both directions and scaleY is ignored, though it
  // keeps its value.
  std::unique_ptr<ZPChannel> linked;
  std::unique_ptr<ZPChannel> rotation;
  std::unique_ptr<ZPChannel> opacity;
  std::unique_ptr<ZPChannel> on;
  // Delay in composition frames: with an offset of 10, composition frame 25 shows the input at 15,
  // counted at the composition's rate.
  std::unique_ptr<ZPChannel> offset;
  // Its shapes are made dynamically and go with it.
  std::unique_ptr<ZPChannelFolder> masks;
  std::unique_ptr<ZPChannel> invert;
  // Made by a script line before its input was connected, and not placed by any line since.
  bool placeOnConnect = false;
};

// Members are destroyed from the last to the first, so the coordinates go before the position
// folder they lie in, and that goes before the light's own folder.
struct CompositeOperator::Light {
  int32_t type = 0;
  std::unique_ptr<ZPChannelFolder> folder;
  std::unique_ptr<ZPChannelFolder> position;
  std::unique_ptr<ZPChannel> x;
  std::unique_ptr<ZPChannel> y;
  std::unique_ptr<ZPChannel> z;
  std::unique_ptr<ZPChannel> intensity;
};

// ---- Construction ----

CompositeOperator::CompositeOperator(ZPCreationContext* context, ZPOperatorDesc* desc)
    : ZPOperator(context ? context->GetUniqueID() : 0, desc),
      self_(std::make_shared<CompositeOperator*>(this)) {
  // GetRootChannel makes the root on first use and returns null when memory runs out. The settings
  // then stay null, which is why Is3D, IsTransparent and GetBackground test them.
  ZPChannelFolder* root = GetRootChannel();
  if (!root) return;
  settings_ = std::make_unique<ZPChannelFolder>(root, "Composition", kSettingsID);
  background_ = std::make_unique<ZPChannelFolderRGBColor>(settings_.get(), "Background",
                                                          0x000000ffu, 0, 0, kBackgroundID);
  options_ = std::make_unique<ZPChannelFolder>(settings_.get(), "Options", kOptionsID);
  threeD_ = std::make_unique<ZPChannelBool>(options_.get(), "3-D", 0.0, 0, k3DID);
  transparent_ = std::make_unique<ZPChannelBool>(options_.get(), "Transparent Background", 0.0,
                                                 0, kTransparentID);
  // Covers the settings made so far. Layers and lights come later, so EnsureLayer and NewLight
  // make the same call for their own folders.
  SetChannelOperators(root, this);
  // The operators selected at creation become layers in the order of selection. The first of them
  // with a usable size also gives the composition its format, through AdoptFormat.
  if (!context) return;
  for (uint32_t i = 0; i < context->NumSelectedOperators(); ++i)
    AddLayer(context->GetSelectedOperator(i));
}

CompositeOperator::~CompositeOperator() {
  // The trackers go first: their folders lie in the channel tree that goes below.
  trackerContexts_.clear();
  // The script manager must not keep addressing a folder that goes now.
  if (ZPScriptManager* scripts = ZPScriptManager::GetManager()) {
    // The current channel may lie deep inside a layer, so the walk goes up the parents to see
    // whether it ends in this operator's root.
    for (ChannelHeader* current = scripts->GetCurrentChannel(); current;
         current = current->parent) {
      if (root_ && current == static_cast<ChannelHeader*>(root_.get())) {
        scripts->SetCurrentChannel(nullptr);
        break;
      }
    }
  }
  *self_ = nullptr;
  // What lies in the tree goes before the folder that holds it: lights and layers first, then the
  // option switches, their folder, the background, the settings folder and at last the root.
  lights_.clear();
  retired_.clear();
  layers_.clear();
  transparent_.reset();
  threeD_.reset();
  options_.reset();
  background_.reset();
  settings_.reset();
  root_.reset();
}

// Returns null both without a context and when the allocation fails, so the caller has to check.
ZPOperator* CompositeDesc::CreateOperator(ZPCreationContext* context) {
  return context ? new (std::nothrow) CompositeOperator(context, this) : nullptr;
}

// strncpy fills the rest with zeros, so the buffer must have room for kNameTextSize - 1 bytes
// however short the text is.
void CompositeDesc::GetCategoryName(char* buffer) const {
  std::strncpy(buffer, "Sources", kNameTextSize - 1);
}

void CompositeDesc::GetNameText(char* buffer) const {
  std::strncpy(buffer, "Composite", kNameTextSize - 1);
}

// ---- Layers and lights ----

CompositeOperator::Layer* CompositeOperator::GetLayer(int32_t index) const {
  // The index may be anything, including the -1 of FindLayer, so GetLayer(FindLayer(point)) needs
  // no check in between.
  return index >= 0 && index < GetLayerCount() ? layers_[static_cast<size_t>(index)].get()
                                               : nullptr;
}

// Gives the place in the current list, which changes as layers are moved or removed; the point
// stays. Retired layers are not searched.
int32_t CompositeOperator::FindLayer(uint32_t point) const {
  for (int32_t i = 0; i < GetLayerCount(); ++i)
    if (layers_[static_cast<size_t>(i)]->point == point) return i;
  return -1;
}

ZPOperator* CompositeOperator::GetLayerInput(int32_t index) const {
  const Layer* layer = GetLayer(index);
  return layer && layer->input ? layer->input->GetOperator() : nullptr;
}

ChannelHeader* CompositeOperator::GetLightFolder(int32_t index) const {
  return index >= 0 && index < GetLightCount() ? lights_[static_cast<size_t>(index)]->folder.get()
                                               : nullptr;
}

// The channel still belongs to the layer. It outlives RemoveLayer, which retires the layer with
// its channels, but it is then no longer in the root's tree.
ChannelHeader* CompositeOperator::GetLayerChannel(int32_t index, LayerChannel id) const {
  const Layer* layer = GetLayer(index);
  if (!layer) return nullptr;
  // There is no default label, so that the compiler can warn when LayerChannel gains a value
  // without a case here.
  switch (id) {
    case kPositionID: return layer->position.get();
    case kAnchorID: return layer->anchor.get();
    case kScaleXID: return layer->scaleX.get();
    case kScaleYID: return layer->scaleY.get();
    case kScaleLinkedID: return layer->linked.get();
    case kRotationID: return layer->rotation.get();
    case kOpacityID: return layer->opacity.get();
    case kOnID: return layer->on.get();
    case kTimeOffsetID: return layer->offset.get();
    case kMasksID: return layer->masks.get();
    case kInvertMasksID: return layer->invert.get();
  }
  return nullptr;
}

// Only the two point channels have this type; for the other ids the result is null, as it is for a
// bad index.
ZPChannel2DPoint* CompositeOperator::GetLayerPoint(int32_t index, LayerChannel id) const {
  const Layer* layer = GetLayer(index);
  if (!layer) return nullptr;
  if (id == kPositionID) return layer->position.get();
  if (id == kAnchorID) return layer->anchor.get();
  return nullptr;
}

ZPChannelFolder* CompositeOperator::GetLayerMasks(int32_t index) const {
  const Layer* layer = GetLayer(index);
  return layer ? layer->masks.get() : nullptr;
}

// Objects are numbered from 1, which is neither a layer nor a light; the layers follow from 2 and
// the lights after them. With three layers and one light the range is 1 to 5: 2 to 4 are the
// layers and 5 is the light.
void CompositeOperator::SetCurrentObject(int32_t object) {
  const int32_t last = 1 + GetLayerCount() + GetLightCount();
  currentObject_ = std::clamp(object, 1, std::max(1, last));
}

int32_t CompositeOperator::GetCurrentLayer() const {
  // The reverse of the index + 2 used when a layer is selected. Object 1 gives -1 and fails the
  // range test, and a light's number lies past the last layer.
  const int32_t index = currentObject_ - 2;
  return index >= 0 && index < GetLayerCount() ? index : -1;
}

// Returns the layer of `point` and makes it when there is none. A NewLayer line and the connection
// may arrive in either order; the second one finds the layer that the first one made.
CompositeOperator::Layer* CompositeOperator::EnsureLayer(uint32_t point) {
  if (point == 0 || point > kMaxPoint) return nullptr;
  if (const int32_t found = FindLayer(point); found >= 0) return GetLayer(found);
  ZPChannelFolder* root = GetRootChannel();
  if (!root) return nullptr;
  auto layer = std::make_unique<Layer>();
  layer->point = point;
  const std::string name = "Layer " + std::to_string(point);
  layer->folder = std::make_unique<ZPChannelFolder>(root, name.c_str(), point);
  ZPChannelFolder* folder = layer->folder.get();
  layer->position =
      std::make_unique<ZPChannel2DPoint>(folder, "Position", 0.0, 0.0, 1, kPositionID);
  layer->anchor = std::make_unique<ZPChannel2DPoint>(folder, "Anchor Point", 0.0, 0.0, 1,
                                                     kAnchorID);
  layer->scaleX = std::make_unique<ZPChannelPercent>(folder, "Scale X", 1.0, 1, kScaleXID);
  layer->scaleY = std::make_unique<ZPChannelPercent>(folder, "Scale Y", 1.0, 1, kScaleYID);
  layer->scaleX->SetMinMax(-kMaxScale, kMaxScale);
  layer->scaleY->SetMinMax(-kMaxScale, kMaxScale);
  layer->linked = std::make_unique<ZPChannelBool>(folder, "Scale Linked", 1.0, 0, kScaleLinkedID);
  layer->rotation = std::make_unique<ZPChannelAngle>(folder, "Rotation", 0.0, 1, kRotationID);
  layer->opacity = std::make_unique<ZPChannelPercent>(folder, "Opacity", 1.0, 1, kOpacityID);
  layer->on = std::make_unique<ZPChannelBool>(folder, "On", 1.0, 1, kOnID);
  layer->offset = std::make_unique<ZPChannelDouble>(folder, "Time Offset", 0.0, 1, kTimeOffsetID);
  layer->masks = std::make_unique<ZPChannelFolder>(folder, "Masks", kMasksID);
  layer->invert = std::make_unique<ZPChannelBool>(folder, "Invert Masks", 0.0, 1, kInvertMasksID);
  SetChannelOperators(folder, this);
  // Stays above the highest point taken so far: making layer 7 raises it to at least 8. AddLayer
  // thus does not give a new layer the point of one kept for undo.
  nextPoint_ = std::max(nextPoint_, point + 1);
  layers_.push_back(std::move(layer));
  // There is no input yet, so the anchor is put at the middle of the composition size for now. The
  // flag below lets ConnectReference do it again with the input's size, unless a position or
  // anchor change comes first.
  PlaceLayer(*layers_.back());
  layers_.back()->placeOnConnect = true;
  Damage();
  return layers_.back().get();
}

// Centres the input on the composition by putting the middle of both at the same spot. A 640 by
// 480 input in a 1920 by 1080 composition gets position 960, 540 and anchor 320, 240. Without an
// input, or with one that reports no size, the composition's size stands in.
void CompositeOperator::PlaceLayer(Layer& layer) {
  double w = width_;
  double h = height_;
  if (ZPOperator* input = layer.input ? layer.input->GetOperator() : nullptr) {
    ZPOutputMetrics metrics;
    input->GetOutputMetrics(&metrics, ZPInputParams(KWTimeValue{0.0, rate_}));
    if (metrics.width > 0 && metrics.height > 0) {
      w = metrics.width;
      h = metrics.height;
    }
  }
  SetNow(layer.position->GetX(), width_ / 2.0);
  SetNow(layer.position->GetY(), height_ / 2.0);
  SetNow(layer.anchor->GetX(), w / 2.0);
  SetNow(layer.anchor->GetY(), h / 2.0);
}

void CompositeOperator::AdoptFormat(ZPOperator* input) {
  // The format is taken once. ReadSettings sets the same flag, so a loaded composition is not
  // resized by the first input added to it.
  if (hasFormat_ || !input) return;
  ZPStaticFormat format;
  input->GetStaticFormat(&format);
  ZPOutputMetrics metrics;
  input->GetOutputMetrics(&metrics, ZPInputParams(KWTimeValue{0.0, format.frameRate}));
  // Leaves hasFormat_ off, so the next input added can still set the format.
  if (metrics.width < 1 || metrics.height < 1) return;
  hasFormat_ = true;
  // The size is capped because ReadSettings refuses a larger one: a composition saved above the
  // limit would lose its settings when read back.
  width_ = std::min(metrics.width, kMaxSize);
  height_ = std::min(metrics.height, kMaxSize);
  type_ = metrics.bitmapType;
  aspect_ = metrics.pixelAspect > 0.0 ? metrics.pixelAspect : 1.0;
  // An unusable rate leaves the earlier one in place, as the rate is a divisor when layer times
  // are worked out.
  if (format.frameRate > 0.0 && std::isfinite(format.frameRate)) rate_ = format.frameRate;
  duration_ = std::max(1, format.frameCount);
  fieldOrder_ = format.fieldOrder;
}

int32_t CompositeOperator::AddLayer(ZPOperator* input) {
  if (!input) return -1;
  AdoptFormat(input);
  // Copied first, because EnsureLayer moves nextPoint_ on while the reference is being connected.
  const uint32_t point = nextPoint_;
  if (!input->AddReferenceChecked(this, point, nullptr)) return -1;
  // The layer is not made here but by ConnectReference during the call above. If that made none,
  // the look-up gives -1 and the caller sees a failure.
  const int32_t index = FindLayer(point);
  if (Layer* layer = GetLayer(index)) PlaceLayer(*layer);
  return index;
}

// Takes the layer out of the list and the channel tree but keeps the object, so that RestoreLayers
// can bring back the same layer with its channels and masks.
void CompositeOperator::RemoveLayer(int32_t index) {
  Layer* layer = GetLayer(index);
  if (!layer) return;
  if (ZPScriptManager* scripts = ZPScriptManager::GetManager()) {
    for (ChannelHeader* current = scripts->GetCurrentChannel(); current;
         current = current->parent)
      if (current == static_cast<ChannelHeader*>(layer->folder.get()))
        scripts->SetCurrentChannel(nullptr);
  }
  if (ZPOperatorReference* reference = layer->input) {
    // Fetched before RemoveAndDelete, since the reference cannot be asked for its operator
    // afterwards.
    ZPOperator* input = reference->GetOperator();
    reference->RemoveAndDelete();
    // The input stays in the workspace when nothing else uses it.
    if (input && input->GetReferenceCount() == 0) input->AddReference(nullptr, 0, nullptr);
  }
  layer->input = nullptr;
  CloseLayerChannelsPalette(*this);
  // A retired folder has no parent. RestoreLayers tests for that to tell which folders it has to
  // put back into the tree.
  if (ZPChannelFolder* root = GetRootChannel()) root->RemoveChannel(*layer->folder);
  retired_.push_back(std::move(layers_[static_cast<size_t>(index)]));
  layers_.erase(layers_.begin() + index);
  // The range has shrunk and the old number may lie past its end: with three layers and no lights,
  // object 4 becomes 3.
  SetCurrentObject(currentObject_);
  Damage();
}

// `to` is the index the layer has after the move. The layer is taken out first, so no correction
// is needed: moving 0 to 2 in A B C leaves B C, and inserting at 2 gives B C A.
void CompositeOperator::MoveLayer(int32_t index, int32_t to) {
  if (!GetLayer(index)) return;
  to = std::clamp(to, 0, GetLayerCount() - 1);
  if (to == index) return;
  std::unique_ptr<Layer> moved = std::move(layers_[static_cast<size_t>(index)]);
  layers_.erase(layers_.begin() + index);
  layers_.insert(layers_.begin() + to, std::move(moved));
  // Nothing has touched currentObject_ yet, so comparing it with the old index tells whether the
  // moved layer was the current one. The selection then goes along with it.
  if (GetCurrentLayer() == index) currentObject_ = to + 2;
  Damage();
}

// ---- Undo of layer list edits ----

namespace {

// A captured set of connections is a file, and LayerState holds its path. An empty path means that
// nothing was captured.
void DeleteCapture(const std::string& path) {
  if (path.empty()) return;
  KWFileSpec spec{path};
  DeleteFileKW(&spec);
}

// Swaps the composition's layer list between its states before and after one edit.
class LayerListUndoItem : public ZPUndoItem {
 public:
  LayerListUndoItem(const char* name, std::weak_ptr<CompositeOperator*> op,
                    CompositeOperator::LayerState before, CompositeOperator::LayerState after)
      : ZPUndoItem(name, 0, 1, 1),
        op_(std::move(op)),
        before_(std::move(before)),
        after_(std::move(after)) {}
  // The item owns both capture files and they are needed for as long as it can be swapped, so they
  // are deleted here and not after a swap.
  ~LayerListUndoItem() override {
    DeleteCapture(before_.connections);
    DeleteCapture(after_.connections);
  }

  void Swap() override {
    // The operator may be gone before its undo items. They share a pointer to it that its
    // destructor sets to null, so both the lock and the pointer inside are tested.
    const std::shared_ptr<CompositeOperator*> op = op_.lock();
    // The first swap undoes the edit, the second redoes it, and so on: counts 0 and 2 restore the
    // state before, 1 and 3 the state after.
    if (op && *op) (*op)->RestoreLayers(swaps_ % 2 == 0 ? before_ : after_);
    ++swaps_;
  }

 private:
  std::weak_ptr<CompositeOperator*> op_;
  CompositeOperator::LayerState before_;
  CompositeOperator::LayerState after_;
  int32_t swaps_ = 0;
};

}  // namespace

// The order holds plain pointers, which stay good because a removed layer is retired and not
// freed. Without an operator manager the path stays empty, and Commit then records no step.
CompositeOperator::LayerState CompositeOperator::CaptureLayers() const {
  LayerState state;
  for (const auto& layer : layers_) state.order.push_back(layer.get());
  state.current = currentObject_;
  if (ZPOperatorManager* operators = OperatorManagerZP())
    state.connections = operators->CaptureAllConnections();
  return state;
}

CompositeOperator::LayerEdit::LayerEdit(CompositeOperator& op)
    : op_(op), before_(op.CaptureLayers()) {}

// Deletes the capture of an edit that was never committed, as when DropOperator fails to add its
// layer. After a successful Commit the path is empty and nothing happens.
CompositeOperator::LayerEdit::~LayerEdit() { DeleteCapture(before_.connections); }

void CompositeOperator::LayerEdit::Commit(const char* name) {
  // The edit has to be finished by now, since the new state is read from the operator at this
  // point. The one before was taken when the LayerEdit was made.
  LayerState after = op_.CaptureLayers();
  // Without captures the connections could not be put back; an unchanged list is no step.
  if (before_.connections.empty() || after.connections.empty() ||
      after.order == before_.order || !UndoManagerZP()) {
    // Only the new capture is deleted here; the one in before_ is left to the destructor.
    DeleteCapture(after.connections);
    return;
  }
  new (std::nothrow) LayerListUndoItem(name, op_.self_, std::move(before_), std::move(after));
  // The undo item has the file now. A plain reset makes sure that no path is left behind, with
  // which the destructor would delete the capture the item still needs.
  before_ = LayerState();
}

void CompositeOperator::RestoreLayers(const LayerState& state) {
  // Both lists go into one pool, because the wanted state may name layers that are retired now,
  // and layers in the list now may have to be retired.
  std::vector<std::unique_ptr<Layer>> pool;
  for (auto& layer : layers_) pool.push_back(std::move(layer));
  for (auto& layer : retired_) pool.push_back(std::move(layer));
  layers_.clear();
  retired_.clear();
  // A layer taken out leaves a null pointer in the pool, so it cannot be found twice, and what is
  // not null afterwards is what the state does not name.
  auto take = [&](Layer* wanted) -> std::unique_ptr<Layer> {
    for (auto& layer : pool)
      if (layer.get() == wanted) return std::move(layer);
    return nullptr;
  };
  std::vector<std::unique_ptr<Layer>> order;
  for (Layer* wanted : state.order)
    if (std::unique_ptr<Layer> layer = take(wanted)) order.push_back(std::move(layer));
  for (auto& layer : pool)
    if (layer) retired_.push_back(std::move(layer));
  if (order.size() != state.order.size()) {
    // Not a state of this list: everything stays as it was.
    for (auto& layer : order) retired_.push_back(std::move(layer));
    return;
  }
  // What the state is made of again, by the captured connections: every edge goes first, so
  // that each layer's input and the workspace's root list come back as they were.
  ZPNotificationManager* notifier = NotificationManagerZP();
  // Held back until the connections are complete again. The resume near the end must be reached,
  // so no return may be put in between.
  if (notifier) notifier->SuspendProcessNotification();
  ZPOperatorManager* operators = OperatorManagerZP();
  if (operators) operators->RemoveAllConnections();
  CloseLayerChannelsPalette(*this);
  ZPChannelFolder* root = GetRootChannel();
  ZPScriptManager* scripts = ZPScriptManager::GetManager();
  for (auto& layer : retired_) {
    // The references went with the connections, so the old pointers must not be used again. A
    // retired layer stays without an input until a state brings it back.
    layer->input = nullptr;
    if (scripts) {
      for (ChannelHeader* current = scripts->GetCurrentChannel(); current;
           current = current->parent)
        if (current == static_cast<ChannelHeader*>(layer->folder.get()))
          scripts->SetCurrentChannel(nullptr);
    }
    if (root) root->RemoveChannel(*layer->folder);
  }
  layers_ = std::move(order);
  for (auto& layer : layers_) {
    layer->input = nullptr;
    // Layers that were in the list before still have their folder in the tree, and adding it again
    // would enter it twice.
    if (root && !layer->folder->GetParent()) root->AddChannelBack(*layer->folder);
  }
  currentObject_ = state.current;
  // Clamped after layers_ has its new contents, since the range depends on the number of layers.
  SetCurrentObject(currentObject_);
  // Must follow the rebuilding of layers_: connections find their layer by its point, and for a
  // point that is not in the list EnsureLayer would make a new, empty layer.
  if (operators) operators->RestoreAllConnections(state.connections);
  Damage();
  if (ZPGlobalCacheManager* cache = ZPGlobalCacheManager::GetInstance()) cache->FlushAll();
  if (notifier) notifier->ResumeProcessNotification();
  if (auto* list = dynamic_cast<ZPViewPalette*>(FindPalette(CompositeLayersPaletteId())))
    RefreshCompositePalettes(*this, list->GetRoute());
}

int32_t CompositeOperator::DropOperator(ZPOperator* dropped, int32_t test) {
  if (!dropped || dropped == this) return 0;
  // A test answers whether the drop would be taken and changes nothing. The operator itself was
  // refused above, since it cannot be its own input.
  if (test) return 1;
  // Captures the old state, so it has to come before AddLayer.
  LayerEdit edit(*this);
  const int32_t index = AddLayer(dropped);
  if (index < 0) return 0;
  SetCurrentObject(index + 2);
  edit.Commit("Add Layer");
  if (auto* list = dynamic_cast<ZPViewPalette*>(FindPalette(CompositeLayersPaletteId())))
    RefreshCompositePalettes(*this, list->GetRoute());
  return 1;
}

CompositeOperator::Light* CompositeOperator::NewLight(int32_t type) {
  ZPChannelFolder* root = GetRootChannel();
  if (!root) return nullptr;
  auto light = std::make_unique<Light>();
  light->type = type;
  // Numbered from the count: the first light gets kLightBase + 1 and the name "Light 1". The ids
  // of the channels below count within their own folder, so X and the position folder can both
  // have 1.
  const uint32_t id = kLightBase + static_cast<uint32_t>(lights_.size()) + 1;
  const std::string name = "Light " + std::to_string(lights_.size() + 1);
  light->folder = std::make_unique<ZPChannelFolder>(root, name.c_str(), id);
  light->position = std::make_unique<ZPChannelFolder>(light->folder.get(), "Position", 1);
  light->x = std::make_unique<ZPChannelDouble>(light->position.get(), "X", 0.0, 1, 1);
  light->y = std::make_unique<ZPChannelDouble>(light->position.get(), "Y", 0.0, 1, 2);
  light->z = std::make_unique<ZPChannelDouble>(light->position.get(), "Z", 0.0, 1, 3);
  light->intensity =
      std::make_unique<ZPChannelPercent>(light->folder.get(), "Intensity", 1.0, 1, 2);
  SetChannelOperators(light->folder.get(), this);
  lights_.push_back(std::move(light));
  return lights_.back().get();
}

bool CompositeOperator::Is3D() const {
  return threeD_ && threeD_->CurrentValue() != 0.0;
}

bool CompositeOperator::IsTransparent() const {
  return transparent_ && transparent_->CurrentValue() != 0.0;
}

bool CompositeOperator::IsEnabled() const {
  // Reads root_ itself, so that asking does not make the root. An operator without one counts as
  // switched on.
  return !root_ || root_->GetEnableState();
}

// The operator to hand requests to while the composite is switched off, or null. Only the first
// layer is considered, and its placement, opacity and masks play no part. If that layer has no
// input, GetResultSub draws the background alone.
ZPOperator* CompositeOperator::PassThroughInput() const {
  if (IsEnabled() || layers_.empty() || !layers_.front()->input) return nullptr;
  return layers_.front()->input->GetOperator();
}

void CompositeOperator::NoteLayerPlaced(ChannelHeader* channel) {
  // Climbs from the changed channel to the one directly inside a layer's folder. For the X of a
  // position this is the position itself, and the layer then counts as placed. A rotation change
  // stops at the rotation and leaves the flag alone.
  for (ChannelHeader* up = channel; up && up->parent; up = up->parent) {
    for (const auto& layer : layers_) {
      if (up->parent != static_cast<ChannelHeader*>(layer->folder.get())) continue;
      if (up == static_cast<ChannelHeader*>(layer->position.get()) ||
          up == static_cast<ChannelHeader*>(layer->anchor.get()))
        layer->placeOnConnect = false;
      return;
    }
  }
}

KWFloatRGB CompositeOperator::GetBackground(double time) const {
  KWFloatRGB color{0.0, 0.0, 0.0, 1.0};
  if (background_) background_->GetColor(time, color);
  // The colour's own alpha is not used; whether the background is see-through is decided by
  // IsTransparent.
  color.alpha = 1.0;
  return color;
}

// ---- Connections ----

uint32_t CompositeOperator::GetConnectionPoint(ZPOperatorReference* reference) {
  for (const auto& layer : layers_)
    if (reference && layer->input == reference) return layer->point;
  return 0;
}

int32_t CompositeOperator::GetNumConnections() { return GetLayerCount(); }

void CompositeOperator::GetConnectionInfo(int32_t index, ZPConnectionInfo* info) {
  const Layer* layer = GetLayer(index);
  if (!info || !layer) return;
  info->reference = layer->input;
  // A long name is cut. strncpy then writes no end mark, so one is set below.
  std::strncpy(info->name, layer->folder ? layer->folder->GetName() : "Layer",
               ZPConnectionInfo::kNameSize - 1);
  info->name[ZPConnectionInfo::kNameSize - 1] = '\0';
  info->point = layer->point;
  info->word = 1;
}

uint32_t CompositeOperator::GetMainConnectionPoint() {
  // With no layers the answer is point 1, so that the first connection made there lets
  // ConnectReference create layer 1.
  return layers_.empty() ? 1u : layers_.front()->point;
}

ZPOperatorReference* CompositeOperator::GetReferenceFromConnectionPoint(uint32_t point) {
  const Layer* layer = GetLayer(FindLayer(point));
  return layer ? layer->input : nullptr;
}

void CompositeOperator::MakeToolCatalog(ZPView* view) { AddCompositeMaskTools(*this, view); }

ZPOperatorReference* CompositeOperator::GetNextOperator() {
  return layers_.empty() ? nullptr : layers_.front()->input;
}

// Connections reach the layer list here, and an unused point gets a new layer. A layer connected
// again keeps its place, because placeOnConnect is switched off after the first time.
void CompositeOperator::ConnectReference(ZPOperatorReference* reference, uint32_t point) {
  Layer* layer = EnsureLayer(point);
  if (!layer) return;
  layer->input = reference;
  // A layer written by hand without its channels is placed by its input's size, as a layer
  // added in the palette is; one whose place was given keeps it.
  if (layer->placeOnConnect && reference && reference->GetOperator()) PlaceLayer(*layer);
  layer->placeOnConnect = false;
  Damage();
}

void CompositeOperator::DisconnectReference(ZPOperatorReference* reference) {
  // The layer stays in the list with its channels and masks and merely draws nothing until it is
  // connected again.
  for (auto& layer : layers_)
    if (reference && layer->input == reference) layer->input = nullptr;
  Damage();
}

// ---- Root channel ----

ChannelHeader* CompositeOperator::RootChannel() const { return GetRootChannel(); }

ZPChannelFolder* CompositeOperator::GetRootChannel() const {
  // Made on demand even from const methods. When the allocation fails the result is null and the
  // next call tries again, so callers check it.
  if (!root_) root_.reset(new (std::nothrow) ZPRootChannel(this));
  return root_.get();
}

void CompositeOperator::BuildChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                                              ZPOperatorReference* reference) {
  BuildRootChannelHierarchy(builder, entry, reference);
  // The workspace goes on from here through the first layer's input alone (GetNextOperator):
  // the other layers' inputs, each with the operators that feed it, are listed here, so that
  // every layer's operator has its row in the workspace list and in the operator picker.
  ZPWorkspace* workspace = GetWorkspaceLink()->workspace;
  // Without a workspace this is 0 and the loop below lists nothing.
  const int32_t maxSteps = workspace ? List_Entries(&workspace->GetOperatorList()) : 0;
  // The chain of this reference is followed by the workspace itself, so listing it here too would
  // give its operators a second row.
  const ZPOperatorReference* main = GetNextOperator();
  for (const auto& layer : layers_) {
    if (!layer->input || layer->input == main) continue;
    // A broken chain that loops stops after as many steps as the workspace has operators.
    ZPOperatorReference* chained = layer->input;
    for (int32_t step = 0; chained && step < maxSteps; ++step) {
      ZPOperator* op = chained->GetOperator();
      if (!op) break;
      op->BuildChannelHierarchy(builder, entry, chained);
      chained = op->GetNextOperator();
    }
  }
}

int32_t CompositeOperator::GetThingEnableState(ChannelHeader* channel) {
  // Only the root can be switched on and off; 0 is the answer for any other channel.
  return root_ && channel == static_cast<ChannelHeader*>(root_.get()) ? root_->GetEnableState()
                                                                        : 0;
}

void CompositeOperator::SetThingEnableState(ChannelHeader* channel, int32_t state) {
  if (!root_ || channel != static_cast<ChannelHeader*>(root_.get())) return;
  root_->SetEnableState(state);
  Damage();
}

void CompositeOperator::SetName(ChannelHeader* channel, const char* name) {
  if (!channel || !name) return;
  channel->SetName(name);
  // The root's name is also the operator's, so renaming it has to update that as well.
  if (root_ && channel == static_cast<ChannelHeader*>(root_.get())) UpdateName(0, 1);
}

void CompositeOperator::ChannelChanged(ChannelHeader* channel, int32_t final) {
  NoteLayerPlaced(channel);
  Damage();
  ZPOperator::ChannelChanged(channel, final);
}

// ---- Commands ----

uint32_t CompositeOperator::StringToToken(const char* word) {
  return ZPScriptManager::StringToToken(kCommands, word);
}

void CompositeOperator::ExecuteCommand(uint32_t token, ZPChunkReader* reader) {
  if (!reader) return;
  ZPScriptManager* scripts = ZPScriptManager::GetManager();
  switch (token) {
    case kCompositionSettingsExt:
      ReadSettings(*reader);
      break;
    case kNewLayer: {
      uint32_t point = 0;
      if (reader->NextLong(&point)) EnsureLayer(point);
      break;
    }
    case kNewLight: {
      int32_t type = 0;
      reader->NextLong(&type);
      Light* light = NewLight(type);
      // The new light's folder becomes the current channel, so that the SetName line Save writes
      // right after NewLight names this light.
      if (light && scripts) scripts->SetCurrentChannel(light->folder.get());
      break;
    }
    case kSetName: {
      std::string name;
      if (!reader->NextString(name) || !scripts) break;
      ChannelHeader* current = scripts->GetCurrentChannel();
      // Only a folder of this operator's own tree is renamed.
      for (ChannelHeader* up = current; up; up = up->parent) {
        if (root_ && up == static_cast<ChannelHeader*>(root_.get())) {
          SetName(current, name.c_str());
          break;
        }
      }
      break;
    }
    case kMaskLayer: {
      uint32_t point = 0;
      // A line without a number gives 0, which no layer has, so the Mask lines after it are
      // dropped instead of landing in the layer named before.
      maskPoint_ = reader->NextLong(&point) ? point : 0;
      break;
    }
    case kMask: {
      ZPChannelFolder* masks = GetLayerMasks(FindLayer(maskPoint_));
      if (!masks) break;
      auto* shape = new (std::nothrow) ZPChannelPolygon(masks, "Mask", 0u);
      if (!shape) break;
      // Marks the shape as allocated on its own, so that it is deleted along with its folder; no
      // member of Layer holds it.
      shape->SetDynamicAllocation(1);
      // A line that does not read leaves no half-made shape behind.
      if (!shape->ExecuteCommand(reader)) {
        delete shape;
        break;
      }
      // The shape was made after EnsureLayer gave the layer's channels their operator, so it needs
      // this itself.
      shape->SetOperators(this);
      Damage();
      break;
    }
    case kSetCurrentObject: {
      int32_t object = 1;
      reader->NextLong(&object);
      // Lights count in the range, so this line works as intended only after the layers and lights
      // have been made. Save writes it behind them.
      SetCurrentObject(object);
      if (scripts) scripts->SetCurrentChannel(GetRootChannel());
      break;
    }
    default:
      break;
  }
}

void CompositeOperator::ReadSettings(ZPChunkReader& reader) {
  // The values are read in the order in which Save writes them, and both lists must change
  // together.
  int32_t width = 0;
  int32_t height = 0;
  int32_t type = kwBitmapRGBA8;
  double aspect = 1.0;
  double rate = 0.0;
  int32_t duration = 0;
  int32_t fieldOrder = 0;
  reader.NextLong(&width);
  reader.NextLong(&height);
  reader.NextLong(&type);
  reader.NextDouble(&aspect);
  reader.NextDouble(&rate);
  reader.NextLong(&duration);
  reader.NextLong(&fieldOrder);
  // Tested before any member is written, so a line with a bad size changes nothing at all.
  if (width < 1 || height < 1 || width > kMaxSize || height > kMaxSize) return;
  hasFormat_ = true;
  width_ = width;
  height_ = height;
  // A number outside the known bitmap types would be an invalid enum value after the cast, so it
  // falls back to RGBA8.
  type_ = type >= kwBitmapRGBA8 && type <= kwBitmapRGBAFloat ? static_cast<KWBitmapType>(type)
                                                             : kwBitmapRGBA8;
  aspect_ = std::isfinite(aspect) && aspect > 0.0 ? aspect : 1.0;
  if (std::isfinite(rate) && rate > 0.0) rate_ = rate;
  duration_ = std::max(1, duration);
  fieldOrder_ = std::clamp(fieldOrder, 0, 2);
  Damage();
}

int32_t CompositeOperator::Save(ZPChunkWriter* writer) {
  if (!writer) return 0;
  // `ok` turns false at the first failed write and the tests below then skip the rest. The order
  // matters on reading: layers come before the masks that name them, and the channel values last,
  // when their folders exist.
  bool ok = writer->StartChunk(kCommands, kCompositionSettingsExt) && writer->WriteLong(width_) &&
            writer->WriteLong(height_) && writer->WriteLong(type_) &&
            writer->WriteDouble(aspect_) && writer->WriteDouble(rate_) &&
            writer->WriteLong(duration_) && writer->WriteLong(fieldOrder_) && writer->EndChunk();
  for (const auto& layer : layers_)
    ok = ok && writer->StartChunk(kCommands, kNewLayer) &&
         writer->WriteLong(static_cast<int32_t>(layer->point)) && writer->EndChunk();
  for (const auto& layer : layers_) {
    bool named = false;
    for (ZPChannelBase& child : layer->masks->GetChannels()) {
      auto* shape = dynamic_cast<ZPChannelPolygon*>(&child);
      if (!shape || !ok) continue;
      // The MaskLayer line is written once, before the layer's first mask. A layer 3 with two
      // masks gives MaskLayer 3, Mask, Mask, and a layer without masks gives no line.
      if (!named)
        ok = writer->StartChunk(kCommands, kMaskLayer) &&
             writer->WriteLong(static_cast<int32_t>(layer->point)) && writer->EndChunk();
      named = true;
      ok = ok && shape->SaveScript(writer, kCommands, kMask) != 0;
    }
  }
  for (const auto& light : lights_)
    ok = ok && writer->StartChunk(kCommands, kNewLight) && writer->WriteLong(light->type) &&
         writer->EndChunk() && writer->StartChunk(kCommands, kSetName) &&
         writer->WriteString(light->folder->GetName()) && writer->EndChunk();
  // Also takes the following paths back to the root.
  ok = ok && writer->StartChunk(kCommands, kSetCurrentObject) && writer->WriteLong(currentObject_) &&
       writer->EndChunk();
  ZPChannelFolder* root = GetRootChannel();
  if (ok && root) {
    writer->SetCurrentChannel(root);
    ok = writer->WriteChannels(root);
  }
  return ok ? 1 : 0;
}

// ---- Format and results ----

void CompositeOperator::GetStaticFormat(ZPStaticFormat* format) {
  if (!format) return;
  format->frameCount = duration_;
  format->frameRate = rate_;
  format->fieldOrder = fieldOrder_;
  // The format holds for the whole composition, so an animated background is represented by its
  // colour at frame 0.
  const KWFloatRGB color = GetBackground(0.0);
  format->background[0] = color.red;
  format->background[1] = color.green;
  format->background[2] = color.blue;
  format->background[3] = IsTransparent() ? 0.0 : 1.0;
  ZPChannelFolder* root = GetRootChannel();
  const char* name = root ? root->GetName() : nullptr;
  // A name already in the structure is kept; the root's name only fills an empty one.
  if (format->name[0] != '\0' || !name) return;
  std::strncpy(format->name, name, ZPStaticFormat::kNameSize - 1);
  format->name[ZPStaticFormat::kNameSize - 1] = '\0';
}

bool CompositeOperator::ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) {
  if (!id || id->type != kPacketBitmap) return false;
  // Switched off with an input, the request travels on to that input, which fills it.
  return PassThroughInput() == nullptr;
}

void CompositeOperator::GetOutputMetricsSub(ZPOutputMetrics* metrics,
                                            const ZPResultDesc* request) {
  if (!metrics) return;
  // While switched off the input's size is reported, since its picture is handed on as it is.
  if (ZPOperator* input = PassThroughInput(); input && request) {
    input->GetOutputMetrics(metrics, *request);
    return;
  }
  metrics->width = width_;
  metrics->height = height_;
  // The composite is made at its full size, so the scaled and unscaled sizes are equal.
  metrics->unscaledWidth = width_;
  metrics->unscaledHeight = height_;
  metrics->bitmapType = type_;
  metrics->pixelAspect = aspect_;
}

namespace {

// One render of the composite: shared read-only by the slices, each writing its own bands.
struct RenderJob {
  // Points into the bitmap of `entry`, so it is good only while the entry is held.
  KWBitmap* out = nullptr;
  float background[3] = {0.0f, 0.0f, 0.0f};
  bool transparent = false;
  std::vector<CompositeLayerRender> layers;
  // The layers' mask coverages, which their renders point into.
  std::vector<std::vector<float>> masks;
  ZPCacheManager* cache = nullptr;
  KWCShdPtr<ZPBitmapCacheEntry> entry;

  // Nothing half-rendered stays in the cache.
  void Discard() {
    // Flushed while the reference is still there to name the entry. Afterwards `entry` is empty,
    // so a second call does nothing, and GetResultSub can tell that the result was discarded.
    if (cache && entry) cache->Flush(entry);
    entry.reset();
  }
};

void RenderSlice(ZPProcessSection::ThreadInfo* info) {
  auto* job = static_cast<RenderJob*>(info->userData);
  const int32_t height = job->out->height;
  // Bands are dealt out in turn, so the threads never share a row. With 100 rows and 4 threads
  // there are 13 bands; thread 1 takes 1, 5 and 9, which are rows 8-15, 40-47 and 72-79, and the
  // last band has only 4 rows. The product is taken in 64 bits so that it cannot overflow.
  for (int32_t band = info->index; int64_t{band} * kBandRows < height; band += info->count) {
    // Checked once per band, so an abort waits for eight rows at most.
    if (info->CheckAbort()) return;
    const int32_t first = band * kBandRows;
    CompositeRows(*job->out, job->background, job->layers.data(),
                  static_cast<int32_t>(job->layers.size()), first,
                  std::min(height, first + kBandRows), job->transparent);
  }
}

void DiscardJob(void* data, const ZPProcessSection::ThreadList*) {
  if (data) static_cast<RenderJob*>(data)->Discard();
}

// True when `input` has a frame at `seconds`. An input of one frame (a still) holds it at
// every time.
bool InInputTime(ZPOperator& input, double seconds) {
  ZPStaticFormat format;
  input.GetStaticFormat(&format);
  if (format.frameCount <= 1) return true;
  const double rate = format.frameRate > 0.0 ? format.frameRate : 30.0;
  // The small addition keeps a product that rounds to just under a whole number, such as
  // 2.9999999999, from falling back to frame 2. An input of 50 frames at 25 per second thus ends
  // at 2.0 seconds, where the frame would be 50.
  const double frame = std::floor(seconds * rate + 1e-6);
  return frame >= 0.0 && frame < format.frameCount;
}

// The closed shapes of `masks` at `frame`, flattened to outlines in composition pixels; the
// shapes drawn in the layer's own pixels go through `layerSpace` (the layer's place at
// `frame`), those saved in composition pixels stay there.
std::vector<CompositeMaskShape> MaskShapes(const ZPChannelFolder& masks, double frame,
                                           const MLMatrix33& layerSpace) {
  std::vector<CompositeMaskShape> shapes;
  for (const ZPChannelBase& child : masks.GetChannels()) {
    const auto* shape = dynamic_cast<const ZPChannelPolygon*>(&child);
    if (!shape || !shape->IsClosed() || shape->GetVertexCount() < 2) continue;
    // A copy fixed at `frame`, so that flattening leaves the animated shape as it is.
    RZStaticPolygon form(*shape, frame);
    form.SetSpace((shape->GetShapeFlags() & RZPolygon::kOwnSpace) ? layerSpace : MLMatrix33());
    form.UpdateTransform(frame);
    if (!form.Flatten(kMaskFlatness)) continue;
    CompositeMaskShape outline;
    for (const KWCMinNode* n = form.GetVertexList().GetHead(); n; n = n->GetNext()) {
      const auto* vertex = static_cast<const RZVertex*>(n);
      // One shape may have several contours, each with its own list of points. The first vertex
      // opens one in any case, since back() below needs it.
      if (outline.empty() || vertex->StartsContour()) outline.emplace_back();
      double x = 0.0, y = 0.0;
      // The position comes in the shape's own space and TransformPoint carries it into the
      // composition. It is stored as x, y, x, y and so on.
      vertex->GetPosition(frame, x, y);
      form.TransformPoint(x, y);
      outline.back().push_back(x);
      outline.back().push_back(y);
    }
    shapes.push_back(std::move(outline));
  }
  return shapes;
}

// Quality 0 takes the nearest pixel, full quality and above is bicubic, and what lies between is
// bilinear.
CompositeFilter FilterFor(uint32_t quality) {
  if (quality >= ZPGlobalOptions::kFullQuality) return CompositeFilter::kBicubic;
  return quality == 0 ? CompositeFilter::kNearest : CompositeFilter::kBilinear;
}

}  // namespace

bool CompositeOperator::GetLayerSpace(int32_t index, double frame, MLMatrix33* toComposition) const {
  Layer* layer = GetLayer(index);
  if (!layer || !toComposition) return false;
  // As the layer is rendered: composition = position + R(rotation) · S · (layer − anchor).
  double px = 0.0, py = 0.0, ax = 0.0, ay = 0.0;
  layer->position->GetPoint(frame, &px, &py);
  layer->anchor->GetPoint(frame, &ax, &ay);
  const double sx = layer->scaleX->GetValue(frame);
  // This choice and the order of steps below must agree with what GetResultSub passes to
  // SetLayerTransform, or masks drawn in layer space would slip off their layer.
  const double sy = layer->linked->GetValue(frame) != 0.0 ? sx : layer->scaleY->GetValue(frame);
  MLMatrix33 space;
  // The steps apply in the order written. With anchor 320, 240, scale 2, no rotation and position
  // 960, 540, the layer point 330, 240 becomes 10, 0, then 20, 0, and ends at 980, 540.
  space.Translate(-Finite(ax, 0.0), -Finite(ay, 0.0));
  space.Scale(Finite(sx, 1.0), Finite(sy, 1.0));
  space.Rotate(Finite(layer->rotation->GetValue(frame), 0.0));
  space.Translate(Finite(px, 0.0), Finite(py, 0.0));
  *toComposition = space;
  return true;
}

bool CompositeOperator::GetShapeSpace(const ZPChannelFolder* folder, double time,
                                      MLMatrix33* toDocument) {
  if (!folder) return false;
  for (size_t i = 0; i < layers_.size(); ++i)
    if (layers_[i]->masks.get() == folder)
      return GetLayerSpace(static_cast<int32_t>(i), time, toDocument);
  return false;
}

void CompositeOperator::GetResultSub(ZPProcessControl* control, const ZPResultDesc* request) {
  ZPPacketRequest* packets = request ? request->GetPacketRequest() : nullptr;
  ZPCacheManager* cache = GetCacheManager();
  if (!control || !packets || !cache) return;
  if (ZPOperator* input = PassThroughInput()) {
    // The request without an identity of its own is answered by the input into our slot.
    ZPResultDesc inputRequest(request->GetTimeValue());
    inputRequest.PrepareResultToPassDown(*request);
    input->GetResult(control, inputRequest);
    return;
  }
  const bool enabled = IsEnabled();
  ZPCacheID id;
  // The slot is where the finished entry goes. Null means that no bitmap was asked for, and the
  // inputs are then not rendered either.
  KWCShdPtr<ZPCacheEntry>* slot = packets->RemovePacket(kPacketBitmap, &id);
  if (!slot) return;
  ZPOutputMetrics metrics;
  GetOutputMetricsSub(&metrics, request);
  const KWTimeValue now = request->GetNodeAdjustedTime();
  const double frame = now.value;
  const double rate = now.rate > 0.0 ? now.rate : rate_;
  const CompositeFilter filter =
      FilterFor(request->GetGlobalOptionsToUse().GetQuality());

  // The inputs first: their results stay held until the composite is written.
  RenderJob job;
  // A layer adds at most one mask, so the list never has to grow while the layers point into its
  // coverages.
  job.masks.reserve(layers_.size());
  // The layers in the job hold plain pointers to the inputs' bitmaps; these references keep the
  // bitmaps from being freed while the slices read them.
  std::vector<KWCShdPtr<ZPBitmapCacheEntry>> held;
  // Switched off without an input: the background alone.
  for (const auto& layer : layers_) {
    ZPOperator* input = layer->input ? layer->input->GetOperator() : nullptr;
    if (!enabled || !input || layer->on->GetValue(frame) == 0.0) continue;
    const float opacity =
        static_cast<float>(std::clamp(Finite(layer->opacity->GetValue(frame), 0.0), 0.0, 1.0));
    // Decided before the input is asked, so that an invisible layer costs no render.
    if (!(opacity > 0.0f)) continue;
    CompositeLayerRender render;
    double px = 0.0, py = 0.0, ax = 0.0, ay = 0.0;
    layer->position->GetPoint(frame, &px, &py);
    layer->anchor->GetPoint(frame, &ax, &ay);
    const double sx = layer->scaleX->GetValue(frame);
    const double sy = layer->linked->GetValue(frame) != 0.0 ? sx : layer->scaleY->GetValue(frame);
    if (!SetLayerTransform(render, px, py, ax, ay, sx, sy, layer->rotation->GetValue(frame)))
      continue;
    const double offset = Finite(layer->offset->GetValue(frame), 0.0);
    // Times are compared in seconds, since the input may run at another rate. Frame 30 with offset
    // 10 at 25 per second is 0.8 seconds, which is frame 40 of a 50 per second input.
    if (!InInputTime(*input, (frame - offset) / rate)) continue;
    ZPResultDesc inputRequest(KWTimeValue{frame - offset, rate});
    inputRequest.PrepareResultToPassDown(*request);
    // Set again after the parent's request was passed down, so that the layer's shifted time
    // holds.
    inputRequest.SetTimeValue(KWTimeValue{frame - offset, rate});
    inputRequest.RequestBitmapPacket();
    // No cache entry has been allocated yet, so there is nothing to discard and the slot stays
    // empty.
    if (input->GetResult(control, inputRequest)) return;  // aborted
    // A layer outside its input's time (no frame there) shows nothing.
    KWCShdPtr<ZPBitmapCacheEntry> result = inputRequest.GetBitmapPacket();
    const KWBitmap* bitmap = result ? result->GetBitmap() : nullptr;
    if (!bitmap || !bitmap->data || bitmap->width < 1 || bitmap->height < 1) continue;
    render.source = bitmap;
    render.opacity = opacity;
    render.filter = filter;
    MLMatrix33 layerSpace;
    // The index comes from the element's address, so the loop has to run over references into
    // layers_.
    GetLayerSpace(static_cast<int32_t>(&layer - layers_.data()), frame, &layerSpace);
    const std::vector<CompositeMaskShape> shapes = MaskShapes(*layer->masks, frame, layerSpace);
    // Without a usable shape the layer has no mask and shows whole, even with inverted masks
    // switched on.
    if (!shapes.empty()) {
      job.masks.push_back(CompositeMaskCoverage(metrics.width, metrics.height, shapes,
                                                layer->invert->GetValue(frame) != 0.0));
      if (!job.masks.back().empty()) render.mask = job.masks.back().data();
    }
    job.layers.push_back(render);
    held.push_back(result);
  }

  const KWFloatRGB color = GetBackground(frame);
  job.background[0] = static_cast<float>(color.red);
  job.background[1] = static_cast<float>(color.green);
  job.background[2] = static_cast<float>(color.blue);
  job.transparent = IsTransparent();
  job.cache = cache;
  // Marked until its rows are made, so that a render on another thread does not take it.
  job.entry = cache->AllocBitmapCacheEntry(id, metrics, metrics.bitmapType, true);
  // Discard also covers an entry that was allocated without pixels, which would otherwise stay in
  // the cache marked as being rendered.
  if (!job.entry || !job.entry->GetBitmap() || !job.entry->GetBitmap()->data) {
    job.Discard();
    return;
  }
  job.out = job.entry->GetBitmap();

  // DiscardJob is registered before the threads start, so that an abort can drop the entry.
  // Without a section the rows are made on this thread.
  ZPProcessSection* section = control->AddSection(&DiscardJob, &job);
  if (!section) {
    CompositeRows(*job.out, job.background, job.layers.data(),
                  static_cast<int32_t>(job.layers.size()), 0, job.out->height, job.transparent);
    job.entry->ClearRenderingMark();
    *slot = job.entry;
    return;
  }
  const bool aborted = section->DoThread(&RenderSlice, &job) != 0;
  // The section may have been deleted already, so its pointer is only compared with the list and
  // not followed until it is found there.
  const auto& sections = control->GetSections();
  // An abort's clean-up already discarded the result and deleted the section.
  if (std::find(sections.begin(), sections.end(), section) != sections.end()) {
    if (aborted) job.Discard();
    // The section refers to `job`, which lives on this stack, so it must be gone before the method
    // returns.
    section->DeleteThis();
  }
  // An empty entry means that the clean-up discarded the picture. The slot is left alone, and so
  // no unfinished result reaches the caller.
  if (aborted || !job.entry) return;
  job.entry->ClearRenderingMark();
  *slot = job.entry;
}

namespace {

// Narrows `span` (composition frames at `rate`) to the frames on the same side of the edges
// of `input`'s time as `frame`, as InInputTime draws them for a layer `offset` frames late.
bool NarrowToInputTime(ZPOperator& input, double frame, double offset, double rate,
                       ZPStillSpan* span) {
  ZPStaticFormat format;
  input.GetStaticFormat(&format);
  // A still shows the same frame at any time, so it has no edges to narrow to.
  if (format.frameCount <= 1) return true;
  const double inputRate = format.frameRate > 0.0 ? format.frameRate : 30.0;
  const double scale = rate / inputRate;
  // InInputTime's floor(seconds × input rate + 1e-6) reaches 0 and the frame count at these
  // composition frames; a little inside each, so that rounding never puts a frame across.
  constexpr double kInside = 1e-8;
  // For 100 frames at 50 per second in a composition at 25, `scale` is 0.5. With an offset of 10
  // the input runs from about frame 10 to about frame 60.
  const double start = offset + (-1e-6 + kInside) * scale;
  const double stop = offset + (format.frameCount - 1e-6 - kInside) * scale;
  if (frame < start) {
    // Taking off twice the margin puts the end just before the true edge, as `start` lies just
    // after it.
    span->end = std::min(span->end, start - 2 * kInside * scale);
  } else if (frame >= stop) {
    span->first = std::max(span->first, stop + 2 * kInside * scale);
  } else {
    span->first = std::max(span->first, start);
    span->end = std::min(span->end, stop);
  }
  // A frame in the tiny gap around an edge belongs to neither side. The result is then false and
  // no still span is claimed.
  return span->first <= frame && frame < span->end;
}

}  // namespace

bool CompositeOperator::GetOwnStillSpan(double frame, ZPStillSpan* span) {
  if (!span) return false;
  ZPStaticFormat format;
  GetStaticFormat(&format);
  const double rate =
      format.frameRate > 0.0 && std::isfinite(format.frameRate) ? format.frameRate : 30.0;
  if (ZPOperator* input = PassThroughInput()) return NarrowToInput(*input, frame, 0.0, rate, span);
  // The background alone is drawn; no layer's input can shorten the span.
  if (!IsEnabled()) return true;
  // The layers GetResultSub pulls at `frame`: their channels do not change with time.
  for (const auto& layer : layers_) {
    // These tests match those of GetResultSub, so that a layer which is not drawn does not narrow
    // the span. A change there has to be made here too.
    ZPOperator* input = layer->input ? layer->input->GetOperator() : nullptr;
    if (!input || layer->on->GetValue(frame) == 0.0) continue;
    if (!(std::clamp(Finite(layer->opacity->GetValue(frame), 0.0), 0.0, 1.0) > 0.0)) continue;
    const double offset = Finite(layer->offset->GetValue(frame), 0.0);
    // Comes before the test below because a layer outside its input's time still limits the span:
    // the picture changes when it appears or ends. Its input's own changes do not matter until
    // then.
    if (!NarrowToInputTime(*input, frame, offset, rate, span)) return false;
    if (!InInputTime(*input, (frame - offset) / rate)) continue;
    if (!NarrowToInput(*input, frame, offset, rate, span)) return false;
  }
  return true;
}

// ---- Palettes ----

void CompositeOperator::ShowUI(ZPRouteDesc* route) {
  AddCompositePalettes(*this, route);
  // A copy: a palette's own code may change the list.
  const std::vector<ZPOperatorPalette*> palettes = GetViewPalettes();
  for (ZPOperatorPalette* palette : palettes) palette->Show(0);
}

void CompositeOperator::HideUI() {
  // A copy, since RemoveViewPalette changes the list during the loop.
  const std::vector<ZPOperatorPalette*> palettes = GetViewPalettes();
  for (ZPOperatorPalette* palette : palettes) {
    palette->Hide(0);
    // Taken off the list before it is deleted, so that the list never holds a pointer to a deleted
    // palette.
    RemoveViewPalette(palette);
    delete palette;
  }
}
