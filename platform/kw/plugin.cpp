#include "platform/kw/plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

thread_local std::string tPluginError;

void KeepError(const char* fallback) {
  // dlerror's text belongs to the loader and changes with its next call; keep a copy.
  const char* reason = dlerror();
  tPluginError = reason != nullptr ? reason : fallback;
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
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    KeepError("the module cannot be loaded");
    return nullptr;
  }
  tPluginError.clear();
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
