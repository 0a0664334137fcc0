#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/kwclass/kw_string.h"

// Collects the problems a long operation meets (opening a workspace, loading a script) and
// shows them once, at the end, as one scrolling message. Entries keep their arrival order;
// repeats are dropped; the log remembers whether anything fatal or any warning was logged.
//
// A log is used on the main thread; only the id counter is shared by all logs.
class ZPErrorLog {
 public:
  enum ErrorType : int32_t {
    kAllTypes = 0,    // only as a filter
    kFatalError = 1,  // sets the fatal flag
    kError = 2,       // error or notice; sets no flag
    kWarning = 3,     // sets the warning flag
  };

  class LogEntry {
   public:
    LogEntry(const KWCString& message, ErrorType type, int32_t persistent, uint32_t id);
    LogEntry(const LogEntry&) = default;
    LogEntry& operator=(const LogEntry&) = default;
    // Moved, not copied, into the log and when the log grows.
    LogEntry(LogEntry&&) noexcept = default;
    LogEntry& operator=(LogEntry&&) noexcept = default;
    virtual ~LogEntry() = default;

    const KWCString& GetMessage() const { return message_; }
    ErrorType GetErrorType() const { return type_; }
    int32_t IsPersistent() const { return persistent_; }
    uint32_t GetErrorID() const { return id_; }

    // Message, type and persistence; the id does not take part.
    bool operator==(const LogEntry& other) const;

   private:
    KWCString message_;
    ErrorType type_;
    int32_t persistent_;
    uint32_t id_;
  };

  ZPErrorLog() = default;
  // Copies carry the entries with their ids, and both flags.
  ZPErrorLog(const ZPErrorLog&) = default;
  ZPErrorLog& operator=(const ZPErrorLog&) = default;
  virtual ~ZPErrorLog() = default;

  // Appends `text` unless an entry with the same text, type and persistence is there, and
  // answers the entry's id. Every call takes a new id, a repeat too, so ids are unique and
  // never 0. A null text or a type outside 1 to 3 breaks an invariant (KWAssertFail).
  // A persistent entry survives ClearLog.
  uint32_t LogError(const char* text, ErrorType type, int32_t persistent);
  uint32_t LogError(const KWCString& text, ErrorType type, int32_t persistent);

  // Shows the entries of `type` (kAllTypes: all), oldest first, as one scrolling message
  // through UserScrollMessageKW; nothing when none matches. The log is not changed.
  void ShowErrorMessages(ErrorType type) const;

  // Each removes the entries that match and recomputes both flags from those that stay.
  void ClearError(uint32_t id);
  // Every entry with this text, whatever its type; null matches none.
  void ClearError(const char* text);
  void ClearError(const KWCString& text);
  // Every entry that is not persistent.
  void ClearLog();
  // Every entry, persistent ones too.
  void ResetLog();

  int32_t LogCount() const { return static_cast<int32_t>(entries_.size()); }
  // The message of the i-th entry from the oldest; i outside 0 to LogCount() - 1 breaks an
  // invariant (KWAssertFail).
  const KWCString& GetLog(int32_t i) const;
  const LogEntry& GetLogEntry(int32_t i) const;

  int32_t AnyFatalError() const { return fatal_; }
  int32_t AnyWarning() const { return warning_; }

 private:
  template <class Remove>
  void RemoveEntries(Remove remove);
  static uint32_t NextErrorID();

  // One counter for every log of the process (and of its plug-ins), from 1.
  static std::atomic<uint32_t> _errorIDGenerator;

  // Every workspace holds logs that stay empty unless a load goes wrong: a vector costs
  // nothing until the first entry, where a deque allocates as it is made.
  std::vector<LogEntry> entries_;
  int32_t fatal_ = 0;
  int32_t warning_ = 0;
};
