/*
 * Drives the open, save, import, close and dialog commands of ZPHostApp with real files and checks
 * what they leave behind: operators, workspace path, dirty flag, recent list, notifications,
 * events and messages. Most tests first open a good workspace and dirty it, so that a refused
 * command can be shown to have left it alone. Operator ids serve as evidence, since WriteWorkspace
 * numbers operators from 1 and an import shifts them to the next free id. Pending notifications
 * and recorded messages accumulate, so tests clear them just before the step they measure.
 * ProjectOperator and ProjectDesc serve the last test, which opens project files that are not
 * workspace scripts.
 */
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error_log.h"
#include "core/footage_path_replacement_manager.h"
#include "core/undo_manager.h"
#include "document/chunk_reader.h"
#include "document/creation_context.h"
#include "document/operator_desc.h"
#include "document/route_desc.h"
#include "document/script_manager.h"
#include "document/undo_context.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "tests/app/workspace_commands_fixture.h"
#include "viewer/time_manager.h"
#include "viewer/view_manager.h"

namespace {

// The plug-in operators that read older effect and paint projects: they note the file their
// import command names and whether they were already used from the root at that moment.
class ProjectOperator : public TestOperatorBase {
 public:
  // Both import words map to this one token, so effect and paint projects take the same path;
  // other words give 0, which ExecuteCommand ignores.
  static constexpr uint32_t kImport = 2000;
  ProjectOperator(ZPCreationContext& context, ZPOperatorDesc* desc)
      : TestOperatorBase(context.GetUniqueID(), desc) {}
  uint32_t StringToToken(const char* word) override {
    return word && (std::strcmp(word, "ImportEffectProject") == 0 ||
                    std::strcmp(word, "ImportPaintProject") == 0)
               ? kImport
               : 0;
  }
  void ExecuteCommand(uint32_t token, ZPChunkReader* reader) override {
    if (token != kImport || !reader)
      return;
    reader->NextFileName(project);
    // Sampled while the import runs. A root connection made by an earlier command gives true; one
    // made afterwards leaves false, even though the final reference count is the same.
    usedBeforeImport = GetReferenceCount() > 0;
  }
  using ZPOperator::ExecuteCommand;

  std::string project;
  bool usedBeforeImport = false;
};

// One class covers both project kinds: it is registered twice, each time with the class id it
// should answer to.
class ProjectDesc : public ZPOperatorDesc {
 public:
  explicit ProjectDesc(ZPClassID id) : id_(id) {}
  ZPClassID ClassID() const override { return id_; }
  ZPOperator* CreateOperator(ZPCreationContext* context) override {
    // The new operator is returned as a raw pointer, so the caller takes charge of it; without a
    // context there is no unique id to give it, and the result is null.
    return context ? new ProjectOperator(*context, this) : nullptr;
  }
  // The buffer must hold at least 8 bytes, the name and its terminator.
  void GetNameText(char* buffer) const override { std::strcpy(buffer, "Project"); }

 private:
  ZPClassID id_;
};

// Bit masks for TakePending. kLoaded and kClosed both contain the kSaved bit plus one more
// (0x2100000 is 0x2000000 + 0x100000), so tests compare `pending & mask` with the whole mask; a
// merely nonzero result would not prove that the extra bit was set.
constexpr uint32_t kSaved = 0x2000000;
constexpr uint32_t kLoaded = 0x2100000;
constexpr uint32_t kClosed = 0x2800000;

// The list after each step, one table row a step: a save inserts an unlisted path at the top
// and leaves a listed one in its place; an open moves a listed path to the top; a failed open
// removes the entry.
TEST_F(WorkspaceCommandsTest, RecentListTable) {
  std::vector<std::string> list = FullList();
  SetRecent(list);
  app_->CreateNewCurrentWorkspace();

  // Insert when absent: the tenth entry is dropped.
  const std::string fresh = Path("fresh.vwk");
  ASSERT_EQ(app_->SaveWorkspace(fresh.c_str()), 1);
  // The expected list is edited by the same rule: the insert makes eleven entries, and dropping
  // the last one loses "/jobs/w9.vwk".
  list.insert(list.begin(), fresh);
  list.pop_back();
  EXPECT_EQ(Recent(), list);
  EXPECT_FALSE(app_->HasWorkspacePath()) << "a save never adopts its path";
  EXPECT_EQ(TakePending() & kSaved, kSaved);
  EXPECT_EQ(events_, std::vector<std::string>{"save " + fresh});

  // A listed path keeps position 5 when saved, and moves to 0 when opened.
  std::vector<std::string> atFive = FullList();
  atFive[5] = fresh;
  SetRecent(atFive);
  ASSERT_EQ(app_->SaveWorkspace(fresh.c_str()), 1);
  // If the save had moved the path, it would be in slot 0 here and w0 to w4 would each be one slot
  // lower.
  EXPECT_EQ(Recent(), atFive);
  ASSERT_EQ(app_->OpenWorkspace(fresh.c_str()), 1);
  std::vector<std::string> opened = FullList();
  // Removing slot 5 and inserting at the top gives fresh, w0 to w4, w6 to w9: still ten entries,
  // with nothing dropped.
  opened.erase(opened.begin() + 5);
  opened.insert(opened.begin(), fresh);
  EXPECT_EQ(Recent(), opened);
  EXPECT_EQ(app_->GetWorkspaceFullName(), fresh);

  // A failed open removes the entry; the tenth becomes empty.
  const std::string gone = Path("gone.vwk");
  std::vector<std::string> withGone = FullList();
  withGone[3] = gone;
  SetRecent(withGone);
  events_.clear();
  EXPECT_EQ(app_->OpenWorkspace(gone.c_str()), 0);
  // The entries below close the gap: w4 moves from slot 4 to slot 3 and w9 from slot 9 to slot 8,
  // which leaves slot 9 empty.
  withGone.erase(withGone.begin() + 3);
  withGone.push_back("");
  EXPECT_EQ(Recent(), withGone);
  EXPECT_EQ(events_, std::vector<std::string>{"load " + fresh});
}

TEST_F(WorkspaceCommandsTest, UnreadableFileIsReportedAndLeavesTheOpenWorkspaceAsItWas) {
  const std::string first = WriteWorkspace("first.vwk", "3 5", 1);
  ASSERT_EQ(app_->OpenWorkspace(first.c_str()), 1);
  ZPWorkspace* workspace = app_->GetCurrentWorkspace();
  // The dirty flag makes a loss visible: had a failed open replaced or reset the workspace, the
  // flag would read 0 below.
  app_->DirtyWorkspace();
  GetRecordingSinkKW()->Clear();

  // Two ways to be unreadable: a path that does not exist, and one that exists but is a folder.
  for (const std::string& bad : {Path("missing.vwk"), folder_}) {
    EXPECT_EQ(app_->OpenWorkspace(bad.c_str()), 0) << bad;
    EXPECT_EQ(app_->GetCurrentWorkspace(), workspace);
    EXPECT_EQ(app_->IsWorkspaceDirty(), 1) << "the open workspace keeps its unsaved edits";
    EXPECT_EQ(app_->GetWorkspaceFullName(), first);
    ASSERT_NE(Op(1), nullptr);
  }
  const std::vector<std::string> messages = Messages();
  // One message for each of the two failed opens, in the order they were tried.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find(Path("missing.vwk")), std::string::npos);
  ZPErrorLog& log = app_->GetErrorLog();
  ASSERT_GE(log.LogCount(), 1);
  EXPECT_EQ(log.GetLogEntry(0).GetErrorType(), ZPErrorLog::kError);

  // The batch flag logs without showing.
  GetRecordingSinkKW()->Clear();
  // The messages are cleared first, so an empty list below can only mean that this failure was not
  // shown.
  app_->SetBatchFlag(1);
  EXPECT_EQ(app_->OpenWorkspace(Path("other.vwk").c_str()), 0);
  EXPECT_TRUE(Messages().empty());
}

// A recent entry whose file has gone is reported and unlisted before anything else: the open
// workspace's unsaved changes are not asked about, since nothing would replace it.
TEST_F(WorkspaceCommandsTest, AGoneRecentFileIsReportedWithoutAskingAboutUnsavedChanges) {
  const std::string first = WriteWorkspace("first.vwk", "3 5", 1);
  ASSERT_EQ(app_->OpenWorkspace(first.c_str()), 1);
  ZPWorkspace* workspace = app_->GetCurrentWorkspace();
  app_->DirtyWorkspace();
  const std::string gone = Path("gone.vwk");
  SetRecent({first, gone});
  GetRecordingSinkKW()->Clear();
  // The command number selects the slot: kCmdRecentFirst + 1 is slot 1, which holds the missing
  // file.
  app_->ActionHandler(kCmdRecentFirst + 1, nullptr);
  const std::vector<KWRecordingSink::Entry> entries = GetRecordingSinkKW()->Entries();
  // A single entry, of the message kind, rules out a question about the unsaved changes, which
  // would have been recorded as well.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, KWRecordingSink::Kind::kMessage);
  EXPECT_NE(entries[0].text.find(gone), std::string::npos);
  // With the missing file removed, only slot 0 stays filled.
  std::vector<std::string> expected(kRecentWorkspaces, "");
  expected[0] = first;
  EXPECT_EQ(Recent(), expected);
  EXPECT_EQ(app_->GetCurrentWorkspace(), workspace);
  EXPECT_EQ(app_->IsWorkspaceDirty(), 1);
  EXPECT_EQ(app_->GetWorkspaceFullName(), first);
}

TEST_F(WorkspaceCommandsTest, UnrecognisedTypeIsRefusedBeforeAnythingIsTouched) {
  const std::string first = WriteWorkspace("first.vwk", "3 5", 1);
  ASSERT_EQ(app_->OpenWorkspace(first.c_str()), 1);
  app_->DirtyWorkspace();
  events_.clear();
  // The content is a valid workspace and only the extension is wrong. It has two operators where
  // the open one has one, so finding operator 2 would show that the file had been loaded.
  const std::string text = WriteWorkspace("notes.txt", "3 5", 2);
  EXPECT_EQ(app_->OpenWorkspace(text.c_str()), 0);
  EXPECT_EQ(app_->IsWorkspaceDirty(), 1);
  EXPECT_NE(Op(1), nullptr);
  EXPECT_EQ(Op(2), nullptr);
  EXPECT_TRUE(events_.empty());

  // An import takes new ids, so an unchanged next id shows that no operator was created, not even
  // one that was deleted again.
  const uint32_t next = app_->GetOperatorManager()->GetNextUniqueID();
  EXPECT_EQ(app_->ImportWorkspace(text.c_str(), 0, false, nullptr, true), 0);
  EXPECT_EQ(app_->GetOperatorManager()->GetNextUniqueID(), next) << "nothing imported";
}

TEST_F(WorkspaceCommandsTest, OpenLoadsShowsAndClearsFootageReplacements) {
  const std::string path = WriteWorkspace("shot.vwk", "3 5", 2);
  // Added before the open, so the empty list checked below shows that opening discards
  // replacements left over from earlier work.
  ZPFootagePathReplacementManager::GetInstance().AddPathReplacement("/old/a.mov", "/new/a.mov");
  ASSERT_EQ(app_->OpenWorkspace(path.c_str()), 1);
  ASSERT_NE(Op(1), nullptr);
  ASSERT_NE(Op(2), nullptr);
  EXPECT_EQ(app_->GetWorkspaceFullName(), path);
  EXPECT_EQ(app_->IsWorkspaceDirty(), 0);
  EXPECT_EQ(TakePending() & kLoaded, kLoaded);
  EXPECT_TRUE(ZPFootagePathReplacementManager::GetInstance().GetPathList().empty());
  EXPECT_EQ(events_, std::vector<std::string>{"load " + path});
  ZPViewManager* views = app_->GetViewManager();
  ASSERT_NE(views->GetCurrentOperator(), nullptr);
  // Operator 1 is the one named by SetCurrentOperator in the script, so both the current and the
  // menu operator must follow it and not the last one created.
  EXPECT_EQ(views->GetCurrentOperator()->GetOperator(), Op(1));
  ASSERT_NE(views->GetMenuOperator(), nullptr);
  EXPECT_EQ(views->GetMenuOperator()->GetOperator(), Op(1));
  EXPECT_EQ(app_->GetScriptManager()->GetScramble(), 1);
  // The mode must end with the open; otherwise later scripts would still run as if a workspace
  // were being opened.
  EXPECT_FALSE(app_->GetScriptManager()->IsInOpenWorkspaceMode());
}

TEST_F(WorkspaceCommandsTest, NewerVersionStopsWith5916AndLeavesAnUntitledWorkspace) {
  std::vector<std::string> list = FullList();
  SetRecent(list);
  const std::string newer = WriteWorkspace("newer.vwk", "3 6", 2);
  // Listed on purpose: a missing file loses its entry after a failed open, but a newer one still
  // exists and must keep its place.
  list[4] = newer;
  SetRecent(list);
  EXPECT_EQ(app_->OpenWorkspace(newer.c_str()), 0);
  EXPECT_FALSE(app_->HasWorkspacePath()) << "a later save must not overwrite the newer file";
  EXPECT_EQ(Op(1), nullptr);
  EXPECT_EQ(Recent(), list) << "the recent list is left alone";
  const std::vector<std::string> messages = Messages();
  // The expected wording is looked up by its string number, so the test does not depend on the
  // text itself.
  const char* text = GetStringKW(5916);
  ASSERT_NE(text, nullptr);
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find(text), std::string::npos);
  // dialog_ has no files to offer, which acts as a cancelled dialog. A null path with no workspace
  // path leads to that dialog, not to a write.
  EXPECT_EQ(app_->SaveWorkspace(nullptr), 0) << "Save As is asked, and cancelled";
  // "ScriptInfo " is 11 characters long, so the version number starts at offset 11.
  EXPECT_EQ(ReadFile(newer).find("3 6"), 11u) << "the newer file is untouched";
}

// A file cut short, one that is no workspace and one newer than this program reads are each
// refused with one message naming the file, before anything is touched: the open workspace
// keeps its operators, its file, its changes, and the recent list stays.
TEST_F(WorkspaceCommandsTest, DamagedAndNewerFilesAreRefusedAndTheOpenWorkspaceStays) {
  const std::string first = WriteWorkspace("first.vwk", "3 5", 1);
  ASSERT_EQ(app_->OpenWorkspace(first.c_str()), 1);
  app_->DirtyWorkspace();
  const std::vector<std::string> recent = Recent();
  // The header is complete and current; the text stops in the middle of a class id, so the version
  // alone cannot reveal the damage.
  const std::string cut = WriteFile("cut.vwk", "ScriptInfo 3 5 1 \"test\"\nNewOperator 0x5c0de0");
  const std::string noise = WriteFile("noise.vwk", "\x8f\xe2 \x7f\x01\n\xff\xfe\n");
  const std::string newer = WriteWorkspace("newer.vwk", "3 6", 2);
  for (const std::string& refused : {cut, noise, newer}) {
    SCOPED_TRACE(refused);
    // Cleared on every pass, so that the count of one applies to this file alone.
    GetRecordingSinkKW()->Clear();
    EXPECT_EQ(app_->OpenWorkspace(refused.c_str()), 0);
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(refused), std::string::npos) << messages[0];
    EXPECT_EQ(app_->GetWorkspaceFullName(), first);
    EXPECT_NE(Op(1), nullptr);
    // The newer file holds two operators, so operator 2 would exist if any of it had run.
    EXPECT_EQ(Op(2), nullptr);
    EXPECT_EQ(app_->IsWorkspaceDirty(), 1);
    EXPECT_EQ(Recent(), recent);
  }
}

TEST_F(WorkspaceCommandsTest, OldFilesAndImportsValidateNamesOnTheNextRebuild) {
  // The old version in the header is what requests the name validation; the same script marked "3
  // 5" further down does not.
  const std::string old = WriteWorkspace("old.vwk", "2 0", 1);
  ASSERT_EQ(app_->OpenWorkspace(old.c_str()), 1);
  ZPWorkspace* workspace = app_->GetCurrentWorkspace();
  EXPECT_EQ(workspace->IsNamesValidationEnabled(), 1);
  EXPECT_EQ(workspace->IsUniqueNameValidationPending(), 1);
  const int32_t before = workspace->GetUniqueNameValidationCount();
  // Opening only marks the validation as pending. Processing the notifications runs it exactly
  // once, which is why the count is compared with its earlier value.
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_EQ(workspace->GetUniqueNameValidationCount(), before + 1);
  EXPECT_EQ(workspace->IsUniqueNameValidationPending(), 0);

  const std::string current = WriteWorkspace("current.vwk", "3 5", 1);
  ASSERT_EQ(app_->OpenWorkspace(current.c_str()), 1);
  EXPECT_EQ(app_->GetCurrentWorkspace()->IsUniqueNameValidationPending(), 0);
  // An import requests the validation even for a current file, since the names it brings may clash
  // with those already there. Here the same file is imported into itself.
  ASSERT_EQ(app_->ImportWorkspace(current.c_str(), 0, false, nullptr, true), 1);
  EXPECT_EQ(app_->GetCurrentWorkspace()->IsUniqueNameValidationPending(), 1);
}

// Into an empty application: a workspace is made, ids continue from the next free one, and
// undo then redo go through the one "ImportWorkspace" line.
TEST_F(WorkspaceCommandsTest, ImportIntoEmptyApplicationUndoesAndRedoes) {
  const std::string path = WriteWorkspace("part.vwk", "3 5", 2);
  // The file numbers its operators 1 and 2. With 7 as the next free id they are shifted by 6 and
  // become 7 and 8, and id 1 stays unused.
  app_->GetOperatorManager()->SetNextUniqueID(7);
  ASSERT_EQ(app_->GetCurrentWorkspace(), nullptr);
  ASSERT_EQ(app_->ImportWorkspace(path.c_str(), 0, true, nullptr, true), 1);
  ASSERT_NE(app_->GetCurrentWorkspace(), nullptr);
  ASSERT_NE(Op(7), nullptr);
  ASSERT_NE(Op(8), nullptr);
  EXPECT_EQ(Op(1), nullptr);
  // The shift applies only during the import. If it stayed set, ids in later scripts would be
  // moved as well.
  EXPECT_EQ(app_->GetOperatorManager()->GetIDOffset(), 0u);
  EXPECT_EQ(app_->GetScriptManager()->GetImporting(), 0);
  // Both bits, 0x800000 and 0x100000, must be set.
  EXPECT_EQ(TakePending() & 0x900000u, 0x900000u);

  // A second import of the same file next to the first: its undo lists only its own.
  ASSERT_EQ(app_->ImportWorkspace(path.c_str(), 0, true, nullptr, true), 1);
  ASSERT_NE(Op(9), nullptr);
  ASSERT_NE(Op(10), nullptr);

  ZPUndoManager* undo = app_->GetUndoManager();
  // The last entry belongs to the second import, whose operators are 9 and 10.
  ZPUndoEntry* entry = undo->GetLastEntry();
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->GetName(), GetStringKW(5942));
  auto* item = dynamic_cast<ZPScriptUndoItem*>(static_cast<ZPUndoItem*>(entry->GetItems().GetHead()));
  ASSERT_NE(item, nullptr);
  const std::string redo = ReadFile(item->GetRedoScript());
  // The first line end must also be the last character, which means one line. An empty script
  // would pass this check too, as both sides wrap to the same value, but not the next one.
  EXPECT_EQ(redo.find('\n'), redo.size() - 1) << "one line: " << redo;
  // The redo line carries the first id as well as the path, so that redo creates 9 and 10 again
  // whatever the next free id is by then.
  EXPECT_NE(redo.find("\"" + path + "\" 9"), std::string::npos) << redo;

  undo->Undo();
  EXPECT_EQ(Op(9), nullptr);
  EXPECT_EQ(Op(10), nullptr);
  EXPECT_NE(Op(7), nullptr);
  EXPECT_NE(Op(8), nullptr);
  undo->Redo();
  EXPECT_NE(Op(9), nullptr);
  EXPECT_NE(Op(10), nullptr);
  // Operator 11 would appear if redo had taken fresh ids instead of the recorded ones.
  EXPECT_EQ(Op(11), nullptr);
}

// The redo line and the project import lines keep a quote or a line end inside their token.
TEST_F(WorkspaceCommandsTest, ImportOfAPathWithQuotesAndLineEndsRedoesTheSameFile) {
  // The path is written into a script and read back on redo, so an unescaped quote or line end
  // would cut it short and the file would not be found.
  const std::string path = WriteWorkspace("odd \"name\"\nline.vwk", "3 5", 1);
  ASSERT_EQ(app_->ImportWorkspace(path.c_str(), 0, true, nullptr, true), 1);
  ASSERT_NE(Op(1), nullptr);
  ZPUndoManager* undo = app_->GetUndoManager();
  undo->Undo();
  EXPECT_EQ(Op(1), nullptr);
  undo->Redo();
  EXPECT_NE(Op(1), nullptr);
  // The redo gives the operator its old id 1, not the next one.
  EXPECT_EQ(Op(2), nullptr);
}

TEST_F(WorkspaceCommandsTest, FailedWriteKeepsDirtyByteRecentListAndPath) {
  const std::string path = WriteWorkspace("shot.vwk", "3 5", 1);
  ASSERT_EQ(app_->OpenWorkspace(path.c_str()), 1);
  app_->DirtyWorkspace();
  const std::vector<std::string> list = Recent();
  // Drops the notifications posted by the open, since kLoaded contains the kSaved bit and would
  // spoil the check after the failed save.
  TakePending();
  events_.clear();
  // The folder does not exist, so the file cannot be created.
  const std::string unwritable = Path("no-such-folder/shot.vwk");
  EXPECT_EQ(app_->SaveWorkspace(unwritable.c_str()), 0);
  EXPECT_EQ(app_->IsWorkspaceDirty(), 1);
  EXPECT_EQ(Recent(), list);
  EXPECT_EQ(app_->GetWorkspaceFullName(), path);
  EXPECT_EQ(TakePending() & kSaved, 0u);
  EXPECT_TRUE(events_.empty());

  // Save As to the same place adopts nothing either.
  dialog_.files = {unwritable};
  EXPECT_EQ(app_->OnFileSaveAs(0), 0);
  EXPECT_EQ(app_->GetWorkspaceFullName(), path);
  EXPECT_EQ(app_->IsWorkspaceDirty(), 1);
}

TEST_F(WorkspaceCommandsTest, BackupAndTemporarySavesTouchNothingButTheFile) {
  const std::string path = WriteWorkspace("shot.vwk", "3 5", 1);
  ASSERT_EQ(app_->OpenWorkspace(path.c_str()), 1);
  const std::vector<std::string> list = Recent();
  // One target is special by its "_BAK" name, the other by lying in the temporary folder.
  for (const std::string& target : {Path("shot_BAK.vwk"), app_->GetTempFolder() + "scratch.vwk"}) {
    TakePending();
    events_.clear();
    app_->DirtyWorkspace();
    EXPECT_EQ(app_->SaveWorkspace(target.c_str()), 1) << target;
    EXPECT_TRUE(std::filesystem::exists(target));
    // The dirty flag is still cleared by such a save; the recent list, path, notifications and
    // events are what stay as they were.
    EXPECT_EQ(app_->IsWorkspaceDirty(), 0);
    EXPECT_EQ(Recent(), list);
    EXPECT_EQ(app_->GetWorkspaceFullName(), path);
    // The whole mask is compared with zero, not just kSaved, so neither marking the workspace
    // dirty nor saving it may post anything.
    EXPECT_EQ(TakePending(), 0u);
    EXPECT_TRUE(events_.empty());
  }
}

TEST_F(WorkspaceCommandsTest, SaveAsForcesTheExtensionAndAdoptsThePath) {
  app_->CreateNewCurrentWorkspace();
  // Slot 0 is the newest entry. "/jobs/" occurs twice and ranks by its newest file, a.vwk, so
  // "/shots/" is the older folder and comes first in the request checked below.
  SetRecent({"/jobs/a.vwk", "/shots/b.vwk", "/jobs/c.vwk"});
  // Chosen without an extension; the command must add ".vwk".
  dialog_.files = {Path("take")};
  ASSERT_EQ(app_->OnFileSaveAs(0), 1);
  const std::string saved = Path("take.vwk");
  EXPECT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(app_->GetWorkspaceFullName(), saved);
  // Save As remembers its choice in setting 1, while the open and import dialogs use setting 0.
  EXPECT_STREQ(app_->GetDirectorySetting(1), saved.c_str());
  EXPECT_EQ(Recent()[0], saved);
  ASSERT_EQ(dialog_.requests.size(), 1u);
  const KWFileDialogRequest& request = dialog_.requests[0];
  EXPECT_EQ(request.mode, kKWFileDialogSave);
  // The recent workspaces' folders, once each, oldest first as the dialog lists them.
  EXPECT_EQ(request.recentPaths, (std::vector<std::string>{"/shots/", "/jobs/"}));
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].extensions, "vwk");
}

// A chosen file that fails to open is not listed and is not remembered as the folder.
TEST_F(WorkspaceCommandsTest, OpenDialogRemembersOnlyFilesThatOpened) {
  const std::string folderBefore = app_->GetDirectorySetting(0);
  const std::string newer = WriteWorkspace("newer.vwk", "3 6", 1);
  for (const std::string& chosen : {Path("missing.vwk"), newer}) {
    dialog_.files = {chosen};
    // The result tells whether a file was chosen, not whether it opened: 1 even for these
    // failures, and 0 only when the dialog is cancelled.
    EXPECT_EQ(app_->OnFileOpenWorkspace(0), 1);
    EXPECT_EQ(Recent()[0], "") << chosen;
    EXPECT_EQ(app_->GetDirectorySetting(0), folderBefore) << chosen;
  }
  const std::string good = WriteWorkspace("good.vwk", "3 5", 1);
  dialog_.files = {good};
  EXPECT_EQ(app_->OnFileOpenWorkspace(0), 1);
  EXPECT_EQ(Recent()[0], good);
  EXPECT_EQ(app_->GetDirectorySetting(0), good);

  dialog_.files.clear();
  EXPECT_EQ(app_->OnFileOpenWorkspace(0), 0) << "cancelled";
}

TEST_F(WorkspaceCommandsTest, ImportDialogImportsEveryChosenFileInOrder) {
  const std::string a = WriteWorkspace("a.vwk", "3 5", 1);
  const std::string b = WriteWorkspace("b.vwk", "3 5", 2);
  // The missing file sits in the middle to show that one failure does not stop the files after it.
  dialog_.files = {a, Path("missing.vwk"), b};
  ASSERT_EQ(app_->OnFileImportWorkspace(0), 1);
  EXPECT_NE(Op(1), nullptr);
  EXPECT_NE(Op(2), nullptr);
  // The ids run on across files: a.vwk has one operator and gets 1, b.vwk has two and gets 2 and
  // 3. The missing file uses none.
  EXPECT_NE(Op(3), nullptr);
  // Each successful import goes in at the top, so the last one imported is listed first and the
  // missing file has no entry.
  EXPECT_EQ(Recent()[0], b);
  EXPECT_EQ(Recent()[1], a);
  EXPECT_EQ(Recent()[2], "");
  EXPECT_EQ(app_->GetDirectorySetting(0), b);
}

TEST_F(WorkspaceCommandsTest, CloseResetsTheApplicationState) {
  EXPECT_EQ(app_->OnFileClose(0), 0) << "nothing open";
  const std::string path = WriteWorkspace("shot.vwk", "3 5", 2);
  ASSERT_EQ(app_->OpenWorkspace(path.c_str()), 1);
  // Neither number matches the time expected after the close, 0.0 at rate 30.0, so a reset that
  // did nothing would be noticed.
  const KWTimeValue later{12.0, 25.0};
  app_->GetTimeManager()->SetGlobalTime(&later, 0);
  // The script manager now refers to an operator of this workspace; the close must drop that
  // reference, as the operator goes with the workspace.
  app_->GetScriptManager()->SetCurrentOperator(Op(1));
  app_->DirtyWorkspace();
  TakePending();

  ASSERT_EQ(app_->OnFileClose(0), 1);
  EXPECT_EQ(app_->GetCurrentWorkspace(), nullptr);
  EXPECT_FALSE(app_->HasWorkspacePath());
  EXPECT_EQ(app_->IsWorkspaceDirty(), 0);
  // The file used ids 1 and 2, so numbering has really started again.
  EXPECT_EQ(app_->GetOperatorManager()->GetNextUniqueID(), 1u);
  EXPECT_EQ(app_->GetScriptManager()->GetCurrentOperator(), nullptr);
  EXPECT_EQ(app_->GetScriptManager()->GetCurrentInterface(), nullptr);
  KWTimeValue now{};
  app_->GetTimeManager()->GetGlobalTime(&now);
  EXPECT_EQ(now.value, 0.0);
  // `now` starts at zero, so the rate also shows that GetGlobalTime filled it in; the value alone
  // would not.
  EXPECT_EQ(now.rate, 30.0);
  EXPECT_EQ(TakePending() & kClosed, kClosed);
  EXPECT_EQ(app_->GetViewManager()->GetMenuOperator(), nullptr);
}

// Older projects open through their plug-in operator, which gets a root reference: after its
// import for an effect project, before it for a paint project. Odd names reach it whole.
// A missing operator kind is a notice the interpreter never shows: the interactive open and
// import tell it once each; a caller that suppresses messages (the headless interface) finds
// it in the log instead.
TEST_F(WorkspaceCommandsTest, LoadNoticesAreToldOnceAfterAnOpenOrImport) {
  // No descriptor has this class id. The comment at the end of the line gives the operator's name,
  // which is the text that the notice is recognised by.
  const std::string path = WriteFile(
      "missing.vwk",
      "NewOperator 0x11112222 0x33334444 1\t\t// Fancy Glow\nSetCurrentOperator 1\n"
      "MakeConnection 0 0\n");
  // Counts over all messages recorded so far. They are not cleared in between, so each notice
  // shown raises the total by one.
  const auto told = [this] {
    int32_t count = 0;
    for (const std::string& text : Messages())
      count += text.find("Fancy Glow") != std::string::npos;
    return count;
  };
  ZPScriptManager* scripts = app_->GetScriptManager();
  scripts->SetSuppressMessages(0);
  ASSERT_EQ(app_->OpenWorkspace(path.c_str()), 1);
  EXPECT_EQ(told(), 1);
  // Once told, the notices leave the log, so the next load does not repeat them.
  EXPECT_EQ(app_->GetCurrentWorkspace()->GetScriptLoadingErrorLog().LogCount(), 0);
  ASSERT_EQ(app_->ImportWorkspace(path.c_str(), 0, false, nullptr, true), 1);
  EXPECT_EQ(told(), 2);

  scripts->SetSuppressMessages(1);
  ASSERT_EQ(app_->ImportWorkspace(path.c_str(), 0, false, nullptr, true), 1);
  // Still 2: the suppressed import showed nothing, and its notice waits in the log checked next.
  EXPECT_EQ(told(), 2);
  const ZPErrorLog& log = app_->GetCurrentWorkspace()->GetScriptLoadingErrorLog();
  ASSERT_EQ(log.LogCount(), 1);
  EXPECT_EQ(log.GetLogEntry(0).GetErrorType(), ZPErrorLog::kError);
}

TEST_F(WorkspaceCommandsTest, OlderProjectsOpenThroughTheirOperators) {
  // The two project kinds need separate class ids, and both must be registered before their files
  // are opened.
  app_->GetDescriptorManager()->AddDescriptor(
      std::make_unique<ProjectDesc>(ZPClassID(0x6ed73e76u, 0x32505a4du)));
  app_->GetDescriptorManager()->AddDescriptor(
      std::make_unique<ProjectDesc>(ZPClassID(0x4e23277fu, 0x31c27e5fu)));
  struct Case {
    const char* name;
    bool usedBefore;
  };
  // The upper-case ".RZC" checks that the extension is matched regardless of case, while the
  // quotes and the line end check that the path survives being passed through a script.
  for (const Case& c : {Case{"effect \"one\".RZC", false}, Case{"paint\nline.rzp", true}}) {
    // The content does not matter, because ProjectOperator only notes the path and never reads the
    // file.
    const std::string path = WriteFile(c.name, "binary project");
    ASSERT_EQ(app_->OpenWorkspace(path.c_str()), 1) << c.name;
    auto* op = dynamic_cast<ProjectOperator*>(Op(1));
    ASSERT_NE(op, nullptr) << c.name;
    EXPECT_EQ(op->project, path);
    EXPECT_EQ(op->usedBeforeImport, c.usedBefore) << c.name;
    // Both orders end with the single root reference; only the moment at which it was added
    // differs.
    EXPECT_EQ(op->GetReferenceCount(), 1);
    EXPECT_EQ(app_->GetWorkspaceFullName(), path);
    // The second open starts numbering again, so its operator is also 1 and the next free id is 2
    // in both passes.
    EXPECT_EQ(app_->GetOperatorManager()->GetNextUniqueID(), 2u);
  }
}

}  // namespace
