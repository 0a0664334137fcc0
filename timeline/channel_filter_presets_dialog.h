#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/channel_filter_presets.h"
#include "platform/ui/cell_editor.h"
#include "platform/ui/gadget.h"
#include "platform/ui/palette.h"

class KWCApplication;
struct KWCustomEvent;

// The modal dialog that renames and deletes the workspace's channel filter presets. It edits
// working copies (name and id) and writes them back only on OK; Cancel leaves the presets
// untouched. Main thread only.
class ZPChannelFilterPresetsDialog : public KWCDialog {
 public:
  using Preset = ZPChannelFilterPresets::Preset;

  static constexpr uint32_t kListGadget = 1000;
  static constexpr uint32_t kDeleteGadget = 1001;

  // The list of the working presets: click to select (Control toggles), click a selected row
  // again to rename it in place.
  class PresetListGad : public KWCGadget, public KWCCellEditor::Listener {
   public:
    struct Row {
      std::string name;
      Preset* preset = nullptr;
      bool selected = false;
      int32_t position = 0;
    };

    PresetListGad(ZPChannelFilterPresetsDialog& dialog, uint32_t id);
    PresetListGad(const PresetListGad&) = delete;
    PresetListGad& operator=(const PresetListGad&) = delete;
    ~PresetListGad() override;

    void AddRow(Preset* preset);
    void RemoveAllRows();
    // Removes the selected rows and answers their presets.
    std::vector<Preset*> RemoveSelectedRows();
    int32_t CountSelected() const;
    const std::vector<Row>& GetRows() const { return rows_; }
    int32_t GetRowHeight() const { return rowHeight_; }
    int32_t GetClickCount() const { return clicks_; }
    void ResetClickCount() { clicks_ = 0; }
    int32_t GetEditedRow() const { return editedRow_; }
    // The in-place rename's editor, made over the gadget at the first rename.
    KWCCellEditor* GetCellEditor() { return editor_.get(); }

    // A click on `row` with the event's modifiers (kKWQualControl toggles).
    void OnSelectEntry(int32_t row, uint32_t modifiers);

    int32_t OnMouseDown(KWCustomEvent* event) override;
    int32_t OnMouseUp(KWCustomEvent* event) override;
    int32_t OnRedraw(int32_t full, int32_t disabled) override;
    void CellValueChanged(const char* oldText, const char* newText) override;
    void CellValueCanceled(const char* oldText, const char* newText) override;

   private:
    int32_t RowAt(int32_t y) const;
    void DrawRow(class KWCDrawInfo& info, const Row& row, int32_t top) const;

    ZPChannelFilterPresetsDialog& dialog_;
    std::unique_ptr<KWCCellEditor> editor_;
    std::vector<Row> rows_;
    int32_t clicks_ = 0;
    int32_t editedRow_ = -1;
    int32_t rowHeight_ = 0;
  };

  ZPChannelFilterPresetsDialog(KWCApplication& application, ZPChannelFilterPresets& presets);
  // Shares the presets object and copies the working list; the copy makes its own list
  // gadget when it is built.
  ZPChannelFilterPresetsDialog(const ZPChannelFilterPresetsDialog& other);
  ZPChannelFilterPresetsDialog& operator=(const ZPChannelFilterPresetsDialog&) = delete;
  ~ZPChannelFilterPresetsDialog() override;

  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  int32_t OnOk() override;

  ZPChannelFilterPresets& GetPresets() const { return presets_; }
  const std::vector<std::unique_ptr<Preset>>& GetWorkingPresets() const { return working_; }
  // Null before the first build.
  PresetListGad* GetListGad() const { return list_.get(); }
  // The working preset took a new name (the list's rename).
  void RenameWorkingPreset(Preset* preset, const char* name);

 private:
  ZPChannelFilterPresets& presets_;
  std::vector<std::unique_ptr<Preset>> working_;
  std::unique_ptr<PresetListGad> list_;
};
