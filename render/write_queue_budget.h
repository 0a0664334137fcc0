#pragma once

#include <cstdint>

// The bytes a render's frames waiting to be written (KWImageWriteQueue) may hold: a quarter of
// the cache's budget (ZPGlobalCacheManager::GetAppMemBudget), at least `frameBytes` so that
// one frame always goes; 0 (no bound) without a cache manager. The frames are memory of the
// process, so the caches' usage counts them and makes way for them; the share keeps them
// from taking the room the render itself needs, whatever the number of processors or the
// depth of the frames. Reads the memory probe: the budget follows what the system has
// available. Any thread.
uint64_t WriteQueueBudgetZP(uint64_t frameBytes);
