// The operator bin in the application started on the example workspace, used as a user does:
// a click on the "Color" category shows its page, and a click on its "Gain" button adds a
// gain operator through the current input context.

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QWidget>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "core/descriptor_manager.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "palettes/operator_bin_palette.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"
#include "viewer/view_manager.h"

namespace {

class OperatorBinAppTest : public started_app::StartedAppTest {};

// An operator kind of a category of its own, as a plug-in brings it.
class CategoryDesc : public ZPOperatorDesc {
 public:
  CategoryDesc(uint32_t id, std::string category)
      : id_(0x0B1Au, id), category_(std::move(category)) {}
  ZPClassID ClassID() const override { return id_; }
  void GetCategoryName(char* buffer) const override {
    std::strncpy(buffer, category_.c_str(), kNameTextSize - 1);
  }
  void GetNameText(char* buffer) const override {
    std::strncpy(buffer, ("Kind of " + category_).c_str(), kNameTextSize - 1);
  }

 private:
  ZPClassID id_;
  std::string category_;
};

TEST_F(OperatorBinAppTest, ClickingGainAddsAGainOperator) {
  ASSERT_NE(views_, nullptr);
  ASSERT_TRUE(RunUntil([&] { return views_->GetCurrentInputContext() != nullptr; }));
  BNOperatorBinPalette* bin = views_->GetOperatorBinPalette();
  ASSERT_NE(bin, nullptr);
  bin->Show(1);
  ASSERT_TRUE(RunUntil([&] { return bin->GetPalette() && bin->GetCategoryList(); }));
  // What bringing its tab to the front runs.
  bin->UpdateUI();
  KWPalette* window = bin->GetPalette();
  BNCategoryListGad* list = bin->GetCategoryList();
  const auto& categories = list->Model().Categories();
  ASSERT_FALSE(categories.empty());
  EXPECT_TRUE(categories[0].favorites);
  int32_t color = -1;
  for (size_t i = 0; i < categories.size(); ++i)
    if (categories[i].name == "Color") color = static_cast<int32_t>(i);
  ASSERT_GE(color, 0);

  // Press on the category's row.
  PushCurrentPaletteKW(window);
  KWItem* listItem = FindItemKW(BNOperatorBinPalette::kCategoryList);
  PopCurrentPaletteKW();
  ASSERT_NE(listItem, nullptr);
  const int32_t rowY = listItem->top + 2 + color * list->RowHeight() + list->RowHeight() / 2;
  InjectPointerKW(window, kKWPointerPress, listItem->left + 10, rowY, kKWQualLeft);
  InjectPointerKW(window, kKWPointerRelease, listItem->left + 10, rowY, 0);
  ASSERT_TRUE(RunUntil([&] { return list->Model().CurrentIndex() == color; }));

  // The "Gain" button of the page.
  KWItem* gainButton = nullptr;
  PushCurrentPaletteKW(window);
  for (uint32_t id = BNOperatorBinPalette::kFirstOperator;
       id <= BNOperatorBinPalette::kLastOperator; ++id) {
    KWItem* item = FindItemKW(id);
    if (item && !(item->flags & kKWItemHidden) && item->label == "Gain") gainButton = item;
  }
  PopCurrentPaletteKW();
  ASSERT_NE(gainButton, nullptr);
  const uint32_t next = app_->GetOperatorManager()->GetNextUniqueID();
  const int32_t x = gainButton->left + gainButton->width / 2;
  const int32_t y = gainButton->top + gainButton->height / 2;
  InjectPointerKW(window, kKWPointerPress, x, y, kKWQualLeft);
  InjectPointerKW(window, kKWPointerRelease, x, y, 0);
  ZPOperator* made = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    made = app_->GetOperatorManager()->FindOperatorByID(next);
    return made != nullptr;
  }));
  ASSERT_NE(made->GetOperatorDesc(), nullptr);
  EXPECT_STREQ(made->GetOperatorDesc()->ClassName(), "Gain");
}

// The category list holds more categories than it shows: its scroll bar's thumb dragged to the
// end brings the last one in, and a click on its row makes it current.
TEST_F(OperatorBinAppTest, TheCategoryListScrollsToItsLastCategory) {
  ASSERT_NE(views_, nullptr);
  // Plug-ins with categories of their own: more than the list's rows.
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  ASSERT_NE(descriptors, nullptr);
  for (uint32_t i = 0; i < 6; ++i)
    descriptors->AddDescriptor(std::unique_ptr<ZPDescriptor>(
        new CategoryDesc(i + 1, "Plug-in Category " + std::to_string(i + 1))));
  BNOperatorBinPalette* bin = views_->GetOperatorBinPalette();
  ASSERT_NE(bin, nullptr);
  bin->Show(1);
  ASSERT_TRUE(RunUntil([&] { return bin->GetPalette() && bin->GetCategoryList(); }));
  bin->UpdateUI();
  KWPalette* window = bin->GetPalette();
  BNCategoryListGad* list = bin->GetCategoryList();
  PushCurrentPaletteKW(window);
  KWItem* listItem = FindItemKW(BNOperatorBinPalette::kCategoryList);
  KWItem* scrollItem = FindItemKW(BNOperatorBinPalette::kCategoryScroll);
  PopCurrentPaletteKW();
  ASSERT_NE(listItem, nullptr);
  ASSERT_NE(scrollItem, nullptr);
  const auto count = static_cast<int32_t>(list->Model().Categories().size());
  const int32_t visible = (listItem->height - 2) / list->RowHeight();
  ASSERT_GT(count, visible) << "the example's categories all fit: nothing to scroll";
  QWidget* canvas = nullptr;
  QScrollBar* bar = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    canvas = qt_input::ItemWidget(listItem);
    bar = qt_input::ItemWidget<QScrollBar>(scrollItem);
    return canvas && bar && canvas->isVisible() && bar->isVisible();
  }));

  qt_input::DragScrollBarThumb(bar, bar->height());
  EXPECT_EQ(list->GetScroll(), list->ContentHeight() - listItem->height);
  const int32_t last = count - 1;
  const int32_t y = 2 + last * list->RowHeight() - list->GetScroll() + list->RowHeight() / 2;
  ASSERT_LT(y, listItem->height);
  qt_input::Click(canvas, QPoint(10, y));
  EXPECT_EQ(list->Model().CurrentIndex(), last);
}

}  // namespace
