#include "plugins/memory_player/frame_store.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/kw/native_bitmap.h"

namespace {

std::atomic<uint64_t> gHeldBytes{0};

}  // namespace

uint64_t MemoryFrameStore::FrameBytes(const KWNativeBitmap& display) {
  if (display.rowBytes <= 0 || display.height <= 0)
    return 0;
  return uint64_t(display.rowBytes) * uint64_t(display.height);
}

bool MemoryFrameStore::Add(const KWNativeBitmap& display) {
  if (!display.bits || display.width <= 0 || display.height <= 0 || display.rowBytes <= 0)
    return false;
  if (!frames_.empty() && (display.width != width_ || display.height != height_ ||
                           display.depth != depth_ || display.rowBytes != rowBytes_))
    return false;
  const uint64_t bytes = FrameBytes(display);
  std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[bytes]);
  if (!frame)
    return false;
  std::memcpy(frame.get(), display.bits, bytes);
  frames_.push_back(std::move(frame));
  width_ = display.width;
  height_ = display.height;
  depth_ = display.depth;
  rowBytes_ = display.rowBytes;
  gHeldBytes.fetch_add(bytes, std::memory_order_relaxed);
  return true;
}

bool MemoryFrameStore::CopyOut(int32_t index, KWNativeBitmap& display) const {
  if (index < 0 || index >= Count() || !display.bits || display.width != width_ ||
      display.height != height_ || display.depth != depth_ || display.rowBytes != rowBytes_)
    return false;
  // One contiguous copy: the frames were taken with the display bitmap's own row stride.
  std::memcpy(display.bits, frames_[static_cast<size_t>(index)].get(), FrameBytesHeld());
  return true;
}

void MemoryFrameStore::Clear() {
  gHeldBytes.fetch_sub(HeldBytes(), std::memory_order_relaxed);
  frames_.clear();
  frames_.shrink_to_fit();
  width_ = height_ = depth_ = 0;
  rowBytes_ = 0;
}

uint64_t MemoryFrameStore::TotalHeldBytes() { return gHeldBytes.load(std::memory_order_relaxed); }

uint64_t MemoryFrameStore::RoomUnder(uint64_t limit, uint64_t usage, double cacheUsage) {
  // The cache's bytes are a double; a damaged value counts as nothing purgeable.
  const uint64_t cache =
      cacheUsage > 0.0 && cacheUsage < 1.8e19 ? static_cast<uint64_t>(cacheUsage) : 0;
  const uint64_t others = usage > cache ? usage - cache : 0;
  return limit > others ? limit - others : 0;
}

int32_t MemoryFrameStore::FramesThatFit(uint64_t room, uint64_t frameBytes, int32_t wanted) {
  if (wanted <= 0)
    return 0;
  if (frameBytes == 0)
    return wanted;
  const uint64_t fit = room / frameBytes;
  return static_cast<int32_t>(std::min<uint64_t>(fit, static_cast<uint64_t>(wanted)));
}
