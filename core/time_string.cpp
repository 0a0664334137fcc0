/*
 * Turns clock times into fixed-format text by hand, and passes frame times to the platform's
 * timecode functions with the unit preference looked up on each call. Clock text is cut to the
 * caller's buffer.
 */
#include "core/time_string.h"

#include <cstring>
#include <string>

#include "core/preference_manager.h"
#include "platform/kw/number_text.h"
#include "platform/kw/timecode.h"

namespace {

KWTimeUnits CurrentTimeUnits() {
  const ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  if (prefs == nullptr || prefs->TimeUnits == nullptr) return kTimeUnitsTimecode;
  return *prefs->TimeUnits;
}

void CopyCut(char* text, size_t size, const std::string& value) {
  const size_t length = value.size() < size ? value.size() : size - 1;
  std::memcpy(text, value.data(), length);
  text[length] = '\0';
}

}  // namespace

void TimetToStringZP(char* text, size_t size, const time_t& when) {
  if (text == nullptr || size == 0) return;
  // Emptied first, so a failed conversion still leaves a terminated text.
  text[0] = '\0';
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return;
  // Hour 0 becomes 12 and 13 becomes 1; AM or PM comes from the 24-hour value.
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  std::string result;
  kw::AppendInt(result, local.tm_mon + 1);
  result += '/';
  kw::AppendInt(result, local.tm_mday);
  result += '/';
  // Widened before the addition, as a very large tm_year plus 1900 could overflow an int.
  kw::AppendInt(result, static_cast<int64_t>(local.tm_year) + 1900);
  result += ' ';
  kw::AppendInt(result, hour);
  result += ':';
  if (local.tm_min < 10) result += '0';
  kw::AppendInt(result, local.tm_min);
  result += local.tm_hour < 12 ? " AM" : " PM";
  CopyCut(text, size, result);
}

void TimecodeToStringZP(char* text, size_t size, const KWTimeValue* time, int32_t option) {
  TimecodeToStringKW(text, size, time, CurrentTimeUnits(), option);
}

int32_t StringToTimecodeZP(const char* text, double rate, int32_t option) {
  return StringToTimecodeKW(text, rate, CurrentTimeUnits(), option);
}
