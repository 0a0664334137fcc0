#pragma once

#include <cstdint>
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
