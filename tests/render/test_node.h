#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "render/cache_entry.h"
#include "render/global_cache_manager.h"
#include "render/process_node.h"
#include "render/result_desc.h"
#include "render/static_format.h"

// Every render test runs with its own global cache manager, so cache managers register and
// the guard counts.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZPGlobalCacheManager::DeleteInstance();
    global_ = ZPGlobalCacheManager::Instantiate();
    ASSERT_NE(global_, nullptr);
  }
  void TearDown() override { ZPGlobalCacheManager::DeleteInstance(); }

  ZPGlobalCacheManager* global_ = nullptr;
};

// A node that renders the kinds it is given the way operators must: under the guard; node
// time and request list first; every packet it renders taken off its request (and allocated,
// so it is marked as being rendered) before its inputs are pulled; with do-not-process set it
// only looks up. It asks each input for a bitmap and marks what it renders with its own tag.
class TestNode : public ZPProcessNode {
 public:
  TestNode(std::set<ZPPacketType> produces, uint8_t tag, double rate = 30.0)
      : produces_(std::move(produces)), tag_(tag), rate_(rate) {
    metrics.width = 4;
    metrics.height = 4;
  }

  bool GetResult(ZPProcessControl*, ZPResultDesc& request) override {
    ZPGlobalCacheManager::Guard guard;
    request.ComputeNodeAdjustedTime(*this);
    request.GeneratePacketRequestList(*this);
    if (request.DoNotProcess()) return false;
    ZPPacketRequest* pending = request.GetPacketRequest();
    std::vector<Job> jobs;
    for (ZPPacketType kind : produces_) {
      ZPCacheID id;
      KWCShdPtr<ZPCacheEntry>* slot = pending->RemovePacket(kind, &id);
      if (!slot) continue;
      KWCShdPtr<ZPCacheEntry> entry = GetCacheManager()->AllocCacheEntry(id, metrics);
      if (!entry) continue;
      entry->StartTimer();
      jobs.push_back(Job{slot, entry});
    }
    for (TestNode* input : inputs) {
      ZPResultDesc down(request.GetTimeValue());
      down.PrepareResultToPassDown(request);
      down.RequestBitmapPacket();
      if (input->GetResult(nullptr, down)) return true;
      if (!down.GetBitmapPacket()) seenMissingInput = true;
    }
    for (Job& job : jobs) {
      if (auto bitmap = CacheEntryCast<ZPBitmapCacheEntry>(job.entry))
        std::memset(bitmap->GetBitmap()->data, tag_, 4);
      job.entry->StopTimer();
      *job.slot = job.entry;
      ++rendered;
    }
    return false;
  }
  void GetStaticFormat(ZPStaticFormat* format) override {
    if (rate_ != 0.0) format->frameRate = rate_;
  }
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) override {
    return produces_.count(id->type) != 0;
  }

  std::vector<TestNode*> inputs;
  ZPOutputMetrics metrics;
  int32_t rendered = 0;
  bool seenMissingInput = false;

 private:
  struct Job {
    KWCShdPtr<ZPCacheEntry>* slot;
    KWCShdPtr<ZPCacheEntry> entry;
  };

  std::set<ZPPacketType> produces_;
  uint8_t tag_;
  double rate_;
};

// A cache identity of `type` at frame `value` of 30 fps, full quality.
inline ZPCacheID MakeID(ZPPacketType type, double value, KWRectT<int32_t> region = {}) {
  ZPCacheID id;
  id.type = type;
  id.time = {value, 30.0};
  id.globalOptions = 9;
  id.region = region;
  return id;
}
