// Navigation in the application as `vandrel` starts it on the example workspace (Qt's
// offscreen platform): the toolbar shows the operator view's tools, the magnifier zooms at a
// click, the compare tool lays out a divider, and Back and Forward bring earlier views back.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>

#include <memory>
#include <string>

#include "app/host_app.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "platform/kw/env.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "display/display_generator.h"
#include "viewer/operator_view.h"
#include "viewer/pan_tool.h"
#include "viewer/ruler.h"
#include "viewer/tool_manager.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

class NavigationAppTest : public started_app::StartedAppTest {
 protected:
  void SetUp() override {
    StartedAppTest::SetUp();
    ASSERT_NE(views_, nullptr);
    pane_ = views_->GetPane(0);
    ASSERT_NE(pane_, nullptr);
    ASSERT_NE(pane_->Gadget(), nullptr);
    view_ = views_->GetCurrentView();
    ASSERT_NE(view_, nullptr);
    tools_ = app_->GetToolManager();
  }
  std::pair<int32_t, int32_t> PalettePoint(double x, double y) const {
    view_->DoctoViewCoords(&x, &y);
    return {pane_->Gadget()->left + pane_->GetRect().left + static_cast<int32_t>(x),
            pane_->Gadget()->top + pane_->GetRect().top + static_cast<int32_t>(y)};
  }
  ZPOperator* Shown() const {
    ZPView* view = pane_->GetView();
    return view && view->GetRoute() ? view->GetRoute()->GetOperator() : nullptr;
  }

  ZPViewPane* pane_ = nullptr;
  ZPView* view_ = nullptr;
  ZPToolManager* tools_ = nullptr;
};

TEST_F(NavigationAppTest, TheToolbarShowsTheViewsTools) {
  ZPToolbarPalette* toolbar = views_->GetToolbarPalette();
  ASSERT_NE(toolbar, nullptr);
  ASSERT_TRUE(RunUntil([&] { return !toolbar->GetButtons().empty(); }));
  // Pan, magnifier and the compare pair on one button come first.
  bool pan = false;
  bool zoom = false;
  bool compare = false;
  for (const auto& button : toolbar->GetButtons()) {
    pan = pan || button->GetTool()->GetToolID() == 4;
    zoom = zoom || button->GetTool()->GetToolID() == 3;
    compare = compare || (button->GetTool()->GetToolID() == 5 && !button->GetGroupedTools().empty()) ||
              (button->GetTool()->GetToolID() == 6 && !button->GetGroupedTools().empty());
  }
  EXPECT_TRUE(pan);
  EXPECT_TRUE(zoom);
  EXPECT_TRUE(compare);
  int32_t selected = 0;
  for (const auto& button : toolbar->GetButtons())
    if (button->IsSelected()) {
      ++selected;
      EXPECT_TRUE(button->GetTool() == tools_->GetCurrentTool() ||
                  button->GetCurrentTool() == tools_->GetCurrentTool());
    }
  EXPECT_EQ(selected, tools_->GetCurrentTool() ? 1 : 0);

  // On screen the selected button has the selected background, the others the button's.
  started_app::Grab grab(toolbar->GetPalette());
  ASSERT_TRUE(grab.Valid());
  const auto colour = [](uint32_t c) {
    const uint32_t rgb = ResolveColorKW(c);
    return started_app::Rgb{static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                            static_cast<int>(rgb & 0xFF)};
  };
  for (const auto& button : toolbar->GetButtons()) {
    KWItem* item = button->GetItem();
    ASSERT_NE(item, nullptr);
    const started_app::Rgb shown = grab.At(item->left + 3, item->top + 3);
    const started_app::Rgb expected = colour(button->IsSelected() ? 0xff000011u : 0xff00000au);
    EXPECT_TRUE(started_app::Near(shown, expected, 2))
        << button->GetTool()->GetToolID() << ": " << started_app::Text(shown) << " instead of "
        << started_app::Text(expected);
    // A grouped button carries the triangle mark in its bottom-right corner.
    const started_app::Rgb corner =
        grab.At(item->left + item->width - 3, item->top + item->height - 3);
    EXPECT_EQ(started_app::Near(corner, colour(0xff000007u), 2),
              !button->GetGroupedTools().empty())
        << button->GetTool()->GetToolID() << ": " << started_app::Text(corner);
  }
}

// The current tool's options show in the toolbar's window below the buttons: the magnifier's
// zoom pop-up while it is current, nothing there for the pan tool, which has no options.
TEST_F(NavigationAppTest, TheToolbarShowsTheCurrentToolsOptions) {
  ZPToolbarPalette* toolbar = views_->GetToolbarPalette();
  ASSERT_NE(toolbar, nullptr);
  ASSERT_TRUE(RunUntil([&] { return !toolbar->GetButtons().empty(); }));
  tools_->SetCurrentToolID(3);
  ZPTool* magnifier = tools_->GetCurrentTool();
  ASSERT_NE(magnifier, nullptr);
  KWPalette* options = magnifier->GetOptionsPalette();
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(toolbar->GetShownOptions(), options);
  EXPECT_EQ(options->host, toolbar->GetPalette());
  EXPECT_TRUE(options->subShown);
  KWItem* zoom = options->FindItem(1);
  ASSERT_NE(zoom, nullptr);
  for (const auto& button : toolbar->GetButtons())
    EXPECT_GE(options->subTop, button->GetItem()->top + button->GetItem()->height);

  const started_app::Rgb background = [] {
    const uint32_t rgb = GetStylePenKW(kKWPenWindowBackground);
    return started_app::Rgb{static_cast<int>(rgb >> 16 & 0xFF),
                            static_cast<int>(rgb >> 8 & 0xFF), static_cast<int>(rgb & 0xFF)};
  }();
  // Pixels of the zoom pop-up's rectangle that are not the window's background.
  const auto drawn = [&] {
    started_app::Grab grab(toolbar->GetPalette());
    int32_t count = 0;
    for (int32_t y = zoom->top; y < zoom->top + zoom->height; ++y)
      for (int32_t x = zoom->left; x < zoom->left + zoom->width; ++x) {
        const int32_t gx = options->subLeft + x;
        const int32_t gy = options->subTop + y;
        if (grab.Contains(gx, gy) && !started_app::Near(grab.At(gx, gy), background, 2))
          ++count;
      }
    return count;
  };
  EXPECT_GT(drawn(), zoom->width) << "the zoom pop-up is drawn in the toolbar";

  tools_->SetCurrentToolID(4);
  EXPECT_FALSE(options->subShown);
  EXPECT_NE(toolbar->GetShownOptions(), options);
  EXPECT_EQ(drawn(), 0) << "the magnifier's options went with it";
}

TEST_F(NavigationAppTest, AMagnifierClickDoublesTheZoom) {
  tools_->SetCurrentToolID(3);
  ASSERT_EQ(tools_->GetCurrentToolID(), 3u);
  const double before = view_->GetZoom();
  KWPalette* palette = views_->GetPanePalette(0);
  const auto [px, py] = PalettePoint(200, 100);
  InjectPointerKW(palette, kKWPointerPress, px, py, kKWQualLeft);
  InjectPointerKW(palette, kKWPointerRelease, px, py, kKWQualLeft);
  EXPECT_DOUBLE_EQ(view_->GetZoom(), before >= 1.0 ? before + 1.0 : before * 2.0)
      << "from " << before;
}

// With the rulers shown the title is drawn inside them: a right-click on it, where it shows,
// brings up the view's menu and is no press of the view's (which hands the right button's
// press to the pan tool until its release, which the menu, up by then, takes).
TEST_F(NavigationAppTest, WithRulersARightClickOnTheTitleBringsTheMenuNotAPan) {
  auto* view = dynamic_cast<ZPBitmapView*>(view_);
  ASSERT_NE(view, nullptr);
  tools_->SetCurrentToolID(3);
  ASSERT_EQ(tools_->GetCurrentToolID(), 3u);
  if (!view->GetRuler()->GetShow()) {
    ASSERT_TRUE(
        qt_input::ChooseMenuItem({"View", "Window", "Grid, Guides and Rulers", "Show Rulers"}));
  }
  const ZPDisplayGenerator* generator = view->GetDisplayGenerator();
  ASSERT_NE(generator, nullptr);
  KWRectT<int32_t> title;
  ASSERT_TRUE(RunUntil([&] {
    view_->GetTitleRect(&title);
    return generator->GetRulerSize() > 0 && title.width > 0;
  })) << "no rulers or no title";
  // The middle of the title as drawn: the ruler's thickness and 4 pixels in from the corner.
  const int32_t inset = generator->GetRulerSize() + 4;
  const QPoint middle(pane_->GetRect().left + inset + title.width / 2,
                      pane_->GetRect().top + inset + title.height / 2);
  QWidget* widget = qt_input::ItemWidget(pane_->Gadget());
  ASSERT_NE(widget, nullptr);
  static int32_t menus = 0;
  menus = 0;
  const KWContextMenuHook previous = SetContextMenuHookKW([](KWMenu*) -> uint32_t {
    ++menus;
    return 0;
  });
  qt_input::Press(widget, middle, {}, Qt::RightButton);
  EXPECT_EQ(tools_->GetCurrentToolID(), 3u) << "the press went to the pan tool";
  qt_input::Release(widget, middle, {}, Qt::RightButton);
  RunUntil([] { return menus > 0; });
  SetContextMenuHookKW(previous);
  EXPECT_EQ(menus, 1) << "no menu came up";
}

TEST_F(NavigationAppTest, APanDragMovesTheFrameByTheDrag) {
  tools_->SetCurrentToolID(4);
  ASSERT_EQ(tools_->GetCurrentToolID(), 4u);
  double beforeX = 0;
  double beforeY = 0;
  view_->GetPan(&beforeX, &beforeY);
  double sx = 1;
  double sy = 1;
  view_->GetScale(&sx, &sy);
  // From the middle of the pane, the way the window system reports a drag: in steps.
  KWPalette* palette = views_->GetPanePalette(0);
  const KWRectT<int32_t>& rect = pane_->GetRect();
  const int32_t x = pane_->Gadget()->left + rect.left + rect.width / 2;
  const int32_t y = pane_->Gadget()->top + rect.top + rect.height / 2;
  InjectPointerKW(palette, kKWPointerPress, x, y, kKWQualLeft);
  for (int32_t step = 1; step <= 3; ++step)
    InjectPointerKW(palette, kKWPointerMove, x + 10 * step, y + 20 * step / 3, kKWQualLeft);
  InjectPointerKW(palette, kKWPointerRelease, x + 30, y + 20, kKWQualLeft);
  double afterX = 0;
  double afterY = 0;
  view_->GetPan(&afterX, &afterY);
  EXPECT_NEAR(afterX - beforeX, 30 / sx, 1e-9);
  EXPECT_NEAR(afterY - beforeY, 20 / sy, 1e-9);
}

TEST_F(NavigationAppTest, ChoosingTheCompareToolShowsADivider) {
  auto* view = dynamic_cast<ZPOperatorView*>(view_);
  ASSERT_NE(view, nullptr);
  tools_->SetCurrentToolID(5);
  ASSERT_EQ(tools_->GetCurrentToolID(), 5u);
  const ZPBitmapCompareTool::CompareData& data = view->GetCompareData();
  EXPECT_EQ(data.active, 1);
  EXPECT_EQ(data.mode, 2);
  EXPECT_GT(data.regionA.width, 0);
  EXPECT_GT(data.regionB.width, 0);
  EXPECT_NE(data.compareOperator, nullptr);
}

// The compare tool's "use fixed frame" toggle shows a pin, leaning while the comparison frame
// follows the current one and upright once it is fixed; a click on it fixes the frame.
TEST_F(NavigationAppTest, TheFixedFrameToggleShowsAPinAndFixesTheFrame) {
  auto* view = dynamic_cast<ZPOperatorView*>(view_);
  ASSERT_NE(view, nullptr);
  tools_->SetCurrentToolID(5);
  ZPTool* tool = tools_->GetCurrentTool();
  ASSERT_NE(tool, nullptr);
  ASSERT_TRUE(RunUntil([&] { return tool->GetOptionsPalette() != nullptr; }));
  PushCurrentPaletteKW(tool->GetOptionsPalette());
  KWItem* toggle = FindItemKW(ZPBitmapCompareTool::kFixedFrameGadget);
  PopCurrentPaletteKW();
  ASSERT_NE(toggle, nullptr);
  QAbstractButton* button = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    button = qt_input::ItemWidget<QAbstractButton>(toggle);
    return button != nullptr && button->isVisible();
  }));
  ASSERT_FALSE(button->icon().isNull());
  const auto image = [](int id) {
    QPixmap pixmap;
    pixmap.load(QString::fromStdString(GetEnvKW().appFolder + "/Data/Images/" +
                                       std::to_string(id) + ".png"));
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  };
  const auto shown = [&](QIcon::State state) {
    const QSize size = image(1100).size();
    return button->icon().pixmap(size, QIcon::Normal, state).toImage().convertToFormat(
        QImage::Format_ARGB32);
  };
  EXPECT_EQ(shown(QIcon::Off), image(1100));
  EXPECT_EQ(shown(QIcon::On), image(1101));
  EXPECT_FALSE(button->isChecked());

  const ZPBitmapCompareTool::CompareData& data = view->GetCompareData();
  ASSERT_EQ(data.useFixedFrame, 0);
  qt_input::Click(button, qt_input::Middle(button));
  EXPECT_EQ(data.useFixedFrame, 1);
  EXPECT_TRUE(button->isChecked());
}

TEST_F(NavigationAppTest, BackAndForwardBringTheViewsAgain) {
  ZPOperator* gain = Shown();
  ASSERT_NE(gain, nullptr);
  MinNode* first = gain->GetInputs().lh_Head.ln_Succ;
  ASSERT_TRUE(first && first->ln_Succ);
  ZPOperator* footage = ZPOperatorReference::FromLink(first)->GetOperator();
  ASSERT_NE(footage, nullptr);
  ZPRoutePtr route(app_->GetRouteManager()->CreateEasyRoute(footage));
  views_->ShowOperator(route.get(), 0x1, false);
  ASSERT_EQ(Shown(), footage);
  EXPECT_EQ(views_->BackHistoryEnabled(), 1);

  views_->ActionFunc(32, nullptr);
  EXPECT_EQ(Shown(), gain);
  EXPECT_EQ(views_->ForwardHistoryEnabled(), 1);
  views_->ActionFunc(33, nullptr);
  EXPECT_EQ(Shown(), footage);
}

}  // namespace
