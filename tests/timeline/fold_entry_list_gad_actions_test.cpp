#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/channel_graph_node.h"
#include "channels/channel_undo_item.h"
#include "channels/expression.h"
#include "core/descriptor_manager.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "core/undo_manager.h"
#include "document/workspace.h"
#include "platform/kw/event.h"
#include "platform/kw/menu.h"
#include "palettes/document_info.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/palette.h"
#include "tests/support/stub_host_services.h"
#include "tests/timeline/fold_entry_list_gad_fixture.h"
#include "timeline/action_handler.h"
#include "timeline/expression_editor.h"
#include "timeline/fold_entry_list_input_context.h"
#include "timeline/input_context_ext.h"
#include "timeline/math_ops_dialog.h"
#include "viewer/view_manager.h"

namespace {

// A palette that is also an action handler, as the list palettes are.
class HandlerPalette : public KWCPalette, public TLActionHandler {
 public:
  HandlerPalette() : KWCPalette("Handler", 10, 10), TLActionHandler(nullptr) {}
};

// A folder with an enable state of its own that records its changes for undo.
class EnablingFolder : public ZPChannelFolder {
 public:
  EnablingFolder(ZPChannelFolder* parent, const char* name) : ZPChannelFolder(parent, name, 0u) {
    SetGetEnableGadget(1);
    SetHeaderSelectable(1, 1);
  }
  int32_t GetEnableState() const override { return IsDisabled() ? 0 : 1; }
  void SetEnableState(int32_t state) override {
    Add_Channel_to_Undo(this, "Enable", 0);
    if (state)
      Enable();
    else
      Disable();
  }
};

class EnablingOperator : public TreeOperator {
 public:
  using TreeOperator::TreeOperator;
  EnablingFolder* Enabling(const char* name) {
    folders.push_back(std::make_unique<EnablingFolder>(&root, name));
    folders.back()->SetOperator(this);
    return folders.back().get();
  }
  // Destroyed before the root folder.
  std::vector<std::unique_ptr<EnablingFolder>> folders;
};

// The contextual menu as the platform got it: every item's command, text and attachment.
struct MenuSink {
  struct Item {
    uint32_t command;
    std::string text;
    void* attachment;
    bool separator;
  };
  static std::vector<Item> items;
  static uint32_t choose;
  static int32_t shown;
  static uint32_t Hook(KWMenu* menu) {
    ++shown;
    items.clear();
    KWMenu* chosen = nullptr;
    Collect(menu, &chosen);
    SetChosenContextualMenuItemKW(chosen);
    return chosen != nullptr ? chosen->command : 0;
  }
  static void Collect(KWMenu* menu, KWMenu** chosen) {
    for (auto& item : menu->items) {
      items.push_back({item->command, item->text, item->attachment, item->separator});
      if (*chosen == nullptr && choose != 0 && item->command == choose)
        *chosen = item.get();
      if (item->isMenu)
        Collect(item.get(), chosen);
    }
  }
  static bool Has(uint32_t command) {
    for (const Item& i : items)
      if (i.command == command && !i.separator)
        return true;
    return false;
  }
  static const Item* Find(uint32_t command) {
    for (const Item& i : items)
      if (i.command == command && !i.separator)
        return &i;
    return nullptr;
  }
};
std::vector<MenuSink::Item> MenuSink::items;
uint32_t MenuSink::choose = 0;
int32_t MenuSink::shown = 0;

// A host that only records the application commands it is asked to run.
class CommandHost : public StubHostServices {
 public:
  int32_t RunApplicationCommand(uint32_t command) override {
    commands.push_back(command);
    return 1;
  }
  std::vector<uint32_t> commands;
};

// An extension offered in the list's menu that records the operators it is applied to.
class TaggingExtDesc : public ZPInputContextExtDesc {
 public:
  class Ext : public ZPInputContextExt {
   public:
    explicit Ext(std::vector<ZPOperator*>* applied) : applied_(applied) {}
    void Apply(ZPOperator* op) override { applied_->push_back(op); }

   private:
    std::vector<ZPOperator*>* applied_;
  };
  ZPClassID ClassID() const override { return ZPClassID("Tag", "ListActionsTestExt"); }
  ZPInputContextExt* CreateExtension() override { return new Ext(&applied); }
  char* GetMenuText() override { return text; }
  char text[16] = "Tag Operators";
  std::vector<ZPOperator*> applied;
};

// Answers the new-composition settings (1 accepts, 0 cancels), counting the questions.
class SettingsAnswer : public ZPDocumentInfoDialogSink {
 public:
  explicit SettingsAnswer(int32_t accept)
      : accept_(accept), previous_(ZPDocumentInfo::SetDialogSink(this)) {}
  ~SettingsAnswer() override { ZPDocumentInfo::SetDialogSink(previous_); }
  int32_t Answer(ZPDocumentInfo&, uint32_t) override {
    ++asked;
    return accept_;
  }
  int32_t asked = 0;

 private:
  int32_t accept_;
  ZPDocumentInfoDialogSink* previous_;
};

// Cancels every file requester, counting them.
class CancelledFiles : public KWFileDialogSink {
 public:
  CancelledFiles() : previous_(SetFileDialogSinkKW(this)) {}
  ~CancelledFiles() override { SetFileDialogSinkKW(previous_); }
  int32_t Answer(const KWFileDialogRequest&, KWFileDialogAnswer&) override {
    ++asked;
    return 0;
  }
  int32_t asked = 0;

 private:
  KWFileDialogSink* previous_;
};

// Counts the keyframe math dialogs that open and cancels them.
struct MathDialogs {
  static inline int32_t opened = 0;
  static void Hook(KWCPalette* palette) {
    if (auto* dialog = dynamic_cast<TLMathOpsDialog*>(palette)) {
      ++opened;
      dialog->OnCancel();
    }
  }
};

// Records the notifications delivered while it lives.
class NotificationRecorder : public ZPNotificationHandler {
 public:
  NotificationRecorder() : ZPNotificationHandler(nullptr, 0) {}
  void Notification(uint32_t mask) override { masks.push_back(mask); }
  std::vector<uint32_t> masks;
};

class ListActionsTest : public ListGadTest {
 protected:
  void SetUp() override {
    ListGadTest::SetUp();
    if (HasFatalFailure())
      return;
    a_->root.SetRenamable(1, 0);
    handler_ = std::make_unique<HandlerPalette>();
    gadget_ = std::make_unique<CountingListGad>(handler_.get(), 1, *manager_);
    palette_ = InitPaletteKW("List", nullptr);
    const TagItem tags[] = {{kKWTagWidth, 200}, {kKWTagHeight, 8 * kRow + 2}, {TAG_DONE, 0}};
    gadget_->BuildUI(0, 0, 2, "", tags);
    EndPaletteKW(0, nullptr, nullptr);
    previousHook_ = SetContextMenuHookKW(&MenuSink::Hook);
    MenuSink::choose = 0;
    MenuSink::shown = 0;
  }
  void TearDown() override {
    SetContextMenuHookKW(previousHook_);
    if (ZPViewManager* views = app_ ? app_->GetViewManager() : nullptr)
      if (context_ != nullptr && views->GetCurrentInputContext() == context_.get())
        views->SetInputContext(nullptr, nullptr, nullptr);
    if (gadget_)
      gadget_->SetInputContext(nullptr);
    context_.reset();
    if (palette_ != nullptr)
      ClosePaletteKW(palette_);
    palette_ = nullptr;
    gadget_.reset();
    handler_.reset();
    ListGadTest::TearDown();
  }
  void Select(std::initializer_list<ChannelHeader*> channels) {
    manager_->DeselectAll(false);
    for (ChannelHeader* channel : channels)
      manager_->SelectEntry(Entry(channel), false, false);
  }
  static std::string Script(const ChannelHeader* channel) {
    if (channel->GetExpression() == nullptr)
      return "";
    KWCString text;
    channel->GetExpression()->GetScript(text);
    return std::string(text.View());
  }
  int32_t UndoSteps() { return app_->GetUndoManager()->GetUndoList().Entries(); }
  int32_t OperatorCount() {
    int32_t count = 0;
    ZPWorkspace* workspace = app_->GetCurrentWorkspace();
    for (MinNode* n = workspace->GetOperatorList().lh_Head.ln_Succ; n->ln_Succ != nullptr;
         n = n->ln_Succ)
      ++count;
    return count;
  }
  static void Express(ChannelHeader* channel, const char* text) {
    const KWCString script(text);
    ASSERT_EQ(channel->CreateExpression(&script), 1);
  }
  // The chosen item of the menu the list shows for its current selection.
  void Choose(uint32_t command) {
    MenuSink::choose = command;
    gadget_->OnContextualMenu(nullptr);
    MenuSink::choose = 0;
  }
  // Renames the operator's row through the handler's editor, typing `text`.
  void RenameTo(const char* text, ChannelHeader* row = nullptr) {
    if (row == nullptr)
      row = &a_->root;
    const std::string before = row->GetName();
    gadget_->RenameEntry(Entry(row));
    ASSERT_EQ(handler_->GetRowToEdit(), Entry(row));
    handler_->OpenCellEditor();
    ASSERT_NE(handler_->GetEditor(), nullptr);
    ASSERT_TRUE(handler_->GetEditor()->IsEditing());
    EXPECT_EQ(handler_->GetEditor()->GetValue(), before);
    handler_->GetEditor()->SetValue(text);
    handler_->GetEditor()->AcceptCellEditing();
  }
  void UseInputContext() {
    context_ = std::make_unique<ZPFoldEntryListInputContext>(manager_.get(), nullptr);
    gadget_->SetInputContext(context_.get());
  }
  int32_t Action(uint32_t id) {
    KWEvent event;
    event.type = 24;
    event.command = id;
    return gadget_->OnAction(&event);
  }

  std::unique_ptr<HandlerPalette> handler_;
  std::unique_ptr<ZPFoldEntryListInputContext> context_;
  KWContextMenuHook previousHook_ = nullptr;
};

// The new name reaches the expressions that read the row, and one undo puts both back.
TEST_F(ListActionsTest, ARenameThroughTheEditorRenamesTheRowAndItsReaders) {
  k_->SetRenamable(1, 0);
  KWCString script("VN.Value(\"A/k\") * 2");
  ASSERT_EQ(e_->CreateExpression(&script), 1);
  ASSERT_TRUE(e_->GetDependencyNode()->AddDependency(k_));
  const int32_t steps = UndoSteps();
  RenameTo("q", k_);
  EXPECT_STREQ(k_->GetName(), "q");
  EXPECT_EQ(Script(e_), "VN.Value(\"A/q\") * 2");
  EXPECT_EQ(handler_->GetRowToEdit(), nullptr);
  ASSERT_EQ(UndoSteps(), steps + 1);
  // Evaluating the reader links it to the channel again; here the link is made by hand.
  e_->GetDependencyNode()->AddDependency(k_);
  app_->GetUndoManager()->Undo();
  EXPECT_STREQ(k_->GetName(), "k");
  EXPECT_EQ(Script(e_), "VN.Value(\"A/k\") * 2");
  // The operator's row renames the operator.
  RenameTo("B");
  EXPECT_STREQ(a_->root.GetName(), "B");
}

// Renaming the operator keeps the expressions that read its channels evaluating, whether they
// name it through its branch or leave the branch out; one undo puts back the name and both.
TEST_F(ListActionsTest, RenamingTheOperatorKeepsItsReadersEvaluating) {
  workspace_->SetRootListValid(true);
  k_->SetValue(3.0, nullptr, 1, 0, static_cast<const char*>(nullptr));
  ASSERT_EQ(PathOf(k_, 1), "Branch 'A'/A/k");
  ASSERT_EQ(PathOf(k_, 0), "A/k");
  Express(e_, "VN.GetChannelValue(\"Branch 'A'/A/k\") * 2");
  Express(p_, "VN.GetChannelValue('A/k') + 1");
  auto eval = [](ChannelHeader* channel) { return GetChannelValue(channel, 0.0, 1); };
  ASSERT_EQ(eval(e_), 6.0);
  ASSERT_EQ(eval(p_), 4.0);
  const int32_t logged = workspace_->GetExpressionErrorLog().LogCount();
  const int32_t steps = UndoSteps();

  RenameTo("B");
  EXPECT_STREQ(a_->root.GetName(), "B");
  EXPECT_EQ(Script(e_), "VN.GetChannelValue(\"Branch 'B'/B/k\") * 2");
  EXPECT_EQ(Script(p_), "VN.GetChannelValue('B/k') + 1");
  k_->SetValue(5.0, nullptr, 1, 0, static_cast<const char*>(nullptr));
  EXPECT_EQ(eval(e_), 10.0);
  EXPECT_EQ(eval(p_), 6.0);
  EXPECT_EQ(workspace_->GetExpressionErrorLog().LogCount(), logged);
  ASSERT_EQ(UndoSteps(), steps + 1);

  app_->GetUndoManager()->Undo();
  EXPECT_STREQ(a_->root.GetName(), "A");
  EXPECT_EQ(Script(e_), "VN.GetChannelValue(\"Branch 'A'/A/k\") * 2");
  EXPECT_EQ(Script(p_), "VN.GetChannelValue('A/k') + 1");
  EXPECT_EQ(eval(e_), 10.0);
  EXPECT_EQ(eval(p_), 6.0);
  EXPECT_EQ(workspace_->GetExpressionErrorLog().LogCount(), logged);
}

// An empty text records the undo item and changes nothing; other texts lose their invalid
// characters whatever their length.
TEST_F(ListActionsTest, RenamedTextsAreCleanedAndAnEmptyOneChangesNothing) {
  const int32_t steps = UndoSteps();
  RenameTo("");
  EXPECT_STREQ(a_->root.GetName(), "A");
  EXPECT_EQ(UndoSteps(), steps + 1);

  const std::string longName = std::string(3000, 'x').append("/y..z");
  struct Case {
    std::string typed;
    std::string expected;
  } cases[] = {{"a/b", "a_b"}, {"x..y", "x.y"}, {longName, std::string(3000, 'x').append("_y.z")}};
  for (const Case& c : cases) {
    a_->root.SetName("A");
    RenameTo(c.typed.c_str());
    EXPECT_EQ(std::string(a_->root.GetName()), c.expected) << c.typed.size();
  }
}

// Rows that are not renamable, or a palette without an action handler, open nothing.
TEST_F(ListActionsTest, OnlyRenamableRowsInAHandlersPaletteRename) {
  gadget_->RenameEntry(Entry(k_));
  EXPECT_EQ(handler_->GetRowToEdit(), nullptr);
  CountingListGad plain(nullptr, 2, *manager_);
  plain.RenameEntry(Entry(&a_->root));
  EXPECT_EQ(handler_->GetRowToEdit(), nullptr);
}

// On a selected row the key box sets every selected row's state; enable states change in one
// undo step, and value channels follow the animatable state, not the enable state.
TEST_F(ListActionsTest, TheKeyBoxOfASelectedRowSetsEverySelectedRow) {
  Select({k_, e_, p_});
  ASSERT_TRUE(k_->IsAnimatable());
  gadget_->ToggleKeyFramingState(Entry(e_));
  EXPECT_FALSE(k_->IsAnimatable());
  EXPECT_FALSE(e_->IsAnimatable());
  EXPECT_FALSE(p_->IsAnimatable());
  EXPECT_TRUE(fk_->IsAnimatable());
  // Unselected: alone.
  gadget_->ToggleKeyFramingState(Entry(fk_));
  EXPECT_FALSE(fk_->IsAnimatable());
  EXPECT_FALSE(k_->IsAnimatable());
  // Always key framing stays.
  k_->SetAlwaysKeyFraming(1);
  gadget_->ToggleKeyFramingState(Entry(k_));
  EXPECT_FALSE(k_->IsAnimatable());
  // A channel with an expression toggles its use.
  KWCString script("1");
  ASSERT_EQ(p_->CreateExpression(&script), 1);
  const bool uses = p_->UsesExpression();
  gadget_->ToggleKeyFramingState(Entry(p_));
  EXPECT_NE(p_->UsesExpression(), uses);
}

TEST_F(ListActionsTest, EnableStatesOfSelectedFoldersChangeInOneUndoStep) {
  auto* op = new EnablingOperator(2, "E");
  EnablingFolder* g = op->Enabling("g");
  EnablingFolder* h = op->Enabling("h");
  ZPChannelDouble* v = op->Channel(nullptr, "v");
  v->SetGetEnableGadget(1);
  Root(op);
  Rebuild();
  manager_->UnfoldAll();
  // Unselected: that row alone.
  gadget_->ToggleKeyFramingState(Entry(h));
  EXPECT_TRUE(h->IsDisabled());
  EXPECT_FALSE(g->IsDisabled());
  gadget_->ToggleKeyFramingState(Entry(h));
  EXPECT_FALSE(h->IsDisabled());

  Select({g, h, v});
  ASSERT_TRUE(manager_->IsEntrySelected(Entry(g)));
  ASSERT_TRUE(manager_->IsEntrySelected(Entry(h)));
  const int32_t steps = UndoSteps();
  gadget_->ToggleKeyFramingState(Entry(g));
  EXPECT_TRUE(g->IsDisabled());
  EXPECT_TRUE(h->IsDisabled());
  EXPECT_FALSE(v->IsDisabled());
  EXPECT_EQ(UndoSteps(), steps + 1);
  app_->GetUndoManager()->Undo();
  EXPECT_FALSE(g->IsDisabled());
  EXPECT_FALSE(h->IsDisabled());
}

// The arrow commands are answered even where they change nothing.
TEST_F(ListActionsTest, ArrowCommandsMoveTheSelectionAndFold) {
  EXPECT_EQ(Action(9), 0);
  ZPFoldEntry* top = manager_->GetEntry(0);
  ASSERT_NE(top, nullptr);
  manager_->DeselectAll(false);
  manager_->SelectEntry(top, false, false);
  NotificationRecorder notes;
  EXPECT_EQ(Action(10), 1);  // already at the top
  EXPECT_TRUE(manager_->IsEntrySelected(top));
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_TRUE(notes.masks.empty()) << "nothing changed: nothing is told";
  EXPECT_EQ(Action(11), 1);
  EXPECT_FALSE(notes.masks.empty());
  EXPECT_FALSE(manager_->IsEntrySelected(top));
  EXPECT_EQ(manager_->SelectedCount(), 1);
  EXPECT_EQ(gadget_->GetSelected(), manager_->GetEntry(1));
  f_->SetHeaderSelectable(1, 1);
  Select({fk_});
  const int32_t last = manager_->UnfoldedCount() - 1;
  ASSERT_EQ(manager_->GetEntryIndex(Entry(fk_)), last);
  notes.masks.clear();
  EXPECT_EQ(Action(11), 1);  // already at the bottom
  EXPECT_TRUE(manager_->IsEntrySelected(Entry(fk_)));
  app_->GetNotificationManager().ProcessNotifications();
  EXPECT_TRUE(notes.masks.empty());
  ASSERT_EQ(manager_->GetEntryParent(Entry(fk_)), Entry(f_));
  EXPECT_EQ(Action(12), 1);  // a leaf: its parent (a folder selects as a category)
  EXPECT_TRUE(manager_->IsCategorySelected(Entry(f_)));
  EXPECT_EQ(manager_->GetNextSelectedEntry(nullptr, 0, 0), Entry(f_));
  // The selection handed to others holds the folder's rows, not the category folder.
  {
    auto selection = gadget_->GetSelection();
    const std::vector<ZPFoldEntry*> entries(selection->begin(), selection->end());
    EXPECT_EQ(std::count(entries.begin(), entries.end(), Entry(f_)), 0);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), Entry(fk_)), 1);
  }
  EXPECT_EQ(Action(12), 1);  // unfolded: folds
  EXPECT_FALSE(manager_->IsEntryUnfolded(Entry(f_)));
  EXPECT_EQ(Action(13), 1);
  EXPECT_TRUE(manager_->IsEntryUnfolded(Entry(f_)));
}

// The menu's item sets: edit items from the context's status, rename and open on an
// operator's row, the application's commands on empty space; nothing without a context.
TEST_F(ListActionsTest, TheContextMenuOffersTheItemsOfTheSelectedRow) {
  MenuSink::items.clear();
  EXPECT_EQ(gadget_->OnContextualMenu(nullptr), 0);
  EXPECT_TRUE(MenuSink::items.empty());

  UseInputContext();
  manager_->DeselectAll(false);
  EXPECT_EQ(gadget_->OnContextualMenu(nullptr), 1);
  for (uint32_t command : {1u, 2u, 6u, 55u})
    EXPECT_TRUE(MenuSink::Has(command)) << command;
  EXPECT_FALSE(MenuSink::Has(13062));

  Select({&a_->root});
  gadget_->OnContextualMenu(nullptr);
  const MenuSink::Item* rename = MenuSink::Find(13062);
  const MenuSink::Item* open = MenuSink::Find(13061);
  ASSERT_NE(rename, nullptr);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(rename->attachment, Entry(&a_->root));
  EXPECT_EQ(open->attachment, Entry(&a_->root));
  EXPECT_EQ(rename->text, "Rename");

  // A plain channel is neither renamable nor openable.
  Select({k_});
  gadget_->OnContextualMenu(nullptr);
  EXPECT_FALSE(MenuSink::Has(13062));
  EXPECT_FALSE(MenuSink::Has(13061));
}

// Choosing Rename arms the handler's editor over the carried row.
TEST_F(ListActionsTest, ChoosingRenameArmsTheEditor) {
  UseInputContext();
  Select({&a_->root});
  MenuSink::choose = 13062;
  gadget_->OnContextualMenu(nullptr);
  EXPECT_EQ(handler_->GetRowToEdit(), Entry(&a_->root));
  EXPECT_NE(handler_->GetArmedTick(), 0);
}

// The channel-type commands reach the list's tree state.
TEST_F(ListActionsTest, ContextCallbackCommandsActOnTheList) {
  KWEvent event;
  event.type = 15;
  event.command = 28;
  ZPFoldEntryListGad::ContextCallback(&event, gadget_.get());
  EXPECT_EQ(event.handled, 1);
}

// Each item of the empty-space menu reaches the application as its own command.
TEST_F(ListActionsTest, EmptySpaceItemsReachTheApplication) {
  UseInputContext();
  manager_->DeselectAll(false);
  CommandHost host;
  ZPHostServices* previous = SetHostServicesZP(&host);
  for (uint32_t command : {1u, 2u, 6u, 55u})
    Choose(command);
  SetHostServicesZP(previous);
  EXPECT_EQ(host.commands, (std::vector<uint32_t>{1, 2, 6, 55}));
}

// The application runs them with its own dialogs; a cancelled settings dialog or file
// requester changes nothing.
TEST_F(ListActionsTest, EmptySpaceItemsRunInTheApplicationAndCancelledDialogsChangeNothing) {
  UseInputContext();
  manager_->DeselectAll(false);
  const int32_t operators = OperatorCount();
  const int32_t steps = UndoSteps();
  {
    SettingsAnswer cancel(0);
    Choose(1);
    EXPECT_EQ(cancel.asked, 1);
  }
  {
    CancelledFiles files;
    Choose(2);
    Choose(6);
    EXPECT_EQ(files.asked, 2);
  }
  EXPECT_EQ(OperatorCount(), operators);
  EXPECT_EQ(UndoSteps(), steps);
  EXPECT_STREQ(a_->root.GetName(), "A");
}

// The math item opens the keyframe math dialog over the list's timeline.
TEST_F(ListActionsTest, TheMathItemOpensTheKeyframeMathDialog) {
  const KWModalHook previous = SetModalHookKW(&MathDialogs::Hook);
  MathDialogs::opened = 0;
  KWEvent event;
  event.type = 15;
  event.command = 13063;
  ZPFoldEntryListGad::ContextCallback(&event, gadget_.get());
  SetModalHookKW(previous);
  EXPECT_EQ(MathDialogs::opened, 1);
  EXPECT_EQ(event.handled, 1);
}

// An openable row offers one item per registered extension; choosing it applies the extension
// to the current context's selected operators.
TEST_F(ListActionsTest, ExtensionItemsApplyTheirDescriptorToTheSelection) {
  auto* desc = static_cast<TaggingExtDesc*>(
      app_->GetDescriptorManager()->AddDescriptor(std::make_unique<TaggingExtDesc>()));
  ASSERT_NE(desc, nullptr);
  UseInputContext();
  gadget_->ActivateInputContext();
  ASSERT_EQ(app_->GetViewManager()->GetCurrentInputContext(), context_.get());
  Select({&a_->root});
  Choose(73);
  const MenuSink::Item* item = MenuSink::Find(73);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text, "Tag Operators");
  EXPECT_EQ(item->attachment, static_cast<void*>(static_cast<ZPInputContextExtDesc*>(desc)));
  EXPECT_EQ(desc->applied, std::vector<ZPOperator*>{a_});
  // A channel's row is not openable.
  Select({k_});
  Choose(0);
  EXPECT_FALSE(MenuSink::Has(73));
}

// A right-button drag over the list shows no menu; a right click without a move does.
TEST_F(ListActionsTest, NoContextMenuAfterADrag) {
  UseInputContext();
  KWCDrawInfo info(gadget_->GetItem());
  ZPFoldEntryListGad::LineInfo line;
  ASSERT_TRUE(gadget_->GetLineInfo(&info, Entry(&a_->root), &line, false));
  KWItem* item = gadget_->GetItem();
  const int32_t x = item->left + line.name.left + 2;
  const int32_t y = item->top + line.name.top + kRow / 2;
  const uint32_t right = kKWQualRight;
  InjectPointerKW(palette_, kKWPointerPress, x, y, right);
  InjectPointerKW(palette_, kKWPointerMove, x, y + 2 * kRow, right);
  InjectPointerKW(palette_, kKWPointerRelease, x, y + 2 * kRow, right);
  EXPECT_EQ(MenuSink::shown, 0);
  InjectPointerKW(palette_, kKWPointerPress, x, y, right);
  InjectPointerKW(palette_, kKWPointerRelease, x, y, right);
  EXPECT_EQ(MenuSink::shown, 1);
}

}  // namespace
