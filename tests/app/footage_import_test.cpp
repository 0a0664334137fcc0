/*
 * Checks how ZPHostApp turns New settings and opened files into operators, by looking at the
 * command lines it sends them. The fixture registers recording descriptors under the class IDs the
 * application looks up, and New and Open then create operators through them. Three sinks answer
 * the settings, choice and file dialogs in the user's place, and keep what they were asked where a
 * test needs it. Tests compare the recorded lines, the links between operators and the undo name.
 * Kinds have to be registered before New or Open runs, since a missing kind makes the call create
 * nothing.
 */
#include <gtest/gtest.h>

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/host_app.h"
#include "channels/channel_folder.h"
#include "core/descriptor_manager.h"
#include "core/preference_manager.h"
#include "core/undo_manager.h"
#include "document/chunk_reader.h"
#include "document/creation_context.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/operator_reference.h"
#include "document/workspace.h"
#include "palettes/document_info.h"
#include "platform/kw/event.h"
#include "platform/media/format_module.h"
#include "platform/ui/choice_dialog.h"
#include "platform/ui/file_dialog.h"
#include "render/file_request.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/test_operator.h"

namespace {

constexpr ZPClassID kFootage{0x764521a0u, 0x2b271cbau};
constexpr ZPClassID kComposite{0x6ed73e76u, 0x32505a4du};
constexpr ZPClassID kPaint{0x4e23277fu, 0x31c27e5fu};
constexpr ZPClassID kEdit{0x60bb2a87u, 0x2b2b31d4u};
constexpr ZPClassID kLayer3{0x03a26562u, 0x71f8112au};
constexpr ZPClassID kLayer4{0x09674dafu, 0x055d46b4u};

// The operator word every command but the two that select operators is taken as.
constexpr uint32_t kRecordedToken = 5000;

// An operator kind standing in for the plug-in kinds: it records every command line it is
// sent (word and the rest of the line as written) and takes the creation context's selected
// operators as its inputs.
class RecordingOperator : public TestOperatorBase {
 public:
  // root_ is built in the initializer list, ahead of the body, because SetChannelOperators and
  // SetRootChannel both need the finished folder. The operator keeps owning it; the base class
  // only gets a raw pointer.
  RecordingOperator(ZPCreationContext& context, ZPOperatorDesc* desc)
      : TestOperatorBase(context.GetUniqueID(), desc),
        root_(std::make_unique<ZPChannelFolder>(nullptr, "Rec", 1)) {
    SetChannelOperators(root_.get(), this);
    SetRootChannel(root_.get());
    // Connection points start at 1 because GetConnectionPoint gives 0 for a reference it doesn't
    // know: two selected operators are connected at points 1 and 2.
    for (uint32_t i = 0; i < context.NumSelectedOperators(); ++i)
      context.GetSelectedOperator(i)->AddReference(this, i + 1, nullptr);
  }
  // Members go before the base class destructor runs, so the base has to let go of the folder here
  // or it would still point at a freed root_.
  ~RecordingOperator() override { SetRootChannel(nullptr); }

  uint32_t GetConnectionPoint(ZPOperatorReference* reference) override {
    auto found = points_.find(reference);
    return found == points_.end() ? 0 : found->second;
  }
  void ConnectReference(ZPOperatorReference* reference, uint32_t point) override {
    points_[reference] = point;
  }
  void DisconnectReference(ZPOperatorReference* reference) override { points_.erase(reference); }

  // Every recorded word gets the same token, so the word itself is kept in word_ for the
  // ExecuteCommand that follows. Another lookup between the two calls would put the wrong word at
  // the start of the recorded line. A null word and the two excluded ones, compared without regard
  // to case, give 0 and leave word_ as it was.
  uint32_t StringToToken(const char* word) override {
    if (!word || strcasecmp(word, "Reset") == 0 || strcasecmp(word, "SetCurrentOperator") == 0)
      return 0;
    word_ = word;
    return kRecordedToken;
  }
  void ExecuteCommand(uint32_t token, ZPChunkReader* reader) override {
    if (token != kRecordedToken || !reader)
      return;
    // The length comes from the reader, so the text needs no terminating null. It still begins
    // with the space after the word, which is why the word and the text are joined below without a
    // separator.
    const int64_t left = reader->BytesLeft();
    const char* rest = reader->NextData(0);
    const std::string text(rest, static_cast<size_t>(left));
    lines.push_back(word_ + text);
    // The first token as the interpreter reads it back.
    ZPChunkReader again(text.data(), static_cast<int64_t>(text.size()), nullptr);
    std::string first;
    again.NextString(first);
    firstTokens.push_back(first);
  }
  using ZPOperator::ExecuteCommand;

  std::vector<std::string> lines;
  // Runs parallel to lines: entry i is the first argument of lines[i] with its quoting undone, so
  // a path can be compared exactly as it was passed in.
  std::vector<std::string> firstTokens;

  std::vector<ZPOperator*> Inputs() {
    std::vector<ZPOperator*> inputs;
    List& list = GetInputs();
    // The list ends in a sentinel node whose ln_Succ is null, so the loop tests the successor and
    // stops before treating the sentinel as a reference. An empty list gives no inputs.
    for (MinNode* n = list.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      inputs.push_back(ZPOperatorReference::FromLink(n)->GetOperator());
    return inputs;
  }

 private:
  std::string word_;
  std::map<ZPOperatorReference*, uint32_t> points_;
  std::unique_ptr<ZPChannelFolder> root_;
};

// Makes RecordingOperators under whatever class ID a test asks for. With fails set the kind is
// registered and can be found, but creating it gives null, which is a different case from a kind
// that isn't registered at all.
class RecordingDesc : public ZPOperatorDesc {
 public:
  RecordingDesc(ZPClassID id, bool fails = false) : id_(id), fails_(fails) {}
  ZPClassID ClassID() const override { return id_; }
  ZPOperator* CreateOperator(ZPCreationContext* context) override {
    return context && !fails_ ? new RecordingOperator(*context, this) : nullptr;
  }

 private:
  ZPClassID id_;
  bool fails_;
};

// Answers the settings dialog: notes the record and optionally changes its type or cancels.
class SettingsSink : public ZPDocumentInfoDialogSink {
 public:
  // The record is copied before the type is changed, so asked shows what the dialog opened with,
  // not what it answered. A type of 0 keeps the type already in the record, and an accept of 0
  // cancels.
  int32_t Answer(ZPDocumentInfo& working, uint32_t dialogFlags) override {
    asked.push_back(working);
    flags = dialogFlags;
    if (type)
      working.type = type;
    return accept;
  }
  std::vector<ZPDocumentInfo> asked;
  uint32_t flags = 0;
  int32_t type = 0;
  int32_t accept = 1;
};

// Stands in for the choice dialog. An answer of 0 cancels and leaves chosen untouched; any other
// value is the id of the choice picked. The request is kept in both cases, so an empty list of
// choices in it means nobody was asked.
class ChoiceSink : public KWChoiceDialogSink {
 public:
  int32_t Answer(const KWChoiceDialogRequest& asked, int32_t& chosen) override {
    request = asked;
    if (answer)
      chosen = answer;
    return answer != 0;
  }
  KWChoiceDialogRequest request;
  int32_t answer = 0;
};

// Answers the file dialog with a fixed list; an empty list counts as cancelling. The list stays in
// place after an answer, so a second dialog gets the same files.
class FileSink : public KWFileDialogSink {
 public:
  int32_t Answer(const KWFileDialogRequest&, KWFileDialogAnswer& answer) override {
    answer.files = files;
    return files.empty() ? 0 : 1;
  }
  std::vector<std::string> files;
};

// The length check keeps the pointer arithmetic inside the string and also refuses a bare ".ai".
// The comparison is case-sensitive, so "x.ai" is accepted and "x.AI" is not.
int32_t AcceptsArt(const char* path) {
  const size_t n = std::strlen(path);
  return n > 3 && std::strcmp(path + n - 3, ".ai") == 0;
}
// Supplies only the test that accepts a file and no way to read one, so an .ai file is recognised
// but yields no footage.
const KWFormatModule kArtModule{0x41525430u, "Illustrator (test)", &AcceptsArt};

// Owns the application and the three sinks. The sinks are installed globally, so the previous ones
// are remembered and put back for whichever test runs next.
class FootageImportTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    previousSettings_ = ZPDocumentInfo::SetDialogSink(&settings_);
    previousChoice_ = SetChoiceDialogSinkKW(&choice_);
    previousFiles_ = SetFileDialogSinkKW(&files_);
  }
  // Undoes SetUp in reverse. The sinks are members of this fixture and must be unhooked before it
  // goes, and the application is destroyed before the base fixture takes down what it set up.
  void TearDown() override {
    SetFileDialogSinkKW(previousFiles_);
    SetChoiceDialogSinkKW(previousChoice_);
    ZPDocumentInfo::SetDialogSink(previousSettings_);
    app_.reset();
    HostAppTest::TearDown();
  }

  // Hands the descriptor over to the application's manager, so it must be registered again for
  // each test. With fails set, the kind is there but makes nothing.
  void Register(ZPClassID id, bool fails = false) {
    app_->GetDescriptorManager()->AddDescriptor(std::make_unique<RecordingDesc>(id, fails));
  }
  void RegisterAll() {
    for (ZPClassID id : {kFootage, kComposite, kPaint, kEdit, kLayer3, kLayer4})
      Register(id);
  }

  // Collects the operators of one kind in the order of the workspace's list, or none without a
  // workspace. The static_cast is valid only because kinds with these IDs come from RecordingDesc;
  // asking for an ID registered any other way would break it.
  std::vector<RecordingOperator*> Operators(ZPClassID id) const {
    std::vector<RecordingOperator*> found;
    ZPWorkspace* workspace = app_->GetCurrentWorkspace();
    if (!workspace)
      return found;
    List& list = workspace->GetOperatorList();
    for (MinNode* n = list.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ) {
      ZPOperator* op = static_cast<ZPOperatorLink*>(n)->op;
      if (op && op->GetOperatorDesc() && op->GetOperatorDesc()->ClassID() == id)
        found.push_back(static_cast<RecordingOperator*>(op));
    }
    return found;
  }
  // Gives 0 without a workspace as well as for an empty one, so tests that care about the
  // difference check GetCurrentWorkspace too.
  int32_t OperatorCount() const {
    ZPWorkspace* workspace = app_->GetCurrentWorkspace();
    return workspace ? List_Entries(&workspace->GetOperatorList()) : 0;
  }
  // Every operator of the workspace is used somewhere: from the root or by another.
  bool EveryOperatorReferenced() const {
    ZPWorkspace* workspace = app_->GetCurrentWorkspace();
    List& list = workspace->GetOperatorList();
    for (MinNode* n = list.lh_Head.ln_Succ; n && n->ln_Succ; n = n->ln_Succ)
      if (static_cast<ZPOperatorLink*>(n)->op->GetReferenceCount() == 0)
        return false;
    return true;
  }
  // An operator counts as a root when at least one of its references has no parent; it may be used
  // by other operators as well.
  static bool IsRoot(ZPOperator* op) {
    List& refs = op->GetReferences();
    for (MinNode* n = refs.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      if (!ZPOperatorReference::FromLink(n)->GetParent())
        return true;
    return false;
  }
  // An empty string means there is no undo entry, so comparing with a name fails cleanly instead
  // of reading through null.
  std::string LastUndoName() const {
    ZPUndoEntry* entry = app_->GetUndoManager()->GetLastEntry();
    return entry ? entry->GetName() : "";
  }

  std::unique_ptr<ZPHostApp> app_;
  SettingsSink settings_;
  ChoiceSink choice_;
  FileSink files_;

 private:
  ZPDocumentInfoDialogSink* previousSettings_ = nullptr;
  KWChoiceDialogSink* previousChoice_ = nullptr;
  KWFileDialogSink* previousFiles_ = nullptr;
};

using Lines = std::vector<std::string>;

// What a solid receives under the default settings: the 720 by 486 size, black with an alpha of 1,
// 29.97 frames per second for 30 frames, and the pixel aspect of 0.9. The same numbers are checked
// on the dialog's record in the first test.
const Lines kSolidLines = {
    "SolidLayer 720 486 0.000000 0.000000 0.000000 1.000000 1",
    "SetSequenceInfo 29.970000 0 30",
    "ResetChannel ~14 0.900000 off",
    "ResetChannel ~8 1 off",
};

TEST_F(FootageImportTest, NewWithDefaultSettingsWritesEachTypesCommands) {
  RegisterAll();
  struct Case {
    int32_t type;
    ZPClassID made;
    Lines lines;
    bool overSolid;
  };
  const Case cases[] = {
      {1, kComposite,
       {"SetOperatorName \"Composition - Untitled\"",
        "CompositionSettingsExt 720 486 1 0.90000000 29.970000 30 1",
        "ResetChannel ~399999999/~7/~1 0.0000 off", "ResetChannel ~399999999/~7/~2 0.0000 off",
        "ResetChannel ~399999999/~7/~3 0.0000 off", "ResetChannel ~399999999/~9/~11 1 off",
        "NewLight 0", "SetName \"Light 1\"", "ResetChannel ~1/~1 180.0 on",
        "ResetChannel ~1/~2 120.0 on", "ResetChannel ~1/~3 -250.0 on"},
       false},
      {2, kPaint,
       {"PaintSettings 720 486 0.900000 29.970000 30 \"Untitled\"",
        "SetOperatorName \"Paint Layer - Untitled\""},
       true},
      {3, kLayer3,
       {"PaintSettings 720 486 0.900000 29.970000 30 \"Untitled\"",
        "SetOperatorName \"Layer - Untitled\""},
       true},
      {4, kLayer4, {"SetOperatorName \"Layer - Untitled\""}, true},
      {5, kEdit,
       {"SetOperatorName \"Edit - Untitled\"",
        "SetEditSettings 720 486 1 0.90000000 29.970000 30 1 0.000000 0.000000 0.000000 1"},
       false},
  };
  // Each round starts without a workspace, so nothing made for one type can turn up in the next.
  // The sink changes the type in the record, which is how one New call covers all five cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    app_->DeleteCurrentWorkspace();
    settings_.type = c.type;
    ZPOperator* op = app_->New(nullptr, nullptr, 1, 0);
    ASSERT_NE(op, nullptr);
    auto* made = static_cast<RecordingOperator*>(op);
    EXPECT_TRUE(op->GetOperatorDesc()->ClassID() == c.made);
    EXPECT_EQ(made->lines, c.lines);
    EXPECT_TRUE(IsRoot(op));
    // Types 2, 3 and 4 work on top of something, so New first makes a solid from the footage kind
    // and connects it as their only input. Types 1 and 5 start empty.
    if (c.overSolid) {
      ASSERT_EQ(made->Inputs().size(), 1u);
      EXPECT_EQ(static_cast<RecordingOperator*>(made->Inputs()[0])->lines, kSolidLines);
    } else {
      EXPECT_TRUE(made->Inputs().empty());
    }
  }

  // The record the dialog opened on: the stored defaults.
  const ZPDocumentInfo& asked = settings_.asked.front();
  // The front record is the one from the first round, taken before any accepted answer could have
  // changed the stored settings.
  EXPECT_EQ(settings_.flags, 24u);
  EXPECT_EQ(asked.width, 720);
  EXPECT_EQ(asked.height, 486);
  EXPECT_EQ(asked.duration, 30);
  EXPECT_DOUBLE_EQ(asked.frameRate, 29.97);
  EXPECT_DOUBLE_EQ(asked.pixelAspect, 0.9);
  EXPECT_EQ(asked.flags, ZPDocumentInfo::k3D | ZPDocumentInfo::kAutoAdjustDuration);
  EXPECT_EQ(asked.preset, 11u);
  EXPECT_DOUBLE_EQ(asked.background.red, 0.0);
  EXPECT_DOUBLE_EQ(asked.background.alpha, 1.0);
  EXPECT_STREQ(asked.name, "Untitled");
}

TEST_F(FootageImportTest, NewSolidIsTheFootageOperatorItself) {
  // Only the footage kind is registered, so a solid that needed a second operator around it could
  // not be made here.
  Register(kFootage);
  settings_.type = 6;
  auto* op = static_cast<RecordingOperator*>(app_->New(nullptr, nullptr, 1, 1));
  ASSERT_NE(op, nullptr);
  Lines expected = kSolidLines;
  expected.push_back("SetOperatorName \"Solid - Untitled\"");
  EXPECT_EQ(op->lines, expected);
  // The layer set took the accepted type.
  EXPECT_EQ(*app_->GetNewLayerSettings().type, 6u);
}

TEST_F(FootageImportTest, NewStoresTheDialogValuesAndFallsBackToTheCustomPreset) {
  RegisterAll();
  // Cancelling must leave no trace: no operator and no workspace either. The record is noted all
  // the same, which is why the accepted call further down is read with back().
  settings_.accept = 0;
  EXPECT_EQ(app_->New(nullptr, nullptr, 1, 0), nullptr);
  EXPECT_EQ(app_->GetCurrentWorkspace(), nullptr);

  const ZPNewCompositionSettings& set = app_->GetNewOpSettings();
  // A preset name that matches no format opens the dialog on preset 11 and is stored as "Custom"
  // once accepted. The colour 0x00ff8000 splits into red 255, giving 1.0, and green 128, giving
  // 128/255 or about 0.50196; storing it again must give the same integer.
  std::strcpy(set.preset, "No Such Format");
  *set.bgColor = static_cast<KWLONGCOLOR>(0x00ff8000u);
  *set.bgTransparent = 1;
  settings_.accept = 1;
  ZPOperator* op = app_->New(nullptr, nullptr, 1, 0);
  ASSERT_NE(op, nullptr);
  const ZPDocumentInfo& asked = settings_.asked.back();
  EXPECT_EQ(asked.preset, 11u);
  EXPECT_DOUBLE_EQ(asked.background.red, 1.0);
  EXPECT_NEAR(asked.background.green, 128.0 / 255.0, 1e-12);
  EXPECT_EQ(asked.flags & ZPDocumentInfo::kTransparent, ZPDocumentInfo::kTransparent);
  EXPECT_STREQ(set.preset, "Custom");
  EXPECT_EQ(static_cast<uint32_t>(*set.bgColor), 0x00ff8000u);
  const Lines& lines = static_cast<RecordingOperator*>(op)->lines;
  EXPECT_EQ(lines[2], "ResetChannel ~399999999/~7/~1 1.0000 off");
  EXPECT_EQ(lines[3], "ResetChannel ~399999999/~7/~2 0.5020 off");
}

TEST_F(FootageImportTest, NewMakesNothingWhenAKindIsMissingOrFails) {
  ZPDocumentInfo record;
  record.type = 1;
  EXPECT_EQ(app_->New(record, 1), nullptr);
  EXPECT_EQ(app_->GetCurrentWorkspace(), nullptr);

  Register(kFootage);
  record.type = 2;  // no paint kind: refused before the solid is made
  EXPECT_EQ(app_->New(record, 1), nullptr);
  // Holds whether New left an empty workspace or none, since OperatorCount gives 0 for both.
  EXPECT_EQ(OperatorCount(), 0);

  Register(kPaint, true);  // the paint kind fails: the solid goes again
  app_->CreateNewCurrentWorkspace();
  EXPECT_EQ(app_->New(record, 1), nullptr);
  EXPECT_EQ(OperatorCount(), 0);
}

TEST_F(FootageImportTest, TheNewCommandIsOneUndoableCreation) {
  RegisterAll();
  // No type is set on the sink, so the record's own type stands and a composition comes out. The
  // undo name shows that the whole creation is recorded under the command's name.
  app_->New();
  ASSERT_EQ(Operators(kComposite).size(), 1u);
  EXPECT_EQ(LastUndoName(), "New Composition");
}

TEST_F(FootageImportTest, ThreeFilesAsCompositeIn2DShareOneContainer) {
  RegisterAll();
  // In these tests the numbers after the path are the in time, the out time and the frame rate.
  // Times of -1 with a rate of 0 give a plain file, whose operator gets just a Filename line and
  // its name.
  ZPMultiSource source(1, true, 10);
  for (const char* name : {"a.png", "b.png", "c.png"})
    source.add_source((folder_ + "/" + name).c_str(), -1, -1, 0, 0, false);
  app_->Open(&source, kComposite, 1);

  const auto composites = Operators(kComposite);
  const auto footage = Operators(kFootage);
  ASSERT_EQ(composites.size(), 1u);
  ASSERT_EQ(footage.size(), 3u);
  RecordingOperator* composite = composites[0];
  EXPECT_EQ(composite->Inputs().size(), 3u);
  EXPECT_TRUE(IsRoot(composite));
  // The light is set up as for a new composition, but the default background lines are absent, and
  // opening in 2D resets ~399999999/~9/~11 to 0 where a new composition has 1.
  const Lines expected = {"NewLight 0",
                          "SetName \"Light 1\"",
                          "ResetChannel ~1/~1 180.0 on",
                          "ResetChannel ~1/~2 120.0 on",
                          "ResetChannel ~1/~3 -250.0 on",
                          "ResetChannel ~399999999/~9/~11 0 on",
                          "SetCurrentObject 2"};
  EXPECT_EQ(composite->lines, expected);
  for (RecordingOperator* op : footage) {
    // The files hang below the composition and must not be attached to the root as well, or each
    // would also count as a result of its own.
    EXPECT_FALSE(IsRoot(op));
    // Each file's operator is named after it.
    ASSERT_EQ(op->lines.size(), 2u);
    // A search backwards from position 0 can match only at the very start, so this tests for a
    // prefix without scanning the rest of the line.
    EXPECT_EQ(op->lines[0].rfind("Filename \"" + folder_ + "/", 0), 0u) << op->lines[0];
    EXPECT_EQ(op->lines[0].substr(op->lines[0].size() - 4), " 1 0");
    EXPECT_EQ(op->lines[1].rfind("SetOperatorName \"", 0), 0u) << op->lines[1];
  }
  EXPECT_EQ(LastUndoName(), "Open Footage");
}

TEST_F(FootageImportTest, TwoStillsAsPaintGetAPaintOperatorEach) {
  RegisterAll();
  ZPMultiSource source(1, true, 10);
  // A rate of -1 marks a still: its Filename line ends in " 2 0" instead of " 1 0", and two
  // ResetChannel lines come before the name.
  source.add_source((folder_ + "/a.png").c_str(), -1, -1, -1, 0, false);
  source.add_source((folder_ + "/b.png").c_str(), -1, -1, -1, 0, false);
  app_->Open(&source, kPaint, 0);

  // Unlike a composition, which takes all the files as inputs of one operator, paint wraps each
  // file separately, so two files give two roots with one input each.
  const auto paints = Operators(kPaint);
  ASSERT_EQ(paints.size(), 2u);
  for (RecordingOperator* paint : paints) {
    EXPECT_TRUE(IsRoot(paint));
    ASSERT_EQ(paint->Inputs().size(), 1u);
    const Lines& lines = static_cast<RecordingOperator*>(paint->Inputs()[0])->lines;
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 4), " 2 0");
    EXPECT_EQ(lines[1], "ResetChannel ~15 3 off");
    EXPECT_EQ(lines[2], "ResetChannel ~16 1 off");
    EXPECT_EQ(lines[3].rfind("SetOperatorName \"", 0), 0u) << lines[3];
  }
  EXPECT_TRUE(EveryOperatorReferenced());
}

TEST_F(FootageImportTest, SequenceTimesBecomeWholeFrames) {
  Register(kFootage);
  ZPMultiSource source(1, true, 10);
  // At 25 frames per second, 0.4 s is frame 10 and 2.0 s is frame 50. The chosen file's number, 1,
  // is added to both, giving 11 and 51.
  source.add_source((folder_ + "/shot.0001.png").c_str(), 0.4, 2.0, 25.0, 0, false);
  // A zero class ID asks for no operator around the footage, so the footage itself ends up at the
  // root.
  app_->Open(&source, ZPClassID(0u, 0u), 0);
  const auto footage = Operators(kFootage);
  ASSERT_EQ(footage.size(), 1u);
  ASSERT_EQ(footage[0]->lines.size(), 3u);
  // No file of the run is there: frames count from the chosen file's number.
  EXPECT_EQ(footage[0]->lines[1], "SetSequenceInfo 25.000000 11 51");
  EXPECT_EQ(footage[0]->lines[2], "SetOperatorName \"shot.0001.png\"");
  EXPECT_TRUE(IsRoot(footage[0]));
}

// The sequence dialog counts frames from the run's first file, whichever file was chosen; the
// footage operator reads files by number: time 0 is the run's first file, the last frame its
// last one.
TEST_F(FootageImportTest, SequenceRangeStartsAtTheRunsFirstFile) {
  // Each expected range is the run's first number plus seconds times 10. For "late", file 7 is
  // chosen but the run starts at 1, so 0.0 to 1.0 gives 1 to 11, not 7 to 17. For "part", 0.2 to
  // 0.5 gives 3 to 6. Where the whole run is taken, the end is one past its last file: 11 for
  // files 1 to 10, 5 for files 0 to 4.
  Register(kFootage);
  struct Case {
    const char* prefix;
    int first, last;           // numbers of the files in the folder
    const char* chosen;        // the file the user picked
    double in, out;            // what the dialog answered, in seconds at 10 fps
    const char* expected;
  };
  const Case cases[] = {
      {"shot", 1, 10, "shot.0001.png", 0.0, 1.0, "SetSequenceInfo 10.000000 1 11"},
      {"late", 1, 10, "late.0007.png", 0.0, 1.0, "SetSequenceInfo 10.000000 1 11"},
      {"part", 1, 10, "part.0001.png", 0.2, 0.5, "SetSequenceInfo 10.000000 3 6"},
      {"zero", 0, 4, "zero.0000.png", 0.0, 0.5, "SetSequenceInfo 10.000000 0 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    // The files must really exist for the run's first number to be found; their content plays no
    // part. Each case has its own prefix, so the runs stay apart in the shared folder.
    for (int n = c.first; n <= c.last; ++n) {
      char name[64];
      std::snprintf(name, sizeof name, "/%s.%04d.png", c.prefix, n);
      std::ofstream(folder_ + name) << "x";
    }
    ZPMultiSource source(1, true, 10);
    source.add_source((folder_ + "/" + c.chosen).c_str(), c.in, c.out, 10.0, 0, false);
    app_->Open(&source, ZPClassID(0u, 0u), 0);
    const RecordingOperator* made = nullptr;
    // Footage from earlier rounds may still be in the workspace, so this round's operator is found
    // by the chosen file's name in its Filename line.
    for (const RecordingOperator* op : Operators(kFootage))
      if (!op->lines.empty() && op->lines[0].find(c.chosen) != std::string::npos)
        made = op;
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->lines.size(), 3u);
    EXPECT_EQ(made->lines[1], c.expected);
  }
}

TEST_F(FootageImportTest, AnIllustratorFileThatYieldsNothingLeavesTheGoodFileAlone) {
  Register(kFootage);
  RegisterFormatModuleKW(&kArtModule);
  ZPMultiSource source(1, true, 10);
  source.add_source((folder_ + "/good.png").c_str(), -1, -1, 0, 0, false);
  source.add_source((folder_ + "/art.ai").c_str(), -1, -1, 0, 0, false);
  app_->Open(&source, ZPClassID(0u, 0u), 0);
  // Unregistered before the first ASSERT, because a failing ASSERT leaves the test at once and the
  // module would stay registered for the tests after it.
  UnregisterFormatModuleKW(&kArtModule);

  ASSERT_NE(app_->GetCurrentWorkspace(), nullptr);
  const auto footage = Operators(kFootage);
  ASSERT_EQ(footage.size(), 1u);
  EXPECT_EQ(footage[0]->firstTokens[0], folder_ + "/good.png");
  // The footage of good.png is the only operator of any kind, so nothing half-made for art.ai is
  // left in the workspace.
  EXPECT_EQ(OperatorCount(), 1);
  EXPECT_TRUE(EveryOperatorReferenced());
}

TEST_F(FootageImportTest, AFileNameWithAQuoteAndALineBreakStaysOneToken) {
  Register(kFootage);
  // If the quote or the line break ended the token early, the rest of the name could be read as a
  // command of its own, here RemoveAll. The path has to come back from the reader byte for byte.
  const std::string path = folder_ + "/say \"hi\"\nRemoveAll *.png";
  ZPMultiSource source(1, true, 10);
  source.add_source(path.c_str(), -1, -1, 0, 0, false);
  app_->Open(&source, ZPClassID(0u, 0u), 0);
  const auto footage = Operators(kFootage);
  ASSERT_EQ(footage.size(), 1u);
  // The name it is given after the file stays one token too.
  ASSERT_EQ(footage[0]->lines.size(), 2u);
  EXPECT_EQ(footage[0]->firstTokens[0], path);
  EXPECT_EQ(footage[0]->firstTokens[1], "say \"hi\"\nRemoveAll *.png");
}

TEST_F(FootageImportTest, OpenMakesNothingWithoutTheFootageKind) {
  // The composition kind alone is not enough: each file needs a footage operator first. Open has
  // to find that out before it creates a workspace.
  Register(kComposite);
  ZPMultiSource source(1, true, 10);
  source.add_source((folder_ + "/a.png").c_str(), -1, -1, 0, 0, false);
  app_->Open(&source, kComposite, 0);
  EXPECT_EQ(app_->GetCurrentWorkspace(), nullptr);
}

TEST_F(FootageImportTest, WaitingFootageOpensAsTheStoredChoiceForSeveralFiles) {
  RegisterAll();
  // The preference holds a class ID as two halves, and both must be written for it to name a kind.
  ZPPreferenceManager* preferences = app_->GetPreferenceManager();
  *preferences->OpenMultiWithPartA = kPaint.PartA();
  *preferences->OpenMultiWithPartB = kPaint.PartB();
  ZPMultiSource source(4, false, 10);
  source.add_source((folder_ + "/a.png").c_str(), -1, -1, 0, 0, false);
  source.add_source((folder_ + "/b.png").c_str(), -1, -1, 0, 0, false);
  // No kind is passed here, so with two files Open takes the stored one for several files. Paint
  // makes one operator per file, hence two.
  app_->Open(&source);
  EXPECT_EQ(Operators(kPaint).size(), 2u);
  EXPECT_TRUE(choice_.request.choices.empty());  // nobody was asked
}

TEST_F(FootageImportTest, TheOpenCommandAsksHowAndRemembersTheChoice) {
  RegisterAll();
  ZPPreferenceManager* preferences = app_->GetPreferenceManager();
  *preferences->OpenWithPartA = kComposite.PartA();
  *preferences->OpenWithPartB = kComposite.PartB();
  *preferences->OpenIn2D = 1;
  // The sinks play the user: the file dialog returns one file, then the choice dialog picks 110,
  // which is Paint.
  files_.files = {folder_ + "/one.png"};
  choice_.answer = 110;
  EXPECT_EQ(app_->OnFileOpen(0), 1);

  const KWChoiceDialogRequest& asked = choice_.request;
  EXPECT_EQ(asked.title, "Open Footage As");
  EXPECT_EQ(asked.okText, "OK");
  EXPECT_EQ(asked.cancelText, "Cancel");
  // The dialog starts on the stored choice: composition with the 2D flag set is entry 108.
  EXPECT_EQ(asked.initial, 108);
  std::vector<int32_t> ids;
  for (const KWChoice& c : asked.choices)
    ids.push_back(c.id);
  // Choices 111 and 112 name kinds no registered descriptor provides: they are not offered.
  EXPECT_EQ(ids, (std::vector<int32_t>{113, 108, 109, 110, 114}));
  EXPECT_EQ(asked.choices[3].label, "Paint");
  // Picking Paint overwrites both halves of the stored kind and clears the 2D flag that was set
  // above.
  EXPECT_EQ(*preferences->OpenWithPartA, kPaint.PartA());
  EXPECT_EQ(*preferences->OpenWithPartB, kPaint.PartB());
  EXPECT_EQ(*preferences->OpenIn2D, 0);
  EXPECT_EQ(Operators(kPaint).size(), 1u);

  // A cancelled choice opens nothing more.
  choice_.answer = 0;
  // The file sink still returns one.png, so this call gets past the file dialog and is stopped
  // only by the cancelled choice. The footage count stays at the 1 from the first opening.
  app_->Open();
  EXPECT_EQ(Operators(kFootage).size(), 1u);
}

}  // namespace

namespace {

TEST_F(FootageImportTest, FootageFromTheCommandLineIsImportedOnTheStartupTick) {
  Register(kFootage);
  // Parsing only puts the file aside as waiting footage; nothing is created until the application
  // handles ticks.
  ASSERT_EQ(ParseCommandLineZP(std::vector<std::string>{folder_ + "/clip.png"}), 1);
  KWEvent tick;
  tick.type = kKWEventTick;
  // The import happens somewhere within these four ticks. Further ticks must not import the file
  // again, which the count of one operator below confirms.
  for (int i = 0; i < 4; ++i)
    app_->TickHandler(&tick);
  // The waiting footage is reached through a free function and not through the application, so it
  // has to be cleared once imported or a later test could pick it up.
  EXPECT_EQ(GetWaitingFootageZP(), nullptr);
  const auto footage = Operators(kFootage);
  ASSERT_EQ(footage.size(), 1u);
  EXPECT_EQ(footage[0]->firstTokens[0], folder_ + "/clip.png");
}

}  // namespace
