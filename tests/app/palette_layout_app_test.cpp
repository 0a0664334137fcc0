// Where the started application puts its windows on a screen of a common size, and that the
// places a user gives the palettes stay: the main window takes the screen's free area, the
// palettes of the example go along its right and bottom edges, none over another nor off the
// screen, and a palette the user moved is where it was after the operator changes, after the
// workspace is opened again and after a restart.
//
// On Qt's offscreen platform the screen is the test's own; scripts/test-xcb runs the same
// tests on an X server (Xvfb with a window manager) at each size, where the window manager
// frames and places the windows itself.

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QRect>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "palettes/workspace_list_palette.h"
#include "channels/channel_header.h"
#include "platform/kw/menu.h"
#include "platform/ui/draw_info.h"
#include "tests/app/screen_size_fixture.h"
#include "tests/support/qt_input.h"
#include "timeline/fold_entry_list_gad.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using screen_size::Outer;
using screen_size::PaletteWindows;
using screen_size::ScreenSize;

// The height of a title bar, at the least.
constexpr int kTitleBar = 16;

class PaletteLayoutAppTest : public screen_size::ScreenSizeAppTest,
                             public ::testing::WithParamInterface<ScreenSize> {
 protected:
  ScreenSize Size() const override { return GetParam(); }

  // The palette window titled `title`, shown; null when there is none.
  static QWidget* Window(const char* title) {
    for (QWidget* window : PaletteWindows())
      if (window->windowTitle() == QString::fromUtf8(title))
        return window;
    return nullptr;
  }

  // Clicks the operator's row in the Workspace window, as a user makes it the current one.
  void SelectInWorkspaceWindow(const std::string& name) {
    WSListPalette* palette = views_->GetWorkspaceListPalette();
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(RunUntil([&] {
      return palette->IsVisible() && palette->GetListGadget() != nullptr &&
             qt_input::ItemWidget(palette->GetListGadget()->GetItem()) != nullptr;
    }));
    ZPFoldEntryListManager* manager = palette->GetListManager();
    manager->UnfoldAll();
    for (int32_t row = 0; row < manager->UnfoldedCount(); ++row) {
      ZPFoldEntry* entry = manager->GetEntry(row);
      ChannelHeader* channel = entry != nullptr ? entry->GetChannel() : nullptr;
      ZPOperator* op = channel != nullptr ? channel->GetOperator() : nullptr;
      if (op == nullptr || channel != op->RootChannel() || entry->IsBranchEntry() ||
          manager->GetList()->GetEntryName(entry) != name)
        continue;
      ZPFoldEntryListGad* gadget = palette->GetListGadget();
      gadget->SetTopEntry(row, true);
      Settle();
      KWCDrawInfo info(gadget->GetItem());
      ZPFoldEntryListGad::LineInfo line;
      ASSERT_TRUE(gadget->GetLineInfo(&info, entry, &line, false));
      QWidget* widget = qt_input::ItemWidget(gadget->GetItem());
      ASSERT_NE(widget, nullptr);
      qt_input::Click(widget,
                      QPoint(line.name.left + 4, line.name.top + gadget->GetRowHeight() / 2));
      Settle();
      return;
    }
    FAIL() << "no row of " << name << " in the Workspace window";
  }
};

TEST_P(PaletteLayoutAppTest, TheFirstStartFitsTheScreenWithThePalettesApart) {
  if (!OnTheScreenSize())
    GTEST_SKIP() << "the X server's screen has another size";
  QMainWindow* main = qt_input::MainWindow();
  ASSERT_NE(main, nullptr);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The main window takes the screen's free area.
  EXPECT_TRUE(screen.contains(main->frameGeometry()))
      << screen_size::Text(main->frameGeometry()) << " on " << screen_size::Text(screen);
  EXPECT_GE(main->frameGeometry().width() * 10, screen.width() * 9);
  EXPECT_GE(main->frameGeometry().height() * 10, screen.height() * 9);

  // The example's palettes: every one on the screen; on a large screen none over another,
  // on a small one, where they cannot all be apart, each with some of its title bar free, so
  // that each can be reached and moved.
  const bool large = GetParam().width >= 1920;
  const std::vector<QWidget*> palettes = PaletteWindows();
  EXPECT_GE(palettes.size(), 8u);
  for (QWidget* palette : palettes)
    EXPECT_TRUE(screen.contains(Outer(palette)))
        << palette->windowTitle().toStdString() << " at " << screen_size::Text(Outer(palette));
  for (size_t i = 0; i < palettes.size(); ++i) {
    const QRect geometry = palettes[i]->geometry();
    QRegion bar(QRect(geometry.left(), geometry.top() - kTitleBar, geometry.width(), kTitleBar));
    for (size_t j = 0; j < palettes.size(); ++j) {
      if (j == i)
        continue;
      if (large && j > i) {
        EXPECT_FALSE(Outer(palettes[i]).intersects(Outer(palettes[j])))
            << palettes[i]->windowTitle().toStdString() << " "
            << screen_size::Text(Outer(palettes[i])) << " and "
            << palettes[j]->windowTitle().toStdString() << " "
            << screen_size::Text(Outer(palettes[j]));
      }
      bar -= Outer(palettes[j]);
    }
    EXPECT_FALSE(bar.isEmpty()) << "the title bar of " << palettes[i]->windowTitle().toStdString()
                                << " is hidden";
  }

  // On a large screen none hides the middle of the picture.
  if (large) {
    const QWidget* client = main->centralWidget();
    ASSERT_NE(client, nullptr);
    const QPoint centre = client->mapToGlobal(client->rect().center());
    for (QWidget* palette : palettes)
      EXPECT_FALSE(Outer(palette).contains(centre)) << palette->windowTitle().toStdString();

    // Nor any of the picture itself: the palettes go beside it.
    ZPViewPane* pane = views_->GetPane(0);
    ASSERT_NE(pane, nullptr);
    const QRect picture = screen_size::PictureOnScreen(pane);
    ASSERT_FALSE(picture.isEmpty());
    for (QWidget* palette : palettes)
      EXPECT_FALSE(Outer(palette).intersects(picture))
          << palette->windowTitle().toStdString() << " " << screen_size::Text(Outer(palette))
          << " over the picture " << screen_size::Text(picture);
  }
}

TEST_P(PaletteLayoutAppTest, APaletteTheUserMovedStaysThroughOperatorChangesOpensAndRestarts) {
  if (!OnTheScreenSize())
    GTEST_SKIP() << "the X server's screen has another size";
  QWidget* toolbar = Window("Toolbar");
  ASSERT_NE(toolbar, nullptr);
  // The user drags it to the screen's upper left corner (the window manager moves it).
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint place = screen.topLeft() + QPoint(60, 90);
  toolbar->move(place);
  ASSERT_TRUE(RunUntil([&] { return toolbar->pos() == place; }));
  const QRect moved = toolbar->geometry();

  // Another operator becomes the current one, and the gain again.
  SelectInWorkspaceWindow("Footage");
  SelectInWorkspaceWindow("Gain");
  toolbar = Window("Toolbar");
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(screen_size::Text(toolbar->geometry()), screen_size::Text(moved));

  // The workspace opened again.
  ASSERT_TRUE(OpenExampleAgain());
  toolbar = Window("Toolbar");
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(screen_size::Text(toolbar->geometry()), screen_size::Text(moved));

  // The application quit and started again.
  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_TRUE(RunUntil([&] { return Window("Toolbar") != nullptr; }));
  Settle();
  EXPECT_EQ(screen_size::Text(Window("Toolbar")->geometry()), screen_size::Text(moved));
}

INSTANTIATE_TEST_SUITE_P(Screens, PaletteLayoutAppTest,
                         ::testing::Values(ScreenSize{1920, 1080}, ScreenSize{1366, 768}),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
