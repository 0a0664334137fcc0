#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/class_id.h"
#include "core/descriptor_manager.h"
#include "palettes/view_palette.h"
#include "platform/kwclass/node_list.h"

class BNFavoritesPalette;
class BNOperatorBinPalette;
class ZPOperatorDesc;
struct KWCustomEvent;

// A list node carrying one job handle: what a job waits for.
class ZPJobDepend : public KWCNode {
 public:
  explicit ZPJobDepend(uint32_t handle = 0) : handle_(handle) {}
  ZPJobDepend(const ZPJobDepend& other) : KWCNode(), handle_(other.handle_) {}
  // A node is linked into one list only: the copy takes the handle, never the links.
  ZPJobDepend& operator=(const ZPJobDepend& other) {
    handle_ = other.handle_;
    return *this;
  }
  ~ZPJobDepend() override = default;

  uint32_t Handle() const { return handle_; }
  void Handle(uint32_t handle) { handle_ = handle; }

 private:
  uint32_t handle_;
};

// One operator button of the bin: the menu name and the kind it makes.
struct BNOperatorItem {
  std::string name;
  ZPOperatorDesc* desc = nullptr;
};

// One category of the bin with its operators and the page it shows.
struct BNCategory {
  std::string name;
  bool favorites = false;
  bool current = false;
  int32_t page = 0;
  std::vector<BNOperatorItem> items;
};

// The bin's contents as plain data: categories of operator kinds, the favourites, their
// pages, and the favourites' persistent pairs of class-id words. No window: the palettes
// below draw it and feed it events.
//
// Main thread only.
class BNBinModel {
 public:
  static constexpr int32_t kItemsPerPage = 28;
  static constexpr int32_t kPageButtons = 12;
  static constexpr int32_t kFavoritePairs = 22;
  // Finds a live descriptor by class id (null when its plug-in is missing).
  using DescFinder = std::function<ZPOperatorDesc*(const ZPClassID&)>;

  // `pairs`: kFavoritePairs × 2 words (a, b) that outlive the model (settings); null keeps
  // favourites for the session only.
  explicit BNBinModel(uint32_t* (*pairs)[2] = nullptr);

  // Step 1 for one descriptor: its category (made when missing) gets an item; hidden kinds
  // (flag 0x1000) are skipped; an empty category name means the favourites.
  void AddDescriptor(ZPOperatorDesc* desc);
  // Step 2: each category's items by name, then stably by menu priority, highest first.
  void SortItems();
  // Step 3: the two fixed kinds, then the stored pairs up to the first missing descriptor.
  void FillFavorites(const DescFinder& find);
  // Makes the favourites current (the state after building).
  void SelectFavorites();
  void Clear();

  const std::vector<BNCategory>& Categories() const { return categories_; }
  BNCategory* Current();
  BNCategory* Favorites();
  int32_t CurrentIndex() const { return current_; }
  // Makes category `index` current (its page kept); false outside the list.
  bool Select(int32_t index);
  // The current category's page shown: k in 0 .. Pages() − 1.
  bool SetPage(int32_t page);
  static int32_t PageCount(size_t items) {
    return static_cast<int32_t>((items + kItemsPerPage - 1) / kItemsPerPage);
  }
  // Page buttons: button k shows page k, but a category of more pages than buttons would leave
  // pages no button reaches, so there the last button steps through the pages from its own on,
  // one a press, back to its own after the last. The page `button` leads to from `current`:
  static int32_t PageForButton(int32_t button, int32_t current, int32_t pages);
  // The button pressed while `page` shows, and the page the last button names (its label is
  // that page's number).
  static int32_t ButtonForPage(int32_t page) { return page < kPageButtons ? page : kPageButtons - 1; }
  static int32_t LastButtonPage(int32_t current) {
    return current > kPageButtons - 1 ? current : kPageButtons - 1;
  }
  // The current page's items (at most kItemsPerPage), and item `slot` of it (null past).
  std::vector<const BNOperatorItem*> PageItems() const;
  const BNOperatorItem* PageItem(int32_t slot) const;

  // Adds `item` to the favourites unless a favourite has its class id; the id goes into the
  // first free pair (none free: the favourite lasts until the next start). True when added.
  bool AddFavorite(const BNOperatorItem& item);
  // Removes favourite `index` unless its kind is protected; its first pair is cleared. True
  // when removed.
  bool RemoveFavorite(size_t index);
  static bool IsProtected(const ZPClassID& id);
  // Whether a favourite can be removed: one that is not of a protected kind.
  bool HasRemovableFavorite() const;
  // An operator's menu name as the bin shows it: without a trailing "...".
  static std::string ItemName(const std::string& menuName);

 private:
  BNCategory& CategoryFor(const std::string& name, bool favorites);

  std::vector<BNCategory> categories_;
  int32_t current_ = -1;
  uint32_t* (*pairs_)[2];
};

// The category list of the bin: one row per category, the current one in the theme's
// selection colour. It reports clicks to its palette and enumerates the descriptors into the
// model (its listener part).
class BNCategoryListGad : public ZPDescriptorManager::odListener {
 public:
  BNCategoryListGad(BNOperatorBinPalette* palette, int32_t id);
  ~BNCategoryListGad() override;

  void OnFoundDescriptor(ZPDescriptor* desc) override;
  // A press at (x, y) in the list (y from its top) with `modifiers`; true when the current
  // category changed.
  bool OnMouseDown(int32_t x, int32_t y, uint32_t modifiers);
  // Row under y, or -1.
  int32_t RowAt(int32_t y) const;
  int32_t RowHeight() const { return rowHeight_; }
  void SetScroll(int32_t scroll) { scroll_ = scroll; }
  int32_t GetScroll() const { return scroll_; }
  // The height of all rows with the list's margins, in pixels.
  int32_t ContentHeight() const {
    return 4 + static_cast<int32_t>(model_.Categories().size()) * rowHeight_;
  }
  int32_t GetID() const { return id_; }

  BNBinModel& Model() { return model_; }
  const BNBinModel& Model() const { return model_; }
  // The custom function of the list item.
  static int32_t ListCustomFunc(KWCustomEvent* event);

 private:
  BNOperatorBinPalette* palette_;
  int32_t id_;
  int32_t rowHeight_;
  int32_t scroll_ = 0;
  uint32_t* pairs_[BNBinModel::kFavoritePairs][2] = {};
  uint32_t ownPairs_[BNBinModel::kFavoritePairs][2] = {};
  BNBinModel model_;
};

// The operator bin: buttons that add operators of the registered kinds, by category. The view
// manager owns it and docks it in the operator-bin container (or the band's shared one).
class BNOperatorBinPalette : public ZPComponentPalette {
 public:
  static constexpr uint32_t kCategoryList = 4000;
  static constexpr uint32_t kAddToggle = 4001;
  static constexpr uint32_t kRemoveToggle = 4002;
  static constexpr uint32_t kPagesLabel = 4003;
  static constexpr uint32_t kFirstPage = 4004;
  static constexpr uint32_t kFirstOperator = 4016;
  static constexpr uint32_t kLastOperator = 4043;
  // The category list's vertical scroll bar, in pixels of the list.
  static constexpr uint32_t kCategoryScroll = 4044;

  BNOperatorBinPalette();
  ~BNOperatorBinPalette() override;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "BNOperatorBinPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdOperatorBin; }
  ZPViewPalettePlacement GetScreenPlacement() const override {
    return {kPaletteOperatorBin, 0, 0, 0, 0};
  }
  int32_t CanShowAdditionalControls() override { return DefaultCanShowAdditionalControls(); }
  void Notification(uint32_t /*mask*/) override {}

  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  void DestroyUI() override;

  // The model (built by BuildUI, or by BuildModel without a window); null before.
  BNCategoryListGad* GetCategoryList() const { return list_.get(); }
  // Enumerates the descriptors into a fresh model and selects the favourites.
  void BuildModel();
  int32_t GetAddMode() const { return addMode_; }
  int32_t GetRemoveMode() const { return removeMode_; }
  void SetModes(int32_t add, int32_t remove);

  // The category list changed its current category (hides the old page, shows the new).
  void CategoryChanged(int32_t previous, uint32_t modifiers);
  // Operator button `slot` of the current page was pressed with `modifiers`.
  void OnOperatorButton(int32_t slot, uint32_t modifiers);
  // An operator button dragged off and released at (x, y) of the palette: over the Favorites
  // row of the category list, its operator joins the favourites.
  void DropOperator(int32_t slot, int32_t x, int32_t y);
  // Makes `item` a favourite (unless it is one) and shows it in an open favourites palette.
  void AddToFavorites(const BNOperatorItem& item);
  // Creates an operator of `desc` through the current input context; 0x200 also makes it
  // current and shows it. 1 when made. Without a current context the user is told where to
  // click first, since a press that makes nothing would look like a fault.
  static int32_t CreateOperator(ZPOperatorDesc* desc, uint32_t modifiers);

  // Shows or hides the current page's buttons and page buttons (with a window).
  void ShowPage(bool shown);
  // The favourites toggles offer what can be done now: adding while another category shows,
  // removing while the favourites show and hold one that can go. A mode that can no longer
  // act is switched off.
  void EnableFavoriteToggles();
  // Scrolls the category list to `scroll` pixels (clamped to its rows) and sets its scroll bar
  // to match (with a window).
  void ScrollCategories(int32_t scroll);

 private:
  std::unique_ptr<BNCategoryListGad> list_;
  int32_t addMode_ = 0;
  int32_t removeMode_ = 0;
  int32_t reserved_ = 0;
  // How many operator kinds the model was built from.
  size_t enumerated_ = 0;
};

// The user's favourite operators as buttons; a floating palette, closed until the user opens
// it ("Visible" starts 0).
class BNFavoritesPalette : public ZPViewPalette {
 public:
  static constexpr uint32_t kFirstButton = 5000;
  static constexpr int32_t kButtons = 22;

  BNFavoritesPalette();
  ~BNFavoritesPalette() override;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "BNFavoritesPalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdFavorites; }
  void Notification(uint32_t /*mask*/) override {}

  void BuildUI(int32_t x, int32_t y) override;
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  // Labels and shows a button per favourite (at most kButtons), hides the rest.
  void ShowButtons(bool shown);
};
