#include "render/global_cache_manager.h"

#include <algorithm>
#include <new>

#include "render/cache_entry.h"
#include "render/cache_manager.h"

namespace {
ZPGlobalCacheManager* gInstance = nullptr;
}  // namespace

ZPGlobalCacheManager* ZPGlobalCacheManager::Instantiate() {
  if (!gInstance) gInstance = new (std::nothrow) ZPGlobalCacheManager();
  return gInstance;
}

ZPGlobalCacheManager* ZPGlobalCacheManager::GetInstance() { return gInstance; }

void ZPGlobalCacheManager::DeleteInstance() {
  delete gInstance;
  gInstance = nullptr;
}

ZPGlobalCacheManager::ZPGlobalCacheManager() = default;

ZPGlobalCacheManager::~ZPGlobalCacheManager() {
  if (gInstance == this) gInstance = nullptr;
}

void ZPGlobalCacheManager::RegisterNewCacheManager(ZPCacheManager& manager) {
  managers_.push_back(&manager);
}

void ZPGlobalCacheManager::UnRegisterCacheManager(const ZPCacheManager& manager) {
  auto found = std::find(managers_.begin(), managers_.end(), &manager);
  if (found != managers_.end()) managers_.erase(found);
}

void ZPGlobalCacheManager::FlushAll() {
  // A flush may release entries whose destruction ends a manager; walk a copy.
  const std::vector<ZPCacheManager*> managers = managers_;
  for (ZPCacheManager* manager : managers)
    if (std::find(managers_.begin(), managers_.end(), manager) != managers_.end())
      manager->FlushAll();
}

void ZPGlobalCacheManager::SetCachingEnabled(int32_t enabled) {
  if (enabled == cachingEnabled_) return;
  cachingEnabled_ = enabled;
  for (ZPCacheManager* manager : managers_) manager->SetCacheEnable(enabled);
}

int32_t ZPGlobalCacheManager::GuarantySpace(uint64_t) { return 1; }

int64_t ZPGlobalCacheManager::GetNumCachedPackets() const {
  return ZPCacheEntry::GetNumInstances();
}

int64_t ZPGlobalCacheManager::GetNumUnmanagedPackets() const {
  int64_t managed = 0;
  for (const ZPCacheManager* manager : managers_) managed += manager->GetNumEntries();
  return ZPCacheEntry::GetNumInstances() - managed;
}

double ZPGlobalCacheManager::GetRamCacheUsage() const {
  return static_cast<double>(ZPCacheEntry::GetTotalSizeInRam());
}

void ZPGlobalCacheManager::DecrementGuardCounter() {
  if (guardCounter_ == 0 || --guardCounter_ != 0) return;
  for (ZPCacheManager* manager : managers_) {
    manager->ResetCacheIdRequestList();
    manager->ClearRenderingMarks();
  }
}

ZPGlobalCacheManager::Guard::Guard() : manager_(ZPGlobalCacheManager::GetInstance()) {
  if (manager_) manager_->IncrementGuardCounter();
}

ZPGlobalCacheManager::Guard::~Guard() {
  // The instance may have been replaced meanwhile (tests); only the one counted is counted down.
  if (manager_ && manager_ == ZPGlobalCacheManager::GetInstance())
    manager_->DecrementGuardCounter();
}
