/*
 * Exercises the sorting of submenus inside a menu and the adding of entries to menus that already
 * exist. Menus are built by nested Init and End calls that work on one shared menu under
 * construction, so a submenu has to be ended before its parent takes further entries. The
 * resulting order is then compared as a list of strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"

namespace {

// Brackets mark a submenu and a dash a separator, so one comparison checks both kind and order.
// Only the direct entries are listed, not what submenus hold.
std::vector<std::string> Layout(const KWMenu& menu) {
  std::vector<std::string> entries;
  for (const auto& item : menu.items)
    entries.push_back(item->separator ? "-" : (item->isMenu ? "[" + item->text + "]" : item->text));
  return entries;
}

class MenuSortTest : public ::testing::Test {
 protected:
  // The bar is global and would otherwise carry these menus into the next test.
  void TearDown() override { ClearMenuBarKW(); }
};

TEST_F(MenuSortTest, SubmenusSortAmongTheirOwnPlaces) {
  KWMenu* menu = InitMenuKW(700, "Top", nullptr);
  AddMenuItemKW(0, "first", 1);
  for (const char* name : {"beta", "Alpha", "gamma"}) {
    InitMenuKW(0, name, nullptr);
    EndMenuKW();
  }
  AddMenuSeparatorKW();
  InitMenuKW(0, "ALPHA", nullptr);  // equal to "Alpha" without case: keeps its later place
  EndMenuKW();
  AddMenuItemKW(0, "last", 2);
  InitMenuKW(0, "_under", nullptr);  // letters compare folded to lower case: '_' comes first
  EndMenuKW();
  EndMenuKW();

  // Submenus hold places 1, 2, 3, 5 and 7; the sorted ones refill just those, so "first", the
  // separator and "last" stay at 0, 4 and 6.
  SortSubMenusKW(menu);
  EXPECT_EQ(Layout(*menu), (std::vector<std::string>{"first", "[_under]", "[Alpha]", "[ALPHA]",
                                                     "-", "[beta]", "last", "[gamma]"}));
  for (const auto& item : menu->items) EXPECT_EQ(item->parent, menu);
}

TEST_F(MenuSortTest, NestedSubmenusStayAsTheyAre) {
  KWMenu* menu = InitMenuKW(701, "Top", nullptr);
  KWMenu* outer = InitMenuKW(0, "outer", nullptr);
  InitMenuKW(0, "b", nullptr);
  EndMenuKW();
  InitMenuKW(0, "a", nullptr);
  EndMenuKW();
  EndMenuKW();
  EndMenuKW();
  // Sorting reaches one level down only: "outer" keeps b before a.
  SortSubMenusKW(menu);
  EXPECT_EQ(Layout(*outer), (std::vector<std::string>{"[b]", "[a]"}));
  SortSubMenusKW(nullptr);
}

TEST_F(MenuSortTest, AddingToAGivenMenu) {
  KWMenu* menu = InitMenuKW(702, "Top", nullptr);
  KWMenu* sub = InitMenuKW(0, "sub", nullptr);
  EndMenuKW();
  KWMenu* item = AddMenuItemToKW(sub, 5, "inside", 9);
  EndMenuKW();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->parent, sub);
  EXPECT_EQ(Layout(*sub), std::vector<std::string>{"inside"});

  // Into a menu of the bar: the bar's structure changed.
  const uint64_t generation = GetMenuBarGenerationKW();
  AddMenuItemToKW(menu, 6, "late", 10);
  EXPECT_GT(GetMenuBarGenerationKW(), generation);
  EXPECT_EQ(AddMenuItemToKW(item, 7, "not a menu", 11), nullptr);
  EXPECT_EQ(AddMenuItemToKW(nullptr, 7, "none", 11), nullptr);
}

TEST_F(MenuSortTest, SubmenusAndSeparatorsAddedToAMenuOfTheBar) {
  KWKeySection section;
  InitMenuKW(703, "Top", nullptr);
  KWMenu* menu = EndMenuKW();
  const uint64_t generation = GetMenuBarGenerationKW();
  KWMenu* sub = AddSubMenuToKW(menu, 77, "sub", &section);
  KWMenu* separator = AddMenuSeparatorToKW(menu, 78);
  ASSERT_NE(sub, nullptr);
  ASSERT_NE(separator, nullptr);
  // Exceeding the old value by more than one shows that both additions counted as changes.
  EXPECT_GT(GetMenuBarGenerationKW(), generation + 1);
  EXPECT_TRUE(sub->isMenu);
  EXPECT_EQ(sub->section, &section);
  EXPECT_EQ(FindMenuKW(77), sub);
  EXPECT_TRUE(separator->separator);
  EXPECT_EQ(separator->parent, menu);
  // Items of the submenu take its section.
  EXPECT_EQ(AddMenuItemToKW(sub, 79, "inside", 5)->section, &section);
  EXPECT_EQ(AddSubMenuToKW(separator, 80, "no", nullptr), nullptr);
  EXPECT_EQ(AddMenuSeparatorToKW(nullptr, 81), nullptr);
  DeleteMenuItemKW(separator);
  EXPECT_EQ(menu->items.size(), 1u);
}

}  // namespace
