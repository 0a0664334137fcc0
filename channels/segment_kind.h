#pragma once

#include <cstdint>

#include "channels/channel_engine.h"
#include "channels/channel_header.h"

// The kind a segment is built and evaluated with, from its first key's kind and the channel's
// key count: two keys make every kind but constant, Bezier and Hermite a line; three keys make
// every kind but constant and linear a Bezier segment; with four keys or more a kind outside
// the table is a line. The stored kind is left as it is. The coefficient rebuild, the
// evaluation and every curve drawn go by this one rule, so that what is drawn is what renders.
inline uint16_t EffectiveSegmentKind(uint16_t kind, int64_t keyCount) {
  if (keyCount == 2) {
    if (kind == kIpolConstant || kind == kIpolBezier || kind == kIpolHermite) return kind;
    return kIpolLinear;
  }
  if (keyCount == 3) {
    if (kind == kIpolConstant || kind == kIpolLinear) return kind;
    return kIpolBezier;
  }
  switch (kind) {
    case kIpolConstant:
    case kIpolCubic:
    case kIpolBezier:
    case kIpolHermite:
      return kind;
    default:
      return kIpolLinear;
  }
}

// The same for the segment that starts at `key` (which has a next key): only the neighbours
// within two keys are looked at, which tell two, three and more keys apart.
inline uint16_t SegmentKindAt(const ChannelData* key) {
  const uint16_t kind = key->interpolation;
  // These keep their kind whatever the count: no neighbours need counting.
  if (kind == kIpolBezier || kind == kIpolLinear || kind == kIpolConstant) return kind;
  const ChannelData* next = key->NextKey();
  const ChannelData* before = key->PrevKey();
  const ChannelData* after = next != nullptr ? next->NextKey() : nullptr;
  int64_t count = 4;
  if (before == nullptr && after == nullptr)
    count = 2;
  else if (before == nullptr || after == nullptr)
    count = (before != nullptr ? before->PrevKey() : after->NextKey()) == nullptr ? 3 : 4;
  return EffectiveSegmentKind(kind, count);
}

// Whether the curve parameter of the segment starting at `key` comes from its time cubic
// (Bezier segments); the others run linearly in time.
inline bool SegmentUsesTimeCubic(const ChannelData* key) {
  return SegmentKindAt(key) == kIpolBezier;
}
