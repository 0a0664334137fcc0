#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "palettes/view_palette.h"
#include "platform/kwclass/hook.h"
#include "platform/kwclass/stl.h"
#include "timeline/action_handler.h"

class ChannelHeader;
class KWCHook;
struct KWEvent;
struct KWKeySection;
struct KWMenu;
class ZPChannel;
class ZPChannelFilterPresets;
class ZPFoldEntry;
class Timeline;
class TLTimelineGadget;
class ZPFoldEntryListGad;
class ZPRouteDesc;

// The timeline palette: the timeline's row list on the left, the timeline gadget with its time
// slider on the right, the timeline's buttons around them and an options menu for the list
// (detail level, channel filters, filter presets, the list's root). It carries the action
// handler the expression editor works through. The view manager owns it; the row list is held
// by the application's `Timeline` while the palette's interface exists.
//
// Main thread only.
class TLTimelinePalette : public ZPComponentPalette, public TLActionHandler {
 public:
  // Item ids.
  enum : uint32_t {
    kItemGadget = 1,
    kItemViewMode = 2,
    kItemTimeSlider = 3,
    kItemAddKey = 4,
    kItemResetTangents = 5,
    kItemZoomIn = 6,
    kItemZoomOut = 7,
    kItemZoomFit = 8,
    kItemZoomPlayRange = 9,
    kItemSplitter = 10,
    kItemList = 11,
    kItemRowScroll = 12,
    kItemListScroll = 13,
    kItemRootUp = 14,
    kItemOptions = 15,
    kItemInterpolation = 16,
    kItemInterpolationLabel = 17,
    kItemContext = 18,
    kItemAutoYScale = 19,
    kItemExtrapolationBeforeLabel = 21,
    kItemExtrapolationBefore = 22,
    kItemExtrapolationAfterLabel = 23,
    kItemExtrapolationAfter = 24,
    kItemMathOps = 25,
    kItemExtrapolationLabel = 26,
    kItemShowAudio = 27,
    kItemExpressionBrowser = 28,
    kItemQuickPickAbs = 30,
    kItemQuickPickRel = 31,
  };
  // Options-menu commands: detail levels 999-1001, the show-only filters, the object filters'
  // reset, the filter presets (1008 + the preset's position); the root path counts 1, 2, ...
  enum : uint32_t {
    kMenuDetailFirst = 999,
    kMenuDetailLast = 1001,
    kMenuOnlyAnimated = 1002,
    kMenuOnlyExpressions = 1003,
    kMenuResetObjectFilters = 1004,
    kMenuNewPreset = 1005,
    kMenuEditPresets = 1006,
    kMenuNoPreset = 1007,
    kMenuFirstPreset = 1008,
    kMenuLastPreset = 1016,
    kMenuSeparator = 8888,
  };
  // Presets the new-preset command stops at, and the longest preset name it asks for.
  static constexpr int32_t kMaxFilterPresets = 9;
  static constexpr int32_t kMaxPresetName = 30;

  TLTimelinePalette();
  ~TLTimelinePalette() override;

  ZPClassID ClassID() const override;
  const char* ClassName() const override { return "ZPTimelinePalette"; }
  const char* GetName() const override;
  uint32_t GetID() const override { return kPaletteIdTimeline; }
  ZPViewPalettePlacement GetScreenPlacement() const override { return {kPaletteTimeline, 0, 0, 0, 0}; }
  ZPViewPalettePlacement GetWindowPlacement() const override { return {kPaletteFloating, 2563, 0, 0, 0}; }
  // 1 floating; 0 in the operator controls while its window is in front of its group.
  int32_t CanShowAdditionalControls() override;

  // The items in the tall layout (floating, or a tall container) or the short one; the row
  // list is made the first time and then kept by the timeline until DestroyUI.
  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  int32_t OnSetup(KWPaletteEvent* event) override;
  int32_t OnCleanUp(KWPaletteEvent* event) override;
  // The timeline is left holding nothing of this palette's interface.
  void DestroyUI() override;
  void Notification(uint32_t mask) override;

  ZPFoldEntryListGad* GetListGadget() const;
  TLTimelineGadget* GetTimelineGadget() const { return gadget_.get(); }
  KWMenu* GetOptionsMenu() const { return optionsMenu_.get(); }
  int32_t IsTallLayout() const { return tall_; }
  ChannelHeader* GetRememberedChannel() const { return rememberedChannel_; }
  KWKeySection* GetKeySection() const { return keySection_; }

  // Ends an edit in a cell without taking its text; every host command calls it first.
  virtual void CancelCellEditing();
  // Roots the list above the route's operator (or `channel`'s folder) with the channel's row
  // unfolded and in view. `channel` is remembered; the rest only while the timeline follows
  // the current operator, with `flag` 0 and no tree change pending.
  virtual void ShowOperatorChannels(ZPRouteDesc* route, ChannelHeader* channel, int32_t flag);
  // Roots the list at the first instance up the route's chain whose row holds `channel`, with
  // the channel's row unfolded; at the route's own row when none does.
  void ShowChannelInList(ZPRouteDesc* route, ChannelHeader* channel);
  // Root, unfold, scroll `entry` into view, refresh, menu and timeline.
  void RootListAt(ZPFoldEntry* root, ZPFoldEntry* entry, int32_t flag);
  void SetListRoot(ZPFoldEntry* entry);
  // Roots a list without root at the remembered channel of the current route.
  void RootAtRememberedChannel();

  // The options menu built again from the timeline's settings and the workspace's presets.
  void BuildOptionsMenu();
  // One options-menu command (item 15's events).
  void OptionsCommand(uint32_t command);
  // A gadget event of item `id` with the platform's reason bits.
  void GadgetEvent(uint32_t id, uint32_t reason);
  // A command of the "Timeline" key section or a menu action.
  void ActionEvent(uint32_t command);

  void UpdateGadgets();
  void UpdateSelectionGadgets();
  void UpdateInterpolationGadget();
  // Every selected key takes the interpolation of preset `index` (ZPIPolPresets), one undo.
  void SetSelectedKeysInterpolation(int32_t index);
  void GraphSliderCallback(KWItem* item, uint32_t flags);
  void RowSliderCallback(KWItem* item);

  bool IsShown() const { return IsVisible(); }
  // The layout the palette's place asks for: tall when it floats in a window of its own or
  // its container is taller than the short layout.
  bool WantsTallLayout() const;
  // The application comes back (active) or goes to the background: coming back, a palette
  // whose layout no longer fits its container is built again; going, an expression edit
  // ends its quick pick.
  void ApplicationResumed();
  void ApplicationSuspended();

 private:
  static void AppState(int32_t active, void* user);
  void FilterPresetsChanged(KWCHook* hook);
  // The tree's changing hook: the remembered channel is forgotten when its operator goes.
  void TreeChanging(KWCHook* hook);
  ZPChannelFilterPresets* WorkspacePresets() const;
  // The walk of ShowOperatorChannels: the entry to root at (null: the whole list) and the
  // channel's entry.
  ZPFoldEntry* FindRootFor(ZPRouteDesc* route, ChannelHeader* channel, ZPFoldEntry** entry);
  void ListSelectionChanged();
  void Redraw();
  void AttachPresetObserver(bool attach);
  static void KeySectionCallback(KWEvent* event, void* user);
  // Binds the "Timeline" section of "Host.key" to this palette, once.
  void BindKeySection();

  Timeline* timeline_ = nullptr;
  std::unique_ptr<TLTimelineGadget> gadget_;
  KWCObserver<TLTimelinePalette> observer_;
  KWCObserver<TLTimelinePalette> treeObserver_;
  std::unique_ptr<KWMenu> optionsMenu_;
  int32_t tall_ = 0;
  int32_t shown_ = 0;
  ChannelHeader* rememberedChannel_ = nullptr;
  uint8_t ownChange_ = 0;
  // Set while the palette sets its own gadgets' states: the events that brings are not the
  // user's.
  int32_t settingGadgets_ = 0;
  // The states the palette last showed in the extrapolation cycles: a gadget event that brings
  // the same state back is the widget echoing it, not a choice.
  int32_t shownBefore_ = 0;
  int32_t shownAfter_ = 0;
  KWKeySection* keySection_ = nullptr;
  // The workspace's filter presets the palette observes, and their two hooks. A workspace that
  // goes takes its presets along, and their hooks then let the observer go: the presets count
  // as observed only while the observer is still attached to the first hook.
  ZPChannelFilterPresets* observedPresets_ = nullptr;
  KWCHook* presetsChangedHook_ = nullptr;
  KWCHook* currentPresetHook_ = nullptr;
  ZPChannelFilterPresets* ObservedPresets() const;
};

// Refreshes the timeline's gadget (which draws the soundtrack). A null timeline is ignored.
// (Defined with the gadget.)
void RedrawTimeline(Timeline* timeline);
// Shows the route's operator in the timeline with `channels` unfolded and selected (a
// channel without a row selects the operator's row). Nothing without a timeline or channels,
// while the "Context" setting is off, while the timeline's input context is current (the
// user is working there), while tree or connection changes are pending, or when every row
// found is selected already.
void DisplayChannelsZP(ZPRouteDesc* route, const std::vector<ChannelHeader*>& channels);
void DisplayChannelsZP(ZPRouteDesc* route, const KWSTLList<const ZPChannel*>& channels);
void DisplayChannelsZP(ZPRouteDesc* route, const ZPChannel* channel);
