#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/kwclass/assert_fail.h"

// The boundaries where the platform hands control to the system: an event, a menu choice, a
// key, a palette's input, a tick, a timer, a job's run, a notification's delivery, a render's
// callback. Whatever breaks the work off inside one (a broken invariant, KWAssertFail; memory
// that cannot be had, std::bad_alloc; any other exception) is caught there when the application
// has registered a boundary handler: the work of that boundary is abandoned, the handler puts
// the document back and tells the user, and the event loop goes on. Without a handler (the
// engine's tests, the headless application) nothing is caught: the failure ends the process
// with its place, as everywhere else.
//
// Boundaries nest (a dialog's loop inside a menu command, a render pumping the events): the
// innermost one takes the failure, so that the exception never unwinds through the window
// system's own code. Main thread only: on any other thread a boundary catches nothing.

// Whether the boundary runs what the user asked for (its failure puts the document back as it
// was before it) or work of the system's own (a tick, a render's callback, a notification):
// that work leaves the document's history as it stands.
enum KWBoundaryKind : int32_t {
  kKWBoundaryCommand = 0,
  kKWBoundaryBackground = 1,
};

// What broke a boundary's work off, as the handler tells and logs it.
struct KWBoundaryFailure {
  enum Kind : int32_t {
    // A broken invariant (KWAssertFail): a programming error, with the check's place.
    kCheck = 0,
    // Memory that could not be had: std::bad_alloc, or a size beyond any allocation
    // (std::length_error). The work asked for more than there is; nothing is known broken.
    kMemory = 1,
    // Any other exception, of the standard library or of none.
    kOther = 2,
  };
  Kind kind = kOther;
  // For people: a failed check's "<folder>/<file>:<line> (<message>)"; for an exception that
  // carries no place, what it says of itself.
  std::string place;
  // For the developer's output: the exception's whole text.
  std::string text;
  // Whether `place` names a place in the source. Failures of one such place are one failure,
  // whatever ran into it; a place-less description is shared by unrelated failures.
  bool HasSourcePlace() const { return kind == kCheck; }
};

// The failure being handled, described; call only inside a catch block.
KWBoundaryFailure CurrentBoundaryFailureKW();

// What the application registers. Every call comes on the main thread. BoundaryFailed must not
// throw; it may run the event loop (a message), in which further boundaries nest.
class KWBoundaryHandler {
 public:
  virtual ~KWBoundaryHandler() = default;
  // A boundary begins: the answer (what the handler needs to go back to this point) comes back
  // to LeaveBoundary or BoundaryFailed.
  virtual uint64_t EnterBoundary(KWBoundaryKind kind) = 0;
  // The boundary's work ended normally.
  virtual void LeaveBoundary(uint64_t mark) = 0;
  // The boundary's work broke off with `failure`; `command` names it for the user (the menu
  // item's text, "the key Ctrl+K", ...).
  virtual void BoundaryFailed(uint64_t mark, const KWBoundaryFailure& failure,
                              const std::string& command) = 0;
};

// Installs `handler` (not owned; null removes it) for the calling thread, which must be the
// main thread; answers the previous one.
KWBoundaryHandler* SetBoundaryHandlerKW(KWBoundaryHandler* handler);
// The handler for the calling thread: null off the thread that installed it.
KWBoundaryHandler* GetBoundaryHandlerKW();

// The place of a failure for people: "<folder>/<file>:<line> (<message>)", the file cut to its
// last folder.
std::string BoundaryPlaceKW(const KWAssertFail& failure);

namespace kw_boundary {

// The boundary's name is pushed for its span: a boundary without a name of its own (a command
// sent by a key) is named after the one it runs in.
class NameScope {
 public:
  explicit NameScope(std::string name);
  ~NameScope();
  NameScope(const NameScope&) = delete;
  NameScope& operator=(const NameScope&) = delete;
  const std::string& Name() const;

 private:
  size_t index_;
};

// The platform's own state that a broken-off boundary leaves behind (the wait cursor's depth):
// noted on entry, put back on failure before the handler is called.
struct PlatformState {
  int32_t busyDepth = 0;
};
PlatformState SavePlatformState();
void RestorePlatformState(const PlatformState& state);

// Hands the failure being handled (inside a catch block) to `handler`, once the platform's
// state is back; `handler` is the one the boundary entered with, told only if it is still the
// application's (the application may have gone during the work: its last window closed).
void TakeFailure(KWBoundaryHandler* handler, uint64_t mark, const PlatformState& platform,
                 const std::string& command);

// A name given as text, or as a function that makes it (called only where a handler takes the
// failures: a name that costs work, or reads what only the running application has).
template <class Name>
std::string NameOf(Name&& name) {
  if constexpr (std::is_invocable_v<Name>)
    return std::string(name());
  else
    return std::string(std::forward<Name>(name));
}

}  // namespace kw_boundary

// Runs `body` as a boundary of `kind` named `command` (text, or a function answering it; taken
// before the body runs, as what it names may go during the work; empty: the enclosing
// boundary's name). Answers true when the body ran to its end, false when it failed and the
// handler took the failure. Without a handler the body just runs and a failure goes on up.
template <class Name, class Body>
bool RunAtBoundaryKW(KWBoundaryKind kind, Name&& command, Body&& body) {
  KWBoundaryHandler* handler = GetBoundaryHandlerKW();
  if (handler == nullptr) {
    std::forward<Body>(body)();
    return true;
  }
  kw_boundary::NameScope name(kw_boundary::NameOf(std::forward<Name>(command)));
  const kw_boundary::PlatformState platform = kw_boundary::SavePlatformState();
  const uint64_t mark = handler->EnterBoundary(kind);
  try {
    std::forward<Body>(body)();
  } catch (...) {
    // Every exception, not only a failed check: a std::bad_alloc from a command or a render
    // unwinding into the window system's code would end the process with the user's work.
    kw_boundary::TakeFailure(handler, mark, platform, name.Name());
    return false;
  }
  if (GetBoundaryHandlerKW() == handler)
    handler->LeaveBoundary(mark);
  return true;
}

// The same for a command the user asked for.
template <class Name, class Body>
bool RunCommandAtBoundaryKW(Name&& command, Body&& body) {
  return RunAtBoundaryKW(kKWBoundaryCommand, std::forward<Name>(command),
                         std::forward<Body>(body));
}
