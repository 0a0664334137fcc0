#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/recent_workspaces.h"
#include "core/class_id.h"
#include "core/error_log.h"
#include "core/notification_manager.h"
#include "platform/kw/files.h"
#include "platform/kw/key_section.h"
#include "platform/kwclass/hook.h"
#include "platform/ui/application.h"
#include "render/global_options.h"

struct KWNativeBitmap;
class Timeline;
class ZPAddDeleteOpUndoContext;
class ZPAudio;
class ZPAudioViews;
class ZPChannelListBuilder;
class ZPDataBase;
class ZPDescriptorManager;
class ZPDocumentInfo;
class ZPRenderProcess;
class ZPFoldEntryList;
class ZPHostServices;
class ZPImportExportAPI;
class ZPInternalErrorHandler;
class ZPMultiSource;
class ZPOperator;
class ZPOperatorReference;
class ZPOperatorManager;
class ZPPreferenceManager;
class ZPProcessManager;
class ZPRouteManager;
class ZPScanInfo;
class ZPScriptManager;
class ZPTimeManager;
class ZPTool;
class ZPUndoContext;
class ZPToolManager;
class ZPUndoManager;
class ZPViewManager;
class ZPWorkspace;
enum KWLONGCOLOR : uint32_t;
struct KWFileTypeDescriptor;
class KWBoundaryHandler;

// Command ids of the host's key section ("General" in "Host.key").
enum ZPHostCommand : uint32_t {
  kCmdNew = 1,
  kCmdOpen = 2,
  kCmdCloseAllDocuments = 3,
  kCmdOpenWorkspace = 5,
  kCmdImportWorkspace = 6,
  kCmdCloseWorkspace = 7,
  kCmdSaveWorkspace = 8,
  kCmdSaveWorkspaceAs = 9,
  kCmdRevertWorkspace = 10,
  kCmdRecentFirst = 11,  // 11 to 20: recent workspaces 0 to 9
  kCmdRecentLast = 20,
  kCmdAbout = 21,
  kCmdHelp = 22,
  kCmdWebSupport = 23,
  kCmdWebEducation = 24,
  kCmdWebResources = 25,
  kCmdCapture = 27,
  kCmdQuit = 28,
  kCmdPreferences = 29,
  kCmdFirstFrame = 30,
  kCmdLastFrame = 31,
  kCmdNextFrame = 32,
  kCmdPrevFrame = 33,
  kCmdNextKeyFrame = 34,
  kCmdNextStepFrame = 35,
  kCmdPrevStepFrame = 36,
  kCmdPrevKeyFrame = 37,
  kCmdNextMarker = 38,
  kCmdPrevMarker = 39,
  kCmdPlayForwards = 40,
  kCmdPlayBackwards = 41,
  kCmdPlayStop = 42,
  kCmdGotoTime = 43,
  kCmdIncrementTime = 44,
  kCmdFirstPlayFrame = 45,
  kCmdLastPlayFrame = 46,
  kCmdMarkInPoint = 47,
  kCmdMarkOutPoint = 48,
  kCmdRecord = 49,
  kCmdWirePlayForwards = 50,
  kCmdWirePlayBackwards = 51,
  kCmdAbort = 52,
  kCmdRender = 55,
  kCmdRendertoRam = 56,
  kCmdToggleAnimate = 67,
  kCmdToggleRealtime = 68,
  kCmdImport = 71,
  kCmdExport = 72,
  kCmdSaveImage = 2031,
};

// The modal-state flags of the environment that hold back every command but the transport.
inline constexpr int32_t kModalStateMask = 0x60007;

// The number of recent workspaces kept.
inline constexpr int32_t kRecentWorkspaces = 10;

// The settings bound for new compositions ("NewOp...") and new layers ("NewLayer...").
struct ZPNewCompositionSettings {
  char* preset = nullptr;
  uint32_t* type = nullptr;
  uint32_t* width = nullptr;
  uint32_t* height = nullptr;
  uint32_t* bitmapType = nullptr;
  uint32_t* duration = nullptr;
  double* frameRate = nullptr;
  uint32_t* fieldOrder = nullptr;
  double* pixelAspect = nullptr;
  KWLONGCOLOR* bgColor = nullptr;
  int* bgTransparent = nullptr;
  int* threeD = nullptr;
  // "NewOpAutoAdjustDuration": the composition set only, bound when New first runs.
  int* autoAdjustDuration = nullptr;
};

// The single application object. It creates and owns every manager in a fixed order, binds the
// host's settings and key sections, runs start-up and shut-down, and handles the commands,
// keys and ticks the platform's event loop delivers.
//
// Main thread only.
class ZPHostApp : public KWCApplication, public ZPClassInfo {
 public:
  // `gui`: whether the application has a user interface; `db`: whether the settings database
  // reads and writes its file. `instance` and `reserved` have no effect.
  ZPHostApp(const char* name, void* instance, const TagItem* tags, int32_t gui, int32_t db,
            int32_t reserved);
  ~ZPHostApp() override;
  ZPHostApp(const ZPHostApp&) = delete;
  ZPHostApp& operator=(const ZPHostApp&) = delete;

  ZPClassID ClassID() const override { return ZPClassID(0x33c07776u, 0x117a7a67u); }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "ZephalHost"; }

  // File commands.
  virtual int32_t OnFileNew(int32_t reserved);
  virtual int32_t OnFileOpen(int32_t reserved);
  virtual int32_t OnFileReserved(int32_t /*reserved*/) { return 0; }
  virtual int32_t OnFileSaveAs(int32_t reserved);
  virtual int32_t OnFileClose(int32_t reserved);
  virtual int32_t OnFileExit(int32_t reserved);

  // Start-up: 1 on success, 0 when start-up must be abandoned.
  int32_t Initialize() override;
  // Called when the event loop has ended: stops the ticks and closes the workspace.
  void CleanUp() override;

  void ActionHandler(uint32_t id, KWMenu* item) override;
  void KeyHandler(KWEvent* event) override;
  void OpenDocHandler(const char* path) override;
  void OpenFileHandler(const char* path) override;
  void CloseAppHandler() override;
  void RemoteMessageHandler(KWEvent* event) override;
  void MenuInitHandler(KWEvent* event) override;
  void TickHandler(KWEvent* event) override;
  // The views follow the main window's size and the displays'.
  void ResizeHandler(KWEvent* event) override;

  virtual int32_t OnFileOpenWorkspace(int32_t reserved);
  virtual int32_t OnFileImportWorkspace(int32_t reserved);
  // Enables the host's menu items.
  virtual void UpdateMenu();
  // Shows the splash screen around SplashFunc; answers 1.
  virtual int32_t InitializeSub();
  // Registers the root section and lets every descriptor register its sections.
  virtual void InitializeRootListBuilder();

  // Loads what start-up needs, reporting progress through `scan`.
  void SplashFunc(ZPScanInfo* scan);
  // Builds the File, Time and Help menus.
  void BuildHostMenus();

  // Workspace files (workspace_commands.cpp).
  // Replaces the open workspace by the file: 1 when it was recognised and loaded. A file that
  // cannot be read, is of no workspace type or is cut inside a line answers 0 and leaves the
  // open workspace as it was; so does a load a fatal error stops (a newer version, a section
  // of another kind), which puts the open workspace back as it was written, its undo history
  // gone. A file that loads but shows signs of a cut opens as an untitled copy (1, no path),
  // with one message naming the file and the first sign.
  virtual int32_t OpenWorkspace(const char* path);
  // Merges the file into the open workspace (made when none is open), its operators taking
  // ids from `idBase` (0: the next free id) upwards. With `makeUndo` the import is recorded,
  // in `context` when given (the caller completes it), else in a context of its own.
  // `checkType`: files of no workspace type are refused; without it any file is read as a
  // workspace. 1 when the file was read whole; 0 also when a fatal error stopped the load
  // (what was read before it stays).
  int32_t ImportWorkspace(const char* path, uint32_t idBase, bool makeUndo,
                          ZPAddDeleteOpUndoContext* context, bool checkType);
  // Writes the workspace to `path` (null: Save As). 1 when written; a failed write keeps the
  // dirty byte, the recent list and the workspace path.
  virtual int32_t SaveWorkspace(const char* path);
  // Rebuilds the recent-workspace submenu of the File menu (user interface only).
  void CreateRecentWorkspaceMenu();
  // The recent-workspace entries.
  ZPRecentWorkspaces GetRecentWorkspaces() const { return ZPRecentWorkspaces(recent_); }
  // New compositions and footage import (footage_import.cpp).
  // The "New" command: a new composition through the settings dialog, recorded as one
  // undoable creation.
  void New();
  // The "Open" command: Open(null).
  void Open();
  // A new composition (`layer` 0) or layer (`layer` 1). Without `record` the settings dialog
  // runs on the stored "NewOp" or "NewLayer" settings, which take the accepted values; with
  // one it is used as it stands. The operator is recorded in `ctx` when given, used from the
  // workspace root and, without a record and unless `noShow`, shown. Null on cancel, for an
  // unknown type and when an operator kind it needs is not installed (nothing is left made).
  ZPOperator* New(ZPUndoContext* ctx, ZPDocumentInfo* record, int32_t noShow, int32_t layer);
  ZPOperator* New(const ZPDocumentInfo& record, int32_t noShow);
  // Without a source: asks for footage files and how to open them, remembers the choice and
  // imports them. With one: imports its files as the stored choice for one file or for several
  // says, without asking. The source stays the caller's.
  void Open(ZPMultiSource* source);
  // One footage operator per file of `source`, each used from the workspace root, or inside
  // containers of `asClass` ({0, 0}: none); a composite or edit class puts every file into one
  // container. `in2D` makes that composite flat. One undo item for everything made; files that
  // yield no operator are skipped. Nothing without the footage kind or `asClass`'s kind.
  void Open(ZPMultiSource* source, const ZPClassID& asClass, int32_t in2D);
  // One footage operator per file (a paint operator over an Illustrator file), not connected,
  // each recorded in `ctx` when given; for plug-ins. Empty without the footage kind.
  std::vector<ZPOperator*> BuildSources(ZPMultiSource& source, ZPAddDeleteOpUndoContext* ctx);
  // Asks for a file of `typeName`'s types and hands it to the import interface.
  void OnFileImport(const char* typeName, ZPImportExportAPI* api);
  // Nothing: exports run from the interface's own menu.
  void OnFileExport(const char* typeName, ZPImportExportAPI* api);
  // 1 when the workspace may close: it is clean, saved or its changes discarded.
  int32_t AskCloseWorkspace();

  ZPWorkspace* CreateNewCurrentWorkspace();
  void DeleteCurrentWorkspace();
  ZPWorkspace* GetCurrentWorkspace() const { return currentWorkspace_; }
  int32_t IsWorkSpaceOpen() const { return currentWorkspace_ ? 1 : 0; }
  ZPFoldEntryList* GetRootList() { return rootList_.get(); }
  const ZPFoldEntryList* GetRootList() const { return rootList_.get(); }
  ZPChannelListBuilder* GetRootListBuilder() const { return rootListBuilder_.get(); }

  KWCHook& GetPreImportWorkspaceHook() { return preImportHook_; }
  KWCHook& GetPostImportWorkspaceHook() { return postImportHook_; }
  KWCHook& GetPreCurrentWorkspaceChangedHook() { return preWorkspaceChangedHook_; }
  KWCHook& GetPostCurrentWorkspaceChangedHook() { return postWorkspaceChangedHook_; }

  void DirtyWorkspace() { dirty_ = 1; }
  uint8_t IsWorkspaceDirty() const { return dirty_; }
  void SetWorkspaceDirty(uint8_t dirty) { dirty_ = dirty; }
  // The workspace's file (null path: unsaved).
  void SetWorkspacePath(const char* path);
  bool HasWorkspacePath() const { return workspacePath_ != nullptr; }
  // The main window's title: the application's name, the workspace's name when it has a file,
  // and a '*' while the open workspace has unsaved changes.
  std::string WindowTitle() const;
  void UpdateWindowTitle();
  // The workspace path, its file name without extension, its folder; empty when unsaved.
  std::string GetWorkspaceFullName() const;
  std::string GetWorkspaceName() const;
  std::string GetWorkspaceDir() const;

  int32_t IsPanPending() const { return panCountdown_ != 0 ? 1 : 0; }
  void ResetPanPending() { panCountdown_ = 0; }
  // 1: remembers the tool manager's current and primary tools; 0: makes the remembered tool
  // current again and restores the primary tool.
  void SetPrePanTools(int32_t remember);

  // The render quality of interactive renders, from the "UIGlobalOptions" preference.
  ZPGlobalOptions GetUIGlobalOptions() const;
  // The settings database writes nothing at exit.
  void DisableDatabaseSave();

  // Managers; each may be null when it could not be made.
  ZPNotificationManager& GetNotificationManager() { return notificationManager_; }
  ZPErrorLog& GetErrorLog() { return errorLog_; }
  ZPProcessManager* GetProcessManager() const { return processManager_.get(); }
  ZPOperatorManager* GetOperatorManager() const { return operatorManager_.get(); }
  ZPRouteManager* GetRouteManager() const { return routeManager_.get(); }
  ZPScriptManager* GetScriptManager() const { return scriptManager_.get(); }
  ZPPreferenceManager* GetPreferenceManager() const { return preferenceManager_.get(); }
  ZPDescriptorManager* GetDescriptorManager() const { return descriptorManager_.get(); }
  ZPViewManager* GetViewManager() const { return viewManager_.get(); }
  ZPTimeManager* GetTimeManager() const { return timeManager_.get(); }
  ZPUndoManager* GetUndoManager() const { return undoManager_.get(); }
  ZPDataBase* GetDataBase() const { return dataBase_.get(); }
  Timeline* GetTimeline() const { return timeline_.get(); }
  ZPAudio* GetAudio() const { return audio_.get(); }
  ZPToolManager* GetToolManager() const { return toolManager_.get(); }
  // With a user interface: what takes internal errors at the platform's boundaries; else null.
  const ZPInternalErrorHandler* GetInternalErrorHandler() const { return internalErrors_.get(); }

  KWKeySection* GetHostKeySection() { return &hostSection_; }
  KWKeySection* GetRequesterKeySection() { return &requesterSection_; }
  int32_t GetUserInterface() const { return gui_; }
  int32_t GetProcessorCount() const { return processors_; }
  // The private temporary folder, ending in '/'; empty when none could be made.
  const std::string& GetTempFolder() const { return tempFolder_; }
  // The workspace file type's display name.
  const std::string& GetWorkspaceTypeName() const { return workspaceTypeName_; }

  // The live settings.
  char* GetDirectorySetting(int32_t index) const;  // 0 load, 1 save, 2 import, 3 render
  char* GetRecentWorkspace(int32_t index) const;   // 0 the most recent, to 9
  int32_t* GetRamViewUnlocked() const { return ramViewUnlocked_; }
  const ZPNewCompositionSettings& GetNewOpSettings() const { return newOp_; }
  const ZPNewCompositionSettings& GetNewLayerSettings() const { return newLayer_; }

  // 1 while views overlay the platform's memory display.
  uint8_t GetRamDisplay() const { return ramDisplay_; }
  double GetPlayRangeStart() const { return playRangeStart_.load(std::memory_order_relaxed); }
  double GetPlayRangeEnd() const { return playRangeEnd_.load(std::memory_order_relaxed); }
  // The play range in global frames (the time manager converts from the user's frames).
  void SetPlayRange(double start, double end) {
    playRangeStart_.store(start, std::memory_order_relaxed);
    playRangeEnd_.store(end, std::memory_order_relaxed);
  }
  int32_t GetBatchFlag() const { return batch_; }
  void SetBatchFlag(int32_t batch) { batch_ = batch; }

  // Start-up work deferred to the ticks: the countdown of ticks before it runs (below 0 when
  // done); the command line sets it again when it queues work.
  int32_t GetStartupCountdown() const { return startupCountdown_; }
  void SetStartupCountdown(int32_t ticks) { startupCountdown_ = ticks; }
  bool IsStartupActionPending() const { return startupActionPending_; }

 private:
  void BindSettings();
  void BindNewCompositionSettings(ZPNewCompositionSettings& set, const char* prefix);
  void BindKeySections();
  void WriteRegistryValues();
  void CreateManagers(int32_t db);

  // Workspace file helpers (workspace_commands.cpp).
  void ReportUnreadableWorkspace(const std::string& path);
  // The workspace an open replaces, kept until the open has read its file whole.
  struct PreviousWorkspace {
    std::string text;  // as its file would hold it
    std::string path;  // empty when untitled
    uint8_t dirty = 0;
    bool kept = false;  // false when it could not be written
  };
  // Logs `message` in the application's error log and, with a user, shows it.
  void TellWorkspaceProblem(const std::string& message);
  // Replaces whatever is open by `previous`, with its path and its dirty byte; an untitled
  // empty workspace when it was not kept.
  void RestoreWorkspace(const PreviousWorkspace& previous);
  // Runs the effect- or paint-project import of an older project file into a new operator
  // whose script id is `scriptID`; answers the operator's root reference, null when none.
  ZPOperatorReference* ImportProjectFile(uint32_t type, const std::string& path,
                                         uint32_t scriptID);
  void ShowLoadedReference(ZPOperatorReference* reference);
  // `insert`: puts an unlisted path at the top of the recent list (a listed one keeps its
  // place); otherwise moves a listed path to the top. Rebuilds the menu when the list changed.
  void ListRecentWorkspace(const std::string& path, bool insert);
  void UnlistRecentWorkspace(const std::string& path);
  // Fills a file request's recent paths (entry 9 first), the workspace type and the folder.
  template <class Request>
  void PrepareWorkspaceRequest(Request& request, const std::string& folder);

  // New compositions by type (footage_import.cpp): the operator, configured; null when a kind
  // is missing or creation failed, with nothing left made.
  ZPOperator* NewComposition(const ZPDocumentInfo& info);
  ZPOperator* NewLayer(const ZPDocumentInfo& info, ZPUndoContext* ctx);
  ZPOperator* NewEdit(const ZPDocumentInfo& info);

  // Dispatch helpers (host_app_dispatch.cpp).
  void RunTransportCommand(uint32_t id);
  void RunCommand(uint32_t id, KWMenu* item);
  void SaveWorkspaceCommand();
  void RevertWorkspaceCommand();
  void OpenRecentCommand(int32_t index);
  void RenderCommand();
  // Quit asked for (its key, File > Quit, the main window's close box) while File > Render
  // runs its dialog: the render process asks whether to stop; once it agreed, the application
  // quits as soon as the render command returns.
  void QuitDuringRender();
  void RenderToRamCommand();
  void AboutCommand();
  void OpenWebPage(int32_t stringId);
  void OpenHelp();
  void TogglePreference(int* value);
  // Answers true when the key was consumed by the temporary pan.
  bool TemporaryPan(KWEvent* event);
  void SwitchRamDisplay(const KWEvent* event);
  bool OfferKeyToSections(KWEvent* event);
  void AutoSaveTick();
  void PanTick();
  void StartupTick(KWEvent* event);
  void RunStartupAction();
  int64_t AutoSaveClockMs() const;
  static void HostSectionCallback(KWEvent* event, void* user);

  ZPNotificationManager notificationManager_;
  ZPErrorLog errorLog_;
  // Registered for the floors below for as long as the application object lives.
  std::unique_ptr<ZPHostServices> services_;
  KWCHook preImportHook_;
  KWCHook postImportHook_;
  KWCHook preWorkspaceChangedHook_;
  KWCHook postWorkspaceChangedHook_;

  // Declared in the order of construction; the destructor deletes them in its own order.
  std::unique_ptr<ZPFoldEntryList> rootList_;
  std::unique_ptr<ZPChannelListBuilder> rootListBuilder_;
  std::unique_ptr<ZPDataBase> dataBase_;
  std::unique_ptr<ZPDescriptorManager> descriptorManager_;
  std::unique_ptr<Timeline> timeline_;
  std::unique_ptr<ZPPreferenceManager> preferenceManager_;
  std::unique_ptr<ZPProcessManager> processManager_;
  std::unique_ptr<ZPOperatorManager> operatorManager_;
  std::unique_ptr<ZPRouteManager> routeManager_;
  std::unique_ptr<ZPScriptManager> scriptManager_;
  std::unique_ptr<ZPViewManager> viewManager_;
  std::unique_ptr<ZPTimeManager> timeManager_;
  std::unique_ptr<ZPUndoManager> undoManager_;
  std::unique_ptr<ZPToolManager> toolManager_;
  std::unique_ptr<ZPAudio> audio_;
  std::unique_ptr<ZPAudioViews> audioViews_;
  // With a user interface: what an internal error at a boundary of the platform does.
  std::unique_ptr<ZPInternalErrorHandler> internalErrors_;
  KWBoundaryHandler* previousBoundaryHandler_ = nullptr;

  int32_t gui_ = 0;
  int32_t processors_ = 1;
  KWKeySection hostSection_;
  KWKeySection requesterSection_;
  std::string tempFolder_;
  std::string workspaceTypeName_;
  char* directories_[4] = {};
  char* recent_[kRecentWorkspaces] = {};
  int32_t* ramViewUnlocked_ = nullptr;
  ZPNewCompositionSettings newOp_;
  ZPNewCompositionSettings newLayer_;
  uint8_t ramDisplay_ = 0;
  std::vector<std::string> fonts_;
  struct FileSpecDeleter {
    void operator()(KWFileSpec* spec) const { FreeFileSpecKW(spec); }
  };
  std::unique_ptr<KWFileSpec, FileSpecDeleter> workspacePath_;
  // Read by cache purges on worker threads.
  std::atomic<double> playRangeStart_{0.0};
  std::atomic<double> playRangeEnd_{-1.0};
  int32_t batch_ = 0;
  int32_t panCountdown_ = 0;
  int32_t panPending_ = 0;
  ZPTool* prePanTool_ = nullptr;
  ZPTool* prePanPrimaryTool_ = nullptr;
  uint8_t dirty_ = 0;
  ZPWorkspace* currentWorkspace_ = nullptr;
  // The render process File > Render runs, while it runs; and whether the user stopped it to
  // quit.
  ZPRenderProcess* renderProcess_ = nullptr;
  bool quitAfterRender_ = false;

  // Tick state.
  int32_t autoSaveTicks_ = 0;
  int64_t autoSaveStartMs_ = 0;
  int32_t startupCountdown_ = 3;
  bool startupActionPending_ = false;
};

// The application object, set first in its construction and cleared last in its destruction.
extern ZPHostApp* Host;

// 1 when the file name (without folder) is longer than 4 characters and ends, without regard
// to case, in ".vwk", ".rzc" or ".rzp"; else 0 (also for null).
int32_t IsWorkspaceZP(const char* path);

// Sees every picture the splash screen draws, with the progress line written on it (tests
// look at the start-up through it). Answers the previous hook.
using ZPSplashHook = void (*)(const KWNativeBitmap* drawn, const char* text);
ZPSplashHook SetSplashHookZP(ZPSplashHook hook);

// Type codes of workspace files: this application's workspaces, and the effect and paint
// projects of older versions that are read through their plug-in operators.
inline constexpr uint32_t kWorkspaceTypeVnWS = 0x566e5753u;  // "VnWS"
inline constexpr uint32_t kWorkspaceTypeRzCP = 0x527a4350u;  // "RzCP"
inline constexpr uint32_t kWorkspaceTypeRzPP = 0x527a5050u;  // "RzPP"
// The type code of a workspace file by its extension ("vwk", "rzc", "rzp", ignoring case), 0
// for any other file.
uint32_t FindWorkspaceFileTypeZP(const char* path);
// The host's workspace file types offered by file requests: the one entry "vwk", ended by an
// entry with a null description.
const KWFileTypeDescriptor* GetWorkspaceFileTypesZP();
