/*
 * Supplies the do-nothing defaults for a view without options of its own, and routes a menu choice
 * to the virtual DoAction of the object attached to the item.
 */
#include "viewer/view_options.h"

#include "platform/kw/event.h"
#include "platform/kw/menu.h"

ZPViewOptions::ZPViewOptions(ZPView* view, uint32_t flags) : view_(view), flags_(flags) {}

ZPViewOptions::~ZPViewOptions() = default;

uint32_t* ZPViewOptions::StoreViewOptions(uint32_t* /*words*/, uint32_t /*capacity*/) {
  return nullptr;
}

void ZPViewOptions::RestoreViewOptions(uint32_t* /*words*/, uint32_t /*count*/) {}

void ZPViewOptions::DisplayOptions(uiTarget /*target*/, KWKeySection* /*section*/) {}

void ZPViewOptions::DestroyOptions(uiTarget /*target*/) {}

void ZPViewOptions::DoAction(uint32_t /*id*/) {}

uintptr_t ZPViewOptions::GetOptionsHandle() { return reinterpret_cast<uintptr_t>(this); }

void ZPViewOptions::MenuCallback(KWEvent* event) {
  // Menu choices arrive as actions with the item that sent them.
  if (!event || event->type != kKWEventAction || !event->menu)
    return;
  const KWMenu* item = event->menu;
  void* attached = item->attachment;
  // Only one level is climbed: a choice whose item and direct parent both lack an attachment is
  // dropped.
  if (!attached && item->parent)
    attached = item->parent->attachment;
  // The attachment is untyped, so it must have been stored as a ZPViewOptions pointer.
  if (attached)
    static_cast<ZPViewOptions*>(attached)->DoAction(event->command);
}
