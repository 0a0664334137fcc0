/*
 * Shows a preference page that picks one capture device and opens its options. BuildUI copies the
 * manager's device list into devices_ and makes the cycle gadget's entries from it in the same
 * order, so a gadget state maps back to a descriptor by index. InitUI carries the selection to the
 * gadgets and EventHandler carries a choice back; both depend on devices_ still matching the
 * entries. The selection itself lives in the manager, and without one the page offers only the
 * no-device entry and handles no events.
 */
#include "palettes/capture_device_prefs.h"

#include "core/services.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/node_list.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/modal_scope.h"
#include "render/capture_device.h"
#include "render/capture_device_manager.h"

namespace {

constexpr uint32_t kStrTitle = 5452;
constexpr uint32_t kStrCategory = 5442;
constexpr uint32_t kStrNoDevice = 5876;
constexpr uint32_t kStrGroup = 5878;
constexpr uint32_t kStrLabel = 5879;
constexpr uint32_t kStrOptions = 5880;
constexpr uintptr_t kMaxRows = 40;
constexpr int32_t kGroupId = 1;

}  // namespace

ZPCaptureDevicePrefs::ZPCaptureDevicePrefs(ZPCaptureDeviceManager* manager) : manager_(manager) {
  // Saved here as well, so that a Revert before the first BuildUI restores this selection.
  savedDesc_ = manager_ ? manager_->GetCaptureDeviceDesc() : nullptr;
}

ZPClassID ZPCaptureDevicePrefs::ClassID() const {
  static const ZPClassID id(0x49da0f64u, 0x718a7ef8u);
  return id;
}

const char* ZPCaptureDevicePrefs::GetTitle() const { return GetStringKW(kStrTitle); }

const char* ZPCaptureDevicePrefs::GetCategory() const { return GetStringKW(kStrCategory); }

KWPalette* ZPCaptureDevicePrefs::BuildUI() {
  savedDesc_ = manager_ ? manager_->GetCaptureDeviceDesc() : nullptr;
  devices_.clear();
  if (manager_)
    manager_->GetCaptureDeviceList(devices_);
  KWCList list;
  // Must stay first: both InitUI and EventHandler offset their device index by this entry.
  list.AddTail(new KWCTextNode(GetStringKW(kStrNoDevice), 0));
  for (ZPCaptureDeviceDesc* desc : devices_) {
    const char* name = desc->GetDeviceName();
    list.AddTail(new KWCTextNode(name ? name : "", 0));
  }
  InitPaletteKW(GetTitle(), nullptr);
  InitGroupKW();
  AddGadgetKW(kCaptureDevicePrefsLabel, 0, 0, kKWItemLabel, 3, kStrLabel, nullptr);
  const TagItem listTags[] = {{kKWTagRows, kMaxRows}, {TAG_DONE, 0}};
  AddGadgetKW(kCaptureDevicePrefsDevice, kKWPlaceRightOf, kCaptureDevicePrefsLabel, kKWItemCycle,
              4, 0, listTags);
  ModifyItemKW(kCaptureDevicePrefsDevice, kKWTagItemList, reinterpret_cast<uintptr_t>(&list));
  AddGadgetKW(kCaptureDevicePrefsOptions, kKWPlaceRightOf, kCaptureDevicePrefsDevice,
              kKWItemButton, 2, kStrOptions, nullptr);
  const TagItem groupTags[] = {{kKWTagGroupFrame, 1}, {TAG_DONE, 0}};
  EndGroupKW(kGroupId, 0, 0, GetStringKW(kStrGroup), groupTags);
  KWPalette* palette = EndPaletteKW(0, nullptr, nullptr);
  // The nodes are freed only once the palette is finished, since the cycle gadget was handed the
  // list's address.
  while (KWCMinNode* node = list.RemHead())
    delete static_cast<KWCTextNode*>(node);
  return palette;
}

void ZPCaptureDevicePrefs::InitUI() {
  ZPCaptureDevice* device = manager_ ? manager_->GetCaptureDevice() : nullptr;
  const ZPCaptureDeviceDesc* current = manager_ ? manager_->GetCaptureDeviceDesc() : nullptr;
  // Choices count from 1, the no-device entry first.
  int32_t shown = 1;
  // devices_[0] is choice 2, devices_[1] choice 3; a selection that is null or not in the list
  // leaves choice 1.
  for (size_t i = 0; i < devices_.size(); ++i)
    if (current && devices_[i] == current)
      shown = static_cast<int32_t>(i) + 2;
  SetGadgetStateKW(kCaptureDevicePrefsDevice, shown);
  EnableGadgetKW(kCaptureDevicePrefsOptions, device && device->HasOptions() ? 1 : 0);
}

void ZPCaptureDevicePrefs::DestroyUI() { devices_.clear(); }

int32_t ZPCaptureDevicePrefs::EventHandler(KWPaletteEvent* event) {
  if (!event || event->type != kKWPalGadget || !event->item || !manager_)
    return 0;
  switch (event->item->id) {
    case kCaptureDevicePrefsDevice: {
      const int32_t chosen = GetGadgetStateKW(kCaptureDevicePrefsDevice);
      // With three devices, choices 2 to 4 give devices_[0] to devices_[2]; 1, 5 or a negative
      // state gives null, which selects no device. Testing for 2 first keeps negative values out
      // of the unsigned cast.
      ZPCaptureDeviceDesc* desc =
          chosen >= 2 && static_cast<size_t>(chosen) - 1 <= devices_.size()
              ? devices_[static_cast<size_t>(chosen) - 2]
              : nullptr;
      manager_->SetCaptureDevice(desc);
      // Reads the selection back from the manager, so the options button follows the new device.
      InitUI();
      UpdateApplicationMenuZP();
      return 1;
    }
    case kCaptureDevicePrefsOptions: {
      ZPCaptureDevice* device = manager_->GetCaptureDevice();
      if (device && device->HasOptions()) {
        // The device's dialog is modal to the whole application while it runs.
        KWModalScope modal;
        device->Options();
      }
      UpdateApplicationMenuZP();
      return 1;
    }
    default:
      return 0;
  }
}

// A null savedDesc_ goes back to no device; the gadgets are not touched here.
void ZPCaptureDevicePrefs::Revert() {
  if (manager_)
    manager_->SetCaptureDevice(savedDesc_);
}

void ZPCaptureDevicePrefs::Defaults() {
  if (manager_)
    manager_->SetCaptureDevice(nullptr);
}
