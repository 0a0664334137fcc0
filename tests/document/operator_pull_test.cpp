/*
 * Checks how an operator answers a request for a frame: from its cache, by rendering, or by
 * rendering two fields and weaving their rows into one bitmap. A test makes operators from the
 * helper kinds, which record their calls, sends a ZPResultDesc through GetResult, and then looks
 * at the packets, the recorded calls and the cache. GetResult answers true for an abort; a frame
 * that could not be made answers false with an empty packet. The counter of live cache entries is
 * shared by the process, so the fixture measures it against a starting value. The last tests call
 * the weave directly on small bitmaps.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "document/operator_pull.h"
#include "render/global_cache_manager.h"
#include "render/process_control.h"
#include "tests/document/pull_test_operators.h"

namespace {

using Packets = std::vector<ZPPacketType>;

// Operators without a host, each test with its own global cache manager.
class OperatorPullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops an instance left by an earlier test, so that each test starts with an empty global
    // cache.
    ZPGlobalCacheManager::DeleteInstance();
    ASSERT_NE(ZPGlobalCacheManager::Instantiate(), nullptr);
    // The counter covers the whole process, so later checks look at the difference from this
    // value.
    entriesBefore_ = ZPCacheEntry::GetNumInstances();
  }
  void TearDown() override {
    // The operators own caches that hold entries, so they go before the entries are counted, and
    // the global manager goes last.
    for (ZPOperator* op : ops_) op->DeleteThis();
    EXPECT_EQ(ZPCacheEntry::GetNumInstances(), entriesBefore_);
    ZPGlobalCacheManager::DeleteInstance();
  }

  // Passes the next id, counting from 1, as the first constructor argument. The fixture owns the
  // operator, so a test must not delete it.
  template <class T, class... Args>
  T* Make(Args&&... args) {
    T* op = new T(nextID_++, std::forward<Args>(args)...);
    ops_.push_back(op);
    return op;
  }

  // Asks for a bitmap at a frame number at 30 frames per second. Order 0 asks for a plain frame, 1
  // and 2 for two fields half a frame apart.
  static ZPResultDesc FieldRequest(FieldOrder order, double frame = 10.0) {
    ZPResultDesc desc(KWTimeValue{frame, 30.0});
    desc.SetFieldOrder(order);
    desc.RequestBitmapPacket();
    return desc;
  }

  // Zero means that no entry has leaked since the test began.
  int64_t LiveEntries() const { return ZPCacheEntry::GetNumInstances() - entriesBefore_; }

 private:
  std::vector<ZPOperator*> ops_;
  uint32_t nextID_ = 1;
  int64_t entriesBefore_ = 0;
};

// With order 1 the even rows show frame 10 and the odd rows 10.5; with order 2 it is the other way
// round. A height of 5 gives even rows 0, 2, 4 and odd rows 1, 3.
TEST_F(OperatorPullTest, FieldOrdersWeaveRowsRenderedAtTheirTimes) {
  struct Case {
    FieldOrder order;
    double evenFrame;
    double oddFrame;
  };
  for (KWBitmapType type : {kwBitmapRGBA8, kwBitmapRGBA10, kwBitmapRGBA12, kwBitmapRGBA16,
                            kwBitmapRGBAFloat}) {
    for (const Case& c : {Case{1, 10.0, 10.5}, Case{2, 10.5, 10.0}}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " order " << c.order);
      PatternOperator* op = Make<PatternOperator>();
      op->metrics.bitmapType = type;
      ZPResultDesc desc = FieldRequest(c.order);
      EXPECT_FALSE(op->GetResult(nullptr, desc));

      KWCShdPtr<ZPBitmapCacheEntry> result = desc.GetBitmapPacket();
      ASSERT_TRUE(result);
      const KWBitmap& bitmap = *result->GetBitmap();
      EXPECT_EQ(bitmap.type, type);
      EXPECT_EQ(bitmap.width, 7);
      ASSERT_EQ(bitmap.height, 5);
      for (int32_t row = 0; row < bitmap.height; ++row)
        EXPECT_TRUE(RowHasPattern(bitmap, row, row % 2 ? c.oddFrame : c.evenFrame)) << row;
      // The woven entry is cached under the requested field order, which keeps it apart from the
      // plain frames it was made of.
      EXPECT_EQ(result->GetCacheID().fieldOrder, c.order);
      EXPECT_TRUE(result->IsComputeTimeMeasured());
      EXPECT_FALSE(result->IsRendering());

      ASSERT_EQ(op->calls.size(), 2u);
      // The field for the even rows is rendered first in both orders, so with order 2 the later
      // time, 10.5, comes first.
      EXPECT_EQ(op->calls[0].frame, c.evenFrame);
      EXPECT_EQ(op->calls[1].frame, c.oddFrame);
      for (const PatternOperator::Call& call : op->calls) {
        // The kind is asked for two ordinary frames and does not see that they are fields.
        EXPECT_EQ(call.fieldOrder, 0);
        EXPECT_EQ(call.pending, Packets{kPacketBitmap});
      }
      EXPECT_EQ(op->GetCacheManager()->GetNumEntries(), 3);  // the result and both frames

      ZPResultDesc again = FieldRequest(c.order);
      EXPECT_FALSE(op->GetResult(nullptr, again));
      // The second request gets the very same entry, and the number of calls shows that nothing
      // was rendered for it.
      EXPECT_EQ(again.GetBitmapPacket().get(), result.get());
      EXPECT_EQ(op->calls.size(), 2u);
    }
  }
}

// A kind with this capability weaves for itself: one call at the full field order instead of two
// plain ones.
TEST_F(OperatorPullTest, KindThatRendersFieldsReceivesTheRequestUnsplit) {
  PatternOperator* op = Make<PatternOperator>();
  op->capabilities = ZPOperator::kCapRendersFields;
  ZPResultDesc desc = FieldRequest(1);
  EXPECT_FALSE(op->GetResult(nullptr, desc));
  ASSERT_EQ(op->calls.size(), 1u);
  EXPECT_EQ(op->calls[0].fieldOrder, 1);
  EXPECT_EQ(op->calls[0].pending, Packets{kPacketBitmap});
  ASSERT_TRUE(desc.GetBitmapPacket());
  EXPECT_EQ(desc.GetBitmapPacket()->GetCacheID().fieldOrder, 1);
}

TEST_F(OperatorPullTest, PacketsOtherThanTheBitmapReachTheKindUnchanged) {
  PatternOperator* op = Make<PatternOperator>();

  // No bitmap asked for: nothing to split.
  ZPResultDesc zOnly(KWTimeValue{20, 30});
  zOnly.SetFieldOrder(1);
  zOnly.RequestZBufferPacket();
  EXPECT_FALSE(op->GetResult(nullptr, zOnly));
  ASSERT_EQ(op->calls.size(), 1u);
  EXPECT_EQ(op->calls[0].fieldOrder, 1);
  EXPECT_EQ(op->calls[0].pending, Packets{kPacketZBuffer});
  EXPECT_TRUE(zOnly.GetZBufferPacket());

  // A bitmap and a Z buffer: the bitmap is split, the Z buffer goes on as asked.
  ZPResultDesc both = FieldRequest(1);
  both.RequestZBufferPacket();
  EXPECT_FALSE(op->GetResult(nullptr, both));
  // One call from before, two for the fields of the bitmap, and one more for the Z buffer.
  ASSERT_EQ(op->calls.size(), 4u);
  // The last call keeps the requested field order, because only the bitmap was taken out of the
  // request.
  EXPECT_EQ(op->calls[3].fieldOrder, 1);
  EXPECT_EQ(op->calls[3].pending, Packets{kPacketZBuffer});
  EXPECT_TRUE(both.GetBitmapPacket());
  EXPECT_TRUE(both.GetZBufferPacket());

  // A cached bitmap leaves no outstanding bitmap to split; the rest goes on as it is.
  ZPResultDesc first = FieldRequest(1, 12.0);
  EXPECT_FALSE(op->GetResult(nullptr, first));
  // Frame 12 is new to the cache, so its two fields add calls 4 and 5.
  ASSERT_EQ(op->calls.size(), 6u);
  ZPResultDesc cached = FieldRequest(1, 12.0);
  cached.RequestObjectIDPacket();  // a kind this operator does not produce
  cached.RequestZBufferPacket();
  EXPECT_FALSE(op->GetResult(nullptr, cached));
  // Only one call is added: the bitmap comes from the cache, and the other packets go to the kind
  // together.
  ASSERT_EQ(op->calls.size(), 7u);
  EXPECT_EQ(op->calls[6].fieldOrder, 1);
  EXPECT_EQ(op->calls[6].pending, (Packets{kPacketObjectID, kPacketZBuffer}));
  EXPECT_EQ(cached.GetBitmapPacket().get(), first.GetBitmapPacket().get());
}

TEST_F(OperatorPullTest, DoNotProcessRendersOnlyThroughAPassThroughNode) {
  PatternOperator* op = Make<PatternOperator>();
  ZPResultDesc desc = FieldRequest(0);
  desc.SetDoNotProcess(true);
  // False means only that nothing was aborted; the empty packet tells the caller that there is no
  // frame.
  EXPECT_FALSE(op->GetResult(nullptr, desc));
  EXPECT_TRUE(op->calls.empty());
  EXPECT_FALSE(desc.GetBitmapPacket());
  EXPECT_EQ(op->GetCacheManager()->GetNumEntries(), 0);

  op->passThrough = true;
  ZPResultDesc through = FieldRequest(0);
  through.SetDoNotProcess(true);
  // A node that passes its input through has to run even here, so the same request now reaches the
  // kind.
  EXPECT_FALSE(op->GetResult(nullptr, through));
  EXPECT_EQ(op->calls.size(), 1u);
  EXPECT_TRUE(through.GetBitmapPacket());
}

TEST_F(OperatorPullTest, NullControlIsReplacedByANonInteractiveOneThatReportsAborts) {
  PatternOperator* op = Make<PatternOperator>();
  ZPResultDesc desc = FieldRequest(0);
  EXPECT_FALSE(op->GetResult(nullptr, desc));
  ASSERT_EQ(op->calls.size(), 1u);
  // The kind may rely on having a control even though the caller gave none.
  EXPECT_NE(op->calls[0].control, nullptr);
  EXPECT_FALSE(op->calls[0].interactive);

  ZPProcessControl control(true);
  // Uses frame 11, since frame 10 is now cached and would be answered without calling the kind.
  ZPResultDesc given = FieldRequest(0, 11);
  EXPECT_FALSE(op->GetResult(&control, given));
  EXPECT_EQ(op->calls.back().control, &control);

  AbortingOperator* aborting = Make<AbortingOperator>(1);
  ZPResultDesc aborted = FieldRequest(0);
  // The caller gave no control to look at, so the return value is what tells it about the abort.
  EXPECT_TRUE(aborting->GetResult(nullptr, aborted));
  EXPECT_FALSE(aborted.GetBitmapPacket());
  EXPECT_EQ(aborting->GetCacheManager()->GetNumEntries(), 0);
}

// Aborts in the first or the second field, with and without a control from the caller. In the
// second case the first field was already finished, and it must be thrown away as well.
TEST_F(OperatorPullTest, AbortInEitherFieldStoresAndCachesNothing) {
  for (int32_t abortOn : {1, 2}) {
    for (bool withControl : {false, true}) {
      SCOPED_TRACE(testing::Message() << "field " << abortOn << " control " << withControl);
      AbortingOperator* op = Make<AbortingOperator>(abortOn);
      ZPProcessControl control(false);
      ZPResultDesc desc = FieldRequest(1);
      EXPECT_TRUE(op->GetResult(withControl ? &control : nullptr, desc));
      EXPECT_FALSE(desc.GetBitmapPacket());
      // An abort in the first field keeps the second from being started: one call for 1, two for
      // 2.
      EXPECT_EQ(op->calls.size(), static_cast<size_t>(abortOn));
      EXPECT_EQ(op->GetCacheManager()->GetNumEntries(), 0);
      // Sections opened on the control must be closed on the way out of an abort too; otherwise a
      // control used again would start with stale ones.
      EXPECT_TRUE(control.GetSections().empty());
      EXPECT_EQ(LiveEntries(), 0);  // every entry released, none twice
    }
  }
}

TEST_F(OperatorPullTest, ControlAbortedBeforehandLeavesNoSectionBehind) {
  PatternOperator* op = Make<PatternOperator>();
  ZPProcessControl control(false);
  // The abort is already set when the request arrives, so this covers the way out taken before a
  // frame is finished.
  control.Abort();
  ZPResultDesc desc = FieldRequest(2);
  EXPECT_TRUE(op->GetResult(&control, desc));
  EXPECT_TRUE(control.GetSections().empty());
  EXPECT_FALSE(desc.GetBitmapPacket());
  EXPECT_EQ(op->GetCacheManager()->GetNumEntries(), 0);
  EXPECT_EQ(LiveEntries(), 0);
}

// At 10.0 the fault hits the even rows and at 10.5 the odd ones, as the field order is 1. Either
// way the result stays empty, because a blank or half-filled frame would be cached and shown as if
// it were real.
TEST_F(OperatorPullTest, UnusableFieldGivesNoFrameRatherThanABlankOne) {
  struct Case {
    BadFieldOperator::Fault fault;
    double badFrame;
  };
  for (const Case& c : {Case{BadFieldOperator::Fault::kNoBitmap, 10.0},
                        Case{BadFieldOperator::Fault::kNoBitmap, 10.5},
                        Case{BadFieldOperator::Fault::kOtherSize, 10.0},
                        Case{BadFieldOperator::Fault::kOtherSize, 10.5}}) {
    SCOPED_TRACE(testing::Message() << "fault " << int(c.fault) << " at " << c.badFrame);
    BadFieldOperator* op = Make<BadFieldOperator>(c.fault, c.badFrame);
    ZPResultDesc desc = FieldRequest(1);
    EXPECT_FALSE(op->GetResult(nullptr, desc));
    EXPECT_FALSE(desc.GetBitmapPacket());
    // The sound field is not kept either, so the cache stays empty whichever of the two was bad.
    EXPECT_EQ(op->GetCacheManager()->GetNumEntries(), 0);
    EXPECT_EQ(LiveEntries(), 0);

    // A client pulling through it sees an empty getter: no frame, and makes none of its own.
    CopyOperator* client = Make<CopyOperator>(op);
    ZPResultDesc clientDesc = FieldRequest(1);
    EXPECT_FALSE(client->GetResult(nullptr, clientDesc));
    EXPECT_EQ(client->framesMissing, 1);
    EXPECT_FALSE(clientDesc.GetBitmapPacket());
    EXPECT_EQ(client->GetCacheManager()->GetNumEntries(), 0);
  }

  // The same client through a sound input copies the woven frame.
  PatternOperator* good = Make<PatternOperator>();
  CopyOperator* client = Make<CopyOperator>(good);
  ZPResultDesc desc = FieldRequest(1);
  EXPECT_FALSE(client->GetResult(nullptr, desc));
  ASSERT_TRUE(desc.GetBitmapPacket());
  // Row 1 is odd, so with order 1 it shows the later time.
  EXPECT_TRUE(RowHasPattern(*desc.GetBitmapPacket()->GetBitmap(), 1, 10.5));
}

// Covers a zero width, a negative height, a byte count of about 2^66 that no 64-bit size can hold,
// and an unknown type.
TEST_F(OperatorPullTest, UnusableMetricsAllocateNothing) {
  struct Case {
    int32_t width;
    int32_t height;
    KWBitmapType type;
  };
  for (const Case& c : {Case{0, 5, kwBitmapRGBA8}, Case{7, -1, kwBitmapRGBA8},
                        Case{INT32_MAX, INT32_MAX, kwBitmapRGBAFloat},
                        Case{7, 5, static_cast<KWBitmapType>(99)}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " type " << c.type);
    PatternOperator* op = Make<PatternOperator>();
    op->metrics.width = c.width;
    op->metrics.height = c.height;
    op->metrics.bitmapType = c.type;
    ZPResultDesc desc = FieldRequest(2);
    EXPECT_FALSE(op->GetResult(nullptr, desc));
    EXPECT_FALSE(desc.GetBitmapPacket());
    // The metrics are checked before either field is rendered, so the kind is not called at all.
    EXPECT_TRUE(op->calls.empty());
    EXPECT_EQ(op->GetCacheManager()->GetNumEntries(), 0);
    EXPECT_EQ(LiveEntries(), 0);
  }
}

TEST_F(OperatorPullTest, OutputMetricsAreAskedAtTheNodeTimeOfTheParameters) {
  PatternOperator* op = Make<PatternOperator>();
  op->metrics.width = 9;
  ZPInputParams params(KWTimeValue{0.5, 1.0});  // frame 15 of the operator's 30 fps
  params.SetFieldOrder(2);
  params.SetCustomDimensions(9, 4);
  ZPOutputMetrics metrics;
  op->GetOutputMetrics(&metrics, params);
  EXPECT_EQ(metrics.width, 9);
  ASSERT_EQ(op->metricsCalls.size(), 1u);
  const PatternOperator::MetricsCall& call = op->metricsCalls[0];
  // The time of the parameters arrives unchanged, next to the node time: 0.5 at rate 1 is half a
  // second, and half a second at 30 frames per second is frame 15.
  EXPECT_EQ(call.time.value, 0.5);
  EXPECT_EQ(call.nodeTime.value, 15.0);
  EXPECT_EQ(call.nodeTime.rate, 30.0);
  EXPECT_EQ(call.fieldOrder, 2);
  EXPECT_EQ(call.customWidth, 9);
}

TEST_F(OperatorPullTest, RenderRegionIsWidenedToTheWholeFrame) {
  PatternOperator* op = Make<PatternOperator>();
  KWRectT<long> region{1, 2, 3, 4};
  op->UpdateRenderRegion(3.0, region);
  // An empty rectangle at the origin stands for the whole frame, so the region passed in is not
  // kept.
  EXPECT_FALSE(region.width > 0 && region.height > 0);
  EXPECT_EQ(region.left, 0);
  EXPECT_EQ(region.top, 0);
}

// ---- The weave on its own ----

struct TestBitmap {
  TestBitmap(KWBitmapType type, int32_t width, int32_t height, int32_t pixelBytes, uint8_t fill)
      : pixels(size_t(width) * size_t(height) * size_t(pixelBytes), fill),
        bitmap{type, width, height, int64_t{width} * pixelBytes, pixels.data(),
               KWBitmap::Storage::kNone, nullptr} {}
  // Declared before the bitmap because members are initialised in this order and the bitmap points
  // into these pixels. A copy of the struct would still point into the original's pixels.
  std::vector<uint8_t> pixels;
  KWBitmap bitmap;
};

TEST(FieldWeaveTest, PixelSizesFollowTheResultType) {
  // Pairs of type number and bytes per pixel. Types 1 to 5 have sizes of their own; 0, 6 and 99
  // fall back to 4.
  const std::pair<int32_t, int32_t> table[] = {{1, 4}, {2, 5}, {3, 6}, {4, 8},
                                               {5, 16}, {0, 4}, {6, 4}, {99, 4}};
  for (auto [type, size] : table)
    EXPECT_EQ(FieldPixelSizeZP(static_cast<KWBitmapType>(type)), size) << type;
}

TEST_F(OperatorPullTest, ListsTheFramesItsCacheHolds) {
  PatternOperator* op = Make<PatternOperator>();
  const ZPGlobalOptions options;
  EXPECT_TRUE(op->ListCachedFrames(options).empty());
  // Frame 12 is asked for twice and before 10, so the list below also shows that the times come
  // out sorted and without repeats.
  for (double frame : {12.0, 10.0, 12.0}) {
    ZPResultDesc desc(KWTimeValue{frame, 30.0});
    desc.RequestBitmapPacket();
    EXPECT_FALSE(op->GetResult(nullptr, desc));
  }
  std::vector<double> frames;
  for (const KWTimeValue& time : op->ListCachedFrames(options)) frames.push_back(time.value);
  EXPECT_EQ(frames, (std::vector<double>{10.0, 12.0}));
  // Entries belong to the quality they were rendered at, so other options find none of them.
  EXPECT_TRUE(op->ListCachedFrames(ZPGlobalOptions(options.GetQuality() + 1)).empty());
  op->GetCacheManager()->FlushAll();
  EXPECT_TRUE(op->ListCachedFrames(options).empty());
}

// A kind that renders the same picture over a stretch of frames, or none.
class StillPatternOperator : public PatternOperator {
 public:
  using PatternOperator::PatternOperator;
  bool GetOwnStillSpan(double, ZPStillSpan* span) override {
    if (!still) return false;
    *span = *still;
    return true;
  }
  // Null means that the picture changes from frame to frame. The span belongs to the test and must
  // outlive the requests.
  const ZPStillSpan* still = nullptr;
};

// A frame of a still stretch is a cache hit once the stretch's picture is held, so it is
// listed as cached; an operator that changes lists only the frames it rendered.
TEST_F(OperatorPullTest, ListsEveryFrameOfAStillStretchHeldOnce) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The end does not belong to the stretch: 5 to 20 lists the frames 5 to 19.
  const ZPStillSpan stretch{5.0, 20.0};
  const ZPStillSpan unbounded{-kInf, kInf};
  // For a kind rendering fields, frame 18 also shows 18.5, which lies before 19.25, while frame 19
  // would show 19.5, which lies past it.
  const ZPStillSpan ragged{5.0, 19.25};
  struct Case {
    const char* what;
    const ZPStillSpan* still;
    FieldOrder fieldOrder;
    std::vector<double> rendered;
    std::vector<double> listed;
  };
  const Case cases[] = {
      {"animated", nullptr, 0, {3.0, 7.0}, {3.0, 7.0}},
      {"a stretch from its middle", &stretch, 0, {9.0},
       {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      // Frames the clip does not show (before 2, after 12) are not counted out.
      {"still at every time", &unbounded, 0, {4.0}, {0.0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      // A kind rendering fields also shows the frame half a frame later: 19 is not in the
      // stretch.
      {"fields", &ragged, 1, {6.0}, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new operator per case starts with an empty cache, so the list comes from this case's
    // frames alone.
    StillPatternOperator* op = Make<StillPatternOperator>();
    op->still = c.still;
    // Without the capability the request would be split into two plain frames, and no entry with a
    // field order would come from the kind.
    if (c.fieldOrder != 0) op->capabilities = ZPOperator::kCapRendersFields;
    for (double frame : c.rendered) {
      ZPResultDesc desc = FieldRequest(c.fieldOrder, frame);
      EXPECT_FALSE(op->GetResult(nullptr, desc));
    }
    const ZPGlobalOptions options;
    // A span without ends needs a range to list at all, so it is asked for 2 to 12; the others get
    // 0 to 47, which covers their spans entirely.
    const bool everywhere = c.still == &unbounded;
    std::vector<double> listed;
    for (const KWTimeValue& time :
         op->ListCachedFramesIn(options, everywhere ? 2.0 : 0.0, everywhere ? 12.0 : 47.0))
      listed.push_back(time.value);
    EXPECT_EQ(listed, c.listed);
    // Another quality holds nothing.
    EXPECT_TRUE(op->ListCachedFramesIn(ZPGlobalOptions(options.GetQuality() + 1), 0, 47).empty());
  }
}

// The table would make a row 5 * 4 = 20 bytes long, but a row here has only 5. Copying 20 would
// run into the following rows and past the 15 bytes of the bitmap.
TEST(FieldWeaveTest, RowsNeverRunPastTheirLength) {
  // Selection bitmaps hold one byte per pixel, narrower than the table's 4.
  const KWBitmapType selection = static_cast<KWBitmapType>(6);
  TestBitmap result(selection, 5, 3, 1, 0), even(selection, 5, 3, 1, 0xE), odd(selection, 5, 3, 1, 0x0);
  std::memset(odd.pixels.data(), 0xD, odd.pixels.size());
  ASSERT_TRUE(WeaveFieldsZP(result.bitmap, even.bitmap, odd.bitmap));
  // Rows 0 and 2 come from the even field and row 1 from the odd one, five bytes each.
  EXPECT_EQ(result.pixels, (std::vector<uint8_t>{0xE, 0xE, 0xE, 0xE, 0xE, 0xD, 0xD, 0xD, 0xD, 0xD,
                                                 0xE, 0xE, 0xE, 0xE, 0xE}));
}

TEST(FieldWeaveTest, MismatchedFieldsLeaveTheResultUntouched) {
  TestBitmap result(kwBitmapRGBA8, 4, 4, 4, 0x55), field(kwBitmapRGBA8, 4, 4, 4, 1);
  TestBitmap narrower(kwBitmapRGBA8, 3, 4, 4, 1), shorter(kwBitmapRGBA8, 4, 3, 4, 1);
  // Size and row length match the result, so only the type tells this one apart.
  TestBitmap otherType(kwBitmapRGBA16, 4, 4, 4, 1);  // same bytes, other layout
  TestBitmap empty(kwBitmapRGBA8, 4, 4, 4, 1);
  empty.bitmap.data = nullptr;
  // Each unusable field is tried as the odd one and as the even one, so a check of just one side
  // would be caught.
  for (const TestBitmap* bad : {&narrower, &shorter, &otherType, &empty}) {
    EXPECT_FALSE(WeaveFieldsZP(result.bitmap, field.bitmap, bad->bitmap));
    EXPECT_FALSE(WeaveFieldsZP(result.bitmap, bad->bitmap, field.bitmap));
  }
  // All 4 * 4 * 4 = 64 bytes keep their first value, so nothing was copied before a mismatch was
  // found, even when the even field was good.
  EXPECT_EQ(result.pixels, std::vector<uint8_t>(64, 0x55));
}

}  // namespace
