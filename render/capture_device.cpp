/*
 * Default bodies for the optional steps: Initialize accepts the device, while options and cleanup
 * do nothing.
 */
#include "render/capture_device.h"

ZPCaptureDeviceDesc::~ZPCaptureDeviceDesc() = default;

ZPCaptureDevice::~ZPCaptureDevice() = default;

int32_t ZPCaptureDevice::Initialize() { return 1; }

int32_t ZPCaptureDevice::HasOptions() { return 0; }

void ZPCaptureDevice::Options() {}

void ZPCaptureDevice::CleanupDevice() {}
