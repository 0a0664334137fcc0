// The view-LUT palette in the application as `vandrel` starts it (Qt's offscreen platform) on
// the example workspace, whose pane 0 shows the gain's frame without a LUT: "Use LUT" gives the
// view slot 1 (an identity), the method shows its groups, and the Ramps test pattern takes the
// pane over until "Off" gives the frame back. Checked on grabs of the main window's client
// area.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "display/bit_depth_params.h"
#include "display/view_lut.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_manager.h"
#include "document/workspace.h"
#include "palettes/lut_editor.h"
#include "timeline/axis.h"
#include "palettes/view_lut_controller.h"
#include "palettes/view_lut_palette.h"
#include "platform/kw/menu.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/picture_compare.h"
#include "tests/support/qt_input.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using started_app::Grab;
using started_app::Near;
using started_app::Rgb;
using started_app::Text;

constexpr Rgb kGainedColour = {204, 102, 51};

class ViewLutPaletteAppTest : public started_app::StartedAppTest {
 protected:
  // Pixel (x, y) of pane 0's display bitmap in a grab of the client area.
  Rgb PaneAt(int32_t x, int32_t y) const {
    ZPViewPane* pane = views_->GetPane(0);
    const KWWindow* container = views_->GetPaneContainer(0);
    Grab grab(GrabAppClientAreaKW());
    const int32_t gx = container->rect.left + pane->Gadget()->left + pane->GetRect().left + x;
    const int32_t gy = container->rect.top + pane->Gadget()->top + pane->GetRect().top + y;
    if (!grab.Contains(gx, gy))
      return {-1, -1, -1};
    return grab.At(gx, gy);
  }
  Rgb Centre() const {
    ZPView* view = views_->GetPane(0)->GetView();
    double x = 320;
    double y = 180;
    view->DoctoViewCoords(&x, &y);
    return PaneAt(static_cast<int32_t>(x), static_cast<int32_t>(y));
  }
  // The LUT editor's item cut out of a grab of the palette's window; null before it shows.
  static KWNativeBitmap* GrabEditor(ZPViewLutPalette* palette) {
    KWPalette* window = palette->GetPalette();
    if (!window)
      return nullptr;
    const KWItem* item = window->FindItem(kLutEditorGadgetId);
    Grab grab(window);
    if (!item || !grab.Contains(item->left, item->top) ||
        !grab.Contains(item->left + item->width - 1, item->top + item->height - 1))
      return nullptr;
    KWNativeBitmap* editor = AllocNativeBitmapKW(32, item->width, item->height);
    for (int32_t y = 0; y < item->height; ++y)
      for (int32_t x = 0; x < item->width; ++x) {
        const Rgb c = grab.At(item->left + x, item->top + y);
        SetNativePixelKW(editor, x, y,
                         static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 |
                             static_cast<uint32_t>(c.b));
      }
    return editor;
  }
  bool Hidden(ZPViewLutPalette* palette, uint32_t id) const {
    PushCurrentPaletteKW(palette->GetPalette());
    const KWItem* item = FindItemKW(id);
    PopCurrentPaletteKW();
    return !item || (item->flags & kKWItemHidden) != 0;
  }
};

TEST_F(ViewLutPaletteAppTest, UseLutMethodGroupsAndTheRampsPattern) {
  ASSERT_NE(views_, nullptr);
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  ZPView* view = views_->GetPane(0)->GetView();
  ASSERT_EQ(view, views_->GetCurrentView());
  ASSERT_TRUE(RunUntil([&] { return Near(Centre(), kGainedColour); })) << Text(Centre());

  ZPViewLutPalette* palette = views_->GetViewLutPalette();
  ASSERT_NE(palette, nullptr);
  palette->Show(1);
  ASSERT_TRUE(RunUntil([&] { return palette->GetPalette() != nullptr; }));
  ZPViewLutController& controller = palette->GetController();

  // "Use LUT": slot 1, an identity; Straight shows group 7 and hides 5, 6 and 8.
  ASSERT_EQ(controller.HandleEvent(kVLUseLut, 1, 0), 1);
  palette->UpdateUI();
  EXPECT_EQ(view->GetLut(), 1);
  ASSERT_NE(views_->GetDisplayLut(1), nullptr);
  EXPECT_FALSE(Hidden(palette, kVLGammaRed));
  EXPECT_TRUE(Hidden(palette, kVLDataSource));
  EXPECT_TRUE(Hidden(palette, kVLInfo));
  EXPECT_TRUE(Hidden(palette, kVLExposureRed));
  EXPECT_TRUE(RunUntil([&] { return Near(Centre(), kGainedColour); })) << Text(Centre());

  // Film Look shows groups 5 and 8.
  controller.HandleEvent(kVLMethod, 2, 0);
  palette->UpdateUI();
  EXPECT_FALSE(Hidden(palette, kVLDataSource));
  EXPECT_FALSE(Hidden(palette, kVLExposureRed));
  EXPECT_TRUE(Hidden(palette, kVLGammaRed));

  // The cycle shows the controller's 1-based choice, and a choice made in it reaches the
  // controller as the same number: picking the first method gives Straight back.
  PushCurrentPaletteKW(palette->GetPalette());
  EXPECT_EQ(GetGadgetStateKW(kVLMethod), 2);
  SetGadgetStateKW(kVLMethod, 1);
  KWPaletteEvent pick;
  pick.type = kKWPalGadget;
  pick.palette = palette->GetPalette();
  pick.item = FindItemKW(kVLMethod);
  PopCurrentPaletteKW();
  palette->EventHandler(&pick);
  EXPECT_EQ(controller.UpdateUI().method, 1);
  EXPECT_FALSE(Hidden(palette, kVLGammaRed));

  // Ramps: the first band is red only, bright at the left; the pane stays suspended.
  ASSERT_EQ(controller.HandleEvent(kVLTestPattern, 2, 0), 1);
  EXPECT_TRUE(views_->GetPane(0)->GetDrawLock());
  ASSERT_TRUE(RunUntil([&] {
    const Rgb red = PaneAt(12, 12);
    return red.r > 240 && red.g < 8 && red.b < 8;
  })) << Text(PaneAt(12, 12));
  const int32_t band = (view->GetDisplayBitmap()->height - 80 + 3) / 7;  // rounded
  const Rgb white = PaneAt(12, 10 + 6 * (band + 10) + band / 2);
  EXPECT_TRUE(white.r > 240 && white.g > 240 && white.b > 240) << Text(white);

  // "Off" gives the frame back.
  ASSERT_EQ(controller.HandleEvent(kVLTestPattern, 1, 0), 1);
  EXPECT_FALSE(views_->GetPane(0)->GetDrawLock());
  EXPECT_TRUE(RunUntil([&] { return Near(Centre(), kGainedColour); })) << Text(Centre());
}

TEST_F(ViewLutPaletteAppTest, DraggingTheBlackHandleDarkensAndOneUndoRestores) {
  ASSERT_NE(views_, nullptr);
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  ASSERT_TRUE(RunUntil([&] { return Near(Centre(), kGainedColour); })) << Text(Centre());
  ZPViewLutPalette* palette = views_->GetViewLutPalette();
  palette->Show(1);
  ASSERT_TRUE(RunUntil([&] { return palette->GetPalette() != nullptr; }));
  ZPViewLutController& controller = palette->GetController();
  ASSERT_EQ(controller.HandleEvent(kVLUseLut, 1, 0), 1);
  palette->UpdateUI();

  PushCurrentPaletteKW(palette->GetPalette());
  const KWItem* item = FindItemKW(kLutEditorGadgetId);
  PopCurrentPaletteKW();
  ASSERT_NE(item, nullptr);
  BitDepthLutEditor& editor = controller.GetEditor();
  editor.Render(item->width, item->height, 0);
  const ZPLutEditorLayout& plot = editor.GetLayout();
  ASSERT_GT(plot.width, 0);
  // The black handle lies at value 0 of the horizontal axis, one pixel in from the item.
  const int32_t x = item->left + 1 + plot.left +
                    static_cast<int32_t>(editor.GetHorizontalAxis().Transform(0.0) + 0.5);
  const int32_t y = item->top + 1 + plot.top + plot.height / 2;
  ZPUndoManager* undo = app_->GetUndoManager();
  const ZPUndoEntry* before = undo->GetLastEntry();
  InjectPointerKW(palette->GetPalette(), kKWPointerPress, x, y, kKWQualLeft);
  EXPECT_EQ(editor.GetDragMode(), kLutDragBlack);
  for (int32_t step = 1; step <= 4; ++step)
    InjectPointerKW(palette->GetPalette(), kKWPointerMove, x + 15 * step, y, kKWQualLeft);
  InjectPointerKW(palette->GetPalette(), kKWPointerRelease, x + 60, y, 0);
  EXPECT_GT(editor.GetHandles().black[0], 0.1);
  ASSERT_NE(undo->GetLastEntry(), before);
  ASSERT_TRUE(RunUntil([&] { return Centre().r < kGainedColour.r - 10 && Centre().g < kGainedColour.g - 20; }))
      << Text(Centre());

  ZPViewLut* dragged = views_->GetDisplayLut(1);
  // What Edit > Undo runs: the undo, then the command's notifications.
  undo->Undo();
  NotificationManagerZP()->ProcessNotifications();
  EXPECT_NE(views_->GetDisplayLut(1), dragged);
  double black = 0, white = 0, shadow = 0, highlight = 0, gamma = 0;
  views_->GetDisplayLut(1)->GetParams()->GetParams(0.0, 0, &black, &white, &shadow, &highlight,
                                                   nullptr, &gamma, nullptr);
  EXPECT_DOUBLE_EQ(black, 0.0);
  EXPECT_TRUE(RunUntil([&] { return Near(Centre(), kGainedColour); })) << Text(Centre());
  // The palette follows the record the undo put into the slot.
  EXPECT_TRUE(RunUntil([&] { return controller.GetBound() == views_->GetDisplayLut(1); }));
}

// "EditLut" opens the palette; its LUT editor shows the identity of slot 1 over the gain's
// histogram, the axes ticked and labelled by the plot axis. The labels are the interface font's
// (pinned on the test machines), so their edges get a little room.
TEST_F(ViewLutPaletteAppTest, TheLutEditorOpenedByEditLutMatchesItsPicture) {
  ASSERT_NE(views_, nullptr);
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  ASSERT_TRUE(RunUntil([&] { return Near(Centre(), kGainedColour); })) << Text(Centre());
  views_->ActionFunc(2048, nullptr);  // "EditLut"
  ZPViewLutPalette* palette = views_->GetViewLutPalette();
  ASSERT_NE(palette, nullptr);
  ASSERT_TRUE(RunUntil([&] { return palette->GetPalette() != nullptr; }));
  ASSERT_EQ(palette->GetController().HandleEvent(kVLUseLut, 1, 0), 1);
  palette->UpdateUI();
  // The editor has settled once two grabs in a row agree.
  std::vector<uint32_t> last;
  ASSERT_TRUE(RunUntil([&] {
    KWNativeBitmap* editor = GrabEditor(palette);
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; editor && y < editor->height; ++y)
      for (int32_t x = 0; x < editor->width; ++x)
        pixels.push_back(GetNativePixelKW(editor, x, y));
    FreeNativeBitmapKW(editor);
    const bool settled = !pixels.empty() && pixels == last;
    last = std::move(pixels);
    return settled;
  }));
  KWNativeBitmap* editor = GrabEditor(palette);
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(editor, "lut_editor/edit_lut.png", {16, 0.01}));
  FreeNativeBitmapKW(editor);
}

// The palette as a user opens it from the Window menu on the example, whose view has no LUT:
// the greyed numbers say what no LUT does (gamma and slope 1), and once "Use LUT" is clicked
// the numbers of the Straight method sit right under the method, where the film-look rows
// would be, and Film Look puts them back between the method and the exposure.
TEST_F(ViewLutPaletteAppTest, NumbersShowNoLutAsOneAndTheShownGroupsCloseUp) {
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  ZPViewLutPalette* palette = views_->GetViewLutPalette();
  ASSERT_NE(palette, nullptr);
  ASSERT_NE(palette->GetMenuItem(), nullptr);
  ASSERT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1);
  ASSERT_TRUE(RunUntil([&] { return palette->GetPalette() != nullptr; }));
  KWPalette* window = palette->GetPalette();
  const auto widget = [&](uint32_t id) { return qt_input::ItemWidget(window->FindItem(id)); };
  auto* gamma = qobject_cast<QDoubleSpinBox*>(widget(kVLGammaRed));
  auto* slope = qobject_cast<QDoubleSpinBox*>(widget(kVLSlopeRed));
  ASSERT_TRUE(gamma && slope);
  ASSERT_TRUE(RunUntil([&] { return gamma->isVisible(); }));
  EXPECT_EQ(views_->GetCurrentView()->GetLut(), 0);
  EXPECT_FALSE(gamma->isEnabled());
  EXPECT_EQ(gamma->text().toStdString(), "1.000");
  EXPECT_EQ(slope->text().toStdString(), "1.00");

  auto* useLut = qobject_cast<QAbstractButton*>(widget(kVLUseLut));
  ASSERT_NE(useLut, nullptr);
  qt_input::Click(useLut, QPoint(useLut->height() / 2, useLut->height() / 2));
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView()->GetLut() == 1; }));
  ASSERT_TRUE(RunUntil([&] { return gamma->isEnabled(); }));
  QWidget* method = widget(kVLMethod);
  QWidget* gammaLabel = widget(11);
  QWidget* dataSource = widget(kVLDataSource);
  ASSERT_TRUE(method && gammaLabel && dataSource);
  EXPECT_FALSE(dataSource->isVisible());
  const int spacing = GetStyleMetricKW(kKWMetricGadgetSpacing);
  const auto below = [](const QWidget* upper) { return upper->y() + upper->height(); };
  EXPECT_EQ(gammaLabel->y(), below(method) + spacing) << "a hole above the numbers";

  auto* methods = qobject_cast<QComboBox*>(method);
  ASSERT_NE(methods, nullptr);
  methods->setCurrentIndex(1);
  emit methods->activated(1);  // "Film Look", as the popup reports a choice
  ASSERT_TRUE(RunUntil([&] { return dataSource->isVisible(); }));
  EXPECT_FALSE(gammaLabel->isVisible());
  QWidget* printFilm = widget(kVLPrintFilm);
  QWidget* exposure = widget(26);
  ASSERT_TRUE(printFilm && exposure);
  EXPECT_EQ(widget(36)->y(), below(method) + spacing);
  EXPECT_EQ(exposure->y(), below(printFilm) + spacing);
}

// With Use LUT on, a click on the Link of gamma, slope and offset ticks it and links that
// row's numbers, and a second click unticks and unlinks it, as a click on Keep Edits flips it.
TEST_F(ViewLutPaletteAppTest, EachLinkFlipsOnAClick) {
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  ZPViewLutPalette* palette = views_->GetViewLutPalette();
  ASSERT_NE(palette, nullptr);
  ASSERT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1);
  ASSERT_TRUE(RunUntil([&] { return palette->GetPalette() != nullptr; }));
  KWPalette* window = palette->GetPalette();
  const auto widget = [&](uint32_t id) {
    return qobject_cast<QAbstractButton*>(qt_input::ItemWidget(window->FindItem(id)));
  };
  QAbstractButton* useLut = widget(kVLUseLut);
  ASSERT_NE(useLut, nullptr);
  ASSERT_TRUE(RunUntil([&] { return useLut->isVisible(); }));
  qt_input::Click(useLut, QPoint(useLut->height() / 2, useLut->height() / 2));
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView()->GetLut() == 1; }));
  ZPViewLutController& controller = palette->GetController();
  const struct {
    const char* name;
    uint32_t id;
    int32_t row;  // of the controller's links; -1: Keep Edits
  } toggles[] = {{"gamma", kVLGammaLink, 0},
                 {"slope", kVLSlopeLink, 1},
                 {"offset", kVLOffsetLink, 2},
                 {"Keep Edits", kVLKeepEdits, -1}};
  for (const auto& toggle : toggles) {
    SCOPED_TRACE(toggle.name);
    QAbstractButton* box = widget(toggle.id);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(RunUntil([&] { return box->isVisible() && box->isEnabled(); }));
    for (const bool wanted : {!box->isChecked(), box->isChecked()}) {
      qt_input::Click(box, QPoint(box->height() / 2, box->height() / 2));
      for (int round = 0; round < 10; ++round) {
        app_->PumpMessages();
        app_->GetNotificationManager().ProcessNotifications();
      }
      EXPECT_EQ(box->isChecked(), wanted) << "the click did not flip it";
      if (toggle.row >= 0) {
        EXPECT_EQ(controller.UpdateUI().links[toggle.row], wanted ? 1 : 0);
        // What the palette shows after a refresh stays as the click left it.
        palette->UpdateUI();
        EXPECT_EQ(box->isChecked(), wanted);
      }
    }
  }
}

// The example workspace with a second root: a 16-bit solid.
class ViewLutDepthAppTest : public ViewLutPaletteAppTest {
 protected:
  std::string Workspace() override {
    std::ifstream example(StartedAppTest::Workspace(), std::ios::binary);
    std::stringstream text;
    text << example.rdbuf();
    std::string script = text.str();
    // The new operator goes before the settings that follow the connections; its lines end
    // as the file's do.
    const size_t at = script.find("SetCurrentPlugin");
    if (at == std::string::npos)
      return {};
    const std::string end = script.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::string deep;
    for (const char* line :
         {"NewOperator 0x764521a0 0x2b271cba 3", "SetCurrentOperator 3", "\tOperatorEnabled on",
          "\tSetOperatorName Deep", "\tSolidLayer 640 360 0.5 0.5 0.5 1 4",
          "\tSetSequenceInfo 24 0 48", "\tMakeConnection 0 0", ""})
      deep += std::string(line) + end;
    script.insert(at, deep);
    const std::string path = folder_ + "/two_depths.vwk";
    std::ofstream(path, std::ios::binary) << script;
    return path;
  }
};

// Two panes, the gain's 8-bit frame on the left and a 16-bit solid on the right: the view-LUT
// palette takes the source depth of the view the user made current with a click on its pane.
TEST_F(ViewLutDepthAppTest, ThePaletteTakesTheDepthOfTheCurrentView) {
  ASSERT_NE(views_, nullptr);
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  const auto root = [](const char* name) -> ZPOperator* {
    List& roots = CurrentWorkspaceZP()->GetRootList();
    for (MinNode* n = roots.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ)
      if (ZPOperator* op = ZPOperatorReference::FromLink(n)->GetOperator();
          op && op->RootChannel() && std::string(op->RootChannel()->GetName()) == name)
        return op;
    return nullptr;
  };
  ZPOperator* gain = root("Gain");
  ZPOperator* deep = root("Deep");
  ASSERT_NE(gain, nullptr);
  ASSERT_NE(deep, nullptr);
  views_->SetupPanes(2, 0);
  ZPViewPane* left = views_->GetPane(0);
  ZPViewPane* right = views_->GetPane(1);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  for (auto [op, pane] : {std::pair{gain, left}, std::pair{deep, right}}) {
    std::unique_ptr<ZPRouteDesc> route(app_->GetRouteManager()->CreateEasyRoute(op));
    ASSERT_NE(route, nullptr);
    views_->ShowOperatorInPane(route.get(), pane, 0, 0, false);
    app_->GetNotificationManager().ProcessNotifications();
  }
  ASSERT_TRUE(RunUntil([&] {
    return left->GetView() && right->GetView() && left->GetView()->GetShownDepth() == 32 &&
           right->GetView()->GetShownDepth() == 64;
  }));

  ZPViewLutPalette* palette = views_->GetViewLutPalette();
  palette->Show(1);
  ASSERT_TRUE(RunUntil([&] { return palette->GetPalette() != nullptr; }));
  ZPViewLutController& controller = palette->GetController();
  const auto click = [&](ZPViewPane* pane) {
    QWidget* widget = qt_input::ItemWidget(pane->Gadget());
    ASSERT_NE(widget, nullptr);
    qt_input::Click(widget, qt_input::Middle(widget));
    app_->GetNotificationManager().ProcessNotifications();
  };
  click(right);
  ASSERT_EQ(views_->GetCurrentView(), right->GetView());
  EXPECT_EQ(controller.GetSourceMaximum(), 65535);
  click(left);
  ASSERT_EQ(views_->GetCurrentView(), left->GetView());
  EXPECT_EQ(controller.GetSourceMaximum(), 255);
}

}  // namespace
