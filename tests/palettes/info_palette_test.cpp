/*
 * Checks the info palette from single gadgets up to the whole palette. The InfoReadout cases put
 * one custom gadget on a bare palette, write to it through its setter and read it back through a
 * getter or straight from its customData. The InfoFormat cases test two conversions that need no
 * gadget. The InfoPaletteTest cases build a host with window containers, show the palette and send
 * calls through the view manager to see which gadgets they reach. The clock and the context menu
 * hook are process-wide, so a test that replaces one keeps the old value to put back.
 */
#include "palettes/monitor_palettes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "core/services.h"
#include "platform/kw/clock.h"
#include "platform/kw/menu.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/support/host_app_fixture.h"
#include "viewer/view_manager.h"

namespace {

// A readout made on a bare palette record, in the mode a case asks for.
class InfoReadout : public ::testing::Test {
 protected:
  // Builds the item by hand and gives it to the palette, which owns it from then on; the returned
  // pointer is only borrowed. The function is set before AddItem because tests read customData as
  // soon as this returns.
  KWItem* Add(uint32_t id, KWCustomFunc func, int32_t width = 120, int32_t height = 16) {
    auto item = std::make_unique<KWItem>();
    item->id = id;
    item->kind = kKWItemCustom;
    item->customFunc = func;
    item->width = width;
    item->height = height;
    return palette_.AddItem(std::move(item));
  }
  KWPalette palette_;
};

struct ValuesCase {
  const char* name;
  // 1 shows colour levels, 0 shows hue, saturation and value.
  int32_t rgba;
  int32_t percent;
  // Components are fractions of full level. A negative one means unknown, and a negative alpha
  // drops the fourth column.
  KWFloatRGB colour;
  // The number shown for a full component. A range of 1 switches to three decimals.
  int32_t range;
  std::vector<std::string> texts;  // the shown columns
};

TEST_F(InfoReadout, ColourValuesFollowModeRangeAndPercent) {
  const ValuesCase cases[] = {
      {"levels at 8 bits", 1, 0, {1.0, 0.5, 0.0, 1.0}, 255, {"R: 255", "G: 128", "B: 0", "A: 255"}},
      {"levels at 10 bits", 1, 0, {1.0, 0.5, 0.25, 0.0}, 1023,
       {"R: 1023", "G: 512", "B: 256", "A: 0"}},
      {"percent", 1, 1, {1.0, 0.5, 0.254, 1.0}, 255, {"R: 100%", "G: 50%", "B: 25%", "A: 100%"}},
      {"float range", 1, 0, {1.0, 0.5, 0.0004, 1.0}, 1,
       {"R: 1.000", "G: 0.500", "B: 0.000", "A: 1.000"}},
      {"no alpha: three columns", 1, 0, {0.2, 0.4, 0.6, -1.0}, 255, {"R: 51", "G: 102", "B: 153"}},
      {"unknown red is blank", 1, 0, {-1.0, 0.4, 0.6, 1.0}, 255, {"", "G: 102", "B: 153", "A: 255"}},
      {"orange in HSV", 0, 0, {1.0, 0.5, 0.0, 1.0}, 255, {"H: 30\xC2\xB0", "S: 100%", "V: 100%"}},
      {"grey in HSV", 0, 0, {0.5, 0.5, 0.5, 1.0}, 255, {"H: 0\xC2\xB0", "S: 0%", "V: 50%"}},
      {"negative component: no HSV", 0, 0, {-1.0, 0.5, 0.5, 1.0}, 255, {"", "", ""}},
  };
  for (const ValuesCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case adds another item with id 4. That does no harm here, since the item is reached
    // through its pointer and not by id.
    KWItem* item = Add(4, InfoColorValuesFunc);
    ASSERT_NE(item, nullptr);
    SetInfoColorValuesMode(item, c.rgba);
    SetInfoColorValuesPercent(item, c.percent);
    SetInfoColorValues(item, &c.colour, c.range);
    std::string texts[4];
    const int32_t columns =
        InfoColorValuesTexts(*static_cast<InfoColorValuesData*>(item->customData), texts);
    // Fatal on purpose: the loop below indexes c.texts by the returned count.
    ASSERT_EQ(columns, static_cast<int32_t>(c.texts.size()));
    for (int32_t i = 0; i < columns; ++i)
      EXPECT_EQ(texts[i], c.texts[i]) << "column " << i;
  }
}

// A text gadget stands in for the wrong kind of target. The colour setters must leave it alone,
// and the getters answer 0 for it as well as for a null item.
TEST_F(InfoReadout, SettersIgnoreOtherGadgetsAndMissingItems) {
  KWItem* text = Add(2, InfoTextColumnsFunc);
  const KWFloatRGB red{1.0, 0.0, 0.0, 1.0};
  SetInfoColorValues(text, &red, 255);
  SetInfoColorValuesMode(nullptr, 1);
  EXPECT_EQ(GetInfoColorValuesMode(text), 0);
  EXPECT_EQ(GetInfoColorValuesPercent(nullptr), 0);
  SetInfoSwatchColor(text, &red);
  EXPECT_EQ(GetInfoSwatchColor(text), 0u);
  // The shown flag is common to every info gadget.
  SetInfoGadgetShown(text, 0);
  EXPECT_EQ(GetInfoGadgetShown(text), 0);
}

// The cut is silent: 600 characters go in and the first 255 come back. A null text empties the
// gadget instead of leaving the old text.
TEST_F(InfoReadout, TextsAreCutAt255Characters) {
  KWItem* text = Add(6, InfoTextColumnsFunc);
  const std::string longText(600, 'x');
  SetInfoText(longText.c_str(), text);
  EXPECT_EQ(std::string(GetInfoText(text)), std::string(255, 'x'));
  SetInfoText(nullptr, text);
  EXPECT_STREQ(GetInfoText(text), "");
}

// Unlike the readout, the swatch cuts fractions off: 0.5 of 255 is 127.5 and becomes 0x7F, where
// the readout says 128.
TEST_F(InfoReadout, SwatchClampsAndTruncates) {
  KWItem* swatch = Add(3, InfoColorSwatchFunc, 20, 16);
  const KWFloatRGB orange{1.0, 0.5, 0.0, 1.0};
  SetInfoSwatchColor(swatch, &orange);
  EXPECT_EQ(GetInfoSwatchColor(swatch), 0xFF7F00u);
  // Above 1 clamps to 0xFF; NaN and negative components both become 0.
  const KWFloatRGB wild{2.0, std::nan(""), -3.0, 1.0};
  SetInfoSwatchColor(swatch, &wild);
  EXPECT_EQ(GetInfoSwatchColor(swatch), 0xFF0000u);
}

// A unit starts only above its own size, so 1024 is still bytes. Small remainders round up: 1025 /
// 1024 is 1.00098 and shows as 1.01k. Decimals shrink as the number grows, giving 3.01M, 50.1M and
// 200G.
TEST(InfoFormat, ByteSizes) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0B"},
      {1024, "1024B"},
      {1025, "1.01k"},
      {(int64_t{1} << 20) * 3 + 1, "3.01M"},
      {(int64_t{1} << 20) * 50 + (int64_t{1} << 16), "50.1M"},
      {(int64_t{1} << 30) + 1, "1.01G"},
      {(int64_t{1} << 30) * 200, "200G"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
}

// Hue is a fraction of a full turn, so magenta at 300 degrees is 5/6. Greys have no hue and report
// 0 for both hue and saturation.
TEST(InfoFormat, RGBToHSVHexcone) {
  const struct {
    double r, g, b, h, s, v;
  } cases[] = {
      {0, 0, 0, 0, 0, 0},           {1, 1, 1, 0, 0, 1},         {1, 0, 0, 0, 1, 1},
      {0, 1, 0, 1.0 / 3, 1, 1},     {0, 0, 1, 2.0 / 3, 1, 1},   {1, 0, 1, 5.0 / 6, 1, 1},
      {0.5, 0.25, 0.25, 0, 0.5, 0.5},
  };
  for (const auto& c : cases) {
    // Start values outside the result range, so an output that is never written fails the
    // comparison.
    double h = -1, s = -1, v = -1;
    RGBToHSV(c.r, c.g, c.b, &h, &s, &v);
    EXPECT_NEAR(h, c.h, 1e-12);
    EXPECT_NEAR(s, c.s, 1e-12);
    EXPECT_NEAR(v, c.v, 1e-12);
  }
}

TEST_F(InfoReadout, CacheMeterKeepsSmallChangesAndEmptyWithoutLimit) {
  KWItem* meter = Add(8, InfoCacheMeterFunc, 100, 24);
  auto* data = static_cast<InfoCacheMeterData*>(meter->customData);
  const int64_t limit = int64_t{1} << 32;
  SetInfoCacheMeter(limit, meter, limit / 2);
  EXPECT_DOUBLE_EQ(data->ratio, 0.5);
  // Below both the 0.001 ratio and half a megabyte: kept.
  SetInfoCacheMeter(limit, meter, limit / 2 + 100000);
  EXPECT_DOUBLE_EQ(data->ratio, 0.5);
  // 8000000 of 2^32 is a ratio change of about 0.0019, and it is also more than half a megabyte,
  // so the meter moves.
  SetInfoCacheMeter(limit, meter, limit / 2 + 8000000);
  EXPECT_GT(data->ratio, 0.5);
  // With no limit there is nothing to divide by: the ratio becomes 0, while the text still gives
  // the used amount. 12345 / 1024 is 12.06, rounded up to 12.1k.
  SetInfoCacheMeter(0, meter, 12345);
  EXPECT_DOUBLE_EQ(data->ratio, 0.0);
  EXPECT_NE(std::string(data->textB).find("12.1k"), std::string::npos) << data->textB;
}

// A clock that stands still until the test moves it, which makes the 100 ms limit exact.
class StepClock : public KWClock {
 public:
  int64_t Milliseconds() override { return now; }
  int64_t now = 1000;
};

// Exactly 100 ms is not enough for a step, but 101 is. A call makes one step at most: the first
// call in the loop comes 201 ms after activation and must still advance by one, or eight calls
// would not end on the first icon.
TEST_F(InfoReadout, BusyIndicatorStepsAfterMoreThan100Ms) {
  StepClock clock;
  // The clock is a local object, so the previous one has to be back before the test returns. The
  // checks in between are non-fatal, so a failure still reaches that line.
  KWClock* previous = SetClockKW(&clock);
  KWItem* busy = Add(9, InfoProgressFunc, 20, 20);
  auto* data = static_cast<InfoProgressData*>(busy->customData);
  AdvanceInfoProgress(busy);
  EXPECT_EQ(data->iconId, kInfoFirstBusyIcon) << "inactive";
  SetInfoProgressActive(busy, 1);
  clock.now += 100;
  AdvanceInfoProgress(busy);
  EXPECT_EQ(data->iconId, kInfoFirstBusyIcon);
  for (int32_t i = 0; i < 8; ++i) {
    clock.now += 101;
    AdvanceInfoProgress(busy);
  }
  EXPECT_EQ(data->iconId, kInfoFirstBusyIcon) << "wraps after the eighth";
  SetClockKW(previous);
}

// The view manager's info palettes on a host with a user interface.
class InfoPaletteTest : public HostAppTest {
 protected:
  // Containers are handed over before screen mode is switched on, and the palette is looked up
  // after that. It must also be shown, because the view manager skips a closed palette.
  void SetUp() override {
    HostAppTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it has to be asked for here
    // before a host is built.
    if (HasFatalFailure())
      return;
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 1, 1, 0);
    views_ = app_->GetViewManager();
    for (int32_t kind = 1; kind < ZPViewManager::kContainerKinds; ++kind) {
      containers_.push_back(CreateContainerKW(kind * 10, {0, 0, 1200, 200}, 0));
      views_->SetContainer(kind, 0, containers_.back());
    }
    views_->SetScreenMode(true);
    info_ = dynamic_cast<ZPInfoPalette*>(views_->GetMonitorPalette(kPaletteInfo, 0));
    ASSERT_NE(info_, nullptr);
    info_->Show(1);
    ASSERT_TRUE(info_->IsVisible());
  }
  // The host goes before the containers, since its view manager was given raw pointers to them.
  void TearDown() override {
    SetContextMenuHookKW(previousHook_);
    app_.reset();
    for (KWWindow* window : containers_)
      DeleteContainerKW(window);
    HostAppTest::TearDown();
  }
  // Returns a copy, so a later update of the gadget does not change a value already taken.
  std::string Text(uint32_t id) const { return GetInfoText(info_->GetGadget(id)); }

  std::unique_ptr<ZPHostApp> app_;
  ZPViewManager* views_ = nullptr;
  std::vector<KWWindow*> containers_;
  ZPInfoPalette* info_ = nullptr;
  // The hook a test replaced. It stays null in tests that install none, and TearDown then sets a
  // null hook.
  KWContextMenuHook previousHook_ = nullptr;
};

TEST_F(InfoPaletteTest, BuildsItsRowAndTheEntryPointsReachIt) {
  for (uint32_t id : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 9u, 10u})
    EXPECT_NE(info_->GetGadget(id), nullptr) << id;
  EXPECT_EQ(GetInfoColorValuesMode(info_->GetGadget(ZPInfoPalette::kRGBA)), 1);
  EXPECT_EQ(GetInfoColorValuesMode(info_->GetGadget(ZPInfoPalette::kHSV)), 0);

  views_->Info_SetPos(12, -3);
  // Both coordinates travel in one string, with a dollar sign between them.
  EXPECT_EQ(Text(ZPInfoPalette::kPosition), "X:    12$Y:   -3");

  // Callers give levels of the range; alpha as a fraction.
  const KWFloatRGB orange{255.0, 127.5, 0.0, 1.0};
  // The range divides the levels: 127.5 / 255 is 0.5, which the swatch cuts to 0x7F. The 0 marks
  // the colour as not forced.
  views_->Info_SetColor(&orange, 0, 255);
  EXPECT_EQ(GetInfoSwatchColor(info_->GetGadget(ZPInfoPalette::kSwatch)), 0xFF7F00u);

  // While the picker is active only its own (forced) colours show.
  views_->Info_SetColorPickerActive(1);
  const KWFloatRGB blue{0.0, 0.0, 255.0, 1.0};
  views_->Info_SetColor(&blue, 0, 255);
  EXPECT_EQ(GetInfoSwatchColor(info_->GetGadget(ZPInfoPalette::kSwatch)), 0xFF7F00u);
  views_->Info_SetColor(&blue, 1, 255);
  EXPECT_EQ(GetInfoSwatchColor(info_->GetGadget(ZPInfoPalette::kSwatch)), 0x0000FFu);

  // The feedback is the user's text, cut to what the gadget holds.
  const std::string name(300, 'n');
  // The name is passed as an argument and not as the format, so percent signs in it would stay
  // plain text.
  views_->Info_SetFeedback("%s", name.c_str());
  EXPECT_EQ(Text(ZPInfoPalette::kFeedback), std::string(255, 'n'));
}

// Ons and offs are counted, and the indicator stops only when the count is back at 0. After on,
// on, off the count is 1 and it still runs.
TEST_F(InfoPaletteTest, NestedProgressNeedsAsManyOffsAndClosedPalettesAreSkipped) {
  auto* data = static_cast<InfoProgressData*>(info_->GetGadget(ZPInfoPalette::kProgress)->customData);
  views_->Info_ToggleProgress(1);
  views_->Info_ToggleProgress(1);
  views_->Info_ToggleProgress(0);
  EXPECT_EQ(data->active, 1);
  EXPECT_TRUE(views_->IsProgressShown());
  views_->Info_ToggleProgress(0);
  EXPECT_EQ(data->active, 0);
  EXPECT_FALSE(views_->IsProgressShown());
  // A surplus off leaves the count at 0.
  views_->Info_ToggleProgress(0);
  EXPECT_EQ(info_->GetProgressNesting(), 0);

  info_->Hide(0);
  ASSERT_FALSE(info_->IsVisible());
  views_->Info_ToggleProgress(1);
  views_->Info_SetColorPickerActive(1);
  EXPECT_EQ(info_->GetProgressNesting(), 0);
  EXPECT_EQ(info_->IsColorPickerActive(), 0);
  // Pairs the on sent while the palette was hidden.
  views_->Info_ToggleProgress(0);
}

// The hook is a plain function without context, so the choice goes in and the seen ids come out
// through globals.
uint32_t g_menuChoice = 0;
std::vector<int32_t> g_menuItems;
// Copies the ids while the menu is open, because the palette takes the meter's extra entries out
// again afterwards.
uint32_t ChooseFromMenu(KWMenu* menu) {
  g_menuItems.clear();
  for (const auto& item : menu->items)
    g_menuItems.push_back(item->id);
  return g_menuChoice;
}

TEST_F(InfoPaletteTest, ContextMenuTogglesSettingsAndOffersTheFlushOnlyOnTheMeter) {
  // Kept in the fixture and not in a local, so TearDown restores it however the test ends.
  previousHook_ = SetContextMenuHookKW(ChooseFromMenu);
  KWItem* swatch = info_->GetGadget(ZPInfoPalette::kSwatch);
  g_menuChoice = 2001;  // colour plot
  KWCustomEvent context;
  context.code = kKWCustomContextMenu;
  SendCustomEventKW(swatch, &context);
  EXPECT_EQ(g_menuItems, (std::vector<int32_t>{100, 101, 102, 108, 103, 104, 105}));
  EXPECT_EQ(info_->GetSetting(ZPInfoPalette::kShowColorPlot), 0);
  EXPECT_EQ(GetInfoGadgetShown(swatch), 0);

  g_menuChoice = 2000;  // position off: the text empties
  KWCustomEvent onMeter;
  onMeter.code = kKWCustomContextMenu;
  SendCustomEventKW(info_->GetGadget(ZPInfoPalette::kCacheMeter), &onMeter);
  // The meter adds 106 and 107 behind the seven common entries.
  EXPECT_EQ(g_menuItems, (std::vector<int32_t>{100, 101, 102, 108, 103, 104, 105, 106, 107}));
  EXPECT_EQ(Text(ZPInfoPalette::kPosition), "");
  EXPECT_EQ(info_->GetMenu()->items.size(), 7u) << "the flush item goes again";

  // A release on the RGBA readout flips percent and keeps it.
  KWItem* rgba = info_->GetGadget(ZPInfoPalette::kRGBA);
  InjectGadgetEventKW(rgba, kKWReasonRelease, 0);
  EXPECT_EQ(info_->GetSetting(ZPInfoPalette::kRGBPercent), 1);
  EXPECT_EQ(GetInfoColorValuesPercent(rgba), 1);
}

}  // namespace
