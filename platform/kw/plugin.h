#pragma once

#include <cstdint>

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

// Called with each file's path; answers 0 to stop the walk.
using KWEnumFilesCallback = int32_t (*)(const char* path, void* user);

// Calls `callback` for every regular file under `folder` and its subfolders, in name order
// (depth first, a folder's entries sorted by name), so plug-ins load in the same order on
// every machine. Folder links are not followed. Answers the number of files visited, or -1
// when `folder` cannot be read.
int32_t EnumFilesKW(const char* folder, KWEnumFilesCallback callback, void* user);
