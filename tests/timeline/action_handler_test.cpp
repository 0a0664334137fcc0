#include "timeline/action_handler.h"

#include <gtest/gtest.h>

#include "platform/ui/draw_info.h"
#include "tests/timeline/fold_entry_list_gad_fixture.h"

namespace {

using ActionHandlerColors = ListGadTest;

TEST_F(ActionHandlerColors, CurveColoursBySelectionIndexAndMultiColourFlags) {
  ZPFoldEntry* channel = Entry(k_);
  EXPECT_EQ(TLActionHandler::EntryColor(Entry(f_), true, 1), 0u);  // no value
  EXPECT_EQ(TLActionHandler::EntryColor(nullptr, true, 1), 0u);
  EXPECT_EQ(TLActionHandler::EntryColor(channel, false, 3), GetIndexedColorKW(kKWEnvColorListText));
  EXPECT_EQ(TLActionHandler::EntryColor(channel, true, 0), GetColorKW(9));
  EXPECT_EQ(TLActionHandler::EntryColor(channel, true, 7), GetColorKW(9));
  const uint32_t slots[] = {0xCCCCFF, 0x9999FF, 0xFFCCFF, 0xFF99FF, 0xFF66FF, 0xFFAAAA};
  for (int32_t index = 1; index <= 6; ++index)
    EXPECT_EQ(TLActionHandler::EntryColor(channel, true, index), slots[index - 1]) << index;
  // The flags override the slot; of several, the last one set in their order wins.
  k_->EnableMultiColor2(1);
  EXPECT_EQ(TLActionHandler::EntryColor(channel, true, 2), 0x00FF00u);
  k_->EnableMultiColor1(1);
  EXPECT_EQ(TLActionHandler::EntryColor(channel, true, 2), 0x00FF00u);
  k_->EnableMultiColor3(1);
  EXPECT_EQ(TLActionHandler::EntryColor(channel, true, 2), 0x0000FFu);
  EXPECT_EQ(TLActionHandler::EntryColor(channel, false, 2), GetIndexedColorKW(kKWEnvColorListText));
}

TEST(ActionHandlerRows, RowColoursStartAsTheWindowBackgroundAndItsShade) {
  TLActionHandler handler(nullptr);
  const uint32_t window = GetColorKW(kKWPenWindowBackground);
  EXPECT_EQ(handler.RowColor(0), window);
  EXPECT_EQ(handler.RowColor(1), ShadeColorKW(window, 1.1));
  handler.SetRowColors(0x101010, 0x202020);
  EXPECT_EQ(handler.RowColor(0), 0x101010u);
  EXPECT_EQ(handler.RowColor(5), 0x202020u);
}

}  // namespace
