#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/kwclass/stl.h"

class ZPManagedBuffer;

// The queue of disk-spill writes of bitmap cache entries, and the spill folder
// ("CacheToDiskPath"). The spill is inert: a store writes nothing and changes nothing in the
// buffer, nothing in the library queues a store, and no worker drains the queue. The global
// cache manager owns the one instance and gives it the folder; the queue operations exist for
// callers outside the library.
//
// The queue is guarded, so any thread may add, remove and store.
class ZPBufferManager {
 public:
  // Becomes the instance.
  ZPBufferManager();
  ZPBufferManager(const ZPBufferManager&) = delete;
  ZPBufferManager& operator=(const ZPBufferManager&) = delete;
  ~ZPBufferManager();

  // The latest buffer manager constructed and not yet destroyed, or null.
  static ZPBufferManager* GetInstance();

  // Sets the spill folder and creates it (owner-only) when missing; an empty path makes no
  // folder. Answers false when the folder could not be made.
  bool SetPath(const char* path);
  const std::string& GetPath() const { return path_; }
  // Serialises disk access between spill writers.
  std::mutex& GetDiskRessource() { return disk_; }

  // With a spill folder: queues a store of `buffer` to the next spill file.
  void StoreAsync(ZPManagedBuffer* const& buffer);
  // With a spill folder: drops a queued store of `buffer` and stores it now. Nothing drains
  // the queue here, so the store runs on the caller's thread instead of waiting for a worker
  // that never comes.
  void StoreSync(ZPManagedBuffer* const& buffer);
  // Drops a queued store of `buffer`; true when there was one.
  bool AbortStoreAsync(ZPManagedBuffer* const& buffer);
  // Runs the queued stores one by one, in order; answers how many ran.
  int32_t Pump();

  int32_t QueuedCount() const;
  // The spill file of number `number` in the folder: "<folder>/entry<number>.cache".
  std::string SpillFileName(int32_t number) const;
  // The number the last store took (0 before the first).
  static int32_t GetFileCounter();

 private:
  struct StoreCommand {
    ZPManagedBuffer* buffer = nullptr;
    std::string file;
  };

  // Writes nothing: no cache entry is ever spilled, and the buffer keeps its pixels and flags.
  static void Execute(const StoreCommand& command);
  std::string NextFile();
  bool RemoveQueued(ZPManagedBuffer* buffer);

  mutable std::mutex mutex_;
  KWSTLList<StoreCommand> queue_;
  std::string path_;
  std::mutex disk_;
};
