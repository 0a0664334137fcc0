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
#include "platform/ui/palette_view_qt.h"
#include "platform/ui/slider_readout_qt.h"
#include "platform/ui/slider_keyboard_qt.h"
#include "platform/ui/splitter.h"

namespace {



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

void ForgetItemWidgetQt(QWidget* widget) {
  if (auto* canvas = dynamic_cast<ItemCanvas*>(widget))
    canvas->Forget();
}

void KWPaletteView::RebuildItems() {
  if (page_ == nullptr)
    return;
  for (auto& [item, widget] : widgets_) {
    ForgetItemWidgetQt(widget);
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
