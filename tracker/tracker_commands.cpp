// The tracker palette's file commands, its file-kind dialog and the box colour of the selected
// trackers.

#include <cstring>
#include <memory>
#include <string>

#include "core/kw_color.h"
#include "platform/kw/files.h"
#include "platform/kw/menu.h"
#include "platform/kw/strings.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "palettes/color_picker.h"
#include "palettes/custom_gadgets.h"
#include "render/file_request.h"
#include "render/process_manager.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"

namespace {

constexpr uint32_t kStrTrackerFiles = 5655;
constexpr uint32_t kStrTrackFiles = 5656;
constexpr uint32_t kStrShiftFiles = 5657;
constexpr uint32_t kStrSaveSetup = 5659;
constexpr uint32_t kStrLoadSetup = 5660;
constexpr uint32_t kStrSaveShift = 5661;
constexpr uint32_t kStrLoadShift = 5662;
constexpr uint32_t kStrSaveTrack = 5663;
constexpr uint32_t kStrLoadTrack = 5664;
constexpr uint32_t kStrFormatTitle = 5752;
constexpr uint32_t kStrFormatSetup = 5753;
constexpr uint32_t kStrFormatTrack = 5754;
constexpr uint32_t kStrFormatShift = 5755;
constexpr uint32_t kStrOk = 5002;
constexpr uint32_t kStrCancel = 5003;
constexpr uint32_t kUndoLoadSetup = 5775;
constexpr uint32_t kUndoLoadShift = 5776;
constexpr uint32_t kUndoLoadTrack = 5777;

// Tracker files keep their own recent folders (the set-up set); the palette's "LoadDirectory"
// and "SaveDirectory" are where each request starts.
constexpr int32_t kSetupLruSet = ZPFileRequest::kLruSetup;
constexpr uint32_t kRecentCount = 10;

// These three ids must stay consecutive and in this order: the dialog turns an id into a file kind
// by subtraction, so 32103 gives 1 (set-up), 32104 gives 2 (track) and 32105 gives 3 (shift).
constexpr uint32_t kGadgetSetup = 32103;
constexpr uint32_t kGadgetTrack = 32104;
constexpr uint32_t kGadgetShift = 32105;
constexpr uint32_t kFormatGroup = 32102;

// A string the table doesn't have comes back as an empty text, because building a std::string from
// a null pointer is undefined.
std::string Text(uint32_t id) {
  const char* text = GetStringKW(static_cast<int32_t>(id));
  return text ? text : "";
}

// A prompt with the tracker's name in place of its "%s" (locale texts are never formats).
std::string WithName(uint32_t id, const std::string& name) {
  // Replaces the first "%s" and nothing else; a text without the marker comes back unchanged. A
  // percent sign in the tracker's name stays literal because no formatting function sees the
  // result.
  std::string text = Text(id);
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
  return text;
}

void AbortRenderQueue() {
  if (ZPProcessManager* manager = ZPProcessManager::GetManager()) manager->Abort();
}

// The kind of file the window's load and save buttons work on; kept while the application
// runs.
int32_t gFileFormat = 1;

// Modal choice between the three file kinds. The pick lives in choice_, which starts from
// gFileFormat, and reaches gFileFormat in OnOk, so cancelling leaves the remembered kind as it
// was.
class TrackerFormatPalette : public KWCDialog {
 public:
  TrackerFormatPalette()
      : KWCDialog(KWCApplication::GetApplication(), kStrFormatTitle), choice_(gFileFormat) {}

  const char* GetName() const override {
    const char* title = GetStringKW(static_cast<int32_t>(kStrFormatTitle));
    return title ? title : "";
  }

  // The radio buttons sit between InitGroupKW and EndGroupKW, which makes them one group, and each
  // later gadget is placed relative to one already added. The closing Show call marks the starting
  // choice in the window still being built, hence BuildingPaletteKW here and GetPalette elsewhere.
  void BuildUI(int32_t, int32_t) override {
    InitGroupKW();
    AddGadgetKW(kGadgetSetup, 0, 0, kKWItemRadio, 4, kStrFormatSetup, nullptr);
    AddGadgetKW(kGadgetTrack, kKWPlaceBelow, static_cast<int32_t>(kGadgetSetup), kKWItemRadio,
                4, kStrFormatTrack, nullptr);
    AddGadgetKW(kGadgetShift, kKWPlaceBelow, static_cast<int32_t>(kGadgetTrack), kKWItemRadio,
                4, kStrFormatShift, nullptr);
    EndGroupKW(static_cast<int32_t>(kFormatGroup), 0, 0, nullptr, nullptr);
    AddGadgetKW(kKWDialogOk, kKWPlaceBelow, static_cast<int32_t>(kGadgetShift), kKWItemButton, 2,
                kStrOk, nullptr);
    AddGadgetKW(kKWDialogCancel, kKWPlaceRightOf, static_cast<int32_t>(kKWDialogOk),
                kKWItemButton, 2, kStrCancel, nullptr);
    Show(BuildingPaletteKW());
  }

  void UpdateUI() override { Show(GetPalette()); }

  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override {
    // Relies on the consecutive gadget ids; for example 32104 becomes choice 2. Other gadgets, OK
    // and Cancel among them, go to the base class.
    if (id >= kGadgetSetup && id <= kGadgetShift) {
      choice_ = static_cast<int32_t>(id - kGadgetSetup) + 1;
      Show(GetPalette());
      return 1;
    }
    return KWCDialog::OnGadget(event, id);
  }

  // The one place where the dialog commits its choice, done before the base class handles OK.
  int32_t OnOk() override {
    gFileFormat = choice_;
    return KWCDialog::OnOk();
  }

  int32_t Choice() const { return choice_; }

 private:
  // The three buttons exclude each other.
  void Show(KWPalette* window) {
    // There may be no window to update. The gadget calls act on the current palette, so the window
    // is pushed first and popped afterwards to restore whichever was current before.
    if (!window) return;
    PushCurrentPaletteKW(window);
    for (uint32_t id = kGadgetSetup; id <= kGadgetShift; ++id)
      SetGadgetStateKW(id, static_cast<int32_t>(id - kGadgetSetup) + 1 == choice_);
    PopCurrentPaletteKW();
  }

  // 1 set-up, 2 track, 3 shift; provisional until OnOk.
  int32_t choice_;
};

}  // namespace

// Returns 1 to 3 for an accepted choice and 0 when the dialog ends in any other way, so callers
// can treat 0 as "do nothing".
int32_t AskTrackerFileFormatZP() {
  TrackerFormatPalette dialog;
  if (dialog.DoModal() != 1) return 0;
  return dialog.Choice();
}

int32_t GetTrackerFileFormatZP() { return gFileFormat; }
// Values outside 1 to 3 are ignored, which keeps the remembered kind one that the dialog can show
// as a marked radio button.
void SetTrackerFileFormatZP(int32_t format) {
  if (format >= 1 && format <= 3) gFileFormat = format;
}

// Runs one file request and returns the chosen file's spec, or null when the request doesn't
// succeed. Loading and saving remember separate folders, and a folder is updated after a
// successful request, so a cancelled one leaves it alone.
KWFileSpec* ZPTrackerPalette::AskTrackerFile(bool save, uint32_t filterText,
                                             const char* extension, const std::string& prompt) {
  char* folder = save ? saveDirectory_ : loadDirectory_;
  ZPSingleSource request(kSetupLruSet, false, kRecentCount);
  if (*folder) request.SetDefaultPath(folder);
  // Must stay alive as long as `types`, which keeps a bare pointer into this string; passing the
  // temporary from Text directly would leave that pointer dangling.
  const std::string description = Text(filterText);
  // '    ': the platform file type the files are written with.
  const KWFileTypeDescriptor types[] = {{description.c_str(), extension, 0x20202020u, 0},
                                        {nullptr, nullptr, 0, 0}};
  request.AddFileTypePair(types[0], nullptr);
  if (!request.RequestSources(save ? ZPFileRequest::kModeSave : ZPFileRequest::kModeOpen,
                              ZPFileRequest::kFilterGivenTypes, prompt.c_str(),
                              kTimeUnitsTimecode))
    return nullptr;
  // Has to come before GetFileSpec so that the path read below carries the forced extension. When
  // opening, the name is used just as it was chosen.
  if (save) request.ForceFileSpecExtension(types);
  std::string path = request.GetFileSpec();
  std::string chosenFolder = path;
  request.GetFilePath(chosenFolder);
  // The next request of this direction starts where this one ended.
  if (chosenFolder.size() < static_cast<size_t>(kDirectorySize)) {
    // The extra 1 copies the terminator, so the longest folder that fits has kDirectorySize - 1
    // characters. A longer one is not stored and the previous folder stays.
    std::memcpy(folder, chosenFolder.c_str(), chosenFolder.size() + 1);
  }
  return MakeFileSpecKW(path.c_str());
}

// Carries out one load or save command for the menu and for FormatCommand; `fromDialog` changes
// nothing but the filter texts for track and shift files. Set-up files cover the context's whole
// set of trackers, shift and track saves ask for one file per selected tracker, and shift and
// track loads go to the first selected tracker alone.
void ZPTrackerPalette::FileCommand(int32_t item, bool fromDialog) {
  if (!context_) return;
  // The iterator starts at null, which begins a fresh walk, so the first step yields the first
  // selected tracker, or null when none is selected.
  auto firstSelected = [&]() {
    ZPTrackerNode* it = nullptr;
    return Next_Selected_Tracker(&it);
  };
  auto eachSelected = [&](auto&& act) {
    ZPTrackerNode* it = nullptr;
    while (ZPTracker* tracker = Next_Selected_Tracker(&it)) act(tracker);
  };
  const uint32_t trackFilter = fromDialog ? kStrTrackFiles : kStrTrackerFiles;
  const uint32_t shiftFilter = fromDialog ? kStrShiftFiles : kStrTrackerFiles;
  switch (item) {
    case kMenuSaveSetup:
      if (KWFileSpec* spec = AskTrackerFile(true, kStrTrackerFiles, "stabilizer",
                                            Text(kStrSaveSetup)))
        Save_Setup(spec);
      break;
    case kMenuLoadSetup:
      if (KWFileSpec* spec = AskTrackerFile(false, kStrTrackerFiles, "stabilizer",
                                            Text(kStrLoadSetup))) {
        // The undo record is taken once a file is chosen and before loading: earlier, a cancelled
        // request would leave an undo entry behind; later, the old state would be gone.
        Backup_All_Trackers(kUndoLoadSetup);
        Load_Setup(spec);
        // A set-up concerns all trackers, so each one is reapplied whether or not it is selected,
        // and the timeline list is refreshed once after the loop.
        ZPTrackerNode* it = nullptr;
        while (ZPTracker* tracker = Next_Tracker(&it)) Reapply_Track(tracker, -1.0, -1.0, 1);
        Update_TimelineList();
      }
      break;
    case kMenuSaveShift:
      // Cancelling one request skips that tracker; the loop still goes on to ask for the next
      // selected one. The prompt carries the tracker's name so that the requests can be told
      // apart.
      eachSelected([&](ZPTracker* tracker) {
        if (KWFileSpec* spec = AskTrackerFile(true, shiftFilter, "ascii",
                                              WithName(kStrSaveShift, tracker->name)))
          Save_Shift(spec, tracker);
      });
      break;
    case kMenuSaveTrack:
      eachSelected([&](ZPTracker* tracker) {
        if (KWFileSpec* spec = AskTrackerFile(true, trackFilter, "ascii",
                                              WithName(kStrSaveTrack, tracker->name)))
          Save_Track(spec, tracker);
      });
      break;
    case kMenuLoadShift:
    case kMenuLoadTrack: {
      // The render queue is stopped ahead of the request, so it is already stopped while the user
      // chooses a file and before the tracker is backed up and changed.
      AbortRenderQueue();
      ZPTracker* tracker = firstSelected();
      if (!tracker) break;
      const bool shift = item == kMenuLoadShift;
      KWFileSpec* spec =
          AskTrackerFile(false, shift ? shiftFilter : trackFilter, "ascii",
                         WithName(shift ? kStrLoadShift : kStrLoadTrack, tracker->name));
      if (!spec) break;
      // As with set-ups, the undo record comes after the choice and before the change, here for
      // this one tracker.
      Backup_Tracker(shift ? kUndoLoadShift : kUndoLoadTrack, tracker, 1);
      if (shift)
        Load_Shift(spec, tracker);
      else
        Load_Track(spec, tracker);
      Reapply_Track(tracker, -1.0, -1.0, 1);
      break;
    }
    default:
      break;
  }
}

// Asks for the file kind, then runs the matching command: choice 2 when saving becomes
// kMenuSaveTrack. Returns the chosen kind even if the file request that follows is cancelled, and
// 0 when the kind dialog itself was.
int32_t ZPTrackerPalette::FormatCommand(bool save) {
  const int32_t format = AskTrackerFileFormatZP();
  // Dialog choices 1-3 (set-up, track, shift) as the menu's file commands.
  static constexpr int32_t kSaves[] = {0, kMenuSaveSetup, kMenuSaveTrack, kMenuSaveShift};
  static constexpr int32_t kLoads[] = {0, kMenuLoadSetup, kMenuLoadTrack, kMenuLoadShift};
  // Both tables are indexed by the choice itself, so their entry 0 is a filler that this test
  // keeps from being used.
  if (format < 1 || format > 3) return 0;
  FileCommand(save ? kSaves[format] : kLoads[format], true);
  return format;
}

void ZPTrackerPalette::SetBoxColor(int32_t number, uint32_t colour) {
  // Tracker numbers count from 1 and wrap around the table: 1 uses slot 0, and kBoxColors + 1 uses
  // slot 0 again. Adding kBoxColors before the second remainder keeps the slot non-negative, since
  // C++ gives a negative remainder for a negative operand; number 0 lands on the last slot.
  const int32_t slot = ((number - 1) % kBoxColors + kBoxColors) % kBoxColors;
  *boxColors_[slot] = KWLONGCOLOR(colour & 0xFFFFFFu);
}

// Colours belong to slots, not trackers, so an unselected tracker whose number lies a multiple of
// kBoxColors away from a selected one changes too.
void ZPTrackerPalette::SetSelectedBoxColor(uint32_t colour) {
  ZPTrackerNode* it = nullptr;
  while (ZPTracker* tracker = Next_Selected_Tracker(&it)) SetBoxColor(tracker->number, colour);
}

// The picker opens on the current tracker's colour, or on 0 without one, while the result goes to
// all selected trackers. Returns 0 when the picker is not accepted, so the caller can skip the
// redraw.
int32_t ZPTrackerPalette::PickBoxColor() {
  ZPTracker* current = context_ ? context_->currentTracker : nullptr;
  KWFloatRGB colour = UnpackColor(current ? GetBoxColor(current->number) : 0u);
  // Box colours are 8-bit values, so the picker offers 8-bit integers.
  if (!ColorPickerZP(&colour, kwBitmapRGBA8, 0)) return 0;
  SetSelectedBoxColor(PackColorRounded(colour));
  return 1;
}

void ZPTrackerPalette::TakeSwatchColor() {
  KWPalette* window = GetPalette();
  if (!window) return;
  PushCurrentPaletteKW(window);
  // Reads the gadget from the palette pushed just above; the pop follows at once so that the
  // colours are applied with the previous palette current again.
  const uint32_t colour = GetColorGadgetState(kSwatchGadget);
  PopCurrentPaletteKW();
  SetSelectedBoxColor(colour);
}

// ---- The options menu ----

namespace {

constexpr uint32_t kStrMenuFirst = 5716;  // 5716-5719: show paths, boxes, cross, match
constexpr uint32_t kStrMenuAutoPan = 5720;
constexpr uint32_t kStrMenuColour = 5721;
constexpr uint32_t kStrMenuHide = 5722;
constexpr uint32_t kStrMagnifier = 5726;  // then its four modes
constexpr uint32_t kStrZoom = 5731;       // then its seven levels
constexpr uint32_t kStrSelectAll = 5739;
constexpr uint32_t kStrSelectNone = 5740;
constexpr uint32_t kStrTrackingData = 5741;
constexpr uint32_t kStrLoad = 5744;
constexpr uint32_t kStrSave = 5748;
constexpr uint32_t kGadgetOptions = 16;

// These numbers share one id space with the kMenuLoad and kMenuSave commands, since both sets go
// through the same menu and switches. The zoom and mode ranges are decoded by arithmetic, so their
// items must stay consecutive.
enum MenuItem : int32_t {
  kItemShowPaths = 1,
  kItemShowBoxes = 2,
  kItemShowCross = 3,
  kItemShowMatch = 4,
  kItemColour = 5,
  kItemHide = 6,
  kItemAutoPan = 7,
  kItemClear = 11,
  kItemReset = 12,
  kItemZoomFirst = 20,  // 20-26: zoom 2-8
  kItemZoomLast = 26,
  kItemModeFirst = 27,  // 27-30: none, normal, contrast, edge
  kItemModeLast = 30,
  kItemSelectAll = 31,
  kItemSelectNone = 32,
};

void AddItem(int32_t item, uint32_t textId) {
  AddMenuItemKW(item, Text(textId).c_str(), static_cast<uint32_t>(item));
}

// Walks the menu depth first, entering submenus but passing neither their headings nor separators
// to `visit`. The callable is used repeatedly, so it is handed down as an lvalue and never
// forwarded.
template <typename Visit>
void EachItem(KWMenu* menu, Visit&& visit) {
  if (!menu) return;
  for (const std::unique_ptr<KWMenu>& item : menu->items) {
    if (item->isMenu)
      EachItem(item.get(), visit);
    else if (!item->separator)
      visit(*item);
  }
}

}  // namespace

void ZPTrackerPalette::DeleteOptionsMenu() {
  if (!optionsMenu_) return;
  // The gadget lets go of the menu before it is deleted; otherwise it would keep a pointer to
  // freed memory.
  if (KWPalette* window = GetPalette()) {
    PushCurrentPaletteKW(window);
    AttachGadgetMenuKW(kGadgetOptions, nullptr);
    PopCurrentPaletteKW();
  }
  delete optionsMenu_;
  optionsMenu_ = nullptr;
}

// Rebuilds the menu from scratch but doesn't attach it to its gadget; Set_Menu does that. If the
// popup can't be started, optionsMenu_ stays null, which callers must check.
void ZPTrackerPalette::Make_Options_Menu() {
  DeleteOptionsMenu();
  if (!InitPopupMenuKW(nullptr)) return;
  for (int32_t item = kItemShowPaths; item <= kItemShowMatch; ++item)
    AddItem(item, kStrMenuFirst + static_cast<uint32_t>(item - kItemShowPaths));
  AddItem(kItemAutoPan, kStrMenuAutoPan);
  AddItem(kItemColour, kStrMenuColour);
  if (context_ && (context_->flags & ZPTrackerContext::kCanHideObjects))
    AddItem(kItemHide, kStrMenuHide);
  InitMenuKW(static_cast<int32_t>(kStrMagnifier), Text(kStrMagnifier).c_str(), nullptr);
  // The heading's text id is followed by those of its entries: item 27 takes string 5727 and item
  // 30 takes 5730.
  for (int32_t item = kItemModeFirst; item <= kItemModeLast; ++item)
    AddItem(item, kStrMagnifier + 1 + static_cast<uint32_t>(item - kItemModeFirst));
  EndMenuKW();
  InitMenuKW(static_cast<int32_t>(kStrZoom), Text(kStrZoom).c_str(), nullptr);
  // Same scheme: item 20 takes string 5732 and item 26 takes 5738.
  for (int32_t item = kItemZoomFirst; item <= kItemZoomLast; ++item)
    AddItem(item, kStrZoom + 1 + static_cast<uint32_t>(item - kItemZoomFirst));
  EndMenuKW();
  AddMenuSeparatorKW();
  AddItem(kItemSelectAll, kStrSelectAll);
  AddItem(kItemSelectNone, kStrSelectNone);
  InitMenuKW(static_cast<int32_t>(kStrTrackingData), Text(kStrTrackingData).c_str(), nullptr);
  AddItem(kItemClear, kStrTrackingData + 1);
  AddItem(kItemReset, kStrTrackingData + 2);
  EndMenuKW();
  InitMenuKW(static_cast<int32_t>(kStrLoad), Text(kStrLoad).c_str(), nullptr);
  AddItem(kMenuLoadSetup, kStrLoad + 1);
  AddItem(kMenuLoadShift, kStrLoad + 2);
  AddItem(kMenuLoadTrack, kStrLoad + 3);
  EndMenuKW();
  InitMenuKW(static_cast<int32_t>(kStrSave), Text(kStrSave).c_str(), nullptr);
  AddItem(kMenuSaveSetup, kStrSave + 1);
  AddItem(kMenuSaveShift, kStrSave + 2);
  AddItem(kMenuSaveTrack, kStrSave + 3);
  EndMenuKW();
  // The palette owns the menu through this raw pointer from here on, and DeleteOptionsMenu frees
  // it.
  optionsMenu_ = EndPopupMenuKW().release();
}

void ZPTrackerPalette::Set_Menu() {
  if (!optionsMenu_) return;
  // "Hide Objects" is offered as the context attached now can hide its objects, whichever was
  // attached when the window was built.
  bool offersHide = false;
  EachItem(optionsMenu_, [&](KWMenu& item) { offersHide = offersHide || item.id == kItemHide; });
  // The && reduces the flag test to true or false. Comparing offersHide with the bare masked value
  // would go wrong, because true compares as 1 and the set bit is 4.
  if (offersHide != (context_ && (context_->flags & ZPTrackerContext::kCanHideObjects))) {
    Make_Options_Menu();
    // The rebuild deleted the old menu and may have failed to make a new one, so the pointer is
    // tested again before use.
    if (!optionsMenu_) return;
  }
  const uint32_t flags = GetFlags();
  ZPTracker* current = context_ ? context_->currentTracker : nullptr;
  bool hasTrackers = false;
  if (context_) {
    ZPTrackerNode* it = nullptr;
    hasTrackers = Next_Tracker(&it) != nullptr;
  }
  // Whether there is a shift to save is judged by the current tracker's shiftX keys.
  const bool shiftKeys = current && !current->shiftX->GetKeyframes().IsEmpty();
  const bool hidden = context_ && (context_->flags & ZPTrackerContext::kObjectsHidden);
  // Refreshes check marks and enabled states by item id. Items without a case, such as Select All
  // and Select None, keep the state they were created with.
  EachItem(optionsMenu_, [&](KWMenu& item) {
    const int32_t id = item.id;
    switch (id) {
      case kItemShowPaths: item.checked = flags & kFlagShowPaths; break;
      case kItemShowBoxes: item.checked = flags & kFlagShowBoxes; break;
      case kItemShowCross: item.checked = flags & kFlagShowCross; break;
      case kItemShowMatch: item.checked = flags & kFlagShowMatch; break;
      case kItemAutoPan: item.checked = flags & kFlagAutoPan; break;
      case kItemHide: item.checked = hidden; break;
      case kMenuSaveSetup:
      case kMenuLoadSetup: item.enabled = hasTrackers; break;
      case kMenuSaveShift:
      case kMenuSaveTrack: item.enabled = shiftKeys; break;
      case kItemColour:
      case kItemClear:
      case kItemReset:
      case kMenuLoadShift:
      case kMenuLoadTrack: item.enabled = current != nullptr; break;
      default:
        // Zoom item 20 stands for level 2 and item 26 for level 8, hence the 18; mode items 27 to
        // 30 stand for modes 0 to 3. HandleMenuItem uses the same arithmetic, so the two must
        // change together.
        if (id >= kItemZoomFirst && id <= kItemZoomLast)
          item.checked = GetMagnifyLevel() == id - 18;
        else if (id >= kItemModeFirst && id <= kItemModeLast)
          item.checked = GetMagnifyMode() == static_cast<uint32_t>(id - kItemModeFirst);
        break;
    }
  });
  // Needed after a rebuild in particular, because DeleteOptionsMenu took the old menu off the
  // gadget.
  if (KWPalette* window = GetPalette()) {
    PushCurrentPaletteKW(window);
    AttachGadgetMenuKW(kGadgetOptions, optionsMenu_);
    PopCurrentPaletteKW();
  }
}

// Runs one menu command and gathers what needs refreshing: `overlay` for the drawing in the view,
// `ui` for the palette's gadgets. Returns 1 for a handled item and 0 for an unknown one, which
// returns before any refresh.
int32_t ZPTrackerPalette::HandleMenuItem(int32_t item) {
  bool overlay = false;
  bool ui = false;
  switch (item) {
    case kItemShowPaths:
    case kItemShowBoxes:
    case kItemShowCross: {
      // Indexed by the item number, so entry 0 is a filler; item 2 flips kFlagShowBoxes.
      static constexpr uint32_t kBits[] = {0, kFlagShowPaths, kFlagShowBoxes, kFlagShowCross};
      SetFlags(GetFlags() ^ kBits[item]);
      overlay = ui = true;
      break;
    }
    case kItemShowMatch:
      ToggleShowMatch();
      ui = true;
      break;
    case kItemAutoPan:
      SetFlags(GetFlags() ^ kFlagAutoPan);
      ui = true;
      break;
    case kItemColour:
      // An abandoned colour choice changes nothing, so the overlay is redrawn only after an
      // accepted one.
      overlay = PickBoxColor() != 0;
      break;
    case kItemHide:
      ToggleHideObjects();
      ui = true;
      break;
    case kItemClear:
    case kItemReset:
      ClearTracking(item == kItemReset);
      overlay = ui = true;
      break;
    // Saving alters neither the trackers nor the palette's settings, so no refresh is requested.
    case kMenuSaveSetup:
    case kMenuSaveShift:
    case kMenuSaveTrack:
      FileCommand(item, false);
      break;
    case kMenuLoadSetup:
      FileCommand(item, false);
      overlay = ui = true;
      break;
    case kMenuLoadShift:
    case kMenuLoadTrack:
      FileCommand(item, false);
      overlay = true;
      break;
    case kItemSelectAll:
    case kItemSelectNone:
      SelectAllTrackers(item == kItemSelectAll);
      overlay = ui = true;
      break;
    default:
      if (item >= kItemZoomFirst && item <= kItemZoomLast)
        SetMagnifyLevel(item - 18);
      else if (item >= kItemModeFirst && item <= kItemModeLast)
        SetMagnifyMode(static_cast<uint32_t>(item - kItemModeFirst));
      else
        return 0;
      break;
  }
  // The view comes from the context, so without one there is no overlay to redraw, though the
  // palette can still be updated.
  if (overlay && context_) Refresh_Overlay(context_->view);
  if (ui) UpdateUI();
  return 1;
}
