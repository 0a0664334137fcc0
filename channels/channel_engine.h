#pragma once

#include <cstdint>

#include "channels/channel_header.h"

// The channel engine: segment coefficients, evaluation, extrapolation and time remapping over
// the records of channels/channel_header.h.
//
// Evaluation reads the records and takes no lock; it allocates nothing. Edits (and so the
// coefficient rebuild) belong to the main thread, and no evaluation may run while one is under
// way.

// Interpolation kinds of a key (the segment that starts at it).
enum ChannelIpolMethod : uint16_t {
  kIpolLinear = 1,
  kIpolCubic = 2,
  kIpolCatMull = 3,
  kIpolConstant = 4,
  kIpolBezier = 6,
  kIpolHermite = 8,
};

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
// Our search: binary search through the channel's key index, checked against the key list.
const ChannelData* FindChannelSegment(const ChannelHeader* channel, double frame);
double GetUnmappedChannelValueWith(ChannelHeader* channel, double frame, int32_t async,
                                   ChannelSegmentSearch search);
