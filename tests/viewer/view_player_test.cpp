#include "viewer/view_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/preference_manager.h"
#include "platform/kw/clock.h"
#include "platform/kwclass/hook.h"
#include "platform/kwclass/job.h"
#include "platform/os/performance_counter.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/palette.h"
#include "render/cache_entry.h"
#include "render/cache_manager.h"
#include "render/process_control.h"
#include "render/process_manager.h"
#include "render/result_desc.h"
#include "tests/document/route_fixture.h"
#include "tests/render/process_doubles.h"
#include "tests/support/test_view.h"
#include "viewer/time_manager.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

// The view player: its play range, its pacing on a fake clock, and playback through the real
// process manager and scheduler.

namespace {

// One fake time, in microseconds, for the millisecond clock (render controls, instructions)
// and for the high-resolution counter (the player's stopwatch). It moves only when told to.
class PlaybackClock : public KWClock {
 public:
  PlaybackClock() {
    previousClock_ = SetClockKW(this);
    const KWPerformanceCounterSource source{&Frequency, &Count};
    previousCounter_ = SetPerformanceCounterSourceOS(&source);
  }
  ~PlaybackClock() override {
    SetClockKW(previousClock_);
    SetPerformanceCounterSourceOS(&previousCounter_);
  }
  PlaybackClock(const PlaybackClock&) = delete;
  PlaybackClock& operator=(const PlaybackClock&) = delete;

  int64_t Milliseconds() override { return micros_ / 1000; }
  static void Advance(int64_t ms) { micros_ += ms * 1000; }
  static int64_t NowMs() { return micros_ / 1000; }

 private:
  static int64_t Frequency() { return 1000000; }
  static int64_t Count() { return micros_; }

  static inline int64_t micros_ = 5'000'000;
  KWClock* previousClock_;
  KWPerformanceCounterSource previousCounter_;
};

// 25 frames per second, 100 frames. A render takes `renderMs` of the fake clock and asks the
// control about an abort every millisecond; the bitmap's first word is the frame.
class PacedOperator : public RouteOperator {
 public:
  explicit PacedOperator(uint32_t id) : RouteOperator(id, 25.0, 100) {
    metrics.width = 2;
    metrics.height = 2;
  }

  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) override {
    return id->type == kPacketBitmap;
  }
  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc*) override { *out = metrics; }
  void GetResultSub(ZPProcessControl* control, const ZPResultDesc* request) override {
    const double frame = request->GetNodeAdjustedTime().value;
    if (onRenderStart)
      onRenderStart(frame);
    rendered.push_back(frame);
    for (int32_t ms = 0; ms < renderMs; ++ms) {
      PlaybackClock::Advance(1);
      if (control && control->CheckAbort()) {
        aborted.push_back(frame);
        return;
      }
    }
    ZPCacheID id;
    KWCShdPtr<ZPCacheEntry>* slot = request->GetPacketRequest()->RemovePacket(kPacketBitmap, &id);
    if (!slot)
      return;
    KWCShdPtr<ZPBitmapCacheEntry> entry =
        GetCacheManager()->AllocBitmapCacheEntry(id, metrics, metrics.bitmapType);
    if (entry) {
      const int32_t word = static_cast<int32_t>(frame);
      std::memcpy(entry->GetBitmap()->data, &word, sizeof(word));
    }
    *slot = entry;
  }

  ZPOutputMetrics metrics;
  int32_t renderMs = 0;
  std::vector<double> rendered;
  std::vector<double> aborted;
  std::function<void(double)> onRenderStart;
};

// Records the frames it requests and shows, and opens the play-range logic to the tests.
class TestPlayer : public ZPViewPlayer {
 public:
  using ZPViewPlayer::AdjustFrameToPlayRange;

  void Set(double frame, double step, int32_t outside) {
    frame_ = frame;
    step_ = step;
    outsideRange_ = outside;
  }
  double Step() const { return step_; }
  int32_t Outside() const { return outsideRange_; }

  std::vector<double> requested;
  std::vector<double> shown;

 protected:
  void AdjustResultDesc(ZPResultDesc& desc, ZPProcessNode& node) override {
    ZPViewPlayer::AdjustResultDesc(desc, node);
    requested.push_back(desc.GetTimeValue().value);
  }

 public:
  void ShowFrame(KWCShdPtr<ZPBitmapCacheEntry> bitmap,
                 KWCShdPtr<ZPBitmapCacheEntry> selection) override {
    int32_t word = -1;
    if (bitmap)
      std::memcpy(&word, bitmap->GetBitmap()->data, sizeof(word));
    shown.push_back(word);
    ZPViewPlayer::ShowFrame(std::move(bitmap), std::move(selection));
  }
};

class PlayerView : public PlainView {
 public:
  using PlainView::PlainView;
  ZPViewPlayer* CreatePlayer() override { return new TestPlayer(); }
  TestPlayer* Player() { return static_cast<TestPlayer*>(GetPlayer()); }
};

// A view whose title the test chooses.
class TitledView : public PlayerView {
 public:
  using PlayerView::PlayerView;
  void GetTitle(char* text, int32_t size) override {
    std::snprintf(text, static_cast<size_t>(size), "%s", title.c_str());
  }
  std::string title;
};

class ViewPlayerTest : public RouteTest {
 protected:
  void SetUp() override {
    RouteTest::SetUp();
    if (HasFatalFailure())
      return;
    pump_.onAdvance = [] { RunJobsKW(); };
    op_ = new PacedOperator(1);
    Root(op_);
    route_.reset(app_->GetRouteManager()->CreateEasyRoute(op_));
    view_ = Show(TestViewerPane(app_->GetViewManager(), 2));
    player_ = view_->Player();
    time_ = app_->GetTimeManager();
    prefs_ = app_->GetPreferenceManager();
    *prefs_->BehaviorFlags |= kPrefPlayUpdateUI;
    app_->SetPlayRange(10, 20);
  }
  void TearDown() override {
    if (app_)
      app_->GetViewManager()->DeactivateCurrentView();
    RouteTest::TearDown();
  }

  // A view of the operator in `pane` (the pane owns it), made current.
  PlayerView* Show(ZPViewPane* pane) {
    auto* view = new PlayerView(pane, route_.get(), nullptr, op_);
    app_->GetViewManager()->ActivateView(view, 0, 0, false, false);
    return view;
  }
  void SetTime(double frame) {
    const KWTimeValue time{frame, 25.0};
    time_->SetTime(&time, 0);
  }
  KWTimeValue Now() {
    KWTimeValue time{};
    time_->GetTime(&time);
    return time;
  }
  // The event loop for `ms` of the fake clock: a job round, then a millisecond, again and
  // again (renders inside a round take their own time).
  static void Run(int64_t ms) {
    const int64_t end = PlaybackClock::NowMs() + ms;
    while (PlaybackClock::NowMs() < end) {
      RunJobsKW();
      PlaybackClock::Advance(1);
    }
  }
  void SetMode(ZPPlayMode mode) { *prefs_->PlayMode = mode; }

  PlaybackClock clock_;
  FakePump pump_;
  PacedOperator* op_ = nullptr;
  ZPRoutePtr route_;
  PlayerView* view_ = nullptr;
  TestPlayer* player_ = nullptr;
  ZPTimeManager* time_ = nullptr;
  ZPPreferenceManager* prefs_ = nullptr;
};

// Start frames: forward with Once restarts from the range's start at the range's end and
// from 0 at the workspace's end; reverse restarts from the range's end or the workspace's end.
// A second press stops on the frame reached, which becomes the current time.
TEST_F(ViewPlayerTest, StartFramesFollowPlayMode) {
  struct Case {
    ZPPlayMode mode;
    bool forward;
    double now;
    double start;
  };
  const Case cases[] = {
      {kPlayModeOnce, true, 20, 10},     {kPlayModeOnce, true, 99, 0},
      {kPlayModeOnce, true, 15, 15},     {kPlayModeLoop, true, 20, 20},
      {kPlayModePingPong, true, 99, 99}, {kPlayModeOnce, false, 10, 20},
      {kPlayModeLoop, false, 0, 99},     {kPlayModePingPong, false, 15, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << (c.forward ? " forward from " : " reverse from ")
                                    << c.now);
    SetMode(c.mode);
    SetTime(c.now);
    c.forward ? time_->PlayForward() : time_->PlayReverse();
    EXPECT_EQ(player_->IsPlaying(), 1);
    EXPECT_EQ(player_->GetPlayDirection(), c.forward ? 1 : -1);
    EXPECT_EQ(player_->GetPlayFrame(), c.start);
    EXPECT_EQ(player_->GetFrameRate(), 25.0);
    EXPECT_TRUE(player_->IsJobActive());

    player_->SetPlayFrame(50);
    c.forward ? player_->PlayForward() : player_->PlayReverse();
    EXPECT_EQ(player_->IsPlaying(), 0);
    EXPECT_EQ(player_->GetPlayDirection(), 0);
    EXPECT_FALSE(player_->IsJobActive());
    EXPECT_EQ(Now().value, 50.0);
  }
}

// Range 10-20 of a 100-frame workspace (end time 99).
TEST_F(ViewPlayerTest, AdjustFrameToPlayRange) {
  struct Case {
    ZPPlayMode mode;
    int32_t outside;
    double current;
    double step;
    double next;
    int32_t modulo;
    double frame;
    double stepAfter;
    int32_t wrapped;
    int32_t outsideAfter;
    bool stops;
  };
  const Case cases[] = {
      // Inside the range.
      {kPlayModeLoop, 0, 12, 1, 13, 0, 13, 1, 0, 0, false},
      {kPlayModeLoop, 0, 20, 1, 21, 0, 10, 1, 1, 0, false},
      {kPlayModeLoop, 0, 10, -1, 9, 0, 20, -1, 1, 0, false},
      {kPlayModePingPong, 0, 20, 1, 21, 0, 20, -1, 1, 0, false},
      {kPlayModePingPong, 0, 10, -1, 9, 0, 10, 1, 1, 0, false},
      {kPlayModeOnce, 0, 20, 1, 21, 0, 20, 0, 1, 0, true},
      {kPlayModeOnce, 0, 10, -1, 9, 0, 10, 0, 1, 0, true},
      // Started outside: frames run on to the workspace's end time.
      {kPlayModeLoop, 1, 50, 1, 51, 0, 51, 1, 0, 1, false},
      {kPlayModeLoop, 1, 9, 1, 10, 0, 10, 1, 0, 0, false},
      {kPlayModeLoop, 1, 99, 1, 100, 0, 10, 1, 1, 0, false},
      {kPlayModeLoop, 1, 99, 1, 105, 1, 15, 1, 1, 0, false},
      {kPlayModeLoop, 1, 0, -1, -1, 0, 20, -1, 1, 0, false},
      {kPlayModeLoop, 1, 0, -1, -3, 1, 17, -1, 1, 0, false},
      {kPlayModePingPong, 1, 99, 1, 100, 0, 98, -1, 1, 1, false},
      {kPlayModeOnce, 1, 99, 1, 100, 0, 99, 0, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " outside " << c.outside << " from "
                                    << c.current << " to " << c.next);
    SetMode(c.mode);
    time_->PlayForward();
    ASSERT_EQ(player_->IsPlaying(), 1);
    player_->Set(c.current, c.step, c.outside);
    double frame = c.next;
    EXPECT_EQ(player_->AdjustFrameToPlayRange(frame, c.modulo), c.wrapped);
    EXPECT_EQ(frame, c.frame);
    EXPECT_EQ(player_->Step(), c.stepAfter);
    EXPECT_EQ(player_->Outside(), c.outsideAfter);
    EXPECT_EQ(player_->IsPlaying(), c.stops ? 0 : 1);
    player_->StopPlaying();
  }
}

// 25 fps: with runs every 10 ms the next frame is due at 40 ms, not at 30; a run that comes
// late advances once per period it missed, each step requested and the earlier one dropped.
TEST_F(ViewPlayerTest, TheDueTestOnAFakeClock) {
  SetMode(kPlayModeLoop);
  SetTime(12);
  time_->PlayForward();
  struct Run {
    int64_t at;  // ms since the start
    int32_t answer;
    double frame;
  };
  const Run runs[] = {{10, 0, 12}, {20, 0, 12},  {30, 0, 12},  {40, 1, 13},
                      {50, 0, 13}, {60, 0, 13},  {70, 0, 13},  {80, 1, 14},
                      {90, 0, 14}, {210, 1, 17}, {220, 0, 17}};
  int64_t elapsed = 0;
  for (const Run& run : runs) {
    SCOPED_TRACE(testing::Message() << "at " << run.at << " ms");
    PlaybackClock::Advance(run.at - elapsed);
    elapsed = run.at;
    EXPECT_EQ(player_->JobRun(player_->GetJob()), run.answer);
    EXPECT_EQ(player_->GetPlayFrame(), run.frame);
  }
  // The late run requested 15, 16 and 17; only 17 is still wanted, and nothing has rendered.
  EXPECT_EQ(player_->requested, (std::vector<double>{13, 14, 15, 16, 17}));
  ASSERT_TRUE(player_->GetPendingRequest());
  EXPECT_EQ(player_->GetPendingRequest()->GetFrame(), 17.0);
  EXPECT_FALSE(player_->GetRenderingRequest());
  time_->StopPlaying();
  EXPECT_EQ(Now().value, 17.0);
}

// With "TimeMode" Global the played frame is global time, converted through the view's route
// into the operator's time (a layer that starts at frame 10 of its composition); otherwise it
// is the operator's time already.
TEST_F(ViewPlayerTest, TimeModeDecidesTheRequestedTime) {
  RouteOperator* top = Make(6, 25.0, 100);
  auto* layer = new PacedOperator(7);
  Root(top);
  top->offsets[Feed(layer, top, 1)] = {10.0, 25.0};
  route_ = Easy(layer);
  TestPlayer* player = Show(TestViewerPane(app_->GetViewManager(), 3))->Player();
  struct Case {
    ZPTimeMode mode;
    double requested;
  };
  for (const Case& c : {Case{kTimeModeGlobal, 21}, Case{kTimeModeLocal, 31}}) {
    time_->SetTimeMode(c.mode);
    SetTime(30);
    time_->PlayForward();
    PlaybackClock::Advance(41);
    EXPECT_EQ(player->JobRun(player->GetJob()), 1);
    EXPECT_EQ(player->GetPlayFrame(), 31.0);
    ASSERT_FALSE(player->requested.empty());
    EXPECT_EQ(player->requested.back(), c.requested) << c.mode;
    time_->StopPlaying();
  }
}

// A view without a display operator keeps answering 0 and its frame does not move.
TEST_F(ViewPlayerTest, NoDisplayOperatorNoFrames) {
  view_->SetOperator(nullptr);
  SetTime(12);
  time_->PlayForward();
  for (int32_t i = 0; i < 10; ++i) {
    PlaybackClock::Advance(50);
    EXPECT_EQ(player_->JobRun(player_->GetJob()), 0);
  }
  EXPECT_EQ(player_->GetPlayFrame(), 12.0);
  EXPECT_TRUE(player_->IsJobActive());
  EXPECT_TRUE(player_->requested.empty());
}

// An operator without a frame rate, played in its own time, gives the player no period: every
// run is due, and each advances once instead of catching up for ever.
TEST_F(ViewPlayerTest, WithoutARateEachRunAdvancesOnce) {
  SetMode(kPlayModeLoop);
  SetTime(12);
  op_->rate = 0.0;
  time_->SetTimeMode(kTimeModeLocal);
  time_->PlayForward();
  ASSERT_EQ(player_->IsPlaying(), 1);
  for (int32_t i = 0; i < 3; ++i) {
    PlaybackClock::Advance(5);
    EXPECT_EQ(player_->JobRun(player_->GetJob()), 1);
  }
  EXPECT_EQ(player_->requested.size(), 3u);
  time_->StopPlaying();
  time_->SetTimeMode(kTimeModeGlobal);
}

// A renderer at a quarter period keeps up: every frame is requested, rendered and shown in
// order, at 25 fps, and the interface follows every shown frame.
TEST_F(ViewPlayerTest, AFastRendererShowsEveryFrame) {
  op_->renderMs = 10;
  SetMode(kPlayModeLoop);
  app_->SetPlayRange(0, 99);
  SetTime(0);
  int32_t uiFrames = 0;
  struct Counter : KWCObserverBase {
    int32_t* count;
    explicit Counter(int32_t* c) : count(c) {}
    void Notify(KWCHook*) override { ++*count; }
  } counter(&uiFrames);
  app_->GetViewManager()->GetPlayFrameHook().AttachObserver(&counter);

  time_->PlayForward();
  Run(2000);
  app_->GetViewManager()->GetPlayFrameHook().DetachObserver(&counter);
  EXPECT_GE(player_->GetFPS(), 24);
  EXPECT_LE(player_->GetFPS(), 26);
  ASSERT_GE(player_->shown.size(), 49u);
  EXPECT_LE(player_->shown.size(), 51u);
  std::vector<double> expected;
  for (size_t i = 1; i <= player_->shown.size(); ++i)
    expected.push_back(static_cast<double>(i));
  EXPECT_EQ(player_->shown, expected);
  EXPECT_EQ(op_->rendered, expected);
  EXPECT_EQ(uiFrames, static_cast<int32_t>(player_->shown.size()));
  // The interface showed the played frames; the stored time stayed where playback started.
  EXPECT_EQ(Now().value, 0.0);
  time_->StopPlaying();
  EXPECT_EQ(Now().value, player_->GetPlayFrame());
}

// A renderer at 2.5 periods cannot keep up: the player keeps its time and drops frames. Some
// requested frames are never rendered nor shown; every render that starts finishes and is
// shown; shown frames only increase; what renders is always the latest request, so no older
// request of the player waits beside the rendering one. With minimum run time 0 the render
// pumps the interface (and the player's job) in its middle; with 100 it does not.
TEST_F(ViewPlayerTest, ASlowRendererDropsFrames) {
  op_->renderMs = 100;
  SetMode(kPlayModeLoop);
  app_->SetPlayRange(0, 99);
  // Each pass starts elsewhere, so that no frame comes from the cache.
  struct Pass {
    int32_t minimumRunTime;
    double start;
  };
  for (const Pass pass : {Pass{0, 0}, Pass{100, 50}}) {
    const int32_t minimumRunTime = pass.minimumRunTime;
    SCOPED_TRACE(testing::Message() << "minimum run time " << minimumRunTime);
    app_->GetProcessManager()->SetSuggestedMinimumRunTime(minimumRunTime);
    SetTime(pass.start);
    op_->rendered.clear();
    player_->requested.clear();
    player_->shown.clear();
    int32_t stale = 0;
    op_->onRenderStart = [&](double frame) {
      if (player_->requested.empty() || frame != player_->requested.back())
        ++stale;
    };
    const int32_t pumpsBefore = pump_.advances;
    op_->aborted.clear();
    // The user stops after two seconds, between renders or in a render's pump.
    const int64_t stopAt = PlaybackClock::NowMs() + 2000;
    double reached = -1.0;
    const auto stop = [&] {
      if (reached >= 0.0)
        return;
      reached = player_->GetPlayFrame();
      time_->StopPlaying();
    };
    pump_.onAdvance = [&] {
      if (PlaybackClock::NowMs() >= stopAt)
        stop();
      RunJobsKW();
    };
    time_->PlayForward();
    Run(2000);
    stop();
    Run(10);
    pump_.onAdvance = [] { RunJobsKW(); };

    EXPECT_EQ(stale, 0);
    const std::set<double> rendered(op_->rendered.begin(), op_->rendered.end());
    int32_t dropped = 0;
    for (double frame : player_->requested)
      dropped += rendered.count(frame) == 0 ? 1 : 0;
    EXPECT_GT(dropped, 0);
    // Every render finished and was shown, but the one the stop aborted.
    EXPECT_LE(op_->aborted.size(), 1u);
    std::vector<double> finished = op_->rendered;
    if (!op_->aborted.empty() && !finished.empty() && finished.back() == op_->aborted.back())
      finished.pop_back();
    ASSERT_FALSE(player_->shown.empty());
    EXPECT_EQ(player_->shown, finished);
    EXPECT_TRUE(std::is_sorted(player_->shown.begin(), player_->shown.end()));
    EXPECT_EQ(std::adjacent_find(player_->shown.begin(), player_->shown.end()),
              player_->shown.end());
    // Two seconds at 25 fps: the frame numbers kept close to the clock.
    EXPECT_GE(reached - pass.start, 40.0);
    EXPECT_LE(reached - pass.start, 51.0);
    if (minimumRunTime == 0) {
      EXPECT_GT(pump_.advances, pumpsBefore);
    }
    op_->onRenderStart = nullptr;
  }
}

// A finished request shows its frame only while the view is in a pane; a request that
// finishes after playback stopped shows, but does not move the interface's frame.
TEST_F(ViewPlayerTest, CompletionShowsOnlyWhileTheViewExists) {
  int32_t uiFrames = 0;
  struct Counter : KWCObserverBase {
    int32_t* count;
    explicit Counter(int32_t* c) : count(c) {}
    void Notify(KWCHook*) override { ++*count; }
  } counter(&uiFrames);
  app_->GetViewManager()->GetPlayFrameHook().AttachObserver(&counter);

  ZPResultDesc desc(KWTimeValue{5, 25});
  desc.RequestBitmapPacket();
  player_->GotoFrameAsync(*op_, desc, ZPProcessManager::kPriorityCurrentView, 0);
  Run(5);
  EXPECT_EQ(player_->shown, std::vector<double>{5});
  EXPECT_TRUE(player_->GetLastFrame());
  EXPECT_FALSE(player_->GetPendingRequest());

  PlayerView loose(nullptr, route_.get(), nullptr, op_);
  ZPResultDesc other(KWTimeValue{6, 25});
  other.RequestBitmapPacket();
  loose.Player()->GotoFrameAsync(*op_, other, ZPProcessManager::kPriorityPlayer, 0);
  Run(5);
  EXPECT_EQ(op_->rendered, (std::vector<double>{5, 6}));
  EXPECT_TRUE(loose.Player()->shown.empty());
  EXPECT_FALSE(loose.Player()->GetLastFrame());
  EXPECT_EQ(uiFrames, 0);
  app_->GetViewManager()->GetPlayFrameHook().DetachObserver(&counter);
}

// A player that goes while its requests wait or render hears nothing more of them: the
// waiting one is dropped unrendered, the rendering one is cancelled, and the queue's later
// reports (pause, abort) reach no destroyed player.
TEST_F(ViewPlayerTest, NoCompletionReachesADestroyedPlayer) {
  auto waiting = std::make_unique<PlayerView>(nullptr, route_.get(), nullptr, op_);
  ZPResultDesc desc(KWTimeValue{3, 25});
  desc.RequestBitmapPacket();
  waiting->Player()->GotoFrameAsync(*op_, desc, ZPProcessManager::kPriorityPlayer, 0);
  waiting.reset();
  app_->GetProcessManager()->Pause();
  Run(5);
  EXPECT_TRUE(op_->rendered.empty());

  // Destroyed during its own render: the render stops at its next check.
  op_->renderMs = 20;
  auto rendering = std::make_unique<PlayerView>(nullptr, route_.get(), nullptr, op_);
  op_->onRenderStart = [&](double) { rendering.reset(); };
  rendering->Player()->GotoFrameAsync(*op_, desc, ZPProcessManager::kPriorityPlayer, 0);
  ZPResultDesc later(KWTimeValue{4, 25});
  later.RequestBitmapPacket();
  player_->GotoFrameAsync(*op_, later, ZPProcessManager::kPriorityFilmstrip, 0);
  Run(50);
  op_->onRenderStart = nullptr;
  EXPECT_EQ(op_->aborted, std::vector<double>{3});
  EXPECT_EQ(player_->shown, std::vector<double>{4});

  // A render that finishes after its player went, while the queue is aborted: nothing reaches
  // either player.
  auto gone = std::make_unique<PlayerView>(nullptr, route_.get(), nullptr, op_);
  gone->Player()->GotoFrameAsync(*op_, desc, ZPProcessManager::kPriorityPlayer, 0);
  player_->GotoFrameAsync(*op_, later, ZPProcessManager::kPriorityPlayer, 0);
  gone.reset();
  app_->GetProcessManager()->Abort();
  EXPECT_FALSE(player_->GetPendingRequest());
  Run(5);
  EXPECT_EQ(player_->shown, std::vector<double>{4});
}

// Playback ends with the measured frame rate taken out of the pane's title: it is cut after
// the zoom percentage's '%' and closed again.
TEST_F(ViewPlayerTest, StoppingTakesTheFrameRateOutOfThePaneTitle) {
  KWPalette* palette = InitPaletteKW("Viewer", nullptr);
  KWItem* gadget = palette->AddGadget(7, "pane", 0, 0, 0, 64, 48);
  EndPaletteKW(0, nullptr, nullptr);
  KWRectT<int32_t> rect{0, 0, 64, 48};
  ZPViewPane* pane = app_->GetViewManager()->AddPane(
      std::make_unique<ZPViewPane>(gadget, 9, 0x800, &rect));
  auto* view = new TitledView(pane, route_.get(), nullptr, op_);
  struct Case {
    const char* title;
    const char* expected;
  };
  const Case cases[] = {
      {"Gain (50% 25 fps)", "Gain (50%)"},
      {"A 10% B (200% 24 fps)", "A 10% B (200%)"},
      {"Gain", "Gain"},
  };
  for (const Case& c : cases) {
    view->title = c.title;
    view->GetPlayer()->PlayForward();
    ASSERT_EQ(view->GetPlayer()->IsPlaying(), 1);
    view->GetPlayer()->StopPlaying();
    EXPECT_EQ(palette->title, c.expected);
  }
  app_.reset();
  ClosePaletteKW(palette);
}

// The frame rate: while the job runs it restarts around the change; the time properties
// give the rate and the range's frame count, and nothing before there is a rate.
TEST_F(ViewPlayerTest, FrameRateAndTimeProperties) {
  ZPViewPlayer bare;
  double rate = 0.0;
  uint32_t count = 0;
  EXPECT_EQ(bare.GetTimeProperties(&rate, &count), 0);

  player_->SetPlayRange(10, 20);
  player_->SetFrameRate(30.0);
  EXPECT_EQ(player_->GetTimeProperties(&rate, &count), 1);
  EXPECT_EQ(rate, 30.0);
  EXPECT_EQ(count, 11u);
  EXPECT_EQ(player_->GetTimeProperties(nullptr, nullptr), 1);
  EXPECT_FALSE(player_->IsJobStarted());

  time_->PlayForward();
  player_->SetFrameRate(50.0);
  EXPECT_TRUE(player_->IsJobActive());
  EXPECT_EQ(player_->IsPlaying(), 1);
  EXPECT_EQ(player_->GetFrameRate(), 50.0);
  time_->StopPlaying();
}

}  // namespace
