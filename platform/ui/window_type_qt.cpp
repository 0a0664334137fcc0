#include "platform/ui/window_type_qt.h"
#include "platform/ui/modal_scope.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace {

// Modal dialogs, as they show (before they are mapped).
class ModalDialogWatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (auto* dialog = qobject_cast<QDialog*>(watched);
          dialog != nullptr && dialog->isWindow() && dialog->isModal())
        KeepFromMinimisingQt(dialog);
    return false;
  }
};

}  // namespace

void KeepFromMinimisingQt(QWidget* window) {
  QWindow* handle = window != nullptr ? window->windowHandle() : nullptr;
  if (handle == nullptr || !window->isWindow() || (window->windowFlags() & Qt::FramelessWindowHint))
    return;
  // Qt's xcb platform reads these window-manager types (its toolbar bit) when it writes a
  // window's flags; other platforms ignore it.
  static constexpr char kTypeProperty[] = "_q_xcb_wm_window_type";
  constexpr int kToolbar = 0x8;
  if (handle->property(kTypeProperty).toInt() == kToolbar)
    return;
  handle->setProperty(kTypeProperty, kToolbar);
  const Qt::WindowFlags flags = handle->flags();
  handle->setFlags(flags | Qt::WindowDoesNotAcceptFocus);
  handle->setFlags(flags);
}

void KeepModalDialogsFromMinimisingKW() {
  // One per application object: it goes with it, and a later one gets its own.
  static QPointer<QObject> installed;
  if (installed != nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    return;
  installed = new ModalDialogWatcher(qApp);
  qApp->installEventFilter(installed);
}
