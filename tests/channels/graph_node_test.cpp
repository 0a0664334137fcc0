/*
 * Tests the graph node that ties a channel's expression to the channels it reads. The fixture
 * hangs channels with the values 1, 2 and 3 under one operator. A change notice sent to the
 * operator is recorded and passed to the base handling, which refreshes the dependent channels and
 * sends notices for them in turn. The tests also follow the created and deleted notifications and
 * the workspace's error log, where a node keeps one error for its expression.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_graph_node.h"
#include "channels/expression.h"
#include "channels/script_engine.h"
#include "core/error_log.h"
#include "document/chunk_reader.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "tests/channels/channel_fixture.h"

namespace {

// An operator that records its change notices and still runs the base handling, which fires
// the channel's graph node.
class NotifyingOperator : public RootedOperator {
 public:
  using RootedOperator::RootedOperator;
  void ChannelChanged(ChannelHeader* channel, int32_t final) override {
    // Recorded first, so the notice for the changed channel comes before those the base handling
    // sends for its dependents.
    RootedOperator::ChannelChanged(channel, final);
    ZPOperator::ChannelChanged(channel, final);
  }
};

// Counts the expression-created and -deleted notifications.
class FilteredCounter : public KWCObserverBase {
 public:
  FilteredCounter() { ChannelHeader::GetFilteredNotificationsHook().AttachObserver(this); }
  void Notify(KWCHook*) override {
    // Notify gets no details, so the kind of event is read back from the shared hook while it
    // fires.
    auto& hook = ChannelHeader::GetFilteredNotificationsHook();
    created += hook.IsExpressionCreated();
    deleted += hook.IsExpressionDeleted();
  }
  int created = 0;
  int deleted = 0;
};

class GraphNodeTest : public ChannelHostTest {
 protected:
  void SetUp() override {
    ChannelHostTest::SetUp();
    ASSERT_NE(Host->CreateNewCurrentWorkspace(), nullptr);
    Host->GetCurrentWorkspace()->SetRootListValid(true);
    op = std::make_unique<NotifyingOperator>(7);
    a = std::make_unique<ZPChannelDouble>(&op->root, "A", 1.0, 1, 0);
    b = std::make_unique<ZPChannelDouble>(&op->root, "B", 2.0, 1, 0);
    c = std::make_unique<ZPChannelDouble>(&op->root, "C", 3.0, 1, 0);
  }
  void TearDown() override {
    // The channels were built on the operator's root, so they go before the operator.
    c.reset();
    b.reset();
    a.reset();
    op.reset();
    ChannelHostTest::TearDown();
  }

  ZPErrorLog& Log() { return Host->GetCurrentWorkspace()->GetExpressionErrorLog(); }
  static int32_t Create(ZPChannel& channel, const char* script) {
    KWCString text(script);
    return channel.CreateExpression(&text);
  }

  std::unique_ptr<NotifyingOperator> op;
  std::unique_ptr<ZPChannelDouble> a;
  std::unique_ptr<ZPChannelDouble> b;
  std::unique_ptr<ZPChannelDouble> c;
};

TEST_F(GraphNodeTest, CreatedExpressionDrivesTheChannel) {
  FilteredCounter counter;
  ASSERT_EQ(Create(*a, "4 + 1"), 1);
  EXPECT_TRUE(a->UsesExpression());
  ASSERT_NE(a->GetDependencyNode(), nullptr);
  // The node is the expression's error handler, which is how its messages come to name the channel
  // as "root:A".
  EXPECT_EQ(a->GetExpression()->GetHandler(), a->GetDependencyNode());
  EXPECT_EQ(counter.created, 1);
  EXPECT_EQ(a->CurrentValue(), 5.0);  // the current value was refreshed
  EXPECT_EQ(GetChannelValue(a.get(), 3.0, 1), 5.0);
  EXPECT_STREQ(a->GetDependencyNode()->GetSourceName(), "root:A");

  a->SetUsesExpression(0);
  EXPECT_EQ(GetChannelValue(a.get(), 3.0, 1), 5.0);  // the current value, no keys
  a->SetUsesExpression(1);
  EXPECT_EQ(a->ConvertExpressionIntoKeyframes(KWTimeValue{0, 30}, 0), 0);
}

TEST_F(GraphNodeTest, RemoveCopyAndReplaceFireAsTheyShould) {
  FilteredCounter counter;
  // The flag can be set without an expression. Removing then clears the flag, but no deletion is
  // announced because nothing was deleted.
  a->SetUsesExpression(1);
  a->RemoveExpression();
  EXPECT_FALSE(a->UsesExpression());
  EXPECT_EQ(counter.deleted, 0);

  ASSERT_EQ(Create(*a, "2"), 1);
  ASSERT_EQ(Create(*b, "3"), 1);
  // The two creations above were counted, so the count starts again for the copies.
  counter.created = 0;
  // A copy onto an expression that exists replaces it without a created notification. The copy
  // onto c, which has none, does fire one, yet leaves c's use of expressions off.
  ASSERT_EQ(b->CopyExpression(*a->GetExpression()), 1);
  EXPECT_EQ(counter.created, 0);
  EXPECT_EQ(GetChannelValue(b.get(), 0.0, 1), 2.0);
  ASSERT_EQ(c->CopyExpression(*a->GetExpression()), 1);
  EXPECT_EQ(counter.created, 1);
  EXPECT_FALSE(c->UsesExpression());

  a->RemoveExpression();
  EXPECT_EQ(counter.deleted, 1);
  EXPECT_EQ(a->GetExpression(), nullptr);
  EXPECT_EQ(a->GetDependencyNode(), nullptr);
}

TEST_F(GraphNodeTest, DependentsAreRefreshedAndCyclesRefused) {
  ASSERT_EQ(Create(*b, "10"), 1);
  ZPChannelGraphNode* node = b->GetDependencyNode();
  EXPECT_TRUE(node->AddDependency(a.get()));
  // Adding the same dependency again succeeds but makes no second edge, so the count stays 1.
  // Depending on itself is refused.
  EXPECT_TRUE(node->AddDependency(a.get()));
  EXPECT_EQ(a->GetDependencyNode()->GetDependentCount(), 1u);
  EXPECT_FALSE(node->AddDependency(b.get()));
  // c reads b, which reads a: a may read neither of them.
  ASSERT_EQ(Create(*c, "1"), 1);
  EXPECT_TRUE(c->GetDependencyNode()->AddDependency(b.get()));
  EXPECT_FALSE(a->GetDependencyNode()->AddDependency(c.get()));
  EXPECT_FALSE(a->GetDependencyNode()->AddDependency(b.get()));

  // Cleared so that the three notices below come from this change alone. The value of b is then
  // overwritten with 0, so its return to 10 proves that it was evaluated again.
  op->changes.clear();
  *b->ChannelHeader::value = 0.0;
  op->ChannelChanged(a.get(), 1);
  // b is refreshed and told (not final), then c, which reads b.
  ASSERT_EQ(op->changes.size(), 3u);
  EXPECT_EQ(op->changes[1].channel, b.get());
  EXPECT_EQ(op->changes[1].final, 0);
  EXPECT_EQ(op->changes[2].channel, c.get());
  EXPECT_EQ(b->CurrentValue(), 10.0);

  // A new text drops the edges; the next evaluation records them again.
  KWCString text("11");
  b->GetExpression()->SetScript(text);
  EXPECT_FALSE(node->DependsOn(a->GetDependencyNode()));
}

TEST_F(GraphNodeTest, OnlyTheLatestErrorStaysLogged) {
  // Creation returns 1 even though the script fails when it runs; the failure shows up in the log.
  ASSERT_EQ(Create(*a, "first.problem"), 1);
  ASSERT_EQ(Log().LogCount(), 1);
  EXPECT_NE(std::string(Log().GetLog(0).Get()).find("root:A"), std::string::npos);
  GetChannelValue(a.get(), 0.0, 1);  // the same error again
  EXPECT_EQ(Log().LogCount(), 1);
  a->GetExpression()->SetScript(KWCString("second.problem"));
  // The new error takes the place of the old one, so the count stays at 1 instead of growing with
  // each edit.
  ASSERT_EQ(Log().LogCount(), 1);
  EXPECT_NE(std::string(Log().GetLog(0).Get()).find("second"), std::string::npos);
  a->GetExpression()->SetScript(KWCString("1"));
  EXPECT_EQ(Log().LogCount(), 0);

  ASSERT_EQ(Create(*b, "broken("), 1);
  EXPECT_EQ(Log().LogCount(), 1);
  ASSERT_EQ(Create(*b, "2"), 1);  // the replaced expression takes its error along
  EXPECT_EQ(Log().LogCount(), 0);
}

TEST_F(GraphNodeTest, ScriptLineSetsTheExpression) {
  // Within the quoted argument *" stands for a quote, so the script read is 3 * "x".length. The 0
  // before it leaves the use of the expression off.
  const std::string line = "B 0 \"3 * *\"x*\".length\"";
  ZPChunkReader reader(line.data(), static_cast<int64_t>(line.size()), nullptr);
  op->changes.clear();
  ASSERT_EQ(ExecuteSetChannelExpression(reader, &op->root, &op->root), 1);
  KWCString script;
  b->GetExpression()->GetScript(script);
  EXPECT_STREQ(script.Get(), "3 * \"x\".length");
  EXPECT_FALSE(b->UsesExpression());
  b->SetUsesExpression(1);
  // The string has one character, so the result is 3 * 1.
  EXPECT_EQ(GetChannelValue(b.get(), 0.0, 1), 3.0);
  ASSERT_FALSE(op->changes.empty());
  EXPECT_EQ(op->changes[0].final, 1);
}

}  // namespace
