// The bitmap view's commands ("BitmapView" in "Host.key"), menus and contextual items, and
// its values in workspace scripts.

#include <cmath>
#include <string>
#include <vector>

#include "core/notification_manager.h"
#include "core/services.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "platform/kw/event.h"
#include "platform/kw/key_section.h"
#include "platform/kw/menu.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "render/frame_buffer_manager.h"
#include "viewer/bitmap_view.h"
#include "viewer/input_context.h"
#include "viewer/view_key_section.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// The channel ids run without a gap because ActionFunc subtracts kBitmapViewNormal from an id to
// get the mode, and both menus add the mode back to get the id. The numbers written here have to
// agree with that range.
const KWKeyCommand kBitmapViewCommands[] = {
    {"ViewNormal", 2000},
    {"ViewTransparent", 2001},
    {"ViewAlphaOverlay", 2002},
    {"ViewColorOnly", 2003},
    {"ViewRed", 2004},
    {"ViewGreen", 2005},
    {"ViewBlue", 2006},
    {"ViewAlpha", 2007},
    {"ViewInvertedAlpha", 2008},
    {"NoFields", kBitmapViewNoFields},
    {"BothFields", kBitmapViewBothFields},
    {"FirstField", kBitmapViewFirstField},
    {"SecondField", kBitmapViewSecondField},
    {"FirstThenSecondField", kBitmapViewFirstThenSecondField},
    {"ShowZones", kBitmapViewShowZones},
    {"HideOverlays", kBitmapViewHideOverlays},
    {"UsePixelAspectRatio", kBitmapViewUsePixelAspectRatio},
    {"OnionSkin", kBitmapViewOnionSkin},
    {"OnionSkinSettings", kBitmapViewOnionSkinSettings},
    {"SaveImage", kBitmapViewSaveImage},
    {"None", 0},
};

// Menu choices and shortcuts reach the current view when it is a bitmap view.
KWKeySection& BitmapViewSection() {
  // Built on the first call and kept until the program ends, so the bitmap views share one section
  // and the menu items can go on pointing at it.
  static KWKeySection section =
      MakeViewKeySectionZP<ZPBitmapView>("BitmapView", kBitmapViewCommands,
                                         ZPView::GetViewKeySection());
  return section;
}

// Numbered strings of the menus; "" when the locale file lacks one.
const char* Text(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

// The strings of the channel modes 0-8 and of the field items.
constexpr int32_t kChannelStrings = 5105;
constexpr int32_t kChannelMenuString = 5104;
constexpr int32_t kFieldMenuString = 5114;
// `item` minus kBitmapViewFieldItem is the field mode, which AddContextualMenuItems uses to find
// the checked row. The strings do not follow the mode order, so each row names its own.
struct FieldItem {
  int32_t item;
  int32_t text;
  uint32_t command;
};
// Menu order: no fields, first, second, both; item ids 10017-10020 stand for field modes 0-3.
constexpr FieldItem kFieldItems[] = {
    {kBitmapViewFieldItem + 0, 5119, kBitmapViewNoFields},
    {kBitmapViewFieldItem + 1, 5116, kBitmapViewFirstField},
    {kBitmapViewFieldItem + 2, 5117, kBitmapViewSecondField},
    {kBitmapViewFieldItem + 3, 5115, kBitmapViewBothFields},
};
// Activate builds the menu bar from these rows, while AddContextualMenuItems lists the same
// strings and commands by hand, so a new item has to go into both. Its id must lie between
// kBitmapViewSeparator1 and kBitmapViewSaveImageItem or RemoveMenus will not find it.
struct PlainItem {
  int32_t item;
  int32_t text;
  uint32_t command;
};
// After the submenus; a text of 0 is a separator.
constexpr PlainItem kPlainItems[] = {
    {kBitmapViewSeparator1, 0, 0},
    {kBitmapViewZonesItem, 5100, kBitmapViewShowZones},
    {kBitmapViewSeparator2, 0, 0},
    {kBitmapViewOverlaysItem, 5101, kBitmapViewHideOverlays},
    {kBitmapViewAspectItem, 5103, kBitmapViewUsePixelAspectRatio},
    {kBitmapViewOnionItem, 5121, kBitmapViewOnionSkin},
    {kBitmapViewOnionSettingsItem, 5122, kBitmapViewOnionSkinSettings},
};
constexpr int32_t kSaveImageString = 5033;

// The menu of `id`; menu 6 is made (as the window menu) when missing. Null while another menu
// is being built.
KWMenu* MenuOf(int32_t id) {
  if (KWMenu* menu = FindMenuKW(id))
    return menu;
  // InitMenuKW inside a menu under construction makes a submenu, which AddContextualMenuItems
  // relies on; here it would put the window menu inside an unrelated one.
  if (id != kKWWindowMenuID || CurrentMenuKW() != nullptr)
    return nullptr;
  InitMenuKW(id, "Window", nullptr);
  return EndMenuKW();
}

// Every item (separators included) of the bar whose id lies in [first, last].
void CollectItems(KWMenu& menu, int32_t first, int32_t last, std::vector<KWMenu*>& found) {
  // Submenus are searched but not collected themselves, which is why RemoveMenus deletes the
  // bitmap view's two submenus by id.
  for (const auto& item : menu.items) {
    if (item->isMenu)
      CollectItems(*item, first, last, found);
    else if (item->id >= first && item->id <= last)
      found.push_back(item.get());
  }
}

void RemoveMenus() {
  DeleteMenuKW(kBitmapViewChannelMenu);
  DeleteMenuKW(kBitmapViewFieldMenu);
  // The items are gathered first and deleted afterwards, because deleting one during the walk
  // would change the list being walked.
  std::vector<KWMenu*> items;
  for (const auto& menu : GetMenuBarKW())
    CollectItems(*menu, kBitmapViewSeparator1, kBitmapViewSaveImageItem, items);
  for (KWMenu* item : items)
    DeleteMenuItemKW(item);
}

// One number of a settings line: false when the line has no further token or the token does
// not start with a number (the reader alone would give 0 for it).
bool NextNumber(ZPChunkReader* reader, double* out) {
  // The test is on what ReadDouble returns and not on the number read, so a token of 0 is accepted
  // while a word is refused.
  std::string token;
  return reader->NextString(token) && kw::ReadDouble(token, *out) != 0;
}

bool NextNumber(ZPChunkReader* reader, int32_t* out) {
  std::string token;
  return reader->NextString(token) && kw::ReadInt(token, *out) != 0;
}

constexpr int32_t kTitleSize = 256;

}  // namespace

KWKeySection* ZPBitmapView::GetBitmapViewKeySection() {
  // The static below runs its initialiser once, so later calls just return the section. The comma
  // expression gives the call a value to store.
  KWKeySection* section = &BitmapViewSection();
  // Bound to "Host.key" when the first bitmap view is made.
  static const bool bound = (SetKeyFileKW("Host.key", section), true);
  (void)bound;
  return section;
}

// Fetching the section through GetBitmapViewKeySection rather than BitmapViewSection makes sure
// the key file is bound before the section is used.
void ZPBitmapView::SetupInputContext(ZPInputContext* context) {
  ZPView::SetupInputContext(context);
  ChainViewKeySectionZP(context, GetBitmapViewKeySection());
}

// ---- Commands ----

void ZPBitmapView::CommandDone() {
  // Common end of the commands that change what the view shows: the title is rebuilt, the check
  // marks follow the new state, and the change is announced and processed at once. Without a pane
  // just the title is skipped.
  if (ZPViewPane* pane = GetPane()) {
    char title[kTitleSize];
    GetTitle(title, kTitleSize);
    // The last byte is forced to zero so that the title ends inside the buffer however much
    // GetTitle wrote.
    title[kTitleSize - 1] = '\0';
    pane->SetTitle(title);
  }
  UpdateMenuState();
  if (ZPNotificationManager* notes = NotificationManagerZP()) {
    notes->SendNotification(nullptr, kBitmapViewChangedNotification);
    notes->ProcessNotifications();
  }
}

// A command that breaks out of the switch goes on to CommandDone; one that returns skips it. The
// channel ids are handled by arithmetic: kBitmapViewNormal + 4 selects mode 4.
void ZPBitmapView::ActionFunc(uint32_t id, KWMenu* menu) {
  // Field changes send their own notification here, in addition to the general one that
  // CommandDone sends afterwards.
  const auto fields = [this](int32_t mode) {
    SetFieldMode(static_cast<ZPFieldViewMode>(mode));
    if (ZPNotificationManager* notes = NotificationManagerZP())
      notes->SendNotification(nullptr, kBitmapViewFieldNotification);
  };
  if (id >= kBitmapViewNormal && id <= kBitmapViewInvertedAlpha) {
    SetChannelViewMode(static_cast<ZPChannelViewMode>(id - kBitmapViewNormal));
  } else {
    switch (id) {
      case kBitmapViewNoFields:
        fields(0);
        break;
      case kBitmapViewBothFields:
        fields(zpFieldViewFrame);
        break;
      case kBitmapViewFirstField:
        fields(zpFieldViewField1);
        break;
      case kBitmapViewSecondField:
        fields(zpFieldViewField2);
        break;
      case kBitmapViewFirstThenSecondField:
        return;
      case kBitmapViewShowZones:
        SetShowSafeZones(!GetShowSafeZones());
        break;
      case kBitmapViewHideOverlays:
        SetHideOverlays(!GetHideOverlays());
        break;
      case kBitmapViewUsePixelAspectRatio:
        SetUsePixelAspectRatio(!GetUsePixelAspectRatio());
        break;
      case kBitmapViewOnionSkin:
        onionSkin_.enabled = onionSkin_.enabled ? 0 : 1;
        break;
      // EditOnionSkinSettings applies the settings through the pane itself, so this path refreshes
      // the check marks and leaves out the title and notification.
      case kBitmapViewOnionSkinSettings:
        Onion_Skin_Options();
        UpdateMenuState();
        return;
      case kBitmapViewSaveImage:
        Save_Image();
        return;
      default:
        // Ids unknown here belong to the base view, and returning keeps CommandDone from running
        // for them.
        ZPView::ActionFunc(id, menu);
        return;
    }
  }
  CommandDone();
}

// The dialog works directly on onionSkin_ and its answer is ignored. A null dialog skips the
// editing but still switches the onion skin on and applies the settings.
void ZPBitmapView::EditOnionSkinSettings(int32_t (*dialog)(ZPOnionSkinSettings* settings)) {
  if (dialog)
    dialog(&onionSkin_);
  // Switched on whatever the dialog answered, as the settings command always did.
  onionSkin_.enabled = 1;
  if (ZPViewPane* pane = GetPane())
    pane->ApplySettings(nullptr);
}

// ---- Menus ----

int32_t ZPBitmapView::Activate(int32_t flags) {
  KWKeySection* section = GetBitmapViewKeySection();
  // A second activation must not add the items twice.
  RemoveMenus();
  // Without a menu these items are left out, but "Save Image" below is still tried, since it goes
  // into another menu.
  if (KWMenu* menu = MenuOf(kBitmapViewMenu)) {
    if (KWMenu* channels = AddSubMenuToKW(menu, kBitmapViewChannelMenu, Text(kChannelMenuString),
                                          section)) {
      // The strings run parallel to the modes: mode 0 takes 5105 and mode 8 takes 5113, just
      // before the field menu's own string 5114.
      for (int32_t mode = 0; mode <= zpChannelViewInvertedAlpha; ++mode)
        AddMenuItemToKW(channels, kBitmapViewChannelItem + mode, Text(kChannelStrings + mode),
                        kBitmapViewNormal + static_cast<uint32_t>(mode));
    }
    if (KWMenu* fieldMenu =
            AddSubMenuToKW(menu, kBitmapViewFieldMenu, Text(kFieldMenuString), section)) {
      for (const FieldItem& field : kFieldItems)
        AddMenuItemToKW(fieldMenu, field.item, Text(field.text), field.command);
    }
    for (const PlainItem& plain : kPlainItems) {
      KWMenu* item = plain.text == 0
                         ? AddMenuSeparatorToKW(menu, plain.item)
                         : AddMenuItemToKW(menu, plain.item, Text(plain.text), plain.command);
      // The submenus were given the section when they were made. These items sit directly in a
      // menu shared with others, so each one gets it separately.
      if (item)
        item->section = section;
    }
  }
  // The File menu takes "Save Image" where the application has no menu 53: above its closing
  // group (the last separator, before Quit), so that Quit stays last.
  KWMenu* saveMenu = FindMenuKW(kBitmapViewSaveMenu);
  if (!saveMenu)
    saveMenu = FindMenuKW(1);
  if (saveMenu) {
    size_t place = 0;
    // Counts down without the unsigned index passing zero. With Open, Save, a separator and Quit,
    // index 3 is no separator and index 2 is, so place becomes 2. With no separator at all, place
    // stays 0.
    for (size_t i = saveMenu->items.size(); i-- > 0;)
      if (saveMenu->items[i]->separator) {
        place = i;
        break;
      }
    const TagItem tags[] = {{kKWMenuTagMenu, static_cast<uintptr_t>(saveMenu->id)},
                            {kKWMenuTagPosition, place},
                            {TAG_DONE, 0}};
    // The item gets its id after insertion; that id is the upper end of the range RemoveMenus
    // collects, so without it a second activation would add another copy.
    if (KWMenu* item = InsertMenuItemKW(section, Text(kSaveImageString), kBitmapViewSaveImage,
                                        tags))
      item->id = kBitmapViewSaveImageItem;
  }
  // The new items carry no check marks yet, so this has to come after they have been added.
  UpdateMenuState();
  return ZPView::Activate(flags);
}

int32_t ZPBitmapView::Deactivate() {
  // The base view can refuse by returning 0, and then the menus stay in place.
  if (!ZPView::Deactivate())
    return 0;
  RemoveMenus();
  // The frame buffer belongs to the view manager, so it is cleared only when this view is the
  // current one; otherwise another view's picture would be wiped.
  if (IsCurrentView())
    if (ZPFrameBufferManager* frameBuffer = ViewManagerZP()->GetFrameBufferManager())
      frameBuffer->Clear();
  return 1;
}

// The items are found by id in the shared menus, so the marks show the state of whichever bitmap
// view called this last.
void ZPBitmapView::UpdateMenuState() {
  const int32_t channel = GetChannelViewMode();
  for (int32_t mode = 0; mode <= zpChannelViewInvertedAlpha; ++mode)
    CheckMenuItemKW(kBitmapViewChannelItem + mode, mode == channel);
  const int32_t field = GetFieldMode();
  for (int32_t mode = 0; mode <= zpFieldViewFrame; ++mode)
    CheckMenuItemKW(kBitmapViewFieldItem + mode, mode == field);
  CheckMenuItemKW(kBitmapViewZonesItem, GetShowSafeZones());
  // The command hides the overlays but the item is checked while they are shown, hence the
  // negation.
  CheckMenuItemKW(kBitmapViewOverlaysItem, !GetHideOverlays());
  CheckMenuItemKW(kBitmapViewAspectItem, GetUsePixelAspectRatio());
  CheckMenuItemKW(kBitmapViewOnionItem, onionSkin_.enabled != 0);
}

void ZPBitmapView::AddContextualMenuItems(int32_t withOptions) {
  // Only into a contextual menu being built.
  if (CurrentMenuKW() == nullptr) {
    ZPView::AddContextualMenuItems(withOptions);
    return;
  }
  KWKeySection* section = GetBitmapViewKeySection();
  // These items are made with id 0, so UpdateMenuState cannot reach them; their marks are set
  // once, while the menu is built.
  const auto add = [](int32_t text, uint32_t command, bool checked) {
    if (KWMenu* item = AddMenuItemKW(0, Text(text), command))
      item->checked = checked;
  };
  const int32_t channel = GetChannelViewMode();
  // With the contextual menu still open, each pair of InitMenuKW and EndMenuKW adds a submenu to
  // it.
  InitMenuKW(0, Text(kChannelMenuString), section);
  for (int32_t mode = 0; mode <= zpChannelViewInvertedAlpha; ++mode)
    add(kChannelStrings + mode, kBitmapViewNormal + static_cast<uint32_t>(mode), mode == channel);
  EndMenuKW();
  const int32_t field = GetFieldMode();
  InitMenuKW(0, Text(kFieldMenuString), section);
  for (const FieldItem& item : kFieldItems)
    add(item.text, item.command, item.item - kBitmapViewFieldItem == field);
  EndMenuKW();
  AddMenuSeparatorKW();
  add(5100, kBitmapViewShowZones, GetShowSafeZones());
  AddMenuSeparatorKW();
  add(5101, kBitmapViewHideOverlays, !GetHideOverlays());
  add(5103, kBitmapViewUsePixelAspectRatio, GetUsePixelAspectRatio());
  add(5121, kBitmapViewOnionSkin, onionSkin_.enabled != 0);
  add(5122, kBitmapViewOnionSkinSettings, false);
  ZPView::AddContextualMenuItems(withOptions);
}

// ---- Workspace scripts ----

int32_t ZPBitmapView::SaveSettings(ZPChunkWriter* writer) {
  // LoadSettings reads by position, so the order must match there: the base view's part, three
  // flags, two counts, five numbers. A value added here has to be added at the same place in the
  // reader.
  ZPView::SaveSettings(writer);
  const ZPOnionSkinSettings& o = onionSkin_;
  writer->WriteBOOL(o.enabled ? 1 : 0);
  writer->WriteBOOL(o.beforeOnTop ? 1 : 0);
  writer->WriteBOOL(o.afterOnTop ? 1 : 0);
  writer->WriteLong(o.beforeCount);
  writer->WriteLong(o.afterCount);
  for (double value :
       {o.currentOpacity, o.beforeOpacity, o.beforeFalloff, o.afterOpacity, o.afterFalloff})
    writer->WriteFloat(value);
  return 1;
}

int32_t ZPBitmapView::LoadSettings(ZPChunkReader* reader) {
  if (!ZPView::LoadSettings(reader))
    return 0;
  // Values are stored as they are read. When the line ends early, those already read stay set, the
  // rest keep what they had, and the result is 0.
  ZPOnionSkinSettings& o = onionSkin_;
  for (int32_t* flag : {&o.enabled, &o.beforeOnTop, &o.afterOnTop}) {
    int32_t value = 0;
    if (!reader->NextBool(&value))
      return 0;
    *flag = value ? 1 : 0;
  }
  for (int32_t* count : {&o.beforeCount, &o.afterCount})
    if (!NextNumber(reader, count))
      return 0;
  for (double* value :
       {&o.currentOpacity, &o.beforeOpacity, &o.beforeFalloff, &o.afterOpacity, &o.afterFalloff}) {
    double read = 0.0;
    if (!NextNumber(reader, &read))
      return 0;
    // An infinite or NaN value is read past but not stored, so the setting keeps its value and the
    // numbers after it still line up.
    if (std::isfinite(read))
      *value = read;
  }
  // The menus show the current view's state, so loading into another view must not touch the
  // marks.
  if (IsCurrentView())
    UpdateMenuState();
  return 1;
}
