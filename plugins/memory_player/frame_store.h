#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct KWNativeBitmap;

// The memory player's frames: copies of a view's display bitmap, one per frame of the range,
// all of one size. Playing a frame is copying it back, so playback costs a copy whatever the
// depth of the source the frames were rendered from.
//
// Main thread only; the count of bytes held by every store is atomic, so that it can be read
// from anywhere.
class MemoryFrameStore {
 public:
  MemoryFrameStore() = default;
  MemoryFrameStore(const MemoryFrameStore&) = delete;
  MemoryFrameStore& operator=(const MemoryFrameStore&) = delete;
  ~MemoryFrameStore() { Clear(); }

  // Appends a copy of `display`. The first frame sets the size; a frame of another size or
  // depth, or one that cannot be allocated, is refused (false) and nothing changes.
  bool Add(const KWNativeBitmap& display);
  // Copies frame `index` over `display`; false when there is no such frame or the bitmap has
  // another size or depth than the frames (the pane changed since they were rendered).
  bool CopyOut(int32_t index, KWNativeBitmap& display) const;
  // Frees every frame.
  void Clear();

  int32_t Count() const { return static_cast<int32_t>(frames_.size()); }
  // Bytes of one frame of `display`'s size.
  static uint64_t FrameBytes(const KWNativeBitmap& display);
  uint64_t HeldBytes() const { return FrameBytesHeld() * frames_.size(); }
  // Bytes held by every store of the process.
  static uint64_t TotalHeldBytes();

  // The room the frames may take under the cache's memory policy: the limit less what the
  // process uses besides the caches (cache entries can be purged to make room). 0 when the
  // rest of the process is over the limit already.
  static uint64_t RoomUnder(uint64_t limit, uint64_t usage, double cacheUsage);
  // How many of `wanted` frames of `frameBytes` fit in `room` (all of them for frames of 0
  // bytes, none for a negative count).
  static int32_t FramesThatFit(uint64_t room, uint64_t frameBytes, int32_t wanted);

 private:
  uint64_t FrameBytesHeld() const { return uint64_t(rowBytes_) * uint64_t(height_); }

  std::vector<std::unique_ptr<uint8_t[]>> frames_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t depth_ = 0;
  int64_t rowBytes_ = 0;
};
