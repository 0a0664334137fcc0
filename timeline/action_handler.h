#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/kwclass/hook.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/cell_editor.h"

class ChannelHeader;
class ExpressionEditor;
class KWCGadget;
class Timeline;
class ZPFoldEntry;

// The clock an armed edit waits on, one for every gadget that ticks an action handler (the
// workspace list and the time bars): an edit armed at one gadget's release opens after three
// ticks whichever gadget gives them. TLAdvanceEditTicks counts one tick and answers the count.
int32_t TLEditTicks();
int32_t TLAdvanceEditTicks();

// What the timeline palette and the workspace-list palette share: the row and curve colours of
// both lists, the expression and keyframe commands on the timeline's selected rows, and the
// in-place expression editor, armed by a press on a selected channel's expression text and
// opened a few ticks later (or at once by a command). Main thread only.
class TLActionHandler {
 public:
  // Commands of DoAction.
  static constexpr uint32_t kCmdExpressionFromValue = 13053;
  static constexpr uint32_t kCmdExpressionFromPreset = 13054;
  static constexpr uint32_t kCmdRemoveExpression = 13055;
  static constexpr uint32_t kCmdEditExpression = 13056;
  static constexpr uint32_t kCmdNothing = 13057;
  static constexpr uint32_t kCmdLoadExpression = 13058;
  static constexpr uint32_t kCmdSaveExpression = 13059;
  static constexpr uint32_t kCmdKeyframeMath = 13060;
  // The gadget item's flag while an edit is armed.
  static constexpr uint32_t kItemEditArmed = 0x4000;

  // The row colours start as the window background and its 1.1 shade, written into the
  // timeline too.
  explicit TLActionHandler(Timeline* timeline);
  TLActionHandler(const TLActionHandler&) = delete;
  TLActionHandler& operator=(const TLActionHandler&) = delete;
  // An edit still open is given up; the editor goes.
  virtual ~TLActionHandler();

  // The curve colour of a channel row (0x00RRGGBB): 0 for a row without a value channel; the
  // list text colour when not selected; selected: the default curve colour, or for colour
  // index 1 .. 6 that slot's colour, then the channel's multi-colour flags, the last one set
  // winning. It depends on the row alone, so lists without a handler ask it too.
  static uint32_t EntryColor(const ZPFoldEntry* row, bool selected, int32_t index);
  // The alternate row colour for odd rows, else the row colour.
  uint32_t RowColor(int32_t odd) const { return odd ? alternateRowColor_ : rowColor_; }
  // Stores both in the handler and in the timeline.
  void SetRowColors(uint32_t colour, uint32_t alternate);

  Timeline* GetTimeline() const { return timeline_; }

  // What the gadgets set before an edit: the row, the gadget the editor goes over, the text it
  // opens with and its place relative to the gadget (width 0: the gadget's width less the x
  // offset and 2; height 0: 15), and whether the gadget's rectangle limits it.
  void SetRowToEdit(ZPFoldEntry* row) { rowToEdit_ = row; }
  ZPFoldEntry* GetRowToEdit() const { return rowToEdit_; }
  void SetEditPlacement(KWCGadget* gadget, int32_t x, int32_t y, int32_t width, int32_t height,
                        int32_t clip);
  void SetEditText(const char* text) { text_ = text ? text : ""; }
  const KWCString& GetEditText() const { return text_; }
  void SetListener(KWCCellEditor::Listener* listener) { listener_ = listener; }

  // The press-release-tick sequence of an edit on the expression text.
  // 1 (the armed tick cleared) when a row to edit is set, the press has button bit 0x1 and
  // none of 0x10806, the row is selected in the timeline's list and its channel is not
  // highlighted; else 0.
  int32_t CanEditOnPress(uint32_t flags);
  // Without a row to edit, or with flag 0x40: disarms and answers 0. Else the edit opens at
  // tick + 3, the gadget's item is marked kItemEditArmed, 1.
  int32_t ArmEdit(int32_t tick, uint32_t flags);
  // A button event (any of bits 0x7) before the edit opened disarms it: 1; else 0.
  int32_t CancelArm(uint32_t buttons);
  // When armed and due: the gadget's pointer becomes the plain arrow, the edit opens and the
  // mark goes; 1. Else 0.
  int32_t OnTick(int32_t tick);
  int32_t GetArmedTick() const { return armedTick_; }

  // Opens the editor over the row to edit. Nothing without a row, or while an edit is open
  // (an idle editor is replaced).
  void OpenCellEditor();
  // The editor's y in the timeline's rows: row position × row height + 5 among the visible
  // rows (rows of channels in normalised time do not count); 5 when the row is not visible.
  int32_t EditorTop(ZPFoldEntry* row) const;
  // The editor cleaned up: the timeline's pending pick ends and its palette is refreshed.
  void OnPickerDone(KWCHook* hook);
  ExpressionEditor* GetEditor() const { return editor_.get(); }
  // The row the open (or last) editor edits, and its channel; the cell listener clears them
  // when it is done. The tree's changing hook lets go of the row when it may go (a rebuild
  // re-adds the row of a channel that stays, so the channel is kept through one), and of the
  // channel when it goes: an edit whose channel went commits nothing.
  ZPFoldEntry* GetEditedRow() const { return editedRow_; }
  ChannelHeader* GetEditedChannel() const { return editedChannel_; }
  void SetEditedRow(ZPFoldEntry* row);

  // The commands on the timeline's selected rows (kCmd*); 1 when handled. The row to edit is
  // cleared after every command but an edit that opened.
  virtual int32_t DoAction(uint32_t command);

 private:
  int32_t ExpressionFromValue();
  int32_t ExpressionFromPreset();
  int32_t RemoveExpressions();
  int32_t EditExpression();
  int32_t LoadExpression();
  int32_t SaveExpression();
  int32_t KeyframeMath();
  ZPFoldEntry* FirstSelectedRow() const;
  void Disarm();
  // The last channel handled: its operator hears of it and the lists show the change.
  static void ReportChanged(ChannelHeader* channel);
  // The workspace tree's changing hook: the rows and the channel kept for an edit are let go
  // of while they are alive.
  void TreeChanging(KWCHook* hook);

  Timeline* timeline_;
  std::unique_ptr<ExpressionEditor> editor_;
  KWCCellEditor::Listener* listener_ = nullptr;
  int32_t armedTick_ = 0;
  uint32_t rowColor_;
  uint32_t alternateRowColor_;
  ZPFoldEntry* rowToEdit_ = nullptr;
  ZPFoldEntry* editedRow_ = nullptr;
  ChannelHeader* editedChannel_ = nullptr;
  KWCGadget* gadget_ = nullptr;
  KWCString text_;
  int32_t xOffset_ = 0;
  int32_t yOffset_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t clip_ = 0;
  KWCObserver<TLActionHandler> observer_;
  KWCObserver<TLActionHandler> treeObserver_;
  // The expression file requests remember the last name and folder.
  std::string lastFileName_;
  std::string lastFolder_;
};
