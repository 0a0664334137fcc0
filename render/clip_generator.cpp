/*
 * Names the output, opens a clip, writes frames into it and runs the job behind them. OpenClip
 * settles the file name and opens the clip, SaveFrame adds one picture per call, and CloseClip
 * ends the writing. These calls share clip_, the clip last given to OpenClip or InitClipStartTime.
 * How a run ended is kept in error_, which is set before a job is removed and which JobAbort turns
 * into the aborted flag.
 */
#include "render/clip_generator.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/preference_manager.h"
#include "core/services.h"
#include "platform/kw/path.h"
#include "platform/kw/sequence_name.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "platform/kw/user_message.h"
#include "platform/media/clip.h"
#include "platform/media/clip_io.h"
#include "render/file_request.h"
#include "render/process_manager.h"
#include "render/write_queue_budget.h"

namespace {

constexpr int32_t kStrOutputName = 5158;
constexpr int32_t kStrReplaceFrame = 5929;
// The host's render folder preference.
constexpr int32_t kHostRenderDirectory = 3;

bool FileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

KWTimeUnits TimeUnitsPreference() {
  ZPHostServices* services = GetHostServicesZP();
  ZPPreferenceManager* prefs = services ? services->GetPreferenceManager() : nullptr;
  return prefs && prefs->TimeUnits ? *prefs->TimeUnits : kTimeUnitsTimecode;
}

// Drops the fraction (1999.9 gives 1999). The negated test also sends NaN to 0, and values past
// the int32_t range become its maximum, because converting them directly would be undefined.
int32_t Milliseconds(double value) {
  if (!(value > 0.0))
    return 0;
  return value < 2147483647.0 ? static_cast<int32_t>(value) : std::numeric_limits<int32_t>::max();
}

}  // namespace

ZPClipGenerator::~ZPClipGenerator() = default;

int32_t ZPClipGenerator::StartProcess() {
  error_ = kErrorNone;
  started_ = std::chrono::steady_clock::now();
  // A reason recorded while starting is kept; kErrorAborted fills in only when StartJob failed
  // without one.
  if (!StartJob(0) && error_ == kErrorNone)
    error_ = kErrorAborted;
  return error_ == kErrorNone ? 1 : 0;
}

int32_t ZPClipGenerator::EndProcess() {
  error_ = kErrorNone;
  RemoveJob();
  return 1;
}

int32_t ZPClipGenerator::StopProcess() {
  error_ = kErrorStopped;
  RemoveJob();
  return 1;
}

int32_t ZPClipGenerator::AbortProcess() {
  error_ = kErrorAborted;
  RemoveJob();
  return 1;
}

int32_t ZPClipGenerator::JobAbort(KWJob* /*job*/) {
  // EndProcess leaves kErrorNone, so a finished run reports 0, while a stopped or aborted one
  // reports 1. The flag must be set before the notifications go out.
  processDone_.SetAborted(error_ == kErrorStopped || error_ == kErrorAborted ? 1 : 0);
  processDone_.FireNotifications();
  return 1;
}

int32_t ZPClipGenerator::OpenClip(KWClip* clip, int32_t ask, int32_t sequence, int32_t extra) {
  // Stored before the checks because GetFrameFileName below reads it; it stays set even when
  // opening fails.
  clip_ = clip;
  if (!clip)
    return 0;
  if (ask) {
    if (clip->outputFile.empty()) {
      const KWFormatDesc* format = clip->format;
      std::string chosen = BrowseOutputFile(clip, GetStringKW(kStrOutputName), &format);
      if (chosen.empty())
        return 0;
      // The format chosen in the dialog is the one written, as the name says.
      if (format && format != clip->format)
        ChangeClipFormatParamsKW(clip, format, 0);
      clip->outputFile = std::move(chosen);
    }
    const std::string first = GetFrameFileName(0);
    if (FileExists(first) && !AskUserKW(kStrReplaceFrame, first.c_str()))
      return 0;
  }
  if (sequence)
    clip->clipFlags |= kwClipSequence;
  else
    clip->clipFlags &= ~kwClipSequence;
  if (extra)
    clip->clipFlags2 |= 0x20;
  if (!CreateClipKW(clip, 0))
    return 0;
  // The clip is already created here, so a failed start has to close it again.
  if (!BeginClipIOKW(clip, 0)) {
    CloseClipKW(clip);
    return 0;
  }
  return 1;
}

// Answers the chosen path, or an empty string when the dialog gives none. `format` goes in as the
// preselected format and comes back as the chosen one. Without kwExportClip the name becomes a
// pattern: "/out/shot.tif" comes back as "/out/shot.[####].tif".
std::string ZPClipGenerator::BrowseOutputFile(KWClip* clip, const char* defaultName,
                                              const KWFormatDesc** format) {
  std::string folder;
  std::string name;
  if (clip && !clip->outputFile.empty()) {
    folder = kw::FolderOf(clip->outputFile);
    name = kw::FileNameOf(clip->outputFile);
  } else {
    ZPHostServices* services = GetHostServicesZP();
    const char* render = services ? services->GetDirectoryPreference(kHostRenderDirectory)
                                  : nullptr;
    folder = render ? render : "";
    name = defaultName ? defaultName : "DefaultName";
  }
  // A render running behind the dialog would hold frames the user is about to replace.
  if (ZPHostServices* services = GetHostServicesZP())
    if (ZPProcessManager* manager = services->GetProcessManager())
      manager->Abort();

  ZPSingleSource request(ZPFileRequest::kLruRender, false, 10);
  if (!folder.empty())
    request.SetDefaultPath(folder);
  request.SetFileName(name);
  request.SetSelectedClipFormat(format ? *format : nullptr);
  request.RequestSources(ZPFileRequest::kModeOutput, ZPFileRequest::kFilterFootage, nullptr,
                         TimeUnitsPreference());
  if (format)
    *format = request.GetSelectedClipFormat();
  std::string chosen = request.GetFileSpec();
  if (chosen.empty())
    return {};
  const KWFormatDesc* written = format && *format ? *format : (clip ? clip->format : nullptr);
  if (GetExportPropertiesKW(written) & kwExportClip)
    return chosen;
  const std::string file = kw::FileNameOf(chosen);
  std::string sequence;
  if (IsSequenceKW(file) || !FileNameToSequenceNameKW(file, sequence, true))
    return chosen;
  std::string path = kw::FolderOf(chosen);
  // An empty folder gets no slash, or a bare file name would become a path at the root.
  if (!path.empty() && path.back() != '/')
    path += '/';
  return path + sequence;
}

// With frameNumbers {10, 12}, n = 1 gives frame 12, while n = 5 lies past the table and gives 5.
std::string ZPClipGenerator::GetFrameFileName(int32_t n) const {
  if (!clip_)
    return {};
  // Past the table the frame is its own number.
  const int64_t number = n >= 0 && static_cast<size_t>(n) < clip_->frameNumbers.size()
                             ? clip_->frameNumbers[static_cast<size_t>(n)]
                             : n;
  // An image sequence's plain name is written under the pattern made from it, as the clip
  // writer does ("shot.tif" -> "shot.[####].tif"); a movie is its one file.
  std::string pattern = clip_->outputFile;
  const bool movie = (GetExportPropertiesKW(clip_->format) & kwExportClip) != 0;
  if (!movie && !IsSequenceKW(kw::FileNameOf(pattern))) {
    std::string made;
    if (FileNameToSequenceNameKW(pattern, made, true))
      pattern = made;
  }
  std::string file;
  if (SequenceNumberToNameValidateKW(pattern, number, file))
    return file;
  return clip_->outputFile;
}

// The start is capped, not wrapped: 3000000000 is stored as 2147483647 instead of turning
// negative.
void ZPClipGenerator::InitClipStartTime(KWClip* clip, uint32_t start) {
  clip_ = clip;
  if (clip)
    clip->startTime = static_cast<int32_t>(std::min<uint32_t>(start, INT32_MAX));
}

// Needs an open clip, else answers 0. Frame 48 at rate 24 gets the time {48, 24} and the length
// {1, 24}. A negative bitmap height counts as 0 in the queue size, since converted to unsigned it
// would become huge.
int32_t ZPClipGenerator::SaveFrame(const KWBitmap* bitmap, int32_t frame, int32_t o1, int32_t o2,
                                   int32_t o3, int32_t o4, int32_t o5,
                                   void (*callback)(void*, uint32_t), void* userData,
                                   uint32_t length) {
  if (!clip_ || !IsClipOpenKW(clip_))
    return 0;
  const double rate = clip_->frameRate;
  // The tags are not in numeric order: o4 goes with 0x4004 and o5 with 0x4003. TAG_DONE ends the
  // list.
  const TagItem tags[] = {{0x4000, static_cast<uintptr_t>(o1)},
                          {0x4001, static_cast<uintptr_t>(o2)},
                          {0x4002, static_cast<uintptr_t>(o3)},
                          {0x4004, static_cast<uintptr_t>(o4)},
                          {0x4003, static_cast<uintptr_t>(o5)},
                          {3848, reinterpret_cast<uintptr_t>(callback)},
                          {3849, reinterpret_cast<uintptr_t>(userData)},
                          {3850, length},
                          {TAG_DONE, 0}};
  // A movie's encoder takes this picture on a thread of its own while the next frame renders,
  // holding at most the share of the cache's budget that frames waiting to be written get.
  if (bitmap)
    SetClipQueueBytesKW(clip_, WriteQueueBudgetZP(static_cast<uint64_t>(bitmap->rowBytes) *
                                                  static_cast<uint64_t>(std::max(bitmap->height, 0))));
  if (AddFrameKW(clip_, bitmap, {static_cast<double>(frame), rate}, {1.0, rate}, tags))
    return 1;
  // A frame that cannot be written (a full disk) ends the run: what was written is kept.
  CloseClip();
  // Set before the job is removed, so that a JobAbort during the removal reports the run as
  // aborted.
  error_ = kErrorAborted;
  if (IsJobStarted())
    RemoveJob();
  return 0;
}

int32_t ZPClipGenerator::CloseClip() {
  if (!clip_ || !IsClipOpenKW(clip_))
    return 0;
  // The result is held back because the clip is closed whatever it says.
  const int32_t ended = EndClipIOKW(clip_, 0);
  CloseClipKW(clip_);
  return ended;
}

void ZPClipGenerator::PostStats(ZPBasicInfoStats& stats) {
  const double elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_)
          .count();
  stats.elapsedTime = Milliseconds(elapsed);
  // framePosition counts from 0, so position 24 means 25 frames done; after 5000 ms of a 100-frame
  // run the estimate is 5000 * 100 / 25 = 20000 ms. With nothing done the elapsed time stands in,
  // which also avoids dividing by zero.
  const int32_t done = stats.framePosition >= 0 ? stats.framePosition + 1 : 0;
  stats.estimatedTotalTime =
      done > 0 && stats.frameTotal > 0 ? Milliseconds(elapsed * stats.frameTotal / done)
                                       : stats.elapsedTime;
  updateStats_.SetStats(&stats);
  updateStats_.FireNotifications();
  // The stats belong to the caller, so the pointer is dropped once the observers have been told.
  updateStats_.SetStats(nullptr);
}
