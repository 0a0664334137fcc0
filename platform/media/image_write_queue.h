#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kw/bitmap.h"
#include "platform/media/image_file.h"

struct KWFormatDesc;

// Writes a render's image files on the worker pool's threads (platform/kw/fork.h) while the
// render goes on with the next frames: encoding a frame (zlib, mostly) costs several times
// what rendering it does, and one file after another on the render's thread leaves every
// other processor idle. Each file is written as WriteImageFileKW writes it, through a
// temporary file that replaces the target once whole.
//
// The results come back in the order the writes were added, whatever order they finish in,
// so a render reports its files in frame order and the first failure where it happened.
//
// Two bounds keep what waits for the encoders in check: at most `inFlight` writes are queued
// or running at once, and
// the pixels the queue holds (the frames queued or being written, and the spare buffers
// TakeBuffer hands out again) stay within `maxBytes`. A frame larger than `maxBytes` is
// still written, alone. The caller sets the byte bound inside its memory budget (a render's:
// WriteQueueBudgetZP in render/write_queue_budget.h), so that frames waiting to be written never
// crowd out the caches, whatever the number of processors or the depth of the frames. Add
// waits while the bounds leave no room; Finish writes the queued files no worker has started
// on the caller's thread.
//
// Threads: the queue belongs to the thread that made it (the render's); the writes run on the
// pool's threads or that thread, each on pixels that no one else writes until it has
// finished, and the last reference to a frame's pixels may be dropped there. Destroying the
// queue waits for every write.
class KWImageWriteQueue {
 public:
  struct Result {
    std::string path;
    bool written = false;
    // Why the file could not be written (the image writer's words); empty when written.
    std::string error;
  };

  // No byte bound.
  static constexpr uint64_t kNoByteBound = UINT64_MAX;

  // `inFlight` < 1: one write per worker thread of the pool, and one more. `maxBytes` 0: no
  // byte bound.
  explicit KWImageWriteQueue(int32_t inFlight = 0, uint64_t maxBytes = kNoByteBound);
  KWImageWriteQueue(const KWImageWriteQueue&) = delete;
  KWImageWriteQueue& operator=(const KWImageWriteQueue&) = delete;
  ~KWImageWriteQueue();

  // The byte bound from the next Add on (0: none); spare buffers beyond it are freed then.
  void SetMaxBytes(uint64_t maxBytes);
  uint64_t GetMaxBytes() const;

  // A buffer of `bytes` bytes for the next frame's pixels: the pixels of a finished write when
  // one is free, so that a long render does not fault in fresh pages every frame.
  std::vector<uint8_t> TakeBuffer(size_t bytes);

  // Queues the write of `bitmap` as the file `path` (format, depth and compression as
  // WriteImageFileKW takes them). The bitmap's pixels must lie in `pixels`, which the queue
  // keeps until the file is written. Waits first while the bounds leave no room.
  void Add(std::string path, const KWBitmap& bitmap, std::vector<uint8_t> pixels,
           const KWFormatDesc* format, int32_t bitsPerChannel,
           int32_t compression = kKWDefaultCompression);
  // Queues the write of `image`, whose pixels stay as they are for as long as the pointer
  // lives (a rendered frame held in the cache, say): nothing is copied, and the queue drops
  // its reference once the file is written. Waits first while the bounds leave no room.
  void Add(std::string path, std::shared_ptr<const KWBitmap> image, const KWFormatDesc* format,
           int32_t bitsPerChannel, int32_t compression = kKWDefaultCompression);
  // Queues a copy of `bitmap`: for pixels the caller keeps. Waits for room before copying.
  void AddCopy(std::string path, const KWBitmap& bitmap, const KWFormatDesc* format,
               int32_t bitsPerChannel, int32_t compression = kKWDefaultCompression);

  // The results of the writes finished in a row from the oldest, in the order added; the
  // rest come once the writes before them have finished.
  std::vector<Result> TakeDone();
  // Waits for every write and answers the results not taken yet, in order.
  std::vector<Result> Finish();

  // Writes added and not yet taken as results.
  size_t Pending() const;
  // The bytes of pixels the queue holds now, and the most it has held at once.
  uint64_t HeldBytes() const;
  uint64_t PeakHeldBytes() const;

  // The bytes of `bitmap`'s pixels as a write holds them.
  static uint64_t PixelBytes(const KWBitmap& bitmap);

 private:
  struct Shared;
  struct Job;
  // Waits until a write of `bytes` fits both bounds and counts it in; frees spare buffers
  // that would keep it out.
  void Reserve(uint64_t bytes);
  // Posts the reserved `job` to the pool.
  void Post(std::shared_ptr<Job> job);

  std::shared_ptr<Shared> shared_;
  int32_t inFlight_;
};
