// Workspace texts that cannot be opened as they stand, or only as a copy, found before anything
// is loaded: what is wrong and the first line that shows it. And the outcome of a load that a
// fatal error stops, which the caller reads whoever shows or clears the script log.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/error_log.h"
#include "document/operator_manager.h"
#include "document/script_manager.h"
#include "document/workspace.h"
#include "platform/kw/user_message.h"
#include "tests/document/script_interpreter_kind.h"
#include "tests/support/host_app_fixture.h"

namespace {

using Damage = ZPWorkspaceDamage;

TEST(WorkspaceDamage, CutAndForeignTextsNameTheirFirstBadLine) {
  // What this program writes first: its header comment and the script's version.
  const std::string head = "\r\n\t\t// vandrel by tarvisk. Workspace File.\r\n"
                           "ScriptInfo 3 5 1 \"Vandrel workspace\"\r\n";
  // The lines every save ends with.
  const std::string closing = "CurrentFrame 0\r\nAudioSetup\r\nPlayRange 0 -1\r\n";
  const std::string lfClosing = "CurrentFrame 0\nAudioSetup\nPlayRange 0 -1";
  const std::string made = "NewOperator 0x1 0x2 1\t\t// Gain\r\nSetCurrentOperator 1\r\n";
  const struct {
    std::string text;
    Damage::Kind kind;
    int32_t line;
  } cases[] = {
      // Sound files, and files with problems the load reports and gets past.
      {head + closing, Damage::kNone, 0},
      {head + "NoSuchCommand 1 2\r\n" + closing, Damage::kNone, 0},
      {head + "SetOperatorName \"two\r\nlines\"\r\n" + closing, Damage::kNone, 0},
      {head + "StartEmbeddedData\r\n\"raw\r\nEndEmbeddedData\r\n" + closing, Damage::kNone, 0},
      {head + "CurrentFrame 0 // trailing \"quote\r\nAudioSetup\r\nPlayRange 0 -1\r\n",
       Damage::kNone, 0},
      {head + closing + "   \t", Damage::kNone, 0},
      {head + made + "MakeConnection 0 0\r\n" + closing, Damage::kNone, 0},
      // Written by hand or by another tool: the play range closes it.
      {head + made + "CurrentFrame 0\r\nPlayRange 0 23\r\n", Damage::kNone, 0},
      // Old Macintosh line ends: every CR ends a line.
      {"ScriptInfo 3 5 1 \"x\"\rCurrentFrame 0\rAudioSetup\rPlayRange 0 -1\r", Damage::kNone, 0},
      // Whole, though the last line has no line end: a file another tool wrote.
      {head + "CurrentFrame 0\r\nAudioSetup\r\nPlayRange 0 -1", Damage::kNone, 0},
      {"ScriptInfo 3 5 1 \"x\"\n" + lfClosing, Damage::kNone, 0},
      {head + closing + "// the end", Damage::kNone, 0},
      {head + closing + "TNInfo 2 1\r\nTNData 0O0O0O", Damage::kNone, 0},
      // A Ctrl-Z after the end, as old tools mark it.
      {head + closing + "\x1a", Damage::kNone, 0},
      {"ScriptInfo 3 5 1 \"x\"\n" + lfClosing + "\x1a\x1a", Damage::kNone, 0},
      // Nothing a load could run.
      {"", Damage::kNothingToLoad, 1},
      {"\r\n\r\n", Damage::kNothingToLoad, 1},
      {"\n\nhello world\nagain\n", Damage::kNothingToLoad, 3},
      {"\x8f\xe2 3 \x01\xff\n", Damage::kNothingToLoad, 1},
      // A NUL: the reader would stop there as at the end of the file.
      {head + std::string("CurrentFrame 0\r\nPlay\0Range 0 1\r\n", 32), Damage::kNotText, 5},
      // Cut short: inside a quoted text, or inside a line.
      {head + "SetOperatorName \"Gai", Damage::kUnendedQuote, 4},
      {head + "CurrentFrame 0\r\nPlayRange 0 -", Damage::kCutLine, 5},
      {head + "CurrentFrame 0\rPlayRange 0", Damage::kCutLine, 5},
      {head + closing + "TNInfo 2 1\r\nTNData 0O0O0", Damage::kCutLine, 8},
      // A list whose end no one can tell from its part.
      {head + closing + "SetChannelKeys x 0 1", Damage::kCutLine, 7},
      // Cut between the CR and the LF of a file whose lines end in CR LF.
      {head + "\tSetOperatorName Gain\r", Damage::kCutLine, 4},
      {head + "CurrentFrame 0\r\nAudioSetup\r\nPlayRange 0 -1\r", Damage::kCutLine, 6},
      // Newer than this program reads: refused before anything is loaded.
      {"\r\nScriptInfo 3 6 1 \"Vandrel workspace\"\r\nCurrentFrame 0\r\n", Damage::kNewerVersion, 2},
      {"ScriptInfo 4 0 1 \"x\"\r\n", Damage::kNewerVersion, 1},
      // Cut at a line end: the file loads, but stops before the closing lines.
      {head + made + "\tSetOperatorName Gain\r\n", Damage::kNoClosingLines, 6},
      {head + "CurrentFrame 0\r\nAudioSetup\r\n", Damage::kNoClosingLines, 5},
      {"// vandrel by tarvisk. Workspace File.\nScriptInfo 2 9 1 \"x\"\r\n",
       Damage::kNoClosingLines, 2},
      {head + "PlayRange 0 1\r\n" + made, Damage::kNoClosingLines, 6},
      // Written by hand or by a pipeline's tool (no header comment): whole without the
      // closing lines, still refused when a command is cut, still signed for a lost parent.
      {"ScriptInfo 2 9 1 \"x\"\r\n", Damage::kNone, 0},
      {"// made by a pipeline\n" + made + "\tSetOperatorName Gain\n", Damage::kNone, 0},
      {"SetOperatorName \"Gai", Damage::kUnendedQuote, 1},
      {made + "MakeConnection 7 1\n", Damage::kUnknownConnection, 3},
      // A connection to an operator the file never made, before any other sign.
      {head + made + "MakeConnection 7 1\r\n" + closing, Damage::kUnknownConnection, 6},
      {head + made + "MakeConnection 7 1\r\n", Damage::kUnknownConnection, 6},
      // A refusal outranks the signs before it.
      {head + made + "MakeConnection 7 1\r\nPlayRange 0", Damage::kCutLine, 7},
      // A last line whose word the host does not know (a plug-in's command, or a word cut
      // short) is left to the load, which knows who reads it.
      {head + closing + "SetChan", Damage::kNone, 0},
      {made + "SetSequenceInfo 24 0", Damage::kNone, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Damage damage = FindWorkspaceDamageZP(c.text);
    EXPECT_EQ(damage.kind, c.kind);
    EXPECT_EQ(damage.line, c.line);
    EXPECT_EQ(damage.Refuses(), c.kind != Damage::kNone && !damage.IsSign());
    EXPECT_EQ(WorkspaceDamageTextZP(damage).empty(), c.kind == Damage::kNone);
  }
}

// A fatal entry stops the load; the caller that asked for the outcome reads it there, and the
// log keeps the entry for it instead of showing and clearing it. A fatal error in a file an
// "ImportWorkspace" line reads stops the outer load as well.
class LoadOutcomeTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    if (HasFatalFailure())
      return;
    app_->GetDescriptorManager()->AddDescriptor(std::make_unique<ScriptKindDesc>());
    scripts_->SetSuppressMessages(0);
    GetRecordingSinkKW()->Clear();
  }
  static std::string OperatorLine(uint32_t id) {
    char line[96];
    std::snprintf(line, sizeof line, "NewOperator 0x%08x 0x%08x %u\n",
                  ScriptKindDesc::kID.PartA(), ScriptKindDesc::kID.PartB(), id);
    return line;
  }
  ScriptKindOperator* Op(uint32_t id) {
    return dynamic_cast<ScriptKindOperator*>(
        app_->GetOperatorManager()->FindOperatorByIDWithoutOffset(id));
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(LoadOutcomeTest, AFatalErrorPartWayIsTheCallersToReport) {
  const std::string text = OperatorLine(1) + "Gain 1\nExplode\nGain 2\n" + OperatorLine(2);
  ZPLoadOutcome outcome;
  scripts_->LoadScriptText(text.data(), static_cast<int64_t>(text.size()), nullptr, 0, nullptr,
                           &outcome);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.fatal, std::vector<std::string>{"explode"});
  ASSERT_NE(Op(1), nullptr);
  EXPECT_EQ(Op(1)->gain, 1.0);
  EXPECT_EQ(Op(2), nullptr);
  EXPECT_EQ(workspace_->GetScriptLoadingErrorLog().AnyFatalError(), 1);
  EXPECT_TRUE(GetRecordingSinkKW()->Entries().empty());

  // The same load without an outcome still shows and clears its fatal entry itself.
  workspace_->GetScriptLoadingErrorLog().ResetLog();
  const std::string again = OperatorLine(3) + "Explode\n";
  scripts_->LoadScriptText(again.data(), static_cast<int64_t>(again.size()), nullptr, 0, nullptr);
  EXPECT_EQ(workspace_->GetScriptLoadingErrorLog().LogCount(), 0);
  EXPECT_EQ(GetRecordingSinkKW()->Entries().size(), 1u);
}

TEST_F(LoadOutcomeTest, AFatalErrorInAnImportedFileStopsTheOuterLoad) {
  const std::string inner = WriteFile("inner.vwk", OperatorLine(1) + "Explode\n");
  const std::string outer = WriteFile(
      "outer.vwk", OperatorLine(1) + "ImportWorkspace \"" + inner + "\" 10\n" + OperatorLine(2));
  ZPLoadOutcome outcome;
  ASSERT_EQ(scripts_->LoadScript(outer.c_str(), 0, nullptr, &outcome), 1);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.fatal, std::vector<std::string>{"explode"});
  EXPECT_NE(Op(10), nullptr);
  EXPECT_EQ(Op(2), nullptr);
  EXPECT_TRUE(GetRecordingSinkKW()->Entries().empty());
}

// A file's last line without a line end, when the host does not know its word, is judged by
// the load: whole when a kind read it and found every argument it reads; a word no one reads,
// or one whose reader wanted more than the line holds, stops the load as a cut.
TEST_F(LoadOutcomeTest, AFilesOpenLastLineStandsWhenItsReaderFindsEveryArgument) {
  const struct {
    const char* last;
    bool cut;
  } cases[] = {{"Gain 2", false}, {"Gain 2  // a comment", false}, {"Gain", true},
               {"Gai", true},     {"Gain\n", false}};
  uint32_t id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    const std::string path = WriteFile("open-end.vwk", OperatorLine(++id) + c.last);
    ZPLoadOutcome outcome;
    ASSERT_EQ(scripts_->LoadScript(path.c_str(), 0, nullptr, &outcome), 1);
    EXPECT_EQ(outcome.stopped, c.cut);
    if (c.cut) {
      EXPECT_EQ(outcome.fatal,
                std::vector<std::string>{"Line 2 stops without a line end: the file was cut short."});
    } else {
      ASSERT_NE(Op(id), nullptr);
      EXPECT_EQ(Op(id)->gain, c.last[4] == ' ' ? 2.0 : 0.0);
    }
    workspace_->GetScriptLoadingErrorLog().ResetLog();
  }
  // A text that is no file's (a command run as it is given) is no file cut short.
  const std::string text = OperatorLine(++id) + "Gain";
  ZPLoadOutcome outcome;
  scripts_->LoadScriptText(text.data(), static_cast<int64_t>(text.size()), nullptr, 0, nullptr,
                           &outcome);
  EXPECT_FALSE(outcome.stopped);
}

}  // namespace
