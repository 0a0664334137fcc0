#include "app/internal_error_handler.h"

#include "core/error_log.h"
#include "core/undo_manager.h"
#include "platform/kw/env.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"

namespace {

// "An internal error stopped %s: %s. Your work is kept; please save it."
constexpr int32_t kStrInternalError = 6200;
constexpr char kDefaultMessage[] =
    "An internal error stopped %s: %s. Your work is kept; please save it.";
// "There was not enough memory for %s, so it was stopped (%s). Your work is kept; please save
// it."
constexpr int32_t kStrOutOfMemory = 6201;
constexpr char kDefaultMemoryMessage[] =
    "There was not enough memory for %s, so it was stopped (%s). Your work is kept; please "
    "save it.";

// A menu item's trailing "..." says a dialog follows; in the middle of a sentence it is noise.
std::string CommandForText(std::string command) {
  constexpr std::string_view kDots = "...";
  if (command.size() > kDots.size() && command.ends_with(kDots))
    command.resize(command.size() - kDots.size());
  return command;
}

}  // namespace

ZPInternalErrorHandler::ZPInternalErrorHandler(ZPUndoManager* undo,
                                               ZPNotificationManager& notifier, ZPErrorLog& log)
    : undo_(undo), notifier_(notifier), log_(log) {}

std::string ZPInternalErrorHandler::MessageText(const std::string& command,
                                                const KWBoundaryFailure& failure) {
  const bool memory = failure.kind == KWBoundaryFailure::kMemory;
  const char* format = GetStringKW(memory ? kStrOutOfMemory : kStrInternalError);
  std::string text = format && *format ? format : memory ? kDefaultMemoryMessage : kDefaultMessage;
  // Put in by hand, not by printf: a damaged string table must not read arguments that are
  // not there.
  size_t at = 0;
  for (const std::string& argument : {CommandForText(command), failure.place}) {
    at = text.find("%s", at);
    if (at == std::string::npos)
      break;
    text.replace(at, 2, argument);
    at += argument.size();
  }
  return text;
}

uint64_t ZPInternalErrorHandler::EnterBoundary(KWBoundaryKind kind) {
  Boundary boundary;
  boundary.kind = kind;
  if (undo_) {
    // The system's own work keeps its history: a render pumping the events must not take back
    // the commands the user gave meanwhile.
    if (kind == kKWBoundaryCommand)
      boundary.undoMark = undo_->SetUndoMark();
    boundary.sequenceDepth = undo_->GetSequenceDepth();
  }
  boundary.notifications = notifier_.GetSuspendState();
  boundaries_.push_back(boundary);
  return boundaries_.size() - 1;
}

void ZPInternalErrorHandler::LeaveBoundary(uint64_t mark) {
  if (mark < boundaries_.size())
    Forget(static_cast<size_t>(mark));
}

void ZPInternalErrorHandler::Forget(size_t index) {
  // The undo marks nest as the boundaries do: releasing the first releases the rest.
  for (size_t i = index; i < boundaries_.size(); ++i) {
    if (undo_ && boundaries_[i].undoMark != kNoUndoMark) {
      undo_->ReleaseUndoMark(boundaries_[i].undoMark);
      break;
    }
  }
  boundaries_.resize(index);
}

void ZPInternalErrorHandler::PutBack(const Boundary& boundary) {
  if (undo_) {
    if (boundary.undoMark != kNoUndoMark) {
      try {
        undo_->RollBackUndoMark(boundary.undoMark);
      } catch (...) {
        // An item that cannot swap back stays as it is; what it stood for is in the log.
        LogFailureOf("taking back the stopped command");
        undo_->ReleaseUndoMark(boundary.undoMark);
      }
    }
    // Sequences left open would pour every later change into the stopped work's entry.
    while (undo_->GetSequenceDepth() > boundary.sequenceDepth)
      undo_->EndUndoSequence();
  }
  notifier_.RestoreSuspendState(boundary.notifications);
}

void ZPInternalErrorHandler::BoundaryFailed(uint64_t mark, const KWBoundaryFailure& failure,
                                            const std::string& command) {
  ++failures_;
  ++failing_;
  if (mark < boundaries_.size()) {
    const Boundary boundary = boundaries_[static_cast<size_t>(mark)];
    PutBack(boundary);
    Forget(static_cast<size_t>(mark));
  }
  // Telling must not throw into the boundary: what fails in it is dropped, the work is back.
  try {
    const std::string text = MessageText(command, failure);
    log_.LogError(text.c_str(), ZPErrorLog::kError, 0);
    const std::string told =
        failure.HasSourcePlace() ? failure.place : command + '\n' + failure.place;
    // For the developer, once a place: a check failing on every tick must not flood the output.
    if (printed_.insert(told).second)
      HdcMessageRun("vandrel: %s stopped: %s\n", command.c_str(), failure.text.c_str());
    Tell(text, told);
  } catch (...) {
    // Too short of memory even to say it: the work is back as it was, which is what matters.
  }
  // The windows show the document as it is again (a refresh that fails is only logged).
  if (failing_ == 1) {
    try {
      notifier_.ProcessNotifications();
    } catch (...) {
      LogFailureOf("the update of the windows");
    }
  }
  --failing_;
}

void ZPInternalErrorHandler::LogFailureOf(const char* work) {
  try {
    const std::string text = MessageText(work, CurrentBoundaryFailureKW());
    log_.LogError(text.c_str(), ZPErrorLog::kError, 0);
  } catch (...) {
    // Not even the entry could be made: there is nowhere left to say it.
  }
}

void ZPInternalErrorHandler::Tell(const std::string& text, const std::string& told) {
  if (telling_ || told_.count(told) != 0)
    return;
  told_.insert(told);
  struct Telling {
    bool& flag;
    explicit Telling(bool& f) : flag(f) { flag = true; }
    ~Telling() { flag = false; }
  } telling(telling_);
  UserMessageKW("%s", text.c_str());
}
