#include "palettes/operator_bin_palette.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "document/operator_desc.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

namespace {

class FakeDesc : public ZPOperatorDesc {
 public:
  FakeDesc(uint32_t a, uint32_t b, std::string category, std::string name, int32_t priority = 0,
           uint32_t flags = 0)
      : id_(a, b), category_(std::move(category)), name_(std::move(name)), priority_(priority) {
    SetFlags(flags);
  }
  ZPClassID ClassID() const override { return id_; }
  void GetCategoryName(char* buffer) const override {
    std::strncpy(buffer, category_.c_str(), kNameTextSize - 1);
  }
  void GetNameText(char* buffer) const override {
    std::strncpy(buffer, name_.c_str(), kNameTextSize - 1);
  }
  int32_t GetMenuPriority() const override { return priority_; }

 private:
  ZPClassID id_;
  std::string category_;
  std::string name_;
  int32_t priority_;
};

// A model over its own 22 pairs of settings words.
class BinModelTest : public ::testing::Test {
 protected:
  BinModelTest() : model_(pointers_) {
    for (int32_t i = 0; i < BNBinModel::kFavoritePairs; ++i) {
      pointers_[i][0] = &words_[i][0];
      pointers_[i][1] = &words_[i][1];
    }
  }
  FakeDesc* Make(uint32_t a, const char* category, const char* name, int32_t priority = 0,
                 uint32_t flags = 0) {
    descs_.push_back(std::make_unique<FakeDesc>(a, a + 1, category, name, priority, flags));
    return descs_.back().get();
  }
  ZPOperatorDesc* Find(const ZPClassID& id) const {
    for (const auto& desc : descs_)
      if (desc->ClassID() == id) return desc.get();
    return nullptr;
  }
  void Build() {
    for (const auto& desc : descs_) model_.AddDescriptor(desc.get());
    model_.SortItems();
    model_.FillFavorites([this](const ZPClassID& id) { return Find(id); });
    model_.SelectFavorites();
  }
  std::vector<std::string> Names(const BNCategory& category) const {
    std::vector<std::string> names;
    for (const auto& item : category.items) names.push_back(item.name);
    return names;
  }
  std::vector<std::string> CategoryNames() const {
    std::vector<std::string> names;
    for (const auto& category : model_.Categories()) names.push_back(category.name);
    return names;
  }

  uint32_t words_[BNBinModel::kFavoritePairs][2] = {};
  uint32_t* pointers_[BNBinModel::kFavoritePairs][2] = {};
  std::vector<std::unique_ptr<FakeDesc>> descs_;
  BNBinModel model_;
};

TEST_F(BinModelTest, CategoriesItemsAndOrder) {
  Make(10, "color", "Gain...");
  Make(20, "Blur", "Box");
  Make(30, "Color", "Levels", 5);
  Make(40, "Color", "Curves");
  Make(50, "Color", "Hidden", 0, kDescHiddenOperator);
  Make(60, "", "Loose");
  Make(70, "Alpha", "Matte");
  Build();
  // Favourites first, the rest ignoring case in order of first appearance among equals.
  ASSERT_EQ(CategoryNames(), (std::vector<std::string>{"Favorites", "Alpha", "Blur", "color",
                                                       "Color"}));
  const BNCategory& color = model_.Categories()[4];
  // By name, then stably by priority, highest first; the hidden kind is left out.
  EXPECT_EQ(Names(color), (std::vector<std::string>{"Levels", "Curves"}));
  EXPECT_EQ(Names(model_.Categories()[3]), (std::vector<std::string>{"Gain"}));
  // A kind without category is among the favourites; the favourites are current.
  EXPECT_EQ(Names(model_.Categories()[0]), (std::vector<std::string>{"Loose"}));
  ASSERT_NE(model_.Current(), nullptr);
  EXPECT_TRUE(model_.Current()->favorites);
}

TEST_F(BinModelTest, FavouritesFixedKindsThenStoredPairsUpToTheFirstMissing) {
  descs_.push_back(std::make_unique<FakeDesc>(0x481E5FD7u, 0x194D4BBBu, "Fix", "Second..."));
  descs_.push_back(std::make_unique<FakeDesc>(0x23EC6DF8u, 0x6BB03A21u, "Fix", "First"));
  Make(10, "A", "Ten");
  Make(20, "A", "Twenty");
  words_[0][0] = 20, words_[0][1] = 21;
  words_[1][0] = 0, words_[1][1] = 5;  // free: skipped
  words_[2][0] = 99, words_[2][1] = 100;  // its plug-in is gone
  words_[3][0] = 10, words_[3][1] = 11;  // hidden behind the missing one
  Build();
  EXPECT_EQ(Names(*model_.Favorites()),
            (std::vector<std::string>{"First", "Second...", "Twenty"}));
}

TEST_F(BinModelTest, PagesOf28) {
  for (int32_t i = 0; i < 29; ++i) Make(100 + 2 * i, "Many", ("Op " + std::to_string(100 + i)).c_str());
  Build();
  EXPECT_EQ(BNBinModel::PageCount(28), 1);
  EXPECT_EQ(BNBinModel::PageCount(29), 2);
  ASSERT_TRUE(model_.Select(1));
  EXPECT_EQ(model_.PageItems().size(), 28u);
  EXPECT_FALSE(model_.SetPage(2));
  ASSERT_TRUE(model_.SetPage(1));
  ASSERT_EQ(model_.PageItems().size(), 1u);
  EXPECT_EQ(model_.PageItem(0)->name, "Op 128");
  EXPECT_EQ(model_.PageItem(1), nullptr);
}

TEST_F(BinModelTest, AddingAndRemovingFavourites) {
  descs_.push_back(std::make_unique<FakeDesc>(0x23EC6DF8u, 0x6BB03A21u, "Fix", "Fixed"));
  FakeDesc* ten = Make(10, "A", "Ten");
  Make(20, "A", "Twenty");
  Build();
  // Only the fixed kind: nothing the user can remove.
  EXPECT_FALSE(model_.HasRemovableFavorite());
  // The first free pair takes the id; adding the same kind again changes nothing.
  words_[0][0] = 7, words_[0][1] = 8;  // taken by a kind not loaded now
  EXPECT_TRUE(model_.AddFavorite({"Ten", ten}));
  EXPECT_TRUE(model_.HasRemovableFavorite());
  EXPECT_FALSE(model_.AddFavorite({"Ten", ten}));
  EXPECT_EQ(words_[1][0], 10u);
  EXPECT_EQ(words_[1][1], 11u);
  ASSERT_EQ(Names(*model_.Favorites()), (std::vector<std::string>{"Fixed", "Ten"}));
  // A protected kind stays; another goes and frees its pair.
  EXPECT_FALSE(model_.RemoveFavorite(0));
  EXPECT_TRUE(model_.RemoveFavorite(1));
  EXPECT_EQ(words_[1][0], 0u);
  EXPECT_EQ(words_[1][1], 0u);
  EXPECT_EQ(Names(*model_.Favorites()), (std::vector<std::string>{"Fixed"}));
  EXPECT_FALSE(model_.HasRemovableFavorite());
}

TEST_F(BinModelTest, ThirtyFavouritesFillThePairsAndTheRestLastTheSession) {
  for (int32_t i = 0; i < 30; ++i) Make(1000 + 2 * i, "Many", ("Op " + std::to_string(i)).c_str());
  Build();
  for (int32_t i = 0; i < 30; ++i) {
    const ZPOperatorDesc* desc = descs_[static_cast<size_t>(i)].get();
    EXPECT_TRUE(model_.AddFavorite({"x", const_cast<ZPOperatorDesc*>(desc)}));
  }
  EXPECT_EQ(model_.Favorites()->items.size(), 30u);
  EXPECT_EQ(words_[21][0], 1000u + 2 * 21);
  // The favourites' category pages like any other: two pages.
  EXPECT_EQ(BNBinModel::PageCount(model_.Favorites()->items.size()), 2);
}

TEST(BinPageButtons, TheLastButtonStepsThroughThePagesBeyondIt) {
  struct Case {
    int32_t button, current, pages, want;
  };
  const Case cases[] = {
      {0, 5, 12, 0},    {11, 0, 12, 11},  {11, 11, 12, 11},  // twelve pages: a button each
      {3, 13, 15, 3},   {11, 2, 15, 11},                     // more: the others as ever
      {11, 11, 15, 12}, {11, 13, 15, 14}, {11, 14, 15, 11},  // the last steps on, then back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.button) + " " + std::to_string(c.current));
    EXPECT_EQ(BNBinModel::PageForButton(c.button, c.current, c.pages), c.want);
  }
  EXPECT_EQ(BNBinModel::ButtonForPage(4), 4);
  EXPECT_EQ(BNBinModel::ButtonForPage(13), 11);
  EXPECT_EQ(BNBinModel::LastButtonPage(4), 11);
  EXPECT_EQ(BNBinModel::LastButtonPage(13), 13);
}

// The bin palette on a window of its own over a category of 340 kinds (13 pages), fed to its
// model as the descriptor enumeration would.
TEST_F(BinModelTest, PaletteShowsEveryPageOfALargeCategory) {
  for (int32_t i = 0; i < 340; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Op %03d", i);
    Make(10000 + 2 * static_cast<uint32_t>(i), "Many", name);
  }
  BNOperatorBinPalette bin;
  InitPaletteKW("Bin", nullptr);
  bin.BuildUI(0, 0);
  KWPalette* window = EndPaletteKW(0, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  bin.SetPalette(window);
  BNBinModel& model = bin.GetCategoryList()->Model();
  model.Clear();
  for (const auto& desc : descs_) model.AddDescriptor(desc.get());
  model.SortItems();
  model.FillFavorites([this](const ZPClassID& id) { return Find(id); });
  model.SelectFavorites();
  ASSERT_TRUE(model.Select(1));
  bin.CategoryChanged(0, 0);

  PushCurrentPaletteKW(window);
  const uint32_t last = BNOperatorBinPalette::kFirstPage + BNBinModel::kPageButtons - 1;
  auto pressLast = [&] {
    KWPaletteEvent event;
    event.reason = kKWReasonRelease;
    bin.OnGadget(&event, last);
  };
  auto firstName = [&] { return FindItemKW(BNOperatorBinPalette::kFirstOperator)->label; };
  auto shown = [](uint32_t id) { return !(FindItemKW(id)->flags & kKWItemHidden); };
  EXPECT_TRUE(shown(last));
  EXPECT_EQ(FindItemKW(last)->label, "12");
  pressLast();
  EXPECT_EQ(firstName(), "Op 308");
  EXPECT_EQ(GetGadgetStateKW(last), 1);
  // The thirteenth page, 4 kinds, through the same button, which names it.
  pressLast();
  EXPECT_EQ(model.Current()->page, 12);
  EXPECT_EQ(firstName(), "Op 336");
  EXPECT_EQ(FindItemKW(last)->label, "13");
  EXPECT_TRUE(shown(BNOperatorBinPalette::kFirstOperator + 3));
  EXPECT_FALSE(shown(BNOperatorBinPalette::kFirstOperator + 4));
  EXPECT_EQ(GetGadgetStateKW(last), 1);
  // Past the last page it comes back to its own; another button leaves the label its own.
  pressLast();
  EXPECT_EQ(model.Current()->page, 11);
  pressLast();
  KWPaletteEvent event;
  event.reason = kKWReasonRelease;
  bin.OnGadget(&event, BNOperatorBinPalette::kFirstPage + 1);
  EXPECT_EQ(model.Current()->page, 1);
  EXPECT_EQ(firstName(), "Op 028");
  EXPECT_EQ(FindItemKW(last)->label, "12");
  EXPECT_EQ(GetGadgetStateKW(last), 0);
  // Add and remove modes show their pointers over the operator buttons.
  bin.SetModes(1, 0);
  EXPECT_EQ(FindItemKW(BNOperatorBinPalette::kFirstOperator)->cursor, kKWCursorPickAdd);
  bin.SetModes(0, 1);
  EXPECT_EQ(FindItemKW(BNOperatorBinPalette::kFirstOperator)->cursor, kKWCursorPickRemove);
  bin.SetModes(0, 0);
  EXPECT_EQ(FindItemKW(BNOperatorBinPalette::kFirstOperator)->cursor, kKWCursorArrow);
  PopCurrentPaletteKW();
  bin.SetPalette(nullptr);
  bin.DestroyUI();
  ClosePaletteKW(window);
  DeliverPeriodicEventsKW();
}

TEST(JobDepend, CarriesItsHandle) {
  ZPJobDepend job(7);
  EXPECT_EQ(job.Handle(), 7u);
  job.Handle(9);
  ZPJobDepend copy(job);
  EXPECT_EQ(copy.Handle(), 9u);
  ZPJobDepend other;
  other = copy;
  EXPECT_EQ(other.Handle(), 9u);
}

TEST(BinItemName, DropsATrailingEllipsis) {
  EXPECT_EQ(BNBinModel::ItemName("Gain..."), "Gain");
  EXPECT_EQ(BNBinModel::ItemName("..."), "");
  EXPECT_EQ(BNBinModel::ItemName("Gain.."), "Gain..");
}

}  // namespace
