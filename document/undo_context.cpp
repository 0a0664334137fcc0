/*
 * Records operators being created or deleted as a pair of command scripts, one for undo and one
 * for redo, and replays them later. Each recorded operator writes a command to one script and its
 * inverse to the other. The connections are captured when the add/delete context is built and
 * again in Complete, which closes the scripts and passes all the paths to an undo item. That item
 * changes direction with each completed Swap and deletes the files when destroyed.
 */
#include "document/undo_context.h"

#include <new>
#include <utility>

#include "core/notification_manager.h"
#include "core/services.h"
#include "document/chunk_writer.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/script_manager.h"
#include "document/token_command.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/strings.h"
#include "render/global_cache_manager.h"

namespace {

// No system error boxes while operators are written or scripts run.
constexpr uint32_t kQuietErrorMode = 3;

void DeleteFile(const std::string& path) {
  if (path.empty()) return;
  KWFileSpec spec{path};
  DeleteFileKW(&spec);
}

}  // namespace

ZPUndoContext::ZPUndoContext() {
  const std::string folder = TempFolderZP();
  if (folder.empty()) return;
  // The recording methods need both writers, so if either script fails to open they write nothing
  // to the other one.
  if (undo_.Open(folder, "uscpt")) redo_.Open(folder, "rscpt");
}

ZPUndoContext::~ZPUndoContext() = default;

void ZPUndoContext::WriteDelete(ZPChunkWriter* writer, ZPOperator* op) {
  writer->StartChunk(GetHostCommandTableZP(), kTokDeleteOperator);
  writer->WriteLong(static_cast<int32_t>(op->GetUniqueID()));
  writer->EndChunk();
}

// The new-operator command precedes the saved state, so a replay has the operator before its
// settings arrive.
void ZPUndoContext::WriteCreate(ZPChunkWriter* writer, ZPOperator* op) {
  const uint32_t previous = SetErrorModeKW(kQuietErrorMode);
  ZPScriptManager::WriteDefaultInterpolation(writer);
  ZPScriptManager::WriteNewOperator(writer, op);
  op->MainSave(writer);
  SetErrorModeKW(previous);
}

void ZPUndoContext::WhenCreated(ZPOperator* op) {
  if (!op || !undo_.Writer() || !redo_.Writer()) return;
  WriteDelete(undo_.Writer(), op);
  WriteCreate(redo_.Writer(), op);
}

// Call this while the operator still exists: its full state is saved here for the undo script.
void ZPUndoContext::WhenDeleted(ZPOperator* op) {
  if (!op || !undo_.Writer() || !redo_.Writer()) return;
  WriteCreate(undo_.Writer(), op);
  WriteDelete(redo_.Writer(), op);
}

// Build the context before changing anything, since the connections captured here are the ones
// undo restores.
ZPAddDeleteOpUndoContext::ZPAddDeleteOpUndoContext(int32_t undoForward, int32_t redoForward)
    : undoForward_(undoForward), redoForward_(redoForward) {
  ZPOperatorManager* operators = OperatorManagerZP();
  if (operators) before_ = operators->CaptureAllConnections();
}

ZPAddDeleteOpUndoContext::~ZPAddDeleteOpUndoContext() = default;

// Ends the context's life even when no item is made, so it must come from new and must not be
// touched afterwards.
void ZPAddDeleteOpUndoContext::Complete(const char* name) {
  if (!IsDontUse()) {
    ZPOperatorManager* operators = OperatorManagerZP();
    std::string after = operators ? operators->CaptureAllConnections() : std::string();
    // The scripts must be complete on disk before the item may run them.
    undo_.Close();
    redo_.Close();
    new (std::nothrow) ZPScriptUndoItem(name, before_, std::move(after), undo_.Path(), redo_.Path(),
                                        undoForward_, redoForward_);
  }
  delete this;
}

void ZPAddDeleteOpUndoContext::Complete(uint32_t textId) {
  Complete(GetStringKW(static_cast<int32_t>(textId)));
}

ZPAddDeleteOpUndoContext* CreateOpUndoContextZP() {
  return new (std::nothrow) ZPAddDeleteOpUndoContext(1, 1);
}

ZPScriptUndoItem::ZPScriptUndoItem(const char* name, std::string connectionsBefore,
                                   std::string connectionsAfter, std::string undoScript,
                                   std::string redoScript, int32_t undoForward,
                                   int32_t redoForward)
    : ZPUndoItem(name, 0, undoForward, redoForward),
      before_(std::move(connectionsBefore)),
      after_(std::move(connectionsAfter)),
      undoScript_(std::move(undoScript)),
      redoScript_(std::move(redoScript)) {}

ZPScriptUndoItem::~ZPScriptUndoItem() {
  DeleteFile(before_);
  DeleteFile(after_);
  DeleteFile(undoScript_);
  DeleteFile(redoScript_);
}

void ZPScriptUndoItem::Swap() {
  // Counts completed swaps: at 0 it undoes, at 1 it redoes, at 2 it undoes again.
  const bool undoing = swaps_ % 2 == 0;
  const std::string& connections = undoing ? before_ : after_;
  const std::string& script = undoing ? undoScript_ : redoScript_;
  // Leaves before the count and the global modes change, so the direction stays and nothing needs
  // unwinding.
  if (connections.empty()) return;
  BusyKW();
  const uint32_t previous = SetErrorModeKW(kQuietErrorMode);
  // Delivery waits for the end of the command, so that what the script and the restore post
  // (operators made or deleted, connections) reaches every receiver once, afterwards.
  ZPNotificationManager* notifier = NotificationManagerZP();
  if (notifier) notifier->SuspendProcessNotification();
  ZPOperatorManager* operators = OperatorManagerZP();
  // Connections go before the script and return after it, because the recorded ones can involve
  // operators the script has yet to create.
  if (operators) operators->RemoveAllConnections();
  ZPScriptManager* scripts = ZPScriptManager::GetManager();
  if (scripts && !script.empty()) scripts->LoadScript(script.c_str(), 1, nullptr);
  if (operators) operators->RestoreAllConnections(connections);
  // Flushed before delivery resumes, so receivers do not meet results cached from the earlier
  // graph.
  if (ZPGlobalCacheManager* cache = ZPGlobalCacheManager::GetInstance()) cache->FlushAll();
  if (notifier) notifier->ResumeProcessNotification();
  ++swaps_;
  SetErrorModeKW(previous);
  NotBusyKW();
}
