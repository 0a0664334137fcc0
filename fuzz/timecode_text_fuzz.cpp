// Reads arbitrary text as a time in every unit and rate, and checks that whatever frame it
// reads is written and read back unchanged. Input: one byte for the units, one for the rate,
// the rest is the text.

#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz/fuzz_entry.h"
#include "platform/kw/timecode.h"

namespace {

// Common rates, the drop-frame ones, and rates no clip has (none, negative, huge, NaN).
constexpr double kRates[] = {
    24.0, 25.0, 30.0, 29.97, 59.94, 23.976, 30000.0 / 1001.0,
    60.0, 1.0,  0.0,  -25.0, 1e12,  0.4,    std::numeric_limits<double>::quiet_NaN()};

void CheckRoundTrip(int32_t frame, double rate, KWTimeUnits units) {
  // The writer keeps frames within ±(2^31 - 1); the one frame beyond is not written back.
  if (frame == std::numeric_limits<int32_t>::min()) return;
  char text[kTimecodeTextSize];
  const KWTimeValue time{static_cast<double>(frame), rate};
  TimecodeToStringKW(text, sizeof(text), &time, units, 0);
  if (StringToTimecodeKW(text, rate, units, 0) != frame) std::abort();
}

}  // namespace

VANDREL_FUZZ_TARGET(timecode_text) {
  if (size < 2) return 0;
  const auto units = static_cast<KWTimeUnits>(data[0] % 5);
  const double rate = kRates[data[1] % (sizeof(kRates) / sizeof(kRates[0]))];
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  const int32_t frame = StringToTimecodeKW(text, rate, units, 0);
  // The same text up to its first NUL, through the C-string entry.
  const std::string terminated(text);
  const int32_t again = StringToTimecodeKW(terminated.c_str(), rate, units, 0);
  if (text.find('\0') == std::string_view::npos && again != frame) std::abort();

  CheckRoundTrip(frame, rate, units);
  return 0;
}
