#include "platform/ui/number_box_qt.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QToolTip>

namespace {

constexpr char kBalloonName[] = "vandrelFieldRefusal";
constexpr char kBalloonField[] = "vandrelRefusedField";
constexpr int kBalloonMs = 6000;

kw::TypedNumberRefusal ReadAs(std::string_view text, double* value) {
  return kw::ReadTypedNumber(text, value);
}
kw::TypedNumberRefusal ReadAs(std::string_view text, int* value) {
  return kw::ReadTypedInteger(text, value);
}

// The number in a box's text: without its prefix and its unit, which the user may have typed
// without the space before it.
QString Bare(const QString& prefix, const QString& suffix, QString text) {
  text = text.trimmed();
  if (!prefix.isEmpty() && text.startsWith(prefix.trimmed()))
    text.remove(0, prefix.trimmed().size());
  if (!suffix.isEmpty() && text.endsWith(suffix.trimmed()))
    text.chop(suffix.trimmed().size());
  return text;
}

template <class Box, class Number>
kw::TypedNumberRefusal Read(const Box& box, const QString& text, Number* value) {
  return ReadAs(Bare(box.prefix(), box.suffix(), text).toStdString(), value);
}

// Shows why the box's text is refused; false when it reads.
template <class Base, class Number>
bool Refuse(KWNumberBox<Base, Number>* box) {
  Number value{};
  const QString text = box->text();
  const kw::TypedNumberRefusal why = Read(*box, text, &value);
  if (why == kw::TypedNumberRefusal::kNone)
    return false;
  const std::string bare = Bare(box->prefix(), box->suffix(), text).toStdString();
  ShowFieldRefusalQt(box, kw::TypedNumberMessage(bare, why));
  return true;
}

QLabel* BalloonOf(const QWidget* field) {
  return field->window()->findChild<QLabel*>(kBalloonName, Qt::FindDirectChildrenOnly);
}

}  // namespace

template <class Base, class Number>
QValidator::State KWNumberBox<Base, Number>::validate(QString& text, int& /*pos*/) const {
  // What does not read yet may be on its way to a number ("-", "1e"): it is typed, and
  // refused with a message only when confirmed.
  Number number{};
  return Read(*this, text, &number) == kw::TypedNumberRefusal::kNone ? QValidator::Acceptable
                                                                     : QValidator::Intermediate;
}

template <class Base, class Number>
Number KWNumberBox<Base, Number>::valueFromText(const QString& text) const {
  Number number = this->value();
  Read(*this, text, &number);
  return number;
}

template <>
QString KWNumberBox<QDoubleSpinBox, double>::textFromValue(double number) const {
  return QString::fromStdString(kw::FormatFixedTyped(number, decimals()));
}

template <>
QString KWNumberBox<QSpinBox, int>::textFromValue(int number) const {
  return QString::number(number);
}

// Return on a refused text keeps it for mending: the box keeps the key from its dialog too.
template <class Base, class Number>
void KWNumberBox<Base, Number>::keyPressEvent(QKeyEvent* event) {
  HideFieldRefusalQt(this);
  const bool confirms = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (confirms && Refuse(this)) {
    event->accept();
    return;
  }
  Base::keyPressEvent(event);
}

// Leaving a box with a refused text keeps its value; a window going away says nothing.
template <class Base, class Number>
void KWNumberBox<Base, Number>::focusOutEvent(QFocusEvent* event) {
  if (this->isVisible())
    Refuse(this);
  Base::focusOutEvent(event);
}

template class KWNumberBox<QDoubleSpinBox, double>;
template class KWNumberBox<QSpinBox, int>;

void ShowFieldRefusalQt(QWidget* field, const std::string& message) {
  if (field == nullptr)
    return;
  QLabel* balloon = BalloonOf(field);
  if (balloon == nullptr) {
    // A window of its own, owned by the field's window and going with it.
    balloon = new QLabel(field->window(), Qt::ToolTip);
    balloon->setObjectName(kBalloonName);
    balloon->setPalette(QToolTip::palette());
    balloon->setFont(QToolTip::font());
    balloon->setAutoFillBackground(true);
    balloon->setFrameStyle(QFrame::Box | QFrame::Plain);
    balloon->setMargin(3);
    auto* timer = new QTimer(balloon);
    timer->setSingleShot(true);
    timer->setInterval(kBalloonMs);
    QObject::connect(timer, &QTimer::timeout, balloon, &QWidget::hide);
  }
  balloon->setProperty(kBalloonField, QVariant::fromValue(static_cast<QObject*>(field)));
  balloon->setText(QString::fromStdString(message));
  balloon->adjustSize();
  balloon->move(field->mapToGlobal(QPoint(0, field->height())));
  balloon->show();
  balloon->raise();
  if (auto* timer = balloon->findChild<QTimer*>())
    timer->start();
  QApplication::beep();
}

void HideFieldRefusalQt(QWidget* field) {
  if (QLabel* balloon = field != nullptr ? BalloonOf(field) : nullptr)
    balloon->hide();
}

std::string FieldRefusalTextQt(const QWidget* field) {
  const QLabel* balloon = field != nullptr ? BalloonOf(field) : nullptr;
  if (balloon == nullptr || !balloon->isVisible() ||
      balloon->property(kBalloonField).value<QObject*>() != field)
    return {};
  return balloon->text().toStdString();
}
