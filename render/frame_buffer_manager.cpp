#include "render/frame_buffer_manager.h"

#include <cstring>

#include "core/data_base.h"
#include "core/descriptor_manager.h"
#include "core/services.h"
#include "platform/kw/ascii.h"
#include "platform/kw/env.h"
#include "platform/kwclass/hook.h"
#include "platform/kwclass/node_list.h"
#include "render/frame_buffer.h"

namespace {

constexpr size_t kNameSize = 128;

const ZPDataBaseWord kFlagsWords[] = {
    {"KeyedOverVideo", kFrameBufferKeyedOverVideo},
    {"UseWithRamPlayer", kFrameBufferUseWithRamPlayer},
    {"DynamicUpdate", kFrameBufferDynamicUpdate},
    {nullptr, 0},
};

// The frame-buffer descriptors in registration order.
class FrameBufferLister : public ZPDescriptorManager::odListener {
 public:
  explicit FrameBufferLister(KWCList& list) : list_(list) {}
  void OnFoundDescriptor(ZPDescriptor* desc) override {
    auto* frameBuffer = dynamic_cast<ZPFrameBufferDesc*>(desc);
    if (!frameBuffer)
      return;
    const char* name = frameBuffer->GetFrameBufferName();
    list_.AddTail(new ZPFrameBufferNode(name ? name : "", frameBuffer));
  }

 private:
  KWCList& list_;
};

void FreeList(KWCList& list) {
  while (KWCMinNode* node = list.RemHead())
    delete static_cast<ZPFrameBufferNode*>(node);
}

}  // namespace

ZPFrameBufferManager::ZPFrameBufferManager() {
  flags_ = &ownFlags_;
  name_ = ownName_;
  if (ZPDataBase* db = ZPDataBase::GetApplicationDataBase()) {
    const ZPClassID id = ClassID();
    if (uint32_t* flags = db->FindOrAddEntry<unsigned long>(
            SuperClassID(), &id, ClassName(), "Flags", kFrameBufferDynamicUpdate,
            kZPEntryFlagNames, kFlagsWords))
      flags_ = flags;
    if (char* name = db->FindOrAddEntry<char[kNameSize]>(SuperClassID(), &id, ClassName(),
                                                         "FrameBufferName", ""))
      name_ = name;
  }
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  if (!descriptors)
    return;
  KWCList list;
  GetFrameBufferList(list);
  const bool registered = !list.IsEmpty();
  FreeList(list);
  // Descriptors already registered are all there will be: the plug-ins loaded before this
  // manager was made, and their hook will not fire again. Restore the choice now.
  if (registered) {
    PluginsLoadedCallBack(nullptr);
    return;
  }
  observer_ = std::make_unique<KWCObserver<ZPFrameBufferManager>>(
      this, &ZPFrameBufferManager::PluginsLoadedCallBack);
  descriptors->GetPluginsLoadedHook().AttachObserver(observer_.get());
}

ZPFrameBufferManager::~ZPFrameBufferManager() {
  // The observer detaches itself from its hook as it goes.
  observer_.reset();
  device_.reset();
}

ZPClassID ZPFrameBufferManager::ClassID() const {
  static const ZPClassID id(0x03272232u, 0x1b9a7d78u);
  return id;
}

void ZPFrameBufferManager::GetFrameBufferList(KWCList& list) {
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  if (!descriptors)
    return;
  FrameBufferLister lister(list);
  descriptors->EnumDescriptors(&lister, kSuperClassFrameBufferDesc, ZPClassID(0, 0));
}

ZPFrameBufferDesc* ZPFrameBufferManager::FindNamed(const char* name) {
  if (!name || !*name)
    return nullptr;
  KWCList list;
  GetFrameBufferList(list);
  ZPFrameBufferDesc* found = nullptr;
  for (KWCMinNode* node = list.GetHead(); node && !found; node = node->GetNext()) {
    auto* entry = static_cast<ZPFrameBufferNode*>(node);
    if (kw::EqualsNoCaseASCII(entry->text, name))
      found = entry->desc;
  }
  FreeList(list);
  return found;
}

void ZPFrameBufferManager::SetFrameBuffer(ZPFrameBufferDesc* desc) {
  if (desc == desc_ && device_)
    return;
  BusyKW();
  device_.reset();
  std::unique_ptr<ZPFrameBuffer> device;
  if (desc) {
    device.reset(desc->CreateFrameBuffer());
    if (device && !device->Initialize()) {
      const char* name = desc->GetFrameBufferName();
      HdcMessageRun("frame buffer: \"%s\" could not be started; no device is selected\n",
                    name ? name : "");
      device.reset();
    }
  }
  name_[0] = '\0';
  if (device) {
    device_ = std::move(device);
    desc_ = desc;
    device_->SetVideoKey((*flags_ & kFrameBufferKeyedOverVideo) ? 1 : 0);
    if (const char* name = desc->GetFrameBufferName()) {
      std::strncpy(name_, name, kNameSize - 1);
      name_[kNameSize - 1] = '\0';
    }
  } else {
    desc_ = nullptr;
  }
  NotBusyKW();
}

void ZPFrameBufferManager::PluginsLoadedCallBack(KWCHook* /*hook*/) {
  // A headless application shows no frames: it leaves the device alone, so that a renderer
  // started beside the interactive application neither takes its output nor forgets the
  // user's choice.
  if (GetHostServicesZP() && !UserInterfaceZP())
    return;
  if (ZPFrameBufferDesc* desc = FindNamed(name_))
    SetFrameBuffer(desc);
}

void ZPFrameBufferManager::Update(KWBitmap* bitmap, KWRectT<int32_t>* rect, double sx, double sy,
                                  int32_t interactive) {
  if (device_ && ((*flags_ & kFrameBufferDynamicUpdate) || !interactive))
    device_->Update(bitmap, rect, sx, sy);
}

void ZPFrameBufferManager::Update(KWNativeBitmap* bitmap, KWRectT<int32_t>* rect, double sx,
                                  double sy, int32_t interactive) {
  if (device_ && (*flags_ & kFrameBufferUseWithRamPlayer) &&
      ((*flags_ & kFrameBufferDynamicUpdate) || !interactive))
    device_->Update(bitmap, rect, sx, sy);
}

int32_t ZPFrameBufferManager::UseWithRamPlayer() const {
  return device_ && (*flags_ & kFrameBufferUseWithRamPlayer) ? 1 : 0;
}

void ZPFrameBufferManager::Clear() {
  if (device_)
    device_->Clear();
}

void ZPFrameBufferManager::DisplayCursor(int32_t x, int32_t y) {
  if (device_)
    device_->DisplayCursor(x, y);
}

void ZPFrameBufferManager::RemoveCursor() {
  if (device_)
    device_->RemoveCursor();
}
