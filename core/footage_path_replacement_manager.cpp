/*
 * Appends path pairs in call order, keeping repeats and empty paths as given, to a list callers
 * share through GetInstance.
 */
#include "core/footage_path_replacement_manager.h"

ZPFootagePathReplacementManager& ZPFootagePathReplacementManager::GetInstance() {
  static ZPFootagePathReplacementManager instance;
  return instance;
}

void ZPFootagePathReplacementManager::AddPathReplacement(const KWCString& oldPath,
                                                         const KWCString& newPath) {
  paths_.push_back({oldPath, newPath});
}
