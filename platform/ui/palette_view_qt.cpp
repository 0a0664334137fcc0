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
#include "platform/ui/slider_readout_qt.h"
#include "platform/ui/slider_keyboard_qt.h"
#include "platform/ui/splitter.h"

namespace {

bool WidgetsAvailable() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

// What a palette's widget hands the system is one command of the user's: an internal error
// stops it, not the application, and never unwinds through Qt.
template <class Body>
void AsCommand(const KWPalette* palette, const KWItem* item, Body&& body) {
  RunCommandAtBoundaryKW([palette, item] { return PaletteCommandNameKW(palette, item); },
                         std::forward<Body>(body));
}

QImage WrapBitmap(KWNativeBitmap* bitmap) {
  if (bitmap == nullptr || bitmap->bits == nullptr || bitmap->depth != 32 ||
      bitmap->rowBytes > std::numeric_limits<int>::max())
    return QImage();
  return QImage(bitmap->bits, bitmap->width, bitmap->height,
                static_cast<qsizetype>(bitmap->rowBytes), QImage::Format_RGB32);
}

uint32_t Qualifiers(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, bool doubleClick,
                    bool moved) {
  uint32_t b = 0;
  if (buttons & Qt::LeftButton)
    b |= 0x1;
  if (buttons & Qt::RightButton)
    b |= 0x2;
  if (buttons & Qt::MiddleButton)
    b |= 0x4;
  uint32_t m = 0;
  if (modifiers & Qt::ShiftModifier)
    m |= kKWModShift;
  if (modifiers & Qt::ControlModifier)
    m |= kKWModControl;
  if (modifiers & Qt::AltModifier)
    m |= kKWModAlt;
  return InputQualifiersKW(b, m, doubleClick, moved);
}

// Notes the keys held at a button's mouse press and release on the button (its
// kHeldKeysProperty), for the click they make; and whether that click is the second of a
// double click (kDoubleClickProperty), which the button's owner may take as the first one
// again rather than as a click of its own.
constexpr char kHeldKeysProperty[] = "kwHeldKeys";
constexpr char kDoubleClickProperty[] = "kwDoubleClick";
// A standard widget showing the pointer its item names (KWItem::cursor).
constexpr char kItemCursorProperty[] = "kwItemCursor";
class HeldKeys : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
      watched->setProperty(kDoubleClickProperty, type == QEvent::MouseButtonDblClick);
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
        type == QEvent::MouseButtonDblClick)
      watched->setProperty(kHeldKeysProperty,
                           static_cast<int>(static_cast<QMouseEvent*>(event)->modifiers()));
    return false;
  }
};
QObject* HeldKeysFilter() {
  static HeldKeys* filter = new HeldKeys;
  return filter;
}

// A button of kKWItemDragsOut (platform/ui/item.h) pressed and moved farther than the toolkit's
// drag distance is being dragged: the pointer says so, and a release off the button (which
// then makes no click) reports the drop at the release point of the button's page, where the
// items lie in palette coordinates.
class DragOut : public QObject {
 public:
  DragOut(KWItem* item, QAbstractButton* button) : QObject(button), item_(item), button_(button) {}
  ~DragOut() override { EndCue(); }

  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Read at the press: the flag may come after the widget was made.
        pressed_ = mouse->button() == Qt::LeftButton && (item_->flags & kKWItemDragsOut) != 0;
        dragging_ = false;
        from_ = mouse->position().toPoint();
        break;
      }
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (pressed_ && !dragging_ && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - from_).manhattanLength() >=
                QApplication::startDragDistance()) {
          dragging_ = true;
          QApplication::setOverrideCursor(Qt::DragCopyCursor);
          cue_ = true;
        }
        break;
      }
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool dropped = pressed_ && dragging_ && mouse->button() == Qt::LeftButton &&
                             !button_->rect().contains(mouse->position().toPoint());
        pressed_ = false;
        dragging_ = false;
        EndCue();
        QWidget* page = button_->parentWidget();
        if (dropped && page != nullptr) {
          const QPoint at = button_->mapTo(page, mouse->position().toPoint());
          const uint32_t modifiers = Qualifiers(Qt::NoButton, mouse->modifiers(), false, true);
          KWItem* item = item_;
          // Reported as a click is, from the release; the button then takes the release off
          // itself, which makes no click.
          AsCommand(nullptr, item, [item, at, modifiers] {
            InjectGadgetDropKW(item, at.x(), at.y(), modifiers);
          });
        }
        break;
      }
      // The item may be gone while its widget is: nothing here reads it.
      case QEvent::Hide:
        pressed_ = false;
        dragging_ = false;
        EndCue();
        break;
      default: break;
    }
    return false;
  }

 private:
  void EndCue() {
    if (cue_)
      QApplication::restoreOverrideCursor();
    cue_ = false;
  }

  KWItem* item_;
  QAbstractButton* button_;
  QPoint from_;
  bool pressed_ = false;
  bool dragging_ = false;
  bool cue_ = false;
};

// The pointer shape of a cursor id; the arrow for ids the table does not know.
Qt::CursorShape CursorShapeOf(uint32_t id) {
  struct Entry {
    uint32_t id;
    Qt::CursorShape shape;
  };
  static constexpr Entry kShapes[] = {
      {kKWCursorArrow, Qt::ArrowCursor},          {kKWCursorArrow2, Qt::ArrowCursor},
      {kKWCursorWait, Qt::WaitCursor},            {kKWCursorCross, Qt::CrossCursor},
      {kKWCursorSizeAll, Qt::SizeAllCursor},      {kKWCursorSizeHor, Qt::SizeHorCursor},
      {kKWCursorSizeFDiag, Qt::SizeFDiagCursor},  {kKWCursorSizeBDiag, Qt::SizeBDiagCursor},
      {kKWCursorSizeVer, Qt::SizeVerCursor},      {kKWCursorRotate, Qt::CrossCursor},
      {kKWCursorSplitV, Qt::SplitVCursor},        {kKWCursorMagnify, Qt::CrossCursor},
      {kKWCursorMagnifyOut, Qt::CrossCursor},     {kKWCursorEyedropper, Qt::CrossCursor},
      {kKWCursorPointing, Qt::PointingHandCursor},
      {kKWCursorPointing2, Qt::PointingHandCursor}, {kKWCursorPan, Qt::OpenHandCursor},
      {kKWCursorForbidden, Qt::ForbiddenCursor},  {kKWCursorHidden, Qt::BlankCursor},
      {kKWCursorMarker, Qt::SizeHorCursor},       {kKWCursorAddMarker, Qt::CrossCursor},
      {kKWCursorPickRemove, Qt::CrossCursor},
  };
  for (const Entry& entry : kShapes)
    if (entry.id == id)
      return entry.shape;
  return Qt::ArrowCursor;
}

// Cursors drawn from an image of the application folder ("Data/Images/<id>.png"), with the
// pixel that points; loaded once. The standard shape of the table stands in when the image
// cannot be read.
struct ImageCursor {
  uint32_t id;
  int hotX;
  int hotY;
};
constexpr ImageCursor kImageCursors[] = {
    {kKWCursorEyedropper, 1, 30},  // the tip of the dropper
};

// An item's icon in place of its label (kKWTagIcon), the label kept as the tooltip; nothing
// when the item has none or its file does not load. A toggle with a second image
// (kKWTagIconOn) shows that one while it is on.
void ShowItemIcon(const KWItem* item, QAbstractButton* button) {
  const uintptr_t id = item->GetTag(kKWTagIcon, 0);
  if (id == 0)
    return;
  const auto image = [](uintptr_t number, QPixmap* pixmap) {
    const std::string path =
        GetEnvKW().appFolder + "/Data/Images/" + std::to_string(number) + ".png";
    if (pixmap->load(QString::fromStdString(path)))
      return true;
    NoteIconNotLoadedKW(path);
    return false;
  };
  QPixmap pixmap;
  if (!image(id, &pixmap))
    return;
  QIcon icon(pixmap);
  QPixmap on;
  if (const uintptr_t onId = item->GetTag(kKWTagIconOn, 0); onId != 0 && image(onId, &on))
    icon.addPixmap(on, QIcon::Normal, QIcon::On);
  button->setIcon(icon);
  if (button->toolTip().isEmpty())
    button->setToolTip(button->text());
  button->setText(QString());
}

QCursor CursorOf(uint32_t id) {
  for (const ImageCursor& image : kImageCursors) {
    if (image.id != id)
      continue;
    static std::map<uint32_t, QCursor> loaded;
    auto found = loaded.find(id);
    if (found == loaded.end()) {
      const std::string path = GetEnvKW().appFolder + "/Data/Images/" + std::to_string(id) + ".png";
      QPixmap pixmap;
      const QCursor cursor = pixmap.load(QString::fromStdString(path))
                                 ? QCursor(pixmap, image.hotX, image.hotY)
                                 : QCursor(Qt::CrossCursor);
      found = loaded.emplace(id, cursor).first;
    }
    return found->second;
  }
  return QCursor(CursorShapeOf(id));
}

// A slider's or scroll bar's readout, its item's text (the current time of a time slider): a
// small plate at the end of the widget away from `busyFrom`..`busyTo` (the handle or the
// marker), so that neither hides the other.
void DrawReadout(QWidget* widget, const std::string& text, int busyFrom, int busyTo) {
  if (text.empty())
    return;
  QPainter painter(widget);
  const QString shown = QString::fromStdString(text);
  const QFontMetrics metrics(widget->font());
  const int w = std::min(widget->width(), metrics.horizontalAdvance(shown) + 6);
  const int h = std::min(widget->height(), metrics.height());
  const int x = busyFrom + busyTo < widget->width() ? widget->width() - w : 0;
  const QRect plate(x, (widget->height() - h) / 2, w, h);
  painter.fillRect(plate, QColor::fromRgb(GetStylePenKW(kKWPenWindowBackground)));
  painter.setPen(QColor::fromRgb(GetStylePenKW(kKWPenDarkText)));
  painter.drawText(plate, Qt::AlignCenter, shown);
}

// A slider that shows its item's text as a readout beside the handle.
class ReadoutSlider : public QSlider {
 public:
  explicit ReadoutSlider(KWItem* item) : QSlider(Qt::Horizontal), item_(item) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    QSlider::paintEvent(event);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    DrawReadout(this, item_->text, handle.left(), handle.right());
  }

 private:
  KWItem* item_;
};

// A palette's page: the gadgets on the window background, and the focus frame round them while
// the palette is the focused panel.
// A scroll bar that marks one position of its range beside the thumb (the item's marker).
// The marker is dragged with the middle button: each move reports it, the release finally.
class MarkedScrollBar : public QScrollBar {
 public:
  MarkedScrollBar(KWItem* item, Qt::Orientation orientation)
      : QScrollBar(orientation), item_(item) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    QScrollBar::paintEvent(event);
    if (item_->marker < 0)
      return;
    QPainter painter(this);
    painter.setPen(QPen(QColor::fromRgb(ResolveColorKW(KWPen(kKWPenHilight))), 2));
    const int at = PixelOf(item_->marker);
    if (orientation() == Qt::Horizontal)
      painter.drawLine(at, 0, at, height());
    else
      painter.drawLine(0, at, width(), at);
    painter.end();
    if (orientation() == Qt::Horizontal)
      DrawReadout(this, item_->text, at, at);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::MiddleButton)
      return QScrollBar::mousePressEvent(event);
    draggingMarker_ = true;
    Report(event, false);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!draggingMarker_)
      return QScrollBar::mouseMoveEvent(event);
    Report(event, false);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!draggingMarker_)
      return QScrollBar::mouseReleaseEvent(event);
    draggingMarker_ = false;
    Report(event, true);
  }

 private:
  void Report(QMouseEvent* event, bool final) {
    const int marker = MarkerAt(event->position().toPoint());
    AsCommand(nullptr, item_,
              [this, marker, final] { InjectScrollerMarkerKW(item_, marker, final); });
  }
  int Length() const { return orientation() == Qt::Horizontal ? width() : height(); }
  int Span() const { return std::max(1, maximum() - minimum() + std::max(pageStep(), 1)); }
  int PixelOf(int position) const {
    return static_cast<int>(static_cast<int64_t>(position - minimum()) * Length() / Span());
  }
  int MarkerAt(const QPoint& point) const {
    const int along = orientation() == Qt::Horizontal ? point.x() : point.y();
    return minimum() + static_cast<int>(static_cast<int64_t>(along) * Span() /
                                        std::max(1, Length()));
  }

  KWItem* item_;
  bool draggingMarker_ = false;
};

class PalettePage : public QWidget {
 public:
  explicit PalettePage(KWPalette* palette) : palette_(palette) {}
  void Forget() { palette_ = nullptr; }
  KWPalette* Palette() const { return palette_; }
  // A window opens holding all of its items, even where its owner lets it shrink.
  QSize sizeHint() const override {
    if (palette_ == nullptr)
      return QWidget::sizeHint();
    return QSize(palette_->GetContentWidth(), palette_->GetContentHeight()).expandedTo(minimumSize());
  }

 protected:
  // The owner hears of a new size once the layout has settled (not from inside it): it may
  // place its items anew, which sets this page's least size again.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (palette_ == nullptr || event->size() == event->oldSize())
      return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          KWPalette* palette = palette_;
          if (palette == nullptr)
            return;
          const int32_t w = width();
          const int32_t h = height();
          AsCommand(palette, nullptr, [palette, w, h] { InjectPageSizedKW(palette, w, h); });
        },
        Qt::QueuedConnection);
  }
  void paintEvent(QPaintEvent* event) override {
    QWidget::paintEvent(event);
    if (palette_ == nullptr || palette_->hilite == 0)
      return;
    QPainter painter(this);
    painter.setPen(QColor::fromRgb(GetStylePenKW(kKWPenHilight)));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }

 private:
  KWPalette* palette_;
};

// Shows a custom item's own display bitmap and hands the pointer to the palette record.
class ItemCanvas : public QWidget {
 public:
  ItemCanvas(KWItem* item, QWidget* parent) : QWidget(parent), item_(item) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void Forget() { item_ = nullptr; }

  // The item's scroll bars as its owner last set them: shown inside its right and bottom
  // edges, over what the owner draws there; the user's moves go to the owner.
  void SyncScrollBars() {
    if (item_ == nullptr)
      return;
    SyncBar(vertical_, item_->vScroll, Qt::Vertical);
    SyncBar(horizontal_, item_->hScroll, Qt::Horizontal);
    PlaceScrollBars();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (item_ != nullptr && item_->bitmap != nullptr)
      painter.drawImage(0, 0, WrapBitmap(item_->bitmap));
    else
      painter.fillRect(rect(), QColor::fromRgb(GetStylePenKW(kKWPenWindowBackground)));
  }
  void mousePressEvent(QMouseEvent* event) override { Pointer(kKWPointerPress, event, false); }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    Pointer(kKWPointerPress, event, true);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (item_ != nullptr && item_->eventFunc != nullptr && item_->palette != nullptr) {
      // Items with an event function take only the last of the moves that arrive while one
      // is handled: the move waits in the platform's queue until the event loop comes back.
      const QPoint at = event->position().toPoint();
      const bool first = MouseEventsQueuedKW() == 0;
      QueuePointerMoveKW(item_->palette, item_->left + at.x(), item_->top + at.y(),
                         Qualifiers(event->buttons(), event->modifiers(), false, false));
      if (first)
        QMetaObject::invokeMethod(qApp, [] { DeliverQueuedPointerMovesKW(); },
                                  Qt::QueuedConnection);
      return;
    }
    Pointer(kKWPointerMove, event, false);
    // Unbounded moves: the pointer goes back to the middle where the window system lets us
    // move it (xcb); elsewhere the deltas stop at the screen's edge.
    if (GetInfiniteMouseMovesKW() && item_ != nullptr && item_->palette != nullptr &&
        QGuiApplication::platformName() == QLatin1String("xcb") &&
        !rect().contains(event->position().toPoint())) {
      QCursor::setPos(mapToGlobal(rect().center()));
      KWPalette::Pointer& p = item_->palette->pointer;
      p.lastX = item_->left + rect().center().x();
      p.lastY = item_->top + rect().center().y();
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override { Pointer(kKWPointerRelease, event, false); }
  void wheelEvent(QWheelEvent* event) override {
    if (item_ == nullptr || item_->palette == nullptr)
      return;
    // One notch of a common wheel is 120 eighths of a degree.
    const QPoint steps = event->angleDelta();
    const QPoint at = event->position().toPoint();
    const uint32_t modifiers = Qualifiers(event->buttons(), event->modifiers(), false, false);
    AsCommand(nullptr, item_, [&] {
      InjectWheelKW(item_->palette, item_->left + at.x(), item_->top + at.y(), steps.x() / 120.0,
                    steps.y() / 120.0, modifiers);
    });
    event->accept();
  }
  void leaveEvent(QEvent* event) override {
    QWidget::leaveEvent(event);
    if (item_ != nullptr && item_->palette != nullptr)
      AsCommand(nullptr, item_, [this] { InjectPointerLeaveKW(item_->palette); });
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    PlaceScrollBars();
  }

 private:
  void SyncBar(QScrollBar*& bar, const KWScrollBarAttr& attr, Qt::Orientation orientation) {
    if (!attr.shown) {
      if (bar != nullptr)
        bar->hide();
      return;
    }
    if (bar == nullptr) {
      bar = new QScrollBar(orientation, this);
      bar->setFocusPolicy(Qt::NoFocus);
      const bool vertical = orientation == Qt::Vertical;
      QObject::connect(bar, &QScrollBar::valueChanged, this, [this, vertical](int at) {
        if (item_ != nullptr)
          AsCommand(nullptr, item_, [this, vertical, at] { InjectScrollKW(item_, vertical, at); });
      });
    }
    const QSignalBlocker quiet(bar);
    // The owner's range spans the whole content; the bar's runs over the positions its page
    // can take.
    bar->setRange(attr.minimum, std::max(attr.minimum, attr.maximum - attr.page));
    bar->setPageStep(std::max(attr.page, 1));
    bar->setSingleStep(std::max(attr.page / 10, 1));
    bar->setValue(attr.position);
    bar->show();
  }
  void PlaceScrollBars() {
    const int thickness = std::max(GetStyleMetricKW(kKWMetricScrollerWidth), 8);
    const bool vertical = vertical_ != nullptr && !vertical_->isHidden();
    const bool horizontal = horizontal_ != nullptr && !horizontal_->isHidden();
    if (vertical)
      vertical_->setGeometry(width() - thickness, 0, thickness,
                             height() - (horizontal ? thickness : 0));
    if (horizontal)
      horizontal_->setGeometry(0, height() - thickness, width() - (vertical ? thickness : 0),
                               thickness);
  }

  void Pointer(int32_t action, QMouseEvent* event, bool doubleClick) {
    if (item_ == nullptr || item_->palette == nullptr)
      return;
    const QPoint at = event->position().toPoint();
    const Qt::MouseButtons buttons =
        action == kKWPointerRelease ? Qt::MouseButtons(event->button()) : event->buttons();
    const uint32_t modifiers = Qualifiers(buttons, event->modifiers(), doubleClick, false);
    AsCommand(nullptr, item_, [&] {
      InjectPointerKW(item_->palette, action, item_->left + at.x(), item_->top + at.y(), modifiers);
    });
  }

  KWItem* item_;
  QScrollBar* vertical_ = nullptr;
  QScrollBar* horizontal_ = nullptr;
};

// A number field reports a typed value itself, or through the arrows stepping it: they carry
// its value to its owner.
template <class Report>
void ReportField(KWItem* field, const Report& report) {
  if (FieldArrowsKW(field) != nullptr)
    AsCommand(nullptr, field, [field] { FieldEditedKW(field); });
  else
    report(kKWReasonRelease);
}

// Arrows dragged `steps` pixels up (negative: down) move their field a step a pixel from where
// it stands, within its range, and report the value with `reason`: the press, the drags and
// the release make one edit.
void DragArrows(KWItem* arrows, int32_t steps, uint32_t reason) {
  KWItem* field = ArrowsTargetKW(arrows);
  if (field == nullptr || field->IsDisabled() || arrows->IsDisabled())
    return;
  double value = field->kind == kKWItemInteger ? field->intValue : field->value;
  if (field->kind == kKWItemInteger) {
    value += steps * std::max(1.0, std::round(arrows->step));
    if (field->intMax > field->intMin)
      value = std::clamp(value, static_cast<double>(field->intMin),
                         static_cast<double>(field->intMax));
  } else {
    value += steps * (arrows->step > 0.0 ? arrows->step : 1.0);
    if (field->realMax > field->realMin)
      value = std::clamp(value, field->realMin, field->realMax);
  }
  KWPalette* saved = SetCurrentPaletteKW(arrows->palette);
  SetGadgetValueKW(arrows->id, value);
  SetCurrentPaletteKW(saved);
  InjectGadgetEventKW(arrows, reason, 0);
}

// The drag of an arrow: a vertical move of more than a few pixels after the press turns the
// click into a drag, which steps the field a step a pixel and ends with the release, with no
// click after it. A press released in place is the arrow's click.
class ArrowsDragFilter : public QObject {
 public:
  ArrowsDragFilter(KWItem* item, QObject* parent) : QObject(parent), item_(item) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
      return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const int y = static_cast<int>(mouse->globalPosition().y());
    if (type == QEvent::MouseButtonPress) {
      if (mouse->button() == Qt::LeftButton) {
        pressY_ = lastY_ = y;
        dragging_ = false;
      }
      return false;
    }
    if (type == QEvent::MouseMove) {
      if (!(mouse->buttons() & Qt::LeftButton))
        return false;
      if (!dragging_) {
        if (std::abs(y - pressY_) < kDragStart)
          return true;
        dragging_ = true;
        Report(0, kKWReasonPress);
      }
      const int32_t steps = lastY_ - y;
      lastY_ = y;
      if (steps != 0)
        Report(steps, kKWReasonDrag);
      return true;
    }
    if (mouse->button() != Qt::LeftButton || !dragging_)
      return false;
    dragging_ = false;
    Report(0, kKWReasonRelease);
    if (auto* button = qobject_cast<QAbstractButton*>(watched))
      button->setDown(false);
    return true;
  }

 private:
  static constexpr int kDragStart = 3;
  void Report(int32_t steps, uint32_t reason) {
    KWItem* item = item_;
    AsCommand(nullptr, item, [item, steps, reason] { DragArrows(item, steps, reason); });
  }

  KWItem* item_;
  int pressY_ = 0;
  int lastY_ = 0;
  bool dragging_ = false;
};

// A splitter's bar: a drag sideways moves the border it stands on (MoveSplitterKW), in steps of
// the pointer's moves on the screen, since the bar itself moves with them.
class SplitterBar : public QFrame {
 public:
  explicit SplitterBar(KWItem* item) : item_(item) {
    setFrameShape(QFrame::VLine);
    setCursor(Qt::SplitHCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton)
      return;
    lastX_ = static_cast<int>(event->globalPosition().x());
    dragging_ = true;
  }
  void mouseMoveEvent(QMouseEvent* event) override { Move(event, false); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && dragging_)
      Move(event, true);
  }

 private:
  void Move(QMouseEvent* event, bool final) {
    if (!dragging_)
      return;
    dragging_ = !final;
    const int x = static_cast<int>(event->globalPosition().x());
    const int32_t dx = x - lastX_;
    KWItem* item = item_;
    int32_t moved = 0;
    AsCommand(nullptr, item, [&] { moved = MoveSplitterKW(item, dx, final); });
    // The pointer keeps its place on the bar once a joined item stops the move.
    lastX_ += moved;
  }

  KWItem* item_;
  int lastX_ = 0;
  bool dragging_ = false;
};

}  // namespace

void ForgetNewPlace(const KWPaletteView* view);

// The Qt side of one palette record: for a palette its page of widgets, for a group the tab
// widget of its members' pages, and for a top-level record the window holding them.
class KWPaletteView {
 public:
  explicit KWPaletteView(KWPalette* palette) : palette_(palette) {}
  ~KWPaletteView() {
    ForgetNewPlace(this);
    for (auto& [item, widget] : widgets_)
      if (auto* canvas = dynamic_cast<ItemCanvas*>(widget))
        canvas->Forget();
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
  KWPaletteView(const KWPaletteView&) = delete;
  KWPaletteView& operator=(const KWPaletteView&) = delete;

  QWidget* Page() {
    if (page_ == nullptr) {
      page_ = new PalettePage(palette_);
      page_->setAutoFillBackground(true);
      ApplyColours();
      RebuildItems();
    }
    return page_;
  }

  // The page's colours from the style pens.
  void ApplyColours() {
    if (page_ == nullptr)
      return;
    QPalette colours = page_->palette();
    colours.setColor(QPalette::Window, QColor::fromRgb(GetStylePenKW(kKWPenWindowBackground)));
    // Labels and the texts of check boxes and radio buttons sit on the page's dark background,
    // so they take the scheme's text colour, as the labels the palette draws itself do; fields
    // keep their own light base and dark text.
    const uint32_t text = GetStylePenKW(kKWPenDarkText);
    colours.setColor(QPalette::Active, QPalette::WindowText, QColor::fromRgb(text));
    colours.setColor(QPalette::Inactive, QPalette::WindowText, QColor::fromRgb(text));
    colours.setColor(QPalette::Disabled, QPalette::WindowText, QColor::fromRgb(DisableColorKW(text)));
    page_->setPalette(colours);
    page_->update();
  }

  QWidget* Window();
  // A floating window made before the main window existed becomes one of its windows.
  void AdoptByMainWindow();
  // A floating palette's first place, unless the user gave it one.
  void PlaceFirstTime(QWidget* window);
  // The place beside the picture as it shows now, in the record's frame; the picture (or where
  // it is taken to be) that the place keeps off.
  QRect PlaceBesidePicture(QWidget* window);
  // A sub-palette's page goes onto its host's page, at its origin, shown as its record says.
  void Embed();
  void RepaintPage() {
    if (page_ != nullptr)
      page_->update();
  }
  void Sync();
  void RebuildItems();
  // Puts the existing widgets where their items are now.
  void PlaceItems() {
    if (page_ == nullptr)
      return;
    for (auto& [item, widget] : widgets_) {
      widget->setGeometry(item->left, item->top, item->width, item->height);
      widget->update();
    }
    SetLeastPageSize();
  }
  void SyncItem(KWItem* item);
  // Escape in `field`: it shows its item's value again, as last confirmed, with nothing typed
  // left to report. False when the field is not this page's.
  bool RevertField(QWidget* field);
  void RepaintItem(KWItem* item) {
    auto found = widgets_.find(item);
    if (found != widgets_.end() && found->second->isVisible())
      found->second->repaint();
  }
  // A palette comes to the front without the keyboard: keys stay with the main window. Only
  // a modal loop gives its dialog the keyboard (Focus).
  void Activate() {
    if (window_ != nullptr)
      window_->raise();
  }
  void Focus() {
    if (window_ != nullptr) {
      window_->raise();
      window_->activateWindow();
    }
  }
  QWidget* Top() { return window_; }
  KWRectT<int32_t> Frame() const { return palette_->frame; }
  QWidget* WidgetOf(KWItem* item) const {
    auto found = widgets_.find(item);
    return found != widgets_.end() ? found->second : nullptr;
  }
  int32_t ShownTabs() const {
    if (tabs_ == nullptr)
      return 0;
    int32_t count = 0;
    for (int i = 0; i < tabs_->count(); ++i)
      count += tabs_->isTabVisible(i) ? 1 : 0;
    return count;
  }

 private:
  QWidget* MakeWidget(KWItem* item);
  QWidget* MakeItemWidget(KWItem* item);
  // The content, less what the owner gives back when the page is made smaller.
  void SetLeastPageSize() {
    page_->setMinimumSize(
        std::max(1, palette_->GetContentWidth() - std::max(0, palette_->shrinkWidth)),
        std::max(1, palette_->GetContentHeight() - std::max(0, palette_->shrinkHeight)));
  }

  KWPalette* palette_;
  QWidget* window_ = nullptr;
  PalettePage* page_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  bool syncing_ = false;
  // Whether the window has had its place beside the main window (or one of the user's).
  bool placed_ = false;
  std::map<KWItem*, QWidget*> widgets_;
};

namespace {

// The top-level window: close requests and keys go to the palette record's owner.
class PaletteWindow : public QWidget {
 public:
  explicit PaletteWindow(KWPalette* palette) : palette_(palette) {}
  void Forget() { palette_ = nullptr; }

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

  // A floating palette is torn off the main window and stays with it: a window manager that
  // minimises a window with everything it is transient for (Openbox) would take the main
  // window and every palette along, leaving the desktop bare. So the window manager is told it
  // is a toolbar of the main window, which window managers neither minimise nor maximise (no
  // such buttons on its frame). Set before the window is mapped, when the window manager reads
  // it; the dialogs the application waits on keep their kind.
  void CannotBeMinimised() {
    QWindow* handle = windowHandle();
    if (palette_ == nullptr || handle == nullptr || !isWindow() || parentWidget() == nullptr ||
        (palette_->windowKind == 3 && palette_->windowFlags == 0) ||
        (windowFlags() & Qt::FramelessWindowHint))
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

  KWPalette* palette_;
  bool active_ = false;
  bool activatedByShow_ = false;
};

// Docked in the main window's client area (a container of style kKWContainerClient).
bool InClientArea(const KWPalette* palette) {
  return palette->container != nullptr && (palette->container->style & kKWContainerClient) != 0;
}

KWPaletteView* ViewOf(KWPalette* palette, bool make) {
  if (palette == nullptr || !WidgetsAvailable())
    return nullptr;
  if (palette->view == nullptr && make)
    palette->view = new KWPaletteView(palette);
  return palette->view;
}

}  // namespace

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
    // runs open it) is what the user answers next: the window manager gives it the keyboard
    // and the pointer as it maps it (asked for later, activation comes before the map and is
    // lost). Floating palettes leave the keyboard where it is.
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

namespace {

// The room a window takes on the screen: its frame, or, before the window manager has framed
// it, its client rectangle with the frame the main window has (`margins`).
QRect Outer(const QWidget* window, const QRect& client, const QMargins& margins) {
  QRect outer = client.marginsAdded(margins);
  if (window != nullptr && window->isVisible())
    outer = outer.united(window->frameGeometry());
  return outer;
}

// Places for an outer rectangle of `size` in `bounds`, in the order they are wanted: along the
// right edge from the top, column by column leftwards, or, for a wide window, along the bottom
// edge from the left, row by row upwards, each touching the bounds or a window of `taken`.
std::vector<QRect> Places(const QSize& size, bool wide, const QRect& bounds,
                          const std::vector<QRect>& taken) {
  std::vector<int> across;  // left edges (or top edges for a wide window)
  std::vector<int> along;   // top edges (or left edges)
  if (wide) {
    across.push_back(bounds.bottom() + 1 - size.height());
    along.push_back(bounds.left());
    for (const QRect& other : taken) {
      across.push_back(other.top() - size.height());
      along.push_back(other.right() + 1);
    }
  } else {
    across.push_back(bounds.right() + 1 - size.width());
    along.push_back(bounds.top());
    for (const QRect& other : taken) {
      across.push_back(other.left() - size.width());
      along.push_back(other.bottom() + 1);
    }
  }
  // Nearest the edge first, then from the corner on.
  std::sort(across.begin(), across.end(), [](int a, int b) { return a > b; });
  std::sort(along.begin(), along.end());
  std::vector<QRect> places;
  for (int a : across)
    for (int b : along) {
      const QRect place = wide ? QRect(QPoint(b, a), size) : QRect(QPoint(a, b), size);
      if (bounds.contains(place))
        places.push_back(place);
    }
  return places;
}

// The first of `places` clear of `taken` and off `centre`, else the first clear one; empty
// when none is clear.
QRect FreePlace(const std::vector<QRect>& places, const std::vector<QRect>& taken,
                const QPoint& centre) {
  QRect free;
  for (const QRect& place : places) {
    if (std::any_of(taken.begin(), taken.end(),
                    [&place](const QRect& other) { return other.intersects(place); }))
      continue;
    if (!place.contains(centre))
      return place;
    if (free.isNull())
      free = place;
  }
  return free;
}

// Every place for an outer rectangle of `size` in `bounds`, on a coarse grid.
std::vector<QRect> GridPlaces(const QSize& size, const QRect& bounds) {
  constexpr int kGrid = 8;
  std::vector<QRect> places;
  for (int y = bounds.top(); y + size.height() <= bounds.bottom() + 1; y += kGrid)
    for (int x = bounds.left(); x + size.width() <= bounds.right() + 1; x += kGrid)
      places.emplace_back(QPoint(x, y), size);
  return places;
}

// The first of `places` clear of `taken` that hides the least of `picture`; empty when none
// is clear.
QRect LeastHidingPlace(const std::vector<QRect>& places, const std::vector<QRect>& taken,
                       const QRect& picture) {
  QRect best;
  int64_t least = std::numeric_limits<int64_t>::max();
  for (const QRect& place : places) {
    if (std::any_of(taken.begin(), taken.end(),
                    [&place](const QRect& other) { return other.intersects(place); }))
      continue;
    const QRect hidden = place.intersected(picture);
    const int64_t area = static_cast<int64_t>(hidden.width()) * hidden.height();
    if (area < least) {
      least = area;
      best = place;
    }
  }
  return best;
}

// The places of floating windows that closed during the step the application takes now (a
// toolbar closed while the operator's palettes open, to open again at its place at the end):
// a window placed meanwhile keeps off them. Forgotten once the event loop runs again.
struct LeavingPlace {
  QRect client;
  QRect frame;
};
std::vector<LeavingPlace> gLeavingPlaces;

void RememberLeavingPlace(KWPalette* palette, const QWidget* window) {
  if (window == nullptr || !window->isWindow() || !window->isVisible() ||
      dynamic_cast<const PaletteWindow*>(window) == nullptr || WindowPlaceNameKW(palette).empty())
    return;
  if (gLeavingPlaces.empty())
    QTimer::singleShot(0, qApp, [] { gLeavingPlaces.clear(); });
  gLeavingPlaces.push_back({window->geometry(), window->frameGeometry()});
}

// The floating windows placed for the first time during the step the application takes now,
// each with the picture it was placed beside. A step that opens an operator opens its
// palettes before its picture shows, against the picture shown before or, with none, the
// view's middle: once the new picture shows they are placed beside it. Forgotten once the
// event loop runs again, as a window the user has seen keeps its place.
struct NewPlace {
  KWPaletteView* view;
  QPointer<QWidget> window;
  QRect picture;
};
std::vector<NewPlace> gNewPlaces;
// The windows being placed again, which the others' new places need not keep off.
std::vector<QWidget*> gAwaitingPlaces;

void RememberNewPlace(KWPaletteView* view, QWidget* window, const QRect& picture) {
  if (gNewPlaces.empty())
    QTimer::singleShot(0, qApp, [] { gNewPlaces.clear(); });
  gNewPlaces.push_back({view, window, picture});
}

bool AwaitsNewPlace(const QWidget* window) {
  return std::find(gAwaitingPlaces.begin(), gAwaitingPlaces.end(), window) !=
         gAwaitingPlaces.end();
}

KWPictureAreaSource gPictureArea = nullptr;

// The picture the view shows, on the screen, with a little room around it; empty while none
// shows.
QRect PictureOnScreen(const QWidget* client) {
  KWPictureArea area;
  if (gPictureArea == nullptr || !gPictureArea(&area) || area.width <= 0 || area.height <= 0) {
    // Before the view shows one (the palettes a workspace opens come first), the middle third
    // of the main window is where it will be.
    area = {client->width() / 3, client->height() / 3, client->width() / 3,
            client->height() / 3};
    if (area.width <= 0 || area.height <= 0)
      return {};
  }
  constexpr int kAround = 8;
  const QRect inClient =
      QRect(area.left, area.top, area.width, area.height).intersected(client->rect());
  if (inClient.isEmpty())
    return {};
  return QRect(client->mapToGlobal(inClient.topLeft()), inClient.size())
      .adjusted(-kAround, -kAround, kAround, kAround);
}

// The frame the window manager gives a palette window: the main window's once it has one,
// else a common title bar and border; a little more room parts the frames, which the window
// manager may draw a pixel or two wider.
QMargins PaletteFrameMargins(const QWidget* main, const QWidget* window) {
  constexpr int kFrameGap = 4;
  int title = main->geometry().top() - main->frameGeometry().top();
  if (title <= 0)
    title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
  title = std::max(title, 20) + kFrameGap;
  const int border =
      std::max(2, main->geometry().left() - main->frameGeometry().left()) + kFrameGap / 2;
  // The bottom edge is often wider than the sides (Openbox's handle): a palette placed against
  // the screen's bottom would hang over it.
  const int below = main->frameGeometry().bottom() - main->geometry().bottom();
  const int bottom = below > 0 ? std::max(below, 2) + kFrameGap / 2 : border + kFrameGap / 2;
  return {border, title, border, std::max(border, bottom)};
}

// Where no place is clear (a small screen): the place that hides the least of the others,
// with no title bar (`title` high) under or over another window where another place leaves
// them all free, so that every window can still be reached and moved.
QRect LeastCoveringPlace(const std::vector<QRect>& places, const std::vector<QRect>& taken,
                         int title) {
  const auto area = [](const QRect& r) { return static_cast<int64_t>(r.width()) * r.height(); };
  // A pixel of a title bar hidden weighs as much as a window's worth of hidden content.
  constexpr int64_t kBarWeight = 1 << 20;
  QRect best;
  int64_t bestScore = std::numeric_limits<int64_t>::max();
  for (const QRect& place : places) {
    int64_t score = 0;
    QRect ownBar = place;
    ownBar.setHeight(title);
    for (const QRect& other : taken) {
      QRect bar = other;
      bar.setHeight(title);
      score += area(other.intersected(place)) + kBarWeight * area(other.intersected(ownBar)) +
               kBarWeight * area(bar.intersected(place));
    }
    if (score < bestScore) {
      bestScore = score;
      best = place;
    }
  }
  return best;
}

}  // namespace

void KWPaletteView::PlaceFirstTime(QWidget* window) {
  QWidget* client = AppClientWidgetQt();
  // Docked palettes and screen-mode containers have their container's place.
  if (placed_ || client == nullptr || palette_->container != nullptr)
    return;
  placed_ = true;
  // A dialog the application waits on (dialog-like, without window flags, as the modal
  // runs open it) opens over the main window, and a palette with a partner beside it.
  // Dialog-like palettes with window flags are the application's floating palettes.
  if ((palette_->windowKind == 3 && palette_->windowFlags == 0) || palette_->partner != nullptr)
    return;
  // A place the user gave the window is kept.
  KWRectT<int32_t> remembered;
  const std::string placeName = WindowPlaceNameKW(palette_);
  if (!palette_->freshPlacement && !placeName.empty() &&
      GetWindowPrefKW(placeName.c_str(), &remembered))
    return;
  RememberNewPlace(this, window, PlaceBesidePicture(window));
}

QRect KWPaletteView::PlaceBesidePicture(QWidget* window) {
  QWidget* client = AppClientWidgetQt();
  // The window manager would centre a new window over the main window, right over the
  // picture in the view. Tool palettes go along the main window's right edge from its top,
  // column by column, a wide one (the timeline) along its bottom edge, none over another and
  // none over the middle of the view where there is room; the screen's free area beside the
  // main window is used when the main window has no room left.
  QWidget* main = client->window();
  // A main window not yet shown has not laid out its client area.
  if (!main->isVisible() && main->layout() != nullptr)
    main->layout()->activate();
  const QRect area(client->mapToGlobal(QPoint(0, 0)), client->size());
  const QMargins margins = PaletteFrameMargins(main, window);
  const KWRectT<int32_t>& frame = palette_->frame;
  QSize size = frame.width > 0 && frame.height > 0 ? QSize(frame.width, frame.height)
                                                   : window->sizeHint();
  size = size.expandedTo(QSize(40, 20));
  QRect usable = area.marginsAdded(margins);
  if (const QScreen* screen = main->screen())
    usable = screen->availableGeometry();
  const QSize outerSize = QRect(QPoint(0, 0), size).marginsAdded(margins).size();
  // Wide: more than two fifths of the main window's width, which beside the right edge would
  // reach towards the middle, or wider than a column of palettes is.
  constexpr int kWideWindow = 600;
  const bool wide = size.width() * 5 > area.width() * 2 || size.width() >= kWideWindow;
  std::vector<QRect> taken;
  // The main window's title bar and menu bar stay free.
  const QRect mainFrame = Outer(main, main->geometry(), margins);
  if (area.top() > mainFrame.top())
    taken.emplace_back(mainFrame.left(), mainFrame.top(), mainFrame.width(),
                       area.top() - mainFrame.top());
  for (QWidget* other : QApplication::topLevelWidgets())
    if (other != window && other->isVisible() && dynamic_cast<PaletteWindow*>(other) != nullptr &&
        !AwaitsNewPlace(other))
      taken.push_back(Outer(other, other->geometry(), margins));
  for (const LeavingPlace& leaving : gLeavingPlaces)
    taken.push_back(leaving.client.marginsAdded(margins).united(leaving.frame));
  // The picture is what the user came to see: the window goes beside it where there is room,
  // and over the view's middle only where there is none.
  const QRect picture = PictureOnScreen(client);
  QPoint centre = area.center();
  if (!picture.isEmpty()) {
    centre = picture.center();
    std::vector<QRect> besidePicture = taken;
    besidePicture.push_back(picture);
    QRect outer = FreePlace(Places(outerSize, wide, area.intersected(usable), besidePicture),
                            besidePicture, centre);
    if (outer.isNull())
      outer = FreePlace(Places(outerSize, wide, usable, besidePicture), besidePicture, centre);
    // Room beside the picture may be left between windows, touching no edge.
    if (outer.isNull())
      outer = FreePlace(GridPlaces(outerSize, usable), besidePicture, centre);
    if (!outer.isNull()) {
      const QRect place = outer.marginsRemoved(margins);
      palette_->frame = {place.x(), place.y(), place.width(), place.height()};
      return picture;
    }
  }
  const std::vector<QRect> inMain = Places(outerSize, wide, area.intersected(usable), taken);
  const std::vector<QRect> onScreen = Places(outerSize, wide, usable, taken);
  // With no room beside the picture, the free place that hides the least of it.
  QRect outer = picture.isEmpty() ? FreePlace(inMain, taken, centre)
                                  : LeastHidingPlace(inMain, taken, picture);
  if (outer.isNull())
    outer = picture.isEmpty() ? FreePlace(onScreen, taken, centre)
                              : LeastHidingPlace(onScreen, taken, picture);
  if (outer.isNull()) {
    // Every place on the screen, on a coarse grid, besides those along the edges.
    std::vector<QRect> anywhere = onScreen;
    const std::vector<QRect> grid = GridPlaces(outerSize, usable);
    anywhere.insert(anywhere.end(), grid.begin(), grid.end());
    outer = LeastCoveringPlace(anywhere, taken, margins.top());
  }
  if (outer.isNull()) {
    // No free room anywhere: the right edge's top (the bottom edge's left for a wide one),
    // inside the screen.
    outer = QRect(QPoint(0, 0), outerSize);
    if (wide)
      outer.moveBottomLeft(area.bottomLeft());
    else
      outer.moveTopRight(area.topRight());
    outer.moveLeft(std::max(usable.left(), std::min(outer.left(), usable.right() + 1 - outer.width())));
    outer.moveTop(std::max(usable.top(), std::min(outer.top(), usable.bottom() + 1 - outer.height())));
  }
  const QRect place = outer.marginsRemoved(margins);
  palette_->frame = {place.x(), place.y(), place.width(), place.height()};
  return picture;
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

void KWPaletteView::RebuildItems() {
  if (page_ == nullptr)
    return;
  for (auto& [item, widget] : widgets_) {
    if (auto* canvas = dynamic_cast<ItemCanvas*>(widget))
      canvas->Forget();
    widget->deleteLater();
  }
  widgets_.clear();
  for (const auto& item : palette_->GetItems()) {
    QWidget* widget = MakeWidget(item.get());
    // Named by the gadget id, so that a widget can be found by the id its palette gives it.
    widget->setObjectName(QString::number(item->id));
    if (const uintptr_t tip = item->GetTag(kKWTagTooltip, 0); tip != 0) {
      const char* text = GetStringKW(static_cast<int32_t>(tip));
      if (text != nullptr && *text != '\0')
        widget->setToolTip(QString::fromUtf8(text));
    }
    widget->setParent(page_);
    widget->setGeometry(item->left, item->top, item->width, item->height);
    widgets_[item.get()] = widget;
    // SyncItem shows the widget, unless its item is hidden.
    SyncItem(item.get());
  }
  for (KWPalette* sub : palette_->subPalettes)
    if (KWPaletteView* view = ViewOf(sub, true))
      view->Embed();
  SetLeastPageSize();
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

namespace {

// Escape's way back for a field: through the palette of the page it lies on, while that
// palette has its view.
bool RevertFieldEdit(QWidget* field) {
  for (QWidget* at = field->parentWidget(); at != nullptr; at = at->parentWidget())
    if (auto* page = dynamic_cast<PalettePage*>(at)) {
      KWPalette* palette = page->Palette();
      return palette != nullptr && palette->view != nullptr && palette->view->RevertField(field);
    }
  return false;
}

}  // namespace

QWidget* KWPaletteView::MakeWidget(KWItem* item) {
  QWidget* widget = MakeItemWidget(item);
  // The keyboard belongs to the application's key dispatch (End goes to the last frame after
  // a click on a slider): only text and number fields take it, while they edit.
  const bool edits = qobject_cast<QLineEdit*>(widget) != nullptr ||
                     qobject_cast<QAbstractSpinBox*>(widget) != nullptr ||
                     qobject_cast<QPlainTextEdit*>(widget) != nullptr;
  if (!edits) {
    widget->setFocusPolicy(Qt::NoFocus);
    if (qobject_cast<QAbstractSlider*>(widget) != nullptr)
      GiveKeyboardBackOnPressQt(widget);
    return widget;
  }
  // A dialog the application waits on (dialog-like, without window flags, as the modal runs
  // open it) is answered next: its first field takes the keyboard as it opens. Elsewhere the
  // user chooses the field.
  const KWPalette* top = palette_;
  while (top->group != nullptr || top->host != nullptr)
    top = top->group != nullptr ? top->group : top->host;
  MarkFieldQt(widget, top->windowKind == 3 && top->windowFlags == 0 ? KWFieldKind::kDialog
                                                                    : KWFieldKind::kPalette);
  SetFieldRevertQt(&RevertFieldEdit);
  return widget;
}

namespace {

// A field whose edit ended with Return gives the keyboard back; the blocker keeps the focus
// change from reporting the same edit twice.
template <class Field>
void EndFieldEdit(Field* field) {
  if (!field->hasFocus())
    return;
  const QSignalBlocker quiet(field);
  field->clearFocus();
}

// Fields report an edit only when their text changed since they last reported: a field that
// merely loses the keyboard (its dialog closing after Cancel) reports nothing.
constexpr char kEditedProperty[] = "vandrelEdited";

template <class Field>
void NoteFieldEdits(Field* field, const bool* syncing) {
  QObject::connect(field, &Field::textChanged, [field, syncing] {
    if (!*syncing)
      field->setProperty(kEditedProperty, true);
  });
}

bool TakeFieldEdit(QWidget* field) {
  const bool edited = field->property(kEditedProperty).toBool();
  field->setProperty(kEditedProperty, false);
  return edited;
}

}  // namespace

bool KWPaletteView::RevertField(QWidget* field) {
  for (auto& [item, widget] : widgets_) {
    if (widget != field)
      continue;
    // The end of the edit that follows finds nothing typed to report.
    TakeFieldEdit(field);
    SyncItem(item);
    return true;
  }
  return false;
}

namespace {

// A press on a slider's track away from its handle changes the value before the slider says it
// is pressed (a style that puts the handle where the track is pressed and takes it there, or a
// page step): that change opens the edit as the press does, so that press, drag and release stay
// one edit; a press that never took the handle ends its edit with the button's release.
class SliderPress : public QObject {
 public:
  SliderPress(QAbstractSlider* slider, std::function<void(uint32_t)> report)
      : QObject(slider), slider_(slider), report_(std::move(report)) {
    slider->installEventFilter(this);
  }

  // What a value change reports now.
  uint32_t ReasonOfChange() {
    if (slider_->isSliderDown())
      return kKWReasonDrag;
    if (!pressing_)
      return kKWReasonRelease;
    opened_ = true;
    return kKWReasonPress;
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      pressing_ = true;
      opened_ = false;
    } else if (event->type() == QEvent::MouseButtonRelease) {
      const bool open = pressing_ && opened_ && !slider_->isSliderDown();
      pressing_ = false;
      opened_ = false;
      if (open)
        report_(kKWReasonRelease);
    }
    return false;
  }

 private:
  QAbstractSlider* slider_;
  std::function<void(uint32_t)> report_;
  bool pressing_ = false;
  bool opened_ = false;
};

}  // namespace

QWidget* KWPaletteView::MakeItemWidget(KWItem* item) {
  const QString label = QString::fromStdString(item->label);
  if (item->customFunc != nullptr || item->kind == kKWItemCustom || item->kind == kKWItemList ||
      item->kind == kKWItemProxy)
    return new ItemCanvas(item, nullptr);
  auto report = [item](uint32_t reason) {
    AsCommand(nullptr, item, [item, reason] { InjectGadgetEventKW(item, reason, 0); });
  };
  switch (item->kind) {
    case kKWItemToggle:
    case kKWItemCheck: {
      QAbstractButton* button = item->kind == kKWItemCheck
                                    ? static_cast<QAbstractButton*>(new QCheckBox(label))
                                    : new QPushButton(label);
      button->setCheckable(true);
      ShowItemIcon(item, button);
      QObject::connect(button, &QAbstractButton::clicked, [item, report, this](bool on) {
        if (syncing_)
          return;
        item->intValue = on ? 1 : 0;
        item->value = item->intValue;
        report(kKWReasonRelease);
      });
      return button;
    }
    case kKWItemRadio: {
      // With an icon the choice is a button that stays down while chosen.
      QAbstractButton* button = item->GetTag(kKWTagIcon, 0) != 0
                                    ? static_cast<QAbstractButton*>(new QPushButton(label))
                                    : new QRadioButton(label);
      button->setCheckable(true);
      button->setAutoExclusive(false);
      ShowItemIcon(item, button);
      QObject::connect(button, &QAbstractButton::clicked, [item, this](bool) {
        if (syncing_)
          return;
        AsCommand(nullptr, item, [item] {
          KWPalette* saved = SetCurrentPaletteKW(item->palette);
          SetGadgetStateKW(item->id, 1);
          SetCurrentPaletteKW(saved);
          InjectGadgetEventKW(item, kKWReasonRelease, 0);
        });
      });
      return button;
    }
    case kKWItemCycle: {
      auto* box = new QComboBox;
      QObject::connect(box, &QComboBox::activated, [item, report, this](int index) {
        if (syncing_)
          return;
        item->intValue = index + 1;
        item->value = item->intValue;
        report(kKWReasonRelease);
      });
      return box;
    }
    case kKWItemInteger: {
      // Number fields are typed into (the arrow keys and the wheel still step them): no
      // arrow buttons take the room their digits need.
      auto* box = new KWIntegerBox;
      NoteFieldEdits(box, &syncing_);
      box->setButtonSymbols(QAbstractSpinBox::NoButtons);
      QObject::connect(box, &QSpinBox::editingFinished, [item, box, report, this] {
        if (syncing_ || !TakeFieldEdit(box))
          return;
        item->intValue = box->value();
        item->value = item->intValue;
        EndFieldEdit(box);
        ReportField(item, report);
      });
      return box;
    }
    case kKWItemArrows: {
      // Two arrows stacked in the item's height: a click steps the field once, a drag on
      // either a step a pixel.
      auto* arrows = new QWidget;
      auto* drag = new ArrowsDragFilter(item, arrows);
      auto* column = new QVBoxLayout(arrows);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(0);
      for (const int direction : {1, -1}) {
        auto* arrow = new QToolButton(arrows);
        arrow->setObjectName(direction > 0 ? QStringLiteral("up") : QStringLiteral("down"));
        arrow->setArrowType(direction > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        arrow->installEventFilter(drag);
        QObject::connect(arrow, &QToolButton::clicked, [item, direction, this] {
          if (!syncing_)
            AsCommand(nullptr, item, [item, direction] { StepArrowsKW(item, direction); });
        });
        column->addWidget(arrow);
      }
      return arrows;
    }
    case kKWItemReal: {
      auto* box = new KWRealBox;
      NoteFieldEdits(box, &syncing_);
      box->setButtonSymbols(QAbstractSpinBox::NoButtons);
      QObject::connect(box, &QDoubleSpinBox::editingFinished, [item, box, report, this] {
        if (syncing_ || !TakeFieldEdit(box))
          return;
        item->value = box->value();
        item->intValue = static_cast<int32_t>(std::clamp(item->value, -2147483648.0,
                                                         2147483647.0));
        EndFieldEdit(box);
        ReportField(item, report);
      });
      return box;
    }
    case kKWItemSlider:
      if (item->step > 0.0) {
        // A stepped slider travels over positions; its value is the one at the position.
        auto* slider = new QSlider(Qt::Horizontal);
        auto* press = new SliderPress(slider, report);
        const auto moved = [item, slider, press, report, this](int at) {
          if (syncing_)
            return;
          item->value = SliderValueAtKW(item, at);
          item->intValue = static_cast<int32_t>(
              std::lround(std::clamp(item->value, -2147483648.0, 2147483647.0)));
          if (item->sliderFlags & kKWSliderShowValue)
            slider->setToolTip(QString::fromStdString(SliderValueTextKW(item)));
          report(press->ReasonOfChange());
        };
        QObject::connect(slider, &QAbstractSlider::valueChanged, moved);
        QObject::connect(slider, &QAbstractSlider::sliderPressed, [report, this] {
          if (!syncing_)
            report(kKWReasonPress);
        });
        QObject::connect(slider, &QAbstractSlider::sliderReleased, [report, this] {
          if (!syncing_)
            report(kKWReasonRelease);
        });
        // The value, when the slider shows it, stands beside the track; a value typed there
        // is one finished edit.
        AttachSliderReadoutQt(slider, item, [report] { report(kKWReasonRelease); });
        return slider;
      }
      [[fallthrough]];
    case kKWItemScroller: {
      // A scroll bar lies along its item's longer side.
      QAbstractSlider* slider =
          item->kind == kKWItemSlider
              ? static_cast<QAbstractSlider*>(new ReadoutSlider(item))
              : new MarkedScrollBar(item, item->width > item->height ? Qt::Horizontal
                                                                     : Qt::Vertical);
      auto* press = item->kind == kKWItemSlider ? new SliderPress(slider, report) : nullptr;
      QObject::connect(slider, &QAbstractSlider::valueChanged,
                       [item, slider, press, report, this](int v) {
                         if (syncing_)
                           return;
                         item->intValue = v;
                         item->value = v;
                         report(press != nullptr ? press->ReasonOfChange()
                                : slider->isSliderDown() ? kKWReasonDrag
                                                         : kKWReasonRelease);
                       });
      // The press and the release of a drag are reported too: the owner makes one edit of
      // press, drags and release.
      QObject::connect(slider, &QAbstractSlider::sliderPressed, [report, this] {
        if (!syncing_)
          report(kKWReasonPress);
      });
      QObject::connect(slider, &QAbstractSlider::sliderReleased, [report, this] {
        if (!syncing_)
          report(kKWReasonRelease);
      });
      return slider;
    }
    case kKWItemText: {
      auto* edit = new QLineEdit;
      NoteFieldEdits(edit, &syncing_);
      QObject::connect(edit, &QLineEdit::editingFinished, [item, edit, report, this] {
        if (syncing_ || !TakeFieldEdit(edit))
          return;
        item->text = edit->text().toStdString();
        EndFieldEdit(edit);
        report(kKWReasonRelease);
      });
      return edit;
    }
    case kKWItemTextEditor: {
      auto* edit = new QPlainTextEdit;
      // The owner keeps a scroll bar of its own beside the editor (GetTextEditorPropertiesKW)
      // and hears of every edit and scroll as an unfinished report, so the bar follows.
      edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      QObject::connect(edit, &QPlainTextEdit::textChanged, [item, edit, report, this] {
        if (syncing_)
          return;
        item->text = edit->toPlainText().toStdString();
        report(kKWReasonDrag);
      });
      QObject::connect(edit->verticalScrollBar(), &QScrollBar::valueChanged,
                       [item, report, this](int at) {
                         if (syncing_)
                           return;
                         item->vScroll.position = at;
                         report(kKWReasonDrag);
                       });
      return edit;
    }
    case kKWItemLabel: return new QLabel(label);
    case kKWItemProgress: return new QProgressBar;
    case kKWItemSplitter: return new SplitterBar(item);
    case kKWItemRule: {
      auto* rule = new QFrame;
      rule->setFrameShape(QFrame::HLine);
      return rule;
    }
    default: {
      auto* button = new QPushButton(label);
      ShowItemIcon(item, button);
      // The button Return presses in a dialog is drawn as the default one.
      button->setDefault((item->flags & kKWItemDefaultButton) != 0);
      // The keys held for the click go with it (a control-click adds and also selects):
      // Qt's clicked signal carries none, so the button notes them from its own press and
      // release, and a click from the keyboard takes the keys held then.
      button->installEventFilter(HeldKeysFilter());
      button->installEventFilter(new DragOut(item, button));
      QObject::connect(button, &QPushButton::clicked, [item, button, this] {
        if (syncing_)
          return;
        const QVariant held = button->property(kHeldKeysProperty);
        button->setProperty(kHeldKeysProperty, QVariant());
        const bool second = button->property(kDoubleClickProperty).toBool();
        button->setProperty(kDoubleClickProperty, QVariant());
        const Qt::KeyboardModifiers keys =
            held.isValid() ? Qt::KeyboardModifiers(held.toInt()) : QApplication::keyboardModifiers();
        const uint32_t modifiers = Qualifiers(Qt::NoButton, keys, second, false);
        AsCommand(nullptr, item,
                  [item, modifiers] { InjectGadgetEventKW(item, kKWReasonRelease, modifiers); });
      });
      return button;
    }
  }
}

void KWPaletteView::SyncItem(KWItem* item) {
  auto found = widgets_.find(item);
  if (found == widgets_.end())
    return;
  QWidget* widget = found->second;
  syncing_ = true;
  if (auto* canvas = dynamic_cast<ItemCanvas*>(widget)) {
    // Items with an event function, and custom items that ask for it, follow the pointer
    // without a button (hover moves).
    widget->setMouseTracking(item->eventFunc != nullptr ||
                             (item->flags & kKWItemHoverMoves) != 0);
    widget->setCursor(CursorOf(item->cursor));
    canvas->SyncScrollBars();
  } else if (item->cursor != kKWCursorArrow) {
    // A standard widget keeps its own pointer (a text field's beam, a splitter's arrows)
    // unless the item names one: the operator bin's buttons show that a click now picks a
    // favourite.
    widget->setCursor(CursorOf(item->cursor));
    widget->setProperty(kItemCursorProperty, true);
  } else if (widget->property(kItemCursorProperty).toBool()) {
    widget->unsetCursor();
    widget->setProperty(kItemCursorProperty, false);
  }
  widget->setEnabled(!item->IsDisabled());
  widget->setVisible((item->flags & kKWItemHidden) == 0);
  if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
    bar->setRange(item->intMin, std::max(item->intMin, item->intMax));
    bar->setValue(std::clamp(item->intValue, item->intMin, std::max(item->intMin, item->intMax)));
  } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
    const bool icons = item->GetTag(kKWTagIconChoices, 0) != 0;
    // Choices replaced by as many others (a settings dialog's lists for another device) are
    // told apart by their texts.
    bool same = box->count() == static_cast<int>(item->choices.size());
    for (int i = 0; same && !icons && i < box->count(); ++i)
      same = box->itemText(i).toStdString() == item->choices[static_cast<size_t>(i)];
    if (!same) {
      box->clear();
      for (const std::string& choice : item->choices) {
        QPixmap image;
        if (icons && image.load(QString::fromStdString(GetEnvKW().appFolder + "/Data/Images/" +
                                                       choice + ".png")))
          box->addItem(QIcon(image), QString());
        else
          box->addItem(QString::fromStdString(choice));
      }
    }
    QFont font = box->font();
    font.setItalic(item->italic != 0);
    box->setFont(font);
    box->setCurrentIndex(item->intValue - 1);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    // A label set after the window opened (a bin's buttons relabelled for another page); a
    // button showing an icon keeps its label as the tooltip.
    const QString label = QString::fromStdString(item->label);
    if (item->GetTag(kKWTagIcon, 0) == 0 && button->text() != label)
      button->setText(label);
    if (button->isCheckable())
      button->setChecked(item->intValue != 0);
    button->setDown(item->pressed != 0 && !button->isCheckable());
  } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
    spin->setRange(item->intMin, std::max(item->intMin, item->intMax));
    spin->setValue(item->intValue);
  } else if (auto* real = qobject_cast<QDoubleSpinBox*>(widget)) {
    real->setDecimals(static_cast<int>(item->GetTag(kKWTagDigits, 2)));
    real->setRange(item->realMin, std::max(item->realMin, item->realMax));
    real->setValue(item->value);
  } else if (auto* stepped = qobject_cast<QSlider*>(widget);
             stepped != nullptr && item->kind == kKWItemSlider && item->step > 0.0) {
    stepped->setRange(0, SliderStepsKW(item));
    stepped->setValue(SliderPositionOfKW(item, item->value));
    // A centred slider marks where zero lies.
    const bool centred = (item->sliderFlags & kKWSliderCentred) && item->realMin < 0.0 &&
                         item->realMax > 0.0;
    stepped->setTickPosition(centred ? QSlider::TicksBelow : QSlider::NoTicks);
    if (centred)
      stepped->setTickInterval(std::max(1, SliderPositionOfKW(item, 0.0)));
    if (item->sliderFlags & kKWSliderShowValue)
      stepped->setToolTip(QString::fromStdString(SliderValueTextKW(item)));
    ShowSliderReadoutQt(stepped);
  } else if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
    slider->setRange(item->intMin, std::max(item->intMin, item->intMax));
    if (item->kind == kKWItemScroller && item->page > 0)
      slider->setPageStep(item->page);
    slider->setValue(item->intValue);
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    if (edit->text().toStdString() != item->text)
      edit->setText(QString::fromStdString(item->text));
  } else if (auto* editor = qobject_cast<QPlainTextEdit*>(widget)) {
    if (editor->toPlainText().toStdString() != item->text)
      editor->setPlainText(QString::fromStdString(item->text));
    editor->verticalScrollBar()->setValue(item->vScroll.position);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(QString::fromStdString(item->label));
  }
  widget->update();
  syncing_ = false;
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

void SetPictureAreaSourceKW(KWPictureAreaSource source) { gPictureArea = source; }

void ForgetNewPlace(const KWPaletteView* view) {
  std::erase_if(gNewPlaces, [view](const NewPlace& place) { return place.view == view; });
}

void PlaceNewPalettesBesidePictureKW() {
  QWidget* client = AppClientWidgetQt();
  if (client == nullptr || gNewPlaces.empty())
    return;
  const QRect picture = PictureOnScreen(client);
  // Only windows still shown, placed beside another picture than the one shown now.
  std::vector<NewPlace> again;
  for (const NewPlace& place : gNewPlaces)
    if (place.window != nullptr && place.window->isVisible() &&
        place.view->Top() == place.window && place.picture != picture)
      again.push_back(place);
  if (again.empty())
    return;
  // Each goes again in the order they opened, keeping off those placed already and the
  // palettes of earlier steps, not off the places the others are about to leave.
  for (const NewPlace& place : again)
    gAwaitingPlaces.push_back(place.window);
  for (const NewPlace& place : again) {
    std::erase(gAwaitingPlaces, place.window.data());
    if (place.window == nullptr)
      continue;
    const QRect used = place.view->PlaceBesidePicture(place.window);
    const KWRectT<int32_t> frame = place.view->Frame();
    if (frame.width > 0 && frame.height > 0)
      place.window->setGeometry(frame.left, frame.top, std::max(frame.width, 40),
                                std::max(frame.height, 20));
    for (NewPlace& kept : gNewPlaces)
      if (kept.view == place.view)
        kept.picture = used;
  }
  gAwaitingPlaces.clear();
}

std::vector<KWPictureArea> FloatingPaletteAreasKW() {
  std::vector<KWPictureArea> areas;
  QWidget* client = AppClientWidgetQt();
  if (client == nullptr)
    return areas;
  const QWidget* main = client->window();
  const QMargins margins = PaletteFrameMargins(main, main);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible() || dynamic_cast<PaletteWindow*>(window) == nullptr)
      continue;
    const QRect outer = Outer(window, window->geometry(), margins);
    const QPoint corner = client->mapFromGlobal(outer.topLeft());
    areas.push_back({corner.x(), corner.y(), outer.width(), outer.height()});
  }
  return areas;
}
