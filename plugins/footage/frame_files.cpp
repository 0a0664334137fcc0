#include "plugins/footage/frame_files.h"

#include <filesystem>
#include <system_error>

#include "platform/kw/number_text.h"

namespace {

// Frame numbers stay well inside 32 bits: the operator counts frames in int32_t.
constexpr int32_t kMaxDigits = 9;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

FrameFiles::FrameFiles(const std::string& path) : path_(path) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  folder_ = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  if (folder_.empty()) folder_ = "/";

  // The digits nearest the end of the name, before its extension when they are not in it.
  size_t end = path.size();
  while (end > nameStart && !IsDigit(path[end - 1])) --end;
  size_t begin = end;
  while (begin > nameStart && IsDigit(path[begin - 1])) --begin;
  if (begin == end || end - begin > static_cast<size_t>(kMaxDigits)) return;

  head_ = path.substr(0, begin);
  prefix_ = path.substr(nameStart, begin - nameStart);
  suffix_ = path.substr(end);
  digits_ = static_cast<int32_t>(end - begin);
  fixedWidth_ = path[begin] == '0' && digits_ > 1;
  int64_t number = 0;
  for (size_t i = begin; i < end; ++i) number = number * 10 + (path[i] - '0');
  number_ = number;
  numbered_ = true;
}

std::string FrameFiles::PathOf(int64_t number) const {
  if (!numbered_) return path_;
  if (number < 0) return std::string();
  std::string digits = kw::FormatInt(number);
  if (fixedWidth_ && digits.size() < static_cast<size_t>(digits_))
    digits.insert(0, static_cast<size_t>(digits_) - digits.size(), '0');
  return head_ + digits + suffix_;
}

bool FrameFiles::MatchNumber(const std::string& name, int64_t* number) const {
  if (name.size() <= prefix_.size() + suffix_.size()) return false;
  if (name.compare(0, prefix_.size(), prefix_) != 0) return false;
  if (name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) != 0) return false;
  const std::string digits =
      name.substr(prefix_.size(), name.size() - prefix_.size() - suffix_.size());
  if (digits.empty() || digits.size() > static_cast<size_t>(kMaxDigits)) return false;
  for (char c : digits)
    if (!IsDigit(c)) return false;
  // Fixed-width names have exactly that width; free-width ones no padding.
  if (fixedWidth_ ? digits.size() < static_cast<size_t>(digits_)
                  : digits.size() > 1 && digits[0] == '0')
    return false;
  int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  *number = value;
  return true;
}

bool FrameFiles::FindRun(int64_t* first, int64_t* last) const {
  if (!numbered_) return false;
  std::error_code error;
  std::filesystem::directory_iterator it(folder_, error);
  bool found = false;
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    int64_t number = 0;
    if (!MatchNumber(it->path().filename().native(), &number)) continue;
    if (!found || number < *first) *first = number;
    if (!found || number > *last) *last = number;
    found = true;
  }
  return found;
}
