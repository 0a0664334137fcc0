/*
 * Drives the view LUT controller through numbered events and checks the records, UI state and undo
 * entries that result. FakeHost plays the application: it holds five LUT slots, copies a record
 * whenever an undo entry is added and counts calls such as imports and redraws. The fixture binds
 * the controller to that host and refreshes its UI before a test body runs, so events can be sent
 * at once. Tests that edit a record call UseLut first, because the edits need a bound record.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "display/bit_depth_params.h"
#include "display/view_lut.h"
#include "palettes/lut_editor.h"
#include "palettes/view_lut_controller.h"
#include "platform/ui/item.h"
#include "timeline/axis.h"

namespace {

// Undo records kept by the fake host: a copy of the record and its slot; Undo swaps them with
// the slot's record as the real undo item does.
struct FakeUndo {
  std::unique_ptr<ZPViewLut> record;
  // Counted from 1 like the host's slots, so Undo subtracts 1 to index luts.
  int32_t slot;
};

class FakeHost : public ZPViewLutHost {
 public:
  const void* GetView() const override { return view; }
  bool ViewSupportsLut() const override { return true; }
  bool ViewHasDisplayBitmap() const override { return true; }
  int32_t GetViewSlot() const override { return viewSlot; }
  void SetViewSlot(int32_t slot) override { viewSlot = slot; }
  ZPViewLut* GetSlot(int32_t slot) const override {
    // Null means either a number outside 1 to 5, such as the initial viewSlot of 0, or a slot that
    // has no record yet.
    return slot >= 1 && slot <= 5 ? luts[slot - 1].get() : nullptr;
  }
  ZPViewLut* InitSlot(int32_t slot) override {
    if (slot < 1 || slot > 5)
      return nullptr;
    // A filled slot keeps its record, so a second InitSlot leaves earlier pointers to it valid.
    if (!luts[slot - 1])
      luts[slot - 1] = std::make_unique<ZPViewLut>();
    return luts[slot - 1].get();
  }
  std::unique_ptr<ZPViewLut> ReplaceSlot(int32_t slot, std::unique_ptr<ZPViewLut> r) override {
    // After the swap the parameter holds the slot's former record, and returning it passes
    // ownership to the caller. The slot must be within 1 to 5.
    std::swap(luts[slot - 1], r);
    return r;
  }
  int32_t GetSourceDepth() const override { return depth; }
  void AddUndo(const ZPViewLut& record, int32_t slot) override {
    undo.push_back({std::make_unique<ZPViewLut>(record), slot});
  }
  bool Import(ZPViewLut&) override {
    ++imports;
    return false;  // the user cancels
  }
  void Export(ZPViewLut&, int32_t) override {}
  void EndTestPattern() override { ++patternEnds; }
  void Redraw(int32_t) override { ++redraws; }
  void Notify(uint32_t bits) override { notified |= bits; }

  // The newest undo record swapped with its slot, as ZPViewLut::UndoItem::Swap does.
  void Undo() {
    // Needs at least one entry. The entry stays in the vector and ends up owning the replaced
    // record, so a second Undo would swap that one back.
    FakeUndo& u = undo.back();
    std::swap(luts[u.slot - 1], u.record);
    // 255 is the source maximum for the default depth of 32.
    luts[u.slot - 1]->Apply(luts[u.slot - 1]->GetMethod(), 255);
  }

  int view_ = 0;
  // Any non-null address will do as a view; a test clears this pointer to take the view away.
  const void* view = &view_;
  int32_t viewSlot = 0;
  int32_t depth = 32;
  std::unique_ptr<ZPViewLut> luts[5];
  std::vector<FakeUndo> undo;
  int32_t imports = 0;
  int32_t patternEnds = 0;
  int32_t redraws = 0;
  uint32_t notified = 0;
};

double Gamma(const ZPViewLut& r, int32_t c) {
  double g, s, o;
  r.GetChannel(c, &g, &s, &o);
  return g;
}

class ViewLutControllerTest : public ::testing::Test {
 protected:
  ViewLutControllerTest() : controller(&host, nullptr) {
    controller.Bind();
    controller.UpdateUI();
  }
  void UseLut() { ASSERT_EQ(controller.HandleEvent(kVLUseLut, 1, 0), 1); }
  // Declared before the controller, so it is constructed before its address is handed over and
  // destroyed after the controller.
  FakeHost host;
  ZPViewLutController controller;
};

// One event has to create the record, select slot 1, bind the record and notify the host.
TEST_F(ViewLutControllerTest, UseLutOnAViewWithoutOneCreatesSlotOne) {
  EXPECT_EQ(controller.GetUIState().useLut, 0);
  EXPECT_FALSE(controller.GetUIState().groupShown[8]);
  UseLut();
  ASSERT_NE(host.luts[0], nullptr);
  EXPECT_EQ(host.viewSlot, 1);
  EXPECT_EQ(controller.GetBound(), host.luts[0].get());
  EXPECT_EQ(controller.GetUIState().useLut, 1);
  EXPECT_DOUBLE_EQ(controller.GetUIState().gamma[0], 1.0);  // an identity
  EXPECT_TRUE(controller.GetUIState().groupShown[7]);
  EXPECT_FALSE(controller.GetUIState().groupShown[5]);
  EXPECT_TRUE(host.notified & 0x40000);
  // Index 1 stands for slot 2, which filling slot 1 leaves empty.
  EXPECT_TRUE(controller.GetUIState().slotEmpty[1]);
}

TEST_F(ViewLutControllerTest, WithoutAViewTheViewEventsDoNothingAndWithoutParamsTheRest) {
  host.view = nullptr;
  // The slot events start at 43: 44 and 45 select slots 2 and 3 in the switching test, so 43 and
  // 47 are the two ends of the five. The int32_t casts give the braced list a single element type.
  for (int32_t id : {int32_t{kVLUseLut}, int32_t{kVLTestPattern}, 43, 47})
    EXPECT_EQ(controller.HandleEvent(id, 1, 0), 0) << id;
  EXPECT_EQ(controller.HandleEvent(kVLGammaRed, 2.0, 0), 0);
  EXPECT_TRUE(host.undo.empty());
  EXPECT_EQ(host.luts[0], nullptr);
}

// UseLut adds no undo entry; the six events after it add one each, which gives the count of 6 at
// the end.
TEST_F(ViewLutControllerTest, LinkedGammaGoesToAllChannelsAndOffsetsAreInTwoFiftyFifths) {
  UseLut();
  controller.HandleEvent(kVLGammaLink, 1, 0);
  controller.HandleEvent(kVLGammaRed, 2.2, 0);
  for (int32_t c = 0; c < 3; ++c) EXPECT_NEAR(Gamma(*host.luts[0], c), 2.2, 1e-9) << c;
  controller.HandleEvent(kVLGammaLink, 0, 0);
  controller.HandleEvent(kVLGammaRed + 2, 1.5, 0);
  EXPECT_NEAR(Gamma(*host.luts[0], 0), 2.2, 1e-9);
  EXPECT_NEAR(Gamma(*host.luts[0], 2), 1.5, 1e-9);

  // Unlinked first, so the offset reaches the second channel alone. The event value 51 is stored
  // as 51 / 255 = 0.2, while the first channel stays at 0.
  controller.HandleEvent(kVLOffsetLink, 0, 0);
  controller.HandleEvent(kVLOffsetRed + 1, 51, 0);
  double offset[3];
  host.luts[0]->GetOffset(offset);
  EXPECT_DOUBLE_EQ(offset[1], 0.2);
  EXPECT_DOUBLE_EQ(offset[0], 0.0);
  double g, s, o;
  host.luts[0]->GetChannel(1, &g, &s, &o);
  EXPECT_NEAR(o, 0.2, 1e-9);
  // Each change (numbers and links) made one undo entry.
  EXPECT_EQ(host.undo.size(), 6u);
}

// Slot 1 is edited to 2.0 and falls back to 1.0 on leaving it. With edits kept, slot 2 is left at
// 1.8 and slot 3 starts from the same 1.8.
TEST_F(ViewLutControllerTest, SwitchingSlotsDropsOrKeepsEdits) {
  UseLut();
  controller.HandleEvent(kVLGammaRed, 2.0, 0);
  ASSERT_NEAR(Gamma(*host.luts[0], 0), 2.0, 1e-9);
  // Toggle 42 off: slot 1 goes back to what it was when bound.
  controller.HandleEvent(44, 1, 0);
  EXPECT_EQ(host.viewSlot, 2);
  ASSERT_NE(host.luts[1], nullptr);
  EXPECT_EQ(controller.GetBound(), host.luts[1].get());
  EXPECT_NEAR(Gamma(*host.luts[0], 0), 1.0, 1e-9);
  EXPECT_NEAR(Gamma(*host.luts[1], 0), 1.0, 1e-9);

  // Toggle 42 on: the edits stay, and an empty slot gets a copy of the bound record.
  controller.HandleEvent(kVLKeepEdits, 1, 0);
  controller.HandleEvent(kVLGammaRed, 1.8, 0);
  controller.HandleEvent(45, 1, 0);
  EXPECT_EQ(controller.GetBound(), host.luts[2].get());
  EXPECT_NEAR(Gamma(*host.luts[1], 0), 1.8, 1e-9);
  EXPECT_NEAR(Gamma(*host.luts[2], 0), 1.8, 1e-9);
  // The copy must be a record of its own, or editing slot 3 would change slot 2 as well.
  EXPECT_NE(host.luts[2].get(), host.luts[1].get());
}

TEST_F(ViewLutControllerTest, CancellingTheImportKeepsThePreviousMethod) {
  UseLut();
  controller.HandleEvent(kVLMethod, 2, 0);  // Film Look
  EXPECT_EQ(host.luts[0]->GetMethod(), ZPViewLut::kFilmLook);
  EXPECT_TRUE(controller.GetUIState().groupShown[5]);
  EXPECT_TRUE(controller.GetUIState().groupShown[8]);
  EXPECT_FALSE(controller.GetUIState().groupShown[7]);
  // Choosing this method asks the host to import at once. The fake host's Import returns false, so
  // both the record and the UI must return to method 2.
  controller.HandleEvent(kVLMethod, 3, 0);  // Use Imported LUT without curves
  EXPECT_EQ(host.imports, 1);
  EXPECT_EQ(host.luts[0]->GetMethod(), ZPViewLut::kFilmLook);
  EXPECT_EQ(controller.GetUIState().method, 2);
}

TEST_F(ViewLutControllerTest, AnEditorDragIsOneUndoEntryAndItsUndoLeavesValidRecords) {
  UseLut();
  BitDepthLutEditor& editor = controller.GetEditor();
  // The layout and the axes are read below to place the mouse press, so the editor has to be
  // rendered first.
  editor.Render(300, 200, 0);
  const int32_t x = editor.GetLayout().left +
                    static_cast<int32_t>(editor.GetHorizontalAxis().Transform(0.5)) + 1;
  const int32_t y = editor.GetLayout().top +
                    static_cast<int32_t>(editor.GetVerticalAxis().Transform(128)) + 1;
  KWCustomEvent down;
  down.x = x;
  down.y = y;
  editor.OnMouseDown(&down);
  ASSERT_EQ(editor.GetDragMode(), kLutDragBlack);
  // Mouse calls move the editor, and the events tell the controller about it. The test sends both
  // by hand, in the order start, change, end.
  controller.HandleEvent(kVLEditor, 0, kLutEventStart);
  for (int32_t i = 0; i < 3; ++i) {
    // Three moves of 10 pixels, 30 of the 300 rendered, must take the black point past 0.1.
    KWCustomEvent move;
    move.dx = 10;
    editor.OnMouseMove(&move);
    controller.HandleEvent(kVLEditor, 0, kLutEventChange);
  }
  KWCustomEvent up;
  editor.OnMouseUp(&up);
  controller.HandleEvent(kVLEditor, 0, kLutEventEnd);
  ASSERT_EQ(host.undo.size(), 1u);
  double black, white, shadow, highlight, gamma;
  host.luts[0]->GetParams()->GetParams(0.0, 1, &black, &white, &shadow, &highlight, nullptr,
                                        &gamma, nullptr);
  EXPECT_GT(black, 0.1);

  // Undo swaps the slot's record: the palette follows the new record and keeps it.
  ZPViewLut* dragged = host.luts[0].get();
  host.Undo();
  // The swap happened in the host without an event to the controller, so this refresh is what
  // makes it bind the slot's new record.
  controller.UpdateUI();
  EXPECT_EQ(controller.GetBound(), host.luts[0].get());
  EXPECT_EQ(host.undo.back().record.get(), dragged);  // the undo item still owns it, alive
  host.luts[0]->GetParams()->GetParams(0.0, 1, &black, &white, &shadow, &highlight, nullptr,
                                        &gamma, nullptr);
  EXPECT_DOUBLE_EQ(black, 0.0);
  EXPECT_NEAR(controller.GetWorkingCopy()->GetParams() != nullptr ? 1 : 0, 1, 0);
  // A later slot switch restores from the refreshed working copy, not the dragged record.
  controller.HandleEvent(44, 1, 0);
  host.luts[0]->GetParams()->GetParams(0.0, 1, &black, &white, &shadow, &highlight, nullptr,
                                        &gamma, nullptr);
  EXPECT_DOUBLE_EQ(black, 0.0);
  dragged->GetParams()->GetParams(0.0, 1, &black, &white, &shadow, &highlight, nullptr, &gamma,
                                  nullptr);
  EXPECT_GT(black, 0.1);
}

// The event value is one more than the mode: 2 gives mode 1, 4 gives mode 3, and 1 gives mode 0,
// which is off. The UI state keeps the event's numbering.
TEST_F(ViewLutControllerTest, TestPatternModesAndOff) {
  UseLut();
  controller.HandleEvent(kVLTestPattern, 2, 0);
  EXPECT_EQ(controller.GetPatternMode(), 1);
  EXPECT_EQ(controller.GetUIState().patternMode, 2);
  controller.HandleEvent(kVLTestPattern, 4, 0);
  EXPECT_EQ(controller.GetPatternMode(), 3);
  EXPECT_TRUE(controller.GetUIState().swatchEnabled);
  controller.HandleEvent(kVLSolidColor, 0x336699, 0);
  EXPECT_EQ(controller.GetSolidColour(), 0x336699u);
  controller.HandleEvent(kVLTestPattern, 1, 0);
  EXPECT_EQ(controller.GetPatternMode(), 0);
  EXPECT_EQ(host.patternEnds, 1);
  // "Use LUT" off gives the pane back too.
  controller.HandleEvent(kVLUseLut, 0, 0);
  // The pattern was already off, yet switching the LUT off ends it once more, hence 2.
  EXPECT_EQ(host.patternEnds, 2);
  EXPECT_EQ(controller.GetBound(), nullptr);
  EXPECT_FALSE(controller.GetUIState().groupShown[6]);
}

// With four channels per pixel, 40 bits are 10 per channel and 2^10 - 1 = 1023; 64 bits are 16 per
// channel and give 65535. Depth 128 has a maximum of 1 instead of an integer range.
TEST(ViewLutControllerSourceTest, SourceMaximaOfDepths) {
  EXPECT_EQ(ZPViewLutController::SourceMaximumOfDepth(32), 255);
  EXPECT_EQ(ZPViewLutController::SourceMaximumOfDepth(40), 1023);
  EXPECT_EQ(ZPViewLutController::SourceMaximumOfDepth(64), 65535);
  EXPECT_EQ(ZPViewLutController::SourceMaximumOfDepth(128), 1);
}

}  // namespace
