/*
 * Checks how view palettes open, dock, group into tabs, receive notifications and remember that
 * the user closed them. The fixture builds a host application with a container for each docking
 * kind on two monitors, and TestPalette reports back through counters which hooks the base class
 * called. Tests choose a placement, set the mode on the view manager, then call Show or Hide and
 * inspect the resulting window. Mode and placement have to be in place before Show, since the
 * window is described when it opens. One test needs no host and checks the window description's
 * tag list directly.
 */
#include "palettes/view_palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/data_base.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/creation_context.h"
#include "document/route_desc.h"
#include "platform/kw/menu.h"
#include "platform/ui/gadget_palette.h"
#include "tests/document/simple_operator_kinds.h"
#include "tests/support/host_app_fixture.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view_manager.h"

namespace {

// A palette whose class, id and placements a test chooses; it counts what the base asks of it.
class TestPalette : public ZPViewPalette {
 public:
  // Keeps the className pointer without copying the text, so the string must outlive the palette;
  // the tests pass literals. Without a window placement, window_ is value-initialised.
  TestPalette(const char* className, uint32_t id, ZPViewPalettePlacement screen,
              ZPViewPalettePlacement window = {})
      : ZPViewPalette(nullptr, 0, kNotifyPriorityPalette),
        className_(className),
        id_(id),
        screen_(screen),
        window_(window) {}
  ~TestPalette() override {
    // Palettes on the stack leave the pointer null; PaletteOperator sets it to count how many of
    // its palettes were destroyed.
    if (deleted != nullptr)
      ++*deleted;
  }

  // Built from the chosen name, so two palettes of the same name share a class ID. The window menu
  // test uses this to find a closed state again under a new host.
  ZPClassID ClassID() const override { return ZPClassID(className_, "VandrelTest"); }
  const char* ClassName() const override { return className_; }
  const char* GetName() const override { return className_; }
  uint32_t GetID() const override { return id_; }
  ZPViewPalettePlacement GetScreenPlacement() const override { return screen_; }
  ZPViewPalettePlacement GetWindowPlacement() const override { return window_; }
  void BuildUI(int32_t, int32_t) override {
    ++builds;
    AddGadgetLabelKW(1, 0, 0, kKWItemButton, 2, "OK", nullptr);
  }
  void UpdateUI() override { ++updates; }
  void DestroyUI() override { ++destroys; }
  void Notification(uint32_t mask) override { notified.push_back(mask); }

  // The window name the palette's window was displayed under ("" for none).
  std::string WindowName() const {
    // A tabbed palette sits inside a group window, and the name is then the group's. Without a
    // window the result is empty.
    const KWPalette* window = GetPalette();
    const KWPalette* top = window && window->group ? window->group : window;
    return top ? top->windowName : "";
  }

  int32_t builds = 0;
  int32_t updates = 0;
  int32_t destroys = 0;
  // Borrowed counter that must outlive the palette, because the destructor writes to it.
  int32_t* deleted = nullptr;
  // One mask per delivery, in order of arrival, so the size tells how many notifications got
  // through.
  std::vector<uint32_t> notified;

 private:
  const char* className_;
  uint32_t id_;
  ZPViewPalettePlacement screen_;
  ZPViewPalettePlacement window_;
};

class ComponentStub : public ZPComponentPalette {
 public:
  ComponentStub() : ZPComponentPalette(nullptr, 0, kNotifyPriorityPalette) {}
  ZPClassID ClassID() const override { return ZPClassID("ComponentStub", "VandrelTest"); }
  const char* ClassName() const override { return "ComponentStub"; }
  const char* GetName() const override { return "Component"; }
  void Notification(uint32_t) override {}
  int32_t CanShowAdditionalControls() override { return answer; }
  // With 1 additional-controls palettes may open; with 0 the view manager reports an active
  // component palette and they stay closed.
  int32_t answer = 1;
};

// The first number is the kind of place. In the grouping tests the second is the tab position and
// the third the id of the palette to share a window with; zeros there mean no group.
const ZPViewPalettePlacement kFloating{kPaletteFloating, 0, 0, 0, 0};
const ZPViewPalettePlacement kTimelineDock{kPaletteTimeline, 0, 0, 0, 0};
const ZPViewPalettePlacement kOperatorControls{kPaletteOperatorControls, 0, 0, 0, 0};

class ViewPaletteTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the host would be built on a half-prepared fixture.
    if (HasFatalFailure())
      return;
    MakeHost(1);
  }
  void TearDown() override {
    // The host was made after the base SetUp, so it goes before the base is torn down.
    DropHost();
    HostAppTest::TearDown();
  }
  // With gui 0 the host has no user interface. To replace a running host, call DropHost first, or
  // the old containers would stay in the list beside the new ones.
  void MakeHost(int32_t gui) {
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, gui, 1, 0);
    views_ = app_->GetViewManager();
    for (int32_t kind = 1; kind < ZPViewManager::kContainerKinds; ++kind)
      for (int32_t monitor = 0; monitor < 2; ++monitor) {
        // The id combines both loop values, so kind 3 on monitor 1 gives 31, and no two containers
        // share one.
        containers_.push_back(CreateContainerKW(kind * 10 + monitor, {0, 0, 300, 200}, 0));
        views_->SetContainer(kind, monitor, containers_.back());
      }
  }
  void DropHost() {
    // The view manager was given these containers, so the application goes first and the
    // containers after it.
    app_.reset();
    for (KWWindow* window : containers_)
      DeleteContainerKW(window);
    // Emptied so that a later MakeHost starts afresh and TearDown does not delete the same windows
    // twice.
    containers_.clear();
  }
  // Queues a notification and processes the queue at once, so a test can check the counts straight
  // after the call.
  void Deliver(uint32_t bits) {
    NotificationManagerZP()->SendNotification(nullptr, bits);
    NotificationManagerZP()->ProcessNotifications();
  }

  std::unique_ptr<ZPHostApp> app_;
  // Owned by app_; it dangles after DropHost until MakeHost sets it again.
  ZPViewManager* views_ = nullptr;
  std::vector<KWWindow*> containers_;
};

// The expected kind depends on force alone: Timeline without it, Floating with it. A palette
// counts as docked in just one combination, screen mode on and force off, and the result is the
// same whether it is open or closed.
TEST_F(ViewPaletteTest, PlacementWindowAndUserVisibilityFollowModeFloaterAndDocking) {
  struct Case {
    bool screen;
    bool force;
    bool open;
    int32_t kind;
    int32_t inWindow;
  } cases[] = {
      // closed: in screen mode the screen placement decides, else the window placement
      {true, false, false, kPaletteTimeline, 0},
      {true, true, false, kPaletteFloating, 1},
      {false, false, false, kPaletteTimeline, 1},
      {false, true, false, kPaletteFloating, 1},
      // open: docked windows (flag 0x8000) are not in a window of their own
      {true, false, true, kPaletteTimeline, 0},
      {true, true, true, kPaletteFloating, 1},
      {false, false, true, kPaletteTimeline, 1},
      {false, true, true, kPaletteFloating, 1},
  };
  for (const Case& c : cases) {
    // The rows share the same assertions, so the trace tells which flags a failure belongs to.
    SCOPED_TRACE(::testing::Message() << c.screen << c.force << c.open);
    // A new palette for each row, so a forced or opened one does not affect the next.
    TestPalette palette("Placed", 5, kTimelineDock, kFloating);
    views_->SetScreenMode(c.screen);
    palette.ForceFloater(c.force ? 1 : 0, 0);
    if (c.open)
      palette.Show(1);
    EXPECT_EQ(palette.IsVisible(), c.open);
    EXPECT_EQ(palette.GetPlacement().kind, c.kind);
    EXPECT_EQ(palette.IsInWindow(), c.inWindow);
    views_->SetHidePalettes(false);
    EXPECT_EQ(palette.UserVisible(), 1);
    // HidePalettes hides only docked palettes.
    views_->SetHidePalettes(true);
    EXPECT_EQ(palette.UserVisible(), c.inWindow);
    // The view manager outlives the row, so the hiding has to be switched off again for the next
    // one.
    views_->SetHidePalettes(false);
  }
}

// Show(0) respects the remembered visibility, which starts off for the filmstrip and the
// favourites and on for the plain palette. Show(1) opens regardless and sets the value back to 1.
TEST_F(ViewPaletteTest, VisibleStartsPerClassAndAUserCloseSticksUntilForced) {
  TestPalette filmstrip("Filmstrip", kPaletteIdFilmstrip, kFloating);
  TestPalette favourites("Favourites", kPaletteIdFavorites, kFloating);
  TestPalette plain("Plain", 5, kFloating);
  filmstrip.Show(0);
  favourites.Show(0);
  plain.Show(0);
  EXPECT_FALSE(filmstrip.IsVisible());
  EXPECT_FALSE(favourites.IsVisible());
  ASSERT_TRUE(plain.IsVisible());
  EXPECT_EQ(plain.builds, 1);

  // The user closes it: it stays closed on Show(0) and opens again with Show(1).
  InjectAskCloseKW(plain.GetPalette());
  EXPECT_FALSE(plain.IsVisible());
  EXPECT_EQ(plain.GetPalette(), nullptr);
  // A user's close is recorded as 0, and this is what keeps the next Show(0) from opening the
  // window.
  EXPECT_EQ(*plain.GetVisibleValue(), 0);
  EXPECT_EQ(plain.destroys, 1);
  plain.Show(0);
  EXPECT_FALSE(plain.IsVisible());
  plain.Show(1);
  EXPECT_TRUE(plain.IsVisible());
  EXPECT_EQ(*plain.GetVisibleValue(), 1);

  // Hiding the filmstrip for good lays out its monitor's panes again.
  views_->SetHasFilmstrip(true);
  filmstrip.Show(1);
  // Read after Show, so that a layout done while opening is not counted as the one caused by Hide.
  const int32_t layouts = views_->GetSetupPanesCount();
  filmstrip.Hide(1);
  EXPECT_EQ(views_->GetSetupPanesCount(), layouts + 1);
}

// Blocked notifications are dropped, not kept: three are sent, the middle one while hidden, and
// the palette ends with 2.
TEST_F(ViewPaletteTest, HiddenPalettesGetNoNotificationsUntilShownAgain) {
  TestPalette palette("Notified", 5, kFloating);
  palette.Show(1);
  Deliver(kNotifyValuesChanged);
  ASSERT_EQ(palette.notified.size(), 1u);
  palette.Hide(0);
  palette.Hide(0);  // a second hide takes no second block
  Deliver(kNotifyValuesChanged);
  EXPECT_EQ(palette.notified.size(), 1u);
  // One Show has to release the block completely. Had the second Hide added another, the count
  // would stay at 1.
  palette.Show(0);
  Deliver(kNotifyValuesChanged);
  EXPECT_EQ(palette.notified.size(), 2u);
}

// Replaces the host from SetUp with one without a user interface, where even a forced Show builds
// nothing.
TEST_F(ViewPaletteTest, WithoutAUserInterfaceShowDoesNothing) {
  DropHost();
  MakeHost(0);
  TestPalette palette("Headless", 5, kFloating);
  palette.Show(1);
  EXPECT_FALSE(palette.IsVisible());
  EXPECT_EQ(palette.builds, 0);
}

// The digit is the number of other operator-controls palettes in the same list: 0 while a is
// alone, 1 for both once b has joined.
TEST_F(ViewPaletteTest, OperatorControlsPalettesCountEachOtherInTheirWindowName) {
  views_->SetScreenMode(true);
  // Declared before the palettes, so it is destroyed after them.
  ZPViewPalette::vpList list;
  TestPalette a("ControlsA", 0, kOperatorControls);
  TestPalette b("ControlsB", 0, kOperatorControls);
  list.AddTail(&a);
  a.Show(1);
  EXPECT_EQ(a.WindowName(), "OperatorControls0");
  // The name is settled when the window opens, so a has to be hidden and shown again to pick up
  // the new digit.
  a.Hide(0);
  list.AddTail(&b);
  a.Show(1);
  b.Show(1);
  EXPECT_EQ(a.WindowName(), "OperatorControls1");
  EXPECT_EQ(b.WindowName(), "OperatorControls1");
  // Docked in the operator-controls container, without a close button.
  ASSERT_NE(a.GetPalette(), nullptr);
  EXPECT_EQ(a.GetPalette()->container, views_->GetContainer(kPaletteOperatorControls));
  EXPECT_TRUE(a.GetPalette()->windowFlags & kKWWindowDocked);
  EXPECT_FALSE(a.GetPalette()->closable);
  EXPECT_EQ(a.IsInWindow(), 0);
}

// DescribeWindowZP takes its input from the description alone, so no host application is needed
// and a plain TEST will do.
TEST(WindowDescription, ItemsFollowOptionsModeAndPlacement) {
  // Returns null when the tag is absent, which lets the checks below tell a missing item from one
  // with value 0. The pointer leads into the vector and is invalid once tags is assigned again.
  auto find = [](const std::vector<TagItem>& tags, uint32_t tag) -> const TagItem* {
    return FindTagItem(tag, tags.data());
  };
  std::string name;
  ZPWindowDescription floating;
  floating.options = kVPDialogKind | kVPFrameA | kVPFixedWidth | kVPStayOnTop | kVPNoClose;
  // Has an effect together with kVPFixedWidth. No option asks for a fixed height, so that item
  // must be missing.
  floating.fixedWidth = 320;
  floating.minHeight = 50;
  floating.windowPlacement = {kPaletteFloating, 2563, 0, 0, 0};
  floating.placement = floating.windowPlacement;
  floating.id = kPaletteIdWorkspaceList;
  floating.freshPlacement = true;
  std::vector<TagItem> tags = DescribeWindowZP(floating, &name);
  ASSERT_EQ(tags.size(), 15u);  // fourteen items in their order, then the end
  EXPECT_EQ(tags[0].ti_Tag, kKWDescKind);
  EXPECT_EQ(tags[0].ti_Data, 3u);
  // The bits 0x41000 appear here and in the docked case below; 0x8000, the docked bit, appears
  // only there.
  EXPECT_EQ(find(tags, kKWDescFlags)->ti_Data, 0x41000u | 0x10u | 0x10000u);
  EXPECT_EQ(find(tags, kKWDescFixedWidth)->ti_Data, 320u);
  EXPECT_EQ(find(tags, kKWDescFixedHeight), nullptr);
  EXPECT_EQ(find(tags, kKWDescMinHeight)->ti_Data, 50u);
  EXPECT_EQ(find(tags, kKWDescContainer), nullptr);
  // The number in the window placement is passed on unchanged as the position.
  EXPECT_EQ(find(tags, kKWDescPosition)->ti_Data, 2563u);
  EXPECT_EQ(find(tags, kKWDescClosable)->ti_Data, 0u);
  EXPECT_NE(find(tags, kKWDescFreshPlacement), nullptr);
  EXPECT_EQ(find(tags, kKWDescVersion)->ti_Data, 2u);
  EXPECT_EQ(name, "Workspace");

  KWWindow* container = CreateContainerKW(1, {0, 0, 10, 10}, 0);
  ZPWindowDescription docked;
  docked.options = kVPFrameA | kVPFrameB;
  docked.screenMode = true;
  docked.placement = {kPaletteTimeline, 0, 0, 0, 0};
  docked.container = container;
  docked.id = kPaletteIdTimeline;
  tags = DescribeWindowZP(docked, &name);
  EXPECT_EQ(find(tags, kKWDescKind)->ti_Data, 4u);
  EXPECT_EQ(find(tags, kKWDescFlags)->ti_Data, 0x41000u | 0x8u | 0x8000u);
  EXPECT_EQ(find(tags, kKWDescContainer)->ti_Data, reinterpret_cast<uintptr_t>(container));
  // With a container the position is a constant meaning "in the container", not the number from
  // the placement.
  EXPECT_EQ(find(tags, kKWDescPosition)->ti_Data, static_cast<uintptr_t>(kKWPosContainer));
  EXPECT_EQ(find(tags, kKWDescIconStyle)->ti_Data, 5u);
  // A palette docked in this container gets no window name, unlike the floating and
  // operator-controls ones.
  EXPECT_EQ(find(tags, kKWDescWindowName), nullptr);
  EXPECT_EQ(find(tags, kKWDescFreshPlacement), nullptr);

  // In screen mode without its container a palette opens centred.
  docked.container = nullptr;
  tags = DescribeWindowZP(docked, &name);
  EXPECT_EQ(find(tags, kKWDescPosition)->ti_Data, static_cast<uintptr_t>(kKWPosCentre));

  // Floating with an open palette of the same group key: it joins that group instead.
  KWPalette group;
  ZPWindowDescription joining;
  joining.windowPlacement = {kPaletteFloating, 10, 7, 3, 0};
  joining.joinGroup = &group;
  tags = DescribeWindowZP(joining, &name);
  EXPECT_EQ(find(tags, kKWDescJoinGroup)->ti_Data, reinterpret_cast<uintptr_t>(&group));
  // The group already has its place on screen, so the description carries neither a position nor a
  // partner.
  EXPECT_EQ(find(tags, kKWDescPosition), nullptr);
  EXPECT_EQ(find(tags, kKWDescPartner), nullptr);

  // An operator-controls palette with partners in its list: digit, no close, fresh place.
  ZPWindowDescription controls;
  controls.screenMode = true;
  controls.placement = {kPaletteOperatorControls, 0, 0, 0, 0};
  controls.operatorControlsDigit = 2;
  tags = DescribeWindowZP(controls, &name);
  EXPECT_EQ(name, "OperatorControls2");
  // Nothing set kVPNoClose or freshPlacement on this description; both items follow from its being
  // an operator-controls palette with partners.
  EXPECT_EQ(find(tags, kKWDescClosable)->ti_Data, 0u);
  EXPECT_NE(find(tags, kKWDescFreshPlacement), nullptr);
  // Deleted last, because the docked description and its tags refer to this window.
  DeleteContainerKW(container);
}

TEST_F(ViewPaletteTest, GroupedPalettesShareOneTabbedWindowUntilTheLastIsHidden) {
  views_->SetScreenMode(true);
  ZPViewPalette::vpList list;
  TestPalette a("GroupA", 20, kOperatorControls);
  // Tab position 1 in the window of palette 20, which is a. The link is declared on b alone, yet
  // both palettes must find each other through the list.
  TestPalette b("GroupB", 21, {kPaletteOperatorControls, 1, 20, 0, 0});
  TestPalette loner("Loner", 22, kOperatorControls);
  list.AddTail(&a);
  list.AddTail(&b);
  list.AddTail(&loner);
  EXPECT_EQ(a.CollectGroupedPalettes(), (std::vector<ZPViewPalette*>{&a, &b}));
  EXPECT_EQ(b.CollectGroupedPalettes(), (std::vector<ZPViewPalette*>{&b, &a}));
  // Nobody names id 22 and loner names nobody, so the result is empty and does not even contain
  // loner itself.
  EXPECT_TRUE(loner.CollectGroupedPalettes().empty());

  a.Show(1);
  ASSERT_NE(a.GetPalette(), nullptr);
  ASSERT_NE(b.GetPalette(), nullptr);
  KWPalette* group = a.GetPalette()->group;
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(b.GetPalette()->group, group);
  // Showing a built both windows; b exists here although Show was not called on it.
  EXPECT_EQ(group->members.size(), 2u);
  EXPECT_EQ(b.GetPalette()->tabLink, a.GetPalette());
  EXPECT_EQ(b.GetPalette()->tabPosition, 1);
  EXPECT_TRUE(group->windowFlags & kKWWindowDocked);
  EXPECT_EQ(group->container, views_->GetContainer(kPaletteOperatorControls));
  // One window on screen, showing the shown palette's tab.
  EXPECT_TRUE(IsPaletteWindowShownKW(group));
  EXPECT_EQ(CountShownTabsKW(group), 1);
  // The partner was built hidden, its notifications blocked.
  EXPECT_TRUE(b.GetPalette()->tabHidden);
  Deliver(kNotifyValuesChanged);
  EXPECT_TRUE(b.notified.empty());
  EXPECT_EQ(a.notified.size(), 1u);

  // Showing the partner shows its tab and releases its block.
  b.Show(0);
  EXPECT_FALSE(b.GetPalette()->tabHidden);
  EXPECT_EQ(CountShownTabsKW(group), 2);
  Deliver(kNotifyValuesChanged);
  EXPECT_EQ(b.notified.size(), 1u);

  // Hiding one of two visible tabs keeps the window; hiding the last closes it.
  a.Hide(0);
  // While b is still visible, a keeps its window and merely has its tab hidden.
  ASSERT_NE(a.GetPalette(), nullptr);
  EXPECT_TRUE(a.GetPalette()->tabHidden);
  EXPECT_TRUE(IsPaletteWindowShownKW(group));
  EXPECT_EQ(CountShownTabsKW(group), 1);
  // Held by reference, so the search after the last Hide sees the list as it is then.
  const auto& open = GetOpenPalettesKW();
  EXPECT_NE(std::find(open.begin(), open.end(), group), open.end());
  b.Hide(0);
  EXPECT_EQ(a.GetPalette(), nullptr);
  EXPECT_EQ(b.GetPalette(), nullptr);
  EXPECT_FALSE(a.IsVisible());
  EXPECT_FALSE(b.IsVisible());
  // The group has been closed by now, so its pointer serves purely as a value to search for.
  EXPECT_EQ(std::find(open.begin(), open.end(), group), open.end());
}

TEST_F(ViewPaletteTest, TabEventsUpdateTheTabUnlessThePalettesAreBeingSwitched) {
  views_->SetScreenMode(true);
  ZPViewPalette::vpList list;
  TestPalette a("TabA", 40, kOperatorControls);
  TestPalette b("TabB", 41, {kPaletteOperatorControls, 1, 40, 0, 0});
  list.AddTail(&a);
  list.AddTail(&b);
  a.Show(1);
  b.Show(0);
  ASSERT_NE(b.GetPalette(), nullptr);
  // Opening the palettes may already have updated a, so the test compares with this count instead
  // of a fixed number.
  const int32_t before = a.updates;
  InjectTabKW(a.GetPalette());
  EXPECT_EQ(a.updates, before + 1);
  EXPECT_EQ(a.GetPalette()->group->currentTab, a.GetPalette());
  views_->SetSwitchingPalettes(true);
  InjectTabKW(b.GetPalette());
  // While palettes are being switched the current tab still changes; it is the UpdateUI call that
  // is left out.
  EXPECT_EQ(b.GetPalette()->group->currentTab, b.GetPalette());
  const int32_t bUpdates = b.updates;
  // Moves to a first, so that the next line is a real change of tab and would normally update b.
  InjectTabKW(a.GetPalette());
  InjectTabKW(b.GetPalette());
  EXPECT_EQ(b.updates, bUpdates);
  views_->SetSwitchingPalettes(false);
}

// Both palettes have the same id and placement. The one registered for monitor 1 opens there, the
// other falls back to monitor 0.
TEST_F(ViewPaletteTest, PerMonitorPalettesOpenInTheirMonitorsContainer) {
  views_->SetScreenMode(true);
  const ZPViewPalettePlacement info{kPaletteInfo, 0, 0, 0, 0};
  TestPalette second("InfoSecond", kPaletteIdInfo, info);
  TestPalette stranger("InfoStranger", kPaletteIdInfo, info);
  views_->SetMonitorPalette(kPaletteInfo, 1, &second);
  second.Show(1);
  stranger.Show(1);
  ASSERT_TRUE(second.IsVisible() && stranger.IsVisible());
  EXPECT_EQ(second.GetPalette()->container, views_->GetContainer(kPaletteInfo, 1));
  EXPECT_EQ(stranger.GetPalette()->container, views_->GetContainer(kPaletteInfo, 0));
  // Unregistered before the palette goes out of scope, so the view manager is not left with a
  // pointer to it.
  views_->SetMonitorPalette(kPaletteInfo, 1, nullptr);

  // A docked palette whose container the layout lacks stays closed.
  views_->SetContainer(kPaletteAudio, 0, nullptr);
  // Cleared on both monitors, so there is no container to fall back to and even a forced Show
  // leaves the palette closed.
  views_->SetContainer(kPaletteAudio, 1, nullptr);
  TestPalette audio("Audio", kPaletteIdAudio, {kPaletteAudio, 0, 0, 0, 0});
  audio.Show(1);
  EXPECT_FALSE(audio.IsVisible());
}

TEST_F(ViewPaletteTest, AdditionalControlsWaitWhileAComponentPaletteRulesThemOut) {
  views_->SetScreenMode(true);
  ComponentStub component;
  // The view manager asks its registered palettes, so without this call the component's answer
  // would have no influence.
  views_->AddHostPalette(&component);
  TestPalette extra("Extra", 0, {kPaletteAdditionalControls, 0, 0, 0, 0});
  component.answer = 0;
  EXPECT_EQ(views_->AnyComponentPaletteActive(), 1);
  extra.Show(1);
  EXPECT_FALSE(extra.IsVisible());
  component.answer = 1;
  // Shown again by hand, since the test does not rely on the refused palette opening by itself
  // when the answer changes.
  extra.Show(1);
  EXPECT_TRUE(extra.IsVisible());
  // The component lives on the stack, so it has to leave the view manager before the test returns.
  views_->RemoveHostPalette(&component);
}

TEST_F(ViewPaletteTest, TheWindowMenuItemTogglesThePaletteAndANewHostKeepsItClosed) {
  // The window menu is enabled while a workspace is open.
  ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
  views_->Setup();
  // The Window menu is enabled while a workspace is open.
  ASSERT_NE(CreateNewCurrentWorkspaceZP(), nullptr);
  views_->UpdateMenu();
  // Keeps the address for the lookup after the palette is destroyed; it must not be dereferenced
  // then.
  const void* menued = nullptr;
  {
    TestPalette palette("Menued", 5, kFloating);
    // The menu item stores the address of the ZPViewPalette part, so the cast comes before the
    // conversion to void, which would otherwise take the address of the derived object.
    menued = static_cast<ZPViewPalette*>(&palette);
    views_->AddHostPalette(&palette);
    palette.Make_MenuItem();
    KWMenu* item = palette.GetMenuItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(FindMenuItemByDataKW(kKWWindowMenuID, static_cast<ZPViewPalette*>(&palette)), item);
    EXPECT_EQ(item->text, "Show Menued");
    palette.Show(0);
    EXPECT_EQ(item->text, "Hide Menued");

    // Choosing the item of an open palette closes it for good.
    EXPECT_EQ(ChooseMenuItemKW(item), 1);
    EXPECT_FALSE(palette.IsVisible());
    EXPECT_EQ(*palette.GetVisibleValue(), 0);
    EXPECT_EQ(item->text, "Show Menued");
    // Writes the closed state to the database, from which the second host is expected to read it.
    ASSERT_EQ(app_->GetDataBase()->Save(), 1);
    // Has to happen before the closing brace destroys the palette.
    views_->RemoveHostPalette(&palette);
  }
  // The item went with its palette.
  EXPECT_EQ(FindMenuItemByDataKW(kKWWindowMenuID, menued), nullptr);

  DropHost();
  MakeHost(1);
  // Same class name and id as before, so the stored state applies and Show(0) leaves it closed.
  TestPalette again("Menued", 5, kFloating);
  again.Show(0);
  EXPECT_FALSE(again.IsVisible());
  // Choosing it opens it and it is "Visible" again.
  ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
  views_->Setup();
  ASSERT_NE(CreateNewCurrentWorkspaceZP(), nullptr);
  views_->UpdateMenu();
  views_->AddHostPalette(&again);
  again.Make_MenuItem();
  ChooseMenuItemKW(again.GetMenuItem());
  EXPECT_TRUE(again.IsVisible());
  EXPECT_EQ(*again.GetVisibleValue(), 1);
  views_->RemoveHostPalette(&again);
}

// A simple operator that makes one floating and one operator-controls palette.
class PaletteOperator : public PassThroughOperator {
 public:
  using PassThroughOperator::PassThroughOperator;
  // The palettes are allocated with new because the operator takes them over and deletes them in
  // HideUI.
  void AddPalettes(ZPRouteDesc*) override {
    auto* floating = new TestPalette("OpFloating", 0, kFloating);
    auto* controls = new TestPalette("OpControls", 0, kOperatorControls);
    floating->deleted = &deleted;
    controls->deleted = &deleted;
    AddViewPalette(floating);
    AddViewPalette(controls);
  }
  // Lives in the operator, which is still alive when HideUI deletes the palettes, so their
  // destructors can write to it.
  int32_t deleted = 0;
};

TEST_F(ViewPaletteTest, ShowUIOpensAnOperatorsPalettesAndHideUIDeletesThem) {
  ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
  PassThroughDesc desc;
  ZPCreationContext context;
  auto* op = new PaletteOperator(&context, &desc);
  op->ShowUI(nullptr);
  ASSERT_EQ(op->GetViewPalettes().size(), 2u);
  // The order is that of AddPalettes, and both entries are known to be TestPalettes, which makes
  // the downcast valid.
  auto* floating = static_cast<TestPalette*>(op->GetViewPalettes()[0]);
  auto* controls = static_cast<TestPalette*>(op->GetViewPalettes()[1]);
  EXPECT_TRUE(floating->IsVisible());
  // Outside screen mode the operator controls float as well.
  EXPECT_TRUE(controls->IsVisible());
  EXPECT_EQ(floating->GetVPList(), &op->GetPaletteList());

  // Reset refreshes only the palettes of the operator controls.
  const int32_t floatingUpdates = floating->updates;
  // Both counts are taken after ShowUI, so the comparison covers Reset alone.
  const int32_t controlsUpdates = controls->updates;
  op->Reset();
  EXPECT_EQ(floating->updates, floatingUpdates);
  EXPECT_EQ(controls->updates, controlsUpdates + 1);

  op->HideUI();
  // Read before DeleteThis, because the counter is a member of the operator.
  EXPECT_EQ(op->deleted, 2);
  EXPECT_TRUE(op->GetViewPalettes().empty());
  op->DeleteThis();
}

// The palette keeps its own copy of the route, not the caller's object. Its notification owner is
// null at first, becomes the operator's descriptor with the route, and stays so after the route is
// cleared.
TEST_F(ViewPaletteTest, ARouteCopyFollowsResetAndTheLastDescriptorStays) {
  ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
  PassThroughDesc desc;
  ZPCreationContext context;
  auto* op = new PassThroughOperator(&context, &desc);
  ZPRouteDesc route(op);
  TestPalette palette("Routed", 5, kFloating);
  EXPECT_EQ(palette.GetNotificationOwner(), nullptr);
  palette.ResetRouteDesc(&route);
  ASSERT_NE(palette.GetRoute(), nullptr);
  EXPECT_NE(palette.GetRoute(), &route);
  EXPECT_EQ(palette.GetRoute()->GetOperator(), op);
  EXPECT_EQ(palette.GetNotificationOwner(), &desc);
  palette.ResetRouteDesc(nullptr);
  EXPECT_EQ(palette.GetRoute(), nullptr);
  EXPECT_EQ(palette.GetNotificationOwner(), &desc);
  op->DeleteThis();
}

class CountedTool : public ZPTool {
 public:
  ZPClassID ClassID() const override { return ZPClassID("CountedTool", "VandrelTest"); }
  const char* ClassName() const override { return "CountedTool"; }
};

TEST_F(ViewPaletteTest, PaletteToolsJoinTheCatalogueAsPaletteOwned) {
  TestPalette palette("Tools", 5, kFloating);
  auto* tool = new CountedTool;
  palette.AddTool(tool, 77, 12, 5000, 0x4);
  ZPToolManager* tools = app_->GetToolManager();
  ASSERT_TRUE(tools->FindTool(tool));
  EXPECT_EQ(tool->GetToolID(), 77u);
  // The caller's 0x4 is kept and the palette-owned bit is added to it.
  EXPECT_EQ(tool->GetToolFlags(), kToolOwnedByPalette | 0x4u);
  auto* generated = new CountedTool;
  tools->AddToolAndGenerateID(generated, 0, 0, 0);
  // The generated id follows the highest one in use: 77 was given explicitly, so the next is 78.
  EXPECT_EQ(generated->GetToolID(), 78u);
  palette.DeleteTool(tool);
  EXPECT_FALSE(tools->FindTool(tool));
}

}  // namespace
