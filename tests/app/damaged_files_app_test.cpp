// Damaged files opened as a user opens them, in the running application. A damaged workspace
// chosen in File > Open Workspace is refused with one message; the open workspace, its file
// and the recent list stay as they were, and a later save and quit leave the damaged file
// alone. One that loads but shows signs of a cut opens as an untitled copy, so that Save asks
// for a name; a whole one without a final line end opens as the user's file. A file that is no
// image, opened as footage, says why in one message.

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
  // File > Quit, which must ask nothing, then the loop runs out and the application goes.
  void Quit() {
    messages_.Clear();
    ASSERT_TRUE(ChooseWithFiles({"File", "Quit"}, {}));
    EXPECT_TRUE(messages_.Entries().empty());
    EXPECT_TRUE(app_->QuitRequested());
    SetFileDialogSinkKW(previousDialog_);
    SetMessageSinkKW(previousSink_);
    app_->Loop();
    app_ = nullptr;
    startup_.app.reset();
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

  // The example cut in the middle of a line, cut between the CR and the LF of a line end (at
  // 30 % of its bytes), bytes that are no workspace at all, and the example with a line that
  // stops its load part-way: a set-up of another kind inside the gain's section.
  const std::string example = ReadBytes(open);
  const std::string cut = folder_ + "/cut.vwk";
  WriteBytes(cut, example.substr(0, example.size() / 2));
  ASSERT_TRUE(std::isalpha(static_cast<unsigned char>(example[example.size() / 2 - 1])));
  const std::string cutAtCR = folder_ + "/cut-at-cr.vwk";
  WriteBytes(cutAtCR, example.substr(0, example.size() * 30 / 100));
  ASSERT_EQ(ReadBytes(cutAtCR).substr(ReadBytes(cutAtCR).size() - 21), "SetOperatorName Gain\r");
  const std::string random = folder_ + "/random.vwk";
  std::mt19937 bytes(7);
  std::string noise(4096, '\0');
  for (char& c : noise)
    c = static_cast<char>(bytes() & 0xFF);
  WriteBytes(random, noise);
  const std::string fatal = folder_ + "/fatal.vwk";
  std::string stopped = example;
  const std::string gainName = "\tSetOperatorName Gain\r\n";
  ASSERT_NE(stopped.find(gainName), std::string::npos);
  stopped.insert(stopped.find(gainName) + gainName.size(),
                 "\tSetupClassInfo OpType 0x12345678 0x12345678\r\n");
  WriteBytes(fatal, stopped);

  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {cut, "ine "},  // names the line
      {cutAtCR, "ine "},
      {random, "ine "},
      {fatal, "another kind"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    messages_.Clear();
    ASSERT_TRUE(ChooseWithFiles({"File", "Open Workspace..."}, {c.path}));
    const std::vector<KWRecordingSink::Entry> entries = messages_.Entries();
    EXPECT_EQ(entries.size(), 1u);
    const std::string message = entries.empty() ? std::string() : entries[0].text;
    EXPECT_NE(message.find(c.path), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(app_->GetWorkspaceFullName(), open);
    EXPECT_EQ(OperatorCount(), operators);
    EXPECT_EQ(Recent(), recent);
    EXPECT_EQ(app_->IsWorkspaceDirty(), 0);
  }

  // Save and quit: the open workspace goes to its own file, the damaged ones stay as they were.
  messages_.Clear();
  ASSERT_TRUE(ChooseWithFiles({"File", "Save Workspace"}, {}));
  ASSERT_NO_FATAL_FAILURE(Quit());
  EXPECT_EQ(ReadBytes(cut), example.substr(0, example.size() / 2));
  EXPECT_EQ(ReadBytes(cutAtCR), example.substr(0, example.size() * 30 / 100));
  EXPECT_EQ(ReadBytes(random), noise);
  EXPECT_EQ(ReadBytes(fatal), stopped);
  // The workspace put back after the stopped load is the one saved: both operators, connected.
  const std::string saved = ReadBytes(open);
  EXPECT_NE(saved.find("SetOperatorName Gain"), std::string::npos);
  EXPECT_NE(saved.find("SetOperatorName Footage"), std::string::npos);
  EXPECT_NE(saved.find("MakeConnection 1 1"), std::string::npos);
  EXPECT_EQ(saved.find("SetupClassInfo"), std::string::npos);
}

// Files that load but show signs of a cut open as untitled copies: one message names the file
// and the sign, Save asks for a name, and the file stays as it was. Whole files without a final
// line end, or with a Ctrl-Z after it, and scripts written without this program's header comment
// and closing lines, open as the user's files.
TEST_F(DamagedFilesAppTest, CutFilesOpenAsUntitledCopiesAndWholeOnesAsTheUsersFiles) {
  const std::string example = ReadBytes(folder_ + "/open.vwk");
  const std::string gainName = "\tSetOperatorName Gain\r\n";
  ASSERT_NE(example.find(gainName), std::string::npos);
  std::string lf;
  for (char c : example)
    if (c != '\r')
      lf += c;
  std::string dangling = example;
  const std::string connection = "MakeConnection 1 1";
  ASSERT_NE(dangling.find(connection), std::string::npos);
  dangling.replace(dangling.find(connection), connection.size(), "MakeConnection 9 1");
  ASSERT_EQ(example.substr(example.size() - 2), "\r\n");
  // Written by a pipeline's tool: no header comment, no closing lines.
  const std::string header = "// vandrel by tarvisk. Workspace File.";
  ASSERT_NE(example.find(header), std::string::npos);
  std::string byHand = example.substr(0, example.find("CurrentFrame"));
  byHand.erase(byHand.find(header), header.size());

  const struct {
    const char* name;
    std::string bytes;
    bool whole;
    const char* sign;
  } cases[] = {
      {"line-end.vwk", example.substr(0, example.find(gainName) + gainName.size()), false,
       "cut short"},
      {"dangling.vwk", dangling, false, "never made"},
      {"whole-crlf.vwk", example.substr(0, example.size() - 2), true, ""},
      {"whole-lf.vwk", lf.substr(0, lf.size() - 1), true, ""},
      {"ctrl-z.vwk", example + "\x1a", true, ""},
      {"by-hand.vwk", byHand, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_ + "/" + c.name;
    WriteBytes(path, c.bytes);
    messages_.Clear();
    ASSERT_TRUE(ChooseWithFiles({"File", "Open Workspace..."}, {path}));
    EXPECT_EQ(OperatorCount(), 2);
    dialog_.requests.clear();
    if (!c.whole) {
      const std::vector<KWRecordingSink::Entry> entries = messages_.Entries();
      EXPECT_EQ(entries.size(), 1u);
      const std::string message = entries.empty() ? std::string() : entries[0].text;
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find(c.sign), std::string::npos) << message;
      EXPECT_EQ(app_->GetWorkspaceFullName(), "");
      EXPECT_EQ(Recent()[0].find(c.name), std::string::npos);
      // Save asks for a name; cancelled, nothing is written anywhere.
      ASSERT_TRUE(ChooseWithFiles({"File", "Save Workspace"}, {}));
      EXPECT_EQ(dialog_.requests.size(), 1u);
      EXPECT_TRUE(!dialog_.requests.empty() && dialog_.requests[0].mode == kKWFileDialogSave);
      EXPECT_EQ(ReadBytes(path), c.bytes);
    } else {
      EXPECT_TRUE(messages_.Entries().empty());
      EXPECT_EQ(app_->GetWorkspaceFullName(), path);
      EXPECT_NE(Recent()[0].find(c.name), std::string::npos);
      // Save writes the file itself, without asking.
      ASSERT_TRUE(ChooseWithFiles({"File", "Save Workspace"}, {}));
      EXPECT_TRUE(dialog_.requests.empty());
      const std::string saved = ReadBytes(path);
      EXPECT_NE(saved, c.bytes);
      EXPECT_EQ(saved.substr(saved.size() - 2), "\r\n");
      EXPECT_NE(saved.find("MakeConnection 1 1"), std::string::npos);
    }
  }

  // The last one opened is a copy again; quitting leaves every damaged file as it was.
  const std::string lineEnd = folder_ + "/line-end.vwk";
  ASSERT_TRUE(ChooseWithFiles({"File", "Open Workspace..."}, {lineEnd}));
  EXPECT_EQ(app_->GetWorkspaceFullName(), "");
  ASSERT_NO_FATAL_FAILURE(Quit());
  EXPECT_EQ(ReadBytes(lineEnd), cases[0].bytes);
  EXPECT_EQ(ReadBytes(folder_ + "/dangling.vwk"), dangling);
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
