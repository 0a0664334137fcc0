// The view manager's commands: the "ViewManager" key section and its keys, the home cycle,
// the edit commands and their undo backups, the undo gate, the display-LUT commands, the
// timeline expansion and the palette toggles.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/marker_list.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "display/view_lut.h"
#include "palettes/view_palette.h"
#include "platform/kw/env.h"
#include "platform/kw/event.h"
#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"
#include "document/operator_desc.h"
#include "render/output_metrics.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"
#include "timeline/timeline_palette.h"
#include "viewer/input_context.h"
#include "viewer/monitor_table.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using CommandCalls = std::vector<std::string>;

// Writes the name of each edit call to the test's list, so the list shows both which calls came
// and in what order. The list is borrowed and must outlive the context.
class EditContext : public ZPInputContext {
 public:
  explicit EditContext(CommandCalls* calls) : calls_(calls) {}
  void Cut() override { calls_->push_back("Cut"); }
  void Copy() override { calls_->push_back("Copy"); }
  void Paste() override { calls_->push_back("Paste"); }
  void Duplicate() override { calls_->push_back("Duplicate"); }
  void Delete() override { calls_->push_back("Delete"); }
  void DeleteAll() override { calls_->push_back("DeleteAll"); }
  void SelectAll() override { calls_->push_back("SelectAll"); }
  void SelectNone() override { calls_->push_back("SelectNone"); }
  void Backup(const char* name, uint32_t bit) override {
    calls_->push_back("Backup " + std::string(name) + " " + std::to_string(bit));
  }

 private:
  CommandCalls* calls_;
};

// A receiver below the view manager: it hears what the commands send.
class Receiver : public ZPNotificationHandler {
 public:
  Receiver() : ZPNotificationHandler(nullptr, 0) {}
  // Collects bits across deliveries, so a set bit means sent at least once. A fresh Receiver
  // starts at 0, which is why the edit test makes one per case.
  void Notification(uint32_t mask) override { masks |= mask; }
  uint32_t masks = 0;
};

// A host palette that opens and closes without windows, as floating or docked.
class ShownPalette : public ZPViewPalette {
 public:
  ShownPalette(uint32_t id, bool floating) : ZPViewPalette(nullptr, 0, 0), id_(id) {
    floating_ = floating;
  }
  ZPClassID ClassID() const override { return ZPClassID("CommandTestPalette", "VandrelTest"); }
  const char* ClassName() const override { return "CommandTestPalette"; }
  const char* GetName() const override { return "CommandTestPalette"; }
  uint32_t GetID() const override { return id_; }
  // The placement decides how the toggle commands treat an open palette: a floating one is hidden,
  // a docked one is shown again.
  ZPViewPalettePlacement GetWindowPlacement() const override {
    return {floating_ ? kPaletteFloating : kPaletteTimeline, 0, 0, 0, 0};
  }
  ZPViewPalettePlacement GetScreenPlacement() const override { return GetWindowPlacement(); }
  void Notification(uint32_t) override {}
  // Counts calls for an open palette too, which lets a test see a docked palette that is already
  // open being shown again.
  void Show(int32_t) override {
    ++shows;
    options_ |= kVPOpen;
  }
  void Hide(int32_t) override {
    ++hides;
    options_ &= ~kVPOpen;
  }
  // Opens without counting, so shows stays a count of the manager's own calls.
  void Open() { options_ |= kVPOpen; }

  int32_t shows = 0;
  int32_t hides = 0;

 private:
  uint32_t id_;
  bool floating_ = true;
};

class OpenTimeline : public TLTimelinePalette {
 public:
  OpenTimeline() { options_ |= kVPOpen; }
};

class PressTool : public ZPTool {
 public:
  explicit PressTool(int32_t* aborts) : aborts_(aborts) {}
  ZPClassID ClassID() const override { return {0x50726573u, 0x73546f6cu}; }
  const char* ClassName() const override { return "PressTool"; }
  // Counts aborts so that a test can tell an undo that waits from one that interrupts the tool.
  void Abort(ZPView*) override { ++*aborts_; }

 private:
  int32_t* aborts_;
};

class CountedItem : public ZPUndoItem {
 public:
  // Building one is enough to put it on the undo list: the test keeps no pointer, and the undo
  // command still reaches it. Swap serves undo and redo alike, so one of each makes two swaps.
  explicit CountedItem(int32_t* swaps) : ZPUndoItem("Step", 0, 1, 1), swaps_(swaps) {}
  void Swap() override { ++*swaps_; }

 private:
  int32_t* swaps_;
};

class CommandsKind : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return {0x436d6454u, 0x65737431u}; }
};

// A root operator with an image, so that the manager keeps a current operator and leaves the
// panes alone when notifications arrive.
class CommandsImageOperator : public TestOperatorBase {
 public:
  explicit CommandsImageOperator(ZPOperatorDesc* kind)
      : TestOperatorBase(1, kind), root_(std::make_unique<ZPChannelFolder>(nullptr, "Op", 1)) {
    root_->SetCanAddMarkers(1, 0);
    SetChannelOperators(root_.get(), this);
    SetRootChannel(root_.get());
  }
  // Members die before the base class does, so the base must let go of the folder here or it would
  // hold a pointer to a freed one.
  ~CommandsImageOperator() override { SetRootChannel(nullptr); }
  void GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc*) override {
    metrics->width = 8;
    metrics->height = 8;
  }

 private:
  std::unique_ptr<ZPChannelFolder> root_;
};

class ViewManagerCommandsTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    if (HasFatalFailure())
      return;
    // Saved here and put back in TearDown, because the hooks and the monitor table are global and
    // would carry over to later tests.
    previousHooks_ = InstallTestDisplayHooks();
    views_ = app_->GetViewManager();
    previousTable_ = MonitorTableZP();
    op_ = new CommandsImageOperator(&kind_);
    op_->AddReference(nullptr, 0, nullptr);
  }
  void TearDown() override {
    // The table and the popup pointer go back before the application comes down, the display hooks
    // after it, so the base TearDown still runs with the test hooks in place.
    MonitorTableZP() = previousTable_;
    GetEnvKW().transientWindow = nullptr;
    WorkspaceHostTest::TearDown();
    SetDisplayHooksKW(&previousHooks_);
  }

  // A current view of `cw` × `ch` content in a 200 × 100 viewer pane.
  PlainView* CurrentView(int32_t cw = 400, int32_t ch = 400) {
    KWRectT<int32_t> rect{0, 0, 200, 100};
    ZPViewPane* pane = views_->AddPane(
        std::make_unique<ZPViewPane>(nullptr, 0, kPaneOwnedByViewManager, &rect));
    auto* view = new PlainView(pane);
    // With the default content the fitted zoom is the smaller of 200/400 and 100/400, so 0.25.
    view->SetContentSize(0, 0, cw, ch);
    view->SetTransformation();
    views_->ActivateView(view, 0, 0, false, false);
    return view;
  }

  CommandsKind kind_;
  CommandsImageOperator* op_ = nullptr;
  ZPViewManager* views_ = nullptr;
  KWDisplayHooks previousHooks_{};
  ZPMonitorTable previousTable_;
};

TEST_F(ViewManagerCommandsTest, TheSectionNamesItsSixtyFourCommandsWithTheirIds) {
  // In table order, which is part of the check: the IDs jump about, as from 9 to 61 after
  // AddOperatorMarker. The other tests call ActionFunc with these IDs, so 43 there is Home and 35
  // is ExpandTimeline.
  const std::pair<const char*, uint32_t> expected[] = {
      {"Cut", 1}, {"Copy", 2}, {"Paste", 3}, {"SelectAll", 4}, {"SelectNone", 5},
      {"Delete", 6}, {"DeleteAll", 7}, {"Duplicate", 8}, {"AddOperatorMarker", 9},
      {"ProcessTree", 61}, {"FootageLib", 62}, {"Back", 32}, {"Forward", 33},
      {"HidePalettes", 34}, {"ExpandTimeline", 35}, {"ExpandWorkspace", 36}, {"Undo", 29},
      {"Redo", 30}, {"Pan", 31}, {"NewWindow", 37}, {"ShowGrid", 2014}, {"ShowGuides", 2016},
      {"ShowRulers", 2020}, {"ShowZones", 2026}, {"ZoomIn", 39}, {"ZoomOut", 40},
      {"ZoomInNoResize", 41}, {"ZoomOutNoResize", 42}, {"FitWindow", 45},
      {"ConformWindow", 46}, {"ScreenMode", 47}, {"Home", 43}, {"SelectView1", 50},
      {"SelectView2", 51}, {"SelectView3", 52}, {"SelectView4", 53}, {"SelectView5", 54},
      {"SelectView6", 55}, {"SelectView7", 56}, {"SelectView8", 57}, {"SelectView9", 58},
      {"SelectView10", 59}, {"ShowToolbar", 64}, {"ShowWorkspace", 65}, {"ShowTimeline", 66},
      {"ShowAudio", 67}, {"ShowTracker", 68}, {"ShowOperatorControls", 69},
      {"ShowOperatorBin", 70}, {"ShowFavorites", 71}, {"SelectSetup1", 2038},
      {"SelectSetup2", 2039}, {"SelectSetup3", 2040}, {"SelectSetup4", 2041},
      {"SelectSetup5", 2042}, {"UseViewLut1", 2043}, {"UseViewLut2", 2044},
      {"UseViewLut3", 2045}, {"UseViewLut4", 2046}, {"UseViewLut5", 2047}, {"UseNoLut", 2049},
      {"EditLut", 2048}, {"CycleToNextPane", 2050}, {"CycleToPreviousPane", 2051},
  };
  const KWKeyCommand* table = views_->GetKeySection()->commands;
  size_t count = 0;
  // The table has no length of its own; an entry with ID 0 ends it.
  while (table[count].id != 0)
    ++count;
  // Fatal on a mismatch, since the loop below indexes both arrays with the same count.
  ASSERT_EQ(count, std::size(expected));
  for (size_t n = 0; n < count; ++n) {
    EXPECT_STREQ(table[n].name, expected[n].first);
    EXPECT_EQ(table[n].id, expected[n].second) << expected[n].first;
  }
}

// The section is asked after "General" and before the views': it must neither lose its keys to
// the host nor take the views' keys from them.
TEST_F(ViewManagerCommandsTest, HostKeyBindsTheUsualKeysWithoutShadowingGeneralOrTheViews) {
  KWKeySection* section = views_->GetKeySection();
  for (const char* name : {"Undo", "Redo", "Cut", "Copy", "Paste", "ZoomIn", "ZoomOut",
                           "FitWindow", "Home"}) {
    const uint32_t id = FindKeyCommandKW(section, name);
    bool bound = false;
    for (const KWKeyBinding& binding : section->bindings)
      bound = bound || binding.command == id;
    EXPECT_TRUE(bound) << name;
  }
  for (const char* name : {"ShowGrid", "ShowGuides", "ShowRulers", "ShowZones", "SelectView1",
                           "SelectView10"}) {
    const uint32_t id = FindKeyCommandKW(section, name);
    for (const KWKeyBinding& binding : section->bindings)
      EXPECT_NE(binding.command, id) << name;
  }
  const KWKeySection* general = app_->GetHostKeySection();
  // Fatal when empty, because the loops below would then pass without comparing anything.
  ASSERT_FALSE(general->bindings.empty());
  // A clash needs the same key, character and modifiers together; the same key with other
  // modifiers is allowed.
  for (const KWKeyBinding& ours : section->bindings)
    for (const KWKeyBinding& theirs : general->bindings)
      EXPECT_FALSE(ours.key == theirs.key && ours.character == theirs.character &&
                   ours.modifiers == theirs.modifiers)
          << KeyBindingTextKW(ours);
}

TEST_F(ViewManagerCommandsTest, AShortcutBoundToSelectView1OnlyDeliversTheNotifications) {
  PlainView* view = CurrentView();
  view->SetZoom(2.0);
  KWKeySection* section = views_->GetKeySection();
  const std::string text = "[ViewManager]\nSelectView1=F5\n";
  ASSERT_EQ(ParseKeyFileKW(text.data(), text.size(), "test", section), 1);
  Receiver receiver;
  // Sent before the key press and with the receiver already in place, so the key has something to
  // deliver. The mask check below is exact: the command itself adds no bit.
  NotificationManagerZP()->SendNotification(nullptr, 0x10000);
  KWEvent key;
  key.type = kKWEventKey;
  // F1 + 4 is F5, the key bound above.
  key.key = kKWKeyF1 + 4;
  // Nonzero although neither the view nor the zoom changes, so the key counts as used.
  EXPECT_NE(ProcessKeyEventKW(section, &key), 0u);
  EXPECT_EQ(receiver.masks, 0x10000u);
  EXPECT_EQ(views_->GetCurrentView(), view);
  EXPECT_EQ(view->GetZoom(), 2.0);
}

TEST_F(ViewManagerCommandsTest, HomeGoesToOneToOneThenFitsThenRestores) {
  PlainView* view = CurrentView();
  view->SetZoom(2.0);
  // Zoom and pan both differ from the 1:1 and fitted states, so the third step can be met only by
  // values remembered from before the first.
  view->SetPan(30.0, -10.0);
  struct Step {
    double zoom;
    double x;
    double y;
  };
  // 1:1 at the content origin, fitted (400 × 400 into 200 × 100), back where it was, and
  // round again.
  const Step steps[] = {{1.0, 0, 0}, {0.25, 0, 0}, {2.0, 30, -10}, {1.0, 0, 0}, {0.25, 0, 0}};
  // Five steps cover one round of three and the start of the next, to show that restoring does not
  // end the cycle. Zooms of 1, 0.25 and 2 are exact in binary, so plain equality works.
  for (const Step& step : steps) {
    views_->ActionFunc(43, nullptr);
    double x = 0;
    double y = 0;
    view->GetPan(&x, &y);
    EXPECT_EQ(view->GetZoom(), step.zoom);
    EXPECT_EQ(x, step.x);
    EXPECT_EQ(y, step.y);
  }
}

TEST_F(ViewManagerCommandsTest, EditCommandsBackUpNotifyAndStopInTheModalState) {
  struct Case {
    uint32_t id;
    CommandCalls calls;
    bool general;
  };
  // Cut, Delete and Delete All back up first, so the backup can hold the state before the change,
  // and they also send the general bit. The other five call the context once, with no backup and
  // no general bit. The order in each list matters, as the vectors are compared element by
  // element.
  const Case cases[] = {
      {1, {"Backup Cut 1", "Cut"}, true},
      {2, {"Copy"}, false},
      {3, {"Paste"}, false},
      {4, {"SelectAll"}, false},
      {5, {"SelectNone"}, false},
      {6, {"Backup Delete 8", "Delete"}, true},
      {7, {"Backup Delete All 64", "DeleteAll"}, true},
      {8, {"Duplicate"}, false},
  };
  CommandCalls calls;
  EditContext context(&calls);
  views_->SetInputContext(&context, nullptr, nullptr);
  for (const Case& c : cases) {
    calls.clear();
    Receiver receiver;
    views_->ActionFunc(c.id, nullptr);
    EXPECT_EQ(calls, c.calls) << c.id;
    EXPECT_EQ((receiver.masks & 0x2000000u) != 0, c.general) << c.id;

    calls.clear();
    // The same command again with a modal state set: neither the backup nor the edit may happen.
    // The state is global and goes back to 0 before the check.
    GetEnvKW().modalState = 0x20000;
    views_->ActionFunc(c.id, nullptr);
    GetEnvKW().modalState = 0;
    EXPECT_TRUE(calls.empty()) << c.id;
  }
  // The context is a local, so the manager must drop it before it goes.
  views_->SetInputContext(nullptr, nullptr, nullptr);
}

// Without a view: the tool manager's catalogue belongs to the current view, which would take
// the test's tool with it.
TEST_F(ViewManagerCommandsTest, UndoWaitsForTheToolsPressAndTheTransientPopup) {
  int32_t swaps = 0;
  int32_t aborts = 0;
  new CountedItem(&swaps);
  ZPToolManager* tools = app_->GetToolManager();
  ZPTool* tool = tools->AddTool(std::make_unique<PressTool>(&aborts));
  tools->SetCurrentTool(tool);
  tool->AddToolFlags(kToolHoldsPress);
  // First gate: the tool holds a press, so undo does nothing. The second, below, is the popup, for
  // which the address of a plain int serves as the non-null pointer.
  views_->ActionFunc(29, nullptr);
  EXPECT_EQ(swaps, 0);
  tool->ClearToolFlags(kToolHoldsPress);
  int popup = 0;
  GetEnvKW().transientWindow = &popup;
  views_->ActionFunc(29, nullptr);
  EXPECT_EQ(swaps, 0);
  GetEnvKW().transientWindow = nullptr;

  views_->ActionFunc(29, nullptr);
  EXPECT_EQ(swaps, 1);
  // Waiting is all the gate does: the tool was not aborted at any point.
  EXPECT_EQ(aborts, 0);
  views_->ActionFunc(30, nullptr);
  EXPECT_EQ(swaps, 2);
  EXPECT_EQ(app_->GetUndoManager()->GetUndoList().IsEmpty(), false);
}

TEST_F(ViewManagerCommandsTest, UseViewLutOnAnEmptySlotMakesItAndOpensTheLutPalette) {
  PlainView* view = CurrentView();
  ShownPalette lutPalette(kPaletteIdViewLut, true);
  views_->AddHostPalette(&lutPalette);
  ASSERT_EQ(views_->GetDisplayLut(3), nullptr);
  // UseViewLut1 to UseViewLut5 have IDs 2043 to 2047, so the slot is the ID less 2042: 2045 gives
  // 3 and 2046 gives 4. After UseNoLut, 2049, the view's number is 0.
  views_->ActionFunc(2045, nullptr);
  EXPECT_EQ(view->GetLut(), 3);
  EXPECT_NE(views_->GetDisplayLut(3), nullptr);
  EXPECT_NE(view->GetLutParams(), nullptr);
  EXPECT_EQ(lutPalette.shows, 1);
  // The slot exists now: choosing it again opens nothing.
  views_->ActionFunc(2049, nullptr);
  EXPECT_EQ(view->GetLut(), 0);
  views_->ActionFunc(2045, nullptr);
  EXPECT_EQ(lutPalette.shows, 1);
  // With palettes hidden the slot is made without the palette.
  views_->SetHidePalettes(true);
  views_->ActionFunc(2046, nullptr);
  EXPECT_NE(views_->GetDisplayLut(4), nullptr);
  EXPECT_EQ(lutPalette.shows, 1);
  // The palette is a local, so the manager must not keep a pointer to it past this point.
  views_->RemoveHostPalette(&lutPalette);
}

TEST_F(ViewManagerCommandsTest, ExpandTimelineTwiceRestoresTheBottomHeight) {
  views_->SetTimelinePalette(std::make_unique<OpenTimeline>());
  ZPMonitorTable& table = MonitorTableZP();
  table.count = 1;
  table.savedBottomHeight = 0;
  table.monitors[0].palettes = kMonitorViewerPanes | kMonitorTimeline;
  table.monitors[0].bottomHeight = 300;
  int32_t usable = 0;
  ZPViewManager::GetMonitorStats(0, nullptr, nullptr, nullptr, &usable, nullptr, nullptr);
  ASSERT_GT(usable, 0);

  // The Window menu's ExpandTimeline item follows the state.
  views_->Setup();
  ASSERT_NE(FindMenuItemKW(223), nullptr);
  views_->ActionFunc(35, nullptr);
  EXPECT_TRUE(views_->IsTimelineExpanded());
  // Two thirds of the usable height, multiplied before the integer division: 800 gives 533, where
  // dividing first would give 532.
  EXPECT_EQ(table.monitors[0].bottomHeight, 2 * usable / 3);
  EXPECT_TRUE(FindMenuItemKW(223)->checked);
  views_->ActionFunc(35, nullptr);
  EXPECT_FALSE(views_->IsTimelineExpanded());
  EXPECT_EQ(table.monitors[0].bottomHeight, 300);
  EXPECT_FALSE(FindMenuItemKW(223)->checked);

  // A timeline monitor without viewer panes keeps its height.
  table.monitors[0].palettes = kMonitorTimeline;
  views_->ActionFunc(35, nullptr);
  EXPECT_FALSE(views_->IsTimelineExpanded());
  EXPECT_EQ(table.monitors[0].bottomHeight, 300);
  views_->SetTimelinePalette(nullptr);
}

TEST_F(ViewManagerCommandsTest, PaletteTogglesHideFloatersAndBringDockedOnesToFront) {
  ShownPalette floating(kPaletteIdWorkspaceList, true);
  ShownPalette docked(kPaletteIdOperatorBin, false);
  views_->AddHostPalette(&floating);
  views_->AddHostPalette(&docked);

  views_->ActionFunc(65, nullptr);  // ShowWorkspace: hidden floater opens
  EXPECT_EQ(floating.shows, 1);
  views_->ActionFunc(65, nullptr);  // shown floater closes
  EXPECT_EQ(floating.hides, 1);
  EXPECT_FALSE(floating.IsVisible());

  // Opened by hand, so the command meets a docked palette that is already shown. It is shown again
  // rather than hidden, and shows goes from 0 to 1.
  docked.Open();
  views_->ActionFunc(70, nullptr);  // ShowOperatorBin: docked and shown stays, to front
  EXPECT_EQ(docked.hides, 0);
  EXPECT_EQ(docked.shows, 1);

  views_->SetHidePalettes(true);
  // While palettes are hidden the toggle opens nothing, so the count stays at 1.
  views_->ActionFunc(65, nullptr);
  EXPECT_EQ(floating.shows, 1);
  views_->SetHidePalettes(false);
  // A palette that does not exist: nothing, and no crash.
  views_->ActionFunc(71, nullptr);
  views_->RemoveHostPalette(&floating);
  views_->RemoveHostPalette(&docked);
}

TEST_F(ViewManagerCommandsTest, AddOperatorMarkerMarksTheShownFrameOnceWithAnUndoStep) {
  std::unique_ptr<ZPRouteDesc> route(app_->GetRouteManager()->CreateEasyRoute(op_));
  ASSERT_NE(route, nullptr);
  KWRectT<int32_t> rect{0, 0, 200, 100};
  ZPViewPane* pane = views_->AddPane(
      std::make_unique<ZPViewPane>(nullptr, 0, kPaneOwnedByViewManager, &rect));
  auto* view = new PlainView(pane, route.get(), nullptr, op_);
  views_->ActivateView(view, 0, 0, false, false);
  ZPMarkerList* markers = op_->GetRootChannel()->GetMarkerList();
  ASSERT_NE(markers, nullptr);

  views_->ActionFunc(9, nullptr);
  EXPECT_EQ(markers->GetSize(), 1u);
  // The newest undo entry is at the head, so the head tells which step came last.
  const auto* entry = static_cast<ZPUndoEntry*>(app_->GetUndoManager()->GetUndoList().GetHead());
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->GetName(), "Add Marker");
  // A marker at that frame already: nothing more, not even an undo step.
  views_->ActionFunc(9, nullptr);
  EXPECT_EQ(markers->GetSize(), 1u);
  // The same pointer at the head means that no entry was added.
  EXPECT_EQ(app_->GetUndoManager()->GetUndoList().GetHead(), entry);
  // Ignored in the modal state.
  markers->RemoveAllMarkers();
  GetEnvKW().modalState = 0x4;
  views_->ActionFunc(9, nullptr);
  GetEnvKW().modalState = 0;
  EXPECT_EQ(markers->GetSize(), 0u);
}

// Runs with neither a current view nor an input context. The list takes in 73, which is not in the
// command table, so an unknown ID must pass without effect too.
TEST_F(ViewManagerCommandsTest, CommandsWithoutAViewOrContextDoNothing) {
  for (uint32_t id : {1u, 2u, 3u, 6u, 9u, 29u, 32u, 33u, 39u, 40u, 43u, 45u, 61u, 62u, 73u,
                      2038u, 2045u, 2049u, 2050u})
    views_->ActionFunc(id, nullptr);
  EXPECT_EQ(views_->GetCurrentView(), nullptr);
  // UseViewLut3 fills slot 3 when there is a view; without one it must not leave a slot behind.
  EXPECT_EQ(views_->GetDisplayLut(3), nullptr);
}

}  // namespace
