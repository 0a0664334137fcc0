/*
 * Implements the base node of the operator graph: its edges, damage propagation, outputs, trim
 * extension, script saving and the plain answers that derived operators replace. An edge is one
 * ZPOperatorReference linked into two lists, the producer's references_ and the consumer's
 * inputs_, or the workspace root list when it has no consumer. Damage flushes an operator's cache
 * and then follows references_ to the consumers, and the graph queries walk the same way. Channel
 * edits enter through ChannelChanged, which marks cached samples stale before it tells dependents
 * and posts a notification. Operators are taken down through DeleteThis, which tells their users
 * while the object is still whole.
 */
#include "document/operator.h"

#include <algorithm>
#include <memory>
#include <cstdarg>
#include <string>
#include <unordered_set>
#include <vector>

#include "channels/channel_base.h"
#include "channels/channel_folder.h"
#include "channels/channel_graph_node.h"
#include "channels/vn_functions.h"
#include "channels/channel_header.h"
#include "channels/channel_list_builder.h"
#include "channels/channel_undo_item.h"
#include "channels/marker.h"
#include "channels/schematic_chan_data.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/operator_manager.h"
#include "document/operator_menu.h"
#include "document/operator_palette.h"
#include "document/operator_reference.h"
#include "document/output_info.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/script_manager.h"
#include "document/token_command.h"
#include "document/workspace.h"
#include "platform/kw/key_section.h"
#include "platform/kw/memory.h"
#include "platform/kw/menu.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/guid.h"
#include "render/cache_manager.h"

namespace {

// Text of the warning for a script edge that would close a cycle.
constexpr int32_t kStrCycleRefused = 5948;

// Command names that a key file can bind, paired with the ids ActionFunc acts on. "None" yields 0,
// which ActionFunc ignores.
const KWKeyCommand kOperatorCommands[] = {
    {"ExtendInPoint", ZPOperator::kExtendInPoint},
    {"ExtendOutPoint", ZPOperator::kExtendOutPoint},
    {"None", 0},
};

KWKeySection operatorKeySection;
// True between the first GetOperatorKeySection and ReleaseOperatorKeySection, so registration and
// cleanup of the section stay paired.
bool operatorKeySectionBound = false;

// A size of zero is raised to one byte, so the callers can read a null result as a failed
// allocation.
void* AllocZeroed(size_t size) { return AllocMemKW(size == 0 ? 1 : size, 1); }

// Without a notification manager the message is dropped, so edits can be made before one exists or
// after it has gone.
void PostNotification(uint32_t mask) {
  if (ZPNotificationManager* notifier = NotificationManagerZP()) notifier->SendNotification(nullptr, mask);
}

ZPWorkspace* CurrentWorkspace() { return CurrentWorkspaceZP(); }

// Visits the references of a list from head to tail. The end is the node whose ln_Succ is null,
// which is the list's own tail marker and not a reference.
template <class Visit>
void ForEachReference(List& list, Visit visit) {
  MinNode* n = list.lh_Head.ln_Succ;
  while (n && n->ln_Succ) {
    // The successor is read before the visit, so the visitor may unlink the reference it is given,
    // but not the one after it.
    MinNode* next = n->ln_Succ;
    visit(ZPOperatorReference::FromLink(n));
    n = next;
  }
}

}  // namespace

// One outermost damage call. Nested calls share its number, so each reference is crossed
// once per wave however many paths reach it.
struct ZPOperator::DamageWave {
  // Only the outermost wave takes a new number. Damage opens one at depth 0 and moves current from
  // 0 to 1; the wave opened inside DamageDependents finds depth 1 and keeps number 1.
  DamageWave() {
    if (depth++ == 0) ++current;
  }
  ~DamageWave() { --depth; }
  DamageWave(const DamageWave&) = delete;
  DamageWave& operator=(const DamageWave&) = delete;

  // Both counters are plain statics shared by all operators and have no lock, so damage must run
  // on one thread at a time. Since current is raised before use, 0 does not occur as the number of
  // a running wave until the counter wraps.
  static inline uint64_t current = 0;
  static inline int32_t depth = 0;
};

// The ordinary forms throw on failure, as the language requires of an operator new that is not
// noexcept; returning null here would let the constructor run on a null block.
void* ZPOperator::operator new(size_t size) {
  void* block = AllocZeroed(size);
  if (!block) throw std::bad_alloc();
  return block;
}

void* ZPOperator::operator new[](size_t size) {
  void* block = AllocZeroed(size);
  if (!block) throw std::bad_alloc();
  return block;
}

// For the nothrow forms a null result makes the new expression skip the constructor and yield
// null, so callers have to test it.
void* ZPOperator::operator new(size_t size, const std::nothrow_t&) noexcept {
  return AllocZeroed(size);
}

void* ZPOperator::operator new[](size_t size, const std::nothrow_t&) noexcept {
  return AllocZeroed(size);
}

// Blocks come from AllocMemKW, so they must go back through FreeMemKW and not the global delete.
void ZPOperator::operator delete(void* block) noexcept { FreeMemKW(block); }
void ZPOperator::operator delete[](void* block) noexcept { FreeMemKW(block); }
// The nothrow forms of delete are called by the language when a constructor throws inside a
// nothrow new expression; without them that block would leak.
void ZPOperator::operator delete(void* block, const std::nothrow_t&) noexcept { FreeMemKW(block); }
void ZPOperator::operator delete[](void* block, const std::nothrow_t&) noexcept {
  FreeMemKW(block);
}

// Registers the operator under its id and adds it to the current workspace, if there is one. This
// runs before the derived part is constructed, so nothing reached from here can depend on a
// derived override.
ZPOperator::ZPOperator(uint32_t uniqueID, ZPOperatorDesc* desc,
                       std::unique_ptr<ZPCacheManager> cache)
    : ZPProcessNode(std::move(cache)),
      ZPScriptInterface(desc, uniqueID, kSectionOperator),
      uniqueID_(uniqueID),
      desc_(desc) {
  // The link needs its way back to the operator before the workspace puts it into a list.
  workspaceLink_.op = this;
  ZPOperatorManager::IndexOperator(this);
  if (ZPWorkspace* workspace = CurrentWorkspace()) workspace->AddOperator(this);
  keySection_ = GetOperatorKeySection();
}

// Takes back the registrations of the constructor. The derived part is already destroyed at this
// point, so whoever needs the whole object is told earlier, in DeleteThis.
ZPOperator::~ZPOperator() {
  ZPOperatorManager::UnindexOperator(this);
  Remove(&workspaceLink_);
  if (ZPOperatorManager* manager = OperatorManagerZP())
    manager->RemoveOperator(this);
}

// Registers the section on first use and returns the same static section each time. After a
// release the next call registers it again.
KWKeySection* ZPOperator::GetOperatorKeySection() {
  if (!operatorKeySectionBound) {
    operatorKeySectionBound = true;
    operatorKeySection.name = "Operator";
    operatorKeySection.commands = kOperatorCommands;
    SetKeyFileKW("Host.key", &operatorKeySection);
  }
  return &operatorKeySection;
}

// Does nothing when the section is not bound, so a second call is harmless.
void ZPOperator::ReleaseOperatorKeySection() {
  if (!operatorKeySectionBound) return;
  CleanupKeySectionKW(&operatorKeySection);
  operatorKeySectionBound = false;
}

// Deletes the operator in an order that lets its users let go first. The operator must come from
// new, and the caller must not touch it afterwards.
void ZPOperator::DeleteThis() {
  deleted_ = 1;
  // The workspace tree and whoever keeps its rows, or this operator's channels and keys, let
  // go of them while they are still alive.
  if (ZPWorkspace* workspace = workspaceLink_.workspace) workspace->OperatorGoing(this);
  if (ZPScriptManager* scripts = ZPScriptManager::GetManager()) scripts->JustDeleted(this);
  OperatorDeletedZP(this);
  // Works on a copy, because a palette that takes itself off the list while being deleted would
  // otherwise change the vector under the loop.
  std::vector<ZPOperatorPalette*> palettes = palettes_.Palettes();
  for (ZPOperatorPalette* palette : palettes) delete palette;
  Clear_Mesh();
  // The outputs go while the operator they name as parent is still complete, not during member
  // destruction.
  outputs_.clear();
  Remove(&workspaceLink_);
  workspaceLink_.workspace = nullptr;
  delete this;
}

// Goes to the workspace that holds this operator, which need not be the current one. Once
// DeleteThis has cleared the link, channels destroyed along with the operator are no longer
// reported.
void ZPOperator::ChannelGoing(const ChannelHeader* channel) {
  if (ZPWorkspace* workspace = workspaceLink_.workspace) workspace->ChannelGoing(channel);
}

void ZPOperator::KeysGoing(const ChannelHeader* channel) {
  if (ZPWorkspace* workspace = workspaceLink_.workspace) workspace->KeysGoing(channel);
}

// ---- Edges ----

ZPOperatorReference* ZPOperator::AddReference(ZPOperator* parent, uint32_t point,
                                              MinNode* position) {
  // The same edge is not made twice: a reference to the same parent at the same point is returned
  // as it is, and so is a parentless one when point is 0. In that case position is ignored and
  // neither names nor connections are marked as changed.
  for (MinNode* n = references_.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
    ZPOperatorReference* existing = ZPOperatorReference::FromLink(n);
    if (parent && existing->parent_ == parent && parent->GetConnectionPoint(existing) == point)
      return existing;
    if (!parent && !existing->parent_ && point == 0) return existing;
  }
  ZPOperatorReference* reference = new (std::nothrow) ZPOperatorReference();
  if (reference) {
    if (parent) {
      // The input link goes into the consumer's list and decides the order of its inputs; the
      // reference link below goes into this operator's own list.
      InsertBefore(&parent->inputs_, reference->GetInputLink(), position);
    } else if (ZPWorkspace* workspace = CurrentWorkspace()) {
      // Without a consumer the edge hangs in the root list of the workspace. With no workspace
      // either, it is only in references_.
      Insert(&workspace->GetRootList(), reference->GetInputLink(), position);
    }
    AddTail(&references_, reference->GetReferenceLink());
    reference->operator_ = this;
    reference->parent_ = parent;
    // Called last, when both links and both end pointers are set, so the consumer sees a finished
    // edge.
    if (parent) parent->ConnectReference(reference, point);
  }
  // Name validation is left to the next rebuild. This also runs when the allocation failed and
  // null is returned.
  UpdateName(0, 0);
  MarkConnectionsChangedZP();
  return reference;
}

void ZPOperator::RemoveReference(ZPOperatorReference* reference) {
  DisconnectReference(reference);
  UpdateName(1, 0);
}

ZPOperatorReference* ZPOperator::AddReferenceChecked(ZPOperator* parent, uint32_t point,
                                                     MinNode* position) {
  // A connection closes a cycle only when this operator is already downstream of `parent`,
  // which needs an input of its own; without one, the walk over everything downstream of
  // `parent` is skipped. A workspace file written consumers first connects every operator
  // before its inputs, and each walk would otherwise cover the whole chain above it.
  if (parent &&
      (parent == this || (!List_Empty(&inputs_) && IsParentOf(parent, this)))) {
    // The connection is refused with or without a workspace; only the log entry needs one.
    if (ZPWorkspace* workspace = CurrentWorkspace()) {
      // The ids tell the user which connection it was, and keep distinct refusals apart.
      const char* text = GetStringKW(kStrCycleRefused);
      std::string message = text && *text ? text : "A connection that would make an operator "
                                                   "its own input was not made.";
      // The producer comes first: refusing operator 12 as an input of operator 7 logs "(12 -> 7)".
      message += " (" + std::to_string(uniqueID_) + " -> " + std::to_string(parent->uniqueID_) +
                 ")";
      workspace->GetScriptLoadingErrorLog().LogError(message.c_str(), ZPErrorLog::kWarning, 0);
    }
    return nullptr;
  }
  return AddReference(parent, point, position);
}

void ZPOperator::MoveOutputRefsToOperator(ZPOperator* replacement) {
  // The count is fixed up front because the list changes during the loop. Each pass handles the
  // current head, which relies on RechildReferenceZP taking the reference off this list.
  const int32_t count = List_Entries(&references_);
  for (int32_t i = 0; i < count; ++i) {
    ZPOperatorReference* reference = ZPOperatorReference::FromLink(references_.lh_Head.ln_Succ);
    if (!reference) break;
    // An edge that already feeds the replacement must stay here, or the replacement would become
    // its own input. It goes to the tail so the next pass sees a new head. With edges to X, the
    // replacement and Y, passes one and three move X and Y, pass two rotates, and one edge
    // remains.
    if (reference->parent_ == replacement) {
      Remove(reference->GetReferenceLink());
      AddTail(&references_, reference->GetReferenceLink());
    } else {
      RechildReferenceZP(reference, replacement);
    }
  }
  // An operator left without edges gets a parentless one, which keeps it reachable from the
  // workspace root list.
  if (List_Empty(&references_)) AddReference(nullptr, 0, nullptr);
}

ZPOperatorReference* ZPOperator::GetMainInput() {
  return GetReferenceFromConnectionPoint(GetMainConnectionPoint());
}

// By default all references report point 0 and all inputs count as affecting the output, so damage
// passes through unless a derived class narrows it.
uint32_t ZPOperator::GetConnectionPoint(ZPOperatorReference*) { return 0; }
int32_t ZPOperator::InputAffectsOutput(uint32_t) { return 1; }
uint32_t ZPOperator::GetFirstPrimaryConnectionPoint() { return 0; }

// With this answer an operator gives no scope to its inputs; IsInScope finds one only where a
// consumer overrides it.
bool ZPOperator::DefinesScopeFor(ZPOperatorReference&) { return false; }

// ---- Damage ----

void ZPOperator::Damage() {
  // Opened before anything else so that all nested calls made below share this wave's number.
  DamageWave wave;
  DirtyWorkspaceZP();
  // Own results are dropped before the consumers are told, so a consumer that reacts at once does
  // not find the old ones here.
  if (ZPCacheManager* cache = GetCacheManager()) cache->FlushAll();
  DamageDependents();
}

// Only this operator's cache is flushed selectively. Consumers are reached through DamageFrom,
// whose base version does a full Damage.
void ZPOperator::DamageSelective(ZPCacheSelector selector, void* data) {
  DamageWave wave;
  DirtyWorkspaceZP();
  if (ZPCacheManager* cache = GetCacheManager()) cache->FlushSelective(selector, data);
  DamageDependents();
}

void ZPOperator::DamageDependents() {
  // Gives the call a wave of its own when it is made directly and joins the running one when it
  // comes from Damage.
  DamageWave wave;
  ForEachReference(references_, [](ZPOperatorReference* reference) {
    ZPOperator* parent = reference->parent_;
    // Parentless edges lead nowhere, and edges already crossed in this wave are skipped. If A
    // feeds B and C, and both feed D, then D is flushed once for each of its two inputs, but the
    // edges leaving D are crossed only the first time.
    if (!parent || reference->damageWave_ == DamageWave::current) return;
    if (!parent->InputAffectsOutput(parent->GetConnectionPoint(reference))) return;
    // Marked before descending, so a path that leads back to this edge during the call stops here
    // instead of recursing.
    reference->damageWave_ = DamageWave::current;
    parent->DamageFrom(reference);
  });
}

// The base class does not care which input changed: it flushes everything and passes the damage
// on, and this recursion is what carries a wave down the graph.
void ZPOperator::DamageFrom(ZPOperatorReference*) { Damage(); }

// ---- Graph queries ----

int32_t ZPOperator::IsParentOf(ZPOperator* a, ZPOperator* b) {
  // Tells whether b lies downstream of a, following consumers; a null b stands for this operator.
  // The start is not compared with b, so a equal to b is found only when a cycle leads back to it.
  if (!a) return 0;
  if (!b) b = this;
  // Each operator is queued at most once, which keeps the walk short where paths join and ends it
  // even on a cycle.
  std::unordered_set<ZPOperator*> visited{a};
  std::vector<ZPOperator*> pending{a};
  while (!pending.empty()) {
    ZPOperator* op = pending.back();
    pending.pop_back();
    for (MinNode* n = op->references_.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
      ZPOperator* parent = ZPOperatorReference::FromLink(n)->parent_;
      if (!parent) continue;
      if (parent == b) return 1;
      if (visited.insert(parent).second) pending.push_back(parent);
    }
  }
  return 0;
}

// Walks downstream like IsParentOf, but asks each consumer whether it defines a scope for the edge
// by which it was reached.
bool ZPOperator::IsInScope() {
  std::unordered_set<ZPOperator*> visited{this};
  std::vector<ZPOperator*> pending{this};
  while (!pending.empty()) {
    ZPOperator* op = pending.back();
    pending.pop_back();
    for (MinNode* n = op->references_.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
      ZPOperatorReference* reference = ZPOperatorReference::FromLink(n);
      ZPOperator* parent = reference->parent_;
      if (!parent) continue;
      // Asked before the visited test, since a consumer may answer differently for each of its
      // inputs.
      if (parent->DefinesScopeFor(*reference)) return true;
      if (visited.insert(parent).second) pending.push_back(parent);
    }
  }
  return false;
}

// ---- Identity and state ----

void ZPOperator::SetGUID(const KWCGUID* guid) {
  // Null leaves the present id in place; it does not clear it.
  if (!guid) return;
  // An existing id is overwritten where it is, so pointers to it stay valid.
  if (guid_) {
    *guid_ = *guid;
    return;
  }
  guid_.reset(new (std::nothrow) KWCGUID(*guid));
}

void ZPOperator::GenerateGUID() {
  // An id that is already there is kept, so one set through SetGUID is not replaced.
  if (!guid_) guid_.reset(new (std::nothrow) KWCGUID());
}

void ZPOperator::SetSelected(int32_t selected, int32_t withOutputs) {
  selected_ = selected;
  if (!withOutputs) return;
  for (auto& output : outputs_) output->SetSelected(selected, 0);
}

void ZPOperator::AddOutputInfo(std::unique_ptr<ZPOutputInfo> output) {
  InsertOutputInfo(std::move(output), GetOutputEntries());
}

ZPOutputInfo* ZPOperator::GetOutputInfo(int32_t index) const {
  if (index < 0 || index >= GetOutputEntries()) return nullptr;
  return outputs_[static_cast<size_t>(index)].get();
}

// Adds a named output at the end. The number in the name is the count plus one: with two outputs
// present, the new name ends in 3.
ZPOutputInfo* ZPOperator::AddOutputInfo(int32_t selected) {
  const char* prefix = GetStringKW(5158);
  const std::string name = std::string(prefix ? prefix : "") + std::to_string(GetOutputEntries() + 1);
  std::unique_ptr<ZPOutputInfo> output(new (std::nothrow) ZPOutputInfo(this, name.c_str(), selected));
  // The plain pointer is taken before ownership moves into the list. If the allocation failed it
  // is null, the insertion ignores it, and the caller gets null.
  ZPOutputInfo* added = output.get();
  AddOutputInfo(std::move(output));
  return added;
}

ZPOutputInfo* ZPOperator::AddOutputInfo(int32_t selected, ZPOutputInfo* source) {
  if (!source) return nullptr;
  const char* prefix = GetStringKW(5158);
  const std::string name = std::string(prefix ? prefix : "") + std::to_string(GetOutputEntries() + 1);
  std::unique_ptr<ZPOutputInfo> output(
      new (std::nothrow) ZPOutputInfo(this, name.c_str(), selected, source, 1));
  ZPOutputInfo* added = output.get();
  AddOutputInfo(std::move(output));
  return added;
}

// Takes ownership of the output and makes this operator its parent; a null output is ignored.
void ZPOperator::InsertOutputInfo(std::unique_ptr<ZPOutputInfo> output, int32_t index) {
  if (!output) return;
  output->SetParent(this);
  // Out-of-range positions are pulled to the nearest end: with three outputs, -1 inserts at 0 and
  // 9 appends at 3.
  const int32_t at = std::clamp(index, 0, GetOutputEntries());
  outputs_.insert(outputs_.begin() + at, std::move(output));
}

// Null starts the iteration. An output that is not in the list ends it, as does the last one. Each
// step searches for prev again, so prev must still be in the list.
ZPOutputInfo* ZPOperator::GetNextOutputInfo(const ZPOutputInfo* prev) const {
  if (!prev) return GetOutputInfo(0);
  const int32_t index = GetOutputIndex(prev);
  return index < 0 ? nullptr : GetOutputInfo(index + 1);
}

// The -1 for an unknown output can be passed on to the index overloads, which reject it.
int32_t ZPOperator::GetOutputIndex(const ZPOutputInfo* output) const {
  if (!output) return -1;
  for (size_t i = 0; i < outputs_.size(); ++i) {
    if (outputs_[i].get() == output) return static_cast<int32_t>(i);
  }
  return -1;
}

void ZPOperator::RemoveOutputInfo(ZPOutputInfo* output) { RemoveOutputInfo(GetOutputIndex(output)); }

void ZPOperator::RemoveOutputInfo(int32_t index) {
  if (index < 0 || index >= GetOutputEntries()) return;
  // Unlinked first: the output's destructor must not find itself in the list.
  std::unique_ptr<ZPOutputInfo> removed = std::move(outputs_[static_cast<size_t>(index)]);
  outputs_.erase(outputs_.begin() + index);
}

void ZPOperator::RemoveAllOutputInfo() {
  while (!outputs_.empty()) RemoveOutputInfo(GetOutputEntries() - 1);
}

// Returns the new index, or -1 when the output is not one of this operator's.
int32_t ZPOperator::MoveOutputInfo(ZPOutputInfo* output, int32_t up) {
  return MoveOutputInfo(GetOutputIndex(output), up);
}

int32_t ZPOperator::MoveOutputInfo(int32_t index, int32_t up) {
  if (index < 0 || index >= GetOutputEntries()) return -1;
  // At either end the output stays where it is and its own index is returned: of three outputs,
  // moving 0 up gives 0 and moving 1 down gives 2.
  const int32_t to = up ? std::max(index - 1, 0) : std::min(index + 1, GetOutputEntries() - 1);
  std::swap(outputs_[static_cast<size_t>(index)], outputs_[static_cast<size_t>(to)]);
  return to;
}

// Marks the root channel's name invalid, then has the workspace make names unique, at once when
// now is set and otherwise at the next rebuild. The mode is only passed through.
void ZPOperator::UpdateName(int32_t mode, int32_t now) {
  if (ChannelHeader* root = RootChannel()) root->SetNameValid(0);
  ZPWorkspace* workspace = CurrentWorkspace();
  if (!workspace) return;
  if (now) {
    workspace->ValidateUniqueNames(mode);
    return;
  }
  workspace->ValidateUniqueNamesOnNextRebuild(mode);
}

// Palettes still listed when the operator goes are deleted by DeleteThis, so one destroyed earlier
// has to be removed from the list first.
void ZPOperator::AddViewPalette(ZPOperatorPalette* palette) { palettes_.AddTail(palette); }

void ZPOperator::RemoveViewPalette(ZPOperatorPalette* palette) { palettes_.Remove(palette); }

ZPOperatorPalette* ZPOperator::FindPalette(uint32_t id) const {
  for (ZPOperatorPalette* palette : palettes_) {
    if (palette->GetID() == id) return palette;
  }
  return nullptr;
}

const std::vector<ZPOperatorPalette*>& ZPOperator::GetViewPalettes() const {
  return palettes_.Palettes();
}

ChannelHeader* ZPOperator::RootChannel() const { return GetRootChannel(); }

// ---- Channels ----

int32_t ZPOperator::GetTrimInfo(ChannelHeader*, TrimInfo*) { return 0; }
void ZPOperator::SetTrimInfo(ChannelHeader*, TrimInfo*) {}
int32_t ZPOperator::DropOperator(ZPOperator*, int32_t) { return 0; }
void ZPOperator::ChannelEntrySelected(ChannelHeader*, uint32_t) {}
uint32_t ZPOperator::GetChannelEditStatus(ChannelHeader*) { return 139; }
int32_t ZPOperator::CanInsertKeyframe(ChannelHeader*, int32_t) { return 1; }
void ZPOperator::InsertedKeyframe(ChannelHeader*, int32_t) {}
int32_t ZPOperator::QueryFirstKeyframe(ChannelHeader*) { return 0; }

void ZPOperator::SetName(ChannelHeader* channel, const char* name) {
  if (channel) channel->SetName(name);
}

int32_t ZPOperator::GetOutputMetrics(double, double, const ZPGlobalOptions&, ZPOutputMetrics&) {
  return 0;
}

// Without a root channel the given time comes back unchanged, so the caller stays where it is.
double ZPOperator::GetNextKeyframe(double time) {
  ZPChannelFolder* root = GetRootChannel();
  return root ? root->GetNextKeyframe(time) : time;
}

double ZPOperator::GetPrevKeyframe(double time) {
  ZPChannelFolder* root = GetRootChannel();
  return root ? root->GetPrevKeyframe(time) : time;
}

namespace {

// Chooses where markers are searched: the given folder if its id is found under this operator's
// root, otherwise the whole root. Without a root the result is null, which the callers turn into
// an empty marker.
const ZPChannelFolder* MarkerFolder(ZPChannelFolder* root, const ZPChannelFolder* folder) {
  if (!folder || !root) return root;
  return root->FindChannel(folder->GetID()) ? folder : root;
}

}  // namespace

KWCShdPtr<ZPMarker> ZPOperator::GetNextMarker(double time, const ZPChannelFolder* folder,
                                              int32_t option) {
  const ZPChannelFolder* searched = MarkerFolder(GetRootChannel(), folder);
  return searched ? searched->GetNextMarker(time, option) : KWCShdPtr<ZPMarker>();
}

KWCShdPtr<ZPMarker> ZPOperator::GetPrevMarker(double time, const ZPChannelFolder* folder,
                                              int32_t option) {
  const ZPChannelFolder* searched = MarkerFolder(GetRootChannel(), folder);
  return searched ? searched->GetPrevMarker(time, option) : KWCShdPtr<ZPMarker>();
}

// A null channel still dirties the workspace, makes samples stale and posts the notification; only
// the steps that need the channel are left out.
void ZPOperator::ChannelChanged(ChannelHeader* channel, int32_t final) {
  DirtyWorkspaceZP();
  // Samples cached from the old values are stale now.
  AdvanceChannelEditGeneration();
  // Every reported edit moves the channel's own change counter too, also where the edit wrote
  // key fields directly, so caches keyed on the counter never outlive a change anyone announced.
  if (channel)
    channel->Touch();
  // The channels whose expressions read this one are refreshed.
  if (ZPChannelGraphNode* node = channel ? channel->GetDependencyNode() : nullptr) {
    // Fired after the generation and the channel's counter have moved, so dependents that evaluate
    // now do not take old samples for current ones.
    node->FireNotifications();
    node->SetUpdater(nullptr);
  }
  // A nonzero final announces a finished edit, zero one that is still under way.
  PostNotification(final ? kNotifyValuesChanged : kNotifyValueChanging);
}

// ---- Trim extension ----

namespace {

constexpr uint32_t kExtendableFlags =
    ChannelHeader::kUseTimeBar | ChannelHeader::kSelectable | ChannelHeader::kEditable;
constexpr uint32_t kUndoExtendTrim = 5953;

// Drops the fraction toward zero, 12.9 to 12 and -3.5 to -3, and limits times outside the int32
// range, whose direct conversion would be undefined.
int32_t TruncatedFrame(double time) {
  // Written as a negated comparison so that a NaN, which fails every comparison, also returns
  // here.
  if (!(time > -2147483648.0)) return INT32_MIN;
  if (!(time < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(time);
}

// Records the folder for undo and reads its trim; false when the folder cannot be extended.
bool BeginExtend(ZPChannelFolder* folder, TrimInfo& info) {
  // All three flags must be set; one missing flag is enough to refuse the folder.
  if (!folder || (folder->flags & kExtendableFlags) != kExtendableFlags) return false;
  // Recorded before the caller changes anything, since undo has to hold the old trim.
  Add_Channel_to_Undo(folder, kUndoExtendTrim, 0);
  return folder->GetTrimInfo(&info) != 0;
}

// Stores the trim first and then reports a finished edit, so that listeners read the new values.
// The report goes to the folder's owner, which may be a different operator from the one whose
// method was called.
void EndExtend(ZPChannelFolder* folder, TrimInfo& info) {
  folder->SetTrimInfo(&info);
  if (ZPOperator* owner = folder->GetOperator()) owner->ChannelChanged(folder, 1);
}

}  // namespace

void ZPOperator::ExtendInPoints(ZPChannelFolder* folder, double time) {
  TrimInfo info;
  // Bit 0x2 of the flags keeps the in point from being moved; ExtendOutPoints tests 0x4 for the
  // out point.
  if (!BeginExtend(folder, info) || (info.flags & 0x2)) return;
  // The in point may not pass the out point, and with bit 0x1 it may not go before mediaIn. With
  // layerOut 100, mediaIn 10 and time 4.7, the frame is 4 and becomes 10 under bit 0x1; without
  // the bit it stays 4.
  int32_t in = std::min(TruncatedFrame(time), info.layerOut);
  if (info.flags & 0x1) in = std::max(in, info.mediaIn);
  info.layerIn = in;
  EndExtend(folder, info);
}

void ZPOperator::ExtendOutPoints(ZPChannelFolder* folder, double time) {
  TrimInfo info;
  if (!BeginExtend(folder, info) || (info.flags & 0x4)) return;
  // The mirror of the in point: not before layerIn, and with bit 0x1 not after mediaOut. With
  // layerIn 20, mediaOut 90 and time 120.5, the frame is 120 and is cut to 90 under bit 0x1.
  int32_t out = std::max(TruncatedFrame(time), info.layerIn);
  if (info.flags & 0x1) out = std::min(out, info.mediaOut);
  info.layerOut = out;
  EndExtend(folder, info);
}

int32_t ZPOperator::HasMenu() { return 0; }

void ZPOperator::ActionFunc(ZPRouteDesc* route, uint32_t id, KWMenu*) {
  if (id != kExtendInPoint && id != kExtendOutPoint) return;
  // Without a route the command works at frame 0. A missing root channel needs no test here,
  // because BeginExtend refuses null.
  const double frame = route ? route->GetCurrentFrame() : 0.0;
  if (id == kExtendInPoint)
    ExtendInPoints(GetRootChannel(), frame);
  else
    ExtendOutPoints(GetRootChannel(), frame);
  // Has the notifications raised by the edit processed before the command returns.
  if (ZPNotificationManager* notifier = NotificationManagerZP()) notifier->ProcessNotifications();
}

// ---- Scripts ----

int32_t ZPOperator::Save(ZPChunkWriter*) { return 1; }

int32_t ZPOperator::WriteScript(ZPChunkWriter* writer) { return Save(writer); }

// Writes the id first, then state, name, GUID, schematic data and outputs, and last the body from
// WriteScript. After a failed write ok stays false and the remaining writes are skipped, but the
// indent and the current-object resets still run, so the writer and the script manager do not keep
// this operator's context.
int32_t ZPOperator::MainSave(ZPChunkWriter* writer) {
  if (!writer) return 0;
  const ZPTokenCommand* table = GetHostCommandsZP();
  ZPScriptManager* scripts = ZPScriptManager::GetManager();
  writer->ResetIndent();
  bool ok = writer->StartChunk(table, kTokSetCurrentOperator) && writer->WriteLong(static_cast<int32_t>(uniqueID_)) && writer->EndChunk();
  if (scripts) {
    scripts->Reset();
    scripts->SetCurrentOperator(this);
  }
  writer->IncIndent();
  ZPChannelFolder* root = GetRootChannel();
  // An operator without a root channel is written as enabled and with an empty name.
  ok = ok && writer->StartChunk(table, kTokOperatorEnabled) &&
       writer->WriteBOOL(root ? root->GetEnableState() : 1) && writer->EndChunk();
  ok = ok && writer->StartChunk(table, kTokSetOperatorName) &&
       writer->WriteString(root ? root->GetName() : "") && writer->EndChunk();
  if (guid_) ok = ok && writer->WriteGUID(*guid_);
  ok = ok && writer->EndChunk();
  if (root && root->schematicData) ok = ok && root->schematicData->MainSave(writer);
  // Outputs are numbered from 1 in the script and from 0 in outputs_: chunk number 1 belongs to
  // outputs_[0].
  for (int32_t n = 1; ok && n <= GetOutputEntries(); ++n) {
    ZPOutputInfo* output = outputs_[static_cast<size_t>(n - 1)].get();
    if (scripts) scripts->SetCurrentOutputInfo(output);
    ok = writer->StartChunk(table, kTokSetCurrentOutputInfo) && writer->WriteLong(n) && writer->EndChunk();
    writer->IncIndent();
    ok = ok && output->WriteScript(writer);
    writer->DecIndent();
    ok = ok && writer->StartChunk(table, kTokEndOutputInfo) && writer->EndChunk();
    if (scripts) scripts->SetCurrentOutputInfo(nullptr);
  }
  // The root becomes the current channel only for the operator's own body; both holders are reset
  // after it.
  if (scripts) scripts->SetCurrentChannel(root);
  writer->SetCurrentChannel(root);
  ok = ok && WriteScript(writer);
  writer->DecIndent();
  ok = ok && writer->EndChunk();
  if (scripts) scripts->Reset();
  writer->SetCurrentChannel(nullptr);
  return ok ? 1 : 0;
}

void ZPOperator::ExecuteCommand(uint32_t, ZPChunkReader*) {}

// Formats the arguments into text and runs the command through the reader overload, so both forms
// end in the same handler. A null format gives an empty text.
void ZPOperator::ExecuteCommand(uint32_t token, const char* format, ...) {
  std::string text;
  if (format) {
    // Numbers in script text are always C-locale, whatever locale the interface set.
    va_list args;
    va_start(args, format);
    text = kw::FormatCLocaleV(format, args);
    va_end(args);
  }
  // The text outlives the reader, which is deleted before this function returns.
  ZPChunkReader* reader = new (std::nothrow)
      ZPChunkReader(text.c_str(), static_cast<int64_t>(text.size()), nullptr);
  // If the allocation failed the reader is null, so handlers of the reader overload must be ready
  // for that.
  ExecuteCommand(token, reader);
  delete reader;
}

uint32_t ZPOperator::StringToToken(const char*) { return 0; }

uint32_t ZPOperator::GetCapabilities() { return 0; }

void ZPOperator::GetDescendantFrameOffset(ZPOperatorReference*, const KWTimeValue&,
                                          KWTimeValue* offset) {
  if (offset) *offset = KWTimeValue{0.0, 1.0};
}

// Least answers of the slots whose behaviour comes with the render pull, the workspace tree's
// editing and the operator menu.

namespace {

// The header of a channel or folder, for the overloads that forward to the header's.
ChannelHeader* Header(const ChannelHeader* channel) { return const_cast<ChannelHeader*>(channel); }

}  // namespace

void ZPOperator::UpdateRenderRegion(double time, KWRectT<long>& region) {
  ZPProcessNode::UpdateRenderRegion(time, region);
}

int32_t ZPOperator::GetNumDynamicConnectionTypes() { return 0; }

void ZPOperator::GetDynamicConnectionInfo(int32_t, char* name, int32_t* out) {
  // The name buffer must have room for at least the terminator.
  if (name) name[0] = '\0';
  if (out) *out = 1;
}

uint32_t ZPOperator::CreateDynamicConnection(int32_t, ZPOperator*, double) { return 0; }
ChannelHeader* ZPOperator::GetDescendantOwnerObject(uint32_t) { return nullptr; }
ChannelHeader* ZPOperator::GetDescendantOwnerObject(ZPOperatorReference*) { return nullptr; }
ZPChannelFolder* ZPOperator::GetDescendantOwnerObject(uint32_t, ZPChannelFolder*) {
  return nullptr;
}
ZPChannelFolder* ZPOperator::GetDescendantOwnerObject(ZPOperatorReference*, ZPChannelFolder*) {
  return nullptr;
}
bool ZPOperator::IsPassThrough(const ZPResultDesc&) { return false; }

namespace {
// Null until SetOperatorViewMakerZP is called; until then CreateView returns no view.
ZPOperatorViewMaker gOperatorViewMaker = nullptr;
}  // namespace

void SetOperatorViewMakerZP(ZPOperatorViewMaker maker) { gOperatorViewMaker = maker; }

ZPView* ZPOperator::CreateView(ZPViewPane* pane, ZPRouteDesc* route, uint32_t*, uint32_t) {
  // The view keeps its own copy of the route.
  ZPRouteDesc own(this);
  return gOperatorViewMaker ? gOperatorViewMaker(pane, route ? route : &own, this) : nullptr;
}

void ZPOperator::ShowUI(ZPRouteDesc*) {}
void ZPOperator::HideUI() {}
void ZPOperator::SetupMenu() {}
void ZPOperator::CleanupMenu() {}
void ZPOperator::UpdateMenu() {}
void ZPOperator::AdjustLayerAccess(ZPOperator*) {}

// Returns a copy of the cache's list as it stands now, or an empty list when the operator has no
// cache.
std::vector<KWTimeValue> ZPOperator::ListCachedFrames(const ZPGlobalOptions& options) {
  ZPCacheManager* cache = GetCacheManager();
  if (!cache) return {};
  const ZPCacheManager::CachedFrames frames = cache->ListCachedFrames(options);
  return {frames.begin(), frames.end()};
}

// Appends an "Add Operator" submenu to the contextual menu being built; its choices reach the
// view manager, which adds the chosen kind. Outside a menu being built nothing is added: a
// menu started here would join the menu bar. The menu belongs to the caller, so null.
KWMenu* ZPOperator::GetWorkspaceContextualMenu(ZPRouteDesc*, ChannelHeader*) {
  if (!CurrentMenuKW())
    return nullptr;
  // The submenu is open from here until EndMenuKW, so the entries built in between land in it. The
  // two calls must stay paired.
  InitMenuKW(0, "Add Operator", ViewKeySectionZP());
  BuildOperatorMenuZP(kViewCommandAddOperator);
  EndMenuKW();
  return nullptr;
}
KWMenu* ZPOperator::GetWorkspaceContextualMenu(ZPRouteDesc* route, const ZPChannelFolder* folder) {
  return GetWorkspaceContextualMenu(route, Header(folder));
}

ZPOperatorReference* ZPOperator::GetNextOperator() { return nullptr; }
int32_t ZPOperator::GetThingEnableState(ChannelHeader*) { return 1; }
void ZPOperator::SetThingEnableState(ChannelHeader*, int32_t) {}
KWBitmap* ZPOperator::GetThingEnableIcon(ChannelHeader*, int32_t) { return nullptr; }

void ZPOperator::ChannelChanged(const ZPChannelBase* channel, int32_t final) {
  ChannelChanged(Header(channel), final);
}

void ZPOperator::ChannelEntrySelected(ZPChannelBase*, uint32_t) {}

uint32_t ZPOperator::GetChannelEditStatus(ZPChannelBase*) { return 139; }

void ZPOperator::ShowChannel(const ZPChannelFolder* folder, ZPRouteDesc* route, int32_t select,
                             bool activate) {
  ShowChannel(Header(folder), route, select, activate);
}

// The viewer shows the operator; without a route its first instance is shown.
void ZPOperator::ShowChannel(ChannelHeader*, ZPRouteDesc* route, int32_t select, bool activate) {
  // Owns a route created here and frees it on return, after the operator has been shown; a route
  // passed in stays the caller's.
  std::unique_ptr<ZPRouteDesc> own;
  if (!route) {
    ZPRouteManager* routes = RouteManagerZP();
    // With no route manager, or no route to this operator, the result is null and nothing is
    // shown.
    own.reset(routes ? routes->CreateEasyRoute(this) : nullptr);
    route = own.get();
    if (!route)
      return;
  }
  ShowOperatorZP(route, ShowChannelFlags(select), activate);
}

void ZPOperator::EmptyClipBoard() {}
// Matches EmptyClipBoard above: the base class keeps no clipboard, so there is nothing to empty
// and it reports empty.
int32_t ZPOperator::IsClipBoardEmpty() { return 1; }
void ZPOperator::ClearCurrentObjects() {}
void ZPOperator::SelectSetup(int32_t) {}
int32_t ZPOperator::AskInstanceOptions(const ZPGlobalOptions&, uint32_t*) { return 0; }
void ZPOperator::MakeToolCatalog(ZPView*) {}
void ZPOperator::GetReferencedFiles(KWCList*, int32_t) {}
void ZPOperator::SlipChannel(ChannelHeader*, double, int32_t, double) {}
void ZPOperator::GetChannelsToUndoSlip(ChannelHeader*, std::vector<ChannelHeader*>&) {}

void ZPOperator::BuildRootChannelHierarchy(ZPChannelListBuilder* builder, EntryNode* entry,
                                           ZPOperatorReference* reference) {
  ZPChannelFolder* root = GetRootChannel();
  // When the builder rejects the root folder, its children are left out as well.
  if (!builder || !root || !builder->ShowThisChannel(root)) return;
  EntryNode* folderEntry = builder->AddFoldEntry(root, entry, reference, 0, 0);
  // The children go under the root's entry and carry the same reference, which ties their rows to
  // this instance of the operator.
  for (ZPChannelBase& child : root->GetChannels())
    builder->AddFoldEntries(&child, folderEntry, reference, 2);
}
