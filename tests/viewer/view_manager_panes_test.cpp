// A monitor's viewer panes: the layout's panes made in the pane container, the views kept
// across a change of layout with their pane state, and the pane queries.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/preference_manager.h"
#include "document/operator_desc.h"
#include "platform/kw/display_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "document/route_desc.h"
#include "render/output_metrics.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"
#include "viewer/grid.h"
#include "viewer/guides.h"
#include "viewer/ruler.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// One 1920 × 1080 screen, all work area; menu 20 and caption 22 high: panes get 1920 × 1033.
int32_t PanesOneScreen(KWScreenLayout* layout) {
  *layout = KWScreenLayout{};
  layout->count = 1;
  layout->screens[0] = {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}};
  layout->menuHeight = 20;
  layout->captionHeight = 22;
  return 1;
}
// Comes to 1033, which is odd, so halving it for two rows gives 516 by integer division and one
// pixel stays uncovered below the lower row.
constexpr int32_t kAreaHeight = 1080 - 5 - 20 - 22;

class PanesTestKind : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return {0x50616e65u, 0x54657374u}; }
};

class RootOperator : public TestOperatorBase {
 public:
  RootOperator(uint32_t id, ZPOperatorDesc* kind) : TestOperatorBase(id, kind) {}
};

// An operator with an image, whose views are plain views.
class PanesImageOperator : public TestOperatorBase {
 public:
  PanesImageOperator(uint32_t id, ZPOperatorDesc* kind) : TestOperatorBase(id, kind) {}
  // The size is fixed and the result argument is ignored, so the metrics don't depend on any
  // rendered output.
  void GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc*) override {
    metrics->width = 64;
    metrics->height = 48;
  }
  // The pane argument is left unused: the view starts with a null pane and is tied to one only
  // when it is put there. The route is passed on, so the view knows which instance it shows.
  ZPView* CreateView(ZPViewPane*, ZPRouteDesc* route, uint32_t*, uint32_t) override {
    return new PlainView(nullptr, route, nullptr, this);
  }
};

// A view that counts its destructions.
class CountedView : public PlainView {
 public:
  // The counter is borrowed, not owned, so it has to outlive the view. The tests pass the
  // fixture's deaths_, and TearDown closes the panes while the fixture is still alive.
  CountedView(int32_t* deaths, ZPOperator* op) : PlainView(nullptr, nullptr, nullptr, op),
                                                 deaths_(deaths) {}
  ~CountedView() override { ++*deaths_; }

 private:
  int32_t* deaths_;
};

class ViewManagerPanesTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    // A fatal failure in the base only ends the base's SetUp, so it has to be checked here before
    // app_ is used. views_ then stays null, which TearDown tests for.
    if (HasFatalFailure())
      return;
    // The table is shared by the whole process and is overwritten below, so a copy is kept for
    // TearDown to put back.
    savedTable_ = MonitorTableZP();
    // Starting from the headless set keeps the other hooks usable; just the display format and the
    // screen layout are replaced.
    KWDisplayHooks hooks = GetHeadlessDisplayHooksKW();
    hooks.getDisplayFormat = &TestDisplayFormat;
    hooks.getScreenLayout = &PanesOneScreen;
    previousHooks_ = SetDisplayHooksKW(&hooks);
    ZPPreferenceManager* prefs = app_->GetPreferenceManager();
    ASSERT_NE(prefs, nullptr);
    *prefs->Monitors = 1;
    *prefs->Monitor1_Left = 0;
    *prefs->Monitor1_Top = 0;
    *prefs->Monitor1_Width = 1920;
    *prefs->Monitor1_Height = 1080;
    *prefs->Monitor1_Palettes = 0x1;
    // Loaded after the hooks and the preferences are in place, so that the table describes the
    // single 1920 by 1080 monitor set up above.
    ZPViewManager::LoadMonitorTable();
    views_ = app_->GetViewManager();
    op_ = new RootOperator(1, &kind_);
    op_->AddReference(nullptr, 0, nullptr);
  }
  void TearDown() override {
    // The panes go first, while app_, which supplied the view manager, is still up and the
    // operators their views point to still exist.
    if (views_)
      views_->CloseAllPanes();
    WorkspaceHostTest::TearDown();
    SetDisplayHooksKW(&previousHooks_);
    MonitorTableZP() = savedTable_;
  }

  // Puts a new counted view into pane `index` and returns it for later comparison. The pane must
  // already exist, since the pointer is not checked. The view is freed along with its pane or its
  // backup slot, so callers must not delete it.
  CountedView* Show(uint32_t index, ZPOperator* op) {
    ZPViewPane* pane = views_->GetPane(index);
    auto* view = new CountedView(&deaths_, op);
    pane->SetView(view);
    return view;
  }

  ZPMonitorTable savedTable_;
  KWDisplayHooks previousHooks_{};
  ZPViewManager* views_ = nullptr;
  PanesTestKind kind_;
  RootOperator* op_ = nullptr;
  // Total over all counted views of one test. Each test gets a new fixture, so it starts at zero.
  int32_t deaths_ = 0;
};

TEST_F(ViewManagerPanesTest, ALayoutMakesItsPanesInThePaneContainer) {
  views_->CreatePanes(3, 0);
  ASSERT_NE(views_->GetPaneContainer(0), nullptr);
  EXPECT_EQ(views_->GetPaneContainer(0)->id, 2001);
  EXPECT_EQ(views_->GetPaneContainer(0)->rect.width, 1920);
  EXPECT_EQ(views_->GetPaneContainer(0)->rect.height, kAreaHeight);
  for (uint32_t index = 0; index < 4; ++index) {
    ZPViewPane* pane = views_->GetPane(index);
    ASSERT_NE(pane, nullptr) << index;
    // Masking first means both bits must be set, while any other flags the pane carries are
    // accepted.
    EXPECT_EQ(pane->GetFlags() & 0x804u, 0x804u);
    ASSERT_NE(pane->Gadget(), nullptr);
    // Panes are numbered row by row: the remainder by 2 picks the column and the quotient the row.
    // Index 2 gives left 0 and top 516, index 3 gives left 960 and top 516.
    EXPECT_EQ(pane->Gadget()->left, index % 2 ? 960 : 0);
    EXPECT_EQ(pane->Gadget()->top, index / 2 ? kAreaHeight / 2 : 0);
    EXPECT_EQ(pane->Gadget()->width, 960);
    EXPECT_EQ(pane->Gadget()->height, kAreaHeight / 2);
  }
  EXPECT_EQ(*app_->GetPreferenceManager()->Monitor1_ViewPaneMode, 3);
  // Made once: a second call while the panes exist changes nothing.
  ZPViewPane* first = views_->GetPane(0);
  views_->CreatePanes(1, 0);
  EXPECT_EQ(views_->GetPane(0), first);
  // Layout 1 has a single pane, so pane 3 would be gone if the second call had rebuilt anything.
  EXPECT_NE(views_->GetPane(3), nullptr);

  // Monitors beyond the count and monitors without viewer panes or filmstrip get none.
  views_->CreatePanes(1, 1);
  // The table holds one monitor, so monitor 1 is past its end. Index 4 is the first slot after
  // monitor 0's panes 0 to 3.
  EXPECT_EQ(views_->GetPane(4), nullptr);
  // Needed before the next attempt: with panes still there, CreatePanes would return early and the
  // palettes value would not be tried.
  views_->DestroyPanes(0);
  EXPECT_EQ(views_->GetPane(0), nullptr);
  EXPECT_EQ(views_->GetPaneContainer(0), nullptr);
  // Replaces the 0x1 loaded from the preferences, directly in the shared table; TearDown restores
  // it.
  MonitorTableZP().monitors[0].palettes = 0x4;
  views_->CreatePanes(1, 0);
  EXPECT_EQ(views_->GetPane(0), nullptr);
}

TEST_F(ViewManagerPanesTest, TheCurrentViewKeepsItsStateFromPaneTwoToPaneZero) {
  views_->CreatePanes(3, 0);
  CountedView* other = Show(0, nullptr);  // no operator: dropped when left without a pane
  CountedView* kept = Show(1, op_);
  CountedView* current = Show(2, op_);
  (void)other;
  // Decides which view wins: the current one moves to pane 0 when the layout shrinks, whatever
  // pane it was in.
  views_->ActivateView(current, 0, 0, false, false);
  ZPViewPane* old = views_->GetPane(2);
  ASSERT_EQ(views_->GetCurrentPane(), old);
  // These settings belong to the pane, not the view, and pane 2 is about to be destroyed. They
  // survive only if they are saved with the view and applied to its new pane. `old` must not be
  // used after SetupPanes.
  old->SetZoom(2.5);
  old->SetPan(10.0, -4.0);
  old->SetChannelViewMode(static_cast<ZPChannelViewMode>(2));
  old->SetFieldMode(static_cast<ZPFieldViewMode>(1));
  old->SetPixelAspectRatio(0.9);
  old->SetLut(3);
  old->SetFlags(old->GetFlags() | kPaneShowSafeZones | kPaneUsePixelAspect |
                kPaneHideOverlays | kPaneShowMesh);
  // Switched off while the other switches go on, so a restore that simply turned everything on
  // would fail.
  old->SetShowMarquee(false);
  old->GetGrid()->SetShow(true);
  old->GetGrid()->SetSnap(true);
  old->GetGuides()->SetShow(true);
  old->GetGuides()->SetSnap(true);
  old->GetGuides()->SetLock(true);
  // The two lists differ in length and values, so mixing up the directions would show.
  old->GetGuides()->GetVerticalGuideList() = {10.0, 20.5};
  old->GetGuides()->GetHorizontalGuideList() = {5.0};
  old->GetRuler()->SetShow(true);

  // Unlike CreatePanes, this replaces panes that already exist. The views go to backup slots 0, 1
  // and 2, the current one trades slot 2 for slot 0, and the new pane 0 takes it from there.
  views_->SetupPanes(1, 0);

  EXPECT_EQ(views_->GetPane(1), nullptr);
  EXPECT_EQ(views_->GetPane(2), nullptr);
  ZPViewPane* pane = views_->GetPane(0);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->Gadget()->width, 1920);
  EXPECT_EQ(pane->GetView(), current);
  // The link runs both ways, so the view must have let go of the destroyed pane and point to the
  // new one.
  EXPECT_EQ(current->GetPane(), pane);
  EXPECT_EQ(views_->GetCurrentView(), current);
  EXPECT_EQ(views_->GetCurrentPane(), pane);
  EXPECT_EQ(pane->GetZoom(), 2.5);
  double x = 0;
  double y = 0;
  pane->GetPan(&x, &y);
  EXPECT_EQ(x, 10.0);
  EXPECT_EQ(y, -4.0);
  EXPECT_EQ(pane->GetChannelViewMode(), static_cast<ZPChannelViewMode>(2));
  EXPECT_EQ(pane->GetFieldMode(), static_cast<ZPFieldViewMode>(1));
  // Exact comparison holds although 0.9 has no exact binary form, because the value is copied and
  // never recomputed.
  EXPECT_EQ(pane->GetPixelAspectRatio(), 0.9);
  EXPECT_EQ(pane->GetLut(), 3);
  EXPECT_TRUE(pane->GetShowSafeZones());
  EXPECT_TRUE(pane->GetUsePixelAspectRatio());
  EXPECT_TRUE(pane->GetHideOverlays());
  EXPECT_TRUE(pane->GetShowMesh());
  EXPECT_FALSE(pane->GetShowMarquee());
  EXPECT_TRUE(pane->GetGrid()->GetShow());
  EXPECT_TRUE(pane->GetGrid()->IsSnapped());
  EXPECT_TRUE(pane->GetGuides()->GetShow());
  EXPECT_TRUE(pane->GetGuides()->IsSnapped());
  EXPECT_TRUE(pane->GetGuides()->IsLocked());
  EXPECT_EQ(pane->GetGuides()->GetVerticalGuideList(), (std::vector<double>{10.0, 20.5}));
  EXPECT_EQ(pane->GetGuides()->GetHorizontalGuideList(), (std::vector<double>{5.0}));
  EXPECT_TRUE(pane->GetRuler()->GetShow());
  EXPECT_EQ(*app_->GetPreferenceManager()->Monitor1_ViewPaneMode, 1);

  // The view of pane 0 took the current view's place among the kept ones and, having no
  // operator, went; the view of pane 1 waits for its pane.
  EXPECT_EQ(deaths_, 1);
  EXPECT_EQ(views_->GetViewBackup(0)->view, nullptr);
  EXPECT_EQ(views_->GetViewBackup(1)->view, kept);
  // After the trade this slot held `other`, so it has to be cleared when that view is destroyed.
  EXPECT_EQ(views_->GetViewBackup(2)->view, nullptr);

  // Back to four panes: the kept view returns to pane 1, the current view stays in pane 0.
  views_->SetupPanes(3, 0);
  EXPECT_EQ(views_->GetPane(1)->GetView(), kept);
  EXPECT_EQ(views_->GetPane(0)->GetView(), current);
  EXPECT_EQ(views_->GetPane(0)->GetZoom(), 2.5);
  // The pane owns the view again; a pointer left in the slot would have it freed twice on closing.
  EXPECT_EQ(views_->GetViewBackup(1)->view, nullptr);

  // Closing frees panes and kept views alike.
  views_->SetupPanes(1, 0);
  views_->CloseAllPanes();
  // One death from before, plus `current` in pane 0 and `kept` in slot 1.
  EXPECT_EQ(deaths_, 3);
  EXPECT_EQ(views_->GetViewBackup(1)->view, nullptr);
  EXPECT_EQ(views_->GetFirstView(), nullptr);
}

TEST_F(ViewManagerPanesTest, QueriesWalkThePanesShowingViews) {
  views_->CreatePanes(3, 0);
  // A pane of another part (index -1) and one outside the sixteen.
  ZPViewPane* strip = views_->AddPane(std::make_unique<ZPViewPane>(nullptr, -1, 0, nullptr));
  // The manager takes ownership and hands back a plain pointer, valid until the pane is deleted.
  ZPViewPane* outside = views_->AddPane(std::make_unique<ZPViewPane>(nullptr, 20, 0, nullptr));
  EXPECT_EQ(ZPViewManager::GetPaneIndex(strip), kNoPaneIndex);
  EXPECT_EQ(ZPViewManager::GetPaneIndex(outside), kNoPaneIndex);
  EXPECT_EQ(ZPViewManager::GetPaneIndex(nullptr), kNoPaneIndex);
  EXPECT_EQ(ZPViewManager::GetPaneIndex(views_->GetPane(3)), 3u);
  EXPECT_EQ(views_->GetPane(7), nullptr);
  EXPECT_EQ(views_->GetViewBackup(16), nullptr);

  // Four panes exist, but none shows a view yet, so the walk finds nothing.
  EXPECT_EQ(views_->GetFirstPane(), nullptr);
  // Panes 1 and 3 are filled and 0 and 2 left empty, so the walks below have gaps to skip.
  CountedView* one = Show(1, op_);
  CountedView* three = Show(3, nullptr);
  auto* stripView = new CountedView(&deaths_, op_);
  strip->SetView(stripView);
  EXPECT_EQ(views_->GetFirstPane(), views_->GetPane(1));
  EXPECT_EQ(views_->GetLastPane(), views_->GetPane(3));
  EXPECT_EQ(views_->GetNextPane(one), views_->GetPane(3));
  // The strip's pane shows a view too, yet the pane walk stays within the viewer panes. The view
  // walk below does go on to it.
  EXPECT_EQ(views_->GetNextPane(three), nullptr);
  EXPECT_EQ(views_->GetPreviousPane(three), views_->GetPane(1));
  EXPECT_EQ(views_->GetPreviousPane(one), nullptr);
  EXPECT_EQ(views_->GetFirstView(), one);
  EXPECT_EQ(views_->GetNextView(one), three);
  EXPECT_EQ(views_->GetNextView(three), stripView);
  EXPECT_EQ(views_->IsOperatorInView(op_), 1);
  one->SetOperator(nullptr);
  // Only viewer panes count: the strip's view shows the operator too.
  EXPECT_EQ(views_->IsOperatorInView(op_), 0);
  EXPECT_EQ(views_->ViewExists(stripView), 1);

  EXPECT_EQ(views_->CreatePane(nullptr, 5, 0x804, nullptr), nullptr);
  // Lives on the stack and was never added, so DeletePane must leave it alone; deleting it would
  // be undefined behaviour.
  ZPViewPane stranger(nullptr, 6, 0x804, nullptr);
  views_->DeletePane(&stranger);
  views_->DeletePane(strip);
  // Both pointers are dangling by now, so these queries may only compare them with what the
  // manager holds, never follow them.
  EXPECT_EQ(views_->PaneExists(strip), 0);
  EXPECT_EQ(views_->ViewExists(stripView), 0);
  EXPECT_EQ(deaths_, 1);
}

TEST_F(ViewManagerPanesTest, ClosingTheWorkspaceFreesTheKeptViews) {
  views_->CreatePanes(3, 0);
  CountedView* kept = Show(3, op_);
  views_->SetupPanes(1, 0);
  // Makes sure the view really waits in its slot, so that the count below comes from closing the
  // workspace and not from the change of layout.
  ASSERT_EQ(views_->GetViewBackup(3)->view, kept);
  app_->OnFileClose(0);
  EXPECT_EQ(views_->GetViewBackup(3)->view, nullptr);
  EXPECT_EQ(deaths_, 1);
}

// An operator asked to show a channel has the viewer show it: with `select` in the current
// pane and made current, through its first instance when no route is given.
TEST_F(ViewManagerPanesTest, ShowChannelShowsTheOperatorInTheViewer) {
  views_->CreatePanes(2, 0);
  auto* op = new PanesImageOperator(2, &kind_);
  // Gives the operator its first instance, which ShowChannel falls back on because the route
  // passed is null.
  op->AddReference(nullptr, 0, nullptr);
  op->ShowChannel(static_cast<ChannelHeader*>(nullptr), nullptr, 1, false);
  // No view was placed beforehand, so the one found here was made by the call.
  ZPView* shown = views_->GetPane(0)->GetView();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->GetOwnerOperator(), op);
  EXPECT_EQ(views_->GetCurrentView(), shown);
  ASSERT_NE(views_->GetCurrentOperator(), nullptr);
  EXPECT_EQ(views_->GetCurrentOperator()->GetOperator(), op);
}

}  // namespace
