#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/channel_graph_node.h"
#include "core/notification_manager.h"
#include "document/route_desc.h"
#include "platform/kwclass/hook.h"
#include "platform/kwclass/kw_string.h"
#include "tests/document/fold_entry_fixture.h"

namespace {

using NameList = std::vector<std::string>;

}  // namespace

// Operator A (root) with folder F holding x, y, z; each root reference heads a branch.
class FoldEntryTest : public WorkspaceTreeTest {
 protected:
  void SetUp() override {
    WorkspaceTreeTest::SetUp();
    a = Make(1, "A");
    f = a->Folder(nullptr, "F");
    f->SetHeaderSelectable(1, 1);
    x = a->Channel(f, "x");
    y = a->Channel(f, "y");
    z = a->Channel(f, "z");
    rootA = Root(a);
    Rebuild();
  }

  TreeOperator* a = nullptr;
  ZPChannelFolder* f = nullptr;
  ZPChannelDouble* x = nullptr;
  ZPChannelDouble* y = nullptr;
  ZPChannelDouble* z = nullptr;
  ZPOperatorReference* rootA = nullptr;
  // Attachments still on entries are deleted with the workspace, after the test body: what
  // they count must outlive it.
  AttachmentOwner owner;
  int32_t deleted = 0;
};

TEST_F(FoldEntryTest, BuildMakesABranchPerRootWithKindFlagsAndRoutes) {
  ZPFoldEntry* branch = tree_->GetTopLevelRoot();
  ASSERT_NE(branch, nullptr);
  EXPECT_TRUE(branch->IsBranchEntry());
  EXPECT_EQ(branch->GetOperatorReference(), nullptr);
  EXPECT_EQ(branch->IsNewBranch(), 1);
  EXPECT_EQ(tree_->GetEntryName(branch), "Branch 'A'");
  EXPECT_STREQ(branch->GetChannel()->GetName(), "Branch 'A'");

  ZPFoldEntry* opEntry = EntryOf(&a->root);
  ASSERT_NE(opEntry, nullptr);
  EXPECT_EQ(opEntry->GetParent(), branch);
  EXPECT_EQ(opEntry->GetOperatorReference(), rootA);
  ASSERT_NE(opEntry->GetOwnRouteDesc(), nullptr);
  EXPECT_EQ(opEntry->GetOwnRouteDesc()->GetOperator(), a);
  EXPECT_EQ(EntryOf(x)->GetRouteDesc(), opEntry->GetOwnRouteDesc());
  EXPECT_EQ(EntryOf(x)->GetOwnRouteDesc(), nullptr);
  EXPECT_TRUE(EntryOf(x)->IsChannelEntry());
  EXPECT_EQ(ChildNames(EntryOf(f)), (NameList{"x", "y", "z"}));
  // Every level-0 entry marks its ancestors.
  EXPECT_NE(branch->GetFlags() & ZPFoldEntry::kHasLevel0, 0u);
  EXPECT_EQ(tree_->CountEntries(), 6);
}

TEST_F(FoldEntryTest, ReorderedRebuildKeepsEntriesAttachmentsAndRoutes) {
  ZPFoldEntry* ex = EntryOf(x);
  ZPFoldEntry* ey = EntryOf(y);
  ZPFoldEntry* ez = EntryOf(z);
  ZPFoldEntry* opEntry = EntryOf(&a->root);
  ZPRouteDesc* route = opEntry->GetOwnRouteDesc();
  auto* attachment = new CountedAttachment(&deleted);
  ASSERT_TRUE(ey->AddAttachment(owner, attachment));
  EXPECT_FALSE(ey->AddAttachment(owner, attachment));  // one per owner

  f->MoveChannel(*z, ChannelHeader::InsertAtHead, nullptr);
  f->MoveChannel(*x, ChannelHeader::InsertAtTail, nullptr);
  Rebuild();

  EXPECT_EQ(EntryOf(x), ex);
  EXPECT_EQ(EntryOf(y), ey);
  EXPECT_EQ(EntryOf(z), ez);
  EXPECT_EQ(EntryOf(&a->root), opEntry);
  EXPECT_EQ(opEntry->GetOwnRouteDesc(), route);
  EXPECT_EQ(ey->GetAttachment(owner), attachment);
  EXPECT_EQ(ChildNames(EntryOf(f)), (NameList{"z", "y", "x"}));
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(tree_->CountEntries(), 6);
}

TEST_F(FoldEntryTest, FreedSubtreesFreeAttachmentsAndARecreatedIdGetsANewEntry) {
  TreeOperator* b = Make(2, "B");
  ZPChannelDouble* w = b->Channel(nullptr, "w");
  ZPOperatorReference* rootB = Root(b);
  Rebuild();
  ASSERT_NE(EntryOf(w), nullptr);
  EntryOf(w)->AddAttachment(owner, new CountedAttachment(&deleted));
  EntryOf(&b->root)->AddAttachment(owner, new CountedAttachment(&deleted));

  rootB->FreeBranch(nullptr);  // deletes B
  Rebuild();
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(tree_->CountEntries(), 6);

  ZPFoldEntry* old = EntryOf(y);
  old->AddAttachment(owner, new CountedAttachment(&deleted));
  y->SetUniqueID(y->GetID() + 100);
  Rebuild();
  EXPECT_NE(EntryOf(y), nullptr);
  EXPECT_EQ(EntryOf(y)->GetChannelID(), y->GetID());
  EXPECT_EQ(EntryOf(y)->GetAttachment(owner), nullptr);
  EXPECT_EQ(deleted, 3);
}

TEST_F(FoldEntryTest, DetailTwoSkipsLevelOneFoldersAndNavigationStaysInItsSubtree) {
  // F becomes level 1 while its channels stay at level 0.
  class LevelledOperator : public TreeOperator {
   public:
    using TreeOperator::TreeOperator;
    void BuildChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                               ZPOperatorReference* reference) override {
      EntryNode* own = builder->AddFoldEntry(&root, entry, reference, 0, 0);
      EntryNode* folder = builder->AddFoldEntry(inner, own, reference, 1, 0);
      for (ChannelHeader* c = inner->FirstChild(); c; c = c->NextSibling())
        builder->AddFoldEntry(c, folder, reference, 0, 0);
      builder->AddFoldEntry(last, own, reference, 0, 0);
    }
    ZPChannelFolder* inner = nullptr;
    ZPChannelDouble* last = nullptr;
  };
  auto* op = new LevelledOperator(3, "L");
  op->inner = op->Folder(nullptr, "G");
  ZPChannelDouble* g1 = op->Channel(op->inner, "g1");
  ZPChannelDouble* g2 = op->Channel(op->inner, "g2");
  op->last = op->Channel(nullptr, "after");
  Root(op);
  Rebuild();

  ZPFoldEntry* opEntry = EntryOf(&op->root);
  ZPFoldEntry* folder = EntryOf(op->inner);
  ASSERT_NE(folder, nullptr);
  EXPECT_FALSE(folder->IsVisibleAtDetail(2));
  EXPECT_EQ(tree_->GetFirstChildEntry(opEntry, 2), EntryOf(g1));
  EXPECT_EQ(tree_->GetNextEntrySameLevel(EntryOf(g1), 2), EntryOf(g2));
  EXPECT_EQ(tree_->GetNextEntrySameLevel(EntryOf(g2), 2), EntryOf(op->last));
  EXPECT_EQ(tree_->GetPreviousEntrySameLevel(EntryOf(op->last), 2), EntryOf(g2));
  EXPECT_EQ(tree_->GetLastChildEntry(opEntry, 2), EntryOf(op->last));
  EXPECT_EQ(tree_->GetEntryParent(EntryOf(g1), 2), opEntry);
  EXPECT_EQ(tree_->GetEntryParent(EntryOf(g1), 0), folder);
  EXPECT_TRUE(tree_->IsEntryParentOf(opEntry, EntryOf(g1), 2));
  EXPECT_FALSE(tree_->IsEntryParentOf(folder, EntryOf(g1), 2));
  EXPECT_EQ(tree_->FindEntry(op->inner, 2, nullptr, nullptr), nullptr);

  // The invisible folder as subtree root: its siblings are outside.
  EXPECT_EQ(tree_->GetNextEntry(EntryOf(g1), 2, nullptr, 0, folder), EntryOf(g2));
  EXPECT_EQ(tree_->GetNextEntry(EntryOf(g2), 2, nullptr, 0, folder), nullptr);
  EXPECT_EQ(tree_->GetNextEntry(EntryOf(g2), 2, nullptr, 0, nullptr), EntryOf(op->last));
  // A whole pre-order walk at detail 0 inside A's entry visits A's subtree only.
  std::vector<ZPFoldEntry*> walked;
  ZPFoldEntry* top = EntryOf(&a->root);
  for (ZPFoldEntry* e = tree_->GetNextEntry(top, 0, nullptr, 1, top); e;
       e = tree_->GetNextEntry(e, 0, nullptr, 1, top))
    walked.push_back(e);
  EXPECT_EQ(walked, (std::vector<ZPFoldEntry*>{EntryOf(f), EntryOf(x), EntryOf(y), EntryOf(z)}));
}

TEST_F(FoldEntryTest, PathsEscapeAndLookUpAcrossBranchesAndEdges) {
  ZPChannelDouble* slashed = a->Channel(f, "u/v");
  Rebuild();
  EXPECT_EQ(PathOf(slashed, 1), "Branch 'A'/A/F/u\\/v");
  EXPECT_EQ(PathOf(slashed, 0), "A/F/u\\/v");
  EXPECT_EQ(tree_->GetChannelFromPath("A/F/u\\/v", nullptr), slashed);
  EXPECT_EQ(tree_->GetChannelFromPath("Branch 'A'/A/F/y", nullptr), y);

  struct Case {
    const char* path;
    ChannelHeader* expected;
  };
  const Case cases[] = {
      {"A/F/x/more/parts", x},                    // a channel ends the lookup
      {"../A/F/z", z},                            // ".." above the top continues at the top
      {"A/F/../F/y", y},        {"A", &a->root},  // the branch answers to its child's name
      {"A/F/nothing", nullptr}, {"", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tree_->GetChannelFromPath(c.path, nullptr), c.expected) << c.path;

  KWCString untouched("kept");
  tree_->GetAbsolutePathName(tree_->GetTopLevelRoot(), untouched, 1);
  EXPECT_EQ(std::string(untouched.View()), "kept");

  // A connection change not yet rebuilt: the tree's paths would be stale.
  app_->GetNotificationManager().SendNotification(nullptr, kNotifyConnections);
  EXPECT_EQ(PathOf(y, 1), "y");
}

TEST_F(FoldEntryTest, LongBranchNamesAreCutAtACharacterBoundary) {
  // 49 ASCII bytes, then a two-byte character across the 50-byte limit.
  std::string name(49, 'n');
  name += "\xC3\xA9tail";
  a->root.SetName(name.c_str());
  Rebuild();
  const std::string shown = tree_->GetEntryName(tree_->GetTopLevelRoot());
  EXPECT_EQ(shown, "Branch '" + std::string(49, 'n') + "'");
  EXPECT_EQ(tree_->GetChannelFromPath(KWCString((name + "/F/x").c_str()), nullptr), x);

  char small[12];
  tree_->GetEntryName(small, sizeof small, tree_->GetTopLevelRoot());
  EXPECT_STREQ(small, "Branch 'nnn");
}

TEST_F(FoldEntryTest, FindByRouteTellsTheUsesOfAnOperatorApart) {
  TreeOperator* b = Make(2, "B");
  TreeOperator* shared = Make(4, "S");
  ZPChannelDouble* s1 = shared->Channel(nullptr, "s1");
  ZPOperatorReference* rootB = Root(b);
  ZPOperatorReference* viaA = Feed(shared, a, 1);
  ZPOperatorReference* viaB = Feed(shared, b, 1);
  b->scope = true;
  Rebuild();

  ZPRouteDesc routeA;
  routeA.AddTailReference(rootA);
  routeA.AddTailReference(viaA);
  routeA.Finish();
  ZPRouteDesc routeB;
  routeB.AddTailReference(rootB);
  routeB.AddTailReference(viaB);
  routeB.Finish();

  ZPFoldEntry* underA = tree_->FindEntry(&routeA, nullptr, 0);
  ZPFoldEntry* underB = tree_->FindEntry(&routeB, nullptr, 0);
  ASSERT_NE(underA, nullptr);
  ASSERT_NE(underB, nullptr);
  EXPECT_NE(underA, underB);
  EXPECT_EQ(underA->GetOperatorReference(), viaA);
  EXPECT_EQ(underB->GetOperatorReference(), viaB);
  EXPECT_EQ(underB->GetParent(), tree_->FindEntry(&b->root, rootB, 0));
  ZPFoldEntry* channelB = tree_->FindEntry(&routeB, s1, 0);
  ASSERT_NE(channelB, nullptr);
  EXPECT_EQ(channelB->GetParent(), underB);
  EXPECT_EQ(tree_->FindEntry(s1, viaA, 0)->GetParent(), underA);
  // B scopes its inputs; A does not.
  EXPECT_TRUE(tree_->FindEntry(&b->root, rootB, 0)->DefinesScope());
  EXPECT_FALSE(EntryOf(&a->root)->DefinesScope());
}

// An expression is named by its channel's place in the tree: a rename shows without a
// rebuild, and a rebuild that replaces the channel's entry is followed to the new one.
TEST_F(FoldEntryTest, ExpressionSourceNamesFollowRenamesAndRebuilds) {
  const KWCString script("1");
  ASSERT_EQ(x->CreateExpression(&script), 1);
  ZPChannelGraphNode* node = x->GetDependencyNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(std::string(node->GetSourceName()), PathOf(x, 1));

  x->SetName("renamed");
  const std::string renamed = PathOf(x, 1);
  EXPECT_NE(renamed.find("renamed"), std::string::npos);
  EXPECT_EQ(std::string(node->GetSourceName()), renamed);

  // A new id gives the channel a new entry and frees the old one.
  ZPFoldEntry* old = EntryOf(x);
  x->SetUniqueID(x->GetID() + 100);
  Rebuild();
  ASSERT_NE(EntryOf(x), nullptr);
  EXPECT_NE(EntryOf(x), old);
  EXPECT_EQ(std::string(node->GetSourceName()), renamed);
}

// Deleting an operator takes its rows out of the tree at once, even while notifications are
// suspended (they drop what the deletion posts): whoever keeps a row or a channel hears of it
// first, while the operator's channels are still alive. The next delivery, whatever it
// carries, rebuilds the tree.
TEST_F(FoldEntryTest, ADeletedOperatorsRowsGoAtOnceAndTheNextDeliveryRebuilds) {
  TreeOperator* b = Make(2, "B");
  ZPChannelDouble* w = b->Channel(nullptr, "w");
  ZPOperatorReference* rootB = Root(b);
  Rebuild();
  ASSERT_EQ(tree_->CountEntries(), 9);

  struct Watch final : KWCObserverBase {
    ZPFoldEntryList* tree = nullptr;
    TreeOperator* b = nullptr;
    ZPChannelDouble* w = nullptr;
    TreeOperator* a = nullptr;
    int32_t heard = 0;
    bool bGoes = false;
    bool wGoes = false;
    bool aGoes = false;
    std::string name;
    void Notify(KWCHook*) override {
      if (!tree->IsGoing(b)) return;
      ++heard;
      bGoes = tree->IsGoing(b);
      wGoes = tree->IsGoing(w);
      aGoes = tree->IsGoing(a) || tree->AnyEntryMayGo();
      name = w->GetName();
    }
  } watch;
  watch.tree = tree_;
  watch.b = b;
  watch.w = w;
  watch.a = a;
  tree_->GetChangingHook().AttachObserver(&watch);

  ZPNotificationManager& notes = app_->GetNotificationManager();
  notes.SuspendNotification();
  rootB->FreeBranch(nullptr);  // deletes B
  notes.ResumeNotification();
  EXPECT_EQ(watch.heard, 1);
  EXPECT_TRUE(watch.bGoes);
  EXPECT_TRUE(watch.wGoes);
  EXPECT_FALSE(watch.aGoes);
  EXPECT_EQ(watch.name, "w");
  EXPECT_FALSE(tree_->IsGoing(a));
  // B's root row and its channel's are gone; its branch waits for the rebuild.
  EXPECT_EQ(tree_->CountEntries(), 7);
  EXPECT_EQ(EntryOf(&a->root)->GetChannel(), &a->root);

  notes.SendNotification(nullptr, kNotifyGeneralState);
  notes.ProcessNotifications();
  EXPECT_EQ(tree_->CountEntries(), 6);
}

// A channel freed on its own (a shape and its point, under B's root) takes its rows and the
// rows below them out of the tree at once; while the hook fires, it and everything below it
// go, its siblings and its operator stay. Keys replaced on their own go alone: the channel
// stays, and so do its rows.
TEST_F(FoldEntryTest, AChannelGoingOnItsOwnTakesItsRowsAndKeysGoingTakeNone) {
  TreeOperator* b = Make(2, "B");
  ZPChannelFolder* shape = b->Folder(nullptr, "shape");
  ZPChannelDouble* point = b->Channel(shape, "point");
  ZPChannelDouble* w = b->Channel(nullptr, "w");
  Root(b);
  Rebuild();
  const int32_t entries = tree_->CountEntries();

  struct Heard {
    int32_t times = 0;
    bool shape = false, point = false, w = false, op = false, anyEntry = false;
    bool pointKeys = false, wKeys = false;
  };
  struct Watch final : KWCObserverBase {
    ZPFoldEntryList* tree = nullptr;
    ChannelHeader* shape = nullptr;
    ChannelHeader* point = nullptr;
    ChannelHeader* w = nullptr;
    ZPOperator* op = nullptr;
    Heard heard;
    void Notify(KWCHook*) override {
      ++heard.times;
      heard.shape = tree->IsGoing(shape);
      heard.point = tree->IsGoing(point);
      heard.w = tree->IsGoing(w);
      heard.op = tree->IsGoing(op);
      heard.anyEntry = tree->AnyEntryMayGo();
      heard.pointKeys = tree->AreKeysGoing(point);
      heard.wKeys = tree->AreKeysGoing(w);
    }
  } watch;
  watch.tree = tree_;
  watch.shape = shape;
  watch.point = point;
  watch.w = w;
  watch.op = b;
  tree_->GetChangingHook().AttachObserver(&watch);

  tree_->KeysGoing(w);
  EXPECT_EQ(watch.heard.times, 1);
  EXPECT_FALSE(watch.heard.w || watch.heard.shape || watch.heard.point || watch.heard.op ||
               watch.heard.anyEntry || watch.heard.pointKeys);
  EXPECT_TRUE(watch.heard.wKeys);
  EXPECT_EQ(tree_->CountEntries(), entries);

  watch.heard = {};
  b->ChannelGoing(shape);
  EXPECT_EQ(watch.heard.times, 1);
  EXPECT_TRUE(watch.heard.shape && watch.heard.point && watch.heard.pointKeys);
  EXPECT_FALSE(watch.heard.w || watch.heard.op || watch.heard.anyEntry || watch.heard.wKeys);
  EXPECT_EQ(tree_->CountEntries(), entries - 2);
  EXPECT_NE(EntryOf(w), nullptr);
  // Outside the hook nothing goes.
  EXPECT_FALSE(tree_->IsGoing(shape));
  EXPECT_FALSE(tree_->AreKeysGoing(w));
  watch.DetachFromAll();
}

// ---- The end of a rebuild ----

// How a rebuild ends: FinishRebuild (nothing to walk when nothing is stale and no route is
// wanted, else one walk that frees and makes routes), or FreeState and then
// CreateRouteDescriptors, each a walk of its own.
enum class Finish { kFinishRebuild, kFreeThenRoutes };

// A layer stack: A with B below it as its next operator, so B's row is A's sibling in the
// branch (and its route names A), and B's row also under A's, as an input.
class FinishTest : public FoldEntryTest {
 public:
  enum class Change { kNone, kHideY, kReplaceY, kHideZ, kInsertLayer, kTakeOutLayer };

 protected:
  void SetUp() override {
    FoldEntryTest::SetUp();
    b = Make(2, "B");
    b->Channel(nullptr, "w");
    viaB = Feed(b, a, 1);
    a->next = viaB;
    Rebuild();
  }

  // The rebuild with its end taken apart; `midway` frees an operator's entries after the
  // build, as when an operator is deleted while the rebuild runs.
  void RebuildEndingWith(Finish finish, TreeOperator* midway) {
    ZPFoldEntryList::WriteLock lock(*tree_);
    tree_->SaveState();
    workspace_->TraverseTree(*app_->GetRootListBuilder());
    if (midway) tree_->FreeOperatorEntries(midway);
    if (finish == Finish::kFinishRebuild) {
      tree_->FinishRebuild();
    } else {
      tree_->FreeState();
      tree_->CreateRouteDescriptors();
    }
  }

  // Every row in pre-order: depth, name, the operator of its reference and of its own
  // route's chain.
  NameList Describe() {
    NameList rows;
    std::vector<std::pair<ZPFoldEntry*, int32_t>> pending;
    for (ZPFoldEntry* e = ZPFoldEntry::Entry(tree_->GetGlobalList().GetTail()); e;
         e = e->GetPrev())
      pending.emplace_back(e, 0);
    while (!pending.empty()) {
      const auto [e, depth] = pending.back();
      pending.pop_back();
      std::string row = std::string(2 * depth, ' ') + tree_->GetEntryName(e);
      row += " ref=" + OperatorName(e->GetOperatorReference());
      if (ZPRouteDesc* route = e->GetOwnRouteDesc()) {
        row += " route=";
        for (uint32_t i = 0; i < route->NumReferences(); ++i)
          row += OperatorName(route->GetReference(i)) + ">";
      }
      rows.push_back(row);
      for (ZPFoldEntry* c = ZPFoldEntry::Entry(e->GetChildren().GetTail()); c; c = c->GetPrev())
        pending.emplace_back(c, depth + 1);
    }
    return rows;
  }

  static std::string OperatorName(ZPOperatorReference* reference) {
    ZPOperator* op = reference ? reference->GetOperator() : nullptr;
    return op && op->RootChannel() ? op->RootChannel()->GetName() : "-";
  }

  void Apply(Change change) {
    switch (change) {
      case Change::kNone:
        break;
      case Change::kHideY:
        y->Hide(0);
        break;
      case Change::kReplaceY:
        y->SetUniqueID(y->GetID() + 100);
        break;
      case Change::kHideZ:
        z->Hide(0);
        break;
      case Change::kInsertLayer: {
        TreeOperator* d = Make(3, "D");
        a->next = Feed(d, a, 2);
        d->next = viaB;
        break;
      }
      case Change::kTakeOutLayer:
        a->next = nullptr;
        break;
    }
  }

  TreeOperator* b = nullptr;
  ZPOperatorReference* viaB = nullptr;
};

struct FinishCase {
  const char* name;
  FinishTest::Change change;
  bool freeBMidway = false;
};

class FinishTable : public FinishTest, public testing::WithParamInterface<FinishCase> {};

TEST_P(FinishTable, FinishRebuildEndsAsFreeingThenMakingRoutes) {
  const FinishCase& c = GetParam();
  NameList ends[2];
  for (Finish finish : {Finish::kFinishRebuild, Finish::kFreeThenRoutes}) {
    if (finish == Finish::kFreeThenRoutes) {
      TearDown();
      SetUp();
    }
    Apply(c.change);
    RebuildEndingWith(finish, c.freeBMidway ? b : nullptr);
    ends[finish == Finish::kFinishRebuild ? 0 : 1] = Describe();
    EXPECT_EQ(tree_->CountEntries(), static_cast<int32_t>(ends[0].size()));
  }
  EXPECT_EQ(ends[0], ends[1]);
  // A second rebuild of the same workspace changes nothing (B's rows, freed midway, come back).
  if (c.freeBMidway) return;
  Rebuild();
  EXPECT_EQ(Describe(), ends[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FinishTable,
    testing::Values(FinishCase{"Unchanged", FinishTest::Change::kNone},
                    FinishCase{"ChannelHidden", FinishTest::Change::kHideY},
                    FinishCase{"ChannelReplaced", FinishTest::Change::kReplaceY},
                    FinishCase{"LayerInserted", FinishTest::Change::kInsertLayer},
                    FinishCase{"LayerTakenOut", FinishTest::Change::kTakeOutLayer},
                    FinishCase{"OperatorFreedMidway", FinishTest::Change::kHideZ, true},
                    FinishCase{"OnlyFreedMidway", FinishTest::Change::kNone, true}),
    [](const testing::TestParamInfo<FinishCase>& info) { return info.param.name; });

TEST_F(FoldEntryTest, AttachmentsOfSeveralOwnersKeepTheirOwnAndAllAreFreed) {
  struct Owner : AttachmentOwner {
    explicit Owner(uint32_t word) : word(word) {}
    ZPClassID ClassID() const override { return ZPClassID(0x7e57u, word); }
    uint32_t word;
  };
  Owner first(1), second(2), third(3);
  ZPFoldEntry* entry = EntryOf(x);
  // The application's own views may keep their state on the entry already.
  const size_t views = entry->GetAttachmentCount();
  auto* one = new CountedAttachment(&deleted);
  auto* two = new CountedAttachment(&deleted);
  auto* three = new CountedAttachment(&deleted);
  ASSERT_TRUE(entry->AddAttachment(first, one));
  ASSERT_TRUE(entry->AddAttachment(second, two));
  EXPECT_FALSE(entry->AddAttachment(second, three));
  EXPECT_EQ(entry->GetAttachment(first), one);
  EXPECT_EQ(entry->GetAttachment(second), two);
  EXPECT_EQ(entry->GetAttachment(third), nullptr);
  EXPECT_EQ(entry->GetAttachmentCount(), views + 2);

  // A removed attachment is forgotten, not deleted; its place takes the next one.
  entry->RemoveAttachment(first);
  EXPECT_EQ(entry->GetAttachment(first), nullptr);
  EXPECT_EQ(entry->GetAttachment(second), two);
  EXPECT_FALSE(entry->AddAttachment(second, three));
  ASSERT_TRUE(entry->AddAttachment(third, three));
  EXPECT_EQ(entry->GetAttachment(third), three);
  EXPECT_EQ(entry->GetAttachmentCount(), views + 2);
  EXPECT_EQ(deleted, 0);

  entry->FreeAttachments();
  EXPECT_EQ(entry->GetAttachmentCount(), 0u);
  EXPECT_EQ(entry->GetAttachment(second), nullptr);
  EXPECT_EQ(deleted, 2);
  delete one;
}
