#pragma once

#include <cstdint>

#include "core/notification_manager.h"
#include "platform/kw/rect.h"
#include "viewer/overlay_tool.h"

class ZPOperator;

// Compares the operator view's image with another one in part of the view: the same operator
// at another or a fixed frame, another operator, or one of the operator's snapshots. The
// settings and the compare region live in the view's CompareData; the tool edits them and the
// view renders and composites the comparison image. A drag lays out the compare region: a
// rectangle (mode 1) or a divider that follows the pointer (modes 2 and 3).
//
// Main thread only.
class ZPBitmapCompareTool : public ZPOverlayTool, public ZPNotificationHandler {
 public:
  // The comparison settings an operator view owns; they survive tool changes.
  class CompareData {
   public:
    CompareData() = default;
    CompareData(const CompareData&) = default;
    CompareData& operator=(const CompareData&) = default;
    virtual ~CompareData();

    // Region B (the compare region) when (invert ? !which : which) is non-zero, else region
    // A; with invert in rectangle mode always region B.
    void GetRegionPtr(int32_t which, KWRectT<int32_t>** out);

    // 1 rectangle, 2 split with a vertical divider, 3 split with a horizontal divider.
    int32_t mode = 2;
    int32_t showOutline = 1;
    // The comparison image shows outside region B instead of inside.
    int32_t invert = 0;
    // 1 the current operator, 2 an operator picked by the user, 3 to 7 snapshot 0 to 4.
    int32_t source = 1;
    int32_t frameOffset = 0;
    int32_t fixedFrame = 0;
    int32_t firstUse = 1;
    int32_t useFixedFrame = 0;
    int32_t swapOrientation = 0;
    int32_t movingRectangle = 0;
    int32_t movingRectangleAtPress = 0;
    // Document coordinates. In split modes region A's width (vertical divider) or height
    // (horizontal divider) is the divider position.
    KWRectT<int32_t> regionA;
    KWRectT<int32_t> regionB;
    KWRectT<int32_t> objectSpaceRegion;
    int32_t lastPointerX = 0;
    int32_t lastPointerY = 0;
    double pointerX = 0.0;
    double pointerY = 0.0;
    double previousPointerX = 0.0;
    double previousPointerY = 0.0;
    int32_t dragging = 0;
    int32_t active = 0;
    ZPOperator* compareOperator = nullptr;
    // Snapshot slot 0 to 4 of the compare operator; -1 none.
    int32_t snapshotIndex = -1;
  };

  // Works on `data` (not owned: the operator view's record).
  explicit ZPBitmapCompareTool(CompareData* data);
  ~ZPBitmapCompareTool() override;

  ZPClassID ClassID() const override { return {0x256D1E39u, 0x352165B2u}; }
  const char* ClassName() const override { return "ZPBitmapCompareTool"; }

  virtual const char* GetName() { return "Comparison"; }
  // The operator pointer positions are converted for; null: none in particular.
  virtual ZPOperator* GetHintOp() { return nullptr; }

  // Options gadgets.
  static constexpr uint32_t kModeGadget = 10;
  static constexpr uint32_t kFrameGadget = 11;
  static constexpr uint32_t kFixedFrameGadget = 12;
  static constexpr uint32_t kOutlineGadget = 13;
  static constexpr uint32_t kInvertGadget = 14;
  static constexpr uint32_t kSourceGadget = 15;

  // Switches the comparison on; without a compare operator the current operator is taken.
  void Activate(ZPView* view) override;
  // The comparison stays visible under other tools.
  void Deactivate(ZPView* view) override;
  void MouseDown(ZPView* view, double x, double y, uint32_t modifiers) override;
  void MouseMove(ZPView* view, double x, double y, uint32_t modifiers) override;
  void MouseUp(ZPView* view, double x, double y, uint32_t modifiers) override;
  // Empties the compare region: no comparison image shows.
  void DoubleClick(ZPView* view) override;
  void MakeOptions() override;
  void OptionsHandler(ZPView* view, KWEvent* event) override;
  int32_t IgnoreActivationClick() override { return 1; }
  // Time changes refresh the snapshot items and the frame field.
  void Notification(uint32_t mask) override;

  // The region update of a pointer event at (x, y) (document coordinates) inside
  // `viewRect` (the view's display window); only while dragging.
  void UpdateRegions(const KWRectT<int32_t>& viewRect, double x, double y, uint32_t modifiers);
  // Lays out the default region: a divider through the pane's centre, or in rectangle mode
  // the rectangle from half to one and a half times the centre.
  void DrawDefault(ZPView* view);
  // The centre of the view's pane in document coordinates.
  void GetCenter(ZPView* view, int32_t* x, int32_t* y);
  // Answers the invert flag; `region` (may be null) gets region B in the operator's own
  // coordinates (in split modes a zero-sized rectangle on the divider).
  int32_t GetObjectSpaceRegion(int32_t* invert, KWRectT<int32_t>** region);

  CompareData* GetData() const { return data_; }
  // The view that becomes current hands its own record over.
  void SetData(CompareData* data) { data_ = data; }
  ZPOperator* GetCompareOp() const { return data_ ? data_->compareOperator : nullptr; }
  void SetInvertRegion(int32_t invert) {
    if (data_)
      data_->invert = invert;
  }
  // The options palette shows the data; the first use of an active comparison lays out the
  // default region. Only while a tool is current.
  void SetupUI();
  // Snapshot sources are enabled only for the current operator's filled snapshot slots.
  void UpdateMenu();
  // Whether source item `item` may be chosen (items 3-7: UpdateMenu found the snapshot).
  bool IsSourceItemEnabled(int32_t item) const {
    return item < 3 || item > 7 || (snapshotItemsEnabled_ & (1u << (item - 3))) != 0;
  }
  // The frame field follows the current frame unless a fixed frame is used.
  void UpdateOffsetSlider();
  // Takes source item `source`: the current operator, a picked one (a cancel falls back to the
  // current operator, source 1) or a snapshot of the current operator.
  void ChooseSource(int32_t source);
  // Time change for the views (0x10000), processed at once, unless the current view plays.
  static void ForceRedraw();

 private:
  CompareData* data_;
  // Bit n: snapshot slot n of the current operator holds a snapshot.
  uint32_t snapshotItemsEnabled_ = 0;
};

// Switches the comparison off: the data of the catalogue's compare tool (id 5) loses its
// active flag, and the views redraw.
class ZPBitmapCompareToolOff : public ZPTool {
 public:
  ZPBitmapCompareToolOff() = default;
  ~ZPBitmapCompareToolOff() override;

  ZPClassID ClassID() const override { return {0x05AE23FCu, 0x1190234Du}; }
  const char* ClassName() const override { return "ZPBitmapCompareToolOff"; }

  void Activate(ZPView* view) override;
  void Deactivate(ZPView* view) override;
};
