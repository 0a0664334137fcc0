// The onion-skin settings dialog: its model (percent and count gadgets, the pop-ups, reset),
// the dialog records driven headlessly through the modal hook, and the real widgets on the
// offscreen platform.

#include "viewer/onion_skin_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QWidget>

#include <cmath>
#include <limits>

#include "platform/kw/strings.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

namespace {

// Installs Drive as the modal hook, so that running the dialog calls the steps a test has set
// instead of waiting for a user. The previous hook is put back afterwards.
class OnionSkinDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStringTablesKW();
    // If loading fails, SetUp ends here with no hook installed. TearDown still runs and then
    // passes on the null previous_.
    ASSERT_GT(LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt"), 0);
    previous_ = SetModalHookKW(&Drive);
    gSteps = nullptr;
  }
  void TearDown() override {
    SetModalHookKW(previous_);
    gSteps = nullptr;
    ClearStringTablesKW();
  }

  using Steps = void (*)(KWCPalette* dialog);
  // Static, because the hook is a plain function that gets only the dialog. For the same reason
  // the steps are lambdas without captures.
  static inline Steps gSteps = nullptr;
  static void Drive(KWCPalette* dialog) {
    if (gSteps != nullptr)
      gSteps(dialog);
  }

 private:
  KWModalHook previous_ = nullptr;
};

// Null if the dialog has no palette. Enter and Press assert on the result, while steps that read a
// field directly need the gadget to exist.
KWItem* Item(KWCPalette* dialog, uint32_t id) {
  return dialog->GetPalette() ? dialog->GetPalette()->FindItem(id) : nullptr;
}

// The user leaves gadget `id` with `value` (a pop-up: its 1-based item).
void Enter(KWCPalette* dialog, uint32_t id, double value) {
  KWItem* item = Item(dialog, id);
  // A failed assertion returns from this helper only; the steps that called it carry on.
  ASSERT_NE(item, nullptr) << id;
  item->value = value;
  // Both forms are kept in step. The integer is cut, so 12.5 gives 12 here, whereas the model
  // rounds a count of 3.6 to 4.
  item->intValue = static_cast<int32_t>(value);
  InjectGadgetEventKW(item, kKWReasonRelease, 0);
}

// A button sends the same release event as an edited gadget, but its value stays as it was.
void Press(KWCPalette* dialog, uint32_t id) {
  KWItem* item = Item(dialog, id);
  ASSERT_NE(item, nullptr) << id;
  InjectGadgetEventKW(item, kKWReasonRelease, 0);
}

TEST_F(OnionSkinDialogTest, GadgetsShowAndStoreTheSettingsInTheirUnits) {
  // NaN compares false with both ends of a range, so a simple clamp would let it through. The
  // gadget must show 50, which is also the default.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    uint32_t id;
    double entered;
    double shown;  // what the gadget shows afterwards
  } cases[] = {
      {kOnionBeforeOpacity, 42, 42},     {kOnionBeforeOpacity, 150, 100},
      {kOnionBeforeOpacity, -5, 0},      {kOnionBeforeOpacity, kNaN, 50},
      {kOnionBeforeFalloff, 12.5, 12.5}, {kOnionCurrentOpacity, 100, 100},
      {kOnionAfterOpacity, 0, 0},        {kOnionAfterFalloff, 33, 33},
      {kOnionBeforeCount, 3.6, 4},       {kOnionBeforeCount, -1, 0},
      {kOnionAfterCount, 1000, 100},     {kOnionBeforeOnTop, 2, 2},
      {kOnionBeforeOnTop, 1, 1},         {kOnionAfterOnTop, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " <- " << c.entered);
    // A fresh model for each row, so no result depends on the row before.
    ZPOnionSkinDialogModel model{ZPOnionSkinSettings{}};
    model.SetGadgetValue(c.id, c.entered);
    EXPECT_NEAR(model.GetGadgetValue(c.id), c.shown, 1e-9);
  }

  // Percent gadgets store a hundredth of what they show, both ways.
  ZPOnionSkinSettings settings;
  settings.currentOpacity = 0.37;
  // On-top settings are stored from 0 while pop-up items count from 1, so a stored 1 shows as item
  // 2.
  settings.afterOnTop = 1;
  ZPOnionSkinDialogModel model(settings);
  EXPECT_NEAR(model.GetGadgetValue(kOnionCurrentOpacity), 37.0, 1e-9);
  EXPECT_EQ(model.GetGadgetValue(kOnionAfterOnTop), 2.0);
  EXPECT_EQ(model.GetGadgetValue(kOnionBeforeOnTop), 1.0);
  model.SetGadgetValue(kOnionBeforeFalloff, 20);
  EXPECT_NEAR(model.GetSettings().beforeFalloff, 0.2, 1e-12);
  model.SetGadgetValue(kOnionBeforeOnTop, 2);
  EXPECT_EQ(model.GetSettings().beforeOnTop, 1);
  // Reset goes back to the built-in defaults, not to the settings the model was opened with: the
  // 0.37 passed in above is gone too.
  model.Reset();
  EXPECT_EQ(model.GetSettings(), ZPOnionSkinSettings{});
}

TEST_F(OnionSkinDialogTest, OkCopiesTheWholeCopyBackAndCancelChangesNothing) {
  ZPOnionSkinSettings settings;
  settings.enabled = 1;
  settings.afterCount = 2;
  gSteps = [](KWCPalette* dialog) {
    ASSERT_NE(dialog->GetPalette(), nullptr);
    EXPECT_EQ(dialog->GetPalette()->title, "Onion Skin");
    EXPECT_EQ(Item(dialog, kOnionAfterCount)->intValue, 2);
    EXPECT_DOUBLE_EQ(Item(dialog, kOnionBeforeOpacity)->value, 50.0);
    EXPECT_EQ(Item(dialog, kOnionBeforeOnTop)->choices.size(), 2u);
    Enter(dialog, kOnionBeforeCount, 3);
    Enter(dialog, kOnionBeforeFalloff, 20);
    Enter(dialog, kOnionAfterOnTop, 2);
    // An entry out of range is corrected in the gadget as soon as it is left, not only when OK is
    // pressed.
    Enter(dialog, kOnionCurrentOpacity, 250);
    EXPECT_DOUBLE_EQ(Item(dialog, kOnionCurrentOpacity)->value, 100.0);  // shown clamped
    Press(dialog, kKWDialogCancel);
  };
  const ZPOnionSkinSettings before = settings;
  EXPECT_EQ(RunOnionSkinDialogZP(&settings), 0);
  EXPECT_EQ(settings, before);

  gSteps = [](KWCPalette* dialog) {
    Enter(dialog, kOnionBeforeCount, 3);
    Enter(dialog, kOnionBeforeFalloff, 20);
    Enter(dialog, kOnionAfterOnTop, 2);
    Press(dialog, kKWDialogOk);
  };
  EXPECT_EQ(RunOnionSkinDialogZP(&settings), 1);
  // Starting from the earlier copy brings enabled = 1 and afterCount = 2 into the comparison,
  // fields the steps never touch.
  ZPOnionSkinSettings expected = before;
  expected.beforeCount = 3;
  expected.beforeFalloff = 0.2;
  expected.afterOnTop = 1;
  EXPECT_EQ(settings.beforeCount, 3);
  EXPECT_NEAR(settings.beforeFalloff, 0.2, 1e-12);
  // 20 percent turned into a fraction may differ from 0.2 in the last bit, so the value just
  // checked is made exact before the whole structures are compared.
  settings.beforeFalloff = 0.2;
  EXPECT_EQ(settings, expected);  // the enabled flag and the rest come back as they were

  // Reset brings the defaults into the dialog, and OK then stores them.
  gSteps = [](KWCPalette* dialog) {
    // The run before left a count of 3 and on-top item 2, so the two values of 1 read next can
    // only come from the reset.
    Press(dialog, kOnionReset);
    EXPECT_EQ(Item(dialog, kOnionBeforeCount)->intValue, 1);
    EXPECT_EQ(Item(dialog, kOnionAfterOnTop)->intValue, 1);
    Press(dialog, kKWDialogOk);
  };
  EXPECT_EQ(RunOnionSkinDialogZP(&settings), 1);
  EXPECT_EQ(settings, ZPOnionSkinSettings{});

  // The steps still press OK, so the 0 comes from the null pointer and not from a cancelled
  // dialog.
  EXPECT_EQ(RunOnionSkinDialogZP(nullptr), 0);
}

// ---- The widgets, on the offscreen platform ----------------------------------------------

template <typename T>
T* Widget(const char* id) {
  // Hidden windows are skipped, so only a dialog now on screen can match. The gadget id, written
  // in decimal, is the widget's object name.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowTitle() == QLatin1String("Onion Skin"))
      if (auto* widget = top->findChild<T*>(QLatin1String(id)))
        return widget;
  return nullptr;
}

TEST_F(OnionSkinDialogTest, TheRealDialogResetsAndConfirmsThroughItsButtons) {
  // Qt needs its application object before a widget can be created, so this comes before the
  // dialog runs and lives until the test ends.
  KWCApplication app("OnionSkinApp", 1);
  ZPOnionSkinSettings settings;
  settings.beforeCount = 5;
  settings.currentOpacity = 0.25;
  gSteps = [](KWCPalette*) {
    auto* opacity = Widget<QDoubleSpinBox>("32111");
    ASSERT_NE(opacity, nullptr);
    EXPECT_DOUBLE_EQ(opacity->value(), 25.0);
    auto* reset = Widget<QAbstractButton>("32119");
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), "Defaults");
    // The click is handled before the call returns, so the spin box can be read straight away.
    reset->click();
    EXPECT_DOUBLE_EQ(opacity->value(), 50.0);
    auto* ok = Widget<QAbstractButton>("1");
    ASSERT_NE(ok, nullptr);
    ok->click();
  };
  EXPECT_EQ(RunOnionSkinDialogZP(&settings), 1);
  // The count of 5 was never looked at in the dialog, but it must have been reset as well.
  EXPECT_EQ(settings, ZPOnionSkinSettings{});
}

}  // namespace
