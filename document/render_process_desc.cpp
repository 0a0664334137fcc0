#include "document/render_process_desc.h"

#include "core/descriptor_manager.h"

ZPRenderProcessDesc::~ZPRenderProcessDesc() = default;

ZPRenderProcessDesc* ZPRenderProcessDesc::GetRenderProcess() {
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  if (!descriptors)
    return nullptr;
  return dynamic_cast<ZPRenderProcessDesc*>(
      descriptors->GetPrioritizedDesc(kSuperClassRenderProcessDesc));
}
