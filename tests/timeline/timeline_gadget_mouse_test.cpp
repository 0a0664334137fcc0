// The timeline gadget's interaction, with pointer events injected into its palette: the
// gestures on empty space, automatic scrolling at the edges, the contextual menus and their
// commands, and the in-place expression editing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/expression.h"
#include "channels/marker_list.h"
#include "core/undo_manager.h"
#include "palettes/presets.h"
#include "platform/kw/menu.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/palette.h"
#include "tests/timeline/timeline_fixture.h"
#include "timeline/action_handler.h"
#include "timeline/expression_editor.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"
#include "timeline/timeline_input_context.h"
#include "viewer/view_manager.h"

namespace {

using Node = TimelineSelectionNode;

int32_t Count(const ZPMarkerList& list) {
  return static_cast<int32_t>(std::distance(list.GetBegin(), list.GetEnd()));
}

// What the contextual-menu hook saw, and the command it answers.
struct MouseMenuSink {
  static inline int32_t shown = 0;
  static inline std::vector<std::string> texts;   // top-level items, "-" for separators
  static inline std::vector<std::string> submenu;  // the first submenu's items
  static inline uint32_t answer = 0;
  static uint32_t Hook(KWMenu* menu) {
    ++shown;
    texts.clear();
    submenu.clear();
    for (const auto& item : menu->items) {
      texts.push_back(item->separator ? "-" : item->text);
      if (item->isMenu && submenu.empty())
        for (const auto& sub : item->items) submenu.push_back(sub->text);
    }
    return answer;
  }
};

class TimelineGadgetMouseTest : public TimelineTreeTest {
 protected:
  static constexpr int32_t kRows = 22;
  static constexpr int32_t kWidth = 404;

  void SetUp() override {
    TimelineTreeTest::SetUp();
    if (HasFatalFailure()) return;
    rows_->UnfoldAll();
    list_ = std::make_unique<CountingListGad>(nullptr, 2, *rows_);
    gadget_ = std::make_unique<TLTimelineGadget>(nullptr, 1, timeline_);
    palette_ = InitPaletteKW("Timeline", nullptr);
    const int32_t height = kRows * kRow + 2;
    const TagItem listTags[] = {{kKWTagWidth, 160u},
                                {kKWTagHeight, static_cast<uintptr_t>(height)},
                                {TAG_DONE, 0}};
    list_->BuildUI(0, 0, 2, "", listTags);
    timeline_->rowsGadget = list_.get();
    const TagItem tags[] = {{kKWTagWidth, static_cast<uintptr_t>(kWidth)},
                            {kKWTagHeight, static_cast<uintptr_t>(height)},
                            {TAG_DONE, 0}};
    gadget_->BuildUI(2, 2, 2, "", tags);
    EndPaletteKW(0, nullptr, nullptr);
    ASSERT_NE(gadget_->GetItem(), nullptr);
    Keys(v1_, {3, 8, 14});
    timeline_->pixelsPerFrame = 10.0;
    timeline_->rulerStep = 10;
    timeline_->scroll = 0;
    SetTime(10.0);
    savedHook_ = SetContextMenuHookKW(&MouseMenuSink::Hook);
    MouseMenuSink::shown = 0;
    MouseMenuSink::answer = 0;
  }
  void TearDown() override {
    SetContextMenuHookKW(savedHook_);
    InfiniteMouseMovesKW(0);
    if (app_ && app_->GetViewManager()) app_->GetViewManager()->SetCurrentInputContext(nullptr);
    if (timeline_ != nullptr) timeline_->rowsGadget = nullptr;
    if (palette_ != nullptr) ClosePaletteKW(palette_);
    gadget_.reset();
    list_.reset();
    TimelineTreeTest::TearDown();
  }

  // Palette coordinates of bitmap point (x, y) of the gadget.
  int32_t PX(int32_t x) const {
    return gadget_->GetItem()->left + timeline_->leftMargin + x;
  }
  int32_t PY(int32_t y) const { return gadget_->GetItem()->top + timeline_->topMargin + y; }
  void Press(int32_t x, int32_t y, uint32_t q = kKWQualLeft) {
    InjectPointerKW(palette_, kKWPointerPress, PX(x), PY(y), q);
  }
  void Move(int32_t x, int32_t y, uint32_t q = kKWQualLeft) {
    InjectPointerKW(palette_, kKWPointerMove, PX(x), PY(y), q);
  }
  void Release(int32_t x, int32_t y, uint32_t q = kKWQualLeft) {
    InjectPointerKW(palette_, kKWPointerRelease, PX(x), PY(y), q);
  }
  // The bitmap y of `channel`'s key line.
  int32_t KeyY(ChannelHeader* channel) {
    return (rows_->GetEntryIndex(Row(channel)) - list_->TopEntry()) * timeline_->rowHeight +
           kTLKeyLineOffset;
  }
  // A spot of no row, below the last one.
  int32_t EmptyY() const { return (rows_->UnfoldedCount() - list_->TopEntry()) * timeline_->rowHeight + 4; }
  static ChannelData* Key(ChannelHeader* channel, int32_t n) {
    MinNode* node = channel->keys.lh_Head.ln_Succ;
    ChannelData* key = node->ln_Succ != nullptr ? static_cast<ChannelData*>(node) : nullptr;
    while (key != nullptr && n-- > 0) key = key->NextKey();
    return key;
  }
  // A range far longer than the view: a key of a visible row at frame 400.
  void LongRange() {
    Keys(v2_, {0, 400});
    RedrawTimeline(timeline_);
  }
  int32_t HitAt(int32_t x, int32_t y) {
    return TLBarHitTest(timeline_, x, y, 0, nullptr, nullptr, nullptr);
  }
  int32_t SelectedKeys() {
    int32_t count = 0;
    ChannelHeader* channel = nullptr;
    ChannelData* key = nullptr;
    Node* cursor = nullptr;
    while (TLNextSelectedKey(timeline_, &channel, &key, &cursor)) ++count;
    return count;
  }

  std::unique_ptr<CountingListGad> list_;
  std::unique_ptr<TLTimelineGadget> gadget_;
  KWPalette* palette_ = nullptr;
  KWContextMenuHook savedHook_ = nullptr;
};

// A double click on empty space moves the time to the frame under it; a pan drag (0x800)
// scrolls against the pointer and shows the open hand; a zoom drag (0x200) makes the moves
// unbounded until the release and widens the label spacing by the pointer's travel.
TEST_F(TimelineGadgetMouseTest, GesturesOnEmptySpace) {
  const int32_t y = EmptyY();
  const int32_t x = static_cast<int32_t>(frame_to_pixel(timeline_, 4));
  ASSERT_EQ(HitAt(x, y), kTLHitNothing);
  Press(x, y, kKWQualLeft | kKWQualDoubleClick);
  Release(x, y, kKWQualLeft);
  // The time manager keeps the time within its clip range: the fixture's is the one frame 0.
  KWTimeValue first{}, last{};
  app_->GetTimeManager()->GetClipRange(&first, &last);
  timeline_->UpdateCurrentFrame();
  EXPECT_EQ(timeline_->GetCurrentFrame(), std::min(4, static_cast<int32_t>(last.value)));
  EXPECT_NE(timeline_->GetCurrentFrame(), 10);

  LongRange();
  Press(100, y, kKWQualLeft | 0x800);
  EXPECT_TRUE(gadget_->IsPanning());
  EXPECT_EQ(gadget_->GetItem()->cursor, static_cast<uint32_t>(kKWCursorPan));
  Move(60, y, kKWQualLeft | 0x800);
  EXPECT_EQ(timeline_->scroll, 40);
  Release(60, y, kKWQualLeft | 0x800);
  EXPECT_FALSE(gadget_->IsPanning());
  EXPECT_EQ(gadget_->GetItem()->cursor, static_cast<uint32_t>(kKWCursorArrow2));

  const double before = timeline_->pixelsPerFrame;
  Press(100, y, kKWQualLeft | 0x200);
  EXPECT_TRUE(gadget_->IsZooming());
  EXPECT_EQ(GetInfiniteMouseMovesKW(), 1);
  Move(160, y, kKWQualLeft | 0x200);
  EXPECT_GT(timeline_->pixelsPerFrame, before);
  Release(160, y, kKWQualLeft | 0x200);
  EXPECT_EQ(GetInfiniteMouseMovesKW(), 0);
  EXPECT_FALSE(gadget_->IsZooming());
}

// A box from empty space over a key selects it at the release, after clearing the earlier
// selection; an edit status that changed is told (the band reports itself at the release).
TEST_F(TimelineGadgetMouseTest, RubberBandSelectsTheKeysItCovers) {
  app_->GetViewManager()->SetCurrentInputContext(timeline_->GetInputContext());
  TLAddSelectionNode(timeline_, v1_, Key(v1_, 0), Node::kKey);
  const int32_t keyX = static_cast<int32_t>(frame_to_pixel(timeline_, 8));
  const int32_t y = KeyY(v1_);
  ASSERT_EQ(HitAt(keyX - 15, y - 6), kTLHitNothing);
  Press(keyX - 15, y - 6);
  ASSERT_NE(gadget_->GetRubberBand(), nullptr);
  EXPECT_EQ(SelectedKeys(), 0);
  Move(keyX + 5, y + 4);
  Release(keyX + 5, y + 4);
  EXPECT_EQ(gadget_->GetRubberBand(), nullptr);
  ASSERT_EQ(SelectedKeys(), 1);
  EXPECT_NE(TLFindSelectionNode(timeline_, v1_, Key(v1_, 1), Node::kKey), nullptr);
}

// Dragging a box near the time area's edge scrolls on each tick by the distance past the
// point 15 pixels inside the edge, at most 30 pixels, and not past either end of the range.
TEST_F(TimelineGadgetMouseTest, EdgeScrollingOnTicks) {
  LongRange();
  const int32_t y = EmptyY();
  const int32_t right = timeline_->timeAreaLeft + timeline_->timeAreaWidth;
  struct Case {
    int32_t x;
    int32_t step;
  } cases[] = {{right - 20, 0}, {right - 14, 1}, {right - 5, 10}, {right + 15, 30},
               {right + 40, 30}, {right + 80, 0}};
  for (const Case& c : cases) {
    timeline_->scroll = 100;
    Press(right - 60, y);
    Move(c.x, y);
    const int32_t before = timeline_->scroll;
    InjectGadgetTickKW(palette_);
    EXPECT_EQ(timeline_->scroll - before, c.step) << "x " << c.x - right << " past the edge";
    Release(c.x, y);
  }
  // The left edge, and the guard at frame 0.
  timeline_->scroll = 100;
  Press(timeline_->timeAreaLeft + 60, y);
  Move(timeline_->timeAreaLeft + 5, y);
  InjectGadgetTickKW(palette_);
  EXPECT_EQ(timeline_->scroll, 90);
  Release(timeline_->timeAreaLeft + 5, y);
  timeline_->scroll = 0;
  Press(timeline_->timeAreaLeft + 60, y);
  Move(timeline_->timeAreaLeft + 5, y);
  InjectGadgetTickKW(palette_);
  EXPECT_EQ(timeline_->scroll, 0);
  Release(timeline_->timeAreaLeft + 5, y);
  // The guard at the last frame.
  FreeChannelKeys(v2_);
  RedrawTimeline(timeline_);
  ASSERT_LT(timeline_->endFrame, VisibleFrameCount(timeline_));
  timeline_->scroll = 0;
  Press(right - 60, y);
  Move(right + 15, y);
  InjectGadgetTickKW(palette_);
  EXPECT_EQ(timeline_->scroll, 0);
  Release(right + 15, y);
}

// The menu follows the last press: none on empty space or a bar, the key's with the
// interpolation submenu less its last preset, the marker's own items.
TEST_F(TimelineGadgetMouseTest, MenusPerHitCode) {
  for (const int32_t code : {kTLHitNothing, kTLHitSlide, kTLHitTrimIn}) {
    timeline_->lastHitCode = code;
    ShowTimelineContextMenu(gadget_.get());
  }
  EXPECT_EQ(MouseMenuSink::shown, 0);

  timeline_->lastHitCode = kTLHitKey;
  ShowTimelineContextMenu(gadget_.get());
  ASSERT_EQ(MouseMenuSink::shown, 1);
  ZPIPolPresets presets;
  int32_t count = 0, special = 0;
  uint32_t title = 0;
  presets.GetProperties(&count, &special, &title);
  EXPECT_EQ(static_cast<int32_t>(MouseMenuSink::submenu.size()), count - 1);
  EXPECT_EQ(MouseMenuSink::texts.back(), "Ease Both");
  EXPECT_EQ(MouseMenuSink::texts[3], GetStringKW(5054));  // Duplicate: keys only

  timeline_->lastHitCode = kTLHitExpression;
  ShowTimelineContextMenu(gadget_.get());
  EXPECT_TRUE(MouseMenuSink::submenu.empty());
  EXPECT_NE(std::find(MouseMenuSink::texts.begin(), MouseMenuSink::texts.end(), GetStringKW(5237)),
            MouseMenuSink::texts.end());

  timeline_->lastHitCode = kTLHitMarker;
  ShowTimelineContextMenu(gadget_.get());
  const std::vector<std::string> marker = {GetStringKW(5210), "-", GetStringKW(5211),
                                           GetStringKW(5212), "-", GetStringKW(5213),
                                           GetStringKW(5214)};
  EXPECT_EQ(MouseMenuSink::texts, marker);
}

// A right click on a key shows the key's menu once its release is handled; a right drag
// shows none.
TEST_F(TimelineGadgetMouseTest, ARightClickShowsTheMenuAndARightDragDoesNot) {
  const int32_t x = static_cast<int32_t>(frame_to_pixel(timeline_, 8));
  const int32_t y = KeyY(v1_);
  ASSERT_EQ(HitAt(x, y), kTLHitKey);
  Press(x, y, kKWQualRight);
  Release(x, y, kKWQualRight);
  EXPECT_EQ(MouseMenuSink::shown, 1);
  EXPECT_EQ(MouseMenuSink::texts.back(), "Ease Both");
  Press(x, y, kKWQualRight);
  Move(x + 20, y, kKWQualRight);
  Release(x + 20, y, kKWQualRight);
  EXPECT_EQ(MouseMenuSink::shown, 1);
}

// A preset chosen from the submenu sets every selected key's interpolation as one undo step.
TEST_F(TimelineGadgetMouseTest, InterpolationFromTheMenu) {
  TLAddSelectionNode(timeline_, v1_, Key(v1_, 0), Node::kKey);
  TLAddSelectionNode(timeline_, v1_, Key(v1_, 2), Node::kKey);
  ZPIPolPresets presets;
  double value = 0;
  const char* name = nullptr;
  uint32_t nameId = 0;
  int32_t flag = 0;
  ASSERT_TRUE(presets.GetPreset(1, &value, &name, &nameId, &flag));
  const auto before = Key(v1_, 0)->interpolation;
  ASSERT_NE(before, static_cast<uint16_t>(value));
  timeline_->lastHitCode = kTLHitKey;
  MouseMenuSink::answer = kTLMenuInterpolationPreset + 1;
  ShowTimelineContextMenu(gadget_.get());
  EXPECT_EQ(Key(v1_, 0)->interpolation, static_cast<uint16_t>(value));
  EXPECT_EQ(Key(v1_, 2)->interpolation, static_cast<uint16_t>(value));
  EXPECT_EQ(Key(v1_, 1)->interpolation, before);
  ASSERT_NE(app_->GetUndoManager()->GetLastEntry(), nullptr);
  EXPECT_STREQ(app_->GetUndoManager()->GetLastEntry()->GetName(), GetStringKW(5949));
  app_->GetUndoManager()->Undo();
  EXPECT_EQ(Key(v1_, 0)->interpolation, before);
}

// Eases flatten a key's handles two thirds of the way towards each neighbour it has; a side
// without a neighbour keeps its weight; one undo puts the keys back.
TEST_F(TimelineGadgetMouseTest, EasesTowardsTheNeighbours) {
  for (ChannelData* key = Key(v1_, 0); key != nullptr; key = key->NextKey())
    key->interpolation = kIpolBezier;
  RecalcChannelCoeffs(v1_);
  TLAddSelectionNode(timeline_, v1_, Key(v1_, 0), Node::kKey);
  TLAddSelectionNode(timeline_, v1_, Key(v1_, 1), Node::kKey);
  const float firstIn = Key(v1_, 0)->tanMul1;
  const float middleOut = Key(v1_, 1)->tanMul2;
  TimelineContextMenuCallback(gadget_.get(), kTLMenuEaseIn, 0);
  EXPECT_EQ(Key(v1_, 0)->tanMul1, firstIn);  // no key before the first
  EXPECT_EQ(Key(v1_, 1)->tanMul2, middleOut);  // Ease In leaves the out side
  // The middle key's in-handle: flat, two thirds of the 5 frames back (stored three times,
  // measured backwards, so positive: a negative one would put the handle after the key and
  // fold the curve's time back on itself).
  EXPECT_NEAR(Key(v1_, 1)->tanX1, 10.0, 1e-3);
  EXPECT_NEAR(Key(v1_, 1)->tanY1, 0.0, 1e-3);
  TimelineContextMenuCallback(gadget_.get(), kTLMenuEaseBoth, 0);
  EXPECT_NEAR(Key(v1_, 1)->tanX2, 12.0, 1e-3);
  EXPECT_NEAR(Key(v1_, 1)->tanY2, 0.0, 1e-3);
  EXPECT_NEAR(Key(v1_, 0)->tanX2, 10.0, 1e-3);
  EXPECT_STREQ(app_->GetUndoManager()->GetLastEntry()->GetName(), GetStringKW(5947));
  EXPECT_TRUE(timeline_->graphKeyList.empty());
}

// Keys at the two ends of the frame range are 2^32 - 1 frames apart: eased from the key's
// menu (a right click on each, the view zoomed out to show both), each handle still reaches
// two thirds of the way towards the other key, forwards.
TEST_F(TimelineGadgetMouseTest, EasesKeysAtTheEndsOfTheFrameRange) {
  constexpr int32_t kFirst = std::numeric_limits<int32_t>::min();
  constexpr int32_t kLast = std::numeric_limits<int32_t>::max();
  Keys(v1_, {kFirst, kLast});
  for (ChannelData* key = Key(v1_, 0); key != nullptr; key = key->NextKey())
    key->interpolation = kIpolBezier;
  RecalcChannelCoeffs(v1_);
  timeline_->pixelsPerFrame = 300.0 / 4294967295.0;
  timeline_->scroll = static_cast<int32_t>(std::lround(kFirst * timeline_->pixelsPerFrame)) - 20;
  RedrawTimeline(timeline_);
  const auto rightClick = [&](int32_t frame, uint32_t command) {
    const auto x = static_cast<int32_t>(frame_to_pixel(timeline_, frame));
    const int32_t y = KeyY(v1_);
    ASSERT_EQ(HitAt(x, y), kTLHitKey) << frame;
    MouseMenuSink::answer = command;
    Press(x, y, kKWQualRight);
    Release(x, y, kKWQualRight);
  };
  rightClick(kFirst, kTLMenuEaseOut);
  rightClick(kLast, kTLMenuEaseIn);
  EXPECT_EQ(MouseMenuSink::shown, 2);
  const double reach = 2.0 * 4294967295.0;
  EXPECT_NEAR(Key(v1_, 0)->tanX2, reach, reach * 1e-3);
  EXPECT_NEAR(Key(v1_, 1)->tanX1, reach, reach * 1e-3);
  EXPECT_NEAR(Key(v1_, 0)->tanY2, 0.0, 1e-3);
  EXPECT_NEAR(Key(v1_, 1)->tanY1, 0.0, 1e-3);
}

// A right click on a marker, as the platform delivers it (press, release, then the menu),
// gives the menu's command the marker under the pointer although the release let go of it;
// the command records the folder's markers first, so one undo gives them back. A command that
// finds no marker or folder does nothing.
TEST_F(TimelineGadgetMouseTest, MarkerCommandsActOnTheRightClickedMarkerInOneUndoStep) {
  b_->trims[fb_] = TrimInfo{0, 0, 30, 0, 30};
  fb_->SetCanAddMarkers(1, 0);
  ZPMarkerList* markers = fb_->GetMarkerList();
  ASSERT_NE(markers, nullptr);
  const KWCShdPtr<ZPMarker> first = markers->AddMarker(12.0);
  markers->AddMarker(20.0);
  RedrawTimeline(timeline_);
  const int32_t row = rows_->GetEntryIndex(Row(fb_)) - list_->TopEntry();
  const int32_t y = row * timeline_->rowHeight + timeline_->rowHeight - 11;
  // An undo puts copies back: the marker is found by its time each time.
  const auto rightClick = [&](double time, uint32_t command) {
    const KWCShdPtr<ZPMarker> marker = fb_->GetMarkerList()->GetMarker(time);
    ASSERT_TRUE(marker);
    const auto x = static_cast<int32_t>(frame_to_pixel(timeline_, time));
    ZPMarker* hit = nullptr;
    ASSERT_EQ(TLBarHitTest(timeline_, x, y, 0, nullptr, nullptr, &hit), kTLHitMarker);
    ASSERT_EQ(hit, marker.get());
    MouseMenuSink::answer = command;
    Press(x, y, kKWQualRight);
    Release(x, y, kKWQualRight);
  };

  ZPUndoManager* undo = app_->GetUndoManager();
  rightClick(20.0, kTLMenuRemoveMarker);
  EXPECT_EQ(MouseMenuSink::shown, 1);
  ASSERT_EQ(Count(*markers), 1);
  EXPECT_EQ(markers->GetBegin()->get(), first.get());
  EXPECT_STREQ(undo->GetLastEntry()->GetName(), GetStringKW(5959));
  EXPECT_FALSE(timeline_->markerHit.IsHit());
  undo->Undo();
  EXPECT_EQ(Count(*fb_->GetMarkerList()), 2);

  rightClick(12.0, kTLMenuRemoveAllMarkers);
  EXPECT_EQ(Count(*fb_->GetMarkerList()), 0);
  undo->Undo();
  EXPECT_EQ(Count(*fb_->GetMarkerList()), 2);

  timeline_->markerHit.Clear();
  const int32_t steps = undo->GetUndoList().Entries();
  for (const uint32_t command : {kTLMenuRemoveMarker, kTLMenuRemoveAllMarkers,
                                 kTLMenuLockMarkers, kTLMenuUnlockMarkers, kTLMenuMarkerDialog})
    EXPECT_NO_THROW(TimelineContextMenuCallback(gadget_.get(), command, 0)) << command;
  EXPECT_EQ(Count(*fb_->GetMarkerList()), 2);
  EXPECT_EQ(undo->GetUndoList().Entries(), steps);
}

// A palette that is also the action handler, as the timeline palette is.
class MouseHandlerPalette : public KWCPalette, public TLActionHandler {
 public:
  explicit MouseHandlerPalette(Timeline* timeline)
      : KWCPalette("Handler", 100, 100), TLActionHandler(timeline) {}
};

// The editor's text becomes the expression's script without its trailing spaces, as one undo
// step; a cancel forgets the rows; a palette without a handler takes nothing.
TEST_F(TimelineGadgetMouseTest, CellEditorCommitAndCancel) {
  v2_->CreateExpression();
  MouseHandlerPalette host(timeline_);
  TLTimelineGadget gadget(&host, 3, timeline_);
  gadget.PrepareEditor(Row(v2_));
  EXPECT_EQ(host.GetRowToEdit(), Row(v2_));
  gadget.CellValueChanged(nullptr, "time * 2   ");
  KWCString script;
  v2_->GetExpression()->GetScript(script);
  EXPECT_STREQ(script.Get(), "time * 2");
  EXPECT_EQ(host.GetRowToEdit(), nullptr);
  EXPECT_STREQ(app_->GetUndoManager()->GetLastEntry()->GetName(), GetStringKW(5237));

  host.SetRowToEdit(Row(v2_));
  host.SetEditedRow(Row(v2_));
  gadget.CellValueCanceled(nullptr, nullptr);
  EXPECT_EQ(host.GetRowToEdit(), nullptr);
  EXPECT_EQ(host.GetEditedRow(), nullptr);

  const ZPUndoEntry* last = app_->GetUndoManager()->GetLastEntry();
  gadget_->CellValueChanged(nullptr, "1");
  EXPECT_EQ(app_->GetUndoManager()->GetLastEntry(), last);
}

}  // namespace

namespace {

// A click on the expression text of a selected row readies the palette's editor over the row
// with the script, and the editor opens on the third of the gadget's ticks after the release,
// however many ticks the gadget counted before; a move before the release disarms.
TEST_F(TimelineGadgetMouseTest, AClickOnASelectedExpressionOpensItsEditorThreeTicksLater) {
  const KWCString script("frame * 2");
  ASSERT_EQ(v2_->CreateExpression(&script), 1);
  MouseHandlerPalette host(timeline_);
  auto gadget = std::make_unique<TLTimelineGadget>(&host, 3, timeline_);
  KWPalette* palette = InitPaletteKW("Timeline", nullptr);
  const TagItem tags[] = {{kKWTagWidth, static_cast<uintptr_t>(kWidth)},
                          {kKWTagHeight, static_cast<uintptr_t>(kRows * kRow + 2)},
                          {TAG_DONE, 0}};
  gadget->BuildUI(2, 2, 2, "", tags);
  EndPaletteKW(0, nullptr, nullptr);
  ASSERT_EQ(timeline_->gadget, gadget.get());
  app_->GetViewManager()->SetCurrentInputContext(timeline_->GetInputContext());
  rows_->DeselectAll(false);
  rows_->SelectEntry(Row(v2_), false, false);
  RedrawTimeline(timeline_);
  const int32_t x = timeline_->timeAreaLeft + 20;
  const int32_t y = KeyY(v2_);
  ASSERT_EQ(HitAt(x, y), kTLHitExpression);
  const auto at = [&](int32_t action, int32_t px, uint32_t q) {
    InjectPointerKW(palette, action, gadget->GetItem()->left + timeline_->leftMargin + px,
                    gadget->GetItem()->top + timeline_->topMargin + y, q);
  };

  // Ticks counted while a row waited for its editor before.
  host.SetRowToEdit(Row(v1_));
  for (int32_t i = 0; i < 5; ++i) gadget->TickPendingEdit();
  host.SetRowToEdit(nullptr);
  const int32_t counted = gadget->GetTickCount();
  ASSERT_GE(counted, 5);

  at(kKWPointerPress, x, kKWQualLeft);
  EXPECT_EQ(host.GetRowToEdit(), Row(v2_));
  EXPECT_STREQ(host.GetEditText().Get(), "frame * 2");
  at(kKWPointerRelease, x, kKWQualLeft);
  EXPECT_EQ(host.GetArmedTick(), counted + 3);
  // No gadget is pressed now: the ticks come through the palette's periodic event.
  InjectGadgetTickKW(palette);
  EXPECT_EQ(gadget->GetTickCount(), counted);
  for (int32_t tick = 1; tick <= 3; ++tick) {
    EXPECT_EQ(host.GetEditor(), nullptr) << tick;
    gadget->TickPendingEdit();
  }
  ASSERT_NE(host.GetEditor(), nullptr);
  EXPECT_TRUE(host.GetEditor()->IsEditing());
  EXPECT_EQ(host.GetEditor()->GetRow(), Row(v2_));
  EXPECT_EQ(host.GetEditor()->GetValue(), "frame * 2");
  host.GetEditor()->PressKey(kKWPalKeyEscape, 0);

  // A drag from the text arms nothing.
  at(kKWPointerPress, x, kKWQualLeft);
  at(kKWPointerMove, x + 30, kKWQualLeft);
  at(kKWPointerRelease, x + 30, kKWQualLeft);
  EXPECT_EQ(host.GetArmedTick(), 0);
  EXPECT_EQ(host.GetRowToEdit(), nullptr);

  ClosePaletteKW(palette);
  gadget.reset();
  timeline_->gadget = gadget_.get();
}

}  // namespace
