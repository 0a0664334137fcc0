#pragma once

#include <cstddef>
#include <cstdint>

#include "core/descriptor.h"

class KWCString;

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

  // Writes the operator's display name into `buffer` (kNameTextSize bytes). Kinds override it;
  // the default name is empty.
  static constexpr size_t kNameTextSize = 512;
  virtual void GetNameText(char* buffer) const;
  // The display name; a kind that writes no terminator within the buffer is cut at its end.
  void GetOperatorName(KWCString& name) const;

 private:
  friend class ZPNotificationManager;

  // Private codes posted for this kind and not yet delivered.
  uint32_t pendingPrivate_ = 0;
  // Private codes handed out by the current or last delivery.
  uint32_t deliveredPrivate_ = 0;
};
