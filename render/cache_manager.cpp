#include "render/cache_manager.h"

#include <bit>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/kw/gbuffer.h"
#include "render/cache_policy_lock.h"
#include "render/global_cache_manager.h"

namespace {

// Below every region of equal leading fields: a region request's walk starts here.
constexpr int32_t kRegionFloor = -2147483647;

// Room for `bytes` before an allocation; answers nothing: the entry is allocated regardless.
void GuarantySpace(uint64_t bytes) {
  if (ZPGlobalCacheManager* global = ZPGlobalCacheManager::GetInstance())
    global->GuarantySpace(bytes);
}

// True when `entry` (a region) contains `wanted` (a region); in 64 bits, so no sum overflows.
bool Contains(const KWRectT<int32_t>& entry, const KWRectT<int32_t>& wanted) {
  return entry.left <= wanted.left && entry.top <= wanted.top &&
         int64_t{entry.left} + entry.width >= int64_t{wanted.left} + wanted.width &&
         int64_t{entry.top} + entry.height >= int64_t{wanted.top} + wanted.height;
}

bool IsFullFrame(const ZPCacheID& id) { return !id.HasRegion(); }

size_t Mix(size_t seed, uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

template <class T>
KWCShdPtr<T> Managed(T* entry) {
  return KWCShdPtr<T>(entry);
}

}  // namespace

ZPCacheManager::ZPCacheManager() {
  if (ZPGlobalCacheManager* global = ZPGlobalCacheManager::GetInstance()) {
    cacheEnabled_ = global->IsCachingEnabled();
    global->RegisterNewCacheManager(*this);
  }
}

ZPCacheManager::~ZPCacheManager() {
  if (ZPGlobalCacheManager* global = ZPGlobalCacheManager::GetInstance())
    global->UnRegisterCacheManager(*this);
}

// ---- Keys ----

ZPCacheManager::Key ZPCacheManager::MakeKey(const ZPCacheID& id) {
  return Key{CacheTimeSeconds(id.time), id};
}

// Never inlined, on purpose: the set's nodes are mostly out of the processor's caches, and a
// call makes the tree's walk branch on each step, so the processor goes on to the child it
// predicts while this node's comparison still waits for memory. Inlined, the compiler picks
// the child with a conditional move, and every step waits for its node in turn (a third
// slower for a cache of 10,000 entries). Hidden, so the calls are direct, not through the
// library's symbol table.
[[gnu::noinline]] bool ZPCacheManager::KeyLess::operator()(const Key& a, const Key& b) const {
  return CacheIDLess(a.seconds, a.id, b.seconds, b.id);
}

size_t ZPCacheManager::KeyHash::operator()(const Key& key) const {
  const ZPCacheID& id = key.id;
  // +0.0 folds −0.0 into 0, which compares equal to it.
  size_t h = Mix(0, std::bit_cast<uint64_t>(key.seconds + 0.0));
  h = Mix(h, (uint64_t{id.type} << 32) | uint32_t(id.fieldOrder));
  h = Mix(h, (uint64_t(uint32_t(id.globalOptions)) << 32) | uint32_t(id.width));
  h = Mix(h, (uint64_t(uint32_t(id.height)) << 32) | uint32_t(id.bitmapType));
  h = Mix(h, (uint64_t{id.nodeWordA} << 32) | id.nodeWordB);
  h = Mix(h, (uint64_t{id.instanceOptions} << 32) | uint32_t(id.region.left));
  h = Mix(h, (uint64_t(uint32_t(id.region.top)) << 32) | uint32_t(id.region.width));
  return Mix(h, uint32_t(id.region.height));
}

bool ZPCacheManager::KeyEqual::operator()(const Key& a, const Key& b) const {
  const ZPCacheID& x = a.id;
  const ZPCacheID& y = b.id;
  return a.seconds == b.seconds && x.type == y.type && x.fieldOrder == y.fieldOrder &&
         x.globalOptions == y.globalOptions && x.width == y.width && x.height == y.height &&
         x.bitmapType == y.bitmapType && x.nodeWordA == y.nodeWordA &&
         x.nodeWordB == y.nodeWordB && x.instanceOptions == y.instanceOptions &&
         x.region == y.region;
}

// ---- Lookups ----

ZPCacheManager::EntryMap::iterator ZPCacheManager::FindCacheEntry(const ZPCacheID& id) {
  const Key key = MakeKey(id);
  ++requestCounts_[key];
  if (IsFullFrame(id)) {
    // Only a full-frame entry serves a full-frame request, and it sits exactly at the key.
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second->IsRendering()) return entries_.end();
    return it;
  }
  Key search = key;
  search.id.region = {kRegionFloor, kRegionFloor, kRegionFloor, kRegionFloor};
  for (auto it = entries_.lower_bound(search); it != entries_.end(); ++it) {
    const Key& found = it->first;
    if (found.seconds != key.seconds || !CacheIDSameNonTimeFields(found.id, id)) break;
    // An entry being rendered has no pixels yet: pass it by.
    if (it->second->IsRendering()) continue;
    if (IsFullFrame(found.id) || Contains(found.id.region, id.region)) return it;
  }
  return entries_.end();
}

KWCShdPtr<ZPCacheEntry> ZPCacheManager::FindMadeElsewhere(const ZPCacheID& id) {
  if (!IsFullFrame(id)) return {};
  const uint64_t own = ZPGlobalCacheManager::CurrentThreadRender();
  auto it = entries_.find(MakeKey(id));
  if (own == 0 || it == entries_.end() || !it->second->IsRendering()) return {};
  const uint64_t maker = it->second->GetMarkedBy();
  ZPGlobalCacheManager* global = ZPGlobalCacheManager::GetInstance();
  if (maker == 0 || maker == own || !global || !global->IsRenderInFlight(maker)) return {};
  return it->second;
}

KWCShdPtr<ZPCacheEntry> ZPCacheManager::GetPacket(const ZPCacheID* id) {
  if (!id) return {};
  for (;;) {
    KWCShdPtr<ZPCacheEntry> pending;
    {
      ZPCacheLock lock;
      auto it = FindCacheEntry(*id);
      if (it != entries_.end()) {
        it->second->LoadFromDisk();
        if (ZPGlobalCacheManager* global = ZPGlobalCacheManager::GetInstance())
          it->second->SetLastRender(global->GetRenderCount());
        return it->second;
      }
      pending = FindMadeElsewhere(*id);
      if (!pending) return {};
    }
    // Frames pulled at once share what does not change between them (a still's picture, a
    // still composition): the one another render is making is waited for rather than made
    // again. Renders wait only for renders on other threads, and only for a part they pull,
    // which pulls nothing of theirs, so no two wait for each other. Waited outside the lock;
    // then looked up again (a failed render flushed it, or its maker ended).
    const uint64_t maker = pending->GetMarkedBy();
    pending->WaitWhileRendering([maker] {
      ZPGlobalCacheManager* global = ZPGlobalCacheManager::GetInstance();
      return global && global->IsRenderInFlight(maker);
    });
  }
}

uint32_t ZPCacheManager::NbRequests(const ZPCacheID& id) {
  ZPCacheLock lock;
  return requestCounts_[MakeKey(id)];
}

uint32_t ZPCacheManager::CountRequests(const ZPCacheID& id) const {
  ZPCacheLock lock;
  auto found = requestCounts_.find(MakeKey(id));
  return found == requestCounts_.end() ? 0 : found->second;
}

void ZPCacheManager::ResetCacheIdRequestList() {
  ZPCacheLock lock;
  requestCounts_.clear();
}

// ---- Allocation ----

KWCShdPtr<ZPCacheEntry> ZPCacheManager::AllocCacheEntry(const ZPCacheID& id,
                                                        const ZPOutputMetrics& metrics,
                                                        bool rendering) {
  switch (id.type) {
    case kPacketBitmap:
      return AllocBitmapCacheEntry(id, metrics, metrics.bitmapType, rendering);
    case kPacketSelection:
      return AllocBitmapCacheEntry(id, metrics, kSelectionBitmapType, rendering);
    case kPacketRLACamera:
      return AllocRLACameraCacheEntry(id, rendering);
    case kPacketTransferLut:
      return AllocTransferLutCacheEntry(id, rendering);
    case kPacketRect:
      return AllocRectCacheEntry(id, rendering);
    default:
      if (IsGBufferPacket(id.type)) return AllocGBufferCacheEntry(id, metrics, nullptr, rendering);
      return {};
  }
}

KWCShdPtr<ZPBitmapCacheEntry> ZPCacheManager::AllocBitmapCacheEntry(const ZPCacheID& id,
                                                                    const ZPOutputMetrics& metrics,
                                                                    KWBitmapType type,
                                                                    bool rendering) {
  uint64_t size;
  if (!ZPBitmapCacheEntry::ComputeSize(metrics.width, metrics.height, type, &size)) return {};
  GuarantySpace(size);
  KWCShdPtr<ZPBitmapCacheEntry> entry = Managed(ZPBitmapCacheEntry::Create(id, metrics, type));
  if (entry) AddEntryToManage(entry.get(), rendering);
  return entry;
}

KWCShdPtr<ZPGBufferCacheEntry> ZPCacheManager::AllocGBufferCacheEntry(
    const ZPCacheID& id, const ZPOutputMetrics& metrics, KWGBuffer* buffer, bool rendering) {
  uint64_t size;
  if (!ZPGBufferCacheEntry::ComputeSize(id.type, metrics.width, metrics.height, &size)) {
    FreeGBufferKW(buffer);
    return {};
  }
  if (!buffer) GuarantySpace(size);
  KWCShdPtr<ZPGBufferCacheEntry> entry =
      Managed(ZPGBufferCacheEntry::Create(id, metrics, buffer));
  if (entry) AddEntryToManage(entry.get(), rendering);
  return entry;
}

KWCShdPtr<ZPRLACameraCacheEntry> ZPCacheManager::AllocRLACameraCacheEntry(const ZPCacheID& id,
                                                                          bool rendering) {
  GuarantySpace(ZPRLACameraCacheEntry::kSize);
  KWCShdPtr<ZPRLACameraCacheEntry> entry = Managed(new (std::nothrow) ZPRLACameraCacheEntry(id));
  if (entry) AddEntryToManage(entry.get(), rendering);
  return entry;
}

KWCShdPtr<ZPTransferLutCacheEntry> ZPCacheManager::AllocTransferLutCacheEntry(
    const ZPCacheID& id, bool rendering) {
  GuarantySpace(ZPTransferLutCacheEntry::kSize);
  KWCShdPtr<ZPTransferLutCacheEntry> entry =
      Managed(new (std::nothrow) ZPTransferLutCacheEntry(id));
  if (entry) AddEntryToManage(entry.get(), rendering);
  return entry;
}

KWCShdPtr<ZPRectCacheEntry> ZPCacheManager::AllocRectCacheEntry(const ZPCacheID& id,
                                                                bool rendering) {
  GuarantySpace(ZPRectCacheEntry::kSize);
  KWCShdPtr<ZPRectCacheEntry> entry = Managed(new (std::nothrow) ZPRectCacheEntry(id));
  if (entry) AddEntryToManage(entry.get(), rendering);
  return entry;
}

void ZPCacheManager::AddEntryToManage(ZPCacheEntry* entry, bool rendering) {
  // Marked before it is kept, so that no lookup finds it unfilled.
  if (rendering) entry->MarkRendering();
  if (!cacheEnabled_) return;
  // A replaced entry is released after the lock, with the reference kept here.
  KWCShdPtr<ZPCacheEntry> replaced;
  ZPCacheLock lock;
  if (ZPGlobalCacheManager* global = ZPGlobalCacheManager::GetInstance())
    entry->SetLastRender(global->GetRenderCount());
  auto [it, inserted] = entries_.try_emplace(MakeKey(entry->GetCacheID()), entry);
  if (!inserted) {
    // A new render under a kept identity replaces the kept entry (one being rendered, or one
    // the caller chose not to use): the kept one lives on only for whoever still holds it.
    if (indexValid_) uniqueIndex_.erase(it->second->GetUniqueID());
    replaced = std::move(it->second);
    it->second = entry;
  }
  indexValid_ = false;
  lastInserted_ = it;
  lastInsertedValid_ = true;
  changed_ = 1;
}

// ---- Removal ----

void ZPCacheManager::Remove(EntryMap::iterator it) {
  if (indexValid_) uniqueIndex_.erase(it->second->GetUniqueID());
  if (lastInsertedValid_ && it == lastInserted_) lastInsertedValid_ = false;
  changed_ = 1;
  // Unlink first: the release may destroy the entry, and nothing must find it meanwhile.
  KWCShdPtr<ZPCacheEntry> released = std::move(it->second);
  entries_.erase(it);
}

void ZPCacheManager::FlushEntry(const ZPCacheEntry* entry) {
  if (!entry) return;
  ZPCacheLock lock;
  if (lastInsertedValid_ && lastInserted_->second.get() == entry) {
    Remove(lastInserted_);
    return;
  }
  auto it = entries_.find(MakeKey(entry->GetCacheID()));
  if (it != entries_.end() && it->second.get() == entry) Remove(it);
}

void ZPCacheManager::FlushSelective(ZPCacheSelector selector, void* data) {
  if (!selector) return;
  // The selector is the operators' code: it runs outside the cache lock, on a copy of the
  // keys. An entry the purge removed meanwhile is simply not found again; one that replaced
  // it has the same identity, so the selector's answer holds for it too.
  std::vector<Key> keys;
  {
    ZPCacheLock lock;
    keys.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) keys.push_back(key);
  }
  std::vector<Key> chosen;
  for (const Key& key : keys)
    if (selector(key.id, data)) chosen.push_back(key);
  if (chosen.empty()) return;
  ZPCacheLock lock;
  for (const Key& key : chosen) {
    auto it = entries_.find(key);
    if (it != entries_.end()) Remove(it);
  }
}

void ZPCacheManager::FlushAll() {
  // Entries are released after the manager forgets them, so a destructor sees a clean cache,
  // and after the lock.
  EntryMap released;
  ZPCacheLock lock;
  if (entries_.empty()) return;
  released.swap(entries_);
  uniqueIndex_.clear();
  indexValid_ = false;
  lastInsertedValid_ = false;
  changed_ = 1;
}

void ZPCacheManager::FlushNotUsedSince(uint64_t render) {
  // Released after the lock, as FlushAll releases them.
  std::vector<KWCShdPtr<ZPCacheEntry>> released;
  ZPCacheLock lock;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second->GetLastRender() >= render) {
      ++it;
      continue;
    }
    if (indexValid_) uniqueIndex_.erase(it->second->GetUniqueID());
    if (lastInsertedValid_ && it == lastInserted_) lastInsertedValid_ = false;
    changed_ = 1;
    released.push_back(std::move(it->second));
    it = entries_.erase(it);
  }
}

ZPCacheManager::EntryMap::iterator ZPCacheManager::FindByUniqueID(uint32_t uniqueID) {
  if (!indexValid_) {
    uniqueIndex_.clear();
    uniqueIndex_.reserve(entries_.size());
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      uniqueIndex_.emplace(it->second->GetUniqueID(), it);
    indexValid_ = true;
  }
  auto found = uniqueIndex_.find(uniqueID);
  return found == uniqueIndex_.end() ? entries_.end() : found->second;
}

uint64_t ZPCacheManager::FlushIfLastOwner(uint32_t uniqueID) {
  ZPCacheLock lock;
  auto it = FindByUniqueID(uniqueID);
  if (it == entries_.end() || it->second->GetReferenceCount() != 1) return 0;
  const uint64_t size = it->second->GetAllocatedSize();
  Remove(it);
  return size;
}

uint64_t ZPCacheManager::FlushRamIfLastOwner(uint32_t uniqueID) {
  ZPCacheLock lock;
  auto it = FindByUniqueID(uniqueID);
  if (it == entries_.end()) return 0;
  ZPCacheEntry& entry = *it->second;
  if (entry.GetReferenceCount() != 1 || !entry.IsInRam()) return 0;
  if (!entry.IsInQueue() && !entry.IsStored()) return 0;
  changed_ = 1;  // the entry leaves memory: the cached-frame list changes
  return entry.FreeRam();
}

uint64_t ZPCacheManager::FlushDiskIfLastOwner(uint32_t uniqueID) {
  ZPCacheLock lock;
  auto it = FindByUniqueID(uniqueID);
  if (it == entries_.end()) return 0;
  ZPCacheEntry& entry = *it->second;
  if (entry.GetReferenceCount() != 1 || !entry.IsInQueue() || entry.IsStored()) return 0;
  if (entry.IsInRam()) {
    changed_ = 1;
    return entry.FreeRam();
  }
  const uint64_t size = entry.GetAllocatedSize();
  Remove(it);
  return size;
}

// ---- Queries ----

uint64_t ZPCacheManager::GetCacheSize() const {
  ZPCacheLock lock;
  uint64_t total = 0;
  for (const auto& [key, entry] : entries_) total += entry->GetAllocatedSize();
  return total;
}

int64_t ZPCacheManager::GetNumEntries() const {
  ZPCacheLock lock;
  return static_cast<int64_t>(entries_.size());
}

ZPCacheManager::CachedFrames ZPCacheManager::ListCachedFrames(
    const ZPGlobalOptions& options) {
  ZPCacheLock lock;
  if (!changed_ && options == cachedFramesOptions_) return cachedFrames_;
  cachedFrames_.clear();
  const int32_t wanted = static_cast<int32_t>(options.GetQuality());
  for (const auto& [key, entry] : entries_)
    if (key.id.globalOptions == wanted && entry->IsInRam()) cachedFrames_.insert(key.id.time);
  changed_ = 0;
  cachedFramesOptions_ = options;
  return cachedFrames_;
}

void ZPCacheManager::ForEachEntry(
    const std::function<void(const KWCShdPtr<ZPCacheEntry>&)>& visit) const {
  ZPCacheLock lock;
  for (const auto& [key, entry] : entries_) visit(entry);
}

void ZPCacheManager::ClearRenderingMarks() {
  if (!ZPCacheEntry::AnyRenderingMark()) return;
  ZPCacheLock lock;
  for (auto& [key, entry] : entries_) entry->ClearRenderingMark();
}
