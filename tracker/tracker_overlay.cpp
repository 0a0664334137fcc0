// The trackers drawn over the context's view, and the magnifier that replaces them while a
// reference box is dragged.

#include "tracker/tracker_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "display/display_generator.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/rect.h"
#include "render/cache_entry.h"
#include "render/output_metrics.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"
#include "viewer/overlay.h"
#include "viewer/overlay_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "core/services.h"

namespace {

constexpr uint32_t kPathColour = 0x00FF00;
constexpr uint16_t kDashed = 0xF0F0;
// Cursor shown while the magnifier is up; MouseUp replaces it.
constexpr uint32_t kMagnifierCursor = 1210;

// Seven rows per digit; bit 7 is the leftmost of eight columns.
constexpr uint8_t kDigits[10][7] = {
    {0x18, 0x24, 0x24, 0x24, 0x24, 0x24, 0x18}, {0x08, 0x18, 0x08, 0x08, 0x08, 0x08, 0x08},
    {0x18, 0x24, 0x04, 0x08, 0x10, 0x20, 0x3C}, {0x18, 0x24, 0x04, 0x18, 0x04, 0x24, 0x18},
    {0x04, 0x0C, 0x14, 0x24, 0x3E, 0x04, 0x04}, {0x3C, 0x20, 0x38, 0x04, 0x04, 0x24, 0x18},
    {0x18, 0x20, 0x38, 0x24, 0x24, 0x24, 0x18}, {0x3C, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10},
    {0x18, 0x24, 0x24, 0x18, 0x24, 0x24, 0x18}, {0x18, 0x24, 0x24, 0x24, 0x1C, 0x04, 0x18},
};

// Doubles to int32 without undefined conversions: NaN is 0, the rest clamped.
int32_t ToInt(double v) {
  // Only NaN differs from itself.
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Valid only for four bytes per pixel, and does no bounds check. Rows are found by rowBytes
// because they may be longer than the width.
uint8_t* Px(KWBitmap* b, int32_t x, int32_t y) { return b->data + y * b->rowBytes + 4 * x; }

// Rec. 601 weights in 16-bit fixed point. They add up to 65536, so white gives exactly 255 and the
// result always fits a byte; pure red gives 76.
int32_t Luma(const uint8_t* p) { return (19595 * p[0] + 38470 * p[1] + 7471 * p[2]) >> 16; }

}  // namespace

// Turns the area to grey and stretches its own range of brightness to about 0..255; alpha is
// untouched. With lo 50 and hi 150, k is 167116: a brightness of 100 becomes 127, and 150 becomes
// 254 because both the division and the shift round down.
void MagnifyContrastRGBA8(KWBitmap* work, int32_t x0, int32_t y0, int32_t w, int32_t h) {
  int32_t lo = 1000;
  int32_t hi = -1000;
  for (int32_t y = y0; y < y0 + h; ++y)
    for (int32_t x = x0; x < x0 + w; ++x) {
      const int32_t l = Luma(Px(work, x, y));
      lo = std::min(lo, l);
      hi = std::max(hi, l);
    }
  // An area of a single brightness would divide by zero. With the substitute factor every pixel is
  // lo - lo = 0, so it turns black.
  const int32_t k = hi != lo ? 0xFF0000 / (hi - lo) : 0x10000;
  for (int32_t y = y0; y < y0 + h; ++y)
    for (int32_t x = x0; x < x0 + w; ++x) {
      uint8_t* p = Px(work, x, y);
      const auto v = static_cast<uint8_t>(((Luma(p) - lo) * k) >> 16);
      p[0] = p[1] = p[2] = v;
    }
}

// A Sobel filter that works in place by using the colour bytes as planes: brightness goes to byte
// 0, the gradient is written to byte 1 while only byte 0 is read, and byte 1 is then copied to the
// others. The passes can't be merged, since the neighbours' brightness must remain intact until
// the filter is done.
void MagnifyEdgeRGBA8(KWBitmap* work) {
  const int32_t w = work->width;
  const int32_t h = work->height;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = Px(work, x, y);
      p[0] = static_cast<uint8_t>(Luma(p));
    }
  auto r = [&](int32_t x, int32_t y) { return static_cast<int32_t>(Px(work, x, y)[0]); };
  // The outermost pixels lack neighbours and get no gradient, which is why Draw_Magnify adds a
  // border of one pixel in this mode and leaves it out of the display.
  for (int32_t y = 1; y < h - 1; ++y)
    for (int32_t x = 1; x < w - 1; ++x) {
      // For an upright edge from 0 on the left to 200 on the right gx is -800 and gy is 0, and the
      // value stored is 800 / 4 = 200.
      const int32_t gx = (r(x - 1, y - 1) + 2 * r(x - 1, y) + r(x - 1, y + 1)) -
                         (r(x + 1, y - 1) + 2 * r(x + 1, y) + r(x + 1, y + 1));
      const int32_t gy = (r(x - 1, y + 1) + 2 * r(x, y + 1) + r(x + 1, y + 1)) -
                         (r(x - 1, y - 1) + 2 * r(x, y - 1) + r(x + 1, y - 1));
      // Stored in eight bits: larger gradients keep their low byte.
      Px(work, x, y)[1] = static_cast<uint8_t>(std::abs(gx + gy) / 4);
    }
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = Px(work, x, y);
      p[0] = p[2] = p[1];
    }
}

// ---- Palette ----

void ZPTrackerPalette::UpdateOverlay(ZPView* view) {
  // Rebuilds the overlay from nothing on each call; there is no partial update. Early returns
  // after the old one is deleted leave the view without trackers on purpose, such as while the
  // magnifier is shown.
  if (!context_ || !context_->view) return;
  ZPViewManager* views = GetHostServicesZP() ? ViewManagerZP() : nullptr;
  if (views && !views->ViewExists(context_->view)) {
    // The view went and took its overlays with it.
    context_->view = views->GetCurrentView();
    overlay_ = nullptr;
    if (!context_->view) return;
  }
  if (view != context_->view) return;
  if (overlay_) {
    overlay_->Clear();
    delete overlay_;
    overlay_ = nullptr;
  }
  // The view shows something else now: its trackers have no place in it.
  if (!context_->ShownIn(view)) return;
  if (context_->flags & ZPTrackerContext::kMagnifierShown) return;
  const uint32_t flags = GetFlags();
  int32_t position = 0;
  // The position also advances over inactive trackers, so a tracker keeps its colour when another
  // is switched off.
  for (::KWCMinNode* n = context_->trackers.GetHead(); n; n = n->GetNext(), ++position) {
    ZPTracker* tracker = static_cast<ZPTrackerNode*>(n)->tracker.get();
    if (!tracker || !tracker->active) continue;
    // Created for the first active tracker only, so a context without any leaves no empty overlay
    // behind.
    if (!overlay_) {
      overlay_ = view->CreateOverlay();
      if (!overlay_) return;
    }
    const uint32_t colour = GetBoxColor(position + 1);
    if (tracker->selection && (flags & kFlagShowPaths)) Draw_Path(overlay_, tracker, colour);
    if (flags & kFlagShowBoxes) {
      Draw_Reference(overlay_, tracker, colour);
      Draw_Track(overlay_, tracker, colour);
    }
    double tx = 0.0;
    double ty = 0.0;
    if (tracker->TrackedPosition(frame_, &tx, &ty) && (flags & kFlagShowCross)) {
      context_->DocCoords_to_ScreenCoords(frame_, &tx, &ty);
      Draw_Cross(overlay_, tracker, colour, tx, ty);
    }
    ZPTracker* partner = tracker->partner;
    // Only the partner with the higher number draws the connecting line, so a pair gets it once.
    if (partner && partner->number < tracker->number && (flags & kFlagShowBoxes)) {
      double ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0;
      tracker->GetTrackPosition(frame_, &ax, &ay);
      partner->GetTrackPosition(frame_, &bx, &by);
      context_->LineDocCoords_to_ScreenCoords(frame_, &ax, &ay, &bx, &by);
      // The clipped ends go into copies because the second call still needs both original centres.
      double sx = ax, sy = ay, ex = bx, ey = by;
      Line_Rect_Clip(ax, ay, bx, by, tracker, &sx, &sy);
      Line_Rect_Clip(bx, by, ax, ay, partner, &ex, &ey);
      overlay_->DrawLine(sx, sy, ex, ey, colour, kOverlaySolid);
    }
  }
}

// Only forgets the pointer; unlike UpdateOverlay and ShowMagnifier it neither clears nor deletes
// the overlay.
void ZPTrackerPalette::DestroyOverlay() { overlay_ = nullptr; }

void ZPTrackerPalette::Refresh_Overlay(ZPView* view) {
  UpdateOverlay(view);
  // Runs even if UpdateOverlay returned early, so that a removed overlay disappears from the view
  // as well.
  if (view) view->GetOverlayManager().Update();
}

namespace {

// The four sides of the box centred at (cx, cy), each converted as a line, in the order
// top, right, bottom, left; and the eight handle points (corners, then side middles).
struct ScreenBox {
  double side[4][4];
  double handle[8][2];
};

// Works in tracker coordinates and converts every side and handle separately, so a placed, scaled
// or turned picture gets a box that fits it. Handle 1 must remain the top right corner, because
// Draw_Track puts the number there.
ScreenBox BoxInView(ZPTrackerContext* context, double f, double cx, double cy, double w,
                    double h) {
  const double l = cx - w / 2.0, r = cx + w / 2.0, t = cy - h / 2.0, b = cy + h / 2.0;
  const double corners[4][2] = {{l, t}, {r, t}, {r, b}, {l, b}};
  ScreenBox box{};
  for (int32_t i = 0; i < 4; ++i) {
    double* s = box.side[i];
    s[0] = corners[i][0];
    s[1] = corners[i][1];
    s[2] = corners[(i + 1) % 4][0];
    s[3] = corners[(i + 1) % 4][1];
    context->LineDocCoords_to_ScreenCoords(f, &s[0], &s[1], &s[2], &s[3]);
  }
  const double points[8][2] = {{l, t}, {r, t}, {r, b}, {l, b},
                               {cx, t}, {cx, b}, {l, cy}, {r, cy}};
  for (int32_t i = 0; i < 8; ++i) {
    box.handle[i][0] = points[i][0];
    box.handle[i][1] = points[i][1];
    context->DocCoords_to_ScreenCoords(f, &box.handle[i][0], &box.handle[i][1]);
  }
  return box;
}

}  // namespace

void ZPTrackerPalette::Draw_Reference(ZPOverlay* overlay, ZPTracker* tracker, uint32_t colour) {
  if (!overlay || !tracker || !context_) return;
  const double f = frame_;
  const ScreenBox box = BoxInView(context_, f, tracker->GetRefX(f), tracker->GetRefY(f),
                                  tracker->GetRefWidth(f), tracker->GetRefHeight(f));
  for (const auto& s : box.side) overlay->DrawLine(s[0], s[1], s[2], s[3], colour, kOverlaySolid);
  // Handles appear on selected trackers only, the ones whose handles MouseDown lets the user drag.
  if (tracker->selection)
    for (const auto& p : box.handle) Draw_Handle(overlay, colour, p[0], p[1], 1);
}

void ZPTrackerPalette::Draw_Track(ZPOverlay* overlay, ZPTracker* tracker, uint32_t colour) {
  if (!overlay || !tracker || !context_) return;
  const double f = frame_;
  double cx = 0.0;
  double cy = 0.0;
  tracker->GetTrackPosition(f, &cx, &cy);
  const double w = tracker->GetTrackWidth(f);
  const double h = tracker->GetTrackHeight(f);
  const ScreenBox box = BoxInView(context_, f, cx, cy, w, h);
  for (const auto& s : box.side) overlay->DrawLine(s[0], s[1], s[2], s[3], colour, kDashed);
  if (tracker->selection)
    for (const auto& p : box.handle) Draw_Handle(overlay, colour, p[0], p[1], 1);
  // The top-right corner is the second handle.
  Draw_Number(overlay, colour, box.handle[1][0] + 2.0, box.handle[1][1] + 2.0, tracker->number);
}

void ZPTrackerPalette::Draw_Handle(ZPOverlay* overlay, uint32_t colour, double x, double y,
                                   int32_t filled) {
  if (!overlay) return;
  // A square of five by five pixels around the point: x = 10 covers columns 8 to 12.
  const int32_t x0 = ToInt(x - 2.0);
  const int32_t y0 = ToInt(y - 2.0);
  if (filled) {
    for (int32_t row = 0; row < 5; ++row)
      overlay->DrawLine(x0, y0 + row, x0 + 4, y0 + row, colour, kOverlaySolid);
    return;
  }
  overlay->DrawLine(x0, y0, x0 + 4, y0, colour, kOverlaySolid);
  overlay->DrawLine(x0, y0 + 4, x0 + 4, y0 + 4, colour, kOverlaySolid);
  overlay->DrawLine(x0, y0 + 1, x0, y0 + 4, colour, kOverlaySolid);
  overlay->DrawLine(x0 + 4, y0 + 1, x0 + 4, y0 + 4, colour, kOverlaySolid);
}

void ZPTrackerPalette::Draw_Number(ZPOverlay* overlay, uint32_t colour, double x, double y,
                                   int32_t number) {
  if (!overlay || number <= 0) return;
  // Finds the highest digit first: for 42 the power drops to 10, and the loop below draws 4 and
  // then 2. For numbers of more than eight digits only the last eight are drawn.
  int32_t power = 10000000;
  while (power > number) power /= 10;
  const int32_t top = ToInt(y);
  int32_t left = ToInt(x);
  for (; power > 0; power /= 10) {
    const uint8_t* glyph = kDigits[(number / power) % 10];
    for (int32_t i = 0; i < 7; ++i)
      for (int32_t j = 0; j < 8; ++j)
        if (glyph[i] & (0x80 >> j)) overlay->DrawPixel(left + j, top + i, colour, 0);
    // Spacing is proportional: the next digit starts one column after the rightmost pixel in this
    // glyph's bottom row. If that pixel is in column 5, the advance is 6.
    int32_t rightmost = 0;
    for (int32_t j = 0; j < 8; ++j)
      if (glyph[6] & (0x80 >> j)) rightmost = j;
    left += rightmost + 1;
  }
}

void ZPTrackerPalette::Draw_Cross(ZPOverlay* overlay, ZPTracker* tracker, uint32_t colour,
                                  double x, double y) {
  if (!overlay || !tracker) return;
  // Expects x and y already in view coordinates. The arms take the search box's size unconverted
  // as view pixels, so the cross does not grow with the zoom.
  const double hw = (tracker->GetTrackWidth(frame_) + 1.0) / 2.0;
  const double hh = (tracker->GetTrackHeight(frame_) + 1.0) / 2.0;
  overlay->DrawAALine(x - hw, y - hh, x + hw, y + hh, colour, kOverlaySolid);
  overlay->DrawAALine(x + hw, y - hh, x - hw, y + hh, colour, kOverlaySolid);
}

void ZPTrackerPalette::Draw_Path(ZPOverlay* overlay, ZPTracker* tracker, uint32_t colour) {
  if (!overlay || !tracker || !context_) return;
  bool havePrevious = false;
  bool haveCurrent = false;
  double px = 0.0, py = 0.0, cx = 0.0, cy = 0.0;
  for (const ZPChannel::Keyframe& key : tracker->shiftX->GetKeyframes()) {
    const double k = key.frame;
    double x = 0.0;
    double y = 0.0;
    // Each point is converted at its own key frame, matching the hit test in Check_Mouse_Pos.
    tracker->GetShiftOffset(k, &x, &y);
    context_->DocCoords_to_ScreenCoords(k, &x, &y);
    // Frames are compared with a tolerance because they are floating point values.
    const bool current = std::fabs(k - frame_) < 0.01;
    Draw_Handle(overlay, current ? colour : kPathColour, x, y, 0);
    if (current) {
      haveCurrent = true;
      cx = x;
      cy = y;
    }
    if (havePrevious) overlay->DrawAALine(px, py, x, y, kPathColour, kOverlaySolid);
    havePrevious = true;
    px = x;
    py = y;
  }
  // The current frame's point stays on top of the lines.
  if (haveCurrent) Draw_Handle(overlay, colour, cx, cy, 0);
}

void ZPTrackerPalette::Line_Rect_Clip(double x1, double y1, double x2, double y2,
                                      ZPTracker* tracker, double* x, double* y) {
  *x = x1;
  *y = y1;
  // The start point set above is the result whenever no side is crossed.
  if (!tracker || !context_) return;
  double cx = 0.0;
  double cy = 0.0;
  tracker->GetTrackPosition(frame_, &cx, &cy);
  const double w = tracker->GetTrackWidth(frame_);
  const double h = tracker->GetTrackHeight(frame_);
  double left = cx - w / 2.0, top = cy - h / 2.0, right = cx + w / 2.0, bottom = cy + h / 2.0;
  // Only two opposite corners are converted, so the box is treated as upright in the view.
  context_->LineDocCoords_to_ScreenCoords(frame_, &left, &top, &right, &bottom);
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  // Tries the left or right side that the line heads for, then the top or bottom. From (20, 10) in
  // a box 0..40 by 0..20 towards (120, 35), the line meets x = 40 at y = 15, which lies within the
  // side. Towards (30, 110) it would meet it at 210, so the bottom side is used and gives (21,
  // 20).
  if (dx != 0.0) {
    const double side = dx > 0.0 ? right : left;
    const double ys = y1 + dy / dx * (side - x1);
    if (top <= ys && ys <= bottom) {
      *x = side;
      *y = ys;
      return;
    }
  }
  if (dy != 0.0) {
    const double side = dy > 0.0 ? bottom : top;
    const double xs = x1 + dx / dy * (side - y1);
    if (left <= xs && xs <= right) {
      *x = xs;
      *y = side;
    }
  }
}

// The magnifier is never weaker than the view itself: level 2 in a view at zoom 4 gives 4. A zoom
// that is not finite counts as 0 and leaves the level to decide.
double ZPTrackerPalette::MagnifyZoom(ZPView* view) const {
  const double zoom = view ? view->GetZoom() : 0.0;
  return std::max(static_cast<double>(GetMagnifyLevel()), std::isfinite(zoom) ? zoom : 0.0);
}

// Returns 1 after drawing. Every return of 0 comes before the first write to the display, so a
// refused call leaves it unchanged.
int32_t ZPTrackerPalette::Draw_Magnify(ZPView* view, KWBitmap* source, KWNativeBitmap* display,
                                       KWRectT<long>* area) {
  const uint32_t mode = GetMagnifyMode();
  if (mode == kMagnifyNone || !source || !display || !area || !context_) return 0;
  const int32_t pixelBytes = NativePixelBytesKW(display->depth);
  if (pixelBytes == 0 || GetPackSizeKW(source->type) == 0) return 0;
  const double z = MagnifyZoom(view);
  if (!(z > 0.0)) return 0;
  const double f = frame_;

  double cx = static_cast<double>(area->left + area->width / 2);
  double cy = static_cast<double>(area->top + area->height / 2);
  context_->DocCoords_to_ScreenCoords(f, &cx, &cy);
  // Places the magnified area around its own centre in the view: with a centre at 120, a width of
  // 41 and z = 4 it starts at 120 - 4 * 20 = 40.
  double X0 = cx - z * static_cast<double>(area->width / 2);
  double Y0 = cy - z * static_cast<double>(area->height / 2);
  double w = static_cast<double>(area->width);
  double h = static_cast<double>(area->height);
  if (X0 < 0.0) {
    w = std::trunc(X0 / z + w);
    X0 = 0.0;
  }
  if (Y0 < 0.0) {
    h = std::trunc(Y0 / z + h);
    Y0 = 0.0;
  }
  // Keeps only as many whole columns and rows as the display can hold. Starting at 700 on a
  // display 800 wide with z = 4, 41 columns would need 164 pixels, so 25 remain.
  if (X0 + z * w > display->width) w = std::trunc((display->width - X0) / z);
  if (Y0 + z * h > display->height) h = std::trunc((display->height - Y0) / z);
  if (!(w > 0.0) || !(h > 0.0)) return 0;

  const int32_t b = mode == kMagnifyEdge ? 1 : 0;
  ZPOutputMetrics metrics;
  GetOutputMetrics(&metrics);
  const MLMatrix33& M = metrics.transform;
  // The source may be rendered at another scale than the document. At m00 = 0.5 an area 40 wide
  // covers only 20 source pixels, and the work bitmap is sized for those.
  const double m00 = M.Get(0, 0), m11 = M.Get(1, 1);
  if (!(m00 > 0.0) || !(m11 > 0.0)) return 0;
  const double wPixels = w * m00;
  const double hPixels = h * m11;
  // Checked before the casts: the positive form of the test rejects NaN, and the upper limit keeps
  // the conversion in range and bounds the allocation below.
  if (!(wPixels >= 1.0 && wPixels < 16384.0 && hPixels >= 1.0 && hPixels < 16384.0)) return 0;
  const int32_t W = static_cast<int32_t>(wPixels);
  const int32_t H = static_cast<int32_t>(hPixels);
  struct Free {
    void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
  };
  std::unique_ptr<KWBitmap, Free> work(AllocBitmapKW(kwBitmapRGBA8, W + 2 * b, H + 2 * b));
  if (!work) return 0;

  const double left = static_cast<double>(area->left), top = static_cast<double>(area->top);
  int32_t sx = ToInt(M.Get(0, 0) * left + M.Get(0, 1) * top + M.Get(0, 2)) - b;
  int32_t sy = ToInt(M.Get(1, 0) * left + M.Get(1, 1) * top + M.Get(1, 2)) - b;
  int32_t ox = 0, oy = 0;
  // If the area starts before the source, the margin at the left or top receives no pixels and has
  // to be cleared first.
  if (sx < 0 || sy < 0)
    for (int32_t y = 0; y < work->height; ++y) std::fill_n(Px(work.get(), 0, y), 4 * work->width, 0);
  // A negative start becomes an offset in the work bitmap: sx = -1 leaves its first column clear
  // and copies from source column 0 into column 1.
  if (sx < 0) ox = -sx, sx = 0;
  if (sy < 0) oy = -sy, sy = 0;
  // Either count can be zero or negative if the area lies outside the source; the loops and the
  // max below then copy nothing.
  const int32_t cw = std::min(work->width - ox, source->width - sx);
  const int32_t ch = std::min(work->height - oy, source->height - sy);
  if (source->type == kwBitmapRGBA8) {
    for (int32_t y = 0; y < ch; ++y)
      std::copy_n(source->data + (sy + y) * source->rowBytes + 4 * int64_t{sx},
                  4 * int64_t{std::max(cw, 0)}, Px(work.get(), ox, oy + y));
  } else {
    // Deeper sources are read through their own type and brought to the work bitmap's bytes;
    // the magnified area is small, so pixel by pixel is enough.
    const float top = source->type == kwBitmapRGBAFloat
                          ? 1.0f
                          : static_cast<float>((1 << GetBitsPerChannelKW(source->type)) - 1);
    for (int32_t y = 0; y < ch; ++y)
      for (int32_t x = 0; x < cw; ++x) {
        // Values are divided by the type's maximum and clamped: with 16 bits per channel 32768
        // becomes 128. Float sources are taken as 0..1, so brighter values saturate.
        float pixel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        ReadFloatPixelKW(source, sx + x, sy + y, pixel);
        uint8_t* to = Px(work.get(), ox + x, oy + y);
        for (int32_t c = 0; c < 4; ++c)
          to[c] = static_cast<uint8_t>(std::lround(std::clamp(pixel[c] / top, 0.0f, 1.0f) * 255.0f));
      }
  }

  if (mode == kMagnifyContrast) MagnifyContrastRGBA8(work.get(), 0, 0, W, H);
  if (mode == kMagnifyEdge) MagnifyEdgeRGBA8(work.get());

  // The work bitmap goes to the display as the view shows its image: through a display
  // generator with the view's channel mode and LUT, at the magnification, its border pixels
  // (edge mode) left out.
  const double zoomFixed = std::max(1.0 / m00, 1.0 / m11) * z * 65536.0;
  // Zoom in 16.16 fixed point. It also makes up for a source rendered smaller: at m00 and m11 of
  // 0.5 and z = 4, each work pixel covers 8 display pixels, or 524288.
  const auto zoom16 = static_cast<int32_t>(std::clamp(zoomFixed, 1.0, 2147483647.0));
  // Moves the origin back by the magnified border, so that the first visible pixel lands on X0,
  // Y0.
  const int32_t dx0 = ToInt(X0 - b * z);
  const int32_t dy0 = ToInt(Y0 - b * z);
  ZPDisplayGenerator generator;
  generator.SetZoomLevel(zoom16);
  generator.BorderErase(0);
  if (view) {
    generator.SetChannelMode(view->GetChannelViewMode());
    generator.SetLut(view->GetLutParams());
  }
  // The pan that puts the work bitmap's first column and row at the display's corner; the
  // destination offset then moves them to the magnifier's origin.
  const double scale = zoom16 / 65536.0;
  generator.SetPan(work->width / 2 - display->width / (2.0 * scale),
                   work->height / 2 - display->height / (2.0 * scale));
  generator.SetDestOffset(dx0, dy0);
  KWRectT<int32_t> update{b, b, W, H};
  generator.Generate(work.get(), display, &update);

  // The red cross at the area's centre and the frame of the magnified extent.
  double px = left + area->width / 2.0;
  double py = top + area->height / 2.0;
  context_->DocCoords_to_ScreenCoords(f, &px, &py);
  // Writes straight into the display's memory, so it checks the bounds for every pixel. Two-byte
  // pixels are 5-5-5 with red in the high bits, 0x7C00; deeper ones are stored blue, green, red.
  auto red = [&](int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= display->width || y >= display->height) return;
    uint8_t* d = NativePixelAddressKW(display, x, y);
    if (pixelBytes == 2) {
      d[0] = 0x00;
      d[1] = 0x7C;
    } else {
      d[0] = 0;
      d[1] = 0;
      d[2] = 255;
    }
  };
  const int32_t ipx = ToInt(px), ipy = ToInt(py);
  for (int32_t i = -2; i <= 2; ++i) {
    red(ipx + i, ipy);
    red(ipx, ipy + i);
  }
  const double hwz = area->width * z / 2.0, hhz = area->height * z / 2.0;
  // The frame surrounds the full magnified extent, not the part that was cut to fit. Its
  // coordinates are limited to the display, and a side that lies outside is left out below while
  // the others run to the edge.
  const int32_t fl = std::max(ToInt(std::floor(px - hwz)), 0);
  const int32_t ft = std::max(ToInt(std::floor(py - hhz)), 0);
  const int32_t fr = std::min(ToInt(std::ceil(px + hwz)), display->width - 1);
  const int32_t fb = std::min(ToInt(std::ceil(py + hhz)), display->height - 1);
  if (py - hhz >= 0) for (int32_t x = fl; x <= fr; ++x) red(x, ft);
  if (py + hhz < display->height) for (int32_t x = fl; x <= fr; ++x) red(x, fb);
  if (px - hwz >= 0) for (int32_t y = ft; y <= fb; ++y) red(fl, y);
  if (px + hwz < display->width) for (int32_t y = ft; y <= fb; ++y) red(fr, y);
  return 1;
}

// The order matters: the overlay goes first, then the view redraws its display bitmap, which
// removes the previous magnifier, then the new one is drawn into that bitmap, and Refresh comes
// last.
void ZPTrackerPalette::ShowMagnifier(KWRectT<long>* area) {
  ZPView* view = context_ ? context_->view : nullptr;
  if (!view) return;
  if (overlay_) {
    overlay_->Clear();
    delete overlay_;
    overlay_ = nullptr;
  }
  view->ForceRedrawAll();
  view->ApplySettings(nullptr);
  KWCShdPtr<ZPBitmapCacheEntry> packet = GetSourceBitmapPacket(frame_);
  if (packet && packet->GetBitmap())
    Draw_Magnify(view, packet->GetBitmap(), view->GetDisplayBitmap(), area);
  view->Refresh(nullptr);
  // Set even if nothing could be drawn. It keeps UpdateOverlay from drawing trackers over the
  // magnifier and tells MouseUp to restore the view.
  context_->flags |= ZPTrackerContext::kMagnifierShown;
  view->SetCursor(kMagnifierCursor);
}
