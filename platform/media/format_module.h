#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Format modules: the readers and writers behind clips and images.
//
// OpenImageIO's formats are built in. A file of the plug-in tree that is an OpenImageIO format
// plug-in ("<format>.imageio.so") adds its folder to OpenImageIO's plug-in search path (once
// the image module is loaded: finding one does not load it), so extra formats can ship beside
// our plug-ins. Answers 1 when the file was taken, 0 when it is
// not a format module (nothing is registered for it). Main thread only.
int32_t FormatModule_CheckFile(const char* path);

// A reader module of one kind of file: its four-character type code (first character in the
// high byte: "ART0" is 0x41525430), its name and the check that claims a file.
struct KWFormatModule {
  uint32_t type;
  const char* name;
  // 1 when the module reads the file at `path` (a native path).
  int32_t (*accepts)(const char* path);
};

inline constexpr uint32_t kKWModuleImage = 0x494d4147u;  // "IMAG": OpenImageIO's readers
inline constexpr uint32_t kKWModuleSound = 0x534f4e44u;  // "SOND": sound files
inline constexpr uint32_t kKWModuleMovie = 0x4d4f5649u;  // "MOVI": movie clips (FFmpeg)

// The module that reads `path`: the registered modules first, the latest registered first,
// then the built-in sound, movie (any extension of a movie the installed FFmpeg reads: mov,
// mp4, webm, ogv, mpg …, but still pictures OpenImageIO reads) and image modules (any extension
// OpenImageIO reads). Null for a null path and for a file no module claims. Main thread only.
const KWFormatModule* GetFormatModuleKW(const char* path);
// Adds a module ahead of those registered before it (not owned; it must outlive its
// registration); registering it twice keeps one entry. Unregistering an unknown module does
// nothing.
void RegisterFormatModuleKW(const KWFormatModule* module);
void UnregisterFormatModuleKW(const KWFormatModule* module);

// The extensions (lower case, without dots) of every picture and movie file the built-in
// modules read, each once: what an open-footage dialog lists. Main thread only.
std::vector<std::string> GetFootageExtensionsKW();
