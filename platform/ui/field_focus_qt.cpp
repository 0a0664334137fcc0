#include "platform/ui/field_focus_qt.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <vector>

namespace {

// The field's KWFieldKind, as an int; widgets without it are no fields.
constexpr char kFieldProperty[] = "vandrelField";

KWFieldRevert gRevert = nullptr;

bool IsPaletteField(const QWidget* field) {
  return field->property(kFieldProperty).toInt() == static_cast<int>(KWFieldKind::kPalette);
}

// A one-line field, whose typing waits for a confirmation that Escape can take back (a
// multi-line editor hands each change over as it is made).
bool IsLineField(const QWidget* field) {
  return qobject_cast<const QLineEdit*>(field) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(field) != nullptr;
}

// The field the user edits in now, or null.
QWidget* EditingField() {
  QWidget* focus = QApplication::focusWidget();
  return focus != nullptr ? FieldOfQt(focus) : nullptr;
}

// The field's edit ends as Tab ends it: the keyboard leaves it, and the field confirms what
// was typed on its way out.
void EndEdit(QWidget* field) {
  QWidget* focus = QApplication::focusWidget();
  if (focus != nullptr && (focus == field || field->isAncestorOf(focus)))
    focus->clearFocus();
}

// Sees every event of the application before its widget does; lets all of them through
// except the Escape it takes for a field.
class FieldKeyboard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        // The press as delivered to the widget under the pointer; a widget that does not
        // take it hands it on to its parent, which is not what the user pressed.
        auto* target = qobject_cast<QWidget*>(watched);
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (target != nullptr && target->childAt(at) == nullptr)
          Pressed(target);
        return false;
      }
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress:
        return Escape(static_cast<QKeyEvent*>(event));
      case QEvent::FocusOut:
        LeftForAnotherWindow(qobject_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event));
        return false;
      default:
        return false;
    }
  }

 private:
  // Buttons, toggles and the palette's own canvas take no keyboard, so a press on them would
  // leave the field editing and the toggle would act on the value confirmed before; and
  // whatever a press on another field confirms, this one must confirm first.
  static void Pressed(QWidget* target) {
    QWidget* field = EditingField();
    if (target == nullptr || field == nullptr || target == field || field->isAncestorOf(target))
      return;
    // A pop-up over the field (its own menu of Cut and Paste) is part of the edit.
    if (target->window()->windowType() == Qt::Popup)
      return;
    EndEdit(field);
  }

  // Escape in a palette's one-line field; a dialog's Escape is its Cancel.
  static bool Escape(QKeyEvent* key) {
    if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != 0)
      return false;
    QWidget* field = EditingField();
    if (field == nullptr || !IsPaletteField(field) || !IsLineField(field))
      return false;
    // No shortcut of the application takes the key from the field.
    if (key->type() == QEvent::ShortcutOverride) {
      key->accept();
      return true;
    }
    if (gRevert == nullptr || !gRevert(field))
      return false;
    EndEdit(field);
    return true;
  }

  // The window the user went to has the keyboard now; the field confirmed its typing on the
  // way out. Its window would hand it the keyboard again when it next becomes active: it
  // forgets the field instead.
  static void LeftForAnotherWindow(QWidget* widget, const QFocusEvent* focus) {
    if (widget == nullptr || focus->reason() != Qt::ActiveWindowFocusReason)
      return;
    QWidget* field = FieldOfQt(widget);
    // Qt hands the keyboard on before it tells the widget that lost it, so clearing the
    // focus here only makes the window forget the field.
    if (field != nullptr && IsPaletteField(field) && !widget->hasFocus())
      widget->clearFocus();
  }
};

void InstallFieldKeyboard() {
  // One per application object: it goes with it, and a later one gets its own.
  static QPointer<QObject> installed;
  if (installed != nullptr || qApp == nullptr)
    return;
  installed = new FieldKeyboard(qApp);
  qApp->installEventFilter(installed);
}

}  // namespace

void MarkFieldQt(QWidget* field, KWFieldKind kind) {
  if (field == nullptr)
    return;
  field->setProperty(kFieldProperty, static_cast<int>(kind));
  // Qt gives a window's first field that takes Tab the keyboard when the window becomes
  // active: a palette's fields take it from a click alone, and Tab reaches them through
  // StepFieldsQt.
  if (kind == KWFieldKind::kPalette) {
    field->setFocusPolicy(Qt::ClickFocus);
    // A number field's line takes the keyboard for it.
    if (QWidget* proxy = field->focusProxy())
      proxy->setFocusPolicy(Qt::ClickFocus);
  }
  InstallFieldKeyboard();
}

QWidget* FieldOfQt(QWidget* widget) {
  for (QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
    if (at->property(kFieldProperty).isValid())
      return at;
    if (at->isWindow())
      break;
  }
  return nullptr;
}

bool StepFieldsQt(QWidget* window, bool next) {
  if (window == nullptr)
    return false;
  // The fields in the order Tab visits them; a docked palette's chain runs on through the
  // main window's and comes back to it.
  std::vector<QWidget*> fields;
  for (QWidget* at = window->nextInFocusChain(); at != nullptr && at != window;
       at = at->nextInFocusChain())
    if (window->isAncestorOf(at) && at->property(kFieldProperty).isValid() &&
        at->isVisibleTo(window) && at->isEnabled())
      fields.push_back(at);
  if (fields.empty())
    return false;
  const int count = static_cast<int>(fields.size());
  QWidget* focus = QApplication::focusWidget();
  int at = -1;
  for (int i = 0; i < count && focus != nullptr; ++i)
    if (fields[i] == focus || fields[i]->isAncestorOf(focus))
      at = i;
  const int to = at < 0 ? (next ? 0 : count - 1) : at + (next ? 1 : -1);
  if (to < 0 || to >= count) {
    EndEdit(fields[at]);
    return true;
  }
  fields[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void SetFieldRevertQt(KWFieldRevert revert) { gRevert = revert; }
