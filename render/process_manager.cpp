#include "render/process_manager.h"

namespace {
ZPProcessManager* gManager = nullptr;
}  // namespace

ZPProcessManager::ZPProcessManager() { gManager = this; }

ZPProcessManager::~ZPProcessManager() {
  Abort();
  if (gManager == this)
    gManager = nullptr;
}

ZPProcessManager* ZPProcessManager::GetManager() { return gManager; }

void ZPProcessManager::Abort() { queued_ = 0; }

// Nothing renders yet, so there is nothing to interrupt; the queue is kept as the contract says.
void ZPProcessManager::Pause() {}
