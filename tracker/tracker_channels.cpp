/*
 * Defines the four kinds of animated channel a tracker is built from: positions and offsets, box
 * sizes, percentages and the reference mode. Each kind is a thin layer over ZPChannel that adds
 * one static ChannelInfo record with its limits and display settings. The value constructors hand
 * the base the address of that record, so a change to it reaches every channel built on it. Copies
 * are made from a source channel, and CloneSub lets the base class duplicate a channel without
 * knowing its kind.
 */
#include "tracker/tracker_channels.h"

#include <new>

#include "platform/kw/strings.h"

namespace {

constexpr int32_t kRefModeNamesString = 5658;

// The copying constructors pass the base a text, not an id, so an id has to be looked up first.
const char* NameText(uint32_t nameId) { return GetStringKW(static_cast<int32_t>(nameId)); }

}  // namespace

// Limits and display: flags, min, max, digits, unit, value base, add, mul, scale, step, shift
// step, names.
ChannelInfo ChannelTrans::_trans{.min = -1e30, .max = 1e30, .decDigits = 2, .valueBase = 50,
                                 .valueMul = 1, .valueScale = 1, .step = 1, .shiftStep = 50};
// The lower limit equals ZPTracker::kMinBoxSize, but the upper one is far above kMaxBoxSize: a
// typed 1e30 is within the limits here, so sizes must go through ZPTracker::BoxSize before they
// become integers.
ChannelInfo ChannelSize::_size{.min = 8, .max = 1e30, .decDigits = 2, .valueBase = 50,
                               .valueMul = 1, .valueScale = 1, .step = 1, .shiftStep = 50};
// Values are fractions from 0 to 1, so code that writes 50 percent must store 0.5; one step of
// 0.01 is one percent.
ChannelInfo ChannelPercentHigh::_percent{.infoFlags = 1, .min = 0, .max = 1, .padChar = '%',
                                         .valueBase = 25, .valueMul = 200, .valueScale = 0.5,
                                         .step = 0.01, .shiftStep = 0.1};
// The limits are the two modes, ZPTracker::kRefFixed (1) and kRefAdaptive (2); a new mode needs a
// higher max as well as a name.
ChannelInfo ChannelRefMode::_refMode{.infoFlags = 1, .min = 1, .max = 2, .decDigits = 0,
                                     .valueBase = 50, .valueMul = 50, .valueScale = 1,
                                     .step = 1, .shiftStep = 50};

// CloneSub answers null when memory runs out instead of throwing, so its callers must check the
// result.
#define ZP_TRACKER_CHANNEL_KIND_DEFINITIONS(Kind, InfoName)                                   \
  Kind::Kind(ZPChannelFolder* parent, const char* name, double value, int32_t keyframing,    \
             uint32_t id)                                                                     \
      : ZPChannel(parent, name, value, &InfoName, keyframing, id) {}                          \
  Kind::Kind(ZPChannelFolder* parent, const char* name, const Kind& source)                   \
      : ZPChannel(parent, name, source) {}                                                    \
  Kind::Kind(ZPChannelFolder* parent, uint32_t nameId, const Kind& source)                    \
      : ZPChannel(parent, NameText(nameId), source) {}                                        \
  ZPChannelBase* Kind::CloneSub(ZPChannelFolder* parent, const char* name) const {            \
    return new (std::nothrow) Kind(parent, name, *this);                                      \
  }

// ChannelRefMode is left out of this list because some of its constructors have a body that fills
// in the mode names.
ZP_TRACKER_CHANNEL_KIND_DEFINITIONS(ChannelTrans, _trans)
ZP_TRACKER_CHANNEL_KIND_DEFINITIONS(ChannelSize, _size)
ZP_TRACKER_CHANNEL_KIND_DEFINITIONS(ChannelPercentHigh, _percent)

#undef ZP_TRACKER_CHANNEL_KIND_DEFINITIONS

ChannelTrans::ChannelTrans(ZPChannelFolder* parent, uint32_t nameId, double value,
                           int32_t keyframing, uint32_t id)
    : ZPChannel(parent, nameId, value, &_trans, keyframing, id) {}
ChannelSize::ChannelSize(ZPChannelFolder* parent, uint32_t nameId, double value,
                         int32_t keyframing, uint32_t id)
    : ZPChannel(parent, nameId, value, &_size, keyframing, id) {}
ChannelPercentHigh::ChannelPercentHigh(ZPChannelFolder* parent, uint32_t nameId, double value,
                                       int32_t keyframing, uint32_t id)
    : ZPChannel(parent, nameId, value, &_percent, keyframing, id) {}

// The reference mode's names come from the string table, which is loaded after the static
// record is made; the constructors every tracker uses fill them in.
ChannelRefMode::ChannelRefMode(ZPChannelFolder* parent, const char* name, double value,
                               int32_t keyframing, uint32_t id)
    : ZPChannel(parent, name, value, &_refMode, keyframing, id) {}
ChannelRefMode::ChannelRefMode(ZPChannelFolder* parent, uint32_t nameId, double value,
                               int32_t keyframing, uint32_t id)
    : ZPChannel(parent, nameId, value, &_refMode, keyframing, id) {
  // The record is shared, so this one assignment names the modes for every channel that uses it;
  // repeating it for each new tracker does no harm.
  _refMode.enumNames = GetStringKW(kRefModeNamesString);
}
ChannelRefMode::ChannelRefMode(ZPChannelFolder* parent, const char* name,
                               const ChannelRefMode& source)
    : ZPChannel(parent, name, source) {
  _refMode.enumNames = GetStringKW(kRefModeNamesString);
}
ChannelRefMode::ChannelRefMode(ZPChannelFolder* parent, uint32_t nameId,
                               const ChannelRefMode& source)
    : ZPChannel(parent, NameText(nameId), source) {}
ZPChannelBase* ChannelRefMode::CloneSub(ZPChannelFolder* parent, const char* name) const {
  // A text name selects the constructor that also sets the mode names.
  return new (std::nothrow) ChannelRefMode(parent, name, *this);
}
