#pragma once

#include <cstdint>
#include <string>

// The files of a numbered image sequence ("shot.0042.exr"): the last run of digits in the
// file name (not in its folder) is the frame number. A run with a leading zero has a fixed
// width ("0042" → 4 digits, "0100" next); one without is written without padding ("42",
// "100").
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

 private:
  bool MatchNumber(const std::string& name, int64_t* number) const;

  std::string path_;
  std::string folder_;
  // Everything before the digits, folder included.
  std::string head_;
  // The file name's part before the digits.
  std::string prefix_;
  std::string suffix_;
  int32_t digits_ = 0;
  bool fixedWidth_ = false;
  bool numbered_ = false;
  int64_t number_ = 0;
};
