/*
 * Builds the application object, runs its start-up and takes it down again in a hand-written
 * order. The constructor publishes itself through Host, opens the settings database and makes the
 * managers, and Initialize then starts scripting, loads plug-ins behind the splash screen and
 * reads the command line. Settings are raw pointers into database entries, so the database has to
 * exist before they are bound and must outlive the managers that use them. A manager that could
 * not be allocated stays null, which is why nearly every use tests its pointer first.
 */
#include "app/host_app.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/audio_views.h"
#include "app/automation_server.h"
#include "app/command_line.h"
#include "app/host_services.h"
#include "app/internal_error_handler.h"
#include "channels/channel_list_builder.h"
#include "channels/controller_manager.h"
#include "channels/script_engine.h"
#include "core/data_base.h"
#include "core/descriptor_manager.h"
#include "core/kw_color.h"
#include "core/preference_manager.h"
#include "core/scan_info.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/channel_filter_attachments.h"
#include "document/fold_entry_list.h"
#include "document/operator_manager.h"
#include "document/placeholder_operator.h"
#include "document/render_process_desc.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "palettes/preference_manager_dialog.h"
#include "palettes/video_capture.h"
#include "palettes/sequence_dialog.h"
#include "platform/kw/ascii.h"
#include "platform/kw/boundary.h"
#include "platform/kw/env.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/kw/temp_folder.h"
#include "platform/media/audio_output.h"
#include "platform/os/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/palette.h"
#include "palettes/audio_palette.h"
#include "platform/ui/audio_sink.h"
#include "platform/ui/audio_source.h"
#include "render/audio.h"
#include "render/capture_device_manager.h"
#include "render/file_browser_desc.h"
#include "render/global_cache_manager.h"
#include "render/process_manager.h"
#include "timeline/timeline.h"
#include "viewer/time_manager.h"
#include "viewer/tool_manager.h"
#include "viewer/view_manager.h"

ZPHostApp* Host = nullptr;

namespace {

// The row with id 0 closes the table. The ids 11 to 20 of the recent workspaces have no row, so no
// key can be bound to them by name.
const KWKeyCommand kGeneralCommands[] = {
    {"New", kCmdNew},
    {"Open", kCmdOpen},
    {"OpenWorkspace", kCmdOpenWorkspace},
    {"ImportWorkspace", kCmdImportWorkspace},
    {"CloseWorkspace", kCmdCloseWorkspace},
    {"CloseAllDocuments", kCmdCloseAllDocuments},
    {"SaveWorkspace", kCmdSaveWorkspace},
    {"SaveWorkspaceAs", kCmdSaveWorkspaceAs},
    {"RevertWorkspace", kCmdRevertWorkspace},
    {"SaveImage", kCmdSaveImage},
    {"About", kCmdAbout},
    {"Quit", kCmdQuit},
    {"Capture", kCmdCapture},
    {"Import", kCmdImport},
    {"Export", kCmdExport},
    {"Preferences", kCmdPreferences},
    {"FirstFrame", kCmdFirstFrame},
    {"LastFrame", kCmdLastFrame},
    {"NextFrame", kCmdNextFrame},
    {"PrevFrame", kCmdPrevFrame},
    {"NextStepFrame", kCmdNextStepFrame},
    {"PrevStepFrame", kCmdPrevStepFrame},
    {"LastPlayFrame", kCmdLastPlayFrame},
    {"FirstPlayFrame", kCmdFirstPlayFrame},
    {"NextKeyFrame", kCmdNextKeyFrame},
    {"PrevKeyFrame", kCmdPrevKeyFrame},
    {"NextMarker", kCmdNextMarker},
    {"PrevMarker", kCmdPrevMarker},
    {"PlayForwards", kCmdPlayForwards},
    {"PlayBackwards", kCmdPlayBackwards},
    {"PlayStop", kCmdPlayStop},
    {"GotoTime", kCmdGotoTime},
    {"IncrementTime", kCmdIncrementTime},
    {"Record", kCmdRecord},
    {"WirePlayForwards", kCmdWirePlayForwards},
    {"WirePlayBackwards", kCmdWirePlayBackwards},
    {"MarkInPoint", kCmdMarkInPoint},
    {"MarkOutPoint", kCmdMarkOutPoint},
    {"Render", kCmdRender},
    {"RendertoRam", kCmdRendertoRam},
    {"ToggleRealtime", kCmdToggleRealtime},
    {"ToggleAnimate", kCmdToggleAnimate},
    {"Abort", kCmdAbort},
    {"Help", kCmdHelp},
    {"WebSupport", kCmdWebSupport},
    {"WebEducation", kCmdWebEducation},
    {"WebResources", kCmdWebResources},
    {"None", 0},
};

// They only name the answers of the platform's requesters, so that keys can be bound to them.
const KWKeyCommand kRequesterCommands[] = {
    {"Okay", 1}, {"Cancel", 2}, {"Abort", 3}, {"Yes", 4}, {"No", 5}, {"DontSave", 6},
    {"None", 0},
};

// The position is the index GetDirectorySetting takes, and the text is the key the setting is
// stored under. Reordering swaps the folders between requests; renaming loses touch with the
// values already stored.
const char* const kDirectoryKeys[4] = {"LoadDirectory", "SaveDirectory", "ImportDirectory",
                                       "RenderDirectory"};

// The splash picture and the strip of it where progress lines are written.
constexpr int32_t kSplashImage = 1000;
constexpr int32_t kSplashTextTop = 205;
constexpr int32_t kSplashTextHeight = 20;
constexpr uint32_t kSplashTextColour = 0xFFFFFF;

// Turns a missing string into empty text, because neither std::string nor a "%s" argument may be
// given a null pointer.
const char* StringOrEmpty(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

// Copies the rows both bitmaps share; both are display bitmaps of one depth.
void CopyNativeBitmap(const KWNativeBitmap* from, KWNativeBitmap* to) {
  // Rows are copied as raw bytes, so bitmaps of different depth cannot be mixed; the target is
  // then left as it was.
  if (!from || !to || from->depth != to->depth)
    return;
  // The smaller row count and the smaller row length win, so neither bitmap is overrun. With rows
  // of 1600 and 1520 bytes, 1520 bytes of each row are copied, while each side still advances by
  // its own rowBytes.
  const int32_t rows = from->height < to->height ? from->height : to->height;
  const int64_t bytes = from->rowBytes < to->rowBytes ? from->rowBytes : to->rowBytes;
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(to->bits + y * to->rowBytes, from->bits + y * from->rowBytes,
                static_cast<size_t>(bytes));
}

ZPSplashHook gSplashHook = nullptr;

// The splash screen: the picture with the latest progress line written over its strip. It is
// the scan object of the start-up, so plug-ins report through it too.
class zpSplashScanInfo : public ZPScanInfo, public KWCPalette {
 public:
  // The picture is borrowed and gives the window its size, so it must not be null and must stay
  // allocated until this object is gone.
  explicit zpSplashScanInfo(const KWNativeBitmap* image)
      : KWCPalette("SplashScreen", image->width, image->height, kKWPaletteFrameless),
        image_(image) {}

  void PrintMessage(const char* format, ...) override {
    // A longer line is cut to 511 characters plus the terminator. The result is copied into text_,
    // since DrawGadget may need it again long after this buffer has gone.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    text_ = text;
    // Before the window is shown the line is only stored; the first drawing picks it up.
    if (IsVisible())
      Refresh();
  }

  void DrawGadget(KWNativeBitmap* bitmap) override {
    // The whole picture is copied back first, which wipes the previous progress line; otherwise
    // the new text would be written over the old.
    CopyNativeBitmap(image_, bitmap);
    // Centres the line. In a window 400 wide, a text 300 wide starts at 50; one 500 wide would
    // start at -50 and is moved to 0, so its beginning stays readable.
    const int32_t x = (bitmap->width - TextWidthKW(text_.c_str())) / 2;
    // Centres the line vertically in the strip: a text height of 12 gives 205 + (20 - 12) / 2 =
    // 209.
    const int32_t y = kSplashTextTop + (kSplashTextHeight - TextHeightKW()) / 2;
    DrawTextKW(bitmap, x > 0 ? x : 0, y, text_.c_str(), kSplashTextColour);
    if (gSplashHook)
      gSplashHook(bitmap, text_.c_str());
  }

 private:
  const KWNativeBitmap* image_;
  std::string text_;
};

// Answers null when memory runs out instead of throwing, so the member stays empty and the rest of
// start-up goes on. An exception thrown by T's own constructor still gets through.
template <class T>
std::unique_ptr<T> MakeManager() {
  return std::unique_ptr<T>(new (std::nothrow) T());
}

}  // namespace

ZPSplashHook SetSplashHookZP(ZPSplashHook hook) {
  const ZPSplashHook previous = gSplashHook;
  gSplashHook = hook;
  return previous;
}

ZPHostApp::ZPHostApp(const char* name, void* instance, const TagItem* tags, int32_t gui,
                     int32_t db, int32_t /*reserved*/)
    : KWCApplication(name, nullptr, instance, tags, gui) {
  Host = this;
  // The services are registered before the first manager is made, and the destructor withdraws
  // them after the last one is gone.
  services_ = MakeHostServicesZP(*this);
  SetHostServicesZP(services_.get());
  KWEnv& env = GetEnvKW();

  rootList_ = MakeManager<ZPFoldEntryList>();
  // The builder works on a reference to the root list, so it is made only when the list exists,
  // and the destructor deletes it before the list.
  if (rootList_)
    rootListBuilder_.reset(new (std::nothrow) ZPChannelListBuilder(*rootList_));
  gui_ = gui;

  processors_ = GetProcessorsKW();
  // One processor until the preferences can be read; the multi-processing flag raises this further
  // down.
  env.processorsInUse = 1;

  const std::string strings = kw::JoinPath(env.appFolder, "Locale/ZephalStr.txt");
  // A table that cannot be read is reported but does not stop start-up. Texts fetched through
  // StringOrEmpty then come out empty.
  if (LoadStringTableKW(strings.c_str()) < 0)
    HdcMessageRun("vandrel: cannot read the string table %s\n", strings.c_str());

  // Undo scripts are run later, so they live in a folder no other process can reach.
  tempFolder_ = kw::PrivateTempFolder();
  if (tempFolder_.empty())
    HdcMessageRun("vandrel: no private temporary folder; undo is not recorded\n");
  else
    tempFolder_ += '/';

  // Has to come before BindSettings and CreateManagers, which both take their entries from it.
  // Without a database the settings pointers stay null and no preference manager is made.
  dataBase_.reset(new (std::nothrow) ZPDataBase(db));
  if (dataBase_) {
    dataBase_->SetErrorLog(&errorLog_);
    ZPDataBase::SetApplicationDataBase(dataBase_.get());
  }
  // The remembered place is known once the settings are read, and must be taken before the
  // view manager lays its panes out in the window.
  if (gui_)
    RestoreAppWindowPlaceKW();
  descriptorManager_ = MakeManager<ZPDescriptorManager>();
  // Workspaces need a render process to make their render settings, and every file request a
  // browser, plug-ins or not; the default browser comes first, as the fallback.
  if (descriptorManager_) {
    RegisterDefaultRenderProcessDesc(*descriptorManager_);
    descriptorManager_->AddDescriptor(
        std::unique_ptr<ZPDescriptor>(new (std::nothrow) ZPDefFileBrowserDesc()));
  }
  // The browser asks how a numbered run is imported in a window when there is a screen.
  if (gui_)
    SetSequenceDialogRunnerZP(&RunSequenceDialogZP);
  timeline_ = MakeManager<Timeline>();

  BindSettings();

  workspaceTypeName_ = StringOrEmpty(5909);
  const std::string formats = kw::JoinPath(env.appFolder, "Locale/FormatStr.txt");
  if (LoadStringTableKW(formats.c_str()) < 0)
    HdcMessageRun("vandrel: cannot read the string table %s\n", formats.c_str());

  CreateManagers(db);

  // CreateManagers has just made the preference manager, so its stored flag can be looked at now.
  // With the bit set and 8 processors found, processorsInUse goes from 1 to 8; in every other case
  // it stays 1.
  if (preferenceManager_ && preferenceManager_->Flags &&
      (*preferenceManager_->Flags & kPrefMultiProcessing))
    env.processorsInUse = processors_;

  BindKeySections();

  // A person works in this application: a programming error met at one of the platform's
  // boundaries stops that command, not the work. Without a user interface failures end the
  // process with their place, as the engine's do.
  if (gui_) {
    // The handler is given the undo manager, the notification manager and the error log, so it is
    // made after them and removed first in the destructor.
    internalErrors_ = std::make_unique<ZPInternalErrorHandler>(undoManager_.get(),
                                                               notificationManager_, errorLog_);
    previousBoundaryHandler_ = SetBoundaryHandlerKW(internalErrors_.get());
  }
}

void ZPHostApp::BindSettings() {
  if (!dataBase_)
    return;
  // Entries are identified by superclass, class id, class name and key together. The pointers kept
  // here are the live settings, valid only as long as dataBase_ is.
  const ZPClassID id = ClassID();
  const std::string appFolder = GetEnvKW().appFolder + '/';
  for (int32_t i = 0; i < 4; ++i)
    directories_[i] = dataBase_->FindOrAddEntry<char[512]>(SuperClassID(), &id, ClassName(),
                                                           kDirectoryKeys[i], appFolder.c_str());
  for (int32_t i = 0; i < kRecentWorkspaces; ++i) {
    // The keys run from "RecentWorkspace0" to "RecentWorkspace9". Each entry is a buffer of 512
    // characters, so a path written into it may have at most 511.
    const std::string key = "RecentWorkspace" + std::to_string(i);
    recent_[i] = dataBase_->FindOrAddEntry<char[512]>(SuperClassID(), &id, ClassName(),
                                                      key.c_str(), "");
  }
  ramViewUnlocked_ = dataBase_->FindOrAddEntry<int32_t>(SuperClassID(), &id, ClassName(),
                                                        "RamViewUnlocked", 0);
}

void ZPHostApp::BindNewCompositionSettings(ZPNewCompositionSettings& set, const char* prefix) {
  if (!dataBase_)
    return;
  const ZPClassID id = ClassID();
  // The prefix keeps the two sets apart within one class: "Width" becomes "NewOpWidth" for
  // compositions and "NewLayerWidth" for layers.
  auto key = [prefix](const char* name) { return std::string(prefix) + name; };
  // The last argument only carries the entry's type, and its value is ignored. bind("Width", 720u,
  // uint32_t{}) with the prefix "NewOp" therefore asks for a uint32_t entry "NewOpWidth" with the
  // initial value 720.
  auto bind = [&](const char* name, auto initial, auto tag) {
    using T = decltype(tag);
    return dataBase_->FindOrAddEntry<T>(SuperClassID(), &id, ClassName(), key(name).c_str(),
                                        initial);
  };
  // Bound without the helper, because an array passed as a tag would decay to a pointer and lose
  // its length of 64. The default text comes from the string table, which must be loaded by now.
  set.preset = dataBase_->FindOrAddEntry<char[64]>(SuperClassID(), &id, ClassName(),
                                                   key("Preset").c_str(), StringOrEmpty(173));
  set.type = bind("Type", 1u, uint32_t{});
  set.width = bind("Width", 720u, uint32_t{});
  set.height = bind("Height", 486u, uint32_t{});
  set.bitmapType = bind("BitmapType", 1u, uint32_t{});
  set.duration = bind("Duration", 30u, uint32_t{});
  set.frameRate = bind("FrameRate", 29.97, double{});
  set.fieldOrder = bind("FieldOrder", 1u, uint32_t{});
  set.pixelAspect = bind("PixelAspect", 0.9, double{});
  set.bgColor = bind("BGColor", KWLONGCOLOR{}, KWLONGCOLOR{});
  set.bgTransparent = bind("BGTransparent", 0, int{});
  set.threeD = bind("3D", 1, int{});
}

void ZPHostApp::CreateManagers(int32_t /*db*/) {
  if (dataBase_)
    preferenceManager_.reset(new (std::nothrow) ZPPreferenceManager(*dataBase_));
  processManager_ = MakeManager<ZPProcessManager>();
  operatorManager_ = MakeManager<ZPOperatorManager>();
  // A singleton rather than a member, so nothing deletes it automatically; the destructor calls
  // DeleteInstance.
  ZPGlobalCacheManager::Instantiate();
  routeManager_ = MakeManager<ZPRouteManager>();
  scriptManager_ = MakeManager<ZPScriptManager>();
  viewManager_ = MakeManager<ZPViewManager>();
  timeManager_ = MakeManager<ZPTimeManager>();
  // Takes the private folder found earlier in the constructor; the path is empty when none could
  // be made.
  undoManager_.reset(new (std::nothrow) ZPUndoManager(tempFolder_));
  toolManager_ = MakeManager<ZPToolManager>();
  audio_ = MakeManager<ZPAudio>();
  if (audio_) {
    audioViews_ = std::make_unique<ZPAppAudioViews>();
    // The audio object gets plain pointers to the views and to the view manager's palette. It must
    // go before both: the destructor resets audio_ ahead of viewManager_, and audioViews_ lasts
    // until the members are destroyed.
    audio_->SetViews(audioViews_.get());
    if (viewManager_) audio_->SetWatcher(viewManager_->GetAudioPalette());
  }
}

void ZPHostApp::BindKeySections() {
  hostSection_.name = "General";
  hostSection_.commands = kGeneralCommands;
  hostSection_.callback = &ZPHostApp::HostSectionCallback;
  hostSection_.user = this;
  // Both sections are members handed over by address, so the destructor passes them to
  // CleanupKeySectionKW before they disappear.
  SetKeyFileKW("Host.key", &hostSection_);

  requesterSection_.name = "Requesters";
  requesterSection_.commands = kRequesterCommands;
  SetKeyFileKW("Host.key", &requesterSection_);
}

// The key section takes a plain function, so the application object travels as `user`, which
// BindKeySections set to this.
void ZPHostApp::HostSectionCallback(KWEvent* event, void* user) {
  static_cast<ZPHostApp*>(user)->SendEvent(event);
}

// The order is spelled out because the members' automatic destruction, the reverse of their
// declaration, would not fit. Settings are saved while the preference manager still exists, panes
// close before the view manager goes, and the workspace is deleted while the root list is there to
// be emptied. Start-up may have left gaps, hence the null tests.
ZPHostApp::~ZPHostApp() {
  // The managers the handler puts back go below.
  if (internalErrors_ && GetBoundaryHandlerKW() == internalErrors_.get())
    SetBoundaryHandlerKW(previousBoundaryHandler_);
  internalErrors_.reset();
  if (gui_)
    SetSequenceDialogRunnerZP(nullptr);
  // Descriptors added sections to this builder in InitializeRootListBuilder, so the sections are
  // unregistered before the descriptor list is freed.
  if (rootListBuilder_)
    rootListBuilder_->UnregisterAllSections();
  rootListBuilder_.reset();

  KWEnv& env = GetEnvKW();
  // Ticks stop before any manager is deleted, since their handlers work on those managers.
  env.tickSwitch = 0;
  StopAutomationServer();
  if (descriptorManager_)
    descriptorManager_->FreeDescriptorList();

  // The window's actual state is copied into the setting only if the user wants it remembered. It
  // has to happen before Save, or the file would keep the old value.
  if (preferenceManager_ && preferenceManager_->RememberAlwaysOnTop &&
      *preferenceManager_->RememberAlwaysOnTop && preferenceManager_->AlwaysOnTop)
    *preferenceManager_->AlwaysOnTop = preferenceManager_->GetAlwaysOnTopApplied();

  if (dataBase_)
    dataBase_->Save();

  if (viewManager_) {
    viewManager_->HideHostViewPalettes();
    // The current operator's interface is hidden while the operator, its route and the view
    // manager all still exist. Either the route or its operator may be null.
    ZPRouteDesc* route = viewManager_->GetCurrentOperator();
    if (ZPOperator* op = route ? route->GetOperator() : nullptr)
      op->HideUI();
    viewManager_->CloseAllPanes();
  }

  audio_.reset();
  // The sound device's thread goes while Qt is still there; the null output stays.
  SetAudioOutputKW(nullptr);
  undoManager_.reset();
  DeleteCurrentWorkspace();
  operatorManager_.reset();
  processManager_.reset();
  ZPGlobalCacheManager::DeleteInstance();
  ZPCaptureDeviceManager::DestroyManager();
  ZPControllerManager::DestroyManager();
  scriptManager_.reset();
  toolManager_.reset();
  viewManager_.reset();
  timeManager_.reset();
  timeline_.reset();
  rootList_.reset();
  routeManager_.reset();
  preferenceManager_.reset();
  descriptorManager_.reset();
  // The managers close the palettes they hold as they go; whatever window remains (an
  // operator's or a plug-in's) leaves the screen now.
  if (!batch_)
    CleanUpWindowsKW();
  // The managers above hold pointers to their live settings until they are gone.
  if (ZPDataBase::GetApplicationDataBase() == dataBase_.get())
    ZPDataBase::SetApplicationDataBase(nullptr);
  dataBase_.reset();

  FreeFontListKW(&fonts_);
  FreeImageStoreKW();
  CleanupKeySectionKW(&hostSection_);
  CleanupKeySectionKW(&requesterSection_);

  if (!tempFolder_.empty())
    kw::RemovePrivateTempFolder();

  // Cleared only while it still points to this object's services, as with Host below, so a
  // registration made by someone else in the meantime survives.
  if (GetHostServicesZP() == services_.get())
    SetHostServicesZP(nullptr);
  if (Host == this)
    Host = nullptr;
}

int32_t ZPHostApp::Initialize() {
  KWEnv& env = GetEnvKW();
  // Ticks are held off during start-up because messages are pumped before everything is loaded.
  // The old value is put back on success and, through `fail`, on both early exits.
  const int32_t tickSwitch = env.tickSwitch.exchange(0);
  auto fail = [&env, tickSwitch] {
    env.tickSwitch = tickSwitch;
    return 0;
  };

  ZPScriptEngine* engine = scriptManager_ ? scriptManager_->GetScriptEngine() : nullptr;
  if (!engine || !engine->Start())
    return fail();
  // The preferences dialog and its pages live with the palettes; the manager reaches them
  // through the dialog's hooks.
  InstallPreferenceDialogZP();
  // The engine is asked a second time after the preferences have been initialised, so a script
  // engine that did not stay started also ends start-up.
  if (!preferenceManager_ || !preferenceManager_->Initialize() || !engine->IsStarted())
    return fail();

  WriteRegistryValues();
  // The sound device, when there is one; the soundtrack is silent without it.
  if (gui_) {
    InstallAudioSinkKW();
    InstallAudioSourceKW();
  }
  // Started here but resumed only after the plug-ins are loaded and the ticks are back.
  StartAutomationServer();
  SetAppWindowTitle("vandrel");
  InitializeSub();
  InitializeRootListBuilder();
  PumpMessages();

  env.tickSwitch = tickSwitch;
  ResumeAutomationServer();

  // Comes last, so that what the command line asks for finds plug-ins, views and settings in
  // place.
  if (ParseCommandLineZP(env.commandLine))
    notificationManager_.ProcessNotifications();
  return 1;
}

// The values are not needed for start-up to continue; a failed write is only reported.
void ZPHostApp::WriteRegistryValues() {
  const std::string& folder = GetEnvKW().appFolder;
  const char* key = "Software/Tarvisk/Vandrel";
  if (!SetRegistryValueKW(key, "Location", folder.c_str()))
    HdcMessageRun("vandrel: the registry value Location could not be written\n");
  const std::string plugins = kw::JoinPath(folder, "Plugins");
  if (!SetRegistryValueKW(key, "PluginDir", plugins.c_str()))
    HdcMessageRun("vandrel: the registry value PluginDir could not be written\n");
}

int32_t ZPHostApp::InitializeSub() {
  KWNativeBitmap* image = LoadImageKW(kSplashImage);
  if (!image) {
    // Without a picture a plain scan object takes the progress lines, so the same loading runs
    // with no splash window.
    ZPScanInfo scan;
    SplashFunc(&scan);
    return 1;
  }
  {
    // The inner block ends the splash object before the picture it points to is freed.
    zpSplashScanInfo splash(image);
    splash.Show();
    // Lets the window be drawn now, because the loading that follows keeps this thread busy.
    PumpMessages();
    SplashFunc(&splash);
    splash.Close(0);
  }
  FreeNativeBitmapKW(image);
  return 1;
}

void ZPHostApp::SplashFunc(ZPScanInfo* scan) {
  scan->PrintMessage("%s", StringOrEmpty(5010));
  BindNewCompositionSettings(newOp_, "NewOp");
  BindNewCompositionSettings(newLayer_, "NewLayer");

  scan->PrintMessage("%s", StringOrEmpty(5011));
  if (descriptorManager_) {
    // The built-in capture device, registered before the plug-ins-loaded hook fires so that
    // the stored device name can select it.
    descriptorManager_->AddDescriptor(
        std::unique_ptr<ZPDescriptor>(new (std::nothrow) CDQuickTimeVideoDesc()));
    // Format modules are found by the plug-in scan itself.
    descriptorManager_->LoadPlugins(scan);
    // After the scan, so that a plug-in's placeholder kind would be found first.
    RegisterPlaceholderOperatorDescZP();
    RegisterChannelFilterAttachmentsZP();
  }

  scan->PrintMessage("%s", StringOrEmpty(5014));
  // A non-zero status from the descriptor manager skips the font list and the icon sets, but the
  // menus and the views are still set up. Having no descriptor manager counts as clean.
  const bool clean = !descriptorManager_ || descriptorManager_->GetStatus() == 0;
  if (clean) {
    FreeFontListKW(&fonts_);
    GetAvailableFontsKW(&fonts_, 1, 0);
  }

  scan->PrintMessage("%s", StringOrEmpty(5012));
  if (clean) {
    LoadImageSetKW(kKWHostIcons);
    if (gui_)
      LoadImageSetKW(kKWProgressIcons);
  }

  if (gui_) {
    BuildHostMenus();
    // The list the settings kept from the last session.
    CreateRecentWorkspaceMenu();
  }

  scan->PrintMessage("%s", StringOrEmpty(5013));
  // Leaves the start-up work to the ticks: it waits for startupCountdown_, which begins at 3, to
  // run down.
  startupActionPending_ = true;
  // Last, so the views are set up with plug-ins, icons and menus already loaded.
  if (gui_ && viewManager_)
    viewManager_->Setup();
}

void ZPHostApp::InitializeRootListBuilder() {
  if (!rootListBuilder_)
    return;
  rootListBuilder_->RegisterFoldEntrySection(new BranchesSection("MainSection"), 0);
  if (descriptorManager_)
    descriptorManager_->EnumDescriptors(rootListBuilder_.get(), 0, ZPClassID(0, 0));
}

void ZPHostApp::CleanUp() {
  // Stops the ticks first, so that no auto-save or deferred start-up work runs while the workspace
  // is closing.
  GetEnvKW().tickSwitch = 0;
  OnFileClose(0);
}

ZPWorkspace* ZPHostApp::CreateNewCurrentWorkspace() {
  // Listeners are told while the old workspace can still be asked for, and again after the swap.
  // The second call comes even when allocation failed, so they must be ready for a null current
  // workspace.
  preWorkspaceChangedHook_.FireNotifications();
  if (currentWorkspace_) {
    if (rootList_) {
      // The root list is emptied and its listeners told before the workspace is deleted, so the
      // list does not outlast what it showed.
      rootList_->FreeAllEntries();
      rootList_->GetHook().FireNotifications();
    }
    delete currentWorkspace_;
    // Cleared before the new workspace is constructed; code running in that constructor would
    // otherwise get the deleted one from GetCurrentWorkspace.
    currentWorkspace_ = nullptr;
  }
  currentWorkspace_ = new (std::nothrow) ZPWorkspace(rootList_.get(), rootListBuilder_.get());
  postWorkspaceChangedHook_.FireNotifications();
  return currentWorkspace_;
}

// Both hooks fire and the list is emptied even when no workspace is open. The destructor calls
// this too, after the audio and undo managers are gone, so listeners must cope with their absence.
void ZPHostApp::DeleteCurrentWorkspace() {
  preWorkspaceChangedHook_.FireNotifications();
  if (rootList_) {
    rootList_->FreeAllEntries();
    rootList_->GetHook().FireNotifications();
  }
  delete currentWorkspace_;
  currentWorkspace_ = nullptr;
  postWorkspaceChangedHook_.FireNotifications();
}

void ZPHostApp::SetWorkspacePath(const char* path) { workspacePath_.reset(MakeFileSpecKW(path)); }

// With a workspace named "scene" that has unsaved changes the result is "vandrel - scene*", and
// for an untitled one "vandrel*". A dirty byte left set with no workspace open adds no star.
std::string ZPHostApp::WindowTitle() const {
  std::string title = "vandrel";
  const std::string name = GetWorkspaceName();
  if (!name.empty())
    title += " - " + name;
  if (currentWorkspace_ && dirty_)
    title += '*';
  return title;
}

void ZPHostApp::UpdateWindowTitle() {
  if (!gui_)
    return;
  const std::string title = WindowTitle();
  // Sets the title only when it differs, so frequent calls do not disturb the window.
  if (title != GetAppWindowTitle())
    SetAppWindowTitle(title.c_str());
}

std::string ZPHostApp::GetWorkspaceFullName() const {
  return FileSpecToDosKW(workspacePath_.get());
}

std::string ZPHostApp::GetWorkspaceName() const {
  if (!workspacePath_)
    return {};
  std::string name = GetFileNameKW(workspacePath_.get());
  const std::string extension = kw::ExtensionOf(name);
  // Cuts as many characters off the end as the extension has; a name without one stays whole.
  name.resize(name.size() - extension.size());
  return name;
}

std::string ZPHostApp::GetWorkspaceDir() const {
  return workspacePath_ ? GetPathKW(workspacePath_.get()) : std::string();
}

void ZPHostApp::SetPrePanTools(int32_t remember) {
  if (!toolManager_)
    return;
  if (remember) {
    prePanTool_ = toolManager_->GetCurrentTool();
    prePanPrimaryTool_ = toolManager_->GetLastTool();
    return;
  }
  // The current tool is restored before the primary one, so any change SetCurrentTool makes to the
  // primary is overwritten. A remembered null is restored as null.
  toolManager_->SetCurrentTool(prePanTool_);
  // The pan may have outlasted the view whose tools these were: a deleted tool must not
  // come back as the primary one.
  if (!prePanPrimaryTool_ || toolManager_->FindTool(prePanPrimaryTool_))
    toolManager_->SetLastTool(prePanPrimaryTool_);
}

ZPGlobalOptions ZPHostApp::GetUIGlobalOptions() const {
  const uint32_t setting = preferenceManager_ && preferenceManager_->UIGlobalOptions
                               ? *preferenceManager_->UIGlobalOptions
                               : 0;
  // Maps the stored setting to an option code: 1 gives 9, 3 gives 7 and 4 gives 6. Everything
  // else, including 2 and a missing preference read as 0, gives 8.
  switch (setting) {
    case 1: return ZPGlobalOptions(9);
    case 3: return ZPGlobalOptions(7);
    case 4: return ZPGlobalOptions(6);
    default: return ZPGlobalOptions(8);
  }
}

void ZPHostApp::DisableDatabaseSave() {
  if (dataBase_)
    dataBase_->DisableSave();
}

char* ZPHostApp::GetDirectorySetting(int32_t index) const {
  // Null for an index outside 0 to 3, and also for a valid one when there was no database to bind
  // to.
  return index >= 0 && index < 4 ? directories_[index] : nullptr;
}

char* ZPHostApp::GetRecentWorkspace(int32_t index) const {
  // The answer is the live entry of 512 characters itself, so writing through it changes the
  // setting. It is null under the same conditions as a directory, with 0 to 9 as the range.
  return index >= 0 && index < kRecentWorkspaces ? recent_[index] : nullptr;
}

