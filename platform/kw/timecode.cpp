/*
 * Turns frame numbers into the text a user sees and typed text back into frame numbers. Both
 * directions take the nominal rate and drop count from CountingOf, so the label arithmetic of
 * TimecodeText and ReadTimecode must stay exact inverses. Work is done on 64-bit frame counts; the
 * reader narrows to 32 bits only after a range check. Signs are handled by the two public
 * functions, so the helpers below them see magnitudes.
 */
#include "platform/kw/timecode.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "platform/kw/ascii.h"
#include "platform/kw/number_text.h"

namespace {

constexpr int64_t kMaxFrame = std::numeric_limits<int32_t>::max();
// Frame rates beyond this are not video; the bound keeps every sum below in 64 bits.
constexpr int64_t kMaxNominalRate = 100000;
// A field of more digits cannot be a valid part of a 32-bit frame count.
constexpr size_t kMaxFieldDigits = 10;

// How a rate is counted in timecode.
struct TimecodeRate {
  int64_t nominal = 30;
  // Frame labels skipped at the start of each minute but every tenth; 0 for non-drop.
  int64_t dropPerMinute = 0;
};

TimecodeRate CountingOf(double rate) {
  TimecodeRate counting;
  // Written as a negation so that NaN lands here too; a nominal of at least 1 keeps the divisions
  // in TimecodeText defined.
  if (!(rate >= 1.0)) {
    counting.nominal = 1;
    return counting;
  }
  const double rounded = std::round(rate);
  counting.nominal = rounded > static_cast<double>(kMaxNominalRate) ? kMaxNominalRate
                                                                    : static_cast<int64_t>(rounded);
  // The tolerance takes in 30000/1001 (29.97003) but leaves an exact 30 as non-drop.
  if (std::fabs(rate - 29.97) < 0.01) counting.dropPerMinute = 2;
  if (std::fabs(rate - 59.94) < 0.01) counting.dropPerMinute = 4;
  return counting;
}

bool KnownUnits(KWTimeUnits units) {
  return units == kTimeUnitsTimecode || units == kTimeUnitsFrames || units == kTimeUnitsFramesBias1;
}

// The whole frame of a time, kept within ±(2^31 - 1) so that its magnitude and the
// FramesBias1 number both stay readable; NaN counts as frame 0.
int64_t WholeFrame(double value) {
  // Only NaN differs from itself; it has to go before the cast, as the two clamps below would let
  // it through.
  if (!(value == value)) return 0;
  const double whole = std::floor(value);
  if (whole >= static_cast<double>(kMaxFrame)) return kMaxFrame;
  if (whole <= -static_cast<double>(kMaxFrame)) return -kMaxFrame;
  return static_cast<int64_t>(whole);
}

void AppendTwoDigits(std::string& out, int64_t value) {
  if (value < 10) out += '0';
  kw::AppendInt(out, value);
}

// The label of frame `frame` (not negative): drop-frame counting adds back the labels that
// the frames before it skipped.
std::string TimecodeText(int64_t frame, const TimecodeRate& counting) {
  const int64_t n = counting.nominal;
  const int64_t drop = counting.dropPerMinute;
  if (drop != 0) {
    // At nominal 30 with 2 dropped, ten minutes hold 18000 - 18 = 17982 frames and a dropping
    // minute 1798.
    const int64_t perTenMinutes = n * 600 - drop * 9;
    const int64_t perMinute = n * 60 - drop;
    const int64_t tens = frame / perTenMinutes;
    const int64_t rest = frame % perTenMinutes;
    frame += drop * 9 * tens;
    // The first minute of each ten keeps all its labels, so it is longer by `drop`; subtracting
    // that first lines up the division. Frame 1799 adds nothing and reads 00:00:59;29, while frame
    // 1800 gives 1798 / 1798 = 1, becomes 1802 and reads 00:01:00;02.
    if (rest > drop) frame += drop * ((rest - drop) / perMinute);
  }
  const int64_t frames = frame % n;
  const int64_t seconds = (frame / n) % 60;
  const int64_t minutes = (frame / (n * 60)) % 60;
  const int64_t hours = frame / (n * 3600);
  std::string text;
  AppendTwoDigits(text, hours);
  text += ':';
  AppendTwoDigits(text, minutes);
  text += ':';
  AppendTwoDigits(text, seconds);
  text += drop != 0 ? ';' : ':';
  AppendTwoDigits(text, frames);
  return text;
}

std::optional<int64_t> ReadDigits(std::string_view digits) {
  if (digits.empty() || digits.size() > kMaxFieldDigits) return std::nullopt;
  int64_t value = 0;
  for (const char c : digits) {
    if (!kw::IsDigitASCII(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool IsSeparator(char c) { return c == ':' || c == ';'; }

// The frame a label of 2 to 4 fields stands for; the leading field may exceed its unit.
std::optional<int64_t> ReadTimecode(std::string_view text, const TimecodeRate& counting) {
  int64_t fields[4] = {0, 0, 0, 0};
  int count = 0;
  size_t start = 0;
  while (true) {
    size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    // Checked before the store, so a fifth field is refused instead of written past the array.
    if (count == 4) return std::nullopt;
    // An empty field fails in ReadDigits, which refuses "1::2" and a trailing separator.
    const std::optional<int64_t> field = ReadDigits(text.substr(start, end - start));
    if (!field) return std::nullopt;
    fields[count++] = *field;
    if (end == text.size()) break;
    start = end + 1;
  }
  if (count < 2) return std::nullopt;

  // Right-align: the last field is always the frames.
  int64_t hms[4] = {0, 0, 0, 0};
  // "1:15" becomes {0, 0, 1, 15}, which at nominal 30 is frame 45.
  for (int i = 0; i < count; ++i) hms[4 - count + i] = fields[i];
  const int64_t n = counting.nominal;
  const int leading = 4 - count;
  if (hms[3] >= n) return std::nullopt;
  // `leading` is the index of the first typed field, the one allowed to overflow: "90:00" is 90
  // seconds, but "1:90:00" is refused.
  if (hms[2] >= 60 && leading != 2) return std::nullopt;
  if (hms[1] >= 60 && leading != 1) return std::nullopt;

  const int64_t totalMinutes = hms[0] * 60 + hms[1];
  int64_t frame = ((totalMinutes * 60) + hms[2]) * n + hms[3];
  if (counting.dropPerMinute != 0) {
    // Every minute but each tenth skipped labels: 11 minutes count 11 - 1 = 10 times.
    frame -= counting.dropPerMinute * (totalMinutes - totalMinutes / 10);
    if (frame < 0) return std::nullopt;
  }
  return frame;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && kw::IsSpaceASCII(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && kw::IsSpaceASCII(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

void TimecodeToStringKW(char* text, size_t size, const KWTimeValue* time, KWTimeUnits units,
                        int32_t) {
  if (text == nullptr || size == 0) return;
  text[0] = '\0';
  if (time == nullptr) return;
  const int64_t frame = WholeFrame(time->value);
  std::string result;
  if (units == kTimeUnitsFrames) {
    kw::AppendInt(result, frame);
  } else if (units == kTimeUnitsFramesBias1) {
    kw::AppendInt(result, frame + 1);
  } else {
    // The sign is written apart because TimecodeText needs a magnitude. Rounding down comes first,
    // so -0.5 is frame -1 and reads "-00:00:00:01".
    if (frame < 0) result += '-';
    result += TimecodeText(frame < 0 ? -frame : frame, CountingOf(time->rate));
  }
  const size_t length = result.size() < size ? result.size() : size - 1;
  std::memcpy(text, result.data(), length);
  text[length] = '\0';
}

int32_t StringToTimecodeKW(std::string_view text, double rate, KWTimeUnits units, int32_t) {
  if (!KnownUnits(units)) units = kTimeUnitsTimecode;
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::optional<int64_t> frame;
  int64_t bias = 0;
  // A separator decides the reading, whatever the units; the bias therefore applies to plain
  // numbers only.
  if (text.find_first_of(":;") != std::string_view::npos) {
    frame = ReadTimecode(text, CountingOf(rate));
  } else {
    frame = ReadDigits(text);
    if (units == kTimeUnitsFramesBias1) bias = 1;
  }
  if (!frame) return 0;
  // The sign goes on before the bias, mirroring the writer: "-5" in FramesBias1 is frame -6, which
  // is written as -6 + 1.
  const int64_t signedFrame = (negative ? -*frame : *frame) - bias;
  if (signedFrame > kMaxFrame || signedFrame < -kMaxFrame - 1) return 0;
  return static_cast<int32_t>(signedFrame);
}

int32_t StringToTimecodeKW(const char* text, double rate, KWTimeUnits units, int32_t option) {
  if (text == nullptr) return 0;
  return StringToTimecodeKW(std::string_view(text, std::strlen(text)), rate, units, option);
}
