/*
 * Checks walking and searching lists of tag and data pairs, where system tags end, skip or chain
 * the list. Callers see just the ordinary items; the cursor carries the position from call to
 * call, even into a chained list.
 */
#include "platform/kw/tag_item.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kTagA = TAG_USER + 1;
constexpr uint32_t kTagB = TAG_USER + 2;
constexpr uint32_t kTagC = TAG_USER + 3;
constexpr uint32_t kTagD = TAG_USER + 4;

TEST(TagItem, StepsOverSystemTagsAndFollowsChains) {
  // The entry after TAG_DONE must stay unseen.
  const TagItem tail[] = {{kTagD, 40}, {TAG_DONE, 0}, {kTagA, 99}};
  const TagItem head[] = {
      {kTagA, 10}, {TAG_IGNORE, 0}, {TAG_SKIP, 2},
      {kTagB, 98}, // skipped
      {kTagB, 97}, // skipped
      {kTagB, 20}, {kTagC, 30},     {TAG_MORE, reinterpret_cast<uintptr_t>(tail)},
      {kTagA, 96}}; // never reached: TAG_MORE continues elsewhere

  std::vector<uintptr_t> data;
  const TagItem* cursor = head;
  while (const TagItem* item = NextTagItem(&cursor))
    data.push_back(item->ti_Data);
  EXPECT_EQ(data, (std::vector<uintptr_t>{10, 20, 30, 40}));
  EXPECT_EQ(NextTagItem(&cursor), nullptr); // stays at the end

  EXPECT_EQ(FindTagItem(kTagD, head), &tail[0]);
  // The answer is 20, not 98, because searches honour TAG_SKIP too. The 7 is the default for a
  // missing tag or a null list.
  EXPECT_EQ(GetTagData(kTagB, 7, head), 20u);
  EXPECT_EQ(GetTagData(TAG_USER + 9, 7, head), 7u);
  EXPECT_EQ(GetTagData(kTagA, 7, nullptr), 7u);
  EXPECT_EQ(NextTagItem(nullptr), nullptr);

  // A chain to null simply ends the list.
  const TagItem endsInMoreNull[] = {{TAG_MORE, 0}};
  EXPECT_EQ(FindTagItem(kTagA, endsInMoreNull), nullptr);
}

} // namespace
