// Packing rendered pixels into destination layouts, on bitmaps made in the test.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/render_host_app.h"
#include "core/pack_rows.h"

namespace {

struct Owned {
  explicit Owned(KWBitmapType type, int32_t width, int32_t height)
      : bitmap(AllocBitmapKW(type, width, height)) {}
  ~Owned() { FreeBitmapKW(bitmap); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  KWBitmap* bitmap;
};

TEST(RZPackTest, SixteenBitsArePremultipliedFiveBitFields) {
  Owned src(kwBitmapRGBA8, 3, 1);
  const uint8_t pixels[12] = {255, 128, 8, 255, 255, 255, 255, 0, 200, 100, 50, 128};
  std::memcpy(src.bitmap->data, pixels, sizeof pixels);
  uint8_t out[6] = {};
  ASSERT_EQ(PackFrameZP(*src.bitmap, 16, 6, out), 1);
  auto word = [&](int i) { return static_cast<uint32_t>(out[2 * i] | out[2 * i + 1] << 8); };
  EXPECT_EQ(word(0), (31u << 10) | (16u << 5) | 1u);
  EXPECT_EQ(word(1), 0u);  // alpha 0 premultiplies to black
  const uint32_t r = 200 * 128 / 255 >> 3, g = 100 * 128 / 255 >> 3, b = 50 * 128 / 255 >> 3;
  EXPECT_EQ(word(2), r << 10 | g << 5 | b);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(word(i) & 0x8000u, 0u);
}

// Another layout than the destination's is converted first: 8-bit full scale becomes the
// packed layouts' full scale, alpha first.
TEST(RZPackTest, ConvertsToThePackedLayouts) {
  Owned src(kwBitmapRGBA8, 1, 1);
  const uint8_t pixel[4] = {255, 0, 255, 255};
  std::memcpy(src.bitmap->data, pixel, 4);
  uint8_t ten[5] = {};
  ASSERT_EQ(PackFrameZP(*src.bitmap, 40, 5, ten), 1);
  uint64_t packed = 0;
  for (uint8_t byte : ten) packed = packed << 8 | byte;
  EXPECT_EQ(packed >> 30 & 1023, 1023u);  // alpha
  EXPECT_EQ(packed >> 20 & 1023, 1023u);  // red
  EXPECT_EQ(packed >> 10 & 1023, 0u);     // green
  EXPECT_EQ(packed & 1023, 1023u);        // blue
  float floats[4] = {};
  ASSERT_EQ(PackFrameZP(*src.bitmap, 128, 16, floats), 1);
  EXPECT_EQ(floats[0], 1.0f);
  EXPECT_EQ(floats[2], 0.0f);
}

// Both row kernels, on the vector and the portable paths, against the plain formula for every
// colour and alpha pair, at widths that leave every possible tail after the vector steps;
// nothing is written past the row.
TEST(RZPackTest, RowKernelsPremultiplyEveryPairExactly) {
  constexpr int32_t kPairs = 256 * 256;
  std::vector<uint8_t> src(4 * kPairs);
  for (int32_t i = 0; i < kPairs; ++i) {
    const uint8_t c = static_cast<uint8_t>(i & 0xff);
    const uint8_t a = static_cast<uint8_t>(i >> 8);
    // Each colour of a pixel differs, so swapped fields show.
    const uint8_t pixel[4] = {c, static_cast<uint8_t>(c ^ 0x5a), static_cast<uint8_t>(255 - c), a};
    std::memcpy(&src[4 * static_cast<size_t>(i)], pixel, 4);
  }
  auto premultiplied = [&](int32_t x, int channel) {
    return static_cast<uint32_t>(src[4 * x + channel]) * src[4 * x + 3] / 255;
  };
  constexpr uint8_t kGuard = 0xa5;
  for (bool avx2 : {true, false}) {
    const bool previous = AllowAvx2PackZP(avx2);
    for (int32_t width : {1, 7, 8, 10, 11, 15, 16, 17, 18, 19, 31, 33, kPairs}) {
      SCOPED_TRACE(testing::Message() << "avx2 " << avx2 << ", width " << width);
      std::vector<uint8_t> out16(2 * static_cast<size_t>(width) + 32, kGuard);
      std::vector<uint8_t> out24(3 * static_cast<size_t>(width) + 32, kGuard);
      // Wide rows start at pixel 0; narrow ones somewhere inside, for varied pixels.
      const int32_t start = width == kPairs ? 0 : 40000;
      PackRow16ZP(&src[4 * static_cast<size_t>(start)], out16.data(), width);
      PackRow24ZP(&src[4 * static_cast<size_t>(start)], out24.data(), width);
      int32_t wrong = 0;
      for (int32_t i = 0; i < width; ++i) {
        const int32_t x = start + i;
        const uint32_t r = premultiplied(x, 0), g = premultiplied(x, 1), b = premultiplied(x, 2);
        const uint32_t word = static_cast<uint32_t>(out16[2 * i] | out16[2 * i + 1] << 8);
        if (word != ((r >> 3) << 10 | (g >> 3) << 5 | b >> 3)) ++wrong;
        if (out24[3 * i] != b || out24[3 * i + 1] != g || out24[3 * i + 2] != r) ++wrong;
      }
      EXPECT_EQ(wrong, 0);
      for (size_t i = 2 * static_cast<size_t>(width); i < out16.size(); ++i)
        ASSERT_EQ(out16[i], kGuard) << "16-bit byte " << i;
      for (size_t i = 3 * static_cast<size_t>(width); i < out24.size(); ++i)
        ASSERT_EQ(out24[i], kGuard) << "24-bit byte " << i;
    }
    AllowAvx2PackZP(previous);
  }
}

TEST(RZPackTest, RefusesWhatItCannotFill) {
  Owned src(kwBitmapRGBA8, 4, 2);
  std::vector<uint8_t> out(64, 0x77);
  EXPECT_EQ(PackFrameZP(*src.bitmap, 32, 15, out.data()), 0);
  EXPECT_EQ(PackFrameZP(*src.bitmap, 12, 64, out.data()), 0);
  EXPECT_EQ(PackFrameZP(*src.bitmap, 32, 16, nullptr), 0);
  for (uint8_t byte : out) EXPECT_EQ(byte, 0x77);
}

}  // namespace
