/*
 * Checks undo and redo of channel edits: value and folder snapshots, renames, marker lists,
 * deletion and trim ranges. Each test first records an undo item, then edits, then steps the
 * application's undo manager back and forth. The order matters, because the item holds the state
 * that undo goes back to. Results are read from the channels themselves, from the operator's
 * change log or from the workspace. Several tests remove the operator, parent or channel before
 * undoing, to show that a stale item leaves everything as it was.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_undo_item.h"
#include "channels/marker_list.h"
#include "core/undo_manager.h"
#include "document/workspace.h"
#include "tests/channels/channel_fixture.h"

namespace {

int32_t UndoEntries(ZPUndoManager* undo) { return undo->GetUndoList().Entries(); }

// Counts the items inside the newest entry, not the entries. Without an entry it gives 0, so a
// missing entry fails the expectation instead of dereferencing null.
int32_t ItemsOfLastEntry(ZPUndoManager* undo) {
  ZPUndoEntry* entry = undo->GetLastEntry();
  return entry ? entry->GetItems().Entries() : 0;
}

// The names are joined in sibling order without a separator, so one comparison with
// "firstmiddlelast" checks both membership and position.
std::string ChildNames(const ZPChannelFolder& folder) {
  std::string names;
  for (const ZPChannelBase& child : folder.GetChannels()) names += child.GetName();
  return names;
}

class ChannelUndoTest : public ChannelHostTest {
 protected:
  ZPUndoManager* undo() { return app_->GetUndoManager(); }
};

TEST_F(ChannelUndoTest, UndoRemovesTheAddedKeyAndRedoPutsItBack) {
  RootedOperator op(7);
  ZPChannelDouble c(&op.root, "c", 0.25, 1, 0);
  ASSERT_EQ(Add_Channel_to_Undo(&c, "Edit", 0), 1);
  // This adds a key at frame 10, and the next line sets the current value by hand, so undo has
  // both a key to remove and a value (0.25) to bring back.
  c.SetValue(3.0, 10.0, &op, 1, 0, 0u);
  *c.ChannelHeader::value = 3.0;
  ASSERT_NE(c.GetKeyframe(10), nullptr);
  EXPECT_EQ(UndoEntries(undo()), 1);

  undo()->Undo();
  EXPECT_EQ(c.GetKeyframe(10), nullptr);
  EXPECT_EQ(c.CurrentValue(), 0.25);
  EXPECT_EQ(c.GetOperator(), &op);
  // Undo has to report the change through the operator, with this channel named last and marked
  // final.
  ASSERT_FALSE(op.changes.empty());
  EXPECT_EQ(op.changes.back().channel, &c);
  EXPECT_EQ(op.changes.back().final, 1);

  undo()->Redo();
  ASSERT_NE(c.GetKeyframe(10), nullptr);
  EXPECT_EQ(c.GetKeyframe(10)->value, 3.0);
  EXPECT_EQ(c.CurrentValue(), 3.0);
}

TEST_F(ChannelUndoTest, AFolderEditIsUndoneForEveryDescendantInOneStep) {
  RootedOperator op(7);
  ZPChannelFolder group(&op.root, "group", 0);
  ZPChannelDouble a(&group, "a", 1.0, 1, 0);
  ZPChannelFolder sub(&group, "sub", 0);
  ZPChannelDouble b(&sub, "b", 2.0, 1, 0);
  // Set on the group alone; the expectation on b after undo relies on this reaching the nested
  // levels.
  group.SetOperators(&op);

  ASSERT_EQ(group.AddChannelToUndo("Group edit", 0), 1);
  EXPECT_EQ(UndoEntries(undo()), 1);
  // One item per node: group, a, b, sub.
  EXPECT_EQ(ItemsOfLastEntry(undo()), 4);
  // Only the leaves are edited, each at its own frame, after the single snapshot of the group. One
  // Undo must therefore reach a and also b, which sits two levels down.
  a.SetValue(5.0, 3.0, &op, 1, 0, 0u);
  b.SetValue(6.0, 4.0, &op, 1, 0, 0u);

  undo()->Undo();
  EXPECT_EQ(a.GetKeyframe(3), nullptr);
  EXPECT_EQ(b.GetKeyframe(4), nullptr);
  EXPECT_EQ(a.CurrentValue(), 1.0);
  EXPECT_EQ(b.CurrentValue(), 2.0);
  EXPECT_EQ(b.GetOperator(), &op);

  undo()->Redo();
  ASSERT_NE(a.GetKeyframe(3), nullptr);
  ASSERT_NE(b.GetKeyframe(4), nullptr);
  EXPECT_EQ(b.GetKeyframe(4)->value, 6.0);
}

TEST_F(ChannelUndoTest, UndoOfARenameInsideASnapshotGoesThroughTheOperator) {
  RootedOperator op(7);
  ZPChannelDouble c(&op.root, "before", 0.0, 1, 0);
  ASSERT_EQ(Add_Channel_to_Undo(&c, 6031u, 0), 1);
  // The snapshot taken above has to carry the name as well as the value, since no separate rename
  // item is made here.
  c.SetName("after");
  undo()->Undo();
  EXPECT_STREQ(c.GetName(), "before");
  undo()->Redo();
  EXPECT_STREQ(c.GetName(), "after");
}

TEST_F(ChannelUndoTest, SwapChangesNothingOnceTheOperatorOrChannelIsGone) {
  auto op = std::make_unique<RootedOperator>(7);
  ZPChannelDouble c(&op->root, "c", 0.25, 1, 0);
  ASSERT_EQ(Add_Channel_to_Undo(&c, "Edit", 0), 1);
  c.SetValue(3.0, 10.0, op.get(), 1, 0, 0u);
  // c is a local that outlives op, so it leaves the tree before the operator and its root are
  // destroyed.
  op->root.RemoveChannel(c);
  op.reset();
  // With the operator gone the item must not swap, so the key at frame 10 is still there
  // afterwards.
  undo()->Undo();
  ASSERT_NE(c.GetKeyframe(10), nullptr);

  // A channel that left its operator's tree: only the channels notification
  // goes out.
  RootedOperator other(8);
  ZPChannelDouble d(&other.root, "d", 0.5, 1, 0);
  ASSERT_EQ(Add_Channel_to_Undo(&d, "Edit", 0), 1);
  d.SetValue(1.0, 2.0, &other, 1, 0, 0u);
  other.root.RemoveChannel(d);
  // Clearing the log means that whatever shows up later can only come from the undo.
  other.changes.clear();
  undo()->Undo();
  EXPECT_NE(d.GetKeyframe(2), nullptr);
  EXPECT_TRUE(other.changes.empty());
}

TEST_F(ChannelUndoTest, RenameUndoRestoresTheNameAndRefreshesExpressionsFromTheOldName) {
  ZPWorkspace* workspace = app_->CreateNewCurrentWorkspace();
  ASSERT_NE(workspace, nullptr);
  RootedOperator op(7);
  ZPChannelDouble c(&op.root, "speed", 0.0, 1, 0);
  // The item is not kept or deleted here: constructing it is enough for the undo manager to find
  // it below.
  new ZPChannelRenameUndoItem(c, "Rename", 0);
  c.SetName("velocity");

  undo()->Undo();
  EXPECT_STREQ(c.GetName(), "speed");
  EXPECT_EQ(workspace->GetRenamedChannel(), &c);
  // The workspace gets the name the channel had just before the swap. Undo turns "velocity" into
  // "speed" and so reports "velocity"; redo reports "speed".
  EXPECT_EQ(workspace->GetRenamedFrom(), "velocity");

  undo()->Redo();
  EXPECT_STREQ(c.GetName(), "velocity");
  EXPECT_EQ(workspace->GetRenamedFrom(), "speed");
}

TEST_F(ChannelUndoTest, MarkerListSwapExchangesAndAStaleItemDoesNothing) {
  RootedOperator op(7);
  ZPChannelFolder bar(&op.root, "bar", 0);
  bar.SetOperator(&op);
  bar.SetUseTimeBar(1);
  bar.SetCanAddMarkers(1, 0);
  bar.GetMarkerList()->AddMarker(5.0);
  // Recorded with one marker in the list. The second is added afterwards, so undo exchanges the
  // lists to a size of 1 and redo to 2.
  new ZPMarkerListUndoItem(bar, "Markers", 0);
  bar.GetMarkerList()->AddMarker(9.0);

  undo()->Undo();
  EXPECT_EQ(bar.GetMarkerList()->GetSize(), 1u);
  undo()->Redo();
  EXPECT_EQ(bar.GetMarkerList()->GetSize(), 2u);

  // The id now names a plain channel: undoing must neither assert nor touch
  // anything.
  const uint32_t id = bar.GetID();
  op.root.RemoveChannel(bar);
  ZPChannelDouble impostor(&op.root, "impostor", 0.0, 1, id);
  op.changes.clear();
  undo()->Undo();
  EXPECT_TRUE(op.changes.empty());
  EXPECT_EQ(bar.GetMarkerList()->GetSize(), 2u);
}

TEST_F(ChannelUndoTest, DeletionUndoRestoresTheSiblingPositionAndRedoDeletesAgain) {
  RootedOperator op(7);
  ZPChannelFolder group(&op.root, "group", 0);
  group.SetOperator(&op);
  ZPChannelDouble first(&group, "first", 0.0, 1, 0);
  // Cloning puts middle on the heap, so the test can delete it, unlike its siblings, which are
  // locals.
  ZPChannelBase* middle = first.Clone(&group, "middle");
  ASSERT_NE(middle, nullptr);
  middle->SetOperator(&op);
  // The clone needs an id of its own so that it is not mistaken for first.
  middle->MakeUniqueID();
  ZPChannelDouble last(&group, "last", 0.0, 1, 0);
  ASSERT_EQ(ChildNames(group), "firstmiddlelast");

  // The action names what the next undo will do. The item is made while the channel still stands
  // among its siblings, so it can note index 1, between first (0) and last (2).
  auto* item = new ZPChannelInstUndoItem(*middle, ZPChannelInstUndoItem::kRevive, "Delete");
  EXPECT_EQ(item->GetIndex(), 1u);
  delete middle;
  ASSERT_EQ(ChildNames(group), "firstlast");

  undo()->Undo();
  EXPECT_EQ(ChildNames(group), "firstmiddlelast");
  // Each swap flips the action. Once the channel is back in the folder, the item holds no backup.
  EXPECT_EQ(item->GetAction(), ZPChannelInstUndoItem::kDelete);
  EXPECT_EQ(item->GetBackup(), nullptr);
  undo()->Redo();
  EXPECT_EQ(ChildNames(group), "firstlast");
  EXPECT_EQ(item->GetAction(), ZPChannelInstUndoItem::kRevive);
  // A second undo works only if the redo took a new backup when it deleted the channel again.
  undo()->Undo();
  EXPECT_EQ(ChildNames(group), "firstmiddlelast");
}

TEST_F(ChannelUndoTest, RevivingUnderAParentThatIsGoneKeepsTheBackup) {
  RootedOperator op(7);
  auto group = std::make_unique<ZPChannelFolder>(&op.root, "group", 0);
  group->SetOperator(&op);
  // The temporary ends with this statement; only its clone remains, as a child of the group.
  ZPChannelBase* child = ZPChannelDouble(nullptr, "x", 0.0, 1, 0).Clone(group.get(), "x");
  ASSERT_NE(child, nullptr);
  child->SetOperator(&op);
  auto* item = new ZPChannelInstUndoItem(*child, ZPChannelInstUndoItem::kRevive, 6031u);
  group.reset();  // takes its cloned child along

  undo()->Undo();
  // The action does not flip, because nothing was revived; the item keeps the backup rather than
  // losing the channel.
  EXPECT_EQ(item->GetAction(), ZPChannelInstUndoItem::kRevive);
  EXPECT_NE(item->GetBackup(), nullptr);
}

TEST_F(ChannelUndoTest, TrimUndoExchangesTheOperatorsRange) {
  // Keeps the range in one struct that the undo item reads and writes through the two overrides,
  // so op.trim shows directly what was exchanged.
  class TrimOperator : public RootedOperator {
   public:
    using RootedOperator::RootedOperator;
    int32_t GetTrimInfo(ChannelHeader*, TrimInfo* info) override {
      *info = trim;
      return 1;
    }
    void SetTrimInfo(ChannelHeader*, TrimInfo* info) override { trim = *info; }
    TrimInfo trim;
  };
  TrimOperator op(7);
  ZPChannelFolder bar(&op.root, "bar", 0);
  bar.SetOperator(&op);
  bar.SetUseTimeBar(1);
  op.trim.flags = 1;
  new ZPTrimInfoUndoItem(bar, "Trim", 0);
  op.trim.flags = 2;
  undo()->Undo();
  EXPECT_EQ(op.trim.flags, 1u);
  undo()->Redo();
  EXPECT_EQ(op.trim.flags, 2u);
}

}  // namespace
