#pragma once

#include <cstdint>

class ChannelHeader;
class Timeline;
struct ChannelData;
struct KWCustomEvent;

// The timeline's edits of channels: keys added, deleted, moved and eased, values offset in the
// graph, the time cursor dragged. Every edit ends with the timeline's change step on each
// channel it touched; undo records are taken by the callers, unless said here.
//
// Main thread only.

// Undo names.
inline constexpr uint32_t kStrAddKeyframe = 5946;
inline constexpr uint32_t kStrResetTangents = 5947;
inline constexpr uint32_t kStrInterpolation = 5949;
inline constexpr uint32_t kStrShiftInTime = 5953;

// A key at the current time on every selected row that can take one (time-based rows in
// time-based mode, normalised-time rows otherwise), each selected; one undo step.
void TLAddKeyframe(Timeline* timeline);
// A key at `frame` of `channel` (its parent recorded for undo); null for a channel without a
// value or animation.
ChannelData* TLInsertKeyAtFrame(Timeline* timeline, ChannelHeader* channel, int32_t frame);
// Deletes every selected key (and the expression of a selected expression text).
void TLDeleteSelectedKeys(Timeline* timeline);
// Every selected key back to eases 1 and slopes 0; one undo step.
void TLResetTangents(Timeline* timeline);
// Every selected key takes the interpolation kind `kind`, whatever kind each had; one undo
// step. Nothing (and no step) when every selected key has that kind already. The palette's
// cycle and the keys' context menu both set kinds through this.
void TLSetSelectedKeysInterpolation(Timeline* timeline, uint16_t kind);
// The in and out ease of the key at `frame` (of every linked sibling's key there instead).
void TLSetKeyEase(Timeline* timeline, ChannelHeader* channel, int32_t frame, double in,
                  double out);
// The graph's value drag: every selected key (or value) lowered by `dv` in the dragged
// channel's display units, within the channel's limits.
void TLOffsetSelectedValues(Timeline* timeline, double dv);
// Forgets the keys the graph drew.
void TLClearGraphKeyList(Timeline* timeline);
// One move of a time-cursor drag: widens or narrows the sound scrub window when the pointer
// moves mostly vertically while scrubbing, else moves the time by the pointer's travel.
void TLScrubTime(Timeline* timeline, const KWCustomEvent* event);

