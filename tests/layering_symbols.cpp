// The symbol check: what a floor's objects use and what each floor's objects define, read with
// nm. A hand-written declaration reaches a higher floor without any include; its object still
// names the symbol it needs.

#include <cxxabi.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "tests/layering_check.h"

namespace fs = std::filesystem;

namespace layering {
namespace {

std::string Demangle(const std::string& name) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. A name that
  // is not a mangled C++ one, such as the C symbol zp_document_value, gives a nonzero status and
  // comes back unchanged.
  std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so each quote in the text closes the string, adds
  // \' and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The program `nm` names, looked up on PATH when it names no folder; empty when there is none.
std::string FindProgram(const std::string& nm) {
  if (nm.empty()) return {};
  if (nm.find('/') != std::string::npos) return access(nm.c_str(), X_OK) == 0 ? nm : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    // The last entry has no ':' after it, so npos is clamped to the size; start then becomes size
    // + 1 and ends the loop. Empty entries are passed over by the end > start test below.
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + nm;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

struct Object {
  fs::path path;
  std::string source;  // relative to the source root
  std::string folder;
};

// Case matters: nm writes w and v for weak references left undefined, but W and V for weak
// symbols, which count as definitions here.
bool IsUndefined(char type) { return type == 'U' || type == 'w' || type == 'v'; }

}  // namespace

std::vector<ObjectFolder> ParseObjectFolders(const std::string& text) {
  std::vector<ObjectFolder> folders;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('|', start), text.size());
    const std::string entry = text.substr(start, end - start);
    // Splits at the first '=', so the folder's own path may hold more of them. An entry without
    // one is dropped, and "=dir" gives the empty prefix of the source root.
    const size_t equals = entry.find('=');
    if (equals != std::string::npos)
      folders.push_back({entry.substr(0, equals), fs::path(entry.substr(equals + 1))});
    start = end + 1;
  }
  return folders;
}

// Works in two passes: a single nm run over all objects fills the definers and the uses, and only
// then is each use judged, since the object that defines a symbol may be listed after the one that
// uses it.
std::vector<Finding> CheckSymbols(const std::vector<ObjectFolder>& folders,
                                  const fs::path& sourceRoot, const std::string& nmName) {
  const std::string nm = FindProgram(nmName);
  if (nm.empty()) {
    return {{"nm", 0,
             "the program \"" + nmName +
                 "\" is not found: install binutils; the symbol check cannot run without it"}};
  }
  std::vector<Finding> findings;
  std::vector<Object> objects;
  std::error_code ec;
  for (const ObjectFolder& folder : folders) {
    if (!fs::is_directory(folder.dir, ec)) {
      findings.push_back({folder.dir.string(), 0, "no such object folder: is the target built?"});
      continue;
    }
    for (auto it = fs::recursive_directory_iterator(folder.dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (!it->is_regular_file(ec) || it->path().extension() != ".o") continue;
      // "core/timer.cpp.o" was built from "core/timer.cpp"; CMake writes a ".." as "__".
      fs::path source = folder.sourceFolder;
      for (const fs::path& part : it->path().lexically_relative(folder.dir))
        source /= part == "__" ? fs::path("..") : part;
      // Drops only the ".o". With sourceFolder "tests", the object "__/core/timer.cpp.o" gives
      // "tests/../core/timer.cpp", which normalizes to "core/timer.cpp", so its folder is core and
      // not tests.
      source.replace_extension();
      source = source.lexically_normal();
      if (!fs::exists(sourceRoot / source, ec)) continue;  // left over from an earlier build
      const std::string top = source.begin()->string();
      if (!FloorOf(top)) {
        findings.push_back(
            {source.string(), 0, "an object of a folder the floor table does not name"});
        continue;
      }
      objects.push_back({it->path(), source.string(), top});
    }
  }
  if (objects.empty()) {
    findings.push_back({sourceRoot.string(), 0, "no objects to read"});
    return findings;
  }

  // Holds pointers into `objects`, which must not grow from here on. The keys must match the paths
  // nm prints, so the same string goes into the map and the command.
  std::map<std::string, const Object*> byPath;
  // -A puts the file name on each line and -P fixes the field order parsed below. -g keeps to
  // external symbols, so a static function never counts as a definition for another folder.
  std::string command = ShellQuoted(nm) + " -P -A -g -p --";
  for (const Object& object : objects) {
    byPath[object.path.string()] = &object;
    command += " " + ShellQuoted(object.path.string());
  }
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {{"nm", 0, "nm cannot be started"}};

  // symbol -> the folders that define it; each object's undefined symbols.
  std::map<std::string, std::set<std::string>> definers;
  std::vector<std::pair<const Object*, std::string>> uses;
  std::string output;
  // Kept across reads, as a line may be cut by the end of the buffer.
  std::string line;
  char buffer[65536];
  while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) {
    for (size_t k = 0; k < got; ++k) {
      if (buffer[k] != '\n') {
        line += buffer[k];
        continue;
      }
      // "file.o: symbol T value size"
      const size_t colon = line.find(": ");
      // For "a.o: foo T 0 10" the colon is at 3 and the space at 8, so the symbol is the 3
      // characters from 5 and the type is at 9.
      const size_t space = colon == std::string::npos ? colon : line.find(' ', colon + 2);
      const auto object =
          colon == std::string::npos ? byPath.end() : byPath.find(line.substr(0, colon));
      if (object == byPath.end() || space == std::string::npos || space + 1 >= line.size()) {
        // Lines that do not parse, nm's error messages among them through 2>&1, are kept only for
        // the failure report; the limit stops it growing without end.
        if (output.size() < 2000) output += line + "\n";
      } else {
        const std::string symbol = line.substr(colon + 2, space - colon - 2);
        if (IsUndefined(line[space + 1])) {
          uses.emplace_back(object->second, symbol);
        } else {
          definers[symbol].insert(object->second->folder);
        }
      }
      line.clear();
    }
  }
  const int status = pclose(pipe);
  // A failed run may have listed only some symbols, so no verdict is drawn from it. The number is
  // the raw wait status: exit code 1 shows as 256.
  if (status != 0)
    return {{"nm", 0, "nm failed (status " + std::to_string(status) + "):\n" + output}};

  std::set<std::pair<std::string, std::string>> reported;
  for (const auto& [object, symbol] : uses) {
    const auto defined = definers.find(symbol);
    if (defined == definers.end()) continue;  // the standard or an outside library
    const std::set<std::string>& where = defined->second;
    // One permitted definer is enough. An inline function is often emitted in the objects of
    // several folders, the user's own included, and is then no reach upward.
    if (std::any_of(where.begin(), where.end(),
                    [&](const std::string& to) { return MayInclude(object->folder, to); }))
      continue;
    // A source built into several targets has several objects, but each symbol is reported once
    // for it.
    if (!reported.insert({object->source, symbol}).second) continue;
    std::string names;
    for (const std::string& to : where) names += (names.empty() ? "" : ", ") + to + "/";
    findings.push_back(
        {object->source, 0, "uses " + Demangle(symbol) + ", which only " + names + " defines"});
  }
  return findings;
}

}  // namespace layering
