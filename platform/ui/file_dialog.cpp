#include "platform/ui/file_dialog.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileDialog>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <vector>

#include "platform/media/audio_clip.h"
#include "platform/media/clip.h"
#include "platform/media/format_module.h"
#include "platform/ui/modal_scope.h"

namespace {

KWFileDialogSink* _sink = nullptr;

// "Description (*.a *.b)", the form Qt's name filters take.
QString NameFilter(const KWFileDialogFilter& filter) {
  QStringList patterns;
  for (const QString& extension :
       QString::fromStdString(filter.extensions).split(';', Qt::SkipEmptyParts))
    patterns << QStringLiteral("*.") + extension.trimmed();
  return QString::fromStdString(filter.description) + QStringLiteral(" (") +
         patterns.join(' ') + QStringLiteral(")");
}

// Keys the user typed while the dialog was coming up were meant for it, not for the windows
// behind: their shortcuts (play, markers, keys) must not run. Until the dialog closes, key and
// shortcut events for anything outside it are dropped, whichever window the window system
// delivered them to before the dialog had the keyboard.
class KeysStayWithDialog : public QObject {
 public:
  explicit KeysStayWithDialog(const QObject* dialog) : dialog_(dialog) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~KeysStayWithDialog() override { QCoreApplication::instance()->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
        break;
      default:
        return false;
    }
    // A window hands its keys on to its widgets, which are judged then; a popup (the file
    // name's completions, a list opened) is the dialog's, as nothing else can open one now.
    if (watched->isWindowType())
      return false;
    if (auto* widget = qobject_cast<QWidget*>(watched);
        widget != nullptr && widget->window()->windowType() == Qt::Popup)
      return false;
    for (const QObject* at = watched; at != nullptr; at = at->parent())
      if (at == dialog_)
        return false;
    return true;
  }

 private:
  const QObject* dialog_;
};

// The folder the dialog opens in: the request's, or, where that is gone, the nearest folder
// above it that is there (Qt would open its own working folder, the program's).
QString StartFolder(const std::string& folder) {
  QString path = QDir::cleanPath(QString::fromStdString(folder));
  while (!folder.empty() && !QFileInfo(path).isDir()) {
    const QString up = QFileInfo(path).absolutePath();
    if (up == path)
      break;
    path = up;
  }
  return !folder.empty() && QFileInfo(path).isDir() ? path : QDir::homePath();
}

int32_t RunQtDialog(const KWFileDialogRequest& request, KWFileDialogAnswer& answer) {
  QFileDialog dialog(nullptr, QString::fromStdString(request.title),
                     StartFolder(request.folder));
  const KeysStayWithDialog keys(&dialog);
  // Qt's own dialog: a platform dialog would be looked for over D-Bus first (seconds where no
  // portal answers), and would lose the recent folders and format choice offered here.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  QStringList filters;
  // Opening footage starts on every picture and movie file that can be read.
  const bool allFootage = request.footageFormats && !request.output &&
                          request.mode != kKWFileDialogSave;
  // Choosing a sound file starts on every kind the sound reader takes.
  const bool allSound = request.soundFormats && !allFootage;
  const qsizetype first = allFootage || allSound ? 1 : 0;
  const auto joined = [](const std::vector<std::string>& extensions) {
    std::string list;
    for (const std::string& extension : extensions)
      list += (list.empty() ? "" : ";") + extension;
    return list;
  };
  if (allFootage)
    filters << NameFilter({"All Footage", joined(GetFootageExtensionsKW())});
  else if (allSound)
    filters << NameFilter({"Sound Files", joined(GetSoundExtensionsKW())});
  for (const KWFileDialogFilter& filter : request.filters)
    filters << NameFilter(filter);
  // The clip formats follow the request's own types; picking one chooses the output format.
  std::vector<const KWFormatDesc*> formats;
  QString formatFilter;
  if (request.chooseFormat)
    for (int32_t i = 0; i < CountFormatsKW(); ++i) {
      const KWFormatDesc* format = GetFormatKW(i);
      if (!(GetImportPropertiesKW(format) & kwFormatWritesVideo))
        continue;
      formats.push_back(format);
      filters << NameFilter({format->name, format->extensions});
      if (format == request.format)
        formatFilter = filters.back();
    }
  filters << QStringLiteral("All Files (*)");
  dialog.setNameFilters(filters);
  if (first > 0)
    dialog.selectNameFilter(filters.front());
  else if (!formatFilter.isEmpty())
    dialog.selectNameFilter(formatFilter);
  switch (request.mode) {
    case kKWFileDialogImport: dialog.setFileMode(QFileDialog::ExistingFiles); break;
    case kKWFileDialogSave:
      dialog.setFileMode(QFileDialog::AnyFile);
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      break;
    default: dialog.setFileMode(QFileDialog::ExistingFile); break;
  }
  if (!request.fileName.empty())
    dialog.selectFile(QString::fromStdString(request.fileName));
  QList<QUrl> recent;
  for (auto it = request.recentPaths.rbegin(); it != request.recentPaths.rend(); ++it)
    recent << QUrl::fromLocalFile(QString::fromStdString(*it));
  if (!recent.isEmpty())
    dialog.setSidebarUrls(dialog.sidebarUrls() + recent);

  KWModalScope modal;
  if (dialog.exec() != QDialog::Accepted)
    return 0;
  for (const QString& file : dialog.selectedFiles())
    answer.files.push_back(file.toStdString());
  const qsizetype picked = filters.indexOf(dialog.selectedNameFilter()) - first;
  const qsizetype formatIndex = picked - static_cast<qsizetype>(request.filters.size());
  if (formatIndex >= 0 && formatIndex < static_cast<qsizetype>(formats.size()))
    answer.format = formats[static_cast<size_t>(formatIndex)];
  answer.filter = picked >= 0 && picked < static_cast<qsizetype>(request.filters.size())
                      ? static_cast<int32_t>(picked)
                      : -1;
  return answer.files.empty() ? 0 : 1;
}

}  // namespace

KWFileDialogSink* SetFileDialogSinkKW(KWFileDialogSink* sink) {
  KWFileDialogSink* previous = _sink;
  _sink = sink;
  return previous;
}

int32_t RunFileDialogKW(const KWFileDialogRequest& request, KWFileDialogAnswer& answer) {
  answer = KWFileDialogAnswer();
  answer.format = request.format;
  int32_t confirmed = 0;
  // An installed sink answers even beside a user interface, so scripted runs never block.
  if (_sink)
    confirmed = _sink->Answer(request, answer);
  else if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    confirmed = RunQtDialog(request, answer);
  if (confirmed && !answer.files.empty())
    return 1;
  answer = KWFileDialogAnswer();
  answer.format = request.format;
  return 0;
}
