#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/kw/bitmap.h"
#include "platform/kw/rect.h"
#include "platform/kwclass/base.h"
#include "render/cache_id.h"
#include "render/managed_buffer.h"
#include "render/output_metrics.h"

struct KWGBuffer;

// A rendered packet with the identity it was rendered under. Entries are reference counted
// and always held through KWCShdPtr: a cache manager keeps one reference to each entry it
// keeps, descriptors, views and tools take more while they use the packet. An entry never
// knows its manager.
//
// Threads: references may be taken and dropped on any thread (section workers hold packets
// while they render), so the count, the last-used time and the class statistics are atomic.
// Creation happens where the cache managers run, on the render's thread.
class ZPCacheEntry {
 public:
  ZPCacheEntry(const ZPCacheEntry&) = delete;
  ZPCacheEntry& operator=(const ZPCacheEntry&) = delete;
  virtual ~ZPCacheEntry();

  virtual bool IsInRam() const { return true; }
  virtual bool IsInQueue() const { return false; }
  virtual bool IsStored() const { return false; }
  virtual void StoreToDisk() {}
  // Called on every entry a cache manager hands out.
  virtual void LoadFromDisk() {}
  // Bytes freed: 0, nothing to free here.
  virtual uint64_t FreeRam() { return 0; }
  virtual uint64_t FreeDisk() { return 0; }

  const ZPCacheID& GetCacheID() const { return id_; }
  uint64_t GetAllocatedSize() const { return allocatedSize_; }
  uint32_t GetUniqueID() const { return uniqueID_; }
  int32_t GetReferenceCount() const { return refs_.load(std::memory_order_acquire); }
  // The start of the last-used stopwatch (CacheClockMs): restarted whenever a reference is
  // released; the age the purge scores.
  int64_t GetLastUsed() const { return lastUsed_.load(std::memory_order_relaxed); }

  // Operators bracket the rendering of the packet with these. Between them the entry is
  // being rendered: cache lookups pass it by, so nobody takes half-rendered pixels.
  void StartTimer();
  void StopTimer();
  int64_t GetComputeTime() const { return computeTime_; }
  int32_t IsComputeTimeMeasured() const { return computeMeasured_; }
  bool IsRendering() const { return rendering_.load(std::memory_order_acquire); }
  // Sets the rendering mark without starting the timer (the entry is being made), naming the
  // calling thread's render (ZPGlobalCacheManager::CurrentThreadRender) as its maker.
  void MarkRendering();
  // The render that set the mark; 0 when none, or one outside any render, did.
  uint64_t GetMarkedBy() const { return markedBy_.load(std::memory_order_acquire); }
  // Waits until the mark is gone or `waitOn()` answers false (its maker has ended).
  void WaitWhileRendering(const std::function<bool()>& waitOn) const;
  // Wakes the threads waiting on a mark, to look again (a render ended).
  static void WakeMarkWaiters();
  // Ends the rendering mark without measuring (the outermost render has ended).
  void ClearRenderingMark();
  // Whether any entry anywhere carries a rendering mark: lets the end of the outermost
  // render skip walking every cache when nothing is left marked (the common case).
  static bool AnyRenderingMark();

  // The outermost render that last made or looked up the entry (the global cache manager's
  // count); a one-pass render keeps only the entries of the last one. Read and written under
  // the cache lock.
  uint64_t GetLastRender() const { return lastRender_; }
  void SetLastRender(uint64_t render) { lastRender_ = render; }

  // Class statistics.
  static int64_t GetNumInstances();
  static uint64_t GetTotalSizeInRam();
  // Nothing ever goes to disk: 0.
  static uint64_t GetTotalSizeOnDisk() { return 0; }

 protected:
  ZPCacheEntry(const ZPCacheID& id, uint64_t size);
  // Takes the allocated size off the RAM total, once.
  void ReleaseRamAccount();

  std::unique_ptr<ZPManagedBuffer> buffer_;

 private:
  // The count and the last-used time first, side by side: a release writes both, and on one
  // cache line a release storm moves one line between processors instead of two.
  mutable std::atomic<int32_t> refs_{0};
  mutable std::atomic<int64_t> lastUsed_;

  template <class>
  friend class KWCShdPtr;

  void IncReferenceCount() const { refs_.fetch_add(1, std::memory_order_relaxed); }
  void DecReferenceCount() const;

  ZPCacheID id_;
  uint32_t uniqueID_;
  uint64_t allocatedSize_;
  int64_t computeTime_ = 0;
  int32_t computeMeasured_ = 0;
  std::atomic<bool> rendering_{false};
  std::atomic<uint64_t> markedBy_{0};
  // Plain: only a holder of a reference frees RAM, and the final release comes after it.
  bool ramAccounted_ = true;
  uint64_t lastRender_ = 0;
};

// The entry of `entry` as the kind T, or empty when it is of another kind.
template <class T>
KWCShdPtr<T> CacheEntryCast(const KWCShdPtr<ZPCacheEntry>& entry) {
  return KWCShdPtr<T>(dynamic_cast<T*>(entry.get()));
}

// Selections are always bitmaps of this type: one byte per pixel.
inline constexpr KWBitmapType kSelectionBitmapType = static_cast<KWBitmapType>(6);

// Bitmap and selection packets: a bitmap header over a managed buffer, and the metrics the
// entry was allocated with.
class ZPBitmapCacheEntry : public ZPCacheEntry {
 public:
  // Bytes of one pixel of `type`, the selection type included; 0 for an unknown type.
  static int32_t PackSize(KWBitmapType type);
  // width × height × pack size in 64 bits; false for a negative size, an unknown type or an
  // overflow.
  static bool ComputeSize(int32_t width, int32_t height, KWBitmapType type, uint64_t* size);
  // A new entry with pixels, or null when the size is invalid or the pixels cannot be had.
  static ZPBitmapCacheEntry* Create(const ZPCacheID& id, const ZPOutputMetrics& metrics,
                                    KWBitmapType type);
  ~ZPBitmapCacheEntry() override;

  bool IsInRam() const override { return buffer_ && buffer_->IsInRam(); }
  bool IsInQueue() const override { return buffer_ && buffer_->IsInQueue(); }
  bool IsStored() const override { return buffer_ && buffer_->IsStored(); }
  // Frees the pixels and answers the buffer's size; 0 when they were not in RAM.
  uint64_t FreeRam() override;

  KWBitmap* GetBitmap() const { return bitmap_; }
  const ZPOutputMetrics& GetMetrics() const { return metrics_; }
  const ZPManagedBuffer* GetManagedBuffer() const { return buffer_.get(); }

 private:
  ZPBitmapCacheEntry(const ZPCacheID& id, const ZPOutputMetrics& metrics, uint64_t size);

  ZPOutputMetrics metrics_;
  KWBitmap* bitmap_ = nullptr;
};

// One G-buffer layer (kinds 4 to 18).
class ZPGBufferCacheEntry : public ZPCacheEntry {
 public:
  // The platform element code of the layer of `kind`; the Z-buffer code outside 4..18.
  static int32_t ElementCode(ZPPacketType kind);
  // Bytes per element of the layer of `kind`.
  static int32_t ElementSize(ZPPacketType kind);
  // width × height × element size in 64 bits; false for a negative size or an overflow.
  static bool ComputeSize(ZPPacketType kind, int32_t width, int32_t height, uint64_t* size);
  // A new entry over `buffer` (taken over) or, when it is null, over a new layer of the
  // metrics' size (the X-values layer one pixel wider); null when the layer cannot be had.
  static ZPGBufferCacheEntry* Create(const ZPCacheID& id, const ZPOutputMetrics& metrics,
                                     KWGBuffer* buffer);
  ~ZPGBufferCacheEntry() override;

  KWGBuffer* GetGBuffer() const { return gbuffer_; }
  const ZPOutputMetrics& GetMetrics() const { return metrics_; }

 private:
  ZPGBufferCacheEntry(const ZPCacheID& id, const ZPOutputMetrics& metrics, uint64_t size,
                      KWGBuffer* buffer);

  KWGBuffer* gbuffer_;
  ZPOutputMetrics metrics_;
};

// The camera record of RLA output; its layout belongs to the operators that fill it.
class ZPRLACameraCacheEntry : public ZPCacheEntry {
 public:
  static constexpr uint64_t kSize = 260;
  explicit ZPRLACameraCacheEntry(const ZPCacheID& id) : ZPCacheEntry(id, kSize) {}
  ~ZPRLACameraCacheEntry() override = default;
  uint8_t* GetData() { return data_; }

 private:
  uint8_t data_[kSize] = {};
};

// A transfer LUT, zero-filled; its records belong to the operators that fill it.
class ZPTransferLutCacheEntry : public ZPCacheEntry {
 public:
  static constexpr uint64_t kSize = 512;
  explicit ZPTransferLutCacheEntry(const ZPCacheID& id) : ZPCacheEntry(id, kSize) {}
  ~ZPTransferLutCacheEntry() override = default;
  uint8_t* GetData() { return data_; }

 private:
  uint8_t data_[kSize] = {};
};

// A rectangle and a flag, zero-filled (cache only: never requested through a descriptor).
class ZPRectCacheEntry : public ZPCacheEntry {
 public:
  static constexpr uint64_t kSize = 16;
  explicit ZPRectCacheEntry(const ZPCacheID& id) : ZPCacheEntry(id, kSize) {}
  ~ZPRectCacheEntry() override = default;
  KWRectT<int32_t>& GetRect() { return rect_; }
  uint8_t& GetFlag() { return flag_; }

 private:
  KWRectT<int32_t> rect_;
  uint8_t flag_ = 0;
};
