// Footage in, frames out, as a new user goes through it in the running application: File >
// Open Footage of a numbered PNG run, the run chosen in the Image Sequence dialog, frames of
// it on screen, the workspace saved, File > Render with the output it offers, the progress,
// the files written and the message that names them; vandrel-render of the saved workspace
// writes the same frames.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QFileDialog>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "document/operator.h"
#include "document/output_info.h"
#include "document/route_desc.h"
#include "palettes/output_settings_dlg.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/job.h"
#include "platform/media/clip.h"
#include "platform/media/image_file.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/file_browser_desc.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/bitmap_ptr.h"
#include "tests/support/plain_footage_choice.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "viewer/view.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

namespace {

using started_app::Grab;
using started_app::Rgb;

constexpr int32_t kShotWidth = 48;
constexpr int32_t kShotHeight = 32;
constexpr int32_t kFiles = 10;

// Frame i's picture: every pixel differs from its neighbours and from the other frames', and
// the values run through most of 0 to 255.
void SourcePixel(int32_t i, int32_t x, int32_t y, uint8_t rgb[3]) {
  rgb[0] = static_cast<uint8_t>(x * 5 + i * 20);
  rgb[1] = static_cast<uint8_t>(y * 7 + i * 3 + x);
  rgb[2] = static_cast<uint8_t>(x * y + i * 11 + 204);
}

using started_app::FileOf;

// The RGB of every pixel of a PNG; empty when it cannot be read or has another size.
std::vector<uint8_t> ReadRgb(const std::string& path) {
  KWImageFileInfo info;
  if (!GetImageFileInfoKW(path.c_str(), &info) || info.width != kShotWidth || info.height != kShotHeight)
    return {};
  BitmapPtr bitmap(AllocBitmapKW(kwBitmapRGBA8, kShotWidth, kShotHeight));
  if (!bitmap || !ReadImageFileKW(path.c_str(), bitmap.get()))
    return {};
  std::vector<uint8_t> rgb;
  for (int32_t y = 0; y < kShotHeight; ++y)
    for (int32_t x = 0; x < kShotWidth; ++x)
      for (int32_t c = 0; c < 3; ++c)
        rgb.push_back(bitmap->data[y * bitmap->rowBytes + x * 4 + c]);
  return rgb;
}

std::vector<uint8_t> SourceRgb(int32_t i) {
  std::vector<uint8_t> rgb;
  for (int32_t y = 0; y < kShotHeight; ++y)
    for (int32_t x = 0; x < kShotWidth; ++x) {
      uint8_t p[3];
      SourcePixel(i, x, y, p);
      rgb.insert(rgb.end(), p, p + 3);
    }
  return rgb;
}

// The files of `folder` whose names start with `stem` and a dot, in name order.
std::vector<std::string> FilesOf(const std::string& folder, const std::string& stem) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(stem + ".", 0) == 0 && entry.path().extension() == ".png")
      found.push_back(entry.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

class FootageRenderAppTest : public started_app::StartedAppTest {
 public:
  std::string Workspace() override { return ""; }
  void SetUp() override {
    StartedAppTest::SetUp();
    if (HasFatalFailure())
      return;
    previousDialog_ = SetFileDialogSinkKW(&dialog_);
    previousChoice_ = SetChoiceDialogSinkKW(&choice_);
    previousHook_ = SetModalHookKW(&Drive);
    gSelf = this;
  }
  void TearDown() override {
    gSelf = nullptr;
    SetModalHookKW(previousHook_);
    SetChoiceDialogSinkKW(previousChoice_);
    SetFileDialogSinkKW(previousDialog_);
    if (previousMessages_)
      SetMessageSinkKW(previousMessages_);
    StartedAppTest::TearDown();
  }

  // Presses a gadget of an open dialog with the mouse.
  static void Click(KWCPalette* dialog, uint32_t id) {
    KWPalette* window = dialog->GetPalette();
    QWidget* widget = window ? qt_input::ItemWidget(window->FindItem(id)) : nullptr;
    ASSERT_NE(widget, nullptr) << "gadget " << id;
    qt_input::Click(widget, qt_input::Middle(widget));
  }

  // What a user does in each dialog the application opens.
  static void Drive(KWCPalette* palette) {
    FootageRenderAppTest& self = *gSelf;
    if (auto* render = dynamic_cast<ZPOutputSettingsDlg*>(palette)) {
      ++self.renderDialogs_;
      self.offered_ = render->GetOutputInfo();
      if (self.offered_)
        self.offeredFile_ = self.offered_->GetClip()->outputFile;
      // Frames are rendered at the operator's size: no other size is offered.
      self.offersSize_ = render->GetPalette()->FindItem(ZPOutputSettingsDlg::kSizePreset) &&
                         qt_input::ItemWidget(render->GetPalette()->FindItem(
                             ZPOutputSettingsDlg::kSizePreset)) &&
                         qt_input::ItemWidget(render->GetPalette()->FindItem(
                                                  ZPOutputSettingsDlg::kSizePreset))
                             ->isVisible();
      // Opened, the dialog takes the keyboard and the pointer from the main window.
      if (QWidget* process = qt_input::ItemWidget(
              render->GetPalette()->FindItem(ZPOutputSettingsDlg::kProcessButton)))
        self.dialogActivates_ = !process->window()->testAttribute(Qt::WA_ShowWithoutActivating);
      Click(render, ZPOutputSettingsDlg::kProcessButton);
      if (self.cancelAfter_ > 0) {
        // The user stops the run after a few frames with the same button, then closes.
        for (int32_t i = 0; i < self.cancelAfter_; ++i)
          RunJobsKW();
        Click(render, ZPOutputSettingsDlg::kProcessButton);
        RunJobsKW();
        self.stillOpen_ = render->GetPalette() != nullptr && !render->processInProgress();
        if (render->GetPalette())
          Click(render, ZPOutputSettingsDlg::kCloseButton);
        return;
      }
      for (int32_t i = 0; i < 2000 && render->GetPalette(); ++i) {
        RunJobsKW();
        QApplication::processEvents();
        if (render->processInProgress() && render->GetProgBarEnd() > 0) {
          self.progressEnd_ = render->GetProgBarEnd();
          self.progressTexts_.push_back(render->GetCurProgFrame());
        }
      }
      return;
    }
    // The Image Sequence dialog: the run, at the rate it guessed.
    ++self.sequenceDialogs_;
    Click(palette, ZPSequenceDialogModel::kImportSequence);
    Click(palette, ZPSequenceDialogModel::kOk);
  }

  ZPViewPane* Pane() const { return views_->GetViewerPane(0); }
  ZPView* View() const { return Pane() ? Pane()->GetView() : nullptr; }
  ZPOperator* Shown() const {
    const ZPRouteDesc* route = View() ? View()->GetRoute() : nullptr;
    return route ? route->GetOperator() : nullptr;
  }
  bool Rendered() const {
    ZPViewPlayer* player = View() ? View()->GetPlayer() : nullptr;
    return player && !player->GetPendingRequest() && !player->GetRenderingRequest();
  }
  // The picture as the pane shows it, RGB, the view's title left out (its pixels -1).
  std::vector<int> OnScreen() const {
    std::vector<int> rgb;
    if (!View())
      return rgb;
    Grab grab(Pane()->Gadget()->palette);
    KWRectT<int32_t> title;
    View()->GetTitleRect(&title);
    const int32_t paneLeft = Pane()->Gadget()->left + Pane()->GetRect().left;
    const int32_t paneTop = Pane()->Gadget()->top + Pane()->GetRect().top;
    double ox = 0.0, oy = 0.0;
    View()->DoctoViewCoords(&ox, &oy);
    for (int32_t y = 0; y < kShotHeight; ++y)
      for (int32_t x = 0; x < kShotWidth; ++x) {
        const int32_t vx = static_cast<int32_t>(ox) + x, vy = static_cast<int32_t>(oy) + y;
        const bool inTitle = vx >= title.left - 1 && vx <= title.left + title.width &&
                             vy >= title.top - 1 && vy <= title.top + title.height;
        const int32_t gx = paneLeft + vx, gy = paneTop + vy;
        if (inTitle || !grab.Contains(gx, gy)) {
          rgb.insert(rgb.end(), {-1, -1, -1});
          continue;
        }
        const Rgb c = grab.At(gx, gy);
        rgb.insert(rgb.end(), {c.r, c.g, c.b});
      }
    return rgb;
  }
  // "" when the screen shows frame i's file exactly (the title aside); else the first pixel
  // that differs.
  std::string Mismatch(int32_t i) const {
    const std::vector<int> shown = OnScreen();
    const std::vector<uint8_t> want = SourceRgb(i);
    if (shown.size() != want.size())
      return "no picture";
    int32_t compared = 0;
    for (size_t k = 0; k < shown.size(); k += 3) {
      if (shown[k] < 0)
        continue;
      ++compared;
      if (shown[k] != want[k] || shown[k + 1] != want[k + 1] || shown[k + 2] != want[k + 2])
        return "pixel " + std::to_string(k / 3) + " shows (" + std::to_string(shown[k]) + ", " +
               std::to_string(shown[k + 1]) + ", " + std::to_string(shown[k + 2]) +
               "), the file holds (" + std::to_string(want[k]) + ", " +
               std::to_string(want[k + 1]) + ", " + std::to_string(want[k + 2]) + ")";
    }
    return compared > kShotWidth * kShotHeight / 2 ? "" : "the title covers the picture";
  }
  void GoToFrame(int32_t frame) {
    ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "First Frame"}));
    for (int32_t i = 0; i < frame; ++i)
      ASSERT_TRUE(qt_input::ChooseMenuItem({"Time", "Next Frame"}));
    app_->GetNotificationManager().ProcessNotifications();
  }
  ::testing::AssertionResult ShowsFile(int32_t i) {
    std::string mismatch;
    if (RunUntil([&] {
          mismatch = Mismatch(i);
          return Rendered() && mismatch.empty();
        }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "frame " << i << ": " << mismatch;
  }

  struct SeenText {
    std::string text;
    int32_t left;
    bool whole;
  };
  std::vector<SeenText> labels_;
  std::vector<int32_t> fieldLefts_;

  static inline FootageRenderAppTest* gSelf = nullptr;
  ScriptedFileDialog dialog_;
  PlainFootageChoice choice_;
  KWRecordingSink messages_;
  KWMessageSink* previousMessages_ = nullptr;
  int32_t sequenceDialogs_ = 0;
  int32_t renderDialogs_ = 0;
  ZPOutputInfo* offered_ = nullptr;
  std::string offeredFile_;
  int32_t progressEnd_ = 0;
  bool offersSize_ = true;
  bool dialogActivates_ = false;
  int32_t cancelAfter_ = 0;
  bool stillOpen_ = false;
  std::vector<std::string> progressTexts_;

 private:
  KWFileDialogSink* previousDialog_ = nullptr;
  KWChoiceDialogSink* previousChoice_ = nullptr;
  KWModalHook previousHook_ = nullptr;
};

TEST_F(FootageRenderAppTest, OpenASequenceSeeItSaveRenderAndGetTheSameFrames) {
  const std::string shots = folder_ + "/shots";
  std::filesystem::create_directories(shots);
  for (int32_t i = 0; i < kFiles; ++i) {
    BitmapPtr picture(AllocBitmapKW(kwBitmapRGBA8, kShotWidth, kShotHeight));
    ASSERT_NE(picture, nullptr);
    for (int32_t y = 0; y < kShotHeight; ++y)
      for (int32_t x = 0; x < kShotWidth; ++x) {
        uint8_t* p = picture->data + y * picture->rowBytes + x * 4;
        SourcePixel(i, x, y, p);
        p[3] = 255;
      }
    ASSERT_EQ(WriteImageFileKW(FileOf(shots, "shot", i + 1).c_str(), picture.get(),
                               FindFormatKW("PNG")),
              1);
  }

  // File > Open Footage of the run's first file; the sequence dialog takes the run.
  dialog_.files = {FileOf(shots, "shot", 1)};
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Open Footage..."}));
  dialog_.files.clear();
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_EQ(sequenceDialogs_, 1);
  ASSERT_TRUE(RunUntil([&] { return Shown() != nullptr; }));
  ASSERT_DOUBLE_EQ(View()->GetZoom(), 1.0);

  // The frames on screen are the files, exactly: frame 0 the first, frame 9 the last.
  for (int32_t frame : {0, 5, 9}) {
    GoToFrame(frame);
    EXPECT_TRUE(ShowsFile(frame));
  }

  // Saved, then rendered with the output File > Render offers.
  const std::string saved = folder_ + "/work/footage.vwk";
  std::filesystem::create_directories(folder_ + "/work");
  dialog_.files = {saved};
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Save Workspace As..."}));
  dialog_.files.clear();
  ASSERT_TRUE(std::filesystem::exists(saved));

  previousMessages_ = SetMessageSinkKW(&messages_);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Render..."}));
  SetMessageSinkKW(previousMessages_);
  previousMessages_ = nullptr;
  ASSERT_EQ(renderDialogs_, 1);
  ASSERT_NE(offered_, nullptr);
  EXPECT_FALSE(offersSize_);
  EXPECT_TRUE(dialogActivates_);
  EXPECT_EQ(std::filesystem::path(offeredFile_).parent_path(), folder_ + "/work");
  // The progress: frame n of ten, the bar's end ten.
  EXPECT_EQ(progressEnd_, kFiles);
  ASSERT_FALSE(progressTexts_.empty());
  EXPECT_NE(progressTexts_.back().find("of 10"), std::string::npos) << progressTexts_.back();

  const std::string stem = std::filesystem::path(offeredFile_).stem().string();
  const std::vector<std::string> written = FilesOf(folder_ + "/work", stem);
  ASSERT_EQ(written.size(), static_cast<size_t>(kFiles)) << stem;
  for (int32_t i = 0; i < kFiles; ++i)
    EXPECT_EQ(ReadRgb(written[static_cast<size_t>(i)]), SourceRgb(i)) << written[i];
  // The last message names the files written.
  ASSERT_FALSE(messages_.Entries().empty());
  const std::string message = messages_.Entries().back().text;
  EXPECT_NE(message.find(written.front()), std::string::npos) << message;
  EXPECT_NE(message.find(std::filesystem::path(written.back()).filename().string()),
            std::string::npos)
      << message;

  // vandrel-render of the saved workspace: the same frames.
  const std::string pattern = folder_ + "/cli.####.png";
  const std::string command = std::string("'") + VANDREL_RENDER_EXE + "' -o '" + pattern +
                              "' '" + saved + "' > '" + folder_ + "/cli.log' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<std::string> cli = FilesOf(folder_, "cli");
  ASSERT_EQ(cli.size(), static_cast<size_t>(kFiles));
  for (int32_t i = 0; i < kFiles; ++i)
    EXPECT_EQ(ReadRgb(cli[static_cast<size_t>(i)]), ReadRgb(written[static_cast<size_t>(i)]))
        << cli[i];
}

// A render stopped from its dialog writes no more frames, and its message says so.
TEST_F(FootageRenderAppTest, StoppingARenderEndsItAndSaysHowFarItGot) {
  const std::string shots = folder_ + "/shots";
  std::filesystem::create_directories(shots);
  BitmapPtr picture(AllocBitmapKW(kwBitmapRGBA8, kShotWidth, kShotHeight));
  ASSERT_NE(picture, nullptr);
  for (int32_t i = 1; i <= kFiles; ++i)
    ASSERT_EQ(WriteImageFileKW(FileOf(shots, "shot", i).c_str(), picture.get(), nullptr), 1);
  dialog_.files = {FileOf(shots, "shot", 1)};
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Open Footage..."}));
  dialog_.files.clear();
  ASSERT_TRUE(RunUntil([&] { return Shown() != nullptr; }));
  const std::string saved = folder_ + "/work/footage.vwk";
  std::filesystem::create_directories(folder_ + "/work");
  dialog_.files = {saved};
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Save Workspace As..."}));
  dialog_.files.clear();
  cancelAfter_ = 3;
  previousMessages_ = SetMessageSinkKW(&messages_);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Render..."}));
  SetMessageSinkKW(previousMessages_);
  previousMessages_ = nullptr;
  EXPECT_TRUE(stillOpen_) << "the dialog stays, stopped, until it is closed";
  const std::string folder = std::filesystem::path(offeredFile_).parent_path().string();
  const std::string stem = std::filesystem::path(offeredFile_).stem().string();
  const size_t written = FilesOf(folder, stem).size();
  EXPECT_GE(written, 1u);
  EXPECT_LT(written, static_cast<size_t>(kFiles));
  ASSERT_FALSE(messages_.Entries().empty());
  const std::string message = messages_.Entries().back().text;
  EXPECT_NE(message.find("stopped after " + std::to_string(written) + " of 10 frames"),
            std::string::npos)
      << message;
}

// A composition over black whose one layer is a red picture named relative to the workspace,
// opened in the window from File > Open Workspace: the layer is found beside the workspace and
// File > Render writes it. With the picture gone, the view still shows what can be made (the
// background), but File > Render fails, says which file could not be read, and writes nothing:
// no frame without the layer passes for the composition.
TEST_F(FootageRenderAppTest, ARenderWithALayerWhoseFileIsGoneFailsAndSaysWhy) {
  const std::string work = folder_ + "/work";
  std::filesystem::create_directories(work);
  const std::string picture = work + "/L0.png";
  BitmapPtr red(AllocBitmapKW(kwBitmapRGBA8, kShotWidth, kShotHeight));
  ASSERT_NE(red, nullptr);
  for (int32_t y = 0; y < kShotHeight; ++y)
    for (int32_t x = 0; x < kShotWidth; ++x) {
      uint8_t* p = red->data + y * red->rowBytes + x * 4;
      p[0] = p[3] = 255;
      p[1] = p[2] = 0;
    }
  ASSERT_EQ(WriteImageFileKW(picture.c_str(), red.get(), FindFormatKW("PNG")), 1);
  const std::string workspace = work + "/comp.vwk";
  std::ofstream(workspace, std::ios::binary)
      << "NewOperator 0x6ed73e76 0x32505a4d 1\n"
         "NewOperator 0x764521a0 0x2b271cba 2\n"
         "SetCurrentOperator 1\n"
         "\tCompositionSettingsExt 48 32 1 1 25 2 0\n"
         "\tNewLayer 1\n"
         "\tMakeConnection 0 0\n"
         "SetCurrentOperator 2\n"
         "\tFilename \"L0.png\" 2 0\n"
         "\tMakeConnection 1 1\n";
  previousMessages_ = SetMessageSinkKW(&messages_);
  const auto open = [&] {
    dialog_.files = {workspace};
    EXPECT_TRUE(qt_input::ChooseMenuItem({"File", "Open Workspace..."}));
    dialog_.files.clear();
    app_->GetNotificationManager().ProcessNotifications();
    return RunUntil([&] { return Shown() != nullptr && Rendered(); });
  };
  const auto centre = [&] {
    const std::vector<int> shown = OnScreen();
    const size_t middle = static_cast<size_t>((kShotHeight / 2 * kShotWidth + kShotWidth / 2) * 3);
    return shown.size() > middle + 2
               ? std::vector<int>(shown.begin() + static_cast<int64_t>(middle),
                                  shown.begin() + static_cast<int64_t>(middle) + 3)
               : std::vector<int>();
  };
  const auto render = [&] {
    renderDialogs_ = 0;
    messages_.Clear();
    EXPECT_TRUE(qt_input::ChooseMenuItem({"File", "Render..."}));
    EXPECT_EQ(renderDialogs_, 1);
    return messages_.Entries().empty() ? KWRecordingSink::Entry{} : messages_.Entries().back();
  };

  ASSERT_TRUE(open());
  EXPECT_TRUE(RunUntil([&] { return centre() == std::vector<int>{255, 0, 0}; }));
  const KWRecordingSink::Entry whole = render();
  EXPECT_EQ(whole.title, "Render finished") << whole.text;
  const std::string stem = std::filesystem::path(offeredFile_).stem().string();
  const std::vector<std::string> written = FilesOf(work, stem);
  ASSERT_EQ(written.size(), 2u) << whole.text;
  for (const std::string& file : written) std::filesystem::remove(file);

  std::filesystem::remove(picture);
  ASSERT_TRUE(open());
  EXPECT_TRUE(RunUntil([&] { return centre() == std::vector<int>{0, 0, 0}; }));
  const KWRecordingSink::Entry failed = render();
  EXPECT_EQ(failed.title, "Render failed") << failed.text;
  EXPECT_NE(failed.text.find("Footage could not be read: " + picture + " (missing)"),
            std::string::npos)
      << failed.text;
  EXPECT_TRUE(FilesOf(work, std::filesystem::path(offeredFile_).stem().string()).empty());
}

// The dialog File > Open Footage shows, as the user sees it: its filters, the one chosen, the
// folder it opens in. The user then presses Escape.
struct SeenFileDialog {
  QStringList filters;
  QString selected;
  QString folder;
};

SeenFileDialog LookAtFileDialog() {
  SeenFileDialog seen;
  bool found = false;
  // The menu item runs the events pending before it opens the dialog: the timer looks until
  // the dialog is there.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QFileDialog* dialog = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* shown = qobject_cast<QFileDialog*>(top); shown && shown->isVisible())
        dialog = shown;
    if (!dialog)
      return;
    poll.stop();
    found = true;
    seen.filters = dialog->nameFilters();
    seen.selected = dialog->selectedNameFilter();
    seen.folder = dialog->directory().absolutePath();
    qt_input::KeyClick(dialog, Qt::Key_Escape);
    if (dialog->isVisible())
      dialog->reject();
  });
  poll.start();
  EXPECT_TRUE(qt_input::ChooseMenuItem({"File", "Open Footage..."}));
  EXPECT_TRUE(found) << "no file dialog was shown";
  return seen;
}

TEST_F(FootageRenderAppTest, OpenFootageListsEveryReadablePictureAndOpensInTheLastFolder) {
  const std::string shots = folder_ + "/pictures";
  std::filesystem::create_directories(shots);
  BitmapPtr picture(AllocBitmapKW(kwBitmapRGBA8, kShotWidth, kShotHeight));
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(WriteImageFileKW((shots + "/still.jpg").c_str(), picture.get(), nullptr), 1);
  dialog_.files = {shots + "/still.jpg"};
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Open Footage..."}));
  dialog_.files.clear();
  ASSERT_TRUE(RunUntil([&] { return Shown() != nullptr; }));

  // The platform's own dialog, as a user meets it next: in the folder of the last file, on
  // the filter of every picture and movie kind.
  SetFileDialogSinkKW(nullptr);
  const SeenFileDialog seen = LookAtFileDialog();
  EXPECT_EQ(seen.folder.toStdString(), shots);
  ASSERT_FALSE(seen.filters.isEmpty());
  EXPECT_EQ(seen.selected, seen.filters.front());
  for (const char* pattern : {"*.png", "*.jpg", "*.jpeg", "*.tif", "*.exr", "*.mov", "*.mp4"})
    EXPECT_TRUE(seen.filters.front().contains(QString::fromLatin1(pattern) + " ") ||
                seen.filters.front().contains(QString::fromLatin1(pattern) + ")"))
        << pattern << " missing from " << seen.filters.front().toStdString();
  EXPECT_FALSE(seen.filters.front().contains(QStringLiteral("*.wav")));
}

// The Image Sequence dialog as it shows: each number field has its label beside it, and no
// text of the dialog is cut.
TEST_F(FootageRenderAppTest, TheSequenceDialogLabelsItsFieldsAndCutsNoText) {
  const std::string shots = folder_ + "/shots";
  std::filesystem::create_directories(shots);
  BitmapPtr picture(AllocBitmapKW(kwBitmapRGBA8, kShotWidth, kShotHeight));
  ASSERT_NE(picture, nullptr);
  for (int32_t i = 1; i <= 3; ++i)
    ASSERT_EQ(WriteImageFileKW(FileOf(shots, "a_long_shot_name_from_the_camera", i).c_str(),
                               picture.get(), nullptr),
              1);
  SetModalHookKW([](KWCPalette* palette) {
    FootageRenderAppTest& self = *gSelf;
    KWPalette* window = palette->GetPalette();
    QWidget* first = window ? qt_input::ItemWidget(window->FindItem(ZPSequenceDialogModel::kFirst))
                            : nullptr;
    ASSERT_NE(first, nullptr);
    QWidget* top = first->window();
    for (QLabel* label : top->findChildren<QLabel*>())
      if (label->isVisible() && !label->text().isEmpty())
        self.labels_.push_back({label->text().toStdString(), label->geometry().left(),
                                label->width() >= label->sizeHint().width()});
    for (QAbstractButton* button : top->findChildren<QAbstractButton*>())
      if (button->isVisible() && !button->text().isEmpty())
        self.labels_.push_back({button->text().toStdString(), button->geometry().left(),
                                button->width() >= button->sizeHint().width()});
    for (uint32_t id : {ZPSequenceDialogModel::kFirst, ZPSequenceDialogModel::kLast,
                        ZPSequenceDialogModel::kLength})
      if (QWidget* field = qt_input::ItemWidget(window->FindItem(id)))
        self.fieldLefts_.push_back(field->mapTo(top, QPoint(0, 0)).x());
    Click(palette, ZPSequenceDialogModel::kCancel);
  });
  dialog_.files = {FileOf(shots, "a_long_shot_name_from_the_camera", 1)};
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Open Footage..."}));
  dialog_.files.clear();
  ASSERT_EQ(fieldLefts_.size(), 3u);
  for (const char* text : {"First frame", "Last frame", "Length", "Frame rate",
                           "Import the image sequence", "Import this image only",
                           "a_long_shot_name_from_the_camera.0001.png"}) {
    const auto seen = std::find_if(labels_.begin(), labels_.end(),
                                   [&](const SeenText& shown) { return shown.text == text; });
    ASSERT_NE(seen, labels_.end()) << "\"" << text << "\" is not shown";
    EXPECT_TRUE(seen->whole) << "\"" << text << "\" is cut";
  }
  // Each field's label stands left of it, after the field before.
  const char* names[] = {"First frame", "Last frame", "Length"};
  for (size_t i = 0; i < 3; ++i) {
    const auto label = std::find_if(labels_.begin(), labels_.end(),
                                    [&](const SeenText& shown) { return shown.text == names[i]; });
    ASSERT_NE(label, labels_.end());
    EXPECT_LT(label->left, fieldLefts_[i]) << names[i];
    if (i > 0) {
      EXPECT_GT(label->left, fieldLefts_[i - 1]) << names[i];
    }
  }
}

// A solid whose red is an expression, opened in the window and rendered with File > Render:
// every frame written holds the expression's value, though the view rendered its first frame
// while the workspace was still being loaded (when no expression runs). With an expression that
// cannot be evaluated the view shows what can be made (the channel at 0), but the render fails
// with the expression's error and writes no frame.
TEST_F(FootageRenderAppTest, EveryFrameRenderedHoldsItsExpressionsValueOrTheRenderFails) {
  const std::string work = folder_ + "/work";
  std::filesystem::create_directories(work);
  previousMessages_ = SetMessageSinkKW(&messages_);
  const auto openAndRender = [&](const std::string& expression) {
    const std::string workspace = work + "/expression.vwk";
    std::ofstream(workspace, std::ios::binary)
        << "NewOperator 0x764521a0 0x2b271cba 1\n"
           "SetCurrentOperator 1\n"
           "\tSolidLayer 48 32 0.2 0.6 1 1 1\n"
           "\tSetSequenceInfo 24 0 2\n"
           "\tSetChannelExpression Color/Red on \""
        << expression << "\"\n\tMakeConnection 0 0\n";
    dialog_.files = {workspace};
    EXPECT_TRUE(qt_input::ChooseMenuItem({"File", "Open Workspace..."}));
    dialog_.files.clear();
    app_->GetNotificationManager().ProcessNotifications();
    EXPECT_TRUE(RunUntil([&] { return Shown() != nullptr && Rendered(); }));
    renderDialogs_ = 0;
    messages_.Clear();
    EXPECT_TRUE(qt_input::ChooseMenuItem({"File", "Render..."}));
    EXPECT_EQ(renderDialogs_, 1);
    return messages_.Entries().empty() ? KWRecordingSink::Entry{} : messages_.Entries().back();
  };
  const auto written = [&] {
    return FilesOf(work, std::filesystem::path(offeredFile_).stem().string());
  };

  const KWRecordingSink::Entry whole = openAndRender("20/255");
  EXPECT_EQ(whole.title, "Render finished") << whole.text;
  ASSERT_EQ(written().size(), 2u) << whole.text;
  for (const std::string& file : written()) {
    const std::vector<uint8_t> rgb = ReadRgb(file);
    ASSERT_FALSE(rgb.empty()) << file;
    EXPECT_EQ(rgb[0], 20) << file;
    std::filesystem::remove(file);
  }

  const KWRecordingSink::Entry failed = openAndRender("missingName + 1");
  EXPECT_EQ(failed.title, "Render failed") << failed.text;
  EXPECT_NE(failed.text.find("missingName is not defined"), std::string::npos) << failed.text;
  EXPECT_TRUE(written().empty()) << failed.text;
}

}  // namespace
