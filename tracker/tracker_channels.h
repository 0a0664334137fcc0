#pragma once

#include <cstdint>

#include "channels/channel.h"

// The tracker's own channel kinds. They differ from the general kinds only in their static
// ChannelInfo, which the palettes, the timeline and the curve editor use to present and clamp
// the values. Each has the value form and the copy form, both also with a string-table name.
//
// Main thread only.
#define ZP_TRACKER_CHANNEL_KIND(Kind, InfoName)                                              \
  class Kind : public ZPChannel {                                                            \
   public:                                                                                   \
    Kind(ZPChannelFolder* parent, const char* name, double value, int32_t defaultKeyframing, \
         uint32_t id);                                                                       \
    Kind(ZPChannelFolder* parent, uint32_t nameId, double value, int32_t defaultKeyframing,  \
         uint32_t id);                                                                       \
    Kind(ZPChannelFolder* parent, const char* name, const Kind& source);                    \
    Kind(ZPChannelFolder* parent, uint32_t nameId, const Kind& source);                     \
    Kind(const Kind&) = delete;                                                              \
    Kind& operator=(const Kind&) = delete;                                                   \
    ~Kind() override = default;                                                              \
    using ZPChannel::CloneSub;                                                               \
    ZPChannelBase* CloneSub(ZPChannelFolder* parent, const char* name) const override;      \
    static ChannelInfo InfoName;                                                             \
  }

// Positions and offsets: the double channel's record.
ZP_TRACKER_CHANNEL_KIND(ChannelTrans, _trans);
// Box sizes: at least 8. The limits flag stays clear; evaluation clamps all the same.
ZP_TRACKER_CHANNEL_KIND(ChannelSize, _size);
// Tolerance and confidence: the percent record with a finer step.
ZP_TRACKER_CHANNEL_KIND(ChannelPercentHigh, _percent);
// The reference type: 1 fixed, 2 adaptive. The string-id value form and the named copy form
// (so every clone) fill the record's value names from string 5658.
ZP_TRACKER_CHANNEL_KIND(ChannelRefMode, _refMode);

#undef ZP_TRACKER_CHANNEL_KIND
