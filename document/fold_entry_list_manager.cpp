/*
 * Keeps one view's state over a shared fold entry tree: which entries are unfolded, selected,
 * coloured and let through by the filters, and which row each one takes. That state hangs on the
 * entries as attachments keyed by the owner, made on first use. Navigation passes the tree a
 * visibility object that reads those attachments, so a change to filters or folding alters what
 * later walks find. Changes therefore run in a fixed order: update flags, renumber rows, fire the
 * hook. Tree rebuilds, workspace changes and channel notifications come in through observers and
 * end in the same steps.
 */
#include "document/fold_entry_list_manager.h"

#include <algorithm>
#include <new>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "core/descriptor_manager.h"
#include "core/services.h"
#include "document/channel_filter_attachments.h"
#include "document/operator.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/workspace.h"
#include "platform/kw/node_list.h"

namespace {

// A null entry or one without a channel counts as not being a value channel, so callers need no
// check of their own.
bool IsValueChannel(const ZPFoldEntry* entry) {
  const ChannelHeader* channel = entry ? entry->GetChannel() : nullptr;
  return channel && channel->info;
}

// Gives null for a null entry, an entry without a channel and a channel that is no folder, which
// lets callers use the result as their only test.
ZPChannelFolder* FolderOf(const ZPFoldEntry* entry) {
  ChannelHeader* channel = entry ? entry->GetChannel() : nullptr;
  if (!channel || !channel->IsFolder()) return nullptr;
  return dynamic_cast<ZPChannelFolder*>(ZPChannelBase::FromHeader(channel));
}

void DeleteObjectFilters(ChannelHeader* channel) {
  ObjectChannelFiltersAttachment* filters = GetObjectChannelFiltersAttachmentZP(channel);
  if (!filters) return;
  // Detached before it is deleted, so the channel never holds a pointer to freed memory.
  ZPChannelBase::FromHeader(channel)->RemoveAttachment(ObjectChannelFiltersAttachmentDesc::Key());
  delete filters;
}

}  // namespace

// ---- Per-entry state ----

ZPFoldEntryListManager::FoldEntryUI::~FoldEntryUI() {
  if (!manager_) return;
  // Hands the colour slot back; otherwise an entry freed while selected would keep its slot taken
  // for as long as the manager lives.
  if (slot_ >= 0) manager_->slots_[slot_] = 0;
  // Without this the manager would go on using a root that has been freed. ListUpdatedCallBack can
  // find the entry's successor later from the remembered channel and IDs.
  if (manager_->root_ == entry_) manager_->root_ = nullptr;
}

// An entry must meet the base rule and also carry kPassesFilters from the last filter pass. Asking
// may create the entry's state, which is why the const is cast away.
bool ZPFoldEntryListManager::EntryUIVisibilityInfo::IsVisible(const ZPFoldEntry* entry) const {
  if (!EntryVisibilityInfo::IsVisible(entry)) return false;
  return manager_->GetFoldEntryUI(const_cast<ZPFoldEntry*>(entry))->Has(kPassesFilters);
}

bool ZPFoldEntryListManager::EntryUIVisibilityInfo::CanChildrenBeVisible(
    const ZPFoldEntry* entry) const {
  if (!EntryVisibilityInfo::CanChildrenBeVisible(entry)) return false;
  return manager_->GetFoldEntryUI(const_cast<ZPFoldEntry*>(entry))->Has(kPassesFilters);
}

// ---- Life ----

ZPFoldEntryListManager::ZPFoldEntryListManager(ZPFoldEntryList& tree, const ZPClassInfo& owner)
    : ZPNotificationHandler(nullptr, kNotifyPriorityTreeState),
      owner_(&owner),
      tree_(&tree),
      filteredObserver_(this, &ZPFoldEntryListManager::FilteredNotificationsCallBack),
      listObserver_(this, &ZPFoldEntryListManager::ListUpdatedCallBack),
      workspaceObserver_(this, &ZPFoldEntryListManager::WorkspaceChangingCallBack),
      pluginsObserver_(this, &ZPFoldEntryListManager::PluginsLoadedCallBack),
      info_(std::make_unique<EntryUIVisibilityInfo>(0, *this)) {
  // From here on a tree update can call back into this object, so the destructor has to detach
  // before it takes anything apart.
  tree.GetHook().AttachObserver(&listObserver_);
  if (KWCHook* hook = PreCurrentWorkspaceChangedHookZP()) hook->AttachObserver(&workspaceObserver_);
  if (ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager())
    descriptors->GetPluginsLoadedHook().AttachObserver(&pluginsObserver_);
}

ZPFoldEntryListManager::~ZPFoldEntryListManager() {
  // Observers go first, so that no hook can reach the manager while the entries' states are being
  // deleted.
  filteredObserver_.DetachFromAll();
  listObserver_.DetachFromAll();
  workspaceObserver_.DetachFromAll();
  pluginsObserver_.DetachFromAll();
  // Entries hidden by a filter or the detail keep their state too: every entry is visited,
  // so that none is left pointing at this manager.
  for (ZPFoldEntry* entry : AllEntries()) {
    auto* ui = dynamic_cast<FoldEntryUI*>(entry->GetAttachment(*owner_));
    // Leaves alone a state stored under the same owner key but belonging to another manager.
    if (!ui || ui->manager_ != this) continue;
    entry->RemoveAttachment(*owner_);
    // The state's destructor still writes to slots_ and root_, so this has to happen in the
    // destructor body, while the members exist.
    delete ui;
  }
}

// Walks the raw lists with a stack, whatever the filters, detail level or folding say. Siblings
// are pushed from tail to head so that they pop in order, parents before children: with A holding
// A1 and A2, followed by B, the result is A, A1, A2, B.
std::vector<ZPFoldEntry*> ZPFoldEntryListManager::AllEntries() const {
  std::vector<ZPFoldEntry*> all;
  std::vector<ZPFoldEntry*> pending;
  for (ZPFoldEntry* e = ZPFoldEntry::Entry(tree_->GetGlobalList().GetTail()); e; e = e->GetPrev())
    pending.push_back(e);
  while (!pending.empty()) {
    ZPFoldEntry* e = pending.back();
    pending.pop_back();
    all.push_back(e);
    for (ZPFoldEntry* c = ZPFoldEntry::Entry(e->GetChildren().GetTail()); c; c = c->GetPrev())
      pending.push_back(c);
  }
  return all;
}

// Creates the state on first request, so a null result can only mean a null entry.
ZPFoldEntryListManager::FoldEntryUI* ZPFoldEntryListManager::GetFoldEntryUI(ZPFoldEntry* entry) {
  if (!entry) return nullptr;
  // The cast is unchecked: nothing but a FoldEntryUI may be attached under this owner key.
  if (auto* ui = static_cast<FoldEntryUI*>(entry->GetAttachment(*owner_))) return ui;
  auto* ui = new FoldEntryUI(*this, *entry);
  entry->AddAttachment(*owner_, ui);
  return ui;
}

// ---- View set-up ----

void ZPFoldEntryListManager::SetRoot(ZPFoldEntry* root, EmptyRootCase emptyCase) {
  root_ = root;
  emptyRootCase_ = emptyCase;
  rootMissing_ = false;
  // The channel and the three persistent IDs outlive the entry pointer. After a rebuild
  // FindRootAgain compares them to recognise the same root in its new entry.
  rootChannel_ = root ? root->GetChannel() : nullptr;
  for (int32_t i = 0; i < 3; ++i) rootIDs_[i] = root ? root->GetPersistentID(i) : 0;
  // The root's state tells the manager when the entry is freed.
  GetFoldEntryUI(root);
  // Rows count from the root, so they change with it. The hook is not fired here; a caller that
  // needs listeners told must see to that.
  SetEntryIndices();
}

// The visibility object is built for one detail level, so it is replaced along with detail_. Both
// must be in place before the filter pass and the renumbering, which read them.
void ZPFoldEntryListManager::SetDetailLevel(HierarchyDetail detail) {
  detail_ = detail;
  info_ = std::make_unique<EntryUIVisibilityInfo>(detail, *this);
  if (detail == 0) UpdateVisibleEntries(nullptr, false);
  SetEntryIndices();
  FireHook();
}

// ---- Navigation ----

ZPFoldEntry* ZPFoldEntryListManager::GetFirstChildEntry(ZPFoldEntry* entry) {
  // A null entry stands for the view's root. If root_ is null as well, the tree gets null and
  // starts at its top level, unless HasNoRows() says the view is to stay empty.
  if (!entry) {
    if (HasNoRows()) return nullptr;
    entry = root_;
  }
  return tree_->GetFirstChildEntry(entry, detail_, info_.get());
}

ZPFoldEntry* ZPFoldEntryListManager::GetLastChildEntry(ZPFoldEntry* entry) {
  if (!entry) {
    if (HasNoRows()) return nullptr;
    entry = root_;
  }
  return tree_->GetLastChildEntry(entry, detail_, info_.get());
}

ZPFoldEntry* ZPFoldEntryListManager::GetNextEntrySameLevel(ZPFoldEntry* entry) {
  return tree_->GetNextEntrySameLevel(entry, detail_, info_.get());
}

ZPFoldEntry* ZPFoldEntryListManager::GetPreviousEntrySameLevel(ZPFoldEntry* entry) {
  return tree_->GetPreviousEntrySameLevel(entry, detail_, info_.get());
}

ZPFoldEntry* ZPFoldEntryListManager::GetEntryParent(ZPFoldEntry* entry) {
  return tree_->GetEntryParent(entry, detail_, info_.get());
}

bool ZPFoldEntryListManager::IsEntryParentOf(ZPFoldEntry* ancestor, ZPFoldEntry* entry) {
  return tree_->IsEntryParentOf(ancestor, entry, detail_, info_.get());
}

ZPFoldEntry* ZPFoldEntryListManager::FindEntry(ChannelHeader* channel,
                                               ZPOperatorReference* reference) {
  return tree_->FindEntry(channel, reference, detail_, info_.get());
}

ZPFoldEntry* ZPFoldEntryListManager::FindEntry(ChannelHeader* channel, ZPFoldEntry* start) {
  return tree_->FindEntry(channel, detail_, info_.get(), start);
}

ZPFoldEntry* ZPFoldEntryListManager::FindEntry(ZPRouteDesc* route, ChannelHeader* channel) {
  return tree_->FindEntry(route, channel, detail_, info_.get());
}

// ---- Rows ----

ZPFoldEntry* ZPFoldEntryListManager::GetNextEntry(ZPFoldEntry* entry, int32_t onlyIntoUnfolded,
                                                  int32_t ignoreRoot) {
  // With ignoreRoot 0 the walk stays below root_ and a null entry gives the first row. With
  // ignoreRoot set it covers the tree from the top, which selection searches need because they
  // must not depend on the current root.
  if (!ignoreRoot) {
    if (HasNoRows()) return nullptr;
    if (!entry) return GetFirstChildEntry(nullptr);
  } else if (!entry) {
    return tree_->GetFirstChildEntry(nullptr, detail_, info_.get());
  }
  // The condition groups as (not onlyIntoUnfolded, or unfolded) ? 1 : 0. So a folded entry with
  // onlyIntoUnfolded 1 gives 0 and its children are passed over, while onlyIntoUnfolded 0 enters
  // children regardless of folding.
  const int32_t descend = !onlyIntoUnfolded || IsEntryUnfolded(entry) ? 1 : 0;
  return tree_->GetNextEntry(entry, detail_, info_.get(), descend, ignoreRoot ? nullptr : root_);
}

ZPFoldEntry* ZPFoldEntryListManager::GetPreviousEntry(ZPFoldEntry* entry,
                                                      int32_t onlyIntoUnfolded) {
  if (!entry) return nullptr;
  // The row above is the last one inside the previous sibling, found by walking forward until
  // entry turns up. With P unfolded over P1 and P2 and then entry, last moves from P to P1 to P2,
  // and P2 is returned.
  if (ZPFoldEntry* previous = GetPreviousEntrySameLevel(entry)) {
    ZPFoldEntry* last = previous;
    for (ZPFoldEntry* e = GetNextEntry(last, onlyIntoUnfolded, 0); e && e != entry;
         e = GetNextEntry(e, onlyIntoUnfolded, 0))
      last = e;
    return last;
  }
  // A first child has its nearest visible ancestor above it. The loop ends before root_, which is
  // no row itself, so the first row of the view gives null.
  for (ZPFoldEntry* parent = entry->GetParent(); parent && parent != root_;
       parent = parent->GetParent()) {
    if (info_->IsVisible(parent)) return parent;
  }
  return nullptr;
}

int32_t ZPFoldEntryListManager::GetEntryIndex(ZPFoldEntry* entry) {
  return entry ? GetFoldEntryUI(entry)->row_ : -1;
}

ZPFoldEntry* ZPFoldEntryListManager::GetEntry(int32_t row) { return FindIndex(nullptr, row); }

// Relies on rows rising from sibling to sibling. Going backwards, the first sibling numbered below
// the target is the only one whose subtree can hold it. With siblings at rows 0, 4 and 9, a search
// for 6 skips 9 and goes into 4 if that is unfolded; otherwise the row does not exist and the
// result is null.
ZPFoldEntry* ZPFoldEntryListManager::FindIndex(ZPFoldEntry* parent, int32_t row) {
  for (ZPFoldEntry* e = GetLastChildEntry(parent); e; e = GetPreviousEntrySameLevel(e)) {
    FoldEntryUI* ui = GetFoldEntryUI(e);
    if (ui->row_ == row) return e;
    if (ui->row_ >= 0 && ui->row_ < row) return ui->Has(kUnfolded) ? FindIndex(e, row) : nullptr;
  }
  return nullptr;
}

// Numbers the visible entries from 0, entering only unfolded ones. Rows are stored, not computed
// on demand, so whatever changes folding, filters, detail or root has to call this before rows are
// looked up again.
void ZPFoldEntryListManager::SetEntryIndices() {
  int32_t row = 0;
  for (ZPFoldEntry* e = GetNextEntry(nullptr, 1, 0); e; e = GetNextEntry(e, 1, 0))
    GetFoldEntryUI(e)->row_ = row++;
  rowCount_ = row;
}

// ---- Folding ----

bool ZPFoldEntryListManager::IsEntryUnfolded(ZPFoldEntry* entry) {
  return entry && GetFoldEntryUI(entry)->Has(kUnfolded);
}

void ZPFoldEntryListManager::FoldRecursive(ZPFoldEntry* entry) {
  FoldEntryUI* ui = GetFoldEntryUI(entry);
  // Stops at an entry that is already folded, so unfolded marks further below it stay and show
  // again when it is opened.
  if (!ui->Has(kUnfolded)) return;
  ui->Set(kUnfolded, false);
  // Visible children are folded too, so that a later non-recursive unfold opens one level and not
  // the whole former subtree.
  for (ZPFoldEntry* c = tree_->GetFirstChildEntry(entry, detail_, info_.get()); c;
       c = GetNextEntrySameLevel(c))
    FoldRecursive(c);
}

// An entry gets a row only if each of its visible ancestors is unfolded. The entry's own mark is
// left as it is.
void ZPFoldEntryListManager::UnfoldParentChain(ZPFoldEntry* entry) {
  for (ZPFoldEntry* a = GetEntryParent(entry); a; a = GetEntryParent(a))
    GetFoldEntryUI(a)->Set(kUnfolded, true);
}

void ZPFoldEntryListManager::UnfoldRecursive(ZPFoldEntry* entry, bool recursive) {
  UnfoldParentChain(entry);
  // A channel entry has nothing to unfold, but its parents have been opened by now, so asking to
  // unfold it still brings it into view.
  if (entry->IsChannelEntry()) return;
  FoldEntryUI* ui = GetFoldEntryUI(entry);
  // Only the non-recursive case may stop here: an unfolded entry can still have folded children
  // that a recursive call must open.
  if (ui->Has(kUnfolded) && !recursive) return;
  ui->Set(kUnfolded, true);
  if (!recursive) return;
  for (ZPFoldEntry* c = tree_->GetFirstChildEntry(entry, detail_, info_.get()); c;
       c = GetNextEntrySameLevel(c))
    UnfoldRecursive(c, true);
}

void ZPFoldEntryListManager::FoldEntry(ZPFoldEntry* entry) {
  if (!entry) return;
  FoldRecursive(entry);
  // Done once after the whole subtree has changed, so listeners on the hook see rows that match
  // the new folding.
  SetEntryIndices();
  FireHook();
}

void ZPFoldEntryListManager::UnfoldEntry(ZPFoldEntry* entry, int32_t recursive) {
  if (!entry) return;
  UnfoldRecursive(entry, recursive != 0);
  SetEntryIndices();
  FireHook();
}

void ZPFoldEntryListManager::ToggleEntryFoldState(ZPFoldEntry* entry, int32_t recursive) {
  if (!entry) return;
  if (IsEntryUnfolded(entry))
    FoldEntry(entry);
  else
    UnfoldEntry(entry, recursive);
}

// Works on the entries directly below the root and opens everything visible beneath them, then
// fires the hook once at the end instead of once per entry.
void ZPFoldEntryListManager::UnfoldAll() {
  for (ZPFoldEntry* top = GetFirstChildEntry(nullptr); top; top = GetNextEntrySameLevel(top)) {
    UnfoldParentChain(top);
    if (!top->IsChannelEntry()) {
      GetFoldEntryUI(top)->Set(kUnfolded, true);
      for (ZPFoldEntry* c = tree_->GetFirstChildEntry(top, detail_, info_.get()); c;
           c = GetNextEntrySameLevel(c))
        UnfoldRecursive(c, true);
    }
    SetEntryIndices();
  }
  FireHook();
}

// ---- Marks ----

bool ZPFoldEntryListManager::IsEntryDisabled(ZPFoldEntry* entry) {
  return entry && GetFoldEntryUI(entry)->Has(kDisabled);
}

void ZPFoldEntryListManager::SetEntryDisabled(ZPFoldEntry* entry, bool disabled) {
  if (entry) GetFoldEntryUI(entry)->Set(kDisabled, disabled);
}

bool ZPFoldEntryListManager::IsEntrySelectedByMarquee(ZPFoldEntry* entry) {
  return entry && GetFoldEntryUI(entry)->Has(kMarquee);
}

void ZPFoldEntryListManager::SetEntrySelectedByMarquee(ZPFoldEntry* entry, int32_t on) {
  // Only the value 1 sets the mark; any other value clears it.
  if (entry) GetFoldEntryUI(entry)->Set(kMarquee, on == 1);
}

// ---- Selection ----

bool ZPFoldEntryListManager::IsEntrySelected(ZPFoldEntry* entry) {
  return entry && GetFoldEntryUI(entry)->Has(kSelected);
}

bool ZPFoldEntryListManager::IsCategorySelected(ZPFoldEntry* entry) {
  return entry && GetFoldEntryUI(entry)->Has(kCategorySelected);
}

int32_t ZPFoldEntryListManager::GetColorIndex(ZPFoldEntry* entry) {
  return entry ? GetFoldEntryUI(entry)->color_ : 0;
}

// The first selected entry decides what may join it. Value channels go only with value channels.
// Other entries need the same visible parent, or must both lack a route of their own and share the
// same route. With nothing selected yet, any entry whose channel has info or a selectable header
// is allowed.
bool ZPFoldEntryListManager::IsEntrySelectionLegal(ZPFoldEntry* entry) {
  ChannelHeader* channel = entry ? entry->GetChannel() : nullptr;
  if (!channel || (!channel->info && !channel->IsSelectableHeader())) return false;
  // Searches the tree without regard to root or folding, so a selected entry inside a folded
  // parent still restricts what can be added.
  ZPFoldEntry* first = GetNextSelectedEntry(nullptr, 0, 1);
  if (!first) return true;
  if (IsValueChannel(first)) return IsValueChannel(entry);
  if (IsValueChannel(entry)) return false;
  if (GetEntryParent(entry) == GetEntryParent(first)) return true;
  return !entry->GetOwnRouteDesc() && !first->GetOwnRouteDesc() &&
         entry->GetRouteDesc() == first->GetRouteDesc();
}

// Hands out the lowest free slot, so released colours are used again: with 0, 1 and 2 taken and 1
// given back, the next call returns 1. Returns -1 when all are in use.
int32_t ZPFoldEntryListManager::TakeColorSlot() {
  for (int32_t slot = 0; slot < kColorSlots; ++slot) {
    if (slots_[slot]) continue;
    slots_[slot] = 1;
    return slot;
  }
  return -1;
}

// Returns 1 if the entry became selected and 0 if it already was or may not be. A category always
// returns 1, even if none of its children could be selected.
int32_t ZPFoldEntryListManager::SelectEntry(ZPFoldEntry* entry, bool fireHook, bool markCategory) {
  if (!entry) return 0;
  FoldEntryUI* ui = GetFoldEntryUI(entry);
  if (entry->IsCategoryEntry()) {
    // Each child goes through the same legality test, so the first one selected can shut out later
    // ones. The children do not fire the hook; the category does so once for all.
    for (ZPFoldEntry* c = tree_->GetFirstChildEntry(entry, detail_, info_.get()); c;
         c = GetNextEntrySameLevel(c))
      SelectEntry(c, false, false);
    if (markCategory) ui->Set(kCategorySelected, true);
    if (fireHook) FireHook();
    return 1;
  }
  int32_t selected = 0;
  if (!ui->Has(kSelected) && IsEntrySelectionLegal(entry)) {
    if (entry->IsChannelEntry()) {
      const int32_t slot = TakeColorSlot();
      ui->slot_ = slot;
      // When the slots have run out the entry is still selected and shares colour 0. Its slot_
      // stays -1, so deselecting it does not free the slot of the entry that really holds 0.
      ui->color_ = slot < 0 ? 0 : slot;
    }
    ui->Set(kSelected, true);
    // The channel cannot be null here, since IsEntrySelectionLegal refuses entries without one.
    const bool hilighted = entry->GetChannel()->ObjectIsHilighted();
    objectsHilighted_ = hilighted ? 1 : 0;
    ui->Set(kObjectHilighted, hilighted);
    selected = 1;
  }
  if (fireHook) FireHook();
  return selected;
}

// The result tells whether this very entry lost its selection. For a category it is false,
// whatever happened to the children.
bool ZPFoldEntryListManager::DeselectEntry(ZPFoldEntry* entry, bool fireHook) {
  if (!entry) return false;
  FoldEntryUI* ui = GetFoldEntryUI(entry);
  bool removed = false;
  if (entry->IsCategoryEntry()) {
    // Filtered-out children too: the tree's own rule, not the view's.
    for (ZPFoldEntry* c = tree_->GetFirstChildEntry(entry, detail_, nullptr); c;
         c = tree_->GetNextEntrySameLevel(c, detail_, nullptr))
      DeselectEntry(c, false);
    ui->Set(kCategorySelected, false);
  } else if (ui->Has(kSelected)) {
    ui->Set(kSelected, false);
    // The slot must be released before slot_ is reset, as the index would be lost otherwise.
    // Entries selected without a slot have nothing to give back.
    if (ui->slot_ >= 0) slots_[ui->slot_] = 0;
    ui->slot_ = -1;
    removed = true;
  }
  if (fireHook) FireHook();
  return removed;
}

bool ZPFoldEntryListManager::DeselectEntryAndObject(ZPFoldEntry* entry, bool fireHook) {
  const bool removed = DeselectEntry(entry, fireHook);
  // A true result implies a non-null entry, so the entry can be used here without another test.
  if (removed && entry->GetChannel()) entry->GetChannel()->HilightObject(0);
  return removed;
}

void ZPFoldEntryListManager::ToggleEntrySelection(ZPFoldEntry* entry, bool fireHook) {
  if (!entry) return;
  if (!IsEntrySelected(entry)) {
    SelectEntry(entry, fireHook, true);
    return;
  }
  DeselectEntryAndObject(entry, fireHook);
}

// Passes no visibility object to the tree, so entries hidden by a filter lose their selection too
// and cannot turn up selected when the filter is removed.
void ZPFoldEntryListManager::DeselectAll(bool fireHook) {
  std::vector<ZPFoldEntry*> pending;
  for (ZPFoldEntry* e = tree_->GetFirstChildEntry(nullptr, detail_, nullptr); e;
       e = tree_->GetNextEntrySameLevel(e, detail_, nullptr))
    pending.push_back(e);
  while (!pending.empty()) {
    ZPFoldEntry* e = pending.back();
    pending.pop_back();
    DeselectEntry(e, false);
    // DeselectEntry has already gone through a category's children, so they need not be pushed.
    if (e->IsCategoryEntry()) continue;
    for (ZPFoldEntry* c = tree_->GetFirstChildEntry(e, detail_, nullptr); c;
         c = tree_->GetNextEntrySameLevel(c, detail_, nullptr))
      pending.push_back(c);
  }
  if (fireHook) FireHook();
}

// Looks for the next match after entry, or from the top for null, so feeding each result back in
// visits the whole selection. Root and folding are ignored, but entries hidden by filters are not
// found.
ZPFoldEntry* ZPFoldEntryListManager::GetNextSelectedEntry(ZPFoldEntry* entry,
                                                          int32_t includeLinked,
                                                          int32_t ignoreCategories) {
  for (ZPFoldEntry* e = GetNextEntry(entry, 0, 1); e; e = GetNextEntry(e, 0, 1)) {
    FoldEntryUI* ui = GetFoldEntryUI(e);
    if (ui->Has(kSelected)) return e;
    if (!ignoreCategories && e->IsCategoryEntry() && ui->Has(kCategorySelected)) return e;
    if (!includeLinked || !e->GetChannel() || !e->GetChannel()->IsLinked()) continue;
    // With includeLinked, an unselected linked entry also counts if a linked sibling is selected.
    // For linked siblings X, Y and Z with only Y selected, the walk returns all three.
    for (ZPFoldEntry* s = tree_->GetFirstChildEntry(GetEntryParent(e), detail_, info_.get()); s;
         s = GetNextEntrySameLevel(s)) {
      if (s != e && IsEntrySelected(s) && s->GetChannel() && s->GetChannel()->IsLinked()) return e;
    }
  }
  return nullptr;
}

int32_t ZPFoldEntryListManager::SelectedCount() {
  int32_t count = 0;
  for (ZPFoldEntry* e = GetNextSelectedEntry(nullptr, 0, 1); e; e = GetNextSelectedEntry(e, 0, 1))
    ++count;
  return count;
}

// Sets the mark directly, without SelectEntry: there is no legality test and no colour slot is
// taken. Entries inside folded parents are not reached, and what was selected before stays
// selected.
void ZPFoldEntryListManager::SelectHilightedObjects(bool fireHook) {
  for (ZPFoldEntry* e = GetNextEntry(nullptr, 1, 1); e; e = GetNextEntry(e, 1, 1)) {
    if (e->GetChannel() && e->GetChannel()->ObjectIsHilighted())
      GetFoldEntryUI(e)->Set(kSelected, true);
  }
  objectsHilighted_ = 1;
  if (fireHook) FireHook();
}

void ZPFoldEntryListManager::HilightSelectedObjects() {
  ZPFoldEntry* first = GetNextSelectedEntry(nullptr, 0, 1);
  if (!first || first->IsChannelEntry()) return;
  // The count is taken before the loop so that each operator is told the same mode, whichever
  // entry of a multiple selection comes first.
  const uint32_t mode = SelectedCount() > 1 ? kHilightMany : 0;
  for (ZPFoldEntry* e = first; e; e = GetNextSelectedEntry(e, 0, 1)) {
    ChannelHeader* channel = e->GetChannel();
    if (!channel) continue;
    if (channel->CanBecomeCurrent() && !channel->ObjectIsHilighted() && channel->GetOperator()) {
      channel->GetOperator()->ChannelEntrySelected(channel, mode);
      continue;
    }
    // An operator's root channel with a route of its own stands for the object that owns the
    // route, so that owner's operator is told instead.
    ZPRouteDesc* route = e->GetOwnRouteDesc();
    ZPOperator* op = channel->GetOperator();
    if (!route || !op || channel != op->RootChannel()) continue;
    ChannelHeader* owner = route->GetOwnerObject();
    if (owner && owner->GetOperator()) owner->GetOperator()->ChannelEntrySelected(owner, 0);
  }
}

// ---- Filters ----

bool ZPFoldEntryListManager::PassesContentFilters(const ChannelHeader* channel) const {
  // The two content filters add up: with both on, a channel passes if it satisfies either. One
  // with keys and an expression fails the animated test, as the expression takes precedence there,
  // but passes the expression test if GetExpression() is not null.
  if (!AnyContentFilter()) return true;
  if (!channel) return false;
  if (onlyAnimated_ && !List_Empty(&channel->keys) && !channel->UsesExpression()) return true;
  return onlyExpressions_ && channel->UsesExpression() && channel->GetExpression();
}

void ZPFoldEntryListManager::ShowEntry(ZPFoldEntry* entry) {
  GetFoldEntryUI(entry)->Set(kPassesFilters, true);
  PropagateVisibilityToParent(entry);
}

// A shown entry is of no use under a hidden parent, so the ancestors are marked as well. Ancestors
// that do not appear at this detail level are stepped over when looking for the one to test.
void ZPFoldEntryListManager::PropagateVisibilityToParent(ZPFoldEntry* entry) {
  ZPFoldEntry* a = entry->GetParent();
  while (a && !a->IsVisibleAtDetail(detail_)) a = a->GetParent();
  if (!a) return;
  FoldEntryUI* ui = GetFoldEntryUI(a);
  // A marked ancestor is taken to mean that those above it are marked too, which saves climbing to
  // the top for each sibling.
  if (ui->Has(kPassesFilters)) return;
  for (; a; a = a->GetParent()) GetFoldEntryUI(a)->Set(kPassesFilters, true);
}

void ZPFoldEntryListManager::UpdateVisibleEntries(ZPFoldEntry* start, bool renumber) {
  UpdateVisibleEntries(start, renumber, false, false, ChannelList());
}

// Recomputes kPassesFilters below start, or for the whole tree if start is null. The inherited
// argument says that an entry above belongs to the preset. The specified list holds the channels
// let through by the nearest folder with object filters, and an empty list means no restriction.
void ZPFoldEntryListManager::UpdateVisibleEntries(ZPFoldEntry* start, bool renumber,
                                                  bool inherited, bool recursive,
                                                  const ChannelList& specified) {
  ZPFoldEntry* first = start ? start->GetFirstChild() : tree_->GetTopLevelRoot();
  for (ZPFoldEntry* child = first; child; child = child->GetNext()) {
    FoldEntryUI* ui = GetFoldEntryUI(child);
    ChannelHeader* channel = child->GetChannel();
    // With a filter on, each entry starts hidden and has to earn its mark through ShowEntry. This
    // must come before the children are visited, because they mark their parents and a later reset
    // would undo that.
    ui->Set(kPassesFilters, child->IsVisibleAtDetail(detail_) && !AnyFilter());

    const ChannelList* list = &specified;
    ChannelList own;
    // Only folders carry object filters: the channels' own attachments are not looked at.
    if (ZPChannelFolder* folder = useObjectFilters_ ? FolderOf(child) : nullptr) {
      if (ObjectChannelFiltersAttachment* filters = GetObjectChannelFiltersAttachmentZP(channel)) {
        KWSTLList<const ZPChannel*> channels;
        folder->GetChannels(filters->GetMask(), channels);
        for (const ZPChannel* c : channels) own.push_back(c);
        // The folder's own list replaces the one from above for its subtree. It lives until the
        // end of this loop pass, so the pointer stays valid through the recursive call.
        list = &own;
      }
    }
    const bool ownProduced = !own.empty();

    bool mark = inherited;
    if (preset_) {
      FilterPresetAttachment* presets = GetFilterPresetAttachmentZP(channel);
      // Membership passes downwards: if a folder carries the preset's ID, its untagged channels
      // count as members too. Channels must still pass the content filters and the list in force.
      const bool member = inherited || (presets && presets->HasID(preset_->GetID()));
      if (member && child->IsChannelEntry()) {
        const bool listed =
            list->empty() || std::find(list->begin(), list->end(), channel) != list->end();
        if (PassesContentFilters(channel) && listed) ShowEntry(child);
      } else if (member && !child->IsCategoryEntry() && (ownProduced || list->empty())) {
        ShowEntry(child);
        mark = true;
      }
    } else if (child->IsChannelEntry() && AnyContentFilter() && PassesContentFilters(channel)) {
      ShowEntry(child);
    }

    // Without a preset, a folder that listed channels has its subtree settled by
    // ShowOnlySpecifiedChannels. Recursing as well would set the flags anew and lose that result.
    if (!preset_ && ownProduced)
      ShowOnlySpecifiedChannels(child, own);
    else if (!child->IsChannelEntry())
      UpdateVisibleEntries(child, false, mark, true, *list);
  }
  // Nested calls leave here, so the rows are numbered once and the pending marks are cleared only
  // when the whole pass is done. If the marks stayed set, later notifications would keep starting
  // new passes.
  if (recursive) return;
  if (renumber) SetEntryIndices();
  expressionCreated_ = expressionDeleted_ = firstKeyframeAdded_ = lastKeyframeDeleted_ = false;
}

// First hides the whole subtree, then shows the listed channels together with their ancestors, so
// what remains visible depends on the list alone and not on earlier flags.
void ZPFoldEntryListManager::ShowOnlySpecifiedChannels(ZPFoldEntry* folder,
                                                       const ChannelList& list) {
  std::vector<ZPFoldEntry*> pending{folder};
  while (!pending.empty()) {
    ZPFoldEntry* e = pending.back();
    pending.pop_back();
    for (ZPFoldEntry* c = e->GetFirstChild(); c; c = c->GetNext()) {
      if (c->IsVisibleAtDetail(detail_)) GetFoldEntryUI(c)->Set(kPassesFilters, false);
      pending.push_back(c);
    }
  }
  // The search has to run without the visibility object: the flags were cleared just above, and
  // the entries sought would count as hidden.
  ZPFoldEntry* start = tree_->GetFirstChildEntry(folder, detail_, nullptr);
  for (const ChannelHeader* channel : list) {
    ZPFoldEntry* entry =
        start ? tree_->FindEntry(const_cast<ChannelHeader*>(channel), detail_, nullptr, start)
              : nullptr;
    // Being listed is not enough: a keyless channel stays hidden if only animated channels are to
    // be shown.
    if (entry && PassesContentFilters(channel)) ShowEntry(entry);
  }
}

// Both content filters share one observer. It is detached only when the other filter is off too,
// or else switching this one off would stop the expression filter from noticing changes.
void ZPFoldEntryListManager::SetShowOnlyAnimatedChannels(bool on) {
  onlyAnimated_ = on;
  UpdateVisibleEntries(nullptr, true);
  if (on)
    ChannelHeader::GetFilteredNotificationsHook().AttachObserver(&filteredObserver_);
  else if (!onlyExpressions_)
    ChannelHeader::GetFilteredNotificationsHook().DetachObserver(&filteredObserver_);
  FireHook();
}

void ZPFoldEntryListManager::SetShowOnlyExpressions(bool on) {
  onlyExpressions_ = on;
  UpdateVisibleEntries(nullptr, true);
  if (on)
    ChannelHeader::GetFilteredNotificationsHook().AttachObserver(&filteredObserver_);
  else if (!onlyAnimated_)
    ChannelHeader::GetFilteredNotificationsHook().DetachObserver(&filteredObserver_);
  FireHook();
}

bool ZPFoldEntryListManager::IsWatchingFilteredNotifications() const {
  return filteredObserver_.IsAttachedTo(&ChannelHeader::GetFilteredNotificationsHook());
}

// Only notes what happened, and only for a filter that is on. The filter pass waits for
// Notification, so many channel changes in a row cost one pass.
void ZPFoldEntryListManager::FilteredNotificationsCallBack(KWCHook*) {
  const auto& hook = ChannelHeader::GetFilteredNotificationsHook();
  if (onlyExpressions_ && hook.IsExpressionCreated()) expressionCreated_ = true;
  if (onlyExpressions_ && hook.IsExpressionDeleted()) expressionDeleted_ = true;
  if (onlyAnimated_ && hook.IsFirstKeyframeAdded()) firstKeyframeAdded_ = true;
  if (onlyAnimated_ && hook.IsLastKeyframeDeleted()) lastKeyframeDeleted_ = true;
}

void ZPFoldEntryListManager::Notification(uint32_t mask) {
  // A rebuild follows these, and re-filters then.
  if (mask & (kNotifyChannelStructure | kNotifyConnections)) return;
  // A new expression waits for a notification that values have changed, whereas the other three
  // marks start a pass at any notification that gets this far.
  const bool refilter = ((mask & kNotifyValuesChanged) && expressionCreated_) ||
                        expressionDeleted_ || firstKeyframeAdded_ || lastKeyframeDeleted_;
  if (!refilter) return;
  UpdateVisibleEntries(nullptr, true);
  FireHook();
}

void ZPFoldEntryListManager::SetCurrentFilterPreset(const ZPChannelFilterPresets::Preset* preset) {
  // Only the pointer is kept, so the preset must outlive its use here; WorkspaceChangingCallBack
  // drops it. Null turns the preset filter off.
  preset_ = preset;
  UpdateVisibleEntries(nullptr, true);
  FireHook();
}

// Tags the selected channels with the preset's ID. For a branch entry the direct children are
// tagged in its place. This does not make the preset current or refilter the view.
void ZPFoldEntryListManager::CreateFilterPresetFromSelection(
    const ZPChannelFilterPresets::Preset& preset) {
  const auto addTo = [&](ZPFoldEntry* entry) {
    ChannelHeader* channel = entry->GetChannel();
    if (!channel) return;
    if (FilterPresetAttachment* presets = GetFilterPresetAttachmentZP(channel)) {
      presets->AddID(preset.GetID());
      return;
    }
    auto* presets = new (std::nothrow) FilterPresetAttachment();
    if (!presets) return;
    presets->AddID(preset.GetID());
    // If the channel does not accept the attachment, nobody else owns it and it has to be deleted
    // here.
    if (!ZPChannelBase::FromHeader(channel)->AddAttachment(FilterPresetAttachmentDesc::Key(), *presets))
      delete presets;
  };
  for (ZPFoldEntry* e = GetNextSelectedEntry(nullptr, 0, 1); e; e = GetNextSelectedEntry(e, 0, 1)) {
    if (!e->IsBranchEntry()) {
      addTo(e);
      continue;
    }
    // Without the visibility object, children hidden by the current filters are tagged too.
    for (ZPFoldEntry* c = tree_->GetFirstChildEntry(e, detail_, nullptr); c;
         c = tree_->GetNextEntrySameLevel(c, detail_, nullptr))
      addTo(c);
  }
}

// Removes IDs of presets the current workspace no longer knows, on hidden entries as well. With no
// workspace or no preset list, no ID counts as known and all are removed.
void ZPFoldEntryListManager::FilterPresetsListChanged() {
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  ZPChannelFilterPresets* known = workspace ? workspace->GetChannelFilterPresets() : nullptr;
  for (ZPFoldEntry* e : AllEntries()) {
    ChannelHeader* channel = e->GetChannel();
    FilterPresetAttachment* presets = GetFilterPresetAttachmentZP(channel);
    if (!presets) continue;
    presets->KeepIDs([&](uint32_t id) { return known && known->FindPreset(id); });
    if (!presets->GetIDs().empty()) continue;
    // An attachment without IDs serves no purpose, so it is detached and then freed, in that
    // order.
    ZPChannelBase::FromHeader(channel)->RemoveAttachment(FilterPresetAttachmentDesc::Key());
    delete presets;
  }
}

// ---- Object-specific channel types ----

void ZPFoldEntryListManager::ShowObjectsSpecificChannel(uint32_t types, bool exclusive) {
  // With setMode false the types are toggled per folder and the show argument has no effect.
  ShowObjectsSpecificChannel(types, exclusive, false, false);
}

void ZPFoldEntryListManager::SetShowObjectsSpecificChannel(uint32_t types, bool show) {
  ShowObjectsSpecificChannel(types, false, true, show);
}

// Changes the type masks of the selected folders, refilters, then unfolds the folders that gained
// types. A selected folder at detail level 0 that supports none of the types passes the request on
// to its visible children.
void ZPFoldEntryListManager::ShowObjectsSpecificChannel(uint32_t types, bool exclusive,
                                                        bool setMode, bool show) {
  std::vector<ZPFoldEntry*> targets;
  for (ZPFoldEntry* e = GetNextSelectedEntry(nullptr, 0, 1); e; e = GetNextSelectedEntry(e, 0, 1)) {
    ZPChannelFolder* folder = FolderOf(e);
    if (!folder) continue;
    if (folder->GetSupportedChannelTypes() & types) {
      targets.push_back(e);
    } else if (e->GetDetailLevel() == 0) {
      for (ZPFoldEntry* c = GetFirstChildEntry(e); c; c = GetNextEntrySameLevel(c))
        targets.push_back(c);
    }
  }
  std::vector<ZPFoldEntry*> changed;
  std::vector<ZPFoldEntry*> toUnfold;
  // A partial pass starts with no inherited membership and an empty list. Under a preset it could
  // hide entries that belong only through a folder further up, so the whole tree is done instead.
  bool whole = preset_ != nullptr;
  for (ZPFoldEntry* target : targets) {
    ZPChannelFolder* folder = FolderOf(target);
    if (!folder || !(folder->GetSupportedChannelTypes() & types)) continue;
    ObjectChannelFiltersAttachment* filters = GetObjectChannelFiltersAttachmentZP(folder);
    // When toggling, one matching bit is enough to mean off. With types 6 and a mask of 2, the
    // result is off and the mask becomes 0. With types 4 and a mask of 2 it is on, giving 6, or 4
    // if exclusive.
    const bool setting = setMode ? show : !(filters && (filters->GetMask() & types));
    if (!filters && setting) {
      filters = new (std::nothrow) ObjectChannelFiltersAttachment();
      if (!filters) continue;
      if (!folder->AddAttachment(ObjectChannelFiltersAttachmentDesc::Key(), *filters)) {
        delete filters;
        continue;
      }
    }
    // Reached without filters only when types are switched off on a folder that has none, so there
    // is nothing to change.
    if (!filters) continue;
    if (setting) {
      filters->SetMask((exclusive ? 0u : filters->GetMask()) | types);
      toUnfold.push_back(target);
    } else {
      filters->SetMask(filters->GetMask() & ~types);
      // A folder without types carries no attachment at all, which is what the reset methods and
      // the toggle test go by.
      if (filters->GetMask() == 0) DeleteObjectFilters(folder);
    }
    ZPOperator* op = folder->GetOperator();
    // A partial pass covers only the parent of this one entry. That is enough only if the operator
    // has exactly one reference; otherwise its channels may appear elsewhere in the tree.
    if (!op || op->GetReferenceCount() != 1) whole = true;
    changed.push_back(target);
  }
  // Must come before the unfolding: the walks below see only entries that pass the filters, so
  // newly enabled channels would be missed.
  RefilterScoped(changed, whole);
  for (ZPFoldEntry* target : toUnfold) {
    UnfoldParentChain(target);
    if (target->IsChannelEntry()) continue;
    GetFoldEntryUI(target)->Set(kUnfolded, true);
    for (ZPFoldEntry* c = GetFirstChildEntry(target); c; c = GetNextEntrySameLevel(c))
      UnfoldRecursive(c, true);
  }
  // RefilterScoped numbered the rows before the folders were opened, so they are counted again.
  SetEntryIndices();
  FireHook();
}

// Starts from the parents, because a pass covers the children of its start and the targets
// themselves need new flags. Each parent is done once: three targets under two parents take two
// passes, followed by one renumbering.
void ZPFoldEntryListManager::RefilterScoped(const std::vector<ZPFoldEntry*>& targets, bool whole) {
  if (targets.empty()) return;
  if (whole) {
    UpdateVisibleEntries(nullptr, true);
    return;
  }
  std::vector<ZPFoldEntry*> parents;
  for (ZPFoldEntry* target : targets) {
    ZPFoldEntry* parent = GetEntryParent(target);
    if (std::find(parents.begin(), parents.end(), parent) == parents.end()) parents.push_back(parent);
  }
  for (ZPFoldEntry* parent : parents) UpdateVisibleEntries(parent, false);
  SetEntryIndices();
}

// Gives the types enabled on each selected folder that has filters; folders without any are
// skipped. Masks 6 and 3 give 2.
uint32_t ZPFoldEntryListManager::GetObjectsSpecificChannelTypes() {
  bool any = false;
  uint32_t mask = 0;
  for (ZPFoldEntry* e = GetNextSelectedEntry(nullptr, 0, 1); e; e = GetNextSelectedEntry(e, 0, 1)) {
    ObjectChannelFiltersAttachment* filters =
        FolderOf(e) ? GetObjectChannelFiltersAttachmentZP(e->GetChannel()) : nullptr;
    if (!filters) continue;
    // The flag tells the first mask from an intersection that has become empty. Testing for 0
    // instead would let masks 1, 2 and 4 end in 4 rather than 0.
    mask = any ? mask & filters->GetMask() : filters->GetMask();
    any = true;
  }
  return mask;
}

// Unlike the enabled types, the supported ones are joined: 6 and 3 give 7, so a type is offered if
// at least one selected folder knows it.
uint32_t ZPFoldEntryListManager::GetObjectsSupportedSpecificChannelTypes() {
  uint32_t mask = 0;
  for (ZPFoldEntry* e = GetNextSelectedEntry(nullptr, 0, 1); e; e = GetNextSelectedEntry(e, 0, 1)) {
    if (ZPChannelFolder* folder = FolderOf(e)) mask |= folder->GetSupportedChannelTypes();
  }
  return mask;
}

void ZPFoldEntryListManager::ResetAllObjectsSpecificChannels() {
  std::vector<ZPFoldEntry*> changed;
  bool whole = preset_ != nullptr;
  for (ZPFoldEntry* e : AllEntries()) {
    ZPChannelFolder* folder = FolderOf(e);
    // If several entries share a folder, the first one removes the attachment and the later ones
    // stop here. The reference count test then makes sure their flags are renewed too.
    if (!folder || !GetObjectChannelFiltersAttachmentZP(folder)) continue;
    DeleteObjectFilters(folder);
    if (!folder->GetOperator() || folder->GetOperator()->GetReferenceCount() != 1) whole = true;
    changed.push_back(e);
  }
  RefilterScoped(changed, whole);
  FireHook();
}

void ZPFoldEntryListManager::ResetSelectedObjectsSpecificChannels() {
  std::vector<ZPFoldEntry*> changed;
  bool whole = preset_ != nullptr;
  for (ZPFoldEntry* e = GetNextSelectedEntry(nullptr, 0, 1); e; e = GetNextSelectedEntry(e, 0, 1)) {
    ZPChannelFolder* folder = FolderOf(e);
    if (!folder || !GetObjectChannelFiltersAttachmentZP(folder)) continue;
    DeleteObjectFilters(folder);
    if (!folder->GetOperator() || folder->GetOperator()->GetReferenceCount() != 1) whole = true;
    changed.push_back(e);
  }
  // With nothing changed this does no filtering or numbering, but the hook fires all the same.
  RefilterScoped(changed, whole);
  FireHook();
}

// ---- Tree and workspace events ----

ZPFoldEntry* ZPFoldEntryListManager::FindRootAgain() {
  // Ignores the current root, since that is the very thing being looked for. The channel alone is
  // not enough, so the three IDs must agree as well.
  for (ZPFoldEntry* e = GetNextEntry(nullptr, 0, 1); e; e = GetNextEntry(e, 0, 1)) {
    if (e->GetChannel() != rootChannel_) continue;
    if (e->GetPersistentID(0) == rootIDs_[0] && e->GetPersistentID(1) == rootIDs_[1] &&
        e->GetPersistentID(2) == rootIDs_[2])
      return e;
  }
  return nullptr;
}

void ZPFoldEntryListManager::ListUpdatedCallBack(KWCHook*) {
  // Runs first because new entries need their flags before the search for the root and the loop
  // below, both of which see only visible entries. Numbering is left to the end.
  if (AnyFilter() || detail_ == 0) UpdateVisibleEntries(nullptr, false);
  // Takes effect one update late: the update that loses the root only sets rootMissing_, and the
  // next one switches the view to showing nothing. A root that is briefly absent thus does not
  // change the setting.
  if (rootMissing_ && rootChannel_) emptyRootCase_ = kEmptyRootShowsNothing;
  if (rootChannel_) {
    root_ = FindRootAgain();
    // Gives the found entry a state, so that root_ is cleared if that entry is freed. A null root
    // is ignored.
    GetFoldEntryUI(root_);
    rootMissing_ = root_ == nullptr;
  }
  for (ZPFoldEntry* top = GetFirstChildEntry(nullptr); top; top = GetNextEntrySameLevel(top)) {
    FoldEntryUI* ui = GetFoldEntryUI(top);
    if (!top->IsBranchEntry() || !top->IsNewBranch() || ui->Has(kNewBranchUnfolded)) continue;
    // Marked once per entry, so a new branch that the user folds again is not reopened by the next
    // update.
    ui->Set(kNewBranchUnfolded, true);
    ZPFoldEntry* child = GetFirstChildEntry(top);
    if (!child) continue;
    UnfoldParentChain(child);
    if (!child->IsChannelEntry()) GetFoldEntryUI(child)->Set(kUnfolded, true);
    SetEntryIndices();
  }
  SetEntryIndices();
  FireHook();
}

// Drops the pointers into the workspace that is about to go. With rootChannel_ null, the next tree
// update does not search for a root, and the view falls back to showing all.
void ZPFoldEntryListManager::WorkspaceChangingCallBack(KWCHook*) {
  root_ = nullptr;
  rootChannel_ = nullptr;
  rootIDs_[0] = rootIDs_[1] = rootIDs_[2] = 0;
  rootMissing_ = false;
  emptyRootCase_ = kEmptyRootShowsAll;
  preset_ = nullptr;
}

void ZPFoldEntryListManager::PluginsLoadedCallBack(KWCHook*) {
  RegisterChannelFilterAttachmentsZP();
  // Registration is needed once, so the observer lets go after the first call.
  pluginsObserver_.DetachFromAll();
}
