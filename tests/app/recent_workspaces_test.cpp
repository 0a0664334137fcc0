/*
 * Checks the recent workspaces list on its own and then the File submenu made from it. The list
 * works on fixed-size character buffers that its owner supplies, with the newest path in slot 0
 * and an empty string for a free slot. The menu tests write straight into the application's slots
 * and call CreateRecentWorkspaceMenu again after each change, since the submenu reflects the slots
 * only as they were at that call.
 */
#include "app/recent_workspaces.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "platform/kw/menu.h"
#include "tests/support/host_app_fixture.h"

namespace {

class RecentListTest : public ::testing::Test {
 protected:
  // list_ is constructed before this body runs and is handed the array while its pointers are
  // still null; they are filled in here, before a test uses the list.
  RecentListTest() {
    for (int32_t i = 0; i < ZPRecentWorkspaces::kCount; ++i)
      pointers_[i] = storage_[i].data();
  }
  // Returns free slots too, as empty strings, so expected values name all ten.
  std::vector<std::string> Entries() const {
    std::vector<std::string> entries;
    for (const auto& entry : storage_)
      entries.emplace_back(entry.data());
    return entries;
  }

  std::array<std::array<char, ZPRecentWorkspaces::kEntrySize>, ZPRecentWorkspaces::kCount>
      storage_{};
  char* pointers_[ZPRecentWorkspaces::kCount] = {};
  ZPRecentWorkspaces list_{pointers_};
};

TEST_F(RecentListTest, InsertMoveAndRemoveShiftTheOthers) {
  // Inserted from /w9 down to /w0, so /w0 ends on top and the list is full.
  for (int32_t i = 9; i >= 0; --i)
    ASSERT_TRUE(list_.InsertAtTop(("/w" + std::to_string(i)).c_str()));
  EXPECT_FALSE(list_.InsertAtTop("/w4")) << "listed paths keep their place";
  // Inserting into the full list drops the last entry, /w9.
  ASSERT_TRUE(list_.InsertAtTop("/new"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"/new", "/w0", "/w1", "/w2", "/w3", "/w4",
                                                 "/w5", "/w6", "/w7", "/w8"}));
  // /w5 goes from index 6 to 0; the six above it shift down one and those below stay.
  list_.MoveToTop(list_.Find("/w5"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"/w5", "/new", "/w0", "/w1", "/w2", "/w3",
                                                 "/w4", "/w6", "/w7", "/w8"}));
  // Later entries close the gap, which leaves the last slot empty.
  list_.Remove(list_.Find("/new"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"/w5", "/w0", "/w1", "/w2", "/w3", "/w4",
                                                 "/w6", "/w7", "/w8", ""}));
}

TEST_F(RecentListTest, PathsAreComparedExactlyAndNeverCut) {
  ASSERT_TRUE(list_.InsertAtTop("/Jobs/A.vwk"));
  EXPECT_EQ(list_.Find("/jobs/a.vwk"), -1);
  // Free slots hold empty strings, yet an empty path must not match them.
  EXPECT_EQ(list_.Find(""), -1);
  // Six characters longer than the longest path that fits beside its terminator; it must be
  // refused whole, leaving the old contents.
  const std::string tooLong = "/" + std::string(ZPRecentWorkspaces::kEntrySize, 'x') + ".vwk";
  EXPECT_FALSE(list_.InsertAtTop(tooLong.c_str()));
  EXPECT_EQ(Entries()[0], "/Jobs/A.vwk");
  char setting[ZPRecentWorkspaces::kEntrySize] = "/kept/";
  EXPECT_FALSE(StoreSettingPathZP(setting, tooLong.c_str()));
  EXPECT_STREQ(setting, "/kept/");
  // The longest path that fits: with its terminator it fills the buffer exactly.
  const std::string longest(ZPRecentWorkspaces::kEntrySize - 1, 'y');
  EXPECT_TRUE(StoreSettingPathZP(setting, longest.c_str()));
  EXPECT_EQ(std::strlen(setting), longest.size());
}

class RecentMenuTest : public HostAppTest {
 protected:
  // The menu bar is shared by the whole process, so it is emptied before the next test.
  void TearDown() override {
    ClearMenuBarKW();
    HostAppTest::TearDown();
  }
};

TEST_F(RecentMenuTest, SubmenuFollowsTheRevertItemWithOneItemPerEntry) {
  ZPHostApp app("vandrel-test", nullptr, nullptr, 0, 1, 0);
  std::strcpy(app.GetRecentWorkspace(0), "/jobs/a.vwk");
  // Slot 1 stays empty, to show that the menu skips it.
  std::strcpy(app.GetRecentWorkspace(2), "/jobs/c.vwk");
  app.CreateRecentWorkspaceMenu();
  EXPECT_EQ(FindMenuKW(10), nullptr) << "no File menu, no submenu";

  ClearMenuBarKW();
  app.BuildHostMenus();
  app.CreateRecentWorkspaceMenu();
  KWMenu* submenu = FindMenuKW(10);
  ASSERT_NE(submenu, nullptr);
  KWMenu* revert = FindMenuItemKW(59);
  ASSERT_NE(revert, nullptr);
  const auto& siblings = revert->parent->items;
  // Stopping one short of the end keeps siblings[i + 1] in range.
  for (size_t i = 0; i + 1 < siblings.size(); ++i) {
    if (siblings[i].get() == revert) {
      EXPECT_EQ(siblings[i + 1].get(), submenu);
    }
  }
  ASSERT_EQ(submenu->items.size(), 2u);
  EXPECT_EQ(submenu->items[0]->id, 63);
  EXPECT_EQ(submenu->items[0]->command, 11u);
  EXPECT_EQ(submenu->items[0]->text, "/jobs/a.vwk");
  // Ids and commands follow the slot, not the position in the menu: slot 2 gives 63 + 2 and 11 +
  // 2.
  EXPECT_EQ(submenu->items[1]->id, 65);
  EXPECT_EQ(submenu->items[1]->command, 13u);

  // Rebuilt, not doubled; gone once the list is empty.
  app.CreateRecentWorkspaceMenu();
  EXPECT_EQ(FindMenuKW(10)->items.size(), 2u);
  // Clearing slot 0 is enough for the submenu to go, although slot 2 still holds a path.
  app.GetRecentWorkspace(0)[0] = '\0';
  app.CreateRecentWorkspaceMenu();
  EXPECT_EQ(FindMenuKW(10), nullptr);
}

}  // namespace
