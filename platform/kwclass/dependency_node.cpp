#include "platform/kwclass/dependency_node.h"

#include <algorithm>
#include <unordered_set>

namespace {

void Erase(std::vector<KWCDependencyNode*>& nodes, const KWCDependencyNode* node) {
  nodes.erase(std::remove(nodes.begin(), nodes.end(), node), nodes.end());
}

}  // namespace

KWCDependencyNode::~KWCDependencyNode() {
  RemoveAllDependencies();
  while (!dependents_.empty()) dependents_.back()->RemoveDependency(this);
}

bool KWCDependencyNode::AddDependency(KWCDependencyNode* source) {
  if (!source || source == this) return false;
  if (DependsOn(source)) return true;
  // The new edge closes a cycle when this node is already reachable from the source.
  if (source->Reaches(this)) return false;
  dependencies_.push_back(source);
  source->dependents_.push_back(this);
  source->AttachObserver(this);
  return true;
}

void KWCDependencyNode::RemoveDependency(KWCDependencyNode* source) {
  if (!source || !DependsOn(source)) return;
  Erase(dependencies_, source);
  Erase(source->dependents_, this);
  source->DetachObserver(this);
}

void KWCDependencyNode::RemoveAllDependencies() {
  while (!dependencies_.empty()) RemoveDependency(dependencies_.back());
}

bool KWCDependencyNode::DependsOn(const KWCDependencyNode* source) const {
  return std::find(dependencies_.begin(), dependencies_.end(), source) != dependencies_.end();
}

bool KWCDependencyNode::Reaches(const KWCDependencyNode* other) const {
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
