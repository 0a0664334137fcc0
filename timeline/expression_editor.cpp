/*
 * Edits a channel's expression in a cell and lets the user pick other channels from the timeline's
 * list as operands. Each text change looks at what stands before the cursor: after a separator a
 * picker is handed to the list gadget, after anything else it is withdrawn. When the list wires a
 * picked channel, the picker builds the operand text and fires its hook, whose observer calls
 * InsertOperand on the editor. The gadget may hold a different context by then, so the editor
 * checks that its picker is still the pending one before withdrawing it.
 */
#include "timeline/expression_editor.h"

#include <string>

#include "channels/script_string.h"
#include "core/services.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "platform/ui/item.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_palette.h"
#include "viewer/view_manager.h"

namespace {

// An operand may follow any of these. The closing bracket is not among them, so a finished call
// ends the pick.
constexpr std::string_view kSeparators = "+-*%/(,=;";
constexpr std::string_view kChannelValueCall = "VN.GetChannelValue";

bool IsSeparatorChar(char c) { return kSeparators.find(c) != std::string_view::npos; }
// Operands quote paths with single quotes; texts typed by hand may use double ones.
bool IsQuote(char c) { return c == '"' || c == '\''; }

}  // namespace

ExpressionEditor::ExpressionEditor(KWItem* host, ZPFoldEntry* row,
                                   KWCCellEditor::Listener* listener, int32_t clip,
                                   Timeline* timeline, KWCObserverBase* observer)
    : KWCCellEditor(host, listener, clip, 5), timeline_(timeline), row_(row) {
  if (observer != nullptr) hook_.AttachObserver(observer);
  // The rows may be rebuilt while the user types: picks name the edited channel by its path.
  const ZPFoldEntryList* tree = timeline_ != nullptr ? timeline_->GetList() : nullptr;
  if (row_ != nullptr && tree != nullptr) tree->GetAbsolutePathName(row_, sourcePath_, 1);
}

ExpressionEditor::~ExpressionEditor() {
  // The pick's observer calls this editor: it must not outlive it.
  EndPicker();
}

// Tells whether the character at i leaves room for an operand, the hard case being a slash, which
// may divide or belong to a quoted path. In a/b no quote or slash precedes it, so it divides. In
// '../Cam' the scan back meets a quote and the scan ahead meets the closing one, so it is part of
// the path. In a/b/c the second slash finds the first one behind it but no quote ahead, so it
// still divides.
bool ExpressionEditor::IsSeparatorAt(std::string_view text, size_t i) {
  if (i >= text.size() || !IsSeparatorChar(text[i])) return false;
  if (text[i] != '/') return true;
  // Back to the previous separator or quote: a slash or a quote on the way may make this a
  // path's slash.
  bool pathSign = false;
  for (size_t j = i; j-- > 0;) {
    const char c = text[j];
    if (IsQuote(c)) {
      pathSign = true;
      break;
    }
    if (c == '/') {
      pathSign = true;
    } else if (IsSeparatorChar(c)) {
      break;
    }
  }
  if (!pathSign) return true;
  // A quote ahead, before any other separator, closes the path this slash is part of.
  for (size_t j = i + 1; j < text.size(); ++j) {
    const char c = text[j];
    if (IsQuote(c)) return false;
    if (c != '/' && IsSeparatorChar(c)) break;
  }
  return true;
}

// Steps back over spaces from the cursor and judges the character found. In "a + " with the cursor
// at 4 it reaches the plus and arms the pick; in "a + b" with the cursor at 5 it finds b and ends
// it. A cursor at the start or beyond the text changes nothing.
ExpressionEditor::PickDecision ExpressionEditor::DecidePick(std::string_view text,
                                                            int32_t cursor) {
  if (cursor <= 0) return kPickUnchanged;
  size_t i = static_cast<size_t>(cursor) - 1;
  while (i > 0 && i < text.size() && text[i] == ' ') --i;
  if (i >= text.size()) return kPickUnchanged;
  return IsSeparatorAt(text, i) ? kPickArm : kPickEnd;
}

// True when the first channel call has no "../" anywhere after it.
bool ExpressionEditor::HasAbsoluteReference(std::string_view text) {
  const size_t call = text.find(kChannelValueCall);
  return call != std::string_view::npos && text.find("../", call) == std::string_view::npos;
}

// For the path ../Cam this gives VN.GetChannelValue( '../Cam', VN.GetCurrentFrame() ). The quotes
// matter later: IsSeparatorAt needs them to tell the path's slashes from divisions.
KWCString ExpressionEditor::OperandText(std::string_view path) {
  const std::string text =
      "VN.GetChannelValue( " + QuoteJavaScriptString(path) + ", VN.GetCurrentFrame() )";
  return KWCString(std::string_view(text));
}

int32_t ExpressionEditor::OnTextChanged() {
  GetTextEditorProperties(&properties_);
  const std::string& text = GetValue();
  switch (DecidePick(text, properties_.cursorPosition)) {
    case kPickArm:
      // Must come before ArmPicker, which passes relative_ to the new picker. An absolute
      // reference switches the mode off; only the Pause key switches it back here.
      if (HasAbsoluteReference(text)) relative_ = false;
      ArmPicker();
      RefreshTimelinePalette();
      break;
    case kPickEnd:
      EndPicker();
      RefreshTimelinePalette();
      break;
    case kPickUnchanged:
      break;
  }
  return KWCCellEditor::OnTextChanged();
}

int32_t ExpressionEditor::OnKey(int32_t key, uint32_t qualifiers) {
  if (key == kKWPalKeyPause) {
    // The mode is given to a picker when it is made, so flipping it takes a new picker. This arms
    // a pick wherever the cursor stands.
    relative_ = !relative_;
    ArmPicker();
    RefreshTimelinePalette();
    return 1;
  }
  return KWCCellEditor::OnKey(key, qualifiers);
}

int32_t ExpressionEditor::OnCleanUp() {
  // Observers of the editor's own hook are notified with an empty operand, so nothing from an
  // earlier pick is left for them to read.
  hook_.operand.Reset();
  hook_.FireNotifications();
  EndPicker();
  return KWCCellEditor::OnCleanUp();
}

void ExpressionEditor::InsertOperand(KWCHook* hook) {
  auto* pick = dynamic_cast<Hook*>(hook);
  if (pick == nullptr || pick->operand.IsEmpty() || !IsEditing()) return;
  KWTextEditorProperties caret;
  GetTextEditorProperties(&caret);
  std::string text = GetValue();
  const std::string_view operand = pick->operand.View();
  // The operand takes the selection's place, or goes in at the cursor; the cursor follows the
  // operand from where it went in.
  const bool selection = caret.selectionStart != caret.selectionEnd;
  // With "a + bc", characters 4 to 6 selected and an operand of 10 characters, two characters are
  // replaced at 4 and the cursor lands at 14. Without a selection nothing is replaced.
  const size_t at = static_cast<size_t>(selection ? caret.selectionStart : caret.cursorPosition);
  const size_t replaced =
      selection ? static_cast<size_t>(caret.selectionEnd - caret.selectionStart) : 0;
  text.replace(at, replaced, operand);
  SetValue(text.c_str());
  const int32_t cursor = static_cast<int32_t>(at + operand.size());
  // Cursor and both selection ends get the same value, so typing goes on after the operand instead
  // of overwriting it.
  properties_ = {cursor, cursor, cursor};
  SetTextEditorProperties(properties_);
  ScheduleFocus();
}

// Answers the picker only while the gadget still holds it. picker_ is compared and never
// dereferenced, since the gadget may have moved on to another context.
ExpressionEditor::OperandPicker* ExpressionEditor::GetPendingPicker() const {
  ZPFoldEntryListGad* rows = timeline_ != nullptr ? timeline_->rowsGadget : nullptr;
  if (rows == nullptr || picker_ == nullptr) return nullptr;
  return rows->GetQuickPickContext() == picker_ ? picker_ : nullptr;
}

void ExpressionEditor::ArmPicker() {
  ZPFoldEntryListGad* rows = timeline_ != nullptr ? timeline_->rowsGadget : nullptr;
  if (rows == nullptr) return;
  auto observer = std::make_unique<KWCObserver<ExpressionEditor>>(
      this, &ExpressionEditor::InsertOperand);
  // The row argument stays null because the edited channel is added by its stored path, which
  // holds even if the rows were rebuilt. The observer moves into the picker and lives as long as
  // it does.
  auto* picker =
      new OperandPicker(rows->GetListManager(), nullptr, relative_, std::move(observer));
  // The picker gets its own heap copy, so sourcePath_ stays available for the next arming.
  if (!sourcePath_.IsEmpty()) picker->AddSourceChannel(new KWCString(sourcePath_));
  // Unchecked, the gadget takes the picker whatever is selected.
  rows->HandleQuickPickContext(picker, false);
  picker_ = picker;
  // The click in the list that picks must not end the edit.
  SetKeepOnFocusLoss(true);
}

void ExpressionEditor::EndPicker() {
  // The gadget is cleared only if this editor's picker is still the pending one; another context
  // stays in place.
  if (GetPendingPicker() != nullptr) timeline_->rowsGadget->HandleQuickPickContext(nullptr, false);
  picker_ = nullptr;
  SetKeepOnFocusLoss(false);
}

void ExpressionEditor::RefreshTimelinePalette() {
  ZPViewManager* views = GetHostServicesZP() != nullptr ? ViewManagerZP() : nullptr;
  TLTimelinePalette* palette = views != nullptr ? views->GetTimelinePalette() : nullptr;
  if (palette != nullptr && palette->GetPalette() != nullptr) palette->Refresh();
}

ExpressionEditor::OperandPicker::OperandPicker(ZPFoldEntryListManager& manager, ZPFoldEntry* row,
                                               bool relative,
                                               std::unique_ptr<KWCObserverBase> observer)
    : QuickPickContext(manager, nullptr, relative), observer_(std::move(observer)) {
  if (observer_) hook_.AttachObserver(observer_.get());
  const ZPFoldEntryList* tree = manager.GetList();
  if (row != nullptr && tree != nullptr) {
    auto path = std::make_unique<KWCString>();
    tree->GetAbsolutePathName(row, *path, 1);
    AddSourceChannel(path.release());
  }
}

ExpressionEditor::OperandPicker::~OperandPicker() {
  // The hook holds a plain pointer to the observer, so it is detached here, before the members are
  // destroyed.
  if (observer_) hook_.DetachObserver(observer_.get());
}

bool ExpressionEditor::OperandPicker::WireChannels(const ZPFoldEntryListManager& manager,
                                                   ZPChannelBase& source,
                                                   ZPChannelBase& target, uint32_t /*nameId*/) {
  // A channel cannot be an operand of its own expression.
  if (&source == &target) return false;
  KWCString path;
  GetPathToTarget(manager, source, target, IsRelative(), path);
  // The operand is stored before the hook fires, because InsertOperand reads it from the hook and
  // ignores an empty one.
  hook_.operand = OperandText(path.View());
  hook_.FireNotifications();
  return true;
}
