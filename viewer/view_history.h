#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "core/class_id.h"
#include "document/route_desc.h"

class ZPViewDescriptor;
class ZPViewManager;

// What one viewer pane showed when a history entry was made: an operator through its route,
// or a view without route through its descriptor.
struct ZPViewHistoryPane {
  // The pane's position among the viewer panes in pane-index order (empty panes counted).
  int32_t paneNumber = 0;
  std::unique_ptr<ZPRouteDesc> route;
  // Not owned: descriptors live as long as the descriptor manager.
  ZPViewDescriptor* descriptor = nullptr;
};

// One step of the view history: what every viewer pane showed, the current operator and the
// monitors' pane layouts.
//
// Main thread only.
class ZPViewHistoryEntry {
 public:
  ZPViewHistoryEntry() = default;
  ZPViewHistoryEntry(const ZPViewHistoryEntry&) = delete;
  ZPViewHistoryEntry& operator=(const ZPViewHistoryEntry&) = delete;

  // Whether the entry can still show something: its current operator (when it had one)
  // exists, and a pane record has a descriptor or a route that resolves.
  bool IsRestorable() const;
  // Brings the entry's set-up back with recording suspended.
  void Restore(ZPViewManager& manager);

  std::vector<std::unique_ptr<ZPViewHistoryPane>> panes;
  std::unique_ptr<ZPRouteDesc> currentOperator;
  int32_t layouts[4] = {1, 1, 1, 1};
};

// Option words remembered for views of one operator class in one pane index. The class id
// (-1, -1) marks options read from a workspace, waiting for the next view made in the pane.
struct ZPViewOptionsBackup {
  ZPClassID id;
  std::unique_ptr<uint32_t[]> words;
  uint32_t count = 0;
};

inline const ZPClassID kPendingViewOptions{0xFFFFFFFFu, 0xFFFFFFFFu};

// The history's list and its cursor: `current` is the list's end while it is empty.
struct ZPViewHistory {
  using Entries = std::list<std::unique_ptr<ZPViewHistoryEntry>>;
  Entries entries;
  Entries::iterator current = entries.end();
};
