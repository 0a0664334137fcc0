#include "channels/channel_graph_node.h"

#include <new>
#include <string>

#include "channels/channel_engine.h"
#include "channels/channel_header.h"
#include "channels/channel_path.h"
#include "channels/script_engine.h"
#include "core/error_log.h"
#include "core/services.h"
#include "document/fold_entry_list.h"
#include "document/operator.h"
#include "document/script_manager.h"
#include "document/workspace.h"

namespace {

// One log serves every node; evaluations on several threads may report at once.
std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

ZPErrorLog* ExpressionLog() {
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  return workspace ? &workspace->GetExpressionErrorLog() : nullptr;
}

ZPScriptEngine* HostScriptEngine() {
  ZPScriptManager* manager = ZPScriptManager::GetManager();
  return manager ? manager->GetScriptEngine() : nullptr;
}

// An expression leaves its channel before it is deleted, so that its destructor's change
// handling never evaluates it.
void DeleteExpression(std::unique_ptr<ZPExpression>& expression) {
  std::unique_ptr<ZPExpression> old = std::move(expression);
  old.reset();
}

}  // namespace

// ---- The node ----

ZPChannelGraphNode::~ZPChannelGraphNode() { ClearLoggedError(); }

const char* ZPChannelGraphNode::GetSourceName() {
  std::lock_guard lock(nameMutex_);
  std::string name;
  // The channel's path in the workspace tree; a channel the tree does not show is named by
  // its operator and its path below the operator. The path itself is read anew each time, so
  // renames show at once.
  // The main thread may be rebuilding the tree: the entry is found and its path read under
  // the tree's read lock, and the kept entry is used only while the shape stamp, read under
  // the same lock, says it is still in the tree.
  if (ZPFoldEntryList* tree = RootListZP()) {
    ZPFoldEntryList::ReadLock lock(*tree);
    if (tree != entryTree_ || tree->GetShapeStamp() != entryStamp_) {
      entryTree_ = tree;
      entryStamp_ = tree->GetShapeStamp();
      entry_ = tree->FindEntry(channel_, 0, nullptr, nullptr);
    }
    if (entry_) {
      KWCString path;
      tree->GetAbsolutePathName(entry_, path, 1);
      name = path.View();
    }
  }
  if (name.empty()) {
    KWCString path;
    GetPathFromChannel(path, nullptr, channel_, 0);
    if (ZPOperator* op = channel_->GetOperator()) {
      if (ChannelHeader* root = op->RootChannel(); root && root->GetName()) name = root->GetName();
    }
    name += path.View();
  }
  // Evaluations on other threads may be reading the text: it changes only with the name.
  if (name_.View() != name) name_ = KWCString(std::string_view(name));
  return name_.Get();
}

void ZPChannelGraphNode::ReportError(const KWCString& message) {
  std::lock_guard lock(LogMutex());
  ZPErrorLog* log = ExpressionLog();
  if (!log) return;
  // A repeat keeps its entry: the log drops repeats, so a new id would name nothing.
  const uint32_t logged = errorId_.load();
  if (logged && errorText_ == message) return;
  const uint32_t id = log->LogError(message, ZPErrorLog::kWarning, 1);
  if (logged && logged != id) log->ClearError(logged);
  errorId_.store(id);
  errorText_ = message;
}

void ZPChannelGraphNode::ExpressionChanged(const KWCString&) { ClearLoggedError(); }

void ZPChannelGraphNode::ClearLoggedError() {
  if (!errorId_.load()) return;
  std::lock_guard lock(LogMutex());
  const uint32_t logged = errorId_.load();
  if (!logged) return;
  if (ZPErrorLog* log = ExpressionLog()) log->ClearError(logged);
  errorId_.store(0);
  errorText_.Reset();
}

uint32_t ZPChannelGraphNode::GetLoggedErrorID() const {
  std::lock_guard lock(LogMutex());
  return errorId_.load();
}

void ZPChannelGraphNode::Notify(KWCHook* hook) {
  auto* firing = dynamic_cast<ZPChannelGraphNode*>(hook);
  if (!firing) return;
  if (ZPExpressionUpdater* updater = firing->GetUpdater()) {
    if (ZPExpression* expression = channel_->GetExpression()) updater->Update(channel_, expression);
  }
  ZPOperator* op = channel_->GetOperator();
  if (!op) return;
  // At the time manager's time: the timeline's frame is a percentage while its graph shows a
  // normalised-time channel.
  UpdateChannelGen(channel_, CurrentFrameZP());
  op->ChannelChanged(channel_, 0);
}

bool ZPChannelGraphNode::AddDependency(ChannelHeader* source) {
  if (!source || source == channel_) return false;
  // Found (or made) and linked under one hold: the main thread may be deleting the source's
  // node, which it takes out of the slot under the same lock first.
  std::lock_guard lock(GraphMutex());
  ZPChannelGraphNode* node = source->graphNode.GetOrCreateLocked(source);
  return node && AddDependencyLocked(node);
}

// ---- The channel's side ----

void ChannelGraphNodeSlot::reset() {
  // Most channels never had a node: their deletion takes no lock.
  if (get()) reset(nullptr);
}

void ChannelGraphNodeSlot::reset(std::unique_ptr<ZPChannelGraphNode> node) {
  std::unique_ptr<ZPChannelGraphNode> old;
  {
    std::lock_guard lock(KWCDependencyNode::GraphMutex());
    old.reset(node_.exchange(node.release(), std::memory_order_acq_rel));
  }
  // Out of the slot, so no other thread can find it any more; its destructor drops its edges
  // under the lock again.
  old.reset();
}

ZPChannelGraphNode* ChannelGraphNodeSlot::GetOrCreateLocked(ChannelHeader* channel) {
  if (ZPChannelGraphNode* node = get()) return node;
  ZPChannelGraphNode* made = new (std::nothrow) ZPChannelGraphNode(channel);
  node_.store(made, std::memory_order_release);
  return made;
}

ZPChannelGraphNode* ChannelHeader::CreateGraphNode() {
  if (ZPChannelGraphNode* node = graphNode.get()) return node;
  std::lock_guard lock(KWCDependencyNode::GraphMutex());
  return graphNode.GetOrCreateLocked(this);
}

int32_t ChannelHeader::CreateExpression(const KWCString* script) {
  ZPChannelGraphNode* node = CreateGraphNode();
  if (!node) return 0;
  std::unique_ptr<ZPExpression> fresh(new (std::nothrow) ZPExpression(HostScriptEngine(), node));
  if (!fresh) return 0;
  DeleteExpression(expression);
  expression = std::move(fresh);
  Put2(kUsesExpression, 1);
  expression->SetScript(KWCString());
  if (script) expression->SetScript(*script);
  Touch();
  FireExpressionCreatedNotification();
  return 1;
}

int32_t ChannelHeader::CopyExpression(const ZPExpression& source) {
  if (expression) {
    DeleteExpression(expression);
  } else {
    FireExpressionCreatedNotification();
  }
  ZPChannelGraphNode* node = CreateGraphNode();
  if (!node) return 0;
  expression.reset(new (std::nothrow) ZPExpression(source, node));
  Touch();
  return expression ? 1 : 0;
}

void ChannelHeader::RemoveExpression() {
  Put2(kUsesExpression, 0);
  if (!expression) return;
  DeleteExpression(expression);
  graphNode.reset();
  Touch();
  FireExpressionDeletedNotification();
}

void ChannelHeader::SetUsesExpression(int32_t on) {
  Put2(kUsesExpression, on);
  if (!expression) return;
  KWCString script;
  expression->GetScript(script);
  expression->SetScript(script);
  Touch();
}

int32_t ChannelHeader::ConvertExpressionIntoKeyframes() { return 0; }
