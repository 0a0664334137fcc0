/*
 * Runs the controls for the current view's display LUT and paints test patterns into that view.
 * EventHandler reads a gadget's value and hands it to the controller, and ShowState copies the
 * controller's state back into the controls. The controller reaches the view manager, undo, the
 * file dialog and notifications through the nested Host. UpdateHistogram gives the editor the
 * levels of the shown frame, while DrawTestPattern and EndTestPattern share patternPane_, the pane
 * whose redraws are locked. ShowState does nothing until BuildUI has run, and the gadget calls
 * work on the current palette, so it is pushed around them.
 */
#include "palettes/view_lut_palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/data_base.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "display/histogram.h"
#include "display/test_pattern.h"
#include "display/view_lut.h"
#include "palettes/custom_gadgets.h"
#include "palettes/host_palette_name.h"
#include "palettes/lut_editor.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/file.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette_view.h"
#include "render/cache_entry.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

ZPViewLutPalette* gInstance = nullptr;
constexpr uint32_t kStrViewLutName = 5428;
// This mask already contains kNotifyPattern: 0x22F0000 is 0x2000000 + 0x200000 + 0xF0000. A
// pattern notification therefore refreshes the controls as well as redrawing a shown pattern.
constexpr uint32_t kNotifyUpdateMask = 0x22F0000;
constexpr uint32_t kNotifyPattern = 0x200000;
constexpr uint32_t kPaletteBlocked = 0x4000;
constexpr int32_t kEditorWidth = 300;
constexpr int32_t kEditorHeight = 200;
// Group ids of the controls; the groups' own numbers are 1 to 9.
constexpr int32_t kGroupIdBase = 100;
// The viewer panes' indexes (four monitors of four panes).
constexpr uint32_t kViewerPanes = 16;

// The items of each group, for showing, hiding and enabling a group as a whole.
constexpr int32_t kGroupItems[kViewLutGroups + 1][16] = {
    {},
    {1, 2, 3, 4, 5},
    {6, 7, 10, 8},
    {9},
    {31, 32, 33, 34, 35},
    {36, 37, 38, 39},
    {40},
    {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25},
    {26, 27, 28, 29, 30},
    {42, 43, 44, 45, 46, 47},
};

// Null until the host services exist, so callers test the result before using it. The check comes
// first so that ViewManagerZP is not asked without a host.
ZPViewManager* Views() { return GetHostServicesZP() ? ViewManagerZP() : nullptr; }

// Below group 4 the groups a method shows stack in three tiers: film look or imported set-up
// (5, 6), then the numbers (7, 8), then the slots (9).
constexpr int32_t kStackedTiers[3][2] = {{5, 6}, {7, 8}, {9, 0}};

// The vertical extent of a group's items in the current palette; false when it has none.
bool GroupExtent(int32_t group, int32_t* top, int32_t* bottom) {
  // The outputs are written only once an item is found, so a caller must not read them after
  // false. Items at top 10, height 20 and top 15, height 30 give an extent of 10 to 45.
  bool any = false;
  // Rows of kGroupItems shorter than 16 are padded with zeros, so id 0 ends the list and can never
  // be a real item here.
  for (int32_t id : kGroupItems[group]) {
    if (id == 0)
      break;
    const KWItem* item = FindItemKW(static_cast<uint32_t>(id));
    if (!item)
      continue;
    *top = any ? std::min(*top, item->top) : item->top;
    *bottom = any ? std::max(*bottom, item->top + item->height) : item->top + item->height;
    any = true;
  }
  return any;
}

// Moves a group's items so that its top lies at `top`; true when anything moved.
bool MoveGroupTo(int32_t group, int32_t top) {
  // The whole group shifts by one distance, which keeps the items' places relative to each other.
  // With the group's top at 40 and a target of 100, each item goes down by 60. A group already in
  // place answers false, so StackGroups can skip the platform's update when nothing changed.
  int32_t now = 0, bottom = 0;
  if (!GroupExtent(group, &now, &bottom) || now == top)
    return false;
  for (int32_t id : kGroupItems[group]) {
    if (id == 0)
      break;
    if (KWItem* item = FindItemKW(static_cast<uint32_t>(id)))
      item->top += top - now;
  }
  return true;
}


}  // namespace

// The controller's way to the view manager, undo and the LUT files.
class ZPViewLutPalette::Host : public ZPViewLutHost {
 public:
  explicit Host(ZPViewLutPalette* palette) : palette_(palette) {}

  // The view is looked up afresh on each call and not stored, because the current view can change
  // between two controller calls. The queries below fall back to a neutral answer when there is
  // none: false, slot 0 or depth 32.
  ZPView* View() const {
    ZPViewManager* views = Views();
    return views ? views->GetCurrentView() : nullptr;
  }
  const void* GetView() const override { return View(); }
  bool ViewSupportsLut() const override {
    ZPView* view = View();
    return view && view->SupportsLUTs() != 0;
  }
  bool ViewHasDisplayBitmap() const override {
    ZPView* view = View();
    return view && view->GetDisplayBitmap();
  }
  int32_t GetViewSlot() const override {
    ZPView* view = View();
    return view ? view->GetLut() : 0;
  }
  void SetViewSlot(int32_t slot) override {
    if (ZPView* view = View())
      view->SetLut(slot);
  }
  ZPViewLut* GetSlot(int32_t slot) const override {
    ZPViewManager* views = Views();
    return views ? views->GetDisplayLut(slot) : nullptr;
  }
  ZPViewLut* InitSlot(int32_t slot) override {
    ZPViewManager* views = Views();
    return views ? views->InitDisplayLut(slot) : nullptr;
  }
  std::unique_ptr<ZPViewLut> ReplaceSlot(int32_t slot,
                                         std::unique_ptr<ZPViewLut> record) override {
    ZPViewManager* views = Views();
    if (!views)
      return record;
    // The raw pointer is kept because record is empty after the move. It is compared only to tell
    // whether the exchange handed the same record back, which is how an unfilled slot shows
    // itself.
    ZPViewLut* incoming = record.get();
    std::unique_ptr<ZPViewLut> previous = views->ExchangeDisplayLut(slot, std::move(record));
    if (previous.get() != incoming)
      return previous;
    // An empty slot takes the record as it is.
    views->SetDisplayLut(slot, previous.release());
    // Null tells the caller that nothing was replaced. Without a view manager the caller instead
    // gets its own record back, so the record is not lost on either path.
    return nullptr;
  }
  int32_t GetSourceDepth() const override { return View() ? View()->GetShownDepth() : 32; }
  void AddUndo(const ZPViewLut& record, int32_t slot) override {
    // The undo manager owns the item it attached; without one there is nothing to keep.
    auto item = std::make_unique<ZPViewLut::UndoItem>(record, slot);
    // Ownership is given up only when an undo manager exists; otherwise the unique_ptr deletes the
    // item on return.
    if (GetHostServicesZP() && UndoManagerZP())
      item.release();
  }
  bool Import(ZPViewLut& record) override {
    return record.ImportSetup(palette_->loadDirectory_ ? palette_->loadDirectory_ : "");
  }
  void Export(ZPViewLut& record, int32_t inputDepth) override {
    KWFileDialogRequest request;
    request.mode = kKWFileDialogSave;
    request.title = "Export LUT Setup";
    request.folder = palette_->saveDirectory_ ? palette_->saveDirectory_ : "";
    request.filters.push_back({"LUT Setup", "lut"});
    KWFileDialogAnswer answer;
    // A cancelled dialog and an empty answer both leave the record as it was. So does a failed
    // export below, because the record takes the file's name only after the write succeeded.
    if (!RunFileDialogKW(request, answer) || answer.files.empty())
      return;
    const std::string& path = answer.files.front();
    if (!record.GetParams()->ExportLutFile(KWCFileSpec(path.c_str()), inputDepth, 32))
      return;
    // The record is named after the last part of the path: "looks/film.lut" gives "film.lut". A
    // path without a slash is used whole, which is why npos has its own case.
    const size_t slash = path.find_last_of('/');
    record.SetName(path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
  }
  void EndTestPattern() override { palette_->EndTestPattern(); }
  // With a pattern shown the views are not refreshed, because the pattern has to be drawn again
  // through the changed LUT instead. Pending notifications are processed in both cases.
  void Redraw(int32_t patternMode) override {
    if (patternMode != 0)
      palette_->DrawTestPattern();
    else if (ZPViewManager* views = Views())
      views->RefreshViews();
    if (GetHostServicesZP())
      if (ZPNotificationManager* notes = NotificationManagerZP())
        notes->ProcessNotifications();
  }
  void Notify(uint32_t bits) override {
    if (GetHostServicesZP())
      if (ZPNotificationManager* notes = NotificationManagerZP()) {
        notes->SendNotification(nullptr, bits);
        notes->ProcessNotifications();
      }
  }

 private:
  ZPViewLutPalette* palette_;
};

// The host is made before the controller because the controller is given its address. It receives
// this object while it is still being built, so its constructor may do no more than store the
// pointer.
ZPViewLutPalette::ZPViewLutPalette()
    : ZPComponentPalette(nullptr, kStrViewLutName, kNotifyPriorityPalette),
      host_(std::make_unique<Host>(this)),
      controller_(std::make_unique<ZPViewLutController>(host_.get(), this)) {
  options_ |= 0x102;
  // The object's own buffers serve as the folders when there is no application database. With one,
  // both pointers are redirected to entries of the same 256-byte size, keyed by the class ids and
  // name.
  saveDirectory_ = ownSave_;
  loadDirectory_ = ownLoad_;
  if (ZPDataBase* db = ZPDataBase::GetApplicationDataBase()) {
    const ZPClassID id = ClassID();
    loadDirectory_ = db->FindOrAddEntry<char[256]>(SuperClassID(), &id, ClassName(),
                                                   "LoadDirectory", "");
    saveDirectory_ = db->FindOrAddEntry<char[256]>(SuperClassID(), &id, ClassName(),
                                                   "SaveDirectory", "");
    auto* colour = db->FindOrAddEntry<KWLONGCOLOR>(SuperClassID(), &id, ClassName(),
                                                   "SolidColor", KWLONGCOLOR{0xFFFF00});
    solidColour_ = reinterpret_cast<uint32_t*>(colour);
  }
  // This runs after the database lookup so that the controller gets the entry's address. Without a
  // database the pointer passed is null.
  controller_->SetSolidColourStore(solidColour_);
  if (!gInstance)
    gInstance = this;
}

ZPViewLutPalette::~ZPViewLutPalette() {
  // Only the registered palette clears the pointer, so destroying a second one leaves the first
  // reachable through GetInstance.
  if (gInstance == this)
    gInstance = nullptr;
}

ZPViewLutPalette* ZPViewLutPalette::GetInstance() { return gInstance; }

ZPClassID ZPViewLutPalette::ClassID() const { return ZPClassID(0x3A61C27Du, 0x5D2E18B4u); }

const char* ZPViewLutPalette::GetName() const {
  return HostPaletteNameZP(kStrViewLutName, "View LUT");
}

// Creates the gadgets group by group; the ids must agree with kGroupItems, or ShowState and
// StackGroups will miss a control. The arguments for the position are not used. Group 3, the
// editor, is made before group 2 so that the buttons come below it.
void ZPViewLutPalette::BuildUI(int32_t, int32_t) {
  controller_->Bind();
  const double gammaMin = 0.01, gammaMax = 3.0, slopeMin = -100, slopeMax = 100;
  const double offsetMin = -255, offsetMax = 255, exposureMin = -1, exposureMax = 1;
  const double zoomMin = 0, zoomMax = 10;
  // Fills a caller's tag array with the limits and digits of a real-number gadget. The tags hold
  // addresses of lo and hi, so those arrays and the tags live in BuildUI's own scope rather than
  // in the lambda.
  auto real = [](double* lo, double* hi, int32_t digits, std::array<TagItem, 4>& tags) {
    tags = {TagItem{kKWTagRealMin, reinterpret_cast<uintptr_t>(lo)},
            TagItem{kKWTagRealMax, reinterpret_cast<uintptr_t>(hi)},
            TagItem{kKWTagDigits, static_cast<uintptr_t>(digits)}, TagItem{TAG_DONE, 0}};
    return tags.data();
  };
  double lo[6] = {gammaMin, slopeMin, offsetMin, exposureMin, zoomMin, 0};
  double hi[6] = {gammaMax, slopeMax, offsetMax, exposureMax, zoomMax, 0};
  std::array<TagItem, 4> tags[6];
  const TagItem frame[] = {{kKWTagGroupFrame, 1}, {TAG_DONE, 0}};

  // 1: "Use LUT" and the editor's channels.
  InitGroupKW();
  AddGadgetLabelKW(kVLUseLut, 0, 0, kKWItemCheck, 3, "Use LUT", nullptr);
  uint32_t previous = kVLUseLut;
  // The string number follows the id: toggles 2 to 5 take strings 5429 to 5432. Each is placed
  // right of the one before it, and previous carries that id along.
  for (uint32_t id = 2; id <= 5; ++id) {
    AddGadgetKW(id, kKWPlaceRightOf, static_cast<int32_t>(previous), kKWItemToggle, 1,
                5427 + id, nullptr);
    previous = id;
  }
  SetItemExclusionRangeKW(2, 5);
  EndGroupKW(kGroupIdBase + 1, 0, 0, nullptr, frame);

  // 3: the editor.
  InitGroupKW();
  const TagItem editorTags[] = {{kKWTagWidth, kEditorWidth}, {kKWTagHeight, kEditorHeight},
                                {TAG_DONE, 0}};
  controller_->GetEditor().BuildUI(0, 0, 0, nullptr, editorTags);
  EndGroupKW(kGroupIdBase + 3, kKWPlaceBelow, -1, nullptr, frame);

  // 2: import, export, zoom and reset.
  InitGroupKW();
  AddGadgetKW(kVLImport, 0, 0, kKWItemButton, 2, 5440, nullptr);
  AddGadgetKW(kVLExport, kKWPlaceRightOf, kVLImport, kKWItemButton, 2, 5441, nullptr);
  AddGadgetLabelKW(kVLZoom, kKWPlaceRightOf, kVLExport, kKWItemReal, 2, "Zoom",
                   real(&lo[4], &hi[4], 2, tags[4]));
  AddGadgetLabelKW(kVLReset, kKWPlaceRightOf, kVLZoom, kKWItemButton, 2, "Reset", nullptr);
  EndGroupKW(kGroupIdBase + 2, kKWPlaceBelow, -1, nullptr, frame);

  // 4: test pattern and method.
  InitGroupKW();
  AddGadgetLabelKW(31, 0, 0, kKWItemLabel, 4, "Display Test Pattern", nullptr);
  const TagItem patternNames[] = {
      {kKWTagItemNames, reinterpret_cast<uintptr_t>("Off,Ramps,Patterns,Solid Color")},
      {TAG_DONE, 0}};
  AddGadgetKW(kVLTestPattern, kKWPlaceRightOf, 31, kKWItemCycle, 3, 0, patternNames);
  const TagItem swatch[] = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&ColorCustomFunc)},
                            {TAG_DONE, 0}};
  AddGadgetKW(kVLSolidColor, kKWPlaceRightOf, kVLTestPattern, kKWItemCustom, 1, 0, swatch);
  AddGadgetLabelKW(34, kKWPlaceBelow, 31, kKWItemLabel, 4, "Method", nullptr);
  const TagItem methodNames[] = {
      {kKWTagItemNames, reinterpret_cast<uintptr_t>("Straight,Film Look,Use Imported LUT")},
      {TAG_DONE, 0}};
  AddGadgetKW(kVLMethod, kKWPlaceRightOf, 34, kKWItemCycle, 3, 0, methodNames);
  EndGroupKW(kGroupIdBase + 4, kKWPlaceBelow, -1, nullptr, frame);

  // 5: film-look data source and print film.
  InitGroupKW();
  AddGadgetLabelKW(36, 0, 0, kKWItemLabel, 4, "Data Source", nullptr);
  const TagItem sourceNames[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>("Log,Linear,Video")},
                                 {TAG_DONE, 0}};
  AddGadgetKW(kVLDataSource, kKWPlaceRightOf, 36, kKWItemCycle, 3, 0, sourceNames);
  AddGadgetLabelKW(38, kKWPlaceBelow, 36, kKWItemLabel, 4, "Print Film", nullptr);
  const TagItem filmNames[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>("2383,2393")},
                               {TAG_DONE, 0}};
  AddGadgetKW(kVLPrintFilm, kKWPlaceRightOf, 38, kKWItemCycle, 3, 0, filmNames);
  EndGroupKW(kGroupIdBase + 5, kKWPlaceBelow, -1, nullptr, frame);

  // 6: the imported set-up's name.
  InitGroupKW();
  const TagItem info[] = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&InfoCustomFunc)},
                          {kKWTagRows, 1},
                          {TAG_DONE, 0}};
  AddGadgetKW(kVLInfo, 0, 0, kKWItemCustom, 5, 0, info);
  EndGroupKW(kGroupIdBase + 6, kKWPlaceBelow, -2, nullptr, frame);

  // 7: gamma, slope and offset; 8: exposure.
  InitGroupKW();
  const uint32_t labels[3] = {5436, 5437, 5438};
  // Each row takes five ids: a label, three channel fields and a link box. Row 1 starts at 11 + 5
  // = 16, so its fields are 17, 18 and 19 and its link is 20. The three rows fill 11 to 25, the
  // ids listed for group 7. The first row has no row above it to sit under, hence the zeros.
  for (int32_t row = 0; row < 3; ++row) {
    const uint32_t label = static_cast<uint32_t>(11 + 5 * row);
    AddGadgetKW(label, row == 0 ? 0 : kKWPlaceBelow, row == 0 ? 0 : static_cast<int32_t>(label - 5),
                kKWItemLabel, 2, labels[row], nullptr);
    for (uint32_t c = 0; c < 3; ++c)
      AddGadgetKW(label + 1 + c, kKWPlaceRightOf, static_cast<int32_t>(label + c), kKWItemReal, 1,
                  5433 + c, real(&lo[row], &hi[row], row == 0 ? 3 : 2, tags[row]));
    AddGadgetKW(label + 4, kKWPlaceRightOf, static_cast<int32_t>(label + 3), kKWItemCheck, 1,
                5439, nullptr);
  }
  EndGroupKW(kGroupIdBase + 7, kKWPlaceBelow, -2, nullptr, frame);
  InitGroupKW();
  AddGadgetLabelKW(26, 0, 0, kKWItemLabel, 2, "Exposure", nullptr);
  for (uint32_t c = 0; c < 3; ++c)
    AddGadgetKW(27 + c, kKWPlaceRightOf, static_cast<int32_t>(26 + c), kKWItemReal, 1, 5433 + c,
                real(&lo[3], &hi[3], 2, tags[3]));
  AddGadgetKW(kVLExposureLink, kKWPlaceRightOf, 29, kKWItemCheck, 1, 5439, nullptr);
  EndGroupKW(kGroupIdBase + 8, kKWPlaceBelow, -3, nullptr, frame);

  // 9: keep edits and the five slots.
  InitGroupKW();
  AddGadgetKW(kVLKeepEdits, 0, 0, kKWItemCheck, 3, 6034, nullptr);
  previous = kVLKeepEdits;
  for (uint32_t id = kVLSlot1; id <= kVLSlot5; ++id) {
    AddGadgetKW(id, kKWPlaceRightOf, static_cast<int32_t>(previous), kKWItemToggle, 0,
                6035 + (id - kVLSlot1), nullptr);
    previous = id;
  }
  SetItemExclusionRangeKW(kVLSlot1, kVLSlot5);
  // Under all of them: which of groups 5 to 8 show depends on the method.
  EndGroupKW(kGroupIdBase + 9, kKWPlaceBelow, 0, nullptr, frame);
  SetGadgetValueKW(kVLZoom, 1.0);
  SetGadgetStateKW(kVLChannelsAll, 1);
  // Set last, so that a ShowState call arriving while gadgets are still being made returns without
  // touching them.
  built_ = true;
}

// Copies one complete state into the gadgets, from general to particular: group visibility and
// enabling first, then the controls with flags of their own. Changing that order would let the
// group loop overwrite the finer settings.
void ZPViewLutPalette::ShowState(const ZPViewLutUIState& ui) {
  if (!GetPalette() || !built_)
    return;
  PushCurrentPaletteKW(GetPalette());
  SetGadgetStateKW(kVLUseLut, ui.useLut);
  EnableGadgetKW(kVLUseLut, ui.useLutEnabled ? 1 : 0);
  for (int32_t g = 1; g <= kViewLutGroups; ++g)
    for (int32_t id : kGroupItems[g]) {
      if (id == 0)
        break;
      // The "Use LUT" box has its own enabled flag, set above, and must stay visible whatever
      // happens to the rest of group 1.
      if (id == kVLUseLut)
        continue;
      ShowGadgetKW(static_cast<uint32_t>(id), ui.groupShown[g] ? 1 : 0);
      EnableGadgetKW(static_cast<uint32_t>(id), ui.groupEnabled[g] ? 1 : 0);
    }
  // These controls belong to groups 1 and 4 but follow lutControlsEnabled instead of the group's
  // flag, so this has to come after the loop. The swatch below is overridden in the same way.
  for (int32_t id : {2, 3, 4, 5, 31, 32, 34, 35})
    EnableGadgetKW(static_cast<uint32_t>(id), ui.lutControlsEnabled ? 1 : 0);
  EnableGadgetKW(kVLSolidColor, ui.swatchEnabled ? 1 : 0);
  SetColorGadgetState(kVLSolidColor, ui.solidColour);
  SetGadgetStateKW(kVLTestPattern, ui.patternMode);
  for (int32_t c = 0; c < 3; ++c) {
    SetGadgetValueKW(static_cast<uint32_t>(kVLGammaRed + c), ui.gamma[c]);
    SetGadgetValueKW(static_cast<uint32_t>(kVLSlopeRed + c), ui.slope[c]);
    SetGadgetValueKW(static_cast<uint32_t>(kVLOffsetRed + c), ui.offset255[c]);
    SetGadgetValueKW(static_cast<uint32_t>(kVLExposureRed + c), ui.exposure[c]);
  }
  const int32_t links[4] = {kVLGammaLink, kVLSlopeLink, kVLOffsetLink, kVLExposureLink};
  for (int32_t i = 0; i < 4; ++i) SetGadgetStateKW(static_cast<uint32_t>(links[i]), ui.links[i]);
  // Slots count from 1 while slotEmpty counts from 0: slot 3 uses id kVLSlot1 + 2 and
  // slotEmpty[2]. A state whose slot is 0 leaves all five buttons unpressed.
  for (int32_t s = 1; s <= 5; ++s) {
    const auto id = static_cast<uint32_t>(kVLSlot1 + s - 1);
    SetGadgetStateKW(id, ui.slot == s ? 1 : 0);
    ModifyItemKW(id, kKWTagEmptyMark, ui.slotEmpty[s - 1] ? 1 : 0);
  }
  SetGadgetStateKW(kVLDataSource, ui.dataSource);
  SetGadgetStateKW(kVLPrintFilm, ui.printFilm);
  SetGadgetStateKW(kVLMethod, ui.method);
  SetInfoGadgetState(kVLInfo, 0, 0, "%s", ui.name.c_str());
  UpdateGadgetKW(kVLInfo);
  StackGroups(ui);
  PopCurrentPaletteKW();
}

void ZPViewLutPalette::StackGroups(const ZPViewLutUIState& ui) {
  // The shown groups close up under the method's row, so that a method hiding the film-look
  // settings leaves no hole above the numbers. Hidden groups wait at the palette's top, where
  // they take no room the shown ones need.
  int32_t top = 0, bottom = 0, first = 0, unused = 0;
  if (!GroupExtent(4, &top, &bottom) || !GroupExtent(1, &first, &unused))
    return;
  const int32_t spacing = GetStyleMetricKW(kKWMetricGadgetSpacing);
  // With group 4 ending at 200 and a spacing of 4, the first tier starts at 204. If its shown
  // group is 50 high, the next tier starts at 204 + 50 + 4 = 258. A tier with nothing shown leaves
  // y alone, so no gap appears.
  int32_t y = bottom + spacing;
  bool moved = false;
  for (const auto& tier : kStackedTiers) {
    int32_t tallest = 0;
    for (int32_t group : tier) {
      if (group == 0)
        continue;
      if (!ui.groupShown[group]) {
        moved |= MoveGroupTo(group, first);
        continue;
      }
      // Groups of one tier are given the same top, and the tier is as tall as the tallest of them.
      // The extent is measured after the move, though only the height is used.
      moved |= MoveGroupTo(group, y);
      int32_t groupTop = 0, groupBottom = 0;
      if (GroupExtent(group, &groupTop, &groupBottom))
        tallest = std::max(tallest, groupBottom - groupTop);
    }
    if (tallest > 0)
      y += tallest + spacing;
  }
  if (moved)
    ViewItemsMovedKW(GetPalette());
}

void ZPViewLutPalette::UpdateUI() { ShowState(controller_->UpdateUI()); }

// Turns a gadget event into an id and a value for the controller; everything else goes to the base
// class. If the controller takes the event, the controls are shown again from its state, since one
// change can alter others.
int32_t ZPViewLutPalette::EventHandler(KWPaletteEvent* event) {
  if (!event || event->type != kKWPalGadget || !event->item)
    return ZPComponentPalette::EventHandler(event);
  const auto id = static_cast<int32_t>(event->item->id);
  double value = 0.0;
  PushCurrentPaletteKW(event->palette ? event->palette : GetPalette());
  switch (event->item->kind) {
  case kKWItemReal:
  case kKWItemInteger:
  case kKWItemSlider:
    value = GetGadgetValueKW(static_cast<uint32_t>(id));
    break;
  // Of the custom gadgets only the colour swatch has a value to report; the others pass 0.
  case kKWItemCustom:
    value = id == kVLSolidColor ? GetColorGadgetState(kVLSolidColor) : 0.0;
    break;
  default:
    value = GetGadgetStateKW(static_cast<uint32_t>(id));
    break;
  }
  PopCurrentPaletteKW();
  // Buttons of the exclusive rows report their own press.
  if (id >= kVLSlot1 && id <= kVLSlot5)
    value = 1;
  const int32_t taken = controller_->HandleEvent(id, value, event->reason);
  if (taken)
    ShowState(controller_->GetUIState());
  return taken ? 1 : 0;
}

void ZPViewLutPalette::Notification(uint32_t mask) {
  if (mask & kNotifyUpdateMask)
    UpdateUI();
  // The pattern is ended and drawn again rather than just repainted, because the current view may
  // now be in another pane. Ending first unlocks the old pane, and DrawTestPattern then records
  // the new one. The test of patternPane_ limits this to a pattern that was really drawn.
  if ((mask & kNotifyPattern) && controller_->GetPatternMode() != 0 && patternPane_) {
    EndTestPattern();
    DrawTestPattern();
    if (ZPViewManager* views = Views())
      views->RefreshViews();
  }
}

bool ZPViewLutPalette::IsFrontPalette() const {
  const KWPalette* window = GetPalette();
  if (!window)
    return false;
  // A palette outside a tab group counts as front whenever it has a window; inside a group only
  // the current tab does.
  return window->group == nullptr || window->group->currentTab == window;
}

void ZPViewLutPalette::ClearHistogram() {
  for (Histogram& h : histograms_) h.fill(0);
  controller_->GetEditor().SetHistogram(histograms_[0].data(), histograms_[1].data(),
                                        histograms_[2].data());
}

void ZPViewLutPalette::UpdateHistogram(KWCShdPtr<ZPBitmapCacheEntry> entry) {
  // The reference goes whatever happens: the caller hands it over.
  KWCShdPtr<ZPBitmapCacheEntry> held = std::move(entry);
  if (!held)
    return;
  // The id is not recorded on any of these early returns, so a frame skipped while the palette was
  // behind another tab can still be counted when it is offered again.
  if (!IsFrontPalette() || (options_ & kPaletteBlocked) || controller_->GetPatternMode() != 0)
    return;
  if (held->GetUniqueID() == countedID_)
    return;
  const KWBitmap* bitmap = held->GetBitmap();
  const CalcHistoBase* calc = bitmap ? GetCalcHistoZP(bitmap->type) : nullptr;
  if (!calc)
    return;
  calc->Calc(bitmap, histograms_[0].data(), histograms_[1].data(), histograms_[2].data());
  BitDepthLutEditor& editor = controller_->GetEditor();
  editor.SetHistogram(histograms_[0].data(), histograms_[1].data(), histograms_[2].data());
  if (GetPalette()) {
    PushCurrentPaletteKW(GetPalette());
    editor.OnRedraw(1, 0);
    PopCurrentPaletteKW();
  }
  // Recorded only after the count succeeded. A bitmap type without a counting routine returned
  // above and left the last id unchanged.
  countedID_ = held->GetUniqueID();
  ++histogramUpdates_;
}

int32_t ZPViewLutPalette::DrawTestPattern() {
  // Counts requests, not drawings: a call in mode 0 or without a view raises it too.
  ++testPatternRequests_;
  const int32_t mode = controller_->GetPatternMode();
  if (mode == 0)
    return 0;
  ZPViewManager* views = Views();
  ZPView* view = views ? views->GetCurrentView() : nullptr;
  ZPViewPane* pane = view ? view->GetPane() : nullptr;
  BitDepthParams* params = controller_->GetParams();
  KWNativeBitmap* display = view ? view->GetDisplayBitmap() : nullptr;
  if (!pane || !params || !display)
    return 0;
  renderer_.Setup(255, params);
  ClearHistogram();
  // An earlier pattern may have left this pane locked, so the lock is lifted before drawing and
  // set again afterwards.
  pane->SetDrawLock(false);
  DrawTestPatternZP(display, mode, renderer_, WindowBackgroundColorKW(),
                    controller_->GetSolidColour());
  if (KWCDrawInfo* info = pane->DrawBegin()) {
    info->CopyBitmap(display, view->Left(), view->Top());
    pane->DrawEnd(info);
  }
  // Normal redraws now leave the pattern in place until it is turned off.
  pane->SetDrawLock(true);
  patternPane_ = pane;
  return 1;
}

void ZPViewLutPalette::EndTestPattern() {
  ZPViewPane* pane = patternPane_;
  // Forgotten before anything else, so a second call finds nothing to do and a pane that has gone
  // is not kept.
  patternPane_ = nullptr;
  ZPViewManager* views = Views();
  if (!pane || !views)
    return;
  // The pane may have gone since the pattern was drawn.
  bool exists = false;
  // The stored pointer is only compared here, not followed, until one of the 16 pane indexes
  // yields the same address.
  for (uint32_t i = 0; i < kViewerPanes && !exists; ++i)
    exists = views->GetPane(i) == pane;
  if (!exists)
    return;
  pane->SetDrawLock(false);
  // DrawTestPattern painted into the view's own display bitmap, so the view has to redraw its
  // content before the pane is refreshed.
  if (ZPView* view = pane->GetView())
    view->ForceRedrawAll();
  pane->Refresh(nullptr);
}
