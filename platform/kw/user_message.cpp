#include "platform/kw/user_message.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"

namespace {

// Messages come from any thread. gSinkMutex guards the installed sink pointer only: a sink
// that shows a modal dialog is called without it, so a message raised while the dialog runs
// does not deadlock. gRecordMutex guards the entries of every recording sink.
std::mutex gSinkMutex;
std::mutex gRecordMutex;
KWMessageSink* gSink = nullptr;

KWMessageSink* CurrentSink() {
  std::lock_guard lock(gSinkMutex);
  return gSink != nullptr ? gSink : GetRecordingSinkKW();
}

// User-facing text: the locale's number forms are what the user expects here.
std::string FormatV(const char* format, va_list args) {
  if (format == nullptr)
    return std::string();
  va_list sizing;
  va_copy(sizing, args);
  const int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  if (length <= 0)
    return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

// A numbered string that is missing still tells the user which message was meant.
std::string FormatNumberedV(int32_t id, va_list args) {
  if (const char* format = GetStringKW(id))
    return FormatV(format, args);
  return "String " + kw::FormatInt(id);
}

} // namespace

void KWRecordingSink::Message(const std::string& text) {
  std::lock_guard lock(gRecordMutex);
  entries_.push_back({Kind::kMessage, std::string(), text});
}

void KWRecordingSink::ScrollMessage(const std::string& title, const std::string& text) {
  std::lock_guard lock(gRecordMutex);
  entries_.push_back({Kind::kScroll, title, text});
}

int32_t KWRecordingSink::Ask(const std::string& text) {
  std::lock_guard lock(gRecordMutex);
  entries_.push_back({Kind::kAsk, std::string(), text});
  return defaultAnswer_;
}

int32_t KWRecordingSink::Choose(const KWChoiceQuestion& question) {
  std::lock_guard lock(gRecordMutex);
  entries_.push_back({Kind::kChoice, question.title, question.text});
  if (defaultChoice_ == kKWChoiceCancel && question.cancel.empty())
    return kKWChoiceNo;
  return defaultChoice_;
}

std::vector<KWRecordingSink::Entry> KWRecordingSink::Entries() const {
  std::lock_guard lock(gRecordMutex);
  return entries_;
}

void KWRecordingSink::Clear() {
  std::lock_guard lock(gRecordMutex);
  entries_.clear();
}

void KWRecordingSink::SetDefaultAnswer(int32_t answer) {
  std::lock_guard lock(gRecordMutex);
  defaultAnswer_ = answer;
}

void KWRecordingSink::SetDefaultChoice(int32_t choice) {
  std::lock_guard lock(gRecordMutex);
  defaultChoice_ = choice;
}

int32_t KWMessageSink::Choose(const KWChoiceQuestion& question) {
  if (!question.cancel.empty())
    return kKWChoiceCancel;
  return Ask(question.text) ? kKWChoiceYes : kKWChoiceNo;
}

KWMessageSink* SetMessageSinkKW(KWMessageSink* sink) {
  std::lock_guard lock(gSinkMutex);
  KWMessageSink* previous = gSink != nullptr ? gSink : GetRecordingSinkKW();
  gSink = sink;
  return previous;
}

KWMessageSink* GetMessageSinkKW() { return CurrentSink(); }

KWRecordingSink* GetRecordingSinkKW() {
  static KWRecordingSink sink;
  return &sink;
}

void UserMessageKW(int32_t id, ...) {
  va_list args;
  va_start(args, id);
  const std::string text = FormatNumberedV(id, args);
  va_end(args);
  CurrentSink()->Message(text);
}

void UserMessageKW(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatV(format, args);
  va_end(args);
  CurrentSink()->Message(text);
}

void UserScrollMessageKW(const char* title, const char* text) {
  CurrentSink()->ScrollMessage(title != nullptr ? title : "", text != nullptr ? text : "");
}

int32_t AskUserKW(int32_t id, ...) {
  va_list args;
  va_start(args, id);
  const std::string text = FormatNumberedV(id, args);
  va_end(args);
  return CurrentSink()->Ask(text);
}

int32_t AskUserKW(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatV(format, args);
  va_end(args);
  return CurrentSink()->Ask(text);
}

int32_t AskUserChoiceKW(const KWChoiceQuestion& question) {
  const int32_t answer = CurrentSink()->Choose(question);
  // A sink's stray answer must not be taken for a yes.
  if (answer == kKWChoiceYes || answer == kKWChoiceNo)
    return answer;
  return question.cancel.empty() ? kKWChoiceNo : kKWChoiceCancel;
}
