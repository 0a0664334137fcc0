/*
 * Opens a small dialog as modal, transient and floating window and checks the answers, periodic
 * events and pixels it yields. In the modal tests a hook receives the open dialog and plays the
 * user by injecting gadget, key or close events; the result then comes back from the call and from
 * the shared modal result. The counters in the dialog show which callbacks ran. The hook is
 * process-wide and is put back at the end of its test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/kw/native_bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

namespace {

// A dialog with OK, Cancel and a custom gadget filled red.
class TestDialog : public KWCDialog {
 public:
  TestDialog() : KWCDialog(nullptr, 0) {}
  // Runs while the palette is being built. OK goes below the gadget added before it and Cancel to
  // the right of OK, so the order of the calls decides the layout.
  void BuildUI(int32_t, int32_t) override {
    ++builds;
    const TagItem swatch[] = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&FillRed)},
                              {kKWTagWidth, 30},
                              {kKWTagHeight, 12},
                              {TAG_DONE, 0}};
    AddGadgetLabelKW(3, 0, 0, kKWItemCustom, 2, "", swatch);
    AddGadgetLabelKW(kKWDialogOk, kKWPlaceBelow, -1, kKWItemButton, 2, "OK", nullptr);
    AddGadgetLabelKW(kKWDialogCancel, kKWPlaceRightOf, -1, kKWItemButton, 2, "Cancel", nullptr);
  }
  int32_t OnSetup(KWPaletteEvent* event) override {
    ++setups;
    return KWCDialog::OnSetup(event);
  }
  int32_t OnTick(KWPaletteEvent*) override {
    ++ticks;
    return 1;
  }
  // Static because its address travels through a tag as an integer. It fills on update as well as
  // on draw, so the gadget is red after either event.
  static int32_t FillRed(KWCustomEvent* event) {
    if (event->code == kKWCustomDraw || event->code == kKWCustomUpdate) {
      KWCDrawInfo info(event->item);
      info.FillRect(0, 0, info.GetWidth(), info.GetHeight(), 0xFF0000);
    }
    return 1;
  }

  int32_t builds = 0;
  int32_t setups = 0;
  int32_t ticks = 0;
};

// What the modal hook does to the open dialog, per test.
enum class Act { kOk, kCancel, kReturn, kEscapeWithControl, kEnterWhileTyping, kNothing };
// A global, because the hook is a plain function that gets nothing but the dialog.
Act gAct = Act::kNothing;

// Gadgets are found by the ids BuildUI gave them. The two cases with a modifier first assert that
// the window survived the held-back key; only then do they send the event that really ends the
// dialog.
void Drive(KWCPalette* dialog) {
  KWPalette* window = dialog->GetPalette();
  ASSERT_NE(window, nullptr);
  switch (gAct) {
    case Act::kOk: InjectGadgetEventKW(window->FindItem(kKWDialogOk), kKWReasonRelease, 0); break;
    case Act::kCancel:
      InjectGadgetEventKW(window->FindItem(kKWDialogCancel), kKWReasonRelease, 0);
      break;
    case Act::kReturn: InjectKeyKW(window, kKWPalKeyReturn, '\r', 0); break;
    case Act::kEscapeWithControl:
      // Held back by the modifier; the close button then cancels.
      InjectKeyKW(window, kKWPalKeyEscape, 27, 0x2000);
      ASSERT_NE(dialog->GetPalette(), nullptr);
      InjectAskCloseKW(window);
      break;
    case Act::kEnterWhileTyping:
      InjectKeyKW(window, kKWPalKeyEnter, '\r', 0x4000);
      ASSERT_NE(dialog->GetPalette(), nullptr);
      InjectKeyKW(window, kKWPalKeyEnter, '\r', 0);
      break;
    case Act::kNothing: break;
  }
}

TEST(Dialog, ModalLoopsEndWithTheUsersAnswerInTheModalResult) {
  const KWModalHook previous = SetModalHookKW(&Drive);
  struct Case {
    Act act;
    int32_t result;
  } cases[] = {{Act::kOk, 1},     {Act::kCancel, 0},           {Act::kReturn, 1},
               {Act::kNothing, 0}, {Act::kEscapeWithControl, 0}, {Act::kEnterWhileTyping, 1}};
  for (const Case& c : cases) {
    gAct = c.act;
    TestDialog dialog;
    // A value no case expects, so a result left over from the previous round cannot pass.
    SetModalResultKW(-1);
    EXPECT_EQ(dialog.DoModal(), c.result) << static_cast<int>(c.act);
    EXPECT_EQ(GetModalResultKW(), c.result);
    EXPECT_EQ(dialog.builds, 1);
    EXPECT_EQ(dialog.setups, 1);
    // The window is gone once the loop returns.
    EXPECT_EQ(dialog.GetPalette(), nullptr);
  }
  gAct = Act::kOk;
  TestDialog transient;
  EXPECT_EQ(transient.DoTransient(), 1);
  SetModalHookKW(previous);
}

TEST(Dialog, PeriodicEventsReachOpenPalettesOnTheirTicks) {
  TestDialog palette;
  palette.SetPeriodicEvent(2);
  ASSERT_EQ(palette.DoFloater(), 1);
  // With a period of 2, five deliveries tick on two of them; the odd one left over gives no third
  // tick.
  for (int i = 0; i < 5; ++i)
    DeliverPeriodicEventsKW();
  EXPECT_EQ(palette.ticks, 2);
  palette.Close(0);
  // Two more deliveries make a full period, so a palette still registered after Close would have
  // ticked.
  DeliverPeriodicEventsKW();
  DeliverPeriodicEventsKW();
  EXPECT_EQ(palette.ticks, 2);
}

TEST(Dialog, AnOpenPaletteShowsItsWidgetsAndCustomBitmapsOffscreen) {
  {
    // With no application there is no widget to grab, so this part must come before the
    // application is created.
    TestDialog headless;
    headless.DoFloater();
    EXPECT_EQ(GrabPaletteKW(headless.GetPalette()), nullptr);
  }
  KWCApplication app("GrabApp", 1);
  TestDialog palette;
  ASSERT_EQ(palette.DoFloater(), 1);
  KWPalette* window = palette.GetPalette();
  ASSERT_NE(window, nullptr);
  KWNativeBitmap* grab = GrabPaletteKW(window);
  ASSERT_NE(grab, nullptr);
  const KWItem* swatch = window->FindItem(3);
  int32_t red = 0;
  // The count alone would accept red in the wrong place, so the swatch's top left pixel is checked
  // too.
  for (int32_t y = 0; y < grab->height; ++y)
    for (int32_t x = 0; x < grab->width; ++x)
      red += GetNativePixelKW(grab, x, y) == 0xFF0000u;
  EXPECT_EQ(red, swatch->width * swatch->height);
  EXPECT_EQ(GetNativePixelKW(grab, swatch->left, swatch->top), 0xFF0000u);
  FreeNativeBitmapKW(grab);
  palette.Close(0);
}

}  // namespace
