// The seven custom gadgets in one palette, drawn on the offscreen platform and compared with
// their expected pictures: fills, borders, handles and the position line exactly in the style
// colours; text only for ink where it belongs (fonts differ between machines).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "palettes/custom_gadgets.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"

namespace {

// An expected picture: per pixel an exact colour, "any" (shapes whose edge pixels the
// rasteriser decides) or "text" (background or ink).
class Expected {
 public:
  enum Mode : uint8_t { kExact, kAny, kText };

  Expected(int32_t width, int32_t height, uint32_t fill)
      : width_(width), height_(height), colour_(size_t(width) * height, fill),
        mode_(size_t(width) * height, kExact) {}

  void Fill(int32_t left, int32_t top, int32_t width, int32_t height, uint32_t colour,
            Mode mode = kExact) {
    for (int32_t y = top; y < top + height; ++y)
      for (int32_t x = left; x < left + width; ++x)
        if (x >= 0 && y >= 0 && x < width_ && y < height_) {
          colour_[Index(x, y)] = colour;
          mode_[Index(x, y)] = mode;
        }
  }
  void Pixel(int32_t x, int32_t y, uint32_t colour) { Fill(x, y, 1, 1, colour); }
  void Border(int32_t left, int32_t top, int32_t width, int32_t height, uint32_t light,
              uint32_t dark) {
    Fill(left, top, width, 1, light);
    Fill(left, top, 1, height, light);
    Fill(left, top + height - 1, width, 1, dark);
    Fill(left + width - 1, top, 1, height, dark);
  }
  // Text: the region keeps its background colour where there is no ink.
  void Text(int32_t left, int32_t top, int32_t width, int32_t height, uint32_t background) {
    Fill(left, top, width, height, background, kText);
  }

  // Compares the bitmap's region at (dx, dy); every text region must hold some ink.
  void Check(const KWNativeBitmap* bitmap, int32_t dx, int32_t dy, const char* what) const {
    ASSERT_NE(bitmap, nullptr) << what;
    int32_t wrong = 0;
    int32_t textPixels = 0;
    int32_t ink = 0;
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        const uint32_t got = GetNativePixelKW(bitmap, x + dx, y + dy) & 0xFFFFFF;
        const uint32_t want = colour_[Index(x, y)];
        switch (mode_[Index(x, y)]) {
          case kExact:
            if (got != want && wrong++ < 5)
              ADD_FAILURE() << what << " (" << x << ", " << y << "): 0x" << std::hex << got
                            << " instead of 0x" << want;
            break;
          case kText:
            ++textPixels;
            if (got != want)
              ++ink;
            break;
          case kAny:
            break;
        }
      }
    EXPECT_EQ(wrong, 0) << what;
    if (textPixels > 0) {
      EXPECT_GT(ink, 0) << what << ": no text drawn";
    }
  }

 private:
  size_t Index(int32_t x, int32_t y) const { return size_t(y) * width_ + x; }
  int32_t width_;
  int32_t height_;
  std::vector<uint32_t> colour_;
  std::vector<uint8_t> mode_;
};

uint32_t Pen(uint32_t n) { return GetStylePenKW(n); }

KWItem* AddCustom(uint32_t id, KWCustomFunc func, int32_t width, int32_t height,
                  std::vector<TagItem> extra = {}, const char* label = "") {
  std::vector<TagItem> tags = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(func)},
                               {kKWTagWidth, uintptr_t(width)},
                               {kKWTagHeight, uintptr_t(height)}};
  tags.insert(tags.end(), extra.begin(), extra.end());
  tags.push_back({TAG_DONE, 0});
  return AddGadgetLabelKW(id, kKWPlaceBelow, 0, kKWItemCustom, 0, label, tags.data());
}

void Draw(KWItem* item) {
  KWCustomEvent event;
  event.code = item->IsDisabled() ? kKWCustomDrawDisabled : kKWCustomDraw;
  SendCustomEventKW(item, &event);
}

TEST(CustomGadgetPicture, SevenGadgetsInOnePalette) {
  KWCApplication app("GadgetPictures", 1);
  ResetStylePensKW();
  ASSERT_NE(InitPaletteKW("Gadgets", nullptr), nullptr);
  double rate = 25.0;
  KWItem* info = AddCustom(1, InfoCustomFunc, 160, 60, {{kKWTagUser, 0x08}});
  KWItem* packed = AddCustom(2, ColorCustomFunc, 40, 20);
  KWItem* floating = AddCustom(3, ColorCustomFuncNew, 40, 20);
  KWItem* arrows = AddCustom(4, ArrowsCustomFunc, 24, 20);
  KWItem* bar = AddCustom(5, TimeBarCustomFunc, 220, 34,
                          {{kKWTagCount, 101}, {kKWTagIntMin, 20}, {kKWTagIntMax, 60},
                           {kKWTagUser, reinterpret_cast<uintptr_t>(&rate)}});
  KWItem* move = AddCustom(6, MoveCustomFunc, 90, 20, {}, "Gain");
  KWItem* label = AddCustom(7, LabelCustomFunc, 60, 20, {}, "Label");
  KWPalette* palette = EndPaletteKW(0, nullptr, nullptr);
  ASSERT_NE(palette, nullptr);
  for (KWItem* item : {info, packed, floating, arrows, bar, move, label})
    ASSERT_NE(item, nullptr);
  KWPalette* saved = SetCurrentPaletteKW(palette);

  SetInfoGadgetState(1, 0, kInfoFirstColumn | kInfoRightAligned, "Size");
  SetInfoGadgetState(1, 1, kInfoSecondColumn, "%d x %d", 720, 486);
  SetColorGadgetState(2, 0x336699u);
  const KWFloatRGB quarter{0.25, 0.5, 0.75, 1.0};
  SetColorGadgetState(3, &quarter);
  EnableGadgetKW(3, 0);
  bar->position = 40;
  move->value = 0.5;
  static_cast<MoveGadgetData*>(GetCustomStructKW(6))->digits = 2;
  for (KWItem* item : {info, packed, floating, arrows, bar, move, label})
    Draw(item);

  const uint32_t window = Pen(kKWPenWindowBackground);
  const uint32_t shine = Pen(kKWPenShineBorder);
  const uint32_t shadow = Pen(kKWPenShadowBorder);
  const uint32_t text = Pen(kKWPenDarkText);
  struct Picture {
    KWItem* item;
    Expected expected;
    const char* what;
  };
  std::vector<Picture> pictures;

  // Info list: shaded background, sunken border, the label right-aligned in the first column
  // and the value after it on the same line.
  {
    const uint32_t background = ShadeColorKW(window, 0.85);
    Expected e(160, 60, background);
    e.Border(0, 0, 160, 60, shadow, shine);
    const int32_t line = CharHeightKW();
    const int32_t c1 = 6 + 8 * AverageCharWidthKW();
    e.Text(6, 4, c1 - 6, std::min(line, 54), background);
    e.Text(c1, 4, 160 - 7 - c1, std::min(line, 54), background);
    pictures.push_back({info, e, "info list"});
  }
  // Packed swatch: raised border, the colour inset by 2.
  {
    Expected e(40, 20, window);
    e.Border(0, 0, 40, 20, shine, shadow);
    e.Fill(2, 2, 36, 16, 0x336699);
    pictures.push_back({packed, e, "packed swatch"});
  }
  // Float swatch, disabled: the disabled border and the truncated colour half-way to the
  // background.
  {
    Expected e(40, 20, window);
    e.Border(0, 0, 40, 20, DisableColorKW(shine), DisableColorKW(shadow));
    e.Fill(2, 2, 36, 16, DisableColorKW(0x3F7FBF));
    pictures.push_back({floating, e, "float swatch"});
  }
  // Arrows: raised border, face inset by 2, two triangles of height 5 with a 2-pixel gap.
  {
    Expected e(24, 20, window);
    e.Border(0, 0, 24, 20, shine, shadow);
    e.Fill(2, 2, 20, 16, Pen(kKWPenButtonFill));
    e.Fill(8, 10, 1, 1, text);
    e.Fill(9, 9, 1, 3, text);
    e.Fill(10, 8, 1, 5, text);
    e.Fill(13, 8, 1, 5, text);
    e.Fill(14, 9, 1, 3, text);
    e.Fill(15, 10, 1, 1, text);
    pictures.push_back({arrows, e, "arrows"});
  }
  // Time bar: the raised range bar between its handles, the red position line, the tick marks
  // and the timecodes of the first and last frames.
  {
    const auto* data = static_cast<const TimeBarData*>(bar->customData);
    ASSERT_NE(data, nullptr);
    ASSERT_GT(data->margin, 0);
    const int32_t w = 220 - 2 * data->margin;
    const int32_t s = 20 * w / 100 + 9;
    const int32_t end = 60 * w / 100 + 9;
    const int32_t pos = 40 * w / 100 + 9;
    const int32_t x0 = data->margin - 9;
    Expected e(220, 34, window);
    e.Fill(x0 + s, 0, end - s + 1, 9, Pen(kKWPenButtonFill));
    e.Border(x0 + s, 0, end - s + 1, 9, shine, shadow);
    // Handles: their outlines are the rasteriser's; well inside they are filled.
    e.Fill(x0 + s - 8, 0, 9, 9, 0, Expected::kAny);
    e.Fill(x0 + end, 0, 9, 9, 0, Expected::kAny);
    e.Pixel(x0 + s - 2, 6, Pen(kKWPenHilight));
    e.Pixel(x0 + end + 2, 6, Pen(kKWPenHilight));
    e.Pixel(x0 + s - 7, 1, window);
    e.Pixel(x0 + end + 7, 1, window);
    e.Fill(x0 + pos, 0, 2, 9, 0xFF0000);
    e.Fill(x0 + s, 9, 1, 5, text);
    e.Fill(x0 + end, 9, 1, 5, text);
    e.Text(0, 14, 100, 20, window);
    e.Text(120, 14, 100, 20, window);
    pictures.push_back({bar, e, "time bar"});
  }
  // Move field: face, sunken border, its text inside.
  {
    Expected e(90, 20, Pen(kKWPenButtonFill));
    e.Border(0, 0, 90, 20, shadow, shine);
    e.Text(2, 2, 86, 16, Pen(kKWPenButtonFill));
    pictures.push_back({move, e, "move field"});
  }
  // Label: the platform's.
  {
    Expected e(60, 20, window);
    e.Text(0, 0, 60, 20, window);
    pictures.push_back({label, e, "label"});
  }

  for (const Picture& picture : pictures)
    picture.expected.Check(picture.item->bitmap, 0, 0, picture.what);

  // The palette's window shows the same pictures where its items lie.
  KWNativeBitmap* grab = GrabPaletteKW(palette);
  ASSERT_NE(grab, nullptr);
  for (const Picture& picture : pictures)
    picture.expected.Check(grab, picture.item->left, picture.item->top,
                           (std::string(picture.what) + " in the window").c_str());
  FreeNativeBitmapKW(grab);

  SetCurrentPaletteKW(saved);
  delete palette;
}

}  // namespace
