// The floor guard: the table of source folders and their floors, the include check over a
// source tree and the symbol check over built objects.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace layering {

// A folder of the table: its floor, or 0 for code outside the floors (tests, benchmarks, fuzz
// targets), which stands on everything and which no floor may include.
std::optional<int> FloorOf(const std::string& folder);

// Whether code in folder `from` may include (or use a symbol of) folder `to`. False for any
// folder the table does not name and for the folders outside the floors.
bool MayInclude(const std::string& from, const std::string& to);

// A fault the checks found: `where` is a path relative to the checked tree (a folder ends in
// '/'), `line` is 0 where no line applies.
struct Finding {
  std::string where;
  int line = 0;
  std::string what;

  std::string Key() const { return line ? where + ":" + std::to_string(line) : where; }
};

std::string Describe(const std::vector<Finding>& findings);

// One `#include` (or `#include_next`, `#import`) directive as the preprocessor sees it after
// comments and line splices are gone. `form` is '"' or '<', or 0 for a computed include, whose
// `name` is the directive's text.
struct IncludeDirective {
  int line = 0;
  char form = 0;
  std::string name;
};

std::vector<IncludeDirective> IncludeDirectives(const std::string& text);

// Every include of the floor folders under `root` that the table does not allow, every computed
// include there, and every folder of sources the table does not name. Includes resolve as the
// compiler resolves them: a quoted name against the including file's folder first, then both
// forms against `root` and `includeDirs` (relative to `root`). Folders under `root` that hold a
// build tree (a CMakeCache.txt) are left out.
std::vector<Finding> CheckIncludes(const std::filesystem::path& root,
                                   const std::vector<std::string>& includeDirs);

// The objects of one target: `dir` is its CMake object folder, whose object paths mirror the
// sources' paths relative to `sourceFolder` (a folder of the source tree, "" for its root).
struct ObjectFolder {
  std::string sourceFolder;
  std::filesystem::path dir;
};

// Reads "prefix=dir|prefix=dir|..." as the build passes it.
std::vector<ObjectFolder> ParseObjectFolders(const std::string& text);

// Every object under `objects` that uses a symbol which only folders it may not include
// define. Objects whose source is gone from `sourceRoot` (left over from an earlier build) are
// skipped. `nm` names the nm program; a missing nm or object folder is a finding, never a pass.
std::vector<Finding> CheckSymbols(const std::vector<ObjectFolder>& objects,
                                  const std::filesystem::path& sourceRoot, const std::string& nm);

}  // namespace layering
