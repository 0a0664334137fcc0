// File > Render to RAM on the example, as a user goes through it: the progress to the last
// frame of the play range in its window above the palettes, then playback from memory at the
// workspace's rate (the stopwatch here is a test counter that moves only when told), each
// frame shown equal to the headless renderer's; the transport keys and Escape, leaving for the
// operator's view drawn at once with the Toolbar kept; a cache budget too small for the range;
// the shared-memory output mirroring the playback.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSlider>
#include <QImage>
#include <QThread>
#include <QMainWindow>
#include <QWindow>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "document/operator.h"
#include "palettes/auto_layout_palette.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kwclass/job.h"
#include "platform/media/audio_clip.h"
#include "platform/media/audio_output.h"
#include "platform/media/clip.h"
#include "platform/ui/file_dialog.h"
#include "palettes/audio_palette.h"
#include "render/audio.h"
#include "platform/kw/menu.h"
#include "platform/media/image_file.h"
#include "platform/os/memory_probe.h"
#include "platform/os/performance_counter.h"
#include "platform/os/shared_memory.h"
#include "plugins/shm_framebuffer/shm_frame_layout.h"
#include "render/frame_buffer_manager.h"
#include "render/global_cache_manager.h"
#include "tests/app/screen_shot.h"
#include "tests/app/screen_size_fixture.h"
#include "tests/app/sound_file.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/bitmap_ptr.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "viewer/bitmap_view.h"
#include "viewer/ruler.h"
#include "display/display_generator.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_descriptor.h"
#include "viewer/view_manager.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view_pane.h"

namespace {

constexpr int32_t kClipWidth = 640;
constexpr int32_t kClipHeight = 360;
constexpr int32_t kClipFrames = 48;
constexpr double kRate = 24.0;
const ZPClassID kMemoryPlayerID{0x1f6b218bu, 0x3b94342eu};

// The player's stopwatch: nanoseconds that move only when the test says.
std::atomic<int64_t> gNanos{1'000'000'000};
int64_t Frequency() { return 1'000'000'000; }
int64_t Count() { return gNanos.load(); }

// The process's memory as the system reports it, with the resident size the test chooses, so
// that the cache's budget has a known room whatever else the process holds.
class SmallMemory : public KWMemoryProbe {
 public:
  uint64_t UsableMemory() override { return 1ull << 30; }
  bool ProcessMemory(KWProcessMemory* usage) override {
    const ZPGlobalCacheManager* cache = ZPGlobalCacheManager::GetInstance();
    const auto cached = cache ? static_cast<uint64_t>(cache->GetRamCacheUsage()) : 0;
    usage->workingSet = others + cached;
    usage->pagefileUsage = 0;
    return true;
  }
  // What the process uses besides the caches.
  uint64_t others = 0;
};

class MemoryPlayerAppTest : public started_app::StartedAppTest {
 protected:
  void TearDown() override {
    SetPerformanceCounterSourceOS(nullptr);
    StartedAppTest::TearDown();
    if (probeInstalled_)
      SetMemoryProbeOS(nullptr);
  }

  void TypeKey(Qt::Key key) {
    qt_input::KeyClick(qt_input::KeyTarget(), key);
    app_->GetNotificationManager().ProcessNotifications();
  }

  static bool IsPlayer(ZPView* view) {
    return view && view->GetDescriptor() && view->GetDescriptor()->ClassID() == kMemoryPlayerID;
  }
  std::string Title() {
    ZPView* view = views_->GetCurrentView();
    char title[1024] = {};
    if (view)
      view->GetTitle(title, sizeof title);
    return title;
  }
  // The stopwatch from now on is the test's.
  static void TakeTheClock() {
    const KWPerformanceCounterSource source{&Frequency, &Count};
    SetPerformanceCounterSourceOS(&source);
  }
  static void Advance(double seconds) { gNanos += static_cast<int64_t>(seconds * 1e9); }

  // File > Render to RAM, then the event loop and the jobs until the title says `done`; the
  // titles the view had on the way, each once.
  std::vector<std::string> RenderToRam(const std::string& done) {
    std::vector<std::string> titles;
    EXPECT_NE(ShownOperator(), nullptr);
    EXPECT_TRUE(qt_input::ChooseMenuItem({"File", "Render to RAM"}));
    // One round of the jobs renders one frame: each frame's progress is seen.
    for (int32_t round = 0; round < 1000 && Title().find(done) == std::string::npos; ++round) {
      RunJobsKW();
      const std::string title = Title();
      if (titles.empty() || titles.back() != title)
        titles.push_back(title);
    }
    EXPECT_NE(Title().find(done), std::string::npos) << Title();
    EXPECT_TRUE(IsPlayer(views_->GetCurrentView()));
    return titles;
  }

  // Frame `n` of the example as the headless renderer writes it, 8 bits.
  BitmapPtr Rendered(int32_t n) {
    const std::string folder = folder_ + "/cli";
    if (!std::filesystem::exists(folder)) {
      std::filesystem::create_directories(folder);
      const std::string command = std::string("'") + VANDREL_RENDER_EXE + "' -o '" + folder +
                                  "/f.####.png' --depth 8 '" + Workspace() + "' > '" + folder_ +
                                  "/cli.log' 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    char name[32];
    std::snprintf(name, sizeof name, "/f.%04d.png", n);
    BitmapPtr bitmap(AllocBitmapKW(kwBitmapRGBA8, kClipWidth, kClipHeight));
    if (!bitmap || ReadImageFileKW((folder + name).c_str(), bitmap.get()) != 1)
      return nullptr;
    return bitmap;
  }

  // The pixels of the current view's display bitmap that show the picture, against frame `n`
  // of the headless renderer: how many differ (the view shows the picture at 100%).
  int32_t DifferingPixels(int32_t n) {
    BitmapPtr expected = Rendered(n);
    EXPECT_NE(expected, nullptr) << n;
    ZPView* view = views_->GetCurrentView();
    KWNativeBitmap* display = view ? view->GetDisplayBitmap() : nullptr;
    EXPECT_NE(display, nullptr);
    if (!expected || !display)
      return -1;
    EXPECT_EQ(display->depth, 32);
    EXPECT_DOUBLE_EQ(view->GetZoom(), 1.0);
    KWRectT<int32_t> title;
    view->GetTitleRect(&title);
    int32_t differ = 0;
    int32_t compared = 0;
    for (int32_t y = 0; y < kClipHeight; ++y) {
      for (int32_t x = 0; x < kClipWidth; ++x) {
        // A pixel's top-left corner, rounded down as the generator places the picture.
        double vx = x;
        double vy = y;
        view->DoctoViewCoords(&vx, &vy);
        const auto px = static_cast<int32_t>(std::floor(vx));
        const auto py = static_cast<int32_t>(std::floor(vy));
        // The picture under the title strip and the progress band is not compared.
        if (px < 0 || py < title.top + title.height + 24 || px >= display->width ||
            py >= display->height)
          continue;
        ++compared;
        const uint8_t* shown = NativePixelAddressKW(display, px, py);
        const uint8_t* rgba = expected->data + int64_t{y} * expected->rowBytes + x * 4;
        if (shown[2] != rgba[0] || shown[1] != rgba[1] || shown[0] != rgba[2])
          ++differ;
      }
    }
    EXPECT_GT(compared, kClipWidth * kClipHeight / 4) << "most of the picture is in the pane";
    return differ;
  }

  // The slider of the gain's Red Gain in its palette, once it shows; null when it does not.
  QSlider* RedGainSlider(ZPOperator* gain) {
    auto* controls = dynamic_cast<ZPAutoLayoutPalette*>(gain->FindPalette(1));
    ZPChannel* red = nullptr;
    for (ZPChannelBase& child : gain->GetRootChannel()->GetChannels())
      if (std::string(child.GetName()) == "Red Gain")
        red = dynamic_cast<ZPChannel*>(&child);
    ZPAutoLayoutPalette::LayoutItem* item = controls && red ? controls->FindItem(*red) : nullptr;
    QSlider* slider = nullptr;
    if (!item || !RunUntil([&] {
          slider = item->GetGadget() ? qt_input::ItemWidget<QSlider>(item->GetGadget()) : nullptr;
          return slider && slider->isVisible();
        }))
      return nullptr;
    return slider;
  }

  // The bytes every memory player's frames hold now, asked of the loaded module.
  static int64_t HeldBytes() {
    const std::string path = std::string(VANDREL_APP_DIR) + "/Plugins/memory_player.so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module)
      return -1;
    auto held = reinterpret_cast<uint64_t (*)()>(dlsym(module, "MemoryPlayerHeldBytes"));
    const int64_t bytes = held ? static_cast<int64_t>(held()) : -1;
    dlclose(module);
    return bytes;
  }

  bool probeInstalled_ = false;
};

// The whole range is rendered with its progress shown; then each frame played is the headless
// renderer's frame of the same number, at the time the rate gives, and the playback loops.
TEST_F(MemoryPlayerAppTest, RendersThePlayRangeAndPlaysItInRealTime) {
  ASSERT_NE(ShownOperator(), nullptr);
  TakeTheClock();
  const std::vector<std::string> titles = RenderToRam("48 of 48 frames in memory");
  // The progress counts up a frame at a time to the last.
  int32_t last = 0;
  for (const std::string& title : titles) {
    const size_t at = title.find("Frame ");
    if (at == std::string::npos)
      continue;
    const int32_t n = std::atoi(title.c_str() + at + 6);
    EXPECT_NE(title.find(" of 48", at), std::string::npos) << title;
    if (last != 0) {
      EXPECT_EQ(n, last + 1) << title;
    }
    last = n;
  }
  EXPECT_EQ(last, kClipFrames) << "the progress reaches the last frame";
  ASSERT_TRUE(views_->GetCurrentView()->IsPlaying()) << "it plays once rendered";
  EXPECT_GT(HeldBytes(), int64_t{kClipFrames} * kClipWidth * kClipHeight * 4 - 1);

  // Half a period into each frame's time: frame n is up. Past the end it starts over.
  double at = 0.0;
  for (const int32_t step : {0, 1, 2, 13, 47, 48 + 5}) {
    const double due = (step + 0.5) / kRate;
    Advance(due - at);
    at = due;
    RunJobsKW();
    const int32_t frame = step % kClipFrames;
    EXPECT_EQ(DifferingPixels(frame), 0) << "step " << step << ", frame " << frame;
  }
  // A display that keeps up: the title shows the workspace's rate reached.
  for (int32_t step = 0; step < 36; ++step) {
    Advance(1.0 / kRate);
    RunJobsKW();
  }
  EXPECT_NE(Title().find(", 24 fps"), std::string::npos) << Title();
  screen_shot::Save([&] { app_->PumpMessages(); }, "13-memory-player");
}

// Escape stops the playback on its frame; the transport's keys step from there; Escape again
// leaves for a view of the operator, and the frames are freed.
TEST_F(MemoryPlayerAppTest, EscapeStopsThenLeavesAndFreesTheFrames) {
  ASSERT_NE(ShownOperator(), nullptr);
  TakeTheClock();
  RenderToRam("48 of 48 frames in memory");
  ASSERT_TRUE(views_->GetCurrentView()->IsPlaying());
  Advance(10.5 / kRate);
  RunJobsKW();

  TypeKey(Qt::Key_Escape);
  ZPView* player = views_->GetCurrentView();
  ASSERT_TRUE(IsPlayer(player));
  EXPECT_FALSE(player->IsPlaying());
  KWTimeValue now{0.0, 0.0};
  app_->GetTimeManager()->GetTime(&now);
  EXPECT_EQ(now.value, 10.0) << "stopped on the frame shown";
  TypeKey(Qt::Key_Right);
  app_->GetTimeManager()->GetTime(&now);
  EXPECT_EQ(now.value, 11.0);
  EXPECT_EQ(DifferingPixels(11), 0);
  TypeKey(Qt::Key_L);
  EXPECT_TRUE(player->IsPlaying()) << "L plays again";
  TypeKey(Qt::Key_K);
  EXPECT_FALSE(player->IsPlaying()) << "K stops";

  TypeKey(Qt::Key_Escape);
  ASSERT_TRUE(RunUntil([&] { return !IsPlayer(views_->GetCurrentView()); }));
  ASSERT_NE(views_->GetCurrentView(), nullptr);
  EXPECT_NE(views_->GetCurrentView()->GetDisplayOperator(nullptr), nullptr);
  EXPECT_EQ(HeldBytes(), 0);
}

// Escape typed to the main window as the window system hands it over: the first stops the
// playback, the second leaves, and the pane shows the operator's own view at once (its
// picture of the frame, its title) instead of the player's last frame.
TEST_F(MemoryPlayerAppTest, EscapeLeavesAndThePaneShowsTheOperatorsViewAtOnce) {
  ASSERT_NE(ShownOperator(), nullptr);
  TakeTheClock();
  RenderToRam("48 of 48 frames in memory");
  Advance(3.5 / kRate);
  RunJobsKW();
  ASSERT_TRUE(qt_input::TypeKeyToWindow(Qt::Key_Escape, {}, qt_input::MainWindow()));
  app_->GetNotificationManager().ProcessNotifications();
  ZPView* player = views_->GetCurrentView();
  ASSERT_TRUE(IsPlayer(player));
  ASSERT_FALSE(player->IsPlaying());
  ZPViewPane* pane = player->GetPane();
  QWidget* widget = qt_input::ItemWidget(pane->Gadget());
  ASSERT_NE(widget, nullptr);

  ASSERT_TRUE(qt_input::TypeKeyToWindow(Qt::Key_Escape, {}, qt_input::MainWindow()));
  app_->GetNotificationManager().ProcessNotifications();
  ZPView* view = views_->GetCurrentView();
  ASSERT_FALSE(IsPlayer(view));
  ASSERT_EQ(view->GetPane(), pane);
  EXPECT_EQ(Title().find(" - RAM "), std::string::npos) << Title();
  EXPECT_EQ(DifferingPixels(3), 0) << "the operator's view draws its frame as it comes";
  // What the pane shows is that view's picture and title, pixel for pixel (inside the pane's
  // focus frame).
  const QImage shown = widget->grab().toImage();
  KWNativeBitmap* display = view->GetDisplayBitmap();
  ASSERT_NE(display, nullptr);
  const int32_t frame = (shown.width() - display->width) / 2;
  ASSERT_GE(frame, 0);
  ASSERT_EQ(shown.height() - display->height, 2 * frame);
  int32_t differ = 0;
  for (int32_t y = 0; y < display->height; ++y)
    for (int32_t x = 0; x < display->width; ++x) {
      const uint8_t* p = NativePixelAddressKW(display, x, y);
      const QRgb q = shown.pixel(x + frame, y + frame);
      if (qRed(q) != p[2] || qGreen(q) != p[1] || qBlue(q) != p[0])
        ++differ;
    }
  EXPECT_EQ(differ, 0) << "the pane still shows the player's frame";
}

// A key pressed as the user presses it: on an X server, through the window system to the
// window that has the keyboard (xdotool); elsewhere, to the main window.
void PressOnDesktop(const char* name, Qt::Key key) {
  if (screen_size::OnXcb() && std::system("command -v xdotool >/dev/null 2>&1") == 0) {
    const std::string command = std::string("xdotool key ") + name;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The key arrives as an event of the window system.
    for (int32_t i = 0; i < 20; ++i) {
      QApplication::processEvents();
      QThread::msleep(10);
    }
    return;
  }
  ASSERT_TRUE(qt_input::TypeKeyToWindow(key, {}, qt_input::MainWindow()));
}

// Alt pressed and released alone reaches the application whenever the user moves a window
// with Alt and a drag (as Openbox does) or leaves for another with Alt+Tab. The keyboard stays
// with the views all the same: with the main window active, Escape stops the playback, then
// leaves the player.
TEST_F(MemoryPlayerAppTest, EscapeStillStopsAndLeavesAfterAltAlone) {
  ASSERT_NE(ShownOperator(), nullptr);
  // The main window shown, as the application's own event loop shows it, and active: on an X
  // server the window manager activates a window that comes up.
  QMainWindow* main = qt_input::MainWindow();
  ASSERT_NE(main, nullptr);
  main->show();
  ASSERT_TRUE(RunUntil([&] { return main->windowHandle() && main->windowHandle()->isExposed(); }));
  if (screen_size::OnXcb()) {
    ASSERT_TRUE(qt_input::ActivateWindowOf(main));
  }
  TakeTheClock();
  RenderToRam("48 of 48 frames in memory");
  ZPView* player = views_->GetCurrentView();
  ASSERT_TRUE(player->IsPlaying());
  PressOnDesktop("alt", Qt::Key_Alt);
  PressOnDesktop("Escape", Qt::Key_Escape);
  app_->GetNotificationManager().ProcessNotifications();
  ASSERT_TRUE(IsPlayer(views_->GetCurrentView()));
  EXPECT_FALSE(player->IsPlaying()) << "Escape did not stop the playback";
  PressOnDesktop("Escape", Qt::Key_Escape);
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_TRUE(RunUntil([&] { return !IsPlayer(views_->GetCurrentView()); }))
      << "Escape did not leave the player";
}

// The Toolbar stays while the player shows (its pan and magnifier), Window > Hide and Show
// Toolbar work on it, and it is there after leaving.
TEST_F(MemoryPlayerAppTest, TheToolbarStaysWithThePlayerAndAfterIt) {
  ASSERT_NE(ShownOperator(), nullptr);
  ZPToolbarPalette* toolbar = views_->GetToolbarPalette();
  ASSERT_NE(toolbar, nullptr);
  const QString name = QString::fromUtf8(toolbar->GetName());
  const auto toolbarShown = [&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top->windowTitle() == name)
        return true;
    return false;
  };
  ASSERT_TRUE(RunUntil(toolbarShown)) << "the usual layout shows the Toolbar";
  TakeTheClock();
  RenderToRam("48 of 48 frames in memory");
  app_->PumpMessages();
  EXPECT_TRUE(toolbarShown()) << "the player closed the Toolbar";

  ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Window", "Hide Toolbar"}));
  app_->PumpMessages();
  EXPECT_FALSE(toolbarShown());
  ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Window", "Show Toolbar"}));
  app_->PumpMessages();
  EXPECT_TRUE(toolbarShown()) << "Show Toolbar while the player shows";

  ASSERT_TRUE(qt_input::TypeKeyToWindow(Qt::Key_Escape, {}, qt_input::MainWindow()));
  ASSERT_TRUE(qt_input::TypeKeyToWindow(Qt::Key_Escape, {}, qt_input::MainWindow()));
  ASSERT_TRUE(RunUntil([&] { return !IsPlayer(views_->GetCurrentView()); }));
  app_->PumpMessages();
  EXPECT_TRUE(toolbarShown()) << "after leaving";
  ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Window", "Hide Toolbar"}));
  ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Window", "Show Toolbar"}));
  app_->PumpMessages();
  EXPECT_TRUE(toolbarShown()) << "Show Toolbar after leaving";
}

// The title drawn over the frame follows the stop: the rate reached goes with the playback,
// as in the title the pane's settings draw afresh.
TEST_F(MemoryPlayerAppTest, AStopTakesTheRateOutOfTheTitleShown) {
  ASSERT_NE(ShownOperator(), nullptr);
  TakeTheClock();
  RenderToRam("48 of 48 frames in memory");
  for (int32_t step = 0; step < 24; ++step) {
    Advance(1.0 / kRate);
    RunJobsKW();
  }
  ASSERT_NE(Title().find(" fps"), std::string::npos) << Title();
  TypeKey(Qt::Key_Escape);
  ZPView* player = views_->GetCurrentView();
  ASSERT_TRUE(IsPlayer(player));
  ASSERT_FALSE(player->IsPlaying());
  EXPECT_EQ(Title().find(" fps"), std::string::npos) << Title();
  KWRectT<int32_t> strip;
  player->GetTitleRect(&strip);
  ASSERT_GT(strip.height, 0);
  const auto titleStrip = [&] {
    const KWNativeBitmap* display = player->GetDisplayBitmap();
    std::vector<uint8_t> pixels;
    for (int32_t y = strip.top; y < strip.top + strip.height; ++y) {
      const uint8_t* row = NativePixelAddressKW(display, 0, y);
      pixels.insert(pixels.end(), row, row + int64_t{display->width} * 4);
    }
    return pixels;
  };
  const std::vector<uint8_t> shown = titleStrip();
  player->GetPane()->ApplySettings(nullptr);
  EXPECT_TRUE(shown == titleStrip()) << "the title drawn at the stop is the title now";
}

// While the frames play, the interface follows the frame shown (the Timeline's cursor, the
// frame controls), as it follows an ordinary view's playback.
TEST_F(MemoryPlayerAppTest, TheInterfaceFollowsThePlayback) {
  ASSERT_NE(ShownOperator(), nullptr);
  TakeTheClock();
  RenderToRam("48 of 48 frames in memory");
  struct Follower : KWCObserverBase {
    ZPTimeManager* time = nullptr;
    std::vector<double> frames;
    void Notify(KWCHook*) override {
      KWTimeValue now{0.0, 0.0};
      time->GetGlobalTime(&now);
      frames.push_back(now.value);
    }
  } follower;
  follower.time = app_->GetTimeManager();
  views_->GetPlayFrameHook().AttachObserver(&follower);
  double at = 0.0;
  for (const int32_t step : {3, 7, 20}) {
    const double due = (step + 0.5) / kRate;
    Advance(due - at);
    at = due;
    RunJobsKW();
  }
  views_->GetPlayFrameHook().DetachObserver(&follower);
  EXPECT_EQ(follower.frames, (std::vector<double>{3.0, 7.0, 20.0}));
}

// Zoomed in after the render, the player still shows its frames but says they were rendered
// at another zoom: a band under the title.
TEST_F(MemoryPlayerAppTest, AZoomAfterTheRenderIsSaidOverTheFrames) {
  ASSERT_NE(ShownOperator(), nullptr);
  TakeTheClock();
  RenderToRam("48 of 48 frames in memory");
  TypeKey(Qt::Key_Escape);
  ZPView* player = views_->GetCurrentView();
  ASSERT_TRUE(IsPlayer(player));
  ASSERT_FALSE(player->IsPlaying());
  const auto noticeShown = [&] {
    KWNativeBitmap* display = player->GetDisplayBitmap();
    KWRectT<int32_t> strip;
    player->GetTitleRect(&strip);
    const uint8_t* p = NativePixelAddressKW(display, 2, strip.top + strip.height + 2);
    return p[2] == 0x8A && p[1] == 0x5A && p[0] == 0x00;
  };
  EXPECT_FALSE(noticeShown());
  qt_input::KeyClick(qt_input::KeyTarget(), Qt::Key_Equal, Qt::ControlModifier);
  app_->GetNotificationManager().ProcessNotifications();
  ASSERT_TRUE(RunUntil([&] { return player->GetZoom() != 1.0; }));
  EXPECT_TRUE(RunUntil(noticeShown));
}

// With the rulers shown, the title is drawn inside them: the out-of-date band an edit brings
// lies under the title as drawn and inside the vertical ruler, so that neither covers the
// other.
TEST_F(MemoryPlayerAppTest, WithRulersTheOutOfDateBandLiesUnderTheTitle) {
  ZPOperator* gain = ShownOperator();
  ASSERT_NE(gain, nullptr);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Window", "Grid, Guides and Rulers", "Show Rulers"}));
  TakeTheClock();
  RenderToRam("48 of 48 frames in memory");
  TypeKey(Qt::Key_Escape);
  auto* player = dynamic_cast<ZPBitmapView*>(views_->GetCurrentView());
  ASSERT_TRUE(IsPlayer(player));
  if (!player->GetRuler()->GetShow()) {
    ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Window", "Grid, Guides and Rulers", "Show Rulers"}));
  }
  ZPDisplayGenerator* generator = player->GetDisplayGenerator();
  ASSERT_NE(generator, nullptr);
  ASSERT_TRUE(RunUntil([&] { return generator->GetRulerSize() > 0; })) << "no rulers";
  const int32_t ruler = generator->GetRulerSize();

  // An edit: Red Gain dragged lower in the gain's palette.
  QSlider* slider = RedGainSlider(gain);
  ASSERT_NE(slider, nullptr);
  qt_input::DragSliderTo(slider, slider->minimum());
  app_->GetNotificationManager().ProcessNotifications();
  ASSERT_NE(Title().find("out of date"), std::string::npos) << Title();

  KWNativeBitmap* display = player->GetDisplayBitmap();
  ASSERT_NE(display, nullptr);
  const auto band = [&](int32_t x, int32_t y) {
    const uint8_t* p = NativePixelAddressKW(display, x, y);
    return p[2] == 0x8A && p[1] == 0x5A && p[0] == 0x00;
  };
  // The band's rows, read at the right edge.
  int32_t top = -1;
  int32_t bottom = -1;
  for (int32_t y = 0; y < display->height; ++y)
    if (band(display->width - 2, y)) {
      if (top < 0) top = y;
      bottom = y;
    }
  ASSERT_GE(top, 0) << "no band";
  // The title as drawn: inside the rulers, as far in as down.
  KWRectT<int32_t> title;
  player->GetTitleRect(&title);
  EXPECT_EQ(title.left, ruler + 4);
  EXPECT_EQ(title.top, ruler + 4);
  const int32_t titleBottom = title.top + title.height;
  EXPECT_GE(top, titleBottom) << "the band covers the title";
  for (int32_t y = 0; y < titleBottom; ++y)
    for (int32_t x = 0; x < display->width; ++x)
      ASSERT_FALSE(band(x, y)) << "band colour at " << x << ", " << y << " in the title's rows";
  // The vertical ruler stays beside the band.
  for (int32_t y = top; y <= bottom; ++y)
    ASSERT_FALSE(band(ruler / 2, y)) << "the band covers the ruler at row " << y;
  EXPECT_TRUE(band(ruler + 1, top + 1));
  screen_shot::Save([&] { app_->PumpMessages(); }, "memory-player-rulers-band");
}

// View > Back goes back to what the pane showed before: the operator's own view, which
// replaces the player, and the frames go.
TEST_F(MemoryPlayerAppTest, ViewBackLeavesThePlayerForTheOperatorsView) {
  ZPOperator* gain = ShownOperator();
  ASSERT_NE(gain, nullptr);
  TakeTheClock();
  RenderToRam("48 of 48 frames in memory");
  ASSERT_GT(HeldBytes(), 0);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Back"}));
  ASSERT_TRUE(RunUntil([&] { return !IsPlayer(views_->GetCurrentView()); }));
  EXPECT_EQ(views_->GetCurrentView()->GetDisplayOperator(nullptr), gain);
  EXPECT_EQ(HeldBytes(), 0);
}

// Escape during the render keeps what was rendered, and that plays.
TEST_F(MemoryPlayerAppTest, EscapeDuringTheRenderKeepsTheFramesRendered) {
  ASSERT_NE(ShownOperator(), nullptr);
  TakeTheClock();
  RenderToRam("Frame 3 of 48");
  TypeKey(Qt::Key_Escape);
  const std::string title = Title();
  EXPECT_NE(title.find("of 48 frames in memory (stopped)"), std::string::npos) << title;
  ZPView* player = views_->GetCurrentView();
  ASSERT_TRUE(IsPlayer(player));
  EXPECT_TRUE(player->IsPlaying());
  Advance(1.5 / kRate);
  RunJobsKW();
  EXPECT_EQ(DifferingPixels(1), 0);
}

// Red Gain dragged in the gain's palette while the frames play: the view says they are out of
// date, and Return renders them again from the workspace as it is now.
TEST_F(MemoryPlayerAppTest, AnEditWhilePlayingMarksTheFramesOutOfDateUntilRenderedAgain) {
  ZPOperator* gain = ShownOperator();
  ASSERT_NE(gain, nullptr);
  QSlider* slider = RedGainSlider(gain);
  ASSERT_NE(slider, nullptr);
  TakeTheClock();
  RenderToRam("48 of 48 frames in memory");
  EXPECT_EQ(Title().find("out of date"), std::string::npos) << Title();
  Advance(4.5 / kRate);
  RunJobsKW();
  ASSERT_EQ(DifferingPixels(4), 0);

  qt_input::DragSliderTo(slider, slider->minimum());
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_NE(Title().find("out of date"), std::string::npos) << Title();
  Advance(1.0 / kRate);
  RunJobsKW();
  EXPECT_NE(Title().find("out of date"), std::string::npos) << "still, on the next frame";

  TypeKey(Qt::Key_Return);
  ASSERT_TRUE(RunUntil([&] { return Title().find("48 of 48 frames in memory") != std::string::npos; }))
      << Title();
  EXPECT_EQ(Title().find("out of date"), std::string::npos) << Title();
  EXPECT_GT(DifferingPixels(0), 0) << "the frames show the lowered red";
}

// The progress window opens raised above the palettes, visible while the render runs, and a
// click on its Stop does what Escape does.
TEST_F(MemoryPlayerAppTest, TheProgressWindowIsAboveThePalettesAndItsStopKeepsTheFrames) {
  ASSERT_NE(ShownOperator(), nullptr);
  TakeTheClock();
  RenderToRam("Frame 4 of 48");
  ZPView* player = views_->GetCurrentView();
  app_->PumpMessages();
  QWidget* panel = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowTitle() == QStringLiteral("Render to RAM"))
      panel = top;
  ASSERT_NE(panel, nullptr) << "no progress window";
  QPushButton* stop = nullptr;
  for (QPushButton* button : panel->findChildren<QPushButton*>())
    if (button->isVisible() && button->text() == QStringLiteral("Stop"))
      stop = button;
  ASSERT_NE(stop, nullptr);
  // Nothing covers it: whatever the screen shows at its Stop and its middle is its own.
  for (const QPoint at : {stop->mapToGlobal(qt_input::Middle(stop)),
                          panel->mapToGlobal(qt_input::Middle(panel))}) {
    QWidget* there = QApplication::widgetAt(at);
    EXPECT_TRUE(there != nullptr && there->window() == panel)
        << "covered by " << (there ? there->window()->windowTitle().toStdString() : "nothing");
  }

  qt_input::Click(stop, qt_input::Middle(stop));
  app_->GetNotificationManager().ProcessNotifications();
  const std::string title = Title();
  EXPECT_NE(title.find("of 48 frames in memory (stopped)"), std::string::npos) << title;
  const int32_t kept = std::atoi(title.c_str() + title.find("RAM ") + 4);
  EXPECT_GE(kept, 4) << title;
  EXPECT_LT(kept, kClipFrames) << title;
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_TRUE(RunUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top->windowTitle() == QStringLiteral("Render to RAM"))
        return false;
    return true;
  }))
      << "the progress window goes with the render";
}

using sound_file::WriteSine;

// With a soundtrack loaded in the audio palette, the sound starts with the playback from
// memory, and where the frames loop it is put back at the frame shown.
TEST_F(MemoryPlayerAppTest, TheSoundtrackPlaysInStepWithTheFrames) {
  ASSERT_NE(ShownOperator(), nullptr);
  ASSERT_EQ(AudioOutputIsNullKW(), 1);
  ZPAudioPalette* palette = views_->GetAudioPalette();
  ASSERT_NE(palette, nullptr);
  if (!palette->GetPalette()) {
    ASSERT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1);
  }
  ASSERT_TRUE(RunUntil([&] { return palette->GetPalette() != nullptr; }));
  FileAnswer answer;
  answer.file = WriteSine(folder_);
  KWFileDialogSink* previous = SetFileDialogSinkKW(&answer);
  KWPalette* window = palette->GetPalette();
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

  TakeTheClock();
  RenderToRam("48 of 48 frames in memory");
  EXPECT_EQ(audio->IsPlaying(), 1) << "the sound starts with the playback";
  double at = 0.0;
  for (const int32_t step : {0, 40, 48 + 3}) {
    const double due = (step + 0.5) / kRate;
    Advance(due - at);
    at = due;
    RunJobsKW();
  }
  EXPECT_EQ(DifferingPixels(3), 0);
  EXPECT_EQ(audio->InSync(), 1);
  EXPECT_NEAR(static_cast<double>(GetAudioPositionKW()), 3 * 44100.0 / kRate, 1.0)
      << "the sound is back at frame 3 with the frames";
}

// With room for 20 frames under the cache's limit, 20 are rendered and the view says so.
class SmallBudgetAppTest : public MemoryPlayerAppTest {
 protected:
  void BeforeStart(std::vector<std::string>*) override {
    SetMemoryProbeOS(&probe_);
    probeInstalled_ = true;
  }
  SmallMemory probe_;
};

TEST_F(SmallBudgetAppTest, RendersWhatFitsAndSaysHowMuch) {
  ASSERT_NE(ShownOperator(), nullptr);
  KWNativeBitmap* display = views_->GetCurrentView()->GetDisplayBitmap();
  ASSERT_NE(display, nullptr);
  const uint64_t frame = uint64_t(display->rowBytes) * uint64_t(display->height);
  const uint64_t limit = ZPGlobalCacheManager::GetInstance()->GetAppMemLimit();
  ASSERT_GT(limit, 21 * frame);
  probe_.others = limit - (20 * frame + frame / 2);
  TakeTheClock();
  RenderToRam("20 of 48 frames in memory");
  const std::string title = Title();
  EXPECT_NE(title.find("the cache budget holds 20 of 48"), std::string::npos) << title;
  EXPECT_EQ(HeldBytes(), static_cast<int64_t>(20 * frame));
  // The playback loops over the frames held.
  Advance(21.5 / kRate);
  RunJobsKW();
  EXPECT_EQ(DifferingPixels(1), 0);
}

// The shared-memory output is selected and "UseWithRamPlayer" is on in the settings the
// application starts with: each frame played is in the object.
class MemoryPlayerFrameBufferAppTest : public MemoryPlayerAppTest {
 protected:
  void BeforeStart(std::vector<std::string>*) override {
    name_ = "/vandrel-framebuffer-ramtest-" + std::to_string(getpid());
    Remember("VANDREL_FRAMEBUFFER", name_.c_str());
    const std::filesystem::path settings = std::filesystem::path(folder_) / "vandrel";
    std::filesystem::create_directories(settings);
    std::filesystem::permissions(settings, std::filesystem::perms::owner_all);
    std::ofstream(settings / "vandrel-settings.txt", std::ios::binary)
        << "// Tarvisk Zephal Database\r\n// Version 1.0\r\n\r\n"
           "\tZPClass ZPFrameBufferManager [0x00000001, 0x03272232, 0x1b9a7d78]\r\n"
           "KeyedOverVideo=False\r\nUseWithRamPlayer=True\r\nDynamicUpdate=True\r\n"
           "FrameBufferName=Shared memory output\r\n\r\n";
  }
  std::string name_;
};

TEST_F(MemoryPlayerFrameBufferAppTest, TheObjectHoldsTheFramePlayed) {
  ZPFrameBufferManager* manager = views_->GetFrameBufferManager();
  ASSERT_TRUE(manager->HasDevice());
  ASSERT_EQ(manager->UseWithRamPlayer(), 1);
  std::unique_ptr<KWSharedMemory> object = KWSharedMemory::Open(name_, 0);
  ASSERT_NE(object, nullptr);
  TakeTheClock();
  RenderToRam("48 of 48 frames in memory");
  Advance(7.5 / kRate);
  RunJobsKW();
  ASSERT_EQ(DifferingPixels(7), 0);

  const auto* header = static_cast<const ShmFrameHeader*>(object->Data());
  const auto* pixels = static_cast<const uint8_t*>(object->Data()) + kShmFramePixelOffset;
  KWNativeBitmap* display = views_->GetCurrentView()->GetDisplayBitmap();
  ASSERT_EQ(header->width, static_cast<uint32_t>(display->width));
  ASSERT_EQ(header->height, static_cast<uint32_t>(display->height));
  EXPECT_EQ(header->sequence % 2, 0u);
  int32_t differ = 0;
  for (int32_t y = 0; y < display->height; ++y)
    for (int32_t x = 0; x < display->width; ++x) {
      const uint8_t* shown = NativePixelAddressKW(display, x, y);
      const uint8_t* held = pixels + int64_t{y} * header->rowBytes + x * 4;
      if (shown[0] != held[0] || shown[1] != held[1] || shown[2] != held[2])
        ++differ;
    }
  EXPECT_EQ(differ, 0);
}

}  // namespace

