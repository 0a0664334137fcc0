/*
 * Lays out an operator's channels as gadgets in columns and pages, builds them, and carries values
 * between gadgets and channels. Items are tied to channels by attachments; a build walks the
 * channel tree for marked items, asks each for a description, computes columns and pages from
 * those numbers alone, then lets each item add its gadgets to its column's group. A teardown drops
 * gadgets, links and tools but keeps items and marks for the next build. A channel that disappears
 * reports through its attachment, and the next notification to a visible palette looks it up
 * again.
 */
#include "palettes/auto_layout_palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/channel_header.h"
#include "channels/channel_undo_item.h"
#include "channels/point_channel.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "document/undo_context.h"
#include "palettes/operator_picker.h"
#include "platform/kw/gbuffer.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette_view.h"
#include "render/cache_entry.h"
#include "viewer/tool_manager.h"
#include "viewer/toolbar_palette.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

constexpr int32_t kDefaultRows = 7;
constexpr uint16_t kPlaceFirst = 0;
constexpr uint16_t kPlaceBelow = 512;

// The state of the walk: the column being filled and the page it will join.
class LayoutBuilder {
 public:
  // The constructor opens the first column and page, so a layout without items still ends with one
  // empty column on page 0.
  LayoutBuilder(const ZPAutoLayoutMetrics& metrics, int32_t currentPage) : metrics_(metrics) {
    result_.rows = AutoLayoutRowsZP(metrics);
    const int32_t a = metrics.metricA;
    // Dividing last keeps the thirds in whole numbers: metricA 4, metricB 2 and metricC 3 give (6
    // * 3 + 24) / 3 = 14.
    result_.gap = ((2 * a - metrics.metricB) * 3 + 8 * metrics.metricC) / 3;
    // Room for three columns of default width with two gaps between them: gadgets 100 wide and a
    // gap of 14 give 328. A partner palette takes its frame and spacing out of that.
    result_.pageBudget = 3 * metrics.gadgetWidth + 2 * result_.gap;
    if (metrics.hasPartner) result_.pageBudget -= metrics.metricC + metrics.spacing;
    // Rows with the spacing between them but none after the last: 7 rows of 20 with metricA 4 make
    // 140 + 24 = 164. Custom items are cut to this height.
    result_.columnHeight = result_.rows * metrics.gadgetHeight + a * (result_.rows - 1);
    result_.currentPage = currentPage;
    result_.pages.emplace_back();
    OpenColumn(0);
  }

  // Places one item in the open column or, when it asks for a new column or no longer fits, in a
  // fresh one. The state left behind (rows, offset, reference) describes where the next item goes,
  // so items must be added in display order.
  void Add(const ZPAutoLayoutItemDesc& item) {
    ZPAutoLayoutPlacement placement;
    bool newColumn = item.forceNewColumn;
    if (item.custom) {
      newColumn |= Measure(item, placement);
    } else {
      // A plain item takes exactly one row, so the column is full when the count reaches the row
      // limit. A custom item that does not fit sets the count to that same limit in
      // ComputeCustomSizeZP.
      newColumn |= rowsUsed_ == result_.rows;
    }
    if (newColumn) {
      // The old column is closed first because closing stores the width it has grown to, and
      // OpenColumn resets that width.
      CloseColumn();
      OpenColumn(result_.gap);
      reference_ = 0;
      // An item that did not fit is measured again in the empty column it moves to, so the
      // column it lands in is the one that widens for it.
      if (item.custom) Measure(item, placement);
    }
    // Whether a column stays on the current page depends on its final width, which later items can
    // still change. Finish fills in the number.
    placement.page = -1;  // known once the column is closed
    placement.column = static_cast<int32_t>(result_.columns.size()) - 1;
    placement.place = place_;
    placement.reference = reference_;
    placement.x = 0;
    placement.y = offset_;
    result_.placements.push_back(placement);

    // The same rule as the items' ComputeRowAndOffset: a custom item restarts the row count and
    // leaves minus its height as the next item's y, a plain item takes a row and leaves 0.
    if (item.custom) {
      rowsUsed_ = 0;
      offset_ = -item.height;
    } else {
      ++rowsUsed_;
      offset_ = 0;
    }
    // Counts back over the gadgets of this item, so that the next one refers to its first gadget:
    // a label, a field and its arrows give -3.
    reference_ = static_cast<int16_t>(-std::max<int32_t>(item.gadgetCount, 0));
    place_ = kPlaceBelow;
  }

  // Closes the last column and turns the page lists into a page number per placement. The result
  // is moved out, so a builder serves for one layout.
  ZPAutoLayoutResult Finish() {
    CloseColumn();
    const int32_t lastPage = static_cast<int32_t>(result_.pages.size()) - 1;
    // The page number handed in comes from an earlier build and may lie beyond the pages there are
    // now. When no second page was opened it falls back to 0.
    if (result_.currentPage > lastPage) result_.currentPage = lastPage;
    if (result_.currentPage < 0) result_.currentPage = 0;
    std::vector<int32_t> pageOfColumn(result_.columns.size(), 0);
    for (int32_t page = 0; page <= lastPage; ++page) {
      for (int32_t column : result_.pages[page]) pageOfColumn[column] = page;
    }
    for (auto& placement : result_.placements) placement.page = pageOfColumn[placement.column];
    return std::move(result_);
  }

 private:
  // Passes rowsUsed_ and columnWidth_ by reference: a refusal marks the open column as full, and
  // an accepted item may widen it.
  bool Measure(const ZPAutoLayoutItemDesc& item, ZPAutoLayoutPlacement& placement) {
    return ComputeCustomSizeZP(item, placement.width, placement.height, rowsUsed_, columnWidth_,
                               metrics_.gadgetHeight, result_.columnHeight, result_.rows,
                               metrics_.spacing);
  }

  // Each column starts at the default gadget width and grows only through custom items. The gap is
  // the space before the column, 0 for the first one.
  void OpenColumn(int32_t gap) {
    result_.columns.push_back({metrics_.gadgetWidth, gap});
    rowsUsed_ = 0;
    offset_ = 0;
    columnWidth_ = metrics_.gadgetWidth;
  }

  // The column joins the last page while the page's width budget holds it, else starts a new
  // page that becomes the one shown. A column never starts a page while the last one is empty,
  // so no page is left without columns.
  void CloseColumn() {
    const int32_t column = static_cast<int32_t>(result_.columns.size()) - 1;
    result_.columns[column].width = columnWidth_;
    auto& lastPage = result_.pages.back();
    // The running page width already holds the gap after each earlier column. With columns of 100,
    // a gap of 14 and a budget of 328, the third column makes 228 + 100 = 328 and still fits,
    // while the fourth makes 342 + 100 and opens a page.
    if (!lastPage.empty() && columnWidth_ + pageWidth_ > result_.pageBudget) {
      result_.pages.push_back({column});
      pageWidth_ = columnWidth_;
      result_.currentPage = static_cast<int32_t>(result_.pages.size()) - 1;
      return;
    }
    pageWidth_ += columnWidth_ + result_.gap;
    lastPage.push_back(column);
  }

  // A reference to the caller's metrics, which must outlive the builder; ComputeAutoLayoutZP keeps
  // both within one call.
  const ZPAutoLayoutMetrics& metrics_;
  ZPAutoLayoutResult result_;
  uint16_t place_ = kPlaceFirst;
  int16_t reference_ = -1;
  // Rows taken in the open column, counted from its top or from the last custom item in it.
  int32_t rowsUsed_ = 0;
  int32_t offset_ = 0;
  int32_t columnWidth_ = 0;
  int32_t pageWidth_ = 0;
};

}  // namespace

// Outside screen mode the container's height is not consulted. In screen mode the rows follow from
// it: a height of 500 with gadgets of 20 and spacing 4 gives 500 / 24 = 20 rows.
int32_t AutoLayoutRowsZP(const ZPAutoLayoutMetrics& metrics) {
  if (!metrics.screenMode) return kDefaultRows;
  const int32_t pitch = metrics.spacing + metrics.gadgetHeight;
  // A container too small for one gadget (or metrics not known yet) still gets one row, so that
  // every item is placed somewhere.
  if (pitch <= 0) return 1;
  return std::max<int32_t>(metrics.containerHeight / pitch, 1);
}

// Answers true when the item must move to another column; then only rowsUsed has been changed and
// width, height and columnWidth are as they were. On false the caller accounts for the rows
// itself, as rowsUsed is left alone.
bool ComputeCustomSizeZP(const ZPAutoLayoutItemDesc& item, int32_t& width, int32_t& height,
                         int32_t& rowsUsed, int32_t& columnWidth, int32_t gadgetHeight,
                         int32_t columnHeight, int32_t rows, int32_t spacing) {
  const int32_t itemHeight = std::min(item.height, columnHeight);
  int32_t rowsNeeded = 1;
  const int32_t pitch = gadgetHeight + spacing;
  if (itemHeight > gadgetHeight && pitch > 0) {
    // The first row holds gadgetHeight and each further one a pitch more, rounded up: a height of
    // 60 with gadgets of 20 and spacing 4 gives 1 + (40 + 23) / 24 = 3 rows.
    rowsNeeded += (itemHeight - gadgetHeight + pitch - 1) / pitch;
  }
  // An empty column takes any item, however tall. That is why measuring again after a move
  // succeeds and an oversized item cannot be passed on from column to column.
  if (rowsUsed != 0 && rowsUsed + rowsNeeded > rows) {
    rowsUsed = rows;
    return true;
  }
  height = itemHeight;
  width = item.width;
  // An item that fits itself to the column gives up width; any other one widens the column. With a
  // column of 100 and an item of 140, the first becomes 100 wide and the second makes the column
  // 140.
  if (item.fitToColumn && columnWidth < width) width = columnWidth;
  if (columnWidth < width) columnWidth = width;
  return false;
}

// Works on plain numbers without touching gadgets or channels. The placements come out in the
// order of the items, which BuildUI relies on to walk both lists together.
ZPAutoLayoutResult ComputeAutoLayoutZP(const std::vector<ZPAutoLayoutItemDesc>& items,
                                       const ZPAutoLayoutMetrics& metrics, int32_t currentPage) {
  LayoutBuilder builder(metrics, currentPage);
  for (const auto& item : items) builder.Add(item);
  return builder.Finish();
}

namespace {

// Copies the bytes out instead of casting the pointer, since an element inside the layer need not
// be aligned for T.
template <typename T>
double ReadElement(const uint8_t* element) {
  T value;
  std::memcpy(&value, element, sizeof(T));
  return static_cast<double>(value);
}

}  // namespace

// Reads one element of the layer as a double. On false the sample keeps its old value, so callers
// must test the result before using it.
bool ReadGBufferSampleZP(const KWGBuffer& layer, uint32_t kind, double x, double y,
                         double& sample) {
  int32_t bytes = 0;
  // The size expected for each kind is settled first, so that an unknown kind or a layer with
  // smaller elements is refused before anything is read.
  switch (kind) {
    case 4: case 8: case 9: bytes = 4; break;
    case 5: case 10: bytes = 1; break;
    case 6: case 12: bytes = 2; break;
    default: return false;
  }
  // The comparisons are written so that NaN fails them.
  if (!(x >= 0 && x < layer.width && y >= 0 && y < layer.height)) return false;
  if (!layer.data || layer.elementSize < bytes) return false;
  // Rows follow one another without padding, and fractions are cut off: x 5.9 and y 2.2 in a layer
  // 100 wide give element 205, which at 4 bytes each starts at byte 820. The range test above must
  // come first, as converting NaN or a huge value to an integer is undefined.
  const int64_t index = static_cast<int64_t>(y) * layer.width + static_cast<int64_t>(x);
  const uint8_t* element = layer.data + index * layer.elementSize;
  switch (kind) {
    case 4:
      // Float samples are held at -65535 or above, so an extremely low background value does not
      // reach the channel as it is.
      sample = std::max(ReadElement<float>(element), -65535.0);
      break;
    case 5: case 10:
      sample = ReadElement<uint8_t>(element);
      break;
    case 6: case 12:
      sample = ReadElement<uint16_t>(element);
      break;
    default:
      sample = ReadElement<uint32_t>(element);
      break;
  }
  return true;
}

// Picks a name from a comma-separated list whose first entry belongs to kind 4. For "A,B,C" kind 6
// skips two commas and gives "C"; kind 7 runs out of commas, start becomes null and the number
// itself is returned as text.
std::string GBufferPacketNameZP(const char* names, uint32_t kind) {
  if (names && kind >= 4) {
    uint32_t position = kind - 4;
    const char* start = names;
    while (position > 0 && (start = std::strchr(start, ',')) != nullptr) {
      ++start;
      --position;
    }
    if (start) {
      const char* end = std::strchr(start, ',');
      return end ? std::string(start, end) : std::string(start);
    }
  }
  return kw::FormatUnsigned(kind);
}

// The channel stores the id of an operator as a double, which holds any 32-bit id exactly. Values
// below 1, an id without an operator and an operator without a root channel all show the text for
// none.
std::string LayerItemButtonTextZP(double value) {
  const char* none = GetStringKW(5643);
  // The comparison is written so that NaN and values outside the id range fail it.
  if (!(value >= 1 && value < 4294967296.0)) return none ? none : "";
  ZPHostServices* services = GetHostServicesZP();
  ZPOperatorManager* operators = services ? services->GetOperatorManager() : nullptr;
  ZPOperator* op = operators ? operators->FindOperatorByID(static_cast<uint32_t>(value)) : nullptr;
  ChannelHeader* root = op ? op->RootChannel() : nullptr;
  if (root == nullptr) return none ? none : "";
  return root->GetName();
}

// ---- The palette ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kStrPointX = 6138;
constexpr uint32_t kStrPointY = 6139;
constexpr uint32_t kStrPickFailed = 6149;
constexpr uint32_t kStrPacketNames = 6150;
constexpr uint32_t kColorToolIcon = 13000;
constexpr uint32_t kPickerToolIcon = 13003;
constexpr uint32_t kStructureChanged = 0x800000;
constexpr uint32_t kValueChangedFinal = 0x40000;
constexpr uint32_t kValueChangedInteractive = 0x80000;
constexpr const char* kChangeOperatorText = "Change Operator";

// Null for folders, points and other channels that do not hold a single value; callers use it to
// fall back to defaults.
ZPChannel* AsScalar(ZPChannelBase& channel) { return dynamic_cast<ZPChannel*>(&channel); }

ZPChannel& RequireScalar(ZPChannelBase& channel) {
  ZPChannel* scalar = AsScalar(channel);
  KW_ASSERT_MSG(scalar != nullptr, "an auto-layout item of this kind needs a value channel");
  return *scalar;
}

// Display units of the channel's own limits (0 for a channel without them).
void DisplayLimits(ZPChannelBase& channel, double& minimum, double& maximum) {
  minimum = maximum = 0.0;
  ZPChannel* scalar = AsScalar(channel);
  const ChannelInfo* info = scalar ? scalar->GetChannelInfo() : nullptr;
  if (!info)
    return;
  minimum = scalar->ConvertToDisplayValue(info->min);
  maximum = scalar->ConvertToDisplayValue(info->max);
}

int32_t RoundToInt(double value) {
  if (!std::isfinite(value))
    return 0;
  return static_cast<int32_t>(std::lround(std::clamp(value, -2147483647.0, 2147483647.0)));
}

// The step of a slider or of a real field's arrows: one unit of the next-to-last decimal
// digit shown (0.1 for two digits), a whole unit for none or one.
double SliderStep(int32_t digits) { return 1.0 / std::pow(10.0, std::max(digits - 1, 0)); }

// Gadgets are addressed by id within the current palette, so the item's own palette is made
// current for the call and the previous one restored afterwards. An item that is not on a palette
// is skipped.
void SetItemValue(KWItem* item, double value) {
  if (!item || !item->palette)
    return;
  PushCurrentPaletteKW(item->palette);
  SetGadgetValueKW(item->id, value);
  PopCurrentPaletteKW();
}

// Tests for the host services before asking for the operator manager, so it answers null instead
// of failing when the host is absent or shutting down.
ZPOperator* FindOperator(uint32_t id) {
  ZPOperatorManager* operators = GetHostServicesZP() ? OperatorManagerZP() : nullptr;
  return operators ? operators->FindOperatorByID(id) : nullptr;
}

ZPToolManager* Tools() { return GetHostServicesZP() ? ToolManagerZP() : nullptr; }

// Puts a picker tool into the catalogue (once) so that its button can make it current; false
// when there is no tool manager, and the caller keeps the tool.
bool Catalogue(ZPTool* tool, uint32_t icon) {
  ZPToolManager* tools = Tools();
  if (!tools || !tool)
    return false;
  // A tool already in the catalogue is left as it is, so building again does not add it twice. The
  // ownership flag is set before the tool is handed over.
  if (!tools->FindTool(tool)) {
    tool->AddToolFlags(kToolOwnedByPalette);
    tools->AddToolAndGenerateID(tool, icon, 0, 0);
  }
  return true;
}

}  // namespace

// ---- Items ---------------------------------------------------------------------------------

ZPAutoLayoutPalette::LayoutItem::LayoutItem(ZPChannelBase& channel, bool showLabel)
    : Param(nullptr, &channel, channel.GetOperator()), channel_(&channel), showLabel_(showLabel) {}

// Does not free tool_. The palette calls RemoveTool before an item goes, in DeleteItem, DestroyUI
// and its own destructor.
ZPAutoLayoutPalette::LayoutItem::~LayoutItem() = default;

// A catalogued tool must be deleted through the tool manager, which still lists it; one that was
// never catalogued is deleted directly. Clearing the pointer makes a second call harmless, and
// teardown does call it more than once.
void ZPAutoLayoutPalette::LayoutItem::RemoveTool() {
  if (!tool_)
    return;
  if (ZPToolManager* tools = Tools(); tools && tools->FindTool(tool_))
    tools->DeleteTool(tool_);
  else
    delete tool_;
  tool_ = nullptr;
}

void ZPAutoLayoutPalette::LayoutItem::ComputeRowAndOffset(int32_t& rows, int32_t& offset) {
  ++rows;
  offset = 0;
}

// Adds the label when the item shows one and moves place and reference on, so that the gadget
// added next stands to the right of it. Reference -1 means the gadget added last. Without a label
// the position is left for the item's first gadget.
int32_t ZPAutoLayoutPalette::LayoutItem::AddLabel(Group& column, uint16_t& place,
                                                  int16_t& reference, int32_t& x, int32_t& y) {
  if (!showLabel_)
    return 0;
  column.Add(kKWItemLabel, place, reference, labelFullWidth_ ? 6 : 3, channel_->GetName(),
             nullptr);
  place = kKWPlaceRightOf;
  reference = -1;
  x = y = 0;
  return 1;
}

// A plain item is only its label; it makes no parameter link, since there is no gadget whose value
// could change.
int32_t ZPAutoLayoutPalette::LayoutItem::AddGadget(Group& column, uint16_t& place,
                                                   int16_t& reference, int32_t& x, int32_t& y) {
  return AddLabel(column, place, reference, x, y);
}

// The gadget count has to agree with what AddGadget will add, as the layout derives the next
// item's reference from it. Subclasses add their own gadgets to the label counted here.
ZPAutoLayoutItemDesc ZPAutoLayoutPalette::LayoutItem::Describe() const {
  ZPAutoLayoutItemDesc desc;
  desc.forceNewColumn = forceNewColumn_;
  desc.gadgetCount = showLabel_ ? 1 : 0;
  return desc;
}

ZPAutoLayoutPalette::CommonItem::CommonItem(ZPChannelBase& channel, GadgetType type,
                                            bool showLabel)
    : LayoutItem(channel, showLabel), type_(type) {
  DisplayLimits(channel, sliderMin_, sliderMax_);
  // The slider's range is kept in the channel's own units; AddGadget converts it for display. A
  // channel without limits keeps 0 to 0 until SetSliderMinMax is called.
  if (ZPChannel* scalar = AsScalar(channel); scalar && scalar->GetChannelInfo()) {
    sliderMin_ = scalar->GetChannelInfo()->min;
    sliderMax_ = scalar->GetChannelInfo()->max;
  }
}

// Takes the range in channel units, like the limits set at construction. It changes sliders only:
// the number fields use the channel's own limits.
void ZPAutoLayoutPalette::CommonItem::SetSliderMinMax(double minimum, double maximum) {
  sliderMin_ = minimum;
  sliderMax_ = maximum;
  sliderRangeSet_ = true;
}

// Describes the item before its gadgets exist, so the count comes from the type and not from
// gadget_.
ZPAutoLayoutItemDesc ZPAutoLayoutPalette::CommonItem::Describe() const {
  ZPAutoLayoutItemDesc desc = LayoutItem::Describe();
  switch (type_) {
    case kColorWithTool:
      desc.gadgetCount += GetTool() ? 2 : 1;
      break;
    // Two gadgets in each case: a field with its arrows, or a slider with its picker button. The
    // picker is counted without looking for the tool, because a build removes the old tool first
    // and AddGadget makes the new one later.
    case kGBufferSlider:
    case kFloatField:
    case kIntField:
      desc.gadgetCount += 2;
      break;
    default:
      desc.gadgetCount += type_ >= kFloatField && type_ <= kGBufferSlider ? 1 : 0;
      break;
  }
  return desc;
}

// Builds the optional label, the main gadget and, for some types, a picker button, and returns how
// many were added. Place and reference are moved on as it goes, and the link to the channel is
// made last, when gadget_ is known.
int32_t ZPAutoLayoutPalette::CommonItem::AddGadget(Group& column, uint16_t& place,
                                                   int16_t& reference, int32_t& x, int32_t& y) {
  int32_t added = AddLabel(column, place, reference, x, y);
  ZPChannelBase& channel = *GetChannel();
  ZPChannel* scalar = AsScalar(channel);
  const char* text = channel.GetName();
  double limitMin = 0.0;
  double limitMax = 0.0;
  DisplayLimits(channel, limitMin, limitMax);
  // The slider's own range, which may be narrower or wider than the channel limits in limitMin and
  // limitMax that bound the number fields.
  const double shownMin = scalar ? scalar->ConvertToDisplayValue(sliderMin_) : sliderMin_;
  const double shownMax = scalar ? scalar->ConvertToDisplayValue(sliderMax_) : sliderMax_;
  const ChannelInfo* info = scalar ? scalar->GetChannelInfo() : nullptr;
  const int32_t digits = info ? info->decDigits : 2;
  KWItem* main = nullptr;
  switch (type_) {
    case kFloatField:
    case kIntField: {
      // Real values travel in the tags by address, so these locals have to stay alive until the
      // gadget has been added.
      const TagItem realTags[] = {{kKWTagRealMin, reinterpret_cast<uintptr_t>(&limitMin)},
                                  {kKWTagRealMax, reinterpret_cast<uintptr_t>(&limitMax)},
                                  {kKWTagDigits, static_cast<uintptr_t>(digits)},
                                  {TAG_DONE, 0}};
      // The casts go through intptr_t so that a negative limit is sign-extended to the full width
      // of the tag value.
      const TagItem intTags[] = {
          {kKWTagIntMin, static_cast<uintptr_t>(static_cast<intptr_t>(RoundToInt(limitMin)))},
          {kKWTagIntMax, static_cast<uintptr_t>(static_cast<intptr_t>(RoundToInt(limitMax)))},
          {TAG_DONE, 0}};
      KWItem* field =
          type_ == kFloatField ? column.Add(kKWItemReal, place, reference, 2, text, realTags)
                               : column.Add(kKWItemInteger, place, reference, 2, text, intTags);
      if (!field)
        break;
      // The field is counted here and the arrows below with the main gadget. When the arrows fail,
      // main stays null and the item returns without a link.
      ++added;
      // The arrows to its right step the field and carry its value to the channel: they are
      // the linked gadget.
      const double step = type_ == kFloatField ? SliderStep(digits) : 1.0;
      const TagItem arrowTags[] = {{kKWTagTarget, field->id},
                                   {kKWTagStep, reinterpret_cast<uintptr_t>(&step)},
                                   {TAG_DONE, 0}};
      main = column.Add(kKWItemArrows, kKWPlaceRightOf, -1, 1, nullptr, arrowTags);
      break;
    }
    case kSlider:
    case kGBufferSlider: {
      // The slider travels over the item's own range in display units, in steps of the
      // channel's precision (whole units for G-buffer samples).
      const bool spansZero = shownMin < 0.0 && shownMax > 0.0;
      // Bit 0x02 is added only when the range has values on both sides of zero: 0 to 100 on a
      // plain slider gives 0x21, -50 to 50 gives 0x23. A limit of exactly zero does not count as
      // spanning it.
      uint32_t flags = type_ == kSlider ? (spansZero ? 0x23u : 0x21u)
                                        : (spansZero ? 0x22u : 0x20u);
      if (nonLinear_)
        flags |= kKWSliderNonLinear;
      const double step = type_ == kSlider ? SliderStep(digits) : 1.0;
      // Only a character above the space counts as a unit to show; a blank or control character
      // gives none.
      const uintptr_t units = info && info->padChar > ' ' ? info->padChar : 0;
      const TagItem tags[] = {
          {kKWTagRealMin, reinterpret_cast<uintptr_t>(&shownMin)},
          {kKWTagRealMax, reinterpret_cast<uintptr_t>(&shownMax)},
          {kKWTagStep, reinterpret_cast<uintptr_t>(&step)},
          {kKWTagDigits, static_cast<uintptr_t>(type_ == kSlider ? digits : 0)},
          {kKWTagSliderFlags, flags},
          {kKWTagUnits, type_ == kSlider ? units : 0},
          {TAG_DONE, 0}};
      main = column.Add(kKWItemSlider, place, reference, type_ == kSlider ? 6 : 5, text, tags);
      break;
    }
    case kButton:
      main = column.Add(kKWItemButton, place, reference, 6, text, nullptr);
      break;
    case kCheck:
      main = column.Add(kKWItemCheck, place, reference, 6, text, nullptr);
      break;
    case kCycle: {
      // A channel without a list of names passes an empty string, so the tag does not carry a null
      // pointer.
      const TagItem tags[] = {
          {kKWTagItemNames, reinterpret_cast<uintptr_t>(info && info->enumNames ? info->enumNames
                                                                                 : "")},
          {TAG_DONE, 0}};
      main = column.Add(kKWItemCycle, place, reference, 4, nullptr, tags);
      break;
    }
    case kColor:
    case kColorWithTool:
      main = column.Add(std::make_unique<ZPColorGadget>(column.GetPalette(),
                                                        column.GetPalette()->TakeGadgetID()),
                        place, reference, 1, nullptr, nullptr);
      break;
    case kLabel:
      main = column.Add(kKWItemLabel, place, reference, 6, text, nullptr);
      break;
  }
  // Without a main gadget there is nothing to link: no tool is made and the count covers only what
  // was really added.
  if (!main)
    return added;
  ++added;
  place = kKWPlaceRightOf;
  reference = -1;
  gadget_ = main;
  ZPAutoLayoutPalette* palette = column.GetPalette();
  // The picker is made on each build that finds no tool, since DestroyUI removes the previous one.
  // It takes packetKind_ as it stands now, so the kind must be set before the gadgets are built.
  if (type_ == kGBufferSlider && !GetTool() && scalar)
    AssociateTool(new GBufferPickerTool(palette, packetKind_, *scalar));
  if ((type_ == kColorWithTool || type_ == kGBufferSlider) && GetTool()) {
    // When there is no tool manager the button is left out, and the uncatalogued tool stays with
    // the item until RemoveTool deletes it.
    if (Catalogue(GetTool(), type_ == kGBufferSlider ? kPickerToolIcon : kColorToolIcon)) {
      if (column.Add(std::make_unique<ZPToolGadget>(palette,
                                                    static_cast<uint16_t>(
                                                        palette->TakeGadgetID()),
                                                    *GetTool()),
                     place, reference, 1, nullptr, nullptr))
        ++added;
    }
  }
  // Linked after gadget_ is set, because the link is what connects that gadget with the channel in
  // both directions.
  palette->AddParamLink(*this);
  return added;
}

// For a cycle the third choice arrives as 3 and is written to the channel as 2. Other types leave
// the transfer to the base class.
bool ZPAutoLayoutPalette::CommonItem::UpdateChannelFromGadget(double time, ZPOperator* op,
                                                              int32_t final,
                                                              int32_t recordUndo) {
  // Cycles count their choices from 1, the channel's values from 0.
  if (type_ != kCycle || !gadget_)
    return LayoutItem::UpdateChannelFromGadget(time, op, final, recordUndo);
  if (auto* scalar = dynamic_cast<ZPChannel*>(GetChannel(op)))
    scalar->AnimateValue(gadget_->intValue - 1, time, op, final, recordUndo, 0u);
  return false;
}

void ZPAutoLayoutPalette::CommonItem::UpdateGadgetFromChannel(double time, ZPOperator* op) {
  if (type_ != kCycle || !gadget_) {
    LayoutItem::UpdateGadgetFromChannel(time, op);
    return;
  }
  if (auto* scalar = dynamic_cast<ZPChannel*>(GetChannel(op)); scalar && gadget_->palette) {
    PushCurrentPaletteKW(gadget_->palette);
    SetGadgetStateKW(gadget_->id, RoundToInt(scalar->GetValue(time)) + 1);
    PopCurrentPaletteKW();
  }
}

ZPAutoLayoutPalette::LayerItem::LayerItem(ZPChannel& channel, bool showLabel)
    : LayoutItem(channel, true) {
  (void)showLabel;  // the label always shows: the button names the operator, not the channel
}

// A fixed count of two, the label and the button, in place of the base count.
ZPAutoLayoutItemDesc ZPAutoLayoutPalette::LayerItem::Describe() const {
  ZPAutoLayoutItemDesc desc = LayoutItem::Describe();
  desc.gadgetCount = 2;
  return desc;
}

int32_t ZPAutoLayoutPalette::LayerItem::AddGadget(Group& column, uint16_t& place,
                                                  int16_t& reference, int32_t& x, int32_t& y) {
  int32_t added = AddLabel(column, place, reference, x, y);
  auto* scalar = dynamic_cast<ZPChannel*>(GetChannel());
  // The operator id is read at time 0, the same time at which UpdateChannelFromGadget writes it.
  const std::string text = LayerItemButtonTextZP(scalar ? scalar->GetValue(0.0) : 0.0);
  gadget_ = column.Add(kKWItemButton, place, reference, 4, text.c_str(), nullptr);
  if (!gadget_)
    return added;
  place = kKWPlaceRightOf;
  reference = -1;
  column.GetPalette()->AddParamLink(*this);
  return added + 1;
}

void ZPAutoLayoutPalette::LayerItem::UpdateGadgetFromChannel(double time, ZPOperator* op) {
  (void)time;
  auto* scalar = dynamic_cast<ZPChannel*>(GetChannel(op));
  if (!scalar || !gadget_)
    return;
  const std::string text = LayerItemButtonTextZP(scalar->GetValue(0.0));
  // This runs on each update, so an unchanged name returns early and spares the palette a redraw.
  if (gadget_->label == text)
    return;
  gadget_->label = text;
  ViewPaletteChangedKW(gadget_->palette);
}

// A press of the button opens the operator picker and stores the chosen operator's id in the
// channel. Interactive updates are ignored, as the picker should open once per press. A cancelled
// picker leaves the channel untouched.
bool ZPAutoLayoutPalette::LayerItem::UpdateChannelFromGadget(double, ZPOperator* op,
                                                             int32_t final, int32_t) {
  auto* scalar = dynamic_cast<ZPChannel*>(GetChannel(op));
  if (!final || !scalar)
    return false;
  // The undo context is opened and the next free id noted before the picker runs, because the
  // picker itself may import an operator. Ids from firstNewId on therefore mark operators made
  // during the pick: with 57 noted, a picked 57 is new and completes the context, while a picked
  // 12 existed before and the context is aborted.
  ZPAddDeleteOpUndoContext* undo = CreateOpUndoContextZP();
  ZPOperatorManager* operators = GetHostServicesZP() ? OperatorManagerZP() : nullptr;
  const uint32_t firstNewId = operators ? operators->GetNextUniqueID() : 0;
  ZPRouteDesc* route = nullptr;
  if (!OperatorPickerZP(&route, nullptr, op, scalar->GetName(), 1, 1, undo, 0)) {
    if (undo)
      undo->Abort();
    return false;
  }
  ZPOperator* picked = route ? route->GetOperator() : nullptr;
  // Picking nothing stores 0, which LayerItemButtonTextZP shows as none.
  const double id = picked ? static_cast<double>(picked->GetUniqueID()) : 0.0;
  ZPRouteDesc::DeleteThis(route);
  scalar->SetValue(id, 0.0, op, 1, 1, kChangeOperatorText);
  if (undo) {
    // The picker's import makes an operator the context records; a plain pick makes none.
    if (picked && operators && picked->GetUniqueID() >= firstNewId)
      undo->Complete(kChangeOperatorText);
    else
      undo->Abort();
  }
  if (ZPNotificationManager* notes = NotificationManagerZP())
    notes->SendNotification(nullptr, kValueChangedFinal);
  return false;
}

ZPAutoLayoutPalette::PointItem::PointItem(ZPChannel2DPoint& channel, bool showLabel)
    : LayoutItem(channel, showLabel) {}

// Two coordinate fields and the picker button, besides the label.
ZPAutoLayoutItemDesc ZPAutoLayoutPalette::PointItem::Describe() const {
  ZPAutoLayoutItemDesc desc = LayoutItem::Describe();
  desc.gadgetCount += 3;
  return desc;
}

// Adds the X and Y fields side by side and a button for picking the point in the view. Only the X
// field becomes gadget_; the Y field is kept in yGadget_, which both update methods need as well.
int32_t ZPAutoLayoutPalette::PointItem::AddGadget(Group& column, uint16_t& place,
                                                  int16_t& reference, int32_t& x, int32_t& y) {
  int32_t added = AddLabel(column, place, reference, x, y);
  // Whole pixels, negative ones included: the fields hold signed values.
  const TagItem tags[] = {{kKWTagIntMin, static_cast<uintptr_t>(intptr_t{-1000000})},
                          {kKWTagIntMax, static_cast<uintptr_t>(intptr_t{1000000})},
                          {TAG_DONE, 0}};
  const char* xText = GetStringKW(kStrPointX);
  const char* yText = GetStringKW(kStrPointY);
  gadget_ = column.Add(kKWItemInteger, place, reference, 1, xText ? xText : "X", tags);
  // Without the X field the item stops before making a tool or a link. A missing Y field does not
  // stop it, but then nothing is written back to the channel.
  if (!gadget_)
    return added;
  yGadget_ = column.Add(kKWItemInteger, kKWPlaceRightOf, -1, 1, yText ? yText : "Y", tags);
  added += yGadget_ ? 2 : 1;
  place = kKWPlaceRightOf;
  reference = -1;
  ZPAutoLayoutPalette* palette = column.GetPalette();
  auto* point = dynamic_cast<ZPChannel2DPoint*>(GetChannel());
  if (!GetTool() && point)
    AssociateTool(new PointPickerTool(palette, *point));
  if (GetTool() && Catalogue(GetTool(), kPickerToolIcon) &&
      column.Add(std::make_unique<ZPToolGadget>(
                     palette, static_cast<uint16_t>(palette->TakeGadgetID()), *GetTool()),
                 place, reference, 1, nullptr, nullptr))
    ++added;
  palette->AddParamLink(*this);
  return added;
}

void ZPAutoLayoutPalette::PointItem::UpdateGadgetFromChannel(double time, ZPOperator* op) {
  auto* point = dynamic_cast<ZPChannel2DPoint*>(GetChannel(op));
  if (!point)
    return;
  double x = 0.0;
  double y = 0.0;
  point->GetPoint(time, &x, &y);
  // Cut toward zero to suit the whole-number fields: 10.7 shows as 10 and -3.7 as -3.
  SetItemValue(gadget_, std::trunc(x));
  SetItemValue(yGadget_, std::trunc(y));
}

// The point is written as a pair, so a change in either field reads both, and both must exist.
bool ZPAutoLayoutPalette::PointItem::UpdateChannelFromGadget(double time, ZPOperator* op,
                                                             int32_t final,
                                                             int32_t recordUndo) {
  auto* point = dynamic_cast<ZPChannel2DPoint*>(GetChannel(op));
  if (!point || !gadget_ || !yGadget_)
    return false;
  point->AnimatePoint(gadget_->intValue, yGadget_->intValue, time, point->GetOperator(), final,
                      recordUndo);
  return false;
}

ZPAutoLayoutPalette::CustomItem::CustomItem(ZPChannel& channel, bool showLabel, bool fitToColumn)
    : LayoutItem(channel, showLabel), fitToColumn_(fitToColumn) {}

// The gadget stays the property of the plug-in, so the palette holds a bare pointer. Sizes below 1
// are raised to 1, which keeps the layout's arithmetic on positive numbers.
void ZPAutoLayoutPalette::CustomItem::SetCustomGadget(KWCGadget* gadget, int32_t width,
                                                      int32_t height) {
  custom_ = gadget;
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
}

// A custom gadget that is not built at the moment has no item and is skipped.
void ZPAutoLayoutPalette::CustomItem::Refresh() {
  if (custom_ && custom_->GetItem())
    custom_->Update();
}

// A custom item does not fill rows; what follows is offset by its height instead.
// LayoutBuilder::Add applies the same rule.
void ZPAutoLayoutPalette::CustomItem::ComputeRowAndOffset(int32_t& rows, int32_t& offset) {
  rows = 0;
  offset = -height_;
}

ZPAutoLayoutItemDesc ZPAutoLayoutPalette::CustomItem::Describe() const {
  ZPAutoLayoutItemDesc desc = LayoutItem::Describe();
  desc.custom = true;
  desc.width = width_;
  desc.height = height_;
  desc.fitToColumn = fitToColumn_;
  desc.gadgetCount += custom_ ? 1 : 0;
  return desc;
}

// Unlike the other items this one makes no parameter link. Its gadget is brought up to date
// through Refresh, which UpdateCustomUIGadgets calls.
int32_t ZPAutoLayoutPalette::CustomItem::AddGadget(Group& column, uint16_t& place,
                                                   int16_t& reference, int32_t& x, int32_t& y) {
  int32_t added = AddLabel(column, place, reference, x, y);
  if (!custom_)
    return added;
  const TagItem tags[] = {{kKWTagWidth, static_cast<uintptr_t>(width_)},
                          {kKWTagHeight, static_cast<uintptr_t>(height_)},
                          {TAG_DONE, 0}};
  // The plug-in's gadget is built where the column is; it is the plug-in's, not the group's.
  if (KWItem* item = custom_->BuildUI(place, reference, 0, nullptr, tags)) {
    // Records the id alone, so that the gadget is hidden and shown with its page while the group
    // does not delete it.
    column.Record(item->id);
    gadget_ = item;
    ++added;
  }
  place = kKWPlaceRightOf;
  reference = -1;
  return added;
}

// ---- Attachment ----------------------------------------------------------------------------

ZPAutoLayoutPalette::LayoutAttachment::LayoutAttachment(LayoutItem* item, uint32_t operatorId,
                                                        uint32_t paletteId)
    : item_(item), operatorId_(operatorId), paletteId_(paletteId) {}

// Runs when a channel goes away and takes its mark along. The palette is looked up by operator and
// palette id and not held by pointer, since either may already be gone. Code that removes a mark
// on purpose calls Quiet first, so that it is not taken for a lost channel.
ZPAutoLayoutPalette::LayoutAttachment::~LayoutAttachment() {
  if (quiet_)
    return;
  ZPOperator* op = FindOperator(operatorId_);
  if (auto* palette = op ? dynamic_cast<ZPAutoLayoutPalette*>(op->FindPalette(paletteId_))
                         : nullptr)
    palette->ItemLostChannel(item_);
}

// ---- Groups and pages ----------------------------------------------------------------------

ZPAutoLayoutPalette::Group::Group(ZPAutoLayoutPalette* palette, uint32_t gap)
    : palette_(palette), gap_(gap), groupId_(palette->nextGroupId_++) {
  // Opens a platform group that EndGroup must close; the gadgets added in between belong to it.
  // BuildUI therefore finishes one column before it starts the next.
  InitGroupKW();
}

ZPAutoLayoutPalette::Group::~Group() = default;

// An id is used up even when the gadget cannot be made, but only ids of existing gadgets are
// recorded for showing and hiding.
KWItem* ZPAutoLayoutPalette::Group::Add(int32_t kind, uint16_t place, int16_t reference,
                                        int32_t sizeClass, const char* text,
                                        const TagItem* tags) {
  const uint32_t id = palette_->TakeGadgetID();
  KWItem* item = AddGadgetLabelKW(id, place, reference, kind, sizeClass, text, tags);
  if (item)
    items_.push_back(id);
  return item;
}

// The group takes ownership only once the gadget has been built. On failure the gadget is deleted
// with the parameter and the caller gets null.
KWItem* ZPAutoLayoutPalette::Group::Add(std::unique_ptr<KWCGadget> gadget, uint16_t place,
                                        int16_t reference, int32_t sizeClass, const char* text,
                                        const TagItem* tags) {
  KWItem* item = gadget->BuildUI(place, reference, sizeClass, text, tags);
  if (!item)
    return nullptr;
  items_.push_back(item->id);
  gadgets_.push_back(std::move(gadget));
  return item;
}

void ZPAutoLayoutPalette::Group::EndGroup(uint16_t place, int16_t reference) {
  const TagItem tags[] = {
      {kKWTagGroupFrame, 0}, {kKWTagGroupGap, static_cast<uintptr_t>(gap_)}, {TAG_DONE, 0}};
  EndGroupKW(static_cast<int32_t>(groupId_), place, reference, nullptr, tags);
}

// Works by gadget id on the current palette, so the caller must have made the right one current,
// as ActivatePage does.
void ZPAutoLayoutPalette::Group::MakeGroupVisible(bool shown) {
  for (uint32_t id : items_)
    ShowGadgetKW(id, shown ? 1 : 0);
}

// Answers only for ids of this column; an id that belongs to another column gives null even if the
// palette has such a gadget.
KWItem* ZPAutoLayoutPalette::Group::GetGadget(uint32_t id) const {
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if (*it == id)
      return FindItemKW(id);
  return nullptr;
}

// The page takes over the group it is given; BuildUI passes pointers it has released from their
// unique_ptr.
ZPAutoLayoutPalette::Page::Page(Group* first) { columns_.emplace_back(first); }

ZPAutoLayoutPalette::Page::~Page() = default;

void ZPAutoLayoutPalette::Page::AddGroup(Group* column) { columns_.emplace_back(column); }

void ZPAutoLayoutPalette::Page::ShowPage(bool shown) {
  for (const auto& column : columns_)
    column->MakeGroupVisible(shown);
}

// Ids come from one counter per build, so at most one column can hold the one asked for.
KWItem* ZPAutoLayoutPalette::Page::GetGadget(uint32_t id) const {
  KWItem* found = nullptr;
  for (const auto& column : columns_)
    if (KWItem* item = column->GetGadget(id))
      found = item;
  return found;
}

// ---- Picker tools --------------------------------------------------------------------------

ZPAutoLayoutPalette::PointPickerTool::PointPickerTool(ZPViewPalette*, ZPChannel2DPoint& point)
    : point_(point) {
  // The tool keeps a reference to the channel, so it must be gone before the channel is.
  BindToChannel(point);
  SetToolFlags(0x410);
}

void ZPAutoLayoutPalette::PointPickerTool::GetPoint(double frame, double* x, double* y) {
  point_.GetPoint(frame, x, y);
}

void ZPAutoLayoutPalette::PointPickerTool::ApplyPick(double frame, double x, double y,
                                                     uint32_t modifiers, int32_t fromTracker) {
  // Bit 0x20 of the modifiers marks the last pick of a gesture; picks without it are interactive
  // steps.
  const bool final = (modifiers & 0x20) != 0;
  // A pick without a Backup before it (a nudge by key) is its own undo step. The tracker
  // writes a whole analysis of keys, each final, after one Backup of its own: none of them
  // is a step of its own.
  point_.AnimatePoint(x, y, frame, point_.GetOperator(), final ? 1 : 0,
                      recorded_ || fromTracker ? 0 : 1);
  // The end of the gesture clears the mark left by Backup. During a drag Backup records once and
  // the moves record nothing; a later nudge by key finds recorded_ false and records itself.
  if (final) recorded_ = false;
  if (ZPNotificationManager* notes = NotificationManagerZP())
    notes->SendNotification(nullptr, final ? kValueChangedFinal : kValueChangedInteractive);
}

// The frame is limited before the conversion, since casting NaN or a value beyond 32 bits to an
// integer is undefined. Fractions are cut off, so 12.8 addresses the key at 12.
void ZPAutoLayoutPalette::PointPickerTool::DeleteKeyPoint(double frame) {
  if (std::isfinite(frame))
    point_.DeleteKeyframe(static_cast<int32_t>(std::clamp(frame, -2147483648.0, 2147483647.0)));
}

ZPOperator* ZPAutoLayoutPalette::PointPickerTool::GetHintOp() { return point_.GetOperator(); }

// For the first point of a step X opens a new undo entry and Y joins it. With first 0 both join
// the entry already open, so several points can be undone together.
int32_t ZPAutoLayoutPalette::PointPickerTool::Backup(uint32_t textId, int32_t first) {
  // The two coordinates one by one, the second appended to the first's entry.
  Add_Channel_to_Undo(&point_.GetX(), textId, first ? 0 : 1);
  Add_Channel_to_Undo(&point_.GetY(), textId, 1);
  recorded_ = true;
  return 1;
}

ZPAutoLayoutPalette::GBufferPickerTool::GBufferPickerTool(ZPViewPalette*, uint32_t packetKind,
                                                          ZPChannel& channel)
    : packetKind_(packetKind), channel_(channel) {
  SetToolFlags(0x400);
}

// Tells the view which packet to fetch for a pick. Each out pointer is optional and is filled only
// when given.
void ZPAutoLayoutPalette::GBufferPickerTool::GetWanted(ZPView*, ZPOperator** op,
                                                       uint32_t* packet,
                                                       ZPViewOptions** options) {
  if (op)
    *op = nullptr;  // the view's display operator
  if (packet)
    *packet = packetKind_;
  if (options)
    *options = nullptr;
}

// Reads the sample under the pointer and writes it to the channel. An entry that is not a
// G-buffer, or a position or kind that cannot be read, leaves the channel as it was.
void ZPAutoLayoutPalette::GBufferPickerTool::SetPoint(KWCShdPtr<ZPCacheEntry> packet, double x,
                                                      double y, uint32_t) {
  auto* entry = dynamic_cast<ZPGBufferCacheEntry*>(packet.get());
  const KWGBuffer* layer = entry ? entry->GetGBuffer() : nullptr;
  double sample = 0.0;
  if (!layer || !ReadGBufferSampleZP(*layer, packetKind_, x, y, sample))
    return;
  // The value is set at the frame of the operator shown in the view, where the sample was picked,
  // or at frame 0 when nothing is shown.
  ZPViewManager* views = ViewManagerZP();
  ZPRouteDesc* route = views ? views->GetCurrentOperator() : nullptr;
  const double frame = route ? route->GetCurrentFrame() : 0.0;
  channel_.AnimateValue(sample, frame, channel_.GetOperator(), 1, 0, 0u);
}

void ZPAutoLayoutPalette::GBufferPickerTool::GetFailed(ZPOperator* op) {
  const std::string name = GBufferPacketNameZP(GetStringKW(kStrPacketNames), packetKind_);
  const char* opName = op && op->RootChannel() ? op->RootChannel()->GetName() : "";
  UserMessageKW(static_cast<int32_t>(kStrPickFailed), opName, name.c_str());
}

// The palette's parameters may include some that are not layout items; those are passed over.
void ZPAutoLayoutPalette::ItemVisitor::Visit(Param& param) {
  auto* item = dynamic_cast<LayoutItem*>(&param);
  if (item)
    palette_.Attach(*item);
}

// ---- ZPAutoLayoutPalette -------------------------------------------------------------------

ZPAutoLayoutPalette::ZPAutoLayoutPalette(ZPRouteDesc* route, uint32_t nameId)
    : ZPChannelPalette(route, nameId) {}

ZPAutoLayoutPalette::~ZPAutoLayoutPalette() {
  // The links, gadgets and tools go first, then the marks on the channels; the items last.
  DestroyUI();
  // An unset key means that no mark was placed under it, so there is nothing to search for. The
  // key is tested and not computed here, because virtual calls in a base destructor no longer
  // reach the derived ClassID and GetID.
  if (key_.set)
    if (auto* top = dynamic_cast<ZPChannelFolder*>(GetTopChannel()))
      DeleteAttachments(top);
  for (const auto& item : items_)
    item->RemoveTool();
  if (ownBlock_)
    ClearNotifyExclusion();
}

// Computed on first use and then kept, so marks placed early are still found while the palette is
// being destroyed. The first call must come when the derived class's ClassID and GetID already
// answer.
const ZPAutoLayoutPalette::Key& ZPAutoLayoutPalette::GetKey() const {
  if (!key_.set) {
    key_.id = ClassID();
    key_.paletteId = GetID();
    key_.set = true;
  }
  return key_;
}

ZPChannelBase* ZPAutoLayoutPalette::GetTopChannel() const {
  ZPRouteDesc* route = GetRoute();
  ZPOperator* op = route ? route->GetOperator() : nullptr;
  return op ? op->GetRootChannel() : nullptr;
}

double ZPAutoLayoutPalette::GetCurrentFrame() const {
  ZPRouteDesc* route = GetRoute();
  return route ? route->GetCurrentFrame() : 0.0;
}

// The item is searched for by address alone and touched only when found, since the mark may
// outlive the item it points to. Notification then repairs the connection through
// UpdateAttachments.
void ZPAutoLayoutPalette::ItemLostChannel(LayoutItem* item) {
  const bool ours = std::any_of(items_.begin(), items_.end(),
                                [item](const auto& own) { return own.get() == item; });
  if (ours)
    item->SetChannel(nullptr);
  MarkForAttachmentUpdate();
}

// Marks the item's channel so that FindItem and CollectItems can get from the channel back to the
// item. An item that lost its channel looks it up again in the route's operator, and stays without
// one if that fails.
void ZPAutoLayoutPalette::Attach(LayoutItem& item) {
  ZPChannelBase* channel = item.GetChannel();
  if (!channel) {
    ZPRouteDesc* route = GetRoute();
    channel = item.GetChannel(route ? route->GetOperator() : nullptr);
    if (!channel)
      return;
    item.SetChannel(channel);
  }
  // A channel carries one mark per key. A second item on the same channel gets no mark, so
  // CollectItems does not find it and BuildUI does not show it.
  if (channel->GetAttachment(GetKey()))
    return;
  ZPOperator* op = channel->GetOperator();
  auto attachment = std::make_unique<LayoutAttachment>(&item, op ? op->GetUniqueID() : 0,
                                                     GetKey().paletteId);
  // The channel owns the mark once it accepts it. A refused mark is quieted before it is deleted
  // here, or its destructor would take the channel away from the item.
  if (channel->AddAttachment(GetKey(), *attachment))
    attachment.release();
  else
    attachment->Quiet();
}

// The item joins the list before it is marked, because ItemLostChannel recognises only items in
// the list. The reference stays valid, as moving the unique_ptr does not move the item.
void ZPAutoLayoutPalette::Adopt(std::unique_ptr<LayoutItem> item) {
  LayoutItem& added = *item;
  items_.push_back(std::move(item));
  Attach(added);
}

ZPAutoLayoutPalette::CommonItem* ZPAutoLayoutPalette::NewSlider(ZPChannelBase& channel,
                                                                bool showLabel) {
  return AddItem(std::make_unique<CommonItem>(RequireScalar(channel), kSlider, showLabel));
}

ZPAutoLayoutPalette::CommonItem* ZPAutoLayoutPalette::NewCycle(ZPChannelBase& channel,
                                                               bool showLabel) {
  return AddItem(std::make_unique<CommonItem>(RequireScalar(channel), kCycle, showLabel));
}

ZPAutoLayoutPalette::CommonItem* ZPAutoLayoutPalette::NewGBuffer(ZPChannelBase& channel,
                                                                 uint32_t packetKind,
                                                                 bool showLabel) {
  auto item = std::make_unique<CommonItem>(RequireScalar(channel), kGBufferSlider, showLabel);
  // Kind 0 stands for no choice and becomes kind 4, one that ReadGBufferSampleZP can read.
  item->SetPacketKind(packetKind != 0 ? packetKind : 4);
  return AddItem(std::move(item));
}

ZPAutoLayoutPalette::LayoutItem* ZPAutoLayoutPalette::NewLabel(ZPChannelBase& channel) {
  auto item = std::make_unique<LayoutItem>(channel, true);
  item->SetForceLabelFullWidth();
  return AddItem(std::move(item));
}

ZPAutoLayoutPalette::LayerItem* ZPAutoLayoutPalette::NewLayer(ZPChannelBase& channel,
                                                              bool showLabel) {
  return AddItem(std::make_unique<LayerItem>(RequireScalar(channel), showLabel));
}

ZPAutoLayoutPalette::PointItem* ZPAutoLayoutPalette::NewPoint(ZPChannel2DPoint& channel,
                                                              bool showLabel) {
  return AddItem(std::make_unique<PointItem>(channel, showLabel));
}

// Goes through the mark on the channel and not through items_, so it finds nothing for a channel
// whose mark is missing.
ZPAutoLayoutPalette::LayoutItem* ZPAutoLayoutPalette::FindItem(
    const ZPChannelBase& channel) const {
  auto* attachment = dynamic_cast<LayoutAttachment*>(channel.GetAttachment(GetKey()));
  return attachment ? attachment->GetItem() : nullptr;
}

// Removes the mark first and then the item. The link goes before the item because it refers to it,
// and the tool must be removed by hand since the item's destructor does not free it.
void ZPAutoLayoutPalette::DeleteItem(ZPChannelBase& channel) {
  auto* attachment = dynamic_cast<LayoutAttachment*>(channel.GetAttachment(GetKey()));
  if (!attachment)
    return;
  LayoutItem* item = attachment->GetItem();
  channel.RemoveAttachment(GetKey());
  // This removal is deliberate; without Quiet the destructor would report a lost channel and
  // request an update.
  attachment->Quiet();
  delete attachment;
  const auto found = std::find_if(items_.begin(), items_.end(),
                                  [item](const auto& own) { return own.get() == item; });
  if (found == items_.end())
    return;
  RemoveParamLink(*item);
  item->RemoveTool();
  items_.erase(found);
}

// Walks the whole tree below the folder, the folder included, and removes this palette's marks.
void ZPAutoLayoutPalette::DeleteAttachments(ZPChannelFolder* folder) {
  if (!folder)
    return;
  auto take = [this](ZPChannelBase& channel) {
    auto* attachment = dynamic_cast<LayoutAttachment*>(channel.GetAttachment(GetKey()));
    if (!attachment || attachment->GetPaletteID() != GetKey().paletteId)
      return;
    // Another palette of the same class and id uses an equal key, so a mark is removed only when
    // it points to one of this palette's own items.
    const bool ours = std::any_of(items_.begin(), items_.end(), [&](const auto& item) {
      return item.get() == attachment->GetItem();
    });
    if (!ours)
      return;
    channel.RemoveAttachment(GetKey());
    attachment->Quiet();
    delete attachment;
  };
  take(*folder);
  for (ZPChannelBase& child : folder->GetChannels()) {
    if (child.IsFolder())
      DeleteAttachments(static_cast<ZPChannelFolder*>(&child));
    else
      take(child);
  }
}

void ZPAutoLayoutPalette::UpdateAttachments() {
  // Cleared before the visit, so that a loss reported during it sets the flag again and is handled
  // by the next notification.
  markedForUpdate_ = false;
  ItemVisitor visitor(*this);
  VisitParams(visitor);
}

// Looks only at the direct children of the root; custom items inside nested folders are not
// refreshed from here.
void ZPAutoLayoutPalette::UpdateCustomUIGadgets() {
  auto* root = dynamic_cast<ZPChannelFolder*>(GetTopChannel());
  if (!root)
    return;
  for (ZPChannelBase& child : root->GetChannels())
    if (auto* custom = dynamic_cast<CustomItem*>(FindItem(child)))
      custom->Refresh();
}

// Collects depth first, a folder before its children. The order of the gadgets thus follows the
// channel tree and not the order in which the items were created.
void ZPAutoLayoutPalette::CollectItems(ZPChannelBase* channel,
                                       std::vector<LayoutItem*>& items) const {
  if (!channel)
    return;
  if (LayoutItem* item = FindItem(*channel))
    items.push_back(item);
  if (channel->IsFolder())
    for (ZPChannelBase& child : static_cast<ZPChannelFolder*>(channel)->GetChannels())
      CollectItems(&child, items);
}

// Gathers all measurements the layout needs, so that the computation itself stays free of platform
// calls. The container's height is filled in only in screen mode, the one case in which
// AutoLayoutRowsZP reads it.
ZPAutoLayoutMetrics ZPAutoLayoutPalette::Metrics() const {
  ZPAutoLayoutMetrics metrics;
  GetGadgetSizeKW(kKWItemButton, 6, &metrics.gadgetWidth, &metrics.gadgetHeight);
  metrics.spacing = GetStyleMetricKW(kKWMetricGadgetSpacing);
  metrics.metricA = GetStyleMetricKW(kKWMetricGadgetSpacing);
  metrics.metricB = GetStyleMetricKW(kKWMetricScrollerWidth);
  metrics.metricC = GetStyleMetricKW(kKWMetricFrameWidth);
  ZPViewManager* views = GetHostServicesZP() ? ViewManagerZP() : nullptr;
  if (views && views->GetScreenMode()) {
    metrics.screenMode = true;
    int32_t width = 0;
    views->GetContainerSize(kPaletteOperatorControls, &width, &metrics.containerHeight);
  }
  const ZPViewPalettePlacement placement = GetScreenPlacement();
  ZPRouteDesc* route = GetRoute();
  ZPOperator* op = route ? route->GetOperator() : nullptr;
  // A partner counts only when the operator really has that palette; its frame and spacing then
  // reduce the width of a page.
  metrics.hasPartner = placement.position != 0 && op && placement.partner != 0 &&
                       op->FindPalette(placement.partner) != nullptr;
  return metrics;
}

// Builds in three passes: collect and describe the items, compute the layout, then create the
// columns as groups and hand them to their pages. It can be called again at any time, since the
// previous gadgets are taken down first.
void ZPAutoLayoutPalette::BuildUI(int32_t x, int32_t y) {
  ZPChannelPalette::BuildUI(x, y);
  DestroyUI();
  // The counters start again with each build, so the same items receive the same ids; the old
  // gadgets must be gone by then.
  nextGadgetId_ = 1;
  nextGroupId_ = 1;
  std::vector<LayoutItem*> items;
  CollectItems(GetTopChannel(), items);
  std::vector<ZPAutoLayoutItemDesc> descs;
  descs.reserve(items.size());
  for (const LayoutItem* item : items)
    descs.push_back(item->Describe());
  layout_ = ComputeAutoLayoutZP(descs, Metrics(), currentPage_);
  currentPage_ = layout_.currentPage;

  // Columns are built in order; each item's first gadget goes below what its column already
  // holds, the rest of its gadgets to the right of one another.
  std::vector<int32_t> pageOf(layout_.columns.size(), 0);
  // The layout lists columns per page, while the loop below runs per column, so the lists are
  // inverted first.
  std::vector<bool> firstOfPage(layout_.columns.size(), false);
  for (size_t page = 0; page < layout_.pages.size(); ++page)
    for (size_t i = 0; i < layout_.pages[page].size(); ++i) {
      const auto column = static_cast<size_t>(layout_.pages[page][i]);
      pageOf[column] = static_cast<int32_t>(page);
      firstOfPage[column] = i == 0;
    }
  // Placements run parallel to the items and their column numbers never go down, so a single index
  // passes through all items once.
  size_t next = 0;
  for (size_t column = 0; column < layout_.columns.size(); ++column) {
    auto group = std::make_unique<Group>(this, static_cast<uint32_t>(layout_.columns[column].gap));
    uint16_t place = 0;
    int16_t reference = 0;
    for (; next < items.size() && layout_.placements[next].column == static_cast<int32_t>(column);
         ++next) {
      int32_t gx = 0;
      int32_t gy = layout_.placements[next].y;
      // Only the column and y are taken from the placement; the place follows from whether the
      // group already holds a gadget. Reference 0 relates the item to the column as a whole and
      // not to one gadget.
      place = group->GetNbGadgets() == 0 ? 0 : kKWPlaceBelow;
      reference = 0;
      items[next]->AddGadget(*group, place, reference, gx, gy);
    }
    const size_t page = static_cast<size_t>(pageOf[column]);
    // The first column of each page goes to the same starting place, so the pages share one area;
    // further columns line up to the right. Columns come in page order, so the page already exists
    // when its later columns are added.
    if (firstOfPage[column]) {
      group->EndGroup(0, 0);
      while (pages_.size() <= page)
        pages_.push_back(nullptr);
      pages_[page] = std::make_unique<Page>(group.release());
    } else {
      group->EndGroup(kKWPlaceRightOf, -1);
      pages_[page]->AddGroup(group.release());
    }
  }
  // All columns are created before any is hidden, and exactly the current page is left visible.
  for (size_t page = 0; page < pages_.size(); ++page)
    pages_[page]->ShowPage(static_cast<int32_t>(page) == currentPage_);
}

void ZPAutoLayoutPalette::DestroyUI() {
  // The items and their marks stay: the palette opened again shows the same gadgets.
  pages_.clear();
  // Runs after the pages are gone, because the picker buttons refer to the tools removed here.
  // Each item also forgets its gadget pointers, which would otherwise point to deleted gadgets.
  for (const auto& item : items_) {
    RemoveParamLink(*item);
    item->ForgetGadgets();
    item->RemoveTool();
  }
}

// Switches pages without building anew, by hiding one set of gadgets and showing the other. The
// page already shown and numbers outside the pages are ignored.
void ZPAutoLayoutPalette::ActivatePage(int32_t page) {
  if (page == currentPage_ || page < 0 || page >= GetNbPages())
    return;
  // Gadgets are found on the palette's window, or on the platform palette being shown when the
  // window is not this object's own (a palette built into another).
  PushCurrentPaletteKW(GetPalette() ? GetPalette() : GetCurrentPaletteKW());
  pages_[static_cast<size_t>(currentPage_)]->ShowPage(false);
  currentPage_ = page;
  pages_[static_cast<size_t>(page)]->ShowPage(true);
  PopCurrentPaletteKW();
}

// While the palette is hidden nothing is repaired, and the request for an update stays set until a
// later notification finds it visible.
void ZPAutoLayoutPalette::Notification(uint32_t mask) {
  ZPChannelPalette::Notification(mask);
  if (!IsVisible())
    return;
  // Marks are restored before the refresh, since a rebuild finds its items through them.
  if (markedForUpdate_)
    UpdateAttachments();
  if (mask & kStructureChanged)
    Refresh();
}

// Lifts the exclusion set by OnCleanUp before the base class sets up, so it is gone while the
// palette is open. ownBlock_ keeps the pair balanced even if setup runs twice.
int32_t ZPAutoLayoutPalette::OnSetup(KWPaletteEvent* event) {
  if (ownBlock_) {
    ClearNotifyExclusion();
    ownBlock_ = false;
  }
  return ZPChannelPalette::OnSetup(event);
}

// Excludes the palette from notifications while it is closed. ownBlock_ records that the exclusion
// is this object's, so that the next setup or the destructor lifts it exactly once.
int32_t ZPAutoLayoutPalette::OnCleanUp(KWPaletteEvent* event) {
  if (!ownBlock_) {
    SetNotifyExclusion();
    ownBlock_ = true;
  }
  return ZPChannelPalette::OnCleanUp(event);
}
