#pragma once

// Pictures of the whole screen for the README, taken by the started-application tests when
// scripts/screenshots runs them on a real X server with VANDREL_SCREENSHOTS naming a folder.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/qt_input.h"

namespace screen_shot {

// The folder pictures go to, or null when none are wanted.
inline const char* Folder() {
  const char* folder = std::getenv("VANDREL_SCREENSHOTS");
  return folder && *folder ? folder : nullptr;
}

// Saves the whole screen as `name`.png in Folder(), with the main window shown and the palette
// window titled `window` (when given) in front; `pump` runs the application's messages while
// the window system draws what the last steps changed.
inline void Save(const std::function<void()>& pump, const char* name,
                 const char* window = nullptr) {
  const char* folder = Folder();
  if (!folder) return;
  // The tests drive the application without its event loop, which shows the main window.
  QMainWindow* main = qt_input::MainWindow();
  ASSERT_NE(main, nullptr);
  if (!main->isVisible()) {
    main->show();
    main->lower();
  }
  if (window != nullptr) {
    QWidget* shown = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top->windowTitle() == QString::fromUtf8(window)) shown = top;
    ASSERT_NE(shown, nullptr) << window << " is not on the screen";
    shown->raise();
  }
  for (int round = 0; round < 20; ++round) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QString path = QString::fromStdString(std::string(folder) + "/" + name + ".png");
  EXPECT_TRUE(screen->grabWindow(0).save(path)) << path.toStdString();
}

// Hides (or shows again) the palette window named `window` with its View > Window item, so
// that a picture shows what lies under a palette its scenario does not use, or does not use
// at that step.
inline void Hide(const std::function<void()>& pump, const std::string& window,
                 bool hide = true) {
  if (!Folder()) return;
  QAction* windows = qt_input::FindMenuAction({"View", "Window"});
  ASSERT_TRUE(windows && windows->menu());
  const std::string verb = hide ? "Hide " : "Show ";
  bool done = false;
  for (QAction* action : windows->menu()->actions()) {
    const std::string text = qt_input::ActionText(action);
    if (text.rfind(verb, 0) == 0 && text.substr(verb.size()) == window) {
      action->trigger();
      done = true;
    }
  }
  EXPECT_TRUE(done) << "View > Window has no item \"" << verb << window << "\"";
  pump();
}
inline void Show(const std::function<void()>& pump, const std::string& window) {
  Hide(pump, window, false);
}

}  // namespace screen_shot
