#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "channels/expression.h"
#include "channels/expression_presets.h"
#include "core/class_id.h"
#include "platform/ui/palette.h"

class ChannelHeader;
class KWCDrawInfo;
class ZPChannelDouble;
class ZPOperator;
class ZPScriptEngine;
struct KWCustomEvent;

// Geometry of the preset list: two cells a row.
inline constexpr int32_t kExpressionRowHeight = 125;
inline constexpr int32_t kExpressionCellHeight = 100;
inline constexpr int32_t kExpressionPlotHeight = 96;
// The cell width of a list `listWidth` pixels wide.
int32_t ExpressionCellWidthZP(int32_t listWidth);
// The preview's time of plot column `column` of `plotWidth`: column / plotWidth × length
// (frames); 0 for an empty plot.
double ExpressionPreviewTimeZP(int32_t column, int32_t plotWidth, int32_t previewLength);
// The point of plot column `column` for the values of the first `channels` expressions (one to
// three), with the template's picon scales: one channel plots A against the column, two plot B
// against A, three plot A / C and B / C (the origin where C is 0). A zero or non-finite scale
// counts as 1; the point is clamped to ±1,000,000 before it becomes whole pixels.
void ExpressionPlotPointZP(int32_t channels, const double values[3], float scaleX, float scaleY,
                           int32_t column, int32_t plotWidth, int32_t& x, int32_t& y);
// The place in the list under (x, y) of a list `listWidth` wide scrolled down by `scroll`
// pixels: an index into the `count` templates listed, -1 where no preset is.
int32_t ExpressionCellAtZP(int32_t x, int32_t y, int32_t scroll, int32_t listWidth,
                           int32_t count);
// The templates the list shows for `channelCount` selected channels under category id
// `categoryId` (-1: all categories: those whose category drives that many channels, and those
// whose category id names no category), in template order.
std::vector<int32_t> ExpressionBrowserTemplatesZP(const ZPExpressionPresets& presets,
                                                  int32_t channelCount, int32_t categoryId);
// The value sources a parameter can choose: every prototype but the typical one.
std::vector<const ZPExpressionPresets::ParamSource*> ExpressionBrowserSourcesZP(
    const ZPExpressionPresets& presets);

// What the expression browser decides, free of any window: the category chosen, the presets
// listed and the one selected, the preview length, the parameters' sources and values, and the
// preview plots of the cells. The dialog is a thin view of it.
//
// The previews evaluate on the engine's thread through its request slot, the caller waiting.
// A preview script that timed out is remembered and plotted flat without being run again
// until the template's text or parameters change, so that a preset that never ends costs one
// time-out, not one per repaint and column. Main thread only.
class ZPExpressionBrowserModel {
 public:
  // Keeps preview errors to itself.
  class ErrorHandler : public ZPExpression::ErrorHandler {
   public:
    // A stand-alone channel owned by `op` (the first selected channel's operator), so that the
    // time functions use that operator's frame rate.
    explicit ErrorHandler(ZPOperator* op);
    ~ErrorHandler() override;
    const char* GetSourceName() override { return "ExpressionPresetBrowser"; }
    void ReportError(const KWCString&) override {}
    void ExpressionChanged(const KWCString&) override {}
    ChannelHeader* GetOriginatorChannel() const override;

   private:
    std::unique_ptr<ZPChannelDouble> channel_;
  };

  ZPExpressionBrowserModel(ZPExpressionGenerator& generator, ZPScriptEngine* engine,
                           int32_t previewLength);
  ZPExpressionBrowserModel(const ZPExpressionBrowserModel&) = delete;
  ZPExpressionBrowserModel& operator=(const ZPExpressionBrowserModel&) = delete;
  ~ZPExpressionBrowserModel();

  ZPExpressionGenerator& GetGenerator() const { return generator_; }
  ZPExpressionPresets& GetPresets() const { return *generator_.GetPresets(); }
  int32_t GetChannelCount() const { return channels_; }

  // The category cycle's entries and the one chosen (0: all categories). Choosing rebuilds the
  // list and clears the selection.
  std::vector<KWCString> GetCategoryNames() const;
  int32_t GetCategoryEntry() const { return categoryEntry_; }
  void ChooseCategory(int32_t entry);
  // The templates listed, two a row.
  const std::vector<int32_t>& GetListed() const { return listed_; }
  int32_t GetRowCount() const { return (static_cast<int32_t>(listed_.size()) + 1) / 2; }

  // The selected template's index, -1 for none: the browser's result.
  int32_t GetSelected() const { return selected_; }
  // A click at (x, y) of the list `listWidth` wide: selects the preset under it, or none.
  // Answers true when the selection changed.
  bool Click(int32_t x, int32_t y, int32_t listWidth);
  void SetScroll(int32_t scroll) { scroll_ = scroll < 0 ? 0 : scroll; }
  int32_t GetScroll() const { return scroll_; }

  int32_t GetPreviewLength() const { return previewLength_; }
  void SetPreviewLength(int32_t frames) { previewLength_ = frames < 0 ? 0 : frames; }

  // Parameters of template `index`, in index order 1, 2, ...
  std::vector<ZPExpressionPresets::Template::Param*> GetParams(int32_t index) const;
  // The position of the parameter's current source in ExpressionBrowserSourcesZP (0 when it is
  // its typical source, which shows as "Value").
  int32_t GetSourceChoice(const ZPExpressionPresets::Template::Param& param) const;
  // The parameter takes a copy of source `choice`; a value source takes `sliderValue`.
  void ChooseSource(ZPExpressionPresets::Template::Param& param, int32_t choice,
                    double sliderValue);
  // Whether the parameter's slider is enabled (its source has a value), and its value.
  static bool SliderEnabled(const ZPExpressionPresets::Template::Param& param);
  static double SliderValue(const ZPExpressionPresets::Template::Param& param);
  // The slider moved: a value source takes the value.
  static void MoveSlider(ZPExpressionPresets::Template::Param& param, double value);
  // Every value source of template `index` back to its parameter's typical value.
  void ResetParams(int32_t index);

  // The plot of template `index` in a plot `plotWidth` wide: one point a column, in plot
  // coordinates (x to the right of the axis, y up from it).
  std::vector<std::array<int32_t, 2>> Plot(int32_t index, int32_t plotWidth);
  // How many preview evaluations timed out so far.
  int32_t GetTimeOutCount() const { return timeOuts_; }

  // Draws row `row` of the list into `info` (the list's bitmap) at `top`.
  void DrawRow(KWCDrawInfo& info, int32_t row, int32_t top, int32_t listWidth);
  // Draws the whole list as scrolled into the item's bitmap.
  void DrawList(KWCDrawInfo& info);

 private:
  // The scripts of the template for each channel; false when one of them is remembered as
  // timed out.
  bool BuildScripts(int32_t index, std::array<KWCString, 3>& scripts) const;
  void DrawCell(KWCDrawInfo& info, int32_t left, int32_t top, int32_t cellWidth, int32_t index);

  ZPExpressionGenerator& generator_;
  ZPScriptEngine* engine_;
  int32_t channels_;
  int32_t categoryEntry_ = 0;
  std::vector<int32_t> listed_;
  int32_t selected_ = -1;
  int32_t scroll_ = 0;
  int32_t previewLength_;
  std::unique_ptr<ErrorHandler> handler_;
  std::array<std::unique_ptr<ZPExpression>, 3> expressions_;
  // Preview scripts that timed out: a template's scripts change with its text and parameters.
  std::set<std::string> timedOut_;
  int32_t timeOuts_ = 0;
};

// The modal dialog in which the user picks an expression preset for the selected channels:
// the channels' paths, the category cycle, the preset list with a plot per preset, the preview
// length, a reset button and the selected preset's parameters. DoModal answers 1 when
// confirmed; GetSelected is then the chosen template (-1: none).
class ZPExpressionBrowser : public ZPClassInfo, public KWCDialog {
 public:
  static constexpr ZPClassID kClassID{0x738835BBu, 0x55EA46F3u};
  // Gadgets.
  static constexpr uint32_t kInfoGadget = 10;  // 10 .. 12
  static constexpr uint32_t kCategoryGadget = 20;
  static constexpr uint32_t kListGadget = 21;
  static constexpr uint32_t kPreviewGadget = 22;
  static constexpr uint32_t kResetGadget = 23;
  static constexpr uint32_t kPreviewLabel = 24;
  // The preset list's vertical scroll bar, in pixels of the list.
  static constexpr uint32_t kListScroll = 25;
  // Parameter gadgets: template t, parameter p (0-based in index order): the source cycle
  // kParamGadget + t × kParamStride + 3p, its slider one more, its label two more; the
  // group's heading is the last id of the stride.
  static constexpr uint32_t kParamGadget = 1000;
  static constexpr uint32_t kParamStride = 32;
  static constexpr int32_t kListWidth = 440;

  ZPExpressionBrowser(ZPExpressionGenerator& generator, ZPScriptEngine* engine,
                      int32_t previewLength);
  ~ZPExpressionBrowser() override;

  ZPClassID ClassID() const override { return kClassID; }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "ZPExpressionBrowser"; }

  // The gadgets' handlers.
  virtual int32_t CategoryChosen(KWItem* item);
  virtual int32_t PresetListEvent(KWCustomEvent* event);
  virtual int32_t PreviewLengthChanged(KWItem* item);
  virtual int32_t ResetParameters();

  int32_t GetSelected() const { return model_.GetSelected(); }
  ZPExpressionBrowserModel& GetModel() { return model_; }

  const char* GetName() const override;
  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override;
  int32_t OnSetup(KWPaletteEvent* event) override;

  // Redraws the preset list.
  void RedrawList();

 private:
  static int32_t ListCustomFunc(KWCustomEvent* event);
  void ShowParams(KWPalette* window);

  ZPExpressionBrowserModel model_;
  std::string title_;
  std::vector<std::string> categoryNames_;
};
