#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "palettes/auto_layout_palette.h"
#include "platform/kw/gbuffer.h"

namespace {

// W = 100, H = 20, S = 4 and gadget metrics giving a column gap of 10: a page holds three
// standard columns (3 × 100 + 2 × 10 = 320).
ZPAutoLayoutMetrics Metrics() {
  ZPAutoLayoutMetrics metrics;
  metrics.gadgetWidth = 100;
  metrics.gadgetHeight = 20;
  metrics.spacing = 4;
  metrics.metricA = 2;
  metrics.metricB = 2;
  metrics.metricC = 3;
  return metrics;
}

std::vector<ZPAutoLayoutItemDesc> Rows(int count) {
  ZPAutoLayoutItemDesc item;
  item.gadgetCount = 2;
  return std::vector<ZPAutoLayoutItemDesc>(count, item);
}

ZPAutoLayoutItemDesc Custom(int32_t width, int32_t height) {
  ZPAutoLayoutItemDesc item;
  item.custom = true;
  item.gadgetCount = 2;
  item.width = width;
  item.height = height;
  return item;
}

TEST(AutoLayoutTest, SevenRowsMakeAColumnAndTheFourthColumnOpensTheShownPage) {
  const auto eight = ComputeAutoLayoutZP(Rows(8), Metrics(), 0);
  EXPECT_EQ(eight.rows, 7);
  EXPECT_EQ(eight.gap, 10);
  EXPECT_EQ(eight.pageBudget, 320);
  EXPECT_EQ(eight.columnHeight, 7 * 20 + 2 * 6);
  ASSERT_EQ(eight.columns.size(), 2u);
  ASSERT_EQ(eight.pages.size(), 1u);
  EXPECT_EQ(eight.placements[6].column, 0);
  // The first gadget of the palette starts the group; the next ones go below the previous
  // item's gadgets; the first of a new column is placed against its group.
  EXPECT_EQ(eight.placements[0].place, 0);
  EXPECT_EQ(eight.placements[0].reference, -1);
  EXPECT_EQ(eight.placements[1].place, 512);
  EXPECT_EQ(eight.placements[1].reference, -2);
  EXPECT_EQ(eight.placements[7].column, 1);
  EXPECT_EQ(eight.placements[7].place, 512);
  EXPECT_EQ(eight.placements[7].reference, 0);
  EXPECT_EQ(eight.columns[1].gap, 10);

  const auto twentyTwo = ComputeAutoLayoutZP(Rows(22), Metrics(), 0);
  ASSERT_EQ(twentyTwo.pages.size(), 2u);
  EXPECT_EQ(twentyTwo.pages[0], (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(twentyTwo.pages[1], (std::vector<int32_t>{3}));
  EXPECT_EQ(twentyTwo.currentPage, 1);
  EXPECT_EQ(twentyTwo.placements[21].page, 1);
  EXPECT_EQ(twentyTwo.placements[20].page, 0);
}

TEST(AutoLayoutTest, APartnerPaletteNarrowsThePage) {
  auto metrics = Metrics();
  metrics.hasPartner = true;
  const auto layout = ComputeAutoLayoutZP(Rows(15), metrics, 0);
  EXPECT_EQ(layout.pageBudget, 320 - (3 + 4));
  ASSERT_EQ(layout.pages.size(), 2u);
  EXPECT_EQ(layout.pages[1], (std::vector<int32_t>{2}));
}

TEST(AutoLayoutTest, ScreenModeRowsFollowTheContainer) {
  auto metrics = Metrics();
  metrics.screenMode = true;
  struct Case {
    int32_t containerHeight;
    int32_t rows;
  };
  for (const Case& c : {Case{240, 10}, Case{239, 9}, Case{10, 1}, Case{0, 1}}) {
    metrics.containerHeight = c.containerHeight;
    EXPECT_EQ(AutoLayoutRowsZP(metrics), c.rows) << c.containerHeight;
  }
  metrics.containerHeight = 72;  // three rows
  EXPECT_EQ(ComputeAutoLayoutZP(Rows(4), metrics, 0).columns.size(), 2u);
}

TEST(AutoLayoutTest, AForcedFirstItemClosesAnEmptyColumn) {
  auto items = Rows(2);
  items[0].forceNewColumn = true;
  const auto layout = ComputeAutoLayoutZP(items, Metrics(), 0);
  ASSERT_EQ(layout.columns.size(), 2u);
  EXPECT_EQ(layout.pages[0], (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(layout.placements[0].column, 1);
  EXPECT_EQ(layout.placements[1].column, 1);
}

TEST(AutoLayoutTest, CustomItemsMoveWhenTooTallAndOffsetTheNextItem) {
  // 50 pixels need three rows (20, then 24 more twice): four rows used leave three.
  auto items = Rows(5);
  items.push_back(Custom(150, 50));
  items.push_back(Rows(1)[0]);
  const auto layout = ComputeAutoLayoutZP(items, Metrics(), 0);
  ASSERT_EQ(layout.columns.size(), 2u);
  EXPECT_EQ(layout.placements[5].column, 1);
  EXPECT_EQ(layout.placements[5].height, 50);
  // The column the custom item lands in is the one that widens.
  EXPECT_EQ(layout.columns[0].width, 100);
  EXPECT_EQ(layout.columns[1].width, 150);
  EXPECT_EQ(layout.placements[6].column, 1);
  EXPECT_EQ(layout.placements[6].place, 512);
  EXPECT_EQ(layout.placements[6].reference, -2);
  EXPECT_EQ(layout.placements[6].y, -50);

  auto fits = Rows(4);
  fits.push_back(Custom(80, 50));
  EXPECT_EQ(ComputeAutoLayoutZP(fits, Metrics(), 0).columns.size(), 1u);
}

TEST(AutoLayoutTest, ACustomItemStaysInAnEmptyColumnCutToItsHeight) {
  auto tall = Custom(60, 1000);
  tall.fitToColumn = true;
  const auto layout = ComputeAutoLayoutZP({tall}, Metrics(), 0);
  ASSERT_EQ(layout.columns.size(), 1u);
  EXPECT_EQ(layout.placements[0].height, layout.columnHeight);
  EXPECT_EQ(layout.placements[0].width, 60);

  auto narrowed = Custom(400, 20);
  narrowed.fitToColumn = true;
  EXPECT_EQ(ComputeAutoLayoutZP({narrowed}, Metrics(), 0).placements[0].width, 100);
}

TEST(AutoLayoutTest, AColumnWiderThanThePageStillFillsTheFirstPage) {
  const auto layout = ComputeAutoLayoutZP({Custom(500, 20)}, Metrics(), 0);
  ASSERT_EQ(layout.pages.size(), 1u);
  EXPECT_EQ(layout.pages[0], (std::vector<int32_t>{0}));
  EXPECT_EQ(layout.columns[0].width, 500);
}

TEST(AutoLayoutTest, TheShownPageIsKeptUnlessTheBuildOpensNewPages) {
  EXPECT_EQ(ComputeAutoLayoutZP(Rows(3), Metrics(), 0).currentPage, 0);
  // A page number past the last page counts as the last page.
  EXPECT_EQ(ComputeAutoLayoutZP(Rows(3), Metrics(), 4).currentPage, 0);
  EXPECT_EQ(ComputeAutoLayoutZP(Rows(3), Metrics(), 0).placements[2].page, 0);
  EXPECT_EQ(ComputeAutoLayoutZP({}, Metrics(), 0).pages.size(), 1u);
}

}  // namespace

namespace {

TEST(GBufferPickTest, SamplesAreReadByPacketKindInsideTheLayer) {
  KWGBuffer* layer = AllocGBufferKW(2, 2, 2);  // 4-byte elements
  ASSERT_NE(layer, nullptr);
  const float depths[4] = {1.5f, -1e9f, 7.0f, 0.25f};
  std::memcpy(layer->data, depths, sizeof(depths));
  double sample = 42;
  EXPECT_TRUE(ReadGBufferSampleZP(*layer, 4, 1.9, 0.2, sample));
  EXPECT_EQ(sample, -65535.0);
  EXPECT_TRUE(ReadGBufferSampleZP(*layer, 4, 0, 1, sample));
  EXPECT_EQ(sample, 7.0);
  uint32_t id = 0x01020304;
  std::memcpy(layer->data + 12, &id, 4);
  EXPECT_TRUE(ReadGBufferSampleZP(*layer, 9, 1, 1, sample));
  EXPECT_EQ(sample, double(0x01020304));
  EXPECT_TRUE(ReadGBufferSampleZP(*layer, 5, 1, 1, sample));
  EXPECT_EQ(sample, 4.0);
  EXPECT_TRUE(ReadGBufferSampleZP(*layer, 12, 1, 1, sample));
  EXPECT_EQ(sample, double(0x0304));

  sample = 42;
  for (double x : {-0.5, 2.0, std::nan("")}) {
    EXPECT_FALSE(ReadGBufferSampleZP(*layer, 4, x, 0, sample)) << x;
  }
  EXPECT_FALSE(ReadGBufferSampleZP(*layer, 4, 0, 2, sample));
  EXPECT_FALSE(ReadGBufferSampleZP(*layer, 7, 0, 0, sample));
  EXPECT_EQ(sample, 42);
  FreeGBufferKW(layer);

  KWGBuffer* bytes = AllocGBufferKW(1, 1, 0);
  ASSERT_NE(bytes, nullptr);
  EXPECT_FALSE(ReadGBufferSampleZP(*bytes, 8, 0, 0, sample));
  FreeGBufferKW(bytes);
}

TEST(GBufferPickTest, PacketNamesComeFromTheListOrTheirNumber) {
  const char* names = "Z,Material,Object";
  EXPECT_EQ(GBufferPacketNameZP(names, 4), "Z");
  EXPECT_EQ(GBufferPacketNameZP(names, 5), "Material");
  EXPECT_EQ(GBufferPacketNameZP(names, 6), "Object");
  EXPECT_EQ(GBufferPacketNameZP(names, 7), "7");
  EXPECT_EQ(GBufferPacketNameZP(names, 3), "3");
  EXPECT_EQ(GBufferPacketNameZP(nullptr, 4), "4");
}

}  // namespace

// ---- The palette over an operator's channels -----------------------------------------------

#include <memory>
#include <string>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/color_channel.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"

namespace {

// Eight percent channels and a colour folder.
class EightOperator : public TestOperatorBase {
 public:
  explicit EightOperator(uint32_t id) : TestOperatorBase(id), root(nullptr, "root", 1),
        tint(&root, "tint", 0x336699FFu, 1, 0, 40) {
    for (uint32_t i = 0; i < 8; ++i)
      values.push_back(std::make_unique<ZPChannelPercent>(
          &root, ("value " + std::to_string(i)).c_str(), 0.5, 0, 10 + i));
    root.SetOperators(this);
    SetRootChannel(&root);
    if (Host)
      Host->GetOperatorManager()->AddOperator(this);
  }
  ~EightOperator() override { values.clear(); }
  ZPChannelFolder root;
  ZPChannelFolderRGBColor tint;
  std::vector<std::unique_ptr<ZPChannelPercent>> values;
};

class TestLayoutPalette : public ZPAutoLayoutPalette {
 public:
  explicit TestLayoutPalette(ZPRouteDesc* route) : ZPAutoLayoutPalette(route, 0) {}
  ZPClassID ClassID() const override { return ZPClassID("TestLayoutPalette", "VandrelTest"); }
  const char* ClassName() const override { return "TestLayoutPalette"; }
  const char* GetName() const override { return "Test"; }
  uint32_t GetID() const override { return 7; }
  using ZPAutoLayoutPalette::IsMarkedForAttachmentUpdate;
};

class AutoLayoutPaletteTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    op_ = std::make_unique<EightOperator>(100);
    ZPRouteDesc route(op_.get());
    palette_ = std::make_unique<TestLayoutPalette>(&route);
    for (auto& value : op_->values)
      palette_->NewSlider(*value, true)->SetSliderMinMax(0.0, 2.0);
  }
  void TearDown() override {
    palette_.reset();
    op_.reset();
    app_.reset();
    HostAppTest::TearDown();
  }
  // Builds the palette's gadgets into a platform palette of its own, as opening it does.
  KWPalette* Build() {
    InitPaletteKW("Test", nullptr);
    palette_->BuildUI(0, 0);
    return EndPaletteKW(0, nullptr, nullptr);
  }
  static int32_t Count(KWPalette* window, int32_t kind, bool shownOnly) {
    int32_t count = 0;
    for (const auto& item : window->GetItems())
      if (item->kind == kind && (!shownOnly || !(item->flags & kKWItemHidden)))
        ++count;
    return count;
  }

  std::unique_ptr<ZPHostApp> app_;
  std::unique_ptr<EightOperator> op_;
  std::unique_ptr<TestLayoutPalette> palette_;
};

TEST_F(AutoLayoutPaletteTest, BuildsEveryItemAndKeepsThemAcrossClosing) {
  KWPalette* window = Build();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Count(window, kKWItemSlider, false), 8);
  EXPECT_EQ(Count(window, kKWItemLabel, false), 8);
  EXPECT_EQ(palette_->GetParamCount(), 8u);
  EXPECT_EQ(palette_->GetLayout().columns.size(), 2u);
  // Eight rows make two columns: the second lies to the right of the first.
  KWItem* first = palette_->FindItem(*op_->values[0])->GetGadget();
  KWItem* eighth = palette_->FindItem(*op_->values[7])->GetGadget();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(eighth, nullptr);
  EXPECT_GT(eighth->left, first->left);
  EXPECT_EQ(first->realMax, 200.0);
  // The link shows the channel in display units.
  palette_->UpdateUI();
  EXPECT_EQ(first->intValue, 50);

  // Closing keeps the items and their marks; opening again shows the same gadgets.
  palette_->DestroyUI();
  EXPECT_EQ(palette_->GetParamCount(), 0u);
  EXPECT_EQ(palette_->GetNbItems(), 8u);
  EXPECT_EQ(palette_->GetNbPages(), 0);
  ClosePaletteKW(window);
  window = Build();
  EXPECT_EQ(Count(window, kKWItemSlider, false), 8);
  EXPECT_EQ(palette_->GetParamCount(), 8u);
  palette_->DestroyUI();
  ClosePaletteKW(window);

  // The palette takes its marks with it.
  palette_.reset();
  for (auto& value : op_->values)
    EXPECT_EQ(value->GetAttachmentCount(), 0u);
}

TEST_F(AutoLayoutPaletteTest, PagesAreShownOneAtATime) {
  // Twenty-two rows: four columns of seven, the fourth on a second page.
  std::vector<std::unique_ptr<ZPChannelPercent>> more;
  for (uint32_t i = 0; i < 14; ++i) {
    more.push_back(std::make_unique<ZPChannelPercent>(
        &op_->root, ("more " + std::to_string(i)).c_str(), 0.5, 0, 100 + i));
    more.back()->SetOperator(op_.get());
    palette_->NewSlider(*more.back(), false);
  }
  KWPalette* window = Build();
  ASSERT_GE(palette_->GetNbPages(), 2);
  const int32_t last = palette_->GetNbPages() - 1;
  EXPECT_EQ(palette_->GetCurrentPageNb(), last);
  const int32_t shownLast = Count(window, kKWItemSlider, true);
  EXPECT_LT(shownLast, 22);

  SetCurrentPaletteKW(window);
  palette_->ActivatePage(last + 1);  // past the last page: nothing
  EXPECT_EQ(palette_->GetCurrentPageNb(), last);
  palette_->ActivatePage(0);
  EXPECT_EQ(palette_->GetCurrentPageNb(), 0);
  EXPECT_EQ(Count(window, kKWItemSlider, true), 22 - shownLast);
  palette_->DestroyUI();
  ClosePaletteKW(window);
  SetCurrentPaletteKW(nullptr);
  palette_.reset();
}

TEST_F(AutoLayoutPaletteTest, FactoriesAndDeletion) {
  // A slider needs a value channel: a colour folder is the caller's error.
  EXPECT_THROW(palette_->NewSlider(op_->tint, true), KWAssertFail);
  EXPECT_THROW(palette_->NewLayer(op_->tint, true), KWAssertFail);
  EXPECT_EQ(palette_->GetNbItems(), 8u);

  // A channel without an item is left alone; one with an item loses it and its mark.
  palette_->DeleteItem(op_->tint);
  EXPECT_EQ(palette_->GetNbItems(), 8u);
  palette_->DeleteItem(*op_->values[3]);
  EXPECT_EQ(palette_->GetNbItems(), 7u);
  EXPECT_EQ(op_->values[3]->GetAttachmentCount(), 0u);
  EXPECT_EQ(palette_->FindItem(*op_->values[3]), nullptr);

  // A G-buffer slider's picker reads the kind it was given, the Z buffer when none.
  EXPECT_EQ(palette_->NewGBuffer(*op_->values[3], 0, true)->GetPacketKind(), 4u);
  palette_->DeleteItem(*op_->values[3]);
  EXPECT_EQ(palette_->NewGBuffer(*op_->values[3], 6, true)->GetPacketKind(), 6u);
}

TEST_F(AutoLayoutPaletteTest, ALostAttachmentMarksThePalette) {
  op_->AddViewPalette(palette_.get());
  EXPECT_FALSE(palette_->IsMarkedForAttachmentUpdate());
  // Taking an item off by the palette's own hand says nothing.
  palette_->DeleteItem(*op_->values[0]);
  EXPECT_FALSE(palette_->IsMarkedForAttachmentUpdate());
  // A channel that goes takes its attachment with it: the palette hears of it.
  ZPAutoLayoutPalette::LayoutItem* lost = palette_->FindItem(*op_->values[7]);
  op_->values[7].reset();
  EXPECT_TRUE(palette_->IsMarkedForAttachmentUpdate());
  EXPECT_EQ(lost->GetChannel(), nullptr);
  op_->values.pop_back();
}

// The second column stands the layout's column gap to the right of the first one's widest
// gadget, not the standard spacing.
TEST_F(AutoLayoutPaletteTest, ColumnsStandTheColumnGapApart) {
  KWPalette* window = Build();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(palette_->GetLayout().columns.size(), 2u);
  // Seven labelled sliders in the first column, the eighth in the second.
  const auto& items = window->GetItems();
  ASSERT_EQ(items.size(), 16u);
  int32_t firstRight = 0;
  // A slider's value stands to the right of its track, within its column.
  for (size_t i = 0; i < 14; ++i)
    firstRight = std::max(firstRight, items[i]->left + items[i]->width +
                                          SliderReadoutWidthKW(items[i].get()));
  const int32_t secondLeft = std::min(items[14]->left, items[15]->left);
  EXPECT_EQ(secondLeft - firstRight, palette_->GetLayout().gap);
  palette_->DestroyUI();
  ClosePaletteKW(window);
}

// A percent slider travels in whole percent and shows the unit; a number slider of two
// digits in tenths, and a non-linear one across zero gives its first travel finer steps.
TEST_F(AutoLayoutPaletteTest, SlidersTakeTheirRangeStepsAndUnits) {
  ZPChannelDouble offset(&op_->root, "offset", 0.0, 0, 200);
  offset.SetOperator(op_.get());
  ZPAutoLayoutPalette::CommonItem* item = palette_->NewSlider(offset, true);
  item->SetSliderMinMax(-5.0, 5.0);
  item->SetNonLinear(true);
  KWPalette* window = Build();
  ASSERT_NE(window, nullptr);
  palette_->UpdateUI();
  KWItem* percent = palette_->FindItem(*op_->values[0])->GetGadget();
  EXPECT_EQ(percent->step, 1.0);
  EXPECT_EQ(percent->units, '%');
  EXPECT_EQ(SliderValueTextKW(percent), "50%");
  EXPECT_EQ(percent->sliderFlags, 0x21u);

  KWItem* slider = item->GetGadget();
  EXPECT_DOUBLE_EQ(slider->step, 0.1);
  EXPECT_EQ(slider->realMin, -5.0);
  EXPECT_EQ(slider->realMax, 5.0);
  EXPECT_EQ(slider->sliderFlags, 0x23u | kKWSliderNonLinear);
  EXPECT_EQ(SliderStepsKW(slider), 100);
  // Zero in the middle; a tenth of the way past it is a hundredth of the half range.
  EXPECT_EQ(SliderPositionOfKW(slider, 0.0), 50);
  EXPECT_NEAR(SliderValueAtKW(slider, 55), 0.05, 1e-12);
  EXPECT_NEAR(SliderValueAtKW(slider, 100), 5.0, 1e-12);
  EXPECT_NEAR(SliderValueAtKW(slider, 0), -5.0, 1e-12);
  for (int32_t at : {0, 13, 50, 77, 100})
    EXPECT_EQ(SliderPositionOfKW(slider, SliderValueAtKW(slider, at)), at) << at;

  // Moved to 0.05, the channel takes the fraction.
  window->user = static_cast<KWCPalette*>(palette_.get());
  window->routine = &KWCPalette::RoutineCallback;
  slider->value = SliderValueAtKW(slider, 55);
  InjectGadgetEventKW(slider, kKWReasonRelease, 0);
  EXPECT_NEAR(offset.GetValue(0.0), 0.05, 1e-9);
  palette_->DestroyUI();
  ClosePaletteKW(window);
  palette_->DeleteItem(offset);
}

// Number fields come with arrows to their right: a click on an arrow steps the field (tenths
// for two digits, whole numbers for an integer field) and the channel follows; a value typed
// into the field reaches the channel through the arrows too.
TEST_F(AutoLayoutPaletteTest, NumberFieldsStepWithTheirArrows) {
  ZPChannelDouble amount(&op_->root, "amount", 1.0, 0, 201);
  amount.SetOperator(op_.get());
  ZPChannelDouble count(&op_->root, "count", 3.0, 0, 202);
  count.SetOperator(op_.get());
  using Item = ZPAutoLayoutPalette::CommonItem;
  palette_->AddItem(std::make_unique<Item>(amount, ZPAutoLayoutPalette::kFloatField, true));
  palette_->AddItem(std::make_unique<Item>(count, ZPAutoLayoutPalette::kIntField, true));
  KWPalette* window = Build();
  ASSERT_NE(window, nullptr);
  window->user = static_cast<KWCPalette*>(palette_.get());
  window->routine = &KWCPalette::RoutineCallback;
  palette_->UpdateUI();
  KWItem* realArrows = palette_->FindItem(amount)->GetGadget();
  KWItem* intArrows = palette_->FindItem(count)->GetGadget();
  ASSERT_NE(realArrows, nullptr);
  ASSERT_NE(intArrows, nullptr);
  ASSERT_EQ(realArrows->kind, kKWItemArrows);
  KWItem* realField = ArrowsTargetKW(realArrows);
  KWItem* intField = ArrowsTargetKW(intArrows);
  ASSERT_NE(realField, nullptr);
  ASSERT_NE(intField, nullptr);
  EXPECT_EQ(realField->kind, kKWItemReal);
  EXPECT_EQ(intField->kind, kKWItemInteger);
  EXPECT_DOUBLE_EQ(realField->value, 1.0);
  EXPECT_EQ(intField->intValue, 3);
  // The arrows stand to the right of their field.
  EXPECT_EQ(realArrows->top, realField->top);
  EXPECT_GT(realArrows->left, realField->left);

  StepArrowsKW(realArrows, 1);
  EXPECT_DOUBLE_EQ(realField->value, 1.1);
  EXPECT_NEAR(amount.GetValue(0.0), 1.1, 1e-9);
  StepArrowsKW(intArrows, -1);
  EXPECT_EQ(intField->intValue, 2);
  EXPECT_DOUBLE_EQ(count.GetValue(0.0), 2.0);

  realField->value = 4.25;
  FieldEditedKW(realField);
  EXPECT_NEAR(amount.GetValue(0.0), 4.25, 1e-9);
  palette_->DestroyUI();
  ClosePaletteKW(window);
  palette_->DeleteItem(amount);
  palette_->DeleteItem(count);
}

}  // namespace
