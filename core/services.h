#pragma once

#include <cstdint>
#include <string>

// The one way down from the engine's floors to the application's managers and state. The
// application object sits on the top floor and owns every manager; the floors below it never
// include it. Instead it registers a ZPHostServices for its lifetime, and the accessors here
// answer through it: each answers null (or the stated default) before start-up, after
// shut-down and wherever the host made no such manager (headless programs and tests make only
// some), so every caller checks.
//
// The manager types are only declared here: a caller includes the header of the manager it
// uses, which must lie on its own floor or below.

class KWCHook;
struct KWKeySection;
class Timeline;
class ZPAudio;
class ZPChannelBase;
class ZPDescriptorManager;
class ZPFoldEntryList;
class ZPNotificationManager;
class ZPOperator;
class ZPOperatorManager;
class ZPPreferenceManager;
class ZPProcessManager;
class ZPRouteDesc;
class ZPRouteManager;
class ZPScriptManager;
class ZPTimeManager;
class ZPToolManager;
class ZPUndoManager;
class ZPViewManager;
class ZPWorkspace;
struct KWTimeValue;
struct KWFloatRGB;

// What the application offers the floors below it. Implemented by the application object;
// the registration is read from any thread (render threads read the play range), the
// managers themselves keep their own threading rules.
class ZPHostServices {
 public:
  virtual ~ZPHostServices() = default;

  virtual ZPNotificationManager* GetNotificationManager() = 0;
  virtual ZPOperatorManager* GetOperatorManager() = 0;
  virtual ZPScriptManager* GetScriptManager() = 0;
  virtual ZPUndoManager* GetUndoManager() = 0;
  virtual ZPTimeManager* GetTimeManager() = 0;
  virtual ZPProcessManager* GetProcessManager() = 0;
  virtual ZPRouteManager* GetRouteManager() = 0;
  virtual ZPPreferenceManager* GetPreferenceManager() = 0;
  virtual ZPDescriptorManager* GetDescriptorManager() = 0;
  virtual ZPViewManager* GetViewManager() = 0;
  virtual ZPToolManager* GetToolManager() = 0;
  virtual Timeline* GetTimeline() = 0;
  virtual ZPAudio* GetAudio() = 0;

  virtual ZPWorkspace* GetCurrentWorkspace() = 0;
  virtual ZPWorkspace* CreateNewCurrentWorkspace() = 0;
  virtual void DirtyWorkspace() = 0;
  virtual std::string GetWorkspaceName() = 0;
  virtual ZPFoldEntryList* GetRootList() = 0;
  virtual KWCHook* GetPreCurrentWorkspaceChangedHook() = 0;

  virtual double GetPlayRangeStart() = 0;
  virtual double GetPlayRangeEnd() = 0;
  virtual void SetPlayRange(double start, double end) = 0;
  virtual std::string GetTempFolder() = 0;
  virtual int32_t GetUserInterface() = 0;
  // The render quality of interactive renders (see ZPGlobalOptions).
  virtual uint32_t GetUIRenderQuality() = 0;
  // The global time the transport stands on; false when there is none.
  virtual bool GetGlobalTime(KWTimeValue* time) = 0;
  // The frame the timeline shows, 0 without a timeline.
  virtual double GetTimelineFrame() = 0;
  // The time manager's current time in its frames: what a changed channel is evaluated at
  // (the timeline's frame may be a percentage of a normalised-time channel); 0 without one.
  virtual double GetCurrentFrame() { return 0.0; }
  // The operator the current view displays, `time` turned into the time it shows there; null
  // without a current view.
  virtual ZPOperator* GetDisplayOperator(double* time) = 0;
  // The views' render progress display: shown or hidden, and one step further.
  virtual void ShowRenderProgress(int32_t show) = 0;
  virtual void AdvanceRenderProgress() = 0;
  // The view manager's key section, which the operators' menus send their commands to.
  virtual KWKeySection* GetViewKeySection() = 0;
  // Saves the workspace to its file, as the application's save command does; 1 when written.
  virtual int32_t SaveWorkspace() = 0;
  // The pan key: pressed and not yet taken by a view pane's press (0 by default); the pane
  // clears it once it started the temporary pan.
  virtual int32_t IsPanPending() { return 0; }
  virtual void ResetPanPending() {}
  // 1: remembers the current and last tools before a temporary pan; 0: restores them.
  virtual void SetPrePanTools(int32_t /*remember*/) {}
  // Shows the route's operator in the viewer panes `flags` choose (the view manager's
  // ShowOperator); nothing without a viewer.
  virtual void ShowOperator(ZPRouteDesc* /*route*/, uint32_t /*flags*/, bool /*timeline*/) {}
  // `op` is being deleted: the viewer drops every use of it (the view manager's
  // JustDeleted); nothing without a viewer.
  virtual void OperatorDeleted(ZPOperator* /*op*/) {}
  // `channel` changed through channel undo: the tracker palette re-applies a track whose shift
  // channel it is (`notify` as the palette's ChannelChanged); nothing without a viewer.
  virtual void TrackerChannelChanged(ZPChannelBase* /*channel*/, int32_t /*notify*/) {}
  // The display mesh of `op` changed: `built` 1 when a mesh was just built (the current
  // operator view showing `op` turns its mesh display on), 0 when it was removed. The view
  // draws it anew; nothing without a viewer.
  virtual void MeshChanged(ZPOperator* /*op*/, int32_t /*built*/) {}
  // The application's folder preference `index` (0 load, 1 save, 2 import, 3 render): its live
  // 512-byte text, or null without one.
  virtual char* GetDirectoryPreference(int32_t /*index*/) { return nullptr; }
  // Enables the application's own menu items again.
  virtual void UpdateApplicationMenu() {}
  // 1 while the memory display is switched on (a debugging aid); 0 by default.
  virtual int32_t GetRamDisplay() { return 0; }
  // The workspace file's full path (empty while unsaved), whether the workspace changed since
  // it was saved, and the application's modal colour picker on `colour` (1 accepted and the
  // colour replaced; 0 leaves it as it was).
  virtual std::string GetWorkspaceFullName() { return {}; }
  virtual int32_t IsWorkspaceModified() { return 0; }
  virtual int32_t PickColor(KWFloatRGB* /*colour*/, int32_t /*bitmapType*/,
                            int32_t /*channels*/) {
    return 0;
  }
  // The processors the application detected at start-up (what multiprocessing uses); 1 by
  // default.
  virtual int32_t GetProcessorCount() { return 1; }
  // The application's file-open command; 0 when nothing was opened.
  virtual int32_t OpenFileCommand(int32_t /*reserved*/) { return 0; }
  // Runs command `command` of the application's own key section (New, Open, Import Workspace,
  // Render, ...) as its menu would; 1 when an application took it, 0 without one.
  virtual int32_t RunApplicationCommand(uint32_t /*command*/) { return 0; }
  // The application's own key section ("General"), where a dialog that keeps the keyboard
  // finds the application's Quit key; null without one.
  virtual KWKeySection* GetApplicationKeySection() { return nullptr; }
};

// Registers `services` (not owned; null removes the registration) and answers the previous.
ZPHostServices* SetHostServicesZP(ZPHostServices* services);
ZPHostServices* GetHostServicesZP();

ZPNotificationManager* NotificationManagerZP();
ZPOperatorManager* OperatorManagerZP();
ZPScriptManager* ScriptManagerZP();
ZPUndoManager* UndoManagerZP();
ZPTimeManager* TimeManagerZP();
ZPProcessManager* ProcessManagerZP();
ZPRouteManager* RouteManagerZP();
ZPPreferenceManager* PreferenceManagerZP();
ZPDescriptorManager* DescriptorManagerZP();
ZPViewManager* ViewManagerZP();
ZPToolManager* ToolManagerZP();
Timeline* TimelineZP();
ZPAudio* AudioZP();

ZPWorkspace* CurrentWorkspaceZP();
// Makes a new current workspace; null without an application.
ZPWorkspace* CreateNewCurrentWorkspaceZP();
// Marks the current workspace changed; nothing without an application.
void DirtyWorkspaceZP();
// The workspace file's name without folder and extension; empty when unsaved or none.
std::string WorkspaceNameZP();
ZPFoldEntryList* RootListZP();
KWCHook* PreCurrentWorkspaceChangedHookZP();

// The play range in global frames; 0 and -1 (empty) without an application.
double PlayRangeStartZP();
double PlayRangeEndZP();
void SetPlayRangeZP(double start, double end);
// The private temporary folder, ending in '/'; empty when none.
std::string TempFolderZP();
// 1 when the application has a user interface.
int32_t UserInterfaceZP();
// The render quality of interactive renders; full quality (9) without an application.
uint32_t UIRenderQualityZP();
// The transport's global time into `time`; false (and `time` untouched) when there is none.
bool GlobalTimeZP(KWTimeValue* time);
// The frame the timeline shows; 0 without one.
double TimelineFrameZP();
// The time manager's current time in its frames; 0 without one.
double CurrentFrameZP();
// The operator the current view displays, `time` turned into the time it shows; null without
// a current view.
ZPOperator* DisplayOperatorZP(double* time);
// The views' render progress display; nothing without an application.
void ShowRenderProgressZP(int32_t show);
// Shows the route's operator in the viewer panes the flags choose; nothing without a viewer.
void ShowOperatorZP(ZPRouteDesc* route, uint32_t flags, bool timeline);
// Tells the viewer that `op` is being deleted; nothing without a viewer.
void OperatorDeletedZP(ZPOperator* op);
// Tells the viewer that the display mesh of `op` changed; nothing without a viewer.
void MeshChangedZP(ZPOperator* op, int32_t built);
// Enables the application's own menu items again; nothing without an application.
void UpdateApplicationMenuZP();
// 1 while the application's memory display is on; 0 without an application.
int32_t RamDisplayZP();
void AdvanceRenderProgressZP();
// The view manager's key section; null without one.
KWKeySection* ViewKeySectionZP();
// Saves the workspace to its file; 1 when written, 0 when not or without an application.
int32_t SaveWorkspaceZP();
// The pan key's state and the tools a temporary pan returns to; 0 and nothing without an
// application.
int32_t IsPanPendingZP();
void ResetPanPendingZP();
void SetPrePanToolsZP(int32_t remember);
// The workspace file's full path; empty when unsaved or without an application.
std::string WorkspaceFullNameZP();
// 1 while the workspace changed since it was saved; 0 without an application.
int32_t WorkspaceModifiedZP();
// The application's modal colour picker (bitmapType: the platform bitmap type the colour is
// for; channels 0 all); 0 with the colour untouched without an application.
int32_t PickColorZP(KWFloatRGB* colour, int32_t bitmapType, int32_t channels);
// The processors the application detected at start-up; 1 without an application.
int32_t ProcessorCountZP();
// Runs the application's file-open command (its requester, then the file); 0 when nothing
// was opened or without an application.
int32_t OpenFileCommandZP(int32_t reserved);
// Runs the application's own command `command` (its "General" key section); 0 without an
// application.
int32_t RunApplicationCommandZP(uint32_t command);
