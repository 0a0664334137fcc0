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
// At most `inFlight` writes are queued or running at once: Add waits for one to finish
// first, which bounds the memory held by frames waiting to be written.
//
// Threads: the queue belongs to the thread that made it (the render's); only the writes run
// on the pool's threads, each on pixels that no one else touches until it has finished.
// Destroying the queue waits for every write.
class KWImageWriteQueue {
 public:
  struct Result {
    std::string path;
    bool written = false;
    // Why the file could not be written (the image writer's words); empty when written.
    std::string error;
  };

  // `inFlight` < 1: one write per worker thread of the pool, and one more.
  explicit KWImageWriteQueue(int32_t inFlight = 0);
  KWImageWriteQueue(const KWImageWriteQueue&) = delete;
  KWImageWriteQueue& operator=(const KWImageWriteQueue&) = delete;
  ~KWImageWriteQueue();

  // A buffer of `bytes` bytes for the next frame's pixels: the pixels of a finished write when
  // one is free, so that a long render does not fault in fresh pages every frame.
  std::vector<uint8_t> TakeBuffer(size_t bytes);

  // Queues the write of `bitmap` as the file `path` (format, depth and compression as
  // WriteImageFileKW takes them). The bitmap's pixels must lie in `pixels`, which the queue
  // keeps until the file is written. Waits first while `inFlight` writes are outstanding.
  void Add(std::string path, const KWBitmap& bitmap, std::vector<uint8_t> pixels,
           const KWFormatDesc* format, int32_t bitsPerChannel,
           int32_t compression = kKWDefaultCompression);
  // Queues a copy of `bitmap`: for pixels the caller keeps (a cached frame).
  void AddCopy(std::string path, const KWBitmap& bitmap, const KWFormatDesc* format,
               int32_t bitsPerChannel, int32_t compression = kKWDefaultCompression);

  // The results of the writes finished in a row from the oldest, in the order added; the
  // rest come once the writes before them have finished.
  std::vector<Result> TakeDone();
  // Waits for every write and answers the results not taken yet, in order.
  std::vector<Result> Finish();

  // Writes added and not yet taken as results.
  size_t Pending() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  int32_t inFlight_;
};
