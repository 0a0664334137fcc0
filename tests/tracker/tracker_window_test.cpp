// The Tracker window: its state and gadgets, the match viewer, section titles, popups, the
// options menu and the window and screen layouts.

#include "tracker/tracker_palette.h"

#include <gtest/gtest.h>

#include <string>

#include "core/preference_manager.h"
#include "palettes/color_picker.h"
#include "palettes/custom_gadgets.h"
#include "platform/kw/clock.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/file_browser_desc.h"
#include "tests/support/picture_compare.h"
#include "tests/tracker/tracker_palette_fixture.h"
#include "tracker/tracking_control.h"
#include "viewer/overlay.h"
#include "viewer/point_picker_tool.h"

namespace {

using tracker_palette_test::FakeContext;
using tracker_palette_test::TrackerPaletteTest;
using tracker_palette_test::UndoEntries;

// ---- The window's state and gadgets ----

TEST_F(TrackerPaletteTest, UpdateUIShowsTheStateOfTheContextAndTheCurrentTracker) {
  FakeContext* context = MakeContext({{50.0, 40.0}, {150.0, 80.0}});
  palette_->Set_Context(context, 0.0);
  context->availableKinds = 0x1 | 0x2;
  context->availableCount = 2;
  ZPTrackerPalette::UIState s = palette_->ComputeUIState();
  EXPECT_TRUE(s.noTrackingEnabled && s.noTrackingChecked);
  EXPECT_TRUE(s.kindEnabled[0] && s.kindEnabled[1]);
  EXPECT_FALSE(s.kindEnabled[2]);
  EXPECT_FALSE(s.trackerEnabled);
  EXPECT_EQ(s.headline, "2 objects to track: Point 1");

  ASSERT_EQ(palette_->Create_Trackers(0x1), 1);
  ZPTracker* tracker = context->Trackers()[0];
  tracker->fixedY = 1;
  tracker->absoluteApply = 1;
  s = palette_->ComputeUIState();
  EXPECT_FALSE(s.noTrackingChecked);
  EXPECT_TRUE(s.kindChecked[0]);
  EXPECT_FALSE(s.kindChecked[1]);
  EXPECT_TRUE(s.trackerEnabled && s.lockEnabled);
  EXPECT_EQ(s.lock, 2);
  EXPECT_EQ(s.apply, 2);
  EXPECT_EQ(s.refMode, 1);
  EXPECT_EQ(s.tolerance, 100);
  // With trackers the headline names what the current one moves, whole.
  EXPECT_EQ(s.headline, "Point 1");
  EXPECT_FALSE(s.stopForward);

  // While tracking forward the stop button stands in for "track forward", until the frame
  // before the end.
  context->flags |= ZPTrackerContext::kAnalysing;
  palette_->SetEndFrame(10.0);
  EXPECT_TRUE(palette_->ComputeUIState().stopForward);
  palette_->Set_Frame(9.0);
  EXPECT_FALSE(palette_->ComputeUIState().stopForward);
  context->flags &= ~ZPTrackerContext::kAnalysing;

  context->availableKinds = 0;
  EXPECT_EQ(palette_->ComputeUIState().headline, "Nothing to track");
}

TEST_F(TrackerPaletteTest, GadgetsKeepTheirKindStopARunAndTakeOneUndoPerSliderDrag) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  // Position alone is tracked: its check box changes nothing.
  EXPECT_EQ(palette_->HandleGadget(2, 0, 0, false), 1);
  EXPECT_EQ(context->TrackFlags(), 0x1u);
  EXPECT_EQ(context->Trackers().size(), 1u);

  // A transport button while a run was going only stops it.
  EXPECT_EQ(palette_->HandleGadget(8, 0, 0, true), 1);
  EXPECT_EQ(palette_->Is_Analyzing(), 0);

  app_->SetPlayRange(0.0, 30.0);
  palette_->TrackOneFrameForward();
  RunAnalysis();
  palette_->Set_Frame(1.0);
  ZPUndoManager* undo = app_->GetUndoManager();
  const int32_t before = UndoEntries(undo);
  const size_t renders = op_->rendered.size();
  for (int32_t v : {90, 80, 70}) {
    palette_->HandleGadget(14, v, kKWReasonDrag, false);
    for (int32_t round = 0; round < 20; ++round) RunJobsKW();
  }
  EXPECT_EQ(op_->rendered.size(), renders);
  palette_->HandleGadget(14, 60, kKWReasonDrag | kKWReasonRelease, false);
  EXPECT_EQ(UndoEntries(undo), before + 1);
  EXPECT_NEAR(tracker->GetTolerance(1.0), 0.6, 1e-9);
  for (int32_t round = 0; round < 50; ++round) RunJobsKW();

  // Select none, then all: the first tracker becomes current again.
  palette_->HandleGadget(48, 0, 0, false);
  EXPECT_EQ(context->currentTracker, nullptr);
  EXPECT_EQ(tracker->selection, 0);
  palette_->HandleGadget(47, 0, 0, false);
  EXPECT_EQ(context->currentTracker, tracker);
}

// A steady clock that moves only when told.
class SteppedClock : public KWClock {
 public:
  int64_t Milliseconds() override { return now; }
  int64_t now = 1000;
};

// A match image of one colour at `frame`.
void AddMatchImage(ZPTracker* tracker, double frame, int32_t width, int32_t height,
                   uint32_t rgb) {
  auto* image = new ZPTrackerMatchImage;
  image->frame = frame;
  image->bitmap.reset(AllocNativeBitmapKW(32, width, height));
  ASSERT_NE(image->bitmap, nullptr);
  FillBitmapKW(image->bitmap.get(), rgb);
  tracker->matchImages.AddTail(image);
}

TEST_F(TrackerPaletteTest, MatchViewerFitsCentresScrubsAndPlaysTheImages) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers().at(0);
  AddMatchImage(tracker, 3.0, 32, 16, 0xFF0000);  // wide
  AddMatchImage(tracker, 4.0, 16, 32, 0x0000FF);  // tall
  AddMatchImage(tracker, 5.0, 8, 8, 0x00FF00);
  ASSERT_EQ(palette_->DoFloater(), 1);
  KWPalette* window = palette_->GetPalette();
  ASSERT_NE(window, nullptr);
  KWItem* viewer = window->FindItem(ZPTrackerPalette::kMatchViewerGadget);
  ASSERT_NE(viewer, nullptr);
  ASSERT_NE(viewer->bitmap, nullptr);
  ASSERT_EQ(viewer->width, 68);
  const KWNativeBitmap* shown = viewer->bitmap;
  const uint32_t background = GetStylePenKW(kKWPenWindowBackground);
  auto at = [&](int32_t x, int32_t y) { return GetNativePixelKW(shown, x, y); };

  // Fitted into 64 × 64 with the proportions kept, centred, in a raised border.
  palette_->Set_Frame(3.0);
  palette_->UpdateUI();
  EXPECT_EQ(at(2, 18), 0xFF0000u);
  EXPECT_EQ(at(65, 49), 0xFF0000u);
  EXPECT_EQ(at(34, 17), background);
  EXPECT_EQ(at(34, 50), background);
  EXPECT_EQ(at(0, 0), GetStylePenKW(kKWPenShineBorder));
  EXPECT_EQ(at(67, 67), GetStylePenKW(kKWPenShadowBorder));
  palette_->Set_Frame(4.0);
  palette_->UpdateUI();
  EXPECT_EQ(at(18, 2), 0x0000FFu);
  EXPECT_EQ(at(49, 65), 0x0000FFu);
  EXPECT_EQ(at(17, 34), background);
  EXPECT_EQ(at(50, 34), background);
  // No image at the frame: the inside is empty.
  palette_->Set_Frame(7.0);
  palette_->UpdateUI();
  EXPECT_EQ(at(34, 34), background);
  EXPECT_EQ(at(0, 0), GetStylePenKW(kKWPenShineBorder));

  // Scrubbing moves the shown frame by the pointer's moves, within the images' frames, on
  // unbounded moves; a release outside plays nothing.
  palette_->Set_Frame(3.0);
  palette_->UpdateUI();
  const int32_t x = viewer->left + 30;
  const int32_t y = viewer->top + 30;
  InjectPointerKW(window, kKWPointerPress, x, y, kKWQualLeft);
  EXPECT_EQ(GetInfiniteMouseMovesKW(), 1);
  InjectPointerKW(window, kKWPointerMove, x + 1, y, kKWQualLeft);
  EXPECT_EQ(viewer->value, 4.0);
  EXPECT_EQ(at(18, 2), 0x0000FFu);
  InjectPointerKW(window, kKWPointerMove, x + 20, y, kKWQualLeft);
  EXPECT_EQ(viewer->value, 5.0);
  InjectPointerKW(window, kKWPointerMove, x - 30, y, kKWQualLeft);
  EXPECT_EQ(viewer->value, 3.0);
  InjectPointerKW(window, kKWPointerRelease, viewer->left - 5, y, kKWQualLeft);
  EXPECT_EQ(GetInfiniteMouseMovesKW(), 0);
  KWPaletteEvent tick;
  tick.type = kKWPalPeriodic;
  tick.palette = window;
  EXPECT_FALSE(palette_->TickMatchViewer());

  // A release inside plays every image in order at 30 a second, then shows the frame again.
  SteppedClock clock;
  KWClock* saved = SetClockKW(&clock);
  InjectPointerKW(window, kKWPointerPress, x, y, kKWQualLeft);
  InjectPointerKW(window, kKWPointerRelease, x, y, kKWQualLeft);
  EXPECT_EQ(at(2, 18), 0xFF0000u);
  clock.now += 34;
  EXPECT_EQ(palette_->EventHandler(&tick), 1);
  EXPECT_EQ(at(18, 2), 0x0000FFu);
  clock.now += 33;
  palette_->EventHandler(&tick);
  EXPECT_EQ(at(2, 34), 0x00FF00u);
  EXPECT_EQ(at(1, 34), background);
  clock.now += 40;
  EXPECT_FALSE(palette_->TickMatchViewer());
  EXPECT_EQ(at(2, 18), 0xFF0000u);
  SetClockKW(saved);

  // Switching the images off builds the window again without the viewer, and back.
  KWPaletteEvent choice;
  choice.type = kKWPalMenu;
  choice.command = 4;
  palette_->EventHandler(&choice);
  ASSERT_NE(palette_->GetPalette(), nullptr);
  EXPECT_EQ(palette_->GetPalette()->FindItem(ZPTrackerPalette::kMatchViewerGadget), nullptr);
  EXPECT_TRUE(tracker->matchImages.IsEmpty());
  palette_->EventHandler(&choice);
  ASSERT_NE(palette_->GetPalette(), nullptr);
  EXPECT_NE(palette_->GetPalette()->FindItem(ZPTrackerPalette::kMatchViewerGadget), nullptr);
  palette_->Close(0);
}

TEST_F(TrackerPaletteTest, SectionTitlesRuleTheirSidesAndTheSliderShowsPercent) {
  Attached({{50.0, 40.0}}, 0x1);
  ASSERT_EQ(palette_->DoFloater(), 1);
  KWPalette* window = palette_->GetPalette();
  ASSERT_NE(window, nullptr);
  KWItem* title = window->FindItem(21);
  ASSERT_NE(title, nullptr);
  ASSERT_NE(title->bitmap, nullptr);
  EXPECT_EQ(title->width, 150);
  const int32_t textWidth = TextWidthOfKW(title->label.c_str());
  const int32_t left = (150 - textWidth) / 2;
  const int32_t mid = title->height / 2;
  const uint32_t text = GetStylePenKW(kKWPenDarkText);
  const uint32_t hilight = GetStylePenKW(kKWPenHilight);
  const uint32_t background = GetStylePenKW(kKWPenWindowBackground);
  EXPECT_EQ(GetNativePixelKW(title->bitmap, 0, mid), text);
  EXPECT_EQ(GetNativePixelKW(title->bitmap, 0, mid + 1), hilight);
  EXPECT_EQ(GetNativePixelKW(title->bitmap, left - 5, mid), text);
  EXPECT_EQ(GetNativePixelKW(title->bitmap, left - 4, mid), background);
  EXPECT_EQ(GetNativePixelKW(title->bitmap, left + textWidth + 4, mid), background);
  EXPECT_EQ(GetNativePixelKW(title->bitmap, left + textWidth + 5, mid + 1), hilight);
  EXPECT_EQ(GetNativePixelKW(title->bitmap, 149, mid), text);
  EXPECT_EQ(GetNativePixelKW(title->bitmap, 0, mid - 1), background);

  // The tolerance in percent, while the slider is dragged and from the tracker.
  palette_->UpdateUI();
  EXPECT_EQ(window->FindItem(65)->label, "100%");
  KWItem* slider = window->FindItem(14);
  ASSERT_NE(slider, nullptr);
  slider->intValue = 42;
  slider->value = 42;
  InjectGadgetEventKW(slider, kKWReasonDrag, 0);
  EXPECT_EQ(window->FindItem(65)->label, "42%");
  palette_->Close(0);
}

// The window's popups hold their 1-based choice, as the widgets showing them count: each
// shows the current tracker's setting, and a choice made in one reaches the tracker.
TEST_F(TrackerPaletteTest, WindowPopupsShowAndTakeTheirChoice) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ASSERT_EQ(palette_->DoFloater(), 1);
  KWPalette* window = palette_->GetPalette();
  ASSERT_NE(window, nullptr);
  ZPTracker* tracker = context->Trackers().at(0);
  palette_->UpdateUI();
  PushCurrentPaletteKW(window);
  EXPECT_EQ(GetGadgetStateKW(12), 1);  // reference "Fixed"
  EXPECT_EQ(GetGadgetStateKW(15), 1);  // apply "Relative"
  EXPECT_EQ(GetGadgetStateKW(17), 1);  // lock "None"
  PopCurrentPaletteKW();

  struct Choice {
    uint32_t id;
    int32_t choice;
  };
  for (const Choice& c : {Choice{15, 2}, Choice{17, 2}, Choice{17, 3}, Choice{15, 1}}) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.choice));
    KWItem* popup = window->FindItem(c.id);
    ASSERT_NE(popup, nullptr);
    popup->intValue = c.choice;
    popup->value = c.choice;
    InjectGadgetEventKW(popup, kKWReasonRelease, 0);
    if (c.id == 15) { EXPECT_EQ(tracker->absoluteApply, c.choice == 2); }
    if (c.id == 17) {
      EXPECT_EQ(tracker->fixedY, c.choice == 2);
      EXPECT_EQ(tracker->fixedX, c.choice == 3);
    }
    palette_->UpdateUI();
    PushCurrentPaletteKW(window);
    EXPECT_EQ(GetGadgetStateKW(c.id), c.choice);
    PopCurrentPaletteKW();
  }
  palette_->Close(0);
}



// The options menu's item `id` (depth first), null when absent.
const KWMenu* MenuItem(const KWMenu* menu, int32_t id) {
  if (!menu) return nullptr;
  for (const auto& item : menu->items) {
    if (!item->isMenu && !item->separator && item->id == id) return item.get();
    if (item->isMenu)
      if (const KWMenu* found = MenuItem(item.get(), id)) return found;
  }
  return nullptr;
}

TEST_F(TrackerPaletteTest, OptionsMenuShowsTheSettingsAndItsItemsAct) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers().at(0);
  palette_->Make_Options_Menu();
  palette_->Set_Menu();
  const KWMenu* menu = palette_->GetOptionsMenu();
  ASSERT_NE(menu, nullptr);
  // Every item but hide-objects, which needs a context that can hide its objects.
  for (int32_t id : {1, 2, 3, 4, 5, 7, 11, 12, 14, 15, 16, 17, 18, 19, 20, 26, 27, 30, 31, 32})
    EXPECT_NE(MenuItem(menu, id), nullptr) << id;
  EXPECT_EQ(MenuItem(menu, 6), nullptr);
  EXPECT_EQ(MenuItem(menu, 1)->text, "Show Paths");
  EXPECT_TRUE(MenuItem(menu, 1)->checked);   // the default flags
  EXPECT_TRUE(MenuItem(menu, 22)->checked);  // zoom 4
  EXPECT_FALSE(MenuItem(menu, 23)->checked);
  EXPECT_TRUE(MenuItem(menu, 28)->checked);  // normal
  EXPECT_TRUE(MenuItem(menu, 14)->enabled);
  EXPECT_FALSE(MenuItem(menu, 16)->enabled);  // no shift keys yet
  EXPECT_TRUE(MenuItem(menu, 17)->enabled);

  tracker->WriteShiftKeys(1.0, 52.0, 40.0, 0.5);
  KWPaletteEvent choice;
  choice.type = kKWPalMenu;
  for (uint32_t item : {1u, 24u, 30u}) {
    choice.command = item;
    EXPECT_EQ(palette_->EventHandler(&choice), 1);
  }
  EXPECT_EQ(palette_->GetFlags() & ZPTrackerPalette::kFlagShowPaths, 0u);
  EXPECT_EQ(palette_->GetMagnifyLevel(), 6);
  EXPECT_EQ(palette_->GetMagnifyMode(), ZPTrackerPalette::kMagnifyEdge);
  EXPECT_FALSE(MenuItem(menu, 1)->checked);
  EXPECT_TRUE(MenuItem(menu, 24)->checked);
  EXPECT_TRUE(MenuItem(menu, 30)->checked);
  EXPECT_TRUE(MenuItem(menu, 16)->enabled);

  choice.command = 32;  // select none: the current tracker's items go
  palette_->EventHandler(&choice);
  EXPECT_EQ(context->currentTracker, nullptr);
  EXPECT_FALSE(MenuItem(menu, 5)->enabled);
  EXPECT_FALSE(MenuItem(menu, 16)->enabled);
  choice.command = 31;
  palette_->EventHandler(&choice);
  EXPECT_EQ(context->currentTracker, tracker);
  choice.command = 4;  // show match off: the selected trackers drop their images
  palette_->EventHandler(&choice);
  EXPECT_FALSE(tracker->keepMatchImages);
  EXPECT_FALSE(MenuItem(menu, 4)->checked);

  context->flags |= ZPTrackerContext::kCanHideObjects;
  palette_->Make_Options_Menu();
  EXPECT_NE(MenuItem(palette_->GetOptionsMenu(), 6), nullptr);
}

TEST_F(TrackerPaletteTest, WindowAndScreenLayoutsHoldTheirGadgets) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ASSERT_EQ(palette_->DoFloater(), 1);
  KWPalette* window = palette_->GetPalette();
  ASSERT_NE(window, nullptr);
  // The window: the menu button carries the options menu; the screen-only gadgets are absent.
  KWItem* button = window->FindItem(16);
  ASSERT_NE(button, nullptr);
  palette_->UpdateUI();
  EXPECT_EQ(button->menu, palette_->GetOptionsMenu());
  for (uint32_t id : {29u, 30u, 31u, 39u, 50u, 58u}) EXPECT_EQ(window->FindItem(id), nullptr) << id;
  palette_->Close(0);
  EXPECT_EQ(palette_->GetOptionsMenu(), nullptr);

  views_->SetScreenMode(true);
  ASSERT_EQ(palette_->DoFloater(), 1);
  window = palette_->GetPalette();
  ASSERT_NE(window, nullptr);
  for (uint32_t id = 1; id <= 58; ++id) {
    const bool windowOnly = id == 5 || id == 15 || id == 16;
    const bool notBuilt = (id >= 21 && id <= 28) || id == 41 || id == 42;
    EXPECT_EQ(window->FindItem(id) != nullptr, !windowOnly && !notBuilt) << id;
  }
  palette_->UpdateUI();
  PushCurrentPaletteKW(window);
  EXPECT_EQ(GetGadgetStateKW(29), 1);  // relative
  EXPECT_EQ(GetGadgetStateKW(32), 1);  // the default flags show paths
  EXPECT_EQ(GetGadgetStateKW(31), 0);
  EXPECT_EQ(GetGadgetStateKW(46), palette_->GetMagnifyLevel() - 1);
  EXPECT_EQ(GetColorGadgetState(39), palette_->GetBoxColor(1));
  PopCurrentPaletteKW();
  // The absolute radio sets the current tracker's apply mode.
  EXPECT_EQ(palette_->HandleGadget(30, 1, 0, false), 1);
  EXPECT_TRUE(context->Trackers().at(0)->absoluteApply);

  // The swatch's release runs its picker (the small one with Control) and the tracker takes
  // the colour picked.
  static int32_t transient = -1;
  ZPColorPickerHook previous = SetColorPickerHookZP(
      [](KWFloatRGB* colour, int32_t, int32_t, int32_t isTransient) -> int32_t {
        transient = isTransient;
        *colour = KWFloatRGB{0.0, 1.0, 0.0, 1.0};
        return 1;
      });
  KWItem* swatch = window->FindItem(39);
  ASSERT_NE(swatch, nullptr);
  const int32_t x = swatch->left + swatch->width / 2;
  const int32_t y = swatch->top + swatch->height / 2;
  InjectPointerKW(window, kKWPointerPress, x, y, kKWQualLeft);
  InjectPointerKW(window, kKWPointerRelease, x, y, kKWQualLeft | kKWQualControl);
  EXPECT_EQ(transient, 1);
  EXPECT_EQ(palette_->GetBoxColor(1), 0x00FF00u);
  SetColorPickerHookZP([](KWFloatRGB* colour, int32_t, int32_t, int32_t isTransient) -> int32_t {
    transient = isTransient;
    *colour = KWFloatRGB{0.0, 0.0, 1.0, 1.0};
    return 1;
  });
  InjectPointerKW(window, kKWPointerPress, x, y, kKWQualLeft);
  InjectPointerKW(window, kKWPointerRelease, x, y, kKWQualLeft);
  EXPECT_EQ(transient, 0);
  EXPECT_EQ(palette_->GetBoxColor(1), 0x0000FFu);
  SetColorPickerHookZP(previous);
  palette_->Close(0);
  views_->SetScreenMode(false);
}

}  // namespace
