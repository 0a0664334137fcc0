/*
 * Exercises a pass-through operator's snapshot slots inside a real host app: filling and switching
 * slots, retention, input connections, undo, palette buttons, and saving and loading. The base
 * fixture builds an app, a workspace and one operator, and the tests edit the live gain or matte,
 * switch slots, then compare live state with stored state. A script fixture adds saving to text
 * and reopening that text in a fresh workspace. Retention starts on, which decides whether a
 * switch stores live edits first, so tests of the other mode toggle it before switching.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "core/descriptor_manager.h"
#include "core/error_log.h"
#include "core/undo_manager.h"
#include "document/creation_context.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/script_manager.h"
#include "document/snapshot_manager.h"
#include "document/workspace.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "tests/document/simple_operator_kinds.h"
#include "tests/support/file_text.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"

namespace {

// Adds nothing to the test base; it only serves as something to connect to an input point.
class InputOperator : public TestOperatorBase {
 public:
  explicit InputOperator(uint32_t id) : TestOperatorBase(id) {}
};

// The value of the first child ("gain") of a snapshot folder.
double SlotGain(ZPSnapShotManager* snapshots, int32_t slot) {
  // Both an empty slot and a folder without a value channel give -1.0, a value no test sets as
  // gain, so a missing snapshot cannot pass for a stored one.
  ZPChannelFolder* folder = snapshots->GetChannelHeader(slot);
  if (!folder) return -1.0;
  for (ZPChannelBase& child : folder->GetChannels())
    if (auto* channel = dynamic_cast<ZPChannel*>(&child)) return channel->GetValue(0.0);
  return -1.0;
}

class SnapShotTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
    auto desc = std::make_unique<PassThroughDesc>();
    // The raw pointer is taken before the move below, which leaves the local unique_ptr null.
    desc_ = desc.get();
    app_->GetDescriptorManager()->AddDescriptor(std::move(desc));
    op_ = MakeOperator();
    snapshots_ = op_->GetSnapShotManager();
  }
  void TearDown() override {
    // The app goes before the base fixture is torn down, the reverse of SetUp. op_, desc_ and
    // snapshots_ point into it and must not be used afterwards.
    app_.reset();
    HostAppTest::TearDown();
  }

  PassThroughOperator* MakeOperator() {
    ZPCreationContext context;
    auto* op = static_cast<PassThroughOperator*>(desc_->CreateOperator(&context));
    // The reference has no parent operator, so this operator starts with one use of its own.
    op->AddReference(nullptr, 0, nullptr);
    return op;
  }
  // Unlike MakeOperator, this adds no reference. The first one a test adds is the input's only
  // use, which the reference counts checked later depend on.
  InputOperator* MakeInput() {
    ZPCreationContext context;
    auto* input = new InputOperator(context.GetUniqueID());
    app_->GetOperatorManager()->AddOperator(input);
    return input;
  }
  void SetGain(double value) { op_->Gain().SetValue(value, op_, 1, 0, static_cast<const char*>(nullptr)); }
  double Gain() { return op_->Gain().GetValue(0.0); }
  ZPUndoManager* Undo() { return app_->GetUndoManager(); }
  int32_t UndoEntries() { return Undo()->GetUndoList().Entries(); }

  std::unique_ptr<ZPHostApp> app_;
  PassThroughDesc* desc_ = nullptr;
  PassThroughOperator* op_ = nullptr;
  ZPSnapShotManager* snapshots_ = nullptr;
};

// Counts 0 to 5 are accepted, and the values just outside, -1 and 6, throw. With no slots a switch
// leaves the active index at 0. Queries are more lenient than the constructor: indices 9 and -1
// answer 0 or null instead of asserting.
TEST_F(SnapShotTest, SlotCountsOutsideZeroToFiveAssert) {
  EXPECT_THROW(ZPSnapShotManager(6, nullptr), KWAssertFail);
  EXPECT_THROW(ZPSnapShotManager(-1, nullptr), KWAssertFail);
  ZPSnapShotManager none(0, nullptr);
  none.SwitchToIdx(0);
  EXPECT_EQ(none.GetActiveIdx(), 0);
  EXPECT_EQ(snapshots_->GetCount(), 5);
  EXPECT_EQ(snapshots_->GetRetention(), 1);
  EXPECT_EQ(snapshots_->IsIdxFull(0), 0);
  EXPECT_EQ(snapshots_->IsIdxFull(9), 0);
  EXPECT_EQ(snapshots_->GetChannelHeader(-1), nullptr);
}

// Slot 0 is active but still empty. The switch stores the live gain 2 there, then fills empty slot
// 1 with the same state, so the live gain stays 2. Undo must empty both slots and restore the
// index together, because the whole switch is one entry.
TEST_F(SnapShotTest, RetainedSwitchToAnEmptySlotCopiesIntoBothAsOneUndoStep) {
  SetGain(2.0);
  const int32_t before = UndoEntries();
  snapshots_->SwitchToIdx(1);
  EXPECT_EQ(UndoEntries(), before + 1);
  EXPECT_EQ(snapshots_->GetActiveIdx(), 1);
  EXPECT_EQ(SlotGain(snapshots_, 0), 2.0);
  EXPECT_EQ(SlotGain(snapshots_, 1), 2.0);
  EXPECT_EQ(Gain(), 2.0);

  Undo()->Undo();
  EXPECT_EQ(snapshots_->GetActiveIdx(), 0);
  EXPECT_EQ(snapshots_->IsIdxFull(0), 0);
  EXPECT_EQ(snapshots_->IsIdxFull(1), 0);
  Undo()->Redo();
  EXPECT_EQ(snapshots_->GetActiveIdx(), 1);
  EXPECT_EQ(SlotGain(snapshots_, 1), 2.0);
}

// The edit to 5 is made while slot 1 is active, so leaving slot 1 stores 5 there and loads 2 from
// slot 0. Going back loads 5, and undoing that last switch returns the live gain to 2 with slot 0
// active.
TEST_F(SnapShotTest, RetainedSwitchesKeepEachSlotsEdits) {
  SetGain(2.0);
  snapshots_->SwitchToIdx(1);
  SetGain(5.0);
  snapshots_->SwitchToIdx(0);
  EXPECT_EQ(Gain(), 2.0);
  EXPECT_EQ(SlotGain(snapshots_, 1), 5.0);
  snapshots_->SwitchToIdx(1);
  EXPECT_EQ(Gain(), 5.0);
  Undo()->Undo();
  EXPECT_EQ(Gain(), 2.0);
  EXPECT_EQ(snapshots_->GetActiveIdx(), 0);
}

// Turning retention off stores gain 2 in slot 0. The later edit to 3 is not stored, so switching
// to empty slot 1 resets the gain to 1.0 and returning to slot 0 loads 2, not 3.
TEST_F(SnapShotTest, UnretainedSwitchesResetOrLoadAndForgetEdits) {
  SetGain(2.0);
  snapshots_->ToggleRetention();
  EXPECT_EQ(snapshots_->GetRetention(), 0);
  EXPECT_EQ(SlotGain(snapshots_, 0), 2.0);
  SetGain(3.0);
  snapshots_->SwitchToIdx(1);
  EXPECT_EQ(Gain(), 1.0);
  EXPECT_GT(op_->resets, 0);
  // The result is 1 while the active slot is empty and 0 once the full slot 0 is active. The call
  // does not fill the slot.
  EXPECT_EQ(snapshots_->DoExternalReset(), 1);
  EXPECT_EQ(snapshots_->IsIdxFull(1), 0);
  snapshots_->SwitchToIdx(0);
  EXPECT_EQ(snapshots_->DoExternalReset(), 0);
  EXPECT_EQ(Gain(), 2.0);
}

// The store happens in both directions: 4 when retention goes off, 6 when it comes back on.
TEST_F(SnapShotTest, ToggleRetentionStoresTheCurrentStateFirst) {
  SetGain(4.0);
  snapshots_->ToggleRetention();
  EXPECT_EQ(SlotGain(snapshots_, 0), 4.0);
  SetGain(6.0);
  snapshots_->ToggleRetention();
  EXPECT_EQ(snapshots_->GetRetention(), 1);
  EXPECT_EQ(SlotGain(snapshots_, 0), 6.0);
}

TEST_F(SnapShotTest, SwitchesParkAndRestoreTheSetUpInputs) {
  InputOperator* matte = MakeInput();
  matte->AddReference(op_, PassThroughOperator::kMattePoint, nullptr);
  snapshots_->ToggleRetention();
  snapshots_->SwitchToIdx(1);
  // Used nowhere else, the matte waits at the top level.
  EXPECT_EQ(op_->Matte(), nullptr);
  // The arguments after the ID are both 0 here, which finds the parentless reference that keeps
  // the parked matte in the workspace.
  EXPECT_NE(app_->GetOperatorManager()->GetRefFromPersistentIDs(matte->GetUniqueID(), 0, 0),
            nullptr);
  snapshots_->SwitchToIdx(0);
  EXPECT_EQ(op_->Matte(), matte);
  // A count of 1 shows that the parking reference was replaced by the connection, not kept beside
  // it.
  EXPECT_EQ(matte->GetReferenceCount(), 1);
  EXPECT_EQ(app_->GetOperatorManager()->GetRefFromPersistentIDs(matte->GetUniqueID(), 0, 0),
            nullptr);
}

TEST_F(SnapShotTest, AnInputUsedElsewhereKeepsItsOtherUses) {
  InputOperator* matte = MakeInput();
  PassThroughOperator* other = MakeOperator();
  matte->AddReference(op_, PassThroughOperator::kMattePoint, nullptr);
  matte->AddReference(other, 1, nullptr);
  snapshots_->ToggleRetention();
  snapshots_->SwitchToIdx(1);
  EXPECT_EQ(op_->Matte(), nullptr);
  // The remaining use is the other operator's main input. A count of 1 also means no parking
  // reference was added, since the matte is still in use.
  EXPECT_EQ(matte->GetReferenceCount(), 1);
  snapshots_->SwitchToIdx(0);
  EXPECT_EQ(op_->Matte(), matte);
  EXPECT_EQ(matte->GetReferenceCount(), 2);
  EXPECT_EQ(other->GetMainInput()->GetOperator(), matte);
}

TEST_F(SnapShotTest, AnInputDeletedSinceIsSkipped) {
  InputOperator* matte = MakeInput();
  matte->AddReference(op_, PassThroughOperator::kMattePoint, nullptr);
  snapshots_->ToggleRetention();
  snapshots_->SwitchToIdx(1);
  ZPOperatorReference* parked =
      app_->GetOperatorManager()->GetRefFromPersistentIDs(matte->GetUniqueID(), 0, 0);
  ASSERT_NE(parked, nullptr);
  // Parking left this as the matte's only reference, so freeing the branch takes the operator with
  // it. The matte pointer is not followed after this; slot 0 still records the connection, and
  // loading it must leave the point empty.
  parked->FreeBranch(nullptr);
  snapshots_->SwitchToIdx(0);
  EXPECT_EQ(op_->Matte(), nullptr);
}

TEST_F(SnapShotTest, UndoingATemporarySwitchRestoresChannelsAndConnections) {
  InputOperator* a = MakeInput();
  InputOperator* b = MakeInput();
  a->AddReference(op_, PassThroughOperator::kMattePoint, nullptr);
  SetGain(3.0);
  snapshots_->SwitchToIdx(1);  // slots 0 and 1 hold gain 3 and matte a
  // From here the live state (matte b, gain 8) differs from both slots, so the test can tell a
  // restored live state from a reloaded slot.
  op_->GetReferenceFromConnectionPoint(PassThroughOperator::kMattePoint)->RemoveAndDelete();
  b->AddReference(op_, PassThroughOperator::kMattePoint, nullptr);
  SetGain(8.0);

  // Slot 1 is already the active one, yet its stored gain 3 and matte a still replace the live
  // state.
  snapshots_->SwitchTemporarily(1);
  EXPECT_EQ(Gain(), 3.0);
  EXPECT_EQ(op_->Matte(), a);
  EXPECT_EQ(snapshots_->GetActiveIdx(), 1);
  snapshots_->UndoTemporarySwitch();
  EXPECT_EQ(Gain(), 8.0);
  EXPECT_EQ(op_->Matte(), b);
  // A saved index of -1 means no temporary switch is waiting to be undone.
  EXPECT_EQ(snapshots_->GetSavedIdx(), -1);

  // Index 3 is in range but its slot is empty, and a temporary switch needs a full one.
  EXPECT_THROW(snapshots_->SwitchTemporarily(3), KWAssertFail);
}

TEST_F(SnapShotTest, ButtonsShowEmptyAndActiveSlots) {
  KWPalette palette;
  std::vector<uint32_t> reported;
  palette.user = &reported;
  // The lambda captures nothing, so the list of reported IDs reaches it through the palette's user
  // pointer.
  palette.routine = [](KWPaletteEvent* event) {
    if (event->type == kKWPalGadget)
      static_cast<std::vector<uint32_t>*>(event->palette->user)->push_back(event->item->id);
    return 1;
  };
  auto add = [&](uint32_t id, uint32_t flags, int32_t left) {
    KWItem* item = palette.AddGadget(id, "A", flags, left, 0, 20, 16);
    item->customFunc = SnapShotButtonCustomFuncZP;
    return item;
  };
  // Slot i gets button 10 + i at x = 20 * i, and the retention toggle 9 sits at x = 100. A pointer
  // at x = 25 therefore hits button 11 (slot 1), and one at x = 105 hits the toggle.
  for (uint32_t i = 0; i < 5; ++i) add(10 + i, kKWItemReportRelease, static_cast<int32_t>(i) * 20);
  add(9, kKWItemToggleOnPress, 100);
  snapshots_->SetPalette(&palette);
  snapshots_->SetGadgetIDs(9, 10);
  SetGain(2.0);
  // The retained switch fills slots 0 and 2 and makes 2 active. Buttons 10 and 12 are then full,
  // while button 11 stands for an empty slot.
  snapshots_->SwitchToIdx(2);
  snapshots_->InitGadgets();
  EXPECT_EQ(palette.GetGadgetState(9), 1);
  EXPECT_EQ(palette.GetGadgetState(12), 1);
  EXPECT_EQ(palette.GetGadgetState(10), 0);
  EXPECT_EQ(palette.GetGadgetTag(10, kKWTagEmptyMark), 0);
  EXPECT_EQ(palette.GetGadgetTag(11, kKWTagEmptyMark), 1);

  // A full slot's button carries the dot near its bottom-right corner.
  for (uint32_t id : {10u, 11u}) {
    KWCustomEvent draw;
    draw.code = kKWCustomDraw;
    EXPECT_EQ(SendCustomEventKW(palette.FindItem(id), &draw), 1);
  }
  const uint32_t text = GetStylePenKW(kKWPenDarkText);
  EXPECT_EQ(GetNativePixelKW(palette.FindItem(10)->bitmap, 15, 11), text);
  EXPECT_NE(GetNativePixelKW(palette.FindItem(11)->bitmap, 15, 11), text);

  // A release-type button toggles and reports on release; one tagged "no toggle" only
  // reports.
  InjectPointerKW(&palette, kKWPointerPress, 25, 5, kKWQualLeft);
  EXPECT_TRUE(reported.empty());
  InjectPointerKW(&palette, kKWPointerRelease, 25, 5, kKWQualLeft);
  EXPECT_EQ(reported, std::vector<uint32_t>{11});
  EXPECT_EQ(palette.GetGadgetState(11), 1);
  palette.SetGadgetTag(11, kKWTagNoToggle, 1);
  InjectPointerKW(&palette, kKWPointerPress, 25, 5, kKWQualLeft);
  InjectPointerKW(&palette, kKWPointerRelease, 25, 5, kKWQualLeft);
  EXPECT_EQ(reported.size(), 2u);
  EXPECT_EQ(palette.GetGadgetState(11), 1);

  // A toggle turns on when pressed; pressing it again reports only on a double click.
  reported.clear();
  // InitGadgets left the toggle on because retention is on; it is cleared so that the first press
  // turns it on.
  palette.SetGadgetState(9, 0);
  InjectPointerKW(&palette, kKWPointerPress, 105, 5, kKWQualLeft);
  InjectPointerKW(&palette, kKWPointerRelease, 105, 5, kKWQualLeft);
  EXPECT_EQ(reported, std::vector<uint32_t>{9});
  InjectPointerKW(&palette, kKWPointerPress, 105, 5, kKWQualLeft);
  EXPECT_EQ(reported.size(), 1u);
  InjectPointerKW(&palette, kKWPointerPress, 105, 5, kKWQualLeft | kKWQualDoubleClick);
  EXPECT_EQ(reported.size(), 2u);
}

class SnapShotScriptTest : public SnapShotTest {
 protected:
  void SetUp() override {
    SnapShotTest::SetUp();
    scripts_ = app_->GetScriptManager();
    scripts_->SetSuppressMessages(1);
  }
  std::string Save(const std::string& name) {
    const std::string path = folder_ + "/" + name;
    EXPECT_EQ(scripts_->SaveWorkspace(path.c_str()), 1);
    return ReadAll(path);
  }
  // Replaces the workspace with one loaded from the text. The ID counter restarts at 1 so that new
  // operators are numbered as in a first session, and op_ and snapshots_ are looked up again
  // because the old ones went with the old workspace.
  void Reopen(const std::string& text) {
    app_->DeleteCurrentWorkspace();
    app_->GetOperatorManager()->SetNextUniqueID(1);
    ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
    scripts_->SetScramble(0);
    scripts_->LoadScriptText(text.data(), static_cast<int64_t>(text.size()), nullptr, 0, nullptr);
    scripts_->Reset();
    // Null doubles as the loop's "not found yet" state; the cast below also gives null for
    // operators of another kind.
    op_ = nullptr;
    for (uint32_t id = 1; id < 10 && !op_; ++id)
      op_ = dynamic_cast<PassThroughOperator*>(
          app_->GetOperatorManager()->FindOperatorByIDWithoutOffset(id));
    ASSERT_NE(op_, nullptr);
    snapshots_ = op_->GetSnapShotManager();
  }
  // Slots 0 (gain 2) and 2 (gain 7), active 2, live gain 2, a trim.
  void MakeState() {
    SetGain(2.0);
    snapshots_->SwitchToIdx(2);
    SetGain(7.0);
    snapshots_->SwitchToIdx(0);
    // Moves only the index and loads nothing, so the live gain stays 2 while active slot 2 holds
    // 7. A load that mixed up live and slot values would show.
    snapshots_->SetActiveIdx(2);
    op_->ExecuteCommand(ZPSimpleOperator::kSetTrim, "%d %d %d", 10, 5, -1);
  }

  ZPScriptManager* scripts_ = nullptr;
};

TEST_F(SnapShotScriptTest, SaveLoadSaveIsByteIdentical) {
  MakeState();
  // Scrambling is turned off before each save so the text can be searched and compared directly.
  scripts_->SetScramble(0);
  const std::string first = Save("first.vwk");
  for (const char* line : {"SetActiveSnapShot 2", "SetCurrentSnapShot 0 on",
                           "SetCurrentSnapShot 1 off", "SetCurrentSnapShot 2 on", "SetTrim 10 5 -1"})
    EXPECT_NE(first.find(line), std::string::npos) << line;

  Reopen(first);
  EXPECT_EQ(snapshots_->GetActiveIdx(), 2);
  EXPECT_EQ(snapshots_->IsIdxFull(1), 0);
  EXPECT_EQ(SlotGain(snapshots_, 0), 2.0);
  EXPECT_EQ(SlotGain(snapshots_, 2), 7.0);
  EXPECT_EQ(Gain(), 2.0);
  EXPECT_EQ(op_->GetTrimOffset(), 10);
  EXPECT_EQ(op_->GetTrimIn(), 5);
  EXPECT_EQ(op_->GetTrimOut(), -1);
  scripts_->SetScramble(0);
  EXPECT_EQ(Save("second.vwk"), first);
}

TEST_F(SnapShotScriptTest, AnUnknownSlotsChannelsNeverReachTheLiveRoot) {
  MakeState();
  scripts_->SetScramble(0);
  std::string text = Save("first.vwk");
  const std::string from = "SetCurrentSnapShot 2 on";
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  // Slot 7 lies outside the five slots, and the channels that follow carry gain 7. Had they been
  // applied to the live root, the gain would read 7 instead of 2.
  text.replace(at, from.size(), "SetCurrentSnapShot 7 on");
  Reopen(text);
  EXPECT_EQ(Gain(), 2.0);
  EXPECT_EQ(snapshots_->IsIdxFull(2), 0);
  EXPECT_EQ(SlotGain(snapshots_, 0), 2.0);
  EXPECT_EQ(app_->GetCurrentWorkspace()->GetScriptLoadingErrorLog().AnyWarning(), 1);
}

}  // namespace
