#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/kw/time_value.h"

// Room for every text TimetToStringZP writes, its NUL included (a 64-bit time's year has at
// most 11 characters).
inline constexpr size_t kTimetTextSize = 32;

// The local date and time of `when` as "month/day/year hour:minutes AM|PM" on the 12-hour
// clock ("1/2/2005 12:05 AM"), at most size - 1 characters. A time the C library cannot
// convert writes an empty text.
void TimetToStringZP(char* text, size_t size, const time_t& when);

// A time as text in the user's "TimeUnits" (Timecode when there is no preference manager);
// `option` is passed on to the platform's formatter. At most size - 1 characters; a size of
// kTimecodeTextSize always holds the whole text.
void TimecodeToStringZP(char* text, size_t size, const KWTimeValue* time, int32_t option);
// The frame number `text` stands for at `rate` in the user's "TimeUnits"; 0 for text that
// does not parse.
int32_t StringToTimecodeZP(const char* text, double rate, int32_t option);
