// Loading and saving workspace files. A generated workspace of N operators of one kind, each
// with 30 channels of which 3 are animated with 10 keys and every fifth with an expression, in
// chains of ten operators where every other operator also feeds the one two steps on (shared
// inputs). Three comparisons:
//   load:  LoadScriptText of the file against one read() of the same bytes.
//   save:  SaveWorkspace against write() + fsync() + rename() of the same bytes.
//   keys:  loading one channel with N keys; the per-key cost of 100,000 keys against 1,000.
// Targets: load/ours ≤ 30 × load/ref, save/ours ≤ 30 × save/ref; per operator, ours/10000 ≤
// 1.25 × ours/1000 and ours/100000 ≤ 1.5 × ours/1000; per key, keys/ours/100000 ≤ 1.5 ×
// keys/ours/1000.
//
// Every load row first loads its workspace once untimed, and the allocator keeps the memory
// it has mapped: otherwise a size measured in one iteration pays for faulting in every page
// the workspace occupies while a size measured in many reuses the pages of its first, and the
// per-operator comparison measures the machine rather than the interpreter. What a first load
// in a fresh process pays on top is the "load/pages" row: first touching as many bytes as the
// loaded workspace holds (a cost beside the load, not the load done another way: no bound).
//
// read() and write() are yardsticks of the bytes, not second readers or writers: before the
// timing each load is checked to have made the workspace the file describes (its operators
// and expressions saved again, and at the smallest size a saved, loaded and saved again text
// equal to the first save), and the reference to have read the file's bytes; after the saves,
// the file the reference wrote holds the bytes ours saves. A difference ends the program with
// status 3.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "core/descriptor_manager.h"
#include "document/chunk_writer.h"
#include "document/creation_context.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "bench/bench_support.h"
#include "platform/kw/user_message.h"

namespace {

constexpr int kChannels = 30;
constexpr int kAnimated = 3;
constexpr int kKeys = 10;
constexpr int kChain = 10;

class BenchOperator : public ZPOperator {
 public:
  BenchOperator(ZPCreationContext& context, ZPOperatorDesc* desc)
      : ZPOperator(context.GetUniqueID(), desc), root_(nullptr, "Op", 0u) {
    for (int c = 0; c < kChannels; ++c)
      channels_.push_back(std::make_unique<ZPChannelDouble>(
          &root_, ("c" + std::to_string(c)).c_str(), 0.0, 0, static_cast<uint32_t>(c + 1)));
    SetChannelOperators(&root_, this);
  }
  ~BenchOperator() override { channels_.clear(); }

  void GetStaticFormat(ZPStaticFormat*) override {}
  bool ConfirmCacheID(ZPCacheID*, ZPViewOptions*) override { return false; }
  int32_t GetNumConnections() override { return 2; }
  void GetConnectionInfo(int32_t, ZPConnectionInfo*) override {}
  uint32_t GetMainConnectionPoint() override { return 1; }
  uint32_t GetConnectionPoint(ZPOperatorReference* reference) override {
    for (const auto& [ref, point] : points_)
      if (ref == reference) return point;
    return 0;
  }
  ZPOperatorReference* GetReferenceFromConnectionPoint(uint32_t point) override {
    for (const auto& [ref, p] : points_)
      if (p == point) return ref;
    return nullptr;
  }
  void ConnectReference(ZPOperatorReference* reference, uint32_t point) override {
    points_.emplace_back(reference, point);
  }
  void DisconnectReference(ZPOperatorReference* reference) override {
    std::erase_if(points_, [&](const auto& entry) { return entry.first == reference; });
  }
  ZPChannelFolder* GetRootChannel() const override { return const_cast<ZPChannelFolder*>(&root_); }
  void BuildChannelHierarchy(ZPChannelListBuilder*, EntryNode*, ZPOperatorReference*) override {}
  void GetOutputMetricsSub(ZPOutputMetrics*, const ZPResultDesc*) override {}
  void GetResultSub(ZPProcessControl*, const ZPResultDesc*) override {}
  int32_t Save(ZPChunkWriter* writer) override { return writer->WriteChannels(&root_); }

 private:
  ZPChannelFolder root_;
  std::vector<std::unique_ptr<ZPChannelDouble>> channels_;
  std::vector<std::pair<ZPOperatorReference*, uint32_t>> points_;
};

class BenchDesc : public ZPOperatorDesc {
 public:
  static constexpr ZPClassID kID{0xbe0c0001u, 0x0000f11eu};
  ZPClassID ClassID() const override { return kID; }
  ZPOperator* CreateOperator(ZPCreationContext* context) override {
    return context ? new BenchOperator(*context, this) : nullptr;
  }
  void GetNameText(char* buffer) const override { std::snprintf(buffer, 32, "Bench Kind"); }
};

class Silent : public KWMessageSink {
 public:
  void Message(const std::string&) override {}
  void ScrollMessage(const std::string&, const std::string&) override {}
  int32_t Ask(const std::string&) override { return 0; }
};

ZPHostApp& App() {
  static ZPHostApp* app = [] {
    static Silent silent;
    SetMessageSinkKW(&silent);
    auto* made = new ZPHostApp("vandrel-bench", nullptr, nullptr, 0, 0, 0);
    made->GetDescriptorManager()->AddDescriptor(std::make_unique<BenchDesc>());
    made->GetScriptManager()->SetSuppressMessages(1);
    return made;
  }();
  return *app;
}

std::string Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "ws-bench-XXXXXX").string();
    bench::ExpectSame(mkdtemp(pattern.data()) != nullptr, "no folder for the files: %s",
                      pattern.c_str());
    return pattern;
  }();
  return folder;
}

std::string Workspace(int operators) {
  std::string text = "ScriptInfo 3 5 1 bench\r\n";
  char line[128];
  for (int id = 1; id <= operators; ++id) {
    std::snprintf(line, sizeof line, "NewOperator 0x%08x 0x%08x %d\r\n", BenchDesc::kID.PartA(),
                  BenchDesc::kID.PartB(), id);
    text += line;
  }
  for (int id = 1; id <= operators; ++id) {
    text += "SetCurrentOperator " + std::to_string(id) + "\r\n";
    for (int c = 0; c < kChannels; ++c) {
      const std::string name = "c" + std::to_string(c);
      text += "\tResetChannel " + name + " " + std::to_string(c * 0.5) + " on\r\n";
      if (c < kAnimated) {
        text += "\tSetChannelKeys " + name;
        for (int k = 0; k < kKeys; ++k)
          text += " " + std::to_string(k * 10) + " " + std::to_string(k + c);
        text += "\r\n";
      }
    }
    if (id % 5 == 0) text += "\tSetChannelExpression c10 on \"c0 * 2\"\r\n";
    // Chains of ten, the last of each used from the workspace root; every other operator
    // also feeds the one two steps on.
    const int position = (id - 1) % kChain;
    if (position == kChain - 1) {
      text += "\tMakeConnection 0 0\r\n";
      continue;
    }
    text += "\tMakeConnection " + std::to_string(id + 1) + " 1\r\n";
    if (position % 2 == 0 && position + 2 < kChain)
      text += "\tMakeConnection " + std::to_string(id + 2) + " 2\r\n";
  }
  return text;
}

std::string KeyScript(int keys) {
  char line[128];
  std::snprintf(line, sizeof line, "NewOperator 0x%08x 0x%08x 1\r\nMakeConnection 0 0\r\n",
                BenchDesc::kID.PartA(), BenchDesc::kID.PartB());
  std::string text = line;
  text += "SetChannelKeys c0";
  for (int k = 0; k < keys; ++k) text += " " + std::to_string(k) + " " + std::to_string(k % 7);
  return text + "\r\n";
}

void Fresh(ZPHostApp& app) {
  app.GetScriptManager()->Reset();
  app.DeleteCurrentWorkspace();
  app.GetOperatorManager()->SetNextUniqueID(1);
  app.CreateNewCurrentWorkspace();
}

void Load(ZPHostApp& app, const std::string& text) {
  app.GetScriptManager()->SetScramble(0);
  app.GetScriptManager()->LoadScriptText(text.data(), static_cast<int64_t>(text.size()), nullptr,
                                         0, nullptr);
}

// Bytes the allocator hands out for a loaded workspace of each size, for the page rows.
std::map<int64_t, size_t>& LoadedBytes() {
  static std::map<int64_t, size_t> bytes;
  return bytes;
}

size_t AllocatedBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  if (FILE* in = std::fopen(path.c_str(), "rb")) {
    char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
    std::fclose(in);
  }
  return bytes;
}

size_t CountLines(const std::string& text, const char* start) {
  size_t count = 0;
  const size_t length = std::strlen(start);
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, length, start) == 0) ++count;
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return count;
}

// The loaded workspace is the one the file describes: saved again, it holds every operator and
// every expression of the file; at the smallest size its save also loads and saves again to
// the same text.
void ExpectLoaded(ZPHostApp& app, int64_t size) {
  const std::string path = Folder() + "/check.vwk";
  bench::ExpectSame(app.GetScriptManager()->SaveWorkspace(path.c_str()) != 0,
                    "load/%lld: the loaded workspace does not save", static_cast<long long>(size));
  const std::string saved = ReadWhole(path);
  const size_t operators = CountLines(saved, "NewOperator ");
  const size_t expressions = CountLines(saved, "\tSetChannelExpression ");
  bench::ExpectSame(operators == static_cast<size_t>(size) &&
                        expressions == static_cast<size_t>(size / 5),
                    "load/%lld: the loaded workspace saves %zu operators and %zu expressions, "
                    "the file has %lld and %lld",
                    static_cast<long long>(size), operators, expressions,
                    static_cast<long long>(size), static_cast<long long>(size / 5));
  if (size <= 1000) {
    Fresh(app);
    Load(app, saved);
    app.GetScriptManager()->SaveWorkspace(path.c_str());
    bench::ExpectSame(ReadWhole(path) == saved,
                      "load/%lld: the saved workspace loads and saves to another text",
                      static_cast<long long>(size));
  }
  std::filesystem::remove(path);
}

void LoadOurs(benchmark::State& state, int64_t size) {
  ZPHostApp& app = App();
  const std::string text = Workspace(static_cast<int>(size));
  Fresh(app);
  const size_t before = AllocatedBytes();
  Load(app, text);
  const size_t after = AllocatedBytes();
  LoadedBytes()[size] = after > before ? after - before : 0;
  ExpectLoaded(app, size);
  for (auto _ : state) {
    state.PauseTiming();
    Fresh(app);
    state.ResumeTiming();
    Load(app, text);
  }
  Fresh(app);
  state.SetItemsProcessed(state.iterations() * size);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// First touch of as many fresh bytes as a loaded workspace of this size holds: what the first
// load of a process pays the machine for its pages, whatever the interpreter does.
void LoadPages(benchmark::State& state, int64_t size) {
  const size_t bytes = LoadedBytes()[size];
  if (bytes == 0) {
    state.SkipWithError("run the load/ours row of this size first");
    return;
  }
  const long page = sysconf(_SC_PAGESIZE);
  for (auto _ : state) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      state.SkipWithError("no memory");
      return;
    }
    auto* bytesOf = static_cast<volatile char*>(memory);
    for (size_t at = 0; at < bytes; at += static_cast<size_t>(page)) bytesOf[at] = 1;
    munmap(memory, bytes);
  }
  state.SetItemsProcessed(state.iterations() * size);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void LoadRef(benchmark::State& state, int64_t size) {
  const std::string text = Workspace(static_cast<int>(size));
  const std::string path = Folder() + "/ref-load.vwk";
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  std::vector<char> buffer(text.size());
  {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    close(fd);
    bench::ExpectSame(got == static_cast<ssize_t>(text.size()) &&
                          std::memcmp(buffer.data(), text.data(), text.size()) == 0,
                      "load/ref/%lld: read() did not return the file's bytes",
                      static_cast<long long>(size));
  }
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(read(fd, buffer.data(), buffer.size()));
    close(fd);
  }
  state.SetItemsProcessed(state.iterations() * size);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void SaveOurs(benchmark::State& state, int64_t size) {
  ZPHostApp& app = App();
  Fresh(app);
  Load(app, Workspace(static_cast<int>(size)));
  const std::string path = Folder() + "/ours-" + std::to_string(size) + ".vwk";
  for (auto _ : state) {
    if (!app.GetScriptManager()->SaveWorkspace(path.c_str())) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * size);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
  Fresh(app);
}

// The same bytes our save writes, written and replaced in the plainest safe way.
void SaveRef(benchmark::State& state, int64_t size) {
  ZPHostApp& app = App();
  Fresh(app);
  Load(app, Workspace(static_cast<int>(size)));
  const std::string source = Folder() + "/bytes.vwk";
  app.GetScriptManager()->SaveWorkspace(source.c_str());
  Fresh(app);
  std::string bytes(std::filesystem::file_size(source), '\0');
  FILE* in = std::fopen(source.c_str(), "rb");
  benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), in));
  std::fclose(in);
  const std::string temp = Folder() + "/ref.tmp";
  const std::string target = Folder() + "/ref.vwk";
  for (auto _ : state) {
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    benchmark::DoNotOptimize(write(fd, bytes.data(), bytes.size()));
    fsync(fd);
    close(fd);
    rename(temp.c_str(), target.c_str());
  }
  bench::ExpectSame(ReadWhole(target) == bytes,
                    "save/ref/%lld: the file written is not ours's save",
                    static_cast<long long>(size));
  // Ours's own save of the same workspace, when its row ran, holds the same bytes.
  const std::string ours = Folder() + "/ours-" + std::to_string(size) + ".vwk";
  bench::ExpectSame(!std::filesystem::exists(ours) || ReadWhole(ours) == bytes,
                    "save/%lld: ours's saved file differs from the reference's",
                    static_cast<long long>(size));
  state.SetItemsProcessed(state.iterations() * size);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void KeysOurs(benchmark::State& state, int64_t size) {
  ZPHostApp& app = App();
  const std::string text = KeyScript(static_cast<int>(size));
  for (auto _ : state) {
    state.PauseTiming();
    Fresh(app);
    state.ResumeTiming();
    Load(app, text);
  }
  Fresh(app);
  state.SetItemsProcessed(state.iterations() * size);
}

}  // namespace

int main(int argc, char** argv) {
  // The folder goes however the program ends through exit(), a difference included (registered
  // once the folder's name is made, so that it runs before the name is destroyed).
  Folder();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
  });
  // Freed memory stays with the process, so that a load after a delete reuses the pages of
  // the one before (see the top of the file).
  mallopt(M_TRIM_THRESHOLD, INT32_MAX);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  // Each pair runs in the same process, so both sides see the same disk and caches.
  struct Entry {
    const char* name;
    void (*run)(benchmark::State&, int64_t);
    int64_t size;
  };
  const Entry entries[] = {
      {"load/ours/1000", LoadOurs, 1000},     {"load/ref/1000", LoadRef, 1000},
      {"load/pages/1000", LoadPages, 1000},   {"load/ours/10000", LoadOurs, 10000},
      {"load/ref/10000", LoadRef, 10000},     {"load/pages/10000", LoadPages, 10000},
      {"load/ours/100000", LoadOurs, 100000}, {"load/ref/100000", LoadRef, 100000},
      {"load/pages/100000", LoadPages, 100000},
      {"save/ours/1000", SaveOurs, 1000},     {"save/ref/1000", SaveRef, 1000},
      {"save/ours/10000", SaveOurs, 10000},   {"save/ref/10000", SaveRef, 10000},
      {"keys/ours/1000", KeysOurs, 1000},     {"keys/ours/100000", KeysOurs, 100000},
  };
  for (const Entry& entry : entries)
    benchmark::RegisterBenchmark(entry.name, entry.run, entry.size)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  bench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Ours against the bytes' own read and write, at the multiple the top of the file states.
  for (const char* what : {"load", "save"})
    for (int64_t size : {int64_t{1000}, int64_t{10000}, int64_t{100000}}) {
      const std::string n = std::to_string(size);
      const double ours = reporter.Seconds(std::string(what) + "/ours/" + n);
      const double ref = reporter.Seconds(std::string(what) + "/ref/" + n);
      if (ours > 0.0 && ref > 0.0)
        std::printf("%s/ours/%s: time ratio %.1f (ours / ref; aim: at most 30)\n", what, n.c_str(),
                    ours / ref);
    }
  // Per-item cost of the larger sizes against the smallest, in the same run.
  struct Growth {
    const char* what;
    int64_t small;
    int64_t large;
    double aim;
  };
  for (const Growth& g : {Growth{"load", 1000, 10000, 1.25}, Growth{"load", 1000, 100000, 1.5},
                          Growth{"keys", 1000, 100000, 1.5}}) {
    const std::string prefix = std::string(g.what) + "/ours/";
    const double small = reporter.Seconds(prefix + std::to_string(g.small));
    const double large = reporter.Seconds(prefix + std::to_string(g.large));
    if (small <= 0.0 || large <= 0.0) continue;
    const double growth = (large / static_cast<double>(g.large)) /
                          (small / static_cast<double>(g.small));
    std::printf("%s per item, %lld against %lld: %.2f times (aim: at most %.2f) %s\n", g.what,
                static_cast<long long>(g.large), static_cast<long long>(g.small), growth, g.aim,
                growth <= g.aim ? "met" : "missed");
    const double pages =
        reporter.Seconds(std::string(g.what) + "/pages/" + std::to_string(g.large));
    if (pages > 0.0)
      std::printf("  a first load in a fresh process also pays %.1f ms touching its pages on this "
                  "machine (load/pages)\n", pages * 1e3);
  }
  benchmark::Shutdown();
  return 0;
}
