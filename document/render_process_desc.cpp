/*
 * Looks up the prioritized render-process descriptor and supplies a built-in one, flagged as the
 * fallback, whose inherited CreateRenderInfo makes render settings without a plug-in.
 */
#include "document/render_process_desc.h"

#include <memory>
#include <new>

#include "core/descriptor_manager.h"
#include "document/render_info.h"

ZPRenderProcessDesc::~ZPRenderProcessDesc() = default;

ZPRenderInfo* ZPRenderProcessDesc::CreateRenderInfo() {
  return new (std::nothrow) ZPRenderInfo(nullptr);
}

ZPRenderProcessDesc* ZPRenderProcessDesc::GetRenderProcess() {
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  if (!descriptors)
    return nullptr;
  // dynamic_cast passes null through, so a missing descriptor and one of another class look the
  // same to the caller.
  return dynamic_cast<ZPRenderProcessDesc*>(
      descriptors->GetPrioritizedDesc(kSuperClassRenderProcessDesc));
}

void ZPRenderProcessDesc::ResetPresetsList() {}

ZPDefRenderProcessDesc::ZPDefRenderProcessDesc() { SetFlags(kDescFallback); }

ZPDefRenderProcessDesc::~ZPDefRenderProcessDesc() = default;

ZPClassID ZPDefRenderProcessDesc::ClassID() const {
  static const ZPClassID id("DefRenderProcess", "Zephal");
  return id;
}

int32_t RegisterDefaultRenderProcessDesc(ZPDescriptorManager& descriptors) {
  std::unique_ptr<ZPDescriptor> desc(new (std::nothrow) ZPDefRenderProcessDesc());
  if (!desc)
    return 0;
  // The move gives up desc, so only the answer may be tested afterwards.
  return descriptors.AddDescriptor(std::move(desc)) != nullptr ? 1 : 0;
}
