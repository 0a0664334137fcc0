// Deep sources and layers drawn by slices over the worker pool, sharing the LUT's renderers
// read-only, against one slice on the calling thread and against the layered reference.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/display/onion_reference.h"

namespace {

// Large enough for several slices; every mode, with and without a LUT.
TEST(DeepLayersThreaded, DeepSourcesMatchOneSlice) {
  WindowColorScope window;
  BitDepthParams gamma(nullptr);
  Gamma22(gamma);
  BitDepthParams logToLin(nullptr);
  logToLin.SetLutKind(BitDepthParams::kLogToLin);
  std::mt19937 rng(53);
  for (KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA10, kwBitmapRGBA16, kwBitmapRGBAFloat}) {
    SourcePair pair = RandomPair(type, 300, 170, rng);
    for (BitDepthParams* lut : {static_cast<BitDepthParams*>(nullptr), &gamma, &logToLin})
      for (int32_t mode = 0; mode <= 8; ++mode) {
        SCOPED_TRACE("type " + std::to_string(type) + " mode " + std::to_string(mode) +
                     (lut ? " lut" : ""));
        std::vector<uint8_t> pictures[2];
        for (int32_t threaded = 0; threaded < 2; ++threaded) {
          DisplayPtr display = MakeDisplay(32, 280, 200);
          std::unique_ptr<ZPDisplayGenerator> generator =
              threaded ? std::make_unique<ZPDisplayGenerator>()
                       : std::make_unique<OneSliceGenerator>();
          generator->SetChannelMode(static_cast<ZPChannelViewMode>(mode));
          generator->SetZoomLevel(1.3);
          generator->SetBGColor(0x203040);
          generator->SetLut(lut);
          generator->Generate(pair.deep.get(), display.get(), nullptr);
          pictures[threaded] = DisplayBytes(display.get());
        }
        ASSERT_TRUE(pictures[0] == pictures[1]);
      }
  }
}

TEST(DeepLayersThreaded, LayersMatchReference) {
  WindowColorScope window;
  BitDepthParams gamma(nullptr);
  Gamma22(gamma);
  std::mt19937 rng(59);
  for (int32_t n = 0; n < 60; ++n) {
    // Layers and displays of several slices.
    onion_reference::Case c = onion_reference::RandomCase(rng, n % 2 == 1, &gamma, 330, 260);
    c.displayWidth = 150 + static_cast<int32_t>(rng() % 200);
    c.displayHeight = 100 + static_cast<int32_t>(rng() % 150);
    SCOPED_TRACE("case " + std::to_string(n) + ": " + onion_reference::Describe(c));
    const std::vector<uint8_t> expected = onion_reference::Expected(c);
    ZPDisplayGenerator generator;
    DisplayPtr display = onion_reference::DrawLayered(generator, c);
    ASSERT_TRUE(DisplayBytes(display.get()) == expected);
  }
}

}  // namespace
