#include "document/workspace.h"

#include <cstring>
#include <string_view>

#include "channels/channel_folder.h"
#include "channels/channel_graph_node.h"
#include "channels/channel_header.h"
#include "channels/channel_list_builder.h"
#include "channels/script_engine.h"
#include "document/channel_filter_presets.h"
#include "document/fold_entry_list.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/render_info.h"
#include "document/render_process_desc.h"
#include "document/script_manager.h"
#include "document/unique_names.h"
#include "platform/kw/merge_freed_memory.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/kwclass/kw_string.h"

namespace {

// A name as it stands inside a script string.
std::string EscapeForScript(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Where a path component may end inside a script: at a separator, at the string's quote or at
// the end. A backslash starts an escape that belongs to the name.
bool EndsComponent(const std::string& text, size_t at) {
  return at >= text.size() || text[at] == '/' || text[at] == '"' || text[at] == '\'';
}

bool StartsComponent(const std::string& text, size_t at) {
  if (at == 0) return true;
  const char c = text[at - 1];
  if (c != '/' && c != '"' && c != '\'') return false;
  // An escaped separator is part of the name before it.
  return at < 2 || text[at - 2] != '\\';
}

// Positions of `pattern` as a whole path component: it must end at a component's end, and
// begin at a component's start unless it brings its own separator.
size_t FindComponent(const std::string& text, const std::string& pattern, size_t from,
                     bool checkStart) {
  if (pattern.empty()) return std::string::npos;
  for (size_t at = text.find(pattern, from); at != std::string::npos;
       at = text.find(pattern, at + 1)) {
    if (!EndsComponent(text, at + pattern.size())) continue;
    if (checkStart && !StartsComponent(text, at)) continue;
    return at;
  }
  return std::string::npos;
}

std::string ReplaceComponents(const std::string& text, const std::string& pattern,
                              const std::string& replacement, bool checkStart) {
  std::string out;
  size_t from = 0;
  for (size_t at = FindComponent(text, pattern, 0, checkStart); at != std::string::npos;
       at = FindComponent(text, pattern, from, checkStart)) {
    out.append(text, from, at - from);
    out += replacement;
    from = at + pattern.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

// Every `pattern` that opens a script string (right after its unescaped opening quote) becomes
// `replacement`.
std::string ReplacePathStarts(const std::string& text, const std::string& pattern,
                              const std::string& replacement) {
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(pattern); at != std::string::npos;
       at = text.find(pattern, at + 1)) {
    if (at < from || at == 0 || (text[at - 1] != '"' && text[at - 1] != '\''))
      continue;
    if (at >= 2 && text[at - 2] == '\\') continue;
    out.append(text, from, at - from);
    out += replacement;
    from = at + pattern.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

// The branch form of a path to an operator: "Branch '<shown name>'/<name>".
std::string BranchPath(const char* name) {
  const std::string shown = ZPFoldEntryList::BranchEntryName(name);
  return EscapeForScript(shown) + "/" + EscapeForScript(name ? name : "");
}

// Every dependency node of the channels from `entry` on (its following siblings too) and of
// their subtrees fires with the updater, so each expression reading them is rewritten.
void FireWithUpdater(ZPFoldEntry* entry, ZPExpressionUpdater& updater) {
  for (ZPFoldEntry* e = entry; e; e = e->GetNext()) {
    ChannelHeader* channel = e->GetChannel();
    if (ZPChannelGraphNode* node = channel ? channel->GetDependencyNode() : nullptr) {
      node->SetUpdater(&updater);
      node->FireNotifications();
      node->SetUpdater(nullptr);
    }
    FireWithUpdater(e->GetFirstChild(), updater);
  }
}

}  // namespace

// ---- The rename updater ----

RenameChannelExpUpdater::RenameChannelExpUpdater(ChannelHeader* channel, const char* oldName,
                                                 const char* newName, bool operatorRename)
    : ZPExpressionUpdater(channel),
      oldName_(EscapeForScript(oldName ? oldName : "")),
      newName_(EscapeForScript(newName ? newName : "")),
      oldBranch_(BranchPath(oldName)),
      newBranch_(BranchPath(newName)),
      operatorRename_(operatorRename) {}

void RenameChannelExpUpdater::Update(ChannelHeader*, ZPExpression* expression) {
  if (!expression) return;
  KWCString script;
  expression->GetScript(script);
  const std::string before(script.View());
  const std::string after = Rewrite(before);
  if (!after.empty() && after != before) expression->SetScript(KWCString(std::string_view(after)));
}

std::string RenameChannelExpUpdater::Rewrite(const std::string& script) {
  if (oldName_.empty()) return script;
  // A path may leave out the branch and start at the operator ("Old/x"): the tree's lookup
  // takes a branch's first child by its name alone, so that form names the operator too.
  const std::string oldStart = oldName_ + "/";
  const std::string newStart = newName_ + "/";
  if (operatorRename_ && FindComponent(script, oldBranch_, 0, true) != std::string::npos)
    return ReplacePathStarts(ReplaceComponents(script, oldBranch_, newBranch_, true), oldStart,
                             newStart);
  const std::string slashed = "/" + oldName_;
  if (FindComponent(script, slashed, 0, false) != std::string::npos) {
    operatorRename_ = false;
    return ReplaceComponents(script, slashed, "/" + newName_, false);
  }
  if (operatorRename_) return ReplacePathStarts(script, oldStart, newStart);
  // A path relative to the channel's own operator: its first component.
  const std::string head = oldName_.substr(0, oldName_.find('/'));
  if (FindComponent(script, head, 0, true) == std::string::npos) return script;
  const size_t slash = newName_.find('/');
  const std::string replacement =
      slash == std::string::npos ? newName_ : newName_.substr(slash + 1);
  return ReplaceComponents(script, head, replacement, true);
}

// ---- The workspace ----

ZPWorkspace::ZPWorkspace(ZPFoldEntryList* tree, ZPChannelListBuilder* builder)
    : ZPNotificationHandler(nullptr, kNotifyPriorityWorkspace), tree_(tree), builder_(builder) {
  ZPRenderProcessDesc* renderProcess = ZPRenderProcessDesc::GetRenderProcess();
  if (!renderProcess)
    throw KWAssertFail(__FILE__, __LINE__, "a workspace needs a render-process descriptor");
  renderInfo_.reset(renderProcess->CreateRenderInfo());
  ZPScriptManager* manager = ZPScriptManager::GetManager();
  if (ZPScriptEngine* engine = manager ? manager->GetScriptEngine() : nullptr)
    rootListHook_.AttachObserver(&engine->GetRootListObserver());
  filterPresets_.reset(new ZPChannelFilterPresets());
  SetNamesValidationEnable(1);
}

ZPWorkspace::~ZPWorkspace() {
  closing_ = true;
  SetNamesValidationEnable(0);
  // No expression may read the operators while they go.
  SetRootListValid(false);
  while (!List_Empty(&roots_))
    ZPOperatorReference::FromLink(roots_.lh_Head.ln_Succ)->FreeBranch(nullptr);
  // Operators used by nothing, or only by each other, are left: unhook their edges first so
  // that no deletion walks into an operator already freed.
  for (MinNode* n = operators_.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
    ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
    while (!List_Empty(&op->GetInputs()))
      ZPOperatorReference::FromLink(op->GetInputs().lh_Head.ln_Succ)->RemoveAndDelete();
  }
  while (!List_Empty(&operators_))
    static_cast<ZPOperatorLink*>(operators_.lh_Head.ln_Succ)->op->DeleteThis();
  renderInfo_.reset();
  filterPresets_.reset();
  // The operators' many small blocks go back to the allocator as a few large ones, so that the
  // next workspace's records are cut from them in order (see MergeFreedMemoryKW).
  MergeFreedMemoryKW();
}

void ZPWorkspace::SetRootListValid(bool valid) {
  rootListHook_.SetValid(valid);
  rootListHook_.FireNotifications();
}

void ZPWorkspace::AddOperator(ZPOperator* op) {
  if (!op) return;
  Remove(op->GetWorkspaceLink());
  op->GetWorkspaceLink()->op = op;
  op->GetWorkspaceLink()->workspace = this;
  AddTail(&operators_, op->GetWorkspaceLink());
}

void ZPWorkspace::Notification(uint32_t mask) {
  if ((mask & (kNotifyChannelStructure | kNotifyConnections)) || rebuildPending_)
    UpdateRootList();
}

void ZPWorkspace::OperatorGoing(ZPOperator* op) {
  if (!op) return;
  if (tree_) tree_->FreeOperatorEntries(op);
  if (!closing_) rebuildPending_ = true;
}

void ZPWorkspace::ChannelGoing(const ChannelHeader* channel) {
  if (!channel) return;
  if (tree_) tree_->FreeChannelEntries(channel);
  if (!closing_) rebuildPending_ = true;
}

void ZPWorkspace::ChannelShownChanged() {
  if (!closing_) rebuildPending_ = true;
}

void ZPWorkspace::KeysGoing(const ChannelHeader* channel) {
  if (channel && tree_) tree_->KeysGoing(channel);
}

void ZPWorkspace::RebuildTree() {
  rebuildPending_ = false;
  if (!tree_ || !builder_) return;
  // Expressions on other threads read entries while they name their channels: none may see
  // the tree half rebuilt or an entry being freed.
  ZPFoldEntryList::WriteLock lock(*tree_);
  tree_->SaveState();
  TraverseTree(*builder_);
  tree_->FinishRebuild();
}

void ZPWorkspace::UpdateRootList() {
  rootListHook_.SetValid(true);
  RebuildTree();
  if (tree_) tree_->GetHook().FireNotifications();
  rootListHook_.FireNotifications();
  if (!validateNames_) return;
  const int32_t mode = validateMode_;
  validateNames_ = 0;
  validateMode_ = 0;
  ValidateUniqueNames(mode);
}

void ZPWorkspace::BuildRootList() {
  RebuildTree();
  if (tree_) tree_->GetHook().FireNotifications();
  rootListHook_.FireNotifications();
}

void ZPWorkspace::TraverseTree(ZPChannelListBuilder& builder) {
  using Section = ZPChannelListBuilder::Section;
  // A chain of operators may never be longer than the workspace has operators: a broken chain
  // that loops stops there.
  const int32_t maxSteps = List_Entries(&operators_);
  for (Section* section = builder.GetFirstSection(); section; section = builder.GetNextSection()) {
    ChannelHeader* heading = section->GetSectionChannel();
    const int32_t kind = section->GetSectionType();
    if (kind == 1 || kind == 3) {
      for (MinNode* n = roots_.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
        ZPOperatorReference* root = ZPOperatorReference::FromLink(n);
        if (builder.ExcludeFromCurrentSection(root)) continue;
        EntryNode* entry =
            heading ? builder.AddFoldEntry(heading, nullptr, nullptr, 0, 0) : nullptr;
        EntryNode* parent = nullptr;
        if (kind == 3) {
          parent = builder.AddFoldEntry(builder.GetBranchFolder(), entry, root, 0, 1);
          if (!parent) continue;
        }
        ZPOperatorReference* reference = root;
        for (int32_t step = 0; reference && step < maxSteps; ++step) {
          ZPOperator* op = reference->GetOperator();
          if (!op) break;
          op->BuildChannelHierarchy(&builder, parent, reference);
          reference = op->GetNextOperator();
        }
      }
    } else if (kind == 2 || kind == 4) {
      for (MinNode* n = operators_.lh_Tail.ln_Pred; n->ln_Pred; n = n->ln_Pred) {
        ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
        if (!op || builder.ExcludeFromCurrentSection(op)) continue;
        ZPOperatorReference* user = nullptr;
        for (MinNode* r = op->GetReferences().lh_Head.ln_Succ; r->ln_Succ; r = r->ln_Succ) {
          ZPOperatorReference* reference = ZPOperatorReference::FromLink(r);
          if (reference && reference->GetParent()) {
            user = reference;
            break;
          }
        }
        EntryNode* entry =
            heading ? builder.AddFoldEntry(heading, nullptr, nullptr, 0, 0) : nullptr;
        EntryNode* parent = entry;
        if (kind == 4) {
          parent = builder.AddFoldEntry(builder.GetBranchFolder(), entry, user, 0, 1);
          if (!parent) continue;
        }
        op->BuildChannelHierarchy(&builder, parent, user);
      }
    } else {
      section->AddSectionItems(builder);
    }
  }
}

void ZPWorkspace::RefreshExpressionsForRename(ChannelHeader* channel, const char* oldName) {
  if (!channel) return;
  const char* newName = channel->GetName() ? channel->GetName() : "";
  if (!oldName || std::strcmp(oldName, newName) == 0) return;
  renamedChannel_ = channel;
  renamedFrom_ = oldName;
  renameHook_.FireNotifications();
  ZPFoldEntry* entry = tree_ ? tree_->FindEntry(channel, 0, nullptr, nullptr) : nullptr;
  if (!entry) return;
  RenameChannelExpUpdater updater(channel, oldName, newName, channel->GetParent() == nullptr);
  FireWithUpdater(entry, updater);
}

void ZPWorkspace::SetNamesValidationEnable(int32_t on) {
  namesValidation_ = on ? 1 : 0;
  ChannelHeader::SetNamesValidationEnable(on != 0);
}

// The names are made unique by the tree's editing operations; here the request is counted.
void ZPWorkspace::ValidateUniqueNames(int32_t mode) {
  ++validations_;
  ValidateUniqueNamesZP(*this, mode);
}

void ZPWorkspace::ValidateUniqueNamesOnNextRebuild(int32_t mode) {
  if (!namesValidation_) return;
  if (!validateNames_ || validateMode_ == 0) validateMode_ = mode;
  validateNames_ = 1;
}
