/*
 * Splits a path once into a folder and a sequence pattern, then converts both ways between frame
 * numbers and file names. The constructor sets all the state; the const methods only read it, and
 * the two that search the folder list it anew on every call.
 */
#include "plugins/footage/frame_files.h"

#include <filesystem>
#include <system_error>

#include "platform/kw/path.h"
#include "platform/kw/sequence_name.h"

FrameFiles::FrameFiles(const std::string& path) : path_(path) {
  const size_t slash = path.rfind('/');
  // "a.png" gives ".", and "/a.png" gives "/" where a plain cut would leave an empty folder name.
  folder_ = slash == std::string::npos ? std::string(".")
            : slash == 0               ? std::string("/")
                                       : path.substr(0, slash);
  std::string pattern;
  if (!FileNameToSequenceNameKW(path, pattern)) return;
  int64_t number = 0;
  const std::string patternName = kw::FileNameOf(pattern);
  if (!SequenceFileNumberKW(patternName, kw::FileNameOf(path), &number)) return;
  // Members are set only after both conversions succeed, so an unnumbered path keeps an empty
  // pattern_.
  pattern_ = std::move(pattern);
  patternName_ = patternName;
  number_ = number;
  numbered_ = true;
}

std::string FrameFiles::PathOf(int64_t number) const {
  if (!numbered_) return path_;
  std::string file;
  if (!SequenceNumberToNameValidateKW(pattern_, number, file)) return std::string();
  return file;
}

// Leaves both outputs untouched when nothing matches. A listing that breaks off still answers with
// what was found so far.
bool FrameFiles::FindRun(int64_t* first, int64_t* last) const {
  if (!numbered_) return false;
  std::error_code error;
  std::filesystem::directory_iterator it(folder_, error);
  bool found = false;
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    int64_t number = 0;
    if (!SequenceFileNumberKW(patternName_, it->path().filename().native(), &number)) continue;
    if (!found || number < *first) *first = number;
    if (!found || number > *last) *last = number;
    found = true;
  }
  return found;
}

std::set<int64_t> FrameFiles::ListNumbers() const {
  std::set<int64_t> numbers;
  if (!numbered_) return numbers;
  std::error_code error;
  std::filesystem::directory_iterator it(folder_, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().native();
    int64_t number = 0;
    // With an error code, an entry that cannot be examined is skipped instead of throwing.
    std::error_code kind;
    // "shot.042.png" is of the run, but frame 42 reads "shot.0042.png".
    if (SequenceFileNumberKW(patternName_, name, &number) &&
        kw::FileNameOf(PathOf(number)) == name && it->is_regular_file(kind))
      numbers.insert(number);
  }
  return numbers;
}
