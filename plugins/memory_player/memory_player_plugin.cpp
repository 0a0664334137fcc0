// The memory-player module: registers the view File > Render to RAM switches to.

#include <cstdint>

#include "core/scan_info.h"
#include "plugins/common/engine_version.h"
#include "plugins/common/plugin_export.h"
#include "plugins/memory_player/frame_store.h"
#include "plugins/memory_player/memory_player_view.h"

VANDREL_PLUGIN_EXPORT void LibInit() {}

VANDREL_PLUGIN_EXPORT uint32_t LibVersion() { return PluginEngineVersion(); }

VANDREL_PLUGIN_EXPORT void LibEnumOperatorDesc(ZPScanInfo* scanInfo) {
  if (scanInfo) scanInfo->AddDescriptor(new MemoryPlayerDesc);
}

// The bytes the players' frames hold now, for diagnostics: 0 once every player has gone.
VANDREL_PLUGIN_EXPORT uint64_t MemoryPlayerHeldBytes() { return MemoryFrameStore::TotalHeldBytes(); }
