// The keyboard of palettes that hold text and number fields, in the application as `vandrel`
// starts it on the example workspace, driven by real clicks and keys: a palette window made
// the active one leaves the keys with the application (End goes to the last frame), a field
// takes them only when clicked or tabbed to, a click elsewhere confirms what was typed, and
// Escape takes the typing back.

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/notification_manager.h"
#include "core/undo_manager.h"
#include "palettes/audio_palette.h"
#include "palettes/lut_editor.h"
#include "palettes/view_lut_controller.h"
#include "palettes/view_lut_palette.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "viewer/time_manager.h"
#include "viewer/view_manager.h"

namespace {

class PaletteFieldsAppTest : public started_app::StartedAppTest {
 protected:
  void TypeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    qt_input::KeyClick(qt_input::KeyTarget(), key, modifiers);
    app_->GetNotificationManager().ProcessNotifications();
  }
  void Type(const char* text) {
    qt_input::TypeText(qt_input::KeyTarget(), text);
    app_->GetNotificationManager().ProcessNotifications();
  }
  // A click as the window system delivers it: a press on a field gives it the keyboard.
  void Click(QWidget* widget, QPoint at = QPoint(-1, -1)) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier,
                      at.x() < 0 ? qt_input::Middle(widget) : at);
    QApplication::processEvents();
    app_->GetNotificationManager().ProcessNotifications();
  }
  double Frame() {
    KWTimeValue now{0.0, 0.0};
    app_->GetTimeManager()->GetTime(&now);
    return now.value;
  }
  double EndFrame() {
    KWTimeValue end{0.0, 0.0};
    app_->GetTimeManager()->GetEndTime(&end);
    return end.value;
  }
  // The window system makes `window` the active one, as a click on its title bar does; the
  // platform tells the application so in a later turn of the event loop.
  bool Activate(QWidget* window) {
    window->activateWindow();
    return RunUntil([&] { return QApplication::activeWindow() == window; });
  }
  // Whether `widget` or a widget in it (a number field's line) has the keyboard.
  static bool KeyboardIn(const QWidget* widget) {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && (focus == widget || widget->isAncestorOf(focus));
  }
  // The shown widget of `palette`'s gadget `id`, once it is on the screen.
  template <class T>
  T* Gadget(KWPalette* palette, uint32_t id) {
    KWItem* item = palette != nullptr ? palette->FindItem(id) : nullptr;
    T* widget = nullptr;
    RunUntil([&] {
      widget = item != nullptr ? qt_input::ItemWidget<T>(item) : nullptr;
      return widget != nullptr && widget->isVisible();
    });
    return widget != nullptr && widget->isVisible() ? widget : nullptr;
  }
  // Opens a palette from the menu unless it is open.
  template <class Palette>
  KWPalette* Open(Palette* palette, std::initializer_list<const char*> menuItem) {
    if (palette == nullptr)
      return nullptr;
    if (palette->GetPalette() == nullptr || !IsPaletteWindowShownKW(palette->GetPalette())) {
      EXPECT_TRUE(qt_input::ChooseMenuItem(menuItem)) << *(menuItem.end() - 1);
    }
    RunUntil([&] {
      return palette->GetPalette() != nullptr && IsPaletteWindowShownKW(palette->GetPalette());
    });
    return palette->GetPalette();
  }
  // The View LUT palette, opened from the menu, with "Use LUT" clicked on.
  KWPalette* OpenViewLutInUse() {
    ZPViewLutPalette* lut = views_->GetViewLutPalette();
    KWPalette* window = Open(lut, {"View", "Display LUT", "Edit LUT..."});
    auto* use = Gadget<QCheckBox>(window, kVLUseLut);
    if (use == nullptr)
      return nullptr;
    Click(use);
    EXPECT_TRUE(lut->GetController().UpdateUI().useLut);
    return window;
  }
};

// The Audio palette's path field and, with Use LUT on, the View LUT palette's number fields:
// the window made active leaves End, Home and Right to the time; a click into a field gives it
// the keys, which then edit it; once the user has gone to another window and comes back, the
// keys are the application's again. Tab goes on from a field to the next.
TEST_F(PaletteFieldsAppTest, AnActivatedPaletteLeavesTheKeysWithTheApplication) {
  ASSERT_NE(ShownOperator(), nullptr);
  const double end = EndFrame();
  ASSERT_GT(end, 1.0);
  KWPalette* audio = Open(views_->GetAudioPalette(), {"Window", "Show Audio"});
  ASSERT_NE(audio, nullptr);
  auto* path = Gadget<QLineEdit>(audio, ZPAudioPalette::kGadPath);
  ASSERT_NE(path, nullptr);
  KWPalette* lut = OpenViewLutInUse();
  ASSERT_NE(lut, nullptr);
  auto* zoom = Gadget<QDoubleSpinBox>(lut, kVLZoom);
  ASSERT_NE(zoom, nullptr);
  // On this platform a palette is taken for the main window's own while it is active: the
  // other palette stands for the window the user goes to.
  const struct {
    const char* name;
    QWidget* field;
    QWidget* elsewhere;
  } palettes[] = {{"Audio", path, zoom->window()}, {"View LUT", zoom, path->window()}};
  for (const auto& palette : palettes) {
    SCOPED_TRACE(palette.name);
    QWidget* window = palette.field->window();
    for (const char* when : {"first", "after an edit in the field"}) {
      SCOPED_TRACE(when);
      ASSERT_TRUE(Activate(palette.elsewhere));
      ASSERT_TRUE(Activate(window));
      EXPECT_FALSE(KeyboardIn(window));
      TypeKey(Qt::Key_End);
      EXPECT_EQ(Frame(), end);
      TypeKey(Qt::Key_Home);
      EXPECT_EQ(Frame(), 0.0);
      TypeKey(Qt::Key_Right);
      EXPECT_EQ(Frame(), 1.0);
      TypeKey(Qt::Key_Home);

      Click(palette.field);
      EXPECT_TRUE(KeyboardIn(palette.field));
      TypeKey(Qt::Key_End);
      TypeKey(Qt::Key_Left);
      EXPECT_EQ(Frame(), 0.0);
    }
  }

  // Tab from a field goes on to the window's next field, and from the last one back to the
  // window (where no field edits, Tab is the application's: it hides the palettes).
  QWidget* window = zoom->window();
  auto* gamma = Gadget<QDoubleSpinBox>(lut, kVLGammaRed);
  ASSERT_NE(gamma, nullptr);
  ASSERT_TRUE(Activate(path->window()));
  ASSERT_TRUE(Activate(window));
  ASSERT_FALSE(KeyboardIn(window));
  Click(gamma);
  ASSERT_TRUE(KeyboardIn(gamma));
  TypeKey(Qt::Key_Tab);
  EXPECT_TRUE(KeyboardIn(window));
  EXPECT_FALSE(KeyboardIn(gamma));
  for (int i = 0; i < 30 && KeyboardIn(window); ++i)
    TypeKey(Qt::Key_Tab);
  EXPECT_FALSE(KeyboardIn(window));
}

// A value typed into a field is confirmed by a click on a check box of the same palette, or on
// the palette's background, as Tab confirms it, and the keys go back to the application;
// Escape takes the typing back instead.
TEST_F(PaletteFieldsAppTest, AClickElsewhereConfirmsTheTypingAndEscapeTakesItBack) {
  ASSERT_NE(ShownOperator(), nullptr);
  KWPalette* window = OpenViewLutInUse();
  ASSERT_NE(window, nullptr);
  ZPViewLutController& controller = views_->GetViewLutPalette()->GetController();
  auto* gamma = Gadget<QDoubleSpinBox>(window, kVLGammaRed);
  auto* link = Gadget<QCheckBox>(window, kVLGammaLink);
  auto* zoom = Gadget<QDoubleSpinBox>(window, kVLZoom);
  ASSERT_NE(gamma, nullptr);
  ASSERT_NE(link, nullptr);
  ASSERT_NE(zoom, nullptr);
  ASSERT_EQ(controller.UpdateUI().gamma[0], 1.0);
  QWidget* top = gamma->window();
  ASSERT_TRUE(Activate(top));
  const double end = EndFrame();

  // Typed, then a click on the gamma's Link check box, which flips it.
  const bool linked = link->isChecked();
  Click(gamma);
  ASSERT_TRUE(KeyboardIn(gamma));
  TypeKey(Qt::Key_A, Qt::ControlModifier);
  Type("2.5");
  Click(link);
  EXPECT_DOUBLE_EQ(controller.UpdateUI().gamma[0], 2.5);
  EXPECT_NE(link->isChecked(), linked);
  EXPECT_FALSE(KeyboardIn(top));
  TypeKey(Qt::Key_End);
  EXPECT_EQ(Frame(), end);

  // Typed, then a click on the palette's background, where no gadget lies.
  QWidget* page = zoom->parentWidget();
  QPoint empty(-1, -1);
  for (int y = 2; y < page->height() && empty.x() < 0; y += 3)
    for (int x = 2; x < page->width() && empty.x() < 0; x += 3)
      if (page->childAt(x, y) == nullptr)
        empty = QPoint(x, y);
  ASSERT_GE(empty.x(), 0);
  Click(zoom);
  TypeKey(Qt::Key_A, Qt::ControlModifier);
  Type("3");
  Click(page, empty);
  EXPECT_DOUBLE_EQ(controller.GetEditor().GetHistogramZoom(), 3.0);
  EXPECT_FALSE(KeyboardIn(top));

  // Typed, then Escape: the field shows the value it had, nothing is confirmed, and the keys
  // are the application's.
  const int32_t steps = app_->GetUndoManager()->GetUndoList().Entries();
  Click(gamma);
  TypeKey(Qt::Key_A, Qt::ControlModifier);
  Type("1.7");
  TypeKey(Qt::Key_Escape);
  EXPECT_DOUBLE_EQ(gamma->value(), 2.5);
  EXPECT_FALSE(KeyboardIn(top));
  EXPECT_DOUBLE_EQ(controller.UpdateUI().gamma[0], 2.5);
  EXPECT_EQ(app_->GetUndoManager()->GetUndoList().Entries(), steps);
  TypeKey(Qt::Key_Home);
  EXPECT_EQ(Frame(), 0.0);
}

}  // namespace
