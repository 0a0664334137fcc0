/*
 * Keeps the render-job settings of a workspace and moves them to and from script lines. The
 * constructor ties eight command words to handler methods, each of which takes its values from a
 * chunk reader and stores them in the fields. WriteScript goes the other way and looks up its
 * words by the same handlers, so one table gives the spelling for both directions. Names,
 * descriptions and mail addresses reach their fields through the setters, which cut them to the
 * field size.
 */
#include "document/render_info.h"

#include "core/services.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"

namespace {

// Texts read from scripts arrive in buffers of this size before they are cut to the field.
constexpr int64_t kReadBufferSize = 1024;

// `text` (null: empty) cut to fit a field of `size` bytes with its terminator, without
// splitting a UTF-8 sequence.
std::string CutToField(const char* text, size_t size) {
  const std::string_view view = text ? text : "";
  // One byte is reserved for the terminator: with size 256, a text of 255 bytes is kept whole and
  // one of 256 bytes is cut. `size` must be at least 1.
  if (view.size() < size) return std::string(view);
  // The loop backs up while the first dropped byte is a UTF-8 continuation byte. With size 256 and
  // a two-byte character at bytes 254 and 255, the cut moves from 255 to 254 and the character is
  // dropped whole.
  size_t cut = size - 1;
  while (cut > 0 && (static_cast<unsigned char>(view[cut]) & 0xC0) == 0x80) --cut;
  return std::string(view.substr(0, cut));
}

}  // namespace

ZPRenderInfo::ZPRenderInfo(const char* name)
    : ZPScriptInterface(static_cast<const ZPClassInfo*>(this), 1, kSectionRenderSettings) {
  // Without a name and without host services there is no workspace to ask, and the name stays
  // empty.
  if (name)
    Name(name);
  else if (GetHostServicesZP())
    Name(WorkspaceNameZP().c_str());
  using R = ZPRenderInfo;
  // WriteScript finds its words through these member pointers, so a handler used there needs an
  // entry here.
  static constexpr siEntry<R> kCommands[] = {
      {"RenderInfo.InputPathname", &R::ScriptInputPathname},
      {"RenderInfo.OutputPathname", &R::ScriptOutputPathname},
      {"RenderInfo.OpenGLSettings", &R::ScriptOpenGLSettings},
      {"RenderInfo.SendEmail", &R::ScriptSendEmail},
      {"RenderInfo.EmailTo", &R::ScriptEmailTo},
      {"RenderInfo.Name", &R::ScriptName},
      {"RenderInfo.Description", &R::ScriptDescription},
      {"RenderInfo.NotifEnabled", &R::ScriptNotifEnabled},
  };
  RegisterCommands(kCommands, this);
}

ZPRenderInfo::~ZPRenderInfo() { UnregisterAllCommands(); }

void ZPRenderInfo::InputDirSpec(const char* path) { inputDir_.reset(MakeFileSpecKW(path)); }

void ZPRenderInfo::OutputDirSpec(const char* path) { outputDir_.reset(MakeFileSpecKW(path)); }

void ZPRenderInfo::Name(const char* name) { name_ = CutToField(name, kNameSize); }

void ZPRenderInfo::Description(const char* text) {
  description_ = CutToField(text, kDescriptionSize);
}

void ZPRenderInfo::EmailTo(const char* text) { emailTo_ = CutToField(text, kEmailToSize); }

int32_t ZPRenderInfo::ReadFolder(ZPChunkReader& reader, SpecPtr& folder) {
  KWFileSpec* spec = nullptr;
  // The pointer decides, not the return value: if it stays null, the reset below frees the old
  // folder and leaves none.
  reader.NextFileSpec(&spec);
  folder.reset(spec);
  return 1;
}

int32_t ZPRenderInfo::ScriptInputPathname(ZPChunkReader& reader) {
  return ReadFolder(reader, inputDir_);
}

int32_t ZPRenderInfo::ScriptOutputPathname(ZPChunkReader& reader) {
  return ReadFolder(reader, outputDir_);
}

int32_t ZPRenderInfo::ScriptOpenGLSettings(ZPChunkReader& reader) {
  int32_t value = 0;
  // The values are told apart by position alone, so this order must match WriteScript. A line that
  // ends early leaves the later switches as they were.
  if (reader.NextBool(&value)) useSoftwareOGL_ = value;
  if (reader.NextBool(&value)) useTextureRAM_ = value;
  if (reader.NextBool(&value)) useSpotAsTexture_ = value;
  return 1;
}

int32_t ZPRenderInfo::ScriptSendEmail(ZPChunkReader& reader) {
  int32_t value = 0;
  if (reader.NextBool(&value)) sendEmail_ = value;
  if (reader.NextBool(&value)) attachLog_ = value;
  if (reader.NextBool(&value)) attachPreview_ = value;
  return 1;
}

int32_t ZPRenderInfo::ScriptEmailTo(ZPChunkReader& reader) {
  char text[kReadBufferSize] = {};
  // The buffer is larger than the field, so a longer text is cut by the setter at a character
  // boundary.
  if (reader.NextString(text, sizeof text)) EmailTo(text);
  return 1;
}

int32_t ZPRenderInfo::ScriptName(ZPChunkReader& reader) {
  char text[kReadBufferSize] = {};
  if (reader.NextString(text, sizeof text)) Name(text);
  return 1;
}

int32_t ZPRenderInfo::ScriptDescription(ZPChunkReader& reader) {
  char text[kReadBufferSize] = {};
  if (reader.NextString(text, sizeof text)) Description(text);
  return 1;
}

int32_t ZPRenderInfo::ScriptNotifEnabled(ZPChunkReader& reader) {
  int32_t value = 0;
  if (reader.NextBool(&value)) notifEnabled_ = value;
  return 1;
}

int32_t ZPRenderInfo::WriteScript(ZPChunkWriter* writer) {
  if (!writer) return 0;
  const auto word = [this](int32_t (ZPRenderInfo::*member)(ZPChunkReader&)) {
    return FindCommandWord(member);
  };
  // Each step runs only if the ones before it succeeded, so the first failed write skips the rest
  // and the method answers 0.
  bool ok = writer->StartChunk(word(&ZPRenderInfo::ScriptInputPathname)) &&
            writer->WriteFileSpec(inputDir_.get()) && writer->EndChunk();
  ok = ok && writer->StartChunk(word(&ZPRenderInfo::ScriptOutputPathname)) &&
       writer->WriteFileSpec(outputDir_.get()) && writer->EndChunk();
  ok = ok && writer->StartChunk(word(&ZPRenderInfo::ScriptOpenGLSettings)) &&
       writer->WriteBOOL(useSoftwareOGL_) && writer->WriteBOOL(useTextureRAM_) &&
       writer->WriteBOOL(useSpotAsTexture_) && writer->EndChunk();
  ok = ok && writer->StartChunk(word(&ZPRenderInfo::ScriptSendEmail)) &&
       writer->WriteBOOL(sendEmail_) && writer->WriteBOOL(attachLog_) &&
       writer->WriteBOOL(attachPreview_) && writer->EndChunk();
  ok = ok && writer->StartChunk(word(&ZPRenderInfo::ScriptEmailTo)) &&
       writer->WriteUnqualifiedString(emailTo_.c_str()) && writer->EndChunk();
  ok = ok && writer->StartChunk(word(&ZPRenderInfo::ScriptName)) &&
       writer->WriteUnqualifiedString(name_.c_str()) && writer->EndChunk();
  ok = ok && writer->StartChunk(word(&ZPRenderInfo::ScriptDescription)) &&
       writer->WriteUnqualifiedString(description_.c_str()) && writer->EndChunk();
  ok = ok && writer->StartChunk(word(&ZPRenderInfo::ScriptNotifEnabled)) &&
       writer->WriteBOOL(notifEnabled_) && writer->EndChunk();
  ok = ok && writer->EndChunk();
  return ok ? 1 : 0;
}
