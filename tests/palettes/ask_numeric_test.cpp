// The numeric entry dialog: its model (which channels, display units, clamping, Reset,
// confirming), the dialog records driven headlessly through the modal hook, and the real
// widgets on the offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <limits>
#include <string>

#include "channels/channel_header.h"
#include "palettes/ask_numeric.h"
#include "platform/kw/node_list.h"
#include "platform/kw/strings.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/support/qt_input.h"
#include "tests/support/non_finite.h"

namespace {


// A value channel with its own limits and display conversion.
struct TestChannel {
  // The header points at info and value inside this same object, so a TestChannel must stay where
  // it was built: a copy would still refer to the first one's value. The default add of 0 and
  // factors of 1 make the displayed number equal the stored one.
  TestChannel(const char* name, double current, double min, double max, double add = 0,
              double mul = 1, double scale = 1, const char* names = nullptr) {
    info.min = min;
    info.max = max;
    info.valueAdd = add;
    info.valueMul = mul;
    info.valueScale = scale;
    info.enumNames = names;
    value = current;
    header.SetName(name);
    header.info = &info;
    header.value = &value;
  }
  ChannelInfo info;
  double value = 0;
  ChannelHeader header;
};

// Stands in for the user: the modal hook calls Drive with the open dialog, and Drive runs the
// steps the test has put in gSteps. Steps are plain function pointers, so their lambdas cannot
// capture, and a test that has data for them passes it through a static.
class AskNumericTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tables loaded earlier are dropped first, so labels such as OK and Reset come from this one
    // file.
    ClearStringTablesKW();
    ASSERT_GT(LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt"), 0);
    previousModal_ = SetModalHookKW(&Drive);
    gSteps = nullptr;
    // The counter is static and would otherwise carry over from the test before.
    gDialogs = 0;
  }
  void TearDown() override {
    SetModalHookKW(previousModal_);
    gSteps = nullptr;
    ClearStringTablesKW();
  }

  // What the "user" does in the open dialog, per test; counts the dialogs made.
  using Steps = void (*)(KWCPalette* dialog);
  static inline Steps gSteps = nullptr;
  static inline int32_t gDialogs = 0;
  // Without steps it just counts and returns, which leaves the dialog unanswered.
  static void Drive(KWCPalette* dialog) {
    ++gDialogs;
    if (gSteps != nullptr)
      gSteps(dialog);
  }

 private:
  KWModalHook previousModal_ = nullptr;
};

// ---- The model ---------------------------------------------------------------------------

TEST_F(AskNumericTest, NullAndDisabledChannelsAreLeftOutAndNoneLeftAsksNothing) {
  TestChannel off("Off", 5, 0, 10);
  off.header.Disable();
  TestChannel on("On", 5, 0, 10);
  int32_t hookCalls = 0;
  // The hook below is a captureless function, so this static pointer leads it to the counter of
  // the current run.
  static int32_t* calls = nullptr;
  calls = &hookCalls;
  const ZPAskNumericHook previous = SetAskNumericHookZP(
      [](const char*, ChannelHeader*, ChannelHeader*, ChannelHeader*) -> int32_t {
        ++*calls;
        // The hook would answer 1, so a 0 from AskNumeric together with no call counted means that
        // it returned before asking anyone.
        return 1;
      });
  EXPECT_EQ(AskNumeric("Values", nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(AskNumeric("Values", &off.header, nullptr, &off.header, 0), 0);
  EXPECT_EQ(hookCalls, 0);
  SetAskNumericHookZP(previous);
  // Now without the hook: a dialog would reach Drive, so gDialogs staying at 0 shows that none was
  // made, even with Reset requested.
  EXPECT_EQ(AskNumeric(nullptr, nullptr, &off.header, nullptr, kAskNumericReset, 1, 0), 0);
  EXPECT_EQ(gDialogs, 0);

  // Channels left out leave no gap: "On" is the third argument but becomes index 0 of the model.
  ZPAskNumericModel model(&off.header, nullptr, &on.header);
  ASSERT_EQ(model.GetCount(), 1);
  EXPECT_EQ(model.GetChannel(0), &on.header);
  EXPECT_STREQ(model.GetLabel(0), "On");
}

// One channel, one user action on its field, what the field shows then and what confirming
// stores.
TEST_F(AskNumericTest, FieldsShowDisplayUnitsClampOnLeavingAndConfirmWritesTheValue) {
  enum class Act { kNone, kLeave, kText, kChoose, kResetAfterLeave };
  // value, min, max and stored are in the channel's own units, shownFirst, typed and shownAfter in
  // display units, where display is (value + add) * mul * scale. With add 10, mul 2 and scale 0.5,
  // a value of 5 shows as 15, and typing 25 stores 15. In the percent case 0.5 shows as 50; typing
  // 150 means 1.5, which is clamped to 1 and shown as 100.
  struct Case {
    const char* what;
    double value, min, max, add, mul, scale;
    // With names the field shows a position counted from 1 at the minimum. For "Off,On" from 0,
    // the value 0 shows as 1, and choosing 2 stores 1. A position past the last name, such as 9 of
    // five, takes the last.
    const char* names;
    double shownFirst;
    Act act;
    double typed;
    const char* text;
    double shownAfter;
    double stored;
  } cases[] = {
      {"above the maximum", 10, 0, 100, 0, 1, 1, nullptr, 10, Act::kLeave, 250, "", 100, 100},
      {"below the minimum", 10, 0, 100, 0, 1, 1, nullptr, 10, Act::kLeave, -5, "", 0, 0},
      {"offset and two scales", 5, -100, 100, 10, 2, 0.5, nullptr, 15, Act::kLeave, 25, "", 25,
       15},
      {"percent", 0.5, 0, 1, 0, 200, 0.5, nullptr, 50, Act::kLeave, 150, "", 100, 1},
      {"scale 0 and NaN count as 1", 4, -10, 10, 1, 0, kNaN, nullptr, 5, Act::kLeave, 8, "", 8,
       7},
      {"infinite scale counts as 1", 4, -10, 10, 0, INFINITY, 1, nullptr, 4, Act::kLeave, 6, "",
       6, 6},
      {"typed NaN restores", 4, -10, 10, 0, 1, 1, nullptr, 4, Act::kLeave, kNaN, "", 4, 4},
      {"text", 4, -10, 10, 0, 1, 1, nullptr, 4, Act::kText, 0, " 7.5 ", 7.5, 7.5},
      {"text not a number restores", 4, -10, 10, 0, 1, 1, nullptr, 4, Act::kText, 0, "abc", 4,
       4},
      {"text clamped", 4, -10, 10, 0, 1, 1, nullptr, 4, Act::kText, 0, "1e9", 10, 10},
      {"enumerated by position", 3, 1, 5, 0, 1, 1, "a,b,c,d,e", 3, Act::kChoose, 1, "", 1, 1},
      {"enumerated from 0", 0, 0, 1, 0, 1, 1, "Off,On", 1, Act::kChoose, 2, "", 2, 1},
      {"enumerated beyond the names", 3, 1, 5, 0, 1, 1, "a,b,c,d,e", 3, Act::kChoose, 9, "", 5,
       5},
      {"enumerated field typed", 3, 1, 5, 0, 1, 1, "a,b,c,d,e", 3, Act::kLeave, 2, "", 2, 2},
      {"untouched keeps the value", 3.25, 0, 10, 0, 1, 1, nullptr, 3.25, Act::kNone, 0, "", 3.25,
       3.25},
      {"out of limits is clamped on confirming", 30, 0, 10, 0, 1, 1, nullptr, 30, Act::kNone, 0,
       "", 30, 10},
      {"Reset shows the unchanged value", 10, 0, 100, 0, 1, 1, nullptr, 10,
       Act::kResetAfterLeave, 250, "", 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestChannel channel("Value", c.value, c.min, c.max, c.add, c.mul, c.scale, c.names);
    ZPAskNumericModel model(&channel.header, nullptr, nullptr);
    ASSERT_EQ(model.GetCount(), 1);
    EXPECT_EQ(model.GetNameCount(0) > 0, c.names != nullptr);
    EXPECT_DOUBLE_EQ(model.GetDisplay(0), c.shownFirst);
    switch (c.act) {
      case Act::kNone: break;
      case Act::kLeave: model.LeaveField(0, c.typed); break;
      case Act::kText: model.LeaveFieldText(0, c.text); break;
      case Act::kChoose: model.ChoosePosition(0, static_cast<int32_t>(c.typed)); break;
      case Act::kResetAfterLeave:
        // The edit comes first so that Reset has something to undo: 250 is clamped to 100, and the
        // field must then return to 10.
        model.LeaveField(0, c.typed);
        model.Reset();
        break;
    }
    EXPECT_DOUBLE_EQ(model.GetDisplay(0), c.shownAfter);
    EXPECT_EQ(channel.value, c.value);  // nothing is written before confirming
    // Confirming clamps untouched fields as well: 30 with limits 0 to 10 is still shown as 30 but
    // stored as 10.
    model.Confirm();
    EXPECT_DOUBLE_EQ(channel.value, c.stored);
    EXPECT_TRUE(List_Empty(&channel.header.keys));  // written straight in, no key
  }
}

TEST_F(AskNumericTest, DisplayConversionsRoundTrip) {
  // Limits this wide keep clamping out of the comparison.
  TestChannel channel("Angle", 0, -1e30, 1e30, 0.25, 57.29577951308232, 3);
  for (const double value : {-7.5, 0.0, 0.1, 1234.5678}) {
    const double display = ZPAskNumericModel::ToDisplay(&channel.header, value);
    // The offset is added before the factors apply, so even 0 shows as 0.25 * 57.29577951308232 *
    // 3, about 42.97.
    EXPECT_DOUBLE_EQ(display, (value + 0.25) * 57.29577951308232 * 3);
    // The way back has to undo the factors and the offset in floating point, which can round the
    // last digits, so a tolerance is used and not equality.
    EXPECT_NEAR(ZPAskNumericModel::FromDisplay(&channel.header, display), value, 1e-12);
  }
}

// 111 and 99 are the characters o and c. The dialog test further down names 310 Return, 317 Enter
// and 316 Escape, and it uses 0x2000 for Control and 0x4000 for Alt. Either modifier, or both as
// 0x6000, stops a confirming key, while the text editing qualifier does not stop Return.
TEST_F(AskNumericTest, KeysConfirmOrCancelAsTheDialogsDo) {
  using Action = ZPAskNumericModel::KeyAction;
  struct Case {
    int32_t key;
    uint32_t modifiers;
    Action action;
  } cases[] = {
      {111, 0, Action::kConfirm},      {310, 0, Action::kConfirm},
      {317, 0, Action::kConfirm},      {310, 0x2000, Action::kNone},
      {317, 0x4000, Action::kNone},    {111, 0x6000, Action::kNone},
      {310, kKWQualTextEditing, Action::kConfirm},
      {99, 0, Action::kCancel},        {316, 0, Action::kCancel},
      {'a', 0, Action::kNone},         {9, 0, Action::kNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ZPAskNumericModel::ActionForKey(c.key, c.modifiers), c.action)
        << c.key << " 0x" << std::hex << c.modifiers;
}

// ---- The dialog records, without a user interface ----------------------------------------

KWItem* Item(KWCPalette* dialog, uint32_t id) {
  // A closed dialog has no palette any more, so null comes back both then and for an id the dialog
  // does not have.
  KWPalette* window = dialog->GetPalette();
  return window ? window->FindItem(id) : nullptr;
}

// Types into a field and leaves it, as the field's widget reports it.
void Type(KWCPalette* dialog, uint32_t id, double value) {
  KWItem* field = Item(dialog, id);
  ASSERT_NE(field, nullptr);
  field->value = value;
  // Setting the value alone tells the dialog nothing. The release makes it take the number and, if
  // that is outside the limits, put the clamped one back into the field.
  InjectGadgetEventKW(field, kKWReasonRelease, 0);
}

TEST_F(AskNumericTest, TheDialogShowsOneLabelledGadgetPerChannelAndItsButtons) {
  TestChannel time("Time", 12, 0, 1000);
  TestChannel mode("Mode", 2, 1, 3, 0, 1, 1, "Fast,Good,Best");
  TestChannel off("Off", 0, 0, 1);
  off.header.Disable();
  gSteps = [](KWCPalette* dialog) {
    ASSERT_NE(dialog->GetPalette(), nullptr);
    EXPECT_EQ(dialog->GetPalette()->title, "Key");
    KWItem* field = Item(dialog, 200);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->kind, kKWItemReal);
    EXPECT_EQ(field->label, "Time");
    EXPECT_EQ(field->value, 12.0);
    // Field ids count from 200 over the channels that take part, so Mode gets 201 although a
    // disabled channel stands before it in the call.
    KWItem* choice = Item(dialog, 201);
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->kind, kKWItemCycle);
    EXPECT_EQ(choice->label, "Mode");
    EXPECT_EQ(choice->choices, (std::vector<std::string>{"Fast", "Good", "Best"}));
    // The channel holds 2 and its minimum is 1, so this is the second position, "Good".
    EXPECT_EQ(choice->intValue, 2);
    EXPECT_EQ(Item(dialog, 202), nullptr);  // the disabled channel is left out
    // Each gadget has its name beside it, on its left.
    KWItem* label = Item(dialog, 210);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->label, "Time");
    EXPECT_LT(label->left, field->left);
    EXPECT_EQ(label->top, field->top);
    EXPECT_GT(choice->top, field->top);
    ASSERT_NE(Item(dialog, 120), nullptr);
    EXPECT_EQ(Item(dialog, 120)->label, "OK");
    EXPECT_EQ(Item(dialog, 121)->label, "Cancel");
    EXPECT_GT(Item(dialog, 120)->top, choice->top);
    EXPECT_EQ(Item(dialog, 122), nullptr);  // no Reset unless asked for
  };
  // The steps press nothing, so the dialog ends unanswered and the result is 0.
  EXPECT_EQ(AskNumeric("Key", &time.header, &off.header, &mode.header, 0), 0);
  EXPECT_EQ(gDialogs, 1);

  // The tag/value form and a null prompt.
  gSteps = [](KWCPalette* dialog) {
    EXPECT_EQ(dialog->GetPalette()->title, "Enter the new values");
    ASSERT_NE(Item(dialog, 122), nullptr);
    EXPECT_EQ(Item(dialog, 122)->label, "Reset");
  };
  EXPECT_EQ(AskNumeric(nullptr, &time.header, nullptr, nullptr, kAskNumericReset, 0, 0), 0);
  // The same request as an array instead of trailing arguments; both forms must bring up the Reset
  // button.
  const TagItem tags[] = {{kAskNumericReset, 1}, {TAG_DONE, 0}};
  EXPECT_EQ(AskNumeric(nullptr, &time.header, nullptr, nullptr, tags), 0);
  // One dialog from the first call and one from each of the two tag forms.
  EXPECT_EQ(gDialogs, 3);
}

TEST_F(AskNumericTest, TheDialogAnswersByButtonOrKeyAndWritesOnlyWhenConfirmed) {
  enum class End { kOk, kCancel, kKey, kNothing };
  struct Case {
    const char* what;
    End end;
    int32_t key;
    uint32_t modifiers;
    int32_t answer;
    // Whether the palette is gone right after the action. Control+Return leaves it open, and the
    // answer is then 0 because the steps end without a button.
    bool closes;
  } cases[] = {
      {"OK", End::kOk, 0, 0, 1, true},
      {"Cancel", End::kCancel, 0, 0, 0, true},
      {"o", End::kKey, 111, 0, 1, true},
      {"Return", End::kKey, 310, 0, 1, true},
      {"Enter", End::kKey, 317, 0, 1, true},
      {"Control+Return", End::kKey, 310, 0x2000, 0, false},
      {"Alt+Enter", End::kKey, 317, 0x4000, 0, false},
      {"a", End::kKey, 'a', 0, 0, false},
      {"c", End::kKey, 99, 0, 0, true},
      {"Escape", End::kKey, 316, 0, 0, true},
      {"close button", End::kNothing, 0, 0, 0, true},
  };
  // Carries the case of the current round to the steps, which cannot capture the loop variable.
  static const Case* current = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    current = &c;
    TestChannel value("Value", 10, 0, 100);
    TestChannel mode("Mode", 3, 1, 5, 0, 1, 1, "a,b,c,d,e");
    gSteps = [](KWCPalette* dialog) {
      Type(dialog, 200, 250);
      EXPECT_EQ(Item(dialog, 200)->value, 100.0);  // shown clamped when left
      KWItem* choice = Item(dialog, 201);
      // Moves Mode from its third position to its first, which stands for the value 1.
      choice->intValue = 1;
      InjectGadgetEventKW(choice, kKWReasonRelease, 0);
      switch (current->end) {
        case End::kOk: InjectGadgetEventKW(Item(dialog, 120), kKWReasonRelease, 0); break;
        case End::kCancel: InjectGadgetEventKW(Item(dialog, 121), kKWReasonRelease, 0); break;
        case End::kKey:
          InjectKeyKW(dialog->GetPalette(), current->key, 0, current->modifiers);
          break;
        case End::kNothing: InjectAskCloseKW(dialog->GetPalette()); break;
      }
      EXPECT_EQ(dialog->GetPalette() == nullptr, current->closes);
    };
    EXPECT_EQ(AskNumeric("Values", &value.header, &mode.header, nullptr, 0), c.answer);
    // The fields already show the edits in every case, but the channels must follow them only when
    // the answer is 1; otherwise 10 and 3 stay.
    EXPECT_EQ(value.value, c.answer ? 100.0 : 10.0);
    EXPECT_EQ(mode.value, c.answer ? 1.0 : 3.0);
    EXPECT_TRUE(List_Empty(&value.header.keys));  // written straight in, no key
  }
}

TEST_F(AskNumericTest, ResetShowsTheChannelsUnchangedValues) {
  TestChannel value("Value", 10, 0, 100);
  // Shown as value * 200 * 0.5, so 0.25 appears as 25, and the 80 typed below means 0.8, which is
  // within the limits and not clamped.
  TestChannel percent("Opacity", 0.25, 0, 1, 0, 200, 0.5);
  gSteps = [](KWCPalette* dialog) {
    Type(dialog, 200, 250);
    Type(dialog, 201, 80);
    EXPECT_EQ(Item(dialog, 201)->value, 80.0);
    // Reset puts the fields back and leaves the dialog open, so OK must still be pressed to get
    // the answer 1.
    InjectGadgetEventKW(Item(dialog, 122), kKWReasonRelease, 0);
    EXPECT_EQ(Item(dialog, 200)->value, 10.0);
    EXPECT_EQ(Item(dialog, 201)->value, 25.0);
    InjectGadgetEventKW(Item(dialog, 120), kKWReasonRelease, 0);
  };
  EXPECT_EQ(AskNumeric("Values", &value.header, &percent.header, nullptr, kAskNumericReset, 1,
                       0),
            1);
  EXPECT_EQ(value.value, 10.0);
  EXPECT_EQ(percent.value, 0.25);
}

// A field shows fewer digits than the channel holds: leaving it without an edit keeps them.
TEST_F(AskNumericTest, LeavingAFieldUneditedKeepsTheDigitsItDoesNotShow) {
  TestChannel value("Value", 1.23456, 0, 100);
  value.info.decDigits = 2;
  gSteps = [](KWCPalette* dialog) {
    Type(dialog, 200, 1.23);  // what a two-digit field reports
    InjectGadgetEventKW(Item(dialog, 120), kKWReasonRelease, 0);
  };
  EXPECT_EQ(AskNumeric("Values", &value.header, nullptr, nullptr, 0), 1);
  // 1.23 is just what the field shows for 1.23456, so the release counts as no edit. Storing the
  // reported number would lose the hidden digits.
  EXPECT_EQ(value.value, 1.23456);
  gSteps = [](KWCPalette* dialog) {
    // This differs from the 1.23 shown, so it is a real edit and replaces the whole value.
    Type(dialog, 200, 1.24);
    InjectGadgetEventKW(Item(dialog, 120), kKWReasonRelease, 0);
  };
  EXPECT_EQ(AskNumeric("Values", &value.header, nullptr, nullptr, 0), 1);
  EXPECT_EQ(value.value, 1.24);
}

// ---- The widgets, on the offscreen platform ----------------------------------------------

// Types 250 into the field and tabs out of it, which gives the keyboard back to the dialog's
// window (its buttons take none); then `finish` is pressed there.
void TypeAndPress(KWCPalette* dialog, Qt::Key finish) {
  // The widget is looked up by field id and window title, so callers must give AskNumeric the
  // prompt "Key".
  QDoubleSpinBox* field = qt_input::FindGadget<QDoubleSpinBox>(200, "Key");
  ASSERT_NE(field, nullptr);
  QWidget* window = field->window();
  window->activateWindow();
  // Focus takes effect in an active window, and activation may arrive later than the request,
  // hence the wait before setFocus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  field->setFocus();
  QCoreApplication::processEvents();
  ASSERT_TRUE(field->hasFocus());
  // With the old text selected, the typing replaces the 10 instead of being added to it.
  field->selectAll();
  qt_input::TypeText(field, "250");
  // The number may exceed the maximum of 100 while it is being typed; clamping waits until the
  // field is left.
  EXPECT_EQ(field->text(), "250");
  qt_input::KeyClick(field, Qt::Key_Tab);
  EXPECT_FALSE(field->hasFocus());
  EXPECT_EQ(field->text(), "100");
  // After the Tab perhaps no widget has the focus, and the key then goes to the window itself.
  QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window;
  qt_input::KeyClick(focus, finish);
  EXPECT_EQ(dialog->GetPalette(), nullptr);  // the key closed it
}

TEST_F(AskNumericTest, TypingIntoTheRealFieldClampsOnTabAndReturnOrEscapeAnswers) {
  // Real widgets need an application object, which the tests above do without because they work on
  // the dialog records.
  KWCApplication app("AskNumericApp", 1);
  TestChannel value("Value", 10, 0, 100);

  gSteps = [](KWCPalette* dialog) { TypeAndPress(dialog, Qt::Key_Return); };
  EXPECT_EQ(AskNumeric("Key", &value.header, nullptr, nullptr, 0), 1);
  EXPECT_EQ(value.value, 100.0);

  // The first dialog stored 100, so the value is put back for Escape to have a known number to
  // leave alone.
  value.value = 10;
  gSteps = [](KWCPalette* dialog) { TypeAndPress(dialog, Qt::Key_Escape); };
  EXPECT_EQ(AskNumeric("Key", &value.header, nullptr, nullptr, 0), 0);
  EXPECT_EQ(value.value, 10.0);

  // Return while the field still has the keyboard takes what was typed, clamped.
  gSteps = [](KWCPalette* dialog) {
    QDoubleSpinBox* field = qt_input::FindGadget<QDoubleSpinBox>(200, "Key");
    ASSERT_NE(field, nullptr);
    field->selectAll();
    qt_input::TypeText(field, "75");
    // There is no Tab first, so the key arrives at the field itself. The 75 has to be committed
    // before the dialog confirms, or the channel would keep its 10.
    qt_input::KeyClick(field, Qt::Key_Return);
    EXPECT_EQ(dialog->GetPalette(), nullptr);
  };
  EXPECT_EQ(AskNumeric("Key", &value.header, nullptr, nullptr, 0), 1);
  EXPECT_EQ(value.value, 75.0);
}

}  // namespace
