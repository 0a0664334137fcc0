/*
 * Hands a scanned module's descriptors to the application's registry, holding each in a unique_ptr
 * so that it is deleted when no registry exists.
 */
#include "core/scan_info.h"

#include <memory>
#include <utility>

#include "core/descriptor_manager.h"

ZPScanInfo::~ZPScanInfo() = default;

void ZPScanInfo::PrintMessage(const char* /*format*/, ...) {}

ZPDescriptor* ZPScanInfo::AddDescriptor(ZPDescriptor* desc) {
  std::unique_ptr<ZPDescriptor> owned(desc);
  ZPDescriptorManager* registry = ZPDescriptorManager::GetManager();
  if (!registry) return nullptr;
  return registry->AddDescriptor(std::move(owned));
}

