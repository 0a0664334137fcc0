// The rulers' strips, their drawing into display bitmaps and through kwgl.

#include "viewer/ruler.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/preference_manager.h"
#include "core/services.h"
#include "display/text_painter.h"
#include "platform/gl/gl.h"
#include "platform/kw/cpu_support.h"
#include "platform/ui/draw_info.h"
#include "viewer/aid_pen.h"
#include "viewer/view.h"

namespace {

// The font of the numbers.
constexpr int32_t kRulerFont = kKWFontSmall;
// Where the base line and the minor ticks lie across the strip.
constexpr int32_t kBaseRow = ZPRuler::kRulerBaseRow;

int32_t ToLong(double v) {
  if (std::isnan(v))
    return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

uint32_t Background() { return ResolveColorKW(KWPen(kKWPenWindowBackground)); }
uint32_t Ink() { return ResolveColorKW(KWPen(kKWPenDarkText)); }

// The view coordinate of document value `v` along one axis (long form, as the view maps it).
int32_t ViewOf(const ZPView& view, int64_t v, bool alongX) {
  int32_t x = alongX ? ToLong(static_cast<double>(v)) : 0;
  int32_t y = alongX ? 0 : ToLong(static_cast<double>(v));
  view.DoctoViewCoords(&x, &y);
  return alongX ? x : y;
}

// A strip pixel (24 bits: blue, green, red) stored at `p` in a display of B bytes a pixel.
template <int B>
inline void StoreRGB(uint8_t* p, const uint8_t* bgr) {
  if constexpr (B == 2) {
    const uint32_t word = uint32_t{bgr[2]} >> 3 << 10 | uint32_t{bgr[1]} >> 3 << 5 |
                          uint32_t{bgr[0]} >> 3;
    p[0] = static_cast<uint8_t>(word);
    p[1] = static_cast<uint8_t>(word >> 8);
  } else if constexpr (B == 1) {
    p[0] = bgr[0];
  } else if constexpr (B == 4) {
    // One read and one write of the whole pixel, its fourth byte kept.
    uint32_t pixel;
    std::memcpy(&pixel, p, 4);
    pixel = (pixel & 0xFF000000u) | uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0];
    std::memcpy(p, &pixel, 4);
  } else {
    p[0] = bgr[0];
    p[1] = bgr[1];
    p[2] = bgr[2];
  }
}

#if defined(__x86_64__)
// Strip pixels (three bytes) from `in` into the 32-bit pixels at `out`, eight at a time, each
// pixel's fourth byte kept, while a whole 32-byte read stays before `inEnd`; answers how many
// were done.
__attribute__((target("avx2"))) int32_t StoreStripRowAVX2(uint8_t* out, const uint8_t* in,
                                                          const uint8_t* inEnd, int32_t count) {
  // The 24 bytes of eight pixels: the first twelve into the low half, the next twelve into the
  // high half, then each pixel's three bytes spread to a word of its own with a zero top byte.
  const __m256i halves = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11,
                                          -128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9,
                                          10, 11, -128);
  const __m256i fourth = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int32_t x = 0;
  for (; x + 8 <= count && in + int64_t{x} * 3 + 32 <= inEnd; x += 8) {
    const __m256i bgr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + int64_t{x} * 3));
    const __m256i colour =
        _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bgr, halves), spread);
    __m256i* at = reinterpret_cast<__m256i*>(out + int64_t{x} * 4);
    const __m256i kept = _mm256_and_si256(_mm256_loadu_si256(at), fourth);
    _mm256_storeu_si256(at, _mm256_or_si256(kept, colour));
  }
  return x;
}
#endif

// The horizontal strip over the display's top rows, and the vertical one turned over its left
// columns: strip column j is display row H − j − 1, strip row i display column i. The depth
// is dispatched once per strip.
template <int B>
void CopyStrips(KWNativeBitmap* display, const KWNativeBitmap* top, const KWNativeBitmap* left,
                int32_t size) {
  const int32_t W = display->width;
  const int32_t H = display->height;
  if (top != nullptr)
    for (int32_t y = 0; y < std::min(size, H); ++y) {
      uint8_t* out = NativePixelAddressKW(display, 0, y);
      const uint8_t* in = NativePixelAddressKW(top, 0, y);
      int32_t x = 0;
#if defined(__x86_64__)
      if constexpr (B == 4)
        if (KWCPUSupport::GetInstance().HasAVX2())
          x = StoreStripRowAVX2(out, in, in + top->rowBytes, W);
#endif
      if constexpr (B == 4) {
        // Four strip pixels are three words: unpacked in registers and stored as two pairs of
        // display pixels, their fourth bytes kept.
        for (; x + 4 <= W; x += 4) {
          uint32_t w[3];
          std::memcpy(w, in + int64_t{x} * 3, sizeof w);
          const uint64_t low = (w[0] & 0x00FFFFFFu) | uint64_t{(w[0] >> 24) | (w[1] & 0xFFFFu) << 8}
                                                          << 32;
          const uint64_t high = ((w[1] >> 16) | (w[2] & 0xFFu) << 16) | uint64_t{w[2] >> 8} << 32;
          constexpr uint64_t kFourth = 0xFF000000FF000000ull;
          uint64_t pixels[2];
          std::memcpy(pixels, out + int64_t{x} * 4, sizeof pixels);
          pixels[0] = (pixels[0] & kFourth) | low;
          pixels[1] = (pixels[1] & kFourth) | high;
          std::memcpy(out + int64_t{x} * 4, pixels, sizeof pixels);
        }
      }
      for (; x < W; ++x)
        StoreRGB<B>(out + int64_t{x} * B, in + int64_t{x} * 3);
    }
  if (left != nullptr) {
    // The strip's address and row length in locals: the stores through the display's bytes
    // could alias the bitmap records, and every pixel would read them again.
    const uint8_t* const strip = left->bits;
    const int64_t stripRow = left->rowBytes;
    const int32_t columns = std::min(size, W);
    constexpr int64_t kAhead = 8;
    for (int32_t j = 0; j < H; ++j) {
      uint8_t* out = NativePixelAddressKW(display, 0, H - j - 1);
      // The display rows lie a row apart, each on a page of its own, where the processor's
      // own fetching does not follow: the row a few ahead is asked for now, so that its two
      // lines are on their way while this row is written.
      if (j + kAhead < H) {
        const uint8_t* ahead = out - kAhead * display->rowBytes;
        __builtin_prefetch(ahead, 1);
        __builtin_prefetch(ahead + int64_t{columns} * B - 1, 1);
      }
      const uint8_t* in = strip + int64_t{j} * 3;
      if constexpr (B == 4) {
        // A strip pixel read as one word with the byte after it, where that byte is still in
        // the strip's row (every pixel but, at most, a row's last).
        if (int64_t{j} * 3 + 4 <= stripRow) {
          for (int32_t i = 0; i < columns; ++i) {
            uint32_t bgr;
            std::memcpy(&bgr, in + i * stripRow, 4);
            uint32_t pixel;
            std::memcpy(&pixel, out + int64_t{i} * 4, 4);
            pixel = (pixel & 0xFF000000u) | (bgr & 0x00FFFFFFu);
            std::memcpy(out + int64_t{i} * 4, &pixel, 4);
          }
          continue;
        }
      }
      for (int32_t i = 0; i < columns; ++i)
        StoreRGB<B>(out + int64_t{i} * B, in + i * stripRow);
    }
  }
}

// Fills a 24-bit strip: one row pixel by pixel, the others copied from it.
void FillStrip(KWNativeBitmap* strip, uint32_t rgb) {
  uint8_t* first = strip->bits;
  for (int32_t x = 0; x < strip->width; ++x) {
    first[x * 3] = static_cast<uint8_t>(rgb);
    first[x * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
    first[x * 3 + 2] = static_cast<uint8_t>(rgb >> 16);
  }
  for (int32_t y = 1; y < strip->height; ++y)
    std::memcpy(strip->bits + y * strip->rowBytes, first, static_cast<size_t>(strip->width) * 3);
}

// The strip's pixels as GL_RGB rows, bottom to top, each padded to 4 bytes; `at(c, r)` gives
// the blue, green, red bytes of column c of top-down row r.
template <typename At>
std::vector<uint8_t> GLPixels(int32_t width, int32_t height, At at) {
  const int64_t rowBytes = (int64_t{width} * 3 + 3) / 4 * 4;
  std::vector<uint8_t> out(static_cast<size_t>(rowBytes * height), 0);
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* row = out.data() + (height - 1 - r) * rowBytes;
    for (int32_t c = 0; c < width; ++c) {
      const uint8_t* bgr = at(c, r);
      row[c * 3] = bgr[2];
      row[c * 3 + 1] = bgr[1];
      row[c * 3 + 2] = bgr[0];
    }
  }
  return out;
}

}  // namespace

void ZPRuler::StripFree::operator()(KWNativeBitmap* strip) const { FreeNativeBitmapKW(strip); }

const ZPTextPainter& ZPRuler::Painter() const {
  return painter_ ? *painter_ : ZPTextPainter::Platform();
}

int32_t ZPRuler::ComputeStep(bool alongX) const {
  if (!view_)
    return kLastStep;
  const int32_t text = Painter().TextWidth("000000", kRulerFont);
  const int32_t zero = ViewOf(*view_, 0, alongX);
  for (int32_t step : kSteps)
    if (std::abs(int64_t{ViewOf(*view_, step, alongX)} - zero) > text)
      return step;
  return kLastStep;
}

void ZPRuler::GetEffectiveOrigin(int32_t width, int32_t height, int32_t& x, int32_t& y) const {
  x = originX_;
  y = originY_;
  const ZPPreferenceManager* prefs = PreferenceManagerZP();
  const uint32_t choice = prefs && prefs->RulerOriginChoices ? *prefs->RulerOriginChoices : 2;
  double w = width;
  double h = height;
  if (view_)
    view_->BitmaptoDocCoords(&w, &h);
  const int32_t W = ToLong(w);
  const int32_t H = ToLong(h);
  if (x == 0)
    x = choice == 1 ? W / 2 : choice == 3 || choice == 5 ? W : 0;
  if (y == 0)
    y = choice == 1 ? H / 2 : choice == 4 || choice == 5 ? H : 0;
}

ZPRuler::Strip ZPRuler::CreateRuler(int32_t width, int32_t height, int32_t length,
                                    bool alongX) const {
  if (!view_ || length <= 0)
    return nullptr;
  Strip strip(AllocNativeBitmapKW(24, length, kSize));
  if (!strip)
    return nullptr;
  KWNativeBitmap* s = strip.get();
  FillStrip(s, Background());
  const ZPAidPen ink(s, Ink());
  const uint32_t inkColour = Ink();
  ink.PutRow(s, kBaseRow, 0, length, 1);

  const int64_t step = ComputeStep(alongX);
  int32_t ox = 0;
  int32_t oy = 0;
  GetEffectiveOrigin(width, height, ox, oy);
  const int32_t origin = alongX ? ox : oy;
  const int64_t r = int64_t{ViewOf(*view_, origin, alongX)} - ViewOf(*view_, 0, alongX);
  // Along y the strip lies down with its start at the bottom of the view.
  const auto position = [&](int64_t m) {
    const int64_t v = int64_t{ViewOf(*view_, m, alongX)} + r;
    return alongX ? v : int64_t{length} - v;
  };
  // The first label lies before the view's start: one step before the document value shown
  // at view coordinate −r.
  double sx = alongX ? -static_cast<double>(r) : 0.0;
  double sy = alongX ? 0.0 : -static_cast<double>(r);
  view_->ViewtoDocCoords(&sx, &sy);
  const double start = alongX ? sx : sy;
  const double first = std::floor(start / static_cast<double>(step)) - 1;
  int64_t k = static_cast<int64_t>(std::clamp(first, -1e9, 1e9));

  const ZPTextPainter& painter = Painter();
  const auto inside = [length](int64_t p) { return p >= 0 && p < length; };
  int64_t p = position(k * step);
  // Each label advances at least one pixel, so a strip never takes more labels than pixels.
  for (int64_t guard = 0; guard <= int64_t{length} + 2; ++guard) {
    const int64_t next = position((k + 1) * step);
    const int64_t d = alongX ? next - p : p - next;
    if (inside(p))
      for (int32_t row = 0; row <= kBaseRow; ++row)
        ink.Put(s, static_cast<int32_t>(p), row);
    if (p + 3 < length && p > -256) {
      char text[24];
      const auto [end, ec] = std::to_chars(text, text + sizeof text - 1, k * step);
      *end = '\0';
      painter.DrawText(s, static_cast<int32_t>(p + 3), 0, text, kRulerFont, inkColour);
    }
    if (d <= 0)
      break;
    const int32_t n = step % 10 == 0 && d * 0.1 > 5 ? 10 : step % 5 == 0 && d * 0.2 > 5 ? 5 : 2;
    for (int32_t i = 0; i < n; ++i) {
      const double offset = static_cast<double>(i) * static_cast<double>(d) / n;
      const int64_t q = static_cast<int64_t>(std::trunc(alongX ? p + offset : p - offset));
      if (inside(q))
        for (int32_t row = 12; row <= kBaseRow; ++row)
          ink.Put(s, static_cast<int32_t>(q), row);
    }
    if (alongX ? p >= length : p < 0)
      break;
    ++k;
    p = next;
  }
  return strip;
}

ZPRuler::Strip ZPRuler::CreateHorizontalRuler(int32_t width, int32_t height, int32_t viewWidth,
                                              int32_t /*viewHeight*/) const {
  return CreateRuler(width, height, viewWidth, true);
}

ZPRuler::Strip ZPRuler::CreateVerticalRuler(int32_t width, int32_t height, int32_t /*viewWidth*/,
                                            int32_t viewHeight) const {
  return CreateRuler(width, height, viewHeight, false);
}

void ZPRuler::Draw(int32_t width, int32_t height, KWNativeBitmap* display) const {
  if (!view_ || !AidDrawableKW(display))
    return;
  const int32_t W = display->width;
  const int32_t H = display->height;
  const Strip top = CreateHorizontalRuler(width, height, W, H);
  const Strip left = CreateVerticalRuler(width, height, W, H);
  switch (display->depth) {
    case 32: CopyStrips<4>(display, top.get(), left.get(), kSize); break;
    case 24: CopyStrips<3>(display, top.get(), left.get(), kSize); break;
    case 16: CopyStrips<2>(display, top.get(), left.get(), kSize); break;
    default: CopyStrips<1>(display, top.get(), left.get(), kSize); break;
  }
  const ZPAidPen background(display, Background());
  const ZPAidPen ink(display, Ink());
  for (int32_t y = 0; y < kSize; ++y)
    for (int32_t x = 0; x < kSize; ++x)
      background.PutClipped(display, x, y);
  for (int32_t i = 0; i < kSize; ++i) {
    ink.PutClipped(display, i, kCornerOuter);
    ink.PutClipped(display, i, kCornerInner);
    ink.PutClipped(display, kCornerOuter, i);
    ink.PutClipped(display, kCornerInner, i);
  }
}

void ZPRuler::DrawGL(int32_t width, int32_t height, int32_t viewportWidth,
                     int32_t viewportHeight) const {
  if (!view_ || viewportWidth <= 0 || viewportHeight <= 0)
    return;
  using namespace kwgl;
  const int32_t H = viewportHeight;
  if (Strip top = CreateHorizontalRuler(width, height, viewportWidth, viewportHeight)) {
    const std::vector<uint8_t> pixels = GLPixels(viewportWidth, kSize, [&](int32_t c, int32_t r) {
      return NativePixelAddressKW(top.get(), c, r);
    });
    glRasterPos2i(0, H - kSize);
    glDrawPixels(viewportWidth, kSize, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  }
  if (Strip left = CreateVerticalRuler(width, height, viewportWidth, viewportHeight)) {
    // Turned as Draw turns it: view row y is the strip's column H − y − 1.
    const std::vector<uint8_t> pixels = GLPixels(kSize, H, [&](int32_t c, int32_t r) {
      return NativePixelAddressKW(left.get(), H - r - 1, c);
    });
    glRasterPos2i(0, 0);
    glDrawPixels(kSize, H, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  }
  const auto colour = [](uint32_t c) {
    glColor3f(static_cast<float>(c >> 16 & 0xFF) / 255.0F,
              static_cast<float>(c >> 8 & 0xFF) / 255.0F, static_cast<float>(c & 0xFF) / 255.0F);
  };
  colour(Background());
  glRecti(0, H, kSize, H - kSize);
  colour(Ink());
  glLineWidth(1.0F);
  glBegin(GL_LINES);
  glVertex2i(0, H - 17);
  glVertex2i(16, H - 17);
  glVertex2i(0, H - 9);
  glVertex2i(16, H - 9);
  glVertex2i(16, H - 17);
  glVertex2i(16, H);
  glVertex2i(8, H - 17);
  glVertex2i(8, H);
  glEnd();
}
