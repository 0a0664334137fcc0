/*
 * Keeps logged problems in arrival order and joins the matching ones into one message. Both
 * LogError forms end in the KWCString one, which drops repeats and raises the flags, while every
 * removal goes through RemoveEntries, which works them out again. The flags therefore agree with
 * the entries after each call.
 */
#include "core/error_log.h"

#include <algorithm>
#include <utility>

#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/assert_fail.h"

namespace {

// Titles of the message window.
constexpr int32_t kWarningTitleID = 6100;
constexpr int32_t kFatalTitleID = 6101;

}  // namespace

std::atomic<uint32_t> ZPErrorLog::_errorIDGenerator{1};

ZPErrorLog::LogEntry::LogEntry(const KWCString& message, ErrorType type, int32_t persistent,
                               uint32_t id)
    : message_(message), type_(type), persistent_(persistent), id_(id) {}

bool ZPErrorLog::LogEntry::operator==(const LogEntry& other) const {
  return message_ == other.message_ && type_ == other.type_ && persistent_ == other.persistent_;
}

// Relaxed order is enough, since only the uniqueness of the number matters and no other data
// depends on it.
uint32_t ZPErrorLog::NextErrorID() {
  // 0 means "no entry" to callers; after 2^32 - 1 ids the counter wraps past it.
  uint32_t id = 0;
  while (id == 0) id = _errorIDGenerator.fetch_add(1, std::memory_order_relaxed);
  return id;
}

uint32_t ZPErrorLog::LogError(const char* text, ErrorType type, int32_t persistent) {
  KW_ASSERT_MSG(text != nullptr, "error log text is null");
  return LogError(KWCString(text), type, persistent);
}

uint32_t ZPErrorLog::LogError(const KWCString& text, ErrorType type, int32_t persistent) {
  KW_ASSERT_MSG(type == kFatalError || type == kError || type == kWarning,
                "error log type outside 1 to 3");
  const uint32_t id = NextErrorID();
  // Persistence is a flag: 1 and 2 must not make two entries of one problem.
  LogEntry entry(text, type, persistent != 0 ? 1 : 0, id);
  // Equality leaves out the id, so a repeat answers the older id and its own is lost: with the
  // counter at 1, logging "a", "a", "b" as errors answers 1, 1, 3.
  for (const LogEntry& existing : entries_) {
    if (existing == entry) return existing.GetErrorID();
  }
  entries_.push_back(std::move(entry));
  if (type == kFatalError) fatal_ = 1;
  if (type == kWarning) warning_ = 1;
  return id;
}

void ZPErrorLog::ShowErrorMessages(ErrorType type) const {
  KWCString text;
  for (const LogEntry& entry : entries_) {
    if (type != kAllTypes && entry.GetErrorType() != type) continue;
    text += "\n- ";
    text += entry.GetMessage();
  }
  // Each match adds at least its "\n- ", so the text is empty only when no entry matched.
  if (text.IsEmpty()) return;
  // Under kAllTypes one fatal entry gives the whole message the fatal title; a filter of kError or
  // kWarning ignores fatal_.
  const bool fatal = type == kFatalError || (type == kAllTypes && fatal_);
  const char* title = GetStringKW(fatal ? kFatalTitleID : kWarningTitleID);
  UserScrollMessageKW(title ? title : "", text.Get());
}

template <class Remove>
void ZPErrorLog::RemoveEntries(Remove remove) {
  // The entries that stay keep their order. The flags restart from 0 because another entry of the
  // same type may remain: clearing one of two warnings leaves warning_ at 1.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), remove), entries_.end());
  fatal_ = 0;
  warning_ = 0;
  for (const LogEntry& entry : entries_) {
    if (entry.GetErrorType() == kFatalError) fatal_ = 1;
    if (entry.GetErrorType() == kWarning) warning_ = 1;
  }
}

void ZPErrorLog::ClearError(uint32_t id) {
  RemoveEntries([id](const LogEntry& entry) { return entry.GetErrorID() == id; });
}

void ZPErrorLog::ClearError(const char* text) {
  if (!text) return;
  ClearError(KWCString(text));
}

void ZPErrorLog::ClearError(const KWCString& text) {
  RemoveEntries([&text](const LogEntry& entry) { return entry.GetMessage() == text; });
}

void ZPErrorLog::ClearLog() {
  RemoveEntries([](const LogEntry& entry) { return entry.IsPersistent() == 0; });
}

void ZPErrorLog::ResetLog() {
  RemoveEntries([](const LogEntry&) { return true; });
}

const ZPErrorLog::LogEntry& ZPErrorLog::GetLogEntry(int32_t i) const {
  KW_ASSERT_MSG(i >= 0 && i < LogCount(), "error log index out of range");
  return entries_[static_cast<size_t>(i)];
}

const KWCString& ZPErrorLog::GetLog(int32_t i) const { return GetLogEntry(i).GetMessage(); }
