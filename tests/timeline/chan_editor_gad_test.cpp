#include "timeline/chan_editor_gad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "core/undo_manager.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/item.h"
#include "timeline/axis.h"
#include "tests/channels/channel_fixture.h"

namespace {

// Reaches the plot and the curve drawing.
class PlotEditor : public ZPChanEditorGad {
 public:
  using ZPChanEditorGad::ZPChanEditorGad;
  using ZPChanEditorGad::draw_channel;
  using ZPChanEditorGad::add_keypoint;
  using ZPChanEditorGad::BuildKeypointLabel;
  using ZPChanEditorGad::draw_channel_tangents;
  using ZPChanEditorGad::change_cursor;
  using ZPChanEditorGad::send_linked_channel_notification;
  using ZPChanEditorGad::get_hit_code;
  using ZPChanEditorGad::move_key;
  ChannelData* HitKey() const { return hitKey_; }
  void SetHitKey(ChannelData* key) { hitKey_ = key; }
  ZPChannel* Active() const { return active_ ? active_->channel : nullptr; }
  void on_channel_changed(ZPChannel* channel, bool final) override {
    notified.push_back({channel, final});
  }
  std::vector<std::pair<ZPChannel*, bool>> notified;
  using ZPChanEditorGad::x_value_to_pixel;
  using ZPChanEditorGad::y_value_to_pixel;
  void SetPlot(long left, long top, long width, long height) {
    plot_ = {left, top, width, height};
    XAxis().SetViewLength(static_cast<int32_t>(width));
    YAxis().SetViewLength(static_cast<int32_t>(height));
  }
};

// Two keyed channels of one operator, shown in a curve editor without a palette.
class ChanEditorGadTest : public ChannelHostTest {
 protected:
  void SetUp() override {
    ChannelHostTest::SetUp();
    info_.min = -std::numeric_limits<double>::infinity();
    info_.max = std::numeric_limits<double>::infinity();
    info_.valueMul = 1;
    op_ = std::make_unique<RootedOperator>(1);
    a_ = new ZPChannel(&op_->root, "a", &aValue_, &info_, 1, 2);
    a_->SetDynamicAllocation(1);  // the folder frees it
    b_ = new ZPChannel(&op_->root, "b", &bValue_, &info_, 1, 3);
    b_->SetDynamicAllocation(1);  // the folder frees it
    for (int32_t frame : {10, 0, 20})
      a_->InsertKeyframe(frame, frame, 1, 0, 0);
    b_->InsertKeyframe(5, 1, 1, 0, 0);
    editor_ = std::make_unique<PlotEditor>(nullptr, 7);
  }
  void TearDown() override {
    editor_.reset();
    op_.reset();
    ChannelHostTest::TearDown();
  }

  std::vector<int32_t> SelectedFrames() {
    std::vector<int32_t> frames;
    ZPChannel* channel = nullptr;
    ChannelData* key = nullptr;
    for (bool more = editor_->GetFirstSelected(channel, key); more;
         more = editor_->GetNextSelected(channel, key))
      frames.push_back(channel == a_ ? key->frame : 1000 + key->frame);
    return frames;
  }

  ChannelInfo info_{};
  double aValue_ = 0;
  double bValue_ = 0;
  double farValue_ = 0;
  // Value storage of channels a test makes, freed after the folder that frees them.
  std::vector<std::unique_ptr<double>> values_;
  std::unique_ptr<RootedOperator> op_;
  ZPChannel* a_ = nullptr;
  ZPChannel* b_ = nullptr;
  std::unique_ptr<PlotEditor> editor_;
};

TEST_F(ChanEditorGadTest, RecordsKeepDrawingOrder) {
  editor_->AddChannel(nullptr, 1);
  editor_->AddChannel(a_, 0xFF0000);
  editor_->AddChannel(b_, 0x00FF00);
  // Added at the front: b is drawn first.
  ASSERT_EQ(editor_->GetRecords().size(), 2u);
  EXPECT_EQ(editor_->get_first_channel(), b_);
  editor_->MakeChannelActive(b_);
  EXPECT_EQ(editor_->GetRecords().back().channel, b_);
  editor_->ChangeChannelColor(b_, 0x0000FF);
  EXPECT_EQ(editor_->GetRecords().back().colour, 0x0000FFu);
  editor_->RemoveChannel(a_);
  EXPECT_EQ(editor_->get_first_channel(), b_);
  editor_->RemoveChannel(a_);  // not shown: nothing happens
  EXPECT_EQ(editor_->GetRecords().size(), 1u);
}

TEST_F(ChanEditorGadTest, SelectionsIterateByRecordThenFrame) {
  ZPChannel* channel = nullptr;
  ChannelData* key = nullptr;
  EXPECT_FALSE(editor_->GetFirstSelected(channel, key));  // no records
  editor_->AddChannel(a_, 1);
  editor_->AddChannel(b_, 2);
  editor_->SelectAll();
  EXPECT_EQ(SelectedFrames(), (std::vector<int32_t>{1005, 0, 10, 20}));
  editor_->SelectChannel(a_);
  EXPECT_EQ(SelectedFrames(), (std::vector<int32_t>{0, 10, 20}));
  editor_->MakeChannelActive(b_);
  editor_->SelectAll();
  EXPECT_EQ(SelectedFrames(), (std::vector<int32_t>{0, 10, 20, 1005}));
  editor_->SelectNone();
  EXPECT_TRUE(SelectedFrames().empty());
}

TEST_F(ChanEditorGadTest, DeletedKeysLeaveTheSelection) {
  editor_->AddChannel(a_, 1);
  editor_->SelectChannel(a_);
  // Deleted behind the editor's back; a key moved in place is re-sorted.
  a_->DeleteKeyframe(10);
  a_->GetKeyframe(0)->frame = 30;
  a_->GetKeyframe(20)->frame = 0;
  EXPECT_EQ(SelectedFrames(), (std::vector<int32_t>{0, 30}));
}

// The rows of column x that hold a drawn pixel.
std::vector<int32_t> DrawnRows(const KWNativeBitmap* bitmap, int32_t x) {
  std::vector<int32_t> rows;
  for (int32_t y = 0; y < bitmap->height; ++y)
    if (GetNativePixelKW(bitmap, x, y) != 0)
      rows.push_back(y);
  return rows;
}

TEST_F(ChanEditorGadTest, DeletingSelectedKeysIsOneUndoStep) {
  editor_->AddChannel(a_, 1);
  editor_->AddChannel(b_, 2);
  editor_->SelectAll();
  a_->DeleteKeyframe(20);  // stale by the time of the deletion
  editor_->DeleteSelectedKeypoints();
  EXPECT_EQ(a_->GetKeyframes().begin(), a_->GetKeyframes().end());
  EXPECT_EQ(b_->GetKeyframe(5), nullptr);
  EXPECT_TRUE(SelectedFrames().empty());
  app_->GetUndoManager()->Undo();
  EXPECT_NE(a_->GetKeyframe(0), nullptr);
  EXPECT_NE(a_->GetKeyframe(10), nullptr);
  EXPECT_NE(b_->GetKeyframe(5), nullptr);
}

TEST_F(ChanEditorGadTest, DeletingLinkedSiblingsKeysDeletesEachOnce) {
  // c is linked to a: deleting a's key at a frame frees c's key there too, while c's record
  // still holds it selected.
  double cValue = 0;
  ZPChannel* c = new ZPChannel(&op_->root, "c", &cValue, &info_, 1, 5);
  c->SetDynamicAllocation(1);  // the folder frees it
  for (int32_t frame : {0, 10, 20, 30})
    c->InsertKeyframe(frame, 1, 1, 0, 0);
  a_->Link(0);
  c->Link(0);
  for (ZPChannel* first : {a_, c}) {
    SCOPED_TRACE(first == a_ ? "a's record first" : "c's record first");
    editor_->AddChannel(first == a_ ? c : a_, 1);
    editor_->AddChannel(first, 2);
    editor_->SelectAll();
    editor_->DeleteSelectedKeypoints();
    EXPECT_EQ(a_->GetKeyframes().begin(), a_->GetKeyframes().end());
    EXPECT_EQ(c->GetKeyframes().begin(), c->GetKeyframes().end());
    EXPECT_TRUE(SelectedFrames().empty());
    // One undo step brings every key back.
    app_->GetUndoManager()->Undo();
    for (int32_t frame : {0, 10, 20}) {
      EXPECT_NE(a_->GetKeyframe(frame), nullptr) << frame;
      EXPECT_NE(c->GetKeyframe(frame), nullptr) << frame;
    }
    EXPECT_NE(c->GetKeyframe(30), nullptr);
    editor_->RemoveChannel(a_);
    editor_->RemoveChannel(c);
  }
}

TEST_F(ChanEditorGadTest, AKeyWithNoFreeFrameInTheRangeStays) {
  // Range 0-0 with a key at 0: the key at 10 has nowhere to go, from either side.
  for (double target : {-4.0, 50.0, 3.0, 0.0}) {
    editor_->move_key(a_, a_->GetKeyframe(10), target, 0, 0);
    ASSERT_NE(a_->GetKeyframe(10), nullptr) << target;
  }
  // A range whose every frame is taken by other keys, and one without a whole frame.
  a_->InsertKeyframe(1, 1, 1, 0, 0);
  editor_->move_key(a_, a_->GetKeyframe(20), 0.6, 0, 1);
  editor_->move_key(a_, a_->GetKeyframe(20), 0.5, 0.2, 0.8);
  std::vector<int32_t> frames;
  for (auto& key : a_->GetKeyframes())
    frames.push_back(key.frame);
  EXPECT_EQ(frames, (std::vector<int32_t>{0, 1, 10, 20}));
  // With a frame free the key still reaches it, hopping over the taken ones.
  editor_->move_key(a_, a_->GetKeyframe(20), 0, 0, 2);
  frames.clear();
  for (auto& key : a_->GetKeyframes())
    frames.push_back(key.frame);
  EXPECT_EQ(frames, (std::vector<int32_t>{0, 1, 2, 10}));
}

TEST_F(ChanEditorGadTest, TheInputContextRunsTheEditCommands) {
  editor_->AddChannel(a_, 1);
  ZPChanEditorGadInCt* context = editor_->GetInputContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->GetEditStatus(), 0x38u);
  context->SelectAll();
  EXPECT_EQ(SelectedFrames(), (std::vector<int32_t>{0, 10, 20}));
  context->SelectNone();
  EXPECT_TRUE(SelectedFrames().empty());
  editor_->SelectChannel(a_);
  context->Delete();
  EXPECT_EQ(a_->GetKeyframes().begin(), a_->GetKeyframes().end());

  // A context handed in replaces the gadget's own and stays the caller's.
  ZPChanEditorGadInCt own(editor_.get());
  editor_->SetInputContext(nullptr);
  EXPECT_EQ(editor_->GetInputContext(), context);
  editor_->SetInputContext(&own);
  EXPECT_EQ(editor_->GetInputContext(), &own);
  editor_.reset();
}

TEST_F(ChanEditorGadTest, RenderLaysOutThePlotBesideTheAxes) {
  editor_->XAxis().SetRange(0, 20);
  editor_->YAxis().SetRange(0, 20);
  editor_->SetBackgroundColor(0x202020);
  editor_->AddChannel(a_, 0xFF0000);
  const KWNativeBitmap* drawn = editor_->Render(300, 200);
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->width, 298);
  EXPECT_EQ(drawn->height, 198);
  const KWRectT<long> plot = editor_->GetPlot();
  EXPECT_EQ(plot, (KWRectT<long>{40, 2, 256, 176}));
  EXPECT_EQ(editor_->XAxis().GetViewLength(), 256);
  EXPECT_GT(editor_->XAxis().GetStep(), 0);  // fitted at the first layout
  EXPECT_EQ(GetNativePixelKW(drawn, 297, 0), 0x202020u);
  EXPECT_EQ(editor_->Render(2, 2), nullptr);
}

TEST_F(ChanEditorGadTest, KeysAddedOnACurveKeepItsShapeAndLabelsShowDisplayUnits) {
  ChannelData* added = editor_->add_keypoint(a_, 5);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->frame, 5);
  EXPECT_NEAR(added->value, 5, 1e-9);  // on the line from (0, 0) to (10, 10)
  app_->GetUndoManager()->Undo();
  EXPECT_EQ(a_->GetKeyframe(5), nullptr);
  a_->SetAnimatable(0);
  EXPECT_EQ(editor_->add_keypoint(a_, 6), nullptr);
  EXPECT_EQ(editor_->add_keypoint(nullptr, 6), nullptr);

  ChannelInfo shown = info_;
  shown.valueAdd = 1;
  shown.valueMul = 2;
  shown.valueScale = 10;
  shown.decDigits = 2;
  editor_->SetHitKey(a_->GetKeyframe(10));
  std::string label;
  EXPECT_DOUBLE_EQ(editor_->BuildKeypointLabel(&label, shown), 22);
  EXPECT_EQ(label, "(10.00, 220.00)");
  editor_->XAxis().SetDisplayScale(2.5);
  editor_->BuildKeypointLabel(&label, shown);
  EXPECT_EQ(label, "(25, 220.00)");
}

TEST_F(ChanEditorGadTest, LinkedSiblingsAreNotified) {
  double cValue = 0;
  ZPChannel* c = new ZPChannel(&op_->root, "c", &cValue, &info_, 1, 5);
  c->SetDynamicAllocation(1);  // the folder frees it
  a_->Link(0);
  c->Link(0);
  editor_->send_linked_channel_notification(a_, true);
  ASSERT_EQ(editor_->notified.size(), 1u);
  EXPECT_EQ(editor_->notified[0].first, c);
  EXPECT_TRUE(editor_->notified[0].second);
  editor_->send_linked_channel_notification(nullptr, true);
  EXPECT_EQ(editor_->notified.size(), 1u);
}

TEST_F(ChanEditorGadTest, CurvesFollowTheKeysInsideThePlot) {
  // 0–20 frames at 10 pixels a frame from x = 10; values 0–20 at 5 pixels a unit.
  editor_->XAxis().SetRange(0, 20);
  editor_->YAxis().SetRange(0, 20);
  editor_->SetPlot(10, 0, 201, 101);
  ASSERT_DOUBLE_EQ(editor_->XAxis().Scale(), 10);
  ASSERT_DOUBLE_EQ(editor_->YAxis().Scale(), 5);
  editor_->AddChannel(a_, 0xFFFFFF);
  std::unique_ptr<KWNativeBitmap, void (*)(KWNativeBitmap*)> bitmap(
      AllocNativeBitmapKW(32, 260, 120), FreeNativeBitmapKW);
  editor_->draw_channel(bitmap.get(), editor_->GetRecords().front());
  // Frame 5 (x = 60) at about value 5 (y = 75); nothing right of the plot's last column.
  const std::vector<int32_t> rows = DrawnRows(bitmap.get(), 60);
  ASSERT_FALSE(rows.empty());
  EXPECT_GE(rows.front(), 70);
  EXPECT_LE(rows.back(), 80);
  EXPECT_TRUE(DrawnRows(bitmap.get(), 215).empty());

  // 1,000 pixels a frame over one 10,000-frame segment: only the plot's columns are walked,
  // and the curve still crosses the plot where the keys put it.
  ZPChannel* far = new ZPChannel(&op_->root, "far", &farValue_, &info_, 1, 4);
  far->SetDynamicAllocation(1);  // the folder frees it
  far->InsertKeyframe(0, 0, 1, 0, 0);
  far->InsertKeyframe(10000, 20, 1, 0, 0);
  editor_->RemoveChannel(a_);
  editor_->AddChannel(far, 0xFFFFFF);
  editor_->XAxis().SetRange(0, 10000);
  editor_->XAxis().SetStepSize(0.05);
  editor_->XAxis().Rescale(1000);
  ASSERT_DOUBLE_EQ(editor_->XAxis().Scale(), 1000);
  editor_->XAxis().PanTo(5000);
  FillBitmapKW(bitmap.get(), 0);
  editor_->draw_channel(bitmap.get(), editor_->GetRecords().front());
  const double expected = editor_->y_value_to_pixel(10.0, info_);  // halfway
  const std::vector<int32_t> middle = DrawnRows(bitmap.get(), 100);
  ASSERT_FALSE(middle.empty());
  EXPECT_NEAR(middle.front(), expected, 3);
}

// The curve drawn is the curve evaluated, whatever the kind of a segment's first key and
// however many keys: two keys make most kinds a line, three keys make most kinds a Bezier
// segment whose time runs along its own cubic, which the next key's eased handle bends; four
// keys keep each kind.
TEST_F(ChanEditorGadTest, TheCurveDrawnIsTheCurveEvaluatedForEveryKindAndKeyCount) {
  editor_->XAxis().SetRange(0, 20);
  editor_->SetPlot(10, 0, 201, 201);
  editor_->YAxis().ShowRange(-10, 30);
  std::unique_ptr<KWNativeBitmap, void (*)(KWNativeBitmap*)> bitmap(
      AllocNativeBitmapKW(32, 260, 220), FreeNativeBitmapKW);
  const std::vector<std::vector<std::pair<int32_t, double>>> keySets = {
      {{0, 0}, {20, 20}}, {{0, 0}, {12, 20}, {20, 2}}, {{0, 0}, {12, 20}, {16, 4}, {20, 16}}};
  uint32_t id = 100;
  for (const uint16_t kind :
       {kIpolConstant, kIpolLinear, kIpolCubic, kIpolCatMull, kIpolBezier, kIpolHermite}) {
    for (const auto& keys : keySets) {
      SCOPED_TRACE(::testing::Message() << "kind " << kind << ", " << keys.size() << " keys");
      values_.push_back(std::make_unique<double>(0.0));
      ZPChannel* c = new ZPChannel(&op_->root, "c", values_.back().get(), &info_, 1, id++);
      c->SetDynamicAllocation(1);  // the folder frees it
      for (const auto& [frame, v] : keys) c->InsertKeyframe(frame, v, 1, 0, 0);
      // The first key of the kind, the others Bezier with eased handles.
      c->SetDefaultInterpolation(kIpolBezier, 1);
      for (ChannelData& key : c->GetKeyframes()) key.tanMul1 = key.tanMul2 = 0.3f;
      c->GetKeyframe(0)->interpolation = kind;
      RecalcChannelCoeffs(c);
      editor_->AddChannel(c, 0xFFFFFF);
      FillBitmapKW(bitmap.get(), 0);
      editor_->draw_channel(bitmap.get(), editor_->GetRecords().front());
      for (const int32_t frame : {2, 4, 6, 9, 14, 18}) {
        const int32_t x = static_cast<int32_t>(std::lround(editor_->x_value_to_pixel(frame)));
        const double y = editor_->y_value_to_pixel(GetChannelValue(c, frame, 1), info_);
        const std::vector<int32_t> rows = DrawnRows(bitmap.get(), x);
        bool near = false;
        for (const int32_t row : rows) near = near || std::abs(row - y) <= 2.0;
        EXPECT_TRUE(near) << "frame " << frame << ": evaluated at y " << y << ", drawn from y "
                          << (rows.empty() ? -1 : rows.front()) << " to "
                          << (rows.empty() ? -1 : rows.back());
      }
      editor_->RemoveChannel(c);
    }
  }
}

TEST_F(ChanEditorGadTest, HitsTheBackRecordFirst) {
  editor_->XAxis().SetRange(0, 20);
  editor_->YAxis().SetRange(0, 20);
  editor_->SetPlot(10, 0, 201, 101);  // frame f at x = 10 + 10 f, value v at y = 101 - 5 v
  double cValue = 10;
  ZPChannel* flat = new ZPChannel(&op_->root, "c", &cValue, &info_, 1, 5);
  flat->SetDynamicAllocation(1);  // the folder frees it
  editor_->AddChannel(flat, 3);
  editor_->AddChannel(a_, 1);
  editor_->MakeChannelActive(a_);
  // a's key at frame 10 lies on c's line: the back record (a) answers.
  EXPECT_EQ(editor_->get_hit_code(110, 51), 2);
  EXPECT_EQ(editor_->HitKey(), a_->GetKeyframe(10));
  EXPECT_EQ(editor_->Active(), a_);
  EXPECT_EQ(editor_->get_hit_code(60, 76), 1);  // a's curve at frame 5
  editor_->MakeChannelActive(flat);
  EXPECT_EQ(editor_->get_hit_code(110, 53), 5);  // the keyless line, now on top
  EXPECT_EQ(editor_->Active(), flat);
  EXPECT_EQ(editor_->get_hit_code(60, 10), 0);

  // The cursor follows the hit; the event's position is one pixel off the bitmap's.
  KWItem item;
  KWCustomEvent event;
  event.item = &item;
  const struct {
    int32_t x, y;
    uint32_t modifiers;
    uint32_t cursor;
  } cases[] = {{111, 54, 0, kKWCursorSizeVer},   // the keyless line on top
               {61, 77, 0, kKWCursorPointing2},  // a's curve
               {61, 11, 0, kKWCursorArrow2}};
  for (const auto& c : cases) {
    event.x = c.x;
    event.y = c.y;
    event.modifiers = c.modifiers;
    editor_->change_cursor(&event);
    EXPECT_EQ(item.cursor, c.cursor) << c.x << "," << c.y;
  }
  editor_->MakeChannelActive(a_);
  event.x = 111;
  event.y = 52;
  event.modifiers = 0x800;
  editor_->change_cursor(&event);
  EXPECT_EQ(item.cursor, kKWCursorSizeHor);  // a's key, moved sideways
}

TEST_F(ChanEditorGadTest, HandlesLieOnTheTangentLineWithADisplayOffset) {
  editor_->XAxis().SetRange(0, 20);
  editor_->YAxis().SetRange(0, 20);
  editor_->SetPlot(10, 0, 201, 101);
  ChannelInfo shifted = info_;
  shifted.valueAdd = 5;
  double value = 0;
  ZPChannel* d = new ZPChannel(&op_->root, "d", &value, &shifted, 1, 6);
  d->SetDynamicAllocation(1);  // the folder frees it
  d->InsertKeyframe(0, 0, 1, 0, 0);
  d->InsertKeyframe(10, 0, 1, 0, 0);
  ChannelData* key = d->GetKeyframe(0);
  key->interpolation = kIpolBezier;
  key->tanX2 = 6;  // two frames, 20 pixels
  key->tanY2 = 6;  // two units, 10 pixels up
  editor_->AddChannel(d, 1);
  // Not selected: no handle.
  EXPECT_NE(editor_->get_hit_code(30, 66), 4);
  editor_->SelectChannel(d);
  // The key sits at show value 5 (y 76), its out handle at (30, 66); the line between them
  // is the handle's.
  EXPECT_EQ(editor_->get_hit_code(30, 66), 4);
  EXPECT_EQ(editor_->get_hit_code(20, 71), 4);
  EXPECT_EQ(editor_->get_hit_code(10, 76), 2);
  EXPECT_EQ(editor_->get_hit_code(20, 58), 0);

  // Drawn where they are hit: the green diamond on the handle, the selected key highlighted.
  std::unique_ptr<KWNativeBitmap, void (*)(KWNativeBitmap*)> bitmap(
      AllocNativeBitmapKW(32, 260, 120), FreeNativeBitmapKW);
  editor_->draw_channel_tangents(bitmap.get(), editor_->GetRecords().front());
  EXPECT_EQ(GetNativePixelKW(bitmap.get(), 30, 66), 0x00FF00u);
  EXPECT_EQ(GetNativePixelKW(bitmap.get(), 32, 66), 0x00FF00u);
  EXPECT_EQ(GetNativePixelKW(bitmap.get(), 11, 76), GetIndexedColorKW(kKWEnvColorHilight));
  // The second key has no handles of its own kind and is drawn in the highlight too.
  EXPECT_EQ(GetNativePixelKW(bitmap.get(), 110, 75), GetIndexedColorKW(kKWEnvColorHilight));
}

}  // namespace
