#include "document/render_info.h"

#include "core/host_app.h"

namespace {

// The longest prefix of `text` within `limit` bytes that does not split a UTF-8 sequence.
size_t CutAtCharacter(std::string_view text, size_t limit) {
  if (text.size() <= limit)
    return text.size();
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  return cut;
}

}  // namespace

ZPRenderInfo::ZPRenderInfo(const char* name)
    : ZPScriptInterface(static_cast<const ZPClassInfo*>(this), 1, kSectionRenderSettings) {
  if (name) {
    Name(name);
    return;
  }
  if (Host)
    Name(Host->GetWorkspaceName().c_str());
}

ZPRenderInfo::~ZPRenderInfo() { UnregisterAllCommands(); }

int32_t ZPRenderInfo::WriteScript(ZPChunkWriter* /*writer*/) { return 1; }

void ZPRenderInfo::Name(const char* name) {
  const std::string_view text = name ? name : "";
  name_.assign(text.substr(0, CutAtCharacter(text, kNameSize - 1)));
}
