#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/kwclass/hook.h"

// A node of a dependency graph: a hook that nodes depending on it observe, and an observer of
// the nodes it depends on. Firing a node's hook tells its own observers and then every node
// that depends on it.
//
// Edges are kept on both sides, so the graph can be walked (to refuse a cycle) and no node is
// left pointing at one that is gone: destroying a node removes all its edges.
//
// Threads: nodes are fired and destroyed on the main thread. Edges may also be added and
// removed on other threads (an expression evaluated for a render records what it reads while
// the main thread edits and fires the graph), so every edge edit and walk holds the one graph
// lock, GraphMutex(). A firing copies the dependents under that lock and calls them without
// it: a dependent dropped after the copy is skipped at its turn, one added after it is first
// called by the next firing. No observer is ever called with the lock held, so an observer
// may edit the graph or wait for a thread that does.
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
  // A copy: the edges may change on another thread as soon as the lock is released.
  std::vector<KWCDependencyNode*> GetDependencies() const;
  size_t GetDependentCount() const;

  // Tells the hook's own observers, then the dependents, each with this node as the hook. As
  // with a plain hook, a callback may drop or destroy any node, add edges, fire again or
  // destroy this node: the firing then stops.
  void FireNotifications() override;

  // The lock of every edge of every graph (a cycle check walks across nodes).
  static std::mutex& GraphMutex();

 protected:
  // AddDependency for a caller that holds GraphMutex(), so that it can find or make `source`
  // under the same hold (a node another thread may delete is found only under the lock).
  bool AddDependencyLocked(KWCDependencyNode* source);

 private:
  struct Firing;

  void RemoveDependencyLocked(KWCDependencyNode* source);
  bool DependsOnLocked(const KWCDependencyNode* source) const;
  bool ReachesLocked(const KWCDependencyNode* other) const;

  // Under GraphMutex().
  std::vector<KWCDependencyNode*> dependencies_;  // the nodes this one observes
  std::vector<KWCDependencyNode*> dependents_;    // the nodes that observe this one
  // Advanced whenever a dependent leaves: a firing whose copy is not older than the last
  // departure need not look each dependent up again.
  uint64_t departures_ = 0;
  // Main thread: the innermost running FireNotifications, told when the node is destroyed.
  Firing* firing_ = nullptr;
};
