// The start-up scan of the plug-in tree: ZPDescriptorManager::LoadPlugins.

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "core/descriptor_manager.h"
#include "core/scan_info.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/path.h"
#include "platform/kw/plugin.h"
#include "platform/media/format_module.h"

namespace {

// The entry points every plug-in module exports with C linkage.
using LibInitFn = void (*)();
using LibVersionFn = uint32_t (*)();
using LibEnumOperatorDescFn = void (*)(ZPScanInfo*);

constexpr const char* kParserLibrary = "AIParser.so";
constexpr const char* kPluginFolder = "Plugins";

int32_t CheckFormatModule(const char* path, void* /*user*/) {
  FormatModule_CheckFile(path);
  return 1;
}

// The entry point `name` defined by the module itself, or null with a diagnostic line. Only
// the module's own definitions count: a lookup through its handle also finds the libraries it
// links against.
void* FindEntryPoint(void* handle, const char* path, const char* name) {
  void* address = GetOwnProcAddressKW(handle, name);
  if (!address) HdcMessageRun("Plug-in %s not loaded: %s", path, GetPluginErrorKW());
  return address;
}

struct ScanState {
  ZPDescriptorManager* registry;
  ZPScanInfo* scanInfo;
};

}  // namespace

void ZPDescriptorManager::LoadPlugins(ZPScanInfo* scanInfo) {
  status_ = 0;
  // Modules are opened by absolute path only: a bare name would make the loader search the
  // system's library path.
  std::error_code error;
  const std::string& appFolderSetting = GetEnvKW().appFolder;
  const std::string appFolder =
      appFolderSetting.empty() ? std::string()
                               : std::filesystem::absolute(appFolderSetting, error).native();
  if (appFolder.empty()) {
    HdcMessageRun("No application folder: no plug-ins loaded");
    pluginsLoaded_.FireNotifications();
    return;
  }

  // Plug-ins may link against this library; loaded globally, it serves them all. Most
  // installations have none.
  if (!parserLibrary_) {
    const std::string parserPath = kw::JoinPath(appFolder, kParserLibrary);
    if (std::filesystem::exists(parserPath, error)) {
      parserLibrary_ = LoadSharedLibraryKW(parserPath.c_str());
      if (!parserLibrary_)
        HdcMessageRun("%s not loaded: %s", parserPath.c_str(), GetPluginErrorKW());
    }
  }

  const std::string pluginFolder = kw::JoinPath(appFolder, kPluginFolder);
  EnumFilesKW(pluginFolder.c_str(), CheckFormatModule, nullptr);

  ZPScanInfo plainScanInfo;
  scanInfo_ = scanInfo ? scanInfo : &plainScanInfo;
  ScanState state{this, scanInfo_};
  EnumFilesKW(
      pluginFolder.c_str(),
      [](const char* path, void* user) -> int32_t {
        auto* scan = static_cast<ScanState*>(user);
        scan->registry->LoadPluginModule(path, *scan->scanInfo);
        return 1;
      },
      &state);
  scanInfo_ = nullptr;

  pluginsLoaded_.FireNotifications();
}

bool ZPDescriptorManager::LoadPluginModule(const char* path, ZPScanInfo& scanInfo) {
  // A module's LibInit may read this to learn which file it was loaded from.
  GetEnvKW().scratchText = path;
  if (GetFileTypeKW(path) != kPluginFileTypeKW) return false;

  ModulePtr module(new KWPlugin);
  module->spec = MakeFileSpecKW(path);
  module->handle = LoadPlugin2KW(path);
  if (!module->handle) {
    // Broken plug-ins are skipped without troubling the user, but never invisibly.
    HdcMessageRun("Plug-in %s not loaded: %s", path, GetPluginErrorKW());
    return false;
  }

  // None of the three runs unless all are there; the module is unloaded when one is missing.
  auto* init = reinterpret_cast<LibInitFn>(FindEntryPoint(module->handle, path, "LibInit"));
  if (!init) return false;
  auto* version =
      reinterpret_cast<LibVersionFn>(FindEntryPoint(module->handle, path, "LibVersion"));
  if (!version) return false;
  auto* enumerate = reinterpret_cast<LibEnumOperatorDescFn>(
      FindEntryPoint(module->handle, path, "LibEnumOperatorDesc"));
  if (!enumerate) return false;

  scanInfo.SetModule(module.get());
  init();
  version();
  enumerate(&scanInfo);
  modules_.push_back(std::move(module));
  return true;
}
