/*
 * Counts beep requests and asks Qt to sound them, and brings the main window forward; both check
 * for a QApplication on each call, so a headless run only counts.
 */
#include "platform/ui/attention.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include <atomic>

namespace {

std::atomic<int64_t> gBeeps{0};

QApplication* WidgetApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

}  // namespace

void BeepKW(int32_t /*frequency*/, int32_t /*milliseconds*/) {
  ++gBeeps;
  if (WidgetApplication())
    QApplication::beep();
}

void RaiseAppWindowKW() {
  if (!WidgetApplication())
    return;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!qobject_cast<QMainWindow*>(widget))
      continue;
    if (widget->isMinimized())
      widget->showNormal();
    widget->raise();
    widget->activateWindow();
    // The first main window found ends the search.
    return;
  }
}

int64_t GetBeepCountKW() { return gBeeps.load(); }
