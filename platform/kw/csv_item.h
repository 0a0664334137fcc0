#pragma once

#include <cstdint>
#include <string>

// Items of comma-separated lists ("Off,On,Auto"), as enumerated channels name their values.

// Item `item` of `list`, counted from 1, into `out`: 1 when the list has that item (an empty
// item between two commas counts), 0 and `out` cleared when it has not or `list` is null.
// Blanks are part of the items; nothing is trimmed.
int32_t strcpycsv(std::string& out, const char* list, int32_t item);
