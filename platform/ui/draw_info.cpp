/*
 * Draws shapes, text, icons and scaled bitmaps into native bitmaps in memory, and keeps the pens,
 * fixed colours and metrics used for it. A colour is plain RGB or a reference to a pen, which is
 * looked up at the moment of drawing. Shapes are written pixel by pixel inside a clip rectangle
 * kept within the bitmap, while text goes through a Qt painter laid over the same memory. Drawing
 * to an item runs between DrawBeginKW, which can answer null, and DrawEndKW, which reports the
 * item as changed.
 */
#include "platform/ui/draw_info.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/kw/display_info.h"
#include "platform/kw/env.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/packed_pixel.h"
#include "platform/kw/path.h"
#include "platform/ui/bitmap_image_qt.h"
#include "platform/ui/font_qt.h"
#include "platform/ui/item.h"
#include "platform/ui/palette_view.h"

namespace {

// The dark built-in interface scheme, by pen number; unnamed pens are grey.
constexpr std::array<uint32_t, kKWPenCount> kDefaultPens = [] {
  std::array<uint32_t, kKWPenCount> pens{};
  for (uint32_t& pen : pens)
    pen = 0x808080;
  pens[0] = 0x000000;
  pens[kKWPenWindowBackground] = 0x383838;
  pens[kKWPenScreenBackground] = 0x383838;
  pens[kKWPenButtonFrame] = 0x000000;
  pens[kKWPenShineBorder] = 0x757575;
  pens[kKWPenShadowBorder] = 0x333333;
  pens[kKWPenHilight] = 0xEECC55;
  pens[kKWPenDarkText] = 0xA5A5A5;
  pens[kKWPenMediumText] = 0x808080;
  pens[kKWPenLightText] = 0xFFFFFF;
  pens[kKWPenButtonFill] = 0x414141;
  pens[kKWPenSliderButton] = 0x354657;
  pens[kKWPenTextEditButton] = 0x354657;
  pens[kKWPenLabel] = 0x444444;
  pens[kKWPenButtonHilight] = 0x666666;
  return pens;
}();

// The pens in force, starting as a copy of the built-in scheme. A change shows in later drawing;
// pixels already written keep their colour.
std::array<uint32_t, kKWPenCount> gPens = kDefaultPens;

// The environment's colour table: the plain colours first, then the roles the gadgets draw
// with, chosen to read on the dark built-in scheme.
constexpr std::array<uint32_t, kKWEnvColorCount> kIndexedColours = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF,
    0x808080, 0x404040, 0xC0C0C0, 0x800000, 0x008000,
    0x6C8EBF,  // 13 accent
    0x000080, 0x808000,
    0xB0B0B0,  // 16 key mark
    0x008080, 0x800080, 0xFF8000,
    0x202020,  // 20 shadow
    0xDCDCDC,  // 21 list text
    0x6E6E6E,  // 22 dimmed text
    0xF4F4F4,  // 23 bright text
    0xEECC55,  // 24 highlight (the highlight pen's colour)
};

// The style table: our own fixed metrics.
struct StyleMetric {
  int32_t id;
  int32_t value;
};
constexpr StyleMetric kStyle[] = {
    {kKWMetricGadgetSpacing, 4}, {kKWMetricGadgetHeight, 20}, {kKWMetricGadgetExtent, 20},
    {kKWMetricPaletteMargin, 6}, {kKWMetricTitleHeight, 20},  {kKWMetricCharWidth, 7},
    {kKWMetricCharHeight, 14},   {kKWMetricTabHeight, 22},    {kKWMetricScrollerWidth, 14},
    {kKWMetricFrameWidth, 2},
};

// A QGuiApplication is enough for fonts, images and painting, so no widget application is asked
// for.
bool GuiAvailable() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()); }

// Right and bottom edges are exclusive. {0, 0, 10, 10} and {8, 8, 10, 10} give {8, 8, 2, 2};
// rectangles that do not meet give a zero width or height, which the drawing loops take as nothing
// to do.
KWRectT<int32_t> Intersect(const KWRectT<int32_t>& a, const KWRectT<int32_t>& b) {
  const int32_t left = std::max(a.left, b.left);
  const int32_t top = std::max(a.top, b.top);
  const int32_t right = std::min(a.left + a.width, b.left + b.width);
  const int32_t bottom = std::min(a.top + a.height, b.top + b.height);
  return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// One pixel of an RGBA bitmap of any type as 8-bit red, green, blue and alpha (the top bits
// of deeper integers; floats clamped and rounded).
void ReadIconPixel8(const KWBitmap* icon, int32_t x, int32_t y, uint32_t rgba[4]) {
  float levels[4] = {};
  ReadFloatPixelKW(icon, x, y, levels);
  if (icon->type == kwBitmapRGBAFloat) {
    for (int c = 0; c < 4; ++c) {
      const float v = levels[c] * 255.0f + 0.5f;
      // The negated test also catches NaN, which becomes 0 before the conversion to an integer.
      rgba[c] = !(v > 0.0f) ? 0u : v >= 255.0f ? 255u : static_cast<uint32_t>(v);
    }
    return;
  }
  // Keeps the top eight bits: a 10-bit 1023 is shifted by 2 and a 16-bit 65535 by 8, both giving
  // 255.
  const int shift = GetBitsPerChannelKW(icon->type) - 8;
  for (int c = 0; c < 4; ++c)
    rgba[c] = static_cast<uint32_t>(levels[c]) >> shift;
}

// Calls `change(rgba, max)` for every pixel with its four components in the type's own
// scale (integers 0 .. max, or floats with max 1) and stores what it leaves.
template <typename Change>
void ForEachIconPixel(KWBitmap* bitmap, Change change) {
  if (bitmap == nullptr || bitmap->data == nullptr)
    return;
  const int32_t size = GetPackSizeKW(bitmap->type);
  for (int32_t y = 0; y < bitmap->height; ++y) {
    uint8_t* pixel = bitmap->data + y * bitmap->rowBytes;
    for (int32_t x = 0; x < bitmap->width; ++x, pixel += size) {
      // The type of max tells the callback which scale it has: uint32_t for 8, 10 and 12 bits,
      // uint16_t for 16 bits, float for floats. Pixels of another type are left alone.
      switch (bitmap->type) {
        case kwBitmapRGBA8: {
          std::array<uint32_t, 4> rgba{pixel[0], pixel[1], pixel[2], pixel[3]};
          change(rgba, uint32_t{255});
          for (int c = 0; c < 4; ++c)
            pixel[c] = static_cast<uint8_t>(rgba[c]);
          break;
        }
        case kwBitmapRGBA10:
        case kwBitmapRGBA12: {
          const int bits = PackedBitsKW(bitmap->type);
          std::array<uint32_t, 4> rgba;
          UnpackPixelKW(pixel, bits, rgba.data());
          change(rgba, PackedMaxKW(bits));
          PackPixelKW(pixel, bits, rgba.data());
          break;
        }
        case kwBitmapRGBA16: {
          std::array<uint16_t, 4> rgba;
          std::memcpy(rgba.data(), pixel, 8);
          change(rgba, uint16_t{65535});
          std::memcpy(pixel, rgba.data(), 8);
          break;
        }
        case kwBitmapRGBAFloat: {
          std::array<float, 4> rgba;
          std::memcpy(rgba.data(), pixel, 16);
          change(rgba, 1.0f);
          std::memcpy(pixel, rgba.data(), 16);
          break;
        }
      }
    }
  }
}

}  // namespace

// The application font; font 1 smaller, 2 italic, 3 bold, 4 bold italic. Other numbers are the
// application font.
QFont InterfaceFontQt(int32_t font) {
  QFont f = QGuiApplication::font();
  switch (font) {
    case kKWFontSmall:
      // A font set in pixels has no positive point size, so the pixel size is scaled instead: 10
      // points become 8.5, and 12 pixels become 10 by integer division. Neither size drops below
      // 1.
      if (f.pointSizeF() > 0)
        f.setPointSizeF(std::max(1.0, f.pointSizeF() * 0.85));
      else
        f.setPixelSize(std::max(1, f.pixelSize() * 85 / 100));
      break;
    case kKWFontItalic: f.setItalic(true); break;
    case kKWFontBold: f.setBold(true); break;
    case kKWFontBoldItalic:
      f.setBold(true);
      f.setItalic(true);
      break;
    default: break;
  }
  return f;
}

// The image shares the bitmap's memory instead of copying it, so the bitmap must outlive the
// image, and painting on the image changes the bitmap. Missing bits, too long a row or another
// depth give a null image, which callers have to test for.
QImage WrapBitmapQt(KWNativeBitmap* bitmap) {
  if (bitmap == nullptr || bitmap->bits == nullptr ||
      bitmap->rowBytes > std::numeric_limits<int>::max())
    return QImage();
  QImage::Format format = QImage::Format_Invalid;
  switch (bitmap->depth) {
    case 16: format = QImage::Format_RGB555; break;
    case 24: format = QImage::Format_BGR888; break;
    case 32: format = QImage::Format_RGB32; break;
    default: return QImage();
  }
  return QImage(bitmap->bits, bitmap->width, bitmap->height,
                static_cast<qsizetype>(bitmap->rowBytes), format);
}

// The top byte is cut off, so a pen holds a plain RGB value and not a reference to another pen.
// Numbers beyond the table are ignored.
void SetStylePenKW(uint32_t pen, uint32_t rgb) {
  if (pen < gPens.size())
    gPens[pen] = rgb & 0xFFFFFFu;
}

uint32_t GetStylePenKW(uint32_t pen) { return pen < gPens.size() ? gPens[pen] : 0; }

void ResetStylePensKW() { gPens = kDefaultPens; }

// Turns either kind of colour into 24-bit RGB; a pen reference carries its pen number in the low
// byte.
uint32_t ResolveColorKW(uint32_t colour) {
  if (IsPenKW(colour))
    return GetStylePenKW(colour & 0xFFu);
  return colour & 0xFFFFFFu;
}

// Takes a bare pen number, not a pen reference, and follows SetStylePenKW; GetIndexedColorKW reads
// the fixed table instead.
uint32_t GetColorKW(uint32_t n) { return GetStylePenKW(n); }

uint32_t GetIndexedColorKW(int32_t n) {
  if (n < 0 || n >= static_cast<int32_t>(kIndexedColours.size()))
    return 0;
  return kIndexedColours[static_cast<size_t>(n)];
}

uint32_t ShadeColorKW(uint32_t colour, double factor) {
  const uint32_t rgb = ResolveColorKW(colour);
  if (!(factor >= 0.0))  // NaN and negative factors give black
    return 0;
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    // Each channel is scaled and rounded by itself, then held at 255: 0x804020 with a factor of
    // 1.5 gives 0xC06030.
    const double c = static_cast<double>((rgb >> shift) & 0xFFu) * factor + 0.5;
    out |= static_cast<uint32_t>(std::clamp(c, 0.0, 255.0)) << shift;
  }
  return out;
}

uint32_t DisableColorKW(uint32_t colour) {
  const uint32_t rgb = ResolveColorKW(colour);
  // The colour moves halfway towards the window background, so the result follows that pen. White
  // on the default 0x383838 gives (255 + 56) / 2 = 155 in each channel, or 0x9B9B9B.
  const uint32_t back = GetStylePenKW(kKWPenWindowBackground);
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t c = (rgb >> shift) & 0xFFu;
    const uint32_t n = (back >> shift) & 0xFFu;
    out |= ((c + n) / 2u) << shift;
  }
  return out;
}

int32_t GetStyleMetricKW(int32_t metric) {
  for (const StyleMetric& entry : kStyle)
    if (entry.id == metric)
      return entry.value;
  return 0;
}

int32_t SuggestedDepthKW() {
  int32_t depth = 0;
  if (GetDisplayFormatKW(nullptr, nullptr, &depth) == 0 || depth <= 0)
    return 32;
  // Rounds to one of two depths: 8 bits give 16, and 24 bits give 32, as does a display whose
  // depth is not known.
  return depth <= 16 ? 16 : 32;
}

uint32_t WindowBackgroundColorKW() { return GetStylePenKW(kKWPenWindowBackground); }

int32_t TextWidthOfKW(const char* text, int32_t font) { return GetTextWidthKW(font, text); }

int32_t AverageCharWidthKW(int32_t font) { return GetCharWidthKW(font); }

int32_t CharHeightKW(int32_t font) { return GetLineHeightKW(font); }

// The clip takes its size from the bitmap, so bitmap_ has to be set first. Without a bitmap the
// clip is empty.
KWCDrawInfo::KWCDrawInfo(KWNativeBitmap* bitmap) : bitmap_(bitmap) { ClearClip(); }

KWCDrawInfo::KWCDrawInfo(KWItem* item) : bitmap_(item ? item->bitmap : nullptr), item_(item) {
  ClearClip();
}

KWCDrawInfo::~KWCDrawInfo() = default;

int32_t KWCDrawInfo::GetWidth() const { return bitmap_ ? bitmap_->width : 0; }
int32_t KWCDrawInfo::GetHeight() const { return bitmap_ ? bitmap_->height : 0; }

void KWCDrawInfo::SetClip(int32_t left, int32_t top, int32_t width, int32_t height) {
  // The new clip is cut to the bitmap but not to the clip before it, so a call can widen the area
  // again. Code that wants to narrow the current clip must intersect the two itself, as
  // CenterTextKW does. The other methods count on the clip lying inside the bitmap.
  clip_ = Intersect({left, top, width, height}, {0, 0, GetWidth(), GetHeight()});
}

void KWCDrawInfo::ClearClip() { clip_ = {0, 0, GetWidth(), GetHeight()}; }

void KWCDrawInfo::SetPixel(int32_t x, int32_t y, uint32_t colour) {
  // This also covers a missing bitmap, whose empty clip lets no coordinate through.
  if (x < clip_.left || y < clip_.top || x >= clip_.left + clip_.width ||
      y >= clip_.top + clip_.height)
    return;
  SetNativePixelKW(bitmap_, x, y, ResolveColorKW(colour));
}

// Reading pays no heed to the clip, so pixels outside it can still be fetched.
uint32_t KWCDrawInfo::GetPixel(int32_t x, int32_t y) const {
  return bitmap_ ? GetNativePixelKW(bitmap_, x, y) : 0;
}

void KWCDrawInfo::FillRect(int32_t left, int32_t top, int32_t width, int32_t height,
                           uint32_t colour) {
  if (!bitmap_)
    return;
  const KWRectT<int32_t> r = Intersect({left, top, width, height}, clip_);
  // The colour is resolved once for the whole rectangle instead of at each pixel.
  const uint32_t rgb = ResolveColorKW(colour);
  for (int32_t y = r.top; y < r.top + r.height; ++y)
    for (int32_t x = r.left; x < r.left + r.width; ++x)
      SetNativePixelKW(bitmap_, x, y, rgb);
}

void KWCDrawInfo::FrameRect(int32_t left, int32_t top, int32_t width, int32_t height,
                            uint32_t colour) {
  // Without this test a width of 0 would still draw a right edge, one column to the left of the
  // rectangle.
  if (width <= 0 || height <= 0)
    return;
  FillRect(left, top, width, 1, colour);
  FillRect(left, top + height - 1, width, 1, colour);
  FillRect(left, top, 1, height, colour);
  FillRect(left + width - 1, top, 1, height, colour);
}

void KWCDrawInfo::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  if (!bitmap_)
    return;
  // Bresenham over 64-bit deltas so that far-off end points cannot overflow.
  int64_t x = x1;
  int64_t y = y1;
  const int64_t dx = std::llabs(static_cast<int64_t>(x2) - x1);
  const int64_t dy = -std::llabs(static_cast<int64_t>(y2) - y1);
  const int64_t sx = x1 < x2 ? 1 : -1;
  const int64_t sy = y1 < y2 ? 1 : -1;
  // The error term holds dx plus the negated dy and decides which axis steps next. From (0, 0) to
  // (3, 1) it starts at 3 - 1 = 2, and the pixels are (0, 0), (1, 0), (2, 1) and (3, 1).
  int64_t err = dx + dy;
  const uint32_t rgb = ResolveColorKW(colour);
  for (;;) {
    // Clipping is done per pixel and not by moving the end points, so a partly hidden line keeps
    // the same pixels it has when fully shown.
    if (x >= clip_.left && y >= clip_.top && x < clip_.left + clip_.width &&
        y < clip_.top + clip_.height)
      SetNativePixelKW(bitmap_, static_cast<int32_t>(x), static_cast<int32_t>(y), rgb);
    // Tested after the pixel is set, so both end points are drawn and a line of no length is one
    // pixel.
    if (x == x2 && y == y2)
      break;
    const int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// Fills by scan lines with the even-odd rule. The points are x, y pairs, and the last one is
// joined to the first, so the caller need not repeat it.
void KWCDrawInfo::FillPolygon(const int32_t* points, int32_t count, uint32_t colour) {
  if (!bitmap_ || points == nullptr || count < 3)
    return;
  int32_t minY = points[1];
  int32_t maxY = points[1];
  for (int32_t i = 1; i < count; ++i) {
    minY = std::min(minY, points[2 * i + 1]);
    maxY = std::max(maxY, points[2 * i + 1]);
  }
  minY = std::max(minY, clip_.top);
  maxY = std::min(maxY, clip_.top + clip_.height - 1);
  const uint32_t rgb = ResolveColorKW(colour);
  std::vector<double> crossings;
  for (int32_t y = minY; y <= maxY; ++y) {
    // Rows are sampled at their centre, so a corner, having whole coordinates, does not fall on a
    // sampling line.
    const double cy = y + 0.5;
    crossings.clear();
    for (int32_t i = 0; i < count; ++i) {
      const int32_t j = (i + 1) % count;
      const double ax = points[2 * i], ay = points[2 * i + 1];
      const double bx = points[2 * j], by = points[2 * j + 1];
      // Edges that cross the line are taken in either direction. A horizontal edge passes neither
      // half of the test, which also keeps the division below from a zero divisor.
      if ((ay <= cy && by > cy) || (by <= cy && ay > cy))
        crossings.push_back(ax + (cy - ay) * (bx - ax) / (by - ay));
    }
    std::sort(crossings.begin(), crossings.end());
    // Sorted crossings are taken in pairs, an entry and an exit, so areas enclosed twice stay
    // empty.
    for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
      // A pixel belongs to the span when its centre lies in it, the right end excluded. Crossings
      // at 0 and 4 give from = 0 and to = 4, which fills columns 0 to 3; shapes that share an edge
      // therefore do not both draw it.
      const int32_t from = static_cast<int32_t>(std::ceil(crossings[k] - 0.5));
      const int32_t to = static_cast<int32_t>(std::ceil(crossings[k + 1] - 0.5));
      for (int32_t x = std::max(from, clip_.left); x < std::min(to, clip_.left + clip_.width);
           ++x)
        SetNativePixelKW(bitmap_, x, y, rgb);
    }
  }
}

void KWCDrawInfo::FramePolygon(const int32_t* points, int32_t count, uint32_t colour) {
  if (points == nullptr || count < 2)
    return;
  // The modulo closes the outline back to the first point. Two points give the same segment drawn
  // there and back.
  for (int32_t i = 0; i < count; ++i) {
    const int32_t j = (i + 1) % count;
    DrawLine(points[2 * i], points[2 * i + 1], points[2 * j], points[2 * j + 1], colour);
  }
}

void KWCDrawInfo::CopyBitmap(const KWNativeBitmap* source, int32_t x, int32_t y) {
  if (!bitmap_ || source == nullptr)
    return;
  // Cut in target coordinates; since the rectangle is the source's own size, col - x and row - y
  // stay inside the source.
  const KWRectT<int32_t> r = Intersect({x, y, source->width, source->height}, clip_);
  for (int32_t row = r.top; row < r.top + r.height; ++row)
    for (int32_t col = r.left; col < r.left + r.width; ++col)
      SetNativePixelKW(bitmap_, col, row, GetNativePixelKW(source, col - x, row - y));
}

void KWCDrawInfo::DrawText(int32_t x, int32_t y, const char* text, uint32_t colour) {
  if (text == nullptr || *text == '\0' || !bitmap_ || GetTextDrawingKW() == 0 ||
      !GuiAvailable() || clip_.width <= 0 || clip_.height <= 0)
    return;
  // The painter writes straight through this wrapper into the bitmap, so nothing has to be copied
  // back.
  QImage image = WrapBitmapQt(bitmap_);
  if (image.isNull())
    return;
  QPainter painter(&image);
  // Qt knows nothing of clip_, so the rectangle is handed over for the text to be cut like the
  // other drawing.
  painter.setClipRect(clip_.left, clip_.top, clip_.width, clip_.height);
  painter.setPen(QColor::fromRgb(ResolveColorKW(colour)));
  const QFont font = InterfaceFontQt(font_);
  painter.setFont(font);
  // Qt places text by its baseline while y here is the top of the line, hence the added ascent.
  painter.drawText(x, y + QFontMetrics(font).ascent(), QString::fromUtf8(text));
}

void KWCDrawInfo::DrawIcon(int32_t id, int32_t x, int32_t y, uint32_t tint, uint32_t look) {
  if (!bitmap_)
    return;
  KWBitmap* icon = LoadIconKW(id);
  if (icon == nullptr)
    return;
  // LoadIconKW hands out a fresh copy, so these looks do not reach the decoded image it keeps. One
  // changes the colours and the other the alpha, so both can be applied together.
  if (look & kKWIconDisabled)
    DisableBitmapKW(icon);
  if (look & kKWIconFaded)
    FadeBitmapKW(icon);
  DrawBitmap(icon, x, y, tint);
  FreeBitmapKW(icon);
}

void KWCDrawInfo::DrawBitmap(const KWBitmap* icon, int32_t x, int32_t y, uint32_t tint) {
  if (!bitmap_ || icon == nullptr || icon->data == nullptr)
    return;
  const KWRectT<int32_t> r = Intersect({x, y, icon->width, icon->height}, clip_);
  // The value 0xFFFFFFFF stands for no tint. With a tint the icon's own colours are dropped and
  // its alpha alone shapes the result.
  const bool tinted = tint != 0xFFFFFFFFu;
  const uint32_t tintRgb = tinted ? ResolveColorKW(tint) : 0;
  for (int32_t py = r.top; py < r.top + r.height; ++py)
    for (int32_t px = r.left; px < r.left + r.width; ++px) {
      uint32_t rgba[4];
      ReadIconPixel8(icon, px - x, py - y, rgba);
      const uint32_t alpha = rgba[3];
      if (alpha == 0)
        continue;
      const uint32_t src = tinted ? tintRgb : (rgba[0] << 16 | rgba[1] << 8 | rgba[2]);
      const uint32_t dst = GetNativePixelKW(bitmap_, px, py);
      uint32_t out = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t s = (src >> shift) & 0xFFu;
        const uint32_t d = (dst >> shift) & 0xFFu;
        // Blends with rounding: white over black at alpha 128 gives (255 * 128 + 127) / 255 = 128,
        // and alpha 255 gives the source value exactly.
        out |= ((s * alpha + d * (255u - alpha) + 127u) / 255u) << shift;
      }
      SetNativePixelKW(bitmap_, px, py, out);
    }
}

namespace {

std::vector<std::string>& IconsNotLoaded() {
  static std::vector<std::string> paths;
  return paths;
}

}  // namespace

// Answers a copy, so the caller's list does not grow when later icons fail.
std::vector<std::string> IconsNotLoadedKW() { return IconsNotLoaded(); }

// Records a path once however often its icon is asked for, in the order of first failure.
void NoteIconNotLoadedKW(const std::string& path) {
  std::vector<std::string>& paths = IconsNotLoaded();
  if (std::find(paths.begin(), paths.end(), path) == paths.end())
    paths.push_back(path);
}

// The caller owns the bitmap and releases it with FreeBitmapKW. Null means no GUI application, an
// image that could not be read, or a failed allocation. A failed read is noted but not remembered
// here, so the next call tries the file again.
KWBitmap* LoadIconKW(int32_t id) {
  if (!GuiAvailable())
    return nullptr;
  const std::string path =
      kw::JoinPath(GetEnvKW().appFolder, "Data/Images/" + std::to_string(id) + ".png");
  // Lists draw the same few icons on every row of every redraw: each file is decoded once.
  static std::map<std::string, QImage> decoded;
  auto found = decoded.find(path);
  if (found == decoded.end()) {
    QImage image(QString::fromStdString(path));
    if (image.isNull()) {
      NoteIconNotLoadedKW(path);
      return nullptr;
    }
    // Bounds the memory held by decoded images. Clearing comes before the insertion, so the
    // iterator used below points to a live entry.
    if (decoded.size() >= 512)
      decoded.clear();
    // Converted once to four bytes per pixel in red, green, blue, alpha order, the layout the row
    // copies below rely on.
    found = decoded.emplace(path, image.convertToFormat(QImage::Format_RGBA8888)).first;
  }
  const QImage& image = found->second;
  KWBitmap* icon = AllocBitmapKW(kwBitmapRGBA8, image.width(), image.height());
  if (icon == nullptr)
    return nullptr;
  // Copied row by row because the image and the bitmap may pad their rows differently.
  for (int32_t row = 0; row < icon->height; ++row)
    std::memcpy(icon->data + row * icon->rowBytes, image.constScanLine(row),
                static_cast<size_t>(icon->width) * 4);
  return icon;
}

// Turns the colours into their luminance and averages that with middle grey, leaving alpha as it
// is. In 8 bits white becomes (255 + 127) / 2 = 191 and black 63, so a disabled icon keeps its
// shape with little contrast.
void DisableBitmapKW(KWBitmap* bitmap) {
  ForEachIconPixel(bitmap, [](auto& rgba, auto max) {
    using T = std::decay_t<decltype(max)>;
    if constexpr (std::is_floating_point_v<T>) {
      const T luma = rgba[0] * T(0.299) + rgba[1] * T(0.587) + rgba[2] * T(0.114);
      rgba[0] = rgba[1] = rgba[2] = (luma + max / 2) / 2;
    } else {
      // Integer weights of the same luminance (77 + 150 + 29 = 256).
      const uint64_t luma = (uint64_t{rgba[0]} * 77 + uint64_t{rgba[1]} * 150 +
                             uint64_t{rgba[2]} * 29) >> 8;
      rgba[0] = rgba[1] = rgba[2] = static_cast<T>((luma + max / 2) / 2);
    }
  });
}

// Halves the alpha in steps of 8 bits for each type, so an icon fades alike whatever its depth.
// The colours stay.
void FadeBitmapKW(KWBitmap* bitmap) {
  ForEachIconPixel(bitmap, [](auto& rgba, auto max) {
    using T = std::decay_t<decltype(max)>;
    if constexpr (std::is_floating_point_v<T>) {
      const float scaled = rgba[3] * 255.0f;
      // NaN and out-of-range values clamp before the conversion, which stays defined.
      const int32_t level = !(scaled > 0.0f) ? 0 : scaled >= 255.0f ? 255
                                                 : static_cast<int32_t>(scaled);
      // Full alpha becomes 127 / 255, slightly under one half, as it does in the integer types.
      rgba[3] = static_cast<float>(level >> 1) / 255.0f;
    } else if constexpr (sizeof(T) == 2) {
      // 16 bits: both bytes take the halved high byte.
      const uint32_t half = (uint32_t{rgba[3]} >> 8) >> 1;
      // Multiplying by 0x101 repeats the byte: 0xFFFF is halved to 0x7F and stored as 0x7F7F.
      rgba[3] = static_cast<T>(half * 0x101u);
    } else {
      // 8, 10 and 12 bits: the alpha as 8 bits, halved, and back with the low bits cleared.
      const int shift = std::bit_width(max) - 8;
      // With a max of 1023 the shift is 2, so full alpha goes from 1023 to 255, to 127 and back to
      // 508.
      rgba[3] = ((rgba[3] >> shift) >> 1) << shift;
    }
  });
}

namespace {

void Border(KWCDrawInfo* info, int32_t left, int32_t top, int32_t width, int32_t height,
            uint32_t light, uint32_t dark) {
  if (info == nullptr || width <= 0 || height <= 0)
    return;
  info->FillRect(left, top, width, 1, light);
  info->FillRect(left, top, 1, height, light);
  // Drawn after the light edges, so the top right and bottom left corners end up dark.
  info->FillRect(left, top + height - 1, width, 1, dark);
  info->FillRect(left + width - 1, top, 1, height, dark);
}

}  // namespace

void DrawShineBorderKW(KWCDrawInfo* info, int32_t left, int32_t top, int32_t width,
                       int32_t height) {
  Border(info, left, top, width, height, KWPen(kKWPenShineBorder), KWPen(kKWPenShadowBorder));
}

// The two pens change places, which makes the area look sunken instead of raised.
void DrawIShineBorderKW(KWCDrawInfo* info, int32_t left, int32_t top, int32_t width,
                        int32_t height) {
  Border(info, left, top, width, height, KWPen(kKWPenShadowBorder), KWPen(kKWPenShineBorder));
}

void DrawShineBorder2KW(KWCDrawInfo* info, int32_t left, int32_t top, int32_t width,
                        int32_t height) {
  // Both pens are first mixed with the window background, which gives a softer edge of the same
  // kind.
  Border(info, left, top, width, height, DisableColorKW(KWPen(kKWPenShineBorder)),
         DisableColorKW(KWPen(kKWPenShadowBorder)));
}

void CenterTextKW(KWCDrawInfo* info, int32_t left, int32_t top, int32_t width, int32_t height,
                  const char* text, uint32_t colour, int32_t align) {
  if (info == nullptr || text == nullptr)
    return;
  // Kept as a copy, since the next call replaces the clip that has to be put back at the end.
  const KWRectT<int32_t> saved = info->GetClip();
  // Intersects the box with the current clip so that the text cannot spill out of either. Where
  // they do not meet, the sizes turn negative and SetClip makes them an empty clip.
  info->SetClip(std::max(left, saved.left), std::max(top, saved.top),
                std::min(left + width, saved.left + saved.width) - std::max(left, saved.left),
                std::min(top + height, saved.top + saved.height) - std::max(top, saved.top));
  const int32_t textWidth = info->TextWidth(text);
  int32_t x = left;
  // Text of 40 pixels in a box of 100 starts 30 pixels in. Text of 60 in a box of 40 starts 10
  // pixels before the box and is cut on both sides.
  if (align == kKWAlignCenter)
    x = left + (width - textWidth) / 2;
  else if (align == kKWAlignRight)
    x = left + width - textWidth;
  info->DrawText(x, top + (height - info->CharHeight()) / 2, text, colour);
  info->SetClip(saved.left, saved.top, saved.width, saved.height);
}

// Null when there is nothing to draw on or memory runs out, so test the answer before drawing.
// DrawEndKW deletes the object and accepts null.
KWCDrawInfo* DrawBeginKW(KWItem* item) {
  if (item == nullptr || item->bitmap == nullptr)
    return nullptr;
  return new (std::nothrow) KWCDrawInfo(item);
}

void DrawEndKW(KWCDrawInfo* info) {
  if (info == nullptr)
    return;
  // The item is read from the object and reported before the object is deleted.
  if (KWItem* item = info->GetItem())
    ViewItemChangedKW(item);
  delete info;
}

void StretchBitmapKW(KWCDrawInfo* info, const KWNativeBitmap* source, int32_t sx, int32_t sy,
                     int32_t sw, int32_t sh, int32_t dx, int32_t dy, int32_t dw, int32_t dh) {
  if (info == nullptr || !info->IsValid() || source == nullptr || source->bits == nullptr ||
      NativePixelBytesKW(source->depth) == 0 || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
    return;
  KWNativeBitmap* target = info->GetBitmap();
  // The part of the destination that can be seen. The mapping below still counts from dx and dy,
  // so clipping cuts the picture without shifting it.
  const KWRectT<int32_t> r = Intersect({dx, dy, dw, dh}, info->GetClip());
  if (r.width <= 0 || r.height <= 0)
    return;
  // Source column of each destination column, by nearest pixel (the centre of the destination
  // pixel mapped back); columns outside the source are skipped.
  std::vector<int32_t> columns(static_cast<size_t>(r.width));
  for (int32_t i = 0; i < r.width; ++i) {
    // Twice the distance to the pixel's centre, which keeps the sum in whole numbers. Stretching 2
    // columns to 4 gives offsets 1, 3, 5, 7 and source columns 0, 0, 1, 1; the 64-bit type leaves
    // room for the products.
    const int64_t offset = int64_t{r.left + i - dx} * 2 + 1;
    columns[static_cast<size_t>(i)] = sx + static_cast<int32_t>(offset * sw / (int64_t{dw} * 2));
  }
  // With equal widths the source columns run on without gaps or repeats, so 32-bit pixels can be
  // copied in runs.
  const bool sameFormat = source->depth == 32 && target->depth == 32 && sw == dw;
  // Whole rows of equal bitmaps, one to one: one copy of the whole block (a view copied to a
  // pane of its size).
  if (sameFormat && sh == dh && r.left == 0 && columns.front() == 0 && r.width == target->width &&
      r.width == source->width && target->rowBytes == source->rowBytes) {
    // Source row s lands on row s + dy - sy, so these bounds drop rows that would lie above or
    // below the source.
    const int32_t top = std::max(r.top, dy - sy);
    const int32_t end = std::min(r.top + r.height, dy - sy + source->height);
    if (end > top)
      std::memcpy(NativePixelAddressKW(target, 0, top), NativePixelAddressKW(source, 0, top - dy + sy),
                  static_cast<size_t>(end - top) * static_cast<size_t>(target->rowBytes));
    return;
  }
  for (int32_t row = r.top; row < r.top + r.height; ++row) {
    const int64_t offset = int64_t{row - dy} * 2 + 1;
    const int32_t srcRow = sy + static_cast<int32_t>(offset * sh / (int64_t{dh} * 2));
    if (srcRow < 0 || srcRow >= source->height)
      continue;
    if (sameFormat) {
      // Same size and depth: whole runs of the row at once.
      const int32_t first = std::max(columns.front(), 0);
      const int32_t last = std::min(columns.back(), source->width - 1);
      if (last < first)
        continue;
      // Moves the start right by the source columns skipped. For columns -2 to 7 and a source 5
      // wide, the run is 0 to 4 and begins 2 pixels into the visible part.
      const int32_t col = r.left + (first - columns.front());
      std::memcpy(NativePixelAddressKW(target, col, row), NativePixelAddressKW(source, first, srcRow),
                  static_cast<size_t>(last - first + 1) * 4);
      continue;
    }
    // Scaled widths and other depths go pixel by pixel, the colour passing as RGB between the two
    // formats.
    for (int32_t i = 0; i < r.width; ++i) {
      const int32_t col = columns[static_cast<size_t>(i)];
      if (col >= 0 && col < source->width)
        SetNativePixelKW(target, r.left + i, row, GetNativePixelKW(source, col, srcRow));
    }
  }
}

// Reports the item as changed before flushing its view, so pixels written without DrawEndKW are
// reported as well.
void FlushDisplayBufferKW(KWItem* item) {
  if (item == nullptr)
    return;
  ViewItemChangedKW(item);
  FlushItemViewKW(item);
}
