#include "platform/ui/slider_keyboard_qt.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace {

// Sees the press before the slider does, so that the field's edit is reported first.
class GiveKeyboardBack : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress &&
        event->type() != QEvent::MouseButtonDblClick)
      return false;
    auto* slider = qobject_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    if (slider != nullptr && focus != nullptr && focus != slider &&
        slider->window()->isAncestorOf(focus))
      focus->clearFocus();
    return false;
  }
};

}  // namespace

void GiveKeyboardBackOnPressQt(QWidget* slider) {
  if (slider == nullptr)
    return;
  // One filter serves every slider; it outlives them all (an application made again in the
  // same process reuses it).
  static GiveKeyboardBack* filter = new GiveKeyboardBack;
  slider->installEventFilter(filter);
}
