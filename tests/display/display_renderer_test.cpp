#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "display/display_renderer.h"
#include "platform/kw/cpu_support.h"
#include "platform/kw/packed_pixel.h"
#include "platform/kwclass/assert_fail.h"
#include "tests/display/deep_source_support.h"
#include "tests/display/lut_test_support.h"

namespace {

template <class Imp>
bool Is(const DisplayRenderer& renderer) {
  return dynamic_cast<const Imp*>(renderer.GetImplementation()) != nullptr;
}

TEST(DisplayRendererTest, TheImplementationIsReplacedOnlyForANewDepthOrFloatKind) {
  BitDepthParams params(nullptr);
  DisplayRenderer renderer;
  EXPECT_EQ(renderer.GetImplementation(), nullptr);

  renderer.Setup(4095, &params);
  const DisplayRendererInterface* first = renderer.GetImplementation();
  EXPECT_TRUE(Is<DisplayRenderer12>(renderer));
  renderer.Setup(4095, &params);
  EXPECT_EQ(renderer.GetImplementation(), first);
  params.SetLutKind(BitDepthParams::kLogToLin);  // the kind does not matter to integers
  renderer.Setup(4095, &params);
  EXPECT_EQ(renderer.GetImplementation(), first);
  renderer.Setup(65535, &params);
  EXPECT_TRUE(Is<DisplayRenderer16>(renderer));

  struct Case {
    int32_t kind;
    bool (*check)(const DisplayRenderer&);
  } floats[] = {{3, Is<DisplayRendererFloatGamma>},
                {1, Is<DisplayRendererFloatLogToLin>},
                {2, Is<DisplayRendererFloatLinToLog>},
                {0, Is<DisplayRendererFloatCurve>}};
  for (const Case& c : floats) {
    params.SetLutKind(c.kind);
    renderer.Setup(1, &params);
    EXPECT_TRUE(c.check(renderer)) << c.kind;
  }
  renderer.Setup(255, &params);
  EXPECT_TRUE(Is<DisplayRenderer8>(renderer));
  renderer.Setup(1023, &params);
  EXPECT_TRUE(Is<DisplayRenderer10>(renderer));
}

// Set-ups of an unchanged set keep the tables; any change the tables read rebuilds them.
TEST(DisplayRendererTest, TablesAreRebuiltOnlyForAChangedSet) {
  BitDepthParams params(nullptr);
  params.SetLutKind(BitDepthParams::kLogToLin);
  DisplayRenderer renderer;
  int64_t builds = 0;
  auto setup = [&](int32_t sourceMaximum, const BitDepthParams& set) {
    renderer.Setup(sourceMaximum, &set);
    const bool rebuilt = renderer.GetBuildCount() > builds;
    builds = renderer.GetBuildCount();
    return rebuilt;
  };
  EXPECT_TRUE(setup(65535, params));
  EXPECT_FALSE(setup(65535, params));

  // Values straight on the channels, as undo and the channel machinery change them.
  params.GetWhite().GetChannel(2).SetValue(0.9, 0.0, nullptr, 1, 0, 0u);
  EXPECT_TRUE(setup(65535, params));
  EXPECT_FALSE(setup(65535, params));
  params.GetFilmGamma().GetChannel(0).SetValue(std::numeric_limits<double>::quiet_NaN(), 0.0,
                                               nullptr, 1, 0, 0u);
  EXPECT_TRUE(setup(65535, params));
  EXPECT_FALSE(setup(65535, params));
  params.SetLutKind(BitDepthParams::kGamma);
  EXPECT_TRUE(setup(65535, params));

  // A curve is named by its replacement, not its address or length.
  IdentityCurve(params, 8);
  EXPECT_TRUE(setup(65535, params));
  EXPECT_FALSE(setup(65535, params));
  IdentityCurve(params, 8);
  EXPECT_TRUE(setup(65535, params));
  params.SetCurveOutDepth(64, 0.0);
  EXPECT_TRUE(setup(65535, params));

  // Another depth, and another set with the same values.
  EXPECT_TRUE(setup(4095, params));
  BitDepthParams other(nullptr);
  EXPECT_TRUE(setup(4095, other));
  EXPECT_TRUE(setup(4095, params));

  // A failed set-up leaves nothing to reuse.
  EXPECT_THROW(renderer.Setup(511, &params), KWAssertFail);
  EXPECT_TRUE(setup(4095, params));
}

// Each 16-bit pixel's colours are its tables' entries of the top 12 bits, alpha its top byte,
// at unit and other steps.
TEST(DisplayRendererTest, SixteenBitRowsReadTheirTables) {
  BitDepthParams params(nullptr);
  SetColour(params, 0, 0.1, 0.8, 0.0, 1.0, 0.0, 2.2, 0.6);
  SetColour(params, 1, 0.0, 1.0, 0.2, 0.9, 0.0, 0.7, 0.6);
  SetColour(params, 2, 0.3, 0.6, 0.0, 1.0, 0.0, 1.0, 0.6);
  std::mt19937 random(67);
  constexpr int32_t kCount = 77;
  std::vector<uint16_t> pixels(kCount * 4);
  for (uint16_t& word : pixels)
    word = static_cast<uint16_t>(random());
  DisplayRenderer renderer;
  // The second set-up follows a change: the rows must read the rebuilt tables.
  for (double gamma : {2.2, 0.5}) {
    params.GetGammaCorrection().GetChannel(0).SetValue(gamma, 0.0, nullptr, 1, 0, 0u);
    renderer.Setup(65535, &params);
    const auto* imp = dynamic_cast<const DisplayRenderer16*>(renderer.GetImplementation());
    ASSERT_NE(imp, nullptr);
    std::vector<uint8_t> out(kCount * 4);
    for (const int32_t step : {0x10000, 0x18000}) {
      const int32_t count = step == 0x10000 ? kCount : kCount * 2 / 3;
      renderer.RenderRow(pixels.data(), out.data(), 0, step, count, nullptr);
      for (int32_t k = 0; k < count; ++k) {
        const uint16_t* p = pixels.data() + (int64_t{k} * step >> 16) * 4;
        for (int32_t channel = 0; channel < 3; ++channel)
          ASSERT_EQ(out[k * 4 + channel], imp->GetLut(channel).table[p[channel] >> 4])
              << gamma << " " << k << " " << channel;
        ASSERT_EQ(out[k * 4 + 3], p[3] >> 8) << k;
      }
    }
  }
}

TEST(DisplayRendererTest, UnsupportedSourcesThrowAndLeaveTheRendererEmpty) {
  BitDepthParams params(nullptr);
  DisplayRenderer renderer;
  renderer.Setup(255, &params);
  EXPECT_THROW(renderer.Setup(511, &params), KWAssertFail);
  EXPECT_EQ(renderer.GetImplementation(), nullptr);
  params.SetLutKind(4);
  EXPECT_THROW(renderer.Setup(1, &params), KWAssertFail);
  EXPECT_EQ(renderer.GetImplementation(), nullptr);
  // An integer source does not care about the kind; the tables stay as they were made.
  renderer.Setup(255, &params);
  EXPECT_NE(renderer.GetImplementation(), nullptr);

  DisplayRenderer empty;
  uint8_t out[8];
  std::memset(out, 0x55, sizeof out);
  const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  empty.RenderRow(src, out, 0, 0x10000, 2, nullptr);
  for (uint8_t byte : out) EXPECT_EQ(byte, 0);
}

TEST(DisplayRendererTest, EightBitRowsStepAndFollowOffsets) {
  BitDepthParams params(nullptr);
  IdentityCurve(params, 8);
  // Channel 1 inverted, so components visibly go through their own tables.
  std::vector<uint16_t> inverted(256);
  for (int i = 0; i < 256; ++i) inverted[i] = static_cast<uint16_t>(255 - i);
  params.SetCurve(1, std::make_unique<LutCurve>(inverted.data(), 256));
  DisplayRenderer renderer;
  renderer.Setup(255, &params);

  const uint8_t row[] = {10, 20, 30, 40, 50, 60, 70, 80};
  uint8_t out[16];
  renderer.RenderRow(row, out, 0, 0x8000, 4, nullptr);  // half steps: 0, 0, 1, 1
  const uint8_t stepped[] = {10, 235, 30, 40, 10, 235, 30, 40, 50, 195, 70, 80, 50, 195, 70, 80};
  EXPECT_EQ(std::memcmp(out, stepped, 16), 0);

  const int32_t offsets[] = {4, -1, 0};
  std::memset(out, 0x77, sizeof out);
  renderer.RenderRow(row, out, 0, 0, 3, offsets);
  const uint8_t followed[] = {50, 195, 70, 80, 0, 0, 0, 0, 10, 235, 30, 40};
  EXPECT_EQ(std::memcmp(out, followed, 12), 0);
  EXPECT_EQ(out[12], 0x77);

  uint8_t r = 10, g = 10, b = 200;
  renderer.MapColor(&r, &g, &b);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(g, 245);
  EXPECT_EQ(b, 200);
}

TEST(DisplayRendererTest, DeepIntegerPixelsReadTheirFieldsAndHighAlphaBits) {
  BitDepthParams params(nullptr);
  DisplayRenderer renderer;
  uint8_t out[4];

  // 10-bit, every bit set: index 1023 in each table, alpha 255.
  std::vector<uint16_t> top(1024, 0);
  top[1023] = 1023;
  params.SetCurve(0, std::make_unique<LutCurve>(top.data(), 1024));
  params.SetCurveInDepth(40, 0.0);
  params.SetCurveOutDepth(40, 0.0);
  params.SetLutKind(BitDepthParams::kCurve);
  renderer.Setup(1023, &params);
  const uint8_t ones[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  renderer.RenderRow(ones, out, 0, 0, 1, nullptr);
  for (uint8_t byte : out) EXPECT_EQ(byte, 255);
  uint8_t packed[5];
  const uint32_t almost[4] = {1022, 1023, 1023, 0x2FF};
  PackPixelKW(packed, 10, almost);
  renderer.RenderRow(packed, out, 0, 0, 1, nullptr);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[3], 0xBF);

  // 12-bit fields and alpha.
  IdentityCurve(params, 12);
  renderer.Setup(4095, &params);
  uint8_t pixel12[6];
  const uint32_t values12[4] = {4095, 0, 2048, 0xABC};
  PackPixelKW(pixel12, 12, values12);
  renderer.RenderRow(pixel12, out, 0, 0, 1, nullptr);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 128);
  EXPECT_EQ(out[3], 0xAB);

  // 16-bit: value / 16 into a 4,096-entry table, the alpha's high byte.
  IdentityCurve(params, 16);
  renderer.Setup(65535, &params);
  const uint16_t pixel16[4] = {65535, 15, 32768, 0xCD12};
  renderer.RenderRow(pixel16, out, 0, 0, 1, nullptr);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 128);
  EXPECT_EQ(out[3], 0xCD);

  // Every variant's MapColor stays inside its tables.
  for (int32_t maximum : {1023, 4095, 65535}) {
    renderer.Setup(maximum, &params);
    uint8_t r = 255, g = 0, b = 128;
    renderer.MapColor(&r, &g, &b);
    EXPECT_EQ(r, 255) << maximum;
  }
}

// Float gamma rows, with the portable loops and with the widest rows the processor allows, give
// each record's own bytes: sets whose steps fit one word a bucket and sets whose do not (wide
// ranges, steep powers), over random bit patterns (NaNs, infinities and denormals among them),
// values near black and white, and row lengths that leave a few pixels over.
TEST(DisplayRendererTest, FloatGammaRowsGiveTheRecordsBytes) {
  const struct Set {
    double black, white, shadow, highlight, gamma;
  } sets[][3] = {
      {{0.0, 1.0, 0.0, 1.0, 2.2}, {0.1, 0.7, 0.0, 1.0, 1.0}, {0.0, 1.0, 0.0, 1.0, 0.45}},
      {{-0.5, 2.0, -0.3, 1.4, 1.7}, {0.1, 0.9, 0.9, 0.2, 2.2}, {0.0, 1.0, 0.4, 0.4, 2.2}},
      {{-1e30, 1e30, 0.0, 1.0, 3.0}, {0.0, 1.0, 0.0, 1.0, 1e4}, {0.5, 0.5 + 1e-8, 0.0, 1.0, 2.2}},
      {{0.8, 0.2, 0.0, 1.0, 2.2}, {0.0, 1.0, 0.0, 1.0, 0.0}, {-3.0, -1.0, 0.0, 1.0, 2.2}},
  };
  KWCPUSupport& cpu = KWCPUSupport::GetInstance();
  const uint32_t previousMask = cpu.SetFeatureMask(~0u);
  std::mt19937 random(71);
  std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
  constexpr int32_t kCount = 203;
  for (const auto& set : sets) {
    BitDepthParams params(nullptr);
    for (int32_t channel = 0; channel < 3; ++channel) {
      const Set& c = set[channel];
      SetColour(params, channel, c.black, c.white, c.shadow, c.highlight, 0.0, c.gamma, 0.6);
    }
    params.SetLutKind(BitDepthParams::kGamma);
    DisplayRenderer renderer;
    renderer.Setup(1, &params);
    const auto* imp = dynamic_cast<const DisplayRendererFloatGamma*>(renderer.GetImplementation());
    ASSERT_NE(imp, nullptr);
    // One float more than the pixels, so that the row starts off float alignment.
    std::vector<float> floats(kCount * 4 + 1);
    for (int32_t i = 0; i < static_cast<int32_t>(floats.size()); ++i) {
      const Set& c = set[i % 4 == 3 ? 0 : i % 4];
      switch (random() % 4) {
        case 0:
          floats[i] = std::bit_cast<float>(static_cast<uint32_t>(random()));
          break;
        case 1:
          floats[i] = unit(random);
          break;
        default: {
          // Within a few thousand floats of black or white.
          const float end = static_cast<float>(random() % 2 == 0 ? c.black : c.white);
          const int32_t key = bit_depth_lut::OrderedKey(end) + static_cast<int32_t>(random() % 4001) - 2000;
          floats[i] = bit_depth_lut::FromOrderedKey(key);
        }
      }
    }
    std::vector<uint8_t> bytes(floats.size() * 4);
    std::memcpy(bytes.data(), floats.data(), bytes.size());
    const uint8_t* row = bytes.data() + 4;
    for (const uint32_t mask : {0u, ~0u}) {
      cpu.SetFeatureMask(mask);
      for (const int32_t count : {kCount, 7, 16}) {
        std::vector<uint8_t> out(kCount * 4, 0xAB);
        renderer.RenderRow(row, out.data(), 0, 0x10000, count, nullptr);
        for (int32_t k = 0; k < count; ++k) {
          float v[4];
          std::memcpy(v, row + k * 16, sizeof v);
          for (int32_t channel = 0; channel < 3; ++channel)
            ASSERT_EQ(out[k * 4 + channel], imp->GetLut(channel).Evaluate(v[channel]))
                << mask << " " << count << " " << k << " " << channel << " " << v[channel];
          const uint8_t alpha = !(v[3] > 0.0f) ? 0 : v[3] >= 1.0f ? 255 : uint8_t(v[3] * 255.0f);
          ASSERT_EQ(out[k * 4 + 3], alpha) << mask << " " << k << " " << v[3];
        }
        // Nothing past the row.
        if (count < kCount) { EXPECT_EQ(out[count * 4], 0xAB) << mask << " " << count; }
      }
    }
  }
  cpu.SetFeatureMask(previousMask);
}

TEST(DisplayRendererTest, FloatPixelsConvertComponentsAndClampAlpha) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  BitDepthParams params(nullptr);
  SetColour(params, 0, 0.0, 1.0, 0.2, 0.8, 0.0, 1.0, 0.6);
  SetColour(params, 1, 0.0, 1.0, 0.2, 0.8, 0.0, 1.0, 0.6);
  SetColour(params, 2, 0.0, 1.0, 0.2, 0.8, 0.0, 1.0, 0.6);
  DisplayRenderer renderer;
  uint8_t out[16];
  const float pixels[16] = {1.5f, -0.2f, nan, 1.5f,  //
                            0.5f, 0.0f, 1.0f, -0.2f,  //
                            0.0f, 0.0f, 0.0f, 0.5f,   //
                            0.0f, 0.0f, 0.0f, nan};

  renderer.Setup(1, &params);  // gamma
  renderer.RenderRow(pixels, out, 0, 0x10000, 4, nullptr);
  EXPECT_EQ(out[0], 204);  // above white: high
  EXPECT_EQ(out[1], 51);   // below black: low
  EXPECT_EQ(out[2], 51);   // NaN: low
  EXPECT_EQ(out[3], 255);
  EXPECT_EQ(out[4], 128);  // round(0.5 × 153 + 51)
  EXPECT_EQ(out[7], 0);
  EXPECT_EQ(out[11], 127);
  EXPECT_EQ(out[15], 0);

  // Kind 0: 1.5 reads entry 4095 and -0.2 entry 0 of the 4k tables.
  params.SetLutKind(BitDepthParams::kCurve);
  renderer.Setup(1, &params);
  renderer.RenderRow(pixels, out, 0, 0, 1, nullptr);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);

  for (int32_t kind : {1, 2}) {
    params.SetLutKind(kind);
    renderer.Setup(1, &params);
    renderer.RenderRow(pixels, out, 0, 0x10000, 4, nullptr);
    EXPECT_EQ(out[3], 255) << kind;
    uint8_t r = 0, g = 128, b = 255;
    renderer.MapColor(&r, &g, &b);
  }
}

}  // namespace
