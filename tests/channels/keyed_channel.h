/*
 * Builds a channel's key list by hand, without InsertKeyframe, and evaluates it through
 * GetChannelValue.
 */
#pragma once

#include <limits>

#include "channels/channel_engine.h"
#include "channels/channel_header.h"

// A bare value channel with unbounded limits whose keys a test appends in order.
class KeyedChannel {
 public:
  KeyedChannel() {
    info.min = -std::numeric_limits<double>::infinity();
    info.max = std::numeric_limits<double>::infinity();
    header.info = &info;
    header.value = &current;
  }

  // Links the key at the tail without sorting or rebuilding coefficients. Callers append in frame
  // order and call the engine's recalculation themselves when the curve needs it.
  ChannelData* Add(int32_t frame, double value, uint16_t kind = kIpolLinear) {
    auto* key = new ChannelData;
    key->frame = frame;
    key->value = value;
    key->interpolation = kind;
    key->tanMul1 = 1.0f;
    key->tanMul2 = 1.0f;
    AddTail(&header.keys, key);
    return key;
  }
  ChannelData* Key(int32_t index) {
    return static_cast<ChannelData*>(List_Entry(&header.keys, index));
  }
  double At(double frame) { return GetChannelValue(&header, frame, 0); }

  ChannelInfo info;
  double current = 0;
  ChannelHeader header;
};
