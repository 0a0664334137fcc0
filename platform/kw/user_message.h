#pragma once

#include <cstdint>
#include <string>
#include <vector>

// User messages go to one message sink. Without a user interface the recording sink is in
// place: it keeps every message and answers questions with its default. With a user
// interface, platform/ui installs a sink that shows Qt dialogs.

class KWMessageSink {
 public:
  virtual ~KWMessageSink() = default;
  // A message the user acknowledges.
  virtual void Message(const std::string& text) = 0;
  // A long text in a scrolling window.
  virtual void ScrollMessage(const std::string& title, const std::string& text) = 0;
  // A yes/no question: 1 for yes, 0 for no.
  virtual int32_t Ask(const std::string& text) = 0;
};

// The sink in place when nothing else is installed.
class KWRecordingSink : public KWMessageSink {
 public:
  enum class Kind { kMessage, kScroll, kAsk };
  struct Entry {
    Kind kind;
    std::string title;
    std::string text;
  };

  void Message(const std::string& text) override;
  void ScrollMessage(const std::string& title, const std::string& text) override;
  int32_t Ask(const std::string& text) override;

  // A copy: other threads may record while the caller reads.
  std::vector<Entry> Entries() const;
  void Clear();
  // The answer given to every question (0 = no unless set).
  void SetDefaultAnswer(int32_t answer);

 private:
  std::vector<Entry> entries_;
  int32_t defaultAnswer_ = 0;
};

// Installs `sink` (not owned); null reinstalls the recording sink. Answers the previous sink.
KWMessageSink* SetMessageSinkKW(KWMessageSink* sink);
KWMessageSink* GetMessageSinkKW();
// The process's recording sink (the one in place when nothing else is installed).
KWRecordingSink* GetRecordingSinkKW();

// A message from a numbered string or a text, formatted printf-style with the arguments.
void UserMessageKW(int32_t id, ...);
void UserMessageKW(const char* format, ...);
// A long text in a scrolling window under a title.
void UserScrollMessageKW(const char* title, const char* text);
// A question from a numbered string or a text; 1 for yes.
int32_t AskUserKW(int32_t id, ...);
int32_t AskUserKW(const char* format, ...);
