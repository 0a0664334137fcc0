/*
 * Lets the user rename and delete channel filter presets on private copies, which reach the shared
 * presets only in OnOk. The list gadget's rows point at the dialog's working copies without owning
 * them, so a row has to go before the copy it names. Mouse down selects and counts repeat clicks,
 * mouse up turns a repeat click into an in-place edit, and the editor's callback carries the new
 * text through the row to the working copy.
 */
#include "timeline/channel_filter_presets_dialog.h"

#include <algorithm>
#include <cstring>

#include "platform/kw/strings.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"

namespace {

constexpr uint32_t kStrTitle = 5222;
constexpr uint32_t kStrDelete = 5225;
constexpr uint32_t kStrOk = 5002;
constexpr uint32_t kStrCancel = 5003;

// Theme colours of the rows.
constexpr uint32_t kSelectedFill = 6;
constexpr uint32_t kSelectedText = 1;
constexpr uint32_t kPlainText = 7;

constexpr int32_t kVisibleRows = 6;

}  // namespace

// ---- The list ------------------------------------------------------------------------------

ZPChannelFilterPresetsDialog::PresetListGad::PresetListGad(ZPChannelFilterPresetsDialog& dialog,
                                                           uint32_t id)
    : KWCGadget(&dialog, id), dialog_(dialog), rowHeight_(CharHeightKW() + 2) {}

ZPChannelFilterPresetsDialog::PresetListGad::~PresetListGad() = default;

// The row keeps its own copy of the name for drawing and a borrowed pointer to the preset. Its
// position is the row count before the push, so the first row gets 0. A null preset adds nothing.
void ZPChannelFilterPresetsDialog::PresetListGad::AddRow(Preset* preset) {
  if (preset == nullptr)
    return;
  Row row;
  row.name = preset->GetName();
  row.preset = preset;
  row.position = static_cast<int32_t>(rows_.size());
  rows_.push_back(std::move(row));
}

// The open edit is cancelled while its row still exists; after that no row index is valid, so
// editedRow_ goes back to -1.
void ZPChannelFilterPresetsDialog::PresetListGad::RemoveAllRows() {
  if (editor_)
    editor_->CancelCellEditing();
  rows_.clear();
  editedRow_ = -1;
}

// Splits the rows into removed and kept in one pass, which preserves the order of both. The
// returned pointers still belong to the dialog, which frees them once their rows are gone.
std::vector<ZPChannelFilterPresetsDialog::Preset*>
ZPChannelFilterPresetsDialog::PresetListGad::RemoveSelectedRows() {
  // A rename in progress would land on a row that moved.
  if (editor_)
    editor_->CancelCellEditing();
  std::vector<Preset*> removed;
  std::vector<Row> kept;
  for (Row& row : rows_) {
    if (row.selected)
      removed.push_back(row.preset);
    else
      kept.push_back(std::move(row));
  }
  rows_ = std::move(kept);
  // Positions close up after the removal: with rows 0 to 3 and row 1 removed, the old rows 2 and 3
  // become 1 and 2.
  for (size_t i = 0; i < rows_.size(); ++i)
    rows_[i].position = static_cast<int32_t>(i);
  return removed;
}

int32_t ZPChannelFilterPresetsDialog::PresetListGad::CountSelected() const {
  return static_cast<int32_t>(
      std::count_if(rows_.begin(), rows_.end(), [](const Row& row) { return row.selected; }));
}

// Maps a y inside the gadget to a row, or -1 outside the rows. With a row height of 12, y = 25
// gives row 2, or -1 if there are only two rows. Negative y is refused first because integer
// division rounds toward zero and would turn -5 into row 0.
int32_t ZPChannelFilterPresetsDialog::PresetListGad::RowAt(int32_t y) const {
  if (y < 0 || rowHeight_ <= 0)
    return -1;
  const int32_t row = y / rowHeight_;
  return row < static_cast<int32_t>(rows_.size()) ? row : -1;
}

void ZPChannelFilterPresetsDialog::PresetListGad::OnSelectEntry(int32_t row, uint32_t modifiers) {
  const bool toggle = (modifiers & kKWQualControl) != 0;
  if (row < 0 || row >= static_cast<int32_t>(rows_.size()))
    return;
  Row& hit = rows_[static_cast<size_t>(row)];
  // Read before the loop below clears the selection; otherwise a second plain click would look
  // like a first one and never count towards a rename.
  const bool wasSelected = hit.selected;
  if (!toggle)
    for (Row& other : rows_)
      other.selected = false;
  // A click on an unselected row selects it and sets the count to 0; the next plain click on it
  // makes the count 1, which is what OnMouseUp needs to open the rename. A Control click on a
  // selected row only deselects it.
  if (!wasSelected) {
    hit.selected = true;
    clicks_ = 0;
  } else if (!toggle) {
    ++clicks_;
    hit.selected = true;
  } else {
    hit.selected = false;
  }
  Update();
}

int32_t ZPChannelFilterPresetsDialog::PresetListGad::OnMouseDown(KWCustomEvent* event) {
  if (event == nullptr)
    return 0;
  const int32_t row = RowAt(event->y);
  if (row >= 0)
    OnSelectEntry(row, event->modifiers);
  dialog_.UpdateUI();
  return 1;
}

int32_t ZPChannelFilterPresetsDialog::PresetListGad::OnMouseUp(KWCustomEvent* event) {
  // The click that first selects a row leaves the count at 0, so its release opens no editor;
  // neither does the release of a double click.
  if (event == nullptr || (event->modifiers & kKWQualDoubleClick) != 0 || clicks_ < 1)
    return 1;
  const int32_t row = RowAt(event->y);
  if (row < 0 || !rows_[static_cast<size_t>(row)].selected)
    return 1;
  KWItem* item = GetItem();
  if (!editor_)
    editor_ = std::make_unique<KWCCellEditor>(item, this, 0, 0);
  // A new rename gives up the one still open.
  editor_->CancelCellEditing();
  // Set only after the cancel above, since CellValueCanceled puts editedRow_ back to -1 and would
  // wipe out the new index.
  editedRow_ = row;
  // The editor covers the row it renames: row 2 at height 12 starts at y = 24 and is 15 high.
  editor_->CreateCellEditor(0, row * rowHeight_, item ? item->width : 100, rowHeight_ + 3,
                            rows_[static_cast<size_t>(row)].name.c_str(), nullptr);
  editor_->ScheduleFocus();
  return 1;
}

void ZPChannelFilterPresetsDialog::PresetListGad::DrawRow(KWCDrawInfo& info, const Row& row,
                                                          int32_t top) const {
  // The fill comes before the text, which it would otherwise cover.
  if (row.selected)
    info.FillRect(0, top, info.GetWidth(), rowHeight_, GetColorKW(kSelectedFill));
  info.SetFont(kKWFontStandard);
  info.DrawText(2, top + 1, row.name.c_str(),
                GetColorKW(row.selected ? kSelectedText : kPlainText));
}

int32_t ZPChannelFilterPresetsDialog::PresetListGad::OnRedraw(int32_t full, int32_t disabled) {
  KWCGadget::OnRedraw(1, disabled);
  KWItem* item = GetItem();
  if (item == nullptr)
    return 1;
  KWCDrawInfo info(item);
  if (!info.IsValid())
    return 1;
  for (size_t i = 0; i < rows_.size(); ++i)
    DrawRow(info, rows_[i], static_cast<int32_t>(i) * rowHeight_);
  (void)full;
  return 1;
}

void ZPChannelFilterPresetsDialog::PresetListGad::CellValueChanged(const char* oldText,
                                                                   const char* newText) {
  // Taking the index and resetting it in one step ends the edit on every path below, so a repeated
  // notification finds -1 and changes nothing.
  const int32_t row = std::exchange(editedRow_, -1);
  if (row < 0 || row >= static_cast<int32_t>(rows_.size()) || newText == nullptr)
    return;
  // The same text, or none, renames nothing.
  if (*newText == '\0' || std::strcmp(newText, oldText ? oldText : "") == 0)
    return;
  Row& edited = rows_[static_cast<size_t>(row)];
  edited.name = newText;
  dialog_.RenameWorkingPreset(edited.preset, newText);
}

void ZPChannelFilterPresetsDialog::PresetListGad::CellValueCanceled(const char*, const char*) {
  editedRow_ = -1;
}

// ---- The dialog ----------------------------------------------------------------------------

ZPChannelFilterPresetsDialog::ZPChannelFilterPresetsDialog(KWCApplication& application,
                                                           ZPChannelFilterPresets& presets)
    : KWCDialog(&application, kStrTitle), presets_(presets) {
  // The copies keep the ids, which is how OnOk finds the original of each renamed preset.
  for (const auto& preset : presets.GetPresets())
    working_.push_back(std::make_unique<Preset>(preset->GetName(), preset->GetID()));
}

ZPChannelFilterPresetsDialog::ZPChannelFilterPresetsDialog(
    const ZPChannelFilterPresetsDialog& other)
    : KWCDialog(other.GetApplication(), other.GetNameId()), presets_(other.presets_) {
  for (const auto& preset : other.working_)
    working_.push_back(std::make_unique<Preset>(preset->GetName(), preset->GetID()));
}

// The gadget goes first: its rows point at the working presets.
ZPChannelFilterPresetsDialog::~ZPChannelFilterPresetsDialog() { list_.reset(); }

void ZPChannelFilterPresetsDialog::BuildUI(int32_t, int32_t) {
  if (!list_)
    list_ = std::make_unique<PresetListGad>(*this, kListGadget);
  int32_t width = 0;
  int32_t height = 0;
  GetGadgetSizeKW(kKWItemInteger, 5, &width, &height);
  const int32_t spacing = GetStyleMetricKW(kKWMetricGadgetSpacing);
  InitGroupKW();
  // The height holds six rows plus the five gaps between them: with a row of 14 and a spacing of 4
  // that is 84 + 20 = 104.
  const TagItem listTags[] = {
      {kKWTagWidth, static_cast<uintptr_t>(width)},
      {kKWTagHeight, static_cast<uintptr_t>(kVisibleRows * height + (kVisibleRows - 1) * spacing)},
      {TAG_DONE, 0}};
  list_->BuildUI(0, 0, 5, nullptr, listTags);
  AddGadgetKW(kDeleteGadget, kKWPlaceBelow, -1, kKWItemButton, 2, kStrDelete, nullptr);
  const TagItem groupTags[] = {{kKWTagGroupFrame, 0}, {TAG_DONE, 0}};
  EndGroupKW(1, 0, 0, nullptr, groupTags);

  // The gadget survives a second build, so its old rows are dropped before the working presets are
  // added again.
  list_->RemoveAllRows();
  list_->ResetClickCount();
  for (const auto& preset : working_)
    list_->AddRow(preset.get());

  // The platform dialog's OK and Cancel.
  InitGroupKW();
  AddGadgetKW(kKWDialogOk, 0, 0, kKWItemButton, 2, kStrOk, nullptr);
  AddGadgetKW(kKWDialogCancel, kKWPlaceRightOf, -1, kKWItemButton, 2, kStrCancel, nullptr);
  EndGroupKW(2, kKWPlaceBelow | kKWPlaceRightAlign, -1, nullptr, groupTags);
  // The rows were just made and none is selected, so there is nothing to delete yet.
  EnableGadgetKW(kDeleteGadget, 0);
}

void ZPChannelFilterPresetsDialog::UpdateUI() {
  KWPalette* window = GetPalette();
  if (window == nullptr || !list_)
    return;
  // Both early exits lie before this push, so each push meets its pop.
  PushCurrentPaletteKW(window);
  EnableGadgetKW(kDeleteGadget, list_->CountSelected() > 0 ? 1 : 0);
  PopCurrentPaletteKW();
  list_->Update();
}

int32_t ZPChannelFilterPresetsDialog::OnGadget(KWPaletteEvent* event, uint32_t id) {
  // RemoveSelectedRows has already dropped the rows when the loop starts, so no row is left
  // pointing at a preset that the erase frees.
  if (id == kDeleteGadget && list_) {
    for (Preset* gone : list_->RemoveSelectedRows())
      working_.erase(std::remove_if(working_.begin(), working_.end(),
                                    [gone](const auto& p) { return p.get() == gone; }),
                     working_.end());
    list_->ResetClickCount();
    UpdateUI();
  }
  return KWCDialog::OnGadget(event, id);
}

// The pointer is looked up among the working copies rather than used directly, so one that is not
// in the list changes nothing.
void ZPChannelFilterPresetsDialog::RenameWorkingPreset(Preset* preset, const char* name) {
  for (const auto& working : working_)
    if (working.get() == preset)
      working->SetName(name);
  UpdateUI();
}

int32_t ZPChannelFilterPresetsDialog::OnOk() {
  if (list_)
    if (KWCCellEditor* editor = list_->GetCellEditor())
      editor->CancelCellEditing();
  // Comparing the counts is enough because the dialog removes working presets but never adds any:
  // an equal count means nothing was deleted.
  if (working_.size() == presets_.GetPresets().size()) {
    // Only names changed: ids, order and the current preset stay.
    for (const auto& working : working_)
      if (Preset* preset = presets_.FindPreset(working->GetID()))
        preset->SetName(working->GetName());
  } else {
    // The current preset is remembered by id, because the list is emptied and refilled before it
    // is set again. With ids 3, 5 and 8, current 5 and 8 deleted, the list is rebuilt as 3 and 5,
    // and 5 is looked up to become current again.
    const Preset* current = presets_.GetCurrentPreset();
    const bool hadCurrent = current != nullptr;
    const uint32_t currentId = hadCurrent ? current->GetID() : 0;
    presets_.RemoveAllPresets();
    for (const auto& working : working_)
      presets_.AddPreset(working->GetName(), working->GetID());
    presets_.SetCurrentPreset(hadCurrent ? presets_.FindPreset(currentId) : nullptr);
  }
  return KWCDialog::OnOk();
}
