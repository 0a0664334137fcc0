#include "render/cache_manager.h"

void ZPCacheManager::FlushAll() { ++flushes_; }

void ZPCacheManager::FlushSelective(ZPCacheSelector, void*) { ++flushes_; }
