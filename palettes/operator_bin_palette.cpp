/*
 * Shows the available operator kinds as a bin of categories with pages of buttons, and a second
 * palette with the favourites alone. The descriptor manager reports each kind to
 * BNCategoryListGad, which files it in its BNBinModel; the bin palette shows the model's current
 * page and turns clicks, drops and page buttons into model changes or a call to CreateOperator.
 * The favourites palette keeps no list of its own and reads the bin's model each time. Gadget
 * calls act on the current palette, so outside BuildUI they run inside WithWindow. Item pointers
 * taken from the model hold only until its lists change.
 */
#include "palettes/operator_bin_palette.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/data_base.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator_desc.h"
#include "document/route_desc.h"
#include "palettes/host_palette_name.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/kw_string.h"
#include "platform/kwclass/stl.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "document/operator_manager.h"
#include "timeline/fold_entry_list_input_context.h"
#include "timeline/timeline_palette.h"
#include "viewer/input_context.h"
#include "viewer/view_manager.h"

namespace {

constexpr uint32_t kStrOperatorBinName = 5423;
constexpr uint32_t kStrAddFavorite = 5424;
constexpr uint32_t kStrRemoveFavorite = 5425;
constexpr uint32_t kStrFavoritesName = 5426;
constexpr int32_t kStrNoInputContext = 7350;
// What the toggles say while they wait for an operator button, and their tooltips.
constexpr uint32_t kStrAddWaiting = 7391;
constexpr uint32_t kStrRemoveWaiting = 7392;
constexpr uint32_t kStrAddTip = 7393;
constexpr uint32_t kStrRemoveTip = 7394;
constexpr uint32_t kOperatorSuperClass = 2;
// Held during a click, it keeps the add or remove mode on for another click. On a click that
// creates an operator, it also opens the new operator's controls.
constexpr uint32_t kToggleModifier = 0x200;
// The 28 operator buttons form four rows of seven. The list beside them is made as high as those
// four rows.
constexpr int32_t kOperatorColumns = 7;
constexpr int32_t kListWidth = 150;

// Placed ahead of the stored favourites at each fill. Both also appear in kProtected, so they
// cannot be removed; an id added only here could be removed but would return with the next fill.
const ZPClassID kFixedFavorites[] = {ZPClassID(0x23EC6DF8u, 0x6BB03A21u),
                                     ZPClassID(0x481E5FD7u, 0x194D4BBBu)};
// Kinds that RemoveFavorite refuses to take out. They also do not count as removable when the
// remove toggle is enabled.
const ZPClassID kProtected[] = {
    ZPClassID(0x4E23277Fu, 0x31C27E5Fu), ZPClassID(0x6ED73E76u, 0x32505A4Du),
    ZPClassID(0x03A26562u, 0x71F8112Au), ZPClassID(0x09674DAFu, 0x055D46B4u),
    ZPClassID(0x481E5FD7u, 0x194D4BBBu), ZPClassID(0x23EC6DF8u, 0x6BB03A21u),
    ZPClassID(0x60BB2A87u, 0x2B2B31D4u), ZPClassID(0x1B761D6Bu, 0x2EFC3FACu)};

// Orders category names. Only A to Z are folded, and bytes are compared unsigned, so non-ASCII
// letters sort after ASCII ones. When one name begins the other, the shorter comes first: "Blur"
// before "blur fast".
int32_t CompareNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string MenuName(const ZPOperatorDesc* desc) {
  KWCString name;
  desc->GetOperatorName(name);
  return name.Get() ? name.Get() : "";
}

// The descriptor writes into a buffer of fixed size. Its last byte is forced to zero, and the
// string is rebuilt up to the first zero; without that a blank name would keep the buffer's full
// length and AddDescriptor could not recognise it as empty.
std::string CategoryName(const ZPOperatorDesc* desc) {
  std::string buffer(ZPOperatorDesc::kNameTextSize, '\0');
  desc->GetCategoryName(buffer.data());
  buffer.back() = '\0';
  return std::string(buffer.c_str());
}

// Null without a manager, for an unknown id, or when the descriptor found is not an operator's.
// BuildModel hands this function to FillFavorites as its finder.
ZPOperatorDesc* FindOperatorDesc(const ZPClassID& id) {
  ZPDescriptorManager* manager = ZPDescriptorManager::GetManager();
  return manager ? dynamic_cast<ZPOperatorDesc*>(manager->FindDescriptor(kOperatorSuperClass, id))
                 : nullptr;
}

// The host services are tested before the view manager is asked for, so callers get null instead
// of reaching for it too early.
ZPViewManager* Views() { return GetHostServicesZP() ? ViewManagerZP() : nullptr; }

BNFavoritesPalette* FavoritesPalette() {
  ZPViewManager* views = Views();
  return views ? views->GetFavoritesPalette() : nullptr;
}

// A button's label on the current palette.
void SetButtonLabel(uint32_t id, const std::string& text) {
  KWItem* item = FindItemKW(id);
  // An unchanged label returns before the redraw, so showing the same page again does not repaint
  // its buttons.
  if (!item || item->label == text) return;
  item->label = text;
  UpdateItemKW(item);
}

// Runs `body` with `palette`'s window as the gadget calls' palette; nothing without one.
template <class Body>
void WithWindow(KWCPalette* palette, Body body) {
  // Without a window the body does not run at all, so a variable it should set keeps its initial
  // value; callers start with a usable one such as -1 or 0. A return inside the body leaves only
  // the body, and the former palette is still restored.
  if (!palette || !palette->GetPalette()) return;
  PushCurrentPaletteKW(palette->GetPalette());
  body();
  PopCurrentPaletteKW();
}

}  // namespace

// ---- The model ----

BNBinModel::BNBinModel(uint32_t* (*pairs)[2]) : pairs_(pairs) {}

// Drops the three dots a menu uses to announce a dialog: "Blur..." becomes "Blur", and a name
// without them stays as it is.
std::string BNBinModel::ItemName(const std::string& menuName) {
  if (menuName.size() >= 3 && menuName.compare(menuName.size() - 3, 3, "...") == 0)
    return menuName.substr(0, menuName.size() - 3);
  return menuName;
}

bool BNBinModel::IsProtected(const ZPClassID& id) {
  return std::find(std::begin(kProtected), std::end(kProtected), id) != std::end(kProtected);
}

// Finds or makes a category. Favourites are matched by their flag, others by exact name, so "Blur"
// and "blur" are two categories that sort next to each other. The reference returned holds only
// until another category is inserted.
BNCategory& BNBinModel::CategoryFor(const std::string& name, bool favorites) {
  for (BNCategory& category : categories_)
    if (favorites ? category.favorites : (!category.favorites && category.name == name))
      return category;
  BNCategory made;
  made.favorites = favorites;
  made.name = favorites ? HostPaletteNameZP(kStrFavoritesName, "Favorites") : name;
  // Favourites go to the very front. Any other category is placed behind them and behind every
  // name that sorts before it or equal to it.
  auto at = categories_.begin();
  if (!favorites) {
    while (at != categories_.end() &&
           (at->favorites || CompareNoCase(at->name, made.name) <= 0))
      ++at;
  }
  // Worked out before the insertion, which invalidates the iterator. With row 2 current, a new
  // category at row 1 pushes the current one to row 3, so the index must follow.
  const bool shiftsCurrent = current_ >= 0 && at - categories_.begin() <= current_;
  auto placed = categories_.insert(at, std::move(made));
  if (shiftsCurrent) ++current_;
  return *placed;
}

// Null and hidden kinds are left out. A kind without a category name is filed under Favourites,
// since the empty name is what sets the second argument.
void BNBinModel::AddDescriptor(ZPOperatorDesc* desc) {
  if (!desc || (desc->GetFlags() & kDescHiddenOperator)) return;
  const std::string category = CategoryName(desc);
  CategoryFor(category, category.empty()).items.push_back({ItemName(MenuName(desc)), desc});
}

// Two passes: by name, then a stable sort by priority, highest first, which keeps the name order
// among equals. Aim (0), Blur (0) and Glow (5) end as Glow, Aim, Blur. Every item needs a
// descriptor here.
void BNBinModel::SortItems() {
  for (BNCategory& category : categories_) {
    auto& items = category.items;
    std::sort(items.begin(), items.end(), [](const BNOperatorItem& a, const BNOperatorItem& b) {
      return a.name < b.name;
    });
    std::stable_sort(items.begin(), items.end(),
                     [](const BNOperatorItem& a, const BNOperatorItem& b) {
                       return a.desc->GetMenuPriority() > b.desc->GetMenuPriority();
                     });
  }
}

void BNBinModel::FillFavorites(const DescFinder& find) {
  BNCategory& favorites = CategoryFor({}, true);
  // These keep their full menu names, dots included, while the stored favourites below are
  // shortened by ItemName.
  for (const ZPClassID& id : kFixedFavorites)
    if (ZPOperatorDesc* desc = find(id)) favorites.items.push_back({MenuName(desc), desc});
  if (!pairs_) return;
  for (int32_t i = 0; i < kFavoritePairs; ++i) {
    if (!pairs_[i][0] || !pairs_[i][1]) continue;
    const uint32_t a = *pairs_[i][0];
    const uint32_t b = *pairs_[i][1];
    // A pair with either word zero is an empty slot, as left by RemoveFavorite. It is skipped, not
    // taken as the end of the list.
    if (!a || !b) continue;
    ZPOperatorDesc* desc = find(ZPClassID(a, b));
    // A plug-in gone takes the favourites stored after it along, as the list always did.
    if (!desc) break;
    favorites.items.push_back({ItemName(MenuName(desc)), desc});
  }
}

void BNBinModel::SelectFavorites() {
  for (size_t i = 0; i < categories_.size(); ++i)
    if (categories_[i].favorites) Select(static_cast<int32_t>(i));
}

// Drops the categories but not the stored pairs, so FillFavorites can restore the favourites
// afterwards.
void BNBinModel::Clear() {
  categories_.clear();
  current_ = -1;
}

// Null before a selection and after Clear, which sets the index to -1. The pointer holds only
// until the categories change.
BNCategory* BNBinModel::Current() {
  return current_ >= 0 && current_ < static_cast<int32_t>(categories_.size())
             ? &categories_[static_cast<size_t>(current_)]
             : nullptr;
}

BNCategory* BNBinModel::Favorites() {
  for (BNCategory& category : categories_)
    if (category.favorites) return &category;
  return nullptr;
}

// Sets both the index, which the lookups use, and the category's own flag, which the list drawing
// uses; they must change together. An index out of range leaves the selection alone.
bool BNBinModel::Select(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(categories_.size())) return false;
  for (BNCategory& category : categories_) category.current = false;
  categories_[static_cast<size_t>(index)].current = true;
  current_ = index;
  return true;
}

// Page 0 is accepted even for an empty category, which is why at least one page is assumed.
bool BNBinModel::SetPage(int32_t page) {
  BNCategory* category = Current();
  if (!category || page < 0 || page >= std::max(1, PageCount(category->items.size())))
    return false;
  category->page = page;
  return true;
}

// Each button but the last stands for its own page. When there are more pages than buttons, the
// last one steps on through the rest and returns to its own page after the end. With five buttons
// and seven pages, repeated clicks on it from page index 0 would give 4, 5, 6 and 4 again.
int32_t BNBinModel::PageForButton(int32_t button, int32_t current, int32_t pages) {
  const int32_t last = kPageButtons - 1;
  if (button < last || pages <= kPageButtons) return button;
  if (current < last) return last;
  return current + 1 < pages ? current + 1 : last;
}

// The pointers lead into the category's own items, so they are valid only until that category or
// the set of categories changes. A page past the end gives an empty result.
std::vector<const BNOperatorItem*> BNBinModel::PageItems() const {
  std::vector<const BNOperatorItem*> shown;
  if (current_ < 0 || current_ >= static_cast<int32_t>(categories_.size())) return shown;
  const BNCategory& category = categories_[static_cast<size_t>(current_)];
  const size_t first = static_cast<size_t>(category.page) * kItemsPerPage;
  for (size_t i = first; i < category.items.size() && i < first + kItemsPerPage; ++i)
    shown.push_back(&category.items[i]);
  return shown;
}

const BNOperatorItem* BNBinModel::PageItem(int32_t slot) const {
  const auto shown = PageItems();
  return slot >= 0 && slot < static_cast<int32_t>(shown.size()) ? shown[static_cast<size_t>(slot)]
                                                                  : nullptr;
}

// Refuses a kind already present, compared by class id and not by name. The item goes into the
// list first and then into the first free stored pair; with all pairs in use it joins the list
// only. The return value tells whether the list changed.
bool BNBinModel::AddFavorite(const BNOperatorItem& item) {
  BNCategory* favorites = Favorites();
  if (!favorites || !item.desc) return false;
  const ZPClassID id = item.desc->ClassID();
  for (const BNOperatorItem& known : favorites->items)
    if (known.desc && known.desc->ClassID() == id) return false;
  favorites->items.push_back(item);
  if (!pairs_) return true;
  for (int32_t i = 0; i < kFavoritePairs; ++i) {
    uint32_t* a = pairs_[i][0];
    uint32_t* b = pairs_[i][1];
    // Free means either word is zero, the same test FillFavorites uses, so a half-filled pair is
    // reused. Null entries are passed over.
    if (!a || !b || (*a && *b)) continue;
    *a = id.PartA();
    *b = id.PartB();
    break;
  }
  return true;
}

bool BNBinModel::HasRemovableFavorite() const {
  const auto found = std::find_if(categories_.begin(), categories_.end(),
                                  [](const BNCategory& category) { return category.favorites; });
  if (found == categories_.end()) return false;
  return std::any_of(found->items.begin(), found->items.end(), [](const BNOperatorItem& item) {
    return item.desc && !IsProtected(item.desc->ClassID());
  });
}

// Takes the item out of both the list and the stored pairs. The index counts through all
// favourites, not within a page. The freed pair leaves a gap that the next AddFavorite fills:
// after A, B, C, removing B and adding D shows A, C, D now and A, D, C after the next fill.
bool BNBinModel::RemoveFavorite(size_t index) {
  BNCategory* favorites = Favorites();
  if (!favorites || index >= favorites->items.size()) return false;
  ZPOperatorDesc* desc = favorites->items[index].desc;
  // Copied before the erase below; a missing descriptor stands in with a default id.
  const ZPClassID id = desc ? desc->ClassID() : ZPClassID();
  if (IsProtected(id)) return false;
  if (pairs_) {
    for (int32_t i = 0; i < kFavoritePairs; ++i) {
      uint32_t* a = pairs_[i][0];
      uint32_t* b = pairs_[i][1];
      if (a && b && *a == id.PartA() && *b == id.PartB()) {
        *a = 0;
        *b = 0;
        break;
      }
    }
  }
  favorites->items.erase(favorites->items.begin() + static_cast<std::ptrdiff_t>(index));
  // Removing the only item of the last page would leave the page index past the end. With the
  // second page emptied one page remains, and index 1 becomes 0.
  const int32_t pages = std::max(1, PageCount(favorites->items.size()));
  favorites->page = std::min(favorites->page, pages - 1);
  return true;
}

// ---- The category list ----

BNCategoryListGad::BNCategoryListGad(BNOperatorBinPalette* palette, int32_t id)
    : palette_(palette),
      id_(id),
      rowHeight_(std::max(1, GetGadgetMetricKW(kKWMetricCharHeight)) + 2),
      model_(pairs_) {
  // The model was given the address of pairs_ before its entries were set. That works because its
  // constructor only keeps the address; the entries are filled here, before anything reads them.
  ZPDataBase* db = ZPDataBase::GetApplicationDataBase();
  const ZPClassID classId = palette ? palette->ClassID() : ZPClassID(0x6AAE3FFCu, 0x64511F83u);
  for (int32_t i = 0; i < BNBinModel::kFavoritePairs; ++i) {
    // Without a database the pairs point into this object, so the model works the same way but the
    // favourites last only as long as the list.
    if (!db) {
      pairs_[i][0] = &ownPairs_[i][0];
      pairs_[i][1] = &ownPairs_[i][1];
      continue;
    }
    for (int32_t word = 0; word < 2; ++word) {
      const std::string key =
          std::string(word ? "FavoriteOperatorsB" : "FavoriteOperatorsA") + std::to_string(i);
      // The keys run as FavoriteOperatorsA0, FavoriteOperatorsB0, FavoriteOperatorsA1 and so on.
      // The model writes straight through the pointers returned, so adding or removing a favourite
      // changes the database entry without a separate save. Changing the keys or the class id
      // would lose touch with stored favourites.
      pairs_[i][word] = db->FindOrAddEntry<unsigned long>(5, &classId, "BNOperatorBinPalette",
                                                          key.c_str(), 0);
    }
  }
}

BNCategoryListGad::~BNCategoryListGad() = default;

// Called for each kind during EnumDescriptors. A descriptor that is not an operator's becomes null
// in the cast, and AddDescriptor ignores it.
void BNCategoryListGad::OnFoundDescriptor(ZPDescriptor* desc) {
  model_.AddDescriptor(dynamic_cast<ZPOperatorDesc*>(desc));
}

// Reverses the row position used in ListCustomFunc, including its margin of 2. With rows 14 high
// and a scroll of 10, y = 30 gives 38 / 14 = row 2, which is drawn from 20 to 33. The constructor
// keeps rowHeight_ at 3 or more, so the divisor is not zero.
int32_t BNCategoryListGad::RowAt(int32_t y) const {
  const int32_t row = (y + scroll_ - 2) / rowHeight_;
  // The sum is tested as well as the row because integer division rounds towards zero: a click in
  // the top margin gives -1 / 14 = 0 and would otherwise count as row 0.
  return y + scroll_ - 2 >= 0 && row < static_cast<int32_t>(model_.Categories().size()) ? row
                                                                                        : -1;
}

// The old page is hidden while its category is still current, then the selection moves and
// CategoryChanged shows the new page. A click on the current row still reaches CategoryChanged,
// since the second click of a double click arrives that way. Returns whether the selection
// changed.
bool BNCategoryListGad::OnMouseDown(int32_t, int32_t y, uint32_t modifiers) {
  const int32_t row = RowAt(y);
  if (row < 0) return false;
  const int32_t previous = model_.CurrentIndex();
  const bool wasCurrent = row == previous;
  if (!wasCurrent) {
    if (palette_) palette_->ShowPage(false);
    model_.Select(row);
  }
  if (palette_) palette_->CategoryChanged(wasCurrent ? row : previous, modifiers);
  return !wasCurrent;
}

// A static callback: the list it serves comes from the item's user pointer, which BuildUI sets.
// That pointer is the reason the list object must live as long as the item.
int32_t BNCategoryListGad::ListCustomFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  auto* list = item ? reinterpret_cast<BNCategoryListGad*>(item->user) : nullptr;
  if (!list) return 1;
  switch (event->code) {
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomDrawDisabled: {
      KWCDrawInfo info(item);
      const auto& categories = list->model_.Categories();
      const int32_t row = list->rowHeight_;
      info.FillRect(0, 0, info.GetWidth(), info.GetHeight(), WindowBackgroundColorKW());
      for (size_t i = 0; i < categories.size(); ++i) {
        // The scroll moves the rows up: with rows 14 high and a scroll of 10, row 2 starts at 28 +
        // 2 - 10 = 20. RowAt must use the same sum.
        const int32_t top = static_cast<int32_t>(i) * row + 2 - list->scroll_;
        uint32_t ink = KWPen(7);
        if (categories[i].current) {
          info.FillRect(0, top, info.GetWidth(), row, KWPen(6));
          ink = KWPen(1);
        }
        info.DrawText(4, top + 1, categories[i].name.c_str(), ink);
      }
      return 1;
    }
    case kKWCustomPress:
      list->OnMouseDown(event->x, event->y, event->modifiers);
      return 1;
    case kKWCustomWheel:
      // One wheel step moves three rows, and a positive step lowers the scroll. The result may lie
      // outside the range, as ScrollCategories limits it.
      if (list->palette_)
        list->palette_->ScrollCategories(
            list->scroll_ - static_cast<int32_t>(event->stepY * 3 * list->rowHeight_));
      return 1;
    default:
      return 1;
  }
}

// ---- The bin palette ----

BNOperatorBinPalette::BNOperatorBinPalette()
    : ZPComponentPalette(nullptr, kStrOperatorBinName, kNotifyPriorityPalette) {
  options_ |= 0x10E;
}

BNOperatorBinPalette::~BNOperatorBinPalette() = default;

// The favourites are stored under this id, and BNCategoryListGad repeats the value for a list
// without a palette. The two must stay equal.
ZPClassID BNOperatorBinPalette::ClassID() const { return ZPClassID(0x6AAE3FFCu, 0x64511F83u); }

const char* BNOperatorBinPalette::GetName() const {
  return HostPaletteNameZP(kStrOperatorBinName, "Operator Bin");
}

namespace {

// Counts every operator kind, hidden ones included, so the result is not the number of items in
// the model. It serves only for comparison with enumerated_, to notice that kinds were added or
// taken away.
size_t CountOperatorDescs() {
  ZPDescriptorManager* manager = ZPDescriptorManager::GetManager();
  if (!manager) return 0;
  KWSTLList<ZPDescriptor*> list;
  manager->ListDescriptors(list, kOperatorSuperClass, ZPClassID(0, 0));
  return list.size();
}

}  // namespace

// Rebuilds the model from the descriptor manager and selects Favourites, so an earlier selection,
// its page and all item pointers are gone afterwards. The count is taken along with the
// enumeration so that UpdateUI can tell when the list is out of date.
void BNOperatorBinPalette::BuildModel() {
  // The list item keeps a pointer to the list: a rebuild refills the same one.
  if (!list_) list_ = std::make_unique<BNCategoryListGad>(this, static_cast<int32_t>(kCategoryList));
  BNBinModel& model = list_->Model();
  model.Clear();
  if (ZPDescriptorManager* manager = ZPDescriptorManager::GetManager())
    manager->EnumDescriptors(list_.get(), kOperatorSuperClass, ZPClassID(0, 0));
  enumerated_ = CountOperatorDescs();
  // Sorted before the stored favourites are added, so those keep the order of their slots.
  // FillFavorites must in turn run before the selection, as it makes the Favourites category if
  // there is none yet.
  model.SortItems();
  model.FillFavorites(&FindOperatorDesc);
  model.SelectFavorites();
}

void BNOperatorBinPalette::BuildUI(int32_t, int32_t) {
  // Comes first because the list item below takes the address of list_ as its user pointer.
  BuildModel();
  int32_t buttonWidth = 0;
  int32_t buttonHeight = 0;
  GetGadgetSizeKW(kKWItemButton, 3, &buttonWidth, &buttonHeight);
  const int32_t spacing = std::max(1, GetGadgetMetricKW(kKWMetricGadgetSpacing));

  InitGroupKW();
  // The height equals four operator buttons and the three gaps between them: with buttons 20 high
  // and a spacing of 4 it is 92.
  const TagItem listTags[] = {
      {kKWTagWidth, kListWidth},
      {kKWTagHeight, static_cast<uintptr_t>(4 * buttonHeight + 3 * spacing)},
      {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&BNCategoryListGad::ListCustomFunc)},
      {kKWTagUser, reinterpret_cast<uintptr_t>(list_.get())},
      {TAG_DONE, 0}};
  AddGadgetKW(kCategoryList, 0, 0, kKWItemList, 3, 0, listTags);
  const TagItem scrollTags[] = {
      {kKWTagHeight, static_cast<uintptr_t>(4 * buttonHeight + 3 * spacing)}, {TAG_DONE, 0}};
  AddGadgetKW(kCategoryScroll, kKWPlaceRightOf, static_cast<int32_t>(kCategoryList),
              kKWItemScroller, 3, 0, scrollTags);
  // The toggles' texts are long: each takes the list's width.
  const TagItem addTags[] = {
      {kKWTagWidth, kListWidth}, {kKWTagTooltip, kStrAddTip}, {TAG_DONE, 0}};
  const TagItem removeTags[] = {
      {kKWTagWidth, kListWidth}, {kKWTagTooltip, kStrRemoveTip}, {TAG_DONE, 0}};
  AddGadgetKW(kAddToggle, kKWPlaceBelow, static_cast<int32_t>(kCategoryList), kKWItemToggle, 3,
              kStrAddFavorite, addTags);
  AddGadgetKW(kRemoveToggle, kKWPlaceBelow, -1, kKWItemToggle, 3, kStrRemoveFavorite,
              removeTags);
  // Button 0 stands right of the scroller. Every seventh button goes below the one seven places
  // earlier and starts a new row; the others go right of their predecessor. So button 7 is below
  // button 0, and button 8 beside button 7.
  for (int32_t i = 0; i < 28; ++i) {
    const uint32_t id = kFirstOperator + static_cast<uint32_t>(i);
    const int32_t place = i == 0 ? kKWPlaceRightOf
                                 : (i % kOperatorColumns == 0 ? kKWPlaceBelow : kKWPlaceRightOf);
    const int32_t reference = i == 0 ? static_cast<int32_t>(kCategoryScroll)
                                     : static_cast<int32_t>(i % kOperatorColumns == 0
                                                                ? id - kOperatorColumns
                                                                : id - 1);
    // An operator button dragged onto the Favorites row joins the favourites.
    if (KWItem* button = AddGadgetLabelKW(id, place, reference, kKWItemButton, 3, "", nullptr))
      button->flags |= kKWItemDragsOut;
  }
  // Button 21 is the first of the fourth row (3 * 7), so the page line starts under the left edge
  // of the operator buttons.
  AddGadgetLabelKW(kPagesLabel, kKWPlaceBelow, static_cast<int32_t>(kFirstOperator + 21),
                   kKWItemLabel, 2, "Pages", nullptr);
  for (int32_t k = 0; k < BNBinModel::kPageButtons; ++k) {
    const std::string label = std::to_string(k + 1);
    const TagItem pageTags[] = {{kKWTagWidth, static_cast<uintptr_t>(std::max(buttonHeight, 20))},
                                {TAG_DONE, 0}};
    AddGadgetLabelKW(kFirstPage + static_cast<uint32_t>(k), kKWPlaceRightOf, -1, kKWItemRadio, 1,
                     label.c_str(), pageTags);
  }
  EndGroupKW(1, 0, 0, nullptr, nullptr);
  SetItemExclusionRangeKW(kFirstPage, kFirstPage + BNBinModel::kPageButtons - 1);
  // The building palette is current meanwhile: the page shows on it.
  for (uint32_t id = kFirstOperator; id <= kLastOperator; ++id) ShowGadgetKW(id, 0);
  ShowGadgetKW(kPagesLabel, 0);
  for (int32_t k = 0; k < BNBinModel::kPageButtons; ++k)
    ShowGadgetKW(kFirstPage + static_cast<uint32_t>(k), 0);
  // The bin opens on Favourites, where nothing can be added, so this toggle starts disabled. The
  // remove toggle depends on whether there is an unprotected favourite.
  EnableGadgetKW(kAddToggle, 0);
  EnableGadgetKW(kRemoveToggle, list_->Model().HasRemovableFavorite() ? 1 : 0);
  const auto shown = list_->Model().PageItems();
  for (size_t i = 0; i < shown.size(); ++i) {
    const uint32_t id = kFirstOperator + static_cast<uint32_t>(i);
    SetButtonLabel(id, shown[i]->name);
    ShowGadgetKW(id, 1);
  }
  if (const KWItem* listItem = FindItemKW(kCategoryList)) {
    // The list item's height is known only once the group is laid out, so the scroll range is set
    // here. A list that fits entirely has the range 0.
    const int32_t last = std::max(0, list_->ContentHeight() - listItem->height);
    list_->SetScroll(std::clamp(list_->GetScroll(), 0, last));
    SetScrollerKW(kCategoryScroll, 0, last, listItem->height, list_->GetScroll());
  }
}

// Callers hide the page before they change the model and show it again afterwards, so buttons do
// not stand there with items that have moved. Hiding leaves the labels in place; showing sets the
// label first and then reveals the button.
void BNOperatorBinPalette::ShowPage(bool shown) {
  if (!list_) return;
  const BNBinModel& model = list_->Model();
  const auto items = model.PageItems();
  WithWindow(this, [&] {
    for (uint32_t id = kFirstOperator; id <= kLastOperator; ++id) {
      const size_t slot = id - kFirstOperator;
      const bool show = shown && slot < items.size();
      if (show) SetButtonLabel(id, items[slot]->name);
      ShowGadgetKW(id, show ? 1 : 0);
    }
    const auto* category = const_cast<BNBinModel&>(model).Current();
    const int32_t pages = category ? BNBinModel::PageCount(category->items.size()) : 0;
    // One page needs no page buttons, so the label and the buttons appear from two pages on.
    const bool paged = shown && pages >= 2;
    ShowGadgetKW(kPagesLabel, paged ? 1 : 0);
    const int32_t page = category ? category->page : 0;
    const int32_t pressed = BNBinModel::ButtonForPage(page);
    for (int32_t k = 0; k < BNBinModel::kPageButtons; ++k) {
      const uint32_t id = kFirstPage + static_cast<uint32_t>(k);
      ShowGadgetKW(id, paged && k < pages ? 1 : 0);
      if (paged) SetGadgetStateKW(id, k == pressed ? 1 : 0);
    }
    // The last button names the page it shows, past its own when it steps on.
    SetButtonLabel(kFirstPage + BNBinModel::kPageButtons - 1,
                   std::to_string(BNBinModel::LastButtonPage(paged ? page : 0) + 1));
  });
}

// Follows a click in the category list, after the model has made its selection. A double click on
// Favourites also shows or hides the separate favourites palette. The list is redrawn last, when
// page and toggles already match the new selection.
void BNOperatorBinPalette::CategoryChanged(int32_t, uint32_t modifiers) {
  if (!list_) return;
  BNCategory* current = list_->Model().Current();
  if (!current) return;
  ShowPage(true);
  if (current->favorites) {
    if (modifiers & kKWQualDoubleClick) {
      if (BNFavoritesPalette* favorites = FavoritesPalette()) {
        if (favorites->IsVisible())
          favorites->Hide(1);
        else
          favorites->Show(1);
      }
    }
  }
  EnableFavoriteToggles();
  WithWindow(this, [&] { UpdateGadgetKW(kCategoryList); });
}

// Adding makes sense only outside Favourites, and removing only inside it while an unprotected
// favourite is left, so at most one toggle is enabled. A mode whose toggle is about to be disabled
// is ended first; otherwise it would stay on with no way to release it.
void BNOperatorBinPalette::EnableFavoriteToggles() {
  if (!list_) return;
  const BNBinModel& model = list_->Model();
  const BNCategory* current = const_cast<BNBinModel&>(model).Current();
  const bool canAdd = current && !current->favorites;
  const bool canRemove = current && current->favorites && model.HasRemovableFavorite();
  if ((addMode_ && !canAdd) || (removeMode_ && !canRemove))
    SetModes(addMode_ && canAdd, removeMode_ && canRemove);
  WithWindow(this, [&] {
    EnableGadgetKW(kAddToggle, canAdd ? 1 : 0);
    EnableGadgetKW(kRemoveToggle, canRemove ? 1 : 0);
  });
}

// The flags are stored before UpdateUI runs. UpdateUI can rebuild the model and call
// EnableFavoriteToggles, which then sees the new modes and does not call back here for the same
// reason.
void BNOperatorBinPalette::SetModes(int32_t add, int32_t remove) {
  addMode_ = add ? 1 : 0;
  removeMode_ = remove ? 1 : 0;
  UpdateUI();
}

// Brings cursor, toggles and their texts in line with the modes, after rebuilding the bin if the
// number of operator kinds has changed. Such a rebuild replaces all items, so code holding an item
// pointer must be done with it before calling this or SetModes.
void BNOperatorBinPalette::UpdateUI() {
  // Plug-ins load after the view manager builds its palettes: a bin built before them lists
  // their kinds once they are there.
  if (list_ && GetPalette() && CountOperatorDescs() != enumerated_) {
    ShowPage(false);
    BuildModel();
    ShowPage(true);
    EnableFavoriteToggles();
    WithWindow(this, [&] { UpdateGadgetKW(kCategoryList); });
    // The new set of categories can be longer or shorter, so the old scroll position is limited
    // again and the scroller gets its new range.
    ScrollCategories(list_->GetScroll());
  }
  WithWindow(this, [&] {
    // The add mode takes precedence should both flags be set, as it does in OnOperatorButton.
    const uint32_t cursor = addMode_      ? kKWCursorPickAdd
                            : removeMode_ ? kKWCursorPickRemove
                                          : kKWCursorArrow;
    for (uint32_t id = kFirstOperator; id <= kLastOperator; ++id)
      ModifyItemKW(id, kKWTagCursor, cursor);
    SetGadgetStateKW(kAddToggle, addMode_);
    SetGadgetStateKW(kRemoveToggle, removeMode_);
    // A pressed toggle alone looks much like a released one: while a mode waits for an
    // operator button, its toggle says what to click.
    SetButtonLabel(kAddToggle, HostPaletteNameZP(addMode_ ? kStrAddWaiting : kStrAddFavorite,
                                                 addMode_ ? "Click an operator..."
                                                          : "Add to Favorites"));
    SetButtonLabel(kRemoveToggle,
                   HostPaletteNameZP(removeMode_ ? kStrRemoveWaiting : kStrRemoveFavorite,
                                     removeMode_ ? "Click a favorite..."
                                                 : "Remove from Favorites"));
  });
}

// Makes an operator in the current input context and returns 1 on success. Without a context the
// user gets a message, provided there is a view manager; a missing descriptor returns 0 silently.
// Both palettes create operators through here.
int32_t BNOperatorBinPalette::CreateOperator(ZPOperatorDesc* desc, uint32_t modifiers) {
  ZPViewManager* views = Views();
  ZPInputContext* context = views ? views->GetCurrentInputContext() : nullptr;
  if (!desc) return 0;
  if (!context) {
    if (views) UserMessageKW(kStrNoInputContext);
    return 0;
  }
  ZPOperatorManager* operators = OperatorManagerZP();
  // Read before the operator is added: ids from this one on belong to what AddOperator makes,
  // which is how the list can find the new operators to select.
  const uint32_t first = operators ? operators->GetNextUniqueID() : 0;
  ZPRouteDesc* route = context->AddOperator(desc, 1);
  // The new operator is what the list selects, so that the next click adds after it rather
  // than making an operator that nothing feeds.
  if (auto* list = dynamic_cast<ZPFoldEntryListInputContext*>(context))
    list->SelectMadeOperators(first);
  if (!route) return 0;
  // views needs no test here, because the context came from it and is not null at this point.
  if (modifiers & kToggleModifier) {
    views->SetCurrentOperator(route, nullptr);
    views->ShowOperatorControls();
    if (WSListPalette* list = views->GetWorkspaceListPalette()) list->RevealOperator(route);
    if (TLTimelinePalette* timeline = views->GetTimelinePalette())
      timeline->ShowOperatorChannels(route, nullptr, 0);
  }
  // Must stay behind the last use of route, which the calls above still need.
  ZPRouteDesc::DeleteThis(route);
  if (ZPNotificationManager* notes = NotificationManagerZP()) notes->ProcessNotifications();
  return 1;
}

// One click has three meanings: add to the favourites, remove from them, or create an operator.
// Each mode applies only in the category it is meant for; elsewhere the click creates an operator.
void BNOperatorBinPalette::OnOperatorButton(int32_t slot, uint32_t modifiers) {
  if (!list_) return;
  BNBinModel& model = list_->Model();
  const BNOperatorItem* item = model.PageItem(slot);
  if (!item) return;
  BNCategory* current = model.Current();
  BNFavoritesPalette* favorites = FavoritesPalette();
  const bool favoritesShown = favorites && favorites->IsVisible();
  if (addMode_ && current && !current->favorites) {
    // Uses the item before SetModes, which can rebuild the model through UpdateUI and leave the
    // pointer without its object.
    AddToFavorites(*item);
    if (!(modifiers & kToggleModifier)) SetModes(0, removeMode_);
    return;
  }
  if (removeMode_ && current && current->favorites) {
    // Turns the place on the page into the index among all favourites: slot 3 on the second page
    // is kItemsPerPage + 3.
    const size_t index = static_cast<size_t>(current->page) * BNBinModel::kItemsPerPage +
                         static_cast<size_t>(slot);
    if (!BNBinModel::IsProtected(item->desc ? item->desc->ClassID() : ZPClassID())) {
      // Both palettes show the same items, and a removal shifts all that follow, so both hide
      // their buttons first and fill them again afterwards. The favourites palette is touched only
      // while visible.
      ShowPage(false);
      if (favoritesShown) favorites->ShowButtons(false);
      model.RemoveFavorite(index);
      ShowPage(true);
      if (favoritesShown) favorites->ShowButtons(true);
    }
    // A click on a protected favourite removes nothing but ends the mode all the same, unless the
    // modifier is held.
    if (!(modifiers & kToggleModifier)) SetModes(addMode_, 0);
    // The last removable favourite may just have gone. The toggle is then disabled, and the mode
    // ends even when the modifier would have kept it.
    EnableFavoriteToggles();
    return;
  }
  CreateOperator(item->desc, modifiers);
}

// The favourites palette is refreshed only if the item was really added and the palette is
// visible; a duplicate changes nothing on screen.
void BNOperatorBinPalette::AddToFavorites(const BNOperatorItem& item) {
  if (!list_) return;
  BNFavoritesPalette* favorites = FavoritesPalette();
  if (list_->Model().AddFavorite(item) && favorites && favorites->IsVisible())
    favorites->ShowButtons(true);
}

// Adds the dragged operator if it was let go over the Favourites row. Drags that start in
// Favourites, or end on another row or outside the list, do nothing.
void BNOperatorBinPalette::DropOperator(int32_t slot, int32_t x, int32_t y) {
  if (!list_) return;
  BNBinModel& model = list_->Model();
  const BNOperatorItem* item = model.PageItem(slot);
  const BNCategory* current = model.Current();
  if (!item || !current || current->favorites) return;
  int32_t row = -1;
  WithWindow(this, [&] {
    const KWItem* listItem = FindItemKW(kCategoryList);
    // The right and bottom edges are excluded, so a list at left 10 and 150 wide covers x from 10
    // to 159. RowAt counts from the list's top, hence the subtraction.
    if (listItem && x >= listItem->left && x < listItem->left + listItem->width &&
        y >= listItem->top && y < listItem->top + listItem->height)
      row = list_->RowAt(y - listItem->top);
  });
  const auto& categories = model.Categories();
  if (row < 0 || static_cast<size_t>(row) >= categories.size() ||
      !categories[static_cast<size_t>(row)].favorites)
    return;
  AddToFavorites(*item);
}

// Sorts the bin's gadget events by id and returns 1 for those it handles; all others go to the
// base class.
int32_t BNOperatorBinPalette::OnGadget(KWPaletteEvent* event, uint32_t id) {
  const uint32_t modifiers = event ? event->modifiers : 0;
  if (id == kAddToggle || id == kRemoveToggle) {
    int32_t state = 0;
    // The new state is read from the gadget itself, and the other mode is passed on unchanged.
    WithWindow(this, [&] { state = GetGadgetStateKW(id); });
    if (id == kAddToggle)
      SetModes(state, removeMode_);
    else
      SetModes(addMode_, state);
    return 1;
  }
  if (id >= kFirstPage && id < kFirstPage + BNBinModel::kPageButtons) {
    // Hidden before the page changes, as for a new category. PageForButton needs the page still
    // showing, because the last button steps on from it.
    ShowPage(false);
    if (list_) {
      BNBinModel& model = list_->Model();
      if (const BNCategory* current = model.Current())
        model.SetPage(BNBinModel::PageForButton(static_cast<int32_t>(id - kFirstPage),
                                                current->page,
                                                BNBinModel::PageCount(current->items.size())));
    }
    ShowPage(true);
    return 1;
  }
  // Tested before the plain click: a drop carries the id of the dragged button and would otherwise
  // create an operator.
  if (id >= kFirstOperator && id <= kLastOperator && event && (event->reason & kKWReasonDrop)) {
    DropOperator(static_cast<int32_t>(id - kFirstOperator), event->x, event->y);
    return 1;
  }
  if (id >= kFirstOperator && id <= kLastOperator) {
    // The second click of a double click is the same request as the first.
    if (!(modifiers & kKWQualDoubleClick))
      OnOperatorButton(static_cast<int32_t>(id - kFirstOperator), modifiers);
    return 1;
  }
  if (id == kCategoryScroll) {
    int32_t position = 0;
    WithWindow(this, [&] { position = GetGadgetStateKW(kCategoryScroll); });
    ScrollCategories(position);
    return 1;
  }
  return ZPComponentPalette::OnGadget(event, id);
}

// The one place that moves the list after it is built: the wheel, the scroller and a rebuild all
// come here. With 300 of content in a list 92 high the range ends at 208, so a request for 250
// becomes 208. The scroller is set even when nothing moved, since its range may have changed; the
// list is redrawn only when it did.
void BNOperatorBinPalette::ScrollCategories(int32_t scroll) {
  if (!list_) return;
  WithWindow(this, [&] {
    const KWItem* listItem = FindItemKW(kCategoryList);
    if (!listItem) return;
    const int32_t last = std::max(0, list_->ContentHeight() - listItem->height);
    const int32_t clamped = std::clamp(scroll, 0, last);
    const bool moved = clamped != list_->GetScroll();
    list_->SetScroll(clamped);
    SetScrollerKW(kCategoryScroll, 0, last, listItem->height, clamped);
    if (moved) UpdateGadgetKW(kCategoryList);
  });
}

// Frees the list together with the item that points to it. The other methods test list_ and do
// nothing until BuildUI makes a new one, and BinFavorites then finds no favourites. The stored
// pairs are left as they are.
void BNOperatorBinPalette::DestroyUI() {
  list_.reset();
  enumerated_ = 0;
}

// ---- The favourites palette ----

BNFavoritesPalette::BNFavoritesPalette()
    : ZPViewPalette(nullptr, kStrFavoritesName, kNotifyPriorityPalette) {
  options_ |= 0x102;
}

BNFavoritesPalette::~BNFavoritesPalette() = default;

ZPClassID BNFavoritesPalette::ClassID() const { return ZPClassID(0x05275BD8u, 0x1B4675E6u); }

const char* BNFavoritesPalette::GetName() const {
  return HostPaletteNameZP(kStrFavoritesName, "Favorites");
}

namespace {

// Null if any link on the way to the bin's list is missing, for example before the bin is built.
// The pointer leads into the bin's model, which a rebuild replaces, so it is fetched anew for each
// use and not kept.
BNCategory* BinFavorites() {
  ZPViewManager* views = Views();
  BNOperatorBinPalette* bin = views ? views->GetOperatorBinPalette() : nullptr;
  BNCategoryListGad* list = bin ? bin->GetCategoryList() : nullptr;
  return list ? list->Model().Favorites() : nullptr;
}

}  // namespace

// Makes a fixed column of buttons and shows as many as there are favourites; any beyond kButtons
// have no button here. Without a bin all of them stay hidden.
void BNFavoritesPalette::BuildUI(int32_t, int32_t) {
  InitGroupKW();
  for (int32_t i = 0; i < kButtons; ++i)
    AddGadgetLabelKW(kFirstButton + static_cast<uint32_t>(i), i ? kKWPlaceBelow : 0, i ? -1 : 0,
                     kKWItemButton, 3, "", nullptr);
  EndGroupKW(1, 0, 0, nullptr, nullptr);
  const BNCategory* favorites = BinFavorites();
  for (int32_t i = 0; i < kButtons; ++i) {
    const uint32_t id = kFirstButton + static_cast<uint32_t>(i);
    const bool shown = favorites && i < static_cast<int32_t>(favorites->items.size());
    if (shown) SetButtonLabel(id, favorites->items[static_cast<size_t>(i)].name);
    ShowGadgetKW(id, shown ? 1 : 0);
  }
}

// The bin calls this with false before it removes a favourite and with true afterwards, which
// gives each button the label of the item now at its index.
void BNFavoritesPalette::ShowButtons(bool shown) {
  const BNCategory* favorites = BinFavorites();
  WithWindow(this, [&] {
    for (int32_t i = 0; i < kButtons; ++i) {
      const uint32_t id = kFirstButton + static_cast<uint32_t>(i);
      const bool show = shown && favorites && i < static_cast<int32_t>(favorites->items.size());
      if (show) SetButtonLabel(id, favorites->items[static_cast<size_t>(i)].name);
      ShowGadgetKW(id, show ? 1 : 0);
    }
  });
}

// The button's number is directly the index among the favourites, as there are no pages here.
int32_t BNFavoritesPalette::OnGadget(KWPaletteEvent* event, uint32_t id) {
  if (id < kFirstButton || id >= kFirstButton + kButtons) return ZPViewPalette::OnGadget(event, id);
  const BNCategory* favorites = BinFavorites();
  const size_t index = id - kFirstButton;
  // The second click of a double click counts as handled but creates nothing, so a double click
  // makes one operator and not two.
  if (event && (event->modifiers & kKWQualDoubleClick)) return 1;
  if (favorites && index < favorites->items.size())
    BNOperatorBinPalette::CreateOperator(favorites->items[index].desc,
                                         event ? event->modifiers : 0);
  return 1;
}
