// The tracker palette on a scripted source: contexts, the tracker set and its undo records,
// applying tracks to target objects, and the frame-by-frame analysis through the render queue.

#include "tracker/tracker_palette.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <functional>
#include <map>
#include <utility>
#include <memory>
#include <numbers>
#include <vector>

#include "channels/channel_folder.h"
#include "channels/channel_undo_item.h"
#include "core/descriptor_manager.h"
#include "core/preference_manager.h"
#include "core/undo_manager.h"
#include "document/route_desc.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/clock.h"
#include "platform/kw/files.h"
#include "platform/kw/menu.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/user_message.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "palettes/color_picker.h"
#include "palettes/custom_gadgets.h"
#include "render/file_browser_desc.h"
#include "platform/kw/rect.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/job.h"
#include "render/cache_entry.h"
#include "render/cache_manager.h"
#include "render/output_metrics.h"
#include "render/packet_request.h"
#include "render/process_manager.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/picture_compare.h"
#include "tests/support/test_operator.h"
#include "tracker/correlator.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_overlay.h"
#include "viewer/overlay.h"
#include "tracker/tracking_control.h"
#include "channels/point_channel.h"
#include "tests/support/test_view.h"
#include "viewer/point_picker_tool.h"
#include "viewer/time_manager.h"
#include "viewer/tool_manager.h"
#include "viewer/view_manager.h"

namespace {

constexpr double kPi = std::numbers::pi;

// A 32 × 32 square of band-limited texture on black, its centre moving along a curved path;
// the texture is evaluated at each pixel's centre relative to the square's, so the square
// moves by sub-pixel amounts without resampling.
class SquareOperator : public TestOperatorBase {
 public:
  SquareOperator(uint32_t id, ZPChannelFolder* root) : TestOperatorBase(id) { SetRootChannel(root); }

  static double CenterX(double t) { return 60.0 + 2.3 * t + 0.05 * t * t; }
  static double CenterY(double t) { return 50.0 + 1.7 * t - 0.04 * t * t; }

  void GetStaticFormat(ZPStaticFormat* format) override { format->frameRate = rate; }
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) override { return id->type == kPacketBitmap; }
  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc*) override {
    *out = ZPOutputMetrics{};
    out->width = width;
    out->height = height;
    if (singular) out->transform.Set(0, 0, 0.0);
  }
  void GetResultSub(ZPProcessControl*, const ZPResultDesc* request) override {
    const double t = request->GetNodeAdjustedTime().value;
    rendered.push_back(t);
    if (hook) std::exchange(hook, nullptr)();
    ZPCacheID id;
    KWCShdPtr<ZPCacheEntry>* slot = request->GetPacketRequest()->RemovePacket(kPacketBitmap, &id);
    if (!slot || failing) return;
    ZPOutputMetrics metrics;
    GetOutputMetricsSub(&metrics, request);
    KWCShdPtr<ZPBitmapCacheEntry> entry =
        GetCacheManager()->AllocBitmapCacheEntry(id, metrics, kwBitmapRGBA8);
    if (!entry) return;
    KWBitmap& bitmap = *entry->GetBitmap();
    const double cx = CenterX(t);
    const double cy = CenterY(t);
    for (int32_t y = 0; y < bitmap.height; ++y)
      for (int32_t x = 0; x < bitmap.width; ++x) {
        const double u = x + 0.5 - cx;
        const double v = y + 0.5 - cy;
        double value = 0.0;
        if (std::fabs(u) < 16.0 && std::fabs(v) < 16.0)
          value = 0.5 + 0.2 * std::sin(u / 2.1) * std::cos(v / 2.9) + 0.15 * std::sin((u + v) / 3.3);
        uint8_t* p = bitmap.data + y * bitmap.rowBytes + 4 * x;
        p[0] = p[1] = p[2] = static_cast<uint8_t>(std::lround(value * 255.0));
        p[3] = 255;
      }
    *slot = entry;
  }

  int32_t width = 200;
  int32_t height = 120;
  bool failing = false;
  bool singular = false;
  double rate = 30.0;
  std::function<void()> hook;  // run once inside the next render
  std::vector<double> rendered;
};

struct Keyed {
  bool hasX = false, hasY = false;
  double x = 0.0, y = 0.0;
  bool hasScale = false, hasRotation = false;
  double scaleX = 1.0, scaleY = 1.0, rotation = 0.0;
};

// A target object whose keys live in the test.
class FakeObject final : public ZPTrackerObject {
 public:
  FakeObject(ZPTrackerContext* context, int32_t index, double x, double y)
      : ZPTrackerObject(context), index(index), x(x), y(y) {}
  void GetName(char* text) override {
    const std::string name = "Point " + std::to_string(index + 1);
    name.copy(text, name.size());
    text[name.size()] = 0;
  }
  void GetTransform(double, double* ox, double* oy, double* sx, double* sy, double* r) override {
    if (ox) *ox = x;
    if (oy) *oy = y;
    if (sx) *sx = scale;
    if (sy) *sy = scale;
    if (r) *r = rotation;
  }
  int32_t SetTransform(double t, double* nx, double* ny, double* sx, double* sy,
                       double* r) override {
    Keyed& k = keys[t];
    if (nx) k.hasX = true, k.x = *nx;
    if (ny) k.hasY = true, k.y = *ny;
    if (sx && sy) k.hasScale = true, k.scaleX = *sx, k.scaleY = *sy;
    if (r) k.hasRotation = true, k.rotation = *r;
    return 1;
  }
  void RemoveKeys(double t, int32_t kind) override { removed.emplace_back(t, kind); }
  int32_t Backup(uint32_t, int32_t) override {
    ++backups;
    return 0;
  }
  void SetHidden(int32_t h) override { hidden = h; }
  int32_t IsHidden() override { return hidden; }
  void SetOption(int32_t) override {}
  int32_t GetOption() override { return 0; }

  int32_t index;
  double x, y;
  double scale = 1.0;
  double rotation = 0.0;
  int32_t hidden = 0;
  int32_t backups = 0;
  std::map<double, Keyed> keys;
  std::vector<std::pair<double, int32_t>> removed;
};

// A context over the square operator with target objects at given places.
class FakeContext final : public ZPTrackerContext {
 public:
  FakeContext(ZPOperator* op, ZPChannelFolder* root, std::vector<std::pair<double, double>> at)
      : source(op), root(root), places(std::move(at)) {}
  void Notify(uint32_t) override {}
  void UpdateAvailable() override { ++updates; }
  ZPOperator* GetSourceOperator(double* offset) override {
    if (offset) *offset = 0.0;
    return source;
  }
  ZPTrackerObject* CreateNextObject(ZPTrackerObject* previous) override {
    const int32_t next = previous ? static_cast<FakeObject*>(previous)->index + 1 : 0;
    if (next >= static_cast<int32_t>(places.size())) return nullptr;
    return new FakeObject(this, next, places[next].first, places[next].second);
  }
  ZPChannelFolder* GetRootFolder() override { return root; }
  void SelectAvailableTrack(int32_t) override {}
  void GetFieldOrder(int32_t*) override {}
  // The analysed picture drawn scaled by `placeScale` and moved by `placeX`, `placeY` where
  // the objects' values lie.
  void TrackerToObject(ZPTrackerObject*, double, double* x, double* y) override {
    *x = placeScale * *x + placeX;
    *y = placeScale * *y + placeY;
  }
  void TrackerShiftToObject(ZPTrackerObject*, double, double* dx, double* dy) override {
    *dx *= placeScale;
    *dy *= placeScale;
  }
  bool MapsObjects() const override { return placeScale != 1.0 || placeX != 0.0 || placeY != 0.0; }
  // A picture mirrored where it is shown turns the other way there.
  double TrackerTurnToObject(ZPTrackerObject*, double, double angle) override {
    return mirrored ? -angle : angle;
  }

  std::vector<ZPTracker*> Trackers() const {
    std::vector<ZPTracker*> out;
    for (KWCMinNode* n = trackers.GetHead(); n; n = n->GetNext())
      out.push_back(static_cast<ZPTrackerNode*>(n)->tracker.get());
    return out;
  }
  FakeObject* Object(int32_t i) const {
    int32_t k = 0;
    for (KWCMinNode* n = objects.GetHead(); n; n = n->GetNext())
      if (k++ == i) return static_cast<FakeObject*>(n);
    return nullptr;
  }
  int32_t ObjectCount() const {
    int32_t k = 0;
    for (KWCMinNode* n = objects.GetHead(); n; n = n->GetNext()) ++k;
    return k;
  }

  ZPOperator* source;
  ZPChannelFolder* root;
  std::vector<std::pair<double, double>> places;
  int32_t updates = 0;
  double placeScale = 1.0, placeX = 0.0, placeY = 0.0;
  bool mirrored = false;
};

void Key(ZPChannel* channel, double value, double t) {
  channel->SetValue(value, t, nullptr, 1, 0, static_cast<const char*>(nullptr));
}

int32_t UndoEntries(ZPUndoManager* undo) {
  int32_t count = 0;
  for (KWCMinNode* n = undo->GetUndoList().GetHead(); n; n = n->GetNext()) ++count;
  return count;
}

class TrackerPaletteTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    if (HasFatalFailure()) return;
    static const bool loaded =
        LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt") > 0;
    ASSERT_TRUE(loaded);
    root_ = std::make_unique<ZPChannelFolder>(nullptr, "Square", 9);
    op_ = new SquareOperator(911, root_.get());
    root_->SetOperators(op_);
    views_ = app_->GetViewManager();
    ASSERT_NE(views_, nullptr);
    views_->SetTrackerPalette(std::make_unique<ZPTrackerPalette>());
    palette_ = views_->GetTrackerPalette();
  }
  void TearDown() override {
    if (app_) {
      contexts_.clear();
      if (op_) op_->DeleteThis();
      root_.reset();
    }
    WorkspaceHostTest::TearDown();
  }

  FakeContext* MakeContext(std::vector<std::pair<double, double>> at) {
    contexts_.push_back(std::make_unique<FakeContext>(op_, root_.get(), std::move(at)));
    return contexts_.back().get();
  }
  FakeContext* Attached(std::vector<std::pair<double, double>> at, uint32_t kinds,
                        double frame = 0.0) {
    FakeContext* context = MakeContext(std::move(at));
    palette_->Set_Context(context, frame);
    EXPECT_EQ(palette_->Get_Context(), context);
    EXPECT_EQ(palette_->Create_Trackers(kinds), 1);
    return context;
  }
  // Runs the render queue until the analysis ends (or a bound of rounds).
  void RunAnalysis() {
    for (int32_t round = 0; round < 400 && palette_->Is_Analyzing(); ++round) RunJobsKW();
  }

  std::unique_ptr<ZPChannelFolder> root_;
  SquareOperator* op_ = nullptr;
  ZPViewManager* views_ = nullptr;
  ZPTrackerPalette* palette_ = nullptr;
  std::vector<std::unique_ptr<FakeContext>> contexts_;
};

// ---- The palette ----

TEST_F(TrackerPaletteTest, SetFrameKeepsWholeFramesAndNegativeOnes) {
  const std::pair<double, double> cases[] = {
      {12.94, 12.0}, {12.95, 13.0}, {-0.3, 0.0}, {-1.0, -1.0}, {-2.0, -2.0}, {7.0, 7.0}};
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    palette_->Set_Frame(in);
    EXPECT_EQ(palette_->Get_Frame(), out);
  }
}

TEST_F(TrackerPaletteTest, SettingsDefaultAndBoxColoursWrap) {
  EXPECT_EQ(palette_->GetFlags(), ZPTrackerPalette::kDefaultFlags);
  EXPECT_EQ(palette_->GetMagnifyLevel(), 4);
  EXPECT_EQ(palette_->GetMagnifyMode(), 1u);
  EXPECT_STREQ(palette_->GetLoadDirectory(), "");
  EXPECT_EQ(palette_->GetBoxColor(17), palette_->GetBoxColor(1));
  EXPECT_EQ(palette_->GetBoxColor(1), 0xFFFFFFu);
}

TEST_F(TrackerPaletteTest, CreateTrackersPairsAndUnpairs) {
  FakeContext* context = Attached({{50.0, 40.0}, {195.0, 60.0}}, 0x1);
  std::vector<ZPTracker*> singles = context->Trackers();
  ASSERT_EQ(singles.size(), 2u);
  EXPECT_EQ(context->TrackFlags(), 0x1u);
  EXPECT_EQ(singles[0]->number, 1);
  EXPECT_EQ(singles[1]->number, 2);
  EXPECT_EQ(singles[0]->selection, 1);
  EXPECT_EQ(singles[1]->selection, 0);
  EXPECT_EQ(context->currentTracker, singles[0]);
  EXPECT_EQ(singles[0]->GetRefX(0.0), 50.0);
  // Clamped into the source (200 wide) less 10 on each side.
  EXPECT_EQ(singles[1]->GetRefX(0.0), 189.0);
  EXPECT_EQ(palette_->GetFlags() & ZPTrackerPalette::kFlagShowBoxes,
            ZPTrackerPalette::kFlagShowBoxes);

  ASSERT_EQ(palette_->Create_Trackers(0x1 | 0x2), 1);
  std::vector<ZPTracker*> pairs = context->Trackers();
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], singles[0]);
  EXPECT_EQ(pairs[2], singles[1]);
  EXPECT_EQ(pairs[1]->partner, pairs[0]);
  EXPECT_EQ(pairs[0]->partner, pairs[1]);
  EXPECT_EQ(pairs[1]->object, pairs[0]->object);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(pairs[i]->number, i + 1);
  // Offset by one reference box; past the right edge it goes the other way.
  EXPECT_EQ(pairs[1]->GetRefX(0.0), 70.0);
  EXPECT_EQ(pairs[1]->GetRefY(0.0), 60.0);
  EXPECT_EQ(pairs[3]->GetRefX(0.0), 169.0);
  EXPECT_EQ(pairs[3]->GetFolder()->GetParent(), root_.get());

  ASSERT_EQ(palette_->Create_Trackers(0x1), 1);
  std::vector<ZPTracker*> back = context->Trackers();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], singles[0]);
  EXPECT_EQ(back[1], singles[1]);
  EXPECT_EQ(back[0]->partner, nullptr);
  EXPECT_EQ(back[1]->number, 2);
  EXPECT_EQ(context->TrackFlags(), 0x1u);
}

TEST_F(TrackerPaletteTest, ASecondContextIsRefusedWhileTheFirstHasTrackers) {
  FakeContext* first = Attached({{50.0, 40.0}}, 0x1);
  FakeContext* second = MakeContext({{80.0, 40.0}});
  palette_->Set_Context(second, 3.0);
  EXPECT_EQ(palette_->Get_Context(), first);
  palette_->Delete_All_Trackers();
  EXPECT_EQ(first->TrackFlags(), 0u);
  EXPECT_EQ(first->ObjectCount(), 0);
  palette_->Set_Context(second, 3.0);
  EXPECT_EQ(palette_->Get_Context(), second);
  EXPECT_EQ(palette_->Get_Frame(), 3.0);
  EXPECT_GT(second->updates, 0);
}

TEST_F(TrackerPaletteTest, DeleteTrackerDropsAnUnusedObjectAndAVanishedSourceDeletesAll) {
  FakeContext* context = Attached({{50.0, 40.0}, {100.0, 60.0}}, 0x1);
  std::vector<void*> cookies;
  ZPTrackerObject* object = nullptr;
  void* cookie = nullptr;
  while (palette_->GetNextTrackerInfo(&object, &cookie)) cookies.push_back(cookie);
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(object, nullptr);
  palette_->Delete_Tracker(cookies[0]);
  EXPECT_EQ(context->Trackers().size(), 1u);
  EXPECT_EQ(context->ObjectCount(), 1);
  EXPECT_EQ(context->Object(0)->index, 1);
  EXPECT_EQ(context->TrackFlags(), 0x1u);

  // The source is gone at the next structural notification.
  ZPRouteDesc route(op_);
  palette_->ResetRouteDesc(&route);
  op_->width = 0;
  palette_->Notification(0x100000);
  EXPECT_TRUE(context->Trackers().empty());
  EXPECT_EQ(context->TrackFlags(), 0u);
  EXPECT_EQ(context->ObjectCount(), 0);
}

TEST_F(TrackerPaletteTest, HidingObjectsShowsThemAgainWhenTrackersGo) {
  palette_->SetFlags(palette_->GetFlags() | ZPTrackerPalette::kFlagHideObjects);
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  EXPECT_EQ(context->Object(0)->hidden, 1);
  EXPECT_TRUE(context->Flags() & ZPTrackerContext::kObjectsHidden);
  FakeObject* object = context->Object(0);
  palette_->ToggleHideObjects();
  EXPECT_EQ(object->hidden, 0);
  palette_->ToggleHideObjects();
  EXPECT_EQ(object->hidden, 1);
}

TEST_F(TrackerPaletteTest, BackupAllTrackersOpensExactlyOneUndoEntry) {
  FakeContext* context = Attached({{50.0, 40.0}, {100.0, 60.0}}, 0x1 | 0x4);
  ASSERT_EQ(context->Trackers().size(), 4u);
  ZPUndoManager* undo = app_->GetUndoManager();
  const int32_t before = UndoEntries(undo);
  palette_->Backup_All_Trackers(5778);
  EXPECT_EQ(UndoEntries(undo), before + 1);
  EXPECT_EQ(context->Object(0)->backups + context->Object(1)->backups, 4);
}

TEST_F(TrackerPaletteTest, DestroyingTheAttachedContextWhileAnalysingDetachesIt) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  palette_->Set_Frame(5.0);
  context->flags |= ZPTrackerContext::kAnalysing;
  palette_->SetEndFrame(ZPTrackerPalette::kEndOfPlayRange);
  EXPECT_EQ(palette_->Is_Analyzing(), 1);
  contexts_.clear();
  EXPECT_EQ(palette_->Get_Context(), nullptr);
  EXPECT_EQ(palette_->Is_Analyzing(), 0);
  EXPECT_EQ(palette_->Get_Frame(), 0.0);
  EXPECT_EQ(palette_->GetEndFrame(), -1.0);
  EXPECT_EQ(palette_->GetAnalysedTracker(), nullptr);
}

// ---- Applying tracks ----

class ApplyTrackTest : public TrackerPaletteTest {
 protected:
  // A pair on one object: T at (50, 40), P at (70, 40), both keyed with no shift at frame 0;
  // at frame 5 P has moved to (px, py).
  FakeObject* Pair(uint32_t kinds, double px, double py, int32_t absolute) {
    context_ = Attached({{50.0, 40.0}}, kinds);
    std::vector<ZPTracker*> trackers = context_->Trackers();
    EXPECT_EQ(trackers.size(), 2u);
    t_ = trackers[0];
    p_ = trackers[1];
    Key(p_->refX.get(), 70.0, 0.0);
    Key(p_->refY.get(), 40.0, 0.0);
    for (ZPTracker* tracker : {t_, p_}) {
      tracker->firstShiftKeyFrame = 0.0;
      tracker->absoluteApply = absolute;
      tracker->selection = 1;
      Key(tracker->shiftX.get(), 0.0, 0.0);
      Key(tracker->shiftY.get(), 0.0, 0.0);
    }
    Key(t_->shiftX.get(), 0.0, 5.0);
    Key(t_->shiftY.get(), 0.0, 5.0);
    Key(p_->shiftX.get(), 70.0 - px, 5.0);
    Key(p_->shiftY.get(), 40.0 - py, 5.0);
    return context_->Object(0);
  }

  FakeContext* context_ = nullptr;
  ZPTracker* t_ = nullptr;
  ZPTracker* p_ = nullptr;
};

TEST_F(ApplyTrackTest, APairRotatedAQuarterTurnRotatesTheObjectAndItsOffset) {
  FakeObject* object = Pair(0x1 | 0x4, 50.0, 60.0, 0);
  t_->objectTransform[0] = 60.0;  // the object sat 10 to the right of T
  t_->objectTransform[1] = 40.0;
  t_->objectTransform[4] = 0.0;
  palette_->Apply_Track(5.0);
  const Keyed& k = object->keys[5.0];
  ASSERT_TRUE(k.hasRotation);
  EXPECT_NEAR(k.rotation, -kPi / 2, 1e-9);
  ASSERT_TRUE(k.hasX && k.hasY);
  EXPECT_NEAR(k.x, 50.0, 1e-9);
  EXPECT_NEAR(k.y, 50.0, 1e-9);
  // The pair is written once.
  EXPECT_EQ(object->keys.size(), 1u);
}

// The same quarter turn of a mirrored picture: the object turns the other way round.
TEST_F(ApplyTrackTest, APairOnAMirroredPictureTurnsTheOtherWay) {
  FakeObject* object = Pair(0x4, 50.0, 60.0, 0);
  context_->mirrored = true;
  t_->objectTransform[4] = 0.1;
  palette_->Apply_Track(5.0);
  ASSERT_TRUE(object->keys[5.0].hasRotation);
  EXPECT_NEAR(object->keys[5.0].rotation, 0.1 + kPi / 2, 1e-9);
}

// The analysed picture drawn at twice its size, 10 to the right, where the object's values
// lie: absolute points, relative shifts and a pair's offset all land there.
TEST_F(ApplyTrackTest, APlacedPictureMapsTheTrackWhereTheObjectsValuesLie) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  context->placeScale = 2.0;
  context->placeX = 10.0;
  ZPTracker* tracker = context->Trackers()[0];
  FakeObject* object = context->Object(0);
  tracker->objectTransform[0] = 110.0;
  tracker->objectTransform[1] = 80.0;
  Key(tracker->shiftX.get(), 0.0, 2.0);
  Key(tracker->shiftY.get(), 0.0, 2.0);
  Key(tracker->shiftX.get(), -5.0, 3.0);
  Key(tracker->shiftY.get(), -7.0, 3.0);
  palette_->Apply_Track(3.0);
  EXPECT_EQ(object->keys[3.0].x, 120.0);
  EXPECT_EQ(object->keys[3.0].y, 94.0);
  tracker->absoluteApply = 1;
  double tx = 0.0, ty = 0.0;
  ASSERT_TRUE(tracker->TrackedPosition(3.0, &tx, &ty));
  palette_->Apply_Track(3.0);
  EXPECT_EQ(object->keys[3.0].x, 2.0 * tx + 10.0);
  EXPECT_EQ(object->keys[3.0].y, 2.0 * ty);

  // The pair of the quarter-turn case, its object 10 picture pixels right of T: 20 there.
  contexts_.clear();
  FakeObject* turned = Pair(0x1 | 0x4, 50.0, 60.0, 0);
  context_->placeScale = 2.0;
  context_->placeX = 10.0;
  t_->objectTransform[0] = 130.0;
  t_->objectTransform[1] = 80.0;
  palette_->Apply_Track(5.0);
  const Keyed& k = turned->keys[5.0];
  ASSERT_TRUE(k.hasX && k.hasY);
  EXPECT_NEAR(k.x, 110.0, 1e-9);
  EXPECT_NEAR(k.y, 100.0, 1e-9);
}

TEST_F(ApplyTrackTest, ADoubledDistanceScalesByTwoAbsoluteOrRelative) {
  for (const int32_t absolute : {1, 0}) {
    SCOPED_TRACE(absolute);
    contexts_.clear();
    FakeObject* object = Pair(0x2, 90.0, 40.0, absolute);
    t_->objectTransform[2] = 0.5;
    t_->objectTransform[3] = 0.5;
    palette_->Apply_Track(5.0);
    const Keyed& k = object->keys[5.0];
    ASSERT_TRUE(k.hasScale);
    EXPECT_NEAR(k.scaleX, absolute ? 2.0 : 1.0, 1e-9);
    EXPECT_NEAR(k.scaleY, absolute ? 2.0 : 1.0, 1e-9);
    EXPECT_FALSE(k.hasX);
  }
}

TEST_F(ApplyTrackTest, CoincidentPairKeepsScaleOneAndMissingDataRemovesKeys) {
  FakeObject* object = Pair(0x1 | 0x2, 90.0, 40.0, 1);
  // P starts on top of T: no reference length.
  Key(p_->shiftX.get(), 20.0, 0.0);
  palette_->Apply_Track(5.0);
  EXPECT_NEAR(object->keys[5.0].scaleX, 1.0, 1e-12);
  // No tracked data at frame 3: the tracked kinds' keys there go.
  palette_->Apply_Track(3.0);
  const std::vector<std::pair<double, int32_t>> removed{{3.0, 0x1}, {3.0, 0x2}};
  EXPECT_EQ(object->removed, removed);
}

TEST_F(ApplyTrackTest, FixedXChangesOnlyYAndUndoReappliesTheTrack) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  FakeObject* object = context->Object(0);
  tracker->fixedX = 1;
  tracker->objectTransform[0] = 50.0;
  tracker->objectTransform[1] = 40.0;
  Key(tracker->shiftX.get(), 0.0, 2.0);
  Key(tracker->shiftY.get(), 0.0, 2.0);
  Key(tracker->shiftX.get(), -5.0, 3.0);
  Key(tracker->shiftY.get(), -7.0, 3.0);
  palette_->Apply_Track(3.0);
  Keyed k = object->keys[3.0];
  EXPECT_FALSE(k.hasX);
  ASSERT_TRUE(k.hasY);
  EXPECT_EQ(k.y, 47.0);

  // An edit of the shift key, undone: the channel undo re-applies the track.
  tracker->fixedX = 0;
  ASSERT_EQ(Add_Channel_to_Undo(tracker->shiftY.get(), 5772u, 0), 1);
  Key(tracker->shiftY.get(), -9.0, 3.0);
  object->keys.clear();
  app_->GetUndoManager()->Undo();
  k = object->keys[3.0];
  ASSERT_TRUE(k.hasX && k.hasY);
  EXPECT_EQ(k.x, 55.0);
  EXPECT_EQ(k.y, 47.0);
}

// A track whose shift keys lie at frames 1 and 2^31 - 1 (as a two-line file gives them) is
// re-applied at its keys and the frames near them, not at every frame between.
TEST_F(ApplyTrackTest, ReapplyingKeysFarApartWalksNearTheKeysOnly) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  FakeObject* object = context->Object(0);
  tracker->selection = 1;
  constexpr double kLast = 2147483647.0;
  for (const double t : {1.0, kLast}) {
    Key(tracker->shiftX.get(), 0.0, t);
    Key(tracker->shiftY.get(), 0.0, t);
  }
  palette_->Reapply_Track(tracker, -1.0, -1.0, 0);
  EXPECT_EQ(object->keys.count(1.0), 1u);
  EXPECT_EQ(object->keys.count(kLast), 1u);
  // The frames just past a key are walked (their keys go); far ones are not.
  EXPECT_LT(object->removed.size(), 10000u);
  ASSERT_FALSE(object->removed.empty());
  EXPECT_EQ(object->removed.front().first, 2.0);
}

// ---- Analysis ----

TEST_F(TrackerPaletteTest, ForwardTrackingThroughTheRenderQueueFollowsTheSquare) {
  app_->SetPlayRange(0.0, 8.0);
  FakeContext* context = Attached({{SquareOperator::CenterX(0), SquareOperator::CenterY(0)}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  tracker->absoluteApply = 1;
  FakeObject* object = context->Object(0);
  palette_->TrackForward();
  // The frame is analysed again once.
  EXPECT_TRUE(palette_->GetPendingInstruction());
  for (int32_t round = 0; round < 50 && palette_->GetPendingInstruction(); ++round) RunJobsKW();
  EXPECT_EQ(palette_->Is_Analyzing(), 0);
  for (int32_t t = 1; t <= 8; ++t) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(object->keys.count(t));
    EXPECT_NEAR(object->keys[t].x, SquareOperator::CenterX(t), 0.1);
    EXPECT_NEAR(object->keys[t].y, SquareOperator::CenterY(t), 0.1);
  }
  // Stopped at the play range's end.
  EXPECT_FALSE(object->keys.count(9));
  EXPECT_EQ(op_->rendered.back(), 8.0);
}

TEST_F(TrackerPaletteTest, BackwardTrackingFollowsTheSquareToThePlayRangeStart) {
  app_->SetPlayRange(0.0, 8.0);
  FakeContext* context =
      Attached({{SquareOperator::CenterX(8), SquareOperator::CenterY(8)}}, 0x1, 8.0);
  context->Trackers()[0]->absoluteApply = 1;
  FakeObject* object = context->Object(0);
  palette_->TrackBackward();
  RunAnalysis();
  EXPECT_EQ(palette_->Is_Analyzing(), 0);
  for (int32_t t = 0; t < 8; ++t) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(object->keys.count(t));
    EXPECT_NEAR(object->keys[t].x, SquareOperator::CenterX(t), 0.1);
    EXPECT_NEAR(object->keys[t].y, SquareOperator::CenterY(t), 0.1);
  }
  EXPECT_FALSE(object->keys.count(-1));
}

TEST_F(TrackerPaletteTest, TriggersTrackTheFramesOfTheirTable) {
  app_->SetPlayRange(0.0, 30.0);
  // Plain functions, not member pointers: GCC's -fsanitize=vptr checks a member-pointer call
  // of a non-virtual member against a temporary it only fills for virtual ones, and reports
  // an "invalid vptr" on whatever the stack held.
  struct Case {
    const char* name;
    void (*trigger)(ZPTrackerPalette&);
    std::vector<double> keyed;
  };
  const Case cases[] = {
      {"one forward", [](ZPTrackerPalette& p) { p.TrackOneFrameForward(); }, {10.0, 11.0}},
      {"key 319", [](ZPTrackerPalette& p) { p.TrackNextFrameKey(); }, {11.0}},
      {"one backward", [](ZPTrackerPalette& p) { p.TrackOneFrameBackward(); }, {9.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    contexts_.clear();
    FakeContext* context =
        Attached({{SquareOperator::CenterX(10), SquareOperator::CenterY(10)}}, 0x1, 10.0);
    context->Trackers()[0]->absoluteApply = 1;
    c.trigger(*palette_);
    RunAnalysis();
    EXPECT_EQ(palette_->Is_Analyzing(), 0);
    std::vector<double> keyed;
    for (const auto& [t, k] : context->Object(0)->keys)
      if (k.hasX) keyed.push_back(t);
    EXPECT_EQ(keyed, c.keyed);
  }
  // Backward from frame 0 does not start.
  contexts_.clear();
  Attached({{SquareOperator::CenterX(0), SquareOperator::CenterY(0)}}, 0x1);
  palette_->Set_Frame(0.0);
  palette_->TrackBackward();
  EXPECT_EQ(palette_->Is_Analyzing(), 0);
}

TEST_F(TrackerPaletteTest, ASourceAt25FramesKeepsItsOwnFramesUnderA30FrameApplication) {
  app_->SetPlayRange(0.0, 30.0);
  op_->rate = 25.0;
  FakeContext* context =
      Attached({{SquareOperator::CenterX(10), SquareOperator::CenterY(10)}}, 0x1, 10.0);
  context->Trackers()[0]->absoluteApply = 1;
  palette_->TrackOneFrameForward();
  ASSERT_TRUE(palette_->GetPendingInstruction());
  EXPECT_EQ(palette_->GetPendingInstruction()->GetResultDesc().GetTimeValue().rate, 25.0);
  RunAnalysis();
  for (const double t : op_->rendered) EXPECT_TRUE(t == 10.0 || t == 11.0) << t;
  EXPECT_NEAR(context->Object(0)->keys[11.0].x, SquareOperator::CenterX(11), 0.1);
}

TEST_F(TrackerPaletteTest, StopsAndAbortsLeaveNoRunningRequest) {
  app_->SetPlayRange(0.0, 20.0);
  Attached({{SquareOperator::CenterX(0), SquareOperator::CenterY(0)}}, 0x1);
  palette_->TrackForward();
  ASSERT_TRUE(palette_->GetPendingInstruction());
  KWCShdPtr<TrackerInstruction> request = palette_->GetPendingInstruction();
  // A stop forgets the request: its image, if it still comes, is ignored.
  palette_->Stop_Analyzing();
  EXPECT_EQ(palette_->Is_Analyzing(), 0);
  EXPECT_EQ(request->GetPalette(), nullptr);
  const size_t rendered = op_->rendered.size();
  RunAnalysis();
  for (int32_t round = 0; round < 3; ++round) RunJobsKW();
  EXPECT_LE(op_->rendered.size(), rendered + 1);
  EXPECT_FALSE(palette_->GetPendingInstruction());

  // An aborted queue moves the frame back to the one before the interrupted frame.
  palette_->Set_Frame(4.0);
  palette_->TrackForward();
  ASSERT_TRUE(palette_->GetPendingInstruction());
  const double asked = palette_->GetPendingInstruction()->GetResultDesc().GetTimeValue().value;
  app_->GetProcessManager()->Abort();
  EXPECT_EQ(palette_->Is_Analyzing(), 1);
  EXPECT_EQ(palette_->Get_Frame(), asked - 1.0);
  EXPECT_FALSE(palette_->GetPendingInstruction());
  palette_->Stop_Analyzing();
}

TEST_F(TrackerPaletteTest, APaletteDestroyedWithARequestQueuedIsNotCalledBack) {
  app_->SetPlayRange(0.0, 20.0);
  Attached({{SquareOperator::CenterX(0), SquareOperator::CenterY(0)}}, 0x1);
  palette_->TrackForward();
  KWCShdPtr<TrackerInstruction> request = palette_->GetPendingInstruction();
  ASSERT_TRUE(request);
  contexts_.clear();
  views_->SetTrackerPalette(nullptr);
  palette_ = nullptr;
  EXPECT_EQ(request->GetPalette(), nullptr);
  // A late completion does nothing.
  request->ProcessingDone(ZPProcessInstruction::kDone, 0);
  request->ProcessingDone(ZPProcessInstruction::kAborted, 0);
  for (int32_t round = 0; round < 3; ++round) RunJobsKW();
}

TEST_F(TrackerPaletteTest, APaletteDestroyedWhileItsFrameRendersIsNotCalledBack) {
  app_->SetPlayRange(0.0, 20.0);
  Attached({{SquareOperator::CenterX(0), SquareOperator::CenterY(0)}}, 0x1);
  palette_->TrackForward();
  KWCShdPtr<TrackerInstruction> request = palette_->GetPendingInstruction();
  ASSERT_TRUE(request);
  op_->hook = [this] {
    contexts_.clear();
    views_->SetTrackerPalette(nullptr);
    palette_ = nullptr;
  };
  for (int32_t round = 0; round < 5; ++round) RunJobsKW();
  EXPECT_EQ(palette_, nullptr);
  EXPECT_EQ(request->GetPalette(), nullptr);
  EXPECT_EQ(app_->GetProcessManager()->QueuedCount(), 0);
}

// The point picker's context on a real view of the square: tracking keys its point channel.
class PointPickerTrackingTest : public TrackerPaletteTest {
 protected:
  void SetUp() override {
    TrackerPaletteTest::SetUp();
    if (HasFatalFailure()) return;
    previousHooks_ = InstallTestDisplayHooks();
    // A pick keys the point only while animating.
    animate_ = app_->GetPreferenceManager()->Animate;
    ASSERT_NE(animate_, nullptr);
    animateBefore_ = *animate_;
    *animate_ = 1;
    anchor_ = std::make_unique<ZPChannel2DPoint>(root_.get(), "Anchor", SquareOperator::CenterX(0),
                                                 SquareOperator::CenterY(0), 1, 30);
    anchor_->SetOperators(op_);
    KWRectT<int32_t> rect{0, 0, 240, 240};
    pane_ = std::make_unique<ZPViewPane>(nullptr, 0, 0, &rect);
    ZPRouteDesc route(op_);
    view_ = new PlainView(pane_.get(), &route, nullptr, op_);
    view_->SetContentSize(0, 0, 200, 120);
    KWTimeValue time{0.0, 30.0};
    app_->GetTimeManager()->SetGlobalTime(&time, 0);
    views_->ActivateView(view_, 1, 0, false, false);
    tools_ = app_->GetToolManager();
    picker_ = new ZPSimplePointPickerTool(nullptr, anchor_.get());
    tools_->AddTool(picker_, 777, 0, 0, kToolOwnedByPalette);
    tools_->SetCurrentTool(picker_);
    palette_->ResetRouteDesc(&route);
  }
  void TearDown() override {
    if (app_) {
      palette_->Set_Context(nullptr, 0.0);
      tools_->SetCurrentTool(nullptr);
      tools_->DeleteTool(picker_);
      views_->DeactivateCurrentView();
    }
    pane_.reset();
    anchor_.reset();
    if (animate_) *animate_ = animateBefore_;
    SetDisplayHooksKW(&previousHooks_);
    TrackerPaletteTest::TearDown();
  }

  std::unique_ptr<ZPChannel2DPoint> anchor_;
  std::unique_ptr<ZPViewPane> pane_;
  PlainView* view_ = nullptr;
  ZPToolManager* tools_ = nullptr;
  ZPSimplePointPickerTool* picker_ = nullptr;
  KWDisplayHooks previousHooks_{};
  int* animate_ = nullptr;
  int animateBefore_ = 0;
};

TEST_F(PointPickerTrackingTest, ForwardTrackingKeysTheAnchorOnTheSquareAndOneUndoRestoresIt) {
  app_->SetPlayRange(0.0, 6.0);
  ZPTrackerContext* context = picker_->GetTrackerContext();
  ASSERT_NE(context, nullptr);
  context->view = view_;
  palette_->Set_Context(context, 0.0);
  ASSERT_EQ(palette_->Get_Context(), context);
  ASSERT_EQ(palette_->Create_Trackers(0x1), 1);
  ZPTrackerNode* it = nullptr;
  ZPTracker* tracker = palette_->Next_Tracker(&it);
  ASSERT_NE(tracker, nullptr);
  tracker->absoluteApply = 1;
  palette_->TrackForward();
  RunAnalysis();
  EXPECT_EQ(palette_->Is_Analyzing(), 0);
  for (int32_t t = 1; t <= 6; ++t) {
    SCOPED_TRACE(t);
    double x = 0.0, y = 0.0;
    anchor_->GetPoint(t, &x, &y);
    EXPECT_NEAR(x, SquareOperator::CenterX(t), 0.1);
    EXPECT_NEAR(y, SquareOperator::CenterY(t), 0.1);
  }
  // The analysis was one undo step: the anchor and the tracker's shift go back together.
  app_->GetUndoManager()->Undo();
  double x = 0.0, y = 0.0;
  anchor_->GetPoint(4.0, &x, &y);
  EXPECT_EQ(x, SquareOperator::CenterX(0));
  EXPECT_EQ(y, SquareOperator::CenterY(0));
  EXPECT_FALSE(ZPTracker::HasKeyAt(tracker->shiftX.get(), 4.0));
}

// Turning a tracker off in the list takes its box off the view at once: the overlay is
// rebuilt and the view's overlay manager shows the change (its damage goes to the pane).
TEST_F(PointPickerTrackingTest, TurningATrackerOffShowsTheOverlayAtOnce) {
  ZPTrackerContext* context = picker_->GetTrackerContext();
  ASSERT_NE(context, nullptr);
  context->view = view_;
  palette_->Set_Context(context, 0.0);
  ASSERT_EQ(palette_->Create_Trackers(0x1), 1);
  ZPTrackerNode* it = nullptr;
  ZPTracker* tracker = palette_->Next_Tracker(&it);
  ASSERT_NE(tracker, nullptr);
  ZPOverlayManager& overlays = view_->GetOverlayManager();
  overlays.AddToDamage(20, 20);
  palette_->SetEnableState(tracker->GetFolder(), 0);
  EXPECT_EQ(tracker->active, 0);
  KWRectT<int32_t> damage{};
  overlays.GetDamage(&damage);
  EXPECT_TRUE(damage.width <= 0 || damage.height <= 0);
}

// Stabilising with the tracked anchor: each frame moved bilinearly by Target − Anchor, with
// Target held at the anchor's frame-0 value, puts the square back where frame 0 has it.
TEST_F(PointPickerTrackingTest, TheTrackedAnchorHoldsTheSquareStillWhenItIsTheTarget) {
  constexpr int32_t kLast = 23;
  app_->SetPlayRange(0.0, kLast);
  ZPTrackerContext* context = picker_->GetTrackerContext();
  ASSERT_NE(context, nullptr);
  context->view = view_;
  palette_->Set_Context(context, 0.0);
  ASSERT_EQ(palette_->Create_Trackers(0x1), 1);
  ZPTrackerNode* it = nullptr;
  ZPTracker* tracker = palette_->Next_Tracker(&it);
  ASSERT_NE(tracker, nullptr);
  tracker->absoluteApply = 1;
  palette_->TrackForward();
  RunAnalysis();
  ASSERT_EQ(palette_->Is_Analyzing(), 0);
  double targetX = 0.0, targetY = 0.0;
  anchor_->GetPoint(0.0, &targetX, &targetY);

  // Frame t moved by (dx, dy) with bilinear weights, as an anchor shift renders it.
  auto stabilised = [&](double t) -> std::unique_ptr<KWBitmap, void (*)(KWBitmap*)> {
    std::unique_ptr<KWBitmap, void (*)(KWBitmap*)> out(nullptr, FreeBitmapKW);
    KWCShdPtr<ZPBitmapCacheEntry> entry = palette_->GetSourceBitmapPacket(t);
    if (!entry || !entry->GetBitmap()) return out;
    const KWBitmap& in = *entry->GetBitmap();
    double ax = 0.0, ay = 0.0;
    anchor_->GetPoint(t, &ax, &ay);
    const double dx = targetX - ax, dy = targetY - ay;
    out.reset(AllocBitmapKW(kwBitmapRGBA8, in.width, in.height));
    auto at = [&](int32_t x, int32_t y, int32_t c) -> double {
      if (x < 0 || y < 0 || x >= in.width || y >= in.height) return c == 3 ? 255.0 : 0.0;
      return in.data[y * in.rowBytes + 4 * x + c];
    };
    for (int32_t y = 0; y < in.height; ++y)
      for (int32_t x = 0; x < in.width; ++x) {
        const double sx = x - dx, sy = y - dy;
        const int32_t x0 = static_cast<int32_t>(std::floor(sx));
        const int32_t y0 = static_cast<int32_t>(std::floor(sy));
        const double fx = sx - x0, fy = sy - y0;
        for (int32_t c = 0; c < 4; ++c) {
          const double v = (1 - fy) * ((1 - fx) * at(x0, y0, c) + fx * at(x0 + 1, y0, c)) +
                           fy * ((1 - fx) * at(x0, y0 + 1, c) + fx * at(x0 + 1, y0 + 1, c));
          out->data[y * out->rowBytes + 4 * x + c] = static_cast<uint8_t>(std::lround(v));
        }
      }
    return out;
  };

  const auto first = stabilised(0.0);
  ASSERT_NE(first, nullptr);
  const double x0 = SquareOperator::CenterX(0), y0 = SquareOperator::CenterY(0);
  TrackerCorrelator correlator;
  // Inside the square: its hard edges fall on whole pixels, only its texture moves finely.
  ASSERT_TRUE(correlator.SetReference(first.get(), x0, y0, 24, 24, 20, 20));
  for (int32_t t = 1; t <= kLast; ++t) {
    SCOPED_TRACE(t);
    const auto frame = stabilised(t);
    ASSERT_NE(frame, nullptr);
    double x = x0, y = y0;
    ASSERT_GT(correlator.Match(frame.get(), x, y), 0.0);
    EXPECT_NEAR(x, x0, 0.2);
    EXPECT_NEAR(y, y0, 0.2);
  }
  // Without the anchor the square is far from there by the last frame.
  ASSERT_GT(std::hypot(SquareOperator::CenterX(kLast) - x0, SquareOperator::CenterY(kLast) - y0),
            10.0);
}

// A search box leaving the pane's right edge by about 12 pixels pans the view by its overhang
// over the display scale, which brings the box's edge back onto the pane's.
TEST_F(PointPickerTrackingTest, AutoPanBringsASearchBoxLeavingThePaneBackByItsOverhang) {
  for (const double zoom : {2.0, 0.5}) {
    SCOPED_TRACE(zoom);
    app_->SetPlayRange(0.0, 1.0);
    ZPTrackerContext* context = picker_->GetTrackerContext();
    ASSERT_NE(context, nullptr);
    context->view = view_;
    palette_->Set_Context(context, 0.0);
    ASSERT_EQ(palette_->Create_Trackers(0x1), 1);
    ZPTrackerNode* it = nullptr;
    ZPTracker* tracker = palette_->Next_Tracker(&it);
    ASSERT_NE(tracker, nullptr);
    tracker->absoluteApply = 1;
    palette_->SetFlags(palette_->GetFlags() | ZPTrackerPalette::kFlagAutoPan);
    view_->SetZoom(zoom);
    view_->SetPan(0.0, 0.0);
    double sx = 0.0, sy = 0.0;
    view_->GetScale(&sx, &sy);
    ASSERT_EQ(sx, zoom);
    // Where the square's search box at frame 1 ends on screen, then a pan that puts that end
    // 12 pixels past the pane's last column.
    const double halfWidth = tracker->GetTrackWidth(1.0) / 2.0;
    const double halfHeight = tracker->GetTrackHeight(1.0) / 2.0;
    const double right = pane_->GetRect().left + pane_->GetRect().width - 1.0;
    auto boxRight = [&](double x, double y) {
      double x1 = x - halfWidth, y1 = y - halfHeight, x2 = x + halfWidth, y2 = y + halfHeight;
      context->LineDocCoords_to_ScreenCoords(0.0, &x1, &y1, &x2, &y2);
      return x2;
    };
    const double unpanned = boxRight(SquareOperator::CenterX(1), SquareOperator::CenterY(1));
    view_->SetPan((right + 12.0 - unpanned) / sx, 0.0);
    double px = 0.0, py = 0.0;
    view_->GetPan(&px, &py);
    // The square stays inside the pane vertically, so only x moves. A picture that starts
    // inside the pane starts on a whole pixel, so the pan lands within a pixel of its aim.
    const double overhang =
        boxRight(SquareOperator::CenterX(1), SquareOperator::CenterY(1)) - right;
    ASSERT_NEAR(overhang, 12.0, 1.0);
    palette_->TrackForward();
    RunAnalysis();
    ASSERT_EQ(palette_->Is_Analyzing(), 0);
    double x = 0.0, y = 0.0;
    ASSERT_TRUE(tracker->TrackedPosition(1.0, &x, &y));
    double qx = 0.0, qy = 0.0;
    view_->GetPan(&qx, &qy);
    // The tracked position is within 0.1 document pixels of the square's centre; the pan is
    // the overhang in whole pane pixels, rounded up.
    EXPECT_NEAR((qx - px) * sx, -overhang, 1.0 + 0.1 * sx);
    EXPECT_EQ((qx - px) * sx, std::round((qx - px) * sx));
    EXPECT_EQ(qy, py);
    EXPECT_LE(boxRight(x, y), right + 1e-6) << "the box is still past the pane's edge";
    EXPECT_GE(boxRight(x, y), right - 1.0 - 1e-6);
    palette_->Delete_All_Trackers();
    palette_->Set_Context(nullptr, 0.0);
  }
}

TEST_F(TrackerPaletteTest, SourceSizeFollowsTheMetricsAndASingularTransformHasNone) {
  Attached({{50.0, 40.0}}, 0x1);
  KWRectT<long> rect{};
  palette_->GetSourceSize(0.0, &rect);
  EXPECT_EQ(rect, (KWRectT<long>{0, 0, 200, 120}));
  op_->singular = true;
  palette_->GetSourceSize(0.0, &rect);
  EXPECT_EQ(rect.width, 0);
  EXPECT_EQ(rect.height, 0);
}


// ---- The overlay ----

// An overlay without a view that keeps what it is asked to draw.
class RecordingOverlay : public ZPOverlay {
 public:
  RecordingOverlay() : ZPOverlay(nullptr) {}
  void DrawPixel(int32_t x, int32_t y, uint32_t colour, uint8_t) override {
    pixels.insert({x, y});
    lastColour = colour;
  }
  void DrawLine(double x1, double y1, double x2, double y2, uint32_t colour,
                uint16_t pattern) override {
    lines.push_back({x1, y1, x2, y2, static_cast<double>(pattern)});
    lastColour = colour;
  }
  void DrawAALine(double x1, double y1, double x2, double y2, uint32_t colour,
                  uint16_t) override {
    aaLines.push_back({x1, y1, x2, y2, 0.0});
    lastColour = colour;
  }
  std::set<std::pair<int32_t, int32_t>> pixels;
  std::vector<std::array<double, 5>> lines;
  std::vector<std::array<double, 5>> aaLines;
  uint32_t lastColour = 0;
};

TEST(TrackerOverlay, NumberTwelveDrawsItsDigitsFivePixelsApart) {
  RecordingOverlay one, two, twelve;
  ZPTrackerPalette::Draw_Number(&one, 0xFF, 10, 20, 1);
  ZPTrackerPalette::Draw_Number(&two, 0xFF, 15, 20, 2);
  ZPTrackerPalette::Draw_Number(&twelve, 0xFF, 10, 20, 12);
  std::set<std::pair<int32_t, int32_t>> both = one.pixels;
  both.insert(two.pixels.begin(), two.pixels.end());
  EXPECT_EQ(twelve.pixels, both);
  // '1': rows 08 18 08 08 08 08 08: column 4 on every row, column 3 on the second.
  EXPECT_EQ(one.pixels.size(), 8u);
  EXPECT_TRUE(one.pixels.count({14, 20}) && one.pixels.count({13, 21}) && one.pixels.count({14, 26}));
  RecordingOverlay none;
  ZPTrackerPalette::Draw_Number(&none, 0xFF, 0, 0, 0);
  EXPECT_TRUE(none.pixels.empty());
}

TEST(TrackerOverlay, HandlesAreFiveByFiveFilledOrHollow) {
  RecordingOverlay filled, hollow;
  ZPTrackerPalette::Draw_Handle(&filled, 1, 10.7, 20.2, 1);
  ZPTrackerPalette::Draw_Handle(&hollow, 1, 10.7, 20.2, 0);
  ASSERT_EQ(filled.lines.size(), 5u);
  for (int32_t row = 0; row < 5; ++row)
    EXPECT_EQ(filled.lines[row], (std::array<double, 5>{8, 18.0 + row, 12, 18.0 + row, 0xFFFF}));
  const std::vector<std::array<double, 5>> sides = {
      {8, 18, 12, 18, 0xFFFF}, {8, 22, 12, 22, 0xFFFF}, {8, 19, 8, 22, 0xFFFF}, {12, 19, 12, 22, 0xFFFF}};
  EXPECT_EQ(hollow.lines, sides);
}

// A uniform patch, a ramp and a step, as 8-bit RGBA.
struct WorkBitmap {
  WorkBitmap(int32_t w, int32_t h, const std::function<uint8_t(int32_t, int32_t)>& grey)
      : bitmap(AllocBitmapKW(kwBitmapRGBA8, w, h)) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = At(x, y);
        p[0] = p[1] = p[2] = grey(x, y);
        p[3] = 255;
      }
  }
  ~WorkBitmap() { FreeBitmapKW(bitmap); }
  uint8_t* At(int32_t x, int32_t y) const { return bitmap->data + y * bitmap->rowBytes + 4 * x; }
  KWBitmap* bitmap;
};

TEST(TrackerOverlay, ContrastStretchesTheLumaAndEdgeFindsAStep) {
  WorkBitmap uniform(4, 4, [](int32_t, int32_t) { return uint8_t{90}; });
  MagnifyContrastRGBA8(uniform.bitmap, 0, 0, 4, 4);
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(uniform.At(i % 4, i / 4)[1], 0);

  WorkBitmap ramp(6, 1, [](int32_t x, int32_t) { return static_cast<uint8_t>(40 + 17 * x); });
  MagnifyContrastRGBA8(ramp.bitmap, 0, 0, 6, 1);
  EXPECT_EQ(ramp.At(0, 0)[0], 0);
  EXPECT_EQ(ramp.At(5, 0)[0], 255);
  EXPECT_LT(ramp.At(2, 0)[0], ramp.At(3, 0)[0]);

  // A vertical step from 0 to 100 between columns 2 and 3.
  WorkBitmap step(6, 4, [](int32_t x, int32_t) { return static_cast<uint8_t>(x < 3 ? 0 : 100); });
  MagnifyEdgeRGBA8(step.bitmap);
  for (int32_t x = 1; x < 5; ++x) {
    SCOPED_TRACE(x);
    // |gx| = 4 × 100 next to the step, 0 away from it; stored as / 4.
    const uint8_t expected = x == 2 || x == 3 ? 100 : 0;
    EXPECT_EQ(step.At(x, 1)[0], expected);
    EXPECT_EQ(step.At(x, 1)[1], expected);
    EXPECT_EQ(step.At(x, 2)[2], expected);
  }
}

TEST_F(TrackerPaletteTest, MagnifierTakesTheLargerZoomAndClipsAtTheLeft) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  (void)context;
  palette_->SetMagnifyLevel(4);
  EXPECT_EQ(palette_->MagnifyZoom(nullptr), 4.0);

  // The source's red is its column, green its row.
  WorkBitmap source(200, 120, [](int32_t, int32_t) { return uint8_t{0}; });
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 200; ++x) source.At(x, y)[0] = static_cast<uint8_t>(x), source.At(x, y)[1] = static_cast<uint8_t>(y);
  std::vector<uint8_t> pixels(100 * 100 * 4, 7);
  KWNativeBitmap display{32, 100, 100, 400, pixels.data()};
  palette_->SetMagnifyMode(ZPTrackerPalette::kMagnifyNormal);
  // The area's centre (20, 20) lies 40 pixels from the magnified left edge at zoom 4.
  KWRectT<long> area{10, 10, 20, 20};
  ASSERT_EQ(palette_->Draw_Magnify(nullptr, source.bitmap, &display, &area), 1);
  auto at = [&](int32_t x, int32_t y) { return pixels.data() + y * 400 + 4 * x; };
  // Blue, green, red: the display's left column shows the area's own left column.
  EXPECT_EQ(at(0, 0)[2], 10);
  EXPECT_EQ(at(0, 0)[1], 10);
  EXPECT_EQ(at(4, 0)[2], 11);
  EXPECT_EQ(at(3, 4)[1], 11);
  // The red cross at the centre.
  EXPECT_EQ(at(20, 20)[2], 255);
  EXPECT_EQ(at(20, 20)[0], 0);

  palette_->SetMagnifyMode(ZPTrackerPalette::kMagnifyNone);
  EXPECT_EQ(palette_->Draw_Magnify(nullptr, source.bitmap, &display, &area), 0);
}

// Deeper sources magnify too, to the same display pixels as their 8-bit form.
TEST_F(TrackerPaletteTest, MagnifierShowsSixteenBitAndFloatSources) {
  Attached({{50.0, 40.0}}, 0x1);
  palette_->SetMagnifyLevel(4);
  palette_->SetMagnifyMode(ZPTrackerPalette::kMagnifyNormal);
  KWRectT<long> area{10, 10, 20, 20};
  const auto magnified = [&](KWBitmap* source) {
    std::vector<uint8_t> pixels(100 * 100 * 4, 7);
    KWNativeBitmap display{32, 100, 100, 400, pixels.data()};
    EXPECT_EQ(palette_->Draw_Magnify(nullptr, source, &display, &area), 1);
    return pixels;
  };
  WorkBitmap eight(200, 120, [](int32_t x, int32_t y) { return static_cast<uint8_t>(x + y); });
  const std::vector<uint8_t> expected = magnified(eight.bitmap);
  for (KWBitmapType type : {kwBitmapRGBA16, kwBitmapRGBAFloat}) {
    SCOPED_TRACE(type);
    KWBitmap* deep = AllocBitmapKW(type, 200, 120);
    ASSERT_NE(deep, nullptr);
    for (int32_t y = 0; y < 120; ++y)
      for (int32_t x = 0; x < 200; ++x) {
        const uint8_t* p = eight.At(x, y);
        uint8_t* row = deep->data + y * deep->rowBytes;
        for (int32_t c = 0; c < 4; ++c) {
          if (type == kwBitmapRGBA16)
            reinterpret_cast<uint16_t*>(row)[4 * x + c] = static_cast<uint16_t>(p[c] * 257);
          else
            reinterpret_cast<float*>(row)[4 * x + c] = p[c] / 255.0f;
        }
      }
    EXPECT_EQ(magnified(deep), expected);
    FreeBitmapKW(deep);
  }
}

TEST_F(TrackerPaletteTest, OverlayDrawsBoxesNumberAndALinkClippedToTheSearchBoxes) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1 | 0x2);
  std::vector<ZPTracker*> trackers = context->Trackers();
  ASSERT_EQ(trackers.size(), 2u);
  // Search boxes 30 wide around (50, 40) and (70, 40): the line from one centre to the other
  // leaves the first box at x = 65 and the second at x = 55.
  double x = 0.0, y = 0.0;
  palette_->Line_Rect_Clip(50, 40, 70, 40, trackers[0], &x, &y);
  EXPECT_EQ(x, 65.0);
  EXPECT_EQ(y, 40.0);
  // The partner's box is centred at (70, 60).
  palette_->Line_Rect_Clip(70, 60, 50, 40, trackers[1], &x, &y);
  EXPECT_EQ(x, 55.0);
  EXPECT_EQ(y, 45.0);
  // A line crossing no side of the box keeps its start.
  palette_->Line_Rect_Clip(70, 40, 50, 40, trackers[1], &x, &y);
  EXPECT_EQ(x, 70.0);
  EXPECT_EQ(y, 40.0);
  // Vertical: the bottom side; a line along no side from inside keeps its start.
  palette_->Line_Rect_Clip(50, 40, 50, 100, trackers[0], &x, &y);
  EXPECT_EQ(x, 50.0);
  EXPECT_EQ(y, 55.0);
  palette_->Line_Rect_Clip(50, 40, 50, 40, trackers[0], &x, &y);
  EXPECT_EQ(x, 50.0);
  EXPECT_EQ(y, 40.0);

  RecordingOverlay overlay;
  palette_->Draw_Reference(&overlay, trackers[0], 0xFF0000);
  // Four sides and, for the selected tracker, eight filled handles of five lines.
  EXPECT_EQ(overlay.lines.size(), 4u + 8u * 5u);
  EXPECT_EQ(overlay.lines[0], (std::array<double, 5>{40, 30, 60, 30, 0xFFFF}));
  RecordingOverlay track;
  palette_->Draw_Track(&track, trackers[1], 0xFF);
  ASSERT_EQ(track.lines.size(), 4u);
  EXPECT_EQ(track.lines[0][4], 0xF0F0);
  // Number 2 at the top-right corner (85, 45) + (2, 2); its leftmost pixel is in column 2,
  // row 1 of the glyph.
  EXPECT_EQ(*track.pixels.begin(), (std::pair<int32_t, int32_t>{89, 48}));
}

// A view over a display bitmap of its own, in a pane the view manager knows.
class DisplayView : public PlainView {
 public:
  using PlainView::PlainView;
  KWNativeBitmap* GetDisplayBitmap() override { return display; }
  KWNativeBitmap* display = nullptr;
};

// A set-up file's tracker count brings the context's view to the front.
TEST_F(TrackerPaletteTest, ASetupFileMakesTheContextsViewCurrent) {
  KWRectT<int32_t> rect{0, 0, 64, 64};
  ZPViewPane* pane = views_->AddPane(std::make_unique<ZPViewPane>(nullptr, 7, 0, &rect));
  auto* view = new DisplayView(pane);
  pane->SetView(view);
  FakeContext* context = MakeContext({{20.0, 22.0}});
  palette_->Set_Context(context, 0.0);
  ASSERT_EQ(palette_->Create_Trackers(0x1), 1);
  context->view = view;
  ASSERT_NE(views_->GetCurrentView(), view);
  palette_->LoadSetupText("StabilizerFileVersion 5.0\nNbTrackers 1\n");
  EXPECT_EQ(views_->GetCurrentView(), view);
  if (palette_->Get_Context() == context) palette_->Delete_All_Trackers();
  palette_->Set_Context(nullptr, 0.0);
  views_->DeletePane(pane);
}

TEST_F(TrackerPaletteTest, OverlayOfASelectedPairOverAGreyFrame) {
  const KWDisplayHooks previous = InstallTestDisplayHooks();
  KWRectT<int32_t> rect{0, 0, 64, 64};
  ZPViewPane* pane = views_->AddPane(std::make_unique<ZPViewPane>(nullptr, 7, 0, &rect));
  auto* view = new DisplayView(pane);
  pane->SetView(view);
  view->SetContentSize(0, 0, 64, 64);
  view->SetTransformation();
  KWNativeBitmap* display = AllocNativeBitmapKW(32, 64, 64);
  ASSERT_NE(display, nullptr);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) SetNativePixelKW(display, x, y, 0x808080);
  view->display = display;

  op_->width = 64;
  op_->height = 64;
  FakeContext* context = MakeContext({{20.0, 22.0}});
  palette_->Set_Context(context, 0.0);
  ASSERT_EQ(palette_->Create_Trackers(0x1 | 0x2), 1);
  ASSERT_EQ(context->Trackers().size(), 2u);
  context->view = view;
  palette_->Refresh_Overlay(view);
  // Box lines are exact; the anti-aliased cross may differ by two levels.
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(display, "tracker/overlay.png", {2, 0.0}));

  palette_->Delete_All_Trackers();
  palette_->Refresh_Overlay(view);
  // Creating activates the context's view, which the view manager may answer by attaching
  // another context: the new trackers are still numbered.
  palette_->Set_Context(context, 0.0);
  ASSERT_EQ(palette_->Create_Trackers(0x1 | 0x2), 1);
  ASSERT_EQ(context->Trackers().size(), 2u);
  EXPECT_EQ(context->Trackers()[1]->number, 2);
  if (palette_->Get_Context() == context) palette_->Delete_All_Trackers();
  palette_->Set_Context(nullptr, 0.0);
  view->display = nullptr;
  views_->DeletePane(pane);
  FreeNativeBitmapKW(display);
  SetDisplayHooksKW(&previous);
}

// ---- Mouse and keys ----

TEST(TrackerMouse, ResizeTableAndConstrainedMoves) {
  struct Case {
    int32_t part;
    uint32_t flags;
    std::array<double, 4> box;
  };
  // The box {0, 0, 20, 10} dragged by (4, 2).
  const Case cases[] = {
      {3, 0, {4, 2, 20, 10}},      {4, 0, {0, 2, 20, 10}},   {5, 0, {0, 2, 24, 10}},
      {6, 0, {4, 0, 20, 10}},      {7, 0, {0, 0, 24, 10}},   {8, 0, {4, 0, 20, 12}},
      {9, 0, {0, 0, 20, 12}},      {10, 0, {0, 0, 24, 12}},  {3, 0x200, {2, 1, 18, 9}},
      {10, 0x200, {-2, -1, 22, 11}}, {10, 0x400, {0, 0, 24, 24}}, {4, 0x400, {6, 2, 14, 10}},
      {7, 0x400, {0, -7, 24, 17}},
  };
  for (const Case& c : cases)
    for (int32_t offset : {0, 9}) {
      SCOPED_TRACE(testing::Message() << c.part + offset << " " << c.flags);
      double box[4] = {0, 0, 20, 10};
      ZPTrackerPalette::ResizeBox(c.part + offset, 4, 2, c.flags, box);
      EXPECT_EQ((std::array<double, 4>{box[0], box[1], box[2], box[3]}), c.box);
    }
  // Past the opposite corner the box stops at 8 × 8.
  double small[4] = {0, 0, 20, 10};
  ZPTrackerPalette::ResizeBox(10, -30, -30, 0, small);
  EXPECT_EQ((std::array<double, 4>{small[0], small[1], small[2], small[3]}),
            (std::array<double, 4>{0, 0, 8, 8}));

  const std::array<double, 4> moves[] = {
      {10, 3, 10, 0}, {3, 10, 0, 10}, {10, 8, 10, 10}, {-4, 6, -6, 6}, {5, -5, 5, -5}};
  for (const auto& m : moves) {
    double dx = m[0], dy = m[1];
    ZPTrackerPalette::ConstrainDelta(&dx, &dy);
    EXPECT_EQ(dx, m[2]);
    EXPECT_EQ(dy, m[3]);
  }
}

TEST_F(TrackerPaletteTest, HandlesAreHitWithinFivePixels) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  // Reference box 20 × 20 with its top-left corner at (40, 30); search box 60 × 60.
  Key(tracker->trackW.get(), 60.0, 0.0);
  Key(tracker->trackH.get(), 60.0, 0.0);
  palette_->Check_Mouse_Pos(tracker, 35.0, 25.0);
  EXPECT_EQ(palette_->GetHoverPart(), 3);
  EXPECT_EQ(palette_->GetCursorId(), 1020u);
  palette_->Check_Mouse_Pos(tracker, 34.0, 30.0);
  EXPECT_EQ(palette_->GetHoverPart(), 11);
  palette_->Check_Mouse_Pos(tracker, 79.0, 69.0);
  EXPECT_EQ(palette_->GetHoverPart(), 19);
  palette_->Check_Mouse_Pos(tracker, 50.0, 40.0);
  EXPECT_EQ(palette_->GetHoverPart(), 2);
  palette_->Check_Mouse_Pos(tracker, 50.0, 76.0);
  EXPECT_EQ(palette_->GetHoverPart(), 0);
}

TEST_F(TrackerPaletteTest, ABoxDraggedOutStaysInsideAndOneDragIsOneUndoEntry) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  palette_->SetMagnifyMode(ZPTrackerPalette::kMagnifyNone);
  ZPUndoManager* undo = app_->GetUndoManager();
  const int32_t before = UndoEntries(undo);
  ASSERT_EQ(palette_->MouseDown(nullptr, 50.0, 40.0, 0x80), 1);
  EXPECT_EQ(palette_->GetDragMode(), 2);
  // Without the move flag the drag is not ours.
  EXPECT_EQ(palette_->MouseMove(nullptr, 60.0, 40.0, 0), 0);
  EXPECT_EQ(palette_->MouseMove(nullptr, 500.0, 40.0, 0x80), 1);
  EXPECT_EQ(palette_->MouseMove(nullptr, 900.0, -300.0, 0x80), 1);
  EXPECT_EQ(palette_->MouseUp(nullptr), 1);
  // The 200 × 120 source ends at column 199 and row 0.
  EXPECT_EQ(tracker->GetRefX(0.0), 189.0);
  EXPECT_EQ(tracker->GetRefY(0.0), 10.0);
  EXPECT_EQ(UndoEntries(undo), before + 1);
  EXPECT_EQ(palette_->MouseUp(nullptr), 0);
}

TEST_F(TrackerPaletteTest, ASearchDragBackToItsStartWritesNoKeysAndACornerResizes) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  Key(tracker->trackW.get(), 60.0, 0.0);
  Key(tracker->trackH.get(), 60.0, 0.0);
  ASSERT_EQ(palette_->MouseDown(nullptr, 25.0, 60.0, 0x80), 1);
  EXPECT_EQ(palette_->GetDragMode(), 11);
  EXPECT_EQ(palette_->MouseMove(nullptr, 25.0, 60.0, 0x80), 1);
  palette_->MouseUp(nullptr);
  EXPECT_TRUE(tracker->trackX->GetKeyframes().IsEmpty());
  EXPECT_EQ(tracker->trackW->GetKeyframes().GetSize(), 1);

  // The reference box's bottom-right corner (60, 50) dragged by (6, 4).
  ASSERT_EQ(palette_->MouseDown(nullptr, 60.0, 50.0, 0), 1);
  EXPECT_EQ(palette_->GetDragMode(), 10);
  palette_->MouseMove(nullptr, 66.0, 54.0, 0);
  palette_->MouseUp(nullptr);
  EXPECT_EQ(tracker->GetRefWidth(0.0), 26.0);
  EXPECT_EQ(tracker->GetRefHeight(0.0), 24.0);
  EXPECT_EQ(tracker->GetRefX(0.0), 53.0);
  EXPECT_EQ(tracker->GetRefY(0.0), 42.0);
}

// A reference box shown only 10 pixels wide: its handles would cover all of it. A point well
// inside grabs the box to move it; its corners still resize it.
TEST_F(TrackerPaletteTest, InsideASmallBoxThePointerGrabsTheBoxAndAtItsCornersAHandle) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  Key(tracker->refW.get(), 10.0, 0.0);
  Key(tracker->refH.get(), 10.0, 0.0);
  const struct {
    double x, y;
    int32_t part;
  } cases[] = {{50.0, 40.0, 2}, {52.0, 38.0, 2}, {45.0, 35.0, 3}, {55.5, 45.5, 10}};
  for (const auto& c : cases) {
    palette_->Check_Mouse_Pos(tracker, c.x, c.y);
    EXPECT_EQ(palette_->GetHoverPart(), c.part) << c.x << ", " << c.y;
  }
}

TEST_F(TrackerPaletteTest, ClicksSelectAndAModifierKeepsTheSelection) {
  FakeContext* context = Attached({{50.0, 40.0}, {150.0, 80.0}}, 0x1);
  std::vector<ZPTracker*> trackers = context->Trackers();
  EXPECT_EQ(palette_->MouseDown(nullptr, 150.0, 80.0, 0x400), 1);
  palette_->MouseUp(nullptr);
  EXPECT_EQ(trackers[0]->selection, 1);
  EXPECT_EQ(trackers[1]->selection, 1);
  EXPECT_EQ(context->currentTracker, trackers[1]);
  // A click on nothing leaves the selection as it was.
  EXPECT_EQ(palette_->MouseDown(nullptr, 100.0, 110.0, 0), 0);
  EXPECT_EQ(trackers[0]->selection, 1);
  EXPECT_EQ(trackers[1]->selection, 1);
  EXPECT_EQ(context->currentTracker, trackers[1]);

}

TEST_F(TrackerPaletteTest, KeysSelectNudgeAndChangeTheMagnifier) {
  FakeContext* context = Attached({{50.0, 40.0}, {150.0, 80.0}, {100.0, 60.0}}, 0x1);
  std::vector<ZPTracker*> trackers = context->Trackers();
  ASSERT_EQ(trackers.size(), 3u);
  EXPECT_EQ(palette_->KeyHit(0, '5', 0), 0);
  EXPECT_EQ(context->currentTracker, trackers[0]);
  EXPECT_EQ(palette_->KeyHit(0, '2', 0), 1);
  EXPECT_EQ(context->currentTracker, trackers[1]);
  EXPECT_EQ(trackers[0]->selection, 0);
  EXPECT_EQ(trackers[1]->selection, 1);
  EXPECT_EQ(palette_->KeyHit(0, '2', 0x4000), 0);
  EXPECT_EQ(palette_->KeyHit(0, '2', 0x800), 0);
  EXPECT_EQ(palette_->KeyHit(0, ' ', 0), 0);

  // Arrows move the reference box one unit, ten with the modifier, and stop at the edge.
  EXPECT_EQ(palette_->KeyHit(0, 304, 0), 1);
  EXPECT_EQ(trackers[1]->GetRefX(0.0), 151.0);
  EXPECT_EQ(palette_->KeyHit(0, 306, 0x400), 1);
  EXPECT_EQ(trackers[1]->GetRefY(0.0), 90.0);
  EXPECT_EQ(palette_->KeyHit(0, 306, 0x400), 1);
  EXPECT_EQ(palette_->KeyHit(0, 306, 0x400), 1);
  EXPECT_EQ(trackers[1]->GetRefY(0.0), 110.0);
  EXPECT_EQ(palette_->KeyHit(0, 306, 0x400), 1);
  EXPECT_EQ(trackers[1]->GetRefY(0.0), 110.0);

  // Deleting a key with no shift keys changes nothing.
  palette_->KeyHit(0, 308, 0);
  EXPECT_TRUE(trackers[1]->shiftX->GetKeyframes().IsEmpty());

  // '+' at level 8 with the magnifier shown: nothing changes, the key is taken.
  palette_->SetMagnifyLevel(8);
  context->flags |= ZPTrackerContext::kMagnifierShown;
  EXPECT_EQ(palette_->KeyHit(0, '+', 0x1000), 1);
  EXPECT_EQ(palette_->GetMagnifyLevel(), 8);
  EXPECT_EQ(palette_->KeyHit(0, '-', 0x1000), 1);
  EXPECT_EQ(palette_->GetMagnifyLevel(), 7);
  context->flags &= ~ZPTrackerContext::kMagnifierShown;
}

TEST_F(TrackerPaletteTest, DeletingAKeyRemovesItEverywhereAtThatFrame) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  for (double t : {0.0, 3.0, 6.0}) {
    Key(tracker->shiftX.get(), t, t);
    Key(tracker->shiftY.get(), t, t);
    Key(tracker->confidence.get(), 1.0, t);
  }
  palette_->Set_Frame(4.0);
  EXPECT_EQ(palette_->KeyHit(0, 308, 0), 1);
  EXPECT_FALSE(ZPTracker::HasKeyAt(tracker->shiftX.get(), 3.0));
  EXPECT_FALSE(ZPTracker::HasKeyAt(tracker->confidence.get(), 3.0));
  EXPECT_TRUE(ZPTracker::HasKeyAt(tracker->shiftX.get(), 6.0));
  ASSERT_FALSE(context->Object(0)->removed.empty());
  EXPECT_EQ(context->Object(0)->removed.back(), (std::pair<double, int32_t>{3.0, 0x1}));
}

// ---- The window's state and gadgets ----

TEST_F(TrackerPaletteTest, UpdateUIShowsTheStateOfTheContextAndTheCurrentTracker) {
  FakeContext* context = MakeContext({{50.0, 40.0}, {150.0, 80.0}});
  palette_->Set_Context(context, 0.0);
  context->availableKinds = 0x1 | 0x2;
  context->availableCount = 2;
  ZPTrackerPalette::UIState s = palette_->ComputeUIState();
  EXPECT_TRUE(s.noTrackingEnabled && s.noTrackingChecked);
  EXPECT_TRUE(s.kindEnabled[0] && s.kindEnabled[1]);
  EXPECT_FALSE(s.kindEnabled[2]);
  EXPECT_FALSE(s.trackerEnabled);
  EXPECT_EQ(s.headline, "2 objects to track: Point 1");

  ASSERT_EQ(palette_->Create_Trackers(0x1), 1);
  ZPTracker* tracker = context->Trackers()[0];
  tracker->fixedY = 1;
  tracker->absoluteApply = 1;
  s = palette_->ComputeUIState();
  EXPECT_FALSE(s.noTrackingChecked);
  EXPECT_TRUE(s.kindChecked[0]);
  EXPECT_FALSE(s.kindChecked[1]);
  EXPECT_TRUE(s.trackerEnabled && s.lockEnabled);
  EXPECT_EQ(s.lock, 2);
  EXPECT_EQ(s.apply, 2);
  EXPECT_EQ(s.refMode, 1);
  EXPECT_EQ(s.tolerance, 100);
  // With trackers the headline names what the current one moves, whole.
  EXPECT_EQ(s.headline, "Point 1");
  EXPECT_FALSE(s.stopForward);

  // While tracking forward the stop button stands in for "track forward", until the frame
  // before the end.
  context->flags |= ZPTrackerContext::kAnalysing;
  palette_->SetEndFrame(10.0);
  EXPECT_TRUE(palette_->ComputeUIState().stopForward);
  palette_->Set_Frame(9.0);
  EXPECT_FALSE(palette_->ComputeUIState().stopForward);
  context->flags &= ~ZPTrackerContext::kAnalysing;

  context->availableKinds = 0;
  EXPECT_EQ(palette_->ComputeUIState().headline, "Nothing to track");
}

TEST_F(TrackerPaletteTest, GadgetsKeepTheirKindStopARunAndTakeOneUndoPerSliderDrag) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers()[0];
  // Position alone is tracked: its check box changes nothing.
  EXPECT_EQ(palette_->HandleGadget(2, 0, 0, false), 1);
  EXPECT_EQ(context->TrackFlags(), 0x1u);
  EXPECT_EQ(context->Trackers().size(), 1u);

  // A transport button while a run was going only stops it.
  EXPECT_EQ(palette_->HandleGadget(8, 0, 0, true), 1);
  EXPECT_EQ(palette_->Is_Analyzing(), 0);

  app_->SetPlayRange(0.0, 30.0);
  palette_->TrackOneFrameForward();
  RunAnalysis();
  palette_->Set_Frame(1.0);
  ZPUndoManager* undo = app_->GetUndoManager();
  const int32_t before = UndoEntries(undo);
  const size_t renders = op_->rendered.size();
  for (int32_t v : {90, 80, 70}) {
    palette_->HandleGadget(14, v, kKWReasonDrag, false);
    for (int32_t round = 0; round < 20; ++round) RunJobsKW();
  }
  EXPECT_EQ(op_->rendered.size(), renders);
  palette_->HandleGadget(14, 60, kKWReasonDrag | kKWReasonRelease, false);
  EXPECT_EQ(UndoEntries(undo), before + 1);
  EXPECT_NEAR(tracker->GetTolerance(1.0), 0.6, 1e-9);
  for (int32_t round = 0; round < 50; ++round) RunJobsKW();

  // Select none, then all: the first tracker becomes current again.
  palette_->HandleGadget(48, 0, 0, false);
  EXPECT_EQ(context->currentTracker, nullptr);
  EXPECT_EQ(tracker->selection, 0);
  palette_->HandleGadget(47, 0, 0, false);
  EXPECT_EQ(context->currentTracker, tracker);
}

// A steady clock that moves only when told.
class SteppedClock : public KWClock {
 public:
  int64_t Milliseconds() override { return now; }
  int64_t now = 1000;
};

// A match image of one colour at `frame`.
void AddMatchImage(ZPTracker* tracker, double frame, int32_t width, int32_t height,
                   uint32_t rgb) {
  auto* image = new ZPTrackerMatchImage;
  image->frame = frame;
  image->bitmap.reset(AllocNativeBitmapKW(32, width, height));
  ASSERT_NE(image->bitmap, nullptr);
  FillBitmapKW(image->bitmap.get(), rgb);
  tracker->matchImages.AddTail(image);
}

TEST_F(TrackerPaletteTest, MatchViewerFitsCentresScrubsAndPlaysTheImages) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers().at(0);
  AddMatchImage(tracker, 3.0, 32, 16, 0xFF0000);  // wide
  AddMatchImage(tracker, 4.0, 16, 32, 0x0000FF);  // tall
  AddMatchImage(tracker, 5.0, 8, 8, 0x00FF00);
  ASSERT_EQ(palette_->DoFloater(), 1);
  KWPalette* window = palette_->GetPalette();
  ASSERT_NE(window, nullptr);
  KWItem* viewer = window->FindItem(ZPTrackerPalette::kMatchViewerGadget);
  ASSERT_NE(viewer, nullptr);
  ASSERT_NE(viewer->bitmap, nullptr);
  ASSERT_EQ(viewer->width, 68);
  const KWNativeBitmap* shown = viewer->bitmap;
  const uint32_t background = GetStylePenKW(kKWPenWindowBackground);
  auto at = [&](int32_t x, int32_t y) { return GetNativePixelKW(shown, x, y); };

  // Fitted into 64 × 64 with the proportions kept, centred, in a raised border.
  palette_->Set_Frame(3.0);
  palette_->UpdateUI();
  EXPECT_EQ(at(2, 18), 0xFF0000u);
  EXPECT_EQ(at(65, 49), 0xFF0000u);
  EXPECT_EQ(at(34, 17), background);
  EXPECT_EQ(at(34, 50), background);
  EXPECT_EQ(at(0, 0), GetStylePenKW(kKWPenShineBorder));
  EXPECT_EQ(at(67, 67), GetStylePenKW(kKWPenShadowBorder));
  palette_->Set_Frame(4.0);
  palette_->UpdateUI();
  EXPECT_EQ(at(18, 2), 0x0000FFu);
  EXPECT_EQ(at(49, 65), 0x0000FFu);
  EXPECT_EQ(at(17, 34), background);
  EXPECT_EQ(at(50, 34), background);
  // No image at the frame: the inside is empty.
  palette_->Set_Frame(7.0);
  palette_->UpdateUI();
  EXPECT_EQ(at(34, 34), background);
  EXPECT_EQ(at(0, 0), GetStylePenKW(kKWPenShineBorder));

  // Scrubbing moves the shown frame by the pointer's moves, within the images' frames, on
  // unbounded moves; a release outside plays nothing.
  palette_->Set_Frame(3.0);
  palette_->UpdateUI();
  const int32_t x = viewer->left + 30;
  const int32_t y = viewer->top + 30;
  InjectPointerKW(window, kKWPointerPress, x, y, kKWQualLeft);
  EXPECT_EQ(GetInfiniteMouseMovesKW(), 1);
  InjectPointerKW(window, kKWPointerMove, x + 1, y, kKWQualLeft);
  EXPECT_EQ(viewer->value, 4.0);
  EXPECT_EQ(at(18, 2), 0x0000FFu);
  InjectPointerKW(window, kKWPointerMove, x + 20, y, kKWQualLeft);
  EXPECT_EQ(viewer->value, 5.0);
  InjectPointerKW(window, kKWPointerMove, x - 30, y, kKWQualLeft);
  EXPECT_EQ(viewer->value, 3.0);
  InjectPointerKW(window, kKWPointerRelease, viewer->left - 5, y, kKWQualLeft);
  EXPECT_EQ(GetInfiniteMouseMovesKW(), 0);
  KWPaletteEvent tick;
  tick.type = kKWPalPeriodic;
  tick.palette = window;
  EXPECT_FALSE(palette_->TickMatchViewer());

  // A release inside plays every image in order at 30 a second, then shows the frame again.
  SteppedClock clock;
  KWClock* saved = SetClockKW(&clock);
  InjectPointerKW(window, kKWPointerPress, x, y, kKWQualLeft);
  InjectPointerKW(window, kKWPointerRelease, x, y, kKWQualLeft);
  EXPECT_EQ(at(2, 18), 0xFF0000u);
  clock.now += 34;
  EXPECT_EQ(palette_->EventHandler(&tick), 1);
  EXPECT_EQ(at(18, 2), 0x0000FFu);
  clock.now += 33;
  palette_->EventHandler(&tick);
  EXPECT_EQ(at(2, 34), 0x00FF00u);
  EXPECT_EQ(at(1, 34), background);
  clock.now += 40;
  EXPECT_FALSE(palette_->TickMatchViewer());
  EXPECT_EQ(at(2, 18), 0xFF0000u);
  SetClockKW(saved);

  // Switching the images off builds the window again without the viewer, and back.
  KWPaletteEvent choice;
  choice.type = kKWPalMenu;
  choice.command = 4;
  palette_->EventHandler(&choice);
  ASSERT_NE(palette_->GetPalette(), nullptr);
  EXPECT_EQ(palette_->GetPalette()->FindItem(ZPTrackerPalette::kMatchViewerGadget), nullptr);
  EXPECT_TRUE(tracker->matchImages.IsEmpty());
  palette_->EventHandler(&choice);
  ASSERT_NE(palette_->GetPalette(), nullptr);
  EXPECT_NE(palette_->GetPalette()->FindItem(ZPTrackerPalette::kMatchViewerGadget), nullptr);
  palette_->Close(0);
}

TEST_F(TrackerPaletteTest, SectionTitlesRuleTheirSidesAndTheSliderShowsPercent) {
  Attached({{50.0, 40.0}}, 0x1);
  ASSERT_EQ(palette_->DoFloater(), 1);
  KWPalette* window = palette_->GetPalette();
  ASSERT_NE(window, nullptr);
  KWItem* title = window->FindItem(21);
  ASSERT_NE(title, nullptr);
  ASSERT_NE(title->bitmap, nullptr);
  EXPECT_EQ(title->width, 150);
  const int32_t textWidth = TextWidthOfKW(title->label.c_str());
  const int32_t left = (150 - textWidth) / 2;
  const int32_t mid = title->height / 2;
  const uint32_t text = GetStylePenKW(kKWPenDarkText);
  const uint32_t hilight = GetStylePenKW(kKWPenHilight);
  const uint32_t background = GetStylePenKW(kKWPenWindowBackground);
  EXPECT_EQ(GetNativePixelKW(title->bitmap, 0, mid), text);
  EXPECT_EQ(GetNativePixelKW(title->bitmap, 0, mid + 1), hilight);
  EXPECT_EQ(GetNativePixelKW(title->bitmap, left - 5, mid), text);
  EXPECT_EQ(GetNativePixelKW(title->bitmap, left - 4, mid), background);
  EXPECT_EQ(GetNativePixelKW(title->bitmap, left + textWidth + 4, mid), background);
  EXPECT_EQ(GetNativePixelKW(title->bitmap, left + textWidth + 5, mid + 1), hilight);
  EXPECT_EQ(GetNativePixelKW(title->bitmap, 149, mid), text);
  EXPECT_EQ(GetNativePixelKW(title->bitmap, 0, mid - 1), background);

  // The tolerance in percent, while the slider is dragged and from the tracker.
  palette_->UpdateUI();
  EXPECT_EQ(window->FindItem(65)->label, "100%");
  KWItem* slider = window->FindItem(14);
  ASSERT_NE(slider, nullptr);
  slider->intValue = 42;
  slider->value = 42;
  InjectGadgetEventKW(slider, kKWReasonDrag, 0);
  EXPECT_EQ(window->FindItem(65)->label, "42%");
  palette_->Close(0);
}

// The window's popups hold their 1-based choice, as the widgets showing them count: each
// shows the current tracker's setting, and a choice made in one reaches the tracker.
TEST_F(TrackerPaletteTest, WindowPopupsShowAndTakeTheirChoice) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ASSERT_EQ(palette_->DoFloater(), 1);
  KWPalette* window = palette_->GetPalette();
  ASSERT_NE(window, nullptr);
  ZPTracker* tracker = context->Trackers().at(0);
  palette_->UpdateUI();
  PushCurrentPaletteKW(window);
  EXPECT_EQ(GetGadgetStateKW(12), 1);  // reference "Fixed"
  EXPECT_EQ(GetGadgetStateKW(15), 1);  // apply "Relative"
  EXPECT_EQ(GetGadgetStateKW(17), 1);  // lock "None"
  PopCurrentPaletteKW();

  struct Choice {
    uint32_t id;
    int32_t choice;
  };
  for (const Choice& c : {Choice{15, 2}, Choice{17, 2}, Choice{17, 3}, Choice{15, 1}}) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.choice));
    KWItem* popup = window->FindItem(c.id);
    ASSERT_NE(popup, nullptr);
    popup->intValue = c.choice;
    popup->value = c.choice;
    InjectGadgetEventKW(popup, kKWReasonRelease, 0);
    if (c.id == 15) { EXPECT_EQ(tracker->absoluteApply, c.choice == 2); }
    if (c.id == 17) {
      EXPECT_EQ(tracker->fixedY, c.choice == 2);
      EXPECT_EQ(tracker->fixedX, c.choice == 3);
    }
    palette_->UpdateUI();
    PushCurrentPaletteKW(window);
    EXPECT_EQ(GetGadgetStateKW(c.id), c.choice);
    PopCurrentPaletteKW();
  }
  palette_->Close(0);
}

// ---- Tracker files ----

// The options menu's item `id` (depth first), null when absent.
const KWMenu* MenuItem(const KWMenu* menu, int32_t id) {
  if (!menu) return nullptr;
  for (const auto& item : menu->items) {
    if (!item->isMenu && !item->separator && item->id == id) return item.get();
    if (item->isMenu)
      if (const KWMenu* found = MenuItem(item.get(), id)) return found;
  }
  return nullptr;
}

TEST_F(TrackerPaletteTest, OptionsMenuShowsTheSettingsAndItsItemsAct) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ZPTracker* tracker = context->Trackers().at(0);
  palette_->Make_Options_Menu();
  palette_->Set_Menu();
  const KWMenu* menu = palette_->GetOptionsMenu();
  ASSERT_NE(menu, nullptr);
  // Every item but hide-objects, which needs a context that can hide its objects.
  for (int32_t id : {1, 2, 3, 4, 5, 7, 11, 12, 14, 15, 16, 17, 18, 19, 20, 26, 27, 30, 31, 32})
    EXPECT_NE(MenuItem(menu, id), nullptr) << id;
  EXPECT_EQ(MenuItem(menu, 6), nullptr);
  EXPECT_EQ(MenuItem(menu, 1)->text, "Show Paths");
  EXPECT_TRUE(MenuItem(menu, 1)->checked);   // the default flags
  EXPECT_TRUE(MenuItem(menu, 22)->checked);  // zoom 4
  EXPECT_FALSE(MenuItem(menu, 23)->checked);
  EXPECT_TRUE(MenuItem(menu, 28)->checked);  // normal
  EXPECT_TRUE(MenuItem(menu, 14)->enabled);
  EXPECT_FALSE(MenuItem(menu, 16)->enabled);  // no shift keys yet
  EXPECT_TRUE(MenuItem(menu, 17)->enabled);

  tracker->WriteShiftKeys(1.0, 52.0, 40.0, 0.5);
  KWPaletteEvent choice;
  choice.type = kKWPalMenu;
  for (uint32_t item : {1u, 24u, 30u}) {
    choice.command = item;
    EXPECT_EQ(palette_->EventHandler(&choice), 1);
  }
  EXPECT_EQ(palette_->GetFlags() & ZPTrackerPalette::kFlagShowPaths, 0u);
  EXPECT_EQ(palette_->GetMagnifyLevel(), 6);
  EXPECT_EQ(palette_->GetMagnifyMode(), ZPTrackerPalette::kMagnifyEdge);
  EXPECT_FALSE(MenuItem(menu, 1)->checked);
  EXPECT_TRUE(MenuItem(menu, 24)->checked);
  EXPECT_TRUE(MenuItem(menu, 30)->checked);
  EXPECT_TRUE(MenuItem(menu, 16)->enabled);

  choice.command = 32;  // select none: the current tracker's items go
  palette_->EventHandler(&choice);
  EXPECT_EQ(context->currentTracker, nullptr);
  EXPECT_FALSE(MenuItem(menu, 5)->enabled);
  EXPECT_FALSE(MenuItem(menu, 16)->enabled);
  choice.command = 31;
  palette_->EventHandler(&choice);
  EXPECT_EQ(context->currentTracker, tracker);
  choice.command = 4;  // show match off: the selected trackers drop their images
  palette_->EventHandler(&choice);
  EXPECT_FALSE(tracker->keepMatchImages);
  EXPECT_FALSE(MenuItem(menu, 4)->checked);

  context->flags |= ZPTrackerContext::kCanHideObjects;
  palette_->Make_Options_Menu();
  EXPECT_NE(MenuItem(palette_->GetOptionsMenu(), 6), nullptr);
}

TEST_F(TrackerPaletteTest, WindowAndScreenLayoutsHoldTheirGadgets) {
  FakeContext* context = Attached({{50.0, 40.0}}, 0x1);
  ASSERT_EQ(palette_->DoFloater(), 1);
  KWPalette* window = palette_->GetPalette();
  ASSERT_NE(window, nullptr);
  // The window: the menu button carries the options menu; the screen-only gadgets are absent.
  KWItem* button = window->FindItem(16);
  ASSERT_NE(button, nullptr);
  palette_->UpdateUI();
  EXPECT_EQ(button->menu, palette_->GetOptionsMenu());
  for (uint32_t id : {29u, 30u, 31u, 39u, 50u, 58u}) EXPECT_EQ(window->FindItem(id), nullptr) << id;
  palette_->Close(0);
  EXPECT_EQ(palette_->GetOptionsMenu(), nullptr);

  views_->SetScreenMode(true);
  ASSERT_EQ(palette_->DoFloater(), 1);
  window = palette_->GetPalette();
  ASSERT_NE(window, nullptr);
  for (uint32_t id = 1; id <= 58; ++id) {
    const bool windowOnly = id == 5 || id == 15 || id == 16;
    const bool notBuilt = (id >= 21 && id <= 28) || id == 41 || id == 42;
    EXPECT_EQ(window->FindItem(id) != nullptr, !windowOnly && !notBuilt) << id;
  }
  palette_->UpdateUI();
  PushCurrentPaletteKW(window);
  EXPECT_EQ(GetGadgetStateKW(29), 1);  // relative
  EXPECT_EQ(GetGadgetStateKW(32), 1);  // the default flags show paths
  EXPECT_EQ(GetGadgetStateKW(31), 0);
  EXPECT_EQ(GetGadgetStateKW(46), palette_->GetMagnifyLevel() - 1);
  EXPECT_EQ(GetColorGadgetState(39), palette_->GetBoxColor(1));
  PopCurrentPaletteKW();
  // The absolute radio sets the current tracker's apply mode.
  EXPECT_EQ(palette_->HandleGadget(30, 1, 0, false), 1);
  EXPECT_TRUE(context->Trackers().at(0)->absoluteApply);

  // The swatch's release runs its picker (the small one with Control) and the tracker takes
  // the colour picked.
  static int32_t transient = -1;
  ZPColorPickerHook previous = SetColorPickerHookZP(
      [](KWFloatRGB* colour, int32_t, int32_t, int32_t isTransient) -> int32_t {
        transient = isTransient;
        *colour = KWFloatRGB{0.0, 1.0, 0.0, 1.0};
        return 1;
      });
  KWItem* swatch = window->FindItem(39);
  ASSERT_NE(swatch, nullptr);
  const int32_t x = swatch->left + swatch->width / 2;
  const int32_t y = swatch->top + swatch->height / 2;
  InjectPointerKW(window, kKWPointerPress, x, y, kKWQualLeft);
  InjectPointerKW(window, kKWPointerRelease, x, y, kKWQualLeft | kKWQualControl);
  EXPECT_EQ(transient, 1);
  EXPECT_EQ(palette_->GetBoxColor(1), 0x00FF00u);
  SetColorPickerHookZP([](KWFloatRGB* colour, int32_t, int32_t, int32_t isTransient) -> int32_t {
    transient = isTransient;
    *colour = KWFloatRGB{0.0, 0.0, 1.0, 1.0};
    return 1;
  });
  InjectPointerKW(window, kKWPointerPress, x, y, kKWQualLeft);
  InjectPointerKW(window, kKWPointerRelease, x, y, kKWQualLeft);
  EXPECT_EQ(transient, 0);
  EXPECT_EQ(palette_->GetBoxColor(1), 0x0000FFu);
  SetColorPickerHookZP(previous);
  palette_->Close(0);
  views_->SetScreenMode(false);
}

class FixedWallClock : public KWClock {
 public:
  int64_t Milliseconds() override { return 0; }
};

// Runs under a locale whose decimal mark is a comma, in UTC, at a fixed date, with the
// recording message sink.
class TrackerFilesTest : public TrackerPaletteTest {
 protected:
  void SetUp() override {
    TrackerPaletteTest::SetUp();
    if (HasFatalFailure()) return;
    savedLocale_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "de_DE.UTF-8 must be installed (scripts/setup generates it)";
    if (const char* tz = std::getenv("TZ")) savedTz_ = tz, hadTz_ = true;
    setenv("TZ", "UTC", 1);
    tzset();
    previousClock_ = SetWallClockKW(&clock_);
    GetRecordingSinkKW()->Clear();
    dir_ = std::filesystem::temp_directory_path() /
           ("tracker_files_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    SetWallClockKW(previousClock_);
    if (hadTz_)
      setenv("TZ", savedTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    if (!savedLocale_.empty()) std::setlocale(LC_ALL, savedLocale_.c_str());
    GetRecordingSinkKW()->SetDefaultAnswer(0);
    GetRecordingSinkKW()->Clear();
    TrackerPaletteTest::TearDown();
  }

  KWFileSpec* Spec(const std::string& name) const {
    return MakeFileSpecKW((dir_ / name).string().c_str());
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& e : GetRecordingSinkKW()->Entries()) out.push_back(e.text);
    return out;
  }
  // The example: one tracker made at frame 10 at (100, 50) on a 640 × 480 source.
  ZPTracker* Example() {
    op_->width = 640;
    op_->height = 480;
    FakeContext* context = Attached({{100.0, 50.0}}, 0x1, 10.0);
    return context->Trackers().at(0);
  }

  std::filesystem::path dir_;

 private:
  FixedWallClock clock_;
  KWClock* previousClock_ = nullptr;
  std::string savedLocale_;
  std::string savedTz_;
  bool hadTz_ = false;
};

TEST_F(TrackerFilesTest, TheExampleSetupIsWrittenByteForByteAndReadBack) {
  ZPTracker* tracker = Example();
  palette_->Save_Setup(Spec("example"));
  const std::string written = Read(dir_ / "example.stabilizer");
  EXPECT_EQ(written, Read(VANDREL_SOURCE_DIR "/tests/data/tracker/example.stabilizer"));

  tracker->refX->FreeAllKeys();
  tracker->refY->FreeAllKeys();
  tracker->selection = 0;
  palette_->Load_Setup(Spec("example.stabilizer"));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(tracker->selection, 1);
  ASSERT_EQ(tracker->refX->GetKeyframes().GetSize(), 1);
  EXPECT_EQ(tracker->refX->GetKeyframes().GetHead()->frame, 10);
  EXPECT_EQ(tracker->GetRefX(10.0), 100.0);
  EXPECT_EQ(tracker->GetRefY(10.0), 50.0);
}

TEST_F(TrackerFilesTest, EveryChannelComesBackToSixDigitsAndKeysAreSorted) {
  ZPTracker* tracker = Example();
  const std::vector<ZPChannel*> channels = {
      tracker->tolerance.get(), tracker->refX.get(), tracker->refY.get(), tracker->refW.get(),
      tracker->refH.get(),      tracker->refDX.get(), tracker->refDY.get(), tracker->trackX.get(),
      tracker->trackY.get(),    tracker->trackW.get(), tracker->trackH.get(), tracker->shiftX.get(),
      tracker->shiftY.get()};
  double v = 0.123456789;
  for (ZPChannel* c : channels)
    for (double t : {3.0, 17.0}) Key(c, v += 1.731, t);
  std::vector<std::vector<double>> expected;
  std::vector<int32_t> counts;
  for (ZPChannel* c : channels) {
    expected.push_back({c->GetValue(3.0), c->GetValue(17.0)});
    counts.push_back(c->GetKeyframes().GetSize());
  }
  palette_->Save_Setup(Spec("all.stabilizer"));
  for (ZPChannel* c : channels) c->FreeAllKeys();
  palette_->Load_Setup(Spec("all.stabilizer"));
  for (size_t i = 0; i < channels.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(channels[i]->GetKeyframes().GetSize(), counts[i]);
    EXPECT_NEAR(channels[i]->GetValue(3.0), expected[i][0], 5e-3);
    EXPECT_NEAR(channels[i]->GetValue(17.0), expected[i][1], 5e-3);
  }

  // Keys out of order and twice on one frame: sorted, the later one kept.
  palette_->LoadSetupText(
      "StabilizerFileVersion 5.0\nAnim\nChannel tracker1/ref/x\n\tInterpolation linear\n"
      "\tKey 0\n\t\tFrame 21\n\t\tValue 7\n\t\tEnd\n\tKey 1\n\t\tFrame 5\n\t\tValue 1\n\t\tEnd\n"
      "\tKey 2\n\t\tFrame 5\n\t\tValue 2\n\t\tEnd\n\tEnd\nChannelEnd\n");
  ASSERT_EQ(tracker->refX->GetKeyframes().GetSize(), 2);
  EXPECT_EQ(tracker->refX->GetKeyframes().GetHead()->frame, 4);
  EXPECT_EQ(tracker->GetRefX(4.0), 2.0);
  EXPECT_EQ(tracker->GetRefX(12.0), 4.5);
}

TEST_F(TrackerFilesTest, BadSetupFilesAreRefusedOrSkippedRowByRow) {
  ZPTracker* tracker = Example();
  const std::string good = "StabilizerFileVersion 5.0\n";
  palette_->LoadSetupText("StabilizerFileVersion 4.0\nZoom 3\n");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(palette_->GetMagnifyLevel(), 3);

  // Three trackers in the file, one here: declined, nothing read.
  GetRecordingSinkKW()->Clear();
  palette_->LoadSetupText(good + "NbTrackers 3\nZoom 3\n");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("3 trackers"), std::string::npos);
  EXPECT_NE(palette_->GetMagnifyLevel(), 3);
  // Accepted: rows of the missing trackers act on nothing.
  GetRecordingSinkKW()->SetDefaultAnswer(1);
  const double tolerance = tracker->tolerance->CurrentValue();
  palette_->LoadSetupText(good +
                          "NbTrackers 3\nZoom 3\nAnim\nChannel tracker3/ref/x\n\tValue 5\n\tKey 0\n"
                          "\t\tFrame 2\n\tEnd\nChannelEnd\nTracker 2\n\tActive no\n\tColour\n"
                          "\t\tRed 10\n\t\tGreen 10\n\t\tBlue 10\n\tFixedRef no\n\tTolerance 12\n"
                          "Tracker 0\n\tTolerance nan\n\tActive no\n");
  EXPECT_EQ(palette_->GetMagnifyLevel(), 3);
  EXPECT_EQ(tracker->active, 0);
  EXPECT_EQ(tracker->tolerance->CurrentValue(), tolerance);
  EXPECT_EQ(palette_->GetBoxColor(3), 0xFFFFFFu);
  // Frames beyond 32 bits are clamped; non-numbers change nothing.
  palette_->LoadSetupText(good + "Anim\nChannel tracker1/ref/x\n\tKey 0\n\t\tFrame 1e300\n\t\tValue 4\n"
                          "\t\tEnd\n\tKey 1\n\t\tFrame -5\n\t\tValue inf\n\t\tEnd\n\tEnd\n");
  ASSERT_EQ(tracker->refX->GetKeyframes().GetSize(), 2);
  EXPECT_EQ(tracker->refX->GetKeyframes().GetHead()->frame, 0);
  EXPECT_EQ(tracker->refX->GetKeyframes().GetTail()->frame, 2147483647);
}

TEST_F(TrackerFilesTest, TrackFilesRoundTripAtTheReferenceAndRebaseElsewhere) {
  ZPTracker* tracker = Example();
  for (double t : {11.0, 12.0, 13.0}) tracker->WriteShiftKeys(t, 100.0 + 2 * (t - 10), 50.0 - (t - 10), 0.5);
  std::vector<std::pair<double, double>> shifts;
  for (double t : {10.0, 11.0, 12.0, 13.0}) shifts.emplace_back(tracker->GetShiftX(t), tracker->GetShiftY(t));
  palette_->Save_Track(Spec("path"), tracker);
  const std::string text = Read(dir_ / "path.ascii");
  EXPECT_EQ(text.substr(0, 27), "   11.0 : +100.00, +430.00\n");

  palette_->Load_Track(Spec("path.ascii"), tracker);
  EXPECT_EQ(tracker->GetRefX(10.0), 100.0);
  EXPECT_EQ(tracker->GetRefY(10.0), 50.0);
  for (size_t i = 0; i < shifts.size(); ++i) {
    const double t = 10.0 + i;
    EXPECT_NEAR(tracker->GetShiftX(t), shifts[i].first, 0.01);
    EXPECT_NEAR(tracker->GetShiftY(t), shifts[i].second, 0.01);
    EXPECT_EQ(tracker->confidence->GetValue(t), 1.0);
  }
  // Loaded at frame 12: the reference moves there and the shift at 12 becomes 0.
  palette_->Set_Frame(12.0);
  palette_->Load_Track(Spec("path.ascii"), tracker);
  EXPECT_NEAR(tracker->GetRefX(12.0), 104.0, 0.01);
  EXPECT_NEAR(tracker->GetShiftX(12.0), 0.0, 0.01);
  EXPECT_NEAR(tracker->GetShiftX(13.0), shifts[3].first - shifts[2].first, 0.01);

  palette_->Load_Track(Spec("missing.ascii"), tracker);
  EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(TrackerFilesTest, ShiftFilesAndTheirBadLines) {
  ZPTracker* tracker = Example();
  std::ofstream(dir_ / "s.ascii") << "   12.0 :   +3.50,  -2.00\n13 : 1, 1\n14 : 2 2\n15 : 3, 3\n";
  palette_->Load_Shift(Spec("s.ascii"), tracker);
  EXPECT_EQ(tracker->GetShiftX(11.0), -3.5);
  EXPECT_EQ(tracker->GetShiftY(11.0), -2.0);
  // The malformed third line ends the read.
  EXPECT_EQ(tracker->shiftX->GetKeyframes().GetSize(), 2);

  tracker->fixedX = 1;
  palette_->Save_Shift(Spec("out"), tracker);
  EXPECT_EQ(Read(dir_ / "out.ascii"), "   12.0 :   +0.00,   -2.00\n   13.0 :   +0.00,   +1.00\n");

  // A save into a folder that does not exist says so and leaves nothing.
  palette_->Save_Shift(MakeFileSpecKW((dir_ / "no" / "x").string().c_str()), tracker);
  palette_->Save_Setup(MakeFileSpecKW((dir_ / "no" / "x").string().c_str()));
  EXPECT_EQ(Messages().size(), 2u);
}

// Answers the file dialog with a path, or cancels it (empty path); keeps what was asked.
class ScriptedFileDialog : public KWFileDialogSink {
 public:
  int32_t Answer(const KWFileDialogRequest& request, KWFileDialogAnswer& answer) override {
    requests.push_back(request);
    if (path.empty()) return 0;
    answer.files = {path};
    return 1;
  }
  std::string path;
  std::vector<KWFileDialogRequest> requests;
};

// The file commands run through the application's file dialog.
class TrackerFileCommandsTest : public TrackerFilesTest {
 protected:
  void SetUp() override {
    TrackerFilesTest::SetUp();
    if (HasFatalFailure()) return;
    previousFiles_ = SetFileDialogSinkKW(&files_);
    previousModal_ = SetModalHookKW(&Drive);
    previousFormat_ = GetTrackerFileFormatZP();
    if (!ZPDescriptorManager::GetManager()) descriptors_ = std::make_unique<ZPDescriptorManager>();
    if (!ZPFileBrowserDesc::GetFileBrowser())
      ZPDescriptorManager::GetManager()->AddDescriptor(std::make_unique<ZPDefFileBrowserDesc>());
    ASSERT_NE(ZPFileBrowserDesc::GetFileBrowser(), nullptr);
  }
  void TearDown() override {
    SetFileDialogSinkKW(previousFiles_);
    SetModalHookKW(previousModal_);
    SetTrackerFileFormatZP(previousFormat_);
    gChoice = 0;
    descriptors_.reset();
    TrackerFilesTest::TearDown();
  }
  // The format dialog's user: picks radio button `gChoice` (32103-32105) and OK, or cancels
  // with 0.
  static inline uint32_t gChoice = 0;
  static void Drive(KWCPalette* dialog) {
    KWPalette* window = dialog->GetPalette();
    if (!window) return;
    if (gChoice == 0) {
      InjectGadgetEventKW(window->FindItem(kKWDialogCancel), kKWReasonRelease, 0);
      return;
    }
    KWItem* radio = window->FindItem(gChoice);
    ASSERT_NE(radio, nullptr);
    radio->intValue = 1;
    InjectGadgetEventKW(radio, kKWReasonRelease, 0);
    InjectGadgetEventKW(window->FindItem(kKWDialogOk), kKWReasonRelease, 0);
  }

  ScriptedFileDialog files_;

 private:
  std::unique_ptr<ZPDescriptorManager> descriptors_;
  KWFileDialogSink* previousFiles_ = nullptr;
  KWModalHook previousModal_ = nullptr;
  int32_t previousFormat_ = 1;
};

TEST_F(TrackerFileCommandsTest, MenuCommandsAskInThePaletteFoldersAndACancelDoesNothing) {
  ZPTracker* tracker = Example();
  files_.path = (dir_ / "setup").string();
  palette_->FileCommand(ZPTrackerPalette::kMenuSaveSetup, false);
  ASSERT_EQ(files_.requests.size(), 1u);
  EXPECT_EQ(files_.requests[0].mode, kKWFileDialogSave);
  EXPECT_EQ(files_.requests[0].title, "Save the tracker set-up as");
  ASSERT_FALSE(files_.requests[0].filters.empty());
  EXPECT_EQ(files_.requests[0].filters[0].description, "Tracker files");
  EXPECT_EQ(files_.requests[0].filters[0].extensions, "stabilizer");
  EXPECT_EQ(Read(dir_ / "setup.stabilizer"),
            Read(VANDREL_SOURCE_DIR "/tests/data/tracker/example.stabilizer"));
  // The next save starts in the folder of this one.
  EXPECT_EQ(std::string(palette_->GetSaveDirectory()), dir_.string() + "/");

  // A cancelled load changes nothing and records no undo entry.
  tracker->refX->FreeAllKeys();
  ZPUndoManager* undo = app_->GetUndoManager();
  const int32_t entries = UndoEntries(undo);
  files_.path.clear();
  palette_->FileCommand(ZPTrackerPalette::kMenuLoadSetup, false);
  EXPECT_EQ(files_.requests.back().title, "Load a tracker set-up");
  EXPECT_TRUE(tracker->refX->GetKeyframes().IsEmpty());
  EXPECT_EQ(UndoEntries(undo), entries);

  files_.path = (dir_ / "setup.stabilizer").string();
  palette_->FileCommand(ZPTrackerPalette::kMenuLoadSetup, false);
  EXPECT_EQ(tracker->GetRefX(10.0), 100.0);
  EXPECT_EQ(std::string(palette_->GetLoadDirectory()), dir_.string() + "/");
  EXPECT_EQ(UndoEntries(undo), entries + 1);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(TrackerFileCommandsTest, TheFormatDialogChoosesTheKindAndIsRemembered) {
  ZPTracker* tracker = Example();
  for (double t : {11.0, 12.0}) tracker->WriteShiftKeys(t, 100.0 + t, 50.0, 0.5);
  SetTrackerFileFormatZP(1);
  gChoice = 32104;  // track
  files_.path = (dir_ / "path").string();
  EXPECT_EQ(palette_->FormatCommand(true), 2);
  EXPECT_EQ(GetTrackerFileFormatZP(), 2);
  ASSERT_EQ(files_.requests.size(), 1u);
  EXPECT_EQ(files_.requests[0].title, "Save the track of " + tracker->name + " as");
  EXPECT_EQ(files_.requests[0].filters.at(0).description, "Track files");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "path.ascii"));

  gChoice = 0;  // cancelled: no file request, the kind kept
  EXPECT_EQ(palette_->FormatCommand(false), 0);
  EXPECT_EQ(files_.requests.size(), 1u);
  EXPECT_EQ(GetTrackerFileFormatZP(), 2);

  gChoice = 32105;  // shift, from the menu's filter when asked through the menu
  files_.path = (dir_ / "path.ascii").string();
  palette_->FileCommand(ZPTrackerPalette::kMenuLoadShift, false);
  EXPECT_EQ(files_.requests.back().title, "Load the stabilising motion of " + tracker->name);
  EXPECT_EQ(files_.requests.back().filters.at(0).description, "Tracker files");
  EXPECT_EQ(files_.requests.back().mode, kKWFileDialogOpen);
}

TEST_F(TrackerFileCommandsTest, TheBoxColourIsPickedForTheSelectedTrackers) {
  Example();
  const uint32_t before = palette_->GetBoxColor(1);
  static KWFloatRGB seen;
  ZPColorPickerHook previous = SetColorPickerHookZP(
      [](KWFloatRGB* colour, int32_t, int32_t, int32_t) -> int32_t {
        seen = *colour;
        return 0;
      });
  EXPECT_EQ(palette_->PickBoxColor(), 0);
  EXPECT_EQ(palette_->GetBoxColor(1), before);
  EXPECT_NEAR(seen.red, ((before >> 16) & 0xFF) / 255.0, 1e-9);
  SetColorPickerHookZP([](KWFloatRGB* colour, int32_t, int32_t, int32_t) -> int32_t {
    *colour = KWFloatRGB{1.0, 0.5, 0.0, 1.0};
    return 1;
  });
  EXPECT_EQ(palette_->PickBoxColor(), 1);
  EXPECT_EQ(palette_->GetBoxColor(1), 0xFF8000u);
  EXPECT_EQ(palette_->GetBoxColor(2), before);  // the unselected colours stay
  SetColorPickerHookZP(previous);
}

TEST(TrackerFileText, ExtensionsAndBooleans) {
  EXPECT_EQ(ZPTrackerPalette::AddMissingExtension("/d/", "shot1", "stabilizer"), "/d/shot1.stabilizer");
  EXPECT_EQ(ZPTrackerPalette::AddMissingExtension("/d", "shot1.txt", "stabilizer"), "/d/shot1.txt");
  const std::pair<const char*, bool> bools[] = {
      {nullptr, false}, {"no", false}, {"False", false}, {"YES", true}, {"true", true},
      {"1", true},      {"0", false},  {"", false},      {"nonsense", false}, {"Nope", false}};
  for (const auto& [text, value] : bools) EXPECT_EQ(ZPTrackerPalette::ParseBool(text), value) << (text ? text : "null");
}

}  // namespace
