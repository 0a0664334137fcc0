/*
 * Keeps a script section's commands in a list sorted by word and runs the one a script line names.
 * A section joins the script manager on construction and leaves it on destruction. Single commands
 * enter through AddSortHandler, while a table's commands are appended in order and joined by
 * MergeSorted; either way equal words keep their registration order. The owner must empty the list
 * before the base destructor runs.
 */
#include "document/script_interface.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "channels/script_engine.h"
#include "core/class_id.h"
#include "document/chunk_writer.h"
#include "document/operator_desc.h"
#include "document/script_manager.h"
#include "platform/kw/ascii.h"
#include "platform/kwclass/assert_fail.h"

namespace {

// Out of line: a destructor cannot let an exception pass, and the check must still end the
// process with its place and message.
[[noreturn, gnu::noinline]] void FailLeftCommands() {
  throw KWAssertFail(__FILE__, __LINE__, "script interface destroyed with registered commands");
}

}  // namespace

ZPHandler* ZPScriptInterface::siMap::NameMatch(const char* word) const {
  if (!word) return nullptr;
  return kw::EqualsNoCaseASCII(word_, word) ? handler_ : nullptr;
}

bool ZPScriptInterface::siMap::operator<(const siMap& other) const {
  return std::strcmp(GetName(), other.GetName()) < 0;
}

bool ZPScriptInterface::siMap::operator>(const siMap& other) const {
  return std::strcmp(GetName(), other.GetName()) > 0;
}

bool ZPScriptInterface::siMap::operator==(const siMap& other) const {
  return std::strcmp(GetName(), other.GetName()) == 0;
}

ZPScriptInterface::ZPScriptInterface(const ZPClassInfo* owner, uint32_t instance,
                                     siSection kind)
    : owner_(owner), instance_(instance), sectionKind_(kind) {
  // The manager receives the pointer while the derived part is still unbuilt; virtual calls reach
  // the derived overrides only after construction.
  if (ZPScriptManager* manager = ZPScriptManager::GetManager())
    manager->RegisterScriptHandler(this);
}

ZPScriptInterface::ZPScriptInterface(const ZPOperatorDesc* owner, uint32_t instance,
                                     siSection kind)
    : ZPScriptInterface(static_cast<const ZPClassInfo*>(owner), instance, kind) {}

ZPScriptInterface::~ZPScriptInterface() {
  if (ZPScriptManager* manager = ZPScriptManager::GetManager())
    manager->UnregisterScriptHandler(this);
  if (!commands_.empty()) FailLeftCommands();
}

int32_t ZPScriptInterface::NeedToSave() { return 1; }

void ZPScriptInterface::PostLoad() {}

int32_t ZPScriptInterface::ExecuteScriptCommand(const char* word, ZPChunkReader& reader) {
  if (!word) return 0;
  // Every line of a section is offered here first: words of another length are passed over
  // without comparing their letters, and most of the rest differ in the first.
  const std::string_view wanted(word);
  // An empty word gives '\0', which is also name[0] of an entry with an empty word, so the two
  // still match.
  const char first = kw::ToLowerASCII(wanted.empty() ? '\0' : wanted[0]);
  for (const auto& entry : commands_) {
    if (entry->GetNameLength() != wanted.size()) continue;
    const char* name = entry->GetName();
    if (kw::ToLowerASCII(name[0]) != first) continue;
    if (!kw::EqualsNoCaseASCII(std::string_view(name, entry->GetNameLength()), wanted)) continue;
    ZPHandler* handler = entry->GetHandler();
    // An entry without a handler does not end the search; a later entry with the same word may
    // still run.
    if (!handler) continue;
    handler->Execute(reader);
    return 1;
  }
  return 0;
}

bool ZPScriptInterface::OnEnumCommand(const char*, ZPHandler*) { return true; }

void ZPScriptInterface::AddSortHandler(std::unique_ptr<siMap> entry) {
  if (!entry) return;
  // Released and taken over again because the list's deleter, siMapDeleter, differs from the
  // default one.
  InsertSorted(entry.release());
}

void ZPScriptInterface::InsertSorted(siMap* entry) {
  std::unique_ptr<siMap, siMapDeleter> owned(entry);
  // Stops at the first greater word: a second "Set" added to "Add", "Set", "Zoom" goes in before
  // "Zoom".
  auto position = commands_.begin();
  while (position != commands_.end() && !(**position > *entry)) ++position;
  commands_.insert(position, std::move(owned));
}

void ZPScriptInterface::MergeSorted(size_t from) {
  // With from 0 the new entries are the whole list and already sorted; with from at the size
  // nothing was appended.
  if (from == 0 || from >= commands_.size()) return;
  const auto middle = commands_.begin() + static_cast<std::ptrdiff_t>(from);
  // Stable: of equal words, those before `from` stay first.
  std::inplace_merge(commands_.begin(), middle, commands_.end(),
                     [](const auto& a, const auto& b) { return *a < *b; });
}

int32_t ZPScriptInterface::RegisterPublicAPI(const char* word) {
  return ZPScriptEngine::AddMethodToObject(*this, word);
}

int32_t ZPScriptInterface::UnregisterCommand(const char* word) {
  // The list order respects case but the match does not ("Zoom" sorts before "add"), so a binary
  // search could miss the word.
  for (auto it = commands_.begin(); it != commands_.end(); ++it) {
    if (!word || !kw::EqualsNoCaseASCII((*it)->GetName(), word)) continue;
    commands_.erase(it);
    return 1;
  }
  return 0;
}

void ZPScriptInterface::UnregisterAllCommands() {
  // The list goes first: siMapDeleter reads inBlock_ from each entry, and a table's entries live
  // inside blocks_.
  commands_.clear();
  blocks_.clear();
}

void ZPScriptInterface::EnumRegisteredCommands() {
  // Indexes, not iterators: an OnEnumCommand that registers or removes commands leaves the
  // walk defined.
  for (size_t i = 0; i < commands_.size(); ++i) {
    if (!OnEnumCommand(commands_[i]->GetName(), commands_[i]->GetHandler())) return;
  }
}

int32_t ZPScriptInterface::WriteCurrentInterface(ZPChunkWriter& writer, uint32_t extra) {
  if (!owner_) return 0;
  const ZPClassID id = owner_->ClassID();
  writer.ResetIndent();
  // The chain stops at the first failed write, and EndChunk is then not called.
  int32_t ok = writer.StartChunk("SetCurrentInterface") && writer.WriteLongHex(id.PartA()) &&
               writer.WriteLongHex(id.PartB()) &&
               writer.WriteLong(static_cast<int32_t>(instance_));
  if (ok && extra != 0) ok = writer.WriteLong(static_cast<int32_t>(extra));
  return ok && writer.EndChunk() ? 1 : 0;
}
