/*
 * Checks edits of an operator graph: deleting an operator, pasting clipboards onto one, and moving
 * one to another place, with undo and redo. A test builds a small graph with Make, Feed and Root,
 * then edits an operator through one of its uses, a reference passed together with a root channel.
 * Small results are read back operator by operator, while the move tests compare whole snapshots
 * by id, so that connection points and list order count as well.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/undo_manager.h"
#include "document/operator_clipboard.h"
#include "document/operator_reference.h"
#include "tests/document/clipboard_kinds.h"

namespace {

// Snapshots hold ids instead of pointers, so two of them compare by value even when references
// were replaced in between.
class OperatorEditTest : public ClipboardTestBase {
 protected:
  // Every operator's inputs in order, each with its point, and its root uses.
  std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> Graph() {
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> graph;
    List& list = workspace_->GetOperatorList();
    // The last node has no successor and carries no operator, so the loop stops on it; an empty
    // list gives no pass.
    for (MinNode* n = list.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
      ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
      // Indexing makes an entry even for an operator without inputs, so one that vanished or was
      // added shows as a difference.
      auto& inputs = graph[op->GetUniqueID()];
      for (MinNode* i = op->GetInputs().lh_Head.ln_Succ; i->ln_Succ; i = i->ln_Succ) {
        ZPOperatorReference* input = ZPOperatorReference::FromLink(i);
        inputs.emplace_back(input->GetOperator()->GetUniqueID(), op->GetConnectionPoint(input));
      }
    }
    // Root uses are filed under id 0, so no operator in a test may have that id.
    auto& roots = graph[0];
    List& rootList = workspace_->GetRootList();
    for (MinNode* n = rootList.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      roots.emplace_back(ZPOperatorReference::FromLink(n)->GetOperator()->GetUniqueID(), 0);
    return graph;
  }
};

// The consumer takes s at point 2, and s has its main input at point 1. Deleting s hands its place
// to that input, removes lone, which had no other use, and keeps shared, which the consumer still
// uses at point 5.
TEST_F(OperatorEditTest, DeleteKeepsTheMainInputInPlace) {
  ZPOperator* consumer = Make(1);
  ZPOperator* s = Make(2);
  ZPOperator* in = Make(3);
  ZPOperator* lone = Make(4);
  ZPOperator* shared = Make(5);
  Root(consumer);
  ZPOperatorReference* r = Feed(s, consumer, 2);
  Feed(in, s, 1);
  Feed(lone, s, 3);
  Feed(shared, s, 4);
  Feed(shared, consumer, 5);
  s->Delete(r, in->RootChannel(), nullptr);  // another operator's channel: nothing
  EXPECT_NE(Op(2), nullptr);
  s->Delete(r, s->RootChannel(), nullptr);
  EXPECT_EQ(Op(2), nullptr);
  EXPECT_EQ(Op(4), nullptr);
  ASSERT_NE(Op(5), nullptr);
  EXPECT_EQ(InputsOf(consumer), (std::vector<ZPOperator*>{in, shared}));
  // The input takes over the point s had in the consumer, 2, not the 1 it had in s.
  EXPECT_EQ(consumer->GetConnectionPoint(UseOf(in, consumer)), 2u);
  EXPECT_EQ(ConsumersOf(in), std::vector<ZPOperator*>{consumer});
}

TEST_F(OperatorEditTest, DeleteWithoutMainInputDeletesTheOperator) {
  ZPOperator* consumer = Make(1);
  ZPOperator* s = Make(2);
  Root(consumer);
  ZPOperatorReference* r = Feed(s, consumer, 1);
  // Without a reference there is no use to delete, so the operator stays.
  s->Delete(nullptr, s->RootChannel(), nullptr);
  EXPECT_NE(Op(2), nullptr);
  s->Delete(r, s->RootChannel(), nullptr);
  EXPECT_EQ(Op(2), nullptr);
  EXPECT_TRUE(InputsOf(consumer).empty());
}

TEST_F(OperatorEditTest, AfterAPasteWithoutPlaceBelowTheRestBecomeBranches) {
  ZPOperator* consumer = Make(1);
  ZPOperator* target = Make(2);
  ZPOperator* source = Make(3, source_);
  ZPOperator* effect = Make(4);
  Root(consumer);
  Feed(target, consumer, 1);
  Root(source);
  Root(effect);
  Copy({source});
  Copy({effect});
  // Read before the paste, because the copies take the next free ids in clipboard order.
  const uint32_t first = operators_->GetNextUniqueID();
  target->Paste(target->RootChannel(), nullptr);
  ZPOperator* pastedSource = Op(first);
  ZPOperator* pastedEffect = Op(first + 1);
  ASSERT_NE(pastedSource, nullptr);
  ASSERT_NE(pastedEffect, nullptr);
  EXPECT_EQ(InputsOf(consumer), std::vector<ZPOperator*>{pastedSource});
  // A null consumer stands for a root use: the target lost its place to the pasted source and
  // became a branch of its own.
  EXPECT_EQ(ConsumersOf(target), std::vector<ZPOperator*>{nullptr});
  EXPECT_EQ(ConsumersOf(pastedEffect), std::vector<ZPOperator*>{nullptr});
  EXPECT_TRUE(InputsOf(pastedEffect).empty());
}

// A move puts m between the target and the target's consumer, making the target m's main input. In
// case 1 t would feed m while m feeds t at 2; in case 2 feeder would use m while m uses feeder at
// 2.
TEST_F(OperatorEditTest, MovesThatWouldCloseACycleAreRefused) {
  // m (main input `in`) is used by p1 and by t; t is used by c; c also feeds m at 2.
  struct Case {
    const char* name;
    int32_t which;
  };
  for (const Case& c : {Case{"onto another use of itself", 0}, Case{"onto what it feeds", 1},
                        Case{"under an operator that feeds it", 2}}) {
    SCOPED_TRACE(c.name);
    // Operators of earlier cases stay in the workspace, so each case starts at the next free id.
    const uint32_t base = operators_->GetNextUniqueID();
    ZPOperator* p1 = Make(base);
    ZPOperator* t = Make(base + 1);
    ZPOperator* m = Make(base + 2);
    ZPOperator* in = Make(base + 3);
    ZPOperator* top = Make(base + 4);
    ZPOperator* feeder = Make(base + 5);
    Root(p1);
    Root(top);
    Feed(in, m, 1);
    ZPOperatorReference* moved = Feed(m, p1, 1);
    ZPOperatorReference* target = nullptr;
    if (c.which == 0) target = Feed(m, top, 1);
    if (c.which == 1) {
      Feed(m, t, 2);
      target = Feed(t, top, 1);
    }
    if (c.which == 2) {
      target = Feed(t, feeder, 1);
      Root(feeder);
      Feed(feeder, m, 2);
    }
    const auto before = Graph();
    // Emptied per case, so that a message shown by an earlier case cannot satisfy the check below.
    GetRecordingSinkKW()->Clear();
    ZPOperator* targetOp = target->GetOperator();
    m->ChannelOrderChanged(moved, m->RootChannel(), target, targetOp->RootChannel());
    EXPECT_EQ(Graph(), before);
    EXPECT_TRUE(MessageShown(5926));
  }
}

TEST_F(OperatorEditTest, MoveIsUndoneAndRedoneExactly) {
  ZPOperator* c = Make(1);
  ZPOperator* a = Make(2);
  ZPOperator* b = Make(3);
  ZPOperator* m = Make(4);
  ZPOperator* in = Make(5);
  Root(c);
  Feed(a, c, 1);
  Feed(b, c, 2);
  ZPOperatorReference* moved = Feed(m, c, 3);
  Feed(in, m, 1);
  const auto before = Graph();
  // The move aims at one particular use of a, the one by c, not at the operator as such.
  ZPOperatorReference* target = UseOf(a, c);
  m->ChannelOrderChanged(moved, m->RootChannel(), target, a->RootChannel());
  const auto after = Graph();
  // m now sits between a and c, where a was; its input took its old place.
  EXPECT_EQ(after.at(1), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 2}, {5, 3}, {4, 1}}));
  // The target a took point 1 of m, which the old input (5) had held before it went to c at point
  // 3.
  EXPECT_EQ(after.at(4), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 1}}));
  ZPUndoManager* undo = app_->GetUndoManager();
  undo->Undo();
  EXPECT_EQ(Graph(), before);
  undo->Redo();
  EXPECT_EQ(Graph(), after);
}

}  // namespace
