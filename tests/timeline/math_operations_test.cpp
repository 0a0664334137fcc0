// The keyframe math operations on small channels of a headless application's timeline: each
// operation's edge cases, the fit turned into keys, bad input left alone, and the preview
// state saved and restored.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/channel_path.h"
#include "core/error_log.h"
#include "document/workspace.h"
#include "platform/kw/random.h"
#include "platform/kw/user_message.h"
#include "tests/timeline/timeline_fixture.h"
#include "timeline/curve_fit.h"
#include "timeline/math_operations.h"
#include "timeline/timeline.h"

namespace {

using Node = TimelineSelectionNode;
using Ops = TLMathOperations;

class MathOpsTest : public TimelineTreeTest {
 protected:
  void SetUp() override {
    TimelineTreeTest::SetUp();
    if (HasFatalFailure()) return;
    own_ = *k_->info;
    own_.infoFlags = 0;
    sharedInfo_ = k_->info;
  }
  void TearDown() override {
    // The channel goes back to the kind's shared limits before it is destroyed.
    for (ChannelHeader* channel : {static_cast<ChannelHeader*>(k_), static_cast<ChannelHeader*>(e_),
                                   static_cast<ChannelHeader*>(p_)})
      if (channel != nullptr && channel->info == &own_) channel->info = sharedInfo_;
    Ops::FreeChannelClones(Ops::SavedClones());
    Ops::FreeChannelClones(Ops::PreviewClones());
    TimelineTreeTest::TearDown();
  }

  // Keys at the frames with the values, of one interpolation kind.
  void Key(ChannelHeader* channel, std::initializer_list<std::pair<int32_t, double>> keys,
           uint16_t kind = kIpolLinear) {
    FreeChannelKeys(channel);
    for (const auto& [frame, value] : keys) {
      ChannelData* key = InsertKeyframe(channel, frame, kKeyTagFlags, kInsertNoRecalc,
                                        kKeyTagValue, &value, 0);
      ASSERT_NE(key, nullptr);
      key->interpolation = kind;
    }
    RecalcChannelCoeffs(channel);
  }
  // Selects the channel's row and its keys at the frames (every key when none are given).
  void Select(ChannelHeader* channel, std::initializer_list<int32_t> frames = {}) {
    rows_->SelectEntry(Row(channel), false, false);
    for (MinNode* n = channel->keys.lh_Head.ln_Succ; n->ln_Succ != nullptr; n = n->ln_Succ) {
      auto* key = static_cast<ChannelData*>(n);
      if (frames.size() == 0 || std::find(frames.begin(), frames.end(), key->frame) != frames.end())
        TLAddEntrySelectionNode(timeline_, Row(channel), key, Node::kKey);
    }
  }
  size_t Pending() const {
    size_t count = 0;
    for (const PendingKeyRecord& record : timeline_->GetPendingKeys()) count += record.keys.size();
    return count;
  }

  ChannelInfo own_;
  ChannelInfo* sharedInfo_ = nullptr;
};

TEST_F(MathOpsTest, PerKeyOperationsKeepValuesBeyondTheLimits) {
  struct Case {
    const char* what;
    Ops::PerKeypointMathOp* op;
    std::function<void()> set;
    double min, max;
    std::vector<double> before;
    std::vector<double> after;  // keys at 0, 10, 20; the one at 20 is not selected
  } cases[] = {
      {"negate", &Ops::negate, [] {}, -1e30, 1e30, {2, -3, 4}, {-2, 3, 4}},
      {"negate within 0..1", &Ops::negate, [] {}, 0, 1, {0.5, 0, 1}, {0.5, 0, 1}},
      {"scale 2", &Ops::scale, [] { Ops::scale.valueFactor = 2.0; }, -1e30, 1e30, {1.5, -2, 1},
       {3, -4, 1}},
      {"scale 0.5", &Ops::scale, [] { Ops::scale.valueFactor = 0.5; }, -1e30, 1e30, {1.5, -2, 1},
       {0.75, -1, 1}},
      // Up to the limit is fine, past it the key stays.
      {"scale to the limits", &Ops::scale, [] { Ops::scale.valueFactor = 2.0; }, -4, 4, {2, 2.5, 1},
       {4, 2.5, 1}},
  };
  k_->info = &own_;
  for (const Case& c : cases) {
    own_.min = c.min;
    own_.max = c.max;
    Ops::scale.timeFactor = 1.0;
    c.set();
    Key(k_, {{0, c.before[0]}, {10, c.before[1]}, {20, c.before[2]}});
    ClearAllSelections(timeline_);
    Select(k_, {0, 10});
    c.op->Apply(timeline_);
    EXPECT_EQ(Values(k_), c.after) << c.what;
  }
  Ops::scale.valueFactor = 1.0;
}

TEST_F(MathOpsTest, ScaleInTimeMovesKeysFromTheEarliestWithoutCollisions) {
  const struct {
    double factor;
    std::vector<int32_t> frames, after;
  } cases[] = {
      {2.0, {10, 20, 30}, {10, 30, 50}},
      {0.5, {10, 20, 30}, {10, 15, 20}},
      {1.5, {10, 11, 12, 13, 14}, {10, 11, 13, 14, 16}},
  };
  for (const auto& c : cases) {
    FreeChannelKeys(k_);
    double value = 1.0;
    for (int32_t frame : c.frames) k_->InsertKeyframe(frame, value++, 0, 0, 0);
    ClearAllSelections(timeline_);
    Select(k_);
    Ops::scale.timeFactor = c.factor;
    Ops::scale.Apply(timeline_);
    EXPECT_EQ(Frames(k_), c.after) << c.factor;
    // The values travelled with their keys.
    std::vector<double> values;
    for (size_t i = 0; i < c.after.size(); ++i) values.push_back(i + 1.0);
    EXPECT_EQ(Values(k_), values) << c.factor;
    // The curve was rebuilt through the moved keys.
    for (size_t i = 0; i < c.after.size(); ++i)
      EXPECT_NEAR(GetChannelValue(k_, c.after[i], 0), values[i], 1e-9) << c.factor;
    EXPECT_EQ(Pending(), 0u);
  }
  Ops::scale.timeFactor = 1.0;
}

TEST_F(MathOpsTest, AverageTakesATentOfSamplesAroundEachKey) {
  // Constant segments make each sample one key's value: 18.5 reads 0, 19.5 reads 4, 20.5 reads
  // 20. Weights 1, 2, 1 give (0 + 8 + 20) / 4 = 7; equal weights would give 8.
  Key(k_, {{0, 0}, {19, 4}, {20, 20}, {21, 20}}, kIpolConstant);
  Select(k_, {20});
  Ops::average.window = 3.0;
  Ops::average.Apply(timeline_);
  EXPECT_EQ(Values(k_), (std::vector<double>{0, 4, 7, 20}));

  Key(k_, {{0, 0}, {19, 4}, {20, 20}, {21, 20}}, kIpolConstant);
  ClearAllSelections(timeline_);
  Select(k_, {20});
  Ops::removeJitter.window = 3.0;
  Ops::removeJitter.Apply(timeline_);
  EXPECT_EQ(Values(k_), (std::vector<double>{0, 4, 13, 20}));

  // A window of 1 reads the single sample half a frame before the key.
  Key(k_, {{0, 0}, {19, 4}, {20, 20}, {21, 20}}, kIpolConstant);
  ClearAllSelections(timeline_);
  Select(k_, {20});
  Ops::average.window = 1.0;
  Ops::average.Apply(timeline_);
  EXPECT_EQ(Values(k_), (std::vector<double>{0, 4, 4, 20}));
}

TEST_F(MathOpsTest, SeededNoiseStaysWithinStepTimesAmount) {
  FreeChannelKeys(k_);
  for (int32_t f = 0; f < 200; ++f) k_->InsertKeyframe(f, 10.0, 0, 0, 0);
  Select(k_);
  Ops::addNoise.amount = 5.0;
  Ops::addNoise.step = 0.5;
  SRandKW(81);
  Ops::addNoise.Apply(timeline_);
  const std::vector<double> values = Values(k_);
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  EXPECT_GE(*low, 10.0 - 2.5);
  EXPECT_LE(*high, 10.0 + 2.5);
  // Spread over the range, not stuck at one end.
  EXPECT_LT(*low, 10.0 - 1.5);
  EXPECT_GT(*high, 10.0 + 1.5);
  SRandKW(1);
  Ops::addNoise.amount = 0.0;
  Ops::addNoise.step = 1.0;
}

TEST_F(MathOpsTest, ReverseMirrorsTheSelectedRangeWithItsHandles) {
  Key(k_, {{10, 1}, {20, 5}, {30, 2}}, kIpolBezier);
  GetKeyframe(k_, 10)->tanMul2 = 2.0f;
  GetKeyframe(k_, 20)->tanY1Add = 0.3f;
  RecalcChannelCoeffs(k_);
  std::vector<double> before;
  for (double t = 10.0; t <= 30.0; t += 0.5) before.push_back(GetChannelValue(k_, t, 0));
  Select(k_);
  Ops::reverse.Apply(timeline_);
  EXPECT_EQ(Frames(k_), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(Values(k_), (std::vector<double>{2, 5, 1}));
  // The curve runs backwards: its value at t is the old one at 40 - t.
  size_t i = before.size();
  for (double t = 10.0; t <= 30.0; t += 0.5) EXPECT_NEAR(GetChannelValue(k_, t, 0), before[--i], 1e-4) << t;
  // The selection still names the keys, now in their new places.
  std::vector<int32_t> selected;
  ChannelHeader* channel = nullptr;
  ChannelData* key = nullptr;
  Node* cursor = nullptr;
  while (TLNextSelectedKey(timeline_, &channel, &key, &cursor)) selected.push_back(key->frame);
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (std::vector<int32_t>{10, 20, 30}));
}

TEST_F(MathOpsTest, ExtrapolationBecomesKeys) {
  Key(k_, {{0, 0}, {10, 5}});
  k_->outExtrapolation = kEpolLinear;
  const double at15 = GetChannelValue(k_, 15.0, 0);
  Select(k_);
  Ops::convertEP.inPeriods = 0;
  Ops::convertEP.outPeriods = 1;
  Ops::convertEP.Apply(timeline_);
  EXPECT_GT(Frames(k_).size(), 2u);
  EXPECT_GE(Frames(k_).back(), 20);
  EXPECT_NEAR(GetChannelValue(k_, 15.0, 0), at15, 1e-6);
  Ops::convertEP.outPeriods = 0;
}

TEST_F(MathOpsTest, FittedSegmentsBecomeKeysWhoseHandlesSurviveTheRecalculation) {
  k_->info = &own_;
  own_.valueAdd = 3.0;
  own_.valueMul = 2.0;
  FreeChannelKeys(k_);
  // Display units: the keys take (y / 2) - 3; the handles three times their offsets in values.
  const TLFitPoint first[4] = {{0, 10, 0}, {3, 16, 0}, {8, 4, 0}, {12, 8, 0}};
  const TLFitPoint second[4] = {{12, 8, 0}, {14, 12, 0}, {18, 20, 0}, {20, 20, 0}};
  TLFitTarget target;
  target.channel = k_;
  target.offset = 3.0;
  target.scale = 2.0;
  EmitFitSegment(first, &target);
  EmitFitSegment(second, &target);
  ASSERT_EQ(Frames(k_), (std::vector<int32_t>{0, 12, 20}));
  EXPECT_EQ(Values(k_), (std::vector<double>{2, 1, 7}));
  for (const auto& [key, sides] : target.written) {
    if (sides & 0x1) key->CalcInverseInTangent(key->tanX1, key->tanY1, &key->tanMul1, &key->tanY1Add);
    if (sides & 0x2) key->CalcInverseOutTangent(key->tanX2, key->tanY2, &key->tanMul2, &key->tanY2Add);
  }
  RecalcChannelCoeffs(k_);
  const ChannelData* k0 = GetKeyframe(k_, 0);
  const ChannelData* k12 = GetKeyframe(k_, 12);
  const ChannelData* k20 = GetKeyframe(k_, 20);
  EXPECT_EQ(k0->interpolation, kIpolBezier);
  EXPECT_NEAR(k0->tanX2, 9.0, 1e-4);
  EXPECT_NEAR(k0->tanY2, 9.0, 1e-4);
  EXPECT_NEAR(k12->tanX1, 12.0, 1e-4);
  EXPECT_NEAR(k12->tanY1, 6.0, 1e-4);
  EXPECT_NEAR(k12->tanX2, 6.0, 1e-4);
  EXPECT_NEAR(k12->tanY2, 6.0, 1e-4);
  EXPECT_NEAR(k20->tanX1, 6.0, 1e-4);
  EXPECT_NEAR(k20->tanY1, 0.0, 1e-4);
  // The curve is the segment's: its middle (u = 1/2) at frame 45/8, display 78/8.
  EXPECT_NEAR((GetChannelValue(k_, 5.625, 0) + 3.0) * 2.0, 9.75, 1e-3);
}

// Seeded keyed channels of every kind, with a display offset and scale: every key selected and
// simplified at tolerance e, each old sample stays within sqrt(e) of the new curve, measured in
// frames and display units.
TEST_F(MathOpsTest, SimplifiedChannelsStayWithinTheToleranceOfTheirSamples) {
  k_->info = &own_;
  own_.valueAdd = 1.5;
  own_.valueMul = 4.0;
  std::mt19937 random(81);
  const uint16_t kinds[] = {kIpolLinear, kIpolCubic, kIpolBezier, kIpolHermite, kIpolConstant};
  for (int run = 0; run < 12; ++run) {
    const double e = run % 3 == 0 ? 0.25 : (run % 3 == 1 ? 4.0 : 16.0);
    FreeChannelKeys(k_);
    std::uniform_int_distribution<int32_t> gap(1, 12);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    int32_t frame = std::uniform_int_distribution<int32_t>(-20, 20)(random);
    const int32_t keys = 2 + run * 3;
    for (int32_t k = 0; k < keys; ++k) {
      const double v = value(random);
      ChannelData* key = InsertKeyframe(k_, frame, kKeyTagFlags, kInsertNoRecalc, kKeyTagValue, &v, 0);
      ASSERT_NE(key, nullptr);
      key->interpolation = kinds[(run + k) % 5];
      frame += gap(random);
    }
    RecalcChannelCoeffs(k_);
    const int32_t first = Frames(k_).front();
    const int32_t last = Frames(k_).back();
    std::vector<TLFitPoint> samples;
    for (int32_t f = first; f <= last; ++f)
      samples.push_back({static_cast<double>(f), (GetChannelValue(k_, f, 0) + 1.5) * 4.0, 0.0});
    ClearAllSelections(timeline_);
    rows_->DeselectAll(false);
    Select(k_);
    Ops::simplify.tolerance = e;
    Ops::simplify.Apply(timeline_);
    SCOPED_TRACE(testing::Message() << "run " << run << " e " << e);
    ASSERT_FALSE(Frames(k_).empty());
    EXPECT_EQ(Frames(k_).front(), first);
    EXPECT_EQ(Frames(k_).back(), last);
    // The new curve as a fine polyline; each sample's distance to it.
    std::vector<std::pair<double, double>> curve;
    for (double t = first; t <= last + 1e-9; t += 1.0 / 64.0)
      curve.emplace_back(t, (GetChannelValue(k_, t, 0) + 1.5) * 4.0);
    for (const TLFitPoint& s : samples) {
      double best = 1e300;
      for (size_t i = 0; i + 1 < curve.size(); ++i) {
        const auto [ax, ay] = curve[i];
        const auto [bx, by] = curve[i + 1];
        if (bx < s.x - 8.0 || ax > s.x + 8.0) continue;
        const double dx = bx - ax, dy = by - ay;
        const double len = dx * dx + dy * dy;
        const double h = len > 0 ? std::clamp(((s.x - ax) * dx + (s.y - ay) * dy) / len, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(ax + h * dx - s.x, ay + h * dy - s.y));
      }
      EXPECT_LE(best, std::sqrt(e) + 0.01) << "frame " << s.x;
    }
  }
}

TEST_F(MathOpsTest, LinkedChannelsAreFittedApartAndKeyedAlikeAfterwards) {
  ZPChannelDouble* x = b_->Channel(fb_, "x");
  ZPChannelDouble* y = b_->Channel(fb_, "y");
  Rebuild();
  rows_->UnfoldAll();
  FreeChannelKeys(x);
  FreeChannelKeys(y);
  for (int32_t f = 0; f <= 40; ++f) {
    x->InsertKeyframe(f, 3.0 * std::sin(f * 0.2), 0, 0, 0);
    y->InsertKeyframe(f, f * 0.5, 0, 0, 0);
  }
  static_cast<ChannelHeader*>(fb_)->Link(1);
  ASSERT_TRUE(x->IsLinked());
  Select(x);
  Select(y);
  Ops::simplify.tolerance = 1.0;
  Ops::simplify.Apply(timeline_);
  EXPECT_LT(Frames(x).size(), 41u);
  EXPECT_EQ(Frames(x), Frames(y));
  EXPECT_TRUE(x->IsLinked());
  EXPECT_TRUE(y->IsLinked());
  EXPECT_TRUE(child_->IsLinked());
}

TEST_F(MathOpsTest, ChannelsWithoutTwoFiniteSamplesAreLeftUntouched) {
  ZPErrorLog& log = workspace_->GetScriptLoadingErrorLog();
  log.ResetLog();
  // One key: one sample.
  Key(k_, {{5, 2}});
  Select(k_);
  Ops::simplify.Apply(timeline_);
  EXPECT_EQ(Frames(k_), (std::vector<int32_t>{5}));
  EXPECT_EQ(log.LogCount(), 0);

  // The headless time manager has an empty play range.
  KWCString script("3");
  ASSERT_EQ(e_->CreateExpression(&script), 1);
  Key(e_, {{0, 1}, {8, 2}});
  Select(e_);
  Ops::convertExpression.Apply(timeline_);
  EXPECT_NE(e_->GetExpression(), nullptr);
  EXPECT_TRUE(e_->UsesExpression());
  EXPECT_EQ(Frames(e_), (std::vector<int32_t>{0, 8}));

  // A value that is not a number (the script engine answers 0 for one, but a key may hold
  // one): nothing changes and the log names the channel.
  Key(p_, {{0, 1}, {5, 2}, {10, 3}});
  GetKeyframe(p_, 5)->value = std::numeric_limits<double>::quiet_NaN();
  RecalcChannelCoeffs(p_);
  ASSERT_FALSE(std::isfinite(GetChannelValue(p_, 5.0, 0)));
  ClearAllSelections(timeline_);
  rows_->DeselectAll(false);
  Select(p_);
  Ops::simplify.Apply(timeline_);
  EXPECT_EQ(Frames(p_), (std::vector<int32_t>{0, 5, 10}));
  ASSERT_EQ(log.LogCount(), 1);
  std::string path;
  GetPathFromChannel(path, nullptr, p_, 0);
  ASSERT_FALSE(path.empty());
  const std::string message(log.GetLog(0).View());
  EXPECT_EQ(message.substr(message.size() - path.size()), path);
  log.ResetLog();
}

TEST_F(MathOpsTest, AnExpressionBecomesKeysFromTheFirstFortySamplesOfFourFrames) {
  struct FourFrames : Ops::ConvertExpression {
    bool GetRange(Timeline*, ChannelHeader*, double* start, double* end, int32_t* count) override {
      *start = 0;
      *end = 4;
      *count = 40;
      return true;
    }
    bool Sample(double start, double end, ChannelHeader* channel,
                std::vector<TLFitPoint>& points) override {
      const bool sampled = ConvertExpression::Sample(start, end, channel, points);
      taken = points.size();
      return sampled;
    }
    size_t taken = 0;
  } fourFrames;
  KWCString script("7");
  ASSERT_EQ(k_->CreateExpression(&script), 1);
  Key(k_, {{-2, 1}, {0, 1}, {3, 1}, {9, 1}});
  Select(k_);
  fourFrames.tolerance = 0.01;
  fourFrames.Apply(timeline_);
  EXPECT_EQ(fourFrames.taken, 41u);
  EXPECT_EQ(k_->GetExpression(), nullptr);
  EXPECT_FALSE(k_->UsesExpression());
  // Keys after frame 0 went; the fit ends at the 40th sample, frame 3.9, so on key 3.
  EXPECT_EQ(Frames(k_), (std::vector<int32_t>{-2, 0, 3}));
  EXPECT_NEAR(GetChannelValue(k_, 0.0, 0), 7.0, 1e-9);
  EXPECT_NEAR(GetChannelValue(k_, 2.5, 0), 7.0, 1e-6);
}

// Keys a billion frames apart: the fits would take a sample a frame (ten for an expression),
// so they refuse with a message and leave the channels as they were; linked channels are
// matched up over their keys, not over every frame between.
TEST_F(MathOpsTest, FitsOverKeysFarApartAreRefusedWithAMessage) {
  GetRecordingSinkKW()->Clear();
  Key(k_, {{0, 1}, {1000000000, 2}});
  Select(k_);
  Ops::simplify.Apply(timeline_);
  EXPECT_EQ(Frames(k_), (std::vector<int32_t>{0, 1000000000}));
  EXPECT_EQ(GetRecordingSinkKW()->Entries().size(), 1u);

  ZPChannelDouble* x = b_->Channel(fb_, "x");
  ZPChannelDouble* y = b_->Channel(fb_, "y");
  Rebuild();
  rows_->UnfoldAll();
  Key(x, {{0, 1}, {1000000000, 2}});
  Key(y, {{0, 1}, {1000000000, 2}});
  static_cast<ChannelHeader*>(fb_)->Link(1);
  ClearAllSelections(timeline_);
  rows_->DeselectAll(false);
  Select(x);
  Select(y);
  Ops::simplify.Apply(timeline_);
  EXPECT_EQ(Frames(x), (std::vector<int32_t>{0, 1000000000}));
  EXPECT_EQ(Frames(y), (std::vector<int32_t>{0, 1000000000}));
  EXPECT_TRUE(x->IsLinked());

  struct FarApart : Ops::ConvertExpression {
    bool GetRange(Timeline*, ChannelHeader*, double* start, double* end, int32_t* count) override {
      *start = 0;
      *end = 1000000000;
      *count = std::numeric_limits<int32_t>::max();
      return true;
    }
  } farApart;
  KWCString script("7");
  ASSERT_EQ(e_->CreateExpression(&script), 1);
  Key(e_, {{0, 1}, {8, 2}});
  ClearAllSelections(timeline_);
  rows_->DeselectAll(false);
  Select(e_);
  GetRecordingSinkKW()->Clear();
  farApart.Apply(timeline_);
  EXPECT_NE(e_->GetExpression(), nullptr);
  EXPECT_EQ(Frames(e_), (std::vector<int32_t>{0, 8}));
  EXPECT_EQ(GetRecordingSinkKW()->Entries().size(), 1u);
}

TEST_F(MathOpsTest, SavedStatesMarkSelectedKeysAndRestoreTheSelection) {
  Key(k_, {{0, 1}, {10, 2}, {20, 3}});
  Key(e_, {{5, 1}, {15, 2}});
  Select(k_, {10, 20});
  Select(e_, {5});
  TLChannelClones clones;
  ASSERT_TRUE(Ops::CopyChannelClones(timeline_, clones));
  ASSERT_EQ(clones.size(), 2u);
  timeline_->SaveTimelineState(clones);
  std::vector<int32_t> marked;
  for (auto& clone : clones)
    for (MinNode* n = clone->keys.lh_Head.ln_Succ; n->ln_Succ != nullptr; n = n->ln_Succ)
      if (static_cast<ChannelData*>(n)->keyFlags & Timeline::kKeySavedSelected)
        marked.push_back(static_cast<ChannelData*>(n)->frame);
  EXPECT_EQ(marked, (std::vector<int32_t>{10, 20, 5}));

  Ops::negate.Apply(timeline_);
  FreeChannelKeys(e_);
  ClearAllSelections(timeline_);
  timeline_->RestoreTimelineState(clones);
  EXPECT_EQ(Values(k_), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(Frames(e_), (std::vector<int32_t>{5, 15}));
  std::vector<int32_t> selected;
  ChannelHeader* channel = nullptr;
  ChannelData* key = nullptr;
  Node* cursor = nullptr;
  while (TLNextSelectedKey(timeline_, &channel, &key, &cursor)) {
    selected.push_back(key->frame);
    EXPECT_EQ(key->keyFlags & Timeline::kKeySavedSelected, 0);
  }
  EXPECT_EQ(selected, (std::vector<int32_t>{10, 20, 5}));

  // A list shorter than the selection restores the rows it covers.
  clones.pop_back();
  FreeChannelKeys(e_);
  Key(k_, {{1, 9}});
  timeline_->RestoreTimelineState(clones);
  EXPECT_EQ(Frames(k_), (std::vector<int32_t>{0, 10, 20}));
  EXPECT_TRUE(Frames(e_).empty());
}

}  // namespace
