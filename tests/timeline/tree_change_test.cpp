// What the timeline's holders keep of an operator when it is deleted: the timeline's
// selection, the keys its graph drew and its drag state, the curve editor's curves and
// selected keys, and a pending quick pick's first channel all let go of the operator's
// channels and keys before they are freed, and what belongs to other operators stays.

#include <gtest/gtest.h>

#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "document/operator_reference.h"
#include "platform/kw/node_list.h"
#include "tests/timeline/timeline_fixture.h"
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

}  // namespace
