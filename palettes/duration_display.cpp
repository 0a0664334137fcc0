/*
 * Turns the range's end plus one frame, or the current time, into timecode text, and does nothing
 * when time, rate and units match the last update and no redraw is forced.
 */
#include "palettes/duration_display.h"

#include "core/time_string.h"
#include "platform/kw/time_value.h"
#include "platform/kw/timecode.h"

bool ZPDurationDisplay::Update(double end, double current, double rate, int32_t units,
                               bool force) {
  const double time = showDuration_ ? end + 1.0 : current;
  if (!force && shown_ && time == time_ && rate == rate_ && units == units_)
    return false;
  shown_ = true;
  time_ = time;
  rate_ = rate;
  units_ = units;
  char text[kTimecodeTextSize] = {};
  const KWTimeValue value{time, rate};
  TimecodeToStringZP(text, sizeof(text), &value, showDuration_ ? 1 : 0);
  text_ = text;
  return true;
}
