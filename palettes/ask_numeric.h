#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "platform/kw/tag_item.h"

class ChannelHeader;

// The modal numeric entry for up to three channels: each shown by its name in its display
// units (an enumerated channel as a choice of its value names), what is typed clamped to the
// channel's limits when a field is left, and every value written straight into its channel's
// current value when the user confirms. No key is set, no undo item recorded and no
// notification sent: the caller does what it needs once the answer is 1. Main thread only.

// Tag of AskNumeric's tag list: present (any value), the dialog has a Reset button.
inline constexpr uint32_t kAskNumericReset = 0x18000;

// Null and disabled channels are left out; with none left nothing is shown and the answer is 0.
// 1 when confirmed (values written), 0 when cancelled (nothing changed). A null prompt shows
// the standard one.
int32_t AskNumeric(const char* prompt, ChannelHeader* a, ChannelHeader* b, ChannelHeader* c,
                   const TagItem* tags);

namespace ask_numeric_detail {
template <typename T>
uintptr_t TagData(T value) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<uintptr_t>(value);
  else
    return static_cast<uintptr_t>(value);
}
}  // namespace ask_numeric_detail

// AskNumeric(prompt, a, b, c, tag, value, ..., 0): the pairs are copied into a tag list for the
// form above; every value keeps its own type until it is stored, and a list not ended by a
// lone 0 does not compile.
template <typename... Rest>
int32_t AskNumeric(const char* prompt, ChannelHeader* a, ChannelHeader* b, ChannelHeader* c,
                   uint32_t tag, Rest... rest) {
  static_assert(sizeof...(Rest) % 2 == 0, "tag, value pairs ended by 0");
  const uintptr_t words[] = {tag, ask_numeric_detail::TagData(rest)...};
  std::array<TagItem, sizeof...(Rest) / 2 + 1> tags{};
  for (size_t i = 0; i + 1 < sizeof(words) / sizeof(words[0]); i += 2)
    tags[i / 2] = TagItem{static_cast<uint32_t>(words[i]), words[i + 1]};
  tags.back() = TagItem{TAG_DONE, 0};
  return AskNumeric(prompt, a, b, c, tags.data());
}

// Stands in for the dialog while installed (tests script the user's answer with it, and code
// that must not open windows can answer for the user): it gets the three channels as given
// once at least one of them is asked for, and answers as AskNumeric does. Answers the hook
// that was installed.
using ZPAskNumericHook = int32_t (*)(const char* prompt, ChannelHeader* a, ChannelHeader* b,
                                     ChannelHeader* c);
ZPAskNumericHook SetAskNumericHookZP(ZPAskNumericHook hook);

// What the dialog decides, free of any window: which channels it asks for, what their fields
// show, what leaving a field, Reset, confirming and cancelling do. The dialog is a thin view of
// it.
//
// A plain channel's field shows (value + offset) × scale × second scale, from its ChannelInfo's
// value add, value mul and value scale; a scale of 0 or one that is not finite counts as 1 (so
// no division by zero), an offset that is not finite as 0. An enumerated channel (one with
// value names) shows the 1-based position value − minimum + 1. A channel without ChannelInfo
// shows its value as it is and has no limits.
class ZPAskNumericModel {
 public:
  static constexpr int32_t kMaxFields = 3;

  // Keeps the channels that are present, enabled and hold a value, in order.
  ZPAskNumericModel(ChannelHeader* a, ChannelHeader* b, ChannelHeader* c);
  ZPAskNumericModel(const ZPAskNumericModel&) = delete;
  ZPAskNumericModel& operator=(const ZPAskNumericModel&) = delete;

  // The number of fields; 0: there is nothing to ask.
  int32_t GetCount() const { return count_; }
  ChannelHeader* GetChannel(int32_t field) const;
  // The channel's name ("" when it has none).
  const char* GetLabel(int32_t field) const;
  // The number of value names: non-zero for a field that is a choice of positions 1 .. n.
  int32_t GetNameCount(int32_t field) const;
  // The channel's value names, comma-separated (null for a plain field).
  const char* GetNames(int32_t field) const;
  // What the field shows: the display value, or the position of an enumerated field.
  double GetDisplay(int32_t field) const;
  // The channel value the field holds now (what confirming writes).
  double GetValue(int32_t field) const;

  // The user left a plain field with `display` typed: converted, clamped to the channel's
  // limits and shown again. A value that is not finite restores the field's previous value.
  void LeaveField(int32_t field, double display);
  // The same with the field's text; text that is not a number restores the previous value.
  void LeaveFieldText(int32_t field, std::string_view text);
  // The user chose position `position` (1-based) of an enumerated field.
  void ChoosePosition(int32_t field, int32_t position);
  // Every field shows its channel's current value again.
  void Reset();
  // Writes every field's value (clamped) into its channel's current value.
  void Confirm();

  // What a key does to the dialog: confirms on 'o', Return and Enter without the Control or
  // Alt bits, cancels on 'c' and Escape.
  enum class KeyAction { kNone, kConfirm, kCancel };
  static KeyAction ActionForKey(int32_t key, uint32_t modifiers);

  // The conversions of one channel (null info: the value itself).
  static double ToDisplay(const ChannelHeader* channel, double value);
  static double FromDisplay(const ChannelHeader* channel, double display);
  static double Clamp(const ChannelHeader* channel, double value);
  static int32_t CountNames(const ChannelHeader* channel);

 private:
  std::array<ChannelHeader*, kMaxFields> channels_{};
  std::array<double, kMaxFields> values_{};
  int32_t count_ = 0;
};
