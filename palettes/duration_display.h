#pragma once

#include <cstdint>
#include <string>

// The model under the frame controls' duration display: the end of the time range + 1 frame
// (or, without the duration flag, the current time) as text in the user's "TimeUnits". It
// keeps what it showed last, so a plain update with nothing changed draws nothing.
class ZPDurationDisplay {
 public:
  explicit ZPDurationDisplay(bool showDuration) : showDuration_(showDuration) {}

  // Takes the time range's end, the current time (in frames), the frame rate and the units;
  // answers true when the shown text must be drawn again (always with `force`).
  bool Update(double end, double current, double rate, int32_t units, bool force);
  const std::string& GetText() const { return text_; }
  bool ShowsDuration() const { return showDuration_; }

 private:
  bool showDuration_;
  bool shown_ = false;
  double time_ = 0.0;
  double rate_ = 0.0;
  int32_t units_ = 0;
  std::string text_;
};
