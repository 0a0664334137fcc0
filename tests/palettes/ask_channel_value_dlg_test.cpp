// The channel value dialog driven headlessly through the modal hook: which channels get a
// field, what a typed value becomes, OK, Cancel and Reset as one undo entry, the keys, and a
// second build.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "channels/channel.h"
#include "core/undo_manager.h"
#include "palettes/ask_channel_value_dlg.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/channels/channel_fixture.h"

namespace {

std::function<void(KWCPalette*)> gUser;
void Drive(KWCPalette* palette) {
  if (gUser)
    gUser(palette);
}

class AskChannelValueDlgTest : public ChannelHostTest {
 protected:
  void SetUp() override {
    ChannelHostTest::SetUp();
    previous_ = SetModalHookKW(&Drive);
    op_ = std::make_unique<RootedOperator>(7);
    a_ = std::make_unique<ZPChannelDouble>(&op_->root, "Gain", 10.0, 1, 0);
    a_->SetMinMax(0.0, 100.0);
    b_ = std::make_unique<ZPChannelDouble>(&op_->root, "Offset", 0.5, 1, 0);
    b_->SetMinMax(-1.0, 1.0);
    b_->SetDecDigits(2);
    mode_ = std::make_unique<ZPChannelEnum>(&op_->root, "Mode", 3, 6, 1, 0);
    mode_->SetEnumNamesCSV("two,three,four,five,six");
    mode_->SetMinMax(2.0, 6.0);
  }
  void TearDown() override {
    gUser = nullptr;
    SetModalHookKW(previous_);
    mode_.reset();
    b_.reset();
    a_.reset();
    op_.reset();
    ChannelHostTest::TearDown();
  }

  ZPUndoManager* Undo() { return app_->GetUndoManager(); }
  int32_t Entries() { return Undo()->GetUndoList().Entries(); }

  // Types `value` into the field of channel `index` and leaves it.
  static void Type(KWCPalette* palette, const ZPAskChannelValueDlg& dialog, int32_t index,
                   double value) {
    KWItem* field = palette->GetPalette()->FindItem(dialog.GetFieldId(index));
    ASSERT_NE(field, nullptr);
    if (field->kind == kKWItemCycle)
      field->intValue = static_cast<int32_t>(value);
    else
      field->value = value;
    InjectGadgetEventKW(field, kKWReasonRelease, 0);
  }
  static void Press(KWCPalette* palette, uint32_t id) {
    KWItem* button = palette->GetPalette()->FindItem(id);
    ASSERT_NE(button, nullptr);
    InjectGadgetEventKW(button, kKWReasonRelease, 0);
  }

  KWModalHook previous_ = nullptr;
  std::unique_ptr<RootedOperator> op_;
  std::unique_ptr<ZPChannelDouble> a_;
  std::unique_ptr<ZPChannelDouble> b_;
  std::unique_ptr<ZPChannelEnum> mode_;
};

// Typed values are clamped when the field is left and shown clamped; an enumerated field's
// third entry with a minimum of 2 stands for 4.
TEST_F(AskChannelValueDlgTest, LeavingAFieldShowsTheValueTheChannelWouldTake) {
  struct Case {
    const char* what;
    int32_t index;
    double typed;
    double shown;
  } const cases[] = {
      {"above the maximum", 0, 250.0, 100.0},
      {"at the maximum", 0, 100.0, 100.0},
      {"below the minimum", 0, -3.0, 0.0},
      {"inside", 0, 42.5, 42.5},
      {"two digits, below", 1, -7.0, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KWCString title("Values");
    ZPAskChannelValueDlg dialog(app_.get(), title, 0, 0, *a_, b_.get(), nullptr);
    gUser = [&](KWCPalette* palette) {
      Type(palette, dialog, c.index, c.typed);
      EXPECT_EQ(palette->GetPalette()->FindItem(dialog.GetFieldId(c.index))->value, c.shown);
      Press(palette, ZPAskChannelValueDlg::kOkGadget);
    };
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(c.index == 0 ? a_->CurrentValue() : b_->CurrentValue(), c.shown);
  }

  KWCString title("Mode");
  ZPAskChannelValueDlg dialog(app_.get(), title, 0, 0, *mode_, nullptr, nullptr);
  gUser = [&](KWCPalette* palette) {
    // The field opens on the channel's value 3: the second name.
    EXPECT_EQ(palette->GetPalette()->FindItem(dialog.GetFieldId(0))->intValue, 2);
    Type(palette, dialog, 0, 3);
    Press(palette, ZPAskChannelValueDlg::kOkGadget);
  };
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_EQ(mode_->CurrentValue(), 4.0);
}

// Null and disabled channels get no field and are neither set nor reset.
TEST_F(AskChannelValueDlgTest, AbsentAndDisabledChannelsAreLeftAlone) {
  b_->Disable();
  KWCString empty;
  ZPAskChannelValueDlg dialog(app_.get(), empty, 1, 1, *a_, b_.get(), nullptr);
  EXPECT_STREQ(dialog.GetName(), "Enter the new values");
  gUser = [&](KWCPalette* palette) {
    EXPECT_NE(dialog.GetFieldId(0), 0u);
    EXPECT_EQ(dialog.GetFieldId(1), 0u);
    EXPECT_EQ(dialog.GetFieldId(2), 0u);
    EXPECT_EQ(dialog.GetHandlerCount(), 4);
    a_->SetValue(55.0, nullptr, 1, 0, 0u);
    b_->SetValue(0.75, nullptr, 1, 0, 0u);
    Press(palette, ZPAskChannelValueDlg::kResetGadget);
  };
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_EQ(a_->CurrentValue(), 10.0);
  EXPECT_EQ(b_->CurrentValue(), 0.75);
}

// OK, Reset and Cancel each close the one undo sequence the dialog opened: OK's two values
// are one entry that one Undo takes back, Cancel records nothing, and what comes after the
// dialog is an entry of its own.
TEST_F(AskChannelValueDlgTest, EachClosingButtonEndsOneUndoSequence) {
  KWCString title("Values");
  {
    ZPAskChannelValueDlg dialog(app_.get(), title, 1, 1, *a_, b_.get(), nullptr);
    gUser = [&](KWCPalette* palette) {
      Type(palette, dialog, 0, 60.0);
      Type(palette, dialog, 1, 0.25);
      Press(palette, ZPAskChannelValueDlg::kOkGadget);
    };
    const int32_t before = Entries();
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(GetModalResultKW(), 1);
    EXPECT_EQ(Entries(), before + 1);
  }
  EXPECT_EQ(a_->CurrentValue(), 60.0);
  EXPECT_EQ(b_->CurrentValue(), 0.25);
  Undo()->Undo();
  EXPECT_EQ(a_->CurrentValue(), 10.0);
  EXPECT_EQ(b_->CurrentValue(), 0.5);
  Undo()->Redo();

  for (const uint32_t button : {ZPAskChannelValueDlg::kCancelGadget,
                                ZPAskChannelValueDlg::kResetGadget}) {
    SCOPED_TRACE(button);
    ZPAskChannelValueDlg dialog(app_.get(), title, 1, 1, *a_, b_.get(), nullptr);
    gUser = [&](KWCPalette* palette) {
      Type(palette, dialog, 0, 99.0);
      Press(palette, button);
    };
    const int32_t before = Entries();
    const bool reset = button == ZPAskChannelValueDlg::kResetGadget;
    EXPECT_EQ(dialog.DoModal(), reset ? 1 : 0);
    EXPECT_EQ(a_->CurrentValue(), reset ? 10.0 : 60.0);
    EXPECT_EQ(Entries(), before + (reset ? 1 : 0));
    a_->SetValue(30.0, nullptr, 1, 1, 0u);
    EXPECT_EQ(Entries(), before + (reset ? 2 : 1)) << "the sequence was left open";
  }

  // No one answers (the loop ends without a button): the sequence still ends.
  {
    ZPAskChannelValueDlg dialog(app_.get(), title, 1, 1, *a_, nullptr, nullptr);
    gUser = nullptr;
    const int32_t before = Entries();
    EXPECT_EQ(dialog.DoModal(), 0);
    a_->SetValue(31.0, nullptr, 1, 1, 0u);
    EXPECT_EQ(Entries(), before + 1);
  }
}

// The key table: o, Return and Enter accept; Escape cancels; c cancels unless Control or a
// text field has it; Control or Alt keys do nothing; every key is consumed.
TEST_F(AskChannelValueDlgTest, KeysAcceptCancelOrDoNothing) {
  struct Case {
    int32_t key;
    uint32_t modifiers;
    int32_t closes;  // -1 stays open, else the result
  } const cases[] = {
      {'o', 0, 1},
      {kKWPalKeyReturn, 0, 1},
      {kKWPalKeyEnter, 0, 1},
      {kKWPalKeyEscape, 0, 0},
      {'c', 0, 0},
      {'c', kKWQualControl, -1},
      {'c', kKWQualTextEditing, -1},
      {'o', kKWKeyQualAlt, -1},
      {kKWPalKeyReturn, kKWKeyQualControl, -1},
      {'r', 0, -1},
  };
  KWCString title("Values");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.modifiers));
    ZPAskChannelValueDlg dialog(app_.get(), title, 1, 0, *a_, nullptr, nullptr);
    bool open = false;
    gUser = [&](KWCPalette* palette) {
      EXPECT_EQ(InjectKeyKW(palette->GetPalette(), c.key, 0, c.modifiers), 1);
      open = palette->GetPalette() != nullptr;
    };
    const int32_t result = dialog.DoModal();
    if (c.closes < 0) {
      EXPECT_TRUE(open);
      EXPECT_EQ(result, 0) << "closed by no one";
    } else {
      EXPECT_FALSE(open);
      EXPECT_EQ(result, c.closes);
    }
  }
}

// A second build drops the first build's fields and their handler entries.
TEST_F(AskChannelValueDlgTest, ASecondBuildStartsOverWithTheHandlerTable) {
  KWCString title("Values");
  ZPAskChannelValueDlg dialog(app_.get(), title, 0, 0, *a_, b_.get(), mode_.get());
  for (int32_t build = 0; build < 3; ++build) {
    KWPalette* palette = InitPaletteKW("values", nullptr);
    dialog.BuildUI(0, 0);
    EndPaletteKW(0, nullptr, nullptr);
    EXPECT_EQ(dialog.GetHandlerCount(), 6);
    ClosePaletteKW(palette);
  }
}

}  // namespace
