// PENDING: stand-ins for the list's menu and viewer-selection half, which lands separately
// (its own file defines these). Delete this file when that half is merged.
#include "channels/channel_header.h"
#include "core/services.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator_manager.h"
#include "timeline/fold_entry_list_gad.h"
#include "viewer/input_context.h"

// PENDING: renaming arrives with the menu half; until then a press on a selected name only
// selects.
void ZPFoldEntryListGad::RenameEntry(ZPFoldEntry* /*entry*/) {}

// PENDING: key framing and enable states arrive with the menu half.
void ZPFoldEntryListGad::ToggleKeyFramingState(ZPFoldEntry* /*entry*/) {}

// PENDING: opening an entry's controls arrives with the menu half.
void ZPFoldEntryListGad::OpenEntryControls(ZPFoldEntry* /*entry*/, bool /*overrideAutoMode*/) {}

// PENDING: the viewer-selection helpers arrive with the menu half; these do their core.
void ZPFoldEntryListGad::SelectCurrentViewObjects() {}

void ZPFoldEntryListGad::HilightSelectedObjects() {
  if (inputContext_ != nullptr)
    manager_->HilightSelectedObjects();
}

void ZPFoldEntryListGad::DeHilightAllObjects() {
  if (inputContext_ == nullptr)
    return;
  if (ZPOperatorManager* operators = OperatorManagerZP())
    operators->ClearAllCurrentObjects();
}
