#include "timeline/quick_pick_context.h"

#include "document/fold_entry_list.h"

ZPFoldEntryListGad::QuickPickContext::QuickPickContext(ZPFoldEntryListManager& manager,
                                                       ZPFoldEntry* first, bool relative)
    : manager_(&manager),
      firstChannel_(first ? first->GetChannel() : nullptr),
      relative_(relative) {}

ZPFoldEntryListGad::QuickPickContext::~QuickPickContext() = default;
