// The gain's own parameter palette in the application as `vandrel` starts it (Qt's offscreen
// platform) on the example workspace: the gain is the current operator of pane 0, its palette
// lays out six labelled sliders, and dragging "Red Gain" keys the channel as one undo entry
// and darkens the pane, which the undo brings back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "palettes/auto_layout_palette.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using started_app::Grab;
using started_app::Rgb;
using started_app::Text;

class AutoLayoutPaletteAppTest : public started_app::StartedAppTest {
 protected:
  Rgb Centre() const {
    ZPViewPane* pane = views_->GetPane(0);
    const KWWindow* container = views_->GetPaneContainer(0);
    double x = 320;
    double y = 180;
    pane->GetView()->DoctoViewCoords(&x, &y);
    Grab grab(GrabAppClientAreaKW());
    const int32_t gx = container->rect.left + pane->Gadget()->left + pane->GetRect().left +
                       static_cast<int32_t>(x);
    const int32_t gy = container->rect.top + pane->Gadget()->top + pane->GetRect().top +
                       static_cast<int32_t>(y);
    return grab.Contains(gx, gy) ? grab.At(gx, gy) : Rgb{-1, -1, -1};
  }
  static ZPChannel* Channel(ZPOperator* op, const char* name) {
    for (ZPChannelBase& child : op->GetRootChannel()->GetChannels())
      if (std::string(child.GetName()) == name)
        return dynamic_cast<ZPChannel*>(&child);
    return nullptr;
  }
};

TEST_F(AutoLayoutPaletteAppTest, DraggingRedGainKeysTheChannelAndUndoRestoresIt) {
  ASSERT_NE(views_, nullptr);
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentOperator() != nullptr; }));
  ZPOperator* gain = views_->GetCurrentOperator()->GetOperator();
  ASSERT_NE(gain, nullptr);
  ASSERT_STREQ(gain->GetRootChannel()->GetName(), "Gain");
  auto* palette = dynamic_cast<ZPAutoLayoutPalette*>(gain->FindPalette(1));
  ASSERT_NE(palette, nullptr);
  ASSERT_TRUE(RunUntil([&] { return palette->GetPalette() != nullptr; }));
  KWPalette* window = palette->GetPalette();

  // Six labels, each with its slider to the right.
  int32_t labels = 0;
  int32_t sliders = 0;
  for (const auto& item : window->GetItems()) {
    labels += item->kind == kKWItemLabel ? 1 : 0;
    sliders += item->kind == kKWItemSlider ? 1 : 0;
  }
  EXPECT_EQ(labels, 6);
  EXPECT_EQ(sliders, 6);
  ZPChannel* red = Channel(gain, "Red Gain");
  ASSERT_NE(red, nullptr);
  ZPAutoLayoutPalette::LayoutItem* item = palette->FindItem(*red);
  ASSERT_NE(item, nullptr);
  KWItem* slider = item->GetGadget();
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->intValue, 100);
  EXPECT_EQ(slider->realMin, 0.0);
  EXPECT_EQ(slider->realMax, 200.0);
  ASSERT_TRUE(RunUntil([&] { return std::abs(Centre().r - 204) <= 1; })) << Text(Centre());

  // Press at 100, drag through 75 to 50, release there.
  auto at = [&](int32_t value) {
    return slider->left + (value * (slider->width - 1) + 100) / 200;
  };
  const int32_t y = slider->top + slider->height / 2;
  ZPUndoManager* undo = app_->GetUndoManager();
  const int32_t entries = undo->GetUndoList().Entries();
  InjectPointerKW(window, kKWPointerPress, at(100), y, kKWQualLeft);
  InjectPointerKW(window, kKWPointerMove, at(75), y, kKWQualLeft);
  InjectPointerKW(window, kKWPointerMove, at(50), y, kKWQualLeft);
  InjectPointerKW(window, kKWPointerRelease, at(50), y, 0);
  EXPECT_EQ(slider->intValue, 50);
  EXPECT_DOUBLE_EQ(red->GetValue(0.0), 0.5);
  EXPECT_EQ(undo->GetUndoList().Entries(), entries + 1);
  EXPECT_TRUE(RunUntil([&] { return std::abs(Centre().r - 102) <= 1; })) << Text(Centre());

  // What Edit > Undo runs: the undo, then the command's notifications.
  undo->Undo();
  NotificationManagerZP()->ProcessNotifications();
  EXPECT_DOUBLE_EQ(red->GetValue(0.0), 1.0);
  EXPECT_TRUE(RunUntil([&] { return std::abs(Centre().r - 204) <= 1; })) << Text(Centre());
  EXPECT_TRUE(RunUntil([&] { return slider->intValue == 100; }));
}

}  // namespace
