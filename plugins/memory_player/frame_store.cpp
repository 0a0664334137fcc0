/*
 * Holds copies of display bitmaps in memory and puts them back for playback. Add copies a bitmap
 * into a mapping of its own, and CopyOut writes it back into a bitmap of the same shape.
 * DrawHeldFrame lays the notice and title over that copy, and SendHeldFrame passes a bitmap on to
 * the frame buffer. RoomUnder and FramesThatFit turn a memory limit into a number of frames.
 */
#include "plugins/memory_player/frame_store.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include <sys/mman.h>

#include "display/display_generator.h"
#include "platform/kw/fork.h"
#include "platform/kw/native_bitmap.h"
#include "platform/ui/draw_info.h"
#include "render/frame_buffer_manager.h"

namespace {

// Shared by every store. Relaxed order is enough, since the counter guards no other data.
std::atomic<uint64_t> gHeldBytes{0};

constexpr int32_t kNoticeMargin = 8;
constexpr uint32_t kNoticeColor = 0x8A5A00;
constexpr uint32_t kNoticeTextColor = 0xF0F0F0;

// A held frame is copied in slices of about this many bytes, whole cache lines each, over the
// processors: one core alone moves a frame at well under the memory's pace.
constexpr size_t kCopySliceBytes = size_t{1} << 20;
// What one core copies per nanosecond, to tell the fork whether a frame is worth the hand-out.
constexpr int64_t kCopyBytesPerNanosecond = 8;

}  // namespace

// A zero size or a failed mapping leaves the frame without bytes, which Add checks for.
MemoryFrameStore::Frame::Frame(uint64_t bytes) {
  if (bytes == 0 || bytes > std::numeric_limits<size_t>::max())
    return;
  void* mapping = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED)
    return;
  bytes_ = static_cast<uint8_t*>(mapping);
  size_ = static_cast<size_t>(bytes);
}

MemoryFrameStore::Frame::~Frame() {
  if (bytes_)
    munmap(bytes_, size_);
}

uint64_t MemoryFrameStore::FrameBytes(const KWNativeBitmap& display) {
  if (display.rowBytes <= 0 || display.height <= 0)
    return 0;
  // Counts whole rows with their padding, multiplied in 64 bits: 7680 bytes by 1080 rows is
  // 8,294,400.
  return uint64_t(display.rowBytes) * uint64_t(display.height);
}

bool MemoryFrameStore::Add(const KWNativeBitmap& display) {
  if (!display.bits || display.width <= 0 || display.height <= 0 || display.rowBytes <= 0)
    return false;
  // The first frame fixes the shape for all later ones, because the store keeps only one set of
  // dimensions.
  if (!frames_.empty() && (display.width != width_ || display.height != height_ ||
                           display.depth != depth_ || display.rowBytes != rowBytes_))
    return false;
  const uint64_t bytes = FrameBytes(display);
  std::unique_ptr<Frame> frame(new (std::nothrow) Frame(bytes));
  if (!frame || !frame->Bytes())
    return false;
  std::memcpy(frame->Bytes(), display.bits, bytes);
  frames_.push_back(std::move(frame));
  // Shape and total change only once the frame is in the list, so a refused bitmap leaves the
  // store as it was.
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
  // One contiguous run of bytes (the frames were taken with the display bitmap's own row
  // stride), cut into slices of whole cache lines.
  const uint8_t* from = frames_[static_cast<size_t>(index)]->Bytes();
  uint8_t* to = display.bits;
  const size_t bytes = static_cast<size_t>(FrameBytesHeld());
  // Rounds up: 8,294,400 bytes make 8 slices. Past 256 MiB the count stays at 256 and the slices
  // grow instead.
  const auto slices = static_cast<int32_t>(
      std::clamp<size_t>((bytes + kCopySliceBytes - 1) / kCopySliceBytes, 1, 256));
  ForkSizedKW(static_cast<int64_t>(bytes) / kCopyBytesPerNanosecond, slices,
              [&](int32_t slice, int32_t count) {
                // Neighbouring slices compute their shared border alike, so nothing is skipped or
                // copied twice. For 1000 bytes in 3 slices the borders are 0, 320, 640 and 1000;
                // the last slice takes the remainder.
                const auto cut = [&](int32_t at) {
                  return at == count ? bytes : bytes / static_cast<size_t>(count) *
                                                   static_cast<size_t>(at) / 64 * 64;
                };
                const size_t first = cut(slice);
                const size_t end = cut(slice + 1);
                if (end > first) std::memcpy(to + first, from + first, end - first);
              });
  return true;
}

void MemoryFrameStore::Clear() {
  // Subtracted first, while the frames that make up the amount are still held.
  gHeldBytes.fetch_sub(HeldBytes(), std::memory_order_relaxed);
  frames_.clear();
  frames_.shrink_to_fit();
  // With the list empty, the next Add may set a different shape.
  width_ = height_ = depth_ = 0;
  rowBytes_ = 0;
}

uint64_t MemoryFrameStore::TotalHeldBytes() { return gHeldBytes.load(std::memory_order_relaxed); }

// Treats the cache as memory that can be given up: with limit 8, usage 6 and cache 2, others hold
// 4 and the room is 4. Both subtractions stop at zero, as unsigned values would wrap to a huge
// room.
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
  // An unknown frame size sets no limit, and the division below is avoided.
  if (frameBytes == 0)
    return wanted;
  const uint64_t fit = room / frameBytes;
  // The minimum is taken in 64 bits, so the result never exceeds `wanted` and fits the narrower
  // type.
  return static_cast<int32_t>(std::min<uint64_t>(fit, static_cast<uint64_t>(wanted)));
}

bool DrawHeldFrame(const MemoryFrameStore& store, int32_t index, KWNativeBitmap& display,
                   const MemoryFrameLook& look) {
  // A failed copy does not stop the drawing: notice and title still go onto whatever the bitmap
  // holds, and the result tells the caller. The stored frame itself is never drawn on.
  const bool held = store.CopyOut(index, display);
  if (!look.notice.empty())
    DrawMemoryNotice(display, look.noticeTop, look.noticeLeft, look.notice);
  if (look.generator) {
    look.generator->SetTitle(look.title ? look.title : "");
    look.generator->Draw_Title(&display, nullptr);
  }
  return held;
}

void DrawMemoryNotice(KWNativeBitmap& display, int32_t top, int32_t left,
                      const std::string& text) {
  KWCDrawInfo info(&display);
  // Leaves 4 pixels above and below the text; the bar runs from `left` to the right edge.
  const int32_t height = info.CharHeight() + 8;
  info.FillRect(left, top, display.width - left, height, kNoticeColor);
  info.DrawText(left + kNoticeMargin, top + 4, text.c_str(), kNoticeTextColor);
}

void SendHeldFrame(ZPFrameBufferManager* frameBuffer, KWNativeBitmap& display, double scaleX,
                   double scaleY, bool playing) {
  if (frameBuffer)
    frameBuffer->Update(&display, nullptr, scaleX, scaleY, playing ? 1 : 0);
}
