/*
 * Checks how operators are made and placed in the graph. A creation context carries an id and the
 * selected operators to a descriptor, whose operator connects itself to them as inputs; the input
 * context's AddOperator then splices the result in and records the change for undo. The add tests
 * read the manager's next id first and find the new operator by it, since AddOperator returns a
 * route or null, not the operator.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/descriptor_manager.h"
#include "core/undo_manager.h"
#include "document/creation_context.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "document/token_command.h"
#include "document/undo_context.h"
#include "platform/kwclass/kw_string.h"
#include "tests/document/operator_creation_kinds.h"
#include "tests/document/operator_fixture.h"
#include "tests/support/file_text.h"

namespace {

// A descriptor whose superclass is not the operator one, so that a test can register a class id
// that exists but must not be found as an operator kind.
class GeneralDesc : public ZPDescriptor {
 public:
  explicit GeneralDesc(ZPClassID id) : id_(id) {}
  ZPClassID ClassID() const override { return id_; }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "General"; }

 private:
  ZPClassID id_;
};

class OperatorCreationTest : public OperatorGraphTest {
 protected:
  void SetUp() override {
    OperatorGraphTest::SetUp();
    manager_ = app_->GetOperatorManager();
    undo_ = app_->GetUndoManager();
  }

  // Ownership moves to the descriptor manager, so the returned pointer must not be deleted. The
  // cast relies on getting back the descriptor that was passed in.
  CreationKindDesc* Register(std::unique_ptr<CreationKindDesc> desc) {
    return static_cast<CreationKindDesc*>(app_->GetDescriptorManager()->AddDescriptor(std::move(desc)));
  }
  CreationKindDesc* Register(const char* name, bool makes = true) {
    return Register(std::make_unique<CreationKindDesc>(name, makes));
  }
  std::vector<ZPOperatorReference*> ReferencesOf(ZPOperator* op) {
    std::vector<ZPOperatorReference*> references;
    for (MinNode* n = op->GetReferences().lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      references.push_back(ZPOperatorReference::FromLink(n));
    return references;
  }

  // A (id 100) feeding B (id 101), B the one root.
  std::pair<GraphOperator*, GraphOperator*> MakeChain() {
    GraphOperator* a = Make(100);
    GraphOperator* b = Make(101);
    Feed(a, b, 1);
    // A reference with a null parent marks a root. Without it B would have no use for a new
    // operator to take over.
    b->AddReference(nullptr, 0, nullptr);
    return {a, b};
  }

  ZPOperatorManager* manager_ = nullptr;
  ZPUndoManager* undo_ = nullptr;
};

TEST_F(OperatorCreationTest, ContextsTakeConsecutiveIdsAndScriptIdsMoveTheCounterPastThem) {
  EXPECT_EQ(manager_->GetNextUniqueID(), 1u);
  {
    ZPCreationContext first;
    ZPCreationContext second(nullptr);
    EXPECT_EQ(first.GetUniqueID(), 1u);
    EXPECT_EQ(second.GetUniqueID(), 2u);
    EXPECT_EQ(first.IsNewCreation(), 1);
  }
  // An explicit id of 0 takes nothing from the counter, which stays at 3 after the two contexts
  // above.
  ZPCreationContext script(0, nullptr);
  EXPECT_EQ(script.GetUniqueID(), 0u);
  EXPECT_EQ(manager_->GetNextUniqueID(), 3u);

  manager_->SetNextUniqueID(12);
  // Setting an id raises the counter to id + 1 but does not lower it: from 12, id 40 gives 41, id
  // 5 leaves 41 and id 41 gives 42. For UINT32_MAX the sum would wrap to 0, so the counter stays
  // at 42.
  const struct {
    uint32_t id;
    uint32_t next;
  } cases[] = {{40, 41}, {5, 41}, {41, 42}, {UINT32_MAX, 42}};
  for (const auto& c : cases) {
    script.SetUniqueID(c.id);
    EXPECT_EQ(script.GetUniqueID(), c.id);
    EXPECT_EQ(manager_->GetNextUniqueID(), c.next) << c.id;
  }
}

TEST_F(OperatorCreationTest, SelectionKeepsOrderWithoutDuplicates) {
  GraphOperator* a = Make(100);
  GraphOperator* b = Make(101);
  ZPCreationContext context(0, nullptr);
  // The second A and the null are dropped, so four calls leave two entries.
  for (ZPOperator* op : {static_cast<ZPOperator*>(a), static_cast<ZPOperator*>(b),
                         static_cast<ZPOperator*>(a), static_cast<ZPOperator*>(nullptr)})
    context.AddSelectedOperator(op);
  ASSERT_EQ(context.NumSelectedOperators(), 2u);
  EXPECT_EQ(context.GetSelectedOperator(0), a);
  EXPECT_EQ(context.GetSelectedOperator(1), b);
  EXPECT_EQ(context.GetSelectedOperator(2), nullptr);
  context.RemoveSelectedOperators();
  EXPECT_EQ(context.NumSelectedOperators(), 0u);
}

TEST_F(OperatorCreationTest, FindsOnlyOperatorDescriptors) {
  CreationKindDesc* blur = Register("Blur");
  const ZPClassID general(0x11u, 0x22u);
  app_->GetDescriptorManager()->AddDescriptor(std::make_unique<GeneralDesc>(general));

  EXPECT_EQ(ZPOperatorManager::FindOperatorDesc(blur->ClassID()), blur);
  // This id is registered, so the null comes from its superclass and not from a failed lookup.
  EXPECT_EQ(ZPOperatorManager::FindOperatorDesc(general), nullptr);
  EXPECT_EQ(ZPOperatorManager::FindOperatorDesc(ZPClassID("Missing", "CreationTestKind")),
            nullptr);
}

TEST_F(OperatorCreationTest, DescriptorDefaultsAndCopies) {
  CreationKindDesc desc("Blur");
  EXPECT_EQ(desc.SuperClassID(), kSuperClassOperatorDesc);
  EXPECT_STREQ(desc.ClassName(), "Operator");
  EXPECT_EQ(desc.GetMenuPriority(), 0);
  EXPECT_EQ(desc.GetMajorVersion(), 2);
  EXPECT_EQ(desc.GetMinorVersion(), 0);
  EXPECT_STREQ(desc.About(), "");
  KWCString name;
  desc.GetOperatorName(name);
  EXPECT_STREQ(name.Get(), "Kind");

  EXPECT_FALSE(desc.IsHiddenFromMenus());
  desc.SetFlags(kDescHiddenOperator);
  const CreationKindDesc copy(desc);
  EXPECT_TRUE(copy.IsHiddenFromMenus());
  EXPECT_EQ(copy.ClassID(), desc.ClassID());
}

TEST_F(OperatorCreationTest, TheOffsetShiftsLookedUpIds) {
  GraphOperator* op = Make(23);
  manager_->SetUniqueIDOffset(20);
  // The offset is added to the id asked for: 3 + 20 = 23. The lookup without offset takes 3 as it
  // stands and finds nothing.
  EXPECT_EQ(manager_->FindOperatorByID(3), op);
  EXPECT_EQ(manager_->FindOperatorByIDWithoutOffset(3), nullptr);
  EXPECT_EQ(manager_->FindOperatorByIDWithoutOffset(23), op);
  manager_->SetUniqueIDOffset(0);
  EXPECT_EQ(manager_->FindOperatorByID(3), nullptr);
}

TEST_F(OperatorCreationTest, ScriptCreationTakesTheShiftedIdOnce) {
  CreationKindDesc* desc = Register("Blur");
  manager_->SetUniqueIDOffset(20);
  // The script's id 5 becomes 5 + 20 = 25, and the counter moves to 26 so that later operators
  // cannot collide with it. Made this way, the operator sees newCreation as 0.
  auto* made = static_cast<KindOperator*>(manager_->CreateScriptOperator(desc, 5));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetUniqueID(), 25u);
  EXPECT_EQ(made->newCreation, 0);
  EXPECT_EQ(manager_->GetNextUniqueID(), 26u);

  EXPECT_EQ(manager_->CreateScriptOperator(desc, 5), nullptr);  // id 25 exists
  // The clash is found before the descriptor is called, so its count stays at 1.
  EXPECT_EQ(desc->creations, 1);
  manager_->SetUniqueIDOffset(0);
  EXPECT_EQ(kPlaceholderOperatorClass, ZPClassID(0x8baf2fc7u, 0xcb3af9c5u));
}

TEST_F(OperatorCreationTest, AddingWithNothingSelectedMakesARootRecordedForUndo) {
  CreationKindDesc* desc = Register("Blur");
  SelectionContext context;
  const uint32_t id = manager_->GetNextUniqueID();

  // A second argument of 0 asks for no route, so null here does not mean failure.
  EXPECT_EQ(context.AddOperator(desc, 0), nullptr);

  ZPOperator* made = manager_->FindOperatorByIDWithoutOffset(id);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(manager_->GetNextUniqueID(), id + 1);
  EXPECT_EQ(Roots(), std::vector<ZPOperator*>{made});
  ASSERT_EQ(made->GetReferenceCount(), 1);
  EXPECT_EQ(ReferencesOf(made)[0]->GetParent(), nullptr);

  ASSERT_EQ(undo_->GetUndoList().Entries(), 1);
  EXPECT_STREQ(undo_->GetLastEntry()->GetName(), "Add Operator");
  auto* item = static_cast<ZPScriptUndoItem*>(undo_->GetLastEntry()->GetItems().GetHead());
  std::string script = ReadAll(item->GetUndoScript());
  // The command word is stored scrambled in the script file, so it is restored within the string
  // before comparing. Undoing an add means deleting the operator by its id.
  UnscrambleCommandWordZP(script.data());
  EXPECT_EQ(script, "---.deleteoperator " + std::to_string(id) + "\r\n");
  EXPECT_FALSE(item->GetConnectionsBefore().empty());
  EXPECT_FALSE(item->GetConnectionsAfter().empty());
}

TEST_F(OperatorCreationTest, AddingAboveASelectedOperatorTakesOverItsUsesAndDamagesThem) {
  CreationKindDesc* desc = Register("Blur");
  auto [a, b] = MakeChain();
  SelectionContext context;
  context.operators = {a};
  const uint32_t id = manager_->GetNextUniqueID();
  flushes_.clear();

  context.AddOperator(desc, 0);

  ZPOperator* made = manager_->FindOperatorByIDWithoutOffset(id);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(InputsOf(made), std::vector<ZPOperator*>{a});
  EXPECT_EQ(InputsOf(b), std::vector<ZPOperator*>{made});
  EXPECT_EQ(Roots(), std::vector<ZPOperator*>{b});
  // Only B is flushed, as its input changed from A to the new operator; A itself did not change.
  EXPECT_EQ(flushes_, std::vector<uint32_t>{101});
}

TEST_F(OperatorCreationTest, AKeptRouteLeadsFromTheRootToTheNewOperator) {
  CreationKindDesc* desc = Register("Blur");
  auto [a, b] = MakeChain();
  SelectionContext context;
  context.operators = {a};
  const uint32_t id = manager_->GetNextUniqueID();

  // With 1 the route is returned and the caller owns it, hence the ZPRoutePtr.
  ZPRoutePtr route(context.AddOperator(desc, 1));

  ZPOperator* made = manager_->FindOperatorByIDWithoutOffset(id);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->GetOperator(), made);
  // The route runs from B's root use to the new operator's use in B. A feeds the new operator and
  // so lies beyond the route's end.
  ASSERT_EQ(route->NumReferences(), 2);
  EXPECT_EQ(route->GetReference(0)->GetOperator(), b);
  EXPECT_EQ(route->GetReference(1)->GetOperator(), made);
}

TEST_F(OperatorCreationTest, OrdinaryKindsAreInsertedOncePerSelectedOperator) {
  CreationKindDesc* desc = Register("Blur");
  auto [a, b] = MakeChain();
  SelectionContext context;
  context.operators = {a, b};
  const uint32_t id = manager_->GetNextUniqueID();

  context.AddOperator(desc, 0);

  // The first id goes to the operator over A and the second to the one over B, giving A -> afterA
  // -> B -> afterB. Both inserts share one undo entry, so a single undo covers the whole command.
  ZPOperator* afterA = manager_->FindOperatorByIDWithoutOffset(id);
  ZPOperator* afterB = manager_->FindOperatorByIDWithoutOffset(id + 1);
  ASSERT_NE(afterA, nullptr);
  ASSERT_NE(afterB, nullptr);
  EXPECT_EQ(Roots(), std::vector<ZPOperator*>{afterB});
  EXPECT_EQ(InputsOf(afterB), std::vector<ZPOperator*>{b});
  EXPECT_EQ(InputsOf(b), std::vector<ZPOperator*>{afterA});
  EXPECT_EQ(InputsOf(afterA), std::vector<ZPOperator*>{a});
  EXPECT_EQ(undo_->GetUndoList().Entries(), 1);
}

TEST_F(OperatorCreationTest, MergeKindsMakeOneOperatorOverTheSelection) {
  CreationKindDesc* desc = Register(std::make_unique<CreationKindDesc>(ZPInputContext::kMergeCollectClass, true));
  auto [a, b] = MakeChain();
  SelectionContext context;
  context.operators = {a, b};
  const uint32_t id = manager_->GetNextUniqueID();

  context.AddOperator(desc, 0);

  ZPOperator* made = manager_->FindOperatorByIDWithoutOffset(id);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(desc->creations, 1);
  EXPECT_EQ(InputsOf(made), (std::vector<ZPOperator*>{a, b}));
  // Only B's uses move: A keeps feeding B.
  EXPECT_EQ(Roots(), std::vector<ZPOperator*>{made});
  // Moving A's use in B as well would close a loop: the new operator already takes B as an input,
  // so B cannot take the new operator.
  EXPECT_EQ(InputsOf(b), std::vector<ZPOperator*>{a});
}

TEST_F(OperatorCreationTest, AKindThatMakesNothingLeavesGraphAndUndoAlone) {
  CreationKindDesc* desc = Register("Broken", false);
  GraphOperator* a = Make(100);
  a->AddReference(nullptr, 0, nullptr);
  for (bool selected : {false, true}) {
    SelectionContext context;
    if (selected) context.operators = {a};
    EXPECT_EQ(context.AddOperator(desc, 1), nullptr);
    EXPECT_EQ(Roots(), std::vector<ZPOperator*>{a});
    EXPECT_EQ(a->GetReferenceCount(), 1);
    EXPECT_TRUE(undo_->GetUndoList().IsEmpty());
  }
  // CreationKindDesc counts before it fails, so 2 shows that both rounds reached the descriptor
  // and that the empty undo list is not due to an early exit.
  EXPECT_EQ(desc->creations, 2);
  SelectionContext context;
  EXPECT_EQ(context.AddOperator(nullptr, 1), nullptr);
  EXPECT_TRUE(undo_->GetUndoList().IsEmpty());
}

}  // namespace
