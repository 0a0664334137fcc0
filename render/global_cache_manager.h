#pragma once

#include <cstdint>

// The memory policy over every operator's cache: one instance for the process, made by
// Instantiate at start-up and destroyed by DeleteInstance at exit.
//
// Main thread only, apart from the purge the allocator may ask for.
class ZPGlobalCacheManager {
 public:
  ZPGlobalCacheManager(const ZPGlobalCacheManager&) = delete;
  ZPGlobalCacheManager& operator=(const ZPGlobalCacheManager&) = delete;

  // Creates the instance when none exists and answers it (null when memory is short).
  static ZPGlobalCacheManager* Instantiate();
  // The instance, or null.
  static ZPGlobalCacheManager* GetInstance();
  // Destroys the instance; nothing when none exists.
  static void DeleteInstance();

  // Empties every registered cache; entries still referenced stay alive through their owners.
  void FlushAll();

  // How often FlushAll ran (for diagnostics).
  int32_t GetFlushCount() const { return flushes_; }

 private:
  ZPGlobalCacheManager() = default;
  ~ZPGlobalCacheManager() = default;

  int32_t flushes_ = 0;
};
