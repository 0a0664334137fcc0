// A general check of what the user sees in the started application on a screen of a common
// size: every palette the Window and View menus offer is opened, and every dialog the menus
// reach (each closed again with Cancel); no text may be wider than its item, no two shown
// items may lie over one another, no window may be larger than the screen or off it, no
// title may be cut by its title bar, no icon button may lack its tooltip, and no icon may
// fail to load. Preferences is looked at on each of its pages; File > Capture with a test
// camera, and the capture's video and sound settings. scripts/test-xcb runs these tests on an
// X server as well, with and without a window manager.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "palettes/preference_manager_dialog.h"
#include "palettes/video_capture.h"
#include "palettes/view_lut_controller.h"
#include "palettes/view_lut_palette.h"
#include "platform/kw/menu.h"
#include "platform/kw/strings.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/capture_device_manager.h"
#include "tests/app/screen_size_fixture.h"
#include "tests/support/fake_camera.h"
#include "tests/support/qt_input.h"
#include "viewer/view_manager.h"

namespace {

using screen_size::LayoutFaults;
using screen_size::PaletteWindows;
using screen_size::ScreenSize;

// The windows shown now, besides menus and tooltips.
std::set<QWidget*> ShownWindows() {
  std::set<QWidget*> shown;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && qobject_cast<QMenu*>(top) == nullptr &&
        top->windowType() != Qt::ToolTip)
      shown.insert(top);
  return shown;
}

QPushButton* CancelButton(QWidget* window) {
  for (QPushButton* button : window->findChildren<QPushButton*>())
    if (button->isVisible() && button->isEnabled() && button->text() == QStringLiteral("Cancel"))
      return button;
  return nullptr;
}

// File > New's dialog (composition settings) and its background swatch (a click opens the colour
// picker).
constexpr int32_t kCompositionSettingsTitle = 5781;
constexpr int32_t kBackgroundSwatch = 17;
constexpr int32_t kPreferencesTitle = 5454;
constexpr int32_t kColorPickerTitle = 5629;
// The capture dialog and the settings dialogs its buttons open.
constexpr int32_t kCaptureTitle = 5864;
constexpr int32_t kVideoSettingsTitle = 5866;
constexpr int32_t kSoundSettingsTitle = 5868;

// A dialog's title as a button names it: without the trailing "...".
std::string TitleOf(int32_t id) {
  const char* text = GetStringKW(id);
  std::string title = text ? text : "";
  while (!title.empty() && title.back() == '.')
    title.pop_back();
  return title;
}

// Makes the built-in video device the capture device, so that File > Capture opens.
bool SelectCaptureDevice() {
  ZPCaptureDeviceManager* manager = ZPCaptureDeviceManager::GetManager();
  if (manager == nullptr)
    return false;
  std::vector<ZPCaptureDeviceDesc*> devices;
  manager->GetCaptureDeviceList(devices);
  for (ZPCaptureDeviceDesc* desc : devices)
    if (std::string(desc->GetDeviceName()) == "V4L2 Video")
      manager->SetCaptureDevice(desc);
  return manager->IsCaptureMenuEnabled() == 1;
}

// The dialog a menu item opened, looked at while it waits for its answer.
std::function<void(KWCPalette*)> gOnModal;
void OnModal(KWCPalette* dialog) {
  if (gOnModal)
    gOnModal(dialog);
}

class WindowsFitAppTest : public screen_size::ScreenSizeAppTest,
                          public ::testing::WithParamInterface<ScreenSize> {
 protected:
  ScreenSize Size() const override { return GetParam(); }
  void TearDown() override {
    SetModalHookKW(previousHook_);
    gOnModal = nullptr;
    ScreenSizeAppTest::TearDown();
  }

  void Look(QWidget* window, const std::string& where) {
    for (const std::string& fault : LayoutFaults(window))
      faults_.push_back(where + ": " + fault);
    Picture(window, where);
  }
  // With VANDREL_SCREENSHOTS naming a folder (scripts/test-xcb), a picture of each window
  // looked at, for a person to look at too.
  void Picture(QWidget* window, const std::string& where) const {
    const char* folder = std::getenv("VANDREL_SCREENSHOTS");
    if (folder == nullptr || *folder == '\0')
      return;
    std::string name = std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height) +
                       "-" + where + "-" + window->windowTitle().toStdString();
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
        c = '_';
    window->grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
  }

  // The preferences dialog on each of its pages, the first one again last: a page must look
  // the same on a second visit.
  void LookAtEveryPage(KWPalette* dialog, QWidget* window) {
    const KWItem* list = dialog->FindItem(kPrefsDialogList);
    QWidget* listWidget = qt_input::ItemWidget(const_cast<KWItem*>(list));
    const std::vector<ZPPrefsListRow> rows = PrefsDialogRowsZP();
    if (listWidget == nullptr || rows.empty())
      return;
    const int32_t rowHeight = CharHeightKW(kKWFontStandard) + 2;
    std::map<std::string, std::vector<std::string>> firstVisit;
    std::vector<size_t> order;
    for (size_t n = 0; n < rows.size(); ++n)
      if (!rows[n].header)
        order.push_back(n);
    if (!order.empty())
      order.push_back(order.front());
    for (size_t n : order) {
      qt_input::Click(listWidget, QPoint(20, 2 + static_cast<int>(n) * rowHeight + rowHeight / 2));
      QApplication::processEvents();
      const std::string page = "Preferences, " + rows[n].text;
      Look(window, page);
      // Where each shown item of the page is.
      std::vector<std::string> places;
      for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->isVisible() && !widget->objectName().isEmpty())
          places.push_back(widget->objectName().toStdString() + "@" +
                           screen_size::Text(QRect(widget->mapTo(window, QPoint(0, 0)),
                                                   widget->size())));
      auto [at, first] = firstVisit.emplace(rows[n].text, places);
      if (!first && at->second != places)
        faults_.push_back(page + ": the page's items moved on a second visit");
    }
  }

  // Chooses the menu item at `path`; the dialog it opens (a palette the application waits on,
  // or a dialog window) is looked at and cancelled.
  void OpenAndCancel(const std::vector<std::string>& path) {
    const std::string where = Join(path);
    const std::set<QWidget*> before = ShownWindows();
    std::set<QWidget*> looked;
    std::function<void(QWidget*, KWPalette*)> inspect = [&](QWidget* window,
                                                            KWPalette* palette) {
      if (window == nullptr || looked.count(window) != 0)
        return;
      looked.insert(window);
      seen_.insert(window->windowTitle().toStdString());
      if (palette != nullptr && palette->FindItem(kPrefsDialogList) != nullptr &&
          !PrefsDialogRowsZP().empty())
        LookAtEveryPage(palette, window);
      else
        Look(window, where);
      // The composition's background swatch opens the colour picker over the dialog.
      if (window->windowTitle() == QString::fromUtf8(GetStringKW(kCompositionSettingsTitle)))
        if (QWidget* swatch = window->findChild<QWidget*>(QString::number(kBackgroundSwatch))) {
          qt_input::Click(swatch, qt_input::Middle(swatch));
          QApplication::processEvents();
        }
      // The capture dialog's buttons open its video and sound settings over it.
      if (palette != nullptr &&
          window->windowTitle() == QString::fromUtf8(GetStringKW(kCaptureTitle)))
        for (uint32_t id : {CDQuickTimeVideoCapture::kVideoSettings,
                            CDQuickTimeVideoCapture::kSoundSettings})
          if (QWidget* button = qt_input::ItemWidget(palette->FindItem(id))) {
            const std::set<QWidget*> open = ShownWindows();
            qt_input::Click(button, qt_input::Middle(button));
            // The settings dialog closes once its answer's event is handled: until its
            // window has gone it still holds the input, and the next click would be lost.
            RunUntil([&] {
              for (QWidget* window : ShownWindows())
                if (open.count(window) == 0)
                  return false;
              return true;
            });
          }
      if (QPushButton* cancel = CancelButton(window)) {
        qt_input::Click(cancel, qt_input::Middle(cancel));
      } else if (auto* dialog = qobject_cast<QDialog*>(window)) {
        dialog->reject();
      } else if (palette != nullptr) {
        InjectAskCloseKW(palette);
      } else {
        window->close();
      }
      QApplication::processEvents();
    };
    const auto newest = [&before, &looked] {
      for (QWidget* window : ShownWindows())
        if (before.count(window) == 0 && looked.count(window) == 0)
          return window;
      return static_cast<QWidget*>(nullptr);
    };
    gOnModal = [&](KWCPalette* dialog) {
      QApplication::processEvents();
      // The dialog's own window: other windows may have opened meanwhile (the capture
      // dialog's preview), and the newest is not always the one waited on.
      KWPalette* palette = dialog->GetPalette();
      // Reached, whether or not its window has shown yet (under a loaded window manager
      // it may not have by now).
      if (palette != nullptr)
        seen_.insert(palette->title);
      QWidget* window = nullptr;
      if (palette != nullptr)
        for (const std::unique_ptr<KWItem>& item : palette->GetItems())
          if (QWidget* widget = qt_input::ItemWidget(item.get()); widget != nullptr) {
            window = widget->window();
            break;
          }
      inspect(window != nullptr && window->isVisible() ? window : newest(), palette);
    };
    // Dialog windows run their own loop: a timer looks at them from inside it.
    QPointer<QTimer> timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [&] {
      // Looked at once shown on the screen: a window manager places a window before it maps
      // it, and until then the window's place is the one asked for, not the one it gets.
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        if (dialog->isVisible() && dialog->windowHandle() != nullptr &&
            dialog->windowHandle()->isExposed() && looked.count(dialog) == 0)
          inspect(dialog, nullptr);
    });
    timer->start(10);
    dialog_.files.clear();
    const bool chosen = Choose(path);
    Settle();
    // A window that opened without waiting for an answer (a floating palette).
    if (QWidget* window = newest())
      inspect(window, nullptr);
    delete timer;
    gOnModal = nullptr;
    EXPECT_TRUE(chosen) << where;
    Settle();
  }

  static std::string Join(const std::vector<std::string>& path) {
    std::string text;
    for (const std::string& step : path)
      text += (text.empty() ? "" : " > ") + step;
    return text;
  }

  static QAction* Find(const std::vector<std::string>& path) {
    QMainWindow* window = qt_input::MainWindow();
    if (window == nullptr)
      return nullptr;
    QList<QAction*> actions = window->menuBar()->actions();
    QAction* found = nullptr;
    for (const std::string& text : path) {
      found = nullptr;
      for (QAction* action : actions)
        if (qt_input::ActionText(action) == text)
          found = action;
      if (found == nullptr)
        return nullptr;
      if (QMenu* menu = found->menu()) {
        emit menu->aboutToShow();
        actions = menu->actions();
      }
    }
    return found;
  }
  static bool Choose(const std::vector<std::string>& path) {
    QAction* action = Find(path);
    if (action == nullptr || action->menu() != nullptr || !action->isEnabled())
      return false;
    action->trigger();
    QApplication::processEvents();
    return true;
  }

  // The enabled items of the menu bar under `path` (submenus walked), as paths.
  static void Items(std::vector<std::string> path, QMenu* menu,
                    std::vector<std::vector<std::string>>* items) {
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
      if (action->isSeparator() || !action->isEnabled() || !action->isVisible())
        continue;
      std::vector<std::string> next = path;
      next.push_back(qt_input::ActionText(action));
      if (action->menu() != nullptr)
        Items(next, action->menu(), items);
      else
        items->push_back(next);
    }
  }
  static std::vector<std::vector<std::string>> MenuItems() {
    std::vector<std::vector<std::string>> items;
    QMainWindow* window = qt_input::MainWindow();
    if (window == nullptr)
      return items;
    for (QAction* action : window->menuBar()->actions())
      if (action->menu() != nullptr && action->isEnabled())
        Items({qt_input::ActionText(action)}, action->menu(), &items);
    return items;
  }

  std::vector<std::string> faults_;
  // The titles of the dialogs looked at.
  std::set<std::string> seen_;
  KWModalHook previousHook_ = nullptr;
};

TEST_P(WindowsFitAppTest, EveryPaletteAndDialogOfTheMenusFitsAndShowsItsTexts) {
  if (!OnTheScreenSize())
    GTEST_SKIP() << "the X server's screen has another size";
  previousHook_ = SetModalHookKW(&OnModal);
  FakeCamera camera({{"/dev/video0", 640, 480, true}});
  ASSERT_TRUE(SelectCaptureDevice());
  // The palettes the Window and View menus offer: every "Show ..." item.
  for (const std::vector<std::string>& item : MenuItems())
    if ((item.front() == "Window" || item.front() == "View") &&
        item.back().rfind(GetStringKW(5149), 0) == 0) {
      SCOPED_TRACE(Join(item));
      EXPECT_TRUE(Choose(item));
      Settle();
    }
  for (QWidget* window : PaletteWindows())
    Look(window, "palette");
  QMainWindow* main = qt_input::MainWindow();
  ASSERT_NE(main, nullptr);
  Look(main, "main window");
  // The toolbar's tools draw their icons themselves: each names its tool in its tooltip.
  for (QWidget* window : PaletteWindows())
    if (window->windowTitle() == QStringLiteral("Toolbar"))
      for (QWidget* tool : window->findChildren<QWidget*>())
        if (tool->isVisible() && !tool->objectName().isEmpty() &&
            qobject_cast<QLabel*>(tool) == nullptr && tool->toolTip().size() < 2)
          faults_.push_back("Toolbar: tool " + tool->objectName().toStdString() +
                            " without a tooltip");

  // The dialogs: every item that asks for more ("...").
  for (const std::vector<std::string>& item : MenuItems()) {
    const std::string& text = item.back();
    if (text.size() < 3 || text.compare(text.size() - 3, 3, "...") != 0)
      continue;
    SCOPED_TRACE(Join(item));
    OpenAndCancel(item);
  }

  // The dialogs were reached: preferences, the colour picker from the composition's settings,
  // the capture dialog and its settings.
  for (const int32_t title : {kPreferencesTitle, kColorPickerTitle, kCompositionSettingsTitle,
                              kCaptureTitle, kVideoSettingsTitle, kSoundSettingsTitle})
    EXPECT_EQ(seen_.count(TitleOf(title)), 1u) << TitleOf(title);
  for (const std::string& fault : faults_)
    ADD_FAILURE() << fault;
  for (const std::string& path : IconsNotLoadedKW())
    ADD_FAILURE() << "an icon did not load: " << path;
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowsFitAppTest,
                         ::testing::Values(ScreenSize{1920, 1080}, ScreenSize{1366, 768}),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace

namespace {

// The View LUT palette as a user works with it: each method shows its groups with none over
// another and every text whole, and a number typed with its row's link on shows in the
// row's other fields too.
// On a screen of a common size; the file dialog that "Use Imported LUT" asks with is
// cancelled.
class ViewLutLayoutAppTest : public screen_size::ScreenSizeAppTest {
 protected:
  ScreenSize Size() const override { return {1920, 1080}; }
  static QWidget* Field(QWidget* window, uint32_t id) {
    return window->findChild<QWidget*>(QString::number(id));
  }
};

TEST_F(ViewLutLayoutAppTest, EveryMethodLaysItsGroupsOutApartAndLinkedNumbersFollow) {
  ZPViewLutPalette* palette = views_->GetViewLutPalette();
  ASSERT_NE(palette, nullptr);
  // Its item of the Window menu.
  if (palette->GetPalette() == nullptr) {
    ASSERT_EQ(ChooseMenuItemKW(palette->GetMenuItem()), 1);
  }
  ASSERT_TRUE(RunUntil([&] { return palette->GetPalette() != nullptr; }));
  QWidget* window = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    QWidget* use = qt_input::ItemWidget(palette->GetPalette()->FindItem(kVLUseLut));
    window = use != nullptr && use->isVisible() ? use->window() : nullptr;
    return window != nullptr;
  }));
  auto* use = qobject_cast<QAbstractButton*>(Field(window, kVLUseLut));
  ASSERT_NE(use, nullptr);
  if (!use->isChecked())
    qt_input::Click(use, qt_input::Middle(use));
  ASSERT_TRUE(RunUntil([&] { return use->isChecked(); }));

  auto* method = qobject_cast<QComboBox*>(Field(window, kVLMethod));
  ASSERT_NE(method, nullptr);
  for (int choice = 0; choice < method->count(); ++choice) {
    SCOPED_TRACE(method->itemText(choice).toStdString());
    method->setCurrentIndex(choice);
    emit method->activated(choice);
    RunUntil([] { return true; });
    for (const std::string& fault : screen_size::LayoutFaults(window))
      ADD_FAILURE() << fault;
  }

  // Straight: gamma linked, red typed in.
  method->setCurrentIndex(0);
  emit method->activated(0);
  auto* link = qobject_cast<QAbstractButton*>(Field(window, kVLGammaLink));
  ASSERT_NE(link, nullptr);
  if (!link->isChecked())
    qt_input::Click(link, qt_input::Middle(link));
  ASSERT_TRUE(link->isChecked());
  auto* red = qobject_cast<QDoubleSpinBox*>(Field(window, kVLGammaRed));
  ASSERT_NE(red, nullptr);
  red->setFocus();
  red->selectAll();
  qt_input::TypeText(red, "2");
  qt_input::KeyClick(red, Qt::Key_Return);
  RunUntil([] { return true; });
  for (uint32_t id = kVLGammaRed; id < kVLGammaRed + 3; ++id) {
    auto* field = qobject_cast<QDoubleSpinBox*>(Field(window, id));
    ASSERT_NE(field, nullptr);
    EXPECT_DOUBLE_EQ(field->value(), 2.0) << id;
  }
}

}  // namespace
