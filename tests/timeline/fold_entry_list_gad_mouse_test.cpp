/*
 * Drives the fold entry list gadget with injected pointer and wheel events and checks what reaches
 * the channels, the selection, the scroll position and the undo list. A test builds the gadget in
 * a palette, asks it for a row's layout, turns those rectangles into palette coordinates and
 * injects presses, moves and releases there. Layouts and row entries hold only until the tree is
 * rebuilt or a value's text changes, so the helpers ask for them again at each use. The later
 * fixtures cover reordering: drop targets among sibling folders, root branches moved through an
 * undo item, and channel moves that a recording operator notes down without carrying them out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/workspace.h"
#include "platform/ui/calculator.h"
#include "platform/ui/draw_info.h"
#include "tests/timeline/fold_entry_list_gad_fixture.h"
#include "timeline/branch_reorder_undo_item.h"
#include "viewer/input_context.h"

namespace {

using GadMouseLineInfo = ZPFoldEntryListGad::LineInfo;

// Answers every calculator request with `answer`, counting them.
class CalculatorAnswer : public KWCalculatorSink {
 public:
  // Construction installs the object as the calculator sink and keeps the one it replaces, which
  // the destructor puts back. Instances must therefore end in the reverse order of their creation,
  // which block scope ensures in the tests.
  explicit CalculatorAnswer(double answer)
      : answer_(answer), previous_(SetCalculatorSinkKW(this)) {}
  ~CalculatorAnswer() override { SetCalculatorSinkKW(previous_); }
  int32_t Answer(const KWCalculatorRequest& request, double& value) override {
    ++asked;
    last = request;
    // The fixed answer goes out through the reference, and the return value of 1 accepts it, so
    // the gadget treats it as a number the user confirmed.
    value = answer_;
    return 1;
  }
  int32_t asked = 0;
  KWCalculatorRequest last;

 private:
  double answer_;
  KWCalculatorSink* previous_;
};

// The list of ListGadTest (rows A, k, e, p, f, fk) driven by pointer events on its palette,
// with k carrying a value description each test fills in.
class ListGadPointerTest : public ListGadTest {
 protected:
  void SetUp() override {
    ListGadTest::SetUp();
    if (HasFatalFailure())
      return;
    // The channel's own description is kept before the pointer is redirected, since TearDown has
    // to put it back.
    saved_ = k_->info;
    // With a step and scale of 1, one pixel of drag is worth one unit, so the tests can read pixel
    // distances as values. Shift works in steps of 5. Because k points at this member, a test can
    // change a limit here and the gadget sees it at once.
    info_ = ChannelInfo{.min = -100, .max = 100, .decDigits = 2, .valueMul = 1,
                        .valueScale = 1, .step = 1, .shiftStep = 5};
    k_->info = &info_;
    *static_cast<ChannelHeader*>(k_)->value = 0.0;
  }
  void TearDown() override {
    // The pointer is null if the base SetUp failed before it made the channels. Otherwise the
    // description goes back while the channel still exists, ahead of the base TearDown that takes
    // the tree apart.
    if (k_ != nullptr)
      k_->info = saved_;
    ListGadTest::TearDown();
  }

  // Measures the row anew on each call, in gadget coordinates. The check is an EXPECT because
  // ASSERT cannot be used in a function that returns a value, so a failed measurement still hands
  // back a line.
  GadMouseLineInfo Line(ZPFoldEntry* entry) {
    KWCDrawInfo info(gadget_->GetItem());
    GadMouseLineInfo line;
    EXPECT_TRUE(gadget_->GetLineInfo(&info, entry, &line, false));
    return line;
  }
  // Pointer events at gadget coordinates.
  void Press(int32_t x, int32_t y, uint32_t mods = kKWQualLeft) {
    // Layouts are relative to the gadget while injected events are relative to the palette, so the
    // item's origin is added here and in the two helpers below.
    KWItem* item = gadget_->GetItem();
    InjectPointerKW(palette_, kKWPointerPress, item->left + x, item->top + y, mods);
  }
  void MoveTo(int32_t x, int32_t y, uint32_t mods = kKWQualLeft) {
    KWItem* item = gadget_->GetItem();
    InjectPointerKW(palette_, kKWPointerMove, item->left + x, item->top + y, mods);
  }
  void Release(int32_t x, int32_t y, uint32_t mods = kKWQualLeft) {
    KWItem* item = gadget_->GetItem();
    InjectPointerKW(palette_, kKWPointerRelease, item->left + x, item->top + y, mods);
  }
  // Presses and releases at the same point, 2 pixels inside the name and halfway down the row, so
  // there is no movement that could turn the click into a drag.
  void Click(ZPFoldEntry* entry, uint32_t mods = kKWQualLeft) {
    const GadMouseLineInfo line = Line(entry);
    const int32_t y = line.name.top + kRow / 2;
    Press(line.name.left + 2, y, mods);
    Release(line.name.left + 2, y, mods);
  }
  // The point on k's value text.
  void ValuePoint(int32_t* x, int32_t* y) {
    // Must be called again after a rebuild, because the entry behind k is looked up and measured
    // at this moment.
    const GadMouseLineInfo line = Line(Entry(k_));
    *x = line.value.left + 2;
    *y = line.value.top + kRow / 2;
  }
  double KValue() { return GetChannelValue(k_, 0, 1); }
  std::vector<ZPFoldEntry*> Selected() {
    std::vector<ZPFoldEntry*> out;
    // Each call continues from the entry found last. The result comes in row order and not in the
    // order of the clicks, which lets the tests compare it with plain lists such as k, e, p.
    for (ZPFoldEntry* e = manager_->GetNextSelectedEntry(nullptr, 0, 1); e != nullptr;
         e = manager_->GetNextSelectedEntry(e, 0, 1))
      out.push_back(e);
    return out;
  }

  ChannelInfo info_;
  ChannelInfo* saved_ = nullptr;
};

// The three cases show the rule: (10, 3) takes the horizontal distance and gives 10, (10, 10)
// falls to the vertical one and gives -10 because down lowers, and (0, -4) gives 4 because up
// raises.
TEST_F(ListGadPointerTest, ValueDragFollowsTheLargerMovementVerticalWinningTies) {
  Build(10);
  struct Case {
    const char* what;
    int32_t dx;
    int32_t dy;
    double value;
  } cases[] = {
      {"sideways wins: right raises", 10, 3, 10},
      {"a tie is vertical: down lowers", 10, 10, -10},
      {"up raises", 0, -4, 4},
  };
  for (const Case& c : cases) {
    *static_cast<ChannelHeader*>(k_)->value = 0.0;
    int32_t x = 0, y = 0;
    ValuePoint(&x, &y);
    Press(x, y);
    MoveTo(x + c.dx, y + c.dy);
    EXPECT_DOUBLE_EQ(KValue(), c.value) << c.what;
    // Unbounded mouse movement is on only while the drag lasts. A release that left it on would
    // carry over into the next case.
    EXPECT_EQ(GetInfiniteMouseMovesKW(), 1) << c.what;
    Release(x + c.dx, y + c.dy);
    EXPECT_EQ(GetInfiniteMouseMovesKW(), 0) << c.what;
    // A drag on the value also selects the row it started on.
    EXPECT_EQ(Selected(), std::vector<ZPFoldEntry*>{Entry(k_)}) << c.what;
    // The drag is one undo step back to where it started.
    UndoManagerZP()->Undo();
    EXPECT_DOUBLE_EQ(KValue(), 0.0) << c.what;
  }
}

// The expected numbers tell the possible orders apart. Clamping 13 to 12 before snapping would
// give 10, not 12. Continuing from the snapped 5 would make the second move 5 + 6 = 11, which
// snaps to 10. Continuing from the clamped 12 would turn the move from 20 back to 14 into 6.
TEST_F(ListGadPointerTest, ValueDragSnapsBeforeClampingAndKeepsAnUnclampedRunningValue) {
  Build(10);
  info_.max = 12;
  int32_t x = 0, y = 0;
  ValuePoint(&x, &y);
  Press(x, y, kKWQualLeft | kKWQualShift);
  MoveTo(x + 7, y, kKWQualLeft | kKWQualShift);
  EXPECT_DOUBLE_EQ(KValue(), 5.0) << "7 snaps to the shift step 5";
  MoveTo(x + 13, y, kKWQualLeft | kKWQualShift);
  EXPECT_DOUBLE_EQ(KValue(), 12.0) << "13 snaps to 15, then the maximum";
  MoveTo(x + 20, y, kKWQualLeft);
  EXPECT_DOUBLE_EQ(KValue(), 12.0) << "running 20 stays at the maximum";
  MoveTo(x + 14, y, kKWQualLeft);
  EXPECT_DOUBLE_EQ(KValue(), 12.0) << "running 14 is still past it";
  MoveTo(x + 9, y, kKWQualLeft);
  EXPECT_DOUBLE_EQ(KValue(), 9.0) << "back below the maximum";
  Release(x + 9, y, kKWQualLeft);
  // All five moves, with and without shift, collapse into one undo step, so a single undo returns
  // to 0.
  UndoManagerZP()->Undo();
  EXPECT_DOUBLE_EQ(KValue(), 0.0);
}

// A tree rebuilt while a value drag is under way takes the dragged row with it: the drag does
// nothing more, and the next one works on the new rows.
TEST_F(ListGadPointerTest, AValueDragForgetsItsRowWhenTheTreeIsRebuilt) {
  Build(10);
  int32_t x = 0, y = 0;
  ValuePoint(&x, &y);
  const int32_t steps = UndoManagerZP()->GetUndoList().Entries();
  Press(x, y);
  // The notification has to be processed between the press and the move, so that the rows are
  // replaced while the gadget is in the middle of the drag.
  app_->GetNotificationManager().SendNotification(nullptr, kNotifyChannelStructure);
  app_->GetNotificationManager().ProcessNotifications();
  MoveTo(x + 10, y);
  Release(x + 10, y);
  EXPECT_DOUBLE_EQ(KValue(), 0.0);
  // The abandoned drag must leave no undo step behind, and the mouse mode taken at the press must
  // be given back as well.
  EXPECT_EQ(UndoManagerZP()->GetUndoList().Entries(), steps);
  EXPECT_EQ(GetInfiniteMouseMovesKW(), 0);

  // The rows are new, so the point is measured again before the second drag.
  ValuePoint(&x, &y);
  Press(x, y);
  MoveTo(x + 10, y);
  Release(x + 10, y);
  EXPECT_DOUBLE_EQ(KValue(), 10.0);
}

TEST_F(ListGadPointerTest, DoubleClickOpensTheCalculatorOnlyOnPlainNumbers) {
  Build(10);
  int32_t x = 0, y = 0;
  ValuePoint(&x, &y);
  {
    CalculatorAnswer answer(42.0);
    Press(x, y);
    Release(x, y);
    // The double click is marked by a qualifier on the second press and does not depend on timing.
    // One request in total means that the plain click before it did not open the calculator.
    Press(x, y, kKWQualLeft | kKWQualDoubleClick);
    Release(x, y, kKWQualLeft | kKWQualDoubleClick);
    EXPECT_EQ(answer.asked, 1);
    // The request takes its limits and its number of decimals from the channel's description.
    EXPECT_DOUBLE_EQ(answer.last.minimum, -100.0);
    EXPECT_DOUBLE_EQ(answer.last.maximum, 100.0);
    EXPECT_EQ(answer.last.decimals, 2);
    EXPECT_DOUBLE_EQ(KValue(), 42.0);
    UndoManagerZP()->Undo();
    EXPECT_DOUBLE_EQ(KValue(), 0.0);
  }
  {
    // Names for the values turn the channel into an enumeration. Its value text changes with that,
    // so the line is measured again below, while the row's height position y still holds.
    info_.enumNames = "Off,On,Auto";
    info_.min = 0;
    info_.max = 2;
    // The answer differs from the current value of 0, so a calculator opened by mistake would show
    // in the value as well as in the count.
    CalculatorAnswer answer(1.0);
    const GadMouseLineInfo line = Line(Entry(k_));
    Press(line.value.left + 2, y, kKWQualLeft | kKWQualDoubleClick);
    Release(line.value.left + 2, y, kKWQualLeft | kKWQualDoubleClick);
    EXPECT_EQ(answer.asked, 0) << "an enumeration is clicked, not calculated";
    EXPECT_DOUBLE_EQ(KValue(), 0.0);
  }
}

// The clicks build on each other. With p selected, shift on k takes the rows k to p; control on e
// then leaves k and p; a plain click on p ends with p alone.
TEST_F(ListGadPointerTest, ClicksSelectTogglesAndRanges) {
  Build(10);
  ZPFoldEntry* k = Entry(k_);
  ZPFoldEntry* e = Entry(e_);
  ZPFoldEntry* p = Entry(p_);
  Click(p);
  EXPECT_EQ(Selected(), std::vector<ZPFoldEntry*>{p});
  EXPECT_EQ(gadget_->GetSelected(), p);
  Click(k, kKWQualLeft | kKWQualShift);
  EXPECT_EQ(Selected(), (std::vector<ZPFoldEntry*>{k, e, p}))
      << "the range runs from the other selected row to the clicked one";
  Click(e, kKWQualLeft | kKWQualControl);
  EXPECT_EQ(Selected(), (std::vector<ZPFoldEntry*>{k, p})) << "the toggle modifier deselects";
  Click(p);
  EXPECT_EQ(Selected(), std::vector<ZPFoldEntry*>{p})
      << "a click on a selected row leaves it alone selected at the release";
}

TEST_F(ListGadPointerTest, PressOnAnUnavailableEntryIsRefused) {
  Build(10);
  // Selecting e first gives the refused click something to lose: it must neither select f nor
  // clear the selection that was there.
  Click(Entry(e_));
  f_->SetUnavailable(1);
  Click(Entry(f_));
  f_->SetUnavailable(0);
  EXPECT_EQ(Selected(), std::vector<ZPFoldEntry*>{Entry(e_)});
}

TEST_F(ListGadPointerTest, FoldBoxFoldsAndUnfolds) {
  CountingListGad& gadget = Build(10);
  ZPFoldEntry* f = Entry(f_);
  // One measurement serves both clicks, because folding f hides the rows below it and leaves its
  // own row and fold box in place.
  const GadMouseLineInfo line = Line(f);
  const int32_t x = line.fold.left + line.fold.width / 2, y = line.fold.top + kRow / 2;
  Press(x, y);
  Release(x, y);
  EXPECT_FALSE(manager_->IsEntryUnfolded(f));
  EXPECT_EQ(gadget.GetCurrentEvent(), ZPFoldEntryListGad::kEventNone) << "reset by the release";
  Press(x, y);
  Release(x, y);
  EXPECT_TRUE(manager_->IsEntryUnfolded(f));
}

// The marquee starts right of k's value (nothing hit there) and reaches back over k and e.
TEST_F(ListGadPointerTest, MarqueeSelectsExactlyWhatItCoversAndExtendFlips) {
  Build(10);
  const GadMouseLineInfo k = Line(Entry(k_));
  // Starting 10 pixels past the end of the value text means the press hits no part of the row,
  // which makes it begin a marquee and not a click or a value drag.
  const int32_t startX = k.value.left + k.value.width + 10;
  const int32_t startY = k.name.top + kRow / 2;
  const int32_t endX = k.name.left + 2;
  const int32_t eY = startY + kRow;

  // With p selected beforehand, the exact marquee has a selection to clear.
  Click(Entry(p_));
  Press(startX, startY);
  MoveTo(endX, eY);
  EXPECT_EQ(Selected(), (std::vector<ZPFoldEntry*>{Entry(k_), Entry(e_)}))
      << "exact: the selection before is cleared";
  MoveTo(endX, startY);
  EXPECT_EQ(Selected(), std::vector<ZPFoldEntry*>{Entry(k_)}) << "moving back out deselects";
  Release(endX, startY);
  // The release ends the rectangle and wipes the marquee marks, but the selection it made stays: k
  // is still selected when the next marquee starts.
  EXPECT_EQ(gadget_->GetMarquee().width, 0);
  EXPECT_FALSE(manager_->IsEntrySelectedByMarquee(Entry(k_))) << "marks cleared";

  // Extend over k (selected) and e (not): k flips off, e on; back out of e restores it.
  Press(startX, startY, kKWQualLeft | kKWQualShift);
  MoveTo(endX, eY, kKWQualLeft | kKWQualShift);
  EXPECT_EQ(Selected(), std::vector<ZPFoldEntry*>{Entry(e_)});
  // The rectangle still covers k, which stays flipped off, and no longer covers e, which goes back
  // to its earlier unselected state, so nothing is selected.
  MoveTo(endX, startY, kKWQualLeft | kKWQualShift);
  EXPECT_EQ(Selected(), std::vector<ZPFoldEntry*>{}) << "e restored to unselected";
  // One pixel from the start the marquee covers no row, so k returns to the selected state it had
  // at the press.
  MoveTo(startX + 1, startY, kKWQualLeft | kKWQualShift);
  Release(startX + 1, startY, kKWQualLeft | kKWQualShift);
  EXPECT_EQ(Selected(), std::vector<ZPFoldEntry*>{Entry(k_)}) << "k restored after leaving it";
}

TEST_F(ListGadPointerTest, AClickInEmptySpaceClearsTheSelection) {
  Build(10);
  Click(Entry(p_));
  // The list has six rows, so a point past eight row heights lies below the last one but still
  // inside the ten-row gadget.
  Press(20, 8 * kRow + 3);
  Release(20, 8 * kRow + 3);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(ListGadPointerTest, WheelScrollsByTheToolkitsLines) {
  Build(2);
  InjectWheelKW(palette_, gadget_->GetItem()->left + 5, gadget_->GetItem()->top + 5, 0.0, -1.0,
                0);
  // Two of six rows are visible, so the top entry can be at most 4. With 3 lines a notch, for
  // example, it becomes 3; with 5 it stops at 4.
  EXPECT_EQ(gadget_->TopEntry(), std::min(WheelScrollLinesKW(), 6 - 2));
  InjectWheelKW(palette_, gadget_->GetItem()->left + 5, gadget_->GetItem()->top + 5, 0.0, 10.0,
                0);
  EXPECT_EQ(gadget_->TopEntry(), 0) << "clamped at the top";
}

TEST_F(ListGadPointerTest, AltDragPansTheRows) {
  Build(2);
  // Right of every row's text: no part of a row is hit there.
  Press(190, 8, kKWQualLeft | kKWQualAlt);
  // With 16-pixel rows this is 3 * 14 = 42 pixels upward. The expected top entry of 3 lies below
  // the limit of 4, so it is the result of the distance and not of clamping.
  MoveTo(190, 8 - 3 * (kRow - 2), kKWQualLeft | kKWQualAlt);
  Release(190, 8 - 3 * (kRow - 2), kKWQualLeft | kKWQualAlt);
  EXPECT_EQ(gadget_->TopEntry(), 3);
}

// Folders g and h beside f, all draggable, in a list with an input context.
class ListGadReorderTest : public ListGadPointerTest {
 protected:
  void SetUp() override {
    ListGadPointerTest::SetUp();
    if (HasFatalFailure())
      return;
    g_ = a_->Folder(nullptr, "g");
    a_->Channel(g_, "gk");
    for (ChannelHeader* folder : {static_cast<ChannelHeader*>(f_), static_cast<ChannelHeader*>(g_)})
      folder->SetDraggable(1);
    // The base built its manager before g existed, so the tree is rebuilt and a new manager made
    // over it. The gadget is created later by Build and so refers to this manager; calling Build
    // before the replacement would leave it with the old one.
    Rebuild();
    manager_ = std::make_unique<ZPFoldEntryListManager>(*tree_, owner_);
    manager_->UnfoldAll();
  }
  void Drag(ZPFoldEntry* from, ZPFoldEntry* to) {
    const GadMouseLineInfo a = Line(from), b = Line(to);
    Press(a.name.left + 2, a.name.top + kRow / 2);
    MoveTo(b.name.left + 2, b.name.top + kRow / 2);
    // The target is read while the button is still down, since it belongs to the drag in progress
    // that the release ends.
    seenTarget = gadget_->GetDropTarget();
    Release(b.name.left + 2, b.name.top + kRow / 2);
  }

  ZPChannelFolder* g_ = nullptr;
  ZPFoldEntry* seenTarget = nullptr;
  ZPInputContext context_;
};

// Reordering follows the rows' own draggability: the list's dragging flag is left off, as the
// Workspace window leaves it.
TEST_F(ListGadReorderTest, OnlyDraggableSiblingsBecomeDropTargets) {
  Build(12);
  gadget_->SetInputContext(&context_);
  ASSERT_FALSE(gadget_->IsDraggingEnabled());
  Drag(Entry(f_), Entry(g_));
  EXPECT_EQ(seenTarget, Entry(g_));
  Drag(Entry(f_), Entry(f_));
  EXPECT_EQ(seenTarget, nullptr) << "its own row";
  Drag(Entry(f_), Entry(fk_));
  EXPECT_EQ(seenTarget, nullptr) << "another parent";
  Drag(Entry(g_), Entry(&a_->root));
  EXPECT_EQ(seenTarget, nullptr) << "not a sibling";
  gadget_->SetInputContext(nullptr);
}

// Two root branches: moving B in front of A, undo and redo, and an undo after B has gone.
class BranchReorderTest : public WorkspaceTreeTest {
 protected:
  std::vector<ZPOperator*> RootOrder() {
    std::vector<ZPOperator*> out;
    List& roots = workspace_->GetRootList();
    // The list ends in a tail node whose successor is null, so the walk stops there and does not
    // treat it as a branch.
    for (MinNode* n = roots.lh_Head.ln_Succ; n != nullptr && n->ln_Succ != nullptr; n = n->ln_Succ)
      out.push_back(ZPOperatorReference::FromLink(n)->GetOperator());
    return out;
  }
};

TEST_F(BranchReorderTest, UndoAndRedoMoveTheBranchBackAndForth) {
  TreeOperator* a = Make(1, "A");
  TreeOperator* b = Make(2, "B");
  TreeOperator* c = Make(3, "C");
  Root(a);
  Root(b);
  ZPOperatorReference* rc = Root(c);
  // New roots go in front.
  ASSERT_EQ(RootOrder(), (std::vector<ZPOperator*>{c, b, a}));
  // The item must be created before the move, because it reads C's present successor, B, as the
  // place to return to. A null new successor is stored as id 0 and stands for the end of the list.
  // Creating the item is enough to put it on the undo list; the test does not hand it over.
  auto* item = new BranchReorderUndoItem(*rc, nullptr, 5969, 0);
  EXPECT_EQ(item->GetOldSuccessorID(), b->GetUniqueID());
  EXPECT_EQ(item->GetNewSuccessorID(), 0u);
  rc->Reconnect(nullptr, 0, nullptr);
  EXPECT_EQ(RootOrder(), (std::vector<ZPOperator*>{b, a, c}));
  UndoManagerZP()->Undo();
  EXPECT_EQ(RootOrder(), (std::vector<ZPOperator*>{c, b, a}));
  UndoManagerZP()->Redo();
  EXPECT_EQ(RootOrder(), (std::vector<ZPOperator*>{b, a, c}));

  // When no operator answers C's id any more, undoing its move does nothing.
  ZPOperatorManager* operators = OperatorManagerZP();
  // The item finds its operators by id, so shifting the ids makes the lookup miss. The offset
  // applies to the whole operator manager and is taken back right after the undo.
  operators->SetUniqueIDOffset(100000);
  UndoManagerZP()->Undo();
  operators->SetUniqueIDOffset(0);
  EXPECT_EQ(RootOrder(), (std::vector<ZPOperator*>{b, a, c}));
}

}  // namespace

namespace {

// Remembers the channel moves the list asks for instead of making them.
class OrderRecordingOperator : public TreeOperator {
 public:
  using TreeOperator::TreeOperator;
  using TreeOperator::ChannelOrderChanged;
  void ChannelOrderChanged(ZPOperatorReference* /*from*/, ChannelHeader* moved,
                           ZPOperatorReference* /*to*/, ChannelHeader* before) override {
    // A null second channel stands for a move to the end. As nothing is actually moved, the rows
    // keep the order f, g, h and each drag in a test starts from the same layout.
    moves.push_back({moved, before});
  }
  std::vector<std::pair<ChannelHeader*, ChannelHeader*>> moves;
};

// Draggable folders f, g and h (each with one channel) of one operator, in a list with an
// input context and dragging on.
class ListGadChannelOrderTest : public WorkspaceTreeTest {
 protected:
  static constexpr int32_t kRow = kKWHeadlessLineHeight + 2;

  void SetUp() override {
    WorkspaceTreeTest::SetUp();
    if (HasFatalFailure())
      return;
    op_ = new OrderRecordingOperator(1, "R");
    for (const char* name : {"f", "g", "h"}) {
      ZPChannelFolder* folder = op_->Folder(nullptr, name);
      folder->SetDraggable(1);
      op_->Channel(folder, "c");
      folders_.push_back(folder);
    }
    Root(op_);
    // The order matters from here on: the manager is made over the rebuilt tree, the gadget over
    // the manager, and BuildUI runs between the opening and the closing of the palette it belongs
    // to.
    Rebuild();
    manager_ = std::make_unique<ZPFoldEntryListManager>(*tree_, owner_);
    manager_->UnfoldAll();
    gadget_ = std::make_unique<CountingListGad>(nullptr, 1, *manager_);
    palette_ = InitPaletteKW("List", nullptr);
    // The operator, three folders and their three channels make seven rows, so ten rows of height
    // show the whole list without scrolling.
    const TagItem tags[] = {{kKWTagWidth, 200},
                            {kKWTagHeight, static_cast<uintptr_t>(10 * kRow + 2)},
                            {TAG_DONE, 0}};
    gadget_->BuildUI(0, 0, 2, "", tags);
    EndPaletteKW(0, nullptr, nullptr);
    gadget_->SetInputContext(&context_);
    gadget_->EnableDragging(1);
  }
  void TearDown() override {
    // Teardown runs against the order of construction: the palette closes while its gadget exists,
    // and the gadget goes before the manager it refers to. The palette is null if SetUp stopped
    // early.
    if (palette_ != nullptr)
      ClosePaletteKW(palette_);
    gadget_.reset();
    manager_.reset();
    WorkspaceTreeTest::TearDown();
  }
  ZPFoldEntry* Row(ChannelHeader* channel) {
    return manager_->FindEntry(channel, static_cast<ZPFoldEntry*>(nullptr));
  }
  void Drag(ChannelHeader* from, ChannelHeader* to) {
    KWCDrawInfo info(gadget_->GetItem());
    GadMouseLineInfo a, b;
    // Both rows are measured before the press, so the drag runs between fixed points. A failed
    // ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(gadget_->GetLineInfo(&info, Row(from), &a, false));
    ASSERT_TRUE(gadget_->GetLineInfo(&info, Row(to), &b, false));
    KWItem* item = gadget_->GetItem();
    const int32_t x0 = item->left + a.name.left + 2, y0 = item->top + a.name.top + kRow / 2;
    const int32_t x1 = item->left + b.name.left + 2, y1 = item->top + b.name.top + kRow / 2;
    InjectPointerKW(palette_, kKWPointerPress, x0, y0, kKWQualLeft);
    InjectPointerKW(palette_, kKWPointerMove, x1, y1, kKWQualLeft);
    InjectPointerKW(palette_, kKWPointerRelease, x1, y1, kKWQualLeft);
  }

  vandrel_test::FixedTextMetrics metrics_;
  AttachmentOwner owner_;
  ZPInputContext context_;
  OrderRecordingOperator* op_ = nullptr;
  std::vector<ChannelHeader*> folders_;
  std::unique_ptr<ZPFoldEntryListManager> manager_;
  std::unique_ptr<CountingListGad> gadget_;
  KWPalette* palette_ = nullptr;
};

TEST_F(ListGadChannelOrderTest, DropsGoInFrontOfTheTargetOrBehindItWhenMovingDown) {
  using Move = std::pair<ChannelHeader*, ChannelHeader*>;
  ChannelHeader* f = folders_[0];
  ChannelHeader* g = folders_[1];
  ChannelHeader* h = folders_[2];
  // Moving h up onto f records {h, f}. Moving f down onto g records g's next sibling, {f, h}.
  // Moving f onto h, which has no next sibling, records {f, null}. Dropping g on itself records
  // nothing.
  Drag(h, f);
  Drag(f, g);
  Drag(f, h);
  Drag(g, g);
  EXPECT_EQ(op_->moves, (std::vector<Move>{{h, f}, {f, h}, {f, nullptr}}))
      << "up: in front of the target; down: in front of its next sibling, or to the end; "
         "onto itself: nothing";
}

// A rebuild between the press and the drop leaves the dragged row behind: nothing moves.
TEST_F(ListGadChannelOrderTest, ARebuildDuringTheDragDropsNothing) {
  ChannelHeader* f = folders_[0];
  ChannelHeader* h = folders_[2];
  KWCDrawInfo info(gadget_->GetItem());
  GadMouseLineInfo a, b;
  ASSERT_TRUE(gadget_->GetLineInfo(&info, Row(h), &a, false));
  ASSERT_TRUE(gadget_->GetLineInfo(&info, Row(f), &b, false));
  KWItem* item = gadget_->GetItem();
  // These are plain pixel positions, so they remain usable after the rebuild even though the
  // entries they were measured from do not.
  const int32_t x0 = item->left + a.name.left + 2, y0 = item->top + a.name.top + kRow / 2;
  const int32_t x1 = item->left + b.name.left + 2, y1 = item->top + b.name.top + kRow / 2;
  InjectPointerKW(palette_, kKWPointerPress, x0, y0, kKWQualLeft);
  app_->GetNotificationManager().SendNotification(nullptr, kNotifyChannelStructure);
  app_->GetNotificationManager().ProcessNotifications();
  InjectPointerKW(palette_, kKWPointerMove, x1, y1, kKWQualLeft);
  // The pointer is over f, a draggable sibling that would be a valid target for h. It is refused
  // because the dragged row was forgotten in the rebuild, and the release then asks for no move.
  EXPECT_EQ(gadget_->GetDropTarget(), nullptr);
  InjectPointerKW(palette_, kKWPointerRelease, x1, y1, kKWQualLeft);
  EXPECT_TRUE(op_->moves.empty());
}

}  // namespace
