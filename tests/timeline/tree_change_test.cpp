// What the timeline's holders keep of an operator when it is deleted, and of a channel freed
// on its own (a shape deleted, its creation undone): the timeline's selection, the keys its
// graph drew and its drag state, the curve editor's curves and selected keys, a pending quick
// pick's first channel and the expression edit's row and channel all let go of the channels
// and keys that go before they are freed, and what belongs to others stays. When an undo
// replaces a channel's keys, the holders let go of the keys and keep the channel.

#include <gtest/gtest.h>

#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/channel_undo_item.h"
#include "core/undo_manager.h"
#include "document/operator_reference.h"
#include "platform/kw/node_list.h"
#include "tests/timeline/timeline_fixture.h"
#include "timeline/action_handler.h"
#include "timeline/chan_editor_gad.h"
#include "timeline/quick_pick_context.h"

namespace {

class TreeChangeTest : public TimelineTreeTest {
 protected:
  // Deletes B as the workspace list does: its root branch is freed.
  void DeleteB() {
    List& uses = b_->GetReferences();
    ASSERT_FALSE(List_Empty(&uses));
    ZPOperatorReference::FromLink(uses.lh_Head.ln_Succ)->FreeBranch(nullptr);
    b_ = nullptr;
  }
  // Every holder keeps `channel` (its key at frame 10 where a key is kept), and the timeline's
  // last hit is `hit`; the timeline's selection and the curve editor also keep A's channel
  // and its key at frame 5.
  void HoldEverywhere(ZPChannelDouble* channel, ChannelHeader* hit, ZPChanEditorGad& editor,
                      TLActionHandler& handler) {
    ChannelData* key = GetKeyframe(channel, 10);
    ASSERT_NE(key, nullptr);
    ASSERT_NE(TLAddEntrySelectionNode(timeline_, Row(k_), GetKeyframe(k_, 5),
                                      TimelineSelectionNode::kKey),
              nullptr);
    ASSERT_NE(TLAddEntrySelectionNode(timeline_, Row(channel), key, TimelineSelectionNode::kKey),
              nullptr);
    auto drawn = std::make_unique<GraphKeyRecord>();
    drawn->entry = Row(channel);
    drawn->channel = channel;
    drawn->key = key;
    timeline_->graphKeyList.push_back(std::move(drawn));
    timeline_->dragChannel = channel;
    timeline_->tangentKey = key;
    timeline_->lastHitChannel = hit;
    editor.AddChannel(k_, 0x0000FF);
    editor.AddChannel(channel, 0xFF0000);
    editor.SelectAll();
    handler.SetEditedRow(Row(channel));
    ASSERT_EQ(handler.GetEditedChannel(), channel);
  }
  // The timeline's selection names A's channel alone, and the curve editor's selected keys
  // are its. A rebuild (the deletion's) may have cleared the timeline's selection.
  void ExpectOnlyKSelected(ZPChanEditorGad& editor, ZPChannelDouble* k) {
    for (MinNode* n = timeline_->selectionList.lh_Head.ln_Succ; n->ln_Succ != nullptr;
         n = n->ln_Succ) {
      const auto* node = static_cast<TimelineSelectionNode*>(n);
      EXPECT_EQ(node->keyChannel, k);
      EXPECT_EQ(node->key, GetKeyframe(k, 5));
    }
    ZPChannel* channel = nullptr;
    ChannelData* selected = nullptr;
    ASSERT_TRUE(editor.GetFirstSelected(channel, selected));
    EXPECT_EQ(channel, k);
    EXPECT_FALSE(editor.GetNextSelected(channel, selected));
  }
};

TEST_F(TreeChangeTest, TheHoldersLetGoOfADeletedOperatorsChannelsAndKeys) {
  Keys(v1_, {0, 10});
  Keys(k_, {5});
  ChannelData* key = GetKeyframe(v1_, 10);
  ASSERT_NE(key, nullptr);
  // The timeline: a selected key, a key its graph drew, a tangent drag and the last hit.
  ASSERT_NE(TLAddEntrySelectionNode(timeline_, Row(v1_), key, TimelineSelectionNode::kKey),
            nullptr);
  auto drawn = std::make_unique<GraphKeyRecord>();
  drawn->entry = Row(v1_);
  drawn->channel = v1_;
  drawn->key = key;
  timeline_->graphKeyList.push_back(std::move(drawn));
  timeline_->dragChannel = v1_;
  timeline_->tangentKey = key;
  timeline_->lastHitChannel = v1_;
  // The expression edit's row.
  TLActionHandler handler(timeline_);
  handler.SetEditedRow(Row(v1_));
  // The curve editor shows B's channel above A's, every key selected.
  ZPChanEditorGad editor(nullptr, 1);
  editor.AddChannel(k_, 0x0000FF);
  editor.AddChannel(v1_, 0xFF0000);
  editor.SelectAll();
  // A quick pick started from B's channel in the list.
  Build(8);
  manager_->SelectEntry(Entry(v1_), false, false);
  ASSERT_EQ(gadget_->HandleQuickPickContext(1, false), 1);
  ASSERT_EQ(gadget_->GetQuickPickContext()->GetFirstChannel(), v1_);

  DeleteB();

  EXPECT_TRUE(List_Empty(&timeline_->selectionList));
  EXPECT_TRUE(timeline_->graphKeyList.empty());
  EXPECT_EQ(timeline_->dragChannel, nullptr);
  EXPECT_EQ(timeline_->tangentKey, nullptr);
  EXPECT_EQ(timeline_->lastHitChannel, nullptr);
  EXPECT_EQ(handler.GetEditedRow(), nullptr);
  EXPECT_EQ(handler.GetEditedChannel(), nullptr);
  ASSERT_EQ(editor.GetRecords().size(), 1u);
  EXPECT_EQ(editor.GetRecords().front().channel, k_);
  ZPChannel* channel = nullptr;
  ChannelData* selected = nullptr;
  ASSERT_TRUE(editor.GetFirstSelected(channel, selected));
  EXPECT_EQ(channel, k_);
  EXPECT_FALSE(editor.GetNextSelected(channel, selected));
  // The editor draws what is left.
  EXPECT_NE(editor.Render(200, 100), nullptr);
  ASSERT_NE(gadget_->GetQuickPickContext(), nullptr);
  EXPECT_EQ(gadget_->GetQuickPickContext()->GetFirstChannel(), nullptr);
  EXPECT_EQ(gadget_->GetQuickPickContext()->GetSourceCount(), 1u);
}

// A shape of B, a folder with a point channel made as a tool makes them, goes when the undo
// takes back its creation: every holder of the shape or of the point lets go of them before
// they are freed, and the rebuild that follows reads neither. A's channel stays held.
TEST_F(TreeChangeTest, TheHoldersLetGoOfAChannelFreedOnItsOwn) {
  auto* shape = new ZPChannelFolder(&b_->root, "shape", 0u);
  shape->SetDynamicAllocation(1);
  shape->SetOperator(b_);
  auto* point = static_cast<ZPChannelDouble*>(ZPChannelDouble(nullptr, "pt", 0.0, 1, 0u)
                                                  .Clone(shape, "pt"));
  ASSERT_NE(point, nullptr);
  point->SetOperator(b_);
  ZPUndoManager* undo = app_->GetUndoManager();
  ASSERT_NE(undo, nullptr);
  undo->StartUndoSequence();
  new ZPChannelInstUndoItem(*shape, ZPChannelInstUndoItem::kDelete, "Add");
  undo->EndUndoSequence("Add");
  Rebuild();
  rows_->UnfoldAll();
  ASSERT_NE(Row(point), nullptr);
  Keys(point, {0, 10});
  Keys(k_, {5});
  const int32_t entries = tree_->CountEntries();
  ZPChanEditorGad editor(nullptr, 1);
  TLActionHandler handler(timeline_);
  HoldEverywhere(point, shape, editor, handler);
  Build(8);
  manager_->SelectEntry(Entry(point), false, false);
  ASSERT_EQ(gadget_->HandleQuickPickContext(1, false), 1);
  ASSERT_EQ(gadget_->GetQuickPickContext()->GetFirstChannel(), point);

  undo->Undo();

  EXPECT_EQ(b_->root.LastChild(), sf_);
  EXPECT_EQ(tree_->CountEntries(), entries - 2);
  EXPECT_TRUE(timeline_->graphKeyList.empty());
  EXPECT_EQ(timeline_->dragChannel, nullptr);
  EXPECT_EQ(timeline_->tangentKey, nullptr);
  EXPECT_EQ(timeline_->lastHitChannel, nullptr);
  EXPECT_EQ(handler.GetEditedRow(), nullptr);
  EXPECT_EQ(handler.GetEditedChannel(), nullptr);
  ASSERT_EQ(editor.GetRecords().size(), 1u);
  EXPECT_EQ(editor.GetRecords().front().channel, k_);
  ExpectOnlyKSelected(editor, k_);
  EXPECT_NE(editor.Render(200, 100), nullptr);
  EXPECT_EQ(gadget_->GetQuickPickContext()->GetFirstChannel(), nullptr);
  // The rest of the tree is whole and rebuilds.
  Rebuild();
  EXPECT_EQ(tree_->CountEntries(), entries - 2);
  EXPECT_NE(Row(v1_), nullptr);
}

// An undo that gives B's channel its earlier keys frees the keys it has: the holders let go of
// the keys and keep the channel; the expression edit keeps its row. A rebuild lets go of the
// row alone: the edit's channel stays, as it is re-added.
TEST_F(TreeChangeTest, KeysReplacedByAnUndoAreLetGoOfAndTheirChannelKept) {
  Keys(v1_, {0, 10});
  Keys(k_, {5});
  ZPUndoManager* undo = app_->GetUndoManager();
  ASSERT_NE(undo, nullptr);
  ZPChannelUndoItem::Record(v1_, "Keys", 0);
  Keys(v1_, {0, 10, 20});
  ZPChanEditorGad editor(nullptr, 1);
  TLActionHandler handler(timeline_);
  HoldEverywhere(v1_, v1_, editor, handler);

  undo->Undo();

  ASSERT_EQ(GetKeyframe(v1_, 20), nullptr);
  EXPECT_EQ(List_Entries(&timeline_->selectionList), 1);
  EXPECT_TRUE(timeline_->graphKeyList.empty());
  EXPECT_EQ(timeline_->dragChannel, v1_);
  EXPECT_EQ(timeline_->tangentKey, nullptr);
  EXPECT_EQ(timeline_->lastHitChannel, v1_);
  EXPECT_EQ(handler.GetEditedRow(), Row(v1_));
  EXPECT_EQ(editor.GetRecords().size(), 2u);
  ExpectOnlyKSelected(editor, k_);
  EXPECT_NE(editor.Render(200, 100), nullptr);

  Rebuild();
  EXPECT_EQ(handler.GetEditedRow(), nullptr);
  EXPECT_EQ(handler.GetEditedChannel(), v1_);
}

}  // namespace
