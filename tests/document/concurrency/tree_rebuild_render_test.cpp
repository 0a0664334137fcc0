// A render on another thread evaluates an expression, which names its channel by the
// channel's place in the workspace tree, while the main thread rebuilds that tree and frees
// the channel's entries. Meant for the ThreadSanitizer build (scripts/test-sanitizers runs
// the "concurrency" label); part of the default run too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/channel_graph_node.h"
#include "render/process_control.h"
#include "render/result_desc.h"
#include "tests/document/fold_entry_fixture.h"

namespace {

// Renders a 4 × 2 picture whose every byte is its channel's value at the frame; the channel
// follows an expression. Every other rebuild leaves its channels out of the tree, so their
// entries are freed and made again.
class ExpressionOperator : public TreeOperator {
 public:
  ExpressionOperator(uint32_t id, const char* name) : TreeOperator(id, name) {
    level = Channel(nullptr, "level");
  }

  void BuildChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                             ZPOperatorReference* reference) override {
    if (showChannels) {
      TreeOperator::BuildChannelHierarchy(builder, entry, reference);
      return;
    }
    builder->AddFoldEntry(&root, entry, reference, 0, 0);
  }

  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) override {
    return id->type == kPacketBitmap;
  }
  void GetOutputMetricsSub(ZPOutputMetrics* metrics, const ZPResultDesc*) override {
    metrics->width = 4;
    metrics->height = 2;
  }
  void GetResultSub(ZPProcessControl*, const ZPResultDesc* request) override {
    ZPCacheID id;
    KWCShdPtr<ZPCacheEntry>* slot = request->GetPacketRequest()->RemovePacket(kPacketBitmap, &id);
    if (!slot) return;
    ZPOutputMetrics metrics;
    GetOutputMetricsSub(&metrics, request);
    KWCShdPtr<ZPBitmapCacheEntry> entry =
        GetCacheManager()->AllocBitmapCacheEntry(id, metrics, kwBitmapRGBA8);
    if (!entry) return;
    const double value = GetChannelValue(level, request->GetNodeAdjustedTime().value, 1);
    KWBitmap& bitmap = *entry->GetBitmap();
    for (int64_t i = 0; i < bitmap.rowBytes * bitmap.height; ++i)
      bitmap.data[i] = static_cast<uint8_t>(value);
    *slot = entry;
  }

  ZPChannelDouble* level = nullptr;
  // Main thread only: read by the rebuild.
  bool showChannels = true;
};

TEST_F(WorkspaceTreeTest, BackgroundRenderNamesItsExpressionWhileTheTreeIsRebuilt) {
  auto* op = new ExpressionOperator(1, "Lit");
  Root(op);
  const KWCString script("40 + 2");
  ASSERT_EQ(op->level->CreateExpression(&script), 1);
  op->level->SetUsesExpression(1);
  Rebuild();
  ZPChannelGraphNode* node = op->level->GetDependencyNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(std::string(node->GetSourceName()), PathOf(op->level, 1));

  std::atomic<bool> stop{false};
  std::atomic<int32_t> rendered{0};
  std::vector<std::string> failures;
  std::thread render([&] {
    // A new frame each time, so that nothing comes from the cache.
    for (int32_t frame = 0; !stop.load() || frame < 20; ++frame) {
      ZPResultDesc request(KWTimeValue{static_cast<double>(frame), 30.0});
      request.RequestBitmapPacket();
      ZPProcessControl control(false);
      if (op->GetResult(&control, request)) {
        failures.push_back("render failed at " + std::to_string(frame));
        break;
      }
      KWCShdPtr<ZPBitmapCacheEntry> result = request.GetBitmapPacket();
      if (!result || result->GetBitmap()->data[7] != 42) {
        failures.push_back("wrong picture at " + std::to_string(frame));
        break;
      }
      const std::string name = node->GetSourceName();
      if (name.empty() || name.find("level") == std::string::npos) {
        failures.push_back("source name '" + name + "'");
        break;
      }
      rendered.fetch_add(1);
    }
  });
  for (int32_t round = 0; round < 400; ++round) {
    op->showChannels = round % 2 != 0;
    Rebuild();
  }
  stop = true;
  render.join();
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_GE(rendered.load(), 20);
  op->showChannels = true;
  Rebuild();
  EXPECT_EQ(std::string(node->GetSourceName()), PathOf(op->level, 1));
}

}  // namespace
