#pragma once

#include <cstdint>

#include "platform/kw/timecode.h"

// A time field: a one-line text field (kKWItemText) that shows a frame number in the user's
// time units, as its owner's time-units record says. The record lives with the field's owner,
// which sets it up once the field exists. Gadget calls on the current palette (as
// SetGadgetTextKW). Main thread only.
struct KWTimeFieldRecord {
  uint8_t flag = 0;
  int32_t option1 = 1;
  int32_t option2 = 1;
  KWTimeUnits units = kTimeUnitsFrames;
  // Frames a second, for timecode.
  double rate = 30.0;
};

// The field shows `frame` (a whole frame) in the record's units.
void SetTimeFieldKW(uint32_t id, int32_t frame, const KWTimeFieldRecord& record);
// The frame the field's text stands for; false, with `frame` unchanged, when the text is not a
// time in the record's units (or any plain whole number), so that a typing slip moves nothing.
bool GetTimeFieldKW(uint32_t id, const KWTimeFieldRecord& record, int32_t* frame);
// The same for a text.
bool ParseTimeFieldTextKW(const char* text, const KWTimeFieldRecord& record, int32_t* frame);
