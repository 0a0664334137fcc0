#pragma once

#include <cstdint>

// The engine library's version, for a plug-in's own LibVersion entry point. The engine's
// function has the same name with C++ linkage, so the two cannot meet in one source file.
uint32_t PluginEngineVersion();
