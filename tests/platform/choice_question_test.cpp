// The three-way question as the user interface asks it: Escape and the window's close button
// mean Cancel, each button's letter answers without Alt, and a question without Cancel cannot
// be dismissed.

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/kw/user_message.h"
#include "platform/ui/application.h"

namespace {

QAbstractButton* Button(QMessageBox* box, const char* text) {
  for (QAbstractButton* button : box->buttons())
    if (button->text().remove('&') == QLatin1String(text))
      return button;
  return nullptr;
}

void Press(QWidget* widget, Qt::Key key, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
}

// Asks `question` and does the steps to it one after the other while it shows. A question
// still open after the last step is ended without an answer, so that a test fails rather than
// waits for ever.
int32_t AskWith(const KWChoiceQuestion& question,
                const std::vector<std::function<void(QMessageBox*)>>& steps) {
  size_t next = 0;
  int idle = 0;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr)
      return;
    // A letter presses its button with a short animation: each step gets a moment.
    if (++idle < 15)
      return;
    idle = 0;
    if (next < steps.size())
      steps[next++](box);
    else
      box->done(0);
  });
  timer.start();
  return AskUserChoiceKW(question);
}

TEST(ChoiceQuestion, EscapeAndClosingCancelAndLettersAnswer) {
  KWCApplication app("ChoiceApp", 1);
  const KWChoiceQuestion question{"Save Changes", "Save a?", "Save", "Don't Save", "Cancel"};
  struct Case {
    const char* what;
    std::function<void(QMessageBox*)> user;
    int32_t answer;
  } cases[] = {
      {"Escape", [](QMessageBox* box) { Press(box, Qt::Key_Escape); }, kKWChoiceCancel},
      {"close button", [](QMessageBox* box) { box->close(); }, kKWChoiceCancel},
      {"d", [](QMessageBox* box) { Press(box, Qt::Key_D, "d"); }, kKWChoiceNo},
      {"s", [](QMessageBox* box) { Press(box, Qt::Key_S, "s"); }, kKWChoiceYes},
      {"Don't Save", [](QMessageBox* box) { Button(box, "Don't Save")->click(); }, kKWChoiceNo},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AskWith(question, {c.user}), c.answer) << c.what;
}

TEST(ChoiceQuestion, WithoutCancelOnlyAnAnswerEndsTheQuestion) {
  KWCApplication app("ChoiceApp", 1);
  const KWChoiceQuestion question{"Save Changes", "Save a?", "Save", "Don't Save", ""};
  bool stillOpen = false;
  const int32_t answer = AskWith(
      question, {[](QMessageBox* box) { Press(box, Qt::Key_Escape); },
                 [](QMessageBox* box) { box->close(); },
                 [&stillOpen](QMessageBox* box) {
                   stillOpen = box->isVisible() && box->buttons().size() == 2;
                   Button(box, "Save")->click();
                 }});
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(answer, kKWChoiceYes);
}

}  // namespace
