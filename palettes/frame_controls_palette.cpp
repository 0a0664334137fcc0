/*
 * Draws and runs a playback control window: transport, loop and mute buttons, a play-range bar, a
 * time slider and a duration readout. The custom gadget functions keep their data in records hung
 * on each KWItem and turn mouse events into gadget events, which EventHandler passes on to the
 * time manager, the audio and the preferences. Changes come back through Notification, which
 * copies time, range and units into the gadgets and then has UpdateUI show the buttons that fit.
 * BuildUI must run first, since the other methods look up the gadgets it made. Periodic follows
 * playback and audio state between notifications.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "core/time_string.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "palettes/monitor_palettes.h"
#include "platform/kw/strings.h"
#include "platform/kw/time_value.h"
#include "platform/kw/timecode.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/audio.h"
#include "render/global_options.h"
#include "viewer/time_manager.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_player.h"

namespace {

// Strings: the Animate toggle's text, the time-mode cycle's labels, and the help texts.
constexpr uint32_t kStrAnimate = 5321;
constexpr uint32_t kStrTimeModeLabels = 5322;
constexpr uint32_t kStrHelpSlider = 5337;
constexpr uint32_t kStrHelpDuration = 5338;
constexpr uint32_t kStrHelpAnimate = 5339;
constexpr uint32_t kStrHelpTimeMode = 5340;

// Notifications the palette follows, and those it sends.
constexpr uint32_t kFrameControlsBits = 0x2270000u;
// Red 200, green 32 and blue 32, packed one byte each. BuildUI puts it in the Animate toggle's
// user word, from which DrawColourToggle takes the label's colour.
constexpr uint32_t kAnimateColour = 0xC82020u;
// The periodic event's period in application ticks.
constexpr int32_t kPeriodTicks = 10;
// The bar's height: a block of five rows over a strip of five, inside the border.
constexpr int32_t kBarHeight = 14;

// Marks of the gadgets' records in KWItem::customKind.
constexpr uint32_t kKindIconButton = 0x11600;
constexpr uint32_t kKindPlayRangeBar = 0x11601;
constexpr uint32_t kKindDuration = 0x11602;

// The icon number is filled in by the create event. A tint of all ones, the default, goes to
// DrawIcon as it is, while any other value passes through ResolveColorKW first.
struct IconButtonData {
  int32_t icon = 0;
  uint32_t tint = 0xFFFFFFFFu;
};

// Cuts toward zero, so 12.9 gives 12 and -0.5 gives 0. Values from 2147483647 up give the maximum,
// while NaN and values of -2147483647 or less give 0, so the final cast only sees numbers it can
// hold.
int32_t ToFrame(double value) {
  if (!(value > -2147483647.0))
    return value > 0 ? std::numeric_limits<int32_t>::max() : 0;
  if (value >= 2147483647.0)
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::trunc(value));
}

// Gives the record only when the item carries the expected mark. A null item, one of another kind
// or one already disposed of gives null instead of a pointer cast to the wrong type.
template <typename T>
T* Data(KWItem* item, uint32_t kind) {
  return item && item->customKind == kind ? static_cast<T*>(item->customData) : nullptr;
}

// Sets the mark only once the record exists, and answers 0 when memory runs out so that the create
// event can report it. The item must not hold a record yet, because its pointer would be
// overwritten without being freed.
template <typename T, typename... Args>
int32_t Create(KWItem* item, uint32_t kind, Args&&... args) {
  T* data = new (std::nothrow) T(std::forward<Args>(args)...);
  if (!data)
    return 0;
  item->customData = data;
  item->customKind = kind;
  return 1;
}

// Deletes through the same mark check as Data, then clears pointer and mark, so a later lookup
// gives null and a second call frees nothing. The item itself must not be null.
template <typename T>
void Dispose(KWItem* item, uint32_t kind) {
  delete Data<T>(item, kind);
  item->customData = nullptr;
  item->customKind = 0;
}

// The event's position is relative to the item, and the far edges are outside: a width of 20
// accepts x from 0 to 19.
bool Inside(const KWCustomEvent* event) {
  return event->x >= 0 && event->y >= 0 && event->x < event->item->width &&
         event->y < event->item->height;
}

// Items without a palette are skipped, so a tint can be stored in an item before it has one to be
// drawn in.
void Redraw(KWItem* item) {
  if (item && item->palette)
    UpdateItemKW(item);
}

// ---- Icon button -------------------------------------------------------------------------

void DrawIconButton(KWItem* item, const IconButtonData* data, bool disabled) {
  KWCDrawInfo draw(item);
  if (!draw.IsValid())
    return;
  const int32_t w = draw.GetWidth();
  const int32_t h = draw.GetHeight();
  // Down covers both a press in progress and a lasting nonzero intValue, so a button can look held
  // without the mouse.
  const bool down = item->pressed || item->intValue;
  draw.FillRect(0, 0, w, h, KWPen(down ? kKWPenButtonHilight : kKWPenButtonFill));
  if (disabled)
    DrawShineBorder2KW(&draw, 0, 0, w, h);
  else if (down)
    DrawIShineBorderKW(&draw, 0, 0, w, h);
  else
    DrawShineBorderKW(&draw, 0, 0, w, h);
  const uint32_t tint = data->tint == 0xFFFFFFFFu ? data->tint : ResolveColorKW(data->tint);
  // The icon is placed as a 16 by 16 square in the middle: a button 24 wide puts it at x = 4.
  draw.DrawIcon(data->icon, (w - 16) / 2, (h - 16) / 2, tint, disabled ? kKWIconDisabled : 0);
}

// A toggle that shows its label in the colour of its user word while on: Animate reads red
// while changes set keyframes.
void DrawColourToggle(KWItem* item, bool disabled) {
  KWCDrawInfo draw(item);
  if (!draw.IsValid())
    return;
  const int32_t w = draw.GetWidth();
  const int32_t h = draw.GetHeight();
  const bool on = item->intValue != 0;
  draw.FillRect(0, 0, w, h, KWPen(item->pressed ? kKWPenButtonHilight : kKWPenButtonFill));
  if (disabled)
    DrawShineBorder2KW(&draw, 0, 0, w, h);
  else if (on || item->pressed)
    DrawIShineBorderKW(&draw, 0, 0, w, h);
  else
    DrawShineBorderKW(&draw, 0, 0, w, h);
  uint32_t ink = on ? static_cast<uint32_t>(item->user) : GetColorKW(kKWPenDarkText);
  // This comes last so that it dims whichever colour was chosen, on or off.
  if (disabled)
    ink = DisableColorKW(ink);
  CenterTextKW(&draw, 1, 1, w - 2, h - 2, item->label.c_str(), ink);
}

// ---- Play-range bar ----------------------------------------------------------------------

uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
  // Packs red into the highest of the three bytes and blue into the lowest, so Rgb(0, 180, 0)
  // gives 0x00B400.
  return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

// Repaints only what differs from the last draw remembered in data. The upper block holds the
// current-time handle, the lower strip the cached runs and the in and out marks. A full draw, or
// the first one, paints both and the border as well.
void DrawPlayRangeBar(KWItem* item, PlayRangeBarData* data, bool full) {
  KWCDrawInfo draw(item);
  if (!draw.IsValid())
    return;
  ZPPlayRangeBar& bar = data->bar;
  bar.SetSize(draw.GetWidth(), draw.GetHeight());
  const int32_t w = bar.GetWidth();
  const int32_t h = bar.GetHeight();
  const int32_t handle = bar.HandleWidth();
  const bool upper = full || !data->drawn || data->drawnCurrent != bar.GetCurrent() ||
                     data->drawnHandle != handle;
  // Cleared on each draw, so that with the cache bar switched off the list stays empty and runs
  // painted earlier count as changed and are covered. Without a view manager the runs are still
  // worked out.
  data->runs.clear();
  if (ViewManagerZP() == nullptr || ViewManagerZP()->IsCacheBarEnabled())
    bar.CachedRuns(data->cached, &data->runs);
  // The sizes are compared before std::equal, which reads as many entries from drawnRuns as runs
  // has and would pass the end of a shorter list.
  const bool lower = upper || data->drawnIn != bar.GetIn() || data->drawnOut != bar.GetOut() ||
                     data->drawnRuns.size() != data->runs.size() ||
                     !std::equal(data->runs.begin(), data->runs.end(), data->drawnRuns.begin(),
                                 [](const ZPPlayRangeBar::Run& a, const ZPPlayRangeBar::Run& b) {
                                   return a.x0 == b.x0 && a.x1 == b.x1;
                                 });
  const uint32_t face = GetColorKW(14);
  if (full || !data->drawn)
    DrawShineBorderKW(&draw, 0, 0, w, h);
  if (upper) {
    // With a bar height of 14 this fills rows 1 to 6, and the handle takes rows 2 to 6.
    draw.FillRect(1, 1, w - 2, h - 8, face);
    draw.FillRect(bar.BlockX(bar.GetCurrent()), 2, handle, h - 9, GetColorKW(6));
  }
  if (lower) {
    const int32_t top = h - ZPPlayRangeBar::kLowerStrip;
    // Painting order matters here: the background removes the old marks, the cached runs go over
    // it, and the in and out marks go over the runs. Where the two marks overlap, the out mark
    // stays on top.
    draw.FillRect(1, top, w - 2, ZPPlayRangeBar::kLowerStrip - 1, ShadeColorKW(face, 0.85));
    const uint32_t cached = ShadeColorKW(GetIndexedColorKW(kKWEnvColorAccent), 0.75);
    for (const ZPPlayRangeBar::Run& run : data->runs)
      draw.FillRect(run.x0, top, run.x1 - run.x0, 5, cached);
    const auto blue = static_cast<uint8_t>(face & 0xFF);
    draw.FillRect(bar.BlockX(bar.GetIn()), top, handle, 5,
                  Rgb(0, ZPPlayRangeBar::InMarkGreen(blue), 0));
    draw.FillRect(bar.BlockX(bar.GetOut()), top, handle, 5,
                  Rgb(ZPPlayRangeBar::OutMarkRed(blue), 0, 0));
  }
  // These are the values the next partial draw compares with. They are stored after a partial draw
  // too, because whatever was not painted has not changed.
  data->drawn = true;
  data->drawnCurrent = bar.GetCurrent();
  data->drawnIn = bar.GetIn();
  data->drawnOut = bar.GetOut();
  data->drawnHandle = handle;
  data->drawnRuns = data->runs;
}

// The text comes from the model, so the model's Update has to run before a redraw can show a new
// time.
void DrawDuration(KWItem* item, ZPDurationDisplay* model) {
  KWCDrawInfo draw(item);
  if (!draw.IsValid())
    return;
  const int32_t w = draw.GetWidth();
  const int32_t h = draw.GetHeight();
  DrawShineBorderKW(&draw, 0, 0, w, h);
  draw.FillRect(1, 1, w - 2, h - 2, GetColorKW(5));
  CenterTextKW(&draw, 1, 1, w - 2, h - 2, model->GetText().c_str(), GetColorKW(7));
}

// A missing string becomes an empty one, so that callers can put the result in a tag or measure it
// without a null check.
const char* Str(uint32_t id) {
  const char* text = GetStringKW(static_cast<int32_t>(id));
  return text ? text : "";
}

// A time in frames as text in the user's "TimeUnits".
std::string TimeText(double frame, double rate) {
  char text[kTimecodeTextSize] = {};
  const KWTimeValue value{frame, rate};
  TimecodeToStringZP(text, sizeof(text), &value, 0);
  return text;
}

ZPView* CurrentView() {
  ZPViewManager* views = ViewManagerZP();
  return views ? views->GetCurrentView() : nullptr;
}

// The frames the current view's operator holds in its cache within the clip range, sorted:
// every frame a request gets from the cache, those of a still stretch held once included.
std::vector<int32_t> CachedFrames(ZPTimeManager* time) {
  ZPViewManager* views = ViewManagerZP();
  ZPView* view = CurrentView();
  if (!views || !views->IsCacheBarEnabled() || !view || !view->GetRoute())
    return {};
  ZPOperator* op = view->GetRoute()->GetOperator();
  if (!op)
    return {};
  KWTimeValue start{0.0, 0.0};
  KWTimeValue end{0.0, 0.0};
  time->GetClipRange(&start, &end);
  std::vector<int32_t> frames;
  for (const KWTimeValue& t :
       op->ListCachedFramesIn(ZPGlobalOptions(UIRenderQualityZP()), start.value, end.value)) {
    // Rounds to the nearest frame, so 9.6 becomes 10. The range ends are rounded in the same way
    // below, which keeps a frame lying on an end and drops one that rounds to outside.
    const double frame = std::floor(t.value + 0.5);
    if (frame >= std::floor(start.value + 0.5) && frame <= std::floor(end.value + 0.5))
      frames.push_back(ToFrame(frame));
  }
  std::sort(frames.begin(), frames.end());
  // std::unique only drops equal neighbours, so the sort has to come first. Times of 9.6 and 10.2
  // both round to 10 and are kept once.
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

// The bar as the time manager has it: the range, the play range marks, the time and the
// cached frames. Whenever the palette is built as well as on each change: a window opened
// after the marks were set has had no change to learn them from.
void SyncPlayRangeBar(PlayRangeBarData* data, ZPTimeManager* time, double frame) {
  ZPPlayRangeBar& bar = data->bar;
  KWTimeValue start{0.0, 30.0};
  KWTimeValue end{0.0, 30.0};
  time->GetStartTime(&start);
  time->GetEndTime(&end);
  bar.SetRange(ToFrame(start.value), ToFrame(end.value));
  double in = 0.0;
  double out = -1.0;
  time->GetLocalPlayRange(&in, &out);
  // A stored end beyond the time range is cut to it.
  if (out > end.value)
    out = end.value;
  // During a drag the bar's own marks and time lead. Writing the manager's values here would pull
  // the handle away from the pointer, so only the range and the cached frames are refreshed.
  if (!bar.IsPressed()) {
    bar.SetPlayRange(ToFrame(in), ToFrame(out));
    // std::clamp needs an upper limit no lower than the lower one, so a negative maximum is raised
    // to 0 first.
    bar.SetCurrent(std::clamp(ToFrame(frame), 0, std::max(bar.GetMaximum(), 0)));
  }
  data->cached = CachedFrames(time);
}

}  // namespace

// ---- Gadget functions --------------------------------------------------------------------

int32_t MonitorIconButtonFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item)
    return 1;
  // Creation is handled before the lookup below, because there is no record to find yet. The icon
  // number arrives in the item's user word, set by BuildUI.
  if (event->code == kKWCustomCreate) {
    if (!Create<IconButtonData>(item, kKindIconButton))
      return 0;
    Data<IconButtonData>(item, kKindIconButton)->icon = static_cast<int32_t>(item->user);
    return 1;
  }
  auto* data = Data<IconButtonData>(item, kKindIconButton);
  if (!data)
    return 1;
  switch (event->code) {
    case kKWCustomDispose:
      Dispose<IconButtonData>(item, kKindIconButton);
      break;
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomDrawDisabled:
      DrawIconButton(item, data, event->code == kKWCustomDrawDisabled || item->IsDisabled());
      break;
    case kKWCustomPress:
      // A disabled button never becomes pressed, so the release that follows posts nothing either.
      if (item->IsDisabled())
        break;
      item->pressed = 1;
      DrawIconButton(item, data, false);
      break;
    case kKWCustomEnter:
    case kKWCustomLeave:
      // Leaving does not clear pressed, so the button keeps its down look and can still be clicked
      // if the pointer comes back before the release.
      if (!item->pressed && event->code == kKWCustomLeave)
        break;
      DrawIconButton(item, data, false);
      break;
    case kKWCustomRelease:
      if (!item->pressed)
        break;
      // Cleared before the draw so that the button comes up. The event is posted only if the
      // pointer is still inside, so moving off the button before letting go cancels the click.
      item->pressed = 0;
      DrawIconButton(item, data, false);
      if (Inside(event))
        PostGadgetEventKW(event, item, kKWReasonRelease);
      break;
    default:
      break;
  }
  return 1;
}

// An unchanged tint returns early, which spares a redraw on each of Periodic's calls. Items that
// are null or not icon buttons are ignored, so results of FindItem can be passed in directly.
void SetIconButtonTint(KWItem* item, uint32_t tint) {
  auto* data = Data<IconButtonData>(item, kKindIconButton);
  if (!data || data->tint == tint)
    return;
  data->tint = tint;
  Redraw(item);
}

uint32_t GetIconButtonTint(KWItem* item) {
  auto* data = Data<IconButtonData>(item, kKindIconButton);
  return data ? data->tint : 0xFFFFFFFFu;
}

// Needs no record of its own: the state lives in intValue and the colour in the user word, so
// create and dispose events fall through to the default.
int32_t ColourToggleFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item)
    return 1;
  switch (event->code) {
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomDrawDisabled:
      DrawColourToggle(item, event->code == kKWCustomDrawDisabled || item->IsDisabled());
      break;
    case kKWCustomPress:
      if (item->IsDisabled())
        break;
      item->pressed = 1;
      DrawColourToggle(item, false);
      break;
    case kKWCustomRelease:
      if (!item->pressed)
        break;
      item->pressed = 0;
      if (Inside(event)) {
        // The state flips, and value follows it, before the event is posted, so EventHandler reads
        // the new state. Any nonzero state turns to 0.
        item->intValue = item->intValue ? 0 : 1;
        item->value = item->intValue;
        PostGadgetEventKW(event, item, kKWReasonRelease);
      }
      DrawColourToggle(item, false);
      break;
    default:
      break;
  }
  return 1;
}

PlayRangeBarData* GetPlayRangeBarData(KWItem* item) {
  return Data<PlayRangeBarData>(item, kKindPlayRangeBar);
}

ZPDurationDisplay* GetDurationDisplayModel(KWItem* item) {
  return Data<ZPDurationDisplay>(item, kKindDuration);
}

// Hands the mouse events to the ZPPlayRangeBar model, which answers each with a reason. The
// record's eventPick keeps the part being dragged for EventHandler, which needs it to tell a mark
// from the current time.
int32_t PlayRangeBarFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item)
    return 1;
  if (event->code == kKWCustomCreate) {
    if (!Create<PlayRangeBarData>(item, kKindPlayRangeBar))
      return 0;
    GetPlayRangeBarData(item)->bar.SetSize(item->width, item->height);
    return 1;
  }
  PlayRangeBarData* data = GetPlayRangeBarData(item);
  if (!data)
    return 1;
  ZPPlayRangeBar& bar = data->bar;
  uint32_t reason = 0;
  switch (event->code) {
    case kKWCustomDispose:
      // A bar disposed of in the middle of a drag sees no release, so the unbounded mouse moves
      // are switched off here. This has to precede Dispose, because bar refers into the record
      // that Dispose deletes.
      if (bar.UnboundedMoves())
        InfiniteMouseMovesKW(0);
      Dispose<PlayRangeBarData>(item, kKindPlayRangeBar);
      return 1;
    case kKWCustomSized:
      bar.SetSize(item->width, item->height);
      // Makes the next update a complete one, since everything drawn at the old size is out of
      // place.
      data->drawn = false;
      return 1;
    case kKWCustomDraw:
    case kKWCustomDrawDisabled:
      DrawPlayRangeBar(item, data, true);
      return 1;
    case kKWCustomUpdate:
      DrawPlayRangeBar(item, data, false);
      return 1;
    case kKWCustomPress:
      if (item->IsDisabled())
        return 1;
      reason = bar.Press(event->x, event->y, event->modifiers);
      data->eventPick = bar.GetPick();
      if (bar.UnboundedMoves())
        InfiniteMouseMovesKW(1);
      item->cursor = static_cast<uint32_t>(ZPPlayRangeBar::kDragCursor);
      break;
    case kKWCustomDrag:
      data->eventPick = bar.GetPick();
      reason = bar.Move(event->x, event->dx, event->modifiers);
      // Covers a drag that comes to need unbounded moves only after the press; the second test
      // avoids switching them on again while they are already on.
      if (bar.UnboundedMoves() && !GetInfiniteMouseMovesKW())
        InfiniteMouseMovesKW(1);
      break;
    case kKWCustomRelease:
      // The pick and the need for unbounded moves are read before Release, which ends the drag and
      // may change both.
      data->eventPick = bar.GetPick();
      if (bar.UnboundedMoves())
        InfiniteMouseMovesKW(0);
      reason = bar.Release(event->modifiers & ZPPlayRangeBar::kButtonFlag);
      item->cursor = kKWCursorArrow;
      break;
    default:
      return 1;
  }
  // A reason of 0 means the model has nothing to report, so neither a redraw nor an event follows.
  // Otherwise the bar is redrawn before the event is posted.
  if (reason != 0) {
    DrawPlayRangeBar(item, data, false);
    PostGadgetEventKW(event, item, reason);
  }
  return 1;
}

// The user word is read once, at creation, to choose what the model shows. A press only arms the
// gadget; a release inside it posts the event on which EventHandler moves to the next time unit.
int32_t DurationDisplayFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (!item)
    return 1;
  if (event->code == kKWCustomCreate)
    return Create<ZPDurationDisplay>(item, kKindDuration, item->user != 0);
  ZPDurationDisplay* model = GetDurationDisplayModel(item);
  if (!model)
    return 1;
  switch (event->code) {
    case kKWCustomDispose:
      Dispose<ZPDurationDisplay>(item, kKindDuration);
      break;
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomDrawDisabled:
      DrawDuration(item, model);
      break;
    case kKWCustomPress:
      item->pressed = 1;
      break;
    case kKWCustomRelease:
      if (item->pressed && Inside(event))
        PostGadgetEventKW(event, item, kKWReasonRelease);
      item->pressed = 0;
      break;
    default:
      break;
  }
  return 1;
}

// ---- The palette -------------------------------------------------------------------------

ZPFrameControlsPalette::~ZPFrameControlsPalette() {
  // A palette destroyed in the middle of a scrub gets no release event, so the audio would
  // otherwise be left scrubbing.
  if (scrubbing_)
    if (ZPAudio* audio = AudioZP())
      audio->EndScrubbing();
}

KWItem* ZPFrameControlsPalette::GetGadget(uint32_t id) const {
  KWPalette* window = GetPalette();
  return window ? window->FindItem(id) : nullptr;
}

// Gadgets are placed relative to ones already added, so the order of the calls matters. Their
// first states are then written straight into the items of the palette being built, because
// UpdateUI works on the finished window.
void ZPFrameControlsPalette::BuildUI(int32_t, int32_t) {
  SetPeriodicEvent(kPeriodTicks);
  const int32_t d = GetStyleMetricKW(kKWMetricGadgetHeight);
  const int32_t bw = d + 4;
  auto button = [&](uint32_t id, int32_t place, uint32_t reference, int32_t icon,
                    uint32_t help) {
    const TagItem tags[] = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&MonitorIconButtonFunc)},
                            {kKWTagWidth, static_cast<uintptr_t>(bw)},
                            {kKWTagHeight, static_cast<uintptr_t>(d)},
                            {kKWTagUser, static_cast<uintptr_t>(icon)},
                            {kKWTagTooltip, help},
                            {TAG_DONE, 0}};
    AddGadgetKW(id, place, static_cast<int32_t>(reference), kKWItemCustom, 0, 0, tags);
  };
  // Buttons that replace each other share one place.
  constexpr int32_t kSamePlace = kKWPlaceLeftAlign | kKWPlaceTopAlign;
  InitGroupKW();
  button(kFirstFrame, 0, 0, 10000, 5323);
  button(kPrevKeyframe, kKWPlaceRightOf, kFirstFrame, 10007, 5324);
  button(kPrevMarker, kKWPlaceRightOf, kPrevKeyframe, 10025, 5325);
  button(kPrevFrame, kKWPlaceRightOf, kPrevMarker, 10001, 5326);
  button(kPlayBackwards, kKWPlaceRightOf, kPrevFrame, 10002, 5327);
  button(kStopBackwards, kSamePlace, kPlayBackwards, 10009, 5329);
  button(kPlayForwards, kKWPlaceRightOf, kPlayBackwards, 10003, 5328);
  button(kStopForwards, kSamePlace, kPlayForwards, 10009, 5329);
  button(kNextFrame, kKWPlaceRightOf, kPlayForwards, 10004, 5330);
  button(kNextKeyframe, kKWPlaceRightOf, kNextFrame, 10008, 5331);
  button(kNextMarker, kKWPlaceRightOf, kNextKeyframe, 10026, 5332);
  button(kLastFrame, kKWPlaceRightOf, kNextMarker, 10005, 5333);
  button(kLoopOnce, kKWPlaceRightOf, kLastFrame, 10010, 5334);
  button(kLoopLoop, kSamePlace, kLoopOnce, 10011, 5334);
  button(kLoopPingPong, kSamePlace, kLoopOnce, 10012, 5334);

  const int32_t charWidth = GetStyleMetricKW(kKWMetricCharWidth);
  const TagItem durationTags[] = {
      {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&DurationDisplayFunc)},
      {kKWTagWidth, static_cast<uintptr_t>(12 * charWidth)},
      {kKWTagHeight, static_cast<uintptr_t>(d)},
      {kKWTagUser, 1},  // shows the duration, not the current time
      {kKWTagTooltip, kStrHelpDuration},
      {TAG_DONE, 0}};
  AddGadgetKW(kDuration, kKWPlaceRightOf, kLoopOnce, kKWItemCustom, 0, 0, durationTags);
  // The English text only sizes the gadget, with two gadget heights to spare; the labels shown
  // come from the string table.
  const TagItem cycleTags[] = {
      {kKWTagItemNames, reinterpret_cast<uintptr_t>(Str(kStrTimeModeLabels))},
      {kKWTagWidth, static_cast<uintptr_t>(TextWidthOfKW("View Clipped") + 2 * d)},
      {kKWTagTooltip, kStrHelpTimeMode},
      {TAG_DONE, 0}};
  AddGadgetKW(kTimeModeCycle, kKWPlaceRightOf, kDuration, kKWItemCycle, 1, 0, cycleTags);
  const TagItem animateTags[] = {
      {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&ColourToggleFunc)},
      {kKWTagWidth, static_cast<uintptr_t>(TextWidthOfKW(Str(kStrAnimate)) + d)},
      {kKWTagHeight, static_cast<uintptr_t>(d)},
      {kKWTagUser, kAnimateColour},
      {kKWTagTooltip, kStrHelpAnimate},
      {TAG_DONE, 0}};
  AddGadgetKW(kAnimate, kKWPlaceRightOf, kTimeModeCycle, kKWItemCustom, 0, kStrAnimate,
              animateTags);
  button(kMute, kKWPlaceRightOf, kAnimate, 10023, 5335);
  button(kUnmute, kSamePlace, kMute, 17003, 5336);

  // The bar and the slider share the row below the buttons: the bar two thirds of it.
  KWPalette* building = BuildingPaletteKW();
  KWItem* first = building ? building->FindItem(kFirstFrame) : nullptr;
  KWItem* last = building ? building->FindItem(kMute) : nullptr;
  // Runs from the left edge of the first button to the right edge of the mute button: 10 to 500 +
  // 24 gives 514. Unmute adds nothing, as it lies on the same place. If either button cannot be
  // found, 400 is used.
  const int32_t row = first && last ? last->left + last->width - first->left : 400;
  const int32_t spacing = GetStyleMetricKW(kKWMetricGadgetSpacing);
  const int32_t barWidth = row * 2 / 3;
  ZPTimeManager* time = TimeManagerZP();
  KWTimeValue start{0.0, 30.0};
  KWTimeValue end{0.0, 30.0};
  if (time) {
    time->GetStartTime(&start);
    time->GetEndTime(&end);
  }
  const TagItem barTags[] = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&PlayRangeBarFunc)},
                             {kKWTagWidth, static_cast<uintptr_t>(barWidth)},
                             {kKWTagHeight, static_cast<uintptr_t>(kBarHeight)},
                             {TAG_DONE, 0}};
  AddGadgetKW(kPlayRangeBar, kKWPlaceBelow, kFirstFrame, kKWItemCustom, 0, 0, barTags);
  // A row of 514 gives the bar 342, and with a spacing of 4 the slider gets 514 - 342 - 4 = 168.
  // The lower limit of 20 leaves it some width when the row is short.
  const TagItem sliderTags[] = {
      {kKWTagWidth, static_cast<uintptr_t>(std::max(row - barWidth - spacing, 20))},
      {kKWTagIntMin, static_cast<uintptr_t>(static_cast<intptr_t>(ToFrame(start.value)))},
      {kKWTagIntMax, static_cast<uintptr_t>(static_cast<intptr_t>(ToFrame(end.value)))},
      {kKWTagTooltip, kStrHelpSlider},
      {TAG_DONE, 0}};
  AddGadgetKW(kTimeSlider, kKWPlaceRightOf, kPlayRangeBar, kKWItemSlider, 1, 0, sliderTags);
  EndGroupKW(1, 0, 0, nullptr, nullptr);

  // The loop buttons and the audio buttons show their tint; only one of each set shows.
  if (!building)
    return;
  for (uint32_t id : {kLoopOnce, kLoopLoop, kLoopPingPong, kMute, kUnmute})
    SetIconButtonTint(building->FindItem(id), KWPen(kKWPenDarkText));
  // Leaves one button showing on each shared place: the two play buttons, Once and Mute. UpdateUI
  // later changes the choice to match the real state.
  for (uint32_t id : {kStopBackwards, kStopForwards, kLoopLoop, kLoopPingPong, kUnmute})
    if (KWItem* item = building->FindItem(id))
      item->flags |= kKWItemHidden;
  // DrawIconButton paints a nonzero intValue as held down, so Mute has that look from the start.
  if (KWItem* mute = building->FindItem(kMute))
    mute->intValue = 1;
  PlayRangeBarData* bar = GetPlayRangeBarData(building->FindItem(kPlayRangeBar));
  if (bar)
    bar->bar.SetRange(ToFrame(start.value), ToFrame(end.value));
  const ZPPreferenceManager* prefs = PreferenceManagerZP();
  // Notification compares its units with this record to see whether they changed. Without a time
  // manager the rate is 30, and without a TimeUnits preference the units are derived from 1.
  sliderRecord_ = {start.value, end.value, time ? time->GetFrameRate() : 30.0,
                   ShownTimeUnits(prefs && prefs->TimeUnits ? *prefs->TimeUnits : 1)};
  // The readouts and the bar show the time and marks from the start, not only after the
  // first change.
  if (time) {
    KWTimeValue now{0.0, sliderRecord_.rate};
    time->GetTime(&now);
    if (bar)
      SyncPlayRangeBar(bar, time, now.value);
    if (KWItem* slider = building->FindItem(kTimeSlider)) {
      // The handle stands at the time too, with its time beside it on the side it will keep.
      slider->value = std::trunc(now.value);
      slider->intValue = static_cast<int32_t>(slider->value);
      slider->text = TimeText(std::trunc(now.value), sliderRecord_.rate);
    }
    if (ZPDurationDisplay* duration = GetDurationDisplayModel(building->FindItem(kDuration)))
      duration->Update(end.value, now.value, sliderRecord_.rate, sliderRecord_.units, true);
  }
}

void ZPFrameControlsPalette::UpdateUI() {
  KWPalette* window = GetPalette();
  if (!window)
    return;
  // The gadget calls below name gadgets by id alone and act on the current palette, so every way
  // out after this push must reach the matching pop.
  PushCurrentPaletteKW(window);
  if (ZPView* view = CurrentView()) {
    if (ZPViewPlayer* player = view->GetPlayer()) {
      // A view that is not playing is passed as direction 0, whatever direction its player last
      // had.
      const PlayButtons buttons = PlayButtonsFor(view->IsPlaying() ? player->GetDirection() : 0);
      ShowGadgetKW(kPlayBackwards, buttons.backwards);
      ShowGadgetKW(kPlayForwards, buttons.forwards);
      ShowGadgetKW(kStopBackwards, buttons.stopBackwards);
      ShowGadgetKW(kStopForwards, buttons.stopForwards);
      SetGadgetStateKW(kStopBackwards, buttons.stopBackwards ? 1 : 0);
      // Periodic reads this to decide whether to keep refreshing. Without a current view or a
      // player the last state stays.
      playState_ = buttons.state;
      UpdateGadgetKW(kPlayRangeBar);
    }
  }
  ZPPreferenceManager* prefs = PreferenceManagerZP();
  if (prefs && prefs->Animate) {
    SetGadgetStateKW(kAnimate, *prefs->Animate != 0 ? 1 : 0);
    UpdateGadgetKW(kAnimate);
  }
  if (ZPAudio* audio = AudioZP()) {
    const bool muted = audio->IsMuted() != 0;
    ShowGadgetKW(kMute, muted ? 0 : 1);
    ShowGadgetKW(kUnmute, muted ? 1 : 0);
  }
  // A hand-edited mode out of range shows Once until the user picks one.
  const uint32_t loop = LoopButtonFor(prefs && prefs->PlayMode ? *prefs->PlayMode : 0);
  for (uint32_t id : {kLoopOnce, kLoopLoop, kLoopPingPong})
    ShowGadgetKW(id, id == loop ? 1 : 0);
  if (ZPTimeManager* time = TimeManagerZP())
    SetGadgetStateKW(kTimeModeCycle, TimeModeCycleState(time->GetTimeSource(), time->GetTimeMode()));
  PopCurrentPaletteKW();
}

// The base class gets each mask, but the work below runs only for bits this palette follows and
// only with a window and a time manager. Values go into the gadgets first, and UpdateUI settles
// the buttons at the end.
void ZPFrameControlsPalette::Notification(uint32_t mask) {
  ZPMonitorPalette::Notification(mask);
  KWPalette* window = GetPalette();
  ZPTimeManager* time = TimeManagerZP();
  if (!(mask & kFrameControlsBits) || !window || !time)
    return;
  ZPPreferenceManager* prefs = PreferenceManagerZP();
  KWTimeValue start{0.0, 30.0};
  KWTimeValue end{0.0, 30.0};
  time->GetStartTime(&start);
  time->GetEndTime(&end);
  const double rate = time->GetFrameRate();
  const int32_t units = ShownTimeUnits(prefs && prefs->TimeUnits ? *prefs->TimeUnits : 1);
  PushCurrentPaletteKW(window);

  KWItem* slider = window->FindItem(kTimeSlider);
  // Compared before the record is overwritten on the next line, which would lose the old units.
  const bool unitsChanged = units != sliderRecord_.units;
  sliderRecord_ = {start.value, end.value, rate, units};
  if (slider) {
    slider->intMin = ToFrame(start.value);
    // Keeps the slider's range from turning round: a start of 10 with an end of 5 gives 10 to 10.
    slider->intMax = std::max(ToFrame(end.value), slider->intMin);
    if (unitsChanged)
      UpdateItemKW(slider);
  }
  KWTimeValue now{0.0, rate};
  time->GetTime(&now);
  double frame = now.value;
  ZPView* view = CurrentView();
  // While the view plays, the player's own frame drives the slider, the readout and the bar
  // instead of the time manager's time.
  if (view && view->IsPlaying() && view->GetPlayer())
    frame = view->GetPlayer()->GetPlayFrame();
  SetGadgetValueKW(kTimeSlider, std::trunc(frame));
  SetGadgetTextKW(kTimeSlider, TimeText(std::trunc(frame), rate).c_str());

  if (ZPDurationDisplay* duration = GetDurationDisplayModel(window->FindItem(kDuration)))
    if (duration->Update(end.value, frame, rate, units, false))
      UpdateGadgetKW(kDuration);

  if (PlayRangeBarData* data = GetPlayRangeBarData(window->FindItem(kPlayRangeBar))) {
    SyncPlayRangeBar(data, time, frame);
    UpdateGadgetKW(kPlayRangeBar);
  }
  PopCurrentPaletteKW();
  UpdateUI();
}

// Called for the periodic event that BuildUI sets up. UpdateUI is skipped while stopped, yet the
// end of playback is not missed: playState_ still holds the old state on the next tick, so
// UpdateUI runs once more and records the stop.
void ZPFrameControlsPalette::Periodic() {
  if (playState_ != kStopped)
    UpdateUI();
  KWPalette* window = GetPalette();
  ZPAudio* audio = AudioZP();
  if (!window || !audio)
    return;
  // Loading, playing and sync are looked at on each tick, and the mute button's enabled state and
  // tint follow from them.
  const AudioLook look =
      AudioLookFor(audio->IsLoaded() != 0, audio->IsMuted() != 0, audio->IsPlaying() != 0,
                   audio->InSync() != 0);
  PushCurrentPaletteKW(window);
  EnableGadgetKW(kMute, look.enabled ? 1 : 0);
  SetIconButtonTint(window->FindItem(kMute), look.themeColour ? KWPen(kKWPenDarkText) : look.rgb);
  PopCurrentPaletteKW();
}

// Stores the bar's marks in the time manager and, if asked, reads them back for the player, so the
// player gets what the manager kept. A negative end becomes the bar's maximum: in 0, out -1 and a
// maximum of 99 make the player's range 0 to 99.
void ZPFrameControlsPalette::StoreBarRange(bool toPlayer) {
  ZPTimeManager* time = TimeManagerZP();
  PlayRangeBarData* data = GetPlayRangeBarData(GetGadget(kPlayRangeBar));
  if (!time || !data)
    return;
  time->SetLocalPlayRange(data->bar.StoredIn(), data->bar.StoredOut());
  ZPView* view = CurrentView();
  ZPViewPlayer* player = toPlayer && view ? view->GetPlayer() : nullptr;
  if (!player)
    return;
  double in = 0.0;
  double out = 0.0;
  time->GetLocalPlayRange(&in, &out);
  player->SetPlayRange(in, out < 0.0 ? data->bar.GetMaximum() : out);
}

// The palettes on other monitors show the same preferences and audio state, so they need a refresh
// when those change. This one is skipped because EventHandler has already updated it.
void ZPFrameControlsPalette::RefreshOthers() {
  ZPViewManager* views = ViewManagerZP();
  if (!views)
    return;
  for (int32_t monitor = 0; monitor < ZPViewManager::kMonitors; ++monitor) {
    ZPViewPalette* other = views->GetMonitorPalette(kPaletteFrameControls, monitor);
    if (other && other != this)
      other->UpdateUI();
  }
}

int32_t ZPFrameControlsPalette::EventHandler(KWPaletteEvent* event) {
  if (!event)
    return 0;
  if (event->type == kKWPalPeriodic) {
    Periodic();
    return 1;
  }
  if (event->type != kKWPalGadget || !event->item)
    return ZPMonitorPalette::EventHandler(event);
  ZPView* view = CurrentView();
  // A tool in the middle of an action is stopped before the time or playback changes under it. The
  // view passed to it may be null.
  if (ZPToolManager* tools = ToolManagerZP())
    if (ZPTool* tool = tools->GetCurrentTool())
      tool->Abort(view);
  ZPViewPlayer* player = view ? view->GetPlayer() : nullptr;
  ZPTimeManager* time = TimeManagerZP();
  ZPPreferenceManager* prefs = PreferenceManagerZP();
  ZPNotificationManager* notes = NotificationManagerZP();
  ZPAudio* audio = AudioZP();
  KWItem* item = event->item;
  const uint32_t modifiers = event->modifiers;
  const uint32_t reason = event->reason;
  const bool range = (modifiers & kKWQualShift) != 0;
  const bool wire = (modifiers & kKWQualAlt) != 0;
  bool shared = false;
  if (!time)
    return 0;
  const double rate = time->GetFrameRate();
  // Press and drag pass 1 and a release passes 0, so the time manager can tell a time still in
  // motion from the final one.
  auto setTime = [&](double frame) {
    const KWTimeValue t{frame, rate};
    time->SetTime(&t, (reason & (kKWReasonPress | kKWReasonDrag)) ? 1 : 0);
  };
  switch (item->id) {
    case kFirstFrame:
      range ? time->GotoFirstPlayFrame() : time->GotoFirstFrame();
      break;
    case kPrevFrame:
      time->GotoPrevFrame();
      break;
    case kPlayBackwards:
      wire ? time->PlayWireReverse() : time->PlayReverse();
      break;
    case kPlayForwards:
      wire ? time->PlayWireForward() : time->PlayForward();
      break;
    case kStopBackwards:
    case kStopForwards:
      time->StopPlaying();
      if (notes)
        notes->SendNotification(nullptr, kNotifyTimeChanged);
      break;
    case kNextFrame:
      time->GotoNextFrame();
      break;
    case kLastFrame:
      range ? time->GotoLastPlayFrame() : time->GotoLastFrame();
      break;
    case kPrevKeyframe:
      time->GotoPrevKeyframe();
      break;
    case kPrevMarker:
      time->GotoPrevMarker(static_cast<int32_t>(modifiers & kKWQualShift));
      break;
    case kNextKeyframe:
      time->GotoNextKeyframe();
      break;
    case kNextMarker:
      time->GotoNextMarker(static_cast<int32_t>(modifiers & kKWQualShift));
      break;
    case kLoopOnce:
    case kLoopLoop:
    case kLoopPingPong:
      if (prefs && prefs->PlayMode)
        *prefs->PlayMode = static_cast<ZPPlayMode>(PlayModeAfter(item->id));
      // The play mode is a preference common to the palettes, so the ones on other monitors must
      // change their loop button too.
      shared = true;
      break;
    case kTimeSlider:
      setTime(item->value);
      break;
    case kPlayRangeBar: {
      PlayRangeBarData* data = GetPlayRangeBarData(item);
      if (!data)
        break;
      const ZPPlayRangeBar& bar = data->bar;
      // Moving a mark changes the play range but not the current time. The slider follows the mark
      // during the drag and goes back to the current frame on release, when the other palettes are
      // refreshed as well.
      if (data->eventPick == ZPPlayRangeBar::kPickIn ||
          data->eventPick == ZPPlayRangeBar::kPickOut) {
        StoreBarRange(player != nullptr);
        PushCurrentPaletteKW(item->palette);
        if (reason & kKWReasonRelease) {
          SetGadgetValueKW(kTimeSlider, bar.GetCurrent());
          shared = true;
        } else {
          SetGadgetValueKW(kTimeSlider, data->eventPick == ZPPlayRangeBar::kPickIn ? bar.GetIn()
                                                                                 : bar.GetOut());
        }
        PopCurrentPaletteKW();
        break;
      }
      // When the time handle is dragged, the marks are stored but not handed to the player.
      StoreBarRange(false);
      const KWTimeValue global = time->ConvertLocalTimeToGlobal({double(bar.GetCurrent()), rate});
      if (audio) {
        // A press starts the scrub, with Alt choosing its mode; a drag passes on what IsScrubbing
        // answers, so changing Alt midway has no effect here. The scrubbing_ flag lets the
        // destructor end a scrub whose release never comes.
        if (reason & kKWReasonPress) {
          audio->Scrub(global, wire ? 1 : 0);
          scrubbing_ = true;
        } else if (reason & kKWReasonDrag) {
          audio->Scrub(global, audio->IsScrubbing());
        } else if (reason & kKWReasonRelease) {
          audio->EndScrubbing();
          scrubbing_ = false;
        }
      }
      setTime(bar.GetCurrent());
      break;
    }
    case kDuration:
      // Only the preference changes here; Notification is what writes the times in the new units.
      if (prefs && prefs->TimeUnits)
        *prefs->TimeUnits = static_cast<KWTimeUnits>(NextTimeUnits(*prefs->TimeUnits));
      if (notes)
        notes->SendNotification(nullptr, kNotifyGeneralState);
      break;
    case kTimeModeCycle: {
      int32_t source = 0;
      int32_t mode = 0;
      // Splits the cycle's state into source and mode, the reverse of what UpdateUI shows.
      // MakeTimeValid runs after both are set, so that it judges the time by the new pair.
      TimeModeForCycleState(item->intValue, &source, &mode);
      time->SetTimeSource(static_cast<ZPTimeSource>(source));
      time->SetTimeMode(static_cast<ZPTimeMode>(mode));
      time->MakeTimeValid();
      if (notes)
        notes->SendNotification(nullptr, kNotifyGeneralState);
      shared = true;
      break;
    }
    case kAnimate:
      if (prefs && prefs->Animate)
        *prefs->Animate = item->intValue != 0 ? 1 : 0;
      shared = true;
      break;
    case kMute:
    case kUnmute:
      // The button's id gives the new state directly instead of toggling the old one, so a click
      // on a button that is out of date cannot reverse the setting.
      if (audio)
        audio->SetMuteState(item->id == kMute ? 1 : 0);
      shared = true;
      break;
    default:
      return ZPMonitorPalette::EventHandler(event);
  }
  // This palette is updated first, then the others if a shared setting changed, and the queued
  // notifications are processed last. Events passed to the base class return before this point.
  UpdateUI();
  if (shared)
    RefreshOthers();
  if (notes)
    notes->ProcessNotifications();
  return 1;
}
