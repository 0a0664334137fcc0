#include "palettes/audio_palette.h"

#include "palettes/host_palette_name.h"

namespace {
constexpr uint32_t kStrAudioName = 5388;
}  // namespace

ZPAudioPalette::ZPAudioPalette()
    : ZPComponentPalette(nullptr, kStrAudioName, kNotifyPriorityPalette) {
  options_ |= 0x102;
}

ZPAudioPalette::~ZPAudioPalette() = default;

ZPClassID ZPAudioPalette::ClassID() const { return ZPClassID(0x26D44539u, 0x5D277A77u); }

const char* ZPAudioPalette::GetName() const { return HostPaletteNameZP(kStrAudioName, "Audio"); }
