#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/class_id.h"
#include "core/descriptor.h"
#include "platform/kwclass/hook.h"
#include "platform/kwclass/stl.h"

class ZPImportExportAPI;
class ZPOperatorDesc;
class ZPScanInfo;
class ZPViewDescriptor;
struct KWPlugin;

// The registry of descriptors, built-in and from plug-ins, in registration order, and of the
// plug-in modules they come from, in load order. It owns both. There is at most one registry
// at a time, reached through GetManager.
//
// Main thread only.
class ZPDescriptorManager {
 public:
  // Told about each descriptor an enumeration finds.
  class odListener {
   public:
    virtual ~odListener() = default;
    virtual void OnFoundDescriptor(ZPDescriptor* /*desc*/) {}
  };

  // Becomes the registry GetManager answers; a second registry at the same time breaks an
  // invariant (KWAssertFail).
  ZPDescriptorManager();
  ZPDescriptorManager(const ZPDescriptorManager&) = delete;
  ZPDescriptorManager& operator=(const ZPDescriptorManager&) = delete;
  // Deletes the descriptors still registered (their code lives in the modules), then unloads
  // every module; GetManager answers null afterwards.
  virtual ~ZPDescriptorManager();

  // The registry, null when none exists.
  static ZPDescriptorManager* GetManager();

  // Append `desc` and take it over; null is ignored. Answer the descriptor.
  ZPDescriptor* AddDescriptor(std::unique_ptr<ZPDescriptor> desc);
  ZPDescriptor* AddDescriptor(ZPDescriptor* desc);
  // The typed forms are defined beside the descriptor kinds, whose floors sit above this one.
  ZPDescriptor* AddDescriptor(ZPOperatorDesc* desc);
  ZPDescriptor* AddDescriptor(ZPViewDescriptor* desc);
  ZPDescriptor* AddDescriptor(std::nullptr_t) { return nullptr; }
  void AddOperatorDesc(ZPOperatorDesc* desc);
  void AddViewDescriptor(ZPViewDescriptor* desc);

  // Calls listener->OnFoundDescriptor, in registration order, for every descriptor whose
  // SuperClassID equals superClass (0: any) and whose ClassID equals id ((0, 0): any).
  // Descriptors a listener registers during the walk are not visited by it.
  void EnumDescriptors(odListener* listener, uint32_t superClass, ZPClassID id);
  // Appends the same matches to `list`.
  void ListDescriptors(KWSTLList<ZPDescriptor*>& list, uint32_t superClass, ZPClassID id);
  // The first descriptor with that super-class (0: any) and exactly that identity ((0, 0)
  // finds only a descriptor whose identity is (0, 0)), or null.
  ZPDescriptor* FindDescriptor(uint32_t superClass, ZPClassID id);

  // The preferred usable descriptor of a kind, or null. The highest rank wins, the first
  // registered among equals; when the winner cannot be used (deferred code that does not
  // load), the descriptor it displaced is tried, then the fallback, each once. A descriptor
  // of the winning rank that never led is not tried.
  ZPDescriptor* GetPrioritizedDesc(uint32_t superClass);
  // Appends, in registration order, the import and export side of every usable descriptor
  // that has one (deferred ones only when their code loads).
  void GetImportExportAPIList(KWSTLList<ZPImportExportAPI*>& list);
  // The most recently registered descriptor, null when none is.
  ZPDescriptor* GetLastDescriptor();
  // Fired once when LoadPlugins has finished: lists of descriptors are complete then.
  KWCHook& GetPluginsLoadedHook() { return pluginsLoaded_; }

  // The start-up scan of the application folder: the optional "AIParser.so" shared library,
  // the format modules of the "Plugins" tree, then its plug-in modules, whose descriptors
  // register through `scanInfo` (a plain ZPScanInfo when null). Fires the hook once.
  void LoadPlugins(ZPScanInfo* scanInfo);
  // The scan object of the running LoadPlugins, null outside it.
  ZPScanInfo* GetScanInfo() const { return scanInfo_; }
  // Cleared when LoadPlugins starts; nothing sets it yet.
  uint32_t GetStatus() const { return status_; }

  // Deletes every registered descriptor and empties the list.
  void FreeDescriptorList();

  // Takes over a loaded module record unless it is one of the modules already; null is
  // ignored.
  void AdoptModule(KWPlugin* module);
  // Unloads a module record and frees it with its file spec; null is ignored.
  static void FreeModule(KWPlugin* module);

  size_t DescriptorCount() const { return descriptors_.size(); }
  size_t ModuleCount() const { return modules_.size(); }
  KWPlugin* GetModule(size_t index) const;

 private:
  struct ModuleDeleter {
    void operator()(KWPlugin* module) const { FreeModule(module); }
  };
  using ModulePtr = std::unique_ptr<KWPlugin, ModuleDeleter>;

  // Loads one file of the plug-in tree as a plug-in module; false when it is passed over.
  bool LoadPluginModule(const char* path, ZPScanInfo& scanInfo);

  std::vector<std::unique_ptr<ZPDescriptor>> descriptors_;
  std::vector<ModulePtr> modules_;
  // The "AIParser.so" library, kept loaded until the modules that may use it are gone.
  void* parserLibrary_ = nullptr;
  ZPScanInfo* scanInfo_ = nullptr;
  KWCHook pluginsLoaded_;
  uint32_t status_ = 0;
};
