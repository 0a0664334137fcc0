// The preferences dialog of the preference manager.

#include "palettes/preference_manager_dialog.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/data_base.h"
#include "core/notification_manager.h"
#include "core/pref_palette.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "platform/kw/ascii.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/node_list.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "viewer/monitor_table.h"
#include "viewer/view_manager.h"

namespace {

// The list is filled from the built-in pages on the first call and kept for the whole process. It
// is returned by reference, so SetPrefPageFactoriesZP replaces what InitializeDialog later reads.
std::vector<ZPPrefPageFactory>& PageFactories() {
  static std::vector<ZPPrefPageFactory> factories = BuiltInPrefPagesZP();
  return factories;
}

// Gamma must not be zero here; AdjustInterfaceColorZP clamps it first. With x = 255, gamma 1,
// contrast 1 and brightness -55 the result is 1 * 255 - 55 = 200. The lower test is written as
// "not greater than 0" so that a NaN, for which every comparison is false, also ends as 0 instead
// of reaching the integer conversion.
int32_t AdjustComponent(uint32_t x, double brightness, double contrast, double gamma) {
  const double value =
      std::pow(static_cast<double>(x) / 255.0, 1.0 / gamma) * contrast * 255.0 + brightness;
  // Clamped before the conversion, so that no value is out of the integer's range.
  if (!(value > 0.0))
    return 0;
  if (value >= 255.0)
    return 255;
  return static_cast<int32_t>(value);
}

// Ties one interface colour of the manager to the style pen it sets. The member is itself a
// pointer and may be null, in which case ApplyInterfaceColorsZP leaves the pen as it is.
struct PenSetting {
  KWLONGCOLOR* ZPPreferenceManager::*colour;
  uint32_t pen;
};

// ApplyInterfaceColorsZP walks this table, so a further colour needs only a further row here.
constexpr PenSetting kPens[] = {
    {&ZPPreferenceManager::ScreenBackgroundColor, kKWPenScreenBackground},
    {&ZPPreferenceManager::WindowBackgroundColor, kKWPenWindowBackground},
    {&ZPPreferenceManager::ButtonFillColor, kKWPenButtonFill},
    {&ZPPreferenceManager::ButtonHilightColor, kKWPenButtonHilight},
    {&ZPPreferenceManager::ButtonFrameColor, kKWPenButtonFrame},
    {&ZPPreferenceManager::ShineBorderColor, kKWPenShineBorder},
    {&ZPPreferenceManager::ShadowBorderColor, kKWPenShadowBorder},
    {&ZPPreferenceManager::TextEditButtonColor, kKWPenTextEditButton},
    {&ZPPreferenceManager::SliderButtonColor, kKWPenSliderButton},
    {&ZPPreferenceManager::LabelColor, kKWPenLabel},
    {&ZPPreferenceManager::DarkTextColor, kKWPenDarkText},
    {&ZPPreferenceManager::MediumTextColor, kKWPenMediumText},
    {&ZPPreferenceManager::LightTextColor, kKWPenLightText},
    {&ZPPreferenceManager::HilightColorColor, kKWPenHilight},
};

// Sets the pens before the refresh, so that the refresh shows the adjusted colours, then registers
// the pages. It answers 1 even when factories were empty or made no page.
int32_t InitializeDialog(ZPPreferenceManager& manager) {
  ApplyInterfaceColorsZP(manager);
  RefreshUIKW();
  for (const ZPPrefPageFactory& factory : PageFactories()) {
    if (!factory)
      continue;
    // release() gives up the unique_ptr's ownership: from here on only the manager's page list
    // holds the page.
    if (std::unique_ptr<ZPPrefPalette> page = factory())
      manager.AddPreferencePalette(page.release());
  }
  return 1;
}

constexpr uint32_t kStrTitle = 5454;
constexpr uint32_t kStrRevertPage = 5455;
constexpr uint32_t kStrDefaultPage = 5456;
constexpr uint32_t kStrGeometryChanged = 5457;
constexpr uint32_t kStrOk = 5002;
constexpr uint32_t kStrCancel = 5003;

// The list shows this many standard gadget heights (and the spacings between them).
constexpr int32_t kListRows = 19;
constexpr int32_t kListWidth = 170;
constexpr int32_t kButtonGroup = 2;

// The dialog's outer palette: its events go to the preference manager's handler.
class PrefsDialog : public KWCPalette {
 public:
  PrefsDialog(ZPPreferenceManager& manager, uint32_t nameId)
      : KWCPalette(nullptr, nameId), manager_(manager) {}
  // The manager's handler comes back to DialogHandler through the hook set in
  // InstallPreferenceDialogZP.
  int32_t EventHandler(KWPaletteEvent* event) override {
    return manager_.PrefPalette_Handler(event);
  }
  // The outer palette is made by the dialog itself, around the page palettes.
  void Adopt(KWPalette* palette) {
    // The palette was built without an owner, so its user pointer and routine are filled in
    // together: the routine gets the events, and user names the object they are for.
    palette->user = this;
    palette->routine = &KWCPalette::RoutineCallback;
    SetPalette(palette);
  }

 private:
  // A reference, so the manager has to outlive the dialog; both last through
  // EditPreferencesDialog.
  ZPPreferenceManager& manager_;
};

// The running dialog: one at a time.
struct DialogState {
  // Null while the pages are being built and again once the modal run is over; the list functions
  // check it before they ask for the outer palette.
  PrefsDialog* dialog = nullptr;
  ZPPreferenceManager* manager = nullptr;
  // The rows point at the manager's pages without owning them.
  std::vector<ZPPrefsListRow> rows;
  // In pixels, not rows. UpdateListScroller keeps it between 0 and the height that does not fit
  // the list.
  int32_t scroll = 0;
  int32_t rowHeight = 0;
};
// Points at a local of EditPreferencesDialog, so it is set only while that function runs. A
// non-null value also stops a second dialog from opening inside the first.
DialogState* gState = nullptr;
// The page shown while the dialog runs. Each run opens on the first page: pages come and go
// between runs (plug-ins), so none is remembered.
ZPPrefPalette* gCurrentPage = nullptr;

void DrawList(KWItem* item) {
  KWCDrawInfo info(item);
  if (!info.IsValid() || gState == nullptr)
    return;
  info.FillRect(0, 0, info.GetWidth(), info.GetHeight(), KWPen(kKWPenScreenBackground));
  const int32_t indent = 2 * AverageCharWidthKW(kKWFontStandard);
  // The same 2 pixel margin is taken off again in PrefsListRowAtZP; the two must agree or clicks
  // land on the wrong row.
  int32_t top = 2 - gState->scroll;
  for (const ZPPrefsListRow& row : gState->rows) {
    // Rows wholly above or below the list are not drawn, but top still advances for them. With a
    // scroll of 30 and rows of 15, row 0 covers -28 to -13 and is skipped, while row 1 covers -13
    // to 2 and is drawn in part.
    if (top + gState->rowHeight > 0 && top < info.GetHeight()) {
      info.SetFont(row.header ? kKWFontBold : kKWFontStandard);
      uint32_t colour = KWPen(row.selected ? kKWPenHilight : kKWPenDarkText);
      if (row.disabled)
        colour = DisableColorKW(colour);
      info.DrawText(row.header ? 2 : 2 + indent, top + 1, row.text.c_str(), colour);
    }
    top += gState->rowHeight;
  }
  // Drawn last, so that the border lies over partly visible rows.
  DrawIShineBorderKW(&info, 0, 0, info.GetWidth(), info.GetHeight());
}

// Brings the scroll position back into range and then sets the scroll bar from it. Callers may
// store any position first and call this before they redraw.
void UpdateListScroller(KWItem* item) {
  if (item == nullptr || gState == nullptr)
    return;
  // The bar spans the rows' whole height, of which the list shows its own; it shows only
  // while rows lie beyond the list.
  const int32_t content = 4 + static_cast<int32_t>(gState->rows.size()) * gState->rowHeight;
  KWScrollBarAttr bar;
  // Never below the page height, so the upper limit of the clamp below cannot be negative. With 30
  // rows of 15 the content is 4 + 450 = 454; a list 400 high can then scroll by at most 54, and
  // one 500 high not at all.
  bar.maximum = std::max(content, item->height);
  bar.page = item->height;
  gState->scroll = std::clamp(gState->scroll, 0, bar.maximum - bar.page);
  bar.position = gState->scroll;
  // ModifyItemKW is given only the gadget's id, so the outer palette has to be the current one for
  // the call.
  PushCurrentPaletteKW(gState->dialog ? gState->dialog->GetPalette() : nullptr);
  ModifyItemKW(kPrefsDialogList, kKWTagVScrollBar,
               content > item->height ? reinterpret_cast<uintptr_t>(&bar) : 0);
  PopCurrentPaletteKW();
}

// The list gadget: draws the rows, and a press stores the row under the pointer as the list's
// value and reports the list.
int32_t ListCustomFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  if (item == nullptr || gState == nullptr)
    return 1;
  switch (event->code) {
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomDrawDisabled:
      DrawList(item);
      return 1;
    case kKWCustomPress:
      // The row may be -1 or lie past the last row; DialogHandler checks it before it uses it as
      // an index.
      item->intValue = PrefsListRowAtZP(event->y, gState->scroll, gState->rowHeight);
      item->value = item->intValue;
      // A press is posted with the release reason, so a click on a row takes effect at once.
      PostGadgetEventKW(event, item, kKWReasonRelease);
      return 1;
    case kKWCustomWheel:
      // The step is subtracted, so a positive one moves toward the first row. The result may leave
      // the range until UpdateListScroller clamps it, which is why that call comes before the
      // redraw.
      gState->scroll -= static_cast<int32_t>(event->stepY * gState->rowHeight);
      UpdateListScroller(item);
      UpdateItemKW(item);
      return 1;
    case kKWCustomScroll:
      // For a scroll event y carries the new scroll position, not a pointer position.
      gState->scroll = event->y;
      UpdateListScroller(item);
      UpdateItemKW(item);
      return 1;
    default:
      return 1;
  }
}

// Refreshes the scroll bar before the drawing, because the drawing reads the scroll value that the
// refresh may have clamped.
void RedrawList() {
  if (gState == nullptr || gState->dialog == nullptr || gState->dialog->GetPalette() == nullptr)
    return;
  KWItem* item = gState->dialog->GetPalette()->FindItem(kPrefsDialogList);
  UpdateListScroller(item);
  UpdateItemKW(item);
}

// Shows `page` alone and makes it the current page.
void ShowPage(ZPPrefPalette* page) {
  if (gState == nullptr || page == nullptr || page->GetPalette() == nullptr)
    return;
  for (ZPPrefsListRow& row : gState->rows) {
    // A category row carries the first page of its category; without this test it would be marked
    // as selected together with that page's own row.
    if (row.header)
      continue;
    // The other pages are hidden before the chosen one is shown below, since all of them are
    // attached at the same place. Pages that built no palette have nothing to hide.
    if (row.page != page && row.page->GetPalette())
      ShowSubPaletteKW(row.page->GetPalette(), 0);
    row.selected = row.page == page;
  }
  ShowSubPaletteKW(page->GetPalette(), 1);
  gCurrentPage = page;
  RedrawList();
}

// Runs `action` on the current page with its palette current, then shows the values again.
template <typename Action>
void OnCurrentPage(Action action) {
  ZPPrefPalette* page = gCurrentPage;
  if (page == nullptr || page->GetPalette() == nullptr)
    return;
  // The page's palette stays current through both calls, so that gadget calls made by the action
  // or by InitUI reach this page and not the outer palette. The push and the pop must stay paired.
  PushCurrentPaletteKW(page->GetPalette());
  action(*page);
  page->InitUI();
  PopCurrentPaletteKW();
}

// Reverts every registered page, not just the one on show, because the user may have changed
// several before cancelling. Pages without a palette are reverted too, only with no palette made
// current.
void RevertAllPages(ZPPreferenceManager& manager) {
  for (KWCMinNode* node = manager.GetPages().GetHead(); node; node = node->GetNext()) {
    auto* page = static_cast<ZPPrefPalette*>(node);
    // A page whose palette is still open shows the values it reverted to.
    KWPalette* palette = page->GetPalette();
    if (palette)
      PushCurrentPaletteKW(palette);
    page->Revert();
    if (palette)
      PopCurrentPaletteKW();
  }
}

// Ends the modal run and, on a cancel, undoes the edits. The undo has to happen here, since
// EditPreferencesDialog does not look at what DoModal answers. The page palettes are still open at
// this point; they are closed only after DoModal returns.
void CloseDialog(ZPPreferenceManager& manager, bool accepted) {
  if (gState == nullptr || gState->dialog == nullptr)
    return;
  gState->dialog->Close(accepted ? 1 : 0);
  if (!accepted)
    RevertAllPages(manager);
}

// Answers 1 for an event it has dealt with and 0 for one it leaves alone, including any that
// arrives while no dialog runs.
int32_t DialogHandler(ZPPreferenceManager& manager, KWPaletteEvent* event) {
  if (event == nullptr || gState == nullptr)
    return 0;
  switch (event->type) {
    case kKWPalGadget: {
      // An event without an item gets id 0, which matches no gadget of the dialog. The cases below
      // may therefore use event->item without testing it.
      const uint32_t id = event->item ? event->item->id : 0;
      switch (id) {
        case kPrefsDialogList: {
          const int32_t row = event->item->intValue;
          // A press in the empty space above or below the rows counts as handled but changes
          // nothing.
          if (row < 0 || row >= static_cast<int32_t>(gState->rows.size()))
            return 1;
          const ZPPrefsListRow& clicked = gState->rows[static_cast<size_t>(row)];
          // A category row does carry a page, yet clicking it does not open that page.
          if (!clicked.header && !clicked.disabled)
            ShowPage(clicked.page);
          return 1;
        }
        case kPrefsDialogRevertPage:
          // Only the page on show is reverted, and the dialog stays open; Cancel is what reverts
          // all of them.
          OnCurrentPage([](ZPPrefPalette& page) { page.Revert(); });
          return 1;
        case kPrefsDialogDefaultPage:
          OnCurrentPage([](ZPPrefPalette& page) { page.Defaults(); });
          return 1;
        case kPrefsDialogOk:
          CloseDialog(manager, true);
          return 1;
        case kPrefsDialogCancel:
          CloseDialog(manager, false);
          return 1;
        default:
          return 0;
      }
    }
    case kKWPalKey:
      // With a command key held, Return, Enter and Escape do not close the dialog.
      if ((event->modifiers & kKWQualCommandKeys) != 0)
        return 0;
      if (event->key == kKWPalKeyReturn || event->key == kKWPalKeyEnter) {
        CloseDialog(manager, true);
        return 1;
      }
      if (event->key == kKWPalKeyEscape) {
        CloseDialog(manager, false);
        return 1;
      }
      return 0;
    case kKWPalAskClose:
      // The window's close button is Cancel: the pages go back to what they were.
      event->result = 0;
      CloseDialog(manager, false);
      return 1;
    default:
      return 0;
  }
}

// Builds every page's palette; answers the largest page size.
void BuildPages(ZPPreferenceManager& manager, int32_t* width, int32_t* height) {
  *width = 0;
  *height = 0;
  for (KWCMinNode* node = manager.GetPages().GetHead(); node; node = node->GetNext()) {
    auto* page = static_cast<ZPPrefPalette*>(node);
    KWPalette* palette = page->BuildUI();
    // Stored even when it is null: GetPalette then answers null, which is how the later steps find
    // the pages to dim and to leave out.
    page->SetPalette(palette);
    if (palette == nullptr)
      continue;
    // The page and its routine are set before InitUI, so an event raised while the values are
    // filled in already finds its way to the page.
    palette->user = page;
    palette->routine = &ZPPrefPalette::EventHandlerBridge;
    PushCurrentPaletteKW(palette);
    page->InitUI();
    PopCurrentPaletteKW();
    *width = std::max(*width, palette->GetContentWidth());
    *height = std::max(*height, palette->GetContentHeight());
  }
}

// Builds the list on top and the row of buttons below it, and answers null when the palette cannot
// be started. The list is at least kListRows gadgets high and grows to the tallest page. With
// gadgets of 20 and a spacing of 4 that is 19 * 20 + 18 * 4 = 452, so a page 500 high makes it
// 500.
KWPalette* BuildOuterPalette(int32_t pageHeight) {
  const char* title = GetStringKW(kStrTitle);
  if (InitPaletteKW(title, nullptr) == nullptr)
    return nullptr;
  int32_t gadgetWidth = 0;
  int32_t gadgetHeight = 0;
  GetGadgetSizeKW(kKWItemButton, 3, &gadgetWidth, &gadgetHeight);
  const int32_t spacing = GetStyleMetricKW(kKWMetricGadgetSpacing);
  const int32_t listHeight =
      std::max(kListRows * gadgetHeight + (kListRows - 1) * spacing, pageHeight);
  const TagItem listTags[] = {{kKWTagWidth, static_cast<uintptr_t>(kListWidth)},
                              {kKWTagHeight, static_cast<uintptr_t>(listHeight)},
                              {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&ListCustomFunc)},
                              {TAG_DONE, 0}};
  InitGroupKW();
  AddGadgetKW(kPrefsDialogList, 0, 0, kKWItemList, 3, 0, listTags);
  EndGroupKW(1, 0, 0, nullptr, nullptr);
  InitGroupKW();
  AddGadgetKW(kPrefsDialogRevertPage, 0, 0, kKWItemButton, 3, kStrRevertPage, nullptr);
  // Each button is placed to the right of the one named by id, so the order of these calls and the
  // ids in them belong together.
  AddGadgetKW(kPrefsDialogDefaultPage, kKWPlaceRightOf, kPrefsDialogRevertPage, kKWItemButton, 3,
              kStrDefaultPage, nullptr);
  AddGadgetKW(kPrefsDialogOk, kKWPlaceRightOf, kPrefsDialogDefaultPage, kKWItemButton, 3, kStrOk,
              nullptr);
  AddGadgetKW(kPrefsDialogCancel, kKWPlaceRightOf, kPrefsDialogOk, kKWItemButton, 3, kStrCancel,
              nullptr);
  EndGroupKW(kButtonGroup, kKWPlaceBelow, -1, nullptr, nullptr);
  return EndPaletteKW(0, nullptr, nullptr);
}

// Runs one whole dialog: builds the pages, finds the first usable one, puts them all next to the
// list, waits for the modal run to end, closes the page palettes and then applies what changed. A
// call made while a dialog runs returns at once.
void EditPreferencesDialog(ZPPreferenceManager& manager) {
  if (gState != nullptr)
    return;
  DialogState state;
  state.manager = &manager;
  // Two pixels more than the font height; DrawList puts the text one pixel below the top of its
  // row.
  state.rowHeight = CharHeightKW(kKWFontStandard) + 2;
  gState = &state;

  int32_t pageWidth = 0;
  int32_t pageHeight = 0;
  BuildPages(manager, &pageWidth, &pageHeight);
  gCurrentPage = nullptr;
  // Picks the first page that built a palette, which need not be the first page of the list. With
  // none, the current page stays null and no row is selected.
  for (KWCMinNode* node = manager.GetPages().GetHead(); node && !gCurrentPage;
       node = node->GetNext())
    if (static_cast<ZPPrefPalette*>(node)->GetPalette())
      gCurrentPage = static_cast<ZPPrefPalette*>(node);
  state.rows = BuildPrefsListRowsZP(manager.GetPages(), gCurrentPage);
  // BuildPrefsListRowsZP leaves disabled at false, because only here is it known which pages built
  // a palette.
  for (ZPPrefsListRow& row : state.rows)
    row.disabled = !row.header && row.page->GetPalette() == nullptr;

  PrefsDialog dialog(manager, kStrTitle);
  state.dialog = &dialog;
  if (KWPalette* outer = BuildOuterPalette(pageHeight)) {
    dialog.Adopt(outer);
    const KWItem* list = outer->FindItem(kPrefsDialogList);
    const int32_t spacing = GetStyleMetricKW(kKWMetricGadgetSpacing);
    // The pages start one spacing to the right of the list and level with its top.
    const int32_t left = list ? list->left + list->width + spacing : 0;
    const int32_t top = list ? list->top : 0;
    for (KWCMinNode* node = manager.GetPages().GetHead(); node; node = node->GetNext()) {
      KWPalette* palette = static_cast<ZPPrefPalette*>(node)->GetPalette();
      if (palette == nullptr)
        continue;
      // Every page is attached at the same position; the call after it shows one and hides the
      // rest, and ShowPage later swaps them.
      AttachSubPaletteKW(outer, palette, left, top);
      ShowSubPaletteKW(palette, node == gCurrentPage ? 1 : 0);
    }
    UpdateListScroller(outer->FindItem(kPrefsDialogList));
  }
  // Read before the modal run, so that a geometry the user changes in the dialog differs from the
  // one read afterwards.
  const ZPMonitorLayoutPrefs before = ReadMonitorLayoutPrefsZP(manager);
  dialog.DoModal(0);

  // The pages' palettes go with the dialog. Shown on its page, never as windows of their own,
  // they get no clean-up event from closing: their routine is told here.
  for (KWCMinNode* node = manager.GetPages().GetHead(); node; node = node->GetNext()) {
    KWPalette* palette = static_cast<ZPPrefPalette*>(node)->GetPalette();
    if (palette == nullptr)
      continue;
    // The event has to be sent before ClosePaletteKW, while the palette and its routine still
    // exist.
    KWPaletteEvent going;
    going.type = kKWPalCleanUp;
    going.palette = palette;
    palette->Send(going);
    ClosePaletteKW(palette);
  }
  // Cleared before the work below, so that anything this work calls sees no running dialog and no
  // pointer to these locals outlives the function.
  state.dialog = nullptr;
  gState = nullptr;
  gCurrentPage = nullptr;

  ZPViewManager* viewManager = ViewManagerZP();
  if (viewManager)
    viewManager->RefreshViews();
  if (ZPNotificationManager* notifications = NotificationManagerZP())
    notifications->ProcessNotifications();
  // Runs after a cancel too. The pages have been reverted by then, so a geometry they restored
  // compares equal.
  const ZPMonitorLayoutOutcome outcome =
      ApplyMonitorLayoutZP(before, ReadMonitorLayoutPrefsZP(manager), MonitorTableZP());
  if (outcome.geometryChanged) {
    UserMessageKW(static_cast<int32_t>(kStrGeometryChanged));
  } else if (outcome.rebuild) {
    // Reached only when the geometry is unchanged: the new placements are already in the monitor
    // table, and the containers are set up again from there.
    FreeWindowPrefsKW();
    if (viewManager)
      viewManager->SetupContainers();
  }
  // Saved however the dialog was closed, as nothing here tells OK from Cancel.
  if (ZPDataBase* dataBase = ZPDataBase::GetApplicationDataBase())
    dataBase->Save();
}

}  // namespace

// Only sets the hooks. The pages are made later, when the manager calls the initialize hook, so a
// call to SetPrefPageFactoriesZP has to come before that to have an effect.
void InstallPreferenceDialogZP() {
  ZPPreferenceDialogHooks hooks;
  hooks.initialize = InitializeDialog;
  hooks.editPreferences = EditPreferencesDialog;
  hooks.handler = DialogHandler;
  SetPreferenceDialogHooksZP(hooks);
}

// The old list is moved out before the new one is moved in, so the caller can pass the answer back
// later to restore it. Pages that are already registered are not touched.
std::vector<ZPPrefPageFactory> SetPrefPageFactoriesZP(std::vector<ZPPrefPageFactory> factories) {
  std::vector<ZPPrefPageFactory> previous = std::move(PageFactories());
  PageFactories() = std::move(factories);
  return previous;
}

// Takes the components apart from red to blue and puts each back in its place; the top byte is
// dropped. With brightness -55 and neutral contrast and gamma, 0x0000FF becomes 0x0000C8: blue
// falls from 255 to 200, while red and green stop at 0.
uint32_t AdjustInterfaceColorZP(uint32_t rgb, double brightness, double contrast, double gamma) {
  if (std::isnan(brightness))
    brightness = 0.0;
  if (std::isnan(contrast))
    contrast = 1.0;
  // NaN is tested first, because std::clamp would pass it through unchanged.
  gamma = std::isnan(gamma) ? 1.0 : std::clamp(gamma, kUIGammaMin, kUIGammaMax);
  uint32_t out = 0;
  // shift has to be signed: the loop ends when it reaches -8.
  for (int shift = 16; shift >= 0; shift -= 8) {
    const uint32_t x = (rgb >> shift) & 0xFFu;
    out |= static_cast<uint32_t>(AdjustComponent(x, brightness, contrast, gamma)) << shift;
  }
  return out;
}

// A setting the manager does not have counts as neutral: brightness 0, contrast 1, gamma 1. The
// stored colours are only read, so applying them again does not add one adjustment to another.
void ApplyInterfaceColorsZP(const ZPPreferenceManager& manager) {
  const double brightness = manager.UIBrightness ? *manager.UIBrightness : 0.0;
  const double contrast = manager.UIContrast ? *manager.UIContrast : 1.0;
  const double gamma = manager.UIGamma ? *manager.UIGamma : 1.0;
  for (const PenSetting& setting : kPens) {
    const KWLONGCOLOR* colour = manager.*setting.colour;
    if (colour == nullptr)
      continue;
    SetStylePenKW(setting.pen, AdjustInterfaceColorZP(static_cast<uint32_t>(*colour) & 0xFFFFFFu,
                                                      brightness, contrast, gamma));
  }
}

// Compares each page only with the one before it, so a category whose pages are not adjacent gets
// several headers: categories A, a, B, A put one before the first, third and fourth page.
std::vector<ZPPrefsListRow> BuildPrefsListRowsZP(const KWCList& pages,
                                                 const ZPPrefPalette* current) {
  std::vector<ZPPrefsListRow> rows;
  const char* previous = nullptr;
  for (KWCMinNode* node = pages.GetHead(); node != nullptr; node = node->GetNext()) {
    auto* page = static_cast<ZPPrefPalette*>(node);
    const char* category = page->GetCategory();
    if (!category)
      category = "";
    // previous is null only before the first page, so the first page always gets a header.
    if (previous == nullptr || !kw::EqualsNoCaseASCII(previous, category)) {
      ZPPrefsListRow header;
      header.text = category;
      header.header = true;
      header.page = page;
      rows.push_back(std::move(header));
    }
    // Keeps the pointer and copies no text, so the string must stay valid until the next page has
    // been compared.
    previous = category;
    ZPPrefsListRow row;
    const char* title = page->GetTitle();
    row.text = title ? title : "";
    row.selected = page == current;
    row.page = page;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Undoes the layout of DrawList: with rows of 15 and a scroll of 30, y = 5 gives 5 + 30 - 2 = 33
// and so row 2. The row count is unknown here, so the answer can lie past the last row. A row
// height of 0 or less answers row 0 and avoids the division.
int32_t PrefsListRowAtZP(int32_t y, int32_t scroll, int32_t rowHeight) {
  if (rowHeight <= 0)
    return 0;
  const int32_t offset = y + scroll - 2;
  // Rounded down, so that a point above the first row is no row.
  return offset >= 0 ? offset / rowHeight : -1;
}

// All four rectangles are compared whatever the monitor count, so an edit to a monitor that is not
// in use still counts as a change.
bool ZPMonitorLayoutPrefs::SameGeometry(const ZPMonitorLayoutPrefs& other) const {
  if (monitors != other.monitors)
    return false;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (rect[i][j] != other.rect[i][j])
        return false;
  return true;
}

bool ZPMonitorLayoutPrefs::SamePlacements(const ZPMonitorLayoutPrefs& other) const {
  for (int i = 0; i < 4; ++i)
    if (palettes[i] != other.palettes[i] || bottomMenuHeight[i] != other.bottomMenuHeight[i])
      return false;
  return floaterPalettes == other.floaterPalettes && workspaceWidth == other.workspaceWidth;
}

ZPMonitorLayoutPrefs ReadMonitorLayoutPrefsZP(const ZPPreferenceManager& m) {
  ZPMonitorLayoutPrefs out;
  // Turns a missing setting into 0, so that two reads of it compare equal, and brings the value
  // types to int32_t.
  const auto read = [](const auto* value) { return value ? static_cast<int32_t>(*value) : 0; };
  out.monitors = m.Monitors ? *m.Monitors : 0;
  // One row for each monitor, holding the addresses of the manager's pointers. Columns 0 to 3 are
  // the rectangle in the order of rect, column 4 is the palettes and column 5 the bottom menu
  // height; the loop below relies on this order.
  int32_t* const* rects[4][6] = {
      {&m.Monitor1_Left, &m.Monitor1_Top, &m.Monitor1_Width, &m.Monitor1_Height,
       &m.Monitor1_Palettes, &m.Monitor1_BottomMenuHeight},
      {&m.Monitor2_Left, &m.Monitor2_Top, &m.Monitor2_Width, &m.Monitor2_Height,
       &m.Monitor2_Palettes, &m.Monitor2_BottomMenuHeight},
      {&m.Monitor3_Left, &m.Monitor3_Top, &m.Monitor3_Width, &m.Monitor3_Height,
       &m.Monitor3_Palettes, &m.Monitor3_BottomMenuHeight},
      {&m.Monitor4_Left, &m.Monitor4_Top, &m.Monitor4_Width, &m.Monitor4_Height,
       &m.Monitor4_Palettes, &m.Monitor4_BottomMenuHeight},
  };
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j)
      out.rect[i][j] = read(*rects[i][j]);
    out.palettes[i] = read(*rects[i][4]);
    out.bottomMenuHeight[i] = read(*rects[i][5]);
  }
  out.floaterPalettes = read(m.FloaterPalettes);
  out.workspaceWidth = read(m.Workspace_width);
  return out;
}

ZPMonitorLayoutOutcome ApplyMonitorLayoutZP(const ZPMonitorLayoutPrefs& before,
                                            const ZPMonitorLayoutPrefs& after,
                                            ZPMonitorTable& table) {
  ZPMonitorLayoutOutcome outcome;
  // A changed geometry returns before the table is touched, so placements changed in the same run
  // are not applied either.
  if (!before.SameGeometry(after)) {
    outcome.geometryChanged = true;
    return outcome;
  }
  // Starts as a copy of after and then takes its placements from the table. The comparison is thus
  // with the layout in use and not with before, so stored placements that were never applied also
  // cause a rebuild.
  ZPMonitorLayoutPrefs inUse = after;
  // The index also runs over the four-element arrays of the settings, so kMaxViewerMonitors must
  // not be more than 4.
  for (int32_t i = 0; i < kMaxViewerMonitors; ++i) {
    inUse.palettes[i] = static_cast<int32_t>(table.monitors[i].palettes);
    inUse.bottomMenuHeight[i] = table.monitors[i].bottomHeight;
  }
  inUse.floaterPalettes = table.floaterPalettes;
  inUse.workspaceWidth = table.workspaceWidth;
  if (inUse.SamePlacements(after))
    return outcome;
  for (int32_t i = 0; i < kMaxViewerMonitors; ++i) {
    table.monitors[i].palettes = static_cast<uint32_t>(after.palettes[i]);
    table.monitors[i].bottomHeight = after.bottomMenuHeight[i];
  }
  // Has to come before the next line overwrites the old bits. Old 0110 and new 0011 give 0101: the
  // bits that were switched on or off.
  table.floaterChanged = table.floaterPalettes ^ after.floaterPalettes;
  table.floaterPalettes = after.floaterPalettes;
  table.workspaceWidth = after.workspaceWidth;
  outcome.rebuild = true;
  return outcome;
}

ZPPrefPalette* CurrentPrefPageZP() { return gState ? gCurrentPage : nullptr; }

// Outside a run it answers a static empty list, so the reference is always valid at the time of
// the call. During a run it refers to the dialog's own state and must not be kept after the dialog
// closes.
const std::vector<ZPPrefsListRow>& PrefsDialogRowsZP() {
  static const std::vector<ZPPrefsListRow> none;
  return gState ? gState->rows : none;
}
