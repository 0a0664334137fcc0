// The expression browser in the application as `vandrel` starts it: opened on the gain's red
// channel of the example workspace, it offers the one-channel presets the application ships,
// shows their plots in its window, and a double click on a preset confirms with it.

#include <gtest/gtest.h>

#include <QScrollBar>

#include <cstdint>
#include <string>
#include <vector>

#include "channels/channel_folder.h"
#include "channels/expression_presets.h"
#include "channels/script_engine.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "document/script_manager.h"
#include "palettes/expression_browser.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using started_app::Grab;
using started_app::Rgb;

class ExpressionBrowserAppTest : public started_app::StartedAppTest {
 protected:
  void TearDown() override {
    SetModalHookKW(previous_);
    StartedAppTest::TearDown();
  }

  // What the user sees and does in the open browser.
  static inline std::vector<std::string> gCategories;
  static inline std::vector<int32_t> gListed;
  static inline std::vector<int32_t> gInk;
  static void Drive(KWCPalette* dialog) {
    auto* browser = dynamic_cast<ZPExpressionBrowser*>(dialog);
    if (!browser || !browser->GetPalette()) return;
    for (const KWCString& name : browser->GetModel().GetCategoryNames())
      gCategories.emplace_back(name.Get());
    gListed = browser->GetModel().GetListed();
    KWPalette* palette = browser->GetPalette();
    KWItem* list = palette->FindItem(ZPExpressionBrowser::kListGadget);
    if (!list) return;
    browser->RedrawList();
    Grab grab(palette);
    const int32_t cellWidth = ExpressionCellWidthZP(list->width);
    const Rgb background{static_cast<int>((WindowBackgroundColorKW() >> 16) & 0xff),
                         static_cast<int>((WindowBackgroundColorKW() >> 8) & 0xff),
                         static_cast<int>(WindowBackgroundColorKW() & 0xff)};
    // Ink inside each cell's plot, away from its border and its axes.
    for (int32_t place = 0; place < 2 && grab.Valid(); ++place) {
      const int32_t left = list->left + 2 + place * (cellWidth + 5) + 2;
      const int32_t top = list->top + 2 + 2;
      int32_t ink = 0;
      for (int32_t y = top + 1; y < top + 96 - 1; ++y)
        for (int32_t x = left + 1; x < left + cellWidth - 4 - 1; ++x) {
          if (x == left + 10 || y == list->top + 2 + 88 || !grab.Contains(x, y)) continue;
          ink += !started_app::Near(grab.At(x, y), background, 8);
        }
      gInk.push_back(ink);
    }
    // A double click on the second cell.
    InjectPointerKW(palette, kKWPointerPress, list->left + 2 + cellWidth + 5 + 20,
                    list->top + 20, kKWQualLeft | kKWQualDoubleClick);
  }

  // Drags the list's scroll bar to its end, then double-clicks the top cell there.
  static inline int32_t gScroll = -1;
  static inline int32_t gScrollMaximum = -1;
  static void ScrollAndPick(KWCPalette* dialog) {
    auto* browser = dynamic_cast<ZPExpressionBrowser*>(dialog);
    KWPalette* palette = browser ? browser->GetPalette() : nullptr;
    if (!palette) return;
    gListed = browser->GetModel().GetListed();
    KWItem* list = palette->FindItem(ZPExpressionBrowser::kListGadget);
    KWItem* bar = palette->FindItem(ZPExpressionBrowser::kListScroll);
    auto* scroll = bar ? qt_input::ItemWidget<QScrollBar>(bar) : nullptr;
    constexpr uint32_t kList = ZPExpressionBrowser::kListGadget;
    if (!scroll || !list || !qt_input::ItemWidget(list)) return;
    gScrollMaximum = scroll->maximum();
    qt_input::DragScrollBarThumb(scroll, scroll->height());
    gScroll = browser->GetModel().GetScroll();
    // A click selects and shows the preset's parameters, which lays the window out anew:
    // each press goes to the list's widget as it is then.
    const auto canvasNow = [&] { return qt_input::ItemWidget(palette->FindItem(kList)); };
    const QPoint top(20, 20);
    qt_input::Press(canvasNow(), top);
    qt_input::Release(canvasNow(), top);
    // The double click confirms the dialog: nothing follows it.
    qt_input::SendMouse(canvasNow(), QEvent::MouseButtonDblClick, top, Qt::LeftButton,
                        Qt::LeftButton);
  }

  KWModalHook previous_ = nullptr;
};

TEST_F(ExpressionBrowserAppTest, OneChannelPresetsOnTheGainsRedChannel) {
  ASSERT_NE(views_, nullptr);
  ZPViewPane* pane = views_->GetViewerPane(0);
  ASSERT_NE(pane, nullptr);
  const ZPRouteDesc* route = pane->GetView() ? pane->GetView()->GetRoute() : nullptr;
  ZPOperator* gain = route ? route->GetOperator() : nullptr;
  ASSERT_NE(gain, nullptr);
  ChannelHeader* red = gain->GetRootChannel()->FindChannel(KWCString("Red Gain"));
  ASSERT_NE(red, nullptr);

  ZPExpressionGenerator generator({red});
  ZPScriptEngine* engine = app_->GetScriptManager()->GetScriptEngine();
  ASSERT_NE(engine, nullptr);
  previous_ = SetModalHookKW(&Drive);
  ZPExpressionBrowser browser(generator, engine, 60);
  EXPECT_EQ(browser.DoModal(), 1);

  EXPECT_EQ(gCategories, (std::vector<std::string>{"All Categories", "Waves", "Ramps"}));
  ZPExpressionPresets& presets = *generator.GetPresets();
  ASSERT_GE(gListed.size(), 2u);
  for (int32_t index : gListed) {
    const ZPExpressionPresets::Category* category =
        presets.FindCategory(presets.GetTemplate(index)->categoryId);
    ASSERT_NE(category, nullptr) << presets.GetTemplate(index)->name.Get();
    EXPECT_EQ(category->channelCount, 1) << presets.GetTemplate(index)->name.Get();
  }
  ASSERT_EQ(gInk.size(), 2u);
  EXPECT_GT(gInk[0], 30);
  EXPECT_GT(gInk[1], 30);
  EXPECT_EQ(browser.GetSelected(), gListed[1]);
}

// With more presets than the list shows, its scroll bar's thumb dragged to the end brings the
// last rows in: a double click at the list's top then picks a preset of the third row.
TEST_F(ExpressionBrowserAppTest, DraggingTheListsScrollBarBringsLaterPresetsIn) {
  ASSERT_NE(views_, nullptr);
  ZPViewPane* pane = views_->GetViewerPane(0);
  ASSERT_NE(pane, nullptr);
  const ZPRouteDesc* route = pane->GetView() ? pane->GetView()->GetRoute() : nullptr;
  ZPOperator* gain = route ? route->GetOperator() : nullptr;
  ASSERT_NE(gain, nullptr);
  ChannelHeader* red = gain->GetRootChannel()->FindChannel(KWCString("Red Gain"));
  ASSERT_NE(red, nullptr);

  ZPExpressionGenerator generator({red});
  ZPExpressionPresets& presets = *generator.GetPresets();
  // Four copies of the first wave: four rows of one-channel presets, of which two show.
  const int32_t first = presets.FindTemplate("Sine");
  ASSERT_GE(first, 0);
  for (int32_t k = 0; k < 4; ++k) {
    int32_t index = -1;
    ASSERT_EQ(presets.NewTemplate(presets.GetTemplate(first), &index), 1);
  }
  ZPScriptEngine* engine = app_->GetScriptManager()->GetScriptEngine();
  ASSERT_NE(engine, nullptr);
  previous_ = SetModalHookKW(&ScrollAndPick);
  ZPExpressionBrowser browser(generator, engine, 60);
  EXPECT_EQ(browser.DoModal(), 1);

  ASSERT_EQ(gListed.size(), 8u);
  // Four rows of 125 pixels under a 2-pixel margin, in a list two rows and 4 pixels high.
  EXPECT_EQ(gScrollMaximum, 2 + 4 * 125 - (2 * 125 + 4));
  EXPECT_EQ(gScroll, gScrollMaximum);
  EXPECT_EQ(browser.GetSelected(), gListed[4]);
}

}  // namespace
