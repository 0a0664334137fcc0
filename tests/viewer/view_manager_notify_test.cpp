// How the view manager reacts to change: the choice of a current operator when none is (the
// saved path, the roots, nothing left), panes that cannot show it, the fan-out without
// re-entry, an operator's deletion across panes and backups, the input context, the menu
// state, the contextual items, the menu operator's own menu and the display LUT slots.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/notification_manager.h"
#include "core/undo_manager.h"
#include "display/view_lut.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/workspace.h"
#include "platform/kw/event.h"
#include "platform/kw/menu.h"
#include "platform/kw/user_message.h"
#include "render/output_metrics.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"
#include "core/preference_manager.h"
#include "platform/kwclass/hook.h"
#include "viewer/input_context.h"
#include "viewer/overlay_tool.h"
#include "viewer/time_manager.h"
#include "viewer/tool_manager.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using NotifyLog = std::vector<std::string>;

// Checks how the view manager reacts to change masks, deletions, menu updates, LUT slots and
// played frames. Operators get a root or child reference, a route is made from each, and showing
// that route puts a view into a pane. Most tests then call the manager's Notification with a mask
// directly, so each step is handled before the next assertion; the fan-out test goes through the
// notification manager instead, because delivery order is its subject. Views and tools write to
// one shared log, which tests clear just before the step they measure.
class NotifyKind : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return {0x56774d63u, 0x6e546573u}; }
};

// A view that may support display LUTs, logs its notifications and the deletions it hears.
class NotedView : public PlainView {
 public:
  NotedView(ZPViewPane* pane, ZPRouteDesc* route, ZPOperator* op, NotifyLog* log, std::string name)
      : PlainView(pane, route, nullptr, op), log_(log), name_(std::move(name)) {}
  // Logs the mask in hex as "name:mask", so 0x40003 reaching view a becomes "a:40003". The entry
  // is written before the callback runs, so whatever the callback triggers comes later in the log.
  // A null log is allowed for views whose notifications do not matter.
  void Notification(uint32_t mask) override {
    // A 32-bit mask needs at most eight hex digits and the terminator, so sixteen characters are
    // enough.
    char text[16];
    std::snprintf(text, sizeof(text), "%x", mask);
    if (log_)
      log_->push_back(name_ + ":" + text);
    if (onNotification)
      onNotification();
  }
  void OperatorDeleted(ZPOperator*) override { ++deletions; }
  int32_t SupportsLUTs() override { return luts ? 1 : 0; }

  std::function<void()> onNotification;
  bool luts = true;
  int32_t deletions = 0;

 private:
  NotifyLog* log_;
  std::string name_;
};

// An operator of a given output size, optionally with a menu of its own (menu 77 with one
// item sending command 5).
class NotedOperator : public TestOperatorBase {
 public:
  NotedOperator(uint32_t id, ZPOperatorDesc* kind, int32_t width, int32_t height, NotifyLog* log)
      : TestOperatorBase(id, kind), width_(width), height_(height), log_(log) {}
  // The size decides whether the operator can be shown. The tests use 0 x 0 and 0 x 10 as
  // operators without an image, so one zero dimension is enough.
  void GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc*) override {
    metrics->width = width_;
    metrics->height = height_;
  }
  // Views made for an operator are named after its ID, for example "op3", and share the operator's
  // log. They are always NotedViews, which is what lets tests cast a pane's view back to that
  // type.
  ZPView* CreateView(ZPViewPane* pane, ZPRouteDesc* route, uint32_t*, uint32_t) override {
    return new NotedView(pane, route, this, log_, "op" + std::to_string(GetUniqueID()));
  }
  int32_t HasMenu() override { return ownMenu ? 1 : 0; }
  // The menu ID 77 has to match the one CleanupMenu deletes. The item's own ID, 7701, is used to
  // find it, while its command, 5, is what ActionFunc records.
  void SetupMenu() override {
    InitMenuKW(77, "Own", nullptr);
    AddMenuItemKW(7701, "Act", 5);
    EndMenuKW();
  }
  void CleanupMenu() override { DeleteMenuKW(77); }
  void ActionFunc(ZPRouteDesc*, uint32_t id, KWMenu*) override { actions.push_back(id); }

  bool ownMenu = false;
  std::vector<uint32_t> actions;

 private:
  int32_t width_;
  int32_t height_;
  NotifyLog* log_;
};

// An input context whose edit status the test sets by hand and which counts its switches. Activate
// still runs the base class after counting, while Deactivate only counts.
class NotifyEditContext : public ZPInputContext {
 public:
  uint32_t GetEditStatus() override { return status; }
  void Activate(KWCPalette* palette, KWItem* item) override {
    ++activations;
    ZPInputContext::Activate(palette, item);
  }
  void Deactivate() override { ++deactivations; }
  uint32_t status = 0;
  int32_t activations = 0;
  int32_t deactivations = 0;
};

// An undo step that changes nothing.
class NoUndo : public ZPUndoItem {
 public:
  explicit NoUndo(const char* name) : ZPUndoItem(name, 0, 1, 1) {}
  void Swap() override {}
};

// An overlay tool that logs its overlay calls.
class LoggingOverlayTool : public ZPOverlayTool {
 public:
  // Unlike in NotedView, the log is written without a null check, so it must be given and must
  // outlive the tool.
  explicit LoggingOverlayTool(NotifyLog* log) : log_(log) {}
  ZPClassID ClassID() const override { return {0x4f564c54u, 0x6e546573u}; }
  void UpdateOverlay(ZPView*, int32_t arg) override {
    log_->push_back("update:" + std::to_string(arg));
  }
  void ClearOverlay() override { log_->push_back("clear"); }

 private:
  NotifyLog* log_;
};

// A low-priority receiver: what the manager's handling sends reaches it.
class NotifyReceiver : public ZPNotificationHandler {
 public:
  NotifyReceiver() : ZPNotificationHandler(nullptr, 0) {}
  void Notification(uint32_t mask) override { masks.push_back(mask); }
  std::vector<uint32_t> masks;
};

class ViewManagerNotifyTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function. Without this check the code
    // below would go on to use an app that may not have been set up.
    if (HasFatalFailure())
      return;
    views_ = app_->GetViewManager();
  }

  // Makes the operator a root by giving it a reference without a parent. Kind and log are fixture
  // members that the operator keeps pointers to, and IDs count up from 1, so operators made
  // through Root and Child never share one within a test.
  NotedOperator* Root(int32_t width = 8, int32_t height = 8) {
    auto* op = new NotedOperator(nextID_++, &kind_, width, height, &log_);
    op->AddReference(nullptr, 0, nullptr);
    return op;
  }
  NotedOperator* Child(ZPOperator* parent) {
    auto* op = new NotedOperator(nextID_++, &kind_, 8, 8, &log_);
    op->AddReference(parent, 0, nullptr);
    return op;
  }
  ZPRoutePtr RouteOf(ZPOperator* op) {
    return ZPRoutePtr(app_->GetRouteManager()->CreateEasyRoute(op));
  }
  // Returns null both for an empty pane and for a view that shows no operator. Tests that must
  // tell these apart check the pane's view itself.
  static ZPOperator* Shown(ZPViewPane* pane) {
    return pane->GetView() ? pane->GetView()->GetOwnerOperator() : nullptr;
  }
  // Counts entries since the sink was last emptied, so the expected numbers within one test are
  // running totals, not messages per step.
  static size_t Messages() { return GetRecordingSinkKW()->Entries().size(); }
  // Deletes the operator through its reference, as the workspace's editing does.
  static void Delete(ZPOperatorReference* reference) { reference->FreeBranch(nullptr); }
  // Relies on AddReference with the same parent handing back the reference that already exists. If
  // it made a second one, freeing that would leave the operator alive and the deletion tests would
  // check nothing.
  static ZPOperatorReference* RootReferenceOf(ZPOperator* op) {
    return op->AddReference(nullptr, 0, nullptr);
  }

  NotifyKind kind_;
  NotifyLog log_;
  ZPViewManager* views_ = nullptr;
  uint32_t nextID_ = 1;
};

// Showing the child saves its path from the child up to its root. Once the child is gone, the
// first entry that still names an operator is the parent, and the next change makes that one
// current and shows it in the emptied pane. The parent has an 8 x 8 image, so no message is
// expected.
TEST_F(ViewManagerNotifyTest, DeletingTheCurrentChildShowsTheDeepestOperatorOfItsPathLeft) {
  NotedOperator* parent = Root();
  NotedOperator* child = Child(parent);
  ZPOperatorReference* childReference = child->AddReference(parent, 0, nullptr);
  ZPViewPane* pane = TestViewerPane(views_, 0);
  ZPRoutePtr route = RouteOf(child);
  views_->ShowOperator(route.get(), 0x1, false);
  ASSERT_EQ(Shown(pane), child);
  const uint32_t* path = views_->GetSavedOperatorPath();
  ASSERT_EQ(path[0], child->GetUniqueID());
  ASSERT_EQ(path[1], parent->GetUniqueID());

  // Freed directly rather than through a later notification, so the checks that follow see what
  // the deletion itself does before the manager has handled any change.
  Delete(childReference);
  // The deletion took the child's view and the current operator away at once.
  EXPECT_EQ(pane->GetView(), nullptr);
  EXPECT_EQ(views_->GetCurrentOperator(), nullptr);

  views_->Notification(0x100000);
  ASSERT_NE(views_->GetCurrentOperator(), nullptr);
  EXPECT_EQ(views_->GetCurrentOperator()->GetOperator(), parent);
  EXPECT_EQ(Shown(pane), parent);
  EXPECT_EQ(views_->GetCurrentView(), pane->GetView());
  EXPECT_EQ(Messages(), 0u);
}

TEST_F(ViewManagerNotifyTest, RootsWithoutImagesMakeTheLastCurrentAndTellTheUserOncePerAttempt) {
  // New roots go to the head of the root list, so the operator made first is the last one a walk
  // over the roots reaches. Its width of 0 keeps it from being shown, just like the 0 x 0 root.
  NotedOperator* last = Root(0, 10);
  Root(0, 0);
  ZPViewPane* first = TestViewerPane(views_, 0);
  ZPViewPane* second = TestViewerPane(views_, 1);

  views_->Notification(0x10000);
  ASSERT_NE(views_->GetCurrentOperator(), nullptr);
  EXPECT_EQ(views_->GetCurrentOperator()->GetOperator(), last);
  EXPECT_EQ(first->GetView(), nullptr);
  EXPECT_EQ(second->GetView(), nullptr);
  // Two roots and two panes fail here, yet the user gets one message, because the telling is per
  // attempt and not per pane or operator.
  EXPECT_EQ(Messages(), 1u);

  // Time and interface changes do not try again; a change of values does, once.
  views_->Notification(0x10000);
  views_->Notification(0x2000000);
  EXPECT_EQ(Messages(), 1u);
  views_->Notification(0x40000);
  EXPECT_EQ(Messages(), 2u);
  views_->Notification(0x10000);
  EXPECT_EQ(Messages(), 2u);
  // Each of these two changes causes one new attempt and the time change after it none, which
  // takes the count from 2 to 4.
  for (uint32_t change : {0x100000u, 0x800000u}) {
    views_->Notification(change);
    views_->Notification(0x10000);
  }
  EXPECT_EQ(Messages(), 4u);
}

TEST_F(ViewManagerNotifyTest, APaneThatFailedTriesAgainForANewCurrentOperator) {
  NotedOperator* empty = Root(0, 0);
  ZPViewPane* pane = TestViewerPane(views_, 0);
  views_->Notification(0x10000);
  ASSERT_EQ(views_->GetCurrentOperator()->GetOperator(), empty);
  ASSERT_EQ(pane->GetView(), nullptr);

  NotedOperator* image = Root();
  ZPRoutePtr route = RouteOf(image);
  // A time change alone does not retry a failed pane. It does here because the current operator is
  // now a different one, and the single message left in the sink is from the first attempt.
  views_->SetCurrentOperator(route.get(), nullptr);
  views_->Notification(0x10000);
  EXPECT_EQ(Shown(pane), image);
  EXPECT_EQ(Messages(), 1u);
}

TEST_F(ViewManagerNotifyTest, DeletingTheLastOperatorEmptiesEverything) {
  NotedOperator* only = Root();
  // With a menu of its own the operator also becomes the menu operator below, so the test covers
  // that pointer being dropped along with the views and the current operator.
  only->ownMenu = true;
  ZPViewPane* first = TestViewerPane(views_, 0);
  ZPViewPane* second = TestViewerPane(views_, 1);
  views_->Notification(0x10000);
  ASSERT_EQ(Shown(first), only);
  ASSERT_EQ(Shown(second), only);
  ZPRoutePtr route = RouteOf(only);
  views_->ShowOperatorMenu(route.get());
  ASSERT_NE(views_->GetMenuOperator(), nullptr);

  Delete(RootReferenceOf(only));
  views_->Notification(0x100000);

  EXPECT_EQ(first->GetView(), nullptr);
  EXPECT_EQ(second->GetView(), nullptr);
  EXPECT_EQ(views_->GetCurrentView(), nullptr);
  EXPECT_EQ(views_->GetCurrentOperator(), nullptr);
  EXPECT_EQ(views_->GetMenuOperator(), nullptr);
  EXPECT_EQ(Messages(), 0u);
  // Again with nothing to show: nothing changes and nobody is told twice.
  NotifyReceiver receiver;
  views_->Notification(0x10000);
  EXPECT_EQ(first->GetView(), nullptr);
  EXPECT_TRUE(receiver.masks.empty());
}

TEST_F(ViewManagerNotifyTest, FanOutGoesToTheCurrentViewFirstAndNeverReentersTheManager) {
  // A kind of its own gives the notification below a sender that matches only view a, whose
  // operator is of this kind. Views b and c have no operator.
  NotifyKind other;
  auto* op = new NotedOperator(90, &other, 8, 8, nullptr);
  op->AddReference(nullptr, 0, nullptr);
  ZPRoutePtr route = RouteOf(op);
  views_->SetCurrentOperator(route.get(), nullptr);
  ZPViewPane* panes[3] = {TestViewerPane(views_, 0), TestViewerPane(views_, 1),
                          TestViewerPane(views_, 2)};
  auto* a = new NotedView(nullptr, nullptr, op, &log_, "a");
  auto* b = new NotedView(nullptr, nullptr, nullptr, &log_, "b");
  auto* c = new NotedView(nullptr, nullptr, nullptr, &log_, "c");
  panes[0]->SetView(a);
  panes[1]->SetView(b);
  panes[2]->SetView(c);
  // The middle pane's view is made current on purpose: if delivery simply followed pane order, a
  // would come first and the expected b, a, c would fail.
  views_->ActivateView(b, 0, 0, true, false);
  ZPNotificationManager& notifications = app_->GetNotificationManager();
  // Delivers what the setup above has sent, so that the log and the receiver created next hold
  // only the change under test.
  notifications.ProcessNotifications();
  NotifyReceiver receiver;
  // The current view answers with a further change while it reacts.
  b->onNotification = [&] {
    b->onNotification = nullptr;
    notifications.SendNotification(nullptr, 0x10000);
  };
  log_.clear();
  // The low bits 0x3 belong to the sending kind, while 0x40000 concerns everyone. View a therefore
  // gets 40003, and b, c and the receiver, which is tied to no kind, get 40000.
  notifications.SendNotification(&other, 0x40000 | 0x3);
  notifications.ProcessNotifications();

  EXPECT_EQ(log_, (NotifyLog{"b:40000", "a:40003", "c:40000"}));
  // The change sent meanwhile reached the others after the first delivery, not the manager.
  ASSERT_EQ(receiver.masks.size(), 2u);
  EXPECT_EQ(receiver.masks[0], 0x10000u);
  EXPECT_EQ(receiver.masks[1], 0x40000u);
}

TEST_F(ViewManagerNotifyTest, JustDeletedClearsIndexedPanesOtherPanesAndBackups) {
  NotedOperator* gone = Root();
  NotedOperator* kept = Root();
  ZPRoutePtr goneRoute = RouteOf(gone);
  ZPRoutePtr keptRoute = RouteOf(kept);
  // Panes 1 and 2 of the first monitor go into their backups, showing kept and gone.
  views_->ShowOperatorInPane(keptRoute.get(), TestViewerPane(views_, 1), 0, 0, false);
  views_->ShowOperatorInPane(goneRoute.get(), TestViewerPane(views_, 2), 0, 0, false);
  views_->DestroyPanes(0);
  ASSERT_NE(views_->GetViewBackup(1)->view, nullptr);
  ASSERT_NE(views_->GetViewBackup(2)->view, nullptr);
  // Panes of the second monitor, and one outside the sixteen.
  ZPViewPane* indexed = TestViewerPane(views_, 4);
  ZPViewPane* keeping = TestViewerPane(views_, 5);
  ZPViewPane* outside = views_->AddPane(
      std::make_unique<ZPViewPane>(nullptr, 20, kPaneOwnedByViewManager, nullptr));
  // This pane is shown as the current one, so deleting its operator must also clear the current
  // operator, which the last check covers.
  views_->ShowOperatorInPane(goneRoute.get(), indexed, 0, 1, false);
  views_->ShowOperatorInPane(keptRoute.get(), keeping, 0, 0, false);
  auto* outsideView = new NotedView(nullptr, goneRoute.get(), gone, nullptr, "outside");
  outside->SetView(outsideView);
  auto* keptView = static_cast<NotedView*>(keeping->GetView());
  ASSERT_NE(keptView, nullptr);
  ASSERT_EQ(Shown(indexed), gone);

  Delete(RootReferenceOf(gone));

  EXPECT_EQ(indexed->GetView(), nullptr);
  EXPECT_EQ(Shown(keeping), kept);
  // Told in both rounds: as an indexed pane and as a pane of the list.
  EXPECT_EQ(keptView->deletions, 2);
  // A pane outside the sixteen keeps its view, which shows nothing now.
  EXPECT_EQ(outside->GetView(), outsideView);
  EXPECT_EQ(outsideView->GetOwnerOperator(), nullptr);
  // Counted once, against twice for the kept view: index 20 is outside the indexed panes, so only
  // the round over the pane list reaches this view.
  EXPECT_EQ(outsideView->deletions, 1);
  EXPECT_EQ(views_->GetViewBackup(2)->view, nullptr);
  ASSERT_NE(views_->GetViewBackup(1)->view, nullptr);
  EXPECT_EQ(views_->GetViewBackup(1)->view->GetOwnerOperator(), kept);
  EXPECT_EQ(views_->GetCurrentOperator(), nullptr);
}

// Setting the context that is already current must not activate it again. Switching deactivates
// the old one before the counts are compared, and null deactivates the current one without a
// successor.
TEST_F(ViewManagerNotifyTest, SetInputContextSwitchesActivationOnce) {
  NotifyEditContext first;
  NotifyEditContext second;
  views_->SetInputContext(&first, nullptr, nullptr);
  views_->SetInputContext(&first, nullptr, nullptr);
  EXPECT_EQ(first.activations, 1);
  views_->SetInputContext(&second, nullptr, nullptr);
  EXPECT_EQ(first.deactivations, 1);
  EXPECT_EQ(second.activations, 1);
  EXPECT_EQ(views_->GetCurrentInputContext(), &second);
  views_->SetInputContext(nullptr, nullptr, nullptr);
  EXPECT_EQ(second.deactivations, 1);
}

// The edit and view menus as the commands build them, reduced to the items the state sets.
class ViewManagerMenuTest : public ViewManagerNotifyTest {
 protected:
  void SetUp() override {
    ViewManagerNotifyTest::SetUp();
    if (HasFatalFailure())
      return;
    // The menu bar is global and not part of the app, so leftovers must go before the lookup by ID
    // can be relied on. TearDown clears it again for the same reason.
    ClearMenuBarKW();
    InitMenuKW(2, "Edit", views_->GetKeySection());
    for (int32_t item = 201; item <= 211; ++item)
      AddMenuItemKW(item, "item", static_cast<uint32_t>(item));
    EndMenuKW();
    InitMenuKW(5, "View", views_->GetKeySection());
    // Opened while the View menu is still open, so it becomes its submenu. The first of the two
    // closing calls below ends the LUT menu and the second ends the View menu.
    InitMenuKW(8, "LUT", views_->GetKeySection());
    for (int32_t item = 225; item <= 231; ++item)
      AddMenuItemKW(item, "lut", static_cast<uint32_t>(item));
    EndMenuKW();
    EndMenuKW();
  }
  void TearDown() override {
    ClearMenuBarKW();
    ViewManagerNotifyTest::TearDown();
  }
  // The lookup result is used without a null check, so pass only IDs that SetUp has built: 201 to
  // 211 and 225 to 231.
  static bool Enabled(int32_t id) { return FindMenuItemKW(id)->enabled; }
  static bool Checked(int32_t id) { return FindMenuItemKW(id)->checked; }
};

TEST_F(ViewManagerMenuTest, EditStatusEnablesItsItems) {
  NotifyEditContext context;
  struct Case {
    uint32_t status;
    std::vector<int32_t> enabled;
  };
  // Item 211 is listed for status 0x2 and for 0x20 alone, so more than one status bit can enable
  // it. A status of 0 must switch off everything an earlier case enabled, which is why it comes
  // last.
  const Case cases[] = {
      {0x2, {204, 211}},
      {0x20, {211}},
      {0x4 | 0x10, {205, 210}},
      {0x1 | 0x8 | 0x40 | 0x80, {203, 206, 207, 208, 211}},
      {0, {}},
  };
  views_->SetInputContext(&context, nullptr, nullptr);
  for (const Case& c : cases) {
    // Changed in place without setting the context again: UpdateMenu has to ask the current
    // context for its status on every call.
    context.status = c.status;
    views_->UpdateMenu();
    for (int32_t item = 203; item <= 211; ++item) {
      if (item == 209)
        continue;
      const bool expected =
          std::find(c.enabled.begin(), c.enabled.end(), item) != c.enabled.end();
      EXPECT_EQ(Enabled(item), expected) << "status " << c.status << " item " << item;
    }
  }
  // AddOperatorMarker follows the open workspace.
  EXPECT_TRUE(Enabled(209));
}

TEST_F(ViewManagerMenuTest, UndoAndRedoTextsFollowTheLists) {
  views_->UpdateMenu();
  EXPECT_FALSE(Enabled(201));
  EXPECT_FALSE(Enabled(202));
  // Kept to show later that undoing the only step restores the original text and does not leave
  // the step's name behind.
  const std::string emptyUndo = FindMenuItemKW(201)->text;

  ZPUndoManager* undo = app_->GetUndoManager();
  undo->StartUndoSequence();
  // Must be created while the sequence is open, so that the sequence holds a step and is not empty
  // when it ends. The test keeps no pointer to it.
  new NoUndo("Move Point");
  undo->EndUndoSequence("Move Point");
  views_->UpdateMenu();
  EXPECT_TRUE(Enabled(201));
  EXPECT_NE(FindMenuItemKW(201)->text.find("Move Point"), std::string::npos);
  EXPECT_FALSE(Enabled(202));

  undo->Undo();
  views_->UpdateMenu();
  EXPECT_FALSE(Enabled(201));
  EXPECT_EQ(FindMenuItemKW(201)->text, emptyUndo);
  EXPECT_TRUE(Enabled(202));
  EXPECT_NE(FindMenuItemKW(202)->text.find("Move Point"), std::string::npos);
}

TEST_F(ViewManagerMenuTest, OnlyTheViewsLutSlotIsChecked) {
  NotedOperator* op = Root();
  ZPRoutePtr route = RouteOf(op);
  ZPViewPane* pane = TestViewerPane(views_, 0);
  views_->ShowOperator(route.get(), 0x1, false);
  ZPView* view = pane->GetView();
  ASSERT_EQ(views_->GetCurrentView(), view);

  // Slot n belongs to item 225 + n, so slot 3 checks 228 and slot 0 checks 225. The loops stop at
  // 230, the item for slot 5.
  view->SetLut(3);
  views_->UpdateMenu();
  for (int32_t item = 225; item <= 230; ++item)
    EXPECT_EQ(Checked(item), item == 228) << item;
  EXPECT_TRUE(FindMenuKW(8)->enabled);

  view->SetLut(0);  // UseNoLut
  views_->UpdateMenu();
  for (int32_t item = 225; item <= 230; ++item)
    EXPECT_EQ(Checked(item), item == 225) << item;

  // A view that does not support LUTs disables the whole submenu, not its single items. The cast
  // holds because NotedOperator made this view.
  static_cast<NotedView*>(view)->luts = false;
  views_->UpdateMenu();
  EXPECT_FALSE(FindMenuKW(8)->enabled);
}

TEST_F(ViewManagerNotifyTest, ContextualItemsFollowTheCurrentViewsLut) {
  NotedOperator* op = Root();
  ZPRoutePtr route = RouteOf(op);
  ZPViewPane* pane = TestViewerPane(views_, 0);
  views_->ShowOperator(route.get(), 0x1, false);
  pane->GetView()->SetLut(2);

  // The popup is built in the order open, fill, close. AddContextualMenuItems adds to the menu
  // that is open at the time, and the closing call hands the finished menu over to the caller.
  ASSERT_NE(InitPopupMenuKW(views_->GetKeySection()), nullptr);
  views_->AddContextualMenuItems();
  std::unique_ptr<KWMenu> menu = EndPopupMenuKW();
  ASSERT_NE(menu, nullptr);
  std::vector<uint32_t> commands;
  KWMenu* luts = nullptr;
  for (const auto& item : menu->items) {
    if (item->isMenu)
      luts = item.get();
    else if (!item->separator)
      commands.push_back(item->command);
  }
  EXPECT_EQ(commands, (std::vector<uint32_t>{61, 32, 33, 39, 40, 43, 45}));
  ASSERT_NE(luts, nullptr);
  ASSERT_EQ(luts->items.size(), 7u);
  for (size_t n = 0; n < luts->items.size(); ++n) {
    EXPECT_EQ(luts->items[n]->id, static_cast<int32_t>(225 + n));
    EXPECT_EQ(luts->items[n]->checked, n == 2) << n;
  }
  // Item IDs and commands do not run in step: the entry for no LUT comes first but has the highest
  // command, 2049, while entries 1 and 6 have 2043 and 2048.
  EXPECT_EQ(luts->items[0]->command, 2049u);
  EXPECT_EQ(luts->items[1]->command, 2043u);
  EXPECT_EQ(luts->items[6]->command, 2048u);
}

TEST_F(ViewManagerNotifyTest, DisplayLutSlotsOneToFiveOnly) {
  EXPECT_EQ(views_->GetDisplayLut(1), nullptr);
  ZPViewLut* made = views_->InitDisplayLut(1);
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made->GetParams(), nullptr);
  EXPECT_EQ(views_->InitDisplayLut(1), made);
  EXPECT_EQ(views_->GetDisplayLut(1), made);

  // The test keeps ownership while slots 0 and 6 are tried, since both must turn the LUT away. It
  // is released only just before slot 5, which accepts it.
  auto lut = std::make_unique<ZPViewLut>();
  views_->SetDisplayLut(0, lut.get());
  EXPECT_EQ(views_->GetDisplayLut(0), nullptr);
  views_->SetDisplayLut(6, lut.get());
  EXPECT_EQ(views_->GetDisplayLut(6), nullptr);
  EXPECT_EQ(views_->InitDisplayLut(0), nullptr);
  EXPECT_EQ(views_->InitDisplayLut(-1), nullptr);

  ZPViewLut* five = lut.release();
  views_->SetDisplayLut(5, five);
  EXPECT_EQ(views_->GetDisplayLut(5), five);
  // A pane showing through slot 5 hands its parameters to the display.
  ZPViewPane* pane = TestViewerPane(views_, 0);
  pane->SetLut(5);
  EXPECT_EQ(pane->GetLutParams(), five->GetParams());
  pane->SetLut(0);
  EXPECT_EQ(pane->GetLutParams(), nullptr);
}

TEST_F(ViewManagerNotifyTest, RefreshViewsRedrawsEveryPane) {
  auto* a = new NotedView(nullptr, nullptr, nullptr, nullptr, "a");
  auto* b = new NotedView(nullptr, nullptr, nullptr, nullptr, "b");
  TestViewerPane(views_, 0)->SetView(a);
  TestViewerPane(views_, 1)->SetView(b);
  views_->RefreshViews();
  EXPECT_GE(a->applies, 1);
  EXPECT_GE(b->applies, 1);
}

// With a user interface an operator with a menu of its own replaces the operators menu while
// it is the menu operator, and its items reach its ActionFunc.
class ViewManagerOperatorMenuTest : public HostAppTest {};

TEST_F(ViewManagerOperatorMenuTest, AnOperatorsOwnMenuTakesTheOperatorsMenusPlace) {
  // Builds its own app, since the operators menu is only replaced when there is a user interface.
  ZPHostApp app("vandrel-test", nullptr, nullptr, 1, 1, 0);
  ASSERT_NE(app.CreateNewCurrentWorkspace(), nullptr);
  ZPViewManager* views = app.GetViewManager();
  NotifyKind kind;
  auto* own = new NotedOperator(1, &kind, 8, 8, nullptr);
  own->AddReference(nullptr, 0, nullptr);
  own->ownMenu = true;
  auto* plain = new NotedOperator(2, &kind, 8, 8, nullptr);
  plain->AddReference(nullptr, 0, nullptr);
  ZPRoutePtr ownRoute(app.GetRouteManager()->CreateEasyRoute(own));
  ZPRoutePtr plainRoute(app.GetRouteManager()->CreateEasyRoute(plain));

  views->ShowOperatorMenu(plainRoute.get());
  EXPECT_NE(FindMenuKW(kOperatorsMenuID), nullptr);
  views->ShowOperatorMenu(ownRoute.get());
  EXPECT_EQ(FindMenuKW(kOperatorsMenuID), nullptr);
  KWMenu* item = FindMenuItemKW(7701);
  ASSERT_NE(item, nullptr);
  // Choosing the item sends its command the whole way to the menu operator's ActionFunc, which is
  // why 5 is recorded and not the item ID 7701.
  EXPECT_EQ(ChooseMenuItemKW(item), 1);
  EXPECT_EQ(own->actions, (std::vector<uint32_t>{5}));

  views->ShowOperatorMenu(plainRoute.get());
  EXPECT_EQ(FindMenuKW(77), nullptr);
  EXPECT_NE(FindMenuKW(kOperatorsMenuID), nullptr);
  // Deleting the menu operator clears it.
  views->ShowOperatorMenu(ownRoute.get());
  own->AddReference(nullptr, 0, nullptr)->FreeBranch(nullptr);
  EXPECT_EQ(views->GetMenuOperator(), nullptr);
  EXPECT_EQ(FindMenuKW(77), nullptr);
  ClearMenuBarKW();
}

TEST_F(ViewManagerNotifyTest, ToolOverlaysAreClearedAndRedrawnOnlyByActiveOverlayTools) {
  ZPToolManager* tools = app_->GetToolManager();
  ASSERT_NE(tools, nullptr);
  // The view gets no log, so the entries compared below come from the tool alone.
  auto* view = new NotedView(nullptr, nullptr, nullptr, nullptr, "v");
  TestViewerPane(views_, 0)->SetView(view);
  views_->ActivateView(view, 0, 0, true, false);
  ASSERT_EQ(views_->GetCurrentView(), view);
  ZPTool* added = tools->AddTool(std::make_unique<LoggingOverlayTool>(&log_));
  tools->SetCurrentTool(added);
  ASSERT_EQ(tools->GetCurrentTool(), added);

  // Without the active flag the old overlay is still cleared but nothing is drawn, so a tool that
  // was just switched off leaves no overlay behind.
  added->ClearToolFlags(kToolActive);
  log_.clear();
  views_->UpdateToolOverlays(3);
  EXPECT_EQ(log_, (NotifyLog{"clear"}));
  added->AddToolFlags(kToolActive);
  log_.clear();
  views_->UpdateToolOverlays(3);
  EXPECT_EQ(log_, (NotifyLog{"clear", "update:3"}));
  log_.clear();
  views_->CurrentToolChanged(added);
  EXPECT_EQ(log_, (NotifyLog{"clear", "update:0"}));
  // Without a current view nothing is drawn.
  views_->DeactivateCurrentView();
  log_.clear();
  views_->UpdateToolOverlays(3);
  EXPECT_TRUE(log_.empty());
}

// Counts its firings and the global time it saw.
struct PlayFrameWatcher {
  // Runs while the manager is showing the played frame, so reading the global time here catches a
  // value that is already put back when SetUIPlayFrame returns.
  void Fired(KWCHook*) {
    ++fired;
    if (time)
      time->GetGlobalTime(&seen);
  }
  ZPTimeManager* time = nullptr;
  KWTimeValue seen{0, 24.0};
  int32_t fired = 0;
};

TEST_F(ViewManagerNotifyTest, SetUIPlayFrameShowsThePlayedFrameAndKeepsTheStoredTime) {
  ZPTimeManager* time = app_->GetTimeManager();
  ZPPreferenceManager* prefs = app_->GetPreferenceManager();
  ASSERT_NE(time, nullptr);
  ASSERT_NE(prefs, nullptr);
  ASSERT_NE(prefs->BehaviorFlags, nullptr);
  // The flags live in the shared preferences, so the original value is kept and written back at
  // the end.
  const uint32_t flags = *prefs->BehaviorFlags;
  NotedOperator* op = Root();
  ZPRoutePtr route = RouteOf(op);
  TestViewerPane(views_, 0);
  views_->ShowOperator(route.get(), 0x1, false);
  ZPView* view = views_->GetCurrentView();
  ASSERT_NE(view, nullptr);
  KWTimeValue stored{5, 24.0};
  time->SetGlobalTime(&stored, 0);
  PlayFrameWatcher watcher;
  watcher.time = time;
  KWCObserver<PlayFrameWatcher> observer(&watcher, &PlayFrameWatcher::Fired);
  views_->GetPlayFrameHook().AttachObserver(&observer);
  KWTimeValue played{12, 24.0};

  *prefs->BehaviorFlags = flags & ~kPrefPlayUpdateUI;
  views_->SetUIPlayFrame(view, &played);
  EXPECT_EQ(watcher.fired, 0);

  *prefs->BehaviorFlags = flags | kPrefPlayUpdateUI;
  views_->SetUIPlayFrame(nullptr, &played);
  EXPECT_EQ(watcher.fired, 0);
  views_->SetUIPlayFrame(view, &played);
  EXPECT_EQ(watcher.fired, 1);
  // Compared as value divided by rate: the hook must see 12 / 24 = 0.5 seconds, and afterwards the
  // stored 5 / 24 must be back.
  EXPECT_DOUBLE_EQ(watcher.seen.value / watcher.seen.rate, 12.0 / 24.0);
  KWTimeValue after{0, 24.0};
  time->GetGlobalTime(&after);
  EXPECT_DOUBLE_EQ(after.value / after.rate, 5.0 / 24.0);
  // Showing a played frame must not leave a time change pending, or every frame played would set
  // off a full round of updates.
  EXPECT_EQ(app_->GetNotificationManager().GetPendingNotifications(nullptr) & 0x30000u, 0u);
  // The observer is a local object while the hook belongs to the view manager and outlives it, so
  // it has to be detached before the test ends.
  views_->GetPlayFrameHook().DetachObserver(&observer);
  *prefs->BehaviorFlags = flags;
}

}  // namespace
