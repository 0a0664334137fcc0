// A render of a workspace whose picture cannot change against the same workspace animated,
// whole vandrel-render processes timed on the wall clock:
//   static_render/still/24:  a 1920 x 1080 composition of four picture layers, each scaled
//                            105 % and turned 1 to 4 degrees, 24 frames to PNG;
//   static_render/keyed/24:  the same with each rotation keyed (a thousandth of a degree
//                            over the 24 frames, so the pictures and their files are the same
//                            size as the still ones).
// The still render composites once and writes 24 files; the keyed one composites every
// frame. Both write the same number of PNG files, so the ratio shows what compositing costs
// beside the writing. The "composites" counter is the number the render trace counted.
//
// Its files go to a folder of its own under the build folder, removed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 24;
constexpr int kLayers = 4;
constexpr double kDegree = 3.14159265358979323846 / 180.0;

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string OwnFolder() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return ".";
  return fs::path(std::string(buffer.data(), static_cast<size_t>(length))).parent_path();
}

// The work folder beside the build's bench folder, with the layers written once.
const std::string& Work() {
  static const std::string work = [] {
    const std::string folder =
        (fs::path(OwnFolder()).parent_path() / "static-render-work").string();
    fs::remove_all(folder);
    fs::create_directories(folder + "/config");
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    // Binary PPM pictures: colour bands that differ from layer to layer.
    for (int i = 0; i < kLayers; ++i) {
      std::ofstream out(folder + "/layer" + std::to_string(i) + ".ppm", std::ios::binary);
      out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
      std::vector<char> row(static_cast<size_t>(kWidth) * 3);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          row[static_cast<size_t>(x) * 3] = static_cast<char>((x / 7 + 40 * i) & 255);
          row[static_cast<size_t>(x) * 3 + 1] = static_cast<char>((y / 5 + 60 * i) & 255);
          row[static_cast<size_t>(x) * 3 + 2] = static_cast<char>(((x + y) / 9) & 255);
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
      }
    }
    return folder;
  }();
  return work;
}

std::string WriteWorkspace(bool keyed) {
  const std::string& work = Work();
  const std::string path = work + (keyed ? "/keyed.vwk" : "/still.vwk");
  std::ofstream out(path, std::ios::binary);
  out << "NewOperator 0x6ed73e76 0x32505a4d 1\n";
  for (int i = 0; i < kLayers; ++i) out << "NewOperator 0x764521a0 0x2b271cba " << i + 2 << "\n";
  out << "SetCurrentOperator 1\n\tCompositionSettingsExt " << kWidth << " " << kHeight
      << " 1 1 25 " << kFrames << " 0\n";
  for (int i = 0; i < kLayers; ++i) {
    const int point = i + 1;
    const double angle = (i + 1) * kDegree;
    out << "\tNewLayer " << point << "\n\tResetChannel ~" << point << "/~3 1.05 on\n";
    if (keyed)
      out << "\tSetChannelKeys ~" << point << "/~6 0 " << angle << " " << kFrames - 1 << " "
          << angle + 0.001 * kDegree << "\n";
    else
      out << "\tResetChannel ~" << point << "/~6 " << angle << " on\n";
    if (i > 0) out << "\tResetChannel ~" << point << "/~7 0.75 on\n";
  }
  out << "\tMakeConnection 0 0\n";
  for (int i = 0; i < kLayers; ++i)
    out << "SetCurrentOperator " << i + 2 << "\n\tFilename \"" << work << "/layer" << i
        << ".ppm\" 2 0\n\tSetSequenceInfo 25 0 " << kFrames << "\n\tMakeConnection 1 " << i + 1
        << "\n";
  return path;
}

// One whole render of `workspace`; its wall time, and the composites its trace counted in
// `composites`. Negative when the render failed.
double Render(const std::string& workspace, int* composites) {
  const std::string& work = Work();
  const std::string app = (fs::path(OwnFolder()).parent_path() / "app").string();
  fs::remove_all(work + "/frames");
  fs::create_directories(work + "/frames");
  std::vector<std::string> args = {app + "/vandrel-render", "--app-dir", app, "-o",
                                   work + "/frames/f.####.png", workspace};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string log = work + "/render.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  setenv("VANDREL_TRACE_RENDERS", "1", 1);
  const double start = Now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1.0;
  int status = 0;
  waitpid(pid, &status, 0);
  const double wall = Now() - start;
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *composites = 0;
  for (size_t at = text.find("render Composite"); at != std::string::npos;
       at = text.find("render Composite", at + 1))
    ++*composites;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? wall : -1.0;
}

void RenderBench(benchmark::State& state, bool keyed) {
  const std::string workspace = WriteWorkspace(keyed);
  int composites = 0;
  for (auto _ : state) {
    const double wall = Render(workspace, &composites);
    if (wall < 0.0) {
      state.SkipWithError("vandrel-render failed (see static-render-work/render.log)");
      return;
    }
    state.SetIterationTime(wall);
  }
  state.counters["composites"] = composites;
  state.counters["frames/s"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Still(benchmark::State& state) { RenderBench(state, false); }
void BM_Keyed(benchmark::State& state) { RenderBench(state, true); }

BENCHMARK(BM_Still)->Name("static_render/still/24")->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_Keyed)->Name("static_render/keyed/24")->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(Work());
  return 0;
}
