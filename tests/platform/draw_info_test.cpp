/*
 * Checks text measures, the text switch, the colour table and icon drawing, mostly by drawing into
 * memory bitmaps and reading pixels back. Measures and text output go through a process-wide
 * display table: headless at first, Qt's while an application lives, and replaced for a scope by
 * guard objects. The icon tests write single pixels in each bitmap type, run one operation, and
 * compare with values worked out in that type's own scale.
 */
#include "platform/ui/draw_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/kw/bitmap.h"
#include "platform/kw/display_info.h"
#include "platform/kw/env.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/packed_pixel.h"
#include "platform/ui/application.h"
#include "tests/support/app_folder.h"
#include "tests/support/fixed_text_metrics.h"

namespace {

// Measures that tell the font apart: width = 5 per byte + font, character width font + 6,
// line height font + 10.
int32_t TestTextWidth(int32_t font, const char* text) {
  // Counts bytes, unlike the headless table, so an answer shows which table gave it. It cannot
  // take null.
  return static_cast<int32_t>(std::strlen(text)) * 5 + font;
}
int32_t TestCharWidth(int32_t font) { return font + 6; }
int32_t TestLineHeight(int32_t font) { return font - 10; }  // nonsense below 1 for font < 11

// Installs the test measures for a scope. It starts from the headless table so the other hooks
// stay filled in, and the destructor puts back the table that was active before.
class HookTable {
 public:
  HookTable() {
    KWDisplayHooks hooks = GetHeadlessDisplayHooksKW();
    hooks.textWidth = &TestTextWidth;
    hooks.charWidth = &TestCharWidth;
    hooks.lineHeight = &TestLineHeight;
    previous_ = SetDisplayHooksKW(&hooks);
  }
  ~HookTable() { SetDisplayHooksKW(&previous_); }

 private:
  KWDisplayHooks previous_;
};

TEST(TextMeasures, TheDisplayHooksAnswerForEveryFont) {
  {
    HookTable table;
    EXPECT_EQ(TextWidthOfKW("abc"), 15);
    // Three bytes at 5 make 15, and the font's number adds the remaining 4.
    EXPECT_EQ(TextWidthOfKW("abc", kKWFontBoldItalic), 19);
    // The hook would run strlen on the null pointer, so null has to be answered before the hook is
    // reached.
    EXPECT_EQ(TextWidthOfKW(nullptr, kKWFontBold), 0);
    EXPECT_EQ(AverageCharWidthKW(kKWFontItalic), 8);
    EXPECT_EQ(CharHeightKW(20), 10);
    EXPECT_EQ(CharHeightKW(kKWFontStandard), 1);  // a hook's answer below 1 reads as 1
    KWNativeBitmap* bitmap = AllocNativeBitmapKW(32, 4, 4);
    KWCDrawInfo info(bitmap);
    info.SetFont(kKWFontBold);
    // A draw info passes its own font on: 2 * 5 + 3 for the width, 6 + 3 for the character.
    EXPECT_EQ(info.TextWidth("ab"), 13);
    EXPECT_EQ(info.AverageCharWidth(), 9);
    FreeNativeBitmapKW(bitmap);
  }
  // The headless table counts characters, not bytes, at a fixed advance.
  EXPECT_EQ(TextWidthOfKW("\xC3\xA9t\xC3\xA9"), 3 * kKWHeadlessCharAdvance);
  EXPECT_EQ(AverageCharWidthKW(kKWFontSmall), kKWHeadlessCharAdvance);
  EXPECT_EQ(CharHeightKW(kKWFontBold), kKWHeadlessLineHeight);
}

TEST(TextMeasures, TheQtTableMeasuresEachFontAndFixedMetricsReplaceIt) {
  KWCApplication app("TextApp", 1);
  const char* text = "Workspace list";
  EXPECT_GT(TextWidthOfKW(text), TextWidthOfKW("W"));
  EXPECT_GE(TextWidthOfKW(text, kKWFontBold), TextWidthOfKW(text));
  EXPECT_LT(CharHeightKW(kKWFontSmall), CharHeightKW(kKWFontStandard));
  // Kept to show that the end of the scope below brings back Qt's measures, not just some other
  // ones.
  const int32_t measured = TextWidthOfKW(text, kKWFontBold);
  {
    vandrel_test::FixedTextMetrics fixed;
    // The text has 14 characters, and the fixed advance is the same for bold.
    EXPECT_EQ(TextWidthOfKW(text, kKWFontBold), 14 * kKWHeadlessCharAdvance);
    EXPECT_EQ(CharHeightKW(kKWFontItalic), kKWHeadlessLineHeight);
    EXPECT_EQ(GetTextDrawingKW(), 0);
  }
  EXPECT_EQ(GetTextDrawingKW(), 1);
  EXPECT_EQ(TextWidthOfKW(text, kKWFontBold), measured);
}

// Compares with the value as the bitmap gives it back, so callers pass a colour they have read
// from it.
bool AnyPixelIsNot(const KWNativeBitmap* bitmap, uint32_t rgb) {
  for (int32_t y = 0; y < bitmap->height; ++y)
    for (int32_t x = 0; x < bitmap->width; ++x)
      if (GetNativePixelKW(bitmap, x, y) != rgb)
        return true;
  return false;
}

// The text switch leaves labels out and draws icons: a gadget's picture without glyphs.
TEST(TextSwitch, ALabelDrawsNothingWhileIconsStillDraw) {
  KWCApplication app("SwitchApp", 1);
  AppFolder folder;
  constexpr uint32_t kBack = 0x102030;
  for (const int32_t depth : {16, 24, 32}) {
    SCOPED_TRACE(depth);
    KWNativeBitmap* label = AllocNativeBitmapKW(depth, 80, 20);
    KWNativeBitmap* icon = AllocNativeBitmapKW(depth, 20, 20);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(icon, nullptr);
    FillBitmapKW(label, kBack);
    FillBitmapKW(icon, kBack);
    // A 16-bit pixel cannot hold all 24 bits of the colour, so the background is read back instead
    // of compared with kBack.
    const uint32_t back = GetNativePixelKW(label, 0, 0);
    KWCDrawInfo labelInfo(label);
    KWCDrawInfo iconInfo(icon);
    {
      vandrel_test::FixedTextMetrics fixed;
      CenterTextKW(&labelInfo, 0, 0, 80, 20, "Label", 0xFFFFFF);
      labelInfo.DrawText(2, 2, "Text", 0xFFFFFF);
      EXPECT_FALSE(AnyPixelIsNot(label, back));
      iconInfo.DrawIcon(15031, 2, 2);
      EXPECT_TRUE(AnyPixelIsNot(icon, back));
    }
    // The same call as in the scope above, now with text drawing on again. It shows that the label
    // stayed blank because of the switch and not because of its place or colour.
    CenterTextKW(&labelInfo, 0, 0, 80, 20, "Label", 0xFFFFFF);
    EXPECT_TRUE(AnyPixelIsNot(label, back));
    FreeNativeBitmapKW(label);
    FreeNativeBitmapKW(icon);
  }
}

TEST(EnvironmentColours, TheTableHoldsEveryEntryTheGadgetsAskFor) {
  const uint32_t plain[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF,
                            0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080};
  for (int32_t n = 0; n < 9; ++n)
    EXPECT_EQ(GetIndexedColorKW(n), plain[n]) << n;
  // An index outside the table, on either side, reads as black.
  EXPECT_EQ(GetIndexedColorKW(-1), 0u);
  EXPECT_EQ(GetIndexedColorKW(kKWEnvColorCount), 0u);
  // The roles read on the list rows (the window background and its 1.1 shade): text and the
  // highlight stand out, the accent and the key mark can be seen.
  auto luma = [](uint32_t rgb) {
    // Weighted brightness from 0 to 255. The shifts bind tighter than the masks, so each term
    // takes one byte of the colour.
    return 0.299 * (rgb >> 16 & 0xFF) + 0.587 * (rgb >> 8 & 0xFF) + 0.114 * (rgb & 0xFF);
  };
  // The brighter of the two row shades, so a margin over it holds on both kinds of row.
  const double rows = std::max(luma(WindowBackgroundColorKW()),
                               luma(ShadeColorKW(KWPen(kKWPenWindowBackground), 1.1)));
  EXPECT_GT(luma(GetIndexedColorKW(kKWEnvColorListText)) - rows, 100.0);
  EXPECT_GT(luma(GetIndexedColorKW(kKWEnvColorHilight)) - rows, 100.0);
  EXPECT_GT(luma(GetIndexedColorKW(kKWEnvColorAccent)) - rows, 40.0);
  EXPECT_GT(luma(GetIndexedColorKW(kKWEnvColorKeyMark)) - rows, 40.0);
  // Each role colour is compared with all entries before it, the nine plain colours included, so
  // no two roles can look the same.
  for (int32_t n = 9; n < kKWEnvColorCount; ++n)
    for (int32_t m = 0; m < n; ++m)
      EXPECT_NE(GetIndexedColorKW(n), GetIndexedColorKW(m)) << n << " " << m;
}

// One pixel of any type, written and read as four components in the type's own scale.
void SetLevels(KWBitmap* bitmap, int32_t x, const double levels[4]) {
  // Steps along the first row only, which is enough for the one-row bitmaps used here. Levels must
  // fit the type, since they are cast without clamping; only the float type may take NaN or values
  // outside 0 to 1.
  uint8_t* pixel = bitmap->data + int64_t{x} * GetPackSizeKW(bitmap->type);
  switch (bitmap->type) {
    case kwBitmapRGBA8:
      for (int c = 0; c < 4; ++c)
        pixel[c] = static_cast<uint8_t>(levels[c]);
      break;
    case kwBitmapRGBA10:
    case kwBitmapRGBA12: {
      uint32_t rgba[4];
      for (int c = 0; c < 4; ++c)
        rgba[c] = static_cast<uint32_t>(levels[c]);
      PackPixelKW(pixel, PackedBitsKW(bitmap->type), rgba);
      break;
    }
    case kwBitmapRGBA16:
      for (int c = 0; c < 4; ++c) {
        const auto v = static_cast<uint16_t>(levels[c]);
        // Copied bytewise because the pixel pointer is a byte pointer, with no promise of
        // alignment for wider types.
        std::memcpy(pixel + 2 * c, &v, 2);
      }
      break;
    case kwBitmapRGBAFloat:
      for (int c = 0; c < 4; ++c) {
        const auto v = static_cast<float>(levels[c]);
        std::memcpy(pixel + 4 * c, &v, 4);
      }
      break;
  }
}

// Gives the component in the type's own scale, not as 0 to 1, so it can be compared directly with
// what SetLevels wrote.
double Level(const KWBitmap* bitmap, int32_t x, int c) {
  float out[4] = {};
  ReadFloatPixelKW(bitmap, x, 0, out);
  return out[c];
}

// The alpha is cut to 8 bits, halved, and widened again. For 10 bits, 515 becomes 128, then 64,
// then 256; for 16 bits, 0xABCD becomes 0xAB, then 0x55, then 0x5555 by repeating the byte. A
// float of 0.5 becomes 127, then 63, so 63 / 255. Floats are clamped first: 2.0 counts as 1, while
// -1 and NaN count as 0.
TEST(IconLooks, FadingHalvesTheAlphaInEachTypesPrecision) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    KWBitmapType type;
    double alpha;
    double faded;
  } cases[] = {
      {kwBitmapRGBA8, 255, 127},           {kwBitmapRGBA8, 1, 0},
      {kwBitmapRGBA10, 1023, 508},         {kwBitmapRGBA10, 515, 256},
      {kwBitmapRGBA10, 3, 0},              {kwBitmapRGBA12, 4095, 2032},
      {kwBitmapRGBA12, 2063, 1024},        {kwBitmapRGBA16, 0xABCD, 0x5555},
      {kwBitmapRGBA16, 0x01FF, 0},         {kwBitmapRGBAFloat, 1.0, 127 / 255.0},
      {kwBitmapRGBAFloat, 0.5, 63 / 255.0}, {kwBitmapRGBAFloat, 2.0, 127 / 255.0},
      {kwBitmapRGBAFloat, -1.0, 0},        {kwBitmapRGBAFloat, nan, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.alpha);
    KWBitmap* icon = AllocBitmapKW(c.type, 1, 1);
    ASSERT_NE(icon, nullptr);
    // Three different small colour levels, so a swapped or scaled channel would show.
    const double levels[4] = {1, 2, 3, c.alpha};
    SetLevels(icon, 0, levels);
    FadeBitmapKW(icon);
    EXPECT_FLOAT_EQ(Level(icon, 0, 3), c.faded);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(Level(icon, 0, k), levels[k]);  // colour untouched
    FreeBitmapKW(icon);
  }
  // Null is accepted and does nothing.
  FadeBitmapKW(nullptr);
}

TEST(IconLooks, DisablingGreysTowardsTheMiddleAndKeepsAlpha) {
  struct Case {
    KWBitmapType type;
    double max;
  } cases[] = {{kwBitmapRGBA8, 255},    {kwBitmapRGBA10, 1023}, {kwBitmapRGBA12, 4095},
               {kwBitmapRGBA16, 65535}, {kwBitmapRGBAFloat, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const bool real = c.type == kwBitmapRGBAFloat;
    // The middle grey in the type's scale, rounded down for the integer types: 127 for 8 bits, 511
    // for 10.
    const double half = real ? 0.5 : std::floor(c.max / 2);
    KWBitmap* icon = AllocBitmapKW(c.type, 3, 1);
    const double white[4] = {c.max, c.max, c.max, c.max};
    // Half alpha on the black pixel, so the alpha check does not rest on full values alone.
    const double black[4] = {0, 0, 0, half};
    const double red[4] = {c.max, 0, 0, c.max};
    SetLevels(icon, 0, white);
    SetLevels(icon, 1, black);
    SetLevels(icon, 2, red);
    DisableBitmapKW(icon);
    // Each pixel becomes the average of its brightness and the middle grey. In 8 bits white gives
    // (255 + 127) / 2 = 191 and black 63. Red has brightness 255 * 77 / 256 = 76, which gives (76
    // + 127) / 2 = 101.
    const double whiteGrey = real ? 0.75 : std::floor((c.max + half) / 2);
    const double blackGrey = real ? 0.25 : std::floor(half / 2);
    const double redLuma = real ? 0.299 : std::floor(c.max * 77 / 256);
    const double redGrey = real ? (0.299 + 0.5) / 2 : std::floor((redLuma + half) / 2);
    // All three colour channels must come out the same, which is what makes the result grey.
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(Level(icon, 0, k), whiteGrey, 1e-6);
      EXPECT_NEAR(Level(icon, 1, k), blackGrey, 1e-6);
      EXPECT_NEAR(Level(icon, 2, k), redGrey, 1e-6);
    }
    EXPECT_EQ(Level(icon, 0, 3), c.max);
    EXPECT_EQ(Level(icon, 1, 3), half);
    FreeBitmapKW(icon);
  }
  DisableBitmapKW(nullptr);
}

TEST(IconLooks, IconsOfEveryTypeBlendByAlphaAndDrawIconFades) {
  // A white pixel at full and at half alpha over black, and a transparent one.
  for (const KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA10, kwBitmapRGBA12,
                                  kwBitmapRGBA16, kwBitmapRGBAFloat}) {
    SCOPED_TRACE(type);
    const double max = type == kwBitmapRGBAFloat ? 1.0
                                                 : double((1u << GetBitsPerChannelKW(type)) - 1);
    KWBitmap* icon = AllocBitmapKW(type, 3, 1);
    const double opaque[4] = {max, max, max, max};
    // Just over the middle, so that it matches 128 of 255: the cast in SetLevels drops the
    // fraction and leaves 128 for 8 bits and 512 for 10. White at that alpha over black then reads
    // 0x80 for every type.
    const double half[4] = {max, max, max, type == kwBitmapRGBAFloat ? 128 / 255.0 : max / 2 + 1};
    const double clear[4] = {max, max, max, 0};
    SetLevels(icon, 0, opaque);
    SetLevels(icon, 1, half);
    SetLevels(icon, 2, clear);
    // One pixel wider than the icon, leaving a free column for the tinted drawing. The new bitmap
    // must start out black, as the transparent pixel is expected to read 0.
    KWNativeBitmap* bitmap = AllocNativeBitmapKW(32, 4, 1);
    KWCDrawInfo info(bitmap);
    info.DrawBitmap(icon, 0, 0);
    EXPECT_EQ(GetNativePixelKW(bitmap, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(GetNativePixelKW(bitmap, 1, 0), 0x808080u);
    EXPECT_EQ(GetNativePixelKW(bitmap, 2, 0), 0u);
    // Only the icon's first, opaque pixel lands inside the bitmap at x = 3; the other two fall off
    // the right edge.
    info.DrawBitmap(icon, 3, 0, KWPen(kKWPenHilight));  // the tint keeps the coverage
    EXPECT_EQ(GetNativePixelKW(bitmap, 3, 0), GetStylePenKW(kKWPenHilight));
    FreeNativeBitmapKW(bitmap);
    FreeBitmapKW(icon);
  }

  KWCApplication app("IconApp", 1);
  AppFolder folder;
  KWBitmap* icon = LoadIconKW(15031);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->type, kwBitmapRGBA8);
  // An icon that does not exist gives null.
  EXPECT_EQ(LoadIconKW(999999), nullptr);
  KWNativeBitmap* plain = AllocNativeBitmapKW(32, icon->width, icon->height);
  KWNativeBitmap* faded = AllocNativeBitmapKW(32, icon->width, icon->height);
  KWCDrawInfo(plain).DrawIcon(15031, 0, 0);
  // With 0xFFFFFFFF as the colour the icon keeps its own colours, which the expected values below
  // rely on.
  KWCDrawInfo(faded).DrawIcon(15031, 0, 0, 0xFFFFFFFFu, kKWIconFaded);
  for (int32_t y = 0; y < icon->height; ++y)
    for (int32_t x = 0; x < icon->width; ++x) {
      const uint8_t* p = icon->data + y * icon->rowBytes + x * 4;
      // The expected pixel over black, using halved alpha and rounding to the nearest level. A
      // channel of 200 at alpha 255 gives 127, then (200 * 127 + 127) / 255 = 100.
      const uint32_t alpha = p[3] >> 1;
      uint32_t want = 0;
      for (int c = 0; c < 3; ++c)
        want = want << 8 | (p[c] * alpha + 127) / 255;
      ASSERT_EQ(GetNativePixelKW(faded, x, y), want) << x << "," << y;
      // The unfaded icon must leave a mark exactly where it has both colour and alpha. A black or
      // fully transparent pixel cannot be told from the background.
      ASSERT_EQ(GetNativePixelKW(plain, x, y) != 0, (p[0] | p[1] | p[2]) != 0 && p[3] != 0);
    }
  FreeNativeBitmapKW(plain);
  FreeNativeBitmapKW(faded);
  FreeBitmapKW(icon);
}

}  // namespace
