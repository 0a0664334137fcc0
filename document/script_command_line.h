#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "document/chunk_writer.h"
#include "platform/kw/number_text.h"

// One command-script line built word by word: numbers in the C locale, names and user texts
// through the script writer's quoting, so that no text can end the line or start another
// command. Main thread only, like the scripts it feeds.
class ZPScriptCommandLine {
 public:
  explicit ZPScriptCommandLine(const char* command) : text_(command) {}

  ZPScriptCommandLine& Int(int64_t value) {
    text_ += ' ';
    kw::AppendInt(text_, value);
    return *this;
  }
  // "%.Nf".
  ZPScriptCommandLine& Fixed(double value, int precision) {
    text_ += ' ';
    kw::AppendFixed(text_, value, precision);
    return *this;
  }
  ZPScriptCommandLine& Quoted(std::string_view text) {
    text_ += ' ';
    text_ += QuoteScriptStringZP(text);
    return *this;
  }
  // Words and numbers written as the command always has them ("180.0", "on").
  ZPScriptCommandLine& Word(const char* word) {
    text_ += ' ';
    text_ += word;
    return *this;
  }
  const std::string& Get() const { return text_; }

 private:
  std::string text_;
};
