// The timeline palette as a person sees it, over two operators: its row list and time bars
// grabbed from the palette's window on the offscreen platform, with text measured but not
// drawn, against a reference picture; and where its items lie in the tall and the short
// layout, with text as narrow as the fixed metrics and as wide as a desktop's font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "channels/channel_engine.h"
#include "channels/marker_list.h"
#include "platform/kw/display_info.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/support/fixed_text_metrics.h"
#include "tests/support/picture_compare.h"
#include "tests/timeline/timeline_fixture.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_input_context.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_palette.h"
#include "viewer/view_manager.h"

namespace {

using P = TLTimelinePalette;

// Text wider than the fixed gadget metrics were made for, as a desktop's font is: eleven
// pixels a byte, while the average character width stays the narrow one. The previous hooks
// go back when it goes.
class WideTextMetrics {
 public:
  WideTextMetrics() : previous_(SetDisplayHooksKW(nullptr)) {
    KWDisplayHooks hooks = previous_;
    hooks.textWidth = [](int32_t, const char* text) {
      return static_cast<int32_t>(11 * std::strlen(text));
    };
    SetDisplayHooksKW(&hooks);
  }
  ~WideTextMetrics() { SetDisplayHooksKW(&previous_); }
  WideTextMetrics(const WideTextMetrics&) = delete;
  WideTextMetrics& operator=(const WideTextMetrics&) = delete;

 private:
  KWDisplayHooks previous_;
};

class TimelinePalettePicture : public TimelineTreeTest {
 protected:
  int32_t WithUserInterface() const override { return 1; }
  void SetUp() override {
    ResetStylePensKW();
    TimelineTreeTest::SetUp();
    if (HasFatalFailure()) return;
    views_ = app_->GetViewManager();
    ASSERT_NE(views_, nullptr);
    savedContainer_ = views_->GetContainer(kPaletteTimeline);
    views_->SetContainer(kPaletteTimeline, 0, nullptr);
    // The test's own palette: the view manager's is made by the application's start-up.
    views_->SetTimelinePalette(std::make_unique<TLTimelinePalette>());
    palette_ = views_->GetTimelinePalette();
    ASSERT_NE(palette_, nullptr);
  }
  void TearDown() override {
    Close();
    if (views_ != nullptr) views_->SetContainer(kPaletteTimeline, 0, savedContainer_);
    TimelineTreeTest::TearDown();
  }
  // Builds the palette's window as the platform does when it opens; `docked`, as a docked
  // palette's window is (its layout then follows the container).
  void Open(bool docked = false) {
    KWPalette* window = InitPaletteKW("Timeline", nullptr);
    ASSERT_NE(window, nullptr);
    if (docked) {
      window->windowFlags |= kKWWindowDocked;
      palette_->SetPalette(window);
    }
    palette_->BuildUI(0, 0);
    EndPaletteKW(0, nullptr, nullptr);
    palette_->SetPalette(window);
    ASSERT_NE(window->FindItem(P::kItemGadget), nullptr);
  }
  void Close() {
    if (palette_ == nullptr || palette_->GetPalette() == nullptr) return;
    KWPalette* window = palette_->GetPalette();
    palette_->DestroyUI();
    palette_->SetPalette(nullptr);
    ClosePaletteKW(window);
  }
  KWItem* Item(uint32_t id) { return palette_->GetPalette()->FindItem(id); }

  // The sizes the palette's rule gives: the gadget width W and list width L from the spacing
  // u, the standard button bw x bh and the average character width c, at least 480 and 240
  // pixels (the buttons here are smaller than the rule was made for); the height H of the
  // list and the time bars, tall or short.
  struct Sizes {
    int32_t w, l, h;
  };
  static Sizes Expected(bool tall) {
    const int32_t u = GetStyleMetricKW(kKWMetricGadgetSpacing);
    int32_t bw = 0;
    int32_t bh = 0;
    GetGadgetSizeKW(kKWItemButton, 2, &bw, &bh);
    const int32_t c = AverageCharWidthKW();
    const int32_t w = std::max(7 * u + 8 * bw - 35 * c - 32, 480);
    const int32_t l = std::max(7 * u + 8 * bw - w - 15, 240);
    const int32_t h = tall ? 12 * bh + 11 * u - 16 : 10 * (CharHeightKW() + 2) + 4;
    return {w, l, h};
  }
  // The items' sizes and their places relative to one another.
  void CheckItems(const Sizes& s) {
    KWItem* list = Item(P::kItemList);
    KWItem* rowScroll = Item(P::kItemRowScroll);
    KWItem* gadget = Item(P::kItemGadget);
    KWItem* up = Item(P::kItemRootUp);
    KWItem* listScroll = Item(P::kItemListScroll);
    KWItem* timeSlider = Item(P::kItemTimeSlider);
    ASSERT_TRUE(list && rowScroll && gadget && up && listScroll && timeSlider);
    EXPECT_EQ(gadget->width, s.w);
    EXPECT_EQ(gadget->height, s.h);
    EXPECT_EQ(list->width, s.l);
    EXPECT_EQ(list->height, s.h);
    EXPECT_EQ(rowScroll->width, 16);
    EXPECT_EQ(rowScroll->height, std::max(s.h - 30, 16));
    EXPECT_EQ(up->width, 16);
    EXPECT_EQ(up->height, 16);
    EXPECT_EQ(listScroll->width, s.l);
    EXPECT_EQ(timeSlider->width, s.w);
    // List, its scroll bar, the time bars side by side on one top; each slider below its own.
    EXPECT_EQ(rowScroll->top, list->top);
    EXPECT_EQ(gadget->top, list->top);
    EXPECT_GT(rowScroll->left, list->left + list->width - 1);
    EXPECT_GT(gadget->left, rowScroll->left + rowScroll->width - 1);
    EXPECT_EQ(up->left, rowScroll->left);
    EXPECT_GE(up->top, rowScroll->top + rowScroll->height);
    EXPECT_EQ(listScroll->left, list->left);
    EXPECT_GE(listScroll->top, list->top + list->height);
    EXPECT_EQ(timeSlider->left, gadget->left);
    EXPECT_GE(timeSlider->top, gadget->top + gadget->height);
    // The buttons below the list and the time bars.
    for (uint32_t id : {P::kItemViewMode, P::kItemAddKey, P::kItemInterpolation,
                        P::kItemExtrapolationAfter}) {
      ASSERT_NE(Item(id), nullptr) << id;
      EXPECT_GE(Item(id)->top, timeSlider->top + timeSlider->height) << id;
    }
  }

  // Every button, check box, popup and caption below the time bars at least as wide as its
  // text (a popup as its widest name), no two items overlapping, and all of them within the width of the list and
  // the time bars.
  void CheckButtonsFit() {
    KWItem* list = Item(P::kItemList);
    KWItem* gadget = Item(P::kItemGadget);
    ASSERT_TRUE(list && gadget);
    const int32_t left = list->left;
    const int32_t right = gadget->left + gadget->width;
    const auto& items = palette_->GetPalette()->GetItems();
    KWItem* timeSlider = Item(P::kItemTimeSlider);
    ASSERT_NE(timeSlider, nullptr);
    int32_t texts = 0;
    for (const auto& item : items) {
      const uint32_t id = item->id;
      EXPECT_GE(item->left, left) << id;
      EXPECT_LE(item->left + item->width, right) << id;
      EXPECT_GE(item->top, 0) << id;
      // The root and options buttons beside the list keep the scroll bar's width.
      if (item->top < timeSlider->top + timeSlider->height) continue;
      int32_t text = 0;
      switch (item->kind) {
        case kKWItemButton:
        case kKWItemToggle:
        case kKWItemCheck:
        case kKWItemLabel: text = TextWidthOfKW(item->label.c_str()); break;
        case kKWItemCycle:
          EXPECT_FALSE(item->choices.empty()) << id;
          for (const std::string& name : item->choices)
            text = std::max(text, TextWidthOfKW(name.c_str()));
          break;
        default: continue;
      }
      ++texts;
      EXPECT_GE(item->width, text) << id << " " << item->label;
    }
    EXPECT_GE(texts, 20);
    for (size_t i = 0; i < items.size(); ++i)
      for (size_t j = i + 1; j < items.size(); ++j) {
        const KWItem& a = *items[i];
        const KWItem& b = *items[j];
        const bool apart = a.left + a.width <= b.left || b.left + b.width <= a.left ||
                           a.top + a.height <= b.top || b.top + b.height <= a.top;
        EXPECT_TRUE(apart) << a.id << " overlaps " << b.id;
      }
  }
  // Opens the palette in the tall layout (floating) or the short one (docked in a container
  // lower than the tall height) and checks the rule of both.
  void OpenAndCheck(bool tall) {
    KWWindow container;
    container.rect.height = 100;
    views_->SetContainer(kPaletteTimeline, 0, tall ? nullptr : &container);
    Open(!tall);
    ASSERT_EQ(palette_->IsTallLayout(), tall ? 1 : 0);
    CheckItems(Expected(tall));
    CheckButtonsFit();
    // The rows keep their order: the editing buttons below the view's, the interpolation
    // below those; in the tall layout the extrapolation items a row of their own.
    EXPECT_GT(Item(P::kItemAddKey)->top, Item(P::kItemViewMode)->top);
    EXPECT_GT(Item(P::kItemInterpolation)->top, Item(P::kItemQuickPickRel)->top);
    if (tall) {
      EXPECT_GT(Item(P::kItemExtrapolationBefore)->top, Item(P::kItemMathOps)->top);
    }
    // A caption starts the row of the popup it names.
    for (auto [caption, popup] : {std::pair{P::kItemInterpolationLabel, P::kItemInterpolation},
                                  {P::kItemExtrapolationBeforeLabel, P::kItemExtrapolationBefore},
                                  {P::kItemExtrapolationAfterLabel, P::kItemExtrapolationAfter}}) {
      EXPECT_LT(Item(caption)->left, Item(popup)->left) << caption;
      EXPECT_LT(Item(popup)->top, Item(caption)->top + Item(caption)->height) << caption;
    }
  }

  vandrel_test::FixedTextMetrics metrics_;
  ZPViewManager* views_ = nullptr;
  KWWindow* savedContainer_ = nullptr;
  TLTimelinePalette* palette_ = nullptr;
};

// Floating (no timeline container) the layout is tall: the view's buttons, the editing buttons,
// the interpolation items and the extrapolation items each start a row. Docked in a container
// lower than the tall height the layout is short: the list is ten rows high and the
// extrapolation items follow the interpolation ones. At the fixed metrics every row fits
// the palette's width.
TEST_F(TimelinePalettePicture, ItemsLieWhereTheRuleSaysInBothLayouts) {
  for (bool tall : {true, false}) {
    SCOPED_TRACE(tall ? "tall" : "short");
    OpenAndCheck(tall);
    if (!tall) {
      EXPECT_EQ(Item(P::kItemExtrapolationBefore)->top, Item(P::kItemInterpolation)->top);
      EXPECT_EQ(Item(P::kItemZoomFit)->top, Item(P::kItemViewMode)->top);
    }
    Close();
  }
  views_->SetContainer(kPaletteTimeline, 0, nullptr);
}

// In a font wider than the gadget metrics were made for, the items grow with their text and
// the rows that no longer fit wrap inside the palette's width, which stays what its rule says.
TEST_F(TimelinePalettePicture, WideTextWidensTheItemsAndWrapsTheRows) {
  WideTextMetrics wide;
  for (bool tall : {true, false}) {
    SCOPED_TRACE(tall ? "tall" : "short");
    OpenAndCheck(tall);
    EXPECT_GT(Item(P::kItemZoomFit)->top, Item(P::kItemViewMode)->top);
    Close();
  }
  views_->SetContainer(kPaletteTimeline, 0, nullptr);
}

// Two operators' rows beside their time bars: a bar with its media range and a marker, keys
// (one selected), a folder summary, an expression row, the current frame; text measured, not
// drawn.
TEST_F(TimelinePalettePicture, ListAndTimeBarsMatchTheReference) {
  rows_->UnfoldAll();
  b_->trims[fb_] = TrimInfo{kTrimMediaLimited | kTrimSlip, 5, 20, 2, 30};
  fb_->SetCanAddMarkers(1, 0);
  fb_->GetMarkerList()->AddMarker(12.0);
  Keys(v1_, {3, 8, 14});
  Keys(sk_, {4, 12});
  Keys(k_, {0, 20});
  v2_->CreateExpression();
  SetTime(10.0);
  Open();
  app_->GetViewManager()->SetCurrentInputContext(timeline_->GetInputContext());
  ChannelData* second = GetKeyframe(v1_, 8);
  ASSERT_NE(second, nullptr);
  TLAddSelectionNode(timeline_, v1_, second, TimelineSelectionNode::kKey);
  timeline_->SetGraphView(0);
  timeline_->pixelsPerFrame = 10.0;
  timeline_->scroll = 0;
  rows_->SetRoot(nullptr, ZPFoldEntryListManager::kEmptyRootShowsAll);
  rows_->UnfoldAll();
  palette_->GetListGadget()->SetTopEntry(0, false);
  rows_->SelectEntry(Row(v1_), false, false);
  RedrawTimeline(timeline_);
  UpdateItemKW(Item(P::kItemList));

  KWNativeBitmap* grab = GrabPaletteKW(palette_->GetPalette());
  ASSERT_NE(grab, nullptr);
  KWItem* list = Item(P::kItemList);
  KWItem* gadget = Item(P::kItemGadget);
  const int32_t left = list->left;
  const int32_t top = list->top;
  const int32_t width = gadget->left + gadget->width - left;
  const int32_t height = gadget->height;
  ASSERT_LE(left + width, grab->width);
  ASSERT_LE(top + height, grab->height);
  KWNativeBitmap* area = AllocNativeBitmapKW(32, width, height);
  ASSERT_NE(area, nullptr);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      SetNativePixelKW(area, x, y, GetNativePixelKW(grab, left + x, top + y));
  FreeNativeBitmapKW(grab);
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(area, "timeline/timeline_palette.png"));
  FreeNativeBitmapKW(area);
  ClearAllSelections(timeline_);
  app_->GetViewManager()->SetCurrentInputContext(nullptr);
}

}  // namespace
