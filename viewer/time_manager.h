#pragma once

#include <cstdint>

#include "core/class_id.h"
#include "platform/kw/time_value.h"
#include "platform/kw/timecode.h"

class ZPDataBase;
class ZPOperatorReference;
class ZPRouteDesc;
class ZPView;

// How times are shown and entered: globally, globally but clipped to the current operator's
// clip, or in the current operator's own time.
enum ZPTimeMode : uint32_t {
  kTimeModeGlobal = 0,
  kTimeModeGlobalClipped = 1,
  kTimeModeLocal = 2,
};

// Which route counts as current: the top-level operator of the current view, the current
// view's instance, or the view manager's current operator.
enum ZPTimeSource : uint32_t {
  kTimeSourceGlobal = 0,
  kTimeSourceViewRelative = 1,
  kTimeSourceOperatorRelative = 2,
};

// The application's current time and the transport. The time is stored once, as global time
// (the time base of the top-level operator being looked at); the current operator's time, the
// clip range and the frame rate shown to the user are derived from it through routes. Every
// change of the time posts 0x10000 (0x20000 while interactive).
//
// While inhibited, every operation that changes the time returns at once. The application
// object owns the one instance, which GetManager answers. Main thread only.
class ZPTimeManager : public ZPClassInfo {
 public:
  // Binds "TimeMode", "TimeSource" and "StepTime" in the application's settings database
  // (private values when there is none).
  ZPTimeManager();
  // Binds the settings in `dataBase` (null: private values).
  explicit ZPTimeManager(ZPDataBase* dataBase);
  ZPTimeManager(const ZPTimeManager&) = delete;
  ZPTimeManager& operator=(const ZPTimeManager&) = delete;
  ~ZPTimeManager() override;

  ZPClassID ClassID() const override { return ZPClassID(0x4C8015C5u, 0x4F2A408Du); }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "TimeManager"; }

  // The latest manager constructed and not yet destroyed, or null.
  static ZPTimeManager* GetManager();

  ZPTimeMode GetTimeMode() const { return *timeMode_; }
  void SetTimeMode(ZPTimeMode mode) { *timeMode_ = mode; }
  ZPTimeSource GetTimeSource() const { return *timeSource_; }
  void SetTimeSource(ZPTimeSource source) { *timeSource_ = source; }
  double GetStepTime() const { return *stepTime_; }
  void SetStepTime(double step) { *stepTime_ = step; }
  // Non-zero freezes the time until it is set to 0 again.
  void InhibitTimeChange(int32_t inhibit) { inhibit_ = inhibit; }
  int32_t IsTimeChangeInhibited() const { return inhibit_; }

  // Frame rate and ranges of the current route or, when the current view forces its own time
  // properties or there is no route, of the view; rate 30 and {0, 30} when neither answers.
  double GetFrameRate();
  void GetStartTime(KWTimeValue* time);
  void GetEndTime(KWTimeValue* time);
  void GetTotalTime(KWTimeValue* time);
  void GetClipRange(KWTimeValue* start, KWTimeValue* end);

  // The time shown to the user: the global time, in mode Local converted to the current
  // route's time.
  void GetTime(KWTimeValue* time);
  // In mode Local, global to local time (local to global); 0 when that needs a route and
  // there is none, else 1.
  int32_t GlobalTimeToLocal(KWTimeValue* time);
  int32_t LocalTimeToGlobal(KWTimeValue* time);
  // Converted through the current route unless the mode is Global (Local); unchanged without
  // a route.
  KWTimeValue ConvertGlobalTimeToLocal(const KWTimeValue& time);
  KWTimeValue ConvertLocalTimeToGlobal(const KWTimeValue& time);
  KWTimeValue ConvertLocalTimeToGlobal(const KWTimeValue& time, const KWTimeValue& factor);
  // The current route's factor for the conversion above; {0, 0} in mode Local or without a
  // route.
  KWTimeValue GetConvertLocalTimeToGlobalFactor();

  // Stores the time as it is: no clamping, no notification (playback, the tracker's analysis,
  // closing a workspace). The int is not used.
  void SetGlobalTime(const KWTimeValue* time, int32_t reserved);
  // The stored time, first re-expressed at the rate of the top-level operator being looked at
  // when that rate differs.
  void GetGlobalTime(KWTimeValue* time);
  KWTimeValue GetGlobalTime();
  // Clamps `time` (the user's time) to the clip range, labels it with the range's rate and
  // stores it as the global time; posts 0x20000 when interactive, else 0x10000.
  void SetTime(const KWTimeValue* time, int32_t interactive);
  // Clamps the current time into the clip range when it lies outside.
  void MakeTimeValid();

  void GotoFirstFrame();
  void GotoLastFrame();
  // The application's play range, without clamping. With no out point marked (a negative
  // end) the last play frame is the clip's last frame.
  void GotoFirstPlayFrame();
  void GotoLastPlayFrame();
  void GotoNextFrame();
  void GotoPrevFrame();
  void GotoNextStepFrame();
  void GotoPrevStepFrame();
  void GotoNextKeyframe();
  void GotoPrevKeyframe();
  // The current time moved to the timeline's next (previous) keyframe or else the current
  // view's operator's; unchanged when there is none.
  void GetNextKeyframe(KWTimeValue* time);
  void GetPrevKeyframe(KWTimeValue* time);
  // To the next (previous) marker; nothing when there is none.
  void GotoNextMarker(int32_t option);
  void GotoPrevMarker(int32_t option);
  // The "Go To Time" and "Increment Time" dialogs; cancelled (and without a user interface)
  // nothing changes.
  void GotoTime();
  void IncrementTime();

  // Stops the current view's player on its frame.
  void StopPlaying();
  void PlayForward();
  void PlayReverse();
  void PlayWireForward();
  void PlayWireReverse();
  // 1 forward, -1 reverse, 0 stopped: the current view's player.
  int32_t IsPlaying();

  // The application's play range in the user's whole frames.
  void GetLocalPlayRange(double* start, double* end);
  // Stores a play range given in the user's frames.
  void SetLocalPlayRange(double start, double end);
  // The frame `view`'s player (null: the current view's) shows, in the route's time (null:
  // the global route's); false when the view is missing or not playing.
  bool GetLocalPlayTime(KWTimeValue& time, ZPRouteDesc* route, ZPView* view);

 private:
  void Bind(ZPDataBase* dataBase);
  // New routes the caller owns, or null (see GetRouteDesc / GetGlobalRouteDesc in the .cpp).
  ZPRouteDesc* GetRouteDesc();
  ZPRouteDesc* GetGlobalRouteDesc();
  // The current time after a move of `frames` (the current time in mode Local), set.
  void MoveBy(double frames);
  // The work of GotoNext/PrevKeyframe and GotoNext/PrevMarker.
  void GotoKeyframe(bool forward);
  void GotoMarker(int32_t option, bool forward);
  void Post(uint32_t mask);

  ZPTimeMode* timeMode_ = nullptr;
  ZPTimeSource* timeSource_ = nullptr;
  double* stepTime_ = nullptr;
  // Used when there is no settings database.
  ZPTimeMode ownMode_ = kTimeModeGlobal;
  ZPTimeSource ownSource_ = kTimeSourceGlobal;
  double ownStep_ = 5.0;
  KWTimeValue globalTime_{0.0, 29.97};
  int32_t inhibit_ = 0;
};

// The time a "Go To Time" text stands for. After leading blanks, a '+' or '-' makes it `now`
// plus or minus the time the rest of the text reads as (one frame more in FramesBias1, where
// a count is read less one); any other text is the absolute time it reads as, at `rate`.
KWTimeValue GotoTimeFromTextZP(const char* text, const KWTimeValue& now, double rate,
                               KWTimeUnits units);
// The step an "Increment Time" text stands for, in frames at `rate`.
double StepTimeFromTextZP(const char* text, double rate, KWTimeUnits units);

