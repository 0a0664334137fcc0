// The vector display generator's slices forked over the worker pool: they share the row
// kernel chosen at construction and the generator's settings, and draw what one thread draws.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "display/display_generator_mmx2.h"
#include "platform/kw/fork.h"
#include "tests/display/display_test_support.h"

namespace {

// Draws one random picture through the same generator twice, with the pool's serial flag off and
// then on, and expects equal display bytes. Each draw gets its own new display, so no pixels carry
// over between the two. The flag belongs to the shared pool instance, so it is saved before a draw
// and put back after it.
std::vector<uint8_t> DrawFrame(ZPDisplayGeneratorMMX2& generator, KWBitmap* source,
                               ZPChannelViewMode mode, double zoom, bool serial) {
  KWWorkerPool& pool = KWWorkerPool::Instance();
  const bool wasSerial = pool.IsSerial();
  pool.SetSerial(serial);
  // Enough pixels for a dozen slices.
  DisplayPtr display = MakeDisplay(32, 400, 320);
  generator.Reset();
  generator.SetZoomLevel(zoom);
  generator.SetChannelMode(mode);
  generator.SetBGColor(0x336699);
  generator.Generate(source, display.get(), nullptr);
  pool.SetSerial(wasSerial);
  return DisplayBytes(display.get());
}

TEST(LaneGeneratorThreaded, ForkedSlicesDrawAsOneThread) {
  WindowColorScope window;
  // The fixed seed repeats the number sequence on every run. The order in which the arguments
  // below take their numbers is unspecified, but both draws read the same finished source.
  std::mt19937 random(17);
  SourcePtr source = MakeSource(300, 250);
  for (int32_t y = 0; y < source->height; ++y)
    for (int32_t x = 0; x < source->width; ++x)
      SetSourcePixel(source.get(), x, y, static_cast<uint8_t>(random()),
                     static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                     static_cast<uint8_t>(random()));
  ZPDisplayGeneratorMMX2 generator;
  for (ZPChannelViewMode mode : {zpChannelViewNormal, zpChannelViewAlphaOverlay,
                                 zpChannelViewGreen, zpChannelViewInvertedAlpha}) {
    // At zoom 1 the 300 by 250 picture is smaller than the 400 by 320 display; at 2 it becomes 600
    // by 500 and overfills it.
    for (double zoom : {1.0, 2.0}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " zoom " + std::to_string(zoom));
      EXPECT_EQ(DrawFrame(generator, source.get(), mode, zoom, false),
                DrawFrame(generator, source.get(), mode, zoom, true));
    }
  }
}

}  // namespace
