#pragma once

// The three entry points of a plug-in module are exported with C linkage; everything else in
// a module stays hidden.
#define VANDREL_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
