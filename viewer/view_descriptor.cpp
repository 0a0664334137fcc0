/*
 * Supplies the defaults a view kind inherits: creators that answer null until overridden, and a
 * bounds-checked lookup of the zoom and pan slots. It also defines the overloads through which the
 * descriptor manager and the scan info accept a view descriptor, passing it on as a plain
 * ZPDescriptor.
 */
#include "viewer/view_descriptor.h"

#include "core/class_id.h"
#include "core/descriptor_manager.h"
#include "core/scan_info.h"

ZPViewDescriptor::~ZPViewDescriptor() = default;

uint32_t ZPViewDescriptor::SuperClassID() const { return kSuperClassViewDesc; }

const char* ZPViewDescriptor::ClassName() const { return "View"; }

ZPView* ZPViewDescriptor::CreateView(ZPViewPane* /*pane*/, int32_t /*x*/, int32_t /*y*/) {
  return nullptr;
}

ZPView* ZPViewDescriptor::CreateViewEx(ZPViewPane* /*pane*/, int32_t /*x*/, int32_t /*y*/) {
  return nullptr;
}

int32_t ZPViewDescriptor::IsViewPersistent() { return 1; }

ZPViewDescriptor::ZoomPanSlot* ZPViewDescriptor::GetSlot(int32_t paneIndex) {
  // Index 15 gives the last slot, -1 and 16 give null.
  return paneIndex >= 0 && paneIndex < kSlotCount ? &slots_[paneIndex] : nullptr;
}

const ZPViewDescriptor::ZoomPanSlot* ZPViewDescriptor::GetSlot(int32_t paneIndex) const {
  return paneIndex >= 0 && paneIndex < kSlotCount ? &slots_[paneIndex] : nullptr;
}

// The registries' typed forms live here, where the kind is complete.
ZPDescriptor* ZPDescriptorManager::AddDescriptor(ZPViewDescriptor* desc) {
  // Without the cast the call would pick this same overload and recurse without end.
  return AddDescriptor(static_cast<ZPDescriptor*>(desc));
}

void ZPDescriptorManager::AddViewDescriptor(ZPViewDescriptor* desc) { AddDescriptor(desc); }

ZPDescriptor* ZPScanInfo::AddDescriptor(ZPViewDescriptor* desc) {
  return AddDescriptor(static_cast<ZPDescriptor*>(desc));
}

void ZPScanInfo::AddViewDescriptor(ZPViewDescriptor* desc) { AddDescriptor(desc); }
