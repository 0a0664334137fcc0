#pragma once

#include <cstdint>

class ZPDocumentInfo;

// The platform's footage formats (frame size, pixel aspect, rate and field order of a video
// standard), as the composition-settings dialog offers them. Entries are known by their
// platform id; 11 is the custom format, whose values are the ones last applied to it.
//
// This build's platform knows the custom format only; the named video standards join it with
// the dialog's preset lists. Main thread only (the custom format is process-wide).
class ZPFootagePresets {
 public:
  static constexpr uint32_t kCustomPresetId = 11;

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
};
