/*
 * Walks tag lists for the two lookups, which step through NextTagItem and so follow chained lists
 * and never match a system tag.
 */
#include "platform/kw/tag_item.h"

const TagItem* NextTagItem(const TagItem** cursor) {
  if (cursor == nullptr)
    return nullptr;
  const TagItem* item = *cursor;
  while (item != nullptr) {
    switch (item->ti_Tag) {
    case TAG_DONE:
      item = nullptr;
      break;
    case TAG_IGNORE:
      ++item;
      break;
    case TAG_MORE:
      // A null ti_Data here ends the walk just as TAG_DONE does.
      item = reinterpret_cast<const TagItem*>(item->ti_Data);
      break;
    case TAG_SKIP:
      // The 1 covers the TAG_SKIP item itself: ti_Data 2 moves three items on.
      item += item->ti_Data + 1;
      break;
    default:
      *cursor = item + 1;
      return item;
    }
  }
  *cursor = nullptr;
  return nullptr;
}

const TagItem* FindTagItem(uint32_t tag, const TagItem* list) {
  const TagItem* cursor = list;
  while (const TagItem* item = NextTagItem(&cursor)) {
    if (item->ti_Tag == tag)
      return item;
  }
  return nullptr;
}

uintptr_t GetTagData(uint32_t tag, uintptr_t defaultValue, const TagItem* list) {
  const TagItem* item = FindTagItem(tag, list);
  return item != nullptr ? item->ti_Data : defaultValue;
}
