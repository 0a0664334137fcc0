// The include check: reads every source and header of the floor folders the way the
// preprocessor does (comments, line splices, raw strings) and resolves each include the way the
// compiler does, so that no spelling of a path reaches a higher floor unseen.

#include <algorithm>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/layering_check.h"

namespace fs = std::filesystem;

namespace layering {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdent(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Every extension a C or C++ source, header or inline part is written with; lower case.
bool IsSourceExtension(std::string ext) {
  static const std::set<std::string> extensions = {
      ".c",   ".cc",  ".cp",  ".cpp", ".cxx", ".c++", ".cppm", ".ixx", ".h",
      ".hh",  ".hp",  ".hpp", ".hxx", ".h++", ".inl", ".ipp",  ".tpp", ".tcc",
      ".txx", ".inc", ".def", ".i",   ".ii",  ".m",   ".mm",   ".cu",  ".cuh"};
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return extensions.count(ext) != 0;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text with its line splices (backslash, line end) removed, and the line of the original
// text that each remaining character came from.
void RemoveSplices(const std::string& text, std::string& out, std::vector<int>& lines) {
  int line = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      size_t j = i + 1;
      if (j < text.size() && text[j] == '\r') ++j;
      if (j < text.size() && text[j] == '\n') {
        i = j;
        ++line;
        continue;
      }
    }
    out += text[i];
    lines.push_back(line);
    if (text[i] == '\n') ++line;
  }
}

class Scanner {
 public:
  explicit Scanner(const std::string& text) { RemoveSplices(text, t_, lines_); }

  std::vector<IncludeDirective> Run() {
    bool lineStart = true;
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == '\n') {
        lineStart = true;
        ++i_;
      } else if (IsSpace(c)) {
        ++i_;
      } else if (SkipComment()) {
        // A comment is one space: a directive may follow it on its line.
      } else if (c == '#' && lineStart) {
        Directive();
        lineStart = false;
      } else {
        lineStart = false;
        SkipToken();
      }
    }
    return directives_;
  }

 private:
  char At(size_t k) const { return k < t_.size() ? t_[k] : '\0'; }

  bool SkipComment() {
    if (At(i_) != '/') return false;
    if (At(i_ + 1) == '/') {
      while (i_ < t_.size() && t_[i_] != '\n') ++i_;
      return true;
    }
    if (At(i_ + 1) == '*') {
      const size_t end = t_.find("*/", i_ + 2);
      i_ = end == std::string::npos ? t_.size() : end + 2;
      return true;
    }
    return false;
  }

  void SkipQuoted(char quote) {
    ++i_;
    while (i_ < t_.size() && t_[i_] != quote && t_[i_] != '\n') i_ += t_[i_] == '\\' ? 2 : 1;
    if (i_ < t_.size() && t_[i_] == quote) ++i_;
  }

  // At the opening quote of R"delimiter( ... )delimiter".
  void SkipRawString() {
    const size_t open = t_.find('(', i_);
    if (open == std::string::npos) {
      i_ = t_.size();
      return;
    }
    const std::string close = ")" + t_.substr(i_ + 1, open - i_ - 1) + "\"";
    const size_t end = t_.find(close, open);
    i_ = end == std::string::npos ? t_.size() : end + close.size();
  }

  void SkipToken() {
    const char c = t_[i_];
    if (c == '"' || c == '\'') {
      SkipQuoted(c);
    } else if (IsDigit(c) || (c == '.' && IsDigit(At(i_ + 1)))) {
      // A number, digit separators included: 1'000 opens no character literal.
      while (i_ < t_.size()) {
        const char d = t_[i_];
        if ((d == '+' || d == '-') && std::string("eEpP").find(At(i_ - 1)) != std::string::npos) {
          ++i_;
        } else if (IsIdent(d) || d == '.' || d == '\'') {
          ++i_;
        } else {
          break;
        }
      }
    } else if (IsIdent(c)) {
      const size_t start = i_;
      while (i_ < t_.size() && IsIdent(t_[i_])) ++i_;
      const std::string word = t_.substr(start, i_ - start);
      if (At(i_) == '"' &&
          (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
        SkipRawString();
      }
    } else {
      ++i_;
    }
  }

  // Skips blanks and comments on the directive's line.
  void SkipBlanks() {
    while (i_ < t_.size() && (IsSpace(t_[i_]) || SkipComment())) {
      if (IsSpace(t_[i_])) ++i_;
    }
  }

  void Directive() {
    const int line = lines_[i_];
    ++i_;
    SkipBlanks();
    const size_t start = i_;
    while (i_ < t_.size() && IsIdent(t_[i_])) ++i_;
    const std::string word = t_.substr(start, i_ - start);
    if (word == "include" || word == "include_next" || word == "import") {
      SkipBlanks();
      IncludeDirective directive;
      directive.line = line;
      const char open = At(i_);
      if (open == '"' || open == '<') {
        const char close = open == '"' ? '"' : '>';
        const size_t end = t_.find_first_of(std::string(1, close) + "\n", i_ + 1);
        const size_t stop = end == std::string::npos ? t_.size() : end;
        directive.form = open;
        directive.name = t_.substr(i_ + 1, stop - i_ - 1);
        i_ = stop;
      } else {
        // A computed include: whatever the macros make of the rest of the line.
        std::string rest;
        while (i_ < t_.size() && t_[i_] != '\n') {
          if (SkipComment()) {
            rest += ' ';
          } else {
            rest += t_[i_++];
          }
        }
        while (!rest.empty() && IsSpace(rest.back())) rest.pop_back();
        directive.name = rest;
      }
      directives_.push_back(directive);
    }
    // The rest of the line, where a comment may open that runs on past it.
    while (i_ < t_.size() && t_[i_] != '\n') {
      if (!SkipComment()) ++i_;
    }
  }

  std::string t_;
  std::vector<int> lines_;
  size_t i_ = 0;
  std::vector<IncludeDirective> directives_;
};

std::string FirstComponent(const fs::path& relative) {
  return relative.empty() ? std::string() : relative.begin()->string();
}

// `path` relative to `root` when it lies inside it; empty otherwise.
fs::path InsideRoot(const fs::path& path, const fs::path& root) {
  const fs::path relative = path.lexically_normal().lexically_relative(root);
  if (relative.empty() || FirstComponent(relative) == "..") return {};
  return relative;
}

bool HoldsBuildTree(const fs::path& dir) {
  std::error_code ec;
  if (fs::exists(dir / "CMakeCache.txt", ec)) return true;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_directory(ec) && fs::exists(entry.path() / "CMakeCache.txt", ec)) return true;
  }
  return false;
}

bool HoldsSources(const fs::path& dir) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file(ec) && IsSourceExtension(it->path().extension().string())) return true;
  }
  return false;
}

struct Target {
  fs::path relative;  // inside the root; empty for a file outside it (an outside library)
  bool exists = false;
};

// The file an include names, found as the compiler finds it. A name found nowhere is placed
// where it would be if it existed, so that a missing file reaching up is still named.
Target Resolve(const IncludeDirective& directive, const fs::path& fileDir, const fs::path& root,
               const std::vector<fs::path>& searchDirs) {
  std::vector<fs::path> candidates;
  if (directive.form == '"') candidates.push_back(fileDir / directive.name);
  for (const fs::path& dir : searchDirs) candidates.push_back(dir / directive.name);
  std::error_code ec;
  for (const fs::path& candidate : candidates) {
    if (!fs::is_regular_file(candidate, ec)) continue;
    // Through any symbolic link to the file it names.
    const fs::path real = fs::canonical(candidate, ec);
    return {ec ? fs::path() : InsideRoot(real, root), true};
  }
  std::vector<fs::path> guesses;
  if (directive.form == '"') guesses.push_back(fileDir / directive.name);
  guesses.push_back(root / directive.name);
  for (const fs::path& guess : guesses) {
    const fs::path relative = InsideRoot(guess, root);
    if (!relative.empty() && relative.begin() != relative.end() &&
        std::next(relative.begin()) != relative.end() && FloorOf(FirstComponent(relative)))
      return {relative, false};
  }
  return {};
}

}  // namespace

std::vector<IncludeDirective> IncludeDirectives(const std::string& text) {
  return Scanner(text).Run();
}

std::vector<Finding> CheckIncludes(const fs::path& rootPath,
                                   const std::vector<std::string>& includeDirs) {
  std::vector<Finding> findings;
  std::error_code ec;
  const fs::path root = fs::canonical(rootPath, ec);
  if (ec) return {{rootPath.string(), 0, "the source tree cannot be read"}};
  std::vector<fs::path> searchDirs = {root};
  for (const std::string& dir : includeDirs) searchDirs.push_back(root / dir);

  // The floor folders' sources, and every folder of sources the table does not name.
  std::deque<fs::path> queue;
  std::set<fs::path> seen;
  std::vector<fs::path> top;
  for (const auto& entry : fs::directory_iterator(root, ec)) top.push_back(entry.path());
  std::sort(top.begin(), top.end());
  for (const fs::path& path : top) {
    const std::string name = path.filename().string();
    if (name.empty() || name[0] == '.') continue;
    if (fs::is_regular_file(path, ec)) {
      if (IsSourceExtension(path.extension().string()))
        findings.push_back({name, 0, "a source file outside every folder of the floor table"});
      continue;
    }
    if (!fs::is_directory(path, ec) || HoldsBuildTree(path)) continue;
    const std::optional<int> floor = FloorOf(name);
    if (!floor) {
      if (HoldsSources(path))
        findings.push_back(
            {name + "/", 0, "a folder of sources that the floor table does not name"});
      continue;
    }
    if (*floor == 0) continue;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (it->is_regular_file(ec) && IsSourceExtension(it->path().extension().string()))
        files.push_back(fs::canonical(it->path(), ec));
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      if (seen.insert(file).second) queue.push_back(file);
    }
  }

  while (!queue.empty()) {
    const fs::path file = queue.front();
    queue.pop_front();
    const fs::path relative = InsideRoot(file, root);
    if (relative.empty()) continue;
    const std::string from = FirstComponent(relative);
    for (const IncludeDirective& directive : IncludeDirectives(ReadFile(file))) {
      if (directive.form == 0) {
        findings.push_back({relative.string(), directive.line,
                            "computes its include (#include " + directive.name +
                                "): a floor names each file it includes"});
        continue;
      }
      const std::string spelled =
          directive.form == '"' ? "\"" + directive.name + "\"" : "<" + directive.name + ">";
      const Target target = Resolve(directive, file.parent_path(), root, searchDirs);
      if (target.relative.empty()) continue;  // the standard or an outside library
      const std::string to = FirstComponent(target.relative);
      const bool namedFolder =
          FloorOf(to).has_value() && std::next(target.relative.begin()) != target.relative.end();
      if (!namedFolder || !MayInclude(from, to)) {
        std::string why;
        if (!namedFolder) {
          why = "outside every floor folder";
        } else if (*FloorOf(to) == 0) {
          why = to + "/ is outside the floors";
        } else {
          why = from + "/ (floor " + std::to_string(*FloorOf(from)) + ") may not include " + to +
                "/ (floor " + std::to_string(*FloorOf(to)) + ")";
        }
        findings.push_back({relative.string(), directive.line,
                            "includes " + spelled + " (" + target.relative.string() + "): " + why});
      }
      // A file reached by an include is read too, whatever its name ends in.
      if (target.exists && namedFolder && FloorOf(to).value_or(0) != 0) {
        const fs::path real = root / target.relative;
        if (seen.insert(real).second) queue.push_back(real);
      }
    }
  }
  return findings;
}

}  // namespace layering
