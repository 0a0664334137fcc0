#include "render/global_cache_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/data_base.h"
#include "core/descriptor.h"
#include "core/descriptor_manager.h"
#include "core/services.h"
#include "platform/kw/memory.h"
#include "platform/os/memory_probe.h"
#include "render/cache_clock.h"
#include "render/cache_entry.h"
#include "render/cache_manager.h"
#include "render/cache_policy_lock.h"

namespace {

// Written under the cache lock, and read under it by the failure handler, so that the handler
// never reaches an instance that shut-down is deleting. GetInstance reads it without the lock:
// its callers use the answer after any lock would have been released anyway, and every cache
// allocation asks it.
std::atomic<ZPGlobalCacheManager*> gInstance{nullptr};

// Set while this thread runs the failure handler: an allocation that fails inside the purge
// (or inside a plug-in's PurgeMemory) is not handled again.
thread_local bool tInFailureHandler = false;

// The handlers that were installed before the instance installed its own.
KWAllocFailureHandler gPreviousKWHandler = nullptr;
std::new_handler gPreviousNewHandler = nullptr;

constexpr double kDefaultCacheUsage =
    static_cast<double>(ZPGlobalCacheManager::kRecommendedCacheUsage);
constexpr uint64_t kTestGranule = 16384;
constexpr uint32_t kPurgeMemoryAmount = 4096;
// Descriptors whose flags equal this are asked to give memory back.
constexpr uint32_t kPurgeableDescriptorFlags = 1;

bool KWFailureHandler(size_t size) {
  return ZPGlobalCacheManager::AllocFailureCallBack(static_cast<uint64_t>(size)) != 0;
}

// operator new retries after a handler that returns, so one that cannot free anything must
// throw: returning would loop for ever.
void NewFailureHandler() {
  if (ZPGlobalCacheManager::AllocFailureCallBack(0) == 0) throw std::bad_alloc();
}

// A block of the test size can be had now: (size + 16385) rounded down to 16 KiB, so at least
// 16 KiB and always more than the size. The system allocator, not AllocMemKW: the test must
// not call the failure handler it is part of.
bool AllocationTestPasses(uint64_t allocationSize) {
  if (allocationSize > UINT64_MAX - (kTestGranule + 1)) return false;
  const uint64_t testSize = (allocationSize + kTestGranule + 1) / kTestGranule * kTestGranule;
  if (testSize > SIZE_MAX) return false;
  void* block = std::malloc(static_cast<size_t>(testSize));
  if (!block) return false;
  std::free(block);
  return true;
}

// The fraction a stored value stands for: damage (not a number, infinite) reads as the
// recommended value, more than everything as everything, and never less than 5 %.
double SaneFraction(double stored) {
  if (!std::isfinite(stored)) return kDefaultCacheUsage;
  return std::clamp(stored, ZPGlobalCacheManager::kMinimumCacheUsage, 1.0);
}

uint64_t Fraction(uint64_t total, double fraction) {
  const long double product = static_cast<long double>(total) * fraction;
  if (product >= 18446744073709551615.0L) return UINT64_MAX;
  return product <= 0 ? 0 : static_cast<uint64_t>(product);
}

// The process's limit from what the system could give it now: what the process holds besides
// the caches, plus the fraction of what is available and what the caches hold (they can give
// theirs back). Other programs growing lower it; the caches' own growth leaves it where it is,
// as what they take comes out of what is available. No limit when the system cannot tell.
uint64_t AvailableLimit(const KWProcessMemory& counters, uint64_t usage, double fraction) {
  if (!counters.availableKnown) return UINT64_MAX;
  const uint64_t cache = ZPCacheEntry::GetTotalSizeInRam();
  const uint64_t others = usage > cache ? usage - cache : 0;
  const uint64_t share =
      Fraction(counters.available > UINT64_MAX - cache ? UINT64_MAX : counters.available + cache,
               fraction);
  return share > UINT64_MAX - others ? UINT64_MAX : others + share;
}

// One entry the purge may free: its manager, its unique ID, and its place in the order.
struct Candidate {
  bool isProtected;
  int64_t lastUsed;
  ZPCacheManager* manager;
  uint32_t uniqueID;
};

// Unprotected entries first, then by age, oldest first, in 64 bits: an old protected entry
// never passes a young unprotected one. Equal places keep the walk's order (stable sort).
bool PurgeBefore(const Candidate& a, const Candidate& b) {
  if (a.isProtected != b.isProtected) return !a.isProtected;
  return a.lastUsed < b.lastUsed;
}

}  // namespace

// ---- Instance ----

ZPGlobalCacheManager* ZPGlobalCacheManager::Instantiate() {
  if (ZPGlobalCacheManager* existing = GetInstance()) return existing;
  ZPGlobalCacheManager* made = new (std::nothrow) ZPGlobalCacheManager();
  if (!made) return nullptr;
  ZPCacheLock lock;
  gInstance.store(made, std::memory_order_release);
  return made;
}

ZPGlobalCacheManager* ZPGlobalCacheManager::GetInstance() {
  return gInstance.load(std::memory_order_acquire);
}

void ZPGlobalCacheManager::DeleteInstance() {
  ZPGlobalCacheManager* instance;
  {
    // A purge in progress on another thread ends before the instance goes.
    ZPCacheLock lock;
    instance = gInstance.exchange(nullptr);
  }
  delete instance;
}

namespace {
std::atomic<uint64_t> gInstanceSerial{0};
}  // namespace

ZPGlobalCacheManager::ZPGlobalCacheManager() : serial_(gInstanceSerial.fetch_add(1) + 1) {
  maxCacheUsage_ = &ownMaxCacheUsage_;
  keepThreshold_ = &ownKeepThreshold_;
  diskPath_ = ownDiskPath_;
  diskRoom_ = &ownDiskRoom_;
  BindSettings();
  bufferManager_.SetPath(diskPath_);
  gPreviousKWHandler = SetAllocFailureHandlerKW(&KWFailureHandler);
  gPreviousNewHandler = std::set_new_handler(&NewFailureHandler);
}

ZPGlobalCacheManager::~ZPGlobalCacheManager() {
  {
    ZPCacheLock lock;
    ZPGlobalCacheManager* self = this;
    gInstance.compare_exchange_strong(self, nullptr);
  }
  // Put the previous handlers back, unless someone installed another meanwhile.
  const KWAllocFailureHandler current = SetAllocFailureHandlerKW(gPreviousKWHandler);
  if (current != &KWFailureHandler) SetAllocFailureHandlerKW(current);
  if (std::get_new_handler() == &NewFailureHandler) std::set_new_handler(gPreviousNewHandler);
}

void ZPGlobalCacheManager::BindSettings() {
  ZPDataBase* db = ZPDataBase::GetApplicationDataBase();
  if (!db) return;
  const ZPClassID id = ClassID();
  const uint32_t owner = SuperClassID();
  if (double* value =
          db->FindOrAddEntry<double>(owner, &id, ClassName(), "MaxCacheUsage3", kDefaultCacheUsage))
    maxCacheUsage_ = value;
  if (int32_t* value = db->FindOrAddEntry<long>(owner, &id, ClassName(), "KeepInCashThreshold", 5))
    keepThreshold_ = value;
  if (char* value = db->FindOrAddEntry<char[512]>(owner, &id, ClassName(), "CacheToDiskPath", ""))
    diskPath_ = value;
  if (double* value = db->FindOrAddEntry<double>(owner, &id, ClassName(), "CacheToDiskRoom", 0.0))
    diskRoom_ = value;
  // Damaged values are mended where they live, so the preference page shows what counts.
  if (!std::isfinite(*maxCacheUsage_)) *maxCacheUsage_ = kDefaultCacheUsage;
  if (*maxCacheUsage_ > 1.0) *maxCacheUsage_ = 1.0;
  if (*keepThreshold_ < 0) *keepThreshold_ = 0;
  if (!std::isfinite(*diskRoom_) || *diskRoom_ < 0.0) *diskRoom_ = 0.0;
  diskPath_[511] = '\0';
}

// ---- Managers ----

void ZPGlobalCacheManager::RegisterNewCacheManager(ZPCacheManager& manager) {
  ZPCacheLock lock;
  if (managerIndex_.count(&manager) != 0) return;
  managerIndex_.emplace(&manager, managers_.insert(managers_.end(), &manager));
}

void ZPGlobalCacheManager::UnRegisterCacheManager(const ZPCacheManager& manager) {
  ZPCacheLock lock;
  auto found = managerIndex_.find(&manager);
  if (found == managerIndex_.end()) return;
  managers_.erase(found->second);
  managerIndex_.erase(found);
}

std::vector<ZPCacheManager*> ZPGlobalCacheManager::GetManagers() const {
  ZPCacheLock lock;
  return std::vector<ZPCacheManager*>(managers_.begin(), managers_.end());
}

void ZPGlobalCacheManager::FlushAll() {
  // A flush may release entries whose destruction ends a manager; walk a copy and skip the
  // managers that went meanwhile.
  for (ZPCacheManager* manager : GetManagers()) {
    ZPCacheLock lock;
    if (managerIndex_.count(manager) != 0)
      manager->FlushAll();
  }
}

void ZPGlobalCacheManager::SetCachingEnabled(int32_t enabled) {
  if (enabled == cachingEnabled_) return;
  cachingEnabled_ = enabled;
  ZPCacheLock lock;
  for (ZPCacheManager* manager : managers_) manager->SetCacheEnable(enabled);
}

// ---- Memory policy ----

uint64_t ZPGlobalCacheManager::GetMaxUsableMemSize() {
  if (!usableMemoryKnown_) {
    usableMemory_ = GetMemoryProbeOS().UsableMemory();
    usableMemoryKnown_ = true;
  }
  return usableMemory_;
}

uint64_t ZPGlobalCacheManager::GetAppMemLimit() {
  return Fraction(GetMaxUsableMemSize(), SaneFraction(*maxCacheUsage_));
}

uint64_t ZPGlobalCacheManager::GetAppMemBudget() {
  const uint64_t limit = GetAppMemLimit();
  KWProcessMemory counters;
  if (!GetMemoryProbeOS().ProcessMemory(&counters)) return limit;
  const uint64_t usage = std::max(counters.workingSet, counters.pagefileUsage);
  return std::min(limit, AvailableLimit(counters, usage, SaneFraction(*maxCacheUsage_)));
}

uint64_t ZPGlobalCacheManager::GetAppMemUsage() const {
  KWProcessMemory usage;
  if (!GetMemoryProbeOS().ProcessMemory(&usage)) return 0;
  return std::max(usage.workingSet, usage.pagefileUsage);
}

float ZPGlobalCacheManager::GetMaxCacheUsage() const { return static_cast<float>(*maxCacheUsage_); }

void ZPGlobalCacheManager::SetMaxCacheUsage(float fraction) {
  *maxCacheUsage_ = static_cast<double>(fraction);
}

int32_t ZPGlobalCacheManager::GetKeepThreshold() const { return std::max(*keepThreshold_, 0); }

void ZPGlobalCacheManager::SetCacheToDiskPath(const char* path) {
  if (!path) path = "";
  const size_t length = std::min<size_t>(std::strlen(path), 511);
  std::memcpy(diskPath_, path, length);
  diskPath_[length] = '\0';
}

double ZPGlobalCacheManager::FractionForPolicy() const {
  // The forced maximum only counts for this call; the setting keeps what the user chose.
  double fraction = SaneFraction(*maxCacheUsage_);
  if (forceMaxUsage_ && fraction <= kDefaultCacheUsage) fraction = kDefaultCacheUsage;
  return fraction;
}

uint64_t ZPGlobalCacheManager::LimitForPolicy() {
  return Fraction(GetMaxUsableMemSize(), FractionForPolicy());
}

bool ZPGlobalCacheManager::GrantFromReading(const KWMemoryProbe& probe, uint64_t bytes,
                                            uint64_t limit) {
  const int64_t now = CacheClockMs();
  std::lock_guard<std::mutex> lock(readingMutex_);
  if (reading_.probe != &probe || now < reading_.takenMs ||
      now - reading_.takenMs >= probe.ReadingLifetimeMs())
    return false;
  // The limit the system's availability set when the reading was taken stands while it is
  // kept: what the caches took since came out of what was available.
  limit = std::min(limit, reading_.available);
  if (bytes > limit) return false;
  // Each term is at most the limit here, so the sum does not overflow.
  if (reading_.usage > limit - bytes || reading_.granted > limit - bytes - reading_.usage)
    return false;
  reading_.granted += bytes;
  return true;
}

uint64_t ZPGlobalCacheManager::ReadUsage(KWMemoryProbe& probe, bool keep,
                                         uint64_t* availableLimit) {
  KWProcessMemory counters;
  const bool readable = probe.ProcessMemory(&counters);
  const uint64_t usage = readable ? std::max(counters.workingSet, counters.pagefileUsage) : 0;
  *availableLimit = readable ? AvailableLimit(counters, usage, FractionForPolicy()) : UINT64_MAX;
  if (!keep) return usage;
  const int64_t now = CacheClockMs();
  std::lock_guard<std::mutex> lock(readingMutex_);
  // Unreadable counters are never kept: every call asks again.
  reading_ =
      readable ? UsageReading{&probe, usage, now, 0, *availableLimit} : UsageReading{};
  return usage;
}

void ZPGlobalCacheManager::NoteGranted(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(readingMutex_);
  if (!reading_.probe) return;
  reading_.granted =
      reading_.granted > UINT64_MAX - bytes ? UINT64_MAX : reading_.granted + bytes;
}

int32_t ZPGlobalCacheManager::GuarantySpace(uint64_t bytes) {
  const uint64_t ceiling = LimitForPolicy();
  KWMemoryProbe& probe = GetMemoryProbeOS();
  // A probe that is cheap to ask is asked every time, and nothing is kept.
  const bool keep = probe.ReadingLifetimeMs() > 0;
  if (keep && GrantFromReading(probe, bytes, ceiling)) return 1;
  uint64_t available = UINT64_MAX;
  const uint64_t usage = ReadUsage(probe, keep, &available);
  const uint64_t limit = std::min(ceiling, available);
  if (bytes > limit || usage > limit - bytes) {
    const uint64_t excess = bytes > limit ? usage + (bytes - limit) : usage - (limit - bytes);
    PurgeRam(excess, bytes);
    // Success means the room is there now, whatever the purge believes it freed.
    const uint64_t after = ReadUsage(probe, keep, &available);
    const uint64_t limitAfter = std::min(ceiling, available);
    if (bytes > limitAfter || after > limitAfter - bytes) return 0;
  }
  if (keep) NoteGranted(bytes);
  return 1;
}

void ZPGlobalCacheManager::CheckCacheSize() {
  const uint64_t ceiling = LimitForPolicy();
  KWMemoryProbe& probe = GetMemoryProbeOS();
  uint64_t available = UINT64_MAX;
  const uint64_t usage = ReadUsage(probe, probe.ReadingLifetimeMs() > 0, &available);
  const uint64_t limit = std::min(ceiling, available);
  if (usage > limit) PurgeRam(usage - limit, 0);
}

int32_t ZPGlobalCacheManager::PurgeRam(uint64_t bytesWanted, uint64_t allocationSize) {
  PurgeRecord record;
  record.bytesWanted = bytesWanted;
  record.allocationSize = allocationSize;
  bool enough = false;
  try {
    enough = PurgeEntries(std::max(bytesWanted, allocationSize), allocationSize, &record);
  } catch (const std::bad_alloc&) {
    // Too short of memory even to rank the entries: what was freed so far counts.
  }
  if (!enough) PurgePlugins(&record);
  ZPCacheLock lock;
  lastPurge_ = record;
  return record.result;
}

void ZPGlobalCacheManager::PurgePlugins(PurgeRecord* record) {
  // Enough is what was asked and at least the allocation itself.
  const uint64_t need = std::max(record->bytesWanted, record->allocationSize);
  const uint64_t allocationSize = record->allocationSize;
  auto enough = [&] {
    return record->freed >= need &&
           (allocationSize == 0 || AllocationTestPasses(allocationSize));
  };
  if (ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager()) {
    KWSTLList<ZPDescriptor*> list;
    descriptors->ListDescriptors(list, 0, ZPClassID(0, 0));
    for (ZPDescriptor* descriptor : list) {
      if (descriptor->GetFlags() != kPurgeableDescriptorFlags) continue;
      for (;;) {
        if (enough()) {
          record->result = 1;
          return;
        }
        // A failed allocation test goes on asking: testing again without freeing would loop.
        const uint32_t given = descriptor->PurgeMemory(kPurgeMemoryAmount);
        if (given == 0) break;
        record->freed += given;
      }
    }
  }
  record->result = enough() ? 1 : 0;
}

bool ZPGlobalCacheManager::PurgeEntries(uint64_t need, uint64_t allocationSize,
                                        PurgeRecord* record) {
  ZPCacheLock lock;
  record->result = 0;
  const bool ignore = ignoreFlushPriority_.load() != 0;
  const uint32_t threshold = static_cast<uint32_t>(GetKeepThreshold());
  double playStart = 1.0;
  double playEnd = 0.0;
  if (GetHostServicesZP()) {
    playStart = PlayRangeStartZP();
    playEnd = PlayRangeEndZP();
  }

  std::vector<Candidate> candidates;
  for (ZPCacheManager* manager : managers_) {
    const bool current = manager->GetFlushPriority() == 4;
    manager->ForEachEntry([&](const KWCShdPtr<ZPCacheEntry>& entry) {
      const ZPCacheID& id = entry->GetCacheID();
      bool isProtected = false;
      if (!ignore) {
        isProtected = (current && !id.HasRegion() && playStart <= id.time.value &&
                       id.time.value <= playEnd) ||
                      manager->CountRequests(id) > threshold;
      }
      candidates.push_back(Candidate{isProtected, entry->GetLastUsed(), manager,
                                     entry->GetUniqueID()});
    });
  }
  std::stable_sort(candidates.begin(), candidates.end(), PurgeBefore);

  for (const Candidate& candidate : candidates) {
    const uint64_t freed = candidate.manager->FlushIfLastOwner(candidate.uniqueID);
    if (freed == 0) continue;
    record->freed += freed;
    ++record->entriesFreed;
    if (record->freed < need) continue;
    if (allocationSize == 0 || AllocationTestPasses(allocationSize)) {
      record->result = 1;
      return true;
    }
  }
  return false;
}

int32_t ZPGlobalCacheManager::AllocFailureCallBack(uint64_t size) {
  if (tInFailureHandler || ZPCacheLock::HeldByThisThread()) return 0;
  tInFailureHandler = true;
  PurgeRecord record;
  record.allocationSize = size;
  bool haveInstance = false;
  try {
    bool entriesEnough = false;
    {
      // The instance is taken and its caches purged under one hold of the lock, so shut-down
      // (which clears the instance under the lock) waits for the purge or comes before it.
      ZPCacheLock lock;
      if (ZPGlobalCacheManager* instance = gInstance.load()) {
        haveInstance = true;
        entriesEnough = instance->PurgeEntries(size, size, &record);
      }
    }
    // The plug-ins' own code runs outside the lock and needs no instance.
    if (haveInstance && !entriesEnough) PurgePlugins(&record);
    ZPCacheLock lock;
    if (ZPGlobalCacheManager* instance = gInstance.load()) instance->lastPurge_ = record;
  } catch (const std::bad_alloc&) {
    record.result = 0;
  }
  tInFailureHandler = false;
  // Nothing freed means nothing changed: a retry would fail the same way.
  return haveInstance && record.result && record.freed > 0 ? 1 : 0;
}

// ---- Statistics ----

ZPGlobalCacheManager::PurgeRecord ZPGlobalCacheManager::GetLastPurge() const {
  ZPCacheLock lock;
  return lastPurge_;
}

int64_t ZPGlobalCacheManager::GetNumCachedPackets() const {
  return ZPCacheEntry::GetNumInstances();
}

int64_t ZPGlobalCacheManager::GetNumUnmanagedPackets() const {
  ZPCacheLock lock;
  int64_t managed = 0;
  for (const ZPCacheManager* manager : managers_) managed += manager->GetNumEntries();
  return ZPCacheEntry::GetNumInstances() - managed;
}

double ZPGlobalCacheManager::GetRamCacheUsage() const {
  return static_cast<double>(ZPCacheEntry::GetTotalSizeInRam());
}

// ---- Guard ----

namespace {

// The calling thread's render: how deep its pulls are nested, and the stamp of its outermost,
// for the instance with `serial`.
struct ThreadRender {
  uint64_t serial = 0;
  uint32_t depth = 0;
  uint64_t stamp = 0;
};
thread_local ThreadRender tRender;

}  // namespace

uint32_t ZPGlobalCacheManager::GetGuardCounter() const {
  return tRender.serial == serial_ ? tRender.depth : 0;
}

size_t ZPGlobalCacheManager::GetRendersInFlight() const {
  std::lock_guard lock(rendersMutex_);
  return rendersInFlight_.size();
}

bool ZPGlobalCacheManager::IsRenderInFlight(uint64_t render) const {
  std::lock_guard lock(rendersMutex_);
  return std::find(rendersInFlight_.begin(), rendersInFlight_.end(), render) !=
         rendersInFlight_.end();
}

uint64_t ZPGlobalCacheManager::CurrentThreadRender() {
  const ZPGlobalCacheManager* instance = GetInstance();
  return instance && tRender.serial == instance->serial_ && tRender.depth > 0 ? tRender.stamp
                                                                               : 0;
}

void ZPGlobalCacheManager::IncrementGuardCounter() {
  if (tRender.serial != serial_) tRender = ThreadRender{serial_, 0, 0};
  if (tRender.depth++ != 0) return;
  std::lock_guard lock(rendersMutex_);
  tRender.stamp = renderCount_.fetch_add(1, std::memory_order_relaxed) + 1;
  rendersInFlight_.push_back(tRender.stamp);
}

void ZPGlobalCacheManager::DecrementGuardCounter() {
  if (tRender.serial != serial_ || tRender.depth == 0 || --tRender.depth != 0) return;
  // What renders still running may use stays: everything used from the oldest of them on.
  uint64_t keepFrom = tRender.stamp;
  bool last = false;
  {
    std::lock_guard lock(rendersMutex_);
    const auto own = std::find(rendersInFlight_.begin(), rendersInFlight_.end(), tRender.stamp);
    if (own != rendersInFlight_.end()) rendersInFlight_.erase(own);
    for (uint64_t stamp : rendersInFlight_) keepFrom = std::min(keepFrom, stamp);
    last = rendersInFlight_.empty();
  }
  // Whoever waits for a mark of this render no longer does.
  ZPCacheEntry::WakeMarkWaiters();
  if (last) {
    ZPCacheLock lock;
    for (ZPCacheManager* manager : managers_) {
      manager->ResetCacheIdRequestList();
      manager->ClearRenderingMarks();
    }
  }
  // Managers are made and destroyed on the main thread, which does not render while another
  // thread does, so the copy stays valid; each flush releases its entries outside the cache
  // lock.
  if (onePass_.load())
    for (ZPCacheManager* manager : GetManagers()) manager->FlushNotUsedSince(keepFrom);
}

ZPGlobalCacheManager::Guard::Guard() : manager_(ZPGlobalCacheManager::GetInstance()) {
  if (manager_) manager_->IncrementGuardCounter();
}

ZPGlobalCacheManager::Guard::~Guard() {
  // The instance may have been replaced meanwhile (tests); only the one counted is counted down.
  if (manager_ && manager_ == ZPGlobalCacheManager::GetInstance())
    manager_->DecrementGuardCounter();
}
