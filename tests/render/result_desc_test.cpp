/*
 * Checks what a request carries before and during a pull: how its parameters copy, how slots and
 * identities are listed, how records are read back, how its time becomes a node's frame, and what
 * goes into a cache identity. Parameters and records are set first; ComputeNodeAdjustedTime then
 * takes the rate from a node, and BuildCacheID gathers the settings into a key. Tests that need a
 * cache or a node use the RenderTest fixture, while the others work on plain objects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/cache_manager.h"
#include "render/packet_request.h"
#include "render/result_desc.h"
#include "tests/render/test_node.h"

namespace {

using ResultDescTest = RenderTest;

TEST(InputParamsTest, CopyRulesForTheOpAdjustedTime) {
  ZPInputParams a(KWTimeValue{12, 24});
  // This sets the op-adjusted time as well as the node-adjusted one, so the 0/0 found in the copy
  // below comes from the copy constructor, which resets the first and carries the second over.
  a.SetNodeAdjustedTime({15, 30});
  a.SetFieldOrder(2);
  a.SetInstanceOptions(5);
  a.SetRenderRegion({1, 2, 3, 4});

  ZPInputParams copy(a);
  EXPECT_EQ(copy.GetOpAdjustedTime().value, 0.0);
  EXPECT_EQ(copy.GetOpAdjustedTime().rate, 0.0);
  EXPECT_EQ(copy.GetNodeAdjustedTime().value, 15.0);
  EXPECT_EQ(copy.GetFieldOrder(), 2);
  EXPECT_TRUE(copy.DoFieldRendering());

  ZPInputParams assigned(KWTimeValue{0, 0});
  assigned.SetNodeAdjustedTime({7, 25});
  // Different values on each side show which one survives: after the assignment the op time is
  // still the target's 7, while the node time is the source's 1.
  a.SetNodeAdjustedTime({1, 30});
  assigned = a;
  EXPECT_EQ(assigned.GetOpAdjustedTime().value, 7.0);  // keeps its own
  EXPECT_EQ(assigned.GetNodeAdjustedTime().value, 1.0);
  EXPECT_EQ(assigned.GetInstanceOptions(), 5u);
}

TEST(InputParamsTest, PassDownCopiesOnlyTheSubset) {
  ZPInputParams parent(KWTimeValue{3, 30});
  parent.SetCustomDimensions(320, 240);
  parent.SetCustomBitmapType(kwBitmapRGBA16);
  parent.SetGlobalOptionsToUse(7);
  parent.SetGlobalOptionsToPassDown(ZPGlobalOptions(8));
  parent.SetRenderRegion({0, 0, 10, 10});
  // Field order, instance options and the G-buffer mask stay with the parent's request. They are
  // set to non-zero values here so that the zeros in the child prove they were not copied.
  parent.SetFieldOrder(1);
  parent.SetInstanceOptions(9);
  parent.SetRequestAllGBuffers();

  ZPInputParams child(KWTimeValue{0, 30});
  child.CopyInputParamsToPassDown(parent);
  EXPECT_EQ(child.GetTimeValue().value, 3.0);
  EXPECT_EQ(child.GetCustomWidth(), 320);
  EXPECT_EQ(child.GetCustomBitmapType(), kwBitmapRGBA16);
  EXPECT_EQ(child.GetGlobalOptionsToUse().GetQuality(), 7u);
  EXPECT_EQ(child.GetGlobalOptionsToPassDown().GetQuality(), 8u);
  EXPECT_TRUE(child.HasRenderRegion());
  EXPECT_EQ(child.GetFieldOrder(), 0);
  EXPECT_EQ(child.GetInstanceOptions(), 0u);
  EXPECT_EQ(child.GetGBufferRequestMask(), 0u);
  EXPECT_EQ(parent.GetGBufferRequestMask(), 0x7fffu);

  // Setting the options to use sets both; the reverse order leaves the later value for both.
  ZPInputParams reverse(KWTimeValue{0, 30});
  reverse.SetGlobalOptionsToPassDown(ZPGlobalOptions(8));
  reverse.SetGlobalOptionsToUse(7);
  EXPECT_EQ(reverse.GetGlobalOptionsToPassDown().GetQuality(), 7u);
}

TEST(PacketRequestTest, SlotsIdentitiesAndOrder) {
  ZPPacketRequest request;
  KWCShdPtr<ZPCacheEntry> first, second, travelling;
  ZPCacheID id = MakeID(kPacketBitmap, 4);
  request.AddPacket(kPacketZBuffer, nullptr, &travelling);
  request.AddPacket(kPacketBitmap, &id, &first);
  request.AddPacket(kPacketBitmap, &id, &second);  // the first of the kind has a slot
  EXPECT_EQ(request.GetRequests().size(), 2u);
  EXPECT_EQ(request.GetPacket(kPacketBitmap), &first);

  ZPCacheID out;
  // A slot without an identity cannot be taken for rendering: the call returns null and the slot
  // stays listed. That is why AnyPackets still holds once the bitmap is gone, until DeletePacket
  // drops the slot.
  EXPECT_EQ(request.RemovePacket(kPacketZBuffer, &out), nullptr);  // no identity
  EXPECT_EQ(request.RemovePacket(kPacketBitmap, &out), &first);
  EXPECT_EQ(out.time.value, 4.0);
  // Removal hands a slot out once; asking again gives null, so two renderers cannot both take it.
  EXPECT_EQ(request.RemovePacket(kPacketBitmap, &out), nullptr);
  EXPECT_TRUE(request.AnyPackets());
  request.DeletePacket(kPacketZBuffer);
  EXPECT_FALSE(request.AnyPackets());
}

TEST(ResultDescRequestsTest, RecordsGettersAndCopies) {
  ZPResultDesc desc(KWTimeValue{1, 30});
  desc.RequestBitmapPacket();
  desc.RequestBitmapPacket();
  desc.RequestXValuesPacket();
  desc.RequestPacket(99);
  // Duplicates and unknown kinds each get a record: two bitmaps, the X values and kind 99 make 4.
  // Only the X values set a bit in the mask.
  EXPECT_EQ(desc.GetRequestedPackets().size(), 4u);
  EXPECT_EQ(desc.GetGBufferRequestMask(), 0x2000u);
  EXPECT_FALSE(desc.GetBitmapPacket());
  for (ZPPacketType kind : {0u, 3u, 21u, 99u}) EXPECT_FALSE(desc.GetPacket(kind)) << kind;

  ZPResultDesc copy(desc);
  EXPECT_EQ(copy.GetRequestedPackets().size(), 4u);
  // The copy has the same records but a request list of its own, and an empty one: slots point
  // into a descriptor's records, so a shared list would write results into the wrong descriptor.
  EXPECT_NE(copy.GetPacketRequest(), desc.GetPacketRequest());
  ASSERT_NE(copy.GetPacketRequest(), nullptr);
  EXPECT_FALSE(copy.GetPacketRequest()->AnyPackets());

  desc.ResetPacketList();
  EXPECT_TRUE(desc.GetRequestedPackets().empty());
  ASSERT_NE(desc.GetPacketRequest(), nullptr);
}

TEST_F(ResultDescTest, CopiesNeverShareResultsAndGettersCheckTheClass) {
  ZPCacheManager cache;
  ZPResultDesc desc(KWTimeValue{0, 30});
  desc.RequestBitmapPacket();
  desc.RequestZBufferPacket();
  // Writes results straight into the descriptor's own records, as a render would. The list keeps
  // the order of the requests, so front() is the bitmap's record.
  auto& records = const_cast<std::list<ZPResultDesc::PacketRecord>&>(desc.GetRequestedPackets());
  // A rectangle entry in the bitmap's record is of the wrong class for its getter.
  records.front().result = cache.AllocRectCacheEntry(MakeID(kPacketRect, 0));
  EXPECT_FALSE(desc.GetBitmapPacket());
  EXPECT_FALSE(desc.GetPacket(kPacketBitmap));

  ZPOutputMetrics metrics;
  metrics.width = metrics.height = 2;
  records.front().result = cache.AllocCacheEntry(MakeID(kPacketBitmap, 0), metrics);
  EXPECT_TRUE(desc.GetBitmapPacket());

  ZPResultDesc copy(desc);
  EXPECT_FALSE(copy.GetBitmapPacket());
  ZPResultDesc assigned(KWTimeValue{5, 30});
  assigned.RequestSelectionPacket();
  assigned = desc;
  // Two, not three: assignment replaces the selection record with the source's records, whose
  // results stay behind.
  EXPECT_EQ(assigned.GetRequestedPackets().size(), 2u);
  EXPECT_FALSE(assigned.GetBitmapPacket());
}

// One conversion: `time` lasts value/rate seconds, and at `nodeRate` it must come out as `frame`,
// counted at `rate`.
struct NodeTimeCase {
  KWTimeValue time;
  double nodeRate;
  double frame;
  double rate;
};

TEST_F(ResultDescTest, NodeAdjustedTime) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The frame is value/rate times the node's rate, cut to hundredths: 0.1 s at 25 fps is 2.5, and
  // 0.9999975 becomes 0.99. The clamped case is the largest 32-bit integer in hundredths,
  // 2147483647/100, where 1e12 s would give 3e13 frames.
  const NodeTimeCase cases[] = {
      {{10, 30}, 30, 10.0, 30},
      {{0.1, 1}, 25, 2.5, 25},
      {{1, 3}, 24, 8.0, 24},                 // 1/3 s at 24 fps
      {{0.9999975, 25}, 25, 0.99, 25},        // just under a frame truncates
      {{0.99999995, 1}, 1, 1.0, 1},           // within 1e-7 below rounds up
      {{-0.02, 1}, 25, -0.5, 25},
      {{5, 0}, 25, 0.0, 25},                  // rate 0: 0 s
      {{nan, 30}, 30, 0.0, 30},
      {{inf, 1}, 30, 0.0, 30},
      {{10, 30}, 0, 10.0, 30},                // node rate 0 counts in 30 fps
      {{10, 30}, -5, 10.0, 30},
      {{1e12, 1}, 30, 21474836.47, 30},       // clamped, not undefined
  };
  for (const NodeTimeCase& c : cases) {
    // A TestNode rate of 0 leaves the format's frame rate untouched, while -5 is written into it;
    // both must end up counting in 30 fps.
    TestNode node({}, 0, c.nodeRate);
    ZPResultDesc desc(c.time);
    desc.ComputeNodeAdjustedTime(node);
    EXPECT_DOUBLE_EQ(desc.GetOpAdjustedTime().value, c.frame) << c.time.value << "/" << c.time.rate;
    EXPECT_EQ(desc.GetOpAdjustedTime().rate, c.rate);
    EXPECT_EQ(desc.GetNodeAdjustedTime().value, desc.GetOpAdjustedTime().value);
  }
}

TEST_F(ResultDescTest, IdentityTable) {
  ZPResultDesc desc(KWTimeValue{2, 30});
  TestNode node({kPacketBitmap}, 0);
  desc.ComputeNodeAdjustedTime(node);
  desc.SetGlobalOptionsToUse(7);
  desc.SetFieldOrder(1);
  desc.SetInstanceOptions(0x40);
  desc.SetCustomBitmapType(kwBitmapRGBAFloat);
  desc.SetCustomDimensions(0, 480);  // one side 0: neither goes in
  ZPCacheID id = desc.BuildCacheID(kPacketBitmap);
  EXPECT_EQ(id.width, 0);
  EXPECT_EQ(id.height, 0);
  EXPECT_EQ(id.globalOptions, 7);
  EXPECT_EQ(id.fieldOrder, 1);
  EXPECT_EQ(id.instanceOptions, 0x40u);
  EXPECT_EQ(id.bitmapType, kwBitmapRGBAFloat);
  EXPECT_EQ(id.time.value, 2.0);
  EXPECT_FALSE(id.HasRegion());
  desc.SetCustomDimensions(640, 480);
  desc.SetRenderRegion({5, 6, 7, 8});
  // An identity is a snapshot, so it has to be built again after the parameters change. With both
  // sides non-zero, the dimensions now go in.
  id = desc.BuildCacheID(kPacketBitmap);
  EXPECT_EQ(id.width, 640);
  EXPECT_EQ(id.region, (KWRectT<int32_t>{5, 6, 7, 8}));
}

}  // namespace
