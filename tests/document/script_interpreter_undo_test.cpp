/*
 * Checks that a recorded edit can be undone and redone, for creating an operator, moving a point
 * and setting a folder colour. Each test makes its change through the app's undo machinery, then
 * reads the state after Undo and again after Redo. The fixture builds a new host app with a
 * current workspace and one registered operator kind, and the test bodies reach these through its
 * members.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/host_app.h"
#include "core/undo_manager.h"
#include "document/creation_context.h"
#include "document/operator_manager.h"
#include "document/script_manager.h"
#include "document/undo_context.h"
#include "document/workspace.h"
#include "tests/document/script_interpreter_kind.h"
#include "tests/support/host_app_fixture.h"

// Undo and redo replay command scripts through the interpreter: the state after each swap
// must be the state before or after the edit.
namespace {

class ScriptUndoTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
    app_->GetScriptManager()->SetSuppressMessages(1);
    // The descriptor manager takes over the kind; desc_ is a plain pointer, good while app_ lives.
    desc_ = static_cast<ScriptKindDesc*>(
        app_->GetDescriptorManager()->AddDescriptor(std::make_unique<ScriptKindDesc>()));
    undo_ = app_->GetUndoManager();
    ASSERT_TRUE(undo_->CanRecord());
  }
  void TearDown() override {
    // The app goes before the base fixture is torn down, the reverse of SetUp. desc_ and undo_
    // came from the app, so they must not be used after this.
    app_.reset();
    HostAppTest::TearDown();
  }

  // Gives null both when the ID is not found and when the operator is of another kind, since
  // dynamic_cast passes null through.
  ScriptKindOperator* Find(uint32_t id) {
    return dynamic_cast<ScriptKindOperator*>(app_->GetOperatorManager()->FindOperatorByID(id));
  }
  ScriptKindOperator* MakeTop() {
    ZPCreationContext context;
    auto* op = static_cast<ScriptKindOperator*>(desc_->CreateOperator(&context));
    op->AddReference(nullptr, 0, nullptr);
    return op;
  }

  std::unique_ptr<ZPHostApp> app_;
  ScriptKindDesc* desc_ = nullptr;
  ZPUndoManager* undo_ = nullptr;
};

TEST_F(ScriptUndoTest, OperatorCreationUndoesAndRedoes) {
  ZPAddDeleteOpUndoContext* context = CreateOpUndoContextZP();
  ASSERT_NE(context, nullptr);
  ZPCreationContext creation(context);
  auto* op = static_cast<ScriptKindOperator*>(desc_->CreateOperator(&creation));
  ASSERT_NE(op, nullptr);
  // The ID outlives the pointer: after Redo the operator is looked up again instead of being
  // reached through op.
  const uint32_t id = op->GetUniqueID();
  op->gain = 2.5;
  op->RootChannel()->SetName("Made");
  op->AddReference(nullptr, 0, nullptr);
  context->WhenCreated(op);
  context->Complete("Add Operator");

  undo_->Undo();
  EXPECT_EQ(Find(id), nullptr);
  EXPECT_EQ(app_->GetScriptManager()->GetCurrentOperator(), nullptr);

  undo_->Redo();
  ScriptKindOperator* again = Find(id);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->gain, 2.5);
  EXPECT_STREQ(again->RootChannel()->GetName(), "Made");
  EXPECT_EQ(again->GetReferenceCount(), 1);
}

TEST_F(ScriptUndoTest, PointEditUndoesAndRedoes) {
  ScriptKindOperator* op = MakeTop();
  // Another operator is current when the undo runs: the item selects its own.
  ScriptKindOperator* other = MakeTop();
  undo_->StartUndoSequence();
  op->Pos().SetPoint(7.0, 9.0, 0.0, op, 1, 1);
  undo_->EndUndoSequence("Move");
  app_->GetScriptManager()->SetCurrentOperator(other);

  undo_->Undo();
  double x = 0;
  double y = 0;
  op->Pos().GetPoint(0.0, &x, &y);
  // The point starts at (1, 2), so an undo that did nothing would show 7 and 9 here.
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(y, 2.0);
  undo_->Redo();
  op->Pos().GetPoint(0.0, &x, &y);
  EXPECT_EQ(x, 7.0);
  EXPECT_EQ(y, 9.0);
  // This operator was current during both swaps; its x still being 1 shows that the redo did not
  // land on it.
  other->Pos().GetPoint(0.0, &x, &y);
  EXPECT_EQ(x, 1.0);
}

TEST_F(ScriptUndoTest, FolderColorEditUndoesAndRedoes) {
  ScriptKindOperator* op = MakeTop();
  undo_->StartUndoSequence();
  op->Tint().SetColor(KWFloatRGB{1.0, 0.0, 0.5, 1.0}, op, 1, 1);
  undo_->EndUndoSequence("Tint");

  undo_->Undo();
  KWFloatRGB color;
  op->Tint().GetCurrentColor(color);
  // The edit changed each of the three components, so one left out of the swap would show.
  EXPECT_DOUBLE_EQ(color.red, 0.25);
  EXPECT_DOUBLE_EQ(color.green, 0.5);
  EXPECT_DOUBLE_EQ(color.blue, 0.75);
  undo_->Redo();
  op->Tint().GetCurrentColor(color);
  EXPECT_DOUBLE_EQ(color.red, 1.0);
  EXPECT_DOUBLE_EQ(color.green, 0.0);
  EXPECT_DOUBLE_EQ(color.blue, 0.5);
}

}  // namespace
