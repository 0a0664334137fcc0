#pragma once

#include <cstdint>

#include "platform/kw/tag_item.h"

// The gadget class of the class library: one custom item (KWItem of kind kKWItemCustom) of a
// palette whose custom events (platform/ui/item.h, codes 100-119) arrive at virtual slots of
// an object. A derived gadget (a list, a timeline, a graph editor) overrides the slots it
// needs and draws into the item's 32-bit display bitmap with KWCDrawInfo. The object outlives
// the items it shows: the palette makes a new item every time it builds its interface, and
// the gadget follows from item to item. Main thread only.
//
// What reaches which slot:
//   100 create        OnSetup             (0 refuses the item)
//   101 sized         OnSetSize           (the platform's: OnDestroy when created, then
//                                          OnCreate; 0 refuses the item at its first size)
//   102 removed       OnDestroy           (when created)
//   103 dispose       OnCleanUp           (then the gadget lets go of the item)
//   104 draw          OnRedraw(1, 0)      (the whole gadget)
//   105 update        OnRedraw(0, 0)      (what changed)
//   106 draw disabled OnDrawDisabled(1)   (the platform's: OnRedraw(1, 1))
//   107 release       OnMouseUp
//   108 press         OnMouseDown         (a double click carries kKWQualDoubleClick)
//   109 drag          OnMouseMove
//   110 back inside   OnMovedInside
//   111 left          OnMovedOutside
//   113 tick          OnTick
//   114 size query    OnGetSize
//   115 key           OnKey               (1: the key was used)
//   117 set state     OnSetState
//   118 context menu  OnContextualMenu
//   119 wheel         OnMouseWheel
//   other codes       OnUser
// EventHandler sees every event first; when it answers 1 no slot is called.

class KWCPalette;
struct KWCustomEvent;
struct KWItem;

class KWCGadget {
 public:
  // The gadget with id `id` on `palette` (the palette object that builds it; may be null).
  KWCGadget(KWCPalette* palette, uint32_t id);
  // Lets go of the item (which then ignores its events). A derived gadget's destructor frees
  // what its OnCreate made.
  virtual ~KWCGadget();
  KWCGadget(const KWCGadget&) = delete;
  KWCGadget& operator=(const KWCGadget&) = delete;

  // Adds the gadget's item to the palette being built (AddGadgetLabelKW with `place`,
  // `reference`, `sizeClass`, `label` and `tags`, the gadget's custom function and this
  // object added); answers the item, null when there is no palette or a slot refused it.
  virtual KWItem* BuildUI(int32_t place, int32_t reference, int32_t sizeClass,
                          const char* label, const TagItem* tags);
  // The custom function's body: EventHandler, then the slot of the event's code.
  virtual int32_t HandleGadgetEvent(KWCustomEvent* event);
  // The item shown now, or null.
  virtual operator KWItem*() const;
  // Binds the gadget to a custom item made by other means, as though BuildUI had made it:
  // the item's events come here from now on, after OnSetup and OnSetSize. 0 when either
  // refuses it (the item is left as it was). An item shown before is given up first.
  virtual int32_t Initialize(KWItem* item);
  // Draws what changed (the update event).
  virtual void Update();
  // Sees every event before its slot: 1 when it took the event.
  virtual int32_t EventHandler(KWCustomEvent* event);
  virtual int32_t OnSetup(KWCustomEvent* event);
  virtual int32_t OnCleanUp(KWCustomEvent* event);
  // The item has its size: make what drawing needs (bitmaps of that size); 0 when that
  // cannot be made. OnDestroy gives it back.
  virtual int32_t OnCreate(KWCustomEvent* event);
  virtual int32_t OnDestroy(KWCustomEvent* event);
  // Draws the gadget into the item's bitmap: `full` the whole of it, else what changed;
  // `disabled` in the disabled look. The platform's fills it with the window background.
  virtual int32_t OnRedraw(int32_t full, int32_t disabled);
  virtual int32_t OnDrawDisabled(int32_t full);
  // Pointer and key events: 1 when the gadget used the event. The platform's use none.
  virtual int32_t OnMouseDown(KWCustomEvent* event);
  virtual int32_t OnMouseUp(KWCustomEvent* event);
  virtual int32_t OnMouseMove(KWCustomEvent* event);
  virtual int32_t OnMouseWheel(KWCustomEvent* event);
  virtual int32_t OnMovedInside(KWCustomEvent* event);
  virtual int32_t OnMovedOutside(KWCustomEvent* event);
  virtual int32_t OnKey(KWCustomEvent* event);
  virtual int32_t OnTick(KWCustomEvent* event);
  virtual int32_t OnSetSize(KWCustomEvent* event);
  // The size query: the gadget may set its item's width and height.
  virtual int32_t OnGetSize(KWCustomEvent* event);
  virtual int32_t OnUser(KWCustomEvent* event);
  // The platform's answers the state unchanged.
  virtual int32_t OnSetState(KWCustomEvent* event);
  virtual int32_t OnContextualMenu(KWCustomEvent* event);

  uint32_t GetID() const { return id_; }
  KWCPalette* GetPalette() const { return palette_; }
  KWItem* GetItem() const { return item_; }
  // The item's size (0 without an item).
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  // Whether OnCreate succeeded for the item's current size.
  bool IsCreated() const { return created_; }

  // The custom function of every gadget's item: hands the event to the item's gadget (1 for
  // an item whose gadget has gone).
  static int32_t CustomFunc(KWCustomEvent* event);

 private:
  // Gives up the item shown (OnDestroy when created, OnCleanUp), for another one.
  void LetGo(KWCustomEvent* event);
  // Lets go of the item (the item no longer reaches this object).
  void Unbind();

  KWCPalette* palette_;
  uint32_t id_;
  KWItem* item_ = nullptr;
  bool created_ = false;
};
