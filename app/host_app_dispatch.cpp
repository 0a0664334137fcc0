// The host's command, key and tick dispatch, and its menus.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "app/command_line.h"
#include "app/host_app.h"
#include "core/descriptor_manager.h"
#include "core/import_export_api.h"
#include "core/preference_manager.h"
#include "document/operator.h"
#include "document/render_process_desc.h"
#include "document/route_desc.h"
#include "palettes/exit_dialog.h"
#include "platform/kw/ascii.h"
#include "platform/kw/env.h"
#include "platform/kw/menu.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/os/performance_counter.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/capture_device_manager.h"
#include "render/file_request.h"
#include "render/global_cache_manager.h"
#include "render/process_manager.h"
#include "timeline/timeline_palette.h"
#include "tracker/tracker_palette.h"
#include "viewer/input_context.h"
#include "viewer/pan_tool.h"
#include "viewer/time_manager.h"
#include "viewer/tool_manager.h"
#include "viewer/view.h"
#include "viewer/view_descriptor.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// Menus and their enabling ids.
constexpr int32_t kMenuFile = 1;
constexpr int32_t kMenuTime = 4;
constexpr int32_t kMenuHelp = 9;
constexpr int32_t kMenuImport = 61;
constexpr int32_t kMenuExport = 62;
constexpr int32_t kMenuWeb = 14;
constexpr int32_t kItemNew = 50;
constexpr int32_t kItemRenderToRam = 51;
constexpr int32_t kItemPreferences = 52;
constexpr int32_t kItemRender = 53;
constexpr int32_t kItemImportWorkspace = 55;
constexpr int32_t kItemSave = 56;
constexpr int32_t kItemSaveAs = 57;
constexpr int32_t kItemClose = 58;
constexpr int32_t kItemRevert = 59;
constexpr int32_t kItemCapture = 60;
constexpr int32_t kItemWebSupport = 70;
constexpr int32_t kItemWebEducation = 71;
constexpr int32_t kItemWebResources = 72;

// The memory-player view that "RendertoRam" switches the current view to.
constexpr ZPClassID kRamPlayerViewID{0x1f6b218bu, 0x3b94342eu};

// Ticks arrive every 20 ms (the platform's default interval): four ticks, 80 ms, tell a tap
// of the pan key from a hold.
constexpr int32_t kPanDelayTicks = 4;
// The autosave clock is tested on every 51st tick, about once a second.
constexpr int32_t kAutoSaveTestTicks = 50;
constexpr int64_t kMsPerMinute = 60000;

// The RAM display switch: Ctrl+Alt+M, with Shift to turn the display on.
constexpr int32_t kRamDisplayKey = 'M';
constexpr uint32_t kRamDisplayModifiers = kKWModControl | kKWModAlt;
constexpr uint32_t kRamDisplayOnModifier = kKWModShift;

// Both bits travel in one notification: RenderToRamCommand has replaced the active view and the
// values shown with it.
constexpr uint32_t kNotifyRenderToRam = kNotifyValuesChanged | kNotifyActiveView;

// Masks the shared environment's state down to the modal bits. ActionHandler uses it to drop
// ordinary commands and AutoSaveTick to put off a save.
bool ModalStateSet() { return (GetEnvKW().modalState.load() & kModalStateMask) != 0; }

// Turns a missing string into "", so callers can pass the result on or read its first character
// without a null test.
const char* StringOrEmpty(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

// Relies on the ids from kCmdFirstFrame to kCmdPlayStop being contiguous. An id added inside that
// range goes to RunTransportCommand, which ignores it unless it gets a case there, and it skips
// the modal test in ActionHandler.
bool IsTransportCommand(uint32_t id) {
  return (id >= kCmdFirstFrame && id <= kCmdPlayStop) || id == kCmdFirstPlayFrame ||
         id == kCmdLastPlayFrame || id == kCmdWirePlayForwards ||
         id == kCmdWirePlayBackwards || id == kCmdToggleAnimate || id == kCmdToggleRealtime;
}

// The next name of an incremented save: a number after the last '.' of the name without its
// extension goes up by one, keeping its width ("shot.009.vwk" → "shot.010.vwk"); a name
// without one gets ".1" ("shot.vwk" → "shot.1.vwk").
std::string IncrementedName(const std::string& path) {
  const std::string folder = kw::FolderOf(path);
  std::string name = kw::FileNameOf(path);
  const std::string extension = kw::ExtensionOf(name);
  // The extension keeps its dot, so base + extension gives the name back unchanged.
  std::string base = name.substr(0, name.size() - extension.size());
  const size_t dot = base.rfind('.');
  std::string digits = dot == std::string::npos ? std::string() : base.substr(dot + 1);
  // A name without a dot, or with nothing after its last dot, counts as unnumbered, as does one
  // with a non-digit there: "shot.v2" becomes "shot.v2.1".
  bool numbered = !digits.empty();
  for (char c : digits)
    numbered = numbered && c >= '0' && c <= '9';
  if (!numbered) {
    base += ".1";
  } else {
    // The carry is done on the text, so a long number cannot overflow and leading zeros survive.
    // "199" turns its nines to zeros, stops at i = 1 and becomes "200"; "99" runs down to i = 0
    // and grows to "100".
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9')
      digits[--i] = '0';
    if (i == 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[i - 1];
    base = base.substr(0, dot + 1) + digits;
  }
  return kw::JoinPath(folder, base + extension);
}

// The about box: the splash picture with the version written over it.
class ZPAboutPalette : public KWCPalette {
 public:
  // The palette takes the picture's size and only borrows the bitmap, which must be non-null and
  // outlive it.
  ZPAboutPalette(const KWNativeBitmap* image, const std::string& version)
      : KWCPalette("About", image->width, image->height), image_(image), version_(version) {}

  void DrawGadget(KWNativeBitmap* bitmap) override {
    // Rows and bytes per row are cut to the smaller of the two bitmaps, so the copy stays inside
    // both even when their sizes or row strides differ.
    const int32_t rows = image_->height < bitmap->height ? image_->height : bitmap->height;
    const int64_t bytes = image_->rowBytes < bitmap->rowBytes ? image_->rowBytes : bitmap->rowBytes;
    // The rows are copied as raw bytes, which is only meaningful at equal depth; at another depth
    // the picture is left out and just the version text is drawn.
    if (image_->depth == bitmap->depth)
      for (int32_t y = 0; y < rows; ++y)
        std::copy_n(image_->bits + y * image_->rowBytes, bytes, bitmap->bits + y * bitmap->rowBytes);
    DrawTextKW(bitmap, 440, 12, version_.c_str(), 0xFFFFFF);
  }

 private:
  const KWNativeBitmap* image_;
  std::string version_;
};

constexpr int32_t kVersionMajor = 0;
constexpr int32_t kVersionMinor = 1;
constexpr int32_t kVersionRevision = 0;
constexpr const char* kVersionBuild = "dev";

}  // namespace

// Entry point for menu and startup commands. The order of the tests sets what may run in a modal
// state: transport commands always pass, quit and save have their own way through during a render,
// and anything else is dropped while a modal bit is set.
void ZPHostApp::ActionHandler(uint32_t id, KWMenu* item) {
  // An open cell edit in the timeline is cancelled before anything else, even for id 0, so no
  // command runs with an edit half entered.
  if (viewManager_ && viewManager_->GetTimelinePalette())
    viewManager_->GetTimelinePalette()->CancelCellEditing();
  if (id == 0)
    return;
  if (IsTransportCommand(id))
    RunTransportCommand(id);
  else if (id == kCmdQuit && renderProcess_)
    QuitDuringRender();
  // File > Render's dialog holds the application modal while it renders, but only reads the
  // workspace: saving it then writes what the user sees.
  else if (id == kCmdSaveWorkspace && renderProcess_)
    SaveWorkspaceCommand();
  else if (!ModalStateSet())
    RunCommand(id, item);
  // Commands mostly just queue their notifications; they are delivered here, once the command is
  // done, and the title is refreshed after that.
  notificationManager_.ProcessNotifications();
  UpdateWindowTitle();
}

void ZPHostApp::RunTransportCommand(uint32_t id) {
  // The two toggles need preferences but no time manager, so they are handled before the test for
  // one.
  if (id == kCmdToggleAnimate || id == kCmdToggleRealtime) {
    if (preferenceManager_)
      TogglePreference(id == kCmdToggleAnimate ? preferenceManager_->Animate
                                               : preferenceManager_->RealTimeUpdates);
    return;
  }
  ZPTimeManager* time = timeManager_.get();
  if (!time)
    return;
  switch (id) {
    case kCmdFirstFrame: time->GotoFirstFrame(); break;
    case kCmdLastFrame: time->GotoLastFrame(); break;
    case kCmdNextFrame: time->GotoNextFrame(); break;
    case kCmdPrevFrame: time->GotoPrevFrame(); break;
    case kCmdNextStepFrame: time->GotoNextStepFrame(); break;
    case kCmdPrevStepFrame: time->GotoPrevStepFrame(); break;
    case kCmdLastPlayFrame: time->GotoLastPlayFrame(); break;
    case kCmdFirstPlayFrame: time->GotoFirstPlayFrame(); break;
    case kCmdNextKeyFrame: time->GotoNextKeyframe(); break;
    case kCmdPrevKeyFrame: time->GotoPrevKeyframe(); break;
    case kCmdNextMarker: time->GotoNextMarker(0); break;
    case kCmdPrevMarker: time->GotoPrevMarker(0); break;
    case kCmdPlayForwards: time->PlayForward(); break;
    case kCmdPlayBackwards: time->PlayReverse(); break;
    // Stopping also announces a time change from here; the other transport commands leave any
    // notification to the time manager.
    case kCmdPlayStop:
      time->StopPlaying();
      notificationManager_.SendNotification(nullptr, kNotifyTimeChanged);
      break;
    case kCmdWirePlayForwards: time->PlayWireForward(); break;
    case kCmdWirePlayBackwards: time->PlayWireReverse(); break;
    default: break;
  }
}

// Takes the preference's own storage, which may be null. Any non-zero value becomes 0, and 0
// becomes 1.
void ZPHostApp::TogglePreference(int* value) {
  if (!value)
    return;
  *value = *value ? 0 : 1;
  notificationManager_.SendNotification(nullptr, kNotifyGeneralState);
}

// Runs the commands that a modal state blocks. The recent files come first because they are a
// range of ids rather than single ones: kCmdRecentFirst + 2 opens entry 2.
void ZPHostApp::RunCommand(uint32_t id, KWMenu* item) {
  if (id >= kCmdRecentFirst && id <= kCmdRecentLast) {
    OpenRecentCommand(static_cast<int32_t>(id - kCmdRecentFirst));
    return;
  }
  switch (id) {
    case kCmdNew: New(); break;
    case kCmdOpen: Open(); break;
    case kCmdOpenWorkspace:
      // Opening and closing replace the current workspace, so the user is asked first and a zero
      // answer leaves everything as it was. Importing goes ahead without the question.
      if (AskCloseWorkspace())
        OnFileOpenWorkspace(0);
      break;
    case kCmdImportWorkspace: OnFileImportWorkspace(0); break;
    case kCmdCloseWorkspace:
      if (AskCloseWorkspace())
        OnFileClose(0);
      break;
    case kCmdSaveWorkspace: SaveWorkspaceCommand(); break;
    case kCmdSaveWorkspaceAs: OnFileSaveAs(0); break;
    case kCmdRevertWorkspace: RevertWorkspaceCommand(); break;
    case kCmdAbout: AboutCommand(); break;
    case kCmdQuit: OnFileExit(0); break;
    case kCmdCapture:
      if (ZPCaptureDeviceManager* capture = ZPCaptureDeviceManager::GetManager())
        capture->DoCapture();
      break;
    case kCmdImport:
    case kCmdExport: {
      // One command id serves every file type. The menu item tells them apart: its text is the
      // type name and its attachment the API that BuildHostMenus stored there. Without an item, an
      // empty name and a null API are passed on.
      const char* name = item ? item->text.c_str() : "";
      auto* api = item ? static_cast<ZPImportExportAPI*>(item->attachment) : nullptr;
      if (id == kCmdImport)
        OnFileImport(name, api);
      else
        OnFileExport(name, api);
      break;
    }
    case kCmdPreferences:
      if (preferenceManager_)
        preferenceManager_->EditPreferences();
      break;
    case kCmdGotoTime:
      if (timeManager_)
        timeManager_->GotoTime();
      break;
    case kCmdIncrementTime:
      if (timeManager_)
        timeManager_->IncrementTime();
      break;
    // Both marks store the current global time; the conditional picks which member is assigned.
    // Neither is checked against the other, so the start may lie after the end.
    case kCmdMarkInPoint:
    case kCmdMarkOutPoint:
      if (!timeManager_)
        break;
      (id == kCmdMarkInPoint ? playRangeStart_ : playRangeEnd_) =
          timeManager_->GetGlobalTime().value;
      notificationManager_.SendNotification(nullptr, kNotifyGeneralState);
      break;
    case kCmdRender: RenderCommand(); break;
    case kCmdRendertoRam: RenderToRamCommand(); break;
    case kCmdHelp: OpenHelp(); break;
    // The string ids here must match those BuildHostMenus tests when it decides whether each web
    // item is enabled.
    case kCmdWebSupport: OpenWebPage(5155); break;
    case kCmdWebEducation: OpenWebPage(5156); break;
    case kCmdWebResources: OpenWebPage(5157); break;
    default: break;  // "CloseAllDocuments", "SaveImage", "Record", "Abort": other sections' own
  }
}

namespace {

// A local path as a file address: every byte but the unreserved characters and the slashes
// percent-encoded, so that a folder with blanks or non-ASCII letters stays one valid address.
std::string FileAddress(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string address = "file://";
  for (const char c : path) {
    // Plain char may be signed; without the cast a byte such as 0xC3 could be negative and its
    // shift would index outside kHex. With it, 0xC3 gives "%C3" and a blank, 0x20, gives "%20".
    const auto byte = static_cast<unsigned char>(c);
    if (kw::IsAlnumASCII(byte) || byte == '/' || byte == '-' || byte == '.' || byte == '_' ||
        byte == '~') {
      address += c;
      continue;
    }
    address += '%';
    address += kHex[byte >> 4];
    address += kHex[byte & 0xF];
  }
  return address;
}

}  // namespace

// The help is a page in the application folder, shown by the desktop's browser; when there is
// no page or no browser takes it, the user is told where the page is.
void ZPHostApp::OpenHelp() {
  const std::string help = kw::JoinPath(GetEnvKW().appFolder, "Data/vandrel_help.htm");
  std::unique_ptr<KWFileSpec, FileSpecDeleter> spec(MakeFileSpecKW(help.c_str()));
  if (!FileExistsKW(spec.get())) {
    UserMessageKW("The help page is missing:\n%s", help.c_str());
    return;
  }
  if (!OpenURLKW(FileAddress(help).c_str()))
    UserMessageKW("No web browser could open the help.\nThe help page is:\n%s", help.c_str());
}

// A missing or empty address does nothing, and unlike OpenHelp a browser that fails to open is not
// reported.
void ZPHostApp::OpenWebPage(int32_t stringId) {
  const char* address = GetStringKW(stringId);
  if (address && *address)
    OpenURLKW(address);
}

void ZPHostApp::SaveWorkspaceCommand() {
  // Incrementing needs the preference manager, the preference's storage and a non-zero value; if
  // one is lacking, the save goes to the current name.
  const bool increment = preferenceManager_ && preferenceManager_->IncrementSave &&
                         *preferenceManager_->IncrementSave;
  // A workspace without a path has no name to count up, so it takes the plain save too, with a
  // null name.
  if (!increment || !workspacePath_) {
    SaveWorkspace(workspacePath_ ? GetWorkspaceFullName().c_str() : nullptr);
    return;
  }
  // Only the next number is tried, with no search for a free one. Saving "shot.009.vwk" when
  // "shot.010.vwk" exists asks about overwriting 010, and a refusal saves nothing.
  const std::string next = IncrementedName(GetWorkspaceFullName());
  std::unique_ptr<KWFileSpec, FileSpecDeleter> spec(MakeFileSpecKW(next.c_str()));
  if (FileExistsKW(spec.get()) &&
      !AskUserKW("The file\n\n%s\n\nalready exists.  Do you want to overwrite it?",
                 next.c_str()))
    return;
  SaveWorkspace(next.c_str());
}

void ZPHostApp::RevertWorkspaceCommand() {
  if (!workspacePath_)
    return;
  // The name is copied before OnFileClose, so reopening does not depend on what workspacePath_
  // holds after the close.
  const std::string path = GetWorkspaceFullName();
  // Revert throws changes away on purpose, so it asks its own question instead of going through
  // AskCloseWorkspace. An unmodified workspace is reloaded without asking.
  if (dirty_ && !AskUserKW(5925, GetWorkspaceName().c_str()))
    return;
  OnFileClose(0);
  OpenWorkspace(path.c_str());
}

// The index is the command's offset in the recent range. An empty slot is ignored; a listed file
// must pass the checks below before the current workspace is closed for it.
void ZPHostApp::OpenRecentCommand(int32_t index) {
  const char* entry = GetRecentWorkspace(index);
  if (!entry || !*entry)
    return;
  std::unique_ptr<KWFileSpec, FileSpecDeleter> spec(MakeFileSpecKW(entry));
  if (!spec) {
    UserMessageKW(5913, entry);
    return;
  }
  const std::string file = FileSpecToDosKW(spec.get());
  // A file gone since it was listed is reported (and unlisted) before the open workspace is
  // asked about: there is nothing to close it for.
  std::error_code error;
  // The error_code overload returns false for a missing or unreachable file instead of throwing.
  if (file.empty() || !std::filesystem::is_regular_file(file, error)) {
    ReportUnreadableWorkspace(file.empty() ? std::string(entry) : file);
    return;
  }
  if (AskCloseWorkspace())
    OpenWorkspace(file.c_str());
}

void ZPHostApp::RenderCommand() {
  ZPRenderProcessDesc* desc = ZPRenderProcessDesc::GetRenderProcess();
  // The built-in render process makes settings but cannot render.
  std::unique_ptr<ZPRenderProcess> process(desc ? desc->CreateRenderProcess() : nullptr);
  if (!process) {
    UserMessageKW("No render process could load in the system.\nCheck your installation.");
    return;
  }
  // A borrowed pointer, set only while DoModal runs. ActionHandler and CloseAppHandler read it to
  // tell that a render is under way, so commands arriving during the dialog take their render-time
  // path.
  renderProcess_ = process.get();
  process->DoModal();
  // Cleared at once, as the process is destroyed when this function returns. The exchange below
  // resets the quit request too, so an exit the user then refuses does not come back after the
  // next render.
  renderProcess_ = nullptr;
  // The user stopped the render to quit: the quit goes on now that its dialog is gone (the
  // workspace's own question still comes first).
  if (std::exchange(quitAfterRender_, false))
    OnFileExit(0);
}

// Asks the running render to stop and remembers the quit only if the process accepts the event;
// RenderCommand finishes it once the dialog has returned. Further requests while one is pending
// send nothing.
void ZPHostApp::QuitDuringRender() {
  if (renderProcess_ && !quitAfterRender_ &&
      renderProcess_->SendEvent(ZPRenderProcess::kEventQuit, 0, 0, 0))
    quitAfterRender_ = true;
}

void ZPHostApp::RenderToRamCommand() {
  if (!viewManager_)
    return;
  // Every condition is checked before anything changes, so a missing plug-in view, current view or
  // pane leaves the display untouched.
  ZPViewDescriptor* desc = viewManager_->FindViewDesc(kRamPlayerViewID);
  ZPView* old = viewManager_->GetCurrentView();
  if (!desc || !old || !old->GetPane())
    return;
  ZPViewPane* pane = old->GetPane();
  // The new view is created while the old one still exists, so a failed creation can fall back to
  // the old view in the same pane.
  if (ZPView* created = desc->CreateView(pane, 0, 0)) {
    // Trackers are removed before the switch, while the view they were shown with is still there.
    if (ZPTrackerPalette* tracker = viewManager_->GetTrackerPalette())
      tracker->Delete_All_Trackers();
    pane->SetView(created);
    viewManager_->ActivateView(created, 0, 0, true, true);
    // The old view is deleted last, when the pane and the view manager have already been given the
    // new one.
    delete old;
  } else {
    pane->SetView(old);
    viewManager_->ActivateView(old, 0, 0, true, true);
  }
  notificationManager_.SendNotification(nullptr, kNotifyRenderToRam);
  notificationManager_.ProcessNotifications();
}

void ZPHostApp::AboutCommand() {
  KWNativeBitmap* image = LoadImageKW(1000);
  if (!image)
    return;
  // Builds "0.1.0.dev" from the constants above.
  const std::string version = std::to_string(kVersionMajor) + '.' +
                              std::to_string(kVersionMinor) + '.' +
                              std::to_string(kVersionRevision) + '.' + kVersionBuild;
  {
    // The inner block ends the palette's life before the bitmap it points to is freed.
    ZPAboutPalette about(image, version);
    about.DoModal();
  }
  FreeNativeBitmapKW(image);
}

// Closing the window follows the same split as the quit command, but without the modal test:
// outside a render it goes straight to OnFileExit.
void ZPHostApp::CloseAppHandler() {
  if (renderProcess_)
    QuitDuringRender();
  else
    OnFileExit(0);
}

// Returns 0 when the user chose to keep the workspace open, 1 once the exit has been requested.
int32_t ZPHostApp::OnFileExit(int32_t /*reserved*/) {
  if (!AskCloseWorkspace())
    return 0;
  ExitKW();
  return 1;
}

// Non-zero means the caller may go on. An unmodified workspace answers 1 without showing a dialog;
// otherwise the dialog's result is the answer.
int32_t ZPHostApp::AskCloseWorkspace() {
  if (!dirty_)
    return 1;
  ZPExitDialog dialog(this, 5883, 1);
  return dialog.DoModal();
}

// Reacts to message 1 alone. Processing is paused before the caches are flushed, and the change is
// announced last, so listeners that recompute find the caches already emptied. The notifications
// are delivered here because no ActionHandler call follows to do it.
void ZPHostApp::RemoteMessageHandler(KWEvent* event) {
  if (!event || event->message != 1)
    return;
  if (processManager_)
    processManager_->Pause();
  if (ZPGlobalCacheManager* cache = ZPGlobalCacheManager::GetInstance())
    cache->FlushAll();
  notificationManager_.SendNotification(nullptr, kNotifyValuesChanged);
  notificationManager_.ProcessNotifications();
}

void ZPHostApp::ResizeHandler(KWEvent* event) {
  if (viewManager_ && event)
    viewManager_->WindowResized(event->message);
}

void ZPHostApp::MenuInitHandler(KWEvent* /*event*/) {
  UpdateMenu();
  if (viewManager_)
    viewManager_->UpdateMenu();
}

void ZPHostApp::UpdateMenu() {
  const bool open = currentWorkspace_ != nullptr;
  // The state given to kItemRenderToRam here is provisional; the stricter test at the end of the
  // function replaces it.
  for (int32_t item : {kItemImportWorkspace, kItemSave, kItemSaveAs, kItemClose, kItemRender,
                       kItemRenderToRam})
    EnableMenuItemKW(item, open);
  // Revert reopens the file from disk, so it needs a path as well as an open workspace.
  EnableMenuItemKW(kItemRevert, open && workspacePath_);
  ZPCaptureDeviceManager* capture = ZPCaptureDeviceManager::GetManager();
  EnableMenuItemKW(kItemCapture, capture && capture->IsCaptureMenuEnabled());
  // A non-null view implies a view manager, which is why the last test can use viewManager_
  // without checking it again.
  ZPView* view = viewManager_ ? viewManager_->GetCurrentView() : nullptr;
  EnableMenuKW(kMenuTime, view != nullptr);
  // The memory player is a plug-in's view: without it the command would do nothing.
  EnableMenuItemKW(kItemRenderToRam, view && view->GetDisplayOperator(nullptr) &&
                                         viewManager_->FindViewDesc(kRamPlayerViewID));
}

void ZPHostApp::BuildHostMenus() {
  // The id is what the enabling calls refer to and is 0 for items that are not switched by id; -1
  // marks a separator in the Time table. The text is a string table id, not the text itself.
  struct Item {
    int32_t id;
    int32_t text;
    uint32_t command;
  };
  auto add = [](const Item& item) {
    AddMenuItemKW(item.id, StringOrEmpty(item.text), item.command);
  };

  // The usual order, whichever part builds a menu and whenever: File first, Help last, an
  // operator's own menus before Help.
  SetMenuBarOrderKW({kMenuFile, kEditMenuID, kViewMenuID, kMenuTime, kOperatorsMenuID, 0,
                     kMenuHelp});
  InitMenuKW(kMenuFile, StringOrEmpty(5023), &hostSection_);
  add({kItemNew, 5024, kCmdNew});
  add({0, 5025, kCmdOpen});
  AddMenuSeparatorKW();
  for (const Item& item : {Item{0, 5026, kCmdOpenWorkspace}, {kItemImportWorkspace, 5028, kCmdImportWorkspace},
                           {kItemSave, 5030, kCmdSaveWorkspace}, {kItemSaveAs, 5031, kCmdSaveWorkspaceAs},
                           {kItemClose, 5029, kCmdCloseWorkspace}, {kItemRevert, 5032, kCmdRevertWorkspace}})
    add(item);

  KWSTLList<ZPImportExportAPI*> apis;
  // Without a descriptor manager the list stays empty, and the menu gets neither submenu nor their
  // separator.
  if (descriptorManager_)
    descriptorManager_->GetImportExportAPIList(apis);
  // The types are scanned before anything is added, so an empty Import or Export submenu is never
  // created.
  bool anyImport = false;
  bool anyExport = false;
  for (ZPImportExportAPI* api : apis) {
    anyImport = anyImport || !api->GetImportTypeList().empty();
    anyExport = anyExport || !api->GetExportTypeList().empty();
  }
  if (anyImport || anyExport)
    AddMenuSeparatorKW();
  // Called while the File menu is still open, so the InitMenuKW and EndMenuKW pair nests inside
  // it. One entry is added per type, across all the APIs.
  auto submenu = [&apis](int32_t menuId, int32_t text, uint32_t command, bool import) {
    InitMenuKW(menuId, StringOrEmpty(text), nullptr);
    for (ZPImportExportAPI* api : apis) {
      for (ZPImportExportAPI::Data* data :
           import ? api->GetImportTypeList() : api->GetExportTypeList()) {
        // The attachment is how RunCommand gets back to the API that offers this type; all entries
        // of a submenu share one command.
        if (KWMenu* entry = AddMenuItemKW(0, data->GetName().Get(), command))
          entry->attachment = api;
      }
    }
    EndMenuKW();
  };
  if (anyImport)
    submenu(kMenuImport, 5035, kCmdImport, true);
  if (anyExport)
    submenu(kMenuExport, 5036, kCmdExport, false);

  AddMenuSeparatorKW();
  add({kItemCapture, 5034, kCmdCapture});
  AddMenuSeparatorKW();
  add({kItemRender, 5040, kCmdRender});
  add({kItemRenderToRam, 5041, kCmdRendertoRam});
  add({kItemPreferences, 5045, kCmdPreferences});
  AddMenuSeparatorKW();
  add({0, 5047, kCmdQuit});
  EndMenuKW();

  InitMenuKW(kMenuTime, StringOrEmpty(5063), &hostSection_);
  const Item timeItems[] = {
      {0, 5066, kCmdPrevFrame},     {0, 5067, kCmdNextFrame},     {0, 5068, kCmdPrevStepFrame},
      {0, 5069, kCmdNextStepFrame}, {0, 5070, kCmdPlayForwards},  {0, 5071, kCmdPlayBackwards},
      {0, 5072, kCmdPlayStop},      {-1, 0, 0},                   {0, 5073, kCmdGotoTime},
      {0, 5074, kCmdIncrementTime}, {0, 5075, kCmdFirstFrame},    {0, 5076, kCmdLastFrame},
      {0, 5077, kCmdFirstPlayFrame}, {0, 5078, kCmdLastPlayFrame}, {0, 5079, kCmdPrevKeyFrame},
      {0, 5080, kCmdNextKeyFrame},  {0, 5081, kCmdPrevMarker},    {0, 5082, kCmdNextMarker},
      {-1, 0, 0},                   {0, 5083, kCmdMarkInPoint},   {0, 5084, kCmdMarkOutPoint},
  };
  for (const Item& item : timeItems) {
    if (item.id < 0)
      AddMenuSeparatorKW();
    else
      add(item);
  }
  EndMenuKW();

  InitMenuKW(kMenuHelp, StringOrEmpty(5141), &hostSection_);
  add({0, 5142, kCmdHelp});
  // Opened before Help is ended, so it becomes a submenu of Help: the first EndMenuKW closes it,
  // the second closes Help.
  InitMenuKW(kMenuWeb, StringOrEmpty(5143), &hostSection_);
  add({kItemWebSupport, 5144, kCmdWebSupport});
  add({kItemWebEducation, 5145, kCmdWebEducation});
  add({kItemWebResources, 5146, kCmdWebResources});
  EndMenuKW();
  AddMenuSeparatorKW();
  add({0, 5037, kCmdAbout});
  EndMenuKW();

  // An address left empty in the string table has nowhere to go: its item must not look
  // choosable, nor the submenu when all three are empty. Items are enabled once their menu
  // is in the bar.
  bool anyAddress = false;
  for (const auto& [item, text] :
       {std::pair{kItemWebSupport, 5155}, std::pair{kItemWebEducation, 5156},
        std::pair{kItemWebResources, 5157}}) {
    const bool present = *StringOrEmpty(text) != '\0';
    EnableMenuItemKW(item, present);
    anyAddress = anyAddress || present;
  }
  EnableMenuKW(kMenuWeb, anyAddress);
}

// Offers the key in a fixed order and stops at the first taker: tracker, current tool, temporary
// pan, then the key sections. The event is marked handled up front, and the mark is taken back
// only when nobody wanted the key.
void ZPHostApp::KeyHandler(KWEvent* event) {
  if (!event)
    return;
  event->handled = 1;
  ZPView* view = viewManager_ ? viewManager_->GetCurrentView() : nullptr;
  if (view) {
    // The tracker and the tool get the key only while the view's own input context is the current
    // one; with another context active, keys skip them.
    const bool viewContext = viewManager_->GetCurrentInputContext() == view->GetInputContext();
    ZPTrackerPalette* tracker = viewManager_->GetTrackerPalette();
    // The tracker and the tools take keys in the codes palettes get; the key sections below
    // match the platform's codes.
    const KWKeyStroke stroke = TranslateKeyKW(*event);
    const auto character = static_cast<int32_t>(stroke.character);
    if (tracker && viewContext && tracker->KeyHit(character, stroke.key, stroke.modifiers))
      return;
    ZPTool* tool = toolManager_ ? toolManager_->GetCurrentTool() : nullptr;
    if (tool && viewContext && tool->KeyHit(view, character, stroke.key, stroke.modifiers))
      return;
    if (GetKeyActionKW(viewManager_->GetKeySection(), event) == kViewCommandPan &&
        TemporaryPan(event))
      return;
  }
  // The RAM switch does not consume the key, so the same stroke is still offered to the sections.
  SwitchRamDisplay(event);
  if (OfferKeyToSections(event))
    return;
  event->handled = 0;
}

// Works with PanTick to tell a tap from a hold. A press sets the countdown to 4 and is swallowed.
// Released after two ticks, the countdown stands at 2 and the key counts as a tap; after four or
// more it is 0, the pan tool is already active and the release ends the pan.
bool ZPHostApp::TemporaryPan(KWEvent* event) {
  const uint32_t flags = event->modifiers;
  if (!(flags & kKWKeyRepeat) && !(flags & kKWKeyRelease)) {
    // With no pan tool the press is swallowed without arming anything, and its release then finds
    // both fields at zero and does nothing.
    if (!toolManager_ || !toolManager_->FindTool<ZPPanTool>())
      return true;
    panCountdown_ = kPanDelayTicks;
    panPending_ = 1;
    return true;
  }
  // Repeats are swallowed without touching the countdown; restarting it would keep a held key from
  // ever becoming a pan.
  if (flags & kKWKeyRepeat)
    return true;
  if (panCountdown_ == 0) {
    // The pending flag separates the end of a real hold from a release whose press was never armed
    // here.
    if (panPending_)
      SetPrePanTools(0);
    panPending_ = 0;
    return true;
  }
  // A short tap: the key acts as an ordinary press.
  panCountdown_ = 0;
  // Returning false sends the event on through KeyHandler; with the release bit removed, the
  // sections see it as a press.
  panPending_ = 0;
  event->modifiers &= ~kKWKeyRelease;
  return false;
}

void ZPHostApp::SwitchRamDisplay(const KWEvent* event) {
  if (!ramViewUnlocked_ || !*ramViewUnlocked_ || event->key != kRamDisplayKey)
    return;
  // Both Ctrl and Alt must be down. Shift is not part of this test, since it chooses the state:
  // Ctrl+Alt+Shift+M gives 1, Ctrl+Alt+M gives 0.
  if ((event->modifiers & kRamDisplayModifiers) != kRamDisplayModifiers)
    return;
  const uint8_t display = (event->modifiers & kRamDisplayOnModifier) ? 1 : 0;
  // Holding the key repeats the event; stopping here avoids refreshing every view again for the
  // same state.
  if (display == ramDisplay_)
    return;
  ramDisplay_ = display;
  if (!display)
    DisplayRamInBitmapKW(nullptr, 0);
  // The views mark their bitmaps when they apply their settings again.
  if (viewManager_)
    viewManager_->RefreshViews();
}

// The order of the array is the priority: the first section to process the key ends the search.
// Five slots is the exact maximum, the host's section plus four below, so another source needs a
// larger array.
bool ZPHostApp::OfferKeyToSections(KWEvent* event) {
  KWKeySection* sections[5] = {&hostSection_};
  int32_t count = 1;
  if (viewManager_) {
    sections[count++] = viewManager_->GetKeySection();
    if (ZPInputContext* context = viewManager_->GetCurrentInputContext())
      sections[count++] = context->GetKeySection();
    // When the current context is the view's own, its section is listed twice; the second entry is
    // reached only if the first did not take the key.
    if (ZPView* view = viewManager_->GetCurrentView())
      if (ZPInputContext* context = view->GetInputContext())
        sections[count++] = context->GetKeySection();
    if (ZPRouteDesc* menuOperator = viewManager_->GetMenuOperator())
      if (ZPOperator* op = menuOperator->GetOperator())
        sections[count++] = op->GetKeySection();
  }
  // Sections are stored unchecked above, so null ones are skipped here.
  for (int32_t i = 0; i < count; ++i)
    if (sections[i] && ProcessKeyEventKW(sections[i], event))
      return true;
  return false;
}

void ZPHostApp::TickHandler(KWEvent* event) {
  // Edits anywhere mark the workspace modified without a command of the host's.
  UpdateWindowTitle();
  AutoSaveTick();
  PanTick();
  StartupTick(event);
}

// Milliseconds from the performance counter, or 0 if it cannot be read. At a frequency of
// 10,000,000, a count of 25,000,000 gives 2 * 1000 from the whole seconds plus 500 from the
// remainder, 2500 in all.
int64_t ZPHostApp::AutoSaveClockMs() const {
  int64_t frequency = 0;
  int64_t count = 0;
  if (!QueryPerformanceFrequencyOS(&frequency) || !QueryPerformanceCounterOS(&count))
    return 0;
  // Whole seconds and the remainder separately, so the product cannot overflow.
  return count / frequency * 1000 + count % frequency * 1000 / frequency;
}

void ZPHostApp::AutoSaveTick() {
  if (!preferenceManager_ || !preferenceManager_->Flags ||
      !(*preferenceManager_->Flags & kPrefAutoSave))
    return;
  if (++autoSaveTicks_ <= kAutoSaveTestTicks)
    return;
  autoSaveTicks_ = 0;
  const int64_t now = AutoSaveClockMs();
  // Widened to 64 bits before multiplying, so a large number of minutes cannot overflow: 10
  // minutes become 600,000 ms. A missing preference counts as 0 minutes.
  const int64_t timeout =
      static_cast<int64_t>(preferenceManager_->AutoSaveTimeout ? *preferenceManager_->AutoSaveTimeout
                                                               : 0) *
      kMsPerMinute;
  // In a modal state the clock keeps running, so the save happens at the first test after it.
  if (now - autoSaveStartMs_ <= timeout || ModalStateSet())
    return;
  // The clock restarts before the path is tested, so an unnamed workspace waits a whole interval
  // again instead of being tried every second.
  autoSaveStartMs_ = now;
  if (!workspacePath_)
    return;
  const std::string path = GetWorkspaceFullName();
  const std::string extension = kw::ExtensionOf(path);
  // The backup goes beside the workspace under its own name: "shot.vwk" is written as
  // "shot_bak.vwk".
  const std::string backup = path.substr(0, path.size() - extension.size()) + "_bak.vwk";
  // A backup is not the user's save, so the modified state is put back afterwards and closing
  // still asks about the changes.
  const uint8_t dirty = dirty_;
  SaveWorkspace(backup.c_str());
  dirty_ = dirty;
}

void ZPHostApp::PanTick() {
  // Zero means no countdown is running and is left alone. Otherwise 4 goes to 3, 2, 1 and 0, and
  // only the tick that reaches 0 goes on to switch tools.
  if (panCountdown_ == 0 || --panCountdown_ != 0)
    return;
  ZPPanTool* pan = toolManager_ ? toolManager_->FindTool<ZPPanTool>() : nullptr;
  if (!pan)
    return;
  // Called while the previous tool is still the current one; TemporaryPan makes the matching call
  // with 0 when the key is released.
  SetPrePanTools(1);
  toolManager_->SetCurrentTool(pan);
}

// Delays the startup work, runs it once, then forwards ticks to the view manager. From a countdown
// of 2, two ticks only count down, the third finds 0, leaves -1 and does the work, and later ticks
// take the first branch.
void ZPHostApp::StartupTick(KWEvent* event) {
  if (startupCountdown_ < 0) {
    if (viewManager_)
      viewManager_->Tick(event);
    return;
  }
  if (startupCountdown_-- > 0)
    return;
  // The footage is owned by this statement and is freed as soon as Open returns.
  if (std::unique_ptr<ZPMultiSource> footage = TakeWaitingFootageZP())
    Open(footage.get());
  SetCommandLineWorkspaceFlagZP(false);
  if (!startupActionPending_)
    return;
  startupActionPending_ = false;
  // A workspace that is already open, for instance through the footage above, takes the place of
  // the startup preference.
  if (!currentWorkspace_)
    RunStartupAction();
  // Opening the footage or the last workspace does not pass through ActionHandler, so their
  // notifications are delivered here.
  notificationManager_.ProcessNotifications();
}

// New and open run through ActionHandler and so behave like the menu commands, modal test
// included. The last workspace is opened directly, with no question about closing, because
// StartupTick calls this only when none is open.
void ZPHostApp::RunStartupAction() {
  if (!preferenceManager_ || !preferenceManager_->AtStartup)
    return;
  switch (*preferenceManager_->AtStartup) {
    case kAtStartupNewDocument: ActionHandler(kCmdNew, nullptr); break;
    case kAtStartupOpenDocument: ActionHandler(kCmdOpenWorkspace, nullptr); break;
    case kAtStartupOpenLastWorkspace:
      // An empty recent list leaves the application without a workspace.
      if (recent_[0] && *recent_[0])
        OpenWorkspace(recent_[0]);
      break;
    default: break;  // "DoNothing" and values outside the table
  }
}
