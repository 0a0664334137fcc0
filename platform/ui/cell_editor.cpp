/*
 * Edits one line of text in a cell through a model that works with or without a Qt widget; the
 * text is UTF-8, and the caret and selection are byte offsets into it. CreateCellEditor opens an
 * edit and, when the host has a widget, lays a QLineEdit over it. PushToWidget copies model
 * changes to the line edit; what a person does there returns through signals and the event filter.
 * Accepting and cancelling both lead to EndEdit, which removes the widget and then tells the
 * listener.
 */
#include "platform/ui/cell_editor.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <string>

#include "platform/kw/boundary.h"
#include "platform/ui/item.h"
#include "platform/ui/main_window_qt.h"
#include "platform/ui/palette_view.h"

namespace {

int32_t Length(const std::string& text) {
  return static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
}

// Bytes of the form 10xxxxxx continue a UTF-8 character; the boundary functions step past them.
bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The cursor moves over whole characters of the UTF-8 text.
int32_t PreviousBoundary(const std::string& text, int32_t at) {
  // In "aé", bytes 61 C3 A9, going back from 3 passes A9 at 2 and stops at C3, giving 1.
  while (at > 0) {
    --at;
    if (!Continuation(static_cast<unsigned char>(text[static_cast<size_t>(at)]))) break;
  }
  return at;
}

int32_t NextBoundary(const std::string& text, int32_t at) {
  const int32_t length = Length(text);
  while (at < length) {
    ++at;
    if (at == length || !Continuation(static_cast<unsigned char>(text[static_cast<size_t>(at)])))
      break;
  }
  return at;
}

// Qt counts UTF-16 units, the model UTF-8 bytes.
int32_t ToUtf16(const std::string& text, int32_t byteOffset) {
  // Converts the text before the offset and counts its units: byte 3 in "aé" gives unit 2. The
  // clamp keeps the read inside the text.
  return static_cast<int32_t>(
      QString::fromUtf8(text.data(), std::clamp(byteOffset, 0, Length(text))).size());
}

int32_t ToUtf8(const QString& text, int32_t unitOffset) {
  return static_cast<int32_t>(text.left(std::max(unitOffset, 0)).toUtf8().size());
}

QApplication* WidgetApplication() {
  return qobject_cast<QApplication*>(QCoreApplication::instance());
}

}  // namespace

// The line edit over the gadget's widget, while an edit is open with a user interface.
struct KWCCellEditor::Widget : QObject {
  explicit Widget(KWCCellEditor& owner) : owner(owner) {}
  ~Widget() override {
    // The line edit may be inside one of its own events: it goes at the next turn.
    if (edit) {
      // Hiding a focused line edit makes it lose focus, so the filter goes first and that event
      // cannot reach an object being destroyed.
      edit->removeEventFilter(this);
      edit->hide();
      edit->deleteLater();
    }
  }

  // Keys the model decides on reach it first; focus loss ends the edit.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != edit) return false;
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      int32_t code = 0;
      switch (key->key()) {
        case Qt::Key_Return: code = kKWPalKeyReturn; break;
        case Qt::Key_Enter: code = kKWPalKeyEnter; break;
        case Qt::Key_Escape: code = kKWPalKeyEscape; break;
        case Qt::Key_Pause: code = kKWPalKeyPause; break;
        // Other keys stay with the line edit, whose changes return through the signals connected
        // in CreateCellEditor.
        default: return false;
      }
      // Return and Escape can end the edit and delete this object within PressKey, so the calls
      // hold the editor rather than this, and no member is touched afterwards.
      KWCCellEditor& editor = owner;
      RunCommandAtBoundaryKW(
          [&editor] { return PaletteCommandNameKW(nullptr, editor.GetHost()); },
          [&editor, code] { editor.PressKey(code, 0); });
      return true;
    }
    if (event->type() == QEvent::FocusOut) {
      // Ending the edit deletes this object: leave the event first. Bound to this object,
      // the call goes with it when the editor goes before it runs.
      QTimer::singleShot(0, this, [this] {
        if (!edit || edit->hasFocus()) return;
        KWCCellEditor& editor = owner;
        RunCommandAtBoundaryKW(
            [&editor] { return PaletteCommandNameKW(nullptr, editor.GetHost()); },
            [&editor] { editor.FocusLost(); });
      });
    }
    return false;
  }

  KWCCellEditor& owner;
  QPointer<QLineEdit> edit;
  // Set while PushToWidget changes the line edit, so that the signal handlers leave the model
  // alone.
  bool pushing = false;
};

KWCCellEditor::KWCCellEditor(KWItem* host, Listener* listener, int32_t clip, int32_t style)
    : host_(host), listener_(listener), clip_(clip), style_(style) {}

KWCCellEditor::~KWCCellEditor() = default;

int32_t KWCCellEditor::CreateCellEditor(int32_t left, int32_t top, int32_t width, int32_t height,
                                        const char* text, const KWRectT<int32_t>* clip) {
  if (editing_) return 0;
  KWRectT<int32_t> rect{left, top, width, height};
  if (clip_ != 0 && clip != nullptr && !rect.Intersect(*clip)) return 0;
  if (rect.width <= 0 || rect.height <= 0) return 0;
  rect_ = rect;
  text_ = text ? text : "";
  original_ = text_;
  // A new edit starts with the cursor after the last byte and nothing selected: "abc" gives 3, 3,
  // 3.
  caret_ = {Length(text_), Length(text_), Length(text_)};
  anchor_ = caret_.cursorPosition;
  editing_ = true;
  keepOnFocusLoss_ = false;

  // Without a widget the edit still opens, and TypeText and PressKey drive it.
  QWidget* gadget = WidgetApplication() != nullptr ? ItemWidgetQt(host_) : nullptr;
  if (gadget != nullptr) {
    widget_ = std::make_unique<Widget>(*this);
    // Clipped, it is a child of the gadget's widget, which cuts it; else of the window.
    QWidget* parent = clip_ != 0 ? gadget : gadget->window();
    const QPoint origin =
        parent == gadget ? QPoint(rect.left, rect.top) : gadget->mapTo(parent, QPoint(rect.left, rect.top));
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setGeometry(origin.x(), origin.y(), rect.width, rect.height);
    widget_->edit = edit;
    PushToWidget();
    Widget* view = widget_.get();
    // textEdited is sent for a person's changes, not for setText. The line edit already holds the
    // new text, so its UTF-16 positions are converted against `now`.
    QObject::connect(edit, &QLineEdit::textEdited, view, [this, view](const QString& now) {
      if (view->pushing) return;
      const int32_t cursor = ToUtf8(now, view->edit->cursorPosition());
      KWTextEditorProperties caret{cursor, cursor, cursor};
      if (view->edit->hasSelectedText()) {
        caret.selectionStart = ToUtf8(now, view->edit->selectionStart());
        caret.selectionEnd = ToUtf8(now, view->edit->selectionEnd());
      }
      const std::string text = now.toUtf8().toStdString();
      RunCommandAtBoundaryKW([this] { return PaletteCommandNameKW(nullptr, host_); },
                             [this, &text, &caret] { TextEdited(text.c_str(), caret); });
    });
    // Cursor moves in the line edit go straight into caret_ as byte offsets; this handler leaves
    // the text alone and does not call OnTextChanged.
    QObject::connect(edit, &QLineEdit::cursorPositionChanged, view, [this, view](int, int now) {
      if (view->pushing) return;
      const QString shown = view->edit->text();
      caret_.cursorPosition = ToUtf8(shown, now);
      caret_.selectionStart = caret_.selectionEnd = caret_.cursorPosition;
      if (view->edit->hasSelectedText()) {
        caret_.selectionStart = ToUtf8(shown, view->edit->selectionStart());
        caret_.selectionEnd = ToUtf8(shown, view->edit->selectionEnd());
      }
    });
    edit->installEventFilter(view);
    edit->show();
  }
  ScheduleFocus();
  return 1;
}

void KWCCellEditor::AcceptCellEditing() { EndEdit(true); }

void KWCCellEditor::CancelCellEditing() { EndEdit(false); }

void KWCCellEditor::EndEdit(bool accept) {
  if (!editing_) return;
  // Cleared before the listener runs, so a listener that asks to end the edit again returns at the
  // check above.
  editing_ = false;
  focus_ = false;
  keepOnFocusLoss_ = false;
  widget_.reset();
  // The listener may start the next edit: it gets copies.
  const std::string before = original_;
  const std::string after = text_;
  if (listener_ != nullptr) {
    if (accept)
      listener_->CellValueChanged(before.c_str(), after.c_str());
    else
      listener_->CellValueCanceled(before.c_str(), after.c_str());
  }
  // Runs after the listener, which therefore must not destroy the editor.
  OnCleanUp();
}

// Puts in new text without calling OnTextChanged and leaves original_ as it was, so the listener
// still gets the starting text at the end. A cursor at 5 moves to 3 when the text becomes "abc".
void KWCCellEditor::SetValue(const char* text) {
  text_ = text ? text : "";
  ClampCaret();
  PushToWidget();
}

void KWCCellEditor::GetTextEditorProperties(KWTextEditorProperties* properties) const {
  if (properties != nullptr) *properties = caret_;
}

void KWCCellEditor::SetTextEditorProperties(const KWTextEditorProperties& properties) {
  caret_ = properties;
  ClampCaret();
  // The anchor is the selection end away from the cursor. For 2 to 5 with the cursor at 2 it is 5,
  // so in ASCII text Shift with Right then leaves 3 to 5 selected.
  anchor_ = caret_.selectionStart == caret_.cursorPosition ? caret_.selectionEnd
                                                           : caret_.selectionStart;
  PushToWidget();
}

void KWCCellEditor::ScheduleFocus() {
  if (!editing_) return;
  focus_ = true;
  if (widget_ && widget_->edit) {
    QPointer<QLineEdit> edit = widget_->edit;
    QTimer::singleShot(0, edit, [edit] {
      if (edit) edit->setFocus(Qt::OtherFocusReason);
    });
  }
}

// Keeps the offsets within the text and the selection in order. TypeText and OnKey hand them to
// replace and erase, which throw on a start past the end.
void KWCCellEditor::ClampCaret() {
  const int32_t length = Length(text_);
  caret_.selectionStart = std::clamp(caret_.selectionStart, 0, length);
  caret_.selectionEnd = std::clamp(caret_.selectionEnd, 0, length);
  caret_.cursorPosition = std::clamp(caret_.cursorPosition, 0, length);
  if (caret_.selectionStart > caret_.selectionEnd)
    std::swap(caret_.selectionStart, caret_.selectionEnd);
  anchor_ = std::clamp(anchor_, 0, length);
}

void KWCCellEditor::PushToWidget() {
  if (!widget_ || !widget_->edit) return;
  QLineEdit* edit = widget_->edit;
  widget_->pushing = true;
  const QString shown = QString::fromUtf8(text_.data(), Length(text_));
  // setText moves the cursor to the end and clears the undo history, so equal text is not set
  // again.
  if (edit->text() != shown) edit->setText(shown);
  // A negative length selects backwards: in ASCII text, 2 to 5 with the cursor at 2 becomes
  // setSelection(5, -3), which leaves the cursor at 2.
  if (caret_.selectionStart != caret_.selectionEnd) {
    const int32_t start = ToUtf16(text_, caret_.selectionStart);
    const int32_t end = ToUtf16(text_, caret_.selectionEnd);
    // The cursor stands at the end of the selection it names.
    if (caret_.cursorPosition == caret_.selectionStart)
      edit->setSelection(end, start - end);
    else
      edit->setSelection(start, end - start);
  } else {
    edit->setCursorPosition(ToUtf16(text_, caret_.cursorPosition));
  }
  widget_->pushing = false;
}

// Replaces the selection, or inserts at the cursor when there is none. Typing "X" over 1 to 3 in
// "abcd" gives "aXd" with the cursor at 2.
void KWCCellEditor::TypeText(const char* text) {
  if (!editing_ || text == nullptr) return;
  const int32_t start = caret_.selectionStart != caret_.selectionEnd ? caret_.selectionStart
                                                                     : caret_.cursorPosition;
  const int32_t end = caret_.selectionStart != caret_.selectionEnd ? caret_.selectionEnd
                                                                   : caret_.cursorPosition;
  const std::string typed(text);
  text_.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), typed);
  const int32_t cursor = start + Length(typed);
  caret_ = {cursor, cursor, cursor};
  anchor_ = cursor;
  ClampCaret();
  PushToWidget();
  OnTextChanged();
}

// Takes in text the line edit already shows, so nothing is pushed back to it.
void KWCCellEditor::TextEdited(const char* text, const KWTextEditorProperties& properties) {
  if (!editing_) return;
  text_ = text ? text : "";
  caret_ = properties;
  ClampCaret();
  anchor_ = caret_.cursorPosition;
  OnTextChanged();
}

int32_t KWCCellEditor::PressKey(int32_t key, uint32_t qualifiers) {
  if (!editing_) return 0;
  return OnKey(key, qualifiers);
}

void KWCCellEditor::FocusLost() {
  if (!editing_) return;
  focus_ = false;
  // With keepOnFocusLoss_ set the edit stays open; otherwise leaving the field counts as
  // accepting.
  if (!keepOnFocusLoss_) AcceptCellEditing();
}

int32_t KWCCellEditor::OnTextChanged() { return 1; }

int32_t KWCCellEditor::OnKey(int32_t key, uint32_t qualifiers) {
  const bool extend = (qualifiers & kKWQualShift) != 0;
  const bool selected = caret_.selectionStart != caret_.selectionEnd;
  // Extending keeps the anchor and moves only the cursor. From 1 in "abc", Shift with Right twice
  // leaves the anchor at 1 and selects 1 to 3.
  const auto moveTo = [&](int32_t to) {
    if (!extend) anchor_ = to;
    caret_.cursorPosition = to;
    caret_.selectionStart = std::min(anchor_, to);
    caret_.selectionEnd = std::max(anchor_, to);
    PushToWidget();
    return 1;
  };
  // Expects from <= to, both inside the text; the cursor ends where the erased part began.
  const auto erase = [&](int32_t from, int32_t to) {
    text_.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    caret_ = {from, from, from};
    anchor_ = from;
    PushToWidget();
    OnTextChanged();
    return 1;
  };
  switch (key) {
    case kKWPalKeyReturn:
    case kKWPalKeyEnter:
      AcceptCellEditing();
      return 1;
    case kKWPalKeyEscape:
      CancelCellEditing();
      return 1;
    case kKWPalKeyLeft:
      // An unshifted arrow drops the selection by going to its near edge, not one character
      // further.
      if (selected && !extend) return moveTo(caret_.selectionStart);
      return moveTo(PreviousBoundary(text_, caret_.cursorPosition));
    case kKWPalKeyRight:
      if (selected && !extend) return moveTo(caret_.selectionEnd);
      return moveTo(NextBoundary(text_, caret_.cursorPosition));
    case kKWPalKeyHome:
      return moveTo(0);
    case kKWPalKeyEnd:
      return moveTo(Length(text_));
    case kKWPalKeyBackspace:
      if (selected) return erase(caret_.selectionStart, caret_.selectionEnd);
      // Nothing to erase: the key counts as handled, but OnTextChanged is not called.
      if (caret_.cursorPosition == 0) return 1;
      return erase(PreviousBoundary(text_, caret_.cursorPosition), caret_.cursorPosition);
    case kKWPalKeyDelete:
      if (selected) return erase(caret_.selectionStart, caret_.selectionEnd);
      if (caret_.cursorPosition == Length(text_)) return 1;
      return erase(caret_.cursorPosition, NextBoundary(text_, caret_.cursorPosition));
    default:
      // 0 tells the caller that the key was not used here; kKWPalKeyPause ends up here too.
      return 0;
  }
}

int32_t KWCCellEditor::OnCleanUp() { return 1; }
