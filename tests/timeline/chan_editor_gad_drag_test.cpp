#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "channels/channel.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/channels/channel_fixture.h"
#include "timeline/axis.h"
#include "timeline/chan_editor_gad.h"
#include "viewer/view_manager.h"

namespace {

// Records what the editor tells its owner's subclass.
class DragEditor : public ZPChanEditorGad {
 public:
  using ZPChanEditorGad::ZPChanEditorGad;
  using ZPChanEditorGad::calc_tangent_point;
  using ZPChanEditorGad::place_keypoint_label;
  using ZPChanEditorGad::x_value_to_pixel;
  using ZPChanEditorGad::y_value_to_pixel;
  void on_channel_changed(ZPChannel* channel, bool final) override {
    if (final)
      finals.push_back(channel);
  }
  int32_t can_only_marquee_select_active_channel() override { return activeOnly; }
  ChannelData* add_keypoint(ZPChannel* channel, int32_t frame) override {
    return refuseKeys ? nullptr : ZPChanEditorGad::add_keypoint(channel, frame);
  }
  std::vector<ZPChannel*> finals;
  int32_t activeOnly = 0;
  bool refuseKeys = false;
};

// Channel a (keys 0, 10, 20, 30 on the line value = frame) and b (one key at frame 5, value
// 1) in a curve editor on a palette of its own; the x axis shows frames 0-40, the y axis
// values 0-40. Pointer input goes through the palette, and the palette's gadget events are
// recorded.
class ChanEditorDragTest : public ChannelHostTest {
 protected:
  static constexpr int32_t kWidth = 245;
  static constexpr int32_t kHeight = 125;

  void SetUp() override {
    ChannelHostTest::SetUp();
    info_.min = -std::numeric_limits<double>::infinity();
    info_.max = std::numeric_limits<double>::infinity();
    info_.valueMul = 1;
    info_.step = 1;
    op_ = std::make_unique<RootedOperator>(1);
    a_ = new ZPChannel(&op_->root, "a", &aValue_, &info_, 1, 2);
    a_->SetDynamicAllocation(1);  // the folder frees it
    b_ = new ZPChannel(&op_->root, "b", &bValue_, &info_, 1, 3);
    b_->SetDynamicAllocation(1);  // the folder frees it
    for (int32_t frame : {0, 10, 20, 30})
      a_->InsertKeyframe(frame, frame, 1, 0, 0);
    b_->InsertKeyframe(5, 1, 1, 0, 0);
    editor_ = std::make_unique<DragEditor>(nullptr, 7);
    editor_->XAxis().SetRange(0, 40);
    editor_->YAxis().SetRange(0, 40);
    editor_->AddChannel(b_, 0x0000FF);
    editor_->AddChannel(a_, 0xFF0000);
    editor_->MakeChannelActive(a_);
    palette_ = InitPaletteKW("Curves", nullptr);
    const TagItem tags[] = {{kKWTagWidth, kWidth}, {kKWTagHeight, kHeight}, {TAG_DONE, 0}};
    item_ = editor_->BuildUI(0, 0, 2, "", tags);
    EndPaletteKW(0, nullptr, nullptr);
    ASSERT_NE(item_, nullptr);
    palette_->user = this;
    palette_->routine = [](KWPaletteEvent* event) {
      if (event->type == kKWPalGadget)
        static_cast<ChanEditorDragTest*>(event->palette->user)->reasons_.push_back(event->reason);
      return int32_t{1};
    };
    editor_->Update();  // lays out the plot
  }
  void TearDown() override {
    if (palette_)
      ClosePaletteKW(palette_);
    editor_.reset();
    op_.reset();
    ChannelHostTest::TearDown();
  }

  // The palette point over (frame, value) of the plot.
  int32_t X(double frame) const {
    return item_->left + 1 + static_cast<int32_t>(std::lround(editor_->x_value_to_pixel(frame)));
  }
  int32_t Y(double value) const {
    return item_->top + 1 +
           static_cast<int32_t>(std::lround(editor_->y_value_to_pixel(value, info_)));
  }
  void Press(int32_t x, int32_t y, uint32_t modifiers = 0) {
    InjectPointerKW(palette_, kKWPointerPress, x, y, kKWQualLeft | modifiers);
  }
  void Move(int32_t x, int32_t y, uint32_t modifiers = 0) {
    InjectPointerKW(palette_, kKWPointerMove, x, y, kKWQualLeft | modifiers);
  }
  void Release(int32_t x, int32_t y, uint32_t modifiers = 0) {
    InjectPointerKW(palette_, kKWPointerRelease, x, y, kKWQualLeft | modifiers);
  }
  std::vector<int32_t> Frames(ZPChannel* channel) const {
    std::vector<int32_t> frames;
    for (auto& key : channel->GetKeyframes())
      frames.push_back(key.frame);
    return frames;
  }
  std::vector<int32_t> Selected() {
    std::vector<int32_t> frames;
    ZPChannel* channel = nullptr;
    ChannelData* key = nullptr;
    for (bool more = editor_->GetFirstSelected(channel, key); more;
         more = editor_->GetNextSelected(channel, key))
      frames.push_back(channel == a_ ? key->frame : 1000 + key->frame);
    return frames;
  }
  int32_t UndoEntries() const { return app_->GetUndoManager()->GetUndoList().Entries(); }

  ChannelInfo info_{};
  double aValue_ = 0;
  double bValue_ = 0;
  std::unique_ptr<RootedOperator> op_;
  ZPChannel* a_ = nullptr;
  ZPChannel* b_ = nullptr;
  std::unique_ptr<DragEditor> editor_;
  KWPalette* palette_ = nullptr;
  KWItem* item_ = nullptr;
  std::vector<uint32_t> reasons_;
};

TEST_F(ChanEditorDragTest, KeyDragWalksItsEventsAndRecordsUndoAtTheFirstMove) {
  // A click on a key without moving: events 1 then 3, and no undo.
  Press(X(10), Y(10));
  EXPECT_EQ(editor_->GetCurrentEvent(), 1);
  EXPECT_EQ(GetInfiniteMouseMovesKW(), 1);
  Release(X(10), Y(10));
  EXPECT_EQ(editor_->GetCurrentEvent(), 3);
  EXPECT_EQ(GetInfiniteMouseMovesKW(), 0);
  EXPECT_EQ(UndoEntries(), 0);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{10}));

  Press(X(10), Y(10));
  Move(X(12), Y(10));
  EXPECT_EQ(editor_->GetCurrentEvent(), 2);
  Move(X(14), Y(10));
  Release(X(14), Y(10));
  EXPECT_EQ(editor_->GetCurrentEvent(), 3);
  EXPECT_EQ(Frames(a_), (std::vector<int32_t>{0, 14, 20, 30}));
  EXPECT_EQ(UndoEntries(), 1);
  EXPECT_EQ(reasons_.back(), kKWReasonRelease);
  EXPECT_EQ(reasons_.size(), 6u);  // press and release, then press, two drags and release
  ASSERT_FALSE(editor_->finals.empty());
  EXPECT_EQ(editor_->finals.back(), a_);
  EXPECT_EQ(item_->pressed, 0);
  app_->GetUndoManager()->Undo();
  EXPECT_EQ(Frames(a_), (std::vector<int32_t>{0, 10, 20, 30}));

  // The press made the editor's context current; closing the palette takes it back, so that
  // no focus frame is drawn into the closed palette's item.
  ZPViewManager* views = ViewManagerZP();
  ASSERT_NE(views, nullptr);
  EXPECT_EQ(views->GetCurrentInputContext(), editor_->GetInputContext());
  ClosePaletteKW(palette_);
  palette_ = nullptr;
  EXPECT_EQ(views->GetCurrentInputContext(), nullptr);
}

TEST_F(ChanEditorDragTest, HoverShowsWhatAPressWouldGrabAndChangesNothing) {
  EXPECT_NE(item_->flags & kKWItemHoverMoves, 0u);
  const auto hover = [this](int32_t x, int32_t y) {
    InjectPointerKW(palette_, kKWPointerMove, x, y, 0);
    return item_->cursor;
  };
  EXPECT_EQ(hover(X(10), Y(10)), kKWCursorSizeVer);  // a key
  EXPECT_EQ(hover(X(15), Y(15)), kKWCursorPointing2);  // the curve between keys
  EXPECT_EQ(hover(X(25), Y(5)), kKWCursorArrow2);
  EXPECT_EQ(editor_->GetCurrentEvent(), 0);
  EXPECT_TRUE(reasons_.empty());
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(Frames(a_), (std::vector<int32_t>{0, 10, 20, 30}));
}

TEST_F(ChanEditorDragTest, DraggedKeysHopOverKeysAndStayInTheRange) {
  Press(X(10), Y(10));
  EXPECT_EQ(a_->GetKeyframe(30)->keyFlags & 0x1, 0);  // not a neighbour of the pressed key
  // Onto key 20: one past it, and its new neighbour holds its slopes.
  Move(X(20), Y(10));
  EXPECT_EQ(Frames(a_), (std::vector<int32_t>{0, 20, 21, 30}));
  EXPECT_EQ(a_->GetKeyframe(30)->keyFlags & 0x1, 0x1);
  // Beyond the range's end, then before its start: stopped at the ends, hopping off the keys
  // there.
  Move(X(45), Y(10));
  EXPECT_EQ(Frames(a_), (std::vector<int32_t>{0, 20, 30, 40}));
  Move(X(-5), Y(10));
  Release(X(-5), Y(10));
  EXPECT_EQ(Frames(a_), (std::vector<int32_t>{0, 1, 20, 30}));
  EXPECT_EQ(a_->GetKeyframe(1)->value, 10);
  // The release lets every held slope go.
  for (auto& key : a_->GetKeyframes())
    EXPECT_EQ(key.keyFlags & 0x1, 0) << key.frame;

  // A vertical drag moves the selected keys' values by the channel's step per axis unit.
  const int32_t y = Y(10);
  Press(X(1), y);
  Move(X(1), y - 10);
  Release(X(1), y - 10);
  EXPECT_NEAR(a_->GetKeyframe(1)->value, 10 + 10 / editor_->YAxis().Scale(), 1e-9);
}

// A key dragged past a neighbour: the key it lands beside holds its slopes, also when that key
// lies at the far end of the frame range, more frames away than an int32_t holds.
TEST_F(ChanEditorDragTest, AKeyLandingBesideAKeyAtTheEndOfTheFrameRangeHoldsItsSlopes) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    const char* what;
    double from, to;  // the plot's frames
    std::vector<int32_t> keys;
    int32_t dragged, onto;
    int32_t beside;
  };
  const Case cases[] = {
      {"later, beside the last frame", -40, 0, {-30, -20, kMax}, -30, -20, kMax},
      {"earlier, beside the first frame", 0, 40, {kMin, 20, 30}, 30, 20, kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    editor_->XAxis().SetRange(c.from, c.to);
    editor_->XAxis().PanTo(c.from);
    editor_->Update();
    while (a_->GetKeyframes().begin() != a_->GetKeyframes().end())
      a_->DeleteKeyframe(a_->GetKeyframes().begin()->frame);
    for (int32_t frame : c.keys)
      a_->InsertKeyframe(frame, 10, 1, 0, 0);
    Press(X(c.dragged), Y(10));
    Move(X(c.onto), Y(10));
    EXPECT_NE(a_->GetKeyframe(c.onto + (c.onto > c.dragged ? 1 : -1)), nullptr);
    ASSERT_NE(a_->GetKeyframe(c.beside), nullptr);
    EXPECT_EQ(a_->GetKeyframe(c.beside)->keyFlags & 0x1, 0x1);
    Release(X(c.onto), Y(10));
  }
}

TEST_F(ChanEditorDragTest, LinkedSiblingsKeysFollowADraggedKey) {
  double cValue = 0;
  ZPChannel* c = new ZPChannel(&op_->root, "c", &cValue, &info_, 1, 4);
  c->SetDynamicAllocation(1);  // the folder frees it
  for (int32_t frame : {0, 10, 20})
    c->InsertKeyframe(frame, 0, 1, 0, 0);
  a_->Link(0);
  c->Link(0);
  Press(X(10), Y(10));
  Move(X(14), Y(10));
  Release(X(14), Y(10));
  EXPECT_EQ(Frames(a_), (std::vector<int32_t>{0, 14, 20, 30}));
  EXPECT_EQ(Frames(c), (std::vector<int32_t>{0, 14, 20}));
  EXPECT_EQ(Frames(b_), (std::vector<int32_t>{5}));  // not linked
}

// With both linked channels' keys selected, each twin moves once, not once for its own
// channel and again for its sibling's.
TEST_F(ChanEditorDragTest, SelectedLinkedTwinsMoveOnce) {
  double cValue = 0;
  ZPChannel* c = new ZPChannel(&op_->root, "c", &cValue, &info_, 1, 4);
  c->SetDynamicAllocation(1);  // the folder frees it
  for (int32_t frame : {0, 10, 20})
    c->InsertKeyframe(frame, 0, 1, 0, 0);
  a_->Link(0);
  c->Link(0);
  editor_->AddChannel(c, 0x00FF00);
  editor_->SelectAll();
  Press(X(10), Y(10));
  Move(X(12), Y(10));
  Release(X(12), Y(10));
  EXPECT_EQ(Frames(a_), (std::vector<int32_t>{2, 12, 22, 32}));
  EXPECT_EQ(Frames(c), (std::vector<int32_t>{2, 12, 22}));
}

TEST_F(ChanEditorDragTest, TheDragLabelStaysInsideThePlot) {
  const KWRectT<long> plot = editor_->GetPlot();
  const struct {
    double kx, ky;
    int32_t x, y;
  } cases[] = {
      {100, 50, 75, 50},                                                    // centred
      {double(plot.left + plot.width), -10, int32_t(plot.left + plot.width - 51),
       int32_t(plot.top)},                                                  // right and above
      {0, 1000, int32_t(plot.left), int32_t(plot.top + plot.height - 15)},  // left and below
  };
  for (const auto& c : cases) {
    int32_t x = -1, y = -1;
    ASSERT_TRUE(editor_->place_keypoint_label(c.kx, c.ky, 50, 14, &x, &y));
    EXPECT_EQ(x, c.x) << c.kx;
    EXPECT_EQ(y, c.y) << c.ky;
  }
  int32_t x = 0, y = 0;
  EXPECT_FALSE(editor_->place_keypoint_label(std::nan(""), 0, 50, 14, &x, &y));
}

TEST_F(ChanEditorDragTest, KeysDragTogetherAndAToggledOffKeyMovesNothing) {
  editor_->SelectAll();
  // A press on a selected key keeps the selection: every key moves (b's key too).
  Press(X(10), Y(10));
  Move(X(12), Y(10));
  Release(X(12), Y(10));
  EXPECT_EQ(Frames(a_), (std::vector<int32_t>{2, 12, 22, 32}));
  EXPECT_EQ(Frames(b_), (std::vector<int32_t>{7}));
  // 0x400 on a selected key takes it out; the drag that follows moves nothing.
  Press(X(12), Y(10), kKWQualShift);
  Move(X(16), Y(10), kKWQualShift);
  Release(X(16), Y(10), kKWQualShift);
  EXPECT_EQ(Frames(a_), (std::vector<int32_t>{2, 12, 22, 32}));
  EXPECT_EQ(Selected(), (std::vector<int32_t>{1007, 2, 22, 32}));  // b is drawn first
}

TEST_F(ChanEditorDragTest, TheLiveMarqueeFollowsThePointer) {
  // Events 7, 8, 9; the marquee covers keys 10 and 20 of a, then shrinks back off key 20.
  Press(X(8), Y(25));
  EXPECT_EQ(editor_->GetCurrentEvent(), 7);
  Move(X(22), Y(5));
  EXPECT_EQ(editor_->GetCurrentEvent(), 8);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{10, 20}));
  Move(X(15), Y(5));
  EXPECT_EQ(Selected(), (std::vector<int32_t>{10}));
  Release(X(15), Y(5));
  EXPECT_EQ(editor_->GetCurrentEvent(), 9);
  EXPECT_EQ(editor_->GetMarquee().width, 0);

  // Toggling: a selected key leaves, an unselected one joins; shrinking away restores both.
  Press(X(8), Y(25), kKWQualShift);
  Move(X(22), Y(5), kKWQualShift);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{20}));
  Move(X(8) + 1, Y(25) - 1, kKWQualShift);
  EXPECT_EQ(Selected(), (std::vector<int32_t>{10}));
  Release(X(8) + 1, Y(25) - 1, kKWQualShift);

  // A plain click on empty space clears the selection.
  Press(X(35), Y(5));
  Release(X(35), Y(5));
  EXPECT_EQ(editor_->GetCurrentEvent(), 9);
  EXPECT_TRUE(Selected().empty());

  // Only the topmost channel, when the editor says so: b's key is left out.
  editor_->activeOnly = 1;
  Press(X(3), Y(12));
  Move(X(12), Y(0));
  EXPECT_EQ(Selected(), (std::vector<int32_t>{10}));
  Release(X(12), Y(0));
  editor_->activeOnly = 0;
  Press(X(3), Y(12));
  Move(X(12), Y(0));
  EXPECT_EQ(Selected(), (std::vector<int32_t>{1005, 10}));
  Release(X(12), Y(0));
}

TEST_F(ChanEditorDragTest, ACurveClickAddsAKeyAsItsOwnUndoStep) {
  Press(X(25), Y(25));
  EXPECT_EQ(editor_->GetCurrentEvent(), 16);
  EXPECT_EQ(UndoEntries(), 1);
  Release(X(25), Y(25));
  EXPECT_EQ(editor_->GetCurrentEvent(), 0);
  EXPECT_EQ(Frames(a_), (std::vector<int32_t>{0, 10, 20, 25, 30}));
  EXPECT_EQ(Selected(), (std::vector<int32_t>{25}));
  EXPECT_EQ(UndoEntries(), 1);
  // A channel that refuses the key leaves the press without effect.
  editor_->refuseKeys = true;
  const size_t reported = reasons_.size();
  Press(X(35), Y(30));
  EXPECT_EQ(editor_->GetCurrentEvent(), 0);
  Move(X(37), Y(30));
  Release(X(37), Y(30));
  EXPECT_EQ(editor_->GetCurrentEvent(), 0);
  EXPECT_EQ(reasons_.size(), reported);
  EXPECT_EQ(Frames(a_).size(), 5u);
}

TEST_F(ChanEditorDragTest, ZoomAndPanKeepTheirEvents) {
  const double scale = editor_->XAxis().Scale();
  Press(X(20), Y(35), kKWQualControl);
  EXPECT_EQ(editor_->GetCurrentEvent(), 10);
  Move(X(20) + 5, Y(35), kKWQualControl);
  EXPECT_EQ(editor_->GetCurrentEvent(), 11);
  Release(X(20) + 5, Y(35), kKWQualControl);
  EXPECT_EQ(editor_->GetCurrentEvent(), 12);
  EXPECT_GT(editor_->XAxis().Scale(), scale);
  // The zoom stays about its anchor: frame 20 remains inside the view.
  EXPECT_LE(editor_->XAxis().VisibleStart(), 20);
  EXPECT_GE(editor_->XAxis().VisibleEnd(), 20);

  const double pan = editor_->XAxis().GetPanOffset();
  Press(X(20), Y(35), kKWQualAlt);
  EXPECT_EQ(editor_->GetCurrentEvent(), 13);
  Move(X(20) - 10, Y(35), kKWQualAlt);
  EXPECT_EQ(editor_->GetCurrentEvent(), 14);
  Release(X(20) - 10, Y(35), kKWQualAlt);
  EXPECT_EQ(editor_->GetCurrentEvent(), 15);
  EXPECT_GT(editor_->XAxis().GetPanOffset(), pan);
}

// Key 10 of a Bezier channel with keys 0, 10 and 20, selected so that its handles show.
class ChanEditorTangentTest : public ChanEditorDragTest {
 protected:
  void SetUp() override {
    ChanEditorDragTest::SetUp();
    a_->DeleteKeyframe(30);
    a_->SetDefaultInterpolation(kIpolBezier, 1);
    a_->GetKeyframe(10)->value = 20;
    a_->RecalcChannelCoeffs();
    key_ = a_->GetKeyframe(10);
    editor_->SelectChannel(a_);
  }
  // The palette point of the key's handle on `which` side.
  void Handle(int32_t which, int32_t* x, int32_t* y) {
    double hx = 0, hy = 0;
    editor_->calc_tangent_point(*key_, info_, which, &hx, &hy);
    *x = item_->left + 1 + static_cast<int32_t>(std::lround(hx));
    *y = item_->top + 1 + static_cast<int32_t>(std::lround(hy));
  }
  ChannelData* key_ = nullptr;
};

TEST_F(ChanEditorTangentTest, HandlesStayBetweenTheirKeyAndItsNeighbour) {
  int32_t x = 0, y = 0;
  Handle(1, &x, &y);
  Press(x, y);
  EXPECT_EQ(editor_->GetCurrentEvent(), 4);
  EXPECT_EQ(UndoEntries(), 0);
  // Far left of its key: 0.1 frame after it.
  Move(X(2), y);
  EXPECT_EQ(editor_->GetCurrentEvent(), 5);
  EXPECT_EQ(UndoEntries(), 1);
  EXPECT_NEAR(key_->tanX2, 0.3, 1e-4);
  // Far right: not past the next key.
  Move(X(39), y);
  EXPECT_NEAR(key_->tanX2, 30, 1e-3);
  Move(X(38), y);
  Release(X(38), y);
  EXPECT_EQ(editor_->GetCurrentEvent(), 6);
  EXPECT_EQ(UndoEntries(), 1);
  // Joined at the press (both slopes equal): the in side followed.
  EXPECT_NEAR(key_->tanY1Add, key_->tanY2Add, 1e-5);
  EXPECT_EQ(key_->interpolation, kIpolBezier);
}

TEST_F(ChanEditorTangentTest, TheToggleModifierBreaksJoinedTangents) {
  const float inAddend = key_->tanY1Add;
  int32_t x = 0, y = 0;
  Handle(1, &x, &y);
  Press(x, y, kKWQualControl);
  EXPECT_EQ(editor_->GetCurrentEvent(), 4);
  Move(x, y - 20, kKWQualControl);
  Release(x, y - 20, kKWQualControl);
  EXPECT_NEAR(key_->tanY1Add, inAddend, 1e-5);
  EXPECT_GT(std::fabs(key_->tanY2Add - inAddend), 1e-3);
  // Now broken: a plain drag of the in handle leaves the out side alone.
  const float outAddend = key_->tanY2Add;
  Handle(0, &x, &y);
  Press(x, y);
  Move(x, y + 20);
  Release(x, y + 20);
  EXPECT_NEAR(key_->tanY2Add, outAddend, 1e-5);
}

}  // namespace
