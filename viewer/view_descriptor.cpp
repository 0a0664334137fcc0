#include "viewer/view_descriptor.h"

#include "core/class_id.h"

ZPViewDescriptor::~ZPViewDescriptor() = default;

uint32_t ZPViewDescriptor::SuperClassID() const { return kSuperClassViewDesc; }

const char* ZPViewDescriptor::ClassName() const { return "View"; }

ZPView* ZPViewDescriptor::CreateView(ZPViewPane* /*pane*/, int32_t /*x*/, int32_t /*y*/) {
  return nullptr;
}
