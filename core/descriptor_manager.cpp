#include "core/descriptor_manager.h"

#include <algorithm>
#include <utility>

#include "core/import_export_api.h"
#include "platform/kw/files.h"
#include "platform/kw/plugin.h"
#include "platform/kwclass/assert_fail.h"

namespace {

// The registry in place; set and cleared on the main thread by its constructor and destructor.
ZPDescriptorManager* gDescriptorManager = nullptr;

bool Matches(const ZPDescriptor& desc, uint32_t superClass, const ZPClassID& id) {
  if (superClass != 0 && desc.SuperClassID() != superClass) return false;
  return id == ZPClassID(0, 0) || desc.ClassID() == id;
}

// Whether a descriptor's code is there to use, loading deferred code now.
bool IsUsable(ZPDescriptor& desc) {
  return !(desc.GetFlags() & kDescDeferred) || desc.AcquireDeferredPlugin();
}

}  // namespace

ZPDescriptorManager::ZPDescriptorManager() {
  KW_ASSERT_MSG(gDescriptorManager == nullptr, "a descriptor registry exists already");
  gDescriptorManager = this;
}

ZPDescriptorManager::~ZPDescriptorManager() {
  FreeDescriptorList();
  // In reverse load order, as a loader unwinds; the parser library, which modules may use,
  // goes last.
  while (!modules_.empty()) modules_.pop_back();
  if (parserLibrary_) FreePluginKW(parserLibrary_);
  if (gDescriptorManager == this) gDescriptorManager = nullptr;
}

ZPDescriptorManager* ZPDescriptorManager::GetManager() { return gDescriptorManager; }

ZPDescriptor* ZPDescriptorManager::AddDescriptor(std::unique_ptr<ZPDescriptor> desc) {
  if (!desc) return nullptr;
  descriptors_.push_back(std::move(desc));
  return descriptors_.back().get();
}

ZPDescriptor* ZPDescriptorManager::AddDescriptor(ZPDescriptor* desc) {
  return AddDescriptor(std::unique_ptr<ZPDescriptor>(desc));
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

void ZPDescriptorManager::ListDescriptors(KWSTLList<ZPDescriptor*>& list, uint32_t superClass,
                                          ZPClassID id) {
  for (const auto& desc : descriptors_)
    if (Matches(*desc, superClass, id)) list.push_back(desc.get());
}

ZPDescriptor* ZPDescriptorManager::FindDescriptor(uint32_t superClass, ZPClassID id) {
  for (const auto& desc : descriptors_) {
    if (superClass != 0 && desc->SuperClassID() != superClass) continue;
    if (desc->ClassID() == id) return desc.get();
  }
  return nullptr;
}

ZPDescriptor* ZPDescriptorManager::GetPrioritizedDesc(uint32_t superClass) {
  KWSTLList<ZPDescriptor*> candidates;
  ListDescriptors(candidates, superClass, ZPClassID(0, 0));

  static constexpr uint32_t kRanks[] = {kDescRank1, kDescRank2, kDescRank3, kDescRank4};
  int rank = 0;
  ZPDescriptor* best = nullptr;
  ZPDescriptor* second = nullptr;
  ZPDescriptor* fallback = nullptr;
  for (ZPDescriptor* desc : candidates) {
    const uint32_t flags = desc->GetFlags();
    if ((flags & kDescFallback) && !fallback) fallback = desc;
    // Each rank bit is tested on its own, so one descriptor with two bits displaces itself
    // and becomes both best and second.
    for (int r = 1; r <= 4; ++r) {
      if (!(flags & kRanks[r - 1]) || rank >= r) continue;
      rank = r;
      second = best;
      best = desc;
    }
  }
  if (!best) best = fallback;
  if (!best) return nullptr;

  ZPDescriptor* tried[3] = {};
  int triedCount = 0;
  for (ZPDescriptor* candidate : {best, second, fallback}) {
    if (!candidate) continue;
    if (std::find(tried, tried + triedCount, candidate) != tried + triedCount) continue;
    tried[triedCount++] = candidate;
    if (IsUsable(*candidate)) return candidate;
  }
  return nullptr;
}

void ZPDescriptorManager::GetImportExportAPIList(KWSTLList<ZPImportExportAPI*>& list) {
  // By index: loading deferred code runs plug-in code, which may register descriptors.
  for (size_t i = 0; i < descriptors_.size(); ++i) {
    ZPDescriptor* desc = descriptors_[i].get();
    auto* api = dynamic_cast<ZPImportExportAPI*>(desc);
    if (api && IsUsable(*desc)) list.push_back(api);
  }
}

ZPDescriptor* ZPDescriptorManager::GetLastDescriptor() {
  return descriptors_.empty() ? nullptr : descriptors_.back().get();
}

void ZPDescriptorManager::FreeDescriptorList() {
  // Latest first, and each out of the list before it goes, so a destructor that looks at the
  // registry never finds a half-deleted descriptor.
  while (!descriptors_.empty()) {
    std::unique_ptr<ZPDescriptor> desc = std::move(descriptors_.back());
    descriptors_.pop_back();
  }
}

void ZPDescriptorManager::AdoptModule(KWPlugin* module) {
  if (!module) return;
  const bool listed = std::any_of(modules_.begin(), modules_.end(),
                                  [module](const ModulePtr& m) { return m.get() == module; });
  if (!listed) modules_.emplace_back(module);
}

void ZPDescriptorManager::FreeModule(KWPlugin* module) {
  if (!module) return;
  PluginIdleKW(module, 1);
  FreeFileSpecKW(module->spec);
  delete module;
}

KWPlugin* ZPDescriptorManager::GetModule(size_t index) const {
  return index < modules_.size() ? modules_[index].get() : nullptr;
}
