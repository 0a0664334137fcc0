/*
 * Turns the settings text into class blocks at start-up and writes the blocks and live values back
 * on Save. Reading runs from ReadFile through ReadText to SplitBlocks, which makes one
 * ZPDataBaseClassEntry per class header; those blocks point into text_, so the text must stay in
 * place while they exist. Binding a setting adds an entry to its block, and from then on the block
 * is written from its entries instead of its text. Save first sets a damaged file aside, then has
 * WriteContent fill a temporary file, which is committed only when the content was written without
 * a failure.
 */
#include "core/data_base.h"

#include <cstring>
#include <new>
#include <string_view>

#include "core/error_log.h"
#include "platform/kw/ascii.h"
#include "platform/kw/atomic_save.h"
#include "platform/kw/env.h"
#include "platform/kw/memory.h"
#include "platform/kw/number_text.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/ui/palette.h"

namespace {

constexpr int32_t kFileNameString = 5000;
constexpr int32_t kSaveFailedMessage = 5920;
constexpr int32_t kDamagedFileWarning = 5923;

constexpr std::string_view kHeaderLine = "// Tarvisk Zephal Database";
// Written but not checked on reading: it stands before the first block header, where SplitBlocks
// keeps nothing.
constexpr std::string_view kVersionLine = "// Version 1.0";
// The section of remembered window positions: one "<window name>=<l>,<t>,<w>,<h>" a line.
constexpr std::string_view kWindowPositions = "WindowPositions";
constexpr std::string_view kClassWord = "ZPClass";

// A settings file is a few kilobytes; one far larger is not a settings file and is not read
// into memory.
constexpr int64_t kMaxFileLength = 64 * 1024 * 1024;

// Not owned. The destructor clears it when the database it points to goes away.
ZPDataBase* gApplicationDataBase = nullptr;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// A block starts only at a line whose first non-blank word is "ZPClass": a setting whose value
// merely contains the word (a workspace path) must not split its block.
bool IsHeaderLine(std::string_view line) {
  line = Trim(line);
  // The size test comes first so that the index is in range; a bare "ZPClass" and a longer word
  // such as "ZPClassic" are both ordinary lines.
  return line.size() > kClassWord.size() && line.starts_with(kClassWord) &&
         IsBlank(line[kClassWord.size()]);
}

// Frees the spec on each way out of a function, early returns included.
struct FileSpecDeleter {
  void operator()(KWFileSpec* spec) const { FreeFileSpecKW(spec); }
};
using FileSpecPtr = std::unique_ptr<KWFileSpec, FileSpecDeleter>;

// The header fields of a block; the numbers a line leaves out keep the previous header's.
struct BlockHeader {
  std::string name;
  uint32_t owner;
  ZPClassID id;
};

// Parses "ZPClass <name> [<owner>, <PartA>, <PartB>]" with hexadecimal numbers, stopping at
// the first field that does not parse.
void ParseHeader(std::string_view line, BlockHeader& header) {
  line = Trim(line).substr(kClassWord.size());
  // The last bracket is taken, so a name may contain one itself: "A[1] [0x2, 0x3, 0x4]" gives the
  // name "A[1]".
  const size_t open = line.rfind('[');
  // Without a bracket, open is npos and substr takes the whole rest of the line, so the name is
  // set even when no numbers follow.
  header.name = std::string(Trim(line.substr(0, open)));
  if (open == std::string_view::npos)
    return;
  std::string_view rest = line.substr(open + 1);
  uint32_t numbers[3];
  // Each number is stored as soon as it parses. A header with only two numbers therefore replaces
  // the owner and PartA and keeps the PartB of the header before it.
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      rest = Trim(rest);
      if (!rest.starts_with(','))
        return;
      rest.remove_prefix(1);
    }
    const size_t used = kw::ReadHex(rest, numbers[i]);
    if (used == 0)
      return;
    rest.remove_prefix(used);
    if (i == 0)
      header.owner = numbers[0];
    else if (i == 1)
      header.id.SetPartA(numbers[1]);
    else
      header.id.SetPartB(numbers[2]);
  }
}

std::string HeaderLine(const ZPDataBaseClassEntry& block) {
  std::string_view name = block.GetClassName();
  // The header must stay on one line, because ParseHeader sees one line only; a name with a line
  // end in it is cut there.
  name = name.substr(0, name.find_first_of("\r\n"));
  std::string line = "\t";
  line += kClassWord;
  line += ' ';
  line += name;
  line += " [0x";
  kw::AppendHex(line, block.GetOwner(), 8);
  line += ", 0x";
  kw::AppendHex(line, block.GetClassID().PartA(), 8);
  line += ", 0x";
  kw::AppendHex(line, block.GetClassID().PartB(), 8);
  line += ']';
  return line;
}

}  // namespace

// ---- ZPDataBaseClassEntry ----

ZPDataBaseClassEntry::ZPDataBaseClassEntry(uint32_t owner, const ZPClassID* id,
                                           const char* className, const char* blockText,
                                           int32_t blockLength)
    : owner_(owner),
      classID_(id != nullptr ? *id : ZPClassID()),
      className_(className != nullptr ? className : ""),
      blockText_(blockText),
      blockLength_(blockText != nullptr ? blockLength : 0) {}

// The block owns its entries, so pointers to live values handed out by FindOrAddEntry end here.
ZPDataBaseClassEntry::~ZPDataBaseClassEntry() {
  while (KWCMinNode* node = entries_.RemHead())
    delete static_cast<ZPDataBaseEntry_Base*>(node);
}

// A new expression takes the result of this operator as non-null, so a failed allocation has to
// throw. The memory must go back through FreeMemKW, which the matching operator delete does.
void* ZPDataBaseClassEntry::operator new(size_t size) {
  void* block = AllocMemKW(size, kwMemClear);
  if (block == nullptr)
    throw std::bad_alloc();
  return block;
}

void ZPDataBaseClassEntry::operator delete(void* block) { FreeMemKW(block); }

// A linear search is enough, since callers bind a setting once and keep the pointer to its value.
ZPDataBaseEntry_Base* ZPDataBaseClassEntry::FindEntry(const char* key) const {
  for (KWCMinNode* node = entries_.GetHead(); node != nullptr; node = node->GetNext()) {
    auto* entry = static_cast<ZPDataBaseEntry_Base*>(node);
    if (std::strcmp(entry->GetKey(), key) == 0)
      return entry;
  }
  return nullptr;
}

void ZPDataBaseClassEntry::AddEntry(ZPDataBaseEntry_Base* entry) { entries_.AddTail(entry); }

// Each call opens a new file, so the reader of each entry starts at the beginning of the block. A
// block created in this run has no text, and its entries keep their defaults.
KWFile* ZPDataBaseClassEntry::OpenBlockText() const {
  if (blockText_ == nullptr)
    return nullptr;
  // Read mode never writes through the pointer.
  return OpenFileinMemoryKW(const_cast<char*>(blockText_), static_cast<size_t>(blockLength_),
                            kwFileRead);
}

int32_t ZPDataBaseClassEntry::Save(KWFile* file, ZPParameterIO* io) {
  // One bound entry is enough to switch the block to this branch; lines of the old text whose keys
  // were not bound in this run are then not written.
  if (!entries_.IsEmpty()) {
    int32_t written = FPutStringKW(file, HeaderLine(*this).c_str()) ? 1 : 0;
    for (KWCMinNode* node = entries_.GetHead(); node != nullptr; node = node->GetNext()) {
      // A failure is remembered, but the remaining entries are still tried.
      if (!static_cast<ZPDataBaseEntry_Base*>(node)->Save(io))
        written = 0;
    }
    return written;
  }
  // Neither entries nor text: there is nothing to write, which counts as success.
  if (blockText_ == nullptr || blockLength_ == 0)
    return 1;
  if (!WriteFileKW(file, blockText_, static_cast<size_t>(blockLength_)))
    return 0;
  // The last block of a file may end without a line end; the empty line after it must not
  // join its last line.
  if (!IsLineEnd(blockText_[blockLength_ - 1]))
    return FPutStringKW(file, "") ? 1 : 0;
  return 1;
}

// ---- ZPDataBase ----

ZPDataBase::ZPDataBase(int32_t useFile) : enabled_(useFile != 0 ? 1 : 0) {
  if (enabled_)
    ReadFile();
}

ZPDataBase::~ZPDataBase() {
  // Keeps GetApplicationDataBase from answering a destroyed database.
  if (gApplicationDataBase == this)
    gApplicationDataBase = nullptr;
  DeleteClasses();
}

void ZPDataBase::SetApplicationDataBase(ZPDataBase* dataBase) {
  gApplicationDataBase = dataBase;
  // Runs for null too, and before the load, so that the window positions of the previous database
  // are released first.
  FreeWindowPrefsKW();
  if (dataBase != nullptr)
    LoadWindowPrefsKW(dataBase->windowPositions_);
}

ZPDataBase* ZPDataBase::GetApplicationDataBase() { return gApplicationDataBase; }

void ZPDataBase::DeleteClasses() {
  // Each node leaves the list before it is deleted, so the list does not hold a dead node.
  while (KWCMinNode* node = classes_.RemHead())
    delete static_cast<ZPDataBaseClassEntry*>(node);
  windowPositions_.clear();
}

void ZPDataBase::ReadFile() {
  // Without a file name path_ stays empty, and Save of an enabled database then fails with its
  // message.
  const char* name = GetStringKW(kFileNameString);
  if (name == nullptr || name[0] == '\0')
    return;
  path_ = kw::JoinPath(GetEnvKW().userFolder, name);
  FileSpecPtr spec(MakeFileSpecKW(path_.c_str()));
  KWFile* file = OpenFileKW(spec.get(), kwFileRead);
  if (file == nullptr) {
    // A missing file is the first run; anything else is a file that must not be lost.
    damaged_ = GetErrorKW() != kwFileErrNotFound;
    return;
  }
  const int64_t length = GetFileLengthKW(file);
  std::unique_ptr<char[]> bytes;
  // The extra byte keeps the array non-empty for a file of length 0. A failed length query, an
  // oversized file or a failed allocation leaves bytes null, which ends below as a damaged file.
  if (length >= 0 && length <= kMaxFileLength)
    bytes.reset(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
  const bool read =
      bytes != nullptr && ReadFileKW(file, bytes.get(), static_cast<size_t>(length));
  CloseFileKW(file);
  if (!read || !ReadText(bytes.get(), static_cast<size_t>(length)))
    damaged_ = true;
}

int32_t ZPDataBase::ReadText(const char* bytes, size_t length) {
  // The blocks go before the text they point into. Both are gone even when the new bytes are then
  // refused.
  DeleteClasses();
  text_.reset();
  textLength_ = 0;
  if (bytes == nullptr || length > static_cast<size_t>(kMaxFileLength))
    return 0;
  const std::string_view all(bytes, length);
  size_t lineEnd = 0;
  while (lineEnd < length && !IsLineEnd(all[lineEnd]))
    ++lineEnd;
  const std::string_view first = all.substr(0, lineEnd);
  // Only the start of the first line is compared, ignoring ASCII case, so text after the header on
  // that line is accepted.
  if (first.size() < kHeaderLine.size() ||
      !kw::EqualsNoCaseASCII(first.substr(0, kHeaderLine.size()), kHeaderLine))
    return 0;
  // The first line ends at CR LF, LF or a lone CR.
  size_t start = lineEnd;
  if (start < length && all[start] == '\r') {
    ++start;
    if (start < length && all[start] == '\n')
      ++start;
  } else if (start < length) {
    ++start;
  }
  // The length limit above keeps this, and the int32_t block lengths cut from it, in range.
  textLength_ = static_cast<uint32_t>(length - start);
  // The database keeps its own terminated copy, so the caller may free its bytes after the call.
  text_.reset(new char[textLength_ + 1]);
  std::memcpy(text_.get(), bytes + start, textLength_);
  text_[textLength_] = '\0';
  SplitBlocks();
  return 1;
}

void ZPDataBase::SplitBlocks() {
  const char* text = text_.get();
  const size_t length = textLength_;
  // One header serves the whole scan, so that a header with missing numbers inherits them. The
  // first one starts from owner 0 and the identity of no class.
  BlockHeader header{std::string(), 0, ZPClassID()};
  const char* blockStart = nullptr;
  size_t lineStart = 0;
  bool sawCharacter = false;
  auto endBlock = [&](size_t end) {
    // Without an open block nothing is stored: text before the first header, or between an empty
    // line and the next header, is dropped.
    if (blockStart == nullptr)
      return;
    if (header.name == kWindowPositions) {
      // Not a class block: its lines are window positions; damaged ones are dropped.
      const std::string_view body(blockStart, static_cast<size_t>(text + end - blockStart));
      // Starting at the first line end skips the section's own header line.
      size_t at = body.find_first_of("\r\n");
      while (at != std::string_view::npos && at < body.size()) {
        const size_t from = body.find_first_not_of("\r\n", at);
        if (from == std::string_view::npos)
          break;
        at = body.find_first_of("\r\n", from);
        const std::string line(Trim(body.substr(from, at == std::string_view::npos
                                                          ? std::string_view::npos
                                                          : at - from)));
        std::string name;
        KWRectT<int32_t> frame;
        // The parse is only a test here; the trimmed line itself is kept, and name and frame are
        // discarded.
        if (ParseWindowPrefKW(line, &name, &frame))
          windowPositions_.push_back(line);
      }
      blockStart = nullptr;
      return;
    }
    // The block text begins with its header line, so writing it back needs no new header. The name
    // is copied, because header is overwritten by the next block.
    ZPDataBaseClassEntry* block = new ZPDataBaseClassEntry(
        header.owner, &header.id, header.name.c_str(), blockStart,
        static_cast<int32_t>(text + end - blockStart));
    classes_.AddTail(block);
    blockStart = nullptr;
  };
  size_t i = 0;
  while (i < length) {
    if (IsLineEnd(text[i])) {
      // One CR or LF with one CR or LF right after it is one line end; a line end with
      // nothing before it since the previous one is an empty line, which ends the block.
      size_t next = i + 1;
      if (next < length && IsLineEnd(text[next]))
        ++next;
      // With "a\r\n\r\n" the first pair ends line "a" and the second finds no character, so the
      // block ends at offset 3: it keeps its own line end and leaves out the empty line, which
      // WriteContent writes again.
      if (!sawCharacter)
        endBlock(lineStart);
      i = next;
      lineStart = i;
      sawCharacter = false;
      continue;
    }
    // At the first character of a line the whole line is examined once and then skipped. A line of
    // blanks has characters, so it does not end a block.
    if (!sawCharacter) {
      sawCharacter = true;
      size_t end = i;
      while (end < length && !IsLineEnd(text[end]))
        ++end;
      const std::string_view line(text + lineStart, end - lineStart);
      if (IsHeaderLine(line)) {
        // Must come before ParseHeader: endBlock still needs the name and numbers of the block it
        // closes.
        endBlock(lineStart);
        blockStart = text + lineStart;
        ParseHeader(line, header);
      }
      i = end;
      continue;
    }
    ++i;
  }
  // The last block may run to the end of the text without an empty line after it.
  endBlock(length);
}

ZPDataBaseClassEntry* ZPDataBase::FindClass(uint32_t owner, const ZPClassID& id) const {
  for (KWCMinNode* node = classes_.GetHead(); node != nullptr; node = node->GetNext()) {
    auto* block = static_cast<ZPDataBaseClassEntry*>(node);
    // The class name takes no part in the match. When a file holds two blocks of one identity, the
    // first is bound and the second is still written back as text.
    if (block->GetOwner() == owner && block->GetClassID() == id)
      return block;
  }
  return nullptr;
}

ZPDataBaseClassEntry* ZPDataBase::FindOrAddClass(uint32_t owner, const ZPClassID* id,
                                                 const char* className) {
  KW_ASSERT_MSG(id != nullptr, "a settings block needs a class identity");
  if (ZPDataBaseClassEntry* block = FindClass(owner, *id))
    return block;
  // The new block has no text. If no entry is added to it, WriteContent leaves it out.
  auto* block = new ZPDataBaseClassEntry(owner, id, className, nullptr, 0);
  classes_.AddTail(block);
  return block;
}

void ZPDataBase::CheckKind(const ZPDataBaseEntry_Base* entry, ZPDataBaseKind kind, size_t size) {
  // The size is compared as well because integers of different widths share kInteger: int16_t and
  // int32_t differ only in size, 2 against 4. FindOrAddEntry relies on this check before its
  // static_cast.
  KW_ASSERT_MSG(entry->GetKind() == kind && entry->GetValueSize() == size,
                "a setting is bound with two different kinds");
}

int32_t ZPDataBase::WriteContent(KWFile* file) {
  ZPParameterIO writer(file, 1);
  int32_t written = FPutStringKW(file, std::string(kHeaderLine).c_str()) &&
                    FPutStringKW(file, std::string(kVersionLine).c_str()) &&
                    FPutStringKW(file, "");
  for (KWCMinNode* node = classes_.GetHead(); node != nullptr; node = node->GetNext()) {
    auto* block = static_cast<ZPDataBaseClassEntry*>(node);
    if (block->GetEntries().IsEmpty() && block->GetBlockLength() == 0)
      continue;
    // The empty line closes the block for the next reading by SplitBlocks.
    if (!block->Save(file, &writer) || !FPutStringKW(file, ""))
      written = 0;
  }
  const bool keepPositions = positionsWord_ == nullptr || (*positionsWord_ & positionsBit_) != 0;
  // With the switch off the list is empty and the whole section is left out, so the next run reads
  // no positions.
  const std::vector<std::string> positions =
      !keepPositions                    ? std::vector<std::string>()
      : this == gApplicationDataBase ? SaveWindowPositionsKW()
                                     : windowPositions_;
  if (!positions.empty()) {
    // This header carries no numbers; SplitBlocks knows the section by its name alone.
    std::string header = "\t";
    header += kClassWord;
    header += ' ';
    header += kWindowPositions;
    // The write comes first in the expression, so it is tried even after an earlier failure, and
    // that failure stays recorded.
    written = FPutStringKW(file, header.c_str()) ? written : 0;
    for (const std::string& line : positions)
      written = FPutStringKW(file, ("\t\t" + line).c_str()) ? written : 0;
    written = FPutStringKW(file, "") ? written : 0;
  }
  return written;
}

bool ZPDataBase::SetAsideDamagedFile() {
  const std::string badPath = path_ + ".bad";
  FileSpecPtr from(MakeFileSpecKW(path_.c_str()));
  FileSpecPtr to(MakeFileSpecKW(badPath.c_str()));
  // The file has gone since it was read, so there is nothing left to preserve.
  if (!FileExistsKW(from.get())) {
    damaged_ = false;
    return true;
  }
  // damaged_ stays set, so this save fails and the next one tries the rename again.
  if (!RenameFileKW(from.get(), to.get()))
    return false;
  // From here on the file at path_ will be one that Save wrote, and later saves must not rename
  // it.
  damaged_ = false;
  if (errorLog_ != nullptr) {
    const char* warning = GetStringKW(kDamagedFileWarning);
    std::string text = warning != nullptr ? warning : "";
    text += ' ';
    text += badPath;
    errorLog_->LogError(text.c_str(), ZPErrorLog::kWarning, 0);
  }
  return true;
}

int32_t ZPDataBase::Save() {
  if (!enabled_)
    return 1;
  // The rename has to succeed before anything is written, or the unreadable file would be replaced
  // and lost.
  bool saved = !path_.empty() && (!damaged_ || SetAsideDamagedFile());
  if (saved) {
    KWAtomicSave save(path_);
    KWFile* file = save.Open();
    saved = file != nullptr && WriteContent(file) && save.Commit();
  }
  if (saved)
    return 1;
  UserMessageKW(kSaveFailedMessage);
  return 0;
}
