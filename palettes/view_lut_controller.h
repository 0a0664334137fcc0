#pragma once

#include <cstdint>
#include <memory>
#include <string>

class BitDepthLutEditor;
class BitDepthParams;
class KWCPalette;
class ZPViewLut;

// Control ids of the view-LUT palette.
enum ZPViewLutControl : int32_t {
  kVLUseLut = 1,
  kVLChannelsAll = 2,
  kVLChannelsBlue = 5,
  kVLImport = 6,
  kVLExport = 7,
  kVLReset = 8,
  kVLEditor = 9,
  kVLZoom = 10,
  kVLGammaRed = 12,
  kVLGammaLink = 15,
  kVLSlopeRed = 17,
  kVLSlopeLink = 20,
  kVLOffsetRed = 22,
  kVLOffsetLink = 25,
  kVLExposureRed = 27,
  kVLExposureLink = 30,
  kVLTestPattern = 32,
  kVLSolidColor = 33,
  kVLMethod = 35,
  kVLDataSource = 37,
  kVLPrintFilm = 39,
  kVLInfo = 40,
  kVLKeepEdits = 42,
  kVLSlot1 = 43,
  kVLSlot5 = 47,
};
inline constexpr int32_t kViewLutGroups = 9;

// What the view-LUT palette reaches outside itself: the current view and its display-LUT
// slot, the view manager's slots, undo, the LUT-file dialogs and the redraws. The palette
// implements it over the view manager; tests over fakes.
class ZPViewLutHost {
 public:
  virtual ~ZPViewLutHost() = default;
  // The current view, as an identity (null: none), and whether it takes a LUT.
  virtual const void* GetView() const = 0;
  virtual bool ViewSupportsLut() const = 0;
  virtual bool ViewHasDisplayBitmap() const = 0;
  virtual int32_t GetViewSlot() const = 0;
  virtual void SetViewSlot(int32_t slot) = 0;
  // The slot's record (null when empty); InitSlot makes a default record in an empty slot.
  virtual ZPViewLut* GetSlot(int32_t slot) const = 0;
  virtual ZPViewLut* InitSlot(int32_t slot) = 0;
  // Puts `record` into the slot and hands back the record that was there (null when empty).
  virtual std::unique_ptr<ZPViewLut> ReplaceSlot(int32_t slot,
                                                 std::unique_ptr<ZPViewLut> record) = 0;
  // The depth (bits × 4) of what the current view shows; 32 without view or operator.
  virtual int32_t GetSourceDepth() const = 0;
  // Records an undo item holding a copy of `record` for `slot`.
  virtual void AddUndo(const ZPViewLut& record, int32_t slot) = 0;
  // "Import LUT Setup" into the record; false on cancel or failure (reported there).
  virtual bool Import(ZPViewLut& record) = 0;
  // "Export LUT Setup" of the record with the input depth.
  virtual void Export(ZPViewLut& record, int32_t inputDepth) = 0;
  // Gives the pattern pane back: its suspended flag cleared, its view redrawn, forgotten.
  virtual void EndTestPattern() = 0;
  // The palette's redraw: the test pattern when a mode is set, else every view; then the
  // notifications are processed.
  virtual void Redraw(int32_t patternMode) = 0;
  virtual void Notify(uint32_t bits) = 0;
};

// What UpdateUI decides for the controls; the widget layer shows it.
struct ZPViewLutUIState {
  int32_t useLut = 0;
  bool useLutEnabled = false;
  // Index 1..9: groups shown and enabled.
  bool groupShown[kViewLutGroups + 1] = {};
  bool groupEnabled[kViewLutGroups + 1] = {};
  // Items 2-5, 31, 32, 34, 35.
  bool lutControlsEnabled = false;
  bool swatchEnabled = false;
  bool bound = false;
  double gamma[3] = {};
  double slope[3] = {};
  double offset255[3] = {};
  double exposure[3] = {};
  int32_t links[4] = {};  // gamma, slope, offset, exposure
  int32_t slot = 0;
  bool slotEmpty[5] = {};
  // Popup values, 1-based.
  int32_t dataSource = 1;
  int32_t printFilm = 1;
  int32_t patternMode = 1;
  int32_t method = 1;
  std::string name;
  uint32_t solidColour = 0;
};

// The view-LUT palette's binding and event handling, free of widgets: which slot's record the
// palette edits, the working copy that edits made while bound are measured against, and what
// each control does to the record. Main thread only.
class ZPViewLutController {
 public:
  // `palette` becomes the editor gadget's palette (null in tests).
  ZPViewLutController(ZPViewLutHost* host, KWCPalette* palette);
  ~ZPViewLutController();
  ZPViewLutController(const ZPViewLutController&) = delete;
  ZPViewLutController& operator=(const ZPViewLutController&) = delete;

  // Binds the view's slot and record (slot 1's record without a view) and takes a working
  // copy; the palette's BuildUI.
  void Bind();
  // Binding, enabling and the controls' values.
  const ZPViewLutUIState& UpdateUI();
  const ZPViewLutUIState& GetUIState() const { return ui_; }
  // A control's event: `value` the toggle state, number, colour or 1-based popup choice;
  // `flags` the event's reason (0x8 a change starts, 0x10 goes on, 0x20 ends). 1 when the
  // event was taken.
  int32_t HandleEvent(int32_t id, double value, uint32_t flags);
  // The editor's tables, axes, handles and flags from the bound params.
  void RefreshEditor();
  // The source maximum (1 for float) of the current view's depth.
  int32_t GetSourceMaximum() const;
  static int32_t SourceMaximumOfDepth(int32_t depth);

  BitDepthLutEditor& GetEditor() { return *editor_; }
  ZPViewLut* GetBound() const { return bound_; }
  BitDepthParams* GetParams() const { return params_; }
  int32_t GetBoundSlot() const { return slot_; }
  const ZPViewLut* GetWorkingCopy() const { return working_.get(); }
  int32_t GetKeepEdits() const { return keepEdits_; }
  int32_t GetPatternMode() const { return patternMode_; }
  void SetPatternMode(int32_t mode) { patternMode_ = mode; }
  uint32_t GetSolidColour() const { return solidColour_ ? *solidColour_ : 0xFFFF00; }
  // The persistent "SolidColor" (the palette's settings entry); null keeps a colour of its
  // own.
  void SetSolidColourStore(uint32_t* store) { solidColour_ = store ? store : &ownColour_; }

 private:
  void BindTo(const void* view, int32_t slot, ZPViewLut* record);
  bool NeedsUndo(int32_t id, uint32_t flags) const;
  void EditorChanged();
  void NumberChanged(int32_t id, double value);
  // The record's numbers, links, popups and name into the controls' state.
  void ShowRecord(const ZPViewLut& record);

  ZPViewLutHost* host_;
  std::unique_ptr<BitDepthLutEditor> editor_;
  ZPViewLut* bound_ = nullptr;
  BitDepthParams* params_ = nullptr;
  int32_t slot_ = 0;
  const void* view_ = nullptr;
  std::unique_ptr<ZPViewLut> working_;
  // A record of default values, shown while no record is bound; made when first needed.
  std::unique_ptr<ZPViewLut> neutral_;
  int32_t keepEdits_ = 0;
  int32_t patternMode_ = 0;
  uint32_t ownColour_ = 0xFFFF00;
  uint32_t* solidColour_ = &ownColour_;
  ZPViewLutUIState ui_;
};
