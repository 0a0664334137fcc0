/*
 * Checks the tracker model without a palette: keys are written on a ZPTracker's channels and read
 * back as positions, predictions and active reference frames. A shift key holds the reference
 * minus the tracked position, so expected positions follow from reference minus shift, plus the
 * offset a re-anchored reference carries. The fixture installs a host that has its own
 * notification manager and restores the former one after each test, and its root_ folder is the
 * usual parent of the trackers. Matching runs on a computed grey pattern. The last tests put
 * trackers under a context and check channel ownership, clean-up on destruction and coordinate
 * conversion.
 */
#include "tracker/tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "channels/channel_folder.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/strings.h"
#include "platform/kw/time_value.h"
#include "tests/support/bitmap_ptr.h"
#include "tests/support/non_finite.h"
#include "tests/support/stub_host_services.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"
#include "tracker/tracker_context.h"
#include "viewer/view.h"
#include "viewer/view_pane.h"

namespace {


// A host holding only a notification manager.
class NotifyingServices final : public StubHostServices {
 public:
  // Hands out the member itself, so a test can clear and read the pending notifications directly.
  ZPNotificationManager* GetNotificationManager() override { return &notifications; }
  double GetPlayRangeEnd() override { return -1.0; }

  ZPNotificationManager notifications;
};

// A target object whose transform is a function of the frame.
class ModelFakeObject final : public ZPTrackerObject {
 public:
  ModelFakeObject() : ZPTrackerObject(nullptr) {}
  void GetName(char* text) override { text[0] = 0; }
  // Null outputs are skipped. The values depend on the frame so a test can tell which frame was
  // asked for: frame 10 gives x 20, y 30 and r 0.1.
  void GetTransform(double frame, double* x, double* y, double* sx, double* sy,
                    double* r) override {
    // Counts the calls, so a test can check that the transform is read once and not again with
    // each key.
    ++reads;
    if (x) *x = 2 * frame;
    if (y) *y = 3 * frame;
    if (sx) *sx = 1.5;
    if (sy) *sy = 0.5;
    if (r) *r = frame / 100;
  }
  int32_t SetTransform(double, double*, double*, double*, double*, double*) override { return 1; }
  void RemoveKeys(double, int32_t) override {}
  int32_t Backup(uint32_t, int32_t) override { return 0; }
  void SetHidden(int32_t) override {}
  int32_t IsHidden() override { return 0; }
  void SetOption(int32_t) override {}
  int32_t GetOption() override { return 0; }

  int reads = 0;
};

using Bitmap = BitmapPtr;

// An opaque grey pattern with detail everywhere.
Bitmap ModelPatternBitmap(int32_t size) {
  Bitmap bitmap(AllocBitmapKW(kwBitmapRGBA8, size, size));
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) {
      // Rows are stepped by rowBytes, since a bitmap row may be longer than its 4 * size bytes of
      // pixels.
      uint8_t* p = bitmap->data + y * bitmap->rowBytes + 4 * x;
      // The sum stays between 0.05 and 0.95, so the bytes run from 13 to 242 and the pattern is
      // never cut off at black or white.
      const double v = 0.5 + 0.25 * std::sin(x / 3.7) + 0.2 * std::cos(y / 5.3 + x / 11.0);
      p[0] = p[1] = p[2] = static_cast<uint8_t>(std::lround(v * 255));
      p[3] = 255;
    }
  return bitmap;
}

class TrackerModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Channel names come from this string table, so it has to be loaded before the first tracker
    // is built.
    ASSERT_GT(LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt"), 0);
  }
  void SetUp() override { previous_ = SetHostServicesZP(&services_); }
  // Trackers local to a test body are destroyed before this runs, so notifications from their
  // destructors still reach services_.
  void TearDown() override { SetHostServicesZP(previous_); }

  // A tracker at frame 10 on (100, 50) with its reference keys replaced by `keys`.
  std::unique_ptr<ZPTracker> WithReferenceKeys(std::initializer_list<double> keys) {
    auto tracker = std::make_unique<ZPTracker>(1, 10.0, nullptr, 100.0, 50.0, &root_);
    // The constructor has already keyed the reference at frame 10; that key has to go, or it would
    // be found along with the listed ones.
    tracker->refX->FreeAllKeys();
    tracker->refY->FreeAllKeys();
    for (double k : keys) {
      tracker->refX->SetValue(100.0 + k, k, nullptr, 1, 0, static_cast<const char*>(nullptr));
      tracker->refY->SetValue(50.0, k, nullptr, 1, 0, static_cast<const char*>(nullptr));
    }
    return tracker;
  }

  NotifyingServices services_;
  ZPHostServices* previous_ = nullptr;
  ZPChannelFolder root_{nullptr, "root", 1};
};

TEST_F(TrackerModelTest, NewTrackerHasTheDefaultChannelTree) {
  ZPTracker tracker(3, 10.0, nullptr, 100.0, 50.0, &root_);
  ZPChannelFolder* folder = tracker.GetFolder();
  EXPECT_EQ(folder->GetParent(), &root_);
  EXPECT_EQ(std::string(folder->GetName()), "Tracker 3");
  EXPECT_EQ(folder->flags & 0x80100u, 0x80100u);
  EXPECT_EQ(folder->channelThing, &tracker);
  EXPECT_EQ(folder->channelThingTag, 100);

  // Folders in order under the tracker folder.
  ZPChannelBase* expectedChildren[] = {tracker.tolerance.get(), tracker.refFolder.get(),
                                       tracker.trackFolder.get(), tracker.shiftFolder.get()};
  auto child = folder->GetChannels().begin();
  for (ZPChannelBase* expected : expectedChildren) {
    // Fatal, so the loop stops before it dereferences the end iterator when a child is missing.
    ASSERT_FALSE(child == folder->GetChannels().end());
    EXPECT_EQ(&*child, expected);
    ++child;
  }
  EXPECT_EQ(tracker.refFolder->GetID(), 1u);
  EXPECT_EQ(tracker.trackFolder->GetID(), 2u);
  EXPECT_EQ(tracker.shiftFolder->GetID(), 3u);

  constexpr uint16_t kC = kIpolConstant;
  constexpr uint16_t kL = kIpolLinear;
  constexpr uint16_t kPref = ChannelHeader::kPreferenceInterpolation;
  struct Row {
    ZPChannel* channel;
    ZPChannelFolder* parent;
    int32_t nameId;
    // Ids are unique only within a folder: the x channels of the reference, track and shift
    // folders all have id 5 and name 5757.
    uint32_t id;
    double value;
    uint32_t flags;
    uint16_t interpolation;
    uint8_t in, out;
    int32_t keys;
  } rows[] = {
      {tracker.tolerance.get(), folder, 5770, 15, 1.0, 0, kC, kEpolHold, kEpolHold, 0},
      {tracker.refX.get(), tracker.refFolder.get(), 5757, 5, 100.0, 0x20000, kC, kEpolHold, kEpolHold, 1},
      {tracker.refY.get(), tracker.refFolder.get(), 5758, 6, 50.0, 0x20000, kC, kEpolHold, kEpolHold, 1},
      {tracker.refW.get(), tracker.refFolder.get(), 5759, 7, 20.0, 0, kC, kEpolHold, kEpolHold, 0},
      {tracker.refH.get(), tracker.refFolder.get(), 5760, 8, 20.0, 0, kC, kEpolHold, kEpolHold, 0},
      {tracker.refDX.get(), tracker.refFolder.get(), 5761, 9, 0.0, 0x200000, kC, kEpolHold, kEpolHold, 0},
      {tracker.refDY.get(), tracker.refFolder.get(), 5762, 10, 0.0, 0x200000, kC, kEpolHold, kEpolHold, 0},
      {tracker.snapX.get(), tracker.refFolder.get(), 5763, 11, 0.0, 0x240000, kPref, kEpolHold, kEpolHold, 0},
      {tracker.snapY.get(), tracker.refFolder.get(), 5764, 12, 0.0, 0x240000, kPref, kEpolHold, kEpolHold, 0},
      {tracker.refType.get(), tracker.refFolder.get(), 5765, 13, 1.0, 0, kC, kEpolHold, kEpolHold, 0},
      {tracker.trackX.get(), tracker.trackFolder.get(), 5757, 5, 100.0, 0x20000, kL, kEpolLinear, kEpolLinear, 0},
      {tracker.trackY.get(), tracker.trackFolder.get(), 5758, 6, 50.0, 0x20000, kL, kEpolLinear, kEpolLinear, 0},
      {tracker.trackW.get(), tracker.trackFolder.get(), 5759, 7, 30.0, 0, kC, kEpolHold, kEpolHold, 0},
      {tracker.trackH.get(), tracker.trackFolder.get(), 5760, 8, 30.0, 0, kC, kEpolHold, kEpolHold, 0},
      {tracker.shiftX.get(), tracker.shiftFolder.get(), 5757, 5, 0.0, 0x220000, kL, kEpolLinear, kEpolLinear, 0},
      {tracker.shiftY.get(), tracker.shiftFolder.get(), 5758, 6, 0.0, 0x220000, kL, kEpolLinear, kEpolLinear, 0},
      {tracker.confidence.get(), tracker.shiftFolder.get(), 5768, 14, 0.0, 0x200000, kL, kEpolHold, kEpolHold, 0},
  };
  // Only these three bits are compared, and other flags may differ. The shift channels, for
  // instance, have 0x220000, which is 0x200000 and 0x20000 together.
  constexpr uint32_t kTableFlags = 0x20000 | 0x40000 | 0x200000;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.nameId);
    ZPChannel* c = r.channel;
    EXPECT_EQ(c->GetParent(), r.parent);
    // A name is compared only when the table has a string for its id.
    if (const char* text = GetStringKW(r.nameId)) {
      EXPECT_STREQ(c->GetName(), text);
    }
    EXPECT_EQ(c->GetID(), r.id);
    // Channels without keys answer their default value, which for trackX and trackY is the
    // starting position (100, 50) and not 0.
    EXPECT_DOUBLE_EQ(c->GetValue(10.0), r.value);
    EXPECT_EQ(c->flags & kTableFlags, r.flags);
    EXPECT_TRUE(c->IsAnimatable());
    EXPECT_EQ(c->GetDefaultInterpolation(), r.interpolation);
    EXPECT_EQ(c->GetInExtrapolation(), r.in);
    EXPECT_EQ(c->GetOutExtrapolation(), r.out);
    EXPECT_EQ(c->GetKeyframes().GetSize(), r.keys);
  }
  ASSERT_NE(tracker.refX->GetKeyframe(10), nullptr);
  // Constant interpolation makes a reference hold its value until the next reference key instead
  // of sliding towards it.
  EXPECT_EQ(tracker.refX->GetKeyframe(10)->interpolation, kC);

  EXPECT_EQ(tracker.step, 1.0);
  EXPECT_EQ(tracker.trackingEnabled, 1);
  EXPECT_EQ(tracker.active, 1);
  EXPECT_EQ(tracker.lastAnalysedFrame, -1.0);
  EXPECT_EQ(tracker.firstShiftKeyFrame, -1.0);
  EXPECT_EQ(tracker.GetRefType(10.0), ZPTracker::kRefFixed);

  double x = 0, y = 0;
  // False means that no shift key sits on this frame. The position is still filled in, here with
  // the bare reference.
  EXPECT_FALSE(tracker.TrackedPosition(10.0, &x, &y));
  EXPECT_DOUBLE_EQ(x, 100.0);
  EXPECT_DOUBLE_EQ(y, 50.0);
}

TEST_F(TrackerModelTest, ShiftKeysStartAtTheReferenceKeyAndExtrapolate) {
  ModelFakeObject object;
  ZPTracker tracker(1, 10.0, &object, 100.0, 50.0, &root_);
  // This one call makes keys at two frames. The first write also puts a zero shift with confidence
  // 1 on the reference key at 10, then 11 gets 100 - 103 = -3 and 50 - 48 = 2.
  EXPECT_TRUE(tracker.WriteShiftKeys(11.0, 103.0, 48.0, 0.9));

  struct Key {
    ZPChannel* channel;
    int32_t frame;
    double value;
  } keys[] = {{tracker.shiftX.get(), 10, 0.0},     {tracker.shiftY.get(), 10, 0.0},
              {tracker.confidence.get(), 10, 1.0}, {tracker.shiftX.get(), 11, -3.0},
              {tracker.shiftY.get(), 11, 2.0},     {tracker.confidence.get(), 11, 0.9}};
  for (const Key& k : keys) {
    ZPChannel::Keyframe* key = k.channel->GetKeyframe(k.frame);
    ASSERT_NE(key, nullptr) << k.channel->GetName() << " at " << k.frame;
    EXPECT_DOUBLE_EQ(key->value, k.value);
    EXPECT_EQ(key->interpolation, kIpolLinear);
  }
  EXPECT_EQ(tracker.shiftX->GetKeyframes().GetSize(), 2);
  EXPECT_EQ(tracker.firstShiftKeyFrame, 10.0);
  EXPECT_EQ(object.reads, 1);
  // 20 is 2 * 10: the object is read at the reference key's frame and not at the frame being
  // written.
  EXPECT_DOUBLE_EQ(tracker.objectTransform[0], 20.0);
  EXPECT_DOUBLE_EQ(tracker.objectTransform[1], 30.0);
  EXPECT_DOUBLE_EQ(tracker.objectTransform[4], 0.1);

  double x = 0, y = 0;
  EXPECT_TRUE(tracker.TrackedPosition(11.0, &x, &y));
  EXPECT_DOUBLE_EQ(x, 103.0);
  EXPECT_DOUBLE_EQ(y, 48.0);
  // Past the last key: the line through the last two keys.
  EXPECT_FALSE(tracker.TrackedPosition(13.0, &x, &y));
  // The shift goes on by -3 and +2 a frame, so at 13 it is (-9, 6), and subtracting it from (100,
  // 50) gives (109, 44).
  EXPECT_DOUBLE_EQ(x, 109.0);
  EXPECT_DOUBLE_EQ(y, 44.0);
  // Before the first key: the line through the first two.
  EXPECT_FALSE(tracker.TrackedPosition(8.0, &x, &y));
  // Two frames before the first key the same line gives a shift of (6, -4), hence (94, 54).
  EXPECT_DOUBLE_EQ(x, 94.0);
  EXPECT_DOUBLE_EQ(y, 54.0);

  // Between keys: the interpolated shift, not a tracked frame.
  tracker.WriteShiftKeys(13.0, 109.0, 44.0, 0.8);
  EXPECT_FALSE(tracker.TrackedPosition(12.0, &x, &y));
  EXPECT_DOUBLE_EQ(x, 106.0);
  EXPECT_DOUBLE_EQ(y, 46.0);
  // Still one read: later shift keys leave the stored object transform alone.
  EXPECT_EQ(object.reads, 1);

  // The shift offset: the reference at frame 0 moved by the shift.
  tracker.GetShiftOffset(11.0, &x, &y);
  // The reference is keyed only at 10 but holds backwards to frame 0, so this is 100 - (-3).
  EXPECT_DOUBLE_EQ(x, 103.0);
  EXPECT_DOUBLE_EQ(y, 48.0);
}

TEST_F(TrackerModelTest, TrackPositionPrefersTrackThenReferenceKeys) {
  ZPTracker tracker(1, 10.0, nullptr, 100.0, 50.0, &root_);
  tracker.WriteShiftKeys(11.0, 103.0, 48.0, 0.9);
  tracker.trackX->SetValue(120.0, 12.0, nullptr, 1, 0, static_cast<const char*>(nullptr));
  tracker.trackY->SetValue(70.0, 12.0, nullptr, 1, 0, static_cast<const char*>(nullptr));
  // Frame 12 has a track key, which wins over the extrapolated (106, 46). Frame 10 has a reference
  // key. Frame 11 has neither, so the answer is the reference minus the shift.
  struct Case {
    double t, x, y;
  } cases[] = {{12.0, 120.0, 70.0}, {10.0, 100.0, 50.0}, {11.0, 103.0, 48.0}};
  for (const Case& c : cases) {
    double x = 0, y = 0;
    tracker.GetTrackPosition(c.t, &x, &y);
    EXPECT_DOUBLE_EQ(x, c.x) << c.t;
    EXPECT_DOUBLE_EQ(y, c.y) << c.t;
  }
}

TEST_F(TrackerModelTest, KeyTimesAreStrictlyBeforeOrAfter) {
  ZPTracker tracker(1, 10.0, nullptr, 100.0, 50.0, &root_);
  tracker.WriteShiftKeys(11.0, 103.0, 48.0, 0.9);
  const ZPChannel* shift = tracker.shiftX.get();
  // A key on the asked frame itself does not count: 10.0 has no previous key although 10 is one,
  // and its next key is 11. NaN finds nothing in either direction.
  struct Case {
    double t;
    bool prev;
    double prevKey;
    bool next;
    double nextKey;
  } cases[] = {{9.5, false, 0, true, 10},  {10.0, false, 0, true, 11}, {10.5, true, 10, true, 11},
               {11.0, true, 10, false, 0}, {11.2, true, 11, false, 0}, {kNaN, false, 0, false, 0}};
  for (const Case& c : cases) {
    double out = -1;
    EXPECT_EQ(ZPTracker::PrevKeyTime(shift, c.t, &out), c.prev) << c.t;
    if (c.prev) {
      EXPECT_EQ(out, c.prevKey) << c.t;
    }
    EXPECT_EQ(ZPTracker::NextKeyTime(shift, c.t, &out), c.next) << c.t;
    if (c.next) {
      EXPECT_EQ(out, c.nextKey) << c.t;
    }
  }
}

TEST_F(TrackerModelTest, ActiveReferenceKeyForwardAndBackward) {
  // Forward, the key at or before t applies, so 15 answers 10; backward it is the one at or after
  // t, so 15 answers 20. A time within a rounding step of a key counts as on it: 19.95 answers 20
  // forward and 10.05 answers 10 backward. Outside the keys the nearest one answers.
  struct Case {
    std::initializer_list<double> keys;
    double step;
    double t;
    double expected;
  } cases[] = {
      {{10, 20}, 1, 5, 10},     {{10, 20}, 1, 9.95, 10},  {{10, 20}, 1, 15, 10},
      {{10, 20}, 1, 19.95, 20}, {{10, 20}, 1, 25, 20},    {{10, 20}, -1, 5, 10},
      {{10, 20}, -1, 15, 20},   {{10, 20}, -1, 10.05, 10}, {{10, 20}, -1, 25, 20},
      {{3}, -1, 5, 3},          {{3}, 1, 1, 3},
  };
  for (const Case& c : cases) {
    auto tracker = WithReferenceKeys(c.keys);
    // The sign of step is the tracking direction, and it decides which side of t is searched.
    tracker->step = c.step;
    EXPECT_EQ(tracker->ActiveReferenceKey(c.t), c.expected) << "step " << c.step << " t " << c.t;
  }
}

// A key at frame 0 answers 0, the same as no key; only the inner query tells them apart.
TEST_F(TrackerModelTest, ReferenceKeyAtFrameZeroLooksLikeNone) {
  auto atZero = WithReferenceKeys({0});
  EXPECT_EQ(atZero->ActiveReferenceKey(5.0), 0.0);
  // The optional is what separates a key at 0 from no key, so code that cares about the difference
  // has to call this one.
  ASSERT_TRUE(atZero->FindActiveReferenceKey(5.0).has_value());
  EXPECT_EQ(*atZero->FindActiveReferenceKey(5.0), 0.0);

  auto none = WithReferenceKeys({});
  EXPECT_EQ(none->ActiveReferenceKey(5.0), 0.0);
  EXPECT_FALSE(none->FindActiveReferenceKey(5.0).has_value());
  // With no reference key the first shift keys go to frame 0.
  EXPECT_TRUE(none->WriteShiftKeys(6.0, 90.0, 50.0, 0.5));
  EXPECT_NE(none->shiftX->GetKeyframe(0), nullptr);
}

TEST_F(TrackerModelTest, PredictPositionWeighsThePreviousFrame) {
  ZPTracker tracker(1, 10.0, nullptr, 100.0, 50.0, &root_);
  tracker.WriteShiftKeys(11.0, 103.0, 48.0, 0.9);
  // A second reference key at 12. The reference is constant between keys, so it is still 100 at 11
  // and jumps to 110 at 12, which makes the two ends of q differ.
  tracker.refX->SetValue(110.0, 12.0, nullptr, 1, 0, static_cast<const char*>(nullptr));
  tracker.refY->SetValue(60.0, 12.0, nullptr, 1, 0, static_cast<const char*>(nullptr));
  // These offsets are added to the prediction. With q 0, x is 100 + 1 + 6 = 107 and y is 50 - 1 -
  // 4 = 45; with q 1 they are 117 and 55.
  tracker.refDx = 1.0;
  tracker.refDy = -1.0;
  // The shift continues its line: -6 and 4 at 12; q picks the reference at 11 or at 12.
  struct Case {
    double q, x, y;
  } cases[] = {{0.0, 100.0 + 1 + 6, 50.0 - 1 - 4}, {1.0, 110.0 + 1 + 6, 60.0 - 1 - 4}};
  for (const Case& c : cases) {
    double x = 0, y = 0;
    tracker.PredictPosition(12.0, &x, &y, c.q);
    EXPECT_DOUBLE_EQ(x, c.x) << c.q;
    EXPECT_DOUBLE_EQ(y, c.y) << c.q;
  }

  // Backward from a reference key at 20, one frame tracked at 19.
  ZPTracker back(2, 20.0, nullptr, 100.0, 50.0, &root_);
  back.step = -1.0;
  // The shift is (0, 0) at 20 and (3, -1) at 19, so one more frame back it is (6, -2), and the
  // prediction is (94, 52).
  back.WriteShiftKeys(19.0, 97.0, 51.0, 1.0);
  EXPECT_NE(back.shiftX->GetKeyframe(20), nullptr);
  double x = 0, y = 0;
  back.PredictPosition(18.0, &x, &y, 0.0);
  EXPECT_DOUBLE_EQ(x, 94.0);
  EXPECT_DOUBLE_EQ(y, 52.0);

  // No shift keys yet: the reference itself.
  ZPTracker fresh(3, 10.0, nullptr, 100.0, 50.0, &root_);
  fresh.PredictPosition(11.0, &x, &y, 0.5);
  EXPECT_DOUBLE_EQ(x, 100.0);
  EXPECT_DOUBLE_EQ(y, 50.0);
}

TEST_F(TrackerModelTest, ReanchorTurnsTheTrackedPositionIntoASnappedReferenceKey) {
  ZPTracker tracker(1, 10.0, nullptr, 100.0, 50.0, &root_);
  tracker.WriteShiftKeys(11.0, 103.0, 48.0, 0.9);
  // The tracked position becomes the new reference, and the shift reached so far, (-3, 2), goes
  // into refDX and refDY. Without that offset the shift would jump back to 0 at this frame.
  tracker.ReanchorReference(11.0);
  struct Key {
    ZPChannel* channel;
    double value;
  } keys[] = {{tracker.refX.get(), 103.0}, {tracker.refY.get(), 48.0},
              {tracker.refDX.get(), -3.0}, {tracker.refDY.get(), 2.0},
              {tracker.snapX.get(), 103.0}, {tracker.snapY.get(), 48.0}};
  for (const Key& k : keys) {
    ZPChannel::Keyframe* key = k.channel->GetKeyframe(11);
    ASSERT_NE(key, nullptr) << k.channel->GetName();
    EXPECT_DOUBLE_EQ(key->value, k.value) << k.channel->GetName();
  }
  EXPECT_EQ(tracker.ActiveReferenceKey(12.0), 11.0);
  // The position at 11 is unchanged by the re-anchoring, and 12 continues from it.
  double x = 0, y = 0;
  EXPECT_TRUE(tracker.TrackedPosition(11.0, &x, &y));
  EXPECT_DOUBLE_EQ(x, 103.0);
  EXPECT_DOUBLE_EQ(y, 48.0);
  tracker.WriteShiftKeys(12.0, 106.0, 46.0, 0.9);
  // The stored offset plus the new difference: -3 + (103 - 106) = -6, and for y 2 + (48 - 46) = 4.
  // The shift channels run on as if the reference had never moved.
  EXPECT_DOUBLE_EQ(tracker.shiftX->GetKeyframe(12)->value, -6.0);
  EXPECT_DOUBLE_EQ(tracker.shiftY->GetKeyframe(12)->value, 4.0);
}

TEST_F(TrackerModelTest, PositionsThatAreNotNumbersNeverReachAKey) {
  ZPTracker tracker(1, 10.0, nullptr, 100.0, 50.0, &root_);
  for (double bad : {kNaN, kInf, -kInf}) {
    // Each argument is spoiled in turn. A refused write must also leave out the first keys at the
    // reference frame, which the empty channels and the -1 below confirm.
    EXPECT_FALSE(tracker.WriteShiftKeys(11.0, bad, 48.0, 0.9));
    EXPECT_FALSE(tracker.WriteShiftKeys(11.0, 103.0, bad, 0.9));
    EXPECT_FALSE(tracker.WriteShiftKeys(11.0, 103.0, 48.0, bad));
  }
  EXPECT_TRUE(tracker.shiftX->GetKeyframes().IsEmpty());
  EXPECT_TRUE(tracker.confidence->GetKeyframes().IsEmpty());
  EXPECT_EQ(tracker.firstShiftKeyFrame, -1.0);

  // A position handed to the constructor that is not a number keys 0.
  ZPTracker lost(2, 10.0, nullptr, kNaN, kInf, &root_);
  // The reference key is still made at frame 10, so the tracker has a usable reference frame; only
  // the value falls back to 0.
  EXPECT_EQ(lost.refX->GetKeyframe(10)->value, 0.0);
  EXPECT_EQ(lost.refY->GetKeyframe(10)->value, 0.0);

  // A match without a reference leaves the position alone.
  Bitmap bitmap = ModelPatternBitmap(64);
  double x = 30, y = 31;
  // 0 is the confidence of a match that could not be made.
  EXPECT_EQ(tracker.MatchAt(bitmap.get(), 11.0, &x, &y, 30, 30), 0.0);
  EXPECT_EQ(x, 30.0);
  EXPECT_EQ(y, 31.0);
}

TEST_F(TrackerModelTest, ReferenceSizesAreClampedBeforeTheyBecomeIntegers) {
  ZPTracker tracker(1, 10.0, nullptr, 32.0, 32.0, &root_);
  tracker.refDX->SetValue(1.5, 12.0, nullptr, 1, 0, static_cast<const char*>(nullptr));
  Bitmap bitmap = ModelPatternBitmap(64);
  // The last four arguments are the reference width and height, then the search width and height.
  // NaN and -4 become the minimum of 8, and 12.9 is cut to 12.
  EXPECT_TRUE(tracker.SetReferenceAt(bitmap.get(), 12.0, 32.0, 32.0, kNaN, 12.9, -4.0, 30.0));
  EXPECT_EQ(tracker.refFrame, 12.0);
  EXPECT_EQ(tracker.refWidth, 8.0);
  EXPECT_EQ(tracker.refHeight, 12.0);
  EXPECT_EQ(tracker.searchWidth, 8.0);
  EXPECT_EQ(tracker.searchHeight, 30.0);
  // Taken from the refDX key at the reference frame, 12, so the offset in use belongs to the
  // reference in use.
  EXPECT_EQ(tracker.refDx, 1.5);
  EXPECT_TRUE(tracker.correlator.HasGeometry(8, 12, 8, 30));

  // A refused reference still records the frame and centre it was tried at.
  EXPECT_FALSE(tracker.SetReferenceAt(nullptr, 14.0, 20.0, 21.0, 20, 20, 30, 30));
  EXPECT_EQ(tracker.refFrame, 14.0);
  EXPECT_EQ(tracker.refCentreX, 20.0);
  EXPECT_EQ(tracker.refCentreY, 21.0);
  // The sizes are still those of the last reference that was accepted.
  EXPECT_EQ(tracker.refWidth, 8.0);

  // A match at the reference's own place finds it.
  EXPECT_TRUE(tracker.SetReferenceAt(bitmap.get(), 12.0, 32.0, 32.0, 20, 20, 30, 30));
  // Starts one pixel off in both directions, so the match has to move the position to pass.
  double x = 33.0, y = 31.0;
  const double c = tracker.MatchAt(bitmap.get(), 13.0, &x, &y, 30, 30);
  EXPECT_GT(c, 0.9);
  EXPECT_NEAR(x, 32.0, 0.1);
  EXPECT_NEAR(y, 32.0, 0.1);
  EXPECT_TRUE(tracker.BlendReferenceAt(bitmap.get(), 13.0, 32.0, 32.0, 20, 20, 30, 30, c));
  EXPECT_EQ(tracker.refFrame, 13.0);
}

TEST_F(TrackerModelTest, BoxSizesAreClamped) {
  // Fractions are cut off and the range is 8 to 16384. The limits have to be applied while the
  // size is still a double, because converting 1e30 or infinity to an integer is undefined in C++.
  struct Case {
    double size;
    int32_t expected;
  } cases[] = {{5, 8},        {8, 8},         {20.7, 20}, {16384, 16384}, {1e30, 16384},
               {kInf, 16384}, {-kInf, 8},     {-3, 8},    {kNaN, 8}};
  for (const Case& c : cases) EXPECT_EQ(ZPTracker::BoxSize(c.size), c.expected) << c.size;
}

TEST_F(TrackerModelTest, ResetRemovesTheTrackAndKeepsTheCorrelatorsReference) {
  ZPTracker tracker(1, 10.0, nullptr, 32.0, 32.0, &root_);
  Bitmap bitmap = ModelPatternBitmap(64);
  ASSERT_TRUE(tracker.SetReferenceAt(bitmap.get(), 10.0, 32.0, 32.0, 20, 20, 30, 30));
  tracker.WriteShiftKeys(11.0, 33.0, 32.0, 0.9);
  tracker.ReanchorReference(11.0);
  // Keys a channel the constructor leaves unkeyed, so the test shows that Reset clears size keys
  // as well as positions.
  tracker.refW->SetValue(40.0, 11.0, nullptr, 1, 0, static_cast<const char*>(nullptr));
  // Reset has to lift this flag again, so that the channel can be keyed afterwards.
  tracker.refW->flags |= ChannelHeader::kNotAnimatable;
  tracker.step = -1;
  tracker.trackingEnabled = 0;
  tracker.active = 0;
  tracker.absoluteApply = 1;
  tracker.fixedX = 1;
  tracker.fixedY = 1;
  tracker.lastAnalysedFrame = 11;

  tracker.Reset();
  EXPECT_EQ(tracker.step, 1.0);
  EXPECT_EQ(tracker.trackingEnabled, 1);
  EXPECT_EQ(tracker.active, 1);
  EXPECT_EQ(tracker.absoluteApply, 0);
  EXPECT_EQ(tracker.fixedX, 0);
  EXPECT_EQ(tracker.fixedY, 0);
  EXPECT_EQ(tracker.lastAnalysedFrame, -1.0);
  EXPECT_EQ(tracker.firstShiftKeyFrame, -1.0);
  for (ZPChannel* c : {static_cast<ZPChannel*>(tracker.shiftX.get()),
                       static_cast<ZPChannel*>(tracker.confidence.get()),
                       static_cast<ZPChannel*>(tracker.refX.get()),
                       static_cast<ZPChannel*>(tracker.refDX.get()),
                       static_cast<ZPChannel*>(tracker.snapX.get()),
                       static_cast<ZPChannel*>(tracker.refW.get())})
    EXPECT_TRUE(c->GetKeyframes().IsEmpty()) << c->GetName();
  EXPECT_TRUE(tracker.refW->IsAnimatable());
  EXPECT_DOUBLE_EQ(tracker.refW->GetValue(11.0), 20.0);
  // The value falls back to the one given to the constructor, not to the 33 keyed by the
  // re-anchoring.
  EXPECT_DOUBLE_EQ(tracker.refX->GetValue(11.0), 32.0);
  EXPECT_DOUBLE_EQ(tracker.shiftX->GetValue(11.0), 0.0);
  EXPECT_EQ(tracker.ActiveReferenceKey(11.0), 0.0);
  // The correlator keeps its sizes even though the reference keys are gone.
  EXPECT_TRUE(tracker.correlator.HasGeometry(20, 20, 30, 30));
}

TEST_F(TrackerModelTest, DeletingATrackerTakesItsFolderAwayAndTellsEveryone) {
  auto tracker = std::make_unique<ZPTracker>(1, 10.0, nullptr, 100.0, 50.0, &root_);
  tracker->WriteShiftKeys(11.0, 103.0, 48.0, 0.9);
  ASSERT_FALSE(root_.GetChannels().begin() == root_.GetChannels().end());
  // Emptied just before the delete, so the bit checked afterwards can only come from the
  // destructor.
  services_.notifications.ClearPendingNotifications(0xFFFFFFFFu, nullptr);
  tracker.reset();
  EXPECT_TRUE(root_.GetChannels().begin() == root_.GetChannels().end());
  EXPECT_NE(services_.notifications.GetPendingNotifications(nullptr) & 0x100000u, 0u);

  // Without a parent folder the tracker stands alone.
  ZPTracker alone(2, 0.0, nullptr, 1.0, 2.0, nullptr);
  EXPECT_EQ(alone.GetFolder()->GetParent(), nullptr);
  // This tracker's reference key is at frame 0, so the answer is 0 here with a key present.
  EXPECT_EQ(alone.ActiveReferenceKey(3.0), 0.0);
}

TEST_F(TrackerModelTest, SnapFrameRoundsTenthsThenTruncates) {
  // 12.94 rounds to 12.9 and is cut to 12, while 12.95 rounds to 13.0 and stays 13. The cut goes
  // towards zero, so -0.3 gives 0 and not -1. NaN gives 0, and huge values stop at the largest
  // 32-bit integer.
  struct Case {
    double t, expected;
  } cases[] = {{12.94, 12}, {12.95, 13}, {12.96, 13}, {12.0, 12}, {-0.3, 0}, {-1.0, -1},
               {-2.0, -2},  {-2.96, -3}, {0.0, 0},    {kNaN, 0},  {1e300, 2147483647}};
  for (const Case& c : cases) EXPECT_EQ(ZPTracker::SnapFrame(c.t), c.expected) << c.t;
}

TEST_F(TrackerModelTest, PolarFromPointsAndRealsEqual) {
  // When both differences are below 0.01 the points count as one, and distance and angle are 0. In
  // the last case only x is that close, so the real distance and angle are computed.
  struct Case {
    double x0, y0, x1, y1, distance, angle;
  } cases[] = {{0, 0, 0.005, 0.005, 0, 0},
               {0, 0, 3, 4, 5, std::atan2(4.0, 3.0)},
               {1, 1, 1, -1, 2, -M_PI / 2},
               {0, 0, 0.005, 0.02, 0.020615528128088305, std::atan2(0.02, 0.005)}};
  for (const Case& c : cases) {
    // Starting from -1 shows that both outputs are written even when the result is 0.
    double d = -1, a = -1;
    ZPTracker::PolarFromPoints(c.x0, c.y0, c.x1, c.y1, &d, &a);
    EXPECT_NEAR(d, c.distance, 1e-12);
    EXPECT_NEAR(a, c.angle, 1e-12);
  }
  // The tolerance is just under 0.01: a difference of 0.0099 is equal, 0.01 is not. NaN equals
  // nothing, itself included.
  EXPECT_TRUE(ZPTracker::RealsEqual(1.0, 1.0099));
  EXPECT_FALSE(ZPTracker::RealsEqual(1.0, 1.01));
  EXPECT_FALSE(ZPTracker::RealsEqual(kNaN, kNaN));
}

}  // namespace

namespace {

class RootOperator final : public TestOperatorBase {
 public:
  explicit RootOperator(ZPChannelFolder* root) : TestOperatorBase(77) { SetRootChannel(root); }
  uint32_t GetConnectionPoint(ZPOperatorReference*) override { return 0; }
};

// A context over one root folder; the base's own slots are what is tested.
class ModelFakeContext final : public ZPTrackerContext {
 public:
  explicit ModelFakeContext(ZPChannelFolder* root) : root_(root) {}
  void Notify(uint32_t) override {}
  void UpdateAvailable() override {}
  ZPOperator* GetSourceOperator(double* offset) override {
    if (offset) *offset = 0;
    return nullptr;
  }
  ZPTrackerObject* CreateNextObject(ZPTrackerObject*) override { return nullptr; }
  ZPChannelFolder* GetRootFolder() override { return root_; }
  void SelectAvailableTrack(int32_t) override {}
  void GetFieldOrder(int32_t*) override {}

 private:
  ZPChannelFolder* root_;
};

// An object that records how it was hidden, into a record that outlives it.
class HidingObject final : public ZPTrackerObject {
 public:
  HidingObject(ZPTrackerContext* context, int32_t* hidden) : ZPTrackerObject(context), hidden_(hidden) {}
  void GetName(char* text) override { text[0] = 0; }
  void GetTransform(double, double* x, double* y, double*, double*, double*) override {
    if (x) *x = 0;
    if (y) *y = 0;
  }
  int32_t SetTransform(double, double*, double*, double*, double*, double*) override { return 1; }
  void RemoveKeys(double, int32_t) override {}
  int32_t Backup(uint32_t, int32_t) override { return 0; }
  // Writes through the pointer, so the last state can still be read after the context has deleted
  // the object.
  void SetHidden(int32_t hidden) override { *hidden_ = hidden; }
  int32_t IsHidden() override { return *hidden_; }
  void SetOption(int32_t) override {}
  int32_t GetOption() override { return 0; }

 private:
  int32_t* hidden_;
};

TEST_F(TrackerModelTest, TheContextsRootOperatorOwnsTheTrackerChannels) {
  ZPChannelFolder operatorRoot(nullptr, "operator", 1);
  RootOperator op(&operatorRoot);
  // Linked before the tracker is built, so the operator can be found from the context's root
  // folder at that moment.
  operatorRoot.SetOperators(&op);
  ModelFakeContext context(&operatorRoot);
  int32_t hidden = 0;
  HidingObject object(&context, &hidden);
  // The folder passed is root_, which has no operator. That the channels still report op shows it
  // is found through the object's context.
  ZPTracker tracker(1, 10.0, &object, 100.0, 50.0, &root_);
  EXPECT_EQ(tracker.GetFolder()->GetOperator(), &op);
  EXPECT_EQ(tracker.shiftX->GetOperator(), &op);
  EXPECT_EQ(tracker.refX->GetOperator(), &op);
  EXPECT_NE(tracker.refX->GetKeyframe(10), nullptr);
}

// The context owns its trackers and objects; objects it hid come back as they were.
TEST_F(TrackerModelTest, DestroyingAContextFreesTrackersAndShowsHiddenObjects) {
  int32_t hidden[2] = {1, 1};
  {
    ModelFakeContext context(&root_);
    auto* first = new HidingObject(&context, &hidden[0]);
    auto* second = new HidingObject(&context, &hidden[1]);
    // Both objects are hidden now, but only the second was hidden to begin with. This remembered
    // state decides what each gets back.
    first->SetInitiallyHidden(0);
    second->SetInitiallyHidden(1);
    // From here the context owns the object and deletes it, so the test must not.
    context.objects.AddTail(first);
    context.objects.AddTail(second);
    for (HidingObject* object : {first, second}) {
      auto* node = new ZPTrackerNode;
      node->tracker = std::make_unique<ZPTracker>(1, 10.0, object, 1.0, 2.0, &root_);
      context.trackers.AddTail(node);
    }
    auto* a = static_cast<ZPTrackerNode*>(context.trackers.GetHead());
    auto* b = static_cast<ZPTrackerNode*>(a->GetNext());
    // The trackers point at each other, so whichever is freed first leaves its partner with a
    // pointer to it; destruction has to cope with that in either order.
    a->tracker->partner = b->tracker.get();
    b->tracker->partner = a->tracker.get();
    AddTail(&context.availableTracks, new ZPAvailableTrack("Point 1", nullptr));
    // Marks the objects as hidden by the context, the state in which its destructor puts back
    // their earlier visibility.
    context.flags |= ZPTrackerContext::kObjectsHidden;
    services_.notifications.ClearPendingNotifications(0xFFFFFFFFu, nullptr);
  }
  EXPECT_EQ(hidden[0], 0);
  EXPECT_EQ(hidden[1], 1);
  EXPECT_NE(services_.notifications.GetPendingNotifications(nullptr) & 0x40000u, 0u);
  // Deleting the trackers took their folders out of root_, which outlives the context.
  EXPECT_TRUE(root_.GetChannels().begin() == root_.GetChannels().end());
}

TEST_F(TrackerModelTest, ContextConvertsThroughTheViewMatrix) {
  ModelFakeContext context(&root_);
  double x = 3, y = 4;
  context.DocCoords_to_ScreenCoords(0.0, &x, &y);  // no view: unchanged
  EXPECT_EQ(x, 3.0);
  EXPECT_EQ(y, 4.0);
  // Without a view there is nothing to limit the zoom, so the answer is yes.
  EXPECT_EQ(context.CanMagnify(5.0), 1);

  KWRectT<int32_t> rect{0, 0, 200, 100};
  ZPViewPane pane(nullptr, 0, 0, &rect);
  PlainView view(&pane);
  view.SetZoom(2.0);
  view.SetPan(10, -5);
  context.view = &view;
  double x1 = 1, y1 = 1, x2 = -1, y2 = 2;
  context.LineDocCoords_to_ScreenCoords(0.0, &x1, &y1, &x2, &y2);
  // The expected ends come from the view's own conversion, one point at a time, so the line
  // version has to agree with it exactly.
  double ex1 = 1, ey1 = 1, ex2 = -1, ey2 = 2;
  view.DoctoViewCoords(&ex1, &ey1);
  view.DoctoViewCoords(&ex2, &ey2);
  EXPECT_EQ(x1, ex1);
  EXPECT_EQ(y1, ey1);
  EXPECT_EQ(x2, ex2);
  EXPECT_EQ(y2, ey2);
  // The pan cancels out in a difference, leaving the zoom alone: (-1 - 1) * 2 = -4 in x and (2 -
  // 1) * 2 = 2 in y.
  EXPECT_DOUBLE_EQ(x2 - x1, -4.0);  // twice the document distance at zoom 2
  EXPECT_DOUBLE_EQ(y2 - y1, 2.0);
}

}  // namespace
