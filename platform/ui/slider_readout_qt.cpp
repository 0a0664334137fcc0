#include "platform/ui/slider_readout_qt.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/kw/strings.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/number_box_qt.h"

namespace {

// The slider's property that holds its readout.
constexpr char kReadoutProperty[] = "vandrelSliderReadout";
// "Click to type a value"
constexpr int32_t kTipString = 7320;

// Reads like a label on the palette's background until the user clicks into it; then it is a
// field with the whole value chosen, so that what the user types replaces it.
class SliderReadout : public QLineEdit {
 public:
  SliderReadout(QSlider* slider, KWItem* item, std::function<void()> typed)
      : slider_(slider), item_(item), typed_(std::move(typed)) {
    setFrame(false);
    setFocusPolicy(Qt::ClickFocus);
    // No menu of its own: its pop-up would take the keyboard, and a click in it would end
    // the edit as a click anywhere else does. Keys still cut, copy and paste.
    setContextMenuPolicy(Qt::NoContextMenu);
    if (const char* tip = GetStringKW(kTipString); tip != nullptr && *tip != '\0')
      setToolTip(QString::fromUtf8(tip));
    // A readout the user has not typed into reports nothing when it loses the keyboard.
    QObject::connect(this, &QLineEdit::textEdited, [this] { edited_ = true; });
    QObject::connect(this, &QLineEdit::editingFinished, [this] { Confirm(); });
    // A drag of the slider writes each value it passes.
    QObject::connect(slider, &QAbstractSlider::valueChanged, this, [this] { ShowValue(); });
    QObject::connect(slider, &QObject::destroyed, this, [this] {
      slider_ = nullptr;
      item_ = nullptr;
      hide();
      deleteLater();
    });
    slider->installEventFilter(this);
    ShowValue();
  }

  void ShowValue() {
    if (item_ == nullptr || hasFocus())
      return;
    const QString text = QString::fromStdString(SliderValueTextKW(item_));
    if (this->text() != text)
      setText(text);
    update();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // While the user types here, a press anywhere else (the track too: the drag then starts
    // from the typed value) ends the typing as Return does.
    if (event->type() == QEvent::MouseButtonPress && hasFocus() && watched->isWidgetType() &&
        watched != this) {
      Confirm();
    }
    if (watched != slider_)
      return false;
    switch (event->type()) {
      case QEvent::ParentChange:
        // Never a window of its own: without the slider's page it stays hidden.
        setParent(slider_->parentWidget());
        setObjectName(slider_->objectName() + QStringLiteral(".value"));
        Place();
        setVisible(slider_->parentWidget() != nullptr && !slider_->isHidden());
        break;
      case QEvent::Move:
      case QEvent::Resize: Place(); break;
      case QEvent::ShowToParent: setVisible(parentWidget() != nullptr); break;
      case QEvent::HideToParent: hide(); break;
      case QEvent::EnabledChange: setEnabled(slider_->isEnabled()); break;
      default: break;
    }
    return false;
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    QLineEdit::mouseReleaseEvent(event);
    // The click that began the edit chooses the whole value, unless it dragged over a part.
    if (chooseAll_ && !hasSelectedText())
      selectAll();
    chooseAll_ = false;
  }

  void keyPressEvent(QKeyEvent* event) override {
    HideFieldRefusalQt(this);
    switch (event->key()) {
      case Qt::Key_Escape:
        edited_ = false;
        GiveBackKeyboard();
        ShowValue();
        event->accept();
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // The edit ends here: the palette's window has nothing to do with this Return.
        QLineEdit::keyPressEvent(event);
        event->accept();
        return;
      default: QLineEdit::keyPressEvent(event); return;
    }
  }

  void focusInEvent(QFocusEvent* event) override {
    setFrame(true);
    chooseAll_ = event->reason() == Qt::MouseFocusReason;
    // Presses elsewhere are heard only while the user types here.
    QApplication::instance()->installEventFilter(this);
    QLineEdit::focusInEvent(event);
  }

  void focusOutEvent(QFocusEvent* event) override {
    QApplication::instance()->removeEventFilter(this);
    QLineEdit::focusOutEvent(event);
    // Qt reports the end of the edit only for a text it changed; a readout the user typed
    // the same text into again still ends its edit here.
    Confirm();
    setFrame(false);
    ShowValue();
  }

  void paintEvent(QPaintEvent* event) override {
    if (hasFocus())
      return QLineEdit::paintEvent(event);
    // Out of an edit it is the slider's label: text only, in the colour of the page's text.
    QPainter painter(this);
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(palette().color(group, QPalette::WindowText));
    const QRect area = contentsRect().adjusted(2, 0, -2, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  void Place() {
    if (slider_ == nullptr || item_ == nullptr)
      return;
    const int spacing = GetStyleMetricKW(kKWMetricGadgetSpacing);
    const int width = std::max(0, SliderReadoutWidthKW(item_) - spacing);
    setGeometry(slider_->x() + slider_->width() + spacing, slider_->y(), width,
                slider_->height());
  }

  void Confirm() {
    if (!edited_ || item_ == nullptr) {
      GiveBackKeyboard();
      ShowValue();
      return;
    }
    edited_ = false;
    double value = 0.0;
    std::string refusal;
    const bool number = SliderValueFromTextKW(item_, text().toStdString(), &value, &refusal);
    GiveBackKeyboard();
    if (!number) {
      // Not a number: the readout shows again the value that stands, which nothing changed,
      // and says why.
      ShowValue();
      ShowFieldRefusalQt(this, refusal);
      return;
    }
    item_->value = value;
    item_->intValue =
        static_cast<int32_t>(std::lround(std::clamp(value, -2147483648.0, 2147483647.0)));
    if (slider_ != nullptr) {
      // The track follows without reporting a move of its own: the typed value is the edit.
      const QSignalBlocker quiet(slider_);
      slider_->setValue(SliderPositionOfKW(item_, value));
      slider_->update();
    }
    ShowValue();
    // Last: the owner's answer may rebuild the palette, and with it this readout's item.
    if (typed_)
      typed_();
  }

  void GiveBackKeyboard() {
    if (!hasFocus())
      return;
    const QSignalBlocker quiet(this);
    clearFocus();
    setFrame(false);
  }

  QSlider* slider_;
  KWItem* item_;
  std::function<void()> typed_;
  bool edited_ = false;
  bool chooseAll_ = false;
};

SliderReadout* ReadoutOf(const QSlider* slider) {
  if (slider == nullptr)
    return nullptr;
  const QVariant held = slider->property(kReadoutProperty);
  return dynamic_cast<SliderReadout*>(held.value<QPointer<QObject>>().data());
}

}  // namespace

void AttachSliderReadoutQt(QSlider* slider, KWItem* item, std::function<void()> typed) {
  if (slider == nullptr || item == nullptr || SliderReadoutWidthKW(item) == 0)
    return;
  auto* readout = new SliderReadout(slider, item, std::move(typed));
  slider->setProperty(kReadoutProperty, QVariant::fromValue(QPointer<QObject>(readout)));
}

void ShowSliderReadoutQt(QSlider* slider) {
  if (SliderReadout* readout = ReadoutOf(slider))
    readout->ShowValue();
}

QLineEdit* SliderReadoutQt(const QSlider* slider) { return ReadoutOf(slider); }
