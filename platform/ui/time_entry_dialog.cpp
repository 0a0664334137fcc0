/*
 * Builds a one-field dialog on the stack, runs it modally and copies the field's text back to the
 * caller only after acceptance. The widgets made here end up owned by the dialog, so returning
 * frees them with it.
 */
#include "platform/ui/time_entry_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/ui/main_window_qt.h"
#include "platform/ui/modal_scope.h"

int32_t TextEntryDialogKW(const char* name, const char* title, const char* label,
                          int32_t fieldId, std::string& text) {
  // Headless runs (tests, batch rendering) have no application object to own a dialog: the
  // answer is the one a cancelled dialog gives.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return 0;
  QDialog dialog(DialogParentQt());
  dialog.setObjectName(QString::fromUtf8(name ? name : ""));
  dialog.setWindowTitle(QString::fromUtf8(title ? title : ""));
  dialog.setMinimumWidth(TitleBarWidthQt(dialog.windowTitle()));
  auto* field = new QLineEdit(QString::fromStdString(text), &dialog);
  field->setObjectName(QString::number(fieldId));
  // With the whole text selected, the first character typed replaces it.
  field->selectAll();
  auto* form = new QFormLayout();
  form->addRow(new QLabel(QString::fromUtf8(label ? label : ""), &dialog), field);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(form);
  layout->addWidget(buttons);

  // Declared after the dialog, so it is destroyed first; its lifetime covers the event loop that
  // exec runs and ends on either return.
  KWModalScope modal;
  if (dialog.exec() != QDialog::Accepted)
    return 0;
  text = field->text().toStdString();
  return 1;
}
