#pragma once

#include <cstdint>
#include <string>

#include "core/error_log.h"
#include "platform/kw/node_list.h"

#include "platform/kwclass/hook.h"

class ChannelHeader;
class ZPChannelListBuilder;
class ZPFoldEntryList;
class ZPOperator;

// An open workspace: its operators, root references and load logs, shown through the root
// tree and its builder (neither owned). The application object owns the current workspace.
//
// Main thread only.
class ZPWorkspace {
 public:
  // The host's script engine, when there is one, follows the root-list hook.
  ZPWorkspace(ZPFoldEntryList* tree, ZPChannelListBuilder* builder);
  ZPWorkspace(const ZPWorkspace&) = delete;
  ZPWorkspace& operator=(const ZPWorkspace&) = delete;
  // Frees every root branch, then deletes the operators that remain.
  virtual ~ZPWorkspace();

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

  // Every operator of the workspace (ZPOperatorLink nodes), and the root references
  // (ZPReferenceLink input links) in the order of the tree's top-level entries.
  List& GetOperatorList() { return operators_; }
  List& GetRootList() { return roots_; }
  void AddOperator(ZPOperator* op);

  // Problems met while a script loaded: shown to the user when the load ends.
  ZPErrorLog& GetScriptLoadingErrorLog() { return scriptLoadingLog_; }
  // Errors of channel expressions, one remembered entry per channel at most.
  ZPErrorLog& GetExpressionErrorLog() { return expressionLog_; }

  // Whether the tree's root list is valid: true after each rebuild of the tree, false when
  // the workspace goes. Expressions evaluate only while it is true.
  class RootListHook : public KWCHook {
   public:
    bool IsValid() const { return valid_; }
    void SetValid(bool valid) { valid_ = valid; }

   private:
    bool valid_ = false;
  };
  RootListHook& GetRootListHook() { return rootListHook_; }
  // Stores the state and fires the hook.
  void SetRootListValid(bool valid);

  // Unique operator names are checked again on the next rebuild of the tree lists, with
  // the strictest mode asked for since the last check.
  void ValidateUniqueNamesOnNextRebuild(int32_t mode);
  int32_t IsUniqueNameValidationPending() const { return validateNames_; }
  int32_t GetUniqueNameValidationMode() const { return validateMode_; }

 private:
  ZPFoldEntryList* tree_;
  ZPChannelListBuilder* builder_;
  KWCHook renameHook_;
  ChannelHeader* renamedChannel_ = nullptr;
  std::string renamedFrom_;
  List operators_;
  List roots_;
  ZPErrorLog scriptLoadingLog_;
  ZPErrorLog expressionLog_;
  RootListHook rootListHook_;
  int32_t validateNames_ = 0;
  int32_t validateMode_ = 0;
};
