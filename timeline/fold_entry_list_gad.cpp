/*
 * Draws the unfolded entries of a fold-entry tree as a scrolling list of equally high rows and
 * tells which part of a row lies under a point. The manager holds the tree, its folding and its
 * selection; the gadget adds the top row, the horizontal offset and the number of rows that fit.
 * GetLineInfo turns these into the columns of one row, and drawing, hit testing and width
 * measuring all use it, so a layout change there reaches all three. A redraw paints an off-screen
 * bitmap in a fixed order (rows, hierarchy lines, view markers, marquee), then copies it to the
 * item. OnCreate has to run before that, since it derives the visible rows from the gadget's
 * height. The gadget also owns the pending quick pick.
 */
#include "timeline/fold_entry_list_gad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "core/class_id.h"
#include "core/services.h"
#include "display/line_drawing.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/csv_item.h"
#include "platform/kw/key_section.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/typed_number.h"
#include "platform/kw/time_value.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "timeline/action_handler.h"
#include "timeline/quick_pick_context.h"
#include "viewer/input_context.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

// The item carries a list that draws every pixel of itself.
constexpr uint32_t kItemWholeList = 0x2000;

// Platform images of the rows.
constexpr int32_t kIconCurrentObject = 10019;
constexpr int32_t kIconFolded = 15000;
constexpr int32_t kIconUnfolded = 15001;
constexpr int32_t kIconStateOn = 15002;
constexpr int32_t kIconStateOff = 15003;
constexpr int32_t kIconAnimatable = 15004;
constexpr int32_t kIconNotAnimatable = 15005;
constexpr int32_t kIconCurrentView = 15035;
constexpr int32_t kIconExpressionOn = 15038;
constexpr int32_t kIconExpressionOff = 15039;

// The emphasis of a row's text by its marks: plain, current object, shared operator, both.
constexpr int32_t kFontCurrentObject = kKWFontBold;
constexpr int32_t kFontShared = kKWFontItalic;
constexpr int32_t kFontBoth = kKWFontBoldItalic;

// The operator kind whose uses under the workspace's top folder always count as shared.
const ZPClassID kSharedAtTopClass(0x764521a0u, 0x2b271cbau);

// The auto-scroll speeds up from this many pixels beyond the rows.
constexpr int32_t kFastScrollDistance = 25;

// Where the name's hit area ends, at least this wide.
constexpr int32_t kMinNameHitWidth = 20;

// The "WorkspaceList" key section and its commands; they are handled by the list's
// interaction.
constexpr KWKeyCommand kWorkspaceListCommands[] = {
    {"MoveUp", 10}, {"MoveDown", 11}, {"MoveLeft", 12}, {"MoveRight", 13}, {"None", 0}};

// One section for all gadgets of this class; being static, it keeps its address after registration
// with the key file.
KWKeySection& WorkspaceListSection() {
  static KWKeySection section;
  return section;
}

// Strict on all four sides: with left 10 and width 5, x hits from 11 to 14. A rectangle without
// width or height is never hit.
bool Inside(const KWRectT<int32_t>& r, int32_t x, int32_t y) {
  return r.left < x && x < r.left + r.width && r.top < y && y < r.top + r.height;
}

// A copy of an icon the caller may change and frees with FreeBitmapKW; null without memory.
KWBitmap* CopyIcon(const KWBitmap* icon) {
  if (icon == nullptr || icon->data == nullptr)
    return nullptr;
  KWBitmap* copy = AllocBitmapKW(icon->type, icon->width, icon->height);
  if (copy == nullptr)
    return nullptr;
  // Only the pixels of each line are copied, line by line, because the two bitmaps may have
  // different strides.
  const size_t rowBytes = static_cast<size_t>(icon->width) * BytesPerPixelKW(icon->type);
  for (int32_t y = 0; y < icon->height; ++y)
    std::memcpy(copy->data + y * copy->rowBytes, icon->data + y * icon->rowBytes, rowBytes);
  return copy;
}

// The width of platform image `id`, 0 when it is missing.
int32_t IconWidth(int32_t id) {
  KWBitmap* icon = LoadIconKW(id);
  const int32_t width = icon ? icon->width : 0;
  FreeBitmapKW(icon);
  return width;
}

// A null first route equals nothing, not even another null, so rows without a route never match a
// missing current route.
bool SameRoute(ZPRouteDesc* a, ZPRouteDesc* b) {
  return a != nullptr && a->IsEqual(b) != 0;
}

// The unit character of a display value, as UTF-8.
std::string UnitText(uint8_t unit) {
  if (unit == 0)
    return {};
  // The unit is a single byte, while the row text is UTF-8: the degree sign needs its two-byte
  // form, ASCII passes as it is, and other bytes from 0x80 up are dropped because alone they would
  // be malformed text.
  if (unit == 0xB0)
    return "\xC2\xB0";
  if (unit < 0x80)
    return std::string(1, static_cast<char>(unit));
  return {};
}

// The frame a channel of `route`'s operator shows now: the current global time in the
// operator's time; the global frame without a route.
double CurrentFrameOf(ZPRouteDesc* route) {
  if (route != nullptr)
    return route->GetCurrentFrame();
  // Stays at frame 0 when there are no host services to ask.
  KWTimeValue time{0.0, 1.0};
  if (ZPHostServices* services = GetHostServicesZP())
    services->GetGlobalTime(&time);
  return time.value;
}

ZPChannelFolder* FolderOf(ChannelHeader* header) {
  if (header == nullptr || !header->IsFolder())
    return nullptr;
  return dynamic_cast<ZPChannelFolder*>(ZPChannelBase::FromHeader(header));
}

// Said after the row of a folder some of whose rows are hidden: the Tracker's Hide Objects
// (on by default) hides a tracked layer's rows but its points while its trackers exist, and
// the list leaves hidden rows out. Without a word the layer looks as if it had lost them.
constexpr const char* kHiddenRowsNote = "  (rows hidden by the Tracker's Hide Objects)";

// Looks at direct children only and stops at the first hidden one. GetValueText asks it for
// headers of any kind, not just folders.
bool HasHiddenChild(const ChannelHeader* folder) {
  for (const ChannelHeader* child = folder->FirstChild(); child != nullptr;
       child = child->NextSibling())
    if (child->IsHidden())
      return true;
  return false;
}

}  // namespace

ZPFoldEntryListGad::ZPFoldEntryListGad(KWCPalette* palette, uint32_t id,
                                       ZPFoldEntryListManager& manager)
    : KWCGadget(palette, id),
      ZPNotificationHandler(nullptr, kNotifyPriorityTreeList),
      manager_(&manager),
      rowHeight_(CharHeightKW() + 2),
      treeObserver_(this, &ZPFoldEntryListGad::TreeChanging) {
  background_[0] = GetColorKW(kKWPenWindowBackground);
  background_[1] = ShadeColorKW(background_[0], 1.1);
  // Called for its side effect: the first gadget made registers the key section.
  GetKeySection();
  // The manager outlives the gadget, and the tree the manager.
  if (ZPFoldEntryList* tree = manager.GetList())
    tree->GetChangingHook().AttachObserver(&treeObserver_);
}

ZPFoldEntryListGad::~ZPFoldEntryListGad() = default;

KWKeySection* ZPFoldEntryListGad::GetKeySection() {
  // The initialiser of a function-local static runs once, so later calls neither refill the
  // section nor register it a second time.
  static const bool bound = [] {
    KWKeySection& section = WorkspaceListSection();
    section.name = "WorkspaceList";
    section.commands = kWorkspaceListCommands;
    section.callback = &ZPFoldEntryListGad::ActionFuncBridge;
    SetKeyFileKW("Host.key", &section);
    return true;
  }();
  (void)bound;
  return &WorkspaceListSection();
}

ZPFoldEntryList* ZPFoldEntryListGad::GetList() const {
  return manager_->GetList();
}

bool ZPFoldEntryListGad::IsAbsQuickPickModeON() const {
  return quickPick_ != nullptr && !quickPick_->IsRelative();
}

bool ZPFoldEntryListGad::IsRelQuickPickModeON() const {
  return quickPick_ != nullptr && quickPick_->IsRelative();
}

// Replacing the context destroys the previous one, and passing null ends the pick.
void ZPFoldEntryListGad::SetQuickPickContext(std::unique_ptr<QuickPickContext> context) {
  quickPick_ = std::move(context);
}

// Starts or ends a pick whose source is the first selected entry. Returns 1 only when a pick with
// a valid source is pending afterwards; without a selection it returns 0 and leaves an earlier
// pick in place.
int32_t ZPFoldEntryListGad::HandleQuickPickContext(int32_t start, bool relative) {
  if (start == 0) {
    quickPick_.reset();
    return 0;
  }
  ZPFoldEntry* first = manager_->GetNextSelectedEntry(nullptr, 0, 1);
  if (first == nullptr) return 0;
  quickPick_ = std::make_unique<QuickPickContext>(*manager_, first, relative);
  if (!quickPick_->SourceValid()) quickPick_.reset();
  return quickPick_ != nullptr ? 1 : 0;
}

int32_t ZPFoldEntryListGad::HandleQuickPickContext(QuickPickContext* context, bool check) {
  if (context == nullptr) {
    quickPick_.reset();
    return 0;
  }
  if (!check) {
    // The gadget takes ownership of the raw pointer. The comparison is needed because resetting a
    // unique_ptr to the object it already holds would delete that object and keep a dangling
    // pointer.
    if (context != quickPick_.get()) quickPick_.reset(context);
    return 1;
  }
  if (manager_->GetNextSelectedEntry(nullptr, 0, 1) == nullptr) return 0;
  if (context != quickPick_.get()) quickPick_.reset(context);
  if (!quickPick_->SourceValid()) quickPick_.reset();
  return quickPick_ != nullptr ? 1 : 0;
}

void ZPFoldEntryListGad::SetSliders(KWItem* horizontal, KWItem* vertical) {
  hScroll_ = horizontal;
  vScroll_ = vertical;
}

// Setting chosenBackground_ stops DrawFrame from taking the theme's colours again. Nothing is
// redrawn here, so the new colours show with the next redraw.
void ZPFoldEntryListGad::ChangeBackgroundColors(uint32_t even, uint32_t odd) {
  background_[0] = even;
  background_[1] = odd;
  chosenBackground_ = true;
}


// ---- Selection and rows ----

std::unique_ptr<KWSTLList<ZPFoldEntry*>> ZPFoldEntryListGad::GetSelection() {
  auto selection = std::make_unique<KWSTLList<ZPFoldEntry*>>();
  // A folder selected as a category stands for its children, which follow it: it is no
  // entry of the selection itself.
  if (selected_ != nullptr && manager_->IsEntrySelected(selected_))
    selection->push_back(selected_);
  for (ZPFoldEntry* e = manager_->GetNextSelectedEntry(selected_, 0, 1); e != nullptr;
       e = manager_->GetNextSelectedEntry(e, 0, 1))
    selection->push_back(e);
  return selection;
}

// Counts whole rows from the top of the gadget: with rows 18 pixels high and topRow_ at 10, y = 40
// falls in row 2 and gives entry 12. Null below the last row that fits.
ZPFoldEntry* ZPFoldEntryListGad::GetEntryAt(int32_t y) {
  if (rowHeight_ <= 0)
    return nullptr;
  const int32_t row = y / rowHeight_;
  if (row < 0 || row >= visibleRows_)
    return nullptr;
  return manager_->GetEntry(topRow_ + row);
}

int32_t ZPFoldEntryListGad::RowCount() const {
  return manager_->UnfoldedCount();
}

// The highest top row is the one that puts the last entry on the last visible row: 30 rows with 12
// visible allow 0 to 18. The lower bound of 0 keeps the range valid for std::clamp when all rows
// fit.
int32_t ZPFoldEntryListGad::ClampTopRow(int32_t row) const {
  const int32_t last = std::max(0, RowCount() - visibleRows_);
  return std::clamp(row, 0, last);
}

// The 2 matches the page of GetWidth() - 2 that UpdateSliders gives the bar, so both have the same
// limit: content of 300 in a width of 200 scrolls up to 102.
int32_t ZPFoldEntryListGad::ClampXOffset(int32_t x) {
  const int32_t last = std::max(0, GetContentWidth() - GetWidth() + 2);
  return std::clamp(x, 0, last);
}

// ---- Scrolling ----

void ZPFoldEntryListGad::SetTopEntry(int32_t row, bool redraw) {
  row = ClampTopRow(row);
  // No change means no redraw, even with `redraw` set. Without `redraw` the sliders keep their old
  // position too, since Update is what refreshes them.
  if (row == topRow_)
    return;
  topRow_ = row;
  if (redraw)
    Update();
}

void ZPFoldEntryListGad::SetXOffset(int32_t x, bool redraw) {
  x = ClampXOffset(x);
  if (x == xOffset_)
    return;
  xOffset_ = x;
  if (redraw)
    Update();
}

void ZPFoldEntryListGad::Scroll(int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0)
    return;
  // Clamped and stored as the top row and offset are, then drawn even when a clamp left
  // them where they were: the caller asked for a move.
  topRow_ = ClampTopRow(topRow_ + dy);
  xOffset_ = ClampXOffset(xOffset_ + dx);
  Update();
  currentEvent_ = kEventViewMoved;
}

// Gives the rows to scroll while the mouse is dragged outside the list, 0 when it is over the rows
// or nothing more lies in that direction. With 10 rows of 18 pixels, y = 190 is 10 below the rows
// and gives 1, while y = 205 is 25 below and gives 2.
int32_t ZPFoldEntryListGad::GetMouseScrollDelta(int32_t y) const {
  const int32_t below = y - visibleRows_ * rowHeight_;
  if (below > 0 && topRow_ + visibleRows_ + 1 <= RowCount())
    return below >= kFastScrollDistance ? 2 : 1;
  if (y < 0 && topRow_ > 0)
    return -y >= kFastScrollDistance ? -2 : -1;
  return 0;
}

// Sliders are refreshed along with each redraw requested here, so callers that move the view need
// not touch them.
void ZPFoldEntryListGad::Update() {
  KWCGadget::Update();
  UpdateSliders();
}

void ZPFoldEntryListGad::UpdateSliders() {
  const auto set = [](KWItem* bar, int32_t position, int32_t total, int32_t page) {
    if (bar == nullptr)
      return;
    bar->intMin = 0;
    // The largest position, not the total: 30 rows with a page of 12 give 18, the limit
    // ClampTopRow uses. Either bar may be null.
    bar->intMax = std::max(0, total - page);
    bar->count = page;
    bar->intValue = position;
    bar->value = position;
    UpdateItemKW(bar);
  };
  set(vScroll_, topRow_, RowCount(), visibleRows_);
  set(hScroll_, xOffset_, GetContentWidth(), GetWidth() - 2);
}

int32_t ZPFoldEntryListGad::OnCreate(KWCustomEvent* /*event*/) {
  if (KWItem* item = GetItem())
    item->flags |= kItemWholeList;
  rowHeight_ = CharHeightKW() + 2;
  highlight_ = GetIndexedColorKW(kKWEnvColorHilight);
  // Only whole rows count: a height of 200 with rows of 18 gives 198 / 18 = 11. The row height
  // must be set before this line.
  visibleRows_ = std::max(0, (GetHeight() - 2) / rowHeight_);
  UpdateSliders();
  return 1;
}

int32_t ZPFoldEntryListGad::OnDestroy(KWCustomEvent* /*event*/) {
  // The context may have been made current with this item: it must not draw on it later.
  if (inputContext_ != nullptr)
    inputContext_->ForgetHiliteItem(GetItem());
  return 0;
}

// ---- Geometry ----

int32_t ZPFoldEntryListGad::Unit(KWCDrawInfo* /*info*/) const {
  // Measured in the standard font whatever font the row uses, so that bold and plain rows indent
  // alike.
  return TextWidthOfKW("    ", kKWFontStandard);
}

// The root is not counted, so its direct children have depth 0 and start at the left edge.
int32_t ZPFoldEntryListGad::Depth(ZPFoldEntry* entry) {
  ZPFoldEntry* root = manager_->GetRoot();
  int32_t depth = 0;
  for (ZPFoldEntry* p = manager_->GetEntryParent(entry); p != nullptr && p != root;
       p = manager_->GetEntryParent(p))
    ++depth;
  return depth;
}

// Places fold box, key box, name and value from left to right, each starting where the one before
// ends; a column the row lacks has width 0. With a unit of 16 and no offset, a folder at depth 2
// with a key box gets its fold box at 34, key box at 50 and name at 70. Set the row's font on
// `info` before the call, because the text widths depend on it.
bool ZPFoldEntryListGad::GetLineInfo(KWCDrawInfo* info, ZPFoldEntry* entry, LineInfo* line,
                                     bool measure) {
  *line = LineInfo{};
  if (entry == nullptr)
    return false;
  ChannelHeader* header = entry->GetChannel();
  const int32_t unit = Unit(info);
  const int32_t h = rowHeight_;
  // Negative for entries above the top row; DrawHierarchyLines relies on this to start an
  // ancestor's line above the view.
  const int32_t y = (manager_->GetEntryIndex(entry) - topRow_) * h;
  int32_t x = 2 - xOffset_ + Depth(entry) * unit;

  line->fold = {x, y, 0, h};
  if (header != nullptr && header->IsFolder()) {
    line->fold.width = unit;
    x += unit;
  }
  const bool keyBox = header != nullptr && (header->info != nullptr || header->GetEnableGadget());
  line->key = {x, y, keyBox ? unit : 0, h};

  const std::string name = manager_->GetList()->GetEntryName(entry);
  line->name = {line->key.left + line->key.width + 4, y, info->TextWidth(name.c_str()), h};

  std::string value;
  // Measuring takes a fixed sample text, so no channel is evaluated and the content width does not
  // change with the current frame.
  if (measure)
    value = entry->IsChannelEntry() ? "999.99" : "";
  else
    value = GetValueText(entry);
  line->value = {line->name.left + line->name.width, y,
                 value.empty() ? 0 : info->TextWidth(value.c_str()), h};
  return true;
}

// Tests the areas in a fixed order and returns the first hit, 0 for none. The order matters where
// areas overlap: a name 10 pixels wide has a hit area of 20, so it also covers the first 10 pixels
// of the value, and the name wins.
int32_t ZPFoldEntryListGad::GetEntryHitCode(ZPFoldEntry* entry, int32_t x, int32_t y) {
  if (entry == nullptr)
    return 0;
  KWCDrawInfo info(GetItem());
  LineInfo line;
  GetLineInfo(&info, entry, &line, false);
  const auto insideRow = [&](const KWRectT<int32_t>& r) {
    return r.top < y && y < r.top + r.height;
  };
  if (line.fold.width != 0 && line.fold.left - 2 < x && x < line.fold.left + line.fold.width &&
      insideRow(line.fold))
    return kHitFoldBox;
  if (line.name.width != 0 && line.name.left < x &&
      x < line.name.left + std::max(line.name.width, kMinNameHitWidth) && insideRow(line.name))
    return kHitName;
  // With object enabling off, a click on the key box counts as no hit at all.
  if (line.key.width != 0 && Inside(line.key, x, y))
    return objectEnabling_ ? kHitKeyBox : 0;
  if (line.value.width != 0 && Inside(line.value, x, y))
    return kHitValue;
  return 0;
}

// Builds the text drawn directly after the name; the leading spaces in each form keep the two
// apart. The hidden-rows note comes first and replaces any value. Empty without channel info or
// when the value is not finite.
std::string ZPFoldEntryListGad::GetValueText(ZPFoldEntry* entry) {
  ChannelHeader* header = entry ? entry->GetChannel() : nullptr;
  if (header != nullptr && HasHiddenChild(header))
    return kHiddenRowsNote;
  if (header == nullptr || header->info == nullptr)
    return {};
  const ChannelInfo& info = *header->info;
  const double value = GetChannelValue(header, CurrentFrameOf(entry->GetRouteDesc()), 1);
  if (!std::isfinite(value))
    return {};
  if (info.enumNames != nullptr) {
    // Clamped while still a double: an index far outside the names must not reach the
    // integer conversion.
    const double item = std::trunc(value + 1.0 - info.min + 1e-7);
    // Written as a negated range so that a NaN is turned away as well.
    if (!(item >= 1.0 && item <= 1e6))
      return {};
    std::string name;
    if (strcpycsv(name, info.enumNames, static_cast<int32_t>(item)) == 0)
      return {};
    return "  (" + name + ")";
  }
  // The offset is added before scaling: a value of 0.5 with valueAdd 1, valueMul 100 and
  // valueScale 1 shows as 150. The product can overflow even from a finite value, hence the second
  // check.
  const double shown = (value + info.valueAdd) * info.valueMul * info.valueScale;
  if (!std::isfinite(shown))
    return {};
  return "  " + kw::FormatFixedTyped(shown, info.decDigits) + UnitText(info.padChar);
}

// Measures every unfolded row, so the result is kept until the number of rows changes. A
// contentWidthRows_ of 0 never counts as cached, and setting it to 0 forces a new measurement.
int32_t ZPFoldEntryListGad::GetContentWidth() {
  const int32_t rows = RowCount();
  if (contentWidthRows_ != 0 && rows == contentWidthRows_)
    return contentWidth_;
  KWCDrawInfo info(GetItem());
  // Rows of the current object are drawn bold, so measuring in the plain font could come out too
  // narrow for them.
  info.SetFont(kKWFontBold);
  // Starting from the inner width means the content is never narrower than the view; ClampXOffset
  // then yields 0 when every row fits.
  int32_t widest = GetWidth() - 2;
  ZPFoldEntry* widestEntry = nullptr;
  for (ZPFoldEntry* e = manager_->GetNextEntry(nullptr, 1, 1); e != nullptr;
       e = manager_->GetNextEntry(e, 1, 1)) {
    LineInfo line;
    GetLineInfo(&info, e, &line, true);
    // GetLineInfo has already subtracted the scroll offset. Adding it back makes the width
    // independent of the position: a right edge at 270 with an offset of 30 counts as 300.
    const int32_t right = (line.value.width != 0 ? line.value.left + line.value.width - 1
                                                 : line.name.left + line.name.width - 1) +
                          xOffset_;
    if (right > widest) {
      widest = right;
      widestEntry = e;
    }
  }
  // The current object's icon is drawn right after the name and needs room of its own; only the
  // widest row is considered for it.
  if (widestEntry != nullptr && SameRoute(widestEntry->GetRouteDesc(), CurrentRoute())) {
    ChannelHeader* header = widestEntry->GetChannel();
    if (widestEntry->GetOwnRouteDesc() != nullptr || (header && header->ObjectIsHilighted1()))
      widest += IconWidth(kIconCurrentObject);
  }
  contentWidth_ = widest;
  contentWidthRows_ = rows;
  return contentWidth_;
}

// ---- What is current ----

ZPRouteDesc* ZPFoldEntryListGad::CurrentRoute() const {
  ZPViewManager* views = ViewManagerZP();
  return views ? views->GetCurrentOperator() : nullptr;
}

ZPRouteDesc* ZPFoldEntryListGad::CurrentViewRoute() const {
  ZPViewManager* views = ViewManagerZP();
  ZPView* view = views ? views->GetCurrentView() : nullptr;
  return view ? view->GetRoute() : nullptr;
}

ChannelHeader* ZPFoldEntryListGad::CurrentViewChannel() const {
  ZPViewManager* views = ViewManagerZP();
  ZPView* view = views ? views->GetCurrentView() : nullptr;
  return view ? view->GetDisplayOperatorChannel() : nullptr;
}

bool ZPFoldEntryListGad::IsInputContextActive() const {
  return inputContext_ != nullptr && inputContext_->IsActive() != 0;
}

// With an active input context the highlight alone decides. Otherwise the row must also belong to
// the operator shown in the current view.
bool ZPFoldEntryListGad::IsCurrentObjectRow(ZPFoldEntry* entry, ChannelHeader* header) {
  if (!header->ObjectIsHilighted1())
    return false;
  return IsInputContextActive() || SameRoute(entry->GetRouteDesc(), CurrentViewRoute());
}

// An operator counts as shared when it, or an operator above it reached through single uses, has
// more than one user. If A is used once by B and B is used twice, A is shared too. Operators of
// the kSharedAtTopClass kind directly under the workspace's top entry need only one use.
bool ZPFoldEntryListGad::IsSharedOperator(ZPFoldEntry* entry, ChannelHeader* header) const {
  ZPOperator* op = header->GetOperator();
  if (op == nullptr)
    return false;
  ZPFoldEntry* parent = entry->GetParent();
  const ZPOperatorDesc* kind = op->GetOperatorDesc();
  if (kind != nullptr && kind->ClassID() == kSharedAtTopClass && parent != nullptr &&
      parent->IsWorkspaceTopEntry() && op->GetReferenceCount() > 0)
    return true;
  // Up the chain of single users; a cycle cannot occur in the graph, the bound only guards.
  for (int32_t steps = 0; op != nullptr && steps < 100000; ++steps) {
    const int32_t users = op->GetReferenceCount();
    if (users > 1)
      return true;
    if (users == 0)
      return false;
    // Neither many users nor none remain at this point, so the first link in the list is the
    // single use to follow upwards.
    ZPOperatorReference* use = ZPOperatorReference::FromLink(op->GetReferences().lh_Head.ln_Succ);
    op = use ? use->GetParent() : nullptr;
  }
  return false;
}

bool ZPFoldEntryListGad::ShowsCurrentObjectIcon(ZPFoldEntry* entry, ChannelHeader* header) {
  ZPRouteDesc* current = CurrentRoute();
  if (current == nullptr)
    return false;
  // The operator's own row gives up the icon when one of its direct children is the highlighted
  // object, because that child's row then shows it through the last test below.
  if (SameRoute(entry->GetOwnRouteDesc(), current)) {
    for (ZPFoldEntry* c = manager_->GetFirstChildEntry(entry); c != nullptr;
         c = manager_->GetNextEntrySameLevel(c))
      if (c->GetChannel() != nullptr && c->GetChannel()->ObjectIsHilighted1())
        return false;
    return true;
  }
  return header->ObjectIsHilighted1() && SameRoute(entry->GetRouteDesc(), current);
}

// Lets a row that cannot be selected itself show that something beneath it is. The recursion
// enters only groups that are neither selectable nor an operator's own row, so a selection inside
// those does not colour the rows above them.
bool ZPFoldEntryListGad::DescendantEntriesSelected(ZPFoldEntry* entry) {
  for (ZPFoldEntry* c = manager_->GetFirstChildEntry(entry); c != nullptr;
       c = manager_->GetNextEntrySameLevel(c)) {
    if (c->IsChannelEntry()) {
      if (manager_->IsEntrySelected(c))
        return true;
      continue;
    }
    ChannelHeader* header = c->GetChannel();
    if (header != nullptr && !header->IsSelectableHeader() && c->GetOwnRouteDesc() == nullptr &&
        DescendantEntriesSelected(c))
      return true;
  }
  return false;
}

// When the view shows one particular folder, only the row of that very header matches; otherwise
// the row of the operator itself does.
bool ZPFoldEntryListGad::RowShowsCurrentView(ZPFoldEntry* entry) {
  if (!SameRoute(entry->GetRouteDesc(), CurrentViewRoute()))
    return false;
  if (ChannelHeader* folder = CurrentViewChannel())
    return entry->GetChannel() == folder;
  return entry->GetOwnRouteDesc() != nullptr;
}

// ---- Drawing ----

int32_t ZPFoldEntryListGad::OnRedraw(int32_t full, int32_t /*disabled*/) {
  KWItem* item = GetItem();
  const int32_t width = GetWidth();
  const int32_t height = GetHeight();
  // The bitmap is one pixel smaller than the gadget and the copy's clip is smaller still, so sizes
  // below 4 would leave nothing to draw. Returns 1 in this case too.
  if (item == nullptr || item->bitmap == nullptr || width < 4 || height < 4)
    return 1;
  KWNativeBitmap* bitmap = AllocNativeBitmapKW(SuggestedDepthKW(), width - 1, height - 1);
  if (bitmap == nullptr)
    return 1;
  if (full)
    DrawFrame();

  DrawRows(bitmap);

  // The frame keeps the outer two pixels and the lower edge's two lines.
  KWCDrawInfo gadget(item);
  gadget.SetClip(2, 2, width - 3, height - 4);
  // The bitmap uses the gadget's own coordinates, so it goes to 0, 0 and the clip alone keeps it
  // off the frame.
  gadget.CopyBitmap(bitmap, 0, 0);
  FreeNativeBitmapKW(bitmap);
  // Comes after the copy, which has just painted over the item's contents.
  if (inputContext_ != nullptr)
    inputContext_->RefreshHilite();
  return 1;
}

void ZPFoldEntryListGad::DrawRows(KWNativeBitmap* bitmap) {
  // Rows may have been folded or removed since the last scroll, so the top row is brought back
  // into range before any entry is looked up.
  topRow_ = ClampTopRow(topRow_);
  {
    // The inner block ends the draw info before DrawMarquee writes to the same bitmap directly.
    KWCDrawInfo info(bitmap);
    info.FillRect(0, 0, bitmap->width, bitmap->height, KWPen(kKWPenWindowBackground));
    for (int32_t row = 0; row < visibleRows_; ++row)
      DrawEntry(&info, bitmap, row, false);
    // DrawEntry leaves its clip set. The lines and markers follow the rows because each row fills
    // its background and would cover them.
    info.ClearClip();
    if (hierarchyLines_)
      DrawHierarchyLines(&info);
    DrawCurrentViewMarkers(&info);
  }
  DrawMarquee(bitmap);
}

void ZPFoldEntryListGad::DrawFrame() {
  // The theme's colours are taken again (the theme may have changed), unless the owner chose
  // its own: the Workspace window's single colour stays unstriped.
  if (!chosenBackground_) {
    background_[0] = GetColorKW(kKWPenWindowBackground);
    background_[1] = ShadeColorKW(background_[0], 1.1);
  }
  KWCDrawInfo gadget(GetItem());
  const int32_t w = GetWidth();
  const int32_t h = GetHeight();
  gadget.FillRect(0, 0, w, h, KWPen(kKWPenWindowBackground));
  gadget.DrawLine(1, 1, 1, h - 2, 0x000000);
  gadget.DrawLine(1, 1, w - 2, 1, 0x000000);
  gadget.DrawLine(1, h - 2, w - 2, h - 2, 0x000000);
  gadget.DrawLine(3, h - 1, w - 1, h - 1, GetIndexedColorKW(kKWEnvColorAccent));
  gadget.DrawLine(2, 2, w - 2, 2, KWPen(kKWPenWindowBackground));
}

void ZPFoldEntryListGad::DrawEntry(KWCDrawInfo* info, KWNativeBitmap* /*bitmap*/, int32_t row,
                                   bool valueOnly) {
  if (row < 0 || row >= visibleRows_)
    return;
  const int32_t width = GetWidth();
  const int32_t height = GetHeight();
  const int32_t y = row * rowHeight_;
  // The stripe follows the position on screen, not the entry, so the stripes stand still while the
  // list scrolls.
  const uint32_t rowColour = background_[row & 1];
  info->SetClip(0, 2, width, height);
  info->SetFont(kKWFontStandard);

  ZPFoldEntry* entry = manager_->GetEntry(topRow_ + row);
  ChannelHeader* header = entry ? entry->GetChannel() : nullptr;
  if (header == nullptr) {
    info->FillRect(1, y, width - 1, rowHeight_, rowColour);
    return;
  }

  const bool currentObject = IsCurrentObjectRow(entry, header);
  const bool shared = IsSharedOperator(entry, header);
  // The font has to be chosen before GetLineInfo, which measures name and value with it.
  info->SetFont(currentObject && shared ? kFontBoth
                : currentObject         ? kFontCurrentObject
                : shared                ? kFontShared
                                        : kKWFontStandard);
  LineInfo line;
  GetLineInfo(info, entry, &line, false);
  const int32_t fillX = valueOnly ? line.value.left : 1;
  info->FillRect(fillX, y, width - fillX, rowHeight_, rowColour);

  int32_t textRight = width;
  if (ShowsCurrentObjectIcon(entry, header)) {
    info->DrawIcon(kIconCurrentObject, line.name.left + line.name.width + 1, line.name.top,
                   KWPen(kKWPenDarkText));
    textRight = line.name.left + line.name.width;
  }

  uint32_t text = GetIndexedColorKW(kKWEnvColorListText);
  uint32_t background = rowColour;
  const bool selected = manager_->IsEntrySelected(entry);
  ZPViewManager* views = ViewManagerZP();
  // The first matching case decides the colours: channel rows while a timeline palette exists,
  // then selected categories and groups with a selection beneath them, then rows without an input
  // context, with an active one, and with an inactive one.
  if (entry->IsChannelEntry() && views != nullptr && views->GetTimelinePalette() != nullptr) {
    text = TLActionHandler::EntryColor(entry, selected, manager_->GetColorIndex(entry));
  } else if ((selected && header->IsSelectableAndNotEditableHeader()) ||
             (!header->IsSelectableHeader() && DescendantEntriesSelected(entry))) {
    text = 0xFFFFFF;
  } else if (inputContext_ == nullptr) {
    if (selected)
      std::swap(text, background);
  } else if (IsInputContextActive()) {
    const bool hilighted = header->ObjectIsHilighted();
    if (hilighted)
      text =
          header->ObjectIsHilighted1() ? GetColorKW(kKWPenHilight) : ShadeColorKW(highlight_, 0.8);
    if (selected) {
      // A selected row gets a filled bar with black text; a highlighted row lends its text colour
      // to the bar, so it stays recognisable.
      background = hilighted ? text : GetColorKW(kKWPenHilight);
      text = 0x000000;
    }
  } else if (header->ObjectIsHilighted() && SameRoute(entry->GetRouteDesc(), CurrentViewRoute())) {
    text = header->ObjectIsHilighted1() ? GetColorKW(kKWPenHilight) : ShadeColorKW(highlight_, 0.8);
  }
  // Applied after the colour is chosen, so that disabled rows are dimmed in each of the cases
  // above.
  if (manager_->IsEntryDisabled(entry) || header->IsUnavailable())
    text = DisableColorKW(text);
  if (background != rowColour)
    info->FillRect(fillX, y, width - fillX, rowHeight_, background);

  // Clipped at the value's start in value-only mode, and at the name's end when the current
  // object's icon takes the value's place.
  const int32_t clipLeft = valueOnly ? line.value.left : 0;
  info->SetClip(clipLeft, 2, std::max(0, textRight - clipLeft), height);
  // Name and value are drawn as one string from the name's start in both modes. In value-only mode
  // the clip hides the name, which puts the value exactly where a full draw puts it.
  const std::string shownText = manager_->GetList()->GetEntryName(entry) + GetValueText(entry);
  info->DrawText(line.name.left, y + 1, shownText.c_str(), text);
  info->SetFont(kKWFontStandard);
  info->SetClip(0, 2, width, height);
  if (valueOnly)
    return;

  DrawFoldTriangle(info, entry, line);
  DrawKeyBox(info, entry, line);
}

void ZPFoldEntryListGad::DrawFoldTriangle(KWCDrawInfo* info, ZPFoldEntry* entry,
                                          const LineInfo& line) {
  if (line.fold.width == 0)
    return;
  // A folder gets a triangle only if at least one child has a channel that is not disabled; the
  // search stops at the first.
  bool anyChild = false;
  for (ZPFoldEntry* c = manager_->GetFirstChildEntry(entry); c != nullptr && !anyChild;
       c = manager_->GetNextEntrySameLevel(c))
    anyChild = c->GetChannel() != nullptr && !c->GetChannel()->IsDisabled();
  if (!anyChild)
    return;
  const bool unfolded = manager_->IsEntryUnfolded(entry);
  if (KWBitmap* icon = LoadIconKW(unfolded ? kIconUnfolded : kIconFolded)) {
    info->DrawBitmap(icon, line.fold.left + 1, line.fold.top,
                     ShadeColorKW(KWPen(kKWPenDarkText), 0.7));
    FreeBitmapKW(icon);
    return;
  }
  // Without the images: a triangle of pen lines, pointing down when unfolded, right when not.
  const uint32_t pen = GetIndexedColorKW(kKWEnvColorListText);
  const int32_t charHeight = CharHeightKW();
  const auto t = [](int32_t i, int32_t n) { return i < n / 2 ? i : n - i; };
  if (unfolded) {
    // The `| 1` makes n odd: a character height of 14 gives 36 / 4 = 9, drawn as ten vertical
    // lines. `half` is at least 1 because it is a divisor and n / 2 is 0 for n = 1.
    const int32_t n = ((3 * charHeight - 6) / 4) | 1;
    const int32_t half = std::max(1, n / 2);
    for (int32_t i = 0; i <= n; ++i) {
      const int32_t x = line.fold.left + line.fold.width + i - n - 2;
      const int32_t top = line.fold.top + 3;
      info->DrawLine(x, top, x, top + (charHeight - 6) * t(i, n) / half, pen);
    }
    return;
  }
  const int32_t n = (charHeight - 4) | 1;
  const int32_t half = std::max(1, n / 2);
  const int32_t w = (3 * n / 4) | 1;
  const int32_t left = line.fold.left + line.fold.width - w - 2;
  for (int32_t i = 0; i <= n; ++i) {
    const int32_t y = line.fold.top + i + 1;
    info->DrawLine(left, y, left + w * t(i, n) / half, y, pen);
  }
}

void ZPFoldEntryListGad::DrawStateBox(KWCDrawInfo* info, int32_t keyX, const LineInfo& line,
                                      int32_t iconId, const KWBitmap* ownIcon, bool on,
                                      bool disabledLook) {
  // The operator's own icon is copied first, since the bitmap is altered and freed below.
  // Otherwise the icon of `iconId` is taken, or the general on or off image when it is 0 or cannot
  // be loaded.
  KWBitmap* icon = ownIcon != nullptr
                       ? CopyIcon(ownIcon)
                       : LoadIconKW(iconId != 0 ? iconId : (on ? kIconStateOn : kIconStateOff));
  if (icon == nullptr && iconId != 0)
    icon = LoadIconKW(on ? kIconStateOn : kIconStateOff);
  if (icon != nullptr) {
    if (disabledLook)
      DisableBitmapKW(icon);
    if (!on)
      FadeBitmapKW(icon);
    info->DrawBitmap(icon, keyX + 1, line.key.top + (line.key.height - icon->height) / 2);
    FreeBitmapKW(icon);
    return;
  }
  // Rounds down to an even side: key heights of 17 and 18 both give 10. The frame is drawn after
  // the fill so that the outline stays visible.
  const int32_t side = ((line.key.height - 7) | 1) - 1;
  if (on)
    info->FillRect(keyX + 3, line.key.top + 3, side, side, GetIndexedColorKW(kKWEnvColorHilight));
  info->FrameRect(keyX + 3, line.key.top + 3, side, side, GetIndexedColorKW(kKWEnvColorListText));
}

void ZPFoldEntryListGad::DrawKeyBox(KWCDrawInfo* info, ZPFoldEntry* entry, const LineInfo& line) {
  if (line.key.width == 0)
    return;
  ChannelHeader* header = entry->GetChannel();
  if (header->info != nullptr && !header->IsFolder()) {
    // An expression takes precedence over time remapping and the animation mark. It has an icon
    // even while it is not in use, which is why the box is always drawn as on.
    if (header->GetExpression() != nullptr) {
      DrawStateBox(info, line.key.left, line,
                   header->UsesExpression() ? kIconExpressionOn : kIconExpressionOff, nullptr, true,
                   false);
      return;
    }
    if (header->IsTimeRemapped()) {
      DrawStateBox(info, line.key.left - 2, line, 0, nullptr, header->IsAnimatable(), false);
      return;
    }
    const bool animatable = header->IsAnimatable();
    if (KWBitmap* icon = LoadIconKW(animatable ? kIconAnimatable : kIconNotAnimatable)) {
      info->DrawBitmap(icon, line.key.left - 3, line.key.top + 2);
      FreeBitmapKW(icon);
      return;
    }
    const int32_t side = ((line.key.height - 7) | 1) - 1;
    if (animatable)
      info->FillRect(line.key.left + 1, line.key.top + 4, side, side,
                     GetIndexedColorKW(kKWEnvColorKeyMark));
    info->FrameRect(line.key.left + 1, line.key.top + 4, side, side,
                    GetIndexedColorKW(kKWEnvColorListText));
    return;
  }
  ZPOperator* op = header->GetOperator();
  if (op == nullptr)
    return;
  int32_t state = 0;
  int32_t iconId = 0;
  const KWBitmap* ownIcon = nullptr;
  ZPChannelFolder* folder = FolderOf(header);
  // A folder that supports an enable state supplies both state and icon itself; for other rows the
  // operator is asked on behalf of the header.
  if (folder != nullptr && folder->IsEnableStateSupported()) {
    state = folder->GetEnableState();
    iconId = folder->GetIcon(state);
  } else {
    state = op->GetThingEnableState(header);
    ownIcon = op->GetThingEnableIcon(header, state);
  }
  // An unavailable row looks switched off whatever its stored state, while a disabled entry keeps
  // its state and is only drawn dimmed.
  const bool on = state != 0 && !header->IsUnavailable();
  DrawStateBox(info, line.key.left, line, iconId, ownIcon, on, manager_->IsEntryDisabled(entry));
}

void ZPFoldEntryListGad::DrawHierarchyLines(KWCDrawInfo* info) {
  const uint32_t pen = ShadeColorKW(KWPen(kKWPenDarkText), 0.45);
  const int32_t h = rowHeight_;
  const int32_t bottom = GetHeight();
  ZPFoldEntry* root = manager_->GetRoot();
  // The visible rows and the ancestors of the top one, whose lines run down into view.
  std::vector<ZPFoldEntry*> rows;
  if (ZPFoldEntry* top = manager_->GetEntry(topRow_))
    for (ZPFoldEntry* p = manager_->GetEntryParent(top); p != nullptr && p != root;
         p = manager_->GetEntryParent(p))
      rows.push_back(p);
  for (int32_t row = 0; row < visibleRows_; ++row)
    if (ZPFoldEntry* e = manager_->GetEntry(topRow_ + row))
      rows.push_back(e);

  for (ZPFoldEntry* e : rows) {
    if (!manager_->IsEntryUnfolded(e) || manager_->GetFirstChildEntry(e) == nullptr)
      continue;
    LineInfo line;
    GetLineInfo(info, e, &line, false);
    const int32_t lastRow = manager_->GetEntryIndex(manager_->GetLastChildEntry(e));
    // The line ends level with the last child's own branch: with topRow_ 10, rows of 18 and the
    // last child at index 14, that is 72 + 9 - 3 = 78. A last child below the view, or without an
    // index, lets the line run to the bottom.
    const int32_t end = lastRow >= topRow_ + visibleRows_ || lastRow < 0
                            ? bottom
                            : (lastRow - topRow_) * h + h / 2 - 3;
    info->DrawLine(line.fold.left + 7, line.fold.top + h - 6, line.fold.left + 7, end, pen);
  }
  for (int32_t row = 0; row < visibleRows_; ++row) {
    ZPFoldEntry* e = manager_->GetEntry(topRow_ + row);
    ZPFoldEntry* parent = e ? manager_->GetEntryParent(e) : nullptr;
    if (parent == nullptr || parent == root)
      continue;
    LineInfo line;
    LineInfo parentLine;
    GetLineInfo(info, e, &line, false);
    GetLineInfo(info, parent, &parentLine, false);
    // Must use the same offset as the end of the vertical lines above, or the corner at the last
    // child would not meet.
    const int32_t y = line.fold.top + h / 2 - 3;
    // Stops short of the fold triangle when the entry has children and otherwise runs on to the
    // key box.
    const int32_t end =
        manager_->GetFirstChildEntry(e) != nullptr ? line.fold.left + 2 : line.key.left;
    info->DrawLine(parentLine.fold.left + 7, y, end, y, pen);
  }
}

void ZPFoldEntryListGad::DrawCurrentViewMarkers(KWCDrawInfo* info) {
  if (CurrentViewRoute() == nullptr)
    return;
  KWBitmap* icon = LoadIconKW(kIconCurrentView);
  if (icon == nullptr)
    return;
  for (int32_t row = 0; row < visibleRows_; ++row) {
    ZPFoldEntry* e = manager_->GetEntry(topRow_ + row);
    // The icon is loaded once for the loop and freed after it, and more than one row may carry the
    // marker.
    if (e == nullptr || !RowShowsCurrentView(e))
      continue;
    LineInfo line;
    GetLineInfo(info, e, &line, false);
    info->DrawBitmap(icon, line.fold.left - icon->width - 1, line.name.top, KWPen(kKWPenDarkText));
  }
  FreeBitmapKW(icon);
}

void ZPFoldEntryListGad::DrawMarquee(KWNativeBitmap* bitmap) {
  // A marquee without width or height counts as none.
  if (marquee_.width == 0 || marquee_.height == 0)
    return;
  // Dragging up or left makes the size negative: left 50 with width -30 spans 20 to 50.
  const int32_t x1 = std::min(marquee_.left, marquee_.left + marquee_.width);
  const int32_t x2 = std::max(marquee_.left, marquee_.left + marquee_.width);
  const int32_t y1 = std::min(marquee_.top, marquee_.top + marquee_.height);
  const int32_t y2 = std::max(marquee_.top, marquee_.top + marquee_.height);
  const int32_t maxX = bitmap->width - 1;
  const int32_t maxY = bitmap->height - 1;
  const int32_t cx1 = std::clamp(x1, 0, maxX);
  const int32_t cx2 = std::clamp(x2, 0, maxX);
  const int32_t cy1 = std::clamp(y1, 0, maxY);
  const int32_t cy2 = std::clamp(y2, 0, maxY);
  constexpr int32_t kSpacing = 2;
  constexpr uint32_t kWhite = 0xFFFFFF;
  // An edge is drawn only if it lies inside the bitmap; an edge outside is left out, not moved to
  // the border. In a bitmap 200 wide, a marquee from 150 to 260 has no right edge, and its top and
  // bottom edges end at 199.
  if (y1 >= 0 && y1 <= maxY && x2 >= 0 && x1 <= maxX)
    DrawNativeSpacedLineZP(bitmap, cx1, y1, cx2, y1, kSpacing, kWhite);
  if (y2 >= 0 && y2 <= maxY && x2 >= 0 && x1 <= maxX)
    DrawNativeSpacedLineZP(bitmap, cx1, y2, cx2, y2, kSpacing, kWhite);
  if (x1 >= 0 && x1 <= maxX && y2 >= 0 && y1 <= maxY)
    DrawNativeSpacedLineZP(bitmap, x1, cy1, x1, cy2, kSpacing, kWhite);
  if (x2 >= 0 && x2 <= maxX && y2 >= 0 && y1 <= maxY)
    DrawNativeSpacedLineZP(bitmap, x2, cy1, x2, cy2, kSpacing, kWhite);
}
