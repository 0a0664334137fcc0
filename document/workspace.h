#pragma once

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

 private:
  ZPFoldEntryList* tree_;
  ZPChannelListBuilder* builder_;
};
