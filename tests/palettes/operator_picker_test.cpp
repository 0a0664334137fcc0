#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/chunk_writer.h"
#include "document/fold_entry_list_manager.h"
#include "document/route_desc.h"
#include "palettes/auto_layout_palette.h"
#include "palettes/operator_picker.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "tests/document/fold_entry_fixture.h"

namespace {

using Manager = ZPFoldEntryListManager;

// A composite "A" over the inputs "B" and "C" (C with a channel "k"), and a separate root "D".
class OperatorPickerRowsTest : public WorkspaceTreeTest {
 protected:
  void Build(bool aScopes) {
    a_ = Make(1, "A");
    b_ = Make(2, "B");
    c_ = Make(3, "C");
    d_ = Make(4, "D");
    k_ = c_->Channel(nullptr, "k");
    a_->scope = aScopes;
    Root(a_);
    Root(d_);
    Feed(b_, a_, 0);
    Feed(c_, a_, 1);
    Rebuild();
  }

  // The names of the rows that may be picked, in display order.
  std::vector<std::string> Enabled(Manager& m) {
    std::vector<std::string> names;
    for (ZPFoldEntry* e = m.GetNextEntry(nullptr, 0, 0); e; e = m.GetNextEntry(e, 0, 0)) {
      Manager::FoldEntryUI* ui = m.GetFoldEntryUI(e);
      if (ui && !ui->Has(Manager::kDisabled)) names.push_back(tree_->GetEntryName(e));
    }
    return names;
  }

  ZPFoldEntry* Row(Manager& m, TreeOperator* op, ChannelHeader* channel = nullptr) {
    return m.FindEntry(channel ? channel : &op->root, static_cast<ZPFoldEntry*>(nullptr));
  }

  AttachmentOwner owner_;
  TreeOperator* a_ = nullptr;
  TreeOperator* b_ = nullptr;
  TreeOperator* c_ = nullptr;
  TreeOperator* d_ = nullptr;
  ZPChannelDouble* k_ = nullptr;
};

TEST_F(OperatorPickerRowsTest, TheTargetAndItsConsumersAndChannelRowsAreDisabled) {
  Build(false);
  Manager m(*tree_, owner_);
  m.UnfoldAll();
  EXPECT_TRUE(MarkOperatorPickerRowsZP(m, nullptr, false));
  EXPECT_EQ(Enabled(m), (std::vector<std::string>{"D", "A", "B", "C"}));
  EXPECT_TRUE(MarkOperatorPickerRowsZP(m, nullptr, true));
  EXPECT_EQ(Enabled(m), (std::vector<std::string>{"D", "A", "B", "C", "k"}));
  // B feeds A: neither may become an input of B.
  EXPECT_TRUE(MarkOperatorPickerRowsZP(m, b_, false));
  EXPECT_EQ(Enabled(m), (std::vector<std::string>{"D", "C"}));
}

TEST_F(OperatorPickerRowsTest, ScopesKeepPicksOnTheirSide) {
  Build(true);
  Manager m(*tree_, owner_);
  m.UnfoldAll();
  // Inside A's scope only B's siblings may be picked, and nothing may be imported.
  EXPECT_FALSE(MarkOperatorPickerRowsZP(m, b_, false));
  EXPECT_EQ(Enabled(m), (std::vector<std::string>{"C"}));
  // Outside it, nothing inside the scope may be picked.
  EXPECT_TRUE(MarkOperatorPickerRowsZP(m, d_, false));
  EXPECT_EQ(Enabled(m), (std::vector<std::string>{"A"}));
}

TEST_F(OperatorPickerRowsTest, ALayerButtonNamesItsOperatorOrNone) {
  Build(false);
  const std::string none = GetStringKW(5643);
  EXPECT_EQ(LayerItemButtonTextZP(c_->GetUniqueID() + 0.7), "C");
  for (double value : {0.0, -3.0, 99999.0, 1e12}) {
    EXPECT_EQ(LayerItemButtonTextZP(value), none) << value;
  }
}

TEST_F(OperatorPickerRowsTest, TheSelectionBecomesRoutesUnlessItWouldFeedTheTarget) {
  Build(false);
  Manager m(*tree_, owner_);
  m.UnfoldAll();
  std::vector<ZPRoutePtr> routes;
  EXPECT_TRUE(TakeOperatorPickerSelectionZP(m, b_, routes));
  EXPECT_TRUE(routes.empty());

  // An operator row of C and a channel row of C both name C under A.
  for (ChannelHeader* channel : {static_cast<ChannelHeader*>(&c_->root),
                                 static_cast<ChannelHeader*>(k_)}) {
    m.DeselectAll(false);
    m.SelectEntry(Row(m, c_, channel), false, false);
    ASSERT_TRUE(TakeOperatorPickerSelectionZP(m, b_, routes));
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0]->GetOperator(), c_);
    EXPECT_EQ(routes[0]->NumReferences(), 2u);
  }

  // A uses B: the pick is refused and nothing is handed out.
  GetRecordingSinkKW()->Clear();
  m.DeselectAll(false);
  m.SelectEntry(Row(m, a_), false, false);
  ASSERT_EQ(m.SelectedCount(), 1);
  EXPECT_FALSE(TakeOperatorPickerSelectionZP(m, b_, routes));
  EXPECT_TRUE(routes.empty());
  const auto messages = GetRecordingSinkKW()->Entries();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find("cannot be chosen"), std::string::npos) << messages[0].text;
}

}  // namespace

namespace {

TEST(OperatorPickerImportTest, ThePathStaysOneToken) {
  const auto commands = OperatorPickerImportCommandsZP(17, "/tmp/a\"b\nc.png", true);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], "SetCurrentOperator 17");
  EXPECT_EQ(commands[1], "Filename " + QuoteScriptStringZP("/tmp/a\"b\nc.png") + " 2 0");
  EXPECT_EQ(commands[1].find("a\"b"), std::string::npos);
  EXPECT_EQ(OperatorPickerImportCommandsZP(3, "x.png", false)[1], "Filename \"x.png\" 0 0");
}

}  // namespace

// ---- The dialog, answered by its sink ------------------------------------------------------

#include <algorithm>
#include <functional>

#include "core/descriptor_manager.h"
#include "core/undo_manager.h"
#include "document/chunk_reader.h"
#include "document/creation_context.h"
#include "document/operator_desc.h"
#include "document/undo_context.h"
#include "document/unique_names.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

namespace {

using Dialog = ZPOperatorPickerDlg;

class OperatorScriptedPicker : public ZPOperatorPickerSink {
 public:
  void Answer(Dialog& dialog) override { script(dialog); }
  std::function<void(Dialog&)> script;
};

class OneFile : public KWFileDialogSink {
 public:
  int32_t Answer(const KWFileDialogRequest&, KWFileDialogAnswer& answer) override {
    answer.files = files;
    return files.empty() ? 0 : 1;
  }
  std::vector<std::string> files;
};

// A footage operator that records the first token of every "Filename" line it runs.
class FileOperator : public TreeOperator {
 public:
  // Above the host's tokens, as operators' own commands are.
  static constexpr uint32_t kFilenameToken = 5000;
  explicit FileOperator(uint32_t id) : TreeOperator(id, "Footage") {}
  uint32_t StringToToken(const char* word) override {
    return word && std::string(word) == "Filename" ? kFilenameToken : 0u;
  }
  void ExecuteCommand(uint32_t token, ZPChunkReader* reader) override {
    std::string file;
    if (token == kFilenameToken && reader && reader->NextString(file))
      files.push_back(file);
  }
  using ZPOperator::ExecuteCommand;
  std::vector<std::string> files;
};

class FileDesc : public ZPOperatorDesc {
 public:
  ZPClassID ClassID() const override { return kTopLevelNamedOperatorClass; }
  ZPOperator* CreateOperator(ZPCreationContext* context) override {
    made.push_back(new FileOperator(context->GetUniqueID()));
    return made.back();
  }
  std::vector<FileOperator*> made;
};

class OperatorPickerDialogTest : public OperatorPickerRowsTest {
 protected:
  void SetUp() override {
    OperatorPickerRowsTest::SetUp();
    previous_ = SetOperatorPickerSinkZP(&picker_);
    previousFiles_ = SetFileDialogSinkKW(&files_);
    GetRecordingSinkKW()->Clear();
  }
  void TearDown() override {
    SetFileDialogSinkKW(previousFiles_);
    SetOperatorPickerSinkZP(previous_);
    OperatorPickerRowsTest::TearDown();
  }
  size_t Refusals() const {
    size_t count = 0;
    for (const auto& message : GetRecordingSinkKW()->Entries())
      count += message.text.find("cannot be chosen") != std::string::npos ? 1 : 0;
    return count;
  }

  OperatorScriptedPicker picker_;
  ZPOperatorPickerSink* previous_ = nullptr;
  OneFile files_;
  KWFileDialogSink* previousFiles_ = nullptr;
};

TEST_F(OperatorPickerDialogTest, RefusalsStayOpenAndNoneAnswersWithoutARoute) {
  Build(false);
  picker_.script = [&](Dialog& dialog) {
    // A uses B, the target: OK and a double click are refused and the dialog stays open.
    ASSERT_TRUE(dialog.SelectOperator(a_, false));
    dialog.OnOk();
    EXPECT_FALSE(dialog.IsClosed());
    dialog.DoubleClick();
    EXPECT_FALSE(dialog.IsClosed());
    dialog.PressNone();
  };
  ZPRouteDesc* route = nullptr;
  EXPECT_EQ(OperatorPickerZP(&route, nullptr, b_, nullptr, 0, 1, nullptr, 0), 1);
  EXPECT_EQ(route, nullptr);
  EXPECT_EQ(Refusals(), 2u);

  // A double click with nothing selected does not answer "picked" either.
  picker_.script = [&](Dialog& dialog) {
    dialog.DoubleClick();
    EXPECT_FALSE(dialog.IsClosed());
    dialog.OnCancel();
  };
  EXPECT_EQ(OperatorPickerZP(&route, nullptr, b_, nullptr, 0, 1, nullptr, 0), 0);
  EXPECT_EQ(route, nullptr);

  // A pick with a channel wanted answers the route and the operator's root channel.
  picker_.script = [&](Dialog& dialog) {
    ASSERT_TRUE(dialog.SelectOperator(c_, false));
    dialog.DoubleClick();
  };
  ChannelHeader* channel = nullptr;
  ASSERT_EQ(OperatorPickerZP(&route, &channel, b_, nullptr, 0, 0, nullptr, 0), 1);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->GetOperator(), c_);
  EXPECT_EQ(channel, &c_->root);
  route->DeleteThis();

  // Several picks come back in selection order.
  picker_.script = [&](Dialog& dialog) {
    dialog.SelectOperator(d_, false);
    dialog.SelectOperator(c_, true);
    dialog.OnOk();
  };
  const std::vector<ZPRoutePtr> routes = MultiOperatorPickerZP(nullptr, nullptr, 0, 0, nullptr);
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0]->GetOperator(), d_);
  EXPECT_EQ(routes[1]->GetOperator(), c_);
}

TEST_F(OperatorPickerDialogTest, ImportReadsExactlyTheChosenFile) {
  Build(false);
  // The tree's operators were made with ids of their own: new ones follow them.
  app_->GetOperatorManager()->SetNextUniqueID(100);
  auto owned = std::make_unique<FileDesc>();
  FileDesc* desc = owned.get();
  app_->GetDescriptorManager()->AddDescriptor(std::move(owned));
  const std::string path = "/tmp/shot \"one\"\nSetCurrentOperator 1.png";

  // A cancelled file request keeps the dialog open and makes nothing.
  picker_.script = [&](Dialog& dialog) {
    EXPECT_TRUE(dialog.IsImportAllowed());
    dialog.PressImport();
    EXPECT_FALSE(dialog.IsClosed());
    files_.files = {path};
    dialog.PressImport();
    EXPECT_TRUE(dialog.IsClosed());
  };
  ZPAddDeleteOpUndoContext* undo = CreateOpUndoContextZP();
  ASSERT_NE(undo, nullptr);
  ZPRouteDesc* route = nullptr;
  ASSERT_EQ(OperatorPickerZP(&route, nullptr, nullptr, nullptr, 1, 0, undo, 1), 1);
  ASSERT_EQ(desc->made.size(), 1u);
  FileOperator* made = desc->made[0];
  EXPECT_EQ(made->files, std::vector<std::string>{path});
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->GetOperator(), made);
  route->DeleteThis();
  // The context recorded the new operator: completing it makes one undo entry.
  const int32_t entries = app_->GetUndoManager()->GetUndoList().Entries();
  undo->Complete("Import");
  EXPECT_EQ(app_->GetUndoManager()->GetUndoList().Entries(), entries + 1);
}

TEST_F(OperatorPickerDialogTest, TheWindowHoldsTheTreeAndItsButtons) {
  Build(false);
  SetOperatorPickerSinkZP(nullptr);
  static std::vector<uint32_t> shown;
  static std::vector<uint32_t> defaults;
  shown.clear();
  defaults.clear();
  const KWModalHook previous = SetModalHookKW([](KWCPalette* dialog) {
    KWPalette* window = dialog->GetPalette();
    ASSERT_NE(window, nullptr);
    for (const auto& item : window->GetItems()) {
      shown.push_back(item->id);
      if (item->flags & kKWItemDefaultButton)
        defaults.push_back(item->id);
    }
    // "None" answers at once.
    InjectGadgetEventKW(window->FindItem(Dialog::kNone), kKWReasonRelease, 0);
  });
  ZPRouteDesc* route = nullptr;
  const int32_t answer = OperatorPickerZP(&route, nullptr, b_, nullptr, 1, 1, nullptr, 0);
  SetModalHookKW(previous);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(route, nullptr);
  for (uint32_t id : {Dialog::kTree, Dialog::kVScroll, Dialog::kHScroll, Dialog::kOk,
                      Dialog::kCancel, Dialog::kNone, Dialog::kImport})
    EXPECT_NE(std::find(shown.begin(), shown.end(), id), shown.end()) << id;
  // Return presses OK, and OK is drawn as the button it presses.
  EXPECT_EQ(defaults, std::vector<uint32_t>{Dialog::kOk});
}

}  // namespace
