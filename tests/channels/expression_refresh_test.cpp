/*
 * Tests that a DeferRefresh object holds back the update of a channel's current value until the
 * outermost one ends. The fixture hangs two channels, with start values 1 and 2, under one
 * operator. Expressions are set, replaced or removed inside the scope, and the values are read
 * after it to see which refreshes ran.
 */
#include <gtest/gtest.h>

#include <memory>

#include "channels/channel.h"
#include "channels/expression.h"
#include "document/workspace.h"
#include "tests/channels/channel_fixture.h"

namespace {

class ExpressionRefreshTest : public ChannelHostTest {
 protected:
  void SetUp() override {
    ChannelHostTest::SetUp();
    ASSERT_NE(Host->CreateNewCurrentWorkspace(), nullptr);
    Host->GetCurrentWorkspace()->SetRootListValid(true);
    op = std::make_unique<RootedOperator>(7);
    a = std::make_unique<ZPChannelDouble>(&op->root, "A", 1.0, 1, 0);
    b = std::make_unique<ZPChannelDouble>(&op->root, "B", 2.0, 1, 0);
  }
  void TearDown() override {
    // The channels were built on the operator's root, so they go before the operator.
    b.reset();
    a.reset();
    op.reset();
    ChannelHostTest::TearDown();
  }

  static void Create(ZPChannel& channel, const char* script) {
    KWCString text(script);
    ASSERT_EQ(channel.CreateExpression(&text), 1);
  }

  std::unique_ptr<RootedOperator> op;
  std::unique_ptr<ZPChannelDouble> a;
  std::unique_ptr<ZPChannelDouble> b;
};

TEST_F(ExpressionRefreshTest, ChannelValueWaitsForTheOutermostDeferral) {
  {
    ZPExpression::DeferRefresh outer;
    {
      ZPExpression::DeferRefresh inner;
      Create(*a, "4 + 1");
      a->SetUsesExpression(1);
      EXPECT_TRUE(ZPExpression::IsRefreshDeferred());
      EXPECT_EQ(a->CurrentValue(), 1.0);
    }
    // The end of the inner scope must not refresh while the outer one is open.
    EXPECT_EQ(a->CurrentValue(), 1.0);
    // The text and the error state change at once; only the value waits.
    KWCString text;
    a->GetExpression()->GetScript(text);
    EXPECT_STREQ(text.Get(), "4 + 1");
  }
  EXPECT_FALSE(ZPExpression::IsRefreshDeferred());
  EXPECT_EQ(a->CurrentValue(), 5.0);
  // Outside a deferral the value follows the text at once, as before.
  Create(*a, "6");
  EXPECT_EQ(a->CurrentValue(), 6.0);
}

TEST_F(ExpressionRefreshTest, ReplacedOrRemovedExpressionsWhileDeferredAreNotRefreshed) {
  {
    ZPExpression::DeferRefresh deferral;
    Create(*a, "2");
    Create(*a, "3");  // deletes the waiting "2"
    Create(*b, "8");
    b->RemoveExpression();
  }
  EXPECT_EQ(a->CurrentValue(), 3.0);
  // The start value 2 shows that the removed "8" was never evaluated into the channel.
  EXPECT_EQ(b->CurrentValue(), 2.0);
  EXPECT_EQ(b->GetExpression(), nullptr);
}

TEST_F(ExpressionRefreshTest, ChannelDeletedWhileDeferredIsForgotten) {
  {
    ZPExpression::DeferRefresh deferral;
    Create(*a, "9");
    // The end of the deferral comes after the channel is gone, so it must no longer reach for it.
    a.reset();
  }
  EXPECT_EQ(b->CurrentValue(), 2.0);
}

}  // namespace
