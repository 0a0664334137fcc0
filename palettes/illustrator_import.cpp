/*
 * Imports vector-art files that hold PDF data, either as paint objects or rasterised into footage.
 * ProcessIllustratorFileZP checks the file and picks the image or the sequence import; RunImport
 * then lends output settings to a generator and its dialog and runs them. The dialog sets the
 * generator's mode, and the generator's job creates a paint operator over the footage and fills it
 * through script commands, which act on the current operator, so their order matters. In the
 * raster modes the painted frames are saved to a clip, the footage is pointed at the written file
 * and the paint operator is deleted.
 */
#include "palettes/illustrator_import.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/error_log.h"
#include "core/services.h"
#include "document/creation_context.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/output_info.h"
#include "document/script_command_line.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/path.h"
#include "platform/kw/sequence_name.h"
#include "platform/kw/strings.h"
#include "platform/kwclass/job.h"
#include "platform/media/clip.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/cache_entry.h"
#include "render/process_control.h"
#include "render/process_manager.h"
#include "render/result_desc.h"

namespace {

constexpr ZPClassID kPaintClass{0x4e23277fu, 0x31c27e5fu};
constexpr uint32_t kStrModesTitle = 5616;
constexpr uint32_t kStrObjects = 5617;
constexpr uint32_t kStrGrouped = 5618;
constexpr uint32_t kStrRaster = 5619;
constexpr uint32_t kStrSequenceTitle = 5620;
constexpr uint32_t kStrSequenceObjects = 5621;
constexpr uint32_t kStrSequenceClip = 5622;
constexpr size_t kHeaderWindow = 1024;

// The 32-bit count wraps after about 49.7 days, but the unsigned difference of two readings stays
// right across a wrap: 4 minus 4294967290 gives 10 ms.
uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Null while there is no workspace, so callers test the result before they log or show anything.
ZPErrorLog* WorkspaceLog() {
  ZPWorkspace* workspace = CurrentWorkspaceZP();
  return workspace ? &workspace->GetScriptLoadingErrorLog() : nullptr;
}

// "%PDF-" within the first 1024 bytes: a vector-art file saved with PDF compatibility.
bool HoldsPdf(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "it cannot be read";
    return false;
  }
  std::vector<char> head(kHeaderWindow);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than the window ends the read early; cutting the buffer to the bytes received
  // keeps the search off the zero filling. A 300-byte file leaves 300 entries.
  head.resize(static_cast<size_t>(in.gcount()));
  static const char kHeader[] = "%PDF-";
  // The length 5 leaves out the terminating zero of the array. The marker must lie wholly inside
  // the window, so it can start at offset 1019 at the latest.
  if (std::search(head.begin(), head.end(), kHeader, kHeader + 5) == head.end()) {
    *why = "it holds no PDF document (save it again with PDF compatibility)";
    return false;
  }
  return true;
}

// A path without a slash comes back whole, and one that ends in a slash gives an empty name.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file the clip writer gave frame `n` of an image-sequence clip: named from the clip's
// sequence pattern, or from one made of its name ("shot.png" -> "shot.0000.png").
std::string WrittenFrameName(const KWClip* clip, int32_t n) {
  if (!clip)
    return {};
  std::string pattern = clip->outputFile;
  // Only the file name is tested, so a folder whose name looks like a sequence has no influence.
  // If no pattern can be made, the plain output name is used as it is.
  if (!IsSequenceKW(kw::FileNameOf(pattern))) {
    std::string made;
    if (FileNameToSequenceNameKW(pattern, made, true))
      pattern = made;
  }
  std::string file;
  // When the number cannot be put into the pattern, the clip's own output name is the answer.
  return SequenceNumberToNameValidateKW(pattern, n, file) ? file : clip->outputFile;
}

// Clearing after showing keeps the messages of one import from appearing again with the next.
void ShowAndClearLog() {
  if (ZPErrorLog* log = WorkspaceLog()) {
    log->ShowErrorMessages(ZPErrorLog::kAllTypes);
    log->ClearLog();
  }
}

// Makes the output settings of a rasterised import, owned by the footage operator's lifetime
// through the caller.
void SetUpOutput(ZPOutputInfo& info, int32_t first, int32_t last) {
  // The frame range counts from 0 while the file numbers start at first. For files 10 to 14 the
  // span is 4, so there are 5 frames, 0 to 4, numbered from 10. A range end beyond the span is
  // pulled back to it; a smaller one is left alone.
  const int32_t span = last - first;
  info.SetMaxDuration(span + 1);
  info.SetMaxFrames(span + 1);
  info.SetCheckFrameNumber(1);
  info.SetFirstFrameNumber(first);
  if (info.GetFirstFrame() > span)
    info.SetFirstFrame(span, 0);
  if (info.GetLastFrame() > span)
    info.SetLastFrame(span, 0);
}

// Whether someone answers the import's dialog: the user, or whatever drives dialogs in place
// of one (a modal hook). Without either a modal loop answers 0 at once, and the import would
// load nothing without saying why.
bool DialogAnswered() {
  ZPHostServices* services = GetHostServicesZP();
  return (services && services->GetUserInterface()) || GetModalHookKW() != nullptr;
}

// The import with the dialog's defaults, as accepting it at once would run it: the generator's
// job to its end. 1 when it ran through.
int32_t RunWithoutDialog(ZPClipGenerator& generator) {
  if (generator.StartProcess() != 1)
    return 0;
  // The job advances only as jobs are run, so this blocks and pumps them until the generator's job
  // has ended. The loop's end does not tell success from failure, hence the error check after it.
  while (generator.IsJobStarted())
    RunJobsKW();
  return generator.GetGeneratorError() == ZPClipGenerator::kErrorNone ? 1 : 0;
}

template <class Generator, class Dialog>
int32_t RunImport(Generator& generator, Dialog& dialog, ZPOperator& footage, int32_t first,
                  int32_t last, ZPOperator*& result) {
  // The settings live in this stack frame while the dialog and the generator hold pointers to
  // them, so neither may use them once this function has returned.
  ZPOutputInfo info(&footage, nullptr, 0);
  SetUpOutput(info, first, last);
  dialog.UpdateOutputInfoPtr(&info);
  generator.SetOutputInfo(&info);
  if (ZPProcessManager* processes = ProcessManagerZP())
    processes->Pause();
  const int32_t accepted = DialogAnswered() ? dialog.DoModal() : RunWithoutDialog(generator);
  // Runs for a cancelled or failed import too, so the user sees why nothing was loaded.
  ShowAndClearLog();
  // In the modes that keep paint objects the result is the paint operator itself, which the test
  // below then spares. In the raster modes the result is the footage, so a paint operator still
  // present is a leftover.
  result = accepted ? generator.GetResultOperator() : nullptr;
  // A paint operator left by a stopped run or a cancelled dialog is no one's: it would hang
  // on the footage operator, which the host deletes when nothing was imported.
  if (generator.GetPaintOperator() && generator.GetPaintOperator() != result)
    generator.DiscardPaint();
  return accepted;
}

}  // namespace

int32_t ImportIllustratorImage(const char* file, int32_t first, int32_t last,
                               ZPOperator* footage, ZPAddDeleteOpUndoContext* undo,
                               ZPOperator* parent, uint32_t connection, ZPOperator*& result) {
  // Cleared before the argument checks, so the caller finds null after an early return as well.
  result = nullptr;
  if (!file || !footage || !undo)
    return 0;
  ZPIllustratorImageGenerator generator(file, first, last, *footage, *undo, parent, connection);
  // Declared after the generator it points to, so it is destroyed first.
  ZPIllustratorImportModesDlg dialog(&generator);
  return RunImport(generator, dialog, *footage, first, last, result);
}

int32_t ImportIllustratorSequence(const char* file, int32_t first, int32_t last,
                                  ZPOperator* footage, ZPAddDeleteOpUndoContext* undo,
                                  ZPOperator* parent, uint32_t connection, ZPOperator*& result) {
  result = nullptr;
  if (!file || !footage || !undo)
    return 0;
  ZPIllustratorClipGenerator generator(file, first, last, *footage, *undo, parent, connection);
  ZPIllustratorSequenceDlg dialog(&generator);
  return RunImport(generator, dialog, *footage, first, last, result);
}

ZPOperator* ProcessIllustratorFileZP(const char* file, int32_t first, int32_t last,
                                     ZPOperator& footage, ZPAddDeleteOpUndoContext& undo) {
  if (!file)
    return nullptr;
  std::string why;
  // Checked before a dialog opens or an operator is created, so an unusable file costs nothing but
  // a log message.
  if (!HoldsPdf(file, &why)) {
    if (ZPErrorLog* log = WorkspaceLog()) {
      const std::string text =
          std::string("The vector art ") + file + " was not imported: " + why + ".";
      log->LogError(text.c_str(), ZPErrorLog::kError, 0);
    }
    ShowAndClearLog();
    return nullptr;
  }
  ZPOperator* result = nullptr;
  // A reversed range shrinks to its first frame: 5 to 3 becomes 5 to 5 and takes the image import.
  if (last < first)
    last = first;
  if (first == last)
    ImportIllustratorImage(file, first, last, &footage, &undo, nullptr, 0, result);
  else
    ImportIllustratorSequence(file, first, last, &footage, &undo, nullptr, 0, result);
  // The codes returned by the two imports are not needed here, since a cancelled or refused import
  // leaves result null.
  return result;
}

// ---- The image generator ----

ZPIllustratorImageGenerator::ZPIllustratorImageGenerator(const char* file, int32_t first,
                                                         int32_t last, ZPOperator& footage,
                                                         ZPAddDeleteOpUndoContext& undo,
                                                         ZPOperator* parent, uint32_t connection)
    : file_(file ? file : ""),
      first_(first),
      last_(std::max(first, last)),
      footage_(footage),
      undo_(undo),
      parent_(parent),
      connection_(connection) {}

// The job calls back into this object, so it is removed before the members it uses are destroyed.
ZPIllustratorImageGenerator::~ZPIllustratorImageGenerator() { RemoveJob(); }

// Rasterising leaves only the footage behind; the other modes end with the paint operator, which
// is null if creating it failed.
ZPOperator* ZPIllustratorImageGenerator::GetResultOperator() {
  return mode_ == kIllustratorRasterImage ? &footage_ : paint_;
}

// The line is passed as an argument and not as the format, so a percent sign in a file name is not
// taken for a format directive. Without a script manager the command is dropped.
void ZPIllustratorImageGenerator::Run(const std::string& line) {
  if (ZPScriptManager* scripts = ScriptManagerZP())
    scripts->ExecuteCommand("%s", line.c_str());
}

// The command hands back no result here, so success is read from the log: 2 entries before and 3
// after mean failure, whatever kind the new entry is. Without a workspace log the import counts as
// successful.
bool ZPIllustratorImageGenerator::ImportFile(const std::string& file, int32_t single) {
  ZPErrorLog* log = WorkspaceLog();
  const int32_t before = log ? log->LogCount() : 0;
  Run(ZPScriptCommandLine("ImportIllustratorFile").Quoted(file).Int(single).Get());
  return !log || log->LogCount() == before;
}

bool ZPIllustratorImageGenerator::CreatePaintOp() {
  ZPOperatorDesc* desc = ZPOperatorManager::FindOperatorDesc(kPaintClass);
  if (!desc)
    return false;
  // The footage is the paint operator's input. The host records the operator that takes the
  // footage's place, so the undo context hears of it there, once.
  ZPCreationContext context(nullptr);
  context.AddSelectedOperator(&footage_);
  paint_ = desc->CreateOperator(&context);
  if (!paint_)
    return false;
  // Both a parent and a connection are needed to hook the operator up; ProcessIllustratorFileZP
  // passes neither.
  if (parent_ && connection_) {
    paint_->AddReference(parent_, connection_, nullptr);
    paint_->Damage();
  }
  // The naming command and the later import commands carry no operator id, so the new operator has
  // to be made current first.
  Run(ZPScriptCommandLine("SetCurrentOperator").Int(paint_->GetUniqueID()).Get());
  Run(ZPScriptCommandLine("SetOperatorName").Quoted(FileNameOf(file_)).Get());
  return true;
}

// Can be called when nothing was created, and again after a deletion, because paint_ is reset to
// null. The failure paths rely on this.
void ZPIllustratorImageGenerator::DeletePaint() {
  if (!paint_)
    return;
  // Its edges go first: the footage must not keep a dependent that no longer exists.
  while (ZPOperatorReference* input = paint_->GetMainInput())
    input->RemoveAndDelete();
  paint_->DeleteThis();
  paint_ = nullptr;
}

bool ZPIllustratorImageGenerator::CreateBitmap(int32_t n) {
  if (!paint_ || !GetClip())
    return false;
  // A clip without a usable frame rate is treated as 30 frames per second, so the time requested
  // below has a valid rate.
  const double rate = GetClip()->frameRate > 0.0 ? GetClip()->frameRate : 30.0;
  ZPProcessControl control(false);
  ZPResultDesc request(KWTimeValue{static_cast<double>(n), rate});
  request.RequestBitmapPacket();
  // A nonzero result means the render failed. The packet is still checked after a success, as it
  // may be missing or hold no bitmap.
  if (paint_->GetResult(&control, request))
    return false;
  KWCShdPtr<ZPBitmapCacheEntry> entry = request.GetBitmapPacket();
  if (!entry || !entry->GetBitmap())
    return false;
  return SaveFrame(entry->GetBitmap(), n, 0, 0, 0, 0, 0, nullptr, nullptr, 0) != 0;
}

void ZPIllustratorImageGenerator::PointFootageAt(const std::string& file, bool sequenceInfo) {
  Run(ZPScriptCommandLine("SetCurrentOperator").Int(footage_.GetUniqueID()).Get());
  // One rasterised picture is a still (mode 2) of the footage operator; a run or a movie is
  // read as a sequence (mode 1), which is how it reads movies.
  Run(ZPScriptCommandLine("Filename").Quoted(file).Int(sequenceInfo ? 2 : 1).Int(0).Get());
  // The end passed is one past the last frame: a still at frame 7 sends 7 and 8.
  if (sequenceInfo)
    Run(ZPScriptCommandLine("SetSequenceInfo").Fixed(0.0, 6).Int(first_).Int(last_ + 1).Get());
}

// The paint modes do their whole import here, while the raster mode only opens the clip and leaves
// the work to JobRun.
int32_t ZPIllustratorImageGenerator::JobStart(KWJob* job) {
  if (mode_ == kIllustratorRasterImage) {
    if (!info_ || !OpenClip(info_->GetClip(), 1, 1, 0)) {
      SetGeneratorError(kErrorAborted);
      return 0;
    }
    return ZPClipGenerator::JobStart(job);
  }
  // Either step can fail, with or without a paint operator made, and DeletePaint copes with both.
  if (!CreatePaintOp() || !ImportFile(file_, 1)) {
    DeletePaint();
    SetGeneratorError(kErrorAborted);
    return 0;
  }
  // Has to follow the import, since before it there are no objects to group.
  if (mode_ == kIllustratorGroupedOrSequence)
    Run("GroupAll");
  return ZPClipGenerator::JobStart(job);
}

int32_t ZPIllustratorImageGenerator::JobRun(KWJob*) {
  if (mode_ == kIllustratorRasterImage) {
    // Each step needs the one before, and the chain stops at the first failure, so a failed import
    // does not write a picture.
    const bool made = CreatePaintOp() && ImportFile(file_, 1) && CreateBitmap(first_);
    // The name is worked out from the clip, so this comes before CloseClip.
    const std::string written = WrittenFrameName(GetClip(), first_);
    CloseClip();
    if (paint_)
      Run("ResetPaint");
    DeletePaint();
    // Tested only after the clip is closed and the paint operator deleted, so a failure leaves
    // neither behind, and the footage keeps its old file.
    if (!made) {
      SetGeneratorError(kErrorAborted);
      return 0;
    }
    PointFootageAt(written, true);
  }
  // Ending the job fires the done hook: the dialog closes as accepted.
  return 0;
}

// ---- The clip generator ----

ZPIllustratorClipGenerator::ZPIllustratorClipGenerator(const char* file, int32_t first,
                                                       int32_t last, ZPOperator& footage,
                                                       ZPAddDeleteOpUndoContext& undo,
                                                       ZPOperator* parent, uint32_t connection)
    : ZPIllustratorImageGenerator(file, first, last, footage, undo, parent, connection) {
  mode_ = kIllustratorGroupedOrSequence;
}

// The same mode value gives a different result than in the image generator: here
// kIllustratorGroupedOrSequence means a rasterised clip, so the footage is returned.
ZPOperator* ZPIllustratorClipGenerator::GetResultOperator() {
  return mode_ == kIllustratorPaintObjects ? paint_ : &footage_;
}

// Splits the path so that FileNameFor can build the names of the following files.
// "art/shot_0012.ai" gives folder "art/", base "shot_", 4 digits, next number 12 and extension
// "ai".
bool ZPIllustratorClipGenerator::SetFileProperties() {
  const std::string name = FileNameOf(file_);
  folder_ = file_.substr(0, file_.size() - name.size());
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  extension_ = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  size_t digitsAt = stem.size();
  while (digitsAt > 0 && stem[digitsAt - 1] >= '0' && stem[digitsAt - 1] <= '9')
    --digitsAt;
  digits_ = static_cast<int32_t>(stem.size() - digitsAt);
  // Without trailing digits there is no sequence to follow. The limit of 18 keeps the number
  // within 64 bits, where std::stoll would throw on a value too large.
  if (digits_ == 0 || digits_ > 18)
    return false;
  base_ = stem.substr(0, digitsAt);
  nextNumber_ = std::stoll(stem.substr(digitsAt));
  return true;
}

// With the parts from "art/shot_0012.ai", number 13 gives "art/shot_0013.ai" and number 10000
// gives "art/shot_10000.ai".
std::string ZPIllustratorClipGenerator::FileNameFor(int64_t number) const {
  std::string digits = std::to_string(number);
  // At least the run's width, zero-padded; a number that outgrows it keeps every digit.
  if (static_cast<int32_t>(digits.size()) < digits_)
    digits.insert(0, static_cast<size_t>(digits_) - digits.size(), '0');
  return folder_ + base_ + digits + (extension_.empty() ? "" : "." + extension_);
}

int32_t ZPIllustratorClipGenerator::JobStart(KWJob* job) {
  started_ = NowMs();
  if (mode_ == kIllustratorPaintObjects) {
    if (!CreatePaintOp() || !ImportFile(file_, 1)) {
      DeletePaint();
      SetGeneratorError(kErrorAborted);
      return 0;
    }
    return 1;
  }
  // The name is checked before the clip is opened, so a file without a number leaves no clip to
  // close.
  if (!SetFileProperties() || !info_ || !OpenClip(info_->GetClip(), 1, 1, 1)) {
    SetGeneratorError(kErrorAborted);
    return 0;
  }
  // The clip is already open at this point, so this failure has to close it.
  if (!CreatePaintOp()) {
    CloseClip();
    SetGeneratorError(kErrorAborted);
    return 0;
  }
  current_ = first_;
  ZPBasicInfoStats stats;
  stats.currentTime = {static_cast<double>(first_), GetClip()->frameRate};
  stats.frameTotal = last_;
  PostStats(stats);
  (void)job;
  return 1;
}

// Handles one file per call and returns 1 while frames remain, so the job can be stopped between
// frames.
int32_t ZPIllustratorClipGenerator::JobRun(KWJob*) {
  if (mode_ == kIllustratorPaintObjects)
    return 0;
  // Frames first to last, last included: a run of one file has first equal to last.
  if (current_ > last_)
    return 0;
  // The number advances even if the file turns out to be missing, which keeps file numbers and
  // frames in step. It starts from the digits in the chosen file's name, not from first_.
  const std::string name = FileNameFor(nextNumber_++);
  if (!ImportFile(name, 0)) {
    // A missing member was named in the log; its frame stays transparent.
  }
  // Unlike a missing file, a frame that cannot be rendered or saved ends the run. The paint
  // operator is left for RunImport to discard.
  if (!CreateBitmap(current_)) {
    SetGeneratorError(kErrorAborted);
    return 0;
  }
  // The same paint operator takes the next file, so it is reset between frames.
  Run("ResetPaint");
  // Must come before UpdateStats, which counts the remaining frames from current_. After the last
  // frame current_ is last_ + 1, and JobAbort takes that as the sign of a complete run.
  ++current_;
  UpdateStats();
  return current_ <= last_ ? 1 : 0;
}

void ZPIllustratorClipGenerator::UpdateStats() {
  const uint32_t elapsed = NowMs() - started_;
  // At least 1, so the average below does not divide by zero. With 4 frames done in 2000 ms and 6
  // left, the average is 500 ms and the estimated total 5000 ms.
  const int32_t done = std::max(1, FramesDone());
  const double average = static_cast<double>(elapsed) / done;
  const int32_t left = std::max(0, last_ - current_ + 1);
  ZPBasicInfoStats stats;
  stats.currentTime = {static_cast<double>(current_), GetClip() ? GetClip()->frameRate : 30.0};
  stats.elapsedTime = static_cast<int32_t>(elapsed);
  stats.estimatedTotalTime = static_cast<int32_t>(elapsed + average * left);
  stats.frameTotal = last_;
  stats.framePosition = current_;
  PostStats(stats);
}

// Finishes a complete run as well as a stopped one. The footage is repointed only when there was
// no error and current_ has passed last_; otherwise it keeps its file.
int32_t ZPIllustratorClipGenerator::JobAbort(KWJob* job) {
  if (mode_ != kIllustratorPaintObjects) {
    const bool clipFormat =
        GetClip() && (GetExportPropertiesKW(GetClip()->format) & kwExportClip) != 0;
    // A clip format is read back through its output file, other formats through the name of the
    // first frame written. Both are taken from the clip before it is closed.
    const std::string written = !GetClip()            ? std::string()
                                : clipFormat          ? GetClip()->outputFile
                                                      : WrittenFrameName(GetClip(), first_);
    CloseClip();
    if (GetGeneratorError() == kErrorNone && current_ > last_) {
      PointFootageAt(written, false);
      DeletePaint();
    }
  }
  return ZPClipGenerator::JobAbort(job);
}

// ---- Dialogs ----

ZPIllustratorImportModesDlg::ZPIllustratorImportModesDlg(ZPIllustratorImageGenerator* generator)
    : ZPIllustratorImportModesDlg(generator, kStrModesTitle, kIllustratorPaintObjects,
                                  kIllustratorRasterImage) {}

// The raster mode is the choice for which the output settings matter. The image dialog starts in
// another mode, so its settings start disabled; the sequence dialog starts in its raster mode, so
// they start enabled.
ZPIllustratorImportModesDlg::ZPIllustratorImportModesDlg(ZPIllustratorImageGenerator* generator,
                                                         uint32_t title, int32_t mode,
                                                         int32_t rasterMode)
    : ZPOutputSettingsDlg(KWCApplication::GetApplication(), title, generator),
      generator_(generator),
      mode_(mode),
      rasterMode_(rasterMode) {
  SetBuildFlags(kBuildMode | kBuildSize | kBuildDepth);
  // Told at once, so accepting without touching a choice, or running with no dialog at all, uses
  // the mode shown first.
  if (generator_)
    generator_->SetImportMode(mode_);
}

void ZPIllustratorImportModesDlg::BuildUI(int32_t x, int32_t y) {
  const std::string line =
      "Import options for: " + FileNameOf(generator_ ? generator_->GetFileName() : "");
  InitGroupKW();
  AddGadgetLabelKW(kFileLine, 0, 0, kKWItemLabel, 6, line.c_str(), nullptr);
  AddGadgetKW(kChoice500, kKWPlaceBelow, static_cast<int32_t>(kFileLine), kKWItemRadio, 5,
              kStrObjects, nullptr);
  AddGadgetKW(kChoice501, kKWPlaceBelow, static_cast<int32_t>(kChoice500), kKWItemRadio, 5,
              kStrGrouped, nullptr);
  AddGadgetKW(kChoice502, kKWPlaceBelow, static_cast<int32_t>(kChoice501), kKWItemRadio, 5,
              kStrRaster, nullptr);
  // Makes the radio gadgets exclude one another. The range relies on the choice ids following each
  // other without a gap.
  SetItemExclusionRangeKW(kChoice500, kChoice502);
  // A group of their own, so the output settings are placed below the choices.
  EndGroupKW(static_cast<int32_t>(kChoiceGroup), 0, 0, nullptr, nullptr);
  ZPOutputSettingsDlg::BuildUI(x, y);
}

void ZPIllustratorImportModesDlg::UpdateUI() {
  // The base class updates first, so the enabling below has the last word.
  ZPOutputSettingsDlg::UpdateUI();
  if (!GetPalette())
    return;
  // The gadget calls below work on the current palette, so this dialog's palette is made current
  // for them and the former one restored at the end.
  PushCurrentPaletteKW(GetPalette());
  // An id is turned into its mode by a fixed offset of 167: id 334 gives mode 501. The sequence
  // dialog has no kChoice502, which the FindItemKW test allows for.
  for (uint32_t id : {kChoice500, kChoice501, kChoice502})
    if (FindItemKW(id))
      SetGadgetStateKW(id, static_cast<int32_t>(id) - 333 + 500 == mode_ ? 1 : 0);
  const int32_t enabled = mode_ == rasterMode_ ? 1 : 0;
  for (uint32_t id : {kFormat, kFormatOptions, kSizePreset, kDepth, kBrowse, kOutputFile,
                      kMode0, kMode1, kMode2})
    if (FindItemKW(id))
      EnableGadgetKW(id, enabled);
  PopCurrentPaletteKW();
}

// The generator acts on its own copy of the mode when the job starts, so both copies are set
// together before the output settings are enabled or disabled.
void ZPIllustratorImportModesDlg::ChooseMode(int32_t mode) {
  mode_ = mode;
  if (generator_)
    generator_->SetImportMode(mode);
  UpdateUI();
}

int32_t ZPIllustratorImportModesDlg::OnGadget(KWPaletteEvent* event, uint32_t id) {
  if (id >= kChoice500 && id <= kChoice502) {
    ChooseMode(static_cast<int32_t>(id) - 333 + 500);
    return 1;
  }
  return ZPOutputSettingsDlg::OnGadget(event, id);
}

ZPIllustratorSequenceDlg::ZPIllustratorSequenceDlg(ZPIllustratorClipGenerator* generator)
    : ZPIllustratorImportModesDlg(generator, kStrSequenceTitle, kIllustratorGroupedOrSequence,
                                  kIllustratorGroupedOrSequence) {}

void ZPIllustratorSequenceDlg::BuildUI(int32_t x, int32_t y) {
  const std::string line =
      "Import options for: " + FileNameOf(generator_ ? generator_->GetFileName() : "");
  InitGroupKW();
  AddGadgetLabelKW(kFileLine, 0, 0, kKWItemLabel, 6, line.c_str(), nullptr);
  AddGadgetKW(kChoice500, kKWPlaceBelow, static_cast<int32_t>(kFileLine), kKWItemRadio, 5,
              kStrSequenceObjects, nullptr);
  AddGadgetKW(kChoice501, kKWPlaceBelow, static_cast<int32_t>(kChoice500), kKWItemRadio, 5,
              kStrSequenceClip, nullptr);
  // Only two choices exist here, so the range ends at kChoice501. That id stands for the clip in
  // this dialog and for grouped objects in the image dialog.
  SetItemExclusionRangeKW(kChoice500, kChoice501);
  // A group of their own, so the output settings are placed below the choices.
  EndGroupKW(static_cast<int32_t>(kChoiceGroup), 0, 0, nullptr, nullptr);
  ZPOutputSettingsDlg::BuildUI(x, y);
}
