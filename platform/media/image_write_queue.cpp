#include "platform/media/image_write_queue.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/kw/fork.h"

// One file to write. The render's thread fills it before it is posted and reads the result
// only once `done` is set under the queue's lock; the worker writing it touches nothing
// else.
struct KWImageWriteQueue::Job {
  std::string path;
  KWBitmap bitmap{};
  // What holds the pixels: a buffer of the queue's, or the caller's image.
  std::vector<uint8_t> pixels;
  std::shared_ptr<const KWBitmap> image;
  uint64_t bytes = 0;
  const KWFormatDesc* format = nullptr;
  int32_t bitsPerChannel = 0;
  int32_t compression = kKWDefaultCompression;
  bool done = false;
  KWImageWriteQueue::Result result;
};

// What the render's thread and the writing workers share: everything under `mutex`.
struct KWImageWriteQueue::Shared {
  mutable std::mutex mutex;
  std::condition_variable finished;
  // Every write not yet taken as a result, in the order added.
  std::deque<std::shared_ptr<Job>> jobs;
  // The writes no thread has started yet, oldest first: a pool task takes the oldest, and so
  // does Finish.
  std::deque<std::shared_ptr<Job>> unstarted;
  // Writes queued or running.
  int32_t running = 0;
  uint64_t maxBytes = kNoByteBound;
  // Bytes of the pixels of the writes queued or running, and of the spare buffers.
  uint64_t jobBytes = 0;
  uint64_t spareBytes = 0;
  uint64_t peakBytes = 0;
  // Pixels of finished writes, for the next frames.
  std::vector<std::vector<uint8_t>> spare;

  void NotePeak() { peakBytes = std::max(peakBytes, jobBytes + spareBytes); }
  // Takes the spare buffers out, to be freed once the lock is let go.
  std::vector<std::vector<uint8_t>> TakeSpares() {
    spareBytes = 0;
    return std::move(spare);
  }
  // The oldest write no thread has started, now this thread's; null when there is none.
  std::shared_ptr<Job> TakeUnstarted() {
    if (unstarted.empty())
      return nullptr;
    std::shared_ptr<Job> job = std::move(unstarted.front());
    unstarted.pop_front();
    return job;
  }
  // Writes `job`'s file on this thread and records its result; `keep` spare buffers at most.
  // Called without the lock.
  void Write(Job& job, int32_t keep);
};

void KWImageWriteQueue::Shared::Write(Job& job, int32_t keep) {
  // A worker thread has no one to throw to: memory that runs short fails this file.
  bool written = false;
  std::string error;
  try {
    written = WriteImageFileKW(job.path.c_str(), &job.bitmap, job.format, job.bitsPerChannel,
                               job.compression) != 0;
    if (!written)
      error = GetImageFileErrorKW();
  } catch (const std::bad_alloc&) {
    error = "there was not enough memory to write it";
  } catch (const std::length_error&) {
    error = "there was not enough memory to write it";
  }
  // The caller's image is let go outside the lock: its owner's release may take a while.
  job.image.reset();
  std::vector<uint8_t> unkept;
  std::lock_guard<std::mutex> lock(mutex);
  job.result.written = written;
  job.result.error = error;
  job.done = true;
  jobBytes -= job.bytes;
  // A buffer of the queue's stays for the next frame: its bytes move from the write to the
  // spares, so the total held does not grow.
  if (!job.pixels.empty() && static_cast<int32_t>(spare.size()) < keep) {
    spareBytes += job.pixels.size();
    spare.push_back(std::move(job.pixels));
  } else {
    unkept = std::move(job.pixels);
  }
  job.pixels = std::vector<uint8_t>();
  --running;
  finished.notify_all();
}

namespace {

uint64_t BoundOf(uint64_t maxBytes) { return maxBytes == 0 ? KWImageWriteQueue::kNoByteBound : maxBytes; }

}  // namespace

KWImageWriteQueue::KWImageWriteQueue(int32_t inFlight, uint64_t maxBytes)
    : shared_(std::make_shared<Shared>()),
      inFlight_(inFlight > 0 ? inFlight : KWWorkerPool::Instance().Threads() + 1) {
  shared_->maxBytes = BoundOf(maxBytes);
}

KWImageWriteQueue::~KWImageWriteQueue() { Finish(); }

void KWImageWriteQueue::SetMaxBytes(uint64_t maxBytes) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->maxBytes = BoundOf(maxBytes);
}

uint64_t KWImageWriteQueue::GetMaxBytes() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->maxBytes;
}

uint64_t KWImageWriteQueue::PixelBytes(const KWBitmap& bitmap) {
  const int64_t rowBytes = std::max<int64_t>(bitmap.rowBytes, 0);
  return static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(std::max(bitmap.height, 0));
}

std::vector<uint8_t> KWImageWriteQueue::TakeBuffer(size_t bytes) {
  std::vector<uint8_t> buffer;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->spare.empty()) {
      buffer = std::move(shared_->spare.back());
      shared_->spare.pop_back();
      shared_->spareBytes -= buffer.size();
    }
  }
  buffer.resize(bytes);
  return buffer;
}

void KWImageWriteQueue::Reserve(uint64_t bytes) {
  std::vector<std::vector<uint8_t>> freed;
  std::unique_lock<std::mutex> lock(shared_->mutex);
  Shared& s = *shared_;
  // The render's thread does not write a queued file itself while it waits: a whole file
  // keeps it from the next frame for longer than the workers take to run dry, and they then
  // sit idle until it renders again.
  s.finished.wait(lock, [&] {
    return s.running < inFlight_ && (s.running == 0 || s.jobBytes + bytes <= s.maxBytes);
  });
  // Spare buffers give way to a frame. Once the room is taken the total cannot grow: a
  // finished write's buffer only moves from the writes to the spares.
  if (s.jobBytes + s.spareBytes + bytes > s.maxBytes)
    freed = s.TakeSpares();
  ++s.running;
  s.jobBytes += bytes;
  s.NotePeak();
  lock.unlock();
}

void KWImageWriteQueue::Post(std::shared_ptr<Job> job) {
  job->result.path = job->path;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->jobs.push_back(job);
    shared_->unstarted.push_back(std::move(job));
  }
  // One task a write; a task whose write the render's thread took finds nothing left. The task
  // holds the shared state: it may run after a caller that stopped waiting.
  KWWorkerPool::Instance().Post([shared = shared_, keep = inFlight_] {
    std::shared_ptr<Job> job;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      job = shared->TakeUnstarted();
    }
    if (job)
      shared->Write(*job, keep);
  });
}

void KWImageWriteQueue::Add(std::string path, const KWBitmap& bitmap,
                            std::vector<uint8_t> pixels, const KWFormatDesc* format,
                            int32_t bitsPerChannel, int32_t compression) {
  auto job = std::make_shared<Job>();
  job->path = std::move(path);
  job->bitmap = bitmap;
  job->bitmap.storage = KWBitmap::Storage::kNone;
  job->bytes = pixels.size();
  job->pixels = std::move(pixels);
  job->format = format;
  job->bitsPerChannel = bitsPerChannel;
  job->compression = compression;
  Reserve(job->bytes);
  Post(std::move(job));
}

void KWImageWriteQueue::Add(std::string path, std::shared_ptr<const KWBitmap> image,
                            const KWFormatDesc* format, int32_t bitsPerChannel,
                            int32_t compression) {
  auto job = std::make_shared<Job>();
  job->path = std::move(path);
  if (image) {
    job->bitmap = *image;
    job->bitmap.storage = KWBitmap::Storage::kNone;
    job->bitmap.shared = nullptr;
    job->bytes = PixelBytes(*image);
  }
  job->image = std::move(image);
  job->format = format;
  job->bitsPerChannel = bitsPerChannel;
  job->compression = compression;
  Reserve(job->bytes);
  Post(std::move(job));
}

void KWImageWriteQueue::AddCopy(std::string path, const KWBitmap& bitmap,
                                const KWFormatDesc* format, int32_t bitsPerChannel,
                                int32_t compression) {
  const int64_t rowBytes = int64_t{bitmap.width} * GetPackSizeKW(bitmap.type);
  const int32_t height = std::max(bitmap.height, 0);
  const uint64_t bytes = static_cast<uint64_t>(std::max<int64_t>(rowBytes, 0)) * height;
  // The room first: the copy is part of what the queue holds.
  Reserve(bytes);
  auto job = std::make_shared<Job>();
  try {
    job->pixels = TakeBuffer(static_cast<size_t>(bytes));
  } catch (...) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    --shared_->running;
    shared_->jobBytes -= bytes;
    shared_->finished.notify_all();
    throw;
  }
  for (int32_t y = 0; y < height && bitmap.data; ++y)
    std::memcpy(job->pixels.data() + y * rowBytes, bitmap.data + y * bitmap.rowBytes,
                static_cast<size_t>(rowBytes));
  job->path = std::move(path);
  job->bitmap = bitmap;
  job->bitmap.storage = KWBitmap::Storage::kNone;
  job->bitmap.shared = nullptr;
  job->bitmap.rowBytes = rowBytes;
  job->bitmap.data = bitmap.data ? job->pixels.data() : nullptr;
  job->bytes = bytes;
  job->format = format;
  job->bitsPerChannel = bitsPerChannel;
  job->compression = compression;
  Post(std::move(job));
}

std::vector<KWImageWriteQueue::Result> KWImageWriteQueue::TakeDone() {
  std::vector<Result> done;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  while (!shared_->jobs.empty() && shared_->jobs.front()->done) {
    done.push_back(std::move(shared_->jobs.front()->result));
    shared_->jobs.pop_front();
  }
  return done;
}

std::vector<KWImageWriteQueue::Result> KWImageWriteQueue::Finish() {
  {
    // Nothing is left to render: this thread writes the files no worker has started.
    std::unique_lock<std::mutex> lock(shared_->mutex);
    Shared& s = *shared_;
    while (s.running > 0) {
      if (std::shared_ptr<Job> job = s.TakeUnstarted()) {
        lock.unlock();
        s.Write(*job, inFlight_);
        lock.lock();
        continue;
      }
      s.finished.wait(lock);
    }
  }
  return TakeDone();
}

size_t KWImageWriteQueue::Pending() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->jobs.size();
}

uint64_t KWImageWriteQueue::HeldBytes() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->jobBytes + shared_->spareBytes;
}

uint64_t KWImageWriteQueue::PeakHeldBytes() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->peakBytes;
}
