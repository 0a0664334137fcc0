// The view manager's main road: the viewer pane over the main window's client area, the
// notification fan-out (current view first, each view with its operator kind's own codes),
// the choice of the operator shown when none is current, ShowOperator's pane choice and view
// activation.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/notification_manager.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "document/workspace.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "platform/kw/user_message.h"
#include "platform/ui/application.h"
#include "platform/ui/item.h"
#include "render/output_metrics.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using Log = std::vector<std::string>;

// A view that writes "<name>:<mask in hex>" for every notification; it may refuse
// activation.
class LogView : public PlainView {
 public:
  LogView(Log* log, std::string name, ZPRouteDesc* route = nullptr, ZPOperator* op = nullptr)
      : PlainView(nullptr, route, nullptr, op), log_(log), name_(std::move(name)) {}

  void Notification(uint32_t mask) override {
    char text[16];
    std::snprintf(text, sizeof(text), "%x", mask);
    log_->push_back(name_ + ":" + text);
  }
  int32_t Activate(int32_t flags) override { return refuse ? 0 : PlainView::Activate(flags); }

  bool refuse = false;

 private:
  Log* log_;
  std::string name_;
};

class TestKind : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return {0x56774d61u, 0x6e546573u}; }
};

// An operator of a given output size whose views are log views named after it.
class SizedOperator : public TestOperatorBase {
 public:
  SizedOperator(uint32_t id, ZPOperatorDesc* kind, int32_t width, int32_t height, Log* log,
                std::string name)
      : TestOperatorBase(id, kind), width_(width), height_(height), log_(log),
        name_(std::move(name)) {}

  void GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc*) override {
    metrics->width = width_;
    metrics->height = height_;
  }
  ZPView* CreateView(ZPViewPane*, ZPRouteDesc* route, uint32_t*, uint32_t) override {
    return new LogView(log_, name_, route, this);
  }

 private:
  int32_t width_;
  int32_t height_;
  Log* log_;
  std::string name_;
};

class ViewManagerTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    if (HasFatalFailure())
      return;
    views_ = app_->GetViewManager();
  }

  // A root operator of the workspace.
  SizedOperator* Root(int32_t width, int32_t height, const char* name) {
    auto* op = new SizedOperator(nextID_++, &kind_, width, height, &log_, name);
    op->AddReference(nullptr, 0, nullptr);
    return op;
  }
  ZPOperator* FirstRoot() const {
    List& roots = workspace_->GetRootList();
    MinNode* node = roots.lh_Head.ln_Succ;
    return node && node->ln_Succ ? ZPOperatorReference::FromLink(node)->GetOperator() : nullptr;
  }
  LogView* Show(ZPViewPane* pane, const char* name, ZPOperator* op = nullptr) {
    auto* view = new LogView(&log_, name, nullptr, op);
    pane->SetView(view);
    return view;
  }
  std::string NameIn(ZPViewPane* pane) const {
    const ZPView* view = pane->GetView();
    return view && view->GetOwnerOperator() ? "shows" : "";
  }

  TestKind kind_;
  Log log_;
  ZPViewManager* views_ = nullptr;
  uint32_t nextID_ = 1;
};

TEST_F(ViewManagerTest, NotificationReachesTheCurrentViewFirstWithEachKindsOwnCodes) {
  // The operator is current: without one the manager would empty the panes.
  SizedOperator* op = Root(0, 0, "op");
  std::unique_ptr<ZPRouteDesc> route(app_->GetRouteManager()->CreateEasyRoute(op));
  views_->SetCurrentOperator(route.get(), nullptr);
  app_->GetNotificationManager().ProcessNotifications();
  Show(TestViewerPane(views_, 0), "a", op);
  Show(TestViewerPane(views_, 1), "b");
  LogView* c = Show(TestViewerPane(views_, 2), "c");
  views_->ActivateView(c, 0, 0, true, false);
  ASSERT_EQ(views_->GetCurrentView(), c);

  log_.clear();
  views_->Notification(0x10000);
  EXPECT_EQ(log_, (Log{"c:10000", "a:10000", "b:10000"}));

  // The kind's private codes go to the views of its operators only.
  log_.clear();
  ZPNotificationManager& notifications = app_->GetNotificationManager();
  notifications.SendNotification(&kind_, 0x40000 | 0x5);
  notifications.ProcessNotifications();
  EXPECT_EQ(log_, (Log{"c:40000", "a:40005", "b:40000"}));
}

TEST_F(ViewManagerTest, WithoutCurrentOperatorTheFirstRootWithAnImageIsShownAndMadeCurrent) {
  // A new root goes before the others: the list reads empty, image, later.
  Root(32, 32, "later");
  SizedOperator* image = Root(64, 48, "image");
  SizedOperator* empty = Root(0, 0, "empty");
  ASSERT_EQ(FirstRoot(), empty);
  ZPViewPane* first = TestViewerPane(views_, 0);
  ZPViewPane* second = TestViewerPane(views_, 1);

  views_->Notification(0x10000);

  ASSERT_NE(views_->GetCurrentOperator(), nullptr);
  EXPECT_EQ(views_->GetCurrentOperator()->GetOperator(), image);
  ASSERT_NE(first->GetView(), nullptr);
  EXPECT_EQ(views_->GetCurrentView(), first->GetView());
  EXPECT_EQ(views_->GetCurrentPane(), first);
  EXPECT_EQ(first->GetView()->GetOwnerOperator(), image);
  // The empty pane gets the current operator without becoming current.
  ASSERT_NE(second->GetView(), nullptr);
  EXPECT_EQ(second->GetView()->GetOwnerOperator(), image);
  // Both views heard this notification, the current one first.
  ASSERT_GE(log_.size(), 2u);
  EXPECT_EQ(log_[log_.size() - 2], "image:10000");
  EXPECT_EQ(log_.back(), "image:10000");
  EXPECT_TRUE(GetRecordingSinkKW()->Entries().empty());
}

TEST_F(ViewManagerTest, RootsWithoutImagesLeaveTheLastCurrentAndThePanesEmptyWithOneMessage) {
  SizedOperator* last = Root(0, 10, "b");
  SizedOperator* first = Root(0, 0, "a");
  ASSERT_EQ(FirstRoot(), first);
  ZPViewPane* pane = TestViewerPane(views_, 0);

  views_->Notification(0x10000);
  views_->Notification(0x10000);

  ASSERT_NE(views_->GetCurrentOperator(), nullptr);
  EXPECT_EQ(views_->GetCurrentOperator()->GetOperator(), last);
  EXPECT_EQ(pane->GetView(), nullptr);
  EXPECT_EQ(views_->GetCurrentView(), nullptr);
  // The user hears of it once, not on every notification.
  EXPECT_EQ(GetRecordingSinkKW()->Entries().size(), 1u);
}

TEST_F(ViewManagerTest, CreateViewOfAnOperatorWithoutImageTellsTheUser) {
  SizedOperator* empty = Root(0, 0, "empty");
  EXPECT_EQ(views_->CreateView(empty, TestViewerPane(views_, 0), nullptr), nullptr);
  EXPECT_EQ(GetRecordingSinkKW()->Entries().size(), 1u);
}

TEST_F(ViewManagerTest, ShowOperatorChoosesPanesByFlags) {
  SizedOperator* a = Root(8, 8, "a");
  SizedOperator* b = Root(8, 8, "b");
  std::unique_ptr<ZPRouteDesc> routeA(app_->GetRouteManager()->CreateEasyRoute(a));
  std::unique_ptr<ZPRouteDesc> routeB(app_->GetRouteManager()->CreateEasyRoute(b));
  ZPViewPane* panes[3] = {TestViewerPane(views_, 0), TestViewerPane(views_, 1), TestViewerPane(views_, 2)};

  // No current view: 0x1 shows the route in the first viewer pane only and activates it.
  views_->ShowOperator(routeA.get(), 0x1, false);
  EXPECT_NE(panes[0]->GetView(), nullptr);
  EXPECT_EQ(panes[1]->GetView(), nullptr);
  EXPECT_EQ(views_->GetCurrentView(), panes[0]->GetView());
  EXPECT_EQ(views_->GetCurrentOperator()->GetOperator(), a);

  // 0x4 fills the empty panes and leaves the current one.
  ZPView* shownA = panes[0]->GetView();
  views_->ShowOperator(routeB.get(), 0x4, false);
  EXPECT_EQ(panes[0]->GetView(), shownA);
  ASSERT_NE(panes[1]->GetView(), nullptr);
  EXPECT_EQ(panes[1]->GetView()->GetOwnerOperator(), b);
  EXPECT_EQ(panes[2]->GetView()->GetOwnerOperator(), b);

  // 0x2 rebuilds every pane except those showing the route already, unless 0x8.
  ZPView* shownB = panes[1]->GetView();
  views_->ShowOperator(routeB.get(), 0x2, false);
  EXPECT_EQ(panes[1]->GetView(), shownB);
  EXPECT_EQ(panes[0]->GetView()->GetOwnerOperator(), b);
  EXPECT_EQ(views_->GetCurrentView(), panes[0]->GetView());
  views_->ShowOperator(routeB.get(), 0x2 | 0x8, false);
  EXPECT_NE(panes[1]->GetView(), shownB);

  // A null route with 0x2 empties every pane and drops the current operator.
  views_->ShowOperator(nullptr, 0x2, false);
  for (ZPViewPane* pane : panes)
    EXPECT_EQ(pane->GetView(), nullptr);
  EXPECT_EQ(views_->GetCurrentView(), nullptr);
  EXPECT_EQ(views_->GetCurrentOperator(), nullptr);
}

TEST_F(ViewManagerTest, AViewRefusingActivationLeavesThePreviousOneCurrent) {
  LogView* first = Show(TestViewerPane(views_, 0), "first");
  LogView* refusing = Show(TestViewerPane(views_, 1), "refusing");
  views_->ActivateView(first, 0, 0, true, false);
  refusing->refuse = true;
  views_->ActivateView(refusing, 0, 0, true, false);
  EXPECT_EQ(views_->GetCurrentView(), first);
  EXPECT_EQ(views_->GetCurrentPane(), TestViewerPane(views_, 0));
  EXPECT_EQ(views_->ViewExists(refusing), 1);
  views_->DeactivateCurrentView();
  EXPECT_EQ(views_->GetCurrentView(), nullptr);
  EXPECT_EQ(views_->ViewExists(nullptr), 0);
}

TEST_F(ViewManagerTest, WhileAColourPickIsActiveOnlyForcedColoursReachTheReadout) {
  KWFloatRGB pixel{0.25, 0.5, 0.75, 1.0};
  views_->Info_SetColor(&pixel, 0, 255);
  EXPECT_EQ(views_->Info_GetColorRange(), 255);
  views_->Info_SetColorPickerActive(1);
  KWFloatRGB picked{1.0, 0.0, 0.0, 1.0};
  views_->Info_SetColor(&picked, 0, 1);
  EXPECT_DOUBLE_EQ(views_->Info_GetColor().red, 0.25);
  EXPECT_EQ(views_->Info_GetColorRange(), 255);
  views_->Info_SetColor(&picked, 1, 1);
  EXPECT_DOUBLE_EQ(views_->Info_GetColor().red, 1.0);
  EXPECT_EQ(views_->Info_GetColorRange(), 1);
  EXPECT_EQ(views_->Info_GetColorUpdates(), 2);
}

// With a user interface Setup lays one viewer pane (index 0, flags 0x804) over the main
// window's client area; without one it makes none.
class ViewManagerPaneTest : public HostAppTest {};

TEST_F(ViewManagerPaneTest, SetupPutsOneViewerPaneOverTheClientArea) {
  {
    ZPHostApp headless("vandrel-test", nullptr, nullptr, 0, 1, 0);
    headless.GetViewManager()->Setup();
    EXPECT_EQ(headless.GetViewManager()->GetViewerPane(0), nullptr);
  }
  ZPHostApp app("vandrel-test", nullptr, nullptr, 1, 1, 0);
  ZPViewManager* views = app.GetViewManager();
  views->Setup();
  views->Setup();
  KWRectT<int32_t> area;
  ASSERT_EQ(GetAppClientAreaKW(&area), 1);
  EXPECT_GT(area.width, 100);
  EXPECT_GT(area.height, 100);
  ZPViewPane* pane = views->GetViewerPane(0);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(views->GetViewerPane(1), nullptr);
  EXPECT_EQ(pane->GetIndex(), 0);
  EXPECT_EQ(pane->GetFlags() & 0x804u, 0x804u);
  ASSERT_NE(pane->Gadget(), nullptr);
  EXPECT_EQ(pane->Gadget()->width, area.width);
  EXPECT_EQ(pane->Gadget()->height, area.height);
  const KWRectT<int32_t>& rect = pane->GetRect();
  EXPECT_EQ(rect.left, 2);
  EXPECT_EQ(rect.top, 2);
  EXPECT_EQ(rect.width, area.width - 4);
  EXPECT_EQ(rect.height, area.height - 4);
}

}  // namespace
