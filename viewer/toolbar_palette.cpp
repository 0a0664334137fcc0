/*
 * Fills a page with tool buttons, puts the current tool's options beneath them, and turns presses
 * on the buttons into tool changes, direct driving of a tool or a group's pop-up. BuildUI lays out
 * the tool manager's catalogue, makes the buttons, then the options palettes. An ordinary click
 * ends in the button's SetCurrentTool, which tells the tool manager and has the toolbar move the
 * selection and swap the options; a pop-up's choice comes back through the same method. Tools,
 * buttons and options palettes are linked by raw pointers, so ForgetTool must run before a tool is
 * deleted.
 */
#include "viewer/toolbar_palette.h"

#include <algorithm>
#include <iterator>

#include "core/notification_manager.h"
#include "core/services.h"
#include "palettes/host_palette_name.h"
#include "platform/kw/env.h"
#include "platform/kw/event.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "viewer/point_picker_tool.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

constexpr uint32_t kStrToolbarName = 5163;
constexpr uint32_t kStrButtonsName = 5170;
constexpr int32_t kButtonsPerRow = 8;
// Kept far above the button ids, which count up from 1 on the same toolbar.
constexpr uint32_t kPlaceholderGadget = 10000;
// The help line's two rows, narrow enough for the buttons' width.
constexpr uint32_t kHelpLineGadgets[] = {10001, 10002};
constexpr int32_t kButtonSize = 26;

// Interface colour numbers, resolved by the platform.
constexpr uint32_t kSelectedBackground = 0xff000011u;
constexpr uint32_t kButtonBackground = 0xff00000au;
constexpr uint32_t kMarkColour = 0xff000007u;
constexpr uint32_t kHiliteText = 0xff000006u;

// Mouse modifiers of the button events.
constexpr uint32_t kMoved = 0x80;
constexpr uint32_t kDoubleClick = 0x40;

ZPToolManager* Tools() { return ToolManagerZP(); }

// An options palette is built while the toolbar is: it must not join the toolbar's tab group
// as a palette of its own.
KWPalette* EndOptionsPalette() {
  KWPalette* built = EndPaletteKW(0, nullptr, nullptr);
  // The palette is taken out of the group's list and its own back pointer cleared together, so
  // neither side still refers to the other.
  if (built && built->group) {
    auto& members = built->group->members;
    members.erase(std::remove(members.begin(), members.end(), built), members.end());
    built->group = nullptr;
  }
  return built;
}

// Null both without a view manager and without a current view, so callers have one test to make.
ZPView* CurrentView() {
  ZPViewManager* views = ViewManagerZP();
  return views ? views->GetCurrentView() : nullptr;
}

// Delivers the queued notifications now, so that listeners hear of a tool change before the mouse
// handler returns.
void Process() {
  if (ZPNotificationManager* notes = NotificationManagerZP())
    notes->ProcessNotifications();
}

// What the help line says while `tool` is current, its first row's string (the next string is
// the second row; 0: the line is not shown): keys that would otherwise drive the time but go
// to the tool, as a point picker's arrows move its point.
uint32_t HelpLineText(const ZPTool* tool) {
  // The cast of a null `tool` gives null, so having no current tool also means no help line.
  return dynamic_cast<const ZPPointPickerTool*>(tool) != nullptr
             ? ZPPointPickerTool::kArrowsHelpText
             : 0;
}

}  // namespace

// ---- Layout ----

std::vector<ZPToolbarButtonLayout> LayOutToolbarZP(const std::vector<ZPTool*>& catalog) {
  // Skipped tools use up neither an id nor a column, so ids run 1, 2, 3 without gaps; BuildUI
  // relies on that to name a button's left neighbour as id - 1.
  std::vector<ZPToolbarButtonLayout> buttons;
  int32_t row = 0;
  int32_t column = 0;
  uint32_t id = 1;
  for (size_t n = 0; n < catalog.size(); ++n) {
    ZPTool* tool = catalog[n];
    if (!tool || tool->HasToolFlags(kToolOwnedByPalette))
      continue;
    // The test for column > 0 keeps a new-row tool that already stands at the start of a row from
    // leaving an empty row behind. With nine plain tools, ids 1 to 8 fill columns 0 to 7 of row 0;
    // the ninth finds column 8 and goes to row 1, column 0.
    if (column > 0 && (column >= kButtonsPerRow || tool->HasToolFlags(kToolNewRow))) {
      ++row;
      column = 0;
    }
    ZPToolbarButtonLayout button;
    button.tool = tool;
    button.id = id++;
    button.row = row;
    button.column = column++;
    if (ZPMenuTool* group = tool->GetGroup()) {
      // Only direct neighbours share the button: a null entry or a tool of another group ends the
      // run, and a later tool of the same group starts a button of its own. Advancing `n` here
      // keeps the outer loop from placing the absorbed tools again.
      while (n + 1 < catalog.size() && catalog[n + 1] && catalog[n + 1]->GetGroup() == group) {
        button.grouped.push_back(catalog[n + 1]);
        ++n;
      }
    }
    buttons.push_back(std::move(button));
  }
  return buttons;
}

// ---- Button ----

ZPToolGadget::ZPToolGadget(KWCPalette* palette, uint16_t id, ZPTool& tool)
    : KWCGadget(palette, id), tool_(&tool), shownTool_(&tool) {}

// A tool's item is cleared only while it is still this button's, so a tool that has since been
// given another item keeps it. Relative mouse motion is switched off in case the button goes in
// the middle of a drag.
ZPToolGadget::~ZPToolGadget() {
  if (tool_ && tool_->GetToolbarItem() == GetItem())
    tool_->SetToolbarItem(nullptr);
  for (ZPTool* tool : grouped_)
    if (tool->GetToolbarItem() == GetItem())
      tool->SetToolbarItem(nullptr);
  if (driving_)
    InfiniteMouseMovesKW(0);
}

// `tool_` is cleared first because `shownTool_` falls back to it: in the other order, a button
// showing its own dying tool would keep the pointer. `shownTool_` can end up null, which the mouse
// and draw code allows for.
void ZPToolGadget::ForgetTool(ZPTool* tool) {
  if (tool_ == tool)
    tool_ = nullptr;
  if (shownTool_ == tool)
    shownTool_ = tool_;
  grouped_.erase(std::remove(grouped_.begin(), grouped_.end(), tool), grouped_.end());
  if (popup_)
    popup_->GetList().ForgetTool(tool);
}

void ZPToolGadget::AddTool(ZPTool* tool) {
  if (!tool)
    return;
  grouped_.push_back(tool);
  // Before the button is built there may be no item to hand over yet; BuildUI gives the real one
  // to the whole group.
  tool->SetToolbarItem(GetItem());
  // The first grouped tool creates the pop-up, and the button's own tool is entered ahead of it,
  // so the list offers the whole group and not just the additions.
  if (!popup_) {
    popup_ = std::make_unique<ToolMenuListPalette>(nullptr, "menuToolPakette", this,
                                                   kButtonSize);
    popup_->GetList().AddEntry(tool_);
  }
  popup_->GetList().AddEntry(tool);
}

void ZPToolGadget::SetCurrentTool(ZPTool* tool) {
  if (!tool)
    return;
  // Set before the toolbar is told, so ReflectCurrentTool finds this button already showing the
  // tool and need not work it out again.
  shownTool_ = tool;
  if (ZPToolManager* tools = Tools())
    tools->SetCurrentTool(tool);
  // A parameter palette's button has no toolbar; the toolbar's follow the tool at once.
  if (auto* toolbar = dynamic_cast<ZPToolbarPalette*>(GetPalette())) {
    toolbar->ReflectCurrentTool(tool);
    toolbar->ShowToolOptions(tool);
  }
  Process();
  Redraw();
}

// Once built, the item holds the truth, since the platform can change it when buttons exclude each
// other; `selected_` serves until then.
bool ZPToolGadget::IsSelected() const {
  KWItem* item = GetItem();
  return item ? item->intValue != 0 : selected_ != 0;
}

// Writes both copies, so a state chosen before the item exists is there for BuildUI to put into
// it.
void ZPToolGadget::SetSelected(bool selected) {
  selected_ = selected ? 1 : 0;
  if (KWItem* item = GetItem())
    item->intValue = selected_;
}

bool ZPToolGadget::IsItemDisabled() const {
  KWItem* item = GetItem();
  return item ? item->IsDisabled() : (tool_ && tool_->HasToolFlags(kToolDisabled));
}

void ZPToolGadget::Redraw() {
  if (KWItem* item = GetItem())
    UpdateItemKW(item);
}

KWItem* ZPToolGadget::BuildUI(int32_t place, int32_t reference, int32_t sizeClass,
                              const char* label, const TagItem* tags) {
  // The last tag either ends the list or chains to the caller's tags, so size and tooltip are
  // given in both cases.
  const TagItem own[] = {
      {kKWTagWidth, static_cast<uintptr_t>(kButtonSize)},
      {kKWTagHeight, static_cast<uintptr_t>(kButtonSize)},
      {kKWTagTooltip, tool_ ? tool_->GetTooltipID() : 0},
      {tags ? TAG_MORE : TAG_DONE, reinterpret_cast<uintptr_t>(tags)}};
  const char* text = textInsteadOfIcon_ && tool_ ? GetStringKW(static_cast<int32_t>(
                                                       tool_->GetTooltipID()))
                                                 : label;
  KWItem* item = KWCGadget::BuildUI(place, reference, sizeClass, text, own);
  if (item && tool_) {
    item->user = tool_->GetButtonTag();
    tool_->SetToolbarItem(item);
    // The whole group shares one item, whichever member is showing.
    for (ZPTool* tool : grouped_)
      tool->SetToolbarItem(item);
    item->intValue = selected_;
    if (tool_->HasToolFlags(kToolDisabled))
      item->flags |= kKWItemDisabled;
  }
  return item;
}

int32_t ZPToolGadget::OnMouseDown(KWCustomEvent* /*event*/) {
  if (IsItemDisabled())
    return 1;
  // Set even when the checks below refuse to select the button, so that the matching release is
  // still handled.
  pressed_ = 1;
  // Must be read before SetSelected(true) below: the release uses it to tell a press on an already
  // selected button from a first press, and a drag restores it at its end.
  stateAtPress_ = IsSelected() ? 1 : 0;
  ZPTool* tool = shownTool_;
  if (!tool || (tool->HasToolFlags(kToolDragToDrive) && !CurrentView()))
    return 1;
  if (KWItem* item = GetItem())
    item->pressed = 1;
  // The buttons exclude each other as radio buttons do: a press selects.
  SetSelected(true);
  Redraw();
  return 1;
}

// A pressed button goes one of two ways. A drag-to-drive tool gets a synthetic press on the first
// real movement and then a stream of differences; another tool with a group gets its pop-up
// instead.
int32_t ZPToolGadget::OnMouseMove(KWCustomEvent* event) {
  if (!pressed_ || !event)
    return 1;
  ZPTool* tool = shownTool_;
  ZPView* view = CurrentView();
  const uint32_t modifiers = event->modifiers;
  if (tool && tool->HasToolFlags(kToolDragToDrive)) {
    if (!view)
      return 1;
    double x = event->x;
    double y = event->y;
    if (driving_) {
      // Differences are taken in the tool's own units, so the position is converted to document
      // coordinates first unless the tool works in pane coordinates.
      if (!tool->HasToolFlags(kToolPaneCoords))
        view->ViewtoDocCoords(&x, &y);
      // Both coordinate pairs carry the step since the last event, not a position. For a
      // pane-coordinate tool, going from (100, 50) to (103, 48) sends (3, -2).
      ZPMouseEvent mouse{x - lastDragX_, y - lastDragY_, x - lastDragX_, y - lastDragY_,
                         modifiers | kMouseDragging};
      tool->MouseMove(view, mouse.x, mouse.y, mouse.flags);
      tool->MouseEvent(view, &mouse);
      lastDragX_ = x;
      lastDragY_ = y;
      Process();
      return 1;
    }
    // Without the moved bit this is still a click in the making, so the tool is left alone.
    if (!(modifiers & kMoved)) {
      Redraw();
      return 1;
    }
    // The first real drag: the tool is driven from here on, in relative motion.
    driving_ = 1;
    InfiniteMouseMovesKW(1);
    // Saved before Activate and AddToolFlags change them, because the release puts this whole word
    // back.
    savedToolFlags_ = tool->GetToolFlags();
    wasActive_ = tool->HasToolFlags(kToolActive) ? 1 : 0;
    // A tool that is already active must not be activated twice; `wasActive_` also tells the
    // release whether to deactivate it.
    if (!wasActive_)
      tool->Activate(view);
    tool->AddToolFlags(kToolActive | kToolRelativeMotion);
    // The press is sent at the origin since the tool now counts in relative motion.
    ZPMouseEvent press{0.0, 0.0, 0.0, 0.0, modifiers | kMousePress};
    tool->MouseDown(view, 0.0, 0.0, press.flags);
    tool->MouseEvent(view, &press);
    Process();
    // The starting point for the first difference, brought into the same units as the later
    // positions; otherwise the first step would be a jump.
    lastDragX_ = event->x;
    lastDragY_ = event->y;
    if (!tool->HasToolFlags(kToolPaneCoords))
      view->ViewtoDocCoords(&lastDragX_, &lastDragY_);
    return 1;
  }
  if (popup_ && (modifiers & kMoved)) {
    // A null event ends the press without choosing a tool: OnMouseUp clears the pressed state and
    // returns before its click handling. This comes first because the pop-up runs its own loop.
    OnMouseUp(nullptr);
    OpenPopup();
  }
  return 1;
}

int32_t ZPToolGadget::OnMouseUp(KWCustomEvent* event) {
  if (!pressed_)
    return 1;
  pressed_ = 0;
  if (KWItem* item = GetItem())
    item->pressed = 0;
  ZPTool* tool = shownTool_;
  ZPView* view = CurrentView();
  const uint32_t modifiers = event ? event->modifiers : 0;
  // The end of a drive: the tool gets its release, then its old flags, and is deactivated if the
  // drive had activated it. The button's selection returns to what it was at the press, so driving
  // a tool does not make it current.
  if (driving_) {
    if (tool && view) {
      ZPMouseEvent release{0.0, 0.0, 0.0, 0.0, modifiers | kMouseRelease};
      tool->MouseUp(view, 0.0, 0.0, release.flags);
      tool->MouseEvent(view, &release);
      tool->SetToolFlags(savedToolFlags_);
      if (!wasActive_)
        tool->Deactivate(view);
    }
    // The driven tool may have set its own cursor, so the current tool sets its cursor again.
    if (ZPToolManager* tools = Tools())
      if (ZPTool* current = tools->GetCurrentTool())
        current->SetCursor();
    InfiniteMouseMovesKW(0);
    SetSelected(stateAtPress_ != 0);
    driving_ = 0;
    Redraw();
    return 1;
  }
  if (!event)
    return 1;
  const bool doubleClick = (modifiers & kDoubleClick) != 0;
  ZPToolManager* tools = Tools();
  // A second single click on the current toggle-back tool leaves it. The selection is cleared too,
  // so the IsSelected test further down fails and does not make the same tool current again.
  if (stateAtPress_ && tool && tool->HasToolFlags(kToolToggleBack) && !doubleClick && tools &&
      tools->GetCurrentTool() == tool) {
    tools->ToggleTool();
    SetSelected(false);
  }
  // A one-shot tool is handed straight to the manager and its button does not stay down.
  if (tool && tool->HasToolFlags(kToolOneShot)) {
    if (tools && view)
      tools->SetCurrentTool(tool);
    SetSelected(false);
  } else if (IsSelected() && view && tool) {
    // A click on the tool that is already current changes nothing; only a double click is passed
    // on.
    if (tools && tools->GetCurrentTool() == tool) {
      if (doubleClick)
        tool->DoubleClick(view);
    } else {
      SetCurrentTool(tool);
    }
  }
  Process();
  Redraw();
  return 1;
}

// Besides drawing, this settles `shownTool_`, and does so before the item is needed, so it also
// works for an unbuilt button. The button's own tool wins when active, then the first active group
// member; with none active the last one shown stays.
int32_t ZPToolGadget::OnRedraw(int32_t /*full*/, int32_t disabled) {
  // A group shows its active member.
  if (tool_ && !tool_->HasToolFlags(kToolActive))
    for (ZPTool* tool : grouped_)
      if (tool->HasToolFlags(kToolActive)) {
        shownTool_ = tool;
        break;
      }
  if (tool_ && tool_->HasToolFlags(kToolActive))
    shownTool_ = tool_;
  KWItem* item = GetItem();
  if (!item)
    return 1;
  KWCDrawInfo info(item);
  if (!info.IsValid())
    return 1;
  const int32_t w = info.GetWidth();
  const int32_t h = info.GetHeight();
  const bool selected = IsSelected();
  info.FillRect(0, 0, w, h, ResolveColorKW(selected ? kSelectedBackground : kButtonBackground));
  if (item->pressed || selected)
    DrawIShineBorderKW(&info, 0, 0, w, h);
  else
    DrawShineBorderKW(&info, 0, 0, w, h);
  ZPTool* shown = shownTool_;
  const uint32_t look = disabled ? kKWIconDisabled : 0;
  // Icons are 16 pixels square, so a 26 pixel button leaves a margin of 5 on each side. A tool
  // without an icon is drawn as its tooltip text.
  if (shown && shown->GetIconID() != 0 && !textInsteadOfIcon_) {
    info.DrawIcon(static_cast<int32_t>(shown->GetIconID()), (w - 16) / 2, (h - 16) / 2,
                  0xFFFFFFFFu, look);
  } else if (shown) {
    const char* text = GetStringKW(static_cast<int32_t>(shown->GetTooltipID()));
    info.DrawText(2, (h - info.CharHeight()) / 2, text ? text : "",
                  ResolveColorKW(kMarkColour));
  }
  if (!grouped_.empty()) {
    // The group mark: a small triangle in the bottom-right corner.
    const int32_t points[] = {w - 2, h - 8, w - 2, h - 2, w - 8, h - 2};
    info.FillPolygon(points, 3, ResolveColorKW(kMarkColour));
  }
  return 1;
}

int32_t ZPToolGadget::OnDrawDisabled(int32_t full) { return OnRedraw(full, 1); }

void ZPToolGadget::OpenPopup() {
  if (!popup_)
    return;
  int32_t x = 0;
  int32_t y = 0;
  if (KWItem* item = GetItem()) {
    x = item->left + item->width;
    y = item->top;
  }
  popup_->Open(x, y);
}

// ---- Group pop-up ----

ToolMenuListGadget::ToolMenuListGadget(KWCPalette* palette, uint32_t id, int32_t entryHeight)
    : KWCGadget(palette, id), entryHeight_(std::max(entryHeight, 1)) {}

void ToolMenuListGadget::AddEntry(ZPTool* tool) {
  if (!tool)
    return;
  const char* text = GetStringKW(static_cast<int32_t>(tool->GetTooltipID()));
  entries_.push_back(Entry{text ? text : "", tool, 0});
}

void ToolMenuListGadget::ForgetTool(ZPTool* tool) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [tool](const Entry& entry) { return entry.tool == tool; }),
                 entries_.end());
}

int32_t ToolMenuListGadget::HiliteAt(int32_t y) {
  // The constructor keeps `entryHeight_` at 1 or more, so this cannot divide by zero.
  const int32_t index = (y - 2) / entryHeight_;
  int32_t hilited = -1;
  for (int32_t n = 0; n < static_cast<int32_t>(entries_.size()); ++n) {
    // Division rounds toward zero, so y = 0 gives (0 - 2) / 26 = 0 and would hilite the first row;
    // the test y >= 2 prevents that. Every entry's flag is rewritten, which leaves at most one
    // hilited.
    const bool on = n == index && y >= 2 && !entries_[n].tool->HasToolFlags(kToolDisabled);
    entries_[n].hilite = on ? 1 : 0;
    if (on)
      hilited = n;
  }
  if (KWItem* item = GetItem())
    UpdateItemKW(item);
  return hilited;
}

int32_t ToolMenuListGadget::GetHilited() const {
  for (size_t n = 0; n < entries_.size(); ++n)
    if (entries_[n].hilite)
      return static_cast<int32_t>(n);
  return -1;
}

int32_t ToolMenuListGadget::OnMouseMove(KWCustomEvent* event) {
  if (event)
    HiliteAt(event->y);
  return 1;
}

int32_t ToolMenuListGadget::OnMouseUp(KWCustomEvent* /*event*/) {
  if (auto* popup = dynamic_cast<ToolMenuListPalette*>(GetPalette()))
    popup->Pick();
  return 1;
}

int32_t ToolMenuListGadget::OnRedraw(int32_t /*full*/, int32_t /*disabled*/) {
  KWItem* item = GetItem();
  if (!item)
    return 1;
  KWCDrawInfo info(item);
  if (!info.IsValid())
    return 1;
  const int32_t w = info.GetWidth();
  for (size_t n = 0; n < entries_.size(); ++n) {
    const Entry& entry = entries_[n];
    // Each row is two pixels taller than an entry: at a height of 26, rows start at 0, 28 and 56.
    // BuildUI sizes the list with the same sum, so the two must change together.
    const int32_t top = static_cast<int32_t>(n) * (entryHeight_ + 2);
    const bool disabled = entry.tool->HasToolFlags(kToolDisabled);
    info.FillRect(0, top, w, entryHeight_ + 2,
                  ResolveColorKW(entry.hilite ? kSelectedBackground : kButtonBackground));
    const uint32_t ink = ResolveColorKW(entry.hilite ? kHiliteText : kMarkColour);
    info.DrawIcon(static_cast<int32_t>(entry.tool->GetIconID()), (entryHeight_ - 16) / 2,
                  top + (entryHeight_ - 16) / 2 + 1, ink, disabled ? kKWIconDisabled : 0);
    info.DrawText(entryHeight_ + 4, top + (entryHeight_ + 2 - info.CharHeight()) / 2,
                  entry.text.c_str(), ink);
  }
  return 1;
}

ToolMenuListPalette::ToolMenuListPalette(KWCApplication* app, const char* /*name*/,
                                         ZPToolGadget* owner, int32_t entryHeight)
    : KWCPalette(app, 0), list_(this, 1, entryHeight), owner_(owner) {}

ToolMenuListPalette::~ToolMenuListPalette() {
  ClearTransientWord();
  if (KWPalette* window = GetPalette()) {
    SetPalette(nullptr);
    ClosePaletteKW(window);
  }
}

// The word is cleared only while it still holds this pop-up, so another transient window's mark
// survives and a repeated call does nothing. A failed exchange writes the found value into `self`,
// hence the local copy.
void ToolMenuListPalette::ClearTransientWord() {
  open_ = false;
  void* self = this;
  GetEnvKW().transientWindow.compare_exchange_strong(self, nullptr);
}

void ToolMenuListPalette::BuildUI(int32_t /*x*/, int32_t /*y*/) {
  int32_t widest = 0;
  for (const auto& entry : list_.GetEntries())
    widest = std::max(widest, TextWidthKW(entry.text.c_str()));
  const int32_t count = static_cast<int32_t>(list_.GetEntries().size());
  // Text starts at entry height + 4, which leaves 12 pixels to its right. For a widest text of 80
  // and a height of 26 the list is 122 wide and the text ends at 110; three entries make it 84
  // high.
  const TagItem tags[] = {
      {kKWTagWidth, static_cast<uintptr_t>(widest + list_.GetEntryHeight() + 4 * 4)},
      {kKWTagHeight, static_cast<uintptr_t>(count * (list_.GetEntryHeight() + 2))},
      {TAG_DONE, 0}};
  list_.BuildUI(kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, 0, nullptr, tags);
}

void ToolMenuListPalette::Open(int32_t /*x*/, int32_t /*y*/) {
  // The mark must be in place before DoTransient, which does not return until the pop-up has
  // closed.
  open_ = true;
  GetEnvKW().transientWindow = this;
  DoTransient(0);
  // The transient loop has ended: the pop-up is closed whichever way it went.
  ClearTransientWord();
}

void ToolMenuListPalette::ClosePopup() {
  ClearTransientWord();
  if (KWPalette* window = GetPalette())
    ClosePaletteKW(window);
}

void ToolMenuListPalette::Pick() {
  // The choice is read before the window closes. A disabled entry is never hilited, so releasing
  // over one closes the pop-up and picks nothing.
  const int32_t index = list_.GetHilited();
  ZPTool* tool = index >= 0 ? list_.GetEntries()[static_cast<size_t>(index)].tool : nullptr;
  // The pop-up closes on any release.
  ClosePopup();
  if (!tool || !owner_)
    return;
  owner_->SetCurrentTool(tool);
  Process();
}

int32_t ToolMenuListPalette::OnCleanUp(KWPaletteEvent* event) {
  // Covers a window that is taken down by some route other than ClosePopup.
  ClearTransientWord();
  return KWCPalette::OnCleanUp(event);
}

int32_t ToolMenuListPalette::OnKey(KWPaletteEvent* event) {
  if (event && event->key == kKWKeyEscape) {
    ClosePopup();
    return 1;
  }
  return KWCPalette::OnKey(event);
}

int32_t ToolMenuListPalette::OnDeactivate(KWPaletteEvent* event) {
  ClosePopup();
  return KWCPalette::OnDeactivate(event);
}

// ---- Toolbar palette ----

ZPToolbarPalette::ZPToolbarPalette()
    : ZPViewPalette(nullptr, kStrToolbarName, kNotifyPriorityPalette) {
  options_ |= 0x102;
}

ZPToolbarPalette::~ZPToolbarPalette() {
  ReleaseButtons();
}

ZPClassID ZPToolbarPalette::ClassID() const { return ZPClassID(0x4D766BBEu, 0x44DF31FEu); }

const char* ZPToolbarPalette::GetName() const {
  return HostPaletteNameZP(kStrToolbarName, "Toolbar");
}

void ZPToolbarPalette::BuildUI(int32_t /*x*/, int32_t /*y*/) {
  // A rebuild starts from nothing: the old buttons must let go of their tools' items before new
  // ones are assigned.
  ReleaseButtons();
  ZPToolManager* tools = Tools();
  std::vector<ZPTool*> catalog;
  // Without a current view the catalogue stays empty, so no buttons are made, yet the placeholder
  // and the help line are still built.
  if (tools && CurrentView())
    for (const auto& tool : tools->GetToolCatalog())
      catalog.push_back(tool.get());

  layout_ = LayOutToolbarZP(catalog);
  ZPTool* current = tools ? tools->GetCurrentTool() : nullptr;
  uint32_t firstOfRow = 0;
  int32_t row = -1;
  InitGroupKW();
  for (const ZPToolbarButtonLayout& place : layout_) {
    place.tool->SetToolbarItem(nullptr);
    auto button = std::make_unique<ZPToolGadget>(this, static_cast<uint16_t>(place.id),
                                                 *place.tool);
    // Grouped tools and the selection are set before the button's BuildUI, which copies both into
    // the new item.
    for (ZPTool* grouped : place.grouped)
      button->AddTool(grouped);
    bool selected = place.tool == current;
    for (ZPTool* grouped : place.grouped)
      selected = selected || grouped == current;
    button->SetSelected(selected);
    int32_t where = kKWPlaceRightOf;
    int32_t reference = static_cast<int32_t>(place.id - 1);
    // The first button anchors at the top left, the first of each later row goes below the first
    // of the row before, and the rest go right of the previous id. With eight in row 0, id 9 goes
    // below 1 and id 10 right of 9.
    if (place.row != row) {
      where = row < 0 ? (kKWPlaceLeftAlign | kKWPlaceTopAlign) : kKWPlaceBelow;
      reference = row < 0 ? 0 : static_cast<int32_t>(firstOfRow);
      row = place.row;
      firstOfRow = place.id;
    }
    button->BuildUI(where, reference, 0, nullptr, nullptr);
    buttons_.push_back(std::move(button));
  }
  // Ids run from 1 to the last button's without gaps, so one range makes them all exclude each
  // other.
  if (!layout_.empty())
    SetItemExclusionRangeKW(1, layout_.back().id);
  EndGroupKW(1, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, GetStringKW(kStrButtonsName), nullptr);

  // The options go on the toolbar's own page, below the buttons: one palette per tool, only
  // the current tool's shown.
  KWPalette* outer = BuildingPaletteKW();
  optionsTop_ = outer ? outer->GetContentHeight() - GetStyleMetricKW(kKWMetricPaletteMargin) : 0;
  // Runs over the catalogue rather than the layout, so grouped tools and tools without a button
  // get their options too.
  for (ZPTool* tool : catalog)
    BuildToolOptions(tool);
  if (InitPaletteKW("ToolOptions", nullptr)) {
    InitGroupKW();
    AddGadgetKW(kPlaceholderGadget, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, kKWItemLabel, 0, 0,
                nullptr);
    EndGroupKW(1, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, nullptr, nullptr);
    placeholder_ = EndOptionsPalette();
    AttachSubPaletteKW(outer, placeholder_, 0, optionsTop_);
  }
  // The help line takes the options' place for a tool that has none.
  if (InitPaletteKW("ToolHelp", nullptr)) {
    InitGroupKW();
    const auto text = static_cast<int32_t>(ZPPointPickerTool::kArrowsHelpText);
    AddGadgetKW(kHelpLineGadgets[0], kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, kKWItemLabel, 0,
                text, nullptr);
    AddGadgetKW(kHelpLineGadgets[1], kKWPlaceBelow, static_cast<int32_t>(kHelpLineGadgets[0]),
                kKWItemLabel, 0, text + 1, nullptr);
    EndGroupKW(1, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, nullptr, nullptr);
    helpLine_ = EndOptionsPalette();
    AttachSubPaletteKW(outer, helpLine_, 0, optionsTop_);
  }
  if (outer)
    SetCurrentPaletteKW(outer);
  ShowToolOptions(current);
}

void ZPToolbarPalette::BuildToolOptions(ZPTool* tool) {
  KWPalette* outer = BuildingPaletteKW();
  // Set before MakeOptions and taken back below if the tool adds no items.
  tool->AddToolFlags(kToolHasOptions);
  KWPalette* options = InitPaletteKW("ToolOptions", nullptr);
  if (!options)
    return;
  tool->MakeOptions();
  if (options->GetItems().empty()) {
    InitGroupKW();
    AddGadgetKW(kPlaceholderGadget, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, kKWItemLabel, 0, 0,
                nullptr);
    EndGroupKW(1, kKWPlaceLeftAlign | kKWPlaceTopAlign, 0, nullptr, nullptr);
    tool->ClearToolFlags(kToolHasOptions);
  }
  // The view's groups are added after the emptiness test, so they do not count as options of the
  // tool.
  if (ZPView* view = CurrentView())
    view->AddToolbarGroups();
  KWPalette* built = EndOptionsPalette();
  if (built) {
    // Directs the palette's events to this toolbar, whose EventHandler passes them on to the tool.
    built->user = this;
    built->routine = &KWCPalette::RoutineCallback;
    tool->SetOptionsPalette(built);
    // The toolbar's own record of the pair, from which ReleaseOptions can close the palette
    // without going through the catalogue.
    toolOptions_.emplace_back(tool, built);
    AttachSubPaletteKW(outer, built, 0, optionsTop_);
  }
  if (outer)
    SetCurrentPaletteKW(outer);
}

void ZPToolbarPalette::UpdateUI() {
  ZPToolManager* tools = Tools();
  ZPTool* current = tools ? tools->GetCurrentTool() : nullptr;
  ReflectCurrentTool(current);
  ShowToolOptions(current);
}

// A null `tool` leaves the selection as it stands.
void ZPToolbarPalette::ReflectCurrentTool(ZPTool* tool) {
  if (!tool)
    return;
  for (const auto& button : buttons_) {
    bool mine = button->GetTool() == tool;
    for (ZPTool* grouped : button->GetGroupedTools())
      mine = mine || grouped == tool;
    if (mine && button->GetCurrentTool() != tool) {
      // Called for its choice of `shownTool_`, so a group's button switches to the member that has
      // become active.
      button->OnRedraw(1, 0);
    }
    button->SetSelected(mine);
    if (KWItem* item = button->GetItem())
      UpdateItemKW(item);
  }
}

void ZPToolbarPalette::ShowToolOptions(ZPTool* tool) {
  if (!CurrentView())
    return;
  const uint32_t help = HelpLineText(tool);
  // The tool's own options come first, then the help line if the tool has a text for it, then the
  // placeholder.
  shownOptions_ = tool && tool->GetOptionsPalette() ? tool->GetOptionsPalette()
                  : help != 0 && helpLine_           ? helpLine_
                                                     : placeholder_;
  if (shownOptions_ == helpLine_) {
    // The gadget ids are looked up in the current palette, so the help line is made current for
    // the text change and the previous one put back.
    PushCurrentPaletteKW(helpLine_);
    for (size_t row = 0; row < std::size(kHelpLineGadgets); ++row)
      SetGadgetTextKW(kHelpLineGadgets[row], GetStringKW(static_cast<int32_t>(help + row)));
    PopCurrentPaletteKW();
  }
  // The others are hidden before the chosen one is shown, as they all sit at the same place on the
  // page.
  for (const auto& [owner, palette] : toolOptions_)
    if (palette != shownOptions_)
      ShowSubPaletteKW(palette, 0);
  for (KWPalette* palette : {placeholder_, helpLine_})
    if (palette && palette != shownOptions_)
      ShowSubPaletteKW(palette, 0);
  ShowSubPaletteKW(shownOptions_, 1);
}

int32_t ZPToolbarPalette::EventHandler(KWPaletteEvent* event) {
  if (!event)
    return 0;
  // The window is going, so the buttons and options are dropped here; returning 0 leaves the event
  // to be handled further.
  if (event->type == kKWPalCleanUp) {
    ReleaseButtons();
    return 0;
  }
  ZPToolManager* tools = Tools();
  ZPTool* current = tools ? tools->GetCurrentTool() : nullptr;
  if (event->type != kKWPalGadget || !current || !event->item)
    return 0;
  // Gadgets of the options palettes carry their palette; the tool reads its own.
  if (event->palette != current->GetOptionsPalette())
    return 0;
  KWEvent forwarded;
  forwarded.type = kKWPalGadget;
  forwarded.command = event->item->id;
  forwarded.modifiers = event->modifiers;
  // The tool reads its gadgets from the current palette, so its own must be current before
  // OptionsHandler runs.
  SetCurrentPaletteKW(current->GetOptionsPalette());
  current->OptionsHandler(CurrentView(), &forwarded);
  return 1;
}

// The recorded tools must still be alive here, which is why ForgetTool removes a dying tool's
// record first. A tool's pointer is cleared only if it still names the palette being closed.
void ZPToolbarPalette::ReleaseOptions() {
  // Only the records kept here are used: the catalogue may be going away around us.
  for (const auto& [tool, palette] : toolOptions_) {
    if (tool->GetOptionsPalette() == palette)
      tool->SetOptionsPalette(nullptr);
    ClosePaletteKW(palette);
  }
  toolOptions_.clear();
  if (placeholder_)
    ClosePaletteKW(placeholder_);
  placeholder_ = nullptr;
  if (helpLine_)
    ClosePaletteKW(helpLine_);
  helpLine_ = nullptr;
  shownOptions_ = nullptr;
}

// May be called repeatedly, as the rebuild, clean-up and destructor paths do: it leaves empty
// lists and null pointers, so a second call finds nothing to release.
void ZPToolbarPalette::ReleaseButtons() {
  ReleaseOptions();
  // Each button clears the items of its tools.
  buttons_.clear();
  layout_.clear();
}

void ZPToolbarPalette::ForgetTool(ZPTool* tool) {
  if (!tool)
    return;
  bool shown = false;
  for (const auto& button : buttons_) {
    const auto& grouped = button->GetGroupedTools();
    shown = shown || button->GetTool() == tool || button->GetCurrentTool() == tool ||
            std::find(grouped.begin(), grouped.end(), tool) != grouped.end();
  }
  // A tool's options go even when no button shows it. The loop must stop after the erase, which
  // makes `it` invalid.
  for (auto it = toolOptions_.begin(); it != toolOptions_.end(); ++it)
    if (it->first == tool) {
      if (shownOptions_ == it->second)
        shownOptions_ = nullptr;
      if (tool->GetOptionsPalette() == it->second)
        tool->SetOptionsPalette(nullptr);
      ClosePaletteKW(it->second);
      toolOptions_.erase(it);
      break;
    }
  // A tool that is on no button needs nothing more, and the toolbar stays up.
  if (!shown)
    return;
  // Unhook the dying tool first: the buttons' destructors read their tools' items.
  tool->SetToolbarItem(nullptr);
  for (const auto& button : buttons_)
    button->ForgetTool(tool);
  // All the buttons go, not just the one concerned, and the layout with them, since it also holds
  // a pointer to the tool.
  ReleaseButtons();
}
