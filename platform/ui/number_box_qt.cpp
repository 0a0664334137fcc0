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

template <class Box, class Number>
QValidator::State Validate(const Box& box, const QString& text) {
  // What does not read yet may be on its way to a number ("-", "1e"): it is typed, and
  // refused with a message only when confirmed.
  Number value{};
  return Read(box, text, &value) == kw::TypedNumberRefusal::kNone ? QValidator::Acceptable
                                                                  : QValidator::Intermediate;
}

// Shows why the box's text is refused; false when it reads.
template <class Box, class Number>
bool Refuse(Box* box) {
  Number value{};
  const QString text = box->text();
  const kw::TypedNumberRefusal why = Read(*box, text, &value);
  if (why == kw::TypedNumberRefusal::kNone)
    return false;
  const std::string bare = Bare(box->prefix(), box->suffix(), text).toStdString();
  ShowFieldRefusalQt(box, kw::TypedNumberMessage(bare, why));
  return true;
}

bool Confirms(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Return on a refused text keeps it for mending: the box keeps the key from its dialog too.
template <class Box, class Number>
bool KeyRefused(Box* box, QKeyEvent* event) {
  HideFieldRefusalQt(box);
  if (!Confirms(event) || !Refuse<Box, Number>(box))
    return false;
  event->accept();
  return true;
}

// Leaving a box with a refused text keeps its value; a window going away says nothing.
template <class Box, class Number>
void LeftRefused(Box* box) {
  if (box->isVisible())
    Refuse<Box, Number>(box);
}

QLabel* BalloonOf(const QWidget* field) {
  return field->window()->findChild<QLabel*>(kBalloonName, Qt::FindDirectChildrenOnly);
}

}  // namespace

QValidator::State KWRealBox::validate(QString& text, int& /*pos*/) const {
  return Validate<KWRealBox, double>(*this, text);
}

double KWRealBox::valueFromText(const QString& text) const {
  double number = value();
  Read(*this, text, &number);
  return number;
}

QString KWRealBox::textFromValue(double number) const {
  return QString::fromStdString(kw::FormatFixedTyped(number, decimals()));
}

void KWRealBox::keyPressEvent(QKeyEvent* event) {
  if (!KeyRefused<KWRealBox, double>(this, event))
    QDoubleSpinBox::keyPressEvent(event);
}

void KWRealBox::focusOutEvent(QFocusEvent* event) {
  LeftRefused<KWRealBox, double>(this);
  QDoubleSpinBox::focusOutEvent(event);
}

QValidator::State KWIntegerBox::validate(QString& text, int& /*pos*/) const {
  return Validate<KWIntegerBox, int>(*this, text);
}

int KWIntegerBox::valueFromText(const QString& text) const {
  int number = value();
  Read(*this, text, &number);
  return number;
}

QString KWIntegerBox::textFromValue(int number) const { return QString::number(number); }

void KWIntegerBox::keyPressEvent(QKeyEvent* event) {
  if (!KeyRefused<KWIntegerBox, int>(this, event))
    QSpinBox::keyPressEvent(event);
}

void KWIntegerBox::focusOutEvent(QFocusEvent* event) {
  LeftRefused<KWIntegerBox, int>(this);
  QSpinBox::focusOutEvent(event);
}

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
