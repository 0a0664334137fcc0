#include "palettes/workspace_list_palette.h"

#include "palettes/host_palette_name.h"

namespace {
constexpr uint32_t kStrWorkspaceListName = 5261;
}  // namespace

WSListPalette::WSListPalette()
    : ZPViewPalette(nullptr, kStrWorkspaceListName, kNotifyPriorityListPalette) {
  options_ |= 0x10E;
}

WSListPalette::~WSListPalette() = default;

ZPClassID WSListPalette::ClassID() const { return ZPClassID(0x784725C4u, 0x768F1019u); }

const char* WSListPalette::GetName() const {
  return HostPaletteNameZP(kStrWorkspaceListName, "Workspace");
}

void WSListPalette::RevealOperator(ZPRouteDesc* route) {
  if (route != nullptr)
    ++reveals_;
}
