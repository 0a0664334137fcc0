/*
 * Drives undo contexts through a real host app: a test operator is reported to a context as
 * created or deleted, the context is completed or given up, and the tests look at what reached the
 * undo manager's lists and the script files on disk. The fixture owns the app and borrows the undo
 * manager from it, so that pointer is good only between SetUp and TearDown. The last test also
 * runs Undo and Redo and watches when the resulting notification bits arrive.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/notification_manager.h"
#include "core/undo_manager.h"
#include "document/chunk_writer.h"
#include "document/operator.h"
#include "document/undo_context.h"
#include "tests/support/file_text.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"

namespace {

class TestOperator : public TestOperatorBase {
 public:
  explicit TestOperator(uint32_t id) : TestOperatorBase(id) {}
};

class Receiver : public ZPNotificationHandler {
 public:
  Receiver() : ZPNotificationHandler(nullptr, 0) {}
  void Notification(uint32_t mask) override { masks.push_back(mask); }
  std::vector<uint32_t> masks;
};

class UndoContextTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    ASSERT_FALSE(app_->GetTempFolder().empty());
    // Connection captures are made of the current workspace's graph.
    ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
    undo_ = app_->GetUndoManager();
  }
  void TearDown() override {
    app_.reset();
    HostAppTest::TearDown();
  }

  std::unique_ptr<ZPHostApp> app_;
  ZPUndoManager* undo_ = nullptr;
};

TEST_F(UndoContextTest, CreationRecordsAPrivateScrambledDeleteScriptOwnedByTheItem) {
  TestOperator op(42);
  ZPAddDeleteOpUndoContext* context = CreateOpUndoContextZP();
  ASSERT_NE(context, nullptr);
  // The three paths are copied before Complete, because the files are looked for again after the
  // undo list is freed and the test does not touch the context after completing it.
  const std::string undoPath = context->GetUndoFileSpec();
  const std::string redoPath = context->GetRedoFileSpec();
  const std::string before = context->GetConnectionsBefore();
  ASSERT_FALSE(undoPath.empty());
  EXPECT_NE(undoPath.find("uscpt"), std::string::npos);
  EXPECT_NE(redoPath.find("rscpt"), std::string::npos);
  EXPECT_NE(before.find("capc"), std::string::npos);
  context->WhenCreated(&op);
  context->Complete("New Operator");

  ASSERT_EQ(undo_->GetUndoList().Entries(), 1);
  EXPECT_STREQ(undo_->GetLastEntry()->GetName(), "New Operator");
  struct stat info {};
  ASSERT_EQ(stat(undoPath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  std::string text = ReadAll(undoPath);
  EXPECT_EQ(text.find("DeleteOperator"), std::string::npos);  // scrambled on disk
  // The command word is restored in place in the string's own buffer. It comes back in lower case,
  // so the comparison below expects "deleteoperator".
  UnscrambleCommandWordZP(text.data());
  EXPECT_EQ(text, "---.deleteoperator 42\r\n");

  undo_->FreeAllUndo();
  for (const std::string& path : {undoPath, redoPath, before})
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

TEST_F(UndoContextTest, AbortAndDontUseRecordNothing) {
  TestOperator op(7);
  ZPAddDeleteOpUndoContext* context = CreateOpUndoContextZP();
  context->WhenDeleted(&op);
  context->Abort();
  EXPECT_TRUE(undo_->GetUndoList().IsEmpty());

  context = CreateOpUndoContextZP();
  context->DontUse();
  context->Complete("Nothing");
  EXPECT_TRUE(undo_->GetUndoList().IsEmpty());
}

TEST_F(UndoContextTest, ResetRedoContextEmptiesTheScriptUnderItsName) {
  TestOperator op(9);
  ZPAddDeleteOpUndoContext* context = CreateOpUndoContextZP();
  context->WhenDeleted(&op);
  const std::string redoPath = context->GetRedoFileSpec();
  EXPECT_NE(context->ResetRedoContext(), nullptr);
  context->Complete("Delete");
  EXPECT_EQ(ReadAll(redoPath), "");
}

TEST_F(UndoContextTest, BitsPostedDuringTheSwapWaitForTheNextDelivery) {
  // The undo script deletes the operator: it must come from the heap, as operators do.
  auto* op = new TestOperator(3);
  ZPAddDeleteOpUndoContext* context = CreateOpUndoContextZP();
  context->WhenCreated(op);
  context->Complete("New Operator");
  ZPNotificationManager& notifier = app_->GetNotificationManager();
  // Delivers whatever the creation posted before the receiver exists, so that the mask checked
  // later comes from the undo alone.
  notifier.ProcessNotifications();
  Receiver receiver;

  undo_->Undo();
  EXPECT_TRUE(receiver.masks.empty());
  EXPECT_EQ(notifier.GetPendingNotifications(nullptr) & kNotifyConnections, kNotifyConnections);
  notifier.ProcessNotifications();
  ASSERT_EQ(receiver.masks.size(), 1u);
  EXPECT_EQ(receiver.masks[0] & kNotifyConnections, kNotifyConnections);

  // Undo has moved the entry to the redo list. Its item counts one swap per direction: 1 after
  // Undo, 2 after Redo, read through the same pointer, so the item must outlive its entry's move
  // between lists.
  auto* item = static_cast<ZPScriptUndoItem*>(
      static_cast<ZPUndoEntry*>(undo_->GetRedoList().GetHead())->GetItems().GetHead());
  EXPECT_EQ(item->GetSwapCount(), 1);
  undo_->Redo();
  EXPECT_EQ(item->GetSwapCount(), 2);
}

}  // namespace
