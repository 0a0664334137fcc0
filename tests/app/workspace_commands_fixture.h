/*
 * Gives each test a fresh ZPHostApp whose file dialog and load and save events are under the
 * test's control. SetUp installs dialog_ as the dialog sink and registers NoteEvent as the event
 * observer; TearDown undoes this in reverse. Tests write workspace scripts into folder_, run a
 * command on app_, then compare the recent list, the pending notifications and the recorded
 * messages with expected values.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/descriptor_manager.h"
#include "document/operator_manager.h"
#include "document/workspace.h"
#include "platform/kw/xfer_events.h"
#include "platform/ui/file_dialog.h"
#include "tests/document/script_interpreter_kind.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/scripted_file_dialog.h"

// A real application without a user interface, with an operator kind for scripts, a scripted
// file dialog and a record of the load and save events.
class WorkspaceCommandsTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    // Must be registered before a test opens a workspace, because the NewOperator lines from
    // WriteWorkspace name this class id.
    app_->GetDescriptorManager()->AddDescriptor(std::make_unique<ScriptKindDesc>());
    previousDialog_ = SetFileDialogSinkKW(&dialog_);
    AddXferObserverKW(&WorkspaceCommandsTest::NoteEvent, this);
  }
  void TearDown() override {
    // The observer holds a raw pointer to this fixture, so it is removed with the same function
    // and pointer before the fixture goes away.
    RemoveXferObserverKW(&WorkspaceCommandsTest::NoteEvent, this);
    SetFileDialogSinkKW(previousDialog_);
    app_.reset();
    HostAppTest::TearDown();
  }

  static void NoteEvent(KWXferEvent event, const char* path, void* user) {
    auto* test = static_cast<WorkspaceCommandsTest*>(user);
    // Any event other than a load is recorded as "save ".
    test->events_.push_back((event == kKWXferLoad ? "load " : "save ") + std::string(path));
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  std::string WriteFile(const std::string& name, const std::string& text) const {
    const std::string path = Path(name);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A workspace script of `version` ("3 5") with operators of ids 1 to `operators`, the first
  // used from the workspace root, ending as every save ends.
  std::string WriteWorkspace(const std::string& name, const char* version, int32_t operators) const {
    std::string text = std::string("ScriptInfo ") + version + " 1 \"test\"\n";
    for (int32_t id = 1; id <= operators; ++id) {
      // Two 32-bit parts and the longest id make a line of 46 characters, which fits.
      char line[96];
      std::snprintf(line, sizeof line, "NewOperator 0x%08x 0x%08x %d\n",
                    ScriptKindDesc::kID.PartA(), ScriptKindDesc::kID.PartB(), id);
      text += line;
    }
    // Without operators there is no id 1 to select or connect.
    if (operators > 0)
      text += "SetCurrentOperator 1\nMakeConnection 0 0\n";
    text += "CurrentFrame 0\nAudioSetup\nPlayRange 0 -1\n";
    return WriteFile(name, text);
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::vector<std::string> Recent() const {
    std::vector<std::string> entries;
    for (int32_t i = 0; i < kRecentWorkspaces; ++i)
      entries.emplace_back(app_->GetRecentWorkspace(i));
    return entries;
  }
  void SetRecent(const std::vector<std::string>& entries) {
    // Every slot is written, so entries missing from the argument become empty; text beyond 511
    // characters is cut.
    for (int32_t i = 0; i < kRecentWorkspaces; ++i)
      std::snprintf(app_->GetRecentWorkspace(i), 512, "%s",
                    i < static_cast<int32_t>(entries.size()) ? entries[i].c_str() : "");
  }
  // "/jobs/w0.vwk" to "/jobs/w9.vwk".
  static std::vector<std::string> FullList() {
    std::vector<std::string> entries;
    for (int32_t i = 0; i < kRecentWorkspaces; ++i)
      entries.push_back("/jobs/w" + std::to_string(i) + ".vwk");
    return entries;
  }
  uint32_t TakePending() {
    ZPNotificationManager& notes = app_->GetNotificationManager();
    // Read before clearing: a second call reports only what was posted since the first.
    const uint32_t pending = notes.GetPendingNotifications(nullptr);
    notes.ClearPendingNotifications(0xFFFFFFFFu, nullptr);
    return pending;
  }
  ZPOperator* Op(uint32_t id) const {
    return app_->GetOperatorManager()->FindOperatorByIDWithoutOffset(id);
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const KWRecordingSink::Entry& entry : GetRecordingSinkKW()->Entries())
      texts.push_back(entry.text);
    return texts;
  }

  std::unique_ptr<ZPHostApp> app_;
  ScriptedFileDialog dialog_;
  std::vector<std::string> events_;

 private:
  KWFileDialogSink* previousDialog_ = nullptr;
};
