/*
 * Tests the manager that presents the channel tree as a view: which entries its filters show, what
 * may be selected together, how folding changes the rows, and what becomes of its root and its
 * state across rebuilds. Each test builds operators, rebuilds the tree and only then puts a
 * Manager on it, with owner_ as the key for the state kept on entries. MakeA supplies a common
 * operator, and Shown walks the filtered view in pre-order, which is the order of the expected
 * lists.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channels/channel_engine.h"
#include "document/channel_filter_attachments.h"
#include "document/channel_filter_presets.h"
#include "document/fold_entry_list_manager.h"
#include "tests/document/fold_entry_fixture.h"

namespace {

using Manager = ZPFoldEntryListManager;

class FoldEntryListManagerTest : public WorkspaceTreeTest {
 protected:
  // Operator "A": channels k (keyed), e (expression), p (plain), folder f with fk (keyed).
  void MakeA() {
    a_ = Make(1, "A");
    k_ = a_->Channel(nullptr, "k");
    e_ = a_->Channel(nullptr, "e");
    p_ = a_->Channel(nullptr, "p");
    f_ = a_->Folder(nullptr, "f");
    f_->SetHeaderSelectable(1, 1);
    fk_ = a_->Channel(f_, "fk");
    InsertKeyframe(k_, 3, nullptr);
    InsertKeyframe(fk_, 5, nullptr);
    e_->CreateExpression();
    // Keys and the expression are in place before the operator is rooted, so the first rebuild
    // already sees them.
    Root(a_);
    Rebuild();
  }
  // The typed null selects the FindEntry overload that takes an entry.
  static ZPFoldEntry* Find(Manager& m, ChannelHeader* channel) {
    return m.FindEntry(channel, static_cast<ZPFoldEntry*>(nullptr));
  }
  // Names of the value channels the view shows, over the whole tree.
  std::vector<std::string> Shown(Manager& m) {
    std::vector<std::string> names;
    // This walk ignores folding: the tests get the names of nested channels without unfolding
    // anything. Folders are listed along with channels.
    for (ZPFoldEntry* e = m.GetNextEntry(nullptr, 0, 1); e; e = m.GetNextEntry(e, 0, 1))
      names.push_back(e->GetChannel()->GetName());
    return names;
  }

  AttachmentOwner owner_;
  // Null until MakeA runs. The operator owns the channels and the workspace owns the operator, so
  // nothing here is freed by the fixture.
  TreeOperator* a_ = nullptr;
  ZPChannelDouble* k_ = nullptr;
  ZPChannelDouble* e_ = nullptr;
  ZPChannelDouble* p_ = nullptr;
  ZPChannelFolder* f_ = nullptr;
  ZPChannelDouble* fk_ = nullptr;
};

TEST_F(FoldEntryListManagerTest, FilterMatrix) {
  MakeA();
  Manager m(*tree_, owner_);
  EXPECT_EQ(Shown(m), (std::vector<std::string>{"BranchFolder", "A", "k", "e", "p", "f", "fk"}));

  m.SetShowOnlyAnimatedChannels(true);
  // e and p have no keys and drop out; f stays because fk below it is keyed.
  EXPECT_EQ(Shown(m), (std::vector<std::string>{"BranchFolder", "A", "k", "f", "fk"}));
  EXPECT_TRUE(m.IsWatchingFilteredNotifications());
  // The expression filter goes on before the animation filter goes off, so one content filter is
  // active throughout and the manager must keep watching.
  m.SetShowOnlyExpressions(true);
  m.SetShowOnlyAnimatedChannels(false);
  EXPECT_TRUE(m.IsWatchingFilteredNotifications());
  EXPECT_EQ(Shown(m), (std::vector<std::string>{"BranchFolder", "A", "e"}));
  m.SetShowOnlyExpressions(false);
  EXPECT_FALSE(m.IsWatchingFilteredNotifications());

  // A preset shows its member channels and the whole subtree of a member folder.
  ZPChannelFilterPresets* presets = workspace_->GetChannelFilterPresets();
  ZPChannelFilterPresets::Preset* preset = presets->AddPreset("mine");
  // p becomes a member through the selection, while f is tagged by hand below with the same preset
  // ID. That covers both ways into a preset.
  m.SelectEntry(Find(m, p_), false, false);
  m.CreateFilterPresetFromSelection(*preset);
  m.DeselectAll(false);
  auto* folderPresets = new FilterPresetAttachment();
  folderPresets->AddID(preset->GetID());
  ASSERT_TRUE(f_->AddAttachment(FilterPresetAttachmentDesc::Key(), *folderPresets));
  m.SetCurrentFilterPreset(preset);
  // fk carries no preset ID of its own and shows only because its folder is a member; k and e are
  // outside the preset.
  EXPECT_EQ(Shown(m), (std::vector<std::string>{"BranchFolder", "A", "p", "f", "fk"}));
  // With a content filter too, members must also pass it.
  m.SetShowOnlyAnimatedChannels(true);
  // Both conditions must hold: p is a member without keys, and k has keys but is no member.
  EXPECT_EQ(Shown(m), (std::vector<std::string>{"BranchFolder", "A", "f", "fk"}));
  m.SetShowOnlyAnimatedChannels(false);
  // A preset that goes is dropped from the channels.
  m.SetCurrentFilterPreset(nullptr);
  // The current preset was cleared first, so the manager does not keep pointing at one that has
  // been removed.
  presets->RemovePreset("mine");
  m.FilterPresetsListChanged();
  EXPECT_EQ(GetFilterPresetAttachmentZP(p_), nullptr);
  EXPECT_EQ(GetFilterPresetAttachmentZP(f_), nullptr);
}

TEST_F(FoldEntryListManagerTest, AnimatedFilterFollowsFirstKeyframe) {
  MakeA();
  Manager m(*tree_, owner_);
  m.SetShowOnlyAnimatedChannels(true);
  // p is hidden until this first key. No rebuild follows: the values notification, posted and then
  // delivered, is what must bring p into the view.
  InsertKeyframe(p_, 1, nullptr);
  app_->GetNotificationManager().SendNotification(nullptr, kNotifyValuesChanged);
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_EQ(Shown(m), (std::vector<std::string>{"BranchFolder", "A", "k", "p", "f", "fk"}));
}

// A folder whose channels are all of type 1, except the ones named "t2" (type 2).
class TypedFolder : public ZPChannelFolder {
 public:
  using ZPChannelFolder::ZPChannelFolder;
  uint32_t GetSupportedChannelTypes() const override { return 0x3; }
  // Types are mask bits: 0x2 lists only "t2" channels, 0x1 the others, 0x3 both. Only direct
  // children are looked at, and the cast needs each of them to be a ZPChannel, not a folder.
  void GetChannels(uint32_t mask, KWSTLList<const ZPChannel*>& list) const override {
    for (const ChannelHeader* c = FirstChild(); c; c = c->NextSibling()) {
      const uint32_t type = std::string(c->GetName()) == "t2" ? 2u : 1u;
      if (mask & type) list.push_back(static_cast<const ZPChannel*>(ZPChannelBase::FromHeader(c)));
    }
  }
};

TEST_F(FoldEntryListManagerTest, ObjectChannelTypesShowOnlyTheirChannels) {
  TreeOperator* op = Make(1, "A");
  auto shape = std::make_unique<TypedFolder>(&op->root, "shape", 0u);
  shape->SetOperator(op);
  shape->SetHeaderSelectable(1, 1);
  auto t1 = std::make_unique<ZPChannelDouble>(shape.get(), "t1", 0.0, 1, 0u);
  auto t2 = std::make_unique<ZPChannelDouble>(shape.get(), "t2", 0.0, 1, 0u);
  Root(op);
  Rebuild();
  {
    // The inner block destroys the manager before the channels it shows are freed.
    Manager m(*tree_, owner_);
    m.SetUseObjectChannelFilters(true);
    // The type calls below act on the selected objects, so shape must be selected first.
    m.SelectEntry(Find(m, shape.get()), false, false);
    EXPECT_EQ(m.GetObjectsSupportedSpecificChannelTypes(), 0x3u);
    m.ShowObjectsSpecificChannel(0x2, true);
    EXPECT_EQ(m.GetObjectsSpecificChannelTypes(), 0x2u);
    EXPECT_EQ(Shown(m), (std::vector<std::string>{"BranchFolder", "A", "shape", "t2"}));
    m.ResetSelectedObjectsSpecificChannels();
    // A reset removes the attachment altogether, after which both types show again.
    EXPECT_EQ(GetObjectChannelFiltersAttachmentZP(shape.get()), nullptr);
    EXPECT_EQ(Shown(m), (std::vector<std::string>{"BranchFolder", "A", "shape", "t1", "t2"}));
  }
  // Children go before their folder, and the folder before TearDown destroys the operator whose
  // root holds it.
  t2.reset();
  t1.reset();
  shape.reset();
}

TEST_F(FoldEntryListManagerTest, SelectionLegalityAndColourSlots) {
  TreeOperator* op = Make(1, "A");
  std::vector<ZPChannelDouble*> channels;
  for (int32_t i = 0; i < 9; ++i) channels.push_back(op->Channel(nullptr, ("c" + std::to_string(i)).c_str()));
  Root(op);
  Rebuild();
  Manager m(*tree_, owner_);
  ZPFoldEntry* opEntry = Find(m, &op->root);
  // Operators and value channels are not selected together.
  EXPECT_EQ(m.SelectEntry(opEntry, false, false), 1);
  EXPECT_EQ(m.SelectEntry(Find(m, channels[0]), false, false), 0);
  m.DeselectAll(false);
  std::vector<int32_t> colours;
  for (int32_t i = 0; i < 8; ++i) {
    ZPFoldEntry* e = Find(m, channels[i]);
    EXPECT_EQ(m.SelectEntry(e, false, false), 1);
    colours.push_back(m.GetColorIndex(e));
  }
  // There are seven colour slots, so the eighth selection wraps round to 0.
  EXPECT_EQ(colours, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 0}));
  EXPECT_EQ(m.SelectEntry(opEntry, false, false), 0);
  EXPECT_EQ(m.SelectedCount(), 8);
  // Deselecting c3 leaves slot 3 as the only one unused, so the ninth channel takes 3 instead of
  // simply counting on.
  EXPECT_TRUE(m.DeselectEntry(Find(m, channels[3]), false));
  ZPFoldEntry* ninth = Find(m, channels[8]);
  m.SelectEntry(ninth, false, false);
  EXPECT_EQ(m.GetColorIndex(ninth), 3);
}

TEST_F(FoldEntryListManagerTest, FoldingAndRows) {
  MakeA();
  Manager m(*tree_, owner_);
  m.SetEntryIndices();
  // Only the branch folder of A is a top row while everything is folded.
  EXPECT_EQ(m.UnfoldedCount(), 1);
  ZPFoldEntry* aEntry = Find(m, &a_->root);
  ZPFoldEntry* fEntry = Find(m, f_);
  m.UnfoldEntry(aEntry, 1);
  // With 1 the folders below open too, and so does the branch above: branch, A, k, e, p, f and fk
  // are rows 0 to 6, which puts f at row 5.
  EXPECT_EQ(m.UnfoldedCount(), 7);
  for (int32_t row = 0; row < m.UnfoldedCount(); ++row) EXPECT_EQ(m.GetEntryIndex(m.GetEntry(row)), row);
  EXPECT_EQ(m.GetEntry(5), fEntry);
  EXPECT_EQ(m.GetPreviousEntry(fEntry, 1), Find(m, p_));
  EXPECT_EQ(m.GetPreviousEntry(Find(m, k_), 1), aEntry);
  m.FoldEntry(aEntry);
  // The branch stays open, so A itself remains visible beneath it.
  EXPECT_EQ(m.UnfoldedCount(), 2);
  m.UnfoldEntry(aEntry, 0);
  // Its folder was folded with it.
  EXPECT_EQ(m.UnfoldedCount(), 6);
  EXPECT_FALSE(m.IsEntryUnfolded(fEntry));
  // Six rows are numbered 0 to 5, so 6 is just past the end and gives null.
  EXPECT_EQ(m.GetEntry(6), nullptr);
}

TEST_F(FoldEntryListManagerTest, RootIsTrackedAcrossRebuilds) {
  MakeA();
  TreeOperator* b = Make(2, "B");
  b->Channel(nullptr, "bc");
  ZPOperatorReference* bUse = Root(b);
  Rebuild();
  Manager m(*tree_, owner_);
  m.SetRoot(Find(m, &b->root), Manager::kEmptyRootShowsAll);
  EXPECT_EQ(m.UnfoldedCount(), 1);
  Rebuild();
  ASSERT_NE(m.GetRoot(), nullptr);
  EXPECT_EQ(m.GetRoot()->GetChannel(), &b->root);
  // Freeing B's only use deletes B, so b must not be used after this.
  bUse->FreeBranch(nullptr);
  Rebuild();
  // Gone: the whole tree shows, then the view empties until the root comes back.
  EXPECT_EQ(m.GetRoot(), nullptr);
  EXPECT_EQ(m.GetEmptyRootCase(), Manager::kEmptyRootShowsAll);
  EXPECT_GT(m.UnfoldedCount(), 0);
  // Nothing in the graph has changed; a second rebuild without the root is enough to move from
  // showing all to showing nothing.
  Rebuild();
  EXPECT_EQ(m.GetEmptyRootCase(), Manager::kEmptyRootShowsNothing);
  EXPECT_EQ(m.UnfoldedCount(), 0);
}

// Entries the view hides keep their state; destroying the manager must take it all away, so
// that a later rebuild freeing them touches nothing of the manager.
TEST_F(FoldEntryListManagerTest, DestroyedManagerLeavesNoStateBehind) {
  MakeA();
  // Held by pointer so that the manager can be destroyed while the tree lives on.
  auto m = std::make_unique<Manager>(*tree_, owner_);
  m->SelectEntry(Find(*m, p_), false, false);
  m->SetShowOnlyAnimatedChannels(true);
  // Looked up in the tree itself, because p has no keys and the filter now hides it from the view.
  ZPFoldEntry* hidden = tree_->FindEntry(p_, 0, nullptr, nullptr);
  ASSERT_NE(hidden->GetAttachment(owner_), nullptr);
  m.reset();
  EXPECT_EQ(hidden->GetAttachment(owner_), nullptr);
  // The first reference in the list is the one Root made. Freeing it takes away the only operator,
  // so the rebuild frees every entry, including the one that held the manager's state.
  ZPOperatorReference::FromLink(a_->GetReferences().lh_Head.ln_Succ)->FreeBranch(nullptr);
  Rebuild();
  EXPECT_EQ(tree_->CountEntries(), 0);
}

}  // namespace
