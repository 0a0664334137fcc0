#include "core/descriptor.h"

#include "core/descriptor_manager.h"

ZPDescriptor::~ZPDescriptor() = default;

uint32_t ZPDescriptor::PurgeMemory(uint32_t /*amount*/) { return 0; }

void ZPDescriptor::RegisterCOMInterface() {}

void* ZPDescriptor::CreateCOMInterface() { return nullptr; }

void ZPDescriptor::RegisterWorkspaceSection(ZPChannelListBuilder& /*builder*/) {}

int32_t ZPDescriptor::CanLoadDeferredPlugin() { return 0; }

KWPlugin* ZPDescriptor::LoadDeferredPlugin() { return nullptr; }

int32_t ZPDescriptor::AcquireDeferredPlugin() {
  // Without a registry nobody would keep and unload the module: do not load it.
  ZPDescriptorManager* registry = ZPDescriptorManager::GetManager();
  if (!registry || !CanLoadDeferredPlugin()) return 0;
  KWPlugin* module = LoadDeferredPlugin();
  if (!module) return 0;
  registry->AdoptModule(module);
  return 1;
}
