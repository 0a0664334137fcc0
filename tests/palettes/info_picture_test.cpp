// The info palette's swatch and cache meter and the colour picker's field as a user sees them:
// grabbed from their windows on the offscreen platform.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "palettes/color_picker.h"
#include "palettes/monitor_palettes.h"
#include "platform/kw/display_info.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

namespace {

// Takes no palette: the gadget joins the one under construction, so call this between
// InitPaletteKW and EndPaletteKW. The tag list must end with TAG_DONE.
KWItem* AddInfoGadget(uint32_t id, KWCustomFunc func, int32_t width, int32_t height) {
  const std::vector<TagItem> tags = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(func)},
                                     {kKWTagWidth, uintptr_t(width)},
                                     {kKWTagHeight, uintptr_t(height)},
                                     {TAG_DONE, 0}};
  return AddGadgetLabelKW(id, kKWPlaceBelow, 0, kKWItemCustom, 0, "", tags.data());
}

// Steps by rowBytes, since rows may be padded, and drops the top byte so only the colour is
// compared. Coordinates are not checked, so callers must stay inside the bitmap.
uint32_t At(const KWNativeBitmap* bitmap, int32_t x, int32_t y) {
  const auto* row = reinterpret_cast<const uint32_t*>(bitmap->bits + y * bitmap->rowBytes);
  return row[x] & 0xFFFFFFu;
}

TEST(InfoPicture, SwatchInsideItsBevelAndAHalfFilledDial) {
  KWCApplication app("InfoPictures", 1);
  ResetStylePensKW();
  // The dial is the point, not the texts across it.
  const int32_t texts = SetTextDrawingKW(0);
  ASSERT_NE(InitPaletteKW("Info", nullptr), nullptr);
  KWItem* swatch = AddInfoGadget(3, InfoColorSwatchFunc, 24, 20);
  KWItem* meter = AddInfoGadget(8, InfoCacheMeterFunc, 120, 40);
  KWPalette* palette = EndPaletteKW(0, nullptr, nullptr);
  ASSERT_NE(palette, nullptr);
  ASSERT_TRUE(swatch && meter);
  // Green 0.5 is cut to 0x7F, hence the 0xFF7F00 expected below.
  const KWFloatRGB orange{1.0, 0.5, 0.0, 1.0};
  SetInfoSwatchColor(swatch, &orange);
  const int64_t limit = int64_t{1} << 30;
  SetInfoCacheMeter(limit, meter, limit / 2);
  UpdateItemKW(swatch);
  UpdateItemKW(meter);

  KWNativeBitmap* grab = GrabPaletteKW(palette);
  ASSERT_NE(grab, nullptr);
  const uint32_t face = GetStylePenKW(kKWPenWindowBackground);
  const uint32_t fill = ShadeColorKW(KWPen(kKWPenWindowBackground), 4.0 / 3.0);
  // If the two colours were equal, the check of the half-filled dial could not tell its sides
  // apart.
  ASSERT_NE(face, fill);
  // The swatch: orange from (2, 2) inside the bevel, the bevel's pens on its edges.
  for (int32_t y = 2; y < swatch->height - 1; ++y)
    for (int32_t x = 2; x < swatch->width - 1; ++x)
      ASSERT_EQ(At(grab, swatch->left + x, swatch->top + y), 0xFF7F00u) << x << "," << y;
  EXPECT_EQ(At(grab, swatch->left, swatch->top), GetStylePenKW(kKWPenShadowBorder));
  EXPECT_EQ(At(grab, swatch->left + swatch->width - 1, swatch->top + swatch->height - 1),
            GetStylePenKW(kKWPenShineBorder));
  // The dial at a half: filled left of its centre, empty right of it.
  const int32_t cx = meter->left + meter->width / 2;
  // The dial's centre sits 4 rows above the gadget's lower edge; at a height of 40 the radius is
  // 31.
  const int32_t cy = meter->top + meter->height - 4;
  const int32_t radius = meter->height - 9;
  // Samples dy 1, 4 and so on to 28, staying short of the rim. Two pixels either side of the
  // centre keep clear of the boundary between the halves.
  for (int32_t dy = 1; dy < radius - 2; dy += 3) {
    EXPECT_EQ(At(grab, cx - 2, cy - dy), fill) << dy;
    EXPECT_EQ(At(grab, cx + 2, cy - dy), face) << dy;
  }
  FreeNativeBitmapKW(grab);
  delete palette;
  SetTextDrawingKW(texts);
}

KWNativeBitmap* g_pickerGrab = nullptr;
// A copy of the field's place, because the test needs it after the dialog has ended.
KWItem g_fieldPlace;

// Runs as the modal hook inside ColorPickerZP. The grab comes before the Cancel release, which
// ends the dialog.
void GrabAndCancel(KWCPalette* picker) {
  KWPalette* window = picker->GetPalette();
  ASSERT_NE(window, nullptr);
  if (KWItem* field = window->FindItem(kPickerField)) {
    g_fieldPlace.left = field->left;
    g_fieldPlace.top = field->top;
    g_fieldPlace.width = field->width;
    g_fieldPlace.height = field->height;
  }
  g_pickerGrab = GrabPaletteKW(window);
  InjectGadgetEventKW(window->FindItem(kPickerCancel), kKWReasonRelease, 0);
}

// The field runs through the hues from left to right and from full saturation at the top to none
// at the bottom. White has hue 0 and saturation 0, so its ring is centred on the lower left corner
// and only partly visible.
TEST(InfoPicture, PickerOnWhiteShowsRedToWhiteWithABlackRing) {
  KWCApplication app("PickerPictures", 1);
  ResetStylePensKW();
  const KWModalHook previous = SetModalHookKW(GrabAndCancel);
  // The picker's state outlives a single call, so the field mode is set here and not assumed.
  GetPickerStateZP().fieldMode = kPickerFieldHueSat;
  KWFloatRGB white{1.0, 1.0, 1.0, 1.0};
  EXPECT_EQ(ColorPickerZP(&white, 1, 0), 0);
  SetModalHookKW(previous);
  ASSERT_NE(g_pickerGrab, nullptr);
  const int32_t left = g_fieldPlace.left;
  const int32_t top = g_fieldPlace.top;
  const int32_t bottom = top + g_fieldPlace.height - 1;
  EXPECT_EQ(At(g_pickerGrab, left, top), 0xFF0000u);
  // Starts at 8 to pass the ring, whose black pixels lie 4 from the corner.
  for (int32_t x = 8; x < g_fieldPlace.width; x += 31)
    EXPECT_EQ(At(g_pickerGrab, left + x, bottom), 0xFFFFFFu) << x;
  EXPECT_EQ(At(g_pickerGrab, left + 4, bottom - 1), 0x000000u);
  EXPECT_EQ(At(g_pickerGrab, left, bottom - 4), 0x000000u);
  // Cancel returns 0 and leaves the caller's colour as it was.
  EXPECT_EQ(white.red, 1.0);
  FreeNativeBitmapKW(g_pickerGrab);
  g_pickerGrab = nullptr;
}

}  // namespace
