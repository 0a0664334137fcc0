// The keyboard in the application as `vandrel` starts it on the example workspace (Qt's
// offscreen platform): keys reach the application's key dispatch wherever the user clicked
// last, every binding of the shipped keyboard file can be reached, and the menu bar shows
// only menus that have something to offer.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "viewer/time_manager.h"
#include "core/undo_manager.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "palettes/auto_layout_palette.h"
#include "platform/kw/key_section.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "viewer/bitmap_view.h"
#include "viewer/input_context.h"
#include "viewer/operator_view.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

class KeyboardAppTest : public started_app::StartedAppTest {
 protected:
  void TypeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    qt_input::KeyClick(qt_input::KeyTarget(), key, modifiers);
    app_->GetNotificationManager().ProcessNotifications();
  }
  double Frame() {
    KWTimeValue now{0.0, 0.0};
    app_->GetTimeManager()->GetTime(&now);
    return now.value;
  }
  static ZPChannel* Channel(ZPOperator* op, const char* name) {
    for (ZPChannelBase& child : op->GetRootChannel()->GetChannels())
      if (std::string(child.GetName()) == name)
        return dynamic_cast<ZPChannel*>(&child);
    return nullptr;
  }
};

// A click on the gain palette's "Red Gain" slider (on its handle, so the value stays) and then
// End, Home and Right: the keys move the current time, as they do anywhere, and leave the
// channel as it was.
TEST_F(KeyboardAppTest, AfterAClickOnAPaletteSliderTheTransportKeysMoveTheTime) {
  ZPOperator* gain = ShownOperator();
  ASSERT_NE(gain, nullptr);
  auto* controls = dynamic_cast<ZPAutoLayoutPalette*>(gain->FindPalette(1));
  ASSERT_NE(controls, nullptr);
  ZPChannel* red = Channel(gain, "Red Gain");
  ASSERT_NE(red, nullptr);
  ZPAutoLayoutPalette::LayoutItem* redItem = controls->FindItem(*red);
  ASSERT_NE(redItem, nullptr);
  QSlider* slider = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    slider = redItem->GetGadget() ? qt_input::ItemWidget<QSlider>(redItem->GetGadget()) : nullptr;
    return slider && slider->isVisible();
  }));
  ZPTimeManager* time = app_->GetTimeManager();
  KWTimeValue end{0.0, 0.0};
  time->GetEndTime(&end);
  ASSERT_GT(end.value, 1.0);
  ASSERT_EQ(Frame(), 0.0);
  const double red0 = red->GetValue(0.0);
  const double redEnd = red->GetValue(end.value);
  const int sliderValue = slider->value();

  // The window system gives the clicked window the keyboard.
  slider->window()->activateWindow();
  QApplication::processEvents();
  const QPoint handle = qt_input::SliderHandle(slider).center();
  qt_input::Click(slider, handle);
  app_->GetNotificationManager().ProcessNotifications();
  ASSERT_EQ(slider->value(), sliderValue) << "the click itself moved the slider";
  const int32_t entries = app_->GetUndoManager()->GetUndoList().Entries();

  TypeKey(Qt::Key_End);
  EXPECT_EQ(Frame(), end.value);
  TypeKey(Qt::Key_Home);
  EXPECT_EQ(Frame(), 0.0);
  TypeKey(Qt::Key_Right);
  EXPECT_EQ(Frame(), 1.0);
  EXPECT_EQ(red->GetValue(0.0), red0);
  EXPECT_EQ(red->GetValue(end.value), redEnd);
  EXPECT_EQ(app_->GetUndoManager()->GetUndoList().Entries(), entries);
}

// Buttons, check boxes, pop-ups and sliders of every palette shown at start leave the
// keyboard where it was when clicked; text and number fields take it.
TEST_F(KeyboardAppTest, OnlyTextAndNumberFieldsOfPalettesTakeTheKeyboard) {
  ASSERT_NE(ShownOperator(), nullptr);
  app_->PumpMessages();
  int32_t checked = 0;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible())
      continue;
    for (QWidget* widget : top->findChildren<QWidget*>()) {
      bool ok = false;
      widget->objectName().toInt(&ok);
      if (!ok || !widget->isVisible())
        continue;
      if (qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
          qobject_cast<QComboBox*>(widget)) {
        ++checked;
        EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus)
            << widget->metaObject()->className() << " " << widget->objectName().toStdString()
            << " in " << top->windowTitle().toStdString();
      }
    }
  }
  EXPECT_GT(checked, 10);
}

// The shipped keyboard file, read section by section into the sections' own command tables:
// the application offers a key to "General", then "ViewManager", then the sections of the
// input context, the view and the operator. A key bound in a later section that an earlier one
// also binds never reaches it; nor does a key a section binds twice.
TEST_F(KeyboardAppTest, EveryBindingOfTheShippedKeyboardFileCanBeReached) {
  std::ifstream file(std::string(VANDREL_SOURCE_DIR) + "/data/Host.key", std::ios::binary);
  ASSERT_TRUE(file);
  std::stringstream read;
  read << file.rdbuf();
  const std::string text = read.str();
  const auto load = [&](const KWKeySection* live) {
    KWKeySection copy;
    copy.name = live->name;
    copy.commands = live->commands;
    EXPECT_EQ(ParseKeyFileKW(text.data(), text.size(), "Host.key", &copy), 1);
    return copy;
  };
  // In the order of dispatch; the sections of one tier are alternatives.
  std::vector<std::vector<KWKeySection>> tiers = {
      {load(app_->GetHostKeySection())},
      {load(views_->GetKeySection())},
      {load(app_->GetTimeline()->GetKeySection()), load(ZPFoldEntryListGad::GetKeySection()),
       load(ZPOperatorView::GetOperatorViewKeySection()),
       load(ZPBitmapView::GetBitmapViewKeySection()), load(ZPView::GetViewKeySection())},
      // Asked by their own dialogs, not by the application.
      {load(app_->GetRequesterKeySection())},
  };
  int32_t bindings = 0;
  for (size_t tier = 0; tier < tiers.size(); ++tier)
    for (const KWKeySection& section : tiers[tier])
      for (const KWKeyBinding& binding : section.bindings) {
        ++bindings;
        KWEvent key;
        key.type = kKWEventKey;
        key.key = binding.key;
        key.character = binding.character;
        key.modifiers = binding.modifiers;
        const std::string shown = std::string(section.name) + ": " + KeyBindingTextKW(binding);
        EXPECT_EQ(GetKeyActionKW(&section, &key), binding.command) << shown << " bound twice";
        if (tier == 3)
          continue;
        for (size_t earlier = 0; earlier < tier; ++earlier)
          for (const KWKeySection& before : tiers[earlier])
            EXPECT_EQ(GetKeyActionKW(&before, &key), 0u)
                << shown << " is taken first by " << before.name;
      }
  EXPECT_GT(bindings, 60);
}

// The operators menu offers nothing while no input context can add operators (the viewer's
// cannot): it is not in the bar, and Alt+O opens no menu. Its model is kept for the contexts
// that can.
TEST_F(KeyboardAppTest, TheOperatorsMenuIsNotShownWhileNothingCanBeAdded) {
  ASSERT_NE(ShownOperator(), nullptr);
  app_->PumpMessages();
  ZPInputContext* context = views_->GetCurrentInputContext();
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(context->CanAddOperator(), 0);
  QMainWindow* window = qt_input::MainWindow();
  ASSERT_NE(window, nullptr);
  QApplication::processEvents();
  std::vector<std::string> shown;
  for (QAction* action : window->menuBar()->actions())
    if (action->isVisible())
      shown.push_back(qt_input::ActionText(action));
  EXPECT_NE(std::find(shown.begin(), shown.end(), "File"), shown.end());
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "Operators"), shown.end());
  qt_input::KeyClick(window, Qt::Key_O, Qt::AltModifier);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(window->menuBar()->activeAction(), nullptr);
}

}  // namespace
