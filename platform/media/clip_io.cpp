/*
 * Opens, writes and closes clips by giving each record a stream object whose overrides do the
 * work: a movie stream made elsewhere, a one-frame image reader, or an image sequence writer. The
 * exported calls check their arguments, forward to the stream and copy its error text into a
 * per-thread message. Writing runs CreateClipKW, BeginClipIOKW, AddFrameKW for each frame,
 * EndClipIOKW, then CloseClipKW. Sound set in between waits in the stream, and a sequence writes
 * it only in EndClipIOKW, so closing without that call leaves no soundtrack.
 */
#include "platform/media/clip_io.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/kw/path.h"
#include "platform/kw/sequence_name.h"
#include "platform/media/clip.h"
#include "platform/media/clip_stream.h"
#include "platform/media/format_module.h"
#include "platform/media/image_file.h"
#include "platform/media/sequence_sound.h"

namespace {

// One message per thread, so clips handled on different threads don't overwrite each other's
// reason. Success doesn't clear it; it means something only after a call that answered 0.
thread_local std::string _error;

constexpr const char* kSoundNotAnnounced =
    "a movie's sound must be announced before its first frame (kwClipIOSound or "
    "ExpectClipSoundKW)";

int32_t Fail(std::string why) {
  _error = std::move(why);
  return 0;
}

bool IsMovieFormat(const KWFormatDesc* format) {
  return (GetExportPropertiesKW(format) & kwExportClip) != 0;
}

// A bare file name has an empty folder part, which stands for the current directory.
bool FolderExists(const std::string& folder) {
  struct stat info {};
  return stat(folder.empty() ? "." : folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An image opened as a clip: one frame, read again on demand.
struct ImageStream final : KWClipStream {
  explicit ImageStream(std::string file) : path(std::move(file)) {}
  int32_t Read(int32_t frame, KWBitmap* bitmap) override {
    if (frame != 0) {
      error = "an image has one frame";
      return 0;
    }
    if (ReadImageFileKW(path.c_str(), bitmap))
      return 1;
    error = GetImageFileErrorKW();
    return 0;
  }
  std::string path;
};

// The sequence pattern the clip's frames are named from: its file as it stands when it holds
// one, else a pattern made from its name ("shot.tif" -> "shot.[####].tif").
std::string SequencePattern(const std::string& file) {
  // Only the file name is tested, so brackets in a folder name don't count as a pattern.
  if (IsSequenceKW(kw::FileNameOf(file)))
    return file;
  std::string pattern;
  if (FileNameToSequenceNameKW(file, pattern, true))
    return pattern;
  return file;
}

// An image sequence being written: one file a frame, named from the pattern.
struct SequenceStream final : KWClipStream {
  // The pattern is fixed here, so changing the record's outputFile later doesn't move the
  // remaining frames. Format, depth, compression and frame numbers are read from the record again
  // at each Add.
  explicit SequenceStream(std::string file) : pattern(SequencePattern(file)) {}

  int32_t Add(KWClip& clip, const KWBitmap* bitmap, const KWTimeValue& time) override {
    // The small addition keeps a time just under a whole frame from falling to the one before:
    // 29.9999995 gives 30, not 29. Negative values, NaN and anything from 2147483647 up become -1
    // and are refused, which also keeps the cast within range.
    const int64_t frame = time.value >= 0.0 && time.value < 2147483647.0
                              ? static_cast<int64_t>(std::floor(time.value + 1e-6))
                              : -1;
    if (frame < 0) {
      error = "a frame before the clip's start cannot be written";
      return 0;
    }
    // With frameNumbers {10, 12}, frame 1 is written as number 12, while frame 2 lies past the
    // table and keeps its own number, 2.
    const int64_t number = frame < static_cast<int64_t>(clip.frameNumbers.size())
                               ? clip.frameNumbers[static_cast<size_t>(frame)]
                               : frame;
    std::string file;
    if (!SequenceNumberToNameValidateKW(pattern, number, file)) {
      error = "the output name holds no frame number pattern";
      return 0;
    }
    if (WriteImageFileKW(file.c_str(), bitmap, clip.format, ClipFileDepthKW(clip),
                         clip.compression))
      return 1;
    error = GetImageFileErrorKW();
    return 0;
  }

  // The soundtrack goes beside the frames: the pattern's name without its number, ".wav".
  int32_t End(KWClip& clip) override {
    if (!HasSound())
      return 1;
    const std::string file = SequenceSoundFileKW(pattern);
    SF_INFO info{};
    info.samplerate = clip.sampleRate > 0 ? clip.sampleRate : 44100;
    // The same fallback of 2 channels as in SetClipSoundKW. The record's audioChannels must not
    // change between the two calls, or the held samples would be split into the wrong number of
    // frames.
    info.channels = clip.audioChannels > 0 ? clip.audioChannels : 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!out) {
      error = "the soundtrack file could not be made";
      return 0;
    }
    const int64_t frames = SoundFrames(info.channels);
    // One buffer serves every run and is sized for the largest: 150000 frames go out as 65536,
    // 65536 and 18928.
    std::vector<int16_t> run(
        static_cast<size_t>(std::min(frames, kwClipSoundRun) * info.channels));
    bool written = true;
    for (int64_t at = 0; written && at < frames; at += kwClipSoundRun) {
      const int64_t count = std::min(frames - at, kwClipSoundRun);
      written = ReadSound(at, count, info.channels, run.data()) &&
                sf_writef_short(out, run.data(), count) == count;
    }
    // Closed even after a failed run, so the file handle is released; a failing close also counts
    // as a failed write.
    const bool closed = sf_close(out) == 0;
    if (!written || !closed) {
      error = "the soundtrack could not be written";
      return 0;
    }
    return 1;
  }

  std::string pattern;
};

}  // namespace

// Works on the same pattern the frames are named from, so the sound lands beside them whether or
// not the given name already held a pattern.
std::string SequenceSoundFileKW(const std::string& file) {
  std::string stem = SequencePattern(file);
  const size_t open = stem.rfind('[');
  const size_t close = stem.find(']', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close != std::string::npos) {
    // In "shot.[####].tif" the brackets stand at 5 and 10; from moves back to 4 and seven
    // characters go, leaving "shot.tif".
    size_t from = open;
    // "shot.[####].tif": the dot before the pattern goes with it.
    if (from > 0 && stem[from - 1] == '.')
      --from;
    stem.erase(from, close + 1 - from);
  }
  const std::string extension = kw::ExtensionOf(stem);
  stem.resize(stem.size() - extension.size());
  return stem + ".wav";
}

int32_t OpenClipKW(KWClip* clip, const char* path, uint32_t /*access*/) {
  if (!clip)
    return Fail("no clip");
  // Drops only this record's hold on the old file; copies of the record keep it open. Rate and
  // count are zeroed first so that every later failure leaves them at 0.
  clip->stream.reset();
  clip->frameRate = 0.0;
  clip->frames = 0;
  if (!path || !*path)
    return Fail("no file");
  const KWFormatModule* module = GetFormatModuleKW(path);
  // Everything that isn't a movie, including a file no module accepts, is tried as an image, and
  // the image reader's error becomes the answer.
  if (module && module->type == kKWModuleMovie) {
    std::string why;
    std::unique_ptr<KWClipStream> movie = OpenMovieReaderKW(path, clip, &why);
    if (!movie) {
      // The reader fills the record as it goes and may have set these before it failed.
      clip->frameRate = 0.0;
      clip->frames = 0;
      return Fail(why);
    }
    clip->outputFile = path;
    clip->stream = std::move(movie);
    return 1;
  }
  KWImageFileInfo info;
  if (!GetImageFileInfoKW(path, &info))
    return Fail(GetImageFileErrorKW());
  clip->width = info.width;
  clip->height = info.height;
  clip->frames = 1;
  clip->outputFile = path;
  clip->stream = std::make_shared<ImageStream>(path);
  return 1;
}

std::string GetClipNoteKW(const KWClip* clip) {
  return clip && clip->stream ? clip->stream->note : std::string();
}

int32_t ReadClipFrameKW(KWClip* clip, int32_t frame, KWBitmap* bitmap) {
  if (!clip || !clip->stream || !bitmap)
    return Fail("the clip is not open");
  if (clip->stream->Read(frame, bitmap))
    return 1;
  return Fail(clip->stream->error);
}

int32_t ClipFileDepthKW(const KWClip& clip) {
  // A clip depth of 10 with a format holding only 8 and 16 gives 0, as does a depth without a
  // property bit, such as 24.
  return (GetImportPropertiesKW(clip.format) & DepthPropertyKW(clip.depth)) ? clip.depth : 0;
}

int32_t CreateClipKW(KWClip* clip, uint32_t flags) {
  if (!clip || !clip->format)
    return Fail("the clip has no format");
  if (clip->outputFile.empty())
    return Fail("the clip has no file");
  clip->stream.reset();
  if (IsMovieFormat(clip->format)) {
    std::string why;
    std::unique_ptr<KWClipStream> movie = CreateMovieWriterKW(clip, &why);
    if (!movie)
      return Fail(why);
    // Must be set before the first frame, because a movie makes its sound track with its header.
    movie->soundExpected = (flags & kwClipIOSound) != 0;
    clip->stream = std::move(movie);
    return 1;
  }
  if (!FolderExists(kw::FolderOf(clip->outputFile)))
    return Fail("the output folder does not exist");
  // No file is made yet; the first one appears with the first AddFrameKW.
  clip->stream = std::make_shared<SequenceStream>(clip->outputFile);
  return 1;
}

int32_t BeginClipIOKW(KWClip* clip, uint32_t flags) {
  if (!clip || !clip->stream)
    return Fail("the clip was not created");
  if (flags & kwClipIOSound)
    return ExpectClipSoundKW(clip);
  return 1;
}

int32_t AddFrameKW(KWClip* clip, const KWBitmap* bitmap, const KWTimeValue& time,
                   const KWTimeValue& /*duration*/, const TagItem* /*tags*/) {
  if (!clip || !clip->stream)
    return Fail("the clip was not created");
  if (!bitmap)
    return Fail("no picture");
  if (clip->stream->Add(*clip, bitmap, time))
    return 1;
  return Fail(clip->stream->error);
}

int32_t EndClipIOKW(KWClip* clip, uint32_t /*flags*/) {
  if (!clip || !clip->stream)
    return Fail("the clip was not created");
  // The stream stays attached after this, whether it succeeds or fails; CloseClipKW is still
  // needed to let go of it.
  if (clip->stream->End(*clip))
    return 1;
  return Fail(clip->stream->error);
}

int32_t CloseClipKW(KWClip* clip) {
  if (!clip)
    return 0;
  clip->stream.reset();
  return 1;
}

bool IsClipOpenKW(const KWClip* clip) { return clip && clip->stream; }

int32_t SetClipQueueBytesKW(KWClip* clip, uint64_t bytes) {
  if (!clip || !clip->stream)
    return Fail("the clip was not created");
  clip->stream->SetQueueBytes(bytes);
  return 1;
}

int32_t ClipOptionsKW(KWClip* /*clip*/) { return 0; }

int32_t SetClipSoundKW(KWClip* clip, const int16_t* samples, int64_t frames) {
  if (!clip || !clip->stream || !samples || frames <= 0)
    return Fail("no clip or no sound");
  if (!clip->stream->TakesSound())
    return Fail(kSoundNotAnnounced);
  const int64_t channels = clip->audioChannels > 0 ? clip->audioChannels : 2;
  // Copies the samples, so the caller may free its own at once: 3 stereo frames take 6 values.
  clip->stream->sound.assign(samples, samples + frames * channels);
  // The stream prefers a source over held samples, so an earlier source has to go or it would be
  // written instead.
  clip->stream->soundSource = nullptr;
  clip->stream->soundFrames = 0;
  return 1;
}

int32_t SetClipSoundSourceKW(KWClip* clip, int64_t frames, KWClipSoundSource source) {
  if (!clip || !clip->stream || !source || frames <= 0)
    return Fail("no clip or no sound");
  // Checked before anything changes: a refused call leaves the sound set earlier in place.
  if (!clip->stream->TakesSound())
    return Fail(kSoundNotAnnounced);
  clip->stream->sound.clear();
  // clear alone keeps the capacity, and a long soundtrack held before would go on using its
  // memory.
  clip->stream->sound.shrink_to_fit();
  clip->stream->soundSource = std::move(source);
  clip->stream->soundFrames = frames;
  return 1;
}

int32_t ExpectClipSoundKW(KWClip* clip) {
  if (!clip || !clip->stream)
    return Fail("no clip");
  // Sequences use the default answer, which accepts sound at any time; their soundtrack depends on
  // the sound actually set, not on this announcement.
  if (!clip->stream->TakesSound())
    return Fail(kSoundNotAnnounced);
  clip->stream->soundExpected = true;
  return 1;
}

// The pointer refers to this thread's own string; copy the text if it must outlast the next
// failing call.
const char* GetClipErrorKW() { return _error.c_str(); }
