// Quitting, closing and opening another workspace with unsaved changes: Save writes the file
// and goes on, Don't Save goes on without writing, Cancel (Escape, the question's close
// button, and the answer without a person) changes nothing.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/kw/event.h"
#include "platform/kw/user_message.h"
#include "tests/app/workspace_commands_fixture.h"

namespace {

enum class Way { kQuit, kCloseButton, kClose, kOpenAnother };

const char* Name(Way path) {
  switch (path) {
    case Way::kQuit: return "quit";
    case Way::kCloseButton: return "close button";
    case Way::kClose: return "close workspace";
    case Way::kOpenAnother: return "open another";
  }
  return "";
}

class SaveChangesTest : public WorkspaceCommandsTest {
 protected:
  void TearDown() override {
    GetRecordingSinkKW()->SetDefaultChoice(kKWChoiceCancel);
    WorkspaceCommandsTest::TearDown();
  }

  static size_t Operators(const std::string& text) {
    size_t count = 0;
    for (size_t at = text.find("NewOperator"); at != std::string::npos;
         at = text.find("NewOperator", at + 1))
      ++count;
    return count;
  }

  void Take(Way path, const std::string& other) {
    switch (path) {
      case Way::kQuit: app_->ActionHandler(kCmdQuit, nullptr); break;
      case Way::kCloseButton: {
        KWEvent event;
        event.type = kKWEventCloseApp;
        app_->SendEvent(&event);
        break;
      }
      case Way::kClose: app_->ActionHandler(kCmdCloseWorkspace, nullptr); break;
      case Way::kOpenAnother:
        dialog_.files = {other};
        app_->ActionHandler(kCmdOpenWorkspace, nullptr);
        break;
    }
  }
};

TEST_F(SaveChangesTest, EachAnswerOnEachPathLeavesTheFileAndTheApplicationAsItSays) {
  const Way paths[] = {Way::kQuit, Way::kCloseButton, Way::kClose, Way::kOpenAnother};
  for (const int32_t answer : {kKWChoiceYes, kKWChoiceNo, kKWChoiceCancel}) {
    for (const Way path : paths) {
      SCOPED_TRACE(std::string(Name(path)) + ", answer " + std::to_string(answer));
      // A new application for each case: a quit cannot be taken back.
      app_.reset();
      app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
      app_->GetDescriptorManager()->AddDescriptor(std::make_unique<ScriptKindDesc>());
      const std::string file = WriteWorkspace("shot.vwk", "3 5", 1);
      const std::string other = WriteWorkspace("other.vwk", "3 5", 3);
      const std::string more = WriteWorkspace("more.vwk", "3 5", 1);
      ASSERT_EQ(app_->OpenWorkspace(file.c_str()), 1);
      // The change: a second operator, imported.
      ASSERT_EQ(app_->ImportWorkspace(more.c_str(), 0, false, nullptr, true), 1);
      app_->DirtyWorkspace();
      GetRecordingSinkKW()->Clear();
      GetRecordingSinkKW()->SetDefaultChoice(answer);

      Take(path, other);

      const auto entries = GetRecordingSinkKW()->Entries();
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].kind, KWRecordingSink::Kind::kChoice);
      EXPECT_NE(entries[0].text.find("shot"), std::string::npos) << entries[0].text;
      EXPECT_EQ(Operators(ReadFile(file)), answer == kKWChoiceYes ? 2u : 1u);
      const bool goOn = answer != kKWChoiceCancel;
      const bool quits = path == Way::kQuit || path == Way::kCloseButton;
      EXPECT_EQ(app_->QuitRequested(), goOn && quits);
      if (!goOn || quits) {
        // Still the changed workspace: nothing closed, and unsaved changes stay unsaved.
        EXPECT_EQ(app_->GetWorkspaceFullName(), file);
        ASSERT_NE(app_->GetCurrentWorkspace(), nullptr);
        EXPECT_NE(Op(2), nullptr);
        EXPECT_EQ(app_->IsWorkspaceDirty(), answer == kKWChoiceYes ? 0 : 1);
      } else if (path == Way::kClose) {
        EXPECT_EQ(app_->GetCurrentWorkspace(), nullptr);
        EXPECT_EQ(app_->IsWorkspaceDirty(), 0);
      } else {
        EXPECT_EQ(app_->GetWorkspaceFullName(), other);
        EXPECT_NE(Op(3), nullptr);
        EXPECT_EQ(app_->IsWorkspaceDirty(), 0);
      }
    }
  }
}

// An untitled workspace is saved through the Save As dialog; cancelling that dialog keeps
// the workspace and its changes, as a failed save does.
TEST_F(SaveChangesTest, SavingAnUntitledWorkspaceAsksWhereAndStaysWhenNotTold) {
  app_->CreateNewCurrentWorkspace();
  const std::string more = WriteWorkspace("more.vwk", "3 5", 1);
  ASSERT_EQ(app_->ImportWorkspace(more.c_str(), 0, false, nullptr, true), 1);
  app_->DirtyWorkspace();
  GetRecordingSinkKW()->SetDefaultChoice(kKWChoiceYes);

  dialog_.files.clear();
  app_->ActionHandler(kCmdCloseWorkspace, nullptr);
  ASSERT_EQ(dialog_.requests.size(), 1u);
  EXPECT_NE(app_->GetCurrentWorkspace(), nullptr);
  EXPECT_EQ(app_->IsWorkspaceDirty(), 1);

  dialog_.files = {Path("kept")};
  app_->ActionHandler(kCmdCloseWorkspace, nullptr);
  EXPECT_EQ(Operators(ReadFile(Path("kept.vwk"))), 1u);
  EXPECT_EQ(app_->GetCurrentWorkspace(), nullptr);
}

}  // namespace
