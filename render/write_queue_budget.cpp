/*
 * Turns the cache budget into a byte limit: budget 4000 with frame 1500 gives 1500.
 */
#include "render/write_queue_budget.h"

#include <algorithm>

#include "render/global_cache_manager.h"

uint64_t WriteQueueBudgetZP(uint64_t frameBytes) {
  ZPGlobalCacheManager* cache = ZPGlobalCacheManager::GetInstance();
  if (!cache)
    return 0;
  return std::max(cache->GetAppMemBudget() / 4, frameBytes);
}
