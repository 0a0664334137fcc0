// The view title and the safe zones drawn over the image.

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdlib>

#include "display/display_generator.h"
#include "display/text_painter.h"
#include "platform/kw/native_bitmap.h"

namespace {

using Label = ZPDisplayGenerator::ZoneLabel;

// A label drawn as rows of '#' (set) and '.' (clear), packed most significant bit first.
constexpr Label PackLabel(const char* const (&rows)[ZPDisplayGenerator::kLabelHeight]) {
  Label out{};
  for (int32_t r = 0; r < ZPDisplayGenerator::kLabelHeight; ++r)
    for (int32_t c = 0; c < ZPDisplayGenerator::kLabelWidth; ++c)
      if (rows[r][c] == '#')
        out[r * 5 + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
  return out;
}

constexpr const char* kTitleRowsArt[ZPDisplayGenerator::kLabelHeight] = {
    "........................................",
    ".#####..#...#....#......................",
    "...#........#....#......................",
    "...#...##..###...#....###...............",
    "...#....#...#....#...#...#..............",
    "...#....#...#....#...#####..............",
    "...#....#...#....#...#..................",
    "...#....#...#.#..#...#...#..............",
    "...#...###...#...##...###...............",
    "........................................",
};

constexpr const char* kActionRowsArt[ZPDisplayGenerator::kLabelHeight] = {
    "........................................",
    "...#.........#.....#....................",
    "..#.#........#..........................",
    ".#...#..####.####.##...###..#.##........",
    ".#...#.#.....#.....#..#...#.##..#.......",
    ".#####.#.....#.....#..#...#.#...#.......",
    ".#...#.#.....#.....#..#...#.#...#.......",
    ".#...#.#.....#..#..#..#...#.#...#.......",
    ".#...#..####..##..###..###..#...#.......",
    "........................................",
};


bool Drawable(const KWNativeBitmap* display) {
  return display != nullptr && display->bits != nullptr && display->width > 0 &&
         display->height > 0 &&
         (display->depth == 16 || display->depth == 24 || display->depth == 32);
}

// A display pixel as 8-bit red, green, blue; 16-bit pixels expanded as the border probe
// expands them.
void ReadPixel(const KWNativeBitmap* display, int32_t x, int32_t y, uint32_t c[3]) {
  const uint8_t* p = NativePixelAddressKW(display, x, y);
  if (display->depth == 16) {
    const uint32_t word = uint32_t{p[0]} | uint32_t{p[1]} << 8;
    c[0] = (p[1] & 0x7Cu) << 1;
    c[1] = word >> 2 & 0xF8;
    c[2] = (p[0] & 0x1Fu) << 3;
  } else {
    c[0] = p[2];
    c[1] = p[1];
    c[2] = p[0];
  }
}

void WritePixel(KWNativeBitmap* display, int32_t x, int32_t y, const uint32_t c[3]) {
  uint8_t* p = NativePixelAddressKW(display, x, y);
  if (display->depth == 16) {
    const uint32_t word = c[0] >> 3 << 10 | c[1] >> 3 << 5 | c[2] >> 3;
    p[0] = static_cast<uint8_t>(word);
    p[1] = static_cast<uint8_t>(word >> 8);
  } else {
    p[0] = static_cast<uint8_t>(c[2]);
    p[1] = static_cast<uint8_t>(c[1]);
    p[2] = static_cast<uint8_t>(c[0]);
  }
}

}  // namespace

const ZPDisplayGenerator::ZoneLabel ZPDisplayGenerator::kTitleLabel = PackLabel(kTitleRowsArt);
const ZPDisplayGenerator::ZoneLabel ZPDisplayGenerator::kActionLabel = PackLabel(kActionRowsArt);

void ZPDisplayGenerator::Draw_Title(KWNativeBitmap* display, const KWRectT<int32_t>* rect) {
  if (!Drawable(display))
    return;
  const int32_t DW = display->width;
  const int32_t DH = display->height;
  const ZPTextPainter& painter = textPainter_ ? *textPainter_ : ZPTextPainter::Platform();
  if (titleCoverageText_ != title_ || titleCoveragePainter_ != &painter) {
    titleTextWidth_ = painter.TextWidth(title_, 0);
    titleTextHeight_ = painter.TextHeight(0);
    titleCoverageWidth_ = -1;
  }
  // With the rulers shown the title is drawn inside them, the ruler's thickness and 4 pixels
  // in from the corner: its rectangle (what a click on the title hits) is where it is drawn.
  const int32_t m = rulerSize_ > 0 ? rulerSize_ + 4 : 0;
  titleRect_ = {m, m, titleTextWidth_, titleTextHeight_ + 3};
  // The strip ends a text height past the title's advance (room for any glyph's overhang), so
  // that only columns the text can cover are looked at, not the display's whole width.
  const int64_t textEnd = int64_t{5} + titleTextWidth_ + titleTextHeight_;
  const int32_t SW = static_cast<int32_t>(std::clamp<int64_t>(textEnd, 1, DW));
  if (SW != titleCoverageWidth_ && !FindTitleCoverage(painter, SW))
    return;

  const KWRectT<int32_t> R = rect != nullptr ? *rect : KWRectT<int32_t>{0, 0, DW, DH};
  // The rectangle's far edges count as inside; rows and columns past the strip's own are
  // not read.
  const int64_t top = std::max<int64_t>(0, R.top);
  const int64_t bottom = std::min<int64_t>(kTitleRows - 1, int64_t{R.top} + R.height);
  const int64_t left = std::max<int64_t>(0, R.left);
  const int64_t right = std::min<int64_t>(SW - 1, int64_t{R.left} + R.width);
  const uint32_t title[3] = {titleColor_ >> 16 & 0xFF, titleColor_ >> 8 & 0xFF,
                             titleColor_ & 0xFF};
  for (int32_t pass = 0; pass < 2; ++pass) {
    // The shadow first, one pixel down and right, then the text over it. Within a pass every
    // covered strip pixel lands on its own display pixel, so their order does not matter.
    const int64_t shift = pass == 0 ? m + 1 : m;
    for (const TitleCoverage& covered : titleCoverage_) {
      const int64_t i = covered.y;
      const int64_t j = covered.x;
      const int64_t y = i + shift;
      const int64_t x = j + shift;
      if (i < top || i > bottom || j < left || j > right || y < 0 || y >= DH || x < 0 ||
          x >= DW)
        continue;
      const uint32_t D = covered.coverage;
      uint32_t c[3];
      ReadPixel(display, static_cast<int32_t>(x), static_cast<int32_t>(y), c);
      for (int32_t k = 0; k < 3; ++k)
        c[k] = pass == 0 ? c[k] * (255 - D) >> 8 : (c[k] * (255 - D) + D * title[k]) >> 8;
      WritePixel(display, static_cast<int32_t>(x), static_cast<int32_t>(y), c);
    }
  }
  redrewBorder_ = 1;
}

bool ZPDisplayGenerator::FindTitleCoverage(const ZPTextPainter& painter, int32_t width) {
  titleCoverage_.clear();
  titleCoverageWidth_ = -1;
  // White text on black: the green byte of a strip pixel is the text's coverage there.
  KWNativeBitmap* strip = AllocNativeBitmapKW(24, width, kTitleRows);
  if (strip == nullptr)
    return false;
  painter.DrawText(strip, 5, 3, title_, 0, 0xFFFFFF);
  for (int32_t i = 0; i < kTitleRows; ++i)
    for (int32_t j = 0; j < width; ++j)
      if (const uint32_t D = NativePixelAddressKW(strip, j, i)[1]; D != 0)
        titleCoverage_.push_back({j, i, D});
  FreeNativeBitmapKW(strip);
  titleCoverageText_ = title_;
  titleCoveragePainter_ = &painter;
  titleCoverageWidth_ = width;
  return true;
}

void ZPDisplayGenerator::Draw_Zone(KWNativeBitmap* display, const KWRectT<int32_t>* zone,
                                   const KWRectT<int32_t>* slice, const uint8_t* label,
                                   int32_t centreCross) {
  if (!Drawable(display) || zone == nullptr || slice == nullptr)
    return;
  int32_t x1 = zone->left;
  int32_t y1 = zone->top;
  int32_t x2 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{zone->left} + zone->width,
                                                        INT32_MIN, INT32_MAX));
  int32_t y2 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{zone->top} + zone->height,
                                                        INT32_MIN, INT32_MAX));
  SrcCoords_to_DestCoords(&x1, &y1);
  SrcCoords_to_DestCoords(&x2, &y2);
  // The slice's display area: from its mapped start up to, not including, the mapped start
  // of the next slice, so that neighbouring slices never draw the same pixel.
  int32_t sx1 = slice->left;
  int32_t sy1 = slice->top;
  int32_t sx2 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{slice->left} + slice->width,
                                                         INT32_MIN, INT32_MAX));
  int32_t sy2 = static_cast<int32_t>(std::clamp<int64_t>(int64_t{slice->top} + slice->height,
                                                         INT32_MIN, INT32_MAX));
  SrcCoords_to_DestCoords(&sx1, &sy1);
  SrcCoords_to_DestCoords(&sx2, &sy2);
  const int64_t areaLeft = std::max(0, sx1);
  const int64_t areaTop = std::max(0, sy1);
  const int64_t areaRight = std::min(display->width, sx2);
  const int64_t areaBottom = std::min(display->height, sy2);
  if (areaLeft >= areaRight || areaTop >= areaBottom)
    return;
  const uint32_t colour = safeColor_;
  const uint32_t colour32 = colour & 0x00FFFFFFu;
  const bool word = display->depth == 32;
  const auto put = [&](int64_t x, int64_t y) {
    if (x >= areaLeft && x < areaRight && y >= areaTop && y < areaBottom) {
      if (word) {
        // A 32-bit pixel stored in place: one read and one write, its fourth byte kept.
        uint8_t* p = display->bits + y * display->rowBytes + x * 4;
        uint32_t pixel;
        std::memcpy(&pixel, p, 4);
        pixel = (pixel & 0xFF000000u) | colour32;
        std::memcpy(p, &pixel, 4);
      } else {
        SetNativePixelKW(display, static_cast<int32_t>(x), static_cast<int32_t>(y), colour);
      }
    }
  };
  // Runs clipped to the area first, so that a zone far larger than the display costs no more
  // than the display.
  const auto row = [&](int64_t y, int64_t from, int64_t to) {
    if (y < areaTop || y >= areaBottom)
      return;
    for (int64_t x = std::max(from, areaLeft); x <= std::min(to, areaRight - 1); ++x)
      put(x, y);
  };
  const auto column = [&](int64_t x, int64_t from, int64_t to) {
    if (x < areaLeft || x >= areaRight)
      return;
    for (int64_t y = std::max(from, areaTop); y <= std::min(to, areaBottom - 1); ++y)
      put(x, y);
  };
  const int64_t X1 = x1;
  const int64_t Y1 = y1;
  const int64_t X2 = x2;
  const int64_t Y2 = y2;
  const int64_t cx = (X1 + X2) / 2;
  const int64_t cy = (Y1 + Y2) / 2;

  if (label != nullptr) {
    row(Y1, X1, X1 + 9);
    row(Y1, X1 + 54, X2 - 1);
    // The label's last column is never drawn.
    for (int64_t r = 0; r < kLabelHeight; ++r)
      for (int64_t c = 0; c < kLabelWidth - 1; ++c)
        if (label[r * (kLabelWidth / 8) + c / 8] & (0x80 >> (c % 8)))
          put(X1 + 13 + c, Y1 - 6 + r);
  } else {
    row(Y1, X1, X2 - 1);
  }
  column(cx, Y1, Y1 + 5);
  column(X1, Y1, Y2 - 1);
  row(cy, X1, X1 + 5);
  column(X2, Y1, Y2 - 1);
  row(cy, X2 - 5, X2 - 1);
  row(Y2, X1, X2);
  column(cx, Y2 - 5, Y2 - 1);
  if (centreCross != 0 && X2 - X1 + 1 > 50 && Y2 - Y1 + 1 > 50) {
    row(cy, cx - 16, cx + 16);
    column(cx, cy - 16, cy + 16);
  }
}
