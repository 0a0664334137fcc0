// The layered (onion-skin) kernels: every source layer sampled at its own offset and edge
// mode, converted to 8 bits (through the view LUT when one is set), composited in list order
// into an accumulation row and written in the channel view mode.

#include "display/onion_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <typeinfo>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "display/display_generator_mmx2.h"
#include "display/display_kernels.h"
#include "display/onion_rows.h"
#include "display/display_renderer.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/cpu_support.h"
#include "platform/kw/memory.h"
#include "platform/kw/native_bitmap.h"

namespace {

// Layer coordinates are computed in doubles (offsets divided by the resolution scale) and
// truncated toward zero within these bounds, far outside any layer but safe to double in 64
// bits.
constexpr double kCoordinateLimit = 4611686018427387904.0;  // 2^62

int64_t TruncCoordinate(double value) {
  if (!(value == value))
    return 0;
  return static_cast<int64_t>(std::clamp(value, -kCoordinateLimit, kCoordinateLimit));
}

// A colour 0x00RRGGBB as an accumulation pixel: bytes red, green, blue, alpha 0.
uint32_t PixelWord(uint32_t color) {
  return (color >> 16 & 0xFF) | (color & 0xFF00) | (color & 0xFF) << 16;
}

bool LayerDrawable(const KWBitmap* bitmap) {
  if (bitmap == nullptr || bitmap->data == nullptr)
    return false;
  const int32_t pixelBytes = GetPackSizeKW(bitmap->type);
  return pixelBytes != 0 && bitmap->width >= 1 && bitmap->height >= 1 &&
         bitmap->width <= ZPDisplayGenerator::kMaxExtent &&
         bitmap->height <= ZPDisplayGenerator::kMaxExtent &&
         bitmap->rowBytes >= int64_t{bitmap->width} * pixelBytes;
}

// One drawable layer of a slice.
struct LayerWork {
  const KWBitmap* bitmap;
  const DisplayRenderer* renderer;
  ZPDisplayGenerator::DepthConvertFunc convert;
  // nx byte offsets into a row of the layer, kLayerOutside for a column outside it; null when
  // the slice's columns are the layer's pixels from `firstColumn` on, one after another.
  int32_t* columns;
  int32_t firstColumn;
  // Contiguous 8-bit RGBA pixels the conversion would copy unchanged: read in place.
  bool direct;
  // The layer's vertical offset in active-layer pixels.
  double shiftY;
  int32_t opacity;
  ZPEdgeMode edgeMode;
  bool active;
};

// The composite rules, each over `count` converted pixels c into the accumulation row acc
// (four bytes a pixel). o is the layer's opacity × 256 and w = (a × o) >> 8; every division
// by 256 is an arithmetic shift. Plain loops the compiler vectorises.

// The colour rules blend all four bytes of a pixel, the fourth unused, so that every pixel is
// one whole group of bytes for the vectoriser.

// Normal and transparent: straight colour over the accumulation, by w.
ZP_ROW_CLONES void CompositeOver(const uint8_t* __restrict c, uint8_t* __restrict acc,
                                 int32_t count, int32_t o) {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t w = c[4 * k + 3] * o >> 8;
    for (int32_t ch = 0; ch < 4; ++ch) {
      const int32_t A = acc[4 * k + ch];
      acc[4 * k + ch] = static_cast<uint8_t>(A + ((c[4 * k + ch] - A) * w >> 8));
    }
  }
}

// Colour only: by the opacity alone, alpha ignored.
ZP_ROW_CLONES void CompositeColorOnly(const uint8_t* __restrict c, uint8_t* __restrict acc,
                                      int32_t count, int32_t o) {
  for (int32_t k = 0; k < count; ++k) {
    for (int32_t ch = 0; ch < 4; ++ch) {
      const int32_t A = acc[4 * k + ch];
      acc[4 * k + ch] = static_cast<uint8_t>(A + ((c[4 * k + ch] - A) * o >> 8));
    }
  }
}

// Alpha and alpha overlay: P, in the accumulation's fourth byte, by the opacity alone; the
// first layer sets it.
ZP_ROW_CLONES void CompositeAlpha(const uint8_t* __restrict c, uint8_t* __restrict acc,
                                  int32_t count, int32_t o, bool first) {
  if (first) {
    for (int32_t k = 0; k < count; ++k)
      acc[4 * k + 3] = static_cast<uint8_t>(c[4 * k + 3] * o >> 8);
    return;
  }
  for (int32_t k = 0; k < count; ++k) {
    const int32_t P = acc[4 * k + 3];
    acc[4 * k + 3] = static_cast<uint8_t>(P + ((c[4 * k + 3] - P) * o >> 8));
  }
}

// Red, green, blue: the premultiplied channel value V (first byte) and the transmittance T
// left for the background (second byte); the first layer sets both.
ZP_ROW_CLONES void CompositeChannel(const uint8_t* __restrict c, uint8_t* __restrict acc,
                                    int32_t count, int32_t o, int32_t channel, bool first) {
  if (first) {
    for (int32_t k = 0; k < count; ++k) {
      const int32_t w = c[4 * k + 3] * o >> 8;
      acc[4 * k] = static_cast<uint8_t>(c[4 * k + channel] * w >> 8);
      acc[4 * k + 1] = static_cast<uint8_t>(255 - w);
    }
    return;
  }
  for (int32_t k = 0; k < count; ++k) {
    const int32_t w = c[4 * k + 3] * o >> 8;
    const int32_t V = acc[4 * k];
    acc[4 * k] = static_cast<uint8_t>(V + ((c[4 * k + channel] - V) * w >> 8));
    acc[4 * k + 1] = static_cast<uint8_t>(acc[4 * k + 1] * (255 - w) >> 8);
  }
}

// The output rules that are not the accumulation's colour itself, into an 8-bit row.

// colour + ((overlay − colour) × f >> 8), f = ((255 − P) × k) >> 8.
ZP_ROW_CLONES void OutputOverlay(const uint8_t* __restrict acc, const uint8_t* __restrict color,
                                 uint8_t* __restrict out, int32_t count, const int32_t overlay[4],
                                 int32_t strength) {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t f = (255 - acc[4 * k + 3]) * strength >> 8;
    for (int32_t ch = 0; ch < 4; ++ch) {
      const int32_t c = color[4 * k + ch];
      out[4 * k + ch] = static_cast<uint8_t>(c + ((overlay[ch] - c) * f >> 8));
    }
  }
}

// (V × 256 + background × T) >> 8 in every channel.
ZP_ROW_CLONES void OutputChannel(const uint8_t* __restrict acc, uint8_t* __restrict out,
                                 int32_t count, const int32_t background[4]) {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t V = acc[4 * k];
    const int32_t T = acc[4 * k + 1];
    for (int32_t ch = 0; ch < 4; ++ch)
      out[4 * k + ch] = static_cast<uint8_t>(std::min(255, (V * 256 + background[ch] * T) >> 8));
  }
}

ZP_ROW_CLONES void OutputAlpha(const uint8_t* __restrict acc, uint8_t* __restrict out,
                               int32_t count, bool inverted) {
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t P = acc[4 * k + 3];
    const uint8_t v = inverted ? static_cast<uint8_t>(255 - P) : P;
    out[4 * k] = v;
    out[4 * k + 1] = v;
    out[4 * k + 2] = v;
  }
}

void FillWord(uint8_t* row, int32_t count, uint32_t word) {
  for (int32_t k = 0; k < count; ++k)
    std::memcpy(row + size_t(k) * 4, &word, 4);
}

// Pixels a layer is converted and composited in before the next layer: the run of the
// accumulation row and the converted pixels stay in the first-level cache across the layers.
constexpr int32_t kRunPixels = 256;
// Layers whose row addresses a display row keeps at hand; further ones find theirs per run.
constexpr int32_t kMaxRowLayers = 16;

// True when the generator's DepthConvert32 is the plain generator's copy of 8-bit pixels, so
// a layer's contiguous 8-bit pixels may be read in place; a generator class may convert them
// its own way. GCC resolves a virtual member for an object to its address; elsewhere only the
// generator classes of this library count as plain.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
using ConvertAddress = void (*)(ZPDisplayGenerator*, const uint8_t*, uint8_t*, int32_t, int32_t,
                                int32_t, const int32_t*);
bool PlainConversions(ZPDisplayGenerator& generator) {
  static const ConvertAddress plain = [] {
    ZPDisplayGenerator reference;
    return reinterpret_cast<ConvertAddress>(reference.*(&ZPDisplayGenerator::DepthConvert32));
  }();
  return reinterpret_cast<ConvertAddress>(generator.*(&ZPDisplayGenerator::DepthConvert32)) ==
         plain;
}
#pragma GCC diagnostic pop
#else
bool PlainConversions(ZPDisplayGenerator& generator) {
  const std::type_info& type = typeid(generator);
  return type == typeid(ZPDisplayGenerator) || type == typeid(ZPDisplayGeneratorMMX2);
}
#endif

}  // namespace

void OverRowPortableZP(const uint8_t* c, uint8_t* acc, int32_t count, int32_t o) {
  CompositeOver(c, acc, count, o);
}

#if defined(__x86_64__)
void OverRowSSE2ZP(const uint8_t* c, uint8_t* acc, int32_t count, int32_t o) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i opacity = _mm_set1_epi16(static_cast<int16_t>(o));
  const __m128i full = _mm_set1_epi16(256);
  // See OverRowAVX2ZP: (c × w + A × (256 − w)) >> 8 in unsigned 16-bit lanes.
  const auto blend = [&](__m128i c16, __m128i a16) {
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c16, 0xFF), 0xFF);
    const __m128i w = _mm_srli_epi16(_mm_mullo_epi16(alpha, opacity), 8);
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(c16, w), _mm_mullo_epi16(a16, _mm_sub_epi16(full, w))), 8);
  };
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 4 * k));
    const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + 4 * k));
    const __m128i lo = blend(_mm_unpacklo_epi8(cv, zero), _mm_unpacklo_epi8(av, zero));
    const __m128i hi = blend(_mm_unpackhi_epi8(cv, zero), _mm_unpackhi_epi8(av, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + 4 * k), _mm_packus_epi16(lo, hi));
  }
  if (k < count)
    CompositeOver(c + 4 * k, acc + 4 * k, count - k, o);
}
#endif

void OverRowsTo32PortableZP(const uint8_t* const* c, const int32_t* o, int32_t layers,
                            const uint8_t* acc, uint8_t* display, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    int32_t a[4] = {acc[4 * k], acc[4 * k + 1], acc[4 * k + 2], acc[4 * k + 3]};
    for (int32_t j = 0; j < layers; ++j) {
      const uint8_t* p = c[j] + 4 * k;
      const int32_t w = p[3] * o[j] >> 8;
      for (int32_t ch = 0; ch < 4; ++ch)
        a[ch] += (p[ch] - a[ch]) * w >> 8;
    }
    uint8_t* d = display + 4 * k;
    d[0] = static_cast<uint8_t>(a[2]);
    d[1] = static_cast<uint8_t>(a[1]);
    d[2] = static_cast<uint8_t>(a[0]);
  }
}

#if defined(__x86_64__)
void OverRowsTo32SSE2ZP(const uint8_t* const* c, const int32_t* o, int32_t layers,
                        const uint8_t* acc, uint8_t* display, int32_t count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(256);
  const __m128i kept = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m128i colourMask = _mm_set1_epi32(0x00FF00FF);
  __m128i opacity[kOverRowsMaxLayers];
  for (int32_t j = 0; j < layers; ++j)
    opacity[j] = _mm_set1_epi16(static_cast<int16_t>(o[j]));
  // See OverRowSSE2ZP; the accumulation stays unpacked from layer to layer.
  const auto blend = [&](__m128i c16, __m128i a16, __m128i o16) {
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c16, 0xFF), 0xFF);
    const __m128i w = _mm_srli_epi16(_mm_mullo_epi16(alpha, o16), 8);
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(c16, w), _mm_mullo_epi16(a16, _mm_sub_epi16(full, w))), 8);
  };
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + 4 * k));
    __m128i lo = _mm_unpacklo_epi8(av, zero);
    __m128i hi = _mm_unpackhi_epi8(av, zero);
    for (int32_t j = 0; j < layers; ++j) {
      const __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c[j] + 4 * k));
      lo = blend(_mm_unpacklo_epi8(cv, zero), lo, opacity[j]);
      hi = blend(_mm_unpackhi_epi8(cv, zero), hi, opacity[j]);
    }
    // Red and blue change places (SSE2 has no byte shuffle): green stays, and red and blue,
    // 16 bits apart in each word, swap by shifting the word 16 bits either way.
    const __m128i rgba = _mm_packus_epi16(lo, hi);
    const __m128i redBlue = _mm_and_si128(rgba, colourMask);
    const __m128i swapped = _mm_or_si128(_mm_srli_epi32(redBlue, 16), _mm_slli_epi32(redBlue, 16));
    const __m128i green = _mm_and_si128(rgba, _mm_set1_epi32(0x0000FF00));
    __m128i* out = reinterpret_cast<__m128i*>(display + 4 * k);
    _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(out), kept),
                                       _mm_or_si128(_mm_and_si128(swapped, colourMask), green)));
  }
  if (k < count) {
    const uint8_t* rest[kOverRowsMaxLayers];
    for (int32_t j = 0; j < layers; ++j)
      rest[j] = c[j] + 4 * k;
    OverRowsTo32PortableZP(rest, o, layers, acc + 4 * k, display + 4 * k, count - k);
  }
}
#endif

ZPOverRowsTo32 ChooseOverRowsTo32ZP() {
#if defined(__x86_64__)
  const KWCPUSupport& cpu = KWCPUSupport::GetInstance();
  if (cpu.HasAVX2() != 0)
    return &OverRowsTo32AVX2ZP;
  if (cpu.HasSSE2() != 0)
    return &OverRowsTo32SSE2ZP;
#endif
  return &OverRowsTo32PortableZP;
}

ZPOverRow ChooseOverRowZP() {
#if defined(__x86_64__)
  const KWCPUSupport& cpu = KWCPUSupport::GetInstance();
  if (cpu.HasAVX2() != 0)
    return &OverRowAVX2ZP;
  if (cpu.HasSSE2() != 0)
    return &OverRowSSE2ZP;
#endif
  return &OverRowPortableZP;
}

int64_t MapLayerCoordinate(int64_t v, int32_t n, int64_t stride, ZPEdgeMode mode) {
  if (n < 1)
    return kLayerOutside;
  const int64_t extent = n;
  switch (mode) {
  case zpEdgeRepeat:
    v %= extent;
    if (v < 0)
      v += extent;
    break;
  case zpEdgeMirror: {
    const int64_t period = 2 * extent;
    v %= period;
    if (v < 0)
      v += period;
    if (v >= extent)
      v = period - v - 1;
    break;
  }
  case zpEdgeExtend:
    v = std::clamp<int64_t>(v, 0, extent - 1);
    break;
  default:
    if (v < 0 || v >= extent)
      return kLayerOutside;
    break;
  }
  return v * stride;
}

void FillCheckerRow(uint8_t* row, int32_t count, int32_t x, int32_t y, int32_t size,
                    uint32_t color1, uint32_t color2) {
  if (row == nullptr || count <= 0 || size < 1)
    return;
  bool second = ((x ^ y) & size) == 0;
  int32_t run = size - x % size;
  for (int32_t i = 0; i < count; i += run, run = size, second = !second)
    FillWord(row + size_t(i) * 4, run, PixelWord(second ? color2 : color1));
}

void ZPDisplayGenerator::Make_Display_Layered(ZPChannelViewMode mode, KWNativeBitmap* display,
                                              KWRectT<int32_t>* slice) {
  if (display == nullptr || mode < zpChannelViewNormal || mode > zpChannelViewInvertedAlpha)
    return;
  int32_t fx0, fy0, x0, y0, nx, ny, stepX, stepY;
  uint8_t* first = nullptr;
  uint32_t rowMask, rowBit;
  Make_Display_Setup(display, slice, &fx0, &fy0, &x0, &y0, &nx, &ny, &stepX, &stepY, &first,
                     &rowMask, &rowBit);
  if (nx <= 0 || ny <= 0)
    return;

  // The layers drawn: a bitmap without a conversion, without pixels or of no size is skipped.
  int32_t layerCount = 0;
  for (KWCMinNode* node = layers_.GetHead(); node != nullptr; node = node->GetNext())
    if (LayerDrawable(static_cast<const ZPSourceLayer*>(node)->bitmap))
      ++layerCount;

  const ZPKernelColors colors = KernelColors();
  const bool transparent = mode == zpChannelViewTransparent;
  const bool overlay = mode == zpChannelViewAlphaOverlay;
  // One block per slice: the layers' work records and column tables, the conversion row, the
  // accumulation row (with room for the last checker run) and the active layer's colour row.
  const size_t pixels = size_t(nx);
  const size_t recordBytes = sizeof(LayerWork) * size_t(layerCount);
  const size_t columnBytes = size_t(layerCount) * pixels * sizeof(int32_t);
  const size_t rowBytes = pixels * 4;
  const size_t accBytes = (pixels + (transparent ? size_t(colors.checkerSize) : 0)) * 4;
  const size_t colorBytes = overlay ? rowBytes : 0;
  auto* block = static_cast<uint8_t*>(
      AllocMemKW(recordBytes + columnBytes + rowBytes + accBytes + colorBytes, 0));
  if (block == nullptr)
    return;
  auto* work = reinterpret_cast<LayerWork*>(block);
  auto* columns = reinterpret_cast<int32_t*>(block + recordBytes);
  uint8_t* buffer = block + recordBytes + columnBytes;
  uint8_t* acc = buffer + rowBytes;
  uint8_t* colorRow = acc + accBytes;

  const bool plain = PlainConversions(*this);
  int32_t layers = 0;
  for (KWCMinNode* node = layers_.GetHead(); node != nullptr; node = node->GetNext()) {
    const auto* layer = static_cast<const ZPSourceLayer*>(node);
    if (!LayerDrawable(layer->bitmap))
      continue;
    LayerWork& w = *new (work + layers) LayerWork{};
    w.bitmap = layer->bitmap;
    if (lut_ != nullptr) {
      w.renderer = SharedRenderer(layer->bitmap->type);
      if (w.renderer == nullptr) {
        FreeMemKW(block);
        return;
      }
    } else {
      w.convert = GetConvertFunc(layer->bitmap);
    }
    w.shiftY = layer->offsetY / resolutionY_;
    w.opacity = layer->opacity;
    w.edgeMode = layer->edgeMode;
    w.active = layer->bitmap == activeLayer_;
    const double shiftX = layer->offsetX / resolutionX_;
    const int32_t pixelBytes = GetPackSizeKW(layer->bitmap->type);
    // One source pixel a display pixel and a whole-pixel shift: column i is the layer's pixel
    // (fx0 >> 16) − shift + i exactly (the subtraction of integers below 2^53 is exact, and
    // truncation is the floor from 0 up). When all of them lie inside the layer every edge
    // mode maps them to themselves, and the row is read as one run.
    bool contiguous = false;
    if (stepX == 0x10000 && std::fabs(shiftX) < 1073741824.0 && shiftX == std::floor(shiftX)) {
      const int64_t v0 = int64_t{fx0 >> 16} - static_cast<int64_t>(shiftX);
      contiguous = v0 >= 0 && v0 + nx <= layer->bitmap->width;
      if (contiguous) {
        w.firstColumn = static_cast<int32_t>(v0);
        w.direct = plain && lut_ == nullptr && layer->bitmap->type == kwBitmapRGBA8;
      }
    }
    if (!contiguous) {
      w.columns = columns + size_t(layers) * pixels;
      for (int32_t i = 0; i < nx; ++i) {
        const int64_t fx = int64_t{fx0} + int64_t{i} * stepX;
        const int64_t v = TruncCoordinate(static_cast<double>(fx >> 16) - shiftX);
        w.columns[i] = static_cast<int32_t>(
            MapLayerCoordinate(v, layer->bitmap->width, pixelBytes, layer->edgeMode));
      }
    }
    ++layers;
  }
  // Only the first layer drawn counts as the active one for the overlay's colour.
  for (int32_t j = 0, seen = 0; j < layers; ++j) {
    if (work[j].active && seen++ != 0)
      work[j].active = false;
  }

  // Four values each: the fourth byte of an output pixel is not shown.
  const int32_t background[4] = {static_cast<int32_t>(bgColor_ >> 16 & 0xFF),
                                 static_cast<int32_t>(bgColor_ >> 8 & 0xFF),
                                 static_cast<int32_t>(bgColor_ & 0xFF), 0};
  const int32_t overlayColor[4] = {static_cast<int32_t>(colors.overlay >> 16 & 0xFF),
                                   static_cast<int32_t>(colors.overlay >> 8 & 0xFF),
                                   static_cast<int32_t>(colors.overlay & 0xFF), 0};
  // The finished row is drawn as a one-row 8-bit source in colour-only mode, which writes the
  // three colours at the display's depth as the single-bitmap kernels do.
  ZPKernelSlice out{};
  out.sourceRowBytes = 0;
  out.sourceHeight = 1;
  out.displayRowBytes = display->rowBytes;
  out.depth = display->depth;
  out.x0 = x0;
  out.nx = nx;
  out.stepX = 0x10000;
  out.rowMask = ~0u;

  const ZPOverRow overRow = ChooseOverRowZP();
  // Where every layer is read in place and composited by the over rule onto a 32-bit display,
  // a run goes through all the layers and out to the display in one pass.
  bool fusable = display->depth == 32 && layers <= kOverRowsMaxLayers &&
                 (mode == zpChannelViewNormal || mode == zpChannelViewTransparent);
  int32_t opacities[kOverRowsMaxLayers];
  for (int32_t j = 0; fusable && j < layers; ++j) {
    fusable = work[j].direct && work[j].opacity >= 0 && work[j].opacity <= 256;
    opacities[j] = work[j].opacity;
  }
  const ZPOverRowsTo32 overRowsTo32 = fusable ? ChooseOverRowsTo32ZP() : nullptr;
  bool baseKept = false;
  const int32_t height = layout_.sourceHeight;
  uint32_t fy = static_cast<uint32_t>(fy0);
  for (int32_t y = 0; y < ny;) {
    const uint32_t row = FieldSourceRowZP(fy, rowMask, rowBit, height);
    // Display rows that sample the same row composite alike: one composite, copied by the row
    // kernel. The checkerboard differs from row to row.
    int32_t run = 1;
    fy += static_cast<uint32_t>(stepY);
    while (!transparent && y + run < ny &&
           FieldSourceRowZP(fy, rowMask, rowBit, height) == row) {
      ++run;
      fy += static_cast<uint32_t>(stepY);
    }

    // A run of the row at a time through every layer, so that the run of the accumulation
    // and the converted pixels stay in the first-level cache. Where the accumulation is the
    // output and one display row shows it, each run is written out while it is still there.
    const bool runsOut = run == 1 && (mode == zpChannelViewNormal ||
                                      mode == zpChannelViewTransparent ||
                                      mode == zpChannelViewColorOnly);
    const bool onePass = runsOut && overRowsTo32 != nullptr;

    // The base. The one-pass rows leave it as it is: the background fills it once.
    switch (mode) {
    case zpChannelViewNormal:
    case zpChannelViewColorOnly:
      if (!baseKept)
        FillWord(acc, nx, PixelWord(bgColor_));
      baseKept = onePass && mode == zpChannelViewNormal;
      break;
    case zpChannelViewTransparent:
      FillCheckerRow(acc, nx, x0, y0 + y, colors.checkerSize, checker1_, checker2_);
      break;
    case zpChannelViewRed:
    case zpChannelViewGreen:
    case zpChannelViewBlue:
      FillWord(acc, nx, 0x0000FF00u);  // value 0, transmittance 255
      break;
    default:
      FillWord(acc, nx, 0);  // the first layer sets the alpha value
      break;
    }
    if (overlay)
      std::memset(colorRow, 0, rowBytes);

    // Each layer's row in this display row: null outside the layer.
    const uint8_t* layerRows[kMaxRowLayers];
    const int32_t rowLayers = std::min(layers, kMaxRowLayers);
    for (int32_t j = 0; j < rowLayers; ++j) {
      const LayerWork& w = work[j];
      const int64_t rowOffset =
          MapLayerCoordinate(TruncCoordinate(static_cast<double>(row) - w.shiftY),
                             w.bitmap->height, w.bitmap->rowBytes, w.edgeMode);
      layerRows[j] = rowOffset < 0 ? nullptr : w.bitmap->data + rowOffset;
    }

    const int32_t displayPixelBytes = display->depth / 8;
    if (onePass) {
      // A layer outside this row adds nothing under the over rule (the first one's transparent
      // black leaves the base as it is), so only the others are composited.
      // The layers' rows and the display row are read in step from start to end, streams the
      // processor's own prefetching follows: the whole row is one call.
      const uint8_t* rowsIn[kOverRowsMaxLayers];
      int32_t opacityIn[kOverRowsMaxLayers];
      int32_t n = 0;
      for (int32_t j = 0; j < layers; ++j) {
        if (layerRows[j] == nullptr)
          continue;
        rowsIn[n] = layerRows[j] + size_t(work[j].firstColumn) * 4;
        opacityIn[n++] = opacities[j];
      }
      overRowsTo32(rowsIn, opacityIn, n, acc, first + int64_t{y} * display->rowBytes, nx);
      y += run;
      continue;
    }
    for (int32_t start = 0; start < nx; start += kRunPixels) {
      const int32_t count = std::min(kRunPixels, nx - start);
      uint8_t* accRun = acc + size_t(start) * 4;
      for (int32_t j = 0; j < layers; ++j) {
        const LayerWork& w = work[j];
        const uint8_t* source = nullptr;
        if (j < rowLayers) {
          source = layerRows[j];
        } else {
          const int64_t rowOffset =
              MapLayerCoordinate(TruncCoordinate(static_cast<double>(row) - w.shiftY),
                                 w.bitmap->height, w.bitmap->rowBytes, w.edgeMode);
          source = rowOffset < 0 ? nullptr : w.bitmap->data + rowOffset;
        }
        const uint8_t* c = buffer;
        if (source == nullptr) {
          // Outside: the first layer is transparent black, composited as such; a later one
          // has nothing to add.
          if (j != 0)
            continue;
          std::memset(buffer, 0, size_t(count) * 4);
        } else if (w.direct) {
          c = source + (size_t(w.firstColumn) + size_t(start)) * 4;
          // The same pixels of the next row, on their way while this one is composited: the
          // layers' rows are several streams at once, each crossing pages.
          if (row + 1 < static_cast<uint32_t>(w.bitmap->height))
            for (int32_t b = 0; b < count * 4; b += 64)
              __builtin_prefetch(c + w.bitmap->rowBytes + b);
        } else {
          const int32_t* offsets = w.columns != nullptr ? w.columns + start : nullptr;
          const int32_t xStart = w.columns != nullptr ? 0 : (w.firstColumn + start) << 16;
          const int32_t xStep = w.columns != nullptr ? 0 : 0x10000;
          if (w.renderer != nullptr)
            w.renderer->RenderRow(source, buffer, xStart, xStep, count, offsets);
          else
            (this->*w.convert)(source, buffer, xStart, xStep, count, offsets);
        }
        if (overlay && w.active)
          std::memcpy(colorRow + size_t(start) * 4, c, size_t(count) * 4);

        const bool firstLayer = j == 0;
        switch (mode) {
        case zpChannelViewNormal:
        case zpChannelViewTransparent:
          if (w.opacity >= 0 && w.opacity <= 256)
            overRow(c, accRun, count, w.opacity);
          else
            CompositeOver(c, accRun, count, w.opacity);
          break;
        case zpChannelViewColorOnly:
          CompositeColorOnly(c, accRun, count, w.opacity);
          break;
        case zpChannelViewRed:
        case zpChannelViewGreen:
        case zpChannelViewBlue:
          CompositeChannel(c, accRun, count, w.opacity, mode - zpChannelViewRed, firstLayer);
          break;
        default:
          CompositeAlpha(c, accRun, count, w.opacity, firstLayer);
          break;
        }
      }
      if (runsOut) {
        ZPKernelSlice piece = out;
        piece.source = accRun;
        piece.display = first + int64_t{y} * display->rowBytes +
                        int64_t{start} * displayPixelBytes;
        piece.x0 = x0 + start;
        piece.nx = count;
        piece.y0 = y0 + y;
        piece.ny = 1;
        DrawSlice8ZP(zpChannelViewColorOnly, piece, colors);
      }
    }
    if (runsOut) {
      y += run;
      continue;
    }

    // The output.
    const uint8_t* finished = acc;
    switch (mode) {
    case zpChannelViewAlphaOverlay:
      OutputOverlay(acc, colorRow, buffer, nx, overlayColor, colors.overlayK);
      finished = buffer;
      break;
    case zpChannelViewRed:
    case zpChannelViewGreen:
    case zpChannelViewBlue:
      OutputChannel(acc, buffer, nx, background);
      finished = buffer;
      break;
    case zpChannelViewAlpha:
    case zpChannelViewInvertedAlpha:
      OutputAlpha(acc, buffer, nx, mode == zpChannelViewInvertedAlpha);
      finished = buffer;
      break;
    default:
      break;
    }
    out.source = finished;
    out.display = first + int64_t{y} * display->rowBytes;
    out.y0 = y0 + y;
    out.ny = run;
    DrawSlice8ZP(zpChannelViewColorOnly, out, colors);
    y += run;
  }
  FreeMemKW(block);
}

void ZPDisplayGenerator::Make_Display_Normal_Onion(KWNativeBitmap* display,
                                                   KWRectT<int32_t>* slice) {
  Make_Display_Layered(zpChannelViewNormal, display, slice);
}

void ZPDisplayGenerator::Make_Display_Transparent_Onion(KWNativeBitmap* display,
                                                        KWRectT<int32_t>* slice) {
  Make_Display_Layered(zpChannelViewTransparent, display, slice);
}

void ZPDisplayGenerator::Make_Display_ColorOnly_Onion(KWNativeBitmap* display,
                                                      KWRectT<int32_t>* slice) {
  Make_Display_Layered(zpChannelViewColorOnly, display, slice);
}

void ZPDisplayGenerator::Make_Display_AlphaOverlay_Onion(KWNativeBitmap* display,
                                                         KWRectT<int32_t>* slice) {
  Make_Display_Layered(zpChannelViewAlphaOverlay, display, slice);
}

void ZPDisplayGenerator::Make_Display_Red_Onion(KWNativeBitmap* display, KWRectT<int32_t>* slice) {
  Make_Display_Layered(zpChannelViewRed, display, slice);
}

void ZPDisplayGenerator::Make_Display_Green_Onion(KWNativeBitmap* display,
                                                  KWRectT<int32_t>* slice) {
  Make_Display_Layered(zpChannelViewGreen, display, slice);
}

void ZPDisplayGenerator::Make_Display_Blue_Onion(KWNativeBitmap* display,
                                                 KWRectT<int32_t>* slice) {
  Make_Display_Layered(zpChannelViewBlue, display, slice);
}

void ZPDisplayGenerator::Make_Display_Alpha_Onion(KWNativeBitmap* display,
                                                  KWRectT<int32_t>* slice, int32_t inverted) {
  Make_Display_Layered(inverted != 0 ? zpChannelViewInvertedAlpha : zpChannelViewAlpha, display,
                       slice);
}
