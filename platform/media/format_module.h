#pragma once

#include <cstdint>

// Format modules: the readers and writers behind clips and images.
//
// OpenImageIO's formats are built in. A file of the plug-in tree that is an OpenImageIO format
// plug-in ("<format>.imageio.so") adds its folder to OpenImageIO's plug-in search path, so
// extra formats can ship beside our plug-ins. Answers 1 when the file was taken, 0 when it is
// not a format module (nothing is registered for it). Main thread only.
int32_t FormatModule_CheckFile(const char* path);
