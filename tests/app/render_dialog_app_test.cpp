// The "Render" command of the running application: the output settings dialog, a run started
// with its Process button, the bar filling, the dialog closing by itself and the files there;
// File > Render renders the operator the view shows, whatever another operator's earlier render
// left set up, and lists that operator's output in its dialog to be included.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_folder.h"
#include "document/operator.h"
#include "document/output_info.h"
#include "document/route_desc.h"
#include "document/workspace.h"
#include "palettes/document_info.h"
#include "palettes/exit_dialog.h"
#include "palettes/output_settings_dlg.h"
#include "palettes/view_palette.h"
#include "platform/kw/node_list.h"
#include "platform/kw/user_message.h"
#include "platform/media/clip.h"
#include "platform/media/clip_io.h"
#include "platform/media/image_file.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/app/composite_app_support.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

class RenderDialogAppTest : public started_app::StartedAppTest {
 protected:
  void TearDown() override {
    SetModalHookKW(previousHook_);
    gDialog = nullptr;
    gBarEnd = 0;
    gCloseDisabled = false;
    StartedAppTest::TearDown();
  }

  // A selected PNG output of frames 0 to 9 on the workspace's first operator.
  ZPOutputInfo* AddOutput() {
    ZPWorkspace* workspace = app_->GetCurrentWorkspace();
    if (!workspace)
      return nullptr;
    List& operators = workspace->GetOperatorList();
    MinNode* first = operators.lh_Head.ln_Succ;
    if (!first || !first->ln_Succ)
      return nullptr;
    ZPOperator* op = static_cast<ZPOperatorLink*>(first)->op;
    ZPOutputInfo* output = op ? op->AddOutputInfo(1) : nullptr;
    if (!output)
      return nullptr;
    output->SetAllOperatorInfo();
    output->SetVideoFormat(FindFormatKW("PNG"));
    std::filesystem::create_directories(folder_ + "/out");
    output->SetVideoOutputFile((folder_ + "/out/render.png").c_str());
    output->SetFirstFrame(0, 1);
    output->SetLastFrame(9, 1);
    return output;
  }

  void Hook(KWModalHook hook) { previousHook_ = SetModalHookKW(hook); }

 public:
  // What the dialog's hook saw (PressProcess).
  static inline ZPOutputSettingsDlg* gDialog = nullptr;
  static inline int32_t gBarEnd = 0;
  static inline bool gCloseDisabled = false;

 private:
  KWModalHook previousHook_ = nullptr;
};

// The render dialog's hook: presses Process and runs the render's jobs until the dialog
// closes, noting the progress bar's end and whether Close was disabled meanwhile.
void PressProcess(KWCPalette* palette) {
  auto* dialog = dynamic_cast<ZPOutputSettingsDlg*>(palette);
  if (!dialog)
    return;
  RenderDialogAppTest::gDialog = dialog;
  PushCurrentPaletteKW(dialog->GetPalette());
  KWItem* process = FindItemKW(ZPOutputSettingsDlg::kProcessButton);
  PopCurrentPaletteKW();
  ASSERT_NE(process, nullptr);
  InjectGadgetEventKW(process, kKWReasonRelease, 0);
  PushCurrentPaletteKW(dialog->GetPalette());
  KWItem* close = FindItemKW(ZPOutputSettingsDlg::kCloseButton);
  RenderDialogAppTest::gCloseDisabled = close && close->IsDisabled();
  PopCurrentPaletteKW();
  for (int32_t i = 0; i < 200 && dialog->GetPalette(); ++i) {
    RunJobsKW();
    if (dialog->GetProgBarEnd() > 0)
      RenderDialogAppTest::gBarEnd = dialog->GetProgBarEnd();
  }
}

// File > Render with Process pressed in its dialog (PressProcess); the messages the run ended
// with, read rather than answered.
std::vector<KWRecordingSink::Entry> RenderFromTheDialog(ZPHostApp& app) {
  KWRecordingSink messages;
  KWMessageSink* previous = SetMessageSinkKW(&messages);
  app.ActionHandler(kCmdRender, nullptr);
  SetMessageSinkKW(previous);
  return messages.Entries();
}

TEST_F(RenderDialogAppTest, ProcessFillsTheBarClosesTheDialogAndWritesTheFiles) {
  ASSERT_NE(AddOutput(), nullptr);
  Hook(&PressProcess);
  // The run ends with a message naming the files.
  const std::vector<KWRecordingSink::Entry> messages = RenderFromTheDialog(*app_);
  ASSERT_NE(gDialog, nullptr);
  EXPECT_TRUE(gCloseDisabled);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find(folder_ + "/out/render.0000.png"), std::string::npos)
      << messages[0].text;
  EXPECT_EQ(gBarEnd, 10);
  for (int32_t i = 0; i < 10; ++i) {
    const std::string name = "render.000" + std::to_string(i) + ".png";
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/out/" + name)) << name;
  }
}

// A movie written from the dialog: its encoder takes each frame on a thread of its own while
// the next one renders, and the movie holds every frame once the dialog closes.
TEST_F(RenderDialogAppTest, ProcessWritesAMovieWithEveryFrame) {
  ZPOutputInfo* output = AddOutput();
  ASSERT_NE(output, nullptr);
  if (!FindFormatKW("MOV")) GTEST_SKIP() << "the installed FFmpeg writes no MOV";
  output->SetVideoFormat(FindFormatKW("MOV"));
  const std::string movie = folder_ + "/out/render.mov";
  output->SetVideoOutputFile(movie.c_str());
  Hook(&PressProcess);
  RenderFromTheDialog(*app_);
  ASSERT_NE(gDialog, nullptr);
  EXPECT_EQ(gBarEnd, 10);
  KWClip clip;
  ASSERT_EQ(OpenClipKW(&clip, movie.c_str(), kwClipAccessRead), 1) << GetClipErrorKW();
  EXPECT_EQ(clip.frames, 10);
  CloseClipKW(&clip);
}

// The dialog's "Compression" choice: "0 (none)" chosen from its list, then Process pressed;
// the files are written uncompressed (at least four bytes a pixel) and the output keeps the
// level with the workspace.
TEST_F(RenderDialogAppTest, TheCompressionChosenInTheDialogWritesTheFilesAtThatLevel) {
  ZPOutputInfo* output = AddOutput();
  ASSERT_NE(output, nullptr);
  output->SetLastFrame(1, 1);
  Hook([](KWCPalette* palette) {
    auto* dialog = dynamic_cast<ZPOutputSettingsDlg*>(palette);
    if (!dialog)
      return;
    gDialog = dialog;
    KWPalette* window = dialog->GetPalette();
    auto* levels = qt_input::ItemWidget<QComboBox>(
        composite_app::ItemOf(window, ZPOutputSettingsDlg::kCompression));
    ASSERT_NE(levels, nullptr);
    EXPECT_TRUE(levels->isEnabled());
    levels->setCurrentIndex(1);
    emit levels->activated(1);
    composite_app::ClickItem(composite_app::ItemOf(window, ZPOutputSettingsDlg::kProcessButton));
    for (int32_t i = 0; i < 200 && dialog->GetPalette(); ++i)
      RunJobsKW();
  });
  KWRecordingSink messages;
  KWMessageSink* previous = SetMessageSinkKW(&messages);
  app_->ActionHandler(kCmdRender, nullptr);
  SetMessageSinkKW(previous);
  ASSERT_NE(gDialog, nullptr);
  EXPECT_EQ(output->GetCompression(), 0);
  for (const char* name : {"render.0000.png", "render.0001.png"}) {
    const std::string path = folder_ + "/out/" + name;
    KWImageFileInfo info;
    ASSERT_EQ(GetImageFileInfoKW(path.c_str(), &info), 1) << path;
    EXPECT_GE(std::filesystem::file_size(path), uint64_t{4} * info.width * info.height) << path;
  }
}

TEST_F(RenderDialogAppTest, ABareNameTypedForTheOutputLandsInTheRenderFolder) {
  ZPOutputInfo* output = AddOutput();
  ASSERT_NE(output, nullptr);
  output->SetVideoFormat(FindFormatKW("TIFF"));
  char* render = app_->GetDirectorySetting(3);
  ASSERT_NE(render, nullptr);
  std::strcpy(render, (folder_ + "/renders/").c_str());
  Hook([](KWCPalette* palette) {
    auto* dialog = dynamic_cast<ZPOutputSettingsDlg*>(palette);
    if (!dialog)
      return;
    dialog->TypeOutputFile("out.tif");
    dialog->Close(0);
  });
  app_->ActionHandler(kCmdRender, nullptr);
  EXPECT_EQ(output->GetClip()->outputFile, folder_ + "/renders/out.tif");
}

// What the user does in each render dialog of File > Render: the output's file typed into the
// test's folder, the listed outputs of other operators checked when `gInclude` says so, then
// Process pressed with the mouse and the run watched until the dialog closes itself.
// The render dialog's first "Also render" check; one an output, in order.
constexpr uint32_t kOtherOutputGadget = 500;

struct RenderSeen {
  ZPOutputInfo* output = nullptr;
  // The "Also render" checks the dialog lists.
  int32_t others = 0;
  // The frames the dialog says it renders ("0 of 48") as it opens.
  int32_t frames = 0;
};
std::vector<RenderSeen> gSeen;
std::string gFolder;
bool gInclude = false;

void DriveRender(KWCPalette* palette) {
  auto* dialog = dynamic_cast<ZPOutputSettingsDlg*>(palette);
  if (!dialog) {
    // File > New Composition's settings, accepted as they are.
    composite_app::ClickItem(composite_app::ItemOf(palette->GetPalette(),
                                                   ZPDocumentInfoEditor::kAccept));
    return;
  }
  RenderSeen seen;
  seen.output = dialog->GetOutputInfo();
  seen.frames = dialog->GetProgBarEnd();
  KWPalette* window = dialog->GetPalette();
  for (uint32_t id = kOtherOutputGadget;
       window && window->FindItem(id) && qt_input::ItemWidget(window->FindItem(id)); ++id) {
    ++seen.others;
    QWidget* check = qt_input::ItemWidget(window->FindItem(id));
    if (gInclude) qt_input::Click(check, QPoint(6, check->height() / 2));
  }
  gSeen.push_back(seen);
  if (seen.output && seen.output->GetClip()->outputFile.find(gFolder) != 0) {
    const std::string name = std::filesystem::path(seen.output->GetClip()->outputFile).filename();
    dialog->TypeOutputFile(gFolder + "/" + std::to_string(gSeen.size()) + name);
  }
  QWidget* process = qt_input::ItemWidget(window->FindItem(ZPOutputSettingsDlg::kProcessButton));
  ASSERT_NE(process, nullptr);
  qt_input::Click(process, qt_input::Middle(process));
  for (int32_t i = 0; i < 5000 && dialog->GetPalette(); ++i) RunJobsKW();
}

// The pixel size of the first file `output` wrote.
std::pair<int32_t, int32_t> FirstFrameSize(ZPOutputInfo* output) {
  const std::string file = output->GetClip()->outputFile;
  const std::filesystem::path path(file);
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(path.stem().string() + ".", 0) != 0) continue;
    KWImageFileInfo info{};
    if (GetImageFileInfoKW(entry.path().c_str(), &info)) return {info.width, info.height};
  }
  return {0, 0};
}

// The example's Gain rendered with the output File > Render offers; then a composition made
// and shown: File > Render offers and writes the composition's frames, its dialog listing the
// Gain's output unchecked. Checked there, the Gain is rendered after it.
TEST_F(RenderDialogAppTest, FileRenderRendersTheShownOperatorAndListsTheOthers) {
  gSeen.clear();
  gFolder = folder_ + "/renders";
  gInclude = false;
  std::filesystem::create_directories(gFolder);
  ZPOperator* gain = ShownOperator();
  ASSERT_NE(gain, nullptr);
  Hook(&DriveRender);
  KWRecordingSink messages;
  KWMessageSink* previous = SetMessageSinkKW(&messages);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Render..."}));
  ASSERT_EQ(gSeen.size(), 1u);
  ASSERT_NE(gSeen[0].output, nullptr);
  EXPECT_EQ(gain->GetNextOutputInfo(nullptr), gSeen[0].output) << "the Gain's output is offered";
  EXPECT_EQ(gSeen[0].others, 0);

  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
  ZPOperator* comp = composite_app::FindComposite(app_->GetCurrentWorkspace());
  ASSERT_NE(comp, nullptr);
  ASSERT_TRUE(RunUntil([&] { return ShownOperator() == comp; }));
  const ZPNewCompositionSettings& settings = app_->GetNewOpSettings();
  const std::pair<int32_t, int32_t> compSize{static_cast<int32_t>(*settings.width),
                                             static_cast<int32_t>(*settings.height)};

  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Render..."}));
  ASSERT_EQ(gSeen.size(), 2u) << "one dialog, the composition's";
  ZPOutputInfo* compOutput = comp->GetNextOutputInfo(nullptr);
  ASSERT_NE(compOutput, nullptr) << "no output was offered on the composition";
  EXPECT_EQ(gSeen[1].output, compOutput);
  EXPECT_EQ(gSeen[1].others, 1) << "the Gain's output is listed";
  EXPECT_EQ(FirstFrameSize(compOutput), compSize) << "the composition's frames are written";

  // Again, the Gain's output checked: the composition, then the Gain.
  std::filesystem::remove_all(gFolder);
  std::filesystem::create_directories(gFolder);
  gInclude = true;
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Render..."}));
  SetMessageSinkKW(previous);
  ASSERT_EQ(gSeen.size(), 4u);
  EXPECT_EQ(gSeen[2].output, compOutput);
  EXPECT_EQ(gSeen[3].output, gain->GetNextOutputInfo(nullptr));
  EXPECT_NE(FirstFrameSize(compOutput).first, 0);
  EXPECT_NE(FirstFrameSize(gain->GetNextOutputInfo(nullptr)).first, 0);
}

// A second composition is named with a number, "(2)": File > Render writes its frames under
// that name whole, each frame's number zero-padded after it, never in place of the "2".
TEST_F(RenderDialogAppTest, TheDigitsOfTheOperatorsNameAreNotTakenForTheFrame) {
  gSeen.clear();
  gFolder = folder_ + "/renders";
  gInclude = false;
  std::filesystem::create_directories(gFolder);
  Hook(&DriveRender);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
  ZPOperator* first = ShownOperator();
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
  ASSERT_TRUE(RunUntil([&] { return ShownOperator() && ShownOperator() != first; }));
  ZPOperator* comp = ShownOperator();
  const std::string name = comp->GetRootChannel()->GetName();
  ASSERT_NE(name.find("(2)"), std::string::npos) << name;

  KWRecordingSink messages;
  KWMessageSink* previous = SetMessageSinkKW(&messages);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Render..."}));
  SetMessageSinkKW(previous);
  ASSERT_EQ(gSeen.size(), 1u);
  ZPOutputInfo* output = comp->GetNextOutputInfo(nullptr);
  ASSERT_NE(output, nullptr);
  const std::filesystem::path file(output->GetClip()->outputFile);
  EXPECT_EQ(file.filename().string(), "1" + name + ".png");
  const int32_t frames = output->GetLastFrame() - output->GetFirstFrame() + 1;
  ASSERT_GT(frames, 1);
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(gFolder))
    written.push_back(entry.path().filename().string());
  std::sort(written.begin(), written.end());
  ASSERT_EQ(written.size(), static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, ".%04d.png", i);
    EXPECT_EQ(written[static_cast<size_t>(i)], "1" + name + number);
  }
}

// The composition's length typed into File > New Composition's or Composition Settings' dialog
// as the user types it (the field left with Tab), then accepted; File > Render's dialogs are
// driven as above.
int32_t gDuration = 0;
void TypeDurationOrRender(KWCPalette* palette) {
  if (dynamic_cast<ZPOutputSettingsDlg*>(palette)) {
    DriveRender(palette);
    return;
  }
  KWPalette* window = palette->GetPalette();
  QWidget* field = qt_input::ItemWidget(composite_app::ItemOf(window, ZPDocumentInfoEditor::kDuration));
  ASSERT_NE(field, nullptr);
  qt_input::Click(field, qt_input::Middle(field));
  EXPECT_TRUE(qt_input::TypeKey(field, Qt::Key_A, Qt::ControlModifier));
  EXPECT_TRUE(qt_input::TypeInto(field, std::to_string(gDuration).c_str()));
  EXPECT_TRUE(qt_input::TypeKey(field, Qt::Key_Tab));
  composite_app::ClickItem(composite_app::ItemOf(window, ZPDocumentInfoEditor::kAccept));
}

// A composition of 48 frames rendered with File > Render; Composition Settings makes it 96
// frames long: File > Render then says it renders 96 and writes 96 files, as the composition
// and vandrel-render have it. Made 24 long, it renders 24.
TEST_F(RenderDialogAppTest, FileRenderFollowsTheCompositionsLengthSetInItsSettings) {
  gSeen.clear();
  gInclude = false;
  Hook(&TypeDurationOrRender);
  gDuration = 48;
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "New Composition..."}));
  ZPOperator* comp = composite_app::FindComposite(app_->GetCurrentWorkspace());
  ASSERT_NE(comp, nullptr);
  ASSERT_TRUE(RunUntil([&] { return ShownOperator() == comp; }));
  KWRecordingSink messages;
  KWMessageSink* previous = SetMessageSinkKW(&messages);
  for (const int32_t frames : {48, 96, 24}) {
    SCOPED_TRACE(frames);
    if (frames != 48) {
      // The composition palette's "Composition Settings..." button.
      constexpr uint32_t kCompositionPalette = 3;
      constexpr uint32_t kSettingsButton = 7;
      auto* palette = dynamic_cast<ZPViewPalette*>(comp->FindPalette(kCompositionPalette));
      ASSERT_TRUE(RunUntil([&] {
        palette = dynamic_cast<ZPViewPalette*>(comp->FindPalette(kCompositionPalette));
        return palette && palette->GetPalette();
      }));
      gDuration = frames;
      composite_app::ClickItem(composite_app::ItemOf(palette->GetPalette(), kSettingsButton));
      app_->GetNotificationManager().ProcessNotifications();
    }
    gFolder = folder_ + "/renders" + std::to_string(frames);
    std::filesystem::create_directories(gFolder);
    const size_t before = gSeen.size();
    ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Render..."}));
    ASSERT_EQ(gSeen.size(), before + 1);
    EXPECT_EQ(gSeen.back().frames, frames) << "the dialog's count";
    size_t written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(gFolder))
      written += entry.path().extension() == ".png";
    EXPECT_EQ(written, static_cast<size_t>(frames));
  }
  SetMessageSinkKW(previous);
}

// Quit while File > Render renders: the question that comes up, answered by a click on its
// button, and what the render did after it.
struct QuitSeen {
  // The question's text and buttons; empty when none came up.
  std::string question;
  std::vector<std::string> buttons;
  // The run went on after the answer: the dialog open, running, and more frames written.
  bool wentOn = false;
};

enum class QuitBy { kKeyInTheDialog, kMainWindowsCloseBox, kFileQuit };
constexpr QuitBy kQuitWays[] = {QuitBy::kKeyInTheDialog, QuitBy::kMainWindowsCloseBox,
                                QuitBy::kFileQuit};
std::vector<QuitSeen> gContinued;
QuitSeen gStopped;
bool gDialogClosed = false;
int32_t gFramesAtQuit = 0;

int32_t FramesIn(const std::string& folder) {
  return static_cast<int32_t>(composite_app::FilesOf(folder, "render").size());
}

// The question boxes that come up, each answered by a click on the button of the next answer
// queued; one that comes when none is queued is noted and closed.
std::vector<std::string> gAnswers;
std::vector<std::string> gUnexpected;
QuitSeen* gQuestionSeen = nullptr;

void AnswerQuestions() {
  auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  if (box == nullptr || !box->isVisible())
    return;
  auto* question = qobject_cast<QMessageBox*>(box);
  if (question == nullptr || gAnswers.empty() || gQuestionSeen == nullptr) {
    gUnexpected.push_back(question ? question->text().toStdString()
                                   : box->windowTitle().toStdString());
    box->reject();
    return;
  }
  const std::string answer = gAnswers.front();
  gAnswers.erase(gAnswers.begin());
  gQuestionSeen->question = question->text().toStdString();
  QPushButton* chosen = nullptr;
  for (QAbstractButton* button : question->buttons()) {
    QString shown = button->text();
    shown.remove(QLatin1Char('&'));
    gQuestionSeen->buttons.push_back(shown.toStdString());
    if (shown.toStdString() == answer)
      chosen = qobject_cast<QPushButton*>(button);
  }
  if (chosen != nullptr)
    qt_input::Click(chosen, qt_input::Middle(chosen));
  else
    question->reject();
}

// Asks to quit as the user does, `by` one of the ways, and answers `answer` to the question
// that comes up.
void AskToQuit(KWPalette* window, QuitBy by, const char* answer, QuitSeen* seen) {
  gAnswers = {answer};
  gQuestionSeen = seen;
  QWidget* dialog = qt_input::ItemWidget(window->FindItem(ZPOutputSettingsDlg::kProcessButton));
  switch (by) {
    case QuitBy::kKeyInTheDialog:
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(qt_input::TypeKeyToWindow(Qt::Key_Q, Qt::ControlModifier, dialog->window()));
      break;
    case QuitBy::kMainWindowsCloseBox:
      // The window system's close: a close event through the main window.
      ASSERT_NE(qt_input::MainWindow(), nullptr);
      qt_input::MainWindow()->windowHandle()->close();
      QApplication::processEvents();
      break;
    case QuitBy::kFileQuit:
      EXPECT_TRUE(qt_input::ChooseMenuItem({"File", "Quit"}));
      break;
  }
  gAnswers.clear();
  gQuestionSeen = nullptr;
}

// File > Render's dialog: Process clicked and frames written; a quit asked for each way and
// answered "Continue", the run going on each time; then Ctrl+Q answered "Stop and Quit". The
// save question of the quit that follows is answered "Don't Save".
void DriveQuit(KWCPalette* palette) {
  if (auto* exit = dynamic_cast<ZPExitDialog*>(palette)) {
    composite_app::ClickItem(composite_app::ItemOf(exit->GetPalette(),
                                                   ZPExitDialog::kDontSaveGadget));
    return;
  }
  auto* dialog = dynamic_cast<ZPOutputSettingsDlg*>(palette);
  if (!dialog)
    return;
  KWPalette* window = dialog->GetPalette();
  const std::string folder =
      std::filesystem::path(dialog->GetOutputInfo()->GetClip()->outputFile).parent_path();
  composite_app::ClickItem(composite_app::ItemOf(window, ZPOutputSettingsDlg::kProcessButton));
  auto runUntilFrames = [&](int32_t frames) {
    for (int32_t i = 0; i < 2000 && dialog->GetPalette() && FramesIn(folder) < frames; ++i)
      RunJobsKW();
  };
  runUntilFrames(2);
  for (QuitBy by : kQuitWays) {
    QuitSeen seen;
    AskToQuit(window, by, "Continue", &seen);
    const int32_t answered = FramesIn(folder);
    runUntilFrames(answered + 2);
    seen.wentOn = dialog->GetPalette() != nullptr && dialog->processInProgress() &&
                  FramesIn(folder) >= answered + 2 && !KWCApplication::GetApplication()->QuitRequested();
    gContinued.push_back(seen);
  }
  AskToQuit(window, QuitBy::kKeyInTheDialog, "Stop and Quit", &gStopped);
  for (int32_t i = 0; i < 200 && dialog->GetPalette(); ++i)
    RunJobsKW();
  gDialogClosed = dialog->GetPalette() == nullptr;
  gFramesAtQuit = FramesIn(folder);
}

// A render runs in File > Render's dialog, which keeps the keyboard; the user quits by Ctrl+Q
// typed in the dialog, the main window's close box or File > Quit. Each asks whether to stop
// the render: "Continue" leaves it running; "Stop and Quit" stops it, closes the dialog, keeps
// the frames written and quits the application.
TEST_F(RenderDialogAppTest, QuitDuringARenderAsksWhetherToStopIt) {
  ZPOutputInfo* output = AddOutput();
  ASSERT_NE(output, nullptr);
  output->SetLastFrame(299, 1);
  gContinued.clear();
  gStopped = {};
  gUnexpected.clear();
  Hook(&DriveQuit);
  QTimer answering;
  answering.setInterval(10);
  QObject::connect(&answering, &QTimer::timeout, &AnswerQuestions);
  answering.start();
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Render..."}));
  answering.stop();
  EXPECT_TRUE(gUnexpected.empty()) << gUnexpected.front();
  ASSERT_EQ(gContinued.size(), std::size(kQuitWays));
  const char* ways[] = {"Ctrl+Q in the dialog", "the main window's close box", "File > Quit"};
  for (size_t i = 0; i < gContinued.size(); ++i) {
    SCOPED_TRACE(ways[i]);
    EXPECT_NE(gContinued[i].question.find("render is running"), std::string::npos)
        << "no question: " << gContinued[i].question;
    EXPECT_EQ(gContinued[i].buttons, (std::vector<std::string>{"Stop and Quit", "Continue"}));
    EXPECT_TRUE(gContinued[i].wentOn) << "Continue did not leave the render running";
  }
  EXPECT_FALSE(gStopped.question.empty());
  EXPECT_TRUE(gDialogClosed);
  EXPECT_TRUE(app_->QuitRequested()) << "Stop and Quit did not quit";
  // The frames written stay; none is written after the stop.
  const int32_t frames = FramesIn(folder_ + "/out");
  EXPECT_GE(frames, 8);
  EXPECT_LT(frames, 300);
  EXPECT_EQ(frames, gFramesAtQuit);
  for (int32_t i = 0; i < 20; ++i)
    RunJobsKW();
  EXPECT_EQ(FramesIn(folder_ + "/out"), frames);
}

// Stop pressed in File > Render's dialog while it renders: at once, with the dialog still
// open, a "Render stopped" message says after how many frames and that the frames written are
// kept, and lists them; closing the dialog then brings no "Render failed".
// Process clicked in File > Render's dialog, and the run watched until `frames` files are
// written; the output's folder.
std::string ProcessUntilFrames(ZPOutputSettingsDlg* dialog, int32_t frames) {
  const std::string folder =
      std::filesystem::path(dialog->GetOutputInfo()->GetClip()->outputFile).parent_path();
  QWidget* process =
      qt_input::ItemWidget(dialog->GetPalette()->FindItem(ZPOutputSettingsDlg::kProcessButton));
  EXPECT_NE(process, nullptr);
  if (!process) return folder;
  qt_input::Click(process, qt_input::Middle(process));
  for (int32_t i = 0; i < 2000 && FramesIn(folder) < frames; ++i) RunJobsKW();
  return folder;
}

KWRecordingSink* gMessages = nullptr;
std::vector<KWRecordingSink::Entry> gAtStop;
bool gOpenAtStop = false;
int32_t gKeptAtStop = 0;
void StopAfterSomeFrames(KWCPalette* palette) {
  auto* dialog = dynamic_cast<ZPOutputSettingsDlg*>(palette);
  if (!dialog) return;
  KWPalette* window = dialog->GetPalette();
  const std::string folder = ProcessUntilFrames(dialog, 5);
  QWidget* process = qt_input::ItemWidget(window->FindItem(ZPOutputSettingsDlg::kProcessButton));
  ASSERT_TRUE(dialog->processInProgress());
  gMessages->Clear();
  // The same button reads Stop now.
  qt_input::Click(process, qt_input::Middle(process));
  for (int32_t i = 0; i < 20; ++i) RunJobsKW();
  gAtStop = gMessages->Entries();
  gOpenAtStop = dialog->GetPalette() != nullptr;
  gKeptAtStop = FramesIn(folder);
  gMessages->Clear();
  QWidget* close = qt_input::ItemWidget(window->FindItem(ZPOutputSettingsDlg::kCloseButton));
  ASSERT_NE(close, nullptr);
  qt_input::Click(close, qt_input::Middle(close));
}

TEST_F(RenderDialogAppTest, StopSaysRenderStoppedAndTheFramesKeptAtOnce) {
  ZPOutputInfo* output = AddOutput();
  ASSERT_NE(output, nullptr);
  output->SetLastFrame(47, 1);
  gAtStop.clear();
  Hook(&StopAfterSomeFrames);
  KWRecordingSink messages;
  gMessages = &messages;
  KWMessageSink* previous = SetMessageSinkKW(&messages);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Render..."}));
  SetMessageSinkKW(previous);
  EXPECT_TRUE(gOpenAtStop);
  ASSERT_EQ(gAtStop.size(), 1u) << "no message while the dialog is open";
  EXPECT_EQ(gAtStop[0].title, "Render stopped");
  const std::string kept = std::to_string(gKeptAtStop);
  const std::string total = std::to_string(output->GetLastFrame() - output->GetFirstFrame() + 1);
  EXPECT_NE(gAtStop[0].text.find("stopped after " + kept + " of " + total + " frames"),
            std::string::npos)
      << gAtStop[0].text;
  EXPECT_NE(gAtStop[0].text.find("the " + kept + " frames written are kept"), std::string::npos)
      << gAtStop[0].text;
  EXPECT_NE(gAtStop[0].text.find(kept + " files, " + folder_ + "/out/render.0000.png"),
            std::string::npos)
      << gAtStop[0].text;
  EXPECT_EQ(gAtStop[0].text.find("failed"), std::string::npos) << gAtStop[0].text;
  EXPECT_TRUE(messages.Entries().empty()) << messages.Entries()[0].title << ": "
                                          << messages.Entries()[0].text;
  EXPECT_EQ(FramesIn(folder_ + "/out"), gKeptAtStop);
}

// Ctrl+S typed in File > Render's dialog while it renders saves the workspace (the render only
// reads it), and the render goes on to its end.
class RenderSaveAppTest : public RenderDialogAppTest {
 protected:
  std::string Workspace() override {
    const std::string copy = folder_ + "/saved.vwk";
    std::filesystem::copy_file(RenderDialogAppTest::Workspace(), copy);
    return copy;
  }
};

std::string gSavedPath;
std::string gSaved;
bool gRanOnAfterSave = false;
void SaveWhileRendering(KWCPalette* palette) {
  auto* dialog = dynamic_cast<ZPOutputSettingsDlg*>(palette);
  if (!dialog) return;
  const std::string folder = ProcessUntilFrames(dialog, 2);
  QWidget* process =
      qt_input::ItemWidget(dialog->GetPalette()->FindItem(ZPOutputSettingsDlg::kProcessButton));
  ASSERT_TRUE(dialog->processInProgress());
  std::ofstream(gSavedPath, std::ios::trunc) << "not saved yet";
  EXPECT_TRUE(qt_input::TypeKeyToWindow(Qt::Key_S, Qt::ControlModifier, process->window()));
  std::ifstream in(gSavedPath, std::ios::binary);
  gSaved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The run goes on to its end, and the dialog closes by itself.
  const int32_t saved = FramesIn(folder);
  for (int32_t i = 0; i < 5000 && dialog->GetPalette(); ++i) RunJobsKW();
  gRanOnAfterSave = dialog->GetPalette() == nullptr && FramesIn(folder) > saved;
}

TEST_F(RenderSaveAppTest, CtrlSWhileRenderingSavesTheWorkspace) {
  ZPOutputInfo* output = AddOutput();
  ASSERT_NE(output, nullptr);
  output->SetLastFrame(47, 1);
  gSavedPath = folder_ + "/saved.vwk";
  gSaved.clear();
  gRanOnAfterSave = false;
  Hook(&SaveWhileRendering);
  KWRecordingSink messages;
  KWMessageSink* previous = SetMessageSinkKW(&messages);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Render..."}));
  SetMessageSinkKW(previous);
  EXPECT_NE(gSaved.find("// vandrel by tarvisk. Workspace File."), std::string::npos)
      << "not saved: " << gSaved;

  EXPECT_TRUE(gRanOnAfterSave);
}

}  // namespace
