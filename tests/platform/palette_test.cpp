/*
 * Exercises palettes, text drawing, image loading, font lists and URL opening twice over: with no
 * application object, where the calls must do nothing, and with one alive, where they must work.
 * FillPalette records what its draw callback receives. CloserApp ends a modal run from inside the
 * event loop, so a message posted beforehand travels through its handler into the palette's Close
 * and comes back as the result of DoModal.
 */
#include "platform/ui/palette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kw/env.h"
#include "platform/ui/application.h"
#include "tests/support/app_folder.h"

namespace {

// Fills its gadget with one colour and counts the calls.
class FillPalette : public KWCPalette {
 public:
  FillPalette() : KWCPalette("Test", 40, 20) {}
  void DrawGadget(KWNativeBitmap* bitmap) override {
    ++draws;
    size = {bitmap->width, bitmap->height};
    for (int32_t y = 0; y < bitmap->height; ++y)
      for (int32_t x = 0; x < bitmap->width; ++x)
        SetNativePixelKW(bitmap, x, y, 0x204060);
  }
  int32_t draws = 0;
  // Width, then height, of the bitmap last drawn; stays empty until the first draw.
  std::vector<int32_t> size;
};

// Closes the palette from the event loop, as a button or a timer of the owner would.
class CloserApp : public KWCApplication {
 public:
  CloserApp() : KWCApplication("CloserApp", 1) {}
  // Both states are read before Close, because closing ends the modal run they describe. The
  // message number doubles as the modal result.
  void RemoteMessageHandler(KWEvent* event) override {
    modalSeen = (GetEnvKW().modalState.load() & kKWModalDialog) != 0;
    visibleSeen = palette->IsVisible();
    palette->Close(event->message);
  }
  // Must be set before a remote message arrives, since the handler uses it unchecked.
  KWCPalette* palette = nullptr;
  bool modalSeen = false;
  bool visibleSeen = false;
};

// Stops at the first pixel that is not rgb; a bitmap with no pixels gives false.
bool AnyPixelDiffers(const KWNativeBitmap* bitmap, uint32_t rgb) {
  for (int32_t y = 0; y < bitmap->height; ++y)
    for (int32_t x = 0; x < bitmap->width; ++x)
      if (GetNativePixelKW(bitmap, x, y) != rgb)
        return true;
  return false;
}

// Needs a process state with no application object alive, hence the assertion before anything
// else.
TEST(Palette, WithoutAUserInterfaceEverythingIsHarmless) {
  ASSERT_FALSE(UserInterfaceExistsKW());
  AppFolder folder;
  FillPalette palette;
  palette.Show();
  palette.Refresh();
  EXPECT_FALSE(palette.IsVisible());
  EXPECT_EQ(palette.DoModal(), 0);
  palette.Close(3);
  palette.Hide();
  EXPECT_EQ(palette.draws, 0);
  EXPECT_STREQ(palette.GetName(), "Test");

  KWNativeBitmap* bitmap = AllocNativeBitmapKW(32, 8, 8);
  DrawTextKW(bitmap, 0, 0, "X", 0xffffff);
  EXPECT_FALSE(AnyPixelDiffers(bitmap, 0));
  FreeNativeBitmapKW(bitmap);
  EXPECT_EQ(TextWidthKW("abc"), 0);
  EXPECT_EQ(LoadImageKW(1000), nullptr);
  // Starts with an entry so that an empty list afterwards proves the call cleared it.
  std::vector<std::string> fonts{"stale"};
  GetAvailableFontsKW(&fonts, 1, 0);
  EXPECT_TRUE(fonts.empty());
  EXPECT_EQ(OpenURLKW("https://example.invalid/"), 0);
  // None of the calls above may have brought a user interface into being.
  EXPECT_FALSE(UserInterfaceExistsKW());
}

TEST(Palette, ShowsDrawsAndRunsModallyUntilClosed) {
  // Declared before the palette, so it is destroyed after it.
  CloserApp app;
  FillPalette palette;
  app.palette = &palette;
  palette.Show();
  EXPECT_TRUE(palette.IsVisible());
  EXPECT_EQ(palette.draws, 1);
  EXPECT_EQ(palette.size, (std::vector<int32_t>{40, 20}));
  palette.Refresh();
  EXPECT_EQ(palette.draws, 2);
  palette.Hide();
  EXPECT_FALSE(palette.IsVisible());

  // Queued before DoModal, which blocks until something closes the palette: message 7 reaches the
  // handler, which calls Close(7), and DoModal returns 7.
  KWEvent close;
  close.type = kKWEventRemoteMessage;
  close.message = 7;
  app.PostEvent(close);
  EXPECT_EQ(palette.DoModal(), 7);
  EXPECT_TRUE(app.modalSeen);
  EXPECT_TRUE(app.visibleSeen);
  EXPECT_FALSE(palette.IsVisible());
  // The dialog bit seen set during the run must be cleared again by its end.
  EXPECT_EQ(GetEnvKW().modalState.load() & kKWModalDialog, 0);
}

TEST(Palette, TextImagesAndFontsWithAUserInterface) {
  KWCApplication app("PaletteApp", 1);
  AppFolder folder;
  for (const int32_t depth : {16, 24, 32}) {
    KWNativeBitmap* bitmap = AllocNativeBitmapKW(depth, 60, 30);
    ASSERT_NE(bitmap, nullptr);
    DrawTextKW(bitmap, 2, 2, "Vandrel", 0xffffff);
    EXPECT_TRUE(AnyPixelDiffers(bitmap, 0)) << depth;
    FreeNativeBitmapKW(bitmap);
  }
  EXPECT_GT(TextWidthKW("Vandrel"), TextWidthKW("V"));
  EXPECT_GT(TextHeightKW(), 0);

  KWNativeBitmap* splash = LoadImageKW(1000);
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->depth, 32);
  EXPECT_EQ(splash->width, 516);
  EXPECT_EQ(splash->height, 250);
  // The status strip of the splash is plain background.
  EXPECT_EQ(GetNativePixelKW(splash, 10, 210), GetNativePixelKW(splash, 500, 220));
  FreeNativeBitmapKW(splash);
  EXPECT_EQ(LoadImageKW(999999), nullptr);

  std::vector<std::string> fonts;
  GetAvailableFontsKW(&fonts, 0, 0);
  FreeFontListKW(&fonts);
  EXPECT_TRUE(fonts.empty());
  EXPECT_EQ(OpenURLKW(""), 0);
  EXPECT_EQ(OpenURLKW(nullptr), 0);
  EXPECT_EQ(OpenURLKW("no scheme"), 0);
}

}  // namespace
