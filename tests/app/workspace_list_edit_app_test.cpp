// The running application (`vandrel` on the example workspace, Qt's offscreen platform), used
// with real clicks and keys in the Workspace list and the Operator Bin: Ctrl+D selects the
// duplicate it made, so that Delete takes it away again, and Undo gives the operators back
// their names; Edit > Delete All names the group of rows it empties; clicks on a bin button
// chain the new operators, one a click, a double click counting once.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>

#include <string>
#include <vector>

#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/workspace.h"
#include "palettes/operator_bin_palette.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kwclass/job.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "timeline/fold_entry_list_gad.h"
#include "viewer/view_manager.h"

namespace {

class WorkspaceListEditAppTest : public started_app::StartedAppTest {
 protected:
  void SetUp() override {
    StartedAppTest::SetUp();
    ASSERT_NE(views_, nullptr);
    ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
    list_ = views_->GetWorkspaceListPalette();
    ASSERT_NE(list_, nullptr);
    // The list is open by default.
    ASSERT_TRUE(RunUntil([&] {
      return list_->IsVisible() && list_->GetListGadget() != nullptr &&
             qt_input::ItemWidget(list_->GetListGadget()->GetItem()) != nullptr;
    }));
    Settle();
  }
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }
  // The list's rows, as "name" and, for a selected row, "name*".
  std::vector<std::string> Rows() {
    ZPFoldEntryListManager* rows = list_->GetListManager();
    std::vector<std::string> shown;
    for (int32_t r = 0; r < rows->UnfoldedCount(); ++r) {
      ZPFoldEntry* e = rows->GetEntry(r);
      shown.push_back(rows->GetList()->GetEntryName(e) + (rows->IsEntrySelected(e) ? "*" : ""));
    }
    return shown;
  }
  std::vector<std::string> OperatorNames() {
    std::vector<std::string> names;
    List& ops = app_->GetCurrentWorkspace()->GetOperatorList();
    for (MinNode* n = ops.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ)
      names.push_back(static_cast<ZPOperatorLink*>(n)->op->GetRootChannel()->GetName());
    return names;
  }
  // A click on the name of the row called `name`; the list's widget.
  QWidget* ClickRow(const std::string& name) {
    ZPFoldEntryListManager* rows = list_->GetListManager();
    ZPFoldEntryListGad* gadget = list_->GetListGadget();
    for (int32_t r = 0; r < rows->UnfoldedCount(); ++r) {
      ZPFoldEntry* e = rows->GetEntry(r);
      if (rows->GetList()->GetEntryName(e) != name) continue;
      KWCDrawInfo info(gadget->GetItem());
      ZPFoldEntryListGad::LineInfo line;
      if (!gadget->GetLineInfo(&info, e, &line, false)) return nullptr;
      QWidget* widget = qt_input::ItemWidget(gadget->GetItem());
      qt_input::Click(widget,
                      QPoint(line.name.left + 2, line.name.top + gadget->GetRowHeight() / 2));
      Settle();
      return widget;
    }
    return nullptr;
  }

  WSListPalette* list_ = nullptr;
};

using Names = std::vector<std::string>;

// Footage duplicated: its copy takes its place under Gain, the original stands alone, named
// anew, and is what the list selects; Delete takes it away, back to the example; Undo of the
// duplicate gives the original its name back.
TEST_F(WorkspaceListEditAppTest, CtrlDSelectsTheDuplicateAndUndoKeepsTheOriginalsName) {
  QWidget* widget = ClickRow("Footage");
  ASSERT_NE(widget, nullptr);
  ASSERT_EQ(Rows(), (Names{"Branch 'Gain'", "Gain", "Footage*"}));
  ASSERT_TRUE(qt_input::TypeKey(widget, Qt::Key_D, Qt::ControlModifier));
  Settle();
  EXPECT_EQ(Rows(), (Names{"Branch 'Footage(2)'", "Footage(2)*", "Branch 'Gain'", "Gain",
                           "Footage"}));
  ASSERT_TRUE(qt_input::TypeKey(widget, Qt::Key_Delete));
  Settle();
  EXPECT_EQ(Rows(), (Names{"Branch 'Gain'", "Gain", "Footage"}));

  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));  // the deletion
  Settle();
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));  // the duplicate
  Settle();
  EXPECT_EQ(OperatorNames(), (Names{"Gain", "Footage"}));
  EXPECT_EQ(Rows(), (Names{"Branch 'Gain'", "Gain", "Footage"}));
}

// Gain duplicated: the copy comes after it and is selected, so Delete right after takes it.
TEST_F(WorkspaceListEditAppTest, DeleteRightAfterCtrlDTakesTheCopyAway) {
  QWidget* widget = ClickRow("Gain");
  ASSERT_NE(widget, nullptr);
  ASSERT_TRUE(qt_input::TypeKey(widget, Qt::Key_D, Qt::ControlModifier));
  Settle();
  EXPECT_EQ(Rows(), (Names{"Branch 'Gain(2)'", "Gain(2)*", "Gain", "Footage"}));
  ASSERT_TRUE(qt_input::TypeKey(widget, Qt::Key_Delete));
  Settle();
  EXPECT_EQ(OperatorNames(), (Names{"Gain", "Footage"}));
}

// Delete All empties what Select All selects: with a row of Gain's branch selected, that
// branch only, and the Edit menu's item says so; with a branch row selected, every branch.
TEST_F(WorkspaceListEditAppTest, DeleteAllSaysWhichRowsItEmpties) {
  QWidget* widget = ClickRow("Footage");
  ASSERT_TRUE(qt_input::TypeKey(widget, Qt::Key_D, Qt::ControlModifier));
  Settle();
  ASSERT_NE(ClickRow("Gain"), nullptr);
  EXPECT_EQ(qt_input::FindMenuAction({"Edit", "Delete All"}), nullptr);
  ASSERT_NE(qt_input::FindMenuAction({"Edit", "Delete All in Branch 'Gain'"}), nullptr);
  ASSERT_TRUE(qt_input::ChooseEditItem("Delete All in Branch 'Gain'"));
  Settle();
  EXPECT_EQ(OperatorNames(), (Names{"Footage(2)"}));

  ASSERT_NE(ClickRow("Branch 'Footage(2)'"), nullptr);
  ASSERT_NE(qt_input::FindMenuAction({"Edit", "Delete All"}), nullptr);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Edit", "Delete All"}));
  Settle();
  EXPECT_TRUE(OperatorNames().empty());
}

// With the example's single branch, a row of it selected: Delete All empties the whole list,
// and the Edit menu's item says no more than "Delete All".
TEST_F(WorkspaceListEditAppTest, DeleteAllOfTheOnlyBranchNamesNoBranch) {
  ASSERT_NE(ClickRow("Gain"), nullptr);
  ASSERT_EQ(Rows(), (Names{"Branch 'Gain'", "Gain*", "Footage"}));
  EXPECT_EQ(qt_input::FindMenuAction({"Edit", "Delete All in Branch 'Gain'"}), nullptr);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Edit", "Delete All"}));
  Settle();
  EXPECT_TRUE(OperatorNames().empty());
  EXPECT_TRUE(Rows().empty());
}

// Gain chosen in the list, then the bin's Composite clicked, clicked again and double-clicked:
// three composites, each fed by the one before.
TEST_F(WorkspaceListEditAppTest, BinClicksChainOneOperatorEach) {
  BNOperatorBinPalette* bin = views_->GetOperatorBinPalette();
  ASSERT_NE(bin, nullptr);
  ASSERT_TRUE(RunUntil([&] {
    return bin->GetCategoryList() != nullptr &&
           qt_input::FindGadget(static_cast<int32_t>(BNOperatorBinPalette::kCategoryList));
  }));
  ASSERT_NE(ClickRow("Gain"), nullptr);
  BNCategoryListGad* categories = bin->GetCategoryList();
  QPushButton* composite = nullptr;
  for (size_t i = 0; i < categories->Model().Categories().size() && !composite; ++i) {
    qt_input::Click(
        qt_input::FindGadget(static_cast<int32_t>(BNOperatorBinPalette::kCategoryList)),
        QPoint(10, 2 + static_cast<int>(i) * categories->RowHeight() +
                       categories->RowHeight() / 2));
    for (uint32_t id = BNOperatorBinPalette::kFirstOperator;
         id <= BNOperatorBinPalette::kLastOperator; ++id)
      if (auto* button = qt_input::FindGadget<QPushButton>(static_cast<int32_t>(id));
          button && button->text() == "Composite")
        composite = button;
  }
  ASSERT_NE(composite, nullptr);
  ZPOperatorManager* operators = app_->GetOperatorManager();
  const uint32_t first = operators->GetNextUniqueID();
  qt_input::Click(composite, qt_input::Middle(composite));
  Settle();
  qt_input::Click(composite, qt_input::Middle(composite));
  Settle();
  qt_input::DoubleClick(composite, qt_input::Middle(composite));
  Settle();
  EXPECT_EQ(operators->GetNextUniqueID(), first + 3) << "not one operator a click";
  ZPOperator* gain = ShownOperator();
  ZPOperator* previous = gain;
  for (uint32_t id = first; id < operators->GetNextUniqueID(); ++id) {
    ZPOperator* made = operators->FindOperatorByID(id);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(previous->IsParentOf(previous, made), 1) << "operator " << id << " is not chained";
    previous = made;
  }
}

}  // namespace
