#pragma once

#include <cstdint>

struct KWItem;

// A splitter: a thin bar between two columns of items that the user drags sideways to move
// the border between them. The items on its left (kKWTagSplitLeft, one tag an item) widen or
// narrow with it, those on its right (kKWTagSplitRight) move and narrow or widen the other
// way, and those between (kKWTagSplitMove) only move; none gets narrower than
// kKWSplitMinWidth. The splitter reports each move as a drag and its release as a final
// event. Main thread.
inline constexpr int32_t kKWItemSplitter = 22;
inline constexpr uint32_t kKWTagSplitLeft = 838;
inline constexpr uint32_t kKWTagSplitRight = 839;
inline constexpr uint32_t kKWTagSplitMove = 840;
inline constexpr int32_t kKWSplitMinWidth = 32;

// Moves the splitter `dx` pixels (kept so that no joined item gets too narrow) and the items
// it joins; answers the pixels it moved. `final` reports the move as the drag's end.
int32_t MoveSplitterKW(KWItem* splitter, int32_t dx, bool final);
