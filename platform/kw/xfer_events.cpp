/*
 * Keeps one process-wide list of observer and user pairs and calls them in the order they were
 * attached when a load or save is announced.
 */
#include "platform/kw/xfer_events.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Entry = std::pair<KWXferObserver, void*>;

std::vector<Entry>& Observers() {
  static std::vector<Entry> observers;
  return observers;
}

void Send(KWXferEvent event, const char* path) {
  // An observer may detach itself while it is told: walk a copy.
  const std::vector<Entry> observers = Observers();
  // An entry detached by an earlier observer is still called in this pass, so its `user` must
  // outlive the send; one attached meanwhile waits for the next event.
  for (const Entry& entry : observers)
    entry.first(event, path ? path : "", entry.second);
}

}  // namespace

void AddXferObserverKW(KWXferObserver observer, void* user) {
  if (!observer)
    return;
  std::vector<Entry>& observers = Observers();
  const Entry entry{observer, user};
  if (std::find(observers.begin(), observers.end(), entry) == observers.end())
    observers.push_back(entry);
}

void RemoveXferObserverKW(KWXferObserver observer, void* user) {
  std::erase(Observers(), Entry{observer, user});
}

void TKxferSendLoadEventKW(const char* path) { Send(kKWXferLoad, path); }

void TKxferSendSaveEventKW(const char* path) { Send(kKWXferSave, path); }
