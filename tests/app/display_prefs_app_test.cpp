// The transparency page in the application as `vandrel` starts it: chosen in the preferences
// dialog's list and set to its defaults, it shows its checkerboard as the user sees it.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/pref_palette.h"
#include "core/preference_manager.h"
#include "palettes/preference_manager_dialog.h"
#include "palettes/transparency_prefs_palette.h"
#include "platform/kw/event.h"
#include "platform/kw/strings.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/app/started_app_fixture.h"

namespace {

using started_app::Grab;
using started_app::Rgb;

// The modal hook is passed as a plain function pointer, which a capturing lambda cannot be, so the
// test leaves its steps here for DriveDisplayPrefs to call.
std::function<void(KWPalette*)> gDisplayPrefsUser;
void DriveDisplayPrefs(KWCPalette* dialog) {
  if (gDisplayPrefsUser) gDisplayPrefsUser(dialog->GetPalette());
}

class DisplayPrefsAppTest : public started_app::StartedAppTest {
 protected:
  // The lambda refers to locals of the test body, which are gone by now, so the hook is put back
  // and the lambda dropped before the base class tears the application down.
  void TearDown() override {
    SetModalHookKW(previous_);
    gDisplayPrefsUser = nullptr;
    StartedAppTest::TearDown();
  }

  // Stays null when the body stops before it installs its hook; TearDown then sets a null hook.
  KWModalHook previous_ = nullptr;
};

TEST_F(DisplayPrefsAppTest, TransparencyPageAfterDefaultsShowsEightPixelSquares) {
  ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
  // The page must change this 16 to 8 for the test to pass, and the first colour starts far from
  // both greys expected at the end.
  ASSERT_NE(prefs, nullptr);
  *prefs->BGPatternSize = 16;
  *prefs->BGColor1 = static_cast<KWLONGCOLOR>(0x102030);

  std::vector<ZPPrefsListRow> rows;
  std::string shown;
  std::vector<Rgb> squares;
  bool opened = false;
  // A failed ASSERT in here leaves only the lambda, not the test, so the results go to outer
  // variables that are checked again after the dialog.
  gDisplayPrefsUser = [&](KWPalette* dialog) {
    opened = true;
    rows = PrefsDialogRowsZP();
    // A click on the transparency page's row of the list.
    int32_t index = -1;
    for (size_t n = 0; n < rows.size(); ++n)
      if (!rows[n].header &&
          std::string(rows[n].page->ClassName()) == "ZPTransparencyPrefsPalette")
        index = static_cast<int32_t>(n);
    ASSERT_GE(index, 0);
    const KWItem* list = dialog->FindItem(kPrefsDialogList);
    const int32_t rowHeight = CharHeightKW(kKWFontStandard) + 2;
    const int32_t x = list->left + 20;
    // The middle of the row, counted from the top of an unscrolled list: with rows 16 high, index
    // 3 gives top + 2 + 48 + 8.
    const int32_t y = list->top + 2 + index * rowHeight + rowHeight / 2;
    InjectPointerKW(dialog, kKWPointerPress, x, y, kKWQualLeft);
    InjectPointerKW(dialog, kKWPointerRelease, x, y, 0);
    ZPPrefPalette* current = CurrentPrefPageZP();
    ASSERT_NE(current, nullptr);
    shown = current->ClassName();
    InjectGadgetEventKW(dialog->FindItem(kPrefsDialogDefaultPage), kKWReasonRelease, 0);

    KWPalette* page = current->GetPalette();
    ASSERT_NE(page, nullptr);
    const KWItem* preview = page->FindItem(kTransparencyPrefsPreview);
    ASSERT_NE(preview, nullptr);
    Grab grab(dialog);
    ASSERT_TRUE(grab.Valid());
    // The preview's position is relative to its page, while the grab covers the whole dialog, so
    // the page's offset is added.
    const int32_t left = page->subLeft + preview->left;
    const int32_t top = page->subTop + preview->top;
    // With squares of 8, the points fall in squares (0,0), (1,0), (1,1), (0,1) and (11,11); an
    // even sum is light, an odd one white. At 16, (11,3) would still lie in the first square and
    // be light.
    for (const auto& [dx, dy] : {std::pair{3, 3}, {11, 3}, {11, 11}, {3, 11}, {91, 91}})
      squares.push_back(grab.At(left + dx, top + dy));
    InjectGadgetEventKW(dialog->FindItem(kPrefsDialogOk), kKWReasonRelease, 0);
  };
  // Installed before the key is sent, so that the hook is in place however early the dialog opens.
  previous_ = SetModalHookKW(&DriveDisplayPrefs);
  KWEvent key;
  key.type = kKWEventKey;
  key.key = kKWKeyOther;
  key.character = ',';
  key.modifiers = kKWModControl;
  app_->KeyHandler(&key);
  RunUntil([&opened] { return opened; });
  ASSERT_TRUE(opened);

  EXPECT_EQ(shown, "ZPTransparencyPrefsPalette");
  // One category over the pages, the two device pages among them.
  int32_t headers = 0;
  std::vector<std::string> titles;
  for (const ZPPrefsListRow& row : rows) {
    headers += row.header ? 1 : 0;
    if (!row.header) titles.push_back(row.text);
  }
  EXPECT_EQ(headers, 1);
  for (int32_t id : {5444, 5445, 5446, 5448, 5450, 5451, 5452, 5453})
    EXPECT_NE(std::find(titles.begin(), titles.end(), GetStringKW(id)), titles.end()) << id;
  EXPECT_EQ(*prefs->BGPatternSize, 8);
  const Rgb light{0xCC, 0xCC, 0xCC};
  const Rgb white{0xFF, 0xFF, 0xFF};
  // Fewer than five means the lambda stopped early; the indexing below needs them all.
  ASSERT_EQ(squares.size(), 5u);
  EXPECT_TRUE(started_app::Near(squares[0], light)) << started_app::Text(squares[0]);
  EXPECT_TRUE(started_app::Near(squares[1], white)) << started_app::Text(squares[1]);
  EXPECT_TRUE(started_app::Near(squares[2], light)) << started_app::Text(squares[2]);
  EXPECT_TRUE(started_app::Near(squares[3], white)) << started_app::Text(squares[3]);
  EXPECT_TRUE(started_app::Near(squares[4], light)) << started_app::Text(squares[4]);
}

}  // namespace
