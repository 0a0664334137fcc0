// The layered (onion-skin) kernels: layer coordinates and edge modes, the checker row, the
// composite and output rules of every mode against a per-pixel reference, deep layers with and
// without a LUT, and layers or slices that are not drawn.

#include "display/onion_kernels.h"
#include "display/display_kernels.h"
#include "display/onion_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/kw/cpu_support.h"
#include "platform/kw/fork.h"
#include "platform/kw/memory.h"
#include "tests/display/onion_reference.h"

namespace {

using onion_reference::Case;
using onion_reference::Layer;

TEST(OnionKernels, MapLayerCoordinateTable) {
  constexpr int32_t n = 100;
  constexpr int64_t s = 4;
  constexpr int64_t out = kLayerOutside;
  struct Row {
    int64_t v;
    int64_t transparent, repeat, mirror, extend;
  };
  const Row rows[] = {
      {-1, out, 99 * s, 0, 0},
      {0, 0, 0, 0, 0},
      {n - 1, 99 * s, 99 * s, 99 * s, 99 * s},
      {n, out, 0, 99 * s, 99 * s},
      {-5, out, 95 * s, 4 * s, 0},
      {250, out, 50 * s, 50 * s, 99 * s},
      {-250, out, 50 * s, 49 * s, 0},
      {2 * n, out, 0, 0, 99 * s},
      {-2 * n - 1, out, 99 * s, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("v " + std::to_string(row.v));
    EXPECT_EQ(MapLayerCoordinate(row.v, n, s, zpEdgeTransparent), row.transparent);
    EXPECT_EQ(MapLayerCoordinate(row.v, n, s, zpEdgeRepeat), row.repeat);
    EXPECT_EQ(MapLayerCoordinate(row.v, n, s, zpEdgeMirror), row.mirror);
    EXPECT_EQ(MapLayerCoordinate(row.v, n, s, zpEdgeExtend), row.extend);
  }
  EXPECT_LT(kLayerOutside, 0);
  EXPECT_EQ(static_cast<uint32_t>(kLayerOutside), 0xC0000000u);
  // No extent, or an unknown mode: outside.
  EXPECT_EQ(MapLayerCoordinate(0, 0, s, zpEdgeRepeat), out);
  EXPECT_EQ(MapLayerCoordinate(0, 0, s, zpEdgeExtend), out);
  EXPECT_EQ(MapLayerCoordinate(5, n, s, static_cast<ZPEdgeMode>(7)), 5 * s);
  EXPECT_EQ(MapLayerCoordinate(-5, n, s, static_cast<ZPEdgeMode>(7)), out);
  // Far out: a remainder, not a walk.
  const int64_t far = (int64_t{1} << 40) + 7;
  EXPECT_EQ(MapLayerCoordinate(far, n, 1, zpEdgeRepeat), far % n);
  EXPECT_EQ(MapLayerCoordinate(-far, n, 1, zpEdgeRepeat), n - far % n);
  const int64_t folded = far % (2 * n);
  EXPECT_EQ(MapLayerCoordinate(far, n, 1, zpEdgeMirror), folded < n ? folded : 2 * n - folded - 1);
}

// A run starting mid-square: the row has room for count + size pixels and no more (the
// address sanitizer would see a write past it).
TEST(OnionKernels, FillCheckerRowStartingMidSquare) {
  struct Row {
    int32_t count, x, y, size;
  };
  for (const Row& r : {Row{20, 5, 0, 8}, Row{1, 7, 3, 8}, Row{9, 13, 9, 4}, Row{33, 0, 0, 16},
                       Row{5, 2, 1, 1}, Row{12, 4, 0, 3}}) {
    SCOPED_TRACE(std::to_string(r.count) + " from " + std::to_string(r.x) + " size " +
                 std::to_string(r.size));
    auto row = std::make_unique<uint8_t[]>(size_t(r.count + r.size) * 4);
    FillCheckerRow(row.get(), r.count, r.x, r.y, r.size, 0x112233, 0xAABBCC);
    bool second = ((r.x ^ r.y) & r.size) == 0;
    int32_t x = r.x;
    for (int32_t i = 0; i < r.count; ++i, ++x) {
      const std::vector<uint8_t> expected = second ? std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0}
                                                   : std::vector<uint8_t>{0x11, 0x22, 0x33, 0};
      ASSERT_EQ(std::vector<uint8_t>(row.get() + i * 4, row.get() + i * 4 + 4), expected) << i;
      if ((x + 1) % r.size == 0)
        second = !second;
    }
  }
}

Layer SolidLayer(KWBitmapType type, int32_t width, int32_t height, const uint8_t rgba[4],
                 double opacity) {
  Layer layer;
  layer.bitmap = MakeTypedSource(type, width, height);
  layer.eight = MakeSource(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      SetDeepPixel(layer.bitmap.get(), x, y, rgba, 0x5A5A5A5A);
      SetDeepPixel(layer.eight.get(), x, y, rgba, 0);
    }
  layer.opacity = opacity;
  return layer;
}

uint32_t DrawnPixel(Case& c, int32_t x = 0, int32_t y = 0) {
  ZPDisplayGenerator generator;
  DisplayPtr display = onion_reference::DrawLayered(generator, c);
  return GetNativePixelKW(display.get(), x, y);
}

TEST(OnionKernels, ValuesOfThePart) {
  WindowColorScope window;
  const uint8_t black[4] = {0, 0, 0, 255};
  const uint8_t white[4] = {255, 255, 255, 255};
  const uint8_t red200[4] = {200, 10, 20, 255};
  const uint8_t clear[4] = {200, 10, 20, 0};
  struct Row {
    const char* name;
    ZPChannelViewMode mode;
    uint32_t background;
    std::vector<std::pair<const uint8_t*, double>> layers;
    uint32_t shown;
  };
  const Row rows[] = {
      {"white over black at 1.0", zpChannelViewNormal, 0, {{black, 1.0}, {white, 1.0}}, 0xFEFEFE},
      {"white over black at 0.5", zpChannelViewNormal, 0, {{black, 1.0}, {white, 0.5}}, 0x7E7E7E},
      {"one white layer at 0.5, composited once", zpChannelViewNormal, 0, {{white, 0.5}}, 0x7E7E7E},
      {"red 200 in red mode", zpChannelViewRed, 0x808080, {{red200, 1.0}}, 0xC7C7C7},
      {"alpha 0 in red mode shows the background", zpChannelViewRed, 0x808080, {{clear, 1.0}},
       0x7F7F7F},
      {"colour only ignores alpha", zpChannelViewColorOnly, 0, {{clear, 0.5}}, 0x64050A},
      {"alpha of two layers", zpChannelViewAlpha, 0, {{white, 0.5}, {clear, 0.5}}, 0x3F3F3F},
      {"inverted alpha", zpChannelViewInvertedAlpha, 0, {{white, 1.0}}, 0},
  };
  for (const Row& row : rows)
    for (KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA16, kwBitmapRGBAFloat}) {
      SCOPED_TRACE(std::string(row.name) + " type " + std::to_string(type));
      Case c;
      c.displayWidth = 4;
      c.displayHeight = 4;
      c.mode = row.mode;
      c.background = row.background;
      for (const auto& [rgba, opacity] : row.layers)
        c.layers.push_back(SolidLayer(type, 4, 4, rgba, opacity));
      c.layers.back().active = true;
      EXPECT_EQ(DrawnPixel(c, 1, 2), row.shown);
    }
}

// Edge mode 1 on a 100-pixel-wide layer shifted 30 pixels right shows its column 70 at display
// column 0; mirror and extend fill that band from the edge, mode 0 leaves it to the base.
TEST(OnionKernels, EdgeModesOfAShiftedLayer) {
  WindowColorScope window;
  for (ZPEdgeMode edge : {zpEdgeTransparent, zpEdgeRepeat, zpEdgeMirror, zpEdgeExtend}) {
    SCOPED_TRACE("edge " + std::to_string(edge));
    Case c;
    c.displayWidth = 100;
    c.displayHeight = 1;
    c.mode = zpChannelViewColorOnly;
    c.background = 0x010203;
    Layer layer;
    layer.bitmap = MakeSource(100, 1);
    for (int32_t x = 0; x < 100; ++x)
      SetSourcePixel(layer.bitmap.get(), x, 0, static_cast<uint8_t>(x), 50, 60, 255);
    layer.offsetX = 30;
    layer.edge = edge;
    layer.active = true;
    c.layers.push_back(std::move(layer));
    const uint32_t shown = DrawnPixel(c, 0, 0);
    const uint32_t expected[] = {0, 70u << 16 | 50 << 8 | 60, 29u << 16 | 50 << 8 | 60,
                                 0u << 16 | 50 << 8 | 60};
    EXPECT_EQ(shown, expected[edge]);
    EXPECT_EQ(DrawnPixel(c, 30, 0), 0u << 16 | 50 << 8 | 60);
  }
}

// A deep layer outside its bitmap shows what an 8-bit one shows (transparent black), also in
// colour-only mode, where alpha is ignored and the colour bytes count.
TEST(OnionKernels, DeepLayersOutsideTheirBitmapMatchEightBitOnes) {
  WindowColorScope window;
  const uint8_t white[4] = {255, 255, 255, 255};
  std::vector<uint32_t> shown;
  for (KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA10, kwBitmapRGBA12, kwBitmapRGBA16,
                            kwBitmapRGBAFloat}) {
    Case c;
    c.displayWidth = 8;
    c.displayHeight = 1;
    c.mode = zpChannelViewColorOnly;
    c.layers.push_back(SolidLayer(kwBitmapRGBA8, 8, 1, white, 1.0));
    c.layers.back().active = true;
    c.layers.push_back(SolidLayer(type, 8, 1, white, 0.5));
    c.layers.back().offsetX = 3;
    shown.push_back(DrawnPixel(c, 1, 0));
    EXPECT_EQ(shown.back(), 0x7F7F7Fu) << type;  // 255 + ((0 − 255) × 128 >> 8)
  }
}

void CompareWithReference(std::unique_ptr<ZPDisplayGenerator> (*make)(), int32_t cases,
                          uint32_t seed, bool withLut) {
  WindowColorScope window;
  BitDepthParams lut(nullptr);
  Gamma22(lut);
  std::mt19937 rng(seed);
  int32_t drawnCases = 0;
  for (int32_t n = 0; n < cases; ++n) {
    const Case c = onion_reference::RandomCase(rng, withLut, &lut);
    SCOPED_TRACE("case " + std::to_string(n) + ": " + onion_reference::Describe(c));
    int64_t drawn = 0;
    const std::vector<uint8_t> expected = onion_reference::Expected(c, &drawn);
    drawnCases += drawn > 0 ? 1 : 0;
    std::unique_ptr<ZPDisplayGenerator> generator = make();
    DisplayPtr display = onion_reference::DrawLayered(*generator, c);
    const std::vector<uint8_t> actual = DisplayBytes(display.get());
    if (actual != expected) {
      const size_t at = static_cast<size_t>(
          std::mismatch(actual.begin(), actual.end(), expected.begin()).first - actual.begin());
      FAIL() << "first differing byte " << at << " (row " << at / display->rowBytes << ", byte "
             << at % display->rowBytes << "): " << int(actual[at]) << " instead of "
             << int(expected[at]);
    }
  }
  // The random cases must mostly draw something, or the comparison says little.
  EXPECT_GT(drawnCases, cases * 3 / 4);
}

std::unique_ptr<ZPDisplayGenerator> MakeOneSlice() { return std::make_unique<OneSliceGenerator>(); }

TEST(OnionKernels, EveryModeMatchesReference) { CompareWithReference(MakeOneSlice, 300, 41, false); }

// Rows wider than the run the layers are composited in, at one source pixel a display pixel:
// layers read in place (8-bit, inside the row), converted as one run (deep or under a LUT)
// and through the column table (reaching past an edge), on the plain threaded generator.
TEST(OnionKernels, WideRowsAtZoomOneMatchReference) {
  WindowColorScope window;
  BitDepthParams lut(nullptr);
  Gamma22(lut);
  std::mt19937 rng(53);
  for (int32_t n = 0; n < 40; ++n) {
    Case c = onion_reference::RandomCase(rng, n % 4 == 3, &lut, 900, 20);
    c.displayWidth = 257 + static_cast<int32_t>(rng() % 600u);
    c.displayHeight = 1 + static_cast<int32_t>(rng() % 12u);
    c.zoom = 1.0;
    c.resX = 1.0;
    c.resY = 1.0;
    c.panX = std::floor(c.panX);
    for (Layer& layer : c.layers)
      if (rng() % 2u == 0)
        layer.offsetX = 0;
    SCOPED_TRACE("case " + std::to_string(n) + ": " + onion_reference::Describe(c));
    const std::vector<uint8_t> expected = onion_reference::Expected(c);
    ZPDisplayGenerator generator;
    DisplayPtr display = onion_reference::DrawLayered(generator, c);
    ASSERT_EQ(DisplayBytes(display.get()), expected);
  }
}

// The vector "over" rows give the portable rule's bytes: every colour and accumulation pair,
// every alpha, the opacities' ends, and counts that leave a tail.
TEST(OnionKernels, OverRowVariantsMatchPortable) {
  std::vector<ZPOverRow> variants;
#if defined(__x86_64__)
  variants.push_back(&OverRowSSE2ZP);
  if (KWCPUSupport::GetInstance().HasAVX2() != 0)
    variants.push_back(&OverRowAVX2ZP);
#endif
  constexpr int32_t kPixels = 65536;
  std::vector<uint8_t> c(kPixels * 4), acc(kPixels * 4);
  for (int32_t k = 0; k < kPixels; ++k) {
    for (int32_t ch = 0; ch < 3; ++ch) {
      c[4 * k + ch] = static_cast<uint8_t>(k + 85 * ch);
      acc[4 * k + ch] = static_cast<uint8_t>((k >> 8) + 85 * ch);
    }
    acc[4 * k + 3] = static_cast<uint8_t>(k >> 8);
  }
  for (int32_t o : {0, 1, 77, 128, 255, 256}) {
    for (int32_t shift : {0, 1, 100}) {
      for (int32_t k = 0; k < kPixels; ++k)
        c[4 * k + 3] = static_cast<uint8_t>(k * 7 + shift);
      std::vector<uint8_t> expected = acc;
      OverRowPortableZP(c.data(), expected.data(), kPixels - 3, o);
      for (ZPOverRow variant : variants) {
        std::vector<uint8_t> actual = acc;
        variant(c.data(), actual.data(), kPixels - 3, o);
        ASSERT_EQ(actual, expected) << "opacity " << o << " shift " << shift;
      }
    }
  }
}

// The one-pass rows give the bytes of the general path: the over row of each layer in turn on
// a copy of the accumulation, then the colour-only row to a 32-bit display, which keeps each
// pixel's fourth byte. Layer counts up to the most, counts that leave every tail, opacities at
// their ends and every alpha.
TEST(OnionKernels, OverRowsTo32MatchOverRowsThenTheColourRow) {
  std::vector<std::pair<const char*, ZPOverRowsTo32>> variants = {
      {"portable", &OverRowsTo32PortableZP}};
#if defined(__x86_64__)
  variants.push_back({"SSE2", &OverRowsTo32SSE2ZP});
  if (KWCPUSupport::GetInstance().HasAVX2() != 0)
    variants.push_back({"AVX2", &OverRowsTo32AVX2ZP});
#endif
  constexpr int32_t kPixels = 300;
  std::vector<std::vector<uint8_t>> layers(kOverRowsMaxLayers, std::vector<uint8_t>(kPixels * 4));
  std::vector<uint8_t> acc(kPixels * 4), before(kPixels * 4);
  for (int32_t k = 0; k < kPixels * 4; ++k) {
    acc[k] = static_cast<uint8_t>(k * 37 + 11);
    before[k] = static_cast<uint8_t>(k * 101 + 5);
    for (int32_t j = 0; j < kOverRowsMaxLayers; ++j)
      layers[j][k] = static_cast<uint8_t>(k * (13 + 2 * j) + 29 * j);
  }
  struct Row {
    int32_t layers;
    int32_t count;
    std::vector<int32_t> opacities;
  };
  const Row rows[] = {
      {0, 9, {}},
      {1, 1, {256}},
      {1, 300, {0}},
      {2, 7, {1, 255}},
      {3, 8, {77, 102, 128}},
      {4, 257, {256, 0, 128, 200}},
      {5, 13, {10, 60, 110, 160, 210}},
      {kOverRowsMaxLayers, 299, std::vector<int32_t>(kOverRowsMaxLayers, 150)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.layers) + " layers, " + std::to_string(row.count) +
                 " pixels");
    const uint8_t* c[kOverRowsMaxLayers];
    for (int32_t j = 0; j < row.layers; ++j)
      c[j] = layers[j].data();

    std::vector<uint8_t> composite = acc;
    for (int32_t j = 0; j < row.layers; ++j)
      OverRowPortableZP(c[j], composite.data(), row.count, row.opacities[j]);
    std::vector<uint8_t> expected = before;
    ZPKernelColors colors{};
    colors.checkerSize = 8;
    ZPKernelSlice slice{};
    slice.source = composite.data();
    slice.sourceHeight = 1;
    slice.display = expected.data();
    slice.depth = 32;
    slice.nx = row.count;
    slice.ny = 1;
    slice.stepX = 0x10000;
    slice.rowMask = ~0u;
    DrawSlice8ZP(zpChannelViewColorOnly, slice, colors);

    for (const auto& [name, variant] : variants) {
      std::vector<uint8_t> actual = before;
      const std::vector<uint8_t> base = acc;
      variant(c, row.opacities.data(), row.layers, base.data(), actual.data(), row.count);
      EXPECT_EQ(actual, expected) << name;
      EXPECT_EQ(base, acc) << name << ": the accumulation is left as it was";
    }
  }
}

// Whole views drawn in one pass (8-bit layers read in place under the over rule onto a 32-bit
// display), among rows drawn the general way (field views repeat rows): layers shifted so that
// some rows miss some of them, the first included, over a background or the checkerboard.
TEST(OnionKernels, OnePassViewsMatchReference) {
  WindowColorScope window;
  std::mt19937 rng(61);
  for (int32_t n = 0; n < 60; ++n) {
    Case c = onion_reference::RandomCase(rng, false, nullptr);
    c.displayWidth = 1 + static_cast<int32_t>(rng() % 300u);
    c.displayHeight = 1 + static_cast<int32_t>(rng() % 30u);
    c.depth = 32;
    c.mode = n % 2 == 0 ? zpChannelViewNormal : zpChannelViewTransparent;
    c.zoom = 1.0;
    c.resX = 1.0;
    c.resY = 1.0;
    c.panX = 0.0;
    c.panY = 0.0;
    const int32_t count = 1 + static_cast<int32_t>(rng() % 5u);
    c.layers.clear();
    for (int32_t i = 0; i < count; ++i) {
      Layer layer;
      SourcePair pair = RandomPair(kwBitmapRGBA8, c.displayWidth + static_cast<int32_t>(rng() % 5u),
                                   1 + static_cast<int32_t>(rng() % 40u), rng);
      layer.bitmap = std::move(pair.deep);
      layer.eight = std::move(pair.eight);
      layer.opacity = std::uniform_real_distribution<double>(0, 1)(rng);
      layer.offsetY = static_cast<int32_t>(rng() % 21u) - 10;
      layer.active = i == count - 1;
      c.layers.push_back(std::move(layer));
    }
    SCOPED_TRACE("case " + std::to_string(n) + ": " + onion_reference::Describe(c));
    const std::vector<uint8_t> expected = onion_reference::Expected(c);
    ZPDisplayGenerator generator;
    DisplayPtr display = onion_reference::DrawLayered(generator, c);
    ASSERT_EQ(DisplayBytes(display.get()), expected);
  }
}

TEST(OnionKernels, MixedTypesWithALutMatchReference) {
  CompareWithReference(MakeOneSlice, 150, 43, true);
}

// A layer whose type has no conversion, or of no size, is not drawn; the others are.
TEST(OnionKernels, LayersWithoutConversionOrSizeAreSkipped) {
  WindowColorScope window;
  const uint8_t white[4] = {255, 255, 255, 255};
  const uint8_t grey[4] = {100, 100, 100, 255};
  for (int32_t bad = 0; bad < 3; ++bad) {
    Case c;
    c.displayWidth = 4;
    c.displayHeight = 4;
    c.layers.push_back(SolidLayer(kwBitmapRGBA8, 4, 4, grey, 1.0));
    c.layers.back().active = true;
    c.layers.push_back(SolidLayer(kwBitmapRGBA16, 4, 4, white, 1.0));
    KWBitmap* b = c.layers.back().bitmap.get();
    const KWBitmap saved = *b;
    if (bad == 0)
      b->type = static_cast<KWBitmapType>(6);
    else if (bad == 1)
      b->width = 0;
    else
      b->height = 0;
    EXPECT_EQ(DrawnPixel(c, 2, 2), 0x636363u) << bad;  // 100 × 255 >> 8
    *b = saved;
  }
}

// A slice whose tables and rows cannot be allocated is left as it was; the other slices draw.
TEST(OnionKernels, FailedAllocationLeavesItsSlice) {
  WindowColorScope window;
  std::mt19937 rng(47);
  Case c;
  c.displayWidth = 200;
  c.displayHeight = 200;
  Layer layer;
  SourcePair pair = RandomPair(kwBitmapRGBA16, 200, 200, rng);
  layer.bitmap = std::move(pair.deep);
  layer.eight = std::move(pair.eight);
  layer.active = true;
  c.layers.push_back(std::move(layer));
  const std::vector<uint8_t> expected = onion_reference::Expected(c);

  {
    OneSliceGenerator generator;
    InjectAllocFailureKW(4);  // the display, the layer tables, the node, then the slice
    DisplayPtr display = onion_reference::DrawLayered(generator, c);
    InjectAllocFailureKW(0);
    const std::vector<uint8_t> bytes = DisplayBytes(display.get());
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == kSentinel; }));
  }

  const bool serial = KWWorkerPool::Instance().IsSerial();
  KWWorkerPool::Instance().SetSerial(true);
  ZPDisplayGenerator generator;
  InjectAllocFailureKW(5);  // the second of four slices
  DisplayPtr display = onion_reference::DrawLayered(generator, c);
  InjectAllocFailureKW(0);
  KWWorkerPool::Instance().SetSerial(serial);
  const std::vector<uint8_t> bytes = DisplayBytes(display.get());
  const size_t row = size_t(display->rowBytes);
  for (int32_t y = 0; y < 200; ++y) {
    const auto begin = bytes.begin() + y * row;
    if (y >= 50 && y < 100)
      ASSERT_TRUE(std::all_of(begin, begin + row, [](uint8_t b) { return b == kSentinel; })) << y;
    else
      ASSERT_TRUE(std::equal(begin, begin + row, expected.begin() + y * row)) << y;
  }
}

// Offsets near 2^30 wrap by a remainder: the repeated columns and rows of a far-away layer.
TEST(OnionKernels, FarOutOffsetsDrawTheWrappedColumns) {
  WindowColorScope window;
  Case c;
  c.displayWidth = 64;
  c.displayHeight = 8;
  c.mode = zpChannelViewColorOnly;
  Layer active;
  active.bitmap = MakeSource(64, 8);
  active.active = true;
  active.opacity = 0.0;
  c.layers.push_back(std::move(active));
  Layer far;
  far.bitmap = MakeSource(10, 8);
  for (int32_t x = 0; x < 10; ++x)
    for (int32_t y = 0; y < 8; ++y)
      SetSourcePixel(far.bitmap.get(), x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255);
  far.offsetX = (1 << 30) + 3;
  far.offsetY = -(1 << 30) - 5;
  far.edge = zpEdgeRepeat;
  c.layers.push_back(std::move(far));
  ZPDisplayGenerator generator;
  DisplayPtr display = onion_reference::DrawLayered(generator, c);
  for (int32_t x = 0; x < 64; ++x) {
    const int64_t column = ((x - (int64_t{1} << 30) - 3) % 10 + 10) % 10;
    const int64_t row = ((2 + (int64_t{1} << 30) + 5) % 8 + 8) % 8;
    EXPECT_EQ(GetNativePixelKW(display.get(), x, 2), uint32_t(column) << 16 | uint32_t(row) << 8) << x;
  }
}

}  // namespace
