#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "core/ml_matrix33.h"
#include "platform/kw/rect.h"
#include "platform/kwclass/hook.h"
#include "platform/kwclass/node_list.h"

class ZPChunkReader;
class ZPChunkWriter;
class ZPOverlay;
class ZPView;
struct ZPTokenCommand;

// One point of a spline shape with its two tangent handles. Handle 1 is the incoming handle,
// handle 2 the outgoing one; a handle H of vertex P stands for the Hermite tangent 4 · (P − H1)
// (incoming) or 4 · (H2 − P) (outgoing). A segment runs from a vertex to the next one in list
// order and is a Bezier segment when its end vertex has type kBezier.
//
// Shapes belong to the main thread.
class RZVertex : public KWCMinNode {
 public:
  static constexpr uint16_t kCorner = 1;
  static constexpr uint16_t kBezier = 6;
  static constexpr uint16_t kSelected = 0x1;
  static constexpr uint16_t kContourStart = 0x2;

  RZVertex() = default;
  RZVertex(const RZVertex& source) = default;
  ~RZVertex() override = default;

  virtual void GetPosition(double time, double& x, double& y) const = 0;
  virtual void SetPosition(double time, double x, double y) = 0;
  virtual void GetTangents(double time, double& h1x, double& h1y, double& h2x,
                           double& h2y) const = 0;
  virtual void SetTangents(double time, double h1x, double h1y, double h2x, double h2y) = 0;
  virtual void GetCurrentPosition(double& x, double& y) const = 0;
  virtual void GetCurrentTangents(double& h1x, double& h1y, double& h2x, double& h2y) const = 0;
  virtual void SetType(double /*time*/, uint16_t newType) { type = newType; }

  // The vertex's square at its view position and, for a selected vertex, its visible handles
  // (the outgoing one only before a Bezier vertex); `matrix` maps shape-local points to view
  // pixels.
  void Draw(ZPOverlay* overlay, double time, const MLMatrix33& matrix, uint32_t colour) const;
  // The vertex after this one in its list, the first after the last; null outside a list.
  const RZVertex* NextWrapped() const;

  bool IsSelected() const { return (flags & kSelected) != 0; }
  void Select(bool on) { flags = on ? (flags | kSelected) : (flags & ~kSelected); }
  bool StartsContour() const { return (flags & kContourStart) != 0; }

  double parameter = 0.0;
  uint16_t flags = 0;
  uint16_t type = kCorner;
};

// A vertex with plain numbers: the static forms' vertices.
class RZStaticVertex : public RZVertex {
 public:
  RZStaticVertex() = default;
  // The tangents follow the handle rule; the type is kBezier when handle 1 is not the point.
  RZStaticVertex(double px, double py, double h1x, double h1y, double h2x, double h2y);

  void GetPosition(double time, double& px, double& py) const override;
  void SetPosition(double time, double px, double py) override;
  void GetTangents(double time, double& h1x, double& h1y, double& h2x,
                   double& h2y) const override;
  void SetTangents(double time, double h1x, double h1y, double h2x, double h2y) override;
  void GetCurrentPosition(double& px, double& py) const override;
  void GetCurrentTangents(double& h1x, double& h1y, double& h2x, double& h2y) const override;

  double x = 0.0, y = 0.0;
  double inDx = 0.0, inDy = 0.0;
  double outDx = 0.0, outDy = 0.0;
};

// A vertex whose numbers are channels: a folder with "X" (id 1), "Y" (id 2) and, once it has
// had a type other than kCorner, the four tangent channels (ids 3 to 6) storing each handle as
// the distance (4 · |H − P|) and angle of its tangent.
class RZDynamicVertex : public ZPChannelFolder, public RZVertex {
 public:
  static constexpr uint32_t kNameId = 6030;
  static constexpr uint32_t kTangentsUndoLabel = 5967;

  // Joins `parent` (may be null) as a dynamically allocated folder with a unique name.
  RZDynamicVertex(ZPChannelFolder* parent, uint32_t id);
  // Type, flags, parameter, X and Y, the tangent channels the source has, the unique id; the
  // source's name unless one is given.
  RZDynamicVertex(ZPChannelFolder* parent, const RZDynamicVertex& source,
                  const char* name = nullptr);
  ~RZDynamicVertex() override;

  using ZPChannelFolder::CloneSub;
  ZPChannelBase* CloneSub(ZPChannelFolder* parent, const char* name) const override;
  // The vertex's flags word; the channel flags stay reachable through the header's accessors.
  using RZVertex::flags;

  void GetPosition(double time, double& px, double& py) const override;
  // Animates X and Y at the time, without undo.
  void SetPosition(double time, double px, double py) override;
  void GetTangents(double time, double& h1x, double& h1y, double& h2x,
                   double& h2y) const override;
  void SetTangents(double time, double h1x, double h1y, double h2x, double h2y) override;
  void GetCurrentPosition(double& px, double& py) const override;
  void GetCurrentTangents(double& h1x, double& h1y, double& h2x, double& h2y) const override;
  // Any type but kCorner creates the missing tangent channels from handles at (0, 0).
  void SetType(double time, uint16_t newType) override;

  // The missing tangent channels, valued from the handle points; nothing when all exist.
  void CreateTangentChannels(double time, double h1x, double h1y, double h2x, double h2y);
  bool HasTangentChannels() const { return tan1Distance_ != nullptr; }
  // Animates each existing distance/angle pair to the handles and unwraps the angle keys so
  // that consecutive keys never turn the long way; with `undo` one undo sequence.
  void SetTangentsAnimated(double time, double h1x, double h1y, double h2x, double h2y,
                           int32_t undo, int32_t final);

  // Key the channels at the whole frame of `time` whatever the animate preference says, so
  // that an edit at one key time leaves the shape at its other key times alone.
  void KeyPosition(double time, double px, double py);
  void KeyTangents(double time, double h1x, double h1y, double h2x, double h2y);

  ZPChannelDouble& GetX() { return x_; }
  ZPChannelDouble& GetY() { return y_; }
  ZPChannelDouble* GetTan1Distance() const { return tan1Distance_.get(); }
  ZPChannelAngle* GetTan1Angle() const { return tan1Angle_.get(); }
  ZPChannelDouble* GetTan2Distance() const { return tan2Distance_.get(); }
  ZPChannelAngle* GetTan2Angle() const { return tan2Angle_.get(); }

  // Every channel below the vertex, X and Y first.
  std::vector<ZPChannel*> GetAllChannels();

 private:
  void Prepare();
  void AnimateTangents(double time, double h1x, double h1y, double h2x, double h2y,
                       int32_t undo, int32_t final);

  ZPChannelDouble x_;
  ZPChannelDouble y_;
  std::unique_ptr<ZPChannelDouble> tan1Distance_;
  std::unique_ptr<ZPChannelAngle> tan1Angle_;
  std::unique_ptr<ZPChannelDouble> tan2Distance_;
  std::unique_ptr<ZPChannelAngle> tan2Angle_;
};

// The markers of shape drawing, in view pixels around (x, y): a 7 × 7 square (filled or its
// outline), a 7 × 7 diamond and a plus sign with arms of 4 pixels. A centre within 4 pixels
// of the int32_t range's ends (where a non-finite vertex is put) draws nothing.
void DrawSquareHandle(ZPOverlay* overlay, int32_t x, int32_t y, uint32_t colour, bool filled);
void DrawHandleDiamond(ZPOverlay* overlay, int32_t x, int32_t y, uint32_t colour);
void DrawCrossMarker(ZPOverlay* overlay, int32_t x, int32_t y, uint32_t colour);

// A spline shape: a list of vertices in contours, a closed flag, a 2-D transform to document
// coordinates, the editing state between mouse events and the selection flags.
class RZPolygon {
 public:
  static constexpr uint32_t kClosed = 0x1;
  // The points lie in a space of their own that the owning operator places in the document
  // (ZPOperator::GetShapeSpace: a layer's pixels), not in document coordinates. Shapes saved
  // without it keep document coordinates.
  static constexpr uint32_t kOwnSpace = 0x10;

  // Hit codes of the editing operations.
  enum HitCode : int32_t {
    kHitNone = 0,
    kHitVertex = 1,
    kHitOutline = 2,
    kHitIncoming = 3,
    kHitOutgoing = 4,
    kHitPulled = 5
  };
  // Modifier flags of the mouse events.
  static constexpr uint32_t kPullHandles = 0x200;
  static constexpr uint32_t kToggleSelection = 0x400;
  static constexpr uint32_t kMirrorHandles = 0x800;

  RZPolygon() = default;
  RZPolygon(const RZPolygon&) = delete;
  RZPolygon& operator=(const RZPolygon&) = delete;
  virtual ~RZPolygon();

  // Point in shape-local coordinates; `position` = start index + fraction along the segment.
  virtual bool HitTestOutline(double time, double x, double y, double& position) = 0;
  virtual int32_t InsertVertex(double time, double x, double y, double position) = 0;
  virtual void GetPosition(double& x, double& y, double time) const = 0;
  virtual void SetPosition(double x, double y, double time, int32_t final, int32_t undo,
                           int32_t set) = 0;
  virtual void GetPivot(double& x, double& y, double time) const = 0;
  virtual void SetPivot(double x, double y, double time, int32_t final, int32_t undo,
                        int32_t set) = 0;
  virtual void SetRotation(double angle, double time, int32_t final, int32_t undo,
                           int32_t set) = 0;
  virtual double GetRotation(double time) const = 0;
  virtual void SetScale(double x, double y, double time, int32_t final, int32_t undo,
                        int32_t set) = 0;
  virtual void GetScale(double& x, double& y, double time) const = 0;
  // Identity, Translate(−pivot), Scale(scale), Rotate(−rotation), Translate(position), then
  // the space (UpdateSpace) to the document. A shape whose scale is (0, 0) only because it has
  // no transform values keeps the space alone.
  virtual void UpdateTransform(double time);
  // The map from the points' space to the document, as UpdateTransform last took it; the
  // identity for a shape in document coordinates.
  const MLMatrix33& GetSpace() const { return space_; }
  // A document point into the points' space (before the shape's own transform); a singular
  // space leaves the point unchanged.
  void SpaceFromDocument(double& x, double& y) const;

  int32_t GetVertexCount() const { return vertices_.Entries(); }
  RZVertex* GetVertexAt(int32_t i) const { return static_cast<RZVertex*>(vertices_.GetEntry(i)); }
  const KWCList& GetVertexList() const { return vertices_; }
  // The vertex after `vertex`, wrapping from the last to the first of the list.
  RZVertex* GetNextWrapped(const RZVertex* vertex) const;

  void GetVertexPosition(int32_t i, double time, double& x, double& y) const;
  void GetTransformedVertexPosition(int32_t i, double time, double& x, double& y) const;
  uint16_t GetVertexType(int32_t i) const;
  void SetVertexType(int32_t i, double time, uint16_t type);
  void GetVertexTangents(int32_t i, double time, double& h1x, double& h1y, double& h2x,
                         double& h2y) const;
  RZVertex* SelectVertex(int32_t i, bool on);
  void SelectAllVertices(bool on);
  bool IsVertexSelected(int32_t i) const;

  void TransformPoint(double& x, double& y) const;
  // Through the inverse of the transform; a singular transform leaves the point unchanged.
  void InverseTransformPoint(double& x, double& y) const;
  const MLMatrix33& GetTransform() const { return transform_; }

  void SetSelected(bool on);
  bool IsSelected() const { return selected_ != 0; }
  void SetCurrentSelected(bool on);
  bool IsCurrentSelected() const { return currentSelected_ != 0; }
  KWCHook& GetSelectionHook() { return selectionHook_; }

  bool IsClosed() const { return (shapeFlags_ & kClosed) != 0; }
  void SetClosed(bool on) { shapeFlags_ = on ? (shapeFlags_ | kClosed) : (shapeFlags_ & ~kClosed); }
  uint32_t GetShapeFlags() const { return shapeFlags_; }
  void SetShapeFlags(uint32_t flags) { shapeFlags_ = flags; }

  // Fewer than two vertices: width and height 0, left and top unchanged.
  void GetBoundingRect(KWRectT<double>& rect, double time) const;
  // The rectangle's corners through the transform: (x, y) × 4, clockwise from the top left.
  std::vector<double> GetTransformedBoundingQuad(double time) const;
  // The extent of one segment at `time`; false when a number is not finite.
  static bool SegmentBounds(double time, const RZVertex& start, const RZVertex& end,
                            double& minX, double& minY, double& maxX, double& maxY);

  // Whether the shape has transform values; without them UpdateTransform keeps the identity.
  virtual bool HasTransformValues() const { return true; }

  // Editing state.
  int32_t GetHitIndex() const { return hitIndex_; }
  int32_t GetHitCode() const { return hitCode_; }
  double GetOutlinePosition() const { return outlinePosition_; }

 protected:
  // Copies the transform and its space, the closed flag and the editing state.
  void CopyShapeState(const RZPolygon& source);
  // Sets space_ for `time`; by default it stays as it is (the identity, or what was copied).
  virtual void UpdateSpace(double /*time*/) {}

  KWCList vertices_;
  uint32_t shapeFlags_ = 0;
  MLMatrix33 transform_;
  MLMatrix33 space_;

  int32_t hitIndex_ = 0;
  int32_t hitCode_ = kHitNone;
  int32_t handlesLinked_ = 0;
  int32_t handlesPulled_ = 0;
  double outlinePosition_ = 0.0;
  double anchorX_ = 0.0;
  double anchorY_ = 0.0;
  uint8_t selected_ = 0;
  uint8_t currentSelected_ = 0;
  KWCHook selectionHook_;
  int32_t dragged_ = 0;
};

// A shape whose every number is a channel. The vertex folders are children of the owning
// folder (the polygon channel); the optional "Transform" folder holds position, rotation,
// pivot and scale.
class RZStaticPolygon;

class RZDynamicPolygon : public RZPolygon {
 public:
  static constexpr uint32_t kMoveUndoLabel = 5966;
  static constexpr uint32_t kTransformId = 0;

  explicit RZDynamicPolygon(ZPChannelFolder* owner);
  // A copy of `source`'s transform folder, vertices and state below `owner`.
  RZDynamicPolygon(ZPChannelFolder* owner, const RZDynamicPolygon& source);
  ~RZDynamicPolygon() override;

  bool HitTestOutline(double time, double x, double y, double& position) override;
  int32_t InsertVertex(double time, double x, double y, double position) override {
    return InsertVertex(time, x, y, position, 0);
  }
  void GetPosition(double& x, double& y, double time) const override;
  void SetPosition(double x, double y, double time, int32_t final, int32_t undo,
                   int32_t set) override;
  void GetPivot(double& x, double& y, double time) const override;
  void SetPivot(double x, double y, double time, int32_t final, int32_t undo,
                int32_t set) override;
  void SetRotation(double angle, double time, int32_t final, int32_t undo, int32_t set) override;
  double GetRotation(double time) const override;
  void SetScale(double x, double y, double time, int32_t final, int32_t undo,
                int32_t set) override;
  void GetScale(double& x, double& y, double time) const override;

  // Inserts a vertex at (x, y) into the segment named by `position`, keying the segment's
  // vertices at every key time so the outline keeps its form there; the new index, 0 when
  // nothing was inserted.
  virtual int32_t InsertVertex(double time, double x, double y, double position, int32_t undo);
  virtual void Draw(ZPOverlay* overlay, double time, int32_t drawVertices, int32_t drawFrame);
  virtual int32_t SaveScript(ZPChunkWriter* writer, const ZPTokenCommand* command,
                             uint32_t token);
  virtual int32_t ExecuteCommand(ZPChunkReader* reader);
  // Record undo for an inserted or deleted vertex; the undo step's name, null when nothing
  // was recorded.
  virtual const char* SetInsertPointUndo(int32_t index);
  virtual const char* SetDeletePointUndo(int32_t index);

  // Appends a vertex at (x, y) (handles used when `type` is not kCorner); null without memory.
  RZDynamicVertex* AddVertex(double time, uint16_t type, double x, double y, double h1x,
                             double h1y, double h2x, double h2y);
  void DeleteVertex(int32_t i, int32_t undo);
  void SetVertexPosition(int32_t i, double time, double x, double y, int32_t set, int32_t undo,
                         int32_t final);
  void SetVertexTangents(int32_t i, double time, double h1x, double h1y, double h2x, double h2y,
                         int32_t undo, int32_t final);
  // The position put at the centre of the points' bounds at `time`, and every value of the
  // points (each key) moved by the opposite, so the shape stays where it is at every time.
  void RecenterPosition(double time = 0.0);
  ZPChannelFolder* GetChannelFolder() const { return owner_; }
  RZDynamicVertex* GetDynamicVertex(int32_t i) const;

  // The "Transform" folder; made on request with position, pivot and rotation 0, scale 100 %.
  ZPChannelFolder* GetTransformFolder() const { return transform_folder_.get(); }
  ZPChannelFolder* CreateTransformFolder();

  bool IsEditable() const { return editable_ != 0; }
  void SetEditable(bool on) { editable_ = on ? 1 : 0; }

  // Editing (the view's document coordinates).
  int32_t HitTest(ZPView* view, double time, double x, double y);
  int32_t MouseDown(ZPView* view, double time, double x, double y, uint32_t modifiers,
                    int32_t undo);
  int32_t MouseMove(ZPView* view, double time, double x, double y, uint32_t modifiers,
                    int32_t undo);
  int32_t MouseUp(ZPView* view, double time, double x, double y, uint32_t modifiers,
                  int32_t undo);
  void TimelineDisplayHitChannel(std::vector<ZPChannel*>& list);
  void DrawVertices(ZPOverlay* overlay, double time, uint32_t colour, int32_t index);

  // The same operations under the names the tools use.
  bool GetBoundingBox(KWRectT<double>& rect, double time) const {
    GetBoundingRect(rect, time);
    return GetVertexCount() > 1;
  }
  bool HitOutline(double time, double x, double y, double& position) {
    return HitTestOutline(time, x, y, position);
  }
  void DrawIntoOverlay(ZPOverlay* overlay, double time, int32_t withHandles, int32_t /*selected*/) {
    Draw(overlay, time, withHandles, 1);
  }
  int32_t InsertVertexOnOutline(double time, double x, double y, double position, int32_t undo) {
    return InsertVertex(time, x, y, position, undo);
  }

  bool HasTransformValues() const override { return transform_folder_ != nullptr; }

 protected:
  // The closed flag, then each vertex's unique id, type and flags, as longs; 0 when a write
  // failed.
  int32_t WriteVertexList(ZPChunkWriter* writer) const;
  // Tells the owning operator that the folder changed.
  void FolderChanged();
  // Links `vertex` at list position `i` (appended at or past the end).
  void LinkVertex(int32_t i, RZDynamicVertex* vertex);
  ZPChannel* TransformChannel(int32_t which) const;

 private:
  void SetPair(int32_t first, double a, double b, double time, int32_t final, int32_t undo,
               int32_t set);
  void MoveSelectedVertices(ZPView* view, double time, double x, double y, int32_t undo,
                            int32_t final);
  void DragHandle(double time, double x, double y, uint32_t modifiers, int32_t undo,
                  int32_t final);
  void DoMove(ZPView* view, double time, double x, double y, uint32_t modifiers, int32_t undo,
              int32_t final);
  // Shape-local points to view pixels.
  MLMatrix33 LocalToView(ZPView* view) const;

  // The static form of the last outline hit test, kept while nothing it was made from
  // changed: the same time, the folder's generation (every value, key and child below it),
  // the closed flag, and the same vertices in the same order with the same type and flags.
  // A shape with an expression anywhere below it is never kept: its values follow channels
  // outside the folder.
  struct OutlineCache {
    std::unique_ptr<RZStaticPolygon> form;
    double time = 0;
    uint64_t generation = 0;
    uint32_t shapeFlags = 0;
    struct Stamp {
      const KWCMinNode* vertex;
      uint16_t type;
      uint16_t flags;
    };
    std::vector<Stamp> vertices;
  };
  // The static form at `time`, from the cache when it still holds; null without memory.
  RZStaticPolygon* StaticFormAt(double time);

  ZPChannelFolder* owner_;
  std::unique_ptr<ZPChannelFolder> transform_folder_;
  std::vector<std::unique_ptr<ZPChannel>> transformChannels_;
  int32_t editable_ = 1;
  OutlineCache outlineCache_;
};

// A snapshot of a shape with plain numbers, for hit tests, drawing and flattening.
class RZStaticPolygon : public RZPolygon {
 public:
  RZStaticPolygon() = default;
  // The source's form at `time`: transform, closed flag, editing state, vertices (parameter =
  // index), position, rotation, pivot and scale.
  RZStaticPolygon(const RZPolygon& source, double time);
  RZStaticPolygon(const RZStaticPolygon& source);
  ~RZStaticPolygon() override;

  bool HitTestOutline(double time, double x, double y, double& position) override;
  // One split at the segment's parameter; the new vertex stays on the curve.
  int32_t InsertVertex(double time, double x, double y, double position) override;
  void GetPosition(double& x, double& y, double) const override { x = posX_, y = posY_; }
  void SetPosition(double x, double y, double, int32_t, int32_t, int32_t) override {
    posX_ = x, posY_ = y;
  }
  void GetPivot(double& x, double& y, double) const override { x = pivotX_, y = pivotY_; }
  void SetPivot(double x, double y, double, int32_t, int32_t, int32_t) override {
    pivotX_ = x, pivotY_ = y;
  }
  void SetRotation(double angle, double, int32_t, int32_t, int32_t) override { rotation_ = angle; }
  double GetRotation(double) const override { return rotation_; }
  void SetScale(double x, double y, double, int32_t, int32_t, int32_t) override {
    scaleX_ = x, scaleY_ = y;
  }
  void GetScale(double& x, double& y, double) const override { x = scaleX_, y = scaleY_; }
  // The map from the points' space to the document that UpdateTransform applies.
  void SetSpace(const MLMatrix33& space) { space_ = space; }

  // Appends a vertex (parameter = its index); null without memory.
  RZStaticVertex* AddVertex(double x, double y, double h1x, double h1y, double h2x, double h2y);
  bool NeedsFlattening(double tolerance) const;
  // Replaces every Bezier segment by straight pieces within `tolerance`; false when memory
  // ran out.
  bool Flatten(double tolerance);

  static bool IsSegmentFlat(const RZStaticVertex& start, const RZStaticVertex& end,
                            double tolerance);

 private:
  bool FlattenSegment(RZStaticVertex* start, RZStaticVertex* end, double tolerance, int depth);
  void DeleteVertices();
  template <class F>
  bool ForEachSegment(F&& f) const;

  double posX_ = 0.0, posY_ = 0.0;
  double pivotX_ = 0.0, pivotY_ = 0.0;
  double rotation_ = 0.0;
  double scaleX_ = 0.0, scaleY_ = 0.0;
  bool hasTransformValues_ = true;

 public:
  bool HasTransformValues() const override { return hasTransformValues_; }
};
