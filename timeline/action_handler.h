#pragma once

#include <cstdint>

class Timeline;
class ZPFoldEntry;

// What the timeline palette and the workspace-list palette share: the row and curve colours of
// both lists (and, as they come, the expression and keyframe commands on the timeline's
// selected rows and the in-place expression editor). Main thread only.
class TLActionHandler {
 public:
  // The row colours start as the window background and its 1.1 shade.
  explicit TLActionHandler(Timeline* timeline);
  TLActionHandler(const TLActionHandler&) = delete;
  TLActionHandler& operator=(const TLActionHandler&) = delete;
  virtual ~TLActionHandler();

  // The curve colour of a channel row (0x00RRGGBB): 0 for a row without a value channel; the
  // list text colour when not selected; selected: the default curve colour, or for colour
  // index 1 .. 6 that slot's colour, then the channel's multi-colour flags, the last one set
  // winning. It depends on the row alone, so lists without a handler ask it too.
  static uint32_t EntryColor(const ZPFoldEntry* row, bool selected, int32_t index);
  // The alternate row colour for odd rows, else the row colour.
  uint32_t RowColor(int32_t odd) const { return odd ? alternateRowColor_ : rowColor_; }
  void SetRowColors(uint32_t colour, uint32_t alternate);

  Timeline* GetTimeline() const { return timeline_; }

 private:
  Timeline* timeline_;
  uint32_t rowColor_;
  uint32_t alternateRowColor_;
};
