#include "timeline/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/preference_manager.h"
#include "core/time_string.h"
#include "platform/kw/number_text.h"
#include "platform/kw/timecode.h"
#include "timeline/timeline_geometry.h"

namespace {

void CopyCut(char* buffer, size_t size, const std::string& text) {
  if (size == 0) return;
  const size_t length = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

KWTimeUnits UserTimeUnits() {
  const ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  if (prefs == nullptr || prefs->TimeUnits == nullptr) return kTimeUnitsTimecode;
  return *prefs->TimeUnits;
}

}  // namespace

Timeline::~Timeline() = default;

void Timeline::WorkspaceClose() { currentFrame_ = 0; }

void Timeline::TimecodeToString(char* buffer, int32_t frame, size_t size) const {
  if (buffer == nullptr || size == 0) return;
  if (!IsTimeBased()) {
    std::string text;
    kw::AppendInt(text, frame);
    text += '%';
    CopyCut(buffer, size, text);
    return;
  }
  const double rate = TLFrameRate();
  if (UserTimeUnits() != kTimeUnitsTimecode) {
    const KWTimeValue time{static_cast<double>(frame), rate};
    TimecodeToStringZP(buffer, size, &time, 0);
    return;
  }
  // Timecode labels drop their leading zero fields ("00:00:01:15" shows as "01:15"), but
  // never more than the hours and minutes; the sign is put back in front.
  const double absolute = std::fabs(static_cast<double>(frame));
  const KWTimeValue time{absolute, rate};
  char formatted[kTimecodeTextSize];
  TimecodeToStringZP(formatted, sizeof(formatted), &time, 0);
  const size_t first = std::strcspn(formatted, "123456789");
  const size_t drop = std::min<size_t>(first, 6);
  std::string text = frame < 0 ? "-" : "";
  text += formatted + std::min(drop, std::strlen(formatted));
  CopyCut(buffer, size, text);
}
