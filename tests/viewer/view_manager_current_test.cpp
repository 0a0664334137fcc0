// What the viewer panes show and which view, pane and operator are current: ShowOperator's
// pane choice, views that refuse activation, operators that cannot be viewed, palettes shared
// between operators of one kind, pane cycling, SetCurrentOperator and the cache priorities of
// the shown operators.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_header.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/workspace.h"
#include "palettes/view_palette.h"
#include "platform/kw/user_message.h"
#include "render/cache_manager.h"
#include "render/output_metrics.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"
#include "timeline/timeline_palette.h"
#include "viewer/view_descriptor.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// A view that may refuse activation.
class RefusingView : public PlainView {
 public:
  RefusingView(ZPViewPane* pane, ZPRouteDesc* route, ZPOperator* op)
      : PlainView(pane, route, nullptr, op) {}
  int32_t Activate(int32_t flags) override { return refuse ? 0 : PlainView::Activate(flags); }
  bool refuse = false;
};

class CurrentKind : public ZPOperatorDesc {
 public:
  explicit CurrentKind(uint32_t flags = 0) { SetFlags(flags); }
  ZPClassID ClassID() const override { return {0x56774d62u, 0x6e546573u}; }
};

// A palette an operator opens for itself; without a window of its own it counts as open. It
// counts refreshes and its deletion.
class CountedPalette : public ZPOperatorPalette {
 public:
  explicit CountedPalette(int32_t* deleted) : deleted_(deleted) {}
  ~CountedPalette() override { ++*deleted_; }
  void Refresh() override { ++refreshes; }
  int32_t refreshes = 0;

 private:
  int32_t* deleted_;
};

// A view palette that was never opened (without a user interface none opens).
class ClosedPalette : public ZPViewPalette {
 public:
  explicit ClosedPalette(int32_t* deleted)
      : ZPViewPalette(nullptr, 0, kNotifyPriorityPalette), deleted_(deleted) {}
  ~ClosedPalette() override { ++*deleted_; }
  ZPClassID ClassID() const override { return ZPClassID("ClosedPalette", "VandrelTest"); }
  const char* ClassName() const override { return "ClosedPalette"; }
  const char* GetName() const override { return "ClosedPalette"; }
  void Notification(uint32_t) override {}

 private:
  int32_t* deleted_;
};

// An operator of a given output size whose views may refuse activation. ShowUI opens one
// palette, HideUI deletes its palettes.
class ShownOperator : public TestOperatorBase {
 public:
  ShownOperator(uint32_t id, ZPOperatorDesc* kind, int32_t width, int32_t height)
      : TestOperatorBase(id, kind), width_(width), height_(height) {}

  void GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc*) override {
    metrics->width = width_;
    metrics->height = height_;
  }
  ZPView* CreateView(ZPViewPane* pane, ZPRouteDesc* route, uint32_t*, uint32_t) override {
    auto* view = new RefusingView(pane, route, this);
    view->refuse = refuseViews;
    return view;
  }
  void ShowUI(ZPRouteDesc*) override {
    ++shows;
    AddViewPalette(new CountedPalette(&deletedPalettes));
  }
  void HideUI() override {
    ++hides;
    const std::vector<ZPOperatorPalette*> palettes = GetViewPalettes();
    for (ZPOperatorPalette* palette : palettes) {
      RemoveViewPalette(palette);
      delete palette;
    }
  }

  bool refuseViews = false;
  int32_t shows = 0;
  int32_t hides = 0;
  int32_t deletedPalettes = 0;

 private:
  int32_t width_;
  int32_t height_;
};

// The timeline palette's requests to show an operator's channels.
class RecordingTimeline : public TLTimelinePalette {
 public:
  struct Call {
    uint32_t operatorID;
    ChannelHeader* channel;
    int32_t flag;
  };
  void ShowOperatorChannels(ZPRouteDesc* route, ChannelHeader* channel, int32_t flag) override {
    calls.push_back({route ? route->GetOperatorID() : 0, channel, flag});
  }
  std::vector<Call> calls;
};

class ViewManagerCurrentTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    if (HasFatalFailure())
      return;
    views_ = app_->GetViewManager();
    auto timeline = std::make_unique<RecordingTimeline>();
    timeline_ = timeline.get();
    views_->SetTimelinePalette(std::move(timeline));
  }

  ShownOperator* Root(int32_t width = 8, int32_t height = 8, ZPOperatorDesc* kind = nullptr) {
    auto* op = new ShownOperator(nextID_++, kind ? kind : &kind_, width, height);
    op->AddReference(nullptr, 0, nullptr);
    return op;
  }
  ZPRoutePtr RouteOf(ZPOperator* op) {
    return ZPRoutePtr(app_->GetRouteManager()->CreateEasyRoute(op));
  }
  // Viewer panes with indexes 0 .. count - 1.
  std::vector<ZPViewPane*> Panes(int32_t count) {
    std::vector<ZPViewPane*> panes;
    for (int32_t index = 0; index < count; ++index)
      panes.push_back(views_->AddPane(std::make_unique<ZPViewPane>(
          nullptr, index, kPaneOwnedByViewManager | kPaneInset, nullptr)));
    return panes;
  }
  static ZPOperator* Shown(ZPViewPane* pane) {
    return pane->GetView() ? pane->GetView()->GetOwnerOperator() : nullptr;
  }
  // The notification bits sent since the last call; nobody receives them (the manager would
  // show the current operator in empty panes).
  uint32_t TakeSent() {
    ZPNotificationManager& notifications = app_->GetNotificationManager();
    const uint32_t sent = notifications.GetPendingNotifications(nullptr);
    notifications.ClearPendingNotifications(0xFFFFFFFFu, nullptr);
    return sent;
  }

  CurrentKind kind_;
  CurrentKind sharedKind_{0x2000};
  ZPViewManager* views_ = nullptr;
  RecordingTimeline* timeline_ = nullptr;
  uint32_t nextID_ = 1;
};

// Each case starts from three viewer panes: pane 0 shows A and is current unless the case
// says otherwise, pane 1 shows B, pane 2 is empty (or shows B with `fillLast`). Then B is
// shown with the flags.
struct ShowCase {
  const char* name;
  uint32_t flags;
  bool noCurrentView;
  bool fillLast;
  // Per pane: 'A' or 'B' shown afterwards, '-' empty; '*' marks a view made anew.
  const char* after;
  int32_t currentPane;
  bool bCurrentOperator;
};

class ShowOperatorFlagsTest : public ViewManagerCurrentTest,
                              public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowOperatorFlagsTest, ChoosesThePanes) {
  const ShowCase& c = GetParam();
  ShownOperator* a = Root();
  ShownOperator* b = Root();
  ZPRoutePtr routeA = RouteOf(a);
  ZPRoutePtr routeB = RouteOf(b);
  std::vector<ZPViewPane*> panes = Panes(3);
  views_->ShowOperatorInPane(routeA.get(), panes[0], 0, 1, false);
  views_->ShowOperatorInPane(routeB.get(), panes[1], 0, 0, false);
  if (c.fillLast)
    views_->ShowOperatorInPane(routeB.get(), panes[2], 0, 0, false);
  if (c.noCurrentView) {
    views_->DeactivateCurrentView();
    views_->SetCurrentOperator(nullptr, nullptr);
  }
  ASSERT_EQ(Shown(panes[0]), a);
  const ZPView* before[3] = {panes[0]->GetView(), panes[1]->GetView(), panes[2]->GetView()};

  views_->ShowOperator(routeB.get(), c.flags, false);

  std::string after;
  for (int32_t i = 0; i < 3; ++i) {
    const ZPOperator* shown = Shown(panes[i]);
    after += shown == a ? 'A' : shown == b ? 'B' : '-';
    if (shown && panes[i]->GetView() != before[i])
      after += '*';
  }
  EXPECT_EQ(after, c.after);
  EXPECT_EQ(views_->GetCurrentPane(), panes[c.currentPane]);
  EXPECT_EQ(views_->GetCurrentView(), panes[c.currentPane]->GetView());
  ASSERT_NE(views_->GetCurrentOperator(), nullptr);
  EXPECT_EQ(views_->GetCurrentOperator()->GetOperator() == b, c.bCurrentOperator);
}

const ShowCase kShowCases[] = {
    {"CurrentPaneOnly", 0x1, false, false, "B*B-", 0, true},
    {"NoCurrentViewFirstViewerPaneOnly", 0x1, true, false, "B*B-", 0, true},
    {"EmptyPanesOnly", 0x4, false, false, "ABB*", 0, false},
    {"EveryPaneButThoseShowingTheRoute", 0x2, false, true, "B*BB", 0, true},
    {"EveryPaneRebuilt", 0x2 | 0x8, false, true, "B*B*B*", 0, true},
    {"NotMadeCurrent", 0x1 | 0x10, false, false, "B*B-", 0, false},
};
INSTANTIATE_TEST_SUITE_P(Flags, ShowOperatorFlagsTest, ::testing::ValuesIn(kShowCases),
                         [](const ::testing::TestParamInfo<ShowCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ViewManagerCurrentTest, ANullRouteEmptiesEveryPaneAndDropsTheCurrentOperatorWithoutHistory) {
  ShownOperator* a = Root();
  ZPRoutePtr route = RouteOf(a);
  std::vector<ZPViewPane*> panes = Panes(2);
  views_->ShowOperator(route.get(), 0x2, false);
  ASSERT_NE(panes[1]->GetView(), nullptr);
  // Showing a route records the panes for Back and Forward.
  EXPECT_NE(TakeSent() & kNotifyGeneralState, 0u);
  ASSERT_EQ(a->GetViewPalettes().size(), 1u);

  views_->ShowOperator(nullptr, 0x2, false);
  EXPECT_EQ(panes[0]->GetView(), nullptr);
  EXPECT_EQ(panes[1]->GetView(), nullptr);
  EXPECT_EQ(views_->GetCurrentView(), nullptr);
  EXPECT_EQ(views_->GetCurrentPane(), nullptr);
  EXPECT_EQ(views_->GetCurrentOperator(), nullptr);
  EXPECT_TRUE(a->GetViewPalettes().empty());
  EXPECT_EQ(TakeSent() & kNotifyGeneralState, 0u);
}

// What cannot be viewed leaves the panes as they were: an operator with an empty output
// (telling the user, 5924), a route whose operator is gone, a view refusing activation.
TEST_F(ViewManagerCurrentTest, WhatCannotBeShownLeavesThePaneAsItWas) {
  ShownOperator* a = Root();
  ShownOperator* empty = Root(0, 0);
  ShownOperator* refusing = Root();
  refusing->refuseViews = true;
  ShownOperator* gone = Root();
  ZPRoutePtr routeA = RouteOf(a);
  ZPRoutePtr routeEmpty = RouteOf(empty);
  ZPRoutePtr routeRefusing = RouteOf(refusing);
  ZPRoutePtr routeGone = RouteOf(gone);
  List& roots = workspace_->GetRootList();
  ZPOperatorReference::FromLink(roots.lh_Head.ln_Succ)->FreeBranch(nullptr);
  ASSERT_EQ(routeGone->GetOperator(), nullptr);

  std::vector<ZPViewPane*> panes = Panes(2);
  views_->ShowOperator(routeA.get(), 0x2, false);
  ZPView* shown[2] = {panes[0]->GetView(), panes[1]->GetView()};
  ASSERT_EQ(views_->GetCurrentView(), shown[0]);
  GetRecordingSinkKW()->Clear();

  views_->ShowOperator(routeEmpty.get(), 0x2 | 0x8, false);
  views_->ShowOperatorInPane(routeEmpty.get(), panes[1], 1, 1, false);
  std::vector<KWRecordingSink::Entry> messages = GetRecordingSinkKW()->Entries();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_NE(messages[0].text.find("has no image to show"), std::string::npos) << messages[0].text;

  views_->ShowOperator(routeGone.get(), 0x2 | 0x8, false);
  views_->SetCurrentOperator(routeGone.get(), nullptr);
  // The refusing view would replace the current view: the current one stays in its pane.
  views_->ShowOperator(routeRefusing.get(), 0x1, false);
  views_->ShowOperatorInPane(routeRefusing.get(), panes[0], 0, 1, false);

  EXPECT_EQ(panes[0]->GetView(), shown[0]);
  EXPECT_EQ(panes[1]->GetView(), shown[1]);
  EXPECT_EQ(views_->GetCurrentView(), shown[0]);
  EXPECT_EQ(views_->GetCurrentPane(), panes[0]);
  EXPECT_EQ(views_->GetCurrentOperator()->GetOperator(), a);
  EXPECT_EQ(GetRecordingSinkKW()->Entries().size(), 3u);
}

TEST_F(ViewManagerCurrentTest, AViewWithoutPaneRefusingActivationGivesThePaneBack) {
  ShownOperator* a = Root();
  ZPRoutePtr route = RouteOf(a);
  std::vector<ZPViewPane*> panes = Panes(1);
  views_->ShowOperator(route.get(), 0x1, false);
  ZPView* first = panes[0]->GetView();
  ASSERT_EQ(views_->GetCurrentView(), first);

  RefusingView loose(nullptr, route.get(), a);
  loose.refuse = true;
  views_->ActivateView(&loose, 0, 0, false, false);
  EXPECT_EQ(panes[0]->GetView(), first);
  EXPECT_EQ(first->GetPane(), panes[0]);
  EXPECT_EQ(loose.GetPane(), nullptr);
  EXPECT_EQ(views_->GetCurrentView(), first);

  // Taken over, it has the old view's pane.
  loose.refuse = false;
  views_->ActivateView(&loose, 0, 0, false, false);
  EXPECT_EQ(panes[0]->GetView(), &loose);
  EXPECT_EQ(first->GetPane(), nullptr);
  EXPECT_EQ(views_->GetCurrentPane(), panes[0]);
  views_->DeactivateCurrentView();
  panes[0]->SetView(nullptr);
  delete first;
}

// A view kind whose views show no operator; it may make none.
class PlainViewKind : public ZPViewDescriptor {
 public:
  ZPClassID ClassID() const override { return ZPClassID("PlainViewKind", "VandrelTest"); }
  ZPView* CreateView(ZPViewPane* pane, int32_t, int32_t) override {
    return makes ? new PlainView(pane, nullptr, this, nullptr) : nullptr;
  }
  bool makes = false;
};

TEST_F(ViewManagerCurrentTest, ShowViewInPaneReplacesThePanesViewWhenTheKindMakesOne) {
  ShownOperator* a = Root();
  ZPRoutePtr route = RouteOf(a);
  std::vector<ZPViewPane*> panes = Panes(1);
  views_->ShowOperator(route.get(), 0x1, false);
  ZPView* shown = panes[0]->GetView();
  PlainViewKind kind;
  views_->ShowViewInPane(&kind, panes[0]);
  EXPECT_EQ(panes[0]->GetView(), shown);
  EXPECT_EQ(views_->GetCurrentView(), shown);

  kind.makes = true;
  views_->ShowViewInPane(&kind, panes[0]);
  ASSERT_NE(panes[0]->GetView(), shown);
  EXPECT_EQ(panes[0]->GetView()->GetDescriptor(), &kind);
  EXPECT_EQ(views_->GetCurrentView(), panes[0]->GetView());
  EXPECT_EQ(views_->GetCurrentOperator()->GetOperator(), a);
  panes[0]->CloseView();
}

// Operators of a kind with descriptor flag 0x2000 share their palettes: making another one
// current moves the open palettes over; otherwise they are closed and the new operator opens
// its own.
class SharedPalettesTest : public ViewManagerCurrentTest,
                           public ::testing::WithParamInterface<bool> {};

TEST_P(SharedPalettesTest, MoveToTheNewCurrentOperatorOnlyWhenTheKindSaysSo) {
  const bool sharedKind = GetParam();
  {
    CurrentKind* kind = sharedKind ? &sharedKind_ : &kind_;
    ShownOperator* a = Root(8, 8, kind);
    ShownOperator* b = Root(8, 8, kind);
    ZPRoutePtr routeA = RouteOf(a);
    ZPRoutePtr routeB = RouteOf(b);
    std::vector<ZPViewPane*> panes = Panes(2);
    views_->ShowOperator(routeA.get(), 0x1, false);
    views_->ShowOperatorInPane(routeB.get(), panes[1], 0, 0, false);
    ASSERT_EQ(Shown(panes[1]), b);
    ASSERT_EQ(a->GetViewPalettes().size(), 1u);
    auto* palette = static_cast<CountedPalette*>(a->GetViewPalettes()[0]);
    // A closed palette is not taken over.
    auto* closed = new ClosedPalette(&a->deletedPalettes);
    a->AddViewPalette(closed);

    // Shared palettes show one operator: a view of another route makes its operator current
    // even when not asked to.
    views_->ActivateView(panes[1]->GetView(), sharedKind ? 0 : 1, 0, false, false);

    EXPECT_EQ(views_->GetCurrentOperator()->GetOperator(), b);
    EXPECT_TRUE(a->GetViewPalettes().empty());
    ASSERT_EQ(b->GetViewPalettes().size(), 1u);
    if (sharedKind) {
      EXPECT_EQ(b->GetViewPalettes()[0], palette);
      EXPECT_EQ(a->hides, 0);
      EXPECT_EQ(b->shows, 0);
      EXPECT_EQ(a->deletedPalettes, 1);
      EXPECT_GE(palette->refreshes, 1);
    } else {
      EXPECT_EQ(a->hides, 1);
      EXPECT_EQ(b->shows, 1);
      EXPECT_EQ(a->deletedPalettes, 2);
    }
    views_->ShowOperator(nullptr, 0x2, false);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SharedPalettesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Shared" : "OwnPalettes");
                         });

TEST_F(ViewManagerCurrentTest, SetCurrentOperatorWithTheCurrentRouteOnlyLetsTheTimelineShowTheChannel) {
  ShownOperator* a = Root();
  ShownOperator* b = Root();
  ZPRoutePtr routeA = RouteOf(a);
  ZPRoutePtr routeB = RouteOf(b);
  views_->SetCurrentOperator(routeA.get(), nullptr);
  ASSERT_EQ(views_->GetCurrentOperator()->GetOperator(), a);
  TakeSent();
  timeline_->calls.clear();
  const int32_t hides = a->hides;
  ChannelHeader header;
  ChannelHeader* channel = &header;

  views_->SetCurrentOperator(routeA.get(), channel);
  ASSERT_EQ(timeline_->calls.size(), 1u);
  EXPECT_EQ(timeline_->calls[0].operatorID, a->GetUniqueID());
  EXPECT_EQ(timeline_->calls[0].channel, channel);
  EXPECT_EQ(timeline_->calls[0].flag, 0);
  EXPECT_EQ(a->hides, hides);
  EXPECT_EQ(TakeSent() & kNotifyGeneralState, 0u);

  // Another route: the old operator's palettes close, the timeline shows the new one and the
  // history hears of it.
  views_->SetCurrentOperator(routeB.get(), nullptr);
  EXPECT_EQ(views_->GetCurrentOperator()->GetOperator(), b);
  EXPECT_EQ(a->hides, hides + 1);
  ASSERT_EQ(timeline_->calls.size(), 2u);
  EXPECT_EQ(timeline_->calls[1].operatorID, b->GetUniqueID());
  EXPECT_NE(TakeSent() & kNotifyGeneralState, 0u);
  const uint32_t* path = views_->GetSavedOperatorPath();
  EXPECT_EQ(path[0], b->GetUniqueID());
  EXPECT_EQ(path[1], 0u);
}

// An operator made current while no view was (its palettes open) hands over to the operator
// of the first view shown: its palettes close.
TEST_F(ViewManagerCurrentTest, TheFirstViewShownClosesThePalettesOfTheOperatorItReplaces) {
  ShownOperator* a = Root();
  ShownOperator* b = Root();
  ZPRoutePtr routeA = RouteOf(a);
  ZPRoutePtr routeB = RouteOf(b);
  std::vector<ZPViewPane*> panes = Panes(1);
  views_->SetCurrentOperator(routeA.get(), nullptr);
  a->ShowUI(routeA.get());
  ASSERT_EQ(a->GetViewPalettes().size(), 1u);

  views_->ShowOperator(routeB.get(), 0x1, false);
  EXPECT_EQ(views_->GetCurrentOperator()->GetOperator(), b);
  EXPECT_EQ(a->hides, 1);
  EXPECT_TRUE(a->GetViewPalettes().empty());
  EXPECT_EQ(b->GetViewPalettes().size(), 1u);
}

TEST_F(ViewManagerCurrentTest, SavedOperatorPathListsTheRouteLastReferenceFirst) {
  ShownOperator* top = Root();
  auto* middle = new ShownOperator(nextID_++, &kind_, 8, 8);
  auto* bottom = new ShownOperator(nextID_++, &kind_, 8, 8);
  middle->AddReference(top, 0, nullptr);
  bottom->AddReference(middle, 0, nullptr);
  ZPRoutePtr route = RouteOf(bottom);
  views_->BackupCurentOperatorPath(route.get());
  const uint32_t* path = views_->GetSavedOperatorPath();
  EXPECT_EQ(path[0], bottom->GetUniqueID());
  EXPECT_EQ(path[1], middle->GetUniqueID());
  EXPECT_EQ(path[2], top->GetUniqueID());
  EXPECT_EQ(path[3], 0u);
  views_->BackupCurentOperatorPath(nullptr);
  EXPECT_EQ(views_->GetSavedOperatorPath()[0], bottom->GetUniqueID());
}

// Viewer panes 0, 1 and 3 show views; pane 2 is no viewer pane and shows none, and the
// filmstrip's pane (index -1) is never cycled to. The cycle wraps round.
TEST_F(ViewManagerCurrentTest, CyclingPanesSkipsPanesWithoutViewsAndWraps) {
  ShownOperator* a = Root();
  ShownOperator* b = Root();
  ZPRoutePtr routeA = RouteOf(a);
  ZPRoutePtr routeB = RouteOf(b);
  std::vector<ZPViewPane*> panes = Panes(2);
  panes.push_back(views_->AddPane(std::make_unique<ZPViewPane>(nullptr, 2, 0u, nullptr)));
  panes.push_back(views_->AddPane(
      std::make_unique<ZPViewPane>(nullptr, 3, kPaneOwnedByViewManager | kPaneInset, nullptr)));
  ZPViewPane* strip = views_->AddPane(std::make_unique<ZPViewPane>(nullptr, -1, 0u, nullptr));
  new PlainView(strip, routeB.get(), nullptr, b);
  views_->ShowOperatorInPane(routeA.get(), panes[0], 0, 1, false);
  views_->ShowOperatorInPane(routeB.get(), panes[1], 0, 0, false);
  views_->ShowOperatorInPane(routeB.get(), panes[3], 0, 0, false);
  struct Step {
    ZPViewManager::CyclePane direction;
    int32_t from;
    int32_t to;
  };
  const Step steps[] = {
      {ZPViewManager::kCycleNextPane, 0, 1},
      {ZPViewManager::kCycleNextPane, 1, 3},
      {ZPViewManager::kCycleNextPane, 3, 0},
      {ZPViewManager::kCyclePreviousPane, 0, 3},
      {ZPViewManager::kCyclePreviousPane, 3, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.from) + " -> " + std::to_string(step.to));
    ASSERT_EQ(views_->GetCurrentPane(), panes[step.from]);
    panes[step.to]->JustActivated(true);
    views_->DoCyclePane(step.direction);
    EXPECT_EQ(views_->GetCurrentPane(), panes[step.to]);
    EXPECT_EQ(views_->GetCurrentView(), panes[step.to]->GetView());
    EXPECT_FALSE(panes[step.to]->WasJustActivated());
  }
  // Without SwitchCurrentOpWithView the operator stays; with it the view's becomes current.
  EXPECT_EQ(views_->GetCurrentOperator()->GetOperator(), a);
  uint32_t* behavior = ZPPreferenceManager::GetManager()->BehaviorFlags;
  ASSERT_NE(behavior, nullptr);
  *behavior |= kPrefSwitchCurrentOpWithView;
  views_->DoCyclePane(ZPViewManager::kCycleNextPane);
  EXPECT_EQ(views_->GetCurrentPane(), panes[3]);
  EXPECT_EQ(views_->GetCurrentOperator()->GetOperator(), b);
  *behavior &= ~kPrefSwitchCurrentOpWithView;
}

TEST_F(ViewManagerCurrentTest, CyclingWithASinglePaneShowingAViewDoesNothing) {
  ShownOperator* a = Root();
  ZPRoutePtr route = RouteOf(a);
  std::vector<ZPViewPane*> panes = Panes(1);
  ZPViewPane* strip = views_->AddPane(std::make_unique<ZPViewPane>(nullptr, -1, 0u, nullptr));
  new PlainView(strip, route.get(), nullptr, a);
  views_->ShowOperatorInPane(route.get(), panes[0], 0, 1, false);
  ZPView* view = views_->GetCurrentView();
  ASSERT_NE(view, nullptr);
  TakeSent();
  for (auto direction : {ZPViewManager::kCycleNextPane, ZPViewManager::kCyclePreviousPane}) {
    views_->DoCyclePane(direction);
    EXPECT_EQ(views_->GetCurrentView(), view);
    EXPECT_EQ(TakeSent() & kNotifyActiveView, 0u);
  }
}

// The current view shows C; pane 0 (walked first) shows S, which feeds C. C's inputs are S and
// X, S's input is Y, and X and Y share Z. T is shown as well with its input W; R is shown
// nowhere and starts with a stale priority.
TEST_F(ViewManagerCurrentTest, ViewPrioritiesRankTheShownOperatorsAndWhatFeedsThem) {
  ShownOperator* c = Root();
  ShownOperator* t = Root();
  ShownOperator* r = Root();
  auto input = [this](ZPOperator* parent) {
    auto* op = new ShownOperator(nextID_++, &kind_, 8, 8);
    op->AddReference(parent, 0, nullptr);
    return op;
  };
  ShownOperator* s = input(c);
  ShownOperator* x = input(c);
  ShownOperator* y = input(s);
  ShownOperator* z = input(x);
  z->AddReference(y, 0, nullptr);
  ShownOperator* w = input(t);
  r->GetCacheManager()->SetFlushPriority(4);

  std::vector<ZPViewPane*> panes = Panes(3);
  ZPRoutePtr routeS = RouteOf(s);
  ZPRoutePtr routeC = RouteOf(c);
  ZPRoutePtr routeT = RouteOf(t);
  views_->ShowOperatorInPane(routeC.get(), panes[1], 0, 1, false);
  views_->ShowOperatorInPane(routeS.get(), panes[0], 0, 0, false);
  views_->ShowOperatorInPane(routeT.get(), panes[2], 0, 0, false);
  ASSERT_EQ(views_->GetCurrentPane(), panes[1]);

  views_->UpdateViewPriorities();

  struct Expected {
    const char* name;
    ZPOperator* op;
    int32_t priority;
  };
  const Expected expected[] = {{"C", c, 4}, {"S", s, 3}, {"X", x, 2}, {"Y", y, 2},
                               {"Z", z, 2}, {"T", t, 3}, {"W", w, 1}, {"R", r, 0}};
  for (const Expected& e : expected)
    EXPECT_EQ(e.op->GetCacheManager()->GetFlushPriority(), e.priority) << e.name;

  // The current view moves to T: C falls to a shown operator, T's input rises.
  views_->ActivatePane(panes[2], 0, 0);
  views_->UpdateViewPriorities();
  EXPECT_EQ(c->GetCacheManager()->GetFlushPriority(), 3);
  EXPECT_EQ(t->GetCacheManager()->GetFlushPriority(), 4);
  EXPECT_EQ(w->GetCacheManager()->GetFlushPriority(), 2);
  EXPECT_EQ(z->GetCacheManager()->GetFlushPriority(), 1);
}

}  // namespace
