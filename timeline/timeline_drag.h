#pragma once

#include <cstdint>

class Timeline;
class TLRubberBand;
struct KWCustomEvent;

// The state one gesture of the timeline gadget carries from its press to its release, shared
// by the gadget's mouse slots and the per-mode handlers.
struct TLDragState {
  // The first real move of a gesture records its undo step and clears these.
  int32_t graphFirstMove = 0;
  int32_t barFirstMove = 0;
  // The graph's view at the press: its Y top and the value shown 10 pixels above the bottom.
  double pressYTop = 0;
  double pressYBottom = 0;
  // A bar drag's running in and out (or media start and end for a slip).
  double runningStart = 0;
  double runningEnd = 0;
  // A tangent drag moves both slopes together.
  int32_t unifiedTangents = 0;
  // The automatic horizontal scroll added up during the gesture.
  int32_t autoScrollTotal = 0;
  // Set by the gadget for a press that made the timeline's input context current: a press on
  // a selected key then replaces the selection instead of keeping it.
  int32_t activating = 0;
  // Only the press of a double click carries the double-click qualifier, never the release
  // that follows it; the release, which opens a key's value entry or the marker dialog, learns
  // of it here.
  int32_t doubleClick = 0;
};
TLDragState& TLGetDragState();

// The timeline gadget hands a press that hit something, and the moves and release that
// follow it, to the handler of its mode: GraphCustomFunc with the graph shown,
// TimebarCustomFunc with the time bars. Both handle press (108), move (109) and release (107)
// and return 1; other codes are ignored. The event's item user word is the gadget.
int32_t GraphCustomFunc(KWCustomEvent* event);
int32_t TimebarCustomFunc(KWCustomEvent* event);

// Moves the selected keys by `frames` whole frames of the composition, each in its entry's
// frames with its remainder carried; keys never pass each other. Nothing for 0.
void MoveSelectedKeys(Timeline* timeline, int32_t frames);
// Stretches the selected keys around the dragged key at `frame` by `pixels` of pointer move;
// each key stops one frame short of its neighbour in the move's direction.
void StretchSelectedKeys(Timeline* timeline, int32_t pixels, double frame);
// Marks the selected keys and their neighbours so that a drag keeps their handles' shapes;
// EndTangentHold unmarks them.
void BeginTangentHold(Timeline* timeline);
void EndTangentHold(Timeline* timeline);


// Auto-scrolling moves the band with the view: adds to its start, width and height.
void OffsetRubberBand(TLRubberBand* band, int32_t dx, int32_t dy, int32_t dw, int32_t dh);
