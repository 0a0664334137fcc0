#pragma once

#include <cstdint>

// The platform's footage formats: the frame size, pixel aspect, rate and field order of the
// video and film standards a new composition can start from. Formats are known by their
// platform id, 1 to 20; id 11 is the custom format, whose values are the ones last written to
// it. Display names are string ids of the locale tables.
//
// Main thread only (the custom format is process-wide and writable).
struct KWOutputDefaults {
  int32_t nameId;
  uint32_t id;
  int32_t width;
  int32_t height;
  double pixelAspect;
  double frameRate;
  // 0 whole frames, 1 upper field first, 2 lower field first.
  int32_t fieldOrder;
};

inline constexpr uint32_t kKWCustomFootagePreset = 11;

// The format with platform id `id`; null for an id the platform does not have. The custom
// format's record may be written through the pointer.
KWOutputDefaults* FindFootagePresetsKW(uint32_t id);
