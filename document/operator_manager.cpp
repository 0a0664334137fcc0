#include "document/operator_manager.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/descriptor_manager.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/creation_context.h"
#include "document/operator.h"
#include "document/operator_clipboard.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "document/temp_script.h"
#include "document/workspace.h"
#include "platform/kw/files.h"
#include "platform/kw/node_list.h"

namespace {

ZPWorkspace* CurrentWorkspace() { return CurrentWorkspaceZP(); }

// Calls `visit` with every operator of the workspace's operator list; the successor is read
// first, so the visit may take the operator out of the list.
template <class Visit>
void ForEachOperator(ZPWorkspace& workspace, Visit visit) {
  List& operators = workspace.GetOperatorList();
  MinNode* n = operators.lh_Head.ln_Succ;
  while (n->ln_Succ) {
    MinNode* next = n->ln_Succ;
    visit(static_cast<ZPOperatorLink*>(n)->op);
    n = next;
  }
}

template <class Visit>
void ForEachReference(const List& list, Visit visit) {
  for (MinNode* n = list.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
    visit(ZPOperatorReference::FromLink(n));
}

// The position of every reference in the list its input link is in: the root list or its
// parent's inputs.
using InputPositions = std::unordered_map<const ZPOperatorReference*, uint32_t>;

void AddPositions(const List& list, InputPositions& positions) {
  uint32_t index = 0;
  ForEachReference(list, [&](ZPOperatorReference* reference) { positions[reference] = index++; });
}

int32_t WriteEdge(ZPChunkWriter& writer, ZPOperatorReference* reference,
                  const InputPositions& positions) {
  uint32_t operatorID = 0;
  uint32_t parentID = 0;
  uint32_t point = 0;
  reference->GetPersistentIDs(&operatorID, &parentID, &point);
  const auto found = positions.find(reference);
  const uint32_t position = found == positions.end() ? 0 : found->second;
  // Ids are unsigned 32-bit and written as " %d"; the reader takes "-1" back as 0xffffffff.
  return writer.WriteLong(static_cast<int32_t>(operatorID)) &&
         writer.WriteLong(static_cast<int32_t>(parentID)) &&
         writer.WriteLong(static_cast<int32_t>(point)) &&
         writer.WriteLong(static_cast<int32_t>(position)) && writer.EndChunk();
}

// Where the restored edges go in each inputs list (and the root list): the captured position
// of each edge made or found so far, in ascending order. A new edge goes before the first of
// them with a greater position, so every list ends in its captured order whatever the order
// of the lines.
class Placement {
 public:
  // The list position argument of AddReference for an edge captured at `position` in
  // `list`: the node to insert before for a parent's inputs, the node to insert after for
  // the root list (null: at the head).
  MinNode* PositionFor(List& list, bool root, uint32_t position) {
    std::vector<Placed>& placed = placed_[&list];
    const auto before = std::upper_bound(
        placed.begin(), placed.end(), position,
        [](uint32_t p, const Placed& entry) { return p < entry.position; });
    MinNode* beforeNode = before == placed.end() ? nullptr : before->reference->GetInputLink();
    if (!root) return beforeNode;
    MinNode* after = beforeNode ? beforeNode->ln_Pred : list.lh_Tail.ln_Pred;
    return after == &list.lh_Head ? nullptr : after;
  }

  void Record(List& list, uint32_t position, ZPOperatorReference* reference) {
    // An edge that was there already is answered again by later lines naming it.
    if (!recorded_.insert(reference).second) return;
    std::vector<Placed>& placed = placed_[&list];
    const auto at = std::upper_bound(
        placed.begin(), placed.end(), position,
        [](uint32_t p, const Placed& entry) { return p < entry.position; });
    placed.insert(at, Placed{position, reference});
  }

 private:
  struct Placed {
    uint32_t position;
    ZPOperatorReference* reference;
  };
  std::map<const List*, std::vector<Placed>> placed_;
  std::unordered_set<const ZPOperatorReference*> recorded_;
};

}  // namespace

ZPOperatorManager::ZPOperatorManager() = default;

ZPOperatorManager::~ZPOperatorManager() {
  clipboards_.clear();
  ZPOperator::ReleaseOperatorKeySection();
}

ZPOperatorDesc* ZPOperatorManager::FindOperatorDesc(const ZPClassID& id) {
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  if (!descriptors) return nullptr;
  return dynamic_cast<ZPOperatorDesc*>(descriptors->FindDescriptor(kSuperClassOperatorDesc, id));
}

ZPOperator* ZPOperatorManager::CreateScriptOperator(ZPOperatorDesc* desc, uint32_t scriptID) {
  if (!desc) return nullptr;
  const uint32_t id = scriptID + idOffset_;
  if (FindOperatorByIDWithoutOffset(id)) return nullptr;
  ZPCreationContext context(0, nullptr);
  context.SetUniqueID(id);
  context.SetNewCreation(0);
  return desc->CreateOperator(&context);
}

void ZPOperatorManager::AddOperator(ZPOperator* op) {
  if (!op || std::find(operators_.begin(), operators_.end(), op) != operators_.end()) return;
  operators_.push_back(op);
}

void ZPOperatorManager::RemoveOperator(ZPOperator* op) { std::erase(operators_, op); }

namespace {

// Live operators by id. Lookups also come from the script-engine and render threads while
// the interface thread creates operators, hence the lock.
std::mutex gIndexLock;
std::unordered_multimap<uint32_t, ZPOperator*>& OperatorIndex() {
  static auto* index = new std::unordered_multimap<uint32_t, ZPOperator*>();
  return *index;
}

}  // namespace

void ZPOperatorManager::IndexOperator(ZPOperator* op) {
  std::lock_guard lock(gIndexLock);
  OperatorIndex().emplace(op->GetUniqueID(), op);
}

void ZPOperatorManager::UnindexOperator(ZPOperator* op) {
  std::lock_guard lock(gIndexLock);
  auto [first, last] = OperatorIndex().equal_range(op->GetUniqueID());
  for (auto it = first; it != last; ++it) {
    if (it->second != op) continue;
    OperatorIndex().erase(it);
    return;
  }
}

ZPOperator* ZPOperatorManager::FindOperatorByIDWithoutOffset(uint32_t id) const {
  ZPWorkspace* workspace = CurrentWorkspace();
  ZPOperator* single = nullptr;
  {
    std::lock_guard lock(gIndexLock);
    auto [first, last] = OperatorIndex().equal_range(id);
    if (first == last) return nullptr;
    if (std::next(first) == last) single = first->second;
  }
  if (single) {
    // One operator has the id: it counts when it belongs to the current workspace or was
    // given to this manager directly.
    if (workspace && single->GetWorkspaceLink()->workspace == workspace) return single;
    if (std::find(operators_.begin(), operators_.end(), single) != operators_.end())
      return single;
    return nullptr;
  }
  // Several operators share the id (several workspaces, or a paste before renumbering):
  // the current workspace's list order decides, then this manager's.
  if (workspace) {
    List& operators = workspace->GetOperatorList();
    for (MinNode* n = operators.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
      ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
      if (op->GetUniqueID() == id) return op;
    }
  }
  for (ZPOperator* op : operators_) {
    if (op->GetUniqueID() == id) return op;
  }
  return nullptr;
}

ZPOperator* ZPOperatorManager::FindOperatorByID(uint32_t id) const {
  return FindOperatorByIDWithoutOffset(id + idOffset_);
}

ZPOperatorReference* ZPOperatorManager::GetRefFromPersistentIDs(uint32_t operatorID,
                                                                uint32_t parentID,
                                                                uint32_t point) const {
  ZPOperator* op = FindOperatorByID(operatorID);
  if (!op) return nullptr;
  ZPOperatorReference* match = nullptr;
  ForEachReference(op->GetReferences(), [&](ZPOperatorReference* reference) {
    if (match) return;
    ZPOperator* parent = reference->GetParent();
    if (!parent) {
      if (parentID == 0 && point == 0) match = reference;
      return;
    }
    if (parent->GetUniqueID() == parentID && parent->GetConnectionPoint(reference) == point)
      match = reference;
  });
  return match;
}

std::string ZPOperatorManager::CaptureAllConnections() {
  ZPWorkspace* workspace = CurrentWorkspace();
  if (!workspace || !GetHostServicesZP()) return {};
  ZPTempScript capture;
  if (!capture.Open(TempFolderZP(), "capc")) {
    capture.Remove();
    return {};
  }
  InputPositions positions;
  AddPositions(workspace->GetRootList(), positions);
  ForEachOperator(*workspace, [&](ZPOperator* op) { AddPositions(op->GetInputs(), positions); });
  int32_t ok = 1;
  ForEachOperator(*workspace, [&](ZPOperator* op) {
    ForEachReference(op->GetReferences(), [&](ZPOperatorReference* reference) {
      if (ok) ok = WriteEdge(*capture.Writer(), reference, positions);
    });
  });
  if (!ok) {
    capture.Remove();
    return {};
  }
  capture.Close();
  return capture.Path();
}

int32_t ZPOperatorManager::RestoreAllConnections(const std::string& capture) {
  ZPWorkspace* workspace = CurrentWorkspace();
  if (!workspace || capture.empty()) return 0;
  const KWFileSpec spec{capture};
  if (!FileExistsKW(&spec)) return 0;
  ZPChunkReader reader(capture.c_str());
  Placement placement;
  for (int32_t more = reader.FindBeginning(); more; more = reader.NextLine()) {
    uint32_t operatorID = 0;
    if (!reader.NextLong(&operatorID)) break;
    uint32_t parentID = 0;
    uint32_t point = 0;
    uint32_t position = 0;
    reader.NextLong(&parentID);
    reader.NextLong(&point);
    reader.NextLong(&position);
    ZPOperator* op = FindOperatorByID(operatorID);
    if (!op) continue;
    ZPOperator* parent = parentID ? FindOperatorByID(parentID) : nullptr;
    // A root reference has connection point 0, also when its parent could not be found.
    if (!parent) point = 0;
    List& list = parent ? parent->GetInputs() : workspace->GetRootList();
    MinNode* at = placement.PositionFor(list, parent == nullptr, position);
    if (ZPOperatorReference* reference = op->AddReferenceChecked(parent, point, at))
      placement.Record(list, position, reference);
  }
  // The graph was rebuilt as a whole: the tree lists are rebuilt once, also when every edge
  // was there already.
  if (ZPNotificationManager* notifier = NotificationManagerZP()) notifier->SendNotification(nullptr, kNotifyConnections);
  return 1;
}

void ZPOperatorManager::RemoveAllConnections() {
  ZPWorkspace* workspace = CurrentWorkspace();
  if (!workspace) return;
  ForEachOperator(*workspace, [](ZPOperator* op) {
    List& references = op->GetReferences();
    while (!List_Empty(&references))
      ZPOperatorReference::FromLink(references.lh_Head.ln_Succ)->RemoveAndDelete();
  });
}

void ZPOperatorManager::ClearTraverseFlag(List* references) {
  if (!references) return;
  // An explicit stack and a visited set: shared inputs are walked once, and a deep chain
  // cannot exhaust the call stack.
  std::vector<const List*> pending{references};
  std::unordered_set<const ZPOperator*> visited;
  while (!pending.empty()) {
    const List* list = pending.back();
    pending.pop_back();
    ForEachReference(*list, [&](ZPOperatorReference* reference) {
      ZPOperator* op = reference->GetOperator();
      if (!op || !visited.insert(op).second) return;
      op->SetTraverseFlag(0);
      pending.push_back(&op->GetInputs());
    });
  }
}

void ZPOperatorManager::ClearAllCurrentObjects() {
  if (ZPWorkspace* workspace = CurrentWorkspace())
    ForEachOperator(*workspace, [](ZPOperator* op) { op->ClearCurrentObjects(); });
}

void ZPOperatorManager::AddClipBoard(std::unique_ptr<ZPOperatorClipBoard> clipboard) {
  if (clipboard) clipboards_.push_back(std::move(clipboard));
}

ZPOperatorClipBoard* ZPOperatorManager::GetClipBoard(size_t index) const {
  return index < clipboards_.size() ? clipboards_[index].get() : nullptr;
}

void ZPOperatorManager::EmptyAllClipBoards() {
  clipboards_.clear();
  if (ZPWorkspace* workspace = CurrentWorkspace())
    ForEachOperator(*workspace, [](ZPOperator* op) { op->EmptyClipBoard(); });
}
