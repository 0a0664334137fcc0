#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/class_id.h"
#include "document/script_interface.h"
#include "platform/kwclass/kw_string.h"

class ChannelHeader;
class ZPChunkReader;
class ZPChunkWriter;

// Named expression templates with numbered parameters, grouped in categories, that the user
// applies to one, two or three channels at once. The model lives in the text file
// "Expression.preset": read from the user's settings folder (else the application folder) when
// the presets are made, written back to the user's settings folder when they go, but only when
// the model changed and the file was understood whole, so that a damaged or hand-edited file
// is never replaced by the part of it that could be read.
//
// Main thread only.
class ZPExpressionPresets : public ZPClassInfo, public ZPScriptInterface {
 public:
  static constexpr ZPClassID kClassID{0x6EE86735u, 0x72D507D1u};
  static constexpr const char* kFileName = "Expression.preset";

  // What a parameter expands to in a template's text. The key is the word written in the file.
  class ParamSource {
   public:
    ParamSource(const char* key, const char* label) : key_(key), label_(label) {}
    ParamSource(const ParamSource&) = default;
    ParamSource& operator=(const ParamSource&) = delete;
    virtual ~ParamSource() = default;

    virtual const char* GetLabel() const { return label_; }
    virtual void GetText(KWCString& out) const = 0;
    // A copy of the same kind and value; null when memory is exhausted.
    virtual ParamSource* Clone() const = 0;
    // The source's own data after its key; nothing by default.
    virtual int32_t Write(ZPChunkWriter& writer) const;
    // Reads that data back; 1 when all of it was there.
    virtual int32_t Read(ZPChunkReader& reader);
    // Kept for the order of the operations; does nothing.
    virtual void Reserved() {}

    const char* GetKey() const { return key_; }
    // Sources with a value of their own (shown on a slider).
    virtual bool IsValueSource() const { return false; }

   private:
    const char* key_;
    const char* label_;
  };

  // A source with a value of its own.
  class ParamSourceVal : public ParamSource {
   public:
    ParamSourceVal(const char* key, const char* label, float value = 0.0f)
        : ParamSource(key, label), value_(value) {}

    void GetText(KWCString& out) const override;
    int32_t Write(ZPChunkWriter& writer) const override;
    int32_t Read(ZPChunkReader& reader) override;
    bool IsValueSource() const override { return true; }

    float GetValue() const { return value_; }
    void SetValue(float value) { value_ = value; }

   private:
    float value_;
  };

  // The value sources, in the order of the prototypes.
  class TypicalParam : public ParamSourceVal {
   public:
    explicit TypicalParam(float value = 0.0f) : ParamSourceVal("Typical", "Default", value) {}
    ParamSource* Clone() const override;
  };
  class SliderValueParam : public ParamSourceVal {
   public:
    explicit SliderValueParam(float value = 0.0f) : ParamSourceVal("SliderValue", "Value", value) {}
    ParamSource* Clone() const override;
  };
  class CurrentFrameParam : public ParamSource {
   public:
    CurrentFrameParam() : ParamSource("GetCurrentFrame", "GetCurrentFrame") {}
    void GetText(KWCString& out) const override;
    ParamSource* Clone() const override;
  };
  class GlobalTimeParam : public ParamSource {
   public:
    GlobalTimeParam() : ParamSource("GetGlobalTime", "GetGlobalTime") {}
    void GetText(KWCString& out) const override;
    ParamSource* Clone() const override;
  };
  class LocalTimeParam : public ParamSource {
   public:
    LocalTimeParam() : ParamSource("GetLocalTime", "GetLocalTime") {}
    void GetText(KWCString& out) const override;
    ParamSource* Clone() const override;
  };
  class CurrentFrameValueParam : public ParamSourceVal {
   public:
    explicit CurrentFrameValueParam(float value = 0.0f)
        : ParamSourceVal("CurrentFrameValue", "Value*GetCurrentFrame", value) {}
    void GetText(KWCString& out) const override;
    ParamSource* Clone() const override;
  };
  class LocalTimeValueParam : public ParamSourceVal {
   public:
    explicit LocalTimeValueParam(float value = 0.0f)
        : ParamSourceVal("LocalTimeValue", "Value*GetLocalTime", value) {}
    void GetText(KWCString& out) const override;
    ParamSource* Clone() const override;
  };
  class GlobalTimeValueParam : public ParamSourceVal {
   public:
    explicit GlobalTimeValueParam(float value = 0.0f)
        : ParamSourceVal("GlobalTimeValue", "Value*GetGlobalTime", value) {}
    void GetText(KWCString& out) const override;
    ParamSource* Clone() const override;
  };

  struct Category {
    KWCString name;
    int32_t id = 0;
    // How many selected channels the category's templates drive.
    int32_t channelCount = 0;
  };

  class Template : public ZPClassInfo, public ZPScriptInterface {
   public:
    static constexpr ZPClassID kClassID{0x0F3977AFu, 0x321E28CCu};

    class Param {
     public:
      // The current source is a copy of `prototype`, or of the typical source when null.
      Param(int32_t index, const char* name, float minimum, float maximum, int32_t units,
            const ParamSource* prototype, float typical);
      Param(const Param& other);
      Param& operator=(const Param&) = delete;
      virtual ~Param() = default;

      // The current source becomes a copy of `source` (of the typical source when null).
      void SetSource(const ParamSource* source);

      int32_t index;
      KWCString name;
      float minimum;
      float maximum;
      int32_t units;
      std::unique_ptr<TypicalParam> typical;
      std::unique_ptr<ParamSource> current;
    };

    // Registers the four commands.
    Template(const char* name, ZPExpressionPresets* presets);
    Template(const Template&) = delete;
    Template& operator=(const Template&) = delete;
    ~Template() override;

    ZPClassID ClassID() const override { return kClassID; }
    uint32_t SuperClassID() const override { return 0; }
    const char* ClassName() const override { return "ExpressionTemplate"; }

    // The handlers; 0 when a value is missing or wrong, the template then unchanged.
    int32_t CmdSetNameAndUnits(ZPChunkReader& reader);
    int32_t CmdSetTemplate(ZPChunkReader& reader);
    int32_t CmdAddParam(ZPChunkReader& reader);
    int32_t CmdSetPiconScale(ZPChunkReader& reader);

    // Takes the parameter over; answers its index number. Null is an assertion failure.
    int32_t AddParam(Param* param);
    // The first parameter with that index number, null when none.
    Param* FindParam(int32_t index) const;
    // Name, text, copies of the parameters, default flag, units, kind, category, picon scale.
    void CopyFrom(const Template& source);

    // The template's lines of the preset file (after its "SetCurrentInterface").
    int32_t WriteScript(ZPChunkWriter* writer) override;

    KWCString name;
    int32_t categoryId = 0;
    int32_t kind = 1;
    int32_t isDefault = 0;
    KWCString text;
    std::vector<std::unique_ptr<Param>> params;
    // 1 to 4; kept and saved, not otherwise used.
    int32_t units = 4;
    float piconScaleX = 1.0f;
    float piconScaleY = 1.0f;
    ZPExpressionPresets* presets;
  };

  // Reads `fileName` (null: a model in memory, never read or written); when no template was
  // read, appends one named by string 6121.
  explicit ZPExpressionPresets(const char* fileName);
  ZPExpressionPresets(const ZPExpressionPresets&) = delete;
  ZPExpressionPresets& operator=(const ZPExpressionPresets&) = delete;
  // Writes the file when the model changed since it was read and the file was read whole.
  ~ZPExpressionPresets() override;

  ZPClassID ClassID() const override { return kClassID; }
  uint32_t SuperClassID() const override { return 0; }
  const char* ClassName() const override { return "ExpressionPresets"; }
  // Index -1: the default template. 1 on success, 0 when there is no template there.
  virtual int32_t CopyTemplateTo(Template& destination, int32_t index);
  virtual int32_t CopyTemplateFrom(Template& source, int32_t index);
  // Appends a template (a copy of `source`, or one named by string 6121 without one); *index
  // is its position. 0 when memory is exhausted.
  virtual int32_t NewTemplate(Template* source, int32_t* index);
  // "ExpressionPresets.AddCategory": name, id, channel count; 0 when one is missing.
  virtual int32_t CmdAddCategory(ZPChunkReader& reader);

  int32_t GetTemplateCount() const { return static_cast<int32_t>(templates_.size()); }
  Template* GetTemplate(int32_t n) const;
  // The index of the template named exactly `name`, -1 when none.
  int32_t FindTemplate(const char* name) const;
  int32_t GetDefaultIndex() const { return defaultIndex_; }
  const std::vector<std::unique_ptr<Category>>& GetCategories() const { return categories_; }
  // Takes the template over; a default one becomes the default template.
  void AppendTemplate(std::unique_ptr<Template> added);
  void AddCategory(const char* name, int32_t id, int32_t channelCount);

  // The category entries offered for `channelCount` selected channels: string 5247 (all
  // categories) first, then the categories with that channel count (all of them for 0).
  std::vector<KWCString> GetCategoryNames(int32_t channelCount) const;
  // The category id behind entry `n` of that list; -1 for the all-categories entry or an entry
  // that does not exist.
  int32_t GetCategoryID(int32_t channelCount, int32_t n) const;
  // Null when no category has that id.
  const Category* FindCategory(int32_t id) const;
  int32_t CountTemplates(int32_t categoryId) const;

  // The value-source prototypes, in their fixed order ("Typical" first).
  const std::vector<std::unique_ptr<ParamSource>>& GetPrototypes() const { return prototypes_; }
  // Null for an unknown key (matched without regard to case).
  const ParamSource* FindPrototype(const char* key) const;

  // Reads a preset file's text into the model: what parses is kept, the rest skipped. Answers 1
  // when every line was understood, 0 when something was skipped.
  int32_t ReadPresetText(const char* text, int64_t length);
  // The whole preset file into `out`; 0 on failure.
  int32_t WriteText(std::string& out);
  // Reads the file; 0 when none was found or it could not be read.
  int32_t Load();
  // Writes the file into the user's settings folder through a temporary file; message 6127
  // and 0 when it cannot.
  int32_t Save();
  // The file read (the user's when it exists, else the application's) and the file written;
  // empty for presets without a file.
  std::string GetReadPath() const;
  std::string GetWritePath() const;
  // Whether the last Load understood every line of the file (true without a file).
  bool LoadedWhole() const { return loadedWhole_; }

  int32_t WriteScript(ZPChunkWriter* writer) override;

  // Instance numbers of the presets and their templates in the file.
  uint32_t NextInstance() { return ++instances_; }

 private:
  std::vector<std::unique_ptr<Template>> templates_;
  std::vector<std::unique_ptr<Category>> categories_;
  int32_t defaultIndex_ = 0;
  std::string fileName_;
  std::vector<std::unique_ptr<ParamSource>> prototypes_;
  uint32_t instances_ = 0;
  bool loadedWhole_ = true;
  // The file's text as the model read from it would write it; the model is saved only when
  // its text differs from this.
  std::string loadedText_;
};

// Expands the templates of the presets into the scripts of the selected channels. It owns the
// presets over "Expression.preset", or over `fileName` (null: a model in memory).
class ZPExpressionGenerator {
 public:
  explicit ZPExpressionGenerator(std::vector<ChannelHeader*> channels,
                                 const char* fileName = ZPExpressionPresets::kFileName);
  ZPExpressionGenerator(const ZPExpressionGenerator&) = delete;
  ZPExpressionGenerator& operator=(const ZPExpressionGenerator&) = delete;
  virtual ~ZPExpressionGenerator();

  ZPExpressionPresets* GetPresets() const { return presets_.get(); }
  const std::vector<ChannelHeader*>& GetChannels() const { return channels_; }
  // How many channels the browser works for (at most three).
  int32_t GetChannelCount() const;

  // Variant `variant` (0 to 2) of template `index`'s text; 0 with `out` empty when there is no
  // such variant.
  int32_t GetTemplateText(int32_t index, KWCString& out, int32_t variant) const;
  // The script of the template named exactly `name` for variant `variant`, "$n" replaced by
  // the text of parameter n's current source (`keep` non-zero) or typical source. "0;" and 0
  // when nothing was substituted.
  int32_t BuildScript(const KWCString& name, KWCString& script, int32_t variant,
                      int32_t keep) const;

 private:
  std::unique_ptr<ZPExpressionPresets> presets_;
  std::vector<ChannelHeader*> channels_;
};

// Variant `variant` of a template text whose variants are separated by '@'; false when there
// is none.
bool GetTemplateVariantZP(std::string_view text, int32_t variant, std::string& out);
