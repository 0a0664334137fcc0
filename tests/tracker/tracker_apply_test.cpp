// Applying tracks to target objects: pairs that turn and scale, placed and mirrored pictures,
// fixed axes, missing data and reapplying after undo.

#include "tracker/tracker_palette.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "channels/channel_undo_item.h"
#include "render/file_browser_desc.h"
#include "tests/tracker/tracker_palette_fixture.h"

namespace {

using tracker_palette_test::FakeContext;
using tracker_palette_test::FakeObject;
using tracker_palette_test::Key;
using tracker_palette_test::Keyed;
using tracker_palette_test::TrackerPaletteTest;
using tracker_palette_test::kPi;

// ---- Applying tracks ----

class ApplyTrackTest : public TrackerPaletteTest {
 protected:
  // A pair on one object: T at (50, 40), P at (70, 40), both keyed with no shift at frame 0;
  // at frame 5 P has moved to (px, py).
  FakeObject* Pair(uint32_t kinds, double px, double py, int32_t absolute) {
    context_ = Attached({{50.0, 40.0}}, kinds);
    std::vector<ZPTracker*> trackers = context_->Trackers();
    EXPECT_EQ(trackers.size(), 2u);
    t_ = trackers[0];
    p_ = trackers[1];
    Key(p_->refX.get(), 70.0, 0.0);
    Key(p_->refY.get(), 40.0, 0.0);
    for (ZPTracker* tracker : {t_, p_}) {
      tracker->firstShiftKeyFrame = 0.0;
      tracker->absoluteApply = absolute;
      tracker->selection = 1;
      Key(tracker->shiftX.get(), 0.0, 0.0);
      Key(tracker->shiftY.get(), 0.0, 0.0);
    }
    Key(t_->shiftX.get(), 0.0, 5.0);
    Key(t_->shiftY.get(), 0.0, 5.0);
    Key(p_->shiftX.get(), 70.0 - px, 5.0);
    Key(p_->shiftY.get(), 40.0 - py, 5.0);
    return context_->Object(0);
  }

  FakeContext* context_ = nullptr;
  ZPTracker* t_ = nullptr;
  ZPTracker* p_ = nullptr;
};

TEST_F(ApplyTrackTest, APairRotatedAQuarterTurnRotatesTheObjectAndItsOffset) {
  FakeObject* object = Pair(0x1 | 0x4, 50.0, 60.0, 0);
  t_->objectTransform[0] = 60.0;  // the object sat 10 to the right of T
  t_->objectTransform[1] = 40.0;
  t_->objectTransform[4] = 0.0;
  palette_->Apply_Track(5.0);
  const Keyed& k = object->keys[5.0];
  ASSERT_TRUE(k.hasRotation);
  EXPECT_NEAR(k.rotation, -kPi / 2, 1e-9);
  ASSERT_TRUE(k.hasX && k.hasY);
  EXPECT_NEAR(k.x, 50.0, 1e-9);
  EXPECT_NEAR(k.y, 50.0, 1e-9);
  // The pair is written once.
  EXPECT_EQ(object->keys.size(), 1u);
}

// The same quarter turn of a mirrored picture: the object turns the other way round.
TEST_F(ApplyTrackTest, APairOnAMirroredPictureTurnsTheOtherWay) {
  FakeObject* object = Pair(0x4, 50.0, 60.0, 0);
  context_->mirrored = true;
  t_->objectTransform[4] = 0.1;
  palette_->Apply_Track(5.0);
  ASSERT_TRUE(object->keys[5.0].hasRotation);
  EXPECT_NEAR(object->keys[5.0].rotation, 0.1 + kPi / 2, 1e-9);
}

// The analysed picture drawn at twice its size, 10 to the right, where the object's values
// lie: absolute points, relative shifts and a pair's offset all land there.
TEST_F(ApplyTrackTest, APlacedPictureMapsTheTrackWhereTheObjectsValuesLie) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  context->placeScale = 2.0;
  context->placeX = 10.0;
  ZPTracker* tracker = context->Trackers()[0];
  FakeObject* object = context->Object(0);
  tracker->objectTransform[0] = 110.0;
  tracker->objectTransform[1] = 80.0;
  Key(tracker->shiftX.get(), 0.0, 2.0);
  Key(tracker->shiftY.get(), 0.0, 2.0);
  Key(tracker->shiftX.get(), -5.0, 3.0);
  Key(tracker->shiftY.get(), -7.0, 3.0);
  palette_->Apply_Track(3.0);
  EXPECT_EQ(object->keys[3.0].x, 120.0);
  EXPECT_EQ(object->keys[3.0].y, 94.0);
  tracker->absoluteApply = 1;
  double tx = 0.0, ty = 0.0;
  ASSERT_TRUE(tracker->TrackedPosition(3.0, &tx, &ty));
  palette_->Apply_Track(3.0);
  EXPECT_EQ(object->keys[3.0].x, 2.0 * tx + 10.0);
  EXPECT_EQ(object->keys[3.0].y, 2.0 * ty);

  // The pair of the quarter-turn case, its object 10 picture pixels right of T: 20 there.
  contexts_.clear();
  FakeObject* turned = Pair(0x1 | 0x4, 50.0, 60.0, 0);
  context_->placeScale = 2.0;
  context_->placeX = 10.0;
  t_->objectTransform[0] = 130.0;
  t_->objectTransform[1] = 80.0;
  palette_->Apply_Track(5.0);
  const Keyed& k = turned->keys[5.0];
  ASSERT_TRUE(k.hasX && k.hasY);
  EXPECT_NEAR(k.x, 110.0, 1e-9);
  EXPECT_NEAR(k.y, 100.0, 1e-9);
}

TEST_F(ApplyTrackTest, ADoubledDistanceScalesByTwoAbsoluteOrRelative) {
  for (const int32_t absolute : {1, 0}) {
    SCOPED_TRACE(absolute);
    contexts_.clear();
    FakeObject* object = Pair(0x2, 90.0, 40.0, absolute);
    t_->objectTransform[2] = 0.5;
    t_->objectTransform[3] = 0.5;
    palette_->Apply_Track(5.0);
    const Keyed& k = object->keys[5.0];
    ASSERT_TRUE(k.hasScale);
    EXPECT_NEAR(k.scaleX, absolute ? 2.0 : 1.0, 1e-9);
    EXPECT_NEAR(k.scaleY, absolute ? 2.0 : 1.0, 1e-9);
    EXPECT_FALSE(k.hasX);
  }
}

TEST_F(ApplyTrackTest, CoincidentPairKeepsScaleOneAndMissingDataRemovesKeys) {
  FakeObject* object = Pair(0x1 | 0x2, 90.0, 40.0, 1);
  // P starts on top of T: no reference length.
  Key(p_->shiftX.get(), 20.0, 0.0);
  palette_->Apply_Track(5.0);
  EXPECT_NEAR(object->keys[5.0].scaleX, 1.0, 1e-12);
  // No tracked data at frame 3: the tracked kinds' keys there go.
  palette_->Apply_Track(3.0);
  const std::vector<std::pair<double, int32_t>> removed{{3.0, 0x1}, {3.0, 0x2}};
  EXPECT_EQ(object->removed, removed);
}

TEST_F(ApplyTrackTest, FixedXChangesOnlyYAndUndoReappliesTheTrack) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  FakeObject* object = context->Object(0);
  tracker->fixedX = 1;
  tracker->objectTransform[0] = 50.0;
  tracker->objectTransform[1] = 40.0;
  Key(tracker->shiftX.get(), 0.0, 2.0);
  Key(tracker->shiftY.get(), 0.0, 2.0);
  Key(tracker->shiftX.get(), -5.0, 3.0);
  Key(tracker->shiftY.get(), -7.0, 3.0);
  palette_->Apply_Track(3.0);
  Keyed k = object->keys[3.0];
  EXPECT_FALSE(k.hasX);
  ASSERT_TRUE(k.hasY);
  EXPECT_EQ(k.y, 47.0);

  // An edit of the shift key, undone: the channel undo re-applies the track.
  tracker->fixedX = 0;
  ASSERT_EQ(Add_Channel_to_Undo(tracker->shiftY.get(), 5772u, 0), 1);
  Key(tracker->shiftY.get(), -9.0, 3.0);
  object->keys.clear();
  app_->GetUndoManager()->Undo();
  k = object->keys[3.0];
  ASSERT_TRUE(k.hasX && k.hasY);
  EXPECT_EQ(k.x, 55.0);
  EXPECT_EQ(k.y, 47.0);
}

// A track whose shift keys lie at frames 1 and 2^31 - 1 (as a two-line file gives them) is
// re-applied at its keys and the frames near them, not at every frame between.
TEST_F(ApplyTrackTest, ReapplyingKeysFarApartWalksNearTheKeysOnly) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  FakeObject* object = context->Object(0);
  tracker->selection = 1;
  constexpr double kLast = 2147483647.0;
  for (const double t : {1.0, kLast}) {
    Key(tracker->shiftX.get(), 0.0, t);
    Key(tracker->shiftY.get(), 0.0, t);
  }
  palette_->Reapply_Track(tracker, -1.0, -1.0, 0);
  EXPECT_EQ(object->keys.count(1.0), 1u);
  EXPECT_EQ(object->keys.count(kLast), 1u);
  // The frames just past a key are walked (their keys go); far ones are not.
  EXPECT_LT(object->removed.size(), 10000u);
  ASSERT_FALSE(object->removed.empty());
  EXPECT_EQ(object->removed.front().first, 2.0);
}

}  // namespace
