// The keyframe math dialog driven headlessly through the modal hook: which gadgets it offers,
// the preview that follows every change, and what OK and cancel leave behind.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

#include "channels/channel_engine.h"
#include "core/undo_manager.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/timeline/timeline_fixture.h"
#include "timeline/math_operations.h"
#include "timeline/math_ops_dialog.h"
#include "timeline/timeline.h"

namespace {

using Node = TimelineSelectionNode;
using Ops = TLMathOperations;
using D = TLMathOpsDialog;

// Opens the real dialog through DisplayMathOpsRequestor and plays the user from inside the modal
// hook. A test stores its actions in steps_, the hook hands them the open dialog, and they set
// gadgets and inject release events. Expectations in those steps see the live preview; those after
// the call see what OK or cancel left. The hook, the steps and the Ops parameters are static
// state, so SetUp and TearDown must bracket each test.
class MathOpsDialogTest : public TimelineTreeTest {
 protected:
  void SetUp() override {
    TimelineTreeTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // here before going on.
    if (HasFatalFailure()) return;
    previousHook_ = SetModalHookKW(&Drive);
    steps_ = nullptr;
    dialogs_ = 0;
  }
  void TearDown() override {
    // The hook goes back first, so that no later palette reaches Drive once this fixture is gone.
    SetModalHookKW(previousHook_);
    // The stored lambda may capture this or locals of the test body, so it must not outlive the
    // test.
    steps_ = nullptr;
    // The operations' parameters are static and would carry over into the next test. These two are
    // reset here; a test that changes others has to see to them itself.
    Ops::previewFlag = 1;
    Ops::convertExpression.tolerance = 4.0;
    TimelineTreeTest::TearDown();
  }

  // What the user does in the open dialog.
  static inline std::function<void(D&)> steps_;
  // Counts hook calls, so a test can tell that its steps ran: expectations inside steps_ would be
  // silently skipped if no dialog opened.
  static inline int32_t dialogs_ = 0;
  // Static because the hook is a plain function without an object, which is also why steps_ and
  // dialogs_ are static. The count goes up before the cast, so a palette of another type is
  // counted too and then fails the assertion.
  static void Drive(KWCPalette* palette) {
    ++dialogs_;
    auto* dialog = dynamic_cast<D*>(palette);
    ASSERT_NE(dialog, nullptr);
    if (steps_) steps_(*dialog);
  }
  static KWItem* Item(D& dialog, uint32_t id) {
    return dialog.GetPalette() != nullptr ? dialog.GetPalette()->FindItem(id) : nullptr;
  }
  // The state is written before the event, since the event itself carries no value. A missing
  // gadget ends this helper alone; the caller's steps carry on after the failure.
  static void Click(D& dialog, uint32_t id) {
    KWItem* item = Item(dialog, id);
    ASSERT_NE(item, nullptr) << id;
    item->intValue = 1;
    InjectGadgetEventKW(item, kKWReasonRelease, 0);
  }
  static void Check(D& dialog, uint32_t id, int32_t on) {
    KWItem* item = Item(dialog, id);
    ASSERT_NE(item, nullptr) << id;
    item->intValue = on;
    InjectGadgetEventKW(item, kKWReasonRelease, 0);
  }
  // Fills both number fields, so one helper serves integer gadgets such as the periods and
  // fractional ones such as the window. The integer is truncated: 0.5 leaves 0 there.
  static void Type(D& dialog, uint32_t id, double value) {
    KWItem* item = Item(dialog, id);
    ASSERT_NE(item, nullptr) << id;
    item->value = value;
    item->intValue = static_cast<int32_t>(value);
    InjectGadgetEventKW(item, kKWReasonRelease, 0);
  }
  // A gadget that does not exist counts as not shown, so a false result alone does not prove that
  // it is there. Enabled works the same way.
  static bool Shown(D& dialog, uint32_t id) {
    KWItem* item = Item(dialog, id);
    return item != nullptr && (item->flags & kKWItemHidden) == 0;
  }
  static bool Enabled(D& dialog, uint32_t id) {
    KWItem* item = Item(dialog, id);
    return item != nullptr && (item->flags & kKWItemDisabled) == 0;
  }
  void KeysAndSelect(ChannelHeader* channel, std::initializer_list<int32_t> frames) {
    Keys(channel, frames);
    rows_->SelectEntry(Row(channel), false, false);
    for (int32_t frame : frames)
      TLAddEntrySelectionNode(timeline_, Row(channel), GetKeyframe(channel, frame), Node::kKey);
  }
  // Adds up keys rather than records, so a record that holds no keys counts as nothing.
  size_t Pending() const {
    size_t count = 0;
    for (const PendingKeyRecord& record : timeline_->GetPendingKeys()) count += record.keys.size();
    return count;
  }

 private:
  KWModalHook previousHook_ = nullptr;
};

TEST_F(MathOpsDialogTest, FieldsShowWithTheirRadioAndClampToTheirRanges) {
  KeysAndSelect(k_, {10, 20});
  steps_ = [this](D& dialog) {
    for (uint32_t field : {D::kAverageWindow, D::kJitterWindow, D::kNoiseAmount, D::kTimeFactor,
                           D::kValueFactor, D::kInPeriods, D::kOutPeriods, D::kTolerance})
      EXPECT_FALSE(Shown(dialog, field)) << field;
    // Keys without an expression: every operation but the conversion.
    for (uint32_t radio = D::kNegate; radio <= D::kAddNoise; ++radio)
      if (radio != D::kNone) {
        // The loop relies on the radio ids from kNegate to kAddNoise being consecutive.
        EXPECT_TRUE(Enabled(dialog, radio)) << radio;
      }
    EXPECT_FALSE(Enabled(dialog, D::kConvertExpression));
    EXPECT_FALSE(Enabled(dialog, D::kTolerance));
    EXPECT_EQ(Item(dialog, D::kPreview)->intValue, 1);

    Click(dialog, D::kScale);
    EXPECT_TRUE(Shown(dialog, D::kTimeFactor));
    EXPECT_TRUE(Shown(dialog, D::kValueFactor));
    EXPECT_FALSE(Shown(dialog, D::kAverageWindow));
    Click(dialog, D::kConvertEP);
    EXPECT_FALSE(Shown(dialog, D::kTimeFactor));
    EXPECT_TRUE(Shown(dialog, D::kInPeriods));
    EXPECT_TRUE(Shown(dialog, D::kOutPeriods));
    // Click set the new radio's value and nothing else, so it is the dialog that cleared the old
    // one.
    EXPECT_EQ(Item(dialog, D::kScale)->intValue, 0);

    // Out of range: the parameter and the field take the limit.
    Type(dialog, D::kInPeriods, 250);
    EXPECT_EQ(Ops::convertEP.inPeriods, 100);
    EXPECT_EQ(Item(dialog, D::kInPeriods)->intValue, 100);
    // Takes the count off its limit again, as TearDown does not reset convertEP.
    Type(dialog, D::kInPeriods, 0);
    Click(dialog, D::kAverage);
    Type(dialog, D::kAverageWindow, 0.2);
    EXPECT_EQ(Ops::average.window, 1.0);
    EXPECT_EQ(Item(dialog, D::kAverageWindow)->value, 1.0);
    InjectGadgetEventKW(Item(dialog, D::kCancelButton), kKWReasonRelease, 0);
  };
  EXPECT_EQ(timeline_->DisplayMathOpsRequestor(), 0);
  EXPECT_EQ(dialogs_, 1);
  EXPECT_EQ(Frames(k_), (std::vector<int32_t>{10, 20}));
  // The box opens showing the preview flag as the user left it.
  Ops::previewFlag = 0;
  steps_ = [](D& dialog) {
    EXPECT_EQ(Item(dialog, D::kPreview)->intValue, 0);
    InjectGadgetEventKW(Item(dialog, D::kCancelButton), kKWReasonRelease, 0);
  };
  EXPECT_EQ(timeline_->DisplayMathOpsRequestor(), 0);
  EXPECT_EQ(dialogs_, 2);
}

TEST_F(MathOpsDialogTest, AnExpressionInUseOffersOnlyItsConversion) {
  KWCString script("2");
  ASSERT_EQ(k_->CreateExpression(&script), 1);
  KeysAndSelect(k_, {10, 20});
  steps_ = [](D& dialog) {
    for (uint32_t radio = D::kNegate; radio <= D::kAddNoise; ++radio)
      if (radio != D::kNone) {
        EXPECT_FALSE(Enabled(dialog, radio)) << radio;
      }
    EXPECT_TRUE(Enabled(dialog, D::kConvertExpression));
    EXPECT_TRUE(Enabled(dialog, D::kTolerance));
    Click(dialog, D::kConvertExpression);
    EXPECT_TRUE(Shown(dialog, D::kTolerance));
    // Below the least tolerance the least is taken.
    Type(dialog, D::kTolerance, 0.0001);
    EXPECT_EQ(Ops::convertExpression.tolerance, 0.001);
    InjectGadgetEventKW(Item(dialog, D::kCancelButton), kKWReasonRelease, 0);
  };
  EXPECT_EQ(timeline_->DisplayMathOpsRequestor(), 0);
  EXPECT_NE(k_->GetExpression(), nullptr);
  EXPECT_TRUE(k_->UsesExpression());
}

// Every change restores the saved state before it applies the operation; the preview box
// shows either state; cancel leaves the channels and the undo list as they were.
TEST_F(MathOpsDialogTest, PreviewFollowsTheFieldsAndCancelPutsTheKeysBack) {
  KeysAndSelect(k_, {10, 20, 30});
  ZPUndoManager* undo = app_->GetUndoManager();
  ASSERT_NE(undo, nullptr);
  // Compared by address after the cancel: a preview that recorded an undo step would change the
  // last entry.
  const ZPUndoEntry* lastUndo = undo->GetLastEntry();
  steps_ = [this](D& dialog) {
    Click(dialog, D::kScale);
    Type(dialog, D::kTimeFactor, 2.0);
    // Times scale from the earliest selected key: 10 + (20 - 10) * 2 = 30 and 10 + (30 - 10) * 2 =
    // 50.
    EXPECT_EQ(Frames(k_), (std::vector<int32_t>{10, 30, 50}));
    // Applied to the saved keys again, not to the preview.
    Type(dialog, D::kTimeFactor, 3.0);
    // 10 + 10 * 3 = 40 and 10 + 20 * 3 = 70. Scaling the previewed 30 and 50 instead would give 70
    // and 130.
    EXPECT_EQ(Frames(k_), (std::vector<int32_t>{10, 40, 70}));
    Type(dialog, D::kTimeFactor, 25.0);
    EXPECT_EQ(Item(dialog, D::kTimeFactor)->value, 10.0);
    // The limit of 10 is what gets applied, not the typed 25: 10 + 10 * 10 = 110 and 10 + 20 * 10
    // = 210.
    EXPECT_EQ(Frames(k_), (std::vector<int32_t>{10, 110, 210}));
    Type(dialog, D::kTimeFactor, 0.1);
    EXPECT_EQ(Frames(k_), (std::vector<int32_t>{10, 11, 12}));
    Type(dialog, D::kTimeFactor, 2.0);
    Check(dialog, D::kPreview, 0);
    EXPECT_EQ(Frames(k_), (std::vector<int32_t>{10, 20, 30}));
    Check(dialog, D::kPreview, 1);
    EXPECT_EQ(Frames(k_), (std::vector<int32_t>{10, 30, 50}));
    // Changes without the preview keep the saved keys in view; the box shows the change.
    Check(dialog, D::kPreview, 0);
    Type(dialog, D::kTimeFactor, 3.0);
    EXPECT_EQ(Frames(k_), (std::vector<int32_t>{10, 20, 30}));
    Check(dialog, D::kPreview, 1);
    EXPECT_EQ(Frames(k_), (std::vector<int32_t>{10, 40, 70}));
    InjectGadgetEventKW(Item(dialog, D::kCancelButton), kKWReasonRelease, 0);
  };
  EXPECT_EQ(timeline_->DisplayMathOpsRequestor(), 0);
  EXPECT_EQ(Frames(k_), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(undo->GetLastEntry(), lastUndo);
  EXPECT_EQ(Pending(), 0u);
  // Both clone lists are static and this fixture does not free them, so the dialog must have
  // emptied them itself.
  EXPECT_TRUE(Ops::SavedClones().empty());
  EXPECT_TRUE(Ops::PreviewClones().empty());
  // The selection is the one the dialog opened with.
  std::vector<int32_t> selected;
  // Null pointers start the walk at the first selected key; the cursor carries the position from
  // call to call.
  ChannelHeader* channel = nullptr;
  ChannelData* key = nullptr;
  Node* cursor = nullptr;
  while (TLNextSelectedKey(timeline_, &channel, &key, &cursor)) selected.push_back(key->frame);
  EXPECT_EQ(selected, (std::vector<int32_t>{10, 20, 30}));
}

TEST_F(MathOpsDialogTest, OkKeepsThePreviewAsOneUndoStep) {
  KeysAndSelect(k_, {10, 11, 12, 20});
  ZPUndoManager* undo = app_->GetUndoManager();
  ASSERT_NE(undo, nullptr);
  const ZPUndoEntry* lastUndo = undo->GetLastEntry();
  steps_ = [](D& dialog) {
    Click(dialog, D::kScale);
    // 11 and 12 land on 10 and 11 and park the keys they cover.
    Type(dialog, D::kTimeFactor, 0.5);
    // This change starts from the saved keys again and applies both factors. Halving the times a
    // second time would bring the last key to 12 instead of 15.
    Type(dialog, D::kValueFactor, 2.0);
    Click(dialog, D::kOkButton);
  };
  EXPECT_EQ(timeline_->DisplayMathOpsRequestor(), 1);
  EXPECT_EQ(Frames(k_), (std::vector<int32_t>{10, 11, 15}));
  // The key from 11 now sits here: its value 2 doubled is 4, while the covered key's 1 would have
  // given 2. The last key goes from 20 to 10 + 10 * 0.5 = 15, and its value from 4 to 8.
  EXPECT_EQ(GetKeyframe(k_, 10)->value, 4.0);
  EXPECT_EQ(GetKeyframe(k_, 15)->value, 8.0);
  EXPECT_EQ(Pending(), 0u);
  // Fatal, because without a new entry the Undo below would not be testing this dialog's step.
  ASSERT_NE(undo->GetLastEntry(), lastUndo);
  // One call has to bring back all four keys, including the one dropped by the collision, although
  // two fields were changed.
  undo->Undo();
  EXPECT_EQ(Frames(k_), (std::vector<int32_t>{10, 11, 12, 20}));
  EXPECT_EQ(GetKeyframe(k_, 20)->value, 4.0);
}

}  // namespace
