/*
 * Keeps one capture device selected and ties it to a name in the settings database. Construction
 * points name_ at the stored text and hands that buffer to the selection. If no descriptor is
 * registered yet, it waits for the plug-ins-loaded hook, whose callback looks the name up and
 * selects the match through SetCaptureDevice.
 */
#include "render/capture_device_manager.h"

#include <new>

#include "core/data_base.h"
#include "core/descriptor_manager.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/hook.h"

namespace {

// Must equal the size of ownName_: the selection takes its capacity from that array, and
// SetNameStore later passes only a new pointer.
constexpr size_t kNameSize = 128;
constexpr uint32_t kMsgNoDevice = 5877;

ZPCaptureDeviceManager* gManager = nullptr;

}  // namespace

ZPCaptureDeviceManager* ZPCaptureDeviceManager::GetManager() {
  if (!gManager)
    gManager = new (std::nothrow) ZPCaptureDeviceManager();
  return gManager;
}

void ZPCaptureDeviceManager::DestroyManager() {
  delete gManager;
  // Cleared so that a later GetManager makes a new instance instead of returning the deleted one.
  gManager = nullptr;
}

ZPCaptureDeviceManager::ZPCaptureDeviceManager() {
  // The fallback comes first, so name_ is valid even without a database or an entry.
  name_ = ownName_;
  if (ZPDataBase* db = ZPDataBase::GetApplicationDataBase()) {
    const ZPClassID id = ClassID();
    if (char* name = db->FindOrAddEntry<char[kNameSize]>(SuperClassID(), &id, ClassName(),
                                                         "CaptureDeviceName", ""))
      name_ = name;
  }
  selection_.SetNameStore(name_);
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  if (!descriptors)
    return;
  std::vector<ZPCaptureDeviceDesc*> list;
  GetCaptureDeviceList(list);
  // Descriptors already registered mean the plug-ins have loaded: the user picks a device.
  if (!list.empty())
    return;
  observer_ = std::make_unique<KWCObserver<ZPCaptureDeviceManager>>(
      this, &ZPCaptureDeviceManager::PluginsLoadedCallBack);
  descriptors->GetPluginsLoadedHook().AttachObserver(observer_.get());
}

ZPCaptureDeviceManager::~ZPCaptureDeviceManager() {
  observer_.reset();
  if (ZPCaptureDevice* device = selection_.GetDevice())
    device->CleanupDevice();
  selection_.Release();
}

ZPClassID ZPCaptureDeviceManager::ClassID() const {
  static const ZPClassID id(0x4afb651eu, 0x6a2d580cu);
  return id;
}

void ZPCaptureDeviceManager::GetCaptureDeviceList(std::vector<ZPCaptureDeviceDesc*>& list) {
  Selection::ForEachDescriptor(kSuperClassCaptureDeviceDesc,
                               [&](ZPCaptureDeviceDesc* desc) { list.push_back(desc); });
}

void ZPCaptureDeviceManager::SetCaptureDevice(ZPCaptureDeviceDesc* desc) {
  // Choosing the current descriptor again skips the cleanup; a null `desc` differs from it, so
  // deselecting does clean up.
  if (selection_.GetDevice() && desc != selection_.GetDescriptor())
    selection_.GetDevice()->CleanupDevice();
  selection_.Select(desc);
}

void ZPCaptureDeviceManager::DoCapture() {
  if (ZPCaptureDevice* device = selection_.GetDevice()) {
    device->Capture();
    return;
  }
  UserMessageKW(static_cast<int32_t>(kMsgNoDevice));
}

int32_t ZPCaptureDeviceManager::IsCaptureMenuEnabled() const {
  return selection_.GetDevice() ? 1 : 0;
}

void ZPCaptureDeviceManager::PluginsLoadedCallBack(KWCHook* /*hook*/) {
  if (ZPCaptureDeviceDesc* desc = Selection::FindNamed(kSuperClassCaptureDeviceDesc, name_))
    SetCaptureDevice(desc);
}
