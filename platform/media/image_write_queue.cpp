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

namespace {

// One file to write. The render's thread fills it before it is posted and reads the result
// only once `done` is set under the queue's lock; the worker writing it touches nothing
// else.
struct Job {
  std::string path;
  KWBitmap bitmap{};
  std::vector<uint8_t> pixels;
  const KWFormatDesc* format = nullptr;
  int32_t bitsPerChannel = 0;
  int32_t compression = kKWDefaultCompression;
  bool done = false;
  KWImageWriteQueue::Result result;
};

}  // namespace

// What the render's thread and the writing workers share: everything under `mutex`.
struct KWImageWriteQueue::Shared {
  std::mutex mutex;
  std::condition_variable finished;
  std::deque<std::shared_ptr<Job>> jobs;
  int32_t running = 0;
  // Pixels of finished writes, for the next frames.
  std::vector<std::vector<uint8_t>> spare;
};

KWImageWriteQueue::KWImageWriteQueue(int32_t inFlight)
    : shared_(std::make_shared<Shared>()),
      inFlight_(inFlight > 0 ? inFlight : KWWorkerPool::Instance().Threads() + 1) {}

KWImageWriteQueue::~KWImageWriteQueue() { Finish(); }

std::vector<uint8_t> KWImageWriteQueue::TakeBuffer(size_t bytes) {
  std::vector<uint8_t> buffer;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->spare.empty()) {
      buffer = std::move(shared_->spare.back());
      shared_->spare.pop_back();
    }
  }
  buffer.resize(bytes);
  return buffer;
}

void KWImageWriteQueue::Add(std::string path, const KWBitmap& bitmap,
                            std::vector<uint8_t> pixels, const KWFormatDesc* format,
                            int32_t bitsPerChannel, int32_t compression) {
  auto job = std::make_shared<Job>();
  job->path = std::move(path);
  job->bitmap = bitmap;
  job->bitmap.storage = KWBitmap::Storage::kNone;
  job->pixels = std::move(pixels);
  job->format = format;
  job->bitsPerChannel = bitsPerChannel;
  job->compression = compression;
  job->result.path = job->path;
  {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->finished.wait(lock, [this] { return shared_->running < inFlight_; });
    ++shared_->running;
    shared_->jobs.push_back(job);
  }
  // The task holds the shared state: it may finish after a caller that stopped waiting.
  KWWorkerPool::Instance().Post([shared = shared_, job, keep = inFlight_] {
    // A worker thread has no one to throw to: memory that runs short fails this file.
    bool written = false;
    std::string error;
    try {
      written = WriteImageFileKW(job->path.c_str(), &job->bitmap, job->format,
                                 job->bitsPerChannel, job->compression) != 0;
      if (!written)
        error = GetImageFileErrorKW();
    } catch (const std::bad_alloc&) {
      error = "there was not enough memory to write it";
    } catch (const std::length_error&) {
      error = "there was not enough memory to write it";
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    job->result.written = written;
    job->result.error = error;
    job->done = true;
    if (static_cast<int32_t>(shared->spare.size()) < keep)
      shared->spare.push_back(std::move(job->pixels));
    job->pixels = std::vector<uint8_t>();
    --shared->running;
    shared->finished.notify_all();
  });
}

void KWImageWriteQueue::AddCopy(std::string path, const KWBitmap& bitmap,
                                const KWFormatDesc* format, int32_t bitsPerChannel,
                                int32_t compression) {
  const int64_t rowBytes = int64_t{bitmap.width} * GetPackSizeKW(bitmap.type);
  const int32_t height = std::max(bitmap.height, 0);
  std::vector<uint8_t> pixels = TakeBuffer(static_cast<size_t>(rowBytes * height));
  for (int32_t y = 0; y < height && bitmap.data; ++y)
    std::memcpy(pixels.data() + y * rowBytes, bitmap.data + y * bitmap.rowBytes,
                static_cast<size_t>(rowBytes));
  KWBitmap copy = bitmap;
  copy.rowBytes = rowBytes;
  copy.data = bitmap.data ? pixels.data() : nullptr;
  Add(std::move(path), copy, std::move(pixels), format, bitsPerChannel, compression);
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
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->finished.wait(lock, [this] { return shared_->running == 0; });
  }
  return TakeDone();
}

size_t KWImageWriteQueue::Pending() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->jobs.size();
}
