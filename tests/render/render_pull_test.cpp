/*
 * Pulls packets through TestNode objects and checks where each result came from: a node's own
 * cache, a fresh render, or an input. Each test records the packets it wants on a ZPResultDesc,
 * calls GetResult, then reads the filled records back; the recording has to come first, because
 * the pull builds its list of open slots from those records. The `rendered` counters tell a render
 * from a cache hit, and comparing entry pointers shows whether two requests got the same entry.
 * The RenderTest fixture replaces the global cache manager for each test, so entries and guard
 * counts start afresh.
 */
#include <gtest/gtest.h>

#include "render/cache_manager.h"
#include "render/global_cache_manager.h"
#include "render/result_desc.h"
#include "tests/render/test_node.h"

namespace {

using RenderPullTest = RenderTest;

TEST_F(RenderPullTest, SecondPullIsServedFromTheCache) {
  TestNode node({kPacketBitmap}, 7);
  ZPResultDesc first(KWTimeValue{0.5, 1});  // frame 15 of the node's 30 fps
  first.RequestBitmapPacket();
  first.RequestBitmapPacket();
  EXPECT_FALSE(node.GetResult(nullptr, first));
  ASSERT_TRUE(first.GetBitmapPacket());
  EXPECT_EQ(first.GetBitmapPacket()->GetBitmap()->data[0], 7);
  // The entry's identity carries the node's time, not the request's: 0.5 s at 30 fps is frame 15.
  EXPECT_EQ(first.GetBitmapPacket()->GetCacheID().time.value, 15.0);
  EXPECT_FALSE(first.GetRequestedPackets().back().result);  // only the first record is filled
  EXPECT_EQ(node.rendered, 1);

  // 15/30 is 0.5 s again, so it becomes frame 15 with the same identity and the lookup hits.
  ZPResultDesc second(KWTimeValue{15, 30});  // the same time in other units
  second.RequestBitmapPacket();
  node.GetResult(nullptr, second);
  EXPECT_EQ(node.rendered, 1);
  EXPECT_EQ(second.GetBitmapPacket().get(), first.GetBitmapPacket().get());
  // A hit also takes the packet off the pending list, which leaves the node nothing to render.
  EXPECT_FALSE(second.GetPacketRequest()->AnyPackets());
  EXPECT_EQ(global_->GetGuardCounter(), 0u);
}

TEST_F(RenderPullTest, KindTheConsumerCannotProduceIsRenderedIntoItsSlotByTheInput) {
  TestNode input({kPacketBitmap, kPacketZBuffer}, 1);
  TestNode consumer({kPacketBitmap}, 2);
  // The tags differ, so the first byte of a bitmap tells who rendered it: 2 for the consumer, 1
  // for the input.
  consumer.inputs.push_back(&input);

  ZPResultDesc request(KWTimeValue{3, 30});
  request.RequestBitmapPacket();
  request.RequestZBufferPacket();
  consumer.GetResult(nullptr, request);

  ASSERT_TRUE(request.GetBitmapPacket());
  EXPECT_EQ(request.GetBitmapPacket()->GetBitmap()->data[0], 2);
  KWCShdPtr<ZPGBufferCacheEntry> z = request.GetZBufferPacket();
  ASSERT_TRUE(z);
  EXPECT_EQ(z->GetCacheID().type, kPacketZBuffer);
  // The consumer leaves the Z slot on its request, and passing that request down adds it to the
  // bitmap the input is asked for anyway.
  EXPECT_EQ(input.GetCacheManager()->GetNumEntries(), 2);  // its own bitmap and the Z layer
  EXPECT_EQ(consumer.GetCacheManager()->GetNumEntries(), 1);
  EXPECT_FALSE(consumer.seenMissingInput);

  // Served from the input's cache the second time, still into the consumer's record.
  ZPResultDesc again(KWTimeValue{3, 30});
  again.RequestZBufferPacket();
  consumer.GetResult(nullptr, again);
  EXPECT_EQ(again.GetZBufferPacket().get(), z.get());
  EXPECT_EQ(input.rendered, 2);
}

TEST_F(RenderPullTest, DoNotProcessOnlyLooksUp) {
  TestNode input({kPacketBitmap}, 1);
  TestNode consumer({kPacketBitmap}, 2);
  consumer.inputs.push_back(&input);
  ZPResultDesc lookup(KWTimeValue{1, 30});
  // TestNode returns before it allocates an entry or pulls an input, so a failed lookup leaves no
  // trace in the cache.
  lookup.SetDoNotProcess(true);
  lookup.RequestBitmapPacket();
  consumer.GetResult(nullptr, lookup);
  EXPECT_FALSE(lookup.GetBitmapPacket());
  EXPECT_EQ(consumer.rendered + input.rendered, 0);
  EXPECT_EQ(consumer.GetCacheManager()->GetNumEntries(), 0);
}

TEST_F(RenderPullTest, RegionRequestServedByAFullFrameEntryEndsWithoutRegion) {
  TestNode node({kPacketBitmap}, 3);
  ZPResultDesc full(KWTimeValue{2, 30});
  full.RequestBitmapPacket();
  node.GetResult(nullptr, full);

  ZPResultDesc part(KWTimeValue{2, 30});
  part.SetRenderRegion({1, 1, 2, 2});
  part.RequestBitmapPacket();
  node.GetResult(nullptr, part);
  EXPECT_EQ(part.GetBitmapPacket().get(), full.GetBitmapPacket().get());
  EXPECT_FALSE(part.HasRenderRegion());
  EXPECT_EQ(node.rendered, 1);
}

TEST_F(RenderPullTest, RegionMissIsWidenedByTheNodeBeforeRendering) {
  // The default widening is the whole frame: the entry is made full-frame.
  TestNode node({kPacketBitmap}, 3);
  ZPResultDesc part(KWTimeValue{2, 30});
  part.SetRenderRegion({1, 1, 2, 2});
  part.RequestBitmapPacket();
  node.GetResult(nullptr, part);
  ASSERT_TRUE(part.GetBitmapPacket());
  EXPECT_FALSE(part.GetBitmapPacket()->GetCacheID().HasRegion());
  EXPECT_FALSE(part.HasRenderRegion());
}

TEST_F(RenderPullTest, IgnoreCacheEntriesRendersAgainAndReplacesTheEntry) {
  TestNode node({kPacketBitmap}, 4);
  ZPResultDesc first(KWTimeValue{0, 30});
  first.RequestBitmapPacket();
  node.GetResult(nullptr, first);
  ZPResultDesc again(KWTimeValue{0, 30});
  again.SetIgnoreCacheEntries();
  again.RequestBitmapPacket();
  node.GetResult(nullptr, again);
  EXPECT_EQ(node.rendered, 2);
  EXPECT_NE(again.GetBitmapPacket().get(), first.GetBitmapPacket().get());
  // Two renders but one entry: the new one took the old one's place under the same identity, and a
  // lookup finds it.
  EXPECT_EQ(node.GetCacheManager()->GetNumEntries(), 1);
  ZPCacheID id = again.GetBitmapPacket()->GetCacheID();
  EXPECT_EQ(node.GetCacheManager()->GetPacket(&id).get(), again.GetBitmapPacket().get());
}

}  // namespace
