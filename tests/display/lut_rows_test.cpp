// The 16-bit LUT rows: the vector row against the portable one, and the portable one against
// the tables it was widened from.

#include "display/lut_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "display/display_renderer.h"
#include "platform/kw/cpu_support.h"
#include "tests/display/lut_test_support.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr int32_t kGuardBytes = 32;

struct WideTables {
  std::vector<uint32_t> words = std::vector<uint32_t>(3 * ZPLutTables16::kEntries);
  ZPLutTables16 Tables() const {
    return {words.data(), words.data() + ZPLutTables16::kEntries,
            words.data() + 2 * ZPLutTables16::kEntries};
  }
};

// Every row length up to a few vector steps, random pixels and tables, guard bytes after the
// row.
TEST(LutRows, VectorRowEqualsThePortableRow) {
  std::mt19937 random(61);
  WideTables wide;
  for (int32_t channel = 0; channel < 3; ++channel)
    for (int32_t i = 0; i < ZPLutTables16::kEntries; ++i)
      wide.words[channel * ZPLutTables16::kEntries + i] = (random() & 0xFF) << (8 * channel);
  const ZPLutTables16 tables = wide.Tables();
  const KWCPUSupport& cpu = KWCPUSupport::GetInstance();
#if defined(__x86_64__)
  if (cpu.HasAVX2() == 0)
    GTEST_SKIP() << "no AVX2 here";
  for (int32_t count = 0; count <= 40; ++count) {
    std::vector<uint8_t> source(size_t(count) * 8);
    for (uint8_t& byte : source)
      byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> expected(size_t(count) * 4 + kGuardBytes, kGuard);
    std::vector<uint8_t> got = expected;
    LutRow16PortableZP(source.data(), expected.data(), count, tables);
    LutRow16AVX2ZP(source.data(), got.data(), count, tables);
    ASSERT_TRUE(got == expected) << count;
  }
#else
  GTEST_SKIP() << "no vector row on this processor family";
#endif
}

// Through a renderer: each pixel's colours are its tables' entries of the top 12 bits, alpha
// its top byte, with either row the processor allows.
TEST(LutRows, SixteenBitRendererReadsItsTables) {
  BitDepthParams params(nullptr);
  SetColour(params, 0, 0.1, 0.8, 0.0, 1.0, 0.0, 2.2, 0.6);
  SetColour(params, 1, 0.0, 1.0, 0.2, 0.9, 0.0, 0.7, 0.6);
  SetColour(params, 2, 0.3, 0.6, 0.0, 1.0, 0.0, 1.0, 0.6);
  std::mt19937 random(67);
  constexpr int32_t kCount = 77;
  std::vector<uint16_t> pixels(kCount * 4);
  for (uint16_t& word : pixels)
    word = static_cast<uint16_t>(random());
  KWCPUSupport& cpu = KWCPUSupport::GetInstance();
  for (uint32_t mask : {0u, ~0u}) {
    const uint32_t previous = cpu.SetFeatureMask(mask);
    DisplayRenderer renderer;
    renderer.Setup(65535, &params);
    cpu.SetFeatureMask(previous);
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
              << k << " " << channel;
        ASSERT_EQ(out[k * 4 + 3], p[3] >> 8) << k;
      }
    }
  }
}

}  // namespace
