// The guides' drawing into display bitmaps and through kwgl, and their snapping.

#include "viewer/guides.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/preference_manager.h"
#include "core/services.h"
#include "platform/gl/gl.h"
#include "viewer/aid_pen.h"
#include "viewer/ruler.h"
#include "viewer/view.h"

namespace {

// The ruler band the guides widen into, in view pixels.
constexpr int32_t kBand = ZPRuler::kSize;

// A view position as a pixel index, defined for every double.
int64_t Index(double v) {
  // Casting NaN to an integer is undefined in C++; -1 lies outside the image, so the bounds checks
  // in column and row drop it.
  if (std::isnan(v))
    return -1;
  // The cast truncates toward zero and is undefined for values the integer can't hold, so the
  // clamp has to come first.
  return static_cast<int64_t>(std::clamp(v, -1e12, 1e12));
}

}  // namespace

// Tests for the presence of the preference, not its value, so a stored 0 is used as it is. The
// lookup runs again on each call, and Snap therefore picks up a changed value the next time it is
// called.
double ZPGuides::SnapTolerance() {
  const ZPPreferenceManager* prefs = PreferenceManagerZP();
  return prefs && prefs->GuidesSnapTolerance ? *prefs->GuidesSnapTolerance
                                             : kDefaultSnapTolerance;
}

void ZPGuides::Draw(int32_t /*width*/, int32_t /*height*/, KWNativeBitmap* display) const {
  if (!view_ || !AidDrawableKW(display))
    return;
  const ZPAidPen pen(display, color_);
  // Both lambdas count from pixel 0, so with style 2 a guide and its band neighbours light the
  // same even positions.
  const int32_t step = style_ == 2 ? 2 : 1;
  const int32_t W = display->width;
  const int32_t H = display->height;
  // One pixel across the image, three inside the ruler band so that the handle is easy to
  // see and grab.
  const auto column = [&](int64_t x, int32_t rows) {
    if (x < 0 || x >= W)
      return;
    for (int32_t y = 0; y < std::min(rows, H); y += step)
      pen.Put(display, static_cast<int32_t>(x), y);
  };
  const auto row = [&](int64_t y, int32_t columns) {
    if (y < 0 || y >= H)
      return;
    for (int32_t x = 0; x < std::min(columns, W); x += step)
      pen.Put(display, x, static_cast<int32_t>(y));
  };
  for (double g : vertical_) {
    double v = g;
    double ignored = 0.0;
    view_->DoctoViewCoords(&v, &ignored);
    // Written as a negated range test so that NaN is skipped too.
    if (!(v >= 0 && v < W))
      continue;
    // The test has to precede Index: with v = 0.4, v - 1 is -0.6, which truncates to 0 and would
    // pass as a valid column.
    if (v - 1 >= 0)
      column(Index(v - 1), kBand);
    column(Index(v), H);
    if (v + 1 < W)
      column(Index(v + 1), kBand);
  }
  for (double g : horizontal_) {
    double ignored = 0.0;
    double v = g;
    view_->DoctoViewCoords(&ignored, &v);
    if (!(v >= 0 && v < H))
      continue;
    if (v - 1 >= 0)
      row(Index(v - 1), kBand);
    row(Index(v), W);
    if (v + 1 < H)
      row(Index(v + 1), kBand);
  }
}

void ZPGuides::DrawGL(int32_t viewportWidth, int32_t viewportHeight) const {
  if (!view_ || viewportWidth <= 0 || viewportHeight <= 0)
    return;
  using namespace kwgl;
  constexpr float kScale = 1.0F / 255.0F;
  glColor3f(static_cast<float>(color_ >> 16 & 0xFF) * kScale,
            static_cast<float>(color_ >> 8 & 0xFF) * kScale,
            static_cast<float>(color_ & 0xFF) * kScale);
  glLineWidth(1.0F);
  const bool stippled = style_ == 2;
  if (stippled) {
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, 0x5555);
  }
  const double H = viewportHeight;
  const double W = viewportWidth;
  // GL_LINES takes vertices in pairs. A visible guide adds six, for its two band edges and the
  // full line, and a skipped one adds none, so the pairing holds.
  glBegin(GL_LINES);
  for (double g : vertical_) {
    double v = g;
    double ignored = 0.0;
    view_->DoctoViewCoords(&v, &ignored);
    if (!(v >= 0 && v < W))
      continue;
    glVertex2d(v - 1, H);
    glVertex2d(v - 1, H - kBand);
    glVertex2d(v, H);
    glVertex2d(v, 0);
    glVertex2d(v + 1, H);
    glVertex2d(v + 1, H - kBand);
  }
  for (double g : horizontal_) {
    double ignored = 0.0;
    double v = g;
    view_->DoctoViewCoords(&ignored, &v);
    if (!(v >= 0 && v < H))
      continue;
    // View y runs down from the top while y here runs up from the bottom: with H = 600, a guide at
    // view y 100 is drawn at 500. The vertical guides start their band at H for the same reason.
    const double f = H - v;
    glVertex2d(0, f - 1);
    glVertex2d(kBand, f - 1);
    glVertex2d(0, f);
    glVertex2d(W, f);
    glVertex2d(0, f + 1);
    glVertex2d(kBand, f + 1);
  }
  glEnd();
  // Stippling is context state and would carry over to whatever is drawn next.
  if (stippled)
    glDisable(GL_LINE_STIPPLE);
}

bool ZPGuides::Snap(double& x, double& y) const {
  if (!show_ || !snap_ || !view_)
    return false;
  // Leaves best alone and returns the largest double when the list is empty. The strict comparison
  // lets the earlier guide win a tie.
  const auto nearest = [](const std::vector<double>& guides, double v, double& best) {
    double distance = std::numeric_limits<double>::max();
    for (double g : guides) {
      if (std::fabs(g - v) < distance) {
        distance = std::fabs(g - v);
        best = g;
      }
    }
    return distance;
  };
  double bx = x;
  double by = y;
  const double dx = nearest(vertical_, x, bx);
  const double dy = nearest(horizontal_, y, by);
  // Distances in view pixels through the doc-to-view matrix's linear part; an axis without a
  // guide adds nothing to the other's distance.
  const MLMatrix33& m = view_->GetDoctoViewMatrix();
  // The sentinel must not reach the matrix products, where it would swamp the other axis.
  const bool hasX = dx != std::numeric_limits<double>::max();
  const bool hasY = dy != std::numeric_limits<double>::max();
  const double ex = hasX ? dx : 0.0;
  const double ey = hasY ? dy : 0.0;
  // At zoom 2 without rotation, x = 100 and a guide at 103 give 3 * 2 = 6 pixels, within the
  // default 7; a guide at 104 gives 8 and is left alone.
  const double px = std::fabs(m.Get(0, 0) * ex + m.Get(0, 1) * ey);
  const double py = std::fabs(m.Get(1, 0) * ex + m.Get(1, 1) * ey);
  const double tolerance = SnapTolerance();
  bool moved = false;
  // A point already on its guide doesn't count as moved.
  if (hasX && px <= tolerance && bx != x) {
    x = bx;
    moved = true;
  }
  if (hasY && py <= tolerance && by != y) {
    y = by;
    moved = true;
  }
  return moved;
}
