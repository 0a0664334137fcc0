// A well-formed plug-in module: registers an operator kind, a render process and a file
// browser with an import type, and keeps a log of what the loader did with it.

#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/class_id.h"
#include "core/descriptor.h"
#include "core/import_export_api.h"
#include "core/scan_info.h"
#include "document/operator_desc.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/plugin.h"
#include "platform/media/file_type.h"

// C linkage keeps the plain names that the loader looks up, and default visibility exports them
// even when the module is built with hidden symbols.
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Lives as long as the module stays loaded and is never cleared, so each further entry point call
// adds to it.
std::string gLog;

std::string FileName(const std::string& path) {
  return std::filesystem::path(path).filename().native();
}

class GoodOperatorDesc : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return ZPClassID("GoodOperator", "Test"); }
};

class GoodRenderProcessDesc : public ZPDescriptor {
 public:
  ZPClassID ClassID() const override { return ZPClassID("GoodRender", "Test"); }
  uint32_t SuperClassID() const override { return kSuperClassRenderProcessDesc; }
  const char* ClassName() const override { return "GoodRender"; }
};

class GoodFileBrowserDesc : public ZPDescriptor, public ZPImportExportAPI {
 public:
  GoodFileBrowserDesc() { AddImportType(*new Data("Good Image")); }
  ZPClassID ClassID() const override { return ZPClassID("GoodBrowser", "Test"); }
  uint32_t SuperClassID() const override { return kSuperClassFileBrowserDesc; }
  const char* ClassName() const override { return "GoodBrowser"; }
  // The array is static because the caller gets a pointer to it; the entry with null names marks
  // its end.
  const KWFileTypeDescriptor* GetFileTypes(const char*) override {
    static const KWFileTypeDescriptor kTypes[] = {{"Good image", "good", 0, 0},
                                                  {nullptr, nullptr, 0, 0}};
    return kTypes;
  }
};

}  // namespace

PLUGIN_EXPORT void LibInit() {
  // LibInit takes no arguments, so the module learns its own path from scratchText, which the
  // loader has to fill before this call.
  gLog += "LibInit(" + FileName(GetEnvKW().scratchText) + ")";
  // Loaded globally before any plug-in, the parser library's symbols are visible to all.
  gLog += dlsym(RTLD_DEFAULT, "AIParserVersion") ? " parser" : " no-parser";
}

PLUGIN_EXPORT uint32_t LibVersion() {
  gLog += " LibVersion";
  return 0x00010000;
}

PLUGIN_EXPORT void LibEnumOperatorDesc(ZPScanInfo* scanInfo) {
  // Unlike LibInit, this entry point can ask the scan info for its module; without one the log
  // shows empty parentheses.
  const KWPlugin* module = scanInfo->GetModule();
  gLog += " LibEnumOperatorDesc(" + FileName(module ? FileSpecToDosKW(module->spec) : "") + ")";
  scanInfo->PrintMessage("Loading %s", "good");
  // The order of these three calls is the order the loader test expects in the registry.
  scanInfo->AddOperatorDesc(new GoodOperatorDesc);
  scanInfo->AddDescriptor(new GoodRenderProcessDesc);
  scanInfo->AddDescriptor(new GoodFileBrowserDesc);
}

// The pointer goes into gLog, so it is good until the next append or until the module is unloaded.
PLUGIN_EXPORT const char* GoodPluginLog() { return gLog.c_str(); }
