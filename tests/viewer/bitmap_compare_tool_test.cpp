// The compare tool's region updates, default layout, double click and options.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_folder.h"
#include "channels/channel_list_builder.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/workspace.h"
#include "palettes/operator_picker.h"
#include "platform/kw/event.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/palette.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"
#include "viewer/bitmap_compare_tool.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using Rect = KWRectT<int32_t>;

// The result reads "left,top,width,height", so a failed comparison prints both rectangles as
// numbers. The expected strings in the tests use the same order.
std::string Text(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.width) +
         "," + std::to_string(r.height);
}

// Operator space is the document shifted by 1000.
class CompareView : public PlainView {
 public:
  using PlainView::PlainView;
  // The offset keeps the two spaces apart in the expected values: a document x of 50 becomes 1050,
  // so a region stored in the wrong space shows up at once.
  int32_t DoctoOriginalCoords(double* x, double* y, ZPOperator*) override {
    *x += 1000.0;
    *y += 1000.0;
    return 1;
  }
};

// The tool under test shares data_ with the fixture: a test writes the mode and flags there and
// reads the regions back. The view is 400 by 300 at zoom 1, and window_ is read after the
// transformation is set up.
class CompareToolTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallTestDisplayHooks();
    Rect rect{0, 0, 400, 300};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    view_ = std::make_unique<CompareView>(pane_.get());
    view_->SetContentSize(0, 0, 400, 300);
    view_->SetZoom(1.0);
    view_->SetTransformation();
    view_->GetDisplayWindow(&window_);
  }
  void TearDown() override {
    // The view goes first, while the pane it was constructed with still exists.
    view_.reset();
    pane_.reset();
    SetDisplayHooksKW(nullptr);
  }
  ZPBitmapCompareTool::CompareData data_;
  std::unique_ptr<ZPViewPane> pane_;
  std::unique_ptr<CompareView> view_;
  Rect window_{};
};

TEST_F(CompareToolTest, SplitRegionsFollowThePointer) {
  ASSERT_GT(window_.width, 0);
  ZPBitmapCompareTool tool(&data_);
  // The origin is negative so that an edge taken from the view rectangle can be told from one that
  // starts at 0.
  const Rect vr{-10, -20, 400, 300};
  struct Case {
    const char* name;
    int32_t mode;
    uint32_t modifiers;
    const char* a;
    const char* b;
  };
  // The pointer (100.7, 50.2) is truncated and one is added, so the dividers lie at 101 and 51.
  // The second region takes what is left up to the far edge: -10 + 400 - 101 = 289 wide, or -20 +
  // 300 - 51 = 229 high.
  const Case cases[] = {
      {"vertical", 2, 0x1, "0,-20,101,300", "101,-20,289,300"},
      {"swapped to horizontal", 2, 0x801, "-10,0,400,51", "-10,51,400,229"},
      {"horizontal", 3, 0x1, "-10,0,400,51", "-10,51,400,229"},
      {"swapped to vertical", 3, 0x801, "0,-20,101,300", "101,-20,289,300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning in place resets the regions between cases while the tool's pointer to data_ stays
    // valid.
    data_ = ZPBitmapCompareTool::CompareData();
    data_.mode = c.mode;
    data_.dragging = 1;
    data_.swapOrientation = (c.modifiers & 0x800) ? 1 : 0;
    tool.UpdateRegions(vr, 100.7, 50.2, c.modifiers);
    EXPECT_EQ(Text(data_.regionA), c.a);
    EXPECT_EQ(Text(data_.regionB), c.b);
  }
  // Without the primary button, or when not dragging, nothing moves.
  data_.regionB = {1, 2, 3, 4};
  // The last case left dragging at 1, so the missing 0x1 bit alone has to stop this update. In the
  // call after it the bit is there and dragging is 0.
  tool.UpdateRegions(vr, 10, 10, 0);
  data_.dragging = 0;
  tool.UpdateRegions(vr, 10, 10, 0x1);
  EXPECT_EQ(Text(data_.regionB), "1,2,3,4");
}

TEST_F(CompareToolTest, ARectangleIsDrawnOrMovedWithItsObjectSpaceRegion) {
  ZPBitmapCompareTool tool(&data_);
  data_.mode = 1;
  // Pressed outside any region: a new rectangle, dragged up and left of the press.
  tool.MouseDown(view_.get(), 50.5, 60.5, 0x9);
  EXPECT_EQ(data_.movingRectangle, 0);
  EXPECT_EQ(Text(data_.regionA), Text(window_));
  EXPECT_EQ(Text(data_.regionB), "50,60,0,0");
  EXPECT_EQ(Text(data_.objectSpaceRegion), "1050,1060,0,0");
  // The pointer is now up and left of the anchor, so it becomes the origin and the sizes stay
  // positive: 50 - 20 = 30 wide and 60 - 30 = 30 high.
  tool.MouseMove(view_.get(), 20, 30, 0x11);
  EXPECT_EQ(Text(data_.regionB), "20,30,30,30");
  EXPECT_EQ(Text(data_.objectSpaceRegion), "1020,1030,30,30");
  tool.MouseUp(view_.get(), 20, 30, 0x21);
  EXPECT_EQ(data_.dragging, 0);
  EXPECT_EQ(Text(data_.regionB), "20,30,30,30");

  // Pressed inside: the drag moves it, in both spaces.
  tool.MouseDown(view_.get(), 25, 35, 0x9);
  EXPECT_EQ(data_.movingRectangle, 1);
  EXPECT_EQ(data_.movingRectangleAtPress, 1);
  // The pointer moves by +10, -5, so the origin goes from 20, 30 to 30, 25 and the size stays 30
  // by 30.
  tool.MouseMove(view_.get(), 35, 30, 0x11);
  EXPECT_EQ(Text(data_.regionB), "30,25,30,30");
  EXPECT_EQ(Text(data_.objectSpaceRegion), "1030,1025,30,30");
  tool.MouseUp(view_.get(), 35, 30, 0x21);

  // The start value -1 differs from the expected 1, so the check fails if the call leaves the
  // output untouched.
  int32_t invert = -1;
  Rect* region = nullptr;
  data_.invert = 1;
  EXPECT_EQ(tool.GetObjectSpaceRegion(&invert, &region), 1);
  EXPECT_EQ(invert, 1);
  // The caller receives the address of the region inside data_, not a copy. The assertion is fatal
  // because the pointer is dereferenced next.
  ASSERT_EQ(region, &data_.objectSpaceRegion);
  EXPECT_EQ(Text(*region), "1030,1025,30,30");

  // In split modes the object-space region sits on the divider.
  data_.mode = 2;
  tool.GetObjectSpaceRegion(&invert, &region);
  EXPECT_EQ(Text(*region), "1035,0,0,0");
  data_.mode = 3;
  // A caller that does not need the invert flag may pass null for it.
  tool.GetObjectSpaceRegion(nullptr, &region);
  EXPECT_EQ(Text(*region), "0,1030,0,0");
}

TEST_F(CompareToolTest, DefaultLayoutAndDoubleClick) {
  ZPBitmapCompareTool tool(&data_);
  int32_t cx = 0;
  int32_t cy = 0;
  tool.GetCenter(view_.get(), &cx, &cy);
  // The expected centre is the middle of the 400 by 300 pane, converted in place to document
  // coordinates and then truncated.
  double ex = 200.0;
  double ey = 150.0;
  view_->ViewtoDocCoords(&ex, &ey);
  EXPECT_EQ(cx, static_cast<int32_t>(ex));
  EXPECT_EQ(cy, static_cast<int32_t>(ey));

  // Mode 2: a divider through the centre.
  tool.DrawDefault(view_.get());
  // The column under the centre belongs to the first region, the same + 1 as when the divider is
  // dragged. The second region then has to end on the window's right edge.
  EXPECT_EQ(data_.regionA.width, cx + 1);
  EXPECT_EQ(data_.regionB.left, cx + 1);
  EXPECT_EQ(data_.regionB.left + data_.regionB.width, window_.left + window_.width);
  EXPECT_EQ(data_.dragging, 0);

  // Mode 1: from half to one and a half times the centre.
  data_.mode = 1;
  tool.DrawDefault(view_.get());
  // The halves are integer divisions: a centre of 200, 150 gives 100, 75, 200, 150, while an odd
  // centre of 201 starts at 101 and is 200 wide.
  EXPECT_EQ(Text(data_.regionB), Text(Rect{cx - cx / 2, cy - cy / 2, 2 * (cx / 2), 2 * (cy / 2)}));

  tool.DoubleClick(view_.get());
  EXPECT_EQ(Text(data_.regionA), Text(window_));
  // After a double click the first region covers the window and the second is a strip of height 0.
  EXPECT_EQ(Text(data_.regionB),
            Text(Rect{window_.left, window_.height, window_.width, 0}));
}

// ---- Options, with the application's current operator ----

// A root folder that the workspace tree shows as the operator's row.
class PlainOperator : public TestOperatorBase {
 public:
  // The root channel is handed over in the body, when root_ has already been constructed. It is a
  // member, so the pointer stays valid as long as the operator lives.
  explicit PlainOperator(uint32_t id) : TestOperatorBase(id), root_(nullptr, "plain", 0) {
    root_.SetHeaderSelectable(1, 1);
    root_.SetOperator(this);
    SetRootChannel(&root_);
  }
  void BuildChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                             ZPOperatorReference* reference) override {
    builder->AddFoldEntry(&root_, entry, reference, 0, 0);
  }

 private:
  ZPChannelFolder root_;
};

// Answers the picker: cancels, or picks `pick` and presses OK.
class PickingSink : public ZPOperatorPickerSink {
 public:
  void Answer(ZPOperatorPickerDlg& dialog) override {
    ++asked;
    // Cancelling covers two situations, no pick set and a pick the dialog cannot select. The
    // counter rises either way, so a test can tell that the picker was opened.
    if (pick && dialog.SelectOperator(pick, false))
      dialog.OnOk();
    else
      dialog.OnCancel();
  }
  ZPOperator* pick = nullptr;
  int32_t asked = 0;
};

class CompareOptionsTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so the failure has to
    // be checked here before app_ is used.
    if (HasFatalFailure())
      return;
    views_ = app_->GetViewManager();
    op_ = new PlainOperator(1);
    op_->AddReference(nullptr, 0, nullptr);
    other_ = new PlainOperator(2);
    other_->AddReference(nullptr, 0, nullptr);
    // The picker lists the workspace tree.
    app_->InitializeRootListBuilder();
    workspace_->UpdateRootList();
    route_.reset(app_->GetRouteManager()->CreateEasyRoute(op_));
    views_->SetCurrentOperator(route_.get(), nullptr);
    previousSink_ = SetOperatorPickerSinkZP(&chooser_);

    // MakeOptions runs between opening and ending the palette, so the tool's gadgets land in the
    // one that EndPaletteKW returns.
    ASSERT_NE(InitPaletteKW("CompareOptions", nullptr), nullptr);
    tool_.MakeOptions();
    palette_ = EndPaletteKW(0, nullptr, nullptr);
    ASSERT_NE(palette_, nullptr);
    tool_.SetOptionsPalette(palette_);
  }
  void TearDown() override {
    // The tool lets go of the palette before it is closed. The null check after it covers a SetUp
    // that stopped early.
    tool_.SetOptionsPalette(nullptr);
    if (palette_)
      ClosePaletteKW(palette_);
    SetOperatorPickerSinkZP(previousSink_);
    WorkspaceHostTest::TearDown();
  }
  // The gadget setter takes no palette argument, so the options palette is made current around it.
  // The event then reports the change to the handler as a user's click would.
  void Choose(uint32_t gadget, int32_t state) {
    PushCurrentPaletteKW(palette_);
    SetGadgetStateKW(gadget, state);
    PopCurrentPaletteKW();
    KWEvent event;
    event.type = 5;
    event.command = gadget;
    tool_.OptionsHandler(nullptr, &event);
  }

  ZPViewManager* views_ = nullptr;
  TestOperatorBase* op_ = nullptr;
  TestOperatorBase* other_ = nullptr;
  ZPRoutePtr route_;
  PickingSink chooser_;
  ZPOperatorPickerSink* previousSink_ = nullptr;
  ZPBitmapCompareTool::CompareData data_;
  // The tool is declared after data_, so the data is constructed before the tool gets its address
  // and destroyed after the tool.
  ZPBitmapCompareTool tool_{&data_};
  KWPalette* palette_ = nullptr;
};

TEST_F(CompareOptionsTest, SourcesAndPickerCancel) {
  data_.compareOperator = other_;
  // Source 5 maps to slot 5 - 3 = 2 and replaces the compare operator with the current one, which
  // is why other_ is set first.
  Choose(ZPBitmapCompareTool::kSourceGadget, 5);  // snapshot slot 2
  EXPECT_EQ(data_.source, 5);
  EXPECT_EQ(data_.snapshotIndex, 2);
  EXPECT_EQ(data_.compareOperator, op_);
  // The operator holds no snapshots: the items stay unavailable, the operator compares with
  // itself (the view switches in only filled slots).
  tool_.UpdateMenu();
  EXPECT_FALSE(tool_.IsSourceItemEnabled(5));
  EXPECT_TRUE(tool_.IsSourceItemEnabled(1));

  // A cancelled picker falls back to the current operator and source 1.
  data_.compareOperator = other_;
  Choose(ZPBitmapCompareTool::kSourceGadget, 2);
  EXPECT_EQ(chooser_.asked, 1);
  EXPECT_EQ(data_.source, 1);
  EXPECT_EQ(data_.compareOperator, op_);
  // Leaving the snapshot source also resets the slot, which was 2 until now.
  EXPECT_EQ(data_.snapshotIndex, -1);

  // A pick makes the chosen operator the compare operator.
  chooser_.pick = other_;
  Choose(ZPBitmapCompareTool::kSourceGadget, 2);
  EXPECT_EQ(data_.source, 2);
  EXPECT_EQ(data_.compareOperator, other_);
}

TEST_F(CompareOptionsTest, FrameFieldArithmetic) {
  const int32_t now = static_cast<int32_t>(route_->GetCurrentFrame());
  PushCurrentPaletteKW(palette_);
  // The field holds an absolute frame and the tool stores the distance from the current one: (now
  // + 7) - now = 7. The value is set directly because Choose sets a gadget's state, not its value.
  SetGadgetValueKW(ZPBitmapCompareTool::kFrameGadget, now + 7);
  PopCurrentPaletteKW();
  KWEvent event;
  event.type = 5;
  event.command = ZPBitmapCompareTool::kFrameGadget;
  tool_.OptionsHandler(nullptr, &event);
  EXPECT_EQ(data_.frameOffset, 7);

  Choose(ZPBitmapCompareTool::kFixedFrameGadget, 1);
  EXPECT_EQ(data_.useFixedFrame, 1);
  // Switching to a fixed frame freezes the current frame plus the offset. Switching back clears
  // the fixed frame and leaves the offset of 7 in place.
  EXPECT_EQ(data_.fixedFrame, now + 7);
  Choose(ZPBitmapCompareTool::kFixedFrameGadget, 0);
  EXPECT_EQ(data_.useFixedFrame, 0);
  EXPECT_EQ(data_.fixedFrame, 0);
  EXPECT_EQ(data_.frameOffset, 7);

  Choose(ZPBitmapCompareTool::kOutlineGadget, 0);
  EXPECT_EQ(data_.showOutline, 0);
  Choose(ZPBitmapCompareTool::kInvertGadget, 1);
  EXPECT_EQ(data_.invert, 1);
}

}  // namespace
