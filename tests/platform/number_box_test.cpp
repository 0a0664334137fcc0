// The number fields of palettes and dialogs under a German locale, typed into and confirmed
// with Return: the value they take, the text they show after, and whether they said why they
// refused it.

#include "platform/ui/number_box_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

#include <clocale>
#include <memory>
#include <string>

#include "platform/ui/application.h"

namespace {

void NumberBoxKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = {},
         const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(widget, &release);
}

void Type(QWidget* widget, const char* text) {
  for (const QChar c : QString::fromUtf8(text))
    NumberBoxKey(widget, c.toUpper().unicode(), {}, QString(c));
}

TEST(NumberBox, TypedTextsUnderAGermanLocale) {
  KWCApplication app("NumberBoxApp", 1);
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "scripts/setup generates de_DE.UTF-8";
  struct Case {
    const char* typed;
    bool whole;  // an integer field 0 .. 5000 holding 5, else a real one 0 .. 100 holding 0.5
    double value;
    const char* shown;
    bool refused;
  } const cases[] = {
      {"1.8", false, 1.8, "1,80", false},
      {"1,8", false, 1.8, "1,80", false},
      {"-0,25", false, 0.0, "0,00", false},  // below the limit: taken at it
      {"250", false, 100.0, "100,00", false},
      {"1.000", false, 0.5, "1.000", true},  // a thousand or one? kept for mending
      {"abc", false, 0.5, "abc", true},
      {"1.000,5", true, 5.0, "1.000,5", true},  // not whole
      {"1.000.000", true, 5000.0, "5000", false},
      {"1.000", true, 5.0, "1.000", true},
      {"2e3", true, 2000.0, "2000", false},
      {"12", true, 12.0, "12", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::unique_ptr<QAbstractSpinBox> box;
    if (c.whole) {
      auto* integer = new KWIntegerBox;
      integer->setRange(0, 5000);
      integer->setValue(5);
      box.reset(integer);
    } else {
      auto* real = new KWRealBox;
      real->setDecimals(2);
      real->setRange(0.0, 100.0);
      real->setValue(0.5);
      box.reset(real);
    }
    box->show();
    NumberBoxKey(box.get(), Qt::Key_A, Qt::ControlModifier);
    Type(box.get(), c.typed);
    NumberBoxKey(box.get(), Qt::Key_Return);
    const double value = c.whole ? static_cast<KWIntegerBox*>(box.get())->value()
                                 : static_cast<KWRealBox*>(box.get())->value();
    EXPECT_DOUBLE_EQ(value, c.value);
    EXPECT_EQ(box->text().toStdString(), c.shown);
    const std::string message = FieldRefusalTextQt(box.get());
    EXPECT_EQ(message.find(c.typed) != std::string::npos, c.refused) << message;
  }

  // Leaving the field with a refused text keeps the value it had, not one typed on the way
  // ("1.00" before "1.000"), and says why.
  KWRealBox real;
  real.setDecimals(2);
  real.setRange(0.0, 100.0);
  real.setValue(0.5);
  real.show();
  NumberBoxKey(&real, Qt::Key_A, Qt::ControlModifier);
  Type(&real, "1.000");
  QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
  QApplication::sendEvent(&real, &out);
  EXPECT_DOUBLE_EQ(real.value(), 0.5);
  EXPECT_EQ(real.text().toStdString(), "0,50");
  EXPECT_NE(FieldRefusalTextQt(&real).find("1.000"), std::string::npos);
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
