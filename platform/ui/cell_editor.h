#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/kw/rect.h"
#include "platform/ui/text_editor.h"

struct KWItem;

// The class library's in-place text editor over a cell of a list (a row's name, an
// expression): a one-line editor laid over a rectangle of a gadget item, optionally clipped to
// a rectangle of it. Whoever starts an edit names a listener that hears how it ended.
//
// The editor is a model of its text, caret and focus that works without a user interface
// (tests type into it); with a Qt widget application a line edit follows it over the gadget's
// widget. Main thread only.
class KWCCellEditor {
 public:
  // Told once per edit: the text was accepted (the text before and after), or the edit was
  // given up.
  class Listener {
   public:
    Listener() = default;
    Listener(const Listener&) = default;
    Listener& operator=(const Listener&) = default;
    virtual ~Listener() = default;

    virtual void CellValueChanged(const char* oldText, const char* newText) = 0;
    virtual void CellValueCanceled(const char* oldText, const char* newText) = 0;
  };

  // An editor over `host` (the gadget's item; may be null: no widget follows) reporting to
  // `listener` (may be null). `clip` non-zero: the rectangle handed to CreateCellEditor limits
  // the editor. `style` is kept for the owner.
  KWCCellEditor(KWItem* host, Listener* listener, int32_t clip, int32_t style);
  // An edit still open is dropped without telling the listener: the owner goes.
  virtual ~KWCCellEditor();
  KWCCellEditor(const KWCCellEditor&) = delete;
  KWCCellEditor& operator=(const KWCCellEditor&) = delete;

  // Opens the edit at (left, top) of the host item, `width` × `height` pixels, with `text`
  // (the cursor at its end, nothing selected) and the keyboard. With the clip flag and `clip`
  // (host-item pixels) the rectangle is cut to it. 0 while an edit is open or for an empty
  // rectangle.
  int32_t CreateCellEditor(int32_t left, int32_t top, int32_t width, int32_t height,
                           const char* text, const KWRectT<int32_t>* clip);
  // Ends the edit taking the text (listener: CellValueChanged), or giving it up
  // (CellValueCanceled); then OnCleanUp. Nothing when no edit is open.
  void AcceptCellEditing();
  void CancelCellEditing();
  bool IsEditing() const { return editing_; }

  // The text as it stands, and as the edit opened with.
  const std::string& GetValue() const { return text_; }
  const std::string& GetOriginalValue() const { return original_; }
  // Replaces the text (the caret clamped into it) without a change event.
  void SetValue(const char* text);
  void GetTextEditorProperties(KWTextEditorProperties* properties) const;
  // Sets the caret, each offset clamped to the text; start and end are ordered.
  void SetTextEditorProperties(const KWTextEditorProperties& properties);
  // Gives the editor the keyboard (its widget at the next turn of the event loop).
  void ScheduleFocus();
  bool HasFocus() const { return focus_; }

  // The editor's rectangle in host-item pixels once cut, and the host.
  const KWRectT<int32_t>& GetRect() const { return rect_; }
  KWItem* GetHost() const { return host_; }
  Listener* GetListener() const { return listener_; }
  int32_t GetStyle() const { return style_; }
  // While on, the edit stays open when the keyboard leaves it (a click in a list that picks
  // something for the text); off, leaving the editor accepts the text.
  void SetKeepOnFocusLoss(bool on) { keepOnFocusLoss_ = on; }
  bool GetKeepOnFocusLoss() const { return keepOnFocusLoss_; }

  // What the user does, from the widget or from tests.
  // Types `text` over the selection (or at the cursor), the cursor after it; then
  // OnTextChanged.
  void TypeText(const char* text);
  // A key (platform/ui/item.h codes) with its kKWQual* bits: OnKey.
  int32_t PressKey(int32_t key, uint32_t qualifiers);
  // The editor lost the keyboard: accepts unless kept open.
  void FocusLost();
  // The widget's text and caret after the user changed them; then OnTextChanged.
  void TextEdited(const char* text, const KWTextEditorProperties& properties);

 protected:
  // The user changed the text (typed, deleted, pasted); the caret stands after the change.
  virtual int32_t OnTextChanged();
  // A key: Return and Enter accept, Escape cancels, Backspace and Delete delete, Left, Right,
  // Home and End move the cursor (Shift extends the selection). 1 when the key was used.
  virtual int32_t OnKey(int32_t key, uint32_t qualifiers);
  // The edit ended (after the listener heard it).
  virtual int32_t OnCleanUp();

 private:
  struct Widget;
  void EndEdit(bool accept);
  void ClampCaret();
  void PushToWidget();

  KWItem* host_;
  Listener* listener_;
  int32_t clip_;
  int32_t style_;
  bool editing_ = false;
  bool focus_ = false;
  bool keepOnFocusLoss_ = false;
  std::string text_;
  std::string original_;
  KWTextEditorProperties caret_;
  // Where a Shift selection started.
  int32_t anchor_ = 0;
  KWRectT<int32_t> rect_;
  std::unique_ptr<Widget> widget_;
};
