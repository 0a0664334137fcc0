/*
 * Keeps the application's current frame and moves it, turning requests to step, jump to a key or
 * marker, type a time or play into a new global time and a notification. The time is stored once,
 * in top-level frames with a rate; time source picks the operator whose range and rate apply, and
 * time mode decides whether callers see that operator's own frames or global ones. Most moves stop
 * playback, read the time, change it and end in SetTime, which clamps to the clip range, converts
 * back to global and posts. Inhibiting the manager blocks these moves.
 */
#include "viewer/time_manager.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "channels/marker.h"
#include "core/data_base.h"
#include "core/data_base_entry.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "core/time_math.h"
#include "core/time_string.h"
#include "document/operator.h"
#include "document/operator_palette.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "platform/kw/ascii.h"
#include "platform/kw/strings.h"
#include "platform/ui/time_entry_dialog.h"
#include "render/process_manager.h"
#include "render/static_format.h"
#include "timeline/timeline.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_player.h"

namespace {

// The constructor sets this, so the manager made last is the one GetManager answers.
ZPTimeManager* gManager = nullptr;

// The null row ends the table, so new words belong above it.
const ZPDataBaseWord kTimeModeWords[] = {{"Global", kTimeModeGlobal},
                                         {"GlobalClipped", kTimeModeGlobalClipped},
                                         {"Local", kTimeModeLocal},
                                         {nullptr, 0}};
const ZPDataBaseWord kTimeSourceWords[] = {{"Global", kTimeSourceGlobal},
                                           {"ViewRelative", kTimeSourceViewRelative},
                                           {"OperatorRelative", kTimeSourceOperatorRelative},
                                           {nullptr, 0}};

// String ids and the field of the two time dialogs.
constexpr int32_t kGotoTimeTitle = 5312;
constexpr int32_t kGotoTimeLabel = 5313;
constexpr int32_t kIncrementTimeTitle = 5314;
constexpr int32_t kIncrementTimeLabel = 5315;
constexpr int32_t kTimeField = 32103;
// The transport palette of a view, refreshed when playback stops.
constexpr uint32_t kTransportPalette = 10002;

// Used when neither a route nor a view supplies a rate, and in place of a rate that is not
// positive.
constexpr double kDefaultRate = 30.0;
// Operators are asked for their format with these defaults when the time manager needs it.
constexpr double kFormatRate = 29.97;
// Nudges a frame before truncation, so that 9.99999995 from a rate conversion becomes 10 and not
// 9.
constexpr double kFrameBias = 1e-7;

ZPView* CurrentView() {
  ZPViewManager* views = ViewManagerZP();
  return views ? views->GetCurrentView() : nullptr;
}

// The route is borrowed from the view manager; pass it through CopyOf before giving it to a caller
// who will own it.
ZPRouteDesc* CurrentOperatorRoute() {
  ZPViewManager* views = ViewManagerZP();
  return views ? views->GetCurrentOperator() : nullptr;
}

ZPRouteDesc* CopyOf(const ZPRouteDesc* route) { return route ? route->Copy() : nullptr; }

// Works without a route manager too, through a temporary one that lives only for the return
// statement.
ZPRouteDesc* EasyRoute(ZPOperator* op) {
  if (ZPRouteManager* manager = RouteManagerZP())
    return manager->CreateEasyRoute(op);
  return ZPRouteManager().CreateEasyRoute(op);
}

// The view's own time properties decide when it forces them or when there is no route.
bool UseViewProperties(ZPView* view, const ZPRouteDesc* route) {
  // With neither view nor route this is still true, so callers must test the view before using it.
  return (view && view->ForceUseViewTimeProperties()) || !route;
}

// The frame count and rate of the range source: the route's operator (asked with rate 29.97
// and count 1) or the view. False when the source is missing or does not answer.
bool RangeFormat(ZPRouteDesc* route, ZPView* view, double* count, double* rate) {
  // A false answer implies a non-null route, which is why the route is used below without a test.
  if (!UseViewProperties(view, route)) {
    ZPOperator* op = route->GetOperator();
    if (!op)
      return false;
    ZPStaticFormat format;
    // Both fields are filled before the call, so an operator that leaves one alone yields 29.97 or
    // a single frame.
    format.frameRate = kFormatRate;
    format.frameCount = 1;
    op->GetStaticFormat(&format);
    *count = format.frameCount;
    *rate = format.frameRate;
    return true;
  }
  double viewRate = 0.0;
  uint32_t viewCount = 0;
  if (!view || !view->GetTimeProperties(&viewRate, &viewCount))
    return false;
  *count = viewCount;
  *rate = viewRate;
  return true;
}

// Whole frames as doubles through a 32-bit integer, as play ranges are kept; out-of-range
// values stop at the 32-bit limits and NaN reads as 0, so no conversion is undefined.
double TruncateFrame(double value) {
  if (std::isnan(value))
    return 0.0;
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  if (value <= kLow)
    return kLow;
  if (value >= kHigh)
    return kHigh;
  // The cast drops the fraction towards zero: 12.9 gives 12 and -1.5 gives -1.
  return static_cast<double>(static_cast<int32_t>(value));
}

KWTimeUnits CurrentTimeUnits() {
  const ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  if (!prefs || !prefs->TimeUnits)
    return kTimeUnitsTimecode;
  return *prefs->TimeUnits;
}

}  // namespace

ZPTimeManager::ZPTimeManager() : ZPTimeManager(ZPDataBase::GetApplicationDataBase()) {}

ZPTimeManager::ZPTimeManager(ZPDataBase* dataBase) {
  Bind(dataBase);
  gManager = this;
}

// Clears the global pointer only if it still names this object, so destroying an older manager
// leaves a newer one in place.
ZPTimeManager::~ZPTimeManager() {
  if (gManager == this)
    gManager = nullptr;
}

ZPTimeManager* ZPTimeManager::GetManager() { return gManager; }

// Points the three settings at the manager's own members first, so they can be read and written
// without a database. With one, they point at its entries instead, and a change such as a new step
// time goes straight to the entry.
void ZPTimeManager::Bind(ZPDataBase* dataBase) {
  timeMode_ = &ownMode_;
  timeSource_ = &ownSource_;
  stepTime_ = &ownStep_;
  if (!dataBase)
    return;
  const ZPClassID id = ClassID();
  timeMode_ = dataBase->FindOrAddEntry<ZPTimeMode>(SuperClassID(), &id, ClassName(), "TimeMode",
                                                   kTimeModeGlobal, kZPEntryEnumName,
                                                   kTimeModeWords);
  timeSource_ = dataBase->FindOrAddEntry<ZPTimeSource>(SuperClassID(), &id, ClassName(),
                                                       "TimeSource", kTimeSourceGlobal,
                                                       kZPEntryEnumName, kTimeSourceWords);
  stepTime_ = dataBase->FindOrAddEntry<double>(SuperClassID(), &id, ClassName(), "StepTime", 5.0);
}

// Without host services the notification is dropped, while the caller's change of time stands.
void ZPTimeManager::Post(uint32_t mask) {
  if (GetHostServicesZP())
    NotificationManagerZP()->SendNotification(nullptr, mask);
}

// Route selection: every route answered here is new and owned by the caller.
//
// The current route, by time source: the global route; the current view's instance (else
// the current operator); the view manager's current operator.
ZPRouteDesc* ZPTimeManager::GetRouteDesc() {
  switch (*timeSource_) {
    case kTimeSourceViewRelative: {
      ZPView* view = CurrentView();
      ZPRouteDesc* route = view ? view->GetRoute() : nullptr;
      // A view whose route has no operator counts as having none, and the current operator is used
      // instead.
      if (route && route->GetOperator())
        return route->Copy();
      return CopyOf(CurrentOperatorRoute());
    }
    case kTimeSourceOperatorRelative:
      return CopyOf(CurrentOperatorRoute());
    case kTimeSourceGlobal:
    default:
      return GetGlobalRouteDesc();
  }
}

// The first instance of the top-level operator that holds the current view's instance (or,
// for a view without a route, the current operator's).
ZPRouteDesc* ZPTimeManager::GetGlobalRouteDesc() {
  // The routes looked at here are borrowed, so each path that answers one returns a copy or a
  // newly made route.
  ZPView* view = CurrentView();
  if (!view)
    return nullptr;
  ZPRouteDesc* route = view->GetRoute();
  const bool fromView = route != nullptr;
  if (!route)
    route = CurrentOperatorRoute();
  if (!route)
    return nullptr;
  ZPOperator* op = route->GetOperator();
  if (!op)
    return nullptr;
  // An operator used nowhere has no root reference: the view's instance has no top-level
  // operator, while the current operator still stands for itself.
  ZPOperatorReference* root = route->GetReference(0);
  if (!root)
    return fromView ? nullptr : route->Copy();
  return EasyRoute(root->GetOperator());
}

// A route without an operator gives 30 directly; the view is asked only when it forces its
// properties or there is no route.
double ZPTimeManager::GetFrameRate() {
  ZPRoutePtr route(GetRouteDesc());
  ZPView* view = CurrentView();
  if (!UseViewProperties(view, route.get()))
    return route->GetOperator() ? route->GetFrameRate() : kDefaultRate;
  double rate = 0.0;
  uint32_t count = 0;
  if (view && view->GetTimeProperties(&rate, &count))
    return rate;
  return kDefaultRate;
}

void ZPTimeManager::GetStartTime(KWTimeValue* time) {
  if (time)
    *time = KWTimeValue{0.0, GetFrameRate()};
}

// The last frame is the count less one: 100 frames end at 99. If the range source does not answer,
// the result is frame 0 at 30.
void ZPTimeManager::GetEndTime(KWTimeValue* time) {
  if (!time)
    return;
  // In clipped mode the total range is that of the top-level operator, whichever operator the time
  // source selects. GetClipRange gives the narrower range.
  ZPRoutePtr route(*timeMode_ == kTimeModeGlobalClipped ? GetGlobalRouteDesc() : GetRouteDesc());
  double count = 0.0;
  double rate = 0.0;
  *time = RangeFormat(route.get(), CurrentView(), &count, &rate) ? KWTimeValue{count - 1.0, rate}
                                                                 : KWTimeValue{0.0, kDefaultRate};
}

void ZPTimeManager::GetTotalTime(KWTimeValue* time) {
  if (!time)
    return;
  ZPRoutePtr route(*timeMode_ == kTimeModeGlobalClipped ? GetGlobalRouteDesc() : GetRouteDesc());
  double count = 0.0;
  double rate = 0.0;
  *time = RangeFormat(route.get(), CurrentView(), &count, &rate) ? KWTimeValue{count, rate}
                                                                 : KWTimeValue{0.0, kDefaultRate};
}

// Gives the first and last frame that SetTime allows. Either pointer may be null.
void ZPTimeManager::GetClipRange(KWTimeValue* start, KWTimeValue* end) {
  ZPRoutePtr route(GetRouteDesc());
  double count = 0.0;
  double rate = 0.0;
  KWTimeValue first{0.0, kDefaultRate};
  KWTimeValue last{0.0, kDefaultRate};
  if (RangeFormat(route.get(), CurrentView(), &count, &rate)) {
    first = KWTimeValue{0.0, rate};
    last = KWTimeValue{count - 1.0, rate};
  }
  // The selected operator's range is moved into global frames here. A 50-frame operator placed at
  // global frame 20, at the same rate, has 0–49 become 20–69. In the other modes the range stays
  // in the operator's own frames.
  if (*timeMode_ == kTimeModeGlobalClipped && route) {
    route->OpToGlobalTime(&first);
    route->OpToGlobalTime(&last);
  }
  if (start)
    *start = first;
  if (end)
    *end = last;
}

// Answers in the frames of the current mode: the operator's own in Local mode, global otherwise.
// In Local mode without a route the global time is returned unchanged.
void ZPTimeManager::GetTime(KWTimeValue* time) {
  if (!time)
    return;
  GetGlobalTime(time);
  if (*timeMode_ != kTimeModeLocal)
    return;
  if (ZPRoutePtr route{GetRouteDesc()})
    route->GlobalTimeToOp(time);
}

// Returns 0 only when Local mode has no route to convert with. Other modes and a null time count
// as success with nothing changed.
int32_t ZPTimeManager::GlobalTimeToLocal(KWTimeValue* time) {
  if (*timeMode_ != kTimeModeLocal || !time)
    return 1;
  ZPRoutePtr route(GetRouteDesc());
  if (!route)
    return 0;
  route->GlobalTimeToOp(time);
  return 1;
}

// The counterpart of GlobalTimeToLocal, with the same return values; on 0 the time is left as it
// was.
int32_t ZPTimeManager::LocalTimeToGlobal(KWTimeValue* time) {
  if (*timeMode_ != kTimeModeLocal || !time)
    return 1;
  ZPRoutePtr route(GetRouteDesc());
  if (!route)
    return 0;
  route->OpToGlobalTime(time);
  return 1;
}

// Unlike GlobalTimeToLocal, this converts in GlobalClipped mode as well, and works on a copy.
// Without a route the input comes back unchanged.
KWTimeValue ZPTimeManager::ConvertGlobalTimeToLocal(const KWTimeValue& time) {
  KWTimeValue result = time;
  if (*timeMode_ == kTimeModeGlobal)
    return result;
  if (ZPRoutePtr route{GetRouteDesc()})
    route->GlobalTimeToOp(&result);
  return result;
}

// Converts in both global modes and returns the time unchanged in Local mode, where callers work
// in the operator's own frames.
KWTimeValue ZPTimeManager::ConvertLocalTimeToGlobal(const KWTimeValue& time) {
  KWTimeValue result = time;
  if (*timeMode_ == kTimeModeLocal)
    return result;
  if (ZPRoutePtr route{GetRouteDesc()})
    route->OpToGlobalTime(&result);
  return result;
}

// Takes a factor fetched beforehand with GetConvertLocalTimeToGlobalFactor, so converting many
// times does not build a route for each. The factor is ignored in Local mode.
KWTimeValue ZPTimeManager::ConvertLocalTimeToGlobal(const KWTimeValue& time,
                                                    const KWTimeValue& factor) {
  KWTimeValue result = time;
  if (*timeMode_ != kTimeModeLocal)
    ZPRouteDesc::OpToGlobalTime(&result, factor);
  return result;
}

// The factor stays zero in Local mode, where the matching conversion does not use it, and also
// when there is no route.
KWTimeValue ZPTimeManager::GetConvertLocalTimeToGlobalFactor() {
  KWTimeValue factor{0.0, 0.0};
  if (*timeMode_ == kTimeModeLocal)
    return factor;
  if (ZPRoutePtr route{GetRouteDesc()})
    route->GetOpToGlobalTimeFactor(&factor);
  return factor;
}

// Stores the time as given, without clamping, stopping playback or posting a notification. Use
// SetTime for a move that others must hear about.
void ZPTimeManager::SetGlobalTime(const KWTimeValue* time, int32_t) {
  if (time)
    globalTime_ = *time;
}

// Besides reading, this brings the stored time to the rate of the current top-level operator, even
// when `time` is null.
void ZPTimeManager::GetGlobalTime(KWTimeValue* time) {
  ZPRoutePtr route(GetGlobalRouteDesc());
  ZPView* view = CurrentView();
  double rate = 0.0;
  bool known = false;
  if (!UseViewProperties(view, route.get())) {
    rate = route->GetFrameRate();
    known = true;
  } else if (view) {
    uint32_t count = 0;
    known = view->GetTimeProperties(&rate, &count) != 0;
  }
  if (known) {
    // Written as a negated test so that a NaN rate is replaced along with zero and negative ones.
    if (!(rate > 0.0))
      rate = kDefaultRate;
    // The stored time follows whatever top-level operator is looked at; this is the one place
    // where it changes without a notification.
    if (!SameFrameRateZP(globalTime_.rate, rate)) {
      // Keeps the moment and changes the frame number: frame 48 at 24 becomes 30 * 48 / 24 = 60 at
      // 30. A stored rate of zero has no moment to keep, so the frame number stays and only the
      // rate is taken over.
      if (globalTime_.rate > 0.0)
        globalTime_.value = rate * globalTime_.value / globalTime_.rate;
      globalTime_.rate = rate;
    }
  }
  if (time)
    *time = globalTime_;
}

KWTimeValue ZPTimeManager::GetGlobalTime() {
  KWTimeValue time{};
  GetGlobalTime(&time);
  return time;
}

// Expects `time` in the frames of the current mode, as GetTime gives it. `interactive` selects the
// notification for a change still in progress.
void ZPTimeManager::SetTime(const KWTimeValue* time, int32_t interactive) {
  if (inhibit_ || !time)
    return;
  // Copied before StopPlaying, which can itself set the time; a pointer to the stored time would
  // otherwise lose the requested frame.
  const KWTimeValue wanted = *time;
  StopPlaying();
  KWTimeValue start{};
  KWTimeValue end{};
  GetClipRange(&start, &end);
  const double rate = start.rate;
  // Limits are compared in seconds because the request and the range may have different rates.
  // With a range of 0–99 at 30, frame 48 at 24 is 2 seconds and becomes frame 60, while frame 150
  // at 30 is clamped to 99.
  double seconds = FramesToSecondsZP(wanted.value, wanted.rate);
  bool clamped = false;
  if (seconds < FramesToSecondsZP(start.value, start.rate)) {
    seconds = FramesToSecondsZP(start.value, start.rate);
    clamped = true;
  }
  if (seconds > FramesToSecondsZP(end.value, end.rate)) {
    seconds = FramesToSecondsZP(end.value, end.rate);
    clamped = true;
  }
  // Between equal rates an unclamped frame keeps its number; otherwise the seconds are
  // re-expressed at the range's rate, snapped to a whole frame when they land on one.
  const double value =
      !clamped && SameFrameRateZP(wanted.rate, rate) ? wanted.value : BiasFrameZP(seconds * rate);
  KWTimeValue result{value, rate};
  // Only the Local range is in the operator's own frames; in the other modes the clamped result is
  // already stored as global time.
  if (*timeMode_ == kTimeModeLocal) {
    if (ZPRoutePtr route{GetRouteDesc()})
      route->OpToGlobalTime(&result);
  }
  // The time must be stored before posting, so that receivers who ask for it see the new frame.
  globalTime_ = result;
  Post(interactive ? kNotifyTimeChanging : kNotifyTimeChanged);
}

// Meant for when the range may have changed under the current time. A time inside the range causes
// no move and no notification; one outside goes through SetTime, which clamps it.
void ZPTimeManager::MakeTimeValid() {
  KWTimeValue time{};
  GetTime(&time);
  KWTimeValue start{};
  KWTimeValue end{};
  GetClipRange(&start, &end);
  const double seconds = FramesToSecondsZP(time.value, time.rate);
  if (seconds < FramesToSecondsZP(start.value, start.rate) ||
      seconds > FramesToSecondsZP(end.value, end.rate))
    SetTime(&time, 0);
}

void ZPTimeManager::GotoFirstFrame() {
  if (inhibit_)
    return;
  StopPlaying();
  KWTimeValue start{};
  GetClipRange(&start, nullptr);
  SetTime(&start, 0);
}

void ZPTimeManager::GotoLastFrame() {
  if (inhibit_)
    return;
  StopPlaying();
  KWTimeValue end{};
  GetClipRange(nullptr, &end);
  SetTime(&end, 0);
}

// Play range limits are global frames, so the start is stored directly, without the clip-range
// clamp or mode conversion of SetTime.
void ZPTimeManager::GotoFirstPlayFrame() {
  if (inhibit_ || !GetHostServicesZP())
    return;
  StopPlaying();
  globalTime_ = KWTimeValue{PlayRangeStartZP(), globalTime_.rate};
  Post(kNotifyTimeChanged);
}

void ZPTimeManager::GotoLastPlayFrame() {
  if (inhibit_ || !GetHostServicesZP())
    return;
  StopPlaying();
  const double end = PlayRangeEndZP();
  // The end stays -1 until an out point is marked; frame -1 lies before the first frame.
  if (end < 0.0) {
    KWTimeValue last{};
    GetClipRange(nullptr, &last);
    SetTime(&last, 0);
    return;
  }
  globalTime_ = KWTimeValue{end, globalTime_.rate};
  Post(kNotifyTimeChanged);
}

// Playback stops before the time is read, because stopping sets the time to the frame the player
// reached. A player stopped at 40 then steps to 41, not from the frame where playback began.
// SetTime keeps the result inside the clip range.
void ZPTimeManager::MoveBy(double frames) {
  if (inhibit_)
    return;
  StopPlaying();
  KWTimeValue time{};
  GetTime(&time);
  time.value += frames;
  SetTime(&time, 0);
}

void ZPTimeManager::GotoNextFrame() { MoveBy(1.0); }
void ZPTimeManager::GotoPrevFrame() { MoveBy(-1.0); }
void ZPTimeManager::GotoNextStepFrame() { MoveBy(*stepTime_); }
void ZPTimeManager::GotoPrevStepFrame() { MoveBy(-*stepTime_); }

// With no further keyframe the target is the current time, so SetTime still runs and posts its
// notification.
void ZPTimeManager::GotoKeyframe(bool forward) {
  if (inhibit_)
    return;
  StopPlaying();
  KWTimeValue time{};
  if (forward)
    GetNextKeyframe(&time);
  else
    GetPrevKeyframe(&time);
  SetTime(&time, 0);
}

void ZPTimeManager::GotoNextKeyframe() { GotoKeyframe(true); }
void ZPTimeManager::GotoPrevKeyframe() { GotoKeyframe(false); }

namespace {

ZPOperator* CurrentViewOperator() {
  ZPView* view = CurrentView();
  ZPRouteDesc* route = view ? view->GetRoute() : nullptr;
  return route ? route->GetOperator() : nullptr;
}

// The keyframe after (before) `from`: the timeline's when it has one, else the current view's
// operator's; `from` itself when neither answers.
double AdjacentKeyframe(double from, bool forward) {
  double value = from;
  Timeline* timeline = TimelineZP();
  // The timeline writes its answer into `value`; when it has none, the code below starts again
  // from `from`.
  if (timeline && (forward ? timeline->GetNextKeyframe(value) : timeline->GetPrevKeyframe(value)))
    return value;
  ZPOperator* op = CurrentViewOperator();
  if (!op)
    return from;
  return forward ? op->GetNextKeyframe(from) : op->GetPrevKeyframe(from);
}

// Like AdjacentKeyframe for markers; false when there is none.
bool AdjacentMarker(double from, int32_t option, bool forward, double* found) {
  Timeline* timeline = TimelineZP();
  if (timeline && (forward ? timeline->GetNextMarker(from, *found, option)
                           : timeline->GetPrevMarker(from, *found, option)))
    return true;
  // The operator is asked only after the timeline has found nothing.
  ZPOperator* op = CurrentViewOperator();
  if (!op)
    return false;
  KWCShdPtr<ZPMarker> marker = forward ? op->GetNextMarker(from, nullptr, option)
                                       : op->GetPrevMarker(from, nullptr, option);
  if (!marker)
    return false;
  *found = marker->GetTime();
  return true;
}

}  // namespace

// The keyframe's frame number is paired with the rate of the current time. AdjacentKeyframe gives
// back the current frame when there is no other.
void ZPTimeManager::GetNextKeyframe(KWTimeValue* time) {
  if (!time)
    return;
  GetTime(time);
  time->value = AdjacentKeyframe(time->value, true);
}

void ZPTimeManager::GetPrevKeyframe(KWTimeValue* time) {
  if (!time)
    return;
  GetTime(time);
  time->value = AdjacentKeyframe(time->value, false);
}

// Nothing happens when no marker lies after (before) the current time.
void ZPTimeManager::GotoMarker(int32_t option, bool forward) {
  if (inhibit_)
    return;
  StopPlaying();
  KWTimeValue time{};
  GetTime(&time);
  double found = 0.0;
  // Playback has already been stopped by this point, even if no marker is found.
  if (!AdjacentMarker(time.value, option, forward, &found))
    return;
  const KWTimeValue target{found, time.rate};
  SetTime(&target, 0);
}

void ZPTimeManager::GotoNextMarker(int32_t option) { GotoMarker(option, true); }
void ZPTimeManager::GotoPrevMarker(int32_t option) { GotoMarker(option, false); }

// The dialog opens with the current time as its text. Cancelling leaves the time alone, but
// playback stays stopped.
void ZPTimeManager::GotoTime() {
  if (inhibit_)
    return;
  StopPlaying();
  KWTimeValue now{};
  GetTime(&now);
  char text[kTimecodeTextSize] = {};
  TimecodeToStringZP(text, sizeof(text), &now, 0);
  std::string entry = text;
  if (!TextEntryDialogKW("GotoTimePalette", GetStringKW(kGotoTimeTitle),
                         GetStringKW(kGotoTimeLabel), kTimeField, entry))
    return;
  // `now` is passed along so that an entry starting with + or - can move relative to it.
  const KWTimeValue target =
      GotoTimeFromTextZP(entry.c_str(), now, GetFrameRate(), CurrentTimeUnits());
  SetTime(&target, 0);
}

// The entered step is kept in the step time, so later step moves use it too. From frame 20, an
// entry of ten frames moves to 30 and leaves the step at 10.
void ZPTimeManager::IncrementTime() {
  if (inhibit_)
    return;
  StopPlaying();
  KWTimeValue time{};
  GetTime(&time);
  const KWTimeValue step{*stepTime_, time.rate};
  char text[kTimecodeTextSize] = {};
  TimecodeToStringZP(text, sizeof(text), &step, 0);
  std::string entry = text;
  if (!TextEntryDialogKW("IncrementTimePalette", GetStringKW(kIncrementTimeTitle),
                         GetStringKW(kIncrementTimeLabel), kTimeField, entry))
    return;
  *stepTime_ = StepTimeFromTextZP(entry.c_str(), GetFrameRate(), CurrentTimeUnits());
  time.value += *stepTime_;
  SetTime(&time, 0);
}

// Does nothing unless the current view is playing, so every move can call it first at no cost to
// the stored time.
void ZPTimeManager::StopPlaying() {
  if (inhibit_)
    return;
  ZPView* view = CurrentView();
  if (!view || !view->IsPlaying())
    return;
  // Braced values are evaluated left to right, so the player stops, giving its last frame, before
  // the rate is read.
  const KWTimeValue frame{view->GetPlayer()->StopPlaying(), GetFrameRate()};
  // SetTime calls StopPlaying again; that inner call ends at the IsPlaying test once the player
  // has stopped.
  SetTime(&frame, 0);
  if (ZPProcessManager* processes = ZPProcessManager::GetManager())
    processes->Abort();
  ZPViewManager* views = ViewManagerZP();
  if (ZPOperatorPalette* palette = views ? views->FindViewPalette(kTransportPalette) : nullptr)
    palette->Refresh();
}

namespace {

// The current view's player with its play range set, or null.
ZPViewPlayer* PreparePlayer(ZPTimeManager& manager) {
  ZPView* view = CurrentView();
  ZPViewPlayer* player = view ? view->GetPlayer() : nullptr;
  if (!player)
    return nullptr;
  double start = 0.0;
  double end = 0.0;
  // The range is fetched anew at each start of play, so marks moved since the last run take
  // effect.
  manager.GetLocalPlayRange(&start, &end);
  player->SetPlayRange(start, end);
  return player;
}

}  // namespace

void ZPTimeManager::PlayForward() {
  if (ZPViewPlayer* player = inhibit_ ? nullptr : PreparePlayer(*this))
    player->PlayForward();
}

void ZPTimeManager::PlayReverse() {
  if (ZPViewPlayer* player = inhibit_ ? nullptr : PreparePlayer(*this))
    player->PlayReverse();
}

void ZPTimeManager::PlayWireForward() {
  if (ZPViewPlayer* player = inhibit_ ? nullptr : PreparePlayer(*this))
    player->PlayWireForward();
}

void ZPTimeManager::PlayWireReverse() {
  if (ZPViewPlayer* player = inhibit_ ? nullptr : PreparePlayer(*this))
    player->PlayWireReverse();
}

// Answers the player's direction, not a plain yes or no; 0 means not playing.
int32_t ZPTimeManager::IsPlaying() {
  ZPView* view = CurrentView();
  if (!view || !view->IsPlaying())
    return 0;
  return view->GetPlayer()->GetDirection();
}

// Gives the play range as whole frames, converted to the operator's own frames in Local mode only.
void ZPTimeManager::GetLocalPlayRange(double* start, double* end) {
  const double rate = GetFrameRate();
  KWTimeValue first{PlayRangeStartZP(), rate};
  KWTimeValue last{PlayRangeEndZP(), rate};
  if (*timeMode_ == kTimeModeLocal) {
    if (ZPRoutePtr route{GetRouteDesc()}) {
      route->GlobalTimeToOp(&first);
      route->GlobalTimeToOp(&last);
    }
  }
  // A negative start becomes 0, but a negative end is kept, because -1 means no out point is
  // marked. The bias points away from zero on both sides, so -0.99999999 truncates to -1 and not
  // to 0.
  if (start)
    *start = first.value < 0.0 ? 0.0 : TruncateFrame(first.value + kFrameBias);
  if (end)
    *end = last.value < 0.0 ? TruncateFrame(last.value - kFrameBias)
                            : TruncateFrame(last.value + kFrameBias);
}

void ZPTimeManager::SetLocalPlayRange(double start, double end) {
  double currentStart = 0.0;
  double currentEnd = 0.0;
  GetLocalPlayRange(&currentStart, &currentEnd);
  // Compared with the whole frames GetLocalPlayRange reports, so writing back the values just read
  // does not replace the stored range with rounded ones.
  if (start == currentStart && end == currentEnd)
    return;
  const double rate = GetFrameRate();
  KWTimeValue first{start, rate};
  KWTimeValue last{end, rate};
  if (*timeMode_ == kTimeModeLocal) {
    if (ZPRoutePtr route{GetRouteDesc()}) {
      route->OpToGlobalTime(&first);
      route->OpToGlobalTime(&last);
    }
  }
  // The stored range is in global frames, hence the conversion above in Local mode.
  if (GetHostServicesZP())
    SetPlayRangeZP(first.value, last.value);
}

// Returns false when the view has no running player; `time` then holds frame 0 at the current
// rate. A null view means the current one.
bool ZPTimeManager::GetLocalPlayTime(KWTimeValue& time, ZPRouteDesc* route, ZPView* view) {
  time = KWTimeValue{0.0, GetFrameRate()};
  if (!view)
    view = CurrentView();
  ZPViewPlayer* player = view ? view->GetPlayer() : nullptr;
  if (!player || !player->IsPlaying())
    return false;
  time.value = player->GetPlayFrame();
  // The player's frame is converted through the caller's route if given, otherwise through a
  // global route made and released here.
  if (route) {
    route->GlobalTimeToOp(&time);
    return true;
  }
  if (ZPRoutePtr global{GetGlobalRouteDesc()})
    global->GlobalTimeToOp(&time);
  return true;
}

// A leading + or - makes the entry a distance from `now`; anything else is an absolute time at
// `rate`. With `now` at 20, "+5" gives 25 and "-5" gives 15, counting in frames.
KWTimeValue GotoTimeFromTextZP(const char* text, const KWTimeValue& now, double rate,
                               KWTimeUnits units) {
  const char* p = text ? text : "";
  while (kw::IsSpaceASCII(static_cast<unsigned char>(*p)))
    ++p;
  if (*p != '+' && *p != '-')
    return KWTimeValue{static_cast<double>(StringToTimecodeKW(p, rate, units, 0)), rate};
  const bool forward = *p == '+';
  // The amount is read without its sign; FramesBias1 reads a count less one, which a
  // distance must not lose.
  double amount = StringToTimecodeKW(p + 1, rate, units, 0);
  // In this unit "+10" is read as 9, and adding one restores the distance of 10.
  if (units == kTimeUnitsFramesBias1)
    amount += 1.0;
  return KWTimeValue{forward ? now.value + amount : now.value - amount, now.rate};
}

// The text is parsed as it stands, with null read as empty text, and the result is a frame count
// at `rate`.
double StepTimeFromTextZP(const char* text, double rate, KWTimeUnits units) {
  return StringToTimecodeKW(text ? text : "", rate, units, 0);
}

