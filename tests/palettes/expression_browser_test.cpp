/*
 * Covers the expression browser in three layers: the free functions that turn values into pixels
 * and clicks into cells, the model that lists and plots presets, and the dialog on top. The model
 * tests share a fixture that owns a script engine and builds generators with known presets, so
 * template indices in the tests depend on the order in which those are added. Dialog tests put
 * their steps in a static function pointer, which a modal hook runs while DoModal is active. The
 * last test draws the list into bitmaps and compares pixels.
 */
#include "palettes/expression_browser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "channels/expression_presets.h"
#include "channels/script_engine.h"
#include "document/workspace.h"
#include "platform/kw/display_info.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/support/picture_compare.h"

namespace {

using Presets = ZPExpressionPresets;
using Template = ZPExpressionPresets::Template;
using Param = ZPExpressionPresets::Template::Param;

// Each row holds the inputs of one plot point and the pixel it must give, at a width of 100. With
// two channels, A 0.5 and scale 2 give x = 100 / 2 × 0.5 = 25, and B 0.25 with scale 0.5 gives y =
// 0.25 / 0.5 × 96 = 48.
TEST(ExpressionBrowserPlot, MappingForOneTwoAndThreeChannels) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int32_t channels;
    double values[3];
    float sx;
    float sy;
    int32_t column;
    int32_t x;
    int32_t y;
  };
  const Case cases[] = {
      // One channel: the column against A / sy × 96.
      {1, {0.5, 0, 0}, 1.0f, 1.0f, 7, 7, 48},
      {1, {0.5, 0, 0}, 1.0f, 2.0f, 7, 7, 24},
      {1, {-1.0, 9, 9}, 1.0f, 1.0f, 0, 0, -96},
      // Two channels: x = width / sx × A, y = B / sy × 96.
      {2, {0.5, 0.25, 0}, 1.0f, 1.0f, 3, 50, 24},
      {2, {0.5, 0.25, 0}, 2.0f, 0.5f, 3, 25, 48},
      // Three channels: A / C and B / C, the origin where C is 0.
      {3, {1.0, 0.5, 2.0}, 1.0f, 1.0f, 3, 50, 24},
      {3, {1.0, 0.5, 0.0}, 1.0f, 1.0f, 3, 0, 0},
      // A zero or non-finite scale counts as 1; points are clamped before they become pixels.
      {1, {0.5, 0, 0}, 0.0f, 0.0f, 2, 2, 48},
      {2, {0.5, 0.5, 0}, std::numeric_limits<float>::infinity(), 1.0f, 0, 50, 48},
      {1, {1e300, 0, 0}, 1.0f, 1.0f, 1, 1, 1000000},
      {1, {-1e300, 0, 0}, 1.0f, 1.0f, 1, 1, -1000000},
      {1, {nan, 0, 0}, 1.0f, 1.0f, 1, 1, 0},
      {3, {1.0, 1.0, 1e-300}, 1.0f, 1.0f, 0, 1000000, 1000000},
  };
  for (const Case& c : cases) {
    // Both outputs start at -1, which no row expects, so a coordinate left unwritten fails the
    // comparison.
    int32_t x = -1;
    int32_t y = -1;
    ExpressionPlotPointZP(c.channels, c.values, c.sx, c.sy, c.column, 100, x, y);
    EXPECT_EQ(x, c.x) << c.channels << " channels, A " << c.values[0];
    EXPECT_EQ(y, c.y) << c.channels << " channels, A " << c.values[0];
  }
  // Preview time is length × column / width: column 50 of 100 in a preview of 30 is frame 15. A
  // width of 0 gives 0 instead of a division by zero.
  EXPECT_EQ(ExpressionPreviewTimeZP(50, 100, 0), 0.0);
  EXPECT_EQ(ExpressionPreviewTimeZP(50, 100, 30), 15.0);
  EXPECT_EQ(ExpressionPreviewTimeZP(5, 0, 30), 0.0);
}

// Scrolling is added to y before the row is found: y 5 scrolled by 125 is (5 + 125 - 2) / 125 =
// row 1, so its left cell is 2. A position past the last preset gives -1 even when it lies on the
// grid, as cell 3 does with a count of 3.
TEST(ExpressionBrowserList, ClickToCell) {
  // A list 440 wide: cells 210 wide, the second from 215 on; rows of 125 from 2 down.
  struct Case {
    int32_t x;
    int32_t y;
    int32_t scroll;
    int32_t count;
    int32_t cell;
  };
  // The rows sit on the borders: x 214 still belongs to the left cell and 215 to the right one, y
  // 126 is the last line of the first row and 127 the first of the second. Points above, left of
  // or right of the cells give -1.
  const Case cases[] = {
      {5, 5, 0, 5, 0},     {214, 5, 0, 5, 0},    {215, 5, 0, 5, 1},  {300, 126, 0, 5, 1},
      {5, 127, 0, 5, 2},   {5, 5, 125, 5, 2},    {230, 5, 125, 5, 3}, {230, 130, 0, 3, -1},
      {5, 260, 0, 5, 4},   {230, 260, 0, 5, -1}, {424, 5, 0, 5, 1},  {430, 5, 0, 5, -1},
      {5, 1, 0, 5, -1},    {-1, 5, 0, 5, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpressionCellAtZP(c.x, c.y, c.scroll, 440, c.count), c.cell)
        << c.x << ", " << c.y << " scrolled " << c.scroll;
}

// A model over presets in memory with a few categories and templates.
class ExpressionBrowserModelTest : public ::testing::Test {
 protected:
  // The presets' scripts call the "VN" functions, which every context made afterwards knows.
  ExpressionBrowserModelTest() : engine_((ZPScriptEngine::RegisterVNFunctions(), 300)) {
    // The engine's observer is attached before the notifications fire, so it is already listening
    // when the root list announces that it is valid.
    rootList_.AttachObserver(&engine_.GetRootListObserver());
    rootList_.SetValid(true);
    rootList_.FireNotifications();
  }

  // Hands the new template to the presets, which own it from then on. The reference is taken
  // before the move and stays good because moving a unique_ptr does not move the object; use it
  // only while the presets live.
  static Template& Add(Presets& presets, const char* name, const char* text, int32_t category) {
    auto added = std::make_unique<Template>(name, &presets);
    added->text = text;
    added->categoryId = category;
    Template& result = *added;
    presets.AppendTemplate(std::move(added));
    return result;
  }

  // Generators over `channels` selected channels (null channels: only their count matters).
  static std::unique_ptr<ZPExpressionGenerator> Generator(int32_t channels) {
    auto generator = std::make_unique<ZPExpressionGenerator>(
        std::vector<ChannelHeader*>(static_cast<size_t>(channels), nullptr), nullptr);
    Presets& presets = *generator->GetPresets();
    // The arguments are name, category id and channel count. Waves and Ramps therefore show for
    // one channel and Orbits for two.
    presets.AddCategory("Waves", 1, 1);
    presets.AddCategory("Orbits", 2, 2);
    presets.AddCategory("Ramps", 3, 1);
    // A variant without a parameter builds no script: every template here has one.
    Add(presets, "Sine", "Math.sin(VN.GetCurrentFrame() / $2)", 1)
        .AddParam(new Param(2, "Period", 1, 10, 4, nullptr, 5.0f));
    // Circle is left without a parameter, so a test that plots it has to add one first.
    Add(presets, "Circle", "Math.cos($1)@Math.sin($1)", 2);
    Add(presets, "Ramp", "VN.GetCurrentFrame() / $1", 3)
        .AddParam(new Param(1, "Length", 1, 100, 4, nullptr, 30.0f));
    // No category has id 99, which makes this template show up under every channel count. With the
    // presets' own template at index 0, the four added here are 1 to 4.
    Add(presets, "Lost", "1", 99);
    return generator;
  }

  ZPScriptEngine engine_;
  ZPWorkspace::RootListHook rootList_;
};

TEST_F(ExpressionBrowserModelTest, CategoriesFollowTheChannelCount) {
  auto one = Generator(1);
  ZPExpressionBrowserModel model(*one, &engine_, 30);
  // The presets' own first template (string 6121) has no category either.
  EXPECT_EQ(model.GetListed(), (std::vector<int32_t>{0, 1, 3, 4}));
  ASSERT_EQ(model.GetCategoryNames().size(), 3u);
  EXPECT_STREQ(model.GetCategoryNames()[2].Get(), "Ramps");
  // The argument is a position in the shown names, not a category id: for one channel entry 2 is
  // Ramps, whose id is 3.
  model.ChooseCategory(2);
  EXPECT_EQ(model.GetListed(), (std::vector<int32_t>{3}));
  // An entry beyond the names falls back to entry 0, which lists everything that fits the channel
  // count.
  model.ChooseCategory(7);
  EXPECT_EQ(model.GetCategoryEntry(), 0);

  auto two = Generator(2);
  ZPExpressionBrowserModel pair(*two, &engine_, 30);
  ASSERT_EQ(pair.GetCategoryNames().size(), 2u);
  EXPECT_STREQ(pair.GetCategoryNames()[1].Get(), "Orbits");
  EXPECT_EQ(pair.GetListed(), (std::vector<int32_t>{0, 2, 4}));
  // x 230 is cell 1, and the list {0, 2, 4} maps that to template 2. Selection is kept as a
  // template index, not as a cell.
  ASSERT_TRUE(pair.Click(230, 5, 440));
  EXPECT_EQ(pair.GetSelected(), 2);
  // Click reports whether the selection changed; this point lies in the cell that is already
  // selected.
  EXPECT_FALSE(pair.Click(300, 50, 440));
  // Changing the category drops the selection, even though the selected Circle belongs to the
  // category chosen here.
  pair.ChooseCategory(1);
  EXPECT_EQ(pair.GetSelected(), -1);
  EXPECT_EQ(pair.GetListed(), (std::vector<int32_t>{2}));
  // A click where no preset is clears the selection.
  ASSERT_TRUE(pair.Click(5, 5, 440));
  EXPECT_TRUE(pair.Click(230, 5, 440));
  EXPECT_EQ(pair.GetSelected(), -1);
}

TEST_F(ExpressionBrowserModelTest, PlotsFollowTheExpressions) {
  auto two = Generator(2);
  ZPExpressionBrowserModel pair(*two, &engine_, 0);
  Template& circle = *two->GetPresets()->GetTemplate(2);
  // The parameter arrives after the model was built and still counts, because plotting works from
  // the template's current parameters.
  circle.AddParam(new Param(1, "Angle", 0, 7, 4, nullptr, 0.0f));
  // The x-y plot of cos and sin of 0: (width, 0) at every column of a preview of length 0.
  const auto points = pair.Plot(2, 50);
  ASSERT_EQ(points.size(), 50u);
  for (const auto& point : points) {
    EXPECT_EQ(point[0], 50);
    EXPECT_EQ(point[1], 0);
  }
  auto one = Generator(1);
  // With a preview length and a plot width of 100, column n is frame n, and Ramp with Length 30
  // has the value n / 30 there.
  ZPExpressionBrowserModel model(*one, &engine_, 100);
  const auto ramp = model.Plot(3, 100);
  ASSERT_EQ(ramp.size(), 100u);
  EXPECT_EQ(ramp[0][1], 0);
  // Column 30 is frame 30: one, 96 pixels up.
  EXPECT_EQ(ramp[30][1], 96);
  EXPECT_EQ(ramp[60][0], 60);
}

TEST_F(ExpressionBrowserModelTest, SourcesSwitchTheSlider) {
  auto one = Generator(1);
  ZPExpressionBrowserModel model(*one, &engine_, 30);
  Template& sine = *one->GetPresets()->GetTemplate(1);
  // Speed is added after Period but has the lower number, and GetParams returns it first; do not
  // rely on the order of adding.
  sine.AddParam(new Param(1, "Speed", 0, 10, 4, nullptr, 0.5f));
  const auto params = model.GetParams(1);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_STREQ(params[0]->name.Get(), "Speed");
  Param& speed = *params[0];
  // The typical source shows as "Value" with its value.
  EXPECT_EQ(model.GetSourceChoice(speed), 0);
  EXPECT_TRUE(ZPExpressionBrowserModel::SliderEnabled(speed));

  const auto sources = ExpressionBrowserSourcesZP(model.GetPresets());
  ASSERT_EQ(sources.size(), 7u);
  EXPECT_STREQ(sources[0]->GetLabel(), "Value");
  EXPECT_STREQ(sources[1]->GetLabel(), "GetCurrentFrame");
  // The second argument is an index into the source list above, so 1 picks GetCurrentFrame, and a
  // parameter fed by a function has no use for its slider.
  model.ChooseSource(speed, 1, 4.0);
  EXPECT_FALSE(ZPExpressionBrowserModel::SliderEnabled(speed));
  EXPECT_EQ(model.GetSourceChoice(speed), 1);
  ZPExpressionBrowserModel::MoveSlider(speed, 9.0);
  // Returning to Value takes the number passed in here, so the 9.0 set while the function was the
  // source does not come back.
  model.ChooseSource(speed, 0, 2.5);
  EXPECT_TRUE(ZPExpressionBrowserModel::SliderEnabled(speed));
  EXPECT_EQ(ZPExpressionBrowserModel::SliderValue(speed), 2.5);
  // Reset restores the typical value, the last constructor argument of the parameter.
  model.ResetParams(1);
  EXPECT_EQ(ZPExpressionBrowserModel::SliderValue(speed), 0.5);
}

TEST_F(ExpressionBrowserModelTest, ATemplateLoopingForEverCostsOneTimeOut) {
  auto one = Generator(1);
  // The $1 after the endless loop is never reached, but the template needs a parameter for a
  // script to be built at all.
  Template& loop = Add(*one->GetPresets(), "Loop", "while (true) {} $1", 1);
  loop.AddParam(new Param(1, "a", 0, 1, 4, nullptr, 0.5f));
  ZPExpressionBrowserModel model(*one, &engine_, 30);
  // Templates are appended, so the one just added is the last.
  const int32_t index = one->GetPresets()->GetTemplateCount() - 1;
  // The first column that times out ends the evaluation: 40 columns cost one time-out, and the
  // plot still has its 40 points, all at height 0.
  const auto first = model.Plot(index, 40);
  EXPECT_EQ(model.GetTimeOutCount(), 1);
  ASSERT_EQ(first.size(), 40u);
  for (const auto& point : first) EXPECT_EQ(point[1], 0);
  const auto start = std::chrono::steady_clock::now();
  model.Plot(index, 40);
  // A different width does not bring a retry, since the failure is remembered for the script and
  // not for the plot size.
  model.Plot(index, 80);
  EXPECT_EQ(model.GetTimeOutCount(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // Changed parameters make a new script, which is tried again.
  ZPExpressionBrowserModel::MoveSlider(*loop.FindParam(1), 0.75);
  model.Plot(index, 10);
  EXPECT_EQ(model.GetTimeOutCount(), 2);
}

// The dialog driven as a user would, without a window.
class ExpressionBrowserDialogTest : public ExpressionBrowserModelTest {
 protected:
  // The string tables are emptied first so that the dialog's texts come from this file alone. The
  // hook goes in last, once the strings are there.
  void SetUp() override {
    ClearStringTablesKW();
    ASSERT_GT(LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt"), 0);
    previous_ = SetModalHookKW(&Drive);
  }
  // Clears the shared steps as well, or the next dialog test would start with those of this one.
  void TearDown() override {
    SetModalHookKW(previous_);
    gSteps = nullptr;
    ClearStringTablesKW();
  }

  using Steps = void (*)(ZPExpressionBrowser& browser);
  // A plain function pointer, so the steps must be a lambda without captures; all they need comes
  // through the browser argument.
  static inline Steps gSteps = nullptr;
  // The hook sees whichever dialog runs modally; the cast lets other dialogs pass without running
  // the steps.
  static void Drive(KWCPalette* dialog) {
    auto* browser = dynamic_cast<ZPExpressionBrowser*>(dialog);
    if (browser && gSteps) gSteps(*browser);
  }

 private:
  KWModalHook previous_ = nullptr;
};

// Gives null both for an unknown id and while the browser has no palette, so callers check before
// using the item.
KWItem* BrowserItem(ZPExpressionBrowser& browser, uint32_t id) {
  return browser.GetPalette() ? browser.GetPalette()->FindItem(id) : nullptr;
}

TEST_F(ExpressionBrowserDialogTest, ParameterSourceCycleDisablesTheSlider) {
  auto one = Generator(1);
  Template& sine = *one->GetPresets()->GetTemplate(1);
  sine.params.clear();
  sine.AddParam(new Param(1, "Speed", 0, 10, 4, nullptr, 0.5f));
  gSteps = [](ZPExpressionBrowser& browser) {
    KWPalette* palette = browser.GetPalette();
    ASSERT_NE(palette, nullptr);
    KWItem* list = BrowserItem(browser, ZPExpressionBrowser::kListGadget);
    ASSERT_NE(list, nullptr);
    // Gadget ids of a parameter come in blocks of kParamStride, the source cycle first and its
    // slider right after it. This is the block of parameter 1, hidden until a preset is selected.
    const uint32_t cycle = ZPExpressionBrowser::kParamGadget + ZPExpressionBrowser::kParamStride;
    ASSERT_NE(BrowserItem(browser, cycle), nullptr);
    EXPECT_NE(BrowserItem(browser, cycle)->flags & kKWItemHidden, 0u);
    // The second cell: Sine.
    InjectPointerKW(palette, kKWPointerPress, list->left + 230, list->top + 10, kKWQualLeft);
    InjectPointerKW(palette, kKWPointerRelease, list->left + 230, list->top + 10, kKWQualLeft);
    EXPECT_EQ(browser.GetSelected(), 1);
    EXPECT_EQ(BrowserItem(browser, cycle)->flags & kKWItemHidden, 0u);
    KWItem* slider = BrowserItem(browser, cycle + 1);
    ASSERT_NE(slider, nullptr);
    EXPECT_FALSE(slider->IsDisabled());
    // Slider positions are tenths of the value.
    EXPECT_EQ(slider->intValue, 5);
    EXPECT_EQ(slider->intMax, 100);
    // Writing intValue only changes the record; the injected release is what tells the dialog.
    // Position 30 stands for the value 3.0.
    slider->intValue = 30;
    InjectGadgetEventKW(slider, kKWReasonRelease, 0);
    // Cycle states count from 1 and source indices from 0, so state 2 is source 1.
    BrowserItem(browser, cycle)->intValue = 2;  // GetCurrentFrame
    InjectGadgetEventKW(BrowserItem(browser, cycle), kKWReasonRelease, 0);
    EXPECT_TRUE(slider->IsDisabled());
    BrowserItem(browser, cycle)->intValue = 1;  // Value
    InjectGadgetEventKW(BrowserItem(browser, cycle), kKWReasonRelease, 0);
    EXPECT_FALSE(slider->IsDisabled());
    const auto params = browser.GetModel().GetParams(1);
    // The value set by the slider survives the trip through GetCurrentFrame: it is 3.0 again, not
    // the typical 0.5.
    EXPECT_EQ(ZPExpressionBrowserModel::SliderValue(*params[0]), 3.0);
    EXPECT_EQ(slider->intValue, 30);
    KWItem* preview = BrowserItem(browser, ZPExpressionBrowser::kPreviewGadget);
    ASSERT_NE(preview, nullptr);
    // The preview slider starts at the length given to the browser's constructor.
    EXPECT_EQ(preview->intValue, 30);
    preview->intValue = 90;
    InjectGadgetEventKW(preview, kKWReasonRelease, 0);
    EXPECT_EQ(browser.GetModel().GetPreviewLength(), 90);
    // A double click on the first cell confirms with it.
    InjectPointerKW(palette, kKWPointerPress, list->left + 5, list->top + 10,
                    kKWQualLeft | kKWQualDoubleClick);
  };
  ZPExpressionBrowser browser(*one, &engine_, 30);
  // The steps run inside this call, so gSteps has to be set before it. A failed ASSERT in them
  // leaves only the lambda, and the checks here still run.
  EXPECT_EQ(browser.DoModal(), 1);
  EXPECT_EQ(browser.GetSelected(), 0);
}

// The list's own bitmap: a sine and a ramp, the first selected, against the reference picture;
// the names below the cells are checked for ink only.
TEST_F(ExpressionBrowserModelTest, CellsPicture) {
  KWCApplication app("ExpressionBrowserPicture", 1);
  ResetStylePensKW();
  auto generator = std::make_unique<ZPExpressionGenerator>(std::vector<ChannelHeader*>{nullptr},
                                                           nullptr);
  Presets& presets = *generator->GetPresets();
  presets.AddCategory("Curves", 1, 1);
  // Reuses the presets' own first template instead of adding one, which makes it index 0 and Ramp
  // index 1.
  presets.GetTemplate(0)->categoryId = 1;
  presets.GetTemplate(0)->name = "Sine";
  presets.GetTemplate(0)->text = "Math.sin(VN.GetCurrentFrame() / 6) * $1";
  presets.GetTemplate(0)->AddParam(new Param(1, "Size", 0, 1, 4, nullptr, 0.8f));
  Add(presets, "Ramp", "VN.GetCurrentFrame() / $1", 1)
      .AddParam(new Param(1, "Length", 1, 100, 4, nullptr, 60.0f));
  ZPExpressionBrowserModel cells(*generator, &engine_, 60);
  cells.ChooseCategory(1);
  ASSERT_EQ(cells.GetListed().size(), 2u);
  ASSERT_TRUE(cells.Click(5, 5, 440));

  // One row of cells plus the 2 pixels above it.
  KWNativeBitmap* bitmap = AllocNativeBitmapKW(32, 440, 2 + kExpressionRowHeight);
  ASSERT_NE(bitmap, nullptr);
  // The reference picture is compared without text; the previous setting is kept to be put back
  // after the second drawing.
  const int32_t textWas = SetTextDrawingKW(0);
  {
    KWCDrawInfo info(bitmap);
    cells.DrawList(info);
  }
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(bitmap, "expression_browser/cells.png",
                                                    {2, 0.0}));
  SetTextDrawingKW(1);
  // The same list drawn again with text on, so whatever differs between the two bitmaps is the
  // names.
  KWNativeBitmap* named = AllocNativeBitmapKW(32, 440, 2 + kExpressionRowHeight);
  ASSERT_NE(named, nullptr);
  {
    KWCDrawInfo info(named);
    cells.DrawList(info);
  }
  SetTextDrawingKW(textWas);
  // Ink below each cell, and nowhere else.
  const int32_t cellWidth = ExpressionCellWidthZP(440);
  for (int32_t place = 0; place < 2; ++place) {
    // Cells are 210 wide at this list width, so they start at 2 and 2 + 215 = 217.
    const int32_t left = 2 + place * (cellWidth + 5);
    int32_t ink = 0;
    for (int32_t y = 2 + kExpressionCellHeight; y < 2 + kExpressionRowHeight; ++y)
      for (int32_t x = left; x < left + cellWidth; ++x)
        ink += GetNativePixelKW(named, x, y) != GetNativePixelKW(bitmap, x, y);
    EXPECT_GT(ink, 0) << "name of cell " << place;
  }
  // Everything down to the bottom of the cells must match exactly: a name may not reach into a
  // plot or the selection's highlight.
  for (int32_t y = 0; y < 2 + kExpressionCellHeight; ++y)
    for (int32_t x = 0; x < 440; ++x)
      ASSERT_EQ(GetNativePixelKW(named, x, y), GetNativePixelKW(bitmap, x, y)) << x << ", " << y;
  FreeNativeBitmapKW(named);
  FreeNativeBitmapKW(bitmap);
}

}  // namespace
