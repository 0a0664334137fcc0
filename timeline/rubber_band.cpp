/*
 * Turns a dragged box into a selection of keys and trim parts, or into a zoom of the view. Begin
 * fixes the corner and usually clears the old selection. Each Track first takes back what the
 * previous one selected and then selects again from the whole box, so keys the box has left are
 * released. End either zooms or makes the selection permanent. The steps share the timeline's
 * selection list, where kAddedByRubberBand marks the nodes that belong to the drag still under
 * way.
 */
#include "timeline/rubber_band.h"

#include <algorithm>
#include <cmath>

#include "channels/channel_header.h"
#include "channels/expression.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/fold_entry_list.h"
#include "document/fold_entry_list_manager.h"
#include "document/operator_manager.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/draw_info.h"
#include "timeline/fold_entry_list_gad.h"
#include "timeline/timeline.h"
#include "timeline/timeline_gadget.h"
#include "timeline/timeline_geometry.h"

namespace {

using SelNode = TimelineSelectionNode;

// Casting a double outside int32_t's range is undefined, so such values are held at the limits and
// NaN becomes 0.
int32_t TruncToInt(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The list ends in a sentinel node whose ln_Succ is null. In an empty list the head's successor is
// that sentinel, which must not be cast to a key.
ChannelData* FirstKey(const ChannelHeader* channel) {
  MinNode* node = channel->keys.lh_Head.ln_Succ;
  return node->ln_Succ != nullptr ? static_cast<ChannelData*>(node) : nullptr;
}

SelNode* First(Timeline* timeline) {
  MinNode* node = timeline->selectionList.lh_Head.ln_Succ;
  return node->ln_Succ != nullptr ? static_cast<SelNode*>(node) : nullptr;
}

SelNode* Next(SelNode* node) {
  MinNode* next = node->ln_Succ;
  return next->ln_Succ != nullptr ? static_cast<SelNode*>(next) : nullptr;
}

// The box with a positive width and height.
struct Box {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};

// Dragging left or up gives negative sizes: startX 100 with width -30 becomes left 70 with width
// 30. The band itself is not changed, as Track still measures from its start.
Box Normalised(const TLRubberBand& band) {
  Box box{band.startX, band.startY, band.width, band.height};
  if (box.width < 0) {
    box.left += box.width;
    box.width = -box.width;
  }
  if (box.height < 0) {
    box.top += box.height;
    box.height = -box.height;
  }
  return box;
}

// Horizontal overlap of the box with [a, b].
bool Overlaps(const Box& box, double a, double b) {
  // The box covers left to left + width - 1. With left 10 and width 5 it meets [14, 20] but not
  // [15, 20].
  return box.left <= b && box.left + box.width - 1 >= a;
}

// The graph's value at a pixel row.
double ValueAt(const Timeline* timeline, int32_t y) {
  // Row 5 shows yTop, and yScale is pixels per unit of value: with yTop 100 and yScale 2, row 25
  // is 90.
  return timeline->yTop - (y - 5.0) / timeline->yScale;
}

}  // namespace

// A key that already has a node is left alone and gets no flag, so a key selected before the drag
// survives when the box moves off it.
void MarkKeyInBox(Timeline* timeline, ZPFoldEntry* entry, ChannelData* key, int32_t kind) {
  if (timeline == nullptr || entry == nullptr) return;
  if (TLFindSelectionNode(timeline, entry->GetChannel(), key, kind) != nullptr) return;
  if (SelNode* node = TLAddEntrySelectionNode(timeline, entry, key, kind))
    node->flags |= SelNode::kAddedByRubberBand;
}

// Selects the keys of the channels below a folder, going down through nested folders. Both bounds
// are inclusive, so a caller with a width passes left + width - 1.
void MarkFolderKeysInBox(Timeline* timeline, ZPFoldEntry* entry, int32_t left, int32_t right) {
  ZPFoldEntryListManager* manager = timeline != nullptr ? timeline->GetListManager() : nullptr;
  if (manager == nullptr || entry == nullptr) return;
  for (ZPFoldEntry* child = manager->GetFirstChildEntry(entry); child != nullptr;
       child = manager->GetNextEntrySameLevel(child)) {
    ChannelHeader* channel = child->GetChannel();
    if (channel != nullptr && channel->value != nullptr) {
      for (ChannelData* key = FirstKey(channel); key != nullptr; key = key->NextKey()) {
        const int32_t x =
            TruncToInt(frame_to_pixel(timeline, EntryToGlobalTime(child, key->frame)));
        if (x >= left && x <= right) MarkKeyInBox(timeline, child, key, SelNode::kKey);
      }
    } else if (child->GetOwnRouteDesc() == nullptr) {
      MarkFolderKeysInBox(timeline, child, left, right);
    }
  }
}

// Any of the output pointers may be null. Without an expression the width is 0.
void GetExpressionTextRect(Timeline* timeline, ZPFoldEntry* entry, int32_t y, int32_t* left,
                           int32_t* top, int32_t* width, int32_t* height) {
  int32_t w = 0;
  ChannelHeader* channel = entry != nullptr ? entry->GetChannel() : nullptr;
  if (ZPExpression* expression = channel != nullptr ? channel->GetExpression() : nullptr) {
    KWCString text;
    expression->GetScript(text);
    w = TextWidthOfKW(text.Get(), kKWFontStandard);
  }
  // The text starts 6 pixels in, less the left margin; SelectInBars compares the result with the
  // box directly.
  if (left != nullptr) *left = 6 - (timeline != nullptr ? timeline->leftMargin : 0);
  if (top != nullptr) *top = y;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = timeline != nullptr ? timeline->rowHeight : 0;
}

// Undoes one Track step: nodes the band added are deleted, and the others lose kHidden and so
// count again.
void DropBoxSelection(Timeline* timeline) {
  if (timeline == nullptr) return;
  SelNode* node = First(timeline);
  while (node != nullptr) {
    // The successor is read first, because the node may be deleted below.
    SelNode* next = Next(node);
    if (node->flags & SelNode::kAddedByRubberBand) {
      // draggedNode would otherwise point at freed memory.
      if (timeline->draggedNode == node) timeline->draggedNode = nullptr;
      Remove(node);
      delete node;
      timeline->MarkSelectionChanged();
    } else {
      node->flags &= ~SelNode::kHidden;
    }
    node = next;
  }
}

// The counterpart of DropBoxSelection: here the hidden nodes are deleted, and the others lose the
// band's flag, so a later drag does not remove them.
void CommitBoxSelection(Timeline* timeline) {
  if (timeline == nullptr) return;
  SelNode* node = First(timeline);
  while (node != nullptr) {
    SelNode* next = Next(node);
    if (node->flags & SelNode::kHidden) {
      if (timeline->draggedNode == node) timeline->draggedNode = nullptr;
      Remove(node);
      delete node;
      timeline->MarkSelectionChanged();
    } else {
      node->flags &= ~SelNode::kAddedByRubberBand;
    }
    node = next;
  }
}

void TLRubberBand::Init(Timeline* owner) {
  startX = startY = width = height = 0;
  zoom = 0;
  timeline = owner;
}

void TLRubberBand::Begin(int32_t x, int32_t y, uint32_t qualifiers) {
  startX = x;
  startY = y;
  width = height = 0;
  // The selection is kept when the qualifier asks for it or when firstClickActivates is set. The
  // rows and current objects are cleared just outside the graph view.
  if (timeline != nullptr && (qualifiers & kQualKeepSelection) == 0 && !firstClickActivates) {
    ClearAllSelections(timeline);
    if (!timeline->IsGraphView()) {
      if (ZPFoldEntryListManager* manager = timeline->GetListManager()) manager->DeselectAll(true);
      if (ZPOperatorManager* operators = OperatorManagerZP()) operators->ClearAllCurrentObjects();
    }
    if (ZPNotificationManager* notes = NotificationManagerZP())
      notes->SendNotification(nullptr, kNotifyGeneralState);
  }
  zoom = 0;
}

void TLRubberBand::Track(int32_t x, int32_t y, uint32_t qualifiers) {
  width = x - startX;
  height = y - startY;
  // The zoom bits stay set when the qualifier is released in mid-drag, so End still zooms; Begin
  // resets them.
  if (qualifiers & kQualZoomDrag) zoom = qualifiers & kQualZoomBits;
  if (zoom != 0 || timeline == nullptr) return;
  DropBoxSelection(timeline);
  if (timeline->IsGraphView()) {
    SelectInGraph();
  } else {
    SelectInBars((qualifiers & kQualTrimParts) == 0);
  }
}

void TLRubberBand::SelectInGraph() {
  const Box box = Normalised(*this);
  for (const auto& record : timeline->graphKeyList) {
    // keyY is truncated to a whole pixel row before the test. The right and bottom edges are
    // exclusive, so a box without width or height selects nothing.
    const int32_t ky = TruncToInt(record->keyY);
    if (record->keyX >= box.left && record->keyX < box.left + box.width && ky >= box.top &&
        ky < box.top + box.height)
      MarkKeyInBox(timeline, record->entry, record->key, SelNode::kKey);
  }
}

void TLRubberBand::SelectInBars(int32_t slide) {
  ZPFoldEntryListManager* manager = timeline->GetListManager();
  if (manager == nullptr) return;
  const Box box = Normalised(*this);
  const int32_t firstVisible = timeline->rowsGadget != nullptr ? timeline->rowsGadget->TopEntry() : 0;
  // The index advances in the loop header, so rows passed over by `continue` still count and the
  // later rows keep their right positions.
  int32_t index = 0;
  for (ZPFoldEntry* row = manager->GetNextEntry(nullptr, 1, 0); row != nullptr;
       row = manager->GetNextEntry(row, 1, 0), ++index) {
    ChannelHeader* channel = row->GetChannel();
    if (channel == nullptr || !channel->IsAnimatable() || channel->IsNormalizedTime()) continue;
    // Rows scrolled off the top get negative positions. With rows 16 high and row 5 at the top,
    // row 2 lies at -48 plus the line offset.
    const int32_t g = timeline->rowHeight * (index - firstVisible) + kTLKeyLineOffset;
    TrimInfo trim;
    if (TLRowTrimInfo(row, &trim)) {
      if (!(box.top < g && g < box.top + box.height - 1)) continue;
      const double in = frame_to_pixel(timeline, EntryToGlobalTime(row, trim.layerIn));
      // The out point is the last frame of the layer, so its bar ends where the next frame starts:
      // an out of 19 ends at frame 20.
      const double out =
          std::trunc(frame_to_pixel(timeline, EntryToGlobalTime(row, trim.layerOut + 1.0)));
      bool marked = false;
      // The bar's body wins over its ends. If the body is missed or may not slide, the 9 pixels
      // outside each end are tested, and both may be hit. For a bar from 100 to 200, a box over 92
      // to 95 takes just the in end.
      if (slide && (trim.flags & kTrimNoSlide) == 0 && Overlaps(box, in, out)) {
        MarkKeyInBox(timeline, row, nullptr, SelNode::kSlide);
        marked = true;
      } else {
        if (Overlaps(box, std::trunc(in) - 9, std::trunc(in))) {
          MarkKeyInBox(timeline, row, nullptr, SelNode::kTrimIn);
          marked = true;
        }
        if (Overlaps(box, out, out + 9)) {
          MarkKeyInBox(timeline, row, nullptr, SelNode::kTrimOut);
          marked = true;
        }
      }
      channel->HilightObject(marked ? 1 : 0);
    } else if (channel->value != nullptr && channel->GetExpression() != nullptr) {
      int32_t left = 0;
      int32_t top = 0;
      int32_t w = 0;
      int32_t h = 0;
      GetExpressionTextRect(timeline, row, g, &left, &top, &w, &h);
      if (left < box.left + box.width && box.left < left + w && top < box.top + box.height &&
          box.top < top + h)
        MarkKeyInBox(timeline, row, nullptr, SelNode::kKey);
    } else if (channel->value != nullptr) {
      if (!(g >= box.top && g < box.top + box.height)) continue;
      for (ChannelData* key = FirstKey(channel); key != nullptr; key = key->NextKey()) {
        const int32_t x = TruncToInt(frame_to_pixel(timeline, EntryToGlobalTime(row, key->frame)));
        if (x >= box.left && x < box.left + box.width) MarkKeyInBox(timeline, row, key, SelNode::kKey);
      }
    } else if (!channel->IsSelectableHeader() && box.top <= g && g <= box.top + box.height - 1) {
      MarkFolderKeysInBox(timeline, row, box.left, box.left + box.width - 1);
    }
  }
  // The row selection is rebuilt from the nodes, including those from before the drag. Several
  // nodes can share an entry, hence the test before selecting it.
  manager->DeselectAll(true);
  for (SelNode* node = First(timeline); node != nullptr; node = Next(node)) {
    if (node->entry != nullptr && node->entry->IsChannelEntry() &&
        !manager->IsEntrySelected(node->entry))
      manager->SelectEntry(node->entry, true, true);
  }
  if (timeline->rowsGadget != nullptr) timeline->rowsGadget->Update();
}

void TLRubberBand::End() {
  if (timeline == nullptr) return;
  if (zoom != 0) {
    const Box box = Normalised(*this);
    // Each axis needs more than 15 pixels by itself, so a wide, flat box changes the time range
    // and leaves the value scale alone.
    if (box.width > 15) {
      TLZoomToFit(timeline, pixel_to_frame_rounded(timeline, box.left),
                  pixel_to_frame_rounded(timeline, box.left + box.width + 4));
    }
    if (box.height > 15) {
      // Both values must be read before yScale and yTop change, since ValueAt uses them.
      const double top = ValueAt(timeline, box.top);
      const double bottom = ValueAt(timeline, box.top + box.height - 1);
      if (top != bottom) {
        // Leaves 5 pixels above and below: a bitmap 210 high showing 50 down to 10 gets 200 / 40 =
        // 5 pixels per unit, which puts 50 at row 5 and 10 at row 205.
        timeline->yScale = (timeline->bitmapHeight - 10.0) / (top - bottom);
        timeline->yTop = top;
      }
    }
  } else {
    CommitBoxSelection(timeline);
  }
  width = height = 0;
}

void TLRubberBand::Draw(TLTimelineGadget& gadget) const {
  const Box box = Normalised(*this);
  // The added pixel keeps the rectangle at least 1 by 1 when the box has no size.
  gadget.DottedRect(box.left, box.top, box.width + 1, box.height + 1, 2,
                    GetIndexedColorKW(kKWEnvColorListText));
}
