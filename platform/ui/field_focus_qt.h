#pragma once

class QWidget;

// Internal to platform/ui: the keyboard of the palettes' text and number fields. The keyboard
// belongs to the application's key dispatch; a field takes it only while the user edits in
// it, from a click into it or Tab to it, and gives it back when the edit ends:
// - a palette's field never takes it because its window became the active one (a floating
//   palette's fields are chosen by click or Tab alone; a dialog the application waits on
//   keeps the desktop's way, its first field taking the keyboard as the dialog opens);
// - a press anywhere outside the field that edits ends its edit as Tab does, so a typed value
//   is confirmed before the toggle or button pressed acts on it;
// - Escape in a palette's field takes back what was typed since it last confirmed and ends
//   the edit;
// - a palette's field left for another window does not take the keyboard back when its
//   window is active again.

// How a field takes the keyboard.
enum class KWFieldKind {
  kPalette,  // only when clicked or tabbed to
  kDialog,   // also when its dialog opens
};

// Makes `field` one of the fields above (it and the widgets inside it).
void MarkFieldQt(QWidget* field, KWFieldKind kind);

// The field `widget` is or lies in, or null.
QWidget* FieldOfQt(QWidget* widget);

// Tab (`next`) or Shift+Tab in `window` (a palette's window, floating or docked): the keyboard
// goes to the next (previous) field shown in it; from the last (first) one, or with one only,
// it goes back to the window, the field's edit ended. False when the window has no field.
bool StepFieldsQt(QWidget* window, bool next);

// What takes a field's typing back: the field shows its item's value again. Answers false for
// a widget it does not know. Set once by the palettes' view.
using KWFieldRevert = bool (*)(QWidget* field);
void SetFieldRevertQt(KWFieldRevert revert);
