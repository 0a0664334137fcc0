// The preferences dialog in the application as `vandrel` starts it: Ctrl+, opens it on its
// pages, what OK and Cancel leave in the settings file, and what the user sees of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/data_base.h"
#include "core/pref_palette.h"
#include "core/preference_manager.h"
#include "palettes/general_prefs_palette.h"
#include "palettes/preference_manager_dialog.h"
#include "platform/kw/event.h"
#include "platform/kw/strings.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/app/started_app_fixture.h"
#include "tests/support/qt_input.h"

namespace {

using started_app::Grab;
using started_app::Rgb;

std::function<void(KWPalette*)> gUser;
void Drive(KWCPalette* dialog) {
  if (gUser)
    gUser(dialog->GetPalette());
}

class PreferencesAppTest : public started_app::StartedAppTest {
 protected:
  void TearDown() override {
    SetModalHookKW(previous_);
    gUser = nullptr;
    StartedAppTest::TearDown();
  }
  // Ctrl+, with `user` answering the dialog; false when no dialog opened.
  bool OpenPreferences(std::function<void(KWPalette*)> user) {
    bool opened = false;
    gUser = [&opened, user](KWPalette* dialog) {
      opened = dialog != nullptr;
      if (dialog)
        user(dialog);
    };
    previous_ = SetModalHookKW(&Drive);
    KWEvent key;
    key.type = kKWEventKey;
    key.key = kKWKeyOther;
    key.character = ',';
    key.modifiers = kKWModControl;
    app_->KeyHandler(&key);
    // The key's command runs from the event loop.
    RunUntil([&opened] { return opened; });
    SetModalHookKW(previous_);
    previous_ = nullptr;
    return opened;
  }
  static std::string SettingsText() {
    ZPDataBase* dataBase = ZPDataBase::GetApplicationDataBase();
    std::ifstream file(dataBase ? dataBase->GetFilePath() : std::string(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  static void Press(KWPalette* dialog, uint32_t id) {
    InjectGadgetEventKW(dialog->FindItem(id), kKWReasonRelease, 0);
  }

  KWModalHook previous_ = nullptr;
};

TEST_F(PreferencesAppTest, CtrlCommaOpensTheDialogOnItsPages) {
  std::vector<ZPPrefsListRow> rows;
  std::string title;
  ZPPrefPalette* current = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  Rgb listBackground{};
  ASSERT_TRUE(OpenPreferences([&](KWPalette* dialog) {
    rows = PrefsDialogRowsZP();
    title = dialog->title;
    current = CurrentPrefPageZP();
    Grab grab(dialog);
    ASSERT_TRUE(grab.Valid());
    width = dialog->GetContentWidth();
    height = dialog->GetContentHeight();
    const KWItem* list = dialog->FindItem(kPrefsDialogList);
    listBackground = grab.At(list->left + list->width - 8, list->top + list->height - 8);
    Press(dialog, kPrefsDialogCancel);
  }));
  EXPECT_EQ(title, GetStringKW(5454));
  // One category for the built-in pages; the general page first and shown.
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(rows[0].header);
  EXPECT_EQ(rows[0].text, GetStringKW(5442));
  std::vector<std::string> pages;
  for (const ZPPrefsListRow& row : rows) {
    EXPECT_TRUE(!row.header || &row == &rows[0]) << row.text;
    if (!row.header)
      pages.push_back(row.text);
  }
  for (int32_t id : {5443, 5447, 5449, 5451, 5452})
    EXPECT_NE(std::find(pages.begin(), pages.end(), GetStringKW(id)), pages.end()) << id;
  EXPECT_EQ(pages.front(), GetStringKW(5443));
  ASSERT_NE(current, nullptr);
  EXPECT_STREQ(current->ClassName(), "ZPGeneralPrefsPalette");
  EXPECT_GT(width, 300);
  EXPECT_GT(height, 200);
  // The list is drawn in the screen background pen.
  const uint32_t pen = GetStylePenKW(kKWPenScreenBackground);
  EXPECT_TRUE(started_app::Near(
      listBackground,
      Rgb{static_cast<int>((pen >> 16) & 0xFF), static_cast<int>((pen >> 8) & 0xFF),
          static_cast<int>(pen & 0xFF)},
      2))
      << started_app::Text(listBackground);
}

TEST_F(PreferencesAppTest, OkSavesTheChangesAndCancelLeavesTheOldValues) {
  ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  ASSERT_NE(prefs, nullptr);
  *prefs->UIBrightness = 0.0;
  *prefs->UndoLevels = 100;
  ASSERT_TRUE(OpenPreferences([&](KWPalette* dialog) {
    // What the interface colours page stores as the user drags its brightness.
    *prefs->UIBrightness = 12.0;
    Press(dialog, kPrefsDialogOk);
  }));
  EXPECT_NE(SettingsText().find("UIBrightness=12."), std::string::npos);

  ASSERT_TRUE(OpenPreferences([&](KWPalette* dialog) {
    // The undo depth on the general page, through its field.
    KWPalette* page = CurrentPrefPageZP()->GetPalette();
    PushCurrentPaletteKW(page);
    SetGadgetStateKW(kGeneralPrefsUndoLevels, 42);
    PopCurrentPaletteKW();
    InjectGadgetEventKW(page->FindItem(kGeneralPrefsUndoLevels), kKWReasonRelease, 0);
    EXPECT_EQ(*prefs->UndoLevels, 42);
    Press(dialog, kPrefsDialogCancel);
  }));
  EXPECT_EQ(*prefs->UndoLevels, 100);
  const std::string text = SettingsText();
  EXPECT_NE(text.find("UndoLevels=100\r\n"), std::string::npos);
  EXPECT_EQ(text.find("UndoLevels=42"), std::string::npos);
  EXPECT_NE(text.find("UIBrightness=12."), std::string::npos);
}

// A plug-in's page: a title and a label.
class PlugInPage : public ZPPrefPalette {
 public:
  explicit PlugInPage(std::string title) : title_(std::move(title)) {}
  ZPClassID ClassID() const override { return ZPClassID(0x5E11A0F1u, 0x0000B0B0u); }
  const char* ClassName() const override { return "PlugInPage"; }
  const char* GetTitle() const override { return title_.c_str(); }
  const char* GetCategory() const override { return "Plug-ins"; }
  KWPalette* BuildUI() override {
    InitPaletteKW(title_.c_str(), nullptr);
    InitGroupKW();
    AddGadgetLabelKW(1, 0, 0, kKWItemLabel, 4, title_.c_str(), nullptr);
    EndGroupKW(1, 0, 0, nullptr, nullptr);
    return EndPaletteKW(0, title_.c_str(), nullptr);
  }
  int32_t EventHandler(KWPaletteEvent*) override { return 0; }
  void Revert() override {}
  void Defaults() override {}

 private:
  std::string title_;
};

// The list's scroll bar: none while every row shows; once plug-ins' pages outgrow the list, the
// user drags the bar down and clicks the last page, which the dialog then shows.
TEST_F(PreferencesAppTest, TheListScrollsToPagesBelowItsRows) {
  const auto listBar = [](KWPalette* dialog) -> QScrollBar* {
    QWidget* list = qt_input::ItemWidget(dialog->FindItem(kPrefsDialogList));
    if (list == nullptr)
      return nullptr;
    for (QScrollBar* bar : list->findChildren<QScrollBar*>())
      if (bar->isVisible())
        return bar;
    return nullptr;
  };
  bool barShown = true;
  ASSERT_TRUE(OpenPreferences([&](KWPalette* dialog) {
    barShown = listBar(dialog) != nullptr;
    Press(dialog, kPrefsDialogCancel);
  }));
  EXPECT_FALSE(barShown);

  ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  ASSERT_NE(prefs, nullptr);
  ZPPrefPalette* last = nullptr;
  for (int i = 0; i < 40; ++i) {
    last = new PlugInPage("Plug-in page " + std::to_string(i));
    prefs->AddPreferencePalette(last);
  }
  ZPPrefPalette* shown = nullptr;
  ASSERT_TRUE(OpenPreferences([&](KWPalette* dialog) {
    QScrollBar* bar = listBar(dialog);
    ASSERT_NE(bar, nullptr);
    QWidget* list = bar->parentWidget();
    EXPECT_EQ(bar->geometry().right(), list->rect().right());
    qt_input::DragScrollBarThumb(bar, list->height());
    EXPECT_EQ(bar->value(), bar->maximum());
    // The last row lies just above the list's lower edge.
    const int rowHeight = CharHeightKW(kKWFontStandard) + 2;
    qt_input::Click(list, QPoint(20, list->height() - 2 - rowHeight / 2));
    shown = CurrentPrefPageZP();
    Press(dialog, kPrefsDialogCancel);
  }));
  EXPECT_EQ(shown, last);
}

}  // namespace
