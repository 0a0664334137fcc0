#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "channels/expression.h"
#include "core/error_log.h"
#include "core/notification_manager.h"
#include "platform/kw/node_list.h"
#include "platform/kwclass/hook.h"

class ChannelHeader;
class ZPChannelFilterPresets;
class ZPChannelListBuilder;
class ZPFoldEntryList;
class ZPOperator;
class ZPRenderInfo;

// Rewrites the expressions that name a renamed channel. Names are compared as whole path
// components, so renaming "Blur" leaves "/Blurry" alone. An operator's rename (its root
// channel's) also rewrites the branch form "Branch 'Old'/Old", whose quoted part is the name
// as the branch shows it (cut to the branch's length), and the paths that leave the branch out
// and start at the operator ("Old/x").
class RenameChannelExpUpdater : public ZPExpressionUpdater {
 public:
  // The names as they stand, unescaped; `operatorRename` for an operator's root channel.
  RenameChannelExpUpdater(ChannelHeader* channel, const char* oldName, const char* newName,
                          bool operatorRename);

  // Gives `expression` the rewritten script when it changed.
  void Update(ChannelHeader* channel, ZPExpression* expression) override;
  // The rewritten text of one script. Once a plain "/name" form has been met the updater
  // stops looking for the branch form.
  std::string Rewrite(const std::string& script);

 private:
  std::string oldName_;
  std::string newName_;
  std::string oldBranch_;
  std::string newBranch_;
  bool operatorRename_;
};

// The output format a workspace file's "RootMetrics" line gives for its first root: unscaled
// size, frame count and rate, bits per channel, horizontal scale and field order.
struct ZPRootMetrics {
  int32_t width = 0;
  int32_t height = 0;
  int32_t frameCount = 1;
  double frameRate = 30.0;
  int32_t bitsPerChannel = 8;
  double scale = 1.0;
  int32_t fieldOrder = 0;
};

// An open workspace: its operators, root references, logs, render settings and channel filter
// presets. It rebuilds the application's workspace tree (not owned, nor is its builder) when
// the structure or the connections change. The application object owns the current workspace.
//
// Main thread only; the script engine's thread reads the root-list valid state.
class ZPWorkspace : public ZPNotificationHandler {
 public:
  // The render settings come from the preferred render-process descriptor: without one the
  // workspace cannot be made (KWAssertFail). The host's script engine, when there is one,
  // follows the root-list hook. Name validation is enabled, here and in the channels.
  ZPWorkspace(ZPFoldEntryList* tree, ZPChannelListBuilder* builder);
  ZPWorkspace(const ZPWorkspace&) = delete;
  ZPWorkspace& operator=(const ZPWorkspace&) = delete;
  // Disables name validation, marks the root list invalid (so no expression reads the
  // operators while they go), frees every root branch and then deletes the operators that
  // remain, the render settings and the filter presets.
  ~ZPWorkspace() override;

  // Structure (0x100000) or connection (0x800000) changes rebuild the tree, and so does any
  // delivery after an operator went (OperatorGoing).
  void Notification(uint32_t mask) override;
  // An operator of the workspace is about to be deleted: the tree lets go of its entries at
  // once (FreeOperatorEntries: whoever keeps them, or its channels and keys, lets go first),
  // and is rebuilt with the next notifications delivered, whatever they carry, since the
  // deletion's own may have been dropped while sending was suspended.
  void OperatorGoing(ZPOperator* op);
  // A channel of an operator of the workspace is about to be freed on its own: the tree lets
  // go of its entries at once (FreeChannelEntries), and is rebuilt as after OperatorGoing.
  void ChannelGoing(const ChannelHeader* channel);
  // The keys of a channel are about to be freed or replaced: whoever keeps them lets go.
  void KeysGoing(const ChannelHeader* channel);
  // A channel was hidden or shown: the tree, which leaves hidden channels out, is rebuilt with
  // the next notifications delivered, whatever they carry (hiding is told as a change of
  // values, not of structure).
  void ChannelShownChanged();
  // Rebuilds the tree, marks the root list valid, fires the tree's hook and the root-list
  // hook, then runs a pending name validation.
  void UpdateRootList();
  // The same rebuild, without the valid state and the pending validation.
  void BuildRootList();
  // Fills the tree section by section.
  void TraverseTree(ZPChannelListBuilder& builder);
  ZPFoldEntryList* RequestRootList() const { return tree_; }
  void AttachRootListObs(KWCObserverBase& observer) { rootListHook_.AttachObserver(&observer); }

  ZPFoldEntryList* GetTree() const { return tree_; }
  ZPChannelListBuilder* GetBuilder() const { return builder_; }
  ZPRenderInfo* GetRenderInfo() const { return renderInfo_.get(); }
  ZPChannelFilterPresets* GetChannelFilterPresets() const { return filterPresets_.get(); }

  // A channel was renamed from `oldName`: the expressions that read it are rewritten, through
  // the dependency nodes of the channel's entry, its following siblings and their subtrees.
  // Nothing when `oldName` is the channel's current name. The rename hook fires first, with
  // the channel and the old name available.
  void RefreshExpressionsForRename(ChannelHeader* channel, const char* oldName);
  KWCHook& GetRenameHook() { return renameHook_; }
  ChannelHeader* GetRenamedChannel() const { return renamedChannel_; }
  const std::string& GetRenamedFrom() const { return renamedFrom_; }

  // Every operator of the workspace (ZPOperatorLink nodes), and the root references
  // (ZPReferenceLink input links) in the order of the tree's top-level branches.
  List& GetOperatorList() { return operators_; }
  List& GetRootList() { return roots_; }
  void AddOperator(ZPOperator* op);

  // The metrics the opened workspace file gave for its first root. They change nothing in the
  // workspace; a save writes them back while the first root is an operator whose kind is not
  // installed, since such an operator cannot say what it makes.
  const std::optional<ZPRootMetrics>& GetFileRootMetrics() const { return fileRootMetrics_; }
  void SetFileRootMetrics(const ZPRootMetrics& metrics) { fileRootMetrics_ = metrics; }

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

  // Unique-name validation; the workspace loader turns it off for the length of a load.
  void SetNamesValidationEnable(int32_t on);
  int32_t IsNamesValidationEnabled() const { return namesValidation_; }
  // Runs the unique-name validation over the tree now.
  void ValidateUniqueNames(int32_t mode);
  // While validation is enabled: a validation runs after the next rebuild, with the first
  // non-zero mode asked for since the last one.
  void ValidateUniqueNamesOnNextRebuild(int32_t mode);
  int32_t IsUniqueNameValidationPending() const { return validateNames_; }
  int32_t GetUniqueNameValidationMode() const { return validateMode_; }
  // How many validations ran, for the tree-editing code and tests.
  int32_t GetUniqueNameValidationCount() const { return validations_; }

 private:
  void RebuildTree();

  ZPFoldEntryList* tree_;
  ZPChannelListBuilder* builder_;
  KWCHook renameHook_;
  ChannelHeader* renamedChannel_ = nullptr;
  std::string renamedFrom_;
  List operators_;
  List roots_;
  ZPErrorLog scriptLoadingLog_;
  ZPErrorLog expressionLog_;
  std::unique_ptr<ZPRenderInfo> renderInfo_;
  std::optional<ZPRootMetrics> fileRootMetrics_;
  int32_t namesValidation_ = 0;
  RootListHook rootListHook_;
  int32_t validateNames_ = 0;
  int32_t validateMode_ = 0;
  int32_t validations_ = 0;
  // An operator went since the last rebuild.
  bool rebuildPending_ = false;
  // Set while the workspace deletes its own operators: no rebuild follows those.
  bool closing_ = false;
  std::unique_ptr<ZPChannelFilterPresets> filterPresets_;
};
