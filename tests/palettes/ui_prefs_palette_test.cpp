// The interface colours page: scheme detection, colours and adjustments pushed into the style
// pens, and nothing pushed while a field is still being dragged.

#include "palettes/ui_prefs_palette.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include "palettes/color_picker.h"
#include "palettes/custom_gadgets.h"
#include "palettes/preference_manager_dialog.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "tests/palettes/prefs_page_fixture.h"
#include "tests/support/qt_input.h"

namespace {

int32_t PickRed(KWFloatRGB* colour, int32_t, int32_t, int32_t) {
  *colour = UnpackColor(0xFF0000);
  return 1;
}

TEST(InterfaceSchemes, OnlyAnExactSchemeIsDetected) {
  EXPECT_EQ(DetectInterfaceScheme(InterfaceScheme(1)), 1);
  EXPECT_EQ(DetectInterfaceScheme(InterfaceScheme(2)), 2);
  ZPInterfaceColors colors = InterfaceScheme(2);
  colors[13] = 0xEECC56;
  EXPECT_EQ(DetectInterfaceScheme(colors), 0);
}

class UIPrefsPageTest : public PrefsPageFixture {
 protected:
  void SetUp() override {
    PrefsPageFixture::SetUp();
    previousPicker_ = SetColorPickerHookZP(&PickRed);
    ResetStylePensKW();
    page_ = std::make_unique<ZPUIPrefsPalette>();
    Open(*page_);
  }
  void TearDown() override {
    PrefsPageFixture::TearDown();
    page_.reset();
    SetColorPickerHookZP(previousPicker_);
    ResetStylePensKW();
  }
  size_t SchemeItems() const { return Item(kUIPrefsScheme)->choices.size(); }

  ZPColorPickerHook previousPicker_ = nullptr;
  std::unique_ptr<ZPUIPrefsPalette> page_;
};

TEST_F(UIPrefsPageTest, SchemePopupFollowsTheColours) {
  EXPECT_EQ(State(kUIPrefsScheme), 1);
  EXPECT_EQ(SchemeItems(), 2u);

  // One colour changed by hand: the three-item list with the custom item.
  Send(kUIPrefsFirstSwatch + 2);
  EXPECT_EQ(static_cast<uint32_t>(*prefs_->ButtonFillColor), 0xFF0000u);
  EXPECT_EQ(GetStylePenKW(kKWPenButtonFill), 0xFF0000u);
  EXPECT_EQ(SchemeItems(), 3u);
  EXPECT_EQ(State(kUIPrefsScheme), kUIPrefsCustomScheme);

  // The custom item itself changes nothing.
  Set(kUIPrefsScheme, kUIPrefsCustomScheme);
  EXPECT_EQ(static_cast<uint32_t>(*prefs_->ButtonFillColor), 0xFF0000u);

  Set(kUIPrefsScheme, 2);
  EXPECT_EQ(ReadInterfaceColors(*prefs_), InterfaceScheme(2));
  EXPECT_EQ(SchemeItems(), 2u);
  EXPECT_EQ(State(kUIPrefsScheme), 2);
  EXPECT_EQ(GetStylePenKW(kKWPenScreenBackground), 0x848484u);
  EXPECT_EQ(GetColorGadgetState(kUIPrefsFirstSwatch + 2), 0xCCCCCCu);

  page_->Revert();
  EXPECT_EQ(ReadInterfaceColors(*prefs_), InterfaceScheme(1));
  EXPECT_EQ(GetStylePenKW(kKWPenScreenBackground), 0x383838u);
}

TEST_F(UIPrefsPageTest, NoPenIsSetWhileAFieldIsDragged) {
  Set(kUIPrefsBrightness, -40, kKWReasonPress);
  Set(kUIPrefsBrightness, -40, kKWReasonDrag);
  EXPECT_DOUBLE_EQ(*prefs_->UIBrightness, -40.0);
  EXPECT_EQ(GetStylePenKW(kKWPenLabel), 0x444444u);
  Set(kUIPrefsBrightness, -40);
  // 0x44 less 40 is 28; 0x38 (56) less 40 is 16.
  EXPECT_EQ(GetStylePenKW(kKWPenLabel), 0x1C1C1Cu);
  EXPECT_EQ(GetStylePenKW(kKWPenWindowBackground), 0x101010u);

  page_->Defaults();
  EXPECT_DOUBLE_EQ(*prefs_->UIBrightness, 0.0);
  EXPECT_DOUBLE_EQ(*prefs_->UIContrast, 1.0);
  EXPECT_DOUBLE_EQ(*prefs_->UIGamma, 1.0);
  EXPECT_EQ(GetStylePenKW(kKWPenLabel), 0x444444u);
  page_->InitUI();
  EXPECT_EQ(State(kUIPrefsScheme), 1);
}

TEST_F(UIPrefsPageTest, StoredValuesOutsideTheFieldsShowAtTheLimits) {
  *prefs_->UIGamma = 0.0;
  *prefs_->UIContrast = 7.0;
  *prefs_->UIBrightness = -100.0;
  page_->InitUI();
  EXPECT_DOUBLE_EQ(Value(kUIPrefsGamma), kUIGammaMin);
  EXPECT_DOUBLE_EQ(Value(kUIPrefsContrast), 2.0);
  EXPECT_DOUBLE_EQ(Value(kUIPrefsBrightness), -40.0);
  EXPECT_DOUBLE_EQ(*prefs_->UIGamma, 0.0);
}

// On screen: choosing the light scheme in the popup recolours the page's own window at once.
TEST_F(UIPrefsPageTest, ChoosingASchemeRecoloursTheWindowAtOnce) {
  KWCApplication app("UIPrefsPictures", 1);
  Close();
  page_ = std::make_unique<ZPUIPrefsPalette>();
  Open(*page_);
  const TagItem window[] = {{kKWDescKind, 4}, {TAG_DONE, 0}};
  ASSERT_EQ(DisplayPaletteKW(palette_, window), 1);
  auto* box = qt_input::FindGadget<QComboBox>(kUIPrefsScheme);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->count(), 2);
  // Where the page shows only its background: left of the scheme popup, under the label.
  const KWItem* popup = Item(kUIPrefsScheme);
  const int32_t x = popup->left - 2;
  const int32_t y = popup->top + popup->height - 1;
  KWNativeBitmap* before = GrabPaletteKW(palette_);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(GetNativePixelKW(before, x, y), 0x383838u);
  FreeNativeBitmapKW(before);

  emit box->activated(1);
  EXPECT_EQ(State(kUIPrefsScheme), 2);
  KWNativeBitmap* after = GrabPaletteKW(palette_);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(GetNativePixelKW(after, x, y), 0x848484u);
  FreeNativeBitmapKW(after);

  // What Cancel does to the page: the dark scheme is back on screen.
  page_->Revert();
  KWNativeBitmap* reverted = GrabPaletteKW(palette_);
  ASSERT_NE(reverted, nullptr);
  EXPECT_EQ(GetNativePixelKW(reverted, x, y), 0x383838u);
  FreeNativeBitmapKW(reverted);
  Close();
}

}  // namespace
