/*
 * Gives palettes their common life cycle: building the window, docking or floating it, grouping it
 * in tabs, hiding it, and keeping its menu item and stored visibility in step. Show is the main
 * path. It either reveals an existing window or builds one, gathers the facts in
 * WindowDescription, and lets DescribeWindowZP turn them into platform tags. The flags in options_
 * record what is open, built, blocked and bound, and several methods rely on them being changed
 * before the menu text or the window is touched. Init must come before any use of visible_.
 */
#include "palettes/view_palette.h"

#include <algorithm>

#include "core/data_base.h"
#include "core/persistent.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kw/menu.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/assert_fail.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "viewer/tool.h"
#include "viewer/tool_manager.h"
#include "viewer/view_manager.h"

namespace {

// These kinds can have a separate palette on each monitor, so ContainerFor has to find which
// monitor a given palette belongs to.
bool IsPerMonitorKind(int32_t kind) {
  return kind == kPaletteFrameControls || kind == kPaletteInfo || kind == kPaletteViewControls ||
         kind == kPaletteQualityControls;
}

// The tracker, timeline and audio palettes sit in the operator controls without being an
// operator's own controls.
bool IsComponentId(uint32_t id) { return id >= kPaletteIdTracker && id <= kPaletteIdAudio; }

ZPViewManager* Views() { return GetHostServicesZP() ? ViewManagerZP() : nullptr; }

bool ScreenMode() {
  ZPViewManager* views = Views();
  return views != nullptr && views->GetScreenMode();
}

bool HostHasUserInterface() {
  ZPHostServices* host = GetHostServicesZP();
  return host != nullptr && host->GetUserInterface() != 0;
}

int32_t IconStyle(uint32_t id) {
  switch (id) {
    case kPaletteIdToolbar:
    case kPaletteIdViewLut: return 1;
    case kPaletteIdTracker: return 2;
    case kPaletteIdAudio: return 3;
    case kPaletteIdOperatorBin: return 4;
    case kPaletteIdTimeline: return 5;
    default: return 0;
  }
}

TagItem Tag(uint32_t tag, uintptr_t data) { return TagItem{tag, data}; }
TagItem Ignore() { return TagItem{TAG_IGNORE, 0}; }

}  // namespace

// Works from the description alone and reads no palette or manager state. The list has 15 entries
// in every case, since an unused setting becomes an ignored tag instead of being left out. The
// window name goes back through windowName because its tag can't point at a string that ends with
// this function.
std::vector<TagItem> DescribeWindowZP(const ZPWindowDescription& in, std::string* windowName) {
  const uint32_t options = in.options;
  const bool docked = in.screenMode && in.container != nullptr;
  uint32_t flags = 0x41000;
  // The two frame options together are a case of their own, not the sum of the single ones: both
  // give 0x41008, the first alone 0x41010 and the second alone 0x41020.
  if ((options & kVPFrameA) && (options & kVPFrameB))
    flags |= 0x8;
  else if (options & kVPFrameA)
    flags |= 0x10;
  else if (options & kVPFrameB)
    flags |= 0x20;
  if (in.screenMode && in.placement.kind != kPaletteFloating)
    flags |= kKWWindowDocked;
  if (options & kVPStayOnTop)
    flags |= kKWWindowStayOnTop;

  std::string name;
  // The digit is added to the character '0', so it must lie in 0 to 9; OperatorControlsDigit caps
  // it for that reason. A digit of 2 gives "OperatorControls2".
  if (in.placement.kind == kPaletteOperatorControls && !IsComponentId(in.id))
    name = "OperatorControls" + std::string(1, static_cast<char>('0' + in.operatorControlsDigit));
  else if (in.id == kPaletteIdWorkspaceList)
    name = "Workspace";
  if (windowName != nullptr)
    *windowName = name;

  std::vector<TagItem> tags;
  tags.push_back(Tag(kKWDescKind, (options & kVPDialogKind) ? 3 : 4));
  tags.push_back(Tag(kKWDescFlags, flags));
  tags.push_back((options & kVPFixedWidth) ? Tag(kKWDescFixedWidth, static_cast<uintptr_t>(
                                                                        in.fixedWidth))
                                           : Ignore());
  tags.push_back((options & kVPFixedHeight) ? Tag(kKWDescFixedHeight, static_cast<uintptr_t>(
                                                                          in.fixedHeight))
                                            : Ignore());
  tags.push_back(in.minWidth != 0 ? Tag(kKWDescMinWidth, static_cast<uintptr_t>(in.minWidth))
                                  : Ignore());
  tags.push_back(in.minHeight != 0 ? Tag(kKWDescMinHeight, static_cast<uintptr_t>(in.minHeight))
                                   : Ignore());
  // Each branch adds exactly three entries. Screen mode uses a container, an open palette of the
  // same group comes next, and only a palette with neither is positioned by its own placement and
  // partner.
  if (in.screenMode) {
    tags.push_back(docked ? Tag(kKWDescContainer, reinterpret_cast<uintptr_t>(in.container))
                          : Ignore());
    tags.push_back(Tag(kKWDescPosition, docked ? kKWPosContainer : kKWPosCentre));
    tags.push_back(Ignore());
  } else if (in.joinGroup != nullptr) {
    // A palette of the same group key is open: this one opens in its group.
    tags.push_back(Tag(kKWDescJoinGroup, reinterpret_cast<uintptr_t>(in.joinGroup)));
    tags.push_back(Ignore());
    tags.push_back(Ignore());
  } else {
    tags.push_back(Ignore());
    tags.push_back(Tag(kKWDescPosition, static_cast<uintptr_t>(in.windowPlacement.position)));
    tags.push_back(in.partnerWindow != nullptr
                       ? Tag(kKWDescPartner, reinterpret_cast<uintptr_t>(in.partnerWindow))
                       : Ignore());
  }
  tags.push_back(name.empty() ? Ignore() : Tag(kKWDescWindowName, 0));
  // Further operator controls, those with a digit above 0, can't be closed from their window, and
  // below they always ask for a fresh placement. The first one, with digit 0, follows its options.
  const bool closable = !(options & kVPNoClose) && in.operatorControlsDigit <= 0;
  tags.push_back(Tag(kKWDescClosable, closable ? 1 : 0));
  tags.push_back(Tag(kKWDescIconStyle, static_cast<uintptr_t>(IconStyle(in.id))));
  tags.push_back(in.freshPlacement || in.operatorControlsDigit > 0
                     ? Tag(kKWDescFreshPlacement, 0)
                     : Ignore());
  tags.push_back(Tag(kKWDescVersion, 2));
  tags.push_back(TagItem{TAG_DONE, 0});
  return tags;
}

ZPViewPalette::ZPViewPalette(ZPRouteDesc* route, uint32_t nameId, int32_t priority)
    : KWCPalette(KWCApplication::GetApplication(), nameId),
      ZPNotificationHandler(route && route->GetOperator()
                                ? route->GetOperator()->GetOperatorDesc()
                                : nullptr,
                            priority) {
  ResetRouteDesc(route);
}

ZPViewPalette::~ZPViewPalette() {
  // The list lets go of this object first, so that no search through it can find a palette that is
  // being destroyed.
  if (ZPViewPaletteList* list = GetVPList())
    list->Remove(this);
  Cleanup_MenuItem();
  if (KWPalette* window = GetPalette()) {
    // The window forgets this object first, so that closing it calls nothing here.
    window->user = nullptr;
    SetPalette(nullptr);
    ClosePaletteKW(window);
  }
}

void ZPViewPalette::Refresh() { UpdateUI(); }
void ZPViewPalette::BuildUI(int32_t, int32_t) {}
void ZPViewPalette::UpdateUI() {}
int32_t ZPViewPalette::EventHandler(KWPaletteEvent*) { return 0; }

int32_t ZPViewPalette::OnSetup(KWPaletteEvent* event) {
  // The flag changes before the menu item because MenuText reads it to choose between the show and
  // hide wording. OnCleanUp keeps the same order.
  options_ |= kVPOpen;
  Update_MenuItem();
  return KWCPalette::OnSetup(event);
}

int32_t ZPViewPalette::OnCleanUp(KWPaletteEvent* event) {
  // DestroyUI runs only while the controls count as built. Hide clears that flag before it closes
  // a window, so a clean-up that follows does not destroy them twice.
  if (options_ & kVPUIBuilt)
    DestroyUI();
  options_ &= ~(kVPOpen | kVPUIBuilt);
  Update_MenuItem();
  return KWCPalette::OnCleanUp(event);
}

int32_t ZPViewPalette::OnTabActivate(KWPaletteEvent* event) {
  ZPViewManager* views = Views();
  // Tabs matter to the additional controls only in screen mode, and not while the manager is
  // itself switching palettes. In those cases the base class is not called either.
  if (views == nullptr || !views->GetScreenMode() || views->IsSwitchingPalettes())
    return 0;
  UpdateUI();
  const uint32_t id = GetID();
  const bool ownControls = id != kPaletteIdTracker && id != kPaletteIdTimeline &&
                           id != kPaletteIdAudio && id != kPaletteIdOperatorBin &&
                           id != kPaletteIdViewLut && id != kPaletteIdFavorites;
  if (GetPlacement().kind == kPaletteOperatorControls && ownControls)
    views->ShowAdditionalControlsPalettes(this);
  return KWCPalette::OnTabActivate(event);
}

int32_t ZPViewPalette::OnTabDeactivate(KWPaletteEvent* event) {
  ZPViewManager* views = Views();
  if (views == nullptr || !views->GetScreenMode() || views->IsSwitchingPalettes())
    return 0;
  if (GetPlacement().kind == kPaletteOperatorControls)
    views->HideAdditionalControlsPalettes();
  return KWCPalette::OnTabDeactivate(event);
}

int32_t ZPViewPalette::OnAskClose(KWPaletteEvent* event) {
  // A palette the user closed stays closed until it is opened from its menu item.
  Init();
  *visible_ = 0;
  return KWCPalette::OnAskClose(event);
}

// Binds visible_ on the first call and returns at once on later ones. The methods here that use
// *visible_ call this first. The setting starts as 1, except for the filmstrip and favorites,
// which start hidden. Without an application database it lives in the object and is not stored.
void ZPViewPalette::Init() {
  if (options_ & kVPVisibleBound)
    return;
  const uint32_t id = GetID();
  const int32_t initial = (id == kPaletteIdFilmstrip || id == kPaletteIdFavorites) ? 0 : 1;
  if (ZPDataBase::GetApplicationDataBase() != nullptr) {
    ZPPersistent<int> visible;
    visible.Init(this, "Visible", initial, 0, nullptr);
    visible_ = visible.Get();
  } else {
    visibleFallback_ = initial;
    visible_ = &visibleFallback_;
  }
  options_ |= kVPVisibleBound;
}

ZPViewPalettePlacement ZPViewPalette::GetPlacement() const {
  return forceFloater_ ? GetWindowPlacement() : GetScreenPlacement();
}

// An open window is judged by its real state, using the group's flags when it is a tab. Without a
// window the answer is a forecast from the placement it would get in the present mode.
int32_t ZPViewPalette::IsInWindow() const {
  if (KWPalette* window = GetPalette()) {
    const KWPalette* top = window->group ? window->group : window;
    return (top->windowFlags & kKWWindowDocked) ? 0 : 1;
  }
  if (ScreenMode())
    return GetPlacement().kind == kPaletteFloating ? 1 : 0;
  return GetWindowPlacement().kind == kPaletteFloating ? 1 : 0;
}

int32_t ZPViewPalette::UserVisible() {
  Init();
  ZPViewManager* views = Views();
  // Hiding all palettes affects only the docked ones and leaves *visible_ unchanged, so the user's
  // own choice returns when the manager stops hiding them.
  if (views != nullptr && views->GetHidePalettes() && IsInWindow() == 0)
    return 0;
  return *visible_;
}

// Finds the palettes that share a tab group with this one, itself first. A group of one comes back
// as an empty list, so callers need only test for empty.
std::vector<ZPViewPalette*> ZPViewPalette::CollectGroupedPalettes() const {
  const ZPViewPaletteList* list = GetVPList();
  if (!ScreenMode() || list == nullptr)
    return {};
  std::vector<ZPViewPalette*> group{const_cast<ZPViewPalette*>(this)};
  const ZPViewPalettePlacement own = GetPlacement();
  bool added = true;
  // Repeats until a pass adds nothing, because a candidate may join only through one found later.
  // If C names B as partner, B names this palette and the list holds C before B, the first pass
  // takes B, the second takes C and the third ends the search.
  while (added) {
    added = false;
    for (ZPOperatorPalette* entry : *list) {
      auto* candidate = dynamic_cast<ZPViewPalette*>(entry);
      if (candidate == nullptr ||
          std::find(group.begin(), group.end(), candidate) != group.end())
        continue;
      const ZPViewPalettePlacement theirs = candidate->GetPlacement();
      if (theirs.kind != own.kind)
        continue;
      bool joins = own.partner != 0 && own.partner == candidate->GetID();
      if (!joins && theirs.partner != 0)
        joins = std::any_of(group.begin(), group.end(), [&](const ZPViewPalette* member) {
          return member->GetID() == theirs.partner;
        });
      if (joins) {
        group.push_back(candidate);
        added = true;
      }
    }
  }
  if (group.size() < 2)
    return {};
  return group;
}

// Counts the other operator controls that have no partner, whether or not they are open. With two
// others the digit is 2; with twelve it is 9, as the window name has room for a single digit.
int32_t ZPViewPalette::OperatorControlsDigit() const {
  const ZPViewPaletteList* list = GetVPList();
  if (list == nullptr)
    return 0;
  int32_t count = 0;
  for (ZPOperatorPalette* entry : *list) {
    auto* other = dynamic_cast<ZPViewPalette*>(entry);
    if (other == nullptr || other == this)
      continue;
    const ZPViewPalettePlacement placement = other->GetPlacement();
    if (placement.kind == kPaletteOperatorControls && placement.partner == 0 &&
        !IsComponentId(other->GetID()))
      ++count;
  }
  return std::min(count, 9);
}

KWWindow* ZPViewPalette::ContainerFor(const ZPViewPalettePlacement& placement) const {
  ZPViewManager* views = Views();
  const int32_t kind = placement.kind;
  // Kinds outside 1 to kPaletteQualityControls have no container, so a floating or unknown kind
  // must not reach the manager's lookup.
  if (views == nullptr || kind < 1 || kind > kPaletteQualityControls)
    return nullptr;
  // A shared palette sits on whichever monitor's layout carries its kind.
  if (!IsPerMonitorKind(kind)) {
    for (int32_t monitor = 0; monitor < ZPViewManager::kMonitors; ++monitor)
      if (KWWindow* window = views->GetContainer(kind, monitor))
        return window;
    return nullptr;
  }
  // The manager's own record of which palette stands on which monitor decides. A palette it has
  // not registered yet falls back to the first monitor.
  for (int32_t monitor = 0; monitor < ZPViewManager::kMonitors; ++monitor)
    if (views->GetMonitorPalette(kind, monitor) == this)
      return views->GetContainer(kind, monitor);
  return views->GetContainer(kind, 0);
}

ZPWindowDescription ZPViewPalette::WindowDescription() const {
  ZPWindowDescription in;
  in.options = options_;
  in.fixedWidth = fixedWidth_;
  in.fixedHeight = fixedHeight_;
  in.minWidth = minWidth_;
  in.minHeight = minHeight_;
  in.screenMode = ScreenMode();
  in.windowPlacement = GetWindowPlacement();
  in.placement = in.screenMode ? GetPlacement() : in.windowPlacement;
  in.container = in.screenMode ? ContainerFor(in.placement) : nullptr;
  in.id = GetID();
  // The digit stays at its default for all other palettes, and a digit above 0 changes the name,
  // the closing and the placement in DescribeWindowZP.
  if (in.placement.kind == kPaletteOperatorControls && !IsComponentId(in.id))
    in.operatorControlsDigit = OperatorControlsDigit();
  in.freshPlacement = freshPlacement_ != 0;
  if (!in.screenMode) {
    // Floating: a palette of the same group key that is open takes this one into its group;
    // otherwise the partner's window, when open, is where this one opens next to.
    if (in.windowPlacement.group != 0 && GetVPList() != nullptr)
      for (ZPOperatorPalette* entry : *GetVPList()) {
        auto* other = dynamic_cast<ZPViewPalette*>(entry);
        if (other == nullptr || other == this || other->GetPalette() == nullptr ||
            other->GetWindowPlacement().group != in.windowPlacement.group)
          continue;
        KWPalette* window = other->GetPalette();
        in.joinGroup = window->group ? window->group : window;
        break;
      }
    if (in.windowPlacement.partner != 0) {
      // A match overwrites an earlier one, so the last open partner in the list wins. The
      // manager's host palettes are searched only when the list had none.
      auto open = [&](ZPViewPalette* other) {
        if (other != nullptr && other != this && other->GetID() == in.windowPlacement.partner &&
            other->GetPalette() != nullptr)
          in.partnerWindow = other->GetPalette();
      };
      if (GetVPList() != nullptr)
        for (ZPOperatorPalette* entry : *GetVPList())
          open(dynamic_cast<ZPViewPalette*>(entry));
      if (in.partnerWindow == nullptr && Views() != nullptr)
        for (ZPViewPalette* host : Views()->GetHostPalettes())
          open(host);
    }
  }
  return in;
}

// A blocked palette is left out of notifications while it is out of sight. The flag makes repeated
// calls harmless and tells ReleaseBlock that the exclusion was set here.
void ZPViewPalette::Block() {
  if (options_ & kVPBlocked)
    return;
  SetNotifyExclusion();
  options_ |= kVPBlocked;
}

void ZPViewPalette::ReleaseBlock() {
  if (!(options_ & kVPBlocked))
    return;
  // The exclusion may have been lifted by other means meanwhile, so it is checked before clearing.
  // A palette that was never blocked returned above and keeps any exclusion it has.
  if (IsNotifyExcluded())
    ClearNotifyExclusion();
  options_ &= ~kVPBlocked;
}

void ZPViewPalette::ActivateInContainer() {
  KWPalette* window = GetPalette();
  if (window == nullptr)
    return;
  ActivatePaletteKW(window->group ? window->group : window);
}

// Builds the controls into a platform palette and ties its events to this object. An explicit
// palette is opened here before BuildUI runs; otherwise BuildUI either leaves one under
// construction, which is ended here, or the current one is taken. False means the platform refused
// to start one, and kVPUIBuilt is set only on success.
bool ZPViewPalette::BuildUpPalette() {
  if (GetExplicitPalette()) {
    building_ = InitPaletteKW(GetName(), nullptr);
    if (building_ == nullptr)
      return false;
  }
  BuildUI(0, 0);
  KWPalette* palette = nullptr;
  if (GetExplicitPalette())
    palette = EndPaletteKW(0, nullptr, nullptr);
  else
    palette = BuildingPaletteKW() ? EndPaletteKW(0, nullptr, nullptr) : GetCurrentPaletteKW();
  building_ = nullptr;
  if (palette == nullptr)
    throw KWAssertFail(__FILE__, __LINE__, "the platform gave no palette to build into");
  palette->user = this;
  palette->routine = &KWCPalette::RoutineCallback;
  palette->name = GetName();
  SetPalette(palette);
  options_ |= kVPUIBuilt;
  return true;
}

// Without force, a palette the user closed stays closed. With force it opens, and the stored
// setting becomes 1 again. That setting is written after the check for a user interface, so a host
// without one does not alter it.
void ZPViewPalette::Show(int32_t force) {
  Init();
  if (*visible_ == 0 && force == 0)
    return;
  if (!HostHasUserInterface())
    return;
  *visible_ = 1;

  ZPViewManager* views = Views();
  const bool screen = ScreenMode();
  const ZPViewPalettePlacement placement = screen ? GetPlacement() : GetWindowPlacement();
  KWWindow* container = screen ? ContainerFor(placement) : nullptr;
  KWPalette* window = GetPalette();
  const bool floatingAlone = window != nullptr && window->group == nullptr &&
                             (window->windowFlags & kKWWindowDocked) == 0;
  // A docked palette whose container does not exist has nowhere to go. A window already floating
  // on its own is the exception and continues to the branch that activates it.
  if (screen && placement.kind != kPaletteFloating && container == nullptr && !floatingAlone)
    return;
  if (placement.kind == kPaletteAdditionalControls && views != nullptr &&
      views->AnyComponentPaletteActive())
    return;
  const bool operatorControls =
      placement.kind == kPaletteOperatorControls && !IsComponentId(GetID());

  if (window != nullptr) {
    KWPalette* top = window->group ? window->group : window;
    // The container's list and the window's pointer must agree, so the window leaves the old list
    // before it enters the new one. For a tab, the whole group moves.
    if (top->container != container) {
      if (top->container != nullptr)
        std::erase(top->container->palettes, top);
      if (container != nullptr)
        container->palettes.push_back(top);
      top->container = container;
    }
    if (window->group != nullptr) {
      // A hidden tab was blocked and may show old values, so its controls are updated before it
      // becomes visible. ReleaseBlock then lets notifications through again.
      if (window->tabHidden) {
        ActivatePaletteKW(window);
        UpdateUI();
        PaletteVisibleKW(window, 1);
      }
    } else {
      ActivatePaletteKW(window);
    }
    ReleaseBlock();
    if (operatorControls)
      ActivateInContainer();
    return;
  }

  const std::vector<ZPViewPalette*> partners = CollectGroupedPalettes();
  KWPalette* group = nullptr;
  if (!partners.empty()) {
    // The group is opened before its tabs are built, so that they are made inside it. From here
    // on, each exit has to end and close it, which is what abandonGroup is for.
    group = InitPaletteKW(GetName(), nullptr);
    if (group == nullptr)
      return;
    group->isGroup = true;
  }
  auto abandonGroup = [&] {
    if (group != nullptr) {
      EndPaletteKW(0x605, nullptr, nullptr);
      ClosePaletteKW(group);
    }
  };
  if (!BuildUpPalette()) {
    abandonGroup();
    return;
  }
  window = GetPalette();
  window->title = GetName();

  if (group != nullptr) {
    window->tabPosition = placement.position;
    for (ZPViewPalette* partner : partners) {
      // Partners that are already open keep their windows. The others are built hidden and
      // blocked, and each one's own Show later reveals its tab. One that fails to build is skipped
      // without giving up the group.
      if (partner == this || partner->GetPalette() != nullptr)
        continue;
      if (!partner->BuildUpPalette())
        continue;
      KWPalette* member = partner->GetPalette();
      member->title = partner->GetName();
      member->tabPosition = partner->GetPlacement().position;
      PaletteVisibleKW(member, 0);
      partner->UpdateUI();
      partner->Block();
    }
    // Linking waits until all tabs exist, because a palette may name a partner that comes after it
    // in the list.
    for (ZPViewPalette* member : partners) {
      KWPalette* tab = member->GetPalette();
      const uint32_t partnerId = member->GetPlacement().partner;
      if (tab == nullptr || partnerId == 0)
        continue;
      for (ZPViewPalette* other : partners)
        if (other != member && other->GetID() == partnerId && other->GetPalette() != nullptr)
          LinkPaletteTabKW(tab, other->GetPalette());
    }
    const char* title = GetName();
    std::string groupTitle = title ? title : "";
    if (groupTitle.empty() && placement.kind == kPaletteOperatorControls) {
      const char* text = GetStringKW(static_cast<int32_t>(kStrOperatorControlsTitle));
      groupTitle = text ? text : "";
    }
    EndPaletteKW(0x605, groupTitle.c_str(), nullptr);
    group->title = groupTitle;
  }

  std::string windowName;
  const ZPWindowDescription description = WindowDescription();
  std::vector<TagItem> tags = DescribeWindowZP(description, &windowName);
  // The name tag was left empty by DescribeWindowZP and is filled here, where windowName lives
  // until after DisplayPaletteKW has read the tags.
  for (TagItem& tag : tags)
    if (tag.ti_Tag == kKWDescWindowName)
      tag.ti_Data = reinterpret_cast<uintptr_t>(windowName.c_str());
  // A fresh placement applies to one opening only, so it is cleared once the description has
  // captured it.
  freshPlacement_ = 0;

  // The controls are brought up to date before the window is displayed, so it does not first
  // appear with default values.
  PushCurrentPaletteKW(window);
  UpdateUI();
  PopCurrentPaletteKW();
  SetCurrentPaletteKW(group ? group : window);
  DisplayPaletteKW(group ? group : window, tags.data());
  ReleaseBlock();
  if (operatorControls)
    ActivateInContainer();
}

void ZPViewPalette::Hide(int32_t clearVisible) {
  Init();
  if (clearVisible)
    *visible_ = 0;
  // Blocked even when there is no window, so that the state is the same whichever way the palette
  // is hidden. With clearVisible at 0 the stored setting survives, and a later Show without force
  // can reopen it.
  Block();
  KWPalette* window = GetPalette();
  if (window == nullptr) {
    Update_MenuItem();
    return;
  }
  if (KWPalette* group = window->group) {
    PaletteVisibleKW(window, 0);
    // A group closes only when its last visible tab is hidden; until then the other tabs keep it
    // open.
    const bool allHidden = std::all_of(group->members.begin(), group->members.end(),
                                       [](const KWPalette* member) { return member->tabHidden; });
    if (allHidden)
      ClosePaletteKW(group);
  } else {
    SetCurrentPaletteKW(window);
    if (options_ & kVPUIBuilt)
      DestroyUI();
    // Cleared before the window closes, so that OnCleanUp finds nothing left to destroy.
    options_ &= ~kVPUIBuilt;
    ClosePaletteKW(window);
  }
  ZPViewManager* views = Views();
  // The panes of the filmstrip's monitor are laid out again only when it was really turned off,
  // not when it is hidden for a while with its setting still at 1.
  if (GetID() == kPaletteIdFilmstrip && *visible_ == 0 && views != nullptr &&
      views->HasFilmstrip())
    views->SetupPanes(0, views->GetFilmstripMonitor());
}

// Takes effect when the palette is next shown. The forced floating lasts until it is changed here,
// while freshPlacement is used up by one opening.
void ZPViewPalette::ForceFloater(int32_t force, int32_t freshPlacement) {
  forceFloater_ = force;
  freshPlacement_ = freshPlacement;
}

void ZPViewPalette::BringToFront() {
  KWPalette* window = GetPalette();
  if (window == nullptr)
    return;
  ActivatePaletteKW(window->group ? window->group : window);
}

std::string ZPViewPalette::MenuText() const {
  const char* prefix =
      GetStringKW(static_cast<int32_t>((options_ & kVPOpen) ? kStrPaletteMenuHide
                                                             : kStrPaletteMenuShow));
  std::string text = prefix ? prefix : "";
  const char* name = GetName();
  text += name ? name : "";
  // The menu text has room for 79 bytes; a longer one is cut at a character boundary.
  if (text.size() > 79) {
    size_t cut = 79;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to where that
    // character starts. With 78 plain letters and a two-byte character, byte 79 is a continuation;
    // the cut becomes 78 and the character is dropped whole.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      --cut;
    text.resize(cut);
  }
  return text;
}

void ZPViewPalette::Make_MenuItem() {
  if (menuItem_ != nullptr)
    return;
  const std::string text = MenuText();
  // The pointer is stored as a ZPViewPalette address, so whoever reads it back must convert it to
  // that same type. The class has more than one base, and a pointer to another base may differ.
  const TagItem tags[] = {
      {kKWMenuTagPosition, 0},
      {kKWMenuTagMenu, static_cast<uintptr_t>(kKWWindowMenuID)},
      {kKWMenuTagUserData, reinterpret_cast<uintptr_t>(static_cast<ZPViewPalette*>(this))},
      {TAG_DONE, 0}};
  menuItem_ = InsertMenuItemKW(nullptr, text.c_str(), kTogglePaletteCommand, tags);
}

void ZPViewPalette::Update_MenuItem() {
  if (menuItem_ == nullptr)
    return;
  // The platform may have removed the item from the menu bar already. The pointer is then only
  // forgotten, and a later Make_MenuItem can create a new one.
  if (!MenuInBarKW(menuItem_)) {
    menuItem_ = nullptr;
    return;
  }
  SetMenuTextKW(menuItem_, MenuText().c_str());
}

void ZPViewPalette::Cleanup_MenuItem() {
  if (menuItem_ == nullptr)
    return;
  if (MenuInBarKW(menuItem_))
    DeleteMenuItemKW(menuItem_);
  menuItem_ = nullptr;
}

// Keeps a copy of the route, so the caller's object need not outlive the call. The old copy is
// released first, so the argument must not be the one held in route_. A null route, or one without
// an operator, leaves the notification owner as it was.
void ZPViewPalette::ResetRouteDesc(ZPRouteDesc* route) {
  route_.reset();
  if (route != nullptr) {
    route_.reset(route->Copy());
    if (ZPOperator* op = route->GetOperator())
      SetNotificationOwner(op->GetOperatorDesc());
  }
  NotifyRouteDescReset();
}

void ZPViewPalette::AddTool(ZPTool* tool, uint32_t id, uint32_t iconId, uint32_t tooltipId,
                            uint32_t flags) {
  if (tool == nullptr)
    return;
  // The ownership flag goes on before the manager sees the tool, and is set even when there is no
  // manager to add it to.
  tool->SetToolFlags(tool->GetToolFlags() | kToolOwnedByPalette);
  if (ZPToolManager* tools = GetHostServicesZP() ? ToolManagerZP() : nullptr)
    tools->AddTool(tool, id, iconId, tooltipId, flags);
}

void ZPViewPalette::DeleteTool(ZPTool* tool) {
  if (ZPToolManager* tools = GetHostServicesZP() ? ToolManagerZP() : nullptr)
    tools->DeleteTool(tool);
}

ZPComponentPalette::ZPComponentPalette(ZPRouteDesc* route, uint32_t nameId, int32_t priority)
    : ZPViewPalette(route, nameId, priority) {}

ZPComponentPalette::~ZPComponentPalette() = default;

KWWindow* ZPComponentPalette::GetOperatorControlsWindow() const {
  ZPViewManager* views = Views();
  return views != nullptr ? views->GetOperatorControlsWindow() : nullptr;
}

// Answers 0 only for a palette that is docked in the operator controls' window and in front there.
// A missing window, a floating one or a different container all give 1.
int32_t ZPComponentPalette::DefaultCanShowAdditionalControls() const {
  KWPalette* window = GetPalette();
  if (window == nullptr || IsInWindow())
    return 1;
  // The null test matters because GetOperatorControlsWindow is also null without a view manager,
  // and two nulls would otherwise count as the same window.
  if (containerWindow_ == nullptr || containerWindow_ != GetOperatorControlsWindow())
    return 1;
  // Only the container's front palette (or its group's current tab) rules additional controls
  // out: palettes docked behind it are not what the user sees.
  const KWPalette* group = window->group;
  const KWPalette* top = group != nullptr ? group : window;
  // A container with no recorded front palette does not settle the matter, so the tab check below
  // still decides.
  if (containerWindow_->front != nullptr && containerWindow_->front != top)
    return 1;
  if (group != nullptr && group->currentTab != window)
    return 1;
  return 0;
}
