// Where the user is, in the application as `vandrel` starts it on a copy of the example
// workspace (Qt's offscreen platform): the main window's title names the workspace and marks
// unsaved changes, the frame controls and the timeline read out the current time in the
// preferred units, Help says where its page is when no browser can show it, and the rulers
// count from the origin the preferences name.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QSlider>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "core/pref_palette.h"
#include "core/preference_manager.h"
#include "core/time_string.h"
#include "document/operator.h"
#include "palettes/auto_layout_palette.h"
#include "palettes/duration_display.h"
#include "palettes/monitor_palettes.h"
#include "palettes/preference_manager_dialog.h"
#include "palettes/view_prefs_palette.h"
#include "platform/kw/env.h"
#include "platform/kw/timecode.h"
#include "platform/kw/user_message.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "timeline/timeline.h"
#include "timeline/timeline_palette.h"
#include "viewer/ruler.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

class OrientationAppTest : public started_app::StartedAppTest {
 protected:
  void SetUp() override {
    StartedAppTest::SetUp();
    if (HasFatalFailure())
      return;
    previousMessages_ = SetMessageSinkKW(&messages_);
  }
  void TearDown() override {
    SetMessageSinkKW(previousMessages_);
    StartedAppTest::TearDown();
  }
  // A copy of the example, so that it may be saved.
  std::string Workspace() override {
    const std::string path = folder_ + "/shot.vwk";
    std::filesystem::copy_file(std::string(VANDREL_SOURCE_DIR) + "/data/examples/example.vwk",
                               path);
    return path;
  }

  static std::string MainWindowTitle() {
    QMainWindow* window = qt_input::MainWindow();
    return window ? window->windowTitle().toStdString() : "(no main window)";
  }
  // Runs the loop until the title is `title`.
  bool TitleBecomes(const std::string& title) {
    return RunUntil([&] {
      app_->DeliverTick();
      return MainWindowTitle() == title;
    });
  }
  // A key typed on the main window, where the application's keys go.
  void TypeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    qt_input::KeyClick(qt_input::MainWindow(), key, modifiers);
    app_->GetNotificationManager().ProcessNotifications();
  }
  static std::string TimeText(double frame, double rate) {
    char text[kTimecodeTextSize] = {};
    const KWTimeValue value{frame, rate};
    TimecodeToStringZP(text, sizeof(text), &value, 0);
    return text;
  }
  // The first monitor's frame controls, shown from View > Window when the layout keeps them
  // hidden.
  ZPFrameControlsPalette* FrameControls() {
    auto* controls = dynamic_cast<ZPFrameControlsPalette*>(
        views_->GetMonitorPalette(kPaletteFrameControls, 0));
    if (!controls || controls->IsVisible())
      return controls;
    QAction* show = nullptr;
    if (QAction* window = qt_input::FindMenuAction({"View", "Window"}); window && window->menu())
      for (QAction* action : window->menu()->actions()) {
        const std::string text = qt_input::ActionText(action);
        const std::string name = controls->GetName();
        if (text.size() > name.size() &&
            text.compare(text.size() - name.size(), name.size(), name) == 0)
          show = action;
      }
    if (!show)
      return nullptr;
    show->trigger();
    QApplication::processEvents();
    app_->GetNotificationManager().ProcessNotifications();
    return RunUntil([&] { return controls->IsVisible(); }) ? controls : nullptr;
  }

  KWRecordingSink messages_;
  KWMessageSink* previousMessages_ = nullptr;
};

// The title names the workspace; an edit marks it modified, a save takes the mark away, and
// closing the workspace leaves the application's name alone.
TEST_F(OrientationAppTest, TheTitleNamesTheWorkspaceAndMarksUnsavedChanges) {
  ZPOperator* gain = ShownOperator();
  ASSERT_NE(gain, nullptr);
  EXPECT_TRUE(TitleBecomes("vandrel - shot")) << MainWindowTitle();

  // "Red Gain" dragged on the gain's palette.
  auto* controls = dynamic_cast<ZPAutoLayoutPalette*>(gain->FindPalette(1));
  ASSERT_NE(controls, nullptr);
  ZPChannel* red = nullptr;
  for (ZPChannelBase& child : gain->GetRootChannel()->GetChannels())
    if (std::string(child.GetName()) == "Red Gain")
      red = dynamic_cast<ZPChannel*>(&child);
  ASSERT_NE(red, nullptr);
  ZPAutoLayoutPalette::LayoutItem* redItem = controls->FindItem(*red);
  ASSERT_NE(redItem, nullptr);
  QSlider* slider = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    slider = redItem->GetGadget() ? qt_input::ItemWidget<QSlider>(redItem->GetGadget()) : nullptr;
    return slider && slider->isVisible();
  }));
  qt_input::DragSliderTo(slider, slider->value() + 30);
  app_->GetNotificationManager().ProcessNotifications();
  ASSERT_NE(app_->IsWorkspaceDirty(), 0);
  EXPECT_TRUE(TitleBecomes("vandrel - shot*")) << MainWindowTitle();

  TypeKey(Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(app_->IsWorkspaceDirty(), 0);
  EXPECT_TRUE(TitleBecomes("vandrel - shot")) << MainWindowTitle();

  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Close Workspace"}));
  ASSERT_FALSE(app_->IsWorkSpaceOpen());
  EXPECT_TRUE(TitleBecomes("vandrel")) << MainWindowTitle();
}

// The frame controls' time slider and the timeline's read out the current time from the start,
// follow End, and change with the units chosen on the duration display; the duration display
// shows the duration from the start.
TEST_F(OrientationAppTest, TheFrameControlsAndTheTimelineReadOutTheCurrentTime) {
  ASSERT_NE(ShownOperator(), nullptr);
  ZPFrameControlsPalette* controls = FrameControls();
  ASSERT_NE(controls, nullptr);
  KWItem* slider = controls->GetGadget(ZPFrameControlsPalette::kTimeSlider);
  ASSERT_NE(slider, nullptr);
  ZPTimeManager* time = app_->GetTimeManager();
  const double rate = time->GetFrameRate();
  KWTimeValue end{0.0, 0.0};
  time->GetEndTime(&end);
  ASSERT_GT(end.value, 0.0);
  ZPPreferenceManager* prefs = app_->GetPreferenceManager();
  ASSERT_NE(prefs->TimeUnits, nullptr);
  ASSERT_EQ(*prefs->TimeUnits, 1u);  // timecode

  app_->PumpMessages();
  EXPECT_EQ(slider->text, TimeText(0, rate));
  ZPDurationDisplay* duration =
      GetDurationDisplayModel(controls->GetGadget(ZPFrameControlsPalette::kDuration));
  ASSERT_NE(duration, nullptr);
  EXPECT_FALSE(duration->GetText().empty());

  TypeKey(Qt::Key_End);
  EXPECT_EQ(slider->text, TimeText(end.value, rate));
  EXPECT_NE(slider->text, TimeText(0, rate));

  // A click on the duration display shows frames.
  QWidget* display = qt_input::ItemWidget(controls->GetGadget(ZPFrameControlsPalette::kDuration));
  ASSERT_NE(display, nullptr);
  qt_input::Click(display, qt_input::Middle(display));
  app_->GetNotificationManager().ProcessNotifications();
  ASSERT_EQ(*prefs->TimeUnits, 2u);
  EXPECT_EQ(slider->text, std::to_string(static_cast<int32_t>(end.value)));

  // The timeline, opened from the Window menu, reads out the same frame.
  TLTimelinePalette* timeline = views_->GetTimelinePalette();
  ASSERT_NE(timeline, nullptr);
  if (!timeline->IsVisible()) {
    ASSERT_EQ(ChooseMenuItemKW(timeline->GetMenuItem()), 1);
  }
  ASSERT_TRUE(RunUntil([&] {
    return timeline->IsVisible() && app_->GetTimeline()->timeSlider != nullptr;
  }));
  EXPECT_TRUE(RunUntil([&] {
    return app_->GetTimeline()->timeSlider->text == std::to_string(static_cast<int32_t>(end.value));
  })) << app_->GetTimeline()->timeSlider->text;
  TypeKey(Qt::Key_Home);
  EXPECT_TRUE(RunUntil([&] { return app_->GetTimeline()->timeSlider->text == "0"; }))
      << app_->GetTimeline()->timeSlider->text;
  EXPECT_EQ(slider->text, "0");
}

// F1 with no browser on the machine (no program to hand the page to): the user is told so,
// with the help page's path.
TEST_F(OrientationAppTest, HelpWithoutABrowserSaysWhereThePageIs) {
  ASSERT_NE(ShownOperator(), nullptr);
  const std::string empty = folder_ + "/no-programs";
  std::filesystem::create_directory(empty);
  Remember("PATH", empty.c_str());
  Remember("BROWSER", "");
  Remember("DEFAULT_BROWSER", "");
  messages_.Clear();
  TypeKey(Qt::Key_F1);
  const std::string page = GetEnvKW().appFolder + "/Data/vandrel_help.htm";
  ASSERT_TRUE(std::filesystem::exists(page));
  const std::vector<KWRecordingSink::Entry> shown = messages_.Entries();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find(page), std::string::npos) << shown[0].text;
}


std::function<void(KWPalette*)> gPrefsUser;
void DrivePrefs(KWCPalette* dialog) {
  if (gPrefsUser)
    gPrefsUser(dialog->GetPalette());
}

// The viewer page's ruler origin set to "Centre" in the preferences dialog (Ctrl+,), as a user
// picks it from its pop-up with the keyboard: the rulers count from the middle of the picture.
TEST_F(OrientationAppTest, TheRulerOriginChosenAsCentreLiesInTheMiddle) {
  ASSERT_NE(ShownOperator(), nullptr);
  ZPPreferenceManager* prefs = app_->GetPreferenceManager();
  ASSERT_NE(prefs->RulerOriginChoices, nullptr);
  bool opened = false;
  std::vector<std::string> labels;
  gPrefsUser = [&](KWPalette* dialog) {
    opened = true;
    const std::vector<ZPPrefsListRow>& rows = PrefsDialogRowsZP();
    int32_t index = -1;
    for (size_t n = 0; n < rows.size(); ++n)
      if (!rows[n].header && std::string(rows[n].page->ClassName()) == "ZPViewPrefsPalette")
        index = static_cast<int32_t>(n);
    ASSERT_GE(index, 0);
    const KWItem* list = dialog->FindItem(kPrefsDialogList);
    const int32_t rowHeight = CharHeightKW(kKWFontStandard) + 2;
    const int32_t x = list->left + 20;
    const int32_t y = list->top + 2 + index * rowHeight + rowHeight / 2;
    InjectPointerKW(dialog, kKWPointerPress, x, y, kKWQualLeft);
    InjectPointerKW(dialog, kKWPointerRelease, x, y, 0);
    ZPPrefPalette* page = CurrentPrefPageZP();
    ASSERT_NE(page, nullptr);
    ASSERT_STREQ(page->ClassName(), "ZPViewPrefsPalette");
    QApplication::processEvents();
    auto* popup =
        qt_input::ItemWidget<QComboBox>(page->GetPalette()->FindItem(kViewPrefsRulerOrigin));
    ASSERT_NE(popup, nullptr);
    for (int i = 0; i < popup->count(); ++i)
      labels.push_back(popup->itemText(i).toStdString());
    const int centre = popup->findText(QStringLiteral("Centre"));
    ASSERT_GE(centre, 0);
    while (popup->currentIndex() != centre) {
      const int before = popup->currentIndex();
      qt_input::KeyClick(popup, before < centre ? Qt::Key_Down : Qt::Key_Up);
      ASSERT_NE(popup->currentIndex(), before);
    }
    InjectGadgetEventKW(dialog->FindItem(kPrefsDialogOk), kKWReasonRelease, 0);
  };
  const KWModalHook previous = SetModalHookKW(&DrivePrefs);
  TypeKey(Qt::Key_Comma, Qt::ControlModifier);
  RunUntil([&opened] { return opened; });
  SetModalHookKW(previous);
  gPrefsUser = nullptr;
  ASSERT_TRUE(opened);
  EXPECT_EQ(labels.size(), 5u);

  // The middle of the 640 x 360 example in document units.
  EXPECT_EQ(*prefs->RulerOriginChoices, 1u);
  ZPView* view = views_->GetCurrentView();
  ASSERT_NE(view, nullptr);
  double w = 640;
  double h = 360;
  view->DoctoBitmapCoords(&w, &h);
  int32_t ox = -1;
  int32_t oy = -1;
  view->GetRuler()->GetEffectiveOrigin(static_cast<int32_t>(std::lround(w)),
                                       static_cast<int32_t>(std::lround(h)), ox, oy);
  EXPECT_EQ(ox, 320);
  EXPECT_EQ(oy, 180);
}

}  // namespace
