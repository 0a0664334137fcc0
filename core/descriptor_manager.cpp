#include "core/descriptor_manager.h"

#include <utility>

#include "platform/kwclass/assert_fail.h"

namespace {

// The registry in place; set and cleared on the main thread by its constructor and destructor.
ZPDescriptorManager* gDescriptorManager = nullptr;

bool Matches(const ZPDescriptor& desc, uint32_t superClass, const ZPClassID& id) {
  if (superClass != 0 && desc.SuperClassID() != superClass) return false;
  return id == ZPClassID(0, 0) || desc.ClassID() == id;
}

}  // namespace

ZPDescriptorManager::ZPDescriptorManager() {
  KW_ASSERT_MSG(gDescriptorManager == nullptr, "a descriptor registry exists already");
  gDescriptorManager = this;
}

ZPDescriptorManager::~ZPDescriptorManager() {
  if (gDescriptorManager == this) gDescriptorManager = nullptr;
}

ZPDescriptorManager* ZPDescriptorManager::GetManager() { return gDescriptorManager; }

ZPDescriptor* ZPDescriptorManager::AddDescriptor(std::unique_ptr<ZPDescriptor> desc) {
  if (!desc) return nullptr;
  descriptors_.push_back(std::move(desc));
  return descriptors_.back().get();
}

void ZPDescriptorManager::EnumDescriptors(odListener* listener, uint32_t superClass,
                                          ZPClassID id) {
  KW_ASSERT(listener != nullptr);
  // By index over the count at the start: a listener may register descriptors, which can move
  // the vector's storage.
  const size_t count = descriptors_.size();
  for (size_t i = 0; i < count; ++i) {
    ZPDescriptor* desc = descriptors_[i].get();
    if (Matches(*desc, superClass, id)) listener->OnFoundDescriptor(desc);
  }
}
