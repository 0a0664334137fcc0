#include "core/undo_manager.h"

#include <utility>

ZPUndoManager::ZPUndoManager(std::string tempFolder) : tempFolder_(std::move(tempFolder)) {}

ZPUndoManager::~ZPUndoManager() { FreeUndo(); }

// No undo entry is recorded yet.
void ZPUndoManager::FreeUndo() {}
