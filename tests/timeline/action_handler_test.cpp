/*
 * Checks how TLActionHandler colours timeline rows, opens the expression editor in them and runs
 * the expression commands on the selected channels. Most tests select rows, call DoAction() and
 * then read the channels' scripts and the undo list. File requests and the modal expression
 * browser are answered by a sink and a hook, so no user is needed. The in-place editor goes
 * through a fixed order: a row to edit, a placement, ArmEdit(), then OnTick() until the armed tick
 * is reached.
 */
#include "timeline/action_handler.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#include "channels/channel.h"
#include "channels/expression.h"
#include "channels/expression_presets.h"
#include "core/undo_manager.h"
#include "palettes/expression_browser.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/palette.h"
#include "tests/timeline/fold_entry_list_gad_fixture.h"
#include "tests/timeline/timeline_fixture.h"
#include "timeline/expression_editor.h"
#include "timeline/timeline.h"

namespace {

using ActionHandlerColors = ListGadTest;

// The selection is looked at first, then the multi-colour flags, then the index. Indices 1 to 6
// have a colour each; 0 and 7 lie outside and fall back to colour 9.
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
  // Flag 1 is set after flag 2 and still does not win, so the order that counts is the flags' own
  // and not that of the calls.
  k_->EnableMultiColor1(1);
  EXPECT_EQ(TLActionHandler::EntryColor(channel, true, 2), 0x00FF00u);
  k_->EnableMultiColor3(1);
  EXPECT_EQ(TLActionHandler::EntryColor(channel, true, 2), 0x0000FFu);
  // An unselected row keeps the list's text colour even with all three flags set.
  EXPECT_EQ(TLActionHandler::EntryColor(channel, false, 2), GetIndexedColorKW(kKWEnvColorListText));
}

// A handler without a timeline still keeps its own pair of row colours. Row 5 answers with the
// second colour, as row 1 does.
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

namespace {

// The handler over the application's timeline, whose rows show in a gadget of their own.
class ActionHandlerTest : public TimelineTreeTest {
 protected:
  // A fatal failure in the base SetUp() returns only from that function, so it has to be asked for
  // here before rows_ and timeline_ are used. The gadget is built between InitPaletteKW() and
  // EndPaletteKW(), and the timeline learns of it before the handler is made.
  void SetUp() override {
    TimelineTreeTest::SetUp();
    if (HasFatalFailure()) return;
    rowsGadget_ = std::make_unique<ZPFoldEntryListGad>(nullptr, 7, *rows_);
    rowsPalette_ = InitPaletteKW("Rows", nullptr);
    const TagItem tags[] = {{kKWTagWidth, 200}, {kKWTagHeight, 8 * kRow + 2}, {TAG_DONE, 0}};
    rowsGadget_->BuildUI(0, 0, 2, "", tags);
    EndPaletteKW(0, nullptr, nullptr);
    timeline_->rowsGadget = rowsGadget_.get();
    handler_ = std::make_unique<TLActionHandler>(timeline_);
    previousFiles_ = SetFileDialogSinkKW(&files_);
  }
  // Runs even when SetUp() stopped early, hence the null checks. The handler goes before the
  // gadget it may have been given as a placement, and the timeline's plain pointer is cleared
  // before the gadget is destroyed. The base comes last because it owns the set-up that the
  // timeline came from.
  void TearDown() override {
    SetFileDialogSinkKW(previousFiles_);
    handler_.reset();
    if (timeline_ != nullptr) timeline_->rowsGadget = nullptr;
    if (rowsPalette_ != nullptr) ClosePaletteKW(rowsPalette_);
    rowsGadget_.reset();
    TimelineTreeTest::TearDown();
  }
  // Replaces the whole selection: rows selected by an earlier call do not stay selected.
  void Select(std::initializer_list<ChannelHeader*> channels) {
    rows_->DeselectAll(false);
    for (ChannelHeader* channel : channels) rows_->SelectEntry(Row(channel), false, false);
  }
  // Empty both for a channel without an expression and for an empty script; tests that must tell
  // the two apart look at GetExpression() itself.
  static std::string Script(const ChannelHeader* channel) {
    if (channel->GetExpression() == nullptr) return "";
    KWCString text;
    channel->GetExpression()->GetScript(text);
    return std::string(text.View());
  }
  size_t UndoSteps() { return static_cast<size_t>(app_->GetUndoManager()->GetUndoList().Entries()); }
  std::string LastUndoName() {
    ZPUndoEntry* entry = app_->GetUndoManager()->GetLastEntry();
    return entry != nullptr ? entry->GetName() : "";
  }

  // Answers the file requests with `answer` (none: cancelled) and keeps them.
  struct Files : KWFileDialogSink {
    // The request is recorded before the answer is looked at, so a cancelled request counts in
    // `requests` too.
    int32_t Answer(const KWFileDialogRequest& request, KWFileDialogAnswer& out) override {
      requests.push_back(request);
      if (answer.empty()) return 0;
      out.files = {answer};
      return 1;
    }
    std::vector<KWFileDialogRequest> requests;
    std::string answer;
  } files_;
  KWFileDialogSink* previousFiles_ = nullptr;
  std::unique_ptr<ZPFoldEntryListGad> rowsGadget_;
  KWPalette* rowsPalette_ = nullptr;
  std::unique_ptr<TLActionHandler> handler_;
};

// The first two checks come before any SetRowColors(), so making the handler is enough to put its
// colours into the timeline.
TEST_F(ActionHandlerTest, TheRowColoursGoIntoTheTimeline) {
  EXPECT_EQ(timeline_->rowColour, handler_->RowColor(0));
  EXPECT_EQ(timeline_->altRowColour, handler_->RowColor(1));
  handler_->SetRowColors(0x123456, 0x654321);
  EXPECT_EQ(timeline_->rowColour, 0x123456u);
  EXPECT_EQ(timeline_->altRowColour, 0x654321u);
}

// The conditions for an edit are broken one at a time before they all hold: a row to edit, bit 0x1
// with none of the other tested qualifiers, no highlight on the channel, and the row selected.
TEST_F(ActionHandlerTest, APressOnASelectedChannelArmsAnEditThatOpensThreeTicksLater) {
  KWItem* item = rowsGadget_->GetItem();
  ASSERT_NE(item, nullptr);
  Select({k_});
  EXPECT_EQ(handler_->CanEditOnPress(0x1), 0);  // no row to edit
  handler_->SetRowToEdit(Row(k_));
  EXPECT_EQ(handler_->CanEditOnPress(0x2), 0);
  for (uint32_t other : {0x2u, 0x4u, kKWQualAlt, kKWQualContext})
    EXPECT_EQ(handler_->CanEditOnPress(0x1 | other), 0) << other;
  k_->SetHilightObject2(1);
  EXPECT_EQ(handler_->CanEditOnPress(0x1), 0);
  k_->SetHilightObject2(0);
  Select({e_});
  EXPECT_EQ(handler_->CanEditOnPress(0x1), 0);  // not selected
  Select({k_});
  EXPECT_EQ(handler_->CanEditOnPress(0x1), 1);

  handler_->SetEditPlacement(rowsGadget_.get(), 20, handler_->EditorTop(Row(k_)), 0, 0, 1);
  handler_->SetEditText("1 + 2");
  // Armed at tick 10, the edit is due at 10 + 3 = 13: tick 12 does nothing and tick 13 opens the
  // editor.
  EXPECT_EQ(handler_->ArmEdit(10, 0), 1);
  EXPECT_EQ(handler_->GetArmedTick(), 13);
  EXPECT_NE(item->flags & TLActionHandler::kItemEditArmed, 0u);
  EXPECT_EQ(handler_->OnTick(12), 0);
  EXPECT_EQ(handler_->GetEditor(), nullptr);
  EXPECT_EQ(handler_->OnTick(13), 1);
  EXPECT_EQ(item->flags & TLActionHandler::kItemEditArmed, 0u);
  EXPECT_EQ(item->cursor, kKWCursorArrow2);
  ExpressionEditor* editor = handler_->GetEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->IsEditing());
  EXPECT_EQ(editor->GetValue(), "1 + 2");
  EXPECT_EQ(editor->GetRow(), Row(k_));
  // Width 0: the gadget's width less the offset and 2; the gadget's rectangle cuts it.
  EXPECT_EQ(editor->GetRect().left, 20);
  // The 22 is the offset 20 plus 2; an item 200 wide would leave an editor of 178.
  EXPECT_EQ(editor->GetRect().width, item->width - 22);
  EXPECT_EQ(editor->GetRect().height, 15);
  // Opening used up the arming, so later ticks do not open a second editor.
  EXPECT_EQ(handler_->OnTick(14), 0);

  // Open while editing: refused; an idle editor is replaced.
  handler_->SetRowToEdit(Row(e_));
  handler_->OpenCellEditor();
  EXPECT_EQ(handler_->GetEditor(), editor);
  // Escape ends the edit but leaves the editor idle, which lets the next call replace it. The
  // checks below ask GetEditor() again, since `editor` may no longer be the handler's.
  editor->PressKey(kKWPalKeyEscape, 0);
  handler_->OpenCellEditor();
  ASSERT_NE(handler_->GetEditor(), nullptr);
  EXPECT_EQ(handler_->GetEditor()->GetRow(), Row(e_));
}

// Bit 0x8 leaves the edit armed, while 0x4 cancels it and clears both the tick and the row. Arming
// again therefore needs a new SetRowToEdit().
TEST_F(ActionHandlerTest, AButtonBeforeTheTickOrTheRefusalFlagDisarms) {
  Select({k_});
  handler_->SetRowToEdit(Row(k_));
  handler_->SetEditPlacement(rowsGadget_.get(), 0, 5, 0, 0, 0);
  EXPECT_EQ(handler_->ArmEdit(10, 0), 1);
  EXPECT_EQ(handler_->CancelArm(0x8), 0);
  EXPECT_EQ(handler_->CancelArm(0x4), 1);
  EXPECT_EQ(handler_->GetArmedTick(), 0);
  EXPECT_EQ(handler_->GetRowToEdit(), nullptr);
  // Well past the due tick 13, yet nothing opens, because the cancel reset the arming.
  EXPECT_EQ(handler_->OnTick(100), 0);
  EXPECT_EQ(handler_->ArmEdit(10, 0), 0);  // the row went with the cancel
  handler_->SetRowToEdit(Row(k_));
  // Flag 0x40 refuses the arming and forgets the row as well.
  EXPECT_EQ(handler_->ArmEdit(10, 0x40), 0);
  EXPECT_EQ(handler_->GetRowToEdit(), nullptr);
}

// The top is the row's place among the visible rows times the row height, plus 5: place 3 at a
// height of 16 would give 53. A row that is null or not visible gets the bare 5.
TEST_F(ActionHandlerTest, TheEditorStandsOnItsRowAmongTheVisibleRows) {
  const int32_t height = rowsGadget_->GetRowHeight();
  ASSERT_GT(height, 0);
  int32_t position = -1;
  for (int32_t i = 0; i < rowsGadget_->GetVisibleRows(); ++i)
    if (rows_->GetEntry(i) == Row(v1_)) position = i;
  ASSERT_GE(position, 1);
  EXPECT_EQ(handler_->EditorTop(Row(v1_)), position * height + 5);
  // Rows of channels in normalised time are passed over.
  bar_->SetNormalizedTime(1);
  // The row passed over must stand above v1_, or leaving it out would not move the editor up by
  // one row.
  ASSERT_LT(rows_->GetEntryIndex(Row(bar_)), position);
  EXPECT_EQ(handler_->EditorTop(Row(v1_)), (position - 1) * height + 5);
  bar_->SetNormalizedTime(0);
  EXPECT_EQ(handler_->EditorTop(nullptr), 5);
  EXPECT_EQ(handler_->EditorTop(Row(fk_)), 5);  // below the visible rows
}

// DoAction() answers 1 for a command it knows even when there was nothing to edit. No arming or
// tick is involved here, and of two selected channels the first one's script is opened.
TEST_F(ActionHandlerTest, EditingTheFirstSelectedExpressionOpensTheEditorAtOnce) {
  Select({e_});
  EXPECT_EQ(handler_->DoAction(TLActionHandler::kCmdEditExpression), 1);
  EXPECT_EQ(handler_->GetEditor(), nullptr);  // no expression
  EXPECT_EQ(handler_->GetRowToEdit(), nullptr);
  const KWCString script("3 * 2;");
  k_->CreateExpression(&script);
  Select({k_, e_});
  EXPECT_EQ(handler_->DoAction(TLActionHandler::kCmdEditExpression), 1);
  ASSERT_NE(handler_->GetEditor(), nullptr);
  EXPECT_TRUE(handler_->GetEditor()->IsEditing());
  EXPECT_EQ(handler_->GetEditor()->GetValue(), "3 * 2;");
  EXPECT_EQ(handler_->GetRowToEdit(), Row(k_));
  // The empty command answers 0 and still clears the row to edit, while the open editor stays
  // usable for the steps below.
  EXPECT_EQ(handler_->DoAction(TLActionHandler::kCmdNothing), 0);
  EXPECT_EQ(handler_->GetRowToEdit(), nullptr);
  // Closing the editor ends the pick it armed, through the handler.
  handler_->GetEditor()->TypeText(" + ");
  // Typing an operator arms the quick pick on the rows gadget.
  EXPECT_NE(rowsGadget_->GetQuickPickContext(), nullptr);
  handler_->GetEditor()->PressKey(kKWPalKeyReturn, 0);
  EXPECT_EQ(rowsGadget_->GetQuickPickContext(), nullptr);
}

TEST_F(ActionHandlerTest, RemovingExpressionsStopsAtTheFirstRowWithoutOne) {
  const KWCString script("1;");
  child_->CreateExpression(&script);
  Select({fb_, child_});
  EXPECT_EQ(handler_->DoAction(TLActionHandler::kCmdRemoveExpression), 1);
  EXPECT_NE(child_->GetExpression(), nullptr);  // a folder row first: nothing
  EXPECT_EQ(UndoSteps(), 0u);
  for (ZPChannelDouble* c : {k_, e_, fk_}) c->CreateExpression(&script);
  // k_ and e_ lose their expressions, p_ has none and ends the run, so fk_ keeps its own. Both
  // removals share one undo step.
  Select({k_, e_, p_, fk_});
  EXPECT_EQ(handler_->DoAction(TLActionHandler::kCmdRemoveExpression), 1);
  EXPECT_EQ(k_->GetExpression(), nullptr);
  EXPECT_EQ(e_->GetExpression(), nullptr);
  EXPECT_NE(fk_->GetExpression(), nullptr);  // past p, which has none
  EXPECT_EQ(UndoSteps(), 1u);
  EXPECT_EQ(LastUndoName(), GetStringKW(5236));
}

// Under a decimal comma the value is still written with a point.
TEST_F(ActionHandlerTest, ExpressionsFromValuesAreTheValuesInSixDecimals) {
  // The key at 0 is then given the value 0.5, so k_ has a value whose decimals show in the script.
  Keys(k_, {0});
  static_cast<ZPChannelDouble*>(k_)->InsertKeyframe(0, 0.5, 1, 0, 0);
  Keys(e_, {0, 10});  // 1 at 0, 2 at 10
  // Halfway between e_'s keys, so its value is 1 + (2 - 1) * 5 / 10 = 1.5.
  SetTime(5);
  timeline_->UpdateCurrentFrame();
  // Copied into a string because a later setlocale() may overwrite the text it returned.
  const std::string previous = setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  Select({k_, f_, e_});
  const int32_t handled = handler_->DoAction(TLActionHandler::kCmdExpressionFromValue);
  // Restored before the checks, so the comma locale does not reach other tests.
  setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(Script(k_), "0.500000");
  EXPECT_EQ(Script(e_), "1.500000");
  EXPECT_TRUE(k_->UsesExpression());
  EXPECT_TRUE(e_->UsesExpression());
  // The folder row is passed over and e_ after it is still handled, unlike removal, which stops at
  // such a row.
  EXPECT_EQ(f_->GetExpression(), nullptr);
  EXPECT_EQ(UndoSteps(), 1u);
  EXPECT_EQ(LastUndoName(), GetStringKW(5233));
}

// The expression browser answers OK with `gChoice` (an index among the presets listed, -1:
// none chosen).
int32_t gChoice = -1;
// Kept outside the browser so that the test can read the listed presets after the palette has
// closed.
std::vector<int32_t> gListed;
void AnswerBrowser(KWCPalette* palette) {
  auto* browser = dynamic_cast<ZPExpressionBrowser*>(palette);
  if (browser == nullptr) return;
  gListed = browser->GetModel().GetListed();
  if (gChoice >= 0) {
    const int32_t width = ZPExpressionBrowser::kListWidth;
    // Half a cell in from the left and the top lands in the first cell, the preset that a gChoice
    // of 0 means.
    const int32_t cell = ExpressionCellWidthZP(width);
    ASSERT_TRUE(browser->GetModel().Click(cell / 2, kExpressionCellHeight / 2, width));
  }
  browser->Close(1);
}

TEST_F(ActionHandlerTest, PresetExpressionsTakeTheFirstThreeChannelsAndTheirUnits) {
  // Copies with other unit signs stand in for the channels' own info, so the originals stay
  // unchanged. They live on this test's stack, so the old pointers must be back before it ends.
  ChannelInfo percent = *e_->info;
  percent.padChar = '%';
  ChannelInfo degrees = *p_->info;
  degrees.padChar = 0xB0;
  ChannelInfo* previousE = e_->info;
  ChannelInfo* previousP = p_->info;
  e_->info = &percent;
  p_->info = &degrees;
  const KWModalHook previous = SetModalHookKW(&AnswerBrowser);
  gChoice = -1;
  Select({k_, e_, p_, fk_});
  EXPECT_EQ(handler_->DoAction(TLActionHandler::kCmdExpressionFromPreset), 1);
  EXPECT_EQ(Script(k_), "0.000000");
  EXPECT_EQ(Script(p_), "0.000000");
  // The fourth selected channel is left alone.
  EXPECT_EQ(fk_->GetExpression(), nullptr);
  EXPECT_EQ(UndoSteps(), 1u);

  gChoice = 0;
  Select({k_, e_, p_});
  EXPECT_EQ(handler_->DoAction(TLActionHandler::kCmdExpressionFromPreset), 1);
  // Hook and infos are put back before the first ASSERT that follows, as a failing one returns at
  // once and would leave the channels pointing at dead copies.
  SetModalHookKW(previous);
  e_->info = previousE;
  p_->info = previousP;
  ASSERT_FALSE(gListed.empty());
  // A second generator over the same channels builds the expected scripts, so the test does not
  // depend on the text of any preset.
  ZPExpressionGenerator generator({k_, e_, p_});
  const ZPExpressionPresets::Template* chosen = generator.GetPresets()->GetTemplate(gListed[0]);
  ASSERT_NE(chosen, nullptr);
  std::string built[3];
  for (int32_t i = 0; i < 3; ++i) {
    KWCString script;
    generator.BuildScript(chosen->name, script, i, 1);
    built[i] = std::string(script.View());
    while (!built[i].empty() && built[i].back() == ';') built[i].pop_back();
  }
  EXPECT_EQ(Script(k_), built[0] + ";");
  // The unit factor goes before the closing semicolon: a built "x;" is stripped to "x" and becomes
  // "x / 100.0;" for percent.
  EXPECT_EQ(Script(e_), built[1] + " / 100.0;");
  EXPECT_EQ(Script(p_), built[2] + " * ( Math.PI / 180.0);");
  EXPECT_EQ(UndoSteps(), 2u);
}

TEST_F(ActionHandlerTest, ExpressionFilesSaveAndLoadThroughTheFileRequest) {
  const KWCString script("Math.sin( 2 );");
  k_->CreateExpression(&script);
  const std::string file = folder_ + "/wave.vjs";
  files_.answer = file;
  Select({k_});
  EXPECT_EQ(handler_->DoAction(TLActionHandler::kCmdSaveExpression), 1);
  ASSERT_EQ(files_.requests.size(), 1u);
  EXPECT_EQ(files_.requests[0].mode, kKWFileDialogSave);
  EXPECT_EQ(files_.requests[0].title, GetStringKW(5243));
  ASSERT_EQ(files_.requests[0].filters.size(), 1u);
  EXPECT_EQ(files_.requests[0].filters[0].extensions, "vjs");
  ASSERT_TRUE(std::filesystem::exists(file));

  Select({e_});
  EXPECT_EQ(handler_->DoAction(TLActionHandler::kCmdSaveExpression), 1);  // none to save
  // Without an expression no file is asked for, so the count stays at 1.
  EXPECT_EQ(files_.requests.size(), 1u);
  EXPECT_EQ(handler_->DoAction(TLActionHandler::kCmdLoadExpression), 1);
  ASSERT_EQ(files_.requests.size(), 2u);
  EXPECT_EQ(files_.requests[1].mode, kKWFileDialogOpen);
  EXPECT_EQ(files_.requests[1].title, GetStringKW(5242));
  // The name and folder of the last request come back.
  EXPECT_EQ(files_.requests[1].folder, folder_);
  EXPECT_EQ(files_.requests[1].fileName, "wave.vjs");
  EXPECT_EQ(Script(e_), "Math.sin( 2 );");
  EXPECT_TRUE(e_->UsesExpression());
  // The load made this step; saving adds none.
  EXPECT_EQ(UndoSteps(), 1u);
  EXPECT_EQ(LastUndoName(), GetStringKW(5242));
  // The channel had no expression before the load, so undoing removes the whole object and not
  // just its text.
  app_->GetUndoManager()->Undo();
  EXPECT_EQ(e_->GetExpression(), nullptr);

  // A cancelled request changes nothing.
  files_.answer.clear();
  EXPECT_EQ(handler_->DoAction(TLActionHandler::kCmdLoadExpression), 1);
  EXPECT_EQ(e_->GetExpression(), nullptr);
}

TEST_F(ActionHandlerTest, AnUnreadableFileIsLoggedAndAnUnwritableOneTold) {
  const KWCString script("7;");
  k_->CreateExpression(&script);
  Select({k_});
  const std::string missing = folder_ + "/missing.vjs";
  files_.answer = missing;
  // Emptied so that the single entry expected below comes from this load alone.
  GetRecordingSinkKW()->Clear();
  EXPECT_EQ(handler_->DoAction(TLActionHandler::kCmdLoadExpression), 1);
  EXPECT_EQ(Script(k_), "7;");
  EXPECT_EQ(UndoSteps(), 0u);
  std::vector<KWRecordingSink::Entry> told = GetRecordingSinkKW()->Entries();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].text.find(missing), std::string::npos) << told[0].text;
  // Into a channel without an expression: none is made.
  Select({e_});
  EXPECT_EQ(handler_->DoAction(TLActionHandler::kCmdLoadExpression), 1);
  EXPECT_EQ(e_->GetExpression(), nullptr);
  EXPECT_FALSE(e_->UsesExpression());

  Select({k_});
  // The folder does not exist, so the file cannot be created.
  files_.answer = folder_ + "/no such folder/out.vjs";
  GetRecordingSinkKW()->Clear();
  EXPECT_EQ(handler_->DoAction(TLActionHandler::kCmdSaveExpression), 1);
  told = GetRecordingSinkKW()->Entries();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].text, GetStringKW(5259));
}

// A folder row gives the command nothing to work on, yet the answer is 1. The result tells whether
// the command is known, which is why 99999 gives 0.
TEST_F(ActionHandlerTest, KeyframeMathNeedsAChannelRow) {
  Select({f_});
  EXPECT_EQ(handler_->DoAction(TLActionHandler::kCmdKeyframeMath), 1);
  EXPECT_EQ(handler_->DoAction(99999), 0);
}

}  // namespace
