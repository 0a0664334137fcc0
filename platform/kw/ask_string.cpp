/*
 * Passes a request for a line of text to one replaceable handler, counting a missing handler as
 * cancel, and offers a helper that trims blanks.
 */
#include "platform/kw/ask_string.h"

#include <utility>

#include "platform/kw/ascii.h"
#include "platform/kw/strings.h"

namespace {

// A function-local static is built on first use, so a handler can be installed even during static
// initialisation.
KWAskStringHandler& Handler() {
  static KWAskStringHandler handler;
  return handler;
}

std::string Text(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

}  // namespace

KWAskStringHandler SetAskStringHandlerKW(KWAskStringHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

int32_t KWCAskStringValue(int32_t titleId, int32_t promptId, int32_t maxLength,
                          const char* initial, std::string* answer) {
  if (!answer || !Handler()) return 0;
  // The handler edits a local copy, so whatever it writes before cancelling never reaches
  // `answer`.
  std::string text = initial ? initial : "";
  if (!Handler()(Text(titleId), Text(promptId), maxLength, &text)) return 0;
  if (maxLength > 0 && text.size() > static_cast<size_t>(maxLength))
    text.resize(static_cast<size_t>(maxLength));
  *answer = std::move(text);
  return 1;
}

std::string StripBlankKW(std::string_view text) {
  while (!text.empty() && kw::IsSpaceASCII(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && kw::IsSpaceASCII(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return std::string(text);
}
