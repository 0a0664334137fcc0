// The channel filter presets dialog driven headlessly through the modal hook: selecting,
// renaming in place, deleting, and what OK and Cancel leave in the workspace's presets.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/channel_filter_presets.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "timeline/channel_filter_presets_dialog.h"

namespace {

using Dialog = ZPChannelFilterPresetsDialog;

// The script of the running test. A test assigns it before DoModal, and it has to end by pressing
// OK or Cancel, for which the tests expect DoModal to return 1 or 0.
std::function<void(KWCPalette*)> gUser;
// Stays installed for the whole test and looks gUser up at each call, so a test can swap scripts
// between two dialogs without touching the hook. The check matters because calling an empty
// std::function throws.
void Drive(KWCPalette* palette) {
  if (gUser)
    gUser(palette);
}

// Takes a snapshot in list order, so one comparison covers names, ids and order. The names are
// copied into strings, which keeps a snapshot taken before the dialog valid after presets are
// renamed or deleted.
std::vector<std::pair<std::string, uint32_t>> Listed(const ZPChannelFilterPresets& presets) {
  std::vector<std::pair<std::string, uint32_t>> out;
  for (const auto& preset : presets.GetPresets())
    out.emplace_back(preset->GetName(), preset->GetID());
  return out;
}

class ChannelFilterPresetsDialogTest : public ::testing::Test {
 protected:
  // Makes the middle preset, Motion at index 1, the current one, so that a deletion can hit it or
  // hit a row before it and shift its index. The ids are not chosen here; tests read them through
  // Listed.
  void SetUp() override {
    previous_ = SetModalHookKW(&Drive);
    app_ = std::make_unique<KWCApplication>("presets-test", 0);
    presets_.AddPreset("Colour");
    presets_.AddPreset("Motion");
    presets_.AddPreset("Masks");
    presets_.SetCurrentPreset(1);
  }
  // The script goes first, because it holds references to locals of a test body that has already
  // returned. The earlier hook is put back last, so later tests find the state they started from.
  void TearDown() override {
    gUser = nullptr;
    app_.reset();
    SetModalHookKW(previous_);
  }

  static KWItem* Item(KWCPalette* palette, uint32_t id) {
    return palette->GetPalette()->FindItem(id);
  }
  // Aims 5 pixels in from the left and 2 below the top of the row: with a row height of 15, row 2
  // is hit at list->top + 32. This takes row 0 to sit at the top of the list, so it holds for an
  // unscrolled list.
  static void Click(KWCPalette* palette, const Dialog& dialog, int32_t row, uint32_t modifiers = 0) {
    KWItem* list = Item(palette, Dialog::kListGadget);
    const int32_t x = list->left + 5;
    const int32_t y = list->top + row * dialog.GetListGad()->GetRowHeight() + 2;
    // The left button's qualifier goes with the press alone, since the button is up again by the
    // release; modifiers such as Control are held through both.
    InjectPointerKW(palette->GetPalette(), kKWPointerPress, x, y, kKWQualLeft | modifiers);
    InjectPointerKW(palette->GetPalette(), kKWPointerRelease, x, y, modifiers);
  }
  // Clicks a row twice (select, then the click that arms the rename) and types `name`.
  static void Rename(KWCPalette* palette, const Dialog& dialog, int32_t row, const char* name) {
    Click(palette, dialog, row);
    Click(palette, dialog, row);
    KWCCellEditor* editor = dialog.GetListGad()->GetCellEditor();
    // A failed ASSERT leaves this helper but not the calling script, which carries on and still
    // reaches its OK or Cancel.
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->IsEditing());
    EXPECT_EQ(dialog.GetListGad()->GetEditedRow(), row);
    editor->SetValue(name);
    editor->AcceptCellEditing();
  }
  // The gadget may have no cell editor yet, which counts as not editing.
  static bool Editing(const Dialog& dialog) {
    const KWCCellEditor* editor = dialog.GetListGad()->GetCellEditor();
    return editor != nullptr && editor->IsEditing();
  }
  static void Press(KWCPalette* palette, uint32_t id) {
    InjectGadgetEventKW(Item(palette, id), kKWReasonRelease, 0);
  }

  KWModalHook previous_ = nullptr;
  std::unique_ptr<KWCApplication> app_;
  ZPChannelFilterPresets presets_;
};

// Renaming in place keeps every id and the current preset; the same text changes nothing.
TEST_F(ChannelFilterPresetsDialogTest, RenamingKeepsIdsAndTheCurrentPreset) {
  const auto before = Listed(presets_);
  Dialog dialog(*app_, presets_);
  gUser = [&](KWCPalette* palette) {
    // One click selects; a release without the second click opens nothing.
    Click(palette, dialog, 2);
    EXPECT_FALSE(Editing(dialog));
    Rename(palette, dialog, 0, "Colours");
    Rename(palette, dialog, 1, "Motion");
    // The new name is in the dialog's own rows at once, while the presets keep the old one until
    // OK copies the working list back.
    EXPECT_EQ(dialog.GetListGad()->GetRows()[0].name, "Colours");
    EXPECT_EQ(presets_.GetPresets()[0]->GetName(), std::string("Colour")) << "not before OK";
    Press(palette, kKWDialogOk);
  };
  EXPECT_EQ(dialog.DoModal(0), 1);
  // The expected ids come from the snapshot, so a rename done by removing a preset and adding a
  // new one would fail here.
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"Colours", before[0].second}, {"Motion", before[1].second}, {"Masks", before[2].second}};
  EXPECT_EQ(Listed(presets_), expected);
  EXPECT_EQ(presets_.GetCurrentPresetIndex(), 1);
}

// Deleting the current preset leaves none current; deleting another keeps it, by id.
TEST_F(ChannelFilterPresetsDialogTest, DeletingKeepsTheCurrentPresetOnlyWhenItStays) {
  const auto before = Listed(presets_);
  // Row 1 is the current preset itself. Row 0 stands before it, so deleting that moves the current
  // preset from index 1 to 0, and following it by index would pick Masks.
  for (const int32_t row : {1, 0}) {
    SCOPED_TRACE(row);
    ZPChannelFilterPresets presets;
    // Both rounds start from a fresh list with the ids of the snapshot, so the first deletion
    // can't affect the second and `before` serves as the expectation for both.
    for (const auto& [name, id] : before)
      presets.AddPreset(name.c_str(), id);
    presets.SetCurrentPreset(1);
    const uint32_t currentId = presets.GetCurrentPreset()->GetID();
    Dialog dialog(*app_, presets);
    gUser = [&](KWCPalette* palette) {
      // Nothing is selected when the dialog opens, so there is nothing to delete.
      EXPECT_TRUE(Item(palette, Dialog::kDeleteGadget)->IsDisabled());
      Click(palette, dialog, row);
      EXPECT_FALSE(Item(palette, Dialog::kDeleteGadget)->IsDisabled());
      Press(palette, Dialog::kDeleteGadget);
      EXPECT_EQ(dialog.GetListGad()->GetRows().size(), 2u);
      // The deletion takes the selection with it; the next row isn't selected in its place.
      EXPECT_TRUE(Item(palette, Dialog::kDeleteGadget)->IsDisabled());
      Press(palette, kKWDialogOk);
    };
    EXPECT_EQ(dialog.DoModal(0), 1);
    auto expected = before;
    expected.erase(expected.begin() + row);
    EXPECT_EQ(Listed(presets), expected);
    if (row == 1) {
      EXPECT_EQ(presets.GetCurrentPreset(), nullptr);
    } else {
      ASSERT_NE(presets.GetCurrentPreset(), nullptr);
      EXPECT_EQ(presets.GetCurrentPreset()->GetID(), currentId);
    }
  }
}

// Control toggles rows in and out of the selection; Delete goes with the selection.
TEST_F(ChannelFilterPresetsDialogTest, ControlTogglesTheSelection) {
  Dialog dialog(*app_, presets_);
  gUser = [&](KWCPalette* palette) {
    Click(palette, dialog, 0);
    Click(palette, dialog, 2, kKWQualControl);
    EXPECT_EQ(dialog.GetListGad()->CountSelected(), 2);
    // Toggling the rows off one by one must be able to empty the selection, which disables Delete
    // again.
    Click(palette, dialog, 2, kKWQualControl);
    Click(palette, dialog, 0, kKWQualControl);
    EXPECT_EQ(dialog.GetListGad()->CountSelected(), 0);
    EXPECT_TRUE(Item(palette, Dialog::kDeleteGadget)->IsDisabled());
    // Without Control a click replaces the selection: after rows 1 and 2 just row 2 is left. The
    // clicks fall on different rows, so no rename starts.
    Click(palette, dialog, 1);
    Click(palette, dialog, 2);
    EXPECT_EQ(dialog.GetListGad()->CountSelected(), 1);
    EXPECT_TRUE(dialog.GetListGad()->GetRows()[2].selected);
    Press(palette, kKWDialogCancel);
  };
  dialog.DoModal(0);
}

// Cancel leaves the presets as they were, renamed and deleted rows alike.
TEST_F(ChannelFilterPresetsDialogTest, CancelLeavesThePresetsUntouched) {
  const auto before = Listed(presets_);
  Dialog dialog(*app_, presets_);
  gUser = [&](KWCPalette* palette) {
    // The deleted row 1 is the current preset, so a change leaking past Cancel would show in the
    // list or in the current index.
    Rename(palette, dialog, 0, "Other");
    Click(palette, dialog, 1);
    Press(palette, Dialog::kDeleteGadget);
    Press(palette, kKWDialogCancel);
  };
  EXPECT_EQ(dialog.DoModal(0), 0);
  EXPECT_EQ(Listed(presets_), before);
  EXPECT_EQ(presets_.GetCurrentPresetIndex(), 1);
}

// A copy shares the presets and copies the working list, and builds a list gadget of its own.
TEST_F(ChannelFilterPresetsDialogTest, ACopyMakesItsOwnGadget) {
  Dialog original(*app_, presets_);
  // Cancel keeps the rename out of the presets, but the original's working list still holds
  // "Roto", and that is what the copy takes over.
  gUser = [&](KWCPalette* palette) {
    Rename(palette, original, 2, "Roto");
    Press(palette, kKWDialogCancel);
  };
  original.DoModal(0);
  auto copy = std::make_unique<Dialog>(original);
  EXPECT_EQ(&copy->GetPresets(), &presets_);
  // The gadget is built when the dialog runs, so a fresh copy has none, even though the original
  // has already been shown.
  EXPECT_EQ(copy->GetListGad(), nullptr);
  ASSERT_EQ(copy->GetWorkingPresets().size(), 3u);
  EXPECT_STREQ(copy->GetWorkingPresets()[2]->GetName(), "Roto");
  // The working presets are cloned, not shared, so edits in one dialog can't reach the other.
  EXPECT_NE(copy->GetWorkingPresets()[2].get(), original.GetWorkingPresets()[2].get());
  gUser = [&](KWCPalette* palette) {
    ASSERT_NE(copy->GetListGad(), nullptr);
    EXPECT_NE(copy->GetListGad(), original.GetListGad());
    Press(palette, kKWDialogOk);
  };
  EXPECT_EQ(copy->DoModal(0), 1);
  copy.reset();
  // OK on the copy writes back the list it was copied with, including the rename that the original
  // had cancelled.
  EXPECT_STREQ(presets_.GetPresets()[2]->GetName(), "Roto");
  EXPECT_NE(original.GetListGad(), nullptr);
}

}  // namespace
