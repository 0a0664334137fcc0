#include "palettes/operator_bin_palette.h"

#include "palettes/host_palette_name.h"

namespace {
constexpr uint32_t kStrOperatorBinName = 5423;
constexpr uint32_t kStrFavoritesName = 5426;
}  // namespace

BNOperatorBinPalette::BNOperatorBinPalette()
    : ZPComponentPalette(nullptr, kStrOperatorBinName, kNotifyPriorityPalette) {
  options_ |= 0x10E;
}

BNOperatorBinPalette::~BNOperatorBinPalette() = default;

ZPClassID BNOperatorBinPalette::ClassID() const { return ZPClassID(0x6AAE3FFCu, 0x64511F83u); }

const char* BNOperatorBinPalette::GetName() const {
  return HostPaletteNameZP(kStrOperatorBinName, "Operator Bin");
}

BNFavoritesPalette::BNFavoritesPalette()
    : ZPViewPalette(nullptr, kStrFavoritesName, kNotifyPriorityPalette) {
  options_ |= 0x102;
}

BNFavoritesPalette::~BNFavoritesPalette() = default;

ZPClassID BNFavoritesPalette::ClassID() const { return ZPClassID(0x05275BD8u, 0x1B4675E6u); }

const char* BNFavoritesPalette::GetName() const {
  return HostPaletteNameZP(kStrFavoritesName, "Favorites");
}
