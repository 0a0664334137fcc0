#include "timeline/fold_entry_list_input_context.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "channels/channel_header.h"
#include "channels/channel_undo_item.h"
#include "channels/channel_folder.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/operator_clipboard.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/undo_context.h"
#include "document/workspace.h"
#include "platform/kw/env.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/hook.h"

namespace {

constexpr uint32_t kEditPaste = 0x4;
// The selection of the workspace changed: the views show it.
constexpr uint32_t kNotifySelectionChanged = 0x2000000;
// Shared footage: an operator of this kind in the special folder may feed several others.
constexpr ZPClassID kSharedFootageClass{0x764521a0u, 0x2b271cbau};
constexpr uint32_t kStrSharedFootageDelete = 5927;
constexpr uint32_t kStrPaste = 5937;
constexpr uint32_t kStrDelete = 5938;

ZPOperator* OperatorOf(const ZPFoldEntry* entry) {
  return entry && entry->GetChannel() ? entry->GetChannel()->GetOperator() : nullptr;
}

bool Editable(const ZPFoldEntry* entry) {
  return entry->GetChannel() && entry->GetChannel()->IsSelectableAndEditableHeader();
}

bool Available(const ZPFoldEntry* entry) {
  return entry->GetChannel() && !entry->GetChannel()->IsUnavailable();
}

// The entry itself when it has an operator, else the first one along first children that has.
ZPFoldEntry* WithOperator(ZPFoldEntry* entry) {
  while (entry != nullptr && OperatorOf(entry) == nullptr) entry = entry->GetFirstChild();
  return entry;
}

bool InSpecialFolder(const ZPFoldEntry* entry) {
  return entry->GetParent() != nullptr && entry->GetParent()->IsWorkspaceTopEntry();
}

bool UsedByAnotherOperator(ZPOperator* op) {
  List& uses = op->GetReferences();
  for (MinNode* n = uses.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
    if (ZPOperatorReference::FromLink(n)->GetParent() != nullptr) return true;
  return false;
}

// `reference` when it still connects `op`: an earlier deletion may have freed the one a row
// recorded (the row is only rebuilt later). The pointers are compared, never followed.
ZPOperatorReference* LiveReference(ZPOperator* op, ZPOperatorReference* reference) {
  List& uses = op->GetReferences();
  for (MinNode* n = uses.lh_Head.ln_Succ; reference != nullptr && n->ln_Succ; n = n->ln_Succ)
    if (ZPOperatorReference::FromLink(n) == reference) return reference;
  return nullptr;
}

bool ClipBoardsEmpty() {
  ZPOperatorManager* operators = GetHostServicesZP() ? OperatorManagerZP() : nullptr;
  return operators == nullptr || operators->GetClipBoardCount() == 0;
}

// Ends a copy into `clipboard`: handed to the operator manager, or deleted when it failed.
void Finish(ZPOperatorClipBoard* clipboard, bool copied) {
  if (copied && clipboard->CaptureSecondaryConnections() && clipboard->EndCopy()) return;
  delete clipboard;
}

int32_t CopyInto(ZPOperatorClipBoard* clipboard, ZPOperator* op, ChannelHeader* header,
                 bool duplicate) {
  return duplicate ? op->DuplicateStart(clipboard, header) : op->Copy(clipboard, header);
}

// The entries a deletion still has to visit. Deleting an operator frees its rows and every
// row below them: those are dropped, while they are still alive, when the tree announces the
// change; a rebuild would free any of them, so it drops them all.
class PendingEntries final : public KWCObserverBase {
 public:
  PendingEntries(ZPFoldEntryList* tree, std::vector<ZPFoldEntry*> entries)
      : tree_(tree), entries_(std::move(entries)) {
    if (tree_ != nullptr) tree_->GetChangingHook().AttachObserver(this);
  }
  size_t Size() const { return entries_.size(); }
  ZPFoldEntry* At(size_t i) const { return entries_[i]; }

  void Notify(KWCHook*) override {
    for (ZPFoldEntry*& e : entries_)
      if (e != nullptr && Goes(e)) e = nullptr;
  }

 private:
  bool Goes(const ZPFoldEntry* entry) const {
    if (tree_->AnyEntryMayGo()) return true;
    for (const ZPFoldEntry* a = entry; a != nullptr; a = a->GetParent())
      if (tree_->IsGoing(a->GetChannel())) return true;
    return false;
  }

  ZPFoldEntryList* tree_;
  std::vector<ZPFoldEntry*> entries_;
};

ZPOperatorManager* Operators() {
  return GetHostServicesZP() ? OperatorManagerZP() : nullptr;
}

uint32_t NextOperatorID() {
  ZPOperatorManager* operators = Operators();
  return operators ? operators->GetNextUniqueID() : 0;
}

// The operators of the workspace from unique id `first` on: those a command just made.
std::vector<ZPOperator*> MadeSince(uint32_t first) {
  std::vector<ZPOperator*> made;
  ZPWorkspace* workspace = GetHostServicesZP() ? CurrentWorkspaceZP() : nullptr;
  if (workspace == nullptr || first == 0) return made;
  List& operators = workspace->GetOperatorList();
  for (MinNode* n = operators.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
    ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
    if (op->GetUniqueID() >= first) made.push_back(op);
  }
  return made;
}

// The root-channel names of every operator of the workspace.
std::set<std::string> OperatorNames() {
  std::set<std::string> names;
  ZPWorkspace* workspace = GetHostServicesZP() ? CurrentWorkspaceZP() : nullptr;
  if (workspace == nullptr) return names;
  List& operators = workspace->GetOperatorList();
  for (MinNode* n = operators.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
    const ChannelHeader* root = static_cast<ZPOperatorLink*>(n)->op->RootChannel();
    if (root != nullptr && root->GetName() != nullptr) names.insert(root->GetName());
  }
  return names;
}

// A pasted copy carries the names of what it copies, and keeping names unique renames one of
// each clashing pair when the list is next built: that may be an operator that was there
// before. Its name is recorded now, in the paste's undo step, so that undoing the paste gives
// it back along with removing the copies.
void RecordClashingNames(uint32_t first) {
  if (GetHostServicesZP() == nullptr || UndoManagerZP() == nullptr) return;
  const std::vector<ZPOperator*> made = MadeSince(first);
  if (made.empty()) return;
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  List& operators = workspace->GetOperatorList();
  for (MinNode* n = operators.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
    ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
    ChannelHeader* root = op->GetUniqueID() < first ? op->RootChannel() : nullptr;
    const char* name = root ? root->GetName() : nullptr;
    if (name == nullptr) continue;
    for (ZPOperator* copy : made) {
      const ChannelHeader* copyRoot = copy->RootChannel();
      const char* copyName = copyRoot ? copyRoot->GetName() : nullptr;
      if (copyName == nullptr || std::strcmp(copyName, name) != 0) continue;
          // The undo manager owns the item.
      new ZPChannelRenameUndoItem(*ZPChannelBase::FromHeader(root), "", 1);
      break;
    }
  }
}

class Busy {
 public:
  Busy() { BusyKW(); }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
  ~Busy() { NotBusyKW(); }
};

}  // namespace

ZPFoldEntryListInputContext::ZPFoldEntryListInputContext(ZPFoldEntryListManager* manager,
                                                         KWKeySection* section)
    : ZPInputContext(section), manager_(manager) {}

ZPFoldEntryListInputContext::~ZPFoldEntryListInputContext() = default;

std::vector<ZPFoldEntry*> ZPFoldEntryListInputContext::Selected() const {
  std::vector<ZPFoldEntry*> entries;
  if (manager_ == nullptr) return entries;
  for (ZPFoldEntry* e = manager_->GetNextSelectedEntry(nullptr, 0, 1); e;
       e = manager_->GetNextSelectedEntry(e, 0, 1))
    entries.push_back(e);
  return entries;
}

void ZPFoldEntryListInputContext::Cut() {
  Copy();
  Delete();
}

void ZPFoldEntryListInputContext::Copy() {
  CopySelection(false);
}

void ZPFoldEntryListInputContext::Duplicate() {
  if (GetHostServicesZP() != nullptr)
    if (ZPOperatorManager* operators = OperatorManagerZP()) operators->EmptyAllClipBoards();
  const uint32_t first = NextOperatorID();
  const std::set<std::string> names = OperatorNames();
  CopySelection(true);
  PasteSelection(true);
  SelectMadeOperators(first, &names);
}

void ZPFoldEntryListInputContext::CopySelection(bool duplicate) {
  const Busy busy;
  const std::vector<ZPFoldEntry*> selected = Selected();
  if (selected.empty()) return;
  if (!CopyByRuns(selected, duplicate)) CopyEach(selected, duplicate);
}

bool ZPFoldEntryListInputContext::CopyByRuns(const std::vector<ZPFoldEntry*>& selected,
                                             bool duplicate) {
  for (ZPFoldEntry* e : selected) {
    ZPOperator* op = OperatorOf(e);
    if (op == nullptr) return false;
    if (Editable(e) && Available(e) && (e->GetChannel() != op->RootChannel() || InSpecialFolder(e)))
      return false;
  }
  ZPWorkspace* workspace = GetHostServicesZP() ? CurrentWorkspaceZP() : nullptr;
  for (ZPFoldEntry* start : selected) {
    ZPFoldEntry* previous = manager_->GetPreviousEntrySameLevel(start);
    if (previous != nullptr && manager_->IsEntrySelected(previous)) continue;
    auto* clipboard = new ZPOperatorClipBoard();
    if (!clipboard->StartCopy()) {
      delete clipboard;
      continue;
    }
    bool copied = true;
    for (ZPFoldEntry* e = start; e != nullptr && manager_->IsEntrySelected(e);
         e = manager_->GetNextEntrySameLevel(e)) {
      ZPOperator* op = OperatorOf(e);
      if (op == nullptr) continue;
      copied = CopyInto(clipboard, op, e->GetChannel(), duplicate) != 0 && copied;
      // Without a main input its inputs cannot come along through a connection: they go
      // into the copy with it.
      if (op->GetMainConnectionPoint() != 0 || workspace == nullptr) continue;
      List& operators = workspace->GetOperatorList();
      for (MinNode* n = operators.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
        ZPOperator* q = static_cast<ZPOperatorLink*>(n)->op;
        if (q != op && op->IsParentOf(q, op)) q->Copy(clipboard, q->GetRootChannel());
      }
    }
    Finish(clipboard, copied);
  }
  return true;
}

void ZPFoldEntryListInputContext::CopyEach(const std::vector<ZPFoldEntry*>& selected,
                                           bool duplicate) {
  for (ZPFoldEntry* entry : selected) {
    ZPFoldEntry* e = WithOperator(entry);
    if (e == nullptr || !Editable(e) || !Available(e)) continue;
    ZPOperator* op = OperatorOf(e);
    auto* clipboard = new ZPOperatorClipBoard();
    if (e != entry) {
      if (!clipboard->CopyBranch(op)) delete clipboard;
      continue;
    }
    if (!clipboard->StartCopy()) {
      delete clipboard;
      continue;
    }
    Finish(clipboard, CopyInto(clipboard, op, e->GetChannel(), duplicate) != 0);
  }
}

void ZPFoldEntryListInputContext::Paste() {
  const uint32_t first = NextOperatorID();
  const std::set<std::string> names = OperatorNames();
  PasteSelection(false);
  SelectMadeOperators(first, &names);
}

void ZPFoldEntryListInputContext::PasteSelection(bool duplicate) {
  if (manager_ == nullptr) return;
  ZPFoldEntry* first = manager_->GetNextSelectedEntry(nullptr, 0, 1);
  if (first != nullptr && first->IsChannelEntry()) return;
  const Busy busy;
  ZPUndoManager* undo = GetHostServicesZP() ? UndoManagerZP() : nullptr;
  if (undo != nullptr) undo->StartUndoSequence();
  ZPAddDeleteOpUndoContext* context = CreateOpUndoContextZP();
  const uint32_t firstNew = NextOperatorID();
  if (ZPOperator* op = OperatorOf(first)) {
    if (duplicate) {
      op->DuplicateEnd(first->GetChannel(), context);
    } else {
      op->Paste(first->GetChannel(), context);
    }
  } else {
    ZPFoldEntry* position = first != nullptr ? WithOperator(first) : nullptr;
    ZPOperatorManager* operators = GetHostServicesZP() ? OperatorManagerZP() : nullptr;
    // Nothing under a selected entry carries an operator: nowhere to paste.
    if (operators != nullptr && (first == nullptr || position != nullptr)) {
      ZPOperatorReference* at = position ? position->GetOperatorReference() : nullptr;
      ZPOperator* target = at ? at->GetOperator() : nullptr;
      for (size_t i = 0; i < operators->GetClipBoardCount(); ++i) {
        ZPOperatorReference* next = nullptr;
        operators->GetClipBoard(i)->Paste(target, at, context, &next);
        // The next copy goes in after this one.
        at = next;
        target = at ? at->GetOperator() : nullptr;
      }
    }
  }
  if (context != nullptr) {
    if (duplicate) {
      context->Complete("Duplicate");
    } else {
      context->Complete(kStrPaste);
    }
  }
  RecordClashingNames(firstNew);
  if (undo != nullptr) undo->EndUndoSequence();
}

void ZPFoldEntryListInputContext::Delete() {
  if (manager_ == nullptr) return;
  ZPFoldEntry* first = manager_->GetNextSelectedEntry(nullptr, 0, 1);
  if (first == nullptr || first->IsChannelEntry()) return;
  const Busy busy;
  std::vector<ZPFoldEntry*> selected;
  for (ZPFoldEntry* e : Selected())
    if (Editable(e)) selected.push_back(e);
  PendingEntries entries(manager_->GetList(), std::move(selected));
  ZPUndoManager* undo = GetHostServicesZP() ? UndoManagerZP() : nullptr;
  ZPNotificationManager* notes = GetHostServicesZP() ? NotificationManagerZP() : nullptr;
  if (undo != nullptr) undo->StartUndoSequence();
  ZPAddDeleteOpUndoContext* context = CreateOpUndoContextZP();
  if (notes != nullptr) notes->SuspendNotification();
  // What the deletion posts is dropped while sending is suspended: the change is posted once
  // sending resumes, so that the tree is rebuilt and every list follows.
  bool deleted = false;
  for (size_t i = 0; i < entries.Size(); ++i) {
    ZPFoldEntry* e = entries.At(i);
    if (e == nullptr) continue;
    if (ZPOperator* op = OperatorOf(e)) {
      if (op->GetOperatorDesc() != nullptr &&
          op->GetOperatorDesc()->ClassID() == kSharedFootageClass && InSpecialFolder(e) &&
          UsedByAnotherOperator(op)) {
        const char* name = op->GetRootChannel() ? op->GetRootChannel()->GetName() : nullptr;
        if (AskUserKW(static_cast<int32_t>(kStrSharedFootageDelete), name ? name : "") != 1)
          continue;
      }
      if (ZPOperatorReference* reference = LiveReference(op, e->GetOperatorReference())) {
        op->Delete(reference, e->GetChannel(), context);
        deleted = true;
      }
    } else if (e->GetParent() == nullptr) {
      ZPFoldEntry* owner = WithOperator(e);
      ZPOperatorReference* reference =
          owner != nullptr ? LiveReference(OperatorOf(owner), owner->GetOperatorReference())
                           : nullptr;
      if (reference != nullptr) {
        reference->FreeBranch(context);
        deleted = true;
      }
    }
    // The row went with its operator, and its selection with it.
    if (entries.At(i) != nullptr) manager_->DeselectEntry(e, true);
  }
  if (context != nullptr) context->Complete(kStrDelete);
  if (undo != nullptr) undo->EndUndoSequence();
  if (notes != nullptr) {
    notes->ResumeNotification();
    if (deleted) notes->SendNotification(nullptr, kNotifyChannelStructure | kNotifyConnections);
  }
}

void ZPFoldEntryListInputContext::DeleteAll() {
  SelectAll();
  Delete();
}

void ZPFoldEntryListInputContext::SelectAll() {
  if (manager_ == nullptr) return;
  for (ZPFoldEntry* e = manager_->GetNextEntry(nullptr, 1, 1); e;
       e = manager_->GetNextEntry(e, 1, 1))
    if (Editable(e) && Available(e)) manager_->SelectEntry(e, false, false);
  ZPNotificationManager* notes = GetHostServicesZP() ? NotificationManagerZP() : nullptr;
  if (notes != nullptr) notes->SuspendNotification();
  manager_->HilightSelectedObjects();
  if (notes != nullptr) {
    notes->ResumeNotification();
    notes->SendNotification(nullptr, kNotifySelectionChanged);
  }
}

void ZPFoldEntryListInputContext::SelectNone() {
  bool any = false;
  for (ZPFoldEntry* e : Selected())
    if (Editable(e) && manager_->DeselectEntryAndObject(e, true)) any = true;
  if (!any || GetHostServicesZP() == nullptr) return;
  if (ZPNotificationManager* notes = NotificationManagerZP())
    notes->SendNotification(nullptr, kNotifySelectionChanged);
}

uint32_t ZPFoldEntryListInputContext::GetEditStatus() {
  const bool clipboardsEmpty = ClipBoardsEmpty();
  ZPFoldEntry* first = manager_ ? manager_->GetNextSelectedEntry(nullptr, 0, 1) : nullptr;
  ChannelHeader* header = first ? first->GetChannel() : nullptr;
  const bool readOnly = header != nullptr && header->IsSelectableHeader() &&
                        !header->IsSelectableAndEditableHeader();
  if (first == nullptr || first->IsChannelEntry() || readOnly)
    return clipboardsEmpty ? 0u : kEditPaste;
  if (header == nullptr) return 0x50;
  ZPOperator* op = header->GetOperator();
  uint32_t paste = 0;
  if (op != nullptr) {
    const bool nothing = op->IsClipBoardEmpty() &&
                         (clipboardsEmpty ||
                          (header != op->RootChannel() && (op->GetCapabilities() & 0x4) == 0));
    paste = nothing ? 0 : kEditPaste;
  } else {
    paste = clipboardsEmpty ? 0 : kEditPaste;
  }
  if (!header->IsSelectableAndEditableHeader()) return paste | 0x50;
  if (op != nullptr) return paste | op->GetChannelEditStatus(header) | 0x50;
  return paste | 0xdb;
}

void ZPFoldEntryListInputContext::getOperatorReferences(
    KWSTLList<ZPOperatorReference*>& references) {
  for (ZPFoldEntry* entry : Selected()) {
    ZPFoldEntry* e = entry;
    if (e->GetParent() == nullptr && OperatorOf(e) == nullptr) e = WithOperator(e);
    if (e == nullptr) continue;
    ZPOperatorReference* reference = e->GetOperatorReference();
    ZPOperator* op = reference ? reference->GetOperator() : nullptr;
    if (op == nullptr) continue;
    if (e->GetChannel() == op->RootChannel()) {
      references.push_back(reference);
    } else if (ZPOperatorReference* use =
                   op->GetReferenceFromConnectionPoint(e->GetChannel()->GetID())) {
      references.push_back(use);
    }
  }
}

void ZPFoldEntryListInputContext::SelectMadeOperators(uint32_t firstNew,
                                                      const std::set<std::string>* namesBefore) {
  if (manager_ == nullptr) return;
  std::vector<ZPOperator*> made = MadeSince(firstNew);
  if (made.empty()) return;
  // The list shows the new operators, their names made unique, once the tree is built again.
  if (ZPNotificationManager* notes = GetHostServicesZP() ? NotificationManagerZP() : nullptr)
    notes->ProcessNotifications();
  if (namesBefore != nullptr) {
    // A copy of a source takes its original's place, and keeping names unique renames one
    // of the two: the rows the user sees as new are those bearing a name new to the list.
    std::vector<ZPOperator*> named;
    ZPWorkspace* workspace = CurrentWorkspaceZP();
    List& operators = workspace->GetOperatorList();
    for (MinNode* n = operators.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
      ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
      const ChannelHeader* root = op->RootChannel();
      if (root != nullptr && root->GetName() != nullptr && !namesBefore->count(root->GetName()))
        named.push_back(op);
    }
    if (!named.empty()) made = std::move(named);
  }
  std::vector<ZPFoldEntry*> rows;
  for (ZPOperator* op : made) {
    ChannelHeader* root = op->RootChannel();
    ZPFoldEntry* row = root ? manager_->FindEntry(root, static_cast<ZPFoldEntry*>(nullptr)) : nullptr;
    if (row != nullptr) rows.push_back(row);
  }
  if (rows.empty()) return;
  manager_->DeselectAll(false);
  for (size_t i = 0; i < rows.size(); ++i) {
    for (ZPFoldEntry* up = manager_->GetEntryParent(rows[i]); up != nullptr;
         up = manager_->GetEntryParent(up))
      manager_->UnfoldEntry(up, 0);
    // The selection hook fires once, for the whole new selection.
    manager_->SelectEntry(rows[i], i + 1 == rows.size(), false);
  }
  if (ZPNotificationManager* notes = GetHostServicesZP() ? NotificationManagerZP() : nullptr)
    notes->SendNotification(nullptr, kNotifySelectionChanged);
}

std::string ZPFoldEntryListInputContext::DeleteAllScope() {
  if (manager_ == nullptr) return {};
  ZPFoldEntry* first = manager_->GetNextSelectedEntry(nullptr, 0, 1);
  // Without a selection every row shown goes: the list's own root when it shows one branch.
  if (first == nullptr)
    return manager_->GetRoot() ? manager_->GetList()->GetEntryName(manager_->GetRoot())
                               : std::string();
  ZPFoldEntry* holder = manager_->GetEntryParent(first);
  if (holder == nullptr) return {};
  // The group is named only when rows outside it stay. The rows under the holder go with what
  // it holds, and so does a holder that carries no operator of its own (a branch's row): a
  // single branch emptied empties the list, while an operator whose inputs go stays.
  const auto goesWithGroup = [&](ZPFoldEntry* e) {
    if (e == holder) return OperatorOf(holder) == nullptr;
    for (; e != nullptr; e = manager_->GetEntryParent(e))
      if (e == holder) return true;
    return false;
  };
  bool partial = false;
  for (ZPFoldEntry* e = manager_->GetNextEntry(nullptr, 1, 1); e && !partial;
       e = manager_->GetNextEntry(e, 1, 1))
    if (Editable(e) && Available(e) && !manager_->IsEntrySelected(e) &&
        !manager_->IsEntrySelectionLegal(e) && !goesWithGroup(e))
      partial = true;
  if (!partial) return {};
  return manager_->GetList()->GetEntryName(holder);
}
