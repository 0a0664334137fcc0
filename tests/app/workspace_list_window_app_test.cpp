// The Workspace window of the running application (`vandrel` on the example workspace, Qt's
// offscreen platform) as a user handles it: the list grows with its window, the wheel over it
// scrolls its rows, and "Full Detail" in its detail menu shows the channels, which a click on
// their operator's fold triangle folds and unfolds.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/menu.h"
#include "platform/media/image_file.h"
#include "platform/ui/choice_dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/plain_footage_choice.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "timeline/fold_entry_list_gad.h"
#include "viewer/view_manager.h"

namespace {

class WorkspaceListWindowAppTest : public started_app::StartedAppTest {
 protected:
  // The list as the application opens it (the Window menu opens it when it is closed).
  void OpenList() {
    ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
    palette_ = views_->GetWorkspaceListPalette();
    ASSERT_NE(palette_, nullptr);
    if (!palette_->IsVisible()) {
      ASSERT_EQ(ChooseMenuItemKW(palette_->GetMenuItem()), 1);
    }
    ASSERT_TRUE(RunUntil([&] { return ListWidget() != nullptr; }));
    Settle();
  }
  void Settle() {
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }
  QWidget* ListWidget() const {
    ZPFoldEntryListGad* gadget = palette_ ? palette_->GetListGadget() : nullptr;
    KWItem* item = gadget ? gadget->GetItem() : nullptr;
    return item ? qt_input::ItemWidget(item) : nullptr;
  }
  ZPFoldEntryListGad* Gadget() const { return palette_->GetListGadget(); }
  ZPFoldEntryListManager* Rows() const { return palette_->GetListManager(); }
  // The first row named `name`, or -1.
  int32_t RowOf(const std::string& name) const {
    for (int32_t row = 0; row < Rows()->UnfoldedCount(); ++row)
      if (Rows()->GetList()->GetEntryName(Rows()->GetEntry(row)) == name)
        return row;
    return -1;
  }
  // One notch of the wheel over the middle of the list, down when `notches` is negative.
  void Wheel(int notches) {
    QWidget* list = ListWidget();
    const QPointF at(list->rect().center());
    QWheelEvent event(at, list->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &event);
    Settle();
  }

  WSListPalette* palette_ = nullptr;
};

TEST_F(WorkspaceListWindowAppTest, TheListGrowsAndShrinksWithItsWindow) {
  OpenList();
  QWidget* list = ListWidget();
  QWidget* window = list->window();
  const QSize listBefore = list->size();
  const int32_t rowsBefore = Gadget()->GetVisibleRows();

  const QSize windowBefore = window->size();
  window->resize(windowBefore + QSize(120, 200));
  Settle();
  list = ListWidget();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->width(), listBefore.width() + 120);
  EXPECT_EQ(list->height(), listBefore.height() + 200);
  EXPECT_GT(Gadget()->GetVisibleRows(), rowsBefore);

  // And back below the size it opened at.
  window->resize(windowBefore - QSize(60, 100));
  Settle();
  list = ListWidget();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(window->size(), windowBefore - QSize(60, 100));
  EXPECT_EQ(list->width(), listBefore.width() - 60);
  EXPECT_EQ(list->height(), listBefore.height() - 100);
}

TEST_F(WorkspaceListWindowAppTest, TheWheelScrollsTheRows) {
  OpenList();
  // Three more pictures, every channel shown: more rows than the list holds.
  std::vector<std::string> files;
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    files.push_back(folder_ + "/" + name);
    std::unique_ptr<KWBitmap, void (*)(KWBitmap*)> picture(AllocBitmapKW(kwBitmapRGBA8, 8, 8),
                                                           FreeBitmapKW);
    ASSERT_EQ(WriteImageFileKW(files.back().c_str(), picture.get(), nullptr), 1);
  }
  ScriptedFileDialog dialog;
  PlainFootageChoice choice;
  KWFileDialogSink* previousDialog = SetFileDialogSinkKW(&dialog);
  KWChoiceDialogSink* previousChoice = SetChoiceDialogSinkKW(&choice);
  dialog.files = files;
  const bool opened = qt_input::ChooseMenuItem({"File", "Open Footage..."});
  SetChoiceDialogSinkKW(previousChoice);
  SetFileDialogSinkKW(previousDialog);
  ASSERT_TRUE(opened);
  Settle();
  palette_->ChooseDetailItem(3);
  Settle();
  ASSERT_GT(Rows()->UnfoldedCount(), Gadget()->GetVisibleRows()) << "nothing to scroll";
  Gadget()->SetTopEntry(0, true);
  Settle();

  Wheel(-1);
  const int32_t scrolled = Gadget()->TopEntry();
  EXPECT_GT(scrolled, 0) << "the wheel down scrolls the rows up";
  Wheel(1);
  EXPECT_EQ(Gadget()->TopEntry(), 0);
}

// The detail button's menu, as the user opens it: "Full Detail" shows every channel, and the
// fold triangle of an operator folds its channels away and brings them back.
TEST_F(WorkspaceListWindowAppTest, FullDetailShowsTheChannelsAndTheirTriangleFoldsThem) {
  OpenList();
  ASSERT_EQ(RowOf("Red Gain"), -1) << "the list starts with operators only";
  QWidget* button = qt_input::FindGadget(WSListPalette::kDetailMenuButtonId,
                                         ListWidget()->window()->windowTitle().toUtf8().data());
  ASSERT_NE(button, nullptr);
  bool chosen = false;
  QTimer chooser;
  chooser.setInterval(0);
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr || !menu->isVisible() || menu->windowHandle() == nullptr)
      return;
    chooser.stop();
    for (QAction* action : menu->actions())
      if (qt_input::ActionText(action) == "Full Detail") {
        chosen = true;
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                          menu->actionGeometry(action).center());
        return;
      }
    menu->close();
  });
  chooser.start();
  qt_input::Click(button, qt_input::Middle(button));
  RunUntil([&] { return !chooser.isActive(); });
  ASSERT_TRUE(chosen) << "no \"Full Detail\" in the menu";
  Settle();
  const int32_t gain = RowOf("Gain");
  ASSERT_GE(gain, 0);
  EXPECT_GT(RowOf("Red Gain"), gain) << "Full Detail shows the channels";

  ZPFoldEntry* entry = Rows()->GetEntry(gain);
  auto clickFold = [&] {
    KWCDrawInfo info(Gadget()->GetItem());
    ZPFoldEntryListGad::LineInfo line;
    ASSERT_TRUE(Gadget()->GetLineInfo(&info, entry, &line, false));
    qt_input::Click(ListWidget(), QPoint(line.fold.left + line.fold.width / 2,
                                         line.fold.top + line.fold.height / 2));
    Settle();
  };
  const int32_t rows = Rows()->UnfoldedCount();
  clickFold();
  EXPECT_EQ(RowOf("Red Gain"), -1) << "the triangle folds Gain's channels away";
  EXPECT_LT(Rows()->UnfoldedCount(), rows);
  clickFold();
  EXPECT_EQ(Rows()->UnfoldedCount(), rows);
  EXPECT_GT(RowOf("Red Gain"), gain);
}

}  // namespace
