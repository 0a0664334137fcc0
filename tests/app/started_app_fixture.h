#pragma once

// The application started as `vandrel` starts it, on the example workspace or on none, on Qt's
// offscreen platform, from the build's application folder or the tracking tests' one, with its
// settings in a folder of its own; and what the tests look at in it: grabs of palettes and
// colours with a tolerance.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/host_app.h"
#include "app/internal_error_handler.h"
#include "app/startup.h"
#include "document/route_desc.h"
#include "platform/kw/env.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kwclass/job.h"
#include "platform/ui/gadget_palette.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace started_app {

// The Edit menu's Undo item, and the same step as the views' action.
inline constexpr int32_t kItemUndo = 201;
inline constexpr uint32_t kUndo = 29;

// Picture `n` of a numbered sequence `stem` in `folder`, as the footage reader finds it.
inline std::string FileOf(const std::string& folder, const char* stem, int32_t n) {
  char name[64];
  std::snprintf(name, sizeof name, "/%s.%04d.png", stem, n);
  return folder + name;
}

struct Rgb {
  int r;
  int g;
  int b;
};

inline bool Near(const Rgb& a, const Rgb& b, int tolerance = 1) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// A 0xRRGGBB colour.
inline Rgb ToRgb(uint32_t colour) {
  return {int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF)};
}

inline std::string Text(const Rgb& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
         ")";
}

// A grab of a palette's window, or of the main window's client area, freed with the object.
class Grab {
 public:
  explicit Grab(KWPalette* palette) : bitmap_(palette ? GrabPaletteKW(palette) : nullptr) {}
  explicit Grab(KWNativeBitmap* bitmap) : bitmap_(bitmap) {}
  ~Grab() { FreeNativeBitmapKW(bitmap_); }
  Grab(const Grab&) = delete;
  Grab& operator=(const Grab&) = delete;

  bool Valid() const { return bitmap_ != nullptr; }
  bool Contains(int32_t x, int32_t y) const {
    return bitmap_ && x >= 0 && y >= 0 && x < bitmap_->width && y < bitmap_->height;
  }
  // 32-bit pixels are stored blue, green, red.
  Rgb At(int32_t x, int32_t y) const {
    const uint8_t* p = bitmap_->bits + static_cast<size_t>(y) * bitmap_->rowBytes + 4 * x;
    return {p[2], p[1], p[0]};
  }

 private:
  KWNativeBitmap* bitmap_;
};

// Each test starts the whole application in its process: a suite built on this fixture is
// named under ALONE in tests/CMakeLists.txt, so that every test gets a process of its own.
class StartedAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vandrel-app-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    Remember("VANDREL_APP_DIR", AppDir().c_str());
    Remember("XDG_CONFIG_HOME", folder_.c_str());
    const std::string workspace = Workspace();
    // An application started before in this process left its menus, which bind its key
    // sections, the tick switch it turned off while going, and the mark that the command line
    // has opened its workspace.
    ClearMenuBarKW();
    GetEnvKW().tickSwitch = 1;
    SetCommandLineWorkspaceFlagZP(false);
    savedCommandLine_ = GetEnvKW().commandLine;
    std::vector<std::string> arguments = {"vandrel"};
    BeforeStart(&arguments);
    if (!workspace.empty())
      arguments.push_back(workspace);
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(argument.c_str());
    startup_ = StartVandrelZP(static_cast<int>(argv.size()), argv.data());
    ASSERT_NE(startup_.app, nullptr);
    ASSERT_FALSE(startup_.headless);
    app_ = startup_.app.get();
    views_ = app_->GetViewManager();
  }
  void TearDown() override {
    if (app_)
      app_->CleanUp();
    // The running application survives an internal check that fails, for the user's sake; in a
    // test it is a failure all the same, unless the test is about it.
    if (app_ && app_->GetInternalErrorHandler() && !allowInternalErrors_) {
      EXPECT_EQ(app_->GetInternalErrorHandler()->GetFailureCount(), 0)
          << "an internal check failed in the running application (its place is on stderr)";
    }
    startup_.app.reset();
    ClearMenuBarKW();
    GetEnvKW().tickSwitch = 1;
    GetEnvKW().screenMode = 0;
    // The start took the arguments as the process's command line, and may have left the mark
    // that it opened a workspace: later applications of the process must not find them.
    GetEnvKW().commandLine = savedCommandLine_;
    SetCommandLineWorkspaceFlagZP(false);
    for (auto& [name, value] : saved_) {
      if (value.has_value())
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    std::filesystem::remove_all(folder_);
  }

  // Program switches and the platform's environment of a test, before the application starts;
  // the workspace follows the switches.
  virtual void BeforeStart(std::vector<std::string>* /*arguments*/) {}
  // The application folder it starts from.
  virtual std::string AppDir() { return VANDREL_APP_DIR; }
#ifdef VANDREL_TRACKER_TEST_APP
  // The tracking tests' application folder: the build's trees and plug-ins, the tracking test
  // operators and the moving-square workspace.
  static std::string TrackingAppDir() { return VANDREL_TRACKER_TEST_APP; }
#endif
  // The workspace the application opens (made before the start, in folder_ when it is the
  // test's own); empty starts it without one, as a user starts the program.
  virtual std::string Workspace() {
    return VANDREL_SOURCE_DIR "/data/examples/example.vwk";
  }

  void Remember(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value, 1);
  }

  // Runs the event loop and the job rounds until `done` or 30 seconds have gone.
  bool RunUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      app_->PumpMessages();
      RunJobsKW();
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  // The operator the current view shows, once a view is current (the example's gain), or null.
  ZPOperator* ShownOperator() {
    if (views_ == nullptr || !RunUntil([&] { return views_->GetCurrentView() != nullptr; }))
      return nullptr;
    ZPRouteDesc* route = views_->GetCurrentView()->GetRoute();
    return route != nullptr ? route->GetOperator() : nullptr;
  }

  std::string folder_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::vector<std::string> savedCommandLine_;
  ZPStartup startup_;
  ZPHostApp* app_ = nullptr;
  ZPViewManager* views_ = nullptr;
  // Set by a test that makes internal checks fail on purpose.
  bool allowInternalErrors_ = false;
};

}  // namespace started_app
