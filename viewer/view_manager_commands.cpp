#include "viewer/view_manager.h"

#include "core/descriptor_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_menu.h"
#include "document/workspace.h"
#include "palettes/view_palette.h"
#include "platform/kw/event.h"
#include "platform/kw/menu.h"
#include "viewer/input_context.h"
#include "viewer/view_manager_internal.h"

namespace {

// The operator kind an operators-menu item stands for, when that kind is still registered:
// a menu may outlive the descriptors it was built from.
ZPOperatorDesc* RegisteredOperatorDesc(void* attachment) {
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  if (!attachment || !descriptors)
    return nullptr;
  KWSTLList<ZPDescriptor*> kinds;
  descriptors->ListDescriptors(kinds, kSuperClassOperatorDesc, ZPClassID(0, 0));
  for (ZPDescriptor* kind : kinds) {
    auto* desc = dynamic_cast<ZPOperatorDesc*>(kind);
    if (desc && static_cast<void*>(desc) == attachment)
      return desc;
  }
  return nullptr;
}

const KWKeyCommand kViewManagerCommands[] = {
    {"Pan", kViewCommandPan},
    {"None", 0},
};

}  // namespace

const KWKeyCommand* view_manager_internal::ViewManagerCommands() { return kViewManagerCommands; }

void ZPViewManager::KeySectionCallback(KWEvent* event, void* user) {
  auto* manager = static_cast<ZPViewManager*>(user);
  if (event && event->menu)
    manager->MenuFunc(event);
  manager->ActionFunc(event);
}

void ZPViewManager::MenuFunc(KWEvent* event) {
  if (event && event->menu && event->command == kTogglePaletteCommand) {
    // The item's attachment is its palette, when the palette still exists.
    auto* wanted = static_cast<ZPViewPalette*>(event->menu->attachment);
    for (ZPViewPalette* palette : GetHostPalettes())
      if (palette == wanted) {
        TogglePalette(palette);
        return;
      }
    ZPOperator* op = currentOperator_ ? currentOperator_->GetOperator() : nullptr;
    if (op != nullptr)
      for (ZPOperatorPalette* palette : op->GetViewPalettes())
        if (palette == static_cast<ZPOperatorPalette*>(wanted)) {
          TogglePalette(wanted);
          return;
        }
    return;
  }
  if (!event || !event->menu || event->command != kViewCommandAddOperator)
    return;
  ZPOperatorDesc* desc = RegisteredOperatorDesc(event->menu->attachment);
  if (!desc || !currentInputContext_)
    return;
  if (GetHostServicesZP() && !CurrentWorkspaceZP())
    CreateNewCurrentWorkspaceZP();
  currentInputContext_->AddOperator(desc, 0);
}

void ZPViewManager::BuildOperatorsMenu() {
  if (FindMenuKW(kOperatorsMenuID))
    return;
  InitMenuKW(kOperatorsMenuID, "Operators", &keySection_);
  BuildOperatorMenuZP(kViewCommandAddOperator);
  EndMenuKW();
}

// Panning is taken by the host's key handling; the other view commands come with the views.
void ZPViewManager::ActionFunc(KWEvent* /*event*/) {}
