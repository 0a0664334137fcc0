// The started application as a desktop user meets it: keys typed while a palette window has
// the keyboard reach the application, and the panes follow the main window's size.

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/ui/application.h"
#include "tests/app/started_app_fixture.h"
#include "viewer/pane_layout.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_pane.h"

namespace {

class DesktopTest : public started_app::StartedAppTest {
 protected:
  static QMainWindow* MainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<QMainWindow*>(widget))
        return window;
    return nullptr;
  }
  // The floating palettes' windows: windows of the main window (not its menus).
  static std::vector<QWidget*> PaletteWindows(QMainWindow* main) {
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->parentWidget() == main && widget->windowType() != Qt::Popup)
        windows.push_back(widget);
    return windows;
  }
  // The global time in frames.
  double Frame() const { return app_->GetTimeManager()->GetGlobalTime().value; }
};

TEST_F(DesktopTest, AKeyAPaletteDoesNotUseStepsTheFrameAfterAnOpen) {
  QMainWindow* main = MainWindow();
  ASSERT_NE(main, nullptr);
  const std::vector<QWidget*> palettes = PaletteWindows(main);
  ASSERT_FALSE(palettes.empty());
  for (QWidget* palette : palettes)
    EXPECT_TRUE(palette->testAttribute(Qt::WA_ShowWithoutActivating))
        << palette->windowTitle().toStdString();

  const double before = Frame();
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(palettes.front(), &right);
  EXPECT_NEAR(Frame(), before + 1, 1e-6);
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QApplication::sendEvent(palettes.back(), &end);
  EXPECT_NEAR(Frame(), 47, 1e-6) << "the example's last frame";
}

// The panes fill the client area at its new size, as the layout function places them for it,
// keeping the view; fit (Ctrl+0) then fits the picture into the new pane.
TEST_F(DesktopTest, ResizingTheMainWindowLaysThePanesOutAgainAndFitUsesTheNewSize) {
  QMainWindow* main = MainWindow();
  ASSERT_NE(main, nullptr);
  main->show();
  ZPView* view = views_->GetCurrentView();
  ASSERT_NE(view, nullptr);
  const int32_t layouts = views_->GetSetupPanesCount();

  for (const QSize size : {QSize(1600, 1000), QSize(900, 700)}) {
    main->resize(size);
    KWRectT<int32_t> area;
    ASSERT_TRUE(RunUntil([&] {
      const KWWindow* container = views_->GetPaneContainer(0);
      return GetAppClientAreaKW(&area) && container != nullptr && container->rect == area &&
             area.width == main->centralWidget()->width();
    })) << size.width() << " x " << size.height();
    EXPECT_GT(area.height, size.height() - 100);
    const std::vector<ZPPaneSlot> places =
        PaneLayoutZP(ZPViewManager::GetViewPaneMode(0), area.width, area.height);
    ASSERT_FALSE(places.empty());
    for (const ZPPaneSlot& slot : places) {
      ZPViewPane* pane = views_->GetPane(static_cast<uint32_t>(slot.offset));
      ASSERT_NE(pane, nullptr);
      const KWItem* gadget = pane->Gadget();
      EXPECT_EQ((KWRectT<int32_t>{gadget->left, gadget->top, gadget->width, gadget->height}),
                slot.rect);
    }
    EXPECT_EQ(views_->GetCurrentView(), view) << "the view is kept";

    QKeyEvent fit(QEvent::KeyPress, Qt::Key_0, Qt::ControlModifier, QStringLiteral("0"));
    QApplication::sendEvent(main, &fit);
    const KWRectT<int32_t>& inside = view->GetPane()->GetRect();
    EXPECT_DOUBLE_EQ(view->GetZoom(), std::min(inside.width / 640.0, inside.height / 360.0));
  }
  EXPECT_EQ(views_->GetSetupPanesCount(), layouts + 2) << "one layout per settled size";
}

}  // namespace
