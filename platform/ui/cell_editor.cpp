#include "platform/ui/cell_editor.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

#include <algorithm>
#include <utility>

struct KWCCellEditor::Impl {
  Listener* listener = nullptr;
  bool editing = false;
  std::string original;
  QPointer<QLineEdit> field;
};

namespace {

// Escape gives the edit up; the field itself takes every other key.
class EscapeFilter : public QObject {
 public:
  EscapeFilter(QObject* parent, KWCCellEditor* editor) : QObject(parent), editor_(editor) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      editor_->Cancel();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  KWCCellEditor* editor_;
};

}  // namespace

KWCCellEditor::KWCCellEditor() : impl_(std::make_unique<Impl>()) {}

KWCCellEditor::~KWCCellEditor() {
  impl_->editing = false;
  impl_->listener = nullptr;
  // The field and its key filter point back here: they go with the editor.
  delete impl_->field.data();
}

void KWCCellEditor::Edit(Listener* listener, int32_t x, int32_t y, int32_t width,
                         int32_t height, const char* text) {
  if (impl_->editing)
    Cancel();
  impl_->listener = listener;
  impl_->editing = true;
  impl_->original = text ? text : "";
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return;
  auto* field = new QLineEdit;
  field->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  field->setAttribute(Qt::WA_DeleteOnClose);
  field->setText(QString::fromStdString(impl_->original));
  field->setGeometry(x, y, std::max(width, 1), std::max(height, 1));
  field->installEventFilter(new EscapeFilter(field, this));
  QObject::connect(field, &QLineEdit::editingFinished, field, [this, field] {
    if (impl_->field == field)
      Accept(field->text().toStdString().c_str());
  });
  impl_->field = field;
  field->show();
  field->activateWindow();
  field->setFocus();
  field->selectAll();
}

bool KWCCellEditor::IsEditing() const { return impl_->editing; }

const std::string& KWCCellEditor::GetOriginalText() const { return impl_->original; }

void KWCCellEditor::Accept(const char* text) {
  if (!impl_->editing)
    return;
  const std::string after = text ? text : "";
  const std::string before = std::exchange(impl_->original, std::string());
  Listener* listener = std::exchange(impl_->listener, nullptr);
  impl_->editing = false;
  if (QLineEdit* field = impl_->field) {
    impl_->field = nullptr;
    field->close();
  }
  if (listener != nullptr)
    listener->CellValueChanged(before.c_str(), after.c_str());
}

void KWCCellEditor::Cancel() {
  if (!impl_->editing)
    return;
  const std::string before = std::exchange(impl_->original, std::string());
  Listener* listener = std::exchange(impl_->listener, nullptr);
  impl_->editing = false;
  if (QLineEdit* field = impl_->field) {
    impl_->field = nullptr;
    field->close();
  }
  if (listener != nullptr)
    listener->CellValueCanceled(before.c_str(), before.c_str());
}
