#pragma once

#include <cstdint>

struct KWFileSpec;

// Plug-in modules: shared libraries loaded at run time, and the walk over the folder tree they
// are found in. Failures answer null and keep the loader's reason for the calling thread.

// The module at `path`, with every symbol bound now and kept local to it; null on failure.
void* LoadPlugin2KW(const char* path);
// The address of the exported symbol `name`, or null when the module has none.
void* GetProcAddressKW(void* module, const char* name);
// Releases a module from LoadPlugin2KW; null is ignored.
void FreePluginKW(void* module);
// Why the calling thread's last LoadPlugin2KW or GetProcAddressKW failed ("" when none did).
const char* GetPluginErrorKW();
// Whether that failure was a load that ran out of memory (a library that could not be mapped
// under the address-space limit, say): the file itself may well be sound.
bool PluginShortOfMemoryKW();

// Called with each file's path; answers 0 to stop the walk.
using KWEnumFilesCallback = int32_t (*)(const char* path, void* user);

// Calls `callback` for every regular file under `folder` and its subfolders, in name order
// (depth first, a folder's entries sorted by name), so plug-ins load in the same order on
// every machine. Folder links are not followed. Answers the number of files visited, or -1
// when `folder` cannot be read.
int32_t EnumFilesKW(const char* folder, KWEnumFilesCallback callback, void* user);

// A plug-in module: the file it was loaded from and the loader's handle (null once unloaded).
// Records are made with new, their spec with MakeFileSpecKW; the keeper of a record unloads it
// with PluginIdleKW(record, 1), then frees its file spec (FreeFileSpecKW) and the record.
struct KWPlugin {
  KWFileSpec* spec = nullptr;
  void* handle = nullptr;
};

// With `unload` non-zero, releases the module's code and clears its handle; with 0 the module
// stays loaded. A null record is ignored.
void PluginIdleKW(KWPlugin* plugin, int32_t unload);

// Like GetProcAddressKW, but only a symbol defined in the module's own file counts: a lookup
// through a module's handle also searches the libraries the module links against.
void* GetOwnProcAddressKW(void* module, const char* name);

// A library whose symbols serve every module loaded after it (the libraries plug-ins link
// against), bound now; null on failure, with the reason in GetPluginErrorKW.
void* LoadSharedLibraryKW(const char* path);

// The platform file type of plug-in modules, "ZPP ".
inline constexpr uint32_t kPluginFileTypeKW = 0x5A505020u;

// The platform file type of the file at `path`: kPluginFileTypeKW for a regular file (or a link
// to one) whose name ends in ".so", 0 for anything else.
uint32_t GetFileTypeKW(const char* path);
