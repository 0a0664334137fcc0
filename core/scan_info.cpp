#include "core/scan_info.h"

#include <memory>
#include <utility>

#include "core/descriptor_manager.h"
#include "document/operator_desc.h"
#include "viewer/view_descriptor.h"

ZPScanInfo::~ZPScanInfo() = default;

void ZPScanInfo::PrintMessage(const char* /*format*/, ...) {}

ZPDescriptor* ZPScanInfo::AddDescriptor(ZPDescriptor* desc) {
  std::unique_ptr<ZPDescriptor> owned(desc);
  ZPDescriptorManager* registry = ZPDescriptorManager::GetManager();
  if (!registry) return nullptr;
  return registry->AddDescriptor(std::move(owned));
}

ZPDescriptor* ZPScanInfo::AddDescriptor(ZPOperatorDesc* desc) {
  return AddDescriptor(static_cast<ZPDescriptor*>(desc));
}

ZPDescriptor* ZPScanInfo::AddDescriptor(ZPViewDescriptor* desc) {
  return AddDescriptor(static_cast<ZPDescriptor*>(desc));
}

void ZPScanInfo::AddOperatorDesc(ZPOperatorDesc* desc) { AddDescriptor(desc); }

void ZPScanInfo::AddViewDescriptor(ZPViewDescriptor* desc) { AddDescriptor(desc); }
