#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "document/apply_selection.h"
#include "tests/document/simple_test_kinds.h"

namespace {

using namespace simple_test;

constexpr KWBitmapType kTypes[] = {kwBitmapRGBA8, kwBitmapRGBA10, kwBitmapRGBA12, kwBitmapRGBA16,
                                   kwBitmapRGBAFloat};

// A one-byte mask with rows `pad` bytes longer than the width, whose pixels start `offset`
// bytes into its buffer; the padding and the bytes before the offset are 0x5a, which no test
// uses as a mask value.
struct Mask {
  Mask(int32_t width, int32_t height, int32_t pad = 0, int32_t offset = 0)
      : storage(static_cast<size_t>(offset + (width + pad) * height), 0x5a) {
    bitmap = KWBitmap{kSelectionBitmapType, width, height, width + pad, storage.data() + offset,
                      KWBitmap::Storage::kNone, nullptr};
  }
  void Set(int32_t x, int32_t y, uint8_t m) { bitmap.data[int64_t{y} * bitmap.rowBytes + x] = m; }
  void Fill(uint8_t m) {
    for (int32_t y = 0; y < bitmap.height; ++y)
      for (int32_t x = 0; x < bitmap.width; ++x) Set(x, y, m);
  }
  std::vector<uint8_t> storage;
  KWBitmap bitmap;
};

// Every component of every pixel set to `value` (an integer of the layout, or a float).
void PutAll(const KWBitmap& b, double value) {
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width; ++x) {
      if (b.type == kwBitmapRGBAFloat) {
        const float v[4] = {float(value), float(value), float(value), float(value)};
        PutFloat(b, x, y, v);
      } else {
        const uint32_t u = static_cast<uint32_t>(value);
        const uint32_t v[4] = {u, u, u, u};
        PutInt(b, x, y, v);
      }
    }
}

double ComponentAt(const KWBitmap& b, int32_t x, int32_t y, int c) {
  if (b.type == kwBitmapRGBAFloat) {
    float v[4];
    GetFloat(b, x, y, v);
    return v[c];
  }
  uint32_t v[4] = {};
  GetInt(b, x, y, v);
  return v[c];
}

// Input `in` mixed into output `out` at mask `m`, one pixel.
double Blend1(KWBitmapType inType, double in, KWBitmapType outType, double out, uint8_t m) {
  auto input = MakeEntry(inType, 1, 1);
  auto output = MakeEntry(outType, 1, 1);
  PutAll(*input->GetBitmap(), in);
  PutAll(*output->GetBitmap(), out);
  Mask mask(1, 1);
  mask.Fill(m);
  EXPECT_TRUE(BlendUnderMaskZP(*input->GetBitmap(), *output->GetBitmap(), mask.bitmap));
  return ComponentAt(*output->GetBitmap(), 0, 0, 0);
}

TEST(ApplySelectionTest, BlendTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    KWBitmapType in;
    double inValue;
    KWBitmapType out;
    double outValue;
    uint8_t m;
    double expected;
  };
  const Case cases[] = {
      // 8-bit keeps its shift: (255 × 127 + 0 + 255) >> 8.
      {kwBitmapRGBA8, 255, kwBitmapRGBA8, 0, 128, 127},
      {kwBitmapRGBA8, 0, kwBitmapRGBA8, 255, 128, 128},
      // Wider same-type mixes divide by 255: full scale stays full scale.
      {kwBitmapRGBA16, 65535, kwBitmapRGBA16, 65535, 128, 65535},
      {kwBitmapRGBA12, 4095, kwBitmapRGBA12, 4095, 1, 4095},
      {kwBitmapRGBA10, 1023, kwBitmapRGBA10, 1023, 254, 1023},
      {kwBitmapRGBA16, 65535, kwBitmapRGBA16, 0, 128, 32639},  // (65535 × 127 + 127) / 255
      // m = 0: the input converted to the output's type, rounded to nearest.
      {kwBitmapRGBA8, 1, kwBitmapRGBA16, 9, 0, 257},
      {kwBitmapRGBA8, 200, kwBitmapRGBA16, 9, 0, 200 * 257},
      {kwBitmapRGBA8, 255, kwBitmapRGBA16, 9, 0, 65535},
      {kwBitmapRGBA10, 512, kwBitmapRGBA12, 0, 0, 2050},  // 512 × 4095 / 1023 = 2049.6
      {kwBitmapRGBA16, 257 * 77, kwBitmapRGBA8, 0, 0, 77},
      {kwBitmapRGBA8, 255, kwBitmapRGBAFloat, 0, 0, 1.0},
      // Floats are clamped (NaN as 0) before they become integers.
      {kwBitmapRGBAFloat, 1.5, kwBitmapRGBA8, 0, 0, 255},
      {kwBitmapRGBAFloat, -0.25, kwBitmapRGBA16, 7, 0, 0},
      {kwBitmapRGBAFloat, nan, kwBitmapRGBA12, 7, 0, 0},
      // A float input is mixed as it is; only the result is clamped.
      {kwBitmapRGBAFloat, 2.0, kwBitmapRGBA10, 0, 128, 1019},
      {kwBitmapRGBAFloat, 4.0, kwBitmapRGBA10, 0, 128, 1023},
      // Float output keeps values out of range as they are.
      {kwBitmapRGBAFloat, 1.5, kwBitmapRGBAFloat, 0.5, 0, 1.5},
      // m = 255 leaves the output.
      {kwBitmapRGBA8, 3, kwBitmapRGBA16, 1234, 255, 1234},
      // Converting mix: 255 (1.0) and 0 at m = 128 → 127 / 255 of 65535.
      {kwBitmapRGBA8, 255, kwBitmapRGBA16, 0, 128, 32639},
      {kwBitmapRGBAFloat, 0.0, kwBitmapRGBAFloat, 1.0, 51, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << "->" << c.out << " in " << c.inValue << " out "
                                    << c.outValue << " m " << int(c.m));
    EXPECT_NEAR(Blend1(c.in, c.inValue, c.out, c.outValue, c.m), c.expected, 1e-6);
  }
}

TEST(ApplySelectionTest, EqualValuesStayAtEveryDepthAndWeight) {
  for (KWBitmapType type : kTypes) {
    const double max = type == kwBitmapRGBAFloat ? 1.0 : MaxOf(type);
    for (double value : {0.0, 1.0, max / 3, max - 1, max}) {
      if (type != kwBitmapRGBAFloat) value = std::floor(value);
      for (int m : {1, 77, 128, 200, 254}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " value " << value << " m " << m);
        EXPECT_EQ(Blend1(type, value, type, value, static_cast<uint8_t>(m)),
                  type == kwBitmapRGBAFloat ? double(float(value)) : value);
      }
    }
  }
}

// Packed layouts hold red in the top bits; every component travels to its own place.
TEST(ApplySelectionTest, PackedComponentsKeepTheirOrder) {
  auto input = MakeEntry(kwBitmapRGBA10, 1, 1);
  auto output = MakeEntry(kwBitmapRGBA16, 1, 1);
  const uint32_t in[4] = {1023, 0, 512, 1};
  PutInt(*input->GetBitmap(), 0, 0, in);
  Mask mask(1, 1);
  mask.Fill(0);
  ASSERT_TRUE(BlendUnderMaskZP(*input->GetBitmap(), *output->GetBitmap(), mask.bitmap));
  uint32_t out[4];
  GetInt(*output->GetBitmap(), 0, 0, out);
  EXPECT_EQ(out[0], 65535u);
  EXPECT_EQ(out[1], 0u);
  EXPECT_EQ(out[2], 32800u);  // 512 / 1023 × 65535 = 32800.03
  EXPECT_EQ(out[3], 64u);     // 65535 / 1023 = 64.06

  // And back into a 12-bit output mixed with itself at m = 77: the same components.
  auto twelve = MakeEntry(kwBitmapRGBA12, 1, 1);
  const uint32_t v[4] = {4095, 1, 2048, 77};
  PutInt(*twelve->GetBitmap(), 0, 0, v);
  auto same = MakeEntry(kwBitmapRGBA12, 1, 1);
  PutInt(*same->GetBitmap(), 0, 0, v);
  mask.Fill(77);
  ASSERT_TRUE(BlendUnderMaskZP(*same->GetBitmap(), *twelve->GetBitmap(), mask.bitmap));
  GetInt(*twelve->GetBitmap(), 0, 0, out);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], v[c]) << c;
}

// Every one of the 25 pairs: mask 0 gives the input converted by the fraction rule, mask 255
// keeps the output, and a mix lies between the two.
TEST(ApplySelectionTest, EveryPairConvertsKeepsAndMixes) {
  for (KWBitmapType in : kTypes) {
    for (KWBitmapType out : kTypes) {
      SCOPED_TRACE(testing::Message() << in << "->" << out);
      auto input = MakeEntry(in, 3, 2);
      auto output = MakeEntry(out, 3, 2);
      FillFraction(*input->GetBitmap(), 0.8f);
      FillFraction(*output->GetBitmap(), 0.2f);
      Mask mask(3, 2);
      const uint8_t ms[3] = {0, 255, 128};
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) mask.Set(x, y, ms[x]);
      const KWBitmap& o = *output->GetBitmap();
      const float outBefore = FractionAt(o, 1, 0, 0);
      const float inFraction = FractionAt(*input->GetBitmap(), 0, 0, 0);
      ASSERT_TRUE(BlendUnderMaskZP(*input->GetBitmap(), *output->GetBitmap(), mask.bitmap));
      const float step = out == kwBitmapRGBAFloat ? 1e-6f : 1.0f / MaxOf(out);
      for (int32_t y = 0; y < 2; ++y)
        for (int c = 0; c < 4; ++c) {
          EXPECT_NEAR(FractionAt(o, 0, y, c), inFraction, step * 0.51f + 1e-6f);
          EXPECT_EQ(FractionAt(o, 1, y, c), outBefore);
          const float mixed = FractionAt(o, 2, y, c);
          const float expected = inFraction + 128.0f / 255.0f * (outBefore - inFraction);
          EXPECT_NEAR(mixed, expected, step + 1e-6f);
        }
    }
  }
}

TEST(ApplySelectionTest, MaskRowsFollowTheirLengthAndOffset) {
  auto input = MakeEntry(kwBitmapRGBA8, 4, 3);
  auto output = MakeEntry(kwBitmapRGBA8, 4, 3);
  PutAll(*input->GetBitmap(), 200);
  PutAll(*output->GetBitmap(), 10);
  Mask mask(4, 3, 5, 3);
  mask.Fill(255);
  mask.Set(2, 1, 0);  // one input pixel in the middle row
  ASSERT_TRUE(BlendUnderMaskZP(*input->GetBitmap(), *output->GetBitmap(), mask.bitmap));
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(ComponentAt(*output->GetBitmap(), x, y, 0), x == 2 && y == 1 ? 200 : 10)
          << x << "," << y;
}

TEST(ApplySelectionTest, MismatchedSizesAndUnknownTypesWriteNothing) {
  auto input = MakeEntry(kwBitmapRGBA8, 4, 3);
  auto output = MakeEntry(kwBitmapRGBA8, 4, 3);
  PutAll(*input->GetBitmap(), 200);
  PutAll(*output->GetBitmap(), 10);
  Mask small(3, 3);
  small.Fill(0);
  EXPECT_FALSE(BlendUnderMaskZP(*input->GetBitmap(), *output->GetBitmap(), small.bitmap));
  auto other = MakeEntry(kwBitmapRGBA8, 4, 2);
  Mask mask(4, 3);
  mask.Fill(0);
  EXPECT_FALSE(BlendUnderMaskZP(*other->GetBitmap(), *output->GetBitmap(), mask.bitmap));
  KWBitmap unknown = *input->GetBitmap();
  unknown.type = static_cast<KWBitmapType>(9);
  EXPECT_FALSE(BlendUnderMaskZP(unknown, *output->GetBitmap(), mask.bitmap));
  EXPECT_EQ(ComponentAt(*output->GetBitmap(), 0, 0, 0), 10);
}

TEST(ApplySelectionTest, MaskModes) {
  struct Case {
    uint32_t mode;
    uint32_t own;
    uint32_t input;
    uint32_t expected;
  };
  const Case cases[] = {
      {kSelectionIntersect, 255, 255, 255}, {kSelectionIntersect, 128, 128, 64},
      {kSelectionIntersect, 0, 200, 0},     {kSelectionSubtract, 255, 200, 0},
      {kSelectionSubtract, 100, 200, 122},  {kSelectionSubtract, 0, 200, 200},
      {kSelectionUnion, 0, 200, 200},       {kSelectionUnion, 100, 100, 161},
      {kSelectionUnion, 255, 0, 255},       {kSelectionReplace, 100, 7, 100},
      {9, 100, 7, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " o " << c.own << " i " << c.input);
    EXPECT_EQ(CombineMaskValueZP(c.own, c.input, c.mode), c.expected);
    Mask own(2, 2, 1);
    Mask input(2, 2, 0, 2);
    own.Fill(static_cast<uint8_t>(c.own));
    input.Fill(static_cast<uint8_t>(c.input));
    ASSERT_TRUE(CombineMasksZP(own.bitmap, input.bitmap, c.mode));
    EXPECT_EQ(own.bitmap.data[own.bitmap.rowBytes + 1], c.expected);
    EXPECT_EQ(own.storage[2], 0x5a);  // the padding is not written
  }
  Mask own(2, 2);
  Mask other(2, 3);
  EXPECT_FALSE(CombineMasksZP(own.bitmap, other.bitmap, kSelectionUnion));
}

// Rows split over the worker pool give the same pixels as one pass.
TEST(ApplySelectionTest, ForkedRowsMatchOnePass) {
  ScopedProcessors processors(4);
  for (KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA12, kwBitmapRGBAFloat}) {
    SCOPED_TRACE(type);
    auto input = MakeEntry(type, 400, 300);
    auto forked = MakeEntry(type, 400, 300);
    auto serial = MakeEntry(type, 400, 300);
    FillFraction(*input->GetBitmap(), 0.9f);
    FillFraction(*forked->GetBitmap(), 0.1f);
    FillFraction(*serial->GetBitmap(), 0.1f);
    Mask mask(400, 300, 3);
    for (int32_t y = 0; y < 300; ++y)
      for (int32_t x = 0; x < 400; ++x) mask.Set(x, y, static_cast<uint8_t>((x + y) & 0xff));
    ASSERT_TRUE(BlendUnderMaskZP(*input->GetBitmap(), *forked->GetBitmap(), mask.bitmap, true));
    ASSERT_TRUE(BlendUnderMaskZP(*input->GetBitmap(), *serial->GetBitmap(), mask.bitmap, false));
    EXPECT_EQ(std::memcmp(forked->GetBitmap()->data, serial->GetBitmap()->data,
                          static_cast<size_t>(forked->GetAllocatedSize())),
              0);
  }
}

// The division by 255 of the wider mixes is done by shifts; it must agree with the division
// for every numerator a 16-bit mix can produce.
TEST(ApplySelectionTest, ShiftDivisionIsExactOverEveryMixNumerator) {
  const uint32_t last = 65535u * 255u + 127u;
  uint32_t wrong = 0;
  for (uint32_t x = 0; x <= last; ++x) wrong += DivideBy255ZP(x) != x / 255u;
  EXPECT_EQ(wrong, 0u);
}

// Integers become fractions through a double product, weights likewise; both must give the
// float division's value for every integer of every layout and every weight.
TEST(ApplySelectionTest, FractionsMatchTheFloatDivisionExactly) {
  for (KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA10, kwBitmapRGBA12, kwBitmapRGBA16}) {
    SCOPED_TRACE(type);
    const uint32_t max = MaxOf(type);
    const int32_t width = static_cast<int32_t>(max + 1);
    auto input = MakeEntry(type, width, 1);
    auto output = MakeEntry(kwBitmapRGBAFloat, width, 1);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v[4] = {uint32_t(x), max - uint32_t(x), uint32_t(x), 0};
      PutInt(*input->GetBitmap(), x, 0, v);
    }
    Mask mask(width, 1);
    mask.Fill(0);
    ASSERT_TRUE(BlendUnderMaskZP(*input->GetBitmap(), *output->GetBitmap(), mask.bitmap));
    int32_t wrong = 0;
    for (int32_t x = 0; x < width; ++x) {
      float v[4];
      GetFloat(*output->GetBitmap(), x, 0, v);
      wrong += v[0] != static_cast<float>(x) / static_cast<float>(max);
      wrong += v[1] != static_cast<float>(max - x) / static_cast<float>(max);
    }
    EXPECT_EQ(wrong, 0);
  }
  // 0 mixed towards 1 by m is the weight itself.
  auto zero = MakeEntry(kwBitmapRGBAFloat, 256, 1);
  auto one = MakeEntry(kwBitmapRGBAFloat, 256, 1);
  PutAll(*zero->GetBitmap(), 0.0);
  PutAll(*one->GetBitmap(), 1.0);
  Mask mask(256, 1);
  for (int32_t m = 0; m < 256; ++m) mask.Set(m, 0, static_cast<uint8_t>(m));
  ASSERT_TRUE(BlendUnderMaskZP(*zero->GetBitmap(), *one->GetBitmap(), mask.bitmap));
  for (int32_t m = 0; m < 256; ++m)
    EXPECT_EQ(ComponentAt(*one->GetBitmap(), m, 0, 2), static_cast<float>(m) / 255.0f) << m;
}

// Random images of every pair, rows of whole chunks and a partial one, every weight: the
// integer layouts mixed with themselves follow the integer rule exactly, and the baseline
// and the AVX2 kernels give the same bits.
TEST(ApplySelectionTest, KernelsFollowTheRuleOnEveryPath) {
  constexpr int32_t kW = 16 * 5 + 7;
  constexpr int32_t kH = 4;
  std::mt19937 random(7);
  auto fill = [&](const KWBitmap& b) {
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        if (b.type == kwBitmapRGBAFloat) {
          std::uniform_real_distribution<float> unit(-0.25f, 1.25f);
          const float v[4] = {unit(random), unit(random), unit(random), unit(random)};
          PutFloat(b, x, y, v);
        } else {
          std::uniform_int_distribution<uint32_t> value(0, MaxOf(b.type));
          const uint32_t v[4] = {value(random), value(random), value(random), MaxOf(b.type)};
          PutInt(b, x, y, v);
        }
      }
  };
  Mask mask(kW, kH, 3);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) mask.Set(x, y, static_cast<uint8_t>(random()));
  // Whole chunks of 0 and of 255, which skip the mix.
  for (int32_t x = 16; x < 32; ++x) mask.Set(x, 1, 0);
  for (int32_t x = 32; x < 48; ++x) mask.Set(x, 2, 255);
  for (KWBitmapType in : kTypes) {
    for (KWBitmapType out : kTypes) {
      SCOPED_TRACE(testing::Message() << in << "->" << out);
      auto input = MakeEntry(in, kW, kH);
      auto before = MakeEntry(out, kW, kH);
      fill(*input->GetBitmap());
      fill(*before->GetBitmap());
      const int64_t bytes = before->GetAllocatedSize();
      std::vector<uint8_t> results[2];
      for (bool avx2 : {false, true}) {
        auto output = MakeEntry(out, kW, kH);
        std::memcpy(output->GetBitmap()->data, before->GetBitmap()->data, size_t(bytes));
        const bool previous = AllowAvx2BlendZP(avx2);
        const bool blended =
            BlendUnderMaskZP(*input->GetBitmap(), *output->GetBitmap(), mask.bitmap, false);
        AllowAvx2BlendZP(previous);
        ASSERT_TRUE(blended);
        const uint8_t* data = output->GetBitmap()->data;
        results[avx2].assign(data, data + bytes);
        if (in != out || in == kwBitmapRGBAFloat) continue;
        int32_t wrong = 0;
        for (int32_t y = 0; y < kH; ++y)
          for (int32_t x = 0; x < kW; ++x) {
            uint32_t a[4] = {};
            uint32_t b[4] = {};
            uint32_t r[4] = {};
            GetInt(*input->GetBitmap(), x, y, a);
            GetInt(*before->GetBitmap(), x, y, b);
            GetInt(*output->GetBitmap(), x, y, r);
            const uint32_t m = mask.bitmap.data[int64_t{y} * mask.bitmap.rowBytes + x];
            for (int c = 0; c < 4; ++c) {
              const uint32_t sum = a[c] * (255 - m) + b[c] * m;
              wrong += r[c] != (in == kwBitmapRGBA8 ? (sum + 255) >> 8 : (sum + 127) / 255);
            }
          }
        EXPECT_EQ(wrong, 0) << (avx2 ? "avx2" : "baseline");
      }
      EXPECT_TRUE(results[0] == results[1]);
    }
  }
}

}  // namespace
