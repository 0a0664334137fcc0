/*
 * Keeps the records of palettes and their items: it builds and lays out gadgets, holds their
 * values, and turns injected pointer, key, wheel and scroll input into events. Building runs from
 * InitPaletteKW through gadget and group calls to EndPaletteKW, with a stack of builders for
 * palettes built inside others. Input enters through the Inject functions and goes to an item's
 * event function, its custom function or the palette's routine. Functions that take a bare gadget
 * id work on the current palette, which must therefore be set first. The View calls tell the
 * display side what changed.
 */
#include "platform/ui/gadget_palette.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/kw/boundary.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/typed_number.h"
#include "platform/kw/strings.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/palette.h"
#include "platform/ui/palette_view.h"
#include "platform/ui/splitter.h"

namespace {

// The palette that functions taking a bare gadget id search, by way of FindItemKW. It may be null,
// and the palette's destructor resets it.
KWPalette* gCurrentPalette = nullptr;
// Palettes put aside by PushCurrentPaletteKW. An entry may be null, either because nothing was
// current at the push or because the palette has since been destroyed.
std::vector<KWPalette*> gPaletteStack;
int32_t gInfiniteMoves = 0;
// Set by a gadget handling a release that ended a drag of its own.
bool gIgnoreContextMenu = false;

// Moves waiting to be delivered, one per palette, oldest palette first.
struct QueuedMove {
  // Not owned. The palette's destructor takes its entry out of the queue, so a queued move does
  // not outlive its palette.
  KWPalette* palette;
  int32_t x;
  int32_t y;
  uint32_t modifiers;
};
// QueuePointerMoveKW overwrites a palette's waiting entry, so there is at most one per palette and
// a burst of moves ends up as its last position.
std::vector<QueuedMove> gQueuedMoves;

// Palettes being built, innermost last, with the layout state of each.
struct Builder {
  KWPalette* palette = nullptr;
  bool inGroup = false;
  // Items of the open group, in order; their rectangles are relative to the group.
  std::vector<KWItem*> groupItems;
  // Rectangles of the groups placed so far, in palette coordinates.
  std::vector<KWRectT<int32_t>> groups;
  // Items added outside a group, in order.
  std::vector<KWItem*> looseItems;
};
// The last entry is the palette that new gadgets go to. InitPaletteKW pushes and EndPaletteKW
// pops, so the two have to be paired.
std::vector<Builder> gBuilders;

bool IsCustomKind(int32_t kind) { return kind == kKWItemCustom || kind == kKWItemList; }
// Kinds that show a display bitmap of their own.
bool HasBitmap(const KWItem* item) {
  // A custom function is enough for an item of another kind to get a bitmap, since it needs
  // something to draw into.
  return IsCustomKind(item->kind) || item->kind == kKWItemProxy || item->customFunc != nullptr;
}

// The room an item takes: its box, and a slider's readout beside it.
KWRectT<int32_t> RectOf(const KWItem* item) {
  return {item->left, item->top, item->width + SliderReadoutWidthKW(item), item->height};
}

KWRectT<int32_t> Bounds(const std::vector<KWItem*>& items) {
  // An empty list gives an all-zero rectangle. Otherwise the box grows from the first item's
  // corner: items at (0,0) sized 40 by 20 and at (44,0) sized 60 by 24 give 0, 0, 104, 24.
  if (items.empty())
    return {};
  int32_t left = items.front()->left, top = items.front()->top;
  int32_t right = left, bottom = top;
  for (const KWItem* item : items) {
    const KWRectT<int32_t> room = RectOf(item);
    left = std::min(left, room.left);
    top = std::min(top, room.top);
    right = std::max(right, room.left + room.width);
    bottom = std::max(bottom, room.top + room.height);
  }
  return {left, top, right - left, bottom - top};
}

// Sends a custom event without a reply delivery (life-cycle and drawing).
int32_t CallCustom(KWItem* item, uint16_t code) {
  // The result is the handler's own answer, which AddItem reads as consent or refusal for the
  // create and sized codes.
  KWCustomEvent event;
  event.code = code;
  return SendCustomEventKW(item, &event);
}

void DrawItem(KWItem* item, bool full) {
  if (item == nullptr)
    return;
  if (IsCustomKind(item->kind) || item->customFunc != nullptr) {
    uint16_t code = full ? kKWCustomDraw : kKWCustomUpdate;
    // The disabled look overrides both other codes, so a disabled item is drawn whole even when
    // only an update was asked for.
    if (item->IsDisabled())
      code = kKWCustomDrawDisabled;
    CallCustom(item, code);
  }
  // An item with an event function is told to redraw as well, whether or not a custom function has
  // just drawn it.
  if (item->eventFunc != nullptr) {
    KWCustomEvent event;
    event.code = kKWItemRedraw;
    SendItemEventKW(item, &event);
  }
  ViewItemChangedKW(item);
}

void Report(KWPalette* palette, KWItem* item, uint32_t reason, uint32_t modifiers) {
  if (palette == nullptr)
    return;
  // A button with a menu offers its menu on the click that would report it.
  if (item != nullptr && item->kind == kKWItemButton && item->menu != nullptr &&
      (reason & kKWReasonRelease) != 0) {
    const uint32_t command = DisplayContextualMenuKW(item->menu, -1, -1);
    // Leaving the menu without a choice reports nothing at all: the owner hears neither of a
    // command nor of the click.
    if (command == 0)
      return;
    KWPaletteEvent chosen;
    chosen.type = kKWPalMenu;
    chosen.palette = palette;
    chosen.item = item;
    chosen.command = command;
    palette->Send(chosen);
    return;
  }
  KWPaletteEvent event;
  event.type = kKWPalGadget;
  event.palette = palette;
  event.item = item;
  event.reason = reason;
  event.modifiers = modifiers;
  palette->Send(event);
}

KWPalette* Target() {
  // A palette under construction takes precedence over the current one, so gadgets land in the
  // innermost open builder even if the current palette was switched meanwhile.
  if (!gBuilders.empty())
    return gBuilders.back().palette;
  return gCurrentPalette;
}

}  // namespace

std::vector<std::string> SplitItemNamesKW(const std::string& names) {
  // Starts with one empty choice, so an empty string gives one empty name and not an empty list. A
  // backslash escapes a comma or another backslash: the text a\,b,c gives the two choices "a,b"
  // and "c". Before any other character, or at the end of the text, a backslash stands for itself.
  std::vector<std::string> choices(1);
  for (size_t i = 0; i < names.size(); ++i) {
    const char c = names[i];
    if (c == '\\' && i + 1 < names.size() && (names[i + 1] == ',' || names[i + 1] == '\\')) {
      choices.back() += names[++i];
    } else if (c == ',') {
      choices.emplace_back();
    } else {
      choices.back() += c;
    }
  }
  return choices;
}

// The inverse of SplitItemNamesKW for a single choice: "a,b" becomes a\,b, so that joining choices
// with commas and splitting them again gives back the same names.
std::string ItemNameKW(const std::string& choice) {
  std::string name;
  for (const char c : choice) {
    if (c == ',' || c == '\\') name += '\\';
    name += c;
  }
  return name;
}

KWItem::~KWItem() { FreeNativeBitmapKW(bitmap); }

uintptr_t KWItem::GetTag(uint32_t tag, uintptr_t defaultValue) const {
  return GetTagData(tag, defaultValue, tags.data());
}

void KWItem::SetTag(uint32_t tag, uintptr_t data) {
  for (TagItem& item : tags) {
    // The list has to end in TAG_DONE. A tag not found before it is inserted just ahead of the
    // terminator; of several entries with the same tag, the first one is changed.
    if (item.ti_Tag == TAG_DONE)
      break;
    if (item.ti_Tag == tag) {
      item.ti_Data = data;
      return;
    }
  }
  tags.insert(tags.end() - 1, TagItem{tag, data});
}

int32_t KWLib_LabelCustomFunc(KWCustomEvent* event) {
  if (event == nullptr || event->item == nullptr)
    return 1;
  // Codes other than the drawing ones are accepted without action, so a label used with this
  // function is not refused when it is created or sized.
  switch (event->code) {
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomDrawDisabled: {
      KWCDrawInfo info(event->item);
      info.FillRect(0, 0, info.GetWidth(), info.GetHeight(), KWPen(kKWPenWindowBackground));
      const uint32_t colour = event->code == kKWCustomDrawDisabled || event->item->IsDisabled()
                                  ? DisableColorKW(KWPen(kKWPenDarkText))
                                  : KWPen(kKWPenDarkText);
      CenterTextKW(&info, 0, 0, info.GetWidth(), info.GetHeight(), event->item->label.c_str(),
                   colour, kKWAlignLeft);
      break;
    }
    default:
      break;
  }
  return 1;
}

KWPalette::KWPalette() = default;

KWPalette::~KWPalette() {
  // The view lets go first, while the record is still whole. The other palettes, the move queue
  // and the current-palette state are cut loose before the items are released, because releasing
  // them runs custom functions, which may call back into the functions here.
  ViewDestroyPaletteKW(this);
  if (host != nullptr)
    std::erase(host->subPalettes, this);
  for (KWPalette* sub : subPalettes)
    sub->host = nullptr;
  std::erase_if(gQueuedMoves, [this](const QueuedMove& m) { return m.palette == this; });
  if (gCurrentPalette == this)
    gCurrentPalette = nullptr;
  // The entries are nulled and not erased, so the stack keeps its depth and each remaining pop
  // still matches its push.
  std::replace(gPaletteStack.begin(), gPaletteStack.end(), this, static_cast<KWPalette*>(nullptr));
  ReleasePaletteItemsKW(this);
  if (group != nullptr)
    std::erase(group->members, this);
  for (KWPalette* member : members)
    member->group = nullptr;
  if (container != nullptr) {
    std::erase(container->palettes, this);
    // A container that showed this palette in front falls back to the last one left in it, or to
    // none.
    if (container->front == this)
      container->front = container->palettes.empty() ? nullptr : container->palettes.back();
  }
}

void ReleasePaletteItemsKW(KWPalette* palette) {
  // A custom function may add or remove items while it lets go: the list is walked by index.
  const auto& items = palette->GetItems();
  for (size_t i = 0; i < items.size(); ++i) {
    KWItem* item = items[i].get();
    // The event function goes first, so that drawing or sizing set off by the release no longer
    // reaches an owner that may be on its way out.
    item->eventFunc = nullptr;
    if (item->customFunc == nullptr)
      continue;
    CallCustom(item, kKWCustomRemoved);
    CallCustom(item, kKWCustomDispose);
    // The item is touched again only if the same pointer still stands at this index, since its
    // handler may have removed it. Clearing the custom function keeps later events from reaching a
    // handler that has already been disposed.
    if (i < items.size() && items[i].get() == item)
      item->customFunc = nullptr;
  }
}

KWItem* KWPalette::AddGadget(uint32_t id, const char* label, uint32_t flags, int32_t left,
                             int32_t top, int32_t width, int32_t height) {
  auto item = std::make_unique<KWItem>();
  item->id = id;
  item->kind = kKWItemCustom;
  item->label = label ? label : "";
  item->flags = flags;
  // Negative positions become 0 and sizes below 1 become 1, so the bitmap AddItem makes has a
  // usable size. No custom function is set here, so the item is added without create or sized
  // events.
  item->left = std::max(left, 0);
  item->top = std::max(top, 0);
  item->width = std::max(width, 1);
  item->height = std::max(height, 1);
  return AddItem(std::move(item));
}

KWItem* KWPalette::AddItem(std::unique_ptr<KWItem> item) {
  if (!item)
    return nullptr;
  // Ids are unique within a palette: an item already using this one is removed first. It stays
  // gone even if the new item is then refused.
  RemoveItem(item->id);
  item->palette = this;
  KWItem* raw = item.get();
  if (raw->customFunc != nullptr) {
    // A refusal at create ends the matter without a dispose event, so the handler must undo its
    // own setup before it answers 0.
    if (CallCustom(raw, kKWCustomCreate) == 0)
      return nullptr;
    // The handler may change width and height during the query. That is why the lower limit of 1
    // is applied afterwards and the bitmap is made only then.
    CallCustom(raw, kKWCustomSizeQuery);
  }
  raw->width = std::max(raw->width, 1);
  raw->height = std::max(raw->height, 1);
  if (HasBitmap(raw)) {
    raw->bitmap = AllocNativeBitmapKW(32, raw->width, raw->height);
    const bool sized = raw->bitmap != nullptr &&
                       (raw->customFunc == nullptr || CallCustom(raw, kKWCustomSized) != 0);
    if (!sized) {
      // A refused item gives back what it allocated; the palette opens without it.
      if (raw->customFunc != nullptr)
        CallCustom(raw, kKWCustomDispose);
      return nullptr;
    }
  }
  // The item joins the list after its handler has accepted it. Until then FindItem and ItemAt do
  // not find it, so a handler has to use the item its event carries.
  items_.push_back(std::move(item));
  ViewPaletteChangedKW(this);
  return raw;
}

KWItem* KWPalette::FindItem(uint32_t id) const {
  for (const auto& item : items_)
    if (item->id == id)
      return item.get();
  return nullptr;
}

void KWPalette::RemoveItem(uint32_t id) {
  auto found = std::find_if(items_.begin(), items_.end(),
                            [id](const auto& item) { return item->id == id; });
  if (found == items_.end())
    return;
  KWItem* item = found->get();
  // The pointer and key state hold raw pointers to items. They are cleared before the handler
  // runs, and code elsewhere relies on it: a drag checks pointer.pressed to learn whether its item
  // was taken away by an event.
  if (pointer.pressed == item)
    pointer.pressed = nullptr;
  if (pointer.hover == item)
    pointer.hover = nullptr;
  if (keyItem == item)
    keyItem = nullptr;
  if (item->customFunc != nullptr) {
    // Removed gives back what depends on the size, dispose the rest; both are sent while the item
    // still exists.
    CallCustom(item, kKWCustomRemoved);
    CallCustom(item, kKWCustomDispose);
  }
  items_.erase(found);
  ViewPaletteChangedKW(this);
}

KWItem* KWPalette::ItemAt(int32_t x, int32_t y) const {
  // Searched from the last item added, so where items overlap the later one is hit. The right and
  // bottom edges are outside: an item at left 10 with width 20 covers x from 10 to 29. Disabled
  // items are found too, and callers decide what to do with them.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    const KWItem& item = **it;
    if ((item.flags & kKWItemHidden) == 0 && x >= item.left && y >= item.top &&
        x < item.left + item.width && y < item.top + item.height)
      return it->get();
  }
  return nullptr;
}

// Changes the record alone. Unlike SetGadgetStateKW it neither tells the view nor clears the other
// radio buttons of an exclusion range.
void KWPalette::SetGadgetState(uint32_t id, int32_t state) {
  if (KWItem* item = FindItem(id)) {
    item->intValue = state;
    item->value = state;
  }
}

int32_t KWPalette::GetGadgetState(uint32_t id) const {
  const KWItem* item = FindItem(id);
  return item ? item->intValue : 0;
}

void KWPalette::SetGadgetTag(uint32_t id, uint32_t tag, intptr_t value) {
  if (KWItem* item = FindItem(id))
    item->SetTag(tag, static_cast<uintptr_t>(value));
}

intptr_t KWPalette::GetGadgetTag(uint32_t id, uint32_t tag) const {
  const KWItem* item = FindItem(id);
  return item ? static_cast<intptr_t>(item->GetTag(tag, 0)) : 0;
}

int32_t KWPalette::GetContentWidth() const {
  int32_t width = 0;
  for (const auto& item : items_)
    width = std::max(width, item->left + item->width + SliderReadoutWidthKW(item.get()));
  const int32_t margin = GetStyleMetricKW(kKWMetricPaletteMargin);
  // A sub-palette's content width already includes its own margin, which is taken off so that one
  // margin remains at the right edge. With a margin of 6, a sub-palette at 100 with a content
  // width of 86 reaches 180, and the result is 186.
  for (const KWPalette* sub : subPalettes)
    width = std::max(width, sub->subLeft + sub->GetContentWidth() - margin);
  return width + margin;
}

int32_t KWPalette::GetContentHeight() const {
  int32_t height = 0;
  for (const auto& item : items_)
    height = std::max(height, item->top + item->height);
  const int32_t margin = GetStyleMetricKW(kKWMetricPaletteMargin);
  for (const KWPalette* sub : subPalettes)
    height = std::max(height, sub->subTop + sub->GetContentHeight() - margin);
  return height + margin;
}

int32_t KWPalette::Send(KWPaletteEvent& event) {
  event.palette = this;
  if (routine == nullptr)
    return 0;
  // The scope keeps the palette's record alive until the routine returns, as the routine may close
  // the palette it is being called for.
  KWPaletteEventScope scope;
  return routine(&event);
}

KWWindow* CreateContainerKW(int32_t id, const KWRectT<int32_t>& rect, uint32_t style) {
  auto* window = new KWWindow;
  window->id = id;
  window->rect = rect;
  window->style = style;
  return window;
}

void DeleteContainerKW(KWWindow* window) {
  if (window == nullptr)
    return;
  // The palettes are not deleted with their window; their pointer to it is cleared so that their
  // destructors do not reach into freed memory.
  for (KWPalette* palette : window->palettes)
    palette->container = nullptr;
  delete window;
}

KWPalette* InitPaletteKW(const char* name, const TagItem*) {
  auto* palette = new KWPalette;
  palette->name = name ? name : "";
  palette->title = palette->name;
  // A palette started while a group palette is being built becomes a member of that group. Inside
  // an ordinary palette, nesting only stacks the builders and ties nothing together.
  if (!gBuilders.empty()) {
    KWPalette* outer = gBuilders.back().palette;
    if (outer->isGroup) {
      palette->group = outer;
      outer->members.push_back(palette);
    }
  }
  Builder builder;
  builder.palette = palette;
  SetCurrentPaletteKW(palette);
  gBuilders.push_back(std::move(builder));
  return palette;
}

KWPalette* EndPaletteKW(uint32_t flags, const char* title, const TagItem*) {
  if (gBuilders.empty())
    return nullptr;
  // A group left open ends below the one before it.
  if (gBuilders.back().inGroup)
    EndGroupKW(0, kKWPlaceBelow, -1, nullptr, nullptr);
  // The builder is taken off the stack, so later gadget calls go to the outer palette's builder if
  // there is one. The finished palette still becomes the current one, and id-based calls right
  // after this reach its items.
  Builder builder = std::move(gBuilders.back());
  gBuilders.pop_back();
  KWPalette* palette = builder.palette;
  // Flags with bit 0x1 mark a group palette: one tabbed window for the members built into it.
  if (palette->isGroup || (flags & 0x1) != 0) {
    if (title != nullptr)
      palette->title = title;
  }
  SetCurrentPaletteKW(palette);
  ViewPaletteChangedKW(palette);
  return palette;
}

KWPalette* BuildingPaletteKW() { return gBuilders.empty() ? nullptr : gBuilders.back().palette; }

// Opens a group in the innermost palette. Groups do not nest: one still open is ended first and
// placed below the group before it.
void InitGroupKW() {
  if (gBuilders.empty())
    return;
  Builder& builder = gBuilders.back();
  if (builder.inGroup)
    EndGroupKW(0, kKWPlaceBelow, -1, nullptr, nullptr);
  builder.inGroup = true;
  builder.groupItems.clear();
}

// Places the open group as one block. Its items were laid out relative to each other from (0,0);
// their bounding box is placed beside earlier groups and the items are then shifted into palette
// coordinates. The unnamed parameters have no effect.
void EndGroupKW(int32_t, int32_t place, int32_t reference, const char*, const TagItem* tags) {
  if (gBuilders.empty() || !gBuilders.back().inGroup)
    return;
  Builder& builder = gBuilders.back();
  builder.inGroup = false;
  const KWRectT<int32_t> box = Bounds(builder.groupItems);
  const int32_t spacing = static_cast<int32_t>(static_cast<intptr_t>(
      GetTagData(kKWTagGroupGap, static_cast<uintptr_t>(GetStyleMetricKW(kKWMetricGadgetSpacing)),
                 tags)));
  const int32_t margin = GetStyleMetricKW(kKWMetricPaletteMargin);
  KWRectT<int32_t> placed{margin, margin, box.width, box.height};
  const int32_t groups = static_cast<int32_t>(builder.groups.size());
  // A negative reference counts back from the last group placed: with three groups, -1 is index 2
  // and -3 index 0. Zero means the box around the groups so far. A positive reference, one too far
  // back, or the first group leaves the block at the palette margin.
  if (reference < 0 && groups + reference >= 0) {
    const KWRectT<int32_t> ref = builder.groups[static_cast<size_t>(groups + reference)];
    placed = PlaceGadgetKW(place, &ref, box.width, box.height, spacing);
  } else if (reference == 0 && groups > 0) {
    KWRectT<int32_t> all = builder.groups.front();
    for (const auto& g : builder.groups) {
      // Right and bottom are worked out before left and top change, because they are derived from
      // the old corner and size. Doing it the other way round would shift the far edges whenever a
      // group extends the box to the left or upwards.
      const int32_t right = std::max(all.left + all.width, g.left + g.width);
      const int32_t bottom = std::max(all.top + all.height, g.top + g.height);
      all.left = std::min(all.left, g.left);
      all.top = std::min(all.top, g.top);
      all.width = right - all.left;
      all.height = bottom - all.top;
    }
    placed = PlaceGadgetKW(place, &all, box.width, box.height, spacing);
  }
  const intptr_t offset = static_cast<intptr_t>(GetTagData(kKWTagOffset, 0, tags));
  // The offset only pushes down; zero and negative values are ignored.
  if (offset > 0)
    placed.top += static_cast<int32_t>(offset);
  placed.left = std::max(placed.left, 0);
  placed.top = std::max(placed.top, 0);
  for (KWItem* item : builder.groupItems) {
    // Subtracting the box's own corner keeps the items' distances. For a box starting at 4 and
    // placed at 10, an item at 24 moves to 30.
    item->left += placed.left - box.left;
    item->top += placed.top - box.top;
  }
  builder.groups.push_back(placed);
  builder.groupItems.clear();
  ViewPaletteChangedKW(builder.palette);
}

// The low byte of the placement picks the horizontal rule and the bits under 0xF00 the vertical
// one, so the two combine freely; an axis without a rule lines up with the reference's left or
// top. For a reference at (10,10) of 80 by 20, a 40 by 20 item and spacing 4, right-of gives left
// 94, centred gives left 30 and below gives top 34.
KWRectT<int32_t> PlaceGadgetKW(int32_t place, const KWRectT<int32_t>* reference, int32_t width,
                               int32_t height, int32_t spacing) {
  const KWRectT<int32_t> ref = reference ? *reference : KWRectT<int32_t>{};
  // Without a reference there is nothing to keep a distance from, so the item lands on the origin
  // with no gap.
  if (reference == nullptr)
    spacing = 0;
  KWRectT<int32_t> out{ref.left, ref.top, width, height};
  switch (place & 0xFF) {
    case kKWPlaceLeftOf: out.left = ref.left - spacing - width; break;
    case kKWPlaceRightOf: out.left = ref.left + ref.width + spacing; break;
    case kKWPlaceRightAlign: out.left = ref.left + ref.width - width; break;
    case kKWPlaceHCentre: out.left = ref.left + (ref.width - width) / 2; break;
    default: break;
  }
  switch (place & 0xF00) {
    case kKWPlaceBottomAlign: out.top = ref.top + ref.height - height; break;
    case kKWPlaceBelow: out.top = ref.top + ref.height + spacing; break;
    case kKWPlaceAbove: out.top = ref.top - spacing - height; break;
    default: break;
  }
  return out;
}

void GetGadgetSizeKW(int32_t kind, int32_t sizeClass, int32_t* width, int32_t* height) {
  // The fixed style table: widths by size class, heights by kind.
  static constexpr int32_t kWidths[] = {16, 40, 60, 80, 120, 160, 200};
  // Size classes outside the table take its nearest end: -1 counts as 0 and 9 as 6, which is 200
  // wide.
  const int32_t size = std::clamp(sizeClass, 0, 6);
  int32_t w = kWidths[size];
  int32_t h = GetStyleMetricKW(kKWMetricGadgetHeight);
  switch (kind) {
    case kKWItemRule: h = 2; break;
    case kKWItemLabel: h = GetStyleMetricKW(kKWMetricCharHeight) + 2; break;
    // For scrollers, lists and text editors the size class sets the height from the width table. A
    // scroller of class 4 is 120 tall and as wide as the style says, while a list of class 6 is
    // 200 by 200.
    case kKWItemScroller: w = GetStyleMetricKW(kKWMetricScrollerWidth); h = kWidths[size]; break;
    case kKWItemArrows: w = GetStyleMetricKW(kKWMetricScrollerWidth); break;
    case kKWItemList:
    case kKWItemTextEditor: h = kWidths[size]; break;
    default: break;
  }
  if (width)
    *width = w;
  if (height)
    *height = h;
}

namespace {

// The width that shows an item's text whole beside what the item draws around it: a label's,
// check box's or radio button's label, a cycle's longest choice, a number field's range; 0 for
// items that show an icon or no text of their own. Buttons keep their size class.
int32_t TextFitWidth(const KWItem& item) {
  // A result of 0 means no wish for a width; AddGadget takes the larger of this and the size
  // class, so 0 leaves the width alone.
  if (item.GetTag(kKWTagIcon, 0) != 0 || item.GetTag(kKWTagIconChoices, 0) != 0)
    return 0;
  // Room beside the text: a check box's or radio button's mark, a cycle's frame and arrow,
  // a field's frame.
  constexpr int32_t kMarkRoom = 30;
  constexpr int32_t kCycleRoom = 32;
  constexpr int32_t kFieldRoom = 10;
  const auto text = [](const std::string& label) {
    return label.empty() ? 0 : TextWidthOfKW(label.c_str(), kKWFontStandard);
  };
  switch (item.kind) {
    case kKWItemLabel: return item.label.empty() ? 0 : text(item.label) + 2;
    case kKWItemCheck:
    case kKWItemRadio: return item.label.empty() ? 0 : text(item.label) + kMarkRoom;
    case kKWItemCycle: {
      int32_t widest = 0;
      // Measuring the longest choice, not the one shown now, keeps the field's width fit for
      // whatever the user picks.
      for (const std::string& choice : item.choices)
        widest = std::max(widest, text(choice));
      return widest == 0 ? 0 : widest + kCycleRoom;
    }
    case kKWItemInteger:
    case kKWItemReal: {
      // The wider of the range's ends, as the field writes them.
      const int32_t digits =
          item.kind == kKWItemReal ? static_cast<int32_t>(item.GetTag(kKWTagDigits, 2)) : 0;
      const double low = item.kind == kKWItemReal ? item.realMin : item.intMin;
      const double high = item.kind == kKWItemReal ? item.realMax : item.intMax;
      int32_t widest = 0;
      // Both ends are measured because the lower one may be the longer text, as with -1000 to 10.
      // An end too long for the buffer in fixed notation makes to_chars fail and does not count
      // towards the width.
      for (const double end : {low, high}) {
        char buffer[64];
        const auto written = std::to_chars(buffer, buffer + sizeof(buffer), end,
                                           std::chars_format::fixed, std::clamp(digits, 0, 10));
        if (written.ec == std::errc())
          widest = std::max(widest, text(std::string(buffer, written.ptr)));
      }
      return widest + kFieldRoom;
    }
    default: return 0;
  }
}

// Builds an item from its tags, sizes it, works out its place and hands it to the palette. The
// custom function has to be read from the tags before AddItem, which sends the create event. The
// result is null without a target palette or when the item is refused.
KWItem* AddGadget(uint32_t id, int32_t place, int32_t reference, int32_t kind,
                  int32_t sizeClass, std::string label, const TagItem* tags) {
  KWPalette* palette = Target();
  if (palette == nullptr)
    return nullptr;
  auto item = std::make_unique<KWItem>();
  item->id = id;
  item->kind = kind;
  item->sizeClass = sizeClass;
  item->placement = place;
  item->label = std::move(label);
  item->tags.clear();
  // NextTagItem follows chained lists, so the item ends up with one flat copy of its own. The
  // terminator added afterwards is what GetTag and SetTag rely on.
  for (const TagItem* cursor = tags; cursor != nullptr;) {
    const TagItem* tag = NextTagItem(&cursor);
    if (tag == nullptr)
      break;
    item->tags.push_back(*tag);
  }
  item->tags.push_back(TagItem{TAG_DONE, 0});
  GetGadgetSizeKW(kind, sizeClass, &item->width, &item->height);
  const intptr_t width = static_cast<intptr_t>(item->GetTag(kKWTagWidth, 0));
  const intptr_t height = static_cast<intptr_t>(item->GetTag(kKWTagHeight, 0));
  if (width > 0)
    item->width = static_cast<int32_t>(width);
  if (height > 0)
    item->height = static_cast<int32_t>(height);
  item->customFunc = reinterpret_cast<KWCustomFunc>(item->GetTag(kKWTagCustomFunc, 0));
  item->gadget = reinterpret_cast<KWCGadget*>(item->GetTag(kKWTagGadget, 0));
  item->user = item->GetTag(kKWTagUser, 0);
  item->intValue = static_cast<int32_t>(static_cast<intptr_t>(item->GetTag(kKWTagValue, 0)));
  item->value = item->intValue;
  item->intMin = static_cast<int32_t>(static_cast<intptr_t>(item->GetTag(kKWTagIntMin, 0)));
  item->intMax = static_cast<int32_t>(static_cast<intptr_t>(item->GetTag(kKWTagIntMax, 100)));
  // The real limits and the step are passed as pointers to doubles and copied into the item here.
  // Without a maximum tag the upper limit is 1.0.
  if (const auto* min = reinterpret_cast<const double*>(item->GetTag(kKWTagRealMin, 0)))
    item->realMin = *min;
  if (const auto* max = reinterpret_cast<const double*>(item->GetTag(kKWTagRealMax, 0)))
    item->realMax = *max;
  else
    item->realMax = 1.0;
  item->count = static_cast<int32_t>(static_cast<intptr_t>(item->GetTag(kKWTagCount, 0)));
  if (const auto* step = reinterpret_cast<const double*>(item->GetTag(kKWTagStep, 0));
      step != nullptr && std::isfinite(*step) && *step > 0.0)
    item->step = *step;
  item->sliderFlags = static_cast<uint32_t>(item->GetTag(kKWTagSliderFlags, 0));
  item->units = static_cast<char>(item->GetTag(kKWTagUnits, 0));
  // A stepped slider starts at zero or at the nearest end of its range: -1 to 1 starts at 0, 2 to
  // 5 starts at 2. Taking the larger of the two limits keeps clamp's bounds in order even if the
  // range is given backwards.
  if (item->kind == kKWItemSlider && item->step > 0.0)
    item->value = std::clamp(0.0, item->realMin, std::max(item->realMin, item->realMax));
  if (const auto* names = reinterpret_cast<const char*>(item->GetTag(kKWTagItemNames, 0))) {
    item->choices = SplitItemNamesKW(names);
    // Cycle states count from 1, so a missing or zero value tag selects the first choice.
    if (item->kind == kKWItemCycle && item->intValue < 1)
      item->intValue = 1;
  }

  // A size class is the least an item takes: one whose text is wider grows to show it whole
  // (in the interface font), unless its width was given.
  if (width <= 0)
    item->width = std::max(item->width, TextFitWidth(*item));

  // Where it goes: relative to an item of the same group (negative references count back
  // from the last one added), or to the group's bounds.
  std::vector<KWItem*>* siblings = nullptr;
  Builder* builder = gBuilders.empty() ? nullptr : &gBuilders.back();
  // Items in an open group are placed among that group's items, others among the loose ones.
  // Outside any builder there are no siblings, and only a positive reference can name a neighbour.
  if (builder != nullptr)
    siblings = builder->inGroup ? &builder->groupItems : &builder->looseItems;
  KWRectT<int32_t> ref{};
  const KWRectT<int32_t>* refPtr = nullptr;
  // With three siblings, -1 names the last one added and -3 the first. A negative reference
  // reaching further back is not an error: it falls through to the box around the siblings, as 0
  // does.
  if (reference < 0 && siblings != nullptr &&
      static_cast<int32_t>(siblings->size()) + reference >= 0) {
    const KWItem* other = (*siblings)[siblings->size() + static_cast<size_t>(reference)];
    ref = RectOf(other);
    refPtr = &ref;
    item->relativeTo = other->id;
  } else if (reference > 0) {
    // A positive reference is an item id, looked up in the whole palette and not only among the
    // siblings. If no item has that id, the new one is placed as though it had no reference.
    if (const KWItem* other = palette->FindItem(static_cast<uint32_t>(reference))) {
      ref = RectOf(other);
      refPtr = &ref;
      item->relativeTo = other->id;
    }
  } else if (siblings != nullptr && !siblings->empty()) {
    ref = Bounds(*siblings);
    refPtr = &ref;
  }
  const KWRectT<int32_t> rect = PlaceGadgetKW(place, refPtr, item->width, item->height,
                                              GetStyleMetricKW(kKWMetricGadgetSpacing));
  const auto offset = [&](uint32_t tag) {
    return static_cast<int32_t>(static_cast<intptr_t>(item->GetTag(tag, 0)));
  };
  item->left = rect.left + offset(kKWTagOffsetX);
  item->top = rect.top + offset(kKWTagOffsetY);
  // The palette margin is added only to an item outside a group that has no reference. One placed
  // beside another inherits the margin through it, and group items get theirs when EndGroupKW
  // moves the block.
  if (builder == nullptr || !builder->inGroup) {
    const int32_t margin = GetStyleMetricKW(kKWMetricPaletteMargin);
    if (refPtr == nullptr) {
      item->left += margin;
      item->top += margin;
    }
  }
  KWItem* added = palette->AddItem(std::move(item));
  // A refused item is not counted as a sibling, so the next gadget's -1 means the last item that
  // was really added.
  if (added != nullptr && siblings != nullptr)
    siblings->push_back(added);
  return added;
}

}  // namespace

KWItem* AddGadgetKW(uint32_t id, int32_t place, int32_t reference, int32_t kind,
                    int32_t sizeClass, uint32_t textId, const TagItem* tags) {
  // Text id 0 means no label and is not looked up; a text that is not found also gives an empty
  // label.
  const char* text = textId != 0 ? GetStringKW(static_cast<int32_t>(textId)) : nullptr;
  return AddGadget(id, place, reference, kind, sizeClass, text ? text : "", tags);
}

KWItem* AddGadgetLabelKW(uint32_t id, int32_t place, int32_t reference, int32_t kind,
                         int32_t sizeClass, const char* label, const TagItem* tags) {
  return AddGadget(id, place, reference, kind, sizeClass, label ? label : "", tags);
}

// Answers the palette that was current, so a caller can switch for a few calls and put it back, as
// PressStandard does.
KWPalette* SetCurrentPaletteKW(KWPalette* palette) {
  KWPalette* previous = gCurrentPalette;
  gCurrentPalette = palette;
  return previous;
}

KWPalette* GetCurrentPaletteKW() { return gCurrentPalette; }

void PushCurrentPaletteKW(KWPalette* palette) {
  // What is saved is the palette current until now, which may be none; the argument is not on the
  // stack. The matching pop restores the saved one, and a pop too many leaves the current palette
  // as it is.
  gPaletteStack.push_back(gCurrentPalette);
  gCurrentPalette = palette;
}

void PopCurrentPaletteKW() {
  if (gPaletteStack.empty())
    return;
  gCurrentPalette = gPaletteStack.back();
  gPaletteStack.pop_back();
}

KWItem* FindItemKW(uint32_t id) {
  return gCurrentPalette ? gCurrentPalette->FindItem(id) : nullptr;
}

void SetGadgetStateKW(uint32_t id, int32_t state) {
  if (KWItem* item = FindItemKW(id)) {
    item->intValue = state;
    item->value = state;
    // Switching a radio button on clears the others whose ids lie in its range, both ends
    // included. Switching one off leaves the rest alone, so a range may have none on. A first id
    // of 0 stands for no range.
    if (item->kind == kKWItemRadio && state != 0 && item->exclusionFirst != 0) {
      for (const auto& other : gCurrentPalette->GetItems())
        if (other.get() != item && other->id >= item->exclusionFirst &&
            other->id <= item->exclusionLast) {
          other->intValue = 0;
          other->value = 0;
          ViewItemChangedKW(other.get());
        }
    }
    ViewItemChangedKW(item);
  }
}

int32_t GetGadgetStateKW(uint32_t id) {
  const KWItem* item = FindItemKW(id);
  return item ? item->intValue : 0;
}

namespace {

int32_t ClampToInt(double value) {
  // Converting a double outside the int range is undefined in C++, hence the clamp before the
  // cast: 1e12 gives 2147483647. Infinities and NaN become 0. Fractions are cut towards zero, so
  // callers that want rounding do it first.
  if (!std::isfinite(value))
    return 0;
  return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// A number field shows `value`: integer fields the nearest whole number.
void SetFieldValue(KWItem* field, double value) {
  if (field->kind == kKWItemInteger) {
    // The rounded number is stored in both members, so an integer field given 2.6 reads 3 either
    // way. A real field keeps 2.6 as its value and 2 as its whole part.
    field->intValue = ClampToInt(std::round(value));
    field->value = field->intValue;
  } else {
    field->value = value;
    field->intValue = ClampToInt(value);
  }
  ViewItemChangedKW(field);
}

}  // namespace

void SetGadgetValueKW(uint32_t id, double value) {
  KWItem* item = FindItemKW(id);
  if (item == nullptr)
    return;
  item->value = value;
  item->intValue = ClampToInt(value);
  ViewItemChangedKW(item);
  // A value set on arrows goes on to the number field they serve, so the two agree. No event is
  // reported, since the change comes from the program.
  if (item->kind == kKWItemArrows)
    if (KWItem* field = ArrowsTargetKW(item))
      SetFieldValue(field, value);
}

int32_t SliderStepsKW(const KWItem* item) {
  // 0 means the slider is not a stepped real one, or has an empty range. Writing the test as a
  // negated comparison also catches limits that are NaN.
  if (item == nullptr || item->step <= 0.0 || !(item->realMax > item->realMin))
    return 0;
  // A range of 0 to 1 with a step of 0.25 gives 4 steps, that is positions 0 to 4. The result lies
  // between 1 and a million, so a step wider than the range still leaves two positions.
  const double steps = std::round((item->realMax - item->realMin) / item->step);
  return static_cast<int32_t>(std::clamp(steps, 1.0, 1.0e6));
}

double SliderValueAtKW(const KWItem* item, int32_t position) {
  const int32_t steps = SliderStepsKW(item);
  if (steps == 0)
    return item != nullptr ? item->realMin : 0.0;
  const double low = item->realMin;
  const double high = item->realMax;
  // Positions beyond the ends are held at them. For a non-linear slider the fraction is squared,
  // which gives small values more room: from 0 to 10, the middle position gives 2.5, not 5.
  const double t = std::clamp(static_cast<double>(position) / steps, 0.0, 1.0);
  if (!(item->sliderFlags & kKWSliderNonLinear))
    return low + (high - low) * t;
  if ((item->sliderFlags & kKWSliderCentred) && low < 0.0 && high > 0.0) {
    // Each side of zero is squared on its own, measured outwards from where zero lies on the
    // track. For -10 to 30 zero lies at 0.25; the fraction 0.625 is halfway along the upper part
    // and gives 30 * 0.25 = 7.5, and 0.125 gives -2.5. The test that the range spans zero keeps
    // both divisors above 0.
    const double zero = -low / (high - low);
    if (t >= zero) {
      const double u = (t - zero) / (1.0 - zero);
      return high * u * u;
    }
    const double u = (zero - t) / zero;
    return low * u * u;
  }
  return low + (high - low) * t * t;
}

// The inverse of SliderValueAtKW, using square roots where that squares. A change to one curve has
// to be made in the other too, or the knob would jump away from the value it has just set.
int32_t SliderPositionOfKW(const KWItem* item, double value) {
  const int32_t steps = SliderStepsKW(item);
  if (steps == 0 || !std::isfinite(value))
    return 0;
  const double low = item->realMin;
  const double high = item->realMax;
  const double v = std::clamp(value, low, high);
  double t = (v - low) / (high - low);
  if (item->sliderFlags & kKWSliderNonLinear) {
    if ((item->sliderFlags & kKWSliderCentred) && low < 0.0 && high > 0.0) {
      const double zero = -low / (high - low);
      // Below zero both v and low are negative, so their quotient is positive and the root is
      // defined. In the range -10 to 30, the value 7.5 gives 0.25 + 0.75 * 0.5 = 0.625, the
      // fraction it came from.
      t = v >= 0.0 ? zero + (1.0 - zero) * std::sqrt(v / high)
                   : zero - zero * std::sqrt(v / low);
    } else {
      t = std::sqrt(t);
    }
  }
  return static_cast<int32_t>(std::lround(t * steps));
}

namespace {

// A slider's unit as text: its character is one of the original platform's single-byte set
// (the degree sign is 0xB0), written here in UTF-8 as every interface text is.
std::string UnitText(const KWItem& item) {
  const auto unit = static_cast<unsigned char>(item.units);
  if (unit <= ' ' || unit == 0x7F)
    return {};
  if (unit < 0x80)
    return std::string(1, static_cast<char>(unit));
  if (unit < 0xA0)
    return {};
  // Characters from 0xA0 up have the same code point in Unicode and take two bytes in UTF-8: 0xB0
  // becomes 0xC2 0xB0. The control characters below were already turned into an empty text.
  return {static_cast<char>(0xC0 | (unit >> 6)), static_cast<char>(0x80 | (unit & 0x3F))};
}

}  // namespace

std::string SliderValueTextKW(const KWItem* item) {
  if (item == nullptr)
    return {};
  // The digits come from a tag of any size and are limited to 0 to 9 here. SliderReadoutWidthKW
  // uses the same limit, so the text and the width reserved for it match.
  const auto digits =
      static_cast<int>(std::clamp<uintptr_t>(item->GetTag(kKWTagDigits, 0), 0, 9));
  return kw::FormatFixedTyped(item->value, digits) + UnitText(*item);
}

// Added to the item's width by RectOf and GetContentWidth but not by ItemAt, so neighbours keep
// clear of the readout while a press on it does not count as one on the slider.
int32_t SliderReadoutWidthKW(const KWItem* item) {
  if (item == nullptr || item->kind != kKWItemSlider || item->step <= 0.0 ||
      !(item->sliderFlags & kKWSliderShowValue))
    return 0;
  // The wider of the range's ends as the readout writes them, so that no value it shows or
  // takes is cut; the room round the text is a field's while the user types.
  constexpr int32_t kFieldRoom = 10;
  const auto digits =
      static_cast<int>(std::clamp<uintptr_t>(item->GetTag(kKWTagDigits, 0), 0, 9));
  int32_t widest = 0;
  for (const double end : {item->realMin, item->realMax}) {
    const std::string text = kw::FormatFixedTyped(end, digits) + UnitText(*item);
    widest = std::max(widest, TextWidthOfKW(text.c_str(), kKWFontStandard));
  }
  return GetStyleMetricKW(kKWMetricGadgetSpacing) + widest + kFieldRoom;
}

bool SliderValueFromTextKW(const KWItem* item, const std::string& text, double* value,
                           std::string* refusal) {
  if (item == nullptr || value == nullptr)
    return false;
  // Trailing blanks are stripped before the unit is looked for, so "45% " still loses its percent
  // sign. The unit may be left out. What remains goes to ReadTypedNumber; if that refuses it,
  // *value is not written and the reason goes into refusal where the caller passed one.
  std::string number = text;
  const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
  while (!number.empty() && blank(static_cast<unsigned char>(number.back())))
    number.pop_back();
  const std::string unit = UnitText(*item);
  if (!unit.empty() && number.size() >= unit.size() &&
      number.compare(number.size() - unit.size(), unit.size(), unit) == 0)
    number.resize(number.size() - unit.size());
  double typed = 0.0;
  const kw::TypedNumberRefusal why = kw::ReadTypedNumber(number, &typed);
  if (why != kw::TypedNumberRefusal::kNone) {
    if (refusal != nullptr)
      *refusal = kw::TypedNumberMessage(number, why);
    return false;
  }
  const double low = item->realMin;
  const double high = std::max(item->realMin, item->realMax);
  if (item->step > 0.0) {
    // A range that starts on a whole step snaps to whole steps from zero, so that a typed 0
    // (or any whole number of steps) is taken exactly, not as a rounding error off the range's
    // start that shows as "-0.00".
    const double steps = low / item->step;
    // With -1 to 1 and a step of 0.1, the start is ten whole steps below zero, so the grid counts
    // from 0. With a start of 0.05 it is not a whole number of steps, so the grid begins there: a
    // typed 0.27 becomes 0.05 + 2 * 0.1 = 0.25.
    const double origin = std::abs(steps - std::round(steps)) < 1e-9 ? 0.0 : low;
    typed = origin + std::round((typed - origin) / item->step) * item->step;
    if (typed == 0.0)
      typed = 0.0;  // no negative zero
  }
  *value = std::clamp(typed, low, high);
  return true;
}

// Follows the target tag to the number field the arrows belong to, in the same palette. The answer
// is null if the id is not found or names something other than an integer or real field, so
// callers can use the result without checking its kind.
KWItem* ArrowsTargetKW(const KWItem* arrows) {
  if (arrows == nullptr || arrows->kind != kKWItemArrows || arrows->palette == nullptr)
    return nullptr;
  const auto id = static_cast<uint32_t>(arrows->GetTag(kKWTagTarget, 0));
  KWItem* field = arrows->palette->FindItem(id);
  return field != nullptr && (field->kind == kKWItemInteger || field->kind == kKWItemReal)
             ? field
             : nullptr;
}

KWItem* FieldArrowsKW(const KWItem* field) {
  if (field == nullptr || field->palette == nullptr)
    return nullptr;
  // The field does not know its arrows, so the palette's items are searched for arrows that aim at
  // it; the first match counts.
  for (const auto& item : field->palette->GetItems())
    if (item->kind == kKWItemArrows && ArrowsTargetKW(item.get()) == field)
      return item.get();
  return nullptr;
}

// One click on the arrows: the new value is worked out from the field, not from the arrows, so
// what the user typed there counts. The field is updated first, then the arrows copy it, and the
// report names the arrows as its source.
void StepArrowsKW(KWItem* arrows, int32_t direction) {
  KWItem* field = ArrowsTargetKW(arrows);
  if (field == nullptr || field->IsDisabled() || arrows->IsDisabled())
    return;
  double value = 0.0;
  if (field->kind == kKWItemInteger) {
    // Whole-number fields move by at least 1, so a step of 0.25 or an unset one still has an
    // effect. At 98 with a step of 5 and a limit of 100, a click up gives 103, held at 100.
    const double step = std::max(1.0, std::round(arrows->step));
    value = field->intValue + direction * step;
    if (field->intMax > field->intMin)
      value = std::clamp(value, static_cast<double>(field->intMin),
                         static_cast<double>(field->intMax));
  } else {
    value = field->value + direction * (arrows->step > 0.0 ? arrows->step : 1.0);
    // A range whose maximum is not above its minimum counts as no limit.
    if (field->realMax > field->realMin)
      value = std::clamp(value, field->realMin, field->realMax);
  }
  SetFieldValue(field, value);
  arrows->value = field->kind == kKWItemInteger ? field->intValue : field->value;
  arrows->intValue = ClampToInt(arrows->value);
  ViewItemChangedKW(arrows);
  InjectGadgetEventKW(arrows, kKWReasonRelease, 0);
}

namespace {
bool ResizeItem(KWItem* item, int32_t width, int32_t height);
}  // namespace

// Moves a splitter bar by dx, widening the items on one side by what those on the other lose, and
// answers the distance really moved. That can be less than asked, or 0, so a caller tracking the
// pointer has to go by the answer.
int32_t MoveSplitterKW(KWItem* splitter, int32_t dx, bool final) {
  if (splitter == nullptr || splitter->kind != kKWItemSplitter || splitter->palette == nullptr)
    return 0;
  KWPalette* palette = splitter->palette;
  std::vector<KWItem*> left;
  std::vector<KWItem*> right;
  std::vector<KWItem*> moved;
  for (const TagItem& tag : splitter->tags) {
    // The same tag may occur several times, one per joined item, so the list is walked entry by
    // entry where GetTag would give a single value. Ids that name no item are skipped.
    std::vector<KWItem*>* side = tag.ti_Tag == kKWTagSplitLeft    ? &left
                                 : tag.ti_Tag == kKWTagSplitRight ? &right
                                 : tag.ti_Tag == kKWTagSplitMove  ? &moved
                                                                  : nullptr;
    if (side != nullptr)
      if (KWItem* item = palette->FindItem(static_cast<uint32_t>(tag.ti_Data)))
        side->push_back(item);
  }
  // Each joined item keeps its least width: the move stops where the first would pass it.
  for (const KWItem* item : left)
    dx = std::max(dx, std::min(0, kKWSplitMinWidth - item->width));
  // With a least width of 40, a left item 60 wide allows no move below -20, and a right item 70
  // wide none above 30. The inner limit of 0 covers items already narrower than the least: they
  // cannot shrink further, but are not forced to grow either.
  for (const KWItem* item : right)
    dx = std::min(dx, std::max(0, item->width - kKWSplitMinWidth));
  if (dx != 0) {
    for (KWItem* item : left)
      ResizeItem(item, item->width + dx, item->height);
    for (KWItem* item : right) {
      // The left edge moves by as much as the width shrinks, so the right edge stays where it was.
      item->left += dx;
      ResizeItem(item, item->width - dx, item->height);
    }
    for (KWItem* item : moved)
      item->left += dx;
    splitter->left += dx;
    // The bar being dragged keeps its widget: the widgets move, none is made anew.
    ViewItemsMovedKW(palette);
    // Sized items start from a cleared picture.
    for (std::vector<KWItem*>* side : {&left, &right})
      for (KWItem* item : *side)
        UpdateItemKW(item);
  }
  // The end of a drag is reported even when the bar did not move, so the owner can close the edit.
  // The splitter's value adds up the distances moved, so it holds the total shift and not a
  // position.
  if (dx != 0 || final) {
    splitter->intValue += dx;
    splitter->value = splitter->intValue;
    InjectGadgetEventKW(splitter, final ? kKWReasonRelease : kKWReasonDrag, 0);
  }
  return dx;
}

// Called for a field whose value was edited. Its arrows take the value over and report it, so an
// owner listening to the arrows hears of typed changes in the same way as of clicks. A field
// without arrows reports nothing here.
void FieldEditedKW(KWItem* field) {
  KWItem* arrows = FieldArrowsKW(field);
  if (arrows == nullptr)
    return;
  arrows->value = field->kind == kKWItemInteger ? field->intValue : field->value;
  arrows->intValue = ClampToInt(arrows->value);
  InjectGadgetEventKW(arrows, kKWReasonRelease, 0);
}

double GetGadgetValueKW(uint32_t id) {
  const KWItem* item = FindItemKW(id);
  return item ? item->value : 0.0;
}

void SetGadgetTextKW(uint32_t id, const char* text) {
  if (KWItem* item = FindItemKW(id)) {
    item->text = text ? text : "";
    ViewItemChangedKW(item);
  }
}

const char* GetGadgetTextKW(uint32_t id) {
  const KWItem* item = FindItemKW(id);
  // The text belongs to the item: the pointer is good until the text is set again or the item
  // goes. Null means there is no such item, an empty string that it has no text.
  return item ? item->text.c_str() : nullptr;
}

void EnableGadgetKW(uint32_t id, int32_t enabled) {
  KWItem* item = FindItemKW(id);
  if (item == nullptr)
    return;
  const uint32_t before = item->flags;
  if (enabled)
    item->flags &= ~kKWItemDisabled;
  else
    item->flags |= kKWItemDisabled;
  // Redrawn only when the flag really changed, so callers may set the same state over and over
  // without extra drawing.
  if (before != item->flags)
    DrawItem(item, true);
}

// A hidden item is passed over by ItemAt and gets no keys, but it still counts in GetContentWidth
// and GetContentHeight, so hiding it does not shrink the palette.
void ShowGadgetKW(uint32_t id, int32_t shown) {
  KWItem* item = FindItemKW(id);
  if (item == nullptr)
    return;
  if (shown)
    item->flags &= ~kKWItemHidden;
  else
    item->flags |= kKWItemHidden;
  ViewItemChangedKW(item);
}

void UpdateGadgetKW(uint32_t id) { UpdateItemKW(FindItemKW(id)); }

void UpdateItemKW(KWItem* item) { DrawItem(item, false); }

void RefreshUIKW() {
  // A copy: a gadget's drawing may open or close palettes.
  // Sub-palettes (a dialog's pages) are not open palettes of their own; they take the pens
  // with their host.
  std::vector<KWPalette*> palettes = GetOpenPalettesKW();
  // Walked by index because the list grows during the loop: sub-palettes added at the end are
  // visited in turn, which brings in their own sub-palettes too. The search keeps one already
  // listed from being added twice.
  for (size_t i = 0; i < palettes.size(); ++i)
    for (KWPalette* sub : palettes[i]->subPalettes)
      if (std::find(palettes.begin(), palettes.end(), sub) == palettes.end())
        palettes.push_back(sub);
  for (KWPalette* palette : palettes) {
    ViewPaletteColoursChangedKW(palette);
    for (const std::unique_ptr<KWItem>& item : palette->GetItems())
      DrawItem(item.get(), true);
  }
}

void SetScrollerKW(uint32_t id, int32_t minimum, int32_t maximum, int32_t page,
                   int32_t position) {
  KWItem* item = FindItemKW(id);
  if (item == nullptr)
    return;
  item->intMin = minimum;
  // A maximum below the minimum is raised to it, which keeps the clamp below valid. The position
  // may go right up to the maximum; unlike the scroll bars in ModifyItemKW, the page is not taken
  // off.
  item->intMax = std::max(minimum, maximum);
  item->page = std::max(page, 0);
  item->intValue = std::clamp(position, item->intMin, item->intMax);
  item->value = item->intValue;
  ViewItemChangedKW(item);
}

void SetScrollerMarkerKW(uint32_t id, int32_t marker) {
  KWItem* item = FindItemKW(id);
  if (item == nullptr)
    return;
  item->marker = marker;
  ViewItemChangedKW(item);
}

int32_t GetScrollerMarkerKW(uint32_t id) {
  const KWItem* item = FindItemKW(id);
  return item != nullptr ? item->marker : -1;
}

void InjectScrollerMarkerKW(KWItem* item, int32_t marker, bool final) {
  if (item == nullptr || item->palette == nullptr)
    return;
  // The marker is held within the scroller's range, and the report carries the marker reason
  // beside drag or release, so the owner can tell it from a move of the scroller itself.
  item->marker = std::clamp(marker, item->intMin, std::max(item->intMin, item->intMax));
  ViewItemChangedKW(item);
  Report(item->palette, item, kKWReasonMarker | (final ? kKWReasonRelease : kKWReasonDrag), 0);
}

void AttachGadgetMenuKW(uint32_t id, KWMenu* menu) {
  if (KWItem* item = FindItemKW(id))
    item->menu = menu;
}

void ModifyItemKW(uint32_t id, uint32_t tag, uintptr_t data) {
  KWItem* item = FindItemKW(id);
  if (item == nullptr)
    return;
  switch (tag) {
    case kKWTagItemList: {
      item->choices.clear();
      if (const auto* list = reinterpret_cast<const KWCList*>(data))
        for (KWCMinNode* node = list->GetHead(); node != nullptr; node = node->GetNext()) {
          // A node that is not a text node gives an empty choice instead of being skipped, so the
          // choices keep the same index as the nodes.
          const auto* named = dynamic_cast<const KWCTextNode*>(node);
          item->choices.push_back(named ? named->text : std::string());
        }
      break;
    }
    case kKWTagItemNames: {
      item->choices.clear();
      if (const auto* names = reinterpret_cast<const char*>(data))
        item->choices = SplitItemNamesKW(names);
      break;
    }
    case kKWTagItalic: item->italic = data != 0 ? 1 : 0; break;
    case kKWTagUser: item->user = data; break;
    case kKWTagCursor: item->cursor = static_cast<uint32_t>(data); break;
    case kKWTagHScrollBar:
    case kKWTagVScrollBar: {
      KWScrollBarAttr& bar = tag == kKWTagHScrollBar ? item->hScroll : item->vScroll;
      if (const auto* attr = reinterpret_cast<const KWScrollBarAttr*>(data)) {
        bar = *attr;
        // The order matters, as each limit uses the one before: the maximum first, then the page,
        // then the position. With a range of 0 to 100, a page of 30 and a position of 90, the bar
        // ends at 70, where the last page begins. Null data resets the bar to its defaults.
        bar.maximum = std::max(bar.maximum, bar.minimum);
        bar.page = std::clamp(bar.page, 0, bar.maximum - bar.minimum);
        bar.position = std::clamp(bar.position, bar.minimum, bar.maximum - bar.page);
        bar.shown = true;
      } else {
        bar = KWScrollBarAttr{};
      }
      break;
    }
    default: item->SetTag(tag, data); break;
  }
  ViewItemChangedKW(item);
}

void DisplayProxyBitmapKW(uint32_t id, const KWNativeBitmap* bitmap) {
  KWItem* item = FindItemKW(id);
  if (item == nullptr || item->bitmap == nullptr)
    return;
  KWCDrawInfo info(item->bitmap);
  // Cleared first, so that a smaller picture leaves no remains of the one before it; a null bitmap
  // leaves the item blank.
  info.FillRect(0, 0, info.GetWidth(), info.GetHeight(), KWPen(kKWPenWindowBackground));
  if (bitmap != nullptr)
    info.CopyBitmap(bitmap, 0, 0);
  ViewItemChangedKW(item);
}

void* GetCustomStructKW(uint32_t id) {
  const KWItem* item = FindItemKW(id);
  return item ? item->customData : nullptr;
}

void SetItemExclusionRangeKW(uint32_t first, uint32_t last) {
  KWPalette* palette = Target();
  if (palette == nullptr)
    return;
  // The range is written into the items that exist now, so the radio buttons have to be added
  // before this is called. A button added later belongs to no range.
  for (const auto& item : palette->GetItems())
    if (item->id >= first && item->id <= last) {
      item->exclusionFirst = first;
      item->exclusionLast = last;
    }
}

int32_t SetCustomStateKW(uint32_t id, int32_t kind, uintptr_t value) {
  KWItem* item = FindItemKW(id);
  if (item == nullptr || item->customFunc == nullptr)
    return 0;
  KWCustomState state{kind, value};
  KWCustomEvent event;
  event.code = kKWCustomSetState;
  event.state = &state;
  SendCustomEventKW(item, &event);
  // The handler says through the event's changed member whether the new state shows. Only then is
  // the item redrawn whole, and the same value is the answer to the caller.
  if (event.changed)
    DrawItem(item, true);
  return event.changed;
}

// The central path for events to an item's custom function: it fills in item and palette, calls
// the handler, then refreshes the view and passes on a report the handler asked for. An item that
// has no handler and is no label answers 1, meaning accepted.
int32_t SendCustomEventKW(KWItem* item, KWCustomEvent* event) {
  if (item == nullptr || event == nullptr)
    return 0;
  event->item = item;
  event->palette = item->palette;
  KWPalette* palette = item->palette;
  int32_t result = 1;
  // The handler may close the palette or build its items anew (a double click that confirms a
  // dialog): the record stays until the event is over, and a gone item is not touched again.
  std::optional<KWPaletteEventScope> scope;
  if (palette != nullptr)
    scope.emplace();
  if (item->customFunc != nullptr)
    result = item->customFunc(event);
  else if (item->kind == kKWItemLabel)
    result = KWLib_LabelCustomFunc(event);
  // The item is looked for by its pointer alone, without being read, because the handler may have
  // deleted it.
  const bool itemLives =
      palette == nullptr || std::any_of(palette->GetItems().begin(), palette->GetItems().end(),
                                        [item](const auto& each) { return each.get() == item; });
  scope.reset();
  // While AddItem is still creating an item it is not in the palette's list, so its create, size
  // query and first sized events end here too: no view update and no report follow them.
  if (!itemLives)
    return result;
  // Drawing codes and pointer codes may have drawn into the item's bitmap.
  if (event->code >= kKWCustomDraw && event->code <= kKWCustomTick)
    ViewItemChangedKW(item);
  if (event->replyKind == kKWReplyGadgetEvent) {
    // The handler may name another item as the source of the report; otherwise the item that got
    // the event is reported.
    KWItem* reported = event->replyItem ? event->replyItem : item;
    Report(reported->palette ? reported->palette : item->palette, reported, event->reason,
           event->modifiers);
  }
  return result;
}

namespace {

void SendPointer(KWItem* item, uint16_t code, int32_t x, int32_t y, int32_t dx, int32_t dy,
                 uint32_t modifiers) {
  KWCustomEvent event;
  event.code = code;
  event.modifiers = modifiers;
  // Handlers get positions relative to their item: a pointer at 130 over an item starting at 100
  // arrives as 30. During a drag the value may be negative or beyond the item's size.
  event.x = x - item->left;
  event.y = y - item->top;
  event.dx = dx;
  event.dy = dy;
  SendCustomEventKW(item, &event);
}

// Standard gadgets: what a press does to their state, and whether it reports at once.
void PressStandard(KWPalette* palette, KWItem* item, uint32_t modifiers) {
  switch (item->kind) {
    case kKWItemToggle:
    case kKWItemCheck:
      // Toggles, check boxes, radio buttons and cycles change and report at the press, with a
      // release reason. They do not set pressed, so the real release that follows reports nothing
      // more.
      item->intValue = item->intValue ? 0 : 1;
      item->value = item->intValue;
      Report(palette, item, kKWReasonRelease, modifiers);
      break;
    case kKWItemRadio: {
      // SetGadgetStateKW works on the current palette, which need not be the one clicked, so it is
      // switched for the call and put back before the owner is told.
      KWPalette* saved = SetCurrentPaletteKW(palette);
      SetGadgetStateKW(item->id, 1);
      SetCurrentPaletteKW(saved);
      Report(palette, item, kKWReasonRelease, modifiers);
      break;
    }
    case kKWItemCycle: {
      const int32_t n = static_cast<int32_t>(item->choices.size());
      if (n > 0) {
        const int32_t step = (modifiers & kKWQualShift) ? -1 : 1;
        // States run from 1 to n and wrap at both ends; adding n keeps the remainder from going
        // negative. With three choices, 3 goes on to (2 + 1 + 3) % 3 + 1 = 1, and Shift takes 1
        // back to (0 - 1 + 3) % 3 + 1 = 3.
        item->intValue = ((std::max(item->intValue, 1) - 1 + step + n) % n) + 1;
        item->value = item->intValue;
      }
      Report(palette, item, kKWReasonRelease, modifiers);
      break;
    }
    default:
      // Buttons and other plain kinds are only marked as held down here; the release decides
      // whether that was a click.
      item->pressed = 1;
      break;
  }
  ViewItemChangedKW(item);
}

// A slider's value at palette x `x`: its range spread over its width.
void SetSliderFromPointer(KWItem* item, int32_t x) {
  // The last pixel counts as the full range: for a slider at 10 with width 101, x 60 gives 0.5 and
  // x 110 gives 1. The width has to be above 1 to avoid dividing by zero, which the callers check.
  const double t = std::clamp((x - item->left) / double(item->width - 1), 0.0, 1.0);
  if (item->step > 0.0) {
    const int32_t steps = SliderStepsKW(item);
    item->value = SliderValueAtKW(item, static_cast<int32_t>(std::lround(t * steps)));
    item->intValue = ClampToInt(std::round(item->value));
    return;
  }
  // The span is taken in double, since the difference of two int limits may not fit an int.
  item->intValue = item->intMin + static_cast<int32_t>(std::lround(
                                      t * (static_cast<double>(item->intMax) - item->intMin)));
  item->value = item->intValue;
}

// A pointer event over no item goes to the palette itself.
void SendPaletteMouse(KWPalette* palette, int32_t type, int32_t x, int32_t y,
                      uint32_t modifiers) {
  KWPaletteEvent event;
  event.type = type;
  event.x = x;
  event.y = y;
  event.modifiers = modifiers;
  palette->Send(event);
}

// The counterpart of SendPointer for items with an event function. It goes through
// SendItemEventKW, so no view update and no report follow the call.
void SendItemPointer(KWItem* item, uint16_t code, int32_t x, int32_t y, int32_t dx, int32_t dy,
                     uint32_t modifiers) {
  KWCustomEvent event;
  event.code = code;
  event.modifiers = modifiers;
  event.x = x - item->left;
  event.y = y - item->top;
  event.dx = dx;
  event.dy = dy;
  SendItemEventKW(item, &event);
}

// A move with no button held: enter and leave for items with an event function, the move to
// the item under the pointer, to a custom item that asks for such moves, or to the palette
// over neither.
void Hover(KWPalette* palette, int32_t x, int32_t y, uint32_t modifiers) {
  KWPalette::Pointer& p = palette->pointer;
  KWItem* over = palette->ItemAt(x, y);
  KWItem* follower = nullptr;
  // An item with an event function gets its moves through that and is not a follower. A custom
  // item has to ask for moves without a button by its hover flag; without it the move goes to the
  // palette.
  if (over != nullptr && over->eventFunc == nullptr && over->customFunc != nullptr &&
      (over->flags & kKWItemHoverMoves) != 0 && !over->IsDisabled())
    follower = over;
  if (over != nullptr && (over->eventFunc == nullptr || over->IsDisabled()))
    over = nullptr;
  const int32_t dx = x - p.lastX;
  const int32_t dy = y - p.lastY;
  p.lastX = x;
  p.lastY = y;
  // The new hover item is stored before the leave event goes out, so a handler that looks at the
  // palette or sends input sees the present state. It is compared again before the enter event,
  // because the leave handler may have removed the item.
  if (over != p.hover) {
    KWItem* left = p.hover;
    p.hover = over;
    if (left != nullptr)
      SendItemPointer(left, kKWItemLeave, x, y, 0, 0, modifiers);
    if (over != nullptr && palette->pointer.hover == over)
      SendItemPointer(over, kKWItemEnter, x, y, 0, 0, modifiers);
  }
  if (follower != nullptr) {
    SendPointer(follower, kKWCustomDrag, x, y, dx, dy, modifiers);
    return;
  }
  if (over == nullptr) {
    SendPaletteMouse(palette, kKWPalMouseMove, x, y, modifiers);
    return;
  }
  if (palette->pointer.hover == over)
    SendItemPointer(over, kKWItemMouseMove, x, y, dx, dy, modifiers);
}

void DeliverQueuedMove(KWPalette* palette) {
  auto found = std::find_if(gQueuedMoves.begin(), gQueuedMoves.end(),
                            [palette](const QueuedMove& m) { return m.palette == palette; });
  if (found == gQueuedMoves.end())
    return;
  // Copied and taken off the queue before delivery. If it stayed, a handler that waits for the
  // move queue to empty would find its own move there.
  const QueuedMove move = *found;
  gQueuedMoves.erase(found);
  InjectPointerKW(move.palette, kKWPointerMove, move.x, move.y, move.modifiers);
}

}  // namespace

void SetItemEventFuncKW(KWItem* item, KWCustomFunc func, void* user) {
  if (item == nullptr)
    return;
  item->eventFunc = func;
  // Taking the function away also clears the user pointer, so the item keeps no reference to a
  // former owner.
  item->eventUser = func != nullptr ? user : nullptr;
  ViewItemChangedKW(item);
}

void SetItemHoverMovesKW(KWItem* item, int32_t follows) {
  if (item == nullptr)
    return;
  if (follows != 0)
    item->flags |= kKWItemHoverMoves;
  else
    item->flags &= ~kKWItemHoverMoves;
  ViewItemChangedKW(item);
}

void SetItemCursorKW(KWItem* item, uint32_t cursor) {
  if (item == nullptr || item->cursor == cursor)
    return;
  item->cursor = cursor;
  ViewItemChangedKW(item);
}

int32_t SendItemEventKW(KWItem* item, KWCustomEvent* event) {
  if (item == nullptr || event == nullptr || item->eventFunc == nullptr)
    return 0;
  event->item = item;
  event->palette = item->palette;
  return item->eventFunc(event);
}

// Sends a code to the items with an event function, going through the members of a group first.
// The lists are copied because handlers may change them while the walk goes on; an item must still
// exist when its turn comes.
void SendWindowItemEventsKW(KWPalette* palette, uint16_t code) {
  if (palette == nullptr)
    return;
  for (KWPalette* member : std::vector<KWPalette*>(palette->members))
    SendWindowItemEventsKW(member, code);
  std::vector<KWItem*> items;
  for (const auto& item : palette->GetItems())
    if (item->eventFunc != nullptr)
      items.push_back(item.get());
  for (KWItem* item : items) {
    KWCustomEvent event;
    event.code = code;
    SendItemEventKW(item, &event);
  }
}

void QueuePointerMoveKW(KWPalette* palette, int32_t x, int32_t y, uint32_t modifiers) {
  if (palette == nullptr)
    return;
  // A waiting move is replaced in place, so the palette keeps its turn in the queue while the
  // position becomes the latest one.
  for (QueuedMove& move : gQueuedMoves)
    if (move.palette == palette) {
      move = QueuedMove{palette, x, y, modifiers};
      return;
    }
  gQueuedMoves.push_back(QueuedMove{palette, x, y, modifiers});
}

void DeliverQueuedPointerMovesKW() {
  // The event loop calls it: each palette's move is the user's input, stopped on its own by an
  // internal error (the move is off the queue before it is delivered).
  while (!gQueuedMoves.empty()) {
    KWPalette* palette = gQueuedMoves.front().palette;
    RunCommandAtBoundaryKW(
        [palette] { return PaletteCommandNameKW(palette, palette->pointer.pressed); },
        [palette] { DeliverQueuedMove(palette); });
  }
}

int32_t MouseEventsQueuedKW() { return gQueuedMoves.empty() ? 0 : 1; }

void InjectPointerLeaveKW(KWPalette* palette) {
  // While a button is held the pressed item goes on getting the pointer, so leaving the palette
  // then is no leave event. The hover pointer is cleared before sending, which keeps the event
  // from going out twice.
  if (palette == nullptr || palette->pointer.pressed != nullptr || palette->pointer.hover == nullptr)
    return;
  KWItem* left = palette->pointer.hover;
  palette->pointer.hover = nullptr;
  SendItemPointer(left, kKWItemLeave, palette->pointer.lastX, palette->pointer.lastY, 0, 0, 0);
}

void InjectWheelKW(KWPalette* palette, int32_t x, int32_t y, double stepX, double stepY,
                   uint32_t modifiers) {
  if (palette == nullptr || !std::isfinite(stepX) || !std::isfinite(stepY))
    return;
  KWItem* item = palette->ItemAt(x, y);
  // The wheel goes to the item under the pointer, pressed or not. Over no item, or over a disabled
  // one, it is dropped and does not go to the palette.
  if (item == nullptr || item->IsDisabled())
    return;
  KWCustomEvent event;
  event.code = kKWItemWheel;
  event.modifiers = modifiers;
  event.x = x - item->left;
  event.y = y - item->top;
  event.stepX = stepX;
  event.stepY = stepY;
  // The event function comes before the custom function; an item with both gets the wheel through
  // the first alone.
  if (item->eventFunc != nullptr)
    SendItemEventKW(item, &event);
  else if (item->customFunc != nullptr)
    SendCustomEventKW(item, &event);
}

void InjectScrollKW(KWItem* item, bool vertical, int32_t position) {
  if (item == nullptr || item->IsDisabled())
    return;
  KWScrollBarAttr& bar = vertical ? item->vScroll : item->hScroll;
  if (!bar.shown)
    return;
  // The last position is one page short of the maximum. The event then carries the positions of
  // both bars, x for the horizontal and y for the vertical, whichever one moved, so a handler can
  // take them over as they are.
  bar.position = std::clamp(position, bar.minimum, std::max(bar.minimum, bar.maximum - bar.page));
  KWCustomEvent event;
  event.code = kKWCustomScroll;
  event.x = item->hScroll.position;
  event.y = item->vScroll.position;
  if (item->customFunc != nullptr)
    SendCustomEventKW(item, &event);
}

namespace {

// SizeItemKW without telling the view.
bool ResizeItem(KWItem* item, int32_t width, int32_t height) {
  if (item == nullptr || width < 1 || height < 1)
    return false;
  if (HasBitmap(item)) {
    // The new bitmap is made before the old one is freed, so if memory runs out the item keeps its
    // old picture and size.
    KWNativeBitmap* bitmap = AllocNativeBitmapKW(32, width, height);
    if (bitmap == nullptr)
      return 0;
    FreeNativeBitmapKW(item->bitmap);
    item->bitmap = bitmap;
  }
  // Size and bitmap are both in place before the sized events go out, because handlers lay out and
  // draw by them.
  item->width = width;
  item->height = height;
  if (item->customFunc != nullptr)
    CallCustom(item, kKWCustomSized);
  if (item->eventFunc != nullptr) {
    KWCustomEvent event;
    event.code = kKWItemSized;
    SendItemEventKW(item, &event);
  }
  return true;
}

}  // namespace

int32_t SizeItemKW(KWItem* item, int32_t width, int32_t height) {
  if (!ResizeItem(item, width, height))
    return 0;
  if (item->palette != nullptr)
    ViewPaletteChangedKW(item->palette);
  return 1;
}

void SetPaletteTitleKW(KWPalette* palette, const char* title) {
  if (palette == nullptr)
    return;
  palette->title = title ? title : "";
  // A member of a group has no window of its own, so it is the group that is shown again.
  if (palette->displayed)
    ViewShowPaletteKW(palette->group ? palette->group : palette);
}

void ResizePaletteKW(KWPalette* palette, int32_t width, int32_t height) {
  if (palette == nullptr)
    return;
  palette->frame.width = std::max(width, 1);
  palette->frame.height = std::max(height, 1);
  if (palette->displayed)
    ViewShowPaletteKW(palette->group ? palette->group : palette);
}

// Turns a press, move or release at palette coordinates into events. The item pressed holds the
// pointer until the release, wherever it goes. An event function takes precedence over a custom
// function, which takes precedence over the built-in behaviour; a pointer over no item goes to the
// palette.
void InjectPointerKW(KWPalette* palette, int32_t action, int32_t x, int32_t y,
                     uint32_t modifiers) {
  if (palette == nullptr)
    return;
  KWPalette::Pointer& p = palette->pointer;
  switch (action) {
    case kKWPointerPress: {
      // A move still waiting happened before this press. Delivering it now keeps the order, so
      // that hover state and last position are up to date when the press is handled.
      DeliverQueuedMove(palette);
      KWItem* item = palette->ItemAt(x, y);
      if (item == nullptr) {
        SendPaletteMouse(palette, kKWPalMouseDown, x, y, modifiers);
        return;
      }
      if (item->IsDisabled())
        return;
      // The press is recorded before any handler runs. If the handler removes the item, RemoveItem
      // finds it here and clears it. The hover item is carried over, as a press does not end it.
      p = KWPalette::Pointer{item, x, y, x, y, false, true, (modifiers & kKWQualRight) != 0,
                             p.hover, modifiers};
      // Keys follow the press: an item that takes keys gets them from now on, and a press on any
      // other enabled item hands them back to the palette.
      palette->keyItem = (item->flags & kKWItemTakesKeys) != 0 ? item : nullptr;
      if (item->eventFunc != nullptr) {
        SendItemPointer(item, kKWItemMouseDown, x, y, 0, 0, modifiers);
        return;
      }
      // A double click arrives as a press carrying kKWQualDoubleClick.
      if (item->customFunc != nullptr || IsCustomKind(item->kind)) {
        SendPointer(item, kKWCustomPress, x, y, 0, 0, modifiers);
      } else if (item->kind == kKWItemSlider && item->width > 1) {
        // A slider jumps to the press and reports it, so that its owner can treat the press,
        // the drags and the release as one edit.
        item->pressed = 1;
        SetSliderFromPointer(item, x);
        Report(palette, item, kKWReasonPress, modifiers);
        ViewItemChangedKW(item);
      } else {
        PressStandard(palette, item, modifiers);
      }
      return;
    }
    case kKWPointerMove: {
      KWItem* item = p.pressed;
      if (item == nullptr) {
        Hover(palette, x, y, modifiers);
        return;
      }
      const int32_t dx = x - p.lastX;
      const int32_t dy = y - p.lastY;
      p.lastX = x;
      p.lastY = y;
      p.modifiers = modifiers;
      // Once set, this stays for the rest of the drag: a pointer that returns to where it was
      // pressed still counts as moved, which keeps a right drag from opening a menu.
      if (x != p.pressX || y != p.pressY)
        p.moved = true;
      const uint32_t mods = modifiers | (p.moved ? kKWQualMoved : 0u);
      const bool inside = x >= item->left && y >= item->top && x < item->left + item->width &&
                          y < item->top + item->height;
      if (item->eventFunc != nullptr) {
        if (inside != p.inside) {
          p.inside = inside;
          SendItemPointer(item, inside ? kKWItemEnter : kKWItemLeave, x, y, 0, 0, mods);
          // The enter or leave handler may have removed the item, which clears pointer.pressed, so
          // this is checked before the item is used again.
          if (palette->pointer.pressed != item)
            return;
        }
        if (dx != 0 || dy != 0)
          SendItemPointer(item, kKWItemMouseMove, x, y, dx, dy, mods);
        return;
      }
      const bool custom = item->customFunc != nullptr || IsCustomKind(item->kind);
      if (inside != p.inside) {
        p.inside = inside;
        if (custom)
          SendPointer(item, inside ? kKWCustomEnter : kKWCustomLeave, x, y, 0, 0, mods);
      }
      if (custom && (dx != 0 || dy != 0))
        SendPointer(item, kKWCustomDrag, x, y, dx, dy, mods);
      // A slider follows the pointer even outside its box; SetSliderFromPointer holds the value at
      // the nearer end.
      if (!custom && item->kind == kKWItemSlider && item->width > 1) {
        SetSliderFromPointer(item, x);
        Report(palette, item, kKWReasonDrag, mods);
        ViewItemChangedKW(item);
      }
      return;
    }
    case kKWPointerRelease: {
      DeliverQueuedMove(palette);
      KWItem* item = p.pressed;
      if (item == nullptr) {
        SendPaletteMouse(palette, kKWPalMouseUp, x, y, modifiers);
        return;
      }
      if (x != p.pressX || y != p.pressY)
        p.moved = true;
      const uint32_t mods = modifiers | (p.moved ? kKWQualMoved : 0u);
      const bool inside = x >= item->left && y >= item->top && x < item->left + item->width &&
                          y < item->top + item->height;
      // The press is over before the handler runs, so input arriving while it works, for example
      // from a dialog it opens, is not taken as part of this drag.
      p.pressed = nullptr;
      if (item->eventFunc != nullptr) {
        // A right click that did not move asks for the item's contextual menu once the
        // release is handled; a right drag was the item's own (a temporary pan).
        const bool menu = p.right && !p.moved;
        KWPalette* owner = item->palette;
        SendItemPointer(item, kKWItemMouseUp, x, y, 0, 0, mods);
        // ItemAt answers from the items that exist now, so comparing it with the old pointer shows
        // whether the item survived its release handler and still lies under the pointer, without
        // reading it first.
        if (menu && owner != nullptr && owner->ItemAt(x, y) == item)
          SendItemPointer(item, kKWItemContextMenu, x, y, 0, 0, mods);
        return;
      }
      if (item->customFunc != nullptr || IsCustomKind(item->kind)) {
        // As for items with an event function: a right click that did not move asks for the
        // gadget's contextual menu once the release is handled.
        const bool menu = p.right && !p.moved;
        KWPalette* owner = item->palette;
        // Cleared before the release and read and cleared after it, so a request to skip the menu
        // counts for this release alone.
        gIgnoreContextMenu = false;
        SendPointer(item, kKWCustomRelease, x, y, 0, 0, mods);
        const bool ignored = std::exchange(gIgnoreContextMenu, false);
        if (menu && !ignored && owner != nullptr && owner->ItemAt(x, y) == item)
          SendPointer(item, kKWCustomContextMenu, x, y, 0, 0, mods);
        return;
      }
      if (item->pressed) {
        item->pressed = 0;
        ViewItemChangedKW(item);
        // A button let go outside its box is a click taken back and reports nothing. A slider
        // reports wherever it is let go, since its owner needs the end of the edit.
        if (inside || item->kind == kKWItemSlider)
          Report(palette, item, kKWReasonRelease, mods);
      }
      return;
    }
    default:
      return;
  }
}

int32_t InjectKeyKW(KWPalette* palette, int32_t key, uint32_t character, uint32_t modifiers) {
  if (palette == nullptr)
    return 0;
  KWItem* focus = palette->keyItem;
  // The item that took the keys is asked first, unless it is disabled or hidden by now. The event
  // carries the key code in x and the character in y. If its handler answers 0, the key goes on to
  // the palette's routine.
  if (focus != nullptr && focus->customFunc != nullptr && !focus->IsDisabled() &&
      (focus->flags & kKWItemHidden) == 0) {
    KWCustomEvent keyEvent;
    keyEvent.code = kKWCustomKey;
    keyEvent.x = key;
    keyEvent.y = static_cast<int32_t>(character);
    keyEvent.modifiers = modifiers;
    if (SendCustomEventKW(focus, &keyEvent) != 0)
      return 1;
  }
  KWPaletteEvent event;
  event.type = kKWPalKey;
  event.key = key;
  event.character = character;
  event.modifiers = modifiers;
  return palette->Send(event) != 0 ? 1 : 0;
}

void InjectGadgetTickKW(KWPalette* palette) {
  if (palette == nullptr)
    return;
  // Ticks go to the custom item held down and repeat the last pointer position with no movement,
  // so that it can go on scrolling or stepping while the pointer rests.
  const KWPalette::Pointer& p = palette->pointer;
  KWItem* item = p.pressed;
  if (item == nullptr || item->eventFunc != nullptr ||
      (item->customFunc == nullptr && !IsCustomKind(item->kind)))
    return;
  SendPointer(item, kKWCustomTick, p.lastX, p.lastY, 0, 0,
              p.modifiers | (p.moved ? kKWQualMoved : 0u));
}

int32_t InfiniteMouseMovesKW(int32_t on) {
  const int32_t previous = gInfiniteMoves;
  gInfiniteMoves = on ? 1 : 0;
  return previous;
}

int32_t GetInfiniteMouseMovesKW() { return gInfiniteMoves; }

// The flag works only from within a custom release handler: InjectPointerKW clears it just before
// sending the release and reads it right after.
void IgnoreContextualMenuEventKW() { gIgnoreContextMenu = true; }

uint32_t InputQualifiersKW(uint32_t buttons, uint32_t keyModifiers, bool doubleClick,
                           bool moved) {
  // The table of the toolkit's terms and our bits.
  struct Entry {
    uint32_t from;
    uint32_t to;
  };
  static constexpr Entry kButtons[] = {{0x1, kKWQualLeft}, {0x2, kKWQualRight},
                                       {0x4, kKWQualMiddle}};
  static constexpr Entry kKeys[] = {{0x0001 /* shift */, kKWQualShift},
                                    {0x0002 /* control */, kKWQualControl},
                                    {0x0004 /* alt */, kKWQualAlt}};
  uint32_t bits = 0;
  for (const Entry& e : kButtons)
    if (buttons & e.from)
      bits |= e.to;
  for (const Entry& e : kKeys)
    if (keyModifiers & e.from)
      bits |= e.to;
  if (doubleClick)
    bits |= kKWQualDoubleClick;
  if (moved)
    bits |= kKWQualMoved;
  // Control with the left button counts as a context click, just like the right button. Buttons
  // 0x1 with key modifiers 0x0002 therefore give the left, control and context bits together.
  if ((buttons & 0x2) || ((buttons & 0x1) && (keyModifiers & 0x0002)))
    bits |= kKWQualContext;
  return bits;
}

KWNativeBitmap* GrabPaletteKW(KWPalette* palette) { return ViewGrabPaletteKW(palette); }

int32_t GetItemPointerKW(KWItem* item, int32_t* x, int32_t* y) {
  int32_t px = 0;
  int32_t py = 0;
  // The outputs are written only on success, and either may be null if the caller does not need
  // it.
  if (ViewItemPointerKW(item, &px, &py) == 0)
    return 0;
  if (x != nullptr)
    *x = px;
  if (y != nullptr)
    *y = py;
  return 1;
}

int32_t SetItemPointerKW(KWItem* item, int32_t x, int32_t y) {
  return ViewMoveItemPointerKW(item, x, y);
}

bool IsPaletteWindowShownKW(KWPalette* palette) {
  if (palette == nullptr)
    return false;
  KWPalette* top = palette->group ? palette->group : palette;
  // A negative answer means that the view cannot tell, for example as there is no window; the
  // record's own flag then decides. A group's member is judged by the group, which owns the
  // window.
  const int32_t shown = ViewWindowShownKW(top);
  if (shown >= 0)
    return shown != 0;
  return top->displayed;
}

int32_t CountShownTabsKW(KWPalette* group) {
  if (group == nullptr)
    return 0;
  const int32_t shown = ViewShownTabsKW(group);
  if (shown >= 0)
    return shown;
  return static_cast<int32_t>(std::count_if(group->members.begin(), group->members.end(),
                                            [](const KWPalette* m) { return !m->tabHidden; }));
}

std::string PaletteCommandNameKW(const KWPalette* palette, const KWItem* item) {
  if (palette == nullptr && item != nullptr)
    palette = item->palette;
  std::string title;
  if (palette != nullptr) {
    // A group's member is known by its tab in the group's window.
    title = !palette->title.empty() ? palette->title : palette->name;
    if (title.empty() && palette->group != nullptr)
      title = !palette->group->title.empty() ? palette->group->title : palette->group->name;
  }
  if (title.empty())
    title = "a palette";
  if (item == nullptr || item->label.empty())
    return title;
  return "\"" + item->label + "\" in " + title;
}

void InjectGadgetEventKW(KWItem* item, uint32_t reason, uint32_t modifiers) {
  if (item == nullptr || item->palette == nullptr)
    return;
  Report(item->palette, item, reason, modifiers);
}

void InjectGadgetDropKW(KWItem* item, int32_t x, int32_t y, uint32_t modifiers) {
  // Only items flagged as draggable out report a drop. The position is passed on as given, not
  // made relative to the item.
  if (item == nullptr || item->palette == nullptr || (item->flags & kKWItemDragsOut) == 0)
    return;
  KWPaletteEvent event;
  event.type = kKWPalGadget;
  event.palette = item->palette;
  event.item = item;
  event.reason = kKWReasonDrop;
  event.modifiers = modifiers;
  event.x = x;
  event.y = y;
  item->palette->Send(event);
}

void InjectAskCloseKW(KWPalette* palette) {
  if (palette == nullptr)
    return;
  // A group asks its current tab's owner; a palette on its own asks its owner.
  KWPalette* target = palette->isGroup && palette->currentTab ? palette->currentTab : palette;
  // This only puts the question to the owner's routine. Nothing is closed here, and the routine's
  // answer is not used.
  KWPaletteEvent event;
  event.type = kKWPalAskClose;
  target->Send(event);
}

void InjectPageSizedKW(KWPalette* palette, int32_t width, int32_t height) {
  if (palette == nullptr || !palette->displayed)
    return;
  KWPaletteEvent event;
  event.type = kKWPalPageSized;
  event.x = width;
  event.y = height;
  palette->Send(event);
}

void InjectActivationKW(KWPalette* palette, bool active) {
  if (palette == nullptr || !palette->displayed)
    return;
  KWPaletteEvent event;
  event.type = active ? kKWPalActivate : kKWPalDeactivate;
  palette->Send(event);
  // A group passes activation on to its current tab, after its own routine has run. The tab is
  // looked up at that point, so a tab changed by the routine is the one told.
  if (palette->isGroup && palette->currentTab != nullptr && palette->currentTab->displayed) {
    KWPaletteEvent member;
    member.type = event.type;
    palette->currentTab->Send(member);
  }
}

void InjectTabKW(KWPalette* member) {
  if (member == nullptr || member->group == nullptr)
    return;
  KWPalette* group = member->group;
  KWPalette* previous = group->currentTab;
  if (previous == member)
    return;
  // The new tab is stored before either event goes out, so both routines already see it as
  // current. The old tab is told first, so it can put its state away before the new one takes
  // over, and the group's window is brought up to date last.
  group->currentTab = member;
  if (previous != nullptr) {
    KWPaletteEvent out;
    out.type = kKWPalTabDeactivate;
    previous->Send(out);
  }
  KWPaletteEvent in;
  in.type = kKWPalTabActivate;
  member->Send(in);
  ViewShowPaletteKW(group);
}
