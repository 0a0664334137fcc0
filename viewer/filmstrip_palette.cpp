#include "viewer/filmstrip_palette.h"

#include "palettes/host_palette_name.h"

namespace {
constexpr uint32_t kStrFilmstripName = 5363;
}  // namespace

ZPFilmstripPalette::ZPFilmstripPalette()
    : ZPViewPalette(nullptr, kStrFilmstripName, kNotifyPriorityPalette) {}

ZPFilmstripPalette::~ZPFilmstripPalette() = default;

ZPClassID ZPFilmstripPalette::ClassID() const { return ZPClassID(0x3BD63B6Cu, 0x139B21E6u); }

const char* ZPFilmstripPalette::GetName() const {
  return HostPaletteNameZP(kStrFilmstripName, "Filmstrip");
}
