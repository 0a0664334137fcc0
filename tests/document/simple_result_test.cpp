#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "channels/channel_folder.h"
#include "document/apply_selection.h"
#include "render/global_cache_manager.h"
#include "tests/document/simple_test_kinds.h"

namespace {

using namespace simple_test;
using Kinds = std::vector<ZPPacketType>;

// A source feeding a simple operator, without a host; each test with its own global cache
// manager, and no cache entry may outlive the operators.
class SimpleResultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZPGlobalCacheManager::DeleteInstance();
    ASSERT_NE(ZPGlobalCacheManager::Instantiate(), nullptr);
    entriesBefore_ = ZPCacheEntry::GetNumInstances();
    source_ = new SourceOperator(1);
    ops_.push_back(source_);
  }
  void TearDown() override {
    for (ZPOperatorReference* edge : edges_) edge->RemoveAndDelete();
    for (ZPOperator* op : ops_) op->DeleteThis();
    source_ = nullptr;
    EXPECT_EQ(ZPCacheEntry::GetNumInstances(), entriesBefore_);
    ZPGlobalCacheManager::DeleteInstance();
  }

  // `op` takes the source as its main input.
  template <class T>
  T* Fed(T* op) {
    ops_.push_back(op);
    edges_.push_back(source_->AddReference(op, 1, nullptr));
    return op;
  }

  static ZPResultDesc Request(Kinds kinds, double frame = 3.0) {
    ZPResultDesc desc(KWTimeValue{frame, 30.0});
    for (ZPPacketType kind : kinds) desc.RequestPacket(kind);
    return desc;
  }

  SourceOperator* source_ = nullptr;

 private:
  std::vector<ZPOperator*> ops_;
  std::vector<ZPOperatorReference*> edges_;
  int64_t entriesBefore_ = 0;
};

TEST_F(SimpleResultTest, DisabledOperatorReturnsItsInputsPackets) {
  source_->maskWidth = source_->width;
  source_->maskHeight = source_->height;
  auto* op = Fed(new PaintingOperator);
  op->GetRootChannel()->SetEnableState(0);
  ZPResultDesc desc = Request({kPacketBitmap, kPacketSelection});
  ASSERT_FALSE(op->GetResult(nullptr, desc));

  EXPECT_EQ(op->processed, 0);
  ASSERT_EQ(source_->renders.size(), 1u);
  EXPECT_EQ(desc.GetBitmapPacket(), source_->lastBitmap);
  EXPECT_EQ(desc.GetSelectionPacket(), source_->lastMask);
  EXPECT_EQ(op->GetCacheManager()->GetNumEntries(), 0);
}

// The input is pulled once for everything; the selection the caller also asked for is the
// input's own, rendered into the caller's slot; the bitmap is the operator's, cached.
TEST_F(SimpleResultTest, OnePullWithPassThroughSlots) {
  source_->maskWidth = source_->width;
  source_->maskHeight = source_->height;
  auto* op = Fed(new PaintingOperator);
  op->value = 0.5f;
  ZPResultDesc desc = Request({kPacketBitmap, kPacketSelection});
  ASSERT_FALSE(op->GetResult(nullptr, desc));

  ASSERT_EQ(source_->renders.size(), 1u);
  EXPECT_EQ(source_->renders[0], (Kinds{kPacketBitmap, kPacketSelection}));
  EXPECT_EQ(desc.GetSelectionPacket(), source_->lastMask);
  KWCShdPtr<ZPBitmapCacheEntry> bitmap = desc.GetBitmapPacket();
  ASSERT_TRUE(bitmap);
  EXPECT_NE(bitmap, source_->lastBitmap);
  EXPECT_EQ(FractionAt(*bitmap->GetBitmap(), 0, 0, 0), 128.0f / 255.0f);
  EXPECT_TRUE(bitmap->IsComputeTimeMeasured());
  EXPECT_FALSE(bitmap->IsRendering());
  EXPECT_EQ(op->GetCacheManager()->GetNumEntries(), 1);

  // The same request again is served from the cache.
  ZPResultDesc again = Request({kPacketBitmap});
  ASSERT_FALSE(op->GetResult(nullptr, again));
  EXPECT_EQ(again.GetBitmapPacket(), bitmap);
  EXPECT_EQ(op->processed, 1);
}

TEST_F(SimpleResultTest, MaskDecidesBetweenInputAndOutput) {
  struct Case {
    uint8_t mask;
    KWBitmapType inputType;
    float expected;  // fraction of full scale
  };
  // The source is full scale, the operator paints 0.2 in the input's type.
  for (const Case& c : {Case{0, kwBitmapRGBA8, 1.0f}, Case{255, kwBitmapRGBA8, 51 / 255.0f},
                        Case{0, kwBitmapRGBA16, 1.0f}, Case{0, kwBitmapRGBAFloat, 1.0f},
                        Case{255, kwBitmapRGBA12, 819 / 4095.0f}}) {
    SCOPED_TRACE(testing::Message() << "mask " << int(c.mask) << " type " << c.inputType);
    source_->type = c.inputType;
    source_->maskWidth = source_->width;
    source_->maskHeight = source_->height;
    source_->maskValue = c.mask;
    source_->GetCacheManager()->FlushAll();
    auto* op = Fed(new PaintingOperator);
    op->value = 0.2f;
    ZPResultDesc desc = Request({kPacketBitmap});
    ASSERT_FALSE(op->GetResult(nullptr, desc));
    ASSERT_TRUE(op->lastInputMask);
    KWCShdPtr<ZPBitmapCacheEntry> bitmap = desc.GetBitmapPacket();
    ASSERT_TRUE(bitmap);
    const KWBitmap& b = *bitmap->GetBitmap();
    EXPECT_EQ(b.type, c.inputType);
    for (int32_t y = 0; y < b.height; ++y)
      for (int32_t x = 0; x < b.width; ++x)
        for (int comp = 0; comp < 4; ++comp)
          ASSERT_FLOAT_EQ(FractionAt(b, x, y, comp), c.expected) << x << "," << y;
  }
}

TEST_F(SimpleResultTest, MaskOfAnotherSizeIsDropped) {
  source_->maskWidth = source_->width + 1;
  source_->maskHeight = source_->height;
  source_->maskValue = 0;
  auto* op = Fed(new PaintingOperator);
  op->value = 0.2f;
  ZPResultDesc desc = Request({kPacketBitmap, kPacketSelection});
  ASSERT_FALSE(op->GetResult(nullptr, desc));
  EXPECT_FALSE(op->lastInputMask);
  ASSERT_TRUE(desc.GetBitmapPacket());
  EXPECT_EQ(FractionAt(*desc.GetBitmapPacket()->GetBitmap(), 1, 1, 0), 51 / 255.0f);
  // The caller asked for the mask too: it still gets the input's.
  EXPECT_EQ(desc.GetSelectionPacket(), source_->lastMask);
}

// A failure stores nothing and leaves nothing in the operator's cache, with or without an
// abort; the section is gone from the control either way.
TEST_F(SimpleResultTest, FailuresLeaveNothingCached) {
  for (auto outcome : {PaintingOperator::Outcome::kFail, PaintingOperator::Outcome::kAbort}) {
    SCOPED_TRACE(static_cast<int>(outcome));
    auto* op = Fed(new PaintingOperator);
    op->outcome = outcome;
    ZPProcessControl control(false);
    ZPResultDesc desc = Request({kPacketBitmap});
    const bool aborted = op->GetResult(&control, desc);
    EXPECT_EQ(aborted, outcome == PaintingOperator::Outcome::kAbort);
    EXPECT_EQ(op->processed, 1);
    EXPECT_FALSE(desc.GetBitmapPacket());
    EXPECT_EQ(op->GetCacheManager()->GetNumEntries(), 0);
    EXPECT_TRUE(control.GetSections().empty());
  }
}

TEST_F(SimpleResultTest, AbortedInputStoresNothing) {
  auto* op = Fed(new PaintingOperator);
  ZPProcessControl control(false);
  control.NeedToAbortProcessing();
  control.CheckAbort();
  ZPResultDesc desc = Request({kPacketBitmap});
  op->GetResult(&control, desc);
  EXPECT_EQ(op->GetCacheManager()->GetNumEntries(), 0);
  EXPECT_TRUE(control.GetSections().empty());
}

// An operator that makes its own mask has it combined with the input's by its mode; the
// caller's image comes straight from the input.
TEST_F(SimpleResultTest, OwnMaskCombinesWithTheInputs) {
  struct Case {
    uint32_t mode;
    uint8_t own;
    uint8_t input;
    uint8_t expected;
  };
  for (const Case& c :
       {Case{kSelectionIntersect, 255, 255, 255}, Case{kSelectionSubtract, 255, 200, 0},
        Case{kSelectionUnion, 100, 100, 161}, Case{kSelectionReplace, 90, 10, 90}}) {
    SCOPED_TRACE(c.mode);
    source_->maskWidth = source_->width;
    source_->maskHeight = source_->height;
    source_->maskValue = c.input;
    source_->GetCacheManager()->FlushAll();
    auto* op = Fed(new MaskOperator);
    op->mode = c.mode;
    op->value = c.own;
    ZPResultDesc desc = Request({kPacketSelection, kPacketBitmap});
    ASSERT_FALSE(op->GetResult(nullptr, desc));
    EXPECT_FALSE(op->sawOutputBitmap);
    KWCShdPtr<ZPBitmapCacheEntry> mask = desc.GetSelectionPacket();
    ASSERT_TRUE(mask);
    EXPECT_NE(mask, source_->lastMask);
    const KWBitmap& m = *mask->GetBitmap();
    EXPECT_EQ(m.data[0], c.expected);
    EXPECT_EQ(m.data[(m.height - 1) * m.rowBytes + m.width - 1], c.expected);
    EXPECT_EQ(desc.GetBitmapPacket(), source_->lastBitmap);
  }
}

// Without an input image the render operator produces nothing and caches nothing.
TEST_F(SimpleResultTest, NoInputImageCachesNothing) {
  auto* op = new BandRecordingOperator("h");
  Fed(op);
  source_->produceBitmap = false;
  ZPResultDesc desc = Request({kPacketBitmap});
  ASSERT_FALSE(op->GetResult(nullptr, desc));
  EXPECT_EQ(op->begins.load(), 0);
  EXPECT_FALSE(desc.GetBitmapPacket());
  EXPECT_EQ(op->GetCacheManager()->GetNumEntries(), 0);
}

}  // namespace
