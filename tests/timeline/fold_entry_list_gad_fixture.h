#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "document/fold_entry_list_manager.h"
#include "platform/kw/tag_item.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/document/fold_entry_fixture.h"
#include "tests/support/fixed_text_metrics.h"
#include "timeline/fold_entry_list_gad.h"

// A list gadget that counts its redraws.
class CountingListGad : public ZPFoldEntryListGad {
 public:
  using ZPFoldEntryListGad::ZPFoldEntryListGad;
  int32_t OnRedraw(int32_t full, int32_t disabled) override {
    ++redraws;
    return ZPFoldEntryListGad::OnRedraw(full, disabled);
  }
  int32_t redraws = 0;
};

// A workspace tree with operator "A" (channels k, e, p and folder f holding fk), a view of it
// with everything unfolded, and a list gadget over that view in a palette of its own. Text is
// measured at the headless advance (7 pixels a character, rows of 16 pixels).
class ListGadTest : public WorkspaceTreeTest {
 protected:
  static constexpr int32_t kRow = kKWHeadlessLineHeight + 2;

  void SetUp() override {
    WorkspaceTreeTest::SetUp();
    if (HasFatalFailure())
      return;
    a_ = Make(1, "A");
    k_ = a_->Channel(nullptr, "k");
    e_ = a_->Channel(nullptr, "e");
    p_ = a_->Channel(nullptr, "p");
    f_ = a_->Folder(nullptr, "f");
    fk_ = a_->Channel(f_, "fk");
    Root(a_);
    Rebuild();
    manager_ = std::make_unique<ZPFoldEntryListManager>(*tree_, owner_);
    manager_->UnfoldAll();
  }
  void TearDown() override {
    if (palette_ != nullptr)
      ClosePaletteKW(palette_);
    gadget_.reset();
    manager_.reset();
    WorkspaceTreeTest::TearDown();
  }

  // The gadget in a palette of its own, `rows` rows high (plus the 2-pixel frame).
  CountingListGad& Build(int32_t rows, int32_t width = 200) {
    gadget_ = std::make_unique<CountingListGad>(nullptr, 1, *manager_);
    palette_ = InitPaletteKW("List", nullptr);
    const TagItem tags[] = {{kKWTagWidth, static_cast<uintptr_t>(width)},
                            {kKWTagHeight, static_cast<uintptr_t>(rows * kRow + 2)},
                            {TAG_DONE, 0}};
    gadget_->BuildUI(0, 0, 2, "", tags);
    EndPaletteKW(0, nullptr, nullptr);
    return *gadget_;
  }
  ZPFoldEntry* Entry(ChannelHeader* channel) {
    return manager_->FindEntry(channel, static_cast<ZPFoldEntry*>(nullptr));
  }

  vandrel_test::FixedTextMetrics metrics_;
  AttachmentOwner owner_;
  TreeOperator* a_ = nullptr;
  ZPChannelDouble* k_ = nullptr;
  ZPChannelDouble* e_ = nullptr;
  ZPChannelDouble* p_ = nullptr;
  ZPChannelFolder* f_ = nullptr;
  ZPChannelDouble* fk_ = nullptr;
  std::unique_ptr<ZPFoldEntryListManager> manager_;
  std::unique_ptr<CountingListGad> gadget_;
  KWPalette* palette_ = nullptr;
};
