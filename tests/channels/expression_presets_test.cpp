/*
 * Tests how expression templates are stored, turned into script text, and read from and written to
 * the preset file. A Presets object holds categories, templates and source prototypes, and a
 * generator owns one and builds scripts from it. A test appends templates, gives them parameters
 * and then checks the built text or a model read back from text. The file tests keep their models
 * in inner blocks, because a changed model is written when it is destroyed, so the file can be
 * judged only after the block ends.
 */
#include "channels/expression_presets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/host_app.h"
#include "document/script_manager.h"
#include "platform/kw/env.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/assert_fail.h"
#include "tests/support/host_app_fixture.h"

namespace {

using Presets = ZPExpressionPresets;
using Template = ZPExpressionPresets::Template;
using Param = ZPExpressionPresets::Template::Param;

// Binary mode keeps the \r\n pairs, so comparisons are byte for byte. A file that cannot be opened
// gives an empty string, not an error, which is why two callers assert that the text is not empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the caller's next line reads it. An existing file is truncated.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A template with the given text and no parameters, appended to the presets.
Template& AddTemplate(Presets& presets, const char* name, const char* text) {
  auto added = std::make_unique<Template>(name, &presets);
  added->text = text;
  // The reference is taken before the move leaves the pointer null.
  Template& result = *added;
  presets.AppendTemplate(std::move(added));
  return result;
}

TEST(ExpressionTemplateVariants, SeparatorsSplitOneVariantPerChannel) {
  struct Case {
    const char* text;
    const char* variants[3];  // null: no such variant
  };
  // One separator makes two pieces, and variant 2 then repeats the second: "a@b" gives a, b, b.
  // Without a separator only variant 0 exists. "@" shows that an empty piece still counts as
  // found, which differs from a variant that does not exist.
  const Case cases[] = {
      {"a@b@c", {"a", "b", "c"}},
      {"a@b", {"a", "b", "b"}},
      {"a", {"a", nullptr, nullptr}},
      {"@", {"", "", ""}},
  };
  ZPExpressionGenerator generator({}, nullptr);
  ZPExpressionPresets& owned = *generator.GetPresets();
  // The model may hold templates before the cases are added, so case i is found at first + i and
  // not at i.
  const int32_t first = owned.GetTemplateCount();
  for (const Case& c : cases) AddTemplate(owned, c.text, c.text);
  for (size_t i = 0; i < std::size(cases); ++i) {
    for (int32_t variant = 0; variant < 3; ++variant) {
      // A non-empty start value proves that a failed lookup clears the output instead of leaving
      // the old text in it.
      KWCString out("stale");
      const int32_t found =
          generator.GetTemplateText(first + static_cast<int32_t>(i), out, variant);
      const char* expected = cases[i].variants[variant];
      EXPECT_EQ(found, expected ? 1 : 0) << cases[i].text << " variant " << variant;
      EXPECT_EQ(std::string(out.Get()), expected ? expected : "")
          << cases[i].text << " variant " << variant;
    }
  }
  KWCString out;
  // Both ends of the index range are refused, and so is variant 3, although the first case has
  // three pieces.
  EXPECT_EQ(generator.GetTemplateText(-1, out, 0), 0);
  EXPECT_EQ(generator.GetTemplateText(owned.GetTemplateCount(), out, 0), 0);
  EXPECT_EQ(generator.GetTemplateText(first, out, 3), 0);
}

// Runs a test under a locale whose decimal mark is a comma: script text must not care.
class ExpressionScriptGerman : public ::testing::Test {
 protected:
  void SetUp() override {
    // A null locale only asks for the current one. The returned buffer may be overwritten by the
    // next setlocale call, so the name is copied before the change.
    saved_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "de_DE.UTF-8 must be installed (scripts/setup generates it)";
  }
  // The locale belongs to the whole process, so without this later tests would format numbers with
  // a comma. It runs even if the assertion in SetUp fails, when saved_ is already filled.
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_F(ExpressionScriptGerman, BuildScriptSubstitutesParametersInTheCLocale) {
  ZPExpressionGenerator generator({}, nullptr);
  Presets& presets = *generator.GetPresets();
  const Presets::ParamSource* slider = presets.FindPrototype("SliderValue");
  const Presets::ParamSource* frame = presets.FindPrototype("GetCurrentFrame");
  ASSERT_NE(slider, nullptr);
  ASSERT_NE(frame, nullptr);

  Template& sum = AddTemplate(presets, "sum", "$1+$2");
  // The arguments are the number used after '$', the name, the minimum, the maximum, the units,
  // the prototype of the source and the typical value.
  sum.AddParam(new Param(1, "a", 0.0f, 10.0f, 4, slider, 1.5f));
  sum.AddParam(new Param(2, "b", 0.0f, 10.0f, 4, frame, 2.0f));
  // The cast holds only for a value source. SliderValue, given to $1, is one; its value 3 is set
  // apart from the typical 1.5, so the output tells which of the two was used.
  static_cast<Presets::ParamSourceVal&>(*sum.FindParam(1)->current).SetValue(3.0f);

  KWCString script;
  // The third argument is the variant and the last says whether the current sources are kept. The
  // slider gives "3.00" with two decimals, the frame source gives its call, and a semicolon is
  // added. With the locale's comma the text would read "3,00", which means something else in a
  // script.
  EXPECT_EQ(generator.BuildScript("sum", script, 0, 1), 1);
  EXPECT_STREQ(script.Get(), "3.00+VN.GetCurrentFrame();");
  // Without keeping the sources, each parameter is its typical value.
  EXPECT_EQ(generator.BuildScript("sum", script, 0, 0), 1);
  EXPECT_STREQ(script.Get(), "1.50+2.00;");
  // ... and the current sources are what they were.
  EXPECT_EQ(generator.BuildScript("sum", script, 0, 1), 1);
  EXPECT_STREQ(script.Get(), "3.00+VN.GetCurrentFrame();");

  // Unknown parameters, letters and a trailing '$' stay; nothing substituted gives "0;".
  AddTemplate(presets, "loose", "$5+$a%$");
  // $5 has no parameter, 'a' is no number and the last '$' has nothing after it, so no
  // substitution takes place and the result is 0.
  EXPECT_EQ(generator.BuildScript("loose", script, 0, 1), 0);
  EXPECT_STREQ(script.Get(), "0;");
  // A single substitution is enough to keep the whole text: $1 becomes the typical -0.25, while $5
  // and the last '$' pass through unchanged.
  Template& mixed = AddTemplate(presets, "mixed", "$5*$1$");
  mixed.AddParam(new Param(1, "a", 0.0f, 1.0f, 4, slider, -0.25f));
  EXPECT_EQ(generator.BuildScript("mixed", script, 0, 0), 1);
  EXPECT_STREQ(script.Get(), "$5*-0.25$;");

  // The output still holds the text of the call before, so "0;" shows that a failed lookup
  // overwrites it. The second call fails because "sum" has no separator and so no variant 1.
  EXPECT_EQ(generator.BuildScript("no such", script, 0, 1), 0);
  EXPECT_STREQ(script.Get(), "0;");
  EXPECT_EQ(generator.BuildScript("sum", script, 1, 1), 0);
  EXPECT_STREQ(script.Get(), "0;");
}

TEST(ExpressionSources, TextsOfThePrototypes) {
  Presets presets(nullptr);
  struct Case {
    const char* key;
    const char* label;
    const char* text;  // with the value 1.5 for value sources
  };
  // The order matters: the loop compares case i with prototype i, so a new or moved prototype
  // needs the same change here.
  const Case cases[] = {
      {"Typical", "Default", "1.50"},
      {"SliderValue", "Value", "1.50"},
      {"GetCurrentFrame", "GetCurrentFrame", "VN.GetCurrentFrame()"},
      {"GetGlobalTime", "GetGlobalTime", "VN.GetGlobalTime()"},
      {"GetLocalTime", "GetLocalTime", "VN.GetLocalTime()"},
      {"CurrentFrameValue", "Value*GetCurrentFrame", "1.50 * VN.GetCurrentFrame()"},
      {"LocalTimeValue", "Value*GetLocalTime", "1.50 * VN.GetLocalTime()"},
      {"GlobalTimeValue", "Value*GetGlobalTime", "1.50 * VN.GetGlobalTime()"},
  };
  // This has to be fatal, because the loop indexes the prototypes by the length of the table.
  ASSERT_EQ(presets.GetPrototypes().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The value is set on a clone, so the presets' own prototype keeps its state.
    std::unique_ptr<Presets::ParamSource> source(presets.GetPrototypes()[i]->Clone());
    EXPECT_STREQ(source->GetKey(), cases[i].key);
    EXPECT_STREQ(source->GetLabel(), cases[i].label);
    // The cast is made only after the source says it carries a value. For the others the expected
    // text is the bare call.
    if (source->IsValueSource()) static_cast<Presets::ParamSourceVal&>(*source).SetValue(1.5f);
    KWCString text;
    source->GetText(text);
    EXPECT_STREQ(text.Get(), cases[i].text) << cases[i].key;
  }
}

TEST(ExpressionTemplate, CopyFromMakesIndependentParameters) {
  Presets presets(nullptr);
  Template source("source", &presets);
  source.text = "$1";
  source.units = 2;
  source.isDefault = 1;
  source.categoryId = 5;
  source.piconScaleX = 2.0f;
  source.AddParam(new Param(1, "a", 0.0f, 1.0f, 4, presets.FindPrototype("SliderValue"), 0.5f));
  // Starts under another name, so the check on "source" shows that CopyFrom replaces the name as
  // well.
  Template copy("copy", &presets);
  copy.CopyFrom(source);
  EXPECT_STREQ(copy.name.Get(), "source");
  EXPECT_EQ(copy.units, 2);
  EXPECT_EQ(copy.isDefault, 1);
  EXPECT_EQ(copy.categoryId, 5);
  EXPECT_EQ(copy.piconScaleX, 2.0f);
  ASSERT_NE(copy.FindParam(1), nullptr);
  // The pointers must differ: with a shared parameter, a new value in the copy would change the
  // source too.
  EXPECT_NE(copy.FindParam(1), source.FindParam(1));
  EXPECT_EQ(copy.FindParam(2), nullptr);
  // A null parameter raises an assertion failure instead of being stored.
  EXPECT_THROW(copy.AddParam(nullptr), KWAssertFail);
}

// Good lines mixed with lines that fail. "Cut" lacks its channel count, NoSuchWord is unknown,
// parameter "b" has nan as its maximum, "Strange" is no known source, SetPiconScale lacks its
// second number and the last SetCurrentInterface stops after one number. The lower-case
// addcategory is a good line, since words match in any case.
const char kDamagedFile[] =
    "SetCurrentInterface 0x6ee86735 0x72d507d1 1 1\r\n"
    "\texpressionpresets.addcategory \"One\" 1 1\r\n"
    "\tExpressionPresets.AddCategory \"Cut\" 2\r\n"
    "\tNoSuchWord 1 2 3\r\n"
    "SetCurrentInterface 0x0f3977af 0x321e28cc 2 1\r\n"
    "\tExpressionTemplate.SetNameAndUnits \"Kept\" on 7 1\r\n"
    "\tExpressionTemplate.SetTemplate \"$1\"\r\n"
    "\tExpressionTemplate.AddParam \"a\" 1 0 1 7 0.5 SliderValue 0.25\r\n"
    "\tExpressionTemplate.AddParam \"b\" 2 0 nan 1 0.5 SliderValue 0.25\r\n"
    "\tExpressionTemplate.AddParam \"c\" 3 0 1 1 0.5 Strange\r\n"
    "\tExpressionTemplate.SetPiconScale 2\r\n"
    "SetCurrentInterface 0x0f3977af 0x321e28cc 3 2\r\n"
    "\tExpressionTemplate.SetNameAndUnits \"No text\" off 2 99\r\n"
    "SetCurrentInterface 0x0f3977af\r\n"
    "\tExpressionTemplate.SetTemplate \"lost\"\r\n";

TEST(ExpressionPresetText, DamagedTextKeepsWhatParses) {
  Presets presets(nullptr);
  const int32_t before = presets.GetTemplateCount();
  // The size leaves out the literal's terminating NUL. The result 0 says that something failed to
  // parse, although what did parse stays in the model.
  EXPECT_EQ(presets.ReadPresetText(kDamagedFile, static_cast<int64_t>(sizeof kDamagedFile - 1)), 0);
  ASSERT_EQ(presets.GetCategories().size(), 1u);
  EXPECT_STREQ(presets.GetCategories()[0]->name.Get(), "One");
  // Two complete headers add two templates; the cut-off third header adds none.
  ASSERT_EQ(presets.GetTemplateCount(), before + 2);
  const Template& kept = *presets.GetTemplate(before);
  EXPECT_STREQ(kept.name.Get(), "Kept");
  EXPECT_EQ(kept.isDefault, 1);
  // The word "on" in SetNameAndUnits marks the template as the default, and the index follows it.
  EXPECT_EQ(presets.GetDefaultIndex(), before);
  // Units 7 leave the template's units; in a parameter they count as 4.
  EXPECT_EQ(kept.units, 4);
  // Parameter "b" is dropped whole because of its nan. The others keep their numbers, so "c" is
  // still found as 3 though it is now the second in the list.
  ASSERT_EQ(kept.params.size(), 2u);
  EXPECT_EQ(kept.FindParam(1)->units, 4);
  EXPECT_EQ(kept.FindParam(2), nullptr);
  // An unknown source key leaves the parameter on its typical value.
  EXPECT_STREQ(kept.FindParam(3)->current->GetKey(), "Typical");
  // The line with one number is refused as a whole: the readable 2 is not taken for the x scale.
  EXPECT_EQ(kept.piconScaleX, 1.0f);
  EXPECT_STREQ(presets.GetTemplate(before + 1)->name.Get(), "No text");
  // The category number is kept though no category 99 was read.
  EXPECT_EQ(presets.GetTemplate(before + 1)->categoryId, 99);

  ZPExpressionGenerator generator({}, nullptr);
  EXPECT_EQ(generator.GetPresets()->ReadPresetText(kDamagedFile, sizeof kDamagedFile - 1), 0);
  KWCString script;
  // The template exists but has no parameters, so nothing can be substituted and the script ends
  // as "0;", as it does for an unknown name.
  EXPECT_EQ(generator.BuildScript("No text", script, 0, 1), 0);
  EXPECT_STREQ(script.Get(), "0;");
}

TEST(ExpressionPresetText, SetNameAndUnitsTakesUnitsOneToFour) {
  Presets presets(nullptr);
  // The same template is set three times. Units 2 are taken, then 7 and 0 are out of range and
  // leave the 2 in place. The text still reads as whole, so such units are not a parse failure.
  const std::string text =
      "SetCurrentInterface 0x0f3977af 0x321e28cc 2 1\r\n"
      "\tExpressionTemplate.SetNameAndUnits \"T\" off 2 0\r\n"
      "\tExpressionTemplate.SetNameAndUnits \"T\" off 7 0\r\n"
      "\tExpressionTemplate.SetNameAndUnits \"T\" off 0 0\r\n";
  EXPECT_EQ(presets.ReadPresetText(text.data(), static_cast<int64_t>(text.size())), 1);
  EXPECT_EQ(presets.GetTemplate(presets.GetTemplateCount() - 1)->units, 2);
}

TEST(ExpressionPresetCategories, LookupsByChannelCount) {
  Presets presets(nullptr);
  presets.AddCategory("Waves", 10, 1);
  presets.AddCategory("Orbits", 20, 2);
  presets.AddCategory("Ramps", 30, 1);
  // The list has an extra entry at index 0, so the two one-channel categories start at 1 and the
  // size is 3. A channel count of 0 takes the categories of every count: three and the extra entry
  // make 4.
  const std::vector<KWCString> one = presets.GetCategoryNames(1);
  ASSERT_EQ(one.size(), 3u);
  EXPECT_STREQ(one[1].Get(), "Waves");
  EXPECT_STREQ(one[2].Get(), "Ramps");
  EXPECT_EQ(presets.GetCategoryNames(0).size(), 4u);
  // Indices match those of GetCategoryNames for the same channel count. Index 0, the extra entry,
  // has no category and gives -1, as does an index past the end.
  EXPECT_EQ(presets.GetCategoryID(1, 0), -1);
  EXPECT_EQ(presets.GetCategoryID(1, 2), 30);
  EXPECT_EQ(presets.GetCategoryID(2, 1), 20);
  EXPECT_EQ(presets.GetCategoryID(2, 2), -1);
  EXPECT_EQ(presets.FindCategory(20)->channelCount, 2);
  EXPECT_EQ(presets.FindCategory(0), nullptr);
  AddTemplate(presets, "w", "1").categoryId = 10;
  AddTemplate(presets, "w2", "1").categoryId = 10;
  EXPECT_EQ(presets.CountTemplates(10), 2);
  EXPECT_EQ(presets.CountTemplates(30), 0);
}

// The preset file in a settings folder of the test's own.
class ExpressionPresetFileTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be tested
    // here before folder_ is used.
    if (HasFatalFailure()) return;
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    // The application folder lies inside the test's own folder but is not the same, so the user's
    // file and the application's copy have separate paths.
    GetEnvKW().appFolder = folder_ + "/app";
    std::filesystem::create_directories(GetEnvKW().appFolder);
  }
  void TearDown() override {
    // The application was made after the base set-up, so it goes before the base tear-down.
    app_.reset();
    HostAppTest::TearDown();
  }
  std::string UserFile() const { return folder_ + "/" + Presets::kFileName; }

  std::unique_ptr<ZPHostApp> app_;
};

// The file is looked for after the block, when the destructor has run: the template made up for a
// missing file must not count as a change that needs saving.
TEST_F(ExpressionPresetFileTest, MissingFileGivesOneNewTemplateAndWritesNothing) {
  {
    Presets presets(Presets::kFileName);
    ASSERT_EQ(presets.GetTemplateCount(), 1);
    EXPECT_STREQ(presets.GetTemplate(0)->name.Get(), GetStringKW(6121));
    EXPECT_EQ(presets.GetTemplate(0)->categoryId, 0);
    EXPECT_EQ(presets.GetDefaultIndex(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(UserFile()));
}

TEST_F(ExpressionPresetFileTest, SaveAndReloadGiveTheSameModel) {
  // Taken before the save and compared after it, because saving must leave the script manager's
  // scramble setting as it was.
  const int32_t scramble = app_->GetScriptManager()->GetScramble();
  std::string written;
  {
    Presets presets(Presets::kFileName);
    presets.AddCategory("Waves \"quoted\"", 3, 2);
    Template& wave = AddTemplate(presets, "Sine wave", "Math.sin($1*VN.GetCurrentFrame())@$2");
    wave.categoryId = 3;
    wave.isDefault = 1;
    wave.units = 2;
    wave.piconScaleX = 0.5f;
    wave.piconScaleY = 4.0f;
    wave.AddParam(new Param(1, "Speed", 0.0f, 2.0f, 1, presets.FindPrototype("SliderValue"), 0.25f));
    // Without a source prototype the parameter rests on its typical value, which the checks after
    // the reload rely on.
    wave.AddParam(new Param(2, "Phase", -1.0f, 1.0f, 3, nullptr, 0.75f));
    wave.AddParam(
        new Param(3, "Rate", 0.0f, 9.0f, 4, presets.FindPrototype("LocalTimeValue"), 1.0f));
    // The current values differ from the typical ones (1.25 against 0.25), so a reload that mixed
    // the two up would be noticed.
    static_cast<Presets::ParamSourceVal&>(*wave.FindParam(1)->current).SetValue(1.25f);
    static_cast<Presets::ParamSourceVal&>(*wave.FindParam(3)->current).SetValue(2.5f);
    ASSERT_EQ(presets.Save(), 1);
    EXPECT_EQ(app_->GetScriptManager()->GetScramble(), scramble);
    // WriteText gives the same bytes that Save put in the file, which the comparison after the
    // block confirms.
    presets.WriteText(written);
  }
  EXPECT_EQ(ReadFile(UserFile()), written);
  EXPECT_NE(written.find("\r\n\t\t// Vandrel expression by tarvisk. Preset File\r\n"),
            std::string::npos);
  EXPECT_NE(written.find("ScriptInfo 1 0 1\r\n"), std::string::npos);
  // The fields are name, number, minimum, maximum, units, typical value, source key and the value
  // of the source. A name without spaces is written without quotes.
  EXPECT_NE(written.find("\tExpressionTemplate.AddParam Phase 2 -1 1 3 0.75 Typical 0.75\r\n"),
            std::string::npos);

  Presets reloaded(Presets::kFileName);
  EXPECT_TRUE(reloaded.LoadedWhole());
  ASSERT_EQ(reloaded.GetCategories().size(), 1u);
  EXPECT_STREQ(reloaded.GetCategories()[0]->name.Get(), "Waves \"quoted\"");
  EXPECT_EQ(reloaded.GetCategories()[0]->channelCount, 2);
  // Index 0 is the template made up when the file was missing; it was saved along with the wave,
  // which is therefore at index 1.
  ASSERT_EQ(reloaded.GetTemplateCount(), 2);
  EXPECT_EQ(reloaded.GetDefaultIndex(), 1);
  const Template& wave = *reloaded.GetTemplate(1);
  EXPECT_STREQ(wave.text.Get(), "Math.sin($1*VN.GetCurrentFrame())@$2");
  EXPECT_EQ(wave.units, 2);
  EXPECT_EQ(wave.categoryId, 3);
  EXPECT_EQ(wave.piconScaleX, 0.5f);
  EXPECT_EQ(wave.piconScaleY, 4.0f);
  ASSERT_EQ(wave.params.size(), 3u);
  EXPECT_STREQ(wave.FindParam(1)->name.Get(), "Speed");
  EXPECT_EQ(wave.FindParam(1)->typical->GetValue(), 0.25f);
  EXPECT_EQ(static_cast<Presets::ParamSourceVal&>(*wave.FindParam(1)->current).GetValue(), 1.25f);
  // Saved on its typical value, the parameter comes back as a slider over it.
  const Param& phase = *wave.FindParam(2);
  EXPECT_STREQ(phase.current->GetKey(), "SliderValue");
  EXPECT_EQ(static_cast<Presets::ParamSourceVal&>(*phase.current).GetValue(), 0.75f);
  EXPECT_EQ(phase.minimum, -1.0f);
  EXPECT_EQ(phase.units, 3);
  EXPECT_STREQ(wave.FindParam(3)->current->GetKey(), "LocalTimeValue");
  EXPECT_EQ(static_cast<Presets::ParamSourceVal&>(*wave.FindParam(3)->current).GetValue(), 2.5f);
}

TEST_F(ExpressionPresetFileTest, UnchangedModelLeavesTheFileAlone) {
  {
    Presets presets(Presets::kFileName);
    presets.AddCategory("Waves", 1, 1);
    // Index 0 is taken by the template made up for the missing file, so "Sine" becomes index 1,
    // where the last block of this test looks for it.
    AddTemplate(presets, "Sine", "Math.sin(VN.GetCurrentFrame())");
  }
  // The write at the end is the change; a model read and left as it was writes nothing.
  const std::string before = ReadFile(UserFile());
  ASSERT_FALSE(before.empty());
  // The inode is compared too: a file written anew and renamed over the old one could hold the
  // same bytes but would have another inode.
  struct stat old {};
  ASSERT_EQ(stat(UserFile().c_str(), &old), 0);
  const auto oldTime = std::filesystem::last_write_time(UserFile());
  { Presets presets(Presets::kFileName); }
  EXPECT_EQ(ReadFile(UserFile()), before);
  EXPECT_EQ(std::filesystem::last_write_time(UserFile()), oldTime);
  struct stat now {};
  ASSERT_EQ(stat(UserFile().c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, old.st_ino);

  // A changed parameter value is a change.
  {
    // Without a second argument the generator works on the user's preset file, and its presets are
    // saved when it goes out of scope.
    ZPExpressionGenerator generator({});
    Template& sine = *generator.GetPresets()->GetTemplate(1);
    sine.AddParam(new Param(1, "a", 0.0f, 1.0f, 4, nullptr, 0.5f));
  }
  EXPECT_NE(ReadFile(UserFile()).find("AddParam a 1"), std::string::npos);
}

TEST_F(ExpressionPresetFileTest, DamagedFileIsNeverReplaced) {
  WriteFile(UserFile(), kDamagedFile);
  {
    Presets presets(Presets::kFileName);
    EXPECT_FALSE(presets.LoadedWhole());
    EXPECT_EQ(presets.GetTemplateCount(), 2);
    // The added template is a change that would normally be saved at the end of the block. After a
    // partial read it must not be, because the lines that failed to parse would be lost from the
    // file.
    AddTemplate(presets, "Added", "1");
  }
  EXPECT_EQ(ReadFile(UserFile()), kDamagedFile);
}

TEST_F(ExpressionPresetFileTest, ApplicationCopyIsReadAndChangesGoToTheUser) {
  const std::string text =
      "SetCurrentInterface 0x6EE86735 0x72D507D1 1 1\r\n"
      "\tExpressionPresets.AddCategory Shipped 4 1\r\n"
      "SetCurrentInterface 0x0F3977AF 0x321E28CC 2 1\r\n"
      "\tExpressionTemplate.SetNameAndUnits Ramp off 4 4\r\n"
      "\tExpressionTemplate.SetTemplate \"$1*VN.GetCurrentFrame()\"\r\n";
  const std::string appFile = GetEnvKW().appFolder + "/" + Presets::kFileName;
  WriteFile(appFile, text);
  {
    Presets presets(Presets::kFileName);
    // With no file in the user's folder, the model is read from the application's copy.
    EXPECT_EQ(presets.GetReadPath(), appFile);
    ASSERT_EQ(presets.GetTemplateCount(), 1);
    EXPECT_STREQ(presets.GetTemplate(0)->name.Get(), "Ramp");
  }
  // Reading the application's copy is no change in itself, so nothing is written to the user's
  // folder.
  EXPECT_FALSE(std::filesystem::exists(UserFile()));
  {
    Presets presets(Presets::kFileName);
    // This change is saved in the user's folder as "SetPiconScale 1 3", while the application's
    // copy keeps its bytes.
    presets.GetTemplate(0)->piconScaleY = 3.0f;
  }
  EXPECT_EQ(ReadFile(appFile), text);
  EXPECT_NE(ReadFile(UserFile()).find("SetPiconScale 1 3"), std::string::npos);
}

TEST_F(ExpressionPresetFileTest, UnwritableFolderGivesMessage6127) {
  const int32_t scramble = app_->GetScriptManager()->GetScramble();
  const std::string userFolder = GetEnvKW().userFolder;
  WriteFile(folder_ + "/file", "x");
  // A plain file stands where a folder is needed, so nothing can be created below it. This fails
  // for root as well, which taking away permissions would not.
  GetEnvKW().userFolder = folder_ + "/file";
  GetRecordingSinkKW()->Clear();
  {
    Presets presets(Presets::kFileName);
    EXPECT_EQ(presets.Save(), 0);
  }
  // Restored only after the block, so the model's destructor also runs with the unwritable path.
  GetEnvKW().userFolder = userFolder;
  const auto entries = GetRecordingSinkKW()->Entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_NE(entries[0].text.find("expression preset file"), std::string::npos);
  // A failed save must leave the setting as it was too.
  EXPECT_EQ(app_->GetScriptManager()->GetScramble(), scramble);
}

}  // namespace

namespace {

// The presets the application ships read whole, and write back as they are.
TEST(ExpressionPresetText, ShippedFileReadsWhole) {
  // The path comes from a build-time string, so the test does not depend on the directory it is
  // started in.
  std::string text = ReadFile(VANDREL_SOURCE_DIR "/data/Expression.preset");
  ASSERT_FALSE(text.empty());
  Presets presets(nullptr);
  ASSERT_EQ(presets.ReadPresetText(text.data(), static_cast<int64_t>(text.size())), 1);
  // The count, the position of the sine template and the default are fixed here; a change to the
  // shipped presets needs a change to these numbers.
  ASSERT_EQ(presets.GetTemplateCount(), 7);
  const Template& sine = *presets.GetTemplate(1);
  EXPECT_STREQ(sine.text.Get(), "$2 * Math.sin(VN.GetCurrentFrame() * 2 * Math.PI / $1)");
  EXPECT_EQ(presets.GetDefaultIndex(), 1);
  // The sizes include the extra entry at index 0, so the file holds two categories for one channel
  // and one each for two and three.
  for (int32_t channels = 1; channels <= 3; ++channels)
    EXPECT_EQ(presets.GetCategoryNames(channels).size(), channels == 1 ? 3u : 2u);
}

}  // namespace
