/*
 * Drives the host's time manager through a test view, route and player, and checks what it stores,
 * converts and announces. The fixture shows an operator with a chosen rate and length; the manager
 * then takes its rate and clip range from that operator, or from the view's player when the view
 * forces it. Tests read the time back with Stored and collect announcements with Delivered, which
 * empties the recorder, so a test that compares masks first calls it to discard what its setup
 * posted. Text parsing and the timebar range are tested as free functions, and the last test
 * reloads the settings in a second host.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/data_base.h"
#include "core/preference_manager.h"
#include "tests/document/route_fixture.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_player.h"

namespace {

struct NotificationRecorder : ZPNotificationHandler {
  NotificationRecorder() : ZPNotificationHandler(nullptr, 0) {}
  // Each delivery adds its own entry, so a vector with one mask proves a single delivery and not
  // just that some bit was set.
  void Notification(uint32_t mask) override { masks.push_back(mask); }
  std::vector<uint32_t> masks;
};

// A player whose time properties the test chooses.
class TimedPlayer : public ZPViewPlayer {
 public:
  // While `answers` is false it returns 0 and leaves both outputs untouched.
  int32_t GetTimeProperties(double* rate, uint32_t* frameCount) override {
    if (!answers)
      return 0;
    *rate = viewRate;
    *frameCount = viewCount;
    return 1;
  }

  bool answers = false;
  double viewRate = 24.0;
  uint32_t viewCount = 48;
};

// A view that may force its own time properties, which its player answers.
class TimedView : public ZPView {
 public:
  // GetPlayer is called in the constructor body, where virtual calls already reach this class's
  // CreatePlayer; that is what makes the cast to TimedPlayer valid.
  explicit TimedView(ZPRouteDesc* route) : ZPView(route, nullptr, nullptr, nullptr) {
    player = static_cast<TimedPlayer*>(GetPlayer());
  }
  bool ForceUseViewTimeProperties() override { return force; }
  void Notification(uint32_t) override {}
  void Refresh(KWRectT<int32_t>*) override {}
  void ApplySettings(KWRectT<int32_t>*) override {}
  ZPViewPlayer* CreatePlayer() override { return new TimedPlayer(); }

  bool force = false;
  TimedPlayer* player = nullptr;
};

class TimeManagerTest : public RouteTest {
 protected:
  void SetUp() override {
    RouteTest::SetUp();
    time_ = app_->GetTimeManager();
    ASSERT_NE(time_, nullptr);
  }
  void TearDown() override {
    // ActivateView was given a raw pointer, so the view is deactivated before it is destroyed, and
    // both happen before the base fixture's own teardown.
    app_->GetViewManager()->DeactivateCurrentView();
    view_.reset();
    RouteTest::TearDown();
  }

  // A current view on `route` (taken over).
  TimedView* Show(ZPRouteDesc* route) {
    // The old view must stop being current before the assignment to view_ destroys it. The route
    // descriptor is freed on return, after the new view has been built and activated.
    app_->GetViewManager()->DeactivateCurrentView();
    const std::unique_ptr<ZPRouteDesc> owned(route);
    view_ = std::make_unique<TimedView>(route);
    app_->GetViewManager()->ActivateView(view_.get(), 0, 0, false, false);
    return view_.get();
  }
  // A top-level operator shown in the current view.
  RouteOperator* ShowTop(double rate, int32_t count) {
    RouteOperator* top = Make(1, rate, count);
    Root(top);
    Show(app_->GetRouteManager()->CreateEasyRoute(top));
    return top;
  }
  // The notification masks delivered since the last call.
  std::vector<uint32_t> Delivered() {
    // Posted masks wait in the notification manager until they are processed here; without this
    // call the recorder would stay empty.
    app_->GetNotificationManager().ProcessNotifications();
    std::vector<uint32_t> masks = recorder_.masks;
    recorder_.masks.clear();
    return masks;
  }
  // The result is in the rate now in force, not necessarily the one it was stored with: 60 frames
  // stored at 30 read back as 50 when the top-level operator runs at 25.
  KWTimeValue Stored() {
    KWTimeValue t{};
    time_->GetGlobalTime(&t);
    return t;
  }
  // Goes past the clamping of SetTime and also works while time changes are inhibited, so a test
  // can store a frame outside the clip, such as 500 of 100.
  void SetStored(double value, double rate) {
    const KWTimeValue t{value, rate};
    time_->SetGlobalTime(&t, 0);
  }

  ZPTimeManager* time_ = nullptr;
  std::unique_ptr<TimedView> view_;
  NotificationRecorder recorder_;
};

TEST_F(TimeManagerTest, IdentityAndDefaults) {
  EXPECT_EQ(ZPTimeManager::GetManager(), time_);
  EXPECT_EQ(time_->ClassID(), ZPClassID(0x4C8015C5u, 0x4F2A408Du));
  EXPECT_STREQ(time_->ClassName(), "TimeManager");
  EXPECT_EQ(time_->SuperClassID(), 1u);
  EXPECT_EQ(time_->GetTimeMode(), kTimeModeGlobal);
  EXPECT_EQ(time_->GetTimeSource(), kTimeSourceGlobal);
  EXPECT_EQ(time_->GetStepTime(), 5.0);
  const KWTimeValue t = Stored();
  EXPECT_EQ(t.value, 0.0);
  // With no view there is no rate to follow, so the initial 29.97 comes back unconverted, although
  // GetFrameRate falls back to 30.
  EXPECT_EQ(t.rate, 29.97);

  // Nothing to look at: rate 30 and ranges {0, 30}.
  EXPECT_EQ(time_->GetFrameRate(), 30.0);
  KWTimeValue start{}, end{};
  time_->GetClipRange(&start, &end);
  EXPECT_EQ(start.value, 0.0);
  EXPECT_EQ(end.value, 0.0);
  EXPECT_EQ(end.rate, 30.0);
  KWTimeValue local{12.0, 30.0};
  time_->SetTimeMode(kTimeModeLocal);
  // Mode Local needs a shown instance to convert against; without one both calls return 0 and
  // leave the value alone. In mode Global the conversion succeeds even with nothing shown.
  EXPECT_EQ(time_->GlobalTimeToLocal(&local), 0);
  EXPECT_EQ(time_->LocalTimeToGlobal(&local), 0);
  EXPECT_EQ(local.value, 12.0);
  time_->SetTimeMode(kTimeModeGlobal);
  EXPECT_EQ(time_->GlobalTimeToLocal(&local), 1);
}

TEST_F(TimeManagerTest, SetTimeClampsLabelsAndPostsOnce) {
  RouteOperator* top = ShowTop(30.0, 30);
  struct Case {
    int32_t count;
    KWTimeValue in;
    int32_t interactive;
    KWTimeValue stored;
    uint32_t mask;
  };
  // A time in another rate is re-expressed through seconds plus a bias of 0.0000001: 10.5 / 24 *
  // 30 = 13.125 is stored as 13.1250001, while 12 / 24 * 30 = 15 lands on a whole frame and is
  // stored as exactly 15. A length of 30 ends at frame 29 and a length of 0 at frame -1, which is
  // why the last case stores -1. The mask is 0x10000 when interactive is 0 and 0x20000 when it is
  // 1.
  const Case cases[] = {
      {30, {45, 30}, 0, {29, 30}, 0x10000},      // clamped to the end, 29.0000001 snapped
      {30, {10, 29.97}, 1, {10, 30}, 0x20000},   // equal rates keep the frame
      {30, {12, 24}, 0, {15, 30}, 0x10000},      // 0.5 s re-expressed, 15.0000001 snapped
      {30, {-4, 30}, 0, {0, 30}, 0x10000},       // clamped to the start
      {30, {10.5, 24}, 0, {13.1250001, 30}, 0x10000},  // the bias stays between frames
      {0, {5, 30}, 0, {-1, 30}, 0x10000},        // start after end: the end wins
  };
  Delivered();
  for (const Case& c : cases) {
    // The length changes under the operator already shown, so the case holds only if the clip
    // range is read afresh by SetTime.
    top->count = c.count;
    time_->SetTime(&c.in, c.interactive);
    const KWTimeValue t = Stored();
    // The comparison allows a few units in the last place, far less than the bias, so a missing
    // bias or a missing snap fails.
    EXPECT_DOUBLE_EQ(t.value, c.stored.value) << c.in.value << "@" << c.in.rate;
    EXPECT_EQ(t.rate, c.stored.rate);
    EXPECT_EQ(Delivered(), std::vector<uint32_t>{c.mask});
  }
}

TEST_F(TimeManagerTest, ADeletedOperatorLeavesDefaults) {
  RouteOperator* top = Make(1, 25.0, 10);
  ZPOperatorReference* root = Root(top);
  Show(app_->GetRouteManager()->CreateEasyRoute(top));
  time_->SetTimeSource(kTimeSourceOperatorRelative);
  EXPECT_EQ(time_->GetFrameRate(), 25.0);
  KWTimeValue end{};
  time_->GetEndTime(&end);
  // The end time is the last frame, so 10 frames end at 9.
  EXPECT_EQ(end.value, 9.0);

  // The operator goes away while the view that showed it stays current. From here `top` is
  // dangling, and the manager must fall back to rate 30 and end 0 instead of reaching for it.
  root->FreeBranch(nullptr);
  EXPECT_EQ(time_->GetFrameRate(), 30.0);
  time_->GetEndTime(&end);
  EXPECT_EQ(end.value, 0.0);
  EXPECT_EQ(end.rate, 30.0);
  SetStored(12.0, 25.0);
  EXPECT_DOUBLE_EQ(Stored().value, 12.0);  // no top-level operator to follow
}

TEST_F(TimeManagerTest, GlobalTimeFollowsTheTopLevelRate) {
  ShowTop(25.0, 100);
  SetStored(60.0, 30.0);
  Delivered();
  const KWTimeValue t = Stored();
  // 60 frames at 30 are 2 seconds, which are 50 frames at 25. The re-expression happens on reading
  // and posts nothing, as the empty delivery below shows.
  EXPECT_DOUBLE_EQ(t.value, 50.0);
  EXPECT_EQ(t.rate, 25.0);
  EXPECT_TRUE(Delivered().empty());

  // A view that forces its own properties decides instead.
  view_->force = true;
  // Both switches are needed: `force` lets the view decide, and `answers` makes its player supply
  // rate 24 and 48 frames. The same 2 seconds then read as frame 48, one past the last frame 47,
  // since reading does not clamp.
  view_->player->answers = true;
  const KWTimeValue again = Stored();
  EXPECT_DOUBLE_EQ(again.value, 48.0);
  EXPECT_EQ(again.rate, 24.0);
  EXPECT_EQ(time_->GetFrameRate(), 24.0);
  KWTimeValue end{};
  time_->GetEndTime(&end);
  EXPECT_EQ(end.value, 47.0);
  time_->GetTotalTime(&end);
  EXPECT_EQ(end.value, 48.0);
}

TEST_F(TimeManagerTest, LocalModeStepsInTheInstancesTime) {
  RouteOperator* top = Make(1, 30.0, 100);
  RouteOperator* layer = Make(2, 30.0, 50);
  Root(top);
  ZPOperatorReference* layerRef = Feed(layer, top, 1);
  // The layer's frame 0 falls on the top's frame 10, so local time is global time minus 10
  // throughout this test.
  top->offsets[layerRef] = {10.0, 30.0};
  Show(app_->GetRouteManager()->CreateEasyRoute(layer));
  time_->SetTimeMode(kTimeModeLocal);
  time_->SetTimeSource(kTimeSourceViewRelative);
  SetStored(20.0, 30.0);

  KWTimeValue shown{};
  time_->GetTime(&shown);
  EXPECT_DOUBLE_EQ(shown.value, 10.0);
  // The step is taken in local time and stored in global time: local 10 to 11 is global 20 to 21.
  // The step back uses the default step of 5 and gives local 6.
  time_->GotoNextFrame();
  EXPECT_DOUBLE_EQ(Stored().value, 21.0);
  time_->GetTime(&shown);
  EXPECT_DOUBLE_EQ(shown.value, 11.0);
  time_->GotoPrevStepFrame();
  time_->GetTime(&shown);
  EXPECT_DOUBLE_EQ(shown.value, 6.0);

  // The local clip ends at the layer's last frame.
  time_->GotoLastFrame();
  time_->GetTime(&shown);
  EXPECT_DOUBLE_EQ(shown.value, 49.0);
  EXPECT_DOUBLE_EQ(Stored().value, 59.0);

  KWTimeValue g{40.0, 30.0};
  EXPECT_EQ(time_->GlobalTimeToLocal(&g), 1);
  EXPECT_DOUBLE_EQ(g.value, 30.0);
  EXPECT_EQ(time_->LocalTimeToGlobal(&g), 1);
  EXPECT_DOUBLE_EQ(g.value, 40.0);
  // The factor and the conversions it serves do nothing in mode Local.
  EXPECT_EQ(time_->GetConvertLocalTimeToGlobalFactor().rate, 0.0);
  time_->SetTimeMode(kTimeModeGlobalClipped);
  const KWTimeValue factor = time_->GetConvertLocalTimeToGlobalFactor();
  EXPECT_DOUBLE_EQ(factor.value, 10.0);
  EXPECT_DOUBLE_EQ(time_->ConvertLocalTimeToGlobal({5.0, 30.0}, factor).value, 15.0);
  EXPECT_DOUBLE_EQ(time_->ConvertGlobalTimeToLocal({15.0, 30.0}).value, 5.0);
  // Clipped global time: the layer's clip expressed in global frames.
  KWTimeValue start{}, end{};
  time_->GetClipRange(&start, &end);
  EXPECT_DOUBLE_EQ(start.value, 10.0);
  EXPECT_DOUBLE_EQ(end.value, 59.0);
}

TEST_F(TimeManagerTest, LocalPlayRangeTruncatesThrough32Bits) {
  ShowTop(30.0, 100);
  struct Case {
    double start, end;
    double localStart, localEnd;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A value just short of a whole frame counts as that frame (7.9999999 gives 8); otherwise the
  // fraction is cut towards zero (-2.5 gives -2). Values beyond 32 bits stop at the limits and NaN
  // becomes 0. A negative start is raised to 0, but a negative end is kept.
  const Case cases[] = {
      {-2.5, 7.9999999, 0, 8},
      {0, -3, 0, -3},
      {0, -2.5, 0, -2},
      {3.5, 1e300, 3, 2147483647.0},
      {nan, -1e300, 0, -2147483648.0},
  };
  for (const Case& c : cases) {
    app_->SetPlayRange(c.start, c.end);
    // No case expects -99, so an output that was never written fails the comparison.
    double start = -99, end = -99;
    time_->GetLocalPlayRange(&start, &end);
    EXPECT_EQ(start, c.localStart) << c.start << ".." << c.end;
    EXPECT_EQ(end, c.localEnd) << c.start << ".." << c.end;
  }

  app_->SetPlayRange(0, -1);
  time_->SetLocalPlayRange(5, 20);
  EXPECT_EQ(app_->GetPlayRangeStart(), 5.0);
  EXPECT_EQ(app_->GetPlayRangeEnd(), 20.0);
}

TEST_F(TimeManagerTest, PlayStopAndPlayFrames) {
  ShowTop(30.0, 100);
  app_->SetPlayRange(4, 40);
  time_->PlayForward();
  ZPViewPlayer* player = view_->GetPlayer();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(time_->IsPlaying(), 1);
  EXPECT_EQ(player->GetPlayStart(), 4.0);
  EXPECT_EQ(player->GetPlayEnd(), 40.0);

  // During playback the current frame lives in the player. GetLocalPlayTime reads it from there
  // and accepts null for the two outputs not wanted.
  player->SetPlayFrame(12.0);
  KWTimeValue playing{};
  EXPECT_TRUE(time_->GetLocalPlayTime(playing, nullptr, nullptr));
  EXPECT_DOUBLE_EQ(playing.value, 12.0);

  Delivered();
  // Stopping moves the player's frame into the stored time and posts one change; afterwards there
  // is no play time to ask for.
  time_->StopPlaying();
  EXPECT_EQ(time_->IsPlaying(), 0);
  EXPECT_DOUBLE_EQ(Stored().value, 12.0);
  EXPECT_EQ(Delivered(), std::vector<uint32_t>{0x10000});
  EXPECT_FALSE(time_->GetLocalPlayTime(playing, nullptr, nullptr));

  // First and last play frames, without clamping; with no out point the clip's last frame.
  app_->SetPlayRange(-5, -1);
  time_->GotoFirstPlayFrame();
  EXPECT_DOUBLE_EQ(Stored().value, -5.0);
  time_->GotoLastPlayFrame();
  EXPECT_DOUBLE_EQ(Stored().value, 99.0);
  app_->SetPlayRange(0, 140);
  time_->GotoLastPlayFrame();
  EXPECT_DOUBLE_EQ(Stored().value, 140.0);
  // Three moves were made since the last collection, yet one mask arrives: equal posts merge until
  // they are processed.
  EXPECT_EQ(Delivered(), (std::vector<uint32_t>{0x10000}));
}

TEST_F(TimeManagerTest, KeyframesAndMarkers) {
  RouteOperator* top = ShowTop(30.0, 100);
  // The operator reports its neighbouring keys 7 frames away, so the time goes from 10 to 17 and
  // back.
  top->keyStep = 7.0;
  SetStored(10.0, 30.0);
  time_->GotoNextKeyframe();
  EXPECT_DOUBLE_EQ(Stored().value, 17.0);
  time_->GotoPrevKeyframe();
  EXPECT_DOUBLE_EQ(Stored().value, 10.0);

  // No marker either way: nothing moves and nothing is posted.
  Delivered();
  time_->GotoNextMarker(0);
  time_->GotoPrevMarker(0);
  EXPECT_DOUBLE_EQ(Stored().value, 10.0);
  EXPECT_TRUE(Delivered().empty());
}

TEST_F(TimeManagerTest, InhibitFreezesEveryMove) {
  ShowTop(30.0, 100);
  app_->SetPlayRange(2, 50);
  // Frame 10 differs from the clip's ends, 0 and 99, and from the play range's, 2 and 50, so a
  // jump that slipped past the freeze would show.
  SetStored(10.0, 30.0);
  Delivered();
  time_->InhibitTimeChange(1);
  const KWTimeValue wanted{20.0, 30.0};
  time_->SetTime(&wanted, 0);
  time_->GotoFirstFrame();
  time_->GotoLastFrame();
  time_->GotoFirstPlayFrame();
  time_->GotoLastPlayFrame();
  time_->GotoNextFrame();
  time_->GotoPrevFrame();
  time_->GotoNextStepFrame();
  time_->GotoPrevStepFrame();
  time_->GotoNextKeyframe();
  time_->GotoPrevKeyframe();
  time_->GotoNextMarker(0);
  time_->GotoPrevMarker(0);
  time_->GotoTime();
  time_->IncrementTime();
  time_->PlayForward();
  time_->PlayReverse();
  EXPECT_DOUBLE_EQ(Stored().value, 10.0);
  EXPECT_EQ(time_->IsPlaying(), 0);
  EXPECT_TRUE(Delivered().empty());

  // MakeTimeValid clamps only through SetTime, which is frozen too.
  SetStored(500.0, 30.0);
  time_->MakeTimeValid();
  EXPECT_DOUBLE_EQ(Stored().value, 500.0);
  time_->InhibitTimeChange(0);
  // Once released, the same call brings 500 back to the last frame, 99, which shows that the
  // freeze alone held it.
  time_->MakeTimeValid();
  EXPECT_DOUBLE_EQ(Stored().value, 99.0);
}

TEST_F(TimeManagerTest, DialogsWithoutAUserInterfaceChangeNothing) {
  ShowTop(30.0, 100);
  SetStored(10.0, 30.0);
  Delivered();
  // With no interface to ask the user, both calls must behave like a cancelled dialog: time, step
  // and pending notifications stay as they were.
  time_->GotoTime();
  time_->IncrementTime();
  EXPECT_DOUBLE_EQ(Stored().value, 10.0);
  EXPECT_EQ(time_->GetStepTime(), 5.0);
  EXPECT_TRUE(Delivered().empty());
}

TEST(TimeTextTest, GotoTextIsRelativeWithASign) {
  const KWTimeValue now{100.0, 30.0};
  struct Case {
    const char* text;
    KWTimeUnits units;
    double value;
  };
  // A sign adds to the current frame 100, after leading spaces: a timecode of +1 second at 30
  // gives 130, and a bare "-5" counts frames even in timecode units. Without a sign the text is
  // absolute, and FramesBias1 numbers frames from 1, so "42" gives 41; the bias does not apply to
  // relative input, where "+10" gives 110 either way. Unreadable text gives 0, not the current
  // time.
  const Case cases[] = {
      {"+10", kTimeUnitsFrames, 110},      {"+10", kTimeUnitsFramesBias1, 110},
      {"-10", kTimeUnitsFrames, 90},       {"-10", kTimeUnitsFramesBias1, 90},
      {"-5", kTimeUnitsTimecode, 95},      {"-5", kTimeUnitsFrames, 95},
      {"-5", kTimeUnitsFramesBias1, 95},   {"  +00:00:01:00", kTimeUnitsTimecode, 130},
      {"42", kTimeUnitsFrames, 42},        {"42", kTimeUnitsFramesBias1, 41},
      {"00:00:02:00", kTimeUnitsTimecode, 60}, {"nonsense", kTimeUnitsFrames, 0},
  };
  for (const Case& c : cases) {
    const KWTimeValue t = GotoTimeFromTextZP(c.text, now, 30.0, c.units);
    EXPECT_EQ(t.value, c.value) << c.text << " in units " << c.units;
    EXPECT_EQ(t.rate, 30.0);
  }
  EXPECT_EQ(GotoTimeFromTextZP(nullptr, now, 30.0, kTimeUnitsFrames).value, 0.0);
  EXPECT_EQ(StepTimeFromTextZP("12", 30.0, kTimeUnitsFrames), 12.0);
  EXPECT_EQ(StepTimeFromTextZP("00:00:01:00", 25.0, kTimeUnitsTimecode), 25.0);
}

TEST_F(TimeManagerTest, TimebarRange) {
  RouteOperator* input = Make(5, 30.0, 30);
  RouteOperator* parent = Make(6);
  ZPOperatorReference* reference = Feed(input, parent, 1);
  struct Case {
    int32_t endOffset;
    KWTimeValue t;
    const ZPOperatorReference* ref;
    int32_t inside;
  };
  // The start is frame 10. An end offset of 5 keeps frames 10 to 15 whole, so 15.9 is inside and
  // 16 is not. With -1 the referenced input's length sets the end, converted to the rate of the
  // time asked about: 30 frames at 30 are 60 frames at 60, so the range there ends before 70. With
  // -1 and no reference there is no end, but the start still applies.
  const Case cases[] = {
      {5, {10, 30}, nullptr, 1},     {5, {9.5, 30}, nullptr, 0},
      {5, {15.9, 30}, nullptr, 1},   {5, {16, 30}, nullptr, 0},
      {-1, {39.5, 30}, reference, 1}, {-1, {40, 30}, reference, 0},  // 30 frames from 10
      {-1, {69, 60}, reference, 1},  {-1, {70, 60}, reference, 0},   // the same second at 60
      {-1, {1e6, 30}, nullptr, 1},   {-1, {9, 30}, nullptr, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InTimebarRangeZP(10, 0, c.endOffset, c.t, c.ref), c.inside)
        << c.endOffset << " " << c.t.value << "@" << c.t.rate;
}

TEST_F(HostAppTest, TimeSettingsPersistInTheDatabase) {
  {
    ZPHostApp app("vandrel-test", nullptr, nullptr, 0, 1, 0);
    ZPTimeManager* time = app.GetTimeManager();
    time->SetTimeMode(kTimeModeLocal);
    time->SetTimeSource(kTimeSourceViewRelative);
    time->SetStepTime(2.5);
    ASSERT_EQ(app.GetDataBase()->Save(), 1);
    std::ifstream file(app.GetDataBase()->GetFilePath());
    std::stringstream text;
    text << file.rdbuf();
    const std::string content = text.str();
    // The later searches begin at this position, so a match ahead of the manager's block does not
    // count. The modes are looked up by name because they are written as words, not numbers.
    const size_t block = content.find("TimeManager");
    ASSERT_NE(block, std::string::npos);
    EXPECT_NE(content.find("TimeMode", block), std::string::npos);
    EXPECT_NE(content.find("Local", block), std::string::npos);
    EXPECT_NE(content.find("ViewRelative", block), std::string::npos);
    EXPECT_NE(content.find("StepTime", block), std::string::npos);
    // With saving switched off, destroying this host at the end of the block leaves the file as
    // the explicit Save wrote it, and the second host loads that.
    app.DisableDatabaseSave();
  }
  ZPHostApp again("vandrel-test", nullptr, nullptr, 0, 1, 0);
  EXPECT_EQ(again.GetTimeManager()->GetTimeMode(), kTimeModeLocal);
  EXPECT_EQ(again.GetTimeManager()->GetTimeSource(), kTimeSourceViewRelative);
  EXPECT_EQ(again.GetTimeManager()->GetStepTime(), 2.5);
}

}  // namespace
