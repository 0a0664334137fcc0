/*
 * Keeps a FIFO of store commands, each pairing a buffer pointer with a file name fixed when the
 * command is made. One mutex guards the folder and the queue, a second is held while a command
 * executes; the first is released before the second is taken, so queueing never waits for a
 * running store.
 */
#include "render/buffer_manager.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "platform/kw/number_text.h"

namespace {

std::atomic<ZPBufferManager*> gInstance{nullptr};
std::atomic<int32_t> gFileCounter{0};

// Creates `folder` and its missing parents, each private to the user.
bool MakeFolder(const std::filesystem::path& folder) {
  if (folder.empty())
    return true;
  std::error_code error;
  if (std::filesystem::is_directory(folder, error))
    return true;
  // A root folder is its own parent, so the inequality ends the recursion there.
  if (folder.has_parent_path() && folder.parent_path() != folder &&
      !MakeFolder(folder.parent_path()))
    return false;
  // EEXIST counts as success because another thread or process may create the folder after the
  // check above.
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

ZPBufferManager::ZPBufferManager() { gInstance.store(this); }

ZPBufferManager::~ZPBufferManager() {
  ZPBufferManager* self = this;
  // Clears the instance only if it is still this object, so a manager constructed later stays
  // registered.
  gInstance.compare_exchange_strong(self, nullptr);
}

ZPBufferManager* ZPBufferManager::GetInstance() { return gInstance.load(); }

bool ZPBufferManager::SetPath(const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = path ? path : "";
  // "/tmp/a//" becomes "/tmp/a", while a lone "/" is kept.
  while (path_.size() > 1 && path_.back() == '/')
    path_.pop_back();
  return path_.empty() || MakeFolder(path_);
}

std::string ZPBufferManager::SpillFileName(int32_t number) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_ + "/entry" + kw::FormatInt(number) + ".cache";
}

int32_t ZPBufferManager::GetFileCounter() { return gFileCounter.load(); }

std::string ZPBufferManager::NextFile() {
  // Reads the folder without locking, so the caller must hold mutex_. fetch_add returns the old
  // value, hence the + 1: the first file is entry1.cache.
  return path_ + "/entry" + kw::FormatInt(gFileCounter.fetch_add(1) + 1) + ".cache";
}

void ZPBufferManager::StoreAsync(ZPManagedBuffer* const& buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (path_.empty())
    return;
  queue_.push_back(StoreCommand{buffer, NextFile()});
}

void ZPBufferManager::StoreSync(ZPManagedBuffer* const& buffer) {
  StoreCommand command;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty())
      return;
    RemoveQueued(buffer);
    command = StoreCommand{buffer, NextFile()};
  }
  std::lock_guard<std::mutex> disk(disk_);
  Execute(command);
}

bool ZPBufferManager::AbortStoreAsync(ZPManagedBuffer* const& buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  return RemoveQueued(buffer);
}

// The caller holds mutex_. Only the earliest match goes; a buffer queued twice keeps its second
// command.
bool ZPBufferManager::RemoveQueued(ZPManagedBuffer* buffer) {
  for (auto command = queue_.begin(); command != queue_.end(); ++command) {
    if (command->buffer == buffer) {
      queue_.erase(command);
      return true;
    }
  }
  return false;
}

int32_t ZPBufferManager::Pump() {
  int32_t ran = 0;
  for (;;) {
    StoreCommand command;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty())
        return ran;
      // Once taken out here, a command can no longer be aborted.
      command = std::move(queue_.front());
      queue_.pop_front();
    }
    std::lock_guard<std::mutex> disk(disk_);
    Execute(command);
    ++ran;
  }
}

int32_t ZPBufferManager::QueuedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int32_t>(queue_.size());
}

void ZPBufferManager::Execute(const StoreCommand& /*command*/) {}
