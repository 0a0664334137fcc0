// The running application (`vandrel` on the example workspace, Qt's offscreen platform, the
// null sound output): the audio palette opens from the Window menu, loads a WAVE file into
// the soundtrack and draws its waveform; playback moves the position and lights the meters.

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "palettes/audio_palette.h"
#include "platform/kw/menu.h"
#include "platform/kw/strings.h"
#include "platform/media/audio_clip.h"
#include "platform/media/audio_output.h"
#include "platform/media/clip.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gadget_palette.h"
#include "render/audio.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/item.h"
#include "tests/app/sound_file.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "viewer/view_manager.h"

namespace {

using started_app::Grab;

using sound_file::WriteSine;

// Pixels of the waveform's colour inside the loaded region.
int32_t RegionPixels(const Grab& grab) {
  int32_t count = 0;
  for (int32_t y = 0; grab.Contains(0, y); ++y)
    for (int32_t x = 0; grab.Contains(x, y); ++x) {
      const started_app::Rgb c = grab.At(x, y);
      count += c.r == 0x00 && c.g == 0x55 && c.b == 0x55;
    }
  return count;
}

class AudioPaletteAppTest : public started_app::StartedAppTest {};

TEST_F(AudioPaletteAppTest, LoadsAWaveFileDrawsItAndPlaysWithTheView) {
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  ASSERT_EQ(AudioOutputIsNullKW(), 1);
  ZPAudioPalette* palette = views_->GetAudioPalette();
  ASSERT_NE(palette, nullptr);
  ASSERT_NE(palette->GetMenuItem(), nullptr);
  if (!palette->GetPalette()) { ASSERT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1); }
  ASSERT_TRUE(RunUntil([&] { return palette->GetPalette() != nullptr; }));
  KWPalette* window = palette->GetPalette();
  ASSERT_TRUE(IsPaletteWindowShownKW(window));

  FileAnswer answer;
  answer.file = WriteSine(folder_);
  KWFileDialogSink* previous = SetFileDialogSinkKW(&answer);
  PushCurrentPaletteKW(window);
  KWPaletteEvent press;
  press.type = kKWPalGadget;
  press.palette = window;
  press.item = FindItemKW(ZPAudioPalette::kGadLoad);
  PopCurrentPaletteKW();
  ASSERT_NE(press.item, nullptr);
  palette->Handler(&press);
  SetFileDialogSinkKW(previous);

  ZPAudio* audio = app_->GetAudio();
  ASSERT_EQ(audio->IsLoaded(), 1);
  EXPECT_EQ(audio->GetPath(), answer.file);
  ASSERT_TRUE(RunUntil([&] {
    return palette->GetSummary().Columns() > 0 && palette->GetSummary().Done();
  }));
  {
    Grab grab(window);
    ASSERT_TRUE(grab.Valid());
    KWNativeBitmap* image = palette->GetWaveformBitmap();
    ASSERT_NE(image, nullptr);
    EXPECT_GT(RegionPixels(grab), 0) << "the waveform is not in the palette";
  }

  app_->ActionHandler(kCmdPlayForwards, nullptr);
  ASSERT_TRUE(RunUntil([&] { return audio->IsPlaying() != 0; }));
  EXPECT_EQ(AudioIsPlayingKW(), 1);
  const int64_t before = ZPAudio::PreviewPosition();
  double left = -1000.0;
  ASSERT_TRUE(RunUntil([&] {
    // The null output's clock, and the application's tick (its timer runs only in the loop).
    AdvanceNullAudioKW(441);
    app_->DeliverTick();
    palette->GetMeterLevels(&left, nullptr, nullptr, nullptr);
    return left > -30.0 && ZPAudio::PreviewPosition() != before;
  })) << "level " << left << " position " << ZPAudio::PreviewPosition() << " from " << before
      << " in sync " << audio->InSync() << " running " << AudioIsRunningKW() << " heard "
      << GetAudioPositionKW();
  app_->ActionHandler(kCmdPlayForwards, nullptr);
}

// As the Window menu opens it: the volume slider and the region's fields say what they are
// beside them, and the meters carry their "L", "R" and dB scale.
TEST_F(AudioPaletteAppTest, TheSliderFieldsAndMetersAreLabelled) {
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  ZPAudioPalette* palette = views_->GetAudioPalette();
  ASSERT_NE(palette, nullptr);
  if (!palette->GetPalette()) {
    ASSERT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1);
  }
  ASSERT_TRUE(RunUntil([&] { return palette->GetPalette() != nullptr; }));
  KWPalette* window = palette->GetPalette();
  QWidget* slider = qt_input::ItemWidget(window->FindItem(ZPAudioPalette::kGadVolume));
  ASSERT_NE(slider, nullptr);
  ASSERT_TRUE(RunUntil([&] { return slider->isVisible(); }));
  // A shown label with the text, ending left of `field` on its row.
  const auto labelled = [&](uint32_t fieldId, int32_t text) {
    QWidget* field = qt_input::ItemWidget(window->FindItem(fieldId));
    if (field == nullptr) return false;
    for (QLabel* label : field->parentWidget()->findChildren<QLabel*>())
      if (label->isVisible() && label->text() == QString::fromUtf8(GetStringKW(text)) &&
          label->geometry().right() < field->x() && label->y() < field->geometry().bottom() &&
          label->geometry().bottom() > field->y())
        return true;
    return false;
  };
  EXPECT_TRUE(labelled(ZPAudioPalette::kGadVolume, 5389)) << "Volume";
  EXPECT_TRUE(labelled(ZPAudioPalette::kGadRegionStart, 5394)) << "Start";
  EXPECT_TRUE(labelled(ZPAudioPalette::kGadRegionDuration, 5395)) << "Duration";

  // A movie opened as footage brings no soundtrack: the Load button says where one comes from.
  QWidget* load = qt_input::ItemWidget(window->FindItem(ZPAudioPalette::kGadLoad));
  ASSERT_NE(load, nullptr);
  EXPECT_TRUE(load->toolTip().contains(QStringLiteral("movie"))) << load->toolTip().toStdString();

  // The meters' labels and scale are drawn in the text colour; the bars never are.
  const KWItem* meters = window->FindItem(ZPAudioPalette::kGadMeters);
  ASSERT_NE(meters, nullptr);
  const started_app::Rgb ink = started_app::ToRgb(GetColorKW(kKWPenDarkText));
  int32_t inked = 0;
  ASSERT_TRUE(RunUntil([&] {
    Grab grab(window);
    inked = 0;
    for (int32_t y = meters->top; y < meters->top + meters->height; ++y)
      for (int32_t x = meters->left; x < meters->left + meters->width; ++x)
        inked += grab.Contains(x, y) && started_app::Near(grab.At(x, y), ink, 24);
    return inked >= 20;
  })) << inked << " pixels of text in the meters";
}

}  // namespace
