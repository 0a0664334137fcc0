/*
 * Records what the viewer panes show as steps the user can walk back and forth through, and
 * remembers view options per pane index and operator class. AddHistoryEntry takes a snapshot
 * behind the cursor and prunes dead entries; Back and Forward move the cursor and replay the entry
 * there with recording suspended. Option words are stored from a view, then either suggested for a
 * route about to be shown or written back into a view. Both halves hold operators by route or
 * class id, so they must cope with operators that are gone.
 */
#include "viewer/view_history.h"

#include <algorithm>
#include <new>

#include "core/services.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "palettes/workspace_list_palette.h"
#include "timeline/timeline_palette.h"
#include "viewer/monitor_table.h"
#include "viewer/view.h"
#include "viewer/view_descriptor.h"
#include "viewer/view_manager.h"
#include "viewer/view_manager_internal.h"
#include "viewer/view_options.h"
#include "viewer/view_pane.h"

namespace {

using view_manager_internal::Send;

// Large enough for every view's options; the words are copied to an array of their count.
constexpr uint32_t kMaxOptionWords = 4096;

// A route can outlive its operator, so a non-null route alone does not prove there is something to
// show.
bool Resolves(const ZPRouteDesc* route) { return route && route->GetOperator(); }

// Null comes back for a null route and also when the allocation fails; callers treat both as no
// route.
std::unique_ptr<ZPRouteDesc> CopyRoute(const ZPRouteDesc* route) {
  return std::unique_ptr<ZPRouteDesc>(route ? new (std::nothrow) ZPRouteDesc(*route) : nullptr);
}

// Guards the indexing of optionsBackups_; a pane with index -1 has no list there.
bool ValidPaneIndex(const ZPViewPane* pane) {
  return pane && pane->GetIndex() >= 0 && pane->GetIndex() < kViewerPaneIndexes;
}

// The class the options of a view of `op` are remembered under; null without a descriptor.
const ZPOperatorDesc* OptionsClassOf(const ZPOperator* op) {
  return op ? op->GetOperatorDesc() : nullptr;
}

// Suspends history recording for its lifetime; a nested suspension is kept.
class SuspendedHistory {
 public:
  SuspendedHistory() : previous_(MonitorTableZP().historySuspended) {
    MonitorTableZP().historySuspended = 1;
  }
  ~SuspendedHistory() { MonitorTableZP().historySuspended = previous_; }
  // A copy would write the saved flag back a second time, at the wrong moment.
  SuspendedHistory(const SuspendedHistory&) = delete;
  SuspendedHistory& operator=(const SuspendedHistory&) = delete;

 private:
  int32_t previous_;
};

}  // namespace

// ---- Entries ----

bool ZPViewHistoryEntry::IsRestorable() const {
  // A lost current operator voids the whole entry, even if its panes could still be shown. An
  // entry made without a current operator passes this test.
  if (currentOperator && !Resolves(currentOperator.get()))
    return false;
  for (const auto& pane : panes)
    if (pane->descriptor || Resolves(pane->route.get()))
      return true;
  return false;
}

// The order matters: layouts come first because pane numbers count the panes that exist, then the
// panes' contents, and the current operator last, since showing operators in panes may change it.
void ZPViewHistoryEntry::Restore(ZPViewManager& manager) {
  SuspendedHistory suspended;
  // SetupPanes ignores a monitor beyond the configured count.
  for (int32_t monitor = 0; monitor < 4; ++monitor)
    if (ZPViewManager::GetViewPaneMode(monitor) != layouts[monitor])
      manager.SetupPanes(layouts[monitor], monitor);
  for (const auto& record : panes) {
    ZPViewPane* pane = manager.GetViewerPane(record->paneNumber);
    if (!pane)
      continue;
    // A record whose operator is gone and that has no descriptor leaves the pane as it is.
    if (Resolves(record->route.get()))
      manager.ShowOperatorInPane(record->route.get(), pane, 0, 1, false);
    else if (record->descriptor)
      manager.ShowViewInPane(record->descriptor, pane);
  }
  // The current operator may be replaced by the calls above: work on a copy.
  std::unique_ptr<ZPRouteDesc> route = CopyRoute(currentOperator.get());
  manager.SetCurrentOperator(route.get(), nullptr);
  if (!Resolves(route.get()))
    return;
  if (WSListPalette* list = manager.GetWorkspaceListPalette())
    list->RevealOperator(route.get());
  if (TLTimelinePalette* timeline = manager.GetTimelinePalette())
    timeline->ShowOperatorChannels(route.get(), nullptr, 0);
}

// ---- The manager's history ----

void ZPViewManager::AddHistoryEntry() {
  if (MonitorTableZP().historySuspended)
    return;
  auto entry = std::make_unique<ZPViewHistoryEntry>();
  entry->currentOperator = CopyRoute(currentOperator_.get());
  for (int32_t monitor = 0; monitor < 4; ++monitor)
    entry->layouts[monitor] = GetViewPaneMode(monitor);
  int32_t number = 0;
  for (int32_t index = 0; index < kViewerPaneIndexes; ++index) {
    ZPViewPane* pane = ViewerPaneAt(index);
    if (!pane)
      continue;
    // Empty panes use up a number too, matching how GetViewerPane counts: panes at indexes 0, 1
    // and 4 get 0, 1 and 2 even if the second is empty.
    const int32_t paneNumber = number++;
    ZPView* view = pane->GetView();
    if (!view)
      continue;
    auto record = std::make_unique<ZPViewHistoryPane>();
    record->paneNumber = paneNumber;
    if (view->GetRoute())
      record->route = CopyRoute(view->GetRoute());
    else
      record->descriptor = view->GetDescriptor();
    entry->panes.push_back(std::move(record));
  }

  auto& entries = history_.entries;
  // A new step discards those ahead of the cursor: with A, B, C and the cursor on B, adding D
  // leaves A, B, D. The end iterator has no successor, so that case only appends.
  if (history_.current != entries.end()) {
    entries.erase(std::next(history_.current), entries.end());
    history_.current = entries.insert(entries.end(), std::move(entry));
  } else {
    history_.current = entries.insert(entries.end(), std::move(entry));
  }
  // The new entry may itself be dropped, for instance when no pane has a view; the cursor then
  // falls back to an earlier one.
  PruneHistory();
  Send(kNotifyGeneralState);
}

// Drops entries that can no longer be restored, in one pass. With A, B, C, the cursor on C and
// only A restorable, B is erased, then the cursor moves to A and C is erased.
void ZPViewManager::PruneHistory() {
  auto& entries = history_.entries;
  auto kept = entries.end();  // the nearest kept entry before the current one
  bool pastCurrent = false;
  for (auto it = entries.begin(); it != entries.end();) {
    const bool isCurrent = it == history_.current;
    if ((*it)->IsRestorable()) {
      if (!pastCurrent && !isCurrent)
        kept = it;
      if (isCurrent)
        pastCurrent = true;
      ++it;
      continue;
    }
    // The cursor has to move before the erase, which invalidates iterators to the erased element
    // only.
    if (isCurrent) {
      // The current entry goes: the nearest kept earlier entry takes its place.
      history_.current = kept;
      pastCurrent = true;
    }
    it = entries.erase(it);
  }
}

void ZPViewManager::RestoreCurrentEntry() {
  if (history_.current == history_.entries.end())
    return;
  // Recording is suspended while it runs, so the entry stays where it is.
  ZPViewHistoryEntry& entry = **history_.current;
  entry.Restore(*this);
  // Notification updates the menus on this code.
  Send(kNotifyGeneralState);
}

void ZPViewManager::Back() {
  if (history_.entries.empty() || history_.current == history_.entries.end())
    return;
  // On the first entry the cursor stays and that entry is restored again.
  if (history_.current != history_.entries.begin())
    --history_.current;
  RestoreCurrentEntry();
}

void ZPViewManager::Forward() {
  if (history_.entries.empty() || history_.current == history_.entries.end())
    return;
  if (std::next(history_.current) != history_.entries.end())
    ++history_.current;
  RestoreCurrentEntry();
}

int32_t ZPViewManager::BackHistoryEnabled() const {
  return !history_.entries.empty() && history_.current != history_.entries.end() &&
                 history_.current != history_.entries.begin()
             ? 1
             : 0;
}

int32_t ZPViewManager::ForwardHistoryEnabled() const {
  // The end test must precede std::next, which may not step past the end.
  return !history_.entries.empty() && history_.current != history_.entries.end() &&
                 std::next(history_.current) != history_.entries.end()
             ? 1
             : 0;
}

void ZPViewManager::FreeHistory() {
  history_.entries.clear();
  // Clearing invalidated the cursor if it pointed at an entry.
  history_.current = history_.entries.end();
  Send(kNotifyGeneralState);
}

// ---- Remembered view options ----

void ZPViewManager::BackupViewOptions(ZPViewPane* pane) {
  ZPView* view = pane ? pane->GetView() : nullptr;
  const ZPOperatorDesc* cls = OptionsClassOf(view ? view->GetOwnerOperator() : nullptr);
  ZPViewOptions* options = view ? view->GetViewOptions() : nullptr;
  if (!cls || !options)
    return;
  std::unique_ptr<uint32_t[]> buffer(new (std::nothrow) uint32_t[kMaxOptionWords]);
  if (!buffer)
    return;
  const uint32_t* end = options->StoreViewOptions(buffer.get(), kMaxOptionWords);
  // StoreViewOptions answers the position after its last word, so an end 12 words in means a count
  // of 12. Null, nothing written or an end beyond the buffer stores nothing and keeps any earlier
  // backup.
  if (!end || end <= buffer.get() || end > buffer.get() + kMaxOptionWords)
    return;
  const auto count = static_cast<uint32_t>(end - buffer.get());
  std::unique_ptr<uint32_t[]> words(new (std::nothrow) uint32_t[count]);
  if (!words)
    return;
  std::copy(buffer.get(), buffer.get() + count, words.get());
  BackupViewOptions(pane, cls->ClassID(), std::move(words), count);
}

void ZPViewManager::BackupViewOptions(ZPViewPane* pane, const ZPClassID& id,
                                      std::unique_ptr<uint32_t[]> words, uint32_t count) {
  // A refused array is freed by `words` going out of scope.
  if (!words || !ValidPaneIndex(pane))
    return;
  auto& list = optionsBackups_[pane->GetIndex()];
  for (ZPViewOptionsBackup& backup : list)
    if (backup.id == id) {
      // Frees the previous array, which GetSuggestedViewOptions may have lent out, so borrowed
      // words must not be used after a new backup. Replacing in place keeps one backup per id.
      backup.words = std::move(words);
      backup.count = count;
      return;
    }
  list.push_back(ZPViewOptionsBackup{id, std::move(words), count});
}

// Pending words win over the class's own and are handed over once, whatever the operator's class:
// `owned` is 1 and the caller frees them with delete[]. Otherwise the class's words are lent with
// `owned` 0. Outputs are cleared first, so an early return reads as no suggestion.
void ZPViewManager::GetSuggestedViewOptions(ZPViewPane* pane, ZPRouteDesc* route,
                                            uint32_t** words, uint32_t* count, int32_t* owned) {
  if (words)
    *words = nullptr;
  if (count)
    *count = 0;
  if (owned)
    *owned = 0;
  ZPOperator* op = route ? route->GetOperator() : nullptr;
  if (!op || !ValidPaneIndex(pane) || !words || !count)
    return;
  auto& list = optionsBackups_[pane->GetIndex()];
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->id == kPendingViewOptions) {
      // Without `owned` the caller could not free the words: they stay pending.
      if (!owned)
        break;
      *words = it->words.release();
      *count = it->count;
      *owned = 1;
      list.erase(it);
      return;
    }
  const ZPOperatorDesc* cls = OptionsClassOf(op);
  if (!cls)
    return;
  for (ZPViewOptionsBackup& backup : list)
    if (backup.id == cls->ClassID()) {
      *words = backup.words.get();
      *count = backup.count;
      return;
    }
}

// Looks only under the view's operator class; pending words are left for GetSuggestedViewOptions.
// Without a match the view keeps its options.
void ZPViewManager::SetViewOptions(ZPViewPane* pane, ZPView* view) {
  const ZPOperatorDesc* cls = OptionsClassOf(view ? view->GetOwnerOperator() : nullptr);
  ZPViewOptions* options = view ? view->GetViewOptions() : nullptr;
  if (!cls || !options || !ValidPaneIndex(pane))
    return;
  for (ZPViewOptionsBackup& backup : optionsBackups_[pane->GetIndex()])
    if (backup.id == cls->ClassID()) {
      options->RestoreViewOptions(backup.words.get(), backup.count);
      return;
    }
}
