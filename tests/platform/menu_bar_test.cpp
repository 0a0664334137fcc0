// The menu bar as Qt shows it: menus that stay open while their MenuInit handlers set texts,
// changes of structure held back while a menu is open, the bar's order and its mnemonics.

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"
#include "platform/ui/application.h"

namespace {

// Like the application's handler, sets the texts of the menu's items every time it opens
// (with the same texts from the second time on), and may change the structure too.
class MenuInitApp : public KWCApplication {
 public:
  MenuInitApp() : KWCApplication("MenuBarApp", 1) {}

  void MenuInitHandler(KWEvent*) override {
    ++inits;
    if (KWMenu* undo = FindMenuItemKW(201))
      SetMenuTextKW(undo, inits == 1 ? "Undo Move" : "Undo Paint");
    if (KWMenu* redo = FindMenuItemKW(202))
      SetMenuTextKW(redo, "Can't Redo");
    EnableMenuItemKW(202, false);
    CheckMenuItemKW(203, true);
    if (addOnInit)
      AddMenuItemToKW(FindMenuKW(2), 0, "Added on opening", 77);
  }

  int inits = 0;
  bool addOnInit = false;
};

class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearMenuBarKW();
    app_ = std::make_unique<MenuInitApp>();
    section_.name = "General";
    InitMenuKW(2, "Edit", &section_);
    AddMenuItemKW(201, "Undo", 1);
    AddMenuItemKW(202, "Redo", 2);
    AddMenuItemKW(203, "Snap", 3);
    EndMenuKW();
    InitMenuKW(1, "File", &section_);
    AddMenuItemKW(50, "Open", 4);
    EndMenuKW();
    window_ = FindMainWindow();
    ASSERT_NE(window_, nullptr);
    window_->show();
    Pump();
  }
  void TearDown() override {
    app_.reset();
    ClearMenuBarKW();
  }

  static QMainWindow* FindMainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<QMainWindow*>(widget))
        return window;
    return nullptr;
  }
  void Pump() {
    for (int i = 0; i < 5; ++i)
      app_->PumpMessages();
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (QAction* action : window_->menuBar()->actions())
      titles.push_back(action->text().toStdString());
    return titles;
  }
  QMenu* BarMenu(const std::string& title) const {
    for (QAction* action : window_->menuBar()->actions())
      if (action->text().remove('&').toStdString() == title)
        return action->menu();
    return nullptr;
  }
  QMenu* Open(const std::string& title) {
    QMenu* menu = BarMenu(title);
    if (menu == nullptr)
      return nullptr;
    window_->menuBar()->setActiveAction(menu->menuAction());
    Pump();
    return menu;
  }
  static std::vector<std::string> Texts(const QMenu* menu) {
    std::vector<std::string> texts;
    for (QAction* action : menu->actions())
      texts.push_back(action->text().toStdString());
    return texts;
  }

  std::unique_ptr<MenuInitApp> app_;
  KWKeySection section_;
  QMainWindow* window_ = nullptr;
};

// The handler sets texts, enabling and checks each time the menu opens: the menu stays on
// screen, the same menu with the same actions, showing the new states.
TEST_F(MenuBarTest, AMenuWhoseInitSetsTextsStaysOpenWithItsItems) {
  for (int round = 1; round <= 2; ++round) {
    QPointer<QMenu> edit = Open("Edit");
    ASSERT_FALSE(edit.isNull());
    ASSERT_TRUE(edit->isVisible()) << "round " << round;
    EXPECT_EQ(app_->inits, round);
    EXPECT_EQ(QApplication::activePopupWidget(), edit.data());
    const QList<QAction*> actions = edit->actions();
    Pump();
    ASSERT_FALSE(edit.isNull()) << "the menu was not rebuilt under the user";
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->actions(), actions);
    EXPECT_EQ(Texts(edit), (std::vector<std::string>{
                               round == 1 ? "Undo Move" : "Undo Paint", "Can't Redo", "Snap"}));
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isChecked());
    edit->hide();
    Pump();
  }
}

// A change of structure while a menu is open waits for the menu to close: the open menu
// keeps its items, and the bar shows the change once it has closed.
TEST_F(MenuBarTest, AStructureChangeWhileAMenuIsOpenAppliesAfterItCloses) {
  app_->addOnInit = true;
  QPointer<QMenu> edit = Open("Edit");
  ASSERT_FALSE(edit.isNull());
  ASSERT_TRUE(edit->isVisible());
  AddMenuItemToKW(FindMenuKW(1), 0, "Added while open", 78);
  Pump();
  ASSERT_FALSE(edit.isNull());
  EXPECT_TRUE(edit->isVisible());
  EXPECT_EQ(Texts(edit).size(), 3u);
  // States still follow the model while the rebuild waits.
  EnableMenuItemKW(201, false);
  Pump();
  EXPECT_FALSE(edit->actions()[0]->isEnabled());

  edit->hide();
  Pump();
  QMenu* rebuilt = BarMenu("Edit");
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(Texts(rebuilt).back(), "Added on opening");
  EXPECT_EQ(Texts(BarMenu("File")).back(), "Added while open");
  // The rebuilt actions send their commands.
  int32_t chosen = 0;
  section_.user = &chosen;
  section_.callback = [](KWEvent* event, void* user) {
    *static_cast<int32_t*>(user) = static_cast<int32_t>(event->command);
  };
  BarMenu("File")->actions().back()->trigger();
  EXPECT_EQ(chosen, 78);
}

// Whoever builds the menus and whenever, File comes first and Help last, each title with its
// own mnemonic; an ampersand in an item's text is shown as one.
TEST_F(MenuBarTest, TheBarKeepsItsOrderAndGivesEveryTitleAMnemonic) {
  SetMenuBarOrderKW({1, 2, 5, 4, 13, 0, 9});
  InitMenuKW(9, "Help", &section_);
  EndMenuKW();
  InitMenuKW(70, "Fx", &section_);  // an operator's own menu
  AddMenuItemKW(0, "Cut & Paste", 9);
  EndMenuKW();
  InitMenuKW(4, "Time", &section_);
  EndMenuKW();
  InitMenuKW(5, "View", &section_);
  EndMenuKW();
  Pump();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"&File", "&Edit", "&View", "&Time", "F&x",
                                                "&Help"}));
  EXPECT_EQ(Texts(BarMenu("Fx")), std::vector<std::string>{"Cut && Paste"});
}

}  // namespace
