#include <cstring>
#include <string>
#include <string_view>

#include "channels/channel_header.h"
#include "platform/kw/ascii.h"
#include "platform/kw/memory.h"
#include "platform/kw/number_text.h"
#include "platform/kwclass/kw_string.h"

namespace {

bool SameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// `text` wholly made of decimal digits that fit a non-negative int32.
bool ReadCounter(std::string_view text, int32_t& number) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!kw::IsDigitASCII(static_cast<unsigned char>(c))) return false;
  }
  int32_t value = 0;
  if (kw::ReadInt(text, value) != text.size()) return false;
  number = value;
  return true;
}

std::string BaseOf(const char* text) {
  KWCString base;
  int32_t number = -1;
  ChannelHeader::DecomposeName(text, '(', ')', base, number);
  return std::string(base.View());
}

}  // namespace

void ChannelHeader::StoreName(const char* text) {
  char* copy = nullptr;
  if (text) {
    const size_t length = std::strlen(text);
    copy = static_cast<char*>(AllocMemKW(length + 1, 0));
    // Out of memory the channel keeps the name it had: a missing name would break its path.
    if (!copy) return;
    std::memcpy(copy, text, length + 1);
  }
  // The old name may be the text just copied, so it goes only now.
  FreeName();
  name = copy;
  if (copy) flags |= kNameOwned;
  Touch();
}

void ChannelHeader::FreeName() {
  if (IsNameDynamicallyAllocated()) FreeMemKW(const_cast<char*>(name));
  name = nullptr;
  flags &= ~kNameOwned;
}

void ChannelHeader::SetName(const char* newName) {
  if (!IsUseUniqueName() || IsNameUnique(newName)) {
    StoreName(newName);
    return;
  }
  KWCString base;
  int32_t number = -1;
  DecomposeName(newName, '(', ')', base, number);
  // 64 bits: a name from a file may already carry the largest 32-bit counter.
  int64_t counter = number > 0 ? number : 1;
  std::string candidate;
  do {
    ++counter;
    candidate.assign(base.View());
    candidate += '(';
    kw::AppendInt(candidate, counter);
    candidate += ')';
  } while (!IsNameUnique(candidate.c_str()));
  StoreName(candidate.c_str());
}

void ChannelHeader::SetName(const KWCString& newName) { SetName(newName.Get()); }

void ChannelHeader::CheckName() {
  if (!IsUseUniqueName()) return;
  if (!_namesValidationEnable && !IsReorderName()) return;
  SetName(name);
}

void ChannelHeader::SetParent(ChannelHeader* newParent) {
  parent = newParent;
  Touch();
  CheckName();
}

void ChannelHeader::SetUseUniqueName(int32_t on) {
  Put(kUniqueName, on);
  if (on) CheckName();
}

bool ChannelHeader::IsNameUnique(const char* candidate) const {
  if (!parent || !candidate) return true;
  for (const ChannelHeader* s = parent->FirstChild(); s; s = s->NextSibling()) {
    if (s != this && SameName(s->name, candidate)) return false;
  }
  return true;
}

void ChannelHeader::GetPathName(KWCString& out) const {
  if (!name || !*name) return;
  std::string escaped;
  for (const char* p = name; *p; ++p) {
    if (*p == '"' || *p == '/' || *p == '\\') escaped += '\\';
    escaped += *p;
  }
  out = KWCString(std::string_view(escaped));
}

bool ChannelHeader::RemoveInvalidChar(char* text) {
  if (!text) return false;
  bool changed = false;
  char* out = text;
  for (const char* in = text; *in; ++in) {
    if (*in == '.' && out > text && out[-1] == '.') {
      changed = true;
      continue;
    }
    if (*in == '/') {
      *out++ = '_';
      changed = true;
      continue;
    }
    *out++ = *in;
  }
  *out = '\0';
  return changed;
}

void ChannelHeader::DecomposeName(const char* text, char open, char close, KWCString& base,
                                  int32_t& number) {
  number = -1;
  const std::string_view whole = text ? text : "";
  base = KWCString(whole);
  if (whole.empty() || whole.back() != close) return;
  const size_t openAt = whole.rfind(open, whole.size() - 1);
  if (openAt == std::string_view::npos) return;
  int32_t value = 0;
  if (!ReadCounter(whole.substr(openAt + 1, whole.size() - openAt - 2), value)) return;
  base = KWCString(whole.substr(0, openAt));
  number = value;
}

void ChannelHeader::ReorderChildNames(ChannelHeader* start) {
  if (!start || start->parent != this) return;
  const std::string base = BaseOf(start->name);

  // First every channel of the run gives up its number...
  for (ChannelHeader* s = start; s; s = s->NextSibling()) {
    if (!s->IsReorderName() || BaseOf(s->name) != base) continue;
    s->Put(kUniqueName, 0);
    s->SetName(base.c_str());
  }
  // ...then the first of a run that follows another name counts from the bare base...
  ChannelHeader* previous = start->PrevSibling();
  if (previous && BaseOf(previous->name) != base) {
    start->Put(kUniqueName, 1);
    if (_namesValidationEnable || start->IsReorderName()) start->SetName(start->name);
  }
  // ...and the rest take the lowest free numbers in list order.
  for (ChannelHeader* s = start; s; s = s->NextSibling()) {
    if (!s->IsReorderName() || s->IsUseUniqueName()) continue;
    s->Put(kUniqueName, 1);
    s->SetName(s->name);
  }
}
