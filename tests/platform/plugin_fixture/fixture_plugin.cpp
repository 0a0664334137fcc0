#include <cstdint>

// A minimal plug-in module for the loader tests.
extern "C" __attribute__((visibility("default"))) int32_t LibVersion() { return 0x00020017; }
