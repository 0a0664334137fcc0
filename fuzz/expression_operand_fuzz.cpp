#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "platform/ui/cell_editor.h"
#include "platform/ui/item.h"
#include "timeline/expression_editor.h"

// What the user types into an expression cell, with any caret: the separator test, the pick
// decision and the insertion of a picked operand read only inside the text, and the caret
// always stays inside it.
//
// Input: three bytes of caret (cursor, selection start and end, each taken as a signed offset
// from the middle of the text so that both ends are passed), then the text up to the first
// newline, then the operand; after a second newline, keys to press (one byte each).
namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

int32_t CaretValue(uint8_t byte, size_t length) {
  return static_cast<int32_t>(length / 2) + static_cast<int8_t>(byte);
}

void CheckCaret(const KWCCellEditor& editor) {
  KWTextEditorProperties caret;
  editor.GetTextEditorProperties(&caret);
  const auto length = static_cast<int32_t>(editor.GetValue().size());
  Check(caret.selectionStart >= 0 && caret.selectionStart <= caret.selectionEnd);
  Check(caret.selectionEnd <= length);
  Check(caret.cursorPosition >= 0 && caret.cursorPosition <= length);
}

constexpr int32_t kKeys[] = {kKWPalKeyLeft,      kKWPalKeyRight, kKWPalKeyHome,
                             kKWPalKeyEnd,       kKWPalKeyDelete, kKWPalKeyBackspace,
                             kKWPalKeyPause,     'a'};

}  // namespace

VANDREL_FUZZ_TARGET(expression_operand) {
  if (size < 3) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  const size_t firstBreak = rest.find('\n');
  // The text in a buffer of its own size, so that a read past it is seen.
  const std::string_view typed = rest.substr(0, firstBreak);
  const std::vector<char> buffer(typed.begin(), typed.end());
  const std::string_view text(buffer.data(), buffer.size());
  std::string_view operand;
  std::string_view keys;
  if (firstBreak != std::string_view::npos) {
    operand = rest.substr(firstBreak + 1);
    const size_t secondBreak = operand.find('\n');
    if (secondBreak != std::string_view::npos) {
      keys = operand.substr(secondBreak + 1);
      operand = operand.substr(0, secondBreak);
    }
  }

  for (size_t i = 0; i <= text.size() + 1; ++i) ExpressionEditor::IsSeparatorAt(text, i);
  const int32_t cursor = CaretValue(data[0], text.size());
  const ExpressionEditor::PickDecision decision = ExpressionEditor::DecidePick(text, cursor);
  Check(decision == ExpressionEditor::kPickUnchanged || decision == ExpressionEditor::kPickArm ||
        decision == ExpressionEditor::kPickEnd);
  ExpressionEditor::HasAbsoluteReference(text);

  // The editor holds text up to a NUL, as a C string gives it.
  const std::string shown(text.substr(0, text.find('\0')));
  ExpressionEditor editor(nullptr, nullptr, nullptr, 0, nullptr, nullptr);
  Check(editor.CreateCellEditor(0, 0, 200, 15, shown.c_str(), nullptr) == 1);
  editor.SetTextEditorProperties(
      {CaretValue(data[1], shown.size()), CaretValue(data[2], shown.size()), cursor});
  CheckCaret(editor);

  KWTextEditorProperties before;
  editor.GetTextEditorProperties(&before);
  const std::string pickedOperand(operand.substr(0, operand.find('\0')));
  ExpressionEditor::Hook pick;
  pick.operand = pickedOperand.c_str();
  editor.InsertOperand(&pick);
  CheckCaret(editor);
  if (!pickedOperand.empty()) {
    const size_t replaced = static_cast<size_t>(before.selectionEnd - before.selectionStart);
    Check(editor.GetValue().size() == shown.size() - replaced + pickedOperand.size());
    KWTextEditorProperties after;
    editor.GetTextEditorProperties(&after);
    const int32_t at = before.selectionStart != before.selectionEnd ? before.selectionStart
                                                                    : before.cursorPosition;
    Check(after.cursorPosition == at + static_cast<int32_t>(pickedOperand.size()));
    Check(editor.GetValue().compare(static_cast<size_t>(at), pickedOperand.size(),
                                    pickedOperand) == 0);
  }

  for (const char key : keys) {
    const auto code = static_cast<uint8_t>(key);
    const uint32_t shift = (code & 0x80) != 0 ? kKWQualShift : 0;
    editor.PressKey(kKeys[code % (sizeof(kKeys) / sizeof(kKeys[0]))], shift);
    if (code % 3 == 0) editor.TypeText(" * ");
    CheckCaret(editor);
    KWTextEditorProperties caret;
    editor.GetTextEditorProperties(&caret);
    ExpressionEditor::DecidePick(editor.GetValue(), caret.cursorPosition);
  }
  return 0;
}
