// The tool manager: which tool is current, which is suspended as primary and which is
// remembered for toggling back; what the tools are told (activate, deactivate, abort) and in
// which view; the catalogue's ids, groups and deletions; and the tool base's own members.

#include "viewer/tool_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/notification_manager.h"
#include "platform/kw/display_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_view.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"
#include "viewer/menu_tool.h"
#include "viewer/pan_tool.h"
#include "viewer/tool.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// One call a tool received, and the view it came with.
struct Call {
  std::string what;
  // Compared by address alone; null for entries that come with no view, such as deletions.
  const ZPView* view;
  bool operator==(const Call&) const = default;
};

// Lets a failed comparison print readable entries such as "B.Abort@" and the view's address.
std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << c.what << "@" << c.view;
}

using Calls = std::vector<Call>;

class RecordingTool : public ZPTool {
 public:
  RecordingTool(Calls* calls, std::string name, uint32_t flags, uint32_t cursor = 0)
      : calls_(calls), name_(std::move(name)) {
    SetToolFlags(flags);
    ZPTool::SetCursor(cursor);
  }
  // Deletion is logged too, so the call list must outlive the tools that write to it.
  ~RecordingTool() override { calls_->push_back({name_ + ".deleted", nullptr}); }
  ZPClassID ClassID() const override { return {0x52656354u, 0x6F6F6C32u}; }
  const char* ClassName() const override { return "RecordingTool"; }

  void Activate(ZPView* view) override { calls_->push_back({name_ + ".Activate", view}); }
  void Deactivate(ZPView* view) override { calls_->push_back({name_ + ".Deactivate", view}); }
  void Abort(ZPView* view) override { calls_->push_back({name_ + ".Abort", view}); }

  // The protected members, for the tests.
  void UseCursor(uint32_t cursor) { ZPTool::SetCursor(cursor); }
  void Feedback(int32_t value) { SetFeedbackText("value %d", value); }

 private:
  Calls* calls_;
  std::string name_;
};

class RecordingTracker : public ZPTrackerPalette {
 public:
  explicit RecordingTracker(Calls* calls) : calls_(calls) {}
  // Logs the request in the same list as the tools' calls, so a test can check the order between
  // the two.
  void Delete_All_Trackers() override { calls_->push_back({"tracker.DeleteAll", nullptr}); }

 private:
  Calls* calls_;
};

// Serves only to give a tool a non-null tracker context, which is what makes deleting that tool,
// while current, delete the trackers as well.
class NullTrackerContext : public ZPTrackerContext {
 public:
  void Notify(uint32_t) override {}
  void UpdateAvailable() override {}
  ZPOperator* GetSourceOperator(double*) override { return nullptr; }
  ZPTrackerObject* CreateNextObject(ZPTrackerObject*) override { return nullptr; }
  ZPChannelFolder* GetRootFolder() override { return nullptr; }
  void SelectAvailableTrack(int32_t) override {}
  void GetFieldOrder(int32_t*) override {}
};

// A host whose current view lies in a pane with a gadget (so cursors show), the host's tool
// manager with an empty catalogue, and a recording tracker palette.
class ToolManagerTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so this one has to check for
    // it before building on a broken host.
    if (HasFatalFailure())
      return;
    // The previous hooks are kept so that TearDown can restore them; the test's are in place
    // before the host and its panes are created.
    previousHooks_ = InstallTestDisplayHooks();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    views_ = app_->GetViewManager();
    tools_ = app_->GetToolManager();
    ASSERT_TRUE(tools_->GetToolCatalog().empty());
    // From here a request to delete the trackers ends up in calls_.
    views_->SetTrackerPalette(std::make_unique<RecordingTracker>(&calls_));
    view_ = MakeView();
    views_->ActivateView(view_, 0, 0, false, false);
    ASSERT_EQ(views_->GetCurrentView(), view_);
  }
  void TearDown() override {
    // The host goes first. Its panes refer to gadgets in the palettes closed below, and its tools
    // write to calls_ from their destructors; calls_ is declared after app_ and would otherwise be
    // destroyed before it.
    app_.reset();
    for (KWPalette* palette : palettes_)
      ClosePaletteKW(palette);
    SetDisplayHooksKW(&previousHooks_);
    HostAppTest::TearDown();
  }

  // A view in a new pane whose gadget lies in a palette record.
  ZPView* MakeView() {
    KWPalette* palette = InitPaletteKW("Viewer", nullptr);
    KWItem* gadget = palette->AddGadget(7, "pane", 0, 0, 0, 64, 48);
    EndPaletteKW(0, nullptr, nullptr);
    // Recorded before the pane is made, so the size used as the pane's number starts at 1, and
    // TearDown knows which palettes to close.
    palettes_.push_back(palette);
    KWRectT<int32_t> rect{0, 0, 64, 48};
    ZPViewPane* pane = views_->AddPane(std::make_unique<ZPViewPane>(
        gadget, static_cast<int32_t>(palettes_.size()), 0, &rect));
    auto* view = new PlainView(pane);
    pane->SetView(view);
    return view;
  }

  RecordingTool* Add(const std::string& name, uint32_t flags, uint32_t cursor = 0) {
    auto* tool = new RecordingTool(&calls_, name, flags, cursor);
    // The id is the catalogue's size plus one, taken before the tool goes in, so tools added to an
    // empty catalogue get 1, 2, 3.
    tools_->AddTool(tool, static_cast<uint32_t>(tools_->GetToolCatalog().size() + 1), 0, 0, 0);
    return tool;
  }

  bool Notified() const {
    // Looks at the pending bits without delivering them, so asking does not change the answer.
    return (app_->GetNotificationManager().GetPendingNotifications(nullptr) &
            kNotifyToolChanged) != 0;
  }
  void ForgetNotifications() {
    app_->GetNotificationManager().ClearPendingNotifications(kNotifyToolChanged, nullptr);
  }

  std::unique_ptr<ZPHostApp> app_;
  ZPViewManager* views_ = nullptr;
  ZPToolManager* tools_ = nullptr;
  ZPView* view_ = nullptr;
  std::vector<KWPalette*> palettes_;
  Calls calls_;
  KWDisplayHooks previousHooks_{};
};

TEST_F(ToolManagerTest, SetCurrentToolMovesTheRoles) {
  constexpr int kNone = -1;
  constexpr int kOutside = 9;  // a tool that is not in the catalogue
  // Each row starts from a fresh catalogue, makes the tools in `before` current in turn, then
  // selects `target` and compares the calls and roles. A temporary tool suspends a plain one as
  // primary without telling it anything, so going back aborts and deactivates the temporary tool
  // but does not activate the plain one again.
  struct Case {
    const char* name;
    std::vector<uint32_t> flags;  // of tools A, B, C
    std::vector<int> before;      // made current first, in order
    int target;
    // Only calls made by the last selection count. A disabled tool changes nothing and posts
    // nothing. A one-shot tool is activated but leaves A current, while selecting A again turns it
    // off and on. A tool outside the catalogue gets no calls and A stays current, yet the change
    // is still announced.
    std::vector<std::string> calls;
    int current;
    int primary;
    bool notified;
    // Index of a tool that stays active without holding a role. With A primary and B current, a
    // one-press tool C suspends B as the new primary, and A loses its place without being
    // deactivated.
    int strandedActive = kNone;
  } cases[] = {
      {"temporary over plain", {0, kToolTemporary}, {0}, 1, {"B.Activate"}, 1, 0, true},
      {"plain after temporary", {0, kToolTemporary}, {0, 1}, 0, {"B.Abort", "B.Deactivate"},
       0, kNone, true},
      {"temporary over temporary",
       {0, kToolTemporary, kToolTemporary},
       {0, 1},
       2,
       {"B.Abort", "B.Deactivate", "C.Activate"},
       2,
       0,
       true},
      // A stays active without a role.
      {"one press over temporary",
       {0, kToolTemporary, kToolTemporaryPress},
       {0, 1},
       2,
       {"C.Activate"},
       2,
       1,
       true,
       0},
      {"one press again", {0, kToolTemporaryPress}, {0, 1}, 1,
       {"B.Abort", "B.Deactivate", "B.Activate"}, 1, 0, true},
      {"disabled", {0, kToolDisabled}, {0}, 1, {}, 0, kNone, false},
      {"one shot", {0, kToolOneShot}, {0}, 1, {"B.Activate"}, 0, kNone, true},
      {"same plain tool", {0}, {0}, 0, {"A.Abort", "A.Deactivate", "A.Activate"}, 0, kNone,
       true},
      {"outside the catalogue", {0}, {0}, kOutside, {}, 0, kNone, true},
  };
  const char* const names[] = {"A", "B", "C"};
  // The cursors differ, so the view's cursor tells which tool set it last.
  const uint32_t cursors[] = {kKWCursorCross, kKWCursorSizeAll, kKWCursorPan};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RecordingTool*> tools;
    for (size_t i = 0; i < c.flags.size(); ++i)
      tools.push_back(Add(names[i], c.flags[i], cursors[i]));
    // Lives on the stack and is never added to the manager; its own deletion entry comes after the
    // checks and is cleared in the next round.
    RecordingTool outside(&calls_, "X", 0);
    for (int i : c.before)
      tools_->SetCurrentTool(tools[i]);
    calls_.clear();
    ForgetNotifications();
    const int32_t changes = views_->GetToolChangeCount();

    tools_->SetCurrentTool(c.target == kOutside ? &outside : tools[c.target]);

    Calls expected;
    for (const std::string& call : c.calls)
      expected.push_back({call, view_});
    EXPECT_EQ(calls_, expected);
    ZPTool* current = tools[c.current];
    EXPECT_EQ(tools_->GetCurrentTool(), current);
    EXPECT_EQ(tools_->GetLastTool(), c.primary == kNone ? nullptr : tools[c.primary]);
    // With nothing suspended, GetPrimaryTool answers with the current tool, whereas GetLastTool
    // answers null.
    EXPECT_EQ(tools_->GetPrimaryTool(), c.primary == kNone ? current : tools[c.primary]);
    // The current tool and a suspended primary tool are active, and nothing else but a
    // stranded earlier primary tool.
    for (size_t i = 0; i < tools.size(); ++i) {
      const int index = static_cast<int>(i);
      EXPECT_EQ(tools[i]->HasToolFlags(kToolActive),
                index == c.current || index == c.primary || index == c.strandedActive)
          << names[i];
    }
    EXPECT_EQ(view_->GetCursor(), current->GetCursor());
    EXPECT_EQ(Notified(), c.notified);
    // The notification and the view manager's count must move together, by exactly one for an
    // announced selection.
    EXPECT_EQ(views_->GetToolChangeCount(), changes + (c.notified ? 1 : 0));
    if (c.notified) {
      EXPECT_EQ(views_->GetReportedTool(), current);
    }

    // None of these tools is owned by a palette, so this empties the catalogue and the next row's
    // ids start at 1 again.
    tools_->DeleteViewTools(view_);
    ASSERT_TRUE(tools_->GetToolCatalog().empty());
  }
}

TEST_F(ToolManagerTest, NoToolLeavesTheHeldPrimaryToolActiveWithoutARole) {
  RecordingTool* primary = Add("A", 0, kKWCursorCross);
  RecordingTool* temporary = Add("B", kToolTemporary, kKWCursorPan);
  tools_->SetCurrentTool(primary);
  tools_->SetCurrentTool(temporary);
  calls_.clear();
  ForgetNotifications();

  // Choosing no tool drops the temporary B but says nothing to the suspended A. A keeps its active
  // flag, and the view takes A's cursor and reports A, although neither role names it any more.
  tools_->SetCurrentTool(nullptr);
  EXPECT_EQ(calls_, (Calls{{"B.Abort", view_}, {"B.Deactivate", view_}}));
  EXPECT_EQ(tools_->GetCurrentTool(), nullptr);
  EXPECT_EQ(tools_->GetLastTool(), nullptr);
  EXPECT_TRUE(primary->HasToolFlags(kToolActive));
  EXPECT_FALSE(temporary->HasToolFlags(kToolActive));
  EXPECT_EQ(view_->GetCursor(), static_cast<uint32_t>(kKWCursorCross));
  EXPECT_EQ(views_->GetReportedTool(), primary);
  EXPECT_TRUE(Notified());

  // Without a primary tool the view's cursor goes back to the arrow.
  tools_->SetCurrentTool(primary);
  // Now A is itself current with nothing suspended behind it, so no tool is left to supply a
  // cursor.
  tools_->SetCurrentTool(nullptr);
  EXPECT_EQ(view_->GetCursor(), 0u);
  EXPECT_EQ(views_->GetReportedTool(), nullptr);
}

TEST_F(ToolManagerTest, ToggleToolNeverBringsBackADeletedTool) {
  for (bool viewTools : {false, true}) {
    SCOPED_TRACE(viewTools ? "DeleteViewTools" : "DeleteTool");
    RecordingTool* plain = Add("A", 0);
    // A palette's toggle tool survives the view's tools.
    RecordingTool* toggle = Add("T", kToolToggleBack | kToolOwnedByPalette);
    tools_->SetCurrentTool(plain);
    // Selecting a toggle tool over a plain one remembers the plain one as the tool to go back to.
    tools_->SetCurrentTool(toggle);
    ASSERT_EQ(tools_->GetToggleBackTool(), plain);

    if (viewTools)
      tools_->DeleteViewTools(view_);
    else
      tools_->DeleteTool(plain);
    // Both ways of deleting must clear the remembered pointer; otherwise ToggleTool would make a
    // destroyed tool current.
    EXPECT_EQ(tools_->GetToggleBackTool(), nullptr);
    calls_.clear();
    tools_->ToggleTool();
    EXPECT_EQ(tools_->GetCurrentTool(), toggle);
    EXPECT_TRUE(calls_.empty());

    // The palette's tool survived DeleteViewTools, so it is released and deleted by hand to give
    // the next round an empty catalogue.
    tools_->SetCurrentTool(nullptr);
    tools_->DeleteTool(toggle);
    ASSERT_TRUE(tools_->GetToolCatalog().empty());
  }
}

TEST_F(ToolManagerTest, ToggleToolReturnsOnceAndOnlyFromAToggleTool) {
  RecordingTool* plain = Add("A", 0);
  RecordingTool* toggle = Add("T", kToolToggleBack);
  RecordingTool* other = Add("B", 0);
  tools_->SetCurrentTool(plain);
  tools_->SetCurrentTool(toggle);
  tools_->ToggleTool();
  EXPECT_EQ(tools_->GetCurrentTool(), plain);
  // Going back uses up the memory, so a second toggle has nowhere to return to.
  EXPECT_EQ(tools_->GetToggleBackTool(), nullptr);

  // The toggle-back tool stays remembered, but only a toggle tool goes back to it.
  tools_->SetCurrentTool(toggle);
  // Selecting another plain tool neither clears nor replaces the remembered one.
  tools_->SetCurrentTool(other);
  ASSERT_EQ(tools_->GetToggleBackTool(), plain);
  tools_->ToggleTool();
  EXPECT_EQ(tools_->GetCurrentTool(), other);
}

TEST_F(ToolManagerTest, GeneratedIdsFollowTheLargestIdUnsigned) {
  struct Case {
    std::vector<uint32_t> ids;
    uint32_t generated;
  } cases[] = {{{}, 1}, {{1, 7, 3}, 8}, {{0x80000000u, 5}, 0x80000001u}};
  for (const Case& c : cases) {
    for (uint32_t id : c.ids)
      tools_->AddTool(new RecordingTool(&calls_, "T", 0), id, 0, 0, 0);
    ZPTool* tool =
        tools_->AddToolAndGenerateID(new RecordingTool(&calls_, "G", 0), 13000, 0, 0x400);
    EXPECT_EQ(tool->GetToolID(), c.generated);
    EXPECT_EQ(tool->GetIconID(), 13000u);
    EXPECT_EQ(tools_->FindTool(c.generated), tool);
    tools_->DeleteViewTools(view_);  // the generated tool is persistent and stays
    tools_->DeleteTool(tool);
    ASSERT_TRUE(tools_->GetToolCatalog().empty());
  }
  // Id 0 finds nothing; it is also what the id getters return when there is no tool. Adding null
  // is refused and leaves the catalogue empty.
  EXPECT_EQ(tools_->FindTool(0u), nullptr);
  EXPECT_EQ(tools_->AddTool(nullptr, 1, 0, 0, 0), nullptr);
  EXPECT_TRUE(tools_->GetToolCatalog().empty());
}

TEST_F(ToolManagerTest, IdsChooseTheCurrentTool) {
  RecordingTool* first = Add("A", 0);
  RecordingTool* second = Add("B", 0);
  // Selecting by id goes through the catalogue, where Add gave these tools the ids 1 and 2.
  tools_->SetCurrentToolID(second->GetToolID());
  EXPECT_EQ(tools_->GetCurrentToolID(), second->GetToolID());
  tools_->SetCurrentToolID(first->GetToolID());
  EXPECT_EQ(tools_->GetCurrentTool(), first);
  // An id nobody has clears the current tool.
  tools_->SetCurrentToolID(99);
  EXPECT_EQ(tools_->GetCurrentTool(), nullptr);
  EXPECT_EQ(tools_->GetCurrentToolID(), 0u);
  EXPECT_EQ(tools_->GetPrimaryToolID(), 0u);
}

TEST_F(ToolManagerTest, FirstAvailableToolSkipsPersistentToolsWhenAsked) {
  RecordingTool* persistent = Add("P", kToolOwnedByPalette);
  ForgetNotifications();
  // With 1, persistent tools are passed over, and the only tool here belongs to a palette. Finding
  // none leaves everything as it was: no call and no notification.
  tools_->SetFirstAvailableToolCurrent(1);
  EXPECT_EQ(tools_->GetCurrentTool(), nullptr);
  EXPECT_TRUE(calls_.empty());
  EXPECT_FALSE(Notified());

  tools_->SetFirstAvailableToolCurrent(0);
  EXPECT_EQ(tools_->GetCurrentTool(), persistent);
  RecordingTool* viewTool = Add("A", 0);
  // The palette's tool still comes first in the catalogue, so this shows it being skipped rather
  // than merely missing.
  tools_->SetFirstAvailableToolCurrent(1);
  EXPECT_EQ(tools_->GetCurrentTool(), viewTool);
}

TEST_F(ToolManagerTest, DeleteViewToolsKeepsPaletteToolsAndTheirRole) {
  RecordingTool* viewTool = Add("A", 0);
  RecordingTool* palette = Add("P", kToolOwnedByPalette | kToolTemporary);
  RecordingTool* later = Add("B", 0);
  tools_->SetCurrentTool(viewTool);
  // The palette's tool is temporary, so the view tool stays behind it as the suspended primary,
  // the role whose deletion is checked here.
  tools_->SetCurrentTool(palette);
  ASSERT_EQ(tools_->GetLastTool(), viewTool);
  // Kept only to compare addresses after the tools are gone; these pointers must not be
  // dereferenced.
  const ZPTool* deletedA = viewTool;
  const ZPTool* deletedB = later;
  calls_.clear();

  tools_->DeleteViewTools(view_);
  // The suspended view tool is deactivated and forgotten; the tool never made current is
  // only deleted.
  EXPECT_EQ(calls_, (Calls{{"A.Deactivate", view_},
                           {"A.deleted", nullptr},
                           {"B.deleted", nullptr}}));
  EXPECT_FALSE(tools_->FindTool(deletedA));
  EXPECT_FALSE(tools_->FindTool(deletedB));
  ASSERT_EQ(tools_->GetToolCatalog().size(), 1u);
  EXPECT_EQ(tools_->GetCurrentTool(), palette);
  EXPECT_EQ(tools_->GetLastTool(), nullptr);
  EXPECT_TRUE(palette->HasToolFlags(kToolActive));

  // A current view tool is replaced by no tool, which aborts and deactivates it once more.
  RecordingTool* current = Add("C", 0);
  tools_->SetCurrentTool(current);
  calls_.clear();
  tools_->DeleteViewTools(view_);
  EXPECT_EQ(calls_, (Calls{{"C.Deactivate", view_},
                           {"C.Abort", view_},
                           {"C.Deactivate", view_},
                           {"C.deleted", nullptr}}));
  EXPECT_EQ(tools_->GetCurrentTool(), nullptr);
}

TEST_F(ToolManagerTest, DeletingTheCurrentTrackerToolDeletesTheTrackersFirst) {
  // Declared before the tools are given its address, and both of them are deleted before it goes
  // out of scope.
  NullTrackerContext context;
  RecordingTool* picker = Add("P", 0);
  picker->SetTrackerContext(&context);
  RecordingTool* other = Add("B", 0);
  tools_->SetCurrentTool(picker);
  calls_.clear();
  tools_->DeleteTool(picker);
  // The trackers go while their tool is still whole; then the tool is replaced by no tool, which
  // aborts and deactivates it, and only then is it destroyed.
  EXPECT_EQ(calls_, (Calls{{"tracker.DeleteAll", nullptr},
                           {"P.Abort", view_},
                           {"P.Deactivate", view_},
                           {"P.deleted", nullptr}}));
  EXPECT_EQ(tools_->GetCurrentTool(), nullptr);

  // Not current: the trackers stay.
  other->SetTrackerContext(&context);
  calls_.clear();
  tools_->DeleteTool(other);
  EXPECT_EQ(calls_, (Calls{{"B.deleted", nullptr}}));

  // A tool the catalogue does not hold is left to its owner.
  RecordingTool outside(&calls_, "X", 0);
  calls_.clear();
  tools_->DeleteTool(&outside);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(ToolManagerTest, ADestroyedToolLeavesNoRoleBehind) {
  RecordingTool* primary = Add("A", 0);
  RecordingTool* temporary = Add("B", kToolTemporary);
  tools_->SetCurrentTool(primary);
  tools_->SetCurrentTool(temporary);
  // Deleted by someone other than the manager.
  const ZPTool* deleted = primary;
  // The catalogue holds owning pointers, so the tool's destruction must take its entry out without
  // deleting it a second time, and must clear the primary role as well.
  delete primary;
  EXPECT_EQ(tools_->GetLastTool(), nullptr);
  EXPECT_FALSE(tools_->FindTool(deleted));
  calls_.clear();
  delete temporary;
  EXPECT_EQ(tools_->GetCurrentTool(), nullptr);
  EXPECT_TRUE(tools_->GetToolCatalog().empty());
  // It was replaced by no tool while its own overrides were already gone.
  EXPECT_EQ(calls_, (Calls{{"B.deleted", nullptr}}));
}

TEST_F(ToolManagerTest, LocalToolsWorkInTheLocalView) {
  RecordingTool* local = Add("L", kToolLocal);
  RecordingTool* plain = Add("A", kToolTemporary);
  // Until a local view is chosen a local tool becomes current without activation and is
  // aborted in the current view.
  tools_->SetCurrentTool(local);
  // Not even an Activate: a local tool has no view of its own to be activated in yet.
  EXPECT_EQ(calls_, Calls{});
  tools_->AbortTools();
  EXPECT_EQ(calls_, (Calls{{"L.Abort", view_}}));

  ZPView* second = MakeView();
  views_->SetCurrentLocalView(second);
  // The plain tool is temporary, so the local tool is held as primary and both have a role when
  // the abort comes.
  tools_->SetCurrentTool(plain);
  calls_.clear();
  // The current tool first, then the primary one, each in its own view.
  tools_->AbortTools();
  EXPECT_EQ(calls_, (Calls{{"A.Abort", view_}, {"L.Abort", second}}));
  tools_->SetCurrentTool(local);
  // The last entry belongs to A: returning to the held primary tool does not activate it again.
  EXPECT_EQ(calls_.back(), (Call{"A.Deactivate", view_}));
  calls_.clear();
  tools_->SetCurrentTool(plain);
  // This takes the held role from the local tool, so the next selection activates it afresh, and
  // in the local view.
  tools_->SetCurrentTool(nullptr);
  tools_->SetCurrentTool(local);
  EXPECT_EQ(calls_.back(), (Call{"L.Activate", second}));

  // A destroyed local view is forgotten.
  delete second;
  EXPECT_EQ(views_->GetCurrentLocalView(), nullptr);
}

TEST_F(ToolManagerTest, MenuToolsShareAGroupInListOrder) {
  RecordingTool* first = Add("A", 0);
  ZPMenuTool menu;
  auto* on = new RecordingTool(&calls_, "on", 0);
  auto* off = new RecordingTool(&calls_, "off", 0x1);
  menu.AddTool(on, 5, 12004, 5167, 0x2);
  menu.AddTool(off, 6, 12006, 5168, 0);
  // A null tool adds no entry: the catalogue ends with three tools, the earlier one and the two
  // from the menu.
  menu.AddTool(nullptr, 7, 0, 0, 0);
  tools_->AddMenuTool(&menu);
  const auto& catalog = tools_->GetToolCatalog();
  ASSERT_EQ(catalog.size(), 3u);
  EXPECT_EQ(catalog[0].get(), first);
  EXPECT_EQ(catalog[1].get(), on);
  EXPECT_EQ(catalog[2].get(), off);
  // The group is the menu's own address, shared by its tools; a tool added directly has none.
  EXPECT_EQ(on->GetGroup(), &menu);
  EXPECT_EQ(off->GetGroup(), &menu);
  EXPECT_EQ(first->GetGroup(), nullptr);
  EXPECT_EQ(on->GetToolID(), 5u);
  EXPECT_EQ(on->GetTooltipID(), 5167u);
  // Flags given to AddTool join those the tool already had: 0 with 0x2 gives 0x2, and 0x1 with 0
  // stays 0x1.
  EXPECT_EQ(on->GetToolFlags(), 0x2u);
  EXPECT_EQ(off->GetToolFlags(), 0x1u);
  EXPECT_EQ(tools_->FindTool(6u), off);
}

TEST_F(ToolManagerTest, ToolMembersReachTheCurrentView) {
  RecordingTool* tool = Add("A", 0, kKWCursorCross);
  EXPECT_EQ(ZPTool::GetView(), view_);
  // Cleared first, so the cursor found below can only come from the call that follows. The tool is
  // not current, yet both ways of setting a cursor reach the current view.
  view_->SetCursor(0);
  tool->SetCursor();
  EXPECT_EQ(view_->GetCursor(), static_cast<uint32_t>(kKWCursorCross));
  tool->UseCursor(kKWCursorPan);
  EXPECT_EQ(tool->GetCursor(), static_cast<uint32_t>(kKWCursorPan));
  EXPECT_EQ(view_->GetCursor(), static_cast<uint32_t>(kKWCursorPan));

  tool->Feedback(42);
  EXPECT_EQ(views_->Info_GetFeedback(), "value 42");

  // Disabling reaches the toolbar button, and a disabled tool cannot become current.
  KWItem item;
  tool->SetToolbarItem(&item);
  tool->SetEnable(0);
  EXPECT_EQ(tool->IsEnabled(), 0);
  EXPECT_TRUE(item.IsDisabled());
  tools_->SetCurrentTool(tool);
  EXPECT_EQ(tools_->GetCurrentTool(), nullptr);
  tool->SetEnable(1);
  EXPECT_EQ(tool->IsEnabled(), 1);
  EXPECT_FALSE(item.IsDisabled());
  // The item is a local that ends with this test, while the tool stays in the catalogue until
  // TearDown, so the link is cut first.
  tool->SetToolbarItem(nullptr);

  ZPPanTool pan;
  EXPECT_EQ(pan.ClassID(), ZPClassID(0x02126029u, 0x213D1EE9u));
  EXPECT_EQ(pan.SuperClassID(), kSuperClassTool);
  EXPECT_STREQ(pan.ClassName(), "ZPPanTool");
}

}  // namespace
