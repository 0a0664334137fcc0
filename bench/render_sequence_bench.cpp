// A render to a PNG sequence as a user runs it, whole processes timed on the wall clock:
//   ours:   vandrel-render of a 1920 x 1080 composition of four PNG layers (each scaled 105 %
//           and turned 1 to 5 degrees, the three upper ones translucent), 48 frames to PNG at
//           the default compression;
//   ffmpeg: FFmpeg writing the same 48 frames as PNG from raw pictures (our frames, decoded
//           once into one raw file), with its frame threads, at the lowest compression level
//           (with its "mixed" row filters, as libpng chooses them) whose files are no larger
//           than ours;
//   oiio:   a Python script of OpenImageIO (python3-openimageio) doing the same warps
//           (Catmull-Rom), overs and PNG writes with all its threads.
// Each side runs --runs=N times (default 1; scripts/bench --runs 3 runs the program three
// times and shows the range); its best wall time counts. The layers are read before our run
// (written just before), so the page cache is warm for every side. The summary lines give the ratios (their time / ours) against their aims (at least
// 1.0 against FFmpeg, 2.0 against OpenImageIO), and for each side its processor time and how
// many processors that kept busy, which says what limits it: a side near the machine's
// processor count is bound by the processors, one near 1 by a serial part.
//
// Needs ffmpeg, python3-openimageio and python3-numpy (scripts/bench installs them when run
// as root); without them it says so and exits with status 2. Its files go to a folder of its
// own under the build folder, removed at the end.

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
constexpr int kFrames = 48;
constexpr int kLayers = 4;
constexpr double kScale = 1.05;
constexpr double kPi = 3.14159265358979323846;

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

// Runs `args` with standard output and error into `log`; wall and processor time of the
// process and its children.
Timing Run(const std::vector<std::string>& args, const std::string& log) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  Timing timing;
  const double start = Now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return timing;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  timing.wall = Now() - start;
  timing.processor = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  timing.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return timing;
}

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

double Rotation(int index) { return (1.0 + 4.0 * index / (kLayers - 1)) * kPi / 180.0; }

std::string Number(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(17);
  text << value;
  return text.str();
}

void WriteWorkspace(const std::string& path, const std::string& folder) {
  std::ostringstream t;
  t << "ScriptInfo 3 5 1 \"Vandrel workspace\"\nNewOperator 0x6ed73e76 0x32505a4d 1\n";
  for (int i = 0; i < kLayers; ++i) t << "NewOperator 0x764521a0 0x2b271cba " << i + 2 << "\n";
  t << "SetCurrentOperator 1\n\tCompositionSettingsExt " << kWidth << ' ' << kHeight
    << " 1 1 24 " << kFrames << " 0\n";
  for (int i = 0; i < kLayers; ++i) t << "\tNewLayer " << i + 1 << "\n";
  for (int i = 0; i < kLayers; ++i) {
    const std::string layer = "~" + std::to_string(i + 1);
    t << "\tResetChannel " << layer << "/~1/~1 960 off\n\tResetChannel " << layer
      << "/~1/~2 540 off\n\tResetChannel " << layer << "/~2/~1 960 off\n\tResetChannel "
      << layer << "/~2/~2 540 off\n\tResetChannel " << layer << "/~5 0 off\n\tResetChannel "
      << layer << "/~3 " << Number(kScale) << " off\n\tResetChannel " << layer << "/~4 "
      << Number(kScale) << " off\n\tResetChannel " << layer << "/~6 " << Number(Rotation(i))
      << " off\n";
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

// The same composite with OpenImageIO's ImageBufAlgo, frame after frame, all its threads.
void WriteScript(const std::string& path) {
  std::ostringstream s;
  s << "import math, sys\nimport OpenImageIO as oiio\nfrom OpenImageIO import ImageBuf, "
       "ImageBufAlgo as iba, ImageSpec, ROI\n"
       "oiio.attribute('threads', 0)\n"
       "folder, out, frames = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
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
       "angles = [(1 + 4 * i / " << kLayers - 1 << ") * math.pi / 180 for i in range("
    << kLayers << ")]\n"
       "roi = ROI(0, " << kWidth << ", 0, " << kHeight << ", 0, 1, 0, 4)\n"
       "for frame in range(frames):\n"
       "  comp = ImageBuf(ImageSpec(" << kWidth << ", " << kHeight << ", 4, 'float'))\n"
       "  iba.fill(comp, (0, 0, 0, 1))\n"
       "  for layer, angle in zip(layers, angles):\n"
       "    warped = iba.warp(layer, matrix(angle), filtername='catmull-rom', roi=roi)\n"
       "    comp = iba.over(warped, comp)\n"
       "  if not comp.write(f'{out}/f.{frame:04d}.png', 'uint8'):\n"
       "    sys.exit(comp.geterror())\n";
  std::ofstream(path, std::ios::binary) << s.str();
}

uint64_t FolderBytes(const std::string& folder, int frames) {
  uint64_t total = 0;
  for (int frame = 0; frame < frames; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/f.%04d.png", frame);
    std::error_code error;
    const uintmax_t size = fs::file_size(folder + name, error);
    if (error) return 0;
    total += size;
  }
  return total;
}

// Our frames decoded into one raw RGBA file for FFmpeg.
bool WriteRaw(const std::string& folder, const std::string& raw) {
  std::ofstream out(raw, std::ios::binary);
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int frame = 0; frame < kFrames; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/f.%04d.png", frame);
    auto in = OIIO::ImageInput::open(folder + name);
    if (!in || in->spec().width != kWidth || in->spec().height != kHeight ||
        !in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, pixels.data()))
      return false;
    out.write(reinterpret_cast<const char*>(pixels.data()),
              static_cast<std::streamsize>(pixels.size()));
  }
  return static_cast<bool>(out);
}

std::vector<std::string> FfmpegArgs(const std::string& raw, const std::string& out, int frames,
                                    int level) {
  return {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
          std::to_string(kWidth) + "x" + std::to_string(kHeight), "-r", "24", "-i", raw,
          "-frames:v", std::to_string(frames), "-c:v", "png", "-pred", "mixed",
          "-compression_level", std::to_string(level), "-start_number", "0",
          out + "/f.%04d.png"};
}

bool Have(const std::string& command) {
  return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// "12.3 s wall, 80.1 s processor (6.5 processors busy)".
std::string Describe(const Timing& t) {
  return Fixed(t.wall, 2) + " s wall, " + Fixed(t.processor, 1) + " s processor (" +
         Fixed(t.processor / std::max(t.wall, 1e-9), 1) + " processors busy)";
}

Timing Best(const std::vector<std::string>& args, const std::string& log, int runs) {
  Timing best;
  for (int run = 0; run < runs; ++run) {
    const Timing t = Run(args, log);
    if (t.status != 0) return t;
    if (best.status != 0 || t.wall < best.wall) best = t;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 1;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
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
  for (const char* sub : {"", "/ours", "/ffmpeg", "/oiio", "/config"}) fs::create_directories(work + sub);
  setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
  for (int i = 0; i < kLayers; ++i)
    if (!WriteLayer(work + "/layer" + std::to_string(i) + ".png", i)) {
      std::fprintf(stderr, "render_sequence_bench: cannot write the layers\n");
      return 2;
    }
  const std::string workspace = work + "/four.vwk";
  WriteWorkspace(workspace, work);
  WriteScript(work + "/composite.py");

  const Timing ours = Best({app + "/vandrel-render", "--app-dir", app, "-o",
                            work + "/ours/f.####.png", workspace},
                           work + "/ours.log", runs);
  if (ours.status != 0) {
    std::fprintf(stderr, "render_sequence_bench: vandrel-render failed (see %s/ours.log)\n",
                 work.c_str());
    return 2;
  }
  const uint64_t ourBytes = FolderBytes(work + "/ours", kFrames);
  const std::string raw = work + "/frames.rgba";
  if (!WriteRaw(work + "/ours", raw)) {
    std::fprintf(stderr, "render_sequence_bench: cannot read our frames back\n");
    return 3;
  }
  // FFmpeg's level: the lowest whose first frames are no larger than ours.
  constexpr int kProbeFrames = 4;
  const uint64_t ourProbe = FolderBytes(work + "/ours", kProbeFrames);
  int level = 9;
  for (int candidate = 1; candidate <= 9; ++candidate) {
    fs::remove_all(work + "/ffmpeg");
    fs::create_directories(work + "/ffmpeg");
    if (Run(FfmpegArgs(raw, work + "/ffmpeg", kProbeFrames, candidate), work + "/ffmpeg.log")
            .status != 0)
      break;
    if (FolderBytes(work + "/ffmpeg", kProbeFrames) <= ourProbe) {
      level = candidate;
      break;
    }
  }
  const Timing ffmpeg = Best(FfmpegArgs(raw, work + "/ffmpeg", kFrames, level),
                             work + "/ffmpeg.log", runs);
  const uint64_t ffmpegBytes = FolderBytes(work + "/ffmpeg", kFrames);
  fs::remove(raw);
  const Timing oiio = Best({python, work + "/composite.py", work, work + "/oiio",
                            std::to_string(kFrames)},
                           work + "/oiio.log", runs);
  if (ffmpeg.status != 0 || oiio.status != 0) {
    std::fprintf(stderr, "render_sequence_bench: a reference failed (see %s/*.log)\n",
                 work.c_str());
    return 2;
  }
  const uint64_t oiioBytes = FolderBytes(work + "/oiio", kFrames);
  const int processors = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));

  std::printf("%d frames of %dx%d, four layers, PNG, on %d processors:\n", kFrames, kWidth,
              kHeight, processors);
  std::printf("  ours (vandrel-render, default level): %s, %.2f MB a frame\n",
              Describe(ours).c_str(), ourBytes / 1e6 / kFrames);
  std::printf("  ffmpeg (-pred mixed -compression_level %d): %s, %.2f MB a frame\n", level,
              Describe(ffmpeg).c_str(), ffmpegBytes / 1e6 / kFrames);
  std::printf("  oiio (ImageBufAlgo warp, over, write): %s, %.2f MB a frame\n",
              Describe(oiio).c_str(), oiioBytes / 1e6 / kFrames);
  if (ffmpegBytes > ourBytes)
    std::printf("  note: FFmpeg's files are larger than ours even at level %d\n", level);
  std::printf("png48/ffmpeg: speed ratio %.2f (ffmpeg time / ours; aim: at least 1.0)\n",
              ffmpeg.wall / ours.wall);
  std::printf("png48/oiio: speed ratio %.2f (oiio time / ours; aim: at least 2.0)\n",
              oiio.wall / ours.wall);
  fs::remove_all(work);
  return 0;
}
