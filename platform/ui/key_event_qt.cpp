#include "platform/ui/key_event_qt.h"

#include <QKeyEvent>
#include <QString>

namespace {

int32_t MapKey(int qtKey) {
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
    return qtKey;  // Qt's codes for these are their ASCII codes, as ours are
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
    return kKWKeyF1 + (qtKey - Qt::Key_F1);
  switch (qtKey) {
    case Qt::Key_Backspace: return kKWKeyBackspace;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return kKWKeyTab;  // Shift+Tab; Shift stays in the modifiers
    case Qt::Key_Return:
    case Qt::Key_Enter: return kKWKeyReturn;
    case Qt::Key_Shift: return kKWKeyShift;
    case Qt::Key_Control: return kKWKeyControl;
    case Qt::Key_Alt: return kKWKeyAlt;
    case Qt::Key_Pause: return kKWKeyPause;
    case Qt::Key_Escape: return kKWKeyEscape;
    case Qt::Key_Space: return kKWKeySpace;
    case Qt::Key_PageUp: return kKWKeyPageUp;
    case Qt::Key_PageDown: return kKWKeyPageDown;
    case Qt::Key_End: return kKWKeyEnd;
    case Qt::Key_Home: return kKWKeyHome;
    case Qt::Key_Left: return kKWKeyLeft;
    case Qt::Key_Up: return kKWKeyUp;
    case Qt::Key_Right: return kKWKeyRight;
    case Qt::Key_Down: return kKWKeyDown;
    case Qt::Key_Insert: return kKWKeyInsert;
    case Qt::Key_Delete: return kKWKeyDelete;
    default: break;
  }
  return qtKey > 0x20 && qtKey < 0x7f ? kKWKeyOther : kKWKeyNone;
}

uint32_t MapModifiers(Qt::KeyboardModifiers modifiers) {
  uint32_t flags = 0;
  if (modifiers & Qt::ShiftModifier)
    flags |= kKWModShift;
  if (modifiers & Qt::ControlModifier)
    flags |= kKWModControl;
  if (modifiers & Qt::AltModifier)
    flags |= kKWModAlt;
  if (modifiers & Qt::MetaModifier)
    flags |= kKWModMeta;
  if (modifiers & Qt::KeypadModifier)
    flags |= kKWModKeypad;
  return flags;
}

}  // namespace

KWEvent KeyEventFromQt(const QKeyEvent& qtEvent, bool release) {
  KWEvent event;
  event.type = kKWEventKey;
  event.key = MapKey(qtEvent.key());
  event.modifiers = MapModifiers(qtEvent.modifiers());
  if (release)
    event.modifiers |= kKWKeyRelease;
  else if (qtEvent.isAutoRepeat())
    event.modifiers |= kKWKeyRepeat;
  const QString text = qtEvent.text();
  if (!text.isEmpty())
    event.character = text.toUcs4().value(0);
  // With Ctrl or Alt held the text is a control character or nothing; a punctuation key is
  // still known by the character on it, which Qt's key code is for these keys.
  if (event.key == kKWKeyOther && (event.character < 0x20 || event.character == 0x7f))
    event.character = static_cast<uint32_t>(qtEvent.key());
  return event;
}

