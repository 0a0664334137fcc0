#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/class_id.h"
#include "core/notification_manager.h"
#include "document/operator_menu.h"
#include "platform/kw/key_section.h"

class ChannelHeader;
struct KWEvent;
class TLTimelinePalette;
class ZPInputContext;
class ZPRouteDesc;
class ZPTrackerPalette;
class ZPView;
class ZPViewDescriptor;
class ZPOperatorPalette;
class ZPViewPane;

// Command ids of the view manager's key section ("ViewManager" in "Host.key").
inline constexpr uint32_t kViewCommandPan = 31;
// The menu bar's generic operators menu.
inline constexpr int32_t kOperatorsMenuID = 13;

// The panes and views of the application, the current view, input context and operator, and
// the host palettes (timeline, tracker). The application object owns it. It receives
// notifications at the view manager's priority and excludes itself while a delivery it starts
// from inside its own handling runs, so it is never re-entered.
//
// Main thread only.
class ZPViewManager : public ZPNotificationHandler, public ZPClassInfo {
 public:
  // Binds the "ViewManager" key section; builds no window (Setup does, with a user interface).
  ZPViewManager();
  ZPViewManager(const ZPViewManager&) = delete;
  ZPViewManager& operator=(const ZPViewManager&) = delete;
  ~ZPViewManager() override;

  ZPClassID ClassID() const override;
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "ViewManager"; }

  void Notification(uint32_t mask) override;
  // Delivers the pending notifications from inside the manager's own handling, without
  // calling the manager again.
  void ProcessNestedNotifications();

  // Builds the window menu and the palette containers (user interface only).
  void Setup();
  // A tick for every pane: its view's tick, then the current tool's.
  void Tick(KWEvent* event);
  // Enables the manager's own menu items.
  void UpdateMenu();
  // Handles the commands of the manager's key section.
  void ActionFunc(KWEvent* event);
  // Handles the choices of the manager's menus: an operators-menu item adds an operator of
  // its kind through the current input context, making a workspace first when none is open.
  void MenuFunc(KWEvent* event);
  // Builds the generic operators menu ("Operators") of the menu bar from the registered
  // operator kinds, unless it exists; its items come back to MenuFunc.
  void BuildOperatorsMenu();

  void HideHostViewPalettes();
  // Deletes every pane's view; no view is current afterwards.
  void CloseAllPanes();
  void DeactivateCurrentView();
  // Makes `view` current, with its pane and input context (null: no current view).
  void ActivateView(ZPView* view, int32_t x, int32_t y, bool redraw, bool notify);

  // Shows the route's operator in the panes the flags choose (0x1 the current pane, 0x2 all
  // views, 0x4 empty panes). Views of operators come with the view descriptors; until then
  // only hiding works: a null route with 0x2 closes every pane's view.
  void ShowOperator(ZPRouteDesc* route, uint32_t flags, bool redraw);
  // Makes a copy of the route the current operator (null: none); the channel is not kept yet.
  void SetCurrentOperator(ZPRouteDesc* route, ChannelHeader* channel);
  // Makes a copy of the route the menu operator (null clears it).
  void ShowOperatorMenu(ZPRouteDesc* route);

  // A pane of the view area, made on first use of its id.
  ZPViewPane* GetPane(uint32_t id);
  ZPViewDescriptor* FindViewDesc(const ZPClassID& id) const;

  ZPView* GetCurrentView() const { return currentView_; }
  ZPViewPane* GetCurrentPane() const { return currentPane_; }
  // The route of the operator in the current view (owned by the manager; callers copy it).
  ZPRouteDesc* GetCurrentOperator() const { return currentOperator_.get(); }
  // The operator whose menu is shown, or null.
  ZPRouteDesc* GetMenuOperator() const { return menuOperator_; }
  ZPInputContext* GetCurrentInputContext() const { return currentInputContext_; }
  void SetCurrentInputContext(ZPInputContext* context) { currentInputContext_ = context; }
  KWKeySection* GetKeySection() { return &keySection_; }
  // The open palette with `id`: the current operator's first, then the host palettes; null
  // when none is open.
  ZPOperatorPalette* FindViewPalette(uint32_t id) const;

  // The host palettes, null while they do not exist. The manager owns them.
  ZPTrackerPalette* GetTrackerPalette() const { return trackerPalette_.get(); }
  TLTimelinePalette* GetTimelinePalette() const { return timelinePalette_.get(); }
  void SetTrackerPalette(std::unique_ptr<ZPTrackerPalette> palette);
  void SetTimelinePalette(std::unique_ptr<TLTimelinePalette> palette);

  // The progress display of the info palettes while the render queue runs: shown (1) or
  // hidden (0), and advanced by one step. Advancing is cheap: renders call it often.
  void Info_ToggleProgress(int32_t show) {
    progressShown_ = show != 0;
    progressSteps_ = 0;
  }
  void Info_AdvanceProgress() {
    if (progressShown_)
      ++progressSteps_;
  }
  bool IsProgressShown() const { return progressShown_; }
  int64_t GetProgressSteps() const { return progressSteps_; }

 private:
  static void KeySectionCallback(KWEvent* event, void* user);

  KWKeySection keySection_;
  std::vector<std::unique_ptr<ZPViewPane>> panes_;
  ZPView* currentView_ = nullptr;
  ZPViewPane* currentPane_ = nullptr;
  std::unique_ptr<ZPRouteDesc> currentOperator_;
  ZPRouteDesc* menuOperator_ = nullptr;
  std::unique_ptr<ZPRouteDesc> menuOperatorCopy_;
  ZPInputContext* currentInputContext_ = nullptr;
  std::unique_ptr<ZPTrackerPalette> trackerPalette_;
  std::unique_ptr<TLTimelinePalette> timelinePalette_;
  bool progressShown_ = false;
  int64_t progressSteps_ = 0;
};
