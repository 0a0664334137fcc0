#pragma once

#include <vector>

#include "platform/kwclass/kw_string.h"

// Pairs of footage paths {old, new} collected while a workspace loads, for footage readers
// that meet files which have moved; the host empties the list after every open and import.
// One instance per process. Copies copy the list. Main thread only.
class ZPFootagePathReplacementManager {
 public:
  struct Replacement {
    KWCString oldPath;
    KWCString newPath;
  };

  ZPFootagePathReplacementManager() = default;
  ZPFootagePathReplacementManager(const ZPFootagePathReplacementManager&) = default;
  ZPFootagePathReplacementManager& operator=(const ZPFootagePathReplacementManager&) = default;
  virtual ~ZPFootagePathReplacementManager() = default;

  // The process's list, made empty on first use.
  static ZPFootagePathReplacementManager& GetInstance();

  void AddPathReplacement(const KWCString& oldPath, const KWCString& newPath);
  const std::vector<Replacement>& GetPathList() const { return paths_; }
  void ClearAllPaths() { paths_.clear(); }

 private:
  std::vector<Replacement> paths_;
};
