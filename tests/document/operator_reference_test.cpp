/*
 * Builds small operator graphs and checks what happens to the references that tie them together as
 * references are added, freed, bridged, replaced or saved. A reference joins an operator to a
 * parent at a numbered point, or, with a null parent, puts it in the workspace's root list. Tests
 * create operators with Make and connect them with Feed or AddReference, run one operation, then
 * read the resulting order through InputsOf and Roots. The fixture's flushes_ and deleted_ lists
 * show which operators were damaged or destroyed, and in what order, so a test clears flushes_
 * when setup would blur the result.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/notification_manager.h"
#include "tests/document/operator_fixture.h"

namespace {

using Ops = std::vector<ZPOperator*>;

// Counts deliveries whose mask has the connections bit, not the posts behind them. The count is
// only meaningful after ProcessNotifications has run.
class MaskCounter : public ZPNotificationHandler {
 public:
  MaskCounter() : ZPNotificationHandler(nullptr, 0) {}
  void Notification(uint32_t mask) override {
    if (mask & kNotifyConnections) ++connections;
  }
  int32_t connections = 0;
};

TEST_F(OperatorGraphTest, AddReferenceIsIdempotentPerParentAndPoint) {
  GraphOperator* s = Make(1);
  GraphOperator* p = Make(2);
  MaskCounter counter;
  ZPNotificationManager& notifications = app_->GetNotificationManager();

  ZPOperatorReference* first = Feed(s, p, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetOperator(), s);
  EXPECT_EQ(first->GetParent(), p);
  EXPECT_EQ(p->GetConnectionPoint(first), 1u);
  notifications.ProcessNotifications();
  EXPECT_EQ(counter.connections, 1);

  // The dirty flag is cleared first, so it would show if the repeated Feed touched the workspace.
  app_->SetWorkspaceDirty(0);
  EXPECT_EQ(Feed(s, p, 1), first);
  notifications.ProcessNotifications();
  EXPECT_EQ(counter.connections, 1);
  EXPECT_EQ(app_->IsWorkspaceDirty(), 0);

  ZPOperatorReference* second = Feed(s, p, 2);
  EXPECT_NE(second, first);
  // Two, not three: the repeated Feed at point 1 added nothing, while point 2 made a reference of
  // its own.
  EXPECT_EQ(s->GetReferenceCount(), 2);

  // The same rule holds without a parent: point 0 twice gives one root reference, point 5 gives
  // another.
  ZPOperatorReference* root = s->AddReference(nullptr, 0, nullptr);
  EXPECT_EQ(s->AddReference(nullptr, 0, nullptr), root);
  ZPOperatorReference* root5 = s->AddReference(nullptr, 5, nullptr);
  EXPECT_NE(root5, root);
  EXPECT_EQ(Roots(), (Ops{s, s}));
  // Root references go in at the head unless placed.
  EXPECT_EQ(ZPOperatorReference::FromLink(workspace_->GetRootList().lh_Head.ln_Succ), root5);
}

TEST_F(OperatorGraphTest, InputsGoBeforeTheGivenPosition) {
  GraphOperator* p = Make(1);
  GraphOperator* a = Make(2);
  GraphOperator* b = Make(3);
  GraphOperator* c = Make(4);
  ZPOperatorReference* ra = Feed(a, p, 1);
  Feed(b, p, 2);
  // The third argument is the link to insert in front of. C therefore leads the list although its
  // point, 3, is the highest, so list order does not follow point numbers.
  c->AddReference(p, 3, ra->GetInputLink());
  EXPECT_EQ(InputsOf(p), (Ops{c, a, b}));
  // The main input is still A, at point 1, even though C is now first in the list.
  EXPECT_EQ(p->GetMainInput(), ra);
  uint32_t opID = 0, parentID = 0, point = 0;
  ra->GetPersistentIDs(&opID, &parentID, &point);
  EXPECT_EQ(opID, 2u);
  EXPECT_EQ(parentID, 1u);
  EXPECT_EQ(point, 1u);
}

TEST_F(OperatorGraphTest, FreeBranchKeepsSharedOperators) {
  // top <- mid <- {leaf, shared}; other <- shared.
  GraphOperator* top = Make(1);
  GraphOperator* mid = Make(2);
  GraphOperator* leaf = Make(3);
  GraphOperator* shared = Make(4);
  GraphOperator* other = Make(5);
  ZPOperatorReference* topRoot = top->AddReference(nullptr, 0, nullptr);
  other->AddReference(nullptr, 0, nullptr);
  Feed(mid, top, 1);
  Feed(leaf, mid, 1);
  Feed(shared, mid, 2);
  Feed(shared, other, 1);

  // A shared operator loses only the reference.
  ZPOperatorReference* sharedUse = Feed(mid, other, 2);
  // Mid has two uses here, by top and by other. Freeing one leaves a count of 1, so nothing is
  // deleted.
  sharedUse->FreeBranch(nullptr);
  EXPECT_TRUE(deleted_.empty());
  EXPECT_EQ(mid->GetReferenceCount(), 1);

  topRoot->FreeBranch(nullptr);
  // Inputs go before their consumer: leaf (3), mid (2), then top (1). Shared drops from two
  // references to one and survives because other still uses it.
  EXPECT_EQ(deleted_, (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_EQ(shared->GetReferenceCount(), 1);
  EXPECT_EQ(InputsOf(other), (Ops{shared}));
  EXPECT_EQ(Roots(), (Ops{other}));
}

TEST_F(OperatorGraphTest, Skip2BridgesTheOperator) {
  // Root reference of S, whose main input I is placed right after it.
  GraphOperator* first = Make(1);
  GraphOperator* s = Make(2);
  GraphOperator* i = Make(3);
  GraphOperator* last = Make(4);
  // Root references are added in reverse, last to first, because each one goes in at the head.
  last->AddReference(nullptr, 0, nullptr);
  ZPOperatorReference* sRoot = s->AddReference(nullptr, 0, nullptr);
  first->AddReference(nullptr, 0, nullptr);
  Feed(i, s, 1);
  EXPECT_EQ(Roots(), (Ops{first, s, last}));
  sRoot->Skip2();
  EXPECT_EQ(Roots(), (Ops{first, s, i, last}));
  EXPECT_TRUE(InputsOf(s).empty());
  EXPECT_TRUE(s->points.empty());

  // Under a parent: the input takes S's point and place, and the parent is damaged.
  GraphOperator* p = Make(5);
  GraphOperator* t = Make(6);
  GraphOperator* u = Make(7);
  GraphOperator* j = Make(8);
  ZPOperatorReference* tUse = Feed(t, p, 2);
  Feed(u, p, 3);
  Feed(j, t, 1);
  // The Feed calls above may have recorded damage, so the list is emptied to leave only what Skip2
  // causes.
  flushes_.clear();
  tUse->Skip2();
  // T's own reference stays in the list after the bridge, but point 2 now resolves to J. The
  // caller has to remove the old reference itself, as the test does at the end.
  EXPECT_EQ(InputsOf(p), (Ops{t, j, u}));
  EXPECT_EQ(p->GetConnectionPoint(p->GetReferenceFromConnectionPoint(2)), 2u);
  EXPECT_EQ(p->GetReferenceFromConnectionPoint(2)->GetOperator(), j);
  EXPECT_EQ(flushes_, (std::vector<uint32_t>{5}));
  tUse->RemoveAndDelete();
  EXPECT_EQ(InputsOf(p), (Ops{j, u}));
}

TEST_F(OperatorGraphTest, RechildReferenceThreeCases) {
  GraphOperator* p = Make(1);
  GraphOperator* s = Make(2);
  GraphOperator* r = Make(3);
  GraphOperator* used = Make(4);
  GraphOperator* fresh = Make(5);

  // Under a parent: the replacement is appended at the same point.
  Feed(Make(6), p, 1);
  // S sits between the inputs at points 1 and 9, which makes the move visible: R keeps point 7 but
  // ends up behind the input at point 9.
  ZPOperatorReference* sUse = Feed(s, p, 7);
  Feed(Make(8), p, 9);
  ZPOperatorReference* moved = RechildReferenceZP(sUse, r);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->GetParent(), p);
  EXPECT_EQ(p->GetConnectionPoint(moved), 7u);
  EXPECT_EQ(InputsOf(p).back(), r);

  // A root use, replacement already used: dropped.
  Feed(used, p, 10);
  ZPOperatorReference* sRoot = s->AddReference(nullptr, 0, nullptr);
  // Null here means that no new reference was made, not that nothing happened: S's root reference
  // is gone and the root list is empty.
  EXPECT_EQ(RechildReferenceZP(sRoot, used), nullptr);
  EXPECT_TRUE(Roots().empty());

  // A root use, replacement unused: it lands where S was.
  GraphOperator* before = Make(11);
  before->AddReference(nullptr, 0, nullptr);
  sRoot = s->AddReference(nullptr, 0, nullptr);
  // Head insertion gives the order 12, S, 11, so the replacement must appear at index 1.
  Make(12)->AddReference(nullptr, 0, nullptr);
  ZPOperatorReference* placed = RechildReferenceZP(sRoot, fresh);
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(Roots()[0]->GetUniqueID(), 12u);
  EXPECT_EQ(Roots()[1], fresh);
  EXPECT_EQ(Roots()[2], before);
}

TEST_F(OperatorGraphTest, MoveOutputRefsNeverMakesTheReplacementItsOwnInput) {
  GraphOperator* s = Make(1);
  GraphOperator* replacement = Make(2);
  GraphOperator* consumer = Make(3);
  Feed(s, consumer, 1);
  Feed(s, replacement, 1);
  // The consumer's use moves over, but S stays as an input of the replacement; moving that one too
  // would make the replacement feed itself. S keeps that single reference.
  s->MoveOutputRefsToOperator(replacement);
  EXPECT_EQ(InputsOf(consumer), (Ops{replacement}));
  EXPECT_EQ(InputsOf(replacement), (Ops{s}));
  EXPECT_EQ(s->GetReferenceCount(), 1);

  // Giving up every use leaves a top-level operator.
  GraphOperator* lone = Make(4);
  Feed(lone, Make(5), 1);
  // The only use goes to operator 6, and lone gets a root reference in exchange, so its count is 1
  // rather than 0.
  lone->MoveOutputRefsToOperator(Make(6));
  EXPECT_EQ(lone->GetReferenceCount(), 1);
  EXPECT_EQ(Roots(), (Ops{lone}));
}

TEST_F(OperatorGraphTest, SavedListsCopyInReverse) {
  GraphOperator* a = Make(1);
  GraphOperator* b = Make(2);
  GraphOperator* c = Make(3);
  ZPOperatorReferenceList list;
  list.AddOperatorReference(1, c);
  list.AddOperatorReference(2, b);
  list.AddOperatorReference(Feed(a, Make(9), 3));  // head: A, B, C

  ZPOperatorReferenceList copy;
  // This entry must vanish: after CopyFrom the list holds exactly three entries, so index 3 fails.
  copy.AddOperatorReference(7, a);
  // Entries are added at the head while the source is read from its head, so A, B, C becomes C, B,
  // A.
  copy.CopyFrom(list);
  uint32_t point = 0;
  ZPOperator* op = nullptr;
  ASSERT_EQ(copy.GetByIndex(0, &point, &op), 1);
  EXPECT_EQ(op, c);
  EXPECT_EQ(point, 1u);
  ASSERT_EQ(copy.GetByIndex(2, &point, &op), 1);
  EXPECT_EQ(op, a);
  EXPECT_EQ(point, 3u);
  // A marker value shows that a failed lookup leaves the output arguments alone.
  point = 99;
  EXPECT_EQ(copy.GetByIndex(3, &point, &op), 0);
  EXPECT_EQ(point, 99u);

  ZPOperatorReferenceList constructed(list);
  ASSERT_EQ(constructed.GetByIndex(0, &point, &op), 1);
  EXPECT_EQ(op, c);

  // Ids go through the manager's offset; a gone operator reads as null.
  app_->GetOperatorManager()->SetIDOffset(1);
  // With an offset of 1, A's stored id 1 looks up operator 2, which is B. C's id 3 looks up 4,
  // which does not exist, yet the call still returns 1 because the entry itself is there.
  ASSERT_EQ(list.GetByIndex(0, &point, &op), 1);
  EXPECT_EQ(op, b);
  ASSERT_EQ(list.GetByIndex(2, &point, &op), 1);
  EXPECT_EQ(op, nullptr);
  app_->GetOperatorManager()->SetIDOffset(0);
  list.Clear();
  EXPECT_EQ(list.GetByIndex(0, &point, &op), 0);
}

}  // namespace
