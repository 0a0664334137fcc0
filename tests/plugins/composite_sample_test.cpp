// The composite's row kernels: every SIMD variant the processor runs gives the portable
// kernel's samples, for each layout and filter, over spans that cross the picture's edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/kw/cpu_support.h"
#include "plugins/composite/composite_over.h"
#include "plugins/composite/composite_sample.h"

namespace {

struct BitmapDeleter {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};
using Bitmap = std::unique_ptr<KWBitmap, BitmapDeleter>;

Bitmap RandomPicture(KWBitmapType type, int32_t width, int32_t height, uint32_t seed) {
  Bitmap b(AllocBitmapKW(type, width, height));
  std::mt19937 random(seed);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = b->data + int64_t{y} * b->rowBytes;
    if (type == kwBitmapRGBAFloat) {
      // Colour beyond 1 as float pictures hold it.
      for (int32_t i = 0; i < width * 4; ++i)
        reinterpret_cast<float*>(row)[i] = static_cast<float>(random() % 1500) / 1000.0f;
      for (int32_t x = 0; x < width; ++x)
        reinterpret_cast<float*>(row)[4 * x + 3] = static_cast<float>(random() % 1001) / 1000.0f;
    } else {
      for (int64_t i = 0; i < b->rowBytes; ++i) row[i] = static_cast<uint8_t>(random());
    }
  }
  return b;
}

TEST(CompositeSampleTest, VariantsGiveThePortableSamples) {
  const CompositeSampleRow portable = GetCompositeSampleRow(CompositeSampleVariant::kPortable);
  ASSERT_NE(portable, nullptr);
  std::vector<CompositeSampleRow> variants;
  for (CompositeSampleVariant variant :
       {CompositeSampleVariant::kSSE2, CompositeSampleVariant::kAVX2})
    if (CompositeSampleRow row = GetCompositeSampleRow(variant)) variants.push_back(row);
  if (variants.empty()) GTEST_SKIP() << "no SIMD variant on this processor";

  // Spans that start off the picture and leave it, turned, magnified and shrunk.
  const struct {
    double u, v, du, dv;
  } maps[] = {{-3.3, 2.7, 0.37, 0.011}, {-1.1, -2.6, 0.93, 0.29}, {1.25, 8.8, 1.7, -0.13},
              {12.6, 3.3, -0.8, 0.05}, {0.5, 0.5, 1.0, 0.0}};
  // The small picture keeps every footprint across its edges; on the larger one, footprints
  // also lie wholly inside it.
  for (const int32_t size : {13, 41})
    for (KWBitmapType type :
         {kwBitmapRGBA8, kwBitmapRGBA10, kwBitmapRGBA12, kwBitmapRGBA16, kwBitmapRGBAFloat}) {
      const Bitmap picture = RandomPicture(type, size, size - 2, static_cast<uint32_t>(type));
      // The footprint along the layer's axes alone, and mixed with a turned one.
      CompositeFootprint upright;
      CompositeFootprint turned;
      ASSERT_TRUE(CompositeFootprintOf(1.7, 0.0, 0.0, 1.2, upright));
      ASSERT_TRUE(CompositeFootprintOf(1.3, 0.6, -0.4, 1.1, turned));
      ASSERT_GT(turned.blend, 0.0);
      const struct {
        CompositeFilter filter;
        const CompositeFootprint* footprint;
      } filters[] = {{CompositeFilter::kNearest, &upright},
                     {CompositeFilter::kBilinear, &upright},
                     {CompositeFilter::kBicubic, &upright},
                     {CompositeFilter::kFootprint, &upright},
                     {CompositeFilter::kFootprint, &turned}};
      for (const auto& [filter, footprint] : filters)
        for (const auto& map : maps) {
          constexpr int32_t kCount = 24;
          std::vector<float> want(kCount * 4, -1.0f);
          CompositeSampleSpan span;
          span.source = picture.get();
          span.u = map.u;
          span.v = map.v;
          span.du = map.du;
          span.dv = map.dv;
          span.count = kCount;
          span.filter = filter;
          span.footprint = *footprint;
          span.out = want.data();
          portable(span);
          for (size_t k = 0; k < variants.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "size " << size << " type " << type << " filter "
                                            << static_cast<int>(filter) << " map " << map.u
                                            << " variant " << k);
            std::vector<float> got(kCount * 4, -1.0f);
            span.out = got.data();
            variants[k](span);
            for (size_t i = 0; i < got.size(); ++i)
              ASSERT_NEAR(got[i], want[i], 2e-6f * std::max(1.0f, std::fabs(want[i])))
                  << "pixel " << i / 4 << " component " << i % 4;
          }
        }
    }
}

// A kernel places and weighs whole runs of samples at a time where their taps lie on the
// picture; each sample must be the bits the same kernel gives it alone, so that how a row is
// cut into spans never shows.
TEST(CompositeSampleTest, SpansGiveTheBitsOfTheirSamplesAlone) {
  for (CompositeSampleVariant variant :
       {CompositeSampleVariant::kPortable, CompositeSampleVariant::kSSE2,
        CompositeSampleVariant::kAVX2}) {
    const CompositeSampleRow row = GetCompositeSampleRow(variant);
    if (!row) continue;
    for (KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA16, kwBitmapRGBAFloat}) {
      const Bitmap picture = RandomPicture(type, 61, 47, 3);
      for (CompositeFilter filter : {CompositeFilter::kBilinear, CompositeFilter::kBicubic})
        // Turned and scaled across the picture, from outside it, and upright off the grid.
        for (const auto& [u, v, du, dv] :
             {std::array{3.7, 5.2, 0.95, 0.017}, std::array{-2.4, 20.6, 1.1, -0.02},
              std::array{2.25, 30.5, 0.5, 0.0}}) {
          SCOPED_TRACE(testing::Message() << "variant " << static_cast<int>(variant) << " type "
                                          << type << " filter " << static_cast<int>(filter)
                                          << " u " << u);
          constexpr int32_t kCount = 40;
          std::vector<float> whole(kCount * 4, -1.0f);
          CompositeSampleSpan span;
          span.source = picture.get();
          span.u = u;
          span.v = v;
          span.du = du;
          span.dv = dv;
          span.count = kCount;
          span.filter = filter;
          span.out = whole.data();
          row(span);
          for (int32_t i = 0; i < kCount; ++i) {
            float alone[4];
            CompositeSampleSpan one = span;
            one.u = u + i * du;
            one.v = v + i * dv;
            one.count = 1;
            one.out = alone;
            row(one);
            for (int c = 0; c < 4; ++c)
              ASSERT_EQ(whole[static_cast<size_t>(i) * 4 + c], alone[c])
                  << "pixel " << i << " component " << c;
          }
        }
    }
  }
}

#if defined(__x86_64__)
// The whole-pixel "over" of straight pixels, operation for operation as composite_over.h
// states it; the AVX2 spans must give these bits at every span length (pairs and the odd
// pixel at the end).
void PlainOver(const float* s, float scale, float opacity, float* d, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const float a = s[4 * i + 3] * (scale * opacity);
    const float keep = 1.0f - a;
    for (int c = 0; c < 3; ++c) d[4 * i + c] = s[4 * i + c] * scale * a + d[4 * i + c] * keep;
    d[4 * i + 3] = a + d[4 * i + 3] * keep;
  }
}

// The "over" of premultiplied samples, likewise.
void PlainOverSamples(const float* s, float opacity, const float* coverage, float* d,
                      int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const float o = coverage ? opacity * coverage[i] : opacity;
    const float keep = 1.0f - s[4 * i + 3] * o;
    for (int c = 0; c < 4; ++c) d[4 * i + c] = s[4 * i + c] * o + d[4 * i + c] * keep;
  }
}

TEST(CompositeOverTest, AVX2SpansGiveThePlainOverBits) {
  if (!KWCPUSupport::GetInstance().HasAVX2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(11);
  for (int32_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 33}) {
    SCOPED_TRACE(count);
    const Bitmap floats = RandomPicture(kwBitmapRGBAFloat, count + 1, 1, 5);
    const Bitmap bytes = RandomPicture(kwBitmapRGBA8, count + 1, 1, 6);
    std::vector<float> below(static_cast<size_t>(count) * 4 + 4);
    for (float& v : below) v = static_cast<float>(random() % 1000) / 999.0f;
    // The sentinel pixel past the span stays as it was.
    for (float opacity : {1.0f, 0.37f}) {
      std::vector<float> expected = below, got = below;
      const auto* s = reinterpret_cast<const float*>(floats->data);
      PlainOver(s, 1.0f, opacity, expected.data(), count);
      CompositeOverFloatAVX2(s, 1.0f, opacity, got.data(), count);
      EXPECT_EQ(expected, got);
      std::vector<float> widened(static_cast<size_t>(count) * 4);
      for (size_t i = 0; i < widened.size(); ++i) widened[i] = bytes->data[i];
      expected = below;
      got = below;
      PlainOver(widened.data(), 1.0f / 255.0f, opacity, expected.data(), count);
      CompositeOver8AVX2(bytes->data, 1.0f / 255.0f, opacity, got.data(), count);
      EXPECT_EQ(expected, got);
      // Premultiplied samples, at the opacity alone and through a mask's coverage.
      std::vector<float> coverage(static_cast<size_t>(count) + 1);
      for (float& c : coverage) c = static_cast<float>(random() % 1000) / 999.0f;
      const float* const masks[] = {nullptr, coverage.data()};
      for (const float* mask : masks) {
        expected = below;
        got = below;
        PlainOverSamples(s, opacity, mask, expected.data(), count);
        CompositeOverSamplesAVX2(s, opacity, mask, got.data(), count);
        EXPECT_EQ(expected, got);
      }
    }
  }
}
#endif

}  // namespace
