#pragma once

#include <cstdint>

#include "core/class_id.h"

class ZPChannelListBuilder;
struct KWPlugin;

// Descriptor flags.
inline constexpr uint32_t kDescDeferred = 0x04;  // code loaded on first use
inline constexpr uint32_t kDescFallback = 0x08;  // chosen when no descriptor has a rank
inline constexpr uint32_t kDescRank1 = 0x20;     // priority ranks, 4 the highest
inline constexpr uint32_t kDescRank2 = 0x40;
inline constexpr uint32_t kDescRank3 = 0x80;
inline constexpr uint32_t kDescRank4 = 0x100;
inline constexpr uint32_t kDescWorkspaceSection = 0x400;  // adds a workspace tree section
inline constexpr uint32_t kDescViewChangeTest = 0x2000;   // operators: tested on view changes

// The description of a plug-in-able class: its identity and kind (ZPClassInfo) and a flags
// word. Plug-ins and the library register descriptors with ZPDescriptorManager, which owns
// them, and create their instances through them.
//
// Plug-in modules compile against this class: its virtual operations keep this order.
class ZPDescriptor : public ZPClassInfo {
 public:
  ZPDescriptor() = default;
  ZPDescriptor(const ZPDescriptor&) = default;
  ZPDescriptor& operator=(const ZPDescriptor&) = default;
  // Defined in the library, so its vtable and type information exist once for plug-ins too.
  ~ZPDescriptor() override;

  virtual uint32_t GetFlags() const { return flags_; }
  virtual void SetFlags(uint32_t flags) { flags_ = flags; }
  // Asked to give back memory; answers how much was freed (none by default).
  virtual uint32_t PurgeMemory(uint32_t amount);
  // Automation interfaces: there is no COM here. The opaque object is never asked for by the
  // system; the operations stay for plug-ins that override them.
  virtual void RegisterCOMInterface();
  virtual void* CreateCOMInterface();
  // Called for descriptors with kDescWorkspaceSection while the workspace tree is built.
  virtual void RegisterWorkspaceSection(ZPChannelListBuilder& builder);
  // A deferred descriptor (kDescDeferred) answers whether its code can be loaded, and loads
  // it: the module record (see KWPlugin) is made with new and handed over to the registry. A
  // descriptor may answer the same record again on later calls.
  virtual int32_t CanLoadDeferredPlugin();
  virtual KWPlugin* LoadDeferredPlugin();

  // Loads a deferred descriptor's code: 0 when it cannot be loaded, else 1, the module joining
  // the registry's modules unless it is already one of them.
  int32_t AcquireDeferredPlugin();

 private:
  uint32_t flags_ = 0;
};
