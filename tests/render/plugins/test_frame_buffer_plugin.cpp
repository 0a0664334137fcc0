// A frame-buffer driver module for the manager's tests: two devices, one that records what it
// is asked and one that cannot be started.

#include <cstdint>

#include "core/scan_info.h"
#include "tests/render/recording_frame_buffer.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

PLUGIN_EXPORT void LibInit() {}

PLUGIN_EXPORT uint32_t LibVersion() { return 0x00010000; }

PLUGIN_EXPORT void LibEnumOperatorDesc(ZPScanInfo* scanInfo) {
  scanInfo->AddDescriptor(new RecordingFrameBufferDesc(kTestOutputName, true));
  scanInfo->AddDescriptor(new RecordingFrameBufferDesc(kFailingOutputName, false));
}
