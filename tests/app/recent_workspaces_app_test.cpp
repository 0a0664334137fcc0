// The running application (`vandrel`, Qt's offscreen platform) keeps File > Recent Workspaces
// across a restart: a workspace saved under a name is listed, the application quits and starts
// again with the same settings folder, and the list is in the File menu from the start, its
// item opening the workspace.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "app/startup.h"
#include "core/notification_manager.h"
#include "platform/kw/env.h"
#include "platform/kw/menu.h"
#include "platform/kw/user_message.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"

namespace {

class RecentWorkspacesAppTest : public started_app::StartedAppTest {
 protected:
  void SetUp() override {
    StartedAppTest::SetUp();
    if (HasFatalFailure())
      return;
    previousSink_ = SetMessageSinkKW(&messages_);
    previousDialog_ = SetFileDialogSinkKW(&dialog_);
  }
  void TearDown() override {
    SetFileDialogSinkKW(previousDialog_);
    SetMessageSinkKW(previousSink_);
    StartedAppTest::TearDown();
  }

  bool ChooseWithFiles(std::initializer_list<const char*> path,
                       const std::vector<std::string>& files) {
    dialog_.files = files;
    const bool chosen = qt_input::ChooseMenuItem(path);
    dialog_.files.clear();
    app_->GetNotificationManager().ProcessNotifications();
    return chosen;
  }

  // File > Quit, the loop run out as the program's main does, then `vandrel` started again
  // without a workspace, as a user starts it, in the same settings folder.
  void QuitAndStartAgain() {
    ASSERT_TRUE(ChooseWithFiles({"File", "Quit"}, {}));
    ASSERT_TRUE(app_->QuitRequested());
    app_->Loop();
    app_ = nullptr;
    views_ = nullptr;
    startup_.app.reset();
    ClearMenuBarKW();
    GetEnvKW().tickSwitch = 1;
    SetCommandLineWorkspaceFlagZP(false);
    GetEnvKW().commandLine = savedCommandLine_;
    const char* argv[] = {"vandrel"};
    startup_ = StartVandrelZP(1, argv);
    ASSERT_NE(startup_.app, nullptr);
    app_ = startup_.app.get();
    views_ = app_->GetViewManager();
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }

  KWRecordingSink messages_;
  ScriptedFileDialog dialog_;
  KWMessageSink* previousSink_ = nullptr;
  KWFileDialogSink* previousDialog_ = nullptr;
};

TEST_F(RecentWorkspacesAppTest, TheListIsInTheFileMenuAfterARestart) {
  const std::string saved = folder_ + "/kept.vwk";
  ASSERT_TRUE(ChooseWithFiles({"File", "Save Workspace As..."}, {saved}));
  ASSERT_TRUE(std::filesystem::exists(saved));
  ASSERT_EQ(std::string(app_->GetRecentWorkspace(0)), saved);
  ASSERT_NE(qt_input::FindMenuAction({"File", "Recent Workspaces", saved.c_str()}), nullptr);

  QuitAndStartAgain();
  if (HasFatalFailure())
    return;
  ASSERT_EQ(std::string(app_->GetRecentWorkspace(0)), saved) << "the settings kept the entry";
  EXPECT_TRUE(app_->GetWorkspaceFullName().empty());
  ASSERT_NE(qt_input::FindMenuAction({"File", "Recent Workspaces", saved.c_str()}), nullptr)
      << "File > Recent Workspaces lists the saved workspace after the restart";

  ASSERT_TRUE(ChooseWithFiles({"File", "Recent Workspaces", saved.c_str()}, {}));
  EXPECT_EQ(app_->GetWorkspaceFullName(), saved);
}

}  // namespace
