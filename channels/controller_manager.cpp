#include "channels/controller_manager.h"

#include <new>

namespace {
ZPControllerManager* gManager = nullptr;
}  // namespace

ZPControllerManager* ZPControllerManager::GetManager() {
  if (!gManager)
    gManager = new (std::nothrow) ZPControllerManager();
  return gManager;
}

void ZPControllerManager::DestroyManager() {
  delete gManager;
  gManager = nullptr;
}
