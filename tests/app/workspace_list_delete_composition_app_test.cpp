// The running application started without a workspace, a composition made as a new user makes
// one (File > New Composition with its dialog's values and pictures added with Add Layer, or
// File > Open Footage as "Composite in 2-D"), then deleted from the Workspace list with a
// click on its row and the Delete key or Edit > Delete, undone and redone from the Edit menu:
// every operator left has one row in the list, in one branch.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QRadioButton>
#include <QTimer>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "channels/channel_header.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/workspace.h"
#include "palettes/workspace_list_palette.h"
#include "platform/ui/choice_dialog.h"
#include "platform/kw/bitmap.h"
#include "platform/kwclass/job.h"
#include "platform/media/image_file.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/item.h"
#include "tests/app/composite_app_support.h"
#include "tests/support/qt_input.h"
#include "timeline/fold_entry_list_gad.h"
#include "viewer/view_manager.h"

namespace {

using Names = std::vector<std::string>;

// One way to a composition and its deletion.
struct DeleteCase {
  const char* name;
  // The pictures added with Add Layer to File > New Composition's composition; none: `opened`
  // opened with File > Open Footage as "Composite in 2-D".
  std::vector<const char*> layers;
  const char* opened;
  // Deleted with Edit > Delete, else with the Delete key.
  bool editMenu;
  // Then undone once more and deleted again with the key.
  bool again;
  // The list once the composition has gone.
  Names after;
};

class WorkspaceListDeleteCompositionAppTest : public composite_app::CompositeAppTest,
                                              public ::testing::WithParamInterface<DeleteCase> {
 protected:
  void Settle() {
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }

  WSListPalette* Palette() {
    WSListPalette* list = views_->GetWorkspaceListPalette();
    EXPECT_NE(list, nullptr);
    if (list == nullptr)
      return nullptr;
    if (!list->IsVisible()) {
      EXPECT_EQ(ChooseMenuItemKW(list->GetMenuItem()), 1);
    }
    EXPECT_TRUE(RunUntil([&] {
      return list->IsVisible() && list->GetListGadget() != nullptr &&
             qt_input::ItemWidget(list->GetListGadget()->GetItem()) != nullptr;
    }));
    Settle();
    return list;
  }

  // The list's rows, every one unfolded, as their names.
  Names Rows() {
    WSListPalette* list = Palette();
    if (list == nullptr)
      return {};
    ZPFoldEntryListManager* rows = list->GetListManager();
    rows->UnfoldAll();
    Names shown;
    for (int32_t r = 0; r < rows->UnfoldedCount(); ++r)
      shown.push_back(rows->GetList()->GetEntryName(rows->GetEntry(r)));
    return shown;
  }

  // How many operator rows the list has for each operator of the workspace, by name.
  std::map<std::string, int32_t> OperatorRows() {
    std::map<std::string, int32_t> counts;
    List& ops = app_->GetCurrentWorkspace()->GetOperatorList();
    for (MinNode* n = ops.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ)
      counts[static_cast<ZPOperatorLink*>(n)->op->GetRootChannel()->GetName()] = 0;
    WSListPalette* list = Palette();
    if (list == nullptr)
      return counts;
    ZPFoldEntryListManager* rows = list->GetListManager();
    rows->UnfoldAll();
    for (int32_t r = 0; r < rows->UnfoldedCount(); ++r) {
      ZPFoldEntry* e = rows->GetEntry(r);
      ZPOperatorReference* reference = e->GetOperatorReference();
      ZPOperator* op = reference ? reference->GetOperator() : nullptr;
      if (op != nullptr && e->GetChannel() == op->RootChannel())
        ++counts[op->GetRootChannel()->GetName()];
    }
    return counts;
  }

  // A click on the name of the row called `name`; the list's widget.
  QWidget* ClickRow(const std::string& name) {
    WSListPalette* list = Palette();
    if (list == nullptr)
      return nullptr;
    ZPFoldEntryListManager* rows = list->GetListManager();
    ZPFoldEntryListGad* gadget = list->GetListGadget();
    for (int32_t r = 0; r < rows->UnfoldedCount(); ++r) {
      ZPFoldEntry* e = rows->GetEntry(r);
      if (rows->GetList()->GetEntryName(e) != name)
        continue;
      gadget->SetTopEntry(r, true);
      Settle();
      KWCDrawInfo info(gadget->GetItem());
      ZPFoldEntryListGad::LineInfo line;
      if (!gadget->GetLineInfo(&info, e, &line, false))
        return nullptr;
      QWidget* widget = qt_input::ItemWidget(gadget->GetItem());
      qt_input::Click(widget,
                      QPoint(line.name.left + 2, line.name.top + gadget->GetRowHeight() / 2));
      Settle();
      return widget;
    }
    return nullptr;
  }

  // File > Open Footage on a small picture, answered "Composite in 2-D" in the open-as dialog.
  void OpenAsComposite(const std::string& name) {
    KWBitmap* picture = AllocBitmapKW(kwBitmapRGBA8, 8, 8);
    ASSERT_NE(picture, nullptr);
    const std::string png = folder_ + "/" + name;
    ASSERT_EQ(WriteImageFileKW(png.c_str(), picture, FindFormatKW("PNG")), 1);
    FreeBitmapKW(picture);
    files_.files = {png};
    if (!filesAnswered_) {
      previousFiles_ = SetFileDialogSinkKW(&files_);
      filesAnswered_ = true;
    }
    KWChoiceDialogSink* sink = SetChoiceDialogSinkKW(nullptr);
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible())
        return;
      driver.stop();
      for (QRadioButton* choice : dialog->findChildren<QRadioButton*>())
        if (choice->text() == QStringLiteral("Composite in 2-D"))
          qt_input::Click(choice, QPoint(8, choice->height() / 2));
      EXPECT_TRUE(qt_input::TypeKeyToWindow(Qt::Key_Return, {}, dialog));
    });
    driver.start();
    EXPECT_TRUE(qt_input::ChooseMenuItem({"File", "Open Footage..."}));
    driver.stop();
    SetChoiceDialogSinkKW(sink);
    Settle();
    comp_ = Composite();
  }

  // Every operator of the workspace has exactly one row in the list.
  void ExpectOneRowEach(const char* when) {
    for (const auto& [name, count] : OperatorRows())
      EXPECT_EQ(count, 1) << name << " " << when << ": " << Show(Rows());
  }

  // The composition's row clicked and deleted (the Delete key, or Edit > Delete), then the
  // Edit menu's Undo and Redo: `after` is the list once the composition has gone.
  void DeleteUndoRedo(bool editMenu, const Names& after) {
    comp_ = Composite();
    ASSERT_NE(comp_, nullptr);
    const Names before = Rows();
    QWidget* widget = ClickRow(CompName());
    ASSERT_NE(widget, nullptr);
    if (editMenu) {
      ASSERT_TRUE(qt_input::ChooseMenuItem({"Edit", "Delete"}));
    } else {
      ASSERT_TRUE(qt_input::TypeKey(widget, Qt::Key_Delete));
    }
    Settle();
    EXPECT_EQ(Rows(), after);
    ExpectOneRowEach("after the deletion");
    ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
    Settle();
    EXPECT_EQ(Rows(), before);
    ExpectOneRowEach("after Undo");
    ASSERT_TRUE(qt_input::ChooseEditItem("Redo"));
    Settle();
    EXPECT_EQ(Rows(), after);
    ExpectOneRowEach("after Redo");
  }

  std::string CompName() { return comp_ ? comp_->GetRootChannel()->GetName() : ""; }

  static std::string Show(const Names& rows) {
    std::string text;
    for (const std::string& row : rows)
      text += "[" + row + "] ";
    return text;
  }
};

void White(int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = p[3] = 255; }

// The first layer's picture takes the composition's place in one branch of its own; with two
// layers the second goes with it, however often the deletion is undone and done again; a
// footage opened as a composite is its one layer.
const DeleteCase kCases[] = {
    {"ANewCompositionsFirstLayerStaysInOneBranch", {"one.png"}, nullptr, false, false,
     {"Branch 'one.png'", "one.png"}},
    {"TwoLayersDeletedFromTheEditMenuTwice", {"one.png", "two.png"}, nullptr, true, true,
     {"Branch 'one.png'", "one.png"}},
    {"AFootageOpenedAsACompositeStaysInOneBranch", {}, "still.png", false, false,
     {"Branch 'still.png'", "still.png"}},
};

TEST_P(WorkspaceListDeleteCompositionAppTest, EveryOperatorLeftHasOneRowInOneBranch) {
  const DeleteCase& c = GetParam();
  if (c.opened != nullptr) {
    OpenAsComposite(c.opened);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(comp_, nullptr);
  } else {
    NewComposition();
    ASSERT_FALSE(HasFatalFailure());
    for (const char* layer : c.layers)
      AddPictureLayer(layer, 8, 8, White);
    ASSERT_FALSE(HasFatalFailure());
  }
  DeleteUndoRedo(c.editMenu, c.after);
  if (!c.again)
    return;
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  Settle();
  DeleteUndoRedo(false, c.after);
}

INSTANTIATE_TEST_SUITE_P(Ways, WorkspaceListDeleteCompositionAppTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DeleteCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
