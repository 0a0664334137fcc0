#pragma once

#include <cstdint>

// Tag lists: arrays of {tag, data} pairs ended by TAG_DONE, used to pass optional arguments.
struct TagItem {
  uint32_t ti_Tag;
  uintptr_t ti_Data;
};

// System tags; callers' own tags start at TAG_USER.
inline constexpr uint32_t TAG_DONE = 0; // ends the list
inline constexpr uint32_t TAG_END = 0;
inline constexpr uint32_t TAG_IGNORE = 1; // this item is skipped
inline constexpr uint32_t TAG_MORE = 2;   // ti_Data points to the list that continues this one
inline constexpr uint32_t TAG_SKIP = 3;   // this item and the next ti_Data items are skipped
inline constexpr uint32_t TAG_USER = 0x80000000u;

// The next item of a user tag at `*cursor`, stepping over the system tags; advances the cursor
// past it. Null at the end of the list (and for a null cursor or list).
const TagItem* NextTagItem(const TagItem** cursor);
// The first item with `tag`, or null.
const TagItem* FindTagItem(uint32_t tag, const TagItem* list);
// The data of the first item with `tag`, or `defaultValue`.
uintptr_t GetTagData(uint32_t tag, uintptr_t defaultValue, const TagItem* list);
