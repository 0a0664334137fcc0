#include "render/cache_entry.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/kw/gbuffer.h"
#include "render/cache_clock.h"
#include "render/global_cache_manager.h"

namespace {

// Class statistics. Final releases run on section workers while the main thread creates
// entries, so every counter is atomic.
std::atomic<int64_t> gNumInstances{0};
std::atomic<int64_t> gMarkedEntries{0};  // entries between StartTimer and StopTimer

// Threads waiting for another render to end a mark sleep here.
std::mutex& MarkMutex() {
  static std::mutex mutex;
  return mutex;
}
std::condition_variable& MarkCleared() {
  static std::condition_variable cleared;
  return cleared;
}
std::atomic<uint64_t> gTotalSizeInRam{0};
std::atomic<uint32_t> gNextUniqueID{0};

// Platform element codes of the layers 4..18, indexed by the layer bit's position.
constexpr int32_t kElementCodes[15] = {3, 0, 1, 6, 2, 7, 0, 4, 1, 4, 4, 5, 4, 1, 1};
constexpr int32_t kElementSizes[8] = {1, 2, 4, 4, 3, 8, 8, 4};

// width × height × unit in 64 bits; false for negatives and overflow.
bool MultiplySize(int32_t width, int32_t height, int32_t unit, uint64_t* size) {
  if (width < 0 || height < 0 || unit <= 0) return false;
  return !__builtin_mul_overflow(uint64_t(width) * uint64_t(height), uint64_t(unit), size);
}

}  // namespace

// ---- ZPCacheEntry ----

ZPCacheEntry::ZPCacheEntry(const ZPCacheID& id, uint64_t size)
    : lastUsed_(CacheClockMs()),
      id_(id),
      uniqueID_(gNextUniqueID.fetch_add(1, std::memory_order_relaxed)),
      allocatedSize_(size) {
  gNumInstances.fetch_add(1, std::memory_order_relaxed);
  gTotalSizeInRam.fetch_add(size, std::memory_order_relaxed);
}

ZPCacheEntry::~ZPCacheEntry() {
  gNumInstances.fetch_sub(1, std::memory_order_relaxed);
  ClearRenderingMark();
  ReleaseRamAccount();
}

void ZPCacheEntry::ReleaseRamAccount() {
  if (!ramAccounted_) return;
  ramAccounted_ = false;
  gTotalSizeInRam.fetch_sub(allocatedSize_, std::memory_order_relaxed);
}

void ZPCacheEntry::DecReferenceCount() const {
  // The time goes in before the decrement: once the count has dropped, another thread's
  // final release may be deleting the entry.
  lastUsed_.store(CacheClockMs(), std::memory_order_relaxed);
  // The only holder: nobody else can take a reference (that needs one), so the entry goes
  // without the locked decrement. Every flushed entry ends this way, through whoever held it
  // last. The count is read after the time is written, so that while many threads share the
  // entry the release still takes its cache line once.
  if (refs_.load(std::memory_order_acquire) == 1 ||
      refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

void ZPCacheEntry::StartTimer() {
  computeTime_ = CacheClockMs();
  computeMeasured_ = 0;
  MarkRendering();
}

void ZPCacheEntry::MarkRendering() {
  markedBy_.store(ZPGlobalCacheManager::CurrentThreadRender(), std::memory_order_release);
  if (!rendering_.exchange(true, std::memory_order_acq_rel))
    gMarkedEntries.fetch_add(1, std::memory_order_relaxed);
}

void ZPCacheEntry::WaitWhileRendering(const std::function<bool()>& waitOn) const {
  std::unique_lock<std::mutex> lock(MarkMutex());
  MarkCleared().wait(lock, [&] { return !IsRendering() || !waitOn(); });
}

void ZPCacheEntry::WakeMarkWaiters() {
  { std::lock_guard<std::mutex> lock(MarkMutex()); }
  MarkCleared().notify_all();
}

void ZPCacheEntry::StopTimer() {
  computeTime_ = CacheClockMs() - computeTime_;
  computeMeasured_ = 1;
  ClearRenderingMark();
}

void ZPCacheEntry::ClearRenderingMark() {
  // Most entries carry no mark (every destruction asks): a read spares the locked exchange.
  if (!rendering_.load(std::memory_order_acquire)) return;
  if (!rendering_.exchange(false, std::memory_order_acq_rel)) return;
  gMarkedEntries.fetch_sub(1, std::memory_order_relaxed);
  // A render on another thread may be waiting for the pixels.
  if (markedBy_.load(std::memory_order_acquire) != 0) WakeMarkWaiters();
}

bool ZPCacheEntry::AnyRenderingMark() {
  return gMarkedEntries.load(std::memory_order_relaxed) != 0;
}

int64_t ZPCacheEntry::GetNumInstances() { return gNumInstances.load(std::memory_order_relaxed); }

uint64_t ZPCacheEntry::GetTotalSizeInRam() {
  return gTotalSizeInRam.load(std::memory_order_relaxed);
}

// ---- ZPBitmapCacheEntry ----

int32_t ZPBitmapCacheEntry::PackSize(KWBitmapType type) {
  return type == kSelectionBitmapType ? 1 : GetPackSizeKW(type);
}

bool ZPBitmapCacheEntry::ComputeSize(int32_t width, int32_t height, KWBitmapType type,
                                     uint64_t* size) {
  return MultiplySize(width, height, PackSize(type), size);
}

ZPBitmapCacheEntry::ZPBitmapCacheEntry(const ZPCacheID& id, const ZPOutputMetrics& metrics,
                                       uint64_t size)
    : ZPCacheEntry(id, size), metrics_(metrics) {}

ZPBitmapCacheEntry* ZPBitmapCacheEntry::Create(const ZPCacheID& id, const ZPOutputMetrics& metrics,
                                               KWBitmapType type) {
  uint64_t size;
  if (!ComputeSize(metrics.width, metrics.height, type, &size)) return nullptr;
  std::unique_ptr<ZPBitmapCacheEntry> entry(new (std::nothrow)
                                                ZPBitmapCacheEntry(id, metrics, size));
  if (!entry) return nullptr;
  // The header is made here rather than by the platform because the selection type is the
  // cache's own; rows carry no padding, as everywhere in the platform's bitmaps.
  entry->bitmap_ = new (std::nothrow) KWBitmap{type,
                                               metrics.width,
                                               metrics.height,
                                               int64_t{metrics.width} * PackSize(type),
                                               nullptr,
                                               KWBitmap::Storage::kNone,
                                               nullptr};
  if (!entry->bitmap_) return nullptr;
  entry->buffer_.reset(new (std::nothrow) ZPManagedBuffer(size));
  if (!entry->buffer_ || !entry->buffer_->GetBytes()) return nullptr;
  entry->bitmap_->data = entry->buffer_->GetBytes();
  return entry.release();
}

ZPBitmapCacheEntry::~ZPBitmapCacheEntry() {
  FreeRam();
  FreeBitmapKW(bitmap_);
}

uint64_t ZPBitmapCacheEntry::FreeRam() {
  if (!buffer_ || !buffer_->IsInRam()) return 0;
  if (bitmap_) bitmap_->data = nullptr;
  buffer_->FreeRam();
  ReleaseRamAccount();
  return buffer_->GetSize();
}

// ---- ZPGBufferCacheEntry ----

int32_t ZPGBufferCacheEntry::ElementCode(ZPPacketType kind) {
  return IsGBufferPacket(kind) ? kElementCodes[kind - kPacketFirstGBuffer] : kElementCodes[0];
}

int32_t ZPGBufferCacheEntry::ElementSize(ZPPacketType kind) {
  return kElementSizes[ElementCode(kind)];
}

bool ZPGBufferCacheEntry::ComputeSize(ZPPacketType kind, int32_t width, int32_t height,
                                      uint64_t* size) {
  return MultiplySize(width, height, ElementSize(kind), size);
}

ZPGBufferCacheEntry::ZPGBufferCacheEntry(const ZPCacheID& id, const ZPOutputMetrics& metrics,
                                         uint64_t size, KWGBuffer* buffer)
    : ZPCacheEntry(id, size), gbuffer_(buffer), metrics_(metrics) {}

ZPGBufferCacheEntry* ZPGBufferCacheEntry::Create(const ZPCacheID& id,
                                                 const ZPOutputMetrics& metrics,
                                                 KWGBuffer* buffer) {
  uint64_t size;
  if (!ComputeSize(id.type, metrics.width, metrics.height, &size)) {
    FreeGBufferKW(buffer);
    return nullptr;
  }
  if (!buffer) {
    // The X-values layer holds one element more per row than the result is wide; the
    // accounting stays at the plain width.
    const int64_t width = int64_t{metrics.width} + (id.type == kPacketXValues ? 1 : 0);
    if (width > INT32_MAX) return nullptr;
    buffer = AllocGBufferKW(static_cast<int32_t>(width), metrics.height, ElementCode(id.type));
    if (!buffer) return nullptr;
  }
  ZPGBufferCacheEntry* entry = new (std::nothrow) ZPGBufferCacheEntry(id, metrics, size, buffer);
  if (!entry) FreeGBufferKW(buffer);
  return entry;
}

ZPGBufferCacheEntry::~ZPGBufferCacheEntry() { FreeGBufferKW(gbuffer_); }
