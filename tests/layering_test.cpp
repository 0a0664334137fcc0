// Holds the source folders to their floors (tests/layering_floors.cpp holds the table): each
// folder includes only the folders on the floors below it (and, on the floors that share one,
// its neighbours), and no floor's objects use what only a higher floor defines. Every floor is
// compiled with the repository root on its include path, so the compiler alone stops nothing.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/layering_check.h"

namespace {

using layering::Describe;
using layering::Finding;

// The directories the floors' targets add to the include path, relative to the root.
const std::vector<std::string> kIncludeDirs = {"include"};

std::set<std::string> Keys(const std::vector<Finding>& findings) {
  std::set<std::string> keys;
  for (const Finding& f : findings) keys.insert(f.Key());
  return keys;
}

TEST(LayeringTest, EveryIncludeLooksDown) {
  const std::vector<Finding> findings = layering::CheckIncludes(VANDREL_SOURCE_DIR, kIncludeDirs);
  EXPECT_TRUE(findings.empty()) << "includes that reach a higher floor:\n" << Describe(findings);
}

// Each file of the fixture's core/ but ok.cpp reaches the viewer, or a folder the table lacks,
// in a spelling that a reading of quoted includes of .h and .cpp files by their first folder
// misses; ok.cpp holds what a floor may write and text that only looks like an include.
TEST(LayeringTest, TheIncludeCheckCatchesEachBypass) {
  const std::vector<Finding> findings = layering::CheckIncludes(
      VANDREL_SOURCE_DIR "/tests/data/layering", kIncludeDirs);
  EXPECT_EQ(Keys(findings), (std::set<std::string>{
                                "core/angle.cpp:2",      // <viewer/view.h>
                                "core/parent.cpp:2",     // "../viewer/view.h"
                                "core/through.cpp:2",    // "core/../viewer/view.h"
                                "core/inline.inl:2",     // an .inl file
                                "core/templates.hpp:2",  // an .hpp file
                                "core/computed.cpp:3",   // #include VIEW_HEADER
                                "core/hidden.cpp:2",     // after a comment
                                "core/hidden.cpp:3",     // split over two lines
                                "core/hidden.cpp:5",     // comments inside the directive
                                "core/names.table:2",    // reached only through an include
                                "core/outside.cpp:2",    // a folder the table does not name
                                "gl/",                   // that folder itself
                                "platform/kw/bad.h:2",   // the platform reaching the engine
                            }))
      << Describe(findings);
}

TEST(LayeringTest, TheScannerSeesDirectivesAsThePreprocessorDoes) {
  const std::vector<layering::IncludeDirective> directives = layering::IncludeDirectives(
      "#include \"a.h\"\n"
      "const char* s = \"#include \\\"b.h\\\"\";\n"
      "/* #include \"c.h\"\n#include \"d.h\" */\n"
      "auto r = R\"(\n#include \"e.h\"\n)\";\n"
      "  #  include_next <f.h> // note\n"
      "#define X \\\n  \"g.h\"\n"
      "#include X\n"
      "int n = 1'0; char q = '\\'';\n"
      "#import \"h.h\"\n");
  std::vector<std::string> seen;
  for (const auto& d : directives)
    seen.push_back(std::to_string(d.line) + (d.form ? std::string(1, d.form) : "=") + d.name);
  EXPECT_EQ(seen, (std::vector<std::string>{"1\"a.h", "8<f.h", "11=X", "13\"h.h"}));
}

TEST(LayeringTest, FloorRules) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  const Case cases[] = {
      {"core", "platform", true},    {"core", "render", false},      {"render", "core", true},
      {"render", "document", false}, {"channels", "document", true}, {"document", "channels", true},
      {"document", "viewer", false}, {"display", "document", true},  {"display", "viewer", false},
      {"viewer", "tracker", true},   {"palettes", "app", false},     {"app", "tracker", true},
      {"host", "app", true},         {"plugins", "host", false},     {"platform", "core", false},
      {"app", "include", true},      {"host", "include", true},      {"viewer", "include", false},
      {"include", "core", false},    {"core", "tests", false},       {"core", "gl", false},
      {"gl", "platform", false},     {"tests", "app", true},         {"bench", "tests", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(layering::MayInclude(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

TEST(LayeringTest, NoFloorUsesWhatOnlyAHigherFloorDefines) {
  const std::vector<Finding> findings = layering::CheckSymbols(
      layering::ParseObjectFolders(LAYERING_FLOOR_OBJECTS), VANDREL_SOURCE_DIR, LAYERING_NM);
  EXPECT_TRUE(findings.empty()) << "symbols that reach a higher floor:\n" << Describe(findings);
}

// The fixture's objects reach up through declarations written by hand, which no include
// check sees.
TEST(LayeringTest, TheSymbolCheckCatchesADeclarationWrittenByHand) {
  const std::vector<Finding> findings = layering::CheckSymbols(
      {{"", LAYERING_FIXTURE_OBJECTS}},
      VANDREL_SOURCE_DIR "/tests/data/layering_symbols", LAYERING_NM);
  ASSERT_EQ(Keys(findings),
            (std::set<std::string>{"core/asks_viewer.cpp", "platform/reaches_up.cpp"}))
      << Describe(findings);
  for (const Finding& f : findings) {
    const std::string expected = f.where == "core/asks_viewer.cpp"
                                     ? "uses ViewerOnlyHook(int), which only viewer/ defines"
                                     : "uses zp_document_value, which only document/ defines";
    EXPECT_EQ(f.what, expected);
  }
}

TEST(LayeringTest, AMissingNmFailsTheCheck) {
  const std::vector<Finding> findings = layering::CheckSymbols(
      {{"", LAYERING_FIXTURE_OBJECTS}}, VANDREL_SOURCE_DIR, "/nonexistent/nm");
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_NE(findings[0].what.find("not found"), std::string::npos) << findings[0].what;
}

}  // namespace
