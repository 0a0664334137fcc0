#pragma once

#include <cstdint>
#include <string>

class KWCString;

// The registry of the original platform, as a per-user text file: "registry.txt" in the
// user's settings folder (GetEnvKW().userFolder). A key is a path such as
// "Software/Tarvisk/Vandrel" (backslashes are taken as slashes); a value has a name under its
// key ("Location", "PluginDir"). Keys and names compare without regard to ASCII case.
//
// The file holds one value a line, three quoted fields: "key" "name" "value". Inside the
// quotes a backslash escapes '\\', '"', 'r', 'n', 't' and "xHH" for the other control bytes,
// so no value can break a line or a field. Lines starting with '#' are comments.
//
// A file with lines that do not parse is reported (HdcMessageRun); its good lines are still
// used, and before the first save replaces it, it is kept as "registry.txt.bad" (or
// ".bad1", ".bad2", ... when that exists). Saves go through KWAtomicSave. Thread-safe within
// the process; the last writer wins between processes.

// Sets a value (creating its key); 1 on success, 0 when the file cannot be written, the user
// folder is unknown or an argument is null or empty (a value may be empty).
int32_t SetRegistryValueKW(const char* key, const char* name, const char* value);
// 1 with `out` set when the value exists; 0 (and `out` emptied) otherwise.
int32_t GetRegistryValueKW(const char* key, const char* name, std::string& out);
int32_t GetRegistryValueKW(const char* key, const char* name, KWCString& out);
// Removes a value; 1 when it existed and the file was saved.
int32_t DeleteRegistryValueKW(const char* key, const char* name);

// The registry file's path; empty when the user folder is unknown.
std::string RegistryFilePathKW();
