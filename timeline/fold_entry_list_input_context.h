#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "viewer/input_context.h"

struct KWKeySection;
class ChannelHeader;
class ZPFoldEntry;
class ZPFoldEntryListManager;
class ZPOperator;

// The edit commands of a workspace list: copy, paste, duplicate and delete the operators
// selected in a list manager's view, select all or nothing, and the edit status the Edit menu
// enables its items from. The workspace list palette makes one for its gadget; the timeline's
// context builds on one.
//
// Main thread only.
class ZPFoldEntryListInputContext : public ZPInputContext {
 public:
  // `manager` is not owned and outlives the context; `section` may be null.
  ZPFoldEntryListInputContext(ZPFoldEntryListManager* manager, KWKeySection* section);
  ~ZPFoldEntryListInputContext() override;

  void Cut() override;
  void Copy() override;
  void Paste() override;
  void Duplicate() override;
  void Delete() override;
  void DeleteAll() override;
  void SelectAll() override;
  void SelectNone() override;
  uint32_t GetEditStatus() override;
  void Backup(const char* /*undoName*/, uint32_t /*commandBit*/) override {}
  void getOperatorReferences(KWSTLList<ZPOperatorReference*>& references) override;

  ZPFoldEntryListManager* GetListManager() const { return manager_; }

  // After a command made operators (a paste, a duplicate, an operator added from the bin):
  // once the list shows them, their rows become the selection, as an editor selects what it
  // just made, so that the next command (Delete, another operator) acts on them. `firstNew`
  // is the operator manager's next unique id before the command; nothing is selected anew
  // when it made nothing. With `namesBefore` (the operators' names before the command), the
  // rows selected are those whose names are new to the list, when there are any.
  void SelectMadeOperators(uint32_t firstNew,
                           const std::set<std::string>* namesBefore = nullptr);

  // What Delete All deletes: every row that Select All can add to the selection, which stays
  // inside the group of rows of the first selected one (its siblings, or the rows of its
  // operator). Empty when no row outside that group stays (the group's holder goes with what
  // it holds); otherwise the name of the row that holds the group, for the Edit menu to say so.
  std::string DeleteAllScope();

 private:
  // The copy walk of Copy and Duplicate: whole runs of adjacent selected operators into one
  // clipboard each, or every selected entry into a clipboard of its own.
  void CopySelection(bool duplicate);
  bool CopyByRuns(const std::vector<ZPFoldEntry*>& selected, bool duplicate);
  void CopyEach(const std::vector<ZPFoldEntry*>& selected, bool duplicate);
  // Pastes every clipboard at the selection (DuplicateEnd when `duplicate`).
  void PasteSelection(bool duplicate);
  std::vector<ZPFoldEntry*> Selected() const;

  ZPFoldEntryListManager* manager_;
};
