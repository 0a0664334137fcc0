// The shared-memory output module: registers "Shared memory output", the frame-buffer device
// of this platform.

#include <cstdint>

#include "core/scan_info.h"
#include "plugins/common/engine_version.h"
#include "plugins/common/plugin_export.h"
#include "plugins/shm_framebuffer/shm_framebuffer.h"

VANDREL_PLUGIN_EXPORT void LibInit() {}

VANDREL_PLUGIN_EXPORT uint32_t LibVersion() { return PluginEngineVersion(); }

VANDREL_PLUGIN_EXPORT void LibEnumOperatorDesc(ZPScanInfo* scanInfo) {
  if (scanInfo) scanInfo->AddDescriptor(new ShmFrameBufferDesc);
}
