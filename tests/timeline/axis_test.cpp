#include "timeline/axis.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "display/text_painter.h"
#include "platform/kw/native_bitmap.h"

namespace {

// Remembers each label drawn; every character 7 pixels wide (`advance`), lines 12 high.
class RecordingPainter : public ZPTextPainter {
 public:
  struct Label {
    std::string text;
    int32_t x;
    int32_t y;
    int32_t font;
  };
  explicit RecordingPainter(int32_t advance = 7) : advance_(advance) {}
  int32_t TextWidth(const char* text, int32_t) const override {
    return static_cast<int32_t>(std::string(text).size()) * advance_;
  }
  int32_t TextHeight(int32_t) const override { return 12; }
  void DrawText(KWNativeBitmap*, int32_t x, int32_t y, const char* text, int32_t font,
                uint32_t) const override {
    labels.push_back({text, x, y, font});
  }
  mutable std::vector<Label> labels;

 private:
  int32_t advance_;
};

struct BitmapDeleter {
  void operator()(KWNativeBitmap* b) const { FreeNativeBitmapKW(b); }
};
using Bitmap = std::unique_ptr<KWNativeBitmap, BitmapDeleter>;

// A horizontal axis over 0–100 on 300 pixels: step 10 at 3 pixels per unit.
ZPAxis HundredOnThreeHundred(int32_t orientation = ZPAxis::Horizontal) {
  ZPAxis axis(orientation);
  axis.SetRange(0, 100);
  axis.SetViewLength(300);
  return axis;
}

TEST(AxisTest, DefaultsAndMappingInBothOrientations) {
  ZPAxis h(ZPAxis::Horizontal), v(ZPAxis::Vertical);
  double start = -1, end = -1;
  h.GetRange(&start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(h.GetDispalyScale(), 1.0);
  EXPECT_EQ(h.GetViewWidth(), 20);
  EXPECT_EQ(v.GetViewWidth(), 40);
  EXPECT_EQ(h.GetGridColor(), 0x707070u);
  EXPECT_EQ(h.GetMinStepSpacing(), 30u);
  EXPECT_EQ(h.GetMaxStepSpacing(), 75u);
  EXPECT_EQ(h.GetStepSizes(),
            (std::vector<double>{1, 2, 5, 10, 20, 40, 80, 100, 200, 500, 1000, 2000, 5000}));
  // An empty range keeps scale 1 and pan 0 through the first view length.
  h.SetViewLength(200);
  v.SetViewLength(200);
  EXPECT_EQ(h.GetStep(), 0);
  EXPECT_DOUBLE_EQ(h.Transform(30), 30);
  EXPECT_DOUBLE_EQ(v.Transform(30), 170);
  EXPECT_DOUBLE_EQ(v.InvTransform(170), 30);
  EXPECT_DOUBLE_EQ(h.InvTransform(30), 30);
  h.ShowLabels(false);
  EXPECT_EQ(h.ViewWidth(), 2);
  EXPECT_EQ(h.GetViewWidth(), 20);

  // Copies own their step sizes.
  ZPAxis copy = h;
  h.SetStepSize(7);
  EXPECT_EQ(copy.GetStepSizes().size(), 13u);
  EXPECT_EQ(h.GetStepSizes(), std::vector<double>{7});
}

TEST(AxisTest, StepSizesRefuseBadTables) {
  ZPAxis axis(ZPAxis::Horizontal);
  const double bad[] = {1, 0, 5};
  const double nan[] = {std::numeric_limits<double>::quiet_NaN()};
  axis.SetStepSizes(bad, 3);
  axis.SetStepSizes(nan, 1);
  axis.SetStepSizes(bad, 0);
  EXPECT_EQ(axis.GetStepSizes().size(), 13u);
  const double kept[] = {5, 1};
  axis.SetStepSizes(kept, 2);
  EXPECT_EQ(axis.GetStepSizes(), (std::vector<double>{5, 1}));  // the given order
}

TEST(AxisTest, RescaleQuantisesTowardsTheTarget) {
  ZPAxis axis = HundredOnThreeHundred();
  EXPECT_DOUBLE_EQ(axis.GetStep(), 10);
  EXPECT_DOUBLE_EQ(axis.Scale(), 3);
  // A later view length only stores the length.
  axis.SetViewLength(600);
  EXPECT_DOUBLE_EQ(axis.Scale(), 3);
  axis.SetViewLength(300);

  // Inwards: the smallest candidate not below 4.55 is 46 pixels per 10 units.
  axis.Rescale(4.55);
  EXPECT_DOUBLE_EQ(axis.Scale(), 4.6);
  EXPECT_DOUBLE_EQ(axis.GetStep(), 10);
  // Outwards: the largest candidate not above.
  axis.Rescale(4.55);
  EXPECT_DOUBLE_EQ(axis.Scale(), 4.5);
  // Never more than the whole range: 0.1 is raised to the fit scale.
  axis.Rescale(0.1);
  EXPECT_DOUBLE_EQ(axis.Scale(), 3);
  axis.Zoom(2);
  EXPECT_DOUBLE_EQ(axis.Scale(), 6);
  EXPECT_DOUBLE_EQ(axis.GetStep(), 5);

  // Refused targets and ranges change nothing.
  for (double target : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
    axis.Rescale(target);
    EXPECT_DOUBLE_EQ(axis.Scale(), 6);
  }
  // A target below every candidate (30 / 5000 pixels per unit) keeps the old scale and step.
  axis.SetRange(0, 1e9);
  axis.Rescale(1e-7);
  EXPECT_DOUBLE_EQ(axis.Scale(), 6);
  EXPECT_DOUBLE_EQ(axis.GetStep(), 5);
  axis.SetRange(4, 4);
  axis.Rescale(1);
  EXPECT_DOUBLE_EQ(axis.Scale(), 6);

  // The display scale counts: one step of 10 displayed units over 30 pixels at 1 unit = 10.
  ZPAxis shown(ZPAxis::Horizontal);
  shown.SetDisplayScale(10);
  shown.SetRange(0, 10);
  shown.SetViewLength(300);
  EXPECT_DOUBLE_EQ(shown.GetStep(), 10);
  EXPECT_DOUBLE_EQ(shown.Scale(), 30);
  EXPECT_DOUBLE_EQ(shown.VisibleEnd(), 100);
}

TEST(AxisTest, PanStaysInsideTheRange) {
  ZPAxis axis = HundredOnThreeHundred();
  axis.Rescale(6);  // 50 units shown
  axis.PanTo(90);
  EXPECT_DOUBLE_EQ(axis.GetPanOffset(), 50);
  EXPECT_DOUBLE_EQ(axis.VisibleStart(), 50);
  EXPECT_DOUBLE_EQ(axis.VisibleEnd(), 100);
  axis.PanTo(-5);
  EXPECT_DOUBLE_EQ(axis.GetPanOffset(), 0);
  axis.PanRelative(12.5);
  EXPECT_DOUBLE_EQ(axis.GetPanOffset(), 12.5);
  EXPECT_DOUBLE_EQ(axis.Transform(20), 45);
  // A range shorter than the view shows its start.
  axis.SetRange(0, 10);
  axis.PanTo(5);
  EXPECT_DOUBLE_EQ(axis.GetPanOffset(), 0);
}

// ShowRange takes in the whole span, centred, zoomed in or out from where the axis was, and
// also for spans longer than any tabled step can show; a bad span changes nothing.
TEST(AxisTest, ShowRangeShowsTheWholeSpanCentred) {
  struct Case {
    double start, end;
  };
  for (const Case& c : {Case{80, 200}, Case{-3, 593}, Case{99, 101}, Case{0, 1e7}}) {
    ZPAxis axis(ZPAxis::Vertical);
    axis.SetRange(0, 100);
    axis.SetViewLength(300);
    axis.Rescale(30);  // zoomed in on 10 units
    axis.ShowRange(c.start, c.end);
    SCOPED_TRACE(c.start);
    EXPECT_LE(axis.GetVisibleStart(), c.start);
    EXPECT_GE(axis.GetVisibleEnd(), c.end * (1 - 1e-12));
    EXPECT_NEAR(axis.GetVisibleStart() + axis.GetVisibleEnd(), c.start + c.end,
                1e-9 * (c.end - c.start));
    // Not so far out that the span shrinks to a sliver of the view.
    EXPECT_GT(c.end - c.start, axis.GetVisibleSpan() / 3);
    // The range is the view: the whole of it shows and panning moves nothing.
    axis.PanRelative(1);
    EXPECT_DOUBLE_EQ(axis.GetPanOffset(), axis.GetMinimum());
  }
  ZPAxis axis(ZPAxis::Vertical);
  axis.SetRange(0, 100);
  axis.SetViewLength(300);
  axis.ShowRange(5, 5);
  axis.ShowRange(std::numeric_limits<double>::quiet_NaN(), 5);
  EXPECT_DOUBLE_EQ(axis.GetMinimum(), 0);
  EXPECT_DOUBLE_EQ(axis.GetMaximum(), 100);
}

TEST(AxisTest, DrawSkipsTheTickAtTheViewLength) {
  ZPAxis axis = HundredOnThreeHundred();
  RecordingPainter painter;
  axis.SetTextPainter(&painter);
  axis.SetTextColor(0xFFFFFF);
  Bitmap bitmap(AllocNativeBitmapKW(32, 400, 150));
  const KWRectT<long> plot{50, 10, 300, 100};
  axis.Draw(bitmap.get(), plot);
  // 0 … 90: the tick at 100 falls on pixel 300, the view length.
  ASSERT_EQ(painter.labels.size(), 10u);
  EXPECT_EQ(painter.labels.front().text, "0");
  EXPECT_EQ(painter.labels.back().text, "90");
  EXPECT_EQ(painter.labels.front().x, 47);  // centred on its tick
  EXPECT_EQ(painter.labels[1].x, 80 - 7);  // "10" is 14 pixels wide
  EXPECT_EQ(painter.labels[1].y, 112);
  EXPECT_EQ(GetNativePixelKW(bitmap.get(), 80, 50), 0x707070u);     // grid
  EXPECT_EQ(GetNativePixelKW(bitmap.get(), 80, 111), 0xFFFFFFu);    // tick below the plot
  EXPECT_EQ(GetNativePixelKW(bitmap.get(), 200, 109), 0xFFFFFFu);   // base line
  EXPECT_NE(GetNativePixelKW(bitmap.get(), 350, 50), 0x707070u);    // no tick at 100

  // Nothing for an empty range, an empty view or no step yet.
  RecordingPainter none;
  ZPAxis fresh(ZPAxis::Horizontal);
  fresh.SetTextPainter(&none);
  fresh.SetViewLength(300);
  fresh.Draw(bitmap.get(), plot);
  ZPAxis empty = HundredOnThreeHundred();
  empty.SetTextPainter(&none);
  empty.SetViewLength(0);
  empty.Draw(bitmap.get(), plot);
  EXPECT_TRUE(none.labels.empty());
}

TEST(AxisTest, LabelDecimalsFollowTheSpansLogarithm) {
  // 0–1 on 300 pixels with tenths: the span 1 gives 3 decimals.
  ZPAxis unit(ZPAxis::Vertical);
  const double tenths[] = {0.1, 0.2, 0.5};
  unit.SetStepSizes(tenths, 3);
  unit.SetRange(0, 1);
  unit.SetViewLength(300);
  RecordingPainter painter;
  unit.SetTextPainter(&painter);
  Bitmap bitmap(AllocNativeBitmapKW(32, 400, 400));
  unit.Draw(bitmap.get(), KWRectT<long>{50, 10, 300, 300});
  ASSERT_FALSE(painter.labels.empty());
  // 0 lies on pixel 300, the view length, and is skipped; labels are right-aligned in the
  // 40-pixel band and centred on their tick.
  EXPECT_EQ(painter.labels.front().text, "0.100");
  EXPECT_EQ(painter.labels.front().x, 40 - 35 - 3);
  EXPECT_EQ(painter.labels.front().y, 10 + static_cast<int32_t>(unit.Transform(0.1)) - 6);
  EXPECT_EQ(painter.labels.back().text, "1.000");

  // 0–100 gives none, and a label as wide as the band switches to font 1 for the rest.
  ZPAxis hundred = HundredOnThreeHundred(ZPAxis::Vertical);
  RecordingPainter wide(14);
  hundred.SetTextPainter(&wide);
  hundred.Draw(bitmap.get(), KWRectT<long>{50, 10, 300, 300});
  ASSERT_FALSE(wide.labels.empty());
  EXPECT_EQ(wide.labels.back().text, "100");
  for (const auto& label : wide.labels)
    EXPECT_EQ(label.font, label.text.size() * 14 >= 40 ? 1 : 0) << label.text;
}

}  // namespace
