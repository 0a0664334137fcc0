#pragma once

// A preference manager on a fresh settings database, the application's strings, and a page's
// palette built and made current, so that a page is driven through its gadget records as the
// dialog would drive it.

#include <gtest/gtest.h>

#include <memory>

#include "core/data_base.h"
#include "core/pref_palette.h"
#include "core/preference_manager.h"
#include "platform/kw/strings.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

class PrefsPageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStringTablesKW();
    ASSERT_GT(LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt"), 0);
    previousDataBase_ = ZPDataBase::GetApplicationDataBase();
    ZPDataBase::SetApplicationDataBase(&dataBase_);
    prefs_ = std::make_unique<ZPPreferenceManager>(dataBase_);
  }
  void TearDown() override {
    // The page is usually a local of the test, gone by now: the palette must not reach it.
    if (palette_ != nullptr) {
      palette_->routine = nullptr;
      palette_->user = nullptr;
      openPage_ = nullptr;
    }
    Close();
    prefs_.reset();
    ZPDataBase::SetApplicationDataBase(previousDataBase_);
    ClearStringTablesKW();
  }

  // Builds `page`'s palette and shows the current values on it, as the dialog does.
  void Open(ZPPrefPalette& page) {
    openPage_ = &page;
    palette_ = page.BuildUI();
    ASSERT_NE(palette_, nullptr);
    page.SetPalette(palette_);
    palette_->user = &page;
    palette_->routine = &ZPPrefPalette::EventHandlerBridge;
    previousPalette_ = SetCurrentPaletteKW(palette_);
    page.InitUI();
  }
  void Close() {
    if (palette_ == nullptr) return;
    SetCurrentPaletteKW(previousPalette_);
    if (openPage_ != nullptr)
      openPage_->SetPalette(nullptr);
    ClosePaletteKW(palette_);
    palette_ = nullptr;
  }

  KWItem* Item(uint32_t id) const { return palette_->FindItem(id); }
  int32_t State(uint32_t id) const { return palette_->GetGadgetState(id); }
  double Value(uint32_t id) const { return Item(id)->value; }
  bool Shown(uint32_t id) const { return (Item(id)->flags & kKWItemHidden) == 0; }

  // The user sets gadget `id` to `value` and the page gets the gadget event.
  int32_t Set(uint32_t id, double value, uint32_t reason = kKWReasonRelease) {
    KWItem* item = Item(id);
    EXPECT_NE(item, nullptr) << id;
    if (item == nullptr) return 0;
    item->value = value;
    item->intValue = static_cast<int32_t>(value);
    return Send(id, reason);
  }
  int32_t Send(uint32_t id, uint32_t reason = kKWReasonRelease) {
    KWPaletteEvent event;
    event.type = kKWPalGadget;
    event.palette = palette_;
    event.item = Item(id);
    event.reason = reason;
    return openPage_->EventHandler(&event);
  }

  ZPDataBase dataBase_{0};
  ZPDataBase* previousDataBase_ = nullptr;
  std::unique_ptr<ZPPreferenceManager> prefs_;
  ZPPrefPalette* openPage_ = nullptr;
  KWPalette* palette_ = nullptr;
  KWPalette* previousPalette_ = nullptr;
};
