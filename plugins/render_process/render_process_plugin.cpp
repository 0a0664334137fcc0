// The render-process plug-in module: the default render process, which writes the selected
// outputs as numbered image files.

#include <cstdint>

#include "core/scan_info.h"
#include "plugins/common/engine_version.h"
#include "plugins/common/plugin_export.h"
#include "plugins/render_process/file_render_process.h"

VANDREL_PLUGIN_EXPORT void LibInit() {}

VANDREL_PLUGIN_EXPORT uint32_t LibVersion() { return PluginEngineVersion(); }

VANDREL_PLUGIN_EXPORT void LibEnumOperatorDesc(ZPScanInfo* scanInfo) {
  if (scanInfo) scanInfo->AddDescriptor(new FileRenderProcessDesc);
}
