#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/kw/env.h"
#include "render/global_cache_manager.h"
#include "tests/document/simple_test_kinds.h"

// Bands of a simple render operator rendered on every processor at once: each pixel is
// rendered exactly once per pass, and a failure or an abort in the middle of a threaded
// pass ends the render once and caches nothing. Run under ThreadSanitizer.

namespace {

using namespace simple_test;

int32_t Processors() { return std::max(GetProcessorsKW(), 4); }

class SimpleRenderBandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZPGlobalCacheManager::DeleteInstance();
    ASSERT_NE(ZPGlobalCacheManager::Instantiate(), nullptr);
    entriesBefore_ = ZPCacheEntry::GetNumInstances();
  }
  void TearDown() override {
    for (ZPOperatorReference* edge : edges_) edge->RemoveAndDelete();
    for (ZPOperator* op : ops_) op->DeleteThis();
    EXPECT_EQ(ZPCacheEntry::GetNumInstances(), entriesBefore_);
    ZPGlobalCacheManager::DeleteInstance();
  }

  template <class T>
  T* Keep(T* op) {
    ops_.push_back(op);
    return op;
  }
  void Feed(ZPOperator* input, ZPOperator* op) {
    edges_.push_back(input->AddReference(op, 1, nullptr));
  }

 private:
  std::vector<ZPOperator*> ops_;
  std::vector<ZPOperatorReference*> edges_;
  int64_t entriesBefore_ = 0;
};

TEST_F(SimpleRenderBandTest, EveryPixelOncePerPass) {
  ScopedProcessors processors(Processors());
  for (const char* order : {"h", "v", "H*", "V*", "hv", "h-v*c"}) {
    SCOPED_TRACE(order);
    auto* op = Keep(new BandRecordingOperator(order));
    ZPSimpleOpPacketSet inputs;
    ZPSimpleOpPacketSet outputs;
    inputs.At(kPacketBitmap) = MakeEntry(kwBitmapRGBA8, 1021, 333);
    outputs.At(kPacketBitmap) = MakeEntry(kwBitmapRGBA8, 1021, 333);
    ZPProcessControl control(false);
    ZPOutputMetrics metrics;
    ZPSimpleOpParams params;
    params.inPackets = &inputs;
    params.outPackets = &outputs;
    params.control = &control;
    params.metrics = &metrics;
    ASSERT_EQ(op->DoTheProcessing(&params), 0);
    EXPECT_EQ(op->ends.load(), 1);

    int passes = 0;
    for (const char* p = order; *p; ++p) passes += (*p != '-' && *p != '*');
    const KWBitmap& out = *outputs.Bitmap(kPacketBitmap);
    int64_t wrong = 0;
    for (int32_t y = 0; y < out.height; ++y)
      for (int32_t x = 0; x < out.width; ++x) wrong += PixelAt(out, x, y)[0] != passes;
    EXPECT_EQ(wrong, 0);
  }
}

// Through the render pull: a band failing on a worker, or an abort raised on the render's
// thread while workers render, ends the render once; nothing reaches the caller or the cache.
TEST_F(SimpleRenderBandTest, FailureAndAbortMidPassCacheNothing) {
  ScopedProcessors processors(Processors());
  struct Case {
    int32_t failAt;
    int32_t abortAt;
  };
  for (const Case& c : {Case{7, -1}, Case{0, -1}, Case{-1, 0}}) {
    SCOPED_TRACE(testing::Message() << "fail " << c.failAt << " abort " << c.abortAt);
    auto* source = Keep(new SourceOperator(1));
    source->width = 640;
    source->height = 480;
    auto* op = Keep(new BandRecordingOperator("h"));
    op->failAt = c.failAt;
    op->abortAt = c.abortAt;
    Feed(source, op);
    ZPProcessControl control(false);
    ZPResultDesc desc(KWTimeValue{2.0, 30.0});
    desc.RequestBitmapPacket();
    EXPECT_EQ(op->GetResult(&control, desc), c.abortAt >= 0);
    EXPECT_EQ(op->begins.load(), 1);
    EXPECT_EQ(op->ends.load(), 1);
    EXPECT_FALSE(desc.GetBitmapPacket());
    EXPECT_EQ(op->GetCacheManager()->GetNumEntries(), 0);
    EXPECT_TRUE(control.GetSections().empty());
  }
}

}  // namespace
