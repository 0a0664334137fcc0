#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_base.h"
#include "core/descriptor_manager.h"
#include "core/notification_manager.h"
#include "viewer/time_manager.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/operator_manager.h"
#include "document/placeholder_operator.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "fuzz/fuzz_entry.h"
#include "platform/kw/files.h"
#include "platform/kw/user_message.h"
#include "render/audio.h"
#include "tests/document/script_interpreter_kind.h"
#include "viewer/guides.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"
#include "viewer/view_player.h"

// Workspace files come from anywhere: any bytes must load into a fresh workspace without a
// crash, a leak or undefined behaviour, the workspace tree must rebuild over whatever the
// load made, and the workspace must save and load again to the same file. The first byte
// chooses one or two passes and the scramble flag; the rest is the script.
#ifdef VANDREL_LIBFUZZER
// An input allocates some tens of kilobytes and frees them all before the next one starts, so
// a 16 MB quarantine still holds the frees of the last few hundred inputs and every
// use-after-free within an input is caught. The default 256 MB keeps handing out fresh pages:
// page faults took a quarter of the run. For the same reason the allocator keeps the pages it
// has: handing free ones back to the system every few seconds (its default) made the next
// inputs fault them in again, a few percent of the run. ASAN_OPTIONS still overrides both.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16:allocator_release_to_os_interval_ms=-1";
}
#endif

namespace {

// An attachment kind that reads one number, so that attachment lines reach a reader.
class FuzzAttachment : public ZPChannelBase::Attachment {
 public:
  int32_t ReadScript(ZPChunkReader& reader) override { return reader.NextLong(&value); }
  int32_t WriteScript(ZPChunkWriter& writer) const override { return writer.WriteLong(value); }
  int32_t NeedToSave() const override { return 1; }
  int32_t value = 0;
};

class FuzzAttachmentDesc : public ZPChannelBase::AttachmentDesc {
 public:
  ZPClassID ClassID() const override { return ZPClassID(0xa77ac400u, 0x0000f022u); }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "FuzzAttachment"; }
  ZPChannelBase::Attachment* CreateAttachment() override {
    return new (std::nothrow) FuzzAttachment();
  }
  bool ValidateAttachment(ZPChannelBase::Attachment& attachment) override {
    return static_cast<FuzzAttachment&>(attachment).value >= 0;
  }
};

// A view in the first viewer pane, so that "ViewSettings" lines reach a view's reader.
class FuzzView : public ZPView {
 public:
  explicit FuzzView(ZPViewPane* pane) : ZPView(nullptr, nullptr, pane, nullptr) {
    SetContentSize(0, 0, 64, 48);
  }
  void Notification(uint32_t) override {}
  void Refresh(KWRectT<int32_t>*) override {}
  void ApplySettings(KWRectT<int32_t>*) override {}
  ZPViewPlayer* CreatePlayer() override { return new (std::nothrow) ZPViewPlayer(); }
};

// Shows a FuzzView in viewer pane 0 for one input, unless the pane shows a view already.
class ViewForInput {
 public:
  explicit ViewForInput(ZPHostApp& app) {
    ZPViewManager* views = app.GetViewManager();
    pane_ = views ? views->GetPane(0) : nullptr;
    // Without a laid-out monitor the input still gets a viewer pane, without a window.
    if (views && !pane_)
      pane_ = views->AddPane(std::make_unique<ZPViewPane>(
          nullptr, 0, kPaneOwnedByViewManager | kPaneInset, nullptr));
    if (pane_ && !pane_->GetView()) {
      ownView_ = true;
      new (std::nothrow) FuzzView(pane_);
    }
  }
  // The guides a "ViewSettings" line read belong to the pane, which outlives the input: they
  // go with it, so that no input starts from the guides of the one before, and an input that
  // read guides does not look like a leak to libFuzzer's count of allocations and frees
  // (each suspect is run again under a full leak scan).
  ~ViewForInput() {
    if (!pane_) return;
    if (ownView_) pane_->CloseView();
    if (ZPGuides* guides = pane_->GetGuides()) {
      std::vector<double>().swap(guides->GetVerticalGuideList());
      std::vector<double>().swap(guides->GetHorizontalGuideList());
      guides->SetShow(false);
      guides->SetLock(false);
      guides->SetSnap(false);
    }
  }
  ViewForInput(const ViewForInput&) = delete;
  ViewForInput& operator=(const ViewForInput&) = delete;

 private:
  ZPViewPane* pane_ = nullptr;
  bool ownView_ = false;
};

void RegisterKinds(ZPHostApp& app) {
  ZPDescriptorManager* descriptors = app.GetDescriptorManager();
  if (!descriptors) return;
  descriptors->AddDescriptor(std::unique_ptr<ZPDescriptor>(new ScriptKindDesc()));
  descriptors->AddDescriptor(std::unique_ptr<ZPDescriptor>(new FuzzAttachmentDesc()));
  RegisterPlaceholderOperatorDescZP();
}

// Saves and orphan reports would pile up in the recording sink over a long run.
class DiscardingSink : public KWMessageSink {
 public:
  void Message(const std::string&) override {}
  void ScrollMessage(const std::string&, const std::string&) override {}
  int32_t Ask(const std::string&) override { return 0; }
};

// The current workspace as a workspace file in memory; empty when it could not be written.
// A memory file cannot grow, so a save that fills it is tried again in a larger one. The
// buffer is kept across inputs and never cleared: only the bytes the save wrote are read, and
// zeroing a fresh quarter megabyte twice per input cost more than the load and save together.
std::string SaveToMemory(ZPScriptManager& scripts) {
  constexpr size_t kLargest = size_t{64} << 20;
  static std::unique_ptr<char[]> buffer;
  static size_t bufferSize = 0;
  for (size_t capacity = size_t{256} << 10; capacity <= kLargest; capacity *= 2) {
    if (capacity > bufferSize) {
      buffer.reset(new (std::nothrow) char[capacity]);
      bufferSize = buffer ? capacity : 0;
      if (!buffer) return {};
    }
    KWFile* file = OpenFileinMemoryKW(buffer.get(), capacity, kwFileWrite);
    if (!file) return {};
    const int32_t saved = scripts.WriteWorkspace(file);
    const int32_t error = GetFileWriteErrorKW(file);
    const int64_t length = SeekFileKW(file, 0, kwSeekCurrent);
    CloseFileKW(file);
    if (saved && length >= 0 && static_cast<size_t>(length) <= capacity)
      return std::string(buffer.get(), static_cast<size_t>(length));
    if (error != kwIOErrDiskFull) return {};
  }
  return {};
}

// What a fresh host holds that a load changes besides the workspace: put back before every
// load, so that an input never depends on the inputs run before it.
struct HostDefaults {
  double playStart = 0.0;
  double playEnd = 0.0;
  KWTimeValue time{0.0, 1.0};
};

HostDefaults& Defaults() {
  static HostDefaults defaults;
  return defaults;
}

void NoteDefaults(ZPHostApp& app) {
  Defaults().playStart = app.GetPlayRangeStart();
  Defaults().playEnd = app.GetPlayRangeEnd();
  if (ZPTimeManager* time = app.GetTimeManager()) Defaults().time = time->GetGlobalTime();
}

void ResetHost(ZPHostApp& app) {
  ZPOperatorManager* operators = app.GetOperatorManager();
  app.GetScriptManager()->Reset();
  app.DeleteCurrentWorkspace();
  // The soundtrack is the workspace's too: its file, place and link go with it.
  if (ZPAudio* audio = app.GetAudio()) audio->WorkspaceClose();
  operators->SetIDOffset(0);
  operators->SetNextUniqueID(1);
  app.SetPlayRange(Defaults().playStart, Defaults().playEnd);
  if (ZPTimeManager* time = app.GetTimeManager()) time->SetGlobalTime(&Defaults().time, 0);
}

// Loads the text into a fresh workspace and saves it to memory; empty when it could not be
// saved.
std::string LoadAndSave(ZPHostApp& app, const char* text, int64_t length, int32_t scramble,
                        int32_t twoPass) {
  ResetHost(app);
  ZPScriptManager* scripts = app.GetScriptManager();
  ZPWorkspace* workspace = app.CreateNewCurrentWorkspace();
  if (!workspace) return {};
  scripts->SetSuppressMessages(1);
  scripts->SetScramble(scramble);
  scripts->LoadScriptText(text, length, nullptr, twoPass, nullptr);
  workspace->UpdateRootList();
  app.GetNotificationManager().ProcessNotifications();
  scripts->Reset();
  return SaveToMemory(*scripts);
}

// The host is reset at the end as well: an input then frees all it allocated, so libFuzzer's
// leak check (which runs an input again and scans the heap whenever it ended with more
// allocations than frees) stays quiet unless the load or save really leaks. The reset at the
// end costs nothing extra: the next input's first reset then finds no workspace to delete.
void LoadOne(ZPHostApp& app, const uint8_t* data, size_t size) {
  if (!app.GetScriptManager() || !app.GetOperatorManager()) return;
  DiscardingSink sink;
  KWMessageSink* previous = SetMessageSinkKW(&sink);
  const ViewForInput view(app);
  const uint8_t control = size ? data[0] : 0;
  const auto* text = reinterpret_cast<const char*>(data + (size ? 1 : 0));
  const auto length = static_cast<int64_t>(size ? size - 1 : 0);
  const std::string first = LoadAndSave(app, text, length, control & 0x2, control & 0x1);
  if (!first.empty()) {
    // Workspace files are read in plain words, in one pass. What a save wrote, loaded and
    // saved again, is written the same: nothing is lost or added on the way (a placeholder's
    // kept lines above all).
    const std::string second =
        LoadAndSave(app, first.data(), static_cast<int64_t>(first.size()), 0, 0);
    if (!second.empty() && second != first) {
      std::fprintf(stderr, "workspace_load: the second save differs from the first\n"
                           "---- first ----\n%s\n---- second ----\n%s\n",
                   first.c_str(), second.c_str());
      std::abort();
    }
  }
  ResetHost(app);
  SetMessageSinkKW(previous);
}

}  // namespace

VANDREL_FUZZ_TARGET(workspace_load) {
#ifdef VANDREL_LIBFUZZER
  // One application for the whole run: start-up is far slower than a load.
  static ZPHostApp* app = [] {
    auto* made = new ZPHostApp("vandrel-fuzz", nullptr, nullptr, 0, 0, 0);
    RegisterKinds(*made);
    NoteDefaults(*made);
    return made;
  }();
  LoadOne(*app, data, size);
#else
  // Inside a test suite another test's application may come and go: each input brings its
  // own, unless one is running.
  if (Host) {
    NoteDefaults(*Host);
    LoadOne(*Host, data, size);
    return 0;
  }
  ZPHostApp app("vandrel-fuzz", nullptr, nullptr, 0, 0, 0);
  RegisterKinds(app);
  NoteDefaults(app);
  LoadOne(app, data, size);
#endif
  return 0;
}
