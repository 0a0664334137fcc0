#include "document/script_manager.h"
#include "document/view_setup_reader.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "channels/channel_base.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "channels/expression.h"
#include "channels/marker.h"
#include "channels/marker_list.h"
#include "channels/script_engine.h"
#include "core/descriptor_manager.h"
#include "core/error_log.h"
#include "core/notification_manager.h"
#include "core/preference_manager.h"
#include "core/services.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/output_info.h"
#include "document/placeholder_operator.h"
#include "document/script_interface.h"
#include "document/token_command.h"
#include "document/version_checker.h"
#include "document/workspace.h"
#include "platform/kw/ascii.h"
#include "platform/kw/files.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/kw/temp_folder.h"
#include "platform/kw/user_message.h"
#include "render/audio.h"
#include "platform/kwclass/guid.h"
#include "platform/kwclass/kw_string.h"

namespace {

constexpr size_t kWordSize = 256;
constexpr int32_t kStrOperatorMissing = 5922;
constexpr int32_t kStrScriptType = 6113;
constexpr int32_t kStrCannotReplace = 5915;
constexpr int32_t kStrDiskFull = 5918;
constexpr int32_t kStrWriteFailed = 5919;
constexpr int32_t kStrNewerWorkspace = 5916;

ZPOperatorManager* Operators() { return OperatorManagerZP(); }

// The token of a host command word, as StringToTokenZP finds it in the host table (the first
// row equal without regard to case), from a table made once: a load asks for the word of every
// line, and the host table's search measures and compares up to all of its words each time.
// The word is lowered and hashed in one pass; a slot holds the first row of its lowered word.
class HostTokenTable {
 public:
  HostTokenTable() {
    size_t rows = 0;
    for (const ZPTokenCommand* row = GetHostCommandsZP(); row->word; ++row) {
      // Half full at most, so that every probe ends soon; a host table that outgrew it is
      // searched as it stands.
      if (++rows > kSlots / 2) {
        complete_ = false;
        return;
      }
      std::string lower(row->word);
      for (char& c : lower) c = kw::ToLowerASCII(c);
      // Words this long are looked up in the host table itself.
      if (lower.size() >= kWordSize) continue;
      uint32_t hash = kBasis;
      for (const char c : lower) hash = Step(hash, c);
      for (size_t slot = hash & kMask;; slot = (slot + 1) & kMask) {
        Slot& at = slots_[slot];
        if (at.word.empty()) {
          at = Slot{hash, row->token, std::move(lower)};
          break;
        }
        if (at.hash == hash && at.word == lower) break;  // a later row of the same word
      }
    }
  }

  uint32_t Find(const char* word) const {
    if (!complete_) return StringToTokenZP(GetHostCommandsZP(), word);
    char lower[kWordSize];
    uint32_t hash = kBasis;
    size_t length = 0;
    for (; word[length]; ++length) {
      if (length == sizeof lower) return StringToTokenZP(GetHostCommandsZP(), word);
      lower[length] = kw::ToLowerASCII(word[length]);
      hash = Step(hash, lower[length]);
    }
    if (length == 0) return 0;
    for (size_t slot = hash & kMask;; slot = (slot + 1) & kMask) {
      const Slot& at = slots_[slot];
      if (at.word.empty()) return 0;
      if (at.hash == hash && at.word.size() == length &&
          std::memcmp(at.word.data(), lower, length) == 0)
        return at.token;
    }
  }

 private:
  // Some hundred words in 512 slots: a miss ends at an empty slot within a step or two.
  static constexpr size_t kSlots = 512;
  static constexpr size_t kMask = kSlots - 1;
  static constexpr uint32_t kBasis = 2166136261u;
  static uint32_t Step(uint32_t hash, char c) {
    return (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  struct Slot {
    uint32_t hash = 0;
    uint32_t token = 0;
    std::string word;
  };
  std::array<Slot, kSlots> slots_{};
  bool complete_ = true;
};

uint32_t LookUpHostToken(const char* word) {
  static const HostTokenTable table;
  return table.Find(word);
}

ZPWorkspace* Workspace() { return CurrentWorkspaceZP(); }

void LogScriptMessage(const std::string& text, ZPErrorLog::ErrorType type) {
  if (ZPWorkspace* workspace = Workspace())
    workspace->GetScriptLoadingErrorLog().LogError(text.c_str(), type, 0);
}

std::string StringOr(int32_t id, const char* fallback) {
  const char* text = GetStringKW(id);
  return text && *text ? std::string(text) : std::string(fallback);
}

// The id a script names, moved by the operator manager's offset; false when the sum does not
// fit 32 bits, so that no wrapped id ever reaches another operator.
bool OffsetID(uint32_t id, uint32_t* out) {
  const ZPOperatorManager* operators = Operators();
  const uint32_t offset = operators ? operators->GetIDOffset() : 0;
  if (id > std::numeric_limits<uint32_t>::max() - offset) return false;
  *out = id + offset;
  return true;
}

ZPOperator* FindOperator(uint32_t id) {
  ZPOperatorManager* operators = Operators();
  uint32_t shifted = 0;
  if (!operators || !OffsetID(id, &shifted)) return nullptr;
  return operators->FindOperatorByIDWithoutOffset(shifted);
}

// Frames and times a script gives must be finite and lie within 32 bits.
bool UsableFrame(double frame) {
  return std::isfinite(frame) && frame >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
         frame <= static_cast<double>(std::numeric_limits<int32_t>::max());
}

int32_t WholeFrame(double frame) { return static_cast<int32_t>(std::trunc(frame)); }

uint8_t KnownExtrapolation(int32_t code) {
  return code >= kEpolHold && code <= kEpolCycleOffset ? static_cast<uint8_t>(code)
                                                       : static_cast<uint8_t>(kEpolHold);
}

void TellOperator(ChannelHeader* channel) {
  if (ZPOperator* op = channel ? channel->GetOperator() : nullptr) op->ChannelChanged(channel, 1);
}

// A linked channel shares its key frames with its linked siblings: all of them are rebuilt.
void RecalcWithLinked(ChannelHeader* channel) {
  ChannelHeader* parent = channel->GetParent();
  if (!channel->IsLinked() || !parent) {
    RecalcChannelCoeffs(channel);
    return;
  }
  for (ChannelHeader* child = parent->FirstChild(); child; child = child->NextSibling()) {
    if (child->IsLinked()) RecalcChannelCoeffs(child);
  }
}

// The canonical form of a path, for the load stack; the path itself when it cannot be made.
std::string CanonicalPath(const char* path) {
  char* resolved = realpath(path, nullptr);
  if (!resolved) return path;
  std::string result(resolved);
  free(resolved);
  return result;
}

// The whole content of a regular file. A FIFO, a device, a folder or an unreadable file
// gives false: loading must never wait on, or drain, something that is not a file.
bool ReadRegularFile(const char* path, std::string& text) {
  int fd = -1;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) {
    try {
      text.clear();
      text.reserve(static_cast<size_t>(info.st_size));
      char buffer[64 * 1024];
      for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          ok = false;
          break;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
      }
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  close(fd);
  return ok;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool IsLineBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

bool EndsLine(char c) { return c == '\n' || c == '\r' || c == '\0'; }

// The first LF, CR or NUL from `p` on, or `end`.
const char* LineEndFrom(const char* p, const char* end) {
  while (p < end && !EndsLine(*p)) ++p;
  return p;
}

// Past the tokens left on a command line, as the reader reads them: bare tokens run to the
// next whitespace, quoted tokens to their closing quote over any number of lines ('*"' and
// '**' inside are escapes). Stops before a "//" comment (which may hold a stray quote, such
// as an operator's name), at the end of the line or at the end of the text. `open` (may be
// null) is set when a quoted token runs to the end of the text.
const char* SkipArguments(const char* p, const char* end, bool* open) {
  for (;;) {
    while (p < end && IsLineBlank(*p)) ++p;
    if (p >= end || EndsLine(*p)) return p;
    if (*p == '/' && end - p >= 2 && p[1] == '/') return p;
    if (*p != '"') {
      while (p < end && !IsBlank(*p) && *p != '\0') ++p;
      continue;
    }
    for (++p;;) {
      if (p >= end || *p == '\0') {
        if (open) *open = true;
        return p;
      }
      if (*p == '*' && end - p >= 2 && (p[1] == '"' || p[1] == '*')) {
        p += 2;
        continue;
      }
      if (*p++ == '"') break;
    }
  }
}

// Consumes whatever arguments the command left, so that the lines of a quoted multi-line
// text its handler did not read (no operator, no such channel, a command that takes none)
// are never run as commands of their own.
void ConsumeArguments(ZPChunkReader& reader) {
  const char* p = reader.NextData(0);
  if (!p) return;
  reader.NextData(SkipArguments(p, p + reader.BytesLeft(), nullptr) - p);
}

// Whether the text from the reader's cursor on holds no line end: the command being read
// stands on the last line, and that line has none.
bool LastLineOpen(ZPChunkReader& reader) {
  const char* p = reader.NextData(0);
  if (!p) return false;
  const char* const end = p + reader.BytesLeft();
  return std::find_if(p, end, [](char c) { return c == '\n' || c == '\r'; }) == end;
}

// Line breaks in [p, end), as the reader counts lines (defined with the damage check).
int32_t CountLineBreaks(const char* p, const char* end);

bool IsNullClass(const ZPClassID& id) { return id.PartA() == 0 && id.PartB() == 0; }

// The class id a "SetCurrentPlugin" line names, read without consuming it.
ZPClassID PeekClassID(ZPChunkReader& reader) {
  const char* p = reader.NextData(0);
  uint32_t lo = 0;
  uint32_t hi = 0;
  if (p) {
    ZPChunkReader peek(p, reader.BytesLeft(), nullptr);
    peek.NextLong(&lo);
    peek.NextLong(&hi);
  }
  return ZPClassID(lo, hi);
}

// Remembers the raw command word of the line being dispatched for the dispatch's duration
// (nested loads and commands put the outer line's back).
class LineWordScope {
 public:
  LineWordScope(const char*& word, const char*& wordEnd, bool& scrambled, const char* newWord,
                const char* newEnd, bool newScrambled)
      : word_(word), wordEnd_(wordEnd), scrambled_(scrambled), savedWord_(word),
        savedEnd_(wordEnd), savedScrambled_(scrambled) {
    word_ = newWord;
    wordEnd_ = newEnd;
    scrambled_ = newScrambled;
  }
  LineWordScope(const LineWordScope&) = delete;
  LineWordScope& operator=(const LineWordScope&) = delete;
  ~LineWordScope() {
    word_ = savedWord_;
    wordEnd_ = savedEnd_;
    scrambled_ = savedScrambled_;
  }

 private:
  const char*& word_;
  const char*& wordEnd_;
  bool& scrambled_;
  const char* savedWord_;
  const char* savedEnd_;
  bool savedScrambled_;
};

// Removes every reference of `op`, its uses and its inputs, so that it can be deleted.
void Disconnect(ZPOperator* op) {
  for (List* list : {&op->GetReferences(), &op->GetInputs()}) {
    while (list->lh_Head.ln_Succ && list->lh_Head.ln_Succ->ln_Succ) {
      ZPOperatorReference* reference = ZPOperatorReference::FromLink(list->lh_Head.ln_Succ);
      if (!reference) break;
      reference->RemoveAndDelete();
    }
  }
}

}  // namespace

// ---- Load state ----

// Everything a load changes for its duration, restored when it ends, however it ends.
class ZPScriptManager::LoadScope {
 public:
  LoadScope(ZPScriptManager& manager, std::string path) : manager_(manager) {
    manager_.loadStack_.push_back(std::move(path));
    ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
    animate_ = prefs ? prefs->Animate : nullptr;
    if (animate_) {
      savedAnimate_ = *animate_;
      *animate_ = 0;
    }
    manager_.defaultKeyInterpolation_ = kKeepInterpolation;
    savedSkipping_ = manager_.skippingEmbedded_;
    savedSecondPass_ = manager_.inSecondPass_;
    if (GetHostServicesZP()) {
      NotificationManagerZP()->SuspendProcessNotification();
      suspended_ = true;
    }
    if (ZPViewSetupLoadHook hook = GetViewSetupLoadHookZP()) hook();
  }
  LoadScope(const LoadScope&) = delete;
  LoadScope& operator=(const LoadScope&) = delete;
  ~LoadScope() {
    if (ZPViewSetupLoadHook hook = GetViewSetupLoadHookZP()) hook();
    if (suspended_ && GetHostServicesZP()) NotificationManagerZP()->ResumeProcessNotification();
    if (animate_) *animate_ = savedAnimate_;
    manager_.defaultKeyInterpolation_ = kKeepInterpolation;
    manager_.skippingEmbedded_ = savedSkipping_;
    manager_.inSecondPass_ = savedSecondPass_;
    manager_.loadStack_.pop_back();
  }

 private:
  ZPScriptManager& manager_;
  int* animate_ = nullptr;
  int savedAnimate_ = 0;
  int32_t savedSkipping_ = 0;
  int32_t savedSecondPass_ = 0;
  bool suspended_ = false;
  // Expressions read from the script refresh their channels once, after the last line.
  ZPExpression::DeferRefresh deferRefresh_;
};

// ---- Host command effects ----

class ZPScriptManager::Commands {
 public:
  Commands(ZPScriptManager& manager, ZPChunkReader& reader) : m_(manager), r_(reader) {}

  void Run(uint32_t token, const char* word);

 private:
  ChannelHeader* Root() const {
    return m_.currentOperator_ ? m_.currentOperator_->RootChannel() : nullptr;
  }
  // The channel at the next path, relative to the current channel; null without a current
  // operator (the path is still consumed).
  ChannelHeader* NextChannel() {
    ChannelHeader* channel = nullptr;
    if (!r_.NextChannel(&channel, m_.currentChannel_, Root())) return nullptr;
    return m_.currentOperator_ ? channel : nullptr;
  }
  uint32_t NextID(bool* read = nullptr) {
    uint32_t id = 0;
    const int32_t got = r_.NextLong(&id);
    if (read) *read = got != 0;
    return id;
  }

  void NewOperator();
  void SelectOperator();
  void SetCurrentPlugin();
  void ScriptInfo();
  void MakeConnection();
  void RestoreConnection();
  void ResetChannel();
  void SetChannelKeys();
  void SetChannelTangents(uint32_t token);
  void SetChannelSlopes();
  void SetChannelInterpolation();
  void SetChannelMarkers();
  void NewChannelAttachment();
  void SetOperatorName();
  void PlayRange();
  void RenderInfo(const char* word);
  void SetCurrentOutputInfo();
  void DeleteOperator();
  void DisconnectFromHost();
  void ImportWorkspace();
  void RootMetrics();

  ZPScriptManager& m_;
  ZPChunkReader& r_;
};

namespace {
ZPViewSetupReader gViewSetupReader = nullptr;
}  // namespace

ZPViewSetupReader SetViewSetupReaderZP(ZPViewSetupReader reader) {
  const ZPViewSetupReader previous = gViewSetupReader;
  gViewSetupReader = reader;
  return previous;
}

ZPViewSetupReader GetViewSetupReaderZP() { return gViewSetupReader; }

namespace {
ZPViewSetupWriter gViewSetupWriter = nullptr;
ZPViewSetupLoadHook gViewSetupLoadHook = nullptr;
}  // namespace

ZPViewSetupWriter SetViewSetupWriterZP(ZPViewSetupWriter writer) {
  const ZPViewSetupWriter previous = gViewSetupWriter;
  gViewSetupWriter = writer;
  return previous;
}

ZPViewSetupWriter GetViewSetupWriterZP() { return gViewSetupWriter; }

ZPViewSetupLoadHook SetViewSetupLoadHookZP(ZPViewSetupLoadHook hook) {
  const ZPViewSetupLoadHook previous = gViewSetupLoadHook;
  gViewSetupLoadHook = hook;
  return previous;
}

ZPViewSetupLoadHook GetViewSetupLoadHookZP() { return gViewSetupLoadHook; }

void ZPScriptManager::Commands::Run(uint32_t token, const char* word) {
  ZPOperator* op = m_.currentOperator_;
  switch (token) {
    case kTokNewOperator: NewOperator(); break;
    case kTokSetCurrentOperator: SelectOperator(); break;
    case kTokSetCurrentPlugin: SetCurrentPlugin(); break;
    case kTokCD: {
      ChannelHeader* channel = NextChannel();
      m_.currentChannel_ = channel;
      break;
    }
    case kTokReset: m_.Reset(); break;
    case kTokScriptInfo: ScriptInfo(); break;
    case kTokOperatorEnabled: {
      int32_t enabled = 0;
      ZPChannelFolder* root = op ? op->GetRootChannel() : nullptr;
      if (r_.NextBool(&enabled) && root) root->SetEnableState(enabled);
      break;
    }
    case kTokMakeConnection: MakeConnection(); break;
    case kTokRestoreConnection: RestoreConnection(); break;
    case kTokResetChannel: ResetChannel(); break;
    case kTokSetOperatorGUID: {
      std::unique_ptr<KWCGUID> guid;
      if (r_.NextGUID(guid) && guid && op) op->SetGUID(guid.get());
      break;
    }
    case kTokSetChannelKeys: SetChannelKeys(); break;
    case kTokSetChannelTangents:
    case kTokSetChannelTangentsAbs:
    case kTokSetChannelTangentsRel: SetChannelTangents(token); break;
    case kTokSetChannelSlopes: SetChannelSlopes(); break;
    case kTokSetChannelInterpolation: SetChannelInterpolation(); break;
    case kTokSetDefaultInterpolation: {
      uint32_t kind = 0;
      if (!r_.NextLong(&kind)) break;
      if (kind == kKeepInterpolation || IsKnownInterpolation(kind))
        m_.defaultKeyInterpolation_ = kind;
      else
        m_.defaultKeyInterpolation_ = PreferredInterpolation();
      break;
    }
    case kTokSetChannelMarkers: SetChannelMarkers(); break;
    case kTokSetChannelExpression:
      if (op) ExecuteSetChannelExpression(r_, m_.currentChannel_, Root());
      break;
    case kTokNewChannelAttachment: NewChannelAttachment(); break;
    case kTokSetCurrentTopOperator: m_.topOperator_ = FindOperator(NextID()); break;
    case kTokSetCurrentBottomOperator: m_.bottomOperator_ = FindOperator(NextID()); break;
    case kTokSetOperatorName: SetOperatorName(); break;
    case kTokPlayRange: PlayRange(); break;
    case kTokSetCurrentOutputInfo: SetCurrentOutputInfo(); break;
    case kTokEndOutputInfo:
      if (op) {
        m_.currentOutputInfo_ = nullptr;
        m_.currentInterface_ = nullptr;
      }
      break;
    case kTokDeleteOperator: DeleteOperator(); break;
    case kTokDisconnectFromHost: DisconnectFromHost(); break;
    case kTokImportWorkspace: ImportWorkspace(); break;
    case kTokRootMetrics: RootMetrics(); break;
    default:
      if (token >= kTokRenderInfoFirst && token <= kTokRenderInfoLast) RenderInfo(word);
      if (token >= kTokMon1ViewSetup && token <= kTokViewLUTMap)
        if (ZPViewSetupReader reader = GetViewSetupReaderZP()) reader(token, r_);
      // The soundtrack belongs to the open workspace: an imported one keeps it.
      if (token == kTokAudioSetup && !m_.GetImporting())
        if (ZPAudio* audio = AudioZP()) audio->Read(&r_);
      // The thumbnail and the current frame are records for other readers.
      break;
  }
}

void ZPScriptManager::Commands::NewOperator() {
  uint32_t lo = 0;
  uint32_t hi = 0;
  r_.NextLong(&lo);
  r_.NextLong(&hi);
  const uint32_t scriptID = NextID();
  ZPOperatorManager* operators = Operators();
  uint32_t id = 0;
  if (!operators || !OffsetID(scriptID, &id) || operators->FindOperatorByIDWithoutOffset(id))
    return;
  // Id 0 stands for the workspace root in connection lines: an operator made with it would
  // be written as a root use by every operator it takes as input, so it is never made.
  if (id == 0) {
    LogScriptMessage("An operator with id 0 was not made: 0 names the workspace root.",
                     ZPErrorLog::kWarning);
    return;
  }
  const ZPClassID kind(lo, hi);
  ZPOperatorDesc* desc = ZPOperatorManager::FindOperatorDesc(kind);
  std::string name;
  if (!desc) {
    char rest[1024] = {};
    r_.GetRestOfLine(rest, sizeof rest);
    const char* p = rest;
    while (*p == ' ' || *p == '\t') ++p;
    while (*p == '/') ++p;
    while (*p == ' ' || *p == '\t') ++p;
    name = p;
    while (!name.empty() && IsBlank(name.back())) name.pop_back();
    KWCString message;
    message.Format("%s", StringOr(kStrOperatorMissing, "The operator kind of %s is not installed "
                                                       "(class 0x%08x 0x%08x).")
                             .c_str());
    std::string text = message.Get();
    // The string file's text takes the name and the two class words, in that order.
    KWCString formatted;
    formatted.Format(text.c_str(), name.c_str(), lo, hi);
    LogScriptMessage(formatted.Get(), ZPErrorLog::kError);
    desc = ZPOperatorManager::FindOperatorDesc(kPlaceholderOperatorClass);
    if (!desc) return;
  }
  ZPOperator* op = operators->CreateScriptOperator(desc, scriptID);
  if (!op) return;
  if (auto* placeholder = dynamic_cast<ZPPlaceholderOperator*>(op)) {
    placeholder->SetMissingClass(kind);
    if (ChannelHeader* root = placeholder->RootChannel(); root && !name.empty())
      root->SetName(name.c_str());
  }
  m_.TakeCurrentOperator(op);
  m_.currentChannel_ = op->RootChannel();
  m_.currentInterface_ = nullptr;
  m_.previousInterface_ = nullptr;
  m_.currentOutputInfo_ = nullptr;
}

void ZPScriptManager::Commands::SelectOperator() {
  bool read = false;
  const uint32_t id = NextID(&read);
  uint32_t shifted = 0;
  if (!read || !OffsetID(id, &shifted)) return;
  ZPOperator* op = FindOperator(id);
  m_.TakeCurrentOperator(op);
  m_.currentChannel_ = op ? op->RootChannel() : nullptr;
  m_.currentInterface_ = nullptr;
  m_.previousInterface_ = nullptr;
  m_.currentOutputInfo_ = nullptr;
}

void ZPScriptManager::Commands::SetCurrentPlugin() {
  uint32_t lo = 0;
  uint32_t hi = 0;
  r_.NextLong(&lo);
  r_.NextLong(&hi);
  if (lo == 0 && hi == 0) {
    m_.currentInterface_ = m_.previousInterface_;
    return;
  }
  const ZPClassID id(lo, hi);
  for (ZPScriptInterface* section : m_.interfaces_) {
    const ZPClassInfo* owner = section->GetClassInfo();
    if (!owner || owner->ClassID() != id) continue;
    m_.previousInterface_ = m_.currentInterface_;
    m_.currentInterface_ = section;
    return;
  }
}

void ZPScriptManager::Commands::ScriptInfo() {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t platform = 0;
  if (!r_.NextLong(&major) || !r_.NextLong(&minor) || !r_.NextLong(&platform)) return;
  r_.SetVersion(major, minor);
  r_.SetPlatform(platform);
  KWCString type;
  if (!r_.NextString(type)) type = StringOr(kStrScriptType, "Vandrel workspace").c_str();
  r_.SetScriptType(type);
}

void ZPScriptManager::Commands::MakeConnection() {
  const uint32_t parentID = NextID();
  const uint32_t point = NextID();
  ZPOperator* op = m_.currentOperator_;
  uint32_t shifted = 0;
  if (!op || !OffsetID(parentID, &shifted)) return;
  // An unknown parent makes a use from the workspace root, as parent 0 does; a root use has
  // no connection point, whatever the line says.
  ZPOperator* parent = parentID ? FindOperator(parentID) : nullptr;
  op->AddReferenceChecked(parent, parent ? point : 0, nullptr);
}

void ZPScriptManager::Commands::RestoreConnection() {
  const uint32_t id = NextID();
  const uint32_t parentID = NextID();
  const uint32_t point = NextID();
  ZPOperatorManager* operators = Operators();
  ZPOperator* op = operators ? operators->FindOperatorByIDWithoutOffset(id) : nullptr;
  ZPOperator* parent = FindOperator(parentID);
  if (op && parent) op->AddReferenceChecked(parent, point, nullptr);
}

void ZPScriptManager::Commands::ResetChannel() {
  ChannelHeader* channel = NextChannel();
  double value = 0.0;
  int32_t animatable = 0;
  int32_t in = 0;
  int32_t out = 0;
  r_.NextDouble(&value);
  r_.NextBool(&animatable);
  r_.NextLong(&in);
  r_.NextLong(&out);
  if (!channel) return;
  FreeChannelKeys(channel);
  if (channel->value && std::isfinite(value)) *channel->value = value;
  channel->SetAnimatable(1);
  if (!animatable) channel->SetAnimatable(0);
  channel->inExtrapolation = KnownExtrapolation(in);
  channel->outExtrapolation = KnownExtrapolation(out);
  channel->Touch();
  TellOperator(channel);
}

void ZPScriptManager::Commands::SetChannelKeys() {
  ChannelHeader* channel = NextChannel();
  if (!channel || !channel->value) return;
  const double kept = *channel->value;
  double frame = 0.0;
  double value = 0.0;
  while (r_.NextDouble(&frame) && r_.NextDouble(&value)) {
    if (!UsableFrame(frame) || !std::isfinite(value)) continue;
    *channel->value = value;
    ChannelData* key = InsertKeyframe(channel, WholeFrame(frame), kKeyTagFlags,
                                      kInsertForce | kInsertNoRecalc | kInsertRemapped,
                                      kKeyTagValue, &value, 0);
    if (key && m_.defaultKeyInterpolation_ != kKeepInterpolation)
      key->interpolation = static_cast<uint16_t>(m_.defaultKeyInterpolation_);
  }
  *channel->value = kept;
  RecalcWithLinked(channel);
  TellOperator(channel);
}

void ZPScriptManager::Commands::SetChannelTangents(uint32_t token) {
  ChannelHeader* channel = NextChannel();
  double n[5] = {};
  for (;;) {
    int got = 0;
    while (got < 5 && r_.NextDouble(&n[got])) ++got;
    if (got < 5) break;
    if (!channel || !UsableFrame(n[0])) continue;
    if (!std::all_of(n + 1, n + 5, [](double v) { return std::isfinite(v); })) continue;
    ChannelData* key = GetKeyframe(channel, WholeFrame(n[0]));
    if (!key) continue;
    const float kept[4] = {key->tanY1Add, key->tanY2Add, key->tanMul1, key->tanMul2};
    if (token == kTokSetChannelTangents) {
      key->tanY1Add = static_cast<float>(n[1]);
      key->tanY2Add = static_cast<float>(n[2]);
      key->tanMul1 = static_cast<float>(n[3]);
      key->tanMul2 = static_cast<float>(n[4]);
    } else {
      if (token == kTokSetChannelTangentsAbs)
        key->TransformTangentAbsToRel(n[1], n[2], n[3], n[4]);
      key->CalcInverseInTangent(n[1], n[2], &key->tanMul1, &key->tanY1Add);
      key->CalcInverseOutTangent(n[3], n[4], &key->tanMul2, &key->tanY2Add);
    }
    // A tangent that does not fit a float is refused like a non-finite one: kept as infinity
    // it would be saved as "inf", which the next load refuses, and the key would lose it.
    if (!std::isfinite(key->tanY1Add) || !std::isfinite(key->tanY2Add) ||
        !std::isfinite(key->tanMul1) || !std::isfinite(key->tanMul2)) {
      key->tanY1Add = kept[0];
      key->tanY2Add = kept[1];
      key->tanMul1 = kept[2];
      key->tanMul2 = kept[3];
    }
  }
  if (!channel) return;
  RecalcChannelCoeffs(channel);
  TellOperator(channel);
}

void ZPScriptManager::Commands::SetChannelSlopes() {
  ChannelHeader* channel = NextChannel();
  double frame = 0.0;
  double in = 0.0;
  double out = 0.0;
  while (r_.NextDouble(&frame) && r_.NextDouble(&in) && r_.NextDouble(&out)) {
    if (!channel || !UsableFrame(frame) || !std::isfinite(in) || !std::isfinite(out)) continue;
    ChannelData* key = GetKeyframe(channel, WholeFrame(frame));
    if (!key) continue;
    ChannelData* previous = key->PrevKey();
    ChannelData* next = key->NextKey();
    // Gaps in double: two keys at the ends of the 32-bit range are far apart, not wrapped.
    const double before = previous ? 0.1 * (static_cast<double>(key->frame) - previous->frame) : 0;
    if (previous) key->CalcInverseInTangent(before, before * in, &key->tanMul1, &key->tanY1Add);
    if (next) {
      const double after = 0.1 * (static_cast<double>(next->frame) - key->frame);
      key->CalcInverseOutTangent(after, after * out, &key->tanMul2, &key->tanY2Add);
    } else if (out != 0.0 && in == 0.0 && previous) {
      key->CalcInverseInTangent(before, -(before * out), &key->tanMul1, &key->tanY1Add);
    }
  }
  if (!channel) return;
  RecalcChannelCoeffs(channel);
  TellOperator(channel);
}

void ZPScriptManager::Commands::SetChannelInterpolation() {
  ChannelHeader* channel = NextChannel();
  double frame = 0.0;
  uint32_t kind = 0;
  int32_t flat = 0;
  while (r_.NextDouble(&frame) && r_.NextLong(&kind) && r_.NextBool(&flat)) {
    if (!channel || !UsableFrame(frame)) continue;
    ChannelData* key = GetKeyframe(channel, WholeFrame(frame));
    if (!key) continue;
    key->interpolation =
        static_cast<uint16_t>(IsKnownInterpolation(kind) ? kind : PreferredInterpolation());
    key->keyFlags = static_cast<uint16_t>(flat ? (key->keyFlags | kKeyFlat)
                                               : (key->keyFlags & ~kKeyFlat));
  }
  if (!channel) return;
  RecalcChannelCoeffs(channel);
  TellOperator(channel);
}

void ZPScriptManager::Commands::SetChannelMarkers() {
  ChannelHeader* channel = NextChannel();
  // Markers live on folders only: a line naming another channel is skipped.
  ZPMarkerList* markers = nullptr;
  if (channel && channel->IsFolder())
    markers = static_cast<ZPChannelFolder*>(ZPChannelBase::FromHeader(channel))->GetMarkerList();
  double time = 0.0;
  KWCString comment;
  int32_t color = 0;
  int32_t lock = 0;
  for (;;) {
    comment = "";
    if (!r_.NextDouble(&time) || !r_.NextString(comment) || !r_.NextLong(&color) ||
        !r_.NextBool(&lock))
      break;
    if (!markers || !UsableFrame(time)) continue;
    KWCShdPtr<ZPMarker> marker = markers->AddMarker(time);
    if (!marker) continue;
    marker->SetComment(comment);
    marker->SetColor(static_cast<KWLONGCOLOR>(static_cast<uint32_t>(color)));
    marker->SetLock(lock);
  }
  if (markers) markers->Changed();
}

void ZPScriptManager::Commands::NewChannelAttachment() {
  ChannelHeader* channel = NextChannel();
  uint32_t lo = 0;
  uint32_t hi = 0;
  if (!r_.NextLong(&lo) || !r_.NextLong(&hi) || !channel) return;
  ZPDescriptorManager* descriptors = ZPDescriptorManager::GetManager();
  auto* desc = descriptors ? dynamic_cast<ZPChannelBase::AttachmentDesc*>(
                                 descriptors->FindDescriptor(kSuperClassGeneral, ZPClassID(lo, hi)))
                           : nullptr;
  if (!desc) return;
  std::unique_ptr<ZPChannelBase::Attachment> attachment(desc->CreateAttachment());
  if (!attachment) return;
  attachment->ReadScript(r_);
  if (!desc->ValidateAttachment(*attachment)) return;
  if (ZPChannelBase::FromHeader(channel)->AddAttachment(*desc, *attachment)) attachment.release();
}

void ZPScriptManager::Commands::SetOperatorName() {
  KWCString name;
  ZPOperator* op = m_.currentOperator_;
  ChannelHeader* root = op ? op->RootChannel() : nullptr;
  if (!r_.NextString(name) || !root) return;
  root->SetName(name);
  if (ZPNotificationManager* notifier = NotificationManagerZP()) notifier->SendNotification(nullptr, kNotifyGeneralState);
}

void ZPScriptManager::Commands::PlayRange() {
  double start = 0.0;
  double end = 0.0;
  if (!r_.NextDouble(&start) || !r_.NextDouble(&end)) return;
  if (m_.importing_ || !GetHostServicesZP() || !UsableFrame(start) || !UsableFrame(end)) return;
  SetPlayRangeZP(start, end);
}

void ZPScriptManager::Commands::RenderInfo(const char* word) {
  // The workspace's render settings are the one section of the render-settings kind.
  for (ZPScriptInterface* section : m_.interfaces_) {
    if (section->GetSectionKind() != ZPScriptInterface::kSectionRenderSettings) continue;
    if (m_.currentInterface_ != section) {
      m_.previousInterface_ = m_.currentInterface_;
      m_.currentInterface_ = section;
    }
    section->ExecuteScriptCommand(word, r_);
    return;
  }
}

void ZPScriptManager::Commands::SetCurrentOutputInfo() {
  int32_t n = 0;
  ZPOperator* op = m_.currentOperator_;
  if (!r_.NextLong(&n) || !op || n <= 0) return;
  ZPOutputInfo* output = op->GetOutputInfo(n - 1);
  if (!output) output = AddOutputInfoZP(op, 1);
  if (!output) return;
  m_.currentOutputInfo_ = output;
  m_.previousInterface_ = m_.currentInterface_;
  m_.currentInterface_ = output;
}

void ZPScriptManager::Commands::DeleteOperator() {
  ZPOperator* op = FindOperator(NextID());
  if (!op) return;
  // The operator goes with its edges: none may be left pointing at it.
  Disconnect(op);
  op->DeleteThis();
}

void ZPScriptManager::Commands::DisconnectFromHost() {
  const uint32_t id = NextID();
  ZPOperator* op = id ? FindOperator(id) : nullptr;
  if (!op) return;
  std::vector<ZPOperatorReference*> roots;
  List& references = op->GetReferences();
  for (MinNode* n = references.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
    ZPOperatorReference* reference = ZPOperatorReference::FromLink(n);
    if (reference && !reference->GetParent()) roots.push_back(reference);
  }
  for (ZPOperatorReference* reference : roots) reference->RemoveAndDelete();
}

// The line is a record for other readers and changes nothing; the workspace keeps what the
// file it was opened from said, for a save while the first root's kind is not installed. An
// imported file's line describes another workspace, and an incomplete line is not kept.
void ZPScriptManager::Commands::RootMetrics() {
  ZPWorkspace* workspace = Workspace();
  if (!workspace || m_.importing_ || m_.GetLoadDepth() > 1) return;
  ZPRootMetrics metrics;
  if (r_.NextLong(&metrics.width) && r_.NextLong(&metrics.height) &&
      r_.NextLong(&metrics.frameCount) && r_.NextDouble(&metrics.frameRate) &&
      r_.NextLong(&metrics.bitsPerChannel) && r_.NextDouble(&metrics.scale) &&
      r_.NextLong(&metrics.fieldOrder))
    workspace->SetFileRootMetrics(metrics);
}

void ZPScriptManager::Commands::ImportWorkspace() {
  std::string file;
  r_.NextFileName(file);
  file = r_.ResolveFileName(file);
  const uint32_t base = NextID();
  if (!file.empty()) m_.ImportWorkspace(file.c_str(), base);
}

// ---- The manager ----

ZPScriptManager::ZPScriptManager() : engine_(new (std::nothrow) ZPScriptEngine()) {}

ZPScriptManager::~ZPScriptManager() = default;

ZPScriptManager::EncryptGuard::EncryptGuard(bool scramble) : manager_(GetManager()) {
  if (!manager_) return;
  previous_ = manager_->GetScramble() != 0;
  manager_->SetScramble(scramble ? 1 : 0);
}

ZPScriptManager::EncryptGuard::~EncryptGuard() {
  if (manager_) manager_->SetScramble(previous_ ? 1 : 0);
}

ZPScriptManager::TempFileSpec::TempFileSpec(const std::string& target) {
  if (target.empty()) return;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string("./")
                                                         : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // Only the file name loses its extension; a dot in a folder name is not one.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  std::string path;
  const int fd = kw::CreateExclusiveFile(folder, name + ".", ".tmp", &path);
  if (fd < 0) return;
  close(fd);
  path_ = std::move(path);
}

ZPScriptManager::TempFileSpec::~TempFileSpec() {
  if (deleteOnDestruction_ && !path_.empty()) unlink(path_.c_str());
}

bool ZPScriptManager::TempFileSpec::RenameFile(const std::string& target) {
  if (path_.empty() || target.empty()) return false;
  // A rename replaces even a read-only file; the user's protection of the old file is
  // honoured here.
  if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) {
    UserMessageKW(kStrCannotReplace);
    return false;
  }
  KWFileSpec from{path_};
  KWFileSpec to{target};
  if (!RenameFileKW(&from, &to)) return false;
  deleteOnDestruction_ = false;
  return true;
}

ZPScriptManager* ZPScriptManager::GetManager() { return ScriptManagerZP(); }

void ZPScriptManager::TakeCurrentOperator(ZPOperator* op) {
  currentOperator_ = op;
  currentPlaceholder_ = dynamic_cast<ZPPlaceholderOperator*>(op);
}

void ZPScriptManager::SetCurrentOperator(ZPOperator* op) {
  ForgetKeptState();
  TakeCurrentOperator(op);
  currentChannel_ = nullptr;
  currentOutputInfo_ = nullptr;
  currentInterface_ = nullptr;
}

void ZPScriptManager::Reset() {
  ForgetKeptState();
  currentChannel_ = nullptr;
  TakeCurrentOperator(nullptr);
  currentInterface_ = nullptr;
  previousInterface_ = nullptr;
  currentOutputInfo_ = nullptr;
}

void ZPScriptManager::JustDeleted(ZPOperator* op) {
  if (!op) return;
  if (currentOperator_ == op) TakeCurrentOperator(nullptr);
  if (currentChannel_ && currentChannel_->GetOperator() == op) currentChannel_ = nullptr;
  if (topOperator_ == op) topOperator_ = nullptr;
  if (bottomOperator_ == op) bottomOperator_ = nullptr;
  const auto forget = [this](ZPScriptInterface* section) {
    if (currentInterface_ == section) currentInterface_ = nullptr;
    if (previousInterface_ == section) previousInterface_ = nullptr;
  };
  forget(op);
  for (int32_t i = 0; i < op->GetOutputEntries(); ++i) {
    ZPOutputInfo* output = op->GetOutputInfo(i);
    if (currentOutputInfo_ == output) currentOutputInfo_ = nullptr;
    forget(output);
  }
}

int32_t ZPScriptManager::RegisterScriptHandler(ZPScriptInterface* section) {
  if (!section) return 1;
  if (registered_.insert(section).second) interfaces_.push_back(section);
  return 1;
}

int32_t ZPScriptManager::UnregisterScriptHandler(ZPScriptInterface* section) {
  // Sections made last usually go first: look from the end.
  if (registered_.erase(section)) {
    const auto found = std::find(interfaces_.rbegin(), interfaces_.rend(), section);
    interfaces_.erase(std::next(found).base());
  }
  if (currentInterface_ == section) currentInterface_ = nullptr;
  if (previousInterface_ == section) previousInterface_ = nullptr;
  return 1;
}

ZPScriptInterface* ZPScriptManager::SetCurrentInterface(const ZPClassID& id, uint32_t instance) {
  for (ZPScriptInterface* section : interfaces_) {
    const ZPClassInfo* owner = section->GetClassInfo();
    if (!owner || owner->ClassID() != id || section->GetUniqueID() != instance) continue;
    previousInterface_ = currentInterface_;
    currentInterface_ = section;
    return section;
  }
  currentInterface_ = nullptr;
  return nullptr;
}

uint32_t ZPScriptManager::StringToToken(const ZPTokenCommand* table, const char* word) {
  return StringToTokenZP(table, word);
}

bool ZPScriptManager::CheckFileIOError() {
  const int32_t error = GetFileIOErrorKW();
  if (error == kwIOErrDiskFull)
    UserMessageKW(kStrDiskFull);
  else if (error != kwIOErrNone && error != kwIOErrEndOfFile)
    UserMessageKW(kStrWriteFailed);
  return error != kwIOErrNone && error != kwIOErrEndOfFile;
}

bool ZPScriptManager::OfferToCurrentInterface(const char* word, ZPChunkReader& reader) {
  return currentInterface_ && currentInterface_->ExecuteScriptCommand(word, reader) != 0;
}

bool ZPScriptManager::BelongsToMissingKind(uint32_t token, ZPChunkReader& reader,
                                           bool beforeInterface) {
  if (!currentPlaceholder_) return false;
  if (beforeInterface) {
    // Inside a kept section every line is the section's, its closing line included, until
    // the host moves on to another operator or to the workspace's own records (a section
    // need not be closed).
    if (keptSections_ <= 0) return false;
    if (token == kTokNewOperator || token == kTokSetCurrentOperator || token == kTokReset ||
        token == kTokTNInfo || token == kTokTNData || token == kTokRootMetrics ||
        (token >= kTokMon1ViewSetup && token <= kTokRenderInfoLast)) {
      keptSections_ = 0;
      return false;
    }
    if (token == kTokSetCurrentPlugin) keptSections_ += IsNullClass(PeekClassID(reader)) ? -1 : 1;
    return true;
  }
  switch (token) {
    case 0:  // the missing kind's own command words, and words no section took
    case kTokResetChannel:
    case kTokSetChannelKeys:
    case kTokSetChannelTangents:
    case kTokSetChannelTangentsAbs:
    case kTokSetChannelTangentsRel:
    case kTokSetChannelSlopes:
    case kTokSetChannelInterpolation:
    case kTokSetChannelMarkers:
    case kTokSetChannelExpression:
    case kTokNewChannelAttachment:
      return true;
    case kTokCD:
      keptForeignChannel_ = true;
      return true;
    case kTokSetCurrentPlugin: {
      // A section of the placeholder's own root (its schematic data, say) is read live, as
      // for any operator; a section no one here can read, or one that follows a kept "CD"
      // and so speaks of a channel of the missing kind, is kept whole.
      const ZPClassID id = PeekClassID(reader);
      if (IsNullClass(id)) return false;
      if (!keptForeignChannel_) {
        for (ZPScriptInterface* section : interfaces_) {
          const ZPClassInfo* owner = section->GetClassInfo();
          if (owner && owner->ClassID() == id) return false;
        }
      }
      keptSections_ = 1;
      return true;
    }
    default:
      return false;
  }
}

void ZPScriptManager::KeepLine(ZPChunkReader& reader, const char* word) {
  auto* placeholder = currentPlaceholder_;
  const char* p = reader.NextData(0);
  if (!placeholder || !p) return;
  const char* end = p + reader.BytesLeft();
  // The word's own text is scanned too: a quoted word that never ends must not be kept.
  const bool haveWord = lineWord_ && lineWordEnd_ && lineWordEnd_ <= p;
  bool open = false;
  const char* stop = SkipArguments(haveWord ? lineWord_ : p, end, &open);
  const char* lineEnd = LineEndFrom(std::max(stop, p), end);
  reader.NextData(lineEnd - p);
  if (open) {
    const ChannelHeader* root = placeholder->RootChannel();
    const char* name = root && root->GetName() ? root->GetName() : "";
    LogScriptMessage(std::string("A line of the missing operator ") + name +
                         " was not kept: its quoted text does not end before the file does.",
                     ZPErrorLog::kWarning);
    return;
  }
  std::string kept = haveWord ? std::string(lineWord_, lineWordEnd_) : std::string(word);
  if (haveWord && lineWordScrambled_) UnscrambleCommandWordZP(kept.data());
  placeholder->KeepLine(std::move(kept), std::string(haveWord ? lineWordEnd_ : p, lineEnd));
}

void ZPScriptManager::KeepRawLine(ZPChunkReader& reader) {
  auto* placeholder = currentPlaceholder_;
  const char* p = reader.NextData(0);
  if (!placeholder || !p) return;
  const char* lineEnd = LineEndFrom(p, p + reader.BytesLeft());
  reader.NextData(lineEnd - p);
  if (!lineWord_ || !lineWordEnd_ || lineWordEnd_ > p) return;
  std::string kept(lineWord_, lineWordEnd_);
  if (lineWordScrambled_) UnscrambleCommandWordZP(kept.data());
  placeholder->KeepLine(std::move(kept), std::string(lineWordEnd_, lineEnd));
}

ZPScriptManager::CommandOutcome ZPScriptManager::InternalExecuteCommand(
    uint32_t token, ZPChunkReader& reader, int32_t pass, const char* word) {
  if (!word) word = "";
  const bool passRuns = !((pass == 0 && inSecondPass_) || (pass == 1 && !inSecondPass_));
  if (skippingEmbedded_) {
    // A placeholder keeps the missing kind's embedded data line for line, as it is skipped.
    if (keptEmbedded_) KeepRawLine(reader);
    if (token == kTokEndEmbeddedData) {
      skippingEmbedded_ = 0;
      keptEmbedded_ = false;
    }
    return CommandOutcome::kNotRun;
  }
  // Embedded data is skipped in every pass, whichever section it stands in.
  if (token == kTokStartEmbeddedData) {
    skippingEmbedded_ = 1;
    keptEmbedded_ = passRuns && currentPlaceholder_;
    if (keptEmbedded_) KeepRawLine(reader);
    return CommandOutcome::kRun;
  }
  if (token == kTokStartSecondPass) inSecondPass_ = 1;
  if (token == kTokEndSecondPass) inSecondPass_ = 0;
  if (token == kTokStartSecondPass || token == kTokEndSecondPass) return CommandOutcome::kRun;
  if (!passRuns) return CommandOutcome::kNotRun;
  if (BelongsToMissingKind(token, reader, true)) {
    KeepLine(reader, word);
    return CommandOutcome::kUnknown;
  }
  if (token == kTokOutputInfoFtp && currentOperator_ &&
      currentOperator_->ExecuteScriptCommand(word, reader))
    return CommandOutcome::kRun;
  if (OfferToCurrentInterface(word, reader)) return CommandOutcome::kRun;
  if (BelongsToMissingKind(token, reader, false)) {
    KeepLine(reader, word);
    return CommandOutcome::kUnknown;
  }
  if (token > kTokLastHost) {
    if (!currentOperator_) return CommandOutcome::kUnknown;
    currentOperator_->ExecuteCommand(token, &reader);
    return CommandOutcome::kRun;
  }
  ZPOperator* const before = currentOperator_;
  Commands(*this, reader).Run(token, word);
  if (currentOperator_ != before || token == kTokNewOperator || token == kTokSetCurrentOperator)
    ForgetKeptState();
  return token == 0 ? CommandOutcome::kUnknown : CommandOutcome::kRun;
}

void ZPScriptManager::RunPasses(const char* text, int64_t length, const char* scriptFile,
                                int32_t twoPass, ZPVersionChecker* checker) {
  const int32_t passes = twoPass ? 2 : 1;
  for (int32_t pass = 0; pass < passes; ++pass) {
    ZPChunkReader reader(text, length, scriptFile);
    skippingEmbedded_ = 0;
    inSecondPass_ = 0;
    if (!reader.FindBeginning()) continue;
    do {
      char word[kWordSize] = {};
      const char* wordStart = reader.NextData(0);
      // Embedded data is raw: a line that starts with a quote must not read on as a quoted
      // word into the lines after it (its end marker among them).
      const int32_t read = skippingEmbedded_ ? reader.NextBareString(word, sizeof word)
                                             : reader.NextString(word, sizeof word);
      if (!read) break;
      if (scramble_) UnscrambleCommandWordZP(word);
      const uint32_t hostToken = LookUpHostToken(word);
      uint32_t token = hostToken;
      if (!skippingEmbedded_ && currentOperator_) {
        if (const uint32_t own = currentOperator_->StringToToken(word)) token = own;
      }
      if (commandFilter_ && !skippingEmbedded_ && !commandFilter_->Allows(token, word)) {
        // Only the first pass reports it: a second pass would log the same line again.
        if (pass == 0)
          LogScriptMessage(std::string("A command this file may not run was skipped: ") + word,
                           ZPErrorLog::kWarning);
      } else {
        LineWordScope line(lineWord_, lineWordEnd_, lineWordScrambled_, wordStart,
                           reader.NextData(0), scramble_ != 0);
        reader.ClearRanOut();
        const CommandOutcome outcome = InternalExecuteCommand(token, reader, pass, word);
        // A file's last line without a line end stands only as a whole command. The host's
        // own commands were judged before the load (FindWorkspaceDamageZP), by their shapes;
        // a plug-in's command is whole when its kind took it and found every argument it
        // reads, and the load stops at one that is not: the file was cut in it.
        const bool hostCommand = token != 0 && token <= kTokLastHost;
        if (scriptFile && !hostCommand && outcome != CommandOutcome::kNotRun &&
            (outcome == CommandOutcome::kUnknown || reader.RanOut()) &&
            LastLineOpen(reader))
          LogScriptMessage(WorkspaceDamageTextZP({ZPWorkspaceDamage::kCutLine,
                                                  CountLineBreaks(text, wordStart) + 1}),
                           ZPErrorLog::kFatalError);
      }
      // Embedded data is raw: its lines are skipped as lines, whatever quotes they hold.
      if (!skippingEmbedded_) ConsumeArguments(reader);
      if (hostToken == kTokScriptInfo && checker) {
        int32_t major = 0;
        int32_t minor = 0;
        reader.GetVersion(&major, &minor);
        checker->CheckVersion(major, minor);
      }
      ZPWorkspace* workspace = Workspace();
      if (workspace && workspace->GetScriptLoadingErrorLog().AnyFatalError()) {
        ZPErrorLog& log = workspace->GetScriptLoadingErrorLog();
        if (outcome_) {
          // The caller reports the stop: the entries stay for it, and the outer loads of a
          // nested one stop at them too.
          if (!outcome_->stopped) {
            outcome_->stopped = true;
            for (int32_t i = 0; i < log.LogCount(); ++i)
              if (log.GetLogEntry(i).GetErrorType() == ZPErrorLog::kFatalError)
                outcome_->fatal.emplace_back(log.GetLog(i).Get());
          }
        } else if (!suppressMessages_) {
          log.ShowErrorMessages(ZPErrorLog::kFatalError);
          log.ClearLog();
        }
        break;
      }
    } while (reader.NextLine());
    // Embedded data a placeholder keeps ends where the file ended it, or else at the end of
    // the file: a block left open would swallow whatever a save writes after the placeholder's
    // lines (its connections, the operators after it) when the file is read again.
    if (skippingEmbedded_ && keptEmbedded_) {
      if (auto* placeholder = currentPlaceholder_)
        placeholder->KeepLine("EndEmbeddedData", "");
      keptEmbedded_ = false;
    }
  }
  ZPWorkspace* workspace = Workspace();
  // A stopped load is reported by the caller that asked for its outcome, warnings and all.
  const bool callerReports = outcome_ && outcome_->stopped;
  if (workspace && !suppressMessages_ && !callerReports &&
      workspace->GetScriptLoadingErrorLog().AnyWarning()) {
    workspace->GetScriptLoadingErrorLog().ShowErrorMessages(ZPErrorLog::kAllTypes);
    workspace->GetScriptLoadingErrorLog().ClearLog();
  }
}

bool ZPPresetCommandFilter::Allows(uint32_t token, const char*) const {
  if (token > kTokLastHost) return true;
  switch (token) {
    case kTokScriptInfo:
    case kTokCD:
    case kTokResetChannel:
    case kTokSetChannelKeys:
    case kTokSetChannelTangents:
    case kTokSetChannelTangentsAbs:
    case kTokSetChannelTangentsRel:
    case kTokSetChannelSlopes:
    case kTokSetChannelInterpolation:
    case kTokSetChannelMarkers:
    case kTokSetChannelExpression:
    case kTokNewChannelAttachment:
    // Embedded data is skipped line by line, never run.
    case kTokStartEmbeddedData:
    case kTokEndEmbeddedData:
      return true;
    default:
      return false;
  }
}

int32_t ZPScriptManager::LoadScriptText(const char* text, int64_t length, const char* scriptFile,
                                        int32_t twoPass, ZPVersionChecker* checker,
                                        ZPLoadOutcome* outcome) {
  {
    // Nested loads fill the outcome of the outermost load that asked for one.
    ZPLoadOutcome* const outer = outcome_;
    if (!outcome_) outcome_ = outcome;
    struct RestoreOutcome {
      ZPLoadOutcome*& current;
      ZPLoadOutcome* outer;
      ~RestoreOutcome() { current = outer; }
    } restoreOutcome{outcome_, outer};
    LoadScope scope(*this, scriptFile ? CanonicalPath(scriptFile) : std::string());
    RunPasses(text, length, scriptFile, twoPass, checker);
  }
  // A section may unregister another from its PostLoad: walk a copy.
  const std::vector<ZPScriptInterface*> sections = interfaces_;
  for (ZPScriptInterface* section : sections) {
    if (registered_.count(section)) section->PostLoad();
  }
  return 1;
}

int32_t ZPScriptManager::LoadScript(const char* path, int32_t twoPass, ZPVersionChecker* checker,
                                    ZPLoadOutcome* outcome) {
  if (!path) return 0;
  std::string text;
  if (!ReadRegularFile(path, text)) return 0;
  return LoadScriptText(text.data(), static_cast<int64_t>(text.size()), path, twoPass, checker,
                        outcome);
}

namespace {

// Line breaks in [p, end): LF, CR LF and a lone CR each end a line, as the reader takes them.
int32_t CountLineBreaks(const char* p, const char* end) {
  int32_t breaks = 0;
  for (; p < end; ++p)
    if (*p == '\n' || (*p == '\r' && (p + 1 >= end || p[1] != '\n'))) ++breaks;
  return breaks;
}

// What an argument of a host command is, as its handler reads it.
enum class Arg : uint8_t { kLong, kDouble, kBool, kText };

// The arguments of the host commands whose arguments are fixed, as the interpreter reads
// them; `optional` of them may be left out at the end. Commands that take lists (keys,
// tangents, markers), a section's own values (view set-up, the soundtrack, render and output
// settings) or an operator's own words are not here: where such a line ends no one can tell.
struct CommandShape {
  uint32_t token;
  std::array<Arg, 7> args;
  uint8_t count;
  uint8_t optional;
};

constexpr Arg kL = Arg::kLong;
constexpr Arg kD = Arg::kDouble;
constexpr Arg kB = Arg::kBool;
constexpr Arg kT = Arg::kText;

constexpr CommandShape kCommandShapes[] = {
    {kTokNewOperator, {kL, kL, kL}, 3, 0},
    {kTokSetCurrentOperator, {kL}, 1, 0},
    {kTokSetCurrentPlugin, {kL, kL}, 2, 0},
    {kTokSetCurrentInterface, {kL, kL, kL, kL}, 4, 1},
    {kTokTNInfo, {kL, kL}, 2, 0},
    {kTokReset, {}, 0, 0},
    {kTokScriptInfo, {kL, kL, kL, kT}, 4, 1},
    {kTokRootMetrics, {kL, kL, kL, kD, kL, kD, kL}, 7, 0},
    {kTokOperatorEnabled, {kB}, 1, 0},
    {kTokMakeConnection, {kL, kL}, 2, 0},
    {kTokRestoreConnection, {kL, kL, kL}, 3, 0},
    {kTokResetChannel, {kT, kD, kB, kL, kL}, 5, 0},
    {kTokSetDefaultInterpolation, {kL}, 1, 0},
    {kTokSetCurrentTopOperator, {kL}, 1, 0},
    {kTokSetCurrentBottomOperator, {kL}, 1, 0},
    {kTokSetOperatorName, {kT}, 1, 0},
    {kTokStartEmbeddedData, {}, 0, 0},
    {kTokEndEmbeddedData, {}, 0, 0},
    {kTokStartSecondPass, {}, 0, 0},
    {kTokEndSecondPass, {}, 0, 0},
    {kTokCurrentFrame, {kD}, 1, 0},
    {kTokPlayRange, {kD, kD}, 2, 0},
    {kTokSetCurrentOutputInfo, {kL}, 1, 0},
    {kTokEndOutputInfo, {}, 0, 0},
    {kTokDeleteOperator, {kL}, 1, 0},
    {kTokDisconnectFromHost, {kL}, 1, 0},
    {kTokImportWorkspace, {kT, kL}, 2, 0},
};

// A 32-bit number as the writer writes one: decimal with an optional minus, or "0x" and hex.
bool IsWholeLong(std::string_view token) {
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    uint32_t value = 0;
    return kw::ReadHex(token, value) == token.size();
  }
  int64_t value = 0;
  return kw::ReadInt(token, value) == token.size() &&
         value >= std::numeric_limits<int32_t>::min() &&
         value <= std::numeric_limits<uint32_t>::max();
}

bool IsWholeBool(std::string_view token) {
  for (const std::string_view word : {"on", "off", "true", "false", "yes", "no", "0", "1"})
    if (kw::CompareNoCaseASCII(token, word) == 0) return true;
  return false;
}

// The tokens of a command's arguments in [p, end), up to a "//" comment; a quoted token
// keeps its quotes. The caller has made sure every quote ends.
std::vector<std::string_view> ArgumentTokens(const char* p, const char* end) {
  std::vector<std::string_view> tokens;
  for (;;) {
    while (p < end && IsBlank(*p)) ++p;
    if (p >= end || (*p == '/' && end - p >= 2 && p[1] == '/')) return tokens;
    const char* start = p;
    if (*p == '"') {
      for (++p; p < end;) {
        if (*p == '*' && end - p >= 2 && (p[1] == '"' || p[1] == '*')) {
          p += 2;
          continue;
        }
        if (*p++ == '"') break;
      }
    } else {
      while (p < end && !IsBlank(*p)) ++p;
    }
    tokens.emplace_back(start, static_cast<size_t>(p - start));
  }
}

// Whether the arguments in [p, end) of a last line that has no line end make the whole
// command: every argument its handler reads there and well formed, nothing beyond them but a
// comment. A thumbnail row is whole at the width "TNInfo" gave (`rowWidth`, 0 for none).
bool IsWholeCommand(uint32_t token, const char* p, const char* end, int64_t rowWidth) {
  const std::vector<std::string_view> tokens = ArgumentTokens(p, end);
  if (token == kTokTNData)
    return rowWidth > 0 && tokens.size() == 1 &&
           tokens[0].size() == static_cast<size_t>(3 * rowWidth) && tokens[0][0] != '"';
  const CommandShape* shape = nullptr;
  for (const CommandShape& known : kCommandShapes)
    if (known.token == token) shape = &known;
  if (!shape || tokens.size() > shape->count ||
      tokens.size() + shape->optional < shape->count)
    return false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view t = tokens[i];
    const bool quoted = t.front() == '"';
    double number = 0.0;
    switch (shape->args[i]) {
      case Arg::kLong:
        if (quoted || !IsWholeLong(t)) return false;
        break;
      case Arg::kDouble:
        if (quoted || !kw::ParseDouble(t, number)) return false;
        break;
      case Arg::kBool:
        if (quoted || !IsWholeBool(t)) return false;
        break;
      case Arg::kText:
        break;
    }
  }
  return true;
}

// The first `count` numbers of the arguments in [p, end), as the interpreter reads them; false
// when the line holds fewer.
bool FirstNumbers(const char* p, const char* end, uint32_t* values, int count) {
  ZPChunkReader reader(p, end - p, nullptr);
  for (int i = 0; i < count; ++i)
    if (!reader.NextLong(&values[i])) return false;
  return true;
}

}  // namespace

ZPWorkspaceDamage FindWorkspaceDamageZP(std::string_view text) {
  // Ctrl-Z bytes at the very end are the end-of-file mark of old tools: the reader skips them
  // as control bytes, and so does the check.
  while (!text.empty() && text.back() == '\x1a') text.remove_suffix(1);
  const char* p = text.data();
  const char* const end = p + text.size();
  int32_t line = 1;
  int32_t firstUnknown = 0;
  bool known = false;
  bool embedded = false;
  bool lastLineHasText = false;
  // The last command read: its token (0 for a line of embedded data), where its arguments
  // are, whether it was a comment, and its first line.
  uint32_t lastToken = 0;
  const char* lastArgs = p;
  const char* lastEnd = p;
  bool lastComment = false;
  // Whether the last command's word is one the host does not know: a plug-in's own command
  // (an operator kind's, a section's), or a word cut short.
  bool lastForeign = false;
  int32_t lastLine = 1;
  // Every save ends with "CurrentFrame", "AudioSetup" and "PlayRange" after the operators'
  // sections (only a thumbnail may follow): whether the last of them came after the last
  // section began. Scripts written by hand or by a pipeline's tools need not end so, and have
  // always loaded without them: only a file whose first line is this program's header comment
  // is held to it.
  bool closed = false;
  bool saved = false;
  bool firstLine = true;
  int64_t thumbnailWidth = 0;
  std::unordered_set<uint32_t> madeIDs;
  ZPWorkspaceDamage sign;
  // Where the reader would stop before the end of the text: nothing after it loads.
  const auto stop = [&](ZPWorkspaceDamage::Kind kind) -> ZPWorkspaceDamage {
    if (!known) return {ZPWorkspaceDamage::kNothingToLoad, firstUnknown ? firstUnknown : line};
    return {kind, line};
  };
  while (p < end) {
    while (p < end && IsLineBlank(*p)) ++p;
    if (p >= end) break;
    if (*p == '\0') return stop(ZPWorkspaceDamage::kNotText);
    if (*p == '\n' || *p == '\r') {
      p += *p == '\r' && p + 1 < end && p[1] == '\n' ? 2 : 1;
      ++line;
      lastLineHasText = false;
      continue;
    }
    lastLineHasText = true;
    lastLine = line;
    const char* wordEnd = p;
    while (wordEnd < end && !IsBlank(*wordEnd) && *wordEnd != '\0') ++wordEnd;
    const bool comment = wordEnd - p >= 2 && p[0] == '/' && p[1] == '/';
    if (firstLine) {
      firstLine = false;
      const char* lineEnd = p;
      while (lineEnd < end && !EndsLine(*lineEnd)) ++lineEnd;
      saved = comment && std::string_view(p, static_cast<size_t>(lineEnd - p))
                             .find(kWorkspaceFileCommentZP) != std::string_view::npos;
    }
    uint32_t token = 0;
    if (!comment && static_cast<size_t>(wordEnd - p) < kWordSize) {
      char word[kWordSize];
      std::memcpy(word, p, static_cast<size_t>(wordEnd - p));
      word[wordEnd - p] = '\0';
      token = LookUpHostToken(word);
    }
    const char* rest = wordEnd;
    lastToken = embedded && token != kTokEndEmbeddedData ? 0 : token;
    lastArgs = wordEnd;
    lastComment = comment;
    lastForeign = !embedded && !comment && token == 0;
    if (embedded || comment) {
      // Embedded data is raw, and a comment runs to the line end: neither holds quoted texts.
      if (token == kTokEndEmbeddedData) embedded = false;
      while (rest < end && !EndsLine(*rest)) ++rest;
    } else {
      if (token != 0)
        known = true;
      else if (firstUnknown == 0)
        firstUnknown = line;
      if (token == kTokStartEmbeddedData) embedded = true;
      const char* lineEnd = wordEnd;
      while (lineEnd < end && !EndsLine(*lineEnd)) ++lineEnd;
      if (token == kTokScriptInfo) {
        ZPChunkReader info(wordEnd, lineEnd - wordEnd, nullptr);
        int32_t major = 0;
        int32_t minor = 0;
        if (info.NextLong(&major) && info.NextLong(&minor) && VersionChecker::IsNewer(major, minor))
          return {ZPWorkspaceDamage::kNewerVersion, line};
      }
      if (token == kTokPlayRange) closed = true;
      if (token == kTokNewOperator || token == kTokSetCurrentOperator) closed = false;
      uint32_t numbers[3] = {};
      if (token == kTokNewOperator && FirstNumbers(wordEnd, lineEnd, numbers, 3))
        madeIDs.insert(numbers[2]);
      // A parent the file never made is taken for the workspace root by the load: the
      // operator is connected where its file did not put it.
      if (token == kTokMakeConnection && FirstNumbers(wordEnd, lineEnd, numbers, 1) &&
          numbers[0] != 0 && !madeIDs.count(numbers[0]) && sign.kind == ZPWorkspaceDamage::kNone)
        sign = {ZPWorkspaceDamage::kUnknownConnection, line};
      if (token == kTokTNInfo && FirstNumbers(wordEnd, lineEnd, numbers, 1))
        thumbnailWidth = static_cast<int32_t>(numbers[0]);
      bool open = false;
      rest = SkipArguments(rest, end, &open);
      if (open) return stop(ZPWorkspaceDamage::kUnendedQuote);
      line += CountLineBreaks(wordEnd, rest);
      // A comment after the arguments runs to the line end.
      while (rest < end && !EndsLine(*rest)) ++rest;
    }
    lastEnd = rest;
    p = rest;
  }
  if (!known) return {ZPWorkspaceDamage::kNothingToLoad, firstUnknown ? firstUnknown : 1};
  if (lastLineHasText) {
    // No line end after the last line: a file another tool wrote, or one cut in its middle.
    // The last line stands when it is a whole command, or a comment (which loads nothing).
    // Only a plug-in's reader knows its command's arguments: the load judges that line, and
    // stops at one cut short or that no one reads (ZPScriptManager::RunPasses).
    const bool whole = lastComment || lastForeign ||
                       IsWholeCommand(lastToken, lastArgs, lastEnd, thumbnailWidth);
    if (!whole) return {ZPWorkspaceDamage::kCutLine, line};
  } else if (!text.empty() && text.back() == '\r' && text.find("\r\n") != std::string_view::npos) {
    // A file whose lines end in CR LF and that ends in a lone CR was cut between the two.
    return {ZPWorkspaceDamage::kCutLine, line - 1};
  }
  if (saved && !closed && sign.kind == ZPWorkspaceDamage::kNone)
    sign = {ZPWorkspaceDamage::kNoClosingLines, lastLine};
  return sign;
}

ZPWorkspaceDamage FindWorkspaceFileDamageZP(const char* path) {
  std::string text;
  if (!path || !ReadRegularFile(path, text)) return {ZPWorkspaceDamage::kNothingToLoad, 1};
  return FindWorkspaceDamageZP(text);
}

std::string WorkspaceDamageTextZP(const ZPWorkspaceDamage& damage) {
  const std::string line = std::to_string(damage.line);
  switch (damage.kind) {
    case ZPWorkspaceDamage::kNothingToLoad:
      return "Line " + line + " holds no command: the file is not a workspace.";
    case ZPWorkspaceDamage::kNotText:
      return "Line " + line + " holds a NUL byte: the file is not text.";
    case ZPWorkspaceDamage::kUnendedQuote:
      return "The quoted text on line " + line +
             " does not end before the file does: the file was cut short.";
    case ZPWorkspaceDamage::kCutLine:
      return "Line " + line + " stops without a line end: the file was cut short.";
    case ZPWorkspaceDamage::kNewerVersion:
      return "Line " + line + ": " + StringOr(kStrNewerWorkspace, "The workspace is newer than this program reads.");
    case ZPWorkspaceDamage::kNoClosingLines:
      return "The file stops after line " + line +
             ", before the lines every saved workspace ends with (CurrentFrame, AudioSetup, "
             "PlayRange): the file was cut short.";
    case ZPWorkspaceDamage::kUnknownConnection:
      return "Line " + line + " connects an operator to one the file never made.";
    case ZPWorkspaceDamage::kNone:
      break;
  }
  return {};
}

int32_t ZPScriptManager::ImportWorkspace(const char* path, uint32_t idBase) {
  ZPOperatorManager* operators = Operators();
  if (!path || !*path || !operators) return 0;
  const std::string canonical = CanonicalPath(path);
  const bool nested = std::find(loadStack_.begin(), loadStack_.end(), canonical) != loadStack_.end();
  if (nested || GetLoadDepth() >= kMaxLoadDepth) {
    std::string message = nested ? "A workspace that imports itself was not imported again: "
                                  : "Workspace imports nest too deeply; not imported: ";
    LogScriptMessage(message + canonical, ZPErrorLog::kWarning);
    return 0;
  }
  if (GetHostServicesZP() && !CurrentWorkspaceZP()) CreateNewCurrentWorkspaceZP();
  const uint32_t base = idBase ? idBase : operators->GetNextUniqueID();
  const uint32_t savedOffset = operators->GetIDOffset();
  const int32_t savedImporting = importing_;
  const int32_t savedScramble = scramble_;
  struct Restore {
    ZPScriptManager& m;
    ZPOperatorManager& ops;
    uint32_t offset;
    int32_t importing;
    int32_t scramble;
    ~Restore() {
      ops.SetIDOffset(offset);
      m.importing_ = importing;
      m.scramble_ = scramble;
    }
  } restore{*this, *operators, savedOffset, savedImporting, savedScramble};
  operators->SetIDOffset(base - 1);
  importing_ = 1;
  scramble_ = 0;
  const int32_t loaded = LoadScript(path, 0, nullptr);
  if (loaded && GetHostServicesZP())
    NotificationManagerZP()->SendNotification(nullptr, kNotifyConnections | 0x100000u);
  return loaded;
}

void ZPScriptManager::ExecuteCommand(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  const std::string text = kw::FormatCLocaleV(format, args);
  va_end(args);
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  size_t end = start;
  while (end < text.size() && !IsBlank(text[end]) && text[end] != '\0') ++end;
  if (end == start || end - start >= kWordSize) return;
  const std::string word = text.substr(start, end - start);
  ZPChunkReader reader(text.data() + end, static_cast<int64_t>(text.size() - end), nullptr);
  uint32_t token = StringToTokenZP(GetHostCommandsZP(), word.c_str());
  if (!skippingEmbedded_ && currentOperator_) {
    if (const uint32_t own = currentOperator_->StringToToken(word.c_str())) token = own;
  }
  // The reader starts behind the word, so the word's text ends where the reader starts.
  LineWordScope line(lineWord_, lineWordEnd_, lineWordScrambled_, text.data() + start,
                     reader.NextData(0), false);
  InternalExecuteCommand(token, reader, 0, word.c_str());
}

int32_t ZPScriptManager::ReadScript(const KWCString& text, bool lineMode, const KWFileSpec* file) {
  ZPChunkReader reader(text.Get(), static_cast<int64_t>(text.Length()),
                       file ? file->path.c_str() : nullptr);
  if (reader.FindBeginning()) {
    for (;;) {
      char word[kWordSize] = {};
      if (!reader.NextString(word, sizeof word)) {
        if (!reader.NextLine()) break;
        continue;
      }
      const uint32_t token = StringToTokenZP(GetHostCommandsZP(), word);
      bool selecting = false;
      if (token == kTokScriptInfo) {
        selecting = true;
        int32_t major = 0;
        int32_t minor = 0;
        int32_t platform = 0;
        if (reader.NextLong(&major) && reader.NextLong(&minor) && reader.NextLong(&platform))
          reader.SetPlatform(platform);
      } else if (token == kTokSetCurrentInterface) {
        selecting = true;
        uint32_t lo = 0;
        uint32_t hi = 0;
        uint32_t instance = 0;
        reader.NextLong(&lo);
        reader.NextLong(&hi);
        reader.NextLong(&instance);
        SetCurrentInterface(ZPClassID(lo, hi), instance);
      }
      // The two selecting words are this reader's own: a section need not know them.
      if (!OfferToCurrentInterface(word, reader) && !selecting) break;
      if (lineMode) ConsumeArguments(reader);
      if (lineMode && !reader.NextLine()) break;
    }
  }
  if (currentInterface_) currentInterface_->PostLoad();
  return 0;
}

std::string MakeUniqueFileSpecZP(const std::string& folder, const char* prefix,
                                 const char* extension) {
  if (folder.empty()) return {};
  std::string path;
  const int fd = kw::CreateExclusiveFile(folder, prefix ? prefix : "",
                                         extension ? extension : ".txt", &path);
  if (fd < 0) return {};
  close(fd);
  return path;
}
