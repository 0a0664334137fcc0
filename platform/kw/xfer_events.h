#pragma once

#include <cstdint>

// Load and save events of documents, told to the tools that follow the application's files
// (a transfer tool, an asset tracker). Listeners attach an observer; the application sends
// one event per workspace load or save. Main thread only.

enum KWXferEvent : int32_t {
  kKWXferLoad = 1,
  kKWXferSave = 2,
};

// Told every event with the document's path (empty for an untitled document).
using KWXferObserver = void (*)(KWXferEvent event, const char* path, void* user);

// Attaching the same observer and user twice keeps one entry; removing an absent one does
// nothing.
void AddXferObserverKW(KWXferObserver observer, void* user);
void RemoveXferObserverKW(KWXferObserver observer, void* user);

// A document was loaded (or a load was attempted: `path` is then the document still open).
void TKxferSendLoadEventKW(const char* path);
// A document was saved to `path`.
void TKxferSendSaveEventKW(const char* path);
