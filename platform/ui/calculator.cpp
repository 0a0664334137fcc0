/*
 * Gets one number, from an installed sink or else from a modal Qt dialog, and writes it out only
 * after confirmation. DisplayCalculatorKW orders the limits, lets one of the two sources answer,
 * then checks and clamps the result in one place, so a sink's answer meets the same limits as a
 * person's.
 */
#include "platform/ui/calculator.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ui/main_window_qt.h"
#include "platform/ui/modal_scope.h"
#include "platform/ui/number_box_qt.h"

namespace {

// Borrowed: whoever installs a sink must take it out before destroying it.
KWCalculatorSink* gSink = nullptr;

// Asks a person; false when cancelled or no one can be asked.
bool AskPerson(const KWCalculatorRequest& request, double low, double high, double* entered) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return false;
  QDialog dialog(DialogParentQt());
  dialog.setWindowTitle(QString::fromStdString(request.title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* field = new KWRealBox(&dialog);
  field->setDecimals(std::clamp(request.decimals, 0, 12));
  field->setRange(low, high);
  if (!request.suffix.empty())
    field->setSuffix(QString::fromStdString(" " + request.suffix));
  field->setValue(std::clamp(request.value, low, high));
  field->selectAll();
  layout->addWidget(field);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  // The default button takes Return and the keypad's Enter; QDialog maps Escape to reject.
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  field->setFocus();
  KWModalScope modal;
  if (dialog.exec() != QDialog::Accepted)
    return false;
  *entered = field->value();
  return true;
}

}  // namespace

KWCalculatorSink* SetCalculatorSinkKW(KWCalculatorSink* sink) {
  KWCalculatorSink* previous = gSink;
  gSink = sink;
  return previous;
}

int32_t DisplayCalculatorKW(const KWCalculatorRequest& request, double* value) {
  if (value == nullptr)
    return 0;
  double low = request.minimum;
  double high = request.maximum;
  // std::clamp needs its bounds in order, here and in AskPerson. Limits 10 and 2 become 2 and 10,
  // so an entry of 15 comes back as 10.
  if (low > high)
    std::swap(low, high);
  double entered = request.value;
  // The sink gets the request as it came, with limits possibly reversed. `entered` starts as
  // request.value, so a sink that confirms without setting it returns that value, clamped.
  const bool confirmed =
      gSink != nullptr ? gSink->Answer(request, entered) != 0 : AskPerson(request, low, high, &entered);
  if (!confirmed || !std::isfinite(entered))
    return 0;
  *value = std::clamp(entered, low, high);
  return 1;
}
