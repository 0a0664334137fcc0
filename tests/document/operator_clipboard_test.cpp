/*
 * Copies operators to a clipboard, reads the script text it wrote, pastes it and checks the
 * resulting graph. A copy is made step by step, with StartCopy first and EndCopy last, or by one
 * CopyBranch call. Paste numbers its new operators from the operator manager's next id, so tests
 * read or set that counter beforehand and look the results up by id. Further cases cover splicing,
 * refused pastes, failed copies and a save and reload of the pasted graph.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "document/channel_filter_attachments.h"
#include "document/channel_filter_presets.h"
#include "document/operator_clipboard.h"
#include "document/operator_reference.h"
#include "tests/document/clipboard_kinds.h"

namespace {

class OperatorClipboardTest : public ClipboardTestBase {};

// The second AddOperator also returns 1: adding an operator that is already written counts as
// success, not as an error.
TEST_F(OperatorClipboardTest, CopyingAnOperatorTwiceWritesItOnce) {
  ZPOperator* a = Make(3);
  Root(a);
  auto* clipboard = new ZPOperatorClipBoard();
  ASSERT_EQ(clipboard->StartCopy(), 1);
  EXPECT_EQ(clipboard->AddOperator(a), 1);
  EXPECT_EQ(clipboard->AddOperator(a), 1);
  EXPECT_EQ(clipboard->EndCopy(), 1);
  ASSERT_EQ(operators_->GetClipBoardCount(), 1u);
  const std::string text = Text(clipboard);
  EXPECT_EQ(Count(text, "NewOperator"), 1);
  EXPECT_EQ(Count(text, "---.SetCurrentTopOperator 3"), 1);
  // The script file is private to the user.
  struct stat info {};
  ASSERT_EQ(stat(clipboard->GetFileSpec().c_str(), &info), 0);
  // The mask 0077 keeps the group and other permission bits: mode 0600 gives 0, while 0644 would
  // leave 044 and fail.
  EXPECT_EQ(info.st_mode & 0077, 0u);
}

// X is fed by A (main) and B; B also feeds A.
TEST_F(OperatorClipboardTest, CopyBranchWritesEachOperatorOnceWithItsConnections) {
  ZPOperator* x = Make(10);
  ZPOperator* a = Make(11);
  ZPOperator* b = Make(12);
  Root(x);
  Feed(a, x, 1);
  Feed(b, x, 2);
  Feed(b, a, 2);
  auto* clipboard = new ZPOperatorClipBoard();
  ASSERT_EQ(clipboard->CopyBranch(x), 1);
  const std::string text = Text(clipboard);
  EXPECT_EQ(Count(text, "NewOperator"), 3);
  EXPECT_EQ(Count(text, "MakeConnection 10 1"), 1);
  EXPECT_EQ(Count(text, "MakeConnection 10 2"), 1);
  EXPECT_EQ(Count(text, "MakeConnection 11 2"), 1);
  // B is reached twice, through X and through A, yet is written once. The total of 3 rules out any
  // connection beyond those named above.
  EXPECT_EQ(Count(text, "MakeConnection"), 3);
  // RestoreConnection is for inputs from outside the copy, and here every input lies inside the
  // branch.
  EXPECT_EQ(Count(text, "RestoreConnection"), 0);
  // X's main input A comes from inside and A has none: A is where a paste feeds the branch.
  EXPECT_EQ(Count(text, "---.SetCurrentBottomOperator 11"), 1);
}

TEST_F(OperatorClipboardTest, PasteRenumbersConsecutivelyFromTheNextID) {
  ZPOperator* five = Make(5);
  ZPOperator* seven = Make(7);
  Root(five);
  Feed(seven, five, 1);
  auto* clipboard = new ZPOperatorClipBoard();
  ASSERT_EQ(clipboard->CopyBranch(five), 1);
  // The gap between the copied ids must not carry over: 5 becomes 20 and 7 becomes 21, not 22.
  operators_->SetNextUniqueID(20);
  ZPOperatorReference* out = nullptr;
  clipboard->Paste(nullptr, nullptr, nullptr, &out);
  EXPECT_EQ(out, nullptr);
  ASSERT_NE(Op(20), nullptr);
  ASSERT_NE(Op(21), nullptr);
  EXPECT_EQ(Op(22), nullptr);
  EXPECT_EQ(operators_->GetNextUniqueID(), 22u);
  EXPECT_EQ(InputsOf(Op(20)), std::vector<ZPOperator*>{Op(21)});
  // A null consumer stands for a root: with no target given, the pasted top operator stands on its
  // own.
  EXPECT_EQ(ConsumersOf(Op(20)), std::vector<ZPOperator*>{nullptr});
  // The same clipboard pastes again with new ids.
  clipboard->Paste(nullptr, nullptr, nullptr, &out);
  EXPECT_NE(Op(23), nullptr);
  EXPECT_EQ(operators_->GetNextUniqueID(), 24u);
}

// Src feeds Cons at 2; the copy is an effect E (bottom: itself) or a source S (no bottom).
TEST_F(OperatorClipboardTest, SpliceTable) {
  struct Case {
    const char* name;
    bool source;
    bool useReference;
  };
  for (const Case& c : {Case{"effect onto operator", false, false},
                        Case{"effect at reference", false, true},
                        Case{"source onto operator", true, false},
                        Case{"source at reference", true, true}}) {
    SCOPED_TRACE(c.name);
    // The loop does not remove the operators of earlier cases, so each case drops the old copies
    // and takes new ids from the counter instead of fixed numbers.
    operators_->EmptyAllClipBoards();
    ZPOperator* cons = Make(operators_->GetNextUniqueID());
    ZPOperator* src = Make(operators_->GetNextUniqueID());
    ZPOperator* copied = Make(operators_->GetNextUniqueID(), c.source ? source_ : effect_);
    Root(cons);
    ZPOperatorReference* at = Feed(src, cons, 2);
    Root(copied);
    ZPOperatorClipBoard* clipboard = Copy({copied});
    const uint32_t first = operators_->GetNextUniqueID();
    ZPOperatorReference* out = nullptr;
    // Both forms name Src as the target, and the reference form also says which use to splice
    // into. Src has a single use here, so both must give the same graph.
    clipboard->Paste(src, c.useReference ? at : nullptr, nullptr, &out);
    ZPOperator* pasted = Op(first);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(InputsOf(cons), std::vector<ZPOperator*>{pasted});
    EXPECT_EQ(cons->GetConnectionPoint(UseOf(pasted, cons)), 2u);
    if (!c.source) {
      // Between the operator and its consumer.
      EXPECT_EQ(InputsOf(pasted), std::vector<ZPOperator*>{src});
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(out, UseOf(src, pasted));
      if (c.useReference) {
        // The reference passed in is moved, not replaced: it led from Src into Cons and now leads
        // from Src into the pasted operator, so the caller's pointer still names a live use.
        EXPECT_EQ(out, at);
      }
    } else {
      // In the operator's place; the operator stands on its own.
      EXPECT_TRUE(InputsOf(pasted).empty());
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(ConsumersOf(src), std::vector<ZPOperator*>{nullptr});
    }
  }
}

// A source pasted onto an operator takes its place, as in the table above, but here that operator
// feeds a scope. The paste is refused as a whole: the operator count and the edge from target to
// scope stay as they were, and a message is shown.
TEST_F(OperatorClipboardTest, SourceCannotBePastedIntoAScope) {
  ZPOperator* scope = Make(1, scope_);
  ZPOperator* target = Make(2);
  ZPOperator* source = Make(3, source_);
  Root(scope);
  Feed(target, scope, 1);
  Root(source);
  ZPOperatorClipBoard* clipboard = Copy({source});
  const int32_t before = OperatorCount();
  // Drop earlier messages, so that the check for 5928 sees only what the paste reports.
  GetRecordingSinkKW()->Clear();
  ZPOperatorReference* out = nullptr;
  clipboard->Paste(target, nullptr, nullptr, &out);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(OperatorCount(), before);
  EXPECT_EQ(InputsOf(scope), std::vector<ZPOperator*>{target});
  EXPECT_EQ(ConsumersOf(target), std::vector<ZPOperator*>{scope});
  EXPECT_EQ(scripts_->GetTopOperator(), nullptr);
  EXPECT_TRUE(MessageShown(5928));
}

TEST_F(OperatorClipboardTest, OutsideInputIsRestoredOnPaste) {
  ZPOperator* outside = Make(1);
  ZPOperator* e = Make(2);
  Root(outside);
  Root(e);
  Feed(outside, e, 2);
  ZPOperatorClipBoard* clipboard = Copy({e});
  // The 1 is the outside operator's id; the copied operator's id and the connection point are both
  // 2 here.
  EXPECT_EQ(Count(Text(clipboard), "---.RestoreConnection 1 2 2"), 1);
  const uint32_t first = operators_->GetNextUniqueID();
  clipboard->Paste(nullptr, nullptr, nullptr, nullptr);
  ZPOperator* pasted = Op(first);
  ASSERT_NE(pasted, nullptr);
  // The input is the original operator itself, not a copy. Renumbering applies to ids inside the
  // copy, while an outside id is kept.
  EXPECT_EQ(InputsOf(pasted), std::vector<ZPOperator*>{outside});
  EXPECT_EQ(pasted->GetConnectionPoint(UseOf(outside, pasted)), 2u);
}

// The copy is T fed by E2, and E2 takes a secondary input from D. Pasted onto X, which feeds
// D, the restored edge D -> E2' would close D -> E2' -> T' -> D: it is dropped.
TEST_F(OperatorClipboardTest, RestoredInputFromDownstreamIsDropped) {
  ZPOperator* d = Make(1);
  ZPOperator* x = Make(2);
  ZPOperator* t = Make(3);
  ZPOperator* e2 = Make(4);
  Root(d);
  Feed(x, d, 1);
  Root(t);
  Feed(e2, t, 1);
  Feed(d, e2, 2);
  ZPOperatorClipBoard* clipboard = Copy({t, e2});
  const uint32_t first = operators_->GetNextUniqueID();
  clipboard->Paste(x, nullptr, nullptr, nullptr);
  ZPOperator* tPasted = Op(first);
  ZPOperator* e2Pasted = Op(first + 1);
  ASSERT_NE(tPasted, nullptr);
  ASSERT_NE(e2Pasted, nullptr);
  EXPECT_EQ(InputsOf(d), std::vector<ZPOperator*>{tPasted});
  EXPECT_EQ(InputsOf(tPasted), std::vector<ZPOperator*>{e2Pasted});
  EXPECT_EQ(InputsOf(e2Pasted), std::vector<ZPOperator*>{x});
  // A closed loop would make an operator its own ancestor, and a plain walk along the inputs would
  // then never end.
  for (ZPOperator* op : {d, x, tPasted, e2Pasted}) EXPECT_FALSE(op->IsParentOf(op, op));
}

// A failed StartCopy sticks: the later calls return 0 as well, and the clipboard is not added to
// the manager's list. The test therefore keeps ownership through unique_ptr.
TEST_F(OperatorClipboardTest, FailedStartWritesNothing) {
  // Without its temporary folder no script can be made.
  const std::string folder = app_->GetTempFolder();
  ASSERT_EQ(rmdir(folder.c_str()), 0);
  ZPOperator* a = Make(1);
  Root(a);
  auto clipboard = std::make_unique<ZPOperatorClipBoard>();
  EXPECT_EQ(clipboard->StartCopy(), 0);
  EXPECT_TRUE(clipboard->IsFailed());
  EXPECT_EQ(clipboard->AddOperator(a), 0);
  EXPECT_EQ(clipboard->CaptureSecondaryConnections(), 0);
  EXPECT_EQ(clipboard->EndCopy(), 0);
  EXPECT_EQ(operators_->GetClipBoardCount(), 0u);
  auto branch = std::make_unique<ZPOperatorClipBoard>();
  // CopyBranch starts the copy itself, so it meets the same failure without a StartCopy call.
  EXPECT_EQ(branch->CopyBranch(a), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
}

}  // namespace

namespace {

// Flattens the workspace into a value that can be compared: each operator id maps to its inputs in
// list order, packed as input id times 100 plus connection point. Operator 2 feeding operator 1 at
// point 1 gives graph[1] = {201}. The packing is unambiguous while points stay below 100.
std::map<uint32_t, std::vector<uint32_t>> GraphOf(ZPWorkspace& workspace) {
  std::map<uint32_t, std::vector<uint32_t>> graph;
  List& list = workspace.GetOperatorList();
  for (MinNode* n = list.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
    ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
    // Taking the entry before the inner loop also records operators without inputs, which would
    // otherwise be missing from the map and its size.
    auto& inputs = graph[op->GetUniqueID()];
    for (MinNode* i = op->GetInputs().lh_Head.ln_Succ; i->ln_Succ; i = i->ln_Succ) {
      ZPOperatorReference* input = ZPOperatorReference::FromLink(i);
      inputs.push_back(input->GetOperator()->GetUniqueID() * 100 + op->GetConnectionPoint(input));
    }
  }
  return graph;
}

TEST_F(OperatorClipboardTest, PastedBranchesAndAttachmentsSurviveSaveAndReload) {
  RegisterChannelFilterAttachmentsZP();
  // The presets go with the workspace: only the id is kept.
  const uint32_t presetID = workspace_->GetChannelFilterPresets()->AddPreset("p")->GetID();
  auto* x = static_cast<ScriptKindOperator*>(Make(1));
  auto* y = static_cast<ScriptKindOperator*>(Make(2));
  Root(x);
  Feed(y, x, 1);
  auto* presets = new FilterPresetAttachment();
  presets->AddID(presetID);
  ASSERT_TRUE(x->X().AddAttachment(FilterPresetAttachmentDesc::Key(), *presets));
  auto* types = new ObjectChannelFiltersAttachment();
  types->SetMask(0x5);
  ASSERT_TRUE(x->Group().AddAttachment(ObjectChannelFiltersAttachmentDesc::Key(), *types));
  auto* clipboard = new ZPOperatorClipBoard();
  ASSERT_EQ(clipboard->CopyBranch(x), 1);
  clipboard->Paste(nullptr, nullptr, nullptr, nullptr);
  app_->GetNotificationManager().ProcessNotifications();
  const auto graph = GraphOf(*workspace_);
  ASSERT_EQ(graph.size(), 4u);
  std::map<uint32_t, std::string> names;
  // Names are copied out as strings now, because after the load the same ids lead to the reloaded
  // operators.
  for (const auto& [id, inputs] : graph) names[id] = Op(id)->RootChannel()->GetName();

  const std::string path = folder_ + "/saved.vwk";
  ASSERT_EQ(scripts_->SaveWorkspace(path.c_str()), 1);
  workspace_ = app_->CreateNewCurrentWorkspace();
  ASSERT_NE(workspace_, nullptr);
  scripts_->SetScramble(0);
  scripts_->SetOpenWorkspaceMode(true);
  ASSERT_EQ(scripts_->LoadScript(path.c_str(), 0, nullptr), 1);
  scripts_->SetOpenWorkspaceMode(false);
  // Loading keeps the saved ids, unlike a paste, so the two maps can be compared directly.
  EXPECT_EQ(GraphOf(*workspace_), graph);
  for (const auto& [id, name] : names) EXPECT_EQ(Op(id)->RootChannel()->GetName(), name);
  auto* reloaded = static_cast<ScriptKindOperator*>(Op(1));
  FilterPresetAttachment* readPresets = GetFilterPresetAttachmentZP(&reloaded->X());
  ASSERT_NE(readPresets, nullptr);
  EXPECT_EQ(readPresets->GetIDs(), std::vector<uint32_t>{presetID});
  ObjectChannelFiltersAttachment* readTypes = GetObjectChannelFiltersAttachmentZP(&reloaded->Group());
  ASSERT_NE(readTypes, nullptr);
  EXPECT_EQ(readTypes->GetMask(), 0x5u);
}

}  // namespace
