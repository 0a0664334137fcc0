#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/class_id.h"
#include "core/notification_manager.h"
#include "document/operator_palette.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/palette.h"

struct KWMenu;
struct KWWindow;
class ZPRouteDesc;
class ZPTool;

// Where a palette goes: one of the view manager's containers in screen mode, or a floating
// window of its own.
enum ZPPaletteContainer : int32_t {
  kPaletteFloating = 0,
  kPaletteOperatorControls = 1,
  kPaletteAdditionalControls = 2,
  kPaletteToolbar = 3,
  kPaletteFrameControls = 4,  // one per monitor
  kPaletteFilmstrip = 5,
  kPaletteWorkspaceList = 6,
  kPaletteOperatorBin = 7,
  kPaletteTimeline = 8,
  kPaletteTracker = 9,
  kPaletteInfo = 10,  // one per monitor
  kPaletteAudio = 11,
  kPaletteViewControls = 12,  // one per monitor
  kPaletteViewLut = 13,
  kPaletteQualityControls = 14,  // one per monitor
};
inline constexpr int32_t kPaletteContainerKinds = 15;

// Palette ids (GetID).
inline constexpr uint32_t kPaletteIdToolbar = 10000;
inline constexpr uint32_t kPaletteIdWorkspacePartner = 10001;
inline constexpr uint32_t kPaletteIdFrameControls = 10002;
inline constexpr uint32_t kPaletteIdFilmstrip = 10003;
inline constexpr uint32_t kPaletteIdTracker = 10004;
inline constexpr uint32_t kPaletteIdTimeline = 10005;
inline constexpr uint32_t kPaletteIdAudio = 10006;
inline constexpr uint32_t kPaletteIdViewControls = 10008;
inline constexpr uint32_t kPaletteIdQualityControls = 10009;
inline constexpr uint32_t kPaletteIdWorkspaceList = 10010;
inline constexpr uint32_t kPaletteIdOperatorBin = 10011;
inline constexpr uint32_t kPaletteIdViewLut = 10012;
inline constexpr uint32_t kPaletteIdFavorites = 10013;
inline constexpr uint32_t kPaletteIdInfo = 10014;

// A palette's placement: five 32-bit words, copied by value.
struct ZPViewPalettePlacement {
  ZPViewPalettePlacement() = default;
  ZPViewPalettePlacement(int32_t kind, int32_t position, uint32_t partner, int32_t group,
                         int32_t reserved)
      : kind(kind), position(position), partner(partner), group(group), reserved(reserved) {}
  bool operator==(const ZPViewPalettePlacement&) const = default;

  int32_t kind = kPaletteFloating;  // ZPPaletteContainer
  // The window's position code (floating), or the tab's position within a group.
  int32_t position = 0;
  // The id of the palette this one groups with (screen mode) or opens next to; 0 none.
  uint32_t partner = 0;
  // Floating: palettes with the same non-zero key open in one platform group.
  int32_t group = 0;
  int32_t reserved = 0;
};
static_assert(sizeof(ZPViewPalettePlacement) == 20, "five 32-bit words");

// Option flags of a view palette.
inline constexpr uint32_t kVPOpen = 0x1;
inline constexpr uint32_t kVPDialogKind = 0x2;  // window kind 3 instead of 4
inline constexpr uint32_t kVPFrameA = 0x4;
inline constexpr uint32_t kVPFrameB = 0x8;
inline constexpr uint32_t kVPFixedWidth = 0x10;
inline constexpr uint32_t kVPFixedHeight = 0x20;
inline constexpr uint32_t kVPStayOnTop = 0x40;  // window flag 0x10000
inline constexpr uint32_t kVPNoClose = 0x80;    // clears description item 264
inline constexpr uint32_t kVPUIBuilt = 0x2000;
inline constexpr uint32_t kVPBlocked = 0x4000;
inline constexpr uint32_t kVPVisibleBound = 0x8000;

// String ids of the Window menu texts and of a group's title.
inline constexpr uint32_t kStrPaletteMenuHide = 5148;
inline constexpr uint32_t kStrPaletteMenuShow = 5149;
inline constexpr uint32_t kStrOperatorControlsTitle = 5169;
// The view manager's command that toggles the palette of a Window-menu item.
inline constexpr uint32_t kTogglePaletteCommand = 38;

// What the window description depends on; DescribeWindowZP turns it into the tag list of
// DisplayPaletteKW.
struct ZPWindowDescription {
  uint32_t options = 0;
  int32_t fixedWidth = 0;
  int32_t fixedHeight = 0;
  int32_t minWidth = 0;
  int32_t minHeight = 0;
  bool screenMode = false;
  ZPViewPalettePlacement placement;        // as Show chose it
  ZPViewPalettePlacement windowPlacement;  // GetWindowPlacement
  KWWindow* container = nullptr;
  KWPalette* partnerWindow = nullptr;  // floating: the partner's open window
  KWPalette* joinGroup = nullptr;      // floating: the group of a palette with the same key
  uint32_t id = 0;
  int32_t operatorControlsDigit = 0;
  bool freshPlacement = false;
};
// The description's items in their fixed order (items that do not apply carry TAG_IGNORE),
// ended by TAG_DONE; `windowName` receives the text item 284 points to.
std::vector<TagItem> DescribeWindowZP(const ZPWindowDescription& in, std::string* windowName);

// The base of every palette window: a platform palette, a notification receiver blocked while
// hidden, and a class whose settings hold the "Visible" flag. It keeps a copy of the route of
// the operator it edits, knows where it opens, groups with partners into one tabbed window,
// and lists itself in the Window menu.
//
// Main thread only.
class ZPViewPalette : public KWCPalette,
                      public ZPNotificationHandler,
                      public ZPClassInfo,
                      public ZPOperatorPalette {
 public:
  // The list operators keep their palettes in.
  using vpList = ZPViewPaletteList;

  ZPViewPalette(ZPRouteDesc* route, uint32_t nameId, int32_t priority);
  ~ZPViewPalette() override;

  // The palette's slots of the platform class.
  void Refresh() override;
  void BuildUI(int32_t x, int32_t y) override;
  void UpdateUI() override;
  int32_t EventHandler(KWPaletteEvent* event) override;
  int32_t OnSetup(KWPaletteEvent* event) override;
  int32_t OnCleanUp(KWPaletteEvent* event) override;
  int32_t OnTabActivate(KWPaletteEvent* event) override;
  int32_t OnTabDeactivate(KWPaletteEvent* event) override;
  int32_t OnAskClose(KWPaletteEvent* event) override;

  // The palette's own.
  const char* GetName() const override = 0;
  uint32_t GetID() const override { return 0; }
  virtual ZPViewPalettePlacement GetScreenPlacement() const { return {}; }
  virtual ZPViewPalettePlacement GetWindowPlacement() const { return {}; }
  virtual void DestroyUI() {}

  uint32_t SuperClassID() const override { return 5; }

  // Binds "Visible" once (default 1; 0 for the filmstrip and the favourites).
  void Init();
  // Opens the palette where its placement says; `force` opens it even when the user closed it.
  void Show(int32_t force) override;
  // Closes it (inside a group: hides its tab) and blocks its notifications; `clearVisible`
  // keeps it closed until forced open.
  void Hide(int32_t clearVisible) override;
  int32_t GetPlacementKind() const override { return GetPlacement().kind; }
  bool IsVisible() const { return (options_ & kVPOpen) != 0; }
  int32_t UserVisible();
  int32_t IsInWindow() const;
  ZPViewPalettePlacement GetPlacement() const;
  void ForceFloater(int32_t force, int32_t freshPlacement);
  void BringToFront();
  void Make_MenuItem();
  void Update_MenuItem();
  void Cleanup_MenuItem();
  // The text of the Window-menu item (at most 79 bytes).
  std::string MenuText() const;
  void ResetRouteDesc(ZPRouteDesc* route);
  void AddTool(ZPTool* tool, uint32_t id, uint32_t iconId, uint32_t tooltipId, uint32_t flags);
  void DeleteTool(ZPTool* tool);

  // The palettes sharing one tabbed window with this one, this one first; empty when there is
  // no group (outside screen mode, outside a vpList, or alone).
  std::vector<ZPViewPalette*> CollectGroupedPalettes() const;
  // The digit of the "OperatorControls" window name: the other palettes of the same vpList in
  // the operator controls without partner.
  int32_t OperatorControlsDigit() const;
  // The description Show would pass for a window opened now.
  ZPWindowDescription WindowDescription() const;

  ZPRouteDesc* GetRoute() const { return route_.get(); }
  uint32_t GetOptions() const { return options_; }
  int32_t* GetVisibleValue() const { return visible_; }
  KWMenu* GetMenuItem() const { return menuItem_; }
  int32_t GetForceFloater() const { return forceFloater_; }

 protected:
  uint32_t options_ = 0;
  int32_t fixedWidth_ = 0;
  int32_t fixedHeight_ = 0;
  int32_t minWidth_ = 0;
  int32_t minHeight_ = 0;
  int32_t copied_[2] = {0, 0};

 private:
  virtual void NotifyRouteDescReset() {}
  // Builds this palette's platform palette; false when the platform gave none.
  bool BuildUpPalette();
  void ReleaseBlock();
  void Block();
  KWWindow* ContainerFor(const ZPViewPalettePlacement& placement) const;
  void ActivateInContainer();

  std::unique_ptr<ZPRouteDesc> route_;
  KWMenu* menuItem_ = nullptr;
  int32_t* visible_ = nullptr;
  // "Visible" when no settings database exists (tests without an application).
  int32_t visibleFallback_ = 1;
  KWPalette* building_ = nullptr;
  int32_t forceFloater_ = 0;
  int32_t freshPlacement_ = 0;
};

// A palette that can sit in the operator-controls container beside an operator's own
// palettes (timeline, tracker, bins, audio, view LUT) and decides whether additional-controls
// palettes may show meanwhile.
class ZPComponentPalette : public ZPViewPalette {
 public:
  ZPComponentPalette(ZPRouteDesc* route, uint32_t nameId, int32_t priority);
  ~ZPComponentPalette() override;

  // 0 rules additional-controls palettes out while this palette is in front.
  virtual int32_t CanShowAdditionalControls() = 0;

  KWWindow* GetContainerWindow() const { return containerWindow_; }
  void SetContainerWindow(KWWindow* window) { containerWindow_ = window; }

 protected:
  // The view manager's operator-controls container (kind 1), or null.
  KWWindow* GetOperatorControlsWindow() const;
  // The usual answer: 1 floating; 0 in the operator controls in front of its group.
  int32_t DefaultCanShowAdditionalControls() const;

 private:
  KWWindow* containerWindow_ = nullptr;
};
