#pragma once

#include <cstdint>

// The one lock of the caches: every cache manager's entry set, lookup counts and frame list,
// the global cache manager's list of managers and the memory purge. The allocator's failure
// handler purges on whichever thread an allocation fails, so the main thread's cache use and
// a worker's purge take turns through it.
//
// It is re-entrant on one thread (a flush inside a purge, a manager's walk that looks up), and
// it is never held across operator code or while joining threads. A thread that holds it must
// not be helped by the failure handler: the purge would change the structures the thread is
// in the middle of changing, so the handler answers 0 there (see HeldByThisThread).
class ZPCacheLock {
 public:
  ZPCacheLock();
  ZPCacheLock(const ZPCacheLock&) = delete;
  ZPCacheLock& operator=(const ZPCacheLock&) = delete;
  ~ZPCacheLock();

  // True while the calling thread holds the lock.
  static bool HeldByThisThread();

 private:
  // The calling thread's depth, found once: every cache operation takes the lock, and each
  // look-up of a thread-local variable of a shared library is a call.
  int32_t* depth_;
};
