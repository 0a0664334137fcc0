#pragma once

#include <cstdint>

struct ChannelData;
class Timeline;
class TLTimelineGadget;
class ZPFoldEntry;

// The box the timeline gadget drags out on an empty spot: it selects the keys and time-bar
// parts it covers as it grows (provisionally, so that shrinking gives them back), or, with the
// zoom qualifiers, zooms the view to it when released.
//
// Main thread only.
class TLRubberBand {
 public:
  // Event qualifiers.
  static constexpr uint32_t kQualZoomDrag = 0x80;  // the event carries the zoom choice
  static constexpr uint32_t kQualZoomBits = 0x204;
  static constexpr uint32_t kQualKeepSelection = 0x604;
  static constexpr uint32_t kQualTrimParts = 0x800;  // bars: trim handles instead of the slide

  void Init(Timeline* timeline);
  // Starts at (x, y). Unless a keep-selection qualifier is held (or the press only activated
  // the palette), the selection and the list's rows are cleared first.
  void Begin(int32_t x, int32_t y, uint32_t qualifiers);
  void Track(int32_t x, int32_t y, uint32_t qualifiers);
  // A zoom box wider (taller) than 15 pixels zooms the time (value) axis to it; a selection
  // box commits what it marked.
  void End();

  // Selection of the box, normalised: graph keys, or bar parts, keys and folder keys.
  void SelectInGraph();
  void SelectInBars(int32_t slide);
  // The box's outline into the gadget's bitmap, dashed.
  void Draw(TLTimelineGadget& gadget) const;

  int32_t startX = 0;
  int32_t startY = 0;
  int32_t width = 0;  // may be negative while dragging
  int32_t height = 0;
  Timeline* timeline = nullptr;
  uint32_t zoom = 0;
  // The press only activated the palette: the selection is kept.
  int32_t firstClickActivates = 0;
};

// Marks (row, key, kind) as selected by the running band: nothing when a visible node exists.
void MarkKeyInBox(Timeline* timeline, ZPFoldEntry* entry, ChannelData* key, int32_t kind);
// Marks every key of `entry`'s descendant channels whose pixel lies within [left, right].
void MarkFolderKeysInBox(Timeline* timeline, ZPFoldEntry* entry, int32_t left, int32_t right);
// The rectangle of an expression row's text for the band, at the row's key line y.
void GetExpressionTextRect(Timeline* timeline, ZPFoldEntry* entry, int32_t y, int32_t* left,
                           int32_t* top, int32_t* width, int32_t* height);
// Undoes the band's provisional selection: nodes it added go, nodes it hid come back.
void DropBoxSelection(Timeline* timeline);
// Makes it final: hidden nodes go, the band's marks are cleared.
void CommitBoxSelection(Timeline* timeline);
