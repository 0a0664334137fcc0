#include "platform/ui/item_hint.h"

#include <QAbstractSlider>
#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QToolTip>
#include <QVariant>
#include <QWidget>

#include "platform/ui/main_window_qt.h"

namespace {

// The hint the widget shows now, and whether it is watched for it.
constexpr char kHintProperty[] = "vandrelHint";
constexpr char kWatchedProperty[] = "vandrelHintWatched";
// The tooltip the widget had before its first hint, which it gets back without one.
constexpr char kOwnTipProperty[] = "vandrelOwnTooltip";

QString HintOf(const QWidget* widget) { return widget->property(kHintProperty).toString(); }

// Keeps the hint as the widget's tooltip: a slider that shows its value puts the value there
// as it moves or is brought up to date (the readout beside it shows the value anyway).
class HintKeeper : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ToolTipChange) {
      auto* widget = static_cast<QWidget*>(watched);
      const QString hint = HintOf(widget);
      if (!hint.isEmpty() && widget->toolTip() != hint)
        widget->setToolTip(hint);
    }
    return false;
  }
};

// A tooltip waits for the pointer to rest, which it never does during a drag: a slider with a
// hint shows it as its handle is taken, until the release.
void Watch(QWidget* widget) {
  if (widget->property(kWatchedProperty).toBool())
    return;
  widget->setProperty(kWatchedProperty, true);
  widget->installEventFilter(new HintKeeper(widget));
  if (auto* slider = qobject_cast<QAbstractSlider*>(widget))
    QObject::connect(slider, &QAbstractSlider::sliderPressed, slider, [slider] {
      const QString hint = HintOf(slider);
      if (!hint.isEmpty())
        QToolTip::showText(slider->mapToGlobal(QPoint(0, slider->height())), hint, slider);
    });
}

}  // namespace

void SetItemHintKW(KWItem* item, const char* hint) {
  QWidget* widget = item != nullptr ? ItemWidgetQt(item) : nullptr;
  if (widget == nullptr)
    return;
  const QString text = QString::fromUtf8(hint != nullptr ? hint : "");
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
