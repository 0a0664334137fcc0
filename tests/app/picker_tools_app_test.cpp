// The pickers in the application as `vandrel` starts it on the example workspace (Qt's
// offscreen platform), at frame 47: a colour picker bound to the footage's solid colour takes
// the colour shown under a press in the gain's view; a point picker's cross-hair shows where
// its point is.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/host_app.h"
#include "channels/channel_base.h"
#include "channels/channel_folder.h"
#include "channels/color_channel.h"
#include "channels/point_channel.h"
#include "core/notification_manager.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "viewer/color_picker_tool.h"
#include "viewer/point_picker_tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using started_app::Grab;
using started_app::Near;
using started_app::Rgb;
using started_app::Text;

// Fixture that brings the view to a known picture before each test, and turns document points into
// palette pixels, so that one point serves both for reading colours and for injecting pointer
// events.
class PickerToolsAppTest : public started_app::StartedAppTest {
 protected:
  void SetUp() override {
    StartedAppTest::SetUp();
    ASSERT_NE(views_, nullptr);
    pane_ = views_->GetPane(0);
    ASSERT_NE(pane_, nullptr);
    ASSERT_NE(pane_->Gadget(), nullptr);
    view_ = views_->GetCurrentView();
    ASSERT_NE(view_, nullptr);
    // The command only asks for the last frame; the picture arrives through the event loop, so the
    // next line polls a pixel until the gain's colour shows.
    app_->ActionHandler(kCmdLastFrame, nullptr);
    ASSERT_TRUE(RunUntil([&] { return Near(Shown(320, 180), kGain47); }))
        << Text(Shown(320, 180));
  }

  // Where a document point of the view lies in the pane palette (grab and pointer
  // coordinates).
  std::pair<int32_t, int32_t> PalettePoint(double x, double y) const {
    // The conversion overwrites x and y in place; they are by-value parameters, so the caller's
    // point is untouched.
    view_->DoctoViewCoords(&x, &y);
    // Adds up the gadget's origin, the pane's rectangle inside it and the view position, whose
    // fraction is cut off.
    return {pane_->Gadget()->left + pane_->GetRect().left + static_cast<int32_t>(x),
            pane_->Gadget()->top + pane_->GetRect().top + static_cast<int32_t>(y)};
  }
  // Takes a fresh grab on each call, so polling sees new drawing. A point outside the grab gives
  // -1 in each part, which no real pixel has.
  Rgb Shown(double x, double y) const {
    Grab grab(views_->GetPanePalette(0));
    const auto [gx, gy] = PalettePoint(x, y);
    return grab.Contains(gx, gy) ? grab.At(gx, gy) : Rgb{-1, -1, -1};
  }
  // The operator behind the gain's first input, or null when the view has no route, no operator or
  // no input.
  ZPOperator* Footage() const {
    ZPOperator* gain = view_->GetRoute() ? view_->GetRoute()->GetOperator() : nullptr;
    if (!gain)
      return nullptr;
    // The list head is a node itself, and its end is a node with no successor; in an empty list
    // the first node is that end, hence the ln_Succ test below.
    MinNode* first = gain->GetInputs().lh_Head.ln_Succ;
    return first && first->ln_Succ ? ZPOperatorReference::FromLink(first)->GetOperator()
                                   : nullptr;
  }

  // The flat colour expected at frame 47 at the points the tests probe away from the cross-hair.
  static constexpr Rgb kGain47{26, 77, 128};
  ZPViewPane* pane_ = nullptr;
  ZPView* view_ = nullptr;
};

TEST_F(PickerToolsAppTest, AColourPickTakesTheShownColourIntoTheChannel) {
  ZPOperator* footage = Footage();
  ASSERT_NE(footage, nullptr);
  ZPChannelFolder* root = footage->GetRootChannel();
  ASSERT_NE(root, nullptr);
  // The cast gives null if the channel is missing or of another type, and the assertion then ends
  // the test.
  auto* colour = dynamic_cast<ZPChannelFolderRGBColor*>(root->FindChannel(KWCString("Color")));
  ASSERT_NE(colour, nullptr);
  // Made current as the footage's palette will make it.
  auto* picker = new ZPSimpleColorPickerTool(nullptr, colour);
  ZPToolManager* tools = app_->GetToolManager();
  tools->AddTool(picker, ZPSimpleColorPickerTool::kToolId, ZPSimpleColorPickerTool::kIconId, 0,
                 kToolOwnedByPalette);
  tools->SetCurrentTool(picker);
  EXPECT_EQ(pane_->Gadget()->cursor, static_cast<uint32_t>(kKWCursorEyedropper));

  // Read before the press: the footage feeds the gain, so the pick itself can change what the view
  // shows.
  const Rgb before = Shown(200, 100);
  ASSERT_TRUE(Near(before, kGain47)) << Text(before);
  KWPalette* palette = views_->GetPanePalette(0);
  const auto [px, py] = PalettePoint(200, 100);
  InjectPointerKW(palette, kKWPointerPress, px, py, kKWQualLeft);
  EXPECT_TRUE(picker->IsSampling());
  // While the button is held, the info colour is on a 0 to 255 scale, so it is rounded without
  // scaling.
  const KWFloatRGB& info = views_->Info_GetColor();
  EXPECT_EQ(views_->Info_GetColorRange(), 255);
  EXPECT_TRUE(Near({static_cast<int>(std::lround(info.red)), static_cast<int>(std::lround(info.green)),
                    static_cast<int>(std::lround(info.blue))},
                   before))
      << info.red << " " << info.green << " " << info.blue;
  InjectPointerKW(palette, kKWPointerRelease, px, py, kKWQualLeft);
  EXPECT_FALSE(picker->IsSampling());

  // The channel stores 0 to 1, unlike the info colour, so each part is multiplied by 255: about
  // 0.302 gives 77. It is read at the frame on show.
  KWFloatRGB set;
  colour->GetColor(47.0, set);
  const Rgb picked{static_cast<int>(std::lround(set.red * 255.0)),
                   static_cast<int>(std::lround(set.green * 255.0)),
                   static_cast<int>(std::lround(set.blue * 255.0))};
  EXPECT_TRUE(Near(picked, before)) << Text(picked) << " instead of " << Text(before);
  // Deselected first, so that the manager has no current tool pointing at the deleted picker.
  tools->SetCurrentTool(nullptr);
  tools->DeleteTool(picker);
}

TEST_F(PickerToolsAppTest, APointPickersCrossHairShowsWhereThePointIs) {
  // The picker is given this local's address, so it must be deleted before the test returns.
  ZPChannel2DPoint point(nullptr, "Centre", 200.0, 100.0, 1, 99);
  auto* picker = new ZPSimplePointPickerTool(nullptr, &point);
  ZPToolManager* tools = app_->GetToolManager();
  tools->AddTool(picker, ZPSimplePointPickerTool::kToolId, ZPSimplePointPickerTool::kIconId, 0,
                 kToolOwnedByPalette);
  tools->SetCurrentTool(picker);
  // The tool's overlays are brought up to date before the view's overlay manager is updated.
  views_->UpdateToolOverlays(0);
  view_->GetOverlayManager().Update();
  // White arms through the point with a black shadow one pixel down and right; the image
  // beside them unchanged.
  const auto crossShown = [&] {
    Grab grab(views_->GetPanePalette(0));
    const auto [cx, cy] = PalettePoint(200.0, 100.0);
    // A point 20 document units to the right lies on the horizontal arm, clear of the vertical
    // one. The shadow is checked here because at the centre the pixel below belongs to the
    // vertical arm. Six pixels down is past both arm and shadow.
    const auto [ax, ay] = PalettePoint(220.0, 100.0);
    return Near(grab.At(cx, cy), {255, 255, 255}) && Near(grab.At(ax, ay), {255, 255, 255}) &&
           Near(grab.At(ax, ay + 1), {0, 0, 0}) && Near(grab.At(ax, ay + 6), kGain47);
  };
  // Polled, as the overlay reaches the screen through the event loop.
  EXPECT_TRUE(RunUntil(crossShown));
  tools->SetCurrentTool(nullptr);
  tools->DeleteTool(picker);
}

}  // namespace
