#pragma once

#include <cstdint>

#include "palettes/presets.h"

class ZPDocumentInfo;

// The platform's footage formats (frame size, pixel aspect, rate and field order of a video or
// film standard) as a preset table: entry i holds the platform id of its format as value and
// the format's display name. Platform id 11 is the custom format, whose values are the ones last
// applied to it; it is the table's last entry.
//
// Main thread only (the custom format is process-wide).
class ZPFootagePresets : public ZPPresets {
 public:
  static constexpr uint32_t kCustomPresetId = 11;

  int32_t GetProperties(int32_t* count, int32_t* special, uint32_t* titleId) const override;
  int32_t GetPreset(int32_t index, double* value, const char** name, uint32_t* nameId,
                    int32_t* flag) const override;

  // The display name of the platform format `platformId`; null when the platform has none.
  const char* GetPresetName(uint32_t platformId) const;
  // The platform id of the format whose display name is exactly `name` (case counts); the
  // last match wins; 0 when none matches (and for null).
  uint32_t GetPresetId(const char* name) const;
  // The frame's aspect as width : height for the platform id (1 : 1 for an id it does not
  // list); answers 0.
  int32_t GetFrameAspect(uint32_t platformId, double& width, double& height) const;
  // Gives the record the size, rate, pixel aspect and field order of its preset (the custom
  // format first takes them from the record). With the record's square-pixel flag (0x1) the
  // width becomes width × pixel aspect, rounded half away from zero, and the pixel aspect 1.
  // Nothing for a null record or a preset the platform does not have.
  void ApplyPreset(ZPDocumentInfo* info) const;

 protected:
  // The platform id of table entry `index`; the custom format for an index outside the table.
  static uint32_t ConvertZPIDtoKWLIBID(int32_t index);
};
