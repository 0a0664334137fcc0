// The vector lane kernels against the portable one: every operation, both display widths,
// zooms 0.5, 1, 2 and 3, random pixels and every row length up to a few vector steps, with
// guard bytes after the row that must stay untouched.

#include "display/lane_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/kw/cpu_support.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr int32_t kGuardBytes = 32;

std::vector<ZPLaneParams> EveryOperation() {
  return {
      {zpLaneOverBlack, 0, 0, 0},
      {zpLaneOverBackground, 0x80C040, 0, 0},
      {zpLaneOverBackground, 0xFFFFFF, 0, 0},
      {zpLaneCopy, 0, 0, 0},
      {zpLaneOverlay, 0xFF0000, 0, 127},
      {zpLaneOverlay, 0x12FF34, 0, 255},
      {zpLaneChannel, 0x102030, 0, 0},
      {zpLaneChannel, 0x102030, 1, 0},
      {zpLaneChannel, 0xFFFFFF, 2, 0},
      {zpLaneAlpha, 0, 0, 0},
      {zpLaneInvertedAlpha, 0, 0, 0},
  };
}

// Random pixels, with transparent and opaque ones mixed in.
std::vector<uint8_t> RandomPixels(std::mt19937& random, int32_t pixels) {
  std::vector<uint8_t> bytes(size_t(pixels) * 4);
  for (uint8_t& byte : bytes)
    byte = static_cast<uint8_t>(random());
  for (int32_t i = 0; i < pixels; ++i) {
    if (random() % 4 == 0)
      bytes[size_t(i) * 4 + 3] = random() % 2 == 0 ? 0 : 255;
  }
  return bytes;
}

struct Variant {
  const char* name;
  ZPLaneVariant variant;
};

TEST(LaneKernels, VectorVariantsEqualThePortableKernel) {
  std::mt19937 random(40);
  int32_t compared = 0;
  for (const Variant& v : {Variant{"SSE2", zpLaneSSE2}, Variant{"AVX2", zpLaneAVX2}}) {
    const ZPLaneRow row = GetLaneRowZP(v.variant);
    if (row == nullptr)
      continue;
    for (const ZPLaneParams& params : EveryOperation()) {
      for (int32_t pixelBytes : {3, 4}) {
        // Zooms 0.5, 1, 2 and 3.
        for (uint32_t stepX : {0x20000u, 0x10000u, 0x8000u, 0x5555u}) {
          for (int32_t count = 0; count <= 41; ++count) {
            SCOPED_TRACE(std::string(v.name) + " operation " +
                         std::to_string(params.operation) + " channel " +
                         std::to_string(params.channel) + ", " + std::to_string(pixelBytes) +
                         " bytes, step " + std::to_string(stepX) + ", " +
                         std::to_string(count) + " pixels");
            // A start inside a pixel and a few pixels into the row; the row ends at the last
            // pixel sampled, so that reading past it shows under AddressSanitizer.
            const uint32_t fx = (random() % 4) << 16 | (random() & 0xFFFF);
            const uint32_t last = count == 0 ? fx >> 16 : (fx + (count - 1) * stepX) >> 16;
            const std::vector<uint8_t> source =
                RandomPixels(random, static_cast<int32_t>(last) + 1);

            std::vector<uint8_t> expected(size_t(count) * pixelBytes + kGuardBytes, kGuard);
            std::vector<uint8_t> actual = expected;
            LaneRowPortableZP(source.data(), fx, stepX, count, expected.data(), pixelBytes,
                              params);
            row(source.data(), fx, stepX, count, actual.data(), pixelBytes, params);
            ASSERT_EQ(actual, expected);
            for (int32_t i = 0; i < kGuardBytes; ++i)
              ASSERT_EQ(actual[size_t(count) * pixelBytes + i], kGuard);
            ++compared;
          }
        }
      }
    }
  }
  if (compared == 0)
    GTEST_SKIP() << "no vector variant runs on this processor";
}

// Zoomed in twice the vector variants work out each source pixel once and put it in two
// display pixels: rows starting in either half of a source pixel, at the edges of each half,
// and lengths on both sides of the doubled steps (sixteen and thirty-two display pixels, the
// 24-bit spill) give the portable kernel's bytes, with nothing written past the row.
TEST(LaneKernels, DoubledRowsEqualThePortableKernel) {
  std::mt19937 random(2);
  int32_t compared = 0;
  for (const Variant& v : {Variant{"SSE2", zpLaneSSE2}, Variant{"AVX2", zpLaneAVX2}}) {
    const ZPLaneRow row = GetLaneRowZP(v.variant);
    if (row == nullptr)
      continue;
    for (const ZPLaneParams& params : EveryOperation()) {
      for (int32_t pixelBytes : {3, 4}) {
        for (uint32_t phase : {0x0u, 0x7FFFu, 0x8000u, 0xFFFFu}) {
          for (int32_t count : {1, 2, 3, 7, 8, 9, 15, 16, 17, 18, 19, 31, 32, 33, 34, 35, 47,
                                48, 50, 63, 64, 65, 66, 67, 97, 131}) {
            SCOPED_TRACE(std::string(v.name) + " operation " +
                         std::to_string(params.operation) + " channel " +
                         std::to_string(params.channel) + ", " + std::to_string(pixelBytes) +
                         " bytes, phase " + std::to_string(phase) + ", " +
                         std::to_string(count) + " pixels");
            const uint32_t fx = 3u << 16 | phase;
            const uint32_t last = (fx + uint32_t(count - 1) * 0x8000u) >> 16;
            const std::vector<uint8_t> source =
                RandomPixels(random, static_cast<int32_t>(last) + 1);
            std::vector<uint8_t> expected(size_t(count) * pixelBytes + kGuardBytes, kGuard);
            std::vector<uint8_t> actual = expected;
            LaneRowPortableZP(source.data(), fx, 0x8000, count, expected.data(), pixelBytes,
                              params);
            row(source.data(), fx, 0x8000, count, actual.data(), pixelBytes, params);
            ASSERT_EQ(actual, expected);
            ++compared;
          }
        }
      }
    }
  }
  if (compared == 0)
    GTEST_SKIP() << "no vector variant runs on this processor";
}

// The portable kernel's lanes, for the values the lane rules are easy to check by hand.
TEST(LaneKernels, PortableKernelFollowsTheLaneRules) {
  struct Case {
    const char* name;
    ZPLaneParams params;
    uint8_t pixel[4];
    uint8_t shown[4];  // blue, green, red, alpha lane
  };
  const Case cases[] = {
      {"over black, opaque: its own values", {zpLaneOverBlack, 0, 0, 0}, {200, 100, 50, 255},
       {50, 100, 200, 255}},
      {"over black", {zpLaneOverBlack, 0, 0, 0}, {200, 100, 50, 128}, {25, 50, 100, 64}},
      {"over grey, transparent", {zpLaneOverBackground, 0x808080, 0, 0}, {9, 9, 9, 0},
       {127, 127, 127, 0}},
      {"copy", {zpLaneCopy, 0, 0, 0}, {1, 2, 3, 4}, {3, 2, 1, 4}},
      // f = 255 × 127 >> 8 = 126; red (255 × 126) >> 8 = 125.
      {"overlay", {zpLaneOverlay, 0xFF0000, 0, 127}, {0, 0, 0, 0}, {0, 0, 125, 0}},
      {"green channel, opaque", {zpLaneChannel, 0x808080, 1, 0}, {200, 100, 50, 255},
       {99, 99, 99, 99}},
      {"alpha", {zpLaneAlpha, 0, 0, 0}, {1, 2, 3, 77}, {77, 77, 77, 77}},
      {"inverted alpha", {zpLaneInvertedAlpha, 0, 0, 0}, {1, 2, 3, 77}, {178, 178, 178, 178}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t out[5] = {kGuard, kGuard, kGuard, kGuard, kGuard};
    LaneRowPortableZP(c.pixel, 0, 0x10000, 1, out, 4, c.params);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5),
              (std::vector<uint8_t>{c.shown[0], c.shown[1], c.shown[2], c.shown[3], kGuard}));
    // A 24-bit row's last pixel is three bytes.
    uint8_t out24[4] = {kGuard, kGuard, kGuard, kGuard};
    LaneRowPortableZP(c.pixel, 0, 0x10000, 1, out24, 3, c.params);
    EXPECT_EQ(std::vector<uint8_t>(out24, out24 + 4),
              (std::vector<uint8_t>{c.shown[0], c.shown[1], c.shown[2], kGuard}));
  }
}

TEST(LaneKernels, ChoiceFollowsTheProcessorFeatures) {
  KWCPUSupport& cpu = KWCPUSupport::GetInstance();
  const uint32_t previous = cpu.SetFeatureMask(0);
  EXPECT_EQ(ChooseLaneRowZP(), &LaneRowPortableZP);
  EXPECT_EQ(GetLaneRowZP(zpLaneSSE2), nullptr);
  EXPECT_EQ(GetLaneRowZP(zpLaneAVX2), nullptr);
  cpu.SetFeatureMask(~0u);
  if (cpu.HasAVX2() != 0) {
    EXPECT_EQ(ChooseLaneRowZP(), GetLaneRowZP(zpLaneAVX2));
  } else if (cpu.HasSSE2() != 0) {
    EXPECT_EQ(ChooseLaneRowZP(), GetLaneRowZP(zpLaneSSE2));
  }
  cpu.SetFeatureMask(previous);
}

}  // namespace
