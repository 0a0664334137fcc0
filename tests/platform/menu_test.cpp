#include "platform/kw/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kw/key_section.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/palette.h"
#include "platform/ui/application.h"

namespace {

struct Chosen {
  uint32_t command;
  KWMenu* item;
};

std::vector<Chosen> gChosen;
int gObserved = 0;

void MenuRecord(KWEvent* event, void*) { gChosen.push_back({event->command, event->menu}); }
void Observe(KWMenuChange) { ++gObserved; }

// Each test starts from an empty bar and leaves one.
class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearMenuBarKW();
    gChosen.clear();
    gObserved = 0;
    section_.name = "General";
    section_.callback = &MenuRecord;
    SetMenuBarObserverKW(&Observe);
  }
  void TearDown() override {
    SetMenuBarObserverKW(nullptr);
    ClearMenuBarKW();
  }

  // File (1): Open(50, cmd 1), separator, Import submenu (61) with one item, Quit (cmd 28).
  void BuildFile() {
    InitMenuKW(1, "File", &section_);
    AddMenuItemKW(50, "Open", 1);
    AddMenuSeparatorKW();
    InitMenuKW(61, "Import", nullptr);
    AddMenuItemKW(0, "Clip", 71)->attachment = &section_;
    EndMenuKW();
    AddMenuItemKW(0, "Quit", 28);
    EndMenuKW();
  }

  KWKeySection section_;
};

TEST_F(Menus, BuildsNestedMenusThatInheritTheSection) {
  BuildFile();
  ASSERT_EQ(GetMenuBarKW().size(), 1u);
  const KWMenu& file = *GetMenuBarKW()[0];
  EXPECT_TRUE(file.isMenu);
  ASSERT_EQ(file.items.size(), 4u);
  EXPECT_TRUE(file.items[1]->separator);
  KWMenu* import = FindMenuKW(61);
  ASSERT_NE(import, nullptr);
  EXPECT_EQ(import->parent, &file);
  ASSERT_EQ(import->items.size(), 1u);
  EXPECT_EQ(import->items[0]->section, &section_);
  EXPECT_EQ(CurrentMenuKW(), nullptr);
  EXPECT_EQ(FindMenuItemKW(61), nullptr) << "a submenu is not an item";
  EXPECT_EQ(FindMenuItemKW(0), nullptr) << "id 0 addresses nothing";

  ASSERT_EQ(ChooseMenuItemKW(import->items[0].get()), 1);
  ASSERT_EQ(gChosen.size(), 1u);
  EXPECT_EQ(gChosen[0].command, 71u);
  EXPECT_EQ(gChosen[0].item->attachment, &section_);
}

TEST_F(Menus, InsertedItemsMakeTheWindowMenuAndCarryTheirData) {
  int owner = 0;
  const TagItem tags[] = {{kKWMenuTagMenu, kKWWindowMenuID},
                          {kKWMenuTagUserData, reinterpret_cast<uintptr_t>(&owner)},
                          {TAG_DONE, 0}};
  KWMenu* first = InsertMenuItemKW(nullptr, "Show A", 38, tags);
  ASSERT_NE(first, nullptr);
  KWMenu* window = FindMenuKW(kKWWindowMenuID);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->text, "Window");
  KWMenu* last = InsertMenuItemKW(nullptr, "Show C", 38, nullptr);
  const TagItem atOne[] = {{kKWMenuTagPosition, 1}, {TAG_DONE, 0}};
  InsertMenuItemKW(&section_, "Show B", 38, atOne);
  ASSERT_EQ(window->items.size(), 3u);
  EXPECT_EQ(window->items[1]->text, "Show B") << "position 1 goes before the second item";
  EXPECT_EQ(window->items[2]->text, "Show C");
  EXPECT_EQ(FindMenuItemByDataKW(kKWWindowMenuID, &owner), first);

  // Items without a section of their own take the menu's when it gets one.
  EXPECT_EQ(ChooseMenuItemKW(first), 0);
  SetMenuSectionKW(window, &section_);
  ASSERT_EQ(ChooseMenuItemKW(first), 1);
  EXPECT_EQ(gChosen.back().item->attachment, &owner);

  SetMenuTextKW(first, "Hide A");
  EXPECT_EQ(first->text, "Hide A");
  DeleteMenuItemKW(last);
  EXPECT_EQ(window->items.size(), 2u);
  DeleteMenuItemKW(last);  // a stale pointer is ignored
  EXPECT_EQ(window->items.size(), 2u);

  // Contextual menus answer the chosen command; without a user interface only the hook can.
  EXPECT_EQ(DisplayContextualMenuKW(window, 0, 0), 0u);
  const KWContextMenuHook previous =
      SetContextMenuHookKW([](KWMenu* menu) { return menu->items.back()->command + 1; });
  EXPECT_EQ(DisplayContextualMenuKW(window, 0, 0), 39u);
  SetContextMenuHookKW(previous);
}

TEST_F(Menus, DisabledItemsMenusAndSeparatorsSendNothing) {
  BuildFile();
  KWMenu* open = FindMenuItemKW(50);
  ASSERT_NE(open, nullptr);
  EnableMenuItemKW(50, false);
  EXPECT_EQ(ChooseMenuItemKW(open), 0);
  EnableMenuItemKW(50, true);
  EnableMenuKW(1, false);
  EXPECT_EQ(ChooseMenuItemKW(open), 0) << "an item of a disabled menu";
  EnableMenuKW(1, true);
  EXPECT_EQ(ChooseMenuItemKW(open), 1);
  EXPECT_EQ(ChooseMenuItemKW(FindMenuKW(61)), 0);
  EXPECT_EQ(ChooseMenuItemKW(GetMenuBarKW()[0]->items[1].get()), 0);
  EXPECT_EQ(ChooseMenuItemKW(nullptr), 0);
  EXPECT_EQ(gChosen.size(), 1u);

  section_.callback = nullptr;
  EXPECT_EQ(ChooseMenuItemKW(open), 0);
}

TEST_F(Menus, ObserverSeesStructureApartFromStates) {
  BuildFile();
  const uint64_t built = GetMenuBarGenerationKW();
  EXPECT_EQ(gObserved, 1) << "one call for the finished top-level menu";

  EnableMenuItemKW(50, false);
  EnableMenuItemKW(50, false);  // no change, no call
  CheckMenuItemKW(50, true);
  EXPECT_EQ(gObserved, 3);
  EXPECT_EQ(GetMenuBarGenerationKW(), built);
  EXPECT_TRUE(FindMenuItemKW(50)->checked);

  // A menu of the same id replaces the old one in its place.
  InitMenuKW(4, "Time", &section_);
  EndMenuKW();
  KWMenu* oldFile = FindMenuKW(1);
  InitMenuKW(1, "File again", &section_);
  AddMenuItemKW(50, "Open", 1);
  EndMenuKW();
  ASSERT_EQ(GetMenuBarKW().size(), 2u);
  EXPECT_EQ(GetMenuBarKW()[0]->text, "File again");
  EXPECT_GT(GetMenuBarGenerationKW(), built);
  // Only compared, never read: the old menu is gone.
  EXPECT_FALSE(MenuInBarKW(oldFile));
  EXPECT_TRUE(MenuInBarKW(FindMenuItemKW(50)));
}

// A text is a state like enabling: a menu opening that sets its items' texts must not make the
// user interface build the bar again. The same text again is no change at all.
TEST_F(Menus, TextsAreStatesNotStructure) {
  std::vector<KWMenuChange> changes;
  static std::vector<KWMenuChange>* seen = nullptr;
  seen = &changes;
  SetMenuBarObserverKW([](KWMenuChange change) { seen->push_back(change); });
  BuildFile();
  const uint64_t built = GetMenuBarGenerationKW();
  KWMenu* open = FindMenuItemKW(50);
  SetMenuTextKW(open, "Open...");
  SetMenuTextKW(open, "Open...");
  EnableMenuItemKW(50, false);
  EXPECT_EQ(GetMenuBarGenerationKW(), built);
  EXPECT_EQ(open->text, "Open...");
  AddMenuItemToKW(FindMenuKW(1), 0, "Close", 29);
  EXPECT_EQ(changes, (std::vector<KWMenuChange>{kKWMenuStructureChanged, kKWMenuStateChanged,
                                                kKWMenuStateChanged, kKWMenuStructureChanged}));
  SetMenuBarObserverKW(nullptr);
  seen = nullptr;
}

// The bar's order holds for menus built before and after it is set; menus it does not list
// stand at its 0, in the order they came; clearing the bar forgets the order.
TEST_F(Menus, TheBarOrderPlacesMenusWheneverTheyCome) {
  const auto ids = [] {
    std::vector<int32_t> order;
    for (const auto& menu : GetMenuBarKW())
      order.push_back(menu->id);
    return order;
  };
  const auto menu = [this](int32_t id) {
    InitMenuKW(id, "M", &section_);
    EndMenuKW();
  };
  menu(9);
  menu(2);
  menu(71);
  SetMenuBarOrderKW({1, 2, 5, 0, 9});
  EXPECT_EQ(ids(), (std::vector<int32_t>{2, 71, 9}));
  menu(1);
  menu(72);
  menu(5);
  const TagItem tags[] = {{kKWMenuTagMenu, 73}, {TAG_DONE, 0}};
  InsertMenuItemKW(&section_, "Item", 1, tags);
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 5, 71, 72, 73, 9}));
  // A menu built again keeps its place.
  menu(2);
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 5, 71, 72, 73, 9}));

  ClearMenuBarKW();
  menu(9);
  menu(1);
  EXPECT_EQ(ids(), (std::vector<int32_t>{9, 1}));
}

TEST_F(Menus, CallsOutsideABuildAreHarmless) {
  EXPECT_EQ(AddMenuItemKW(1, "x", 1), nullptr);
  AddMenuSeparatorKW();
  EXPECT_EQ(EndMenuKW(), nullptr);
  EnableMenuItemKW(50, false);
  EnableMenuKW(9, false);
  EXPECT_TRUE(GetMenuBarKW().empty());

  // Clearing abandons a menu being built.
  InitMenuKW(1, "File", &section_);
  ClearMenuBarKW();
  EXPECT_EQ(CurrentMenuKW(), nullptr);
  EXPECT_EQ(EndMenuKW(), nullptr);
  EXPECT_TRUE(GetMenuBarKW().empty());
}

// The Qt menu bar follows the model through rebuilds (queued while menus may be open) and
// state changes without touching freed items (asan build).
TEST_F(Menus, MenuBarFollowsTheModelWithAUserInterface) {
  KWCApplication app("MenuApp", 1);
  BuildFile();
  app.PumpMessages();
  EnableMenuItemKW(50, false);
  ClearMenuBarKW();
  BuildFile();
  InitMenuKW(9, "Help", &section_);
  AddMenuItemKW(0, "About", 21);
  EndMenuKW();
  app.PumpMessages();
  EXPECT_EQ(ChooseMenuItemKW(FindMenuItemKW(50)), 1);
}

}  // namespace

namespace {

TEST_F(Menus, PopupMenusStayOutOfTheBar) {
  const uint64_t generation = GetMenuBarGenerationKW();
  KWMenu* popup = InitPopupMenuKW(nullptr);
  ASSERT_NE(popup, nullptr);
  // Only one menu is built at a time.
  EXPECT_EQ(InitPopupMenuKW(nullptr), nullptr);
  AddMenuItemKW(1, "First", 11);
  InitMenuKW(2, "Sub", nullptr);
  AddMenuItemKW(3, "Inner", 13);
  // Its top ends only as a popup; the submenu must end first.
  EXPECT_EQ(EndPopupMenuKW(), nullptr);
  EndMenuKW();
  EXPECT_EQ(EndMenuKW(), nullptr);
  AddMenuSeparatorKW();
  std::unique_ptr<KWMenu> menu = EndPopupMenuKW();
  ASSERT_EQ(menu.get(), popup);
  ASSERT_EQ(menu->items.size(), 3u);
  EXPECT_EQ(menu->items[1]->items.front()->command, 13u);
  EXPECT_EQ(CurrentMenuKW(), nullptr);
  EXPECT_EQ(GetMenuBarGenerationKW(), generation);
  EXPECT_FALSE(MenuInBarKW(popup));
}

}  // namespace
