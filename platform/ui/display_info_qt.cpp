// The Qt answers of the display hooks (platform/kw/display_info.h). They are installed when
// this library is loaded and fall back to the headless answers while no Qt application
// exists, so a headless run that happens to load the library behaves as one without it.

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QString>
#include <QWidget>

#include "platform/kw/display_info.h"
#include "platform/ui/font_qt.h"

namespace {

QApplication* WidgetsApp() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

int32_t QtDisplayFormat(int32_t* width, int32_t* height, int32_t* depth) {
  if (WidgetsApp() == nullptr)
    return GetHeadlessDisplayHooksKW().getDisplayFormat(width, height, depth);
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return GetHeadlessDisplayHooksKW().getDisplayFormat(width, height, depth);
  const QRect geometry = screen->geometry();
  *width = geometry.width();
  *height = geometry.height();
  *depth = screen->depth();
  return 1;
}

KWMonitorRect RectOf(const QScreen* screen) {
  const QRect geometry = screen->geometry();
  return KWMonitorRect{geometry.x(), geometry.y(), geometry.width(), geometry.height()};
}

int32_t QtMonitorInfo(KWMonitorInfo* info) {
  if (WidgetsApp() == nullptr) return GetHeadlessDisplayHooksKW().getMonitorInfo(info);
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return GetHeadlessDisplayHooksKW().getMonitorInfo(info);
  int32_t count = 0;
  info->monitors[count++] = RectOf(primary);
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen == primary) continue;
    if (count < kKWMaxMonitors) info->monitors[count] = RectOf(screen);
    ++count;
  }
  info->count = count < kKWMaxMonitors ? count : kKWMaxMonitors;
  return count;
}

KWMonitorRect RectOf(const QRect& rect) {
  return KWMonitorRect{rect.x(), rect.y(), rect.width(), rect.height()};
}

// Each screen's geometry and available geometry (without panels and docks), the primary one
// first; the menu bar's and a caption's heights from the application's style.
int32_t QtScreenLayout(KWScreenLayout* layout) {
  if (WidgetsApp() == nullptr) return GetHeadlessDisplayHooksKW().getScreenLayout(layout);
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return GetHeadlessDisplayHooksKW().getScreenLayout(layout);
  *layout = KWScreenLayout{};
  int32_t count = 0;
  layout->screens[count++] = {RectOf(primary->geometry()), RectOf(primary->availableGeometry())};
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen == primary || count >= kKWMaxMonitors) continue;
    layout->screens[count++] = {RectOf(screen->geometry()), RectOf(screen->availableGeometry())};
  }
  layout->count = count;
  const QStyle* style = QApplication::style();
  const QFontMetrics metrics(QApplication::font());
  const int margin = style ? style->pixelMetric(QStyle::PM_MenuBarVMargin) : 2;
  const int panel = style ? style->pixelMetric(QStyle::PM_MenuBarPanelWidth) : 1;
  layout->menuHeight = metrics.height() + 2 * (margin + panel) + 4;
  layout->captionHeight = style ? style->pixelMetric(QStyle::PM_TitleBarHeight) : metrics.height() + 8;
  return count;
}

// The always-on-top state the application asked for last; windows created afterwards take it
// when they are first shown.
bool gOnTop = false;

// Whether `window` is due to take the always-on-top state. Menus and tooltips come and go on
// their own.
// A modal window is left as it is: changing a window flag hides the window, and hiding a
// modal dialog ends its run as cancelled. It needs no flag of its own either: a dialog stays
// over the window it is transient for (its parent, else the application's window group).
bool TakesOnTop(const QWidget* window) {
  const Qt::WindowType type = window->windowType();
  return window->isWindow() && type != Qt::Popup && type != Qt::ToolTip && !window->isModal() &&
         window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != gOnTop;
}

void ApplyOnTop(QWidget* window) {
  // Every other window (the main window, the palettes' windows) keeps the state.
  if (!TakesOnTop(window))
    return;
  const bool visible = window->isVisible();
  // Changing a window flag hides the window; show it again as it was.
  window->setWindowFlag(Qt::WindowStaysOnTopHint, gOnTop);
  if (visible) window->show();
}

class OnTopFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A window shown for the first time (a palette opened later) takes the state; the change
    // waits for the show to finish, since changing the flag hides the window.
    if (event->type() == QEvent::Show) {
      if (QWidget* window = qobject_cast<QWidget*>(watched); window && TakesOnTop(window))
        QMetaObject::invokeMethod(window, [window] { ApplyOnTop(window); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }
};

void QtAlwaysOnTop(int32_t onTop) {
  static QPointer<OnTopFilter> filter;
  QApplication* app = WidgetsApp();
  if (app == nullptr) return;
  gOnTop = onTop != 0;
  if (filter == nullptr) {
    filter = new OnTopFilter(app);
    app->installEventFilter(filter);
  }
  for (QWidget* window : QApplication::topLevelWidgets()) ApplyOnTop(window);
}

// Swallows tooltip requests while the environment's tooltip switch is off.
class TooltipFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ToolTip && GetTooltipSwitchKW() == 0) return true;
    return QObject::eventFilter(watched, event);
  }
};

void QtTooltips(int32_t) {
  static QPointer<TooltipFilter> filter;
  QApplication* app = WidgetsApp();
  if (app == nullptr || filter != nullptr) return;
  // Parented to the application, so it goes with it; a later application gets a new one.
  filter = new TooltipFilter(app);
  app->installEventFilter(filter);
}

int32_t QtTextWidth(int32_t font, const char* text) {
  if (WidgetsApp() == nullptr) return GetHeadlessDisplayHooksKW().textWidth(font, text);
  const QFontMetrics metrics(InterfaceFontQt(font));
  return metrics.horizontalAdvance(QString::fromUtf8(text));
}

int32_t QtCharWidth(int32_t font) {
  if (WidgetsApp() == nullptr) return GetHeadlessDisplayHooksKW().charWidth(font);
  return QFontMetrics(InterfaceFontQt(font)).averageCharWidth();
}

int32_t QtLineHeight(int32_t font) {
  if (WidgetsApp() == nullptr) return GetHeadlessDisplayHooksKW().lineHeight(font);
  return QFontMetrics(InterfaceFontQt(font)).height();
}

int32_t QtPointer(int32_t* x, int32_t* y) {
  if (WidgetsApp() == nullptr) return GetHeadlessDisplayHooksKW().getPointer(x, y);
  const QPoint at = QCursor::pos();
  *x = at.x();
  *y = at.y();
  return 1;
}

struct Installer {
  Installer() {
    const KWDisplayHooks hooks{&QtDisplayFormat, &QtMonitorInfo, &QtAlwaysOnTop,
                               &QtTooltips,      &QtTextWidth,   &QtScreenLayout,
                               &QtCharWidth,     &QtLineHeight,  &QtPointer};
    SetDisplayHooksKW(&hooks);
  }
};

Installer gInstaller;

}  // namespace
