// The palette containers of a monitor in screen mode: the band's columns, which palettes share
// a container, the rows of info and controls, the expanded workspace column, and the sizes the
// view manager answers for placement kinds.

#include "viewer/container_layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/host_app.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "tests/support/host_app_fixture.h"
#include "viewer/monitor_table.h"
#include "viewer/view_manager.h"

namespace {

constexpr uint32_t kAllPalettes = 0x7ff;

// A 1280 × 1000 monitor with panes and every palette, gadgets 20 wide and 22 high, spacing 2,
// title 18: the band needs 18 + 16 + 154 + 11 = 199 and the panes leave it 750.
ZPContainerLayoutInput LayoutMonitor(uint32_t flags = kAllPalettes) {
  ZPContainerLayoutInput in;
  in.width = 1280;
  in.height = 1000;
  in.bottomHeight = 300;
  in.flags = flags;
  in.d = 22;
  in.g = 20;
  in.s = 2;
  in.c = 18;
  in.info = in.toolbar = in.workspaceList = in.timeline = in.tracker = in.audio = true;
  in.operatorBin = in.frameControls = in.viewControls = in.qualityControls = true;
  return in;
}

struct LayoutExpected {
  int32_t kind;
  int32_t id;
  KWRectT<int32_t> rect;
};

void ExpectKinds(const ZPContainerLayout& layout, const std::vector<LayoutExpected>& expected) {
  for (const LayoutExpected& e : expected) {
    const ZPContainerRect* container = layout.ForKind(e.kind);
    ASSERT_NE(container, nullptr) << "kind " << e.kind;
    EXPECT_EQ(container->id, e.id) << "kind " << e.kind;
    EXPECT_EQ(container->rect, e.rect) << "kind " << e.kind;
  }
}

TEST(ContainerLayout, EveryPaletteFillsTheCentredBandOfFourteenColumns) {
  const ZPContainerLayout layout = ComputeContainerLayoutZP(LayoutMonitor());
  // (1280 − 14 × 20 − 13 × 2) / 2.
  EXPECT_EQ(layout.margin, 487);
  EXPECT_EQ(layout.bottomHeight, 300);
  EXPECT_EQ(layout.infoHeight, 22);
  EXPECT_EQ(layout.bandHeight, 300);
  // The workspace list shares the toolbar's container; the operator controls take the other
  // 11 − 3 = 8 columns (8g + 7s) and the additional controls end at the band's right edge.
  ExpectKinds(layout, {
                          {10, 1001, {487, 978, 306, 22}},
                          {3, 1002, {487, 678, 64, 300}},
                          {6, 1002, {487, 678, 64, 300}},
                          {1, 1005, {553, 678, 174, 300}},
                          {13, 1005, {553, 678, 174, 300}},
                          {2, 1006, {729, 678, 64, 300}},
                          {8, 1005, {553, 678, 174, 300}},
                          {9, 1005, {553, 678, 174, 300}},
                          {11, 1005, {553, 678, 174, 300}},
                          {7, 1005, {553, 678, 174, 300}},
                          {4, 1009, {551, 627, 174, 48}},
                          {12, 1010, {487, 627, 64, 48}},
                          {14, 1011, {729, 627, 64, 48}},
                      });
  EXPECT_EQ(layout.ForKind(5), nullptr);
  EXPECT_EQ(layout.containers.size(), 7u);
  for (const ZPContainerRect& container : layout.containers)
    EXPECT_EQ(container.style, (container.id == 1001 || container.id >= 1009) &&
                                       container.id != 1012
                                   ? kContainerStyleRow
                                   : kContainerStyleBand)
        << container.id;
}

TEST(ContainerLayout, WithoutOperatorControlsTheTimelineContainerIsShared) {
  ZPContainerLayout layout = ComputeContainerLayoutZP(LayoutMonitor(kAllPalettes & ~0x100u));
  // Eleven columns right of the toolbar: 11g + 10s.
  ExpectKinds(layout, {{8, 1004, {553, 678, 240, 300}},
                       {9, 1004, {553, 678, 240, 300}},
                       {11, 1004, {553, 678, 240, 300}},
                       {7, 1004, {553, 678, 240, 300}}});
  EXPECT_EQ(layout.ForKind(1), nullptr);
  EXPECT_EQ(layout.ForKind(13), nullptr);

  // Without the timeline the tracker's own container is the one the audio joins.
  ZPContainerLayoutInput in = LayoutMonitor(kAllPalettes & ~0x120u);
  layout = ComputeContainerLayoutZP(in);
  ExpectKinds(layout, {{9, 1007, {553, 678, 240, 300}}, {11, 1007, {553, 678, 240, 300}}});
  EXPECT_EQ(layout.ForKind(8), nullptr);

  // The operator bin alone has a container of its own across the whole band.
  in = LayoutMonitor(0x400);
  layout = ComputeContainerLayoutZP(in);
  ExpectKinds(layout, {{7, 1012, {487, 700, 306, 300}}});
  EXPECT_EQ(layout.containers.size(), 1u);
}

TEST(ContainerLayout, WorkspaceListWithoutToolbarTakesItsOwnThreeColumns) {
  ZPContainerLayoutInput in = LayoutMonitor();
  in.toolbar = false;
  const ZPContainerLayout layout = ComputeContainerLayoutZP(in);
  ExpectKinds(layout, {{6, 1003, {487, 678, 64, 300}},
                       {1, 1005, {553, 678, 174, 300}},
                       {2, 1006, {729, 678, 64, 300}}});
  EXPECT_EQ(layout.ForKind(3), nullptr);
}

TEST(ContainerLayout, ExpandedWorkspaceIsAColumnAtTheMonitorsLeftEdge) {
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t top;
    bool controls;
    KWRectT<int32_t> column;
  };
  // The column runs from the monitor's top to above the band, the info row and the controls
  // row when there is one: 1000 − 300 − 22 − 48.
  const Case cases[] = {
      {"with controls", kAllPalettes, 0, true, {0, 0, 250, 630}},
      {"without controls", kAllPalettes, 0, false, {0, 0, 250, 678}},
      {"controls flag off", kAllPalettes & ~0x4u, 0, true, {0, 0, 250, 678}},
      {"lower monitor", kAllPalettes, 1024, true, {0, 1024, 250, 630}},
  };
  for (const Case& c : cases) {
    ZPContainerLayoutInput in = LayoutMonitor(c.flags);
    in.top = c.top;
    in.expandWorkspace = true;
    in.workspaceWidth = 250;
    in.frameControls = in.viewControls = in.qualityControls = c.controls;
    const ZPContainerLayout layout = ComputeContainerLayoutZP(in);
    const ZPContainerRect* column = layout.ForKind(6);
    ASSERT_NE(column, nullptr) << c.name;
    EXPECT_EQ(column->id, 1003) << c.name;
    EXPECT_EQ(column->rect, c.column) << c.name;
    // The band right of the toolbar is unchanged.
    ASSERT_NE(layout.ForKind(1), nullptr) << c.name;
    EXPECT_EQ(layout.ForKind(1)->rect.left, 553) << c.name;
    EXPECT_EQ(layout.ForKind(1)->rect.width, 174) << c.name;
  }
}

TEST(ContainerLayout, BottomHeightHoldsTheBandAndLeavesThePanesRoom) {
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t bottom;
    bool filmstrip;
    bool horizontal;
    bool hidden;
    int32_t expected;
  };
  const Case cases[] = {
      {"raised to the band", kAllPalettes, 100, false, false, false, 199},
      {"kept", kAllPalettes, 300, false, false, false, 300},
      {"three quarters with panes", kAllPalettes, 900, false, false, false, 750},
      {"three quarters with filmstrip only", 0x2, 900, false, false, false, 750},
      {"usable height without either", kAllPalettes & ~0x3u, 1200, false, false, false, 1000},
      {"less a horizontal filmstrip", kAllPalettes, 900, true, true, false, 650},
      {"a vertical filmstrip takes nothing", kAllPalettes, 900, true, false, false, 750},
      {"a hidden filmstrip takes nothing", kAllPalettes, 900, true, true, true, 750},
  };
  for (const Case& c : cases) {
    ZPContainerLayoutInput in = LayoutMonitor(c.flags);
    in.bottomHeight = c.bottom;
    in.filmstrip = c.filmstrip;
    in.filmstripHorizontal = c.horizontal;
    in.filmstripThickness = 100;
    in.hidePalettes = c.hidden;
    EXPECT_EQ(ComputeContainerLayoutZP(in).bottomHeight, c.expected) << c.name;
  }
}

TEST(ContainerLayout, NothingIsPlacedForHiddenOrInvisiblePalettes) {
  ZPContainerLayoutInput in = LayoutMonitor();
  in.hidePalettes = true;
  ZPContainerLayout layout = ComputeContainerLayoutZP(in);
  EXPECT_TRUE(layout.containers.empty());
  EXPECT_EQ(layout.bandHeight, 0);
  EXPECT_EQ(layout.infoHeight, 0);

  // Palettes the user closed get no container; the band drops to the monitor's bottom.
  in = LayoutMonitor(kAllPalettes & ~0x100u);
  in.info = in.toolbar = in.workspaceList = in.tracker = in.audio = in.operatorBin = false;
  in.frameControls = in.viewControls = in.qualityControls = false;
  layout = ComputeContainerLayoutZP(in);
  ExpectKinds(layout, {{8, 1004, {487, 700, 306, 300}}});
  EXPECT_EQ(layout.containers.size(), 1u);

  // Only the controls row: it sits just above the monitor's bottom.
  in = LayoutMonitor(0x4);
  layout = ComputeContainerLayoutZP(in);
  ExpectKinds(layout, {{12, 1010, {487, 949, 64, 48}}});
  EXPECT_EQ(layout.bandHeight, 0);
}

// The view manager answers the containers' sizes for palettes sizing themselves to them.
class ContainerSizeTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    if (HasFatalFailure())
      return;
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    views_ = app_->GetViewManager();
    ASSERT_NE(views_, nullptr);
  }
  void TearDown() override {
    app_.reset();
    for (KWWindow* window : windows_)
      DeleteContainerKW(window);
    HostAppTest::TearDown();
  }
  KWWindow* Container(int32_t kind, int32_t monitor, int32_t width, int32_t height) {
    windows_.push_back(CreateContainerKW(static_cast<int32_t>(1000 + windows_.size()),
                                         {0, 0, width, height}, 0));
    views_->SetContainer(kind, monitor, windows_.back());
    return windows_.back();
  }

  std::unique_ptr<ZPHostApp> app_;
  ZPViewManager* views_ = nullptr;
  std::vector<KWWindow*> windows_;
};

TEST_F(ContainerSizeTest, AnswersWidthAndHeightLessTitleOnlyInScreenMode) {
  const int32_t title = GetStyleMetricKW(kKWMetricTitleHeight);
  KWWindow* operatorControls = Container(1, 0, 174, 300);
  Container(2, 0, 64, 300);
  Container(12, 1, 64, 48);
  int32_t width = -1;
  int32_t height = -1;
  for (int32_t kind = 0; kind <= 15; ++kind) {
    views_->GetContainerSize(kind, &width, &height);
    EXPECT_EQ(width, 0) << kind;
    EXPECT_EQ(height, 0) << kind;
  }

  views_->SetScreenMode(true);
  views_->GetContainerSize(1, &width, &height);
  EXPECT_EQ(width, 174);
  EXPECT_EQ(height, 300 - title);
  // A timeline sharing the operator controls' container spans the additional controls too.
  views_->SetContainer(8, 0, operatorControls);
  views_->GetContainerSize(8, &width, nullptr);
  EXPECT_EQ(width, 174 + 64);
  // A per-monitor kind answers the first monitor that has its container.
  views_->GetContainerSize(12, &width, &height);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48 - title);
  // A missing container, and no outs at all.
  views_->GetContainerSize(9, &width, &height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  views_->GetContainerSize(1, nullptr, nullptr);
}

}  // namespace
