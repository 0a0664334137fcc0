#include "platform/ui/gui_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>

#include "platform/kwclass/job.h"
#include "platform/ui/application.h"

namespace {

std::atomic<KWGUIPump*> gPump{nullptr};
// Main thread only, but read by tests from the main thread too.
std::atomic<bool> gInputPending{false};

bool OnQtMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
      return true;
    default:
      return false;
  }
}

// Raises the pending-input flag for every input event the application receives.
class InputWatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (IsUserInput(event->type()))
      gInputPending.store(true);
    return QObject::eventFilter(watched, event);
  }
};

// The Qt side of the pump and the scheduler, made once per Qt application and deleted with it.
struct QtHooks {
  QPointer<QCoreApplication> app;
  QPointer<InputWatcher> watcher;
  QPointer<QTimer> idle;
};

QtHooks& Hooks() {
  static QtHooks hooks;
  return hooks;
}

// While only polling jobs wait for their moment (a player between frames), rounds come every
// millisecond rather than back to back: the wait costs a frame at most a millisecond and spares
// a core spinning through playback.
constexpr int kPollingRoundMs = 1;

void RunJobRound() {
  RunJobsKW();
  QtHooks& hooks = Hooks();
  if (!hooks.idle)
    return;
  if (!AnyJobActiveKW()) {
    hooks.idle->stop();
    return;
  }
  const int interval = LastJobRoundIdleKW() ? kPollingRoundMs : 0;
  if (hooks.idle->interval() != interval)
    hooks.idle->setInterval(interval);
}

// Installs the input watcher and the scheduler's idle timer into the current Qt application.
// False without one (or off its thread).
bool EnsureQtHooks() {
  if (!OnQtMainThread())
    return false;
  QCoreApplication* app = QCoreApplication::instance();
  QtHooks& hooks = Hooks();
  if (hooks.app == app && hooks.watcher && hooks.idle)
    return true;
  hooks.app = app;
  hooks.watcher = new InputWatcher(app);
  app->installEventFilter(hooks.watcher);
  // The loop goes idle when it is about to wait: everything that arrived has been handled.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread()))
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, hooks.watcher,
                     [] { gInputPending.store(false); });
  // A zero-interval timer fires whenever the loop has no other event to handle.
  hooks.idle = new QTimer(app);
  hooks.idle->setTimerType(Qt::PreciseTimer);
  hooks.idle->setInterval(0);
  QObject::connect(hooks.idle, &QTimer::timeout, hooks.idle, &RunJobRound);
  // Jobs started before the application existed get their rounds now.
  if (AnyJobActiveKW())
    hooks.idle->start();
  return true;
}

// Called when a job becomes active: without a Qt application the driver runs the rounds.
void WakeJobs() {
  if (!EnsureQtHooks())
    return;
  // A job that became active may have work at once: the next round comes without waiting.
  Hooks().idle->setInterval(0);
  if (!Hooks().idle->isActive())
    Hooks().idle->start();
}

const bool kWakeInstalled = [] {
  SetJobWakeKW(&WakeJobs);
  return true;
}();

int32_t EventLoopAdvance(int32_t /*mode*/) {
  KWCApplication* app = KWCApplication::GetApplication();
  if (EnsureQtHooks() && (!app || app->HasUserInterface()))
    QCoreApplication::processEvents();
  return app && app->QuitRequested() ? 0 : 1;
}

}  // namespace

int32_t AdvanceGUIKW(int32_t mode) {
  if (KWGUIPump* pump = gPump.load())
    return pump->Advance(mode);
  return EventLoopAdvance(mode);
}

int32_t AnyMsgsWaitingKW() {
  if (KWGUIPump* pump = gPump.load())
    return pump->AnyMsgsWaiting();
  EnsureQtHooks();
  return gInputPending.load() ? 1 : 0;
}

KWGUIPump* SetGUIPumpKW(KWGUIPump* pump) { return gPump.exchange(pump); }

void SetInputPendingKW(bool pending) { gInputPending.store(pending); }

bool IsInputPendingKW() { return gInputPending.load(); }
