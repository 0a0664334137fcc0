/*
 * The tests pin how the preset tables translate between 1-based indices, values and names, with
 * out-parameters, keyed channels and palette gadgets as the targets. A lookup by value goes
 * through QueryPreset and a lookup by index through QueryValue; lists and comma-separated text
 * come from the same entries. Entries can be left out when a table is built, which shifts the
 * indices behind them, so many expected numbers differ between the full and the shortened rate
 * table. The footage tests also reach shared platform records, and the one that writes to them
 * puts its record back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "palettes/document_info.h"
#include "palettes/footage_presets.h"
#include "palettes/presets.h"
#include "platform/kw/footage_presets.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/node_list.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"

namespace {

// Names are looked up by string id, so each test needs the locale file loaded before it touches a
// table.
class PresetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing first means that each test sees the strings of this one file and nothing left by an
    // earlier load.
    ClearStringTablesKW();
    ASSERT_GT(LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt"), 0);
  }
};

// The listed entries as (name, value) pairs; the nodes are freed.
std::vector<std::pair<std::string, int32_t>> Listed(const ZPPresets& table, int32_t dropLast,
                                                    int32_t skipIndex) {
  KWCList list;
  table.GetPresetList(list, dropLast, skipIndex);
  std::vector<std::pair<std::string, int32_t>> out;
  // RemHead unlinks a node before it is deleted, so the list never holds a freed entry and is
  // empty when it is destroyed. The cast relies on GetPresetList adding only KWCTextNode entries.
  while (KWCMinNode* node = list.RemHead()) {
    auto* entry = static_cast<KWCTextNode*>(node);
    out.emplace_back(entry->text, entry->value);
    delete entry;
  }
  return out;
}

// A missing string becomes an empty one, so comparisons stay valid without a null check.
std::string Name(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

// A table whose custom entry is not its last, to reach the fallback of QueryPreset.
class CustomFirstPresets : public ZPPresets {
 public:
  // A special index of 0 means that the table has no special entry.
  int32_t GetProperties(int32_t* count, int32_t* special, uint32_t* titleId) const override {
    if (count) *count = 3;
    if (special) *special = 0;
    if (titleId) *titleId = 0;
    return 1;
  }
  int32_t GetPreset(int32_t index, double* value, const char**, uint32_t*,
                    int32_t*) const override {
    // The -1 in front marks entry 1 as the custom one; indices start at 1, hence the index - 1
    // below.
    static constexpr double kValues[] = {-1.0, 5.0, 6.0};
    // A refused index still writes 0 to the value, which is what the real tables are expected to
    // do further down.
    if (index < 1 || index > 3) {
      if (value) *value = 0;
      return 0;
    }
    if (value) *value = kValues[index - 1];
    return 1;
  }
};

// The using declaration makes FindPreset callable from the tests, so the matching step can be
// checked apart from QueryPreset.
class FindProbe : public ZPRatePresets {
 public:
  using ZPRatePresets::ZPRatePresets;
  using ZPPresets::FindPreset;
};

TEST_F(PresetsTest, RateMatchingIsStrictlyWithinOneHundredth) {
  const FindProbe rates;
  // 29.975 and 29.96 both belong to entry 5, which holds 29.97. Although 29.98 looks exactly 0.01
  // away, the difference in doubles is slightly larger, so it gets the custom entry, 9.
  EXPECT_EQ(rates.FindPreset(29.975), 5);
  EXPECT_EQ(rates.FindPreset(29.96), 5);
  EXPECT_EQ(rates.FindPreset(29.98), 9);  // just above 0.01 away
  EXPECT_EQ(rates.FindPreset(12), 9);
  // Comparisons with NaN are false, so no entry can match and the custom index remains.
  EXPECT_EQ(rates.FindPreset(std::numeric_limits<double>::quiet_NaN()), 9);

  int32_t index = 0;
  EXPECT_EQ(rates.QueryPreset(12, &index), 9);
  EXPECT_EQ(index, 9);
  // The second argument leaves out the special entry, index 8 of the full table. The custom entry
  // moves from 9 to 8, while entries before the gap, such as 60 at index 7, keep their places.
  const ZPRatePresets skipping(0, 1);
  EXPECT_EQ(skipping.QueryPreset(12, &index), 8);
  EXPECT_EQ(skipping.QueryPreset(1000000, &index), 8);  // the special's own index
  EXPECT_EQ(skipping.QueryPreset(60, &index), 7);
  EXPECT_EQ(skipping.QueryPreset(60, static_cast<int32_t*>(nullptr)), 7);
}

TEST_F(PresetsTest, QueryPresetFallsBackToACustomEntryThatIsNotLast) {
  const CustomFirstPresets table;
  int32_t index = 0;
  // 42 equals neither 5 nor 6 but is above the -1 of entry 1, so that entry is the answer. The 3
  // for -5 is just the last index, whereas the 3 for 6 is a true match.
  EXPECT_EQ(table.QueryPreset(42, &index), 1);
  EXPECT_EQ(table.QueryPreset(-5, &index), 3);  // not above -1: no fallback
  EXPECT_EQ(table.QueryPreset(6, &index), 3);
}

TEST_F(PresetsTest, QueryValueShiftsPastTheSpecialEntryAndKeepsCustomValues) {
  const ZPRatePresets skipping(0, 1);
  double value = 12.5;
  // Index 8 of the shortened table stands for entry 9 of the full one. The call succeeds without
  // writing, so the 12.5 set above survives.
  EXPECT_EQ(skipping.QueryValue(8, &value), 1);  // the custom entry: untouched
  EXPECT_EQ(value, 12.5);
  EXPECT_EQ(skipping.QueryValue(7, &value), 1);
  EXPECT_EQ(value, 60);
  // Index 9 becomes 10 after the shift and the table ends at 9, so the call is refused.
  EXPECT_EQ(skipping.QueryValue(9, &value), 0);  // past the end once shifted
  EXPECT_EQ(skipping.QueryValue(0, &value), 0);
  // Without an out-parameter the call still tells whether the index is valid.
  EXPECT_EQ(skipping.QueryValue(5, nullptr), 1);

  const ZPRatePresets rates;
  EXPECT_EQ(rates.QueryValue(8, &value), 1);
  EXPECT_EQ(value, 1000000);

  // Tables without a custom entry apply their last entry like any other.
  const ZPQualityPresets quality;
  EXPECT_EQ(quality.QueryValue(4, &value), 1);
  EXPECT_EQ(value, 3);
  EXPECT_FALSE(quality.IsCustom(4));
  const ZPFieldOrderPresets fields;
  EXPECT_EQ(fields.QueryValue(3, &value), 1);
  EXPECT_EQ(value, 2);
  const ZPIPolPresets interpolation;
  EXPECT_EQ(interpolation.QueryValue(6, &value), 1);
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(ZPSizePresets().IsCustom(6));
  EXPECT_TRUE(rates.IsSpecial(8));
  EXPECT_FALSE(quality.IsSpecial(1));
}

TEST_F(PresetsTest, ListsFollowTheOptions) {
  const ZPRatePresets skipping(0, 1);
  const auto eight = Listed(skipping, 0, -1);
  ASSERT_EQ(eight.size(), 8u);
  for (const auto& entry : eight) EXPECT_NE(entry.second, 1000000);
  // List values are whole numbers, so 29.97 is listed as 29. Vector positions start at 0, which
  // puts preset 5 at position 4.
  EXPECT_EQ(eight[4], (std::pair<std::string, int32_t>{Name(5983), 29}));  // truncated
  EXPECT_EQ(eight.back().first, Name(5978));

  // Nine entries less the last one and less index 3 leave seven.
  EXPECT_EQ(Listed(ZPRatePresets(), 1, 3).size(), 7u);  // the last and index 3 left out
  EXPECT_EQ(Listed(ZPRatePresets(1, 0), 0, -1).size(), 8u);

  const auto depths = Listed(ZPDepthPresets(), 0, -1);
  // GetProperties reports six depths, but GetPreset refuses index 6, so five entries reach the
  // list.
  ASSERT_EQ(depths.size(), 5u);
  EXPECT_EQ(depths.back().second, 5);
  double value = 0;
  EXPECT_EQ(ZPDepthPresets().GetPreset(6, &value, nullptr, nullptr, nullptr), 0);

  const auto kinds = Listed(ZPIPolPresets(), 0, -1);
  ASSERT_EQ(kinds.size(), 6u);
  EXPECT_EQ(kinds.back(), (std::pair<std::string, int32_t>{Name(6001), 7}));
}

TEST_F(PresetsTest, GetPresetAnswersItsFieldsAndRefusesOtherIndices) {
  // One row holds what a table must answer for its properties and for one sample entry.
  struct Case {
    const ZPPresets* table;
    int32_t count, special;
    uint32_t title;
    int32_t index;
    double value;
    uint32_t nameId;
    int32_t flag;
  };
  const ZPRatePresets rates;
  const ZPSizePresets sizes;
  const ZPIPolPresets kinds;
  const ZPQualityPresets quality;
  const ZPAspectRatioPresets aspects;
  const ZPFieldOrderPresets fields;
  const ZPDepthPresets depths;
  const ZPFootagePresets footage;
  const Case cases[] = {
      {&rates, 9, 8, 5987, 5, 29.97, 5983, -5},  {&sizes, 6, 6, 5993, 5, 8, 5992, 1},
      {&kinds, 6, 6, 5994, 1, 4, 5995, 1},       {&quality, 4, 0, 6002, 2, 1, 6006, 1},
      {&aspects, 7, 0, 6007, 4, 1.0666666, 6011, 1}, {&fields, 3, 0, 6014, 3, 2, 6017, 1},
      {&depths, 6, 0, 6018, 4, 4, 6023, 1},      {&footage, 16, 0, 173, 3, 14, 6173, 1},
  };
  for (const Case& c : cases) {
    // The special index starts at -1 because 0 is a real answer; a table that failed to write it
    // would be noticed.
    int32_t count = 0, special = -1;
    uint32_t title = 0;
    EXPECT_EQ(c.table->GetProperties(&count, &special, &title), 1);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(special, c.special);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(c.table->GetTitleId(), c.title);
    EXPECT_EQ(c.table->GetProperties(nullptr, nullptr, nullptr), 1);

    double value = 0;
    const char* name = nullptr;
    uint32_t nameId = 0;
    // The start value -5 shows whether the flag is written at all. The rate table leaves it alone,
    // so its row expects -5, while the other tables write 1.
    int32_t flag = -5;
    EXPECT_EQ(c.table->GetPreset(c.index, &value, &name, &nameId, &flag), 1);
    EXPECT_DOUBLE_EQ(value, c.value);
    EXPECT_EQ(nameId, c.nameId);
    EXPECT_EQ(Name(static_cast<int32_t>(c.nameId)), name ? name : "");
    // Name turns a missing string into an empty one, so without this check two missing names would
    // compare as equal.
    EXPECT_FALSE(Name(static_cast<int32_t>(c.nameId)).empty());
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(c.table->GetPreset(c.index, nullptr, nullptr, nullptr, nullptr), 1);

    // These are marker values. A refused index must reset the value and the name id to 0, and both
    // ends are tried, one past the count and 0.
    value = 3;
    nameId = 9;
    name = "kept";
    EXPECT_EQ(c.table->GetPreset(c.count + 1, &value, &name, &nameId, nullptr), 0);
    EXPECT_EQ(c.table->GetPreset(0, &value, &name, &nameId, nullptr), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(nameId, 0u);
    EXPECT_STREQ(name, "kept");  // no name id: the name is not fetched
  }
}

TEST_F(PresetsTest, CsvListDropsNamesThatDoNotFitFromTheEnd) {
  char full[512];
  ZPQualityPresets().GetCSVPresets(full, sizeof full, 0, -1);
  const std::string expected = Name(6004) + "," + Name(6006) + "," + Name(6005) + "," + Name(6003);
  EXPECT_EQ(std::string(full), expected);

  // Exactly enough for the first two names and the terminator.
  const std::string two = Name(6004) + "," + Name(6006);
  // The size passed below does not count the guard byte, so a write past the stated size would
  // overwrite the '@'.
  std::vector<char> buffer(two.size() + 1, '#');
  buffer.push_back('@');  // guard
  ZPQualityPresets().GetCSVPresets(buffer.data(), static_cast<int32_t>(two.size() + 1), 0, -1);
  EXPECT_EQ(std::string(buffer.data()), two);
  EXPECT_EQ(buffer.back(), '@');

  // One byte short: the second name no longer fits, and nothing after it is taken either.
  buffer.assign(two.size() + 1, '#');
  ZPQualityPresets().GetCSVPresets(buffer.data(), static_cast<int32_t>(two.size()), 0, -1);
  EXPECT_EQ(std::string(buffer.data()), Name(6004));

  char one = 'x';
  // A single byte has room for the terminator only, so the result is an empty string.
  ZPQualityPresets().GetCSVPresets(&one, 1, 0, -1);
  EXPECT_EQ(one, '\0');
  ZPQualityPresets().GetCSVPresets(&one, 0, 0, -1);  // no room at all: untouched
  ZPQualityPresets().GetCSVPresets(nullptr, 10, 0, -1);

  // Three entries are left out in three ways: the special one by the constructor, the last one by
  // the 1 and index 2 by the final argument.
  ZPRatePresets(0, 1).GetCSVPresets(full, sizeof full, 1, 2);
  EXPECT_EQ(std::string(full).find(Name(5986)), std::string::npos);
  EXPECT_EQ(std::string(full).find(Name(5980)), std::string::npos);
  EXPECT_EQ(std::string(full).find(Name(5978)), std::string::npos);
}

// A value channel without an operator, keyed at whole frames.
struct ValueChannel {
  // The header points at members of the same object, so a copy would still refer to the original's
  // info and value; use the object where it is built. The limits lie far beyond the rates keyed
  // here.
  ValueChannel() {
    info.min = -1e9;
    info.max = 1e9;
    header.info = &info;
    header.value = &current;
  }
  ChannelInfo info;
  double current = 0;
  ChannelHeader header;
};

TEST_F(PresetsTest, ChannelFormsKeyTheWholeFrame) {
  ValueChannel c;
  const ZPRatePresets rates;
  // The time 7.9 is cut to frame 7, not rounded to 8, and 3.2 below gives frame 3 in the same way.
  EXPECT_EQ(rates.QueryPreset(25.0, &c.header, 7.9), 4);
  EXPECT_EQ(c.current, 25.0);
  ASSERT_NE(GetKeyframe(&c.header, 7), nullptr);
  EXPECT_EQ(GetKeyframe(&c.header, 7)->value, 25.0);

  EXPECT_EQ(rates.QueryValue(6, &c.header, 3.2), 1);
  EXPECT_EQ(GetKeyframe(&c.header, 3)->value, 30.0);
  // The custom entry keys the value the channel has there.
  EXPECT_EQ(rates.QueryValue(9, &c.header, 7.0), 1);
  EXPECT_EQ(GetKeyframe(&c.header, 7)->value, 25.0);
  EXPECT_EQ(rates.QueryValue(10, &c.header, 7.0), 0);
  // The cast chooses between the channel overloads, as a bare nullptr would fit both. Setting a
  // value needs a channel and answers 0, while the lookup in the next line still finds index 2 for
  // 15.
  EXPECT_EQ(rates.QueryValue(2, static_cast<ChannelHeader*>(nullptr), 0.0), 0);
  EXPECT_EQ(rates.QueryPreset(15.0, static_cast<ChannelHeader*>(nullptr), 0.0), 2);
  // Times outside 32 bits are clamped, never converted undefined.
  rates.QueryPreset(10.0, &c.header, 1e300);
  rates.QueryPreset(10.0, &c.header, std::numeric_limits<double>::quiet_NaN());
}

TEST_F(PresetsTest, ZPChannelFormsSetTheValue) {
  ZPChannelDouble channel(nullptr, "rate", 0.0, 1, 1);
  const ZPRatePresets rates;
  EXPECT_EQ(rates.QueryValue(3, &channel, 0.0), 1);
  EXPECT_EQ(channel.GetValue(0.0), 24.0);
  EXPECT_EQ(rates.QueryValue(9, &channel, 0.0), 1);  // custom: the value stays
  EXPECT_EQ(channel.GetValue(0.0), 24.0);
  EXPECT_EQ(rates.QueryPreset(29.97, &channel, 0.0), 5);
  EXPECT_DOUBLE_EQ(channel.GetValue(0.0), 29.97);
  EXPECT_EQ(rates.QueryValue(3, static_cast<ZPChannel*>(nullptr), 0.0), 0);
}

TEST_F(PresetsTest, FootageTableMapsIndicesToPlatformFormats) {
  const ZPFootagePresets footage;
  // Position i - 1 holds the format id of preset i. The ids 6, 7, 12 and 13 are absent because the
  // list does not offer those formats.
  const uint32_t expected[] = {1, 2, 14, 4, 19, 3, 15, 5, 20, 8, 9, 18, 10, 16, 17, 11};
  for (int32_t i = 1; i <= 16; ++i) {
    double value = 0;
    ASSERT_EQ(footage.GetPreset(i, &value, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(value, expected[i - 1]) << i;
  }
  // Choosing the custom entry gives the custom format's id.
  double value = 3;
  EXPECT_EQ(footage.QueryValue(16, &value), 1);
  EXPECT_EQ(value, 11);
  int32_t index = 0;
  // Id 11 is a real match at index 16, while id 6 merely falls back to that same custom entry.
  EXPECT_EQ(footage.QueryPreset(11, &index), 16);
  EXPECT_EQ(footage.QueryPreset(6, &index), 16);  // not in the list

  // Records and names exist for all ids from 1 to 20, even those outside the list, so a lookup by
  // id covers more formats than one by name.
  for (uint32_t id = 1; id <= 20; ++id) {
    const KWOutputDefaults* record = FindFootagePresetsKW(id);
    ASSERT_NE(record, nullptr) << id;
    EXPECT_EQ(record->id, id);
    ASSERT_NE(footage.GetPresetName(id), nullptr) << id;
    EXPECT_EQ(footage.GetPresetId(footage.GetPresetName(id)), id == 6 || id == 7 || id == 12 || id == 13 ? 0u : id)
        << id;  // only listed formats are found by name
  }
  EXPECT_EQ(FindFootagePresetsKW(0), nullptr);
  EXPECT_EQ(FindFootagePresetsKW(21), nullptr);
  EXPECT_EQ(footage.GetPresetName(21), nullptr);
  EXPECT_EQ(footage.GetPresetId("No such format"), 0u);
  EXPECT_EQ(footage.GetPresetId(nullptr), 0u);
  EXPECT_EQ(footage.GetPresetId("Custom"), 11u);

  double w = 0, h = 0;
  // An unknown id answers 0 but still sets the aspect to 1 by 1, so a caller can divide the two.
  EXPECT_EQ(footage.GetFrameAspect(99, w, h), 0);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  footage.GetFrameAspect(18, w, h);
  EXPECT_EQ(w / h, 512.0 / 389.0);
}

TEST_F(PresetsTest, ApplyPresetWritesTheCustomFormatAndSquaresPixels) {
  const ZPFootagePresets footage;
  KWOutputDefaults* custom = FindFootagePresetsKW(11);
  // The record is shared and ApplyPreset writes to it, so a copy is kept and put back at the end.
  // Otherwise later tests would see this custom format.
  const KWOutputDefaults saved = *custom;

  ZPDocumentInfo info;
  info.preset = 1;  // NTSC D1: 720 wide at pixel aspect 0.9
  info.flags = ZPDocumentInfo::kSquarePixels;
  footage.ApplyPreset(&info);
  // 720 × 0.9 = 648: the width takes up the pixel aspect and the height stays.
  EXPECT_EQ(info.width, 648);
  EXPECT_EQ(info.height, 486);
  EXPECT_EQ(info.pixelAspect, 1.0);

  info = ZPDocumentInfo();
  info.preset = 11;
  info.width = 333;
  info.height = 222;
  info.frameRate = 12;
  info.pixelAspect = 1.5;
  info.fieldOrder = 2;
  footage.ApplyPreset(&info);
  EXPECT_EQ(custom->width, 333);
  EXPECT_EQ(custom->pixelAspect, 1.5);
  ZPDocumentInfo later;
  later.preset = 11;
  later.flags = ZPDocumentInfo::kSquarePixels;
  later.width = 333;
  later.height = 222;
  later.frameRate = 12;
  later.pixelAspect = 1.5;
  later.fieldOrder = 2;
  footage.ApplyPreset(&later);
  // 333 × 1.5 = 499.5, which gives 500.
  EXPECT_EQ(later.width, 500);  // 499.5 rounds away from zero
  EXPECT_EQ(later.pixelAspect, 1.0);
  EXPECT_EQ(later.fieldOrder, 2);

  ZPDocumentInfo unknown;
  // No record has id 40, so the document is left as it was.
  unknown.preset = 40;
  unknown.width = 7;
  footage.ApplyPreset(&unknown);
  EXPECT_EQ(unknown.width, 7);
  footage.ApplyPreset(nullptr);
  *custom = saved;
}

}  // namespace

namespace {

TEST_F(PresetsTest, GadgetFormsFillAndSetACycle) {
  KWPalette palette;
  auto cycle = std::make_unique<KWItem>();
  cycle->id = 7;
  cycle->kind = kKWItemCycle;
  palette.AddItem(std::move(cycle));
  auto field = std::make_unique<KWItem>();
  field->id = 8;
  field->kind = kKWItemReal;
  palette.AddItem(std::move(field));
  // Gadget calls find items by id in the current palette. The previous one is put back at the end,
  // because this palette is a local and would otherwise stay current after its destruction.
  KWPalette* saved = SetCurrentPaletteKW(&palette);

  ZPRatePresets rates(0, 1);
  rates.PopulateGadgetItems(7);
  const KWItem* item = palette.FindItem(7);
  ASSERT_EQ(item->choices.size(), 8u);  // without the special entry
  EXPECT_EQ(item->choices[4], Name(5983));
  EXPECT_EQ(rates.QueryPreset(24.0, 7u), 3);
  EXPECT_EQ(item->intValue, 3);
  rates.QueryPreset(1000000.0, 7u);
  // Entry 9 of the full table is item 8 here, and the special value also answers 8, so the last
  // item is the one selected.
  EXPECT_EQ(item->intValue, 8);

  SetGadgetValueKW(8, 12.5);
  // The first 8 is the preset index and 8u the gadget id; the unsigned type selects the gadget
  // form.
  EXPECT_EQ(rates.QueryValue(8, 8u), 1);  // custom: the field keeps its value
  EXPECT_EQ(GetGadgetValueKW(8), 12.5);
  EXPECT_EQ(rates.QueryValue(2, 8u), 1);
  EXPECT_EQ(GetGadgetValueKW(8), 15.0);
  EXPECT_EQ(rates.QueryValue(20, 8u), 0);
  EXPECT_EQ(GetGadgetValueKW(8), 15.0);
  EXPECT_EQ(rates.QueryValue(2, 99u), 1);  // a missing gadget is left alone

  rates.ItalizeGadgetItems(7);
  EXPECT_EQ(item->italic, 0);
  SetCurrentPaletteKW(saved);
}

}  // namespace
