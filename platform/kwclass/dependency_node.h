#pragma once

#include <cstddef>
#include <vector>

#include "platform/kwclass/hook.h"

// A node of a dependency graph: a hook that nodes depending on it observe, and an observer of
// the nodes it depends on. Firing a node's hook tells every node that depends on it.
//
// Edges are kept on both sides, so the graph can be walked (to refuse a cycle) and no node is
// left pointing at one that is gone: destroying a node removes all its edges.
//
// Main thread only, like hooks and observers.
class KWCDependencyNode : public KWCHook, public KWCObserverBase {
 public:
  KWCDependencyNode() = default;
  KWCDependencyNode(const KWCDependencyNode&) = delete;
  KWCDependencyNode& operator=(const KWCDependencyNode&) = delete;
  ~KWCDependencyNode() override;

  // Makes this node depend on `source` (observe it). False for null, for the node itself and
  // for an edge that would close a cycle; true when the edge exists afterwards.
  bool AddDependency(KWCDependencyNode* source);
  void RemoveDependency(KWCDependencyNode* source);
  // Drops every edge to the nodes this one depends on; those that depend on it stay.
  void RemoveAllDependencies();

  bool DependsOn(const KWCDependencyNode* source) const;
  // True when `other` is this node or can be reached from it along dependencies.
  bool Reaches(const KWCDependencyNode* other) const;
  const std::vector<KWCDependencyNode*>& GetDependencies() const { return dependencies_; }
  size_t GetDependentCount() const { return dependents_.size(); }

 private:
  std::vector<KWCDependencyNode*> dependencies_;  // the nodes this one observes
  std::vector<KWCDependencyNode*> dependents_;    // the nodes that observe this one
};
