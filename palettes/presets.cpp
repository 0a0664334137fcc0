/*
 * Turns constant tables of value and name-id pairs into cycle gadget items, comma-separated lists,
 * and values for gadgets and channels. Each concrete class supplies its table through
 * GetProperties and GetPreset, and the base methods reach the table through those two virtual
 * calls. QueryPreset goes from a value to an index and QueryValue from an index back to a value;
 * their gadget and channel forms wrap the plain pointer forms. When the skip option hides the
 * special entry, the two directions shift the index in opposite ways, and both shifts must agree
 * with what ForEachListed leaves out.
 */
#include "palettes/presets.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "platform/kw/strings.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"

namespace {

// Neighbouring entries must lie further apart than this. 29.97 and 30 differ by 0.03 and stay
// distinct; 23.976 is 0.024 away from 24 and so matches no rate.
constexpr double kMatchTolerance = 0.01;
constexpr double kCustomValue = -1.0;
constexpr uint32_t kCustomName = 5978;

struct PresetEntry {
  double value;
  uint32_t nameId;
};

// `count` is the number the table reports and may exceed the stored entries, as it does for
// depths. `special` is an index counted from 1, with 0 for none.
struct PresetTable {
  const PresetEntry* entries;
  int32_t count;
  int32_t special;
  uint32_t titleId;
};

constexpr PresetEntry kRates[] = {{10, 5979}, {15, 5980}, {24, 5981},      {25, 5982},
                                  {29.97, 5983}, {30, 5984}, {60, 5985}, {1000000, 5986},
                                  {kCustomValue, kCustomName}};
constexpr PresetEntry kSizes[] = {{1, 5988}, {2, 5989}, {3, 5990},
                                  {4, 5991}, {8, 5992}, {kCustomValue, kCustomName}};
// Values of ZPChannel's interpolation kinds: constant, linear, cubic, Bezier, Hermite, and 7
// for the preference's default kind.
constexpr PresetEntry kInterpolations[] = {{4, 5995}, {1, 5996}, {2, 5997},
                                           {6, 5998}, {8, 5999}, {7, 6001}};
constexpr PresetEntry kQualities[] = {{0, 6004}, {1, 6006}, {2, 6005}, {3, 6003}};
// The tolerance lets near ratios share an entry: 0.9091 is 0.0091 from 0.9 and finds the second
// one, while 1.2121 is 0.0121 from 1.2 and goes to the custom entry.
constexpr PresetEntry kAspectRatios[] = {{1.0, 6008}, {0.9, 6009},   {1.2, 6010},
                                         {1.0666666, 6011}, {1.422, 6012}, {2.0, 6013},
                                         {kCustomValue, kCustomName}};
constexpr PresetEntry kFieldOrders[] = {{0, 6015}, {1, 6016}, {2, 6017}};
// The table counts six depths, but its sixth index holds none.
constexpr PresetEntry kDepths[] = {{1, 6019}, {2, 6020}, {3, 6021}, {4, 6023}, {5, 6024}};

// N only lets the array bind by reference; `count` is passed by hand and is not checked against
// it, so adding an entry means changing the count below as well.
template <size_t N>
constexpr PresetTable MakeTable(const PresetEntry (&entries)[N], int32_t count, int32_t special,
                                uint32_t titleId) {
  return {entries, count, special, titleId};
}

// The special rate is the eighth, 1000000. Hiding it makes the custom entry, ninth in the table,
// the eighth item callers see.
constexpr PresetTable kRateTable = MakeTable(kRates, 9, 8, 5987);
constexpr PresetTable kSizeTable = MakeTable(kSizes, 6, 6, 5993);
constexpr PresetTable kInterpolationTable = MakeTable(kInterpolations, 6, 6, 5994);
// Without a custom entry, a value that matches nothing falls to the last entry: quality 7 gives
// index 4, whose value is 3.
constexpr PresetTable kQualityTable = MakeTable(kQualities, 4, 0, 6002);
constexpr PresetTable kAspectRatioTable = MakeTable(kAspectRatios, 7, 0, 6007);
constexpr PresetTable kFieldOrderTable = MakeTable(kFieldOrders, 3, 0, 6014);
constexpr PresetTable kDepthTable = MakeTable(kDepths, 6, 0, 6018);

template <size_t N>
constexpr int32_t EntriesOf(const PresetEntry (&)[N]) {
  return static_cast<int32_t>(N);
}
// ZPDepthPresets drops the last of the six counted indices from its lists, so a real sixth depth
// would stay hidden unless the count or that option changed too.
static_assert(EntriesOf(kDepths) == 5, "the depth table's last index holds no entry");

// Each output is optional, which lets Count, Special and GetTitleId ask for a single field.
int32_t Properties(const PresetTable& table, int32_t* count, int32_t* special,
                   uint32_t* titleId) {
  if (count)
    *count = table.count;
  if (special)
    *special = table.special;
  if (titleId)
    *titleId = table.titleId;
  return 1;
}

// `entries` says how many of the table's indices hold an entry.
int32_t Preset(const PresetTable& table, int32_t entries, int32_t index, double* value,
               const char** name, uint32_t* nameId, int32_t* flag, bool storeFlag) {
  // Both bounds are needed: depth index 6 is within the count of 6 but past the five stored
  // entries, and would read beyond the array.
  const bool valid = index >= 1 && index <= table.count && index <= entries;
  // A failed lookup still writes value 0 and name id 0, so callers must test the result before
  // using the value.
  const PresetEntry entry = valid ? table.entries[index - 1] : PresetEntry{0.0, 0};
  if (value)
    *value = entry.value;
  if (nameId)
    *nameId = entry.nameId;
  // After a failed lookup `*name` is not written; ForEachListed sets its pointer to null
  // beforehand.
  if (name && entry.nameId != 0)
    *name = GetStringKW(static_cast<int32_t>(entry.nameId));
  if (!valid)
    return 0;
  if (flag && storeFlag)
    *flag = 1;
  return 1;
}

// A whole frame from a time, defined for every double.
int32_t WholeFrame(double time) {
  // The negated comparison also catches NaN, which ends up at the minimum. Converting NaN or an
  // out-of-range double to an integer is undefined, so both ends are clamped before the cast.
  if (!(time > std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (!(time < std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  // Drops the fraction toward zero: 12.9 gives frame 12 and -0.5 gives frame 0.
  return static_cast<int32_t>(time);
}

// The preset's value as the channel's current value, keyed at the whole frame.
void KeyChannel(ChannelHeader* header, double value, double time) {
  // InsertKeyframe is not handed the value, so it is stored in the channel first. A channel
  // without value storage still gets the key call.
  if (header->value)
    *header->value = value;
  InsertKeyframe(header, WholeFrame(time), nullptr);
}

// Clamped like WholeFrame. The integer loses detail, so it cannot identify an entry: 29.97 becomes
// 29 and the 0.9 ratio becomes 0.
int32_t TruncatedValue(double value) {
  if (!(value > std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (!(value < std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t ZPPresets::Count() const {
  int32_t count = 0;
  GetProperties(&count, nullptr, nullptr);
  return count;
}

int32_t ZPPresets::Special() const {
  int32_t special = 0;
  GetProperties(nullptr, &special, nullptr);
  return special;
}

uint32_t ZPPresets::GetTitleId() const {
  uint32_t titleId = 0;
  GetProperties(nullptr, nullptr, &titleId);
  return titleId;
}

template <typename Take>
void ZPPresets::ForEachListed(int32_t dropLast, int32_t skipIndex, Take take) const {
  const int32_t count = Count();
  const int32_t special = Special();
  // `i` is the table's own index, and so is `skipIndex`; neither is shifted for a hidden special
  // entry.
  for (int32_t i = 1; i <= count; ++i) {
    // The argument and the object's own option each suffice to drop the last index.
    if (i == count && (dropLast || dropLast_))
      break;
    if (i == skipIndex || (skipSpecial_ && i == special))
      continue;
    double value = 0.0;
    const char* name = nullptr;
    // A counted index without an entry is passed over, so `take` sees valid entries only.
    if (!GetPreset(i, &value, &name, nullptr, nullptr))
      continue;
    take(i, name, value);
  }
}

void ZPPresets::GetPresetList(KWCList& list, int32_t dropLast, int32_t skipIndex) const {
  ForEachListed(dropLast, skipIndex, [&list](int32_t, const char* name, double value) {
    list.AddTail(new KWCTextNode(name, TruncatedValue(value)));
  });
}

void ZPPresets::GetCSVPresets(char* buffer, int32_t capacity, int32_t dropLast,
                              int32_t skipIndex) const {
  if (!buffer || capacity < 1)
    return;
  buffer[0] = '\0';
  size_t used = 0;
  // Once one name fails to fit, the later ones are refused too, even shorter ones, so the text is
  // always an unbroken run from the start of the list.
  bool full = false;
  ForEachListed(dropLast, skipIndex, [&](int32_t, const char* name, double) {
    if (full)
      return;
    const char* text = name ? name : "";
    const size_t separator = used > 0 ? 1 : 0;
    const size_t length = std::strlen(text);
    // The final 1 is the terminator. With capacity 8 and two-letter names, the second needs
    // 2+1+2+1 = 6 and fits; the third needs 5+1+2+1 = 9 and ends the list.
    if (used + separator + length + 1 > static_cast<size_t>(capacity)) {
      full = true;
      return;
    }
    if (separator)
      buffer[used++] = ',';
    // The terminator is copied along with the name, then overwritten by the next comma, so the
    // buffer is a valid string after each step.
    std::memcpy(buffer + used, text, length + 1);
    used += length;
  });
}

int32_t ZPPresets::MatchingEntry(double value) const {
  const int32_t count = Count();
  for (int32_t i = 1; i <= count; ++i) {
    double entry = 0.0;
    // The result is tested before the value because a failed lookup stores 0: depth index 6 would
    // otherwise match a search for 0.
    if (GetPreset(i, &entry, nullptr, nullptr, nullptr) &&
        std::fabs(entry - value) < kMatchTolerance)
      return i;
  }
  return 0;
}

void ZPPresets::PopulateGadgetItems(uint32_t gadgetId) {
  KWCList list;
  // Nothing is left out beyond the object's own options, since -1 equals no index.
  GetPresetList(list, 0, -1);
  ModifyItemKW(gadgetId, kKWTagItemList, reinterpret_cast<uintptr_t>(&list));
  // The nodes came from GetPresetList and belong to this method; each is unlinked before it is
  // deleted.
  while (KWCMinNode* node = list.RemHead())
    delete node;
}

void ZPPresets::ItalizeGadgetItems(uint32_t gadgetId) {
  ModifyItemKW(gadgetId, kKWTagItalic, 0);
}

int32_t ZPPresets::FindPreset(double value) const {
  const int32_t found = MatchingEntry(value);
  return found ? found : Count();
}

int32_t ZPPresets::CustomIndex() const {
  return MatchingEntry(kCustomValue);
}

bool ZPPresets::IsCustom(int32_t index) const {
  // The lower bound matters for tables without a custom entry, where CustomIndex answers 0 and
  // index 0 would compare equal.
  return index >= 1 && index == CustomIndex();
}

bool ZPPresets::IsSpecial(int32_t index) const {
  return index == Special();
}

int32_t ZPPresets::QueryPreset(double value, int32_t* index) const {
  // A value no entry holds goes to the custom entry, wherever the table keeps it.
  int32_t found = MatchingEntry(value);
  if (!found) {
    // Values of -1 or less and NaN keep the count. Others look for the custom entry, and
    // FindPreset falls back to the count again when the table has none.
    found = Count();
    if (value > kCustomValue)
      found = FindPreset(kCustomValue);
  }
  // Entries after a hidden special one move down by one: an unmatched rate is found at 9 and
  // answered as 8.
  const int32_t special = Special();
  if (skipSpecial_ && special > 0 && found > special)
    --found;
  if (index)
    *index = found;
  return found;
}

int32_t ZPPresets::QueryPreset(double value, uint32_t gadgetId) const {
  const int32_t index = QueryPreset(value, static_cast<int32_t*>(nullptr));
  SetGadgetStateKW(gadgetId, index);
  return index;
}

// The key receives the caller's value, not the entry's: 23.976 is keyed as 23.976 although the
// index answered is that of the custom rate.
int32_t ZPPresets::QueryPreset(double value, ChannelHeader* header, double time) const {
  const int32_t index = QueryPreset(value, static_cast<int32_t*>(nullptr));
  if (header)
    KeyChannel(header, value, time);
  return index;
}

int32_t ZPPresets::QueryPreset(double value, ZPChannel* channel, double time) const {
  const int32_t index = QueryPreset(value, static_cast<int32_t*>(nullptr));
  if (channel)
    channel->SetValue(value, time, nullptr, 1, 1, static_cast<const char*>(nullptr));
  return index;
}

int32_t ZPPresets::QueryValue(int32_t index, double* value) const {
  const int32_t special = Special();
  // Undoes the shift made by QueryPreset: with the special rate hidden, index 8 becomes table
  // index 9, the custom entry.
  if (skipSpecial_ && special > 0 && index >= special)
    ++index;
  double entry = 0.0;
  if (!GetPreset(index, &entry, nullptr, nullptr, nullptr))
    return 0;
  // The custom entry stands for a value no preset holds: the caller's value stays.
  if (IsCustom(index) || !value)
    return 1;
  *value = entry;
  return 1;
}

int32_t ZPPresets::QueryValue(int32_t index, uint32_t gadgetId) const {
  // Reading the gadget first means the custom entry writes back the value already there.
  double value = GetGadgetValueKW(gadgetId);
  const int32_t result = QueryValue(index, &value);
  if (result)
    SetGadgetValueKW(gadgetId, value);
  return result;
}

int32_t ZPPresets::QueryValue(int32_t index, ChannelHeader* header, double time) const {
  // Starts from the channel's value at `time`, so choosing the custom entry keys that value
  // instead of 0.
  double value = header ? GetChannelValue(header, time, 1) : 0.0;
  if (!QueryValue(index, &value) || !header)
    return 0;
  KeyChannel(header, value, time);
  return 1;
}

int32_t ZPPresets::QueryValue(int32_t index, ZPChannel* channel, double time) const {
  // As with the header form, the custom entry sets the channel's own value at `time` again.
  double value = channel ? channel->GetValue(time) : 0.0;
  if (!QueryValue(index, &value) || !channel)
    return 0;
  channel->SetValue(value, time, nullptr, 1, 1, static_cast<const char*>(nullptr));
  return 1;
}

int32_t ZPRatePresets::GetProperties(int32_t* count, int32_t* special, uint32_t* titleId) const {
  return Properties(kRateTable, count, special, titleId);
}
int32_t ZPRatePresets::GetPreset(int32_t index, double* value, const char** name,
                                 uint32_t* nameId, int32_t* flag) const {
  return Preset(kRateTable, EntriesOf(kRates), index, value, name, nameId, flag, false);
}

int32_t ZPSizePresets::GetProperties(int32_t* count, int32_t* special, uint32_t* titleId) const {
  return Properties(kSizeTable, count, special, titleId);
}
int32_t ZPSizePresets::GetPreset(int32_t index, double* value, const char** name,
                                 uint32_t* nameId, int32_t* flag) const {
  return Preset(kSizeTable, EntriesOf(kSizes), index, value, name, nameId, flag, true);
}

int32_t ZPIPolPresets::GetProperties(int32_t* count, int32_t* special, uint32_t* titleId) const {
  return Properties(kInterpolationTable, count, special, titleId);
}
// Index and value are unrelated here: index 1 holds kind 4 and index 4 holds kind 6, so callers
// must convert with QueryPreset and QueryValue.
int32_t ZPIPolPresets::GetPreset(int32_t index, double* value, const char** name,
                                 uint32_t* nameId, int32_t* flag) const {
  return Preset(kInterpolationTable, EntriesOf(kInterpolations), index, value, name, nameId,
                flag, true);
}

int32_t ZPQualityPresets::GetProperties(int32_t* count, int32_t* special,
                                        uint32_t* titleId) const {
  return Properties(kQualityTable, count, special, titleId);
}
int32_t ZPQualityPresets::GetPreset(int32_t index, double* value, const char** name,
                                    uint32_t* nameId, int32_t* flag) const {
  return Preset(kQualityTable, EntriesOf(kQualities), index, value, name, nameId, flag, true);
}

int32_t ZPAspectRatioPresets::GetProperties(int32_t* count, int32_t* special,
                                            uint32_t* titleId) const {
  return Properties(kAspectRatioTable, count, special, titleId);
}
int32_t ZPAspectRatioPresets::GetPreset(int32_t index, double* value, const char** name,
                                        uint32_t* nameId, int32_t* flag) const {
  return Preset(kAspectRatioTable, EntriesOf(kAspectRatios), index, value, name, nameId, flag,
                true);
}

int32_t ZPFieldOrderPresets::GetProperties(int32_t* count, int32_t* special,
                                           uint32_t* titleId) const {
  return Properties(kFieldOrderTable, count, special, titleId);
}
// Value 0 is a real field order at index 1, so success has to be read from the result and not from
// the value.
int32_t ZPFieldOrderPresets::GetPreset(int32_t index, double* value, const char** name,
                                       uint32_t* nameId, int32_t* flag) const {
  return Preset(kFieldOrderTable, EntriesOf(kFieldOrders), index, value, name, nameId, flag,
                true);
}

int32_t ZPDepthPresets::GetProperties(int32_t* count, int32_t* special, uint32_t* titleId) const {
  return Properties(kDepthTable, count, special, titleId);
}
// An unmatched depth is answered as index 6, for which this returns 0; QueryValue then fails and
// leaves the caller's value alone.
int32_t ZPDepthPresets::GetPreset(int32_t index, double* value, const char** name,
                                  uint32_t* nameId, int32_t* flag) const {
  return Preset(kDepthTable, EntriesOf(kDepths), index, value, name, nameId, flag, true);
}
