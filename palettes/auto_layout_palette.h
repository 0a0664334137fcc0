#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KWGBuffer;

// The column and page layout of an auto-layout parameter palette, kept apart from the gadgets
// so that it can be computed (and checked) without a window: the palette walks its items, turns
// each into a descriptor, and builds the gadgets where the placements say.

// The platform metrics the layout depends on.
struct ZPAutoLayoutMetrics {
  int32_t gadgetWidth = 100;   // W: a standard gadget of size 6
  int32_t gadgetHeight = 20;   // H
  int32_t spacing = 4;         // S: the palette's vertical gadget spacing
  int32_t metricA = 2;         // environment gadget metric 1
  int32_t metricB = 2;         // environment gadget metric 12
  int32_t metricC = 3;         // environment gadget metric 15
  // In screen mode the rows of a column follow the height of the palette container.
  bool screenMode = false;
  int32_t containerHeight = 0;
  // The palette shares its place with a partner palette of the same operator: less width.
  bool hasPartner = false;
};

// What the layout needs to know of one item.
struct ZPAutoLayoutItemDesc {
  bool custom = false;          // a plug-in's own gadget, measured in pixels
  bool forceNewColumn = false;
  int32_t gadgetCount = 1;      // gadgets the item adds, its label included
  // Custom items only.
  int32_t width = 0;
  int32_t height = 0;
  bool fitToColumn = false;
};

// Where one item's first gadget goes: the page and column (indices into the result), the group
// placement (0 first gadget of a column, 2 to the right of the previous, 512 below) with its
// reference, and the gadget's x and y offsets. Custom items also get their measured size.
struct ZPAutoLayoutPlacement {
  int32_t page = 0;
  int32_t column = 0;
  uint16_t place = 0;
  int16_t reference = -1;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct ZPAutoLayoutColumn {
  int32_t width = 0;
  int32_t gap = 0;  // 0 for the very first column, the column gap for every later one
};

struct ZPAutoLayoutResult {
  int32_t rows = 0;
  int32_t gap = 0;
  int32_t pageBudget = 0;
  int32_t columnHeight = 0;
  std::vector<ZPAutoLayoutColumn> columns;
  std::vector<std::vector<int32_t>> pages;  // column indices, left to right
  std::vector<ZPAutoLayoutPlacement> placements;  // one per item, in item order
  int32_t currentPage = 0;  // the page shown after the build
};

// Rows per column: 7, or in screen mode as many standard gadgets as the container holds.
int32_t AutoLayoutRowsZP(const ZPAutoLayoutMetrics& metrics);

// Measures a custom item in the current column. Answers true when it does not fit below what
// the column already holds (rowsUsed then becomes rows); otherwise sets the item's width and
// height and widens the column to hold it.
bool ComputeCustomSizeZP(const ZPAutoLayoutItemDesc& item, int32_t& width, int32_t& height,
                         int32_t& rowsUsed, int32_t& columnWidth, int32_t gadgetHeight,
                         int32_t columnHeight, int32_t rows, int32_t spacing);

// Lays the items out column by column and page by page. `currentPage` is the page the palette
// showed before; a build that opens new pages shows the newest.
ZPAutoLayoutResult ComputeAutoLayoutZP(const std::vector<ZPAutoLayoutItemDesc>& items,
                                       const ZPAutoLayoutMetrics& metrics, int32_t currentPage);

// The sample of a G-buffer layer under (x, y), read as the packet kind stores it: 4 a float
// (raised to -65535 when below), 5 and 10 a byte, 6 and 12 16 bits, 8 and 9 32 bits unsigned.
// False, leaving `sample` alone, outside the layer, for a kind not listed, or for a layer whose
// elements are narrower than the kind's samples.
bool ReadGBufferSampleZP(const KWGBuffer& layer, uint32_t kind, double x, double y,
                         double& sample);

// The name of packet kind `kind` in `names`, a comma-separated list that starts with kind 4;
// the kind's number when the list has no entry for it.
std::string GBufferPacketNameZP(const char* names, uint32_t kind);

// The text of a layer item's button: the root channel name of the operator whose unique id is
// `value` (truncated), or string 5643 when the value is 0 or names no operator (deleted).
std::string LayerItemButtonTextZP(double value);
