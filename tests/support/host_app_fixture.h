#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/script_engine.h"
#include "document/script_manager.h"
#include "platform/kw/env.h"
#include "platform/kw/user_message.h"

// A host that records the workspace files it is asked to open and save.
class RecordingHost : public ZPHostApp {
 public:
  RecordingHost() : ZPHostApp("vandrel-test", nullptr, nullptr, 0, 1, 0) {}

  int32_t OpenWorkspace(const char* path) override {
    opened.emplace_back(path ? path : "");
    return 0;
  }
  int32_t SaveWorkspace(const char* path) override {
    saved.emplace_back(path ? path : "");
    return realSaves ? ZPHostApp::SaveWorkspace(path) : 0;
  }

  std::vector<std::string> opened;
  std::vector<std::string> saved;
  // Saves are recorded and then really written (and so clear the dirty flag).
  bool realSaves = false;
};

// Each test gets its own settings folder (outside the process's private temporary folder,
// which the host removes when it goes) and no modal state.
class HostAppTest : public ::testing::Test {
 protected:
  static constexpr int32_t kPatientScriptTimeOutMs = 120000;

  void SetUp() override {
    previousUserFolder_ = GetEnvKW().userFolder;
    previousAppFolder_ = GetEnvKW().appFolder;
    GetEnvKW().appFolder = VANDREL_APP_DIR;
    std::string pattern = (std::filesystem::temp_directory_path() / "host-app-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    GetEnvKW().userFolder = folder_;
    GetEnvKW().modalState = 0;
    GetRecordingSinkKW()->Clear();
    // Expressions wait for their answer, not for the clock: a loaded or instrumented machine
    // may take seconds over one.
    ZPScriptEngine::SetDefaultTimeOutMs(kPatientScriptTimeOutMs);
  }
  void TearDown() override {
    ZPScriptEngine::SetDefaultTimeOutMs(ZPScriptEngine::kDefaultTimeOutMs);
    GetEnvKW().modalState = 0;
    GetEnvKW().tickSwitch = 1;
    GetEnvKW().userFolder = previousUserFolder_;
    GetEnvKW().appFolder = previousAppFolder_;
    std::filesystem::remove_all(folder_);
  }

  std::string folder_;

 private:
  std::string previousUserFolder_;
  std::string previousAppFolder_;
};

// A host with a fresh current workspace; scripts are written plain and messages suppressed.
class WorkspaceHostTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    if (HasFatalFailure()) return;
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    workspace_ = app_->CreateNewCurrentWorkspace();
    ASSERT_NE(workspace_, nullptr);
    scripts_ = app_->GetScriptManager();
    scripts_->SetScramble(0);
    scripts_->SetSuppressMessages(1);
  }
  void TearDown() override {
    app_.reset();
    HostAppTest::TearDown();
  }

  std::unique_ptr<ZPHostApp> app_;
  ZPWorkspace* workspace_ = nullptr;
  ZPScriptManager* scripts_ = nullptr;
};
