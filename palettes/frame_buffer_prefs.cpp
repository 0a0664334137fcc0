/*
 * Builds and runs a preference page over the live state of a frame-buffer manager: the chosen
 * device and three flag bits. BuildUI fills the device list and stores the descriptors in devices_
 * in the same order, which InitUI and EventHandler use to turn a descriptor into a list choice and
 * back. Gadget events change the manager at once, so Capture keeps the flags and descriptor that
 * Revert puts back. Without a manager the page still builds, with just the no-device entry, and
 * its events go unhandled.
 */
#include "palettes/frame_buffer_prefs.h"

#include "platform/kw/strings.h"
#include "platform/kwclass/node_list.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/modal_scope.h"
#include "render/frame_buffer.h"
#include "render/frame_buffer_manager.h"

namespace {

constexpr uint32_t kStrTitle = 5451;
constexpr uint32_t kStrCategory = 5442;
constexpr uint32_t kStrGroup = 1540;
constexpr uint32_t kStrNoDevice = 5823;
constexpr uint32_t kStrLabel = 5831;
constexpr uint32_t kStrOptions = 5832;
constexpr uint32_t kStrKey = 5833;
constexpr uint32_t kStrRamPlayer = 5834;
constexpr uint32_t kStrDynamic = 5835;
constexpr uintptr_t kMaxRows = 40;
constexpr int32_t kGroupId = 1;

}  // namespace

zpFrameBufferPrefs::zpFrameBufferPrefs(ZPFrameBufferManager* manager) : manager_(manager) {
  Capture();
}

ZPClassID zpFrameBufferPrefs::ClassID() const {
  static const ZPClassID id(0x11e62147u, 0x2af53debu);
  return id;
}

const char* zpFrameBufferPrefs::GetTitle() const { return GetStringKW(kStrTitle); }

const char* zpFrameBufferPrefs::GetCategory() const { return GetStringKW(kStrCategory); }

void zpFrameBufferPrefs::Capture() {
  savedFlags_ = manager_ ? manager_->GetFlags() : 0;
  // This keeps the manager's pointer, not a copy, so the descriptor has to stay alive for as long
  // as Revert may use it.
  savedDesc_ = manager_ ? manager_->GetDescriptor() : nullptr;
}

KWPalette* zpFrameBufferPrefs::BuildUI() {
  Capture();
  // Without this, a second BuildUI with no DestroyUI in between would append the devices again,
  // and list choices would no longer match their positions in devices_.
  devices_.clear();
  KWCList list;
  list.AddTail(new KWCTextNode(GetStringKW(kStrNoDevice), 0));
  if (manager_) {
    KWCList found;
    manager_->GetFrameBufferList(found);
    // Each node moves from found to list while its descriptor goes into devices_, so both keep the
    // same order behind the no-device entry.
    while (KWCMinNode* node = found.RemHead()) {
      devices_.push_back(static_cast<ZPFrameBufferNode*>(node)->desc);
      list.AddTail(node);
    }
  }
  InitPaletteKW(GetTitle(), nullptr);
  InitGroupKW();
  AddGadgetKW(kFrameBufferPrefsLabel, 0, 0, kKWItemLabel, 3, kStrLabel, nullptr);
  const TagItem listTags[] = {{kKWTagRows, kMaxRows}, {TAG_DONE, 0}};
  AddGadgetKW(kFrameBufferPrefsDevice, kKWPlaceRightOf, kFrameBufferPrefsLabel, kKWItemCycle, 4,
              0, listTags);
  // The gadget is given the address of this local list, whose nodes are freed only after
  // EndPaletteKW has finished the palette.
  ModifyItemKW(kFrameBufferPrefsDevice, kKWTagItemList, reinterpret_cast<uintptr_t>(&list));
  AddGadgetKW(kFrameBufferPrefsOptions, kKWPlaceRightOf, kFrameBufferPrefsDevice, kKWItemButton,
              2, kStrOptions, nullptr);
  AddGadgetKW(kFrameBufferPrefsKey, kKWPlaceBelow, kFrameBufferPrefsLabel, kKWItemCheck, 4,
              kStrKey, nullptr);
  AddGadgetKW(kFrameBufferPrefsRamPlayer, kKWPlaceBelow, kFrameBufferPrefsKey, kKWItemCheck, 4,
              kStrRamPlayer, nullptr);
  AddGadgetKW(kFrameBufferPrefsDynamic, kKWPlaceBelow, kFrameBufferPrefsRamPlayer, kKWItemCheck,
              4, kStrDynamic, nullptr);
  const TagItem groupTags[] = {{kKWTagGroupFrame, 1}, {TAG_DONE, 0}};
  EndGroupKW(kGroupId, 0, 0, GetStringKW(kStrGroup), groupTags);
  KWPalette* palette = EndPaletteKW(0, nullptr, nullptr);
  while (KWCMinNode* node = list.RemHead())
    delete static_cast<KWCTextNode*>(node);
  return palette;
}

void zpFrameBufferPrefs::InitUI() {
  ZPFrameBuffer* device = manager_ ? manager_->GetDevice() : nullptr;
  const uint32_t flags = manager_ ? manager_->GetFlags() : 0;
  // Choices count from 1, the no-device entry first.
  int32_t shown = 1;
  const ZPFrameBufferDesc* current = manager_ ? manager_->GetDescriptor() : nullptr;
  // A match at i = 0 shows as choice 2. A current descriptor that the list does not hold leaves
  // choice 1 showing.
  for (size_t i = 0; i < devices_.size(); ++i)
    if (current && devices_[i] == current)
      shown = static_cast<int32_t>(i) + 2;
  SetGadgetStateKW(kFrameBufferPrefsDevice, shown);
  EnableGadgetKW(kFrameBufferPrefsKey, device && device->CanKeyOverVideo() ? 1 : 0);
  // The check marks follow the flags even where the gadget is disabled, so a stored option stays
  // visible without a device.
  SetGadgetStateKW(kFrameBufferPrefsKey, (flags & kFrameBufferKeyedOverVideo) ? 1 : 0);
  EnableGadgetKW(kFrameBufferPrefsRamPlayer, device ? 1 : 0);
  SetGadgetStateKW(kFrameBufferPrefsRamPlayer, (flags & kFrameBufferUseWithRamPlayer) ? 1 : 0);
  EnableGadgetKW(kFrameBufferPrefsDynamic, device ? 1 : 0);
  SetGadgetStateKW(kFrameBufferPrefsDynamic, (flags & kFrameBufferDynamicUpdate) ? 1 : 0);
  EnableGadgetKW(kFrameBufferPrefsOptions, device && device->HasOptions() ? 1 : 0);
}

void zpFrameBufferPrefs::DestroyUI() { devices_.clear(); }

int32_t zpFrameBufferPrefs::EventHandler(KWPaletteEvent* event) {
  if (!event || event->type != kKWPalGadget || !event->item || !manager_)
    return 0;
  const uint32_t id = event->item->id;
  // Reads the flags afresh and changes one bit, so the other options keep their present values.
  const auto setBit = [this](uint32_t bit, bool on) {
    const uint32_t flags = manager_->GetFlags();
    manager_->SetFlags(on ? flags | bit : flags & ~bit);
  };
  switch (id) {
    case kFrameBufferPrefsDevice: {
      const int32_t chosen = GetGadgetStateKW(kFrameBufferPrefsDevice);
      // With three devices, choices 2 to 4 pick devices_[0] to devices_[2]; anything else gives
      // null, which selects no device. The test for 2 comes first so that a negative choice is
      // never cast to size_t.
      ZPFrameBufferDesc* desc = chosen >= 2 && static_cast<size_t>(chosen) - 1 <= devices_.size()
                                    ? devices_[static_cast<size_t>(chosen) - 2]
                                    : nullptr;
      manager_->SetFrameBuffer(desc);
      // Another device may differ in keying and options, so the gadgets' enabled states are worked
      // out again.
      InitUI();
      return 1;
    }
    case kFrameBufferPrefsKey: {
      setBit(kFrameBufferKeyedOverVideo, GetGadgetStateKW(id) != 0);
      // The flag is read back from the manager, so the device gets what the manager now holds.
      if (ZPFrameBuffer* device = manager_->GetDevice())
        device->SetVideoKey((manager_->GetFlags() & kFrameBufferKeyedOverVideo) ? 1 : 0);
      return 1;
    }
    case kFrameBufferPrefsRamPlayer:
      setBit(kFrameBufferUseWithRamPlayer, GetGadgetStateKW(id) != 0);
      return 1;
    case kFrameBufferPrefsDynamic:
      setBit(kFrameBufferDynamicUpdate, GetGadgetStateKW(id) != 0);
      return 1;
    case kFrameBufferPrefsOptions: {
      ZPFrameBuffer* device = manager_->GetDevice();
      if (device && device->HasOptions()) {
        // The driver's dialog is modal to the whole application while it runs.
        KWModalScope modal;
        device->Options();
      }
      return 1;
    }
    default:
      return 0;
  }
}

void zpFrameBufferPrefs::Revert() {
  if (!manager_)
    return;
  // The flags go back before the device, so SetFrameBuffer runs with the restored options in
  // place.
  manager_->SetFlags(savedFlags_);
  manager_->SetFrameBuffer(savedDesc_);
}

void zpFrameBufferPrefs::Defaults() {
  if (!manager_)
    return;
  manager_->SetFlags(0);
  manager_->SetFrameBuffer(nullptr);
}
