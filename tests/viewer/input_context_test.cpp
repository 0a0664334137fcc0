// Input contexts: inserting operators from the menus (the merged light kind's set-up, the undo
// step, the workspace list's reveal), extensions on the selection, and the focus frame drawn
// on panes, plain gadgets and palettes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel_folder.h"
#include "core/descriptor_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/chunk_reader.h"
#include "document/creation_context.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "document/script_manager.h"
#include "document/token_command.h"
#include "document/workspace.h"
#include "palettes/workspace_list_palette.h"
#include "platform/kw/env.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/document/operator_creation_kinds.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/picture_compare.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"
#include "timeline/input_context_ext.h"
#include "viewer/input_context.h"
#include "viewer/view_manager.h"
#include "viewer/view_pane.h"

namespace {

// The commands of the merged light kind, as its plug-in would name them.
constexpr const char* kLightWords[] = {"NewLight", "SetName", "ResetChannel", "SetCurrentObject"};
// The kind's tokens follow the host's without a gap, so a token minus this value is the word's
// index in kLightWords: "SetName", at index 1, gets kFirstLightToken + 1.
constexpr uint32_t kFirstLightToken = kTokLastHost + 1;

// The merged light kind: records each of its own command lines as it runs, the name of
// "SetName" as the reader decodes it.
class LightOperator : public KindOperator {
 public:
  LightOperator(ZPCreationContext& context, ZPOperatorDesc* desc, std::vector<std::string>* lines)
      : KindOperator(context, desc), lines_(lines) {}

  // Compares the whole word, case included. A word outside the table answers 0, which tells the
  // caller that this kind does not know it.
  uint32_t StringToToken(const char* word) override {
    for (size_t i = 0; i < std::size(kLightWords); ++i)
      if (std::strcmp(word, kLightWords[i]) == 0)
        return kFirstLightToken + static_cast<uint32_t>(i);
    return 0;
  }
  // The token has to be one that StringToToken handed out, because the subtraction indexes
  // kLightWords without a range check.
  void ExecuteCommand(uint32_t token, ZPChunkReader* reader) override {
    std::string line = kLightWords[token - kFirstLightToken];
    if (std::strcmp(line.c_str(), "SetName") == 0) {
      // The name is read first so that the rest of the line starts behind it. The angle brackets
      // show where the reader ended the word: a name split at a blank or a quote would leave its
      // tail after the ">".
      std::string name;
      reader->NextString(name);
      line += " <" + name + ">";
    }
    // A blank and the arguments are added only when something is left on the line, so "SetName"
    // with its name taken is recorded without a trailing blank.
    char rest[256] = {};
    if (reader->GetRestOfLine(rest, sizeof rest)) {
      line += ' ';
      line += rest;
    }
    lines_->push_back(line);
  }
  using ZPOperator::ExecuteCommand;

 private:
  // Not owned: this is the descriptor's list, so the descriptor has to outlive the operators it
  // makes.
  std::vector<std::string>* lines_;
};

// Descriptor for LightOperator that can be registered under either merge class. All operators it
// makes write into its one list, so a test can read the lines without holding the operator.
class LightDesc : public CreationKindDesc {
 public:
  explicit LightDesc(ZPClassID id) : CreationKindDesc(id, true) {}
  ZPOperator* CreateOperator(ZPCreationContext* context) override {
    // Counted before the context is looked at, so a call with a null context counts as well
    // although it makes nothing.
    ++creations;
    return context ? new LightOperator(*context, this, &lines) : nullptr;
  }
  std::vector<std::string> lines;
};

// An extension that records the operators it is applied to; its descriptor makes nothing on
// the calls listed in `failing`.
class RecordingExt : public ZPInputContextExt {
 public:
  explicit RecordingExt(std::vector<ZPOperator*>* applied) : applied_(applied) {}
  void Apply(ZPOperator* op) override { applied_->push_back(op); }

 private:
  // Points into the descriptor, so the record stays readable after the extension itself is gone.
  std::vector<ZPOperator*>* applied_;
};

class RecordingExtDesc : public ZPInputContextExtDesc {
 public:
  ZPClassID ClassID() const override { return ZPClassID("Record", "InputContextTestExt"); }
  ZPInputContextExt* CreateExtension() override {
    // The number is taken before the failing check, so calls are numbered from 0 and failed ones
    // use up a number too. With failing = {0} and two operators, the first gets no extension, the
    // second does, and calls ends at 2.
    const int32_t call = calls++;
    for (int32_t f : failing)
      if (f == call)
        return nullptr;
    return new RecordingExt(&applied);
  }
  int32_t calls = 0;
  std::vector<int32_t> failing;
  std::vector<ZPOperator*> applied;
};

// Locale string `id` set for a test and put back afterwards.
class StringScope {
 public:
  // The old text is copied before Set replaces it. before_ stays empty when the id had no string,
  // which the destructor needs to tell apart from an id that had one.
  StringScope(int32_t id, const char* text) : id_(id) {
    if (const char* before = GetStringKW(id))
      before_ = before;
    Set(text);
  }
  ~StringScope() {
    // An id that had no string before is not removed again; it is left with an empty text.
    if (before_)
      Set(before_->c_str());
    else
      Set("");
  }

 private:
  // Writes the text as one line of a string table and has it parsed like a loaded one. An asterisk
  // goes before each quote or asterisk, so Key "A" light under id 6093 becomes 6093 "Key *"A*"
  // light" and the inner quotes do not end the entry.
  void Set(const char* text) {
    std::string entry = std::to_string(id_) + " \"";
    for (const char* c = text; *c; ++c) {
      if (*c == '"' || *c == '*')
        entry += '*';
      entry += *c;
    }
    entry += "\"\n";
    ParseStringTableKW(entry.data(), entry.size(), "test");
  }

  int32_t id_;
  std::optional<std::string> before_;
};

// Sets the environment's window colour for the life of the object. The exchange stores the new
// colour and hands back the old one in a single step, and the destructor puts that one back.
class WindowColorScope {
 public:
  explicit WindowColorScope(uint32_t colour) : before_(GetEnvKW().windowColor.exchange(colour)) {}
  ~WindowColorScope() { GetEnvKW().windowColor.store(before_); }

 private:
  uint32_t before_;
};

// Fixture with a running host application and one current workspace. Tests build operators,
// gadgets and panes through its helpers, and TearDown takes everything apart in an order that
// keeps palettes alive for as long as panes can use them.
class InputContextTest : public HostAppTest {
 protected:
  void SetUp() override {
    HostAppTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so it has to be asked for
    // here before the application is built on a broken set-up.
    if (HasFatalFailure())
      return;
    // Installed before the application is made, so that its start already runs on the test
    // display; TearDown puts the previous hooks back after the last palette is closed.
    previousHooks_ = InstallTestDisplayHooks();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 1, 1, 0);
    ASSERT_NE(app_->CreateNewCurrentWorkspace(), nullptr);
    app_->GetScriptManager()->SetScramble(0);
    app_->GetScriptManager()->SetSuppressMessages(1);
    views_ = app_->GetViewManager();
    manager_ = app_->GetOperatorManager();
    undo_ = app_->GetUndoManager();
    ASSERT_NE(views_->GetWorkspaceListPalette(), nullptr);
  }
  void TearDown() override {
    // views_ is null when a test has already dropped the application itself, and then there is no
    // context left to clear.
    if (views_)
      views_->SetInputContext(nullptr, nullptr, nullptr);
    // The application goes before the palettes because its view manager owns panes that sit on
    // gadgets of those palettes.
    app_.reset();
    for (KWPalette* palette : palettes_)
      ClosePaletteKW(palette);
    SetDisplayHooksKW(&previousHooks_);
    HostAppTest::TearDown();
  }

  template <typename Desc>
  Desc* Register(std::unique_ptr<Desc> desc) {
    // The descriptor manager takes ownership. The pointer handed back keeps the concrete type, so
    // tests can read counters and lines, and it is good only as long as the application lives.
    return static_cast<Desc*>(app_->GetDescriptorManager()->AddDescriptor(std::move(desc)));
  }
  // A (made first) feeding B, B the one root.
  std::pair<ZPOperator*, ZPOperator*> MakeChain() {
    CreationKindDesc* source = Register(std::make_unique<CreationKindDesc>("Source"));
    ZPCreationContext first(nullptr);
    ZPOperator* a = source->CreateOperator(&first);
    // A second context is needed because A has to be the selection that B is created on, which is
    // what makes A its input.
    ZPCreationContext second(nullptr);
    second.AddSelectedOperator(a);
    ZPOperator* b = source->CreateOperator(&second);
    // The reference with no operator given puts B in the workspace's root list. A gets none, so
    // Roots() answers B alone.
    b->AddReference(nullptr, 0, nullptr);
    return {a, b};
  }
  std::vector<ZPOperator*> Roots() {
    std::vector<ZPOperator*> roots;
    List& list = CurrentWorkspaceZP()->GetRootList();
    // The list ends in a sentinel node whose ln_Succ is null, so the walk stops before that node
    // and an empty list gives an empty vector.
    for (MinNode* n = list.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      roots.push_back(ZPOperatorReference::FromLink(n)->GetOperator());
    return roots;
  }
  // Walks the inputs the same way as Roots() and keeps their order, which the merge test relies on
  // when it expects {a, b}.
  static std::vector<ZPOperator*> InputsOf(ZPOperator* op) {
    std::vector<ZPOperator*> inputs;
    for (MinNode* n = op->GetInputs().lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ)
      inputs.push_back(ZPOperatorReference::FromLink(n)->GetOperator());
    return inputs;
  }

  // A gadget of `width` × `height` in a palette of its own.
  KWItem* MakeGadget(int32_t width, int32_t height) {
    KWPalette* palette = InitPaletteKW("Panel", nullptr);
    KWItem* gadget = palette->AddGadget(7, "panel", 0, 0, 0, width, height);
    EndPaletteKW(0, nullptr, nullptr);
    // Kept so that TearDown can close the palette; the gadget belongs to it and must not be used
    // after that.
    palettes_.push_back(palette);
    return gadget;
  }
  // A pane with a view on a new gadget.
  ZPViewPane* MakePane(int32_t index, int32_t width, int32_t height) {
    KWRectT<int32_t> rect{0, 0, width, height};
    ZPViewPane* pane =
        views_->AddPane(std::make_unique<ZPViewPane>(MakeGadget(width, height), index, 0, &rect));
    // No pointer is kept here: the view is tied to the pane given to it, and tests get it back
    // through GetView().
    new PlainView(pane);
    return pane;
  }
  static void Fill(KWItem* item, uint32_t colour) {
    KWCDrawInfo* info = DrawBeginKW(item);
    // A failure here leaves only Fill, not the calling test, which then goes on to its own pixel
    // checks.
    ASSERT_NE(info, nullptr);
    info->FillRect(0, 0, item->width, item->height, colour);
    DrawEndKW(info);
  }
  static uint32_t Pixel(const KWItem* item, int32_t x, int32_t y) {
    // Reads the gadget's own bitmap, so a check sees exactly what Fill and Hilite drew into it.
    return GetNativePixelKW(item->bitmap, x, y);
  }

  std::unique_ptr<ZPHostApp> app_;
  // This and the next two pointers belong to app_ and dangle once it is reset; a test that resets
  // it early also has to null views_ for TearDown.
  ZPViewManager* views_ = nullptr;
  ZPOperatorManager* manager_ = nullptr;
  ZPUndoManager* undo_ = nullptr;
  std::vector<KWPalette*> palettes_;
  KWDisplayHooks previousHooks_{};
};

TEST_F(InputContextTest, OrdinaryKindOverAChainIsOneUndoStepAndAnswersTheFirstOperator) {
  CreationKindDesc* desc = Register(std::make_unique<CreationKindDesc>("Blur"));
  auto [a, b] = MakeChain();
  SelectionContext context;
  context.operators = {a, b};
  // New operators take consecutive IDs from here on, so the one put after A is found under id and
  // the one after B under id + 1.
  const uint32_t id = manager_->GetNextUniqueID();

  ZPRouteDesc* route = context.AddOperator(desc, 1);

  ZPOperator* afterA = manager_->FindOperatorByIDWithoutOffset(id);
  ZPOperator* afterB = manager_->FindOperatorByIDWithoutOffset(id + 1);
  ASSERT_NE(afterA, nullptr);
  ASSERT_NE(afterB, nullptr);
  // The chain A, B has become A, afterA, B, afterB: each new operator takes over the outputs of
  // the one it follows, including B's place as the root.
  EXPECT_EQ(InputsOf(b), std::vector<ZPOperator*>{afterA});
  EXPECT_EQ(InputsOf(afterB), std::vector<ZPOperator*>{b});
  EXPECT_EQ(Roots(), std::vector<ZPOperator*>{afterB});
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->GetOperator(), afterA);
  // With 1 as the second argument the route is handed to the caller, who has to delete it.
  ZPRouteDesc::DeleteThis(route);

  // One step takes both back out.
  ASSERT_EQ(undo_->GetUndoList().Entries(), 1);
  EXPECT_STREQ(undo_->GetLastEntry()->GetName(), "Add Operator");
  undo_->Undo();
  EXPECT_EQ(manager_->FindOperatorByIDWithoutOffset(id), nullptr);
  EXPECT_EQ(manager_->FindOperatorByIDWithoutOffset(id + 1), nullptr);
  EXPECT_EQ(InputsOf(b), std::vector<ZPOperator*>{a});
  EXPECT_EQ(Roots(), std::vector<ZPOperator*>{b});
}

TEST_F(InputContextTest, OnlyAMadeOrdinaryKindAnswersARoute) {
  CreationKindDesc* blur = Register(std::make_unique<CreationKindDesc>("Blur"));
  CreationKindDesc* broken = Register(std::make_unique<CreationKindDesc>("Broken", false));
  CreationKindDesc* merge =
      Register(std::make_unique<CreationKindDesc>(ZPInputContext::kMergeCollectClass, true));
  SelectionContext context;
  // A route not kept is given back.
  EXPECT_EQ(context.AddOperator(blur, 0), nullptr);
  // Nothing made, and a merge, make no route.
  EXPECT_EQ(context.AddOperator(broken, 0), nullptr);
  EXPECT_EQ(context.AddOperator(merge, 1), nullptr);
  EXPECT_EQ(context.AddOperator(nullptr, 1), nullptr);
  // Four calls leave two steps, one for the ordinary operator and one for the merge; the failed
  // creation and the null descriptor leave none.
  EXPECT_EQ(undo_->GetUndoList().Entries(), 2);
}

TEST_F(InputContextTest, MergedLightOverAChainMovesOnlyBsOutputsAndSetsUpItsLight) {
  // The light's name comes from this locale string. The quotes in it test that the name is still
  // read as a single word after being written into a command line.
  StringScope name(6093, "Key \"A\" light");
  LightDesc* desc = Register(std::make_unique<LightDesc>(ZPInputContext::kMergeLightClass));
  auto [a, b] = MakeChain();
  SelectionContext context;
  context.operators = {a, b};
  const uint32_t id = manager_->GetNextUniqueID();

  EXPECT_EQ(context.AddOperator(desc, 1), nullptr);

  ZPOperator* light = manager_->FindOperatorByIDWithoutOffset(id);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(desc->creations, 1);
  // One light takes both selected operators as inputs, in selection order. B keeps A as its input,
  // unlike with an ordinary kind, where a new operator would have come between them.
  EXPECT_EQ(InputsOf(light), (std::vector<ZPOperator*>{a, b}));
  EXPECT_EQ(InputsOf(b), std::vector<ZPOperator*>{a});
  EXPECT_EQ(Roots(), std::vector<ZPOperator*>{light});
  // The lines reached the light (it was made current), in order; the quoted name stays one
  // word, quotes and all.
  const std::vector<std::string> expected = {
      "NewLight 0",
      "SetName <Key \"A\" light>",
      "ResetChannel ~1/~1 180.0 on",
      "ResetChannel ~1/~2 120.0 on",
      "ResetChannel ~1/~3 -250.0 on",
      "SetCurrentObject 2",
  };
  // Each entry stands for one ExecuteCommand call, built as word, blank and arguments, so a
  // missing, extra or swapped line fails the comparison.
  EXPECT_EQ(desc->lines, expected);

  // The creation and the six command lines together count as one step.
  ASSERT_EQ(undo_->GetUndoList().Entries(), 1);
  undo_->Undo();
  EXPECT_EQ(manager_->FindOperatorByIDWithoutOffset(id), nullptr);
  EXPECT_EQ(Roots(), std::vector<ZPOperator*>{b});
  EXPECT_EQ(InputsOf(b), std::vector<ZPOperator*>{a});
}

TEST_F(InputContextTest, TheOtherMergeKindRunsNoLines) {
  // The same descriptor under the other class ID: it would know and record the words if they were
  // run, so an empty list shows that the class ID decides about the set-up.
  LightDesc* desc = Register(std::make_unique<LightDesc>(ZPInputContext::kMergeCollectClass));
  SelectionContext context;
  context.AddOperator(desc, 0);
  EXPECT_EQ(desc->creations, 1);
  EXPECT_TRUE(desc->lines.empty());
}

TEST_F(InputContextTest, ExtensionsRunOnTheOperatorsElseOnTheReferencesSources) {
  auto [a, b] = MakeChain();
  // The link through which B uses A, so its source is A; the reference below is B's root entry,
  // whose source is B. Together they give {a, b} although no operator is selected.
  ZPOperatorReference* use = ZPOperatorReference::FromLink(b->GetInputs().lh_Head.ln_Succ);
  ZPOperatorReference* root = ZPOperatorReference::FromLink(b->GetReferences().lh_Head.ln_Succ);
  RecordingExtDesc desc;
  SelectionContext context;
  context.references = {use, root};
  context.ExecuteExtension(&desc);
  EXPECT_EQ(desc.applied, (std::vector<ZPOperator*>{a, b}));

  // Selected operators win over references; an extension not made skips its operator only.
  desc.applied.clear();
  // The numbers in failing count from calls, so it has to restart at 0. Call 0 is then for B and
  // makes nothing, and call 1 is for A.
  desc.calls = 0;
  desc.failing = {0};
  context.operators = {b, a};
  context.ExecuteExtension(&desc);
  EXPECT_EQ(desc.applied, std::vector<ZPOperator*>{a});
  EXPECT_EQ(desc.calls, 2);

  context.ExecuteExtension(nullptr);
  // A null descriptor changes nothing, and the count stays at 2.
  EXPECT_EQ(desc.calls, 2);
  EXPECT_TRUE(undo_->GetUndoList().IsEmpty());
}

// An operator with a root folder of its own, whose name the test extension marks.
class NamedOperator : public TestOperatorBase {
 public:
  NamedOperator(uint32_t id, const char* name) : TestOperatorBase(id), root(nullptr, name, 0) {
    // The folder is a member and is constructed after the base class, so it can be tied to the
    // operator only here in the body.
    root.SetOperator(this);
    SetRootChannel(&root);
  }
  const char* Name() const { return static_cast<const ChannelHeader&>(root).GetName(); }

  ZPChannelFolder root;
};

// The "Tag Operators" module of the test application folder registers its extension at the
// plug-in scan; the view manager's extension command runs it on every operator the current
// context has selected, and without a current context on none.
TEST_F(InputContextTest, APluginsExtensionRunsThroughTheExtensionCommand) {
  constexpr uint32_t kCmdExtension = 73;
  const std::string appFolder = GetEnvKW().appFolder;
  // The folder is switched just for the plug-in scan and put back at once, since the environment
  // is shared by everything that runs afterwards.
  GetEnvKW().appFolder = VANDREL_CONTEXT_EXT_TEST_APP;
  app_->GetDescriptorManager()->LoadPlugins(nullptr);
  GetEnvKW().appFolder = appFolder;
  // The cast relies on the superclass given to the lookup: a descriptor found under it is an
  // extension descriptor.
  auto* desc = static_cast<ZPInputContextExtDesc*>(app_->GetDescriptorManager()->FindDescriptor(
      kSuperClassInputContextExtDesc, ZPClassID("Tag Operators", "Vandrel Tests")));
  ASSERT_NE(desc, nullptr);
  ASSERT_NE(desc->GetMenuText(), nullptr);
  EXPECT_STREQ(desc->GetMenuText(), "Tag Operators");

  NamedOperator a(901, "A");
  // Left out of the selection on purpose, to show that the command does not touch operators merely
  // because they exist.
  NamedOperator b(902, "B");
  NamedOperator c(903, "C");
  SelectionContext context;
  context.operators = {&a, &c};
  views_->SetInputContext(&context, nullptr, nullptr);
  views_->ActionFunc(kCmdExtension, desc);
  EXPECT_STREQ(a.Name(), "A (tagged)");
  EXPECT_STREQ(b.Name(), "B");
  EXPECT_STREQ(c.Name(), "C (tagged)");

  views_->SetInputContext(nullptr, nullptr, nullptr);
  // The same command again without a context: a name that stays as it was shows that the earlier
  // selection is not remembered.
  views_->ActionFunc(kCmdExtension, desc);
  EXPECT_STREQ(a.Name(), "A (tagged)");
}

TEST_F(InputContextTest, ActiveOnlyAsTheViewManagersCurrentContext) {
  SelectionContext context;
  EXPECT_EQ(context.IsActive(), 0);
  views_->SetInputContext(&context, nullptr, nullptr);
  EXPECT_EQ(context.IsActive(), 1);
  SelectionContext other;
  views_->SetInputContext(&other, nullptr, nullptr);
  EXPECT_EQ(context.IsActive(), 0);
  EXPECT_EQ(other.IsActive(), 1);

  // Without a view manager no context is active, and none draws on a pane as current.
  KWItem* gadget = MakeGadget(8, 6);
  // Built directly instead of through AddPane, so it survives the reset of the application and the
  // gadget still has a pane when no view manager is left.
  ZPViewPane loose(gadget, 3, 0, nullptr);
  app_.reset();
  views_ = nullptr;
  ASSERT_EQ(ViewManagerZP(), nullptr);
  EXPECT_EQ(other.IsActive(), 0);
  Fill(gadget, 0x336699);
  other.Hilite(nullptr, gadget, 1);
  // Active was asked for, yet the frame has the window background's colour: without a view manager
  // no pane can be the current one.
  EXPECT_EQ(Pixel(gadget, 0, 0), GetStylePenKW(kKWPenWindowBackground));
}

TEST_F(InputContextTest, FramePensFollowTheItemAndTheScheme) {
  ZPViewPane* pane = MakePane(0, 10, 8);
  views_->ActivateView(pane->GetView(), 0, 0, false, false);
  // The cases below depend on this, because the double frame is drawn only on the current pane.
  ASSERT_EQ(views_->GetCurrentPane(), pane);
  KWItem* plain = MakeGadget(10, 8);
  const uint32_t back = 0x336699;
  // outer is the colour expected on the outermost ring of pixels, inner the one on the ring just
  // inside it.
  struct Case {
    KWItem* item;
    int32_t active;
    uint32_t windowColor;
    uint32_t outer;
    uint32_t inner;
  };
  // A plain gadget gets a single ring, so its inner colour stays the fill; a pane gets two. On the
  // active pane the window colour decides: white for 0x404040, the dark text pen for 0xC0C0C0. The
  // pens are read here once, before the loop changes the window colour.
  const Case cases[] = {
      {plain, 1, 0x404040, GetStylePenKW(kKWPenHilight), back},
      {plain, 0, 0x404040, GetStylePenKW(kKWPenWindowBackground), back},
      {pane->Gadget(), 1, 0x404040, 0xFFFFFF, 0xFFFFFF},
      {pane->Gadget(), 1, 0xC0C0C0, GetStylePenKW(kKWPenDarkText),
       GetStylePenKW(kKWPenDarkText)},
      // The current pane loses its frame with the focus.
      {pane->Gadget(), 0, 0x404040, GetStylePenKW(kKWPenWindowBackground),
       GetStylePenKW(kKWPenWindowBackground)},
  };
  SelectionContext context;
  for (const Case& c : cases) {
    WindowColorScope colour(c.windowColor);
    // Filled anew for each case, because the cases share two gadgets and the frame of the one
    // before would otherwise still be there.
    Fill(c.item, back);
    context.Hilite(nullptr, c.item, c.active);
    const int32_t w = c.item->width;
    const int32_t h = c.item->height;
    const std::string what = std::string(c.item == plain ? "plain" : "pane") + " active " +
                             std::to_string(c.active) + " colour " +
                             std::to_string(c.windowColor);
    // On the 10 by 8 items these are the four corners, (9, 7) being the last, and (5, 0) on the
    // top edge. The inner points are (1, 1), (8, 6) and (1, 4), and the centre (5, 4) must keep
    // the fill.
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, 0}})
      EXPECT_EQ(Pixel(c.item, x, y), c.outer) << what << " at " << x << ", " << y;
    for (auto [x, y] : {std::pair{1, 1}, {w - 2, h - 2}, {1, h / 2}})
      EXPECT_EQ(Pixel(c.item, x, y), c.inner) << what << " at " << x << ", " << y;
    EXPECT_EQ(Pixel(c.item, w / 2, h / 2), back) << what;
  }
}

TEST_F(InputContextTest, TheFrameComesAndGoesWithTheContextAndSurvivesRedraws) {
  ZPViewPane* pane = MakePane(0, 10, 8);
  views_->ActivateView(pane->GetView(), 0, 0, false, false);
  KWItem* gadget = pane->Gadget();
  WindowColorScope colour(0x404040);
  SelectionContext context;
  Fill(gadget, 0x336699);
  // Making the context current draws the frame at once, without a redraw being asked for.
  views_->SetInputContext(&context, nullptr, gadget);
  EXPECT_EQ(Pixel(gadget, 1, 1), 0xFFFFFFu);

  // A redraw of the pane paints over the frame; the pane has the context draw it again.
  Fill(gadget, 0x336699);
  pane->Refresh(nullptr);
  EXPECT_EQ(Pixel(gadget, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(Pixel(gadget, 1, 1), 0xFFFFFFu);
  Fill(gadget, 0x336699);
  context.RefreshHilite();
  EXPECT_EQ(Pixel(gadget, 0, 0), 0xFFFFFFu);

  // Clearing the context does not bring back the picture under the frame: both rings are painted
  // in the window background's colour.
  views_->SetInputContext(nullptr, nullptr, nullptr);
  EXPECT_EQ(Pixel(gadget, 0, 0), GetStylePenKW(kKWPenWindowBackground));
  EXPECT_EQ(Pixel(gadget, 1, 1), GetStylePenKW(kKWPenWindowBackground));
}

TEST_F(InputContextTest, APanelWithoutGadgetMarksItsPalette) {
  KWCPalette panel(app_.get(), 0);
  ASSERT_EQ(panel.DoFloater(0), 1);
  KWPalette* window = panel.GetPalette();
  ASSERT_NE(window, nullptr);
  SelectionContext context;
  // With a palette but no gadget there is nothing to draw a frame on, so the focus shows as the
  // window's hilite flag instead.
  views_->SetInputContext(&context, &panel, nullptr);
  EXPECT_EQ(window->hilite, 1);
  views_->SetInputContext(nullptr, nullptr, nullptr);
  EXPECT_EQ(window->hilite, 0);
  // A null palette has to be accepted; the test only needs this call to return.
  HilitePaletteKW(nullptr, 1);
}

// The current pane and another, side by side: the current one wears the white double frame
// of a dark scheme, the other the window-coloured frame of an inactive pane.
TEST_F(InputContextTest, PictureOfTheCurrentAndAnotherPane) {
  WindowColorScope colour(0x404040);
  ZPViewPane* current = MakePane(0, 12, 10);
  ZPViewPane* other = MakePane(1, 12, 10);
  views_->ActivateView(current->GetView(), 0, 0, false, false);
  ASSERT_EQ(views_->GetCurrentPane(), current);
  SelectionContext first;
  SelectionContext second;
  // Both panes get the same fill, so any difference between them in the picture comes from the
  // frames.
  for (ZPViewPane* pane : {current, other})
    Fill(pane->Gadget(), 0x336699);
  views_->SetInputContext(&first, nullptr, current->Gadget());
  // Asked to draw as active, a pane that is not current still shows the inactive frame.
  second.Hilite(nullptr, other->Gadget(), 1);

  // The width is 12 + 2 + 12 = 26: the second pane is copied from column 14 on, and the loop does
  // not write columns 12 and 13.
  KWNativeBitmap* picture = AllocNativeBitmapKW(32, 26, 10);
  ASSERT_NE(picture, nullptr);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      SetNativePixelKW(picture, x, y, Pixel(current->Gadget(), x, y));
      SetNativePixelKW(picture, 14 + x, y, Pixel(other->Gadget(), x, y));
    }
  // EXPECT rather than ASSERT, so that the bitmap is still freed when the pictures differ.
  EXPECT_TRUE(vandrel_test::MatchesReferencePicture(picture, "viewer/input_context_frames.png"));
  FreeNativeBitmapKW(picture);
}

}  // namespace
