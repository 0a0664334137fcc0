#pragma once

// Real input for the widgets the platform layer shows, as a user gives it: gadgets found by
// their id (each gadget's widget bears its id as object name), mouse presses, moves and
// releases sent to them, key clicks through QTest, and menu items chosen through the menu
// bar's actions by their texts. For tests only; the engine stays free of Qt.

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/ui/main_window_qt.h"

struct KWItem;

namespace qt_input {

// The visible widget of gadget `id`, of type T, in a visible window; with `windowTitle`, only
// in the window of that title. Hidden palettes have gadgets of the same ids: the one shown is
// the user's.
template <class T = QWidget>
T* FindGadget(int32_t id, const char* windowTitle = nullptr) {
  const QString name = QString::number(id);
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible())
      continue;
    if (windowTitle && top->windowTitle() != QString::fromUtf8(windowTitle))
      continue;
    for (T* found : top->findChildren<T*>(name))
      if (found->isVisible())
        return found;
  }
  return nullptr;
}

// The widget showing a palette's item, of type T; null while it has none or another type.
template <class T = QWidget>
T* ItemWidget(KWItem* item) {
  return qobject_cast<T*>(ItemWidgetQt(item));
}

inline QPoint Middle(const QWidget* widget) { return widget->rect().center(); }

// One mouse event at `at` (widget coordinates), delivered at once, and the events it leads
// to processed.
inline void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {}) {
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons,
                    modifiers);
  QApplication::sendEvent(widget, &event);
  QApplication::processEvents();
}

inline void Press(QWidget* widget, QPoint at, Qt::KeyboardModifiers modifiers = {},
                  Qt::MouseButton button = Qt::LeftButton) {
  SendMouse(widget, QEvent::MouseButtonPress, at, button, button, modifiers);
}

inline void MoveHeld(QWidget* widget, QPoint at, Qt::KeyboardModifiers modifiers = {},
                     Qt::MouseButton button = Qt::LeftButton) {
  SendMouse(widget, QEvent::MouseMove, at, Qt::NoButton, button, modifiers);
}

inline void Release(QWidget* widget, QPoint at, Qt::KeyboardModifiers modifiers = {},
                    Qt::MouseButton button = Qt::LeftButton) {
  SendMouse(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton, modifiers);
}

inline void Click(QWidget* widget, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
  Press(widget, at, modifiers);
  Release(widget, at, modifiers);
}

// Press, release, then the second press as a double-click and its release, as Qt sends them.
inline void DoubleClick(QWidget* widget, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
  Click(widget, at, modifiers);
  SendMouse(widget, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, modifiers);
  Release(widget, at, modifiers);
}

// A press at `from`, `steps` moves in even steps to `to` with the button held, the release
// there.
inline void Drag(QWidget* widget, QPoint from, QPoint to, int steps = 4,
                 Qt::KeyboardModifiers modifiers = {}) {
  Press(widget, from, modifiers);
  for (int i = 1; i <= steps; ++i)
    MoveHeld(widget, from + (to - from) * i / steps, modifiers);
  Release(widget, to, modifiers);
}

// A drag as the window system hands it to Qt: a press at `from` of `source`, `steps` moves
// in even steps with the button held to `to` of `target` (a widget of the same window), and
// the release there. The widget pressed keeps the pointer until the release, as Qt's implicit
// grab does for a real mouse.
inline void DragThroughWindow(QWidget* source, QPoint from, QWidget* target, QPoint to,
                              int steps = 6) {
  QWidget* top = source->window();
  QWindow* window = top->windowHandle();
  const QPoint start = source->mapTo(top, from);
  const QPoint end = target->mapTo(top, to);
  QTest::mousePress(window, Qt::LeftButton, {}, start);
  for (int i = 1; i <= steps; ++i)
    QTest::mouseMove(window, start + (end - start) * i / steps);
  QTest::mouseRelease(window, Qt::LeftButton, {}, end);
  QApplication::processEvents();
}

// Where the slider's handle lies, as its style draws it.
inline QRect SliderHandle(const QSlider* slider) {
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.subControls = QStyle::SC_None;
  option.activeSubControls = QStyle::SC_None;
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.tickPosition = slider->tickPosition();
  option.tickInterval = slider->tickInterval();
  option.upsideDown = slider->orientation() == Qt::Horizontal
                          ? slider->invertedAppearance() != (option.direction == Qt::RightToLeft)
                          : !slider->invertedAppearance();
  option.direction = Qt::LeftToRight;
  option.sliderPosition = slider->sliderPosition();
  option.sliderValue = slider->value();
  option.singleStep = slider->singleStep();
  option.pageStep = slider->pageStep();
  if (slider->orientation() == Qt::Horizontal)
    option.state |= QStyle::State_Horizontal;
  return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle,
                                         slider);
}

// Takes the horizontal slider's handle with the mouse and drags it a pixel at a time towards
// `value` until the slider shows it or has just passed it (a slider narrower than its range
// skips values), and releases it there; answers the value it was released at.
inline int DragSliderTo(QSlider* slider, int value) {
  const QPoint from = SliderHandle(slider).center();
  Press(slider, from);
  const int direction = value > slider->value() ? 1 : -1;
  QPoint at = from;
  while (slider->isSliderDown() && (slider->value() - value) * direction < 0 &&
         at.x() > -slider->width() && at.x() < 2 * slider->width()) {
    at.rx() += direction;
    MoveHeld(slider, at);
  }
  Release(slider, at);
  return slider->value();
}

// Where the scroll bar's thumb lies, as its style draws it.
inline QRect ScrollBarThumb(const QScrollBar* bar) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.subControls = QStyle::SC_All;
  option.activeSubControls = QStyle::SC_None;
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  option.upsideDown = bar->invertedAppearance();
  if (bar->orientation() == Qt::Horizontal)
    option.state |= QStyle::State_Horizontal;
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                      bar);
}

// Takes the scroll bar's thumb with the mouse and drags it `pixels` along the bar.
inline void DragScrollBarThumb(QScrollBar* bar, int pixels) {
  const QPoint from = ScrollBarThumb(bar).center();
  const QPoint to = bar->orientation() == Qt::Vertical ? from + QPoint(0, pixels)
                                                       : from + QPoint(pixels, 0);
  Drag(bar, from, to);
}

inline void KeyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  QTest::keyClick(widget, key, modifiers);
}

inline void TypeText(QWidget* widget, const char* text) { QTest::keyClicks(widget, text); }

// Waits until the window of `widget` is the active one, asking for it first: under a window
// manager activation arrives later, as an event, and keys typed before it go elsewhere or are
// dropped. False when it did not come within `ms` milliseconds.
inline bool ActivateWindowOf(QWidget* widget, int ms = 5000) {
  QWidget* window = widget->window();
  if (QApplication::activeWindow() != window) {
    window->raise();
    window->activateWindow();
  }
  return QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, ms);
}

// Gives `widget` the keyboard as a click does, once its window is active; false when it did
// not get it.
inline bool FocusForTyping(QWidget* widget, int ms = 5000) {
  if (!ActivateWindowOf(widget, ms))
    return false;
  if (QApplication::focusWidget() != widget)
    widget->setFocus(Qt::MouseFocusReason);
  return QTest::qWaitFor([&] { return QApplication::focusWidget() == widget; }, ms);
}

// A key typed as the window system delivers it: to the window of `widget`, once active, and
// from there to its focus widget (`widget`, given the keyboard first). False when the window
// or the widget never got the keyboard.
inline bool TypeKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  if (!FocusForTyping(widget))
    return false;
  QTest::keyClick(widget->window()->windowHandle(), key, modifiers);
  QApplication::processEvents();
  return true;
}

// Text typed a character at a time as the window system delivers it (see TypeKey).
inline bool TypeInto(QWidget* widget, const char* text) {
  if (!FocusForTyping(widget))
    return false;
  QWindow* window = widget->window()->windowHandle();
  for (const char* c = text; *c; ++c)
    QTest::keyClick(window, *c);
  QApplication::processEvents();
  return true;
}

// A key typed now, handed through the window system to `window` (null: the window that has
// the keyboard) as the platform hands a user's key to Qt; a window given is activated first,
// as a window manager activates a dialog that comes up. False when there is no window.
inline bool TypeKeyToWindow(Qt::Key key, Qt::KeyboardModifiers modifiers = {},
                            QWidget* window = nullptr) {
  QWindow* handle = nullptr;
  if (window != nullptr) {
    window = window->window();
    window->activateWindow();
    QApplication::processEvents();
    handle = window->windowHandle();
  } else {
    handle = QGuiApplication::focusWindow();
  }
  if (handle == nullptr)
    return false;
  QTest::keyClick(handle, key, modifiers);
  QApplication::processEvents();
  return true;
}

inline QMainWindow* MainWindow() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<QMainWindow*>(top))
      return window;
  return nullptr;
}

// Where Qt delivers a key the user types now: the widget with the keyboard, else the active
// window, else the main window.
inline QWidget* KeyTarget() {
  if (QWidget* focus = QApplication::focusWidget())
    return focus;
  if (QWidget* active = QApplication::activeWindow())
    return active;
  return MainWindow();
}

// An action's text as the user reads it: without mnemonic marks and shortcut.
inline std::string ActionText(const QAction* action) {
  QString text = action->text();
  const qsizetype tab = text.indexOf(QLatin1Char('\t'));
  if (tab >= 0)
    text.truncate(tab);
  QString plain;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size())
      ++i;
    plain += text[i];
  }
  return plain.toStdString();
}

// The action at the end of `path` ("File", "Recent Workspaces", "/a/b.vwk") in the main
// window's menu bar; each menu on the way is opened as a user opens it, so that its
// initialisation sets texts and states first. Null when an item is missing.
inline QAction* FindMenuAction(std::initializer_list<const char*> path) {
  QMainWindow* window = MainWindow();
  if (!window || path.size() == 0)
    return nullptr;
  // A change of the bar's structure is built when the event loop next runs.
  QApplication::processEvents();
  QList<QAction*> actions = window->menuBar()->actions();
  QAction* found = nullptr;
  for (const char* text : path) {
    found = nullptr;
    for (QAction* action : actions)
      if (ActionText(action) == text)
        found = action;
    if (!found)
      return nullptr;
    if (QMenu* menu = found->menu()) {
      emit menu->aboutToShow();
      actions = menu->actions();
    }
  }
  return found;
}

// Chooses the menu item at the end of `path`; false when it is missing or disabled.
inline bool ChooseMenuItem(std::initializer_list<const char*> path) {
  QAction* action = FindMenuAction(path);
  if (!action || action->menu() || !action->isEnabled())
    return false;
  action->trigger();
  QApplication::processEvents();
  return true;
}

// Chooses the item of the Edit menu whose text starts with `prefix` ("Undo", "Redo": their
// texts name the step), once the menu has brought its items up to date as it does on opening;
// false when there is none or it is disabled.
inline bool ChooseEditItem(const char* prefix) {
  QAction* edit = FindMenuAction({"Edit"});
  if (!edit || !edit->menu())
    return false;
  emit edit->menu()->aboutToShow();
  for (QAction* action : edit->menu()->actions())
    if (ActionText(action).rfind(prefix, 0) == 0) {
      if (!action->isEnabled())
        return false;
      action->trigger();
      QApplication::processEvents();
      return true;
    }
  return false;
}

// What a click that brings up a popup menu showed, and whether the wanted item was clicked.
struct MenuChoice {
  // The popup's items, "-" for a separator; empty when no menu came up.
  std::vector<std::string> items;
  // The item was there, enabled, and its action fired from the click.
  bool chosen = false;
};

// Clicks `at` (in `widget`'s coordinates) with `button` through the widget's window, as the
// window system hands a press and a release to Qt (a right press brings Qt's own
// QContextMenuEvent), and once a popup menu is up clicks its item `text` with the mouse; a
// menu without it is closed unchosen. Everything the choice leads to (a command, a modal
// dialog) has run when this returns.
inline MenuChoice ClickAndChoose(QWidget* widget, QPoint at, Qt::MouseButton button,
                                 const std::string& text) {
  MenuChoice result;
  QWindow* window = widget != nullptr ? widget->window()->windowHandle() : nullptr;
  if (window == nullptr)
    return result;
  const QPoint inWindow = widget->mapTo(widget->window(), at);
  // The menu runs its own event loop inside the click's handling: the timer fires there.
  QTimer chooser;
  chooser.setInterval(0);
  QObject::connect(&chooser, &QTimer::timeout, [&chooser, &result, &text] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr || !menu->isVisible() || menu->windowHandle() == nullptr)
      return;
    chooser.stop();
    QAction* wanted = nullptr;
    for (QAction* action : menu->actions()) {
      const std::string shown = action->isSeparator() ? "-" : ActionText(action);
      result.items.push_back(shown);
      if (!action->isSeparator() && action->menu() == nullptr && action->isEnabled() &&
          shown == text && wanted == nullptr)
        wanted = action;
    }
    if (wanted == nullptr) {
      menu->close();
      return;
    }
    QObject::connect(wanted, &QAction::triggered, [&result] { result.chosen = true; });
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                      menu->actionGeometry(wanted).center());
  });
  QTest::mousePress(window, button, {}, inWindow);
  chooser.start();
  QTest::mouseRelease(window, button, {}, inWindow);
  chooser.stop();
  return result;
}

}  // namespace qt_input
