#pragma once

#include <cstdint>
#include <vector>

class ZPCacheManager;

// The owner of the memory policy over every cache manager: one instance for the process, made
// by Instantiate at start-up and destroyed by DeleteInstance at exit. It knows every live
// cache manager, switches caching on and off for all of them, counts nested render requests
// (the Guard) and makes room before entries are allocated.
//
// Main thread only. The statistics it reports come from the entries' atomic counters.
class ZPGlobalCacheManager {
 public:
  // Held by every render pull for as long as it runs. When the outermost one ends, every
  // manager's lookup counts are reset and any rendering mark left on an entry is cleared.
  class Guard {
   public:
    Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();

   private:
    ZPGlobalCacheManager* manager_;
  };

  ZPGlobalCacheManager(const ZPGlobalCacheManager&) = delete;
  ZPGlobalCacheManager& operator=(const ZPGlobalCacheManager&) = delete;

  // Creates the instance when none exists and answers it (null when memory is short).
  static ZPGlobalCacheManager* Instantiate();
  // The instance, or null.
  static ZPGlobalCacheManager* GetInstance();
  // Destroys the instance; nothing when none exists.
  static void DeleteInstance();

  // Empties every registered cache; entries still referenced stay alive through their holders.
  void FlushAll();

  int32_t IsCachingEnabled() const { return cachingEnabled_; }
  // Sets every manager's switch when the value changes.
  void SetCachingEnabled(int32_t enabled);

  // Makes room for `bytes` before an entry is allocated. Callers allocate whatever it
  // answers; until the memory policy is in place it purges nothing and answers 1. The policy
  // reads the platform's memory probe (GetMemoryProbeOS), which tests and benchmarks replace.
  int32_t GuarantySpace(uint64_t bytes);

  // Live cache entries, anywhere.
  int64_t GetNumCachedPackets() const;
  // Live entries that no manager keeps (only clients still hold them).
  int64_t GetNumUnmanagedPackets() const;
  // Bytes of the entries in RAM.
  double GetRamCacheUsage() const;
  double GetDiskCacheUsage() const { return 0.0; }

  // Nesting depth of render requests.
  uint32_t GetGuardCounter() const { return guardCounter_; }

  // The live managers, in creation order.
  const std::vector<ZPCacheManager*>& GetManagers() const { return managers_; }

 private:
  friend class ZPCacheManager;

  ZPGlobalCacheManager();
  ~ZPGlobalCacheManager();

  void RegisterNewCacheManager(ZPCacheManager& manager);
  // Removes the first occurrence.
  void UnRegisterCacheManager(const ZPCacheManager& manager);
  void IncrementGuardCounter() { ++guardCounter_; }
  void DecrementGuardCounter();

  int32_t cachingEnabled_ = 1;
  std::vector<ZPCacheManager*> managers_;
  uint32_t guardCounter_ = 0;
};
