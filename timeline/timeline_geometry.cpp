/*
 * Converts between frames and x positions, keeps the timeline's range, zoom and scroll within
 * limits, snaps frames to nearby items and tells what lies under a point. The conversions share
 * pixelsPerFrame, scroll and timeAreaLeft; scroll is in pixels of the current scale, so a zoom
 * sets the scale first and scrolls afterwards. Keys and trim points are stored in their row's own
 * time and are mapped to the timeline's before being compared with a frame or pixel. Snapping and
 * hit testing walk the rows or the recorded graph keys and weigh candidates by distance.
 */
#include "timeline/timeline_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/expression.h"
#include "channels/marker.h"
#include "channels/marker_list.h"
#include "core/services.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/item.h"
#include "timeline/fold_entry_list_gad.h"
#include "platform/kw/timecode.h"
#include "platform/ui/draw_info.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "viewer/time_manager.h"

namespace {

// Doubles become ints only through here: NaN and values beyond 32 bits would be undefined.
int32_t TruncToInt(double value) {
  if (!(value == value)) return 0;
  // Values outside the range saturate: 3e9 becomes INT32_MAX. The rest is cut toward zero, so -2.7
  // gives -2.
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundToInt(double value) { return TruncToInt(std::round(value)); }

// The x at which frame 0 stands when scroll is 0.
int32_t FrameOrigin(const Timeline* timeline) {
  return timeline->timeAreaLeft + kTimelineFrameInset;
}

}  // namespace

// The result is finite and above zero, so callers may use it unchecked: a missing manager or a
// zero, negative, infinite or NaN rate gives 30.
double TLFrameRate() {
  ZPTimeManager* manager = TimeManagerZP();
  if (manager == nullptr) manager = ZPTimeManager::GetManager();
  const double rate = manager != nullptr ? manager->GetFrameRate() : 30.0;
  return rate > 0.0 && std::isfinite(rate) ? rate : 30.0;
}

// With an origin of 110, 4 pixels per frame and a scroll of 40, frame 25 lands at 100 - 40 + 110 =
// 170.
double frame_to_pixel(const Timeline* timeline, double frame) {
  return frame * timeline->pixelsPerFrame - timeline->scroll + FrameOrigin(timeline);
}

int32_t frame_to_pixel_rounded(const Timeline* timeline, int32_t frame) {
  return RoundToInt(frame_to_pixel(timeline, frame));
}

// The inverse of frame_to_pixel: x 170 in the example there gives (170 - 110 + 40) / 4 = 25.
// pixelsPerFrame must not be zero.
double pixel_to_frame(const Timeline* timeline, double x) {
  return (x - FrameOrigin(timeline) + timeline->scroll) / timeline->pixelsPerFrame;
}

int32_t pixel_to_frame_rounded(const Timeline* timeline, int32_t x) {
  return RoundToInt(pixel_to_frame(timeline, x));
}

// The frame at the origin, since the origin cancels out of pixel_to_frame there. Being rounded, it
// can be up to half a frame away from the exact left edge.
int32_t StartFrame(const Timeline* timeline) {
  return RoundToInt(timeline->scroll * (1.0 / timeline->pixelsPerFrame));
}

int32_t EndFrame(const Timeline* timeline) {
  // Equals pixel_to_frame at x = timeAreaWidth - kTimelineFrameInset.
  const double right = static_cast<double>(timeline->timeAreaWidth) - kTimelineFrameInset -
                       FrameOrigin(timeline) + timeline->scroll;
  return RoundToInt(right / timeline->pixelsPerFrame);
}

int32_t VisibleFrameCount(const Timeline* timeline) {
  // Both ends count: frames 10 to 20 are 11.
  return EndFrame(timeline) - StartFrame(timeline) + 1;
}

void TLScrollBy(Timeline* timeline, int32_t dx) {
  const double p = timeline->pixelsPerFrame;
  // Summed in 64 bits, so a large dx cannot wrap before the limits are applied.
  int64_t s = static_cast<int64_t>(timeline->scroll) + dx;
  const int32_t upper =
      TruncToInt((timeline->endFrame - 1.0) * p - (timeline->timeAreaWidth - 30.0));
  if (s > upper) s = upper;
  // The lower limit comes last and so wins when the whole range is narrower than the area. With 2
  // pixels per frame, frames 0 to 101 and a width of 630, upper is 200 - 600 = -400 and lower is
  // 0, so scroll ends at 0.
  const int32_t lower = TruncToInt(timeline->startFrame * p);
  if (s < lower) s = lower;
  timeline->scroll = static_cast<int32_t>(s);
}

void ScrollTimeline(Timeline* timeline, double frames) {
  // The distance is cut to whole pixels, so a move of less than one pixel does not scroll.
  TLScrollBy(timeline, TruncToInt(frames * timeline->pixelsPerFrame));
}

const std::vector<int32_t>& RulerStepsFor(double rate) {
  static const std::vector<int32_t> k20 = {1, 2, 5, 10, 20, 40, 80, 100, 200, 500, 1000, 2000, 5000};
  static const std::vector<int32_t> k24 = {1, 2, 6, 12, 24, 48, 100, 200, 500, 1000, 2000, 5000};
  static const std::vector<int32_t> k25 = {1, 2, 5, 10, 25, 50, 100, 200, 500, 1000, 2000, 5000};
  static const std::vector<int32_t> k30 = {1,   2,   5,   10,  15,   30,  60,
                                           120, 240, 480, 960, 1920, 3840};
  switch (RoundToInt(rate)) {
    case 20:
      return k20;
    case 24:
      return k24;
    case 25:
      return k25;
    default:
      return k30;
  }
}

// Tries each ruler step with each label spacing from labelWidth to 30 pixels more, and keeps the
// scale (spacing / step) nearest to `wanted` on the asked side: not below it when `upward` is set,
// not above it otherwise. At rate 30, with a labelWidth of 71 and 5 pixels per frame wanted, step
// 15 at 75 pixels gives exactly 5. If no pair lies on that side, pixelsPerFrame and rulerStep keep
// their values.
void TLSetZoomWith(Timeline* timeline, double wanted, int32_t upward, double rate,
                   int32_t labelLength, int32_t charWidth) {
  // 64 bits: the range may run from one end of the 32-bit frames to the other.
  const int64_t frames = int64_t{timeline->endFrame} - timeline->startFrame;
  // Written as a negation so that NaN is refused too; zero frames would make the division below
  // divide by zero.
  if (!(wanted > 0.0) || frames == 0) return;
  // The whole frame range never becomes narrower than the time area; the division is in
  // floating point so that a range wider than the area does not floor to zero.
  const double fit = (timeline->timeAreaWidth - 30.0) / static_cast<double>(frames);
  if (wanted < fit) wanted = fit;
  // Leaves 15 pixels beside the label text, and at least 30 pixels per label however short the
  // text is.
  const int32_t labelWidth = std::max(labelLength * charWidth + 15, 30);
  double best = 10000000.0;
  for (const int32_t step : RulerStepsFor(rate)) {
    for (int32_t d = labelWidth; d <= labelWidth + 30; ++d) {
      const double h = static_cast<double>(d) / step;
      // The sign is chosen so that scales on the asked side give a difference of zero or more.
      const double difference = upward ? h - wanted : wanted - h;
      // The small tolerance lets an exact match through despite floating-point error. The strict
      // comparison keeps the earlier, finer step when two steps give the same scale.
      if (difference >= -1e-6 && difference < best) {
        best = difference;
        timeline->pixelsPerFrame = h;
        timeline->rulerStep = step;
      }
      // Wider spacings at this step cannot beat an exact match; the remaining steps are still
      // tried.
      if (std::fabs(difference) <= 1e-6) break;
    }
  }
}

void TLSetZoom(Timeline* timeline, double wanted, int32_t upward) {
  char label[kTimecodeTextSize];
  // The label is measured for the frame at the right under the scale still in force, so this has
  // to come before the scale changes.
  timeline->TimecodeToString(
      label, pixel_to_frame_rounded(timeline, timeline->timeAreaWidth), sizeof(label));
  TLSetZoomWith(timeline, wanted, upward, TLFrameRate(),
                static_cast<int32_t>(std::strlen(label)), AverageCharWidthKW());
}

void TLZoom(Timeline* timeline, double factor, int32_t upward) {
  // Refuses zero, negative and NaN factors, as the factor is divided by below.
  if (!(factor > 0.0)) return;
  // The count, the start and the anchor describe the view before zooming and must be read before
  // TLSetZoom changes the scale they depend on.
  const int32_t count = VisibleFrameCount(timeline);
  const int32_t start = StartFrame(timeline);
  const int32_t current = timeline->GetCurrentFrame();
  // The zoom centres on the current frame if it is in view, otherwise on the middle of the view.
  const double anchor =
      current >= start && current <= EndFrame(timeline) ? current : start + count / 2;
  TLSetZoom(timeline, factor * timeline->pixelsPerFrame, upward);
  // Half the new span is put left of the anchor. With 101 frames in view from 0, an anchor of 40
  // and a factor of 2, the span is 50.5 and the new start 40 - 25.25 = 14.75, so the view moves 15
  // frames. StartFrame is read again because the same scroll now stands for another frame.
  const double frames = std::round(anchor - (count / factor) / 2.0 - StartFrame(timeline));
  TLScrollBy(timeline, TruncToInt(frames * timeline->pixelsPerFrame));
}

void TLZoomStep(Timeline* timeline, double factor) {
  // Passing 0 asks for a scale at or below the wanted one. TLZoom leaves the slider alone, hence
  // the update that follows.
  TLZoom(timeline, factor, 0);
  UpdateGraphSlider(timeline);
}

void TLZoomToFit(Timeline* timeline, int32_t a, int32_t b) {
  // Zero for both ends stands for the whole range of the timeline.
  if (a == 0 && b == 0) {
    a = timeline->startFrame;
    b = timeline->endFrame;
  }
  // Taken as unsigned, a reversed range is huge.
  if (static_cast<uint32_t>(b) - static_cast<uint32_t>(a) > 0x7ffffffeu) return;
  // Both ends are to be shown, hence the + 1: frames 0 to 99 in a width of 630 ask for 600 / 100 =
  // 6 pixels per frame. Rounding the scale down, not up, keeps the range inside the area.
  TLSetZoom(timeline, (timeline->timeAreaWidth - 30.0) / (static_cast<double>(b) - a + 1.0), 0);
  // Has to follow the zoom, because both StartFrame and the pixel distance use the new scale.
  ScrollTimeline(timeline, static_cast<double>(a) - StartFrame(timeline));
  UpdateGraphSlider(timeline);
}

// Projects the point onto the segment: `along` is how far it lies from the first end, and
// `distance` is the signed offset from the line. For (0,0)-(20,0) and the point (5,3), `along` is
// 5 and the distance -3. Returns 0 and leaves `distance` unwritten when the point is off the ends
// or the segment has no length.
int32_t TLDistanceToSegment(double px, double py, double x1, double y1, double x2, double y2,
                            double* distance) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0.0)) return 0;
  const double along = ((px - x1) * dx + (py - y1) * dy) / length;
  // The accepted stretch starts 6 pixels before the first end and stops 6 short of the second.
  // TLGraphHitTest passes the key as the second end, so the part of a handle next to the key does
  // not count as the handle.
  if (!(along > -6.0 && along < length - 6.0)) return 0;
  if (distance != nullptr) *distance = ((px - x1) * dy - (py - y1) * dx) / length;
  return 1;
}

namespace {

ChannelData* FirstKey(const ChannelHeader* channel) {
  // The list ends in a sentinel node without a successor. If the head leads straight to it, the
  // list is empty and the result is null.
  MinNode* node = channel->keys.lh_Head.ln_Succ;
  return node->ln_Succ != nullptr ? static_cast<ChannelData*>(node) : nullptr;
}

ChannelData* LastKey(const ChannelHeader* channel) {
  // Mirror of FirstKey: a node without a predecessor is the head sentinel, so the list is empty.
  MinNode* node = channel->keys.lh_Tail.ln_Pred;
  return node->ln_Pred != nullptr ? static_cast<ChannelData*>(node) : nullptr;
}

// Callers use this to tell rows with keys of their own from rows whose children are searched
// instead.
bool IsValueChannel(const ChannelHeader* channel) {
  return channel != nullptr && channel->value != nullptr;
}

// A row's map from its own frames to the timeline's, read once for all its keys.
struct RowMapping {
  double offset = 0.0;
  double scale = 1.0;
  explicit RowMapping(ZPFoldEntry* entry) { GetEntryTimeMapping(entry, &offset, &scale); }
  // With a scale of 2 and an offset of 10, the row's frame 5 is frame 20 on the timeline.
  double operator()(double frame) const { return scale * frame + offset; }
};

ZPChannelFolder* FolderOfChannel(ChannelHeader* channel) {
  if (channel == nullptr || !channel->IsFolder()) return nullptr;
  // Gives null when the object is not a ZPChannelFolder.
  return dynamic_cast<ZPChannelFolder*>(ZPChannelBase::FromHeader(channel));
}

// A snap candidate: its time and its distance from the frame snapped.
struct Nearest {
  double distance;
  double time;
};

// `nearest` narrowed to the key of `channel` nearest `frame` on the row's time. A row may hold
// thousands of keys: the distance is carried from key to key as a minimum (one instruction a
// key) and the time only follows it, so that a key does not wait for the choice made at the
// one before. Kept out of line: in the caller, whose doubles live across calls, the two would
// sit in memory and every key would add a store and a load to that chain.
[[gnu::noinline]] Nearest NearestKeyTime(const ChannelHeader* channel, const RowMapping& map,
                                         double frame, Nearest nearest) {
  double distance = nearest.distance;
  double at = nearest.time;
  for (const MinNode* n = channel->keys.lh_Head.ln_Succ; n->ln_Succ != nullptr; n = n->ln_Succ) {
    const double candidate = map(static_cast<const ChannelData*>(n)->frame);
    const double away = std::fabs(candidate - frame);
    // Must come before `distance` is lowered, or the comparison would never hold. When two keys
    // are equally near, the earlier one stays.
    at = away < distance ? candidate : at;
    distance = std::min(distance, away);
  }
  // With no nearer key, or no keys, this is the `nearest` that was passed in.
  return {distance, at};
}

}  // namespace

// Walks down from the top row for as many rows as the gadget shows, stopping early where the
// entries run out. The list is empty when the gadget or the manager is missing.
std::vector<ZPFoldEntry*> TLVisibleRows(const Timeline* timeline) {
  std::vector<ZPFoldEntry*> rows;
  ZPFoldEntryListGad* gadget = timeline->rowsGadget;
  ZPFoldEntryListManager* manager = timeline->GetListManager();
  if (gadget == nullptr || manager == nullptr) return rows;
  const int32_t count = gadget->GetVisibleRows();
  ZPFoldEntry* row = manager->GetEntry(gadget->TopEntry());
  for (int32_t n = 0; n < count && row != nullptr; ++n) {
    rows.push_back(row);
    row = manager->GetNextEntry(row, 1, 0);
  }
  return rows;
}

int32_t TLRowTrimInfo(ZPFoldEntry* entry, TrimInfo* info) {
  ChannelHeader* channel = entry != nullptr ? entry->GetChannel() : nullptr;
  if (channel == nullptr) return 0;
  return channel->GetTrimInfo(info) ? 1 : 0;
}

// Widens the range and never narrows it, so the caller must seed `min` and `max`. Rows without a
// channel or keys, and those in normalized time, leave it unchanged.
void GetEntryMinMaxFrames(ZPFoldEntry* entry, double& min, double& max) {
  ChannelHeader* channel = entry != nullptr ? entry->GetChannel() : nullptr;
  if (channel == nullptr || channel->IsNormalizedTime()) return;
  const ChannelData* first = FirstKey(channel);
  if (first == nullptr) return;
  const RowMapping map(entry);
  // Only the end keys are read, which relies on the keys being in frame order and the row's scale
  // not being negative.
  max = std::max(max, map(LastKey(channel)->frame));
  min = std::min(min, map(first->frame));
}

void GetChildrenMinMaxFrames(ZPFoldEntryListManager* manager, ZPFoldEntry* entry, double& min,
                             double& max) {
  if (manager == nullptr || entry == nullptr) return;
  for (ZPFoldEntry* child = manager->GetFirstChildEntry(entry); child != nullptr;
       child = manager->GetNextEntrySameLevel(child)) {
    // Channel entries count by their keys and other entries are searched recursively, but an entry
    // with its own route description is left out along with everything below it.
    if (child->IsChannelEntry()) {
      GetEntryMinMaxFrames(child, min, max);
    } else if (child->GetOwnRouteDesc() == nullptr) {
      GetChildrenMinMaxFrames(manager, child, min, max);
    }
  }
}

void Timeline::GetVisibleMinMaxFrames(double& min, double& max) {
  const bool graph = IsGraphView() != 0;
  for (ZPFoldEntry* row : TLVisibleRows(this)) {
    TrimInfo trim;
    const bool hasTrim = TLRowTrimInfo(row, &trim) != 0;
    // The graph view goes by keys even for rows that have trim data; in the bar view the trim span
    // stands in for the keys.
    if (graph || !hasTrim) {
      ChannelHeader* channel = row->GetChannel();
      if (row->IsChannelEntry()) {
        GetEntryMinMaxFrames(row, min, max);
      } else if (channel != nullptr && !channel->IsSelectableHeader()) {
        // A row that is not a channel entry itself adds the keys of its descendants, whether or
        // not they are unfolded.
        GetChildrenMinMaxFrames(GetListManager(), row, min, max);
      }
    } else if ((trim.flags & kTrimHidden) == 0) {
      // fitToLayer decides between the layer's span and the whole media's, which may reach
      // further.
      const int32_t out = fitToLayer ? trim.layerOut : trim.mediaOut;
      const int32_t in = fitToLayer ? trim.layerIn : trim.mediaIn;
      max = std::max(max, EntryToGlobalTime(row, out));
      min = std::min(min, EntryToGlobalTime(row, in));
    }
  }
}

// Starts from the time manager's range, if there is one, and widens it to cover the visible rows;
// a timeline that is not time based gets 0 to 100. Changing the range moves neither zoom nor
// scroll here.
void SetMinMaxFrames(Timeline* timeline) {
  double min = 0.0;
  double max = 100.0;
  if (timeline->IsTimeBased()) {
    min = 0.0;
    max = 0.0;
    ZPTimeManager* manager = TimeManagerZP();
    if (manager == nullptr) manager = ZPTimeManager::GetManager();
    if (manager != nullptr) {
      KWTimeValue start{0.0, 0.0};
      KWTimeValue end{0.0, 0.0};
      manager->GetStartTime(&start);
      manager->GetEndTime(&end);
      // A non-finite time is dropped, so that end stays at 0 until the rows widen it.
      if (std::isfinite(start.value)) min = start.value;
      if (std::isfinite(end.value)) max = end.value;
    }
    timeline->GetVisibleMinMaxFrames(min, max);
    // Rounded outward, with one frame added because TLScrollBy measures up to endFrame - 1. Rows
    // spanning -3.5 to 120.2 give startFrame -4 and endFrame 122.
    max = std::ceil(max) + 1.0;
    min = std::floor(min);
  }
  const int32_t first = TruncToInt(min);
  const int32_t last = TruncToInt(max);
  // An unchanged range skips the slider update.
  if (first == timeline->startFrame && last == timeline->endFrame) return;
  timeline->endFrame = last;
  timeline->startFrame = first;
  UpdateGraphSlider(timeline);
}

void Timeline::UpdateMinMaxFrameOnNewWorkspace() {
  // The request stays pending until there is a gadget, a manager and more than one unfolded entry;
  // it is then served once.
  if (!refitPending || rowsGadget == nullptr || !GetListManager() ||
      GetListManager()->UnfoldedCount() <= 1)
    return;
  refitPending = 0;
  // Must precede the zoom: TLZoomToFit with 0, 0 reads the startFrame and endFrame set here.
  SetMinMaxFrames(this);
  TLZoomToFit(this, 0, 0);
}

// `bestDistance` is both input and output: the caller seeds it with the largest distance it
// accepts, and the recursion shares it, so a key deeper down has to beat those already found. If
// no key is nearer, both outputs keep their values.
void TLNearestChildKeyTime(ZPFoldEntryListManager* manager, ZPFoldEntry* entry, double frame,
                           double* bestDistance, double* bestTime) {
  if (manager == nullptr || entry == nullptr || bestDistance == nullptr) return;
  for (ZPFoldEntry* child = manager->GetFirstChildEntry(entry); child != nullptr;
       child = manager->GetNextEntrySameLevel(child)) {
    // Also ends the walk after a recursive call has found a practically exact match.
    if (*bestDistance < 0.00001) return;
    ChannelHeader* channel = child->GetChannel();
    if (IsValueChannel(channel)) {
      if (!channel->IsAnimatable()) continue;
      const RowMapping map(child);
      for (ChannelData* key = FirstKey(channel); key != nullptr; key = key->NextKey()) {
        const double time = map(key->frame);
        const double distance = std::fabs(time - frame);
        if (distance < *bestDistance) {
          *bestDistance = distance;
          if (bestTime != nullptr) *bestTime = time;
          if (distance < 0.00001) return;
        }
      }
    } else if (child->GetOwnRouteDesc() == nullptr) {
      TLNearestChildKeyTime(manager, child, frame, bestDistance, bestTime);
    }
  }
}

double TLSnapFrame(const Timeline* timeline, double frame, int32_t kinds) {
  if (!std::isfinite(frame) || !(timeline->pixelsPerFrame > 0.0)) return frame;
  // The reach is 14 pixels whatever the zoom: at 7 pixels per frame it is 2 frames.
  const double radius = 14.0 / timeline->pixelsPerFrame;
  double bestDistance = radius;
  double best = frame;
  auto consider = [&](double candidate) {
    const double distance = std::fabs(candidate - frame);
    // Strict, so a candidate exactly at the radius does not snap, and on a tie the one considered
    // first wins: current frame, frame zero, ruler ticks, then rows from the top.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  };
  if (kinds & kSnapCurrentFrame) consider(timeline->GetCurrentFrame());
  if (kinds & kSnapFrameZero) consider(0.0);
  if ((kinds & kSnapRulerTicks) && timeline->rulerStep > 0) {
    // In 64 bits, so stepping past an end near the 32-bit limit cannot overflow.
    const int64_t step = timeline->rulerStep;
    const int64_t end = EndFrame(timeline);
    // The division cuts toward zero: with a step of 10, a start of 37 begins at tick 30 and a
    // start of -37 at -30.
    for (int64_t tick = step * (StartFrame(timeline) / step); tick <= end; tick += step) {
      consider(static_cast<double>(tick));
    }
  }
  if (kinds & (kSnapKeys | kSnapBarPoints)) {
    const bool bars = (kinds & kSnapBarPoints) && !timeline->IsGraphView();
    for (ZPFoldEntry* row : TLVisibleRows(timeline)) {
      ChannelHeader* channel = row->GetChannel();
      if (channel == nullptr) continue;
      if (kinds & kSnapKeys) {
        if (IsValueChannel(channel)) {
          if (channel->IsAnimatable()) {
            const Nearest nearest =
                NearestKeyTime(channel, RowMapping(row), frame, {bestDistance, best});
            bestDistance = nearest.distance;
            best = nearest.time;
          }
        } else if (!channel->UseTimeBar()) {
          double distance = bestDistance;
          double time = best;
          // Keys of descendants count even when the row is folded and they are not on screen.
          TLNearestChildKeyTime(timeline->GetListManager(), row, frame, &distance, &time);
          if (distance < bestDistance) {
            bestDistance = distance;
            best = time;
          }
        }
      }
      TrimInfo trim;
      if (bars && TLRowTrimInfo(row, &trim)) {
        const RowMapping map(row);
        consider(map(trim.layerIn));
        consider(map(trim.layerOut));
      }
    }
  }
  return best;
}

// ---- Hit testing ----

int32_t TLHitTest(Timeline* timeline, const KWCustomEvent* event, ZPFoldEntry** entry) {
  // `entry` is left unwritten here; past this point both hit tests clear it before searching.
  if (timeline == nullptr || event == nullptr) return kTLHitNothing;
  if (timeline->IsGraphView())
    return TLGraphHitTest(timeline, event->x, event->y, entry, nullptr, nullptr, nullptr);
  return TLBarHitTest(timeline, event->x, event->y, event->modifiers, entry, nullptr, nullptr);
}

// The cursor head, value lines, keys and tangent handles compete by squared pixel distance, and
// the nearest one under 6 pixels wins. The cursor line and then the curves of selected channels
// are tried only when those fail. `dx` and `dy` give the offset from the point to the item hit;
// they stay 0 for handles and curves.
int32_t TLGraphHitTest(Timeline* timeline, int32_t x, int32_t y, ZPFoldEntry** entry,
                       ChannelData** key, int32_t* dx, int32_t* dy) {
  if (entry != nullptr) *entry = nullptr;
  if (key != nullptr) *key = nullptr;
  if (dx != nullptr) *dx = 0;
  if (dy != nullptr) *dy = 0;
  if (timeline == nullptr) return kTLHitNothing;
  if (x < timeline->timeAreaLeft) return kTLHitLeftOfTime;
  const bool timeBased = timeline->IsTimeBased() != 0;
  int64_t best = 0x3ffffffe;
  int32_t code = kTLHitNothing;
  ZPFoldEntry* bestEntry = nullptr;
  ChannelData* bestKey = nullptr;
  int32_t bestDx = 0;
  int32_t bestDy = 0;
  auto consider = [&](int64_t distance, int32_t what, ZPFoldEntry* row, ChannelData* k,
                      int32_t ox, int32_t oy) {
    if (distance < best) {
      best = distance;
      code = what;
      bestEntry = row;
      bestKey = k;
      bestDx = ox;
      bestDy = oy;
    }
  };
  const int32_t cursorX = frame_to_pixel_rounded(timeline, timeline->GetCurrentFrame());
  if (timeBased) {
    const int32_t cx = cursorX - x;
    // The cursor's head is taken to sit at y = 3, the same spot TLBarHitTest uses.
    const int32_t cy = 3 - y;
    if (std::abs(cx) < 6 && std::abs(cy) < 6)
      consider(int64_t{cx} * cx + int64_t{cy} * cy, kTLHitTimeCursor, nullptr, nullptr, cx, cy);
  }
  // Runs backwards, and since `consider` is strict, the record later in the list wins when two are
  // equally near.
  for (auto it = timeline->graphKeyList.rbegin(); it != timeline->graphKeyList.rend(); ++it) {
    const GraphKeyRecord& record = **it;
    if (record.channel != nullptr && record.channel->GetExpression() != nullptr) continue;
    // A record without a key is a horizontal value line, so only the vertical distance counts.
    if (record.key == nullptr) {
      const int32_t ry = TruncToInt(record.keyY - y);
      consider(int64_t{ry} * ry, kTLHitValueLine, record.entry, nullptr, 0, ry);
      continue;
    }
    // Keys and handles that were not drawn cannot be hit.
    if (record.flags & GraphKeyRecord::kKeyDrawn) {
      const int32_t kx = record.keyX - x + 1;
      const int32_t ky = TruncToInt(record.keyY - y);
      consider(int64_t{kx} * kx + int64_t{ky} * ky, kTLHitKey, record.entry, record.key, kx, ky);
    }
    double distance = 0.0;
    if ((record.flags & GraphKeyRecord::kInHandleDrawn) &&
        TLDistanceToSegment(x, y, record.inX, record.inY, record.keyX, record.keyY, &distance)) {
      // The sign of the distance is lost in squaring, so both sides of the handle count alike.
      consider(TruncToInt(distance * distance), kTLHitInTangent, record.entry, record.key, 0, 0);
    }
    if ((record.flags & GraphKeyRecord::kOutHandleDrawn) &&
        TLDistanceToSegment(x, y, record.outX, record.outY, record.keyX, record.keyY, &distance)) {
      consider(TruncToInt(distance * distance), kTLHitOutTangent, record.entry, record.key, 0, 0);
    }
  }
  // The cursor's vertical line is considered only if nothing else is within 6 pixels, so a key
  // lying under it can still be picked.
  if (timeBased && best >= 36) {
    const int32_t cx = cursorX - x;
    consider(int64_t{cx} * cx, kTLHitTimeCursor, nullptr, nullptr, cx, 0);
  }
  // 36 is 6 pixels squared. On a miss the outputs keep the null and zero values set at the top.
  if (best < 36) {
    if (entry != nullptr) *entry = bestEntry;
    if (key != nullptr) *key = bestKey;
    if (dx != nullptr) *dx = bestDx;
    if (dy != nullptr) *dy = bestDy;
    return code;
  }
  ChannelHeader* channel = nullptr;
  ZPFoldEntry* row = nullptr;
  while (TLNextSelectedChannel(timeline, &channel, &row)) {
    if (channel == nullptr || channel->info == nullptr || channel->GetExpression() != nullptr)
      continue;
    // The curve's value is taken at the row's own time below x, as the channel does not know
    // timeline frames.
    const double v = GetUnmappedChannelValue(
        channel, GlobalToEntryTime(row, pixel_to_frame(timeline, x)), 1);
    const ChannelInfo& info = *channel->info;
    // The value is shifted and scaled for display, then measured downwards from yTop. With yTop
    // 10, yScale 20, valueAdd 0 and valueMul 1, a value of 4 lies at (10 - 4) * 20 + 5 = 125.
    const int32_t cy = TruncToInt(
        (timeline->yTop - (v + info.valueAdd) * info.valueMul) * timeline->yScale + 5.0);
    // The first selected curve within reach is taken, even if a later one is nearer.
    if (std::abs(cy - y) < 6) {
      if (entry != nullptr) *entry = row;
      return kTLHitCurve;
    }
  }
  return kTLHitNothing;
}

// Searches depth first and takes the first key within 10 pixels, not the nearest. `entry` goes in
// as the row to search below and comes back as the row holding the key; without a hit it is
// unchanged.
int32_t TLFindChildKeyAt(Timeline* timeline, ZPFoldEntry** entry, int32_t x, ChannelData** key) {
  if (timeline == nullptr || entry == nullptr || *entry == nullptr) return 0;
  ZPFoldEntryListManager* manager = timeline->GetListManager();
  if (manager == nullptr) return 0;
  for (ZPFoldEntry* child = manager->GetFirstChildEntry(*entry); child != nullptr;
       child = manager->GetNextEntrySameLevel(child)) {
    ChannelHeader* channel = child->GetChannel();
    if (IsValueChannel(channel)) {
      if (!channel->IsAnimatable()) continue;
      const RowMapping map(child);
      for (ChannelData* k = FirstKey(channel); k != nullptr; k = k->NextKey()) {
        const int32_t px = TruncToInt(frame_to_pixel(timeline, map(k->frame)));
        if (std::abs(px - x) <= 10) {
          *entry = child;
          if (key != nullptr) *key = k;
          return 1;
        }
      }
    } else if (child->GetOwnRouteDesc() == nullptr) {
      // A copy goes down because the call replaces it with the key's row on success, while the
      // loop steps on from `child`.
      ZPFoldEntry* found = child;
      if (TLFindChildKeyAt(timeline, &found, x, key)) {
        *entry = found;
        return 1;
      }
    }
  }
  return 0;
}

namespace {

int32_t ExpressionTextWidth(ChannelHeader* channel) {
  ZPExpression* expression = channel->GetExpression();
  // Zero width means that TLBarHitTest finds no x inside the text.
  if (expression == nullptr) return 0;
  KWCString text;
  expression->GetScript(text);
  return TextWidthOfKW(text.Get(), kKWFontStandard);
}

}  // namespace

// Sure hits such as markers, trim ends and keys return at once. Sliding and slipping are only
// noted in `found`, so that the time cursor's line, tested last, can still override them.
int32_t TLBarHitTest(Timeline* timeline, int32_t x, int32_t y, uint32_t qualifiers,
                     ZPFoldEntry** entry, ChannelData** key, ZPMarker** marker) {
  if (entry != nullptr) *entry = nullptr;
  if (key != nullptr) *key = nullptr;
  if (marker != nullptr) *marker = nullptr;
  if (timeline == nullptr) return kTLHitNothing;
  const double p = timeline->pixelsPerFrame;
  const double origin = timeline->timeAreaLeft + kTimelineFrameInset;
  const int32_t cursorX =
      RoundToInt(frame_to_pixel(timeline, timeline->GetCurrentFrame()));
  if (std::abs(cursorX - x) < 6 && std::abs(3 - y) < 6) return kTLHitTimeCursor;
  int32_t found = kTLHitNothing;
  ZPFoldEntryListGad* gadget = timeline->rowsGadget;
  ZPFoldEntryListManager* manager = timeline->GetListManager();
  ZPFoldEntry* row = gadget != nullptr ? gadget->GetEntryAt(y) : nullptr;
  ChannelHeader* channel = row != nullptr ? row->GetChannel() : nullptr;
  if (row != nullptr && channel != nullptr && !channel->IsNormalizedTime()) {
    if (channel->IsUnavailable()) return kTLHitNothing;
    // Set before anything is tested, so `entry` names the row even when the result is
    // kTLHitNothing.
    if (entry != nullptr) *entry = row;
    const int32_t index = manager->GetEntryIndex(row) - gadget->TopEntry();
    // `h` is the bar's top and `b` its height: with rows 20 high, the third visible row (index 2)
    // has its bar at y 43 to 57.
    const int32_t h = index * timeline->rowHeight + 3;
    const int32_t b = timeline->rowHeight - 5;
    TrimInfo trim;
    if (TLRowTrimInfo(row, &trim)) {
      const RowMapping map(row);
      const int32_t k = TruncToInt(origin + map(trim.layerIn) * p - timeline->scroll);
      // layerOut is inclusive: the frame after it is mapped and one timeline frame taken off. For
      // in 0, out 9, a row scale of 2 and no offset, the end is 2 * 10 - 1 = 19, where mapping 9
      // directly would give 18. At 4 pixels per frame the width is 19 * 4 + 1 = 77.
      const int32_t wb =
          TruncToInt(origin + (map(trim.layerOut + 1.0) - 1.0) * p - timeline->scroll) - k + 1;
      const int32_t mk = TruncToInt(origin + map(trim.mediaIn) * p - timeline->scroll);
      const int32_t mw =
          TruncToInt(origin + (map(trim.mediaOut + 1.0) - 1.0) * p - timeline->scroll) - mk + 1;
      ZPChannelFolder* folder = FolderOfChannel(channel);
      ZPMarkerList* markers = folder != nullptr ? folder->GetMarkerList() : nullptr;
      if ((qualifiers & kTLQualNewMarker) && markers != nullptr) {
        const int32_t at = TruncToInt(GlobalToEntryTime(row, pixel_to_frame(timeline, x)));
        // If the frame already has a marker, the search goes on below and may return that marker
        // instead.
        if (!markers->GetMarker(at)) return kTLHitNewMarker;
      }
      if (markers != nullptr) {
        for (auto it = markers->GetBegin(); it != markers->GetEnd(); ++it) {
          const KWCShdPtr<ZPMarker>& m = *it;
          ZPMarker::Rect rect{};
          m->GetDrawRect(TruncToInt(frame_to_pixel(timeline, map(m->GetTime()))), h + b - 2, rect);
          // Allows 2 extra pixels on each side. The first marker in list order wins where they
          // overlap.
          if (x >= rect.left - 2 && x <= rect.left + rect.width + 1 && y >= rect.top - 2 &&
              y <= rect.top + rect.height + 1) {
            if (marker != nullptr) *marker = m.get();
            return kTLHitMarker;
          }
        }
      }
      const bool inHeight = y >= h && y <= h + b - 1;
      // The bar's outermost columns are excluded, as they belong to the trim grips below.
      if (inHeight && x > k && x < k + wb - 1) {
        found = (trim.flags & kTrimNoSlide) ? kTLHitForbidden : kTLHitSlide;
      } else if (inHeight) {
        // A bar under 3 pixels wide has no interior, so it can be slid from one pixel beyond
        // either side. This must precede the grips, which would otherwise claim those columns.
        if (wb < 3 && x > k - 2 && x < k + wb + 1) {
          found = (trim.flags & kTrimNoSlide) ? kTLHitForbidden : kTLHitSlide;
        } else if (x >= k - b && x <= k) {
          // The grips lie outside the layer's bar and reach as far as the bar is high: with k =
          // 100 and b = 15, x 85 to 100 trims the start.
          return (trim.flags & kTrimNoTrimIn) ? kTLHitForbidden : kTLHitTrimIn;
        } else if (x >= k + wb - 1 && x <= k + wb - 1 + b) {
          return (trim.flags & kTrimNoTrimOut) ? kTLHitForbidden : kTLHitTrimOut;
        } else if (x > mk && x < mk + mw - 1) {
          // What remains is media beyond the layer's span and its grips; it can be dragged only
          // when the row allows slipping.
          found = (trim.flags & kTrimSlip) ? kTLHitSlip : kTLHitForbidden;
        }
      }
    } else if (IsValueChannel(channel)) {
      if (channel->GetExpression() != nullptr || channel->IsAnimatable()) {
        const int32_t dy = index * timeline->rowHeight - y + kTLKeyLineOffset;
        if (std::abs(dy) < 6) {
          if (channel->GetExpression() != nullptr) {
            const int32_t w = ExpressionTextWidth(channel);
            const int32_t left = timeline->timeAreaLeft + 12;
            // An expression takes the place of the keys. Either way this returns, so beside the
            // text the cursor's line is not tested.
            return x > left && x < left + w ? kTLHitExpression : kTLHitNothing;
          }
          const RowMapping map(row);
          ChannelData* nearest = nullptr;
          // Unlike TLFindChildKeyAt, this looks at all keys and takes the nearest, which matters
          // where keys are packed closely.
          int32_t nearestDistance = INT32_MAX;
          for (ChannelData* k = FirstKey(channel); k != nullptr; k = k->NextKey()) {
            const int32_t px = TruncToInt(frame_to_pixel(timeline, map(k->frame)));
            const int32_t distance = std::abs(px - x);
            if (distance < nearestDistance) {
              nearestDistance = distance;
              nearest = k;
            }
          }
          if (nearest != nullptr && nearestDistance < 10) {
            if (key != nullptr) *key = nearest;
            return kTLHitKey;
          }
          ChannelData* first = FirstKey(channel);
          if (first != nullptr) {
            const int32_t firstX = TruncToInt(frame_to_pixel(timeline, map(first->frame)));
            const int32_t lastX =
                TruncToInt(frame_to_pixel(timeline, map(LastKey(channel)->frame)));
            // Between the first and last key, the line itself counts as the curve; outside them,
            // the cursor test below still applies.
            if (x > firstX && x < lastX) return kTLHitCurve;
          }
        }
      }
    } else if (!channel->IsSelectableHeader()) {
      const int32_t dy = index * timeline->rowHeight - y + kTLKeyLineOffset;
      // `child` goes in as the folder's row and comes back as the row that holds the key, which is
      // what the caller receives.
      ZPFoldEntry* child = row;
      ChannelData* childKey = nullptr;
      if (std::abs(dy) < 6 && TLFindChildKeyAt(timeline, &child, x, &childKey)) {
        if (entry != nullptr) *entry = child;
        if (key != nullptr) *key = childKey;
        return kTLHitFolderKey;
      }
    }
  }
  // Overrides a slide, slip or forbidden result noted above. The hit belongs to no row, so the
  // entry is cleared again.
  if (std::abs(cursorX - x) <= 5) {
    if (entry != nullptr) *entry = nullptr;
    return kTLHitTimeCursor;
  }
  return found;
}

