/*
 * Converts between frame numbers and the text of a field, using the units, rate and option of the
 * caller's record. Writing and reading share one formatter, which lets the reader check a zero
 * result against the exact text that frame 0 would show.
 */
#include "platform/ui/time_field.h"

#include <charconv>
#include <string>
#include <string_view>

#include "platform/ui/gadget_palette.h"

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

std::string Format(int32_t frame, const KWTimeFieldRecord& record) {
  char text[kTimecodeTextSize];
  const KWTimeValue time{static_cast<double>(frame), record.rate};
  TimecodeToStringKW(text, sizeof(text), &time, record.units, record.option1);
  return text;
}

}  // namespace

void SetTimeFieldKW(uint32_t id, int32_t frame, const KWTimeFieldRecord& record) {
  SetGadgetTextKW(id, Format(frame, record).c_str());
}

bool ParseTimeFieldTextKW(const char* text, const KWTimeFieldRecord& record, int32_t* frame) {
  if (text == nullptr || frame == nullptr)
    return false;
  const int32_t parsed = StringToTimecodeKW(text, record.rate, record.units, record.option1);
  // The reader answers 0 both for frame 0 and for text it cannot read: frame 0 is taken only
  // from a text that writes it.
  if (parsed == 0) {
    const std::string_view trimmed = Trim(text);
    std::string_view digits = trimmed;
    // std::from_chars takes no leading plus, so the sign is dropped first.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
      digits.remove_prefix(1);
    int64_t number = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The number must reach the end of the text: "0x" stops early and fails.
    const bool plain = error == std::errc() && end == digits.data() + digits.size();
    // Where frame 0 counts as 1, a plain "1" passes; in other units "0" and "+0" do. "abc" fails
    // both tests and leaves the caller's frame unchanged.
    const int64_t zero = record.units == kTimeUnitsFramesBias1 ? 1 : 0;
    if (trimmed != Format(0, record) && !(plain && number == zero))
      return false;
  }
  *frame = parsed;
  return true;
}

bool GetTimeFieldKW(uint32_t id, const KWTimeFieldRecord& record, int32_t* frame) {
  return ParseTimeFieldTextKW(GetGadgetTextKW(id), record, frame);
}
