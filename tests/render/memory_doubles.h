#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/memory_probe.h"
#include "render/cache_entry.h"

// A memory probe whose process usage is the caches' own RAM total plus some other use the
// test sets, so the memory policy can be driven to any load. Installs itself for its
// lifetime. Any thread may ask it.
class CacheMemoryProbe : public KWMemoryProbe {
 public:
  explicit CacheMemoryProbe(uint64_t usableBytes) : usable(usableBytes) {
    previous_ = SetMemoryProbeOS(this);
  }
  ~CacheMemoryProbe() override { SetMemoryProbeOS(previous_); }
  CacheMemoryProbe(const CacheMemoryProbe&) = delete;
  CacheMemoryProbe& operator=(const CacheMemoryProbe&) = delete;

  uint64_t UsableMemory() override { return usable.load(); }
  bool ProcessMemory(KWProcessMemory* usage) override {
    if (!readable.load()) return false;
    const uint64_t cache = countCache.load() ? ZPCacheEntry::GetTotalSizeInRam() : 0;
    usage->workingSet = cache + other.load();
    usage->pagefileUsage = pagefile.load();
    const int64_t room = available.load();
    usage->availableKnown = room >= 0;
    usage->available = room >= 0 ? static_cast<uint64_t>(room) : 0;
    return true;
  }

  std::atomic<uint64_t> usable;
  // Memory of the process that is not the caches'.
  std::atomic<uint64_t> other{0};
  std::atomic<uint64_t> pagefile{0};
  std::atomic<bool> countCache{true};
  std::atomic<bool> readable{true};
  // What the system has available; negative: the probe cannot tell.
  std::atomic<int64_t> available{-1};

 private:
  KWMemoryProbe* previous_;
};
