// The Edit menu of the application started on the example workspace, as the keyboard moves
// between the view and the Workspace window by real clicks: while the view has the keyboard
// the edit commands have nothing to act on and stay greyed, and the menu's last line says why
// and where to click; once the Workspace window has it, the line names that window and its
// edits are offered.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <string>
#include <vector>

#include "palettes/workspace_list_palette.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "timeline/fold_entry_list_gad.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

class EditMenuAppTest : public started_app::StartedAppTest {
 protected:
  // A click at `at` of `widget` handed to its window as the window system hands it.
  static void ClickThroughWindow(QWidget* widget, QPoint at) {
    // A click reaches a window the window manager has not activated yet all the same.
    qt_input::ActivateWindowOf(widget, 500);
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(widget->window(), at));
    QApplication::processEvents();
  }

  // The Edit menu's items as it shows them on opening: text and whether it can be chosen.
  struct Item {
    std::string text;
    bool enabled;
  };
  static std::vector<Item> EditItems() {
    std::vector<Item> items;
    QAction* edit = qt_input::FindMenuAction({"Edit"});
    if (edit == nullptr || edit->menu() == nullptr)
      return items;
    emit edit->menu()->aboutToShow();
    for (QAction* action : edit->menu()->actions())
      if (!action->isSeparator())
        items.push_back({qt_input::ActionText(action), action->isEnabled()});
    return items;
  }
  static const Item* Find(const std::vector<Item>& items, const std::string& text) {
    for (const Item& item : items)
      if (item.text == text)
        return &item;
    return nullptr;
  }
};

TEST_F(EditMenuAppTest, TheMenuSaysWhereEditsGoAsTheKeyboardMoves) {
  ASSERT_TRUE(RunUntil([&] {
    return views_->GetCurrentView() != nullptr && views_->GetPane(0) != nullptr &&
           qt_input::ItemWidget(views_->GetPane(0)->Gadget()) != nullptr;
  }));
  WSListPalette* workspace = views_->GetWorkspaceListPalette();
  ASSERT_NE(workspace, nullptr);
  ASSERT_TRUE(RunUntil([&] {
    return workspace->IsVisible() && workspace->GetListGadget() != nullptr &&
           qt_input::ItemWidget(workspace->GetListGadget()->GetItem()) != nullptr;
  }));

  // The Workspace window first, then the view, each given the keyboard by a click.
  QWidget* list = qt_input::ItemWidget(workspace->GetListGadget()->GetItem());
  ClickThroughWindow(list, QPoint(list->width() / 2, list->height() - 8));
  std::vector<Item> items = EditItems();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back().text, "Edits go to: Workspace");
  EXPECT_FALSE(items.back().enabled);

  ZPViewPane* pane = views_->GetPane(0);
  QWidget* paneWidget = qt_input::ItemWidget(pane->Gadget());
  ClickThroughWindow(paneWidget, QPoint(pane->GetRect().left + pane->GetRect().width / 2,
                                        pane->GetRect().top + pane->GetRect().height / 2));
  ASSERT_EQ(views_->GetCurrentInputContext(), views_->GetCurrentView()->GetInputContext());
  items = EditItems();
  ASSERT_FALSE(items.empty());
  // The view edits nothing: every edit command is greyed, the marker alone is offered, and
  // the last line tells the user so.
  for (const char* text : {"Select All", "Select None", "Cut", "Copy", "Paste", "Duplicate",
                           "Delete", "Delete All"}) {
    const Item* item = Find(items, text);
    ASSERT_NE(item, nullptr) << text;
    EXPECT_FALSE(item->enabled) << text;
  }
  const Item* marker = Find(items, "Add Operator Marker");
  ASSERT_NE(marker, nullptr);
  EXPECT_TRUE(marker->enabled);
  EXPECT_EQ(items.back().text, "The view takes no edits: click in the Workspace or Timeline");
  EXPECT_FALSE(items.back().enabled);
}

}  // namespace
