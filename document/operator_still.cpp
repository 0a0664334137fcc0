// Still spans: the stretches of time over which an operator's result cannot change, so that
// the cache answers every frame of one from the result made for the first.
//
// A span is found from the top down at the start of each pull: an operator is still where no
// channel of its own changes with time and its kind says what it renders stays the same,
// which for a kind with inputs includes each input it pulls being still over the times it
// pulls it at. Anything unknown (a kind that does not answer, an expression, a keyed value,
// a movie) is taken to change at every frame. Runs on the thread of the render.

#include <algorithm>
#include <cmath>
#include <vector>

#include "channels/channel_header.h"
#include "document/operator.h"
#include "platform/kw/node_list.h"
#include "render/cache_entry.h"
#include "render/cache_manager.h"
#include "render/global_options.h"
#include "render/result_desc.h"

namespace {

// A chain of inputs deeper than this is not looked through: its top is taken to change.
constexpr int32_t kMaxDepth = 256;
// Node times are whole hundredths of a frame, rounded down from the request's seconds (after
// a nudge of 1e-7 frames): a span moved from an input's frames into its consumer's starts a
// hundredth later, so that no consumer frame at its start rounds down out of it, and ends a
// little earlier, so that none at its end is nudged past it.
constexpr double kRoundingMargin = 0.01;
constexpr double kExactMargin = 1e-6;

thread_local int32_t tDepth = 0;

// True when the value of `channel` or of a channel below it may differ between two times:
// an expression in use (which may read the time or other channels) or two keys or more (one
// key holds its value at every time, whatever its extrapolation).
bool ChangesWithTime(const ChannelHeader& channel) {
  if (channel.GetExpression() && channel.UsesExpression()) return true;
  if (List_Entries(&channel.keys) > 1) return true;
  for (const ChannelHeader* child = channel.FirstChild(); child; child = child->NextSibling())
    if (ChangesWithTime(*child)) return true;
  return false;
}

}  // namespace

bool ZPOperator::GetStillSpan(double frame, ZPStillSpan* span) {
  if (!span) return false;
  *span = ZPStillSpan{};
  if (!std::isfinite(frame) || tDepth >= kMaxDepth) return false;
  if (const ChannelHeader* root = RootChannel(); root && ChangesWithTime(*root)) return false;
  ++tDepth;
  const bool still = GetOwnStillSpan(frame, span);
  --tDepth;
  return still && span->first <= frame && frame < span->end;
}

bool ZPOperator::GetOwnStillSpan(double, ZPStillSpan*) { return false; }

bool ZPOperator::GetStillTime(const KWTimeValue& time, int32_t fieldOrder, KWTimeValue* still) {
  ZPStillSpan span;
  if (!still || !GetStillSpan(time.value, &span)) return false;
  // A field render also shows the picture half a frame later: that must be the same too, at
  // the requested time and at the span's first frame alike.
  if (fieldOrder != 0) span.end -= 0.5;
  if (!(time.value < span.end)) return false;
  double first = span.first;
  if (std::isfinite(first)) {
    // The span's first whole hundredth, where it has one: the time a request could name.
    const double hundredth = std::ceil(first * 100.0 - 1e-6) / 100.0;
    if (hundredth >= first && hundredth < span.end) first = hundredth;
  } else {
    first = span.end > 0.0 ? 0.0 : std::floor(span.end) - 1.0;
  }
  *still = KWTimeValue{first, time.rate};
  return true;
}

bool ZPOperator::NarrowToInput(ZPOperator& input, double frame, double offset, double rate,
                               ZPStillSpan* span) {
  if (!span || !(rate > 0.0)) return false;
  // The input's own time for the request, rounded as its pull will round it.
  ZPResultDesc request(KWTimeValue{frame - offset, rate});
  request.ComputeNodeAdjustedTime(input);
  const KWTimeValue at = request.GetNodeAdjustedTime();
  ZPStillSpan own;
  if (!(at.rate > 0.0) || !input.GetStillSpan(at.value, &own)) return false;
  const double scale = rate / at.rate;
  // At the same rate and an offset of whole hundredths, each frame of this operator is the
  // input's frame `offset` earlier exactly (the rounding's nudge keeps a whole hundredth
  // whole); otherwise the input's frame may round down by up to a hundredth.
  const bool exact = scale == 1.0 && std::fabs(offset * 100.0 - std::round(offset * 100.0)) < 1e-6;
  const double firstMargin = exact ? -kExactMargin : kRoundingMargin * scale;
  const double endMargin = exact ? kExactMargin : kExactMargin * scale;
  if (std::isfinite(own.first))
    span->first = std::max(span->first, own.first * scale + offset + firstMargin);
  if (std::isfinite(own.end))
    span->end = std::min(span->end, own.end * scale + offset - endMargin);
  return span->first <= frame && frame < span->end;
}

std::vector<KWTimeValue> ZPOperator::ListCachedFramesIn(const ZPGlobalOptions& options,
                                                        double first, double last) {
  ZPCacheManager* cache = GetCacheManager();
  if (!cache || !std::isfinite(first) || !std::isfinite(last)) return {};
  // The pictures held, each with the field order it was rendered with: a field render's span
  // is half a frame shorter.
  struct Held {
    KWTimeValue time;
    int32_t fieldOrder;
  };
  std::vector<Held> held;
  const int32_t wanted = static_cast<int32_t>(options.GetQuality());
  cache->ForEachEntry([&](const KWCShdPtr<ZPCacheEntry>& entry) {
    const ZPCacheID& id = entry->GetCacheID();
    if (id.globalOptions == wanted && entry->IsInRam()) held.push_back({id.time, id.fieldOrder});
  });
  std::vector<KWTimeValue> frames;
  for (const Held& picture : held) {
    frames.push_back(picture.time);
    // Asked outside the cache lock: the span is the operator's and its inputs' to tell.
    KWTimeValue still;
    ZPStillSpan span;
    const double at = picture.time.value;
    if (!GetStillTime(picture.time, picture.fieldOrder, &still) || still.value != at ||
        !GetStillSpan(at, &span))
      continue;
    // Every frame of the span answers the picture held at its first (at), from the clip's
    // first frame on; a span without a start also holds the frames before its first.
    const double end = picture.fieldOrder != 0 ? span.end - 0.5 : span.end;
    const double from = std::max(first, span.first);
    for (double k = std::ceil(from - at); at + k < end && at + k <= last; k += 1.0)
      frames.push_back(KWTimeValue{at + k, picture.time.rate});
  }
  const KWTimeValueLess less;
  std::sort(frames.begin(), frames.end(), less);
  frames.erase(std::unique(frames.begin(), frames.end(),
                           [&less](const KWTimeValue& a, const KWTimeValue& b) {
                             return !less(a, b) && !less(b, a);
                           }),
               frames.end());
  return frames;
}
