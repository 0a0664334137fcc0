#pragma once

#include <cstdint>
#include <memory>

#include "tracker/tracker_context.h"
#include "viewer/overlay_tool.h"
#include "viewer/point_space.h"

class ZPChannel2DPoint;
class ZPOperator;
class ZPPointPickerTool;
class ZPViewPalette;

// The tracker's view of the persistent point pickers: it offers each of them as a target
// object, tracks the current route's operator (or its main input), and converts through the
// picker's hint operator.
//
// Main thread only.
//
// When the picker's point belongs to a layer of its operator (ZPPointSpace), the trackers
// analyse that layer's input, tracker coordinates (the input's pixels) are mapped through the
// layer into the operator's, and the trackers start on the picker's own point: every other
// trackable point of the operator is offered in the Track popup, which moves the trackers'
// target there.
class PointPickerTrackerContext : public ZPTrackerContext {
 public:
  // The context of picker `owner`, or of `point` whichever picker edits it.
  explicit PointPickerTrackerContext(ZPPointPickerTool* owner = nullptr,
                                     ZPChannel2DPoint* point = nullptr)
      : owner_(owner), point_(point) {}
  ~PointPickerTrackerContext() override;

  void Notify(uint32_t bits) override;
  void UpdateAvailable() override;
  int32_t CanMagnify(double frame) override { return ZPTrackerContext::CanMagnify(frame); }
  ZPOperator* GetSourceOperator(double* frameOffset) override;
  ZPOperator* GetSourceOperatorAt(double frame, double* frameOffset) override;
  ZPTrackerObject* CreateNextObject(ZPTrackerObject* previous) override;
  ZPChannelFolder* GetRootFolder() override;
  void SelectAvailableTrack(int32_t index) override;
  int32_t ChosenAvailableTrack() override;
  void GetFieldOrder(int32_t*) override {}
  void DocCoords_to_ScreenCoords(double frame, double* x, double* y) override;
  void LineDocCoords_to_ScreenCoords(double frame, double* x1, double* y1, double* x2,
                                     double* y2) override;
  void DocCoords_to_TrackerCoords(double frame, double* x, double* y) override;
  void TrackerToObject(ZPTrackerObject* object, double frame, double* x, double* y) override;
  void TrackerShiftToObject(ZPTrackerObject* object, double frame, double* dx,
                            double* dy) override;
  void ObjectToTracker(ZPTrackerObject* object, double frame, double* x, double* y) override;
  bool MapsObjects() const override { return Space() != nullptr; }
  // A pair on a layer's picture keys the target point's layer: relative, the layer is carried
  // against the feature's motion (turn and scale too) as the analysed layer shows it at the
  // pair's first frame, so that the feature holds still where it was; absolute, the layer
  // takes the feature's place, its turn and its scale since that frame. A mirrored picture
  // turns the other way where it is shown.
  bool ApplyPair(ZPTrackerObject* object, const ZPTrackedPair& pair, const ZPTracker& first,
                 uint32_t kinds) override;
  double SourceFrameRate(ZPOperator& source) override;
  bool ShownIn(ZPView* view) override;

  // The point the trackers write to: the picker's own until another is chosen in the popup.
  ZPChannel2DPoint* Target() const;

 private:
  // The point the trackers were made for, and its point space (null without one).
  ZPChannel2DPoint* Point() const;
  ZPPointSpace* Space() const;
  // The operator tracker coordinates are drawn for.
  ZPOperator* HintOp() const;
  // The map of the analysed layer's pixels into the operator's at `frame`.
  bool SourceMap(double frame, ZPPointSpace::Map* map) const;

  ZPPointPickerTool* owner_;
  ZPChannel2DPoint* point_;
  ZPChannel2DPoint* target_ = nullptr;
};

// One point as a tracker target: a persistent point picker's, or a point channel of a point
// space. Each tracked frame is keyed at its own frame, whatever the Animate switch.
class PointPickerObject : public ZPTrackerObject {
 public:
  PointPickerObject(ZPTrackerContext* context, ZPPointPickerTool* picker);
  PointPickerObject(ZPTrackerContext* context, ZPChannel2DPoint* point)
      : ZPTrackerObject(context), picker_(nullptr), point_(point) {}
  ~PointPickerObject() override;

  void GetName(char* text) override;
  // A point of a point space brings its layer's scale and rotation; a picker's point has none
  // (scale 1, rotation 0).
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

  // The picker the object was made for (null for a point of a point space).
  ZPPointPickerTool* GetPicker() const { return picker_; }
  // The point channel the object keys (null for a picker bound to none).
  ZPChannel2DPoint* GetPointChannel() const { return point_; }

 private:
  // The view's frame offset for the point's operator (0 without a current view).
  double FrameOffset() const;
  // The scale and rotation channels of the point's layer; false for none.
  bool LayerChannels(ZPPointSpace::LayerScaleRotation* channels) const;
  ZPOperator* HintOp() const;

  ZPPointPickerTool* picker_;
  ZPChannel2DPoint* point_;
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
  // What the arrow keys do while a point picker is current (KeyHit), told on the toolbar in
  // two rows (this string and the next): the user would otherwise expect them to step the
  // time.
  static constexpr uint32_t kArrowsHelpText = 7310;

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

  // The point channel the picker edits (null when it edits none).
  ZPChannel2DPoint* GetPointChannel() const { return point_; }
  // A value of the point to the hint operator's pixels at `frame` and back, in place: a point
  // in its layer's pixels (an anchor) goes through the layer's map. HintToPoint is false when
  // the map has no inverse.
  void PointToHint(double frame, double* x, double* y) const;
  bool HintToPoint(double frame, double* x, double* y) const;

 protected:
  // Ties the picker to the point channel it edits; a point of a point space brings the
  // tracker context its operator keeps for it.
  void BindToChannel(ZPChannel2DPoint& point);

 private:
  // Picks (x, y) at `frame`, moving the point's companion with it so that a layer's picture
  // stays where it is when its anchor is placed.
  void PickKeepingPicture(double frame, double x, double y, uint32_t modifiers);
  // Records the companion point in the undo entry the picker's Backup opened.
  void BackupCompanion();

  // One cross-hair into `overlay` at the view's frame, with the frame square when asked.
  void DrawCursorHelper(ZPView* view, ZPOverlay* overlay, int32_t square);

  int32_t dragging_ = 0;
  double dragX_ = 0.0;
  double dragY_ = 0.0;
  ZPChannel2DPoint* point_ = nullptr;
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
  // Keys the point at `frame` (the caller's: the route's for a pick by hand), for the
  // channel's operator.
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
