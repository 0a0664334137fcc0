#pragma once

// Helpers the view manager's source files share; not part of its interface.

#include "core/notification_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kw/strings.h"
#include "render/input_params.h"
#include "render/output_metrics.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

struct KWKeyCommand;

class ZPViewPalette;

namespace view_manager_internal {

// Command ids of the "ViewManager" section.
enum : uint32_t {
  kCmdCut = 1,
  kCmdCopy = 2,
  kCmdPaste = 3,
  kCmdSelectAll = 4,
  kCmdSelectNone = 5,
  kCmdDelete = 6,
  kCmdDeleteAll = 7,
  kCmdDuplicate = 8,
  kCmdAddOperatorMarker = 9,
  kCmdUndo = 29,
  kCmdRedo = 30,
  kCmdBack = 32,
  kCmdForward = 33,
  kCmdHidePalettes = 34,
  kCmdExpandTimeline = 35,
  kCmdExpandWorkspace = 36,
  kCmdNewWindow = 37,
  kCmdZoomIn = 39,
  kCmdZoomOut = 40,
  kCmdZoomInNoResize = 41,
  kCmdZoomOutNoResize = 42,
  kCmdHome = 43,
  kCmdFitWindow = 45,
  kCmdConformWindow = 46,
  kCmdScreenMode = 47,
  kCmdAlwaysOnTop = 48,
  kCmdSelectView1 = 50,
  kCmdProcessTree = 61,
  kCmdFootageLib = 62,
  kCmdShowToolbar = 64,
  kCmdShowWorkspace = 65,
  kCmdShowTimeline = 66,
  kCmdShowAudio = 67,
  kCmdShowTracker = 68,
  kCmdShowOperatorControls = 69,
  kCmdShowOperatorBin = 70,
  kCmdShowFavorites = 71,
  kCmdExtension = 73,
  kCmdShowGrid = 2014,
  kCmdShowGuides = 2016,
  kCmdShowRulers = 2020,
  kCmdShowZones = 2026,
  kCmdSelectSetup1 = 2038,
  kCmdSelectSetup5 = 2042,
  kCmdUseViewLut1 = 2043,
  kCmdUseViewLut5 = 2047,
  kCmdEditLut = 2048,
  kCmdUseNoLut = 2049,
  kCmdCycleToNextPane = 2050,
  kCmdCycleToPreviousPane = 2051,
};

// Menus the manager builds and keeps up to date.
constexpr int32_t kMenuEdit = kEditMenuID;
constexpr int32_t kMenuView = kViewMenuID;
constexpr int32_t kMenuDisplayLut = 8;

// Items of the edit and view menus.
constexpr int32_t kItemUndo = 201;
constexpr int32_t kItemRedo = 202;
constexpr int32_t kItemAddOperatorMarker = 209;
// The Edit menu's last line, never chosen: where its edits go now.
constexpr int32_t kItemEditTarget = 232;
constexpr int32_t kItemHome = 220;
// The Home item's texts, by what it does next; the last is followed by the zoom.
constexpr int32_t kStrHome = 5125;
constexpr int32_t kStrHomeActualSize = 7442;
constexpr int32_t kStrHomeFit = 7443;
constexpr int32_t kStrHomeBack = 7444;
// Its texts: the view takes no edits; the palette they go to follows this one.
constexpr int32_t kStrEditsInView = 7440;
constexpr int32_t kStrEditsGoTo = 7441;
constexpr int32_t kItemSelectNone = 211;
constexpr int32_t kItemProcessTree = 212;
constexpr int32_t kItemFootageLib = 213;
constexpr int32_t kItemBack = 215;
constexpr int32_t kItemForward = 216;
constexpr int32_t kItemAlwaysOnTop = 221;
constexpr int32_t kItemHidePalettes = 222;
constexpr int32_t kItemExpandTimeline = 223;
constexpr int32_t kItemExpandWorkspace = 224;
constexpr int32_t kItemUseNoLut = 225;
constexpr int32_t kItemEditLut = 231;
// Views the process-tree and footage-library commands show.
constexpr ZPClassID kProcessTreeView{0x781833FAu, 0x5D223A2Fu};
constexpr ZPClassID kFootageLibraryView{0x5DB00D94u, 0x5DB20AE8u};

// A string of the locale, or an empty one when it is missing.
inline const char* Text(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

// The command table of the "ViewManager" key section.
const KWKeyCommand* ViewManagerCommands();
// A list palette (workspace list, timeline) just shown makes its list's input context current.
void ActivateListInputContext(ZPViewPalette* palette);
// A list palette about to hide stops being where the keys go while its gadgets still exist:
// the context would otherwise draw its frame on them once they are gone.
void DeactivateListInputContext(ZPViewManager* views, ZPViewPalette* palette);

// Whether `op` has an image at the current global time.
inline bool HasImageNow(ZPOperator* op) {
  if (!op)
    return false;
  KWTimeValue now{0, 24.0};
  if (ZPTimeManager* time = GetHostServicesZP() ? TimeManagerZP() : nullptr)
    time->GetGlobalTime(&now);
  ZPOutputMetrics metrics;
  op->GetOutputMetrics(&metrics, ZPInputParams(now));
  return metrics.width > 0 && metrics.height > 0;
}

// Holds the delivery of notifications for a scope; what is sent meanwhile waits.
class HeldNotifications {
 public:
  HeldNotifications() : manager_(GetHostServicesZP() ? NotificationManagerZP() : nullptr) {
    if (manager_)
      manager_->SuspendProcessNotification();
  }
  ~HeldNotifications() {
    if (manager_)
      manager_->ResumeProcessNotification();
  }
  HeldNotifications(const HeldNotifications&) = delete;
  HeldNotifications& operator=(const HeldNotifications&) = delete;

 private:
  ZPNotificationManager* manager_;
};

inline void Send(uint32_t mask) {
  if (GetHostServicesZP())
    NotificationManagerZP()->SendNotification(nullptr, mask);
}

// Whether `view` is the operator's own view of `route`. A view of a descriptor's kind that
// follows a route (a memory player) is not: showing the operator replaces it.
inline bool ShowsRoute(const ZPView* view, const ZPRouteDesc* route) {
  if (view && view->GetDescriptor())
    return false;
  const ZPRouteDesc* shown = view ? view->GetRoute() : nullptr;
  return shown && route && shown->IsEqual(route);
}

}  // namespace view_manager_internal
