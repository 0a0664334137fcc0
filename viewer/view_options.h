#pragma once

#include <cstdint>

struct KWEvent;
struct KWKeySection;
class ZPView;

// The per-view object through which a view adds its own render options and user-interface
// items. Every ZPView embeds one; render requests carry it (ZPInputParams::SetViewOptions);
// plug-in views derive from it to add menu items, actions and stored option words.
//
// Main thread only.
class ZPViewOptions {
 public:
  // Where DisplayOptions and DestroyOptions put their items.
  enum uiTarget : int32_t {
    kMenuBar = 0,        // when the view is activated and deactivated
    kContextualMenu = 1  // the view's contextual menu
  };

  ZPViewOptions(ZPView* view, uint32_t flags);
  // Copies the view and the flags.
  ZPViewOptions(const ZPViewOptions& other) = default;
  ZPViewOptions& operator=(const ZPViewOptions& other) = default;

  virtual ~ZPViewOptions();
  // Writes the option words into `words`, which holds `capacity` words, and answers the
  // position after the last one; null when nothing is stored (the base) or when the words
  // would not fit, in which case nothing is written.
  virtual uint32_t* StoreViewOptions(uint32_t* words, uint32_t capacity);
  virtual void RestoreViewOptions(uint32_t* words, uint32_t count);
  // Adds the subclass's items to `target`, bound to `section`; the base adds none.
  virtual void DisplayOptions(uiTarget target, KWKeySection* section);
  virtual void DestroyOptions(uiTarget target);
  virtual void DoAction(uint32_t id);
  // A non-zero value identifying this options object (its address, so pointer-sized: an
  // address does not fit 32 bits here); zero means the view has no options to attach.
  virtual uintptr_t GetOptionsHandle();

  ZPView* GetView() const { return view_; }
  uint32_t GetFlags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }

  using Callback = void (*)(KWEvent*);
  // MenuCallback, for subclasses that attach themselves to the menu items they add.
  static Callback GetCallback() { return &MenuCallback; }
  // Menu events only: finds the options object attached to the menu item that sent the event,
  // or to its parent when the item has none, and calls its DoAction with the item's command.
  static void MenuCallback(KWEvent* event);

 private:
  ZPView* view_;
  uint32_t flags_;
};
