#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/kw/ascii.h"
#include "platform/kw/ask_string.h"
#include "platform/kw/boundary.h"
#include "platform/kw/env.h"
#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/ui/bitmap_image_qt.h"
#include "platform/ui/key_event_qt.h"
#include "platform/ui/main_window_qt.h"
#include "platform/ui/menu_bar_qt.h"
#include "platform/ui/modal_scope.h"
#include "platform/ui/palette.h"
#include "platform/ui/time_entry_dialog.h"

namespace {

std::atomic<KWCApplication*> gApplication{nullptr};
// The main window's central widget while a main window exists (main thread).
QWidget* gClientWidget = nullptr;

// How long the client area's size must stay put before the application lays it out again.
constexpr int kResizeSettleMs = 60;

bool OnQtMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// The wait cursor while the engine is busy, shown by the outermost BusyKW of the main thread.
bool gBusyCursorShown = false;
KWBusyHook gPreviousBusyHook = nullptr;
KWAskStringHandler gPreviousAskString;

void ShowBusyCursorQt(int32_t busy) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !OnQtMainThread())
    return;
  if (busy && !gBusyCursorShown) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    gBusyCursorShown = true;
  } else if (!busy && gBusyCursorShown) {
    QGuiApplication::restoreOverrideCursor();
    gBusyCursorShown = false;
  }
}

// The client area tells the application when its size changed.
class KWClientArea : public QWidget {
 public:
  KWClientArea(QWidget* parent, std::function<void()> resized)
      : QWidget(parent), resized_(std::move(resized)) {}

 protected:
  void resizeEvent(QResizeEvent* qtEvent) override {
    QWidget::resizeEvent(qtEvent);
    resized_();
  }

 private:
  std::function<void()> resized_;
};

// The main window hands keys and the close request to the application.
// The local files (not folders) among a drop's addresses; other schemes are not ours to open.
std::vector<std::string> DroppedFiles(const QMimeData* data) {
  std::vector<std::string> files;
  if (data == nullptr || !data->hasUrls())
    return files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile())
      continue;
    const QString path = url.toLocalFile();
    if (QFileInfo(path).isFile())
      files.push_back(path.toStdString());
  }
  return files;
}

// What the user knows an event by, for the message of an internal error that stopped it; empty
// for a command without a menu item (a key's), which is named after the key.
std::string BoundaryNameOf(const KWEvent& event) {
  switch (event.type) {
    case kKWEventAction:
      return event.menu != nullptr ? event.menu->text : std::string();
    case kKWEventKey: {
      KWKeyBinding binding;
      binding.key = event.key;
      binding.character = event.character;
      binding.modifiers = event.modifiers & (kKWModShift | kKWModControl | kKWModAlt | kKWModMeta);
      const std::string keys = KeyBindingTextKW(binding);
      return keys.empty() ? "a key" : "the key " + keys;
    }
    case kKWEventTick: return "the periodic update";
    case kKWEventOpenDocument:
      return event.text != nullptr ? std::string("opening ") + event.text : "opening a file";
    case kKWEventCloseApp: return "closing the application";
    case kKWEventRemoteMessage: return "a message from another program";
    case kKWEventMenuInit: return "opening a menu";
    case kKWEventResize: return "laying out the windows";
    default: return std::string();
  }
}

// The system's own work, which stands when it breaks off; the rest are the user's commands.
KWBoundaryKind BoundaryKindOf(const KWEvent& event) {
  switch (event.type) {
    case kKWEventTick:
    case kKWEventRemoteMessage:
    case kKWEventMenuInit:
    case kKWEventResize:
      return kKWBoundaryBackground;
    default:
      return kKWBoundaryCommand;
  }
}

// Every handler runs at a boundary: an internal error stops the event, not the application.
// An event stopped that way counts as handled: it must not go on to another handler.
template <class Body>
void AtBoundary(KWEvent& event, Body&& body) {
  if (!RunAtBoundaryKW(BoundaryKindOf(event), [&event] { return BoundaryNameOf(event); },
                       std::forward<Body>(body)))
    event.handled = 1;
}

class KWMainWindow : public QMainWindow {
 public:
  explicit KWMainWindow(KWCApplication& app) : app_(app) {
    setAcceptDrops(true);
    // Qt shows tooltips only in the active window (and its tool windows): a gadget's name
    // shows on the first hover, whichever window the user was in last.
    setAttribute(Qt::WA_AlwaysShowToolTips);
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* qtEvent) override {
    if (!DroppedFiles(qtEvent->mimeData()).empty())
      qtEvent->acceptProposedAction();
  }

  void dropEvent(QDropEvent* qtEvent) override {
    const std::vector<std::string> files = DroppedFiles(qtEvent->mimeData());
    if (files.empty())
      return;
    qtEvent->acceptProposedAction();
    // Opening may ask questions and run a while: not inside the window system's drop.
    for (const std::string& file : files) {
      KWEvent event;
      event.type = kKWEventOpenDocument;
      event.message = kKWOpenWholeName;
      event.text = file.c_str();
      app_.PostEvent(event);
    }
  }

  void closeEvent(QCloseEvent* qtEvent) override {
    // The application decides; its handler ends the loop when it agrees.
    qtEvent->ignore();
    KWEvent event;
    event.type = kKWEventCloseApp;
    app_.SendEvent(&event);
  }

  void keyPressEvent(QKeyEvent* qtEvent) override {
    KWEvent event = KeyEventFromQt(*qtEvent, false);
    if (!app_.SendEvent(&event))
      QMainWindow::keyPressEvent(qtEvent);
  }

  void keyReleaseEvent(QKeyEvent* qtEvent) override {
    // Held keys repeat as presses; only the final release is one.
    if (qtEvent->isAutoRepeat())
      return;
    KWEvent event = KeyEventFromQt(*qtEvent, true);
    if (!app_.SendEvent(&event))
      QMainWindow::keyReleaseEvent(qtEvent);
  }

 private:
  KWCApplication& app_;
};

// Button texts with a mnemonic each: the first letter no button before took ("&Save",
// "&Don't Save", "&Cancel"); an ampersand of the text itself is shown as one.
std::vector<std::string> WithMnemonics(const std::vector<std::string>& labels) {
  std::vector<std::string> marked;
  std::string taken;
  for (const std::string& label : labels) {
    std::string text;
    bool placed = false;
    for (const char c : label) {
      const char lower = kw::ToLowerASCII(c);
      if (!placed && kw::IsAlphaASCII(static_cast<unsigned char>(c)) &&
          taken.find(lower) == std::string::npos) {
        text += '&';
        taken += lower;
        placed = true;
      }
      text += c;
      if (c == '&')
        text += '&';
    }
    marked.push_back(text);
  }
  return marked;
}

// Shows user messages as dialogs over the main window. A message from another thread is
// shown later by the main thread; a question from another thread cannot wait for the main
// thread (which may be joining that very thread in a fork), so it is answered no and noted
// on standard error.
class DialogSink : public KWMessageSink {
 public:
  DialogSink(QWidget* parent, std::string title) : parent_(parent), title_(std::move(title)) {}

  void Message(const std::string& text) override {
    if (!OnQtMainThread()) {
      Later([this, text] { Message(text); });
      return;
    }
    KWModalScope modal;
    QMessageBox::information(parent_, QString::fromStdString(title_),
                             QString::fromStdString(text));
  }

  void ScrollMessage(const std::string& title, const std::string& text) override {
    if (!OnQtMainThread()) {
      Later([this, title, text] { ScrollMessage(title, text); });
      return;
    }
    KWModalScope modal;
    QDialog dialog(parent_);
    dialog.setWindowTitle(QString::fromStdString(title));
    auto* layout = new QVBoxLayout(&dialog);
    auto* view = new QTextEdit(&dialog);
    view->setReadOnly(true);
    view->setPlainText(QString::fromStdString(text));
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(560, 420);
    dialog.exec();
  }

  int32_t Ask(const std::string& text) override {
    if (!OnQtMainThread()) {
      std::fprintf(stderr, "question asked off the main thread, answered no: %s\n",
                   text.c_str());
      return 0;
    }
    KWModalScope modal;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        parent_, QString::fromStdString(title_), QString::fromStdString(text),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes ? 1 : 0;
  }

  // Escape and the window's close button press Cancel; without Cancel the question has no
  // way out but its two answers. A key of a button's mnemonic presses it without Alt.
  int32_t Choose(const KWChoiceQuestion& question) override {
    const int32_t refused = question.cancel.empty() ? kKWChoiceNo : kKWChoiceCancel;
    if (!OnQtMainThread()) {
      std::fprintf(stderr, "question asked off the main thread, not answered: %s\n",
                   question.text.c_str());
      return refused;
    }
    KWModalScope modal;
    QMessageBox box(QMessageBox::Warning,
                    QString::fromStdString(question.title.empty() ? title_ : question.title),
                    QString::fromStdString(question.text), QMessageBox::NoButton, parent_);
    // A question without `no` has two answers: yes and Cancel.
    std::vector<std::string> labels = {question.yes};
    if (!question.no.empty())
      labels.push_back(question.no);
    if (!question.cancel.empty())
      labels.push_back(question.cancel);
    labels = WithMnemonics(labels);
    QPushButton* yes = box.addButton(QString::fromStdString(labels[0]), QMessageBox::AcceptRole);
    QPushButton* no =
        question.no.empty()
            ? nullptr
            : box.addButton(QString::fromStdString(labels[1]), QMessageBox::DestructiveRole);
    if (!question.cancel.empty())
      box.setEscapeButton(
          box.addButton(QString::fromStdString(labels.back()), QMessageBox::RejectRole));
    box.setDefaultButton(yes);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == yes)
      return kKWChoiceYes;
    if (no != nullptr && clicked == no)
      return kKWChoiceNo;
    return refused;
  }

 private:
  template <typename F>
  void Later(F show) {
    if (parent_)
      QMetaObject::invokeMethod(parent_.data(), std::move(show), Qt::QueuedConnection);
  }

  QPointer<QWidget> parent_;
  std::string title_;
};

struct PostedEvent {
  KWEvent event;
  std::string text;
  bool hasText = false;
};

}  // namespace

struct KWCApplication::Impl {
  std::string name;
  std::string title;
  bool gui = false;
  int32_t tickInterval = kKWDefaultTickInterval;
  bool inTick = false;
  bool running = false;
  std::atomic<bool> quit{false};

  std::mutex postedMutex;
  std::deque<PostedEvent> posted;

  // Qt keeps references to argc and argv for the lifetime of the application object.
  std::vector<std::string> args;
  std::vector<char*> argv;
  int argc = 0;
  std::unique_ptr<QApplication> ownedQtApp;
  std::string savedLocale;
  std::unique_ptr<KWMainWindow> window;
  std::unique_ptr<QTimer> timer;
  // Settles a burst of size changes into one kKWEventResize; `displaysChanged` says whether a
  // display was among them.
  std::unique_ptr<QTimer> resizeTimer;
  bool displaysChanged = false;
  std::unique_ptr<DialogSink> sink;
  KWMessageSink* previousSink = nullptr;

  bool TakePosted(PostedEvent& out) {
    std::lock_guard<std::mutex> lock(postedMutex);
    if (posted.empty())
      return false;
    out = std::move(posted.front());
    posted.pop_front();
    return true;
  }
};

KWCApplication::KWCApplication(const char* name, void* /*reserved*/, void* /*instance*/,
                               const TagItem* tags, int gui)
    : impl_(std::make_unique<Impl>()) {
  KW_ASSERT_MSG(gApplication.load() == nullptr, "only one KWCApplication at a time");
  impl_->name = name ? name : "";
  impl_->title = impl_->name;
  impl_->gui = gui != 0;
  const uintptr_t interval =
      GetTagData(KWAPP_TickInterval, static_cast<uintptr_t>(kKWDefaultTickInterval), tags);
  impl_->tickInterval = static_cast<int32_t>(std::clamp<uintptr_t>(interval, 1, 60000));

  if (impl_->gui) {
    QApplication* existing = qobject_cast<QApplication*>(QCoreApplication::instance());
    KW_ASSERT_MSG(existing || !QCoreApplication::instance(),
                  "a non-widget Qt application object exists already");
    if (!existing) {
      impl_->args.push_back(impl_->name.empty() ? std::string("vandrel") : impl_->name);
      for (const std::string& arg : GetEnvKW().commandLine)
        impl_->args.push_back(arg);
      for (std::string& arg : impl_->args)
        impl_->argv.push_back(arg.data());
      impl_->argv.push_back(nullptr);
      impl_->argc = static_cast<int>(impl_->args.size());
      // Qt switches the process to the user's locale; the process gets its own back when
      // our Qt application goes.
      impl_->savedLocale = std::setlocale(LC_ALL, nullptr);
      impl_->ownedQtApp = std::make_unique<QApplication>(impl_->argc, impl_->argv.data());
    }
    // Closing the main window asks the application; it alone ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    // The engine paints display borders in the window colour of the interface's palette.
    GetEnvKW().windowColor.store(QApplication::palette().color(QPalette::Window).rgb() & 0xFFFFFFu);

    impl_->window = std::make_unique<KWMainWindow>(*this);
    impl_->window->setWindowTitle(QString::fromStdString(impl_->title));
    impl_->window->resize(kKWMainWindowWidth, kKWMainWindowHeight);
    // In screen mode the main window is the first monitor: the palettes' containers lie
    // inside it, so it takes the whole screen before they are laid out.
    if (GetEnvKW().screenMode != 0) {
      if (QScreen* screen = QGuiApplication::primaryScreen())
        impl_->window->setGeometry(screen->geometry());
      impl_->window->setWindowState(Qt::WindowFullScreen);
    }
    AttachMenuBarKW(impl_->window.get(), this);
    // The client area: palettes docked in a client container become its children.
    impl_->resizeTimer = std::make_unique<QTimer>();
    impl_->resizeTimer->setSingleShot(true);
    impl_->resizeTimer->setInterval(kResizeSettleMs);
    QObject::connect(impl_->resizeTimer.get(), &QTimer::timeout, [this] { DeliverResize(); });
    auto* client = new KWClientArea(impl_->window.get(), [this] {
      if (impl_->resizeTimer)
        impl_->resizeTimer->start();
    });
    client->setAutoFillBackground(true);
    impl_->window->setCentralWidget(client);
    gClientWidget = client;

    impl_->timer = std::make_unique<QTimer>();
    impl_->timer->setInterval(impl_->tickInterval);
    QObject::connect(impl_->timer.get(), &QTimer::timeout, [this] { DeliverTick(); });

    // A display added, removed or resized moves the room the containers have.
    const auto displays = [this] {
      impl_->displaysChanged = true;
      if (impl_->resizeTimer)
        impl_->resizeTimer->start();
    };
    const auto follow = [this, displays](QScreen* screen) {
      QObject::connect(screen, &QScreen::geometryChanged, impl_->window.get(), displays);
      QObject::connect(screen, &QScreen::availableGeometryChanged, impl_->window.get(), displays);
    };
    for (QScreen* screen : QGuiApplication::screens())
      follow(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, impl_->window.get(),
                     [follow, displays](QScreen* screen) {
                       follow(screen);
                       displays();
                     });
    QObject::connect(qApp, &QGuiApplication::screenRemoved, impl_->window.get(), displays);

    impl_->sink = std::make_unique<DialogSink>(impl_->window.get(), impl_->name);
    impl_->previousSink = SetMessageSinkKW(impl_->sink.get());
    gPreviousBusyHook = SetBusyHookKW(&ShowBusyCursorQt);
    // Questions for a line of text (a new filter preset's name) are answered in a dialog.
    gPreviousAskString = SetAskStringHandlerKW(
        [](const std::string& title, const std::string& prompt, int32_t, std::string* text) {
          return TextEntryDialogKW("AskStringPalette", title.c_str(), prompt.c_str(), 0, *text);
        });
  }
  gApplication.store(this);
}

KWCApplication::KWCApplication(const char* name, int gui)
    : KWCApplication(name, nullptr, nullptr, nullptr, gui) {}

KWCApplication::~KWCApplication() {
  if (impl_->sink) {
    // Only take our sink out when nobody replaced it meanwhile.
    if (GetMessageSinkKW() == impl_->sink.get())
      SetMessageSinkKW(impl_->previousSink);
    impl_->sink.reset();
  }
  if (impl_->gui) {
    SetBusyHookKW(gPreviousBusyHook);
    SetAskStringHandlerKW(std::move(gPreviousAskString));
    ShowBusyCursorQt(0);
  }
  impl_->timer.reset();
  impl_->resizeTimer.reset();
  // Closed palettes hand their windows to Qt's deferred deletion, which only an event loop
  // runs; no loop comes after the application, so the windows are deleted here or never.
  if (impl_->gui)
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (impl_->window) {
    // Palette windows are the main window's tool windows but belong to their palettes, which
    // delete them: the main window must not take them along.
    for (QWidget* child : impl_->window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isWindow()) {
        child->hide();
        child->setParent(nullptr);
      }
    }
  }
  if (gClientWidget) {
    // Docked palette windows belong to their palettes, which delete them: the main window
    // must not take them along.
    for (QWidget* child : gClientWidget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      child->hide();
      child->setParent(nullptr);
    }
  }
  gClientWidget = nullptr;
  if (impl_->window)
    DetachMenuBarKW();
  impl_->window.reset();
  if (impl_->ownedQtApp) {
    impl_->ownedQtApp.reset();
    std::setlocale(LC_ALL, impl_->savedLocale.c_str());
  }
  gApplication.store(nullptr);
}

KWCApplication* KWCApplication::GetApplication() { return gApplication.load(); }

void KWCApplication::PumpMessages() {
  if (impl_->gui)
    QCoreApplication::processEvents();
}

void KWCApplication::ActionHandler(uint32_t, KWMenu*) {}
void KWCApplication::KeyHandler(KWEvent*) {}
void KWCApplication::OpenDocHandler(const char*) {}

void KWCApplication::OpenFileHandler(const char* path) { OpenDocHandler(path); }
void KWCApplication::CloseAppHandler() { Quit(); }
void KWCApplication::RemoteMessageHandler(KWEvent*) {}
void KWCApplication::MenuInitHandler(KWEvent*) {}
void KWCApplication::TickHandler(KWEvent*) {}
void KWCApplication::ResizeHandler(KWEvent*) {}

void KWCApplication::DeliverResize() {
  // Laying out again under a dialog would pull the panes from under the code that runs it.
  if (GetEnvKW().modalState.load() & kKWModalDialog) {
    impl_->resizeTimer->start();
    return;
  }
  KWEvent event;
  event.type = kKWEventResize;
  event.message = impl_->displaysChanged ? 1 : 0;
  impl_->displaysChanged = false;
  SendEvent(&event);
}

int32_t KWCApplication::SendEvent(KWEvent* event) {
  if (!event)
    return 0;
  switch (event->type) {
    case kKWEventAction:
      event->handled = 1;
      AtBoundary(*event, [&] { ActionHandler(event->command, event->menu); });
      break;
    case kKWEventKey:
      AtBoundary(*event, [&] { KeyHandler(event); });
      break;
    case kKWEventTick: {
      if (!TickAllowed())
        return 0;
      impl_->inTick = true;
      struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
      } reset{impl_->inTick};
      AtBoundary(*event, [&] { TickHandler(event); });
      // Palettes that asked for the periodic event get it on the application's tick.
      DeliverPeriodicEventsKW();
      break;
    }
    case kKWEventOpenDocument:
      AtBoundary(*event, [&] {
        if (event->message == kKWOpenWholeName)
          OpenFileHandler(event->text);
        else
          OpenDocHandler(event->text);
      });
      break;
    case kKWEventCloseApp:
      AtBoundary(*event, [&] { CloseAppHandler(); });
      break;
    case kKWEventRemoteMessage:
      AtBoundary(*event, [&] { RemoteMessageHandler(event); });
      break;
    case kKWEventMenuInit:
      AtBoundary(*event, [&] { MenuInitHandler(event); });
      break;
    case kKWEventResize:
      AtBoundary(*event, [&] { ResizeHandler(event); });
      break;
    default:
      return 0;
  }
  return event->handled;
}

void KWCApplication::PostEvent(const KWEvent& event) {
  PostedEvent entry;
  entry.event = event;
  if (event.text) {
    entry.text = event.text;
    entry.hasText = true;
  }
  {
    std::lock_guard<std::mutex> lock(impl_->postedMutex);
    impl_->posted.push_back(std::move(entry));
  }
  if (impl_->window)
    QMetaObject::invokeMethod(impl_->window.get(), [this] { DispatchPosted(); },
                              Qt::QueuedConnection);
}

void KWCApplication::DispatchPosted() {
  PostedEvent entry;
  while (!impl_->quit.load() && impl_->TakePosted(entry)) {
    entry.event.text = entry.hasText ? entry.text.c_str() : nullptr;
    SendEvent(&entry.event);
  }
}

int32_t KWCApplication::Run() {
  if (!Initialize())
    return 0;
  return Loop();
}

int32_t KWCApplication::Loop() {
  if (!impl_->gui) {
    DispatchPosted();
  } else if (!impl_->quit.load()) {
    impl_->window->show();
    impl_->timer->start();
    impl_->running = true;
    // Events posted before the loop started are handled by their queued calls.
    QCoreApplication::exec();
    impl_->running = false;
    impl_->timer->stop();
  }
  impl_->quit.store(false);
  CleanUp();
  return 1;
}

void KWCApplication::Quit() {
  impl_->quit.store(true);
  if (!impl_->gui)
    return;
  if (OnQtMainThread()) {
    if (impl_->running)
      QCoreApplication::exit(0);
    return;
  }
  // From another thread: let the main thread end its own loop.
  QMetaObject::invokeMethod(impl_->window.get(), [] { QCoreApplication::exit(0); },
                            Qt::QueuedConnection);
}

bool KWCApplication::TickAllowed() const {
  // A loop that is ending takes no more ticks.
  return !impl_->inTick && !impl_->quit.load() && GetEnvKW().tickSwitch.load() != 0;
}

int32_t KWCApplication::DeliverTick() {
  if (!TickAllowed())
    return 0;
  KWEvent event;
  event.type = kKWEventTick;
  SendEvent(&event);
  return 1;
}

void KWCApplication::SetTickInterval(int32_t milliseconds) {
  impl_->tickInterval = std::clamp(milliseconds, 1, 60000);
  if (impl_->timer)
    impl_->timer->setInterval(impl_->tickInterval);
}

int32_t KWCApplication::GetTickInterval() const { return impl_->tickInterval; }

void KWCApplication::SetAppWindowTitle(const char* title) {
  impl_->title = title ? title : "";
  if (impl_->window)
    impl_->window->setWindowTitle(QString::fromStdString(impl_->title));
}

const char* KWCApplication::GetAppWindowTitle() const { return impl_->title.c_str(); }

const char* KWCApplication::GetName() const { return impl_->name.c_str(); }

bool KWCApplication::HasUserInterface() const { return impl_->gui; }

bool KWCApplication::QuitRequested() const { return impl_->quit.load(); }

void ExitKW() {
  if (KWCApplication* app = KWCApplication::GetApplication())
    app->Quit();
}

int32_t GetAppClientAreaKW(KWRectT<int32_t>* rect) {
  QWidget* client = gClientWidget;
  if (!client || !rect)
    return 0;
  QWidget* window = client->window();
  // Before the window is first shown its layout has not placed the client yet.
  if (!window->isVisible() && window->layout())
    window->layout()->activate();
  QRect area = client->geometry();
  if (area.width() <= 0 || area.height() <= 0)
    area = window->rect();
  *rect = {0, 0, area.width(), area.height()};
  return 1;
}

KWNativeBitmap* GrabAppClientAreaKW() {
  QWidget* client = gClientWidget;
  if (client == nullptr)
    return nullptr;
  QWidget* window = client->window();
  if (!window->isVisible() && window->layout())
    window->layout()->activate();
  return GrabWidgetQt(client);
}

QWidget* AppClientWidgetQt() { return gClientWidget; }

QWidget* DialogParentQt() {
  if (QWidget* active = QApplication::activeModalWidget())
    return active;
  if (QWidget* active = QApplication::activeWindow())
    return active;
  return gClientWidget ? gClientWidget->window() : nullptr;
}

void ForwardKeyToApplicationQt(QKeyEvent* qtEvent) {
  KWCApplication* app = KWCApplication::GetApplication();
  if (app == nullptr || qtEvent == nullptr || !app->HasUserInterface())
    return;
  // A modal dialog keeps the keys it does not use: no command runs under it.
  if (GetEnvKW().modalState.load() & kKWModalDialog)
    return;
  const bool release = qtEvent->type() == QEvent::KeyRelease;
  // Held keys repeat as presses; only the final release is one.
  if (release && qtEvent->isAutoRepeat())
    return;
  KWEvent event = KeyEventFromQt(*qtEvent, release);
  app->SendEvent(&event);
}

bool UserInterfaceExistsKW() { return QCoreApplication::instance() != nullptr; }

bool FitWindowOnScreensKW(const KWRectT<int32_t>& wanted,
                          const std::vector<KWRectT<int32_t>>& screens, KWRectT<int32_t>* placed) {
  // No screen is this large: such a size is a damaged entry, not a window to shrink.
  constexpr int32_t kLargest = 32768;
  if (wanted.width <= 0 || wanted.height <= 0 || wanted.width > kLargest ||
      wanted.height > kLargest)
    return false;
  const KWRectT<int32_t>* best = nullptr;
  int64_t bestArea = 0;
  for (const KWRectT<int32_t>& screen : screens) {
    const int64_t left = std::max<int64_t>(wanted.left, screen.left);
    const int64_t top = std::max<int64_t>(wanted.top, screen.top);
    const int64_t right = std::min<int64_t>(int64_t{wanted.left} + wanted.width,
                                            int64_t{screen.left} + screen.width);
    const int64_t bottom = std::min<int64_t>(int64_t{wanted.top} + wanted.height,
                                             int64_t{screen.top} + screen.height);
    const int64_t area = right > left && bottom > top ? (right - left) * (bottom - top) : 0;
    if (area > bestArea) {
      bestArea = area;
      best = &screen;
    }
  }
  if (best == nullptr)
    return false;
  KWRectT<int32_t> fitted = wanted;
  fitted.width = std::min(wanted.width, best->width);
  fitted.height = std::min(wanted.height, best->height);
  fitted.left = std::clamp(wanted.left, best->left, best->left + best->width - fitted.width);
  fitted.top = std::clamp(wanted.top, best->top, best->top + best->height - fitted.height);
  if (placed != nullptr)
    *placed = fitted;
  return true;
}

namespace {

QWidget* MainWindowQt() { return gClientWidget ? gClientWidget->window() : nullptr; }

}  // namespace

int32_t RestoreAppWindowPlaceKW() {
  QWidget* window = MainWindowQt();
  if (window == nullptr || GetEnvKW().screenMode != 0)
    return 0;
  std::vector<KWRectT<int32_t>> screens;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->availableGeometry();
    screens.push_back({area.x(), area.y(), area.width(), area.height()});
  }
  KWRectT<int32_t> remembered;
  int32_t maximised = 0;
  KWRectT<int32_t> placed;
  if (GetWindowPrefKW(kKWMainWindowPref, &remembered, &maximised) &&
      FitWindowOnScreensKW(remembered, screens, &placed)) {
    window->setGeometry(placed.left, placed.top, placed.width, placed.height);
    if (maximised > 0)
      window->setWindowState(window->windowState() | Qt::WindowMaximized);
    return 1;
  }
  // The first time, the window takes the primary screen's free area, its frame included
  // (the window manager has not framed it yet: a title bar and a thin border are left for it),
  // so that the palettes find room along its edges. A screen smaller than any desktop's (a
  // virtual one) gets the default size from its corner, which the panes are laid out for.
  constexpr int kLeastDesktopWidth = 1024;
  constexpr int kLeastDesktopHeight = 700;
  if (const QScreen* primary = QGuiApplication::primaryScreen()) {
    const QRect area = primary->availableGeometry();
    if (area.width() < kLeastDesktopWidth || area.height() < kLeastDesktopHeight) {
      window->setGeometry(area.x(), area.y(), kKWMainWindowWidth, kKWMainWindowHeight);
      return 0;
    }
    const int title =
        std::max(16, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window));
    constexpr int kBorder = 4;
    window->setGeometry(area.adjusted(kBorder, title + kBorder, -kBorder, -kBorder));
  }
  return 0;
}

int32_t GetAppWindowFrameKW(KWRectT<int32_t>* frame, int32_t* maximised) {
  const QWidget* window = MainWindowQt();
  if (window == nullptr)
    return 0;
  const bool isMaximised = window->isMaximized();
  QRect rect = window->geometry();
  // A maximised window reports the screen; its own frame is the one it goes back to.
  if (isMaximised && window->normalGeometry().isValid())
    rect = window->normalGeometry();
  if (frame != nullptr)
    *frame = {rect.x(), rect.y(), rect.width(), rect.height()};
  if (maximised != nullptr)
    *maximised = isMaximised ? 1 : 0;
  return 1;
}

void SetAppWindowFrameKW(const KWRectT<int32_t>& frame) {
  if (QWidget* window = MainWindowQt())
    window->setGeometry(frame.left, frame.top, frame.width, frame.height);
}

void RememberAppWindowPlaceQt() {
  KWRectT<int32_t> frame;
  int32_t maximised = 0;
  // Screen mode fills the screen: that is no place the window was given.
  if (GetEnvKW().screenMode != 0 || !GetAppWindowFrameKW(&frame, &maximised))
    return;
  SetWindowPrefKW(kKWMainWindowPref, frame, maximised);
}

int32_t WheelScrollLinesKW() {
  // The toolkit's setting follows the desktop's; without an application the common default.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    return 3;
  return QApplication::wheelScrollLines();
}
