#pragma once

#include <cstdint>
#include <vector>

class ZPAddDeleteOpUndoContext;
class ZPOperator;

// What a descriptor needs to make one operator: the unique id it receives, the undo context
// that records the creation (not owned, may be null) and the operators the new one should
// take as inputs. A context lives for one creation.
//
// Main thread only.
class ZPCreationContext {
 public:
  // Takes the operator manager's next unique id.
  ZPCreationContext() : ZPCreationContext(nullptr) {}
  explicit ZPCreationContext(ZPAddDeleteOpUndoContext* undo) : ZPCreationContext(1, undo) {}
  // With `takeID` 0 the id is 0 and the manager's counter stays: the script interpreter then
  // gives the id read from the script (SetUniqueID).
  ZPCreationContext(int32_t takeID, ZPAddDeleteOpUndoContext* undo);
  ZPCreationContext(const ZPCreationContext&) = delete;
  ZPCreationContext& operator=(const ZPCreationContext&) = delete;
  ~ZPCreationContext() = default;

  uint32_t GetUniqueID() const { return uniqueID_; }
  // Sets the id; an id at or above the manager's next unique id moves the counter past it,
  // so that no later creation gets it again.
  void SetUniqueID(uint32_t id);
  ZPAddDeleteOpUndoContext* GetUndoContext() const { return undo_; }
  // 1 for an operator made by the user, 0 for one read from a script.
  int32_t IsNewCreation() const { return newCreation_; }
  void SetNewCreation(int32_t newCreation) { newCreation_ = newCreation; }

  // The operators to take as inputs, in the order added, each once.
  uint32_t NumSelectedOperators() const { return static_cast<uint32_t>(selected_.size()); }
  // Null past the end.
  ZPOperator* GetSelectedOperator(uint32_t index) const;
  // Appends `op` unless it is null or already selected.
  void AddSelectedOperator(ZPOperator* op);
  void RemoveSelectedOperators() { selected_.clear(); }

 private:
  std::vector<ZPOperator*> selected_;
  uint32_t uniqueID_ = 0;
  int32_t newCreation_ = 1;
  ZPAddDeleteOpUndoContext* undo_;
};
