// The tracker palette on a scripted source: a textured square moving along a curve, target
// objects and a context whose keys and placing live in the test, and the palette made over
// the test application. Shared by the tracker palette's test files.

#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "channels/channel_folder.h"
#include "core/undo_manager.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/job.h"
#include "render/cache_entry.h"
#include "render/cache_manager.h"
#include "render/output_metrics.h"
#include "render/packet_request.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"
#include "viewer/view_manager.h"

namespace tracker_palette_test {

// Lets the palette be driven without a real host document: the palette asks a context for its
// source operator and target objects, and the operator draws a picture whose true motion is a
// closed formula of time. The fakes record what reaches them (render times, keys, backups,
// updates), so a test acts on the palette and then reads those records. The fixture owns the
// folder, operator and contexts, while the view manager owns the palette. Contexts hold plain
// pointers to the operator and folder, so they must be destroyed first.
inline constexpr double kPi = std::numbers::pi;

// A 32 × 32 square of band-limited texture on black, its centre moving along a curved path;
// the texture is evaluated at each pixel's centre relative to the square's, so the square
// moves by sub-pixel amounts without resampling.
class SquareOperator : public TestOperatorBase {
 public:
  SquareOperator(uint32_t id, ZPChannelFolder* root) : TestOperatorBase(id) { SetRootChannel(root); }

  // At t = 10 the centre is 60 + 23 + 5 = 88 across and 50 + 17 − 4 = 63 down. By t = 32 the
  // square's right side is at 184.8 + 16 = 200.8, just past the default width, so longer runs lose
  // part of it.
  static double CenterX(double t) { return 60.0 + 2.3 * t + 0.05 * t * t; }
  static double CenterY(double t) { return 50.0 + 1.7 * t - 0.04 * t * t; }

  void GetStaticFormat(ZPStaticFormat* format) override { format->frameRate = rate; }
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) override { return id->type == kPacketBitmap; }
  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc*) override {
    *out = ZPOutputMetrics{};
    out->width = width;
    out->height = height;
    // Overwrites one element after the metrics were reset, so clearing the flag restores the
    // default transform at the next call.
    if (singular) out->transform.Set(0, 0, 0.0);
  }
  // Notes the time first, then runs the hook, then fills the packet, so `rendered` also lists
  // renders that deliver nothing.
  void GetResultSub(ZPProcessControl*, const ZPResultDesc* request) override {
    const double t = request->GetNodeAdjustedTime().value;
    rendered.push_back(t);
    // The hook is emptied before it is called, so it may cause another render, or install a new
    // hook, without running itself again.
    if (hook) std::exchange(hook, nullptr)();
    ZPCacheID id;
    KWCShdPtr<ZPCacheEntry>* slot = request->GetPacketRequest()->RemovePacket(kPacketBitmap, &id);
    // Returning here leaves the requested packet unfilled, which is how a failed render is played.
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
        // Pixel centres lie at half coordinates. With the centre at 60, columns 44 to 75 give
        // offsets from −15.5 to 15.5, which is exactly 32 columns inside the limit below.
        const double u = x + 0.5 - cx;
        const double v = y + 0.5 - cy;
        double value = 0.0;
        if (std::fabs(u) < 16.0 && std::fabs(v) < 16.0)
          value = 0.5 + 0.2 * std::sin(u / 2.1) * std::cos(v / 2.9) + 0.15 * std::sin((u + v) / 3.3);
        uint8_t* p = bitmap.data + y * bitmap.rowBytes + 4 * x;
        // The texture stays within 0.5 ± 0.35, so bytes run from 38 to 217: no clamping is needed,
        // and the square is brighter than the black ground everywhere.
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

// The flags tell a value that was keyed from one still at its default. Scale has a single flag
// because both axes are recorded together or not at all.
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
  // `copy` writes no terminator, so it is added by hand; the caller's buffer must hold the name
  // and one byte more. Index 0 reads "Point 1".
  void GetName(char* text) override {
    const std::string name = "Point " + std::to_string(index + 1);
    name.copy(text, name.size());
    text[name.size()] = 0;
  }
  // Answers the fixed place whatever the time, and keys written by SetTransform do not change it.
  // A null pointer means that the caller does not want that value.
  void GetTransform(double, double* ox, double* oy, double* sx, double* sy, double* r) override {
    if (ox) *ox = x;
    if (oy) *oy = y;
    if (sx) *sx = scale;
    if (sy) *sy = scale;
    if (r) *r = rotation;
  }
  // Calls at the same time merge into one entry: keying x and later y at frame 3 leaves both in
  // `keys[3]`. A null pointer leaves that part as it was, and a scale counts only when both axes
  // are given.
  int32_t SetTransform(double t, double* nx, double* ny, double* sx, double* sy,
                       double* r) override {
    Keyed& k = keys[t];
    if (nx) k.hasX = true, k.x = *nx;
    if (ny) k.hasY = true, k.y = *ny;
    if (sx && sy) k.hasScale = true, k.scaleX = *sx, k.scaleY = *sy;
    if (r) k.hasRotation = true, k.rotation = *r;
    return 1;
  }
  // Only logs the request; entries in `keys` stay, so a test must look at both.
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
  // Walks `places` by the index of the previous object: with two places, null gives 0, then 1,
  // then null to end the walk. The cast requires that `previous` is a FakeObject.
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
  // A shift is a difference of positions, so it is scaled but not moved. With a scale of 2 and
  // `placeX` 30, position 10 becomes 50 while shift 10 becomes 20.
  void TrackerShiftToObject(ZPTrackerObject*, double, double* dx, double* dy) override {
    *dx *= placeScale;
    *dy *= placeScale;
  }
  // Reports scaling and moving only; `mirrored` affects just the turn below.
  bool MapsObjects() const override { return placeScale != 1.0 || placeX != 0.0 || placeY != 0.0; }
  // A picture mirrored where it is shown turns the other way there.
  double TrackerTurnToObject(ZPTrackerObject*, double, double angle) override {
    return mirrored ? -angle : angle;
  }

  // A snapshot in list order of plain pointers; one goes stale once its tracker is deleted.
  std::vector<ZPTracker*> Trackers() const {
    std::vector<ZPTracker*> out;
    for (KWCMinNode* n = trackers.GetHead(); n; n = n->GetNext())
      out.push_back(static_cast<ZPTrackerNode*>(n)->tracker.get());
    return out;
  }
  // Counts list positions, not the object's own `index`: once the first object is gone, position 0
  // holds the one with index 1. Past the end the answer is null.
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

// The value comes before the time here, as in SetValue.
inline void Key(ZPChannel* channel, double value, double t) {
  channel->SetValue(value, t, nullptr, 1, 0, static_cast<const char*>(nullptr));
}

inline int32_t UndoEntries(ZPUndoManager* undo) {
  int32_t count = 0;
  for (KWCMinNode* n = undo->GetUndoList().GetHead(); n; n = n->GetNext()) ++count;
  return count;
}

class TrackerPaletteTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    // A fatal assertion in the base set-up only leaves that function, so it has to be checked
    // before going on.
    if (HasFatalFailure()) return;
    // The string table is loaded once per process, but the result is asserted in each test, so a
    // failed load stops them all.
    static const bool loaded =
        LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt") > 0;
    ASSERT_TRUE(loaded);
    root_ = std::make_unique<ZPChannelFolder>(nullptr, "Square", 9);
    op_ = new SquareOperator(911, root_.get());
    root_->SetOperators(op_);
    views_ = app_->GetViewManager();
    ASSERT_NE(views_, nullptr);
    // The view manager takes ownership; `palette_` is only borrowed from it.
    views_->SetTrackerPalette(std::make_unique<ZPTrackerPalette>());
    palette_ = views_->GetTrackerPalette();
  }
  // Also runs after a set-up that stopped early, hence the checks. Contexts go before the operator
  // and folder they point to, and the palette is still alive at that time, so an attached context
  // can detach from it.
  void TearDown() override {
    if (app_) {
      contexts_.clear();
      if (op_) op_->DeleteThis();
      root_.reset();
    }
    WorkspaceHostTest::TearDown();
  }

  // Each context has its own allocation, so the returned pointer stays good when the vector grows.
  FakeContext* MakeContext(std::vector<std::pair<double, double>> at) {
    contexts_.push_back(std::make_unique<FakeContext>(op_, root_.get(), std::move(at)));
    return contexts_.back().get();
  }
  // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value; a failed
  // attachment therefore still returns the context.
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
    // The bound keeps a stalled analysis from hanging the test; a caller that needs the end must
    // check Is_Analyzing afterwards.
    for (int32_t round = 0; round < 400 && palette_->Is_Analyzing(); ++round) RunJobsKW();
  }

  std::unique_ptr<ZPChannelFolder> root_;
  SquareOperator* op_ = nullptr;
  ZPViewManager* views_ = nullptr;
  ZPTrackerPalette* palette_ = nullptr;
  std::vector<std::unique_ptr<FakeContext>> contexts_;
};

}  // namespace tracker_palette_test
