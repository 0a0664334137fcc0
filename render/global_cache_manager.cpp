#include "render/global_cache_manager.h"

#include <new>

namespace {
ZPGlobalCacheManager* gInstance = nullptr;
}  // namespace

ZPGlobalCacheManager* ZPGlobalCacheManager::Instantiate() {
  if (!gInstance)
    gInstance = new (std::nothrow) ZPGlobalCacheManager();
  return gInstance;
}

ZPGlobalCacheManager* ZPGlobalCacheManager::GetInstance() { return gInstance; }

void ZPGlobalCacheManager::DeleteInstance() {
  delete gInstance;
  gInstance = nullptr;
}

// No cache manager registers yet; counting keeps the request visible to callers and tests.
void ZPGlobalCacheManager::FlushAll() { ++flushes_; }
