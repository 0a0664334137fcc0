#pragma once

#include <cstdint>

#include "core/class_id.h"
#include "platform/kwclass/node_list.h"

class KWPalette;
class ZPPreferenceManager;
class ZPRenderInfo;
struct KWPaletteEvent;

// A page of the preferences dialog. Pages are kept in the preference manager's list, grouped
// by category, and deleted by the manager once registered.
//
// A page edits live values (the preference manager's settings, or another manager's) and
// applies every change at once; the dialog only shows it. While the dialog runs the page owns a
// palette of its own (BuildUI makes it, the dialog shows it next to the page list, and the
// palette's events reach the page through EventHandlerBridge); outside the dialog GetPalette
// answers null. BuildUI also captures the values the page edits, so that Revert can put them
// back when the user cancels.
//
// Main thread only.
class ZPPrefPalette : public KWCMinNode, public ZPClassInfo {
 public:
  // A page of `manager`'s dialog (by default the preference manager made last).
  ZPPrefPalette();
  explicit ZPPrefPalette(ZPPreferenceManager* manager);
  // Unlinks the page from the list holding it.
  ~ZPPrefPalette() override = default;
  // A page is one entry of one list: copies would share its palette and its list place.
  ZPPrefPalette(const ZPPrefPalette&) = delete;
  ZPPrefPalette& operator=(const ZPPrefPalette&) = delete;

  uint32_t SuperClassID() const override { return kSuperClassPreferencePage; }

  // The page's entry in the dialog's list.
  virtual const char* GetTitle() const = 0;
  // The category the page is listed under; pages whose categories differ only in case are
  // one category.
  virtual const char* GetCategory() const = 0;
  // Copies the page's settings into the render settings before a workspace is saved; pages
  // without such settings do nothing.
  virtual void UpdateRenderInfoPrefs(ZPRenderInfo& info);
  // Sets the page's controls from the live values; the caller makes the page's palette the
  // current one first.
  virtual void InitUI();
  // Builds the page's palette (InitPaletteKW .. EndPaletteKW, not displayed) and captures the
  // values Revert puts back; null when the page has nothing to show.
  virtual KWPalette* BuildUI() = 0;
  // The page's palette is going: drops what BuildUI made besides the palette.
  virtual void DestroyUI();
  // A control of the page changed: applies it at once; 1 when handled.
  virtual int32_t EventHandler(KWPaletteEvent* event) = 0;
  // Puts back the values captured by BuildUI.
  virtual void Revert() = 0;
  // Sets the page's factory values.
  virtual void Defaults() = 0;

  // The page's palette while the dialog shows it, null otherwise.
  KWPalette* GetPalette() const { return palette_; }
  void SetPalette(KWPalette* palette) { palette_ = palette; }
  ZPPreferenceManager* GetPreferenceManager() const { return manager_; }

  // The routine of every page palette (the palette's user data is its page): hands the event
  // to the page's EventHandler, and when the palette goes (kKWPalCleanUp) runs DestroyUI and
  // forgets the palette. Answers the handler's result.
  static int32_t EventHandlerBridge(KWPaletteEvent* event);

 private:
  KWPalette* palette_ = nullptr;
  ZPPreferenceManager* manager_ = nullptr;
};
