// The application started as `vandrel --screen-mode` starts it on the example workspace, on a
// 1280 × 1024 offscreen screen: the main window fills the screen, the palettes' containers lie
// in it below the panes, and a grab of it shows the gain's frame above the band. Deleting the
// gain with undo, as the workspace list does, makes the footage current and shown; Undo brings
// the gain back, and the Edit menu's undo text follows each step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/undo_context.h"
#include "document/workspace.h"
#include "palettes/audio_palette.h"
#include "palettes/monitor_palettes.h"
#include "palettes/operator_bin_palette.h"
#include "palettes/view_palette.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/env.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/ui/app_state.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "timeline/timeline_palette.h"
#include "tracker/tracker_palette.h"
#include "viewer/container_layout.h"
#include "viewer/monitor_table.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using started_app::Grab;
using started_app::Near;
using started_app::Rgb;
using started_app::Text;

using started_app::kItemUndo;
constexpr int32_t kItemRedo = 202;
using started_app::kUndo;
constexpr int32_t kDeleteLabel = 5938;

std::string ItemText(int32_t item) {
  const KWMenu* menu = FindMenuItemKW(item);
  return menu ? menu->text : std::string("(no item)");
}

// The operator of a list's first link, or null when the list is empty.
ZPOperator* FirstOf(List& list) {
  MinNode* first = list.lh_Head.ln_Succ;
  return first && first->ln_Succ ? ZPOperatorReference::FromLink(first)->GetOperator() : nullptr;
}

std::string RectText(const KWRectT<int32_t>& r) {
  return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.width) + ", " + std::to_string(r.height) + "}";
}

bool ItemEnabled(int32_t item) {
  const KWMenu* menu = FindMenuItemKW(item);
  return menu && menu->enabled;
}

class ScreenModeTest : public started_app::StartedAppTest {
 protected:
  void BeforeStart(std::vector<std::string>* arguments) override {
    const std::string config = folder_ + "/screens.json";
    std::ofstream(config) << R"({"screens": [{"name": "screen-1", "x": 0, "y": 0,
        "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    Remember("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str());
    arguments->push_back("--screen-mode");
  }

  void SetUp() override {
    StartedAppTest::SetUp();
    ASSERT_NE(views_, nullptr);
    ASSERT_TRUE(views_->GetScreenMode());
  }

  // The colour at the centre of the 640 × 360 image the first pane shows, in a grab of the
  // main window's client area.
  ::testing::AssertionResult Centre(const Rgb& colour) const {
    ZPViewPane* pane = views_->GetPane(0);
    ZPView* view = pane ? pane->GetView() : nullptr;
    KWWindow* container = views_->GetPaneContainer(0);
    if (!view || !container)
      return ::testing::AssertionFailure() << "the first pane shows no view";
    Grab grab(GrabAppClientAreaKW());
    double x = 320;
    double y = 180;
    view->DoctoViewCoords(&x, &y);
    const int32_t gx = container->rect.left + pane->Gadget()->left + pane->GetRect().left +
                       static_cast<int32_t>(x);
    const int32_t gy = container->rect.top + pane->Gadget()->top + pane->GetRect().top +
                       static_cast<int32_t>(y);
    if (!grab.Contains(gx, gy))
      return ::testing::AssertionFailure() << "no grab at " << gx << ", " << gy;
    const Rgb shown = grab.At(gx, gy);
    if (!Near(shown, colour))
      return ::testing::AssertionFailure() << "the pane shows " << Text(shown) << " instead of "
                                           << Text(colour);
    return ::testing::AssertionSuccess();
  }
  bool WaitFor(const Rgb& colour) {
    return RunUntil([&] { return static_cast<bool>(Centre(colour)); });
  }

  // As a command of the application ends.
  void EndCommand() { app_->GetNotificationManager().ProcessNotifications(); }

  ZPOperator* OnlyRoot() const {
    ZPWorkspace* workspace = CurrentWorkspaceZP();
    if (!workspace)
      return nullptr;
    List& roots = workspace->GetRootList();
    MinNode* first = roots.lh_Head.ln_Succ;
    if (!first || !first->ln_Succ || first->ln_Succ->ln_Succ)
      return nullptr;
    return ZPOperatorReference::FromLink(first)->GetOperator();
  }
};

TEST_F(ScreenModeTest, ContainersLieInTheFullScreenWindowBelowThePanes) {
  KWRectT<int32_t> client;
  ASSERT_TRUE(GetAppClientAreaKW(&client));
  ASSERT_EQ(client.width, 1280) << "the main window does not fill the configured screen";
  // Only the menu bar is above the client area.
  EXPECT_GT(client.height, 900);
  EXPECT_LT(client.height, 1024);

  KWWindow* panes = views_->GetPaneContainer(0);
  ASSERT_NE(panes, nullptr);
  EXPECT_TRUE(panes->style & kKWContainerClient);
  EXPECT_EQ(panes->rect.left, 0);
  EXPECT_EQ(panes->rect.top, 0);
  EXPECT_EQ(panes->rect.width, client.width);

  // Every container of the monitor lies in the client area below the panes, the band's
  // against the bottom height the monitor was given.
  int32_t bandTop = client.height;
  int32_t containers = 0;
  for (int32_t kind = 1; kind < kPaletteContainerKinds; ++kind) {
    const KWWindow* container = views_->GetContainer(kind, 0);
    if (!container)
      continue;
    ++containers;
    const KWRectT<int32_t>& r = container->rect;
    EXPECT_TRUE(container->style & kKWContainerClient) << "kind " << kind;
    EXPECT_GE(r.left, 0) << "kind " << kind;
    EXPECT_LE(r.left + r.width, client.width) << "kind " << kind;
    EXPECT_GE(r.top, panes->rect.top + panes->rect.height) << "kind " << kind;
    EXPECT_LE(r.top + r.height, client.height) << "kind " << kind;
    bandTop = std::min(bandTop, r.top);
  }
  EXPECT_GE(containers, 4);
  for (int32_t kind : {kPaletteToolbar, kPaletteTimeline, kPaletteInfo, kPaletteFrameControls})
    EXPECT_NE(views_->GetContainer(kind, 0), nullptr) << "kind " << kind;
  // Each container is where the geometry table puts it for this monitor, its style, the
  // palettes' visibility and the interface's measures, and the kinds without one have none.
  ZPContainerLayoutInput in;
  in.width = client.width;
  in.height = client.height;
  ZPViewManager::GetMonitorStats(0, nullptr, nullptr, nullptr, nullptr, &in.bottomHeight,
                                 &in.flags);
  GetGadgetSizeKW(0, 3, &in.g, &in.d);
  in.s = GetStyleMetricKW(kKWMetricGadgetSpacing);
  in.c = GetStyleMetricKW(kKWMetricTitleHeight);
  in.hidePalettes = views_->GetHidePalettes();
  const auto visible = [](ZPViewPalette* palette) {
    return palette != nullptr && palette->UserVisible() != 0;
  };
  in.info = visible(views_->GetMonitorPalette(kPaletteInfo, 0));
  in.toolbar = visible(views_->GetToolbarPalette());
  in.workspaceList = visible(views_->GetWorkspaceListPalette());
  in.timeline = visible(views_->GetTimelinePalette());
  in.tracker = visible(views_->GetTrackerPalette());
  in.audio = visible(views_->GetAudioPalette());
  in.operatorBin = visible(views_->GetOperatorBinPalette());
  in.frameControls = visible(views_->GetMonitorPalette(kPaletteFrameControls, 0));
  in.viewControls = visible(views_->GetMonitorPalette(kPaletteViewControls, 0));
  in.qualityControls = visible(views_->GetMonitorPalette(kPaletteQualityControls, 0));
  in.expandWorkspace = views_->IsExpandWorkspaceEnabled();
  in.workspaceWidth = MonitorTableZP().workspaceWidth;
  const ZPContainerLayout layout = ComputeContainerLayoutZP(in);
  EXPECT_EQ(layout.bottomHeight, in.bottomHeight);
  for (int32_t kind = 1; kind < kPaletteContainerKinds; ++kind) {
    if (kind == kPaletteFilmstrip)
      continue;
    // The view LUT palette docks with the operator controls.
    const ZPContainerRect* expected =
        layout.ForKind(kind == kPaletteViewLut ? kPaletteOperatorControls : kind);
    const KWWindow* container = views_->GetContainer(kind, 0);
    ASSERT_EQ(container != nullptr, expected != nullptr) << "kind " << kind;
    if (container == nullptr)
      continue;
    EXPECT_EQ(container->id, expected->id) << "kind " << kind;
    EXPECT_TRUE(container->rect == expected->rect)
        << "kind " << kind << ": " << RectText(container->rect) << " instead of "
        << RectText(expected->rect);
    EXPECT_EQ(container->style, expected->style | kKWContainerClient) << "kind " << kind;
  }

  // The panes reach down to the palettes.
  EXPECT_LE(bandTop - (panes->rect.top + panes->rect.height), 16);
  int32_t bottom = 0;
  ZPViewManager::GetMonitorStats(0, nullptr, nullptr, nullptr, nullptr, &bottom, nullptr);
  const KWWindow* toolbar = views_->GetContainer(kPaletteToolbar, 0);
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(toolbar->rect.height, bottom);

  // A grab as a person sees it: the gain's frame in the panes, the palettes' own colours in
  // the band.
  const Rgb gain0{204, 102, 51};
  ASSERT_TRUE(WaitFor(gain0)) << Centre(gain0).message();
  Grab grab(GrabAppClientAreaKW());
  const int32_t bx = toolbar->rect.left + toolbar->rect.width / 2;
  const int32_t by = toolbar->rect.top + toolbar->rect.height / 2;
  ASSERT_TRUE(grab.Contains(bx, by));
  EXPECT_FALSE(Near(grab.At(bx, by), gain0, 8)) << Text(grab.At(bx, by));
}

TEST_F(ScreenModeTest, DeletingTheGainShowsTheFootageAndUndoBringsTheGainBack) {
  const Rgb frame0{204, 102, 51};
  ASSERT_TRUE(WaitFor(frame0)) << Centre(frame0).message();
  ZPOperator* gain = OnlyRoot();
  ASSERT_NE(gain, nullptr);
  ZPOperator* footage = FirstOf(gain->GetInputs());
  ASSERT_NE(footage, nullptr);
  const std::string undoBefore = ItemText(kItemUndo);
  const bool undoableBefore = ItemEnabled(kItemUndo);

  // Delete, as the workspace list deletes a selected operator: one undoable step.
  ZPAddDeleteOpUndoContext* undo = CreateOpUndoContextZP();
  ASSERT_NE(undo, nullptr);
  gain->Delete(ZPOperatorReference::FromLink(CurrentWorkspaceZP()->GetRootList().lh_Head.ln_Succ),
               gain->RootChannel(), undo);
  undo->Complete(static_cast<uint32_t>(kDeleteLabel));
  gain = nullptr;
  EndCommand();
  views_->UpdateMenu();

  EXPECT_EQ(OnlyRoot(), footage);
  ZPRouteDesc* current = views_->GetCurrentOperator();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->GetOperator(), footage);
  ASSERT_NE(views_->GetCurrentView(), nullptr);
  char title[256] = {};
  views_->GetCurrentView()->GetTitle(title, 255);
  EXPECT_NE(std::string(title).find("Footage"), std::string::npos) << title;
  EXPECT_TRUE(WaitFor(frame0)) << Centre(frame0).message();
  app_->ActionHandler(kCmdLastFrame, nullptr);
  const Rgb footage47{51, 153, 255};
  EXPECT_TRUE(WaitFor(footage47)) << Centre(footage47).message();
  const std::string undoDelete = ItemText(kItemUndo);
  EXPECT_TRUE(ItemEnabled(kItemUndo));
  EXPECT_FALSE(undoableBefore && undoDelete == undoBefore) << undoDelete;
  const char* label = GetStringKW(kDeleteLabel);
  ASSERT_NE(label, nullptr);
  EXPECT_NE(undoDelete.find(label), std::string::npos) << undoDelete << " / " << label;

  // Undo through the Edit menu's command: the gain is the root again, over the same footage.
  views_->ActionFunc(kUndo, nullptr);
  EndCommand();
  ZPOperator* back = OnlyRoot();
  ASSERT_NE(back, nullptr);
  EXPECT_NE(back, footage);
  EXPECT_EQ(FirstOf(back->GetInputs()), footage);
  EXPECT_EQ(ItemText(kItemUndo), undoBefore);
  EXPECT_EQ(ItemEnabled(kItemUndo), undoableBefore);
  EXPECT_TRUE(ItemEnabled(kItemRedo));
  EXPECT_NE(ItemText(kItemRedo).find(label), std::string::npos) << ItemText(kItemRedo);
}

}  // namespace

namespace {

// The pointer over the gain's pane: monitor 1's info palette reads the frame's colour.
TEST_F(ScreenModeTest, APointerOverTheGainShowsItsColourInTheInfoPalette) {
  const Rgb gain0{204, 102, 51};
  ASSERT_TRUE(WaitFor(gain0)) << Centre(gain0).message();
  auto* info = dynamic_cast<ZPInfoPalette*>(views_->GetMonitorPalette(kPaletteInfo, 0));
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(info->IsVisible());
  ZPViewPane* pane = views_->GetPane(0);
  ZPView* view = pane ? pane->GetView() : nullptr;
  ASSERT_NE(view, nullptr);
  double x = 320;
  double y = 180;
  view->DoctoViewCoords(&x, &y);
  const int32_t px = pane->Gadget()->left + pane->GetRect().left + static_cast<int32_t>(x);
  const int32_t py = pane->Gadget()->top + pane->GetRect().top + static_cast<int32_t>(y);
  InjectPointerKW(views_->GetPanePalette(0), kKWPointerMove, px, py, 0);
  InjectPointerKW(views_->GetPanePalette(0), kKWPointerMove, px + 1, py, 0);

  KWItem* rgba = info->GetGadget(ZPInfoPalette::kRGBA);
  ASSERT_NE(rgba, nullptr);
  std::string texts[4];
  InfoColorValuesTexts(*static_cast<InfoColorValuesData*>(rgba->customData), texts);
  EXPECT_EQ(texts[0], "R: 204");
  EXPECT_EQ(texts[1], "G: 102");
  EXPECT_EQ(texts[2], "B: 51");
  KWItem* swatch = info->GetGadget(ZPInfoPalette::kSwatch);
  ASSERT_NE(swatch, nullptr);
  EXPECT_EQ(GetInfoSwatchColor(swatch), 0xCC6633u);
  // The palette may be built anew as the band settles: its items are looked up each time.
  std::string seen = "no swatch";
  const bool shown = RunUntil([&] {
    KWItem* item = info->GetGadget(ZPInfoPalette::kSwatch);
    if (!item)
      return false;
    Grab grab(info->GetPalette());
    const int32_t sx = item->left + item->width / 2;
    const int32_t sy = item->top + item->height / 2;
    if (!grab.Contains(sx, sy))
      return false;
    seen = Text(grab.At(sx, sy));
    return Near(grab.At(sx, sy), gain0, 2);
  });
  EXPECT_TRUE(shown) << seen;
}

// The timeline in the band below the panes is laid out short; View > Window > Expand Timeline
// gives its container two thirds of the screen, where the tall layout fits, and choosing it
// again brings the short one back.
TEST_F(ScreenModeTest, ExpandTimelineChangesTheTimelinesLayout) {
  TLTimelinePalette* timeline = views_->GetTimelinePalette();
  ASSERT_NE(timeline, nullptr);
  ASSERT_NE(timeline->GetPalette(), nullptr);
  EXPECT_EQ(timeline->IsTallLayout(), 0);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Window", "Expand Timeline"}));
  EndCommand();
  ASSERT_NE(timeline->GetPalette(), nullptr);
  EXPECT_EQ(timeline->IsTallLayout(), 1);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Window", "Expand Timeline"}));
  EndCommand();
  ASSERT_NE(timeline->GetPalette(), nullptr);
  EXPECT_EQ(timeline->IsTallLayout(), 0);
}

// The timeline's container grew while the application was in the background (as another
// monitor layout would make it): when the desktop reports the application active again, the
// timeline is built anew in the tall layout the container now holds.
TEST_F(ScreenModeTest, TheTimelineTakesTheLayoutItsContainerHoldsWhenTheApplicationComesBack) {
  TLTimelinePalette* timeline = views_->GetTimelinePalette();
  ASSERT_NE(timeline, nullptr);
  ASSERT_NE(timeline->GetPalette(), nullptr);
  ASSERT_EQ(timeline->IsTallLayout(), 0);
  KWWindow* container = views_->GetContainer(kPaletteTimeline);
  ASSERT_NE(container, nullptr);
  ReportAppStateKW(0);
  container->rect.height = 900;
  ReportAppStateKW(1);
  EXPECT_EQ(timeline->IsTallLayout(), 1);
  ASSERT_NE(timeline->GetPalette(), nullptr);
  EXPECT_NE(timeline->GetPalette()->FindItem(TLTimelinePalette::kItemViewMode), nullptr);
}

}  // namespace
