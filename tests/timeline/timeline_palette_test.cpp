// The timeline palette over the application's timeline: its list root, its options menu and
// presets, its gadgets' commands, and what it leaves the timeline when its interface goes.
#include <gtest/gtest.h>

#include <limits>

#include <memory>
#include <string>

#include "core/undo_manager.h"
#include "document/channel_filter_presets.h"
#include "document/route_desc.h"
#include "platform/kw/ask_string.h"
#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/timeline/timeline_fixture.h"
#include "timeline/expression_editor.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_palette.h"
#include "viewer/view_manager.h"

namespace {

class TimelinePaletteTest : public TimelineTreeTest {
 protected:
  void SetUp() override {
    TimelineTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(app_->GetViewManager(), nullptr);
    // Without a user interface the view manager makes no host palettes: the test gives it one.
    if (app_->GetViewManager()->GetTimelinePalette() == nullptr)
      app_->GetViewManager()->SetTimelinePalette(std::make_unique<TLTimelinePalette>());
    palette_ = app_->GetViewManager()->GetTimelinePalette();
    ASSERT_NE(palette_, nullptr);
  }
  void TearDown() override {
    SetAskStringHandlerKW(nullptr);
    Close();
    TimelineTreeTest::TearDown();
  }
  // Builds the palette's window record as the platform does when it opens (this application
  // has no user interface to show it).
  void Open() {
    KWPalette* window = InitPaletteKW("Timeline", nullptr);
    ASSERT_NE(window, nullptr);
    palette_->BuildUI(0, 0);
    EndPaletteKW(0, nullptr, nullptr);
    palette_->SetPalette(window);
    ASSERT_NE(window->FindItem(TLTimelinePalette::kItemViewMode), nullptr);
    palette_->BuildOptionsMenu();
  }
  void Close() {
    if (palette_ == nullptr || palette_->GetPalette() == nullptr) return;
    KWPalette* window = palette_->GetPalette();
    palette_->DestroyUI();
    palette_->SetPalette(nullptr);
    ClosePaletteKW(window);
  }
  KWItem* Item(uint32_t id) { return palette_->GetPalette()->FindItem(id); }
  // Sets an item's state and sends its gadget event as the platform does.
  void Press(uint32_t id, int32_t state) {
    palette_->GetPalette()->SetGadgetState(id, state);
    KWPaletteEvent event;
    event.type = kKWPalGadget;
    event.palette = palette_->GetPalette();
    event.item = Item(id);
    palette_->EventHandler(&event);
  }
  static KWMenu* Find(KWMenu* menu, int32_t id) {
    if (menu == nullptr) return nullptr;
    for (auto& item : menu->items) {
      if (!item->isMenu && !item->separator && item->id == id) return item.get();
      if (item->isMenu)
        if (KWMenu* found = Find(item.get(), id)) return found;
    }
    return nullptr;
  }
  KWMenu* MenuItem(int32_t id) { return Find(palette_->GetOptionsMenu(), id); }
  ZPChannelFilterPresets& Presets() { return *workspace_->GetChannelFilterPresets(); }

  TLTimelinePalette* palette_ = nullptr;
};

// The channel's row is shown under a root above it; the channel is remembered even when the
// timeline does not follow the current operator, or the caller asks only for that.
TEST_F(TimelinePaletteTest, ShowOperatorChannelsRootsTheListAboveTheChannel) {
  ZPRouteDesc route(b_);
  palette_->ShowOperatorChannels(&route, child_, 0);
  EXPECT_EQ(palette_->GetRememberedChannel(), child_);
  ZPFoldEntry* row = Row(child_);
  ASSERT_NE(row, nullptr);
  ZPFoldEntry* root = rows_->GetRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(rows_->IsEntryParentOf(root, row));
  // The walk climbs over the channel row and its folder and one level more.
  EXPECT_NE(root, row);
  EXPECT_NE(root, row->GetParent());
  EXPECT_GE(rows_->GetEntryIndex(row), 0);

  // Not following, or only remembering: the root stays.
  rows_->SetRoot(nullptr, ZPFoldEntryListManager::kEmptyRootShowsAll);
  timeline_->SetContext(0);
  palette_->ShowOperatorChannels(&route, v1_, 0);
  EXPECT_EQ(rows_->GetRoot(), nullptr);
  EXPECT_EQ(palette_->GetRememberedChannel(), v1_);
  timeline_->SetContext(1);
  palette_->ShowOperatorChannels(&route, v2_, 1);
  EXPECT_EQ(rows_->GetRoot(), nullptr);
  EXPECT_EQ(palette_->GetRememberedChannel(), v2_);
}

// A channel asked for through an input's route is looked for up the route's chain: the list
// is rooted at the parent whose row holds it; a channel of the input itself roots the list at
// the input's row.
TEST_F(TimelinePaletteTest, ShowChannelInListWalksUpTheRoute) {
  auto* input = new TreeOperator(3, "C");
  ZPChannelDouble* own = input->Channel(nullptr, "own");
  ZPOperatorReference* fed = Feed(input, b_, 1);
  ASSERT_NE(fed, nullptr);
  Rebuild();
  rows_->UnfoldAll();
  ZPRouteDesc route(input);
  ASSERT_EQ(route.NumReferences(), 2u);
  ZPRouteDesc parent(b_);

  palette_->ShowChannelInList(&route, v1_);
  EXPECT_EQ(rows_->GetRoot(), rows_->FindEntry(&parent, static_cast<ChannelHeader*>(nullptr)));
  EXPECT_GE(rows_->GetEntryIndex(Row(v1_)), 0);

  palette_->ShowChannelInList(&route, own);
  ZPFoldEntry* inputRow = rows_->FindEntry(&route, static_cast<ChannelHeader*>(nullptr));
  ASSERT_NE(inputRow, nullptr);
  EXPECT_EQ(rows_->GetRoot(), inputRow);
}

// The root path of the options menu: a path item moves the root that many levels up, past
// the top to the whole list; SetListRoot remembers the new root's channel.
TEST_F(TimelinePaletteTest, PathItemsMoveTheRootUp) {
  ZPRouteDesc route(b_);
  palette_->ShowOperatorChannels(&route, child_, 0);
  ZPFoldEntry* root = rows_->GetRoot();
  ASSERT_NE(root, nullptr);
  palette_->BuildOptionsMenu();
  ASSERT_NE(MenuItem(1), nullptr);
  palette_->OptionsCommand(1);
  EXPECT_EQ(rows_->GetRoot(), root->GetParent());
  palette_->OptionsCommand(50);
  EXPECT_EQ(rows_->GetRoot(), nullptr);
  palette_->SetListRoot(Row(fb_));
  EXPECT_EQ(rows_->GetRoot(), Row(fb_));
  EXPECT_EQ(palette_->GetRememberedChannel(), fb_);
}

// Detail levels are exclusive and stored; presets: "None" checked without a current one, the
// new-preset item disabled at nine, a chosen preset found by its position after a deletion.
TEST_F(TimelinePaletteTest, OptionsMenuDetailLevelsAndPresets) {
  Open();
  for (int32_t id = 999; id <= 1001; ++id) {
    ASSERT_NE(MenuItem(id), nullptr) << id;
    EXPECT_EQ(MenuItem(id)->checked, 1001 - id == timeline_->GetListDetailLevel()) << id;
  }
  palette_->OptionsCommand(1000);
  EXPECT_EQ(timeline_->GetListDetailLevel(), 1);
  EXPECT_EQ(rows_->GetDetailLevel(), 1);
  EXPECT_TRUE(MenuItem(1000)->checked);
  EXPECT_FALSE(MenuItem(1001)->checked);

  ASSERT_NE(MenuItem(1007), nullptr);
  EXPECT_TRUE(MenuItem(1007)->checked);
  EXPECT_TRUE(MenuItem(1005)->enabled);
  for (int i = 0; i < 9; ++i) Presets().AddPreset(("p" + std::to_string(i)).c_str());
  palette_->BuildOptionsMenu();
  EXPECT_FALSE(MenuItem(1005)->enabled);
  ASSERT_NE(MenuItem(1016), nullptr);
  Presets().RemovePreset("p1");
  palette_->BuildOptionsMenu();
  EXPECT_EQ(MenuItem(1016), nullptr);
  palette_->OptionsCommand(1009);
  ASSERT_NE(Presets().GetCurrentPreset(), nullptr);
  EXPECT_STREQ(Presets().GetCurrentPreset()->GetName(), "p2");
  EXPECT_EQ(rows_->GetCurrentFilterPreset(), Presets().GetCurrentPreset());
  EXPECT_TRUE(MenuItem(1009)->checked);
  EXPECT_FALSE(MenuItem(1007)->checked);
  palette_->OptionsCommand(1007);
  EXPECT_EQ(Presets().GetCurrentPreset(), nullptr);
}

// Without a workspace the menu has no preset items at all.
TEST_F(TimelinePaletteTest, WithoutAWorkspaceTheMenuHasNoPresetItems) {
  app_->DeleteCurrentWorkspace();
  workspace_ = nullptr;
  palette_->BuildOptionsMenu();
  for (int32_t id : {1005, 1006, 1007, 1008})
    EXPECT_EQ(MenuItem(id), nullptr) << id;
  ASSERT_NE(MenuItem(999), nullptr);
  palette_->OptionsCommand(1005);  // nothing to add to
}

// The new preset's name: cancelled, nothing changes; a long one is cut at 30 characters;
// without a selected row only the message.
TEST_F(TimelinePaletteTest, NewPresetNameIsAskedAndCut) {
  std::string answer;
  int32_t asked = 0;
  int32_t limit = -1;
  SetAskStringHandlerKW([&](const std::string&, const std::string&, int32_t maxLength,
                            std::string* out) {
    ++asked;
    limit = maxLength;
    if (answer.empty()) return 0;
    *out = answer;
    return 1;
  });
  palette_->OptionsCommand(1005);
  EXPECT_EQ(asked, 0);  // no selected row
  rows_->SelectEntry(Row(v1_), false, false);
  palette_->OptionsCommand(1005);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(Presets().GetPresets().empty());
  answer = std::string(45, 'n');
  palette_->OptionsCommand(1005);
  EXPECT_EQ(limit, 30);
  ASSERT_EQ(Presets().GetPresets().size(), 1u);
  EXPECT_EQ(std::string(Presets().GetPresets()[0]->GetName()), std::string(30, 'n'));
  EXPECT_EQ(Presets().GetCurrentPreset(), Presets().GetPresets()[0].get());
  EXPECT_EQ(rows_->GetCurrentFilterPreset(), Presets().GetCurrentPreset());
  palette_->BuildOptionsMenu();
  ASSERT_NE(MenuItem(1008), nullptr);
  EXPECT_TRUE(MenuItem(1008)->checked);
}

// A frame range from one end of the 32-bit frames to the other: the slider's range is as wide
// as it can be, not the -1 a 32-bit difference wraps to.
TEST_F(TimelinePaletteTest, TheSliderOverTheWholeFrameRangeKeepsItsWidth) {
  Open();
  ASSERT_NE(timeline_->timeSlider, nullptr);
  timeline_->startFrame = std::numeric_limits<int32_t>::min();
  timeline_->endFrame = std::numeric_limits<int32_t>::max();
  UpdateGraphSlider(timeline_);
  const KWItem* slider = Item(TLTimelinePalette::kItemTimeSlider);
  EXPECT_EQ(slider->intMin, 0);
  EXPECT_EQ(slider->intMax, std::numeric_limits<int32_t>::max());
  Close();
}

// The built palette: the timeline holds its list and slider while it is open and nothing of
// it once it is hidden; the list comes back with its state.
TEST_F(TimelinePaletteTest, DestroyUILeavesTheTimelineNothingOfThePalette) {
  Open();
  ASSERT_NE(timeline_->rowsGadget, nullptr);
  EXPECT_EQ(timeline_->rowsGadget->GetItem(), Item(TLTimelinePalette::kItemList));
  EXPECT_EQ(timeline_->timeSlider, Item(TLTimelinePalette::kItemTimeSlider));
  EXPECT_NE(palette_->GetOptionsMenu(), nullptr);
  for (uint32_t id : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u,
                      19u, 21u, 22u, 23u, 24u, 25u, 27u, 28u, 30u, 31u})
    EXPECT_NE(Item(id), nullptr) << id;
  // While open the palette follows the workspace's presets.
  Presets().AddPreset("shown");
  EXPECT_NE(MenuItem(1008), nullptr);
  Presets().SetCurrentPreset(0);
  EXPECT_TRUE(MenuItem(1008)->checked);
  EXPECT_EQ(rows_->GetCurrentFilterPreset(), Presets().GetCurrentPreset());
  Presets().SetCurrentPreset(-1);
  Close();
  Presets().AddPreset("after");
  EXPECT_EQ(palette_->GetOptionsMenu(), nullptr);
  EXPECT_EQ(timeline_->rowsGadget, nullptr);
  EXPECT_EQ(timeline_->timeSlider, nullptr);
  EXPECT_EQ(timeline_->gadgetItem, nullptr);
  EXPECT_EQ(palette_->GetOptionsMenu(), nullptr);
  rows_->SetRoot(Row(fb_), ZPFoldEntryListManager::kEmptyRootShowsAll);
  Open();
  ASSERT_NE(timeline_->rowsGadget, nullptr);
  EXPECT_EQ(rows_->GetRoot(), Row(fb_));
}

// View mode: AutoYScale only in the graph; the mixed extrapolation entry sets the first kind.
TEST_F(TimelinePaletteTest, GadgetCommands) {
  Open();
  Press(TLTimelinePalette::kItemViewMode, 2);
  EXPECT_EQ(timeline_->IsGraphView(), 0);
  EXPECT_TRUE(Item(TLTimelinePalette::kItemAutoYScale)->flags & kKWItemDisabled);
  Press(TLTimelinePalette::kItemViewMode, 1);
  EXPECT_EQ(timeline_->IsGraphView(), 1);
  EXPECT_FALSE(Item(TLTimelinePalette::kItemAutoYScale)->flags & kKWItemDisabled);

  v1_->inExtrapolation = 3;
  v2_->inExtrapolation = 1;
  rows_->SelectEntry(Row(v1_), false, false);
  rows_->SelectEntry(Row(v2_), false, false);
  palette_->UpdateSelectionGadgets();
  EXPECT_EQ(Item(TLTimelinePalette::kItemExtrapolationBefore)->intValue, 1);  // mixed
  // The widget echoing the state it was given is no choice.
  Press(TLTimelinePalette::kItemExtrapolationBefore, 1);
  EXPECT_EQ(v1_->inExtrapolation, 3);
  v2_->inExtrapolation = 3;
  palette_->UpdateSelectionGadgets();
  EXPECT_EQ(Item(TLTimelinePalette::kItemExtrapolationBefore)->intValue, 5);
  Press(TLTimelinePalette::kItemExtrapolationBefore, 1);
  EXPECT_EQ(Item(TLTimelinePalette::kItemExtrapolationBefore)->intValue, 2);
  EXPECT_EQ(v1_->inExtrapolation, 0);
  EXPECT_EQ(v2_->inExtrapolation, 0);
  Press(TLTimelinePalette::kItemExtrapolationAfter, 4);
  EXPECT_EQ(v1_->outExtrapolation, 2);
  EXPECT_EQ(v2_->outExtrapolation, 2);
}

// The interpolation cycle changes the selected keys and undoes them as one step, also keys
// picked through a folder's summary key, whose rows are not selected.
TEST_F(TimelinePaletteTest, TheInterpolationCycleUndoesKeysOfUnselectedRows) {
  Open();
  Keys(sk_, {10, 30});
  for (ChannelData* key = GetKeyframe(sk_, 10); key != nullptr; key = key->NextKey())
    TLAddSelectionNode(timeline_, sk_, key, TimelineSelectionNode::kKey);
  ASSERT_EQ(rows_->GetNextSelectedEntry(nullptr, 0, 1), nullptr);
  const uint16_t before = GetKeyframe(sk_, 10)->interpolation;
  palette_->UpdateInterpolationGadget();
  const int32_t shown = palette_->GetPalette()->GetGadgetState(TLTimelinePalette::kItemInterpolation);
  Press(TLTimelinePalette::kItemInterpolation, shown == 1 ? 2 : 1);
  ASSERT_NE(GetKeyframe(sk_, 10)->interpolation, before);
  ZPUndoManager* undo = app_->GetUndoManager();
  ASSERT_NE(undo->GetLastEntry(), nullptr);
  undo->Undo();
  EXPECT_EQ(GetKeyframe(sk_, 10)->interpolation, before);
  EXPECT_EQ(GetKeyframe(sk_, 30)->interpolation, before);
}

// The two quick-pick toggles exclude each other; a pick the list refuses (no selected row)
// turns its toggle off again, and turning a toggle off ends the pick.
TEST_F(TimelinePaletteTest, QuickPickTogglesAreExclusiveAndARefusalTurnsTheToggleOff) {
  Open();
  ZPFoldEntryListGad* list = timeline_->rowsGadget;
  ASSERT_NE(list, nullptr);
  rows_->DeselectAll(false);
  Press(TLTimelinePalette::kItemQuickPickAbs, 1);
  EXPECT_EQ(Item(TLTimelinePalette::kItemQuickPickAbs)->intValue, 0);
  EXPECT_EQ(list->GetQuickPickContext(), nullptr);

  rows_->SelectEntry(Row(v1_), false, false);
  Press(TLTimelinePalette::kItemQuickPickAbs, 1);
  EXPECT_EQ(Item(TLTimelinePalette::kItemQuickPickAbs)->intValue, 1);
  EXPECT_TRUE(list->IsAbsQuickPickModeON());
  Press(TLTimelinePalette::kItemQuickPickRel, 1);
  EXPECT_EQ(Item(TLTimelinePalette::kItemQuickPickAbs)->intValue, 0);
  EXPECT_EQ(Item(TLTimelinePalette::kItemQuickPickRel)->intValue, 1);
  EXPECT_TRUE(list->IsRelQuickPickModeON());
  EXPECT_FALSE(list->IsAbsQuickPickModeON());
  Press(TLTimelinePalette::kItemQuickPickRel, 0);
  EXPECT_EQ(list->GetQuickPickContext(), nullptr);

  // Switching over with the selection gone: the old pick ends, the new one is refused.
  Press(TLTimelinePalette::kItemQuickPickAbs, 1);
  rows_->DeselectAll(false);
  Press(TLTimelinePalette::kItemQuickPickRel, 1);
  EXPECT_EQ(Item(TLTimelinePalette::kItemQuickPickAbs)->intValue, 0);
  EXPECT_EQ(Item(TLTimelinePalette::kItemQuickPickRel)->intValue, 0);
  EXPECT_EQ(list->GetQuickPickContext(), nullptr);
}

// The periodic event ticks an edit armed at a release, since the timeline gadget ticks only
// while pressed; while a gadget is held its own ticks are not doubled.
TEST_F(TimelinePaletteTest, ThePeriodicEventTicksAnArmedEdit) {
  Open();
  KWPalette* window = palette_->GetPalette();
  ASSERT_NE(timeline_->gadget, nullptr);
  const KWCString script("time");
  ASSERT_EQ(v2_->CreateExpression(&script), 1);
  rows_->SelectEntry(Row(v2_), false, false);
  timeline_->gadget->PrepareEditor(Row(v2_));
  ASSERT_EQ(palette_->CanEditOnPress(0x1), 1);
  const int32_t start = timeline_->gadget->GetTickCount();
  ASSERT_EQ(palette_->ArmEdit(start, 0), 1);
  KWPaletteEvent event;
  event.type = kKWPalPeriodic;
  event.palette = window;
  window->pointer.pressed = Item(TLTimelinePalette::kItemList);
  palette_->EventHandler(&event);
  EXPECT_EQ(timeline_->gadget->GetTickCount(), start);
  window->pointer.pressed = nullptr;
  for (int32_t tick = 1; tick <= 3; ++tick) {
    EXPECT_EQ(palette_->GetEditor(), nullptr) << tick;
    palette_->EventHandler(&event);
  }
  ASSERT_NE(palette_->GetEditor(), nullptr);
  EXPECT_EQ(palette_->GetEditor()->GetRow(), Row(v2_));
  EXPECT_EQ(palette_->GetEditor()->GetValue(), "time");
  palette_->CancelCellEditing();
}

// An edit armed at the list's release opens after three ticks of the time bars too: both
// gadgets keep one clock, however often the list ticked before.
TEST_F(TimelinePaletteTest, AnEditArmedByTheListOpensOnTheTimeBarsTicks) {
  Open();
  KWPalette* window = palette_->GetPalette();
  ZPFoldEntryListGad* list = timeline_->rowsGadget;
  ASSERT_NE(list, nullptr);
  ASSERT_NE(timeline_->gadget, nullptr);
  KWCustomEvent tick;
  tick.code = kKWCustomTick;
  for (int32_t i = 0; i < 10; ++i) list->OnTick(&tick);
  const KWCString script("time");
  ASSERT_EQ(v2_->CreateExpression(&script), 1);
  rows_->SelectEntry(Row(v2_), false, false);
  timeline_->gadget->PrepareEditor(Row(v2_));
  ASSERT_EQ(palette_->CanEditOnPress(0x1), 1);
  KWCustomEvent release;
  release.code = kKWCustomRelease;
  list->OnMouseUp(&release);
  ASSERT_NE(palette_->GetArmedTick(), 0);
  KWPaletteEvent event;
  event.type = kKWPalPeriodic;
  event.palette = window;
  window->pointer.pressed = nullptr;
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(palette_->GetEditor(), nullptr) << i;
    palette_->EventHandler(&event);
  }
  ASSERT_NE(palette_->GetEditor(), nullptr);
  palette_->CancelCellEditing();
}

// GotoInpoint without a selected bar part leaves the time; the key section is bound on
// activation, kept when another window becomes the active one, and released when the
// window closes.
TEST_F(TimelinePaletteTest, GotoInpointWithoutABarAndTheKeySection) {
  SetTime(12);
  timeline_->UpdateCurrentFrame();
  palette_->ActionEvent(2);
  palette_->ActionEvent(3);
  timeline_->UpdateCurrentFrame();
  EXPECT_EQ(timeline_->GetCurrentFrame(), 12);

  Open();
  KWPaletteEvent event;
  event.type = kKWPalActivate;
  event.palette = palette_->GetPalette();
  palette_->EventHandler(&event);
  ASSERT_NE(palette_->GetKeySection(), nullptr);
  EXPECT_STREQ(palette_->GetKeySection()->name, "Timeline");
  EXPECT_EQ(palette_->GetKeySection()->user, palette_);
  event.type = kKWPalDeactivate;
  palette_->EventHandler(&event);
  EXPECT_NE(palette_->GetKeySection(), nullptr);
  KWPalette* window = palette_->GetPalette();
  palette_->DestroyUI();
  event.type = kKWPalCleanUp;
  palette_->Handler(&event);
  EXPECT_EQ(palette_->GetKeySection(), nullptr);
  palette_->SetPalette(nullptr);
  ClosePaletteKW(window);
}

}  // namespace

namespace {

// Time notifications: the view follows the current frame (a later frame becomes the first
// shown; an earlier one pages back by whole views), not while following is off.
TEST_F(TimelinePaletteTest, TheViewFollowsTheCurrentFrame) {
  struct Case {
    int32_t firstShown;
    int32_t frame;
    int32_t follow;
    bool shownAfter;  // the frame is in view afterwards
    int32_t firstAfter;  // -1: any
  };
  const Case cases[] = {
      {0, 10, 1, true, 0},     // visible: no scroll
      {0, 200, 1, true, 200},  // past the end: scrolls to it
      {300, 120, 1, true, -1}, // before: pages back
      {300, 120, 0, false, 300},
  };
  for (const Case& c : cases) {
    timeline_->startFrame = 0;
    timeline_->endFrame = 1000;
    timeline_->pixelsPerFrame = 10.0;
    timeline_->timeAreaWidth = 400;
    timeline_->scroll = c.firstShown * 10;
    timeline_->followCurrentFrame = c.follow;
    SetTime(c.frame);
    palette_->Notification(kNotifyTimeChanged);
    // A tracked frame changes values in the same notice: the view still follows.
    EXPECT_EQ(timeline_->GetCurrentFrame(), c.frame);
    const bool shownAlone = StartFrame(timeline_) <= c.frame && c.frame <= EndFrame(timeline_);
    EXPECT_EQ(shownAlone, c.shownAfter) << c.firstShown << " " << c.frame;
    timeline_->scroll = c.firstShown * 10;
    palette_->Notification(kNotifyTimeChanged | kNotifyValuesChanged);
    EXPECT_EQ(timeline_->GetCurrentFrame(), c.frame);
    const bool shown = StartFrame(timeline_) <= c.frame && c.frame <= EndFrame(timeline_);
    EXPECT_EQ(shown, c.shownAfter) << c.firstShown << " " << c.frame;
    if (c.firstAfter >= 0) { EXPECT_EQ(StartFrame(timeline_), c.firstAfter) << c.frame; }
  }
  timeline_->followCurrentFrame = 1;
}

}  // namespace
