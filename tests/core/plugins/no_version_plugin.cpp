// A plug-in module without LibVersion: the loader must refuse it before any entry point runs.

#include <stdlib.h>

#include "core/class_id.h"
#include "core/scan_info.h"
#include "document/operator_desc.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class NoVersionOperatorDesc : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return ZPClassID("NoVersionOperator", "Test"); }
};

}  // namespace

PLUGIN_EXPORT void LibInit() { setenv("VANDREL_NO_VERSION_PLUGIN_RAN", "1", 1); }

PLUGIN_EXPORT void LibEnumOperatorDesc(ZPScanInfo* scanInfo) {
  scanInfo->AddOperatorDesc(new NoVersionOperatorDesc);
}
