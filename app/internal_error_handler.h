#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/notification_manager.h"
#include "platform/kw/boundary.h"

class ZPErrorLog;
class ZPUndoManager;

// What the interactive application does when the work at one of the platform's boundaries
// (platform/kw/boundary.h) breaks off: an internal check that fails, memory that cannot be had,
// any other exception. The user's work must outlive it.
//
// A command the user asked for is abandoned as if it had not run: the undo items it recorded
// are undone and dropped, the entries it let go are back, the sequences it opened are closed,
// and notifications it suspended are resumed. Work of the system's own (a tick, a render, a
// window's update) stops where it is; sequences it left open are closed. Every failure goes to
// the application's error log (which keeps one entry of a repeated text) and, once a place, to
// standard error; the user is told in a message that names the command and the place (or, for
// a shortage of memory, says so) and asks to save.
//
// Told once: a place is told the first time it fails and never again in the session (the same
// check failing on every tick or redraw, or the user trying the same command again, adds
// nothing the first message did not say), and nothing more is told while the message is up
// (what fails while it shows follows from the first failure; it is told when it fails again
// later on its own). A failure without a place in the source (std::bad_alloc) is one place
// per command it stops: the same words from another command are news to the user. The log
// has them all.
//
// Main thread only, as the boundaries are.
class ZPInternalErrorHandler : public KWBoundaryHandler {
 public:
  ZPInternalErrorHandler(ZPUndoManager* undo, ZPNotificationManager& notifier, ZPErrorLog& log);
  ZPInternalErrorHandler(const ZPInternalErrorHandler&) = delete;
  ZPInternalErrorHandler& operator=(const ZPInternalErrorHandler&) = delete;
  ~ZPInternalErrorHandler() override = default;

  uint64_t EnterBoundary(KWBoundaryKind kind) override;
  void LeaveBoundary(uint64_t mark) override;
  void BoundaryFailed(uint64_t mark, const KWBoundaryFailure& failure,
                      const std::string& command) override;

  // The text told and logged: the string table's message for the failure's kind with the
  // command and the place.
  static std::string MessageText(const std::string& command, const KWBoundaryFailure& failure);
  // The failures taken so far (tests hold the running application to none).
  int32_t GetFailureCount() const { return failures_; }

 private:
  static constexpr size_t kNoUndoMark = static_cast<size_t>(-1);
  struct Boundary {
    KWBoundaryKind kind = kKWBoundaryCommand;
    // The undo manager's mark of a command; kNoUndoMark for the system's own work.
    size_t undoMark = kNoUndoMark;
    int32_t sequenceDepth = 0;
    ZPNotificationManager::SuspendState notifications;
  };

  // Releases the undo marks of the boundaries from `index` on and forgets them.
  void Forget(size_t index);
  void PutBack(const Boundary& boundary);
  // Logs a failure met while handling one (the failure being handled, inside a catch block).
  void LogFailureOf(const char* work);
  void Tell(const std::string& text, const std::string& told);

  ZPUndoManager* undo_;
  ZPNotificationManager& notifier_;
  ZPErrorLog& log_;
  // The boundaries running, innermost last.
  std::vector<Boundary> boundaries_;
  // The places told this session, and those written to standard error (see above).
  std::set<std::string> told_;
  std::set<std::string> printed_;
  bool telling_ = false;
  int32_t failures_ = 0;
  // Failures being handled: a refresh after one must not start another round of them.
  int32_t failing_ = 0;
};
