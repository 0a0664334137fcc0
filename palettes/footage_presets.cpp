#include "palettes/footage_presets.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "palettes/document_info.h"
#include "platform/kw/strings.h"

namespace {

// One platform footage format.
struct FootageRecord {
  int32_t nameId;
  uint32_t id;
  int32_t width;
  int32_t height;
  double pixelAspect;
  double frameRate;
  int32_t fieldOrder;
};

// The custom format starts as NTSC D1, the defaults of a new composition.
FootageRecord& CustomRecord() {
  static FootageRecord custom{173, ZPFootagePresets::kCustomPresetId, 720, 486, 0.9, 29.97, 1};
  return custom;
}

FootageRecord* FindFootagePreset(uint32_t id) {
  return id == ZPFootagePresets::kCustomPresetId ? &CustomRecord() : nullptr;
}

// The table index → platform id of the dialog's preset list.
constexpr uint32_t kPlatformIds[] = {1, 2, 14, 4, 19, 3, 15, 5, 20, 8, 9, 18, 10, 16, 17, 11};

int32_t RoundHalfAway(double value) {
  const double rounded = std::round(value);
  if (!(rounded >= std::numeric_limits<int32_t>::min() &&
        rounded <= std::numeric_limits<int32_t>::max()))
    return rounded > 0 ? std::numeric_limits<int32_t>::max() : 0;
  return static_cast<int32_t>(rounded);
}

}  // namespace

const char* ZPFootagePresets::GetPresetName(uint32_t platformId) const {
  const FootageRecord* record = FindFootagePreset(platformId);
  return record ? GetStringKW(record->nameId) : nullptr;
}

uint32_t ZPFootagePresets::GetPresetId(const char* name) const {
  if (!name)
    return 0;
  uint32_t found = 0;
  for (uint32_t id : kPlatformIds) {
    const FootageRecord* record = FindFootagePreset(id);
    if (!record)
      continue;
    const char* text = GetStringKW(record->nameId);
    if (text && std::strcmp(text, name) == 0)
      found = record->id;
  }
  return found;
}

int32_t ZPFootagePresets::GetFrameAspect(uint32_t platformId, double& width,
                                         double& height) const {
  width = 1.0;
  height = 1.0;
  switch (platformId) {
    case 1: case 2: case 3: case 4: case 5: case 11: width = 4; height = 3; break;
    case 8: case 9: case 19: case 20: width = 16; height = 9; break;
    case 10: width = 457; height = 389; break;
    case 14: width = 3; height = 2; break;
    case 15: width = 5; height = 4; break;
    case 16: case 17: width = 457; height = 333; break;
    case 18: width = 512; height = 389; break;
    default: break;
  }
  return 0;
}

void ZPFootagePresets::ApplyPreset(ZPDocumentInfo* info) const {
  if (!info)
    return;
  FootageRecord* record = FindFootagePreset(info->preset);
  if (!record)
    return;
  if (info->preset == kCustomPresetId) {
    record->width = info->width;
    record->height = info->height;
    record->frameRate = info->frameRate;
    record->pixelAspect = info->pixelAspect;
    record->fieldOrder = info->fieldOrder;
  }
  info->width = record->width;
  info->height = record->height;
  info->frameRate = record->frameRate;
  info->pixelAspect = record->pixelAspect;
  info->fieldOrder = record->fieldOrder;
  if (info->flags & ZPDocumentInfo::kSquarePixels) {
    info->width = RoundHalfAway(info->width * info->pixelAspect);
    info->pixelAspect = 1.0;
  }
}
