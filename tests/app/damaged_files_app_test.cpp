// Damaged files opened as a user opens them, in the running application. A damaged workspace
// chosen in File > Open Workspace is refused with one message; the open workspace, its file
// and the recent list stay as they were, and a later save and quit leave the damaged file
// alone. A file that is no image, opened as footage, says why in one message.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/notification_manager.h"
#include "document/workspace.h"
#include "platform/kw/node_list.h"
#include "platform/kw/user_message.h"
#include "platform/ui/choice_dialog.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/plain_footage_choice.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class DamagedFilesAppTest : public started_app::StartedAppTest {
 protected:
  // A copy of the example, so that the test's saves go to its own folder.
  std::string Workspace() override {
    const std::string copy = folder_ + "/open.vwk";
    std::filesystem::copy_file(std::string(VANDREL_SOURCE_DIR) + "/data/examples/example.vwk",
                               copy);
    return copy;
  }
  void SetUp() override {
    StartedAppTest::SetUp();
    if (HasFatalFailure())
      return;
    previousSink_ = SetMessageSinkKW(&messages_);
    previousDialog_ = SetFileDialogSinkKW(&dialog_);
    previousChoice_ = SetChoiceDialogSinkKW(&choice_);
  }
  void TearDown() override {
    SetChoiceDialogSinkKW(previousChoice_);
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
  std::vector<std::string> Recent() const {
    std::vector<std::string> entries;
    for (int32_t i = 0; i < kRecentWorkspaces; ++i)
      entries.emplace_back(app_->GetRecentWorkspace(i));
    return entries;
  }
  int32_t OperatorCount() const {
    ZPWorkspace* workspace = app_->GetCurrentWorkspace();
    return workspace ? static_cast<int32_t>(List_Entries(&workspace->GetOperatorList())) : -1;
  }

  KWRecordingSink messages_;
  ScriptedFileDialog dialog_;
  PlainFootageChoice choice_;
  KWChoiceDialogSink* previousChoice_ = nullptr;
  KWMessageSink* previousSink_ = nullptr;
  KWFileDialogSink* previousDialog_ = nullptr;
};

TEST_F(DamagedFilesAppTest, DamagedFilesAreRefusedAndNeverSavedOver) {
  const std::string open = folder_ + "/open.vwk";
  ASSERT_EQ(app_->GetWorkspaceFullName(), open);
  const std::vector<std::string> recent = Recent();
  const int32_t operators = OperatorCount();
  ASSERT_EQ(operators, 2);

  // The example cut in the middle of a line, and bytes that are no workspace at all.
  const std::string example = ReadBytes(open);
  const std::string cut = folder_ + "/cut.vwk";
  WriteBytes(cut, example.substr(0, example.size() / 2));
  ASSERT_TRUE(std::isalpha(static_cast<unsigned char>(example[example.size() / 2 - 1])));
  const std::string random = folder_ + "/random.vwk";
  std::mt19937 bytes(7);
  std::string noise(4096, '\0');
  for (char& c : noise)
    c = static_cast<char>(bytes() & 0xFF);
  WriteBytes(random, noise);

  for (const std::string& damaged : {cut, random}) {
    SCOPED_TRACE(damaged);
    messages_.Clear();
    ASSERT_TRUE(ChooseWithFiles({"File", "Open Workspace..."}, {damaged}));
    ASSERT_EQ(messages_.Entries().size(), 1u);
    const std::string message = messages_.Entries()[0].text;
    EXPECT_NE(message.find(damaged), std::string::npos) << message;
    EXPECT_NE(message.find("ine "), std::string::npos) << message;  // names the line
    EXPECT_EQ(app_->GetWorkspaceFullName(), open);
    EXPECT_EQ(OperatorCount(), operators);
    EXPECT_EQ(Recent(), recent);
  }

  // Save and quit: the open workspace goes to its own file, the damaged ones stay as they were.
  messages_.Clear();
  ASSERT_TRUE(ChooseWithFiles({"File", "Save Workspace"}, {}));
  ASSERT_TRUE(ChooseWithFiles({"File", "Quit"}, {}));
  EXPECT_TRUE(messages_.Entries().empty());
  EXPECT_TRUE(app_->QuitRequested());
  SetFileDialogSinkKW(previousDialog_);
  SetMessageSinkKW(previousSink_);
  app_->Loop();
  app_ = nullptr;
  startup_.app.reset();
  EXPECT_EQ(ReadBytes(cut), example.substr(0, example.size() / 2));
  EXPECT_EQ(ReadBytes(random), noise);
  EXPECT_NE(ReadBytes(open).find("NewOperator"), std::string::npos);
}

// A text file named .png: one message, and it gives the reason the file could not be read.
TEST_F(DamagedFilesAppTest, ATextFileNamedPngOpenedAsFootageSaysWhyInOneMessage) {
  const std::string png = folder_ + "/notes.png";
  WriteBytes(png, "These are notes, not a picture.\n");
  messages_.Clear();
  ASSERT_TRUE(ChooseWithFiles({"File", "Open Footage..."}, {png}));
  for (int32_t round = 0; round < 20; ++round) {
    app_->PumpMessages();
    RunJobsKW();
  }
  ASSERT_EQ(messages_.Entries().size(), 1u);
  const std::string message = messages_.Entries()[0].text;
  EXPECT_NE(message.find(png), std::string::npos) << message;
  EXPECT_EQ(message.find("no image to show"), std::string::npos) << message;
  EXPECT_NE(message.find("could not be read"), std::string::npos) << "[" << message << "]";
}

}  // namespace
