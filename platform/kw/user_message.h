#pragma once

#include <cstdint>
#include <string>
#include <vector>

// User messages go to one message sink. Without a user interface the recording sink is in
// place: it keeps every message and answers questions with its default. With a user
// interface, platform/ui installs a sink that shows Qt dialogs.

// The answers of a three-way question (AskUserChoiceKW).
inline constexpr int32_t kKWChoiceNo = 0;
inline constexpr int32_t kKWChoiceYes = 1;
inline constexpr int32_t kKWChoiceCancel = 2;

// A question with three answers, such as Save / Don't Save / Cancel. The buttons carry the
// texts given; Escape and closing the question's window mean Cancel. Without `cancel` the
// question has no Cancel button and must be answered yes or no; without `no` it is answered
// yes or Cancel.
struct KWChoiceQuestion {
  std::string title;
  std::string text;
  std::string yes;
  std::string no;
  std::string cancel;
};

class KWMessageSink {
 public:
  virtual ~KWMessageSink() = default;
  // A message the user acknowledges.
  virtual void Message(const std::string& text) = 0;
  // A long text in a scrolling window.
  virtual void ScrollMessage(const std::string& title, const std::string& text) = 0;
  // A yes/no question: 1 for yes, 0 for no.
  virtual int32_t Ask(const std::string& text) = 0;
  // A three-way question: kKWChoiceYes, kKWChoiceNo or kKWChoiceCancel (never without a Cancel
  // button). A sink that cannot ask it answers Cancel where it may, else its yes/no answer.
  virtual int32_t Choose(const KWChoiceQuestion& question);
};

// The sink in place when nothing else is installed.
class KWRecordingSink : public KWMessageSink {
 public:
  enum class Kind { kMessage, kScroll, kAsk, kChoice };
  struct Entry {
    Kind kind;
    std::string title;
    std::string text;
  };

  void Message(const std::string& text) override;
  void ScrollMessage(const std::string& title, const std::string& text) override;
  int32_t Ask(const std::string& text) override;
  int32_t Choose(const KWChoiceQuestion& question) override;

  // A copy: other threads may record while the caller reads.
  std::vector<Entry> Entries() const;
  void Clear();
  // The answer given to every question (0 = no unless set).
  void SetDefaultAnswer(int32_t answer);
  // The answer given to every three-way question (kKWChoiceCancel unless set, so that nothing
  // is lost without a person); a question without Cancel gets kKWChoiceNo instead.
  void SetDefaultChoice(int32_t choice);

 private:
  std::vector<Entry> entries_;
  int32_t defaultAnswer_ = 0;
  int32_t defaultChoice_ = kKWChoiceCancel;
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
// A three-way question: kKWChoiceYes, kKWChoiceNo or kKWChoiceCancel.
int32_t AskUserChoiceKW(const KWChoiceQuestion& question);
