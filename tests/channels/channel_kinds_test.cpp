/*
 * Covers the concrete channel kinds and the editing calls they share. The tests on plain channels
 * check clamping, unit conversion, shared and private limits, copying and key access without an
 * operator. The fixture-based tests add an undo manager and an operator that records changes;
 * there an edit goes through the channel to the operator and, when asked for, into the undo list.
 * Counting undo items before and after shows whether an edit was recorded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_undo_item.h"
#include "core/undo_manager.h"
#include "platform/kw/node_list.h"
#include "platform/kw/strings.h"
#include "tests/channels/channel_fixture.h"

namespace {

// Sums the items inside the undo entries, not the entries, so an item added to an existing entry
// is counted as well. The cast relies on the list holding undo entries.
int32_t UndoItems(ZPUndoManager* undo) {
  int32_t count = 0;
  for (KWCMinNode* n = undo->GetUndoList().GetHead(); n; n = n->GetNext())
    count += static_cast<ZPUndoEntry*>(n)->GetItems().Entries();
  return count;
}

TEST(ChannelKinds, ClampAndDisplayConversionFollowTheKind) {
  ZPChannelBool flag(nullptr, "b", 0.0, 1, 1);
  ZPChannelDouble number(nullptr, "d", 0.0, 1, 2);
  ZPChannelPercent percent(nullptr, "p", 0.0, 1, 3);
  ZPChannelSignedPercent signedPercent(nullptr, "s", 0.0, 1, 4);
  ZPChannelAngle angle(nullptr, "a", 0.0, 1, 5);

  // The value is stored as given and clamped on reading: CurrentValue still returns 2.0 while
  // GetValue returns 1.0.
  flag.SetValue(2.0, nullptr, 1, 0, nullptr);
  EXPECT_EQ(flag.GetValue(0), 1.0);
  EXPECT_EQ(flag.CurrentValue(), 2.0);
  number.SetValue(1e20, nullptr, 1, 0, nullptr);
  EXPECT_EQ(number.GetValue(0), 1e20);
  signedPercent.SetValue(-3.0, nullptr, 1, 0, nullptr);
  EXPECT_EQ(signedPercent.value(), -1.0);

  EXPECT_DOUBLE_EQ(percent.ConvertToDisplayValue(0.25), 25.0);
  EXPECT_DOUBLE_EQ(percent.ConvertFromDisplayValue(25.0), 0.25);
  EXPECT_DOUBLE_EQ(angle.ConvertToDisplayValue(std::numbers::pi), 180.0);
  EXPECT_DOUBLE_EQ(angle.ConvertFromDisplayValue(180.0), std::numbers::pi);
  EXPECT_EQ(angle.GetPadChar(), 176);
  EXPECT_STREQ(angle.GetUnitText(), "\xc2\xb0");
  EXPECT_STREQ(percent.GetUnitText(), "%");
  EXPECT_STREQ(flag.GetCSVText(), "Off,On");
  EXPECT_EQ(number.GetDecDigits(), 2);
}

TEST(ChannelKinds, EqualityIsWithinOneTenMillionth) {
  ZPChannelDouble c(nullptr, "d", 1.0, 1, 1);
  EXPECT_TRUE(c == 1.0 + 5e-8);
  EXPECT_FALSE(c == 1.0 + 2e-7);
  EXPECT_TRUE(c.IsEqualTo(1.0, 10.0));
  EXPECT_TRUE(c == static_cast<const ChannelHeader*>(&c));
}

TEST(ChannelKinds, SetMinCopiesTheSharedInfoForThatChannelOnly) {
  ZPChannelPercent a(nullptr, "a", 0.5, 1, 1);
  ZPChannelPercent b(nullptr, "b", 0.5, 1, 2);
  EXPECT_EQ(a.GetChannelInfo(), b.GetChannelInfo());
  // Both channels start with one shared static info. The first change must make a private copy for
  // a; writing in place would alter b and the static default too. Bit 0x2 is set in the private
  // copy and clear in the shared one.
  ASSERT_TRUE(a.SetMin(0.4));
  EXPECT_EQ(a.GetMin(), 0.4);
  EXPECT_EQ(b.GetMin(), 0.0);
  EXPECT_EQ(ZPChannelPercent::chInfoPercent_.min, 0.0);
  EXPECT_NE(a.GetChannelInfo()->infoFlags & 0x2, 0u);
  EXPECT_EQ(ZPChannelPercent::chInfoPercent_.infoFlags & 0x2, 0u);
  // A second change writes into the same private copy.
  const ChannelInfo* own = a.GetChannelInfo();
  a.SetStep(0.01);
  EXPECT_EQ(a.GetChannelInfo(), own);
  EXPECT_EQ(b.GetStep(), 0.005);
}

TEST(ChannelKinds, CopyTakesKeysExtrapolationIdAndAPrivateOwnedInfo) {
  ZPChannelFolder folder(nullptr, "f", 1);
  ZPChannelDouble source(&folder, "s", 2.0, 1, 9);
  source.InsertKeyframe(0, 1.0, 0, 0, 0);
  source.InsertKeyframe(10, 5.0, 0, 0, 0);
  source.SetExtrapolation(kEpolLinear, kEpolCycle);
  // Gives the source a private info, so the checks below can tell a real copy from two channels
  // pointing at the same one.
  source.SetMax(100.0);

  ZPChannelDouble copy(&folder, "c", source);
  EXPECT_EQ(copy.GetID(), 9u);
  EXPECT_EQ(copy.GetKeyframes().GetSize(), 2);
  EXPECT_EQ(copy.GetNthKeyframe(1)->value, 5.0);
  EXPECT_EQ(copy.GetInExtrapolation(), kEpolLinear);
  EXPECT_EQ(copy.GetOutExtrapolation(), kEpolCycle);
  EXPECT_DOUBLE_EQ(copy.GetValue(5.0), source.GetValue(5.0));
  EXPECT_NE(copy.GetChannelInfo(), source.GetChannelInfo());
  EXPECT_EQ(copy.GetMax(), 100.0);
  copy.SetMax(7.0);
  EXPECT_EQ(source.GetMax(), 100.0);
}

TEST(ChannelKinds, WithoutDefaultKeyframingTheChannelIsNotAnimatable) {
  ZPChannelDouble fixed(nullptr, "f", 0.0, 0, 1);
  ZPChannelDouble animated(nullptr, "a", 0.0, 1, 2);
  EXPECT_FALSE(fixed.IsAnimatable());
  EXPECT_FALSE(fixed.IsDefaultKeyframingUsed());
  EXPECT_TRUE(animated.IsAnimatable());
}

TEST(ChannelKinds, EnumHasItsOwnMaximumNamesAndTruncatesSafely) {
  ZPChannelEnum mode(nullptr, "mode", 1, 4, 1, 1);
  ZPChannelEnum other(nullptr, "other", 0, 2, 1, 2);
  // The constructors set 4 and 2 while the static default stays at 1.0, so each of the two enums
  // has limits of its own from the start.
  EXPECT_EQ(mode.GetMax(), 4.0);
  EXPECT_EQ(other.GetMax(), 2.0);
  EXPECT_EQ(ZPChannelEnum::defaultEnumChanInfo_.max, 1.0);
  const char* names = "A,B,C,D,E";
  mode.SetEnumNamesCSV(names);
  // This compares addresses: the text is not copied, so the names string has to outlive its use by
  // the channel.
  EXPECT_EQ(mode.GetCSVText(), names);
  EXPECT_EQ(other.GetCSVText(), nullptr);

  const struct {
    double value;
    int32_t expected;
  } cases[] = {{2.9, 2}, {4.0, 4}, {-0.5, 0}};
  for (const auto& c : cases) {
    mode.SetValue(c.value, nullptr, 1, 0, nullptr);
    EXPECT_EQ(mode.GetEnum(0), c.expected) << c.value;
  }
  // The limits are widened past the int32_t range so that clamping cannot hide the conversion.
  // Casting 1e30 or NaN straight to int32_t is undefined in C++, so GetEnum has to handle them:
  // the largest int for the first, 0 for the second.
  mode.SetMinMax(-1e40, 1e40);
  mode.SetValue(1e30, nullptr, 1, 0, nullptr);
  EXPECT_EQ(mode.GetEnum(0), std::numeric_limits<int32_t>::max());
  mode.SetValue(std::nan(""), nullptr, 1, 0, nullptr);
  EXPECT_EQ(mode.GetEnum(0), 0);

  ZPChannelEnum copy(nullptr, "copy", other);
  EXPECT_EQ(copy.GetMax(), 2.0);
  EXPECT_EQ(copy.GetChannelInfo() == other.GetChannelInfo(), false);
}

TEST(ChannelKinds, KeyViewAndNavigation) {
  ZPChannelDouble c(nullptr, "c", 0.0, 1, 1);
  for (int32_t frame : {10, 0, 20}) c.InsertKeyframe(frame, frame * 2.0, 0, 0, 0);
  std::vector<int32_t> frames;
  for (const ZPChannel::Keyframe& key : c.GetKeyframes()) frames.push_back(key.frame);
  EXPECT_EQ(frames, (std::vector<int32_t>{0, 10, 20}));
  ZPChannel::Keyframe* middle = c.GetKeyframe(10);
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(ZPChannel::GetNextKeyframe(*middle)->frame, 20);
  EXPECT_EQ(ZPChannel::GetPrevKeyframe(*middle)->frame, 0);
  EXPECT_EQ(ZPChannel::GetNextKeyframe(*c.GetNthKeyframe(2)), nullptr);
  EXPECT_EQ(ZPChannel::GetPrevKeyframe(*c.GetNthKeyframe(0)), nullptr);
  EXPECT_EQ(c.GetNthKeyframe(3), nullptr);
  EXPECT_TRUE(c.IsAnimated());

  ZPChannelFolder folder(nullptr, "f", 1);
  ZPChannelDouble a(&folder, "a", 0.0, 1, 0);
  ZPChannelDouble b(&folder, "b", 0.0, 1, 0);
  a.InsertKeyframe(5, 1.0, 0, 0, 0);
  b.InsertKeyframe(12, 1.0, 0, 0, 0);
  b.InsertKeyframe(3, 1.0, 0, 0, 0);
  EXPECT_EQ(folder.GetNextKeyframe(4.5), 5.0);
  EXPECT_EQ(folder.GetNextKeyframe(5.0), 12.0);
  EXPECT_EQ(folder.GetNextKeyframe(12.0), 12.0);
  // 5.9 counts as frame 5, so the key at 5 is not earlier and the answer is 3.
  EXPECT_EQ(folder.GetPrevKeyframe(5.9), 3.0);
  EXPECT_EQ(folder.GetPrevKeyframe(2.0), 2.0);

  c.SetDefaultInterpolation(kIpolConstant, 1);
  c.SetDefaultInterpolation(7, 1);
  EXPECT_EQ(c.GetDefaultInterpolation(), kIpolConstant);
  EXPECT_EQ(c.GetNthKeyframe(1)->interpolation, kIpolConstant);

  ZPChannel::Keyframe* added = c.AddKeyframe();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(c.GetNthKeyframe(3), added);
  // A null second argument puts the key at the head, so it goes from index 3 to 0.
  c.MoveKeyframe(*added, nullptr);
  EXPECT_EQ(c.GetNthKeyframe(0), added);
}

class ChannelEditTest : public ChannelHostTest {};

TEST_F(ChannelEditTest, AnInteractionRecordsOneUndoItemAndClearsTheBit) {
  RootedOperator op(3);
  ZPChannelDouble c(&op.root, "c", 0.0, 1, 0);
  ZPUndoManager* undo = app_->GetUndoManager();
  // The third argument says whether an edit is final. The first call records the undo item and
  // leaves the undo bit set, the later calls add no further item, and the final one clears the
  // bit, so three steps leave one item.
  c.SetValue(1.0, &op, 0, 1, 0u);
  EXPECT_TRUE(c.IsUndoSet());
  c.SetValue(2.0, &op, 0, 1, 0u);
  c.SetValue(3.0, &op, 1, 1, 0u);
  EXPECT_EQ(UndoItems(undo), 1);
  EXPECT_FALSE(c.IsUndoSet());
  EXPECT_STREQ(static_cast<ZPUndoEntry*>(undo->GetUndoList().GetHead())->GetName(),
               GetStringKW(6031));
  // The operator hears of each step, including those that add no undo item.
  ASSERT_EQ(op.changes.size(), 3u);
  EXPECT_EQ(op.changes[0].final, 0);
  EXPECT_EQ(op.changes[2].final, 1);
  EXPECT_EQ(c.CurrentValue(), 3.0);

  // A single final edit records its own item.
  c.OffsetValue(1.0, &op, 1, 1, "Nudge");
  EXPECT_EQ(UndoItems(undo), 2);
  EXPECT_EQ(c.CurrentValue(), 4.0);
  // Without undo nothing is recorded.
  c.SetValue(9.0, 4.0, &op, 1, 0, 0u);
  EXPECT_EQ(UndoItems(undo), 2);
  // The overload that takes a time writes a key, here 9.0 at frame 4.
  ASSERT_NE(c.GetKeyframe(4), nullptr);
  EXPECT_EQ(c.GetKeyframe(4)->value, 9.0);
}

TEST_F(ChannelEditTest, ResetRecordsUnderItsLabelAndNotifiesOnlyWhenAsked) {
  RootedOperator op(3);
  ZPChannelDouble c(&op.root, "c", 0.5, 1, 0);
  c.InsertKeyframe(0, 1.0, 0, 0, 0);
  c.InsertKeyframe(8, 2.0, 0, 0, 0);
  // The first flag asks for the operator to be notified and the second for undo to be recorded.
  // Each is tried without the other: here one item appears and no change is logged, and the later
  // call does the reverse.
  c.ResetToDefault(false, true);
  EXPECT_EQ(c.GetKeyframes().GetSize(), 0);
  EXPECT_EQ(c.CurrentValue(), 0.5);
  EXPECT_TRUE(op.changes.empty());
  ZPUndoManager* undo = app_->GetUndoManager();
  EXPECT_EQ(UndoItems(undo), 1);
  EXPECT_STREQ(static_cast<ZPUndoEntry*>(undo->GetUndoList().GetHead())->GetName(),
               GetStringKW(5253));
  c.ResetToDefault(true, false);
  ASSERT_EQ(op.changes.size(), 1u);
  EXPECT_EQ(op.changes[0].final, 1);
  EXPECT_EQ(UndoItems(undo), 1);
}

TEST_F(ChannelEditTest, AnimateValueKeysInAnimateModeFrame) {
  RootedOperator op(3);
  ZPChannelDouble c(&op.root, "c", 0.0, 1, 0);
  // No unfinished edit came before this one, so a single final call makes one change and one undo
  // item.
  c.AnimateValue(4.0, 6.7, &op, 1, 1, 0u);
  EXPECT_EQ(op.changes.size(), 1u);
  EXPECT_EQ(UndoItems(app_->GetUndoManager()), 1);
  EXPECT_DOUBLE_EQ(c.GetValue(6.0), 4.0);
}

}  // namespace
