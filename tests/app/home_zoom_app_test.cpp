// The Home zoom in the application started on the example workspace (Qt's offscreen
// platform): Ctrl+1 pressed on the keyboard and View > Home chosen from the menu bar step the
// view through the same zooms, 1:1, then fitted, then back to where the view was, and the
// menu's Home item says before each press which of them comes next.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <cmath>
#include <functional>
#include <string>

#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

class HomeZoomAppTest : public started_app::StartedAppTest {
 protected:
  void Key(Qt::Key key) {
    qt_input::TypeKeyToWindow(key, Qt::ControlModifier, qt_input::MainWindow());
    QApplication::processEvents();
  }

  // The View menu's Home item as the menu shows it on opening (its text names the next step).
  static QAction* HomeItem() {
    QAction* view = qt_input::FindMenuAction({"View"});
    if (view == nullptr || view->menu() == nullptr)
      return nullptr;
    emit view->menu()->aboutToShow();
    for (QAction* action : view->menu()->actions())
      if (qt_input::ActionText(action).rfind("Home", 0) == 0)
        return action;
    return nullptr;
  }
  static std::string HomeText() {
    QAction* item = HomeItem();
    return item ? qt_input::ActionText(item) : std::string();
  }
};

TEST_F(HomeZoomAppTest, CtrlOneAndViewHomeStepThroughTheSameZooms) {
  ASSERT_NE(views_, nullptr);
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  ZPView* view = views_->GetCurrentView();
  struct Way {
    const char* name;
    std::function<void()> home;
  };
  const Way ways[] = {
      {"Ctrl+1", [&] { Key(Qt::Key_1); }},
      {"View > Home",
       [&] {
         QAction* item = HomeItem();
         ASSERT_NE(item, nullptr);
         ASSERT_TRUE(item->isEnabled());
         item->trigger();
         QApplication::processEvents();
       }},
  };
  double fitted = 0.0;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    Key(Qt::Key_Minus);
    const double before = view->GetZoom();
    ASSERT_LT(before, 1.0);
    EXPECT_EQ(HomeText(), "Home: 100 %");
    way.home();
    EXPECT_DOUBLE_EQ(view->GetZoom(), 1.0);
    EXPECT_EQ(HomeText(), "Home: Fit in Window");
    way.home();
    EXPECT_NE(view->GetZoom(), 1.0);
    if (fitted == 0.0) fitted = view->GetZoom();
    EXPECT_DOUBLE_EQ(view->GetZoom(), fitted);
    EXPECT_EQ(HomeText(), "Home: Back to " + std::to_string(std::lround(before * 100.0)) + " %");
    way.home();
    EXPECT_DOUBLE_EQ(view->GetZoom(), before);
    EXPECT_EQ(HomeText(), "Home: 100 %");
  }
}

}  // namespace
