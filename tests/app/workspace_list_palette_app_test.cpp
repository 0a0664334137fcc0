// The running application (`vandrel` on the example workspace, Qt's offscreen platform), used
// through real mouse and key input: in the workspace list, a click on Gain's row makes Gain the
// current operator, a double click opens its controls, and its name is renamed in place
// through the cell editor, which Edit > Undo takes back.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QLineEdit>
#include <QWidget>

#include <string>

#include "channels/channel_header.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "palettes/view_palette.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/menu.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "timeline/expression_editor.h"
#include "timeline/fold_entry_list_gad.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

class WorkspaceListPaletteAppTest : public started_app::StartedAppTest {
 protected:
  // Opens the list from the Window menu (when the application did not) and lets it draw.
  void OpenList() {
    ASSERT_NE(views_, nullptr);
    ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
    palette_ = views_->GetWorkspaceListPalette();
    ASSERT_NE(palette_, nullptr);
    if (!palette_->IsVisible()) {
      EXPECT_EQ(ChooseMenuItemKW(palette_->GetMenuItem()), 1);
    }
    ASSERT_TRUE(RunUntil([&] {
      return palette_->IsVisible() && palette_->GetListGadget() != nullptr &&
             palette_->GetListGadget()->GetItem() != nullptr &&
             qt_input::ItemWidget(palette_->GetListGadget()->GetItem()) != nullptr;
    }));
    Settle();
  }
  void Settle() {
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }
  // The row named `name` (top level), scrolled to the top of the list.
  ZPFoldEntry* ShowRow(const char* name) {
    ZPFoldEntryListManager* manager = palette_->GetListManager();
    for (int32_t row = 0; row < manager->UnfoldedCount(); ++row) {
      ZPFoldEntry* entry = manager->GetEntry(row);
      if (manager->GetList()->GetEntryName(entry) == name) {
        palette_->GetListGadget()->SetTopEntry(row, true);
        Settle();
        return entry;
      }
    }
    return nullptr;
  }
  // Where the row's name lies in the list's widget.
  QPoint NameOf(ZPFoldEntry* entry) {
    ZPFoldEntryListGad* gadget = palette_->GetListGadget();
    KWCDrawInfo info(gadget->GetItem());
    ZPFoldEntryListGad::LineInfo line;
    EXPECT_TRUE(gadget->GetLineInfo(&info, entry, &line, false));
    return QPoint(line.name.left + 4, line.name.top + gadget->GetRowHeight() / 2);
  }
  QWidget* ListWidget() { return qt_input::ItemWidget(palette_->GetListGadget()->GetItem()); }
  static ZPOperator* OperatorOf(ZPFoldEntry* entry) {
    ZPRouteDesc* route = entry ? entry->GetRouteDesc() : nullptr;
    return route ? route->GetOperator() : nullptr;
  }
  ZPOperator* CurrentOperator() const {
    ZPRouteDesc* route = views_->GetCurrentOperator();
    return route ? route->GetOperator() : nullptr;
  }
  // The operator's open palettes.
  static int32_t OpenPalettes(ZPOperator* op) {
    int32_t open = 0;
    for (ZPOperatorPalette* palette : op->GetViewPalettes())
      if (auto* view = dynamic_cast<ZPViewPalette*>(palette); view && view->IsVisible())
        ++open;
    return open;
  }

  // Chooses the Edit menu's undo item, whatever the step it names; false when there is none
  // or it is disabled.
  static bool ChooseUndo() { return qt_input::ChooseEditItem("Undo"); }
  bool Editing() const {
    return palette_->GetEditor() != nullptr && palette_->GetEditor()->IsEditing();
  }

  WSListPalette* palette_ = nullptr;
};

TEST_F(WorkspaceListPaletteAppTest, AClickMakesGainCurrentAndADoubleClickOpensItsControls) {
  OpenList();
  ZPFoldEntry* footage = ShowRow("Footage");
  ASSERT_NE(footage, nullptr);
  ZPOperator* footageOp = OperatorOf(footage);
  ASSERT_NE(footageOp, nullptr);
  // Footage current first, so that the click has something to change.
  qt_input::Click(ListWidget(), NameOf(footage));
  Settle();
  ASSERT_EQ(CurrentOperator(), footageOp);

  ZPFoldEntry* gain = ShowRow("Gain");
  ASSERT_NE(gain, nullptr);
  ZPOperator* gainOp = OperatorOf(gain);
  ASSERT_NE(gainOp, nullptr);
  qt_input::Click(ListWidget(), NameOf(gain));
  Settle();
  EXPECT_EQ(CurrentOperator(), gainOp);
  EXPECT_TRUE(palette_->GetListManager()->IsEntrySelected(gain));
  // The viewer shows the footage, and Gain's controls are closed.
  views_->ShowOperator(footage->GetRouteDesc(), 0x1, false);
  gainOp->HideUI();
  Settle();
  ASSERT_EQ(ShownOperator(), footageOp);
  ASSERT_EQ(OpenPalettes(gainOp), 0);

  // The double click on the selected name, the application ticking between its clicks as in
  // a tenth of a second.
  QWidget* list = ListWidget();
  const QPoint at = NameOf(gain);
  qt_input::Click(list, at);
  for (int32_t tick = 0; tick < 5; ++tick)
    app_->DeliverTick();
  ASSERT_FALSE(Editing());
  qt_input::SendMouse(list, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
  qt_input::Release(list, at);
  Settle();
  EXPECT_EQ(ShownOperator(), gainOp);
  EXPECT_EQ(CurrentOperator(), gainOp);
  EXPECT_GT(OpenPalettes(gainOp), 0);
  // A double click is no press on a selected name: no rename opens, however long one waits.
  for (int32_t tick = 0; tick < 100; ++tick)
    app_->DeliverTick();
  Settle();
  EXPECT_FALSE(Editing());
}

// A press on the selected row's name opens the cell editor over it a moment later; the typed
// name, ended with Enter, renames the operator as one undo step.
TEST_F(WorkspaceListPaletteAppTest, GainIsRenamedInPlaceAndUndoRestoresItsName) {
  OpenList();
  ZPFoldEntry* gain = ShowRow("Gain");
  ASSERT_NE(gain, nullptr);
  ChannelHeader* header = gain->GetChannel();
  ASSERT_NE(header, nullptr);
  ASSERT_STREQ(header->GetName(), "Gain");
  qt_input::Click(ListWidget(), NameOf(gain));
  Settle();
  ASSERT_TRUE(palette_->GetListManager()->IsEntrySelected(gain));
  ASSERT_FALSE(Editing());

  qt_input::Click(ListWidget(), NameOf(gain));
  // The application's tick (its timer runs only in its loop) opens the armed edit.
  ASSERT_TRUE(RunUntil([&] {
    app_->DeliverTick();
    return Editing();
  })) << "no cell editor opened";
  // The editor's line lies over the list, in its window.
  QLineEdit* editor = nullptr;
  for (QLineEdit* line : ListWidget()->window()->findChildren<QLineEdit*>())
    if (line->isVisible())
      editor = line;
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text().toStdString(), "Gain");
  qt_input::KeyClick(editor, Qt::Key_A, Qt::ControlModifier);
  qt_input::TypeText(editor, "Boost");
  qt_input::KeyClick(editor, Qt::Key_Return);
  Settle();
  EXPECT_FALSE(Editing());
  EXPECT_STREQ(header->GetName(), "Boost");

  ASSERT_TRUE(ChooseUndo());
  Settle();
  EXPECT_STREQ(header->GetName(), "Gain");
}

}  // namespace
