/*
 * Checks what a keyed channel evaluates to at a frame: the order of fallbacks, the limits,
 * extrapolation outside the keys, the search for the segment, remapped time and updates of stored
 * values. Tests build keys in a KeyedChannel, call RecalcChannelCoeffs so that tangents and
 * coefficients match the keys, then evaluate. The search tests hold the engine's index to
 * BackwardWalk, a plain walk over the same list, either by comparing the key found or by passing
 * the walk to GetUnmappedChannelValueWith and comparing bits. After a change to keys, kinds or
 * weights the recalculation has to come before values are compared; one test leaves it out on
 * purpose to show that the search still finds new keys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "tests/channels/keyed_channel.h"
#include "channels/expression.h"
#include "tests/support/non_finite.h"

namespace {



// The literal search: walk back from the last key to the first at or before the frame.
const ChannelData* BackwardWalk(const ChannelHeader* channel, double frame) {
  // The node without a predecessor is the list head, not a key, so the loop ends before the cast
  // could touch it.
  for (const MinNode* node = channel->keys.lh_Tail.ln_Pred; node->ln_Pred;
       node = node->ln_Pred) {
    if (static_cast<const ChannelData*>(node)->frame <= frame) {
      return static_cast<const ChannelData*>(node);
    }
  }
  // Reached for an empty list, for a frame before the first key and for NaN, which compares false
  // with every key.
  return nullptr;
}

bool SameBits(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The stored value 7 differs from anything the keys give, so each result tells which path
// answered: 7 is the fallback to the stored value, 2 to 4 come from the keys, 0 means there is
// nothing to read.
TEST(ChannelEval, EvaluationOrder) {
  EXPECT_EQ(GetChannelValue(nullptr, 3.0, 0), 0.0);
  EXPECT_EQ(GetUnmappedChannelValue(nullptr, 3.0, 0), 0.0);

  KeyedChannel ch;
  ch.current = 7.0;
  EXPECT_EQ(ch.At(3.0), 7.0);  // no keys
  ch.Add(10, 2.0);
  RecalcChannelCoeffs(&ch.header);
  EXPECT_EQ(ch.At(-100.0), 2.0);  // one key, whatever the extrapolation
  ch.header.outExtrapolation = kEpolLinear;
  EXPECT_EQ(ch.At(100.0), 2.0);
  ch.Add(20, 4.0);
  RecalcChannelCoeffs(&ch.header);
  EXPECT_DOUBLE_EQ(ch.At(15.0), 3.0);
  ch.header.Disable();
  EXPECT_EQ(ch.At(15.0), 7.0);
  ch.header.Enable();
  ch.header.SetAnimatable(0);
  EXPECT_EQ(ch.At(15.0), 7.0);
  ch.header.SetAnimatable(1);
  // An expression takes the place of the keys (one without an engine answers 0); the clamp
  // still applies after it.
  ch.header.expression = std::make_unique<ZPExpression>(nullptr, nullptr);
  ch.header.SetUsesExpression(1);
  // The limit lies below the expression's 0, so -1 can only appear if the clamp runs after the
  // expression.
  ch.info.max = -1.0;
  EXPECT_EQ(ch.At(15.0), -1.0);
  ch.info.max = std::numeric_limits<double>::infinity();
  ch.header.SetUsesExpression(0);
  EXPECT_DOUBLE_EQ(ch.At(15.0), 3.0);

  // Without info the answer is 0, not the stored 7 that a disabled channel gives; the same holds
  // without a value pointer.
  ch.header.info = nullptr;
  EXPECT_EQ(ch.At(15.0), 0.0);
  ch.header.info = &ch.info;
  ch.header.value = nullptr;
  EXPECT_EQ(ch.At(15.0), 0.0);
}

TEST(ChannelEval, ClampToLimits) {
  KeyedChannel ch;
  ch.Add(0, -10.0);
  ch.Add(10, 10.0);
  RecalcChannelCoeffs(&ch.header);
  ch.info.min = -2.0;
  ch.info.max = 3.0;
  EXPECT_EQ(ch.At(0.0), -2.0);
  EXPECT_EQ(ch.At(5.0), 0.0);
  EXPECT_EQ(ch.At(6.5), 3.0);  // at max gives max
  EXPECT_EQ(ch.At(9.0), 3.0);
  EXPECT_TRUE(std::isnan(ch.At(std::nan(""))));  // NaN passes the clamp
}

// The comparisons are exact: with extrapolation set on both sides, the first and last key frames
// must still return the key values without rounding error.
TEST(ChannelEval, KeyFramesUseTheSegment) {
  KeyedChannel ch;
  ch.Add(0, 1.0);
  ch.Add(10, 5.0);
  ch.header.inExtrapolation = kEpolLinear;
  ch.header.outExtrapolation = kEpolCycleOffset;
  RecalcChannelCoeffs(&ch.header);
  EXPECT_EQ(ch.At(0.0), 1.0);
  EXPECT_EQ(ch.At(10.0), 5.0);
}

// The in kind applies before the first key and the out kind after the last. An expected NaN means
// the result must be NaN.
struct ExtrapolationCase {
  const char* name;
  uint8_t in;
  uint8_t out;
  double frame;
  double expected;
};

// Keys (0, 1), (5, 6) Linear, (10, 2) Linear: first slope 1, last slope -0.8, P = 10.
class Extrapolation : public testing::TestWithParam<ExtrapolationCase> {};

TEST_P(Extrapolation, Kinds) {
  const ExtrapolationCase c = GetParam();
  KeyedChannel ch;
  ch.Add(0, 1.0);
  ch.Add(5, 6.0);
  ch.Add(10, 2.0);
  ch.header.inExtrapolation = c.in;
  ch.header.outExtrapolation = c.out;
  RecalcChannelCoeffs(&ch.header);
  const double value = ch.At(c.frame);
  // NaN is never near anything, itself included, so it needs its own check.
  if (std::isnan(c.expected)) {
    EXPECT_TRUE(std::isnan(value)) << c.name << " " << value;
  } else {
    EXPECT_NEAR(value, c.expected, 1e-9) << c.name;
  }
}


INSTANTIATE_TEST_SUITE_P(
    Table, Extrapolation,
    testing::Values(
        ExtrapolationCase{"hold before", kEpolHold, kEpolHold, -3.0, 1.0},
        ExtrapolationCase{"hold after", kEpolHold, kEpolHold, 13.0, 2.0},
        ExtrapolationCase{"hold infinite", kEpolHold, kEpolHold, -kInf, 1.0},
        ExtrapolationCase{"linear before", kEpolLinear, kEpolLinear, -3.0, -2.0},
        ExtrapolationCase{"linear after", kEpolLinear, kEpolLinear, 15.0, -2.0},
        ExtrapolationCase{"linear infinite", kEpolLinear, kEpolLinear, kInf, kNaN},
        ExtrapolationCase{"cycle before", kEpolCycle, kEpolCycle, -7.5, 3.5},
        ExtrapolationCase{"cycle after", kEpolCycle, kEpolCycle, 12.5, 3.5},
        ExtrapolationCase{"cycle far after", kEpolCycle, kEpolCycle, 1e6 + 2.5, 3.5},
        ExtrapolationCase{"cycle infinite", kEpolCycle, kEpolCycle, kInf, kNaN},
        ExtrapolationCase{"ping-pong F-1", kEpolPingPong, kEpolPingPong, -1.0, 2.0},
        ExtrapolationCase{"ping-pong L+1", kEpolPingPong, kEpolPingPong, 11.0, 2.8},
        ExtrapolationCase{"ping-pong two periods", kEpolPingPong, kEpolPingPong, 21.0, 2.0},
        ExtrapolationCase{"offset L+P", kEpolCycleOffset, kEpolCycleOffset, 20.0, 3.0},
        ExtrapolationCase{"offset F-P", kEpolCycleOffset, kEpolCycleOffset, -10.0, 0.0},
        ExtrapolationCase{"offset before", kEpolCycleOffset, kEpolCycleOffset, -17.5, 1.5},
        ExtrapolationCase{"unknown kind holds", 9, 9, 30.0, 2.0},
        ExtrapolationCase{"NaN frame", kEpolHold, kEpolHold, kNaN, kNaN}),
    [](const testing::TestParamInfo<ExtrapolationCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names. Case names must
      // stay distinct after the replacement: F-1 and L+1 differ only by their letter.
      std::string name;
      for (const char* p = info.param.name; *p; ++p) {
        const bool alnum = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
                           (*p >= '0' && *p <= '9');
        name += alnum ? *p : '_';
      }
      return name;
    });

// The slope comes from the handle that faces the curve: the out tangent of the first key, the in
// tangent of the last. The outer sides hold only placeholders after a recalculation.
TEST(ChannelEval, LinearSlopeFollowsEndKeyKind) {
  KeyedChannel ch;
  ChannelData* first = ch.Add(0, 0.0, kIpolConstant);
  ch.Add(10, 10.0, kIpolHermite);
  ChannelData* last = ch.Add(20, 0.0, kIpolHermite);
  ch.header.inExtrapolation = kEpolLinear;
  ch.header.outExtrapolation = kEpolLinear;
  RecalcChannelCoeffs(&ch.header);
  EXPECT_EQ(ch.At(-5.0), 0.0);  // constant end key: flat
  // Any other kind: the end key's tangent.
  EXPECT_NEAR(ch.At(25.0), 0.0 + 5.0 * last->tanY1 / last->tanX1, 1e-9);
  first->interpolation = kIpolBezier;
  RecalcChannelCoeffs(&ch.header);
  EXPECT_NEAR(ch.At(-5.0), -5.0 * first->tanY2 / first->tanX2, 1e-9);
  // A zero-weight Bezier end key has no handle: its slope is 0, not 0/0.
  first->tanMul2 = 0.0f;
  // The handle length tanX2 is derived from the weight tanMul2 here, so the new weight has no
  // effect before this call.
  RecalcChannelCoeffs(&ch.header);
  EXPECT_EQ(first->tanX2, 0.0f);
  EXPECT_EQ(ch.At(-5.0), 0.0);
}

TEST(ChannelEval, NegativeFramesCycleFromTheFloor) {
  // Keys at -10 and -5: frame -0.5 lies 0.5 into the second period after the last key.
  KeyedChannel ch;
  // The period is 5 frames with a rise of 10, so the curve climbs 2 per frame. Frame -0.5 is 4.5
  // past the last key and reads local frame -5.5, value 9; the offset of one period adds 10.
  ch.Add(-10, 0.0);
  ch.Add(-5, 10.0);
  ch.header.outExtrapolation = kEpolCycleOffset;
  RecalcChannelCoeffs(&ch.header);
  EXPECT_NEAR(ch.At(-0.5), 10.0 + 9.0, 1e-9);  // local -5.5, one period up
  EXPECT_NEAR(ch.At(-4.5), 11.0, 1e-9);
  ch.header.outExtrapolation = kEpolPingPong;
  EXPECT_NEAR(ch.At(-4.5), 9.0, 1e-9);  // mirrored: local -5.5
  EXPECT_NEAR(ch.At(-0.5), 1.0, 1e-9);  // mirrored: local -9.5
}

// The period is 7 and the values rise by 7 over it, so k = 1 gives frame -4 and value 1 - 7 = -6.
// With k = 1e12, stepping back one period at a time would practically never finish; the products
// are still exact in a double.
TEST(ChannelEval, PeriodsBeforeTheFirstKeyAreCountedByDivision) {
  KeyedChannel ch;
  ch.Add(3, 1.0);
  ch.Add(10, 8.0);
  ch.header.inExtrapolation = kEpolCycleOffset;
  RecalcChannelCoeffs(&ch.header);
  for (double k : {1.0, 2.0, 7.0, 1e9, 1e12}) {
    // Frame F - k P lands on F with k periods of offset.
    EXPECT_DOUBLE_EQ(ch.At(3.0 - k * 7.0), 1.0 - 7.0 * k) << k;
  }
  EXPECT_TRUE(std::isnan(ch.At(-kInf)));
  ch.header.inExtrapolation = kEpolPingPong;
  EXPECT_DOUBLE_EQ(ch.At(3.0 - 7.0), 8.0);  // one period: mirrored onto L
  EXPECT_DOUBLE_EQ(ch.At(2.0), 2.0);        // F - 1 like F + 1
  EXPECT_DOUBLE_EQ(ch.At(-5.0), 7.0);       // two periods: unmirrored, local F + P - 1
}

TEST(ChannelEval, IndexIsNeverReadStale) {
  KeyedChannel ch;
  for (int k = 0; k < 40; ++k) ch.Add(2 * k, k);
  RecalcChannelCoeffs(&ch.header);
  // A key linked in without recalculation: the search finds it exactly as the walk does.
  auto* inserted = new ChannelData;
  // Frame 31 fits between the keys at 30 and 32, so the list stays in frame order.
  inserted->frame = 31;
  inserted->value = 100.0;
  inserted->interpolation = kIpolLinear;
  Insert(&ch.header.keys, inserted, List_Entry(&ch.header.keys, 15));
  // Half steps land on key frames and between them. Key pointers are compared, so another key with
  // an equal value would not pass.
  for (double frame = 0.0; frame <= 78.0; frame += 0.5) {
    EXPECT_EQ(FindChannelSegment(&ch.header, frame), BackwardWalk(&ch.header, frame)) << frame;
  }
  // And bulk appends at the end, as the script reader does.
  ch.Add(90, 3.0);
  ch.Add(95, 4.0);
  for (double frame = 0.0; frame <= 95.0; frame += 0.5) {
    EXPECT_EQ(FindChannelSegment(&ch.header, frame), BackwardWalk(&ch.header, frame)) << frame;
  }
  // Keys removed and recalculated: the index follows.
  ChannelData* gone = static_cast<ChannelData*>(RemHead(&ch.header.keys));
  // RemHead only unlinks the key, so it is freed here. The recalculation follows before any
  // further search, and the sweep then starts at 2, the new first key.
  delete gone;
  RecalcChannelCoeffs(&ch.header);
  for (double frame = 2.0; frame <= 95.0; frame += 0.5) {
    EXPECT_EQ(FindChannelSegment(&ch.header, frame), BackwardWalk(&ch.header, frame)) << frame;
  }
}

// The index finds a frame's run of keys by arithmetic and searches only that run: keys spread
// evenly, crowded into one run beside a far one, spanning the whole frame range, at negative
// frames and in clusters; frames at, just around and between the keys and outside them.
TEST(ChannelEval, IndexRunsFindTheWalksKey) {
  // From kMin to kMax is 2^32 - 1 frames, more than an int32_t holds, so the span of the
  // whole-range layout has to be computed in a wider type.
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Layout {
    const char* name;
    std::vector<int32_t> frames;
  };
  std::vector<Layout> layouts;
  Layout even{"even", {}};
  for (int32_t k = 0; k < 100; ++k) even.frames.push_back(k);
  layouts.push_back(even);
  // Sixty keys share the first 60 of 100000 frames, so dividing the span evenly separates none of
  // them.
  Layout crowded{"crowded", {}};
  for (int32_t k = 0; k < 60; ++k) crowded.frames.push_back(k);
  crowded.frames.push_back(100000);
  layouts.push_back(crowded);
  Layout whole{"whole range", {kMin, kMin + 1}};
  for (int32_t k = -5; k <= 5; ++k) whole.frames.push_back(k);
  whole.frames.push_back(kMax - 1);
  whole.frames.push_back(kMax);
  layouts.push_back(whole);
  Layout negative{"negative", {}};
  // Gaps grow 1, 3, 5 and so on, from -1000 up to 521, crossing zero between -39 and 24.
  for (int32_t k = 0; k < 40; ++k) negative.frames.push_back(-1000 + k * k);
  layouts.push_back(negative);
  Layout clusters{"clusters", {}};
  std::mt19937 rng(5);
  // Each cluster covers 87 frames and is followed by 4913 empty ones, so long stretches contain no
  // key at all.
  for (int32_t c = 0; c < 8; ++c) {
    for (int32_t k = 0; k < 30; ++k) clusters.frames.push_back(c * 5000 + k * 3);
  }
  layouts.push_back(clusters);

  for (const Layout& layout : layouts) {
    KeyedChannel ch;
    for (const int32_t frame : layout.frames) ch.Add(frame, frame % 7);
    RecalcChannelCoeffs(&ch.header);
    // Negative infinity, -1e300 and NaN must find no key, the large positive ones the last key.
    // Converting such doubles straight to an integer is undefined in C++, so the search has to
    // deal with them first.
    std::vector<double> frames = {-kInf, kInf, std::nan(""), -1e300, 1e300};
    for (const int32_t key : layout.frames) {
      const double at = key;
      // The nearest double below a key must still find the key before it; rounding in the run
      // arithmetic would show up here.
      for (const double frame : {at, std::nextafter(at, -kInf), std::nextafter(at, kInf),
                                 at - 0.5, at + 0.5, at - 1.0, at + 1.0}) {
        frames.push_back(frame);
      }
    }
    std::uniform_real_distribution<double> inside(layout.frames.front(), layout.frames.back());
    for (int i = 0; i < 2000; ++i) frames.push_back(inside(rng));
    for (const double frame : frames) {
      ASSERT_EQ(FindChannelSegment(&ch.header, frame), BackwardWalk(&ch.header, frame))
          << layout.name << " at " << frame;
    }
  }
}

// Sweeps in both directions, jumps, and an index rebuilt shorter all find the walk's key.
TEST(ChannelEval, SearchFollowsSweepsJumpsAndRebuilds) {
  KeyedChannel ch;
  for (int k = 0; k < 200; ++k) ch.Add(3 * k, k % 7);
  RecalcChannelCoeffs(&ch.header);
  std::vector<double> frames;
  for (double frame = -2.0; frame <= 600.0; frame += 0.75) frames.push_back(frame);
  for (double frame = 600.0; frame >= -2.0; frame -= 1.25) frames.push_back(frame);
  // 601 is prime, so the 200 jumps hit distinct frames: 0, 106, 212 and onwards, wrapping from 530
  // to 35.
  for (int i = 0; i < 200; ++i) frames.push_back((i * 7919) % 601);
  for (double frame : frames) {
    ASSERT_EQ(FindChannelSegment(&ch.header, frame), BackwardWalk(&ch.header, frame)) << frame;
  }
  // Leaves the search at the very end of the list, so a position remembered from here would lie
  // beyond the 50 keys kept below.
  ASSERT_EQ(FindChannelSegment(&ch.header, 597.0), ch.Key(199));
  // Down to 50 keys: the last search found key 199.
  while (List_Entries(&ch.header.keys) > 50) {
    delete static_cast<ChannelData*>(RemTail(&ch.header.keys));
  }
  // The last key is now at frame 147, and every later frame in the list must find it.
  RecalcChannelCoeffs(&ch.header);
  for (double frame : frames) {
    ASSERT_EQ(FindChannelSegment(&ch.header, frame), BackwardWalk(&ch.header, frame)) << frame;
  }
}

// Render and script-engine threads evaluate one channel at once, each sweeping its own range:
// neither gets another value than the walk's.
TEST(ChannelEval, ThreadsEvaluatingAtOnceGetTheWalksValues) {
  // All keys and coefficients are written before the second thread starts; from then on both
  // threads only evaluate. Their ranges, 0 to 300 and 298 to 598, overlap slightly.
  KeyedChannel ch;
  for (int k = 0; k < 300; ++k) ch.Add(2 * k, (k * 37) % 11, k % 2 ? kIpolBezier : kIpolLinear);
  RecalcChannelCoeffs(&ch.header);
  auto sweep = [&ch](double from, int* mismatches) {
    for (int round = 0; round < 20; ++round) {
      for (double frame = from; frame < from + 300.0; frame += 0.5) {
        const double ours = GetUnmappedChannelValue(&ch.header, frame, 0);
        const double walk = GetUnmappedChannelValueWith(&ch.header, frame, 0, BackwardWalk);
        if (!SameBits(ours, walk)) ++*mismatches;
      }
    }
  };
  // Each thread counts in its own variable, and low is read only after the join, so the counters
  // need no lock.
  int low = 0;
  int high = 0;
  std::thread other(sweep, 0.0, &low);
  sweep(298.0, &high);
  other.join();
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
}

// A folder with a remap channel (0 at frame 0, 1 at frame 10) and a remapped channel whose
// keys run from 0 to 20.
class Remap : public testing::Test {
 protected:
  // The two channels share nothing but the folder, so the remap channel must be found through it,
  // by its remap-time flag. The remapped channel needs both bits set at the end.
  void SetUp() override {
    folder.flags |= ChannelHeader::kFolder;
    remap.header.SetRemapTime(1);
    folder.InsertChannel(remap.header, ChannelHeader::InsertAtTail, nullptr);
    folder.InsertChannel(channel.header, ChannelHeader::InsertAtTail, nullptr);
    remap.Add(0, 0.0);
    remap.Add(10, 1.0);
    RecalcChannelCoeffs(&remap.header);
    channel.Add(0, 0.0);
    channel.Add(20, 40.0);
    RecalcChannelCoeffs(&channel.header);
    channel.header.SetHasRemapChannel(1);
    channel.header.SetNormalizedTime(1);
  }
  // The folder is declared first and so destroyed last; unlinking here ensures it keeps no link to
  // a destroyed channel.
  void TearDown() override {
    folder.RemoveChannel(channel.header);
    folder.RemoveChannel(remap.header);
  }

  ChannelHeader folder;
  KeyedChannel remap;
  KeyedChannel channel;
};

// At frame 5 the remap channel gives 0.5, which is taken as a share of the channel's own key
// range: 0 + 0.5 * 20 = frame 10, value 20. Unmapped, frame 5 itself gives 10.
TEST_F(Remap, FramesFollowTheRemapChannel) {
  EXPECT_DOUBLE_EQ(RemapChannelPercent(&channel.header, 5.0), 0.5);
  EXPECT_DOUBLE_EQ(RemapChannelFrame(&channel.header, 5.0), 10.0);
  EXPECT_DOUBLE_EQ(channel.At(5.0), 20.0);
  EXPECT_DOUBLE_EQ(GetUnmappedChannelValue(&channel.header, 5.0, 0), 10.0);
  // Linear extrapolation of the remap channel continues its end slopes.
  remap.header.inExtrapolation = kEpolLinear;
  remap.header.outExtrapolation = kEpolLinear;
  // The percentage is not limited to 0 to 1: the slope of 0.1 per frame carries on past both ends.
  EXPECT_DOUBLE_EQ(RemapChannelPercent(&channel.header, -5.0), -0.5);
  EXPECT_DOUBLE_EQ(RemapChannelPercent(&channel.header, 12.0), 1.2);
  // Either remap bit missing: no remapping.
  channel.header.SetNormalizedTime(0);
  EXPECT_EQ(RemapChannelFrame(&channel.header, 5.0), 5.0);
  EXPECT_EQ(RemapChannelPercent(&channel.header, 5.0), 0.0);
}

// A single key spans no time to take a share of, so the frame comes back unchanged.
TEST_F(Remap, FewerThanTwoKeysEvaluateUnmapped) {
  delete static_cast<ChannelData*>(RemTail(&channel.header.keys));
  RecalcChannelCoeffs(&channel.header);
  EXPECT_EQ(RemapChannelFrame(&channel.header, 5.0), 5.0);
}

// Both channels now carry the flags of a remapped and of a remap channel. If each were remapped
// through the other, evaluation would never end; the result must stay the 20 of the plain setup.
TEST_F(Remap, RemapChannelsFlaggedRemappedDoNotLoop) {
  remap.header.SetHasRemapChannel(1);
  remap.header.SetNormalizedTime(1);
  channel.header.SetRemapTime(1);
  EXPECT_DOUBLE_EQ(channel.At(5.0), 20.0);
}

TEST(ChannelEval, UpdateChannelGenReportsChangesOnly) {
  KeyedChannel ch;
  ch.Add(0, 0.0);
  ch.Add(10, 10.0);
  RecalcChannelCoeffs(&ch.header);
  EXPECT_EQ(UpdateChannelGen(&ch.header, 4.0), 1);
  EXPECT_DOUBLE_EQ(ch.current, 4.0);
  EXPECT_EQ(UpdateChannelGen(&ch.header, 4.0), 0);
  // Without info nothing is stored and no change is reported, so the earlier 4 survives although
  // GetChannelValue would answer 0.
  ch.header.info = nullptr;
  EXPECT_EQ(UpdateChannelGen(&ch.header, 6.0), 0);
  EXPECT_DOUBLE_EQ(ch.current, 4.0);
  EXPECT_EQ(UpdateChannelGen(nullptr, 6.0), 0);
}

// One channel sits directly under the root and the other inside a folder, so the update has to
// descend through a level that has no keys itself.
TEST(ChannelEval, UpdateChannelsReachesEveryDescendant) {
  ChannelHeader root;
  ChannelHeader folder;
  KeyedChannel a;
  KeyedChannel b;
  root.InsertChannel(folder, ChannelHeader::InsertAtTail, nullptr);
  root.InsertChannel(a.header, ChannelHeader::InsertAtTail, nullptr);
  folder.InsertChannel(b.header, ChannelHeader::InsertAtTail, nullptr);
  for (KeyedChannel* ch : {&a, &b}) {
    ch->Add(0, 0.0);
    ch->Add(10, 20.0);
    RecalcChannelCoeffs(&ch->header);
  }
  UpdateChannels(&root, 5.0);
  EXPECT_DOUBLE_EQ(a.current, 10.0);
  EXPECT_DOUBLE_EQ(b.current, 10.0);
  // The channels are locals, so they are unlinked from the inside out before any of them is
  // destroyed.
  folder.RemoveChannel(b.header);
  root.RemoveChannel(a.header);
  root.RemoveChannel(folder);
}

// Random channels of every kind and flag evaluate bit for bit like the literal backward walk
// over the same keys.
TEST(ChannelEval, SearchMatchesBackwardWalk) {
  std::mt19937 rng(20240611);
  const uint16_t kinds[] = {1, 2, 3, 4, 6, 8, 0, 5, 7, 99};
  std::uniform_int_distribution<int> kindPick(0, 9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> gap(1, 6);
  std::uniform_int_distribution<int> epol(0, 5);
  // The small counts are run for certain because some kinds depend on the number of keys: kind 99
  // is straight with two keys, Bezier with three and straight again with four. Later rounds draw 1
  // to 5000 keys.
  const int sizes[] = {1, 2, 3, 4, 5, 17, 100, 1000, 5000};
  for (int round = 0; round < 60; ++round) {
    const int count = round < 9 ? sizes[round] : 1 + static_cast<int>(unit(rng) * 5000);
    KeyedChannel ch;
    int32_t frame = -200 + gap(rng) * 13;
    for (int k = 0; k < count; ++k) {
      ChannelData* key = ch.Add(frame, (unit(rng) - 0.5) * 100.0, kinds[kindPick(rng)]);
      // The gap is at least 1, so frames rise strictly and no two keys share one.
      frame += gap(rng);
      key->keyFlags = unit(rng) < 0.2 ? kKeyFlat : 0;
      key->tanY1Add = static_cast<float>(unit(rng) < 0.5 ? 0.0 : unit(rng) * 4 - 2);
      key->tanY2Add = static_cast<float>(unit(rng) < 0.5 ? 0.0 : unit(rng) * 4 - 2);
      // About a tenth of the weights are zero, which brings in handles of no length.
      key->tanMul1 = static_cast<float>(unit(rng) < 0.1 ? 0.0 : unit(rng) * 3);
      key->tanMul2 = static_cast<float>(unit(rng) < 0.1 ? 0.0 : unit(rng) * 3);
    }
    ch.header.SetConstant(unit(rng) < 0.1);
    ch.header.inExtrapolation = static_cast<uint8_t>(epol(rng));
    ch.header.outExtrapolation = static_cast<uint8_t>(epol(rng));
    RecalcChannelCoeffs(&ch.header);
    const double first = static_cast<const ChannelData*>(ch.header.keys.lh_Head.ln_Succ)->frame;
    // The loop leaves frame one gap past the last key, so span slightly exceeds the key range.
    // Samples run from one span before the first key to two after it, about a third of them on
    // each side of the keys.
    const double span = frame - first + 1.0;
    for (int sample = 0; sample < 300; ++sample) {
      double at = first + (unit(rng) * 3.0 - 1.0) * span;
      // A random double hardly ever equals a key frame, so every seventh sample is rounded down to
      // a whole frame.
      if (sample % 7 == 0) at = std::floor(at);
      const double ours = GetUnmappedChannelValue(&ch.header, at, 0);
      const double walk = GetUnmappedChannelValueWith(&ch.header, at, 0, BackwardWalk);
      ASSERT_TRUE(SameBits(ours, walk))
          << "keys " << count << " frame " << at << ": " << ours << " vs " << walk;
    }
  }
}

}  // namespace
