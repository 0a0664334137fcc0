// Channel evaluation: the order in which an expression, the keys and the extrapolation decide
// a value, the clamp to the channel's limits, the segment search and time remapping.

#include <cmath>
#include <cstddef>
#include <limits>

#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "channels/segment_kind.h"
#include "channels/expression.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const ChannelData* FirstKey(const ChannelHeader* channel) {
  const MinNode* node = channel->keys.lh_Head.ln_Succ;
  return node->ln_Succ ? static_cast<const ChannelData*>(node) : nullptr;
}

const ChannelData* LastKey(const ChannelHeader* channel) {
  const MinNode* node = channel->keys.lh_Tail.ln_Pred;
  return node->ln_Pred ? static_cast<const ChannelData*>(node) : nullptr;
}

bool HasTwoKeys(const ChannelHeader* channel) {
  const ChannelData* first = FirstKey(channel);
  return first && first->NextKey();
}

double Frame(const ChannelData* key) { return static_cast<double>(key->frame); }

// A result that cannot be finite is NaN, never an infinity that the clamp would turn into a
// limit.
double Finite(double value) { return std::isfinite(value) ? value : kNaN; }

const ChannelData* WalkBack(const ChannelHeader* channel, double frame) {
  for (const MinNode* node = channel->keys.lh_Tail.ln_Pred; node->ln_Pred;
       node = node->ln_Pred) {
    const ChannelData* key = static_cast<const ChannelData*>(node);
    if (key->frame <= frame) return key;
  }
  return nullptr;
}

// Below this many keys the walk itself is the search: with the keys in the cache it costs no
// more than finding the index's run, whose table the key's address then waits on. Measured
// with bench/channel_eval_bench: 8 keys walk faster than any search, 16 keys are found faster
// through the runs.
constexpr size_t kWalkBelow = 12;

// A run of the key index with more keys than this is halved rather than stepped through.
constexpr size_t kStepAtMost = 8;

// The number of the `count` ascending frames at or before `frame`, by branch-free halving.
size_t CountAtOrBefore(const int32_t* frames, size_t count, double frame) {
  if (count == 0) return 0;
  const int32_t* base = frames;
  size_t length = count;
  while (length > 1) {
    const size_t half = length / 2;
    base = base[half] <= frame ? base + half : base;
    length -= half;
  }
  return static_cast<size_t>(base - frames) + (*base <= frame ? 1 : 0);
}

// `key` when the frame falls into the segment starting at it in the key list, else null.
const ChannelData* SegmentIfAt(const ChannelData* key, double frame) {
  if (!(key->frame <= frame)) return nullptr;
  const ChannelData* next = key->NextKey();
  return !next || frame < next->frame ? key : nullptr;
}

// The slope along which linear extrapolation leaves an end key.
double EndSlope(const ChannelData* end, bool atFirst) {
  if (end->interpolation == kIpolLinear) {
    const ChannelData* other = atFirst ? end->NextKey() : end->PrevKey();
    return (other->value - end->value) / (Frame(other) - Frame(end));
  }
  if (end->interpolation == kIpolConstant) return 0.0;
  const double time = atFirst ? end->tanX2 : end->tanX1;
  const double value = atFirst ? end->tanY2 : end->tanY1;
  // A zero-length end handle has no direction: the curve leaves it flat.
  return time == 0.0 ? 0.0 : value / time;
}

// The curve of the segment starting at `key`, for the exported entry point and for the
// evaluation, which then need not call it through the library's symbol table.
double SegmentValue(const ChannelData* key, double frame) {
  const ChannelData* next = key->NextKey();
  double t = 0.0;
  if (next) {
    t = SegmentUsesTimeCubic(key) ? key->coeffsX.SolveForT(frame)
                                 : (frame - Frame(key)) / (Frame(next) - Frame(key));
  }
  const Coeffs& c = key->coeffsY;
  return ((static_cast<double>(c.a) * t + c.b) * t + c.c) * t + c.d;
}

template <class Search>
double SegmentAt(const ChannelHeader* channel, double frame, Search search) {
  const ChannelData* key = search(channel, frame);
  return key ? SegmentValue(key, frame) : kNaN;
}

// Cycle, ping-pong and cycle with offset: the frame is taken into the key range, counting the
// periods it crossed. Periods are counted by division, so any finite frame costs the same.
template <class Search>
double CycleValue(const ChannelHeader* channel, const ChannelData* first, const ChannelData* last,
                  double frame, uint8_t kind, Search search) {
  if (!std::isfinite(frame)) return kNaN;
  const double firstFrame = Frame(first);
  const double lastFrame = Frame(last);
  const double period = lastFrame - firstFrame;
  // Only keys out of order give no period; they hold rather than loop.
  if (!(period > 0.0)) return frame < firstFrame ? first->value : last->value;
  const double rise = last->value - first->value;
  double local = 0.0;
  double periods = 0.0;
  double offset = 0.0;
  if (frame < firstFrame) {
    // The frame moved up by whole periods into [first, first + period).
    const double distance = firstFrame - frame;
    const double rest = std::fmod(distance, period);
    if (rest == 0.0) {
      periods = distance / period;
      local = firstFrame;
    } else {
      periods = std::round((distance - rest) / period) + 1.0;
      local = std::fmin(firstFrame + (period - rest), lastFrame);
    }
    if (kind == kEpolPingPong && std::fmod(periods, 2.0) == 1.0) {
      local = lastFrame - (local - firstFrame);
    }
    if (kind == kEpolCycleOffset) offset = -rise * periods;
  } else {
    // Split with floor, so that the fraction is never negative whatever the sign of the frame.
    const double whole = std::floor(frame);
    const double fraction = frame - whole;
    const double steps = whole - firstFrame;
    const double rest = std::fmod(steps, period);
    periods = std::round((steps - rest) / period);
    local = firstFrame + fraction + rest;
    if (kind == kEpolPingPong && std::fmod(periods, 2.0) == 1.0) {
      local = lastFrame - (fraction + rest);
    }
    if (kind == kEpolCycleOffset) offset = rise * periods;
  }
  return SegmentAt(channel, local, search) + offset;
}

template <class Search>
double Extrapolate(const ChannelHeader* channel, const ChannelData* first, const ChannelData* last,
                   double frame, Search search) {
  const bool before = frame < Frame(first);
  const ChannelData* end = before ? first : last;
  const uint8_t kind = before ? channel->inExtrapolation : channel->outExtrapolation;
  switch (kind) {
    case kEpolLinear: {
      const double slope = EndSlope(end, before);
      if (slope == 0.0) return end->value;
      return end->value - (Frame(end) - frame) * slope;
    }
    case kEpolCycle:
    case kEpolPingPong:
    case kEpolCycleOffset:
      return CycleValue(channel, first, last, frame, kind, search);
    default:
      return end->value;
  }
}

template <class Search>
double KeyedValue(const ChannelHeader* channel, double frame, Search search) {
  const ChannelData* first = FirstKey(channel);
  const ChannelData* last = LastKey(channel);
  if (first == last) return first->value;
  if (std::isnan(frame)) return kNaN;
  if (frame >= Frame(first) && frame <= Frame(last)) return SegmentAt(channel, frame, search);
  return Extrapolate(channel, first, last, frame, search);
}

// The expression's own answer; its time carries frames only (the rate is not read).
double ExpressionValue(const ChannelHeader* channel, double frame, int32_t async) {
  return channel->expression->Evaluate(KWTimeValue{frame, 0.0}, 0.0, async);
}

double Clamp(const ChannelInfo* info, double value) {
  if (value < info->min) return info->min;
  if (value >= info->max) return info->max;
  return value;
}

template <class Search>
double Unmapped(ChannelHeader* channel, double frame, int32_t async, Search search) {
  if (!channel || !channel->info || !channel->value) return 0.0;
  double value;
  if (channel->expression && channel->UsesExpression()) {
    value = ExpressionValue(channel, frame, async);
  } else if (channel->IsDisabled() || !channel->IsAnimatable() || !FirstKey(channel)) {
    value = *channel->value;
  } else {
    value = Finite(KeyedValue(channel, frame, search));
  }
  return Clamp(channel->info, value);
}

// The folder's remap channel of a remapped channel, or null. A channel is never its own remap
// channel.
ChannelHeader* RemapSibling(const ChannelHeader* channel) {
  if (!channel->HasRemapChannel() || !channel->IsNormalizedTime() || !channel->parent) {
    return nullptr;
  }
  if (!HasTwoKeys(channel)) return nullptr;
  for (ChannelHeader* sibling = channel->parent->FirstChild(); sibling;
       sibling = sibling->NextSibling()) {
    if (sibling != channel && sibling->IsTimeRemapped()) return sibling;
  }
  return nullptr;
}

// The remap channel itself is read unmapped, so remap channels flagged as remapped (a file may
// say so) cannot drive each other in a circle.
double RemapValue(ChannelHeader* remap, double frame) {
  return GetUnmappedChannelValue(remap, frame, 1);
}

double RemapFraction(ChannelHeader* remap, double frame) {
  if (HasTwoKeys(remap)) {
    const ChannelData* first = FirstKey(remap);
    const ChannelData* last = LastKey(remap);
    if (frame < Frame(first) && remap->inExtrapolation == kEpolLinear) {
      return first->value +
             (Frame(first) - frame) * (first->value - RemapValue(remap, Frame(first) + 1.0));
    }
    if (frame > Frame(last) && remap->outExtrapolation == kEpolLinear) {
      return last->value +
             (frame - Frame(last)) * (last->value - RemapValue(remap, Frame(last) - 1.0));
    }
  }
  return RemapValue(remap, frame);
}

// The evaluation behind the exported entry points. Those call these rather than each other:
// calls between exported functions of the library go through its symbol table, which costs a
// channel with few keys as much as its whole search.
[[gnu::always_inline]] inline const ChannelData* FindSegment(const ChannelHeader* channel,
                                                             double frame) {
  const ChannelKeyIndex& index = channel->keyIndex;
  const size_t count = index.keys.size();
  // Few keys: the walk itself is the short path.
  if (count < kWalkBelow) return WalkBack(channel, frame);
  // The index is trusted only while its ends are the list's ends; the key it finds is then
  // checked against its list neighbour, which catches keys inserted since it was built.
  // (The list's own links are compared: an empty list's links name its ends, never a key.)
  if (index.keys.front() != channel->keys.lh_Head.ln_Succ ||
      index.keys.back() != channel->keys.lh_Tail.ln_Pred) {
    return WalkBack(channel, frame);
  }
  // Keys of earlier runs lie before the frame, those of later runs after it: only the frame's
  // own run is searched.
  const int32_t* frames = index.frames.data();
  const size_t run = index.Bucket(frame);
  size_t before = index.starts[run];
  const size_t end = index.starts[run + 1];
  if (end - before <= kStepAtMost) {
    while (before < end && frames[before] <= frame) ++before;
  } else {
    before += CountAtOrBefore(frames + before, end - before, frame);
  }
  if (before == 0) return WalkBack(channel, frame);
  if (const ChannelData* key = SegmentIfAt(index.keys[before - 1], frame)) return key;
  return WalkBack(channel, frame);
}

double UnmappedValue(ChannelHeader* channel, double frame, int32_t async) {
  // A lambda rather than the function pointer: the search is then inlined into the evaluation.
  return Unmapped(channel, frame, async, [](const ChannelHeader* keyed, double at) {
    return FindSegment(keyed, at);
  });
}

double RemappedFrame(ChannelHeader* channel, double frame) {
  if (!channel) return frame;
  ChannelHeader* remap = RemapSibling(channel);
  if (!remap) return frame;
  const double first = Frame(FirstKey(channel));
  const double last = Frame(LastKey(channel));
  return first + RemapFraction(remap, frame) * (last - first);
}

}  // namespace

double ChannelSegmentValue(const ChannelData* key, double frame) {
  return SegmentValue(key, frame);
}

const ChannelData* FindChannelSegment(const ChannelHeader* channel, double frame) {
  return FindSegment(channel, frame);
}

double GetUnmappedChannelValueWith(ChannelHeader* channel, double frame, int32_t async,
                                   ChannelSegmentSearch search) {
  return Unmapped(channel, frame, async, search);
}

double GetUnmappedChannelValue(ChannelHeader* channel, double frame, int32_t async) {
  return UnmappedValue(channel, frame, async);
}

double GetChannelValue(ChannelHeader* channel, double frame, int32_t async) {
  return UnmappedValue(channel, RemappedFrame(channel, frame), async);
}

double RemapChannelFrame(ChannelHeader* channel, double frame) {
  return RemappedFrame(channel, frame);
}

double RemapChannelPercent(ChannelHeader* channel, double frame) {
  if (!channel) return 0.0;
  ChannelHeader* remap = RemapSibling(channel);
  return remap ? RemapFraction(remap, frame) : 0.0;
}

int32_t UpdateChannelGen(ChannelHeader* channel, double frame) {
  if (!channel || !channel->info || !channel->value) return 0;
  const double value = GetChannelValue(channel, frame, 1);
  const double old = *channel->value;
  *channel->value = value;
  const bool same = value == old || (std::isnan(value) && std::isnan(old));
  if (!same) channel->Touch();
  return same ? 0 : 1;
}

void UpdateChannels(ChannelHeader* channel, double frame) {
  if (!channel) return;
  // Without ChannelInfo the evaluation has no value to give; the stored one stays.
  if (channel->value && channel->info) {
    const double value = GetChannelValue(channel, frame, 1);
    const double old = *channel->value;
    *channel->value = value;
    if (value != old && !(std::isnan(value) && std::isnan(old))) channel->Touch();
  }
  for (ChannelHeader* child = channel->FirstChild(); child; child = child->NextSibling()) {
    UpdateChannels(child, frame);
  }
}
