/*
 * Runs scripts as text or files through the script manager and checks what they leave behind:
 * operators, channels, the manager's current selections and the workspace's loading log. The
 * fixture registers the test operator kind with the app, Load feeds text to the manager, and Op
 * looks up the operators it made. Within one script the lines depend on order, because a command
 * acts on the operator, section or channel that earlier lines made current. That state can also
 * reach from one load into the next, which several tests rely on and others reset. The last tests
 * cover file errors, temporary files and the text of a saved operator line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_engine.h"
#include "channels/marker.h"
#include "channels/marker_list.h"
#include "core/preference_manager.h"
#include "document/chunk_writer.h"
#include "document/operator_manager.h"
#include "document/output_info.h"
#include "document/placeholder_operator.h"
#include "document/script_manager.h"
#include "document/token_command.h"
#include "document/workspace.h"
#include "platform/kw/files.h"
#include "platform/kw/user_message.h"
#include "tests/document/script_interpreter_kind.h"
#include "tests/document/writer_capture.h"
#include "tests/support/host_app_fixture.h"

namespace {

// No desc is registered for this ID, so a script that names it asks for a kind the app does not
// know.
constexpr ZPClassID kMissingKind{0x11112222u, 0x33334444u};

class ScriptInterpreterTest : public WorkspaceHostTest {
 protected:
  // A failed ASSERT in the base SetUp only leaves that function. Without the check, the next line
  // would go on with an app that may not have been created.
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    if (HasFatalFailure()) return;
    app_->GetDescriptorManager()->AddDescriptor(std::make_unique<ScriptKindDesc>());
  }

  int32_t Load(const std::string& text, int32_t twoPass = 0) {
    return scripts_->LoadScriptText(text.data(), static_cast<int64_t>(text.size()), nullptr,
                                    twoPass, nullptr);
  }
  // The stream is a temporary that closes at the end of its statement, so the file is complete
  // when the path is returned. Binary mode keeps the line ends as given.
  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Null means either that no operator has this id or that it is of another kind, such as a
  // placeholder.
  ScriptKindOperator* Op(uint32_t id) {
    return dynamic_cast<ScriptKindOperator*>(
        app_->GetOperatorManager()->FindOperatorByIDWithoutOffset(id));
  }
  // Scrambling works in place on a copy, so the caller's word is untouched.
  std::string Word(const char* word) {
    std::string scrambled(word);
    ScrambleCommandWordZP(scrambled.data());
    return scrambled;
  }

};

// The longest line has 45 characters: 12 for the word and space, two hex numbers of 10 with a
// space each, up to 10 digits and the line end. That fits the buffer with its terminator.
std::string OperatorLine(uint32_t id) {
  char line[96];
  std::snprintf(line, sizeof line, "NewOperator 0x%08x 0x%08x %u\n", ScriptKindDesc::kID.PartA(),
                ScriptKindDesc::kID.PartB(), id);
  return line;
}

// Which commands run in which pass: second-pass sections only in the second pass of a
// two-pass load; embedded data never, not even a section start inside it. A raw line that
// starts with a quote does not read on into the lines after it.
TEST_F(ScriptInterpreterTest, PassTable) {
  NoteSection section(ZPClassID(0x1u, 0x2u));
  // One pass runs "Note a" and "Note e" only. With two passes "Note b" joins them, but at the end,
  // since the second pass begins after the whole text has been read once. "Note c" and "Note d"
  // are embedded data.
  const std::string text =
      "// comment\n\tSetCurrentPlugin 0x1 0x2\nNote a\nStartSecondPass\nNote b\nEndSecondPass\n"
      "StartEmbeddedData\n\"open\nNote c\nStartSecondPass\nNote d\nEndEmbeddedData\nNote e\n";
  struct Case {
    int32_t twoPass;
    std::vector<std::string> notes;
  };
  for (const Case& c : {Case{0, {"a", "e"}}, Case{1, {"a", "e", "b"}}}) {
    section.notes.clear();
    // Both rounds use the same manager, so the selection made by the first is cleared before the
    // second load.
    scripts_->Reset();
    EXPECT_EQ(Load(text, c.twoPass), 1);
    EXPECT_EQ(section.notes, c.notes) << "two passes: " << c.twoPass;
  }
  // PostLoad comes once per load and not once per pass: three passes ran in total, but the count
  // is 2.
  EXPECT_EQ(section.postLoads, 2);
}

TEST_F(ScriptInterpreterTest, CommentsOnlyRunNothingAndCallPostLoad) {
  NoteSection section(ZPClassID(0x1u, 0x2u));
  const std::string path = WriteFile("empty.vwk", "\n// nothing\n\t\t  \n");
  EXPECT_EQ(scripts_->LoadScript(path.c_str(), 0, nullptr), 1);
  EXPECT_EQ(section.postLoads, 1);
  EXPECT_TRUE(section.notes.empty());
}

TEST_F(ScriptInterpreterTest, OnlyRegularFilesAreRead) {
  NoteSection section(ZPClassID(0x1u, 0x2u));
  const std::string fifo = folder_ + "/pipe";
  // Opening a pipe for reading normally blocks until someone writes to it. A loader that did not
  // tell it from a regular file could hang here instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(scripts_->LoadScript(fifo.c_str(), 0, nullptr), 0);
  EXPECT_EQ(scripts_->LoadScript(folder_.c_str(), 0, nullptr), 0);
  EXPECT_EQ(scripts_->LoadScript((folder_ + "/missing").c_str(), 0, nullptr), 0);
  EXPECT_EQ(scripts_->LoadScript(nullptr, 0, nullptr), 0);
  // A refused load is no load: unlike the file with only comments, it does not call PostLoad.
  EXPECT_EQ(section.postLoads, 0);
}

TEST_F(ScriptInterpreterTest, LoadRestoresStateAndHoldsNotifications) {
  ZPPreferenceManager* prefs = app_->GetPreferenceManager();
  ASSERT_NE(prefs->Animate, nullptr);
  *prefs->Animate = 1;
  // The text changes the default interpolation and ends with embedded data still open, so the
  // checks below see whether the load puts both back by itself.
  EXPECT_EQ(Load("SetDefaultInterpolation 1\nStartEmbeddedData\n"), 1);
  EXPECT_EQ(*prefs->Animate, 1);
  EXPECT_EQ(scripts_->GetDefaultKeyInterpolation(), ZPScriptManager::kKeepInterpolation);
  EXPECT_EQ(scripts_->GetLoadDepth(), 0);
  // A file that ended inside embedded data does not swallow the next load.
  NoteSection section(ZPClassID(0x1u, 0x2u));
  EXPECT_EQ(Load("SetCurrentPlugin 0x1 0x2\nNote z\n"), 1);
  EXPECT_EQ(section.notes, std::vector<std::string>{"z"});
}

TEST_F(ScriptInterpreterTest, NewOperatorMakesTheKindAndSelectsIt) {
  // The 0 in "MakeConnection 0 0" stands for the workspace root, so the new operator ends up with
  // one reference.
  Load(OperatorLine(5) + "Gain 2.5\nSetOperatorName \"Blur One\"\nMakeConnection 0 0\n");
  ScriptKindOperator* op = Op(5);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->gain, 2.5);
  EXPECT_STREQ(op->RootChannel()->GetName(), "Blur One");
  EXPECT_EQ(op->GetReferenceCount(), 1);
  EXPECT_EQ(scripts_->GetCurrentOperator(), op);

  // An id that exists makes nothing; the lines after it act on the operator still current.
  Load(OperatorLine(5) + "Gain 4\n");
  EXPECT_EQ(op->gain, 4.0);

  // Nor does id 0, which connection lines read as the workspace root: an operator made with
  // it and fed by another would be saved as a root use of that other.
  Load(OperatorLine(0) + "Gain 6\n");
  EXPECT_EQ(app_->GetOperatorManager()->FindOperatorByIDWithoutOffset(0), nullptr);
  EXPECT_EQ(op->gain, 6.0);
  EXPECT_GE(workspace_->GetScriptLoadingErrorLog().LogCount(), 1);
}

TEST_F(ScriptInterpreterTest, MissingClassUsesThePlaceholderOrIsIgnored) {
  char line[128];
  // The comment after the id carries the kind's readable name. It is the only source for the name
  // in the log entry and for the name of the placeholder.
  std::snprintf(line, sizeof line, "NewOperator 0x%08x 0x%08x 9\t\t// Fancy Glow\nGain 3\n",
                kMissingKind.PartA(), kMissingKind.PartB());
  // Without the placeholder kind the line is ignored.
  Load(line);
  EXPECT_EQ(app_->GetOperatorManager()->FindOperatorByID(9), nullptr);
  // An ASSERT, because the lines below read entry 0 and must not run on an empty log.
  ASSERT_GE(workspace_->GetScriptLoadingErrorLog().LogCount(), 1);
  EXPECT_EQ(workspace_->GetScriptLoadingErrorLog().GetLogEntry(0).GetErrorType(),
            ZPErrorLog::kError);
  EXPECT_NE(workspace_->GetScriptLoadingErrorLog().GetLog(0).View().find("Fancy Glow"),
            std::string_view::npos);

  // From here on the same line that was ignored above makes an operator, which stands in for the
  // missing kind under the same id.
  ASSERT_EQ(RegisterPlaceholderOperatorDescZP(), 1);
  ZPOperatorDesc* placeholderDesc = ZPOperatorManager::FindOperatorDesc(kPlaceholderOperatorClass);
  ASSERT_NE(placeholderDesc, nullptr);
  EXPECT_TRUE(placeholderDesc->IsHiddenFromMenus());
  Load(line);
  auto* placeholder = dynamic_cast<ZPPlaceholderOperator*>(
      app_->GetOperatorManager()->FindOperatorByID(9));
  ASSERT_NE(placeholder, nullptr);
  EXPECT_STREQ(placeholder->RootChannel()->GetName(), "Fancy Glow");
  EXPECT_EQ(placeholder->GetMissingClass(), kMissingKind);
  // For scripts the placeholder goes by the class it replaces and not by its own,
  // kPlaceholderOperatorClass.
  EXPECT_EQ(GetScriptClassIDZP(placeholder), kMissingKind);

  // Its inputs stay: a kind operator connects to it.
  Load(OperatorLine(10) + "MakeConnection 9 3\n");
  ASSERT_NE(Op(10), nullptr);
  EXPECT_EQ(placeholder->GetReferenceFromConnectionPoint(3)->GetOperator(), Op(10));
}

// A quoted multi-line argument is consumed whole whether or not its command reads it: no
// line after its first ever runs as a command. Each text would make operator 5 (and name it)
// if a later line of the argument ran.
TEST_F(ScriptInterpreterTest, LinesOfAMultiLineArgumentNeverRun) {
  ASSERT_EQ(RegisterPlaceholderOperatorDescZP(), 1);
  // The comment holds a quote that is never closed. If it opened an argument, the lines after it
  // would be swallowed.
  char missing[96];
  std::snprintf(missing, sizeof missing, "NewOperator 0x%08x 0x%08x 9\t\t// Glow \"x\n",
                kMissingKind.PartA(), kMissingKind.PartB());
  // If these lines ran, each would leave a trace: an operator with id 5, a changed name, or a
  // fatal entry from "Explode" in the loading log.
  const std::string smuggled = OperatorLine(5) + "SetOperatorName Boom\r\nExplode\n";
  struct Case {
    const char* name;
    std::string text;
    bool makesOne;
    // The lines the placeholder (operator 9) keeps; none when the text makes no placeholder.
    std::vector<std::string> kept = {};
  };
  // The text goes on after the closing quote with a tab and a comment that has a quote of its own.
  // All of it belongs to the one kept line.
  const std::string expressionLine =
      "SetChannelExpression y on \"1\n" + smuggled + "\" \t// a \"note";
  const Case cases[] = {
      {"expression without a current operator",
       "Reset\nSetChannelExpression y on \"1\n" + smuggled + "\"\n", false},
      {"expression on a missing channel",
       OperatorLine(1) + "SetChannelExpression nothere on \"1\r\n" + smuggled + "\"\nGain 3\n",
       true},
      // The placeholder holds the whole expression line, line ends and all.
      {"expression under a placeholder", std::string(missing) + expressionLine + "\n", false,
       {expressionLine}},
      {"name without a current operator", "Reset\nSetOperatorName \"a\n" + smuggled + "\"\n",
       false},
      {"unknown word", OperatorLine(1) + "NoSuchWord 1 \"a\n" + smuggled + "b\" 2\nGain 3\n", true},
      // The quote in the placeholder's comment opens no argument: the lines after it are
      // operator 1's, and the placeholder keeps none.
      {"a trailing comment's quote is no argument",
       std::string(missing) + OperatorLine(1) + "Gain 3\n", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a new workspace, ids from 1 and a reset manager, so an operator 1, 5
    // or 9 from the case before cannot decide the result.
    app_->DeleteCurrentWorkspace();
    app_->GetOperatorManager()->SetNextUniqueID(1);
    workspace_ = app_->CreateNewCurrentWorkspace();
    ASSERT_NE(workspace_, nullptr);
    scripts_->Reset();
    Load(c.text);
    EXPECT_EQ(app_->GetOperatorManager()->FindOperatorByIDWithoutOffset(5), nullptr);
    EXPECT_FALSE(workspace_->GetScriptLoadingErrorLog().AnyFatalError());
    // Fatal on a mismatch, so the gain below is read only from an operator that exists. The gain
    // of 3 shows that loading went on with the line after the argument.
    ASSERT_EQ(Op(1) != nullptr, c.makesOne);
    if (c.makesOne) {
      EXPECT_EQ(Op(1)->gain, 3.0);
    }
    auto* placeholder = dynamic_cast<ZPPlaceholderOperator*>(
        app_->GetOperatorManager()->FindOperatorByIDWithoutOffset(9));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the missing kind's line. Those texts, and no others, must leave a
    // placeholder.
    ASSERT_EQ(placeholder != nullptr, c.text.rfind(missing, 0) == 0);
    if (placeholder == nullptr) continue;
    std::vector<std::string> kept;
    // A kept line is split into its command word and the rest. Joined again they must give the
    // line as it stood in the script, spaces included.
    for (const ZPPlaceholderOperator::KeptLine& line : placeholder->GetKeptLines())
      kept.push_back(line.word + line.rest);
    EXPECT_EQ(kept, c.kept);
  }
}

TEST_F(ScriptInterpreterTest, PlaceholderKeepsTheMissingKindsLinesAsText) {
  ASSERT_EQ(RegisterPlaceholderOperatorDescZP(), 1);
  NoteSection section(ZPClassID(0x1u, 0x2u));
  char missing[96];
  std::snprintf(missing, sizeof missing, "NewOperator 0x%08x 0x%08x 9\t\t// Glow\n",
                kMissingKind.PartA(), kMissingKind.PartB());
  // Long enough to show a kept line being cut if it passed through a smaller buffer.
  const std::string longArgument(5000, 'a');
  // Mixes three sorts of lines: those the host carries out for any operator, such as the name,
  // output info and connection; those meant for the missing kind, which are kept; and a last one
  // whose quote never closes. The section 0x1 0x2 exists, yet its "Note" is kept and not run,
  // because "CD group" before it was kept.
  Load(std::string(missing) +
       "SetOperatorName Glow\n"
       "Radius 3 \"a\r\nb\" \t// mine\n"
       "SetChannelExpression y on \"1\r\nNewOperator 0 0 5\r\n2\"\n"
       "SetCurrentOutputInfo 1\nEndOutputInfo\n"
       "CD group\nSetCurrentPlugin 0x1 0x2\nNote kept\nSetCurrentPlugin 0 0\n"
       "StartEmbeddedData\nraw \"unbalanced\nEndEmbeddedData\n"
       "Long " + longArgument + "\n"
       "SetCurrentPlugin 0x7 0x8\nWhatever\nSetCurrentOperator 9\nMakeConnection 0 0\n"
       "Broken \"never closed\n");
  auto* placeholder = dynamic_cast<ZPPlaceholderOperator*>(
      app_->GetOperatorManager()->FindOperatorByIDWithoutOffset(9));
  ASSERT_NE(placeholder, nullptr);
  std::vector<std::string> kept;
  for (const ZPPlaceholderOperator::KeptLine& line : placeholder->GetKeptLines())
    kept.push_back(line.word + line.rest);
  const std::vector<std::string> expected = {
      "Radius 3 \"a\r\nb\" \t// mine",
      "SetChannelExpression y on \"1\r\nNewOperator 0 0 5\r\n2\"",
      "CD group",
      "SetCurrentPlugin 0x1 0x2",
      "Note kept",
      "SetCurrentPlugin 0 0",
      "StartEmbeddedData",
      "raw \"unbalanced",
      "EndEmbeddedData",
      "Long " + longArgument,
      "SetCurrentPlugin 0x7 0x8",
      "Whatever",
  };
  EXPECT_EQ(kept, expected);
  // The host's own lines took their usual way; the section after a kept "CD" read nothing.
  EXPECT_STREQ(placeholder->RootChannel()->GetName(), "Glow");
  // The output info, like the connection counted below, came from the host's own lines. They took
  // effect, which is why they are absent from the kept list.
  EXPECT_EQ(placeholder->GetOutputEntries(), 1);
  EXPECT_TRUE(section.notes.empty());
  EXPECT_EQ(app_->GetOperatorManager()->FindOperatorByIDWithoutOffset(5), nullptr);
  EXPECT_EQ(placeholder->GetReferenceCount(), 1);
  // The quoted text that never ends is refused, and said so; it is not cut.
  bool refused = false;
  for (int32_t i = 0; i < workspace_->GetScriptLoadingErrorLog().LogCount(); ++i)
    refused |= workspace_->GetScriptLoadingErrorLog().GetLog(i).View().find("not kept") !=
               std::string_view::npos;
  EXPECT_TRUE(refused);

  // Written back as kept, under the writer's letter shift when it scrambles.
  WriterCapture capture;
  // Scrambling is on for the save alone. It is a setting of the manager, so it has to be turned
  // off again afterwards.
  scripts_->SetScramble(1);
  placeholder->Save(&capture.writer);
  scripts_->SetScramble(0);
  std::string plain = capture.Text();
  // Only the command word is changed by the scrambling. The arguments and the comment after it
  // stay readable, as the next check shows.
  EXPECT_EQ(plain.find("Radius"), std::string::npos);
  EXPECT_NE(plain.find(" 3 \"a\r\nb\" \t// mine\r\n"), std::string::npos);
}

TEST_F(ScriptInterpreterTest, ResetChannelByUniqueIDThroughExecuteCommand) {
  // The numbers are pairs of frame and value: 1 at frame 0 and 2 at frame 10. That makes the two
  // keys counted below.
  Load(OperatorLine(1) + "SetChannelKeys x 0 1 10 2\n");
  ScriptKindOperator* op = Op(1);
  ASSERT_NE(op, nullptr);
  ChannelHeader& x = op->X();
  // Set to something other than 0 so that the zeros after the reset are known to come from the
  // reset.
  x.inExtrapolation = 2;
  x.outExtrapolation = 3;
  ASSERT_EQ(List_Entries(&x.keys), 2);
  // "~15" names the channel by its unique ID, the one that x has in the operator kind, instead of
  // by its name. The 3 becomes the value and "off" ends animation.
  scripts_->ExecuteCommand("ResetChannel ~15 3 off");
  EXPECT_EQ(List_Entries(&x.keys), 0);
  EXPECT_EQ(*x.value, 3.0);
  EXPECT_FALSE(x.IsAnimatable());
  EXPECT_EQ(x.inExtrapolation, 0);
  EXPECT_EQ(x.outExtrapolation, 0);
}

TEST_F(ScriptInterpreterTest, ExecuteCommandNeverCutsALongCommand) {
  Load(OperatorLine(1));
  // A fixed buffer shorter than this in the formatting of the command would shorten the name.
  const std::string name(2000, 'n');
  scripts_->ExecuteCommand("SetOperatorName %s", name.c_str());
  EXPECT_EQ(std::string(Op(1)->RootChannel()->GetName()), name);
}

TEST_F(ScriptInterpreterTest, KeysTakeCompletePairsAndKeepTheValue) {
  // The five numbers make the pairs 0 1 and 10 2; the 20 has no value and is dropped. The 7 set by
  // the reset stays the channel's own value beside the keys.
  Load(OperatorLine(1) + "ResetChannel x 7 on\nSetChannelKeys x 0 1 10 2 20\n");
  ChannelHeader& x = Op(1)->X();
  EXPECT_EQ(List_Entries(&x.keys), 2);
  EXPECT_EQ(*x.value, 7.0);
  // Frame 5 lies halfway between the keys at 0 and 10, so the result is halfway between 1 and 2.
  // The stored 7 plays no part once there are keys.
  EXPECT_DOUBLE_EQ(GetChannelValue(&x, 5.0, 0), 1.5);
}

TEST_F(ScriptInterpreterTest, BadNumbersAreSkipped) {
  // Each unusable frame is skipped together with its value, so the pairs stay aligned and only 4 5
  // remains. The 99, the 9 and the -1 are no known modes and must not reach the key or the
  // channel.
  Load(OperatorLine(1) +
       "SetChannelKeys x nan 1 inf 2 1e20 3 -1e20 4 4 5\n"
       "SetChannelInterpolation x 4 99 off\n"
       "ResetChannel y 1 on 9 -1\n"
       "SetDefaultInterpolation 55\n");
  ScriptKindOperator* op = Op(1);
  ChannelHeader& x = op->X();
  ASSERT_EQ(List_Entries(&x.keys), 1);
  // lh_Head is the list's own node and holds no key; the first key is its successor. The count
  // above has to be 1 for this cast to be valid.
  const auto* key = static_cast<ChannelData*>(x.keys.lh_Head.ln_Succ);
  EXPECT_EQ(key->frame, 4);
  EXPECT_NE(key->interpolation, 99);
  EXPECT_EQ(op->Y().inExtrapolation, 0);
  EXPECT_EQ(op->Y().outExtrapolation, 0);

  // An id the offset would carry past 32 bits makes and names no operator.
  app_->GetOperatorManager()->SetIDOffset(10);
  // In 32 bits 4294967295 + 10 wraps round to 9, so a wrapped id would show up as operator 9. The
  // line that selects that id must leave the earlier operator current.
  Load(OperatorLine(4294967295u) + "SetCurrentOperator 4294967295\nGain 9\n");
  app_->GetOperatorManager()->SetIDOffset(0);
  EXPECT_EQ(Op(9), nullptr);
  EXPECT_EQ(scripts_->GetCurrentOperator(), op);
}

TEST_F(ScriptInterpreterTest, MarkersOnFoldersOnlyEachWithItsComment) {
  // The colon names the operator's root folder, which allows markers. The arguments then come in
  // fours, here starting at frames 5 and 9. The channel x is not a folder and nan is no frame, so
  // neither of the other lines adds a marker.
  Load(OperatorLine(1) + "SetChannelMarkers : 5 \"first one\" 255 on 9 second 0 off\n"
                         "SetChannelMarkers x 5 bad 0 off\n"
                         "SetChannelMarkers : nan bad 0 off\n");
  ZPMarkerList* markers = Op(1)->GetRootChannel()->GetMarkerList();
  ASSERT_NE(markers, nullptr);
  std::vector<std::string> comments;
  for (auto it = markers->GetBegin(); it != markers->GetEnd(); ++it)
    comments.emplace_back((*it)->GetComment().View());
  EXPECT_EQ(comments, (std::vector<std::string>{"first one", "second"}));
}

TEST_F(ScriptInterpreterTest, ScrambledScriptsRunOnlyScrambledWords) {
  scripts_->SetScramble(1);
  // With scrambling on, a plain word is unscrambled like any other and no longer names a command,
  // so no operator is made.
  Load(OperatorLine(1));
  EXPECT_EQ(Op(1), nullptr);
  // "NewOperator" has 11 letters, so the cut leaves only the arguments, which a scrambled script
  // keeps as plain text.
  Load(Word("NewOperator") + OperatorLine(1).substr(11) + Word("Gain") + " 6\n");
  ASSERT_NE(Op(1), nullptr);
  EXPECT_EQ(Op(1)->gain, 6.0);
  // ExecuteCommand never unscrambles.
  scripts_->ExecuteCommand("Gain 8");
  EXPECT_EQ(Op(1)->gain, 8.0);
}

TEST_F(ScriptInterpreterTest, SetCurrentPluginReturnsAndKeeps) {
  NoteSection first(ZPClassID(0x1u, 0x2u));
  NoteSection second(ZPClassID(0x3u, 0x4u), 7);
  // "Note b" goes to the second section, found although its instance is 7 and the line gives none.
  // "SetCurrentPlugin 0 0" goes back to the first, which gets "a". The unknown 0x9 0x9 changes
  // nothing, so "a2" lands there as well.
  Load("SetCurrentPlugin 0x1 0x2\nSetCurrentPlugin 0x3 0x4\nNote b\nSetCurrentPlugin 0 0\n"
       "Note a\nSetCurrentPlugin 0x9 0x9\nNote a2\n");
  EXPECT_EQ(first.notes, (std::vector<std::string>{"a", "a2"}));
  EXPECT_EQ(second.notes, std::vector<std::string>{"b"});
}

TEST_F(ScriptInterpreterTest, FatalEntryEndsThePass) {
  scripts_->SetSuppressMessages(0);
  GetRecordingSinkKW()->Clear();
  // "Gain 2" stands after the fatal entry and must not run, so the gain stays 1. With messages not
  // suppressed, the log is empty again once the load is over.
  Load(OperatorLine(1) + "Gain 1\nExplode\nGain 2\n");
  EXPECT_EQ(Op(1)->gain, 1.0);
  EXPECT_EQ(workspace_->GetScriptLoadingErrorLog().LogCount(), 0);
}

TEST_F(ScriptInterpreterTest, VersionCheckerSeesScriptInfo) {
  // Packs both numbers into one, major times 100 plus minor, so 3 and 5 are seen as 305. The load
  // only borrows the checker, which lives on this stack.
  struct Checker : ZPVersionChecker {
    void CheckVersion(int32_t major, int32_t minor) override {
      seen.push_back(major * 100 + minor);
    }
    std::vector<int32_t> seen;
  } checker;
  const std::string text = "ScriptInfo 3 5 1 \"a workspace\"\n";
  scripts_->LoadScriptText(text.data(), static_cast<int64_t>(text.size()), nullptr, 0, &checker);
  EXPECT_EQ(checker.seen, std::vector<int32_t>{305});
}

TEST_F(ScriptInterpreterTest, CyclesAndSelfEdgesAreRefusedAndTheLoadGoesOn) {
  // Operator 2 is current first and is fed into 1. Then 1 becomes current: feeding it into 2 would
  // close a cycle, and feeding it into itself is a self edge. "Gain 5" follows the refused lines
  // to show that the load continues.
  Load(OperatorLine(1) + OperatorLine(2) + "MakeConnection 1 1\n" + "SetCurrentOperator 1\n" +
       "MakeConnection 2 1\nMakeConnection 1 2\nGain 5\n---.RestoreConnection 2 2 1\n");
  // Only the first connection counts. The number stays 1 after the "---.RestoreConnection" line,
  // so that added nothing either.
  EXPECT_EQ(Op(2)->GetReferenceCount(), 1);
  EXPECT_EQ(Op(1)->GetReferenceCount(), 0);
  EXPECT_EQ(Op(1)->gain, 5.0);
  EXPECT_GE(workspace_->GetScriptLoadingErrorLog().LogCount(), 2);
}

// Deleting an operator forgets what was its, and keeps the state of another operator.
TEST_F(ScriptInterpreterTest, DeleteOperatorClearsOnlyItsOwnState) {
  // Operator 1 is made current and top and has its output info selected, while 2 is bottom.
  // Deleting 1 must clear the first three and leave the last.
  Load(OperatorLine(1) + OperatorLine(2) + "SetCurrentOperator 1\nSetCurrentOutputInfo 1\n" +
       "---.SetCurrentTopOperator 1\n---.SetCurrentBottomOperator 2\n");
  ASSERT_NE(scripts_->GetCurrentOutputInfo(), nullptr);
  ASSERT_EQ(scripts_->GetCurrentInterface(), scripts_->GetCurrentOutputInfo());
  scripts_->ExecuteCommand("---.DeleteOperator 1");
  EXPECT_EQ(Op(1), nullptr);
  EXPECT_EQ(scripts_->GetCurrentOperator(), nullptr);
  EXPECT_EQ(scripts_->GetCurrentOutputInfo(), nullptr);
  EXPECT_EQ(scripts_->GetCurrentInterface(), nullptr);
  EXPECT_EQ(scripts_->GetTopOperator(), nullptr);
  EXPECT_EQ(scripts_->GetBottomOperator(), Op(2));

  Load("SetCurrentOperator 2\nCD group\n");
  ASSERT_EQ(scripts_->GetCurrentChannel(), &Op(2)->Group());
  // The script makes operator 3, connects it and deletes it again, so the command below names an
  // id that is already gone. Operator 2 and its folder are selected in between and must stay
  // current.
  Load(OperatorLine(3) + "MakeConnection 0 0\n---.DeleteOperator 3\n");
  Load("SetCurrentOperator 2\nCD group\n");
  scripts_->ExecuteCommand("---.DeleteOperator 3");
  EXPECT_EQ(scripts_->GetCurrentChannel(), &Op(2)->Group());
  EXPECT_EQ(scripts_->GetCurrentOperator(), Op(2));
}

TEST_F(ScriptInterpreterTest, OutputInfoSections) {
  // Scripts count output infos from 1, so 0 and -1 select nothing and create no entry.
  Load(OperatorLine(1) + "SetCurrentOutputInfo 0\nSetCurrentOutputInfo -1\n");
  EXPECT_EQ(Op(1)->GetOutputEntries(), 0);
  Load("SetCurrentOutputInfo 1\n");
  EXPECT_EQ(Op(1)->GetOutputEntries(), 1);
  // The script's number 1 is index 0 in the operator.
  EXPECT_EQ(scripts_->GetCurrentOutputInfo(), Op(1)->GetOutputInfo(0));
  // Selecting number 1 a second time finds the entry made before, so the count stays at 1.
  Load("EndOutputInfo\nSetCurrentOutputInfo 1\n");
  EXPECT_EQ(Op(1)->GetOutputEntries(), 1);
  Load("EndOutputInfo\n");
  EXPECT_EQ(scripts_->GetCurrentOutputInfo(), nullptr);
  EXPECT_EQ(GetOutputInfoZP(Op(1), -1), nullptr);
}

TEST_F(ScriptInterpreterTest, ImportWorkspaceShiftsIdsAndRefusesNesting) {
  const std::string inner = WriteFile("inner.vwk", OperatorLine(1) + "MakeConnection 0 0\n");
  const std::string self = folder_ + "/self.vwk";
  WriteFile("self.vwk", OperatorLine(1) + "ImportWorkspace \"" + self + "\" 0\n");
  // The imported file's operator 1 arrives as 50. The number is therefore the id that the file's
  // ids start from and not an amount added to them, which would give 51.
  Load(OperatorLine(1) + "ImportWorkspace \"" + inner + "\" 50\n");
  EXPECT_NE(Op(1), nullptr);
  EXPECT_NE(Op(50), nullptr);
  EXPECT_EQ(scripts_->GetImporting(), 0);
  EXPECT_EQ(app_->GetOperatorManager()->GetIDOffset(), 0u);

  // Cleared so that the warning checked below can only come from the file that imports itself.
  workspace_->GetScriptLoadingErrorLog().ResetLog();
  EXPECT_EQ(scripts_->ImportWorkspace(self.c_str(), 100), 1);
  EXPECT_NE(Op(100), nullptr);
  // The shift from 1 to 100 is 99. Applied once more by a nested import, it would have made an
  // operator 199.
  EXPECT_EQ(Op(199), nullptr);
  EXPECT_TRUE(workspace_->GetScriptLoadingErrorLog().AnyWarning());
}

TEST_F(ScriptInterpreterTest, ReadScriptSelectsAndStopsAtUnknownWords) {
  NoteSection section(ZPClassID(0x1u, 0x2u), 4);
  // Unlike the loads above, this stops at the first unknown word and answers 0, so "Note two" does
  // not run. PostLoad is still called once for what was read before it.
  KWCString text("ScriptInfo 3 5 2\nSetCurrentInterface 0x1 0x2 4\nNote one\nBogus\nNote two\n");
  EXPECT_EQ(scripts_->ReadScript(text, true, nullptr), 0);
  EXPECT_EQ(section.notes, std::vector<std::string>{"one"});
  EXPECT_EQ(section.postLoads, 1);
}

TEST_F(ScriptInterpreterTest, CheckFileIOErrorReportsAllButEndOfFile) {
  struct Case {
    int32_t kwError;
    bool failure;
  };
  // Reaching the end of a file is how a normal read finishes, so that error counts as no failure,
  // just like none at all.
  for (const Case& c : {Case{kwFileErrNone, false}, Case{kwFileErrEndOfFile, false},
                        Case{kwFileErrDiskFull, true}, Case{kwFileErrAccess, true},
                        Case{kwFileErrIO, true}}) {
    SetErrorKW(c.kwError);
    EXPECT_EQ(ZPScriptManager::CheckFileIOError(), c.failure) << c.kwError;
  }
  // The error is shared state outside this test, so the last value from the loop is cleared.
  SetErrorKW(0);
  EXPECT_EQ(FileIOErrorFromErrnoKW(ENOSPC), 6);
  EXPECT_EQ(FileIOErrorFromErrnoKW(EROFS), 7);
  EXPECT_EQ(FileIOErrorFromErrnoKW(EIO), 14);
}

TEST_F(ScriptInterpreterTest, TempFileSpecCutsTheFileNameOnlyAndNeverTakesAFile) {
  // The dot in the folder's name is the point of the test. Cutting at the last dot of the whole
  // path would turn "my.folder/work" into "my" and place the temporary file in the wrong folder.
  const std::string dotted = folder_ + "/my.folder";
  ASSERT_EQ(mkdir(dotted.c_str(), 0700), 0);
  const std::string target = dotted + "/work";
  // Takes the most obvious temporary name beforehand. The spec has to choose another one, and this
  // file must still be there afterwards.
  WriteFile("my.folder/work.tmp", "user file");
  std::string temp;
  {
    // Lives only in this block, so its destructor has run before the check that no file is left
    // under its name.
    ZPScriptManager::TempFileSpec spec(target);
    ASSERT_TRUE(spec.FileNameValid());
    temp = spec.GetPath();
    EXPECT_EQ(temp.rfind(dotted + "/work.", 0), 0u) << temp;
    EXPECT_NE(temp, dotted + "/work.tmp");
  }
  EXPECT_FALSE(std::ifstream(temp).good());
  EXPECT_TRUE(std::ifstream(dotted + "/work.tmp").good());

  ZPScriptManager::TempFileSpec spec(target);
  std::ofstream(spec.GetPath()) << "new";
  // Replaces the target's path with the temporary file in one step, so what was written there is
  // then read back from the target.
  ASSERT_TRUE(spec.RenameFile(target));
  std::string content;
  std::getline(std::ifstream(target), content);
  EXPECT_EQ(content, "new");
}

TEST_F(ScriptInterpreterTest, WriteNewOperatorNamesTheKind) {
  Load(OperatorLine(3));
  // Filled with zeros, so that whatever is written ends in a terminator and can be compared as a C
  // string.
  std::vector<char> buffer(256, 0);
  KWFile* file = OpenFileinMemoryKW(buffer.data(), buffer.size(), kwFileWrite);
  {
    // The inner block ends the writer before the file below it is closed.
    ZPChunkWriter writer(file, 0);
    EXPECT_EQ(ZPScriptManager::WriteNewOperator(&writer, Op(3)), 1);
  }
  CloseFileKW(file);
  // The readable name after the id comes from the desc's GetNameText. It is the same comment that
  // a load without the kind takes as the name of the placeholder.
  EXPECT_EQ(std::string(buffer.data()),
            "NewOperator 0x5c0de001 0x7e57c1a5 3\t\t// Script Kind\r\n\r\n");
}

}  // namespace
