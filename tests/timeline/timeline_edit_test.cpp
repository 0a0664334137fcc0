/*
 * Checks timeline edits by calling the timeline directly, with no pointer events, and then reading
 * back channel keys, trim ranges and zoom. Each test lays out keys with the fixture's Keys, which
 * numbers their values from 1 so that a surviving key can be told from one it covered. Slides,
 * slips and trims go through selection nodes that ShiftSelectionsInTime acts on, and the new
 * ranges arrive in the operator's trims map. Keys covered by a drag stay in the timeline's pending
 * records until ClearPendingKeyframes ends the drag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "channels/channel_engine.h"
#include "core/undo_manager.h"
#include "platform/kwclass/assert_fail.h"
#include "tests/timeline/timeline_fixture.h"
#include "timeline/rubber_band.h"
#include "timeline/timeline.h"
#include "timeline/timeline_edit.h"
#include "timeline/timeline_geometry.h"
#include "viewer/time_manager.h"

namespace {

using Node = TimelineSelectionNode;
using TimelineEditTest = TimelineTreeTest;

// Everything an edit can change on a key.
using KeyState = std::tuple<int32_t, double, float, float, float, float>;
// Copies field values rather than node pointers, so a snapshot stays comparable after an edit or
// undo frees or replaces keys.
std::vector<KeyState> KeyStates(const ChannelHeader* channel) {
  std::vector<KeyState> states;
  // The list ends in a sentinel whose successor is null; testing n->ln_Succ stops before reading
  // it as a key, and an empty channel gives an empty vector.
  for (MinNode* n = channel->keys.lh_Head.ln_Succ; n->ln_Succ != nullptr; n = n->ln_Succ) {
    const auto* k = static_cast<const ChannelData*>(n);
    states.emplace_back(k->frame, k->value, k->tanMul1, k->tanMul2, k->tanY1Add, k->tanY2Add);
  }
  return states;
}

size_t PendingCount(const Timeline& timeline) {
  size_t count = 0;
  for (const PendingKeyRecord& record : timeline.GetPendingKeys()) count += record.keys.size();
  return count;
}

TEST_F(TimelineEditTest, ADraggedKeyGivesBackTheKeysItPasses) {
  Keys(k_, {10, 11, 12});
  // The same pointer serves for the whole drag, so the move has to relocate this key rather than
  // replace it.
  ChannelData* dragged = GetKeyframe(k_, 10);
  for (const double target : {11.0, 12.0, 13.0}) timeline_->MoveChannelData(k_, dragged, target);
  EXPECT_EQ(Frames(k_), (std::vector<int32_t>{11, 12, 13}));
  // The dragged key carries value 1 and ends last; 2 and 3 are the keys it passed, back on their
  // own frames 11 and 12.
  EXPECT_EQ(Values(k_), (std::vector<double>{2, 3, 1}));
  EXPECT_EQ(PendingCount(*timeline_), 0u);

  // Released over 12: the old 12 waits, and goes when the drag ends.
  timeline_->MoveChannelData(k_, dragged, 12.0);
  EXPECT_EQ(PendingCount(*timeline_), 1u);
  timeline_->ClearPendingKeyframes(1);
  EXPECT_EQ(PendingCount(*timeline_), 0u);
  EXPECT_EQ(Frames(k_), (std::vector<int32_t>{11, 12}));
  // Value 1 on frame 12 shows that the dragged key stayed and the old one, value 3, went.
  EXPECT_EQ(Values(k_), (std::vector<double>{2, 1}));
}

TEST_F(TimelineEditTest, FractionalTargetsLandOnTheWholeFrameBelowWithoutSharingIt) {
  Keys(k_, {2, 6});
  timeline_->MoveChannelData(k_, GetKeyframe(k_, 2), 5.5);
  EXPECT_EQ(Frames(k_), (std::vector<int32_t>{5, 6}));
  // A key on that frame between the old frame and the target is covered, either way.
  Keys(k_, {2, 5, 7});
  timeline_->MoveChannelData(k_, GetKeyframe(k_, 2), 5.5);
  EXPECT_EQ(Frames(k_), (std::vector<int32_t>{5, 7}));
  // Ends this drag, so that its covered key is not still pending when the next case starts.
  timeline_->ClearPendingKeyframes(1);
  Keys(k_, {-3, -2, 3});
  timeline_->MoveChannelData(k_, GetKeyframe(k_, 3), -2.5);
  // Three keys end on two frames because the one under the dragged key is pending.
  EXPECT_EQ(Frames(k_), (std::vector<int32_t>{-3, -2}));
  timeline_->ClearPendingKeyframes(1);
}

TEST_F(TimelineEditTest, RandomDragsNeverLeaveTwoKeysOnAFrame) {
  // The fixed seed repeats the same run with a given standard library; the distributions may draw
  // other numbers with another one.
  std::mt19937 random(75);
  std::uniform_int_distribution<int32_t> frame(-12, 12);
  // Targets reach beyond the -12 to 12 range of the keys, so drags also leave the channel at both
  // ends.
  std::uniform_real_distribution<double> target(-16.0, 16.0);
  for (int round = 0; round < 150; ++round) {
    FreeChannelKeys(k_);
    for (int n = 0; n < 6; ++n) k_->InsertKeyframe(frame(random), 1.0 * n, 0, 0, 0);
    // Random frames can repeat, so the number of keys is read from the channel instead of taken as
    // six.
    const size_t count = Frames(k_).size();
    std::vector<int32_t> frames = Frames(k_);
    ChannelData* dragged = GetKeyframe(k_, frames[random() % frames.size()]);
    for (int step = 0; step < 6; ++step) {
      // Odd steps use whole targets, even steps fractional ones.
      const double to = step % 2 ? std::trunc(target(random)) : target(random);
      timeline_->MoveChannelData(k_, dragged, to);
      frames = Frames(k_);
      // Strictly rising frames prove both the order and that no frame holds two keys.
      for (size_t i = 1; i < frames.size(); ++i)
        ASSERT_LT(frames[i - 1], frames[i]) << "round " << round << " step " << step;
      // No key may be lost or doubled in mid-drag: those in the channel and those pending add up
      // to the starting count. This needs an empty pending list at the start of each round, hence
      // the clearing below.
      ASSERT_EQ(frames.size() + PendingCount(*timeline_), count);
    }
    timeline_->ClearPendingKeyframes(1);
  }
}

TEST_F(TimelineEditTest, SlideSlipAndTrimFollowTheTrimFlags) {
  using NodeKind = int32_t;
  struct Case {
    const char* what;
    NodeKind kind;
    uint32_t flags;
    TrimInfo before;  // flags, in, out, media start, media end
    int32_t delta;
    TrimInfo after;
  };
  const uint32_t limited = kTrimMediaLimited;
  const uint32_t locked = kTrimMediaLocked;
  const uint32_t slip = kTrimSlip;
  // The limits show in the numbers. The limited slide asks for 10, but the out point at 20 may
  // only reach the media end at 24, so the bar moves by 4. The slip by 3 would put the media start
  // at 13, past the in point at 10, so nothing moves. Trimming in by 15 would give 25 and stops at
  // the out point, 20.
  const Case cases[] = {
      {"slide", Node::kSlide, 0, {0, 10, 20, 0, 30}, 5, {0, 15, 25, 5, 35}},
      {"slide limited and locked", Node::kSlide, 0, {limited | locked, 10, 20, 0, 24}, 10,
       {limited | locked, 14, 24, 0, 24}},
      {"slip at media start", Node::kSlip, 0, {slip, 10, 20, 10, 30}, 3, {slip, 10, 20, 10, 30}},
      {"slip", Node::kSlip, 0, {slip, 10, 20, 0, 30}, -4, {slip, 10, 20, -4, 26}},
      {"slip locked", Node::kSlip, 0, {slip | locked, 10, 20, 0, 30}, 4,
       {slip | locked, 10, 20, 0, 30}},
      {"trim in past out", Node::kTrimIn, 0, {0, 10, 20, 0, 30}, 15, {0, 20, 20, 0, 30}},
      {"trim in before media", Node::kTrimIn, 0, {limited, 10, 20, 5, 30}, -8,
       {limited, 5, 20, 5, 30}},
      {"trim out before in", Node::kTrimOut, 0, {0, 10, 20, 0, 30}, -15, {0, 10, 10, 0, 30}},
      {"trim out past media", Node::kTrimOut, 0, {limited, 10, 20, 0, 24}, 9,
       {limited, 10, 24, 0, 24}},
  };
  for (const Case& c : cases) {
    b_->trims[bar_] = c.before;
    Keys(bar_, {10});
    // The cases share one bar, so a node left from the case before would be applied again.
    ClearAllSelections(timeline_);
    TLAddEntrySelectionNode(timeline_, Row(bar_), nullptr, c.kind);
    timeline_->ShiftSelectionsInTime(c.delta, 1, 0x200, 0);
    const TrimInfo& got = b_->trims[bar_];
    EXPECT_EQ(std::tie(got.flags, got.layerIn, got.layerOut, got.mediaIn, got.mediaOut),
              std::tie(c.after.flags, c.after.layerIn, c.after.layerOut, c.after.mediaIn,
                       c.after.mediaOut))
        << c.what;
    // Keys move by the requested delta with a slide or a slip, unless the media is locked.
    const bool keysMove =
        c.kind == Node::kSlide || (c.kind == Node::kSlip && !(c.before.flags & locked));
    // The key ignores the clamping: in the limited slide the bar moves by 4 while its key goes
    // from 10 to 20.
    EXPECT_EQ(Frames(bar_), (std::vector<int32_t>{keysMove ? 10 + c.delta : 10})) << c.what;
  }
  // A slip node on a bar whose operator now answers that it cannot slip (or has no trim at
  // all) is left alone, with its keys, whichever way the slip goes.
  for (const bool trimmed : {true, false}) {
    for (const uint32_t qualifiers : {0u, 0x200u}) {
      // Without an entry the operator's GetTrimInfo returns 0, which is the "no trim at all" case.
      b_->trims.erase(bar_);
      if (trimmed) b_->trims[bar_] = {0, 10, 20, 0, 30};
      Keys(bar_, {10});
      ClearAllSelections(timeline_);
      TLAddEntrySelectionNode(timeline_, Row(bar_), nullptr, Node::kSlip);
      EXPECT_NO_THROW(timeline_->ShiftSelectionsInTime(1, 1, qualifiers, 0));
      EXPECT_EQ(Frames(bar_), (std::vector<int32_t>{10})) << trimmed << " " << qualifiers;
      // Indexing the map would create an entry for the untrimmed bar, so only the trimmed one is
      // read.
      if (trimmed) {
        EXPECT_EQ(b_->trims[bar_].mediaIn, 0) << qualifiers;
      }
    }
  }
}

// Both the child and its folder are selected, so the child could be shifted by its own node and
// again through the folder; 15 rather than 20 shows a single move.
TEST_F(TimelineEditTest, AChildUnderASlidAncestorMovesOnce) {
  b_->trims[fb_] = {0, 0, 50, 0, 50};
  Keys(child_, {10});
  TLAddEntrySelectionNode(timeline_, Row(child_), nullptr, Node::kSlide);
  TLAddEntrySelectionNode(timeline_, Row(fb_), nullptr, Node::kSlide);
  timeline_->ShiftSelectionsInTime(5, 1, 0, 0);
  EXPECT_EQ(Frames(child_), (std::vector<int32_t>{15}));
  EXPECT_EQ(b_->trims[fb_].layerIn, 5);
}

TEST_F(TimelineEditTest, AZoomBoxUnderSixteenPixelsDoesNothing) {
  timeline_->timeAreaWidth = 600;
  timeline_->startFrame = 0;
  timeline_->endFrame = 300;
  timeline_->bitmapHeight = 200;
  TLRubberBand band;
  band.Init(timeline_);
  const double zoom = timeline_->pixelsPerFrame;
  const double yScale = timeline_->yScale;
  band.Begin(100, 50, 0x604);
  // The box is 15 pixels each way, one short of the limit.
  band.Track(115, 65, 0x80 | 0x4);
  band.End();
  // Exact comparison is right here, as an ignored box must leave the stored doubles untouched.
  EXPECT_EQ(timeline_->pixelsPerFrame, zoom);
  EXPECT_EQ(timeline_->yScale, yScale);
  band.Begin(100, 50, 0x604);
  band.Track(160, 90, 0x80 | 0x4);
  band.End();
  EXPECT_NE(timeline_->pixelsPerFrame, zoom);
  EXPECT_NE(timeline_->yScale, yScale);
}

TEST_F(TimelineEditTest, EachEditUndoneRestoresTheChannels) {
  ZPUndoManager* undo = app_->GetUndoManager();
  ASSERT_NE(undo, nullptr);
  SetTime(7.0);
  Keys(v1_, {0, 20});
  Keys(bar_, {3});
  b_->trims[bar_] = {0, 10, 20, 0, 30};
  // Gives the tangent reset something to change, which the "changed nothing" check relies on.
  GetKeyframe(v1_, 20)->tanMul1 = 3.0f;
  rows_->SelectEntry(Row(v1_), false, false);
  struct Edit {
    const char* what;
    std::function<void()> run;
  };
  // The edits run in this order on the same channels, each starting from the state the previous
  // undo restored.
  const Edit edits[] = {
      {"add keyframe", [&] { TLAddKeyframe(timeline_); }},
      {"reset tangents",
       [&] {
         ClearAllSelections(timeline_);
         // The key is looked up when the edit runs, since a pointer taken earlier might not
         // outlast an undo.
         TLAddEntrySelectionNode(timeline_, Row(v1_), GetKeyframe(v1_, 20), Node::kKey);
         TLResetTangents(timeline_);
       }},
      {"slide",
       [&] {
         ClearAllSelections(timeline_);
         TLAddEntrySelectionNode(timeline_, Row(bar_), nullptr, Node::kSlide);
         // The last argument is 1 here and 0 in the tests that do not undo their shift.
         timeline_->ShiftSelectionsInTime(4, 1, 0, 1);
       }},
  };
  for (const Edit& edit : edits) {
    const auto keys = KeyStates(v1_);
    const auto barKeys = KeyStates(bar_);
    const TrimInfo trim = b_->trims[bar_];
    edit.run();
    // Without this check an edit that did nothing would pass the undo comparisons below.
    EXPECT_TRUE(KeyStates(v1_) != keys || KeyStates(bar_) != barKeys ||
                b_->trims[bar_].layerIn != trim.layerIn)
        << edit.what << " changed nothing";
    // A single undo must take back the whole edit; for the slide that means both the bar's key and
    // its trim.
    undo->Undo();
    EXPECT_EQ(KeyStates(v1_), keys) << edit.what;
    EXPECT_EQ(KeyStates(bar_), barKeys) << edit.what;
    EXPECT_EQ(b_->trims[bar_].layerIn, trim.layerIn) << edit.what;
  }
}

}  // namespace
