#include "render/cache_policy_lock.h"

#include <mutex>

namespace {

std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

// How deep the calling thread is inside the lock; the mutex is taken at depth 0 only.
thread_local int32_t tDepth = 0;

}  // namespace

ZPCacheLock::ZPCacheLock() : depth_(&tDepth) {
  if (*depth_ == 0) CacheMutex().lock();
  ++*depth_;
}

ZPCacheLock::~ZPCacheLock() {
  if (--*depth_ == 0) CacheMutex().unlock();
}

bool ZPCacheLock::HeldByThisThread() { return tDepth > 0; }
