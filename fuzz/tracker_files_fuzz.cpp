#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_entry.h"
#include "platform/kw/user_message.h"
#include "tests/support/test_operator.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"

namespace {

// The source the trackers follow: only its size matters to the files, whose heights are
// turned around in it.
class FuzzSource final : public TestOperatorBase {
 public:
  FuzzSource() : TestOperatorBase(1) {}
  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc*) override {
    *out = ZPOutputMetrics{};
    out->width = 640;
    out->height = 480;
  }
};

// A target object that takes every key and keeps none: re-applying a track reaches it.
class FuzzObject final : public ZPTrackerObject {
 public:
  explicit FuzzObject(ZPTrackerContext* context) : ZPTrackerObject(context) {}
  void GetName(char* text) override { text[0] = 0; }
  void GetTransform(double, double* x, double* y, double* sx, double* sy, double* r) override {
    for (double* value : {x, y, r})
      if (value) *value = 0.0;
    for (double* value : {sx, sy})
      if (value) *value = 1.0;
  }
  int32_t SetTransform(double, double*, double*, double*, double*, double*) override { return 1; }
  void RemoveKeys(double, int32_t) override {}
  int32_t Backup(uint32_t, int32_t) override { return 0; }
  void SetHidden(int32_t) override {}
  int32_t IsHidden() override { return 0; }
  void SetOption(int32_t) override {}
  int32_t GetOption() override { return 0; }
};

// Two selected trackers on a 640 × 480 source, each moving its own object.
class FuzzContext final : public ZPTrackerContext {
 public:
  FuzzContext() {
    for (int32_t i = 0; i < 2; ++i) {
      auto* node = new ZPTrackerNode();
      node->tracker = std::make_unique<ZPTracker>(i + 1, 0.0, nullptr, 100.0 + 50 * i, 80.0, nullptr);
      node->index = i;
      auto* object = new FuzzObject(this);
      objects.AddTail(object);
      node->tracker->object = object;
      node->tracker->selection = 1;
      trackers.AddTail(node);
    }
  }
  void Notify(uint32_t) override {}
  void UpdateAvailable() override {}
  ZPOperator* GetSourceOperator(double* offset) override {
    if (offset) *offset = 0.0;
    return &source_;
  }
  ZPTrackerObject* CreateNextObject(ZPTrackerObject*) override { return nullptr; }
  ZPChannelFolder* GetRootFolder() override { return nullptr; }
  void SelectAvailableTrack(int32_t) override {}
  void GetFieldOrder(int32_t*) override {}
  ZPTracker* Tracker(int32_t i) const {
    ::KWCMinNode* n = trackers.GetHead();
    while (n && i-- > 0) n = n->GetNext();
    return n ? static_cast<ZPTrackerNode*>(n)->tracker.get() : nullptr;
  }

 private:
  FuzzSource source_;
};

}  // namespace

// Tracker files come from users and other programs: any bytes read as a set-up, a track and a
// shift file must neither crash nor leave keys the channels cannot evaluate, and what was read
// must write out again.
VANDREL_FUZZ_TARGET(tracker_files) {
  KWRecordingSink* sink = GetRecordingSinkKW();
  sink->SetDefaultAnswer(1);
  {
    FuzzContext context;
    ZPTrackerPalette palette;
    palette.Set_Context(&context, 0.0);
    context.trackFlags = ZPTrackerContext::kTrackPosition | ZPTrackerContext::kTrackScale |
                         ZPTrackerContext::kTrackRotation;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    palette.LoadSetupText(text);
    palette.LoadTrackText(text, context.Tracker(0));
    palette.LoadShiftText(text, context.Tracker(1));
    // What the load commands do next: the tracks go into the objects, over every frame the
    // files' keys span.
    for (int32_t i = 0; i < 2; ++i) palette.Reapply_Track(context.Tracker(i), -1.0, -1.0, 0);
    std::string out;
    palette.SetupText(&out);
    palette.TrackText(context.Tracker(0), &out);
    palette.ShiftText(context.Tracker(1), &out);
    for (int32_t i = 0; i < 2; ++i) {
      ZPTracker* tracker = context.Tracker(i);
      (void)tracker->GetRefX(5.0);
      (void)tracker->GetShiftY(5.0);
    }
    palette.Set_Context(nullptr, 0.0);
  }
  sink->SetDefaultAnswer(0);
  sink->Clear();
  return 0;
}
