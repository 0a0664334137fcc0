#include "palettes/monitor_palettes.h"

#include "palettes/host_palette_name.h"

namespace {

// Name strings of the family (row 0) and of monitors 1-4.
constexpr int32_t kFrameControlsNames[5] = {5316, 5316, 5317, 5318, 5319};
constexpr int32_t kViewControlsNames[5] = {5341, 5341, 5342, 5343, 5344};
constexpr int32_t kQualityControlsNames[5] = {5357, 5357, 5358, 5359, 5360};
constexpr int32_t kInfoNames[5] = {5408, 5408, 5409, 5410, 5411};

const ZPClassID kFrameControlsIds[5] = {
    {0x1AF36B9Du, 0x59D10CCFu}, {0x25EA14AEu, 0x7FEC7904u}, {0x14895AF2u, 0x5CBB21C5u},
    {0x2D0D13F7u, 0x4595589Eu}, {0x44930214u, 0x6B716BACu}};
// The view and quality controls families have no identity of their own: row 0 is monitor 1's.
const ZPClassID kViewControlsIds[5] = {
    {0x5BE5506Bu, 0x34CA1EC6u}, {0x5BE5506Bu, 0x34CA1EC6u}, {0x73027EFCu, 0x21A171EAu},
    {0x24A4265Du, 0x4314217Cu}, {0x3E8D3FDAu, 0x62285E0Au}};
const ZPClassID kQualityControlsIds[5] = {
    {0x6A991161u, 0x1F203AC9u}, {0x6A991161u, 0x1F203AC9u}, {0x02B834D6u, 0x14BD0FB7u},
    {0x49A10F81u, 0x551901DAu}, {0x6B475D9Eu, 0x09965FE1u}};
const ZPClassID kInfoIds[5] = {
    {0x44933A08u, 0x1AB95B64u}, {0x5DCF4AE3u, 0x72F21111u}, {0x7A4E2F87u, 0x67C15714u},
    {0x13387E1Cu, 0x43D86FD8u}, {0x3A163956u, 0x555B39ADu}};

}  // namespace

ZPMonitorPalette::ZPMonitorPalette(uint32_t nameId, int32_t variant)
    : ZPViewPalette(nullptr, nameId, kNotifyPriorityPalette), variant_(variant) {}

ZPMonitorPalette::~ZPMonitorPalette() = default;

ZPFrameControlsPalette::ZPFrameControlsPalette(int32_t variant)
    : ZPMonitorPalette(kFrameControlsNames[0], variant) {}
ZPClassID ZPFrameControlsPalette::ClassID() const { return Pick(kFrameControlsIds); }
const char* ZPFrameControlsPalette::GetName() const {
  return HostPaletteNameZP(Pick(kFrameControlsNames), "Frame Controls");
}

ZPViewControlsPalette::ZPViewControlsPalette(int32_t variant)
    : ZPMonitorPalette(kViewControlsNames[0], variant) {}
ZPClassID ZPViewControlsPalette::ClassID() const { return Pick(kViewControlsIds); }
const char* ZPViewControlsPalette::GetName() const {
  return HostPaletteNameZP(Pick(kViewControlsNames), "View Controls");
}

ZPQualityControlsPalette::ZPQualityControlsPalette(int32_t variant)
    : ZPMonitorPalette(kQualityControlsNames[0], variant) {}
ZPClassID ZPQualityControlsPalette::ClassID() const { return Pick(kQualityControlsIds); }
const char* ZPQualityControlsPalette::GetName() const {
  return HostPaletteNameZP(Pick(kQualityControlsNames), "Quality Controls");
}

ZPInfoPalette::ZPInfoPalette(int32_t variant) : ZPMonitorPalette(kInfoNames[0], variant) {}
ZPClassID ZPInfoPalette::ClassID() const { return Pick(kInfoIds); }
const char* ZPInfoPalette::GetName() const { return HostPaletteNameZP(Pick(kInfoNames), "Info"); }
