#pragma once

#include <cstdint>

class Timeline;
struct KWCustomEvent;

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

