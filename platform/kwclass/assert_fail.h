#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Thrown when an internal invariant breaks (a programming error, never bad input). The engine
// never catches it: it ends the process with the place of the failed check, which is what the
// developer needs. Tests catch it to prove a check is there. Only the interactive application
// takes it, at the boundaries where the platform hands control to the system
// (platform/kw/boundary.h), so that a person's work outlives the error.
class KWAssertFail : public std::logic_error {
 public:
  KWAssertFail(const char* file, int32_t line, const char* message)
      : std::logic_error(Describe(file, line, message)),
        file_(file ? file : ""),
        line_(line),
        message_(message ? message : "") {}

  const std::string& File() const { return file_; }
  int32_t Line() const { return line_; }
  const std::string& Message() const { return message_; }

 private:
  static std::string Describe(const char* file, int32_t line, const char* message) {
    std::string text = "assertion failed: ";
    text += message ? message : "";
    text += " (";
    text += file ? file : "?";
    text += ':';
    text += std::to_string(line);
    text += ')';
    return text;
  }

  std::string file_;
  int32_t line_;
  std::string message_;
};

// Always on, also in release builds: a broken invariant must not run on into corrupt state.
#define KW_ASSERT(cond)                                         \
  do {                                                          \
    if (!(cond)) throw KWAssertFail(__FILE__, __LINE__, #cond); \
  } while (0)

// The same with a message of the caller's choice in place of the condition's text.
#define KW_ASSERT_MSG(cond, message)                              \
  do {                                                            \
    if (!(cond)) throw KWAssertFail(__FILE__, __LINE__, message); \
  } while (0)
