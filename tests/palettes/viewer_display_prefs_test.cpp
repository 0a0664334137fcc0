// The transparency, view and mesh preference pages driven through their gadgets, and the
// checkerboard their preview draws.

#include <gtest/gtest.h>

#include <memory>

#include "palettes/color_picker.h"
#include "palettes/custom_gadgets.h"
#include "palettes/mesh_prefs_palette.h"
#include "palettes/transparency_prefs_palette.h"
#include "palettes/view_prefs_palette.h"
#include "platform/kw/native_bitmap.h"
#include "tests/palettes/prefs_page_fixture.h"

namespace {

// Drives three preference pages by gadget id and checks the results in three places: the fields
// behind prefs_, the state the gadgets show and the pixels of a preview bitmap. Each page test
// stores values first, opens the page on them, edits, then calls Defaults and Revert, so Revert
// can be told apart from both the edits and the defaults. Colour buttons go through a scripted
// picker, which answers from globals that the tests set before sending the gadget. The
// checkerboard tests need no page and compare drawn pixels with the square parity worked out by
// hand.
constexpr uint32_t kA = 0x112233;
constexpr uint32_t kB = 0xDDEEFF;

struct BitmapDeleter {
  void operator()(KWNativeBitmap* bitmap) const { FreeNativeBitmapKW(bitmap); }
};
using Bitmap = std::unique_ptr<KWNativeBitmap, BitmapDeleter>;

// The default extent of 96 is a multiple of 4, 8, 12 and 16, so those boards end on whole squares.
Bitmap Board(int32_t size, bool useRows, int32_t extent = 96) {
  Bitmap bitmap(AllocNativeBitmapKW(32, extent, extent));
  DrawCheckerboard(bitmap.get(), size, kA, kB, useRows);
  return bitmap;
}

// Walks the size of a only, so b must be at least as wide and as high.
bool SameBitmaps(const KWNativeBitmap* a, const KWNativeBitmap* b) {
  for (int32_t y = 0; y < a->height; ++y)
    for (int32_t x = 0; x < a->width; ++x)
      if (GetNativePixelKW(a, x, y) != GetNativePixelKW(b, x, y)) return false;
  return true;
}

TEST(Checkerboard, SquaresOfThePatternSizeAndSizesBelowOneDrawAsEight) {
  for (const int32_t size : {4, 8, 12, 16, 0, -5}) {
    SCOPED_TRACE(size);
    const int32_t p = size < 1 ? 8 : size;
    const Bitmap rows = Board(size, true);
    // The points sit on both sides of the square borders. With p = 4 the last is (9, 5): 9 / 4 + 5
    // / 4 = 2 + 1 = 3, odd, so the second colour.
    for (const auto& [x, y] : {std::pair{0, 0}, {p - 1, p - 1}, {p, 0}, {0, p}, {p, p},
                              {95, 95}, {2 * p + 1, p + 1}}) {
      const bool second = ((x / p) + (y / p)) % 2 != 0;
      EXPECT_EQ(GetNativePixelKW(rows.get(), x, y), second ? kB : kA) << x << "," << y;
    }
    // Without the row bitmaps the squares are filled one by one, to the same picture.
    EXPECT_TRUE(SameBitmaps(rows.get(), Board(size, false).get()));
  }
  // A width that is no multiple of the square, and a 16-bit bitmap.
  Bitmap odd(AllocNativeBitmapKW(16, 13, 5));
  // Black and white survive 16-bit storage exactly, where kA and kB would lose low bits.
  DrawCheckerboard(odd.get(), 4, 0xFFFFFF, 0x000000);
  // The last pixel lies in a square cut off at both edges: 12 / 4 + 4 / 4 = 4, even, so the first
  // colour.
  EXPECT_EQ(GetNativePixelKW(odd.get(), 12, 4), 0xFFFFFFu);
  EXPECT_EQ(GetNativePixelKW(odd.get(), 4, 0), 0u);
}

TEST(Checkerboard, PatternSizeItems) {
  EXPECT_EQ(PatternSizeItem(4), 1);
  EXPECT_EQ(PatternSizeItem(8), 2);
  EXPECT_EQ(PatternSizeItem(16), 3);
  // A size with no item of its own reads as item 2, the one for 8.
  EXPECT_EQ(PatternSizeItem(12), 2);
  EXPECT_EQ(PatternSizeItem(0), 2);
  EXPECT_EQ(PatternSizeFromItem(1), 4);
  EXPECT_EQ(PatternSizeFromItem(3), 16);
}

// The colour the scripted picker answers, or a cancel.
uint32_t gPicked = 0;
bool gAccept = true;
int32_t gPickerType = 0;
// Stands in for the colour dialog. A cancel returns 0 and leaves the colour untouched; otherwise
// the packed colour in gPicked is unpacked into it and 1 is returned.
int32_t DisplayPrefsScriptedPicker(KWFloatRGB* colour, int32_t bitmapType, int32_t channels, int32_t) {
  gPickerType = bitmapType;
  EXPECT_EQ(channels, kPickerAll);
  if (!gAccept) return 0;
  *colour = UnpackColor(gPicked);
  return 1;
}

class ViewerDisplayPrefsTest : public PrefsPageFixture {
 protected:
  // The globals outlive a test, and the transparency test leaves gAccept false, so it is set again
  // here. The hook that was installed before is kept for TearDown.
  void SetUp() override {
    PrefsPageFixture::SetUp();
    previousPicker_ = SetColorPickerHookZP(&DisplayPrefsScriptedPicker);
    gAccept = true;
  }
  void TearDown() override {
    PrefsPageFixture::TearDown();
    SetColorPickerHookZP(previousPicker_);
  }
  ZPColorPickerHook previousPicker_ = nullptr;
};

TEST_F(ViewerDisplayPrefsTest, TransparencyPageKeepsAnOddSizeUntilAnItemIsChosen) {
  *prefs_->BGPatternSize = 12;
  *prefs_->BGColor1 = static_cast<KWLONGCOLOR>(kA);
  ZPTransparencyPrefsPalette page;
  Open(page);
  // Item 2 stands for 8, yet the stored 12 must survive: opening the page may not write the shown
  // item back.
  EXPECT_EQ(State(kTransparencyPrefsPattern), 2);
  EXPECT_EQ(*prefs_->BGPatternSize, 12);
  // The preview shows the stored checkerboard: 12-pixel squares.
  const KWNativeBitmap* preview = Item(kTransparencyPrefsPreview)->bitmap;
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->width, 96);
  // (11, 11) is the last pixel of the first 12-pixel square and (12, 0) the first pixel of its
  // neighbour.
  EXPECT_EQ(GetNativePixelKW(preview, 11, 11), kA);
  EXPECT_EQ(GetNativePixelKW(preview, 12, 0), static_cast<uint32_t>(*prefs_->BGColor2));

  Set(kTransparencyPrefsPattern, 3);
  EXPECT_EQ(*prefs_->BGPatternSize, 16);
  // The pointer fetched before the edit is read again, so the page has to redraw into the same
  // bitmap. At size 16, x = 12 is still in the first square.
  EXPECT_EQ(GetNativePixelKW(preview, 12, 0), kA);

  gPicked = kB;
  Send(kTransparencyPrefsColor2);
  EXPECT_EQ(gPickerType, 1);
  EXPECT_EQ(static_cast<uint32_t>(*prefs_->BGColor2), kB);
  EXPECT_EQ(GetColorGadgetState(kTransparencyPrefsColor2), kB);
  // From here on the picker cancels, so pressing the first colour's button must leave kA in place.
  gAccept = false;
  Send(kTransparencyPrefsColor1);
  EXPECT_EQ(static_cast<uint32_t>(*prefs_->BGColor1), kA);

  // The gadget counts in percent, the preference in fractions: 30 becomes 0.3.
  Set(kTransparencyPrefsOpacity, 30);
  EXPECT_DOUBLE_EQ(*prefs_->AlphaOVerlayOpacity, 0.3);

  page.Defaults();
  // Shows the values Defaults has stored, before the preview's pixels are checked against squares
  // of 8.
  page.InitUI();
  EXPECT_EQ(*prefs_->BGPatternSize, 8);
  EXPECT_EQ(static_cast<uint32_t>(*prefs_->BGColor1), 0xCCCCCCu);
  EXPECT_EQ(static_cast<uint32_t>(*prefs_->BGColor2), 0xFFFFFFu);
  EXPECT_EQ(static_cast<uint32_t>(*prefs_->AlphaOverlayColor), 0xFF0000u);
  EXPECT_DOUBLE_EQ(*prefs_->AlphaOVerlayOpacity, 0.5);
  EXPECT_EQ(GetNativePixelKW(preview, 7, 7), 0xCCCCCCu);
  EXPECT_EQ(GetNativePixelKW(preview, 8, 7), 0xFFFFFFu);

  // Goes back to what was stored when the page opened, past both the defaults and the size of 16
  // chosen earlier.
  page.Revert();
  EXPECT_EQ(*prefs_->BGPatternSize, 12);
  EXPECT_EQ(static_cast<uint32_t>(*prefs_->BGColor1), kA);
}

TEST_F(ViewerDisplayPrefsTest, LinkedGridsFollowEachOther) {
  *prefs_->VerticalGridSpacing = 40;
  *prefs_->VerticalGridColor = static_cast<KWLONGCOLOR>(kA);
  *prefs_->HorizontalGridSpacing = 0;  // a hand-edited value below the field's limit
  ZPViewPrefsPalette page;
  Open(page);
  // The field shows its minimum of 1 for the stored 0, but the preference is not corrected just by
  // opening the page.
  EXPECT_EQ(Value(kViewPrefsHorizontalSpacing), 1.0);
  EXPECT_EQ(*prefs_->HorizontalGridSpacing, 0u);

  // Linking copies the vertical grid onto the horizontal one, so 40 and kA win over the horizontal
  // values.
  Set(kViewPrefsLinked, 1);
  EXPECT_EQ(*prefs_->VerticalHorizontalLinked, 1);
  EXPECT_EQ(*prefs_->HorizontalGridSpacing, 40u);
  EXPECT_EQ(static_cast<uint32_t>(*prefs_->HorizontalGridColor), kA);
  EXPECT_EQ(Value(kViewPrefsHorizontalSpacing), 40.0);

  // Once linked, either side leads: this edit goes from horizontal to vertical, the style below
  // the other way. A drag report is passed on as well, without waiting for the release.
  Set(kViewPrefsHorizontalSpacing, 75, kKWReasonDrag);
  EXPECT_EQ(*prefs_->VerticalGridSpacing, 75u);
  EXPECT_EQ(Value(kViewPrefsVerticalSpacing), 75.0);
  Set(kViewPrefsVerticalStyle, 3);
  EXPECT_EQ(*prefs_->HorizontalGridStyle, 3u);
  EXPECT_EQ(State(kViewPrefsHorizontalStyle), 3);

  // Unlinked, the grids part again.
  Set(kViewPrefsLinked, 0);
  Set(kViewPrefsVerticalSubdivisions, 9);
  // The 9 stays with the vertical grid; the horizontal one keeps its 5.
  EXPECT_EQ(*prefs_->HorizontalGridSubdivisions, 5u);

  Set(kViewPrefsVideoSafe, 85);
  EXPECT_EQ(*prefs_->VideoSafeSize, 85);
  page.Defaults();
  const ZPViewPrefs defaults = ZPViewPrefs::Read(*prefs_);
  EXPECT_EQ(static_cast<uint32_t>(defaults.vertical.color), 0xD2D2D2u);
  EXPECT_EQ(defaults.horizontal.spacing, 50u);
  EXPECT_EQ(defaults.linked, 0);
  EXPECT_EQ(defaults.gridSnapTolerance, 25u);
  EXPECT_EQ(defaults.guidesStyle, 2u);
  EXPECT_EQ(defaults.guidesSnapTolerance, 7u);
  EXPECT_EQ(defaults.rulerOrigin, 2u);
  EXPECT_EQ(static_cast<uint32_t>(defaults.safeZoneColor), 0x8080FFu);
  EXPECT_EQ(defaults.titleSafeSize, 80);
  page.Revert();
  EXPECT_EQ(*prefs_->VerticalGridSpacing, 40u);
  // Even the 0 below the field's limit comes back unchanged.
  EXPECT_EQ(*prefs_->HorizontalGridSpacing, 0u);
  EXPECT_EQ(*prefs_->VideoSafeSize, 90);
}

TEST_F(ViewerDisplayPrefsTest, MeshPageBitsAndColour) {
  *prefs_->MeshFlags = 0;
  ZPMeshPrefsPalette page;
  Open(page);
  Set(kMeshPrefsAntiAlias, 1);
  // Each checkbox owns one bit. Starting from 0, one goes on, then the other, then the first goes
  // off, which must leave just the second.
  EXPECT_EQ(*prefs_->MeshFlags, kPrefAntiAliasMesh);
  Set(kMeshPrefsPlayDisplay, 1);
  Set(kMeshPrefsAntiAlias, 0);
  EXPECT_EQ(*prefs_->MeshFlags, kPrefPlayDisplayMesh);
  gPicked = kA;
  Send(kMeshPrefsColor);
  EXPECT_EQ(static_cast<uint32_t>(*prefs_->MeshColor), kA);
  page.Defaults();
  EXPECT_EQ(*prefs_->MeshFlags, 2u);
  EXPECT_EQ(static_cast<uint32_t>(*prefs_->MeshColor), 0x00FF00u);
  page.Revert();
  // The starting 0 differs from the default 2, so this shows that Revert restores the stored
  // flags.
  EXPECT_EQ(*prefs_->MeshFlags, 0u);
}

}  // namespace
