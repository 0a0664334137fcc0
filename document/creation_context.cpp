/*
 * Keeps a creation's unique id and the operator manager's counter in step, whether the id is taken
 * from the counter or set from outside, and collects the input operators without duplicates.
 */
#include "document/creation_context.h"

#include <algorithm>
#include <cstdint>

#include "core/services.h"
#include "document/operator_manager.h"

namespace {

ZPOperatorManager* Manager() { return OperatorManagerZP(); }

}  // namespace

ZPCreationContext::ZPCreationContext(int32_t takeID, ZPAddDeleteOpUndoContext* undo)
    : undo_(undo) {
  if (!takeID) return;
  // Without a manager the id stays 0, as with `takeID` 0.
  if (ZPOperatorManager* manager = Manager()) uniqueID_ = manager->TakeNextUniqueID();
}

void ZPCreationContext::SetUniqueID(uint32_t id) {
  uniqueID_ = id;
  ZPOperatorManager* manager = Manager();
  // The last id has no successor: the counter must not wrap to ids already handed out.
  if (!manager || id < manager->GetNextUniqueID() || id == UINT32_MAX) return;
  // With the counter at 10, setting id 12 moves it to 13; 10 and 11 are skipped.
  manager->SetNextUniqueID(id + 1);
}

ZPOperator* ZPCreationContext::GetSelectedOperator(uint32_t index) const {
  return index < selected_.size() ? selected_[index] : nullptr;
}

void ZPCreationContext::AddSelectedOperator(ZPOperator* op) {
  // A repeated operator keeps its first position.
  if (!op || std::find(selected_.begin(), selected_.end(), op) != selected_.end()) return;
  selected_.push_back(op);
}
