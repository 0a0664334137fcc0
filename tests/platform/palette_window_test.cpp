// Floating palette windows on a desktop: tool windows of the main window that do not take the
// keyboard, hand on the keys they do not use, stay hidden while empty and open at their own
// size in a cascade.

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/kw/event.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/main_window_qt.h"
#include "platform/ui/palette.h"

namespace {

class KeyApp : public KWCApplication {
 public:
  KeyApp() : KWCApplication("PaletteWindowApp", 1) {}
  void KeyHandler(KWEvent* event) override {
    keys.push_back(event->key | static_cast<int32_t>(event->modifiers & kKWKeyRelease));
    event->handled = 1;
  }
  std::vector<int32_t> keys;
};

class PaletteWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (KWPalette* palette : made_)
      ClosePaletteKW(palette);
    DeliverPeriodicEventsKW();  // frees the closed records
    // The event loop runs between a user's steps: the places of the windows that closed are
    // free again for the next test's first places.
    QApplication::processEvents();
  }

  // A floating palette of one button, or of none.
  KWPalette* Make(const char* name, bool withItem) {
    KWPalette* palette = InitPaletteKW(name, nullptr);
    if (withItem)
      AddGadgetLabelKW(1, 0, 0, kKWItemButton, 3, "Button", nullptr);
    EndPaletteKW(0, nullptr, nullptr);
    palette->title = name;
    made_.push_back(palette);
    return palette;
  }
  static void Display(KWPalette* palette) {
    const TagItem description[] = {{kKWDescKind, 4}, {TAG_DONE, 0}};
    ASSERT_EQ(DisplayPaletteKW(palette, description), 1);
  }
  static QWidget* WindowOf(const char* title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->windowTitle() == QLatin1String(title))
        return widget;
    return nullptr;
  }
  static QMainWindow* MainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<QMainWindow*>(widget))
        return window;
    return nullptr;
  }

  KeyApp app_;
  std::vector<KWPalette*> made_;
};

TEST_F(PaletteWindowTest, ToolWindowsOfTheMainWindowHandOnTheKeysTheyDoNotUse) {
  KWPalette* palette = Make("Keys", true);
  bool used = false;
  palette->user = &used;
  palette->routine = [](KWPaletteEvent* event) -> int32_t {
    if (event->type != kKWPalKey)
      return 0;
    const bool take = event->character == 'x';
    *static_cast<bool*>(event->palette->user) = take;
    return take ? 1 : 0;
  };
  Display(palette);
  QWidget* window = WindowOf("Keys");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isWindow());
  EXPECT_EQ(window->windowType(), Qt::Tool);
  EXPECT_EQ(window->parentWidget(), MainWindow()) << "transient for the main window";
  EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));

  QKeyEvent used1(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  QApplication::sendEvent(window, &used1);
  EXPECT_TRUE(used);
  EXPECT_TRUE(app_.keys.empty()) << "a key the palette used stays with it";

  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QApplication::sendEvent(window, &end);
  QKeyEvent endUp(QEvent::KeyRelease, Qt::Key_End, Qt::NoModifier);
  QApplication::sendEvent(window, &endUp);
  QKeyEvent quit(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, QStringLiteral("\x11"));
  QApplication::sendEvent(window, &quit);
  EXPECT_EQ(app_.keys, (std::vector<int32_t>{kKWKeyEnd, kKWKeyEnd | kKWKeyRelease, 'Q'}));
}

// An empty palette stays hidden until it has items, and a floating palette opens at its
// content's size.
TEST_F(PaletteWindowTest, EmptyPalettesStayHiddenAndFramesHaveTheirOwnSize) {
  KWPalette* empty = Make("Empty", false);
  Display(empty);
  EXPECT_FALSE(IsPaletteWindowShownKW(empty));
  empty->AddGadget(1, "Late", 0, 4, 4, 120, 30);
  EXPECT_TRUE(IsPaletteWindowShownKW(empty));

  KWPalette* first = Make("First", true);
  Display(first);
  EXPECT_TRUE(IsPaletteWindowShownKW(first));
  // As wide as its content, or as its title bar needs to show the title whole.
  EXPECT_EQ(first->frame.width,
            std::max(first->GetContentWidth(), TitleBarWidthQt(QStringLiteral("First"))));
  EXPECT_EQ(first->frame.height, first->GetContentHeight());
  EXPECT_GT(first->frame.width, 40);
}

// A floating palette shown for the first time keeps clear of the picture in the middle of the
// view: tool palettes along the main window's right edge, a wide one along its bottom, none on
// the spot of another, all on the screen. A place the user gave a window is kept.
TEST_F(PaletteWindowTest, FirstPlacesKeepTheViewsCentreFreeAndUserPlacesWin) {
  QMainWindow* main = MainWindow();
  ASSERT_NE(main, nullptr);
  const QRect screen = main->screen()->availableGeometry();
  main->setGeometry(screen.adjusted(20, 40, -20, -20));
  main->show();
  QWidget* client = main->centralWidget();
  ASSERT_NE(client, nullptr);
  const QRect area(client->mapToGlobal(QPoint(0, 0)), client->size());
  const QPoint centre = area.center();

  KWPalette* first = Make("First", true);
  KWPalette* second = Make("Second", true);
  KWPalette* wide = Make("Wide", false);
  wide->AddGadget(1, "Frames", 0, 4, 4, area.width() * 2 / 3, 60);
  Display(first);
  // Dialog-like floating palettes, which carry window flags, are placed as tool palettes.
  const TagItem dialogLike[] = {
      {kKWDescKind, 3}, {kKWDescFlags, kKWWindowStayOnTop}, {TAG_DONE, 0}};
  ASSERT_EQ(DisplayPaletteKW(second, dialogLike), 1);
  Display(wide);
  std::vector<QRect> places;
  for (const char* title : {"First", "Second", "Wide"}) {
    QWidget* window = WindowOf(title);
    ASSERT_NE(window, nullptr) << title;
    ASSERT_TRUE(window->isVisible()) << title;
    const QRect place = window->geometry();
    EXPECT_TRUE(screen.contains(place)) << title;
    EXPECT_FALSE(place.contains(centre)) << title << " covers the view's centre";
    for (const QRect& before : places)
      EXPECT_NE(place.topLeft(), before.topLeft()) << title;
    places.push_back(place);
  }
  // Within a title bar and a frame of the edges: the window manager's frame goes round each
  // (on this small screen, the first may go beside the main window's edge).
  constexpr int kFrame = 60;
  EXPECT_LE(std::abs(area.right() - places[0].right()), kFrame) << "along the right edge";
  EXPECT_LE(std::abs(places[0].top() - area.top()), kFrame) << "from the top";
  EXPECT_FALSE(places[1].intersects(places[0])) << "the next one apart from it";
  EXPECT_LE(std::abs(area.bottom() - places[2].bottom()), kFrame) << "the wide one along the bottom";
  EXPECT_EQ(first->frame.left, places[0].left()) << "the place is the palette's frame";

  // A dialog the application waits on opens over the main window.
  KWPalette* dialog = Make("Dialog", true);
  const TagItem modal[] = {{kKWDescKind, 3}, {TAG_DONE, 0}};
  ASSERT_EQ(DisplayPaletteKW(dialog, modal), 1);
  EXPECT_TRUE(WindowOf("Dialog")->geometry().contains(main->geometry().center()));

  // Moved by the user, hidden and shown again: where the user put it.
  const QRect moved(area.left() + 10, area.top() + 50, places[0].width(), places[0].height());
  WindowOf("First")->setGeometry(moved);
  QApplication::processEvents();
  PaletteVisibleKW(first, 0);
  EXPECT_FALSE(IsPaletteWindowShownKW(first));
  PaletteVisibleKW(first, 1);
  EXPECT_EQ(WindowOf("First")->geometry(), moved);

  // A remembered place is kept when a palette opens again.
  const KWRectT<int32_t> remembered{area.left() + 30, area.top() + 90, 150, 70};
  SetWindowPrefKW("RememberedPlace", remembered);
  KWPalette* again = Make("Again", true);
  const TagItem description[] = {
      {kKWDescKind, 4},
      {kKWDescWindowName, reinterpret_cast<uintptr_t>("RememberedPlace")},
      {TAG_DONE, 0}};
  ASSERT_EQ(DisplayPaletteKW(again, description), 1);
  EXPECT_EQ(WindowOf("Again")->geometry(),
            QRect(remembered.left, remembered.top, remembered.width, remembered.height));
  ClosePaletteKW(again);
  std::erase(made_, again);
  FreeWindowPrefsKW();
}

// A window manager keeps a window over the one it is transient for only if that one was on
// the screen when it mapped: palettes shown while the main window is hidden map again once it
// shows, at the same place.
TEST_F(PaletteWindowTest, PalettesShownBeforeTheMainWindowMapAgainOverIt) {
  QMainWindow* main = MainWindow();
  ASSERT_NE(main, nullptr);
  ASSERT_FALSE(main->isVisible());
  KWPalette* early = Make("Early", true);
  Display(early);
  QWidget* window = WindowOf("Early");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->isVisible());
  QApplication::processEvents();
  const QRect place = window->geometry();
  struct CountShows : QObject {
    int shows = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      shows += event->type() == QEvent::Show ? 1 : 0;
      return false;
    }
  } counter;
  window->installEventFilter(&counter);
  main->show();
  QApplication::processEvents();
  window->removeEventFilter(&counter);
  EXPECT_EQ(counter.shows, 1);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->geometry(), place);
  EXPECT_EQ(early->frame.left, place.left());
}

// A sub-palette shows on its host's page at its origin while shown, its gadgets reporting to
// its own owner; closing either side leaves no widget or link behind.
TEST_F(PaletteWindowTest, ButtonsShowALabelSetAfterTheWindowOpened) {
  KWPalette* palette = Make("Labels", true);
  Display(palette);
  QWidget* window = WindowOf("Labels");
  ASSERT_NE(window, nullptr);
  auto* button = window->findChild<QAbstractButton*>(QStringLiteral("1"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("Button"));
  KWItem* item = palette->FindItem(1);
  item->label = "Gain";
  UpdateItemKW(item);
  EXPECT_EQ(button->text(), QStringLiteral("Gain"));
}

TEST_F(PaletteWindowTest, AButtonClickCarriesTheKeysHeld) {
  KWPalette* palette = Make("Keys", true);
  std::vector<uint32_t> clicks;
  palette->user = &clicks;
  palette->routine = [](KWPaletteEvent* event) -> int32_t {
    if (event->type == kKWPalGadget)
      static_cast<std::vector<uint32_t>*>(event->palette->user)->push_back(event->modifiers);
    return 1;
  };
  Display(palette);
  QWidget* window = WindowOf("Keys");
  ASSERT_NE(window, nullptr);
  auto* button = window->findChild<QAbstractButton*>(QStringLiteral("1"));
  ASSERT_NE(button, nullptr);
  for (Qt::KeyboardModifiers keys : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                     Qt::KeyboardModifiers()}) {
    const QPoint middle = button->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(middle),
                      QPointF(button->mapToGlobal(middle)), Qt::LeftButton, Qt::LeftButton, keys);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(middle),
                        QPointF(button->mapToGlobal(middle)), Qt::LeftButton, Qt::NoButton, keys);
    QApplication::sendEvent(button, &release);
  }
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_TRUE(clicks[0] & kKWQualControl);
  EXPECT_EQ(clicks[1], 0u);
}

TEST_F(PaletteWindowTest, SubPalettesShowOnTheirHostsPage) {
  KWPalette* host = Make("Host", true);
  KWPalette* sub = InitPaletteKW("Sub", nullptr);
  AddGadgetLabelKW(7, 0, 0, kKWItemButton, 3, "Option", nullptr);
  EndPaletteKW(0, nullptr, nullptr);
  made_.push_back(sub);
  const int32_t top = host->GetContentHeight();
  AttachSubPaletteKW(host, sub, 0, top);
  ASSERT_EQ(sub->host, host);
  EXPECT_EQ(host->GetContentHeight(), top + sub->GetContentHeight());
  // A second host, a group or the palette itself are refused.
  AttachSubPaletteKW(sub, sub, 0, 0);
  AttachSubPaletteKW(Make("Other", true), sub, 0, 0);
  EXPECT_EQ(sub->host, host);

  Display(host);
  QWidget* window = WindowOf("Host");
  ASSERT_NE(window, nullptr);
  auto* option = window->findChild<QWidget*>(QStringLiteral("7"));
  ASSERT_NE(option, nullptr) << "the sub-palette's gadget is in the host's window";
  EXPECT_FALSE(option->isVisibleTo(window));
  EXPECT_EQ(WindowOf("Sub"), nullptr);
  ShowSubPaletteKW(sub, 1);
  EXPECT_TRUE(option->isVisibleTo(window));
  EXPECT_EQ(option->mapTo(window, QPoint(0, 0)).y(), top + sub->FindItem(7)->top);
  EXPECT_EQ(WindowOf("Sub"), nullptr) << "no window of its own";
  // New interface colours reach the sub-palette's page with its host's.
  const uint32_t background = GetStylePenKW(kKWPenWindowBackground);
  SetStylePenKW(kKWPenWindowBackground, 0x123456);
  RefreshUIKW();
  EXPECT_EQ(option->parentWidget()->palette().color(QPalette::Window).rgb() & 0xFFFFFFu,
            0x123456u);
  SetStylePenKW(kKWPenWindowBackground, background);
  RefreshUIKW();

  int32_t reports = 0;
  sub->user = &reports;
  sub->routine = [](KWPaletteEvent* event) -> int32_t {
    ++*static_cast<int32_t*>(event->palette->user);
    return 1;
  };
  InjectGadgetEventKW(sub->FindItem(7), 0, 0);
  EXPECT_EQ(reports, 1);

  ShowSubPaletteKW(sub, 0);
  EXPECT_FALSE(option->isVisibleTo(window));
  // The host goes first: the sub-palette is left on its own, its page not taken along.
  ClosePaletteKW(host);
  std::erase(made_, host);
  EXPECT_EQ(sub->host, nullptr);
  DeliverPeriodicEventsKW();
  ShowSubPaletteKW(sub, 1);
  EXPECT_FALSE(sub->subShown);
}

// Palettes the application makes before its main window exists become the main window's
// windows once it does, as if made after it: over it and grouped with it.
TEST(PaletteWindowBeforeMainWindowTest, BecomesAWindowOfTheMainWindowWhenShown) {
  const std::string locale = std::setlocale(LC_ALL, nullptr);
  int argc = 1;
  char name[] = "PaletteWindowApp";
  char* argv[] = {name, nullptr};
  {
    QApplication qt(argc, argv);
    KWPalette* palette = InitPaletteKW("Early", nullptr);
    AddGadgetLabelKW(1, 0, 0, kKWItemButton, 3, "Button", nullptr);
    EndPaletteKW(0, nullptr, nullptr);
    palette->title = "Early";
    const TagItem description[] = {{kKWDescKind, 4}, {TAG_DONE, 0}};
    ASSERT_EQ(DisplayPaletteKW(palette, description), 1);
    PaletteVisibleKW(palette, 0);
    QWidget* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->windowTitle() == QLatin1String("Early"))
        window = widget;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), nullptr);
    {
      KeyApp app;
      PaletteVisibleKW(palette, 1);
      QMainWindow* main = nullptr;
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<QMainWindow*>(widget))
          main = found;
      ASSERT_NE(main, nullptr);
      EXPECT_EQ(window->parentWidget(), main);
      EXPECT_TRUE(window->isWindow());
      EXPECT_EQ(window->windowType(), Qt::Tool) << "still a tool window";
      EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
      EXPECT_TRUE(IsPaletteWindowShownKW(palette));
      ClosePaletteKW(palette);
      DeliverPeriodicEventsKW();
    }
  }
  std::setlocale(LC_ALL, locale.c_str());
}

}  // namespace
