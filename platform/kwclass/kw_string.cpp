/*
 * Keeps owned text whose stored length may lag behind while a raw buffer is handed out.
 * GetStringBuffer enlarges the text and sets bufferOut_; the next call that needs the text goes
 * through Sync, which cuts it at the first NUL and clears the flag. Copy and move assignment and
 * Reset discard the old text, so they clear the flag without measuring.
 */
#include "platform/kwclass/kw_string.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/kw/ascii.h"
#include "platform/kw/strings.h"

namespace {

std::string_view ViewOf(const char* text) {
  return text ? std::string_view(text) : std::string_view();
}

}  // namespace

KWCString::KWCString(const char* text) : text_(ViewOf(text)) {}

KWCString::KWCString(std::string_view text) : text_(text) {}

KWCString::KWCString(int32_t id) : text_(ViewOf(GetStringKW(id))) {}

KWCString::KWCString(const KWCString& other) : text_(other.View()) {}

KWCString::KWCString(KWCString&& other) noexcept {
  // Settles the source's length first; otherwise the padding behind its first NUL would move along
  // as text.
  other.Sync();
  text_ = std::move(other.text_);
  other.text_.clear();
}

KWCString& KWCString::operator=(const KWCString& other) {
  if (this == &other) return *this;
  // The flag must go with the old text: left set, it would make the next Sync cut the new text at
  // any NUL inside it.
  bufferOut_ = false;
  text_.assign(other.View());
  return *this;
}

KWCString& KWCString::operator=(KWCString&& other) noexcept {
  if (this == &other) return *this;
  other.Sync();
  bufferOut_ = false;
  text_ = std::move(other.text_);
  other.text_.clear();
  return *this;
}

KWCString& KWCString::operator=(const char* text) {
  // The text may point into this string's own buffer; assign copes with that.
  Sync();
  text_.assign(ViewOf(text));
  return *this;
}

KWCString& KWCString::operator+=(const KWCString& text) {
  Sync();
  text_.append(text.View());
  return *this;
}

KWCString& KWCString::operator+=(const char* text) {
  Sync();
  text_.append(ViewOf(text));
  return *this;
}

KWCString& KWCString::operator+=(char c) {
  Sync();
  text_.push_back(c);
  return *this;
}

const char* KWCString::Get() const {
  Sync();
  return text_.c_str();
}

std::string_view KWCString::View() const {
  Sync();
  return text_;
}

size_t KWCString::Length() const { return View().size(); }

bool KWCString::IsEmpty() const { return View().empty(); }

void KWCString::Reset() {
  bufferOut_ = false;
  text_.clear();
}

KWCString& KWCString::Format(const char* format, ...) {
  Sync();
  std::string result;
  if (format) {
    va_list args;
    va_start(args, format);
    // vsnprintf uses up the argument list it is given, so the measuring pass takes a copy and the
    // writing pass the original.
    va_list measure;
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // On an empty result or a formatting error (negative) `result` stays empty, and so the string
    // becomes empty.
    if (needed > 0) {
      result.resize(static_cast<size_t>(needed));
      std::vsnprintf(result.data(), result.size() + 1, format, args);
    }
    va_end(args);
  }
  // Formatting from the string's own text (Format("%s", s.Get())) must read it before it goes.
  text_ = std::move(result);
  return *this;
}

int32_t KWCString::Compare(const char* text) const { return View() == ViewOf(text) ? 1 : 0; }

int32_t KWCString::CompareNoCase(const char* text) const {
  return kw::EqualsNoCaseASCII(View(), ViewOf(text)) ? 1 : 0;
}

// With "abc" and n = 10 the text grows to 11 bytes, the last 8 of them NUL; if nothing is written,
// Sync measures 3 again.
char* KWCString::GetStringBuffer(size_t n) {
  Sync();
  // One byte more than the caller may fill, so a terminating NUL always fits; the bytes past
  // the current text are NUL, so an untouched buffer leaves the text as it was.
  text_.resize((text_.size() > n ? text_.size() : n) + 1);
  bufferOut_ = true;
  return text_.data();
}

void KWCString::ReleaseBuffer() const { Sync(); }

KWCString KWCString::LeftOf(char c) const {
  const std::string_view text = View();
  // Without a match find answers npos, which substr clamps to the whole text.
  return KWCString(text.substr(0, text.find(c)));
}

void KWCString::TrimAt(char c) {
  Sync();
  const size_t at = text_.find(c);
  if (at != std::string::npos) text_.resize(at);
}

void KWCString::Sync() const {
  if (!bufferOut_) return;
  bufferOut_ = false;
  // The scan is bounded by the buffer's size, so a buffer filled without a NUL keeps its full
  // length.
  text_.resize(strnlen(text_.data(), text_.size()));
}
