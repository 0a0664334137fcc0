#include "palettes/exit_dialog.h"

#include <string>

#include "core/services.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"

namespace {

constexpr int32_t kStrTitle = 5881;
constexpr int32_t kStrSave = 5884;
constexpr int32_t kStrDontSave = 5885;
constexpr int32_t kStrCancel = 5003;
constexpr int32_t kStrUntitled = 5009;

std::string Text(int32_t id, const char* fallback) {
  const char* text = GetStringKW(id);
  return text != nullptr && *text != '\0' ? text : fallback;
}

// The message's one placeholder takes the workspace's name; a longer text is cut at 1023
// characters, as the dialog's text field holds no more. The format comes from the string file:
// only %s and %% are read, so a stray conversion there cannot reach for a missing argument.
std::string Message(uint32_t messageId, const std::string& name) {
  const std::string format =
      Text(static_cast<int32_t>(messageId), "The workspace %s has changed. Save the changes?");
  std::string text;
  size_t at = 0;
  bool placed = false;
  while (at < format.size()) {
    const size_t mark = format.find('%', at);
    if (mark == std::string::npos || mark + 1 >= format.size()) {
      text += format.substr(at);
      break;
    }
    text += format.substr(at, mark - at);
    const char next = format[mark + 1];
    if (next == 's' && !placed) {
      text += name;
      placed = true;
    } else if (next == '%') {
      text += '%';
    } else {
      text += format.substr(mark, 2);
    }
    at = mark + 2;
  }
  if (text.size() > 1023)
    text.resize(1023);
  return text;
}

}  // namespace

ZPExitDialog::ZPExitDialog(KWCApplication* app, uint32_t messageId, int32_t allowCancel)
    : app_(app), messageId_(messageId), allowCancel_(allowCancel) {}

// Save goes on only when the save succeeded: a failed save keeps the application open, so the
// changes are never lost behind the user's back. Cancel, Escape and closing the question stay.
int32_t ZPExitDialog::DoModal() {
  std::string name = WorkspaceNameZP();
  if (name.empty())
    name = Text(kStrUntitled, "Untitled");
  KWChoiceQuestion question;
  question.title = Text(kStrTitle, "Save Changes");
  question.text = Message(messageId_, name);
  question.yes = Text(kStrSave, "Save");
  question.no = Text(kStrDontSave, "Don't Save");
  if (allowCancel_)
    question.cancel = Text(kStrCancel, "Cancel");
  switch (AskUserChoiceKW(question)) {
    case kKWChoiceYes: return SaveWorkspaceZP() ? 1 : 0;
    case kKWChoiceNo: return 1;
    default: return allowCancel_ ? 0 : 1;
  }
}
