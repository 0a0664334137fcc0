#include "platform/kw/plugin.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/kw/ascii.h"

namespace {

namespace fs = std::filesystem;

thread_local std::string tPluginError;
thread_local bool tPluginShortOfMemory = false;

void KeepError(const char* fallback) {
  // dlerror's text belongs to the loader and changes with its next call; keep a copy.
  const char* reason = dlerror();
  tPluginError = reason != nullptr ? reason : fallback;
  tPluginShortOfMemory = false;
}

// Whether the loader's text says it ran out of memory: a library's segments, or the zeroed
// pages after them, that could not be mapped, or an allocation that failed. A full static TLS
// block is not a want of memory.
bool NamesShortOfMemory(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), kw::ToLowerASCII);
  const auto has = [&text](const char* part) { return text.find(part) != std::string::npos; };
  if (has("static tls"))
    return false;
  return has("failed to map segment") || has("cannot map zero-fill pages") ||
         has("cannot allocate memory") || has("out of memory");
}

// After a failed dlopen: the reason, and whether it was a want of memory, by the loader's text
// or by the error of the call that failed inside it (`error`, errno as dlopen left it).
void KeepLoadError(const char* fallback, int error) {
  KeepError(fallback);
  tPluginShortOfMemory = error == ENOMEM || NamesShortOfMemory(tPluginError);
}

// The sorted entries of one folder; false when it cannot be read.
bool SortedEntries(const fs::path& folder, std::vector<fs::directory_entry>& entries) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error)
    return false;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error)
      return false;
    entries.push_back(*it);
  }
  if (error)
    return false;
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path().filename().native() < b.path().filename().native();
            });
  return true;
}

// Answers false when the callback asked to stop. Subfolders that cannot be read are passed
// over: one unreadable folder must not hide the other plug-ins.
bool VisitEntries(const std::vector<fs::directory_entry>& entries, KWEnumFilesCallback callback,
                  void* user, int32_t& visited) {
  for (const fs::directory_entry& entry : entries) {
    std::error_code error;
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      std::vector<fs::directory_entry> children;
      if (SortedEntries(entry.path(), children) && !VisitEntries(children, callback, user, visited))
        return false;
      continue;
    }
    if (!entry.is_regular_file(error))
      continue;
    ++visited;
    if (callback(entry.path().c_str(), user) == 0)
      return false;
  }
  return true;
}

} // namespace

void* LoadPlugin2KW(const char* path) {
  if (path == nullptr || *path == '\0') {
    tPluginError = "no module path";
    return nullptr;
  }
  errno = 0;
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    KeepLoadError("the module cannot be loaded", errno);
    return nullptr;
  }
  tPluginError.clear();
  tPluginShortOfMemory = false;
  return module;
}

void* GetProcAddressKW(void* module, const char* name) {
  if (module == nullptr || name == nullptr) {
    tPluginError = "no module or symbol name";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(module, name);
  if (address == nullptr) {
    KeepError("symbol not found");
    return nullptr;
  }
  tPluginError.clear();
  return address;
}

void FreePluginKW(void* module) {
  if (module != nullptr)
    dlclose(module);
}

const char* GetPluginErrorKW() { return tPluginError.c_str(); }

bool PluginShortOfMemoryKW() { return tPluginShortOfMemory; }

int32_t EnumFilesKW(const char* folder, KWEnumFilesCallback callback, void* user) {
  if (folder == nullptr || callback == nullptr)
    return -1;
  std::vector<fs::directory_entry> entries;
  if (!SortedEntries(folder, entries))
    return -1;
  int32_t visited = 0;
  VisitEntries(entries, callback, user, visited);
  return visited;
}

void PluginIdleKW(KWPlugin* plugin, int32_t unload) {
  if (plugin == nullptr || unload == 0)
    return;
  FreePluginKW(plugin->handle);
  plugin->handle = nullptr;
}

void* GetOwnProcAddressKW(void* module, const char* name) {
  void* address = GetProcAddressKW(module, name);
  if (address == nullptr)
    return nullptr;
  // The loader names each object once; the module's link map and the object holding the
  // address agree exactly when the symbol is the module's own.
  link_map* map = nullptr;
  Dl_info info{};
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
      dladdr(address, &info) == 0 || info.dli_fname == nullptr ||
      std::strcmp(map->l_name, info.dli_fname) != 0) {
    tPluginError = std::string(name) + ": not defined by the module itself";
    return nullptr;
  }
  return address;
}

void* LoadSharedLibraryKW(const char* path) {
  if (path == nullptr || *path == '\0') {
    tPluginError = "no library path";
    return nullptr;
  }
  errno = 0;
  void* library = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) {
    KeepLoadError("the library cannot be loaded", errno);
    return nullptr;
  }
  tPluginError.clear();
  tPluginShortOfMemory = false;
  return library;
}

uint32_t GetFileTypeKW(const char* path) {
  if (path == nullptr)
    return 0;
  const std::string name = fs::path(path).filename().native();
  if (name.size() <= 3 || std::string_view(name).substr(name.size() - 3) != ".so")
    return 0;
  std::error_code error;
  return fs::is_regular_file(path, error) ? kPluginFileTypeKW : 0;
}
