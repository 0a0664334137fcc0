#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "channels/channel_header.h"
#include "platform/kw/tag_item.h"

// The channel engine: segment coefficients, evaluation, extrapolation and time remapping over
// the records of channels/channel_header.h.
//
// Evaluation reads the records and takes no lock; it allocates nothing and writes nothing, so
// any threads may evaluate one channel at once.
// Edits (and so the coefficient rebuild) belong to the main thread, and no evaluation may run
// while one is under way.

// Interpolation kinds of a key (the segment that starts at it).
enum ChannelIpolMethod : uint16_t {
  kIpolLinear = 1,
  kIpolCubic = 2,
  kIpolCatMull = 3,
  kIpolConstant = 4,
  kIpolBezier = 6,
  kIpolHermite = 8,
};

// Whether a number names one of the interpolation kinds above.
bool IsKnownInterpolation(uint32_t kind);
// The interpolation of new keys from the preferences; Bezier when the preference holds no
// known kind.
uint32_t PreferredInterpolation();

// Extrapolation kinds, before the first key (in) and after the last key (out).
enum ChannelEpolMethod : uint8_t {
  kEpolHold = 0,
  kEpolLinear = 1,
  kEpolCycle = 2,
  kEpolPingPong = 3,
  kEpolCycleOffset = 4,
};

// Key flag: the automatic tangent has zero slope.
constexpr uint16_t kKeyFlat = 0x1;

// Rebuilds tangents, coefficients and the search index of every key. Nothing for null, a
// channel without ChannelInfo, a disabled or not animatable channel, or one without keys.
void RecalcChannelCoeffs(ChannelHeader* channel);

// The value of a channel at a frame, time remapping, expression, keys, extrapolation and the
// clamp to its limits included. 0 for null or a header without ChannelInfo or value storage.
// `async` = 1 evaluates an expression on the script-engine thread.
double GetChannelValue(ChannelHeader* channel, double frame, int32_t async);
// The same at the frame as given, without time remapping.
double GetUnmappedChannelValue(ChannelHeader* channel, double frame, int32_t async);
// The curve of the segment starting at `key` at `frame`, unclamped (a drawn curve shows the
// overshoot that evaluation's clamp hides).
double ChannelSegmentValue(const ChannelData* key, double frame);

// The frame a remapped channel is evaluated at; `frame` itself when the channel is not
// remapped.
double RemapChannelFrame(ChannelHeader* channel, double frame);
// The remap channel's fraction (0 at the earliest key, 1 at the latest) at a frame; 0 when the
// channel is not remapped.
double RemapChannelPercent(ChannelHeader* channel, double frame);

// Stores the value at the frame as current value: 1 when it changed, 0 otherwise or when the
// channel has no ChannelInfo or value storage.
int32_t UpdateChannelGen(ChannelHeader* channel, double frame);
// Stores the value at the frame as current value on the channel and every descendant that has
// value storage.
void UpdateChannels(ChannelHeader* channel, double frame);

// The segment search: the last key whose frame is at or before `frame`, for a frame between
// the first and last key frames. Comparisons (tests, benchmarks) put their own search in
// place of ours through GetUnmappedChannelValueWith; everything else is shared.
using ChannelSegmentSearch = const ChannelData* (*)(const ChannelHeader* channel, double frame);
// Our search: the walk itself for a channel with few keys; otherwise the channel's key index,
// through its run of frames (stepping through the run, or halving a long one), the key found
// checked against the key list.
const ChannelData* FindChannelSegment(const ChannelHeader* channel, double frame);
double GetUnmappedChannelValueWith(ChannelHeader* channel, double frame, int32_t async,
                                   ChannelSegmentSearch search);

// Key insertion and deletion (channels/key_insertion.cpp). Frames of keys are whole frames.

// Tags of the insertion tag lists.
inline constexpr uint32_t kKeyTagFlags = 0x11000;  // insertion flags below
inline constexpr uint32_t kKeyTagValue = 0x11001;  // const double*: the key's value
// Insertion flags.
inline constexpr uint32_t kInsertForce = 0x1;     // also into a channel that is not animatable
inline constexpr uint32_t kInsertNoRecalc = 0x2;  // the caller recalculates the coefficients
inline constexpr uint32_t kInsertEvaluate = 0x4;  // the value is the channel's at the frame
inline constexpr uint32_t kInsertRemapped = 0x8;  // the frame is remapped already

// The key at exactly `frame`; the first key after it; the last key before it. Null when none.
ChannelData* GetKeyframe(ChannelHeader* channel, int32_t frame);
ChannelData* GetNextKeyframe(ChannelHeader* channel, int32_t frame);
ChannelData* GetPrevKeyframe(ChannelHeader* channel, int32_t frame);

// Inserts a key (and one on each linked sibling) at the remapped frame, or sets the value of
// the key there. The key, or null when refused (operator, not animatable, remapped frame
// outside 32 bits) or when it could not be allocated.
ChannelData* InsertKeyframe(ChannelHeader* channel, int32_t frame, const TagItem* tags);
// The same, keeping the curve's shape: a new key splits the segment it falls into.
ChannelData* BaseInsertKeyframe(ChannelHeader* channel, int32_t frame, const TagItem* tags);

namespace key_tags_detail {
template <typename T>
uintptr_t TagData(T value) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<uintptr_t>(value);
  else
    return static_cast<uintptr_t>(value);
}
// Fills a tag list from tag, value, ..., 0: every value keeps its own type until it is stored.
template <typename... Rest>
std::array<TagItem, sizeof...(Rest) / 2 + 1> MakeTags(uint32_t tag, Rest... rest) {
  static_assert(sizeof...(Rest) % 2 == 0, "tag, value pairs ended by 0");
  const uintptr_t words[] = {tag, TagData(rest)...};
  std::array<TagItem, sizeof...(Rest) / 2 + 1> items{};
  for (size_t i = 0; i + 1 < sizeof(words) / sizeof(words[0]); i += 2)
    items[i / 2] = TagItem{static_cast<uint32_t>(words[i]), words[i + 1]};
  items.back() = TagItem{TAG_DONE, 0};
  return items;
}
}  // namespace key_tags_detail

// InsertKeyframe(channel, frame, tag, value, ..., 0).
template <typename... Rest>
ChannelData* InsertKeyframe(ChannelHeader* channel, int32_t frame, uint32_t tag, Rest... rest) {
  const auto tags = key_tags_detail::MakeTags(tag, rest...);
  return InsertKeyframe(channel, frame, tags.data());
}
template <typename... Rest>
ChannelData* BaseInsertKeyframe(ChannelHeader* channel, int32_t frame, uint32_t tag,
                                Rest... rest) {
  const auto tags = key_tags_detail::MakeTags(tag, rest...);
  return BaseInsertKeyframe(channel, frame, tags.data());
}

// Sets the value at a frame as editors do: a key in animate mode (or on a channel that is not
// animatable), otherwise every key moves so that the curve passes through the value.
void NewInsertKeyframe(ChannelHeader* channel, int32_t frame, double value);
// The same with the current value.
void NewInsertKeyframe(ChannelHeader* channel, int32_t frame);

// Deletes the key at the frame (and on the linked siblings), keeping the neighbours' tangents.
void DeleteKeyframe(ChannelHeader* channel, int32_t frame);
void FreeChannelKeys(ChannelHeader* channel);
void OffsetChannel(ChannelHeader* channel, double delta);
// 1, or 0 when a key could not be allocated (the target then has no keys).
int32_t CloneChannel(const ChannelHeader* source, ChannelHeader* target);
// Folders of the same shape, children matched pairwise by exact name; 0 at the first mismatch,
// what was copied before it staying.
int32_t CopyChannels(const ChannelHeader* source, ChannelHeader* target, int32_t notify);
void ResetChannels(ChannelHeader* channel, int32_t notify);

// The remap channel's keys rebuilt from its remapped siblings' keys.
void ResetRemapChannel(ChannelHeader* remapChannel);
// Bakes `periods` periods of extrapolation into keys.
void ConvertChannelInExtrapolation(ChannelHeader* channel, int32_t periods);
void ConvertChannelOutExtrapolation(ChannelHeader* channel, int32_t periods);
