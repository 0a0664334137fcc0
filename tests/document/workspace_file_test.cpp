/*
 * Saves, loads and reopens whole workspaces through the script manager and compares the results as
 * text and as state. A test feeds a hand-written script to Load or Reopen, saves into the
 * fixture's folder and checks the bytes; many then reopen that file and save again, since an equal
 * second save shows that the reader and the writer agree. WorkspaceDescribe adds the loaded state,
 * which equal bytes alone would not prove. Messages go to a recording sink, which the tests that
 * count them clear first.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_folder.h"
#include "channels/expression.h"
#include "channels/marker.h"
#include "channels/marker_list.h"
#include "core/preference_manager.h"
#include "document/channel_filter_presets.h"
#include "document/creation_context.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/placeholder_operator.h"
#include "document/render_info.h"
#include "document/route_desc.h"
#include "document/script_manager.h"
#include "document/view_setup_reader.h"
#include "document/workspace.h"
#include "platform/kw/files.h"
#include "platform/kw/node_list.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/guid.h"
#include "platform/media/audio_clip.h"
#include "platform/media/audio_output.h"
#include "platform/media/clip.h"
#include "render/audio.h"
#include "render/output_metrics.h"
#include "render/static_format.h"
#include "tests/document/pull_test_operators.h"
#include "tests/document/script_interpreter_kind.h"
#include "tests/document/workspace_file_kinds.h"
#include "tests/document/writer_capture.h"
#include "tests/support/file_text.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_view.h"
#include "viewer/view.h"
#include "viewer/view_manager.h"

namespace {

// No descriptor added by the fixture answers to this class, so a "NewOperator" line naming it
// makes a placeholder. One test later registers a kind under it, to stand for the plug-in being
// installed.
constexpr ZPClassID kWorkspaceMissingKind{0x11112222u, 0x33334444u};

// Writes the class as two hexadecimal halves and the id in decimal, the form the golden file
// expects back. With a ten-digit id the line is 45 characters long, so the buffer cannot cut it.
std::string WorkspaceOperatorLine(uint32_t id) {
  char line[96];
  std::snprintf(line, sizeof line, "NewOperator 0x%08x 0x%08x %u\n", ScriptKindDesc::kID.PartA(),
                ScriptKindDesc::kID.PartB(), id);
  return line;
}

class WorkspaceFileTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
    scripts_ = app_->GetScriptManager();
    // Suppressed messages go to the workspace's loading log instead of asking the user. The
    // soundtrack test that needs the question switches this off for one load and then back on.
    scripts_->SetSuppressMessages(1);
    ZPDescriptorManager* descriptors = app_->GetDescriptorManager();
    // The kinds must be known before the first load, because a line that names an unknown class
    // yields a placeholder and Op() would then answer null.
    descriptors->AddDescriptor(std::make_unique<ScriptKindDesc>());
    descriptors->AddDescriptor(std::make_unique<NumberAttachmentDesc>());
    RegisterPlaceholderOperatorDescZP();
    section_ = std::make_unique<SchematicSection>();
  }
  void TearDown() override {
    // The section unregisters its commands in its destructor, so it has to go while the app's
    // script manager still exists. After the app is reset, scripts_ dangles.
    section_.reset();
    app_.reset();
    HostAppTest::TearDown();
  }

  ZPWorkspace* Workspace() { return app_->GetCurrentWorkspace(); }
  void Load(const std::string& text) {
    // A save leaves the scramble setting at 1, even a failed one, while the texts loaded here are
    // plain, so it is set back each time. The Reset at the end does not forget the top operator a
    // branch script named: the branch test reads it after Load.
    scripts_->SetScramble(0);
    scripts_->LoadScriptText(text.data(), static_cast<int64_t>(text.size()), nullptr, 0, nullptr);
    scripts_->Reset();
  }
  // A fresh workspace holding what `text` makes.
  void Reopen(const std::string& text) {
    // The id counter restarts at 1 before the new workspace is made, so a reopened file meets the
    // same counter as a first load. Operators and channels of the old workspace go with it: a test
    // must fetch them again through Op() after this call. A failed ASSERT_NE leaves just this
    // helper, not the test that called it.
    app_->DeleteCurrentWorkspace();
    app_->GetOperatorManager()->SetNextUniqueID(1);
    ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
    Load(text);
  }
  // Expects success and returns the bytes on disk. A save that is meant to fail has to call the
  // script manager directly, as the test of failed saves does.
  std::string Save(const std::string& name) {
    const std::string path = folder_ + "/" + name;
    EXPECT_EQ(scripts_->SaveWorkspace(path.c_str()), 1);
    return ReadAll(path);
  }
  // Null has two meanings here: no operator has the id, or the one that has it is of another kind,
  // such as a placeholder. The id is taken as it stands, so operators loaded under an offset of
  // 100 are asked for as 101 and 102.
  ScriptKindOperator* Op(uint32_t id) {
    return dynamic_cast<ScriptKindOperator*>(
        app_->GetOperatorManager()->FindOperatorByIDWithoutOffset(id));
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const KWRecordingSink::Entry& entry : GetRecordingSinkKW()->Entries())
      texts.push_back(entry.text);
    return texts;
  }
  // The order of a directory listing is unspecified, so comparing the result with a fixed vector
  // is sound only while a single file is expected.
  std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    return names;
  }

  std::unique_ptr<ZPHostApp> app_;
  ZPScriptManager* scripts_ = nullptr;
  std::unique_ptr<SchematicSection> section_;
};

// Everything the loaded workspace holds, in a form two workspaces can be compared by.
void DescribeChannel(ChannelHeader* channel, int depth, std::ostringstream& out) {
  // Writes one line per channel, indented by its depth, then its children in order. Since
  // everything goes into one string, a change of order shows as a difference just as a changed
  // value does.
  out << std::string(depth, ' ') << channel->GetName() << " ~" << channel->GetID();
  if (channel->value) out << " v=" << *channel->value;
  out << " anim=" << channel->IsAnimatable() << " ex=" << int{channel->inExtrapolation} << ","
      << int{channel->outExtrapolation};
  // The closing node of the list has no successor and is no key, so the loop stops before it. In
  // an empty list the head leads straight to that node and nothing is written.
  for (MinNode* n = channel->keys.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
    const auto* key = static_cast<ChannelData*>(n);
    out << " [" << key->frame << " " << key->value << " i" << key->interpolation << " f"
        << key->keyFlags << " " << key->tanY1Add << " " << key->tanY2Add << " " << key->tanMul1
        << " " << key->tanMul2 << "]";
  }
  // The switch is written beside the text because a channel can hold an expression that is turned
  // off; losing either in a file must show.
  if (ZPExpression* expression = channel->GetExpression()) {
    KWCString script;
    expression->GetScript(script);
    out << " expr(" << channel->UsesExpression() << ")=" << script.Get();
  }
  ZPChannelBase* base = ZPChannelBase::FromHeader(channel);
  out << " attachments=" << base->GetAttachmentCount();
  if (auto* attachment = dynamic_cast<NumberAttachment*>(
          base->GetAttachment(NumberAttachmentDesc())))
    out << ":" << attachment->value;
  // The cast to a folder is valid only after this test, since other channels have no marker list
  // to ask for.
  if (channel->IsFolder()) {
    if (ZPMarkerList* markers = static_cast<ZPChannelFolder*>(base)->GetMarkerList()) {
      for (auto it = markers->GetBegin(); it != markers->GetEnd(); ++it)
        out << " marker(" << (*it)->GetTime() << " " << (*it)->GetComment().View() << " "
            << static_cast<uint32_t>((*it)->GetColor()) << " " << (*it)->IsLocked() << ")";
    }
  }
  if (channel->schematicData) {
    // The cast relies on these tests adding no schematic data but NoteSchematicData. Another kind
    // would need a check here first.
    for (KWCMinNode* n = channel->schematicData->GetList().GetHead(); n; n = n->GetNext())
      out << " schematic=" << static_cast<NoteSchematicData*>(n)->note;
  }
  out << "\n";
  for (ChannelHeader* child = channel->FirstChild(); child; child = child->NextSibling())
    DescribeChannel(child, depth + 1, out);
}

std::string WorkspaceDescribe(ZPWorkspace& workspace) {
  std::ostringstream out;
  List& operators = workspace.GetOperatorList();
  for (MinNode* n = operators.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
    ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
    const ZPClassID kind = GetScriptClassIDZP(op);
    // Hexadecimal output stays on until std::dec, so it is switched back before the counts and
    // before the channel lines, which share the stream.
    out << "op " << op->GetUniqueID() << " " << std::hex << kind.PartA() << " " << kind.PartB()
        << std::dec << " enabled=" << op->GetRootChannel()->GetEnableState()
        << " outputs=" << op->GetOutputEntries();
    if (op->GetGUID()) out << " guid=" << op->GetGUID()->ToString();
    if (auto* kindOp = dynamic_cast<ScriptKindOperator*>(op)) out << " gain=" << kindOp->gain;
    // Each use is written as the consumer's id and its connection point, the same pair a
    // "MakeConnection" line carries. A use by the root has no parent and becomes (0,0).
    for (MinNode* r = op->GetReferences().lh_Head.ln_Succ; r->ln_Succ; r = r->ln_Succ) {
      ZPOperatorReference* reference = ZPOperatorReference::FromLink(r);
      ZPOperator* parent = reference->GetParent();
      out << " used-by(" << (parent ? parent->GetUniqueID() : 0) << ","
          << (parent ? parent->GetConnectionPoint(reference) : 0) << ")";
    }
    out << "\n";
    DescribeChannel(op->RootChannel(), 1, out);
  }
  for (const auto& preset : workspace.GetChannelFilterPresets()->GetPresets())
    out << "preset " << preset->GetID() << " " << preset->GetName() << "\n";
  return out.str();
}

// Source (1) feeds Middle (2) and Top (3), Middle feeds Top: Source is a shared input. Lonely
// (4) is used by nothing; Hidden (5) feeds only Lonely, so the file cannot reach it either.
const std::string kGraph = WorkspaceOperatorLine(1) + WorkspaceOperatorLine(2) + WorkspaceOperatorLine(3) + WorkspaceOperatorLine(4) +
                           WorkspaceOperatorLine(5) +
                           "SetCurrentOperator 1\nSetOperatorName Source\n"
                           "SetCurrentOperator 2\nSetOperatorName Middle\n"
                           "SetCurrentOperator 3\nSetOperatorName Top\n"
                           "SetCurrentOperator 4\nSetOperatorName Lonely\n"
                           "SetCurrentOperator 5\nSetOperatorName Hidden\nMakeConnection 4 1\n"
                           "SetCurrentOperator 1\nMakeConnection 2 1\nMakeConnection 3 2\n"
                           "SetCurrentOperator 2\nMakeConnection 3 1\n"
                           "SetCurrentOperator 3\nMakeConnection 0 0\n";

TEST_F(WorkspaceFileTest, GoldenFileWithAnOrphanAndASharedInput) {
  Load(kGraph);
  // Gives the closing "PlayRange 0 100" line of the expected text its numbers.
  app_->SetPlayRange(0, 100);
  // The sections other classes write are taken as they write them; the layout around them
  // is this file's.
  std::string renderSettings;
  {
    WriterCapture capture;
    Workspace()->GetRenderInfo()->WriteScript(&capture.writer);
    renderSettings = capture.Text();
  }
  // Just operators 1 to 3 have sections: 4 and 5 cannot be reached from the root, so the expected
  // file holds neither their "NewOperator" lines nor their sections.
  std::string sections[3];
  for (uint32_t id = 1; id <= 3; ++id) {
    WriterCapture capture;
    Op(id)->MainSave(&capture.writer);
    sections[id - 1] = capture.Text();
  }
  std::string viewSetup;
  // Without a registered view setup writer the text stays empty, and the expected file then has
  // nothing at that place.
  if (ZPViewSetupWriter writeViewSetup = GetViewSetupWriterZP()) {
    WriterCapture capture;
    writeViewSetup(capture.writer);
    viewSetup = capture.Text();
  }
  const std::string newOperator = "NewOperator 0x5c0de001 0x7e57c1a5 ";
  // In the connection lines the current operator is the one that feeds. Under "SetCurrentOperator
  // 1", the line "MakeConnection 3 2" puts Source into point 2 of Top, and "MakeConnection 0 0"
  // under operator 3 makes Top a root. Operators come inputs first, so 1 precedes 2 and 2 precedes
  // 3 in all three blocks.
  const std::string expected =
      "\r\n\t\t// vandrel by tarvisk. Workspace File.\r\n\r\n"
      "ScriptInfo 3 5 1 \"Vandrel workspace\"\r\n\r\n"
      "RootMetrics 0 0 1 30 8 1 0\r\n\r\n"
      "SetDefaultInterpolation " +
      std::to_string(*app_->GetPreferenceManager()->InterpolationMethod) + "\r\n\r\n\r\n" +
      renderSettings + newOperator + "1\t\t// Script Kind\r\n\r\n" + newOperator +
      "2\t\t// Script Kind\r\n\r\n" + newOperator + "3\t\t// Script Kind\r\n\r\n\r\n" +
      sections[0] + sections[1] + sections[2] +
      "SetCurrentOperator 1\r\n\tMakeConnection 2 1\r\n\tMakeConnection 3 2\r\n\r\n"
      "SetCurrentOperator 2\r\n\tMakeConnection 3 1\r\n\r\n"
      "SetCurrentOperator 3\r\n\tMakeConnection 0 0\r\n\r\n"
      "SetCurrentPlugin 0x05897639 0x2e603777\r\n\tChannelFilterPresets 0\r\n\r\n" +
      viewSetup + "\r\n"
      "CurrentFrame 0\r\nAudioSetup \"\" 0 0 0 0\r\nPlayRange 0 100\r\n";
  GetRecordingSinkKW()->Clear();
  EXPECT_EQ(Save("golden.vwk"), expected);
  // Hidden is left out of the file too, but it has a consumer, so the single message names Lonely,
  // the end of the lost branch.
  EXPECT_EQ(Messages(), std::vector<std::string>{"Orphaned operator: Lonely"});
  EXPECT_EQ(scripts_->GetScramble(), 1);
  EXPECT_EQ(scripts_->GetCurrentOperator(), nullptr);
}

TEST_F(WorkspaceFileTest, EmptyWorkspaceHasNoMetricsOperatorsOrThumbnail) {
  *app_->GetPreferenceManager()->SaveThumbnail = 1;
  // Thumbnails are switched on above, so the missing "TNInfo" is due to the empty workspace and
  // not to the preference.
  const std::string text = Save("empty.vwk");
  for (const char* absent : {"RootMetrics", "NewOperator", "MakeConnection", "TNInfo"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  for (const char* present : {"ScriptInfo", "SetDefaultInterpolation", "ChannelFilterPresets",
                              "CurrentFrame", "AudioSetup", "PlayRange"})
    EXPECT_NE(text.find(present), std::string::npos) << present;
  // The host's own save must give the same bytes as the script manager's.
  EXPECT_EQ(app_->SaveWorkspace((folder_ + "/through-host.vwk").c_str()), 1);
  EXPECT_EQ(ReadAll(folder_ + "/through-host.vwk"), text);
}

// A workspace that uses every line the writer emits comes back the same: the second save is
// byte for byte the first, and the loaded state is the saved one.
TEST_F(WorkspaceFileTest, SaveLoadSaveIsByteIdenticalAndKeepsTheState) {
  char missing[128];
  // The trailing comment is part of the test: no descriptor could supply the name of a missing
  // kind, yet the saved line must carry "Fancy Glow" again.
  std::snprintf(missing, sizeof missing, "NewOperator 0x%08x 0x%08x 9\t\t// Fancy Glow\n",
                kWorkspaceMissingKind.PartA(), kWorkspaceMissingKind.PartB());
  Load(WorkspaceOperatorLine(1) + WorkspaceOperatorLine(2) + WorkspaceOperatorLine(3) + missing +
       "SetCurrentOperator 1\n"
       "SetOperatorName \"Source One\"\nGain 1.5\n"
       "ResetChannel x 2 on 1 2\nSetChannelKeys x 0 1 10 2 20 4\n"
       "SetChannelTangents x 10 0.5 0.25 1 1\nSetChannelInterpolation x 10 1 on\n"
       "SetChannelMarkers : 5 \"first marker\" 255 on 9 second 0 off\n"
       "NewChannelAttachment group/z 0xa77ac400 0x0000f022 7\n"
       "SetChannelExpression y on \"x + 1\"\n"
       "SetChannelKeys pos/X 0 1 5 3\n"
       "SetCurrentOutputInfo 1\nEndOutputInfo\n"
       "SetCurrentOperator 2\nSetOperatorName Shared\nGain -2\n"
       "SetCurrentOperator 3\nSetOperatorName \"Top * \"\"quoted\"\"\"\n"
       "SetCurrentOperator 1\nMakeConnection 2 1\nMakeConnection 3 2\n"
       "SetCurrentOperator 2\nMakeConnection 3 1\n"
       "SetCurrentOperator 3\nMakeConnection 0 0\n"
       "SetCurrentOperator 9\nMakeConnection 0 0\n"
       "SetCurrentPlugin 0x05897639 0x2e603777\nChannelFilterPresets 2 0 Keys 5 \"Only colour\"\n"
       "SetCurrentPlugin 0 0\n");
  ASSERT_NE(Op(1), nullptr);
  // The script above sets no GUID and no schematic data, so they are added by hand to make the
  // writer emit those lines as well. Note 11 hangs on the root channel and 22 on a group, which
  // forces a "CD" line into the file.
  Op(1)->GenerateGUID();
  Op(1)->RootChannel()->schematicData.reset(new ZPSchematicChanDataList());
  Op(1)->RootChannel()->schematicData->AddChanData(new NoteSchematicData(11));
  Op(2)->Group().schematicData.reset(new ZPSchematicChanDataList());
  Op(2)->Group().schematicData->AddChanData(new NoteSchematicData(22));

  const std::string first = Save("first.vwk");
  const std::string state = WorkspaceDescribe(*Workspace());
  // Two saves would also be equal if a line were missing from both, so the first file is searched
  // for each kind of line before the round trip is believed.
  for (const char* word :
       {"OperatorEnabled on", "SetOperatorGUID", "Gain", "ResetChannel", "SetChannelKeys",
        "SetChannelTangents", "SetChannelInterpolation", "SetChannelMarkers",
        "SetChannelExpression", "NewChannelAttachment", "CD ", "SetCurrentPlugin 0x781833fa",
        "SchematicNote 22", "SetCurrentOutputInfo 1", "EndOutputInfo", "ChannelFilterPresets 2",
        "NewOperator 0x11112222 0x33334444 9\t\t// Fancy Glow", "RootMetrics"})
    EXPECT_NE(first.find(word), std::string::npos) << word;

  Reopen(first);
  EXPECT_EQ(WorkspaceDescribe(*Workspace()), state);
  EXPECT_EQ(Save("second.vwk"), first);
}

// A kind whose output is 320 × 240, 96 frames at 25 frames per second.
class SizedKindOperator : public ScriptKindOperator {
 public:
  using ScriptKindOperator::ScriptKindOperator;
  // These four values are the start of the line "RootMetrics 320 240 96 25 8 1 0" expected below:
  // width, height, frame count and rate. They differ from the 640 360 48 24 written in the
  // scripts, so the source of a saved line can be told.
  void GetStaticFormat(ZPStaticFormat* format) override {
    format->frameCount = 96;
    format->frameRate = 25.0;
  }
  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc*) override {
    out->width = 320;
    out->height = 240;
  }
};

class SizedKindDesc : public ZPOperatorDesc {
 public:
  static constexpr ZPClassID kID{0x5c0de002u, 0x7e57c1a5u};

  ZPClassID ClassID() const override { return kID; }
  ZPOperator* CreateOperator(ZPCreationContext* context) override {
    return context ? new SizedKindOperator(*context, this) : nullptr;
  }
  void GetNameText(char* buffer) const override { std::strcpy(buffer, "Sized Kind"); }
};

// The "RootMetrics" line of a file whose first root is a kind that is not installed: the
// missing operator cannot say what it makes, so the line comes from what the file said, else
// from the first root that can say, else it is left out; never the empty format of the
// operator standing in. From the second save on the file does not change.
TEST_F(WorkspaceFileTest, RootMetricsOfAMissingFirstRootComeFromTheFileOrAKnownRoot) {
  app_->GetDescriptorManager()->AddDescriptor(std::make_unique<SizedKindDesc>());
  char missing[96];
  std::snprintf(missing, sizeof missing, "NewOperator 0x%08x 0x%08x 9\n", kWorkspaceMissingKind.PartA(),
                kWorkspaceMissingKind.PartB());
  char sized[96];
  std::snprintf(sized, sizeof sized, "NewOperator 0x%08x 0x%08x 4\n", SizedKindDesc::kID.PartA(),
                SizedKindDesc::kID.PartB());
  const std::string missingRoot = std::string(missing) + "SetCurrentOperator 9\nMakeConnection 0 0\n";
  const std::string sizedRoot = std::string(sized) + "SetCurrentOperator 4\nMakeConnection 0 0\n";
  // The root made last is the first root.
  struct Case {
    const char* name;
    std::string script;
    const char* metrics;  // the line every save writes; null: no line
  };
  // In the second case the missing operator 9 is connected last and so comes first; it cannot
  // describe itself, and operator 4 supplies 320 by 240. In the fourth case operator 4 is
  // connected last, and its own format beats the 640 by 360 the file gave. In the fifth the file
  // gives two of the seven numbers, which are dropped, and no known root is left to ask.
  const Case cases[] = {
      {"missing first root, file metrics",
       "RootMetrics 640 360 48 24 16 0.5 1\n" + sizedRoot + missingRoot,
       "RootMetrics 640 360 48 24 16 0.5 1\r\n"},
      {"missing first root, no file metrics", sizedRoot + missingRoot,
       "RootMetrics 320 240 96 25 8 1 0\r\n"},
      {"missing root alone, no file metrics", missingRoot, nullptr},
      {"known first root wins over the file",
       "RootMetrics 640 360 48 24 16 0.5 1\n" + missingRoot + sizedRoot,
       "RootMetrics 320 240 96 25 8 1 0\r\n"},
      {"incomplete file metrics are not kept", "RootMetrics 640 360\n" + missingRoot, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(c.script);
    const std::string first = Save("first.vwk");
    if (c.metrics)
      EXPECT_NE(first.find(c.metrics), std::string::npos) << first;
    else
      EXPECT_EQ(first.find("RootMetrics"), std::string::npos) << first;
    // In the second case the line is now in the file itself instead of coming from operator 4, and
    // the save must still not change.
    Reopen(first);
    const std::string second = Save("second.vwk");
    EXPECT_EQ(second, first);
    Reopen(second);
    EXPECT_EQ(Save("third.vwk"), second);
  }

  // An imported file's line describes that file's workspace, not the open one.
  Reopen("RootMetrics 640 360 48 24 16 0.5 1\n" + missingRoot);
  {
    // The inner block closes the stream, so the text is on disk before the import opens the file.
    std::ofstream other(folder_ + "/other.vwk", std::ios::binary);
    other << "RootMetrics 1 2 3 4 8 1 0\n" << sized;
  }
  ASSERT_EQ(scripts_->ImportWorkspace((folder_ + "/other.vwk").c_str(), 0), 1);
  EXPECT_NE(Save("imported.vwk").find("RootMetrics 640 360 48 24 16 0.5 1\r\n"),
            std::string::npos);
}

// Connection lines a file cannot keep as written: a root use carries no connection point,
// and an edge into a consumer the file leaves out would come back as a second root use.
// Whatever the script said, the operator is used once from the root, the file says so once,
// and a reload writes the same file.
TEST_F(WorkspaceFileTest, ConnectionsAreWrittenOnceAndSurviveAReload) {
  struct Case {
    const char* name;
    std::string script;
  };
  // In the first case parent 7 does not exist, so both lines become the same root use and one is
  // written. In the second, point 5 is dropped because the root has no points. In the last,
  // operator 2 is used by nothing and left out of the file, and the edge "MakeConnection 2 1" goes
  // with it; operator 1 keeps its root use.
  const Case cases[] = {
      {"unknown parent twice", WorkspaceOperatorLine(1) + "MakeConnection 7 1\nMakeConnection 7 1\n"},
      {"root with a point", WorkspaceOperatorLine(1) + "MakeConnection 0 0\nMakeConnection 0 5\n"},
      {"root, then unknown parent", WorkspaceOperatorLine(1) + "MakeConnection 0 0\nMakeConnection 8 2\n"},
      {"consumer used by nothing",
       WorkspaceOperatorLine(1) + WorkspaceOperatorLine(2) + "SetCurrentOperator 1\nMakeConnection 0 0\n"
       "MakeConnection 2 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(c.script);
    const std::string first = Save("first.vwk");
    size_t connections = 0;
    // The search resumes one character past the last match, so each line is counted once.
    for (size_t at = first.find("MakeConnection"); at != std::string::npos;
         at = first.find("MakeConnection", at + 1))
      ++connections;
    EXPECT_EQ(connections, 1u);
    EXPECT_NE(first.find("MakeConnection 0 0\r\n"), std::string::npos);
    Reopen(first);
    // The root list is checked besides the text: a doubled root use in the workspace could hide
    // behind a writer that merges the lines.
    EXPECT_EQ(List_Entries(&Workspace()->GetRootList()), 1);
    EXPECT_EQ(Save("second.vwk"), first);
  }
}

// The kind `kWorkspaceMissingKind` once its plug-in is installed: the script kind under that class.
class InstalledKindDesc : public ScriptKindDesc {
 public:
  // Just the class changes. Creation and the command words are inherited, which is why the
  // reopened operator can be fetched with Op() and reads the kept "Gain" line.
  ZPClassID ClassID() const override { return kWorkspaceMissingKind; }
};

// An operator whose kind is not installed keeps everything the kind wrote: opened and saved,
// then opened and saved again, the file does not change; with the plug-in installed it opens
// as the real kind with the saved values.
TEST_F(WorkspaceFileTest, MissingKindKeepsItsLinesThroughSavesUntilInstalled) {
  char missing[128];
  std::snprintf(missing, sizeof missing, "NewOperator 0x%08x 0x%08x 9\t\t// Fancy Glow\r\n",
                kWorkspaceMissingKind.PartA(), kWorkspaceMissingKind.PartB());
  // The quoted text holds line breaks, so one kept command covers three lines of the file. It must
  // come back unbroken, without a tab or a changed line end inside it.
  const std::string expression = "var a = 1;\r\nvar b = 2;\r\na + b";
  const std::vector<std::string> kindLines = {
      "Gain 2.5",
      "ResetChannel x 2 on 1 2",
      "SetChannelKeys x 0 1 10 2 20 4",
      "SetChannelExpression y on \"" + expression + "\"",
      "SetChannelMarkers : 5 \"a *\"marker*\"\" 255 on",
      "NewChannelAttachment group/z 0xa77ac400 0x0000f022 7",
      "CD group",
      "SetCurrentPlugin 0x781833fa 0x5d223a2f",
      "SchematicNote 22",
      "SetCurrentPlugin 0 0",
  };
  // Note 11 is given while the operator's root channel is current. The kept lines later step into
  // "group" with "CD", so note 22 lands there. The checks at the end look for each note on its own
  // channel, which fails if the "CD" line is lost or moved.
  std::string text = std::string(missing) + WorkspaceOperatorLine(1) +
                     "SetCurrentOperator 9\r\n\tSetOperatorName \"Fancy Glow\"\r\n"
                     "\tSetCurrentPlugin 0x781833fa 0x5d223a2f\r\n\tSchematicNote 11\r\n"
                     "\tSetCurrentPlugin 0 0\r\n";
  for (const std::string& line : kindLines) text += "\t" + line + "\r\n";
  text += "SetCurrentOperator 1\r\nMakeConnection 9 1\r\nSetCurrentOperator 9\r\n"
          "MakeConnection 0 0\r\n";
  Load(text);
  // Makes sure that the load really produced a placeholder; otherwise the lines found below would
  // prove nothing about keeping unknown ones.
  ASSERT_NE(dynamic_cast<ZPPlaceholderOperator*>(
                app_->GetOperatorManager()->FindOperatorByIDWithoutOffset(9)),
            nullptr);
  const std::string first = Save("first.vwk");
  for (const std::string& line : kindLines)
    EXPECT_NE(first.find("\t" + line + "\r\n"), std::string::npos) << line;
  EXPECT_NE(first.find("NewOperator 0x11112222 0x33334444 9"), std::string::npos);
  Reopen(first);
  EXPECT_EQ(Save("second.vwk"), first);

  // Registered only after both placeholder saves, so that the kept text comes from an operator
  // that could not interpret it. The file reopened is the saved one, not the hand-written script.
  app_->GetDescriptorManager()->AddDescriptor(std::make_unique<InstalledKindDesc>());
  Reopen(first);
  ScriptKindOperator* op = Op(9);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->GetOperatorDesc()->ClassID(), kWorkspaceMissingKind);
  EXPECT_STREQ(op->RootChannel()->GetName(), "Fancy Glow");
  EXPECT_EQ(op->gain, 2.5);
  // Keyed: the value at frame 0 is the first key's.
  EXPECT_EQ(op->X().value(), 1.0);
  // The line "SetChannelKeys x 0 1 10 2 20 4" holds pairs of frame and value, hence three keys: at
  // frames 0, 10 and 20.
  EXPECT_EQ(List_Entries(&op->X().keys), 3);
  ASSERT_NE(op->Y().GetExpression(), nullptr);
  KWCString script;
  op->Y().GetExpression()->GetScript(script);
  EXPECT_EQ(std::string(script.View()), expression);
  EXPECT_TRUE(op->Y().UsesExpression());
  ASSERT_NE(op->Group().schematicData, nullptr);
  EXPECT_EQ(static_cast<NoteSchematicData*>(op->Group().schematicData->GetList().GetHead())->note,
            22);
  ASSERT_NE(op->RootChannel()->schematicData, nullptr);
  EXPECT_EQ(
      static_cast<NoteSchematicData*>(op->RootChannel()->schematicData->GetList().GetHead())->note,
      11);
  auto* attachment = dynamic_cast<NumberAttachment*>(
      ZPChannelBase::FromHeader(&op->Z())->GetAttachment(NumberAttachmentDesc()));
  ASSERT_NE(attachment, nullptr);
  EXPECT_EQ(attachment->value, 7);
  ZPMarkerList* markers = static_cast<ZPChannelFolder*>(op->GetRootChannel())->GetMarkerList();
  ASSERT_NE(markers, nullptr);
  ASSERT_NE(markers->GetBegin(), markers->GetEnd());
  // In the script a star before a quote makes the quote part of the text, so "a *"marker*"" is
  // read as a "marker" with its quotes.
  EXPECT_EQ((*markers->GetBegin())->GetComment().View(), "a \"marker\"");
  // Its use by the root and its input, operator 1, came back too.
  EXPECT_EQ(op->GetReferenceCount(), 1);
  ASSERT_NE(op->GetReferenceFromConnectionPoint(1), nullptr);
  EXPECT_EQ(op->GetReferenceFromConnectionPoint(1)->GetOperator(), Op(1));
}

// Embedded data of a missing kind that the file never ends is closed where the file ended,
// so that a reload does not skip the operator's uses written after its kept lines.
TEST_F(WorkspaceFileTest, MissingKindsUnendedEmbeddedDataKeepsTheOperatorsUses) {
  char missing[128];
  std::snprintf(missing, sizeof missing, "NewOperator 0x%08x 0x%08x 9\t\t// Fancy Glow\r\n",
                kWorkspaceMissingKind.PartA(), kWorkspaceMissingKind.PartB());
  // The connection has to come before the embedded data, since everything after the start word is
  // taken as raw text. The lone quote in that text opens no quoted string, and "EndEmbeddedData."
  // with a full stop is not the end word, so the block is still open when the text runs out.
  Load(std::string(missing) + "MakeConnection 0 0\r\nSetCurrentOperator 9\r\n"
       "\tStartEmbeddedData\r\n\traw \"data\r\n\tEndEmbeddedData. not the end\r\n");
  const std::string first = Save("first.vwk");
  EXPECT_NE(first.find("\traw \"data\r\n"), std::string::npos);
  EXPECT_NE(first.find("MakeConnection 0 0"), std::string::npos);
  Reopen(first);
  EXPECT_EQ(Save("second.vwk"), first);
  ZPOperator* op = app_->GetOperatorManager()->FindOperatorByIDWithoutOffset(9);
  ASSERT_NE(op, nullptr);
  // The use is written after the kept lines. One reference after a reload shows that the data
  // block was closed before it and did not swallow it.
  EXPECT_EQ(op->GetReferenceCount(), 1);
}

// A branch script recreates the branch under new ids: its operators, their sections and the
// edges inside it; the root's own use stays behind.
TEST_F(WorkspaceFileTest, BranchScriptLoadedWithAnIdOffsetRebuildsTheBranch) {
  Load(kGraph + "SetCurrentOperator 2\nGain 4\n");
  // Saved from Middle downwards: operators 1 and 2 are in the script, while Top, which merely
  // consumes them, is not, as the search for id 3 confirms.
  WriterCapture capture;
  scripts_->SaveBranch(&capture.writer, Op(2));
  const std::string branch = capture.Text();
  EXPECT_EQ(branch.find("NewOperator 0x5c0de001 0x7e57c1a5 3"), std::string::npos);
  EXPECT_NE(branch.find("---.SetCurrentTopOperator 2\r\n\r\n\r\n"), std::string::npos);

  // The offset is added to the ids the script names, so 1 and 2 become 101 and 102 beside the
  // originals still in the workspace, and the top operator line leads to 102. It must be set back
  // to 0, or the next load would shift its ids too.
  app_->GetOperatorManager()->SetIDOffset(100);
  Load(branch);
  app_->GetOperatorManager()->SetIDOffset(0);
  ASSERT_NE(Op(101), nullptr);
  ASSERT_NE(Op(102), nullptr);
  EXPECT_EQ(Op(103), nullptr);
  EXPECT_EQ(Op(102)->gain, 4.0);
  EXPECT_STREQ(Op(101)->RootChannel()->GetName(), "Source");
  EXPECT_EQ(scripts_->GetTopOperator(), Op(102));
  // Source feeds the new Middle only; the new Middle is used by nothing yet.
  ASSERT_EQ(Op(101)->GetReferenceCount(), 1);
  EXPECT_EQ(ZPOperatorReference::FromLink(Op(101)->GetReferences().lh_Head.ln_Succ)->GetParent(),
            Op(102));
  EXPECT_EQ(Op(102)->GetReferenceFromConnectionPoint(1)->GetOperator(), Op(101));
  EXPECT_EQ(Op(102)->GetReferenceCount(), 0);
}

// Every failure leaves the old file as it was and no temporary file beside it, shows its
// message and answers 0.
TEST_F(WorkspaceFileTest, FailedSavesKeepTheOldFile) {
  Load(kGraph);
  struct Case {
    const char* name;
    int32_t fault;
    int error;
    int64_t countdown;
    int32_t message;
  };
  // The countdown picks the write that fails: 1 hits the start of the file, 40 a place inside an
  // operator, when part of the temporary file is already written. A full disk or quota shows
  // message 5918, other write errors 5919.
  const Case cases[] = {
      {"disk full at the start", kwFaultWrite, ENOSPC, 1, 5918},
      {"disk full in an operator", kwFaultWrite, EDQUOT, 40, 5918},
      {"no access", kwFaultWrite, EACCES, 1, 5919},
      {"read-only file system", kwFaultWrite, EROFS, 25, 5919},
      {"i/o error", kwFaultWrite, EIO, 1, 5919},
      {"unwritable target", kwFaultWritable, EACCES, 1, 5915},
      {"failed rename", kwFaultRename, EXDEV, 1, 5914},
  };
  const std::string target = folder_ + "/kept.vwk";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The unnamed stream is closed at the end of the statement, so the old content is on disk
    // before the save starts.
    std::ofstream(target, std::ios::binary) << "old content";
    GetRecordingSinkKW()->Clear();
    // Starting from 0 lets the last check of the loop show that a failed save also leaves the
    // setting at 1, as a good one does.
    scripts_->SetScramble(0);
    InjectFileFaultKW(c.fault, c.error, c.countdown);
    EXPECT_EQ(scripts_->SaveWorkspace(target.c_str()), 0);
    // Taken away before the file is read back and before the next case, so that a countdown not
    // yet used up cannot strike there.
    InjectFileFaultKW(c.fault, 0, 0);
    EXPECT_EQ(ReadAll(target), "old content");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"kept.vwk"});
    ASSERT_FALSE(Messages().empty());
    // The last message is compared because the graph's orphan, Lonely, can be reported before the
    // failure.
    EXPECT_EQ(Messages().back(), GetStringKW(c.message));
    EXPECT_EQ(scripts_->GetScramble(), 1);
  }
  GetRecordingSinkKW()->Clear();
  EXPECT_EQ(scripts_->SaveWorkspace((folder_ + "/no-such-folder/x.vwk").c_str()), 0);
  EXPECT_EQ(Messages().back(), GetStringKW(5914));
  // With no fault set the same target is written, so the failures above came from the injected
  // errors and not from the path or the graph.
  EXPECT_EQ(scripts_->SaveWorkspace(target.c_str()), 1);
  EXPECT_NE(ReadAll(target), "old content");
}

// The thumbnail is the current view's operator at the current time, 128 × 96, one "TNData"
// row of 384 characters per picture row.
TEST_F(WorkspaceFileTest, ThumbnailRowsComeFromTheCurrentView) {
  auto* op = new PatternOperator(7);
  // A reference without a parent is a use by the root.
  op->AddReference(nullptr, 0, nullptr);
  *app_->GetPreferenceManager()->SaveThumbnail = 0;
  EXPECT_EQ(Save("off.vwk").find("TNInfo"), std::string::npos);

  *app_->GetPreferenceManager()->SaveThumbnail = 1;
  // The preference alone is not enough: while no view is current there is no picture to take, and
  // the file gets no thumbnail.
  EXPECT_EQ(Save("no-view.vwk").find("TNInfo"), std::string::npos);
  ZPRouteDesc route(op);
  PlainView view(nullptr, &route, nullptr, op);
  app_->GetViewManager()->ActivateView(&view, 0, 0, false, false);
  const std::string text = Save("thumbnail.vwk");
  // The view and its route live on this test's stack, so the manager must let go of them before
  // the function ends. Doing it ahead of the assertions covers an early return as well.
  app_->GetViewManager()->DeactivateCurrentView();

  const size_t info = text.find("TNInfo 128 96\r\n");
  ASSERT_NE(info, std::string::npos);
  // The header "TNInfo 128 96" with its CR and LF is 15 characters long, so the rest begins at the
  // first row. The loop accepts nothing but rows up to the end of the text, which makes the
  // thumbnail the last thing in the file.
  std::istringstream rows(text.substr(info + 15));
  std::string row;
  int32_t count = 0;
  while (std::getline(rows, row)) {
    ASSERT_EQ(row.rfind("TNData ", 0), 0u) << row;
    // Seven characters for "TNData " and 384 for the picture row, which is three for each of its
    // 128 pixels.
    EXPECT_EQ(row.size(), 7u + 384u + 1u);  // the CR stays on the line
    ++count;
  }
  EXPECT_EQ(count, 96);
}

// A one-second stereo WAVE file of a rising ramp.
void WriteRampWave(const std::string& path) {
  KWClip record = MakeClipKW(kwClipAudio);
  record.format = FindFormatKW("WAVE");
  record.outputFile = path;
  std::unique_ptr<KWAudioWriter> writer = CreateClipKW(&record);
  ASSERT_NE(writer, nullptr);
  std::vector<uint32_t> frames(44100);
  // Multiplying by 0x10001 puts the same 16-bit sample into both halves of the frame, one for each
  // channel: sample 1 gives 0x00010001. The ramp starts again at 30000, which keeps each sample
  // below the signed 16-bit limit of 32767.
  for (size_t k = 0; k < frames.size(); ++k) frames[k] = static_cast<uint32_t>(k % 30000) * 0x10001u;
  ASSERT_EQ(AddAudioKW(writer.get(), frames.data(), static_cast<int64_t>(frames.size())), 1);
  ASSERT_EQ(CloseOutputClipKW(writer.get()), 1);
}

// The soundtrack's line keeps its file, offset, region and linked operator through a save
// and an open; an imported workspace's line leaves the open workspace's soundtrack alone.
TEST_F(WorkspaceFileTest, SoundtrackComesBackFromItsAudioSetupLine) {
  // The space in the name means that the saved line must quote the path to be read back whole.
  const std::string wave = folder_ + "/sound track.wav";
  WriteRampWave(wave);
  Reopen(WorkspaceOperatorLine(1) + WorkspaceOperatorLine(2) +
         "SetCurrentOperator 1\nMakeConnection 0 0\nSetCurrentOperator 2\nMakeConnection 1 1\n");
  // The audio object belongs to the app and not to the workspace, so this pointer stays good
  // across the Reopen below, unlike operators.
  ZPAudio* audio = app_->GetAudio();
  ASSERT_NE(audio, nullptr);
  audio->SetRegion(1000, 2000);
  ASSERT_EQ(audio->Load(wave.c_str()), 1);
  audio->LinkToOperator(new ZPRouteDesc(Op(2)));
  audio->SetOffset(250);
  const std::string first = Save("sound.vwk");
  EXPECT_NE(first.find("AudioSetup \"" + wave + "\" 250 1000 2000 "), std::string::npos) << first;

  // Drops the soundtrack first, so that the file, offset, region and link found after reopening
  // can come only from the saved line.
  audio->WorkspaceClose();
  EXPECT_EQ(audio->IsLoaded(), 0);
  Reopen(first);
  audio->Load();
  EXPECT_EQ(audio->GetPath(), wave);
  EXPECT_EQ(audio->GetOffset(), 250);
  EXPECT_EQ(audio->GetRegionStart(), 1000);
  EXPECT_EQ(audio->GetRegionDuration(), 2000);
  ASSERT_NE(audio->GetLink(), nullptr);
  EXPECT_EQ(audio->GetLink()->Operator(), Op(2));
  ASSERT_NE(audio->GetBuffer(), nullptr);
  // The buffer holds the region of 2000 frames and not the file's 44100, so the region was in
  // force when the sound was read.
  EXPECT_EQ(audio->GetBuffer()->Length(), 2000);
  EXPECT_EQ(Save("again.vwk"), first);

  {
    std::ofstream other(folder_ + "/other.vwk", std::ios::binary);
    // Path and numbers all differ from those of the open workspace, so a line that was taken over
    // would show in the checks below.
    other << "AudioSetup \"" << folder_ << "/elsewhere.wav\" 5 6 7 0\n";
  }
  GetRecordingSinkKW()->Clear();
  ASSERT_EQ(scripts_->ImportWorkspace((folder_ + "/other.vwk").c_str(), 0), 1);
  EXPECT_EQ(audio->GetPath(), wave);
  EXPECT_EQ(audio->GetOffset(), 250);
  EXPECT_TRUE(Messages().empty());
}

// A line that names no file still links the soundtrack to its operator (a route of one
// reference, id 1, point 1) and places it: saved and opened again, it stays.
TEST_F(WorkspaceFileTest, SoundtrackLineWithoutFileKeepsItsLinkedOperator) {
  Reopen(WorkspaceOperatorLine(1) + "SetCurrentOperator 1\r\nMakeConnection 0 0\r\n" +
         "AudioSetup \"\" -5 0 2 1 1 1\r\n");
  ASSERT_NE(app_->GetAudio()->GetLink(), nullptr);
  EXPECT_EQ(app_->GetAudio()->GetLink()->Operator(), Op(1));
  const std::string saved = Save("no file.vwk");
  // The search ends after the route's id. The saved line's remaining text is checked by the
  // comparison of both saves instead.
  EXPECT_NE(saved.find("AudioSetup \"\" -5 0 2 1 1 "), std::string::npos) << saved;
  app_->GetAudio()->WorkspaceClose();
  Reopen(saved);
  ASSERT_NE(app_->GetAudio()->GetLink(), nullptr);
  EXPECT_EQ(app_->GetAudio()->GetOffset(), -5);
  EXPECT_EQ(Save("again.vwk"), saved);
}

// A line whose file is gone: logged (message 144) while messages are suppressed, else the
// user is asked whether to look for it. Either way nothing is loaded.
TEST_F(WorkspaceFileTest, MissingSoundtrackFileIsReportedAndLeavesNothingLoaded) {
  const std::string missing = folder_ + "/gone.wav";
  const std::string line = "AudioSetup \"" + missing + "\" -5 -100 99999999 0\n";
  ZPAudio* audio = app_->GetAudio();
  ASSERT_NE(audio, nullptr);
  Reopen(line);
  EXPECT_EQ(audio->IsLoaded(), 0);
  // The log belongs to the workspace, and Reopen has just made a new one, so it has to be fetched
  // after that call.
  ZPErrorLog& log = Workspace()->GetScriptLoadingErrorLog();
  bool logged = false;
  for (int32_t i = 0; i < log.LogCount(); ++i)
    logged |= std::string(log.GetLog(i).Get()).find(missing) != std::string::npos;
  EXPECT_TRUE(logged);

  scripts_->SetSuppressMessages(0);
  // Cleared after the first load, so the single message counted below belongs to the second, which
  // runs with messages switched on.
  GetRecordingSinkKW()->Clear();
  Reopen(line);
  // Switched back before the checks, so a failing one cannot leave the setting changed.
  scripts_->SetSuppressMessages(1);
  EXPECT_EQ(audio->IsLoaded(), 0);
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(missing), std::string::npos) << messages[0];
}

}  // namespace
