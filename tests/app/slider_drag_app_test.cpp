// A drag on a slider of the gain's palette in the application as `vandrel` starts it on the
// example workspace, whose Red Gain is keyed 100 % at frame 0 and 50 % at frame 47. With
// Animate off a change of an animated channel moves its whole curve: the slider says so before
// and while it is dragged, and the drag is one undo step. While Render to RAM plays, the drag
// acts at the frame on screen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QProxyStyle>
#include <QSlider>
#include <QToolTip>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "core/preference_manager.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "palettes/auto_layout_palette.h"
#include "platform/kwclass/job.h"
#include "platform/os/performance_counter.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_player.h"

namespace {

// The player's stopwatch: nanoseconds that move only when the test says.
std::atomic<int64_t> gSliderNanos{1'000'000'000};
int64_t SliderFrequency() { return 1'000'000'000; }
int64_t SliderCount() { return gSliderNanos.load(); }

constexpr char kHint[] = "moves every key";

// A desktop style where a press on a slider's track puts the handle there and takes it (as
// KDE's and GTK's do), instead of stepping a page.
class JumpingStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_Slider_AbsoluteSetButtons)
      return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

class SliderDragAppTest : public started_app::StartedAppTest {
 protected:
  void TearDown() override {
    SetPerformanceCounterSourceOS(nullptr);
    StartedAppTest::TearDown();
  }

  // The gain's Red Gain slider, once its palette shows it.
  void FindRed() {
    ZPOperator* gain = ShownOperator();
    auto* palette = gain ? dynamic_cast<ZPAutoLayoutPalette*>(gain->FindPalette(1)) : nullptr;
    ASSERT_NE(palette, nullptr);
    for (ZPChannelBase& child : gain->GetRootChannel()->GetChannels())
      if (std::string(child.GetName()) == "Red Gain")
        red_ = dynamic_cast<ZPChannel*>(&child);
    ASSERT_NE(red_, nullptr);
    ZPAutoLayoutPalette::LayoutItem* item = palette->FindItem(*red_);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(RunUntil([&] {
      item_ = item->GetGadget();
      track_ = item_ ? qt_input::ItemWidget<QSlider>(item_) : nullptr;
      return track_ != nullptr && track_->isVisible();
    }));
  }

  void Settle() { app_->GetNotificationManager().ProcessNotifications(); }
  int32_t UndoEntries() { return app_->GetUndoManager()->GetUndoList().Entries(); }
  double Frame() {
    KWTimeValue now{0.0, 0.0};
    app_->GetTimeManager()->GetTime(&now);
    return now.value;
  }

  // Takes the handle, drags it a pixel at a time until the slider shows `percent` (or just
  // passed it) and releases it; answers the tooltip shown while the button was held.
  std::string DragTo(double percent) {
    const int value = SliderPositionOfKW(item_, percent);
    const QPoint from = qt_input::SliderHandle(track_).center();
    qt_input::Press(track_, from);
    const std::string shown = QToolTip::isVisible() ? QToolTip::text().toStdString() : "";
    const int direction = value > track_->value() ? 1 : -1;
    QPoint at = from;
    while (track_->isSliderDown() && (track_->value() - value) * direction < 0 &&
           at.x() > -track_->width() && at.x() < 2 * track_->width()) {
      at.rx() += direction;
      qt_input::MoveHeld(track_, at);
    }
    qt_input::Release(track_, at);
    Settle();
    return shown;
  }

  ZPChannel* red_ = nullptr;
  KWItem* item_ = nullptr;
  QSlider* track_ = nullptr;
};

// At frame 47 (50 %), Animate off, the slider dragged to 67 %: its tooltip, and the hint shown
// while it is held, say that the change moves every key; the curve moves by 17 % (frame 0 to
// 117 %); the drag is one undo step, which Edit > Undo takes back whole. With Animate on
// (Ctrl+Shift+A) the slider keys the frame and says nothing of the kind.
TEST_F(SliderDragAppTest, AnAnimateOffDragSaysItMovesEveryKeyAndIsOneUndoStep) {
  ASSERT_NO_FATAL_FAILURE(FindRed());
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "Last Frame"}));
  Settle();
  ASSERT_EQ(Frame(), 47.0);
  ASSERT_NEAR(red_->GetValue(47.0), 0.5, 1e-6);
  EXPECT_NE(track_->toolTip().toStdString().find(kHint), std::string::npos)
      << track_->toolTip().toStdString();

  const int32_t entries = UndoEntries();
  const std::string held = DragTo(67.0);
  EXPECT_NE(held.find(kHint), std::string::npos) << "while dragging: " << held;
  const double moved = red_->GetValue(47.0) - 0.5;
  EXPECT_NEAR(moved, 0.17, 0.02);
  EXPECT_NEAR(red_->GetValue(0.0), 1.0 + moved, 1e-6) << "the whole curve moves";
  EXPECT_EQ(UndoEntries(), entries + 1);
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  Settle();
  EXPECT_NEAR(red_->GetValue(0.0), 1.0, 1e-6);
  EXPECT_NEAR(red_->GetValue(47.0), 0.5, 1e-6);

  // Animate on: the drag keys frame 47 alone, and the slider says nothing of all keys.
  QWidget* target = qt_input::KeyTarget();
  ASSERT_NE(target, nullptr);
  qt_input::KeyClick(target, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  Settle();
  ASSERT_EQ(*app_->GetPreferenceManager()->Animate, 1);
  EXPECT_EQ(track_->toolTip().toStdString().find(kHint), std::string::npos)
      << track_->toolTip().toStdString();
  const std::string keyed = DragTo(67.0);
  EXPECT_EQ(keyed.find(kHint), std::string::npos) << keyed;
  EXPECT_NEAR(red_->GetValue(0.0), 1.0, 1e-6);
  EXPECT_NEAR(red_->GetValue(47.0), 0.67, 0.02);
}

// Under a desktop style whose press on the track takes the handle there, the press at 67 %'s
// place, a move and the release: one undo step, which takes the whole change back.
TEST_F(SliderDragAppTest, APressOnTheTrackAndItsDragAreOneUndoStep) {
  ASSERT_NO_FATAL_FAILURE(FindRed());
  track_->setStyle(new JumpingStyle);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "Last Frame"}));
  Settle();
  const int32_t entries = UndoEntries();
  // Where the handle would stand at 67 %.
  const int position = SliderPositionOfKW(item_, 67.0);
  const QRect handle = qt_input::SliderHandle(track_);
  const int x = handle.center().x() +
                static_cast<int>(std::lround(double(position - track_->value()) *
                                             (track_->width() - handle.width()) /
                                             std::max(1, track_->maximum() - track_->minimum())));
  const QPoint at(x, handle.center().y());
  qt_input::Press(track_, at);
  ASSERT_TRUE(track_->isSliderDown()) << "the style did not take the handle";
  qt_input::MoveHeld(track_, at + QPoint(1, 0));
  qt_input::Release(track_, at + QPoint(1, 0));
  Settle();
  EXPECT_GT(red_->GetValue(47.0), 0.6);
  EXPECT_EQ(UndoEntries(), entries + 1);
  ASSERT_TRUE(qt_input::ChooseEditItem("Undo"));
  Settle();
  EXPECT_NEAR(red_->GetValue(47.0), 0.5, 1e-6) << "one Undo takes the drag back";
  EXPECT_NEAR(red_->GetValue(0.0), 1.0, 1e-6);
}

// File > Render to RAM plays the frames from memory while the workspace's time stays where the
// playback started (frame 0). Red Gain dragged to 60 % while frame 20 is on screen: the curve
// passes through 60 % at frame 20, not at frame 0.
TEST_F(SliderDragAppTest, ADragWhileRenderToRamPlaysActsAtTheFrameOnScreen) {
  ASSERT_NO_FATAL_FAILURE(FindRed());
  const KWPerformanceCounterSource source{&SliderFrequency, &SliderCount};
  SetPerformanceCounterSourceOS(&source);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Render to RAM"}));
  ZPView* player = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    player = views_->GetCurrentView();
    return player != nullptr && player->IsPlaying();
  }));
  const double start = Frame();
  gSliderNanos += static_cast<int64_t>(20.5 / 24.0 * 1e9);
  ASSERT_TRUE(RunUntil([&] { return player->GetPlayer()->GetPlayFrame() == start + 20.0; }))
      << player->GetPlayer()->GetPlayFrame();
  ASSERT_EQ(Frame(), start) << "the workspace's time follows the playback";
  const double onScreen = start + 20.0;

  DragTo(60.0);
  const double dragged = red_->GetValue(onScreen);
  EXPECT_NEAR(dragged, 0.60, 0.02) << "at the frame on screen";
  EXPECT_GT(red_->GetValue(start), dragged + 0.1) << "the curve kept its slope";
}

}  // namespace
