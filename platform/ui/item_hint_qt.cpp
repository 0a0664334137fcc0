#include "platform/ui/item_hint.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QObject>
#include <QPoint>
#include <QSlider>
#include <QString>
#include <QToolTip>
#include <QVariant>
#include <QWidget>

#include "platform/ui/main_window_qt.h"
#include "platform/ui/slider_readout_qt.h"

namespace {

// The hint the widget shows now, and whether it is watched for it.
constexpr char kHintProperty[] = "vandrelHint";
constexpr char kWatchedProperty[] = "vandrelHintWatched";
// The tooltip the widget had before its first hint, which it gets back without one.
constexpr char kOwnTipProperty[] = "vandrelOwnTooltip";

QString HintOf(const QWidget* widget) { return widget->property(kHintProperty).toString(); }

// The hint shown at once under `widget`, for the widget `owner` (which holds it).
void ShowHint(QWidget* owner, QWidget* widget) {
  const QString hint = HintOf(owner);
  if (!hint.isEmpty())
    QToolTip::showText(widget->mapToGlobal(QPoint(0, widget->height())), hint, widget);
}

// A field the user types values into: its keyboard is the typing's.
bool IsField(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

// Keeps the hint of `owner` as its tooltip: a slider that shows its value puts the value
// there as it moves or is brought up to date (the readout beside it shows the value anyway).
// A field says it as the user goes to type in it: Tab or a click into it shows it at once
// (after the click's release, which would hide a tooltip shown at the press), until the first
// key typed. It watches the owner, and the line inside a number field, which takes the clicks.
class HintKeeper : public QObject {
 public:
  explicit HintKeeper(QWidget* owner) : QObject(owner), owner_(owner) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::ToolTipChange:
        if (widget == owner_) {
          const QString hint = HintOf(owner_);
          if (!hint.isEmpty() && owner_->toolTip() != hint)
            owner_->setToolTip(hint);
        }
        break;
      case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
          ShowHint(owner_, owner_);
        break;
      }
      case QEvent::MouseButtonRelease:
        if (owner_->hasFocus() || owner_->isAncestorOf(QApplication::focusWidget()))
          ShowHint(owner_, owner_);
        break;
      default: break;
    }
    return false;
  }

 private:
  QWidget* owner_;
};

// A tooltip waits for the pointer to rest, which it never does during a drag: a slider with a
// hint shows it as its handle is taken, until the release.
void Watch(QWidget* widget) {
  if (widget->property(kWatchedProperty).toBool())
    return;
  widget->setProperty(kWatchedProperty, true);
  auto* keeper = new HintKeeper(widget);
  widget->installEventFilter(keeper);
  if (IsField(widget))
    for (QLineEdit* line : widget->findChildren<QLineEdit*>())
      line->installEventFilter(keeper);
  if (auto* slider = qobject_cast<QAbstractSlider*>(widget))
    QObject::connect(slider, &QAbstractSlider::sliderPressed, slider,
                     [slider] { ShowHint(slider, slider); });
}

void SetHint(QWidget* widget, const QString& text) {
  const QString before = HintOf(widget);
  if (text == before)
    return;
  if (before.isEmpty())
    widget->setProperty(kOwnTipProperty, widget->toolTip());
  widget->setProperty(kHintProperty, text);
  Watch(widget);
  widget->setToolTip(text.isEmpty() ? widget->property(kOwnTipProperty).toString() : text);
  if (text.isEmpty() && QToolTip::isVisible() && QToolTip::text() == before)
    QToolTip::hideText();
}

}  // namespace

void SetItemHintKW(KWItem* item, const char* hint) {
  QWidget* widget = item != nullptr ? ItemWidgetQt(item) : nullptr;
  if (widget == nullptr)
    return;
  const QString text = QString::fromUtf8(hint != nullptr ? hint : "");
  SetHint(widget, text);
  // A value typed into the slider's readout changes the channel as a drag does.
  if (QLineEdit* readout = SliderReadoutQt(qobject_cast<QSlider*>(widget)))
    SetHint(readout, text);
}
