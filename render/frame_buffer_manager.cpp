/*
 * Binds the manager's flags and device name to the settings database, or to its own members where
 * no entry is had, then forwards drawing calls to the selected device. The constructor restores
 * the stored choice at once if descriptors are registered; otherwise an observer does so when the
 * plug-ins-loaded hook fires. Both paths go through PluginsLoadedCallBack. The Update methods
 * filter by the live flags, while the clear and cursor calls need only a device.
 */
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

// Must equal the size of ownName_: selection_ receives that size at construction, and SetNameStore
// later passes it only a pointer.
constexpr size_t kNameSize = 128;

const ZPDataBaseWord kFlagsWords[] = {
    {"KeyedOverVideo", kFrameBufferKeyedOverVideo},
    {"UseWithRamPlayer", kFrameBufferUseWithRamPlayer},
    {"DynamicUpdate", kFrameBufferDynamicUpdate},
    {nullptr, 0},
};

void FreeList(KWCList& list) {
  // Unlinks each node before deleting it; the descriptors the nodes point to are left alone.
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
    selection_.SetNameStore(name_);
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
    // The callback ignores its hook argument, so null will do.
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
  // With the observer gone, the hook can no longer select a device after this release.
  selection_.Release();
}

ZPClassID ZPFrameBufferManager::ClassID() const {
  static const ZPClassID id(0x03272232u, 0x1b9a7d78u);
  return id;
}

void ZPFrameBufferManager::GetFrameBufferList(KWCList& list) {
  Selection::ForEachDescriptor(kSuperClassFrameBufferDesc, [&](ZPFrameBufferDesc* desc) {
    const char* name = desc->GetFrameBufferName();
    list.AddTail(new ZPFrameBufferNode(name ? name : "", desc));
  });
}

void ZPFrameBufferManager::SetFrameBuffer(ZPFrameBufferDesc* desc) {
  if (!selection_.Select(desc)) {
    const char* name = desc->GetFrameBufferName();
    HdcMessageRun("frame buffer: \"%s\" could not be started; no device is selected\n",
                  name ? name : "");
  }
  // Also reached when the current descriptor is selected again and Select succeeds. SetFlags only
  // stores the bits, so a changed key bit gets to the device here.
  if (ZPFrameBuffer* device = selection_.GetDevice())
    device->SetVideoKey((*flags_ & kFrameBufferKeyedOverVideo) ? 1 : 0);
}

void ZPFrameBufferManager::PluginsLoadedCallBack(KWCHook* /*hook*/) {
  // A headless application shows no frames: it leaves the device alone, so that a renderer
  // started beside the interactive application neither takes its output nor forgets the
  // user's choice.
  if (GetHostServicesZP() && !UserInterfaceZP())
    return;
  // Without a match SetFrameBuffer is not called, because passing it null would mean selecting no
  // device.
  if (ZPFrameBufferDesc* desc = Selection::FindNamed(kSuperClassFrameBufferDesc, name_))
    SetFrameBuffer(desc);
}

void ZPFrameBufferManager::Update(KWBitmap* bitmap, KWRectT<int32_t>* rect, double sx, double sy,
                                  int32_t interactive) {
  // With flags 0x4 each update passes; with 0 only non-interactive ones do.
  if (GetDevice() && ((*flags_ & kFrameBufferDynamicUpdate) || !interactive))
    GetDevice()->Update(bitmap, rect, sx, sy);
}

void ZPFrameBufferManager::Update(KWNativeBitmap* bitmap, KWRectT<int32_t>* rect, double sx,
                                  double sy, int32_t interactive) {
  // Playback needs its own bit as well: the default 0x4 sends nothing, 0x2 sends non-interactive
  // updates, and 0x6 sends interactive ones too.
  if (GetDevice() && (*flags_ & kFrameBufferUseWithRamPlayer) &&
      ((*flags_ & kFrameBufferDynamicUpdate) || !interactive))
    GetDevice()->Update(bitmap, rect, sx, sy);
}

int32_t ZPFrameBufferManager::UseWithRamPlayer() const {
  return GetDevice() && (*flags_ & kFrameBufferUseWithRamPlayer) ? 1 : 0;
}

void ZPFrameBufferManager::Clear() {
  if (ZPFrameBuffer* device = GetDevice())
    device->Clear();
}

void ZPFrameBufferManager::DisplayCursor(int32_t x, int32_t y) {
  if (ZPFrameBuffer* device = GetDevice())
    device->DisplayCursor(x, y);
}

void ZPFrameBufferManager::RemoveCursor() {
  if (ZPFrameBuffer* device = GetDevice())
    device->RemoveCursor();
}
