/*
 * Drives the in-place text editor of a cell without a window, by calling its key, typing and focus
 * methods directly. An edit begins with CreateCellEditor and ends by accepting or cancelling,
 * after which the same editor can be opened again. The listener hears how an edit ended, with the
 * old and new text, while hooks in a derived editor count changes and clean-ups. Caret and
 * selection are byte offsets into the text.
 */
#include "platform/ui/cell_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/item.h"

namespace {

// Records the calls as text in the order they come, so one comparison covers their kind, their
// number and both values.
struct Heard : KWCCellEditor::Listener {
  void CellValueChanged(const char* oldText, const char* newText) override {
    calls.push_back(std::string("changed ") + oldText + " -> " + newText);
  }
  void CellValueCanceled(const char* oldText, const char* newText) override {
    calls.push_back(std::string("cancelled ") + oldText + " -> " + newText);
  }
  std::vector<std::string> calls;
};

// Counts calls of the protected hooks, which the listener does not hear of.
class CountingEditor : public KWCCellEditor {
 public:
  using KWCCellEditor::KWCCellEditor;
  int32_t changes = 0;
  int32_t cleanUps = 0;

 protected:
  int32_t OnTextChanged() override {
    ++changes;
    return 1;
  }
  int32_t OnCleanUp() override {
    ++cleanUps;
    return 1;
  }
};

KWTextEditorProperties Caret(const KWCCellEditor& editor) {
  KWTextEditorProperties caret;
  editor.GetTextEditorProperties(&caret);
  return caret;
}

TEST(CellEditorTest, AnEditOpensOnceWithTheCursorAtTheEndAndTheKeyboard) {
  Heard heard;
  CountingEditor editor(nullptr, &heard, 0, 5);
  EXPECT_FALSE(editor.IsEditing());
  // A refused open leaves the editor closed, which is why the next call can succeed.
  EXPECT_EQ(editor.CreateCellEditor(10, 20, 0, 15, "abc", nullptr), 0);  // empty rectangle
  ASSERT_EQ(editor.CreateCellEditor(10, 20, 100, 15, "abc", nullptr), 1);
  EXPECT_TRUE(editor.IsEditing());
  EXPECT_TRUE(editor.HasFocus());
  EXPECT_EQ(editor.GetRect(), (KWRectT<int32_t>{10, 20, 100, 15}));
  const KWTextEditorProperties caret = Caret(editor);
  EXPECT_EQ(caret.cursorPosition, 3);
  EXPECT_EQ(caret.selectionStart, 3);
  EXPECT_EQ(caret.selectionEnd, 3);
  // A second open is refused while the first is editing.
  EXPECT_EQ(editor.CreateCellEditor(0, 0, 50, 15, "x", nullptr), 0);
  EXPECT_EQ(editor.GetValue(), "abc");
  EXPECT_EQ(editor.GetStyle(), 5);
}

TEST(CellEditorTest, TheClipRectangleCutsTheEditorOnlyWithTheClipFlag) {
  const KWRectT<int32_t> gadget{0, 0, 80, 40};
  KWCCellEditor clipped(nullptr, nullptr, 1, 0);
  ASSERT_EQ(clipped.CreateCellEditor(30, 30, 100, 15, "", &gadget), 1);
  // The gadget ends at 80, 40, so the width is cut to 80 - 30 = 50 and the height to 40 - 30 = 10.
  EXPECT_EQ(clipped.GetRect(), (KWRectT<int32_t>{30, 30, 50, 10}));
  KWCCellEditor outside(nullptr, nullptr, 1, 0);
  // The cell starts at 90, past the gadget's right edge at 80. Nothing of it would show, so no
  // edit is opened.
  EXPECT_EQ(outside.CreateCellEditor(90, 0, 20, 15, "", &gadget), 0);
  KWCCellEditor unclipped(nullptr, nullptr, 0, 0);
  ASSERT_EQ(unclipped.CreateCellEditor(30, 30, 100, 15, "", &gadget), 1);
  EXPECT_EQ(unclipped.GetRect(), (KWRectT<int32_t>{30, 30, 100, 15}));
}

TEST(CellEditorTest, ReturnAcceptsEscapeCancelsAndTheListenerHearsOnce) {
  Heard heard;
  CountingEditor editor(nullptr, &heard, 0, 0);
  ASSERT_EQ(editor.CreateCellEditor(0, 0, 100, 15, "1", nullptr), 1);
  editor.TypeText("+2");
  // One call of TypeText is one change, however many characters it brings.
  EXPECT_EQ(editor.changes, 1);
  EXPECT_EQ(editor.PressKey(kKWPalKeyReturn, 0), 1);
  EXPECT_FALSE(editor.IsEditing());
  EXPECT_EQ(editor.cleanUps, 1);
  editor.AcceptCellEditing();  // nothing open: nothing heard
  editor.CancelCellEditing();
  ASSERT_EQ(editor.CreateCellEditor(0, 0, 100, 15, "a", nullptr), 1);
  editor.TypeText("b");
  EXPECT_EQ(editor.PressKey(kKWPalKeyEscape, 0), 1);
  // Escape has already closed the edit, so Return is not taken and gives 0.
  EXPECT_EQ(editor.PressKey(kKWPalKeyReturn, 0), 0);
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"changed 1 -> 1+2", "cancelled a -> ab"}));
  // One clean-up for each edit that was open; the calls made on a closed editor add none.
  EXPECT_EQ(editor.cleanUps, 2);
}

TEST(CellEditorTest, LosingTheKeyboardAcceptsUnlessTheEditIsKept) {
  Heard heard;
  KWCCellEditor editor(nullptr, &heard, 0, 0);
  ASSERT_EQ(editor.CreateCellEditor(0, 0, 100, 15, "x", nullptr), 1);
  editor.SetKeepOnFocusLoss(true);
  editor.FocusLost();
  // The edit and the keyboard are separate states: a kept edit stays open without focus until
  // ScheduleFocus brings it back.
  EXPECT_TRUE(editor.IsEditing());
  EXPECT_FALSE(editor.HasFocus());
  editor.ScheduleFocus();
  EXPECT_TRUE(editor.HasFocus());
  editor.SetKeepOnFocusLoss(false);
  editor.FocusLost();
  EXPECT_FALSE(editor.IsEditing());
  // Accepting reports to the listener even when the text is unchanged. The first loss of focus,
  // with the edit kept, reported nothing.
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"changed x -> x"}));
}

TEST(CellEditorTest, TypingReplacesTheSelectionAndKeysMoveOverWholeCharacters) {
  KWCCellEditor editor(nullptr, nullptr, 0, 0);
  // The text is 4 bytes long, with é at offsets 1 and 2, so the cursor opens at 4 and offset 2 is
  // never a valid stop.
  ASSERT_EQ(editor.CreateCellEditor(0, 0, 100, 15, "a\xC3\xA9z", nullptr), 1);  // "aéz"
  editor.PressKey(kKWPalKeyLeft, 0);
  EXPECT_EQ(Caret(editor).cursorPosition, 3);
  // The end where the selection began stays at 3 while the cursor moves on to 1.
  editor.PressKey(kKWPalKeyLeft, kKWQualShift);  // selects the two bytes of é
  EXPECT_EQ(Caret(editor).selectionStart, 1);
  EXPECT_EQ(Caret(editor).selectionEnd, 3);
  EXPECT_EQ(Caret(editor).cursorPosition, 1);
  editor.TypeText("bc");
  EXPECT_EQ(editor.GetValue(), "abcz");
  EXPECT_EQ(Caret(editor).cursorPosition, 3);
  // Backspace takes the c before the cursor, leaving "abz"; Delete after Home then takes the a.
  editor.PressKey(kKWPalKeyBackspace, 0);
  editor.PressKey(kKWPalKeyHome, 0);
  editor.PressKey(kKWPalKeyDelete, 0);
  EXPECT_EQ(editor.GetValue(), "bz");
  EXPECT_EQ(Caret(editor).cursorPosition, 0);
  editor.PressKey(kKWPalKeyBackspace, 0);  // at the start: nothing
  editor.PressKey(kKWPalKeyEnd, 0);
  editor.PressKey(kKWPalKeyDelete, 0);  // at the end: nothing
  EXPECT_EQ(editor.GetValue(), "bz");
  EXPECT_EQ(Caret(editor).cursorPosition, 2);
}

TEST(CellEditorTest, TheCaretIsKeptInsideTheText) {
  KWCCellEditor editor(nullptr, nullptr, 0, 0);
  ASSERT_EQ(editor.CreateCellEditor(0, 0, 100, 15, "abcdef", nullptr), 1);
  // Values outside the six bytes are brought to the nearest end: -4 becomes 0, while 9 and 40
  // become 6.
  editor.SetTextEditorProperties({9, -4, 40});
  EXPECT_EQ(Caret(editor).selectionStart, 0);
  EXPECT_EQ(Caret(editor).selectionEnd, 6);
  EXPECT_EQ(Caret(editor).cursorPosition, 6);
  // No caret is given here, so the old one is cut to the new length, from 6 to 2.
  editor.SetValue("ab");
  EXPECT_EQ(Caret(editor).selectionEnd, 2);
  EXPECT_EQ(Caret(editor).cursorPosition, 2);
  // Text and caret arrive together, and the limit is the new text's length: 7 and 12 both come
  // down to 3.
  editor.TextEdited("xyz", {1, 7, 12});
  EXPECT_EQ(editor.GetValue(), "xyz");
  EXPECT_EQ(Caret(editor).selectionEnd, 3);
  EXPECT_EQ(Caret(editor).cursorPosition, 3);
}

}  // namespace
