#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/kwclass/hook.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/cell_editor.h"
#include "timeline/quick_pick_context.h"

class Timeline;
class ZPChannelBase;
class ZPFoldEntry;
class ZPFoldEntryListManager;

// The in-place editor of one channel row's expression in the timeline: a cell editor that,
// once the user types an operator, lets the next click in the timeline's rows pick another
// channel and inserts a reference to its value. The pick goes through the rows gadget's quick
// pick (an OperandPicker); the editor ends it when it closes. Main thread only.
class ExpressionEditor : public KWCCellEditor {
 public:
  // Fired by a pick with the operand text to insert, and by the editor when it cleans up
  // (operand empty).
  class Hook : public KWCHook {
   public:
    KWCString operand;
  };
  class OperandPicker;

  // What a change of the text does to the pick.
  enum PickDecision : int32_t {
    kPickUnchanged = 0,  // nothing before the cursor
    kPickArm = 1,        // the text before the cursor ends in a separator
    kPickEnd = 2,
  };

  // Over the rectangle CreateCellEditor is given of `host` (the gadget's item; may be null);
  // `observer` (may be null) is attached to the hook fired at clean-up. Relative paths on.
  ExpressionEditor(KWItem* host, ZPFoldEntry* row, KWCCellEditor::Listener* listener,
                   int32_t clip, Timeline* timeline, KWCObserverBase* observer);
  // Ends a pick it armed that is still pending.
  ~ExpressionEditor() override;

  // Whether the character at `i` ends an operand, so that a channel reference may follow: one
  // of "+-*%/(,=;", a slash only when it is a division, not part of a quoted channel path
  // (either quote character counts). False for `i` outside the text.
  static bool IsSeparatorAt(std::string_view text, size_t i);
  // The pick after the user changed `text` with the cursor at byte `cursor`: blanks before the
  // cursor are passed over.
  static PickDecision DecidePick(std::string_view text, int32_t cursor);
  // Whether `text` already reads a channel by an absolute path: it holds "VN.GetChannelValue"
  // with no "../" after its first occurrence. New references then follow it.
  static bool HasAbsoluteReference(std::string_view text);
  // The text inserted for a picked channel's path.
  static KWCString OperandText(std::string_view path);

  // Observer callback of a pick: the operand replaces the selection, or goes in at the
  // cursor; the cursor and an empty selection stand right after it, and the editor has the
  // keyboard. Nothing for another hook or an empty operand, or when no edit is open.
  void InsertOperand(KWCHook* hook);

  ZPFoldEntry* GetRow() const { return row_; }
  Timeline* GetTimeline() const { return timeline_; }
  bool UsesRelativePaths() const { return relative_; }
  Hook& GetHook() { return hook_; }
  // The pick this editor armed, while the rows gadget holds it; null otherwise.
  OperandPicker* GetPendingPicker() const;

 protected:
  // The user changed the text: arms or ends the pick.
  int32_t OnTextChanged() override;
  // The Pause key switches between relative and absolute paths and arms a new pick with the
  // choice.
  int32_t OnKey(int32_t key, uint32_t qualifiers) override;
  // Fires the hook, then ends the pick if it is still pending.
  int32_t OnCleanUp() override;

 private:
  void ArmPicker();
  void EndPicker();
  static void RefreshTimelinePalette();

  Timeline* timeline_;
  ZPFoldEntry* row_;
  // The edited channel's absolute path, taken when the editor is made.
  KWCString sourcePath_;
  KWTextEditorProperties properties_;
  Hook hook_;
  bool relative_ = true;
  // The last pick armed; compared with the rows gadget's, never followed on its own.
  OperandPicker* picker_ = nullptr;
};

// The pick of one operand: the edited channel is its source, so picking that channel itself
// links nothing; picking another fires the hook with the reference text.
class ExpressionEditor::OperandPicker : public ZPFoldEntryListGad::QuickPickContext {
 public:
  // `observer` is owned and attached to the hook; `row` (may be null) is the edited row.
  OperandPicker(ZPFoldEntryListManager& manager, ZPFoldEntry* row, bool relative,
                std::unique_ptr<KWCObserverBase> observer);
  ~OperandPicker() override;

  // False when source and target are the same channel; else the operand reading the target
  // (by a relative or absolute path, as the pick was armed) fires the hook.
  bool WireChannels(const ZPFoldEntryListManager& manager, ZPChannelBase& source,
                    ZPChannelBase& target, uint32_t nameId) override;

  Hook& GetHook() { return hook_; }

 private:
  Hook hook_;
  std::unique_ptr<KWCObserverBase> observer_;
};
