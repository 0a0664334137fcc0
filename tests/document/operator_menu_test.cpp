/*
 * Checks the menu built from the registered operator kinds, and how choosing one of its items adds
 * an operator. Descriptors go into a registry, the builder turns them into items and submenus of
 * the menu being built, and Describe turns the result into text for comparison. The tests with a
 * host follow a choice from the menu item through the view manager to the current input context.
 * The menu bar is shared by the whole program, so the fixtures clear it after each test.
 */
#include "document/operator_menu.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/descriptor_manager.h"
#include "core/lib_version.h"
#include "document/operator_desc.h"
#include "platform/kw/menu.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"
#include "viewer/input_context.h"
#include "viewer/view_manager.h"

namespace {

// A kind with a chosen name, category and priority; an empty category puts it among the plain
// items of the menu, outside any submenu.
class MenuDesc : public ZPOperatorDesc {
 public:
  MenuDesc(std::string name, std::string category, int32_t priority, uint32_t flags = 0)
      : name_(std::move(name)), category_(std::move(category)), priority_(priority) {
    SetFlags(flags);
  }
  // The category is part of the id, so kinds of the same name in different categories stay
  // distinct.
  ZPClassID ClassID() const override { return ZPClassID(name_.c_str(), category_.c_str()); }
  void GetCategoryName(char* buffer) const override { Copy(category_, buffer); }
  void GetNameText(char* buffer) const override { Copy(name_, buffer); }
  int32_t GetMenuPriority() const override { return priority_; }

 private:
  // The buffer holds kNameTextSize bytes. Longer text is cut, and text that fills the buffer gets
  // no terminating zero, so a reader must stop at the size by itself.
  static void Copy(const std::string& text, char* buffer) {
    const size_t n = std::min(text.size(), kNameTextSize);
    std::memcpy(buffer, text.data(), n);
    if (n < kNameTextSize) buffer[n] = '\0';
  }

  std::string name_;
  std::string category_;
  int32_t priority_;
};

// A view descriptor stands in for descriptors of other kinds, which the menu passes over.
class OtherDesc : public ZPDescriptor {
 public:
  ZPClassID ClassID() const override { return ZPClassID("Other", "Test"); }
  // Answers the superclass of operator kinds without deriving from ZPOperatorDesc, so a check of
  // this id alone would let it into the menu.
  uint32_t SuperClassID() const override { return kSuperClassOperatorDesc; }
  const char* ClassName() const override { return "Other"; }
};

// Writes a separator as "-" and a submenu as "[title: item item]", calling itself for the entries,
// so one string shows both nesting and order.
std::string Describe(const KWMenu& entry) {
  if (entry.separator) return "-";
  if (entry.isMenu) {
    std::string text = "[" + entry.text + ":";
    for (const auto& item : entry.items) text += " " + Describe(*item);
    return text + "]";
  }
  return entry.text;
}

std::vector<std::string> TopLevel(const KWMenu& menu) {
  std::vector<std::string> entries;
  for (const auto& item : menu.items) entries.push_back(Describe(*item));
  return entries;
}

// Builds a menu from the registered kinds into the bar as menu 900 and answers it.
KWMenu* BuildMenu(uint32_t command = 72) {
  // The builder appends to the menu that is open, so its call has to lie between opening and
  // closing.
  InitMenuKW(900, "Test", nullptr);
  BuildOperatorMenuZP(command);
  return EndMenuKW();
}

class OperatorMenuTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearMenuBarKW(); }

  MenuDesc* Add(std::string name, std::string category, int32_t priority, uint32_t flags = 0) {
    // The registry owns the descriptor; the plain pointer is handed back only for comparing and
    // dies with the registry's list.
    auto* desc = new MenuDesc(std::move(name), std::move(category), priority, flags);
    registry_.AddDescriptor(std::unique_ptr<ZPDescriptor>(desc));
    return desc;
  }

  ZPDescriptorManager registry_;
};

// Text (priority 2) comes before Solid (0), then a separator, then the submenus by name without
// regard to case. "filters" and "Filters" share one submenu titled with the spelling registered
// first. The hidden kind and the descriptor of another type are missing.
TEST_F(OperatorMenuTest, GroupsKindsIntoSortedSubmenusAfterThePlainItems) {
  Add("Sharpen", "Zeta", 0);
  Add("Blur", "filters", 0);
  Add("Solid", "", 0);
  Add("Glow...", "Filters", 0);
  Add("Secret", "Filters", 0, kDescHiddenOperator);
  Add("Text", "", 2);
  registry_.AddDescriptor(std::make_unique<OtherDesc>());

  KWMenu* menu = BuildMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(TopLevel(*menu),
            (std::vector<std::string>{"Text...", "Solid...", "-", "[filters: Blur... Glow...]",
                                      "[Zeta: Sharpen...]"}));
  for (const auto& entry : menu->items) {
    if (!entry->isMenu) continue;
    for (const auto& item : entry->items) {
      EXPECT_EQ(item->command, 72u);
      // The attachment is an untyped pointer, so it is first cast to ZPDescriptor and only then
      // tested for the operator type.
      EXPECT_NE(dynamic_cast<ZPOperatorDesc*>(static_cast<ZPDescriptor*>(item->attachment)),
                nullptr);
    }
  }
}

// Three dots are added unless the name already ends in three. Two dots do not count, so ".."
// becomes five, and dots inside a name do not matter.
TEST_F(OperatorMenuTest, EllipsisRule) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {{"Blur", "Blur..."}, {"Glow...", "Glow..."}, {"A", "A..."},
               {"..", "....."}, {"", "..."}, {"Dots..x", "Dots..x..."}};
  for (const auto& c : cases) Add(c.name, "", 0);
  KWMenu* menu = BuildMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->items.size(), std::size(cases));
  // Comparing by index works because kinds of equal priority keep their order of registration.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(menu->items[i]->text, cases[i].shown);
}

// The name fills the descriptor's buffer and so arrives without a terminating zero; the item must
// hold exactly that many characters and the three dots.
TEST_F(OperatorMenuTest, FullBufferNameIsNotOverrun) {
  Add(std::string(ZPOperatorDesc::kNameTextSize, 'n'), "", 0);
  KWMenu* menu = BuildMenu();
  ASSERT_EQ(menu->items.size(), 1u);
  EXPECT_EQ(menu->items[0]->text.size(), ZPOperatorDesc::kNameTextSize + 3);
}

// In the submenu A and C, both 5, keep their order of registration and precede B with 0. The plain
// items run 1, 0, -1.
TEST_F(OperatorMenuTest, PrioritySortIsStableHighestFirst) {
  MenuDesc* first = Add("A", "Cat", 5);
  Add("B", "Cat", 0);
  MenuDesc* second = Add("C", "Cat", 5);
  Add("D", "", 0);
  Add("E", "", 1);
  Add("F", "", -1);

  KWMenu* menu = BuildMenu();
  EXPECT_EQ(TopLevel(*menu),
            (std::vector<std::string>{"E...", "D...", "F...", "-", "[Cat: A... C... B...]"}));
  const KWMenu& cat = *menu->items.back();
  EXPECT_EQ(cat.items[0]->attachment, static_cast<void*>(first));
  EXPECT_EQ(cat.items[1]->attachment, static_cast<void*>(second));
}

TEST_F(OperatorMenuTest, OnlyPlainItemsOrOnlySubmenusGetNoSeparator) {
  Add("A", "", 0);
  EXPECT_EQ(TopLevel(*BuildMenu()), std::vector<std::string>{"A..."});
  // Removes the first menu, because the next build uses the same menu id.
  ClearMenuBarKW();

  // Drops kind A, so that the second menu has a submenu and no plain items.
  ZPDescriptorManager::GetManager()->FreeDescriptorList();
  Add("B", "Cat", 0);
  EXPECT_EQ(TopLevel(*BuildMenu()), std::vector<std::string>{"[Cat: B...]"});
}

TEST_F(OperatorMenuTest, NothingWithoutAMenuBeingBuilt) {
  Add("A", "", 0);
  // No menu was opened before this call, so there is nothing to append to and the bar stays empty.
  BuildOperatorMenuZP(72);
  EXPECT_TRUE(GetMenuBarKW().empty());
}

TEST(LibVersion, AnswersOnePointZeroWithoutACSymbol) {
  // The major version sits above the low 16 bits, the minor version in them: 0x10000 is 1.0.
  EXPECT_EQ(LibVersion(), 0x10000u);
  // A C symbol of that name in the engine would stand in for a plug-in's missing one.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "LibVersion"), nullptr);
}

// An input context that records the kinds it is asked to add.
class RecordingContext : public ZPInputContext {
 public:
  // The test switches this answer to see the menu enabled and disabled.
  int32_t CanAddOperator() override { return canAdd; }
  ZPRouteDesc* AddOperator(ZPOperatorDesc* desc, int32_t keepRoute) override {
    added.push_back(desc);
    // Adding from the menu is expected to ask for a new route, not to keep the current one.
    EXPECT_EQ(keepRoute, 0);
    return nullptr;
  }

  int32_t canAdd = 1;
  std::vector<ZPOperatorDesc*> added;
};

class MenuOperator : public TestOperatorBase {
 public:
  MenuOperator() : TestOperatorBase(77) {}
};

class OperatorsMenuHostTest : public HostAppTest {
 protected:
  // The bar goes first, while the host fixture its items may refer to is still set up.
  void TearDown() override {
    ClearMenuBarKW();
    HostAppTest::TearDown();
  }

  MenuDesc* Add(std::string name, std::string category) {
    auto* desc = new MenuDesc(std::move(name), std::move(category), 0);
    ZPDescriptorManager::GetManager()->AddDescriptor(std::unique_ptr<ZPDescriptor>(desc));
    return desc;
  }
};

TEST_F(OperatorsMenuHostTest, OperatorsMenuAddsTheChosenKindThroughTheInputContext) {
  RecordingHost host;
  ZPViewManager* views = host.GetViewManager();
  ASSERT_NE(views, nullptr);
  MenuDesc* blur = Add("Blur", "Filters");
  Add("Solid", "");

  views->BuildOperatorsMenu();
  KWMenu* menu = FindMenuKW(kOperatorsMenuID);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->text, "Operators");
  // Building again must replace the menu and not put a second one into the bar.
  views->BuildOperatorsMenu();
  EXPECT_EQ(GetMenuBarKW().size(), 1u);

  RecordingContext context;
  context.canAdd = 0;
  views->SetCurrentInputContext(&context);
  // The enabled state follows the context only when the menu is updated, so each change of canAdd
  // needs its own update.
  views->UpdateMenu();
  EXPECT_FALSE(menu->enabled);
  context.canAdd = 1;
  views->UpdateMenu();
  EXPECT_TRUE(menu->enabled);

  // The submenus come after the plain items, so the last entry is Filters, and Blur is its only
  // item.
  KWMenu* item = menu->items.back()->items.front().get();
  ASSERT_EQ(item->text, "Blur...");
  EXPECT_EQ(ChooseMenuItemKW(item), 1);
  ASSERT_EQ(context.added.size(), 1u);
  EXPECT_EQ(context.added[0], blur);
  EXPECT_NE(host.GetCurrentWorkspace(), nullptr);

  // An item whose kind has gone adds nothing.
  ZPDescriptorManager::GetManager()->FreeDescriptorList();
  // The item still carries the pointer of the freed descriptor. The choice still counts as handled
  // and answers 1, but the context is not asked to add anything.
  EXPECT_EQ(ChooseMenuItemKW(item), 1);
  EXPECT_EQ(context.added.size(), 1u);
  // The context is destroyed before the host, which was declared earlier, so it must be detached
  // first.
  views->SetCurrentInputContext(nullptr);
}

TEST_F(OperatorsMenuHostTest, ContextualMenuGetsAnAddOperatorSubmenu) {
  RecordingHost host;
  MenuDesc* solid = Add("Solid", "");
  auto* op = new MenuOperator();

  InitMenuKW(901, "Context", nullptr);
  // The cast picks one overload. The answer is null because the entries go straight into the menu
  // being built.
  EXPECT_EQ(op->GetWorkspaceContextualMenu(nullptr, static_cast<ChannelHeader*>(nullptr)),
            nullptr);
  KWMenu* menu = EndMenuKW();
  ASSERT_EQ(menu->items.size(), 1u);
  const KWMenu& add = *menu->items[0];
  EXPECT_TRUE(add.isMenu);
  EXPECT_EQ(add.text, "Add Operator");
  ASSERT_EQ(add.items.size(), 1u);
  EXPECT_EQ(add.items[0]->command, kViewCommandAddOperator);
  EXPECT_EQ(add.items[0]->attachment, static_cast<void*>(solid));
  // The items use the view manager's key section, so a choice arrives where the Operators menu
  // sends its own.
  EXPECT_EQ(add.items[0]->section, host.GetViewManager()->GetKeySection());

  // Outside a menu being built nothing joins the bar.
  const size_t menus = GetMenuBarKW().size();
  op->GetWorkspaceContextualMenu(nullptr, static_cast<ChannelHeader*>(nullptr));
  EXPECT_EQ(GetMenuBarKW().size(), menus);
  op->DeleteThis();
}

}  // namespace
