#pragma once

#include <cstdint>

#include "core/descriptor.h"

class ZPNotificationManager;

// The descriptor of an operator kind (super-class 2). Each plug-in operator kind derives from
// it and supplies its class identity.
//
// It also carries the kind's private notification codes (the low 16 bits of a mask), which
// only the notification manager reads and writes.
class ZPOperatorDesc : public ZPDescriptor {
 public:
  ZPOperatorDesc() = default;
  ZPOperatorDesc(const ZPOperatorDesc&) = default;
  ZPOperatorDesc& operator=(const ZPOperatorDesc&) = default;
  ~ZPOperatorDesc() override = default;

  uint32_t SuperClassID() const override;
  const char* ClassName() const override;

 private:
  friend class ZPNotificationManager;

  // Private codes posted for this kind and not yet delivered.
  uint32_t pendingPrivate_ = 0;
  // Private codes handed out by the current or last delivery.
  uint32_t deliveredPrivate_ = 0;
};
