/*
 * Routes the custom events of a palette item to the virtual slots of a gadget object and keeps the
 * tie between the two in step. The item points at its gadget and the gadget at its item; item_
 * says which item is shown and created_ whether what OnCreate made still exists. Events enter at
 * CustomFunc, go on to HandleGadgetEvent, are offered to EventHandler and then reach the slot for
 * their code. When an item is given up, OnDestroy comes before OnCleanUp, and Unbind cuts the
 * pointers last.
 */
#include "platform/ui/gadget.h"

#include <vector>

#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"

KWCGadget::KWCGadget(KWCPalette* palette, uint32_t id) : palette_(palette), id_(id) {}

KWCGadget::~KWCGadget() { Unbind(); }

void KWCGadget::LetGo(KWCustomEvent* event) {
  if (item_ == nullptr)
    return;
  if (created_) {
    // The flag is cleared before OnDestroy runs, so an event that comes back in from that slot
    // finds nothing left to destroy.
    created_ = false;
    OnDestroy(event);
  }
  OnCleanUp(event);
  Unbind();
}

void KWCGadget::Unbind() {
  // The item may have been bound to another gadget since, so its pointer is cleared only while it
  // still names this one.
  if (item_ != nullptr && item_->gadget == this)
    item_->gadget = nullptr;
  item_ = nullptr;
  created_ = false;
}

int32_t KWCGadget::CustomFunc(KWCustomEvent* event) {
  // The answer is 1 because KWPalette::AddItem takes 0 to a create or sized event as a refusal.
  if (event == nullptr || event->item == nullptr || event->item->gadget == nullptr)
    return 1;
  return event->item->gadget->HandleGadgetEvent(event);
}

KWItem* KWCGadget::BuildUI(int32_t place, int32_t reference, int32_t sizeClass,
                           const char* label, const TagItem* tags) {
  // A caller's list is chained on with TAG_MORE; without one the array ends in TAG_DONE. The array
  // need only last for the call, as AddGadget copies the tags into the item.
  const TagItem own[] = {
      {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&KWCGadget::CustomFunc)},
      {kKWTagGadget, reinterpret_cast<uintptr_t>(this)},
      {tags != nullptr ? TAG_MORE : TAG_DONE, reinterpret_cast<uintptr_t>(tags)},
  };
  return AddGadgetLabelKW(id_, place, reference, kKWItemCustom, sizeClass, label, own);
}

int32_t KWCGadget::HandleGadgetEvent(KWCustomEvent* event) {
  if (event == nullptr)
    return 1;
  if (event->code == kKWCustomCreate && item_ != event->item) {
    // A gadget shows one item at a time: a new one replaces the one it showed.
    LetGo(event);
    // Bound before OnSetup is called, so that the slot can already use GetItem, GetWidth and
    // GetHeight.
    item_ = event->item;
  }
  if (EventHandler(event) != 0) {
    // The item goes whoever handled its disposal.
    if (event->code == kKWCustomDispose && event->item == item_)
      Unbind();
    return 1;
  }
  switch (event->code) {
    case kKWCustomCreate: {
      // A refused item is gone without a dispose event.
      const int32_t result = OnSetup(event);
      if (result == 0)
        Unbind();
      return result;
    }
    case kKWCustomSized: return OnSetSize(event);
    case kKWCustomRemoved: {
      // A removed event clears created_, so the dispose event that follows it skips OnDestroy and
      // goes straight to OnCleanUp.
      if (!created_)
        return 1;
      created_ = false;
      return OnDestroy(event);
    }
    case kKWCustomDispose: {
      if (created_) {
        created_ = false;
        OnDestroy(event);
      }
      const int32_t result = OnCleanUp(event);
      if (event->item == item_)
        Unbind();
      return result;
    }
    case kKWCustomDraw: return OnRedraw(1, 0);
    case kKWCustomUpdate: return OnRedraw(0, 0);
    case kKWCustomDrawDisabled: return OnDrawDisabled(1);
    case kKWCustomRelease: return OnMouseUp(event);
    case kKWCustomPress: return OnMouseDown(event);
    case kKWCustomDrag: return OnMouseMove(event);
    case kKWCustomEnter: return OnMovedInside(event);
    case kKWCustomLeave: return OnMovedOutside(event);
    case kKWCustomTick: return OnTick(event);
    case kKWCustomSizeQuery: return OnGetSize(event);
    case kKWCustomKey: return OnKey(event);
    case kKWCustomSetState: return OnSetState(event);
    case kKWCustomContextMenu: return OnContextualMenu(event);
    case kKWCustomWheel: return OnMouseWheel(event);
    default: return OnUser(event);
  }
}

KWCGadget::operator KWItem*() const { return item_; }

int32_t KWCGadget::Initialize(KWItem* item) {
  if (item == nullptr)
    return 0;
  KWCustomEvent event;
  event.item = item;
  event.palette = item->palette;
  event.code = kKWCustomCreate;
  // The event given to the old item's slots already names the new item, while item_ still holds
  // the old one.
  if (item_ != item)
    LetGo(&event);
  item_ = item;
  if (OnSetup(&event) == 0) {
    Unbind();
    return 0;
  }
  event.code = kKWCustomSized;
  if (OnSetSize(&event) == 0) {
    event.code = kKWCustomDispose;
    OnCleanUp(&event);
    Unbind();
    return 0;
  }
  // The item's own pointers are written last, once neither slot can refuse it any more.
  item->gadget = this;
  item->customFunc = &KWCGadget::CustomFunc;
  return 1;
}

void KWCGadget::Update() { UpdateItemKW(item_); }

int32_t KWCGadget::EventHandler(KWCustomEvent*) { return 0; }

int32_t KWCGadget::OnSetup(KWCustomEvent*) { return 1; }

int32_t KWCGadget::OnCleanUp(KWCustomEvent*) { return 1; }

int32_t KWCGadget::OnCreate(KWCustomEvent*) { return 1; }

int32_t KWCGadget::OnDestroy(KWCustomEvent*) { return 1; }

int32_t KWCGadget::OnRedraw(int32_t, int32_t) {
  KWCDrawInfo info(item_);
  info.FillRect(0, 0, info.GetWidth(), info.GetHeight(), KWPen(kKWPenWindowBackground));
  return 1;
}

int32_t KWCGadget::OnDrawDisabled(int32_t full) { return OnRedraw(full, 1); }

int32_t KWCGadget::OnMouseDown(KWCustomEvent*) { return 0; }

int32_t KWCGadget::OnMouseUp(KWCustomEvent*) { return 0; }

int32_t KWCGadget::OnMouseMove(KWCustomEvent*) { return 0; }

int32_t KWCGadget::OnMouseWheel(KWCustomEvent*) { return 0; }

int32_t KWCGadget::OnMovedInside(KWCustomEvent*) { return 0; }

int32_t KWCGadget::OnMovedOutside(KWCustomEvent*) { return 0; }

int32_t KWCGadget::OnKey(KWCustomEvent*) { return 0; }

int32_t KWCGadget::OnTick(KWCustomEvent*) { return 0; }

int32_t KWCGadget::OnSetSize(KWCustomEvent* event) {
  if (created_) {
    // What was made for the old size is given back before OnCreate sees the new one. If OnCreate
    // then fails, created_ stays false and a later removed event does not call OnDestroy.
    created_ = false;
    OnDestroy(event);
  }
  created_ = OnCreate(event) != 0;
  return created_ ? 1 : 0;
}

int32_t KWCGadget::OnGetSize(KWCustomEvent*) { return 1; }

int32_t KWCGadget::OnUser(KWCustomEvent*) { return 0; }

// With changed at 0, SetCustomStateKW skips its full redraw.
int32_t KWCGadget::OnSetState(KWCustomEvent* event) {
  if (event != nullptr)
    event->changed = 0;
  return 1;
}

int32_t KWCGadget::OnContextualMenu(KWCustomEvent*) { return 0; }

int32_t KWCGadget::GetWidth() const { return item_ != nullptr ? item_->width : 0; }

int32_t KWCGadget::GetHeight() const { return item_ != nullptr ? item_->height : 0; }
