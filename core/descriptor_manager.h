#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/class_id.h"
#include "core/descriptor.h"

// The registry of descriptors, built-in and from plug-ins, in registration order. It owns
// them. There is at most one registry at a time, reached through GetManager.
//
// Main thread only.
class ZPDescriptorManager {
 public:
  // Told about each descriptor an enumeration finds.
  class odListener {
   public:
    virtual ~odListener() = default;
    virtual void OnFoundDescriptor(ZPDescriptor* /*desc*/) {}
  };

  // Becomes the registry GetManager answers; a second registry at the same time breaks an
  // invariant (KWAssertFail).
  ZPDescriptorManager();
  ZPDescriptorManager(const ZPDescriptorManager&) = delete;
  ZPDescriptorManager& operator=(const ZPDescriptorManager&) = delete;
  // Deletes the descriptors; GetManager answers null afterwards.
  virtual ~ZPDescriptorManager();

  // The registry, null when none exists.
  static ZPDescriptorManager* GetManager();

  // Appends `desc` and takes it over; null is ignored. Answers the descriptor.
  ZPDescriptor* AddDescriptor(std::unique_ptr<ZPDescriptor> desc);

  // Calls listener->OnFoundDescriptor, in registration order, for every descriptor whose
  // SuperClassID equals superClass (0: any) and whose ClassID equals id ((0, 0): any).
  // Descriptors a listener registers during the walk are not visited by it.
  void EnumDescriptors(odListener* listener, uint32_t superClass, ZPClassID id);

  size_t DescriptorCount() const { return descriptors_.size(); }

 private:
  std::vector<std::unique_ptr<ZPDescriptor>> descriptors_;
};
