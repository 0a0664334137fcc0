#pragma once

#include <cstdint>
#include <vector>

#include "core/notification_manager.h"
#include "viewer/overlay_tool.h"

class RZDynamicPolygon;
class ZPOperatorDesc;
class ZPRouteDesc;

// Selects and edits the spline shapes of the operator a view shows. Transform mode works on
// whole shapes: selection by click or rubber band, and a frame with corner and edge handles
// that scale, an arm that rotates and a pivot that moves, all written to each shape's animated
// transform. Points mode edits the vertices and handles of the current shape through the
// shape's own mouse handling. A base for operator plug-ins, which supply the shape list and
// the selection hooks and add the tool to their catalogue.
//
// Main thread only.
class ZPEditPolygonTool : public ZPNotificationHandler, public ZPOverlayTool {
 public:
  enum Mode : int32_t { kTransformMode = 0, kPointsMode = 1 };
  // Transform hit codes.
  enum Hit : int32_t {
    kHitNone = 0,
    kHitBody = 2,
    kHitRotate = 3,
    kHitPivot = 4,
    kHitTopLeft = 5,
    kHitTop = 6,
    kHitTopRight = 7,
    kHitLeft = 8,
    kHitRight = 9,
    kHitBottomLeft = 10,
    kHitBottom = 11,
    kHitBottomRight = 12,
  };
  // Drag actions besides the hit codes.
  static constexpr int32_t kActionRubberBand = 1;
  static constexpr uint32_t kTransformText = 5968;
  static constexpr uint32_t kDeletePointText = 5964;
  static constexpr uint32_t kTransformGadget = 1;
  static constexpr uint32_t kPointsGadget = 2;
  static constexpr uint32_t kTransformIcon = 1600;
  static constexpr uint32_t kPointsIcon = 1604;
  static constexpr uint32_t kTransformTooltip = 6128;
  static constexpr uint32_t kPointsTooltip = 6129;
  // Colour of the frame of selected shapes other than the current one.
  static constexpr uint32_t kOtherFrameColour = 0xEECC55;
  // Length of the rotation arm, in view pixels.
  static constexpr double kArmLength = 20.0;

  // The state of one selected shape at the first step of a drag.
  struct PolyInfo {
    RZDynamicPolygon* shape = nullptr;
    double positionX = 0.0, positionY = 0.0;
    double rotation = 0.0;
    double pivotX = 0.0, pivotY = 0.0;
    double scaleX = 0.0, scaleY = 0.0;
    // The local bounding rectangle: a transform drag never moves the vertices.
    double left = 0.0, top = 0.0, width = 0.0, height = 0.0;
  };

  ZPEditPolygonTool(ZPOperatorDesc* owner, int32_t priority);
  ~ZPEditPolygonTool() override;

  ZPClassID ClassID() const override { return {0x6B1D3A47u, 0x2E95C0F3u}; }
  const char* ClassName() const override { return "ZPEditPolygonTool"; }

  void Notification(uint32_t mask) override;
  // The shapes of the display operator's root folder, in folder order.
  virtual std::vector<RZDynamicPolygon*> GetPolygonList(ZPView* view);
  virtual std::vector<RZDynamicPolygon*> GetSelectedPolygonList(ZPView* view);
  virtual RZDynamicPolygon* GetCurrentSelectedPolygon(ZPView* view);
  virtual bool IsPolygonSelected(const RZDynamicPolygon* shape);
  virtual void SelectPolygon(RZDynamicPolygon* shape, bool on);
  virtual bool IsPolygonCurrentSelected(const RZDynamicPolygon* shape);
  virtual void SetPolygonCurrentSelected(RZDynamicPolygon* shape, bool on);
  // The owner deletes the shape; the default does nothing.
  virtual void DeletePolygon(RZDynamicPolygon* shape);

  void Activate(ZPView* view) override;
  void Deactivate(ZPView* view) override;
  void MouseDown(ZPView* view, double x, double y, uint32_t modifiers) override;
  void MouseMove(ZPView* view, double x, double y, uint32_t modifiers) override;
  void MouseUp(ZPView* view, double x, double y, uint32_t modifiers) override;
  int32_t KeyHit(ZPView* view, int32_t character, int32_t key, uint32_t modifiers) override;
  void MakeOptions() override;
  void OptionsHandler(ZPView* view, KWEvent* event) override;
  void UpdateOverlay(ZPView* view, int32_t skipBox) override;

  void SetEditMode(int32_t mode);
  int32_t GetEditMode() const { return mode_; }
  int32_t GetAllowedModes() const { return allowed_; }
  // Recomputes the allowed modes, shows them in the options and forces the mode to an
  // allowed one.
  void UpdateGadgets();
  void SelectAll();
  void SelectNone();
  bool Delete();
  void DeleteAll();
  // The shapes, later ones in the folder first, the current one at the front.
  std::vector<RZDynamicPolygon*> GetSortedPolygonList(ZPView* view);
  void SelectInBBox(ZPView* view, double x0, double y0, double x1, double y1,
                    uint32_t modifiers);
  // The transform hit code of the document point (x, y) on `shape`; sets the view's cursor.
  int32_t CheckMousePos(ZPView* view, RZDynamicPolygon* shape, double x, double y);
  // One drag step; 1 when it moved shapes.
  int32_t TreatMouseMove(ZPView* view, double frame, double x, double y, uint32_t modifiers,
                         int32_t undo, int32_t final);
  void BuildPolyInfoList(int32_t unused, double frame);
  void DrawSelectRect(ZPView* view, double x0, double y0, double x1, double y1);
  void DrawPivot(ZPView* view, RZDynamicPolygon* shape, const std::vector<double>& quad,
                 int32_t skipBox);
  void TimelineDisplayPolyChannel(ZPRouteDesc* route, RZDynamicPolygon* shape);

  int32_t GetAction() const { return action_; }
  int32_t GetHit() const { return hit_; }
  // The cursor the last transform hit test chose.
  uint32_t GetHitCursor() const { return hitCursor_; }
  ZPOverlay* GetMarqueeOverlay() const { return marquee_; }
  const std::vector<PolyInfo>& GetStartTransforms() const { return start_; }

 private:
  static double FrameOf(ZPView* view);
  // The view the tool works in: the current view, else the one it was activated in.
  ZPView* WorkView() const;
  // Forgets the shapes the current drag holds that are no longer in the list of `view` (null:
  // the view the tool works in); a drag whose pressed shape is gone ends.
  void DropVanishedShapes(ZPView* view);
  void RedrawOverlays(ZPView* view);
  double PointerAngle(RZDynamicPolygon* shape, double x, double y) const;
  int32_t StepScale(PolyInfo& record, double dx, double dy, uint32_t modifiers, double frame,
                    int32_t undo, int32_t final);

  int32_t mode_ = kTransformMode;
  int32_t allowed_ = 0;
  ZPOverlay* marquee_ = nullptr;  // owned: made in Activate, deleted in Deactivate
  double pressX_ = 0.0;
  double pressY_ = 0.0;
  int32_t hit_ = kHitNone;
  int32_t action_ = 0;
  RZDynamicPolygon* hitShape_ = nullptr;
  uint8_t moved_ = 0;
  double previousAngle_ = 0.0;
  std::vector<PolyInfo> start_;
  // The transform groups the steps of the current drag wrote.
  uint32_t written_ = 0;
  ZPView* view_ = nullptr;  // not owned; cleared in Deactivate
  uint32_t hitCursor_ = 0;
};
