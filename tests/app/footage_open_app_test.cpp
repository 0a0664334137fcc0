// Footage opened as a user opens it (File > Open Footage..., the file chosen in the dialog,
// "Footage" chosen in the open-as dialog) in the running application: a file that cannot be
// read says so and adds nothing, leaving the workspace and its title unchanged; a JPEG that
// can be read is shown at once in the Timeline, without a click on its operator, and is named
// after its file; the open-as dialog says what OK opens the files as.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_header.h"
#include "core/notification_manager.h"
#include "core/undo_manager.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "document/workspace.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/menu.h"
#include "platform/kw/node_list.h"
#include "platform/kw/user_message.h"
#include "platform/media/image_file.h"
#include "platform/ui/choice_dialog.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/plain_footage_choice.h"
#include "tests/support/qt_input.h"
#include "tests/support/scripted_file_dialog.h"
#include "tests/support/test_movie.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline_palette.h"
#include "viewer/view_manager.h"

namespace {

class FootageOpenAppTest : public started_app::StartedAppTest {
 protected:
  void SetUp() override {
    StartedAppTest::SetUp();
    if (HasFatalFailure())
      return;
    previousSink_ = SetMessageSinkKW(&messages_);
    previousDialog_ = SetFileDialogSinkKW(&dialog_);
    previousChoice_ = SetChoiceDialogSinkKW(&choice_);
  }
  void TearDown() override {
    SetChoiceDialogSinkKW(previousChoice_);
    SetFileDialogSinkKW(previousDialog_);
    SetMessageSinkKW(previousSink_);
    StartedAppTest::TearDown();
  }

  void OpenFootage(const std::string& file) {
    dialog_.files = {file};
    EXPECT_TRUE(qt_input::ChooseMenuItem({"File", "Open Footage..."}));
    dialog_.files.clear();
    Settle();
  }
  void Settle() {
    for (int32_t round = 0; round < 20; ++round) {
      app_->PumpMessages();
      RunJobsKW();
    }
  }
  int32_t OperatorCount() const {
    ZPWorkspace* workspace = app_->GetCurrentWorkspace();
    return workspace ? static_cast<int32_t>(List_Entries(&workspace->GetOperatorList())) : -1;
  }

  // The Timeline as the user finds it: open, or opened from the Window menu.
  TLTimelinePalette* OpenTimeline() {
    TLTimelinePalette* timeline = views_->GetTimelinePalette();
    if (timeline == nullptr)
      return nullptr;
    if (!timeline->IsVisible()) {
      EXPECT_EQ(ChooseMenuItemKW(timeline->GetMenuItem()), 1);
    }
    EXPECT_TRUE(RunUntil([&] {
      return timeline->IsVisible() && timeline->GetListGadget() != nullptr &&
             timeline->GetListGadget()->GetItem() != nullptr;
    }));
    Settle();
    return timeline;
  }

  // Whether the Timeline's list has a row of `op`.
  static bool Lists(TLTimelinePalette* timeline, ZPOperator* op) {
    ZPFoldEntryListManager& rows = timeline->GetListGadget()->GetListManager();
    for (int32_t row = 0; row < rows.UnfoldedCount(); ++row) {
      ZPRouteDesc* route = rows.GetEntry(row)->GetRouteDesc();
      if (route != nullptr && route->GetOperator() == op)
        return true;
    }
    return false;
  }

  // File > Open Footage on `file`, the Open Footage As dialog answered as a user answers it:
  // the summary line above its buttons noted as it comes up, the choice labelled `click`
  // clicked (none: left as it is) and the line noted again, then Return typed.
  std::vector<std::string> OpenFootageAs(const std::string& file, const char* click) {
    KWChoiceDialogSink* sink = SetChoiceDialogSinkKW(nullptr);
    std::vector<std::string> seen;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible())
        return;
      driver.stop();
      const auto* summary = dialog->findChild<QLabel*>(QStringLiteral("ChoiceSummary"));
      const auto note = [&] { seen.push_back(summary ? summary->text().toStdString() : ""); };
      note();
      if (click != nullptr) {
        for (QRadioButton* choice : dialog->findChildren<QRadioButton*>())
          if (choice->text() == QString::fromUtf8(click))
            qt_input::Click(choice, QPoint(8, choice->height() / 2));
        note();
      }
      EXPECT_TRUE(qt_input::TypeKeyToWindow(Qt::Key_Return, {}, dialog));
    });
    driver.start();
    OpenFootage(file);
    driver.stop();
    SetChoiceDialogSinkKW(sink);
    return seen;
  }

  // The name the Workspace window shows for `op`.
  static std::string NameOf(const ZPOperator* op) {
    const ChannelHeader* root = op ? op->RootChannel() : nullptr;
    return root && root->GetName() ? root->GetName() : "";
  }

  // The names of the workspace's operators.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    List& list = app_->GetCurrentWorkspace()->GetOperatorList();
    for (MinNode* n = list.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ)
      names.push_back(NameOf(static_cast<ZPOperatorLink*>(n)->op));
    return names;
  }

  // A small JPEG in folder_.
  std::string WriteJpeg(const std::string& name) {
    const std::string jpeg = folder_ + "/" + name;
    std::unique_ptr<KWBitmap, void (*)(KWBitmap*)> picture(AllocBitmapKW(kwBitmapRGBA8, 16, 8),
                                                           FreeBitmapKW);
    EXPECT_NE(picture, nullptr);
    if (picture) {
      EXPECT_EQ(WriteImageFileKW(jpeg.c_str(), picture.get(), nullptr), 1);
    }
    return jpeg;
  }

  KWRecordingSink messages_;
  ScriptedFileDialog dialog_;
  PlainFootageChoice choice_;
  KWChoiceDialogSink* previousChoice_ = nullptr;
  KWMessageSink* previousSink_ = nullptr;
  KWFileDialogSink* previousDialog_ = nullptr;
};

TEST_F(FootageOpenAppTest, AFileThatCannotBeReadAddsNothing) {
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  const int32_t before = OperatorCount();
  ASSERT_GT(before, 0);
  ASSERT_EQ(app_->IsWorkspaceDirty(), 0);
  ZPRouteDesc* shown = views_->GetCurrentView()->GetRoute();
  ZPOperator* shownOp = shown ? shown->GetOperator() : nullptr;

  struct Case {
    const char* name;
    std::string bytes;  // empty: no file at all
    const char* reason = "";
  };
  // Pictures cut in the middle of their pixels: the PNG reader refuses what is left; the JPEG
  // reader decodes a strip at the top, grey below, and warns that the data stopped early.
  const auto cutPicture = [&](const char* name) {
    const std::string path = folder_ + "/whole-" + name;
    std::unique_ptr<KWBitmap, void (*)(KWBitmap*)> picture(AllocBitmapKW(kwBitmapRGBA8, 64, 64),
                                                           FreeBitmapKW);
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64 * 4; ++x)
        picture->data[y * picture->rowBytes + x] = static_cast<uint8_t>(x * 7 + y * 13);
    EXPECT_EQ(WriteImageFileKW(path.c_str(), picture.get(), nullptr), 1);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.substr(0, bytes.size() / 2);
  };
  const Case cases[] = {{"notes.png", "These are notes, not a picture.\n"},
                        {"cut.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10)},
                        {"strip.png", cutPicture("strip.png")},
                        {"strip.jpg", cutPicture("strip.jpg"), "Premature end of JPEG file"},
                        {"gone.png", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder_ + "/" + c.name;
    if (!c.bytes.empty())
      std::ofstream(file, std::ios::binary) << c.bytes;
    messages_.Clear();
    OpenFootage(file);
    ASSERT_EQ(messages_.Entries().size(), 1u);
    EXPECT_NE(messages_.Entries()[0].text.find(file), std::string::npos);
    EXPECT_NE(messages_.Entries()[0].text.find(c.reason), std::string::npos)
        << messages_.Entries()[0].text;
    EXPECT_EQ(OperatorCount(), before) << "no operator is left for an unreadable file";
    EXPECT_EQ(app_->IsWorkspaceDirty(), 0);
    EXPECT_EQ(app_->GetUndoManager()->GetLastEntry(), nullptr) << "nothing to undo";
    ZPRouteDesc* now = views_->GetCurrentView() ? views_->GetCurrentView()->GetRoute() : nullptr;
    EXPECT_EQ(now ? now->GetOperator() : nullptr, shownOp);
  }
}

// With the Timeline already open, each picture opened is listed there as it shows, without a
// click on its operator in the Workspace window.
TEST_F(FootageOpenAppTest, AnOpenTimelineListsEachPictureOpened) {
  ASSERT_NE(ShownOperator(), nullptr);
  TLTimelinePalette* timeline = OpenTimeline();
  ASSERT_NE(timeline, nullptr);
  for (const char* name : {"first.jpg", "second.jpg"}) {
    SCOPED_TRACE(name);
    OpenFootage(WriteJpeg(name));
    ASSERT_TRUE(messages_.Entries().empty()) << messages_.Entries()[0].text;
    ZPOperator* footage = ShownOperator();
    ASSERT_NE(footage, nullptr);
    EXPECT_TRUE(Lists(timeline, footage)) << "the Timeline does not show the opened picture";
  }
}

// A message box the user reads while the application's timers go on ticking, as a modal
// message's event loop lets them; it notes the main window's title while it is up.
class ReadMessage final : public KWRecordingSink {
 public:
  explicit ReadMessage(ZPHostApp* app) : app_(app) {}
  void Message(const std::string& text) override {
    KWRecordingSink::Message(text);
    for (int32_t round = 0; round < 10; ++round) {
      app_->PumpMessages();
      RunJobsKW();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    titles.push_back(qt_input::MainWindow()->windowTitle().toStdString());
  }
  std::vector<std::string> titles;

 private:
  ZPHostApp* app_;
};

// A text file named .png is refused with its reason: the title, while the message is up and
// after, does not claim that the workspace has changed.
TEST_F(FootageOpenAppTest, ARefusedFileLeavesTheTitleUnmarked) {
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentView() != nullptr; }));
  Settle();
  const std::string title = qt_input::MainWindow()->windowTitle().toStdString();
  ASSERT_EQ(title.find('*'), std::string::npos) << title;
  const int32_t before = OperatorCount();
  ReadMessage reader(app_);
  KWMessageSink* previous = SetMessageSinkKW(&reader);
  const std::string file = folder_ + "/notes.png";
  std::ofstream(file, std::ios::binary) << "These are notes, not a picture.\n";
  OpenFootage(file);
  SetMessageSinkKW(previous);
  ASSERT_EQ(reader.titles.size(), 1u);
  EXPECT_EQ(reader.titles[0], title) << "while the message is up";
  EXPECT_EQ(qt_input::MainWindow()->windowTitle().toStdString(), title) << "after it";
  EXPECT_EQ(OperatorCount(), before);
}

// A movie cut short loses its index, which ends the file: opened, it is added and shown, and
// one message names it and says where its data stops.
TEST_F(FootageOpenAppTest, AMovieCutShortIsAddedWithAMessageSayingWhereItsDataStops) {
  ZPOperator* shownBefore = ShownOperator();
  const int32_t before = OperatorCount();
  const std::string whole = folder_ + "/whole.mkv";
  ASSERT_EQ(test_movie::MakeStriped(whole, "matroska"), "");
  const int64_t middle = test_movie::MiddleOfPicture(whole, 6);
  ASSERT_GT(middle, 0);
  const std::string cut = folder_ + "/cut.mkv";
  std::filesystem::copy_file(whole, cut);
  std::filesystem::resize_file(cut, static_cast<uintmax_t>(middle));

  messages_.Clear();
  OpenFootage(cut);
  ASSERT_EQ(messages_.Entries().size(), 1u);
  const std::string message = messages_.Entries()[0].text;
  EXPECT_NE(message.find(cut), std::string::npos) << message;
  EXPECT_NE(message.find("the file's data stops before frame 6 of the 12"), std::string::npos)
      << message;
  EXPECT_EQ(OperatorCount(), before + 1);
  // Its first frames are whole: it is shown.
  ZPOperator* shown = ShownOperator();
  EXPECT_NE(shown, nullptr);
  EXPECT_NE(shown, shownBefore);
}

class FootageOpenOnNothingAppTest : public FootageOpenAppTest {
 protected:
  std::string Workspace() override { return ""; }
};

// A user starts the program and opens a picture: its operator's rows are in the Timeline as
// soon as it shows.
TEST_F(FootageOpenOnNothingAppTest, AJpegIsInTheTimelineAtOnce) {
  OpenFootage(WriteJpeg("still.jpg"));
  ASSERT_TRUE(messages_.Entries().empty()) << messages_.Entries()[0].text;
  ZPOperator* footage = ShownOperator();
  ASSERT_NE(footage, nullptr);
  TLTimelinePalette* timeline = OpenTimeline();
  ASSERT_NE(timeline, nullptr);
  EXPECT_TRUE(Lists(timeline, footage)) << "the Timeline does not show the opened picture";
}

// The dialog starts from the kind chosen last time, as the preferences keep it, and says so
// beside OK; what it says follows the choice.
TEST_F(FootageOpenOnNothingAppTest, OpenFootageAsSaysWhatOkOpensTheFilesAs) {
  const std::string still = WriteJpeg("still.jpg");
  std::vector<std::string> seen = OpenFootageAs(still, "Composite in 2-D");
  EXPECT_EQ(seen, (std::vector<std::string>{"OK opens the files as: Footage.",
                                            "OK opens the files as: Composite in 2-D."}));
  const size_t afterFirst = Names().size();
  EXPECT_EQ(afterFirst, 2u) << "a composite over the picture";

  seen = OpenFootageAs(still, "Footage");
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "OK opens the files as: Composite in 2-D, as chosen last time.",
                      "OK opens the files as: Footage."}));
  EXPECT_EQ(Names().size(), afterFirst + 1) << "the picture alone, no composite";
}

// Footage operators are named after their files, whichever kind they were opened as, as a
// composite's Add Layer names them; a name in use gets a number.
TEST_F(FootageOpenOnNothingAppTest, FootageIsNamedAfterItsFile) {
  OpenFootage(WriteJpeg("still.jpg"));
  EXPECT_EQ(NameOf(ShownOperator()), "still.jpg");
  OpenFootage(folder_ + "/still.jpg");
  EXPECT_EQ(NameOf(ShownOperator()), "still.jpg(2)");
  const std::vector<std::string> before = Names();
  OpenFootageAs(WriteJpeg("layer.jpg"), "Composite in 2-D");
  const std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), before.size() + 2);
  EXPECT_NE(std::find(names.begin(), names.end(), "layer.jpg"), names.end());
}

}  // namespace
