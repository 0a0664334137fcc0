// The tracker palette's window: its gadgets, the state they show, and what they do.

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/notification_manager.h"
#include "core/services.h"
#include "channels/channel.h"
#include "platform/kw/node_list.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "palettes/custom_gadgets.h"
#include "render/process_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "tracker/tracker.h"
#include "tracker/tracker_context.h"
#include "tracker/tracker_palette.h"

namespace {

enum Gadget : uint32_t {
  kGadNoTracking = 1,
  kGadPosition = 2,
  kGadScale = 3,
  kGadRotation = 4,
  kGadHeadline = 5,
  kGadOneBack = 6,
  kGadBackward = 7,
  kGadForward = 8,
  kGadOneForward = 9,
  kGadStopBackward = 10,
  kGadStopForward = 11,
  kGadRefMode = 12,
  kGadSetReference = 13,
  kGadTolerance = 14,
  kGadApply = 15,
  kGadOptions = 16,
  kGadLock = 17,
  kGadOption = 18,
  kGadTracks = 19,
  kGadTitleTracking = 21,
  kGadTitleAnalysis = 22,
  kGadRelative = 29,
  kGadAbsolute = 30,
  kGadRetry = 31,
  kGadShowPaths = 32,
  kGadShowBoxes = 33,
  kGadShowCross = 34,
  kGadHideObjects = 35,
  kGadClear = 36,
  kGadReset = 37,
  kGadShowMatch = 38,
  kGadAutoPan = 40,
  kGadMagnifyModeTitle = 43,
  kGadMagnifyMode = 44,
  kGadMagnifyLevelTitle = 45,
  kGadMagnifyLevel = 46,
  kGadSelectAll = 47,
  kGadSelectNone = 48,
  kGadLoadFile = 49,
  kGadSaveFile = 50,
  kGadScreenHeadline = 58,
};

constexpr uint32_t kStrHeadline = 5673;
constexpr uint32_t kStrNothingToTrack = 5674;
constexpr uint32_t kUndoClear = 5774;
constexpr uint32_t kUndoReanchor = 5780;
constexpr uint32_t kUndoTolerance = 5779;
constexpr uint32_t kNotifyObjectsChanged = 0x40000;

std::string Text(uint32_t id, const char* fallback) {
  const char* text = GetStringKW(static_cast<int32_t>(id));
  return text && *text ? text : fallback;
}

// The headline's text: its "%d", "%c" and "%s" take the count, the plural mark and the name.
// The text comes from a locale file and is never used as a printf format.
std::string Headline(uint32_t count, const std::string& name) {
  std::string text = Text(kStrHeadline, "%d object%c to track: %s");
  auto put = [&](const char* token, const std::string& value) {
    if (const size_t at = text.find(token); at != std::string::npos) text.replace(at, 2, value);
  };
  put("%d", kw::FormatUnsigned(count));
  put("%c", count > 1 ? "s" : "");
  put("%s", name);
  return text;
}

void Abort() {
  if (ZPProcessManager* manager = ZPProcessManager::GetManager()) manager->Abort();
}

void SendAndProcessBits(uint32_t bits) {
  if (!GetHostServicesZP()) return;
  if (ZPNotificationManager* notes = NotificationManagerZP()) {
    notes->SendNotification(nullptr, bits);
    notes->ProcessNotifications();
  }
}

}  // namespace

void ZPTrackerPalette::BuildUI(int32_t /*x*/, int32_t /*y*/) {
  Make_Options_Menu();
  ZPViewManager* views = GetHostServicesZP() ? ViewManagerZP() : nullptr;
  if (views && views->GetScreenMode()) {
    BuildUI_ScreenMode();
    return;
  }
  ComputeUIState();  // the headline's text
  const TagItem headlineTags[] = {{kKWTagWidth, 159}, {TAG_DONE, 0}};
  InitGroupKW();
  AddGadgetLabelKW(kGadHeadline, kKWPlaceLeftAlign, 0, kKWItemLabel, 4, headline_, headlineTags);
  const TagItem menuTags[] = {{kKWTagWidth, 16}, {kKWTagHeight, 16}, {TAG_DONE, 0}};
  AddGadgetLabelKW(kGadOptions, kKWPlaceRightOf, kGadHeadline, kKWItemButton, 1, "...", menuTags);
  const std::string tracks = AvailableTrackNames();
  const TagItem trackTags[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>(tracks.c_str())},
                               {TAG_DONE, 0}};
  AddGadgetKW(kGadTracks, kKWPlaceBelow, kGadHeadline, kKWItemCycle, 3, 5680, trackTags);
  AddGadgetKW(kGadNoTracking, kKWPlaceBelow, kGadTracks, kKWItemCheck, 3, 5681, nullptr);
  AddGadgetKW(kGadPosition, kKWPlaceRightOf, kGadNoTracking, kKWItemCheck, 3, 5682, nullptr);
  AddGadgetKW(kGadScale, kKWPlaceBelow, kGadNoTracking, kKWItemCheck, 3, 5683, nullptr);
  AddGadgetKW(kGadRotation, kKWPlaceRightOf, kGadScale, kKWItemCheck, 3, 5684, nullptr);
  const std::string applyNames = Text(5686, "Relative,Absolute");
  const TagItem applyTags[] = {
      {kKWTagItemNames, reinterpret_cast<uintptr_t>(applyNames.c_str())}, {TAG_DONE, 0}};
  AddGadgetKW(kGadApply, kKWPlaceBelow, kGadScale, kKWItemCycle, 3, 5685, applyTags);
  const std::string lockNames = Text(5690, "None,Y locked,X locked");
  const TagItem lockTags[] = {
      {kKWTagItemNames, reinterpret_cast<uintptr_t>(lockNames.c_str())}, {TAG_DONE, 0}};
  AddGadgetKW(kGadLock, kKWPlaceBelow, kGadApply, kKWItemCycle, 3, 5689, lockTags);
  AddGadgetKW(kGadOption, kKWPlaceBelow, kGadLock, kKWItemCheck, 3, 5691, nullptr);
  EndGroupKW(1, kKWPlaceLeftAlign, 0, Text(5692, "Tracking").c_str(), nullptr);

  InitGroupKW();
  AddGadgetLabelKW(kGadOneBack, kKWPlaceLeftAlign, 0, kKWItemButton, 1, "|<", nullptr);
  AddGadgetLabelKW(kGadBackward, kKWPlaceRightOf, kGadOneBack, kKWItemButton, 1, "<<", nullptr);
  AddGadgetLabelKW(kGadStopBackward, kKWPlaceLeftAlign, kGadBackward, kKWItemButton, 1, "[]",
                   nullptr);
  AddGadgetLabelKW(kGadForward, kKWPlaceRightOf, kGadBackward, kKWItemButton, 1, ">>", nullptr);
  AddGadgetLabelKW(kGadStopForward, kKWPlaceLeftAlign, kGadForward, kKWItemButton, 1, "[]",
                   nullptr);
  AddGadgetLabelKW(kGadOneForward, kKWPlaceRightOf, kGadForward, kKWItemButton, 1, ">|", nullptr);
  const std::string refNames = Text(5695, "Fixed,Adaptive");
  const TagItem refTags[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>(refNames.c_str())},
                             {TAG_DONE, 0}};
  AddGadgetKW(kGadRefMode, kKWPlaceBelow, kGadOneBack, kKWItemCycle, 3, 5694, refTags);
  AddGadgetKW(kGadSetReference, kKWPlaceBelow, kGadRefMode, kKWItemButton, 3, 5696, nullptr);
  const TagItem sliderTags[] = {{kKWTagIntMin, 0}, {kKWTagIntMax, 100}, {TAG_DONE, 0}};
  AddGadgetKW(kGadTolerance, kKWPlaceBelow, kGadSetReference, kKWItemSlider, 3, 5698, sliderTags);
  EndGroupKW(2, kKWPlaceBelow, -1, Text(5693, "Analysis").c_str(), nullptr);
  ShowGadgetKW(kGadStopBackward, 0);
  ShowGadgetKW(kGadStopForward, 0);
  if (context_) context_->UpdateAvailable();
}

void ZPTrackerPalette::BuildUI_ScreenMode() {
  ComputeUIState();  // the headline's text
  // Sections side by side in the view manager's strip: each a titled column.
  int32_t sections = 0;
  auto title = [&](uint32_t id, uint32_t textId) {
    AddGadgetKW(id, kKWPlaceLeftAlign, 0, kKWItemLabel, 4, textId, nullptr);
    return static_cast<int32_t>(id);
  };
  auto end = [&]() {
    EndGroupKW(100 + sections, sections == 0 ? kKWPlaceLeftAlign : kKWPlaceRightOf,
               sections == 0 ? 0 : -1, nullptr, nullptr);
    ++sections;
  };
  auto names = [](const std::string& text) {
    return std::array<TagItem, 2>{
        TagItem{kKWTagItemNames, reinterpret_cast<uintptr_t>(text.c_str())}, {TAG_DONE, 0}};
  };

  InitGroupKW();
  int32_t above = title(51, 5675);
  AddGadgetLabelKW(kGadScreenHeadline, kKWPlaceBelow, above, kKWItemLabel, 4, headline_, nullptr);
  const std::string tracks = AvailableTrackNames();
  const auto trackTags = names(tracks);
  AddGadgetKW(kGadTracks, kKWPlaceBelow, kGadScreenHeadline, kKWItemCycle, 3, 0, trackTags.data());
  AddGadgetKW(kGadNoTracking, kKWPlaceBelow, kGadTracks, kKWItemCheck, 3, 5681, nullptr);
  AddGadgetKW(kGadPosition, kKWPlaceRightOf, kGadNoTracking, kKWItemCheck, 3, 5682, nullptr);
  AddGadgetKW(kGadScale, kKWPlaceBelow, kGadNoTracking, kKWItemCheck, 3, 5683, nullptr);
  AddGadgetKW(kGadRotation, kKWPlaceRightOf, kGadScale, kKWItemCheck, 3, 5684, nullptr);
  end();

  InitGroupKW();
  above = title(52, 5676);
  AddGadgetKW(kGadRelative, kKWPlaceBelow, above, kKWItemRadio, 3, 5687, nullptr);
  AddGadgetKW(kGadAbsolute, kKWPlaceRightOf, kGadRelative, kKWItemRadio, 3, 5688, nullptr);
  const std::string lockNames = Text(5690, "None,Y locked,X locked");
  const auto lockTags = names(lockNames);
  AddGadgetKW(kGadLock, kKWPlaceBelow, kGadRelative, kKWItemCycle, 3, 0, lockTags.data());
  AddGadgetKW(kGadOption, kKWPlaceBelow, kGadLock, kKWItemCheck, 3, 5691, nullptr);
  end();

  InitGroupKW();
  above = title(56, 5692);
  AddGadgetLabelKW(kGadOneBack, kKWPlaceBelow, above, kKWItemButton, 1, "|<", nullptr);
  AddGadgetLabelKW(kGadBackward, kKWPlaceRightOf, kGadOneBack, kKWItemButton, 1, "<<", nullptr);
  AddGadgetLabelKW(kGadStopBackward, kKWPlaceLeftAlign, kGadBackward, kKWItemButton, 1, "[]",
                   nullptr);
  AddGadgetLabelKW(kGadForward, kKWPlaceRightOf, kGadBackward, kKWItemButton, 1, ">>", nullptr);
  AddGadgetLabelKW(kGadStopForward, kKWPlaceLeftAlign, kGadForward, kKWItemButton, 1, "[]",
                   nullptr);
  AddGadgetLabelKW(kGadOneForward, kKWPlaceRightOf, kGadForward, kKWItemButton, 1, ">|", nullptr);
  const std::string refNames = Text(5695, "Fixed,Adaptive");
  const auto refTags = names(refNames);
  AddGadgetKW(kGadRefMode, kKWPlaceBelow, kGadOneBack, kKWItemCycle, 3, 5694, refTags.data());
  AddGadgetKW(kGadSetReference, kKWPlaceRightOf, kGadRefMode, kKWItemButton, 3, 5696, nullptr);
  const TagItem sliderTags[] = {{kKWTagIntMin, 0}, {kKWTagIntMax, 100}, {TAG_DONE, 0}};
  AddGadgetKW(kGadTolerance, kKWPlaceBelow, kGadRefMode, kKWItemSlider, 3, 5698, sliderTags);
  AddGadgetKW(kGadRetry, kKWPlaceBelow, kGadTolerance, kKWItemCheck, 4, 5697, nullptr);
  end();

  InitGroupKW();
  above = title(53, 5677);
  AddGadgetKW(kGadShowPaths, kKWPlaceBelow, above, kKWItemCheck, 3, 5699, nullptr);
  AddGadgetKW(kGadShowBoxes, kKWPlaceBelow, kGadShowPaths, kKWItemCheck, 3, 5700, nullptr);
  AddGadgetKW(kGadShowCross, kKWPlaceBelow, kGadShowBoxes, kKWItemCheck, 3, 5701, nullptr);
  AddGadgetKW(kGadHideObjects, kKWPlaceBelow, kGadShowCross, kKWItemCheck, 3, 5702, nullptr);
  AddGadgetKW(kGadAutoPan, kKWPlaceBelow, kGadHideObjects, kKWItemCheck, 3, 5703, nullptr);
  const TagItem swatchTags[] = {
      {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&ColorCustomFuncNew)}, {TAG_DONE, 0}};
  AddGadgetKW(kSwatchGadget, kKWPlaceRightOf, kGadShowPaths, kKWItemCustom, 1, 0, swatchTags);
  end();

  InitGroupKW();
  above = title(54, 5678);
  AddGadgetKW(kGadMagnifyModeTitle, kKWPlaceBelow, above, kKWItemLabel, 2, 5704, nullptr);
  const std::string modeNames = Text(5705, "None,Normal,Contrast,Edge");
  const auto modeTags = names(modeNames);
  AddGadgetKW(kGadMagnifyMode, kKWPlaceRightOf, kGadMagnifyModeTitle, kKWItemCycle, 2, 0,
              modeTags.data());
  AddGadgetKW(kGadMagnifyLevelTitle, kKWPlaceBelow, kGadMagnifyModeTitle, kKWItemLabel, 2, 5706,
              nullptr);
  const std::string levelNames = Text(5707, "2x,3x,4x,5x,6x,7x,8x");
  const auto levelTags = names(levelNames);
  AddGadgetKW(kGadMagnifyLevel, kKWPlaceRightOf, kGadMagnifyLevelTitle, kKWItemCycle, 2, 0,
              levelTags.data());
  end();

  InitGroupKW();
  above = title(55, 5679);
  AddGadgetKW(kGadClear, kKWPlaceBelow, above, kKWItemButton, 3, 5709, nullptr);
  AddGadgetKW(kGadReset, kKWPlaceRightOf, kGadClear, kKWItemButton, 3, 5710, nullptr);
  AddGadgetKW(kGadSelectAll, kKWPlaceBelow, kGadClear, kKWItemButton, 3, 5711, nullptr);
  AddGadgetKW(kGadSelectNone, kKWPlaceRightOf, kGadSelectAll, kKWItemButton, 3, 5712, nullptr);
  AddGadgetKW(kGadLoadFile, kKWPlaceBelow, kGadSelectAll, kKWItemButton, 3, 5713, nullptr);
  AddGadgetKW(kGadSaveFile, kKWPlaceRightOf, kGadLoadFile, kKWItemButton, 3, 5714, nullptr);
  end();

  InitGroupKW();
  above = title(57, 5708);
  AddGadgetKW(kGadShowMatch, kKWPlaceBelow, above, kKWItemCheck, 3, 5715, nullptr);
  end();

  ShowGadgetKW(kGadStopBackward, 0);
  ShowGadgetKW(kGadStopForward, 0);
  if (context_) context_->UpdateAvailable();
}

std::string ZPTrackerPalette::AvailableTrackNames() const {
  std::string names;
  if (!context_) return names;
  const List& list = context_->availableTracks;
  for (const MinNode* n = list.lh_Head.ln_Succ; n && n != &list.lh_Tail; n = n->ln_Succ) {
    const char* name = static_cast<const Node*>(n)->ln_Name;
    if (!names.empty()) names += ',';
    for (const char* c = name ? name : ""; *c; ++c) names += *c == ',' ? ' ' : *c;
  }
  return names;
}

ZPTrackerPalette::UIState ZPTrackerPalette::ComputeUIState() {
  UIState s;
  const bool running = Is_Analyzing() != 0;
  const bool stopShown = running && frame_ != endFrame_ && frame_ != endFrame_ - step_;
  s.stopBackward = stopShown && step_ < 0.0;
  s.stopForward = stopShown && step_ > 0.0;
  int32_t count = 0;
  if (context_)
    for (::KWCMinNode* n = context_->trackers.GetHead(); n; n = n->GetNext()) ++count;
  s.hasTrackers = count > 0;
  if (context_) {
    s.noTrackingEnabled = context_->availableKinds != 0;
    s.noTrackingChecked = s.noTrackingEnabled && count == 0;
    for (int32_t i = 0; i < 3; ++i) {
      const uint32_t bit = 1u << i;
      s.kindEnabled[i] = (context_->availableKinds & bit) != 0;
      s.kindChecked[i] = (context_->trackFlags & bit) != 0;
    }
    s.tracksEnabled = ((context_->flags & ZPTrackerContext::kTracksPopupAlwaysEnabled) ||
                       !List_Empty(&context_->availableTracks)) &&
                      count == 0;
    if (context_->availableKinds == 0 || context_->availableCount < 1) {
      s.headline = Text(kStrNothingToTrack, "Nothing to track");
      RememberHeadline(s.headline);
    } else if (count == 0) {
      std::string name;
      if (ZPTrackerObject* object = context_->CreateNextObject(nullptr)) {
        char text[256] = {};
        object->GetName(text);
        text[sizeof text - 1] = 0;
        name = text;
        delete object;
      }
      s.headline = Headline(context_->availableCount, name);
      RememberHeadline(s.headline);
    } else {
      s.headline = headline_;
    }
  } else {
    s.headline = Text(kStrNothingToTrack, "Nothing to track");
    RememberHeadline(s.headline);
  }
  ZPTracker* current = context_ ? context_->currentTracker : nullptr;
  s.optionEnabled = context_ && context_->objectOptionSupport != 0 && current && current->object;
  s.trackerEnabled = current != nullptr;
  if (current) {
    s.lockEnabled = (context_->trackFlags & 0x1) != 0;
    s.refMode = current->GetRefType(frame_) == ZPTracker::kRefAdaptive ? 2 : 1;
    s.apply = current->absoluteApply ? 2 : 1;
    s.lock = current->fixedX ? 3 : current->fixedY ? 2 : 1;
    s.tolerance = static_cast<int32_t>(current->GetTolerance(frame_) * 100.0 + 0.5);
    s.option = current->object ? current->object->GetOption() : 0;
  }
  return s;
}

void ZPTrackerPalette::RememberHeadline(const std::string& text) {
  const size_t length = std::min(text.size(), sizeof headline_ - 1);
  text.copy(headline_, length);
  headline_[length] = 0;
}

void ZPTrackerPalette::UpdateUI() {
  KWPalette* window = GetPalette();
  if (!window) return;
  if (window->periodicTicks != 1) SetPeriodicEvent(1);
  const UIState s = ComputeUIState();
  PushCurrentPaletteKW(window);
  ShowGadgetKW(kGadBackward, !s.stopBackward);
  ShowGadgetKW(kGadStopBackward, s.stopBackward);
  ShowGadgetKW(kGadForward, !s.stopForward);
  ShowGadgetKW(kGadStopForward, s.stopForward);
  EnableGadgetKW(kGadNoTracking, s.noTrackingEnabled);
  SetGadgetStateKW(kGadNoTracking, s.noTrackingChecked);
  for (int32_t i = 0; i < 3; ++i) {
    EnableGadgetKW(kGadPosition + i, s.kindEnabled[i]);
    SetGadgetStateKW(kGadPosition + i, s.kindChecked[i]);
  }
  EnableGadgetKW(kGadTracks, s.tracksEnabled);
  const std::string tracks = AvailableTrackNames();
  ModifyItemKW(kGadTracks, kKWTagItemNames, reinterpret_cast<uintptr_t>(tracks.c_str()));
  SetGadgetTextKW(kGadHeadline, headline_);
  EnableGadgetKW(kGadOption, s.optionEnabled);
  for (uint32_t id = kGadOneBack; id <= kGadApply; ++id)
    if (id != kGadStopBackward && id != kGadStopForward) EnableGadgetKW(id, s.trackerEnabled);
  EnableGadgetKW(kGadLock, s.trackerEnabled && s.lockEnabled);
  SetGadgetStateKW(kGadRefMode, s.refMode - 1);
  SetGadgetStateKW(kGadApply, s.apply - 1);
  SetGadgetStateKW(kGadLock, s.lock - 1);
  SetGadgetValueKW(kGadTolerance, s.tolerance);
  SetGadgetStateKW(kGadOption, s.option);
  // The screen layout's own gadgets (absent from the window: ignored there).
  SetGadgetTextKW(kGadScreenHeadline, headline_);
  for (uint32_t id = kGadRelative; id <= kGadAutoPan; ++id) EnableGadgetKW(id, s.trackerEnabled);
  SetGadgetStateKW(kGadRelative, s.trackerEnabled && s.apply == 1);
  SetGadgetStateKW(kGadAbsolute, s.trackerEnabled && s.apply == 2);
  const uint32_t flags = GetFlags();
  for (auto [id, bit] : {std::pair{kGadRetry, kFlagRetryFromPrevious},
                         {kGadShowPaths, kFlagShowPaths},
                         {kGadShowBoxes, kFlagShowBoxes},
                         {kGadShowCross, kFlagShowCross},
                         {kGadHideObjects, kFlagHideObjects},
                         {kGadShowMatch, kFlagShowMatch},
                         {kGadAutoPan, kFlagAutoPan}})
    SetGadgetStateKW(id, (flags & bit) != 0);
  ZPTracker* current = context_ ? context_->currentTracker : nullptr;
  SetColorGadgetState(kSwatchGadget, current ? GetBoxColor(current->number) : 0u);
  const bool hasBitmap = current && context_->view && context_->view->GetDisplayBitmap();
  EnableGadgetKW(kGadMagnifyMode, hasBitmap);
  EnableGadgetKW(kGadMagnifyLevel, hasBitmap);
  SetGadgetStateKW(kGadMagnifyMode, static_cast<int32_t>(GetMagnifyMode()));
  SetGadgetStateKW(kGadMagnifyLevel, GetMagnifyLevel() - 2);
  for (uint32_t id = kGadSelectAll; id <= kGadSaveFile; ++id) EnableGadgetKW(id, s.hasTrackers);
  PopCurrentPaletteKW();
  Set_Menu();
}

void ZPTrackerPalette::UpdateTrackerUI() { UpdateUI(); }

namespace {

// The value a gadget event carries: cycles count from 1 as the palette's values do.
int32_t EventValue(KWPaletteEvent* event) {
  KWItem* item = event->item;
  PushCurrentPaletteKW(event->palette);
  int32_t value = 0;
  switch (item->kind) {
    case kKWItemCycle:
      value = GetGadgetStateKW(item->id) + 1;
      break;
    case kKWItemSlider:
    case kKWItemInteger:
      value = static_cast<int32_t>(GetGadgetValueKW(item->id));
      break;
    default:
      value = GetGadgetStateKW(item->id);
      break;
  }
  PopCurrentPaletteKW();
  return value;
}

}  // namespace

int32_t ZPTrackerPalette::EventHandler(KWPaletteEvent* event) {
  if (!event) return 0;
  switch (event->type) {
    case kKWPalAskClose:
      Stop_Analyzing();
      return ZPComponentPalette::EventHandler(event);
    case kKWPalPeriodic:
      TickMagnifier();
      return 1;
    case kKWPalCleanUp:
      // The menu button goes with the window; BuildUI makes the menu again.
      DeleteOptionsMenu();
      return ZPComponentPalette::EventHandler(event);
    case kKWPalMenu: {
      const bool wasRunning = Is_Analyzing() != 0;
      Stop_Analyzing();
      Abort();
      return HandleGadget(kGadOptions, static_cast<int32_t>(event->command), 0, wasRunning);
    }
    case kKWPalGadget:
      break;
    default:
      return ZPComponentPalette::EventHandler(event);
  }
  if (!event->item) return 0;
  const uint32_t id = event->item->id;
  const int32_t value = EventValue(event);
  const bool wasRunning = Is_Analyzing() != 0;
  // A tolerance drag in progress keeps the analysis it will start at its end.
  const bool dragging = id == kGadTolerance && (event->reason & kKWReasonDrag) &&
                        !(event->reason & kKWReasonRelease);
  if (!dragging) {
    Stop_Analyzing();
    Abort();
  }
  return HandleGadget(id, value, event->reason, wasRunning);
}

int32_t ZPTrackerPalette::HandleGadget(uint32_t id, int32_t value, uint32_t reason,
                                       bool wasRunning) {
  const double f = frame_;
  bool overlay = false;
  bool ui = false;
  auto eachSelected = [&](auto&& act) {
    ZPTrackerNode* it = nullptr;
    while (ZPTracker* tracker = Next_Selected_Tracker(&it)) act(tracker);
  };
  auto flagToggle = [&](uint32_t bit) { SetFlags(GetFlags() ^ bit); };
  switch (id) {
    case kGadNoTracking:
      Delete_All_Trackers();
      ui = true;
      overlay = true;
      break;
    case kGadPosition:
    case kGadScale:
    case kGadRotation: {
      if (!context_) break;
      const uint32_t bit = 1u << (id - kGadPosition);
      if (context_->trackFlags == bit) {
        ui = true;
        break;
      }
      analysedTracker_ = nullptr;
      Create_Trackers(value ? context_->trackFlags | bit : context_->trackFlags & ~bit);
      overlay = ui = true;
      break;
    }
    case kGadOneBack:
      if (!wasRunning) TrackOneFrameBackward();
      break;
    case kGadBackward:
      if (!wasRunning) TrackBackward();
      ui = true;
      break;
    case kGadForward:
      if (!wasRunning) TrackForward();
      ui = true;
      break;
    case kGadOneForward:
      if (!wasRunning) TrackOneFrameForward();
      break;
    case kGadStopBackward:
    case kGadStopForward:
      ui = true;
      break;
    case kGadRefMode:
      eachSelected([&](ZPTracker* t) {
        t->refType->SetValue(value, f, nullptr, 1, 0, static_cast<const char*>(nullptr));
        double x = t->GetRefX(f), y = t->GetRefY(f);
        double tx = 0.0, ty = 0.0;
        if (t->TrackedPosition(f, &tx, &ty)) x = tx, y = ty;
        for (auto [channel, v] : {std::pair<ZPChannel*, double>{t->refX.get(), x},
                                  {t->refY.get(), y},
                                  {t->refW.get(), t->GetRefWidth(f)},
                                  {t->refH.get(), t->GetRefHeight(f)},
                                  {t->refDX.get(), t->GetRefDX(f)},
                                  {t->refDY.get(), t->GetRefDY(f)}})
          channel->SetValue(v, f, nullptr, 1, 0, static_cast<const char*>(nullptr));
      });
      break;
    case kGadSetReference:
      Backup_Selected_Trackers(kUndoReanchor);
      eachSelected([&](ZPTracker* t) { t->ReanchorReference(f); });
      overlay = true;
      break;
    case kGadTolerance: {
      // A slider drag is one undo entry and one analysis, at its end.
      const bool ends = !(reason & kKWReasonDrag) || (reason & kKWReasonRelease);
      if (!dragBackedUp_) Backup_Selected_Trackers(kUndoTolerance);
      dragBackedUp_ = !ends;
      eachSelected([&](ZPTracker* t) {
        t->tolerance->SetValue(value / 100.0, f, nullptr, 1, 0, static_cast<const char*>(nullptr));
      });
      if (ends) RetrackAfterTolerance();
      break;
    }
    case kGadApply:
      eachSelected([&](ZPTracker* t) {
        t->absoluteApply = value == 2;
        Reapply_Track(t, -1.0, -1.0, 1);
      });
      break;
    case kGadRelative:
    case kGadAbsolute:
      eachSelected([&](ZPTracker* t) {
        t->absoluteApply = id == kGadAbsolute;
        Reapply_Track(t, -1.0, -1.0, 1);
      });
      break;
    case kGadLock:
      eachSelected([&](ZPTracker* t) {
        t->fixedX = value == 3;
        t->fixedY = value == 2;
        Reapply_Track(t, -1.0, -1.0, 1);
      });
      break;
    case kGadOption:
      eachSelected([&](ZPTracker* t) {
        if (t->object) t->object->SetOption(value);
      });
      SendAndProcessBits(0);
      break;
    case kGadTracks:
      if (context_) context_->SelectAvailableTrack(value);
      break;
    case kGadRetry:
      flagToggle(kFlagRetryFromPrevious);
      ui = true;
      break;
    case kGadShowPaths:
    case kGadShowCross:
      flagToggle(id == kGadShowPaths ? kFlagShowPaths : kFlagShowCross);
      overlay = ui = true;
      break;
    case kGadShowBoxes:
      flagToggle(kFlagShowBoxes);
      overlay = true;
      break;
    case kGadHideObjects:
      ToggleHideObjects();
      ui = true;
      break;
    case kGadClear:
    case kGadReset:
      ClearTracking(id == kGadReset);
      overlay = ui = true;
      break;
    case kGadShowMatch:
      ToggleShowMatch();
      ui = true;
      break;
    case kGadOptions:
      HandleMenuItem(value);
      Set_Menu();
      break;
    case kGadAutoPan:
      flagToggle(kFlagAutoPan);
      ui = true;
      break;
    case kGadMagnifyMode:
      SetMagnifyMode(static_cast<uint32_t>(std::max(value - 1, 0)));
      break;
    case kGadMagnifyLevel:
      SetMagnifyLevel(std::clamp(value + 1, 2, 8));
      break;
    case kGadSelectAll:
    case kGadSelectNone:
      if (!context_) break;
      SelectAllTrackers(id == kGadSelectAll);
      overlay = ui = true;
      break;
    case kSwatchGadget:
      TakeSwatchColor();
      overlay = ui = true;
      break;
    case kGadLoadFile: {
      const int32_t format = FormatCommand(false);
      overlay = format != 0;
      ui = format == 1;
      break;
    }
    case kGadSaveFile:
      FormatCommand(true);
      break;
    default:
      return 0;
  }
  if (overlay && context_) Refresh_Overlay(context_->view);
  if (ui) UpdateUI();
  return 1;
}

void ZPTrackerPalette::ToggleShowMatch() {
  SetFlags(GetFlags() ^ kFlagShowMatch);
  const bool on = (GetFlags() & kFlagShowMatch) != 0;
  ZPTrackerNode* it = nullptr;
  while (ZPTracker* t = Next_Selected_Tracker(&it)) {
    t->keepMatchImages = on;
    if (!on) t->FreeMatchImages();
  }
}

void ZPTrackerPalette::SelectAllTrackers(bool all) {
  if (!context_) return;
  ZPTrackerNode* it = nullptr;
  while (ZPTracker* t = Next_Tracker(&it)) t->selection = all;
  if (!all)
    context_->currentTracker = nullptr;
  else if (!context_->currentTracker && context_->trackers.GetHead())
    context_->currentTracker =
        static_cast<ZPTrackerNode*>(context_->trackers.GetHead())->tracker.get();
}

void ZPTrackerPalette::ClearTracking(bool reset) {
  Backup_Selected_Trackers(kUndoClear);
  ZPTrackerNode* it = nullptr;
  while (ZPTracker* t = Next_Selected_Tracker(&it)) {
    const ZPChannel::KeyframeList keys = t->shiftX->GetKeyframes();
    const double first = keys.IsEmpty() ? -1.0 : keys.GetHead()->frame;
    const double last = keys.IsEmpty() ? -1.0 : keys.GetTail()->frame;
    if (reset) {
      t->Reset();
    } else {
      for (ZPChannel* c : {static_cast<ZPChannel*>(t->shiftX.get()),
                           static_cast<ZPChannel*>(t->shiftY.get()),
                           static_cast<ZPChannel*>(t->confidence.get())})
        c->ResetToDefault(false, false);
      t->firstShiftKeyFrame = -1.0;
      t->FreeMatchImages();
    }
    if (first >= 0.0) Reapply_Track(t, first, last, 0);
  }
  SendAndProcessBits(kNotifyObjectsChanged);
}
