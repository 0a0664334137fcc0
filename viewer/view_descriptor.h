#pragma once

#include <cstdint>

#include "core/descriptor.h"

class ZPView;
class ZPViewPane;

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

  // A new view of this kind in `pane`, owned by the caller; null when none can be made (the
  // default).
  virtual ZPView* CreateView(ZPViewPane* pane, int32_t x, int32_t y);
};
