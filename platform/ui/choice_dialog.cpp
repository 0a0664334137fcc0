/*
 * Asks for one of several choices in a modal Qt dialog built afresh on each call. A request
 * without choices is refused first; an installed sink then answers before Qt is touched, and
 * without a widget application the call ends as cancelled. Otherwise a button group holds the
 * radio buttons under their choice ids, and its checked button is the state that the summary line,
 * the double-click filter and the final answer share.
 */
#include "platform/ui/choice_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/main_window_qt.h"
#include "platform/ui/modal_scope.h"

namespace {

KWChoiceDialogSink* _choiceSink = nullptr;

// Confirms the dialog when one of its choices is double-clicked.
class DoubleClickAccept : public QObject {
 public:
  // Parented to the dialog, so the filter is deleted along with it.
  explicit DoubleClickAccept(QDialog* dialog) : QObject(dialog), dialog_(dialog) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonDblClick)
      return QObject::eventFilter(watched, event);
    if (auto* button = qobject_cast<QRadioButton*>(watched)) {
      // Checking comes before accepting because the answer is read from the group's checked button
      // once exec returns. Returning true keeps the event from the button.
      button->setChecked(true);
      dialog_->accept();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QDialog* dialog_;
};

}  // namespace

KWChoiceDialogSink* SetChoiceDialogSinkKW(KWChoiceDialogSink* sink) {
  KWChoiceDialogSink* previous = _choiceSink;
  _choiceSink = sink;
  return previous;
}

int32_t RunChoiceDialogKW(const KWChoiceDialogRequest& request, int32_t& chosen) {
  if (request.choices.empty())
    return 0;
  if (_choiceSink)
    return _choiceSink->Answer(request, chosen) ? 1 : 0;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return 0;

  QDialog dialog(DialogParentQt());
  dialog.setWindowTitle(QString::fromStdString(request.title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* intro = new QLabel(QString::fromStdString(request.introduction), &dialog);
  intro->setWordWrap(true);
  layout->addWidget(intro);

  auto* group = new QButtonGroup(&dialog);
  group->setExclusive(true);
  auto* doubleClick = new DoubleClickAccept(&dialog);
  bool checked = false;
  for (const KWChoice& choice : request.choices) {
    auto* button = new QRadioButton(QString::fromStdString(choice.label), &dialog);
    button->installEventFilter(doubleClick);
    group->addButton(button, choice.id);
    layout->addWidget(button);
    auto* description = new QLabel(QString::fromStdString(choice.description), &dialog);
    description->setWordWrap(true);
    description->setIndent(24);
    layout->addWidget(description);
    if (choice.id == request.initial) {
      button->setChecked(true);
      checked = true;
    }
  }
  // No id matched; a first choice exists because an empty list was turned away above.
  if (!checked)
    group->button(request.choices.front().id)->setChecked(true);

  // What OK does is said in words beside it, so that a choice kept from an earlier time is
  // not taken unnoticed.
  if (!request.summary.empty()) {
    auto* summary = new QLabel(&dialog);
    summary->setObjectName(QStringLiteral("ChoiceSummary"));
    summary->setWordWrap(true);
    QFont bold = summary->font();
    bold.setBold(true);
    summary->setFont(bold);
    // Taken from the group and not from the request: with choices 1 and 2 and a requested id of 9,
    // choice 1 is checked and counts as the initial one.
    const int32_t initial = group->checkedId();
    const auto show = [&request, group, summary, initial] {
      const int32_t id = group->checkedId();
      const std::string& format =
          id == initial && !request.initialSummary.empty() ? request.initialSummary
                                                           : request.summary;
      std::string label;
      for (const KWChoice& choice : request.choices)
        if (choice.id == id)
          label = choice.label;
      std::string text = format;
      // Plain replacement of the first "%s", not a printf format, so other percent signs stay as
      // they are: "Use %s" with the label "Fast" becomes "Use Fast".
      if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, label);
      summary->setText(QString::fromStdString(text));
    };
    show();
    // A change of choice toggles one button off and another on; reacting to the one turned on
    // writes the line once, with the new id already checked.
    QObject::connect(group, &QButtonGroup::idToggled, summary, [show](int, bool on) {
      if (on)
        show();
    });
    layout->addWidget(summary);
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  if (!request.okText.empty())
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromStdString(request.okText));
  if (!request.cancelText.empty())
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromStdString(request.cancelText));
  // The default button takes Return and the keypad's Enter; QDialog maps Escape to reject.
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);

  KWModalScope modal;
  if (dialog.exec() != QDialog::Accepted)
    return 0;
  chosen = group->checkedId();
  return 1;
}
