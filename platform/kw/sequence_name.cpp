#include "platform/kw/sequence_name.h"

#include "platform/kw/ascii.h"

namespace {

struct Span {
  size_t begin = 0;
  size_t end = 0;
};

size_t NameStart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

bool AllDigits(std::string_view text) {
  for (char c : text)
    if (!kw::IsDigitASCII(static_cast<unsigned char>(c))) return false;
  return true;
}

// Where the extension starts (its dot), or the end of the path when there is none. A leading
// dot is no extension, and neither is an all-digit tail: that is the frame number.
size_t ExtensionStart(std::string_view path, size_t nameStart) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot <= nameStart) return path.size();
  const std::string_view tail = path.substr(dot + 1);
  if (tail.empty() || AllDigits(tail)) return path.size();
  return dot;
}

// The last run of digits in [from, to).
bool LastDigitRun(std::string_view path, size_t from, size_t to, Span* run) {
  size_t end = to;
  while (end > from && !kw::IsDigitASCII(static_cast<unsigned char>(path[end - 1]))) --end;
  size_t begin = end;
  while (begin > from && kw::IsDigitASCII(static_cast<unsigned char>(path[begin - 1]))) --begin;
  if (begin == end) return false;
  *run = {begin, end};
  return true;
}

// The '[' to ']' pattern in the file name: the last one, so a '[' in the name's text stays text.
bool PatternRun(std::string_view path, Span* run) {
  const size_t nameStart = NameStart(path);
  for (size_t open = path.size(); open > nameStart;) {
    open = path.rfind('[', open - 1);
    if (open == std::string_view::npos || open < nameStart) return false;
    size_t close = open + 1;
    while (close < path.size() && path[close] == '#') ++close;
    if (close > open + 1 && close < path.size() && path[close] == ']') {
      *run = {open, close + 1};
      return true;
    }
  }
  return false;
}

std::string Pattern(size_t width) { return '[' + std::string(width, '#') + ']'; }

}  // namespace

bool FileNameToSequenceNameKW(std::string_view fileName, std::string& sequenceName,
                              bool forOutput) {
  // A name that already holds a pattern is a sequence name, not a file of one.
  if (IsSequenceKW(fileName)) return false;
  const size_t nameStart = NameStart(fileName);
  const size_t extension = ExtensionStart(fileName, nameStart);
  Span run;
  const bool numbered = LastDigitRun(fileName, nameStart, extension, &run);
  // An output's frame is only a number set apart as the numbered files are ("shot.0001.tif");
  // other digits belong to the name ("Composite(2).png"), which gets a pattern of its own.
  const bool marked = numbered && run.end == extension &&
                      (run.begin == nameStart || fileName[run.begin - 1] == '.');
  if (!numbered || (forOutput && !marked)) {
    if (!forOutput || extension == nameStart) return false;
    sequenceName = std::string(fileName.substr(0, extension)) + '.' + Pattern(4) +
                   std::string(fileName.substr(extension));
    return true;
  }
  if (run.end - run.begin > static_cast<size_t>(kMaxSequenceDigitsKW)) return false;
  sequenceName = std::string(fileName.substr(0, run.begin)) + Pattern(run.end - run.begin) +
                 std::string(fileName.substr(run.end));
  return true;
}

bool IsSequenceKW(std::string_view name) {
  Span run;
  return PatternRun(name, &run);
}

bool SequenceNumberToNameValidateKW(std::string_view sequenceName, int64_t number,
                                    std::string& fileName) {
  Span run;
  if (number < 0 || !PatternRun(sequenceName, &run)) return false;
  std::string digits = std::to_string(number);  // integers only: no locale involved
  const size_t width = run.end - run.begin - 2;
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  fileName = std::string(sequenceName.substr(0, run.begin)) + digits +
             std::string(sequenceName.substr(run.end));
  return true;
}

bool SequenceNamesMatchKW(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] != b[j]) return false;
    const bool open = a[i] == '[';
    ++i;
    ++j;
    if (!open) continue;
    while (i < a.size() && a[i] == '#') ++i;
    while (j < b.size() && b[j] == '#') ++j;
  }
  return i == a.size() && j == b.size();
}

bool SequenceFileNumberKW(std::string_view sequenceName, std::string_view fileName,
                          int64_t* number) {
  std::string name;
  if (!FileNameToSequenceNameKW(fileName, name) || !SequenceNamesMatchKW(sequenceName, name))
    return false;
  const size_t nameStart = NameStart(fileName);
  Span run;
  LastDigitRun(fileName, nameStart, ExtensionStart(fileName, nameStart), &run);
  int64_t value = 0;
  for (size_t k = run.begin; k < run.end; ++k) value = value * 10 + (fileName[k] - '0');
  *number = value;
  return true;
}
