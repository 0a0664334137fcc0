#include "channels/channel_path.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "channels/channel_header.h"
#include "platform/kw/ascii.h"
#include "platform/kw/number_text.h"
#include "platform/kwclass/kw_string.h"

namespace {

bool IsEscapable(char c) { return c == '"' || c == '/' || c == '\\'; }

// The channel and its ancestors, root first. Every channel a save writes asks for its chain
// (twice, with the channel the path starts from): the usual depths fit without allocating.
class ChainOf {
 public:
  explicit ChainOf(const ChannelHeader* channel) {
    for (const ChannelHeader* c = channel; c; c = c->parent) ++size_;
    if (size_ > kInline) {
      deep_.resize(size_);
      data_ = deep_.data();
    }
    size_t depth = size_;
    for (const ChannelHeader* c = channel; c; c = c->parent) data_[--depth] = c;
  }
  ChainOf(const ChainOf&) = delete;
  ChainOf& operator=(const ChainOf&) = delete;

  size_t size() const { return size_; }
  const ChannelHeader* operator[](size_t i) const { return data_[i]; }

 private:
  static constexpr size_t kInline = 16;
  std::array<const ChannelHeader*, kInline> inline_{};
  std::vector<const ChannelHeader*> deep_;
  const ChannelHeader** data_ = inline_.data();
  size_t size_ = 0;
};

ChannelHeader* ChildWithID(const ChannelHeader& folder, uint32_t id);
ChannelHeader* ResolveComponent(const ChannelHeader& folder, std::string_view component,
                                uint32_t& id);

// The component as the resolver sees it (escapes removed): the name, with the id in brackets
// for a renamable channel that does not keep its name unique.
std::string NameComponent(const ChannelHeader& channel) {
  std::string text = channel.name;
  if (channel.IsRenamable() && !channel.IsUseUniqueName()) {
    text += '[';
    kw::AppendUnsigned(text, channel.uniqueID);
    text += ']';
  }
  return text;
}

// Names of channels other than folders are written without escapes, so a '/' in them, a '\'
// before a character that escapes take, or a final '\' before a further component would be
// misread.
bool WritesPlain(std::string_view component, bool last) {
  for (size_t i = 0; i < component.size(); ++i) {
    if (component[i] == '/') return false;
    if (component[i] != '\\') continue;
    if (i + 1 < component.size() ? IsEscapable(component[i + 1]) : !last) return false;
  }
  return true;
}

// A name is written only when it leads back to the channel: a first component starting with
// ':' would be read as the root prefix, "~12" as an id, and a name can be shadowed by an
// earlier sibling that matches it (a duplicate, or a renamable channel whose id the name's
// "[n]" ending gives). Such channels are written by id, which resolves to them.
bool NameLeadsBack(const ChannelHeader& channel, std::string_view component, bool first,
                   bool last) {
  if (first && component.front() == ':') return false;
  if (!channel.IsFolder() && !WritesPlain(component, last)) return false;
  if (!channel.parent) return true;
  uint32_t id = 0;
  return ResolveComponent(*channel.parent, component, id) == &channel;
}

void AppendComponent(std::string& out, const ChannelHeader& channel, int32_t byId, bool first,
                     bool last) {
  const bool named = channel.name && *channel.name;
  const bool hasID = channel.uniqueID != 0;
  bool asID = !named || (byId && hasID);
  std::string component;
  if (!asID) {
    component = NameComponent(channel);
    asID = hasID && !NameLeadsBack(channel, component, first, last) && channel.parent &&
           ChildWithID(*channel.parent, channel.uniqueID) == &channel;
  }
  if (asID) {
    out += '~';
    kw::AppendUnsigned(out, channel.uniqueID);
    return;
  }
  for (char c : component) {
    if (channel.IsFolder() && IsEscapable(c)) out += '\\';
    out += c;
  }
}

std::string BuildPath(const ChannelHeader* from, const ChannelHeader* to, int32_t byId) {
  std::string path;
  if (!to) return path;
  const ChainOf toChain(to);
  size_t level = 1;
  if (!from) {
    path += ':';
  } else {
    const ChainOf fromChain(from);
    level = 0;
    while (level < fromChain.size() && level < toChain.size() &&
           fromChain[level] == toChain[level]) {
      ++level;
    }
    // One '/' per step up to the deepest common ancestor, also when that is the root: a
    // relative path never skips its way up.
    path.append(fromChain.size() - level, '/');
  }
  for (size_t i = level; i < toChain.size(); ++i) {
    if (i > level) path += '/';
    AppendComponent(path, *toChain[i], byId, i == level, i + 1 == toChain.size());
  }
  return path;
}

// Decimal digits only, fitting 32 bits.
bool ReadID(std::string_view text, uint32_t& id) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!kw::IsDigitASCII(static_cast<unsigned char>(c))) return false;
  }
  uint32_t value = 0;
  if (kw::ReadUnsigned(text, value) != text.size()) return false;
  id = value;
  return true;
}

// "name[id]": the id of a renamable channel that does not keep its name unique.
bool ReadBracketID(std::string_view component, uint32_t& id) {
  if (component.empty() || component.back() != ']') return false;
  const size_t open = component.rfind('[');
  if (open == std::string_view::npos) return false;
  return ReadID(component.substr(open + 1, component.size() - open - 2), id);
}

std::string_view ReplaceAlias(std::string_view component, const char* const* aliases) {
  if (!aliases) return component;
  for (const char* const* pair = aliases; pair[0] && pair[1]; pair += 2) {
    if (kw::EqualsNoCaseASCII(component, pair[0])) return pair[1];
  }
  return component;
}

// Compared as it is read: a lookup walks every sibling, and most differ early, so measuring
// each name first would cost more than the comparison.
bool NameIs(const ChannelHeader& channel, std::string_view component) {
  const char* name = channel.name;
  if (!name) return false;
  for (const char c : component) {
    // A name ends at its NUL, so a component holding one never equals it.
    if (c == '\0' || *name != c) return false;
    ++name;
  }
  return *name == '\0';
}

ChannelHeader* ChildWithID(const ChannelHeader& folder, uint32_t id) {
  for (ChannelHeader* child = folder.FirstChild(); child; child = child->NextSibling()) {
    if (child->uniqueID == id) return child;
  }
  return nullptr;
}

ChannelHeader* ChildNamed(const ChannelHeader& folder, std::string_view component) {
  uint32_t id = 0;
  const bool bracketID = ReadBracketID(component, id);
  for (ChannelHeader* child = folder.FirstChild(); child; child = child->NextSibling()) {
    if (!child->IsRenamable() || child->IsUseUniqueName()) {
      if (NameIs(*child, component)) return child;
      continue;
    }
    if (bracketID) {
      if (child->uniqueID == id) return child;
      continue;
    }
    if (NameIs(*child, component)) return child;
  }
  return nullptr;
}

// Step of resolution for one unescaped component below `folder`; `id` is the id it asked for.
ChannelHeader* ResolveComponent(const ChannelHeader& folder, std::string_view component,
                                uint32_t& id, const char* const* aliases) {
  id = 0;
  const bool idForm = (component[0] == '~' || component[0] == '\x01') && component.size() > 1;
  if (idForm && ReadID(component.substr(1), id) && id != 0) return ChildWithID(folder, id);
  id = 0;
  return ChildNamed(folder, ReplaceAlias(component, aliases));
}

ChannelHeader* ResolveComponent(const ChannelHeader& folder, std::string_view component,
                                uint32_t& id) {
  return ResolveComponent(folder, component, id, nullptr);
}

// Reads the component at `pos` up to the next unescaped '/' or the end; `pos` ends on the '/'.
std::string ReadComponent(std::string_view path, size_t& pos) {
  std::string component;
  while (pos < path.size() && path[pos] != '/') {
    if (path[pos] == '\\' && pos + 1 < path.size() && IsEscapable(path[pos + 1])) ++pos;
    component += path[pos++];
  }
  return component;
}

}  // namespace

void GetPathFromChannel(KWCString& out, const ChannelHeader* from, const ChannelHeader* to,
                        int32_t byId) {
  out = KWCString(std::string_view(BuildPath(from, to, byId)));
}

void GetPathFromChannel(std::string& out, const ChannelHeader* from, const ChannelHeader* to,
                        int32_t byId) {
  out = BuildPath(from, to, byId);
}

int32_t GetPathFromChannel(char* out, size_t size, const ChannelHeader* from,
                           const ChannelHeader* to, int32_t byId) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  if (!to) return 0;
  const std::string path = BuildPath(from, to, byId);
  if (path.size() >= size) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 1;
}

ChannelHeader* GetChannelFromPath(ChannelHeader* start, std::string_view path,
                                  const char* const* aliases, ChannelHeader* root,
                                  ChannelLookupFunc fallback, ChannelLookupFunc redirect) {
  if (!path.data() || !root) return nullptr;
  ChannelHeader* current = start;
  size_t pos = 0;
  for (; pos < path.size() && (path[pos] == ':' || path[pos] == '/'); ++pos) {
    if (path[pos] == ':') {
      current = root;
    } else if (current && current->parent) {
      current = current->parent;
    }
  }
  if (pos == path.size()) return current;
  ChannelHeader* const base = current;
  while (current) {
    const std::string component = ReadComponent(path, pos);
    if (component.empty()) return nullptr;
    uint32_t id = 0;
    ChannelHeader* found = ResolveComponent(*current, component, id, aliases);
    if (redirect) {
      if (ChannelHeader* redirected = redirect(base, id)) found = redirected;
    }
    if (!found) {
      if (!fallback || id == 0) return nullptr;
      ChannelHeader* last = current->LastChild();
      return fallback(last ? last : current, id);
    }
    current = found;
    if (pos == path.size()) return current;
    ++pos;  // the '/' after the component
  }
  return nullptr;
}

ChannelHeader* GetChannelFromPath(ChannelHeader* start, const char* path,
                                  const char* const* aliases, ChannelHeader* root,
                                  ChannelLookupFunc fallback, ChannelLookupFunc redirect) {
  if (!path) return nullptr;
  return GetChannelFromPath(start, std::string_view(path), aliases, root, fallback, redirect);
}
