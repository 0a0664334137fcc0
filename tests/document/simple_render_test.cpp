/*
 * Runs the banded renderer directly on small images and checks how a render order string is split
 * into passes and bands. A recording operator notes each band and its begin and end calls, and the
 * tests compare these with bands computed by simple loops. The fixture holds the packet sets,
 * process control and metrics that each call's parameters point to. Failures, aborts, absent
 * images, transfer tables and the contents of the render record are checked through the same entry
 * point.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/global_cache_manager.h"
#include "tests/document/simple_test_kinds.h"

namespace {

using namespace simple_test;
using Band = BandRecordingOperator::Band;

// One DoTheProcessing call on a W × H 8-bit image, without a render pull.
class SimpleRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops any instance left by an earlier test, so that each test starts with a new cache
    // manager.
    ZPGlobalCacheManager::DeleteInstance();
    ASSERT_NE(ZPGlobalCacheManager::Instantiate(), nullptr);
  }
  void TearDown() override {
    // The operators made through Make belong to the fixture and go while the global cache manager
    // still exists.
    for (ZPOperator* op : ops_) op->DeleteThis();
    ZPGlobalCacheManager::DeleteInstance();
  }

  BandRecordingOperator* Make(const char* order) {
    auto* op = new BandRecordingOperator(order);
    ops_.push_back(op);
    return op;
  }

  // Input and output images of `width` × `height`; answers DoTheProcessing's result.
  int32_t Process(BandRecordingOperator* op, int32_t width, int32_t height) {
    // Packets from an earlier call, such as a transfer table or a layer, must not reach this one.
    inputs_.Clear();
    outputs_.Clear();
    inputs_.At(kPacketBitmap) = MakeEntry(kwBitmapRGBA8, width, height);
    outputs_.At(kPacketBitmap) = MakeEntry(kwBitmapRGBA8, width, height);
    ZPSimpleOpParams params = Params();
    return op->DoTheProcessing(&params);
  }

  // The result points at the fixture's members, so a caller may still fill the packet sets after
  // this call, or swap a pointer such as control.
  ZPSimpleOpParams Params() {
    ZPSimpleOpParams params;
    params.inPackets = &inputs_;
    params.outPackets = &outputs_;
    params.control = &control_;
    params.metrics = &metrics_;
    params.timeValue = 12.0;
    params.timeRate = 30.0;
    return params;
  }

  // True when every pixel's first byte counts `times` renders.
  bool EveryPixelRendered(int times) {
    const KWBitmap* out = outputs_.Bitmap(kPacketBitmap);
    for (int32_t y = 0; y < out->height; ++y)
      for (int32_t x = 0; x < out->width; ++x)
        if (PixelAt(*out, x, y)[0] != times) return false;
    return true;
  }

  ZPProcessControl control_{false};
  ZPOutputMetrics metrics_;
  ZPSimpleOpPacketSet inputs_;
  ZPSimpleOpPacketSet outputs_;

 private:
  std::vector<ZPOperator*> ops_;
};

// Expected bands of a horizontal pass. Rectangles are left, top, width and height, and the last
// strip takes what remains: 45 rows in strips of 20 give 20, 20 and 5.
std::vector<Band> Strips(int32_t pass, int32_t width, int32_t height, int32_t size) {
  std::vector<Band> bands;
  for (int32_t y = 0; y < height; y += size)
    bands.push_back(Band{pass, {0, y, width, std::min(size, height - y)}});
  return bands;
}

// The same across the width: 10 columns in bands of 4 give 4, 4 and 2.
std::vector<Band> Columns(int32_t pass, int32_t width, int32_t height, int32_t size) {
  std::vector<Band> bands;
  for (int32_t x = 0; x < width; x += size)
    bands.push_back(Band{pass, {x, 0, std::min(size, width - x), height}});
  return bands;
}

std::vector<Band> Join(std::vector<std::vector<Band>> parts) {
  std::vector<Band> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  // Threaded bands may finish in any order, so expected and recorded bands are compared sorted.
  std::sort(all.begin(), all.end());
  return all;
}

// The sizes fit 12800 / width rounded down and held between 2 and 20: 12800 / 641 gives 19, 12800
// / 2048 gives 6, and 12800 / 7000 would give 1 but is raised to 2.
TEST(SimpleRenderBandSize, FollowsTheWidth) {
  for (auto [width, size] : {std::pair{1, 20}, {640, 20}, {641, 19}, {2048, 6}, {7000, 2},
                             {100000, 2}})
    EXPECT_EQ(ZPSimpleRenderOperator::BandSize(width), size) << width;
}

TEST_F(SimpleRenderTest, BandTable) {
  struct Case {
    const char* order;
    int32_t width;
    int32_t height;
    int32_t processors;
    std::vector<Band> bands;
  };
  // The letters h, v and c stand for strips, columns and the whole region, in either case. A star
  // divides the side by the processor count, rounding up: 100 rows on 4 give 25, and 10 columns on
  // 3 give 4. A minus runs the pass sequentially, which changes no band. A band's pass is its
  // letter's place in the order, so the h in x-h has pass 1.
  const Case cases[] = {
      {"h", 640, 100, 4, Strips(0, 640, 100, 20)},
      {"h", 641, 100, 4, Strips(0, 641, 100, 19)},  // 5 of 19, the last 5 high
      {"H*", 300, 100, 4, Strips(0, 300, 100, 25)},
      {"v*", 10, 7, 3, Columns(0, 10, 7, 4)},
      {"v", 2048, 10, 2, Columns(0, 2048, 10, 6)},
      {"h-", 50, 45, 1, Strips(0, 50, 45, 20)},
      {"hv-c", 64, 30, 4,
       Join({Strips(0, 64, 30, 20), Columns(1, 64, 30, 20), {Band{2, {0, 0, 64, 30}}}})},
      {"C*", 5, 5, 4, {Band{0, {0, 0, 5, 5}}}},
      // An unknown letter is skipped (its modifier with it), keeping the letters' places.
      {"x-h", 30, 30, 2, Strips(1, 30, 30, 20)},
      {"", 30, 30, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.order << "\" " << c.width << "x" << c.height);
    ScopedProcessors processors(c.processors);
    BandRecordingOperator* op = Make(c.order);
    ASSERT_EQ(Process(op, c.width, c.height), 0);
    // Begin and end are each called once, even for an empty order that renders no band.
    EXPECT_EQ(op->begins.load(), 1);
    EXPECT_EQ(op->ends.load(), 1);
    EXPECT_EQ(op->region, (KWRectT<int32_t>{0, 0, c.width, c.height}));
    std::vector<Band> expected = c.bands;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(op->SortedBands(), expected);
    if (!expected.empty()) {
      // Each pass covers the whole image once, so a pixel counts one render per pass: passes 0 to
      // 2 give 3, and the lone pass 1 of x-h gives 1.
      const int passes = expected.back().pass - expected.front().pass + 1;
      EXPECT_TRUE(EveryPixelRendered(passes));
    }
    EXPECT_TRUE(control_.GetSections().empty());
  }
}

// Threaded strips, then sequential columns, then the whole region: in that order.
TEST_F(SimpleRenderTest, PassesRunInOrder) {
  ScopedProcessors processors(3);
  BandRecordingOperator* op = Make("hv-c");
  ASSERT_EQ(Process(op, 64, 30), 0);
  // 30 rows in strips of 20 make 2 bands, 64 columns make 4, and the whole region is 1.
  ASSERT_EQ(op->bands.size(), 2u + 4u + 1u);
  // Within the threaded pass the order is free, so the pass number alone is checked. The
  // sequential columns must come from left to right, at 0, 20, 40 and 60.
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(op->bands[i].pass, 0);
  for (size_t i = 2; i < 6; ++i) {
    EXPECT_EQ(op->bands[i].pass, 1);
    EXPECT_EQ(op->bands[i].rect.left, static_cast<int32_t>(i - 2) * 20);
  }
  EXPECT_EQ(op->bands[6].pass, 2);
}

TEST_F(SimpleRenderTest, RenderOrderIsCutAt255Characters) {
  BandRecordingOperator* op = Make("");
  const std::string longOrder(300, 'c');
  op->SetRenderOrder(longOrder.c_str());
  EXPECT_EQ(std::string(op->GetRenderOrder()), std::string(255, 'c'));
  // A null order counts as an empty one and replaces the long order.
  op->SetRenderOrder(nullptr);
  EXPECT_STREQ(op->GetRenderOrder(), "");
}

// A failed begin or band ends the render once and leaves no section behind.
TEST_F(SimpleRenderTest, FailureEndsTheRenderOnce) {
  struct Case {
    const char* order;
    int32_t beginResult;
    int32_t failAt;
  };
  // A begin result of 0 means failure, and a failAt of -1 lets no band fail. An image 64 wide and
  // 100 high has 5 strips, numbered 0 to 4, so band 5 of hc is the whole-region pass: the failure
  // then comes after a complete first pass.
  for (const Case& c : {Case{"h", 0, -1}, Case{"h", 1, 2}, Case{"h-", 1, 0}, Case{"hc", 1, 5}}) {
    SCOPED_TRACE(testing::Message() << c.order << " begin " << c.beginResult << " fail "
                                    << c.failAt);
    ScopedProcessors processors(4);
    BandRecordingOperator* op = Make(c.order);
    op->beginResult = c.beginResult;
    op->failAt = c.failAt;
    EXPECT_EQ(Process(op, 64, 100), 1);
    // The end call is made even when begin itself failed.
    EXPECT_EQ(op->ends.load(), 1);
    EXPECT_TRUE(control_.GetSections().empty());
    // A failure returns 1 just as an abort does, but must not mark the control as aborted.
    EXPECT_FALSE(control_.IsAborted());
  }
}

// An abort ends the render through the section's clean-up, once.
TEST_F(SimpleRenderTest, AbortEndsTheRenderOnce) {
  for (const char* order : {"h-", "c", "hc"}) {
    SCOPED_TRACE(order);
    // An abort stays set on its control, so each order gets a new one, and the fixture's own is
    // left alone.
    ZPProcessControl control(false);
    BandRecordingOperator* op = Make(order);
    op->abortAt = 0;
    inputs_.At(kPacketBitmap) = MakeEntry(kwBitmapRGBA8, 40, 50);
    outputs_.At(kPacketBitmap) = MakeEntry(kwBitmapRGBA8, 40, 50);
    ZPSimpleOpParams params = Params();
    params.control = &control;
    EXPECT_EQ(op->DoTheProcessing(&params), 1);
    EXPECT_TRUE(control.IsAborted());
    EXPECT_EQ(op->ends.load(), 1);
    EXPECT_TRUE(control.GetSections().empty());
  }
}

TEST_F(SimpleRenderTest, WithoutAnInputImageNothingIsProduced) {
  ZPCacheManager cache;
  ZPCacheID id;
  id.type = kPacketBitmap;
  ZPOutputMetrics metrics;
  metrics.width = 4;
  metrics.height = 4;
  // Gives the operator an output image that really sits in a cache. With no input image, the call
  // must let go of it and not hand on unrendered pixels.
  outputs_.At(kPacketBitmap) = cache.AllocCacheEntry(id, metrics);
  ASSERT_EQ(cache.GetNumEntries(), 1);
  BandRecordingOperator* op = Make("h");
  ZPSimpleOpParams params = Params();
  EXPECT_EQ(op->DoTheProcessing(&params), 0);
  EXPECT_EQ(op->begins.load(), 0);
  EXPECT_FALSE(outputs_.At(kPacketBitmap));

  // An input image but nothing to write: nothing either.
  inputs_.At(kPacketBitmap) = MakeEntry(kwBitmapRGBA8, 4, 4);
  EXPECT_EQ(op->DoTheProcessing(&params), 0);
  EXPECT_EQ(op->begins.load(), 0);
}

TEST_F(SimpleRenderTest, TransferTableComesFirst) {
  ZPCacheID id;
  id.type = kPacketTransferLut;
  KWCShdPtr<ZPCacheEntry> lut(new ZPTransferLutCacheEntry(id));
  KWCShdPtr<ZPCacheEntry> inputLut(new ZPTransferLutCacheEntry(id));
  BandRecordingOperator* op = Make("c");
  outputs_.At(kPacketTransferLut) = lut;
  ZPSimpleOpParams params = Params();
  // No bitmaps are set, so the table is handled without any image to render.
  op->DoTheProcessing(&params);
  EXPECT_EQ(op->lutCalls, 1);
  EXPECT_EQ(op->lutTime, 12.0);
  // Without an input table the operator is still called, with null in its place.
  EXPECT_EQ(op->lutInput, nullptr);
  EXPECT_EQ(op->lutOutput, lut.get());

  inputs_.At(kPacketTransferLut) = inputLut;
  op->DoTheProcessing(&params);
  EXPECT_EQ(op->lutInput, inputLut.get());
}

TEST_F(SimpleRenderTest, RecordCarriesTheRequest) {
  struct Layers : BandRecordingOperator {
    using BandRecordingOperator::BandRecordingOperator;
    int32_t BeginRender(ZPSimpleRenderParams* params) override {
      // Copies the whole record while the call is running, so the test can look at it afterwards.
      seen = *params;
      return 1;
    }
    ZPSimpleRenderParams seen;
  };
  // The empty order means no bands, so begin alone sees the record. This operator is not in the
  // fixture's list and is deleted at the end of the test.
  auto* op = new Layers("");
  ZPOutputMetrics gmetrics;
  gmetrics.width = 2;
  gmetrics.height = 2;
  ZPCacheID zid;
  zid.type = kPacketZBuffer;
  ZPCacheID xid;
  xid.type = kPacketXValues;
  KWCShdPtr<ZPCacheEntry> z(ZPGBufferCacheEntry::Create(zid, gmetrics, nullptr));
  KWCShdPtr<ZPCacheEntry> xv(ZPGBufferCacheEntry::Create(xid, gmetrics, nullptr));
  inputs_.At(kPacketZBuffer) = z;
  inputs_.At(kPacketXValues) = xv;
  // The two diagonal entries differ, so swapped x and y scales would be noticed.
  metrics_.transform.Set(0, 0, 0.5);
  metrics_.transform.Set(1, 1, 0.25);
  inputs_.At(kPacketBitmap) = MakeEntry(kwBitmapRGBA8, 3, 2);
  outputs_.At(kPacketBitmap) = MakeEntry(kwBitmapRGBA8, 3, 2);
  ZPSimpleOpParams params = Params();
  params.customWidth = 7;
  ASSERT_EQ(op->DoTheProcessing(&params), 0);
  const ZPSimpleRenderParams& seen = op->seen;
  // Z goes to layer slot 0 and the X values to slot 14; slot 13, for which no packet was given,
  // stays null.
  EXPECT_EQ(seen.inputLayers[0], CacheEntryCast<ZPGBufferCacheEntry>(z)->GetGBuffer());
  EXPECT_EQ(seen.inputLayers[14], CacheEntryCast<ZPGBufferCacheEntry>(xv)->GetGBuffer());
  EXPECT_EQ(seen.inputLayers[13], nullptr);
  EXPECT_EQ(seen.xScale, 0.5);
  EXPECT_EQ(seen.yScale, 0.25);
  EXPECT_EQ(seen.customWidth, 7);
  EXPECT_EQ(seen.timeValue, 12.0);
  EXPECT_EQ(seen.outputBitmap, outputs_.Bitmap(kPacketBitmap));
  EXPECT_EQ(seen.outputMask, nullptr);
  op->DeleteThis();
}

}  // namespace
