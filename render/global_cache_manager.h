#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/class_id.h"
#include "render/buffer_manager.h"

class KWMemoryProbe;
class ZPCacheManager;

// The owner of the memory policy over every cache manager: one instance for the process, made
// by Instantiate at start-up and destroyed by DeleteInstance at exit. It knows every live
// cache manager, switches caching on and off for all of them, counts nested render requests
// (the Guard), decides how much memory caching may use (a fraction of the usable memory),
// makes room before entries are allocated, trims the caches when other memory users grow, and
// is the allocator's failure handler: a failed allocation anywhere first purges the caches.
//
// The purge frees the entries only their manager still holds, least valuable first: entries
// that are not protected before protected ones, and within each group the oldest first.
// Protected are entries looked up more often than "KeepInCashThreshold" during the current
// render, and the full frames inside the play range of the operator whose cache has flush
// priority 4 (the current view's).
//
// Threads: the main thread calls everything; the failure handler runs on whichever thread an
// allocation fails. The manager list, the managers' sets and the purge are guarded by the
// cache lock (render/cache_policy_lock.h). The settings are read and written on the main
// thread; the purge reads the keep threshold.
class ZPGlobalCacheManager : public ZPClassInfo {
 public:
  // Held by every render pull for as long as it runs. The outermost one on a thread is one
  // render: renders on several threads may run at once (frames pulled concurrently). When the
  // last render running on any thread ends, every manager's lookup counts are reset and any
  // rendering mark left on an entry is cleared: a mark another thread's render still carries
  // is never taken off under it.
  class Guard {
   public:
    Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();

   private:
    ZPGlobalCacheManager* manager_;
  };

  // What the last purge was asked and did (diagnostics, the preference page, tests).
  struct PurgeRecord {
    uint64_t bytesWanted = 0;
    uint64_t allocationSize = 0;
    uint64_t freed = 0;
    int32_t entriesFreed = 0;
    int32_t result = 0;
  };

  static constexpr float kRecommendedCacheUsage = 0.87f;
  // The lowest fraction a setting can ask for.
  static constexpr double kMinimumCacheUsage = 0.05;

  ZPGlobalCacheManager(const ZPGlobalCacheManager&) = delete;
  ZPGlobalCacheManager& operator=(const ZPGlobalCacheManager&) = delete;

  // Creates the instance when none exists and answers it (null when memory is short).
  static ZPGlobalCacheManager* Instantiate();
  // The instance, or null.
  static ZPGlobalCacheManager* GetInstance();
  // Destroys the instance; nothing when none exists. From then on the failure handler answers
  // 0 on every thread.
  static void DeleteInstance();

  ZPClassID ClassID() const override { return ZPClassID(0x2c8e2961u, 0x5ce0122cu); }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "CacheManager"; }

  // Empties every registered cache; entries still referenced stay alive through their holders.
  void FlushAll();

  int32_t IsCachingEnabled() const { return cachingEnabled_; }
  // Sets every manager's switch when the value changes.
  void SetCachingEnabled(int32_t enabled);

  // ---- Memory policy ----

  // Bytes this process may use, read from the platform's memory probe on the first call and
  // kept: physical memory, the control group's limit and the address space less 300 MB, the
  // smallest of them. 64 bits, never clamped.
  uint64_t GetMaxUsableMemSize();
  // usable × max(fraction, 0.05), truncated: the user's preference, a ceiling.
  uint64_t GetAppMemLimit();
  // The limit the policy keeps the process under now: the preference's, and no more than
  // what the process holds besides the caches plus the fraction of what the system has
  // available (MemAvailable, within the control group's room) and the caches hold. So the
  // caches make way for other programs instead of counting on a share of the whole machine.
  // The preference alone when the probe cannot tell what is available. Reads the probe.
  uint64_t GetAppMemBudget();
  // The larger of the resident size and the anonymous memory of the process; 0 when the
  // counters cannot be read.
  uint64_t GetAppMemUsage() const;

  float GetRecommendedCacheUsage() const { return kRecommendedCacheUsage; }
  // The fraction "MaxCacheUsage3", through single precision.
  float GetMaxCacheUsage() const;
  void SetMaxCacheUsage(float fraction);
  // While set, the fraction counts as at least 0.87 when space is guaranteed or checked.
  void ForceMaxCacheUsage(int32_t force) { forceMaxUsage_ = force; }
  // "KeepInCashThreshold": lookups per render above which an entry is kept until last.
  int32_t GetKeepThreshold() const;

  // Makes room for `bytes` before an entry is allocated: when usage + bytes would pass the
  // limit, purges the difference. Answers 1 when usage + bytes is within the limit afterwards,
  // 0 when the caches could not make that room. Callers allocate whatever it answers.
  //
  // The usage is a reading of the probe or, while the probe lets a reading be kept
  // (KWMemoryProbe::ReadingLifetimeMs), the last reading plus every room granted since: that
  // estimate never falls behind the caches' own growth, so only room it grants outright is
  // taken from it; whenever it would not grant, a fresh reading decides.
  int32_t GuarantySpace(uint64_t bytes);
  // Purges what the usage is above the limit (other memory users have grown). Always reads.
  void CheckCacheSize();

  // The failure handler of the platform allocator and of operator new: purges the caches so
  // that an allocation of `size` bytes can be retried. Non-zero when memory was freed and the
  // allocation should be tried again; 0 without an instance, on a thread that holds the cache
  // lock, from inside a purge of the same thread, and when nothing could be freed.
  static int32_t AllocFailureCallBack(uint64_t size);

  // While set, the purge protects nothing: every entry counts by its age alone.
  void IgnoreFlushPriority(int32_t ignore) { ignoreFlushPriority_.store(ignore); }
  int32_t IsIgnoringFlushPriority() const { return ignoreFlushPriority_.load(); }

  // The colour picker suspends damage while it sets a point.
  void SuspendDamage() { ++damageSuspend_; }
  void ResumeDamage() { --damageSuspend_; }
  int32_t IsDamageSuspended() const { return damageSuspend_ > 0 ? 1 : 0; }

  // A copy: a purge on another thread may be writing it.
  PurgeRecord GetLastPurge() const;

  // ---- Disk spill (inert: nothing is ever spilled) ----

  const char* GetCacheToDiskPath() const { return diskPath_; }
  // Copies at most 511 characters; null clears the path.
  void SetCacheToDiskPath(const char* path);
  float GetCacheToDiskRoom() const { return static_cast<float>(*diskRoom_); }
  void SetCacheToDiskRoom(float room) { *diskRoom_ = static_cast<double>(room); }
  bool IsCacheToDiskEnabled() const { return *diskRoom_ != 0.0 && diskPath_[0] != '\0'; }
  bool GuarantyDiskSpace(uint64_t) { return false; }
  ZPBufferManager& GetBufferManager() { return bufferManager_; }

  // ---- Statistics ----

  // Live cache entries, anywhere.
  int64_t GetNumCachedPackets() const;
  // Live entries that no manager keeps (only clients still hold them).
  int64_t GetNumUnmanagedPackets() const;
  // Bytes of the entries in RAM.
  double GetRamCacheUsage() const;
  double GetDiskCacheUsage() const { return 0.0; }

  // Nesting depth of render requests on the calling thread.
  uint32_t GetGuardCounter() const;
  // Renders running now, on every thread.
  size_t GetRendersInFlight() const;
  // Whether the render with stamp `render` is running.
  bool IsRenderInFlight(uint64_t render) const;
  // The stamp of the outermost render the calling thread is in; 0 outside any (a section's
  // worker, a thread that is not rendering).
  static uint64_t CurrentThreadRender();

  // ---- One-pass renders ----

  // A render that goes once over its frames (vandrel-render, a render without a window)
  // never asks for a frame again once it is written: while this is set, the end of every
  // outermost render removes from the caches what neither it nor any render still running
  // made or looked up. What the next frame can use stays (a still's decoded picture is looked
  // up by every frame); the rest goes, so memory stays flat however long the render. Off by
  // default: the interactive application keeps what its views may show again. Set before
  // the renders start.
  void SetOnePassRender(bool onePass) { onePass_.store(onePass); }
  bool IsOnePassRender() const { return onePass_.load(); }
  // Outermost renders begun so far, on any thread: the stamp entries carry of the last render
  // that used them (the latest begun when they were used, so a stamp never falls). Atomic, as
  // an entry may be made on a section's worker.
  uint64_t GetRenderCount() const { return renderCount_.load(std::memory_order_relaxed); }

  // The live managers, in creation order: a copy taken under the cache lock.
  std::vector<ZPCacheManager*> GetManagers() const;

 private:
  friend class ZPCacheManager;

  ZPGlobalCacheManager();
  ~ZPGlobalCacheManager() override;

  void BindSettings();
  void RegisterNewCacheManager(ZPCacheManager& manager);
  void UnRegisterCacheManager(const ZPCacheManager& manager);
  void IncrementGuardCounter();
  void DecrementGuardCounter();

  // The fraction and the preference's limit with the force-maximum rule applied.
  double FractionForPolicy() const;
  uint64_t LimitForPolicy();
  // Grants `bytes` from the reading kept of `probe` when it is still fresh and leaves room
  // for them under `limit`; false when a fresh reading must decide.
  bool GrantFromReading(const KWMemoryProbe& probe, uint64_t bytes, uint64_t limit);
  // GetAppMemUsage from `probe`, and the limit what the system has available sets
  // (UINT64_MAX: none); with `keep` both are kept as the reading (a probe that lets readings
  // be kept).
  uint64_t ReadUsage(KWMemoryProbe& probe, bool keep, uint64_t* availableLimit);
  // Adds granted room to the kept reading.
  void NoteGranted(uint64_t bytes);
  // Frees entries until `bytesWanted` (and at least `allocationSize`) bytes are freed and an
  // allocation test of the size passes; then asks the plug-ins. Answers 1 on success.
  int32_t PurgeRam(uint64_t bytesWanted, uint64_t allocationSize);
  // The cache walk of PurgeRam, under the cache lock.
  bool PurgeEntries(uint64_t need, uint64_t allocationSize, PurgeRecord* record);
  // The plug-in phase: descriptors with flags 1 give memory back until the record's need is
  // met and the allocation test passes. Sets the record's result.
  static void PurgePlugins(PurgeRecord* record);
  bool PurgeDisk(double) { return false; }

  // Settings: pointers to the live values of the application's settings database, or to the
  // members below when there is none.
  double* maxCacheUsage_ = nullptr;
  int32_t* keepThreshold_ = nullptr;
  char* diskPath_ = nullptr;
  double* diskRoom_ = nullptr;
  double ownMaxCacheUsage_ = static_cast<double>(kRecommendedCacheUsage);
  int32_t ownKeepThreshold_ = 5;
  char ownDiskPath_[512] = {};
  double ownDiskRoom_ = 0.0;

  int32_t cachingEnabled_ = 1;
  // Atomic: a purge on another thread reads it.
  std::atomic<int32_t> ignoreFlushPriority_{0};
  int32_t damageSuspend_ = 0;
  int32_t forceMaxUsage_ = 0;
  uint64_t usableMemory_ = 0;
  bool usableMemoryKnown_ = false;
  // The reading GuarantySpace may reuse, from the probe it came from (null: none), and the
  // room granted since. Guarded by the mutex, so that a guarantee asked from any thread keeps
  // the estimate whole; the mutex is never held while the probe is asked or anything is
  // allocated.
  struct UsageReading {
    const KWMemoryProbe* probe = nullptr;
    uint64_t usage = 0;
    int64_t takenMs = 0;
    uint64_t granted = 0;
    uint64_t available = UINT64_MAX;
  };
  std::mutex readingMutex_;
  UsageReading reading_;
  // In registration order (the purge's tie-break); the index finds a manager's place so that
  // closing a workspace of many operators stays linear.
  std::list<ZPCacheManager*> managers_;
  std::unordered_map<const ZPCacheManager*, std::list<ZPCacheManager*>::iterator> managerIndex_;
  std::atomic<uint64_t> renderCount_{0};
  // Tells this instance's renders from those of one it replaced (tests make several).
  const uint64_t serial_;
  // The stamps of the outermost renders running, on every thread, guarded by the mutex (never
  // held with the cache lock). The nesting depth is the thread's own.
  mutable std::mutex rendersMutex_;
  std::vector<uint64_t> rendersInFlight_;
  std::atomic<bool> onePass_{false};
  PurgeRecord lastPurge_;
  ZPBufferManager bufferManager_;
};
