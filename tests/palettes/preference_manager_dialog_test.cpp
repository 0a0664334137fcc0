// The preferences dialog run headless with pages made for the test: the colour adjustment of
// the interface pens, the page list, what its buttons and keys do to the pages, and the
// monitor layout work once it closes. The modal loop runs a scripted user (SetModalHookKW).

#include "palettes/preference_manager_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/data_base.h"
#include "core/pref_palette.h"
#include "core/preference_manager.h"
#include "platform/kw/env.h"
#include "platform/kw/path.h"
#include "platform/kw/temp_folder.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "viewer/monitor_table.h"

namespace {

// A page that records what the dialog asks of it in a shared log, as "<call> <title>".
class FakePage : public ZPPrefPalette {
 public:
  // The log is a bare pointer and must outlive the page, because Log appends through it. With
  // builds false, BuildUI returns null, which gives a page that can be listed but has no palette
  // of its own.
  FakePage(ZPPreferenceManager* manager, std::string category, std::string title,
           std::vector<std::string>* log, bool builds = true)
      : ZPPrefPalette(manager),
        category_(std::move(category)),
        title_(std::move(title)),
        log_(log),
        builds_(builds) {}
  ZPClassID ClassID() const override { return ZPClassID(0x7E57u, 0x1u); }
  const char* ClassName() const override { return "FakePage"; }
  const char* GetTitle() const override { return title_.c_str(); }
  const char* GetCategory() const override { return category_.c_str(); }
  KWPalette* BuildUI() override {
    // Logged ahead of the builds_ test, so a page that returns no palette still leaves its "build"
    // entry.
    Log("build");
    if (!builds_)
      return nullptr;
    InitPaletteKW(title_.c_str(), nullptr);
    AddGadgetKW(1, 0, 0, kKWItemCheck, 3, 0, nullptr);
    return EndPaletteKW(0, nullptr, nullptr);
  }
  // Notes whether the dialog made the page's palette current first.
  void InitUI() override {
    // The tests compare the whole log, so a page that has no palette, or finds another one
    // current, logs "init-elsewhere" and the comparison fails.
    Log(GetPalette() && GetCurrentPaletteKW() == GetPalette() ? "init" : "init-elsewhere");
  }
  void DestroyUI() override { Log("destroy"); }
  int32_t EventHandler(KWPaletteEvent* event) override {
    if (event->type == kKWPalGadget)
      Log("event");
    return event->type == kKWPalGadget ? 1 : 0;
  }
  void Revert() override {
    Log("revert");
    if (onRevert)
      onRevert();
  }
  void Defaults() override { Log("defaults"); }

  // Runs after the "revert" entry is written; when left empty, Revert only logs.
  std::function<void()> onRevert;

 private:
  void Log(const char* call) { log_->push_back(std::string(call) + " " + title_); }

  std::string category_;
  std::string title_;
  std::vector<std::string>* log_;
  bool builds_;
};

// What the scripted user does while the dialog runs.
std::function<void(KWPalette*)> gScript;
// The hook is handed only the dialog, so the user's actions reach it through gScript. With no
// script set it returns without touching the dialog.
void RunScript(KWCPalette* dialog) {
  if (gScript)
    gScript(dialog->GetPalette());
}

class PreferenceDialogTest : public ::testing::Test {
 protected:
  // The process-wide values are read before they are replaced, so that TearDown can put them back.
  // The user folder is switched before the database and the manager are made, and the application
  // database is set before the manager is built, so neither starts out with the values of the
  // surrounding process.
  void SetUp() override {
    savedDataBase_ = ZPDataBase::GetApplicationDataBase();
    savedUserFolder_ = GetEnvKW().userFolder;
    savedWindowPrefs_ = SaveWindowPositionsKW();
    savedTable_ = MonitorTableZP();
    SetMessageSinkKW(nullptr);
    GetRecordingSinkKW()->Clear();
    ClearStringTablesKW();
    ASSERT_GT(LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt"), 0);
    folder_ = kw::JoinPath(kw::PrivateTempFolder(), "prefs-XXXXXX");
    // mkdtemp writes the unique name over the X's in place, so from here on folder_ holds the real
    // path.
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
    GetEnvKW().userFolder = folder_;
    dataBase_ = std::make_unique<ZPDataBase>(1);
    ZPDataBase::SetApplicationDataBase(dataBase_.get());
    prefs_ = std::make_unique<ZPPreferenceManager>(*dataBase_);
    InstallPreferenceDialogZP();
    // Empties the factory list, so that a test starts with no page factories but its own. The
    // previous list is the return value and is kept for TearDown.
    savedFactories_ = SetPrefPageFactoriesZP({});
    previousHook_ = SetModalHookKW(&RunScript);
  }
  // The script goes first because it may hold references to locals of the finished test. The
  // manager was built on *dataBase_, so it is destroyed before the database, and the application
  // pointer is moved back before the database is freed so that it never points at a dead object.
  void TearDown() override {
    SetModalHookKW(previousHook_);
    gScript = nullptr;
    SetPrefPageFactoriesZP(std::move(savedFactories_));
    SetPreferenceDialogHooksZP({});
    prefs_.reset();
    ZPDataBase::SetApplicationDataBase(savedDataBase_);
    dataBase_.reset();
    GetEnvKW().userFolder = savedUserFolder_;
    std::filesystem::remove_all(folder_);
    MonitorTableZP() = savedTable_;
    // The positions a test stored are dropped before the ones saved in SetUp are loaded.
    FreeWindowPrefsKW();
    LoadWindowPrefsKW(savedWindowPrefs_);
    ResetStylePensKW();
    GetRecordingSinkKW()->Clear();
    ClearStringTablesKW();
  }

  // Nothing in the test deletes the page. The returned pointer is for looking at it while prefs_
  // lives, which is until TearDown.
  FakePage* AddPage(const char* category, const char* title, bool builds = true) {
    auto* page = new FakePage(prefs_.get(), category, title, &log_, builds);
    prefs_->AddPreferencePalette(page);
    return page;
  }
  // Runs the dialog with `script` as its user; the log then holds what happened while it ran
  // and after.
  void Run(std::function<void(KWPalette*)> script) {
    // Clearing here keeps the entries of an earlier Run in the same test out of the comparison.
    // The script runs inside EditPreferences, so it may capture the caller's locals by reference,
    // and it has to end the dialog itself with a button or a key.
    log_.clear();
    gScript = std::move(script);
    prefs_->EditPreferences();
  }
  static void Press(KWPalette* dialog, uint32_t id) {
    InjectGadgetEventKW(dialog->FindItem(id), kKWReasonRelease, 0);
  }
  // A click on row `row` of the page list.
  static void ClickRow(KWPalette* dialog, int32_t row) {
    // Aims at the middle of the row, 2 pixels below the list's top edge plus the rows above it.
    // With a row height of 16, row 2 is hit 2 + 32 + 8 = 42 pixels down, and (42 - 2) / 16 gives 2
    // again. The list is taken to be unscrolled.
    const KWItem* list = dialog->FindItem(kPrefsDialogList);
    const int32_t rowHeight = CharHeightKW(kKWFontStandard) + 2;
    const int32_t x = list->left + 20;
    const int32_t y = list->top + 2 + row * rowHeight + rowHeight / 2;
    InjectPointerKW(dialog, kKWPointerPress, x, y, kKWQualLeft);
    InjectPointerKW(dialog, kKWPointerRelease, x, y, kKWQualLeft);
  }
  std::string SettingsText() const {
    // Binary mode keeps the "\r\n" line ends that the callers search for. A file that can't be
    // opened gives an empty text.
    std::ifstream file(dataBase_->GetFilePath(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Holds everything recorded since SetUp cleared the sink, so messages add up over several Run
  // calls in one test.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const KWRecordingSink::Entry& entry : GetRecordingSinkKW()->Entries())
      texts.push_back(entry.text);
    return texts;
  }

  // Declared ahead of prefs_, so that the manager, which refers to it, is destroyed first in any
  // case.
  std::unique_ptr<ZPDataBase> dataBase_;
  std::unique_ptr<ZPPreferenceManager> prefs_;
  std::vector<std::string> log_;

 private:
  ZPDataBase* savedDataBase_ = nullptr;
  std::string savedUserFolder_;
  std::string folder_;
  std::vector<std::string> savedWindowPrefs_;
  // A copy, not a reference: MonitorTableZP gives access to the live table, which a test
  // overwrites.
  ZPMonitorTable savedTable_;
  std::vector<ZPPrefPageFactory> savedFactories_;
  KWModalHook previousHook_ = nullptr;
};

// Brightness is added and contrast multiplies, each channel being held within 0 to 255: with -40,
// 0x32 (50) becomes 10, while 0x28 (40) and 0x14 (20) both become 0. Fractions are cut off, not
// rounded: gamma 2 takes 0x40 to the square root of 64 * 255, about 127.7, which is stored as
// 0x7F.
TEST(InterfaceColourAdjustment, Table) {
  struct Case {
    uint32_t in;
    double brightness, contrast, gamma;
    uint32_t out;
  };
  const Case cases[] = {
      {0x808080, 0, 2, 1, 0xFFFFFF},     // contrast 2 turns 0x80 into 255
      {0x281400, -40, 1, 1, 0x000000},   // brightness -40: 40 and below become 0
      {0x320000, -40, 1, 1, 0x0A0000},
      {0x000000, 300, 1, 1, 0xFFFFFF},   // clamped above
      {0x406080, 0, 1, 2, 0x7F9CB4},     // gamma 2: the square root
      {0x406080, 0, 1, 0, 0x193250},     // a stored gamma 0 is taken as 0.6
  };
  for (const Case& c : cases)
    EXPECT_EQ(AdjustInterfaceColorZP(c.in, c.brightness, c.contrast, c.gamma), c.out)
        << std::hex << c.in << " b " << c.brightness << " c " << c.contrast << " g " << c.gamma;
  const uint32_t sample = 0x406080;
  // The gamma in use stays between 0.6 and 2.4: 0 gives the same colour as 0.6, and 50 the same as
  // 2.4.
  EXPECT_EQ(AdjustInterfaceColorZP(sample, 0, 1, 0), AdjustInterfaceColorZP(sample, 0, 1, 0.6));
  EXPECT_EQ(AdjustInterfaceColorZP(sample, 0, 1, 50), AdjustInterfaceColorZP(sample, 0, 1, 2.4));
  // Gamma 1 is the identity.
  for (uint32_t x = 0; x < 256; ++x)
    EXPECT_EQ(AdjustInterfaceColorZP(x * 0x010101u, 0, 1, 1), x * 0x010101u) << x;
}

// The empty factory result sits between "One" and "Two", so the final list shows both that it is
// skipped and that the remaining pages keep the order of their factories.
TEST_F(PreferenceDialogTest, InitializeSetsThePensAndRegistersThePagesInOrder) {
  *prefs_->LabelColor = static_cast<KWLONGCOLOR>(0x808080);
  *prefs_->HilightColorColor = static_cast<KWLONGCOLOR>(0x102030);
  *prefs_->UIContrast = 2.0;
  *prefs_->UIBrightness = 0.0;
  // A hand-edited gamma of 0 must not divide by zero.
  *prefs_->UIGamma = 0.0;
  std::vector<std::string> made;
  std::vector<ZPPrefPageFactory> factories;
  for (const char* title : {"One", "Two", "Three"})
    factories.push_back([this, title, &made]() -> std::unique_ptr<ZPPrefPalette> {
      made.push_back(title);
      return std::make_unique<FakePage>(prefs_.get(), "Cat", title, &log_);
    });
  // A page with nothing to edit in this process.
  factories.insert(factories.begin() + 1, [] { return std::unique_ptr<ZPPrefPalette>(); });
  SetPrefPageFactoriesZP(std::move(factories));

  EXPECT_EQ(prefs_->Initialize(), 1);
  // Shows that gamma is applied before contrast. With gamma 0.6, 0x80 falls to about 80.8, and
  // doubling that gives 161, or 0xA1. Contrast first would already have reached 255, which gamma
  // leaves as it is.
  EXPECT_EQ(GetStylePenKW(kKWPenLabel), 0xA1A1A1u);
  EXPECT_EQ(GetStylePenKW(kKWPenHilight), AdjustInterfaceColorZP(0x102030, 0, 2, 0.6));
  std::vector<std::string> listed;
  for (KWCMinNode* node = prefs_->GetPages().GetHead(); node; node = node->GetNext())
    listed.push_back(static_cast<ZPPrefPalette*>(node)->GetTitle());
  EXPECT_EQ(listed, (std::vector<std::string>{"One", "Two", "Three"}));
}

// The second argument is the page to mark as selected. A header takes the spelling of the first
// page in its category and points at that page, so "render" joins the rows under "Render".
TEST_F(PreferenceDialogTest, RowsMergeCategoriesWithoutRegardToCase) {
  FakePage* a = AddPage("Render", "A");
  FakePage* b = AddPage("render", "B");
  FakePage* c = AddPage("Other", "C");
  const std::vector<ZPPrefsListRow> rows = BuildPrefsListRowsZP(prefs_->GetPages(), a);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_TRUE(rows[0].header);
  EXPECT_EQ(rows[0].text, "Render");
  EXPECT_EQ(rows[0].page, a);
  EXPECT_EQ(rows[1].page, a);
  EXPECT_TRUE(rows[1].selected);
  EXPECT_EQ(rows[2].page, b);
  EXPECT_FALSE(rows[2].selected);
  EXPECT_TRUE(rows[3].header);
  EXPECT_EQ(rows[3].page, c);
  EXPECT_EQ(rows[4].text, "C");
  // The row under the pointer: (y + scroll - 2) / row height.
  EXPECT_EQ(PrefsListRowAtZP(2, 0, 16), 0);
  EXPECT_EQ(PrefsListRowAtZP(17, 0, 16), 0);
  // With 16-pixel rows the first one covers y 2 to 17, so 18 is the first pixel of row 1. Scrolled
  // by 32, y 2 falls on row 2.
  EXPECT_EQ(PrefsListRowAtZP(18, 0, 16), 1);
  EXPECT_EQ(PrefsListRowAtZP(2, 32, 16), 2);
  // Above the first row the answer must be -1. Plain integer division would turn -2 / 16 into 0
  // and pick the first row.
  EXPECT_EQ(PrefsListRowAtZP(0, 0, 16), -1);
}

TEST_F(PreferenceDialogTest, TheListSwitchesPagesAndOkSaves) {
  FakePage* a = AddPage("Cat", "A");
  FakePage* b = AddPage("cat", "B");
  FakePage* plugin = AddPage("Plug-in", "P", false);
  std::vector<ZPPrefsListRow> rows;
  std::vector<bool> shownA, shownB;
  ZPPrefPalette* first = nullptr;
  ZPPrefPalette* afterClick = nullptr;
  ZPPrefPalette* afterHeader = nullptr;
  ZPPrefPalette* afterPlugin = nullptr;
  // Everything about the palettes is sampled inside the script, because the pages have lost them
  // by the time Run returns. The rows are 0 header, 1 A, 2 B, 3 header, 4 P.
  Run([&](KWPalette* dialog) {
    rows = PrefsDialogRowsZP();
    first = CurrentPrefPageZP();
    shownA.push_back(a->GetPalette()->subShown);
    shownB.push_back(b->GetPalette()->subShown);
    ClickRow(dialog, 2);
    afterClick = CurrentPrefPageZP();
    shownA.push_back(a->GetPalette()->subShown);
    shownB.push_back(b->GetPalette()->subShown);
    ClickRow(dialog, 0);  // a category row does nothing
    afterHeader = CurrentPrefPageZP();
    ClickRow(dialog, 4);  // nor does a page without a palette
    afterPlugin = CurrentPrefPageZP();
    Press(dialog, kPrefsDialogOk);
  });
  // One header for both spellings of the category, the pages, and the plug-in's row.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_TRUE(rows[0].header);
  EXPECT_TRUE(rows[3].header);
  EXPECT_TRUE(rows[4].disabled);
  EXPECT_EQ(first, a);
  EXPECT_EQ(afterClick, b);
  EXPECT_EQ(afterHeader, b);
  EXPECT_EQ(afterPlugin, b);
  EXPECT_EQ(shownA, (std::vector<bool>{true, false}));
  EXPECT_EQ(shownB, (std::vector<bool>{false, true}));
  // Every page was built and shown in its own palette, which went with the dialog.
  EXPECT_EQ(log_, (std::vector<std::string>{"build A", "init A", "build B", "init B", "build P",
                                            "destroy A", "destroy B"}));
  EXPECT_EQ(a->GetPalette(), nullptr);
  EXPECT_EQ(plugin->GetPalette(), nullptr);
  EXPECT_EQ(GetModalResultKW(), 1);
  // The folder was created empty in SetUp, so the file shows that settings were written.
  EXPECT_TRUE(std::filesystem::exists(dataBase_->GetFilePath()));
}

TEST_F(PreferenceDialogTest, RevertAndDefaultPageActOnTheShownPageAndShowItAgain) {
  AddPage("Cat", "A");
  AddPage("Cat", "B");
  Run([](KWPalette* dialog) {
    // Makes B the shown page, so any call that reaches A instead would appear in the log. Each
    // button's call is followed by "init B", which puts the changed values back into the controls.
    ClickRow(dialog, 2);
    Press(dialog, kPrefsDialogRevertPage);
    Press(dialog, kPrefsDialogDefaultPage);
    Press(dialog, kPrefsDialogOk);
  });
  EXPECT_EQ(log_, (std::vector<std::string>{"build A", "init A", "build B", "init B", "revert B",
                                            "init B", "defaults B", "init B", "destroy A",
                                            "destroy B"}));
}

TEST_F(PreferenceDialogTest, CancelRevertsEveryPageInOrderThenSaves) {
  AddPage("Cat", "A");
  AddPage("Other", "B");
  AddPage("Cat", "C");
  *prefs_->UndoLevels = 100;
  // A page that puts back what the user changed, as real pages do.
  auto* undo = new FakePage(prefs_.get(), "Other", "U", &log_);
  // Restores the setting from inside Revert, so the saved file reveals whether saving came before
  // or after the reverts.
  undo->onRevert = [this] { *prefs_->UndoLevels = 100; };
  prefs_->AddPreferencePalette(undo);
  Run([&](KWPalette* dialog) {
    *prefs_->UndoLevels = 55;
    Press(dialog, kPrefsDialogCancel);
  });
  std::vector<std::string> reverts;
  for (const std::string& call : log_)
    if (call.rfind("revert", 0) == 0)
      reverts.push_back(call);
  // The order is that of the list, not of adding: C was added after B but belongs to "Cat", so it
  // is reverted together with A before the "Other" pages.
  EXPECT_EQ(reverts, (std::vector<std::string>{"revert A", "revert C", "revert B", "revert U"}));
  EXPECT_EQ(GetModalResultKW(), 0);
  // Saved after the reverts, with the values put back.
  const std::string text = SettingsText();
  // The line end is part of the search, so a longer number that begins with 100 would not match.
  EXPECT_NE(text.find("UndoLevels=100\r\n"), std::string::npos);
  EXPECT_EQ(text.find("UndoLevels=55"), std::string::npos);
}

TEST_F(PreferenceDialogTest, KeysAcceptAndCancelWithoutCommandModifiers) {
  AddPage("Cat", "A");
  struct Case {
    int32_t key;
    uint32_t modifiers;
    int32_t consumed;
    bool reverted;
  };
  const Case cases[] = {{kKWPalKeyReturn, 0, 1, false},
                        {kKWPalKeyEnter, 0, 1, false},
                        {kKWPalKeyEscape, 0, 1, true},
                        {kKWPalKeyReturn, kKWKeyQualControl, 0, false}};
  for (const Case& c : cases) {
    // Neither 0 nor 1, so a script that never ran fails the check.
    int32_t consumed = -1;
    Run([&](KWPalette* dialog) {
      consumed = InjectKeyKW(dialog, c.key, 0, c.modifiers);
      // Control+Return is left alone and the dialog stays open, so the script closes it with OK.
      // The result 1 of that case therefore comes from the button and not from the key.
      if (!consumed)
        Press(dialog, kPrefsDialogOk);
    });
    EXPECT_EQ(consumed, c.consumed) << c.key;
    EXPECT_EQ(GetModalResultKW(), c.reverted ? 0 : 1) << c.key;
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "revert A"), c.reverted ? 1 : 0) << c.key;
  }
}

TEST_F(PreferenceDialogTest, ChangedPlacementsRebuildAndAChangedGeometryIsOnlyAnnounced) {
  AddPage("Cat", "A");
  *prefs_->Monitors = 2;
  *prefs_->Monitor1_Width = 1600;
  *prefs_->Monitor2_Palettes = 0x1;
  *prefs_->FloaterPalettes = 0x3;
  // A reference to the live table, filled to agree with the preferences, so that the differences
  // found later are the ones the scripts make.
  ZPMonitorTable& table = MonitorTableZP();
  table = ZPMonitorTable();
  table.count = 2;
  table.monitors[0].palettes = static_cast<uint32_t>(*prefs_->Monitor1_Palettes);
  table.monitors[0].bottomHeight = *prefs_->Monitor1_BottomMenuHeight;
  table.monitors[1].palettes = 0x1;
  table.monitors[1].bottomHeight = *prefs_->Monitor2_BottomMenuHeight;
  table.floaterPalettes = 0x3;
  table.workspaceWidth = *prefs_->Workspace_width;
  // A stored window position that serves as a marker: it is gone once the layout has been rebuilt.
  SetWindowPrefKW("Somewhere", KWRectT<int32_t>{1, 2, 30, 40});

  // Only which palettes the second monitor carries: the layout in use takes it.
  Run([&](KWPalette* dialog) {
    *prefs_->Monitor2_Palettes = 0x205;
    *prefs_->FloaterPalettes = 0x6;
    Press(dialog, kPrefsDialogOk);
  });
  EXPECT_EQ(table.monitors[1].palettes, 0x205u);
  EXPECT_EQ(table.floaterPalettes, 0x6);
  // Holds the bits that differ between the old and new sets: 0x3 ^ 0x6 is 0x5, since bit 1 is in
  // both.
  EXPECT_EQ(table.floaterChanged, 0x3 ^ 0x6);
  KWRectT<int32_t> frame;
  EXPECT_FALSE(GetWindowPrefKW("Somewhere", &frame));
  EXPECT_TRUE(Messages().empty());

  // A monitor's width: nothing changes now, the user is told.
  Run([&](KWPalette* dialog) {
    *prefs_->Monitor1_Width = 1280;
    *prefs_->Monitor2_Palettes = 0x1;
    Press(dialog, kPrefsDialogOk);
  });
  // The placement changed along with the width, yet the table keeps 0x205 from the first run: a
  // changed geometry holds back the whole layout, not just the width.
  EXPECT_EQ(table.monitors[1].palettes, 0x205u);
  EXPECT_EQ(Messages(), (std::vector<std::string>{GetStringKW(5457)}));
}

}  // namespace
