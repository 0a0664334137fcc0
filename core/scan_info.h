#pragma once

#include <cstddef>

class ZPDescriptor;
class ZPOperatorDesc;
class ZPViewDescriptor;
struct KWPlugin;

// What the plug-in loader hands to a module's LibEnumOperatorDesc: the module being
// enumerated, and the operations through which it registers its descriptors with the
// application's registry. The start-up splash derives from it to show progress.
//
// Main thread only.
class ZPScanInfo {
 public:
  ZPScanInfo() = default;
  ZPScanInfo(const ZPScanInfo&) = delete;
  ZPScanInfo& operator=(const ZPScanInfo&) = delete;
  virtual ~ZPScanInfo();

  // A progress line from the loader or a plug-in, printf-style; shown nowhere by default.
  virtual void PrintMessage(const char* format, ...);

  KWPlugin* GetModule() const { return module_; }
  void SetModule(KWPlugin* module) { module_ = module; }

  // Register `desc` with the application's registry, which takes it over; null is ignored,
  // and without a registry the descriptor is deleted. Answer the descriptor, or null.
  ZPDescriptor* AddDescriptor(ZPDescriptor* desc);
  // The typed forms are defined beside the descriptor kinds, whose floors sit above this one.
  ZPDescriptor* AddDescriptor(ZPOperatorDesc* desc);
  ZPDescriptor* AddDescriptor(ZPViewDescriptor* desc);
  ZPDescriptor* AddDescriptor(std::nullptr_t) { return nullptr; }
  void AddOperatorDesc(ZPOperatorDesc* desc);
  void AddViewDescriptor(ZPViewDescriptor* desc);

 private:
  KWPlugin* module_ = nullptr;
};
