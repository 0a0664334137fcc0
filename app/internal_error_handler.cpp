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
                                                const std::string& place) {
  const char* format = GetStringKW(kStrInternalError);
  std::string text = format && *format ? format : kDefaultMessage;
  // Put in by hand, not by printf: a damaged string table must not read arguments that are
  // not there.
  size_t at = 0;
  for (const std::string& argument : {CommandForText(command), place}) {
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
      } catch (const KWAssertFail& again) {
        // An item that cannot swap back stays as it is; what it stood for is in the log.
        const std::string text =
            MessageText("taking back the stopped command", BoundaryPlaceKW(again));
        log_.LogError(text.c_str(), ZPErrorLog::kError, 0);
        undo_->ReleaseUndoMark(boundary.undoMark);
      }
    }
    // Sequences left open would pour every later change into the stopped work's entry.
    while (undo_->GetSequenceDepth() > boundary.sequenceDepth)
      undo_->EndUndoSequence();
  }
  notifier_.RestoreSuspendState(boundary.notifications);
}

void ZPInternalErrorHandler::BoundaryFailed(uint64_t mark, const KWAssertFail& failure,
                                            const std::string& command) {
  ++failures_;
  ++failing_;
  if (mark < boundaries_.size()) {
    const Boundary boundary = boundaries_[static_cast<size_t>(mark)];
    PutBack(boundary);
    Forget(static_cast<size_t>(mark));
  }
  const std::string place = BoundaryPlaceKW(failure);
  const std::string text = MessageText(command, place);
  log_.LogError(text.c_str(), ZPErrorLog::kError, 0);
  // For the developer, once a place: a check failing on every tick must not flood the output.
  if (printed_.insert(place).second)
    HdcMessageRun("vandrel: %s\n", failure.what());
  Tell(command, place);
  // The windows show the document as it is again (a refresh that fails is only logged).
  if (failing_ == 1) {
    try {
      notifier_.ProcessNotifications();
    } catch (const KWAssertFail& again) {
      log_.LogError(MessageText("the update of the windows", BoundaryPlaceKW(again)).c_str(),
                    ZPErrorLog::kError, 0);
    }
  }
  --failing_;
}

void ZPInternalErrorHandler::Tell(const std::string& command, const std::string& place) {
  if (telling_ || told_.count(place) != 0)
    return;
  told_.insert(place);
  telling_ = true;
  UserMessageKW("%s", MessageText(command, place).c_str());
  telling_ = false;
}
