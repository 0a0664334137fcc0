#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "channels/expression.h"
#include "platform/kwclass/dependency_node.h"
#include "platform/kwclass/kw_string.h"

class ZPFoldEntry;
class ZPFoldEntryList;

class ChannelHeader;

// A channel's node in the dependency graph between expressions, and its expression's error
// handler. A channel whose expression reads another channel observes that channel's node;
// when the read channel changes, its node fires and the reading channel is refreshed and its
// operator told. The channel header owns the node.
//
// Errors go to the current workspace's expression error log, one remembered entry per node.
// The main thread fires the nodes and deletes them. Edges are added on the engine thread, also
// for evaluations a render thread issued while the main thread goes on editing and firing the
// graph: edge edits hold the graph's lock (KWCDependencyNode). The error handler part may be
// called from the threads that evaluate.
class ZPChannelGraphNode : public KWCDependencyNode, public ZPExpression::ErrorHandler {
 public:
  explicit ZPChannelGraphNode(ChannelHeader* channel) : channel_(channel) {}
  ZPChannelGraphNode(const ZPChannelGraphNode&) = delete;
  ZPChannelGraphNode& operator=(const ZPChannelGraphNode&) = delete;
  // Clears the logged error; the dependency node drops its edges.
  ~ZPChannelGraphNode() override;

  // The operator's name and the channel's absolute path.
  const char* GetSourceName() override;
  // Logs the message as a shown, persistent error in place of the one logged before.
  void ReportError(const KWCString& message) override;
  // Clears the logged error.
  void ExpressionChanged(const KWCString& text) override;
  ChannelHeader* GetOriginatorChannel() const override { return channel_; }

  // A node this one observes has fired.
  void Notify(KWCHook* hook) override;

  // This channel's expression reads `source`: observe its node (made when missing). False when
  // the edge is refused (null, the channel itself, or a cycle). Any thread.
  bool AddDependency(ChannelHeader* source);
  using KWCDependencyNode::AddDependency;

  // Carried while a rename is fired to the observers; null otherwise.
  ZPExpressionUpdater* GetUpdater() const { return updater_; }
  void SetUpdater(ZPExpressionUpdater* updater) { updater_ = updater; }

  uint32_t GetLoggedErrorID() const;

 private:
  void ClearLoggedError();

  ChannelHeader* channel_;
  ZPExpressionUpdater* updater_ = nullptr;
  std::mutex nameMutex_;
  KWCString name_;  // rewritten only when the name changed, under nameMutex_
  // The tree entry last found for the channel (under nameMutex_): finding it walks the whole
  // tree, so it is kept while the tree keeps its shape.
  const ZPFoldEntryList* entryTree_ = nullptr;
  uint64_t entryStamp_ = 0;
  ZPFoldEntry* entry_ = nullptr;
  // Written under the log mutex; read without it only to skip that mutex when nothing is
  // logged, which is every evaluation that succeeds.
  std::atomic<uint32_t> errorId_{0};
  KWCString errorText_;
};
