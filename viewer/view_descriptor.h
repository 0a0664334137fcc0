#pragma once

#include <cstdint>

#include "core/descriptor.h"

// The descriptor of a view kind (super-class 3). Each view kind derives from it and supplies
// its class identity.
class ZPViewDescriptor : public ZPDescriptor {
 public:
  ZPViewDescriptor() = default;
  ZPViewDescriptor(const ZPViewDescriptor&) = default;
  ZPViewDescriptor& operator=(const ZPViewDescriptor&) = default;
  ~ZPViewDescriptor() override;

  uint32_t SuperClassID() const override;
  const char* ClassName() const override;
};
