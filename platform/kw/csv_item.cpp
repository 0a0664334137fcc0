/*
 * Finds one item of a comma-separated list by stepping over commas: item 2 of "Off,On,Auto" is
 * "On", and item 4 answers 0.
 */
#include "platform/kw/csv_item.h"

#include <cstring>

int32_t strcpycsv(std::string& out, const char* list, int32_t item) {
  out.clear();
  if (list == nullptr || item < 1)
    return 0;
  const char* start = list;
  for (int32_t i = 1; i < item; ++i) {
    start = std::strchr(start, ',');
    if (start == nullptr)
      return 0;
    ++start;
  }
  const char* end = std::strchr(start, ',');
  out.assign(start, end ? static_cast<size_t>(end - start) : std::strlen(start));
  return 1;
}
