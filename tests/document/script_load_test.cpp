/*
 * Loads command scripts from text and checks the operators, channel values and script sections
 * they leave in the workspace. Each test registers one operator kind in the fixture, builds its
 * script as a string, loads it in one call and finds the operators by the IDs written in the
 * script.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/expression.h"
#include "document/operator_manager.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "tests/document/script_interpreter_kind.h"
#include "tests/support/host_app_fixture.h"

namespace {

class ScriptLoadTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the next line could run with no app.
    if (HasFatalFailure()) return;
    app_->GetDescriptorManager()->AddDescriptor(std::make_unique<ScriptKindDesc>());
  }

  void Load(const std::string& text) {
    scripts_->LoadScriptText(text.data(), static_cast<int64_t>(text.size()), nullptr, 0,
                             nullptr);
  }
  ScriptKindOperator* Op(uint32_t id) {
    return dynamic_cast<ScriptKindOperator*>(
        app_->GetOperatorManager()->FindOperatorByIDWithoutOffset(id));
  }
  // The class ID goes out as two hexadecimal words and the operator ID as decimal. The fixed part
  // takes at most 34 characters, which leaves 61 for the word in the 96-byte buffer.
  static std::string OperatorLine(const char* word, uint32_t id) {
    char line[96];
    std::snprintf(line, sizeof line, "%s 0x%08x 0x%08x %u\n", word, ScriptKindDesc::kID.PartA(),
                  ScriptKindDesc::kID.PartB(), id);
    return line;
  }

};

TEST_F(ScriptLoadTest, CommandWordsMatchWithoutRegardToCase) {
  // Operator 2 is made last, so the switch back to operator 1 is what sends the channel lines to
  // the one checked below.
  Load(OperatorLine("newoperator", 1) + OperatorLine("NEWOPERATOR", 2) +
       "setcurrentoperator 1\nRESETCHANNEL x 2.5 on\nresetchannel y 0 on\n"
       "SetChannelKEYS y 0 1 10 3\n"
       "NewOperatorX 0x1 0x2 3\n");
  ASSERT_NE(Op(1), nullptr);
  ASSERT_NE(Op(2), nullptr);
  EXPECT_EQ(Op(3), nullptr);  // an unknown word is no command
  EXPECT_EQ(Op(1)->X().CurrentValue(), 2.5);
  // The key line puts the value 3 at time 10, and the channel is read at that same time.
  EXPECT_EQ(GetChannelValue(&Op(1)->Y(), 10.0, 1), 3.0);
}

// Expressions read from a script refresh their channels once the whole script is read, when
// the channels they read hold their loaded values.
TEST_F(ScriptLoadTest, ExpressionChannelsAreRefreshedAfterTheLoad) {
  workspace_->SetRootListValid(true);
  Load(OperatorLine("NewOperator", 1) + "SetChannelExpression y on \"7 * 6\"\n");
  // Deferral must have ended with the load, or later expression edits would stay unrefreshed.
  EXPECT_FALSE(ZPExpression::IsRefreshDeferred());
  ASSERT_NE(Op(1), nullptr);
  ASSERT_NE(Op(1)->Y().GetExpression(), nullptr);
  EXPECT_EQ(Op(1)->Y().CurrentValue(), 42.0);
}

// Operators are script sections: loading many and deleting them keeps the section list exact.
TEST_F(ScriptLoadTest, OperatorSectionsRegisterOnceAndLeaveWhenDeleted) {
  const size_t before = scripts_->GetInterfaces().size();
  std::string text;
  for (uint32_t id = 1; id <= 50; ++id) text += OperatorLine("NewOperator", id);
  Load(text);
  EXPECT_EQ(scripts_->GetInterfaces().size(), before + 50);
  ScriptKindOperator* seventh = Op(7);
  // Registering a section that is already listed must not add a second entry.
  scripts_->RegisterScriptHandler(seventh);
  EXPECT_EQ(scripts_->GetInterfaces().size(), before + 50);
  // Takes one from the middle, the last and the first, leaving 50 - 3 = 47 of the loaded sections.
  for (uint32_t id : {7u, 50u, 1u}) Op(id)->DeleteThis();
  const std::vector<ZPScriptInterface*>& sections = scripts_->GetInterfaces();
  EXPECT_EQ(sections.size(), before + 47);
  // The operator is gone by now, so the pointer is compared by address and not followed.
  EXPECT_EQ(std::count(sections.begin(), sections.end(), seventh), 0);
  EXPECT_EQ(sections.back(), Op(49));
}

}  // namespace
