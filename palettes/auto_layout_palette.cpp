#include "palettes/auto_layout_palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "channels/channel_header.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_manager.h"
#include "platform/kw/gbuffer.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"

namespace {

constexpr int32_t kDefaultRows = 7;
constexpr uint16_t kPlaceFirst = 0;
constexpr uint16_t kPlaceBelow = 512;

// The state of the walk: the column being filled and the page it will join.
class LayoutBuilder {
 public:
  LayoutBuilder(const ZPAutoLayoutMetrics& metrics, int32_t currentPage) : metrics_(metrics) {
    result_.rows = AutoLayoutRowsZP(metrics);
    const int32_t a = metrics.metricA;
    result_.gap = ((2 * a - metrics.metricB) * 3 + 8 * metrics.metricC) / 3;
    result_.pageBudget = 3 * metrics.gadgetWidth + 2 * result_.gap;
    if (metrics.hasPartner) result_.pageBudget -= metrics.metricC + metrics.spacing;
    result_.columnHeight = result_.rows * metrics.gadgetHeight + a * (result_.rows - 1);
    result_.currentPage = currentPage;
    result_.pages.emplace_back();
    OpenColumn(0);
  }

  void Add(const ZPAutoLayoutItemDesc& item) {
    ZPAutoLayoutPlacement placement;
    bool newColumn = item.forceNewColumn;
    if (item.custom) {
      newColumn |= Measure(item, placement);
    } else {
      newColumn |= rowsUsed_ == result_.rows;
    }
    if (newColumn) {
      CloseColumn();
      OpenColumn(result_.gap);
      reference_ = 0;
      // An item that did not fit is measured again in the empty column it moves to, so the
      // column it lands in is the one that widens for it.
      if (item.custom) Measure(item, placement);
    }
    placement.page = -1;  // known once the column is closed
    placement.column = static_cast<int32_t>(result_.columns.size()) - 1;
    placement.place = place_;
    placement.reference = reference_;
    placement.x = 0;
    placement.y = offset_;
    result_.placements.push_back(placement);

    if (item.custom) {
      rowsUsed_ = 0;
      offset_ = -item.height;
    } else {
      ++rowsUsed_;
      offset_ = 0;
    }
    reference_ = static_cast<int16_t>(-std::max<int32_t>(item.gadgetCount, 0));
    place_ = kPlaceBelow;
  }

  ZPAutoLayoutResult Finish() {
    CloseColumn();
    const int32_t lastPage = static_cast<int32_t>(result_.pages.size()) - 1;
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
  bool Measure(const ZPAutoLayoutItemDesc& item, ZPAutoLayoutPlacement& placement) {
    return ComputeCustomSizeZP(item, placement.width, placement.height, rowsUsed_, columnWidth_,
                               metrics_.gadgetHeight, result_.columnHeight, result_.rows,
                               metrics_.spacing);
  }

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
    if (!lastPage.empty() && columnWidth_ + pageWidth_ > result_.pageBudget) {
      result_.pages.push_back({column});
      pageWidth_ = columnWidth_;
      result_.currentPage = static_cast<int32_t>(result_.pages.size()) - 1;
      return;
    }
    pageWidth_ += columnWidth_ + result_.gap;
    lastPage.push_back(column);
  }

  const ZPAutoLayoutMetrics& metrics_;
  ZPAutoLayoutResult result_;
  uint16_t place_ = kPlaceFirst;
  int16_t reference_ = -1;
  int32_t rowsUsed_ = 0;
  int32_t offset_ = 0;
  int32_t columnWidth_ = 0;
  int32_t pageWidth_ = 0;
};

}  // namespace

int32_t AutoLayoutRowsZP(const ZPAutoLayoutMetrics& metrics) {
  if (!metrics.screenMode) return kDefaultRows;
  const int32_t pitch = metrics.spacing + metrics.gadgetHeight;
  // A container too small for one gadget (or metrics not known yet) still gets one row, so that
  // every item is placed somewhere.
  if (pitch <= 0) return 1;
  return std::max<int32_t>(metrics.containerHeight / pitch, 1);
}

bool ComputeCustomSizeZP(const ZPAutoLayoutItemDesc& item, int32_t& width, int32_t& height,
                         int32_t& rowsUsed, int32_t& columnWidth, int32_t gadgetHeight,
                         int32_t columnHeight, int32_t rows, int32_t spacing) {
  const int32_t itemHeight = std::min(item.height, columnHeight);
  int32_t rowsNeeded = 1;
  const int32_t pitch = gadgetHeight + spacing;
  if (itemHeight > gadgetHeight && pitch > 0) {
    rowsNeeded += (itemHeight - gadgetHeight + pitch - 1) / pitch;
  }
  if (rowsUsed != 0 && rowsUsed + rowsNeeded > rows) {
    rowsUsed = rows;
    return true;
  }
  height = itemHeight;
  width = item.width;
  if (item.fitToColumn && columnWidth < width) width = columnWidth;
  if (columnWidth < width) columnWidth = width;
  return false;
}

ZPAutoLayoutResult ComputeAutoLayoutZP(const std::vector<ZPAutoLayoutItemDesc>& items,
                                       const ZPAutoLayoutMetrics& metrics, int32_t currentPage) {
  LayoutBuilder builder(metrics, currentPage);
  for (const auto& item : items) builder.Add(item);
  return builder.Finish();
}

namespace {

template <typename T>
double ReadElement(const uint8_t* element) {
  T value;
  std::memcpy(&value, element, sizeof(T));
  return static_cast<double>(value);
}

}  // namespace

bool ReadGBufferSampleZP(const KWGBuffer& layer, uint32_t kind, double x, double y,
                         double& sample) {
  int32_t bytes = 0;
  switch (kind) {
    case 4: case 8: case 9: bytes = 4; break;
    case 5: case 10: bytes = 1; break;
    case 6: case 12: bytes = 2; break;
    default: return false;
  }
  // The comparisons are written so that NaN fails them.
  if (!(x >= 0 && x < layer.width && y >= 0 && y < layer.height)) return false;
  if (!layer.data || layer.elementSize < bytes) return false;
  const int64_t index = static_cast<int64_t>(y) * layer.width + static_cast<int64_t>(x);
  const uint8_t* element = layer.data + index * layer.elementSize;
  switch (kind) {
    case 4:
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
