#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

#include "core/descriptor.h"
#include "core/descriptor_manager.h"
#include "platform/kw/ascii.h"
#include "platform/kw/env.h"

// The selection rule shared by the device managers (frame buffers, capture devices): one
// selected descriptor, the device it made, and the device's name kept in a settings string.
// `Desc` is a descriptor class; `Traits` says how a descriptor makes its device and names it:
//   static Device* Create(Desc*);  static const char* Name(Desc*);
//
// Main thread only.
template <class Desc, class Device, class Traits>
class ZPDeviceSelection {
 public:
  // `name` is the live settings string of `nameSize` characters.
  ZPDeviceSelection(char* name, size_t nameSize) : name_(name), nameSize_(nameSize) {}
  ZPDeviceSelection(const ZPDeviceSelection&) = delete;
  ZPDeviceSelection& operator=(const ZPDeviceSelection&) = delete;

  Desc* GetDescriptor() const { return desc_; }
  Device* GetDevice() const { return device_.get(); }
  void SetNameStore(char* name) { name_ = name; }

  // Every registered descriptor of `superClass` that is a `Desc`, in registration order,
  // handed to `found(Desc*)`.
  template <class Found>
  static void ForEachDescriptor(uint32_t superClass, Found found) {
    ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
    if (!descriptors)
      return;
    struct Lister : ZPDescriptorManager::odListener {
      explicit Lister(Found& f) : found(f) {}
      void OnFoundDescriptor(ZPDescriptor* desc) override {
        if (auto* typed = dynamic_cast<Desc*>(desc))
          found(typed);
      }
      Found& found;
    } lister(found);
    descriptors->EnumDescriptors(&lister, superClass, ZPClassID(0, 0));
  }

  // The first descriptor whose name equals `name`, ignoring case; null for an empty name.
  static Desc* FindNamed(uint32_t superClass, const char* name) {
    if (!name || !*name)
      return nullptr;
    Desc* match = nullptr;
    ForEachDescriptor(superClass, [&](Desc* desc) {
      const char* own = Traits::Name(desc);
      if (!match && own && kw::EqualsNoCaseASCII(own, name))
        match = desc;
    });
    return match;
  }

  // Selects the device `desc` makes (null: none). Selecting the current descriptor again while
  // its device lives keeps that device. The old device goes before the new one is made (two
  // drivers of one card must not be open at once); a device that cannot be made or does not
  // initialise leaves nothing selected. The stored name follows: the descriptor's name, or
  // empty. Answers false when `desc` was asked for but nothing could be selected.
  bool Select(Desc* desc) {
    if (desc == desc_ && device_)
      return true;
    BusyKW();
    device_.reset();
    std::unique_ptr<Device> device;
    if (desc) {
      device.reset(Traits::Create(desc));
      if (device && !device->Initialize())
        device.reset();
    }
    name_[0] = '\0';
    if (device) {
      device_ = std::move(device);
      desc_ = desc;
      if (const char* own = Traits::Name(desc)) {
        std::strncpy(name_, own, nameSize_ - 1);
        name_[nameSize_ - 1] = '\0';
      }
    } else {
      desc_ = nullptr;
    }
    NotBusyKW();
    return !desc || device_ != nullptr;
  }

  // Lets go of the device and the descriptor; the stored name stays.
  void Release() {
    device_.reset();
    desc_ = nullptr;
  }

 private:
  Desc* desc_ = nullptr;
  std::unique_ptr<Device> device_;
  char* name_;
  size_t nameSize_;
};
