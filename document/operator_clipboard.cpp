#include "document/operator_clipboard.h"

#include <algorithm>
#include <new>
#include <utility>

#include "core/services.h"
#include "document/chunk_writer.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/script_manager.h"
#include "document/temp_script.h"
#include "document/token_command.h"
#include "document/undo_context.h"
#include "document/workspace.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/user_message.h"

namespace {

// The system's error dialogs stay quiet while a copy or a paste runs.
constexpr uint32_t kQuietErrorMode = 3;
constexpr int32_t kStrPasteRefused = 5928;

// The two operator kinds that collect any number of inputs: a paste into their scope is
// allowed even when the pasted branch cannot take an input.
constexpr ZPClassID kCollectorClasses[] = {{0x6ed73e76u, 0x32505a4du}, {0x60bb2a87u, 0x2b2b31d4u}};

int32_t AsScriptID(uint32_t id) { return static_cast<int32_t>(id); }

ZPOperatorManager* Operators() { return OperatorManagerZP(); }
ZPWorkspace* Workspace() { return CurrentWorkspaceZP(); }

template <typename Visit>
void ForEachReference(List& list, Visit visit) {
  MinNode* n = list.lh_Head.ln_Succ;
  while (n && n->ln_Succ) {
    MinNode* next = n->ln_Succ;
    visit(ZPOperatorReference::FromLink(n));
    n = next;
  }
}

ZPOperatorReference* FirstReference(ZPOperator* op) {
  List& references = op->GetReferences();
  return List_Empty(&references) ? nullptr
                                 : ZPOperatorReference::FromLink(references.lh_Head.ln_Succ);
}

// Main inputs exist only for kinds that have a main connection point.
ZPOperatorReference* MainInputOf(ZPOperator* op) {
  if (!op || op->GetMainConnectionPoint() == 0) return nullptr;
  return op->GetMainInput();
}

// Where a pasted branch takes its input: the main point, else the first primary one.
uint32_t InputPointOf(ZPOperator* op) {
  const uint32_t main = op->GetMainConnectionPoint();
  return main ? main : op->GetFirstPrimaryConnectionPoint();
}

bool IsCollector(const ZPOperator* op) {
  const ZPOperatorDesc* desc = op->GetOperatorDesc();
  if (!desc) return false;
  const ZPClassID id = desc->ClassID();
  return std::any_of(std::begin(kCollectorClasses), std::end(kCollectorClasses),
                     [&](const ZPClassID& c) { return c == id; });
}

// The script manager's top and bottom operators are set only by their script lines; id 0
// names no operator while no offset is in force.
void ClearTopAndBottom(ZPScriptManager* scripts) {
  if (!scripts) return;
  scripts->ExecuteCommand("---.SetCurrentTopOperator 0");
  scripts->ExecuteCommand("---.SetCurrentBottomOperator 0");
}

// Restores the error mode on every way out of a paste.
class QuietErrors {
 public:
  QuietErrors() : previous_(SetErrorModeKW(kQuietErrorMode)) {}
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
  ~QuietErrors() { SetErrorModeKW(previous_); }

 private:
  uint32_t previous_;
};

// `op` is `consumer` itself or is fed by it: an edge from `op` into `consumer` closes a cycle.
bool ClosesCycle(ZPOperator* op, ZPOperator* consumer) {
  return op == consumer || consumer->IsParentOf(consumer, op);
}

}  // namespace

ZPOperatorClipBoard::ZPOperatorClipBoard() = default;

ZPOperatorClipBoard::~ZPOperatorClipBoard() {
  CloseCopy();
  DeleteFile();
}

void ZPOperatorClipBoard::SetFileSpec(std::string path) {
  if (path == fileSpec_) return;
  DeleteFile();
  fileSpec_ = std::move(path);
}

void ZPOperatorClipBoard::DeleteFile() {
  if (script_) {
    script_->Remove();
    script_.reset();
  }
  if (fileSpec_.empty()) return;
  KWFileSpec spec{fileSpec_};
  DeleteFileKW(&spec);
  fileSpec_.clear();
}

void ZPOperatorClipBoard::CloseCopy() {
  if (errorModeSaved_) {
    SetErrorModeKW(savedErrorMode_);
    errorModeSaved_ = false;
  }
  if (script_) script_->Close();
}

bool ZPOperatorClipBoard::IsCopied(const ZPOperator* op) const {
  return std::find(copied_.begin(), copied_.end(), op) != copied_.end();
}

int32_t ZPOperatorClipBoard::StartCopy() {
  if (failed_ || script_ || !fileSpec_.empty()) return 0;
  std::unique_ptr<ZPTempScript> script(new (std::nothrow) ZPTempScript());
  if (!script || !GetHostServicesZP() || !script->Open(TempFolderZP(), "f")) {
    if (script) script->Remove();
    // Nothing may be written into a copy that has no file.
    failed_ = 1;
    return 0;
  }
  fileSpec_ = script->Path();
  script_ = std::move(script);
  savedErrorMode_ = SetErrorModeKW(kQuietErrorMode);
  errorModeSaved_ = true;
  if (!ZPScriptManager::WriteDefaultInterpolation(script_->Writer())) failed_ = 1;
  top_ = nullptr;
  return failed_ ? 0 : 1;
}

int32_t ZPOperatorClipBoard::AddOperator(ZPOperator* op) {
  ZPChunkWriter* writer = script_ ? script_->Writer() : nullptr;
  if (failed_ || !writer || !op) return 0;
  if (IsCopied(op)) return 1;
  copied_.push_back(op);
  bool ok = ZPScriptManager::WriteNewOperator(writer, op) != 0;
  if (!top_) {
    top_ = op;
    ok = ok && ZPScriptManager::WriteHostCommand(writer, kTokSetCurrentTopOperator,
                                                 AsScriptID(op->GetUniqueID()));
  }
  ok = ok && writer->EndChunk() && op->MainSave(writer);
  writer->ResetIndent();
  if (!ok) failed_ = 1;
  return ok ? 1 : 0;
}

int32_t ZPOperatorClipBoard::CopyBranch(ZPOperator* op) {
  ZPWorkspace* workspace = Workspace();
  if (!workspace || !op || !StartCopy() || !AddOperator(op)) return 0;
  List& operators = workspace->GetOperatorList();
  for (MinNode* n = operators.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
    ZPOperator* q = static_cast<ZPOperatorLink*>(n)->op;
    if (q != op && op->IsParentOf(q, op) && !AddOperator(q)) return 0;
  }
  return EndCopy();
}

int32_t ZPOperatorClipBoard::CaptureSecondaryConnections() {
  ZPChunkWriter* writer = script_ ? script_->Writer() : nullptr;
  if (failed_ || !writer) return 0;
  const ZPTokenCommand* table = GetHostCommandsZP();
  bool ok = true;
  for (ZPOperator* op : copied_) {
    if (op->GetMainConnectionPoint() == 0) continue;
    ZPOperatorReference* main = op->GetMainInput();
    ForEachReference(op->GetInputs(), [&](ZPOperatorReference* input) {
      if (input == main || IsCopied(input->GetOperator())) return;
      uint32_t id = 0;
      uint32_t parent = 0;
      uint32_t point = 0;
      input->GetPersistentIDs(&id, &parent, &point);
      ok = ok && writer->StartChunk(table, kTokRestoreConnection) &&
           writer->WriteLong(AsScriptID(id)) && writer->WriteLong(AsScriptID(parent)) &&
           writer->WriteLong(AsScriptID(point)) && writer->EndChunk() && writer->EndChunk();
    });
  }
  if (!ok) failed_ = 1;
  return ok ? 1 : 0;
}

ZPOperator* ZPOperatorClipBoard::findBottomOperator() {
  ZPOperator* op = top_;
  // Each step moves to another copied operator; a chain longer than the copy cannot be.
  for (size_t steps = 0; op && steps <= copied_.size(); ++steps) {
    ZPOperatorReference* main = MainInputOf(op);
    if (!main) break;
    if (!IsCopied(main->GetOperator())) return op;
    op = main->GetOperator();
  }
  if (!op) return nullptr;
  return op->GetMainConnectionPoint() || op->GetFirstPrimaryConnectionPoint() ? op : nullptr;
}

int32_t ZPOperatorClipBoard::EndCopy() {
  ZPChunkWriter* writer = script_ ? script_->Writer() : nullptr;
  ZPOperatorManager* operators = Operators();
  if (failed_ || !writer || !operators) {
    failed_ = 1;
    CloseCopy();
    DeleteFile();
    copied_.clear();
    return 0;
  }
  const ZPTokenCommand* table = GetHostCommandsZP();
  bool ok = true;
  if (ZPOperator* bottom = findBottomOperator()) {
    ok = ZPScriptManager::WriteHostCommand(writer, kTokSetCurrentBottomOperator,
                                           AsScriptID(bottom->GetUniqueID()));
  }
  for (ZPOperator* s : copied_) {
    bool first = true;
    ForEachReference(s->GetReferences(), [&](ZPOperatorReference* reference) {
      ZPOperator* parent = reference->GetParent();
      if (!parent || !IsCopied(parent)) return;
      if (first) {
        writer->ResetIndent();
        ok = ok && writer->StartChunk(table, kTokSetCurrentOperator) &&
             writer->WriteLong(AsScriptID(s->GetUniqueID())) && writer->EndChunk();
        writer->IncIndent();
        first = false;
      }
      uint32_t point = 0;
      reference->GetPersistentIDs(nullptr, nullptr, &point);
      ok = ok && writer->StartChunk(table, kTokMakeConnection) &&
           writer->WriteLong(AsScriptID(parent->GetUniqueID())) &&
           writer->WriteLong(AsScriptID(point)) && writer->EndChunk() && writer->EndChunk();
    });
  }
  writer->ResetIndent();
  CloseCopy();
  copied_.clear();
  if (!ok) {
    failed_ = 1;
    DeleteFile();
    return 0;
  }
  // The script is complete on disk; only its name is needed from now on.
  script_.reset();
  operators->AddClipBoard(std::unique_ptr<ZPOperatorClipBoard>(this));
  return 1;
}

void ZPOperatorClipBoard::adjustIDsAndSaveUndo(uint32_t first, ZPUndoContext* undo) {
  ZPWorkspace* workspace = Workspace();
  ZPOperatorManager* operators = Operators();
  if (!workspace || !operators) return;
  uint32_t next = first;
  List& list = workspace->GetOperatorList();
  for (MinNode* n = list.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
    ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
    if (op->GetUniqueID() < first) continue;
    op->SetUniqueID(next++);
    if (undo) undo->WhenCreated(op);
  }
  operators->SetNextUniqueID(next);
}

void ZPOperatorClipBoard::Paste(ZPOperator* target, ZPOperatorReference* at, ZPUndoContext* undo,
                                ZPOperatorReference** out) {
  if (out) *out = nullptr;
  ZPOperatorManager* operators = Operators();
  ZPScriptManager* scripts = ZPScriptManager::GetManager();
  if (!operators || !scripts || !Workspace() || fileSpec_.empty() || script_) return;
  QuietErrors quiet;

  const uint32_t first = operators->GetNextUniqueID();
  ClearTopAndBottom(scripts);
  operators->SetIDOffset(first);
  scripts->LoadScript(fileSpec_.c_str(), 0, nullptr);
  operators->SetIDOffset(0);

  ZPOperator* top = scripts->GetTopOperator();
  if (!top) return;
  ZPOperator* bottom = scripts->GetBottomOperator();
  if (!target && at) target = at->GetOperator();

  const bool refused = target && target->IsInScope() && !bottom && !IsCollector(target);
  // A refused paste is taken back at once: its operators are not recorded as created.
  adjustIDsAndSaveUndo(first, refused ? nullptr : undo);
  const uint32_t end = operators->GetNextUniqueID();

  if (at && !refused) {
    ZPOperator* parent = at->GetParent();
    const uint32_t point = parent ? parent->GetConnectionPoint(at) : 0;
    if (parent) {
      parent->RemoveReference(at);
      top->AddReference(parent, point, nullptr);
    } else {
      top->AddReference(nullptr, 0, at->GetInputLink());
    }
    if (bottom) {
      at->Reconnect(bottom, InputPointOf(bottom), nullptr);
      if (out) *out = at;
    } else if (parent) {
      // The target leaves its consumer to the branch and stands on its own.
      target->AddReference(nullptr, 0, nullptr);
      at->RemoveAndDelete();
    }
  } else if (!target || refused) {
    top->AddReference(nullptr, 0, nullptr);
  } else {
    ForEachReference(target->GetReferences(), [&](ZPOperatorReference* use) {
      ZPOperator* parent = use->GetParent();
      // Uses by the pasted branch itself (restored inputs) stay with the target: moving them
      // to the top of the branch would feed the branch into itself.
      if (parent && parent->GetUniqueID() >= first && parent->GetUniqueID() < end) return;
      if (parent) {
        const uint32_t point = parent->GetConnectionPoint(use);
        use->RemoveAndDelete();
        top->AddReference(parent, point, nullptr);
        return;
      }
      top->AddReference(nullptr, 0, use->GetInputLink());
      use->RemoveAndDelete();
    });
    if (bottom) {
      ZPOperatorReference* below = target->AddReference(bottom, InputPointOf(bottom), nullptr);
      if (out) *out = below;
    } else if (target->GetReferenceCount() == 0) {
      target->AddReference(nullptr, 0, nullptr);
    }
  }

  // Cycles through a secondary input of the top operator.
  ZPOperatorReference* main = MainInputOf(top);
  ForEachReference(top->GetInputs(), [&](ZPOperatorReference* input) {
    if (input != main && ClosesCycle(input->GetOperator(), top)) input->RemoveAndDelete();
  });
  // A restored input of another pasted operator may come from an operator downstream of the
  // paste position. Such edges from outside the paste go first, so the branch's own edges are
  // kept; any cycle left is then broken wherever it is found.
  std::vector<ZPOperator*> pasted;
  List& list = Workspace()->GetOperatorList();
  for (MinNode* n = list.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
    ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
    if (op->GetUniqueID() >= first && op->GetUniqueID() < end) pasted.push_back(op);
  }
  const auto isPasted = [&](ZPOperator* op) {
    return std::find(pasted.begin(), pasted.end(), op) != pasted.end();
  };
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (ZPOperator* consumer : pasted) {
      ForEachReference(consumer->GetInputs(), [&](ZPOperatorReference* input) {
        ZPOperator* source = input->GetOperator();
        if (pass == 0 && isPasted(source)) return;
        if (ClosesCycle(source, consumer)) input->RemoveAndDelete();
      });
    }
  }

  top->Damage();

  if (refused) {
    if (ZPOperatorReference* reference = FirstReference(top)) reference->FreeBranch(nullptr);
    ClearTopAndBottom(scripts);
    UserMessageKW(kStrPasteRefused);
  }
}
