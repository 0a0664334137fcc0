#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/expression.h"
#include "core/preference_manager.h"
#include "core/undo_manager.h"
#include "document/fold_entry_list.h"
#include "tests/timeline/timeline_fixture.h"
#include "timeline/fold_entry_list_input_context.h"
#include "timeline/timeline.h"
#include "timeline/timeline_input_context.h"

namespace {

using Node = TimelineSelectionNode;

// The header's value storage (the channel classes name their reader `value` too).
double* Value(ChannelHeader* channel) { return channel->value; }

size_t SelectedKeyCount(Timeline* timeline) {
  size_t count = 0;
  for (MinNode* n = timeline->selectionList.lh_Head.ln_Succ; n->ln_Succ != nullptr; n = n->ln_Succ)
    ++count;
  return count;
}

// The tree of the timeline fixture plus folder "lf" of operator B holding the linked channels
// "x" and "y"; the timeline's own contexts, and the overwrite preference put back afterwards.
class KeypointContextTest : public TimelineTreeTest {
 protected:
  void SetUp() override {
    TimelineTreeTest::SetUp();
    if (HasFatalFailure()) return;
    lf_ = b_->Folder(nullptr, "lf");
    x_ = b_->Channel(lf_, "x");
    y_ = b_->Channel(lf_, "y");
    static_cast<ChannelHeader*>(lf_)->Link(1);
    Rebuild();
    rows_->UnfoldAll();
    context_ = timeline_->GetInputContext();
    ASSERT_NE(context_, nullptr);
    keys_ = context_->GetKeypointContext();
    ASSERT_NE(keys_, nullptr);
    ASSERT_NE(context_->GetListContext(), nullptr);
    overwrite_ = ZPPreferenceManager::GetManager()->OverwriteKeyframesOnPaste;
    ASSERT_NE(overwrite_, nullptr);
    savedOverwrite_ = *overwrite_;
    undo_ = app_->GetUndoManager();
    ASSERT_NE(undo_, nullptr);
  }
  void TearDown() override {
    if (overwrite_ != nullptr) *overwrite_ = savedOverwrite_;
    TimelineTreeTest::TearDown();
  }

  void At(double frame) {
    SetTime(frame);
    timeline_->UpdateCurrentFrame();
  }
  void SelectRows(std::initializer_list<ChannelHeader*> channels) {
    rows_->DeselectAll(false);
    for (ChannelHeader* channel : channels) rows_->SelectEntry(Row(channel), false, false);
  }
  void SelectKeys(ChannelHeader* channel, std::initializer_list<int32_t> frames) {
    for (const int32_t frame : frames)
      ASSERT_NE(TLAddEntrySelectionNode(timeline_, Row(channel), GetKeyframe(channel, frame),
                                        Node::kKey),
                nullptr);
  }
  // Keys 20 and 30 of v1 copied, the first with a shape of its own.
  void CopyTwoKeys() {
    Keys(v1_, {20, 30, 40});
    ChannelData* first = GetKeyframe(v1_, 20);
    first->interpolation = 2;
    first->tanMul1 = 2.0f;
    first->tanMul2 = 0.5f;
    first->tanY1Add = 0.25f;
    first->tanY2Add = -0.25f;
    SelectRows({v1_});
    SelectKeys(v1_, {20, 30});
    EXPECT_EQ(keys_->CopySelectedKeys(), 0);
  }

  ZPChannelFolder* lf_ = nullptr;
  ZPChannelDouble* x_ = nullptr;
  ZPChannelDouble* y_ = nullptr;
  TimelineInputContext* context_ = nullptr;
  KeypointInputContext* keys_ = nullptr;
  ZPUndoManager* undo_ = nullptr;
  int* overwrite_ = nullptr;
  int savedOverwrite_ = 0;
};

TEST_F(KeypointContextTest, CopiedKeysLandAtTheCurrentFrameWithTheirShapeAndUndoGoesBack) {
  CopyTwoKeys();
  ASSERT_EQ(keys_->GetClipboard().size(), 1u);
  EXPECT_EQ(keys_->GetClipboard()[0]->earliestFrame, 20.0);

  At(100);
  SelectRows({v2_});
  keys_->Paste();
  EXPECT_EQ(Frames(v2_), (std::vector<int32_t>{100, 110}));
  EXPECT_EQ(Values(v2_), (std::vector<double>{1, 2}));
  const ChannelData* pasted = GetKeyframe(v2_, 100);
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->interpolation, 2);
  EXPECT_EQ(pasted->tanMul1, 2.0f);
  EXPECT_EQ(pasted->tanMul2, 0.5f);
  EXPECT_EQ(pasted->tanY1Add, 0.25f);
  EXPECT_EQ(pasted->tanY2Add, -0.25f);
  // The pasted keys are the selection now.
  EXPECT_EQ(SelectedKeyCount(timeline_), 2u);
  EXPECT_NE(TLFindSelectionNode(timeline_, v2_, GetKeyframe(v2_, 110), Node::kKey), nullptr);

  undo_->Undo();
  EXPECT_TRUE(Frames(v2_).empty());
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{20, 30, 40}));
}

TEST_F(KeypointContextTest, OneRecordGoesIntoEverySelectedRow) {
  CopyTwoKeys();
  At(100);
  SelectRows({bar_, child_, v2_});
  keys_->Paste();
  for (ChannelHeader* channel : {static_cast<ChannelHeader*>(bar_),
                                 static_cast<ChannelHeader*>(child_),
                                 static_cast<ChannelHeader*>(v2_)})
    EXPECT_EQ(Frames(channel), (std::vector<int32_t>{100, 110})) << channel->GetName();
  undo_->Undo();
  for (ChannelHeader* channel : {static_cast<ChannelHeader*>(bar_),
                                 static_cast<ChannelHeader*>(child_),
                                 static_cast<ChannelHeader*>(v2_)})
    EXPECT_TRUE(Frames(channel).empty()) << channel->GetName();
}

// Two rows copied, keys selected on the first only: the second's record carries its value,
// which goes into a channel without keys as its value and into one with keys as every key's.
TEST_F(KeypointContextTest, ARecordWithoutKeysPastesItsValue) {
  Keys(v1_, {20, 30});
  *Value(v2_) = 5.0;
  SelectRows({v1_, v2_});
  SelectKeys(v1_, {20, 30});
  ASSERT_EQ(keys_->CopySelectedKeys(), 0);
  ASSERT_EQ(keys_->GetClipboard().size(), 2u);
  EXPECT_TRUE(keys_->GetClipboard()[1]->keys.empty());
  EXPECT_EQ(keys_->GetClipboard()[1]->value, 5.0);

  At(100);
  *Value(bar_) = 0.0;
  SelectRows({bar_, child_});
  keys_->Paste();
  EXPECT_EQ(Frames(bar_), (std::vector<int32_t>{100, 110}));
  EXPECT_TRUE(Frames(child_).empty());
  EXPECT_EQ(*Value(child_), 5.0);

  Keys(child_, {0, 50});
  keys_->Paste();
  EXPECT_EQ(Frames(child_), (std::vector<int32_t>{0, 50}));
  EXPECT_EQ(Values(child_), (std::vector<double>{5, 5}));
  undo_->Undo();
  EXPECT_EQ(Values(child_), (std::vector<double>{1, 2}));
}

TEST_F(KeypointContextTest, OverwriteDeletesOnlyTheKeysInsideThePastedFrames) {
  struct Case {
    int overwrite;
    std::vector<int32_t> frames;
  };
  const Case cases[] = {{1, {95, 100, 110, 112}}, {0, {95, 100, 105, 110, 112}}};
  for (const Case& c : cases) {
    CopyTwoKeys();
    *overwrite_ = c.overwrite;
    Keys(v2_, {95, 105, 112});
    At(100);
    SelectRows({v2_});
    keys_->Paste();
    EXPECT_EQ(Frames(v2_), c.frames) << c.overwrite;
    undo_->Undo();
    EXPECT_EQ(Frames(v2_), (std::vector<int32_t>{95, 105, 112})) << c.overwrite;
    ClearAllSelections(timeline_);
  }
}

// Overwriting into one channel of a linked pair: the pair is unlinked for the paste, the
// partner gets keys where the pasted channel has them in the pasted frames and the reverse,
// and both are linked again.
TEST_F(KeypointContextTest, ALinkedPairIsFilledAndLinkedAgain) {
  CopyTwoKeys();
  *overwrite_ = 1;
  Keys(x_, {0, 105});
  ASSERT_EQ(Frames(y_), (std::vector<int32_t>{0, 105}));  // linked: keyed together
  At(100);
  SelectRows({x_});
  keys_->Paste();
  EXPECT_EQ(Frames(x_), (std::vector<int32_t>{0, 100, 105, 110}));
  EXPECT_EQ(Frames(y_), (std::vector<int32_t>{0, 100, 105, 110}));
  EXPECT_TRUE(x_->IsLinked());
  EXPECT_TRUE(y_->IsLinked());
  // x's own key on 105 was overwritten; the fill put one back on the pasted curve.
  const ChannelData* filled = GetKeyframe(x_, 105);
  ASSERT_NE(filled, nullptr);
  EXPECT_GT(filled->value, 1.0);
  EXPECT_LT(filled->value, 2.0);

  undo_->Undo();
  EXPECT_EQ(Frames(x_), (std::vector<int32_t>{0, 105}));
  EXPECT_EQ(Frames(y_), (std::vector<int32_t>{0, 105}));
}

// An expression record gives the channel the expression and leaves its keys as they were.
TEST_F(KeypointContextTest, AnExpressionRecordCreatesTheExpressionKeepingTheKeys) {
  const KWCString script("3 + 4");
  ASSERT_EQ(v1_->CreateExpression(&script), 1);
  SelectRows({v1_});
  ASSERT_EQ(keys_->CopySelectedKeys(), 0);
  ASSERT_EQ(keys_->GetClipboard().size(), 1u);
  EXPECT_EQ(std::string(keys_->GetClipboard()[0]->expression.Get()), "3 + 4");

  Keys(v2_, {0, 10});
  At(5);
  SelectRows({v2_});
  keys_->Paste();
  ASSERT_NE(v2_->GetExpression(), nullptr);
  KWCString pasted;
  v2_->GetExpression()->GetScript(pasted);
  EXPECT_EQ(std::string(pasted.Get()), "3 + 4");
  EXPECT_EQ(Frames(v2_), (std::vector<int32_t>{0, 10}));
  EXPECT_EQ(Values(v2_), (std::vector<double>{1, 2}));
}

TEST_F(KeypointContextTest, EditStatusFollowsTheSelectedRows) {
  const KWCString script("1");
  ASSERT_EQ(v2_->CreateExpression(&script), 1);
  Keys(v1_, {0, 10});
  struct Case {
    const char* what;
    std::vector<ChannelHeader*> rows;
    uint32_t status;
  };
  const Case cases[] = {
      {"nothing", {}, 0},
      {"folder first", {fb_, v1_}, 0},
      {"an expression", {v2_}, 0xA},
      {"keys", {v1_}, 0x5B},
      {"a channel without keys or expression", {bar_}, 0x2},
  };
  for (const Case& c : cases) {
    rows_->DeselectAll(false);
    for (ChannelHeader* channel : c.rows) rows_->SelectEntry(Row(channel), false, false);
    EXPECT_EQ(keys_->GetEditStatus(), c.status) << c.what;
  }
  SelectRows({v2_});
  keys_->Copy();
  EXPECT_EQ(keys_->GetEditStatus(), 0xEu);
}

TEST_F(KeypointContextTest, CutTakesTheKeysAwayAndPasteBringsThemBack) {
  Keys(v1_, {20, 30, 40});
  SelectRows({v1_});
  SelectKeys(v1_, {20, 30});
  keys_->Cut();
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{40}));
  ASSERT_EQ(keys_->GetClipboard().size(), 1u);
  At(20);
  keys_->Paste();
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{20, 30, 40}));
  undo_->Undo();
  undo_->Undo();
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{20, 30, 40}));
  EXPECT_EQ(Values(v1_), (std::vector<double>{1, 2, 3}));
}

// The timeline's Copy: keys when a channel row comes first (the rows it cannot copy as keys
// lose their selection), rows when a folder row comes first (the keys lose theirs).
TEST_F(KeypointContextTest, TimelineCopyChoosesKeysOrRowsByTheFirstSelectedRow) {
  Keys(v1_, {20, 30});
  SelectRows({fb_, v1_});
  SelectKeys(v1_, {20});
  context_->Copy();
  EXPECT_EQ(SelectedKeyCount(timeline_), 0u);
  EXPECT_TRUE(keys_->GetClipboard().empty());

  SelectRows({bar_, fb_, v1_});
  SelectKeys(v1_, {20});
  context_->Copy();
  EXPECT_FALSE(rows_->IsEntrySelected(Row(fb_)));
  EXPECT_TRUE(rows_->IsEntrySelected(Row(v1_)));
  ASSERT_EQ(keys_->GetClipboard().size(), 2u);
  EXPECT_EQ(keys_->GetClipboard()[1]->keys.size(), 1u);
}

// DeleteAll with channel rows selected deletes their keys and no operator.
TEST_F(KeypointContextTest, TimelineDeleteAllOverChannelRowsKeepsTheOperators) {
  Keys(v1_, {20, 30});
  SelectRows({v1_});
  context_->DeleteAll();
  EXPECT_TRUE(Frames(v1_).empty());
  EXPECT_NE(Row(v1_), nullptr);
  EXPECT_NE(rows_->FindEntry(&b_->root, static_cast<ZPFoldEntry*>(nullptr)), nullptr);
}

// An operator's row stands for the operator's own reference; a channel row that is no
// connection point of its operator stands for nothing.
TEST_F(KeypointContextTest, TimelineReferencesAreTheSelectedOperatorRows) {
  ZPFoldEntry* root = rows_->FindEntry(&b_->root, static_cast<ZPFoldEntry*>(nullptr));
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->GetOperatorReference(), nullptr);
  rows_->DeselectAll(false);
  rows_->SelectEntry(root, false, false);
  rows_->SelectEntry(Row(v1_), false, false);
  KWSTLList<ZPOperatorReference*> references;
  context_->getOperatorReferences(references);
  ASSERT_EQ(references.size(), 1u);
  EXPECT_EQ(references.front(), root->GetOperatorReference());
}

}  // namespace
