#pragma once

#include <cstdint>

// The render queue of the application: renders run as instructions queued by priority. The
// application object owns the one instance, which GetManager answers.
//
// Main thread only.
class ZPProcessManager {
 public:
  ZPProcessManager();
  ZPProcessManager(const ZPProcessManager&) = delete;
  ZPProcessManager& operator=(const ZPProcessManager&) = delete;
  virtual ~ZPProcessManager();

  // The latest manager constructed and not yet destroyed, or null.
  static ZPProcessManager* GetManager();

  // Aborts the running render and every queued instruction, and empties the queue. Harmless
  // when nothing runs.
  void Abort();
  // Aborts the running render and pauses the queued instructions; the queue stays. Harmless
  // when nothing runs.
  void Pause();

  // Instructions waiting in the queue.
  int32_t QueuedCount() const { return queued_; }

 private:
  int32_t queued_ = 0;
};
