#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSizePolicy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVariant>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/kw/boundary.h"
#include "platform/kw/env.h"
#include "platform/kw/event.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/ui/bitmap_image_qt.h"
#include "platform/ui/window_type_qt.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/field_focus_qt.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/key_event_qt.h"
#include "platform/ui/main_window_qt.h"
#include "platform/ui/floating_palettes.h"
#include "platform/ui/number_box_qt.h"
#include "platform/ui/palette.h"
#include "platform/ui/palette_view.h"
#include "platform/ui/palette_view_qt.h"
#include "platform/ui/slider_readout_qt.h"
#include "platform/ui/slider_keyboard_qt.h"
#include "platform/ui/splitter.h"

bool WidgetsAvailable() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

KWPaletteView::~KWPaletteView() {
  ForgetNewPlace(this);
  for (auto& [item, widget] : widgets_)
    ForgetItemWidgetQt(widget);
  // Sub-palettes' pages belong to their own views: they must not go with this page.
  for (KWPalette* sub : palette_->subPalettes)
    if (sub->view != nullptr && sub->view->page_ != nullptr && page_ != nullptr &&
        sub->view->page_->parentWidget() == page_) {
      sub->view->page_->hide();
      sub->view->page_->setParent(nullptr);
    }
  // The page may outlive the record until its window goes: it must not reach it.
  if (page_ != nullptr)
    page_->Forget();
  if (window_ != nullptr) {
    window_->hide();
    window_->deleteLater();
  } else if (page_ != nullptr) {
    page_->hide();
    page_->setParent(nullptr);
    page_->deleteLater();
  }
}

namespace {

// The top-level window: close requests and keys go to the palette record's owner.
class PaletteWindow : public QWidget {
 public:
  explicit PaletteWindow(KWPalette* palette) : palette_(palette) {}
  void Forget() { palette_ = nullptr; }
  const KWPalette* Palette() const { return palette_; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // The owner decides; its answer closes the record, which takes the window with it.
    event->ignore();
    if (palette_ != nullptr)
      AsCommand(palette_, nullptr, [this] { InjectAskCloseKW(palette_); });
  }
  // Where the user puts the window is remembered under its window name.
  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    Remember();
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    Remember();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (palette_ == nullptr)
      return;
    const KWKeyStroke stroke = TranslateKeyKW(KeyEventFromQt(*event, false));
    uint32_t modifiers = stroke.modifiers;
    if (modifiers & kKWQualControl)
      modifiers |= kKWKeyQualControl;
    if (modifiers & kKWQualAlt)
      modifiers |= kKWKeyQualAlt;
    // Number fields and multi-line editors take letters as text too.
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus) != nullptr ||
        qobject_cast<QAbstractSpinBox*>(focus) != nullptr ||
        qobject_cast<QPlainTextEdit*>(focus) != nullptr)
      modifiers |= kKWQualTextEditing;
    KWPalette* target = palette_->isGroup && palette_->currentTab ? palette_->currentTab
                                                                   : palette_;
    // A key the palette does not use is the application's (End, Ctrl+Q, ...).
    int32_t used = 1;
    AsCommand(target, target->keyItem,
              [&] { used = InjectKeyKW(target, stroke.key, stroke.character, modifiers); });
    if (!used)
      ForwardKeyToApplicationQt(event);
  }
  void keyReleaseEvent(QKeyEvent* event) override { ForwardKeyToApplicationQt(event); }
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    CannotBeMinimised();
    activatedByShow_ = isWindow() && testAttribute(Qt::WA_ShowWithoutActivating) &&
                       QGuiApplication::platformName() == QLatin1String("offscreen");
  }
  // The window system made the window the active one (the user clicked it) or another one:
  // the owner hears of it.
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || palette_ == nullptr || !isWindow())
      return;
    // The window itself, not a tool window sharing its parent's activation.
    const bool active = QApplication::activeWindow() == this;
    // The offscreen platform activates every window it shows, even one shown without
    // activation, which a window manager leaves inactive: that activation is not the user's.
    if (active && activatedByShow_) {
      activatedByShow_ = false;
      return;
    }
    if (active == active_)
      return;
    active_ = active;
    KWPalette* palette = palette_;
    AsCommand(palette, nullptr, [palette, active] { InjectActivationKW(palette, active); });
  }
  // Only fields take the keyboard: Tab goes from field to field, and from the last one (or
  // the only one) ends its edit and gives the keyboard back to the window, instead of staying
  // in it. Where no field edits (its edit ended with Return, the window merely made active),
  // a palette's Tab is the application's, which hides the palettes; a dialog the application
  // waits on goes into its fields.
  bool focusNextPrevChild(bool next) override {
    QWidget* before = QApplication::focusWidget();
    if (before != nullptr && isAncestorOf(before) && FieldOfQt(before) != nullptr)
      return StepFieldsQt(this, next);
    if (before == nullptr || !isAncestorOf(before))
      return palette_ != nullptr && palette_->windowKind == 3 && palette_->windowFlags == 0 &&
             StepFieldsQt(this, next);
    const bool moved = QWidget::focusNextPrevChild(next);
    if (before != nullptr && QApplication::focusWidget() == before) {
      before->clearFocus();
      return true;
    }
    return moved;
  }

 private:
  void Remember() {
    if (palette_ == nullptr || palette_->container != nullptr || !isVisible())
      return;
    const QRect frame = geometry();
    palette_->frame = {frame.x(), frame.y(), frame.width(), frame.height()};
  }

  // A floating palette and a dialog the application waits on stay with the main window: see
  // window_type_qt.h. Docked palettes are no windows of their own.
  void CannotBeMinimised() {
    if (palette_ != nullptr && parentWidget() != nullptr)
      KeepFromMinimisingQt(this);
  }

  KWPalette* palette_;
  bool active_ = false;
  bool activatedByShow_ = false;
};

// Docked in the main window's client area (a container of style kKWContainerClient).
bool InClientArea(const KWPalette* palette) {
  return palette->container != nullptr && (palette->container->style & kKWContainerClient) != 0;
}

}  // namespace

KWPaletteView* ViewOf(KWPalette* palette, bool make) {
  if (palette == nullptr || !WidgetsAvailable())
    return nullptr;
  if (palette->view == nullptr && make)
    palette->view = new KWPaletteView(palette);
  return palette->view;
}

bool IsPaletteWindowQt(const QWidget* window) {
  return dynamic_cast<const PaletteWindow*>(window) != nullptr;
}

bool IsFloatingPaletteWindowQt(const QWidget* window) {
  const auto* palette = dynamic_cast<const PaletteWindow*>(window);
  return palette != nullptr && palette->Palette() != nullptr &&
         !(palette->Palette()->windowKind == 3 && palette->Palette()->windowFlags == 0);
}

QWidget* KWPaletteView::Window() {
  if (window_ != nullptr)
    return window_;
  auto* window = new PaletteWindow(palette_);
  window_ = window;
  // A floating palette is seldom the active window: its gadgets name themselves on the first
  // hover all the same.
  window->setAttribute(Qt::WA_AlwaysShowToolTips);
  QWidget* client = AppClientWidgetQt();
  if (client != nullptr && InClientArea(palette_)) {
    window->setParent(client);
  } else {
    Qt::WindowFlags flags = palette_->windowKind == 3 ? Qt::Dialog : Qt::Tool;
    if (palette_->container != nullptr && (palette_->container->style & kKWContainerFrameless))
      flags = Qt::Window | Qt::FramelessWindowHint;
    // Windows of the main window: they stay over it, and the window manager groups them with
    // it. Showing one leaves the keyboard where it is.
    if (client != nullptr)
      window->setParent(client->window(), flags);
    else
      window->setWindowFlags(flags);
    // A dialog the application waits on (dialog-like, without window flags, as the modal
    // runs open it) is what the user answers next: its modal loop asks for the keyboard, which
    // Qt's xcb platform asks of the window manager once the window is mapped (a toolbar, see
    // window_type_qt.h, is given none as it maps). Floating palettes leave the keyboard where
    // it is.
    if (palette_->windowKind != 3 || palette_->windowFlags != 0)
      window->setAttribute(Qt::WA_ShowWithoutActivating);
  }
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  if (palette_->isGroup) {
    tabs_ = new QTabWidget(window);
    // A click on a tab leaves the keyboard to the application, as the palettes' gadgets do.
    tabs_->setFocusPolicy(Qt::NoFocus);
    tabs_->tabBar()->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(tabs_);
    QObject::connect(tabs_, &QTabWidget::currentChanged, [this](int index) {
      if (syncing_ || index < 0)
        return;
      QWidget* page = tabs_->widget(index);
      for (KWPalette* member : palette_->members)
        if (member->view != nullptr && member->view->page_ == page) {
          AsCommand(member, nullptr, [member] { InjectTabKW(member); });
          return;
        }
    });
  } else {
    layout->addWidget(Page());
  }
  return window_;
}

namespace {

// A window manager stacks a window over the one it is transient for only if that one is on
// the screen when it maps: palettes shown while the main window was still hidden would stay
// behind it. Once the main window is on the screen (the next turn of the event loop), its
// shown palette windows map again, over it.
class RestackOnMainShown : public QObject {
 public:
  using QObject::QObject;
  static void Watch(QWidget* main) {
    for (QObject* child : main->children())
      if (dynamic_cast<RestackOnMainShown*>(child) != nullptr)
        return;
    main->installEventFilter(new RestackOnMainShown(main));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched == parent() && !pending_) {
      pending_ = true;
      QTimer::singleShot(0, this, [this] {
        pending_ = false;
        auto* main = static_cast<QWidget*>(parent());
        if (!main->isVisible())
          return;
        for (QWidget* child : main->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
          if (child->isWindow() && child->isVisible() && dynamic_cast<PaletteWindow*>(child)) {
            const QRect place = child->geometry();
            child->hide();
            child->show();
            if (child->geometry() != place)
              child->setGeometry(place);
          }
      });
    }
    return false;
  }

 private:
  bool pending_ = false;
};

}  // namespace

void KWPaletteView::AdoptByMainWindow() {
  QWidget* client = AppClientWidgetQt();
  if (window_ == nullptr || client == nullptr || InClientArea(palette_) || !window_->isWindow())
    return;
  QWidget* main = client->window();
  if (!main->isVisible())
    RestackOnMainShown::Watch(main);
  if (window_->parentWidget() == main)
    return;
  // Made while there was no main window, it would open behind it, apart from its group: it
  // keeps its kind and frame, and still leaves the keyboard where it is.
  const Qt::WindowFlags flags = window_->windowFlags();
  window_->setParent(main, flags);
  if (palette_->windowKind != 3 || palette_->windowFlags != 0)
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
}

void KWPaletteView::Sync() {
  QWidget* window = Window();
  AdoptByMainWindow();
  syncing_ = true;
  const QString title =
      QString::fromStdString(palette_->title.empty() ? palette_->name : palette_->title);
  // A palette inside the main window has no title bar of its own; the main window's title is
  // the application's (the workspace), not a palette's.
  window->setWindowTitle(title);
  // A window of its own opens wide enough for its title bar to show the title whole.
  if (window->isWindow() && !(window->windowFlags() & Qt::FramelessWindowHint)) {
    const int wanted = TitleBarWidthQt(title);
    KWRectT<int32_t>& frame = palette_->frame;
    if (frame.width > 0 && frame.width < wanted)
      frame.width = wanted;
  }
  // A palette without items is not shown until it has some.
  bool anyTab = !palette_->isGroup && !palette_->GetItems().empty();
  if (tabs_ != nullptr) {
    for (KWPalette* member : palette_->members) {
      KWPaletteView* view = ViewOf(member, true);
      QWidget* page = view->Page();
      int index = tabs_->indexOf(page);
      if (index < 0)
        index = tabs_->addTab(page, QString::fromStdString(member->title.empty()
                                                               ? member->name
                                                               : member->title));
      const bool tabShown = !member->tabHidden && !member->GetItems().empty();
      tabs_->setTabVisible(index, tabShown);
      anyTab |= tabShown;
    }
    if (palette_->currentTab != nullptr && palette_->currentTab->view != nullptr)
      tabs_->setCurrentWidget(palette_->currentTab->view->page_);
  }
  // Hidden palettes hide floating windows only, not the dialogs the application waits on.
  const bool hiddenByUser = FloatingPalettesHiddenKW() != 0 && window->isWindow() &&
                            palette_->container == nullptr &&
                            !(palette_->windowKind == 3 && palette_->windowFlags == 0);
  const bool shown = palette_->displayed && !palette_->tabHidden && anyTab && !hiddenByUser;
  if (shown && !window->isVisible() && window->isWindow())
    PlaceFirstTime(window);
  const KWRectT<int32_t>& frame = palette_->frame;
  if (frame.width > 0 && frame.height > 0)
    window->setGeometry(frame.left, frame.top, std::max(frame.width, 40),
                        std::max(frame.height, 20));
  window->setVisible(shown);
  syncing_ = false;
}

void KWPaletteView::Embed() {
  KWPalette* host = palette_->host;
  if (host == nullptr || host->view == nullptr || host->view->page_ == nullptr)
    return;
  QWidget* page = Page();
  if (page->parentWidget() != host->view->page_)
    page->setParent(host->view->page_);
  page->setGeometry(palette_->subLeft, palette_->subTop, palette_->GetContentWidth(),
                    palette_->GetContentHeight());
  page->setVisible(palette_->subShown);
}

void ViewItemChangedKW(KWItem* item) {
  if (item == nullptr || item->palette == nullptr || item->palette->view == nullptr)
    return;
  item->palette->view->SyncItem(item);
}

void FlushItemViewKW(KWItem* item) {
  if (item == nullptr || item->palette == nullptr || item->palette->view == nullptr)
    return;
  item->palette->view->RepaintItem(item);
}

void ViewPaletteChangedKW(KWPalette* palette) {
  if (KWPaletteView* view = ViewOf(palette, false)) {
    view->RebuildItems();
    if (palette->host != nullptr)
      view->Embed();
    else if (view->Top() != nullptr)
      view->Sync();
  }
}

void ViewItemsMovedKW(KWPalette* palette) {
  if (KWPaletteView* view = ViewOf(palette, false))
    view->PlaceItems();
}

void ViewShowPaletteKW(KWPalette* palette) {
  if (palette == nullptr)
    return;
  // A sub-palette has no window: it shows on its host's page.
  if (palette->host != nullptr) {
    if (KWPaletteView* view = ViewOf(palette, true))
      view->Embed();
    return;
  }
  KWPaletteView* view = ViewOf(palette, palette->displayed);
  if (view == nullptr)
    return;
  view->Sync();
}

void ViewPaletteColoursChangedKW(KWPalette* palette) {
  if (KWPaletteView* view = ViewOf(palette, false))
    view->ApplyColours();
}

void ViewDestroyPaletteKW(KWPalette* palette) {
  if (palette == nullptr || palette->view == nullptr)
    return;
  KWPaletteView* view = palette->view;
  palette->view = nullptr;
  RememberLeavingPlace(palette, view->Top());
  if (QWidget* top = view->Top())
    if (auto* window = dynamic_cast<PaletteWindow*>(top))
      window->Forget();
  delete view;
}

void ViewHilitePaletteKW(KWPalette* palette) {
  if (KWPaletteView* view = ViewOf(palette, false))
    view->RepaintPage();
}

void ViewActivatePaletteKW(KWPalette* palette) {
  if (KWPaletteView* view = ViewOf(palette, false))
    view->Activate();
}

void ViewFocusPaletteKW(KWPalette* palette) {
  KWPalette* top = palette != nullptr && palette->group != nullptr ? palette->group : palette;
  if (KWPaletteView* view = ViewOf(top, false))
    view->Focus();
}

int32_t ViewItemPointerKW(KWItem* item, int32_t* x, int32_t* y) {
  KWPaletteView* view = item != nullptr && item->palette != nullptr ? ViewOf(item->palette, false)
                                                                   : nullptr;
  QWidget* widget = view != nullptr ? view->WidgetOf(item) : nullptr;
  if (widget == nullptr)
    return 0;
  const QPoint at = widget->mapFromGlobal(QCursor::pos());
  *x = at.x();
  *y = at.y();
  return 1;
}

int32_t ViewMoveItemPointerKW(KWItem* item, int32_t x, int32_t y) {
  KWPaletteView* view = item != nullptr && item->palette != nullptr ? ViewOf(item->palette, false)
                                                                   : nullptr;
  QWidget* widget = view != nullptr ? view->WidgetOf(item) : nullptr;
  if (widget == nullptr)
    return 0;
  QCursor::setPos(widget->mapToGlobal(QPoint(x, y)));
  return 1;
}

QWidget* ItemWidgetQt(KWItem* item) {
  KWPaletteView* view = item != nullptr && item->palette != nullptr ? ViewOf(item->palette, false)
                                                                   : nullptr;
  return view != nullptr ? view->WidgetOf(item) : nullptr;
}

KWNativeBitmap* ViewGrabPaletteKW(KWPalette* palette) {
  if (palette == nullptr)
    return nullptr;
  KWPalette* top = palette->group ? palette->group : palette;
  KWPaletteView* view = ViewOf(top, true);
  if (view == nullptr)
    return nullptr;
  if (view->Top() == nullptr)
    view->Sync();
  QWidget* widget = view->Top();
  if (widget->layout() != nullptr)
    widget->layout()->activate();
  widget->adjustSize();
  return GrabWidgetQt(widget);
}

int TitleBarWidthQt(const QString& title) {
  // The window manager's icon and its three buttons, and the bar's ends.
  constexpr int kTitleBarRoom = 110;
  QFont bold = QApplication::font();
  bold.setBold(true);
  return QFontMetrics(bold).horizontalAdvance(title) + kTitleBarRoom;
}

KWNativeBitmap* GrabWidgetQt(QWidget* widget) {
  // Rendered straight into 32-bit RGB: display bitmaps leave their top byte 0, which a grab
  // through an alpha pixmap would take for transparency and turn black.
  QImage image(widget->size(), QImage::Format_RGB32);
  image.fill(QColor::fromRgb(GetStylePenKW(kKWPenWindowBackground)));
  widget->render(&image);
  KWNativeBitmap* bitmap = AllocNativeBitmapKW(32, image.width(), image.height());
  if (bitmap == nullptr)
    return nullptr;
  for (int32_t y = 0; y < bitmap->height; ++y)
    std::memcpy(bitmap->bits + y * bitmap->rowBytes, image.constScanLine(y),
                static_cast<size_t>(image.width()) * 4);
  return bitmap;
}

namespace {

uint32_t gChosen = 0;
KWMenu* gChosenItem = nullptr;

void AddMenuItems(QMenu* target, KWMenu* menu) {
  for (const auto& item : menu->items) {
    if (item->separator) {
      target->addSeparator();
    } else if (item->isMenu) {
      AddMenuItems(target->addMenu(QString::fromStdString(item->text)), item.get());
    } else {
      QAction* action = target->addAction(QString::fromStdString(item->text));
      action->setEnabled(item->enabled);
      action->setCheckable(item->checked);
      action->setChecked(item->checked);
      const uint32_t command = item->command;
      KWMenu* chosen = item.get();
      QObject::connect(action, &QAction::triggered, [command, chosen] {
        gChosen = command;
        gChosenItem = chosen;
      });
    }
  }
}

}  // namespace

KWMenu* ChosenContextualMenuItemKW() { return gChosenItem; }
void SetChosenContextualMenuItemKW(KWMenu* item) { gChosenItem = item; }

uint32_t DisplayContextualMenuKW(KWMenu* menu, int32_t x, int32_t y) {
  gChosenItem = nullptr;
  if (menu == nullptr)
    return 0;
  KWContextMenuHook hook = SetContextMenuHookKW(nullptr);
  SetContextMenuHookKW(hook);
  if (hook != nullptr)
    return hook(menu);
  if (!WidgetsAvailable())
    return 0;
  QMenu popup;
  AddMenuItems(&popup, menu);
  gChosen = 0;
  popup.exec(x < 0 || y < 0 ? QCursor::pos() : QPoint(x, y));
  return gChosen;
}

int32_t ViewWindowShownKW(KWPalette* palette) {
  KWPaletteView* view = ViewOf(palette, false);
  if (view == nullptr || view->Top() == nullptr)
    return -1;
  return view->Top()->isVisible() ? 1 : 0;
}

int32_t ViewShownTabsKW(KWPalette* group) {
  KWPaletteView* view = ViewOf(group, false);
  if (view == nullptr || view->Top() == nullptr)
    return -1;
  return view->ShownTabs();
}
