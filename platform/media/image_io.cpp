#include "platform/media/image_io.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kw/env.h"
#include "platform/kw/plugin.h"

namespace {

namespace fs = std::filesystem;

// The module's file name, given by the build (the target that makes it).
#ifdef KWMEDIA_IMAGEIO_MODULE
constexpr const char* kModuleName = KWMEDIA_IMAGEIO_MODULE;
#else
constexpr const char* kModuleName = "libkwimageio.so";
#endif

// Guarded by its mutex, except `table`, which is published once loaded so that the calls after
// the first take no lock. `tried`, `error` and the table never change once the load was tried.
struct Loader {
  std::mutex mutex;
  std::atomic<const KWImageIOTable*> table{nullptr};
  bool tried = false;
  std::string error;
  // Plug-in folders named before the module was loaded.
  std::vector<std::string> pendingFolders;
};

Loader& TheLoader() {
  static Loader loader;
  return loader;
}

// The module beside the library this function lives in (the application folder), wherever the
// executable is.
std::string ModulePath() {
  const char* chosen = std::getenv(kKWImageIOModuleVariable);
  if (chosen != nullptr && *chosen != '\0')
    return chosen;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&GetImageIOKW), &info) == 0 || info.dli_fname == nullptr)
    return kModuleName;
  const fs::path folder = fs::path(info.dli_fname).parent_path();
  return folder.empty() ? std::string(kModuleName) : (folder / kModuleName).string();
}

// Loads the module; the table, or null with `error` set. Called once, under the mutex.
const KWImageIOTable* Load(std::string& error) {
  const std::string path = ModulePath();
  void* module = LoadPlugin2KW(path.c_str());
  if (module == nullptr) {
    // A library the module needs that could not be mapped for want of address space is not a
    // damaged installation: the user must learn that memory ran short.
    error = PluginShortOfMemoryKW()
                ? std::string("image formats are unavailable: there was not enough memory to "
                              "load them (") +
                      GetPluginErrorKW() + ")"
                : std::string("image formats are unavailable: ") + GetPluginErrorKW();
    return nullptr;
  }
  const auto entry = reinterpret_cast<KWImageIOEntryProc>(
      GetOwnProcAddressKW(module, kKWImageIOEntryName));
  const KWImageIOTable* table = entry != nullptr ? entry() : nullptr;
  if (table == nullptr || table->size != sizeof(KWImageIOTable) ||
      table->version != kKWImageIOVersion) {
    error = "image formats are unavailable: " + path + " is not this build's image module";
    // Nothing of it has been used; it goes again.
    FreePluginKW(module);
    return nullptr;
  }
  // Kept for the life of the process: OpenImageIO's threads and caches outlive any caller.
  return table;
}

}  // namespace

const KWImageIOTable* GetImageIOKW() {
  Loader& loader = TheLoader();
  if (const KWImageIOTable* table = loader.table.load(std::memory_order_acquire))
    return table;
  std::lock_guard<std::mutex> lock(loader.mutex);
  if (!loader.tried) {
    loader.tried = true;
    const KWImageIOTable* table = Load(loader.error);
    if (table != nullptr) {
      for (const std::string& folder : loader.pendingFolders)
        table->addPluginFolder(folder.c_str());
      loader.pendingFolders.clear();
      loader.table.store(table, std::memory_order_release);
    } else {
      // Said once: without the module the format list has no image formats, and the user
      // should learn why from more than a missing entry.
      HdcMessageRun("%s", loader.error.c_str());
    }
  }
  return loader.table.load(std::memory_order_relaxed);
}

void PreloadImageIOKW() {
  // Joined as the process ends, before the libraries' own finalisers run: a program that quits
  // at once must not unload them under a load still running.
  struct Preloader {
    std::thread thread{[] { GetImageIOKW(); }};
    ~Preloader() {
      if (thread.joinable())
        thread.join();
    }
  };
  static Preloader preloader;
}

const char* GetImageIOErrorKW() {
  Loader& loader = TheLoader();
  std::lock_guard<std::mutex> lock(loader.mutex);
  return loader.error.c_str();
}

void AddImageIOPluginFolderKW(const char* folder) {
  if (folder == nullptr)
    return;
  Loader& loader = TheLoader();
  std::lock_guard<std::mutex> lock(loader.mutex);
  if (const KWImageIOTable* table = loader.table.load(std::memory_order_relaxed)) {
    table->addPluginFolder(folder);
    return;
  }
  if (loader.tried)
    return;
  std::vector<std::string>& pending = loader.pendingFolders;
  if (std::find(pending.begin(), pending.end(), folder) == pending.end())
    pending.emplace_back(folder);
}
