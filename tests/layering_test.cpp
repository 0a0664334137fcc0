// Holds the source folders to their floors: each folder includes only the folders on the floors
// below it (and, on the floors that share one, its neighbours). The table lives here and
// nowhere else in the code.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// floor | folders | may include
//   1   | platform/                 | itself only (and the standard and outside libraries)
//   2   | core/                     | platform/
//   3   | render/                   | core/, platform/
//   4   | channels/, document/      | render/, core/, platform/ (and each other)
//   5   | display/                  | floors 1-4
//   6   | viewer/, palettes/,       | floors 1-5 (and each other)
//       | timeline/, tracker/       |
//   7   | app/                      | everything below
//   8   | host/, plugins/           | app/ and below
const std::map<std::string, int>& Floors() {
  static const std::map<std::string, int> floors = {
      {"platform", 1}, {"core", 2},     {"render", 3},   {"channels", 4}, {"document", 4},
      {"display", 5},  {"viewer", 6},   {"palettes", 6}, {"timeline", 6}, {"tracker", 6},
      {"app", 7},      {"host", 8},     {"plugins", 8},
  };
  return floors;
}

bool MayInclude(const std::string& from, const std::string& to) {
  const auto& floors = Floors();
  const int fromFloor = floors.at(from);
  const int toFloor = floors.at(to);
  // The platform layer never includes the engine, not even its own floor's neighbours.
  if (fromFloor == 1) return to == from;
  // The executables and the plug-ins stand on the engine, never on each other.
  if (fromFloor == 8) return to == from || toFloor < 8;
  return toFloor <= fromFloor;
}

struct Violation {
  std::string file;
  int line = 0;
  std::string include;
};

// The folder a quoted include names first ("viewer" for "viewer/view.h"); empty for an include
// that names no folder of the table.
std::string IncludedFolder(const std::string& text) {
  size_t pos = text.find_first_not_of(" \t");
  if (pos == std::string::npos || text[pos] != '#') return {};
  pos = text.find_first_not_of(" \t", pos + 1);
  if (pos == std::string::npos || text.compare(pos, 7, "include") != 0) return {};
  pos = text.find('"', pos + 7);
  if (pos == std::string::npos) return {};
  const size_t slash = text.find('/', pos + 1);
  const size_t close = text.find('"', pos + 1);
  if (slash == std::string::npos || close == std::string::npos || slash > close) return {};
  std::string folder = text.substr(pos + 1, slash - pos - 1);
  return Floors().count(folder) ? folder : std::string();
}

// Every include under `root`'s floor folders that the table does not allow.
std::vector<Violation> CheckTree(const fs::path& root) {
  std::vector<Violation> violations;
  for (const auto& [folder, floor] : Floors()) {
    const fs::path dir = root / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      const std::string ext = entry.path().extension().string();
      if (ext != ".h" && ext != ".cpp" && ext != ".c") continue;
      std::ifstream in(entry.path());
      std::string text;
      for (int line = 1; std::getline(in, text); ++line) {
        const std::string target = IncludedFolder(text);
        if (target.empty() || MayInclude(folder, target)) continue;
        violations.push_back(
            {fs::relative(entry.path(), root).string(), line, text.substr(text.find('"'))});
      }
    }
  }
  return violations;
}

std::string Describe(const std::vector<Violation>& violations) {
  std::string text;
  for (const Violation& v : violations)
    text += v.file + ":" + std::to_string(v.line) + ": includes " + v.include + "\n";
  return text;
}

TEST(LayeringTest, EveryIncludeLooksDown) {
  const std::vector<Violation> violations = CheckTree(VANDREL_SOURCE_DIR);
  EXPECT_TRUE(violations.empty()) << "includes that reach a higher floor:\n"
                                  << Describe(violations);
}

TEST(LayeringTest, TheCheckerNamesAForbiddenInclude) {
  char pattern[] = "/tmp/layering.XXXXXX";
  const char* made = mkdtemp(pattern);
  ASSERT_NE(made, nullptr);
  const fs::path root(made);
  auto write = [&root](const std::string& name, const std::string& text) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name) << text;
  };
  write("core/ok.cpp", "#include \"core/ok.h\"\n#include \"platform/kw/files.h\"\n#include <vector>\n");
  write("channels/ok.cpp", "#include \"document/operator.h\"\n#include \"render/cache.h\"\n");
  write("viewer/ok.cpp", "#include \"timeline/timeline.h\"\n#include \"display/lut.h\"\n");
  write("app/ok.cpp", "#include \"viewer/view.h\"\n");
  write("plugins/x/ok.cpp", "#include \"app/host_app.h\"\n");
  write("render/bad.cpp", "// a comment\n#include \"render/bad.h\"\n  #  include \"viewer/view.h\"\n");
  write("platform/kw/bad.h", "#include \"core/class_id.h\"\n");

  const std::vector<Violation> violations = CheckTree(root);
  fs::remove_all(root);
  ASSERT_EQ(violations.size(), 2u) << Describe(violations);
  std::set<std::string> found;
  for (const Violation& v : violations) found.insert(v.file + ":" + std::to_string(v.line));
  EXPECT_EQ(found, (std::set<std::string>{"render/bad.cpp:3", "platform/kw/bad.h:1"}));
}

TEST(LayeringTest, FloorRules) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  const Case cases[] = {
      {"core", "platform", true},    {"core", "render", false},     {"render", "core", true},
      {"render", "document", false}, {"channels", "document", true}, {"document", "channels", true},
      {"document", "viewer", false}, {"display", "document", true},  {"display", "viewer", false},
      {"viewer", "tracker", true},   {"palettes", "app", false},     {"app", "tracker", true},
      {"host", "app", true},         {"plugins", "host", false},     {"platform", "core", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MayInclude(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

}  // namespace
