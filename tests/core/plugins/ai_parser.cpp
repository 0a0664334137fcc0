// A stand-in for the optional parser library of the application folder.

#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint32_t AIParserVersion() { return 1; }
