/*
 * Makes render settings and outputs, finds the render process in charge, and owns the one preset
 * list shared by the class. That list is made on first request and refers to the descriptor it was
 * made with, so it must go before that descriptor does.
 */
#include "document/render_process.h"

#include <memory>
#include <new>

#include "core/descriptor_manager.h"
#include "document/output_info.h"
#include "document/render_info.h"
#include "document/render_presets.h"

namespace {

// The class-wide preset list; null until first asked for.
std::unique_ptr<ZPRenderProcessDesc::RenderPresets>& PresetList() {
  static std::unique_ptr<ZPRenderProcessDesc::RenderPresets> list;
  return list;
}

}  // namespace

ZPRenderProcessDesc::~ZPRenderProcessDesc() {
  std::unique_ptr<RenderPresets>& list = PresetList();
  // Only the descriptor the list refers to drops it. Dropping it writes the preset file, which
  // needs the descriptor still in place.
  if (list && &list->GetDescriptor() == this) list.reset();
}

ZPRenderInfo* ZPRenderProcessDesc::CreateRenderInfo() {
  return new (std::nothrow) ZPRenderInfo(nullptr);
}

ZPOutputInfo* ZPRenderProcessDesc::CreateOutputInfo(ZPOperator* op, const char* name,
                                                    const ZPOutputInfo* model) {
  if (model) return new (std::nothrow) ZPOutputInfo(op, name, 0, model, 0);
  return new (std::nothrow) ZPOutputInfo(op, name, 0);
}

ZPRenderProcessDesc* ZPRenderProcessDesc::GetRenderProcess() {
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  if (!descriptors) return nullptr;
  // The cast also gives null when the descriptor found is of another type.
  return dynamic_cast<ZPRenderProcessDesc*>(
      descriptors->GetPrioritizedDesc(kSuperClassRenderProcessDesc));
}

ZPRenderProcessDesc::RenderPresets* ZPRenderProcessDesc::GetPresetList() {
  std::unique_ptr<RenderPresets>& list = PresetList();
  // An existing list is returned without looking for the render process again; after
  // ResetPresetsList the next call does so.
  if (list) return list.get();
  ZPRenderProcessDesc* desc = GetRenderProcess();
  if (!desc) return nullptr;
  list.reset(new (std::nothrow) RenderPresets(*desc, RenderPresets::kFileName));
  return list.get();
}

// Writes the preset file and ends pointers got from GetPresetList.
void ZPRenderProcessDesc::ResetPresetsList() { PresetList().reset(); }

ZPDefRenderProcessDesc::ZPDefRenderProcessDesc() { SetFlags(kDescFallback); }

ZPDefRenderProcessDesc::~ZPDefRenderProcessDesc() = default;

ZPClassID ZPDefRenderProcessDesc::ClassID() const {
  static const ZPClassID id("DefRenderProcess", "Zephal");
  return id;
}

int32_t RegisterDefaultRenderProcessDesc(ZPDescriptorManager& descriptors) {
  std::unique_ptr<ZPDescriptor> desc(new (std::nothrow) ZPDefRenderProcessDesc());
  if (!desc) return 0;
  return descriptors.AddDescriptor(std::move(desc)) != nullptr ? 1 : 0;
}
