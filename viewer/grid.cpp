// The grid's zoom-adapted spacing, its drawing into display bitmaps and through kwgl, and its
// snapping.

#include "viewer/grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/preference_manager.h"
#include "core/services.h"
#include "platform/gl/gl.h"
#include "viewer/aid_pen.h"
#include "viewer/view.h"

namespace {

// Lines closer than this many view pixels are thinned out.
constexpr int32_t kMinViewDistance = 4;
// Doubling stops here: a spacing of 2^30 document units is off any document.
constexpr int64_t kMaxSpacing = int64_t{1} << 30;
constexpr uint32_t kDefaultSnapTolerance = 25;

// A double as a document coordinate of the drawing, clamped first so that the conversion is
// defined.
int32_t ToLong(double v) {
  if (std::isnan(v))
    return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Draws into a display bitmap with pixels packed once per colour. The lines are gathered and
// written in one pass down the rows when the drawing ends: a column at a time would touch a
// new cache line with every pixel of a large display, and a pass per kind of line would bring
// every row back from memory again.
class GridDrawUtilityBitmap final : public ZPGrid::GridDrawUtility {
 public:
  GridDrawUtilityBitmap(const ZPView& view, KWNativeBitmap& bitmap)
      : view_(view), bitmap_(bitmap), verticalPen_(&bitmap, 0), horizontalPen_(&bitmap, 0) {}
  ~GridDrawUtilityBitmap() override {
    switch (verticalPen_.Bytes()) {
      case 4: Flush<4>(); break;
      case 3: Flush<3>(); break;
      case 2: Flush<2>(); break;
      default: Flush<1>(); break;
    }
  }

  void DrawVerticalLine(int32_t x, int32_t docHeight) override { Vertical(x, docHeight, 1, 0); }
  void DrawVerticalStippledLine(int32_t x, int32_t docHeight) override {
    Vertical(x, docHeight, 2, 0);
  }
  void DrawVerticalDots(int32_t x, int32_t docHeight, int32_t dotSpacing) override {
    int32_t d0x = 0;
    int32_t d0y = 0;
    int32_t d1x = 0;
    int32_t d1y = dotSpacing;
    view_.DoctoViewCoords(&d0x, &d0y);
    view_.DoctoViewCoords(&d1x, &d1y);
    const int64_t d = int64_t{d1y} - d0y;
    if (d <= 0 || d > bitmap_.height)
      return;
    Vertical(x, docHeight, static_cast<int32_t>(d), 1);
  }
  void DrawHorizontalLine(int32_t y, int32_t docWidth) override { Horizontal(y, docWidth, 1); }
  void DrawHorizontalStippledLine(int32_t y, int32_t docWidth) override {
    Horizontal(y, docWidth, 2);
  }
  void SetVerticalColor(uint32_t color) override { verticalPen_ = ZPAidPen(&bitmap_, color); }
  void SetHorizontalColor(uint32_t color) override {
    horizontalPen_ = ZPAidPen(&bitmap_, color);
  }

 private:
  // Vertical lines or dot columns sharing their rows and pen: pixels at rows first,
  // first + step, … below end in every column of xs. The lines of one grid share a few row
  // patterns, so a row is tested once per pattern, not once per column.
  struct Columns {
    int64_t first;
    int64_t end;
    int32_t step;
    ZPAidPen pen;
    std::vector<int32_t> xs;
  };
  // A horizontal line: every step-th pixel of row y from x0 below x1.
  struct Run {
    int32_t y;
    int32_t x0;
    int32_t x1;
    int32_t step;
    ZPAidPen pen;
  };

  void Vertical(int32_t x, int32_t docHeight, int32_t step, int32_t skipFirst) {
    int32_t vx = x;
    int32_t vy0 = 0;
    int32_t ignored = 0;
    int32_t vy1 = docHeight;
    view_.DoctoViewCoords(&vx, &vy0);
    view_.DoctoViewCoords(&ignored, &vy1);
    if (vx < 0 || vx >= bitmap_.width)
      return;
    // Dots start one spacing below the top of the document.
    int64_t first = int64_t{vy0} + int64_t{skipFirst} * step;
    // Lines start at the top of the bitmap when the document starts above it, stippled ones
    // keeping their parity; dots keep their places on the main lines.
    if (first < 0)
      first = skipFirst ? first + (-first + step - 1) / step * step : (step == 2 ? first & 1 : 0);
    const int64_t end = std::min<int64_t>(vy1, bitmap_.height);
    if (first >= end)
      return;
    for (Columns& group : columns_)
      if (group.first == first && group.end == end && group.step == step &&
          group.pen == verticalPen_) {
        group.xs.push_back(vx);
        return;
      }
    columns_.push_back({first, end, step, verticalPen_, {vx}});
  }

  void Horizontal(int32_t y, int32_t docWidth, int32_t step) {
    int32_t vx0 = 0;
    int32_t vy = y;
    int32_t vx1 = docWidth;
    int32_t ignored = 0;
    view_.DoctoViewCoords(&vx0, &vy);
    view_.DoctoViewCoords(&vx1, &ignored);
    if (vy < 0 || vy >= bitmap_.height)
      return;
    const int32_t x0 = std::max(vx0, 0);
    const int32_t x1 = std::min(vx1, bitmap_.width);
    if (x0 < x1)
      runs_.push_back({vy, x0, x1, step, horizontalPen_});
  }

  // Row by row, the vertical lines crossing it and then the horizontal lines on it, in the
  // order they were drawn (horizontal lines over vertical ones).
  template <int B>
  void Flush() {
    if (columns_.empty() && runs_.empty())
      return;
    std::stable_sort(runs_.begin(), runs_.end(),
                     [](const Run& a, const Run& b) { return a.y < b.y; });
    int64_t top = bitmap_.height;
    int64_t bottom = 0;
    for (const Columns& group : columns_) {
      top = std::min(top, group.first);
      bottom = std::max(bottom, group.end);
    }
    if (!runs_.empty()) {
      top = std::min<int64_t>(top, runs_.front().y);
      bottom = std::max<int64_t>(bottom, runs_.back().y + 1);
    }
    auto next = runs_.begin();
    for (int64_t y = top; y < bottom; ++y) {
      uint8_t* row = NativePixelAddressKW(&bitmap_, 0, static_cast<int32_t>(y));
      for (const Columns& group : columns_) {
        if (y < group.first || y >= group.end)
          continue;
        const int64_t offset = y - group.first;
        if (group.step == 2 ? (offset & 1) != 0 : group.step > 2 && offset % group.step != 0)
          continue;
        // A copy of the pen in a local: stores through the row's bytes could otherwise alias
        // the group's pen and make the compiler read it again for every pixel.
        const ZPAidPen pen = group.pen;
        for (int32_t x : group.xs)
          pen.Store<B>(row + int64_t{x} * B);
      }
      for (; next != runs_.end() && next->y == y; ++next) {
        const ZPAidPen pen = next->pen;
        const int32_t x1 = next->x1;
        const int32_t step = next->step;
        int32_t x = next->x0;
        if constexpr (B == 4)
          x = StoreRun4(row, x, x1, step, pen);
        for (; x < x1; x += step)
          pen.Store<B>(row + int64_t{x} * B);
      }
    }
  }

  // A run of a 32-bit row four pixels at a time, solid (step 1) or every other pixel (step
  // 2), each pixel's fourth byte kept; answers where the rest of the run starts.
  static int32_t StoreRun4(uint8_t* row, int32_t x, int32_t x1, int32_t step,
                           const ZPAidPen& pen) {
    if (step != 1 && step != 2)
      return x;
    typedef uint32_t Pixels4 __attribute__((vector_size(16)));
    uint32_t probe = 0;
    pen.Store<4>(reinterpret_cast<uint8_t*>(&probe));
    const uint32_t colour = probe & 0x00FFFFFFu;
    // Lanes the run leaves as they are keep all their bits.
    const Pixels4 keep = step == 1 ? Pixels4{0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u}
                                   : Pixels4{0xFF000000u, ~0u, 0xFF000000u, ~0u};
    const Pixels4 paint = step == 1 ? Pixels4{colour, colour, colour, colour}
                                    : Pixels4{colour, 0, colour, 0};
    for (; x + 3 < x1; x += 4) {
      Pixels4 p;
      std::memcpy(&p, row + int64_t{x} * 4, sizeof p);
      p = (p & keep) | paint;
      std::memcpy(row + int64_t{x} * 4, &p, sizeof p);
    }
    return x;
  }

  const ZPView& view_;
  KWNativeBitmap& bitmap_;
  ZPAidPen verticalPen_;
  ZPAidPen horizontalPen_;
  std::vector<Columns> columns_;
  std::vector<Run> runs_;
};

// Draws through the current kwgl target; GL y counts from the bottom of the viewport.
class GridDrawUtilityGL final : public ZPGrid::GridDrawUtility {
 public:
  GridDrawUtilityGL(const ZPView& view, int32_t viewportWidth, int32_t viewportHeight)
      : view_(view), width_(viewportWidth), height_(viewportHeight) {}

  void DrawVerticalLine(int32_t x, int32_t docHeight) override { Vertical(x, docHeight, false); }
  void DrawVerticalStippledLine(int32_t x, int32_t docHeight) override {
    Vertical(x, docHeight, true);
  }
  void DrawVerticalDots(int32_t x, int32_t docHeight, int32_t dotSpacing) override {
    int32_t vx = 0;
    int32_t vy0 = 0;
    int32_t vy1 = 0;
    if (!Column(x, docHeight, vx, vy0, vy1))
      return;
    int32_t d0x = 0;
    int32_t d0y = 0;
    int32_t d1x = 0;
    int32_t d1y = dotSpacing;
    view_.DoctoViewCoords(&d0x, &d0y);
    view_.DoctoViewCoords(&d1x, &d1y);
    const int64_t d = int64_t{d1y} - d0y;
    if (d <= 0)
      return;
    const int64_t end = std::min<int64_t>(vy1, height_);
    kwgl::glBegin(kwgl::GL_POINTS);
    for (int64_t y = int64_t{vy0} + d; y < end; y += d)
      if (y >= 0)
        kwgl::glVertex2i(vx, static_cast<int32_t>(height_ - y));
    kwgl::glEnd();
  }
  void DrawHorizontalLine(int32_t y, int32_t docWidth) override {
    Horizontal(y, docWidth, false);
  }
  void DrawHorizontalStippledLine(int32_t y, int32_t docWidth) override {
    Horizontal(y, docWidth, true);
  }
  void SetVerticalColor(uint32_t color) override { Color(color); }
  void SetHorizontalColor(uint32_t color) override { Color(color); }

 private:
  static void Color(uint32_t color) {
    constexpr float kScale = 0.00392156862745098F;
    kwgl::glColor3f(static_cast<float>(color >> 16 & 0xFF) * kScale,
                    static_cast<float>(color >> 8 & 0xFF) * kScale,
                    static_cast<float>(color & 0xFF) * kScale);
  }
  bool Column(int32_t x, int32_t docHeight, int32_t& vx, int32_t& vy0, int32_t& vy1) const {
    vx = x;
    vy0 = 0;
    int32_t ignored = 0;
    vy1 = docHeight;
    view_.DoctoViewCoords(&vx, &vy0);
    view_.DoctoViewCoords(&ignored, &vy1);
    return vx >= 0 && vx < width_;
  }
  static void Segment(bool stippled, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    kwgl::glLineWidth(1.0F);
    if (stippled) {
      kwgl::glEnable(kwgl::GL_LINE_STIPPLE);
      kwgl::glLineStipple(1, 0x5555);
    }
    kwgl::glBegin(kwgl::GL_LINES);
    kwgl::glVertex2i(x0, y0);
    kwgl::glVertex2i(x1, y1);
    kwgl::glEnd();
    if (stippled)
      kwgl::glDisable(kwgl::GL_LINE_STIPPLE);
  }
  void Vertical(int32_t x, int32_t docHeight, bool stippled) {
    int32_t vx = 0;
    int32_t vy0 = 0;
    int32_t vy1 = 0;
    if (!Column(x, docHeight, vx, vy0, vy1))
      return;
    vy0 = std::max(vy0, 0);
    vy1 = std::min(vy1, height_);
    if (vy0 >= vy1)
      return;
    Segment(stippled, vx, height_ - vy0, vx, height_ - vy1);
  }
  void Horizontal(int32_t y, int32_t docWidth, bool stippled) {
    int32_t vx0 = 0;
    int32_t vy = y;
    int32_t vx1 = docWidth;
    int32_t ignored = 0;
    view_.DoctoViewCoords(&vx0, &vy);
    view_.DoctoViewCoords(&vx1, &ignored);
    if (vy < 0 || vy >= height_)
      return;
    vx0 = std::max(vx0, 0);
    vx1 = std::min(vx1, width_);
    if (vx0 >= vx1)
      return;
    Segment(stippled, vx0, height_ - vy, vx1, height_ - vy);
  }

  const ZPView& view_;
  int32_t width_;
  int32_t height_;
};

}  // namespace

int32_t ZPGrid::ComputeSpacing(uint32_t spacing, bool alongX) const {
  // A spacing of 0 (from a settings file) would double for ever.
  int64_t s = std::clamp<int64_t>(spacing, 1, kMaxSpacing);
  if (!view_)
    return static_cast<int32_t>(s);
  while (s < kMaxSpacing) {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = alongX ? static_cast<int32_t>(s) : 0;
    int32_t y1 = alongX ? 0 : static_cast<int32_t>(s);
    view_->DoctoViewCoords(&x0, &y0);
    view_->DoctoViewCoords(&x1, &y1);
    const int64_t distance = alongX ? int64_t{x1} - x0 : int64_t{y1} - y0;
    if (std::llabs(distance) > kMinViewDistance)
      break;
    s *= 2;
  }
  return static_cast<int32_t>(s);
}

void ZPGrid::ComputeSubdivisions(int32_t spacing, uint32_t subdivisions, bool alongX,
                                 int32_t& count, double& step) const {
  // A count of 0 (from a settings file) would divide by zero.
  count = static_cast<int32_t>(std::clamp<uint32_t>(subdivisions, 1, 1u << 20));
  step = static_cast<double>(spacing) / count;
  if (!view_)
    return;
  for (;;) {
    const int32_t t = ToLong(std::trunc(step));
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = alongX ? t : 0;
    int32_t y1 = alongX ? 0 : t;
    view_->DoctoViewCoords(&x0, &y0);
    view_->DoctoViewCoords(&x1, &y1);
    const int64_t distance = alongX ? int64_t{x1} - x0 : int64_t{y1} - y0;
    if (std::llabs(distance) > kMinViewDistance || count < 2)
      return;
    count /= 2;
    step = static_cast<double>(spacing) / count;
  }
}

int32_t ZPGrid::ComputeVerticalGridSpacing() const {
  return ComputeSpacing(vertical_.spacing, true);
}

int32_t ZPGrid::ComputeHorizontalGridSpacing() const {
  return ComputeSpacing(horizontal_.spacing, false);
}

void ZPGrid::ComputeVerticalGridSubdivisions(int32_t spacing, int32_t& count,
                                             double& step) const {
  ComputeSubdivisions(spacing, vertical_.subdivisions, true, count, step);
}

void ZPGrid::ComputeHorizontalGridSubdivisions(int32_t spacing, int32_t& count,
                                               double& step) const {
  ComputeSubdivisions(spacing, horizontal_.subdivisions, false, count, step);
}

void ZPGrid::Draw(GridDrawUtility& utility, int32_t width, int32_t height) const {
  double dw = width;
  double dh = height;
  view_->BitmaptoDocCoords(&dw, &dh);
  const int64_t W = ToLong(dw);
  const int64_t H = ToLong(dh);
  const int32_t docWidth = static_cast<int32_t>(W);
  const int32_t docHeight = static_cast<int32_t>(H);

  utility.SetVerticalColor(vertical_.color);
  const int64_t a = ComputeVerticalGridSpacing();
  const int64_t b = ComputeHorizontalGridSpacing();
  const uint32_t vs = vertical_.style;
  const uint32_t hs = horizontal_.style;
  // Dots stand at the crossings of the main lines, so they need both directions dotted.
  if (a < W && (vs != 3 || hs == 3)) {
    int32_t count = 1;
    double step = 0.0;
    ComputeVerticalGridSubdivisions(static_cast<int32_t>(a), count, step);
    for (int64_t x = 0; x < W; x += a) {
      const int32_t lx = static_cast<int32_t>(x);
      if (x != 0) {
        if (vs == 2)
          utility.DrawVerticalStippledLine(lx, docHeight);
        else if (vs == 3)
          utility.DrawVerticalDots(lx, docHeight, static_cast<int32_t>(b));
        else
          utility.DrawVerticalLine(lx, docHeight);
      }
      if (vs == 3 || count <= 1)
        continue;
      for (int32_t i = 1; i <= count; ++i) {
        const double sub = std::trunc(static_cast<double>(x) + i * step);
        if (sub >= static_cast<double>(W))
          break;
        utility.DrawVerticalStippledLine(ToLong(sub), docHeight);
      }
    }
  }

  utility.SetHorizontalColor(horizontal_.color);
  if (b >= H || hs == 3)
    return;
  int32_t count = 1;
  double step = 0.0;
  ComputeHorizontalGridSubdivisions(static_cast<int32_t>(b), count, step);
  for (int64_t y = 0; y < H; y += b) {
    const int32_t ly = static_cast<int32_t>(y);
    if (y != 0) {
      if (hs == 2)
        utility.DrawHorizontalStippledLine(ly, docWidth);
      else
        utility.DrawHorizontalLine(ly, docWidth);
    }
    if (count <= 1)
      continue;
    for (int32_t i = 1; i <= count; ++i) {
      const double sub = std::trunc(static_cast<double>(y) + i * step);
      if (sub >= static_cast<double>(H))
        break;
      utility.DrawHorizontalStippledLine(ToLong(sub), docWidth);
    }
  }
}

void ZPGrid::Draw(int32_t width, int32_t height, KWNativeBitmap* display) const {
  if (!view_ || !AidDrawableKW(display))
    return;
  GridDrawUtilityBitmap utility(*view_, *display);
  Draw(utility, width, height);
}

void ZPGrid::DrawGL(int32_t width, int32_t height, int32_t viewportWidth,
                    int32_t viewportHeight) const {
  if (!view_ || viewportWidth <= 0 || viewportHeight <= 0)
    return;
  GridDrawUtilityGL utility(*view_, viewportWidth, viewportHeight);
  Draw(utility, width, height);
}

bool ZPGrid::Snap(double& x, double& y) const {
  if (!show_ || !snap_ || !view_ || !std::isfinite(x) || !std::isfinite(y))
    return false;
  const ZPPreferenceManager* prefs = PreferenceManagerZP();
  const uint32_t percent =
      prefs && prefs->GridSnapTolerance ? *prefs->GridSnapTolerance : kDefaultSnapTolerance;

  // The two subdivisions around v: the one at or below it and the next one away from 0.
  const auto axis = [percent](double& v, int32_t spacing, double step) {
    const double a = spacing;
    const double base = a * std::trunc(v / a);
    const double e = std::trunc(std::fmod(v, a) / step);
    const double c1 = base + e * step;
    const double c2 = v >= 0 ? base + (e + 1) * step : base + (e - 1) * step;
    const double tolerance = percent * 0.01 * step;
    const double was = v;
    if (std::fabs(c1 - was) <= tolerance)
      v = c1;
    if (std::fabs(c2 - was) <= tolerance)
      v = c2;
    return v != was;
  };
  int32_t count = 1;
  double step = 0.0;
  const int32_t a = ComputeVerticalGridSpacing();
  ComputeVerticalGridSubdivisions(a, count, step);
  const bool movedX = axis(x, a, step);
  const int32_t b = ComputeHorizontalGridSpacing();
  ComputeHorizontalGridSubdivisions(b, count, step);
  const bool movedY = axis(y, b, step);
  return movedX || movedY;
}
