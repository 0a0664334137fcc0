/*
 * Lets the user pick an expression template from a two-column list of small plots and set its
 * parameters before accepting. The model holds the listed templates, the selection and the scroll
 * position; the dialog turns gadget events into model calls and then refreshes its controls and
 * list from the model. Drawing runs from the list's custom callback through rows and cells to
 * Plot(), which builds the template's scripts, evaluates them column by column and maps the values
 * to pixels. Parameters live in the generator's presets, so an edit changes the scripts the next
 * redraw builds. Template indexes, not cell numbers, identify templates throughout.
 */
#include "palettes/expression_browser.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

#include "channels/channel.h"
#include "channels/channel_header.h"
#include "channels/channel_path.h"
#include "channels/script_engine.h"
#include "platform/kw/strings.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"

namespace {

constexpr int32_t kStrTitle = 5245;
constexpr int32_t kStrFirstInfo = 5248;
constexpr int32_t kStrPreviewLength = 5251;
constexpr int32_t kStrParameters = 5252;
constexpr int32_t kStrReset = 5253;
constexpr uint32_t kStrOk = 5002;
constexpr uint32_t kStrCancel = 5003;

constexpr int32_t kCellGap = 5;
constexpr int32_t kListMargin = 2;
// Where the axes cross inside a cell: 10 pixels into the plot, 88 below the cell's top.
constexpr int32_t kAxisX = 10;
constexpr int32_t kAxisY = 88;
constexpr uint32_t kAxisPen = 0xff000007u;
// Curve coordinates are held within a million pixels either way, so they fit an int32_t and adding
// a cell's offsets to them cannot overflow.
constexpr double kPointBound = 1.0e6;
// The rate that goes with each preview time. Preview lengths count frames, so a length of 90
// covers three seconds.
constexpr double kPreviewRate = 30.0;
constexpr int32_t kMaxPreviewLength = 1000;
// The list's scroll step for one wheel notch.
constexpr int32_t kWheelStep = 40;
// Parameters "$0" to "$9" can be substituted: more are never shown.
constexpr size_t kMaxParams = 10;
// Parameter sliders move in steps of 0.1: their positions are tenths.
constexpr double kSliderSteps = 10.0;

// Rounds to the nearest tenth: 2.54 becomes 25.4 and then position 25. The clamp comes before the
// conversion, so a huge parameter limit still fits an int32_t; NaN and infinity give 0.
int32_t ToSliderPosition(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(value * kSliderSteps, -2.0e9, 2.0e9)));
}

// A scale the plot can divide by.
double UsableScale(float scale) {
  // Zero, NaN and infinite scales fall back to 1. A negative scale is kept and mirrors the curve.
  return std::isfinite(scale) && scale != 0.0f ? static_cast<double>(scale) : 1.0;
}

// The cast drops the fraction towards zero, so 3.9 gives 3 and -0.7 gives 0. NaN has to be caught
// first, because std::clamp would pass it on to the cast.
int32_t ToPixel(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int32_t>(std::clamp(value, -kPointBound, kPointBound));
}

}  // namespace

// Free functions.

int32_t ExpressionCellWidthZP(int32_t listWidth) { return std::max((listWidth - 20) / 2, 1); }

// Spreads the preview length evenly over the columns: column 50 of 200 with a length of 100 is
// time 25. The last column, 199, is 99.5, so the end itself is not sampled.
double ExpressionPreviewTimeZP(int32_t column, int32_t plotWidth, int32_t previewLength) {
  if (plotWidth <= 0) return 0.0;
  return static_cast<double>(column) / plotWidth * previewLength;
}

// Maps one sample to a point relative to the axes, with y growing upwards; DrawCell() flips it.
// Two channels give a path of x and y, three a path divided by the third value, and any other
// count a curve of the first value over the columns. With two channels, a width of 200 and an x
// scale of 4, a first value of 1 lands at x = 50.
void ExpressionPlotPointZP(int32_t channels, const double values[3], float scaleX, float scaleY,
                           int32_t column, int32_t plotWidth, int32_t& x, int32_t& y) {
  const double sx = UsableScale(scaleX);
  const double sy = UsableScale(scaleY);
  const double a = values[0];
  const double b = values[1];
  const double c = values[2];
  switch (channels) {
    case 2:
      x = ToPixel(plotWidth / sx * a);
      y = ToPixel(b / sy * kExpressionPlotHeight);
      return;
    case 3:
      // The third value divides the other two, so a zero puts the point at the origin instead of
      // dividing by it.
      if (c == 0.0) {
        x = 0;
        y = 0;
        return;
      }
      // For example 2 / 4 with an x scale of 2 and a width of 200 gives 0.5 / 2 * 200 = 50.
      x = ToPixel(a / c / sx * plotWidth);
      y = ToPixel(b / c / sy * kExpressionPlotHeight);
      return;
    default:
      x = column;
      y = ToPixel(a / sy * kExpressionPlotHeight);
      return;
  }
}

// Finds the cell by division, so a press between two cells still counts for one of them. In a list
// 420 wide a cell takes 200 + 5 pixels: x = 210 is place 1, and x = 410 would be a third place and
// gives -1.
int32_t ExpressionCellAtZP(int32_t x, int32_t y, int32_t scroll, int32_t listWidth,
                           int32_t count) {
  const int32_t down = y + scroll - kListMargin;
  // Negative positions must go before the divisions: integer division rounds towards zero, so a
  // press just above the first row would otherwise hit it.
  if (x < 0 || down < 0) return -1;
  const int32_t place = x / (ExpressionCellWidthZP(listWidth) + kCellGap);
  if (place > 1) return -1;
  // Cells are numbered row by row, two to a row: place 1 of row 3 is cell 7. An odd count leaves
  // the last place empty, which the test below turns into -1.
  const int32_t cell = place + 2 * (down / kExpressionRowHeight);
  return cell < count ? cell : -1;
}

// Answers template indexes in preset order. A category id of 0 or more lists just that category,
// whatever the channel count; a negative id lists the templates that fit the channel count.
std::vector<int32_t> ExpressionBrowserTemplatesZP(const ZPExpressionPresets& presets,
                                                  int32_t channelCount, int32_t categoryId) {
  std::vector<int32_t> listed;
  for (int32_t i = 0; i < presets.GetTemplateCount(); ++i) {
    const int32_t id = presets.GetTemplate(i)->categoryId;
    if (categoryId >= 0) {
      if (id == categoryId) listed.push_back(i);
      continue;
    }
    const ZPExpressionPresets::Category* category = presets.FindCategory(id);
    // A template whose category is unknown cannot say how many channels it drives: it is
    // offered under all categories rather than lost.
    if (!category || category->channelCount == channelCount) listed.push_back(i);
  }
  return listed;
}

// The sources a user can choose from, without the "Typical" one. The position in this list is what
// the source menus stand for, so BuildUI(), GetSourceChoice() and ChooseSource() must all take it
// from here. The pointers stay owned by the presets.
std::vector<const ZPExpressionPresets::ParamSource*> ExpressionBrowserSourcesZP(
    const ZPExpressionPresets& presets) {
  std::vector<const ZPExpressionPresets::ParamSource*> sources;
  for (const auto& prototype : presets.GetPrototypes()) {
    if (std::string_view(prototype->GetKey()) != "Typical") sources.push_back(prototype.get());
  }
  return sources;
}

// The model.

ZPExpressionBrowserModel::ErrorHandler::ErrorHandler(ZPOperator* op)
    : channel_(std::make_unique<ZPChannelDouble>(nullptr, "ExpressionPresetFakeChannel", 0.0, 0,
                                                 0)) {
  // The handler's private channel carries the operator of the first selected channel, so code that
  // asks for the originator reaches that operator. It is null when no channel is selected.
  channel_->SetOperator(op);
}

ZPExpressionBrowserModel::ErrorHandler::~ErrorHandler() = default;

ChannelHeader* ZPExpressionBrowserModel::ErrorHandler::GetOriginatorChannel() const {
  return channel_.get();
}

// Works with at least one channel even if the generator reports none, so that plots can still be
// made. Scripts and values are kept in arrays of three, so a generator must not have more than
// three channels.
ZPExpressionBrowserModel::ZPExpressionBrowserModel(ZPExpressionGenerator& generator,
                                                   ZPScriptEngine* engine, int32_t previewLength)
    : generator_(generator),
      engine_(engine),
      channels_(std::max(generator.GetChannelCount(), 1)),
      previewLength_(std::max(previewLength, 0)) {
  const std::vector<ChannelHeader*>& selected = generator.GetChannels();
  ZPOperator* op = selected.empty() || !selected.front() ? nullptr : selected.front()->GetOperator();
  // The handler comes before the expressions, because each of them is given a plain pointer to it.
  handler_ = std::make_unique<ErrorHandler>(op);
  for (int32_t k = 0; k < channels_; ++k)
    expressions_[static_cast<size_t>(k)] = std::make_unique<ZPExpression>(engine_, handler_.get());
  // Fills the list for the first time; it filters by the channel count, so that must be set by
  // now.
  ChooseCategory(0);
}

ZPExpressionBrowserModel::~ZPExpressionBrowserModel() {
  // The expressions go before the handler they report to.
  for (auto& expression : expressions_) expression.reset();
}

std::vector<KWCString> ZPExpressionBrowserModel::GetCategoryNames() const {
  return GetPresets().GetCategoryNames(channels_);
}

// Entry 0 stands for all categories and later entries for one category each. The list is rebuilt,
// so the selection and the scroll position, which belonged to the old list, are dropped.
void ZPExpressionBrowserModel::ChooseCategory(int32_t entry) {
  categoryEntry_ = entry < 0 ? 0 : entry;
  const int32_t id = categoryEntry_ == 0 ? -1 : GetPresets().GetCategoryID(channels_, entry);
  // An entry that has no category behind it becomes entry 0, so the menu, which is set from the
  // stored entry, agrees with what is listed.
  if (categoryEntry_ != 0 && id < 0) categoryEntry_ = 0;
  listed_ = ExpressionBrowserTemplatesZP(GetPresets(), channels_, categoryEntry_ == 0 ? -1 : id);
  selected_ = -1;
  scroll_ = 0;
}

// Selects the template under the press, or nothing when the press hits no cell. Answers true just
// when the selection changed, which tells the caller to refresh the controls.
bool ZPExpressionBrowserModel::Click(int32_t x, int32_t y, int32_t listWidth) {
  const int32_t cell =
      ExpressionCellAtZP(x, y, scroll_, listWidth, static_cast<int32_t>(listed_.size()));
  const int32_t chosen = cell < 0 ? -1 : listed_[static_cast<size_t>(cell)];
  if (chosen == selected_) return false;
  selected_ = chosen;
  return true;
}

// The parameters in order of their index, equal ones in their stored order. The dialog derives
// gadget ids from the position in this list, so building, showing and handling gadgets all have to
// use it. The template keeps ownership; an unknown index gives an empty list.
std::vector<ZPExpressionPresets::Template::Param*> ZPExpressionBrowserModel::GetParams(
    int32_t index) const {
  std::vector<ZPExpressionPresets::Template::Param*> params;
  const ZPExpressionPresets::Template* shown = GetPresets().GetTemplate(index);
  if (!shown) return params;
  for (const auto& param : shown->params) params.push_back(param.get());
  std::stable_sort(params.begin(), params.end(),
                   [](const auto* a, const auto* b) { return a->index < b->index; });
  return params;
}

// Sources are matched by key text rather than by address. A source that is not offered, such as
// "Typical", shows as the first choice.
int32_t ZPExpressionBrowserModel::GetSourceChoice(
    const ZPExpressionPresets::Template::Param& param) const {
  const auto sources = ExpressionBrowserSourcesZP(GetPresets());
  for (size_t i = 0; i < sources.size(); ++i) {
    if (std::string_view(sources[i]->GetKey()) == param.current->GetKey())
      return static_cast<int32_t>(i);
  }
  return 0;
}

void ZPExpressionBrowserModel::ChooseSource(ZPExpressionPresets::Template::Param& param,
                                            int32_t choice, double sliderValue) {
  const auto sources = ExpressionBrowserSourcesZP(GetPresets());
  if (choice < 0 || choice >= static_cast<int32_t>(sources.size())) return;
  // The source is switched first, because MoveSlider() writes to the current one. If the new
  // source takes no value, the slider value is ignored.
  param.SetSource(sources[static_cast<size_t>(choice)]);
  MoveSlider(param, sliderValue);
}

// Guards the casts in SliderValue() and MoveSlider(): just a value source may be treated as a
// ParamSourceVal.
bool ZPExpressionBrowserModel::SliderEnabled(const ZPExpressionPresets::Template::Param& param) {
  return param.current && param.current->IsValueSource();
}

double ZPExpressionBrowserModel::SliderValue(const ZPExpressionPresets::Template::Param& param) {
  if (!SliderEnabled(param)) return 0.0;
  return static_cast<const ZPExpressionPresets::ParamSourceVal&>(*param.current).GetValue();
}

void ZPExpressionBrowserModel::MoveSlider(ZPExpressionPresets::Template::Param& param,
                                          double value) {
  // A NaN or infinite value leaves the parameter as it was. The clamp below stays just under the
  // largest float, about 3.4e38, so the narrowing cannot overflow.
  if (!SliderEnabled(param) || !std::isfinite(value)) return;
  static_cast<ZPExpressionPresets::ParamSourceVal&>(*param.current)
      .SetValue(static_cast<float>(std::clamp(value, -3.0e38, 3.0e38)));
}

// Puts back the typical value of parameters that use a value source. The others keep the source
// chosen for them, and no source is switched here.
void ZPExpressionBrowserModel::ResetParams(int32_t index) {
  for (ZPExpressionPresets::Template::Param* param : GetParams(index)) {
    if (SliderEnabled(*param)) MoveSlider(*param, param->typical->GetValue());
  }
}

// Writes one script per channel and answers whether they may be run. The loop goes on after a
// script that timed out, so the scripts are complete either way.
bool ZPExpressionBrowserModel::BuildScripts(int32_t index,
                                            std::array<KWCString, 3>& scripts) const {
  const ZPExpressionPresets::Template* shown = GetPresets().GetTemplate(index);
  if (!shown) return false;
  bool runnable = true;
  for (int32_t k = 0; k < channels_; ++k) {
    KWCString& script = scripts[static_cast<size_t>(k)];
    generator_.BuildScript(shown->name, script, k, 1);
    // Time-outs are remembered by script text, so changing a parameter yields a different text and
    // gives the template another chance.
    if (timedOut_.count(std::string(script.View()))) runnable = false;
  }
  return runnable;
}

// Answers one point per column, also when nothing can be evaluated: the values then stay 0 and the
// curve lies on the axis. The result is empty just for an unknown template or a width that is not
// positive.
std::vector<std::array<int32_t, 2>> ZPExpressionBrowserModel::Plot(int32_t index,
                                                                   int32_t plotWidth) {
  std::vector<std::array<int32_t, 2>> points;
  const ZPExpressionPresets::Template* shown = GetPresets().GetTemplate(index);
  if (!shown || plotWidth <= 0) return points;
  std::array<KWCString, 3> scripts;
  bool runnable = BuildScripts(index, scripts) && engine_;
  if (runnable) {
    for (int32_t k = 0; k < channels_; ++k) {
      ZPExpression& expression = *expressions_[static_cast<size_t>(k)];
      KWCString current;
      expression.GetScript(current);
      // The expressions are shared by all cells and still hold the scripts of the template plotted
      // before. A script is set again just when its text differs.
      if (!(current == scripts[static_cast<size_t>(k)]))
        expression.SetScript(scripts[static_cast<size_t>(k)]);
    }
  }
  using Clock = std::chrono::steady_clock;
  const auto limit = std::chrono::milliseconds(engine_ ? engine_->GetTimeOutMs() : 0);
  points.reserve(static_cast<size_t>(plotWidth));
  for (int32_t column = 0; column < plotWidth; ++column) {
    double values[3] = {0.0, 0.0, 0.0};
    const KWTimeValue time{ExpressionPreviewTimeZP(column, plotWidth, previewLength_),
                           kPreviewRate};
    // Once a script has timed out this loop no longer runs. A time-out at column 60 leaves columns
    // 0 to 59 as evaluated and plots the rest from zeros.
    for (int32_t k = 0; runnable && k < channels_; ++k) {
      ZPExpression& expression = *expressions_[static_cast<size_t>(k)];
      const Clock::time_point start = Clock::now();
      values[k] = expression.Evaluate(time, 0.0, 0);
      // A script that ran into the engine's time-out would do so at every column and every
      // repaint: it is plotted flat from now on.
      if (expression.IsLocked() && Clock::now() - start >= limit) {
        timedOut_.insert(std::string(scripts[static_cast<size_t>(k)].View()));
        ++timeOuts_;
        runnable = false;
        // Channels evaluated earlier in this column are cleared too, so no point mixes real values
        // with missing ones.
        values[0] = values[1] = values[2] = 0.0;
      }
    }
    int32_t x = 0;
    int32_t y = 0;
    ExpressionPlotPointZP(channels_, values, shown->piconScaleX, shown->piconScaleY, column,
                          plotWidth, x, y);
    points.push_back({x, y});
  }
  return points;
}

// Draws from back to front: highlight, border, axes, curve and then the name below the cell. The
// curve is evaluated anew on each call.
void ZPExpressionBrowserModel::DrawCell(KWCDrawInfo& info, int32_t left, int32_t top,
                                        int32_t cellWidth, int32_t index) {
  const ZPExpressionPresets::Template* shown = GetPresets().GetTemplate(index);
  if (!shown) return;
  const bool selected = index == selected_;
  if (selected)
    info.FillRect(left, top, cellWidth, kExpressionCellHeight,
                  GetIndexedColorKW(kKWEnvColorHilight));
  if (selected)
    DrawIShineBorderKW(&info, left, top, cellWidth, kExpressionCellHeight);
  else
    DrawShineBorderKW(&info, left, top, cellWidth, kExpressionCellHeight);

  const int32_t plotLeft = left + 2;
  const int32_t plotTop = top + 2;
  // At least one column, so that Plot() has something to sample in a very narrow list.
  const int32_t plotWidth = std::max(cellWidth - 4, 1);
  // Curve points may lie far outside the cell, and the clip keeps their lines off the border and
  // the neighbouring cells.
  info.SetClip(plotLeft, plotTop, plotWidth, kExpressionPlotHeight);
  info.DrawLine(plotLeft, top + kAxisY, plotLeft + plotWidth - 1, top + kAxisY, kAxisPen);
  info.DrawLine(plotLeft + kAxisX, top + 2, plotLeft + kAxisX, top + 98, kAxisPen);
  // On the highlight the curve takes the window's colour, which stands out from it.
  const uint32_t curve =
      selected ? WindowBackgroundColorKW() : GetIndexedColorKW(kKWEnvColorListText);
  const std::vector<std::array<int32_t, 2>> points = Plot(index, plotWidth);
  for (size_t i = 0; i < points.size(); ++i) {
    const int32_t x = plotLeft + kAxisX + points[i][0];
    const int32_t y = top + kAxisY - points[i][1];
    if (i == 0) {
      // The first point has no predecessor to be joined to, so it is set as a single pixel.
      info.SetPixel(x, y, curve);
      continue;
    }
    info.DrawLine(plotLeft + kAxisX + points[i - 1][0], top + kAxisY - points[i - 1][1], x, y,
                  curve);
  }
  // The name lies below the plot, outside the clip, and would be cut away with it still set.
  info.ClearClip();
  const int32_t textWidth = info.TextWidth(shown->name.Get());
  // Centres the name under the cell. One that is too wide starts at the cell's left edge: 240
  // pixels in a cell of 200 would begin 20 pixels further left.
  const int32_t textLeft = std::max(left, left + (cellWidth - textWidth) / 2);
  info.DrawText(textLeft, top + kExpressionCellHeight + 2, shown->name.Get(),
                GetIndexedColorKW(kKWEnvColorListText));
}

// Row 3 shows cells 6 and 7. With an odd number of templates the last row ends after one.
void ZPExpressionBrowserModel::DrawRow(KWCDrawInfo& info, int32_t row, int32_t top,
                                       int32_t listWidth) {
  const int32_t cellWidth = ExpressionCellWidthZP(listWidth);
  for (int32_t place = 0; place < 2; ++place) {
    const size_t cell = static_cast<size_t>(2 * row + place);
    if (cell >= listed_.size()) return;
    DrawCell(info, kListMargin + place * (cellWidth + kCellGap), top, cellWidth, listed_[cell]);
  }
}

void ZPExpressionBrowserModel::DrawList(KWCDrawInfo& info) {
  if (!info.IsValid()) return;
  info.ClearClip();
  info.FillRect(0, 0, info.GetWidth(), info.GetHeight(), WindowBackgroundColorKW());
  for (int32_t row = 0; row < GetRowCount(); ++row) {
    const int32_t top = kListMargin + row * kExpressionRowHeight - scroll_;
    // Rows above the view are skipped and the first one below it ends the loop. This saves more
    // than painting, as each cell drawn runs its scripts for every column.
    if (top + kExpressionRowHeight < 0) continue;
    if (top >= info.GetHeight()) break;
    DrawRow(info, row, top, info.GetWidth());
  }
}

// The dialog.

ZPExpressionBrowser::ZPExpressionBrowser(ZPExpressionGenerator& generator, ZPScriptEngine* engine,
                                         int32_t previewLength)
    : KWCDialog(KWCApplication::GetApplication(), kStrTitle),
      model_(generator, engine, previewLength) {
  // The string may be missing, and a std::string must not be built from a null pointer.
  const char* title = GetStringKW(kStrTitle);
  title_ = title ? title : "";
}

ZPExpressionBrowser::~ZPExpressionBrowser() = default;

const char* ZPExpressionBrowser::GetName() const { return title_.c_str(); }

// Builds the main group first and then one parameter group per template. The order matters, since
// the parameter groups are placed by counting back to the main group.
void ZPExpressionBrowser::BuildUI(int32_t, int32_t) {
  InitGroupKW();
  const std::vector<ChannelHeader*>& channels = model_.GetGenerator().GetChannels();
  const int32_t shown = std::min<int32_t>(static_cast<int32_t>(channels.size()), 3);
  // The id of the gadget built last, or 0 while there is none; the first gadget is then placed
  // without a neighbour.
  uint32_t above = 0;
  for (int32_t k = 0; k < shown; ++k) {
    std::string text;
    if (const char* label = GetStringKW(kStrFirstInfo + k)) text = label;
    std::string path;
    GetPathFromChannel(path, nullptr, channels[static_cast<size_t>(k)], 0);
    text += " ";
    text += path;
    const TagItem tags[] = {{kKWTagWidth, static_cast<uintptr_t>(kListWidth)}, {TAG_DONE, 0}};
    const uint32_t id = kInfoGadget + static_cast<uint32_t>(k);
    AddGadgetLabelKW(id, above ? kKWPlaceBelow : 0, static_cast<int32_t>(above), kKWItemLabel, 3,
                     text.c_str(), tags);
    above = id;
  }
  categoryNames_.clear();
  std::string names;
  for (const KWCString& name : model_.GetCategoryNames()) {
    // A comma would split one category into two choices.
    std::string plain(name.View());
    std::replace(plain.begin(), plain.end(), ',', ' ');
    if (!names.empty()) names += ',';
    names += plain;
    categoryNames_.push_back(plain);
  }
  const TagItem cycleTags[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>(names.c_str())},
                               {kKWTagWidth, 200},
                               {TAG_DONE, 0}};
  AddGadgetKW(kCategoryGadget, above ? kKWPlaceBelow : 0, static_cast<int32_t>(above),
              kKWItemCycle, 3, 0, cycleTags);
  // The list carries this object in its user field, where ListCustomFunc() finds it again, so the
  // dialog has to outlive the gadget. The height holds two rows of cells.
  const TagItem listTags[] = {
      {kKWTagWidth, static_cast<uintptr_t>(kListWidth)},
      {kKWTagHeight, static_cast<uintptr_t>(2 * kExpressionRowHeight + 4)},
      {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&ListCustomFunc)},
      {kKWTagUser, reinterpret_cast<uintptr_t>(this)},
      {TAG_DONE, 0}};
  AddGadgetKW(kListGadget, kKWPlaceBelow, static_cast<int32_t>(kCategoryGadget), kKWItemList, 3,
              0, listTags);
  const TagItem scrollTags[] = {
      {kKWTagHeight, static_cast<uintptr_t>(2 * kExpressionRowHeight + 4)}, {TAG_DONE, 0}};
  AddGadgetKW(kListScroll, kKWPlaceRightOf, static_cast<int32_t>(kListGadget), kKWItemScroller, 3,
              0, scrollTags);
  const TagItem previewLabelTags[] = {{kKWTagWidth, 120}, {TAG_DONE, 0}};
  AddGadgetKW(kPreviewLabel, kKWPlaceBelow, static_cast<int32_t>(kListGadget), kKWItemLabel, 3,
              kStrPreviewLength, previewLabelTags);
  if (KWItem* slider = AddGadgetKW(kPreviewGadget, kKWPlaceRightOf, static_cast<int32_t>(kPreviewLabel),
                                   kKWItemSlider, 4, kStrPreviewLength, nullptr)) {
    slider->intMin = 0;
    slider->intMax = kMaxPreviewLength;
  }
  const TagItem resetTags[] = {{kKWTagWidth, 140}, {TAG_DONE, 0}};
  AddGadgetKW(kResetGadget, kKWPlaceRightOf, static_cast<int32_t>(kPreviewGadget), kKWItemButton,
              2, kStrReset, resetTags);
  AddGadgetKW(kKWDialogOk, kKWPlaceBelow, static_cast<int32_t>(kPreviewLabel), kKWItemButton, 2,
              kStrOk, nullptr);
  AddGadgetKW(kKWDialogCancel, kKWPlaceRightOf, static_cast<int32_t>(kKWDialogOk), kKWItemButton,
              2, kStrCancel, nullptr);
  EndGroupKW(1, 0, 0, nullptr, nullptr);

  // One group of parameters a template, all in one place: only the selected one is shown.
  std::string sourceNames;
  // Names are joined in the order of the sources, so menu entry n + 1 stands for source n.
  for (const auto* source : ExpressionBrowserSourcesZP(model_.GetPresets())) {
    if (!sourceNames.empty()) sourceNames += ',';
    sourceNames += source->GetLabel();
  }
  const int32_t count = model_.GetPresets().GetTemplateCount();
  for (int32_t t = 0; t < count; ++t) {
    InitGroupKW();
    // Each template owns kParamStride ids. Parameter p takes slots 3p for the source menu, 3p + 1
    // for the slider and 3p + 2 for the label, and the heading takes the last slot. Ten parameters
    // fill slots 0 to 29, so the stride must be at least 31.
    const uint32_t heading = kParamGadget + static_cast<uint32_t>(t) * kParamStride +
                             kParamStride - 1;
    AddGadgetKW(heading, 0, 0, kKWItemLabel, 3, kStrParameters, nullptr);
    uint32_t previous = heading;
    const auto params = model_.GetParams(t);
    for (size_t p = 0; p < params.size() && p < kMaxParams; ++p) {
      const uint32_t cycle = kParamGadget + static_cast<uint32_t>(t) * kParamStride +
                             3 * static_cast<uint32_t>(p);
      AddGadgetLabelKW(cycle + 2, kKWPlaceBelow, static_cast<int32_t>(previous), kKWItemLabel, 3,
                       params[p]->name.Get(), nullptr);
      const TagItem tags[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>(sourceNames.c_str())},
                              {TAG_DONE, 0}};
      AddGadgetKW(cycle, kKWPlaceBelow, static_cast<int32_t>(cycle + 2), kKWItemCycle, 3, 0, tags);
      if (KWItem* slider = AddGadgetLabelKW(cycle + 1, kKWPlaceBelow, static_cast<int32_t>(cycle),
                                            kKWItemSlider, 4, params[p]->name.Get(), nullptr)) {
        slider->intMin = ToSliderPosition(params[p]->minimum);
        // Keeps the range from being reversed when the preset's maximum is below its minimum.
        slider->intMax = std::max(ToSliderPosition(params[p]->maximum), slider->intMin);
        slider->intValue = ToSliderPosition(ZPExpressionBrowserModel::SliderValue(*params[p]));
      }
      previous = cycle + 1;
    }
    // Right of the main group: the groups ended so far are the main one and t parameter
    // groups, counted back from the last.
    EndGroupKW(2 + t, kKWPlaceRightOf, -(t + 1), nullptr, nullptr);
  }
  ShowParams(BuildingPaletteKW());
  PushCurrentPaletteKW(BuildingPaletteKW());
  // Menu states count from 1 and model entries from 0.
  SetGadgetStateKW(kCategoryGadget, model_.GetCategoryEntry() + 1);
  SetGadgetStateKW(kPreviewGadget, model_.GetPreviewLength());
  PopCurrentPaletteKW();
}

int32_t ZPExpressionBrowser::OnSetup(KWPaletteEvent* event) {
  const int32_t handled = KWCDialog::OnSetup(event);
  // The window's gadgets exist now: they show the model from the start.
  UpdateUI();
  return handled;
}

// Shows the selected template's parameter group and hides the others; with no selection, -1, all
// are hidden. Menus and sliders are set for hidden groups too, so they are right when their turn
// comes.
void ZPExpressionBrowser::ShowParams(KWPalette* window) {
  if (!window) return;
  // Gadget calls act on the current palette, so each push needs its pop on the way out.
  PushCurrentPaletteKW(window);
  const int32_t count = model_.GetPresets().GetTemplateCount();
  for (int32_t t = 0; t < count; ++t) {
    const bool visible = t == model_.GetSelected();
    const uint32_t base = kParamGadget + static_cast<uint32_t>(t) * kParamStride;
    ShowGadgetKW(base + kParamStride - 1, visible);
    const auto params = model_.GetParams(t);
    for (size_t p = 0; p < params.size() && p < kMaxParams; ++p) {
      const uint32_t cycle = base + 3 * static_cast<uint32_t>(p);
      ShowGadgetKW(cycle, visible);
      ShowGadgetKW(cycle + 1, visible);
      ShowGadgetKW(cycle + 2, visible);
      SetGadgetStateKW(cycle, model_.GetSourceChoice(*params[p]) + 1);
      const bool enabled = ZPExpressionBrowserModel::SliderEnabled(*params[p]);
      EnableGadgetKW(cycle + 1, enabled);
      // A disabled slider keeps its position: it is the value a value source takes back.
      if (enabled)
        SetGadgetStateKW(cycle + 1,
                         ToSliderPosition(ZPExpressionBrowserModel::SliderValue(*params[p])));
    }
  }
  PopCurrentPaletteKW();
}

void ZPExpressionBrowser::UpdateUI() {
  KWPalette* window = GetPalette();
  if (!window) return;
  PushCurrentPaletteKW(window);
  SetGadgetStateKW(kCategoryGadget, model_.GetCategoryEntry() + 1);
  SetGadgetStateKW(kPreviewGadget, model_.GetPreviewLength());
  PopCurrentPaletteKW();
  ShowParams(window);
  RedrawList();
}

// Fits the scroll range to the rows listed now and then repaints. With content 700 high in a list
// of 300 the last position is 400; content that fits gives 0.
void ZPExpressionBrowser::RedrawList() {
  KWPalette* window = GetPalette();
  if (!window) return;
  PushCurrentPaletteKW(window);
  if (KWItem* list = FindItemKW(kListGadget)) {
    const int32_t content = kListMargin + model_.GetRowCount() * kExpressionRowHeight;
    const int32_t last = std::max(content - list->height, 0);
    // A shorter list or a wheel turn can leave the position past the end. It is pulled back before
    // the repaint, because DrawList() reads it.
    model_.SetScroll(std::min(model_.GetScroll(), last));
    SetScrollerKW(kListScroll, 0, last, list->height, model_.GetScroll());
  }
  UpdateGadgetKW(kListGadget);
  PopCurrentPaletteKW();
}

int32_t ZPExpressionBrowser::ListCustomFunc(KWCustomEvent* event) {
  KWItem* item = event ? event->item : nullptr;
  auto* browser = item ? reinterpret_cast<ZPExpressionBrowser*>(item->user) : nullptr;
  if (!browser) return 1;
  return browser->PresetListEvent(event);
}

int32_t ZPExpressionBrowser::PresetListEvent(KWCustomEvent* event) {
  KWItem* item = event->item;
  switch (event->code) {
    case kKWCustomDraw:
    case kKWCustomUpdate:
    case kKWCustomDrawDisabled: {
      KWCDrawInfo info(item);
      model_.DrawList(info);
      return 1;
    }
    case kKWCustomPress: {
      // A changed selection also changes which parameter group is visible, so all controls are
      // refreshed and not just the list.
      if (model_.Click(event->x, event->y, item->width)) UpdateUI();
      // A double click accepts the dialog, but not on an empty place, where the press has just
      // cleared the selection.
      if ((event->modifiers & kKWQualDoubleClick) && model_.GetSelected() >= 0) OnOk();
      return 1;
    }
    case kKWCustomWheel:
      // A step of 1 lowers the position by 40 pixels, which moves the view up. RedrawList() then
      // limits it at the end of the list.
      model_.SetScroll(model_.GetScroll() - static_cast<int32_t>(event->stepY * kWheelStep));
      RedrawList();
      return 1;
    default:
      return 1;
  }
}

int32_t ZPExpressionBrowser::CategoryChosen(KWItem* item) {
  model_.ChooseCategory(item ? item->intValue - 1 : 0);
  UpdateUI();
  return 1;
}

int32_t ZPExpressionBrowser::PreviewLengthChanged(KWItem* item) {
  if (!item) return 0;
  // Just the plots depend on the length, so redrawing the list is enough afterwards.
  model_.SetPreviewLength(std::clamp(item->intValue, 0, kMaxPreviewLength));
  RedrawList();
  return 1;
}

int32_t ZPExpressionBrowser::ResetParameters() {
  model_.ResetParams(model_.GetSelected());
  UpdateUI();
  return 1;
}

// Handles the fixed gadgets by id, leaves other ids below kParamGadget, such as OK and Cancel, to
// the base class, and decodes the rest into template and parameter.
int32_t ZPExpressionBrowser::OnGadget(KWPaletteEvent* event, uint32_t id) {
  KWItem* item = event ? event->item : nullptr;
  switch (id) {
    case kCategoryGadget: return CategoryChosen(item);
    case kPreviewGadget: return PreviewLengthChanged(item);
    case kResetGadget: return ResetParameters();
    case kListScroll:
      model_.SetScroll(item ? item->intValue : 0);
      RedrawList();
      return 1;
    default: break;
  }
  if (id < kParamGadget) return KWCDialog::OnGadget(event, id);
  // Undoes the numbering of BuildUI(): an offset of 2 * kParamStride + 4 is template 2, slot 4,
  // which is the slider of parameter 1.
  const uint32_t t = (id - kParamGadget) / kParamStride;
  const uint32_t slot = (id - kParamGadget) % kParamStride;
  const auto params = model_.GetParams(static_cast<int32_t>(t));
  // Labels, at remainder 2, and slots without a shown parameter are turned away here, before the
  // parameter list is indexed.
  if (!item || slot / 3 >= params.size() || slot / 3 >= kMaxParams || slot % 3 == 2) return 0;
  ZPExpressionPresets::Template::Param& param = *params[slot / 3];
  if (slot % 3 == 0) {
    // A value source takes the value the slider shows.
    double shown = ZPExpressionBrowserModel::SliderValue(param);
    if (KWPalette* window = GetPalette()) {
      // The slider is read from the window because a source without a value reports 0, while its
      // disabled slider still holds the earlier position. Position 25 stands for 2.5.
      if (const KWItem* slider = window->FindItem(id + 1)) shown = slider->intValue / kSliderSteps;
    }
    model_.ChooseSource(param, item->intValue - 1, shown);
  } else {
    ZPExpressionBrowserModel::MoveSlider(param, item->intValue / kSliderSteps);
  }
  // The edit may have enabled or disabled the slider, and it changes the scripts, so both the
  // parameter controls and the plots are refreshed.
  ShowParams(GetPalette());
  RedrawList();
  return 1;
}
