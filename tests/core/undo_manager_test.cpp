/*
 * Checks the undo manager of a ZPHostApp through items whose construction alone records them: a
 * bare new hands the item to the manager, which groups items into entries, moves entries between
 * the undo and redo lists, and deletes them. LogItem shows the order of swaps and deletions,
 * ValueItem shows the effect on a document value. The later tests cover marks, which let a command
 * that breaks off be rolled back together with its changes to both lists.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/host_app.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/undo_manager.h"
#include "platform/kwclass/assert_fail.h"
#include "tests/support/host_app_fixture.h"

namespace {

// Records the order of its swaps into a shared log; may record a further item while swapping.
class LogItem : public ZPUndoItem {
 public:
  LogItem(std::vector<std::string>* log, std::string tag, int32_t append = 0)
      : ZPUndoItem("Edit", append, 1, 1), log_(log), tag_(std::move(tag)) {}
  // Logs the deletion with a leading ~, which lets the tests see exactly when the manager lets an
  // item go. The log has to outlive the item.
  ~LogItem() override { log_->push_back("~" + tag_); }

  void Swap() override {
    log_->push_back(tag_);
    if (recordWhileSwapping) new LogItem(log_, tag_ + "+");
  }

  bool recordWhileSwapping = false;

 private:
  std::vector<std::string>* log_;
  std::string tag_;
};

// One value of a document: set at construction, exchanged with the value before on a swap.
class ValueItem : public ZPUndoItem {
 public:
  // The old value is saved before the body overwrites it. With a at 0, recording 1 leaves a at 1
  // and 0 saved; a swap exchanges them, so the same Swap serves undo and redo. Items may still be
  // on the lists after a test's local ints are gone, so nothing but Swap may touch value_.
  ValueItem(int* value, int now, int32_t append = 0)
      : ZPUndoItem("Set", append, 1, 1), value_(value), saved_(*value) {
    *value_ = now;
  }
  void Swap() override { std::swap(*value_, saved_); }

 private:
  int* value_;
  int saved_;
};

// An item that breaks an invariant when it swaps.
class BrokenItem : public ZPUndoItem {
 public:
  BrokenItem() : ZPUndoItem("Broken", 0, 1, 1) {}
  // The failed assertion leaves Swap as a KWAssertFail exception, which the last test expects.
  void Swap() override { KW_ASSERT(false); }
};

class Receiver : public ZPNotificationHandler {
 public:
  Receiver() : ZPNotificationHandler(nullptr, 0) {}
  void Notification(uint32_t mask) override { masks.push_back(mask); }
  std::vector<uint32_t> masks;
};

class UndoManagerTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    undo_ = app_->GetUndoManager();
    ASSERT_NE(undo_, nullptr);
  }
  void TearDown() override {
    // Destroys the app, and with it the items still recorded, while log_ is alive. Left to the
    // member destructors, log_ would go first, being declared after app_, and the LogItem
    // destructors would write to a dead vector.
    app_.reset();
    HostAppTest::TearDown();
  }

  void SetLevels(int32_t levels) { *app_->GetPreferenceManager()->UndoLevels = levels; }
  uint32_t Pending() { return app_->GetNotificationManager().GetPendingNotifications(nullptr); }
  void ClearPending() { app_->GetNotificationManager().ClearPendingNotifications(~0u, nullptr); }

  std::unique_ptr<ZPHostApp> app_;
  ZPUndoManager* undo_ = nullptr;
  std::vector<std::string> log_;
};

// Only the outermost end closes the entry and names it, so the name "inner" does not appear. By
// default both undo and redo swap in the order of recording.
TEST_F(UndoManagerTest, NestedSequencesMakeOneEntrySwappedInTheAskedOrder) {
  undo_->StartUndoSequence();
  new LogItem(&log_, "a");
  undo_->StartUndoSequence();
  new LogItem(&log_, "b");
  undo_->EndUndoSequence("inner");
  new LogItem(&log_, "c");
  undo_->EndUndoSequence("Move");
  ASSERT_EQ(undo_->GetUndoList().Entries(), 1);
  EXPECT_STREQ(undo_->GetLastEntry()->GetName(), "Move");
  EXPECT_EQ(undo_->GetSequenceDepth(), 0);

  undo_->Undo();
  undo_->Redo();
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "b", "c", "a", "b", "c"}));

  log_.clear();
  undo_->StartUndoSequence();
  new LogItem(&log_, "x");
  new LogItem(&log_, "y");
  // The two numbers choose the order for undo and then redo: 0 swaps backwards, giving y, x, and 1
  // swaps forwards, giving x, y.
  undo_->EndUndoSequence("Backwards", 0, 1);
  undo_->Undo();
  undo_->Redo();
  EXPECT_EQ(log_, (std::vector<std::string>{"y", "x", "x", "y"}));
}

TEST_F(UndoManagerTest, AppendJoinsTheNewestEntryAndANewItemClearsTheRedoList) {
  new LogItem(&log_, "a", 1);  // an empty list starts an entry even with append
  new LogItem(&log_, "b", 1);
  new LogItem(&log_, "c", 0);
  ASSERT_EQ(undo_->GetUndoList().Entries(), 2);
  EXPECT_EQ(undo_->GetLastEntry()->GetItems().Entries(), 1);

  undo_->Undo();
  EXPECT_EQ(undo_->GetRedoList().Entries(), 1);
  // The undone "c" sits on the redo list; recording "d" makes redoing it impossible, so it is
  // deleted at once, as no mark is set.
  new LogItem(&log_, "d");
  EXPECT_TRUE(undo_->GetRedoList().IsEmpty());
  EXPECT_EQ(log_, (std::vector<std::string>{"c", "~c"}));
}

TEST_F(UndoManagerTest, UndoLevelsTrimTheOldestAndBelowOneCountsAsOne) {
  SetLevels(2);
  for (const char* tag : {"1", "2", "3"}) new LogItem(&log_, tag);
  EXPECT_EQ(undo_->GetUndoList().Entries(), 2);
  EXPECT_EQ(log_, (std::vector<std::string>{"~1"}));

  // A limit of 0 still keeps the item just recorded: "2" and "3" go and "4" stays.
  SetLevels(0);
  new LogItem(&log_, "4");
  EXPECT_EQ(undo_->GetUndoList().Entries(), 1);
  EXPECT_EQ(undo_->GetLastEntry()->GetItems().Entries(), 1);
}

// Ending a sequence that recorded nothing must not rename the entry before it or change its swap
// order, and a surplus end must not take the depth below zero.
TEST_F(UndoManagerTest, EmptySequenceLeavesThePreviousEntryAndEmptyListsPostNothing) {
  undo_->StartUndoSequence();
  new LogItem(&log_, "a");
  new LogItem(&log_, "b");
  undo_->EndUndoSequence("First");
  undo_->StartUndoSequence();
  undo_->EndUndoSequence("Nothing", 0, 0);
  undo_->EndUndoSequence();  // unmatched
  EXPECT_EQ(undo_->GetSequenceDepth(), 0);
  ZPUndoEntry* entry = undo_->GetLastEntry();
  EXPECT_STREQ(entry->GetName(), "First");
  // Still 1, so the 0 passed with "Nothing" did not reach the items of "First".
  EXPECT_EQ(static_cast<ZPUndoItem*>(entry->GetItems().GetHead())->getUndoForwardSwap(), 1);

  undo_->FreeAllUndo();
  // Cleared here because the recording and freeing above may have left notifications pending,
  // which would hide whether the calls on empty lists post any.
  ClearPending();
  undo_->Undo();
  undo_->Redo();
  EXPECT_EQ(Pending(), 0u);
  new LogItem(&log_, "c");
  EXPECT_EQ(Pending() & kNotifyUndoList, kNotifyUndoList);
}

// Without this rule, undoing an item that records another would wipe the redo list that the undone
// entry is moving to. The new item is deleted during the swap, which is why "~a+" follows "a"
// directly.
TEST_F(UndoManagerTest, AnItemMadeWhileSwappingKeepsTheRedoListAndIsDropped) {
  auto* item = new LogItem(&log_, "a");
  item->recordWhileSwapping = true;
  undo_->Undo();
  EXPECT_EQ(undo_->GetRedoList().Entries(), 1);
  EXPECT_TRUE(undo_->GetUndoList().IsEmpty());
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "~a+"}));
  // The flag is still set, so redo records and drops another item, and only the original entry
  // returns to the undo list.
  undo_->Redo();
  EXPECT_EQ(undo_->GetUndoList().Entries(), 1);
}

TEST_F(UndoManagerTest, DiscardItemTakesOneItemAndAnEntryLeftEmpty) {
  auto* kept = new LogItem(&log_, "kept");
  undo_->StartUndoSequence();
  auto* first = new LogItem(&log_, "first");
  auto* second = new LogItem(&log_, "second");
  undo_->EndUndoSequence("Two");
  auto* alone = new LogItem(&log_, "alone");
  ASSERT_EQ(undo_->GetUndoList().Entries(), 3);

  // The entry "Two" still holds its second item, so the count stays at 3; discarding "alone"
  // empties its entry, which goes too.
  EXPECT_TRUE(undo_->DiscardItem(first));
  EXPECT_EQ(undo_->GetUndoList().Entries(), 3);
  EXPECT_TRUE(undo_->DiscardItem(alone));
  EXPECT_EQ(undo_->GetUndoList().Entries(), 2);
  EXPECT_EQ(log_, (std::vector<std::string>{"~first", "~alone"}));
  // The item is already deleted, so the search may compare its address but must not look inside
  // it.
  EXPECT_FALSE(undo_->DiscardItem(alone));
  EXPECT_FALSE(undo_->DiscardItem(nullptr));
  log_.clear();
  undo_->Undo();
  undo_->Undo();
  EXPECT_EQ(log_, (std::vector<std::string>{"second", "kept"}));
  // Items of the redo list are found too.
  EXPECT_TRUE(undo_->DiscardItem(kept));
  EXPECT_EQ(undo_->GetRedoList().Entries(), 1);
  (void)second;
}

// Discarding the only item removes the entry that the open sequence was filling. The next item
// must not fall into "earlier", the newest entry left, so the undo at the end swaps "later" alone.
TEST_F(UndoManagerTest, AnOpenSequenceWhoseEntryWasDiscardedStartsAFreshOne) {
  auto* earlier = new LogItem(&log_, "earlier");
  undo_->StartUndoSequence();
  auto* dropped = new LogItem(&log_, "dropped");
  ASSERT_TRUE(undo_->DiscardItem(dropped));
  new LogItem(&log_, "later");
  undo_->EndUndoSequence("Later");
  ASSERT_EQ(undo_->GetUndoList().Entries(), 2);
  EXPECT_STREQ(undo_->GetLastEntry()->GetName(), "Later");
  log_.clear();
  undo_->Undo();
  EXPECT_EQ(log_, (std::vector<std::string>{"later"}));
  (void)earlier;
}

// A command that breaks off goes back to its mark: what it did to the document and to the
// history is undone, as if it had never run.
TEST_F(UndoManagerTest, RollingBackToAMarkUndoesTheCommandAndGivesBackTheRedoList) {
  int a = 0;
  int b = 0;
  new ValueItem(&a, 1);
  new ValueItem(&b, 1);
  // Puts the entry for b on the redo list, so that the command below has something to clear and
  // the rollback something to give back.
  undo_->Undo();
  ASSERT_EQ(b, 0);

  const size_t mark = undo_->SetUndoMark();
  // Both sequences are left open on purpose, as by a command that breaks off midway; the rollback
  // has to close them.
  undo_->StartUndoSequence();
  new ValueItem(&a, 5);
  undo_->StartUndoSequence();
  new ValueItem(&a, 7);
  ASSERT_TRUE(undo_->GetRedoList().IsEmpty());
  undo_->RollBackUndoMark(mark);

  // The rollback swaps the newest first: 7 back to 5, then 5 back to 1, the value at the mark.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(undo_->GetSequenceDepth(), 0);
  EXPECT_EQ(undo_->GetUndoMarkCount(), 0u);
  EXPECT_EQ(undo_->GetUndoList().Entries(), 1);
  ASSERT_EQ(undo_->GetRedoList().Entries(), 1);
  // The next command records an entry of its own, not into the stopped sequence.
  new ValueItem(&a, 2);
  EXPECT_EQ(undo_->GetUndoList().Entries(), 2);
  undo_->Undo();
  undo_->Undo();
  EXPECT_EQ(a, 0);
}

TEST_F(UndoManagerTest, RollingBackGivesBackTrimmedEntriesAndTakesBackAppendedItems) {
  SetLevels(2);
  int a = 0;
  new ValueItem(&a, 1);
  new ValueItem(&a, 2);
  const size_t mark = undo_->SetUndoMark();
  new ValueItem(&a, 3, 1);  // joins the newest entry
  new ValueItem(&a, 4);     // trims the oldest
  ASSERT_EQ(undo_->GetUndoList().Entries(), 2);
  // Before this the list holds the entry with 2 and 3 and the entry with 4. Going back takes a
  // from 4 to 3 to 2, removes the appended item from its entry and returns the trimmed one; the
  // last undo below reaches 0 only because that entry came back.
  undo_->RollBackUndoMark(mark);

  EXPECT_EQ(a, 2);
  ASSERT_EQ(undo_->GetUndoList().Entries(), 2);
  EXPECT_EQ(undo_->GetLastEntry()->GetItems().Entries(), 1);
  undo_->Undo();
  EXPECT_EQ(a, 1);
  undo_->Undo();
  EXPECT_EQ(a, 0);
}

TEST_F(UndoManagerTest, RollingBackRedoesWhatTheCommandUndidAndUndoesWhatItRedid) {
  int a = 0;
  new ValueItem(&a, 1);
  new ValueItem(&a, 2);
  new ValueItem(&a, 3);
  undo_->Undo();
  // At the mark a is 2 and the entry for 3 can be redone. The command then takes a through 1, 0,
  // 1, 9 and back to 1, and recording 9 clears the redo list along the way. The rollback has to
  // retrace all of these steps in reverse, not just undo new items.
  const size_t mark = undo_->SetUndoMark();
  undo_->Undo();
  undo_->Undo();
  undo_->Redo();
  new ValueItem(&a, 9);
  undo_->Undo();
  ASSERT_EQ(a, 1);
  undo_->RollBackUndoMark(mark);

  EXPECT_EQ(a, 2);
  EXPECT_EQ(undo_->GetUndoList().Entries(), 2);
  EXPECT_EQ(undo_->GetRedoList().Entries(), 1);
  undo_->Redo();
  EXPECT_EQ(a, 3);
}

TEST_F(UndoManagerTest, MarksNestAndWhatTheyLetGoIsDeletedOnlyWhenTheOutermostIsReleased) {
  new LogItem(&log_, "old");
  undo_->Undo();
  int a = 0;
  const size_t outer = undo_->SetUndoMark();
  new ValueItem(&a, 1);  // clears the redo list
  const size_t inner = undo_->SetUndoMark();
  new ValueItem(&a, 2);
  // Takes back only what followed the inner mark and removes that mark, while the outer one stays
  // set.
  undo_->RollBackUndoMark(inner);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(undo_->GetUndoMarkCount(), 1u);
  // A command inside that went through (a dialog's button) stands with the outer one.
  undo_->ReleaseUndoMark(undo_->SetUndoMark());
  const size_t passed = undo_->SetUndoMark();
  new ValueItem(&a, 3);
  undo_->ReleaseUndoMark(passed);
  // The entry "old" left the redo list when 1 was recorded, yet it is not deleted, since the outer
  // mark may still need to give it back.
  EXPECT_EQ(log_, (std::vector<std::string>{"old"}));
  // Also undoes the 3 that an inner mark had released: a goes from 3 to 1 to 0.
  undo_->RollBackUndoMark(outer);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(undo_->GetRedoList().Entries(), 1);
  EXPECT_TRUE(undo_->GetUndoList().IsEmpty());

  const size_t kept = undo_->SetUndoMark();
  new ValueItem(&a, 4);
  EXPECT_EQ(log_, (std::vector<std::string>{"old"}));
  // With the last mark gone nothing can ask for the cleared redo entry any more, so "~old" is
  // logged only now, while the change to 4 stands.
  undo_->ReleaseUndoMark(kept);
  EXPECT_EQ(log_, (std::vector<std::string>{"old", "~old"}));
  EXPECT_EQ(a, 4);
}

// Even when an item throws during the rollback, the sequence has to end up closed and the mark
// gone after its release, or later changes would be drawn into the broken command's entry.
TEST_F(UndoManagerTest, ASwapThatBreaksOnTheWayBackLeavesTheSequencesClosed) {
  const size_t mark = undo_->SetUndoMark();
  undo_->StartUndoSequence();
  new BrokenItem();
  EXPECT_THROW(undo_->RollBackUndoMark(mark), KWAssertFail);
  undo_->ReleaseUndoMark(mark);
  EXPECT_EQ(undo_->GetSequenceDepth(), 0);
  EXPECT_EQ(undo_->GetUndoMarkCount(), 0u);
  // The item that could not swap back stays where it was; the next change is an entry of its
  // own.
  int a = 0;
  new ValueItem(&a, 1);
  // The broken entry and the new one; had the sequence stayed open, the new item would have joined
  // the first and the count would be 1.
  EXPECT_EQ(undo_->GetUndoList().Entries(), 2);
  EXPECT_STREQ(undo_->GetLastEntry()->GetName(), "Set");
}

}  // namespace
