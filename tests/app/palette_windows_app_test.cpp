// The palette windows and the menus that open them, as a user meets them in the started
// application on a large screen: Tab hides the palettes and shows the same ones again in
// their places; closing the workspace closes the info and control rows; a palette that opens
// while another closes and opens again keeps off that one's place; items whose view no
// plug-in installed cannot be chosen.
//
// On Qt's offscreen platform the screen is the test's own; on the xcb platform (an X server
// with a window manager) the tests run where the screen has their size, keys typed through the
// window system reach the window the window manager activated, and the close box is clicked
// on the window manager's frame.

#include <QAction>
#include <QFileDialog>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QSlider>
#include <QTest>
#include <QToolTip>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/point_channel.h"
#include "document/connection_info.h"
#include "document/operator.h"
#include "palettes/auto_layout_palette.h"
#include "palettes/document_info.h"
#include "palettes/output_settings_dlg.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/app/composite_app_support.h"
#include "tests/app/screen_size_fixture.h"
#include "tests/support/qt_input.h"
#include "tracker/tracker_palette.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view_manager.h"

namespace {

using screen_size::Outer;
using screen_size::PaletteWindows;
using screen_size::ScreenSize;

class PaletteWindowsAppTest : public screen_size::ScreenSizeAppTest {
 protected:
  ScreenSize Size() const override { return {1920, 1080}; }


  // The palette windows shown, by title, with their places.
  static std::map<std::string, std::string> Shown() {
    std::map<std::string, std::string> shown;
    for (QWidget* window : PaletteWindows())
      shown[window->windowTitle().toStdString()] = screen_size::Text(window->geometry());
    return shown;
  }

  static QWidget* Window(const char* title) {
    for (QWidget* window : PaletteWindows())
      if (window->windowTitle() == QString::fromUtf8(title))
        return window;
    return nullptr;
  }

  // Tab typed where the keyboard is now, as the window system delivers it: the palettes go,
  // and a second Tab shows the same ones (`before`) in their places.
  void TabHidesAndShows(const std::map<std::string, std::string>& before) {
    ASSERT_TRUE(qt_input::TypeKeyToWindow(Qt::Key_Tab));
    Settle();
    EXPECT_TRUE(Shown().empty()) << Shown().begin()->first << " still shown";
    ASSERT_TRUE(qt_input::TypeKeyToWindow(Qt::Key_Tab));
    Settle();
    EXPECT_EQ(Shown(), before);
  }

  // File > New Composition, its dialog accepted as it opens.
  void NewComposition() {
    KWModalHook previous = SetModalHookKW([](KWCPalette* dialog) {
      composite_app::ClickItem(
          composite_app::ItemOf(dialog->GetPalette(), ZPDocumentInfoEditor::kAccept));
    });
    const bool chosen = qt_input::ChooseMenuItem({"File", "New Composition..."});
    SetModalHookKW(previous);
    ASSERT_TRUE(chosen);
    Settle();
  }

  // Whether the menu item at `path` is there and can be chosen.
  static bool Enabled(std::initializer_list<const char*> path) {
    QAction* action = qt_input::FindMenuAction(path);
    return action != nullptr && action->isEnabled();
  }

  // The main window shown, as the application's event loop shows it once it runs (the tests
  // drive the application without that loop): on an X server the window manager activates it,
  // as it does a window that comes up, and the keyboard is there.
  void ShowMainWindow() {
    QMainWindow* main = qt_input::MainWindow();
    ASSERT_NE(main, nullptr);
    main->show();
    ASSERT_TRUE(RunUntil([&] { return main->windowHandle() && main->windowHandle()->isExposed(); }));
    Settle();
  }

  // The user closes the window with the close box of its title bar: where a window manager
  // frames it on an X server, a click on the frame's right end (xdotool), elsewhere the
  // window's close event.
  void CloseByCloseBox(QWidget* window) {
    const bool framed = screen_size::OnXcb() && window->frameGeometry() != window->geometry() &&
                        std::system("command -v xdotool >/dev/null 2>&1") == 0;
    if (framed) {
      const QRect frame = window->frameGeometry();
      const int x = frame.right() - 8;
      const int y = frame.top() + (window->geometry().top() - frame.top()) / 2;
      const std::string click =
          "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
      ASSERT_EQ(std::system(click.c_str()), 0) << click;
    } else {
      window->close();
    }
    // The closed window goes once the event loop runs.
    const QPointer<QWidget> closing(window);
    ASSERT_TRUE(RunUntil([&] { return closing.isNull() || !closing->isVisible(); }));
    Settle();
  }
};

TEST_F(PaletteWindowsAppTest, TabHidesThePalettesAndTabAgainShowsTheSameOnesInTheirPlaces) {
  if (!OnTheScreenSize())
    GTEST_SKIP() << "the X server's screen has another size";
  const std::map<std::string, std::string> before = Shown();
  ASSERT_GE(before.size(), 8u);

  qt_input::KeyClick(qt_input::KeyTarget(), Qt::Key_Tab);
  Settle();
  EXPECT_TRUE(Shown().empty()) << Shown().begin()->first << " still shown";

  qt_input::KeyClick(qt_input::KeyTarget(), Qt::Key_Tab);
  Settle();
  EXPECT_EQ(Shown(), before);
}

// The window that has the keyboard after each of what a user does in a long session: a
// dialog opened and closed with Escape, a value typed into a palette's field and confirmed
// with Return, a click on a palette's background. Tab typed there, as the window system
// delivers it, hides the palettes; Tab again shows them.
TEST_F(PaletteWindowsAppTest, TabHidesThePalettesWhereverTheKeyboardWasLast) {
  if (!OnTheScreenSize())
    GTEST_SKIP() << "the X server's screen has another size";
  ZPOperator* gain = ShownOperator();
  ASSERT_NE(gain, nullptr);
  auto* controls = dynamic_cast<ZPAutoLayoutPalette*>(gain->FindPalette(1));
  ASSERT_NE(controls, nullptr);
  ZPChannel* red = nullptr;
  for (ZPChannelBase& child : gain->GetRootChannel()->GetChannels())
    if (std::string(child.GetName()) == "Red Gain")
      red = dynamic_cast<ZPChannel*>(&child);
  ASSERT_NE(red, nullptr);
  QSlider* track = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    KWItem* item = controls->FindItem(*red) ? controls->FindItem(*red)->GetGadget() : nullptr;
    track = item ? qt_input::ItemWidget<QSlider>(item) : nullptr;
    return track != nullptr && track->isVisible();
  }));
  QLineEdit* readout = track->parentWidget()->findChild<QLineEdit*>(
      track->objectName() + QStringLiteral(".value"), Qt::FindDirectChildrenOnly);
  ASSERT_NE(readout, nullptr);
  QWidget* page = readout->parentWidget();
  const QPoint empty(page->width() - 2, page->height() - 2);
  ASSERT_EQ(page->childAt(empty), nullptr);
  Settle();
  ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
  // A window manager frames the windows it manages.
  QMainWindow* main = qt_input::MainWindow();
  if (screen_size::OnXcb() && main->frameGeometry() == main->geometry())
    GTEST_SKIP() << "no window manager: nothing gives a window the keyboard, neither the main "
                    "window at the start nor another window when Tab hides the palette that had "
                    "it (X hands it to the root window, where the next Tab reaches no window)";
  const std::map<std::string, std::string> before = Shown();
  ASSERT_GE(before.size(), 8u);

  const auto tabHidesAndShows = [&](const char* after) {
    SCOPED_TRACE(after);
    TabHidesAndShows(before);
  };

  tabHidesAndShows("the start");

  // File > Render's dialog, left with Escape.
  KWModalHook previous = SetModalHookKW([](KWCPalette* dialog) {
    KWPalette* window = dialog->GetPalette();
    QWidget* button =
        window ? qt_input::ItemWidget(window->FindItem(ZPOutputSettingsDlg::kCloseButton))
               : nullptr;
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(qt_input::TypeKeyToWindow(Qt::Key_Escape, {}, button->window()));
  });
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Render..."}));
  SetModalHookKW(previous);
  Settle();
  tabHidesAndShows("a dialog closed");

  // 80 typed into Red Gain's value, Return.
  ASSERT_TRUE(qt_input::ActivateWindowOf(readout));
  QTest::mouseClick(readout, Qt::LeftButton, {}, qt_input::Middle(readout));
  ASSERT_TRUE(qt_input::TypeInto(readout, "80"));
  ASSERT_TRUE(qt_input::TypeKeyToWindow(Qt::Key_Return));
  Settle();
  ASSERT_NEAR(red->GetValue(0.0), 0.8, 1e-6);
  tabHidesAndShows("a value typed into a palette");

  // A click on the palette's background.
  ASSERT_TRUE(qt_input::ActivateWindowOf(page));
  QTest::mouseClick(page, Qt::LeftButton, {}, empty);
  Settle();
  tabHidesAndShows("a click on a palette");
}

// A layer's Position Y typed into the Layer palette (a palette of fields) and confirmed with
// Return: Tab right after it hides the palettes, as it does wherever the keyboard was last,
// rather than taking the palette's first field; Tab again shows them.
TEST_F(PaletteWindowsAppTest, TabHidesThePalettesRightAfterReturnInALayerField) {
  if (!OnTheScreenSize())
    GTEST_SKIP() << "the X server's screen has another size";
  ASSERT_NO_FATAL_FAILURE(NewComposition());
  ZPOperator* comp = composite_app::FindComposite(app_->GetCurrentWorkspace());
  ASSERT_NE(comp, nullptr);
  // A picture added as its layer with the layer list's Add Layer.
  KWBitmap* picture = AllocBitmapKW(kwBitmapRGBA8, 64, 48);
  ASSERT_NE(picture, nullptr);
  std::fill(picture->data, picture->data + int64_t{picture->rowBytes} * picture->height, 200);
  const std::string png = folder_ + "/layer.png";
  ASSERT_EQ(WriteImageFileKW(png.c_str(), picture, FindFormatKW("PNG")), 1);
  FreeBitmapKW(picture);
  auto* list = dynamic_cast<ZPViewPalette*>(comp->FindPalette(composite_app::kLayerListPalette));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(RunUntil([&] { return list->GetPalette() != nullptr; }));
  dialog_.files = {png};
  composite_app::ClickItem(
      composite_app::ItemOf(list->GetPalette(), composite_app::kAddLayerGadget));
  dialog_.files.clear();
  Settle();
  ASSERT_EQ(comp->GetNumConnections(), 1);
  ZPConnectionInfo connection{};
  comp->GetConnectionInfo(0, &connection);
  const std::string path = "~" + std::to_string(connection.point) + "/~1";
  auto* position = dynamic_cast<ZPChannel2DPoint*>(
      ZPChannelBase::FromHeader(composite_app::ChannelAt(comp, path.c_str())));
  ASSERT_NE(position, nullptr);
  auto* layer = dynamic_cast<ZPAutoLayoutPalette*>(comp->FindPalette(1));
  ASSERT_NE(layer, nullptr);
  QWidget* y = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    ZPAutoLayoutPalette::LayoutItem* item = layer->FindItem(*position);
    const KWPalette* window = layer->GetPalette();
    if (item == nullptr || window == nullptr)
      return false;
    const auto& items = window->GetItems();
    for (size_t i = 0; i + 1 < items.size(); ++i)
      if (items[i].get() == item->GetGadget())
        y = qt_input::ItemWidget(items[i + 1].get());
    return y != nullptr && y->isVisible();
  }));
  ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
  QMainWindow* main = qt_input::MainWindow();
  if (screen_size::OnXcb() && main->frameGeometry() == main->geometry())
    GTEST_SKIP() << "no window manager: nothing gives a window the keyboard";
  const std::map<std::string, std::string> before = Shown();
  ASSERT_NE(before.count(y->window()->windowTitle().toStdString()), 0u);

  ASSERT_TRUE(qt_input::ActivateWindowOf(y));
  QTest::mouseClick(y, Qt::LeftButton, {}, qt_input::Middle(y));
  ASSERT_TRUE(qt_input::TypeKey(y, Qt::Key_A, Qt::ControlModifier));
  ASSERT_TRUE(qt_input::TypeInto(y, "40"));
  ASSERT_TRUE(qt_input::TypeKeyToWindow(Qt::Key_Return));
  Settle();
  double px = 0.0;
  double py = 0.0;
  position->GetPoint(0.0, &px, &py);
  ASSERT_DOUBLE_EQ(py, 40.0);
  TabHidesAndShows(before);
}

// The pointer rested on `widget`, as the user moves it there: on an X server through the
// window system (xdotool), elsewhere as a move of the platform's pointer. Without a window
// manager nothing keeps a palette over the main window shown after it: with `uncover`, its
// window is raised first, as the user brings it into view.
void Hover(QWidget* widget, bool uncover = true) {
  const QPoint at = qt_input::Middle(widget);
  if (screen_size::OnXcb() && std::system("command -v xdotool >/dev/null 2>&1") == 0) {
    const QPoint global = widget->mapToGlobal(at);
    if (uncover && QApplication::widgetAt(global) != widget) {
      widget->window()->raise();
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::widgetAt(global) == widget; }))
          << "the widget stays covered";
    }
    const std::string move =
        "xdotool mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y());
    ASSERT_EQ(std::system(move.c_str()), 0) << move;
  } else {
    QWidget* window = widget->window();
    QTest::mouseMove(window->windowHandle(), widget->mapTo(window, at));
  }
}

// The toolbar's tools and the Tracker's four Analysis buttons name themselves on the first
// hover, whichever window the user was in last: another palette as well as the main window.
TEST_F(PaletteWindowsAppTest, ToolTipsShowOnTheFirstHoverWhicheverWindowIsActive) {
  if (!OnTheScreenSize())
    GTEST_SKIP() << "the X server's screen has another size";
  ASSERT_NE(ShownOperator(), nullptr);
  ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
  ZPTrackerPalette* tracker = views_->GetTrackerPalette();
  ASSERT_NE(tracker, nullptr);
  if (!tracker->IsVisible()) {
    ASSERT_TRUE(qt_input::ChooseMenuItem({"Window", "Show Tracker"}));
  }
  Settle();
  std::vector<std::pair<std::string, QWidget*>> hovered;
  ZPToolbarPalette* toolbar = views_->GetToolbarPalette();
  ASSERT_NE(toolbar, nullptr);
  for (const auto& button : toolbar->GetButtons()) {
    QWidget* widget = button->GetTool() && button->GetItem()
                          ? qt_input::ItemWidget(button->GetItem())
                          : nullptr;
    if (widget != nullptr && widget->isVisible())
      hovered.emplace_back("tool " + std::to_string(button->GetTool()->GetToolID()), widget);
  }
  ASSERT_FALSE(hovered.empty()) << "no tool shown";
  ASSERT_TRUE(RunUntil([&] { return tracker->GetPalette() != nullptr; }));
  // One frame back, backward, forward, one frame forward.
  for (const uint32_t id : {6u, 7u, 8u, 9u}) {
    QWidget* widget = qt_input::ItemWidget(tracker->GetPalette()->FindItem(id));
    ASSERT_TRUE(widget != nullptr && widget->isVisible()) << "analysis button " << id;
    hovered.emplace_back("analysis button " + std::to_string(id), widget);
  }

  QMainWindow* main = qt_input::MainWindow();
  for (const auto& [name, widget] : hovered) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(widget->toolTip().isEmpty());
    // The user was in another palette, then in the main window.
    QWidget* other = nullptr;
    for (QWidget* window : PaletteWindows())
      if (window != widget->window() && other == nullptr)
        other = window;
    ASSERT_NE(other, nullptr);
    for (QWidget* last : {other, static_cast<QWidget*>(main)}) {
      SCOPED_TRACE(last->windowTitle().toStdString() + " active");
      if (!qt_input::ActivateWindowOf(last))
        GTEST_SKIP() << "no window manager activates the windows";
      QToolTip::hideText();
      ASSERT_NO_FATAL_FAILURE(Hover(last, false));
      QTest::qWait(50);
      ASSERT_NO_FATAL_FAILURE(Hover(widget));
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return QToolTip::isVisible() && QToolTip::text() == widget->toolTip(); }, 3000))
          << "shown: " << (QToolTip::isVisible() ? QToolTip::text().toStdString() : "nothing");
    }
  }
}

TEST_F(PaletteWindowsAppTest, TheInfoAndControlRowsCloseWithTheWorkspace) {
  if (!OnTheScreenSize())
    GTEST_SKIP() << "the X server's screen has another size";
  const char* const rows[] = {"Info", "Frame Controls", "View Controls", "Quality Controls"};
  for (const char* row : rows) {
    const std::string show = std::string("Show ") + row;
    ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Window", show.c_str()})) << show;
  }
  Settle();
  for (const char* row : rows)
    ASSERT_NE(Window(row), nullptr) << row;

  // One closed by its close box: the Window menu offers to show it again.
  ASSERT_NO_FATAL_FAILURE(CloseByCloseBox(Window("Info")));
  EXPECT_NE(qt_input::FindMenuAction({"View", "Window", "Show Info"}), nullptr);
  EXPECT_EQ(qt_input::FindMenuAction({"View", "Window", "Hide Info"}), nullptr);

  // The others showed the closed workspace's view.
  ASSERT_TRUE(qt_input::ChooseMenuItem({"File", "Close Workspace"}));
  Settle();
  for (const char* row : rows) {
    EXPECT_EQ(Window(row), nullptr) << row << " still open";
    const std::string show = std::string("Show ") + row;
    EXPECT_NE(qt_input::FindMenuAction({"View", "Window", show.c_str()}), nullptr) << show;
  }
}

// File > New Composition closes the toolbar while the composition's palettes open, and opens
// it again at its place: they keep off that place, as off every other palette's.
TEST_F(PaletteWindowsAppTest, NewPalettesOpenInFreePlaces) {
  if (!OnTheScreenSize())
    GTEST_SKIP() << "the X server's screen has another size";
  ASSERT_TRUE(qt_input::ChooseMenuItem({"View", "Display LUT", "View LUT 1"}));
  Settle();
  ASSERT_NE(Window("View LUT"), nullptr);
  ASSERT_NO_FATAL_FAILURE(NewComposition());
  ASSERT_NE(Window("Layers"), nullptr);
  ASSERT_NE(Window("Toolbar"), nullptr);

  const std::vector<QWidget*> palettes = PaletteWindows();
  for (size_t i = 0; i < palettes.size(); ++i)
    for (size_t j = i + 1; j < palettes.size(); ++j)
      EXPECT_FALSE(Outer(palettes[i]).intersects(Outer(palettes[j])))
          << palettes[i]->windowTitle().toStdString() << " "
          << screen_size::Text(Outer(palettes[i])) << " over "
          << palettes[j]->windowTitle().toStdString() << " "
          << screen_size::Text(Outer(palettes[j]));
}

// What a command prints on its standard output.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe))
      text.append(buffer, got);
    pclose(pipe);
  }
  return text;
}

// Why what the window manager does with a window cannot be tried here (empty: it can): no
// window manager frames the main window, or xdotool or xprop is missing.
std::string WithoutWindowManager() {
  QMainWindow* main = qt_input::MainWindow();
  if (main == nullptr || main->frameGeometry() == main->geometry())
    return "no window manager: nothing minimises a window";
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1"))
    return "xdotool and xprop are needed";
  return {};
}

// The minimise button of a palette's title bar, under a window manager that minimises a window
// together with every window it is transient for (Openbox), took the main window and all the
// palettes along and left a bare desktop with no way back. A palette is not minimised: the
// window manager offers no minimise for it, and a request to minimise it (what its button and
// a taskbar send) leaves every window of the application on the screen.
TEST_F(PaletteWindowsAppTest, MinimisingAPaletteLeavesTheApplicationOnTheScreen) {
  if (!screen_size::OnXcb())
    GTEST_SKIP() << "minimising is the window manager's, on an X server";
  ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
  if (const std::string why = WithoutWindowManager(); !why.empty())
    GTEST_SKIP() << why;
  QMainWindow* main = qt_input::MainWindow();
  QWidget* gain = Window("Gain");
  ASSERT_NE(gain, nullptr);
  const std::string id = std::to_string(gain->winId());
  const std::string actions = Output("xprop -id " + id + " _NET_WM_ALLOWED_ACTIONS");
  ASSERT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;
  EXPECT_EQ(actions.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << actions;

  const auto minimised = [&] {
    std::vector<std::string> gone;
    if (main->isMinimized())
      gone.push_back("the main window");
    for (QWidget* window : PaletteWindows())
      if (window->isMinimized())
        gone.push_back(window->windowTitle().toStdString());
    return gone;
  };
  ASSERT_EQ(minimised(), std::vector<std::string>());
  ASSERT_EQ(std::system(("xdotool windowminimize " + id).c_str()), 0);
  // The window manager answers in its time: a while for it to minimise what it would.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  RunUntil([&] { return !minimised().empty() || std::chrono::steady_clock::now() > until; });
  const std::vector<std::string> gone = minimised();
  EXPECT_EQ(gone, std::vector<std::string>());
  // Back for the next test, as only a tool could bring them back.
  if (!gone.empty()) {
    EXPECT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(main->winId())).c_str()),
              0);
  }
}

// What the window manager offers for a dialog shown, and whether the dialog had the keyboard,
// looked at while the dialog waits for its answer.
struct DialogLook {
  std::string actions;
  bool keyboard = false;
};

// Runs the event loop until `window` is on the screen and the keyboard is its, for a while at
// most, and tells what the window manager allows with it.
DialogLook LookAtDialogWindow(QWidget* window) {
  DialogLook look;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until &&
         !(window->windowHandle() != nullptr && window->windowHandle()->isExposed() &&
           QApplication::activeWindow() == window))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  look.keyboard = QApplication::activeWindow() == window;
  look.actions = Output("xprop -id " + std::to_string(window->winId()) + " _NET_WM_ALLOWED_ACTIONS");
  return look;
}

// A dialog the application waits on, minimised with its title bar's button, took the whole
// application along (its own dialogs) or went alone with nothing left to bring it back by on a
// desktop without a taskbar (Qt's file dialog). The window manager offers no minimise for
// them, and the keyboard is theirs as they open, as a user answers them.
TEST_F(PaletteWindowsAppTest, ModalDialogsOfferNoMinimiseAndHaveTheKeyboard) {
  if (!screen_size::OnXcb())
    GTEST_SKIP() << "minimising is the window manager's, on an X server";
  ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
  if (const std::string why = WithoutWindowManager(); !why.empty())
    GTEST_SKIP() << why;

  // The application's own: File > New Composition, answered with Cancel.
  static DialogLook own;
  own = {};
  const KWModalHook previous = SetModalHookKW([](KWCPalette* dialog) {
    KWItem* cancel = composite_app::ItemOf(dialog->GetPalette(), ZPDocumentInfoEditor::kCancel);
    QWidget* button = qt_input::ItemWidget(cancel);
    if (button == nullptr)
      return;
    own = LookAtDialogWindow(button->window());
    composite_app::ClickItem(cancel);
  });
  const bool chosen = qt_input::ChooseMenuItem({"File", "New Composition..."});
  SetModalHookKW(previous);
  ASSERT_TRUE(chosen);
  EXPECT_NE(own.actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << own.actions;
  EXPECT_EQ(own.actions.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << own.actions;
  EXPECT_TRUE(own.keyboard) << "the New dialog opened without the keyboard";

  // Qt's file dialog: File > Open Workspace, answered with Escape's reject.
  KWFileDialogSink* sink = SetFileDialogSinkKW(nullptr);
  DialogLook qt;
  QTimer looker;
  looker.setInterval(50);
  QObject::connect(&looker, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible())
      return;
    looker.stop();
    qt = LookAtDialogWindow(dialog);
    dialog->reject();
  });
  looker.start();
  const bool opened = qt_input::ChooseMenuItem({"File", "Open Workspace..."});
  looker.stop();
  SetFileDialogSinkKW(sink);
  ASSERT_TRUE(opened);
  EXPECT_NE(qt.actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << qt.actions;
  EXPECT_EQ(qt.actions.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << qt.actions;
  EXPECT_TRUE(qt.keyboard) << "the file dialog opened without the keyboard";
}

TEST_F(PaletteWindowsAppTest, ViewItemsOfAViewKindNoPlugInInstalledCannotBeChosen) {
  EXPECT_FALSE(Enabled({"View", "Process Tree"}));
  EXPECT_FALSE(Enabled({"View", "Footage Library"}));
  EXPECT_FALSE(qt_input::ChooseMenuItem({"View", "Process Tree"}));
  // The memory player is installed.
  EXPECT_TRUE(Enabled({"File", "Render to RAM"}));
}

// The application folder of the build without the memory player's plug-in.
class WithoutMemoryPlayerAppTest : public PaletteWindowsAppTest {
 protected:
  std::string AppDir() override {
    namespace fs = std::filesystem;
    const fs::path from = VANDREL_APP_DIR;
    const fs::path to = fs::path(folder_) / "app";
    fs::create_directories(to / "Plugins");
    for (const fs::directory_entry& entry : fs::directory_iterator(from))
      if (entry.path().filename() != "Plugins")
        fs::create_symlink(entry.path(), to / entry.path().filename());
    for (const fs::directory_entry& entry : fs::directory_iterator(from / "Plugins"))
      if (entry.path().filename() != "memory_player.so")
        fs::create_symlink(entry.path(), to / "Plugins" / entry.path().filename());
    return to.string();
  }
};

TEST_F(WithoutMemoryPlayerAppTest, RenderToRamCannotBeChosen) {
  ASSERT_NE(ShownOperator(), nullptr);
  EXPECT_FALSE(Enabled({"File", "Render to RAM"}));
  EXPECT_TRUE(Enabled({"File", "Render..."}));
}

}  // namespace
