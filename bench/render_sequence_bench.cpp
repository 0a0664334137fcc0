// A render as a user runs it, whole processes timed on the wall clock. Ours is vandrel-render
// of a 1920 x 1080 composition of four picture layers (each scaled 105 % and turned a few
// degrees, its rotation keyed so that every frame differs; the three upper layers
// translucent), 48 frames, written as
//   png     a PNG sequence at the default level,   against FFmpeg's png encoder at the setting
//           (row filter and level, searched) whose files come nearest ours in size, and
//           against a Python script of OpenImageIO doing the same warps, overs and writes,
//           run frame-parallel (one process a processor, one thread each, as a user of a
//           machine of that many processors would run it) and, once, as one process on all
//           its threads; and ours at --compression 1 (the deflate level that writes fastest
//           short of none), which says what the deflate costs us;
//   tiff    a TIFF sequence (deflate),              against FFmpeg's tiff encoder (deflate);
//   exr     an OpenEXR sequence (half, ZIP),        against FFmpeg's exr encoder (half, zip16);
//   prores  a .mov of ProRes 422 (prores_ks, the "standard" profile, 10-bit 4:2:2, BT.709
//           tags, a picture group of 12), against FFmpeg's prores_ks with the same settings;
//   h264    an .mp4 of H.264 (libx264 at its defaults: preset medium, CRF 23, 4:2:0, BT.709
//           tags, a picture group of 12), against FFmpeg's libx264 with the same settings.
// FFmpeg encodes our finished frames (decoded once into a raw file in the page cache), so its
// side does none of the compositing: it is the bound an encoder sets, and ours must beat it by
// compositing while it encodes.
//
// Each format runs --runs=N interleaved rounds (default 2): ours and its peers one after the
// other, the order reversed every round, so each side runs first in turn and a change of the
// machine's load falls on both. A ratio (peer wall time / ours) is taken in each round; the
// summary line gives their median against its aim, and each side's line its wall time, its
// processor time and how many processors that kept busy, which says what limits it: a side
// near the machine's processor count is bound by the processors, one near 1 by a serial part.
// --formats=png,tiff,... runs some of the formats; --quick renders 16 frames in one round and
// leaves out the one-process OpenImageIO run (minutes on its own), for a first look.
//
// Needs ffmpeg, python3-openimageio and python3-numpy (scripts/bench installs them when run
// as root); without them it says so and exits with status 2. Its files go to a folder of its
// own under the build folder, removed at the end (kept, to look at, with RENDER_BENCH_KEEP=1 in
// the environment).

#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kLayers = 4;
constexpr double kScale = 1.05;
constexpr double kPi = 3.14159265358979323846;
// How far each layer turns over the render, keyed at its first and last frame.
constexpr double kTurnDegrees = 3.0;

using Args = std::vector<std::string>;

struct Timing {
  double wall = 0.0;
  double processor = 0.0;
  int status = -1;
};

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Starts `args` with standard output and error into `log`; 0 when it cannot be started.
pid_t Spawn(const Args& args, const std::string& log) {
  Args copy = args;
  std::vector<char*> argv;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : 0;
}

// Waits for `pid`: its processor time and that of its children, and whether it exited with 0.
Timing Wait(pid_t pid) {
  Timing timing;
  int status = 0;
  rusage usage{};
  if (pid <= 0 || wait4(pid, &status, 0, &usage) != pid) return timing;
  timing.processor = Seconds(usage);
  timing.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  return timing;
}

// Runs the processes at once, each with standard output and error into its log; the wall time
// until the last has ended and the processor time of all of them and their children. Fails
// (status non-zero) when any of them does.
Timing RunAll(const std::vector<Args>& commands, const std::vector<std::string>& logs) {
  Timing timing;
  timing.status = 0;
  const double start = Now();
  std::vector<pid_t> pids;
  for (size_t i = 0; i < commands.size(); ++i) pids.push_back(Spawn(commands[i], logs[i]));
  for (pid_t pid : pids) {
    const Timing one = Wait(pid);
    timing.processor += one.processor;
    if (one.status != 0) timing.status = one.status;
  }
  timing.wall = Now() - start;
  return timing;
}

// Runs the processes `width` at a time; each one's processor time and status (no wall time).
std::vector<Timing> RunEach(const std::vector<Args>& commands, const std::string& logPrefix,
                            size_t width) {
  std::vector<Timing> timings(commands.size());
  for (size_t begin = 0; begin < commands.size(); begin += width) {
    const size_t end = std::min(commands.size(), begin + width);
    std::vector<pid_t> pids;
    for (size_t i = begin; i < end; ++i)
      pids.push_back(Spawn(commands[i], logPrefix + std::to_string(i) + ".log"));
    for (size_t i = begin; i < end; ++i) timings[i] = Wait(pids[i - begin]);
  }
  return timings;
}

Timing Run(const Args& args, const std::string& log) { return RunAll({args}, {log}); }

std::string OwnFolder() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return ".";
  return fs::path(std::string(buffer.data(), static_cast<size_t>(length))).parent_path();
}

// Layer `index`: soft colour bands with a little grain (a photograph compresses about as
// much), opaque at the bottom, three quarters opaque above.
bool WriteLayer(const std::string& path, int index) {
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  std::mt19937 random(static_cast<uint32_t>(7 + index));
  std::normal_distribution<float> grain(0.0f, 4.0f);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
      const float base[3] = {
          127.5f + 127.5f * std::sin(x / (37.0f + index * 11.0f) + index),
          127.5f + 127.5f * std::cos(y / (23.0f + index * 7.0f) - index),
          127.5f + 127.5f * std::sin((x + y) / (51.0f + index * 5.0f))};
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(std::clamp(base[c] + grain(random), 0.0f, 255.0f));
      p[3] = index == 0 ? 255 : 191;
    }
  auto out = OIIO::ImageOutput::create(path);
  return out && out->open(path, OIIO::ImageSpec(kWidth, kHeight, 4, OIIO::TypeDesc::UINT8)) &&
         out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) && out->close();
}

// The layer's rotation in radians at the first frame; it turns kTurnDegrees by the last.
double Rotation(int index) { return (1.0 + 4.0 * index / (kLayers - 1)) * kPi / 180.0; }
double Turn() { return kTurnDegrees * kPi / 180.0; }

std::string Number(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(17);
  text << value;
  return text.str();
}

void WriteWorkspace(const std::string& path, const std::string& folder, int frames) {
  std::ostringstream t;
  t.imbue(std::locale::classic());
  t << "ScriptInfo 3 5 1 \"Vandrel workspace\"\nNewOperator 0x6ed73e76 0x32505a4d 1\n";
  for (int i = 0; i < kLayers; ++i) t << "NewOperator 0x764521a0 0x2b271cba " << i + 2 << "\n";
  t << "SetCurrentOperator 1\n\tCompositionSettingsExt " << kWidth << ' ' << kHeight
    << " 1 1 24 " << frames << " 0\n";
  for (int i = 0; i < kLayers; ++i) t << "\tNewLayer " << i + 1 << "\n";
  for (int i = 0; i < kLayers; ++i) {
    const std::string layer = "~" + std::to_string(i + 1);
    t << "\tResetChannel " << layer << "/~1/~1 960 off\n\tResetChannel " << layer
      << "/~1/~2 540 off\n\tResetChannel " << layer << "/~2/~1 960 off\n\tResetChannel "
      << layer << "/~2/~2 540 off\n\tResetChannel " << layer << "/~5 0 off\n\tResetChannel "
      << layer << "/~3 " << Number(kScale) << " off\n\tResetChannel " << layer << "/~4 "
      << Number(kScale) << " off\n\tResetChannel " << layer << "/~6 " << Number(Rotation(i))
      << " on 0 0\n\tSetChannelKeys " << layer << "/~6 0 " << Number(Rotation(i)) << ' '
      << frames - 1 << ' ' << Number(Rotation(i) + Turn()) << "\n";
  }
  for (int i = 0; i < kLayers; ++i)
    t << "SetCurrentOperator " << i + 2 << "\n\tFilename \"" << folder << "/layer" << i
      << ".png\" 2 0\n";
  t << "SetCurrentOperator 1\n\tMakeConnection 0 0\n";
  for (int i = 0; i < kLayers; ++i)
    t << "SetCurrentOperator " << i + 2 << "\n\tMakeConnection 1 " << i + 1 << "\n";
  t << "CurrentFrame 0\nAudioSetup\nPlayRange 0 -1\n";
  std::ofstream(path, std::ios::binary) << t.str();
}

// The same composite with OpenImageIO's ImageBufAlgo: frames first, first + step, ... below
// `frames`, on `threads` threads (0: all). Arguments: folder out frames first step threads.
void WriteScript(const std::string& path) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << "import math, sys\nimport OpenImageIO as oiio\nfrom OpenImageIO import ImageBuf, "
       "ImageBufAlgo as iba, ImageSpec, ROI\n"
       "folder, out = sys.argv[1], sys.argv[2]\n"
       "frames, first, step, threads = (int(a) for a in sys.argv[3:7])\n"
       "oiio.attribute('threads', threads)\n"
       "layers = [ImageBuf(f'{folder}/layer{i}.png') for i in range("
    << kLayers << ")]\n"
       "for layer in layers: layer.read(force=True)\n"
       "def matrix(angle):\n"
       "  # composition = position + R(angle) . S . (layer - anchor), row vectors\n"
       "  c, s = math.cos(angle), math.sin(angle)\n"
       "  k = " << Number(kScale) << "\n"
       "  a, b, d, e = k * c, k * s, -k * s, k * c\n"
       "  tx = 960 - (960 * a + 540 * d)\n"
       "  ty = 540 - (960 * b + 540 * e)\n"
       "  return (a, b, 0, d, e, 0, tx, ty, 1)\n"
       "starts = [(1 + 4 * i / " << kLayers - 1 << ") * math.pi / 180 for i in range("
    << kLayers << ")]\n"
       "turn = " << Number(Turn()) << "\n"
       "roi = ROI(0, " << kWidth << ", 0, " << kHeight << ", 0, 1, 0, 4)\n"
       "for frame in range(first, frames, step):\n"
       "  along = frame / max(frames - 1, 1)\n"
       "  comp = ImageBuf(ImageSpec(" << kWidth << ", " << kHeight << ", 4, 'float'))\n"
       "  iba.fill(comp, (0, 0, 0, 1))\n"
       "  for layer, start in zip(layers, starts):\n"
       "    warped = iba.warp(layer, matrix(start + turn * along), filtername='catmull-rom', "
       "roi=roi)\n"
       "    comp = iba.over(warped, comp)\n"
       "  if not comp.write(f'{out}/f.{frame:04d}.png', 'uint8'):\n"
       "    sys.exit(comp.geterror())\n";
  std::ofstream(path, std::ios::binary) << s.str();
}

// The bytes of every file in `folder`.
uint64_t FolderBytes(const std::string& folder) {
  uint64_t total = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
}

std::string FrameName(const std::string& folder, int frame, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "/f.%04d.%s", frame, extension);
  return folder + name;
}

void EmptyFolder(const std::string& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

// The PNG frames `frames` of `folder` decoded into one raw RGBA file for FFmpeg.
bool WriteRaw(const std::string& folder, const std::vector<int>& frames, const std::string& raw) {
  std::ofstream out(raw, std::ios::binary);
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int frame : frames) {
    auto in = OIIO::ImageInput::open(FrameName(folder, frame, "png"));
    if (!in || in->spec().width != kWidth || in->spec().height != kHeight ||
        !in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, pixels.data()))
      return false;
    out.write(reinterpret_cast<const char*>(pixels.data()),
              static_cast<std::streamsize>(pixels.size()));
  }
  return static_cast<bool>(out);
}

// FFmpeg reading `frames` raw pictures, then the encoder's arguments and the output.
Args Ffmpeg(const std::string& raw, int frames, const Args& encoder, const std::string& out) {
  Args args = {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
               std::to_string(kWidth) + "x" + std::to_string(kHeight), "-r", "24", "-i", raw,
               "-frames:v", std::to_string(frames)};
  args.insert(args.end(), encoder.begin(), encoder.end());
  args.push_back(out);
  return args;
}

// The YUV conversion and tags of our movie writer: BT.709 for these HD pictures, limited
// range, bicubic scaling of the chroma.
Args MovieColour() {
  return {"-vf", "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic", "-color_primaries",
          "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv"};
}

Args Joined(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool Have(const std::string& command) {
  return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

std::string Range(const std::vector<double>& values, int digits) {
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  const std::string a = Fixed(*lo, digits);
  const std::string b = Fixed(*hi, digits);
  return a == b ? a : a + "-" + b;
}

// One side of a comparison: the processes it runs at once, where it writes, and its timings.
struct Side {
  std::string name;   // "ours", "ffmpeg", "oiio-parallel" ...
  std::string label;  // what it runs, for its line
  std::vector<Args> commands;
  std::string folder;  // emptied before each run
  double aim = 0.0;    // the ratio aimed at against ours (0: none)
  bool once = false;   // runs in the first round only
  std::vector<Timing> timings;
  uint64_t bytes = 0;
};

struct Options {
  int rounds = 2;
  int frames = 48;
  bool quick = false;
  std::vector<std::string> formats = {"png", "tiff", "exr", "prores", "h264"};
};

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--runs=", 0) == 0) {
      options.rounds = std::max(1, std::atoi(arg.c_str() + 7));
    } else if (arg == "--quick") {
      options.quick = true;
    } else if (arg.rfind("--formats=", 0) == 0) {
      options.formats.clear();
      std::stringstream list(arg.substr(10));
      for (std::string format; std::getline(list, format, ',');)
        if (!format.empty()) options.formats.push_back(format);
    }
    // Other arguments (scripts/bench passes Google Benchmark's to every program) are left.
  }
  if (options.quick) {
    options.frames = 16;
    options.rounds = 1;
  }
  return options;
}

// The lines of a side: its wall and processor time (median over its runs) and the
// processors that kept busy.
std::string Describe(const Side& side, int frames) {
  std::vector<double> wall;
  std::vector<double> processor;
  for (const Timing& t : side.timings) {
    wall.push_back(t.wall);
    processor.push_back(t.processor);
  }
  const double busy = Median(processor) / std::max(Median(wall), 1e-9);
  return "  " + side.name + " (" + side.label + "): " + Range(wall, 2) + " s wall, " +
         Range(processor, 1) + " s processor, " + Fixed(busy, 1) + " processors busy, " +
         Fixed(side.bytes / 1e6 / frames, 2) + " MB a frame";
}

// Runs the sides in rounds, the order reversed every round; false when a side fails.
bool RunRounds(std::vector<Side>& sides, int rounds, const std::string& work) {
  for (int round = 0; round < rounds; ++round) {
    std::vector<Side*> order;
    for (Side& side : sides)
      if (round == 0 || !side.once) order.push_back(&side);
    if (round % 2) std::reverse(order.begin(), order.end());
    for (Side* side : order) {
      EmptyFolder(side->folder);
      std::vector<std::string> logs;
      for (size_t i = 0; i < side->commands.size(); ++i)
        logs.push_back(work + "/" + side->name + "." + std::to_string(i) + ".log");
      const Timing t = RunAll(side->commands, logs);
      if (t.status != 0) {
        std::fprintf(stderr, "render_sequence_bench: %s failed (see %s/%s.*.log)\n",
                     side->name.c_str(), work.c_str(), side->name.c_str());
        return false;
      }
      side->timings.push_back(t);
      side->bytes = FolderBytes(side->folder);
    }
  }
  return true;
}

// The summary line of each peer against ours (sides[0]): the median of the rounds' ratios.
void PrintSummary(const std::string& format, const std::vector<Side>& sides, int frames) {
  const Side& ours = sides[0];
  for (size_t i = 1; i < sides.size(); ++i) {
    const Side& peer = sides[i];
    std::vector<double> ratios;
    for (size_t r = 0; r < peer.timings.size() && r < ours.timings.size(); ++r)
      ratios.push_back(peer.timings[r].wall / std::max(ours.timings[r].wall, 1e-9));
    const std::string aim =
        peer.aim > 0 ? "aim: at least " + Fixed(peer.aim, 2) : std::string("no aim");
    const double oursBusy = ours.timings[0].processor / std::max(ours.timings[0].wall, 1e-9);
    std::printf("%s/%d/%s: speed ratio %.2f (%s time / ours, rounds %s; %s; processors busy: "
                "ours %.1f, %s %.1f)\n",
                format.c_str(), frames, peer.name.c_str(), Median(ratios), peer.name.c_str(),
                Range(ratios, 2).c_str(), aim.c_str(), oursBusy, peer.name.c_str(),
                peer.timings[0].processor / std::max(peer.timings[0].wall, 1e-9));
  }
}

// FFmpeg's png setting (row filter and level) whose files of the probe frames come nearest
// ours: of those within 1 % of our bytes the one that took the least processor time, else the
// nearest. A filter whose files at level 9 are still larger than that is out of reach at any
// level. The candidates run side by side, `width` at a time.
Args ChoosePngSetting(const std::string& probeRaw, int probeFrames, uint64_t ourBytes,
                      const std::string& work, size_t width, std::string* label) {
  struct Candidate {
    std::string pred;
    int level;
    std::string folder;
    Timing timing;
    double difference = 0.0;  // of the bytes, relative to ours
  };
  const std::string probe = work + "/probe";
  const auto measure = [&](std::vector<Candidate>& candidates) {
    std::vector<Args> commands;
    for (Candidate& c : candidates) {
      c.folder = probe + "/" + c.pred + std::to_string(c.level);
      EmptyFolder(c.folder);
      commands.push_back(Ffmpeg(probeRaw, probeFrames,
                                {"-c:v", "png", "-pred", c.pred, "-compression_level",
                                 std::to_string(c.level)},
                                c.folder + "/f.%04d.png"));
    }
    const std::vector<Timing> timings = RunEach(commands, probe + "/", width);
    for (size_t i = 0; i < candidates.size(); ++i) {
      candidates[i].timing = timings[i];
      candidates[i].difference =
          static_cast<double>(FolderBytes(candidates[i].folder)) / ourBytes - 1.0;
    }
  };
  constexpr double kWindow = 0.01;
  std::vector<Candidate> smallest;
  for (const char* pred : {"none", "sub", "up", "avg", "paeth", "mixed"})
    smallest.push_back({pred, 9, "", {}, 0.0});
  measure(smallest);
  std::vector<Candidate> all = smallest;
  std::vector<Candidate> more;
  for (const Candidate& c : smallest)
    if (c.timing.status == 0 && c.difference <= kWindow)
      for (int level = 1; level < 9; ++level) more.push_back({c.pred, level, "", {}, 0.0});
  measure(more);
  all.insert(all.end(), more.begin(), more.end());

  const Candidate* best = nullptr;
  const auto within = [&](const Candidate& c) { return std::fabs(c.difference) <= kWindow; };
  for (const Candidate& c : all) {
    if (c.timing.status != 0) continue;
    const bool better =
        !best || (within(c) ? !within(*best) || c.timing.processor < best->timing.processor
                            : !within(*best) && std::fabs(c.difference) < std::fabs(best->difference));
    if (better) best = &c;
  }
  if (!best) return {};
  fs::remove_all(probe);
  *label = "-pred " + best->pred + " -compression_level " + std::to_string(best->level) + ", " +
           (best->difference >= 0 ? "+" : "") + Fixed(best->difference * 100.0, 2) +
           " % bytes on " + std::to_string(probeFrames) + " frames";
  return {"-c:v", "png", "-pred", best->pred, "-compression_level", std::to_string(best->level)};
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  const int frames = options.frames;
  const bool keep = std::getenv("RENDER_BENCH_KEEP") != nullptr;
  const std::string python = "/usr/bin/python3";
  if (!Have("ffmpeg") ||
      std::system((python + " -c 'import OpenImageIO, numpy' >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr,
                 "render_sequence_bench: needs ffmpeg, python3-openimageio and python3-numpy "
                 "(apt-get install ffmpeg python3-openimageio python3-numpy)\n");
    return 2;
  }
  const fs::path bench = OwnFolder();
  const std::string app = (bench.parent_path() / "app").string();
  const std::string work = (bench.parent_path() / "render-sequence-work").string();
  fs::remove_all(work);
  fs::create_directories(work + "/config");
  setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
  for (int i = 0; i < kLayers; ++i)
    if (!WriteLayer(work + "/layer" + std::to_string(i) + ".png", i)) {
      std::fprintf(stderr, "render_sequence_bench: cannot write the layers\n");
      return 2;
    }
  const std::string workspace = work + "/four.vwk";
  WriteWorkspace(workspace, work, frames);
  WriteScript(work + "/composite.py");
  const auto ours = [&](const std::string& output, const Args& extra = {}) {
    Args args = Joined({app + "/vandrel-render", "--app-dir", app, "-o", output}, extra);
    args.push_back(workspace);
    return args;
  };

  // A first render, untimed, warms the page cache and gives the finished frames FFmpeg
  // encodes and the sizes its png setting is matched to.
  const std::string first = work + "/first";
  EmptyFolder(first);
  if (Run(ours(first + "/f.####.png"), work + "/first.log").status != 0) {
    std::fprintf(stderr, "render_sequence_bench: vandrel-render failed (see %s/first.log)\n",
                 work.c_str());
    return 2;
  }
  std::vector<int> all(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) all[static_cast<size_t>(i)] = i;
  // Three frames spread over the render, for the search of FFmpeg's png setting.
  const std::vector<int> probe = {0, frames / 2, frames - 1};
  uint64_t probeBytes = 0;
  for (int frame : probe) probeBytes += fs::file_size(FrameName(first, frame, "png"));
  const std::string raw = work + "/frames.rgba";
  const std::string probeRaw = work + "/probe.rgba";
  if (!WriteRaw(first, all, raw) || !WriteRaw(first, probe, probeRaw)) {
    std::fprintf(stderr, "render_sequence_bench: cannot read our frames back\n");
    return 3;
  }
  if (!keep) fs::remove_all(first);

  const int processors = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%d frames of %dx%d, four layers turning, on %d processors, %d round%s:\n",
              frames, kWidth, kHeight, processors, options.rounds,
              options.rounds == 1 ? "" : "s");
  std::fflush(stdout);
  for (const std::string& format : options.formats) {
    const auto folder = [&](const std::string& side) { return work + "/" + format + "-" + side; };
    std::vector<Side> sides;
    const auto add = [&](std::string name, std::string label, std::vector<Args> commands,
                         double aim, bool once = false) {
      sides.push_back({name, std::move(label), std::move(commands), folder(name), aim, once,
                       {}, 0});
    };
    const auto ffmpeg = [&](const Args& encoder, const std::string& output) {
      return std::vector<Args>{Ffmpeg(raw, frames, encoder, folder("ffmpeg") + "/" + output)};
    };
    if (format == "png") {
      add("ours", "vandrel-render, the default level", {ours(folder("ours") + "/f.####.png")},
          0);
      std::string setting;
      const Args encoder =
          ChoosePngSetting(probeRaw, static_cast<int>(probe.size()), probeBytes, work,
                           static_cast<size_t>(processors), &setting);
      if (encoder.empty()) {
        std::fprintf(stderr, "render_sequence_bench: FFmpeg's png encoder failed (see "
                             "%s/probe/*.log)\n", work.c_str());
        return 2;
      }
      add("ffmpeg", "png " + setting, ffmpeg(encoder, "f.%04d.png"), 1.3);
      std::vector<Args> parallel;
      for (int p = 0; p < processors; ++p)
        parallel.push_back({python, work + "/composite.py", work, folder("oiio-parallel"),
                            std::to_string(frames), std::to_string(p), std::to_string(processors),
                            "1"});
      add("oiio-parallel",
          "ImageBufAlgo warp, over, write; " + std::to_string(processors) +
              " processes of one thread, every " + std::to_string(processors) + "th frame each",
          parallel, 4.0);
      add("level1", "vandrel-render --compression 1",
          {ours(folder("level1") + "/f.####.png", {"--compression", "1"})}, 0);
      if (!options.quick)
        add("oiio-threads", "the same script as one process on all its threads, first round only",
            {{python, work + "/composite.py", work, folder("oiio-threads"),
              std::to_string(frames), "0", "1", "0"}},
            0, true);
    } else if (format == "tiff") {
      add("ours", "vandrel-render, deflate at the default level",
          {ours(folder("ours") + "/f.####.tif")}, 0);
      add("ffmpeg", "tiff -compression_algo deflate",
          ffmpeg({"-c:v", "tiff", "-compression_algo", "deflate", "-pix_fmt", "rgba"},
                 "f.%04d.tif"),
          1.2);
    } else if (format == "exr") {
      add("ours", "vandrel-render, half, ZIP at the default level",
          {ours(folder("ours") + "/f.####.exr")}, 0);
      add("ffmpeg", "exr -format half -compression zip16",
          ffmpeg({"-c:v", "exr", "-format", "half", "-compression", "zip16", "-pix_fmt",
                  "gbrapf32le"},
                 "f.%04d.exr"),
          1.2);
    } else if (format == "prores") {
      add("ours", "vandrel-render, .mov", {ours(folder("ours") + "/f.mov")}, 0);
      add("ffmpeg", "prores_ks -profile:v standard, yuv422p10le, -g 12",
          ffmpeg(Joined({"-c:v", "prores_ks", "-profile:v", "standard", "-pix_fmt",
                         "yuv422p10le", "-g", "12"},
                        MovieColour()),
                 "f.mov"),
          1.0);
    } else if (format == "h264") {
      add("ours", "vandrel-render, .mp4", {ours(folder("ours") + "/f.mp4")}, 0);
      add("ffmpeg", "libx264 -preset medium -crf 23, yuv420p, -g 12",
          ffmpeg(Joined({"-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt",
                         "yuv420p", "-g", "12"},
                        MovieColour()),
                 "f.mp4"),
          0.95);
    } else {
      std::fprintf(stderr, "render_sequence_bench: no format '%s' (png, tiff, exr, prores, "
                           "h264)\n", format.c_str());
      return 1;
    }
    if (!RunRounds(sides, options.rounds, work)) return 2;
    std::printf("%s:\n", format.c_str());
    for (const Side& side : sides) std::printf("%s\n", Describe(side, frames).c_str());
    PrintSummary(format, sides, frames);
    std::fflush(stdout);
    if (!keep)
      for (const Side& side : sides) fs::remove_all(side.folder);
  }
  if (!keep) fs::remove_all(work);
  return 0;
}
