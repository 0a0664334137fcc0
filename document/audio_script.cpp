/*
 * Saves and restores the soundtrack's line in a workspace script and gives the soundtrack its way
 * to a linked operator. At start-up two functions are handed to the soundtrack code, which from
 * then on gets its links and operator time offsets through them. Reading a line takes in its
 * values first, then replaces the old clip, link and placement, and opens the sound file last. A
 * file that will not open ends in a log entry while messages are suppressed, and in a question to
 * the user otherwise. Writing and reading must keep the same order of values.
 */
#include "document/audio_script.h"

#include <sys/stat.h>

#include <limits>
#include <memory>

#include "channels/channel_header.h"
#include "channels/channel_folder.h"
#include "core/error_log.h"
#include "core/services.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "document/route_manager.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "platform/kw/files.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "render/audio.h"
#include "render/static_format.h"

namespace {

// ZPAudio::Read fills the "%s" places of the two logged texts itself; the three others are the
// parts of its question to the user.
constexpr int32_t kMsgMissingLogged = 144;
constexpr int32_t kMsgUnreadableLogged = 146;
constexpr int32_t kMsgMissingAsk1 = 102;
constexpr int32_t kMsgMissingAsk2 = 103;
constexpr int32_t kMsgMissingAsk3 = 105;

// The link through a route the soundtrack owns.
class RouteLink final : public ZPAudioLink {
 public:
  // The methods use the route without a null check, so a link must be made with a real route.
  explicit RouteLink(ZPRouteDesc* route) : route_(route) {}
  // The link owns the route. Copying is deleted below because a second link to the same route
  // would delete it twice.
  ~RouteLink() override { ZPRouteDesc::DeleteThis(route_); }
  RouteLink(const RouteLink&) = delete;
  RouteLink& operator=(const RouteLink&) = delete;

  ZPRouteDesc* Route() override { return route_; }
  ZPOperator* Operator() override { return route_->GetOperator(); }

  // The length comes from the operator's frame count and rate: 240 frames at 24 per second are 10
  // seconds, then turned into samples. The test is written as "not greater than zero" so that a
  // rate that is not a number is turned away along with zero and negative ones.
  int64_t DurationSamples() override {
    ZPOperator* op = Operator();
    if (!op) return ZPAudio::kNotLinkedLength;
    ZPStaticFormat format;
    op->GetStaticFormat(&format);
    if (!(format.frameRate > 0.0)) return ZPAudio::kNotLinkedLength;
    return ZPAudio::time_to_samples({static_cast<double>(format.frameCount), format.frameRate});
  }

  // Takes the operator's own time 0, lets the route map it to global time in place, and turns the
  // result into samples. Without an operator the start is 0.
  int64_t StartSamples() override {
    if (!Operator()) return 0;
    KWTimeValue time{0.0, route_->GetFrameRate()};
    route_->OpToGlobalTime(&time);
    return ZPAudio::time_to_samples(time);
  }

  // Answers 1 for the linked operator itself and for an operator above it, so a view of a parent
  // counts as covering the link.
  int32_t Covers(const ZPOperator* op) override {
    ZPOperator* linked = Operator();
    if (!op || !linked) return 0;
    if (op == linked) return 1;
    auto* viewed = const_cast<ZPOperator*>(op);
    return viewed->IsParentOf(linked, viewed) ? 1 : 0;
  }

  std::string Name() override {
    ZPOperator* op = Operator();
    ZPChannelFolder* root = op ? op->GetRootChannel() : nullptr;
    const char* name = root ? root->GetName() : nullptr;
    return name ? name : "";
  }

 private:
  ZPRouteDesc* route_;
};

std::unique_ptr<ZPAudioLink> MakeRouteLink(ZPRouteDesc* route) {
  return std::make_unique<RouteLink>(route);
}

// Builds a route only for this question; the unique_ptr deletes it on return, after the offset has
// been read.
double OperatorTimeOffset(ZPOperator* op) {
  ZPRouteManager* routes = RouteManagerZP();
  if (!op || !routes) return 0.0;
  std::unique_ptr<ZPRouteDesc, void (*)(ZPRouteDesc*)> route(routes->CreateEasyRoute(op),
                                                              &ZPRouteDesc::DeleteThis);
  return route ? route->GetOperatorTimeOffset() : 0.0;
}

// The soundtrack reaches routes through these from its start on.
const bool gRegistered = [] {
  // Runs while gRegistered is initialised; the constant exists for this call, and its value
  // carries nothing else.
  SetAudioLinkMakerZP(&MakeRouteLink, &OperatorTimeOffset);
  return true;
}();

// Saturates instead of wrapping: 3000000000 becomes 2147483647. A plain cast would make it
// negative, and ZPAudio::Read turns a negative region value into 0.
int32_t Clamp32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace

// Either separator ends the folder part, whatever the platform: "C:\snd\a.wav" and "snd/a.wav"
// both give the leaf "a.wav", while "snd/" has none and gives an empty answer.
std::string RelocatedAudioPathZP(std::string_view folder, std::string_view file) {
  const size_t cut = file.find_last_of("/\\");
  const std::string_view leaf = cut == std::string_view::npos ? file : file.substr(cut + 1);
  if (leaf.empty()) return {};
  return kw::JoinPath(folder, leaf);
}

// Scans line by line and stops at the first "AudioSetup" line, even when that line names no file.
// The soundtrack itself is not touched.
std::string WorkspaceSoundFileZP(const char* workspace) {
  if (!workspace) return {};
  ZPChunkReader reader(workspace);
  for (int32_t more = reader.FindBeginning(); more; more = reader.NextLine()) {
    std::string word;
    if (!reader.NextString(word) || word != "AudioSetup") continue;
    std::string name;
    reader.NextFileName(name);
    return reader.ResolveFileName(name);
  }
  return {};
}

// Writes file, offset, region start, region duration and route, the order ZPAudio::Read expects.
// The file is named only while a clip is open; without one a null spec holds its place, so the
// later values keep their positions.
void ZPAudio::Write(ZPChunkWriter* writer) const {
  if (!writer) return;
  std::unique_ptr<KWFileSpec, void (*)(KWFileSpec*)> spec(
      clip_ ? MakeFileSpecKW(path_.c_str()) : nullptr, &FreeFileSpecKW);
  writer->WriteFileSpec(spec.get());
  writer->WriteLong(Clamp32(offset_));
  writer->WriteLong(Clamp32(regionStart_));
  writer->WriteLong(Clamp32(regionDuration_));
  writer->WriteRouteDesc(link_ ? link_->Route() : nullptr);
}

void ZPAudio::Read(ZPChunkReader* reader) {
  if (!reader) return;
  KWFileSpec* raw = nullptr;
  reader->NextFileSpec(&raw);
  // A file named relative to the workspace is found beside it.
  if (raw && !raw->path.empty()) raw->path = reader->ResolveFileName(raw->path);
  // Owns the spec from here on, so each return below frees it.
  std::unique_ptr<KWFileSpec, void (*)(KWFileSpec*)> spec(raw, &FreeFileSpecKW);
  int32_t offset = 0;
  int32_t start = 0;
  int32_t duration = 0;
  // The answers are not checked: a short line does not stop the read, and the placement and link
  // are still applied.
  reader->NextLong(&offset);
  reader->NextLong(&start);
  reader->NextLong(&duration);
  ZPRouteDesc* route = nullptr;
  // A route that no longer resolves leaves the soundtrack unlinked.
  if (!reader->NextRouteDesc(&route)) route = nullptr;
  // A line without a file still places the soundtrack and links it: the next save writes the
  // same line, and a file loaded later starts from them.
  Unload();
  LinkToOperator(route);
  // Set after Unload and LinkToOperator, so the line's values replace whatever those two leave in
  // these fields.
  offset_ = offset;
  // Negative values mean nothing on a file; the load clamps the rest to the file.
  regionStart_ = start > 0 ? start : 0;
  regionDuration_ = duration > 0 ? duration : 0;
  if (!spec || spec->path.empty()) return;

  ZPScriptManager* scripts = ScriptManagerZP();
  const int32_t suppress = scripts ? scripts->GetSuppressMessages() : 0;
  std::string path = spec->path;
  // With messages suppressed the sound is looked for beside the last file on the load stack, by
  // leaf name only: "/sound/tune.wav" loaded from "/jobs/one/scene" becomes "/jobs/one/tune.wav".
  // The path on the line is then not tried.
  if (suppress && scripts && !scripts->GetLoadStack().empty() &&
      !scripts->GetLoadStack().back().empty()) {
    const std::string relocated =
        RelocatedAudioPathZP(kw::FolderOf(scripts->GetLoadStack().back()), path);
    if (!relocated.empty()) path = relocated;
  }

  if (OpenClip(path.c_str())) return;
  // The messages name the file from the spec, not the relocated path that was tried.
  const std::string dos = FileSpecToDosKW(spec.get());
  auto text = [](int32_t id) {
    const char* s = GetStringKW(id);
    return s ? s : "";
  };
  // A file that is there but cannot be read says the sound library's reason, not that it is
  // missing.
  struct stat info {};
  // Tests the path that OpenClip was given, which may be the relocated one.
  const bool present = stat(path.c_str(), &info) == 0;
  std::string reason = GetProblem();
  // The library's sentences end with their own full stop; the message has one.
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  // The name goes into the first "%s" and the reason into the next. A text with a single "%s"
  // takes the name and drops the reason.
  std::string line = text(present ? kMsgUnreadableLogged : kMsgMissingLogged);
  for (const std::string& value : {dos, reason}) {
    const size_t at = line.find("%s");
    if (at != std::string::npos) line.replace(at, 2, value);
  }
  // No dialog may appear here, so the line goes to the workspace's log; without a current
  // workspace it is dropped.
  if (suppress) {
    if (ZPWorkspace* workspace = CurrentWorkspaceZP())
      workspace->GetScriptLoadingErrorLog().LogError(line.c_str(), ZPErrorLog::kError, 0);
    return;
  }
  // The finished line is passed as an argument, not as the format, so a percent sign in a file
  // name is not interpreted.
  const bool look = present ? AskUserKW("%s\n\n%s", line.c_str(), text(kMsgMissingAsk3))
                            : AskUserKW("%s\n\n%s\n\n%s\n%s", text(kMsgMissingAsk1), dos.c_str(),
                                        text(kMsgMissingAsk2), text(kMsgMissingAsk3));
  if (look) ReplaceAudio();
}
