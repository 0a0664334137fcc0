#include "tracker/tracker_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/data_base.h"
#include "platform/kw/bitmap.h"
#include "tests/support/bitmap_ptr.h"
#include "tests/support/host_app_fixture.h"
#include "tracker/tracker.h"
#include "tracker/tracker_palette.h"
#include "viewer/view_manager.h"

namespace {

using Bitmap = BitmapPtr;

struct Point {
  double x, y;
};

// Frames of a synthetic shot: a soft, slightly lopsided blob on a grey ground, wherever
// `path` puts it at a frame; frames listed as blank are flat grey (nothing can match there).
struct Shot {
  std::function<Point(double)> path;
  std::set<double> blank;

  Bitmap Render(double frame) const {
    constexpr int32_t kWidth = 160, kHeight = 120;
    Bitmap bitmap(AllocBitmapKW(kwBitmapRGBAFloat, kWidth, kHeight));
    const Point at = path(frame);
    const bool flat = blank.count(frame) != 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      auto* row = reinterpret_cast<float*>(bitmap->data + y * bitmap->rowBytes);
      for (int32_t x = 0; x < kWidth; ++x) {
        const double dx = x - at.x, dy = y - at.y;
        double v = 0.3;
        if (!flat)
          v += 0.5 * std::exp(-(dx * dx + dy * dy) / 18.0) +
               0.2 * std::exp(-((dx - 3) * (dx - 3) + (dy + 2) * (dy + 2)) / 8.0);
        for (int c = 0; c < 3; ++c) row[4 * x + c] = static_cast<float>(v);
        row[4 * x + 3] = 1.0f;
      }
    }
    return bitmap;
  }
};

const KWBitmap* Get(const Bitmap& bitmap) { return bitmap.get(); }
const KWBitmap* Get(const KWBitmap* bitmap) { return bitmap; }

// Drives one tracker over the target frames `from` to `to` as the analysis control does:
// passes 1 to 4 per frame, rendering whatever frame a pass asks for and running the same pass
// again with it, starting over at pass 1 when the tracker asks to. The first call has no
// image. Answers the frames asked for, in order.
template <class Source>
std::vector<double> Analyse(ZPTracker& tracker, const Source& shot, double from, double to) {
  std::vector<double> asked;
  decltype(shot.Render(0.0)) image{};
  double B = -1.0;
  for (double T = from;; T += tracker.step) {
    int32_t pass = 1;
    while (pass <= 4) {
      const double frame = tracker.AnalyseStep(Get(image), T, B, pass);
      if (tracker.restart) pass = 1;
      if (frame != B) {
        asked.push_back(frame);
        if (asked.size() > 200) {
          ADD_FAILURE() << "the passes never settle at frame " << T;
          return asked;
        }
        image = shot.Render(frame);
        B = frame;
        continue;
      }
      ++pass;
    }
    if (T == to) break;
  }
  return asked;
}

std::vector<double> Range(double from, double to) {
  std::vector<double> frames;
  for (double f = from; f <= to; ++f) frames.push_back(f);
  return frames;
}

void SetKey(ZPChannel* channel, double value, double t) {
  channel->SetValue(value, t, nullptr, 1, 0, static_cast<const char*>(nullptr));
}

bool HasKey(const ZPChannel* channel, double t) { return ZPTracker::HasKeyAt(channel, t); }

// The feature moves by (1, −1) a frame from (100, 50) at frame 10.
Point Steady(double frame) { return {100 + (frame - 10), 50 - (frame - 10)}; }

class TrackerPassesTest : public ::testing::Test {
 protected:
  void SetUp() override { tracker_.keepMatchImages = 1; }

  void SetTolerance(double tolerance) {
    tracker_.tolerance->SetValue(tolerance, nullptr, 1, 0, static_cast<const char*>(nullptr));
  }

  ZPTracker tracker_{1, 10.0, nullptr, 100.0, 50.0, nullptr};
  Shot shot_{Steady, {}};
};

TEST_F(TrackerPassesTest, ForwardFromOneFixedKeyAsksForEachFrameOnceAndFollowsTheFeature) {
  EXPECT_EQ(Analyse(tracker_, shot_, 10, 20), Range(10, 20));
  // Frame 10 is the reference's own: the feature is where the reference says.
  EXPECT_EQ(tracker_.confidence->GetValue(10), 1.0);
  EXPECT_EQ(tracker_.GetShiftX(10), 0.0);
  for (double T = 11; T <= 20; ++T) {
    EXPECT_NEAR(tracker_.GetShiftX(T), -(T - 10), 0.05) << T;
    EXPECT_NEAR(tracker_.GetShiftY(T), T - 10, 0.05) << T;
    EXPECT_GT(tracker_.confidence->GetValue(T), 0.9) << T;
    double x = 0, y = 0;
    EXPECT_TRUE(tracker_.TrackedPosition(T, &x, &y));
    EXPECT_NEAR(x, Steady(T).x, 0.05);
  }
  EXPECT_EQ(tracker_.matchImages.Entries(), 11);
  EXPECT_EQ(tracker_.lastAnalysedFrame, 20.0);
  EXPECT_NEAR(tracker_.lastShiftX, -10, 0.05);
}

TEST_F(TrackerPassesTest, FollowsSubPixelMotionWithinATenthOfAPixel) {
  shot_.path = [](double frame) {
    return Point{100 + 0.3 * (frame - 10), 50 - 0.2 * (frame - 10)};
  };
  for (int32_t type : {ZPTracker::kRefFixed, ZPTracker::kRefAdaptive}) {
    ZPTracker tracker(1, 10.0, nullptr, 100.0, 50.0, nullptr);
    tracker.refType->SetValue(type, nullptr, 1, 0, static_cast<const char*>(nullptr));
    Analyse(tracker, shot_, 10, 20);
    for (double T = 11; T <= 20; ++T) {
      EXPECT_NEAR(tracker.GetShiftX(T), -0.3 * (T - 10), 0.1) << "type " << type << " at " << T;
      EXPECT_NEAR(tracker.GetShiftY(T), 0.2 * (T - 10), 0.1) << "type " << type << " at " << T;
    }
  }
}

TEST_F(TrackerPassesTest, TracksBackward) {
  tracker_.step = -1.0;
  EXPECT_EQ(Analyse(tracker_, shot_, 10, 6), (std::vector<double>{10, 9, 8, 7, 6}));
  for (double T = 6; T <= 9; ++T) EXPECT_NEAR(tracker_.GetShiftX(T), 10 - T, 0.05) << T;
}

TEST_F(TrackerPassesTest, ToleranceSetsTheThreshold) {
  // Tolerance 0: the threshold is 1 and no match passes; frame 10 needs none.
  SetTolerance(0.0);
  Analyse(tracker_, shot_, 10, 13);
  EXPECT_TRUE(HasKey(tracker_.confidence.get(), 10));
  for (double T = 11; T <= 13; ++T) {
    EXPECT_FALSE(HasKey(tracker_.shiftX.get(), T)) << T;
    EXPECT_FALSE(HasKey(tracker_.confidence.get(), T)) << T;
  }
  EXPECT_EQ(tracker_.matchImages.Entries(), 1);

  // 100 %: any non-zero confidence passes.
  SetTolerance(1.0);
  Analyse(tracker_, shot_, 10, 13);
  for (double T = 11; T <= 13; ++T) EXPECT_TRUE(HasKey(tracker_.shiftX.get(), T)) << T;
}

TEST_F(TrackerPassesTest, AFailedMatchDeletesTheFramesResult) {
  Analyse(tracker_, shot_, 10, 12);
  ASSERT_TRUE(HasKey(tracker_.shiftX.get(), 12));
  shot_.blank = {12};
  Analyse(tracker_, shot_, 12, 12);
  EXPECT_FALSE(HasKey(tracker_.shiftX.get(), 12));
  EXPECT_FALSE(HasKey(tracker_.shiftY.get(), 12));
  EXPECT_FALSE(HasKey(tracker_.confidence.get(), 12));
  EXPECT_TRUE(HasKey(tracker_.shiftX.get(), 11));
  EXPECT_EQ(tracker_.matchImages.Entries(), 2);
  EXPECT_EQ(tracker_.lastConfidence, 0.0);
}

TEST_F(TrackerPassesTest, ASecondReferenceKeyTakesOverWithAContinuousShift) {
  for (int32_t type : {ZPTracker::kRefFixed, ZPTracker::kRefAdaptive}) {
    SCOPED_TRACE(type);
    ZPTracker tracker(1, 10.0, nullptr, 100.0, 50.0, nullptr);
    tracker.refType->SetValue(type, nullptr, 1, 0, static_cast<const char*>(nullptr));
    Analyse(tracker, shot_, 10, 14);
    // Frames 12 and 13 once more, so that the correlator holds a reference of frame 13.
    Analyse(tracker, shot_, 12, 13);
    // The user keys the reference at 15 on the feature, then tracks on from 15.
    SetKey(tracker.refX.get(), 105, 15);
    SetKey(tracker.refY.get(), 45, 15);
    const std::vector<double> asked = Analyse(tracker, shot_, 15, 17);
    // Pass 1 makes sure the reference governing 14 is held: the fixed one of frame 10 still
    // is; the adaptive one is taken at the tracked position of 14.
    if (type == ZPTracker::kRefFixed)
      EXPECT_EQ(asked, (std::vector<double>{15, 16, 17}));
    else
      EXPECT_EQ(asked.front(), 14.0);
    // Pass 2 keys the shift carried into the new key: ref(14) + refD(14) − matched(15).
    ASSERT_TRUE(HasKey(tracker.refDX.get(), 15));
    EXPECT_NEAR(tracker.GetRefDX(15), -5, 0.05);
    EXPECT_NEAR(tracker.GetRefDY(15), 5, 0.05);
    EXPECT_NEAR(tracker.GetShiftX(15), -5, 0.05);
    EXPECT_NEAR(tracker.GetShiftX(16), -6, 0.05);
    EXPECT_NEAR(tracker.GetShiftY(17), 7, 0.05);
    // Pass 4 leaves frame 15 to pass 2.
    const double confidence = tracker.confidence->GetValue(15);
    Bitmap image = shot_.Render(15);
    EXPECT_EQ(tracker.AnalyseStep(image.get(), 15, 15, 4), 15.0);
    EXPECT_EQ(tracker.lastAnalysedFrame, 17.0);
    EXPECT_EQ(tracker.confidence->GetValue(15), confidence);
  }
}

TEST_F(TrackerPassesTest, ASnappedReferenceKeyIsAcceptedWithoutMatching) {
  Analyse(tracker_, shot_, 10, 14);
  SetKey(tracker_.refX.get(), 105, 15);
  SetKey(tracker_.refY.get(), 45, 15);
  SetKey(tracker_.snapX.get(), 105, 15);
  SetKey(tracker_.snapY.get(), 45, 15);
  shot_.blank = {15};  // any match there would fail
  EXPECT_EQ(Analyse(tracker_, shot_, 15, 15), (std::vector<double>{15}));
  EXPECT_EQ(tracker_.confidence->GetValue(15), 1.0);
  EXPECT_NEAR(tracker_.GetShiftX(15), 100 - 105, 1e-9);
  EXPECT_EQ(tracker_.lastConfidence, 1.0);
  EXPECT_EQ(tracker_.lastShiftX, 0.0);
}

TEST_F(TrackerPassesTest, NullBitmapIsNeverRead) {
  // Each pass answers the frame it needs without touching the (missing) image.
  EXPECT_EQ(tracker_.AnalyseStep(nullptr, 10, -1, 1), -1.0);
  EXPECT_EQ(tracker_.AnalyseStep(nullptr, 10, -1, 2), -1.0);
  EXPECT_EQ(tracker_.AnalyseStep(nullptr, 10, -1, 3), 10.0);
  EXPECT_EQ(tracker_.AnalyseStep(nullptr, 10, -1, 4), 10.0);
  EXPECT_EQ(tracker_.AnalyseStep(nullptr, 10, 7, 9), 7.0);
  EXPECT_EQ(tracker_.failed, 0);
  EXPECT_EQ(tracker_.lastAnalysedFrame, -1.0);
  // Told that the image at hand is frame 10, passes 3 and 4 cannot do their work and say so.
  EXPECT_EQ(tracker_.AnalyseStep(nullptr, 10, 10, 3), 10.0);
  EXPECT_EQ(tracker_.failed, 1);
  EXPECT_EQ(tracker_.AnalyseStep(nullptr, 10, 10, 4), 10.0);
  EXPECT_EQ(tracker_.failed, 1);
  EXPECT_FALSE(HasKey(tracker_.shiftX.get(), 10));
}

// A pass given no bitmap for the frame it must read fails that frame: no result of an earlier
// run stays at T, and no reference other than the one governing T is matched with.
TEST_F(TrackerPassesTest, AMissingBitmapFailsThePassAndLeavesNoStaleResult) {
  Analyse(tracker_, shot_, 10, 13);
  ASSERT_TRUE(HasKey(tracker_.shiftX.get(), 12));
  EXPECT_EQ(tracker_.AnalyseStep(nullptr, 12, 12, 4), 12.0);
  EXPECT_EQ(tracker_.failed, 1);
  for (const ZPChannel* channel :
       {static_cast<const ZPChannel*>(tracker_.shiftX.get()), static_cast<const ZPChannel*>(tracker_.shiftY.get()),
        static_cast<const ZPChannel*>(tracker_.confidence.get())})
    EXPECT_FALSE(HasKey(channel, 12));
  EXPECT_TRUE(HasKey(tracker_.shiftX.get(), 11));
  EXPECT_EQ(tracker_.matchImages.Entries(), 3);
  EXPECT_EQ(tracker_.lastConfidence, 0.0);

  // The reference key moves: pass 3 at 13 asks for frame 10 and gets no bitmap. Frame 13's
  // bitmap then comes to pass 4, which must not match it with the reference of the old key.
  SetKey(tracker_.refX.get(), 103, 10);
  Bitmap image = shot_.Render(13);
  EXPECT_EQ(tracker_.AnalyseStep(image.get(), 13, 13, 3), 10.0);
  EXPECT_EQ(tracker_.AnalyseStep(nullptr, 13, 10, 3), 10.0);
  EXPECT_EQ(tracker_.failed, 1);
  EXPECT_EQ(tracker_.AnalyseStep(image.get(), 13, 13, 4), 13.0);
  EXPECT_FALSE(HasKey(tracker_.shiftX.get(), 13));
  EXPECT_FALSE(HasKey(tracker_.confidence.get(), 13));

  // Pass 2 at a reference key's frame: the carried-over shift goes with the frame's result.
  ZPTracker tracker(1, 10.0, nullptr, 100.0, 50.0, nullptr);
  Analyse(tracker, shot_, 10, 14);
  SetKey(tracker.refX.get(), 105, 15);
  SetKey(tracker.refY.get(), 45, 15);
  Analyse(tracker, shot_, 15, 15);
  ASSERT_TRUE(HasKey(tracker.refDX.get(), 15));
  EXPECT_EQ(tracker.AnalyseStep(nullptr, 15, 15, 2), 15.0);
  EXPECT_EQ(tracker.failed, 1);
  EXPECT_FALSE(HasKey(tracker.refDX.get(), 15));
  EXPECT_FALSE(HasKey(tracker.shiftX.get(), 15));
}

TEST_F(TrackerPassesTest, DisabledTrackingCompletesEveryPassAtOnce) {
  tracker_.trackingEnabled = 0;
  for (int32_t pass = 1; pass <= 3; ++pass) EXPECT_EQ(tracker_.AnalyseStep(nullptr, 12, 11, pass), 11.0);
  EXPECT_EQ(tracker_.AnalyseStep(nullptr, 12, 12, 4), 12.0);
  EXPECT_FALSE(HasKey(tracker_.shiftX.get(), 12));
}

TEST_F(TrackerPassesTest, ANonFiniteSearchCentreFailsTheFrame) {
  Analyse(tracker_, shot_, 10, 12);
  SetKey(tracker_.trackX.get(), std::nan(""), 12);
  SetKey(tracker_.trackY.get(), 48, 12);
  Analyse(tracker_, shot_, 12, 12);
  EXPECT_FALSE(HasKey(tracker_.shiftX.get(), 12));
  for (double T = 10; T <= 11; ++T) EXPECT_TRUE(std::isfinite(tracker_.GetShiftX(T)));
}

// Footage at half the rate of the frames it is shown on: each picture shown on two frames,
// the feature moving further from picture to picture (6 pixels, then 2 more each time, to 18).
// A frame that repeats the picture of the frame before keeps its position exactly; a new
// picture is looked for where the pictures' own motion puts it, so the feature is found even
// where a picture moves it further than the search range reaches from the last place.
TEST_F(TrackerPassesTest, APictureShownAgainKeepsItsPlaceAndTheMotionIsThePictures) {
  const auto place = [](double frame) {
    const double k = std::floor((frame - 10) / 2);
    return Point{40 + 5 * k + k * k, 60 - 0.5 * k};
  };
  shot_.path = place;
  ZPTracker tracker(1, 10.0, nullptr, 40.0, 60.0, nullptr);
  EXPECT_EQ(Analyse(tracker, shot_, 10, 25), Range(10, 25));
  for (double T = 11; T <= 25; ++T) {
    SCOPED_TRACE(T);
    double x = 0, y = 0;
    ASSERT_TRUE(tracker.TrackedPosition(T, &x, &y));
    EXPECT_NEAR(x, place(T).x, 0.05);
    EXPECT_NEAR(y, place(T).y, 0.05);
    if (static_cast<int32_t>(T - 10) % 2 == 1) {
      EXPECT_EQ(tracker.GetShiftX(T), tracker.GetShiftX(T - 1));
      EXPECT_EQ(tracker.GetShiftY(T), tracker.GetShiftY(T - 1));
    }
  }
}

// A feature is judged where it is found, not where it was expected: moving 8 pixels a frame
// to the right edge of the 160-pixel picture and slowing down, it stops at frame 17 with its
// 20-pixel box 2 pixels inside the edge, though the motion predicted carries the box past
// it. Found there, it is tracked; moved on until the box found reaches past the edge, lost.
TEST_F(TrackerPassesTest, AFeatureIsJudgedWhereItsBoxIsFoundAtThePicturesEdge) {
  const auto place = [](double frame) {
    return Point{frame <= 15 ? 100 + 8 * (frame - 10) : frame == 16 ? 146.0 : 148.0, 50};
  };
  shot_.path = place;
  ZPTracker tracker(1, 10.0, nullptr, 100.0, 50.0, nullptr);
  Analyse(tracker, shot_, 10, 20);
  for (double T = 11; T <= 20; ++T) {
    ASSERT_TRUE(HasKey(tracker.shiftX.get(), T)) << T;
    EXPECT_NEAR(tracker.GetShiftX(T), 100 - place(T).x, 0.05) << T;
  }
  shot_.path = [](double frame) { return Point{frame <= 20 ? 148.0 : 154.0, 50}; };
  Analyse(tracker, shot_, 21, 21);
  EXPECT_FALSE(HasKey(tracker.shiftX.get(), 21));
  EXPECT_EQ(tracker.failed, 1);
}

// A feature that jumps further than the search range reaches (25 pixels at frame 15) is lost
// there, at the default tolerance that takes any match, instead of being keyed wherever the
// search area matched best.
TEST_F(TrackerPassesTest, AFeatureMovedBeyondTheSearchRangeIsLost) {
  shot_.path = [](double frame) {
    const Point steady = Steady(frame);
    return Point{steady.x + (frame >= 15 ? 25 : 0), steady.y};
  };
  ASSERT_EQ(tracker_.GetTolerance(15), 1.0);
  Analyse(tracker_, shot_, 10, 15);
  EXPECT_TRUE(HasKey(tracker_.shiftX.get(), 14));
  EXPECT_FALSE(HasKey(tracker_.shiftX.get(), 15));
  EXPECT_EQ(tracker_.failed, 1);
}

// Reference key at frame 0: "no reference key" is told apart from a key at 0.
TEST_F(TrackerPassesTest, TracksFromAReferenceKeyAtFrameZero) {
  shot_.path = [](double frame) { return Point{100 + frame, 50 - frame}; };
  for (int32_t type : {ZPTracker::kRefFixed, ZPTracker::kRefAdaptive}) {
    SCOPED_TRACE(type);
    ZPTracker tracker(1, 0.0, nullptr, 100.0, 50.0, nullptr);
    tracker.refType->SetValue(type, nullptr, 1, 0, static_cast<const char*>(nullptr));
    EXPECT_EQ(Analyse(tracker, shot_, 0, 3), Range(0, 3));
    EXPECT_EQ(tracker.confidence->GetValue(0), 1.0);
    for (double T = 1; T <= 3; ++T) EXPECT_NEAR(tracker.GetShiftX(T), -T, 0.05) << T;
  }
  // Starting after frame 0, the reference is first taken from frame 0's image.
  ZPTracker tracker(1, 0.0, nullptr, 100.0, 50.0, nullptr);
  EXPECT_EQ(Analyse(tracker, shot_, 2, 3), (std::vector<double>{0, 2, 3}));
  EXPECT_NEAR(tracker.GetShiftX(2), -2, 0.05);

  // A second key at 1 on an adaptive tracker that never held a reference: the reference of
  // frame 0 must first be taken, although the stored reference frame reads 0 from the start.
  ZPTracker adaptive(1, 0.0, nullptr, 100.0, 50.0, nullptr);
  adaptive.refType->SetValue(2, nullptr, 1, 0, static_cast<const char*>(nullptr));
  SetKey(adaptive.refX.get(), 101, 1);
  SetKey(adaptive.refY.get(), 49, 1);
  EXPECT_EQ(Analyse(adaptive, shot_, 1, 1), (std::vector<double>{0, 1}));
  EXPECT_TRUE(HasKey(adaptive.shiftX.get(), 1));
  EXPECT_NEAR(adaptive.GetShiftX(1), -1, 0.05);
}

// ChooseReference for an adaptive tracker at T = 20 with no reference held: the reference key
// r or the nearest tracked frame k2 beyond the last reference key, by distance.
TEST(ChooseReference, AdaptiveTakesTheNearerSource) {
  struct Case {
    double step;
    std::vector<double> refKeys;
    double shiftKey;
    double frame;      // expected source
    bool fromShift;    // at the tracked position rather than the key's
  } cases[] = {
      {+1, {15}, 19, 19, true},
      {+1, {18}, 19, 19, true},
      {+1, {19}, 19, 19, false},    // the shift key must lie after the last reference key
      {+1, {21}, 19, 19, true},     // forward: an equal distance goes to the tracked frame
      {+1, {20, 17}, 19, 20, false},
      {-1, {25}, 21, 21, true},
      {-1, {22}, 21, 21, true},
      {-1, {21}, 21, 21, false},
      {-1, {19}, 21, 19, false},    // backward: an equal distance goes to the reference key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << ", key " << c.refKeys.front()
                                    << ", shift " << c.shiftKey);
    ZPTracker tracker(1, c.refKeys.front(), nullptr, 100.0, 50.0, nullptr);
    tracker.refType->SetValue(2, nullptr, 1, 0, static_cast<const char*>(nullptr));
    tracker.step = c.step;
    for (double k : c.refKeys) {
      SetKey(tracker.refX.get(), 100 + k, k);
      SetKey(tracker.refY.get(), 50, k);
    }
    SetKey(tracker.shiftX.get(), -3, c.shiftKey);
    SetKey(tracker.shiftY.get(), 0, c.shiftKey);
    double frame = 0, x = 0, y = 0;
    EXPECT_TRUE(tracker.ChooseReference(20, false, &frame, &x, &y));
    EXPECT_EQ(frame, c.frame);
    double tx = 0, ty = 0;
    if (c.fromShift) {
      tracker.TrackedPosition(c.frame, &tx, &ty);
    } else {
      tx = tracker.GetRefX(c.frame);
      ty = tracker.GetRefY(c.frame);
    }
    EXPECT_EQ(x, tx);
    EXPECT_EQ(y, ty);
  }
}

TEST(ChooseReference, AllowCurrentPrefersTheTargetFramesOwnTrack) {
  ZPTracker tracker(1, 10.0, nullptr, 100.0, 50.0, nullptr);
  tracker.refType->SetValue(2, nullptr, 1, 0, static_cast<const char*>(nullptr));
  SetKey(tracker.shiftX.get(), -2, 14);
  SetKey(tracker.shiftY.get(), 1, 14);
  double frame = 0, x = 0, y = 0;
  EXPECT_TRUE(tracker.ChooseReference(14, true, &frame, &x, &y));
  EXPECT_EQ(frame, 14.0);
  EXPECT_EQ(x, 102.0);
  EXPECT_EQ(y, 49.0);
  // Held already: nothing to do.
  Bitmap image = Shot{Steady, {}}.Render(14);
  ASSERT_TRUE(tracker.SetReferenceAt(image.get(), 14, 102, 49, 20, 20, 30, 30));
  EXPECT_FALSE(tracker.ChooseReference(14, true, &frame, &x, &y));
  EXPECT_TRUE(tracker.IsReferenceCurrent(14));
  EXPECT_FALSE(tracker.IsReferenceCurrent(13));
  // Another box size makes it stale.
  SetKey(tracker.refW.get(), 24, 10);
  EXPECT_FALSE(tracker.IsReferenceCurrent(14));
}

// The retry re-anchors at the frame before through the view manager's tracker palette.
class TrackerRetryTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<RecordingHost>();
    auto palette = std::make_unique<ZPTrackerPalette>();
    palette_ = palette.get();
    app_->GetViewManager()->SetTrackerPalette(std::move(palette));
  }
  void TearDown() override {
    app_.reset();
    HostAppTest::TearDown();
  }

  std::unique_ptr<RecordingHost> app_;
  ZPTrackerPalette* palette_ = nullptr;
};

TEST_F(TrackerRetryTest, AFailedMatchReanchorsAtThePreviousFrameOnce) {
  EXPECT_EQ(palette_->GetFlags(), ZPTrackerPalette::kDefaultFlags);
  EXPECT_FALSE(TrackerRetryFromPreviousFrame());
  palette_->SetFlags(palette_->GetFlags() | ZPTrackerPalette::kFlagRetryFromPrevious);
  ASSERT_TRUE(TrackerRetryFromPreviousFrame());

  ZPTracker tracker(1, 10.0, nullptr, 100.0, 50.0, nullptr);
  Shot shot{Steady, {}};
  Analyse(tracker, shot, 10, 12);
  shot.blank = {12};
  Bitmap blank = shot.Render(12);
  // The match at 12 fails: the tracked position of 11 becomes a snapped reference key.
  EXPECT_EQ(tracker.AnalyseStep(blank.get(), 12, 12, 4), 11.0);
  EXPECT_EQ(tracker.restart, 1);
  ASSERT_TRUE(HasKey(tracker.refX.get(), 11));
  EXPECT_NEAR(tracker.GetRefX(11), 101, 0.05);
  EXPECT_NEAR(tracker.GetRefY(11), 49, 0.05);
  EXPECT_TRUE(HasKey(tracker.snapX.get(), 11));
  EXPECT_TRUE(HasKey(tracker.shiftX.get(), 12));  // not yet deleted
  EXPECT_EQ(tracker.FindActiveReferenceKey(12), std::optional<double>(11.0));

  // The passes start over at 12 with the reference of 11; the second failure deletes 12.
  EXPECT_EQ(Analyse(tracker, shot, 12, 12), (std::vector<double>{11, 12}));
  EXPECT_EQ(tracker.restart, 0);
  EXPECT_FALSE(HasKey(tracker.shiftX.get(), 12));
  EXPECT_FALSE(HasKey(tracker.confidence.get(), 12));
  EXPECT_TRUE(HasKey(tracker.refX.get(), 11));

  // The flag is not stored under a name: it lasts for the run only.
  palette_->SetFlags(ZPTrackerPalette::kDefaultFlags);
  EXPECT_FALSE(TrackerRetryFromPreviousFrame());
}

}  // namespace

namespace {

TEST_F(TrackerRetryTest, FlagsAreStoredUnderTheirNamesAndTheRetryBitIsNot) {
  palette_->SetFlags((ZPTrackerPalette::kDefaultFlags & ~ZPTrackerPalette::kFlagShowMatch) |
                     ZPTrackerPalette::kFlagRetryFromPrevious);
  ASSERT_EQ(app_->GetDataBase()->Save(), 1);
  std::ifstream file(app_->GetDataBase()->GetFilePath());
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("TrackerShowMatch"), std::string::npos);
  EXPECT_NE(text.find("AutoPan"), std::string::npos);

  // The next run reads the named bits back; the unnamed retry bit starts clear.
  app_.reset();
  app_ = std::make_unique<RecordingHost>();
  ZPTrackerPalette again;
  EXPECT_EQ(again.GetFlags(),
            ZPTrackerPalette::kDefaultFlags & ~ZPTrackerPalette::kFlagShowMatch);
}

}  // namespace

namespace {

constexpr double kPassesPi = 3.14159265358979323846;

// 60 rendered frames of a textured 64 × 64 patch (plane waves of random direction, phase and
// wavelength 6 to 20 pixels, luminance 0.5 ± about 0.2, sampled exactly at any position)
// moving along `path` over a background of fixed noise, each frame with its own added noise
// of standard deviation `sigma`.
class PatchSequence {
 public:
  static constexpr int32_t kFrames = 60;

  PatchSequence(std::function<Point(double)> path, double sigma, double turn = 0.0)
      : path_(std::move(path)) {
    constexpr int32_t kWidth = 200, kHeight = 150;
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Wave {
      double kx, ky, phase, amplitude;
    } waves[8];
    for (Wave& wave : waves) {
      const double angle = 2 * kPassesPi * unit(generator);
      const double frequency = 2 * kPassesPi / (6.0 + 14.0 * unit(generator));
      wave = {frequency * std::cos(angle), frequency * std::sin(angle), 2 * kPassesPi * unit(generator),
              0.08 + 0.04 * unit(generator)};
    }
    std::vector<double> background(kWidth * kHeight);
    for (double& v : background) v = 0.3 + 0.4 * unit(generator);
    std::normal_distribution<double> noise(0.0, sigma);
    for (int32_t frame = 0; frame < kFrames; ++frame) {
      Bitmap bitmap(AllocBitmapKW(kwBitmapRGBAFloat, kWidth, kHeight));
      const Point at = path_(frame);
      const double c = std::cos(turn * frame), s = std::sin(turn * frame);
      for (int32_t y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<float*>(bitmap->data + y * bitmap->rowBytes);
        for (int32_t x = 0; x < kWidth; ++x) {
          const double dx = x - at.x, dy = y - at.y;
          double v = background[y * kWidth + x];
          if (std::fabs(dx) < 32 && std::fabs(dy) < 32) {
            v = 0.5;
            const double u = c * dx + s * dy, w = c * dy - s * dx;
            for (const Wave& wave : waves)
              v += wave.amplitude * std::sin(wave.kx * u + wave.ky * w + wave.phase);
          }
          if (sigma > 0) v += noise(generator);
          for (int c = 0; c < 3; ++c) row[4 * x + c] = static_cast<float>(v);
          row[4 * x + 3] = 1.0f;
        }
      }
      frames_.push_back(std::move(bitmap));
    }
  }

  const KWBitmap* Render(double frame) const { return frames_.at(static_cast<size_t>(frame)).get(); }
  Point Truth(double frame) const { return path_(frame); }

 private:
  std::function<Point(double)> path_;
  std::vector<Bitmap> frames_;
};

struct TrackError {
  double largest = 0.0;
  double last = 0.0;
  double early = 0.0;  // the mean over frames 1 to 20
  double late = 0.0;   // the mean over the last 20 frames
};

// Tracks the patch from a reference key on its centre at frame 0 over all frames.
TrackError TrackPatch(const PatchSequence& sequence, int32_t type, int32_t box) {
  const Point start = sequence.Truth(0);
  ZPTracker tracker(1, 0.0, nullptr, start.x, start.y, nullptr);
  tracker.refType->SetValue(type, nullptr, 1, 0, static_cast<const char*>(nullptr));
  SetKey(tracker.refW.get(), box, 0);
  SetKey(tracker.refH.get(), box, 0);
  Analyse(tracker, sequence, 0, PatchSequence::kFrames - 1);
  TrackError error;
  for (int32_t frame = 1; frame < PatchSequence::kFrames; ++frame) {
    double x = 0, y = 0;
    if (!tracker.TrackedPosition(frame, &x, &y)) {
      ADD_FAILURE() << "no track at frame " << frame;
      return error;
    }
    const Point truth = sequence.Truth(frame);
    const double e = std::hypot(x - truth.x, y - truth.y);
    error.largest = std::max(error.largest, e);
    error.last = e;
    if (frame <= 20) error.early += e / 20;
    if (frame >= PatchSequence::kFrames - 20) error.late += e / 20;
  }
  return error;
}

// Fixed and adaptive references follow a still, a steadily moving and an accelerating patch
// over 60 frames, with and without noise, and the error does not build up from frame to frame.
TEST(TrackerSequenceTest, TracksStayOnTheTruthAndDoNotDrift) {
  const struct Motion {
    const char* name;
    std::function<Point(double)> path;
  } motions[] = {
      {"still", [](double) { return Point{80.4, 70.7}; }},
      {"steady", [](double t) { return Point{40.4 + 1.5 * t, 40.7 + 0.75 * t}; }},
      {"accelerating",
       [](double t) { return Point{40.4 + 0.3 * t + 0.02 * t * t, 40.7 + 0.1 * t + 0.01 * t * t}; }},
  };
  for (const Motion& motion : motions)
    for (const double sigma : {0.0, 0.02}) {
      const PatchSequence sequence(motion.path, sigma);
      for (const int32_t type : {ZPTracker::kRefFixed, ZPTracker::kRefAdaptive})
        for (const int32_t box : {20, 40}) {
          SCOPED_TRACE(testing::Message() << motion.name << ", noise " << sigma << ", "
                                          << (type == ZPTracker::kRefFixed ? "fixed" : "adaptive")
                                          << ", box " << box);
          const TrackError error = TrackPatch(sequence, type, box);
          // Without noise only the resampling errs, by a thousandth of a pixel. With noise
          // single matches of a 20 × 20 box of this texture err by up to a tenth, with a fixed
          // reference as well.
          EXPECT_LT(error.largest, sigma == 0.0 ? 0.002 : box == 40 ? 0.05 : 0.15);
          // An adaptive reference takes each match as its next one: no error may add up.
          EXPECT_LT(error.late, 1.5 * error.early + 0.001);
        }
    }
}

}  // namespace
