#include "palettes/exit_dialog.h"

#include <algorithm>
#include <string>

#include "core/services.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"

namespace {

constexpr int32_t kStrTitle = 5881;
constexpr int32_t kStrSave = 5884;
constexpr int32_t kStrDontSave = 5885;
constexpr int32_t kStrCancel = 5003;
constexpr int32_t kStrUntitled = 5009;

// The name goes into the message whole up to this length, the message up to the next.
constexpr size_t kMaxName = 255;
constexpr size_t kMaxMessage = 1023;

std::string Text(int32_t id, const char* fallback) {
  const char* text = GetStringKW(id);
  return text != nullptr && *text != '\0' ? text : fallback;
}

// Shortens `text` to at most `bytes` bytes without splitting a UTF-8 character: a cut inside
// one drops the whole character.
void CutUtf8(std::string& text, size_t bytes) {
  if (text.size() <= bytes)
    return;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  text.resize(end);
}

// The message's one placeholder takes the workspace's name. The format comes from the string
// file: only %s and %% are read, so a stray conversion there cannot reach for a missing
// argument.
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
  CutUtf8(text, kMaxMessage);
  return text;
}

// Breaks the text between words so that no line is wider than `width` pixels in the
// application font (a word wider than that keeps a line of its own). Without a user interface
// text has no width and stays one line.
std::string Wrap(const std::string& text, int32_t width, int32_t* lines) {
  *lines = 1;
  if (TextWidthKW(text.c_str()) <= width)
    return text;
  std::string out;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos)
      end = text.size();
    const std::string word = text.substr(at, end - at);
    const std::string longer = line.empty() ? word : line + ' ' + word;
    if (!line.empty() && TextWidthKW(longer.c_str()) > width) {
      out += line + '\n';
      ++*lines;
      line = word;
    } else {
      line = longer;
    }
    at = end + 1;
  }
  return out + line;
}

bool IsKey(int32_t key, char upper) { return key == upper || key == upper - 'A' + 'a'; }

}  // namespace

ZPExitDialog::ZPExitDialog(KWCApplication* app, uint32_t messageId, int32_t allowCancel)
    : KWCDialog(app, 0),
      messageId_(messageId),
      allowCancel_(allowCancel),
      title_(Text(kStrTitle, "Save Changes")) {}

std::string ZPExitDialog::GetMessage() const {
  std::string name = WorkspaceNameZP();
  if (name.empty())
    name = Text(kStrUntitled, "Untitled");
  CutUtf8(name, kMaxName);
  return Message(messageId_, name);
}

int32_t ZPExitDialog::DoModal(int32_t placement) {
  KWCApplication* app = GetApplication() ? GetApplication() : KWCApplication::GetApplication();
  const bool person = app != nullptr && app->HasUserInterface();
  if (!person && GetModalHookKW() == nullptr) {
    // No one to show a window to: the message sink answers, as it does every question of a
    // run without a user interface (Cancel unless told otherwise, so nothing is lost).
    KWChoiceQuestion question;
    question.title = title_;
    question.text = GetMessage();
    question.yes = Text(kStrSave, "Save");
    question.no = Text(kStrDontSave, "Don't Save");
    if (allowCancel_)
      question.cancel = Text(kStrCancel, "Cancel");
    int32_t result = 0;
    switch (AskUserChoiceKW(question)) {
      case kKWChoiceYes: result = SaveWorkspaceZP() ? 1 : 0; break;
      case kKWChoiceNo: result = 1; break;
      default: result = allowCancel_ ? 0 : 1; break;
    }
    SetModalResultKW(result);
    return result;
  }
  return KWCDialog::DoModal(placement);
}

void ZPExitDialog::BuildUI(int32_t, int32_t) {
  InitGroupKW();
  int32_t width = 0;
  int32_t height = 0;
  GetGadgetSizeKW(kKWItemButton, 3, &width, &height);
  // The message spans the three buttons below it, on as many lines as it needs.
  const int32_t textWidth = 3 * width + 2 * GetStyleMetricKW(kKWMetricGadgetSpacing) + 20;
  int32_t lines = 1;
  const std::string message = Wrap(GetMessage(), textWidth, &lines);
  const int32_t lineHeight = GetStyleMetricKW(kKWMetricCharHeight) + 2;
  const TagItem textTags[] = {{kKWTagWidth, static_cast<uintptr_t>(textWidth)},
                              {kKWTagHeight, static_cast<uintptr_t>(std::max(2, lines) * lineHeight)},
                              {TAG_DONE, 0}};
  AddGadgetLabelKW(kMessageGadget, kKWPlaceBelow, -1, kKWItemLabel, 3, message.c_str(),
                   textTags);
  const TagItem frameless[] = {{kKWTagGroupFrame, 0}, {TAG_DONE, 0}};
  EndGroupKW(1, 0, 0, nullptr, frameless);

  InitGroupKW();
  AddGadgetKW(kDontSaveGadget, 0, 0, kKWItemButton, 3, kStrDontSave, nullptr);
  const TagItem cancelTags[] = {{kKWTagOffset, 20}, {TAG_DONE, 0}};
  AddGadgetKW(kCancelGadget, kKWPlaceRightOf, -1, kKWItemButton, 3, kStrCancel, cancelTags);
  AddGadgetKW(kSaveGadget, kKWPlaceRightOf, -1, kKWItemButton, 3, kStrSave, nullptr);
  const TagItem buttonTags[] = {{kKWTagGroupFrame, 0}, {kKWTagOffset, 34}, {TAG_DONE, 0}};
  EndGroupKW(2, kKWPlaceBelow, -1, nullptr, buttonTags);
  if (!allowCancel_)
    EnableGadgetKW(kCancelGadget, 0);
}

void ZPExitDialog::UpdateUI() {
  KWPalette* window = GetPalette();
  if (window == nullptr)
    return;
  PushCurrentPaletteKW(window);
  EnableGadgetKW(kCancelGadget, allowCancel_ ? 1 : 0);
  PopCurrentPaletteKW();
}

// Save goes on only when the save succeeded: a failed save keeps the workspace open, so the
// changes are never lost behind the user's back.
void ZPExitDialog::Save() {
  if (SaveWorkspaceZP())
    KWCDialog::OnOk();
  else
    KWCDialog::OnCancel();
}

void ZPExitDialog::CancelOrDontSave() {
  if (allowCancel_)
    KWCDialog::OnCancel();
  else
    KWCDialog::OnOk();
}

int32_t ZPExitDialog::OnGadget(KWPaletteEvent* event, uint32_t id) {
  switch (id) {
    case kDontSaveGadget: KWCDialog::OnOk(); break;
    case kSaveGadget: Save(); break;
    case kCancelGadget: CancelOrDontSave(); break;
    default: break;
  }
  return KWCDialog::OnGadget(event, id);
}

int32_t ZPExitDialog::OnKey(KWPaletteEvent* event) {
  if (event == nullptr || (event->modifiers & kKWQualCommandKeys) != 0)
    return 1;
  // Letters typed into a text field are text.
  const bool letters = (event->modifiers & kKWQualTextEditing) == 0;
  const int32_t key = event->key;
  if (key == kKWPalKeyEscape || (letters && IsKey(key, 'C')))
    CancelOrDontSave();
  else if (letters && IsKey(key, 'D'))
    KWCDialog::OnOk();
  else if (key == kKWPalKeyReturn || key == kKWPalKeyEnter || (letters && IsKey(key, 'S')))
    Save();
  return 1;
}

int32_t ZPExitDialog::OnAskClose(KWPaletteEvent* event) {
  if (event != nullptr)
    event->result = 1;
  CancelOrDontSave();
  return 1;
}
