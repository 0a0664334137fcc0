#pragma once

#include <cstdint>
#include <vector>

#include "core/notification_manager.h"
#include "viewer/overlay_tool.h"

class RZDynamicPolygon;
class ZPChannelFolder;
class ZPOperatorDesc;
class ZPUndoItem;

// True when (x, y) lies within 9 view pixels of the handle (hx, hy) on both axes.
bool IsPointInHandleBox(double x, double y, double hx, double hy);
// Constrains (px, py) around the anchor (ax, ay): horizontal, vertical or at 45 degrees,
// whichever the offset is nearest, the diagonal corrected by the view's pixel aspect ratio
// when the view uses it.
void ConstrainPoint(ZPView* view, double ax, double ay, double& px, double& py);

// Draws a new spline shape over a view like a pen: each click adds a Bezier vertex, a drag
// right after a click pulls its handles out, a click on the first vertex closes the shape,
// and keys finish or trim it. The shape is a polygon channel in the root folder of the
// operator the view displays. A base for operator plug-ins, which override the shape hooks
// and add the tool to their operator's catalogue.
//
// Main thread only.
class ZPCreatePolygonTool : public ZPNotificationHandler, public ZPOverlayTool {
 public:
  // Hover and action codes.
  enum Hit : int32_t {
    kHitNothing = 1,
    kHitVertex = 2,
    kHitFirstHandle = 3,
    kHitSecondHandle = 4,
    kHitPulled = 5,
    kHitClose = 6,
    kHitOutline = 7,
  };
  static constexpr uint32_t kShapeNameText = 6029;
  static constexpr uint32_t kCreatedText = 5963;

  ZPCreatePolygonTool(ZPOperatorDesc* owner, int32_t priority);
  ~ZPCreatePolygonTool() override;

  ZPClassID ClassID() const override { return {0x5A2C7E11u, 0x0C3B64D9u}; }
  const char* ClassName() const override { return "ZPCreatePolygonTool"; }

  // A time or overlay change completes the shape in progress, open.
  void Notification(uint32_t mask) override;
  // The folder the shapes are made in and listed from: the display operator's root folder;
  // null when there is none.
  virtual ZPChannelFolder* GetShapeFolder(ZPView* view);
  // A new polygon channel in the shape folder, its creation recorded for undo; null without a
  // display operator or shape folder.
  virtual RZDynamicPolygon* CreatePolygon(ZPView* view, double frame, double x, double y);
  // The shapes of the shape folder, in folder order.
  virtual std::vector<RZDynamicPolygon*> GetPolygonList(ZPView* view);
  virtual void PolygonCompleted(ZPView* view, RZDynamicPolygon* polygon, double frame);
  // Deletes the shape; its creation leaves no undo step behind.
  virtual void PolygonCanceled(ZPView* view, RZDynamicPolygon* polygon);
  // Called after a click closed a shape.
  virtual void GoToEditMode();

  void Activate(ZPView* view) override;
  void Deactivate(ZPView* view) override;
  void MouseDown(ZPView* view, double x, double y, uint32_t modifiers) override;
  void MouseMove(ZPView* view, double x, double y, uint32_t modifiers) override;
  void MouseUp(ZPView* view, double x, double y, uint32_t modifiers) override;
  int32_t KeyHit(ZPView* view, int32_t character, int32_t key, uint32_t modifiers) override;
  void Abort(ZPView* view) override;
  void UpdateOverlay(ZPView* view, int32_t arg) override;

  // The hover code and cursor under the document point (x, y).
  void CheckMousePos(ZPView* view, double frame, double x, double y);
  void CompletePolygon(ZPView* view, double frame, int32_t closed);
  void CancelPolygon(ZPView* view);

  RZDynamicPolygon* GetPolygon() const { return polygon_; }
  int32_t GetVertexCount() const { return vertexCount_; }
  int32_t GetAction() const { return action_; }
  int32_t GetHover() const { return hover_; }
  int32_t GetHoverVertex() const { return hoverVertex_; }

 private:
  static double FrameOf(ZPView* view);
  // Forgets a shape that went behind the tool's back (undone, deleted with its operator).
  void DropVanishedPolygon(ZPView* view);
  void ToLocal(double& x, double& y) const;
  void ToView(ZPView* view, double lx, double ly, double& vx, double& vy) const;
  void AppendVertex(double frame, double x, double y);
  void Redraw(ZPView* view);

  RZDynamicPolygon* polygon_ = nullptr;
  int32_t vertexCount_ = 0;
  int32_t action_ = 0;
  int32_t hover_ = 0;
  int32_t actionVertex_ = 0;
  int32_t hoverVertex_ = 0;
  double lastX_ = 0.0;
  double lastY_ = 0.0;
  double outlineHit_ = 0.0;
  int32_t held_ = 0;
  int32_t handlesMovable_ = 0;
  int32_t handlesPulled_ = 0;
  // The creation record of the shape in progress made by the default CreatePolygon (not
  // owned: the undo manager holds it); compared only.
  ZPUndoItem* createdItem_ = nullptr;
  RZDynamicPolygon* createdFor_ = nullptr;
};
