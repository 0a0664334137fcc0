#pragma once

#include "platform/kwclass/hook.h"

// The workspace tree model: the entries of the workspace's operators and channels as a
// foldable list. The application object owns the root list; its hook fires when its entries
// are freed, so that lists showing it forget them.
//
// Main thread only.
class ZPFoldEntryList {
 public:
  ZPFoldEntryList() = default;
  ZPFoldEntryList(const ZPFoldEntryList&) = delete;
  ZPFoldEntryList& operator=(const ZPFoldEntryList&) = delete;
  virtual ~ZPFoldEntryList() = default;

  // Frees every entry of the tree.
  void FreeAllEntries() {}
  KWCHook& GetHook() { return hook_; }

 private:
  KWCHook hook_;
};
