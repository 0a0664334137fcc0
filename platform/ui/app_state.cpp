/*
 * Passes Qt's application state changes on to a process-wide list of function and user-data pairs.
 * Adding an observer also connects the Qt signal if that is still to be done; its handler reduces
 * the state to 1 or 0 and reports it to the list.
 */
#include "platform/ui/app_state.h"

#include <QGuiApplication>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/kw/boundary.h"

namespace {

std::vector<std::pair<KWAppStateFn, void*>>& Observers() {
  static std::vector<std::pair<KWAppStateFn, void*>> observers;
  return observers;
}

// Connects to the application's state once there is a Qt application.
void Connect() {
  static bool connected = false;
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // The flag stays false while there is no QGuiApplication, so the next observer added tries
  // again. Once set, it prevents a second connection, which would report each change twice.
  if (connected || !app) return;
  connected = true;
  QObject::connect(app, &QGuiApplication::applicationStateChanged, app,
                   [](Qt::ApplicationState state) {
                     const int32_t active = state == Qt::ApplicationActive ? 1 : 0;
                     RunAtBoundaryKW(kKWBoundaryBackground, "switching between programs",
                                     [active] { ReportAppStateKW(active); });
                   });
}

}  // namespace

void AddAppStateObserverKW(KWAppStateFn fn, void* user) {
  if (!fn) return;
  Connect();
  auto& list = Observers();
  if (std::find(list.begin(), list.end(), std::make_pair(fn, user)) == list.end())
    list.emplace_back(fn, user);
}

void RemoveAppStateObserverKW(KWAppStateFn fn, void* user) {
  auto& list = Observers();
  list.erase(std::remove(list.begin(), list.end(), std::make_pair(fn, user)), list.end());
}

// Observers added during a round are first called at the next change.
void ReportAppStateKW(int32_t active) {
  // A copy: an observer may remove itself.
  const auto list = Observers();
  for (const auto& [fn, user] : list) fn(active, user);
}
