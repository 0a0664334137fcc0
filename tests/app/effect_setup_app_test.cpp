// The gain's set-up palette in the application started in screen mode on the example
// workspace, as a user sees it: with the gain current it sits in the additional-controls
// container, and its preview shows the gain's result (red 204 at frame 0, 102 once "Red Gain"
// is 0.5).

#include <QAbstractButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "core/notification_manager.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "palettes/additional_palette.h"
#include "palettes/view_palette.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "viewer/view_manager.h"

namespace {

using started_app::Grab;
using started_app::Rgb;
using started_app::Text;

class EffectSetupAppTest : public started_app::StartedAppTest {
 protected:
  void BeforeStart(std::vector<std::string>* arguments) override {
    const std::string config = folder_ + "/screens.json";
    std::ofstream(config) << R"({"screens": [{"name": "screen-1", "x": 0, "y": 0,
        "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    Remember("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str());
    arguments->push_back("--screen-mode");
  }

  static ZPAdditionalPalette* SetupPalette(ZPOperator* op) {
    for (ZPOperatorPalette* palette : op->GetViewPalettes())
      if (auto* setup = dynamic_cast<ZPAdditionalPalette*>(palette)) return setup;
    return nullptr;
  }
  // The colour at the centre of the picture the preview shows, in a grab of the palette.
  static Rgb PreviewCentre(ZPAdditionalPalette* palette) {
    KWPalette* window = palette->GetPalette();
    const KWNativeBitmap* shown = palette->GetPreviewBitmap();
    if (!window || !shown) return {-1, -1, -1};
    PushCurrentPaletteKW(window);
    KWItem* preview = FindItemKW(ZPAdditionalPalette::kPreview);
    PopCurrentPaletteKW();
    if (!preview) return {-1, -1, -1};
    Grab grab(window);
    const int32_t x = preview->left + shown->width / 2;
    const int32_t y = preview->top + shown->height / 2;
    return grab.Contains(x, y) ? grab.At(x, y) : Rgb{-1, -1, -1};
  }
  static ZPChannel* Channel(ZPOperator* op, const char* name) {
    for (ZPChannelBase& child : op->GetRootChannel()->GetChannels())
      if (std::string(child.GetName()) == name) return dynamic_cast<ZPChannel*>(&child);
    return nullptr;
  }
};

TEST_F(EffectSetupAppTest, PreviewShowsTheGainsResult) {
  ASSERT_NE(views_, nullptr);
  ASSERT_TRUE(views_->GetScreenMode());
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentOperator() != nullptr; }));
  ZPOperator* gain = views_->GetCurrentOperator()->GetOperator();
  ASSERT_NE(gain, nullptr);
  // The gain's own palette brought to the front of the operator controls, as a click on its
  // tab does: the set-up strip comes with it (what the view manager runs then).
  auto* sliders = dynamic_cast<ZPViewPalette*>(gain->FindPalette(1));
  ASSERT_NE(sliders, nullptr);
  ASSERT_TRUE(RunUntil([&] { return sliders->GetPalette() != nullptr; }));
  sliders->BringToFront();
  views_->ShowAdditionalControlsPalettes(sliders);
  // The operator's palettes are remade whenever its controls are shown again: ask each time.
  auto shown = [&] {
    ZPAdditionalPalette* palette = SetupPalette(gain);
    return palette && palette->IsVisible() && palette->GetPalette() ? palette : nullptr;
  };
  ASSERT_TRUE(RunUntil([&] { return shown() != nullptr; }));
  EXPECT_EQ(shown()->GetPlacement().kind, kPaletteAdditionalControls);
  auto centre = [&] { return shown() ? PreviewCentre(shown()) : Rgb{-1, -1, -1}; };
  ASSERT_TRUE(RunUntil([&] { return std::abs(centre().r - 204) <= 1; })) << Text(centre());
  const KWNativeBitmap* bitmap = shown()->GetPreviewBitmap();
  EXPECT_LE(bitmap->width, ZPAdditionalPalette::kPreviewWidth);
  EXPECT_LE(bitmap->height, ZPAdditionalPalette::kPreviewHeight);

  ZPChannel* red = Channel(gain, "Red Gain");
  ASSERT_NE(red, nullptr);
  red->SetValue(0.5, 0.0, gain, 1, 1, "Red Gain");
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_TRUE(RunUntil([&] { return std::abs(centre().r - 102) <= 1; })) << Text(centre());
}

}  // namespace

namespace {

// Remove deletes the operator, and the palette with it, from inside the palette's own gadget
// handler: the handler must not touch the palette afterwards (the sanitizer preset shows a
// use after free), and the deletion is one undo step.
TEST_F(EffectSetupAppTest, RemoveDeletesTheOperatorFromItsOwnPalette) {
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentOperator() != nullptr; }));
  ZPOperator* gain = views_->GetCurrentOperator()->GetOperator();
  ASSERT_NE(gain, nullptr);
  const uint32_t id = gain->GetUniqueID();
  ZPAdditionalPalette* palette = SetupPalette(gain);
  ASSERT_NE(palette, nullptr);
  const int32_t entries = app_->GetUndoManager()->GetUndoList().Entries();
  KWPaletteEvent release;
  release.reason = kKWReasonRelease;
  EXPECT_EQ(palette->OnGadget(&release, ZPAdditionalPalette::kRemove), 1);
  EXPECT_EQ(app_->GetOperatorManager()->FindOperatorByID(id), nullptr);
  EXPECT_EQ(app_->GetUndoManager()->GetUndoList().Entries(), entries + 1);
  // The events the deletion posted run against a palette that is gone.
  app_->PumpMessages();
}

// The same from the button itself: the click's handler deletes the window the button is on.
TEST_F(EffectSetupAppTest, RemoveClickedOnTheScreen) {
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentOperator() != nullptr; }));
  ZPOperator* gain = views_->GetCurrentOperator()->GetOperator();
  ASSERT_NE(gain, nullptr);
  const uint32_t id = gain->GetUniqueID();
  auto* sliders = dynamic_cast<ZPViewPalette*>(gain->FindPalette(1));
  ASSERT_NE(sliders, nullptr);
  ASSERT_TRUE(RunUntil([&] { return sliders->GetPalette() != nullptr; }));
  sliders->BringToFront();
  views_->ShowAdditionalControlsPalettes(sliders);
  ZPAdditionalPalette* palette = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    palette = SetupPalette(gain);
    return palette && palette->IsVisible() && palette->GetPalette();
  }));
  PushCurrentPaletteKW(palette->GetPalette());
  KWItem* item = FindItemKW(ZPAdditionalPalette::kRemove);
  PopCurrentPaletteKW();
  ASSERT_NE(item, nullptr);
  QAbstractButton* remove = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    remove = qt_input::ItemWidget<QAbstractButton>(item);
    return remove != nullptr;
  }));
  qt_input::Click(remove, qt_input::Middle(remove));
  EXPECT_TRUE(RunUntil([&] { return app_->GetOperatorManager()->FindOperatorByID(id) == nullptr; }));
  app_->PumpMessages();
}

}  // namespace
