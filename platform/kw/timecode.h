#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/kw/time_value.h"

// Times as text in the unit the user chose.
//
// Timecode: "HH:MM:SS:FF", counted at the frame rate rounded to a whole number (23.976 counts
// 24 frames a second); at 29.97 and 59.94 the drop-frame count "HH:MM:SS;FF", which skips the
// first 2 (4) frame labels of every minute but each tenth so that the labels keep pace with
// the clock. Frames: the whole frame. FramesBias1: the whole frame + 1, for users who count
// from 1. A negative time has a leading "-". The whole frame of a time is its value rounded
// down.

enum KWTimeUnits : int32_t {
  kTimeUnitsTimecode = 1,
  kTimeUnitsFrames = 2,
  kTimeUnitsFramesBias1 = 3,
};

// Room for every text TimecodeToStringKW writes, its NUL included.
inline constexpr size_t kTimecodeTextSize = 32;

// Writes `time` in `units` into `text` (at most size - 1 characters and a NUL). Units outside
// the table write Timecode; a null time writes an empty text. `option` is passed on by the
// callers and selects nothing in these forms.
void TimecodeToStringKW(char* text, size_t size, const KWTimeValue* time, KWTimeUnits units,
                        int32_t option);

// Reads a frame number from `text` at `rate` in `units`: what TimecodeToStringKW writes, with
// either ':' or ';' as separators (2 to 4 fields, the leading one unbounded, the others below
// 60 and the frames below the rounded rate), an optional '+' or '-' (kept: "-5" in Frames
// is -5), blanks around it, or a plain whole number in any unit (a frame count, less 1 in
// FramesBias1). Text that does not parse, or a frame beyond 32 bits, answers 0. The text ends
// at its NUL (or the view's end); nothing past it is read. `option` as above.
int32_t StringToTimecodeKW(const char* text, double rate, KWTimeUnits units, int32_t option);
int32_t StringToTimecodeKW(std::string_view text, double rate, KWTimeUnits units, int32_t option);
