#include "display/display_kernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/kw/bitmap.h"
#include "platform/kw/native_bitmap.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "the kernels read a source pixel's four bytes as one little-endian word");

// Pixels are read and written as whole words; the type may alias the bitmaps' bytes.
typedef uint32_t __attribute__((may_alias)) Word;

// Display pixel layouts, each storing a result 0x00RRGGBB. A 16-bit component is the 8-bit
// result shifted right by 3; 24 and 32-bit pixels are blue, green, red, and the fourth byte of
// a 32-bit pixel keeps what it held.
struct Display16 {
  static constexpr int32_t kBytes = 2;
  static void Put(uint8_t* d, uint32_t rgb) {
    const uint32_t word = (rgb >> 19 & 0x1F) << 10 | (rgb >> 11 & 0x1F) << 5 | (rgb >> 3 & 0x1F);
    d[0] = static_cast<uint8_t>(word);
    d[1] = static_cast<uint8_t>(word >> 8);
  }
};
struct Display24 {
  static constexpr int32_t kBytes = 3;
  static void Put(uint8_t* d, uint32_t rgb) {
    d[0] = static_cast<uint8_t>(rgb);
    d[1] = static_cast<uint8_t>(rgb >> 8);
    d[2] = static_cast<uint8_t>(rgb >> 16);
  }
};
struct Display32 {
  static constexpr int32_t kBytes = 4;
  static void Put(uint8_t* d, uint32_t rgb) {
    Word* word = reinterpret_cast<Word*>(d);
    *word = (*word & 0xFF000000u) | rgb;
  }
};

// A source pixel's bytes red, green, blue, alpha as one word: red in bits 0 to 7.
inline uint32_t Red(uint32_t p) { return p & 0xFF; }
inline uint32_t Green(uint32_t p) { return p >> 8 & 0xFF; }
inline uint32_t Blue(uint32_t p) { return p >> 16 & 0xFF; }
inline uint32_t AlphaOf(uint32_t p) { return p >> 24; }
inline uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

// Per-pixel rules: a source word to 0x00RRGGBB. All divisions by 256 round down, negative
// products included.
// An opaque pixel shows its own values: its alpha weighs as 256, so that 255 × 255 >> 8 does
// not show every opaque value one code darker than the picture holds.
inline uint32_t Weight(uint32_t a) { return a + ((a + 1) >> 8); }

struct OverBlack {
  uint32_t operator()(uint32_t p) const {
    const uint32_t a = Weight(AlphaOf(p));
    return Pack(Red(p) * a >> 8, Green(p) * a >> 8, Blue(p) * a >> 8);
  }
};

struct OverColor {
  int32_t red, green, blue;
  uint32_t operator()(uint32_t p) const {
    const int32_t a = static_cast<int32_t>(Weight(AlphaOf(p)));
    const int32_t r = red + ((static_cast<int32_t>(Red(p)) - red) * a >> 8);
    const int32_t g = green + ((static_cast<int32_t>(Green(p)) - green) * a >> 8);
    const int32_t b = blue + ((static_cast<int32_t>(Blue(p)) - blue) * a >> 8);
    return Pack(static_cast<uint32_t>(r), static_cast<uint32_t>(g), static_cast<uint32_t>(b));
  }
};

// Over one checker colour: `offset` picks colour 1 (0) or colour 2 (3) in the table.
struct OverChecker {
  const uint16_t (*table)[6];
  int32_t offset;
  uint32_t operator()(uint32_t p) const {
    const uint32_t a = AlphaOf(p);
    const uint16_t* c = table[a] + offset;
    return Pack((Red(p) * a + c[0]) >> 8, (Green(p) * a + c[1]) >> 8, (Blue(p) * a + c[2]) >> 8);
  }
};

struct ColorOnly {
  uint32_t operator()(uint32_t p) const { return Pack(Red(p), Green(p), Blue(p)); }
};

struct AlphaOverlay {
  int32_t red, green, blue, k;
  uint32_t operator()(uint32_t p) const {
    const int32_t f = (255 - static_cast<int32_t>(AlphaOf(p))) * k >> 8;
    const int32_t r = static_cast<int32_t>(Red(p));
    const int32_t g = static_cast<int32_t>(Green(p));
    const int32_t b = static_cast<int32_t>(Blue(p));
    return Pack(static_cast<uint32_t>(r + ((red - r) * f >> 8)),
                static_cast<uint32_t>(g + ((green - g) * f >> 8)),
                static_cast<uint32_t>(b + ((blue - b) * f >> 8)));
  }
};

// One colour channel in all three outputs, over the background where not opaque.
template <int32_t Channel>
struct SingleChannel {
  const uint16_t (*table)[3];
  uint32_t operator()(uint32_t p) const {
    const uint32_t a = AlphaOf(p);
    const uint32_t v = p >> (8 * Channel) & 0xFF;
    const uint16_t* bg = table[a];
    const uint32_t blend = Pack((a * v + bg[0]) >> 8, (a * v + bg[1]) >> 8, (a * v + bg[2]) >> 8);
    // Opaque pixels skip the blend (a selection rather than a branch, so that rows vectorise).
    return a == 255 ? Pack(v, v, v) : blend;
  }
};

template <bool Inverted>
struct Alpha {
  uint32_t operator()(uint32_t p) const {
    const uint32_t v = Inverted ? 255 - AlphaOf(p) : AlphaOf(p);
    return Pack(v, v, v);
  }
};

// `count` display pixels from sampling position fx of a source row. The loops are plain
// loops the compiler vectorises: at one source pixel per display pixel the row is read
// contiguously; at other steps every position is computed from the start rather than carried
// from the last, so that the reads become gathers where the processor has them. The source and
// the display never overlap.
template <class Px, class Op>
ZP_ROW_CLONES void DrawRun(const Word* __restrict row, uint32_t fx, uint32_t stepX, int32_t count,
                           uint8_t* __restrict out, const Op& op) {
  // Whole source pixels a step (zoomed out to 1/2 and 1/4 as well): the fraction of the
  // position never carries, so the reads are a fixed stride from the first.
  const Word* s = row + (fx >> 16);
  switch (stepX) {
  case 0x10000:
    for (int32_t i = 0; i < count; ++i)
      Px::Put(out + size_t(i) * Px::kBytes, op(s[i]));
    return;
  case 0x20000:
    for (int32_t i = 0; i < count; ++i)
      Px::Put(out + size_t(i) * Px::kBytes, op(s[size_t(i) * 2]));
    return;
  case 0x40000:
    for (int32_t i = 0; i < count; ++i)
      Px::Put(out + size_t(i) * Px::kBytes, op(s[size_t(i) * 4]));
    return;
  case 0x8000: {
    // Zoomed in twice: each source pixel fills two display pixels, so its colour is worked out
    // once and stored twice, with no gather. Where the first position is in the second half of
    // its source pixel, that pixel fills the first display pixel alone.
    int32_t i = 0;
    if (count > 0 && (fx & 0xFFFF) >= 0x8000) {
      Px::Put(out, op(s[0]));
      ++s;
      i = 1;
    }
    uint8_t* to = out + size_t(i) * Px::kBytes;
    const int32_t pairs = (count - i) / 2;
    for (int32_t m = 0; m < pairs; ++m) {
      const uint32_t colour = op(s[m]);
      Px::Put(to + size_t(m) * 2 * Px::kBytes, colour);
      Px::Put(to + (size_t(m) * 2 + 1) * Px::kBytes, colour);
    }
    if ((count - i) & 1)
      Px::Put(out + size_t(count - 1) * Px::kBytes, op(s[pairs]));
    return;
  }
  }
  for (int32_t i = 0; i < count; ++i)
    Px::Put(out + size_t(i) * Px::kBytes, op(row[(fx + static_cast<uint32_t>(i) * stepX) >> 16]));
}

const uint8_t* SourceRow(const ZPKernelSlice& k, uint32_t fy) {
  return k.source + int64_t{FieldSourceRowZP(fy, k.rowMask, k.rowBit, k.sourceHeight)} *
                        k.sourceRowBytes;
}

void PrefetchRow(const ZPKernelSlice& k, const uint8_t* row, ZPDisplayGenerator* hook) {
  if (hook == nullptr || k.stepX >= 0x30000)
    return;
  const int64_t bytes = (int64_t{k.nx} * k.stepX >> 16) * 4;
  hook->Prefetch(row + size_t(uint32_t(k.fx0) >> 16) * 4,
                static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX)));
}

// A display row that samples the same source row as the row above it gets that row's colours;
// a 32-bit row keeps its own fourth bytes.
template <class Px>
void CopyRow(const uint8_t* from, uint8_t* to, int32_t count) {
  std::memcpy(to, from, size_t(count) * Px::kBytes);
}

template <>
ZP_ROW_CLONES void CopyRow<Display32>(const uint8_t* __restrict from, uint8_t* __restrict to,
                                      int32_t count) {
  const Word* source = reinterpret_cast<const Word*>(from);
  Word* target = reinterpret_cast<Word*>(to);
  for (int32_t i = 0; i < count; ++i)
    target[i] = (target[i] & 0xFF000000u) | (source[i] & 0x00FFFFFFu);
}

template <class Px, class Op>
void DrawRows(const ZPKernelSlice& k, const Op& op, ZPDisplayGenerator* hook) {
  uint32_t fy = static_cast<uint32_t>(k.fy0);
  uint8_t* out = k.display;
  const uint8_t* previousRow = nullptr;
  const uint8_t* previousOut = nullptr;
  for (int32_t y = 0; y < k.ny;
       ++y, fy += static_cast<uint32_t>(k.stepY), out += k.displayRowBytes) {
    const uint8_t* row = SourceRow(k, fy);
    PrefetchRow(k, row, hook);
    // Zoomed in, consecutive display rows sample one source row: compute it once.
    if (row == previousRow) {
      CopyRow<Px>(previousOut, out, k.nx);
      continue;
    }
    DrawRun<Px>(reinterpret_cast<const Word*>(row), static_cast<uint32_t>(k.fx0),
                static_cast<uint32_t>(k.stepX), k.nx, out, op);
    previousRow = row;
    previousOut = out;
  }
}

// The checkerboard: display pixel (x, y) shows colour 2 when ((x XOR y) AND size) is 0, else
// colour 1. A row starts with its first pixel's colour and switches after every pixel whose
// x + 1 is a multiple of the size, so each run of one colour is drawn as one piece.
template <class Px>
void DrawCheckerRows(const ZPKernelSlice& k, const ZPKernelColors& c, ZPDisplayGenerator* hook) {
  const int32_t size = c.checkerSize;
  uint32_t fy = static_cast<uint32_t>(k.fy0);
  uint8_t* out = k.display;
  for (int32_t y = 0; y < k.ny;
       ++y, fy += static_cast<uint32_t>(k.stepY), out += k.displayRowBytes) {
    const uint8_t* row = SourceRow(k, fy);
    PrefetchRow(k, row, hook);
    const int32_t displayY = k.y0 + y;
    bool second = ((k.x0 ^ displayY) & size) == 0;
    int32_t x = k.x0;
    for (int32_t i = 0; i < k.nx;) {
      const int32_t run = std::min(k.nx - i, size - x % size);
      const uint32_t fx =
          static_cast<uint32_t>(k.fx0) + static_cast<uint32_t>(i) * static_cast<uint32_t>(k.stepX);
      DrawRun<Px>(reinterpret_cast<const Word*>(row), fx, static_cast<uint32_t>(k.stepX), run,
                  out + size_t(i) * Px::kBytes, OverChecker{c.checkerTable, second ? 3 : 0});
      i += run;
      x += run;
      second = !second;
    }
  }
}

template <class Px>
void DrawMode(ZPChannelViewMode mode, const ZPKernelSlice& k, const ZPKernelColors& c,
              ZPDisplayGenerator* hook) {
  const int32_t red = static_cast<int32_t>(c.background >> 16 & 0xFF);
  const int32_t green = static_cast<int32_t>(c.background >> 8 & 0xFF);
  const int32_t blue = static_cast<int32_t>(c.background & 0xFF);
  switch (mode) {
  case zpChannelViewNormal:
    // Over black the subtraction is not needed.
    if (c.background == 0)
      DrawRows<Px>(k, OverBlack{}, hook);
    else
      DrawRows<Px>(k, OverColor{red, green, blue}, hook);
    return;
  case zpChannelViewTransparent:
    DrawCheckerRows<Px>(k, c, hook);
    return;
  case zpChannelViewAlphaOverlay:
    DrawRows<Px>(k,
                 AlphaOverlay{static_cast<int32_t>(c.overlay >> 16 & 0xFF),
                              static_cast<int32_t>(c.overlay >> 8 & 0xFF),
                              static_cast<int32_t>(c.overlay & 0xFF), c.overlayK},
                 hook);
    return;
  case zpChannelViewColorOnly:
    DrawRows<Px>(k, ColorOnly{}, hook);
    return;
  case zpChannelViewRed:
    DrawRows<Px>(k, SingleChannel<0>{c.bgTable}, hook);
    return;
  case zpChannelViewGreen:
    DrawRows<Px>(k, SingleChannel<1>{c.bgTable}, hook);
    return;
  case zpChannelViewBlue:
    DrawRows<Px>(k, SingleChannel<2>{c.bgTable}, hook);
    return;
  case zpChannelViewAlpha:
    DrawRows<Px>(k, Alpha<false>{}, hook);
    return;
  case zpChannelViewInvertedAlpha:
    DrawRows<Px>(k, Alpha<true>{}, hook);
    return;
  }
}

}  // namespace

namespace {

void DrawSlice(ZPChannelViewMode mode, const ZPKernelSlice& slice, const ZPKernelColors& colors,
               ZPDisplayGenerator* prefetch) {
  if (slice.nx <= 0 || slice.ny <= 0 || colors.checkerSize < 1)
    return;
  switch (slice.depth) {
  case 16:
    DrawMode<Display16>(mode, slice, colors, prefetch);
    return;
  case 24:
    DrawMode<Display24>(mode, slice, colors, prefetch);
    return;
  case 32:
    DrawMode<Display32>(mode, slice, colors, prefetch);
    return;
  }
}

}  // namespace

void DrawSlice8ZP(ZPChannelViewMode mode, const ZPKernelSlice& slice,
                  const ZPKernelColors& colors, ZPDisplayGenerator& prefetch) {
  DrawSlice(mode, slice, colors, &prefetch);
}

void DrawSlice8ZP(ZPChannelViewMode mode, const ZPKernelSlice& slice,
                  const ZPKernelColors& colors) {
  DrawSlice(mode, slice, colors, nullptr);
}

ZPKernelColors ZPDisplayGenerator::KernelColors() const {
  ZPKernelColors colors{};
  colors.bgTable = bgTable_;
  colors.checkerTable = checkerTable_;
  colors.background = bgColor_;
  colors.overlay = overlayColor_;
  colors.overlayK = OverlayStrengthZP(overlayOpacity_);
  colors.checkerSize = checkerSize_ < 1 ? 8 : checkerSize_;
  return colors;
}

void ZPDisplayGenerator::DrawSlice8(ZPChannelViewMode mode, KWBitmap* source,
                                    KWNativeBitmap* display, KWRectT<int32_t>* slice) {
  if (source == nullptr || display == nullptr)
    return;
  if (source->type != kwBitmapRGBA8 || lut_ != nullptr) {
    if (mode == zpChannelViewTransparent)
      Make_Display_Transparent_DepthConvert(source, display, slice);
    else
      Make_Display_DepthConvert(mode, source, display, slice);
    return;
  }
  ZPKernelSlice k{};
  uint8_t* first = nullptr;
  Make_Display_Setup(display, slice, &k.fx0, &k.fy0, &k.x0, &k.y0, &k.nx, &k.ny, &k.stepX,
                     &k.stepY, &first, &k.rowMask, &k.rowBit);
  // The set-up placed the samples inside the active layer bitmap: this must be that bitmap.
  if (k.nx <= 0 || k.ny <= 0 || source->width != layout_.sourceWidth ||
      source->height != layout_.sourceHeight || source->data == nullptr)
    return;
  k.source = source->data;
  k.sourceRowBytes = source->rowBytes;
  k.sourceHeight = source->height;
  k.display = first;
  k.displayRowBytes = display->rowBytes;
  k.depth = display->depth;

  DrawSlice8ZP(mode, k, KernelColors(), *this);
}

namespace {

typedef float RowFloats __attribute__((vector_size(32)));
typedef int32_t RowInts __attribute__((vector_size(32)));
typedef uint8_t RowBytes __attribute__((vector_size(32)));

// A vector word of two float pixels as bytes weighted by their alpha, still in lanes of 32 bits.
// Vectors go by reference: by value, their passing would depend on the clone's instruction set.
// Always inlined: called from the row's clones, each word must be worked in the clone's own
// instructions and registers, never passed through memory to a plain function.
__attribute__((always_inline)) inline void WeightedOverBlack(const float* __restrict s,
                                                            RowInts& weighted) {
  RowFloats v;
  std::memcpy(&v, s, sizeof v);
  v *= 255.0f;
  // NaN fails the first test and becomes 0; no float outside the byte range is converted.
  v = v > 0.0f ? v : 0.0f;
  v = v < 255.0f ? v : 255.0f;
  const RowInts bytes = __builtin_convertvector(v, RowInts);
  const RowInts a = __builtin_shufflevector(bytes, bytes, 3, 3, 3, 3, 7, 7, 7, 7);
  weighted = bytes * (a + ((a + 1) >> 8)) >> 8;
}

// The byte lane of `weighted` (or 32: the zero word) that lands in lane `i` of word K's
// placement: its two pixels' blue, green and red in dword K of each half.
constexpr int PlaceLane(int k, int i) {
  const int half = i < 16 ? 0 : 16;
  const int at = i - half - 4 * k;
  return at >= 0 && at < 3 ? half + 8 - 4 * at : 32;
}

// Word K's two pixels put in place into `gathered`. The shuffle takes its lanes as constants
// (the form both compilers take), so each of the four words of a step has its own instance.
template <int K>
__attribute__((always_inline)) inline void PlaceWord(const RowInts& weighted,
                                                     RowInts& gathered) {
  const RowBytes zero = {};
#define ZP_LANE(i) PlaceLane(K, i)
  gathered |= reinterpret_cast<RowInts>(__builtin_shufflevector(
      reinterpret_cast<RowBytes>(weighted), zero, ZP_LANE(0), ZP_LANE(1), ZP_LANE(2),
      ZP_LANE(3), ZP_LANE(4), ZP_LANE(5), ZP_LANE(6), ZP_LANE(7), ZP_LANE(8), ZP_LANE(9),
      ZP_LANE(10), ZP_LANE(11), ZP_LANE(12), ZP_LANE(13), ZP_LANE(14), ZP_LANE(15), ZP_LANE(16),
      ZP_LANE(17), ZP_LANE(18), ZP_LANE(19), ZP_LANE(20), ZP_LANE(21), ZP_LANE(22), ZP_LANE(23),
      ZP_LANE(24), ZP_LANE(25), ZP_LANE(26), ZP_LANE(27), ZP_LANE(28), ZP_LANE(29), ZP_LANE(30),
      ZP_LANE(31)));
#undef ZP_LANE
}

// Eight pixels a step in vector words of two pixels each: the bytes, their alpha weights and
// products are lane arithmetic, and each word's two pixels are put in place by byte shuffles
// within its halves, so that no row buffer is written and read again between the conversion
// and the blend.
ZP_ROW_CLONES void FloatRowOverBlack32(const float* __restrict s, uint8_t* __restrict d,
                                       int32_t count) {
  int32_t x = 0;
  for (; x + 8 <= count; x += 8, s += 32) {
    RowInts gathered = {};
    RowInts weighted;
    WeightedOverBlack(s, weighted);
    PlaceWord<0>(weighted, gathered);
    WeightedOverBlack(s + 8, weighted);
    PlaceWord<1>(weighted, gathered);
    WeightedOverBlack(s + 16, weighted);
    PlaceWord<2>(weighted, gathered);
    WeightedOverBlack(s + 24, weighted);
    PlaceWord<3>(weighted, gathered);
    // The halves hold pixels 0, 2, 4, 6 and 1, 3, 5, 7.
    const RowInts pixels = __builtin_shufflevector(gathered, gathered, 0, 4, 1, 5, 2, 6, 3, 7);
    RowInts old;
    std::memcpy(&old, d + size_t(x) * 4, sizeof old);
    const RowInts out = (old & static_cast<int32_t>(0xFF000000u)) | pixels;
    std::memcpy(d + size_t(x) * 4, &out, sizeof out);
  }
  for (; x < count; ++x, s += 4) {
    uint32_t bytes[4];
    for (int c = 0; c < 4; ++c) {
      const float scaled = std::min(255.0f, std::max(0.0f, s[c] * 255.0f));
      bytes[c] = static_cast<uint32_t>(static_cast<int32_t>(scaled));
    }
    const uint32_t word = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
    Display32::Put(d + size_t(x) * 4, OverBlack{}(word));
  }
}

}  // namespace

void DrawFloatRowOverBlack32ZP(const float* source, uint8_t* display, int32_t count) {
  FloatRowOverBlack32(source, display, count);
}

void ZPDisplayGenerator::Prefetch(const uint8_t*, int32_t) {}

void ZPDisplayGenerator::Make_Display_Normal(KWBitmap* source, KWNativeBitmap* display,
                                             KWRectT<int32_t>* slice) {
  DrawSlice8(zpChannelViewNormal, source, display, slice);
}

void ZPDisplayGenerator::Make_Display_Transparent(KWBitmap* source, KWNativeBitmap* display,
                                                  KWRectT<int32_t>* slice) {
  DrawSlice8(zpChannelViewTransparent, source, display, slice);
}

void ZPDisplayGenerator::Make_Display_ColorOnly(KWBitmap* source, KWNativeBitmap* display,
                                                KWRectT<int32_t>* slice) {
  DrawSlice8(zpChannelViewColorOnly, source, display, slice);
}

void ZPDisplayGenerator::Make_Display_AlphaOverlay(KWBitmap* source, KWNativeBitmap* display,
                                                   KWRectT<int32_t>* slice) {
  DrawSlice8(zpChannelViewAlphaOverlay, source, display, slice);
}

void ZPDisplayGenerator::Make_Display_Red(KWBitmap* source, KWNativeBitmap* display,
                                          KWRectT<int32_t>* slice) {
  DrawSlice8(zpChannelViewRed, source, display, slice);
}

void ZPDisplayGenerator::Make_Display_Green(KWBitmap* source, KWNativeBitmap* display,
                                            KWRectT<int32_t>* slice) {
  DrawSlice8(zpChannelViewGreen, source, display, slice);
}

void ZPDisplayGenerator::Make_Display_Blue(KWBitmap* source, KWNativeBitmap* display,
                                           KWRectT<int32_t>* slice) {
  DrawSlice8(zpChannelViewBlue, source, display, slice);
}

void ZPDisplayGenerator::Make_Display_Alpha(KWBitmap* source, KWNativeBitmap* display,
                                            KWRectT<int32_t>* slice, int32_t inverted) {
  DrawSlice8(inverted != 0 ? zpChannelViewInvertedAlpha : zpChannelViewAlpha, source, display,
             slice);
}
