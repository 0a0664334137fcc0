#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/marker.h"
#include "channels/marker_list.h"
#include "core/undo_manager.h"
#include "palettes/ask_numeric.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/timeline/timeline_fixture.h"
#include "timeline/timeline.h"
#include "timeline/timeline_drag.h"
#include "timeline/timeline_geometry.h"

namespace {

using Node = TimelineSelectionNode;

size_t SelectionSize(Timeline* timeline) {
  size_t count = 0;
  for (MinNode* n = timeline->selectionList.lh_Head.ln_Succ; n->ln_Succ != nullptr; n = n->ln_Succ)
    ++count;
  return count;
}

// The timeline's rows in a list gadget of their own, frames 10 pixels apart from x = 15, and
// mouse gestures handed to the time-bar handler as the gadget hands them.
class TimelineDragTest : public TimelineTreeTest {
 protected:
  void SetUp() override {
    TimelineTreeTest::SetUp();
    if (HasFatalFailure()) return;
    rowsGadget_ = std::make_unique<CountingListGad>(nullptr, 2, *rows_);
    palette_ = InitPaletteKW("Rows", nullptr);
    const TagItem tags[] = {{kKWTagWidth, 200u},
                            {kKWTagHeight, static_cast<uintptr_t>(14 * kRow + 2)},
                            {TAG_DONE, 0}};
    rowsGadget_->BuildUI(0, 0, 2, "", tags);
    EndPaletteKW(0, nullptr, nullptr);
    timeline_->rowsGadget = rowsGadget_.get();
    timeline_->rowHeight = rowsGadget_->GetRowHeight();
    timeline_->timeAreaLeft = 0;
    timeline_->timeAreaWidth = 800;
    timeline_->pixelsPerFrame = 10.0;
    timeline_->scroll = 0;
    undo_ = app_->GetUndoManager();
    ASSERT_NE(undo_, nullptr);
  }
  void TearDown() override {
    if (timeline_ != nullptr) {
      ClearAllSelections(timeline_);
      timeline_->rowsGadget = nullptr;
    }
    if (palette_ != nullptr) ClosePaletteKW(palette_);
    rowsGadget_.reset();
    TimelineTreeTest::TearDown();
  }
  int32_t RowTop(ChannelHeader* channel) {
    return (rows_->GetEntryIndex(Row(channel)) - rowsGadget_->TopEntry()) * timeline_->rowHeight;
  }
  int32_t X(double frame) const {
    return static_cast<int32_t>(15 + timeline_->pixelsPerFrame * frame);
  }
  KWCustomEvent Event(uint16_t code, int32_t x, int32_t y, uint32_t modifiers) {
    KWCustomEvent event;
    event.code = code;
    event.x = x;
    event.y = y;
    event.modifiers = modifiers;
    return event;
  }
  // Press at (x, y), moves by `steps` pixels each, release; 0x80 on the moves and the release
  // once the pointer moved.
  void Drag(int32_t x, int32_t y, const std::vector<int32_t>& steps, uint32_t modifiers) {
    KWCustomEvent press = Event(108, x, y, modifiers);
    TimebarCustomFunc(&press);
    uint32_t moved = 0;
    for (const int32_t dx : steps) {
      x += dx;
      moved = 0x80;
      KWCustomEvent move = Event(109, x, y, modifiers | moved);
      move.dx = dx;
      TimebarCustomFunc(&move);
    }
    KWCustomEvent release = Event(107, x, y, modifiers | moved);
    TimebarCustomFunc(&release);
  }
  void Click(int32_t x, int32_t y, uint32_t modifiers) { Drag(x, y, {}, modifiers); }
  int32_t KeyY(ChannelHeader* channel) { return RowTop(channel) + kTLKeyLineOffset; }
  void SelectKeys(ChannelHeader* channel) {
    for (MinNode* n = channel->keys.lh_Head.ln_Succ; n->ln_Succ != nullptr; n = n->ln_Succ)
      TLAddEntrySelectionNode(timeline_, Row(channel), static_cast<ChannelData*>(n), Node::kKey)
          ->remainder = 0;
  }

  std::unique_ptr<CountingListGad> rowsGadget_;
  KWPalette* palette_ = nullptr;
  ZPUndoManager* undo_ = nullptr;
};

// Keys never overtake each other, whichever way they move; the remainders of a fractional
// rate add up over several moves.
TEST_F(TimelineDragTest, MovingSelectedKeysKeepsTheirOrder) {
  Keys(v1_, {10, 11, 12});
  SelectKeys(v1_);
  MoveSelectedKeys(timeline_, 3);
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{13, 14, 15}));
  MoveSelectedKeys(timeline_, -14);
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{-1, 0, 1}));
  EXPECT_TRUE(timeline_->GetPendingKeys().empty());

  for (MinNode* n = timeline_->selectionList.lh_Head.ln_Succ; n->ln_Succ != nullptr; n = n->ln_Succ)
    static_cast<Node*>(n)->remainder = 0.4;
  MoveSelectedKeys(timeline_, 0);  // nothing for no frames
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{-1, 0, 1}));
  MoveSelectedKeys(timeline_, 1);  // 1.4 rounds to 1, 0.4 carried
  MoveSelectedKeys(timeline_, 1);  // 1.4 again
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{1, 2, 3}));
}

// At a rate ratio of 1.25 (a normalised-time channel whose keys span 80 frames) five moves of
// one frame take the keys four of their own frames: the remainders add up.
TEST_F(TimelineDragTest, RemaindersAddUpAtAFractionalRate) {
  v1_->SetNormalizedTime(1);
  Keys(v1_, {0, 40, 80});
  ASSERT_DOUBLE_EQ(GetEntryTimeScale(Row(v1_)), 1.25);
  SelectKeys(v1_);
  std::vector<int32_t> firsts;
  for (int i = 0; i < 5; ++i) {
    MoveSelectedKeys(timeline_, 1);
    firsts.push_back(Frames(v1_).front());
  }
  EXPECT_EQ(firsts, (std::vector<int32_t>{1, 2, 2, 3, 4}));
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{4, 44, 84}));
  v1_->SetNormalizedTime(0);
}

// A stretch scales the keys' distances from the first key toward the dragged one; going left
// each key stops one frame after the one before it.
TEST_F(TimelineDragTest, StretchScalesAndStopsAtNeighbours) {
  Keys(v1_, {0, 10, 20});
  SelectKeys(v1_);
  StretchSelectedKeys(timeline_, 50, 20.0);
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{0, 13, 25}));
  StretchSelectedKeys(timeline_, -400, 25.0);
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{0, 1, 2}));
}

// Linked siblings' keys on one frame move together once: each selected twin is not moved a
// second time when its own turn comes.
TEST_F(TimelineDragTest, StretchMovesLinkedKeysOnce) {
  Keys(v1_, {0, 10, 20});
  Keys(v2_, {0, 10, 20});
  v1_->Link(0);
  v2_->Link(0);
  SelectKeys(v1_);
  SelectKeys(v2_);
  StretchSelectedKeys(timeline_, 50, 20.0);
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{0, 13, 25}));
  EXPECT_EQ(Frames(v2_), (std::vector<int32_t>{0, 13, 25}));
  StretchSelectedKeys(timeline_, -30, 25.0);
  EXPECT_EQ(Frames(v1_), Frames(v2_));
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{0, 11, 22}));
}

// A click on one of several selected keys leaves it alone selected; with 0x400 it deselects it;
// while the press activates the palette it replaces the selection.
TEST_F(TimelineDragTest, ClicksOnSelectedKeys) {
  Keys(v1_, {10, 20, 30});
  SelectKeys(v1_);
  Click(X(20), KeyY(v1_), 0x400);
  EXPECT_EQ(SelectionSize(timeline_), 2u);
  EXPECT_EQ(TLFindSelectionNode(timeline_, v1_, GetKeyframe(v1_, 20), Node::kKey), nullptr);

  Click(X(30), KeyY(v1_), 0x1);
  EXPECT_EQ(SelectionSize(timeline_), 2u);  // a time-bar click on a selected key keeps them

  TLGetDragState().activating = 1;
  Click(X(30), KeyY(v1_), 0x1);
  TLGetDragState().activating = 0;
  EXPECT_EQ(SelectionSize(timeline_), 1u);
  EXPECT_NE(TLFindSelectionNode(timeline_, v1_, GetKeyframe(v1_, 30), Node::kKey), nullptr);
  EXPECT_EQ(timeline_->draggedNode, nullptr);
}

// A key drag moves the selected keys by whole frames as one undo step; an expression channel
// and a time-locked channel keep their keys.
TEST_F(TimelineDragTest, KeyDragAndItsUndo) {
  Keys(v1_, {10, 20});
  Drag(X(10), KeyY(v1_), {12, 12, 10}, 0x1);  // 1.2, 1.4 and 1.4 round to one frame each
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{13, 20}));
  undo_->Undo();
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{10, 20}));

  v1_->LockTime(1);
  Drag(X(10), KeyY(v1_), {30}, 0x1);
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{10, 20}));
  v1_->LockTime(0);

  Keys(v2_, {10});
  const KWCString script("frame");
  ASSERT_EQ(v2_->CreateExpression(&script), 1);
  ClearAllSelections(timeline_);
  Node* node = TLAddEntrySelectionNode(timeline_, Row(v2_), GetKeyframe(v2_, 10), Node::kKey);
  timeline_->draggedNode = node;
  TLGetDragState().barFirstMove = 1;
  KWCustomEvent move = Event(109, X(13), KeyY(v2_), 0x81);
  move.dx = 30;
  TimebarCustomFunc(&move);
  EXPECT_EQ(Frames(v2_), (std::vector<int32_t>{10}));
  timeline_->draggedNode = nullptr;
}

// Slide with 0x400 snaps the bar's start to frame 0 within ten pixels; an in-handle never
// passes the out point nor, media-limited, the media start.
TEST_F(TimelineDragTest, BarSlideSnapsAndInHandleIsBounded) {
  SetTime(50.0);
  b_->trims[bar_] = {0, 10, 20, -30, 30};
  const int32_t y = RowTop(bar_) + 5;
  // At 4 pixels per frame ten pixels are 2.5 frames: a start 2 frames from 0 snaps there.
  timeline_->pixelsPerFrame = 4.0;
  Drag(X(15), y, {-16, -16}, 0x1 | 0x400);
  EXPECT_EQ(b_->trims[bar_].layerIn, 0);
  EXPECT_EQ(b_->trims[bar_].layerOut, 10);
  undo_->Undo();
  EXPECT_EQ(b_->trims[bar_].layerIn, 10);
  Drag(X(15), y, {-16, -16}, 0x1);
  EXPECT_EQ(b_->trims[bar_].layerIn, 2);
  Drag(X(5), y, {-12, -12}, 0x1 | 0x400);  // 3 frames away: too far to snap
  EXPECT_EQ(b_->trims[bar_].layerIn, -4);

  // Leftward drags of whole frames lose none.
  timeline_->pixelsPerFrame = 10.0;
  b_->trims[bar_] = {0, 10, 20, -30, 30};
  Drag(X(15), y, {-40, -40, -15}, 0x1);
  EXPECT_EQ(b_->trims[bar_].layerIn, 1);

  b_->trims[bar_] = {kTrimMediaLimited, 10, 20, 5, 30};
  const int32_t handle = timeline_->rowHeight - 5;
  Drag(X(10) - handle, y, {-100}, 0x1);
  EXPECT_EQ(b_->trims[bar_].layerIn, 5);
  Drag(X(5) - handle, y, {300}, 0x1);
  EXPECT_EQ(b_->trims[bar_].layerIn, 20);
}

// Graph mode: the keys as the graph drew them, and gestures handed to the graph handler.
class TimelineGraphDragTest : public TimelineDragTest {
 protected:
  // A drawn key at (x, y) with its handles 30 pixels either side.
  void Record(ChannelHeader* channel, ChannelData* key, int32_t x, double y) {
    auto record = std::make_unique<GraphKeyRecord>();
    record->flags = GraphKeyRecord::kKeyDrawn | GraphKeyRecord::kInHandleDrawn |
                    GraphKeyRecord::kOutHandleDrawn;
    record->keyX = x;
    record->keyY = y;
    record->inX = x - 30;
    record->inY = y;
    record->outX = x + 30;
    record->outY = y;
    record->entry = Row(channel);
    record->channel = channel;
    record->key = key;
    timeline_->graphKeyList.push_back(std::move(record));
  }
  void GraphDrag(int32_t x, int32_t y, const std::vector<std::pair<int32_t, int32_t>>& steps,
                 uint32_t modifiers) {
    KWCustomEvent press = Event(108, x, y, modifiers);
    GraphCustomFunc(&press);
    uint32_t moved = 0;
    for (const auto& [dx, dy] : steps) {
      x += dx;
      y += dy;
      moved = 0x80;
      KWCustomEvent move = Event(109, x, y, modifiers | moved);
      move.dx = dx;
      move.dy = dy;
      GraphCustomFunc(&move);
    }
    KWCustomEvent release = Event(107, x, y, modifiers | moved);
    GraphCustomFunc(&release);
  }
  void SetUp() override {
    TimelineDragTest::SetUp();
    if (HasFatalFailure()) return;
    timeline_->yScale = 10.0;
    timeline_->yTop = 5.0;
    timeline_->bitmapHeight = 100;
  }
  void TearDown() override {
    if (timeline_ != nullptr) timeline_->graphKeyList.clear();
    TimelineDragTest::TearDown();
  }
};

// A click on one of several selected keys leaves it alone selected; with 0x400 it goes.
TEST_F(TimelineGraphDragTest, ClicksSelect) {
  Keys(v1_, {10, 20, 30});
  SelectKeys(v1_);
  Record(v1_, GetKeyframe(v1_, 20), 215, 50);
  GraphDrag(215, 50, {}, 0x1 | 0x400);
  EXPECT_EQ(SelectionSize(timeline_), 2u);
  EXPECT_EQ(TLFindSelectionNode(timeline_, v1_, GetKeyframe(v1_, 20), Node::kKey), nullptr);
  SelectKeys(v1_);
  GraphDrag(215, 50, {}, 0x1);
  EXPECT_EQ(SelectionSize(timeline_), 1u);
  EXPECT_NE(TLFindSelectionNode(timeline_, v1_, GetKeyframe(v1_, 20), Node::kKey), nullptr);
}

// A value drag changes the selected values as one undo step and scrolls the graph with a
// value pushed above its top; 0x4 makes it a time drag, which a time-locked channel refuses.
TEST_F(TimelineGraphDragTest, ValueAndTimeDrags) {
  Keys(v1_, {10, 20});  // values 1 and 2
  rows_->SelectEntry(Row(v1_), false, false);  // the graph shows the selected rows
  ChannelData* key = GetKeyframe(v1_, 10);
  Record(v1_, key, 115, 45);
  GraphDrag(115, 45, {{0, -20}, {0, -30}}, 0x1);
  EXPECT_DOUBLE_EQ(key->value, 6.0);
  EXPECT_DOUBLE_EQ(timeline_->yTop, 6.0);
  undo_->Undo();
  EXPECT_DOUBLE_EQ(GetKeyframe(v1_, 10)->value, 1.0);

  ClearAllSelections(timeline_);
  timeline_->graphKeyList.clear();
  key = GetKeyframe(v1_, 10);
  Record(v1_, key, 115, 45);
  GraphDrag(115, 45, {{20, 0}, {15, 0}}, 0x1 | 0x4);
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{13, 20}));
  EXPECT_DOUBLE_EQ(key->value, 1.0);

  v1_->LockTime(1);
  GraphDrag(145, 45, {{50, 0}}, 0x1 | 0x4);
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{13, 20}));
  v1_->LockTime(0);
}

// A handle stays between 0.1 frame and three times the gap to its neighbour; with 0x400 a
// nearly level handle levels; the other slope follows unless 0x200 breaks them apart.
TEST_F(TimelineGraphDragTest, TangentLimitsLevellingAndUnifiedSlopes) {
  Keys(v1_, {0, 10, 20});
  rows_->SelectEntry(Row(v1_), false, false);
  ChannelData* key = GetKeyframe(v1_, 10);
  key->tanY1Add = key->tanY2Add = 0.0f;
  Record(v1_, key, 115, 45);
  GraphDrag(145, 45, {{1000, -15}}, 0x1);
  EXPECT_FLOAT_EQ(key->tanX2, 30.0f);
  EXPECT_NE(key->tanY2, 0.0f);
  EXPECT_FLOAT_EQ(key->tanY1Add, key->tanY2Add);
  GraphDrag(145, 45, {{-5000, 0}}, 0x1);
  EXPECT_FLOAT_EQ(key->tanX2, 0.1f);
  undo_->Undo();
  EXPECT_FLOAT_EQ(GetKeyframe(v1_, 10)->tanX2, 30.0f);
  key = GetKeyframe(v1_, 10);
  timeline_->graphKeyList.clear();
  Record(v1_, key, 115, 45);

  GraphDrag(145, 45, {{100, 2}}, 0x1 | 0x400);  // a few pixels off level
  EXPECT_NEAR(key->tanY2, 0.0f, 1e-5);

  const float in = key->tanY1Add;
  GraphDrag(145, 45, {{0, -40}}, 0x1 | 0x200);
  EXPECT_FLOAT_EQ(key->tanY1Add, in);
  EXPECT_NE(key->tanY2Add, in);
}

// 0x800 on a free frame of a marker row adds one marker there, one undo removes it; a marker
// moves by whole frames unless it is locked.
TEST_F(TimelineDragTest, MarkersAddAndMove) {
  b_->trims[fb_] = {0, 0, 60, 0, 60};
  fb_->SetCanAddMarkers(1, 0);
  ZPMarkerList* markers = fb_->GetMarkerList();
  ASSERT_NE(markers, nullptr);
  const int32_t y = RowTop(fb_) + 5;
  Click(X(30), y, 0x1 | 0x800);
  ASSERT_TRUE(markers->GetMarker(30.0));
  Click(X(30), y, 0x1 | 0x800);  // the frame holds one already
  undo_->Undo();
  EXPECT_FALSE(markers->GetMarker(30.0));

  KWCShdPtr<ZPMarker> marker = markers->AddMarker(40.0);
  Drag(X(40), y, {20, 11}, 0x1);
  EXPECT_EQ(marker->GetTime(), 43.0);
  undo_->Undo();
  EXPECT_TRUE(markers->GetMarker(40.0));

  marker = markers->GetMarker(40.0);
  marker->SetLock(1);
  Drag(X(40), y, {30}, 0x1);
  EXPECT_EQ(marker->GetTime(), 40.0);
}

// A double click on a key asks for its value: OK writes it into the key, Cancel changes
// nothing. A press on the key row between keys adds a key there; a press on a folder's
// summary key selects its descendants' keys on that frame.
double gAnswer = 0;
int32_t gAnswerOk = 0;
int32_t AnswerHook(const char*, ChannelHeader* a, ChannelHeader*, ChannelHeader*) {
  if (gAnswerOk && a != nullptr && a->value != nullptr) *a->value = gAnswer;
  return gAnswerOk;
}

TEST_F(TimelineDragTest, DoubleClickAsksAndPressesAddOrGatherKeys) {
  Keys(v1_, {10, 30});
  const ZPAskNumericHook before = SetAskNumericHookZP(&AnswerHook);
  gAnswer = 7.5;
  gAnswerOk = 0;
  Click(X(10), KeyY(v1_), 0x1 | 0x40);
  EXPECT_DOUBLE_EQ(GetKeyframe(v1_, 10)->value, 1.0);
  gAnswerOk = 1;
  Click(X(10), KeyY(v1_), 0x1 | 0x40);
  EXPECT_DOUBLE_EQ(GetKeyframe(v1_, 10)->value, 7.5);
  SetAskNumericHookZP(before);

  Click(X(20), KeyY(v1_), 0x1);
  EXPECT_EQ(Frames(v1_), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_NE(TLFindSelectionNode(timeline_, v1_, GetKeyframe(v1_, 20), Node::kKey), nullptr);
  EXPECT_EQ(SelectionSize(timeline_), 1u);

  Keys(sk_, {30});
  ClearAllSelections(timeline_);
  Click(X(30), KeyY(sf_), 0x1);
  EXPECT_NE(TLFindSelectionNode(timeline_, sk_, GetKeyframe(sk_, 30), Node::kKey), nullptr);
}

}  // namespace
