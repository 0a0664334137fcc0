#pragma once

#include <cstdint>
#include <set>
#include <string>

// The files of a numbered image sequence ("shot.0042.exr"), through its sequence name
// ("shot.[####].exr"): the last run of digits in the file name (not in its folder, not in its
// extension) is the frame number, written at least as wide as in the chosen file ("0042" →
// "0100" next) and whole when longer. Files of any width whose sequence name matches belong to
// the run.
class FrameFiles {
 public:
  // Splits `path`; a name without digits is not numbered and stands for itself alone.
  explicit FrameFiles(const std::string& path);

  bool IsNumbered() const { return numbered_; }
  // The number in the name the sequence was made from.
  int64_t GetNumber() const { return number_; }
  // The file of frame `number` (empty below 0); the original path when the name is not
  // numbered.
  std::string PathOf(int64_t number) const;
  // The first and last number of the files of the sequence in its folder (holes allowed);
  // false when none is there.
  bool FindRun(int64_t* first, int64_t* last) const;
  // The numbers whose files (as PathOf names them) are in the folder, from one listing of
  // it: a range may span millions of numbers of which few files exist, and asking the file
  // system about each number would take minutes. Empty when the name is not numbered or the
  // folder cannot be read.
  std::set<int64_t> ListNumbers() const;
  // The sequence name with its folder ("/shots/shot.[####].exr"); empty when not numbered.
  const std::string& GetSequenceName() const { return pattern_; }

 private:
  std::string path_;
  std::string folder_;
  // The sequence name, with its folder and without.
  std::string pattern_;
  std::string patternName_;
  bool numbered_ = false;
  int64_t number_ = 0;
};
