// A plug-in module in a subfolder, registering one operator kind: its place among the other
// modules' descriptors shows the order of the walk.

#include <cstdint>

#include "core/class_id.h"
#include "core/scan_info.h"
#include "document/operator_desc.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class LateOperatorDesc : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return ZPClassID("LateOperator", "Test"); }
};

}  // namespace

PLUGIN_EXPORT void LibInit() {}

PLUGIN_EXPORT uint32_t LibVersion() { return 0x00010000; }

PLUGIN_EXPORT void LibEnumOperatorDesc(ZPScanInfo* scanInfo) {
  scanInfo->AddOperatorDesc(new LateOperatorDesc);
}
