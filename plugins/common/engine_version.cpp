/*
 * Wraps LibVersion so that plug-in sources need not include its header.
 */
#include "plugins/common/engine_version.h"

#include "core/lib_version.h"

uint32_t PluginEngineVersion() { return LibVersion(); }
