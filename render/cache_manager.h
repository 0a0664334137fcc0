#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/kwclass/base.h"
#include "render/cache_entry.h"
#include "render/cache_id.h"
#include "render/global_options.h"
#include "render/output_metrics.h"

struct KWGBuffer;

// Decides, per cached entry, whether a selective flush removes it (non-zero: remove).
using ZPCacheSelector = int32_t (*)(const ZPCacheID& id, void* data);

// One process node's cache: the entries the node has rendered, ordered by identity, each held
// by one reference. Descriptors look packets up in it, operators allocate new entries through
// it, damage flushes entries from it, timelines list the frames it holds and the global cache
// manager walks every manager to purge memory. Lookups are counted per exact identity over
// one outermost render; the purge keeps entries asked for often.
//
// Main thread: renders pull on it; section workers only fill entries they were given. The
// allocator's failure handler may purge it from any thread, so every operation on the entry
// set and the counts holds the cache lock (render/cache_policy_lock.h), which is re-entrant
// on one thread; a selective flush asks its selector outside it.
class ZPCacheManager {
 public:
  using FlushingPriority = int32_t;
  using CachedFrames = std::set<KWTimeValue, KWTimeValueLess>;

  // Registers with the global cache manager, when there is one, and takes its caching switch.
  ZPCacheManager();
  ZPCacheManager(const ZPCacheManager&) = delete;
  ZPCacheManager& operator=(const ZPCacheManager&) = delete;
  // Unregisters; entries still held elsewhere live on with their holders.
  virtual ~ZPCacheManager();

  // The identity order of every cache.
  static bool CacheIDCompare(const ZPCacheID& a, const ZPCacheID& b) { return CacheIDLess(a, b); }

  // The cached entry that serves `id` (counted as one lookup), loaded for use; empty on a
  // miss or a null `id`.
  virtual KWCShdPtr<ZPCacheEntry> GetPacket(const ZPCacheID* id);
  // Lookups of exactly `id` since the last reset.
  uint32_t NbRequests(const ZPCacheID& id);
  // The same count without entering `id` (the purge reads it and must not allocate).
  uint32_t CountRequests(const ZPCacheID& id) const;
  void ResetCacheIdRequestList();

  // A new entry of the identity's kind (selections as type-6 bitmaps, bitmaps of the metrics'
  // type), kept when caching is enabled. Empty for an unknown kind, negative metrics, a size
  // that overflows (then nothing is purged either) or memory that cannot be had.
  //
  // With `rendering` the entry carries the rendering mark before any other thread can find it:
  // a render pulling the same identity on another thread meanwhile (frames pulled
  // concurrently share a still's picture) passes it by rather than take pixels not yet made.
  // Whoever allocates it so ends the mark (StopTimer or ClearRenderingMark) once it is filled.
  KWCShdPtr<ZPCacheEntry> AllocCacheEntry(const ZPCacheID& id, const ZPOutputMetrics& metrics,
                                          bool rendering = false);
  KWCShdPtr<ZPBitmapCacheEntry> AllocBitmapCacheEntry(const ZPCacheID& id,
                                                      const ZPOutputMetrics& metrics,
                                                      KWBitmapType type, bool rendering = false);
  // Takes over `buffer` (freed when no entry can be made); null allocates the layer.
  KWCShdPtr<ZPGBufferCacheEntry> AllocGBufferCacheEntry(const ZPCacheID& id,
                                                        const ZPOutputMetrics& metrics,
                                                        KWGBuffer* buffer, bool rendering = false);
  KWCShdPtr<ZPRLACameraCacheEntry> AllocRLACameraCacheEntry(const ZPCacheID& id,
                                                            bool rendering = false);
  KWCShdPtr<ZPTransferLutCacheEntry> AllocTransferLutCacheEntry(const ZPCacheID& id,
                                                                bool rendering = false);
  KWCShdPtr<ZPRectCacheEntry> AllocRectCacheEntry(const ZPCacheID& id, bool rendering = false);

  // Removes exactly this entry (same identity, same object) when the cache keeps it. Not a
  // lookup: nothing is counted, and no other entry that would serve the identity is touched.
  // Any entry class (no converted temporary, so no reference is taken and dropped).
  template <class T>
  void Flush(const KWCShdPtr<T>& entry) {
    FlushEntry(entry.get());
  }
  void FlushEntry(const ZPCacheEntry* entry);
  // Removes the entries for which `selector(id, data)` answers non-zero.
  virtual void FlushSelective(ZPCacheSelector selector, void* data);
  // Removes every entry.
  virtual void FlushAll();
  // Removes the entries that no outermost render from `render` on made or looked up.
  void FlushNotUsedSince(uint64_t render);

  // Sum of the allocated sizes of the entries kept.
  uint64_t GetCacheSize() const;
  // Entries kept.
  int64_t GetNumEntries() const;
  // The times of the entries in RAM rendered with `options` (any kind; equal seconds once).
  // A copy taken under the cache lock: the set is rebuilt by whichever thread asks next.
  CachedFrames ListCachedFrames(const ZPGlobalOptions& options);

  // Atomic: the purge reads it on whichever thread an allocation failed.
  FlushingPriority GetFlushPriority() const {
    return flushPriority_.load(std::memory_order_relaxed);
  }
  // Set by the view manager for the operators it shows.
  void SetFlushPriority(FlushingPriority priority) {
    flushPriority_.store(priority, std::memory_order_relaxed);
  }
  int32_t IsCacheEnabled() const { return cacheEnabled_; }
  void SetCacheEnable(int32_t enabled) { cacheEnabled_ = enabled; }

  // For the memory purge: when only this manager holds the entry with `uniqueID`, removes it
  // and answers its allocated size; else 0.
  uint64_t FlushIfLastOwner(uint32_t uniqueID);
  // The disk-spill variants: entries are never queued or stored, so these answer 0.
  uint64_t FlushRamIfLastOwner(uint32_t uniqueID);
  uint64_t FlushDiskIfLastOwner(uint32_t uniqueID);

  // Every entry kept, in identity order, under the cache lock (so `visit` must not wait for
  // another thread that uses the caches).
  void ForEachEntry(const std::function<void(const KWCShdPtr<ZPCacheEntry>&)>& visit) const;
  // Ends the rendering mark of every entry kept (the outermost render has ended).
  void ClearRenderingMarks();

 private:
  // An identity with its time in seconds worked out once, so the ordered walks and the
  // counting never divide.
  struct Key {
    double seconds;
    ZPCacheID id;
  };
  struct KeyLess {
    // Out of line and inside the library only: see the definition.
    [[gnu::visibility("hidden")]] bool operator()(const Key& a, const Key& b) const;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };
  struct KeyEqual {
    bool operator()(const Key& a, const Key& b) const;
  };
  using EntryMap = std::map<Key, KWCShdPtr<ZPCacheEntry>, KeyLess>;

  static Key MakeKey(const ZPCacheID& id);

  EntryMap::iterator FindCacheEntry(const ZPCacheID& id);
  // The full-frame entry at `id` that another render running on another thread is making,
  // when the calling thread is rendering too; empty otherwise. Under the cache lock.
  KWCShdPtr<ZPCacheEntry> FindMadeElsewhere(const ZPCacheID& id);
  void AddEntryToManage(ZPCacheEntry* entry, bool rendering);
  void Remove(EntryMap::iterator it);
  // The entry with `uniqueID`, through the index built on first use after an insertion.
  EntryMap::iterator FindByUniqueID(uint32_t uniqueID);

  std::atomic<FlushingPriority> flushPriority_{0};
  EntryMap entries_;
  int32_t cacheEnabled_ = 1;
  CachedFrames cachedFrames_;
  ZPGlobalOptions cachedFramesOptions_;
  int32_t changed_ = 1;
  std::unordered_map<Key, uint32_t, KeyHash, KeyEqual> requestCounts_;
  // Unique ID → entry; valid only while `indexValid_`: insertions drop it (keeping it
  // current would tax every allocation for the sake of the rare purge), removals keep it.
  std::unordered_map<uint32_t, EntryMap::iterator> uniqueIndex_;
  bool indexValid_ = false;
  // The entry inserted last: an aborted render flushes the entry it has just allocated, and
  // that flush then needs no search. Valid while `lastInsertedValid_`.
  EntryMap::iterator lastInserted_;
  bool lastInsertedValid_ = false;
};
