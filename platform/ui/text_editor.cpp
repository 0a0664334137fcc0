/*
 * Reads and sets the scroll state and text of multi-line text items found by id. Line count and
 * page size are worked out afresh from the item's text and height, so only the scroll position is
 * kept between calls. Both setters report the item as changed once it holds its new state.
 */
#include "platform/ui/text_editor.h"

#include <algorithm>
#include <string>

#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette_view.h"

namespace {

KWItem* Editor(uint32_t id) {
  KWItem* item = FindItemKW(id);
  return item != nullptr && item->kind == kKWItemTextEditor ? item : nullptr;
}

KWTextEditorProperties Measure(const KWItem& item) {
  KWTextEditorProperties properties;
  // One more than the newlines, so empty text counts as one line.
  properties.lines = static_cast<int32_t>(std::count(item.text.begin(), item.text.end(), '\n')) + 1;
  const int32_t lineHeight = std::max(1, CharHeightKW());
  properties.page = std::max(1, item.height / lineHeight);
  // With 10 lines and room for 4 this is 6, so a stored position of 9 reads as 6.
  const int32_t last = std::max(0, properties.lines - properties.page);
  properties.position = std::clamp(item.vScroll.position, 0, last);
  return properties;
}

}  // namespace

bool GetTextEditorPropertiesKW(uint32_t id, KWTextEditorProperties* properties) {
  const KWItem* item = Editor(id);
  if (item == nullptr || properties == nullptr)
    return false;
  *properties = Measure(*item);
  return true;
}

bool SetTextEditorPropertiesKW(uint32_t id, const KWTextEditorProperties& properties) {
  KWItem* item = Editor(id);
  if (item == nullptr)
    return false;
  const KWTextEditorProperties now = Measure(*item);
  // Only the position is taken from the caller; the limit comes from the measured lines and page.
  item->vScroll.position = std::clamp(properties.position, 0, std::max(0, now.lines - now.page));
  ViewItemChangedKW(item);
  return true;
}

void SetTextGadgetStateKW(uint32_t id, const char* text) {
  KWItem* item = Editor(id);
  if (item == nullptr)
    return;
  item->text = text ? text : "";
  item->vScroll.position = 0;
  ViewItemChangedKW(item);
}
