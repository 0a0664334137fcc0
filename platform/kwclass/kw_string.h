#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Owned text of the class library.
//
// GetStringBuffer hands out a writable buffer; the text then ends at the first NUL the caller
// left in it. The length is recomputed lazily by the next call that reads the text, so no
// ReleaseBuffer call is needed (ReleaseBuffer exists to make the point explicit and to let a
// buffer be trimmed before the string is shared with another thread). While a buffer is
// outstanding, even the const members update the text, so a string is used by one thread at a
// time, like any other object of the library.
class KWCString {
 public:
  KWCString() = default;
  KWCString(const char* text);  // null gives an empty string
  explicit KWCString(std::string_view text);
  // The text of locale string `id` (GetStringKW), empty when no table has it.
  explicit KWCString(int32_t id);
  KWCString(const KWCString& other);
  KWCString(KWCString&& other) noexcept;
  ~KWCString() = default;

  KWCString& operator=(const KWCString& other);
  KWCString& operator=(KWCString&& other) noexcept;
  KWCString& operator=(const char* text);

  KWCString& operator+=(const KWCString& text);
  KWCString& operator+=(const char* text);
  KWCString& operator+=(char c);

  // Never null; "" when empty.
  const char* Get() const;
  std::string_view View() const;
  size_t Length() const;
  bool IsEmpty() const;
  void Reset();

  // printf-style formatting for user-facing text only; numbers in files and scripts go
  // through platform/kw/number_text.h, which does not depend on the locale.
  KWCString& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Non-zero when equal (not a strcmp-style order); null compares like "".
  int32_t Compare(const char* text) const;
  // The same with ASCII letters folded to one case.
  int32_t CompareNoCase(const char* text) const;

  // A writable buffer of at least n + 1 bytes holding the current text; what the caller leaves
  // up to the first NUL (or the whole buffer when it has none) becomes the text. The buffer is
  // valid until the next call on the string; writes after that call are not seen.
  char* GetStringBuffer(size_t n);
  void ReleaseBuffer() const;

  // The text before the first `c`, the whole text when there is none.
  KWCString LeftOf(char c) const;
  // Cuts the text at the first `c` (which goes too); no change when there is none.
  void TrimAt(char c);

  friend bool operator==(const KWCString& a, const KWCString& b) { return a.View() == b.View(); }
  friend bool operator==(const KWCString& a, const char* b) { return a.Compare(b) != 0; }
  // An order for sorted containers: byte-wise, like strcmp.
  friend bool operator<(const KWCString& a, const KWCString& b) { return a.View() < b.View(); }

 private:
  // Brings text_ back in line after a GetStringBuffer.
  void Sync() const;

  mutable std::string text_;
  mutable bool bufferOut_ = false;
};
