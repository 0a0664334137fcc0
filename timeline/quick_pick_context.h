#pragma once

#include "timeline/fold_entry_list_gad.h"

class ChannelHeader;
class ZPFoldEntry;
class ZPFoldEntryListManager;

// A pending pick-whip link of a workspace list: the channels selected when it started, to be
// linked by expression to the channel the user clicks next, by absolute or relative paths. The
// gadget owns at most one. Main thread only.
class ZPFoldEntryListGad::QuickPickContext {
 public:
  // Starts from `first` (the first selected entry; may be null) of `manager`'s view.
  QuickPickContext(ZPFoldEntryListManager& manager, ZPFoldEntry* first, bool relative);
  QuickPickContext(const QuickPickContext&) = delete;
  QuickPickContext& operator=(const QuickPickContext&) = delete;
  virtual ~QuickPickContext();

  bool IsRelative() const { return relative_; }
  ZPFoldEntryListManager& GetListManager() const { return *manager_; }
  ChannelHeader* GetFirstChannel() const { return firstChannel_; }

 private:
  ZPFoldEntryListManager* manager_;
  ChannelHeader* firstChannel_;
  bool relative_;
};
