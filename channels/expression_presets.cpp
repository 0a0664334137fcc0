#include "channels/expression_presets.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/script_manager.h"
#include "document/token_command.h"
#include "platform/kw/ascii.h"
#include "platform/kw/atomic_save.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/number_text.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/assert_fail.h"

namespace {

constexpr int32_t kStrAllCategories = 5247;
constexpr int32_t kStrNewTemplate = 6121;
constexpr int32_t kStrCannotWrite = 6127;

constexpr const char* kComment = "Vandrel expression by tarvisk. Preset File";
constexpr const char* kAddCategory = "ExpressionPresets.AddCategory";
constexpr const char* kNewTemplateName = "NewExpressionTemplate";
// A preset file is a few kilobytes; anything far larger is not one.
constexpr int64_t kMaxFileSize = int64_t{64} << 20;
constexpr size_t kWordSize = 256;

bool ReadWholeFile(const std::string& path, std::string& text) {
  const KWFileSpec spec{path};
  KWFile* file = OpenFileKW(&spec, kwFileRead);
  if (!file) return false;
  const int64_t length = GetFileLengthKW(file);
  bool read = length >= 0 && length <= kMaxFileSize;
  if (read) {
    text.resize(static_cast<size_t>(length));
    read = length == 0 || ReadFileKW(file, text.data(), text.size());
  }
  CloseFileKW(file);
  return read;
}

// A real that a script text or a slider can take: a file may hold "nan" or "inf".
bool NextFinite(ZPChunkReader& reader, float& out) {
  double value = 0.0;
  if (!reader.NextDouble(&value) || !std::isfinite(value)) return false;
  if (std::fabs(value) > 3.0e38) return false;
  out = static_cast<float>(value);
  return true;
}

int32_t UnitsForFile(int32_t units) { return units >= 1 && units <= 3 ? units : 4; }

void AppendValueText(KWCString& out, float value, const char* after) {
  std::string text = kw::FormatCLocale("%.2f", static_cast<double>(value));
  text += after;
  out = KWCString(std::string_view(text));
}

// Runs `word` on `target` when it has a command of that word: 1 when the command ran and
// answered non-zero, 0 when it failed, -1 when the target does not know the word.
int32_t Dispatch(ZPScriptInterface& target, const char* word, ZPChunkReader& reader) {
  for (size_t i = 0; i < target.GetCommandCount(); ++i) {
    ZPHandler* handler = target.GetCommand(i)->NameMatch(word);
    if (handler) return handler->Execute(reader) ? 1 : 0;
  }
  return -1;
}

template <typename T>
ZPExpressionPresets::ParamSource* CloneOf(const T& source) {
  return new (std::nothrow) T(source);
}

}  // namespace

// Sources.

int32_t ZPExpressionPresets::ParamSource::Write(ZPChunkWriter&) const { return 1; }
int32_t ZPExpressionPresets::ParamSource::Read(ZPChunkReader&) { return 1; }

void ZPExpressionPresets::ParamSourceVal::GetText(KWCString& out) const {
  AppendValueText(out, value_, "");
}

int32_t ZPExpressionPresets::ParamSourceVal::Write(ZPChunkWriter& writer) const {
  return writer.WriteFloat(value_);
}

int32_t ZPExpressionPresets::ParamSourceVal::Read(ZPChunkReader& reader) {
  float value = 0.0f;
  if (!NextFinite(reader, value)) return 0;
  value_ = value;
  return 1;
}

ZPExpressionPresets::ParamSource* ZPExpressionPresets::TypicalParam::Clone() const {
  return CloneOf(*this);
}
ZPExpressionPresets::ParamSource* ZPExpressionPresets::SliderValueParam::Clone() const {
  return CloneOf(*this);
}

void ZPExpressionPresets::CurrentFrameParam::GetText(KWCString& out) const {
  out = "VN.GetCurrentFrame()";
}
ZPExpressionPresets::ParamSource* ZPExpressionPresets::CurrentFrameParam::Clone() const {
  return CloneOf(*this);
}

void ZPExpressionPresets::GlobalTimeParam::GetText(KWCString& out) const {
  out = "VN.GetGlobalTime()";
}
ZPExpressionPresets::ParamSource* ZPExpressionPresets::GlobalTimeParam::Clone() const {
  return CloneOf(*this);
}

void ZPExpressionPresets::LocalTimeParam::GetText(KWCString& out) const {
  out = "VN.GetLocalTime()";
}
ZPExpressionPresets::ParamSource* ZPExpressionPresets::LocalTimeParam::Clone() const {
  return CloneOf(*this);
}

void ZPExpressionPresets::CurrentFrameValueParam::GetText(KWCString& out) const {
  AppendValueText(out, GetValue(), " * VN.GetCurrentFrame()");
}
ZPExpressionPresets::ParamSource* ZPExpressionPresets::CurrentFrameValueParam::Clone() const {
  return CloneOf(*this);
}

void ZPExpressionPresets::LocalTimeValueParam::GetText(KWCString& out) const {
  AppendValueText(out, GetValue(), " * VN.GetLocalTime()");
}
ZPExpressionPresets::ParamSource* ZPExpressionPresets::LocalTimeValueParam::Clone() const {
  return CloneOf(*this);
}

void ZPExpressionPresets::GlobalTimeValueParam::GetText(KWCString& out) const {
  AppendValueText(out, GetValue(), " * VN.GetGlobalTime()");
}
ZPExpressionPresets::ParamSource* ZPExpressionPresets::GlobalTimeValueParam::Clone() const {
  return CloneOf(*this);
}

// Parameters.

ZPExpressionPresets::Template::Param::Param(int32_t index, const char* name, float minimum,
                                            float maximum, int32_t units,
                                            const ParamSource* prototype, float typical)
    : index(index),
      name(name),
      minimum(minimum),
      maximum(maximum),
      units(units),
      typical(new TypicalParam(typical)) {
  SetSource(prototype);
}

ZPExpressionPresets::Template::Param::Param(const Param& other)
    : index(other.index),
      name(other.name),
      minimum(other.minimum),
      maximum(other.maximum),
      units(other.units),
      typical(new TypicalParam(*other.typical)),
      current(other.current ? other.current->Clone() : nullptr) {
  if (!current) SetSource(nullptr);
}

void ZPExpressionPresets::Template::Param::SetSource(const ParamSource* source) {
  std::unique_ptr<ParamSource> copy((source ? source : typical.get())->Clone());
  if (!copy) throw std::bad_alloc();
  current = std::move(copy);
}

// Templates.

ZPExpressionPresets::Template::Template(const char* name, ZPExpressionPresets* presets)
    : ZPScriptInterface(static_cast<const ZPClassInfo*>(this),
                        presets ? presets->NextInstance() : 0, kSectionPerObject),
      name(name),
      presets(presets) {
  static constexpr siEntry<Template> kCommands[] = {
      {"ExpressionTemplate.SetNameAndUnits", &Template::CmdSetNameAndUnits},
      {"ExpressionTemplate.SetTemplate", &Template::CmdSetTemplate},
      {"ExpressionTemplate.AddParam", &Template::CmdAddParam},
      {"ExpressionTemplate.SetPiconScale", &Template::CmdSetPiconScale},
  };
  RegisterCommands(kCommands, this);
}

ZPExpressionPresets::Template::~Template() { UnregisterAllCommands(); }

int32_t ZPExpressionPresets::Template::CmdSetNameAndUnits(ZPChunkReader& reader) {
  std::string readName;
  int32_t flag = 0;
  int32_t readUnits = 0;
  int32_t category = 0;
  if (!reader.NextString(readName) || !reader.NextBool(&flag) || !reader.NextLong(&readUnits) ||
      !reader.NextLong(&category))
    return 0;
  name = KWCString(std::string_view(readName));
  isDefault = flag ? 1 : 0;
  if (readUnits >= 1 && readUnits <= 4) units = readUnits;
  categoryId = category;
  return 1;
}

int32_t ZPExpressionPresets::Template::CmdSetTemplate(ZPChunkReader& reader) {
  std::string readText;
  if (!reader.NextString(readText)) return 0;
  text = KWCString(std::string_view(readText));
  return 1;
}

int32_t ZPExpressionPresets::Template::CmdAddParam(ZPChunkReader& reader) {
  std::string readName;
  int32_t index = 0;
  float minimum = 0.0f;
  float maximum = 0.0f;
  int32_t readUnits = 0;
  float typicalValue = 0.0f;
  char key[kWordSize] = {};
  if (!reader.NextString(readName) || !reader.NextLong(&index) || !NextFinite(reader, minimum) ||
      !NextFinite(reader, maximum) || !reader.NextLong(&readUnits) ||
      !NextFinite(reader, typicalValue) || !reader.NextString(key, sizeof key))
    return 0;
  if (readUnits < 1 || readUnits > 4) readUnits = 4;
  // Parameters saved on their typical value come back as a slider over it: the typical source
  // itself is not offered to the user.
  const bool typicalKey = kw::EqualsNoCaseASCII(key, "Typical");
  const ParamSource* prototype =
      presets ? presets->FindPrototype(typicalKey ? "SliderValue" : key) : nullptr;
  std::unique_ptr<ParamSource> source(prototype ? prototype->Clone() : nullptr);
  if (prototype && !source) return 0;
  if (source && !source->Read(reader)) return 0;
  if (typicalKey && source) static_cast<ParamSourceVal&>(*source).SetValue(typicalValue);
  std::unique_ptr<Param> param(new (std::nothrow) Param(
      index, readName.c_str(), minimum, maximum, readUnits, source.get(), typicalValue));
  if (!param) return 0;
  AddParam(param.release());
  // A key no prototype has leaves the parameter on its typical value, but the line was not
  // understood.
  return prototype ? 1 : 0;
}

int32_t ZPExpressionPresets::Template::CmdSetPiconScale(ZPChunkReader& reader) {
  float x = 0.0f;
  float y = 0.0f;
  if (!NextFinite(reader, x) || !NextFinite(reader, y)) return 0;
  piconScaleX = x;
  piconScaleY = y;
  return 1;
}

int32_t ZPExpressionPresets::Template::AddParam(Param* param) {
  if (!param) throw KWAssertFail(__FILE__, __LINE__, "a template parameter must exist");
  params.emplace_back(param);
  return param->index;
}

ZPExpressionPresets::Template::Param* ZPExpressionPresets::Template::FindParam(
    int32_t index) const {
  for (const auto& param : params) {
    if (param->index == index) return param.get();
  }
  return nullptr;
}

void ZPExpressionPresets::Template::CopyFrom(const Template& source) {
  if (&source == this) return;
  name = source.name;
  text = source.text;
  std::vector<std::unique_ptr<Param>> copies;
  copies.reserve(source.params.size());
  for (const auto& param : source.params) copies.push_back(std::make_unique<Param>(*param));
  params = std::move(copies);
  isDefault = source.isDefault;
  units = source.units;
  kind = source.kind;
  categoryId = source.categoryId;
  piconScaleX = source.piconScaleX;
  piconScaleY = source.piconScaleY;
}

int32_t ZPExpressionPresets::Template::WriteScript(ZPChunkWriter* writer) {
  if (!writer) return 0;
  writer->IncIndent();
  bool ok = writer->StartChunk("ExpressionTemplate.SetNameAndUnits") &&
            writer->WriteString(name) && writer->WriteBOOL(isDefault) &&
            writer->WriteLong(UnitsForFile(units)) && writer->WriteLong(categoryId) &&
            writer->EndChunk();
  ok = ok && writer->StartChunk("ExpressionTemplate.SetTemplate") && writer->WriteString(text) &&
       writer->EndChunk();
  for (const auto& param : params) {
    if (!ok) break;
    ok = writer->StartChunk("ExpressionTemplate.AddParam") && writer->WriteString(param->name) &&
         writer->WriteLong(param->index) && writer->WriteFloat(param->minimum) &&
         writer->WriteFloat(param->maximum) && writer->WriteLong(UnitsForFile(param->units)) &&
         writer->WriteFloat(param->typical->GetValue()) &&
         writer->WriteString(param->current->GetKey()) && param->current->Write(*writer) &&
         writer->EndChunk();
  }
  ok = ok && writer->StartChunk("ExpressionTemplate.SetPiconScale") &&
       writer->WriteFloat(piconScaleX) && writer->WriteFloat(piconScaleY) && writer->EndChunk();
  writer->DecIndent();
  return ok ? 1 : 0;
}

// Presets.

ZPExpressionPresets::ZPExpressionPresets(const char* fileName)
    : ZPScriptInterface(static_cast<const ZPClassInfo*>(this), 1, kSectionPerObject),
      fileName_(fileName ? fileName : "") {
  instances_ = 1;
  RegisterCommand(kAddCategory, this, &ZPExpressionPresets::CmdAddCategory);
  prototypes_.push_back(std::make_unique<TypicalParam>());
  prototypes_.push_back(std::make_unique<SliderValueParam>());
  prototypes_.push_back(std::make_unique<CurrentFrameParam>());
  prototypes_.push_back(std::make_unique<GlobalTimeParam>());
  prototypes_.push_back(std::make_unique<LocalTimeParam>());
  prototypes_.push_back(std::make_unique<CurrentFrameValueParam>());
  prototypes_.push_back(std::make_unique<LocalTimeValueParam>());
  prototypes_.push_back(std::make_unique<GlobalTimeValueParam>());
  Load();
  if (templates_.empty()) {
    int32_t index = 0;
    NewTemplate(nullptr, &index);
  }
  // What the model would write now is what the file holds in substance: only a change to the
  // model makes it differ.
  if (!WriteText(loadedText_)) loadedText_.clear();
}

ZPExpressionPresets::~ZPExpressionPresets() {
  if (!fileName_.empty() && loadedWhole_) {
    std::string now;
    if (!WriteText(now) || now != loadedText_) Save();
  }
  templates_.clear();
  categories_.clear();
  prototypes_.clear();
  UnregisterAllCommands();
}

int32_t ZPExpressionPresets::CopyTemplateTo(Template& destination, int32_t index) {
  Template* source = GetTemplate(index < 0 ? defaultIndex_ : index);
  if (!source) return 0;
  destination.CopyFrom(*source);
  return 1;
}

int32_t ZPExpressionPresets::CopyTemplateFrom(Template& source, int32_t index) {
  Template* destination = GetTemplate(index < 0 ? defaultIndex_ : index);
  if (!destination) return 0;
  destination->CopyFrom(source);
  return 1;
}

int32_t ZPExpressionPresets::NewTemplate(Template* source, int32_t* index) {
  std::unique_ptr<Template> added(new (std::nothrow) Template(GetStringKW(kStrNewTemplate), this));
  if (!added) return 0;
  if (source) added->CopyFrom(*source);
  AppendTemplate(std::move(added));
  if (index) *index = GetTemplateCount() - 1;
  return 1;
}

int32_t ZPExpressionPresets::CmdAddCategory(ZPChunkReader& reader) {
  std::string name;
  int32_t id = 0;
  int32_t count = 0;
  if (!reader.NextString(name) || !reader.NextLong(&id) || !reader.NextLong(&count)) return 0;
  AddCategory(name.c_str(), id, count);
  return 1;
}

void ZPExpressionPresets::AddCategory(const char* name, int32_t id, int32_t channelCount) {
  auto category = std::make_unique<Category>();
  category->name = name;
  category->id = id;
  category->channelCount = channelCount;
  categories_.push_back(std::move(category));
}

void ZPExpressionPresets::AppendTemplate(std::unique_ptr<Template> added) {
  if (!added) return;
  if (added->isDefault) defaultIndex_ = GetTemplateCount();
  templates_.push_back(std::move(added));
}

ZPExpressionPresets::Template* ZPExpressionPresets::GetTemplate(int32_t n) const {
  if (n < 0 || n >= GetTemplateCount()) return nullptr;
  return templates_[static_cast<size_t>(n)].get();
}

int32_t ZPExpressionPresets::FindTemplate(const char* name) const {
  const std::string_view wanted = name ? name : "";
  for (size_t i = 0; i < templates_.size(); ++i) {
    if (templates_[i]->name.View() == wanted) return static_cast<int32_t>(i);
  }
  return -1;
}

std::vector<KWCString> ZPExpressionPresets::GetCategoryNames(int32_t channelCount) const {
  std::vector<KWCString> names;
  names.emplace_back(GetStringKW(kStrAllCategories));
  for (const auto& category : categories_) {
    if (channelCount == 0 || category->channelCount == channelCount)
      names.push_back(category->name);
  }
  return names;
}

int32_t ZPExpressionPresets::GetCategoryID(int32_t channelCount, int32_t n) const {
  if (n <= 0) return -1;
  int32_t entry = 0;
  for (const auto& category : categories_) {
    if (channelCount != 0 && category->channelCount != channelCount) continue;
    if (++entry == n) return category->id;
  }
  return -1;
}

const ZPExpressionPresets::Category* ZPExpressionPresets::FindCategory(int32_t id) const {
  for (const auto& category : categories_) {
    if (category->id == id) return category.get();
  }
  return nullptr;
}

int32_t ZPExpressionPresets::CountTemplates(int32_t categoryId) const {
  return static_cast<int32_t>(
      std::count_if(templates_.begin(), templates_.end(),
                    [categoryId](const auto& t) { return t->categoryId == categoryId; }));
}

const ZPExpressionPresets::ParamSource* ZPExpressionPresets::FindPrototype(const char* key) const {
  if (!key) return nullptr;
  for (const auto& prototype : prototypes_) {
    if (kw::EqualsNoCaseASCII(prototype->GetKey(), key)) return prototype.get();
  }
  return nullptr;
}

std::string ZPExpressionPresets::GetWritePath() const {
  if (fileName_.empty() || GetEnvKW().userFolder.empty()) return {};
  return kw::JoinPath(GetEnvKW().userFolder, fileName_);
}

std::string ZPExpressionPresets::GetReadPath() const {
  if (fileName_.empty()) return {};
  const std::string user = GetWritePath();
  const KWFileSpec userSpec{user};
  if (!user.empty() && FileExistsKW(&userSpec)) return user;
  if (GetEnvKW().appFolder.empty()) return {};
  const std::string app = kw::JoinPath(GetEnvKW().appFolder, fileName_);
  const KWFileSpec appSpec{app};
  return FileExistsKW(&appSpec) ? app : std::string();
}

int32_t ZPExpressionPresets::Load() {
  const std::string path = GetReadPath();
  if (path.empty()) return 0;
  std::string text;
  if (!ReadWholeFile(path, text)) {
    // A file that is there but cannot be read must not be replaced by the empty model.
    loadedWhole_ = false;
    return 0;
  }
  loadedWhole_ = ReadPresetText(text.data(), static_cast<int64_t>(text.size())) != 0;
  return 1;
}

int32_t ZPExpressionPresets::ReadPresetText(const char* text, int64_t length) {
  const ZPTokenCommand* table = GetHostCommandsZP();
  ZPChunkReader reader(text, length, nullptr);
  bool whole = true;
  bool presetsTarget = false;
  std::unique_ptr<Template> building;
  const auto keep = [this, &building] { AppendTemplate(std::move(building)); };
  if (reader.FindBeginning()) {
    do {
      char word[kWordSize] = {};
      if (!reader.NextString(word, sizeof word)) {
        whole = false;
        continue;
      }
      const uint32_t token = StringToTokenZP(table, word);
      if (token == kTokScriptInfo) {
        int32_t major = 0;
        int32_t minor = 0;
        int32_t platform = 0;
        if (!reader.NextLong(&major) || !reader.NextLong(&minor)) whole = false;
        if (reader.NextLong(&platform)) reader.SetPlatform(platform);
        continue;
      }
      if (token == kTokSetCurrentInterface) {
        uint32_t partA = 0;
        uint32_t partB = 0;
        const bool read = reader.NextLong(&partA) && reader.NextLong(&partB);
        const ZPClassID id(partA, partB);
        if (read && id == kClassID) {
          presetsTarget = true;
        } else if (read && id == Template::kClassID) {
          presetsTarget = false;
          keep();
          int32_t number = 0;
          reader.NextLong(&number);
          building.reset(new (std::nothrow) Template(kNewTemplateName, this));
          if (!building) return 0;
        } else {
          // Another section: its lines are not ours.
          presetsTarget = false;
          keep();
          whole = false;
        }
        continue;
      }
      int32_t understood = -1;
      if (presetsTarget) understood = Dispatch(*this, word, reader);
      if (understood < 0 && building) understood = Dispatch(*building, word, reader);
      if (understood != 1) whole = false;
    } while (reader.NextLine());
  }
  keep();
  return whole ? 1 : 0;
}

int32_t ZPExpressionPresets::WriteScript(ZPChunkWriter* writer) {
  if (!writer) return 0;
  bool ok = writer->EndChunk() && writer->WriteComment(kComment) && writer->EndChunk() &&
            writer->EndChunk() && writer->StartChunk("ScriptInfo") && writer->WriteLong(1) &&
            writer->WriteLong(0) && writer->WriteLong(1) && writer->EndChunk() &&
            writer->EndChunk() && WriteCurrentInterface(*writer, 1);
  writer->IncIndent();
  for (const auto& category : categories_) {
    if (!ok) break;
    ok = writer->StartChunk(kAddCategory) && writer->WriteString(category->name) &&
         writer->WriteLong(category->id) && writer->WriteLong(category->channelCount) &&
         writer->EndChunk();
  }
  writer->DecIndent();
  ok = ok && writer->EndChunk();
  uint32_t k = 0;
  for (const auto& added : templates_) {
    if (!ok) break;
    ok = added->WriteCurrentInterface(*writer, ++k) && added->WriteScript(writer) &&
         writer->EndChunk();
  }
  return ok ? 1 : 0;
}

int32_t ZPExpressionPresets::WriteText(std::string& out) {
  // The file is plain text whatever the temporary scripts use; the flag comes back on every
  // way out.
  ZPScriptManager::EncryptGuard plain(false);
  std::string buffer(size_t{64} << 10, '\0');
  while (buffer.size() <= static_cast<size_t>(kMaxFileSize)) {
    KWFile* file = OpenFileinMemoryKW(buffer.data(), buffer.size(), kwFileWrite);
    if (!file) return 0;
    ZPChunkWriter writer(file, 0);
    const bool written = WriteScript(&writer) != 0;
    const int64_t length = SeekFileKW(file, 0, kwSeekCurrent);
    CloseFileKW(file);
    if (written && length >= 0) {
      buffer.resize(static_cast<size_t>(length));
      out = std::move(buffer);
      return 1;
    }
    buffer.assign(buffer.size() * 2, '\0');
  }
  return 0;
}

int32_t ZPExpressionPresets::Save() {
  if (fileName_.empty()) return 0;
  const std::string path = GetWritePath();
  std::string text;
  if (path.empty() || !WriteText(text) ||
      !SaveFileAtomicallyKW(path.c_str(), text.data(), text.size())) {
    UserMessageKW(kStrCannotWrite, path.c_str());
    return 0;
  }
  loadedText_ = std::move(text);
  return 1;
}

// Generator.

bool GetTemplateVariantZP(std::string_view text, int32_t variant, std::string& out) {
  out.clear();
  const size_t first = text.find('@');
  const size_t last = text.rfind('@');
  switch (variant) {
    case 0:
      out = text.substr(0, first);
      return true;
    case 1:
      if (first == std::string_view::npos) return false;
      if (first == last) {
        out = text.substr(first + 1);
      } else {
        const size_t second = text.find('@', first + 1);
        out = text.substr(first + 1, second - first - 1);
      }
      return true;
    case 2:
      if (last == std::string_view::npos) return false;
      out = text.substr(last + 1);
      return true;
    default:
      return false;
  }
}

ZPExpressionGenerator::ZPExpressionGenerator(std::vector<ChannelHeader*> channels,
                                             const char* fileName)
    : presets_(std::make_unique<ZPExpressionPresets>(fileName)), channels_(std::move(channels)) {}

ZPExpressionGenerator::~ZPExpressionGenerator() = default;

int32_t ZPExpressionGenerator::GetChannelCount() const {
  return static_cast<int32_t>(std::min<size_t>(channels_.size(), 3));
}

int32_t ZPExpressionGenerator::GetTemplateText(int32_t index, KWCString& out,
                                               int32_t variant) const {
  out.Reset();
  const ZPExpressionPresets::Template* found = presets_->GetTemplate(index);
  if (!found) return 0;
  std::string text;
  if (!GetTemplateVariantZP(found->text.View(), variant, text)) return 0;
  out = KWCString(std::string_view(text));
  return 1;
}

int32_t ZPExpressionGenerator::BuildScript(const KWCString& name, KWCString& script,
                                           int32_t variant, int32_t keep) const {
  script = "0;";
  const ZPExpressionPresets::Template* found =
      presets_->GetTemplate(presets_->FindTemplate(name.Get()));
  if (!found) return 0;
  std::string text;
  if (!GetTemplateVariantZP(found->text.View(), variant, text)) return 0;
  std::string built;
  built.reserve(text.size());
  bool substituted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const ZPExpressionPresets::Template::Param* param =
        text[i] == '$' && kw::IsDigitASCII(next) ? found->FindParam(next - '0') : nullptr;
    if (!param) {
      built += text[i];
      continue;
    }
    KWCString value;
    (keep ? static_cast<const ZPExpressionPresets::ParamSource&>(*param->current)
          : *param->typical)
        .GetText(value);
    built += value.View();
    substituted = true;
    ++i;
  }
  if (!substituted) return 0;
  built += ';';
  script = KWCString(std::string_view(built));
  return 1;
}
