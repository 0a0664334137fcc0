/*
 * Draws motion paths from keyed channels and checks what comes out. Most tests go through Keys,
 * which fills up to three channels, and Draw, which builds a fresh path over the first few of them
 * and returns a recording of its lines and handles. Path segments and tangent lines are told apart
 * by colour alone. The last fixture instead draws through a real view context into a 40 by 40
 * bitmap and reads single pixels back.
 */
#include "timeline/motion_path.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "channels/channel.h"
#include "channels/curve_samples.h"
#include "platform/kw/native_bitmap.h"
#include "tests/channels/channel_fixture.h"
#include "tests/support/test_view.h"
#include "viewer/overlay.h"
#include "viewer/view_pane.h"

namespace {

// Records what a path draws, in document units.
class RecordingContext : public ZPMotionPath::DrawContext {
 public:
  struct Line {
    int32_t x1, y1, x2, y2;
    uint32_t colour, pattern;
  };
  void FitInViewport(double* /*x*/, double* /*y*/) override {}
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                uint32_t pattern) override {
    lines.push_back({x1, y1, x2, y2, colour, pattern});
  }
  void DrawHandle(double x, double y, int32_t /*filled*/, uint32_t /*colour*/) override {
    handles.push_back({x, y});
  }
  void DrawTangentHandle(double x, double y) override { tangents.push_back({x, y}); }

  // Counts the segments of the path itself; the green lines to the tangent handles land in the
  // same vector and must not be counted.
  int32_t PathLines() const {
    int32_t n = 0;
    for (const Line& line : lines)
      n += line.colour == ZPMotionPath::kXorColour;
    return n;
  }
  std::vector<Line> lines;
  std::vector<std::pair<double, double>> handles;
  std::vector<std::pair<double, double>> tangents;
};

// Keeps the frames of the path's samples.
class FramePath : public ZPMotionPath {
 public:
  using ZPMotionPath::ZPMotionPath;
  // Replaces the base step and leaves the samples unchanged. Clearing first means frames describes
  // only the latest call.
  void AdjustCoords(ZPCurveSamples& samples, DrawContext* /*context*/) override {
    frames.clear();
    for (int32_t i = 0; i < samples.GetNbSamples(); ++i)
      frames.push_back(samples.GetKeyframe(i));
  }
  std::vector<int32_t> frames;
};

class MotionPathTest : public ChannelHostTest {
 protected:
  void SetUp() override {
    ChannelHostTest::SetUp();
    // An unbounded range, because the keys carry values up to 2000000000 in one test.
    info_.min = -std::numeric_limits<double>::infinity();
    info_.max = std::numeric_limits<double>::infinity();
    info_.valueMul = 1;
    op_ = std::make_unique<RootedOperator>(1);
    for (int32_t i = 0; i < 3; ++i) {
      c_[i] = new ZPChannel(&op_->root, "c", &values_[i], &info_, 1, 10 + i);
      c_[i]->SetDynamicAllocation(1);  // the folder frees it
    }
  }
  void TearDown() override {
    // The folder frees the channels here, while the host that the base fixture sets up still
    // exists. The pointers in c_ dangle afterwards.
    op_.reset();
    ChannelHostTest::TearDown();
  }
  // Keys at `frames` on channel i, of interpolation `kind`.
  void Keys(int32_t i, std::vector<int32_t> frames, uint16_t kind = kIpolBezier) {
    // Only adds keys, so earlier ones stay. The value is the frame times i + 1: frame 10 gives 10,
    // 20 and 30 on the three channels. The product is an int32_t, which 1000000000 on channel 1
    // still fits as 2000000000, but on channel 2 would not.
    for (int32_t frame : frames)
      c_[i]->InsertKeyframe(frame, frame * (i + 1), 1, 0, 0);
    // Set after the keys are in, because the setting has to reach existing keys; the coefficients
    // are then recalculated to match it.
    c_[i]->SetDefaultInterpolation(kind, 1);
    c_[i]->RecalcChannelCoeffs();
  }
  RecordingContext Draw(int32_t channels) {
    // Each call replaces path_, so its frames belong to the latest Draw, while the returned
    // recording stays independent of later calls.
    list_.clear();
    for (int32_t i = 0; i < channels; ++i)
      list_.push_back(c_[i]);
    RecordingContext context;
    path_ = std::make_unique<FramePath>(list_, 1.0f);
    path_->DrawMotionPath(&context);
    return context;
  }

  ChannelInfo info_{};
  double values_[3] = {};
  ZPChannel* c_[3] = {};
  KWSTLList<ZPChannel*> list_;
  std::unique_ptr<FramePath> path_;
  std::unique_ptr<RootedOperator> op_;
};

TEST_F(MotionPathTest, OnlyMatchingKeyedChannelsDrawAPath) {
  EXPECT_TRUE(Draw(2).lines.empty());  // no keys
  Keys(0, {0, 10});
  Keys(1, {0, 5, 10});
  EXPECT_TRUE(Draw(1).lines.empty());  // one channel
  EXPECT_TRUE(Draw(2).lines.empty());  // different key counts
  // Leaves both channels with keys at 0 and 10, so the counts match and the path appears.
  c_[1]->DeleteKeyframe(5);
  EXPECT_EQ(Draw(2).PathLines(), 19);  // 20 samples over frames 0-10
  // The third channel needs the same two keys, otherwise the empty result below could come from
  // differing counts instead of the disabled flags.
  Keys(2, {0, 10});
  for (ZPChannel* c : c_)
    c->Disable();
  EXPECT_TRUE(Draw(3).lines.empty());  // X, Y and Z all off
  EXPECT_EQ(Draw(2).PathLines(), 19);  // two channels draw whatever their flags
}

TEST_F(MotionPathTest, ExpressionsTakeTheTimeRangeAndDropTheHandles) {
  Keys(0, {4});
  Keys(1, {4});
  EXPECT_TRUE(Draw(2).handles.empty());  // a single key
  // Keys would otherwise insert frame 4 a second time.
  c_[0]->DeleteKeyframe(4);
  c_[1]->DeleteKeyframe(4);
  Keys(0, {4, 8});
  Keys(1, {4, 8});
  RecordingContext drawn = Draw(2);
  // Four frames at two samples each make 8 samples, joined by 7 lines.
  EXPECT_EQ(drawn.PathLines(), 7);
  EXPECT_EQ(drawn.handles.size(), 2u);
  // One expression: the path runs from frame 0 to the time's end frame (0 without a shown
  // route), so only the keys and their handles remain.
  c_[0]->CreateExpression();
  drawn = Draw(2);
  EXPECT_EQ(drawn.PathLines(), 0);
  EXPECT_EQ(drawn.handles.size(), 2u);
  // Two: expression-driven, without keys or handles.
  c_[1]->CreateExpression();
  drawn = Draw(2);
  EXPECT_TRUE(drawn.handles.empty());
  EXPECT_TRUE(drawn.tangents.empty());
}

// Two samples a frame would be four billion samples here: the path takes a bounded number.
TEST_F(MotionPathTest, KeysABillionFramesApartDrawABoundedPath) {
  Keys(0, {0, 1000000000});
  Keys(1, {0, 1000000000});
  const RecordingContext drawn = Draw(2);
  EXPECT_GT(drawn.PathLines(), 1000);
  // The upper bound is 65536 lines, against some two billion samples at two a frame.
  EXPECT_LE(drawn.PathLines(), 1 << 16);
  // Must stop the test when it fails, since front and back are undefined on an empty vector.
  ASSERT_FALSE(path_->frames.empty());
  EXPECT_EQ(path_->frames.front(), 0);
  // However widely the samples are spaced, the last one has to hit the last key exactly.
  EXPECT_EQ(path_->frames.back(), 1000000000);
}

TEST_F(MotionPathTest, TwoKeysOneFrameApartGiveTwoSamples) {
  Keys(0, {3, 4});
  Keys(1, {3, 4});
  const RecordingContext drawn = Draw(2);
  // Two samples for the single frame between the keys, both on whole frames, hence one line.
  EXPECT_EQ(path_->frames, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(drawn.PathLines(), 1);
  EXPECT_EQ(drawn.lines.back().pattern, ZPMotionPath::kSolid);
}

TEST_F(MotionPathTest, HandlesNeedBezierOrHermiteKeysOnBothAxes) {
  Keys(0, {0, 10, 20}, kIpolBezier);
  Keys(1, {0, 10, 20}, 1);
  RecordingContext drawn = Draw(2);
  // The three key handles do not depend on the interpolation; only the tangent handles vanish when
  // one axis has another kind.
  EXPECT_EQ(drawn.handles.size(), 3u);
  EXPECT_TRUE(drawn.tangents.empty());

  c_[1]->SetDefaultInterpolation(kIpolHermite, 1);
  c_[1]->RecalcChannelCoeffs();
  drawn = Draw(2);
  // The first key has no in handle, the last no out handle.
  ASSERT_EQ(drawn.tangents.size(), 4u);
  // The first tangent recorded is the out handle of the first key: its offset tanY2 is added to
  // the key's value, with channel 0 giving x and channel 1 giving y.
  const ChannelData* x0 = c_[0]->GetKeyframe(0);
  const ChannelData* y0 = c_[1]->GetKeyframe(0);
  EXPECT_DOUBLE_EQ(drawn.tangents[0].first, x0->value + x0->tanY2);
  EXPECT_DOUBLE_EQ(drawn.tangents[0].second, y0->value + y0->tanY2);
  int32_t green = 0;
  for (const auto& line : drawn.lines)
    green += line.colour == ZPMotionPath::kGreen;
  // One green line for each of the four tangent handles.
  EXPECT_EQ(green, 4);
}

// A view whose document is its pixels, over a black display bitmap.
class MotionPathViewTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallTestDisplayHooks();
    KWRectT<int32_t> rect{0, 0, 40, 40};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    view_ = std::make_unique<DisplayView>(pane_.get());
    view_->SetContentSize(0, 0, 40, 40);
    view_->SetTransformation();
    display_ = AllocNativeBitmapKW(32, 40, 40);
    // Starts all black, so a pixel reading 0 later means nothing is drawn there.
    FillBitmapKW(display_, 0);
    view_->display = display_;
  }
  void TearDown() override {
    // The view goes before the pane it was built on, and both go before the bitmap, to which the
    // view still holds a pointer.
    view_.reset();
    pane_.reset();
    FreeNativeBitmapKW(display_);
    SetDisplayHooksKW(nullptr);
  }
  // Masks off the top byte, so only the 24 colour bits are compared.
  uint32_t At(int32_t x, int32_t y) const { return GetNativePixelKW(display_, x, y) & 0xFFFFFF; }

  class DisplayView : public PlainView {
   public:
    using PlainView::PlainView;
    KWNativeBitmap* GetDisplayBitmap() override { return display; }
    // Borrowed: the fixture allocates and frees the bitmap.
    KWNativeBitmap* display = nullptr;
  };
  std::unique_ptr<ZPViewPane> pane_;
  std::unique_ptr<DisplayView> view_;
  KWNativeBitmap* display_ = nullptr;
};

TEST_F(MotionPathViewTest, HandlesAndDiamondsLandOnTheOverlay) {
  ZPOverlay* overlay = view_->CreateOverlay();
  ZPMotionPath::ViewDrawContext context(overlay, view_.get());
  EXPECT_EQ(context.GetOverlay(), overlay);
  double x = 10.6, y = 10.2;
  context.FitInViewport(&x, &y);
  // The point already lies inside the view, so fitting leaves even its fraction alone.
  EXPECT_DOUBLE_EQ(x, 10.6);
  context.DrawHandle(x, y, 0, 0xFFFFFF);
  // The corners at 7 and 13 show a square reaching 3 pixels from centre 10: 10.6 is cut to 10, as
  // rounding to 11 would put the corners at 8 and 14.
  EXPECT_EQ(At(7, 7), 0xFFFFFFu);
  EXPECT_EQ(At(13, 13), 0xFFFFFFu);
  EXPECT_EQ(At(10, 10), 0u);  // hollow
  context.DrawHandle(30, 10, 1, 0xFFFFFF);
  EXPECT_EQ(At(30, 10), 0xFFFFFFu);
  context.DrawTangentHandle(10, 30);
  EXPECT_EQ(At(10, 27), 0x00FF00u);
  EXPECT_EQ(At(7, 30), 0x00FF00u);
  // Beside the top tip at (10, 27) the row is empty, which tells the diamond from a square.
  EXPECT_EQ(At(9, 27), 0u);
  EXPECT_EQ(At(10, 33), 0x00FF00u);
  // Dashed lines leave gaps; solid ones do not.
  context.DrawLine(0, 20, 31, 20, 0xFFFFFF, ZPMotionPath::kDashed);
  // The pattern begins with a drawn pixel at the line's start, and pixel 4 falls into the first
  // gap.
  EXPECT_EQ(At(0, 20), 0xFFFFFFu);
  EXPECT_EQ(At(4, 20), 0u);
  context.DrawLine(0, 37, 31, 37, 0xFFFFFF, ZPMotionPath::kSolid);
  EXPECT_NE(At(4, 37), 0u);
  overlay->Clear();
  // Read from the display bitmap itself: Clear has to bring back the black under the filled
  // handle.
  EXPECT_EQ(At(30, 10), 0u);
}

}  // namespace
