// The host's own windows as a user meets them in the started application: the time dialogs,
// Help and the web items, the main window's remembered place, dropped files, the busy cursor,
// the memory display, About, and two screens with windows kept on top.

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QPixmap>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/data_base.h"
#include "core/preference_manager.h"
#include "platform/kw/display_info.h"
#include "platform/kw/env.h"
#include "platform/kw/menu.h"
#include "platform/kw/strings.h"
#include "platform/ui/application.h"
#include "platform/ui/palette.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/picture_compare.h"
#include "tests/support/qt_input.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

using started_app::Grab;

QMainWindow* MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<QMainWindow*>(widget))
      return window;
  return nullptr;
}

// Runs `answer` on the modal dialog that the next call opens, once it is up.
void AnswerNextDialog(std::function<void(QDialog*)> answer) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible())
      return;
    timer->stop();
    timer->deleteLater();
    answer(dialog);
  });
  timer->start(10);
}

void Type(QWidget* widget, Qt::Key key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
}

std::string SettingsSection(const std::string& path, const std::string& name) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  const std::string all = text.str();
  const size_t start = all.find(name);
  return start == std::string::npos ? std::string() : all.substr(start);
}

class HostUiAppTest : public started_app::StartedAppTest {
 protected:
  // A screen larger than the main window at every size the tests give it.
  void BeforeStart(std::vector<std::string>* /*arguments*/) override {
    const std::string config = folder_ + "/screens.json";
    std::ofstream(config) << R"({"screens": [{"name": "screen-1", "x": 0, "y": 0,
        "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    Remember("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str());
  }
  double Frame() const { return app_->GetTimeManager()->GetGlobalTime().value; }

  // Ends the running application as quitting does (its settings saved), and starts another
  // on the same settings; `headless` starts it without windows.
  void Restart(bool headless) {
    Quit();
    ClearMenuBarKW();
    GetEnvKW().tickSwitch = 1;
    SetCommandLineWorkspaceFlagZP(false);
    std::vector<const char*> argv = {"vandrel"};
    if (headless)
      argv.push_back("--headless");
    startup_ = StartVandrelZP(static_cast<int>(argv.size()), argv.data());
    ASSERT_NE(startup_.app, nullptr);
    app_ = startup_.app.get();
    views_ = app_->GetViewManager();
  }
  void Quit() {
    if (app_)
      app_->CleanUp();
    startup_.app.reset();
    app_ = nullptr;
  }
};

TEST_F(HostUiAppTest, AlwaysOnTopLeavesAModalDialogOpenUntilItIsAnswered) {
  QMainWindow* main = MainWindow();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Always on Top"}));
  ASSERT_TRUE(RunUntil([&] { return main->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }));
  ASSERT_NEAR(Frame(), 0, 1e-9);

  for (QDialogButtonBox::StandardButton choice : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
    SCOPED_TRACE(choice == QDialogButtonBox::Ok ? "OK" : "Cancel");
    bool answered = false;
    bool stayedOpen = false;
    // Answers Go to Time once it is up, after the events its showing queued have run: a
    // window flag changed on them would hide the dialog and end its run as cancelled.
    QPointer<QTimer> timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [&, choice] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (answered || dialog == nullptr || !dialog->isVisible())
        return;
      answered = true;
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      stayedOpen = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
      auto* edit = dialog->findChild<QLineEdit*>();
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      if (!stayedOpen || edit == nullptr || buttons == nullptr || !buttons->button(choice))
        return;
      edit->setText("+10");
      qt_input::Click(buttons->button(choice), qt_input::Middle(buttons->button(choice)));
    });
    timer->start(10);
    const double before = Frame();
    EXPECT_TRUE(qt_input::ChooseMenuItem({"Time", "Go to Time..."}));
    delete timer.data();
    EXPECT_TRUE(answered) << "the dialog closed before it was answered";
    EXPECT_TRUE(stayedOpen);
    EXPECT_NEAR(Frame(), choice == QDialogButtonBox::Ok ? before + 10 : before, 1e-9);
  }
  // The application's own windows kept the state.
  EXPECT_TRUE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Always on Top"}));
  EXPECT_FALSE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(HostUiAppTest, GoToTimeShowsItsTextsWithTheTimeSelectedAndMovesByPlusTen) {
  ASSERT_NEAR(Frame(), 0, 1e-9);
  std::string title;
  std::string label;
  std::string selected;
  std::string field;
  AnswerNextDialog([&](QDialog* dialog) {
    title = dialog->windowTitle().toStdString();
    if (auto* text = dialog->findChild<QLabel*>())
      label = text->text().toStdString();
    auto* edit = dialog->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    selected = edit->selectedText().toStdString();
    field = edit->text().toStdString();
    edit->setText("+10");
    Type(edit, Qt::Key_Return);
  });
  app_->ActionHandler(kCmdGotoTime, nullptr);
  EXPECT_EQ(title, GetStringKW(5312));
  EXPECT_EQ(label, GetStringKW(5313));
  EXPECT_FALSE(field.empty());
  EXPECT_EQ(selected, field) << "the current time is preselected";
  EXPECT_NEAR(Frame(), 10, 1e-9);

  AnswerNextDialog([](QDialog* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>();
    edit->setText("+30");
    Type(edit, Qt::Key_Escape);
  });
  app_->ActionHandler(kCmdGotoTime, nullptr);
  EXPECT_NEAR(Frame(), 10, 1e-9) << "Escape changes nothing";

  std::string stepTitle;
  AnswerNextDialog([&](QDialog* dialog) {
    stepTitle = dialog->windowTitle().toStdString();
    auto* edit = dialog->findChild<QLineEdit*>();
    edit->setText("5");
    Type(edit, Qt::Key_Return);
  });
  app_->ActionHandler(kCmdIncrementTime, nullptr);
  EXPECT_EQ(stepTitle, GetStringKW(5314));
  EXPECT_NEAR(app_->GetTimeManager()->GetStepTime(), 5, 1e-9);
  EXPECT_NEAR(Frame(), 15, 1e-9);
}

TEST_F(HostUiAppTest, HelpShipsItsPageAndWebItemsWithoutAnAddressAreDisabled) {
  const std::string page = std::string(VANDREL_APP_DIR) + "/Data/vandrel_help.htm";
  EXPECT_TRUE(std::filesystem::is_regular_file(page)) << page;
  // Each web item reads its address from the string table, empty here.
  for (const int32_t text : {5155, 5156, 5157})
    ASSERT_STREQ(GetStringKW(text), "");
  for (const int32_t item : {70, 71, 72}) {
    const KWMenu* menu = FindMenuItemKW(item);
    ASSERT_NE(menu, nullptr) << item;
    EXPECT_FALSE(menu->enabled) << item;
  }
}

TEST_F(HostUiAppTest, TheMainWindowReopensWhereItWasAndAHeadlessRunKeepsTheSection) {
  QMainWindow* main = MainWindow();
  ASSERT_NE(main, nullptr);
  const KWRectT<int32_t> moved{40, 30, 900, 640};
  SetAppWindowFrameKW(moved);
  const std::string settings = app_->GetDataBase()->GetFilePath();

  Restart(false);
  KWRectT<int32_t> frame;
  int32_t maximised = -1;
  ASSERT_TRUE(GetAppWindowFrameKW(&frame, &maximised));
  EXPECT_EQ(frame, moved);
  EXPECT_EQ(maximised, 0);
  Quit();
  const std::string section = SettingsSection(settings, "WindowPositions");
  ASSERT_NE(section.find("MainWindow=40,30,900,640,0"), std::string::npos) << section;

  Restart(true);
  Quit();
  EXPECT_EQ(SettingsSection(settings, "WindowPositions"), section);
}

TEST_F(HostUiAppTest, ADroppedWorkspaceOpensAsOneNameUnderTheBusyCursor) {
  // A copy under a name with blanks, quotes and a dash option in it.
  const std::string name = folder_ + "/my \"shot\" -s 2.vwk";
  std::filesystem::copy_file(std::string(VANDREL_SOURCE_DIR) + "/data/examples/example.vwk",
                             name);
  QMainWindow* main = MainWindow();
  ASSERT_NE(main, nullptr);

  bool busySeen = false;
  static bool* sBusySeen = nullptr;
  sBusySeen = &busySeen;
  KWBusyHook previous = SetBusyHookKW(nullptr);
  SetBusyHookKW(previous);
  // The platform's hook shows the cursor; this one looks at it while the open runs.
  static KWBusyHook sPrevious = nullptr;
  sPrevious = previous;
  SetBusyHookKW([](int32_t busy) {
    sPrevious(busy);
    if (busy && QGuiApplication::overrideCursor() &&
        QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor)
      *sBusySeen = true;
  });

  // The start-up work has run: names no longer wait behind the command line's workspace.
  SetCommandLineWorkspaceFlagZP(false);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(name)), QUrl("https://example.org/a.vwk"),
                QUrl::fromLocalFile(QString::fromStdString(folder_))});
  // The window system's drag manager only passes a drop on to a window it saw the drag enter;
  // the test hands the window the events as that manager would.
  QObject* target = main;
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  target->event(&enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  target->event(&drop);
  ASSERT_TRUE(RunUntil([&] { return app_->GetWorkspaceFullName() == name; }))
      << app_->GetWorkspaceFullName();
  SetBusyHookKW(previous);
  sBusySeen = nullptr;
  EXPECT_TRUE(busySeen);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the cursor is restored";

  BusyKW();
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  BusyKW();
  NotBusyKW();
  EXPECT_NE(QGuiApplication::overrideCursor(), nullptr) << "nested: still busy";
  NotBusyKW();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(HostUiAppTest, TheMemoryDisplayKeysMarkAndClearThePanesBitmap) {
  ASSERT_NE(app_->GetRamViewUnlocked(), nullptr);
  *app_->GetRamViewUnlocked() = 1;
  ASSERT_NE(views_->GetCurrentView(), nullptr);
  auto key = [&](uint32_t modifiers) {
    KWEvent event;
    event.type = kKWEventKey;
    event.key = 'M';
    event.character = 'm';
    event.modifiers = modifiers;
    app_->SendEvent(&event);
  };
  auto marked = [] { return RamDisplayedBitmapsKW() > 0; };
  key(kKWModControl | kKWModAlt | kKWModShift);
  EXPECT_EQ(app_->GetRamDisplay(), 1);
  EXPECT_TRUE(RunUntil(marked));
  key(kKWModControl | kKWModAlt);
  EXPECT_EQ(app_->GetRamDisplay(), 0);
  EXPECT_TRUE(RunUntil([&] { return !marked(); }));
}

// About shows the splash picture with the version over it.
TEST_F(HostUiAppTest, AboutShowsThePictureWithTheVersion) {
  KWNativeBitmap* shown = nullptr;
  AnswerNextDialog([&](QDialog* dialog) {
    const QImage image = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shown = AllocNativeBitmapKW(32, image.width(), image.height());
    for (int y = 0; shown && y < image.height(); ++y)
      std::memcpy(shown->bits + y * shown->rowBytes, image.constScanLine(y),
                  static_cast<size_t>(image.width()) * 4);
    dialog->reject();
  });
  app_->ActionHandler(kCmdAbout, nullptr);
  ASSERT_NE(shown, nullptr);
  // The version is text: a tolerance for the font's edges.
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(shown, "app/about.png", {16, 0.01}));
  FreeNativeBitmapKW(shown);
}

// The splash screen as it shows while the plug-ins load.
class SplashAppTest : public HostUiAppTest {
 protected:
  void BeforeStart(std::vector<std::string>* arguments) override {
    HostUiAppTest::BeforeStart(arguments);
    sLoading = nullptr;
    previous_ = SetSplashHookZP([](const KWNativeBitmap* drawn, const char* text) {
      if (sLoading || std::string(text) != GetStringKW(5011))
        return;
      sLoading = AllocNativeBitmapKW(drawn->depth, drawn->width, drawn->height);
      if (sLoading)
        std::memcpy(sLoading->bits, drawn->bits, static_cast<size_t>(drawn->rowBytes) * drawn->height);
    });
  }
  void TearDown() override {
    SetSplashHookZP(previous_);
    FreeNativeBitmapKW(sLoading);
    sLoading = nullptr;
    HostUiAppTest::TearDown();
  }
  static inline KWNativeBitmap* sLoading = nullptr;
  ZPSplashHook previous_ = nullptr;
};

TEST_F(SplashAppTest, TheSplashShowsThePluginsLoading) {
  ASSERT_NE(sLoading, nullptr) << "no splash drawn with message 5011";
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(sLoading, "app/splash.png", {16, 0.01}));
}

// Two screens, the second narrower: a fresh settings file lays the palettes out over both, and
// windows opened after "always on top" was switched on stay on top.
class TwoScreenAppTest : public started_app::StartedAppTest {
 protected:
  void BeforeStart(std::vector<std::string>* /*arguments*/) override {
    const std::string config = folder_ + "/screens.json";
    // Qt 6.4's offscreen platform makes the last screen of the file the primary one.
    std::ofstream(config) << R"({"screens": [
        {"name": "narrow", "x": 1920, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96,
         "logicalBaseDpi": 96, "dpr": 1},
        {"name": "wide", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96,
         "logicalBaseDpi": 96, "dpr": 1}]})";
    Remember("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str());
  }
};

TEST_F(TwoScreenAppTest, AFreshSettingsFileUsesBothScreensAndLaterWindowsStayOnTop) {
  ZPPreferenceManager* prefs = app_->GetPreferenceManager();
  ASSERT_NE(prefs, nullptr);
  EXPECT_EQ(*prefs->Monitors, 2u);
  EXPECT_EQ(*prefs->Monitor1_Palettes, 0x7FF);
  // The second monitor's palettes: the few of a narrower screen, else the wide set.
  const bool narrower = *prefs->Monitor2_Width < *prefs->Monitor1_Width;
  EXPECT_EQ(*prefs->Monitor2_Palettes, narrower ? 1 : 0x205);
  EXPECT_EQ(std::min(*prefs->Monitor1_Width, *prefs->Monitor2_Width), 1280);

  SetAlwaysOnTopKW(1);
  QMainWindow* main = MainWindow();
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  // A window opened afterwards (a palette's tool window) takes the state once it is shown.
  QWidget later(main, Qt::Tool);
  later.show();
  EXPECT_TRUE(RunUntil([&] { return later.windowFlags().testFlag(Qt::WindowStaysOnTopHint); }));
  EXPECT_TRUE(later.isVisible());
  SetAlwaysOnTopKW(0);
  EXPECT_FALSE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(later.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

}

}  // namespace
