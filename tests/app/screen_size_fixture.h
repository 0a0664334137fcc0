#pragma once

// The started application on a screen of a given size: on Qt's offscreen platform a screen of
// the test's own; on the xcb platform (scripts/test-xcb sets QT_QPA_PLATFORM=xcb and runs an X
// server of each size) the X server's screen, the tests of the other sizes skipped. And what
// the tests of windows' places look at: the palette windows that are shown, their frames.

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "app/startup.h"
#include "platform/kw/env.h"
#include "platform/kw/menu.h"
#include "platform/ui/file_dialog.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"

namespace screen_size {

struct ScreenSize {
  int width;
  int height;
};

inline std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

inline bool OnXcb() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform != nullptr && std::string(platform).rfind("xcb", 0) == 0;
}

// The application's floating windows that are shown: its palettes, not the main window, its
// menus, tooltips or the dialogs it waits on.
inline std::vector<QWidget*> PaletteWindows() {
  std::vector<QWidget*> windows;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || !top->isWindow() || qobject_cast<QMainWindow*>(top) != nullptr ||
        qobject_cast<QMenu*>(top) != nullptr || qobject_cast<QDialog*>(top) != nullptr)
      continue;
    const Qt::WindowType type = top->windowType();
    if (type == Qt::Tool || type == Qt::Dialog || type == Qt::Window)
      windows.push_back(top);
  }
  return windows;
}

// The room a window takes on the screen, its frame included.
inline QRect Outer(const QWidget* window) { return window->frameGeometry(); }

class ScreenSizeAppTest : public started_app::StartedAppTest {
 protected:
  virtual ScreenSize Size() const = 0;

  void BeforeStart(std::vector<std::string>* /*arguments*/) override {
    if (OnXcb())
      return;
    const ScreenSize size = Size();
    const std::string config = folder_ + "/screens.json";
    std::ofstream(config) << R"({"screens": [{"name": "screen-1", "x": 0, "y": 0, "width": )"
                          << size.width << R"(, "height": )" << size.height
                          << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    Remember("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str());
  }
  void SetUp() override {
    StartedAppTest::SetUp();
    if (HasFatalFailure())
      return;
    previousDialog_ = SetFileDialogSinkKW(&dialog_);
    Settle();
  }
  void TearDown() override {
    SetFileDialogSinkKW(previousDialog_);
    StartedAppTest::TearDown();
  }

  // Whether the screen has the size the test is about (always on the offscreen platform).
  bool OnTheScreenSize() const {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return screen.width() == Size().width && screen.height() == Size().height;
  }

  // Lets the event loop and the window manager place and show what the last step opened: the
  // loop runs until the shown windows and their places have stayed the same for a few rounds.
  void Settle() {
    std::string last;
    int same = 0;
    RunUntil([&] {
      std::string now;
      for (QWidget* window : PaletteWindows())
        now += window->windowTitle().toStdString() + Text(window->frameGeometry()) + ";";
      same = now == last ? same + 1 : 0;
      last = now;
      return same >= (OnXcb() ? 30 : 5);
    });
  }

  // File > Open Workspace on the example, which is open.
  bool OpenExampleAgain() {
    dialog_.files = {std::string(VANDREL_SOURCE_DIR) + "/data/examples/example.vwk"};
    const bool chosen = qt_input::ChooseMenuItem({"File", "Open Workspace..."});
    dialog_.files.clear();
    Settle();
    return chosen;
  }

  // Quits as the user does (the settings saved) and starts the application again on the
  // example with the same settings.
  void Restart() {
    SetFileDialogSinkKW(previousDialog_);
    app_->CleanUp();
    startup_.app.reset();
    app_ = nullptr;
    ClearMenuBarKW();
    GetEnvKW().tickSwitch = 1;
    SetCommandLineWorkspaceFlagZP(false);
    const std::string example = std::string(VANDREL_SOURCE_DIR) + "/data/examples/example.vwk";
    std::vector<const char*> argv = {"vandrel", example.c_str()};
    startup_ = StartVandrelZP(static_cast<int>(argv.size()), argv.data());
    ASSERT_NE(startup_.app, nullptr);
    app_ = startup_.app.get();
    views_ = app_->GetViewManager();
    previousDialog_ = SetFileDialogSinkKW(&dialog_);
    Settle();
  }

  ScriptedFileDialog dialog_;

 private:
  KWFileDialogSink* previousDialog_ = nullptr;
};

}  // namespace screen_size
