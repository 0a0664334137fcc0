// The platform's own file dialog as a user meets it in the started application, on a workspace
// saved in a folder of the user's: Audio > Load lists the sound files the soundtrack reads, and
// the dialogs open beside the workspace (not in the program's folder), as Qt's own dialog with
// no platform dialog looked for first. On an X server (scripts/test-xcb) keys typed while a
// dialog comes up reach no shortcut of the main window.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "palettes/audio_palette.h"
#include "platform/kw/menu.h"
#include "platform/media/audio_clip.h"
#include "platform/media/clip.h"
#include "core/services.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "viewer/view_manager.h"

namespace {

namespace fs = std::filesystem;

// What the dialog showed when it came up.
struct SeenDialog {
  bool shown = false;
  QString folder;
  QStringList filters;
  QString selected;
  bool native = true;
  // The names its view lists in the folder it opened in.
  std::vector<std::string> listed;
};

// The shown file dialog, or null.
QFileDialog* ShownDialog() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible())
      return dialog;
  return nullptr;
}

// Runs `open` (which brings the dialog up and waits in it), looks at the dialog once it is up
// and its folder listed, and cancels it with Escape as a user does.
SeenDialog LookAtDialog(const std::function<void()>& open) {
  SeenDialog seen;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QFileDialog* dialog = ShownDialog();
    if (!dialog)
      return;
    poll.stop();
    seen.shown = true;
    seen.folder = dialog->directory().absolutePath();
    seen.filters = dialog->nameFilters();
    seen.selected = dialog->selectedNameFilter();
    seen.native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
    // The folder is read on a thread of its own: its files come once it is read.
    auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    const auto names = [&] {
      std::vector<std::string> names;
      if (view == nullptr || view->model() == nullptr)
        return names;
      const QModelIndex root = view->rootIndex();
      for (int row = 0; row < view->model()->rowCount(root); ++row)
        names.push_back(view->model()->index(row, 0, root).data().toString().toStdString());
      return names;
    };
    if (QTest::qWaitFor([&] { return !names().empty(); }, 5000))
      seen.listed = names();
    qt_input::KeyClick(dialog, Qt::Key_Escape);
    if (dialog->isVisible())
      dialog->reject();
  });
  poll.start();
  open();
  return seen;
}

bool Has(const std::vector<std::string>& names, const char* name) {
  for (const std::string& listed : names)
    if (listed == name)
      return true;
  return false;
}

bool FilterHas(const QString& filter, const char* pattern) {
  const QString p = QString::fromLatin1(pattern);
  return filter.contains(p + QLatin1Char(' ')) || filter.contains(p + QLatin1Char(')'));
}

class FileDialogAppTest : public started_app::StartedAppTest {
 protected:
  // The example workspace saved in the user's folder of a job, with a sound file and notes
  // beside it.
  std::string Workspace() override {
    job_ = folder_ + "/job";
    fs::create_directories(job_);
    const std::string workspace = job_ + "/shot.vwk";
    fs::copy_file(StartedAppTest::Workspace(), workspace);
    std::ofstream(job_ + "/notes.txt") << "not a sound\n";
    KWClip record = MakeClipKW(kwClipAudio);
    record.format = FindFormatKW("WAVE");
    record.outputFile = job_ + "/tone.wav";
    std::unique_ptr<KWAudioWriter> writer = CreateClipKW(&record);
    std::vector<uint32_t> frames(4410, 0x10001000u);
    if (writer) {
      AddAudioKW(writer.get(), frames.data(), static_cast<int64_t>(frames.size()));
      CloseOutputClipKW(writer.get());
    }
    return workspace;
  }

  std::string job_;
};

// Audio > Load listed only picture and movie kinds (TIFF … MPEG-4) and opened in the program's
// folder: a WAVE file beside the workspace could not be seen.
TEST_F(FileDialogAppTest, AudioLoadListsTheSoundFilesBesideTheWorkspace) {
  ASSERT_TRUE(fs::exists(job_ + "/tone.wav"));
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  ZPAudioPalette* palette = views_->GetAudioPalette();
  ASSERT_NE(palette, nullptr);
  if (!palette->GetPalette()) {
    ASSERT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1);
  }
  QPushButton* load = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    load = qt_input::FindGadget<QPushButton>(ZPAudioPalette::kGadLoad, "Audio");
    return load != nullptr;
  }));

  const SeenDialog seen =
      LookAtDialog([&] { qt_input::Click(load, qt_input::Middle(load)); });
  ASSERT_TRUE(seen.shown) << "no file dialog was shown";
  EXPECT_EQ(seen.folder.toStdString(), fs::canonical(job_).string());
  ASSERT_FALSE(seen.filters.isEmpty());
  EXPECT_EQ(seen.selected, seen.filters.front());
  // Every kind the sound reader takes, and no picture kind.
  for (const std::string& extension : GetSoundExtensionsKW())
    EXPECT_TRUE(FilterHas(seen.selected, ("*." + extension).c_str()))
        << extension << " missing from " << seen.selected.toStdString();
  for (const char* pattern : {"*.wav", "*.aiff", "*.flac", "*.ogg", "*.mp3", "*.caf"})
    EXPECT_TRUE(FilterHas(seen.selected, pattern)) << pattern;
  for (const QString& filter : seen.filters)
    EXPECT_FALSE(FilterHas(filter, "*.tif") || FilterHas(filter, "*.mp4"))
        << filter.toStdString();
  EXPECT_TRUE(Has(seen.listed, "tone.wav"));
  EXPECT_FALSE(Has(seen.listed, "notes.txt"));
  EXPECT_EQ(app_->GetAudio()->IsLoaded(), 0);
}

// File > Open Workspace with no folder remembered opened in the program's folder, after
// loading every picture library to list clip formats it cannot open.
TEST_F(FileDialogAppTest, OpenWorkspaceOpensBesideTheWorkspaceAsQtsOwnDialog) {
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  const SeenDialog seen = LookAtDialog(
      [&] { EXPECT_TRUE(qt_input::ChooseMenuItem({"File", "Open Workspace..."})); });
  ASSERT_TRUE(seen.shown) << "no file dialog was shown";
  EXPECT_EQ(seen.folder.toStdString(), fs::canonical(job_).string());
  EXPECT_FALSE(seen.native) << "a platform dialog is looked for first";
  EXPECT_EQ(seen.filters.size(), 2) << seen.filters.join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(FilterHas(seen.selected, "*.vwk")) << seen.selected.toStdString();
  EXPECT_TRUE(Has(seen.listed, "shot.vwk"));
}

// Keys typed while the dialog comes up, as the window system hands them to the main window that
// still has the keyboard, run none of its shortcuts (End: the last frame).
TEST_F(FileDialogAppTest, KeysTypedWhileADialogComesUpRunNoShortcut) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform == nullptr || std::string(platform).rfind("xcb", 0) != 0 ||
      std::system("command -v xdotool >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs keys typed through an X server (xdotool)";
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  QMainWindow* main = qt_input::MainWindow();
  ASSERT_NE(main, nullptr);
  main->show();
  ASSERT_TRUE(qt_input::ActivateWindowOf(main));
  ZPHostServices* services = GetHostServicesZP();
  ASSERT_NE(services, nullptr);
  const double start = services->GetCurrentFrame();
  QAction* open = qt_input::FindMenuAction({"File", "Open Workspace..."});
  ASSERT_NE(open, nullptr);

  // The key reaches the X server, and waits for the application, busy bringing the dialog up.
  ASSERT_EQ(std::system("xdotool key End"), 0);
  const SeenDialog seen = LookAtDialog([&] { open->trigger(); });
  ASSERT_TRUE(seen.shown);
  ASSERT_TRUE(RunUntil([&] { return ShownDialog() == nullptr; }));
  for (int i = 0; i < 20; ++i)
    RunUntil([] { return true; });
  EXPECT_EQ(services->GetCurrentFrame(), start);
}

}  // namespace
