/*
 * Exercises the in-place expression editor, from its text rules up to picking a channel as an
 * operand. The first tests need no timeline: they call the static decisions on plain strings and
 * insert operands into an editor built from null pointers. The later ones open an editor on a
 * channel's row, where typing an operator leaves a pick waiting in the rows gadget and completing
 * it with a row inserts a GetChannelValue call at the cursor. Editor and gadget meet through
 * timeline_->rowsGadget, so that pointer must be set before the editor is used and the editor
 * destroyed before the gadget.
 */
#include "timeline/expression_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "channels/channel.h"
#include "channels/expression.h"
#include "channels/script_string.h"
#include "platform/ui/item.h"
#include "tests/timeline/timeline_fixture.h"
#include "timeline/timeline.h"

namespace {

// `at` is the zero-based index of the character in question: in "2 * " index 2 is the asterisk,
// and in the first quoted call index 22 is the slash between A and k. An opening parenthesis
// separates, since an operand may follow it; a closing one doesn't.
TEST(ExpressionEditorText, SeparatorsAndTheSlashOfQuotedPaths) {
  struct Case {
    const char* text;
    size_t at;
    bool separator;
  } cases[] = {
      {"2 * ", 2, true},
      {"a+b", 1, true},
      {"f(x,y)", 1, true},
      {"f(x,y)", 3, true},
      {"x = 1;", 2, true},
      {"x = 1;", 5, true},
      {"a%b", 1, true},
      {"ab", 1, false},
      {"a)", 1, false},
      {"a+", 2, false},   // past the end
      {"", 0, false},
      {"10 / 2", 3, true},  // a division
      // A slash inside a quoted path is the path's; after the closing quote it divides.
      {"VN.GetChannelValue( 'A/k', VN.GetCurrentFrame() )", 22, false},
      {"VN.GetChannelValue( \"A/k\", VN.GetCurrentFrame() )", 22, false},
      {"VN.GetChannelValue( 'A/b/k', 1 )", 24, false},
      {"VN.GetChannelValue( 'A/k', 1 ) /", 31, true},
      {"'A/k' / 2", 6, true},
      {"'A/k' /", 6, true},
      {"'A/", 2, true},  // nothing closes the path yet
      {"a/b/", 3, true},
      {"'A/k", 2, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpressionEditor::IsSeparatorAt(c.text, c.at), c.separator)
        << c.text << " at " << c.at;
}

// The decision looks back from the cursor over blanks to the nearest other character. In "2 *   "
// with the cursor at 6 that is the asterisk, so a pick arms; in "2 * 3" at 5 it is the 3, so the
// pick ends. At 3 the same text arms, because what follows the cursor is ignored.
TEST(ExpressionEditorText, APickArmsAfterASeparatorAndTheBlanksBeforeTheCursor) {
  using E = ExpressionEditor;
  EXPECT_EQ(E::DecidePick("2 * ", 4), E::kPickArm);
  EXPECT_EQ(E::DecidePick("2 *   ", 6), E::kPickArm);
  EXPECT_EQ(E::DecidePick("2 * 3", 5), E::kPickEnd);
  EXPECT_EQ(E::DecidePick("2 * 3", 3), E::kPickArm);
  EXPECT_EQ(E::DecidePick("   ", 3), E::kPickEnd);
  // With no text before the cursor, or a cursor outside the text, there is nothing to judge, so a
  // pick is neither started nor ended.
  EXPECT_EQ(E::DecidePick("2 * ", 0), E::kPickUnchanged);
  EXPECT_EQ(E::DecidePick("2 * ", 9), E::kPickUnchanged);  // a cursor past the text

  EXPECT_TRUE(E::HasAbsoluteReference("VN.GetChannelValue( 'A/k', 1 ) + "));
  EXPECT_FALSE(E::HasAbsoluteReference("VN.GetChannelValue( '../k', 1 ) + "));
  EXPECT_FALSE(E::HasAbsoluteReference("2 * "));
  // Only what follows the first reference counts.
  EXPECT_FALSE(E::HasAbsoluteReference("'../x' + VN.GetChannelValue( 'A/k', 1 )+VN.GetChannelValue( '../e', 1 )"));
  // The '../x' in front stands before the first call and doesn't count, and no relative path
  // follows that call, so the answer is absolute.
  EXPECT_TRUE(E::HasAbsoluteReference("'../x' + VN.GetChannelValue( 'A/k', 1 )"));
}

KWTextEditorProperties Caret(const KWCCellEditor& editor) {
  KWTextEditorProperties caret;
  editor.GetTextEditorProperties(&caret);
  return caret;
}

// In "a + bb + c" the two characters from 4 on give way to X1 and the cursor lands at 4 + 2 = 6,
// whichever end of the selection it stood at. Adding the operand's length to a cursor at the
// selection's end would give 8.
TEST(ExpressionEditorText, AnOperandGoesInAtTheCursorOrOverTheSelectionAndTheCursorFollowsIt) {
  struct Case {
    const char* text;
    KWTextEditorProperties caret;
    const char* result;
    int32_t cursor;
  } cases[] = {
      {"2 * ", {4, 4, 4}, "2 * X1", 6},
      {"2 *  + 1", {4, 4, 4}, "2 * X1 + 1", 6},
      // A selection ending at the cursor: the cursor stands after the operand, not past it.
      {"a + bb + c", {4, 6, 6}, "a + X1 + c", 6},
      {"a + bb + c", {4, 6, 4}, "a + X1 + c", 6},
      {"abc", {0, 3, 3}, "X1", 2},
  };
  for (const Case& c : cases) {
    ExpressionEditor editor(nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(editor.CreateCellEditor(0, 0, 200, 15, c.text, nullptr), 1);
    editor.SetTextEditorProperties(c.caret);
    ExpressionEditor::Hook pick;
    pick.operand = "X1";
    editor.InsertOperand(&pick);
    EXPECT_EQ(editor.GetValue(), c.result) << c.text;
    const KWTextEditorProperties caret = Caret(editor);
    EXPECT_EQ(caret.cursorPosition, c.cursor) << c.text;
    // Both ends of the selection collapse onto the cursor; otherwise the next typed character
    // would replace the operand just inserted.
    EXPECT_EQ(caret.selectionStart, c.cursor) << c.text;
    EXPECT_EQ(caret.selectionEnd, c.cursor) << c.text;
    EXPECT_TRUE(editor.HasFocus());
  }
  // Another hook, an empty operand or a closed editor change nothing.
  ExpressionEditor editor(nullptr, nullptr, nullptr, 0, nullptr, nullptr);
  ASSERT_EQ(editor.CreateCellEditor(0, 0, 200, 15, "1", nullptr), 1);
  // A hook of the base type carries no operand, so the editor has to check the type before it
  // reads one.
  KWCHook plain;
  editor.InsertOperand(&plain);
  ExpressionEditor::Hook empty;
  editor.InsertOperand(&empty);
  EXPECT_EQ(editor.GetValue(), "1");
  // The text can still be read after cancelling, which lets the check below show that a late pick
  // left it alone.
  editor.CancelCellEditing();
  ExpressionEditor::Hook late;
  late.operand = "X";
  editor.InsertOperand(&late);
  EXPECT_EQ(editor.GetValue(), "1");
}

// The timeline's rows in a gadget of their own, as the timeline palette shows them; an editor
// open on k's expression.
class ExpressionEditorPickTest : public TimelineTreeTest {
 protected:
  void SetUp() override {
    TimelineTreeTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // before its members are used.
    if (HasFatalFailure()) return;
    // A name with an apostrophe, to test the quoting. It is added before Rebuild so that it gets a
    // row.
    quoted_ = a_->Channel(nullptr, "it's");
    Rebuild();
    rows_->UnfoldAll();
    rowsGadget_ = std::make_unique<ZPFoldEntryListGad>(nullptr, 1, *rows_);
    timeline_->rowsGadget = rowsGadget_.get();
    editor_ = std::make_unique<ExpressionEditor>(nullptr, Row(k_), nullptr, 0, timeline_, nullptr);
    ASSERT_EQ(editor_->CreateCellEditor(0, 0, 300, 15, "", nullptr), 1);
  }
  // The editor goes first, as it may still have a pick waiting in the gadget. The timeline holds a
  // plain pointer to the gadget, so that is cleared before the gadget is freed. The null check
  // lets this run after a SetUp that stopped early.
  void TearDown() override {
    editor_.reset();
    if (timeline_ != nullptr) timeline_->rowsGadget = nullptr;
    rowsGadget_.reset();
    TimelineTreeTest::TearDown();
  }
  // The gadget owns the context, and typing can end or replace it, so it is fetched anew for each
  // use; null means that no pick is waiting.
  ZPFoldEntryListGad::QuickPickContext* Pending() { return rowsGadget_->GetQuickPickContext(); }
  // The user clicks `channel`'s row while the pick waits.
  void Pick(ChannelHeader* channel) {
    ASSERT_NE(Pending(), nullptr);
    Pending()->CompleteQuickPick(*rows_, Row(channel), 1);
  }
  // Builds the expected text with the library's own quoting: "../e" becomes VN.GetChannelValue(
  // '../e', VN.GetCurrentFrame() ).
  std::string Operand(const std::string& path) {
    return "VN.GetChannelValue( " + QuoteJavaScriptString(path) + ", VN.GetCurrentFrame() )";
  }

  std::unique_ptr<ZPFoldEntryListGad> rowsGadget_;
  std::unique_ptr<ExpressionEditor> editor_;
  ZPChannelDouble* quoted_ = nullptr;
};

TEST_F(ExpressionEditorPickTest, TypingAnOperatorArmsAPickThatInsertsTheChannelAtTheCursor) {
  editor_->TypeText("2");
  EXPECT_EQ(Pending(), nullptr);
  editor_->TypeText(" ");
  editor_->TypeText("*");
  ASSERT_NE(editor_->GetPendingPicker(), nullptr);
  EXPECT_TRUE(rowsGadget_->IsRelQuickPickModeON());
  // Clicking a row takes the focus from the editor, which would otherwise close before the operand
  // arrives.
  EXPECT_TRUE(editor_->GetKeepOnFocusLoss());
  // A blank after the operator must not end the pick.
  editor_->TypeText(" ");
  ASSERT_NE(editor_->GetPendingPicker(), nullptr);
  Pick(e_);
  const std::string expected = "2 * " + Operand("../e");
  EXPECT_EQ(editor_->GetValue(), expected);
  EXPECT_EQ(Caret(*editor_).cursorPosition, static_cast<int32_t>(expected.size()));
  // The pick changed no channel.
  EXPECT_EQ(k_->GetExpression(), nullptr);
  EXPECT_EQ(e_->GetExpression(), nullptr);
}

TEST_F(ExpressionEditorPickTest, TheEditedChannelCannotBePickedAndPathsAreQuotedLiterals) {
  editor_->TypeText("1 + ");
  // Picking the edited channel would make its expression refer to itself, so it is refused. The
  // pick goes on waiting, which the next Pick relies on.
  Pick(k_);
  EXPECT_EQ(editor_->GetValue(), "1 + ");
  Pick(quoted_);
  EXPECT_EQ(editor_->GetValue(), "1 + " + Operand("../it's"));
  // Spelled out as a literal because Operand uses the quoting function itself and couldn't reveal
  // a missing backslash.
  EXPECT_NE(editor_->GetValue().find("'../it\\'s'"), std::string::npos);
}

TEST_F(ExpressionEditorPickTest, APickStillKnowsTheEditedChannelAfterTheRowsAreRebuilt) {
  editor_->TypeText("1 - ");
  // The rebuild comes while a pick is waiting, so the picker must know its source by something
  // other than the row it was made from. The blank typed next makes the editor decide about the
  // pick again.
  Rebuild();
  rows_->UnfoldAll();
  editor_->TypeText(" ");
  Pick(k_);
  EXPECT_EQ(editor_->GetValue(), "1 -  ");
  Pick(e_);
  EXPECT_EQ(editor_->GetValue(), "1 -  " + Operand("../e"));

  // Made over a row, a picker takes the row's channel as its source.
  ExpressionEditor::OperandPicker picker(*rows_, Row(k_), true, nullptr);
  // The source can be read back as the channel's path, which doesn't depend on any row.
  ASSERT_EQ(picker.GetSourceCount(), 1u);
  EXPECT_EQ(std::string(picker.GetSource(0).View()), PathOf(k_, 1));
}

TEST_F(ExpressionEditorPickTest, AnAbsoluteReferenceMakesTheNextAbsoluteAndPauseSwitches) {
  const std::string absolute = Operand(PathOf(e_, 1));
  // The text ends in an operator, so a pick arms, and its one reference is absolute, so the pick
  // starts in absolute mode.
  editor_->TypeText((absolute + " + ").c_str());
  ASSERT_NE(editor_->GetPendingPicker(), nullptr);
  EXPECT_FALSE(editor_->UsesRelativePaths());
  EXPECT_TRUE(rowsGadget_->IsAbsQuickPickModeON());
  EXPECT_EQ(editor_->PressKey(kKWPalKeyPause, 0), 1);
  EXPECT_TRUE(editor_->UsesRelativePaths());
  EXPECT_TRUE(rowsGadget_->IsRelQuickPickModeON());
  // The choice made with Pause outweighs the absolute reference already in the text.
  Pick(p_);
  EXPECT_EQ(editor_->GetValue(), absolute + " + " + Operand("../p"));
  editor_->PressKey(kKWPalKeyPause, 0);
  EXPECT_TRUE(rowsGadget_->IsAbsQuickPickModeON());
}

TEST_F(ExpressionEditorPickTest, TypingAnOperandEndsThePickAndClosingTheEditorFiresItsHook) {
  editor_->TypeText("2 * ");
  ASSERT_NE(Pending(), nullptr);
  // The digit is the operand the pick was waiting for, so the pick ends and the editor need no
  // longer outlive a loss of focus.
  editor_->TypeText("3");
  EXPECT_EQ(Pending(), nullptr);
  EXPECT_FALSE(editor_->GetKeepOnFocusLoss());

  struct Counter : KWCObserverBase {
    void Notify(KWCHook*) override { ++fired; }
    int fired = 0;
  } counter;
  // The observer is a local of the test; the editor is destroyed further down, before the counter
  // goes out of scope.
  editor_->GetHook().AttachObserver(&counter);
  editor_->TypeText(" / ");
  ASSERT_NE(Pending(), nullptr);
  // Return closes the editor in the middle of a pick: the hook must fire exactly once and the pick
  // must not stay behind in the gadget.
  editor_->PressKey(kKWPalKeyReturn, 0);
  EXPECT_EQ(counter.fired, 1);
  EXPECT_EQ(Pending(), nullptr);
  // A pick of another list is not the editor's to end.
  rowsGadget_->SetQuickPickContext(
      std::make_unique<ZPFoldEntryListGad::QuickPickContext>(*rows_, Row(e_), true));
  // On destruction the editor must compare the waiting context with its own rather than clear
  // whatever it finds in the gadget.
  editor_.reset();
  EXPECT_NE(Pending(), nullptr);
}

}  // namespace
