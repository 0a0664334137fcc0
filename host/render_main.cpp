// vandrel-render: renders the frames of a workspace or a footage file to image files or a
// movie through the engine's render interface, as any outside program would; the frames come
// as RZ_GetFrame renders them, but unpacked, in the layout the writers take
// (RZGetFrameImageZP). The
// clip writer of the render process writes a movie with the workspace's soundtrack, and a
// sequence's soundtrack beside its frames as a WAVE file of its name, as File > Render does.
//
//   vandrel-render [options] INPUT
//     -o PATTERN        output files; each run of '#' becomes the zero-padded frame number
//                       (default: INPUT's name with ".####.png", in the current folder); a
//                       movie's extension (.mov, .mp4) writes all frames into one movie
//     -f A[-B]          frame A, or frames A to B (default: every frame)
//     --operator N      render the load's N-th operator (from 1)
//     --quality N       2 renders in draft quality, anything else at full quality
//     --fields          render the operator's fields
//     --depth D         8, 16 or float bits per channel (default 8)
//     --compression N   the deflate level of PNG, TIFF and OpenEXR files, 0 (none) to 9
//                       (smallest); default: each format's own (PNG and TIFF 6, OpenEXR 4)
//     --app-dir DIR     the application folder (default: the program's own folder)
//     --info            print the document's size, length, rate and files (with a note for a
//                       movie whose data stops before its index's end); render nothing
//
// Exit status: 0 done, 1 bad arguments, 2 nothing loaded, 3 a frame failed or the soundtrack
// could not be read (the movie or the frames are written without it).
//
// Image files and movies: several frames are pulled at once, each on a thread of its own and
// each spread over the worker pool, when every operator of the render operator's tree allows
// it (a footage movie has one decode position: such a tree renders one frame after another on
// the calling thread); as many as the processors and the memory budget allow. Image files are
// encoded and written from the rendered pixels on the pool's threads while the next frames
// render (platform/media/image_write_queue.h), and each is printed once written, in frame
// order; a movie's frames go to its encoder in frame order. A frame that a concurrent pull did
// not make whole is pulled again alone, after the pulls of later frames stopped, and fails as
// it always did: the frames before it written, nothing after it.
// The render keeps in the cache only what the next frame uses: nothing asks for a frame
// again once it is written.

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/host_app.h"
#include "app/render_host_app.h"
#include "core/error_log.h"
#include "core/services.h"
#include "document/chunk_reader.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "platform/kw/processors.h"
#include "platform/media/clip.h"
#include "platform/media/clip_io.h"
#include "platform/media/format_module.h"
#include "platform/media/image_file.h"
#include "platform/media/image_write_queue.h"
#include "platform/media/sequence_sound.h"
#include "render/audio.h"
#include "render/clip_generator.h"
#include "render/global_cache_manager.h"
#include "render/write_queue_budget.h"
#include "zephal/rz.h"

namespace {

constexpr int kExitBadArguments = 1;
constexpr int kExitNothingLoaded = 2;
constexpr int kExitFrameFailed = 3;
constexpr int kExitSoundtrackFailed = 3;

struct Options {
  std::string input;
  std::string pattern;
  bool haveFrames = false;
  int32_t firstFrame = 0;
  int32_t lastFrame = 0;
  int32_t renderOperator = 0;
  RZQuality quality = RZ_QUALITY_BEST;
  bool fields = false;
  int32_t bitsPerPixel = 32;
  int32_t compression = kKWDefaultCompression;
  std::string appDir;
  bool info = false;
};

void Say(const std::string& text) {
  const std::string line = "vandrel-render: " + text + "\n";
  std::fputs(line.c_str(), stderr);
}

void Print(const std::string& text) {
  const std::string line = text + "\n";
  std::fputs(line.c_str(), stdout);
}

const char kUsage[] =
    "usage: vandrel-render [-o PATTERN] [-f A[-B]] [--operator N] [--quality N] [--fields]\n"
    "                      [--depth 8|16|float] [--compression 0-9] [--app-dir DIR] [--info]\n"
    "                      INPUT\n";

bool ParseInt(std::string_view text, int32_t* value) {
  if (text.empty())
    return false;
  const char* end = text.data() + text.size();
  const std::from_chars_result result = std::from_chars(text.data(), end, *value);
  return result.ec == std::errc() && result.ptr == end;
}

// "A" or "A-B" with 0 <= A <= B.
bool ParseFrames(std::string_view text, Options& options) {
  const size_t dash = text.find('-', 1);
  const std::string_view first = text.substr(0, dash);
  const std::string_view last = dash == std::string_view::npos ? first : text.substr(dash + 1);
  if (!ParseInt(first, &options.firstFrame) || !ParseInt(last, &options.lastFrame))
    return false;
  options.haveFrames = true;
  return options.firstFrame >= 0 && options.firstFrame <= options.lastFrame;
}

bool ParseDepth(std::string_view text, Options& options) {
  if (text == "8")
    options.bitsPerPixel = 32;
  else if (text == "16")
    options.bitsPerPixel = 64;
  else if (text == "float")
    options.bitsPerPixel = 128;
  else
    return false;
  return true;
}

// The folder of this program.
std::string OwnFolder() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0)
    return std::string();
  std::string path(buffer.data(), static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// False, with the reason said, for arguments that make no run.
bool ParseArguments(int argc, char** argv, Options& options) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool hasValue = i + 1 < args.size();
    auto value = [&]() { return args[++i]; };
    if (arg == "--fields") {
      options.fields = true;
    } else if (arg == "--info") {
      options.info = true;
    } else if (arg == "-o" || arg == "-f" || arg == "--operator" || arg == "--quality" ||
               arg == "--depth" || arg == "--compression" || arg == "--app-dir") {
      if (!hasValue) {
        Say(std::string(arg) + " needs a value");
        return false;
      }
      const std::string_view text = value();
      bool ok = true;
      int32_t number = 0;
      if (arg == "-o") {
        options.pattern = text;
        ok = !text.empty();
      } else if (arg == "-f") {
        ok = ParseFrames(text, options);
      } else if (arg == "--operator") {
        ok = ParseInt(text, &options.renderOperator) && options.renderOperator >= 1;
      } else if (arg == "--quality") {
        ok = ParseInt(text, &number);
        options.quality = number == 2 ? RZ_QUALITY_DRAFT : RZ_QUALITY_BEST;
      } else if (arg == "--depth") {
        ok = ParseDepth(text, options);
      } else if (arg == "--compression") {
        ok = ParseInt(text, &options.compression) && options.compression >= 0 &&
             options.compression <= kKWMaxCompression;
      } else {
        options.appDir = text;
        ok = !text.empty();
      }
      if (!ok) {
        Say("bad value for " + std::string(arg) + ": " + std::string(text));
        return false;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      Say("unknown option " + std::string(arg));
      return false;
    } else if (options.input.empty()) {
      options.input = arg;
    } else {
      Say("more than one input: " + std::string(arg));
      return false;
    }
  }
  if (options.input.empty()) {
    Say("no input given");
    return false;
  }
  return true;
}

// INPUT's file name without its extension, followed by ".####.png".
std::string DefaultPattern(const std::string& input) {
  std::string name = input.substr(input.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0)
    name.resize(dot);
  return name + ".####.png";
}

// The pattern the frames are written under. A pattern without '#' names one file; frames after
// the first would overwrite it, so several frames get ".####" added before the extension.
std::string FramePattern(std::string pattern, bool severalFrames) {
  if (pattern.find('#') == std::string::npos && severalFrames) {
    const size_t slash = pattern.rfind('/');
    const size_t dot = pattern.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    pattern.insert(hasExtension ? dot : pattern.size(), ".####");
  }
  return pattern;
}

// `pattern` with every run of '#' replaced by what `replace` makes of the run's length.
template <class Replace>
std::string ReplaceRuns(const std::string& pattern, Replace&& replace) {
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] != '#') {
      out += pattern[i++];
      continue;
    }
    size_t run = 0;
    while (i + run < pattern.size() && pattern[i + run] == '#')
      ++run;
    out += replace(run);
    i += run;
  }
  return out;
}

// The file of frame `frame`: each run of '#' replaced by the frame number padded with zeros
// to the run's length.
std::string OutputPath(const std::string& pattern, int32_t frame, bool severalFrames) {
  return ReplaceRuns(FramePattern(pattern, severalFrames), [frame](size_t run) {
    std::string number = std::to_string(frame);
    if (number.size() < run)
      number.insert(0, run - number.size(), '0');
    return number;
  });
}

// The frames' pattern as the clip writer names a sequence, each run of '#' in brackets
// ("shot.####.png" -> "shot.[####].png"): the sequence's sound file is named from it, as File >
// Render names a sequence's.
std::string SequenceName(const std::string& pattern, bool severalFrames) {
  return ReplaceRuns(FramePattern(pattern, severalFrames),
                     [](size_t run) { return "[" + std::string(run, '#') + "]"; });
}

std::string FormatDouble(double value) {
  char buffer[64];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

void PrintInfo(void* doc, const RZDocumentInfoEx& info) {
  Print("size: " + std::to_string(info.width) + " x " + std::to_string(info.height));
  Print("frames: " + std::to_string(info.duration));
  Print("frame rate: " + FormatDouble(info.frameRate));
  Print("pixel aspect: " + FormatDouble(info.pixelAspect));
  Print("bits per channel: " + std::to_string(info.bitsPerChannel));
  Print("field order: " + std::to_string(info.fieldOrder));
  int32_t index = 0;
  RZ_GetRenderOperator(doc, &index);
  Print("render operator: " + std::to_string(index));
  char* files = nullptr;
  int32_t length = 0;
  RZ_GetReferencedFiles(doc, &files, &length);
  for (const char* p = files; p && *p; p += std::strlen(p) + 1) {
    Print(std::string("file: ") + p);
    // What the reader found amiss in a file it still reads: a movie whose data stops before
    // its index's end renders its first frames and fails the rest.
    const KWFormatModule* module = GetFormatModuleKW(p);
    if (!module || module->type != kKWModuleMovie)
      continue;
    KWClip movie;
    if (OpenClipKW(&movie, p, kwClipAccessRead) && !GetClipNoteKW(&movie).empty())
      Print(std::string("note: ") + p + ": " + GetClipNoteKW(&movie));
  }
  std::free(files);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The format whose extensions hold `path`'s, a movie format for `movie`, else one of image
// files; null when there is none.
const KWFormatDesc* FormatOfFile(const std::string& path, bool movie) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return nullptr;
  const std::string_view extension = std::string_view(path).substr(dot + 1);
  for (int32_t i = 0; i < CountFormatsKW(); ++i) {
    const KWFormatDesc* format = GetFormatKW(i);
    if (!format || ((GetExportPropertiesKW(format) & kwExportClip) != 0) != movie)
      continue;
    std::string_view list = format->extensions;
    while (!list.empty()) {
      const size_t end = list.find(';');
      if (EqualsNoCase(list.substr(0, end), extension))
        return format;
      if (end == std::string_view::npos)
        break;
      list.remove_prefix(end + 1);
    }
  }
  return nullptr;
}

// The soundtrack of the workspace at `input`, loaded and ready to render; null when it has
// none or it cannot be read, `failed` then saying whether it names a file that could not be
// read (said on standard error, in the sound library's words). A workspace loaded through the
// render interface is imported, and an import leaves the soundtrack alone: its "AudioSetup"
// line is read into the application's soundtrack here.
ZPAudio* Soundtrack(const std::string& input, bool* failed) {
  *failed = false;
  ZPAudio* audio = AudioZP();
  if (!audio || !IsWorkspaceZP(input.c_str()))
    return nullptr;
  ZPChunkReader reader(input.c_str());
  bool found = false;
  while (!found && reader.FindBeginning()) {
    std::string word;
    if (reader.NextString(word) && word == "AudioSetup") {
      // A file that cannot be read is logged, not asked about: no one is there to answer.
      ZPScriptManager* scripts = ScriptManagerZP();
      const int32_t suppressed = scripts ? scripts->GetSuppressMessages() : 0;
      if (scripts)
        scripts->SetSuppressMessages(1);
      ZPWorkspace* workspace = CurrentWorkspaceZP();
      const int32_t before = workspace ? workspace->GetScriptLoadingErrorLog().LogCount() : 0;
      audio->Read(&reader);
      if (scripts)
        scripts->SetSuppressMessages(suppressed);
      if (workspace) {
        ZPErrorLog& log = workspace->GetScriptLoadingErrorLog();
        *failed = !audio->IsLoaded() && log.LogCount() > before;
        for (int32_t i = 0; i < log.LogCount(); ++i)
          Say(std::string(log.GetLog(i).View()));
        log.ClearLog();
      }
      found = true;
    } else {
      reader.NextLine();
    }
  }
  if (!found || !audio->IsLoaded())
    return nullptr;
  audio->Load();
  if (!audio->GetProblem().empty()) {
    Say("the sound file " + audio->GetPath() + " of the soundtrack could not be read: " +
        audio->GetProblem());
    *failed = true;
    return nullptr;
  }
  if (!audio->CanRender(nullptr)) {
    Say("the sound file " + audio->GetPath() + " of the soundtrack could not be read");
    *failed = true;
    return nullptr;
  }
  return audio;
}

// Gives the open `clip` the soundtrack `audio` (none when null) over frames [first, last] at
// `rate`, 44.1 kHz in stereo: as long as the frames, drawn a block at a time as the clip's end
// writes it rather than held whole. False, said, when the clip cannot take it.
bool AddSoundtrack(KWClip& clip, ZPAudio* audio, int32_t first, int32_t last, double rate,
                   const std::string& path) {
  clip.sampleRate = 44100;
  clip.audioChannels = 2;
  const int64_t length = audio ? ZPAudio::RenderLength(last - first + 1, rate) : 0;
  if (length <= 0 ||
      SetClipSoundSourceKW(&clip, length, audio->ClipSoundSource(nullptr, first, rate)))
    return true;
  Say("cannot write the sound of " + path + ": " + GetClipErrorKW());
  return false;
}

// Frame `frame` of `doc` in the red-first layout of `bitsPerPixel` that the image and clip
// writers take, as RZ_GetFrame (or RZ_GetFrame2 for fields) renders it; null, said, when it
// fails.
std::shared_ptr<const KWBitmap> RenderFrame(void* doc, const Options& options,
                                            const RZDocumentInfo& info, int32_t frame,
                                            int32_t bitsPerPixel) {
  std::shared_ptr<const KWBitmap> image =
      RZGetFrameImageZP(doc, frame / info.frameRate, info.width, info.height, bitsPerPixel,
                        options.quality, options.fields ? 1 : 0);
  if (!image)
    Say("frame " + std::to_string(frame) + " could not be rendered");
  return image;
}

// Frames [first, last] pulled ahead on threads of their own, at most `inFlight` rendered or
// rendering beyond the last frame taken, and handed back in frame order. The first frame is
// pulled alone: what every frame shows (a still's picture) is then in the cache, rather than
// read by every puller at once, each passing by the others' copy while it is read. The
// thread that takes them makes no other call of the render interface while the pullers run.
class FramePuller {
 public:
  FramePuller(void* doc, const Options& options, const RZDocumentInfo& info, int32_t bitsPerPixel,
              int32_t first, int32_t last, int32_t inFlight)
      : doc_(doc), options_(options), info_(info), bitsPerPixel_(bitsPerPixel), first_(first),
        last_(last), inFlight_(inFlight), next_(first), taken_(first) {
    try {
      for (int32_t i = 0; i < inFlight; ++i)
        threads_.emplace_back([this] { Pull(); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  FramePuller(const FramePuller&) = delete;
  FramePuller& operator=(const FramePuller&) = delete;
  // Stops the pulls; a frame being rendered is finished first.
  ~FramePuller() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_)
      thread.join();
  }

  bool Running() const { return !threads_.empty(); }

  // Frame `frame`, the frame after the one taken before: null when it was not made whole.
  std::shared_ptr<const KWBitmap> Take(int32_t frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_.count(frame) != 0; });
    std::shared_ptr<const KWBitmap> image = std::move(done_[frame]);
    done_.erase(frame);
    taken_ = frame + 1;
    lock.unlock();
    changed_.notify_all();
    return image;
  }

 private:
  void Pull() {
    for (;;) {
      int32_t frame = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
          return stop_ || next_ > last_ ||
                 (next_ < taken_ + inFlight_ && (next_ == first_ || firstDone_));
        });
        if (stop_ || next_ > last_)
          return;
        frame = next_++;
      }
      std::shared_ptr<const KWBitmap> image =
          RZTryFrameImageZP(doc_, frame / info_.frameRate, info_.width, info_.height,
                            bitsPerPixel_, options_.quality, options_.fields ? 1 : 0);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_[frame] = std::move(image);
        firstDone_ = firstDone_ || frame == first_;
      }
      changed_.notify_all();
    }
  }

  void* const doc_;
  const Options& options_;
  const RZDocumentInfo info_;
  const int32_t bitsPerPixel_;
  const int32_t first_;
  const int32_t last_;
  const int32_t inFlight_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // The next frame to pull, the next to be taken, and the frames pulled but not taken.
  int32_t next_;
  int32_t taken_;
  std::map<int32_t, std::shared_ptr<const KWBitmap>> done_;
  bool firstDone_ = false;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// How many frames are pulled at once: one for every two processors (each frame's own work is
// forked over all of them; the frames beside it fill what its serial parts and the ends of
// its forks leave idle), no more than there are frames, and no more than the cache budget's
// share for frames waiting to be written holds beside them.
int32_t FramesInFlight(int32_t frames, uint64_t frameBytes) {
  constexpr int32_t kMostInFlight = 4;
  int32_t count = std::clamp(GetProcessorsInUseKW() / 2, 1, kMostInFlight);
  const uint64_t room = WriteQueueBudgetZP(frameBytes);
  if (room > 0 && frameBytes > 0)
    count = static_cast<int32_t>(std::min<uint64_t>(count, room / frameBytes));
  return std::clamp(count, 1, std::max(frames, 1));
}

// The pullers of frames [first, last] of `bitsPerPixel` and `frameBytes` a frame, or null
// where they would not help or the tree must render one frame after another.
std::unique_ptr<FramePuller> StartPuller(void* doc, const Options& options,
                                         const RZDocumentInfo& info, int32_t bitsPerPixel,
                                         int32_t first, int32_t last, uint64_t frameBytes) {
  const int32_t inFlight = FramesInFlight(last - first + 1, frameBytes);
  if (inFlight < 2 || !RZCanPullConcurrentlyZP(doc, first, last))
    return nullptr;
  auto puller =
      std::make_unique<FramePuller>(doc, options, info, bitsPerPixel, first, last, inFlight);
  return puller->Running() ? std::move(puller) : nullptr;
}

// Frame `frame` from `puller` (frames in order), or rendered here when there is none. A frame
// the concurrent pulls did not make whole is pulled again alone, once the other pulls have
// stopped, so that its failure is said as a serial render says it; the frames after it follow
// one at a time.
std::shared_ptr<const KWBitmap> NextFrame(std::unique_ptr<FramePuller>& puller, void* doc,
                                          const Options& options, const RZDocumentInfo& info,
                                          int32_t frame, int32_t bitsPerPixel) {
  std::shared_ptr<const KWBitmap> image = puller ? puller->Take(frame) : nullptr;
  if (image)
    return image;
  puller.reset();
  return RenderFrame(doc, options, info, frame, bitsPerPixel);
}

// Renders frames [first, last] into the movie `path` of `format` with the workspace's
// soundtrack, through the clip writer the render process uses. Movies hold 8-bit pictures.
// Frames are pulled several at once where the tree allows it, as for image files, and handed
// to the writer in frame order; its encoder takes each on a thread of its own while the next
// ones render.
int RenderMovie(void* doc, const Options& options, const RZDocumentInfo& info, int32_t first,
                int32_t last, const std::string& path, const KWFormatDesc* format) {
  RZDocumentInfoEx exact{};
  RZ_GetDocInfoEx(doc, &exact);
  const double rate = exact.frameRate > 0.0 ? exact.frameRate : info.frameRate;
  KWClip clip = MakeClipKW(kwClipVideo);
  ChangeClipFormatParamsKW(&clip, format, 0);
  clip.outputFile = path;
  clip.width = info.width;
  clip.height = info.height;
  clip.depth = 8;
  clip.frameRate = rate;
  clip.mediaRate = rate;
  ZPClipGenerator writer;
  writer.InitClipStartTime(&clip, 0);
  if (!writer.OpenClip(&clip, 0, 0, 0)) {
    Say("cannot write " + path + ": " + GetClipErrorKW());
    return kExitFrameFailed;
  }
  // One soundtrack that cannot be read leaves the pictures written, without sound, and the
  // render failed.
  bool soundFailed = false;
  ZPAudio* audio = Soundtrack(options.input, &soundFailed);
  if (soundFailed)
    Say("the movie " + path + " is written without its soundtrack");
  if (!AddSoundtrack(clip, audio, first, last, rate, path)) {
    writer.CloseClip();
    return kExitFrameFailed;
  }
  constexpr int32_t kBitsPerPixel = 32;
  const uint64_t frameBytes = uint64_t{kBitsPerPixel / 8} * static_cast<uint64_t>(info.width) *
                              static_cast<uint64_t>(info.height);
  std::unique_ptr<FramePuller> puller =
      StartPuller(doc, options, info, kBitsPerPixel, first, last, frameBytes);
  for (int32_t frame = first; frame <= last; ++frame) {
    const std::shared_ptr<const KWBitmap> image =
        NextFrame(puller, doc, options, info, frame, kBitsPerPixel);
    if (!image) {
      writer.CloseClip();
      return kExitFrameFailed;
    }
    if (!writer.SaveFrame(image.get(), frame - first, 0, 0, 0, 0, 0, nullptr, nullptr, 0)) {
      Say("cannot write frame " + std::to_string(frame) + " of " + path + ": " +
          GetClipErrorKW());
      return kExitFrameFailed;
    }
  }
  if (!writer.CloseClip()) {
    Say("cannot finish " + path + ": " + GetClipErrorKW());
    return kExitFrameFailed;
  }
  Print(path);
  return soundFailed ? kExitSoundtrackFailed : 0;
}

// Prints the files written, in frame order, and says why the others were not; false when
// one failed.
bool ReportWrites(const std::vector<KWImageWriteQueue::Result>& results) {
  bool all = true;
  for (const KWImageWriteQueue::Result& result : results) {
    if (result.written) {
      Print(result.path);
      continue;
    }
    Say("cannot write " + result.path + ": " + result.error);
    all = false;
  }
  return all;
}

int Render(void* doc, const Options& options, const RZDocumentInfo& info) {
  int32_t first = options.haveFrames ? options.firstFrame : 0;
  int32_t last = options.haveFrames ? options.lastFrame : info.duration - 1;
  const std::string pattern =
      options.pattern.empty() ? DefaultPattern(options.input) : options.pattern;
  const KWFormatDesc* movie = FormatOfFile(pattern, true);
  if (options.compression != kKWDefaultCompression &&
      (movie || !TakesCompressionKW(nullptr, pattern.c_str()))) {
    Say("--compression: the files of " + pattern + " take no compression level");
    return kExitBadArguments;
  }
  if (movie)
    return RenderMovie(doc, options, info, first, last, pattern, movie);
  const int32_t pixelBytes = options.bitsPerPixel / 8;
  const int64_t rowBytes = int64_t{info.width} * pixelBytes;
  if (rowBytes > INT32_MAX) {
    Say("the frames are too wide to render");
    return kExitFrameFailed;
  }
  // A workspace's soundtrack goes beside the frames, as File > Render writes it: the sound
  // file the clip writer makes for a sequence (its name without the number, ".wav"). One that
  // cannot be read leaves the frames written without it, and the render failed.
  bool soundFailed = false;
  ZPAudio* audio = Soundtrack(options.input, &soundFailed);
  if (soundFailed)
    Say("the frames of " + pattern + " are written without their soundtrack");
  KWClip sound = MakeClipKW(kwClipVideo);
  ZPClipGenerator soundWriter;
  // A pattern whose extension names no image format writes no frame either: its files say why.
  const std::string sequence = SequenceName(pattern, first != last);
  const KWFormatDesc* format = FormatOfFile(sequence, false);
  if (audio && format) {
    RZDocumentInfoEx exact{};
    RZ_GetDocInfoEx(doc, &exact);
    const double rate = exact.frameRate > 0.0 ? exact.frameRate : info.frameRate;
    ChangeClipFormatParamsKW(&sound, format, 0);
    sound.outputFile = sequence;
    sound.frameRate = rate;
    sound.mediaRate = rate;
    soundWriter.InitClipStartTime(&sound, 0);
    if (!soundWriter.OpenClip(&sound, 0, 1, 0)) {
      Say("cannot write the soundtrack beside " + pattern + ": " + GetClipErrorKW());
      return kExitFrameFailed;
    }
    if (!AddSoundtrack(sound, audio, first, last, rate, SequenceSoundFileKW(sequence))) {
      soundWriter.CloseClip();
      return kExitFrameFailed;
    }
  }
  // Frames render on this thread one after another, each forked over the worker pool, and
  // go to the write queue as rendered (nothing packed or copied): the next frame renders
  // while the pool's threads encode and write the ones before. The frames waiting to be
  // written hold at most the share of the cache's budget it gives them, read again each
  // frame as the memory the system has available changes.
  const uint64_t frameBytes = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(info.height);
  KWImageWriteQueue writes;
  bool complete = true;
  std::unique_ptr<FramePuller> puller =
      StartPuller(doc, options, info, options.bitsPerPixel, first, last, frameBytes);
  for (int32_t frame = first; frame <= last && complete; ++frame) {
    writes.SetMaxBytes(WriteQueueBudgetZP(frameBytes));
    std::shared_ptr<const KWBitmap> image =
        NextFrame(puller, doc, options, info, frame, options.bitsPerPixel);
    if (!image) {
      complete = false;
      break;
    }
    writes.Add(OutputPath(pattern, frame, first != last), std::move(image), nullptr, 0,
               options.compression);
    // A failed write ends the render; the frames already queued are still written.
    complete = ReportWrites(writes.TakeDone());
  }
  puller.reset();
  complete = ReportWrites(writes.Finish()) && complete;
  if (IsClipOpenKW(&sound)) {
    const std::string file = SequenceSoundFileKW(sound.outputFile);
    if (soundWriter.CloseClip()) {
      Print(file);
    } else {
      Say("cannot write " + file + ": " + GetClipErrorKW());
      complete = false;
    }
  }
  if (!complete)
    return kExitFrameFailed;
  return soundFailed ? kExitSoundtrackFailed : 0;
}

bool HasPicture(const RZDocumentInfo& info) {
  return info.width >= 1 && info.height >= 1 && info.frameRate > 0.0;
}

// Makes the load's first operator with a picture its render operator and answers its record;
// the first operator's when none has one. A load's first operator need not show anything of
// its own: vector art is read into an operator placed over the footage that names the file.
RZDocumentInfo FirstPicture(void* doc) {
  RZDocumentInfo info{};
  for (int32_t index = 1;; ++index) {
    RZ_SetRenderOperator(doc, index);
    int32_t now = 0;
    RZ_GetRenderOperator(doc, &now);
    if (now != index)
      break;
    RZ_GetDocInfo(doc, &info);
    if (HasPicture(info))
      return info;
  }
  RZ_SetRenderOperator(doc, 1);
  RZ_GetDocInfo(doc, &info);
  return info;
}

int Run(const Options& options) {
  void* doc = RZ_LoadProject(options.input.c_str());
  int32_t index = 0;
  RZ_GetRenderOperator(doc, &index);
  if (!doc || index < 1) {
    Say("nothing was loaded from " + options.input);
    RZ_FreeDocument(doc);
    return kExitNothingLoaded;
  }
  if (options.renderOperator > 0) {
    RZ_SetRenderOperator(doc, options.renderOperator);
    RZ_GetRenderOperator(doc, &index);
    if (index != options.renderOperator) {
      Say("the load has no operator " + std::to_string(options.renderOperator));
      RZ_FreeDocument(doc);
      return kExitBadArguments;
    }
  }
  RZDocumentInfo info{};
  RZ_GetDocInfo(doc, &info);
  if (options.renderOperator == 0 && !HasPicture(info))
    info = FirstPicture(doc);
  RZDocumentInfoEx infoEx{};
  RZ_GetDocInfoEx(doc, &infoEx);
  // One pass over the frames: the cache keeps only what the next frame uses, so a long
  // render's memory stays flat.
  if (ZPGlobalCacheManager* cache = ZPGlobalCacheManager::GetInstance())
    cache->SetOnePassRender(true);
  int status = 0;
  if (!HasPicture(info)) {
    Say("the render operator of " + options.input + " has no picture");
    status = kExitNothingLoaded;
  } else if (options.info) {
    PrintInfo(doc, infoEx);
  } else if (options.haveFrames && options.lastFrame >= info.duration) {
    Say("the document has " + std::to_string(info.duration) + " frames");
    status = kExitBadArguments;
  } else {
    status = Render(doc, options, info);
  }
  RZ_FreeDocument(doc);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return kExitBadArguments;
  }
  const std::string appDir = options.appDir.empty() ? OwnFolder() : options.appDir;
  if (!RZ_Initialize2(appDir.c_str())) {
    Say("the engine could not start from " + appDir);
    return kExitNothingLoaded;
  }
  // The engine fails a frame that finds no memory; what runs out here, between its calls,
  // fails the render the same way. The frames written before stay.
  int status = kExitFrameFailed;
  try {
    status = Run(options);
  } catch (const std::bad_alloc&) {
    Say("there was not enough memory to go on rendering " + options.input);
  } catch (const std::length_error&) {
    Say("there was not enough memory to go on rendering " + options.input);
  }
  RZ_Cleanup();
  return status;
}
