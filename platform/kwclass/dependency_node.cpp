#include "platform/kwclass/dependency_node.h"

#include <algorithm>
#include <unordered_set>

namespace {

void Erase(std::vector<KWCDependencyNode*>& nodes, const KWCDependencyNode* node) {
  nodes.erase(std::remove(nodes.begin(), nodes.end(), node), nodes.end());
}

bool Contains(const std::vector<KWCDependencyNode*>& nodes, const KWCDependencyNode* node) {
  return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

}  // namespace

// One running FireNotifications. Frames of nested firings are chained, so the destructor can
// tell every one of them to stop touching the node.
struct KWCDependencyNode::Firing {
  explicit Firing(KWCDependencyNode* node) : node(node), outer(node->firing_) {
    node->firing_ = this;
  }
  ~Firing() {
    if (!destroyed) node->firing_ = outer;
  }
  Firing(const Firing&) = delete;
  Firing& operator=(const Firing&) = delete;

  KWCDependencyNode* node;
  Firing* outer;
  bool destroyed = false;
};

std::mutex& KWCDependencyNode::GraphMutex() {
  static std::mutex mutex;
  return mutex;
}

KWCDependencyNode::~KWCDependencyNode() {
  for (Firing* frame = firing_; frame; frame = frame->outer) frame->destroyed = true;
  std::lock_guard lock(GraphMutex());
  for (KWCDependencyNode* source : dependencies_) {
    Erase(source->dependents_, this);
    ++source->departures_;
  }
  for (KWCDependencyNode* dependent : dependents_) Erase(dependent->dependencies_, this);
  dependencies_.clear();
  dependents_.clear();
}

bool KWCDependencyNode::AddDependency(KWCDependencyNode* source) {
  std::lock_guard lock(GraphMutex());
  return AddDependencyLocked(source);
}

bool KWCDependencyNode::AddDependencyLocked(KWCDependencyNode* source) {
  if (!source || source == this) return false;
  if (DependsOnLocked(source)) return true;
  // The new edge closes a cycle when this node is already reachable from the source.
  if (source->ReachesLocked(this)) return false;
  dependencies_.push_back(source);
  source->dependents_.push_back(this);
  return true;
}

void KWCDependencyNode::RemoveDependency(KWCDependencyNode* source) {
  std::lock_guard lock(GraphMutex());
  RemoveDependencyLocked(source);
}

void KWCDependencyNode::RemoveDependencyLocked(KWCDependencyNode* source) {
  if (!source || !DependsOnLocked(source)) return;
  Erase(dependencies_, source);
  Erase(source->dependents_, this);
  ++source->departures_;
}

void KWCDependencyNode::RemoveAllDependencies() {
  std::lock_guard lock(GraphMutex());
  while (!dependencies_.empty()) RemoveDependencyLocked(dependencies_.back());
}

bool KWCDependencyNode::DependsOn(const KWCDependencyNode* source) const {
  std::lock_guard lock(GraphMutex());
  return DependsOnLocked(source);
}

bool KWCDependencyNode::DependsOnLocked(const KWCDependencyNode* source) const {
  return std::find(dependencies_.begin(), dependencies_.end(), source) != dependencies_.end();
}

bool KWCDependencyNode::Reaches(const KWCDependencyNode* other) const {
  std::lock_guard lock(GraphMutex());
  return ReachesLocked(other);
}

bool KWCDependencyNode::ReachesLocked(const KWCDependencyNode* other) const {
  std::vector<const KWCDependencyNode*> pending{this};
  std::unordered_set<const KWCDependencyNode*> seen{this};
  while (!pending.empty()) {
    const KWCDependencyNode* node = pending.back();
    pending.pop_back();
    if (node == other) return true;
    for (const KWCDependencyNode* next : node->dependencies_) {
      if (seen.insert(next).second) pending.push_back(next);
    }
  }
  return false;
}

std::vector<KWCDependencyNode*> KWCDependencyNode::GetDependencies() const {
  std::lock_guard lock(GraphMutex());
  return dependencies_;
}

size_t KWCDependencyNode::GetDependentCount() const {
  std::lock_guard lock(GraphMutex());
  return dependents_.size();
}

void KWCDependencyNode::FireNotifications() {
  Firing frame(this);
  KWCHook::FireNotifications();
  if (frame.destroyed) return;
  std::vector<KWCDependencyNode*> dependents;
  uint64_t departures;
  {
    std::lock_guard lock(GraphMutex());
    if (dependents_.empty()) return;
    dependents = dependents_;
    departures = departures_;
  }
  for (KWCDependencyNode* dependent : dependents) {
    {
      // A dependent that left since the copy (its edge dropped, or the node destroyed by an
      // earlier callback) is not called. Only the main thread destroys nodes, and it is the
      // one firing: a dependent found here stays alive until it is called.
      std::lock_guard lock(GraphMutex());
      if (departures_ != departures && !Contains(dependents_, dependent)) continue;
    }
    dependent->Notify(this);
    if (frame.destroyed) return;
  }
}
