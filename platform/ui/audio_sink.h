#pragma once

#include <cstdint>

// The sound device's output: Qt Multimedia's audio sink on the default output device
// (through PulseAudio or PipeWire), installed behind platform/media/audio_output.h. The sink
// runs on a thread of its own with its own event loop, so a long render on the main thread
// never starves it.
//
// Installs it when the application has a user interface and a default output device exists;
// answers 1 when installed, 0 when the null output stays. Main thread.
int32_t InstallAudioSinkKW();
