#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QString>

#include <string>

#include "platform/kw/typed_number.h"

// Internal to platform/ui: the number fields of palettes and dialogs. They read and show
// numbers by the one rule of platform/kw/typed_number.h, not by Qt's locale rules, which take
// a point typed under a comma locale for a group mark ("1.8" became 18, clamped to the
// field's top). A number beyond the field's limits is taken at the nearer limit. A text the
// rule refuses stays in the field after Return, with a message under it, for the user to mend
// or take back with Escape; leaving the field keeps the value it had and shows the message.

template <class Base, class Number>
class KWNumberBox : public Base {
 public:
  // The value follows the text only when the user confirms it: a text typed on its way to
  // one that is refused ("1.00" before "1.000") must not leave its value behind.
  explicit KWNumberBox(QWidget* parent = nullptr) : Base(parent) {
    this->setKeyboardTracking(false);
  }

 protected:
  QValidator::State validate(QString& text, int& pos) const override;
  Number valueFromText(const QString& text) const override;
  QString textFromValue(Number value) const override;
  // Qt's fix-up removes its locale's group marks, which would make a thousand of "1.000".
  void fixup(QString& /*text*/) const override {}
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

using KWRealBox = KWNumberBox<QDoubleSpinBox, double>;
using KWIntegerBox = KWNumberBox<QSpinBox, int>;
template <>
QString KWRealBox::textFromValue(double value) const;
template <>
QString KWIntegerBox::textFromValue(int value) const;
extern template class KWNumberBox<QDoubleSpinBox, double>;
extern template class KWNumberBox<QSpinBox, int>;

// Shows `message` under `field` until the user types there again or for a few seconds, and
// beeps: the way a field tells why it did not take what was typed.
void ShowFieldRefusalQt(QWidget* field, const std::string& message);
void HideFieldRefusalQt(QWidget* field);
// The message shown for `field` now, empty when none is shown (tests).
std::string FieldRefusalTextQt(const QWidget* field);
