// Deep sources: the row conversions of every bitmap type, the choice of conversion, the deep
// kernels of every mode against the 8-bit kernels, the view LUT's renderer for every source
// and what a failed allocation leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "display/display_renderer.h"
#include "display/onion_kernels.h"
#include "platform/kw/fork.h"
#include "platform/kw/memory.h"
#include "tests/display/deep_source_support.h"

namespace {

using Convert = ZPDisplayGenerator::DepthConvertFunc;

std::vector<uint8_t> ConvertOne(KWBitmap* source) {
  ZPDisplayGenerator generator;
  std::vector<uint8_t> out(4, 0xA5);
  (generator.*ZPDisplayGenerator::GetConvertFunc(source))(source->data, out.data(), 0, 0x10000,
                                                         1, nullptr);
  return out;
}

TEST(DepthConvert, OnePixelOfEveryType) {
  struct Row {
    const char* name;
    KWBitmapType type;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> shown;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto floats = [](std::vector<float> c) {
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), c.data(), 16);
    return bytes;
  };
  const Row rows[] = {
      {"8-bit as it is", kwBitmapRGBA8, {1, 2, 254, 255}, {1, 2, 254, 255}},
      {"16-bit high bytes", kwBitmapRGBA16, {0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80},
       {0x12, 0xFF, 0x00, 0x80}},
      {"float clamped and truncated", kwBitmapRGBAFloat, floats({1.5f, -0.2f, 0.5f, 1.0f}),
       {255, 0, 127, 255}},
      {"float NaN and infinities", kwBitmapRGBAFloat,
       floats({nan, std::numeric_limits<float>::infinity(),
               -std::numeric_limits<float>::infinity(), -nan}),
       {0, 255, 0, 0}},
      {"10-bit all ones", kwBitmapRGBA10, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {255, 255, 255, 255}},
      // 10-bit red 0x2A5, green 0x0F0, blue 0x3C3, alpha 0x155.
      {"10-bit mixed", kwBitmapRGBA10, {0xA9, 0x4F, 0x0F, 0x0D, 0x55}, {0xA9, 0x3C, 0xF0, 0x55}},
      // 12-bit red 0xABC, green 0x123, blue 0xFED, alpha 0x08F.
      {"12-bit mixed", kwBitmapRGBA12, {0xAB, 0xC1, 0x23, 0xFE, 0xD0, 0x8F},
       {0xAB, 0x12, 0xFE, 0x08}},
      {"12-bit all ones", kwBitmapRGBA12, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       {255, 255, 255, 255}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SourcePtr source = MakeTypedSource(row.type, 1, 1);
    std::memcpy(source->data, row.bytes.data(), row.bytes.size());
    EXPECT_EQ(ConvertOne(source.get()), row.shown);
  }
}

TEST(DepthConvert, ConvertFuncByType) {
  const KWBitmapType types[] = {kwBitmapRGBA8, kwBitmapRGBA10, kwBitmapRGBA12, kwBitmapRGBA16,
                                kwBitmapRGBAFloat};
  const Convert expected[] = {&ZPDisplayGenerator::DepthConvert32,
                              &ZPDisplayGenerator::DepthConvert40,
                              &ZPDisplayGenerator::DepthConvert48,
                              &ZPDisplayGenerator::DepthConvert64,
                              &ZPDisplayGenerator::DepthConvertFloat};
  for (int i = 0; i < 5; ++i) {
    SourcePtr source = MakeTypedSource(types[i], 1, 1);
    EXPECT_TRUE(ZPDisplayGenerator::GetConvertFunc(source.get()) == expected[i]) << i;
  }
  KWBitmap unknown{};
  unknown.type = static_cast<KWBitmapType>(6);
  EXPECT_EQ(ZPDisplayGenerator::GetConvertFunc(&unknown), nullptr);
  unknown.type = static_cast<KWBitmapType>(0);
  EXPECT_EQ(ZPDisplayGenerator::GetConvertFunc(&unknown), nullptr);
  EXPECT_EQ(ZPDisplayGenerator::GetConvertFunc(nullptr), nullptr);
}

// Steps and offsets for every type: the step form reads pixel (x >> 16); the offsets form reads
// the pixel at each byte offset and writes four zero bytes for a negative one, whatever the
// buffer held.
TEST(DepthConvert, StepsAndOffsetsOfEveryType) {
  std::mt19937 rng(7);
  for (KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA10, kwBitmapRGBA12, kwBitmapRGBA16,
                            kwBitmapRGBAFloat}) {
    SCOPED_TRACE("type " + std::to_string(type));
    constexpr int32_t kWidth = 40;
    SourcePair pair = RandomPair(type, kWidth, 1, rng);
    const int32_t pixelBytes = GetPackSizeKW(type);
    auto expect = [&](int32_t column) {
      return std::vector<uint8_t>(pair.eight->data + column * 4, pair.eight->data + column * 4 + 4);
    };
    ZPDisplayGenerator generator;
    const Convert convert = ZPDisplayGenerator::GetConvertFunc(pair.deep.get());

    struct Steps {
      int32_t start, step, count;
    };
    for (const Steps& s : {Steps{0, 0x10000, kWidth}, Steps{0x38000, 0x10000, 20},
                           Steps{0x4000, 0x8000, 70}, Steps{0x18000, 0x28000, 15},
                           Steps{0x10000, 0x40000, 9}, Steps{0, 0, 3}}) {
      std::vector<uint8_t> out(size_t(s.count) * 4 + 4, 0xA5);
      (generator.*convert)(pair.deep->data, out.data(), s.start, s.step, s.count, nullptr);
      for (int32_t k = 0; k < s.count; ++k) {
        const int32_t column = (s.start + k * s.step) >> 16;
        ASSERT_EQ(std::vector<uint8_t>(out.begin() + k * 4, out.begin() + k * 4 + 4),
                  expect(column))
            << "step " << s.step << " pixel " << k;
      }
      EXPECT_EQ(out[size_t(s.count) * 4], 0xA5) << "written past the count";
    }

    const std::vector<int32_t> offsets = {3 * pixelBytes, -1, 0, kLayerOutside,
                                          (kWidth - 1) * pixelBytes, INT32_MIN};
    std::vector<uint8_t> out(offsets.size() * 4, 0xA5);
    (generator.*convert)(pair.deep->data, out.data(), 0, 0, static_cast<int32_t>(offsets.size()),
                         offsets.data());
    for (size_t k = 0; k < offsets.size(); ++k) {
      const std::vector<uint8_t> shown(out.begin() + k * 4, out.begin() + k * 4 + 4);
      if (offsets[k] < 0)
        EXPECT_EQ(shown, std::vector<uint8_t>(4, 0)) << k;
      else
        EXPECT_EQ(shown, expect(offsets[k] / pixelBytes)) << k;
    }
  }
}

class PrefetchRecorder : public ZPDisplayGenerator {
 public:
  void Prefetch(const uint8_t* address, int32_t bytes) override {
    calls.emplace_back(address, bytes);
  }
  std::vector<std::pair<const uint8_t*, int32_t>> calls;
};

TEST(DepthConvert, PrefetchBeforeConvertingBelowThreeSourcePixelsPerPixel) {
  SourcePtr source = MakeTypedSource(kwBitmapRGBA16, 64, 1);
  std::vector<uint8_t> out(64 * 4);
  PrefetchRecorder generator;
  generator.DepthConvert64(source->data, out.data(), 0x20000, 0x10000, 10, nullptr);
  generator.DepthConvert64(source->data, out.data(), 0x8000, 0x28000, 10, nullptr);
  generator.DepthConvert64(source->data, out.data(), 0, 0x30000, 10, nullptr);
  ASSERT_EQ(generator.calls.size(), 2u);
  EXPECT_EQ(generator.calls[0], std::make_pair<const uint8_t*>(source->data + 2 * 8, 80));
  EXPECT_EQ(generator.calls[1],
            std::make_pair<const uint8_t*>(source->data + 0, (0x28000 * 10 >> 16) * 8));

  // Through a Generate: one call per row of a 16-bit source at zoom 1.
  DisplayPtr display = MakeDisplay(32, 64, 1);
  PrefetchRecorder drawing;
  drawing.Generate(source.get(), display.get(), nullptr);
  ASSERT_EQ(drawing.calls.size(), 1u);
  EXPECT_EQ(drawing.calls[0], std::make_pair<const uint8_t*>(source->data + 0, 64 * 8));
}

struct Picture {
  std::vector<uint8_t> bytes;
  KWRectT<int32_t> drawn;
  int64_t rowBytes;
};

struct View {
  int32_t depth = 32;
  ZPChannelViewMode mode = zpChannelViewNormal;
  double zoom = 1.0;
  double panX = 0.0;
  uint32_t background = 0;
  ZPFieldViewMode field = zpFieldViewFrame;
  FieldOrder order = 0;
  BitDepthParams* lut = nullptr;
};

Picture Draw(KWBitmap* source, const View& v, int32_t width = 53, int32_t height = 37) {
  DisplayPtr display = MakeDisplay(v.depth, width, height);
  ZPDisplayGenerator generator;
  generator.SetChannelMode(v.mode);
  generator.SetZoomLevel(v.zoom);
  generator.SetPan(v.panX, -v.panX);
  generator.SetBGColor(v.background);
  generator.SetPatternColors(0x102030, 0xE0D0C0);
  generator.SetPatternSize(4);
  generator.SetAlphaOverlayColor(0x00FF80);
  generator.SetAlphaOverlayOpacity(0.7);
  generator.SetFieldMode(v.field);
  generator.SetSrcFieldOrder(v.order);
  generator.SetLut(v.lut);
  generator.Generate(source, display.get(), nullptr);
  return {DisplayBytes(display.get()), generator.GetDrawnRect(), display->rowBytes};
}

// Without a LUT a deep source shows its top 8 bits: every mode draws what the 8-bit kernels
// draw of those bytes, at every depth, zoom and field mode.
TEST(DepthConvert, DeepKernelsOfEveryModeDrawTheEightBitPicture) {
  WindowColorScope window;
  std::mt19937 rng(19);
  for (KWBitmapType type : {kwBitmapRGBA10, kwBitmapRGBA12, kwBitmapRGBA16, kwBitmapRGBAFloat}) {
    SourcePair pair = RandomPair(type, 41, 29, rng);
    for (int32_t mode = 0; mode <= 8; ++mode)
      for (int32_t depth : {16, 24, 32})
        for (double zoom : {1.0, 2.0, 0.5, 1.37}) {
          View v;
          v.depth = depth;
          v.mode = static_cast<ZPChannelViewMode>(mode);
          v.zoom = zoom;
          v.panX = zoom == 1.37 ? 3.25 : 0.0;
          v.background = mode % 2 == 0 ? 0x406080 : 0;
          if (zoom == 2.0) {
            v.field = zpFieldViewField1;
            v.order = 2;
          }
          SCOPED_TRACE("type " + std::to_string(type) + " mode " + std::to_string(mode) +
                       " depth " + std::to_string(depth) + " zoom " + std::to_string(zoom));
          const Picture eight = Draw(pair.eight.get(), v);
          const Picture deep = Draw(pair.deep.get(), v);
          ASSERT_GT(eight.drawn.width, 0);
          ASSERT_TRUE(deep.bytes == eight.bytes);
          EXPECT_EQ(deep.drawn, eight.drawn);
        }
  }
}

// A float frame shown whole over black on a 32-bit display is converted and drawn in one pass:
// whatever its floats (out of range, infinite, NaN, on and between the byte steps), at any
// width and with the image cut at the display's edge, it shows what the 8-bit kernels show of
// its clamped bytes.
TEST(DepthConvert, FloatOverBlackDrawsTheEightBitPictureOfItsBytes) {
  WindowColorScope window;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float special[] = {nan, -nan, inf, -inf, -0.5f, 1.5f, 0.0f, 1.0f,
                           1.0f / 255, 254.0f / 255, 0.99999f, 0.5f, 127.5f / 255};
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
  const auto byte = [](float v) {
    const float scaled = std::min(255.0f, std::max(0.0f, v * 255.0f));
    return static_cast<uint8_t>(static_cast<int32_t>(scaled));
  };
  for (int32_t width : {43, 8, 5}) {
    SourcePtr deep = MakeTypedSource(kwBitmapRGBAFloat, width, 6);
    SourcePtr eight = MakeSource(width, 6);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < width; ++x)
        for (int32_t c = 0; c < 4; ++c) {
          const uint32_t pick = static_cast<uint32_t>(rng()) % 3;
          const float v = pick == 0 ? special[rng() % std::size(special)] : unit(rng);
          std::memcpy(deep->data + y * deep->rowBytes + x * 16 + c * 4, &v, 4);
          eight->data[y * eight->rowBytes + x * 4 + c] = byte(v);
        }
    for (double pan : {0.0, 3.25}) {
      SCOPED_TRACE("width " + std::to_string(width) + " pan " + std::to_string(pan));
      View v;
      v.panX = pan;
      const Picture fromFloat = Draw(deep.get(), v, 40, 9);
      const Picture fromBytes = Draw(eight.get(), v, 40, 9);
      ASSERT_GT(fromBytes.drawn.width, 0);
      EXPECT_TRUE(fromFloat.bytes == fromBytes.bytes);
      EXPECT_EQ(fromFloat.drawn, fromBytes.drawn);
    }
  }
}

// With a LUT every source, 8-bit included, goes through the renderer for its type: an identity
// curve gives the 8-bit kernels' picture, a gamma of 2.2 the renderer's values.
TEST(DepthConvert, LutDrawsEverySourceThroughItsRenderer) {
  WindowColorScope window;
  std::mt19937 rng(23);
  SourcePair pair = RandomPair(kwBitmapRGBA16, 30, 20, rng);
  BitDepthParams identity(nullptr);
  IdentityCurve(identity, 8);
  for (int32_t mode = 0; mode <= 8; ++mode) {
    View v;
    v.mode = static_cast<ZPChannelViewMode>(mode);
    const Picture plain = Draw(pair.eight.get(), v);
    v.lut = &identity;
    EXPECT_TRUE(Draw(pair.eight.get(), v).bytes == plain.bytes) << "mode " << mode;
  }

  BitDepthParams gamma(nullptr);
  Gamma22(gamma);
  for (KWBitmap* source : {pair.eight.get(), pair.deep.get()}) {
    SCOPED_TRACE("type " + std::to_string(source->type));
    View v;
    v.mode = zpChannelViewColorOnly;
    v.lut = &gamma;
    const Picture picture = Draw(source, v, source->width, source->height);
    View plain;
    plain.mode = zpChannelViewColorOnly;
    EXPECT_FALSE(picture.bytes == Draw(pair.eight.get(), plain, source->width, source->height).bytes);
    DisplayRenderer renderer;
    renderer.Setup(source->type == kwBitmapRGBA8 ? 255 : 65535, &gamma);
    std::vector<uint8_t> expected(size_t(source->width) * 4);
    const int64_t rowBytes = picture.rowBytes;
    for (int32_t y = 0; y < source->height; ++y) {
      renderer.RenderRow(source->data + y * source->rowBytes, expected.data(), 0, 0x10000,
                         source->width, nullptr);
      for (int32_t x = 0; x < source->width; ++x) {
        const uint8_t* p = picture.bytes.data() + y * rowBytes + x * 4;
        const uint8_t* e = expected.data() + x * 4;
        ASSERT_EQ((std::vector<uint8_t>{p[0], p[1], p[2]}),
                  (std::vector<uint8_t>{e[2], e[1], e[0]}))
            << x << ", " << y;
      }
    }
  }
}

// A generator keeps its renderers' tables from one Generate to the next: an edit of the LUT
// between two Generates (a value, the kind, a curve) must still show in the second.
TEST(DepthConvert, AChangedLutShowsInTheNextGenerate) {
  WindowColorScope window;
  std::mt19937 rng(37);
  for (KWBitmapType type : {kwBitmapRGBA16, kwBitmapRGBAFloat}) {
    SCOPED_TRACE("type " + std::to_string(type));
    SourcePair pair = RandomPair(type, 30, 20, rng);
    KWBitmap* source = pair.deep.get();
    BitDepthParams lut(nullptr);
    Gamma22(lut);
    DisplayPtr display = MakeDisplay(32, 30, 20);
    ZPDisplayGenerator generator;
    generator.SetLut(&lut);
    auto draw = [&] {
      generator.Reset();
      generator.SetChannelMode(zpChannelViewColorOnly);
      generator.Generate(source, display.get(), nullptr);
      return DisplayBytes(display.get());
    };
    // What a generator that has never drawn makes of the set as it stands.
    auto fresh = [&] {
      View v;
      v.mode = zpChannelViewColorOnly;
      v.lut = &lut;
      return Draw(source, v, 30, 20).bytes;
    };
    const std::vector<uint8_t> gamma = draw();
    EXPECT_TRUE(draw() == gamma);

    lut.GetGammaCorrection().GetChannel(1).SetValue(1.0, 0.0, nullptr, 1, 0, 0u);
    const std::vector<uint8_t> edited = draw();
    EXPECT_FALSE(edited == gamma);
    EXPECT_TRUE(edited == fresh());

    lut.GetGammaCorrection().GetChannel(1).SetValue(2.2, 0.0, nullptr, 1, 0, 0u);
    EXPECT_TRUE(draw() == gamma);

    // A curve of the same length replaced by another.
    IdentityCurve(lut, 8);
    const std::vector<uint8_t> identity = draw();
    EXPECT_TRUE(identity == fresh());
    std::vector<uint16_t> inverse(256);
    for (int32_t i = 0; i < 256; ++i)
      inverse[i] = static_cast<uint16_t>(255 - i);
    lut.SetCurve(0, std::make_unique<LutCurve>(inverse.data(), 256));
    const std::vector<uint8_t> inverted = draw();
    EXPECT_FALSE(inverted == identity);
    EXPECT_TRUE(inverted == fresh());
  }
}

// A slice whose row buffer cannot be allocated is left as it was; the other slices draw.
TEST(DepthConvert, FailedRowBufferLeavesItsSlice) {
  WindowColorScope window;
  std::mt19937 rng(29);
  SourcePair pair = RandomPair(kwBitmapRGBA16, 200, 200, rng);
  const Picture whole = Draw(pair.eight.get(), View{}, 200, 200);

  {
    DisplayPtr display = MakeDisplay(32, 200, 200);
    const std::vector<uint8_t> before = DisplayBytes(display.get());
    OneSliceGenerator generator;
    InjectAllocFailureKW(1);
    generator.Generate(pair.deep.get(), display.get(), nullptr);
    InjectAllocFailureKW(0);
    EXPECT_TRUE(DisplayBytes(display.get()) == before);
  }

  // 40000 pixels make four slices of 50 rows; run in order on this thread, the second one's
  // buffer is the second allocation.
  const bool serial = KWWorkerPool::Instance().IsSerial();
  KWWorkerPool::Instance().SetSerial(true);
  DisplayPtr display = MakeDisplay(32, 200, 200);
  ZPDisplayGenerator generator;
  InjectAllocFailureKW(2);
  generator.Generate(pair.deep.get(), display.get(), nullptr);
  InjectAllocFailureKW(0);
  KWWorkerPool::Instance().SetSerial(serial);
  const std::vector<uint8_t> bytes = DisplayBytes(display.get());
  const size_t row = size_t(display->rowBytes);
  for (int32_t y = 0; y < 200; ++y) {
    const bool left = y >= 50 && y < 100;
    const auto begin = bytes.begin() + y * row;
    if (left)
      ASSERT_TRUE(std::all_of(begin, begin + row, [](uint8_t b) { return b == kSentinel; })) << y;
    else
      ASSERT_TRUE(std::equal(begin, begin + row, whole.bytes.begin() + y * row)) << y;
  }
}

// The LUT's renderer is made before the slices run: when it cannot be allocated nothing is
// drawn, and the next Generate makes it.
TEST(DepthConvert, FailedRendererDrawsNothing) {
  WindowColorScope window;
  std::mt19937 rng(31);
  SourcePair pair = RandomPair(kwBitmapRGBA16, 20, 20, rng);
  BitDepthParams gamma(nullptr);
  Gamma22(gamma);
  DisplayPtr display = MakeDisplay(32, 20, 20);
  const std::vector<uint8_t> before = DisplayBytes(display.get());
  ZPDisplayGenerator generator;
  generator.SetLut(&gamma);
  InjectAllocFailureKW(1);
  generator.Generate(pair.deep.get(), display.get(), nullptr);
  InjectAllocFailureKW(0);
  EXPECT_TRUE(DisplayBytes(display.get()) == before);
  generator.Generate(pair.deep.get(), display.get(), nullptr);
  EXPECT_FALSE(DisplayBytes(display.get()) == before);
}

}  // namespace
