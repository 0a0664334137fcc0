#pragma once

#include <cstdint>

#include "core/class_id.h"

// The description of a plug-in-able class: its identity and kind (ZPClassInfo) and a flags
// word. Plug-ins and the library register descriptors with ZPDescriptorManager, which owns
// them, and create their instances through them.
class ZPDescriptor : public ZPClassInfo {
 public:
  ZPDescriptor() = default;
  ZPDescriptor(const ZPDescriptor&) = default;
  ZPDescriptor& operator=(const ZPDescriptor&) = default;
  // Defined in the library, so its vtable and type information exist once for plug-ins too.
  ~ZPDescriptor() override;

  virtual uint32_t GetFlags() const { return flags_; }
  virtual void SetFlags(uint32_t flags) { flags_ = flags; }

 private:
  uint32_t flags_ = 0;
};
