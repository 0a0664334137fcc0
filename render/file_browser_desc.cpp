/*
 * Finds the file browser in use, runs the platform's file dialog for a request, and works out how
 * a chosen footage file is to be timed. The default browser copies the request into a dialog, then
 * writes the chosen files, folder and format back. For a multi-file request, each file passes
 * through ExamineFootageZP, which reads a movie's length or, for a numbered image with companions,
 * asks through ZPSequenceDialogModel. The model holds the dialog's rules without a window. The
 * window itself is supplied by a runner registered once for the whole process, and without one the
 * model's initial state imports the file by itself.
 */
#include "render/file_browser_desc.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/descriptor_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "platform/kw/path.h"
#include "platform/kw/sequence_name.h"
#include "platform/media/clip.h"
#include "platform/media/clip_io.h"
#include "platform/media/format_module.h"
#include "platform/ui/file_dialog.h"
#include "render/file_request.h"

namespace {

ZPSequenceDialogRunner _sequenceRunner = nullptr;

// Missing host services, preferences or flags count as the preference being off, which leads
// GetFileBrowser to the fallback browser.
bool FileBrowserPreferred() {
  ZPHostServices* services = GetHostServicesZP();
  ZPPreferenceManager* prefs = services ? services->GetPreferenceManager() : nullptr;
  return prefs && prefs->Flags && (*prefs->Flags & kPrefFileBrowser);
}

// Output and save win over `several`. Import mode gets the import dialog only from a request that
// can hold many files; a single-file request gets the plain open dialog.
KWFileDialogMode DialogMode(bool several, int32_t mode) {
  if (mode == ZPFileRequest::kModeOutput || mode == ZPFileRequest::kModeSave)
    return kKWFileDialogSave;
  return several && mode == ZPFileRequest::kModeImport ? kKWFileDialogImport : kKWFileDialogOpen;
}

// Pictures of these sizes come from video of that rate.
double RateOfSize(int32_t width, int32_t height) {
  struct SizeRate {
    int32_t width, height;
    double rate;
  };
  static constexpr SizeRate kSizes[] = {{640, 480, 29.97}, {648, 486, 29.97}, {720, 486, 29.97},
                                        {720, 576, 25.0},  {768, 576, 25.0},  {2048, 1536, 24.0}};
  // Both sides must match exactly: 720 by 576 gives 25, while 1920 by 1080 is not in the table and
  // gives 30.
  for (const SizeRate& size : kSizes)
    if (size.width == width && size.height == height)
      return size.rate;
  return 30.0;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : (value > high ? high : value);
}

// Rounds a field's value to the nearest whole number, so 2.5 gives 3. The limits are tested before
// the cast because converting an out-of-range double is undefined. The negated comparison also
// catches NaN, which comes out as INT32_MIN and is then clamped by the callers.
int32_t WholeValue(double value) {
  if (!(value > -2147483648.0))
    return INT32_MIN;
  if (!(value < 2147483647.0))
    return INT32_MAX;
  return static_cast<int32_t>(std::lround(value));
}

}  // namespace

ZPFileBrowserDesc::~ZPFileBrowserDesc() = default;

ZPFileBrowserDesc* ZPFileBrowserDesc::GetFileBrowser() {
  ZPDescriptorManager* manager = ZPDescriptorManager::GetManager();
  if (!manager)
    return nullptr;
  // With the preference on there is no second attempt: if no prioritised browser of this type
  // exists the answer is null, and ZPSingleSource::RequestSources reports failure.
  if (FileBrowserPreferred())
    return dynamic_cast<ZPFileBrowserDesc*>(
        manager->GetPrioritizedDesc(kSuperClassFileBrowserDesc));
  KWSTLList<ZPDescriptor*> browsers;
  manager->ListDescriptors(browsers, kSuperClassFileBrowserDesc, ZPClassID(0u, 0u));
  // The first descriptor marked as fallback ends the search, even if the cast then gives null.
  for (ZPDescriptor* desc : browsers)
    if (desc && (desc->GetFlags() & kDescFallback))
      return dynamic_cast<ZPFileBrowserDesc*>(desc);
  return nullptr;
}

// The flag is what lets GetFileBrowser find this browser while the preference is off.
ZPDefFileBrowserDesc::ZPDefFileBrowserDesc() { SetFlags(kDescFallback); }

ZPDefFileBrowserDesc::~ZPDefFileBrowserDesc() = default;

bool ZPDefFileBrowserDesc::RequestSources(ZPSingleSource& request, int32_t mode,
                                          int32_t filterType, char* title,
                                          KWTimeUnits /*units*/) {
  // The request's real type decides how many files are taken and whether footage is examined; a
  // single-file request receives only the path.
  ZPMultiSource* multi = dynamic_cast<ZPMultiSource*>(&request);
  KWFileDialogRequest dialog;
  dialog.mode = DialogMode(multi != nullptr, mode);
  dialog.folder = request.GetDefaultPath();
  dialog.fileName = request.GetFileName();
  for (const ZPFileRequest::FileTypePair& pair : request.GetFileTypePairList())
    dialog.filters.push_back({pair.type.description ? pair.type.description : "",
                              pair.type.extensions ? pair.type.extensions : ""});
  dialog.output = mode == ZPFileRequest::kModeOutput;
  if (title)
    dialog.title = title;
  dialog.footageFormats = filterType == ZPFileRequest::kFilterFootage || filterType == 3;
  // A sound file is chosen among the kinds the sound reader takes: the picture and movie
  // formats would hide every one of them.
  dialog.soundFormats = request.GetBrowseAudio() && !dialog.footageFormats;
  // Only an output is written in a clip format; listing the formats elsewhere would offer
  // what cannot be opened (and load every picture library first).
  dialog.chooseFormat = dialog.output;
  dialog.format = request.GetSelectedClipFormat();
  // The dialog lists its recent places oldest first.
  const std::vector<std::string>& recent = request.GetLRUPaths();
  dialog.recentPaths.assign(recent.rbegin(), recent.rend());

  // Cancelling also answers true and leaves the request as it was. The caller learns of it from
  // HasResult, not from this return value.
  KWFileDialogAnswer answer;
  if (!RunFileDialogKW(dialog, answer))
    return true;
  std::vector<std::string> files;
  for (std::string& file : answer.files) {
    ZPFileRequest::NormalizeFilePath(file);
    if (!file.empty())
      files.push_back(std::move(file));
  }
  if (files.empty())
    return true;
  // A single request holds one file, so further picks are dropped here and the loop below runs
  // once.
  if (!multi)
    files.resize(1);
  request.SetSelectedFileType(answer.filter);
  for (const std::string& file : files) {
    if (multi) {
      // This may open the sequence dialog, once for each chosen file that belongs to a numbered
      // run.
      const ZPFootageTiming timing = ExamineFootageZP(file);
      multi->add_source(file.c_str(), timing.in, timing.out, timing.rate, 0, false);
    } else {
      request.SetFileSpec(file);
    }
  }
  // GetFilePath rewrites its argument in place, so it works on a copy of the first file's path.
  std::string folder = files.front();
  request.SetLRUPath(request.GetFilePath(folder).c_str());
  request.SetSelectedClipFormat(answer.format);
  return true;
}

// ---- Footage ----

int32_t CountSequenceFilesZP(const std::string& folder, const std::string& sequenceName) {
  // An empty folder means the file was given without one, so the current directory is read. A
  // folder that cannot be opened counts 0 files, which ExamineFootageZP treats as no sequence.
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir)
    return 0;
  // A file can only be of the sequence when its name is as long as the pattern's frame, or
  // longer where a wider number stands; a quick check on the part before the pattern spares
  // most names the full parse in a large folder.
  const size_t open = sequenceName.find('[');
  // The part before the '[' that opens the number pattern. With a head of "shot", the entry
  // "take0001.png" is skipped without being parsed.
  const std::string_view head = std::string_view(sequenceName).substr(0, open);
  int32_t count = 0;
  std::string candidate;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() < head.size() || name.compare(0, head.size(), head) != 0)
      continue;
    candidate.clear();
    if (FileNameToSequenceNameKW(name, candidate) && SequenceNamesMatchKW(candidate, sequenceName))
      ++count;
  }
  closedir(dir);
  return count;
}

int64_t SequenceRunStartZP(const std::string& file) {
  // A movie or a sound file is one file, whatever number its name ends in.
  const KWFormatModule* module = GetFormatModuleKW(file.c_str());
  if (module && (module->type == kKWModuleMovie || module->type == kKWModuleSound))
    return 0;
  std::string sequenceName;
  int64_t number = 0;
  const std::string name = kw::FileNameOf(file);
  // A name without a number belongs to no run, so counting starts from 0.
  if (!FileNameToSequenceNameKW(name, sequenceName) ||
      !SequenceFileNumberKW(sequenceName, name, &number))
    return 0;
  const std::string folder = kw::FolderOf(file);
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir)
    return number;
  // The search begins with the file's own number and only goes down. Choosing number 103 in a
  // folder holding 101 to 103 gives 101.
  while (const dirent* entry = readdir(dir)) {
    int64_t other = 0;
    if (SequenceFileNumberKW(sequenceName, entry->d_name, &other))
      number = std::min(number, other);
  }
  closedir(dir);
  return number;
}

namespace {

// Asks how a run of `count` numbered files is to be imported; -1 each for the file alone.
ZPFootageTiming AskSequence(const std::string& file, int32_t count) {
  // The picture is opened just to learn its size, from which the rate is guessed. If it does not
  // open, the file is imported by itself and no dialog appears.
  KWClip clip;
  if (!OpenClipKW(&clip, file.c_str(), kwClipAccessRead)) {
    CloseClipKW(&clip);
    return {};
  }
  const int32_t width = clip.width;
  const int32_t height = clip.height;
  CloseClipKW(&clip);
  ZPSequenceDialogModel model(kw::FileNameOf(file), count,
                              ZPSequenceDialogModel::GuessRate(width, height));
  model.SetRunStart(SequenceRunStartZP(file));
  // Without a runner the model keeps its initial state, cancelled and single, so GetTiming answers
  // -1 for each value.
  if (_sequenceRunner)
    _sequenceRunner(model);
  return model.GetTiming();
}

}  // namespace

ZPFootageTiming ExamineFootageZP(const std::string& file) {
  ZPFootageTiming timing;
  const KWFormatModule* module = GetFormatModuleKW(file.c_str());
  if (!module)
    return timing;
  if (module->type == kKWModuleMovie) {
    // The zeros stand when the movie does not open or has no rate, and the test on the rate also
    // prevents a division by zero. A movie of 250 frames at 25 gives an out point of 10 seconds.
    KWClip clip;
    timing.in = 0.0;
    timing.rate = 0.0;
    timing.out = 0.0;
    if (OpenClipKW(&clip, file.c_str(), kwClipAccessRead) && clip.frameRate > 0.0) {
      timing.rate = clip.frameRate;
      timing.out = clip.frames / clip.frameRate;
    }
    CloseClipKW(&clip);
    return timing;
  }
  if (module->type != kKWModuleImage)
    return timing;
  std::string sequenceName;
  if (!FileNameToSequenceNameKW(kw::FileNameOf(file), sequenceName))
    return timing;
  const int32_t count = CountSequenceFilesZP(kw::FolderOf(file), sequenceName);
  // The count includes the chosen file, so 1 means it has no companions and there is nothing to
  // ask.
  if (count < 2)
    return timing;
  return AskSequence(file, count);
}

// ---- The sequence dialog ----

ZPSequenceDialogRunner SetSequenceDialogRunnerZP(ZPSequenceDialogRunner runner) {
  // The previous runner is handed back so that a caller can restore it later.
  return std::exchange(_sequenceRunner, runner);
}

// `last_` is computed from `count_`, which relies on `count_` being declared first in the class.
// The count is at least 1, so the range is never empty, and the rate is at least kMinRate, so
// GetTiming can divide by it.
ZPSequenceDialogModel::ZPSequenceDialogModel(std::string fileName, int32_t count, double rate)
    : fileName_(std::move(fileName)),
      count_(std::max(count, 1)),
      last_(count_ - 1),
      rate_(std::isfinite(rate) && rate >= kMinRate ? rate : kMinRate) {}

void ZPSequenceDialogModel::SetRunStart(int64_t number) {
  // The test covers the number of the run's last file too, so that both ends of the range fit a
  // 32-bit field.
  const bool fits = number >= 0 && number <= int64_t{INT32_MAX} - (count_ - 1);
  runStart_ = fits ? number : 0;
}

double ZPSequenceDialogModel::GuessRate(int32_t width, int32_t height) {
  return RateOfSize(width, height);
}

int32_t ZPSequenceDialogModel::GetRateItem() const {
  // Rates are compared with a small tolerance. 29.97 is the fifth preset and gives item 5; 23.5
  // matches none and gives the custom item.
  for (int32_t i = 0; i < kPresetCount; ++i)
    if (std::fabs(kPresetRates[i] - rate_) < 1e-9)
      return i + 1;
  return kCustomItem;
}

bool ZPSequenceDialogModel::IsEnabled(uint32_t id) const {
  switch (id) {
    case kFirst:
    case kLast:
    case kLength:
    case kRatePopup:
    case kRate: return !single_;
    default: return true;
  }
}

// Only accepting clears `cancelled_`, which starts as true, so a dialog that goes away by other
// means counts as cancelled.
void ZPSequenceDialogModel::Close(bool accepted) {
  cancelled_ = !accepted;
  closed_ = true;
}

int32_t ZPSequenceDialogModel::OnGadget(uint32_t id, double value, uint32_t eventFlags) {
  // Number fields ignore events sent during a change, so a half-typed number is not clamped under
  // the user's hands.
  const bool changing = (eventFlags & kEventChanging) != 0;
  switch (id) {
    case kImportSequence: single_ = false; return 0;
    case kImportSingle: single_ = true; return 0;
    case kFirst:
      // The field shows file numbers while `first_` counts from 0. In a run starting at 101,
      // entering 103 gives 2. The upper limit is `last_`, so the range cannot turn over.
      if (!changing)
        first_ = Clamp(WholeValue(value - static_cast<double>(runStart_)), 0, last_);
      return 0;
    case kLast:
      if (!changing)
        last_ = Clamp(WholeValue(value - static_cast<double>(runStart_)), first_, count_ - 1);
      return 0;
    case kLength:
      if (!changing) {
        // The length moves the last frame and keeps the first. The sum is made in 64 bits so that
        // a huge entry cannot overflow. With 10 files and a first frame of 3, a length of 20 gives
        // 22, clamped to 9.
        const int64_t last = static_cast<int64_t>(first_) + WholeValue(value) - 1;
        last_ = static_cast<int32_t>(std::clamp<int64_t>(last, first_, count_ - 1));
      }
      return 0;
    case kRatePopup: {
      const int32_t item = WholeValue(value);
      // The custom item lies outside this range and leaves the rate as it is.
      if (item >= 1 && item <= kPresetCount)
        rate_ = kPresetRates[item - 1];
      return 0;
    }
    case kRate:
      if (!changing)
        rate_ = std::isfinite(value) && value >= kMinRate ? value : kMinRate;
      return 0;
    case kOk: Close(true); return 1;
    case kCancel: Close(false); return 1;
    default: return 0;
  }
}

int32_t ZPSequenceDialogModel::OnKey(int32_t key, uint32_t qualifiers) {
  if (qualifiers & 0x6000)
    return 0;
  if (key == 111 || key == 310 || key == 317) {
    Close(true);
    return 1;
  }
  if (key == 99 || key == 316) {
    Close(false);
    return 1;
  }
  return 0;
}

ZPFootageTiming ZPSequenceDialogModel::GetTiming() const {
  // Ten files from 0 to 9 at 25 give an in point of 0 and an out point of 0.4 seconds.
  if (cancelled_ || single_)
    return {};
  // One past the last file, as a clip's out point and the footage's exclusive end.
  return {first_ / rate_, (last_ + 1) / rate_, rate_};
}
