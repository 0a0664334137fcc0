#pragma once

#include <string>

#include "platform/kwclass/hook.h"

class ChannelHeader;
class ZPChannelListBuilder;
class ZPFoldEntryList;

// An open workspace: its operators, root references and load logs, shown through the root
// tree and its builder (neither owned). The application object owns the current workspace.
//
// Main thread only.
class ZPWorkspace {
 public:
  ZPWorkspace(ZPFoldEntryList* tree, ZPChannelListBuilder* builder)
      : tree_(tree), builder_(builder) {}
  ZPWorkspace(const ZPWorkspace&) = delete;
  ZPWorkspace& operator=(const ZPWorkspace&) = delete;
  virtual ~ZPWorkspace() = default;

  ZPFoldEntryList* GetTree() const { return tree_; }
  ZPChannelListBuilder* GetBuilder() const { return builder_; }

  // A channel was renamed from `oldName`: the expressions that read it under that name are
  // rewritten by the observers of the rename hook, which find the channel and the old name
  // here while the hook fires.
  void RefreshExpressionsForRename(ChannelHeader* channel, const char* oldName) {
    renamedChannel_ = channel;
    renamedFrom_ = oldName ? oldName : "";
    renameHook_.FireNotifications();
  }
  KWCHook& GetRenameHook() { return renameHook_; }
  ChannelHeader* GetRenamedChannel() const { return renamedChannel_; }
  const std::string& GetRenamedFrom() const { return renamedFrom_; }

 private:
  ZPFoldEntryList* tree_;
  ZPChannelListBuilder* builder_;
  KWCHook renameHook_;
  ChannelHeader* renamedChannel_ = nullptr;
  std::string renamedFrom_;
};
