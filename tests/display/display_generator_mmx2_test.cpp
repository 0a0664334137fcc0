// The vector display generator: its variants against each other through Generate, its
// colours against the plain generator's, the paths it leaves to the inherited kernels, and
// when views may use it.

#include "display/display_generator_mmx2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "display/bit_depth_params.h"
#include "platform/kw/cpu_support.h"
#include "platform/kw/display_info.h"
#include "platform/ui/draw_info.h"
#include "tests/display/display_test_support.h"

namespace {

// Restricts the processor features KWCPUSupport reports for the scope.
class FeatureMaskScope {
 public:
  // SetFeatureMask returns the mask it replaces, which the destructor puts back. The mask belongs
  // to a shared instance, so scopes must end in the reverse order of their creation.
  explicit FeatureMaskScope(uint32_t mask)
      : previous_(KWCPUSupport::GetInstance().SetFeatureMask(mask)) {}
  ~FeatureMaskScope() { KWCPUSupport::GetInstance().SetFeatureMask(previous_); }
  // A copy would restore the old mask a second time, possibly while another scope is in force.
  FeatureMaskScope(const FeatureMaskScope&) = delete;
  FeatureMaskScope& operator=(const FeatureMaskScope&) = delete;

 private:
  uint32_t previous_;
};

// The generator is seeded with a fixed number, so a failing picture can be produced again by
// running the test again.
SourcePtr RandomSource(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  SourcePtr source = MakeSource(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t a = static_cast<uint8_t>(random());
      // About a quarter of the pixels become fully transparent or fully opaque. Plain random alpha
      // would hit those two values in just 2 of 256 pixels and hardly test them.
      if (random() % 4 == 0)
        a = random() % 2 == 0 ? 0 : 255;
      SetSourcePixel(source.get(), x, y, static_cast<uint8_t>(random()),
                     static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), a);
    }
  }
  return source;
}

struct ModeSetting {
  ZPChannelViewMode mode;
  uint32_t background;
};

// Lists nine modes in ten entries: the normal view comes twice, over black and over a colour,
// because its result depends on the background.
const ModeSetting kEveryMode[] = {
    {zpChannelViewNormal, 0},          {zpChannelViewNormal, 0x80C040},
    {zpChannelViewTransparent, 0},     {zpChannelViewAlphaOverlay, 0},
    {zpChannelViewColorOnly, 0},       {zpChannelViewRed, 0x102030},
    {zpChannelViewGreen, 0},           {zpChannelViewBlue, 0xFFFFFF},
    {zpChannelViewAlpha, 0},           {zpChannelViewInvertedAlpha, 0},
};

// Takes the base class, so plain and vector generators go through the same steps. The display is
// new for each call, and zoom, mode and background are set again, so a generator can be reused
// without carrying these over from the previous frame. The bytes returned include border and
// undrawn ones.
std::vector<uint8_t> Mmx2Draw(ZPDisplayGenerator& generator, KWBitmap* source, int32_t depth,
                          int32_t width, int32_t height, const ModeSetting& setting, double zoom) {
  DisplayPtr display = MakeDisplay(depth, width, height);
  generator.Reset();
  generator.SetZoomLevel(zoom);
  generator.SetChannelMode(setting.mode);
  generator.SetBGColor(setting.background);
  generator.Generate(source, display.get(), nullptr);
  return DisplayBytes(display.get());
}

// Every variant draws the same frames as the portable kernel, zoomed rows copied included.
TEST(DisplayGeneratorMMX2, VariantsDrawTheSameFrames) {
  WindowColorScope window;
  SourcePtr source = RandomSource(37, 23, 7);
  std::unique_ptr<ZPDisplayGeneratorMMX2> portable;
  {
    // The mask is in force only while this generator is built and is lifted before it draws, so
    // the test relies on the variant being chosen at construction.
    FeatureMaskScope none(0);
    portable = std::make_unique<ZPDisplayGeneratorMMX2>();
  }
  struct Masked {
    const char* name;
    uint32_t mask;
  };
  // A mask of ~0u hides nothing, so the second entry runs the best variant the processor offers,
  // which is AVX2 only where the processor has it.
  for (const Masked& m : {Masked{"SSE2", kKWCPUSSE | kKWCPUSSE2}, Masked{"AVX2", ~0u}}) {
    FeatureMaskScope scope(m.mask);
    ZPDisplayGeneratorMMX2 vector;
    for (const ModeSetting& setting : kEveryMode) {
      for (int32_t depth : {24, 32}) {
        // Covers shrinking, one to one and repeated rows. At 1.0 the 37 x 23 image has a border on
        // the 61 x 29 display; at 3.0 it would be 111 x 69 and is clipped. The odd widths leave
        // pixels over after whole vector steps.
        for (double zoom : {0.5, 1.0, 2.0, 3.0}) {
          SCOPED_TRACE(std::string(m.name) + " mode " + std::to_string(setting.mode) + " at " +
                       std::to_string(depth) + " zoom " + std::to_string(zoom));
          // The portable frame is checked for content first, because two frames that were never
          // drawn would also compare equal.
          const std::vector<uint8_t> expected =
              Mmx2Draw(*portable, source.get(), depth, 61, 29, setting, zoom);
          // The frame was drawn: most of its bytes no longer hold the fill.
          ASSERT_GT(std::count_if(expected.begin(), expected.end(),
                                  [](uint8_t byte) { return byte != kSentinel; }),
                    static_cast<std::ptrdiff_t>(expected.size() / 2));
          EXPECT_EQ(Mmx2Draw(vector, source.get(), depth, 61, 29, setting, zoom), expected);
        }
      }
    }
  }
}

// Over black, colour only, alpha and inverted alpha show the plain kernels' colours; a 32-bit
// pixel's fourth byte takes the alpha lane.
TEST(DisplayGeneratorMMX2, SameColoursAsThePlainKernelsWhereTheRulesAgree) {
  WindowColorScope window;
  SourcePtr source = RandomSource(33, 17, 11);
  const ModeSetting modes[] = {{zpChannelViewNormal, 0},
                               {zpChannelViewColorOnly, 0},
                               {zpChannelViewAlpha, 0},
                               {zpChannelViewInvertedAlpha, 0},
                               // Transparent display is the inherited kernel.
                               {zpChannelViewTransparent, 0}};
  ZPDisplayGenerator plain;
  ZPDisplayGeneratorMMX2 lanes;
  for (const ModeSetting& setting : modes) {
    for (int32_t depth : {24, 32}) {
      for (double zoom : {1.0, 2.0}) {
        SCOPED_TRACE("mode " + std::to_string(setting.mode) + " at " + std::to_string(depth) +
                     " zoom " + std::to_string(zoom));
        const std::vector<uint8_t> ours = Mmx2Draw(lanes, source.get(), depth, 40, 20, setting, zoom);
        const std::vector<uint8_t> theirs =
            Mmx2Draw(plain, source.get(), depth, 40, 20, setting, zoom);
        ASSERT_EQ(ours.size(), theirs.size());
        const size_t bytes = size_t(depth) / 8;
        // On 32-bit displays the fourth byte is left out of the comparison, as the lanes store
        // alpha there and the plain kernels do not. Transparent display runs the same kernel in
        // both generators, so there it is compared too.
        for (size_t i = 0; i < ours.size(); ++i) {
          if (bytes == 4 && i % 4 == 3 && setting.mode != zpChannelViewTransparent)
            continue;
          ASSERT_EQ(ours[i], theirs[i]) << "byte " << i;
        }
      }
    }
  }
  // Colour only at zoom 1 on 32 bits: the fourth byte is the source alpha.
  const std::vector<uint8_t> bytes =
      Mmx2Draw(lanes, source.get(), 32, 33, 17, {zpChannelViewColorOnly, 0}, 1.0);
  // The display is exactly as large as the image, so there is no border, and pixel (x, y) starts
  // at byte (y x 33 + x) x 4. The source is indexed through its own rowBytes, which need not be 33
  // x 4.
  for (int32_t y = 0; y < 17; ++y)
    for (int32_t x = 0; x < 33; ++x)
      ASSERT_EQ(bytes[size_t(y) * 33 * 4 + size_t(x) * 4 + 3],
                source->data[y * source->rowBytes + x * 4 + 3]);
}

// One source pixel with the colour each generator must give for it. The pixel is red, green, blue,
// alpha.
struct Difference {
  const char* name;
  ModeSetting setting;
  uint8_t pixel[4];
  uint8_t plain[3];  // red, green, blue
  uint8_t lanes[3];
};

// Where the two-product form and the blended opaque pixels part from the plain kernels.
TEST(DisplayGeneratorMMX2, DiffersFromThePlainKernelsAsTheLaneRulesSay) {
  WindowColorScope window;
  // Blending with grey comes out one lower in the lanes: 127 instead of 128, and 199 instead of
  // 200 for the red channel view. Over black an opaque pixel is exact in both, which shows that
  // the difference does not come from the picture's own values.
  const Difference cases[] = {
      {"transparent over grey", {zpChannelViewNormal, 0x808080}, {9, 9, 9, 0}, {128, 128, 128},
       {127, 127, 127}},
      {"opaque over black shows its own values in both", {zpChannelViewNormal, 0},
       {200, 100, 50, 255}, {200, 100, 50}, {200, 100, 50}},
      {"opaque red channel", {zpChannelViewRed, 0x808080}, {200, 100, 50, 255}, {200, 200, 200},
       {199, 199, 199}},
  };
  for (const Difference& c : cases) {
    for (int32_t depth : {24, 32}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(depth));
      SourcePtr source = MakeSource(1, 1);
      SetSourcePixel(source.get(), 0, 0, c.pixel[0], c.pixel[1], c.pixel[2], c.pixel[3]);
      ZPDisplayGenerator plain;
      ZPDisplayGeneratorMMX2 lanes;
      const std::vector<uint8_t> p = Mmx2Draw(plain, source.get(), depth, 1, 1, c.setting, 1.0);
      const std::vector<uint8_t> l = Mmx2Draw(lanes, source.get(), depth, 1, 1, c.setting, 1.0);
      // Display bytes run blue, green, red, so the expected values are turned round. Taking three
      // bytes drops the fourth one at 32 bits, where the generators differ.
      EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 3),
                (std::vector<uint8_t>{c.plain[2], c.plain[1], c.plain[0]}));
      EXPECT_EQ(std::vector<uint8_t>(l.begin(), l.begin() + 3),
                (std::vector<uint8_t>{c.lanes[2], c.lanes[1], c.lanes[0]}));
    }
  }
}

// With no LUT, the normal channel view and one source pixel a display pixel, an opaque 8-bit
// picture shows exactly its values, every one of the 256, over any background, whichever
// generator and kernel variant a view gets.
TEST(DisplayGeneratorMMX2, OpaqueEightBitValuesShowExactly) {
  WindowColorScope window;
  SourcePtr source = MakeSource(256, 3);
  // Column v carries the value v. Multiplying by 7 or 13 modulo 256 reaches each value once,
  // because both are odd, so each channel of each row sees all 256 values in different mixtures; v
  // = 100 gives 700 mod 256 = 188 in row 1.
  for (int32_t v = 0; v < 256; ++v) {
    const auto b = static_cast<uint8_t>(v);
    const auto inverse = static_cast<uint8_t>(255 - v);
    SetSourcePixel(source.get(), v, 0, b, b, b, 255);
    SetSourcePixel(source.get(), v, 1, b, inverse, static_cast<uint8_t>(v * 7), 255);
    SetSourcePixel(source.get(), v, 2, inverse, static_cast<uint8_t>(v * 13), b, 255);
  }
  struct Generator {
    const char* name;
    uint32_t mask;
    bool lanes;
  };
  const Generator generators[] = {{"plain", ~0u, false},
                                  {"portable lanes", 0u, true},
                                  {"SSE2 lanes", kKWCPUSSE | kKWCPUSSE2, true},
                                  {"AVX2 lanes", ~0u, true}};
  for (const Generator& g : generators) {
    // Must come before the generator is built, so that the lanes pick their variant under this
    // mask.
    FeatureMaskScope scope(g.mask);
    std::unique_ptr<ZPDisplayGenerator> generator =
        g.lanes ? std::make_unique<ZPDisplayGeneratorMMX2>() : std::make_unique<ZPDisplayGenerator>();
    // The second background has a different value in each channel, so a trace of it in an opaque
    // pixel would show up against the exact source values.
    for (uint32_t background : {0u, 0x80C040u}) {
      for (int32_t depth : {24, 32}) {
        SCOPED_TRACE(std::string(g.name) + " over " + std::to_string(background) + " at " +
                     std::to_string(depth));
        const std::vector<uint8_t> shown = Mmx2Draw(*generator, source.get(), depth, 256, 3,
                                                {zpChannelViewNormal, background}, 1.0);
        const size_t bytes = size_t(depth) / 8;
        for (int32_t y = 0; y < 3; ++y)
          for (int32_t x = 0; x < 256; ++x) {
            const uint8_t* s = source->data + y * source->rowBytes + x * 4;
            const uint8_t* d = shown.data() + (size_t(y) * 256 + size_t(x)) * bytes;
            // The display holds blue first and the source red first, hence the opposite index
            // order.
            ASSERT_EQ((std::vector<int>{d[2], d[1], d[0]}), (std::vector<int>{s[0], s[1], s[2]}))
                << "pixel " << x << ", row " << y;
          }
      }
    }
  }
}

// Deep sources, LUTs and 16-bit displays go to the inherited kernels.
TEST(DisplayGeneratorMMX2, InheritedPathsDrawAsThePlainGenerator) {
  WindowColorScope window;
  SourcePtr eight = RandomSource(19, 9, 3);
  SourcePtr deep(AllocBitmapKW(kwBitmapRGBA16, 19, 9));
  // The loop below writes through this bitmap, so a failed allocation has to end the test here.
  ASSERT_NE(deep, nullptr);
  std::mt19937 random(5);
  for (int32_t y = 0; y < deep->height; ++y)
    for (int32_t i = 0; i < deep->width * 8; ++i)
      deep->data[y * deep->rowBytes + i] = static_cast<uint8_t>(random());
  BitDepthParams lut(nullptr);
  lut.SetLutKind(BitDepthParams::kLogToLin);
  struct Path {
    const char* name;
    KWBitmap* source;
    BitDepthParams* lut;
    int32_t depth;
  };
  const Path paths[] = {{"16-bit source", deep.get(), nullptr, 32},
                        {"LUT", eight.get(), &lut, 32},
                        {"LUT at 24 bits", eight.get(), &lut, 24},
                        {"16-bit display", eight.get(), nullptr, 16}};
  for (const Path& path : paths) {
    for (const ModeSetting& setting : kEveryMode) {
      SCOPED_TRACE(std::string(path.name) + " mode " + std::to_string(setting.mode));
      ZPDisplayGenerator plain;
      ZPDisplayGeneratorMMX2 lanes;
      plain.SetLut(path.lut);
      lanes.SetLut(path.lut);
      // Whole frames are compared, the fourth byte of 32-bit pixels included, since both
      // generators are expected to run the same kernels here. The 23 x 11 display leaves a border
      // of 2 columns and 1 row round the 19 x 9 picture.
      EXPECT_EQ(Mmx2Draw(lanes, path.source, path.depth, 23, 11, setting, 1.0),
                Mmx2Draw(plain, path.source, path.depth, 23, 11, setting, 1.0));
    }
  }
}

// Read by the fake hook below, which is a plain function and cannot carry the depth itself.
int32_t gScreenDepth = 32;
int32_t FakeDisplayFormat(int32_t* width, int32_t* height, int32_t* depth) {
  // A caller may pass null for values it does not want, so each pointer is tested before it is
  // written.
  if (width != nullptr)
    *width = 1920;
  if (height != nullptr)
    *height = 1080;
  if (depth != nullptr)
    *depth = gScreenDepth;
  return 1;
}

TEST(DisplayGeneratorMMX2, CanUseNeedsThePreferenceSSEAndADeepScreen) {
  struct Case {
    int32_t preference, sse, depth, expected;
  };
  // The first two cases meet all three conditions at 32 and 24 bits. The next three each break one
  // condition, and the last breaks all of them.
  for (const Case& c : {Case{1, 1, 32, 1}, Case{1, 1, 24, 1}, Case{0, 1, 32, 0},
                        Case{1, 0, 32, 0}, Case{1, 1, 16, 0}, Case{0, 0, 16, 0}}) {
    EXPECT_EQ(CanUseDisplayGeneratorMMX2ZP(c.preference, c.sse, c.depth), c.expected)
        << c.preference << " " << c.sse << " " << c.depth;
  }

  // The processor and the screen as the running program asks them.
  KWDisplayHooks hooks = GetHeadlessDisplayHooksKW();
  // Only the display format is replaced; the other hooks keep their headless behaviour.
  hooks.getDisplayFormat = &FakeDisplayFormat;
  const KWDisplayHooks previous = SetDisplayHooksKW(&hooks);
  gScreenDepth = 16;
  EXPECT_EQ(SuggestedDepthKW(), 16);
  EXPECT_EQ(CanUseDisplayGeneratorMMX2ZP(), 0);
  gScreenDepth = 24;
  EXPECT_EQ(SuggestedDepthKW(), 32);
  // A 24-bit screen counts as deep enough, so the answer depends on the processor alone. Comparing
  // with HasSSE lets the test pass on machines with and without it.
  EXPECT_EQ(CanUseDisplayGeneratorMMX2ZP(), KWCPUSupport::GetInstance().HasSSE());
  {
    // Takes away just the SSE bit while the screen still qualifies, so the 0 is due to the
    // processor check.
    FeatureMaskScope noSSE(~kKWCPUSSE);
    EXPECT_EQ(CanUseDisplayGeneratorMMX2ZP(), 0);
  }
  // The hooks are shared by the whole process, so later tests would see the fake screen if they
  // were not put back.
  SetDisplayHooksKW(&previous);
  EXPECT_EQ(SuggestedDepthKW(), 32);
}

}  // namespace
