/*
 * Runs the edit commands of the fold entry list's input context against a real operator tree and
 * checks what they leave behind. The fixture feeds four operators into a fifth, builds the
 * workspace list from them and puts a selection manager and the context on top. A test selects
 * rows through the manager, calls a command on the context, then looks at the clipboards, the
 * operator count, the selection or the pending notifications. After operators are added, the list
 * has to be rebuilt before their rows can be found.
 */
#include "timeline/fold_entry_list_input_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/notification_manager.h"
#include "channels/channel_list_builder.h"
#include "document/fold_entry_list_manager.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "tests/document/clipboard_kinds.h"
#include "tests/document/fold_entry_fixture.h"
#include "timeline/input_context_ext.h"

namespace {

constexpr uint32_t kNotifySelectionChanged = 0x2000000;

// The script kind with rows in the workspace list: its root folder, its channels, its inputs.
class ListKindOperator : public ScriptKindOperator {
 public:
  using ScriptKindOperator::ScriptKindOperator;
  // Adds the operator's own row, then its channels, then calls itself through its inputs, so fed
  // operators appear as rows below the operator they feed. Without a row of its own there is no
  // parent to hang the rest on, and it stops.
  void BuildChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                             ZPOperatorReference* reference) override {
    ZPChannelFolder* root = GetRootChannel();
    EntryNode* own = builder->AddFoldEntry(root, entry, reference, 0, 0);
    if (!own) return;
    for (ChannelHeader* child = root->FirstChild(); child; child = child->NextSibling())
      builder->AddFoldEntries(child, own, reference, 0);
    List& inputs = GetInputs();
    // The list ends in a node without a successor that carries no reference. Testing n->ln_Succ
    // stops before that node is converted, and an empty list runs no pass.
    for (MinNode* n = inputs.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
      ZPOperatorReference* input = ZPOperatorReference::FromLink(n);
      input->GetOperator()->BuildChannelHierarchy(builder, own, input);
    }
  }
};
using ListKindDesc = KindDesc<ListKindOperator, 0x5c0de010u>;

// Operator x fed by four operators a..d (sibling rows under x's row), of the script kind so
// that copies and pastes write real clipboard scripts, in the workspace list's tree with
// everything unfolded, and the list's context over it.
class ListContextTest : public ClipboardTestBase {
 protected:
  void SetUp() override {
    ClipboardTestBase::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it must be checked
    // here before the application is used.
    if (HasFatalFailure()) return;
    app_->InitializeRootListBuilder();
    auto* kind = static_cast<ZPOperatorDesc*>(
        app_->GetDescriptorManager()->AddDescriptor(std::make_unique<ListKindDesc>()));
    x_ = Make(10, kind);
    x_->GetRootChannel()->SetHeaderSelectable(1, 1);
    Root(x_);
    // The operators a to d get the ids 1 to 4 but sit in ops_ at 0 to 3, so Select({0}) means the
    // operator with id 1.
    for (uint32_t id = 1; id <= 4; ++id) {
      ZPOperator* op = Make(id, kind);
      op->GetRootChannel()->SetHeaderSelectable(1, 1);
      Feed(op, x_, id);
      ops_.push_back(op);
    }
    // The rows must exist before the manager is created over the root list and unfolds them.
    Rebuild();
    manager_ = std::make_unique<ZPFoldEntryListManager>(*app_->GetRootList(), owner_);
    manager_->UnfoldAll();
    context_ = std::make_unique<ZPFoldEntryListInputContext>(manager_.get(), nullptr);
  }
  // Goes in reverse order of creation: the context was given a plain pointer to the manager, and
  // the manager was built on the application's root list.
  void TearDown() override {
    context_.reset();
    manager_.reset();
    ClipboardTestBase::TearDown();
  }
  void Rebuild() {
    app_->GetNotificationManager().ClearPendingNotifications(0xFFFFFFFFu, nullptr);
    workspace_->UpdateRootList();
  }
  ZPFoldEntry* Row(ChannelHeader* header) {
    return manager_->FindEntry(header, static_cast<ZPFoldEntry*>(nullptr));
  }
  // Replaces the selection. Rows are looked up afresh through their channels, so it also works
  // after a rebuild. A failed ASSERT leaves this helper, not the test that called it.
  void Select(std::initializer_list<int> which) {
    manager_->DeselectAll(false);
    for (int i : which) ASSERT_EQ(manager_->SelectEntry(Row(ops_[i]->RootChannel()), false, false), 1);
  }
  uint32_t Pending() {
    return app_->GetNotificationManager().GetPendingNotifications(nullptr);
  }

  AttachmentOwner owner_;
  ZPOperator* x_ = nullptr;
  std::vector<ZPOperator*> ops_;
  std::unique_ptr<ZPFoldEntryListManager> manager_;
  std::unique_ptr<ZPFoldEntryListInputContext> context_;
};

// Rows 0, 1 and 2 touch and end up in one clipboard whose script creates three operators. Rows 0
// and 2 have row 1 between them, so they are copied as two groups.
TEST_F(ListContextTest, AdjacentSelectedOperatorsShareOneClipboardAndAGapMakesTwo) {
  ASSERT_NE(Row(ops_[0]->RootChannel()), nullptr);
  Select({0, 1, 2});
  context_->Copy();
  ASSERT_EQ(operators_->GetClipBoardCount(), 1u);
  EXPECT_EQ(Count(Text(operators_->GetClipBoard(0)), "NewOperator"), 3);
  // The clipboards of the first half must go, or the count of 2 below would not show what the
  // second Copy made.
  operators_->EmptyAllClipBoards();
  Select({0, 2});
  context_->Copy();
  EXPECT_EQ(operators_->GetClipBoardCount(), 2u);
}

// Five operators exist at the start, so Duplicate makes 6 and the later Paste 7. The clipboard
// left after Duplicate holds operator 3 and not operator 0 from the earlier Copy: duplicating
// replaces the clipboard contents.
TEST_F(ListContextTest, DuplicateLeavesItsCopiesForTheNextPaste) {
  Select({0});
  context_->Copy();
  Select({3});
  context_->Duplicate();
  EXPECT_EQ(OperatorCount(), 6);
  ASSERT_EQ(operators_->GetClipBoardCount(), 1u);
  EXPECT_EQ(operators_->GetClipBoard(0)->GetTopOperator(), ops_[3]);
  Rebuild();
  Select({0});
  context_->Paste();
  EXPECT_EQ(OperatorCount(), 7);
}

TEST_F(ListContextTest, EditStatusFollowsTheFirstSelectedRow) {
  // The first child below an operator's row is one of its channels, which gives a row that is not
  // an operator.
  ChannelHeader* leaf = Row(ops_[0]->RootChannel())->GetFirstChild()->GetChannel();
  ASSERT_NE(leaf, nullptr);
  manager_->DeselectAll(false);
  manager_->SelectEntry(Row(leaf), false, false);
  ASSERT_TRUE(Row(leaf)->IsChannelEntry());
  EXPECT_EQ(context_->GetEditStatus(), 0u);
  Select({1});
  context_->Copy();
  manager_->DeselectAll(false);
  manager_->SelectEntry(Row(leaf), false, false);
  // A channel row gave 0 while the clipboards were empty; after the Copy just the paste bit, 0x4,
  // is added.
  EXPECT_EQ(context_->GetEditStatus(), 0x4u);
  // Neither selectable nor editable: paste and the select bits only.
  Select({2});
  ops_[2]->GetRootChannel()->SetHeaderSelectable(0, 0);
  // 0x54 is the paste bit 0x4, still set from the earlier Copy, plus the select bits 0x10 and
  // 0x40.
  EXPECT_EQ(context_->GetEditStatus(), 0x54u);
}

TEST_F(ListContextTest, SelectNoneOverRowsItCannotEditSendsNothing) {
  Select({2});
  // Turned off after the row has been selected, which yields a selected row that the context may
  // not change.
  ops_[2]->GetRootChannel()->SetHeaderSelectable(0, 0);
  // Drops whatever is pending, so that a selection bit found after SelectNone can have come from
  // that call.
  app_->GetNotificationManager().ClearPendingNotifications(0xFFFFFFFFu, nullptr);
  context_->SelectNone();
  EXPECT_EQ(Pending() & kNotifySelectionChanged, 0u);
  EXPECT_TRUE(manager_->IsEntrySelected(Row(ops_[2]->RootChannel())));
  Select({0, 1});
  context_->SelectNone();
  EXPECT_NE(Pending() & kNotifySelectionChanged, 0u);
  EXPECT_EQ(manager_->SelectedCount(), 0);
}

// Two of the five operators go, leaving 3, and no selection may remain on the rows that went with
// them.
TEST_F(ListContextTest, DeleteRemovesTheSelectedOperatorsAsOneUndoStep) {
  Select({1, 2});
  context_->Delete();
  EXPECT_EQ(OperatorCount(), 3);
  EXPECT_EQ(manager_->SelectedCount(), 0);
}

// Shared footage kind: in the special folder an operator of it may feed several others.
class FootageDesc : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return ZPClassID(0x764521a0u, 0x2b271cbau); }
  ZPOperator* CreateOperator(ZPCreationContext* context) override {
    return context ? new ListKindOperator(*context, this) : nullptr;
  }
  void GetNameText(char* buffer) const override { std::strcpy(buffer, "Footage"); }
};

// The special top-level folder ("Workspace") holding the given operator uses.
class SpecialFolderSection : public ZPChannelListBuilder::Section {
 public:
  SpecialFolderSection() : Section("Special"), folder_(nullptr, GetStringKW(5262), 0u) {
    folder_.SetHeaderSelectable(1, 1);
  }
  int32_t GetSectionType() const override { return 0; }
  ChannelHeader* GetSectionChannel() const override {
    return const_cast<ZPChannelFolder*>(&folder_);
  }
  void AddSectionItems(ZPChannelListBuilder& builder) override {
    EntryNode* top = builder.AddFoldEntry(&folder_, nullptr, nullptr, 0, 0);
    for (ZPOperatorReference* use : uses) use->GetOperator()->BuildChannelHierarchy(&builder, top, use);
  }
  std::vector<ZPOperatorReference*> uses;

 private:
  ZPChannelFolder folder_;
};

TEST_F(ListContextTest, ADeclinedDeleteOfSharedFootageSkipsItAndGoesOn) {
  auto* footage = static_cast<ZPOperatorDesc*>(
      app_->GetDescriptorManager()->AddDescriptor(std::make_unique<FootageDesc>()));
  ZPOperator* shared = Make(20, footage);
  ZPOperator* unused = Make(21, footage);
  for (ZPOperator* op : {shared, unused}) op->GetRootChannel()->SetHeaderSelectable(1, 1);
  auto* section = new SpecialFolderSection();
  // The shared operator also feeds x, so it has two rows: one below x and one in the special
  // folder. The other operator has its use in the special folder and feeds nothing.
  section->uses = {Feed(shared, x_, 5), Root(unused)};
  ASSERT_EQ(app_->GetRootListBuilder()->RegisterFoldEntrySection(section, -1), 1);
  Rebuild();
  manager_->UnfoldAll();
  ZPFoldEntry* sharedRow = nullptr;
  // Both rows of the shared operator have the same channel, so the parent decides: the wanted row
  // lies directly below a top entry of the workspace.
  for (ZPFoldEntry* e = manager_->GetNextEntry(nullptr, 0, 1); e; e = manager_->GetNextEntry(e, 0, 1))
    if (e->GetChannel() == shared->RootChannel() && e->GetParent() &&
        e->GetParent()->IsWorkspaceTopEntry())
      sharedRow = e;
  ASSERT_NE(sharedRow, nullptr);
  // The uses were listed as shared, then unused, so the unused operator's row follows directly.
  ZPFoldEntry* unusedRow = sharedRow->GetNext();
  ASSERT_NE(unusedRow, nullptr);
  manager_->DeselectAll(false);
  manager_->SelectEntry(sharedRow, false, false);
  manager_->SelectEntry(unusedRow, false, false);
  KWRecordingSink* sink = GetRecordingSinkKW();
  sink->Clear();
  context_->Delete();
  // A copy, because the sink is cleared right after. One message is expected, naming the shared
  // operator; deleting the unused one asks nothing.
  const std::vector<KWRecordingSink::Entry> asked = sink->Entries();
  sink->Clear();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].text.find(shared->GetRootChannel()->GetName()), std::string::npos);
  // The question counts as declined, so operator 20 survives, while operator 21, which comes after
  // it in the selection, is still deleted.
  EXPECT_EQ(Op(20), shared);
  EXPECT_EQ(Op(21), nullptr);
}

// An extension that records the operators it is given; its third creation answers null.
class CountingExtDesc : public ZPInputContextExtDesc {
 public:
  // Writes into the descriptor's vector through a plain pointer, so the descriptor has to outlive
  // the extensions it creates.
  class Ext : public ZPInputContextExt {
   public:
    explicit Ext(std::vector<ZPOperator*>* applied) : applied_(applied) {}
    void Apply(ZPOperator* op) override { applied_->push_back(op); }

   private:
    std::vector<ZPOperator*>* applied_;
  };
  ZPClassID ClassID() const override { return ZPClassID("Count", "ListContextTestExt"); }
  ZPInputContextExt* CreateExtension() override {
    return ++calls == 3 ? nullptr : new Ext(&applied);
  }
  int32_t calls = 0;
  std::vector<ZPOperator*> applied;
};

// Three selected operators lead to three creations. The third gives null and is passed over, so
// operators 0 and 1 are applied, in row order, and operator 3 is not.
TEST_F(ListContextTest, AnExtensionRunsOncePerSelectedOperator) {
  CountingExtDesc desc;
  Select({0, 1, 3});
  context_->ExecuteExtension(&desc);
  EXPECT_EQ(desc.calls, 3);
  EXPECT_EQ(desc.applied, (std::vector<ZPOperator*>{ops_[0], ops_[1]}));
}

}  // namespace
