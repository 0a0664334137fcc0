#pragma once

// The started application on a screen of a given size: on Qt's offscreen platform a screen of
// the test's own; on the xcb platform (scripts/test-xcb sets QT_QPA_PLATFORM=xcb and runs an X
// server of each size) the X server's screen, the tests of the other sizes skipped. And what
// the tests of windows' places look at: the palette windows that are shown, their frames.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "app/startup.h"
#include "platform/kw/env.h"
#include "platform/kw/menu.h"
#include "platform/ui/file_dialog.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "viewer/view.h"
#include "viewer/view_pane.h"

namespace screen_size {

struct ScreenSize {
  int width;
  int height;
};

inline std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

inline bool OnXcb() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform != nullptr && std::string(platform).rfind("xcb", 0) == 0;
}

// The application's floating windows that are shown: its palettes, not the main window, its
// menus, tooltips or the dialogs it waits on.
inline std::vector<QWidget*> PaletteWindows() {
  std::vector<QWidget*> windows;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || !top->isWindow() || qobject_cast<QMainWindow*>(top) != nullptr ||
        qobject_cast<QMenu*>(top) != nullptr || qobject_cast<QDialog*>(top) != nullptr)
      continue;
    const Qt::WindowType type = top->windowType();
    if (type == Qt::Tool || type == Qt::Dialog || type == Qt::Window)
      windows.push_back(top);
  }
  return windows;
}

// The room a window takes on the screen, its frame included.
inline QRect Outer(const QWidget* window) { return window->frameGeometry(); }

// The picture `pane` shows, on the screen; empty while it shows none.
inline QRect PictureOnScreen(ZPViewPane* pane) {
  ZPView* view = pane ? pane->GetView() : nullptr;
  QWidget* paneWidget = pane ? qt_input::ItemWidget(pane->Gadget()) : nullptr;
  if (view == nullptr || paneWidget == nullptr)
    return {};
  KWRectT<int32_t> content;
  view->GetContentSize(&content);
  double left = content.left;
  double top = content.top;
  double right = content.left + content.width;
  double bottom = content.top + content.height;
  view->DoctoViewCoords(&left, &top);
  view->DoctoViewCoords(&right, &bottom);
  const QPoint origin = paneWidget->mapToGlobal(QPoint(pane->GetRect().left, pane->GetRect().top));
  return QRect(origin + QPoint(static_cast<int>(left), static_cast<int>(top)),
               origin + QPoint(static_cast<int>(right) - 1, static_cast<int>(bottom) - 1));
}
// What a title bar needs beside the title (its icon and three buttons), a combo box beside
// its text (the arrow).
constexpr int kTitleButtons = 100;
constexpr int kComboArrow = 20;
constexpr int kFieldPadding = 4;

// The room the platform's style takes from a push button for what it draws around the text
// (its frame and, for a default button, the default mark): the text is drawn in what is left,
// and a wider text is cut at its ends.
inline int ButtonPadding(const QAbstractButton* button) {
  const auto* push = qobject_cast<const QPushButton*>(button);
  if (push == nullptr)
    return 0;
  QStyleOptionButton option;
  option.initFrom(push);
  if (push->autoDefault())
    option.features |= QStyleOptionButton::AutoDefaultButton;
  if (push->isDefault())
    option.features |= QStyleOptionButton::DefaultButton;
  const QRect contents =
      push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
  return std::max(push->width() - contents.width(), 0);
}

// What a user sees wrong in a window: text wider than its item, two shown items over one
// another, a window off the screen or larger than it, a title the title bar cuts, an icon
// button without a tooltip that names it. One line per fault, the window's title first.
inline std::vector<std::string> LayoutFaults(QWidget* window) {
  std::vector<std::string> faults;
  const std::string name = window->windowTitle().toStdString();
  const auto fault = [&](const QWidget* widget, const std::string& what) {
    faults.push_back(name + ": " + what + " (" + widget->metaObject()->className() + " " +
                     widget->objectName().toStdString() + " at " + Text(widget->geometry()) +
                     ")");
  };
  const QRect screen = window->screen()->availableGeometry();
  if (!screen.contains(window->frameGeometry()))
    fault(window, "window " + Text(window->frameGeometry()) + " not inside the screen " +
                      Text(screen));
  // The title bar shows the title in a bold face beside the window's buttons.
  if (window->windowType() != Qt::Popup) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int wanted = QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + kTitleButtons;
    // The title bar is at least as wide as the window. Right after a dialog shows, the window
    // manager may not have sized its frame yet, and the frame's margins read from it then can
    // make the frame look narrower than the window inside it.
    if (wanted > std::max(window->frameGeometry().width(), window->width()))
      fault(window, "title \"" + name + "\" cut by the title bar");
  }
  const QList<QWidget*> all = window->findChildren<QWidget*>();
  for (QWidget* widget : all) {
    if (!widget->isVisible() || widget->window() != window)
      continue;
    const QFontMetrics metrics = widget->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (!label->wordWrap() && label->pixmap().isNull() && !label->text().isEmpty() &&
          Qt::mightBeRichText(label->text()) == false &&
          metrics.horizontalAdvance(label->text()) > label->contentsRect().width())
        fault(widget, "\"" + label->text().toStdString() + "\" cut");
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      if (!button->icon().isNull() && button->text().isEmpty()) {
        const QString tip = button->toolTip();
        if (tip.size() < 2)
          fault(widget, "icon button without a tooltip naming it (\"" + tip.toStdString() +
                            "\")");
      }
      if (button->text().isEmpty())
        continue;
      const bool box = qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
      const int need = box ? button->sizeHint().width()
                           : metrics.horizontalAdvance(button->text()) + ButtonPadding(button);
      if (need > button->width())
        fault(widget, "\"" + button->text().toStdString() + "\" cut (needs " +
                          std::to_string(need) + ")");
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      if (!combo->currentText().isEmpty() &&
          metrics.horizontalAdvance(combo->currentText()) + kComboArrow > combo->width())
        fault(widget, "\"" + combo->currentText().toStdString() + "\" cut");
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
      const QLineEdit* edit = spin->findChild<QLineEdit*>();
      if (edit != nullptr && metrics.horizontalAdvance(spin->text()) + kFieldPadding > edit->width())
        fault(widget, "value \"" + spin->text().toStdString() + "\" cut");
    }
  }
  // Items side by side on one page: the platform's gadgets and a dialog's own widgets.
  const auto isItem = [](const QWidget* w) {
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QProgressBar*>(w);
  };
  QList<QWidget*> parents = {window};
  parents += all;
  for (QWidget* parent : parents) {
    if (!parent->isVisible() || parent->window() != window ||
        qobject_cast<QAbstractSpinBox*>(parent) ||
        qobject_cast<QComboBox*>(parent) || qobject_cast<QAbstractScrollArea*>(parent))
      continue;
    std::vector<QWidget*> items;
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child->isVisible() && !child->isWindow() && (isItem(child) || !child->objectName().isEmpty()))
        items.push_back(child);
    for (size_t i = 0; i < items.size(); ++i)
      for (size_t j = i + 1; j < items.size(); ++j)
        if (items[i]->geometry().intersects(items[j]->geometry()))
          fault(items[i], std::string("over ") + items[j]->metaObject()->className() + " " +
                              items[j]->objectName().toStdString() + " at " +
                              Text(items[j]->geometry()));
  }
  return faults;
}

class ScreenSizeAppTest : public started_app::StartedAppTest {
 protected:
  virtual ScreenSize Size() const = 0;

  void BeforeStart(std::vector<std::string>* /*arguments*/) override {
    if (OnXcb())
      return;
    const ScreenSize size = Size();
    const std::string config = folder_ + "/screens.json";
    std::ofstream(config) << R"({"screens": [{"name": "screen-1", "x": 0, "y": 0, "width": )"
                          << size.width << R"(, "height": )" << size.height
                          << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    Remember("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str());
  }
  void SetUp() override {
    StartedAppTest::SetUp();
    if (HasFatalFailure())
      return;
    previousDialog_ = SetFileDialogSinkKW(&dialog_);
    Settle();
  }
  void TearDown() override {
    SetFileDialogSinkKW(previousDialog_);
    StartedAppTest::TearDown();
  }

  // Whether the screen has the size the test is about (always on the offscreen platform).
  bool OnTheScreenSize() const {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return screen.width() == Size().width && screen.height() == Size().height;
  }

  // Lets the event loop and the window manager place and show what the last step opened: the
  // loop runs until the shown windows and their places have stayed the same for a few rounds.
  void Settle() {
    std::string last;
    int same = 0;
    RunUntil([&] {
      std::string now;
      for (QWidget* window : PaletteWindows())
        now += window->windowTitle().toStdString() + Text(window->frameGeometry()) + ";";
      same = now == last ? same + 1 : 0;
      last = now;
      return same >= (OnXcb() ? 30 : 5);
    });
  }

  // File > Open Workspace on the example, which is open.
  bool OpenExampleAgain() {
    dialog_.files = {std::string(VANDREL_SOURCE_DIR) + "/data/examples/example.vwk"};
    const bool chosen = qt_input::ChooseMenuItem({"File", "Open Workspace..."});
    dialog_.files.clear();
    Settle();
    return chosen;
  }

  // Quits as the user does (the settings saved) and starts the application again on the
  // example with the same settings.
  void Restart() {
    SetFileDialogSinkKW(previousDialog_);
    app_->CleanUp();
    startup_.app.reset();
    app_ = nullptr;
    ClearMenuBarKW();
    GetEnvKW().tickSwitch = 1;
    SetCommandLineWorkspaceFlagZP(false);
    const std::string example = std::string(VANDREL_SOURCE_DIR) + "/data/examples/example.vwk";
    std::vector<const char*> argv = {"vandrel", example.c_str()};
    startup_ = StartVandrelZP(static_cast<int>(argv.size()), argv.data());
    ASSERT_NE(startup_.app, nullptr);
    app_ = startup_.app.get();
    views_ = app_->GetViewManager();
    previousDialog_ = SetFileDialogSinkKW(&dialog_);
    Settle();
  }

  ScriptedFileDialog dialog_;

 private:
  KWFileDialogSink* previousDialog_ = nullptr;
};

}  // namespace screen_size
