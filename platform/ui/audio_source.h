#pragma once

#include <cstdint>

// The sound device's input: Qt Multimedia's audio source on an input device (through
// PulseAudio or PipeWire), made behind platform/media/audio_input.h. The source runs on a
// thread of its own with its own event loop, so a long render on the main thread never makes
// it drop sound.
//
// Installs its opener when the application has a user interface and an input device exists;
// answers 1 when installed, 0 when recordings keep the null input. Main thread.
int32_t InstallAudioSourceKW();
