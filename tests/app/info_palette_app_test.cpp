// Monitor 1's info palette in the started application, used as a user does: a right-click on
// one of its gadgets brings up its contextual menu, whose items show and toggle the parts of
// the strip.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "palettes/monitor_palettes.h"
#include "platform/kw/strings.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "viewer/view_manager.h"

namespace {

// The items of the contextual menu a right-click brought up, with their check marks.
struct InfoMenu {
  std::map<std::string, bool> checked;
  bool chosen = false;
};

class InfoPaletteAppTest : public started_app::StartedAppTest {
 protected:
  // The info palettes stand under the viewer panes in screen mode, on a screen of its size.
  void BeforeStart(std::vector<std::string>* arguments) override {
    const std::string config = folder_ + "/screens.json";
    std::ofstream(config) << R"({"screens": [{"name": "screen-1", "x": 0, "y": 0,
        "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    Remember("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str());
    arguments->push_back("--screen-mode");
  }
  ZPInfoPalette* Info() {
    auto* info = dynamic_cast<ZPInfoPalette*>(views_->GetMonitorPalette(kPaletteInfo, 0));
    if (info == nullptr || !RunUntil([&] { return info->IsVisible() && info->GetGadget(10); }))
      return nullptr;
    return info;
  }

  // Right-clicks the middle of `gadget`'s widget and, once the menu is up,
  // reads its check marks and clicks the item `text` (none: closes it unchosen).
  InfoMenu RightClickAndChoose(KWItem* gadget, const std::string& text) {
    InfoMenu result;
    QWidget* widget = qt_input::ItemWidget(gadget);
    if (widget == nullptr)
      return result;
    QTimer chooser;
    chooser.setInterval(0);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr || !menu->isVisible() || menu->windowHandle() == nullptr)
        return;
      chooser.stop();
      QAction* wanted = nullptr;
      for (QAction* action : menu->actions()) {
        if (action->isSeparator())
          continue;
        const std::string shown = qt_input::ActionText(action);
        result.checked[shown] = action->isChecked();
        if (shown == text)
          wanted = action;
      }
      if (wanted == nullptr) {
        menu->close();
        return;
      }
      QObject::connect(wanted, &QAction::triggered, [&result] { result.chosen = true; });
      QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                        menu->actionGeometry(wanted).center());
    });
    // The press and the release go to the gadget's widget, as the window system hands them.
    const QPoint middle = widget->rect().center();
    qt_input::Press(widget, middle, {}, Qt::RightButton);
    chooser.start();
    qt_input::Release(widget, middle, {}, Qt::RightButton);
    // The gadget posts the menu's event: the menu comes up once it is delivered.
    RunUntil([&] { return !chooser.isActive(); });
    chooser.stop();
    return result;
  }
};

// The error icon's item toggles the error-icon setting and the icon with it, and its check mark
// shows that setting, not the readout's percent switch.
TEST_F(InfoPaletteAppTest, TheErrorIconItemTogglesTheIconAndShowsItsSetting) {
  ASSERT_NE(views_, nullptr);
  ZPInfoPalette* info = Info();
  ASSERT_NE(info, nullptr);
  const std::string errorIcon = GetStringKW(5421);
  const std::string position = GetStringKW(5414);
  ASSERT_EQ(info->GetSetting(ZPInfoPalette::kShowErrorIcon), 1);
  ASSERT_EQ(info->GetSetting(ZPInfoPalette::kRGBPercent), 0);
  ASSERT_EQ(GetInfoGadgetShown(info->GetGadget(ZPInfoPalette::kErrorIcon)), 1);

  // A look at the menu: every part is on but the cache meter, and so are their marks.
  InfoMenu look = RightClickAndChoose(info->GetGadget(ZPInfoPalette::kPosition), "");
  ASSERT_EQ(look.checked.count(errorIcon), 1u);
  EXPECT_TRUE(look.checked[errorIcon]);
  EXPECT_TRUE(look.checked[position]);

  InfoMenu off = RightClickAndChoose(info->GetGadget(ZPInfoPalette::kPosition), errorIcon);
  ASSERT_TRUE(off.chosen);
  EXPECT_EQ(info->GetSetting(ZPInfoPalette::kShowErrorIcon), 0);
  EXPECT_EQ(info->GetSetting(ZPInfoPalette::kRGBPercent), 0);
  EXPECT_EQ(GetInfoGadgetShown(info->GetGadget(ZPInfoPalette::kErrorIcon)), 0);

  // With the percent switch on, the error icon's mark still follows its own setting.
  info->SetSetting(ZPInfoPalette::kRGBPercent, 1);
  InfoMenu on = RightClickAndChoose(info->GetGadget(ZPInfoPalette::kPosition), errorIcon);
  EXPECT_FALSE(on.checked[errorIcon]);
  ASSERT_TRUE(on.chosen);
  EXPECT_EQ(info->GetSetting(ZPInfoPalette::kShowErrorIcon), 1);
  EXPECT_EQ(GetInfoGadgetShown(info->GetGadget(ZPInfoPalette::kErrorIcon)), 1);
}

}  // namespace
