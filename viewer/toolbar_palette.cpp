#include "viewer/toolbar_palette.h"

#include "palettes/host_palette_name.h"

namespace {
constexpr uint32_t kStrToolbarName = 5163;
}  // namespace

ZPToolbarPalette::ZPToolbarPalette()
    : ZPViewPalette(nullptr, kStrToolbarName, kNotifyPriorityPalette) {
  options_ |= 0x102;
}

ZPToolbarPalette::~ZPToolbarPalette() = default;

ZPClassID ZPToolbarPalette::ClassID() const { return ZPClassID(0x4D766BBEu, 0x44DF31FEu); }

const char* ZPToolbarPalette::GetName() const {
  return HostPaletteNameZP(kStrToolbarName, "Toolbar");
}
