/*
 * Maps a one-based table of sixteen entries to platform format ids and reads each format's record
 * and name through FindFootagePresetsKW and GetStringKW. Listing and name lookup go through
 * ConvertZPIDtoKWLIBID, while GetPresetName, GetFrameAspect and ApplyPreset start from a platform
 * id. ApplyPreset also writes: the custom format's record takes the caller's values and keeps them
 * for later calls.
 */
#include "palettes/footage_presets.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "palettes/document_info.h"
#include "platform/kw/footage_presets.h"
#include "platform/kw/strings.h"

namespace {

constexpr int32_t kCount = 16;
constexpr uint32_t kTitle = 173;

// The table index → platform id of the dialog's preset list.
constexpr uint32_t kPlatformIds[kCount] = {1, 2, 14, 4, 19, 3, 15, 5,
                                           20, 8, 9, 18, 10, 16, 17, 11};

int32_t RoundHalfAway(double value) {
  const double rounded = std::round(value);
  // The negated test also catches NaN, for which both comparisons are false; casting it or an
  // out-of-range value would be undefined. Too large a value gives the maximum, NaN and anything
  // too small give 0.
  if (!(rounded >= std::numeric_limits<int32_t>::min() &&
        rounded <= std::numeric_limits<int32_t>::max()))
    return rounded > 0 ? std::numeric_limits<int32_t>::max() : 0;
  return static_cast<int32_t>(rounded);
}

}  // namespace

uint32_t ZPFootagePresets::ConvertZPIDtoKWLIBID(int32_t index) {
  if (index < 1 || index > kCount)
    return kCustomPresetId;
  // Index 3 reads entry 2 and gives 14; index 16 gives 11, the custom id itself.
  return kPlatformIds[index - 1];
}

int32_t ZPFootagePresets::GetProperties(int32_t* count, int32_t* special,
                                        uint32_t* titleId) const {
  if (count)
    *count = kCount;
  if (special)
    *special = 0;
  if (titleId)
    *titleId = kTitle;
  return 1;
}

int32_t ZPFootagePresets::GetPreset(int32_t index, double* value, const char** name,
                                    uint32_t* nameId, int32_t* flag) const {
  // An index outside 1 to 16 still writes 0 to value and nameId, but leaves name and flag
  // untouched. A valid index whose format has no record answers 1, with its platform id and a name
  // id of 0.
  const bool valid = index >= 1 && index <= kCount;
  const uint32_t platformId = valid ? ConvertZPIDtoKWLIBID(index) : 0;
  const KWOutputDefaults* record = valid ? FindFootagePresetsKW(platformId) : nullptr;
  const uint32_t id = record ? static_cast<uint32_t>(record->nameId) : 0;
  if (value)
    *value = platformId;
  if (nameId)
    *nameId = id;
  if (name && id != 0)
    *name = GetStringKW(static_cast<int32_t>(id));
  if (!valid)
    return 0;
  if (flag)
    *flag = 1;
  return 1;
}

const char* ZPFootagePresets::GetPresetName(uint32_t platformId) const {
  const KWOutputDefaults* record = FindFootagePresetsKW(platformId);
  return record ? GetStringKW(record->nameId) : nullptr;
}

uint32_t ZPFootagePresets::GetPresetId(const char* name) const {
  if (!name)
    return 0;
  uint32_t found = 0;
  for (int32_t index = 1; index <= kCount; ++index) {
    const KWOutputDefaults* record = FindFootagePresetsKW(ConvertZPIDtoKWLIBID(index));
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
  KWOutputDefaults* record = FindFootagePresetsKW(info->preset);
  if (!record)
    return;
  // Storing first makes the copy below hand the caller its own values back.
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
  // The width comes first because it needs the old pixel aspect: 720 at 1.2 becomes 864, then the
  // aspect becomes 1. Only info changes here; the record keeps the unsquared values.
  if (info->flags & ZPDocumentInfo::kSquarePixels) {
    info->width = RoundHalfAway(info->width * info->pixelAspect);
    info->pixelAspect = 1.0;
  }
}
