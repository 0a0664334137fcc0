#pragma once

#include <cstdint>

// The key of one cached result: what kind of packet, at which time. The snapshot words keep
// results of different snapshots apart.
struct ZPCacheID {
  int32_t packetType = 0;  // 1 bitmap, 2 selection mask, 4..18 geometry layers, 19 camera, ...
  double time = 0.0;
  uint32_t reserved = 0;
  uint32_t snapshot = 0;
};

// Decides, per cached entry, whether a selective flush removes it (non-zero: remove).
using ZPCacheSelector = int32_t (*)(const ZPCacheID& id, void* data);

// One operator's cache of rendered results. The render caches come with the render
// subsystem; until then the manager holds no entries and its flushes only count, which is
// what damage propagation needs to be observable.
//
// Flushes run on the main thread; the render pull reads the cache on the render's thread.
class ZPCacheManager {
 public:
  ZPCacheManager() = default;
  ZPCacheManager(const ZPCacheManager&) = delete;
  ZPCacheManager& operator=(const ZPCacheManager&) = delete;
  virtual ~ZPCacheManager() = default;

  // Removes every entry of the operator's cache.
  virtual void FlushAll();
  // Removes the entries for which `selector(id, data)` answers non-zero.
  virtual void FlushSelective(ZPCacheSelector selector, void* data);

  // How many flushes of either kind ran (for diagnostics).
  int64_t GetFlushCount() const { return flushes_; }

 private:
  int64_t flushes_ = 0;
};
