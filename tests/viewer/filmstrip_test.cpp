// The filmstrip: its units (frames or drop-frame seconds), its settings and layout, the cells'
// thumbnail requests through the real process manager, the pre-render pass and scrubbing.

#include "viewer/filmstrip_palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/data_base.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/preference_manager.h"
#include "platform/kw/display_info.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kwclass/job.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/cache_entry.h"
#include "render/cache_manager.h"
#include "render/process_manager.h"
#include "render/result_desc.h"
#include "tests/document/route_fixture.h"
#include "tests/support/test_view.h"
#include "viewer/filmstrip_view.h"
#include "viewer/monitor_table.h"
#include "viewer/operator_view.h"
#include "viewer/time_manager.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// ---- Units ----

TEST(FilmstripUnitsTest, SecondsCountDropFrameAt2997) {
  struct Case {
    double rate;
    int32_t frames;
    int32_t seconds;
  };
  // Frames to seconds.
  const Case toSeconds[] = {
      {29.97, 1800, 60}, {29.97, 1799, 59}, {29.97, 0, 0},   {25.0, 100, 4},
      {25.0, 99, 3},     {30.0, 1800, 60},  {0.0, 100, 0},   {-25.0, 100, 0},
      {std::numeric_limits<double>::quiet_NaN(), 100, 0},    {0.4, 100, 0},
  };
  for (const Case& c : toSeconds) {
    SCOPED_TRACE(testing::Message() << c.rate << " fps, frame " << c.frames);
    EXPECT_EQ(ZPFilmstripPalette::FramesToSeconds(c.frames, c.rate), c.seconds);
  }
  // Seconds to frames.
  const Case toFrames[] = {
      {29.97, 1828, 61}, {29.97, 17982, 600}, {29.97, 1800, 60}, {25.0, 100, 4},
      {30.0, 1830, 61},  {0.0, 0, 4},         {-1.0, 0, 4},
  };
  for (const Case& c : toFrames) {
    SCOPED_TRACE(testing::Message() << c.rate << " fps, second " << c.seconds);
    EXPECT_EQ(ZPFilmstripPalette::SecondsToFrames(c.seconds, c.rate), c.frames);
  }
}

// ---- The palette over a current view ----

int32_t OneScreen(KWScreenLayout* layout) {
  *layout = KWScreenLayout{};
  layout->count = 1;
  layout->screens[0] = {{0, 0, 1280, 1080}, {0, 0, 1280, 1080}};
  return 1;
}

// 25 frames per second, 100 frames, 8 × 6 pixels whose red channel is the frame; it records
// every frame it renders. With `noCache` every render leaves the cache at once.
class FrameOperator : public RouteOperator {
 public:
  explicit FrameOperator(uint32_t id) : RouteOperator(id, 25.0, 100) {
    metrics.width = 8;
    metrics.height = 6;
  }
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) override {
    return id->type == kPacketBitmap;
  }
  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc*) override { *out = metrics; }
  void GetResultSub(ZPProcessControl*, const ZPResultDesc* request) override {
    const double frame = request->GetNodeAdjustedTime().value;
    rendered.push_back(frame);
    ZPCacheID id;
    KWCShdPtr<ZPCacheEntry>* slot = request->GetPacketRequest()->RemovePacket(kPacketBitmap, &id);
    if (!slot)
      return;
    KWCShdPtr<ZPBitmapCacheEntry> entry =
        GetCacheManager()->AllocBitmapCacheEntry(id, metrics, metrics.bitmapType);
    if (entry) {
      KWBitmap* bitmap = entry->GetBitmap();
      for (int32_t i = 0; i < bitmap->width * bitmap->height; ++i) {
        uint8_t* pixel = static_cast<uint8_t*>(bitmap->data) + 4 * i;
        pixel[0] = static_cast<uint8_t>(frame);
        pixel[1] = 0;
        pixel[2] = 0;
        pixel[3] = 255;
      }
    }
    *slot = entry;
    if (noCache && entry)
      GetCacheManager()->FlushEntry(entry.get());
  }

  ZPOutputMetrics metrics;
  std::vector<double> rendered;
  bool noCache = false;
};

// The palette with its interface marked built, as showing it would.
class TestStrip : public ZPFilmstripPalette {
 public:
  void MarkBuilt() { options_ |= kVPUIBuilt; }
};

// Hears every delivery.
class Recorder : public ZPNotificationHandler {
 public:
  Recorder() : ZPNotificationHandler(nullptr, kNotifyPriorityPalette) {}
  void Notification(uint32_t mask) override { masks.push_back(mask); }
  std::vector<uint32_t> masks;
};

class FilmstripTest : public RouteTest {
 protected:
  void SetUp() override {
    RouteTest::SetUp();
    if (HasFatalFailure())
      return;
    savedTable_ = MonitorTableZP();
    KWDisplayHooks hooks = GetHeadlessDisplayHooksKW();
    hooks.getScreenLayout = &OneScreen;
    previousHooks_ = SetDisplayHooksKW(&hooks);
    ZPPreferenceManager* prefs = app_->GetPreferenceManager();
    *prefs->Monitors = 1;
    *prefs->Monitor1_Left = 0;
    *prefs->Monitor1_Top = 0;
    *prefs->Monitor1_Width = 1280;
    *prefs->Monitor1_Height = 1080;
    *prefs->Monitor1_Palettes = 0x3;
    ZPViewManager::LoadMonitorTable();

    views_ = app_->GetViewManager();
    manager_ = app_->GetProcessManager();
    time_ = app_->GetTimeManager();
    op_ = new FrameOperator(1);
    Root(op_);
    route_.reset(app_->GetRouteManager()->CreateEasyRoute(op_));
    view_ = new PlainView(TestViewerPane(views_, 0), route_.get(), nullptr, op_);
    views_->ActivateView(view_, 1, 0, false, false);
    strip_ = std::make_unique<TestStrip>();
    // A row of five thumbnails, one frame apart, without the band.
    strip_->SetFlags(0);
    strip_->SetZoom(1);
    strip_->SetScale(5.0);
    strip_->SetDisplayedFrames(5);
  }
  void TearDown() override {
    Unbuild();
    strip_.reset();
    if (app_) {
      manager_->Abort();
      views_->DeactivateCurrentView();
    }
    SetDisplayHooksKW(&previousHooks_);
    MonitorTableZP() = savedTable_;
    RouteTest::TearDown();
  }

  // Builds the palette's interface as showing it does.
  void Build() {
    ASSERT_NE(InitPaletteKW("Filmstrip", nullptr), nullptr);
    strip_->BuildUI(0, 0);
    KWPalette* palette = EndPaletteKW(0, nullptr, nullptr);
    ASSERT_NE(palette, nullptr);
    palette->user = strip_.get();
    palette->routine = &KWCPalette::RoutineCallback;
    strip_->SetPalette(palette);
    strip_->MarkBuilt();
  }
  void Unbuild() {
    if (!strip_ || !strip_->GetPalette())
      return;
    KWPalette* palette = strip_->GetPalette();
    strip_->DestroyUI();
    strip_->SetPalette(nullptr);
    ClosePaletteKW(palette);
  }
  // The queue worked through, as the scheduler does between events.
  void Drain() {
    for (int32_t round = 0; round < 200 && manager_->QueuedCount() > 0; ++round)
      RunJobsKW();
    ASSERT_EQ(manager_->QueuedCount(), 0);
  }
  void SetTime(double frame) {
    const KWTimeValue time{frame, 25.0};
    time_->SetTime(&time, 0);
  }
  double Now() {
    KWTimeValue time{};
    time_->GetTime(&time);
    return time.value;
  }
  void Menu(uint32_t item) {
    KWPaletteEvent event;
    event.type = kKWPalMenu;
    event.command = item;
    strip_->EventHandler(&event);
  }
  void AreaEvent(uint16_t code, int32_t x, int32_t y, uint32_t modifiers) {
    KWCustomEvent event;
    event.code = code;
    event.x = x;
    event.y = y;
    event.modifiers = modifiers;
    SendItemEventKW(strip_->GetCellArea(), &event);
  }
  // The frames the cells' pending requests ask for.
  std::vector<double> PendingFrames() const {
    std::vector<double> frames;
    for (const auto& cell : strip_->GetCells())
      if (cell.view && cell.view->GetPendingInstruction())
        frames.push_back(
            cell.view->GetPendingInstruction()->GetResultDesc().GetTimeValue().value);
    return frames;
  }

  ZPMonitorTable savedTable_;
  KWDisplayHooks previousHooks_{};
  ZPViewManager* views_ = nullptr;
  ZPProcessManager* manager_ = nullptr;
  ZPTimeManager* time_ = nullptr;
  FrameOperator* op_ = nullptr;
  ZPRoutePtr route_;
  PlainView* view_ = nullptr;
  std::unique_ptr<TestStrip> strip_;
};

TEST_F(FilmstripTest, ConversionsFollowTheTimeManagersRate) {
  ASSERT_EQ(time_->GetFrameRate(), 25.0);
  EXPECT_EQ(strip_->FramesToUnits(100), 100);
  strip_->SetFlags(kFilmstripSeconds);
  EXPECT_EQ(strip_->FramesToUnits(100), 4);
  EXPECT_EQ(strip_->UnitsToFrames(4), 100);
  EXPECT_EQ(strip_->GetTotalFrames(), 100);
}

// Every event leaves the start on a multiple of the step; switching between frames and
// seconds keeps its place in time.
TEST_F(FilmstripTest, StartFollowsStepAndUnits) {
  strip_->SetZoom(5);
  strip_->SetStartPosition(17);
  KWPaletteEvent nothing;
  strip_->EventHandler(&nothing);
  EXPECT_EQ(view_->GetFilmstripStart(), 15);

  strip_->SetZoom(1);
  strip_->SetStartPosition(250);
  Menu(kFilmstripSeconds1 + 1);  // every 2 seconds
  EXPECT_TRUE(strip_->InSeconds());
  EXPECT_EQ(strip_->GetZoom(), 2);
  EXPECT_EQ(strip_->GetStartPosition(), 10);
  Menu(kFilmstripFrames1 + 1);  // every 2 frames
  EXPECT_FALSE(strip_->InSeconds());
  EXPECT_EQ(strip_->GetStartPosition(), 250);

  // The step buttons: never below 1.
  Menu(kFilmstripStepDownItem);
  Menu(kFilmstripStepDownItem);
  EXPECT_EQ(strip_->GetZoom(), 1);
  Menu(kFilmstripStepUpItem);
  EXPECT_EQ(strip_->GetZoom(), 2);
}

TEST_F(FilmstripTest, ThicknessAndFitting) {
  strip_->SetFlags(0);
  EXPECT_EQ(strip_->GetThickness(), 96 + 16);
  strip_->SetFlags(kFilmstripTimecode);
  EXPECT_EQ(strip_->GetThickness(), 96 + 16 + 12);
  strip_->SetFlags(kFilmstripVertical | kFilmstripTimecode);
  EXPECT_EQ(strip_->GetThickness(), 128 + 16);
  strip_->SetAvailableWidth(10);
  EXPECT_EQ(strip_->GetAvailableWidth(), 0);
  strip_->SetAvailableWidth(200);
  EXPECT_EQ(strip_->GetAvailableWidth(), 184);

  // A column of 100-pixel cells (no operator to ask: 133 × 100 at Scale 4.8).
  views_->DeactivateCurrentView();
  strip_->SetFlags(kFilmstripVertical);
  strip_->SetScale(4.8);
  strip_->SetAvailableWidth(0);
  strip_->ComputeCellSize();
  ASSERT_EQ(strip_->GetCellHeight(), 100);
  struct Case {
    int32_t asked;
    int32_t height;
    int32_t kept;
  };
  // A monitor under one cell, or none at all, still keeps one.
  const Case cases[] = {{40, 1080, 10}, {4, 1080, 4}, {40, 120, 1}, {40, 0, 1}, {0, 1080, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.asked << " cells on " << c.height);
    strip_->SetDisplayedFrames(c.asked);
    strip_->FitDisplayedFrames(1920, c.height);
    EXPECT_EQ(strip_->GetDisplayedFrames(), c.kept);
  }
}

// Five cells over a 100-frame range: the current frame in the middle, near the end the strip
// ends with the range (the menu's centring one frame earlier).
TEST_F(FilmstripTest, CentringNearTheEnds) {
  struct Case {
    double now;
    int32_t fromNotification;
    int32_t fromMenu;
  };
  const Case cases[] = {{50, 48, 48}, {1, 0, 0}, {96, 94, 94}, {97, 95, 94}, {99, 95, 94}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.now);
    SetTime(c.now);
    EXPECT_EQ(strip_->CentredStart(false), c.fromNotification);
    EXPECT_EQ(strip_->CentredStart(true), c.fromMenu);
  }
}

TEST_F(FilmstripTest, DamagedSettingsReadAsSoundOnes) {
  ZPDataBase dataBase(0);
  const std::string text =
      "// Tarvisk Zephal Database\r\n// Version 1.0\r\n\r\n"
      "\tZPClass ZPFilmstripPalette [0x00000005, 0x3bd63b6c, 0x139b21e6]\r\n"
      "Timecode=True\r\nNoSuchFlag=True\r\nVerticalOrientation=False\r\nShowEdits=False\r\n"
      "ShowCurrFrame=False\r\nScale=-3\r\nZoom=0\r\nDisplayedFrames=-7\r\n\r\n";
  ASSERT_EQ(dataBase.ReadText(text.data(), text.size()), 1);
  ZPDataBase* previous = ZPDataBase::GetApplicationDataBase();
  ZPDataBase::SetApplicationDataBase(&dataBase);
  {
    ZPFilmstripPalette strip;
    EXPECT_EQ(strip.GetFlags(), kFilmstripTimecode);
    EXPECT_EQ(strip.GetScale(), 5.0);
    EXPECT_EQ(strip.GetZoom(), 1);
    EXPECT_EQ(strip.GetDisplayedFrames(), 1);
    strip.SetScale(std::numeric_limits<double>::infinity());
    EXPECT_EQ(strip.GetScale(), 5.0);
  }
  ZPDataBase::SetApplicationDataBase(previous);
}

// ---- Cells and their requests ----

TEST_F(FilmstripTest, CellsQueueTheirFramesAtFilmstripPriority) {
  strip_->SetZoom(2);
  view_->SetFilmstripStart(10);
  Build();
  ASSERT_EQ(strip_->GetCells().size(), 5u);
  EXPECT_EQ(strip_->GetThumbnailWidth(), 128);
  EXPECT_EQ(strip_->GetThumbnailHeight(), 96);
  EXPECT_EQ(PendingFrames(), (std::vector<double>{10, 12, 14, 16, 18}));
  for (const auto& cell : strip_->GetCells()) {
    const KWCShdPtr<ZPProcessInstruction>& pending = cell.view->GetPendingInstruction();
    EXPECT_EQ(pending->GetPriority(),
              ZPProcessManager::RankOf(ZPProcessManager::kPriorityFilmstrip));
    EXPECT_EQ(pending->GetMinimumRunTime(), 200);
    EXPECT_EQ(pending->GetResultDesc().GetGlobalOptionsToUse().GetQuality(), 2u);
    EXPECT_TRUE(cell.view->GetViewFlags() & kViewFlagFilmstrip);
  }
  EXPECT_EQ(manager_->QueuedCount(), 5);

  // A second refresh lets go of the requests still waiting: only its frames render.
  view_->SetFilmstripStart(40);
  strip_->RefreshCells(-1, false);
  Drain();
  EXPECT_EQ(op_->rendered, (std::vector<double>{40, 42, 44, 46, 48}));
  // Each cell shows its frame (red = frame) over the whole thumbnail.
  for (size_t i = 0; i < strip_->GetCells().size(); ++i) {
    KWNativeBitmap* display = strip_->GetCells()[i].view->GetDisplayBitmap();
    ASSERT_NE(display, nullptr);
    // The display LUT may round the red by one.
    EXPECT_NEAR(static_cast<double>(GetNativePixelKW(display, 64, 48) >> 16), 40.0 + 2 * i, 1.0);
    EXPECT_FALSE(strip_->GetCells()[i].view->GetPendingInstruction());
  }
}

TEST_F(FilmstripTest, WithoutACurrentViewCellsAreEmpty) {
  Build();
  manager_->Abort();
  views_->DeactivateCurrentView();
  strip_->RefreshCells(-1, false);
  EXPECT_EQ(manager_->QueuedCount(), 0);
  const uint32_t empty = GetNativePixelKW(strip_->GetCells()[0].view->GetDisplayBitmap(), 0, 0);
  KWNativeBitmap* reference = AllocNativeBitmapKW(32, 1, 1);
  FillBitmapKW(reference, kFilmstripEmptyColor);
  EXPECT_EQ(empty, GetNativePixelKW(reference, 0, 0));
  FreeNativeBitmapKW(reference);
}

// A thumbnail for a cell whose view went meanwhile is dropped without drawing.
TEST_F(FilmstripTest, AThumbnailOfAGoneCellIsSkipped) {
  Build();
  KWCShdPtr<ZPProcessInstruction> request = strip_->GetCells()[0].view->GetPendingInstruction();
  ASSERT_TRUE(request);
  strip_->DeleteCells();
  EXPECT_EQ(static_cast<FilmstripInstruction*>(request.get())->GetView(), nullptr);
  request->ProcessingDone(ZPProcessInstruction::kDone, 0);
  Drain();
}

TEST_F(FilmstripTest, PreRenderWalksTheRangeThenShowsTheStartAgain) {
  strip_->SetZoom(10);
  strip_->SetDisplayedFrames(2);
  view_->SetFilmstripStart(30);
  op_->noCache = true;
  Build();
  Drain();
  op_->rendered.clear();
  Menu(kFilmstripPreRender);
  EXPECT_EQ(strip_->GetPreRenderPosition(), 0);
  Drain();
  EXPECT_EQ(op_->rendered,
            (std::vector<double>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 30}));
  EXPECT_EQ(strip_->GetPreRenderPosition(), -1);
  EXPECT_EQ(strip_->GetCells()[0].view->GetFrame(), 30);

  // An abort ends the pass.
  Menu(kFilmstripPreRender);
  EXPECT_EQ(strip_->GetPreRenderPosition(), 0);
  manager_->Abort();
  EXPECT_EQ(strip_->GetPreRenderPosition(), -1);
}

// ---- Scrubbing ----

TEST_F(FilmstripTest, ScrubbingStopsAtTheEndAndReleaseGoesToTheFrame) {
  for (const bool seconds : {false, true}) {
    SCOPED_TRACE(seconds ? "seconds" : "frames");
    strip_->SetFlags(seconds ? kFilmstripSeconds : 0);
    view_->SetFilmstripStart(0);
    Build();
    Drain();
    SetTime(0);
    const int32_t x = 2 * strip_->GetCellWidth() + 10;
    AreaEvent(kKWItemMouseDown, x, 10, kKWQualLeft);
    ZPFilmstripView* cell = strip_->GetCells()[2].view;
    ASSERT_EQ(cell->IsArmed(), 1u);
    // Far past the end: the third cell stops on the last frame (the last second).
    AreaEvent(kKWItemMouseMove, x + 500, 10, kKWQualLeft | kKWQualMoved);
    const int32_t lastUnit = seconds ? 3 : 99;
    EXPECT_EQ(strip_->GetStartPosition(), lastUnit - 2);
    EXPECT_EQ(Now(), seconds ? 75 : 99);

    Recorder recorder;
    AreaEvent(kKWItemMouseUp, x + 500, 10, kKWQualMoved);
    EXPECT_EQ(cell->IsArmed(), 0u);
    EXPECT_EQ(Now(), seconds ? 75 : 99);
    ASSERT_FALSE(recorder.masks.empty());
    EXPECT_TRUE(recorder.masks.back() & kNotifyTimeChanged);
    EXPECT_EQ(GetInfiniteMouseMovesKW(), 0);
    Drain();
    Unbuild();
  }
}

TEST_F(FilmstripTest, PressesOutsideTheRangeDoNotArmAndShiftOnlyRefreshes) {
  view_->SetFilmstripStart(97);
  Build();
  Drain();
  SetTime(10);
  // The fourth cell shows frame 100, past the end.
  const int32_t fourth = 3 * strip_->GetCellWidth() + 5;
  AreaEvent(kKWItemMouseDown, fourth, 5, kKWQualLeft);
  EXPECT_EQ(strip_->GetCells()[3].view->IsArmed(), 0u);
  AreaEvent(kKWItemMouseUp, fourth, 5, 0);
  EXPECT_EQ(Now(), 10);

  // With Shift the release only asks for the cells again.
  const int32_t second = strip_->GetCellWidth() + 5;
  AreaEvent(kKWItemMouseDown, second, 5, kKWQualLeft);
  AreaEvent(kKWItemMouseUp, second, 5, kKWQualShift);
  EXPECT_EQ(Now(), 10);
  EXPECT_EQ(manager_->QueuedCount(), 5);

  // A plain click goes to the cell's frame.
  AreaEvent(kKWItemMouseDown, second, 5, kKWQualLeft);
  AreaEvent(kKWItemMouseUp, second, 5, 0);
  EXPECT_EQ(Now(), 98);
}

// The scroll bar spans the range in steps; moving it moves the start, moving its marker the
// time.
TEST_F(FilmstripTest, ScrollBarAndMarker) {
  strip_->SetZoom(5);
  SetTime(12);
  Build();
  KWItem* scroller = strip_->GetPalette()->FindItem(kFilmstripScroller);
  ASSERT_NE(scroller, nullptr);
  EXPECT_EQ(scroller->intMax, 20);
  EXPECT_EQ(scroller->page, 5);
  EXPECT_EQ(scroller->marker, 3);

  scroller->intValue = 4;
  InjectGadgetEventKW(scroller, kKWReasonRelease, 0);
  EXPECT_EQ(strip_->GetStartPosition(), 20);
  EXPECT_EQ(PendingFrames(), (std::vector<double>{20, 25, 30, 35, 40}));

  InjectScrollerMarkerKW(scroller, 8, true);
  EXPECT_EQ(Now(), 40);
  // Past the end the time goes to the last frame, and stays there.
  InjectScrollerMarkerKW(scroller, 20, true);
  EXPECT_EQ(Now(), 99);
}

TEST_F(FilmstripTest, MenuStatesFollowTheSettings) {
  strip_->SetFlags(kFilmstripTimecode | kFilmstripSeconds);
  strip_->SetZoom(2);
  Build();
  KWMenu* menu = strip_->GetMenu();
  ASSERT_NE(menu, nullptr);
  const auto item = [&](uint32_t id) -> const KWMenu* {
    for (const auto& entry : menu->items)
      if (entry->id == static_cast<int32_t>(id))
        return entry.get();
    return nullptr;
  };
  ASSERT_NE(item(kFilmstripScale3), nullptr);
  EXPECT_TRUE(item(3)->checked);  // Scale 5
  EXPECT_TRUE(item(kFilmstripHorizontal)->checked);
  EXPECT_TRUE(item(kFilmstripTimecodeItem)->checked);
  EXPECT_TRUE(item(kFilmstripSeconds1 + 1)->checked);
  EXPECT_FALSE(item(kFilmstripFrames1 + 1)->checked);
  EXPECT_TRUE(item(kFilmstripStepDownItem)->enabled);
  EXPECT_EQ(strip_->GetPalette()->FindItem(kFilmstripMenuButton)->menu, menu);
  EXPECT_EQ(strip_->GetPalette()->FindItem(kFilmstripStepDown)->flags & kKWItemDisabled, 0u);
}

// ---- Notifications ----

// A time change refreshes the cells, centred on the current frame with "ShowCurrFrame"; an
// interactive change without real-time updates only moves the marks.
TEST_F(FilmstripTest, TimeChangesRefreshOrOnlyMark) {
  *app_->GetPreferenceManager()->RealTimeUpdates = 0;
  strip_->SetFlags(kFilmstripShowCurrFrame);
  Build();
  Drain();
  SetTime(50);
  NotificationManagerZP()->ProcessNotifications();
  EXPECT_EQ(strip_->GetStartPosition(), 48);
  EXPECT_EQ(PendingFrames(), (std::vector<double>{48, 49, 50, 51, 52}));
  Drain();

  const KWTimeValue scrubbed{60.0, 25.0};
  time_->SetTime(&scrubbed, 1);
  NotificationManagerZP()->ProcessNotifications();
  EXPECT_EQ(manager_->QueuedCount(), 0);
  EXPECT_EQ(strip_->GetStartPosition(), 48);
  EXPECT_EQ(strip_->GetPalette()->FindItem(kFilmstripScroller)->marker, 60);
}

// The viewer's own frame of a change comes before any thumbnail of it.
TEST_F(FilmstripTest, TheViewersFrameComesFirst) {
  views_->DeactivateCurrentView();
  ZPViewPane* pane = TestViewerPane(views_, 0);
  pane->CloseView();
  auto* view = new ZPOperatorView(route_.get(), nullptr, pane, op_);
  views_->ActivateView(view, 1, 0, false, false);
  *app_->GetPreferenceManager()->RealTimeUpdates = 0;
  op_->noCache = true;
  Build();
  Drain();
  op_->rendered.clear();
  SetTime(50);
  NotificationManagerZP()->ProcessNotifications();
  Drain();
  ASSERT_FALSE(op_->rendered.empty());
  EXPECT_EQ(op_->rendered.front(), 50);
  EXPECT_EQ(op_->rendered.size(), 6u);
}

// What the user sees in the cell area: each cell in its frame's colour over the whole
// thumbnail, the bands raised but the current frame's, sunken in the selected colour.
TEST_F(FilmstripTest, ThePictureShowsEachFrameAndTheCurrentBandSunken) {
  strip_->SetFlags(kFilmstripTimecode);
  strip_->SetZoom(3);
  view_->SetFilmstripStart(30);
  SetTime(36);
  Build();
  Drain();
  const KWItem* area = strip_->GetCellArea();
  ASSERT_NE(area, nullptr);
  ASSERT_NE(area->bitmap, nullptr);
  const int32_t width = strip_->GetCellWidth();
  const int32_t thumb = strip_->GetThumbnailHeight();
  ASSERT_EQ(strip_->GetCellHeight(), thumb + 12);
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(testing::Message() << "cell " << i);
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{width / 2, thumb / 2},
                               std::pair{width - 2, thumb - 2}}) {
      const uint32_t pixel = GetNativePixelKW(area->bitmap, i * width + x, y);
      EXPECT_NEAR(static_cast<double>(pixel >> 16), 30.0 + 3 * i, 1.0);
      EXPECT_EQ(pixel & 0xFFFF, 0u);
    }
    // The band: its fill left of any text, and its top-left corner raised or sunken.
    const bool current = i == 2;
    EXPECT_EQ(GetNativePixelKW(area->bitmap, i * width + 2, thumb + 2),
              ResolveColorKW(current ? kFilmstripBandCurrentFill : kFilmstripBandFill));
    EXPECT_EQ(GetNativePixelKW(area->bitmap, i * width, thumb),
              ResolveColorKW(KWPen(current ? kKWPenShadowBorder : kKWPenShineBorder)));
  }
}

// A current view without an operator draws the thumbnails itself, at once.
TEST_F(FilmstripTest, AViewWithoutOperatorDrawsItsOwnThumbnails) {
  class DrawingView : public PlainView {
   public:
    using PlainView::PlainView;
    int32_t GetBitmap(KWTimeValue* time, KWBitmap* bitmap) override {
      asked.push_back(time->value);
      for (int32_t i = 0; i < bitmap->width * bitmap->height; ++i) {
        uint8_t* pixel = static_cast<uint8_t*>(bitmap->data) + 4 * i;
        pixel[0] = 0;
        pixel[1] = static_cast<uint8_t>(100 + time->value);
        pixel[2] = 0;
        pixel[3] = 255;
      }
      return 1;
    }
    std::vector<double> asked;
  };
  views_->DeactivateCurrentView();
  ZPViewPane* pane = TestViewerPane(views_, 0);
  pane->CloseView();
  auto* drawing = new DrawingView(pane);
  views_->ActivateView(drawing, 0, 0, false, false);
  ASSERT_EQ(views_->GetCurrentView(), drawing);
  Build();
  EXPECT_EQ(manager_->QueuedCount(), 0);
  EXPECT_EQ(drawing->asked, (std::vector<double>{0, 1, 2, 3, 4}));
  const uint32_t pixel =
      GetNativePixelKW(strip_->GetCells()[3].view->GetDisplayBitmap(), 10, 10);
  EXPECT_NEAR(static_cast<double>(pixel >> 8 & 0xFF), 103.0, 1.0);
}

}  // namespace
