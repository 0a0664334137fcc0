/*
 * Exercises key insertion and what it sets off: flags and operator vetoes, keys spread to linked
 * siblings, the offset made by NewInsertKeyframe, curves that keep their shape and the upkeep of a
 * folder's remap channel. ValueChannel owns the storage its header points to and joins a folder if
 * one is given, so a folder has to outlive its channels. The tests insert keys through the engine
 * and then read back the list of keys or evaluate the curve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "tests/channels/channel_tree.h"
#include "tests/support/non_finite.h"

namespace {


// A value channel with unbounded limits, optionally placed in a folder.
struct ValueChannel {
  explicit ValueChannel(ChannelHeader* folder = nullptr) {
    info.min = -kInf;
    info.max = kInf;
    header.info = &info;
    header.value = &current;
    header.defaultInterpolation = kIpolLinear;
    if (folder) folder->InsertChannel(header, ChannelHeader::InsertAtTail, nullptr);
  }
  // Leaves the folder before the header dies, so the folder keeps no link to freed memory. The
  // folder must still exist here, which is why it is declared ahead of its channels.
  ~ValueChannel() {
    if (header.GetParent()) header.GetParent()->RemoveChannel(header);
  }
  ChannelData* Key(int32_t frame, double value) {
    return InsertKeyframe(&header, frame, kKeyTagValue, &value, 0);
  }
  std::vector<double> Values() {
    std::vector<double> out;
    // The walk ends at the node without a successor, which is the end of the list and not a key.
    // Testing ln_Succ before the cast keeps that node from being read as ChannelData.
    for (MinNode* n = header.keys.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      out.push_back(static_cast<ChannelData*>(n)->value);
    return out;
  }
  std::vector<int32_t> Frames() {
    std::vector<int32_t> out;
    for (MinNode* n = header.keys.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      out.push_back(static_cast<ChannelData*>(n)->frame);
    return out;
  }

  ChannelInfo info;
  double current = 0;
  ChannelHeader header;
};

class KeyOperator : public RecordingOperator {
 public:
  int32_t CanInsertKeyframe(ChannelHeader*, int32_t frame) override { return frame != refuse; }
  void InsertedKeyframe(ChannelHeader*, int32_t frame) override { inserted.push_back(frame); }
  int32_t refuse = -1000;
  std::vector<int32_t> inserted;
};

TEST(KeyInsertion, FlagsDecideValueRecalculationAndRefusal) {
  ValueChannel c;
  double v = 4.0;
  c.header.SetAnimatable(0);
  EXPECT_EQ(InsertKeyframe(&c.header, 3, kKeyTagValue, &v, 0), nullptr);
  EXPECT_EQ(c.current, 4.0);  // the value still arrives
  EXPECT_TRUE(c.Values().empty());
  // No value is passed, so the forced key takes the current value, the 4.0 that the refused
  // insertion above left behind.
  EXPECT_NE(InsertKeyframe(&c.header, 3, kKeyTagFlags, kInsertForce, 0), nullptr);
  c.header.SetAnimatable(1);

  c.Key(13, 24.0);
  ChannelData* evaluated = InsertKeyframe(&c.header, 8, kKeyTagFlags, kInsertEvaluate, 0);
  ASSERT_NE(evaluated, nullptr);
  // Frame 8 is halfway from 3 to 13, so the value is 4 + 0.5 * 20 = 14.
  EXPECT_DOUBLE_EQ(evaluated->value, 14.0);  // on the line from (3, 4) to (13, 24)
  v = 99.0;
  // The frame already has a key, so the same key comes back, and with kInsertEvaluate the curve's
  // value wins over the 99.0 passed along.
  EXPECT_EQ(InsertKeyframe(&c.header, 8, kKeyTagFlags, kInsertEvaluate, kKeyTagValue, &v, 0),
            evaluated);
  EXPECT_DOUBLE_EQ(evaluated->value, 14.0);
  EXPECT_EQ(c.Key(8, 10.0), evaluated);
  EXPECT_DOUBLE_EQ(evaluated->value, 10.0);
  EXPECT_EQ(c.Frames(), (std::vector<int32_t>{3, 8, 13}));

  KeyOperator op;
  op.refuse = 20;
  c.header.SetOperator(&op);
  EXPECT_EQ(c.Key(20, 1.0), nullptr);
  EXPECT_NE(c.Key(21, 1.0), nullptr);
  EXPECT_EQ(op.inserted, (std::vector<int32_t>{21}));
}

TEST(KeyInsertion, LinkedSiblingsGetKeysAndDeleteTogether) {
  ChannelHeader folder;
  ValueChannel a(&folder), b(&folder), free(&folder);
  a.header.flags |= ChannelHeader::kLinked;
  b.header.flags |= ChannelHeader::kLinked;
  b.current = 7.0;
  a.Key(5, 1.0);
  a.Key(9, 2.0);
  // The sibling's keys take b's own current value 7.0, not the 1.0 and 2.0 given to a.
  EXPECT_EQ(b.Values(), (std::vector<double>{7.0, 7.0}));
  EXPECT_TRUE(free.Values().empty());
  // An existing key only changes on the channel itself.
  b.current = 8.0;
  a.Key(5, 3.0);
  EXPECT_EQ(b.Values(), (std::vector<double>{7.0, 7.0}));

  DeleteKeyframe(&a.header, 5);
  EXPECT_EQ(a.Frames(), (std::vector<int32_t>{9}));
  EXPECT_EQ(b.Frames(), (std::vector<int32_t>{9}));
  DeleteKeyframe(&b.header, 9);
  EXPECT_TRUE(a.Values().empty());
}

TEST(KeyInsertion, NewInsertOutsideAnimateModeOffsetsTheCurve) {
  ValueChannel c;
  c.Key(0, 0.0);
  c.Key(10, 10.0);
  // The curve is at 5.0 in frame 5 and 8.0 is wanted, so each key moves up by 3: 0 becomes 3 and
  // 10 becomes 13. No key is added at frame 5.
  NewInsertKeyframe(&c.header, 5, 8.0);
  EXPECT_EQ(c.Values(), (std::vector<double>{3.0, 13.0}));
  EXPECT_DOUBLE_EQ(GetChannelValue(&c.header, 5, 0), 8.0);

  // A channel that is not animatable only takes the value.
  ValueChannel fixed;
  fixed.header.SetAnimatable(0);
  NewInsertKeyframe(&fixed.header, 5, 2.0);
  EXPECT_EQ(fixed.current, 2.0);
  EXPECT_TRUE(fixed.Values().empty());
}

// Sampled values of a channel over [from, to].
std::vector<double> Sample(ChannelHeader* channel, int32_t from, int32_t to) {
  std::vector<double> out;
  // Quarter steps are exact in binary, so f reaches the end of the range without drift and the
  // lists taken before and after pair up frame by frame.
  for (double f = from; f <= to; f += 0.25) out.push_back(GetChannelValue(channel, f, 0));
  return out;
}

TEST(KeyInsertion, ShapeKeepingInsertionKeepsBezierCurves) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-50.0, 50.0);
  std::uniform_real_distribution<float> addend(-2.0f, 2.0f);
  std::uniform_real_distribution<float> weight(0.3f, 1.5f);
  for (int round = 0; round < 40; ++round) {
    ValueChannel c;
    c.header.defaultInterpolation = kIpolBezier;
    int32_t frame = 0;
    for (int i = 0; i < 5; ++i) {
      c.Key(frame, value(random));
      // Gaps are 4 to 15 frames, so there is always a free frame right after a key.
      frame += 4 + static_cast<int32_t>(random() % 12);
    }
    for (MinNode* n = c.header.keys.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
      auto* key = static_cast<ChannelData*>(n);
      key->tanY1Add = addend(random);
      key->tanY2Add = addend(random);
      key->tanMul1 = weight(random);
      key->tanMul2 = weight(random);
    }
    // The tangent fields were written straight into the keys, behind the engine's back. The
    // coefficients must be rebuilt before sampling, or the curve would not reflect them.
    RecalcChannelCoeffs(&c.header);
    const int32_t last = c.Frames().back();
    const std::vector<double> before = Sample(&c.header, 0, last);
    // Picks a frame from 1 to last - 1. If it hits an inner key, the next frame is free because of
    // the gaps, so the new key stays inside the curve.
    int32_t at = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(last - 1));
    while (GetKeyframe(&c.header, at)) ++at;
    ASSERT_NE(BaseInsertKeyframe(&c.header, at, kKeyTagFlags, kInsertEvaluate, 0), nullptr);
    const std::vector<double> after = Sample(&c.header, 0, last);
    for (size_t i = 0; i < before.size(); ++i)
      ASSERT_NEAR(after[i], before[i], 1e-3 * (1.0 + std::fabs(before[i])))
          << "round " << round << " sample " << i << " key at " << at;
  }
}

// A folder with a remap channel and one remapped channel keyed at 0 and 10; the remap channel
// holds 0 at 0 and 1 at 10.
class RemapUpkeep : public ::testing::Test {
 protected:
  void SetUp() override {
    remap.header.SetRemapTime(1);
    channel.header.SetHasRemapChannel(1);
    channel.Key(0, 0.0);
    channel.Key(10, 10.0);
    ResetRemapChannel(&remap.header);
    ASSERT_EQ(remap.Values(), (std::vector<double>{0.0, 1.0}));
  }

  ChannelHeader folder;
  // Members are destroyed in reverse order, so both channels leave the folder while it still
  // exists.
  ValueChannel remap{&folder};
  ValueChannel channel{&folder};
};

TEST_F(RemapUpkeep, NewKeysKeepTheFractionsInStep) {
  channel.Key(5, 3.0);
  EXPECT_EQ(remap.Frames(), (std::vector<int32_t>{0, 5, 10}));
  EXPECT_DOUBLE_EQ(remap.Values()[1], 0.5);

  // Both end frames count: 0 to 10 is 11 frames, 0 to 20 is 21. The old end value 1.0 becomes 11 /
  // 21 and the new key takes 1.0.
  channel.Key(20, 3.0);  // after the last key: everything shrinks by 11 / 21
  std::vector<double> v = remap.Values();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_NEAR(v[2], 11.0 / 21.0, 1e-12);
  EXPECT_DOUBLE_EQ(v[3], 1.0);

  // The range grows from 21 to 31 frames at its front, so distances from the end value 1.0 shrink
  // by 21 / 31. The old 0.0 becomes 1 - 21 / 31, about 0.32.
  channel.Key(-10, 3.0);  // before the first key
  v = remap.Values();
  EXPECT_EQ(remap.Frames().front(), -10);
  EXPECT_DOUBLE_EQ(v[0], 0.0);
  EXPECT_NEAR(v[1], 1.0 - (21.0 / 31.0), 1e-12);
}

TEST_F(RemapUpkeep, ResetRebuildsFromEveryRemappedSibling) {
  ValueChannel other(&folder);
  other.header.SetHasRemapChannel(1);
  // With kInsertRemapped the fractions are plain frame distances again: frame 10 of 0 to 20 gets
  // 0.5, not the 11 / 21 that stretching the old curve would give.
  InsertKeyframe(&other.header, 20, kKeyTagFlags, kInsertRemapped, 0);
  EXPECT_EQ(remap.Frames(), (std::vector<int32_t>{0, 10, 20}));
  EXPECT_EQ(remap.Values(), (std::vector<double>{0.0, 0.5, 1.0}));
  ResetRemapChannel(nullptr);
  ResetRemapChannel(&channel.header);  // not a remap channel: nothing
  EXPECT_EQ(channel.Frames(), (std::vector<int32_t>{0, 10}));
}

}  // namespace
