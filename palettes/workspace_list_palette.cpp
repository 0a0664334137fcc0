#include "palettes/workspace_list_palette.h"

#include "core/services.h"
#include "document/fold_entry_list_manager.h"
#include "palettes/host_palette_name.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/item.h"
#include "timeline/fold_entry_list_gad.h"

namespace {
constexpr uint32_t kStrWorkspaceListName = 5261;
// The list gadget's id and its size in the palette, in pixels.
constexpr uint32_t kListGadgetId = 1;
constexpr int32_t kListWidth = 260;
constexpr int32_t kListHeight = 360;
}  // namespace

WSListPalette::WSListPalette()
    : ZPViewPalette(nullptr, kStrWorkspaceListName, kNotifyPriorityListPalette) {
  options_ |= 0x10E;
}

WSListPalette::~WSListPalette() = default;

void WSListPalette::BuildUI(int32_t /*x*/, int32_t /*y*/) {
  if (!gadget_) {
    ZPFoldEntryList* tree = RootListZP();
    if (tree == nullptr)
      return;
    manager_ = std::make_unique<ZPFoldEntryListManager>(*tree, *this);
    gadget_ = std::make_unique<ZPFoldEntryListGad>(this, kListGadgetId, *manager_);
  }
  const TagItem tags[] = {{kKWTagWidth, kListWidth}, {kKWTagHeight, kListHeight}, {TAG_DONE, 0}};
  gadget_->BuildUI(0, 0, 2, "", tags);
}

void WSListPalette::Notification(uint32_t /*mask*/) {
  if (gadget_ && gadget_->GetItem() != nullptr)
    gadget_->Update();
}

ZPClassID WSListPalette::ClassID() const { return ZPClassID(0x784725C4u, 0x768F1019u); }

const char* WSListPalette::GetName() const {
  return HostPaletteNameZP(kStrWorkspaceListName, "Workspace");
}

void WSListPalette::RevealOperator(ZPRouteDesc* route) {
  if (route != nullptr)
    ++reveals_;
}
