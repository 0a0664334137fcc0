#include <gtest/gtest.h>

#include <cmath>

#include "core/time_math.h"
#include "tests/document/route_fixture.h"
#include "viewer/time_manager.h"

namespace {

TEST(TimeMathTest, RatesAndSnapping) {
  EXPECT_TRUE(SameFrameRateZP(29.97, 30.0));
  EXPECT_TRUE(SameFrameRateZP(30.0, 30.031));
  EXPECT_FALSE(SameFrameRateZP(30.0, 30.032));
  EXPECT_FALSE(SameFrameRateZP(24.0, 25.0));

  EXPECT_EQ(BiasFrameZP(29.0), 29.0);
  EXPECT_EQ(BiasFrameZP(-3.0), -3.0);
  EXPECT_DOUBLE_EQ(BiasFrameZP(12.5), 12.5000001);
  EXPECT_EQ(ReexpressFrameZP(8.0, 24.0, 30.0), 10.0);
  EXPECT_EQ(ReexpressFrameZP(7.0, 0.0, 30.0), 7.0);
}

TEST_F(RouteTest, TopLevelOperatorOnlyReexpressesTime) {
  RouteOperator* top = Make(1, 30.0);
  Root(top);
  ZPRoutePtr route = Easy(top);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->GetOperator(), top);
  EXPECT_EQ(route->NumReferences(), 1u);
  EXPECT_EQ(route->GetOperatorTimeOffset(), 0.0);

  struct Case {
    KWTimeValue in;
    KWTimeValue out;
  };
  const Case cases[] = {
      {{10, 24}, {12.5000001, 30}},  // the bias stays in a result between frames
      {{8, 24}, {10, 30}},           // 10.0000001 snaps to the whole frame
      {{100, 29.97}, {100, 30}},     // equal rates keep the frame number
  };
  for (const Case& c : cases) {
    KWTimeValue t = c.in;
    route->GlobalTimeToOp(&t);
    EXPECT_DOUBLE_EQ(t.value, c.out.value) << c.in.value << "@" << c.in.rate;
    EXPECT_EQ(t.rate, c.out.rate);
  }
}

TEST_F(RouteTest, InstancesAreNumberedInOutputReferenceOrder) {
  auto [a, b, shared, rootA, rootB, viaA, viaB] = MakeSharedInput();

  ZPRoutePtr first = Built({rootA, viaA});
  ZPRoutePtr second = Built({rootB, viaB});
  EXPECT_EQ(first->GetOperatorID(), 3u);
  EXPECT_EQ(first->GetInstanceIndex(), 0u);
  EXPECT_EQ(second->GetInstanceIndex(), 1u);
  EXPECT_EQ(Easy(shared)->GetInstanceIndex(), 0u);
  EXPECT_EQ(first->IsEqual(Easy(shared).get()), 1);
  EXPECT_EQ(first->IsEqual(second.get()), 0);

  // The chain comes back from the identity, root first.
  ASSERT_EQ(second->NumReferences(), 2u);
  EXPECT_EQ(second->GetReference(0), rootB);
  EXPECT_EQ(second->GetReference(1), viaB);
  EXPECT_EQ(second->GetReference(2), nullptr);

  // A copy has the identity and rebuilds the same chain.
  ZPRoutePtr copy(second->Copy());
  EXPECT_EQ(copy->IsEqual(second.get()), 1);
  EXPECT_EQ(copy->GetReference(1), viaB);
}

TEST_F(RouteTest, ARootReferenceEndsItsListForTheEnumeration) {
  RouteOperator* a = Make(1);
  RouteOperator* op = Make(2);
  ZPOperatorReference* own = Root(op);
  ZPOperatorReference* rootA = Root(a);
  ZPOperatorReference* viaA = Feed(op, a, 1);

  // The path through A is never enumerated: it finishes as instance 0, which is the root use.
  ZPRoutePtr route = Built({rootA, viaA});
  EXPECT_EQ(route->GetInstanceIndex(), 0u);
  ASSERT_EQ(route->NumReferences(), 1u);
  EXPECT_EQ(route->GetReference(0), own);
}

TEST_F(RouteTest, AChangedGraphAnswersTheFirstReferencesChain) {
  auto [a, b, shared, rootA, rootB, viaA, viaB] = MakeSharedInput();
  ZPRoutePtr route = Built({rootB, viaB});
  ASSERT_EQ(route->GetInstanceIndex(), 1u);

  viaB->RemoveAndDelete();
  ASSERT_EQ(route->NumReferences(), 2u);
  EXPECT_EQ(route->GetReference(0), rootA);
  EXPECT_EQ(route->GetReference(1), viaA);
  EXPECT_EQ(route->GetInstanceIndex(), 1u);  // the identity itself stays
}

TEST_F(RouteTest, FinishKeepsOrResetsTheIdentity) {
  auto [a, b, shared, rootA, rootB, viaA, viaB] = MakeSharedInput();

  ZPRoutePtr route = Built({rootB, viaB});
  ASSERT_EQ(route->GetInstanceIndex(), 1u);
  route->Finish();  // empty list: unchanged
  EXPECT_EQ(route->GetOperatorID(), 3u);
  EXPECT_EQ(route->GetInstanceIndex(), 1u);

  // A null reference is not an output reference of B: the operator id is taken, the index
  // is 0.
  ZPRoutePtr broken = Built({rootA, nullptr, viaB});
  EXPECT_EQ(broken->GetOperatorID(), 3u);
  EXPECT_EQ(broken->GetInstanceIndex(), 0u);

  EXPECT_EQ(route->IsEqual(nullptr), 0);
  ZPRouteDesc::DeleteThis(nullptr);
}

TEST_F(RouteTest, OffsetsAlongTheChain) {
  RouteOperator* top = Make(1, 30.0);
  RouteOperator* layer = Make(2, 30.0);
  RouteOperator* clip = Make(3, 30.0);
  Root(top);
  ZPOperatorReference* layerRef = Feed(layer, top, 1);
  ZPOperatorReference* clipRef = Feed(clip, layer, 1);
  top->offsets[layerRef] = {10.0, 30.0};  // the layer starts at frame 10 of the top
  layer->offsets[clipRef] = {1.0, 2.0};   // the clip half a second into the layer

  const KWTimeValue zero{0.0, 30.0};
  app_->GetTimeManager()->SetGlobalTime(&zero, 0);
  ZPRoutePtr route = Easy(clip);
  EXPECT_EQ(route->NumReferences(), 3u);
  EXPECT_DOUBLE_EQ(route->GetOperatorTimeOffset(), 10.0 / 30.0 + 0.5);

  layer->asked.clear();
  top->asked.clear();
  KWTimeValue t{40.0, 30.0};
  route->GlobalTimeToOp(&t);
  EXPECT_DOUBLE_EQ(t.value, 15.0);
  EXPECT_EQ(t.rate, 30.0);
  // The nearest parent is asked first, at the instance's time; the next one at that time less
  // the offset found so far.
  ASSERT_EQ(layer->asked.size(), 1u);
  EXPECT_DOUBLE_EQ(layer->asked[0].value, 40.0);
  ASSERT_EQ(top->asked.size(), 1u);
  EXPECT_DOUBLE_EQ(top->asked[0].value, 25.0);

  KWTimeValue factor{};
  route->GetOpToGlobalTimeFactor(&factor);
  EXPECT_DOUBLE_EQ(factor.value, 25.0);
  EXPECT_EQ(factor.rate, 30.0);
  route->OpToGlobalTime(&t);
  EXPECT_DOUBLE_EQ(t.value, 40.0);

  // With a factor obtained once: another rate is re-expressed without bias.
  KWTimeValue half{30.0, 60.0};
  ZPRouteDesc::OpToGlobalTime(&half, factor);
  EXPECT_DOUBLE_EQ(half.value, 40.0);
  EXPECT_EQ(half.rate, 30.0);
}

TEST_F(RouteTest, ADeletedOperatorAnswersDefaults) {
  RouteOperator* top = Make(1, 25.0);
  ZPOperatorReference* root = Root(top);
  ZPRoutePtr route = Easy(top);
  EXPECT_EQ(route->GetFrameRate(), 25.0);

  root->FreeBranch(nullptr);
  EXPECT_EQ(route->GetOperator(), nullptr);
  EXPECT_EQ(route->NumReferences(), 0u);
  EXPECT_EQ(route->GetReference(0), nullptr);
  EXPECT_EQ(route->GetOwnerObject(), nullptr);
  EXPECT_EQ(route->GetFrameRate(), 1.0);
  KWTimeValue t{48.0, 24.0};
  route->GlobalTimeToOp(&t);
  EXPECT_DOUBLE_EQ(t.value, 2.0);
  EXPECT_EQ(t.rate, 1.0);
}

TEST_F(RouteTest, EasyRouteOfAnUnusedOperatorHasNoIdentity) {
  RouteOperator* loose = Make(7);
  ZPRoutePtr route = Easy(loose);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->GetOperatorID(), 0u);
  EXPECT_EQ(route->GetOperator(), nullptr);
  // The convenience constructor names the operator's first instance directly.
  ZPRouteDesc direct(loose);
  EXPECT_EQ(direct.GetOperator(), loose);
  EXPECT_EQ(direct.NumReferences(), 0u);
}

}  // namespace
