// The composite plug-in module: compositions of layers, the kind File > New makes.

#include <cstdint>

#include "core/scan_info.h"
#include "plugins/common/engine_version.h"
#include "plugins/common/plugin_export.h"
#include "plugins/composite/composite_operator.h"

VANDREL_PLUGIN_EXPORT void LibInit() {}

VANDREL_PLUGIN_EXPORT uint32_t LibVersion() { return PluginEngineVersion(); }

VANDREL_PLUGIN_EXPORT void LibEnumOperatorDesc(ZPScanInfo* scanInfo) {
  if (scanInfo) scanInfo->AddOperatorDesc(new CompositeDesc);
}
