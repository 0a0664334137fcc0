#pragma once

#include <cstdint>

#include "platform/kw/rect.h"
#include "viewer/tool.h"

class ZPOperator;

// Compares the operator view's image with another one in part of the view: the same operator
// at another or a fixed frame, another operator, or one of the operator's snapshots. The
// settings and the compare region live in the view's CompareData; the tool edits them and the
// view renders and composites the comparison image. Its pointer input and options palette
// come with the toolbar; here it switches the comparison on and finds its operator.
//
// Main thread only.
class ZPBitmapCompareTool : public ZPTool {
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

  // Switches the comparison on; without a compare operator the current operator is taken.
  void Activate(ZPView* view) override;
  // The comparison stays visible under other tools.
  void Deactivate(ZPView* view) override;
  int32_t IgnoreActivationClick() override { return 1; }

  CompareData* GetData() const { return data_; }
  // The view that becomes current hands its own record over.
  void SetData(CompareData* data) { data_ = data; }
  ZPOperator* GetCompareOp() const { return data_ ? data_->compareOperator : nullptr; }
  void SetInvertRegion(int32_t invert) {
    if (data_)
      data_->invert = invert;
  }
  // The options palette showing the data; it comes with the toolbar.
  void SetupUI() {}
  // Time change for the views (0x10000), processed at once, unless the current view plays.
  static void ForceRedraw();

 private:
  CompareData* data_;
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
