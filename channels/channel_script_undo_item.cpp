/*
 * Records a folder edit as two command scripts and undoes or redoes it by replaying one of them.
 * Begin writes the undo script before the edit, the constructor takes over the capture, and
 * Complete writes the redo script once the edit is done. Both scripts must be closed by Complete
 * before Swap loads them by path. Swap then alternates between the two, starting with undo.
 */
#include "channels/channel_script_undo_item.h"

#include <new>

#include "channels/channel_folder.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/chunk_writer.h"
#include "document/operator.h"
#include "document/script_manager.h"
#include "document/temp_script.h"
#include "platform/kw/files.h"

namespace {

// A capture script, deleted with its item.
struct ScriptFile : ZPTempScript {
  ~ScriptFile() { Remove(); }

  // An empty line, the "CD" to the folder and its channels; the writer's
  // current channel is the script manager's, so it is restored afterwards.
  bool WriteFolder(ZPChannelFolder& folder) {
    ZPChunkWriter* writer = Writer();
    if (!writer) return false;
    ZPScriptManager* manager = ZPScriptManager::GetManager();
    ChannelHeader* previous = manager ? manager->GetCurrentChannel() : nullptr;
    writer->SetCurrentChannel(&folder);
    // The chain stops at the first write that fails, but the result is kept rather than returned
    // here so that the current channel is still restored below.
    const bool written = writer->WriteNewLine() && writer->WriteCDToCurrentChannel() &&
                         writer->WriteChannels(&folder);
    if (manager) manager->SetCurrentChannel(previous);
    return written;
  }
};

}  // namespace

class ZPChannelScriptUndoItem::Capture {
 public:
  ZPChannelFolder* folder = nullptr;
  uint32_t operatorID = 0;
  ScriptFile undo;
  ScriptFile redo;
};

ZPChannelScriptUndoItem::Capture* ZPChannelScriptUndoItem::Begin(ZPChannelFolder& folder) {
  ZPUndoManager* manager = UndoManagerZP();
  ZPOperator* op = folder.GetOperator();
  if (!manager || !manager->CanRecord() || !op || !ZPScriptManager::GetManager()) return nullptr;
  std::unique_ptr<Capture> capture(new (std::nothrow) Capture);
  if (!capture) return nullptr;
  capture->folder = &folder;
  capture->operatorID = op->GetUniqueID();
  const std::string& temp = manager->GetTempFolder();
  // Both files are opened before the edit, so a redo file that can't be made is found while the
  // edit can still go unrecorded. An early return deletes the capture and, through ScriptFile, its
  // files.
  if (!capture->undo.Open(temp, "chu") || !capture->redo.Open(temp, "chr")) return nullptr;
  if (!capture->undo.WriteFolder(folder)) return nullptr;
  return capture.release();
}

void ZPChannelScriptUndoItem::Discard(Capture* capture) { delete capture; }

ZPChannelScriptUndoItem::ZPChannelScriptUndoItem(Capture* capture, uint32_t textId)
    : ZPUndoItem(textId, 0, 1, 1), capture_(capture) {
  operatorID_ = capture_->operatorID;
}

ZPChannelScriptUndoItem::~ZPChannelScriptUndoItem() = default;

void ZPChannelScriptUndoItem::Complete(ZPChannelScriptUndoItem* item) {
  // A cleared folder marks an item already completed, so a second call does nothing.
  if (!item || !item->capture_->folder) return;
  item->capture_->redo.WriteFolder(*item->capture_->folder);
  // The folder may go before the item: it is never touched again.
  item->capture_->folder = nullptr;
  item->capture_->undo.Close();
  item->capture_->redo.Close();
}

const std::string& ZPChannelScriptUndoItem::GetUndoScript() const { return capture_->undo.Path(); }

const std::string& ZPChannelScriptUndoItem::GetRedoScript() const { return capture_->redo.Path(); }

void ZPChannelScriptUndoItem::Swap() {
  ZPScriptManager* manager = ZPScriptManager::GetManager();
  if (!manager) return;
  // Chosen by the flag before it is flipped: the first Swap loads the undo script, the second the
  // redo script.
  const std::string& script = undoNext_ ? capture_->undo.Path() : capture_->redo.Path();
  // The script's "CD" names the folder from its operator's root.
  manager->ExecuteCommand("SetCurrentOperator %u", operatorID_);
  manager->LoadScript(script.c_str(), 0, nullptr);
  undoNext_ = undoNext_ ? 0 : 1;
  if (ZPNotificationManager* notifier = NotificationManagerZP()) notifier->ProcessNotifications();
}
