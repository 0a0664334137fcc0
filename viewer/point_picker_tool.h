#pragma once

#include <cstdint>
#include <memory>

#include "tracker/tracker_context.h"
#include "viewer/overlay_tool.h"

class ZPChannel2DPoint;
class ZPOperator;
class ZPPointPickerTool;
class ZPViewPalette;

// The tracker's view of the persistent point pickers: it offers each of them as a target
// object, tracks the current route's operator (or its main input), and converts through the
// picker's hint operator.
//
// Main thread only.
class PointPickerTrackerContext : public ZPTrackerContext {
 public:
  PointPickerTrackerContext() = default;
  ~PointPickerTrackerContext() override;

  void Notify(uint32_t bits) override;
  void UpdateAvailable() override;
  int32_t CanMagnify(double frame) override { return ZPTrackerContext::CanMagnify(frame); }
  ZPOperator* GetSourceOperator(double* frameOffset) override;
  ZPTrackerObject* CreateNextObject(ZPTrackerObject* previous) override;
  ZPChannelFolder* GetRootFolder() override;
  void SelectAvailableTrack(int32_t) override {}
  void GetFieldOrder(int32_t*) override {}
  void DocCoords_to_ScreenCoords(double frame, double* x, double* y) override;
  void LineDocCoords_to_ScreenCoords(double frame, double* x1, double* y1, double* x2,
                                     double* y2) override;
};

// One persistent point picker as a tracker target.
class PointPickerObject : public ZPTrackerObject {
 public:
  PointPickerObject(ZPTrackerContext* context, ZPPointPickerTool* picker)
      : ZPTrackerObject(context), picker_(picker) {}
  ~PointPickerObject() override;

  void GetName(char* text) override;
  void GetTransform(double frame, double* x, double* y, double* scaleX, double* scaleY,
                    double* rotation) override;
  int32_t SetTransform(double frame, double* x, double* y, double* scaleX, double* scaleY,
                       double* rotation) override;
  void RemoveKeys(double frame, int32_t kind) override;
  int32_t Backup(uint32_t textId, int32_t first) override;
  // Hiding disables the current route operator's root channel.
  void SetHidden(int32_t hidden) override;
  int32_t IsHidden() override;
  void SetOption(int32_t) override {}
  int32_t GetOption() override { return 0; }

  ZPPointPickerTool* GetPicker() const { return picker_; }

 private:
  // The view's frame offset for the picker's hint operator (0 without a current view).
  double FrameOffset() const;

  ZPPointPickerTool* picker_;
};

// Edits one animated 2-D point: a press near the point drags it relatively, a press elsewhere
// in the image moves it there, arrow keys nudge it, and a press near another persistent
// picker's point hands that picker the drag. Draws a cross-hair for every persistent picker.
// Owns the tracker context through which the tracker palette tracks the point.
//
// Main thread only.
class ZPPointPickerTool : public ZPOverlayTool {
 public:
  // Undo text of a point move.
  static constexpr uint32_t kMovePointText = 6026;
  // A press this close to the point on both axes drags it without a jump.
  static constexpr double kGrabDistance = 20.0;

  ZPPointPickerTool();
  ~ZPPointPickerTool() override;

  ZPClassID ClassID() const override { return {0x1EDC5BB5u, 0x29EF7FA5u}; }
  const char* ClassName() const override { return "ZPPointPickerTool"; }

  virtual void GetPoint(double frame, double* x, double* y) = 0;
  virtual void ApplyPick(double frame, double x, double y, uint32_t modifiers,
                         int32_t fromTracker) = 0;
  virtual void DeleteKeyPoint(double frame) = 0;
  // Records an undo step before a change; non-zero when it did.
  virtual int32_t Backup(uint32_t textId, int32_t first);
  virtual int32_t DrawCrossHairs();
  // The operator the point's coordinates belong to (null: the document's).
  virtual ZPOperator* GetHintOp();

  void Activate(ZPView* view) override;
  void MouseEvent(ZPView* view, ZPMouseEvent* event) override;
  int32_t KeyHit(ZPView* view, int32_t character, int32_t key, uint32_t modifiers) override;
  void UpdateOverlay(ZPView* view, int32_t arg) override;
  int32_t IgnoreActivationClick() override { return 1; }

  // Draws this picker's cross-hair and every other persistent picker's; `clear` erases the
  // overlay first, `update` puts it on screen.
  void DrawCursor(ZPView* view, int32_t clear, int32_t update);
  // Starts a relative drag from the point as it is now.
  void MouseDownHelper(ZPView* view, double frame);
  int32_t IsDragging() const { return dragging_; }

 private:
  // One cross-hair into `overlay` at the view's frame, with the frame square when asked.
  void DrawCursorHelper(ZPView* view, ZPOverlay* overlay, int32_t square);

  int32_t dragging_ = 0;
  double dragX_ = 0.0;
  double dragY_ = 0.0;
  std::unique_ptr<PointPickerTrackerContext> context_;
};

// A point picker bound to a point channel; its palette adds it as a persistent tool.
class ZPSimplePointPickerTool : public ZPPointPickerTool {
 public:
  static constexpr uint32_t kToolId = 10000;
  static constexpr uint32_t kIconId = 13003;

  // Added to `owner` (when given), which takes it over.
  ZPSimplePointPickerTool(ZPViewPalette* owner, ZPChannel2DPoint* channel);
  ~ZPSimplePointPickerTool() override;

  void GetPoint(double frame, double* x, double* y) override;
  // Keys the point at the current route's frame, for the channel's operator.
  void ApplyPick(double frame, double x, double y, uint32_t modifiers,
                 int32_t fromTracker) override;
  void DeleteKeyPoint(double frame) override;
  // Records the point channel under `textId`; non-zero when it opened an undo entry.
  int32_t Backup(uint32_t textId, int32_t first) override;
  int32_t DrawCrossHairs() override { return 1; }

  ZPChannel2DPoint* GetChannel() const { return channel_; }

 private:
  ZPChannel2DPoint* channel_;
};

// The frame of the view manager's current route; false without one.
bool CurrentRouteFrameZP(double* frame);
