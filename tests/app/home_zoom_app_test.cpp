// The Home zoom in the application started on the example workspace (Qt's offscreen
// platform): Ctrl+1 pressed on the keyboard and View > Home chosen from the menu bar step the
// view through the same zooms, 1:1, then fitted, then back to where the view was.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <functional>

#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

class HomeZoomAppTest : public started_app::StartedAppTest {
 protected:
  void Key(Qt::Key key) {
    qt_input::KeyClick(qt_input::KeyTarget(), key, Qt::ControlModifier);
    QApplication::processEvents();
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
      {"View > Home", [&] { ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Home"})); }},
  };
  double fitted = 0.0;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    Key(Qt::Key_Minus);
    const double before = view->GetZoom();
    ASSERT_LT(before, 1.0);
    way.home();
    EXPECT_DOUBLE_EQ(view->GetZoom(), 1.0);
    way.home();
    EXPECT_NE(view->GetZoom(), 1.0);
    if (fitted == 0.0) fitted = view->GetZoom();
    EXPECT_DOUBLE_EQ(view->GetZoom(), fitted);
    way.home();
    EXPECT_DOUBLE_EQ(view->GetZoom(), before);
  }
}

}  // namespace
