/*
 * Drives a fold entry list gadget over a small channel tree and compares its answers with exact
 * numbers. The geometry tests fix where a row's fold box, key box, name and value lie, and the hit
 * tests then probe points taken from those same boxes. Further tests cover the range of the top
 * row, the row found for a y position, the order of a selection and the text shown for a channel's
 * value. The last two tests need no gadget tree: they check the comma-separated item picker behind
 * enumeration names and the key bindings in the shipped host key file.
 */
#include "timeline/fold_entry_list_gad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "channels/channel_header.h"
#include "platform/kw/csv_item.h"
#include "platform/kw/key_section.h"
#include "platform/ui/draw_info.h"
#include "tests/timeline/fold_entry_list_gad_fixture.h"

// Checked at compile time: giving the gadget a copy constructor or copy assignment stops this test
// from building.
static_assert(!std::is_copy_constructible_v<ZPFoldEntryListGad>);
static_assert(!std::is_copy_assignable_v<ZPFoldEntryListGad>);

namespace {

using LineInfo = ZPFoldEntryListGad::LineInfo;

// Expects the lookup to succeed, so it suits real entries; the null entry case below has to call
// GetLineInfo itself. With measure set, the value box is sized for the widest text instead of the
// current one.
LineInfo LineOf(ZPFoldEntryListGad& gadget, ZPFoldEntry* entry, bool measure = false) {
  KWCDrawInfo info(gadget.GetItem());
  LineInfo line;
  EXPECT_TRUE(gadget.GetLineInfo(&info, entry, &line, measure));
  return line;
}

// With the 7 pixel advance that the name width below implies, a unit of four blanks is 28 pixels.
// A row at depth d starts at 2 + d * 28 minus the x offset.
TEST_F(ListGadTest, RowsAreIndentedByFourBlanksAndMeasured) {
  CountingListGad& gadget = Build(10, 100);
  EXPECT_EQ(gadget.GetRowHeight(), kRow);
  EXPECT_EQ(gadget.GetVisibleRows(), 10);
  ASSERT_EQ(manager_->UnfoldedCount(), 7);
  constexpr int32_t kUnit = 4 * kKWHeadlessCharAdvance;

  // The folder f at depth 2 (A and its branch above it): fold box, then its key box is absent.
  const LineInfo folder = LineOf(gadget, Entry(f_));
  // The row index times kRow gives the top of the boxes, as the list is not scrolled here. The
  // leaf fk is expected on the very next row.
  const int32_t row = manager_->GetEntryIndex(Entry(f_));
  EXPECT_EQ(folder.fold, (KWRectT<int32_t>{2 + 2 * kUnit, row * kRow, kUnit, kRow}));
  EXPECT_EQ(folder.key.width, 0);
  EXPECT_EQ(folder.key.left, 2 + 3 * kUnit);
  // With no key box the name starts 4 pixels after the place the key box would take: 2 + 3 * 28 +
  // 4 = 90.
  EXPECT_EQ(folder.name, (KWRectT<int32_t>{2 + 3 * kUnit + 4, row * kRow, 7, kRow}));
  EXPECT_EQ(folder.value.width, 0);

  // A channel leaf: no fold box, a key box, the value after the name.
  const LineInfo leaf = LineOf(gadget, Entry(fk_));
  EXPECT_EQ(leaf.fold.width, 0);
  EXPECT_EQ(leaf.key, (KWRectT<int32_t>{2 + 3 * kUnit, (row + 1) * kRow, kUnit, kRow}));
  // Here the key box takes its unit first, so the name starts at 86 + 28 + 4 = 118. That puts it
  // one unit to the right of where it would be without the key box.
  EXPECT_EQ(leaf.name.left, leaf.key.left + kUnit + 4);
  EXPECT_EQ(leaf.name.width, 2 * kKWHeadlessCharAdvance);
  EXPECT_EQ(leaf.value.left, leaf.name.left + leaf.name.width);
  EXPECT_EQ(leaf.value.width, 6 * kKWHeadlessCharAdvance);  // "  0.00"

  // Measure mode: "999.99" for channel leaves, nothing for the others.
  EXPECT_EQ(LineOf(gadget, Entry(fk_), true).value.width, 6 * kKWHeadlessCharAdvance);
  EXPECT_EQ(LineOf(gadget, Entry(f_), true).value.width, 0);

  // The widest row, fk measured with "999.99", ends at 173; the offset stops where it shows.
  EXPECT_EQ(gadget.GetContentWidth(), 173);
  gadget.SetXOffset(5, false);
  EXPECT_EQ(gadget.GetXOffset(), 5);
  EXPECT_EQ(LineOf(gadget, Entry(f_)).fold.left, 2 - 5 + 2 * kUnit);
  gadget.SetXOffset(1000, false);
  // The gadget is 100 wide, so the largest offset is 173 - 100 + 2 = 75, and 1000 is cut down to
  // that. Negative offsets become 0.
  EXPECT_EQ(gadget.GetXOffset(), 173 - 100 + 2);
  gadget.SetXOffset(-3, false);
  EXPECT_EQ(gadget.GetXOffset(), 0);

  KWCDrawInfo info(gadget.GetItem());
  // A null entry makes the call return false, and the name width of the line passed in is still 0
  // afterwards.
  LineInfo none;
  EXPECT_FALSE(gadget.GetLineInfo(&info, nullptr, &none, false));
  EXPECT_EQ(none.name.width, 0);
}

// Codes expected here: 30 fold box, 31 name, 32 key box, 33 value, 0 for no hit. A point lying
// exactly on a border counts as outside, which is why the cases come in pairs one pixel apart.
TEST_F(ListGadTest, HitCodesUseStrictBordersInTheirOrder) {
  CountingListGad& gadget = Build(10);
  ZPFoldEntry* folder = Entry(f_);
  ZPFoldEntry* leaf = Entry(k_);  // name "k": 7 pixels, shorter than the name's hit area
  const LineInfo f = LineOf(gadget, folder);
  const LineInfo k = LineOf(gadget, leaf);
  // Half a row below the top keeps y clear of the horizontal borders, so the x cases test x alone.
  const int32_t fy = f.fold.top + kRow / 2;
  const int32_t ky = k.key.top + kRow / 2;
  struct Case {
    const char* what;
    ZPFoldEntry* entry;
    int32_t x;
    int32_t y;
    int32_t enabling;
    int32_t code;
  } cases[] = {
      {"fold box from x - 2 (exclusive)", folder, f.fold.left - 2, fy, 0, 0},
      {"fold box from x - 1", folder, f.fold.left - 1, fy, 0, 30},
      {"fold box right border", folder, f.fold.left + f.fold.width, fy, 0, 0},
      {"fold box top border", folder, f.fold.left + 3, f.fold.top, 0, 0},
      {"fold box bottom border", folder, f.fold.left + 3, f.fold.top + kRow, 0, 0},
      {"name", folder, f.name.left + 1, fy, 0, 31},
      {"name left border", leaf, k.name.left, ky, 0, 0},
      {"short name hits over 20 pixels", leaf, k.name.left + 19, ky, 0, 31},
      {"past the 20 pixels: the value", leaf, k.name.left + 20, ky, 0, 33},
      {"value right border", leaf, k.value.left + k.value.width, ky, 0, 0},
      {"key box with object enabling off", leaf, k.key.left + 3, ky, 0, 0},
      {"key box with object enabling on", leaf, k.key.left + 3, ky, 1, 32},
      {"key box left border", leaf, k.key.left, ky, 1, 0},
      {"no entry", nullptr, k.key.left + 3, ky, 1, 0},
  };
  // The enabling flag stays set on the gadget between calls, so it is set again for every case.
  // The key box answers 32 with the flag on and 0 with it off.
  for (const Case& c : cases) {
    gadget.EnableObjectEnabling(c.enabling);
    EXPECT_EQ(gadget.GetEntryHitCode(c.entry, c.x, c.y), c.code) << c.what;
  }
}

// Seven unfolded rows with three visible leave 7 - 3 = 4 as the last possible top row. Requests
// beyond either end are pulled back into 0 to 4.
TEST_F(ListGadTest, ScrollingClampsAndReports) {
  CountingListGad& gadget = Build(3);
  ASSERT_EQ(gadget.GetVisibleRows(), 3);
  const int32_t rows = manager_->UnfoldedCount();
  ASSERT_EQ(rows, 7);

  gadget.SetTopEntry(-5, false);
  EXPECT_EQ(gadget.TopEntry(), 0);
  gadget.SetTopEntry(1000, false);
  EXPECT_EQ(gadget.TopEntry(), rows - 3);
  // The counter is compared with this starting value, so redraws made while building the gadget do
  // not matter.
  const int32_t redraws = gadget.redraws;
  gadget.SetTopEntry(1000, true);  // unchanged: no redraw
  EXPECT_EQ(gadget.redraws, redraws);
  gadget.SetTopEntry(0, true);
  EXPECT_EQ(gadget.redraws, redraws + 1);

  // Scroll(0, 0) does nothing at all; a move clamped at the last row still redraws and reports.
  gadget.Scroll(0, 0);
  EXPECT_EQ(gadget.redraws, redraws + 1);
  EXPECT_EQ(gadget.GetCurrentEvent(), ZPFoldEntryListGad::kEventNone);
  // The top row already is the last one possible, so the Scroll that follows cannot move it.
  // Unlike SetTopEntry with an unchanged row, it still adds a redraw and sets the view-moved
  // event.
  gadget.SetTopEntry(rows - 3, false);
  gadget.Scroll(0, 1);
  EXPECT_EQ(gadget.TopEntry(), rows - 3);
  EXPECT_EQ(gadget.redraws, redraws + 2);
  EXPECT_EQ(gadget.GetCurrentEvent(), ZPFoldEntryListGad::kEventViewMoved);

  // Auto-scroll: below the rows while rows are left below, above while the top is not row 0.
  gadget.SetTopEntry(1, false);
  const int32_t bottom = 3 * kRow;
  struct Case {
    int32_t y;
    int32_t delta;
  } cases[] = {{bottom, 0},        {bottom + 1, 1},  {bottom + 24, 1}, {bottom + 25, 2},
               {-1, -1},           {-24, -1},        {-25, -2},        {kRow, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(gadget.GetMouseScrollDelta(c.y), c.delta) << c.y;
  // At either end of the list the pointer may be far outside, yet the answer is 0 because no rows
  // are left in that direction.
  gadget.SetTopEntry(0, false);
  EXPECT_EQ(gadget.GetMouseScrollDelta(-30), 0);
  gadget.SetTopEntry(rows - 3, false);
  EXPECT_EQ(gadget.GetMouseScrollDelta(bottom + 30), 0);
}

// Twenty visible rows for a shorter list would make the last top row negative; it has to be held
// at 0, both when set directly and when scrolled.
TEST_F(ListGadTest, EverythingFittingKeepsTheTopRow) {
  CountingListGad& gadget = Build(20);
  gadget.SetTopEntry(3, true);
  EXPECT_EQ(gadget.TopEntry(), 0);
  gadget.Scroll(0, 2);
  EXPECT_EQ(gadget.TopEntry(), 0);
}

// Integer division drops the fraction, so y from -(kRow - 1) to -1 gives row 0 of the view, the
// same as y = 0. At -kRow the quotient is -1 and the answer is null, although entries 0 and 1
// exist above the top. Likewise 3 * kRow is past the three visible rows and gives null.
TEST_F(ListGadTest, EntryAtDividesTowardsZero) {
  CountingListGad& gadget = Build(3);
  gadget.SetTopEntry(2, false);
  ZPFoldEntry* top = manager_->GetEntry(2);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(gadget.GetEntryAt(-(kRow - 1)), top);
  EXPECT_EQ(gadget.GetEntryAt(-1), top);
  EXPECT_EQ(gadget.GetEntryAt(0), top);
  EXPECT_EQ(gadget.GetEntryAt(kRow), manager_->GetEntry(3));
  EXPECT_EQ(gadget.GetEntryAt(3 * kRow - 1), manager_->GetEntry(4));
  EXPECT_EQ(gadget.GetEntryAt(3 * kRow), nullptr);
  EXPECT_EQ(gadget.GetEntryAt(-kRow), nullptr);
}

// The entries are selected as p, k, fk but come back as k, p, fk, so the result does not follow
// the order of selecting.
TEST_F(ListGadTest, SelectionStartsAtTheRecordedEntryInTreeOrder) {
  Build(10);
  manager_->SelectEntry(Entry(p_), false, false);
  manager_->SelectEntry(Entry(k_), false, false);
  manager_->SelectEntry(Entry(fk_), false, false);
  auto selection = gadget_->GetSelection();
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(std::vector<ZPFoldEntry*>(selection->begin(), selection->end()),
            (std::vector<ZPFoldEntry*>{Entry(k_), Entry(p_), Entry(fk_)}));
}

// The value-text cases over one channel whose ChannelInfo each case sets.
// The texts as the C locale writes them; `mark` is the decimal mark expected in their place.
void CheckValueTexts(ZPFoldEntryListGad& gadget, ZPFoldEntry* entry, ChannelHeader* channel,
                     char mark = '.') {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    ChannelInfo info;
    double value;
    const char* text;
  } cases[] = {
      {"enumeration from minimum 1", {.min = 1, .max = 1e300, .enumNames = "Off,On,Auto"}, 2,
       "  (On)"},
      {"enumeration rounds up by 1e-7", {.min = 1, .max = 1e300, .enumNames = "Off,On,Auto"},
       2.99999999, "  (Auto)"},
      {"enumeration past its names", {.min = 1, .max = 1e300, .enumNames = "Off,On,Auto"}, 4, ""},
      {"enumeration far out", {.min = 1, .max = 1e300, .enumNames = "Off,On,Auto"}, 1e299, ""},
      {"enumeration not finite", {.min = 1, .max = 1e300, .enumNames = "Off,On,Auto"}, nan, ""},
      {"decimals and unit", {.min = -10, .max = 10, .decDigits = 2, .padChar = '%',
                             .valueMul = 1, .valueScale = 1}, 1.5, "  1.50%"},
      {"degree unit", {.min = -10, .max = 10, .decDigits = 1, .padChar = 0xB0, .valueMul = 1,
                       .valueScale = 1}, 0.34, "  0.3\xC2\xB0"},
      {"offset and both scales", {.min = -10, .max = 10, .decDigits = 3, .valueAdd = 1,
                                  .valueMul = 2, .valueScale = 0.5}, 2, "  3.000"},
      {"negative, no decimals", {.min = -10, .max = 10, .valueMul = 1, .valueScale = 1}, -2.6,
       "  -3"},
      {"not finite", {.min = -10, .max = 10, .valueMul = 1, .valueScale = 1}, nan, ""},
  };
  for (const Case& c : cases) {
    ChannelInfo info = c.info;
    channel->info = &info;
    *channel->value = c.value;
    std::string text = c.text;
    // Swaps every point in the expected text, which is harmless for the enumeration cases since
    // their names contain none.
    std::replace(text.begin(), text.end(), '.', mark);
    EXPECT_EQ(gadget.GetValueText(entry), text) << c.what;
  }
}

// A test stores the channel's own info in saved_ before it calls CheckValueTexts. TearDown writes
// it back ahead of the base class teardown, so nothing there meets a pointer to a local that is
// gone.
class ListGadValueTest : public ListGadTest {
 protected:
  void TearDown() override {
    k_->info = saved_;
    ListGadTest::TearDown();
  }
  ChannelInfo* saved_ = nullptr;
};

TEST_F(ListGadValueTest, ValueTextFollowsTheChannelInfo) {
  CountingListGad& gadget = Build(10);
  saved_ = k_->info;
  CheckValueTexts(gadget, Entry(k_), k_);
  // A folder has no ChannelInfo: no value.
  EXPECT_EQ(gadget.GetValueText(Entry(f_)), "");
  EXPECT_EQ(gadget.GetValueText(nullptr), "");
}

// The list shows numbers as the palettes' fields do, in the user's decimal mark.
TEST_F(ListGadValueTest, ValueTextIsInTheLocalesDecimalMark) {
  // Copied into a string because the buffer setlocale returns may be overwritten by the next call.
  // The locale belongs to the whole process, so later tests would see the German decimal mark if
  // it were not restored.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup generates it";
  CountingListGad& gadget = Build(10);
  saved_ = k_->info;
  CheckValueTexts(gadget, Entry(k_), k_, ',');
  std::setlocale(LC_ALL, previous.c_str());
}

// An empty item between two commas is still an item: it returns 1 with empty text. Positions 0, -1
// and 4 return 0 and clear the old text, so a caller can tell the two apart by the result alone.
TEST(CsvItem, PicksItemsCountedFromOne) {
  std::string item = "old";
  EXPECT_EQ(strcpycsv(item, "a,,c d", 3), 1);
  EXPECT_EQ(item, "c d");
  EXPECT_EQ(strcpycsv(item, "a,,c d", 2), 1);
  EXPECT_EQ(item, "");
  EXPECT_EQ(strcpycsv(item, "a,,c d", 1), 1);
  EXPECT_EQ(item, "a");
  for (int32_t outside : {0, -1, 4}) {
    item = "old";
    EXPECT_EQ(strcpycsv(item, "a,,c d", outside), 0) << outside;
    EXPECT_EQ(item, "");
  }
  EXPECT_EQ(strcpycsv(item, nullptr, 1), 0);
}

// Left and Right step the time (the host's section is asked first): the list folds with "-"
// and unfolds with "+".
TEST(WorkspaceListKeys, ShippedHostKeyBindsTheListKeysWithoutADiagnostic) {
  const std::string path = VANDREL_SOURCE_DIR "/data/Host.key";
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  KWKeySection section;
  section.name = "WorkspaceList";
  // The command table comes from the gadget itself, while the key bindings are read into this
  // local section, which is cleaned up at the end.
  section.commands = ZPFoldEntryListGad::GetKeySection()->commands;
  testing::internal::CaptureStderr();
  const int32_t read = ParseKeyFileKW(text.data(), text.size(), "Host.key", &section);
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  ASSERT_EQ(read, 1);
  EXPECT_EQ(diagnostics, "");
  // Keys without a code of their own arrive as kKWKeyOther and are told apart by their character.
  // Command 0 means that the section has no binding for the key.
  struct Case {
    int32_t key;
    uint32_t character;
    uint32_t command;
  } cases[] = {{kKWKeyUp, 0, 10}, {kKWKeyDown, 0, 11}, {kKWKeyOther, '-', 12},
               {kKWKeyOther, '+', 13}, {kKWKeyLeft, 0, 0}, {kKWKeyRight, 0, 0}};
  for (const Case& c : cases) {
    KWEvent key;
    key.type = kKWEventKey;
    key.key = c.key;
    key.character = c.character;
    EXPECT_EQ(GetKeyActionKW(&section, &key), c.command) << c.key << " " << c.character;
  }
  CleanupKeySectionKW(&section);
}

}  // namespace
