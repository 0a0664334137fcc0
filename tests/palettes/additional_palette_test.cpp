/*
 * Exercises an additional palette bound to one gain operator: exporting and importing settings
 * files, the events of its gadgets, and the layout its build produces. The fixture creates the
 * operator, hands it to the palette through a route and puts a scripted dialog in place of the
 * file dialog, so a test sets the answers first and then calls the palette directly. Settings
 * files are real files in the fixture's folder, written and read back byte for byte. Outcomes are
 * read from the operator's channels, the undo manager, the script loading log and the recorded
 * user messages, which belong to the host and not to the palette.
 */
#include "palettes/additional_palette.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "core/error_log.h"
#include "core/notification_manager.h"
#include "core/undo_manager.h"
#include "document/creation_context.h"
#include "document/operator_manager.h"
#include "document/route_desc.h"
#include "document/script_manager.h"
#include "document/snapshot_manager.h"
#include "document/workspace.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "plugins/gain/gain_operator.h"
#include "tests/support/host_app_fixture.h"
#include "tests/support/scripted_file_dialog.h"

namespace {

// Opens Export and Import to the tests, which pass the operator and channel themselves and check
// the result: 1 for a completed run, 0 for a cancelled or failed one.
class TestSetupPalette : public ZPAdditionalPalette {
 public:
  TestSetupPalette(ZPRouteDesc* route, int32_t hasOptions)
      : ZPAdditionalPalette(route, hasOptions) {}
  using ZPAdditionalPalette::Export;
  using ZPAdditionalPalette::Import;
};

// Records the global bits each delivery brings.
class NotificationRecorder : public ZPNotificationHandler {
 public:
  NotificationRecorder() : ZPNotificationHandler(nullptr, 1000) {}
  // Bits are gathered, not overwritten, so a test can look for one bit after several deliveries
  // but must zero masks before it looks at a new step.
  void Notification(uint32_t mask) override { masks |= mask; }
  uint32_t masks = 0;
};

class AdditionalPaletteTest : public WorkspaceHostTest {
 protected:
  void SetUp() override {
    WorkspaceHostTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so the failure has to
    // be checked here before app_ is used.
    if (HasFatalFailure()) return;
    ZPCreationContext context;
    op_ = new GainOperator(&context, &desc_);
    // The lookup by ID keeps the operator from being registered a second time.
    if (!app_->GetOperatorManager()->FindOperatorByID(op_->GetUniqueID()))
      app_->GetOperatorManager()->AddOperator(op_);
    // The route is gone when SetUp returns, so the palette has to take what it needs from it
    // during construction.
    ZPRouteDesc route(op_);
    palette_ = std::make_unique<TestSetupPalette>(&route, 0);
    previousSink_ = SetFileDialogSinkKW(&dialog_);
    path_ = folder_ + "/settings.vos";
  }
  void TearDown() override {
    // A test that leaves early on a fatal assertion may leave a fault armed, so all three are
    // cleared here before other file work.
    InjectFileFaultKW(kwFaultWrite, 0, 0);
    InjectFileFaultKW(kwFaultRename, 0, 0);
    InjectFileFaultKW(kwFaultWritable, 0, 0);
    SetFileDialogSinkKW(previousSink_);
    // The palette works on the operator, so it goes first, and both go before the base tears down
    // the application. op_ is still null if SetUp stopped early.
    palette_.reset();
    if (op_) op_->DeleteThis();
    WorkspaceHostTest::TearDown();
  }

  // Gain index 0 is the channel that the settings files call "Red Gain".
  double RedGain() const { return op_->GetGain(0)->GetValue(0.0); }
  void SetRedGain(double value) { op_->GetGain(0)->SetValue(value, 0.0, op_, 1, 0, "test"); }
  // Binary mode keeps the carriage returns, and a file that cannot be opened reads as an empty
  // string.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is complete before the
    // palette opens the file.
    std::ofstream(path, std::ios::binary) << text;
  }
  // Builds the class line from the gain's own ID, so that an import takes the file as one of its
  // kind. With eight hex digits a part, the line is 45 characters long including its line end.
  std::string ClassLine() const {
    char line[80];
    std::snprintf(line, sizeof line, "SetupClassInfo OpType 0x%08x 0x%08x\r\n",
                  GainDesc::ID().PartA(), GainDesc::ID().PartB());
    return line;
  }
  ZPErrorLog& LoadLog() { return workspace_->GetScriptLoadingErrorLog(); }
  // BuildUI adds its items to the palette that InitPaletteKW has opened, so the three calls must
  // keep this order. The caller closes the window that is returned.
  KWPalette* Build(TestSetupPalette& palette) {
    InitPaletteKW("Test", nullptr);
    palette.BuildUI(0, 0);
    return EndPaletteKW(0, nullptr, nullptr);
  }

  // The operator is built with a pointer to this description, so it must outlive op_, which
  // TearDown deletes before the members go.
  GainDesc desc_;
  GainOperator* op_ = nullptr;
  std::unique_ptr<TestSetupPalette> palette_;
  ScriptedFileDialog dialog_;
  KWFileDialogSink* previousSink_ = nullptr;
  std::string path_;
};

TEST_F(AdditionalPaletteTest, ExportThenImportRestoresTheValuesAsOneUndoStep) {
  SetRedGain(0.3);
  scripts_->SetScramble(1);
  dialog_.files = {folder_ + "/settings"};
  ASSERT_EQ(palette_->Export(op_, op_->GetRootChannel()), 1);
  // The extension is added; the file is plain text whatever the scrambling, which is back.
  const std::string text = Read(path_);
  EXPECT_NE(text.find("ScriptInfo"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Red Gain\""), std::string::npos) << text;
  EXPECT_EQ(scripts_->GetScramble(), 1);
  ASSERT_EQ(dialog_.requests.size(), 1u);
  EXPECT_EQ(dialog_.requests[0].mode, kKWFileDialogSave);
  ASSERT_EQ(dialog_.requests[0].filters.size(), 1u);
  EXPECT_EQ(dialog_.requests[0].filters[0].extensions, "vos");

  // A value other than the saved one makes the import visible: 0.9 becomes 0.3, and a single Undo
  // has to bring 0.9 back.
  SetRedGain(0.9);
  dialog_.files = {path_};
  ASSERT_EQ(palette_->Import(op_, op_->GetRootChannel()), 1);
  EXPECT_NEAR(RedGain(), 0.3, 1e-9);
  EXPECT_EQ(scripts_->GetScramble(), 1);
  // A filter still set here would also restrict the scripts that run after the import.
  EXPECT_EQ(scripts_->GetCommandFilter(), nullptr);
  ZPUndoEntry* entry = app_->GetUndoManager()->GetLastEntry();
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->GetName(), GetStringKW(5942));
  app_->GetUndoManager()->Undo();
  EXPECT_NEAR(RedGain(), 0.9, 1e-9);
}

TEST_F(AdditionalPaletteTest, ImportRunsOnlyChannelLinesAndTheOperatorsOwnCommands) {
  // The class line matches, so the commands after it are judged one by one. NewOperator,
  // ImportWorkspace and PlayRange reach beyond the operator and are passed over, while the channel
  // reset and the operator's own SetTrim take effect.
  Write(path_, "ScriptInfo 3 5 1 \"x\"\r\n" + ClassLine() +
                   "NewOperator 0x56ddadc5 0x71e181c5 77\r\n"
                   "ImportWorkspace \"/nonexistent/other.vwk\"\r\n"
                   "PlayRange 0 5\r\n"
                   "ResetChannel \"Red Gain\" 0.25 on 0 0\r\n"
                   "SetChannelExpression \"Green Gain\" \"0.5\"\r\n"
                   "SetTrim 1 2 3\r\n");
  dialog_.files = {path_};
  ASSERT_EQ(palette_->Import(op_, op_->GetRootChannel()), 1);
  EXPECT_NEAR(RedGain(), 0.25, 1e-9);
  EXPECT_EQ(op_->GetTrimOffset(), 1);
  EXPECT_EQ(app_->GetOperatorManager()->FindOperatorByID(77), nullptr);
  EXPECT_FALSE(LoadLog().AnyFatalError());
  // Refused lines are logged as warnings, not fatal errors, so the import goes on past them and
  // still returns 1.
  EXPECT_TRUE(LoadLog().AnyWarning());
}

TEST_F(AdditionalPaletteTest, AFileOfAnotherKindChangesNothing) {
  SetRedGain(0.7);
  // Channel lines before the class line, then another kind's class.
  Write(path_,
        "ScriptInfo 3 5 1 \"x\"\r\n"
        "ResetChannel \"Red Gain\" 0.1 on 0 0\r\n"
        "SetupClassInfo OpType 0x12345678 0x12345678\r\n"
        "ResetChannel \"Red Gain\" 0.2 on 0 0\r\n");
  dialog_.files = {path_};
  palette_->Import(op_, op_->GetRootChannel());
  // Neither 0.1 nor 0.2 may arrive: the first line comes before the class is known, the second
  // after it is known to be another one.
  EXPECT_NEAR(RedGain(), 0.7, 1e-9);
  EXPECT_TRUE(LoadLog().AnyFatalError());
}

TEST_F(AdditionalPaletteTest, AFailedExportShowsAMessageAndKeepsTheOldFile) {
  Write(path_, "old");
  for (int32_t fault : {kwFaultWrite, kwFaultRename, kwFaultWritable}) {
    SCOPED_TRACE(fault);
    // Cleared on each round, so the single message expected below belongs to this export.
    GetRecordingSinkKW()->Clear();
    InjectFileFaultKW(fault, 28 /* ENOSPC */, 1);
    dialog_.files = {path_};
    EXPECT_EQ(palette_->Export(op_, op_->GetRootChannel()), 0);
    InjectFileFaultKW(fault, 0, 0);
    // Reading "old" shows that a failure at any of the three stages leaves the target whole, not
    // cut short.
    EXPECT_EQ(Read(path_), "old");
    EXPECT_EQ(GetRecordingSinkKW()->Entries().size(), 1u);
  }
  // A folder that does not exist.
  dialog_.files = {folder_ + "/missing/settings.vos"};
  // Here the file system itself refuses, with no fault armed.
  EXPECT_EQ(palette_->Export(op_, op_->GetRootChannel()), 0);
}

TEST_F(AdditionalPaletteTest, CancelledDialogsAndPalettesWithoutOperatorDoNothing) {
  SetRedGain(0.4);
  // An empty list makes the scripted dialog answer as if it were cancelled.
  dialog_.files.clear();
  EXPECT_EQ(palette_->Export(op_, op_->GetRootChannel()), 0);
  EXPECT_EQ(palette_->Import(op_, op_->GetRootChannel()), 0);
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_NEAR(RedGain(), 0.4, 1e-9);

  // With a null route the palette has no operator, and every handler must cope with that. The
  // dialog would offer path_, so an export that went ahead would leave a file there.
  TestSetupPalette lonely(nullptr, 0);
  dialog_.files = {path_};
  lonely.OnExport();
  lonely.OnImport();
  lonely.OnReset();
  lonely.OnRemove();
  lonely.OnAbout();
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(AdditionalPaletteTest, ButtonRowsFollowTheOptionsButton) {
  for (int32_t options : {0, 1}) {
    SCOPED_TRACE(options);
    ZPRouteDesc route(op_);
    TestSetupPalette palette(&route, options);
    KWPalette* window = Build(palette);
    ASSERT_NE(window, nullptr);
    // FindItemKW searches the current palette, so the window is pushed for the lookups and popped
    // before it is closed.
    PushCurrentPaletteKW(window);
    ASSERT_NE(FindItemKW(ZPAdditionalPalette::kPreview), nullptr);
    EXPECT_EQ(FindItemKW(ZPAdditionalPalette::kPreview)->kind, kKWItemProxy);
    EXPECT_EQ(FindItemKW(ZPAdditionalPalette::kOptions) != nullptr, options != 0);
    KWItem* exportItem = FindItemKW(ZPAdditionalPalette::kExport);
    KWItem* importItem = FindItemKW(ZPAdditionalPalette::kImport);
    KWItem* about = FindItemKW(ZPAdditionalPalette::kAbout);
    ASSERT_TRUE(exportItem && importItem && about);
    EXPECT_GT(importItem->left, exportItem->left);
    EXPECT_GT(about->top, exportItem->top);
    for (uint32_t id = ZPAdditionalPalette::kFirstSlot; id <= ZPAdditionalPalette::kLastSlot; ++id)
      EXPECT_EQ(FindItemKW(id)->kind, kKWItemCustom);
    // Two buttons a row, no wider than the snapshot row under them, which the
    // additional-controls container holds: no button is cut off at its edge.
    const KWItem* lastSlot = FindItemKW(ZPAdditionalPalette::kLastSlot);
    for (uint32_t id = ZPAdditionalPalette::kAbout; id <= ZPAdditionalPalette::kOptions; ++id) {
      const KWItem* item = FindItemKW(id);
      // The options button is missing when options is 0, and the preview is a proxy and not a
      // button, so both are skipped.
      if (!item || id == ZPAdditionalPalette::kPreview) continue;
      SCOPED_TRACE(id);
      EXPECT_LE(item->left + item->width, lastSlot->left + lastSlot->width);
      EXPECT_GT(item->top, FindItemKW(ZPAdditionalPalette::kPreview)->top);
      EXPECT_LT(item->top, lastSlot->top);
    }
    PopCurrentPaletteKW();
    // Building gives the window to the operator's snapshot manager. DestroyUI must take it back
    // before the window closes, or the manager would be left with a pointer to a closed palette.
    EXPECT_EQ(op_->GetSnapShotManager()->GetPalette(), window);
    palette.DestroyUI();
    EXPECT_EQ(op_->GetSnapShotManager()->GetPalette(), nullptr);
    ClosePaletteKW(window);
    DeliverPeriodicEventsKW();  // frees the closed record
  }
}

TEST_F(AdditionalPaletteTest, GadgetTable) {
  NotificationRecorder recorder;
  KWPaletteEvent release;
  release.reason = kKWReasonRelease;
  KWPaletteEvent drag;
  drag.reason = kKWReasonDrag;

  // A slot button switches the snapshot (the preview is tried in the started application, where
  // the gain has an input); a drag posts the interactive bit, a release the final one.
  palette_->OnGadget(&release, ZPAdditionalPalette::kFirstSlot + 2);
  EXPECT_EQ(op_->GetSnapShotManager()->GetActiveIdx(), 2);
  EXPECT_TRUE(recorder.masks & kNotifyValuesChanged);

  // Cleared so that the bit checked next comes from the drag and not from the slot switch.
  recorder.masks = 0;
  const int32_t retention = op_->GetSnapShotManager()->GetRetention();
  palette_->OnGadget(&drag, ZPAdditionalPalette::kStore);
  EXPECT_NE(op_->GetSnapShotManager()->GetRetention(), retention);
  EXPECT_TRUE(recorder.masks & kNotifyValueChanging);

  // Reset brings the defaults back as an undo step.
  SetRedGain(0.2);
  palette_->OnGadget(&release, ZPAdditionalPalette::kReset);
  EXPECT_NEAR(RedGain(), 1.0, 1e-9);
  app_->GetUndoManager()->Undo();
  EXPECT_NEAR(RedGain(), 0.2, 1e-9);

  // Enable with no window reads the check box as off.
  palette_->OnEnable(0);
  EXPECT_EQ(op_->GetRootChannel()->GetEnableState(), 0);
  palette_->OnEnable(1);
  EXPECT_EQ(op_->GetRootChannel()->GetEnableState(), 1);

  // About: the operator's name and version, whatever their length.
  GetRecordingSinkKW()->Clear();
  palette_->OnGadget(&release, ZPAdditionalPalette::kAbout);
  ASSERT_EQ(GetRecordingSinkKW()->Entries().size(), 1u);
  EXPECT_NE(GetRecordingSinkKW()->Entries()[0].text.find("Gain v"), std::string::npos);
}

TEST_F(AdditionalPaletteTest, RemoveWithoutReferencesCompletesAnEmptyUndoContext) {
  KWPaletteEvent release;
  release.reason = kKWReasonRelease;
  EXPECT_EQ(palette_->OnGadget(&release, ZPAdditionalPalette::kRemove), 1);
  // Remove returns 1, yet the operator itself stays registered, and TearDown still has to delete
  // it.
  EXPECT_EQ(app_->GetOperatorManager()->FindOperatorByID(op_->GetUniqueID()), op_);
  EXPECT_EQ(BusyDepthKW(), 0);
}

}  // namespace
