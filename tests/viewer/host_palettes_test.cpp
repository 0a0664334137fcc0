// The application's own palettes: made with a user interface in their order with their
// identities, laid into the containers of screen mode (shared where the band shares), none
// while palettes are hidden, listed in the Window menu, and shown and hidden as host controls.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/preference_manager.h"
#include "palettes/monitor_palettes.h"
#include "palettes/operator_bin_palette.h"
#include "palettes/view_lut_palette.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/display_info.h"
#include "platform/kw/event.h"
#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "tests/support/host_app_fixture.h"
#include "timeline/timeline_palette.h"
#include "viewer/filmstrip_palette.h"
#include "viewer/monitor_table.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view_manager.h"

namespace {

int32_t HostOneScreen(KWScreenLayout* layout) {
  *layout = KWScreenLayout{};
  layout->count = 1;
  layout->screens[0] = {{0, 0, 1280, 1024}, {0, 0, 1280, 1024}};
  return 1;
}

class HostPalettesTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    if (HasFatalFailure())
      return;
    savedTable_ = MonitorTableZP();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 1, 1, 0);
    KWDisplayHooks hooks = GetHeadlessDisplayHooksKW();
    hooks.getScreenLayout = &HostOneScreen;
    previousHooks_ = SetDisplayHooksKW(&hooks);
    ZPPreferenceManager* prefs = app_->GetPreferenceManager();
    ASSERT_NE(prefs, nullptr);
    *prefs->Monitors = 1;
    *prefs->Monitor1_Left = 0;
    *prefs->Monitor1_Top = 0;
    *prefs->Monitor1_Width = 1280;
    *prefs->Monitor1_Height = 1024;
    *prefs->Monitor1_Palettes = 0x7ff;
    ZPViewManager::LoadMonitorTable();
    views_ = app_->GetViewManager();
  }
  void TearDown() override {
    app_.reset();
    SetDisplayHooksKW(&previousHooks_);
    MonitorTableZP() = savedTable_;
    HostAppTest::TearDown();
  }

  std::unique_ptr<ZPHostApp> app_;
  ZPViewManager* views_ = nullptr;
  ZPMonitorTable savedTable_;
  KWDisplayHooks previousHooks_{};
};

TEST_F(HostPalettesTest, MadeInTheirOrderWithTheirIdentities) {
  std::vector<uint32_t> ids;
  for (ZPViewPalette* palette : views_->GetHostPalettes())
    ids.push_back(palette->GetID());
  // Toolbar, filmstrip, tracker, timeline, audio, workspace list, operator bin, favourites,
  // then monitor 1's frame, view and quality controls and info, then the view LUT.
  const std::vector<uint32_t> expected = {10000, 10003, 10004, 10005, 10006, 10010, 10011,
                                          10013, 10002, 10008, 10009, 10014, 10012};
  EXPECT_EQ(ids, expected);

  auto* frame = dynamic_cast<ZPFrameControlsPalette*>(
      views_->GetMonitorPalette(kPaletteFrameControls, 0));
  ASSERT_NE(frame, nullptr);
  EXPECT_NE(dynamic_cast<ZPFrameControlsPalette1*>(frame), nullptr);
  EXPECT_EQ(frame->ClassID(), ZPClassID(0x25EA14AEu, 0x7FEC7904u));
  EXPECT_STREQ(frame->ClassName(), "ZPFrameControlsPalette");
  EXPECT_EQ(frame->GetScreenPlacement().kind, kPaletteFrameControls);
  // Monitor 4's copy answers the family's id and kind with its own identity.
  ZPInfoPalette4 fourth;
  EXPECT_EQ(fourth.GetID(), 10014u);
  EXPECT_EQ(fourth.ClassID(), ZPClassID(0x3A163956u, 0x555B39ADu));
  EXPECT_EQ(fourth.GetScreenPlacement().kind, kPaletteInfo);
  EXPECT_EQ(views_->GetMonitorPalette(kPaletteInfo, 1), nullptr);

  // The favourites and the filmstrip stay closed until the user opens them.
  views_->GetFavoritesPalette()->Init();
  EXPECT_EQ(*views_->GetFavoritesPalette()->GetVisibleValue(), 0);
  EXPECT_EQ(views_->GetWorkspaceListPalette()->GetWindowPlacement().partner,
            kPaletteIdWorkspacePartner);

  ZPHostApp* before = app_.release();
  delete before;
  ZPHostApp headless("vandrel-test", nullptr, nullptr, 0, 1, 0);
  EXPECT_TRUE(headless.GetViewManager()->GetHostPalettes().empty());
  EXPECT_EQ(headless.GetViewManager()->GetToolbarPalette(), nullptr);
}

TEST_F(HostPalettesTest, ScreenModeDocksThePalettesInTheBandsContainers) {
  views_->SetScreenMode(true);
  views_->SetupContainers();
  const auto id = [&](int32_t kind) {
    const KWWindow* window = views_->GetContainer(kind, 0);
    return window ? window->id : 0;
  };
  EXPECT_EQ(id(kPaletteInfo), 1001);
  EXPECT_EQ(id(kPaletteToolbar), 1002);
  EXPECT_EQ(id(kPaletteOperatorControls), 1005);
  EXPECT_EQ(id(kPaletteAdditionalControls), 1006);
  EXPECT_EQ(id(kPaletteFrameControls), 1009);
  EXPECT_EQ(id(kPaletteViewControls), 1010);
  EXPECT_EQ(id(kPaletteQualityControls), 1011);
  // The workspace list shares the toolbar's; the rest of the band the operator controls'.
  EXPECT_EQ(views_->GetContainer(kPaletteWorkspaceList, 0), views_->GetContainer(3, 0));
  for (int32_t kind : {kPaletteTimeline, kPaletteTracker, kPaletteAudio, kPaletteOperatorBin,
                       kPaletteViewLut})
    EXPECT_EQ(views_->GetContainer(kind, 0), views_->GetContainer(1, 0)) << kind;

  int32_t g = 0;
  GetGadgetSizeKW(0, 3, &g, nullptr);
  const int32_t s = GetStyleMetricKW(kKWMetricGadgetSpacing);
  const KWWindow* toolbar = views_->GetContainer(kPaletteToolbar, 0);
  EXPECT_EQ(toolbar->rect.left, (1280 - 14 * g - 13 * s) / 2);
  EXPECT_EQ(toolbar->rect.width, 3 * g + 2 * s);
  int32_t width = 0;
  views_->GetContainerSize(kPaletteTimeline, &width, nullptr);
  EXPECT_EQ(width, (8 * g + 7 * s) + (3 * g + 2 * s));

  // The monitor's own palettes open in their containers.
  for (int32_t kind : {kPaletteFrameControls, kPaletteViewControls, kPaletteQualityControls,
                       kPaletteInfo}) {
    ZPViewPalette* palette = views_->GetMonitorPalette(kind, 0);
    ASSERT_TRUE(palette->IsVisible()) << kind;
    EXPECT_EQ(palette->GetPalette()->container, views_->GetContainer(kind, 0)) << kind;
  }

  // EditLut opens the view LUT in the operator controls' container.
  ZPViewLutPalette* lut = views_->GetViewLutPalette();
  ASSERT_NE(lut, nullptr);
  views_->ActionFunc(2048, nullptr);
  ASSERT_TRUE(lut->IsVisible());
  EXPECT_EQ(lut->GetPalette()->container, views_->GetContainer(kPaletteOperatorControls, 0));

  // Laid out again with palettes hidden: no container at all, and nothing left docked.
  views_->SetHidePalettes(true);
  views_->SetupContainers();
  for (int32_t kind = 1; kind < ZPViewManager::kContainerKinds; ++kind)
    EXPECT_EQ(views_->GetContainer(kind, 0), nullptr) << kind;
  EXPECT_FALSE(views_->GetMonitorPalette(kPaletteInfo, 0)->IsVisible());

  // Outside screen mode there are none either.
  views_->SetHidePalettes(false);
  views_->SetScreenMode(false);
  views_->SetupContainers();
  EXPECT_EQ(views_->GetContainer(kPaletteToolbar, 0), nullptr);
}

TEST_F(HostPalettesTest, SetupListsTheManagersItemsAndEveryPaletteInTheWindowMenu) {
  views_->Setup();
  views_->Setup();
  KWMenu* window = FindMenuKW(kKWWindowMenuID);
  ASSERT_NE(window, nullptr);
  std::vector<int32_t> own;
  for (const auto& item : window->items)
    if (item->id >= 222 && item->id <= 224)
      own.push_back(item->id);
  EXPECT_EQ(own, (std::vector<int32_t>{222, 223, 224}));
  EXPECT_EQ(FindMenuItemKW(222)->command, 34u);
  EXPECT_EQ(FindMenuItemKW(223)->command, 35u);
  EXPECT_EQ(FindMenuItemKW(224)->command, 36u);
  EXPECT_EQ(FindMenuItemKW(224)->checked, views_->IsExpandWorkspaceEnabled());
  for (ZPViewPalette* palette : views_->GetHostPalettes())
    EXPECT_NE(FindMenuItemByDataKW(kKWWindowMenuID, palette), nullptr) << palette->GetID();
}

TEST_F(HostPalettesTest, ChoosingAPalettesWindowItemTogglesItAndAGoneOneDoesNothing) {
  views_->Setup();
  ZPViewPalette* favorites = views_->GetFavoritesPalette();
  KWMenu* item = FindMenuItemByDataKW(kKWWindowMenuID, favorites);
  ASSERT_NE(item, nullptr);
  // As the menu bar hands a choice to the section the Window menu is bound to.
  const KWKeySection* section = FindMenuKW(kKWWindowMenuID)->section;
  ASSERT_NE(section, nullptr);
  const auto choose = [section](KWMenu* chosen) {
    KWEvent event;
    event.type = kKWEventAction;
    event.command = chosen->command;
    event.menu = chosen;
    section->callback(&event, section->user);
  };
  favorites->Init();
  ASSERT_FALSE(favorites->IsVisible());
  choose(item);
  EXPECT_TRUE(favorites->IsVisible());
  EXPECT_EQ(*favorites->GetVisibleValue(), 1);
  choose(item);
  EXPECT_FALSE(favorites->IsVisible());
  EXPECT_EQ(*favorites->GetVisibleValue(), 0);

  // An item whose palette has gone names nothing any more.
  KWMenu stale;
  stale.command = item->command;
  int gone = 0;
  stale.attachment = &gone;
  choose(&stale);
  EXPECT_FALSE(favorites->IsVisible());
}

TEST_F(HostPalettesTest, HostControlsShowAndHideTheBandsPalettes) {
  ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
  views_->ShowHostControls();
  EXPECT_TRUE(views_->AreHostControlsShown());
  EXPECT_TRUE(views_->GetTimelinePalette()->IsVisible());
  EXPECT_TRUE(views_->GetWorkspaceListPalette()->IsVisible());
  // Closed by the user: stays closed.
  EXPECT_FALSE(views_->GetFavoritesPalette()->IsVisible());
  EXPECT_FALSE(views_->GetToolbarPalette()->IsVisible());

  // Closing the workspace hides them.
  ASSERT_EQ(app_->OnFileClose(0), 1);
  EXPECT_FALSE(views_->AreHostControlsShown());
  EXPECT_FALSE(views_->GetTimelinePalette()->IsVisible());
  EXPECT_FALSE(views_->GetWorkspaceListPalette()->IsVisible());

  // Without a current operator there is nothing to reveal, and the closed list stays closed.
  views_->ShowOperatorAsSelected(nullptr);
  EXPECT_FALSE(views_->GetWorkspaceListPalette()->IsVisible());
  EXPECT_EQ(views_->GetWorkspaceListPalette()->GetListGadget(), nullptr);
}

// In screen mode a shown filmstrip takes its container (2000) at the right edge of the pane
// area or at its bottom; the panes' container (2001) keeps the rest. Closed, it takes nothing.
TEST_F(HostPalettesTest, TheFilmstripTakesItsStripBesideOrUnderThePanes) {
  views_->SetScreenMode(true);
  ZPFilmstripPalette* strip = views_->GetFilmstripPalette();
  ASSERT_NE(strip, nullptr);
  strip->Init();
  *strip->GetVisibleValue() = 1;
  for (const bool vertical : {true, false}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    strip->SetFlags(vertical ? kFilmstripVertical : kFilmstripTimecode);
    views_->SetupContainers();
    const KWWindow* panes = views_->GetPaneContainer(0);
    const KWWindow* film = views_->GetFilmstripContainer(0);
    ASSERT_NE(panes, nullptr);
    ASSERT_NE(film, nullptr);
    EXPECT_EQ(panes->id, 2001);
    EXPECT_EQ(film->id, 2000);
    EXPECT_EQ(views_->GetContainer(kPaletteFilmstrip, 0), film);
    if (vertical) {
      EXPECT_EQ(film->rect.width, strip->GetThickness());
      EXPECT_EQ(film->rect.left, panes->rect.left + panes->rect.width);
      EXPECT_EQ(film->rect.top, panes->rect.top);
      EXPECT_EQ(film->rect.height, panes->rect.height);
      EXPECT_EQ(views_->HorizontalFilmstripThickness(0), 0);
    } else {
      EXPECT_EQ(film->rect.height, strip->GetThickness());
      EXPECT_EQ(film->rect.top, panes->rect.top + panes->rect.height);
      EXPECT_EQ(film->rect.left, panes->rect.left);
      EXPECT_EQ(film->rect.width, panes->rect.width);
      EXPECT_EQ(views_->HorizontalFilmstripThickness(0), strip->GetThickness());
      EXPECT_EQ(strip->GetAvailableWidth(), film->rect.width - 16);
    }
  }
  *strip->GetVisibleValue() = 0;
  views_->SetupContainers();
  EXPECT_EQ(views_->GetFilmstripContainer(0), nullptr);
  EXPECT_EQ(views_->GetContainer(kPaletteFilmstrip, 0), nullptr);
  EXPECT_EQ(views_->HorizontalFilmstripThickness(0), 0);
}

}  // namespace
