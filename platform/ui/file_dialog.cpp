#include "platform/ui/file_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>
#include <QUrl>

#include <vector>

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

int32_t RunQtDialog(const KWFileDialogRequest& request, KWFileDialogAnswer& answer) {
  QFileDialog dialog(nullptr, QString::fromStdString(request.title),
                     QString::fromStdString(request.folder));
  QStringList filters;
  // Opening footage starts on every picture and movie file that can be read.
  const bool allFootage = request.footageFormats && !request.output &&
                          request.mode != kKWFileDialogSave;
  const qsizetype first = allFootage ? 1 : 0;
  if (allFootage) {
    std::string extensions;
    for (const std::string& extension : GetFootageExtensionsKW())
      extensions += (extensions.empty() ? "" : ";") + extension;
    filters << NameFilter({"All Footage", extensions});
  }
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
  if (allFootage)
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
