/*
 * Checks how a channel palette ties its gadgets to channels. A link holds either one fixed channel
 * or a path of channel ids, which is walked again in whichever operator the palette's route names.
 * Gadget events travel from the palette through the link into the channel, opening undo entries
 * and stopping renders according to the event's reason; refreshes carry values the other way. The
 * tests share a host application and two operators of the same shape, so a link made for the first
 * can be tried on the second. Some tests call the palette directly, others build a window and
 * inject pointer events into it.
 */
#include "palettes/channel_palette.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/color_channel.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "palettes/color_picker.h"
#include "palettes/custom_gadgets.h"
#include "platform/kw/node_list.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/process_manager.h"
#include "render/result_desc.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"

namespace {

// Operators of one class: a percent two folders down and a colour folder.
class LinkedOperator : public TestOperatorBase {
 public:
  // Each channel takes its parent's address, so the members are declared parents first and built
  // in that order. The ids are what paths are made of: amount is reached by 10, 20, 30, and the
  // root's own id 1 is not part of a path.
  explicit LinkedOperator(uint32_t id)
      : TestOperatorBase(id),
        root(nullptr, "root", 1),
        outer(&root, "outer", 10),
        inner(&outer, "inner", 20),
        amount(&inner, "amount", 0.25, 0, 30),
        tint(&root, "tint", 0x336699FFu, 1, 0, 40) {
    root.SetOperators(this);
    SetRootChannel(&root);
    // Registers with the operator manager when a host exists, which is why the fixture creates the
    // application before its operators.
    if (Host)
      Host->GetOperatorManager()->AddOperator(this);
  }
  ZPChannelFolder root;
  ZPChannelFolder outer;
  ZPChannelFolder inner;
  ZPChannelPercent amount;
  ZPChannelFolderRGBColor tint;
};

// An operator whose channel 10 is a scalar, not a folder.
class FlatOperator : public TestOperatorBase {
 public:
  // Reuses id 10, the id of the outer folder in LinkedOperator, for a plain number. A path
  // starting with 10 therefore finds a match on its first step and then has nowhere to descend.
  explicit FlatOperator(uint32_t id)
      : TestOperatorBase(id), root(nullptr, "root", 1), flat(&root, "outer", 1.0, 0, 10) {
    root.SetOperator(this);
    SetRootChannel(&root);
  }
  ZPChannelFolder root;
  ZPChannelDouble flat;
};

// Gives the abstract parts of the palette plain answers and republishes the link methods as
// public, so that tests can add, look up and remove links directly.
class TestChannelPalette : public ZPChannelPalette {
 public:
  explicit TestChannelPalette(ZPRouteDesc* route) : ZPChannelPalette(route, 0) {}
  ZPClassID ClassID() const override { return ZPClassID("TestChannelPalette", "VandrelTest"); }
  const char* ClassName() const override { return "TestChannelPalette"; }
  const char* GetName() const override { return "Test"; }
  using ZPChannelPalette::AddParamLink;
  using ZPChannelPalette::GetParamChannel;
  using ZPChannelPalette::GetParamGadget;
  using ZPChannelPalette::RemoveParamLink;
};

// Counts what the process manager aborts: an instruction waits in its queue.
class WaitingInstruction : public ZPProcessInstruction {
 public:
  // Keeps a pointer to the test's counter, so the counter must outlive the instruction. Tests
  // empty the queue with Abort before the counter goes out of scope.
  WaitingInstruction(ZPProcessNode& node, ZPResultDesc& desc, int32_t* aborted)
      : ZPProcessInstruction(node, desc), aborted_(aborted) {}
  // An end with another status leaves the counter alone, so it measures aborts and not finished
  // work.
  void ProcessingDone(int32_t status, int32_t) override {
    if (status == kAborted)
      ++*aborted_;
  }

 private:
  int32_t* aborted_;
};

class ChannelPaletteTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    // The application comes before the operators, and TearDown releases them in the opposite
    // order, so its managers are there for as long as the operators live.
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    first_ = std::make_unique<LinkedOperator>(100);
    second_ = std::make_unique<LinkedOperator>(101);
    slider_ = AddSlider(1);
  }
  void TearDown() override {
    first_.reset();
    second_.reset();
    app_.reset();
    HostAppTest::TearDown();
  }
  // Width 101 for the range 0 to 100 gives one pixel per step, and a percent channel at 0.25 shows
  // as 25. The window takes ownership of the item; the returned pointer is borrowed.
  KWItem* AddSlider(uint32_t id) {
    auto item = std::make_unique<KWItem>();
    item->id = id;
    item->kind = kKWItemSlider;
    item->intMin = 0;
    item->intMax = 100;
    item->width = 101;
    item->height = 10;
    return window_.AddItem(std::move(item));
  }
  // Tests compare this count before and after an action, so entries left by earlier steps do not
  // matter.
  int32_t UndoEntries() { return app_->GetUndoManager()->GetUndoList().Entries(); }

  std::unique_ptr<ZPHostApp> app_;
  std::unique_ptr<LinkedOperator> first_;
  std::unique_ptr<LinkedOperator> second_;
  KWPalette window_;
  KWItem* slider_ = nullptr;
};

TEST_F(ChannelPaletteTest, PathLinksResolveInEveryOperatorOfTheClass) {
  // Passing the operator makes this a path link: the ids from below its root down to the channel
  // are recorded. The same ids lead to the twin channel in the second operator.
  ZPChannelPalette::Param path(slider_, &first_->amount, first_.get());
  EXPECT_EQ(path.GetPath(), (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_EQ(path.GetChannel(first_.get()), &first_->amount);
  EXPECT_EQ(path.GetChannel(second_.get()), &second_->amount);
  EXPECT_EQ(path.GetChannel(nullptr), nullptr);
  EXPECT_TRUE(path.IsForChannel(&second_->amount));
  EXPECT_FALSE(path.IsForChannel(&second_->inner));
  // A path through a channel that is not a folder resolves to nothing.
  FlatOperator flat(102);
  EXPECT_EQ(path.GetChannel(&flat), nullptr);

  // Without an operator the link is tied to this one channel. It has no path and gives the same
  // answer whichever operator is asked for, so the twin channel is not its own.
  ZPChannelPalette::Param direct(slider_, &first_->amount, nullptr);
  EXPECT_TRUE(direct.GetPath().empty());
  EXPECT_EQ(direct.GetChannel(second_.get()), &first_->amount);
  EXPECT_FALSE(direct.IsForChannel(&second_->amount));

  // The path comes back empty when the first channel is not above the second: the same channel
  // twice, a parent given as the target, and a target in another operator's tree.
  EXPECT_TRUE(ZPChannelPalette::Param::BuildRelativeChanPath(&first_->amount, &first_->amount)
                  .empty());
  EXPECT_TRUE(ZPChannelPalette::Param::BuildRelativeChanPath(&first_->amount, &first_->inner)
                  .empty());
  EXPECT_TRUE(ZPChannelPalette::Param::BuildRelativeChanPath(&first_->root, &second_->amount)
                  .empty());
}

TEST_F(ChannelPaletteTest, GadgetEventsFollowTheReasonTable) {
  ZPRouteDesc route(first_.get());
  TestChannelPalette palette(&route);
  palette.AddParamLink(slider_, &first_->amount, first_.get());
  int32_t aborted = 0;
  ZPResultDesc desc(KWTimeValue{0.0, 30.0});
  ZPProcessManager* processes = app_->GetProcessManager();
  auto queueOne = [&] {
    // Queued for the other operator: an edit of the first one aborts its own renders anyway.
    KWCShdPtr<WaitingInstruction> waiting(new WaitingInstruction(*second_, desc, &aborted));
    processes->AddAsyncInstruction(waiting, ZPProcessManager::kPriorityPlayer);
  };
  // The rows are one sequence, not independent cases: the press opens the undo entry that the drag
  // and the release then share. Reason 0 is an edit on its own, so it aborts and adds an entry
  // like a press. Slider values are hundredths of the channel's, so 40 must arrive as 0.4.
  struct Case {
    uint32_t reason;
    int32_t value;
    bool aborts;
    int32_t newUndoEntries;
  } cases[] = {
      {kKWReasonPress, 40, true, 1},
      {kKWReasonDrag, 45, false, 0},
      {kKWReasonRelease, 50, false, 0},  // closes the press's entry
      {0, 60, true, 1},
  };
  // The viewer's own handlers may stop renders on a value change: only the palette's aborts
  // are counted here.
  app_->GetNotificationManager().SuspendProcessNotification();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Cleared here because the Abort at the end of the previous round may have counted the
    // instruction that round left waiting.
    aborted = 0;
    queueOne();
    const int32_t entries = UndoEntries();
    // No pointer moves this slider, so both copies of its value are written by hand before the
    // event is sent.
    slider_->intValue = c.value;
    slider_->value = c.value;
    KWPaletteEvent event;
    event.type = kKWPalGadget;
    event.item = slider_;
    event.reason = c.reason;
    EXPECT_EQ(palette.OnGadget(&event, slider_->id), 1);
    EXPECT_EQ(aborted, c.aborts ? 1 : 0);
    EXPECT_EQ(UndoEntries() - entries, c.newUndoEntries);
    EXPECT_DOUBLE_EQ(first_->amount.GetValue(0.0), c.value / 100.0);
    // Drops an instruction that survived the event, so the next row starts with just its own in
    // the queue.
    processes->Abort();
  }
  app_->GetNotificationManager().ResumeProcessNotification();
  // A gadget no link serves changes nothing.
  KWItem* stranger = AddSlider(2);
  KWPaletteEvent event;
  event.type = kKWPalGadget;
  event.item = stranger;
  EXPECT_EQ(palette.OnGadget(&event, 2), 1);
  // Still the 0.6 left by the last row of the table. The event is reported as handled even though
  // no link took it.
  EXPECT_DOUBLE_EQ(first_->amount.GetValue(0.0), 0.6);
}

TEST_F(ChannelPaletteTest, UpdateUIShowsTheRoutesOperatorAfterAReset) {
  // Gives the twin a value of its own, so the number on the slider tells which operator is being
  // shown.
  second_->amount.SetValue(0.75, nullptr, 1, 0, 0u);
  ZPRouteDesc route(first_.get());
  TestChannelPalette palette(&route);
  palette.AddParamLink(slider_, &first_->amount, first_.get());
  // Disabled by hand to show that a refresh enables a gadget whose link resolves, besides setting
  // its value.
  slider_->flags |= kKWItemDisabled;
  palette.UpdateUI();
  EXPECT_EQ(slider_->intValue, 25);
  EXPECT_FALSE(slider_->IsDisabled());
  ZPRouteDesc other(second_.get());
  // The link is not touched: its path was recorded from the first operator and is now walked in
  // the second, which gives 75.
  palette.ResetRouteDesc(&other);
  palette.UpdateUI();
  EXPECT_EQ(slider_->intValue, 75);
  EXPECT_EQ(palette.GetParamChannel(slider_, second_.get()), &second_->amount);
  EXPECT_EQ(palette.GetParamGadget(&second_->amount), slider_);

  // A slider may carry more than one link. Removal takes the link out of the palette without
  // freeing it, so from then on it belongs to the caller, who deletes it below.
  ZPChannelPalette::Param& link = palette.AddParamLink(slider_, &first_->tint, nullptr);
  EXPECT_EQ(palette.GetParamCount(), 2u);
  palette.RemoveParamLink(link);
  EXPECT_EQ(palette.GetParamCount(), 1u);
  delete &link;
}

// A link keeps its resolution between refreshes; every change below the operator's root that
// could move it (an id, a deletion, a new channel in its place) is seen at once, and value
// edits, key inserts and their undo show up in the gadget.
TEST_F(ChannelPaletteTest, ResolvedLinksFollowEveryChangeBelowTheRoot) {
  // Held separately from the operator so that the test can delete and recreate it while its folder
  // stays alive. It needs an id of its own, 31, beside amount's 30.
  auto linked = std::make_unique<ZPChannelPercent>(&first_->inner, "linked", 0.5, 0, 31);
  ZPRouteDesc route(first_.get());
  TestChannelPalette palette(&route);
  palette.AddParamLink(slider_, linked.get(), first_.get());
  // A second link with the same path, kept outside the palette: it shows what the walk itself
  // answers, while the palette's link is judged by what reaches the slider.
  ZPChannelPalette::Param path(slider_, linked.get(), first_.get());
  ASSERT_EQ(path.GetPath(), (std::vector<uint32_t>{10, 20, 31}));
  palette.UpdateUI();
  EXPECT_EQ(slider_->intValue, 50);

  // Edits and their undo reach the gadget on the next refresh.
  linked->SetValue(0.6, 0.0, first_.get(), 1, 1, 0u);
  palette.UpdateUI();
  EXPECT_EQ(slider_->intValue, 60);
  app_->GetUndoManager()->Undo();
  palette.UpdateUI();
  EXPECT_EQ(slider_->intValue, 50);
  // The key at frame 0 carries 0.7, so the slider must now show 70 although the link still
  // resolves to the same channel object.
  ASSERT_NE(linked->InsertKeyframe(0, 0.7, 1, 0, 0), nullptr);
  palette.UpdateUI();
  EXPECT_EQ(slider_->intValue, 70);

  // A rename keeps the link (it goes by ids).
  linked->SetName("renamed");
  EXPECT_EQ(path.GetChannel(first_.get()), linked.get());
  // A new id loses it: the missing id leaves the walk at the folder, as the walk defines.
  linked->SetUniqueID(32);
  EXPECT_EQ(path.GetChannel(first_.get()), &first_->inner);
  linked->SetUniqueID(31);
  EXPECT_EQ(path.GetChannel(first_.get()), linked.get());
  // Deleted, the channel is never answered again; one made in its place is.
  linked.reset();
  EXPECT_EQ(path.GetChannel(first_.get()), &first_->inner);
  EXPECT_EQ(palette.GetParamChannel(slider_, first_.get()), nullptr);  // a folder, no scalar
  // Refreshes while the link has no scalar to show. If the palette kept that failure, the channel
  // created next would not appear.
  palette.UpdateUI();
  // A new object under a new name, found because it stands in the same folder with the same id.
  linked = std::make_unique<ZPChannelPercent>(&first_->inner, "again", 0.9, 0, 31);
  EXPECT_EQ(path.GetChannel(first_.get()), linked.get());
  palette.UpdateUI();
  EXPECT_EQ(slider_->intValue, 90);
  // A gadget moved behind the link's back shows the channel again on the next refresh.
  slider_->value = 10;
  slider_->intValue = 10;
  palette.UpdateUI();
  EXPECT_EQ(slider_->intValue, 90);
  // So does a change of the channel's limits.
  linked->SetMinMax(0.0, 0.8);
  // 0.9 no longer fits into 0 to 0.8, so the slider must come down to 80 without an edit of the
  // value.
  palette.UpdateUI();
  EXPECT_EQ(slider_->intValue, 80);
  // The same link in another operator, and back.
  EXPECT_EQ(path.GetChannel(second_.get()), &second_->inner);
  // The second operator has no id 31, so its walk stopped at the inner folder. That answer must
  // not be reused for the first operator.
  EXPECT_EQ(path.GetChannel(first_.get()), linked.get());
}

// A palette built with one slider linked by path to the percent channel.
class SliderPalette : public TestChannelPalette {
 public:
  SliderPalette(ZPRouteDesc* route, ZPOperator* op, ZPChannelBase* channel)
      : TestChannelPalette(route), op_(op), channel_(channel) {}
  // Has to run between InitPaletteKW and EndPaletteKW, since AddGadgetKW adds to the palette being
  // built. The link is made just when an item came back.
  void BuildUI(int32_t, int32_t) override {
    const TagItem tags[] = {{kKWTagIntMin, 0}, {kKWTagIntMax, 100}, {kKWTagWidth, 101},
                            {TAG_DONE, 0}};
    if (KWItem* slider = AddGadgetKW(1, 0, 0, kKWItemSlider, 3, 0, tags))
      AddParamLink(slider, channel_, op_);
  }

 private:
  ZPOperator* op_;
  ZPChannelBase* channel_;
};

TEST_F(ChannelPaletteTest, ADraggedSliderIsOneEditAbortingOnlyAtThePress) {
  ZPRouteDesc route(first_.get());
  SliderPalette palette(&route, first_.get(), &first_->amount);
  KWPalette* window = InitPaletteKW("slider", nullptr);
  palette.BuildUI(0, 0);
  EndPaletteKW(0, nullptr, nullptr);
  // Ties the window to the palette by hand. Without the user pointer and the routine, injected
  // pointer events would not reach the palette's handlers.
  window->user = &palette;
  window->routine = &KWCPalette::RoutineCallback;
  palette.SetPalette(window);
  KWItem* slider = window->FindItem(1);
  ASSERT_NE(slider, nullptr);
  int32_t aborted = 0;
  ZPResultDesc desc(KWTimeValue{0.0, 30.0});
  auto queueOne = [&] {
    KWCShdPtr<WaitingInstruction> waiting(new WaitingInstruction(*second_, desc, &aborted));
    app_->GetProcessManager()->AddAsyncInstruction(waiting, ZPProcessManager::kPriorityPlayer);
  };
  app_->GetNotificationManager().SuspendProcessNotification();
  const int32_t entries = UndoEntries();
  const int32_t y = slider->top + slider->height / 2;
  queueOne();
  InjectPointerKW(window, kKWPointerPress, slider->left + 30, y, kKWQualLeft);
  EXPECT_EQ(aborted, 1) << "the press stops the render";
  // The first instruction is gone, so a fresh one is queued to see whether the moves and the
  // release leave it waiting.
  queueOne();
  InjectPointerKW(window, kKWPointerMove, slider->left + 40, y, kKWQualLeft);
  InjectPointerKW(window, kKWPointerMove, slider->left + 50, y, kKWQualLeft);
  InjectPointerKW(window, kKWPointerRelease, slider->left + 50, y, kKWQualLeft);
  EXPECT_EQ(aborted, 1) << "drags and the release let it run";
  // Ends the survivor while its counter still exists; the count was checked before this, as this
  // abort may add to it.
  app_->GetProcessManager()->Abort();
  app_->GetNotificationManager().ResumeProcessNotification();
  // The pointer ended 50 pixels from the left edge of a 101 pixel slider, which is 50 of 100.
  EXPECT_DOUBLE_EQ(first_->amount.GetValue(route.GetCurrentFrame()), 0.5);
  EXPECT_EQ(UndoEntries() - entries, 1);
  // One undo returns to 0.25, the value before the press, and not to a step within the drag.
  app_->GetUndoManager()->Undo();
  EXPECT_DOUBLE_EQ(first_->amount.GetValue(route.GetCurrentFrame()), 0.25);

  // Handed to the other operator of the class, the slider shows that one's value.
  second_->amount.SetValue(0.75, nullptr, 1, 0, 0u);
  ZPRouteDesc other(second_.get());
  palette.ResetRouteDesc(&other);
  palette.UpdateUI();
  EXPECT_EQ(slider->intValue, 75);
  // The palette lets go of the window before the window is closed, because the palette object
  // itself lives to the end of the test.
  palette.SetPalette(nullptr);
  ClosePaletteKW(window);
}

int32_t g_pickers = 0;
// Stands in for the picker dialog: returning 1 means accepted, with the new colour written through
// the pointer. The count is a global because a plain function cannot capture one.
int32_t AcceptOrange(KWFloatRGB* colour, int32_t, int32_t, int32_t) {
  ++g_pickers;
  *colour = {1.0, 0.5, 0.0, 1.0};
  return 1;
}
int32_t Cancel(KWFloatRGB*, int32_t, int32_t, int32_t) {
  ++g_pickers;
  return 0;
}

// A palette whose swatch edits the colour folder.
class SwatchPalette : public TestChannelPalette {
 public:
  // The swatch is both a gadget with click handling of its own and an item served by a link, so
  // one click has two ways to reach the colour folder.
  SwatchPalette(ZPRouteDesc* route, ZPOperator* op, ZPChannelBase* tint)
      : TestChannelPalette(route), swatch(this, 7), op_(op), tint_(tint) {}
  void BuildUI(int32_t, int32_t) override {
    if (KWItem* item = swatch.BuildUI(0, 0, 1, nullptr, nullptr))
      AddParamLink(item, tint_, op_);
  }
  ZPColorGadget swatch;

 private:
  ZPOperator* op_;
  ZPChannelBase* tint_;
};

TEST_F(ChannelPaletteTest, OneClickOnALinkedSwatchRunsOnePickerAndOneUndoEntry) {
  ZPRouteDesc route(first_.get());
  SwatchPalette palette(&route, first_.get(), &first_->tint);
  KWPalette* window = InitPaletteKW("swatch", nullptr);
  palette.BuildUI(0, 0);
  EndPaletteKW(0, nullptr, nullptr);
  window->user = &palette;
  window->routine = &KWCPalette::RoutineCallback;
  palette.SetPalette(window);
  KWItem* item = palette.swatch.GetItem();
  ASSERT_NE(item, nullptr);

  const ZPColorPickerHook previous = SetColorPickerHookZP(AcceptOrange);
  g_pickers = 0;
  const int32_t entries = UndoEntries();
  InjectPointerKW(window, kKWPointerPress, item->left + 2, item->top + 2, kKWQualLeft);
  InjectPointerKW(window, kKWPointerRelease, item->left + 2, item->top + 2, kKWQualLeft);
  // Two pickers here would mean that the gadget and the link had both acted on the same click.
  EXPECT_EQ(g_pickers, 1);
  EXPECT_EQ(UndoEntries() - entries, 1);
  const KWFloatRGB set = first_->tint.GetColor(0.0);
  EXPECT_EQ(set.red, 1.0);
  EXPECT_EQ(set.green, 0.5);

  // A cancelled pick records nothing.
  SetColorPickerHookZP(Cancel);
  InjectPointerKW(window, kKWPointerPress, item->left + 2, item->top + 2, kKWQualLeft);
  InjectPointerKW(window, kKWPointerRelease, item->left + 2, item->top + 2, kKWQualLeft);
  // The counter was not reset, so 2 means one more picker opened, while the undo count stays where
  // the accepted pick left it.
  EXPECT_EQ(g_pickers, 2);
  EXPECT_EQ(UndoEntries() - entries, 1);
  SetColorPickerHookZP(previous);
  palette.SetPalette(nullptr);
  ClosePaletteKW(window);
}

}  // namespace
