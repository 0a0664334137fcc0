/*
 * Takes one output out of an operator's list and puts it back by turns, so that adding or deleting
 * it can be undone and redone. Construction notes the operator's ID and the output's instance
 * number and index, then writes the output's block to a temporary script. Each swap looks the
 * operator up again by ID and either loads that script or removes the output with the noted
 * instance number. A removal refreshes the index that the next re-creation moves the output back
 * to.
 */
#include "document/add_delete_oi_undo_item.h"

#include <fstream>
#include <iterator>

#include "core/notification_manager.h"
#include "core/services.h"
#include "document/chunk_writer.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/output_info.h"
#include "document/script_manager.h"
#include "document/temp_script.h"
#include "document/token_command.h"

namespace {

constexpr uint32_t kNotifyOutputsChanged = 0x800000;

ZPOperator* FindOperator(uint32_t id) {
  ZPOperatorManager* operators = OperatorManagerZP();
  return operators ? operators->FindOperatorByIDWithoutOffset(id) : nullptr;
}

// The word as the interpreter reads it under the current scramble flag.
std::string ScriptWord(const char* word) {
  std::string text(word);
  ZPScriptManager* scripts = ZPScriptManager::GetManager();
  if (scripts && scripts->GetScramble()) ScrambleCommandWordZP(text.data());
  return text;
}

// The text after the first `lines` line ends.
std::string SkipLines(const std::string& text, int lines) {
  // "A\r\nB\r\nC" with two lines skipped moves to 3, then 6, and gives "C"; a text with fewer line
  // ends gives an empty string.
  size_t at = 0;
  for (int i = 0; i < lines && at != std::string::npos; ++i) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? std::string() : text.substr(at);
}

}  // namespace

ZPAddDeleteOIUndoItem::ZPAddDeleteOIUndoItem(ZPOutputInfo* out, int32_t removeFirst,
                                             const char* name, int32_t append)
    : ZPUndoItem(name, append, 1, 1) {
  Record(out, removeFirst);
}

ZPAddDeleteOIUndoItem::ZPAddDeleteOIUndoItem(ZPOutputInfo* out, int32_t removeFirst,
                                             uint32_t textId, int32_t append)
    : ZPUndoItem(textId, append, 1, 1) {
  Record(out, removeFirst);
}

ZPAddDeleteOIUndoItem::~ZPAddDeleteOIUndoItem() = default;

void ZPAddDeleteOIUndoItem::Record(ZPOutputInfo* out, int32_t removeFirst) {
  recreateNext_ = removeFirst ? 0 : 1;
  ZPOperator* op = out ? out->Parent() : nullptr;
  if (!op) return;
  operatorID_ = op->GetUniqueID();
  outputName_ = out->GetName();
  instance_ = out->GetUniqueID();
  index_ = op->GetOutputIndex(out);
  ZPUndoManager* undo = UndoManagerZP();
  // Leaving here keeps the identity fields but no script path: Remove can still work, while
  // Recreate answers false.
  if (!undo || !undo->CanRecord()) return;
  ZPTempScript script;
  if (!script.Open(undo->GetTempFolder(), "ascpt")) return;
  ZPChunkWriter* writer = script.Writer();
  // The output's number is the count with it in the list: where the re-created one is
  // appended when the others are as they are now.
  bool ok = writer->StartChunk("SetCurrentOperator") && writer->WriteLong(operatorID_) &&
            writer->EndChunk() && writer->StartChunk("SetCurrentOutputInfo") &&
            writer->WriteLong(op->GetOutputEntries()) && writer->EndChunk();
  // The indent is raised and lowered whether or not the writes succeed, so the two calls stay
  // paired.
  writer->IncIndent();
  ok = ok && out->WriteScript(writer);
  writer->DecIndent();
  ok = ok && writer->StartChunk("EndOutputInfo") && writer->EndChunk();
  script.Close();
  if (!ok) {
    script.Remove();
    return;
  }
  // Set only after every chunk was written, so a path that isn't empty stands for a whole block.
  script_ = script.Path();
}

bool ZPAddDeleteOIUndoItem::Recreate() {
  ZPOperator* op = FindOperator(operatorID_);
  ZPScriptManager* scripts = ZPScriptManager::GetManager();
  if (!op || !scripts || script_.empty()) return false;
  std::ifstream in(script_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Other outputs may have come or gone since the script was written: the output is always
  // appended as a new one, never written over an existing one.
  const int32_t before = op->GetOutputEntries();
  // The file's first two lines give way to new ones, as the number stored there may be out of
  // date: with 2 outputs present now, the new number is 3.
  const std::string script = ScriptWord("SetCurrentOperator") + " " +
                             std::to_string(operatorID_) + "\r\n" +
                             ScriptWord("SetCurrentOutputInfo") + " " +
                             std::to_string(before + 1) + "\r\n" + SkipLines(text, 2);
  scripts->LoadScriptText(script.data(), static_cast<int64_t>(script.size()), script_.c_str(), 0,
                          nullptr);
  // The operator is looked up again after the load, and a count exactly one higher is the sign of
  // success.
  op = FindOperator(operatorID_);
  if (!op || op->GetOutputEntries() != before + 1) return false;
  ZPOutputInfo* made = op->GetOutputInfo(before);
  // Without the old instance number a later Remove would not find this output.
  made->SetInstance(instance_);
  // Starts at the last place and follows the index each move returns; an output whose old index is
  // at or past the end stays last.
  for (int32_t at = before; at > index_ && at > 0;) at = op->MoveOutputInfo(at, 1);
  return true;
}

bool ZPAddDeleteOIUndoItem::Remove() {
  ZPOperator* op = FindOperator(operatorID_);
  if (!op) return false;
  for (int32_t i = 0; i < op->GetOutputEntries(); ++i) {
    ZPOutputInfo* output = op->GetOutputInfo(i);
    if (output->GetUniqueID() != instance_) continue;
    // Noted before the removal, since the output may have moved since it was recorded.
    index_ = i;
    op->RemoveOutputInfo(i);
    return true;
  }
  return false;
}

void ZPAddDeleteOIUndoItem::Swap() {
  const bool changed = recreateNext_ ? Recreate() : Remove();
  if (changed && GetHostServicesZP()) NotificationManagerZP()->SendNotification(nullptr, kNotifyOutputsChanged);
  // The direction turns even when nothing changed.
  recreateNext_ = recreateNext_ ? 0 : 1;
}
