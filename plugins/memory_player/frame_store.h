#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct KWNativeBitmap;
class ZPDisplayGenerator;
class ZPFrameBufferManager;

// The memory player's frames: copies of a view's display bitmap, one per frame of the range,
// all of one size. Playing a frame is copying it back, so playback costs a copy whatever the
// depth of the source the frames were rendered from.
//
// Each frame is a mapping of its own, so that freeing the frames gives their pages back to the
// system at once: frames taken from the heap would go back to the allocator only, and the
// process would stay as large as its longest render (the cache's policy then counting that
// memory against its own budget).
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

  // One frame's pages, unmapped with it.
  class Frame {
   public:
    explicit Frame(uint64_t bytes);
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    ~Frame();
    uint8_t* Bytes() const { return bytes_; }

   private:
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
  };

  std::vector<std::unique_ptr<Frame>> frames_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t depth_ = 0;
  int64_t rowBytes_ = 0;
};

// What the player draws over a frame it shows: the title of the moment in the generator's
// title strip, and a notice (none when empty) in a band from `noticeLeft` to the right edge
// whose top is `noticeTop`.
struct MemoryFrameLook {
  ZPDisplayGenerator* generator = nullptr;
  const char* title = "";
  std::string notice;
  int32_t noticeTop = 0;
  int32_t noticeLeft = 0;
};

// The player's work for each frame shown, shared by the view and its benchmark: frame `index`
// of `store` copied into `display`, with the notice and the title drawn over it. False when
// the frame cannot be copied (not held, or the display has another size); then only the
// notice and the title are drawn, over what the display held.
bool DrawHeldFrame(const MemoryFrameStore& store, int32_t index, KWNativeBitmap& display,
                   const MemoryFrameLook& look);
// A band of one line of text at `top` of the display, from `left` to its right edge.
void DrawMemoryNotice(KWNativeBitmap& display, int32_t top, int32_t left, const std::string& text);
// The frame shown goes to the frame-buffer device (when one is chosen for the player); frames
// in motion are live updates.
void SendHeldFrame(ZPFrameBufferManager* frameBuffer, KWNativeBitmap& display, double scaleX,
                   double scaleY, bool playing);
