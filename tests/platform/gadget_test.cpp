/*
 * Checks how a gadget object and the palette item it is bound to work together: which virtual slot
 * an event lands in, in what order binding, sizing and disposal call the slots, and what is undone
 * when a slot refuses. RecordingGadget turns slot calls into strings, and its public fields steer
 * what its slots answer. The fixture builds a palette around such a gadget; the tests then send
 * events or inject pointer, wheel and key input and compare the log. Building already fills the
 * log, so tests clear it before a later step they examine.
 */
#include "platform/ui/gadget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kw/native_bitmap.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

namespace {

using Log = std::vector<std::string>;

// Logs every slot it is called in, with what the slot reads from its event.
class RecordingGadget : public KWCGadget {
 public:
  // The default id matters to the refusal test, which looks for item 5 in the palette to see that
  // none stayed.
  explicit RecordingGadget(uint32_t id = 5) : KWCGadget(nullptr, id) {}

  int32_t EventHandler(KWCustomEvent* event) override {
    // Untaken events return 0 without a log entry, so expected logs list this handler only where a
    // test sets takeCode.
    if (event->code != takeCode)
      return 0;
    // The nonzero answer marks the event as taken, and no slot is called for it.
    return Note("EventHandler", 1);
  }
  int32_t OnSetup(KWCustomEvent* event) override {
    // Keys are routed to an item that carries this flag, so it is put on the item during setup,
    // before any input arrives.
    if (takesKeys)
      event->item->flags |= kKWItemTakesKeys;
    return Note("OnSetup", setupAnswer);
  }
  int32_t OnCleanUp(KWCustomEvent*) override { return Note("OnCleanUp", 1); }
  int32_t OnCreate(KWCustomEvent* event) override {
    // The width is read at call time, so the log shows the size the gadget was created for.
    return Note("OnCreate " + std::to_string(event->item->width), createAnswer);
  }
  int32_t OnDestroy(KWCustomEvent*) override { return Note("OnDestroy", 1); }
  int32_t OnRedraw(int32_t full, int32_t disabled) override {
    // The default drawing still happens; the override only adds a log entry to it.
    KWCGadget::OnRedraw(full, disabled);
    return Note("OnRedraw " + std::to_string(full) + " " + std::to_string(disabled), 1);
  }
  int32_t OnDrawDisabled(int32_t full) override {
    // Logged before the base call, because the base implementation goes on to call OnRedraw with
    // full 1 and disabled 1. The log then reads in calling order.
    Note("OnDrawDisabled", 1);
    return KWCGadget::OnDrawDisabled(full);
  }
  int32_t OnMouseDown(KWCustomEvent* e) override { return Pointer("OnMouseDown", e); }
  int32_t OnMouseUp(KWCustomEvent* e) override { return Pointer("OnMouseUp", e); }
  int32_t OnMouseMove(KWCustomEvent* e) override { return Pointer("OnMouseMove", e); }
  int32_t OnMouseWheel(KWCustomEvent* e) override {
    // The cast drops a fraction: -2.0 is logged as -2, and a step of 0.5 would be logged as 0.
    return Note("OnMouseWheel " + std::to_string(static_cast<int>(e->stepY)), 1);
  }
  int32_t OnMovedInside(KWCustomEvent* e) override { return Pointer("OnMovedInside", e); }
  int32_t OnMovedOutside(KWCustomEvent* e) override { return Pointer("OnMovedOutside", e); }
  int32_t OnKey(KWCustomEvent* e) override {
    // In a key event x carries the key code. Answering 1 keeps the key here, while 0 lets it go on
    // to the palette's routine.
    return Note("OnKey " + std::to_string(e->x), e->x == usedKey ? 1 : 0);
  }
  int32_t OnTick(KWCustomEvent* e) override { return Pointer("OnTick", e); }
  int32_t OnSetSize(KWCustomEvent* event) override {
    // The base call destroys what was created for the old size and creates it anew, so this entry
    // has to be written first to precede OnDestroy and OnCreate.
    Note("OnSetSize", 1);
    return KWCGadget::OnSetSize(event);
  }
  int32_t OnGetSize(KWCustomEvent* event) override {
    // Changing the item's width here overrides the width from the build tags before the first
    // sizing; 0 leaves the tag's value alone.
    if (wantedWidth > 0)
      event->item->width = wantedWidth;
    return Note("OnGetSize", 1);
  }
  int32_t OnUser(KWCustomEvent* e) override { return Note("OnUser " + std::to_string(e->code), 1); }
  int32_t OnSetState(KWCustomEvent* event) override {
    Note("OnSetState", 1);
    return KWCGadget::OnSetState(event);
  }
  int32_t OnContextualMenu(KWCustomEvent* e) override { return Pointer("OnContextualMenu", e); }

  Log log;
  // A 0 here or in createAnswer makes the gadget refuse the item.
  int32_t setupAnswer = 1;
  int32_t createAnswer = 1;
  int32_t wantedWidth = 0;
  // 0 matches none of the codes the tests send, so by default events go through to the slots.
  uint16_t takeCode = 0;
  bool takesKeys = false;
  // -1 matches none of the keys the tests inject, so by default the gadget keeps no key.
  int32_t usedKey = -1;

 private:
  // Logs before answering, so a call that refuses appears in the log too.
  int32_t Note(const std::string& what, int32_t answer) {
    log.push_back(what);
    return answer;
  }
  // Gives entries such as "OnMouseMove 50,4 moved", with the position relative to the item. The
  // suffix appears once the pointer has moved since the press.
  int32_t Pointer(const char* what, KWCustomEvent* e) {
    return Note(std::string(what) + " " + std::to_string(e->x) + "," + std::to_string(e->y) +
                    ((e->modifiers & kKWQualMoved) ? " moved" : ""),
                1);
  }
};

// Builds a palette holding the gadget's item (at the palette margin) and takes it down again.
class KWCGadgetTest : public ::testing::Test {
 protected:
  // InitPaletteKW opens the palette that BuildUI adds to and EndPaletteKW finishes it, so the
  // three calls must keep this order. Returns null if the gadget refuses the item. A second call
  // overwrites palette_ without closing the earlier palette, so a test that builds twice has to
  // close that one itself.
  KWItem* Build(RecordingGadget& gadget) {
    palette_ = InitPaletteKW("Gadgets", nullptr);
    const TagItem tags[] = {{kKWTagWidth, 40}, {kKWTagHeight, 20}, {TAG_DONE, 0}};
    KWItem* item = gadget.BuildUI(0, 0, 2, "", tags);
    EndPaletteKW(0, nullptr, nullptr);
    return item;
  }
  // Runs after the locals of the test body are destroyed, so a gadget declared there is gone
  // before its item is closed here.
  void TearDown() override {
    if (palette_ != nullptr)
      ClosePaletteKW(palette_);
  }
  // Only the code is filled in; position, key and wheel step keep their defaults, hence the zeros
  // in the expected entries.
  void Send(KWItem* item, uint16_t code) {
    KWCustomEvent event;
    event.code = code;
    SendCustomEventKW(item, &event);
  }

  KWPalette* palette_ = nullptr;
};

TEST_F(KWCGadgetTest, EachEventCodeReachesItsSlot) {
  RecordingGadget gadget;
  KWItem* item = Build(gadget);
  ASSERT_NE(item, nullptr);
  struct Case {
    uint16_t code;
    // The whole log must match, so a code that reaches an extra slot fails as well.
    Log slots;
  } cases[] = {
      {kKWCustomDraw, {"OnRedraw 1 0"}},
      {kKWCustomUpdate, {"OnRedraw 0 0"}},
      {kKWCustomDrawDisabled, {"OnDrawDisabled", "OnRedraw 1 1"}},
      {kKWCustomRelease, {"OnMouseUp 0,0"}},
      {kKWCustomPress, {"OnMouseDown 0,0"}},
      {kKWCustomDrag, {"OnMouseMove 0,0"}},
      {kKWCustomEnter, {"OnMovedInside 0,0"}},
      {kKWCustomLeave, {"OnMovedOutside 0,0"}},
      {kKWCustomTick, {"OnTick 0,0"}},
      {kKWCustomSizeQuery, {"OnGetSize"}},
      {kKWCustomKey, {"OnKey 0"}},
      {kKWCustomSetState, {"OnSetState"}},
      {kKWCustomContextMenu, {"OnContextualMenu 0,0"}},
      {kKWCustomWheel, {"OnMouseWheel 0"}},
      {112, {"OnUser 112"}},
      {116, {"OnUser 116"}},
  };
  for (const Case& c : cases) {
    gadget.log.clear();
    Send(item, c.code);
    EXPECT_EQ(gadget.log, c.slots) << c.code;
  }
  // The sized event re-creates what drawing needs at the new size.
  gadget.log.clear();
  ASSERT_EQ(SizeItemKW(item, 60, 20), 1);
  EXPECT_EQ(gadget.log, (Log{"OnSetSize", "OnDestroy", "OnCreate 60"}));
  // An event the handler takes reaches no slot.
  gadget.takeCode = kKWCustomPress;
  gadget.log.clear();
  Send(item, kKWCustomPress);
  EXPECT_EQ(gadget.log, Log{"EventHandler"});
}

TEST_F(KWCGadgetTest, TheGadgetFollowsItsItemFromCreationToDisposal) {
  RecordingGadget gadget;
  // The tags ask for 40, and OnGetSize lowers this to 30 before OnCreate logs it.
  gadget.wantedWidth = 30;
  KWItem* item = Build(gadget);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(gadget.log, (Log{"OnSetup", "OnGetSize", "OnSetSize", "OnCreate 30"}));
  EXPECT_EQ(item->kind, kKWItemCustom);
  EXPECT_EQ(item->gadget, &gadget);
  EXPECT_EQ(static_cast<KWItem*>(gadget), item);
  EXPECT_EQ(gadget.GetWidth(), 30);
  EXPECT_TRUE(gadget.IsCreated());
  UpdateItemKW(item);  // the platform's update draws through the slot
  EXPECT_EQ(gadget.log.back(), "OnRedraw 0 0");

  gadget.log.clear();
  // Removal undoes the steps in reverse: what creation made is destroyed first, then setup is
  // cleaned up. From here on the test asks only the gadget, no longer the item.
  palette_->RemoveItem(item->id);
  EXPECT_EQ(gadget.log, (Log{"OnDestroy", "OnCleanUp"}));
  EXPECT_EQ(gadget.GetItem(), nullptr);
  EXPECT_FALSE(gadget.IsCreated());
}

TEST_F(KWCGadgetTest, ARefusingSlotLeavesThePaletteWithoutTheItem) {
  RecordingGadget refusedAtSetup;
  refusedAtSetup.setupAnswer = 0;
  EXPECT_EQ(Build(refusedAtSetup), nullptr);
  EXPECT_EQ(refusedAtSetup.GetItem(), nullptr);
  // No OnCleanUp follows, because a setup that was refused does not count as done.
  EXPECT_EQ(refusedAtSetup.log, Log{"OnSetup"});
  ClosePaletteKW(palette_);

  // Refused at its first size: set up, then cleaned up without a destroy.
  RecordingGadget refusedAtSize;
  refusedAtSize.createAnswer = 0;
  EXPECT_EQ(Build(refusedAtSize), nullptr);
  EXPECT_EQ(refusedAtSize.GetItem(), nullptr);
  EXPECT_EQ(refusedAtSize.log,
            (Log{"OnSetup", "OnGetSize", "OnSetSize", "OnCreate 40", "OnCleanUp"}));
  EXPECT_EQ(palette_->FindItem(5), nullptr);
}

TEST_F(KWCGadgetTest, PointerTicksAndKeysOnThePaletteReachTheSlots) {
  RecordingGadget gadget;
  gadget.takesKeys = true;
  gadget.usedKey = kKWPalKeyLeft;
  KWItem* item = Build(gadget);
  ASSERT_NE(item, nullptr);
  std::vector<int32_t> ownerKeys;
  // The routine captures nothing, so it finds the vector through the palette's user pointer.
  palette_->user = &ownerKeys;
  palette_->routine = [](KWPaletteEvent* event) {
    if (event->type == kKWPalKey)
      static_cast<std::vector<int32_t>*>(event->palette->user)->push_back(event->key);
    return 1;
  };
  const int32_t x = item->left;
  const int32_t y = item->top;
  gadget.log.clear();
  // Injected positions are palette coordinates; adding 3 and 4 to the item's corner makes the slot
  // see 3,4.
  InjectPointerKW(palette_, kKWPointerPress, x + 3, y + 4, kKWQualLeft);
  InjectGadgetTickKW(palette_);
  // The item is 40 wide, so 50 lies outside it. The pressed gadget still gets the move, right
  // after OnMovedOutside.
  InjectPointerKW(palette_, kKWPointerMove, x + 50, y + 4, kKWQualLeft);
  InjectGadgetTickKW(palette_);  // held still outside: the tick still comes, where it is
  InjectPointerKW(palette_, kKWPointerRelease, x + 50, y + 4, kKWQualLeft);
  InjectGadgetTickKW(palette_);  // nothing pressed: no tick
  // A right click that does not move asks for the contextual menu after the release.
  InjectPointerKW(palette_, kKWPointerPress, x + 1, y + 1, kKWQualRight);
  InjectPointerKW(palette_, kKWPointerRelease, x + 1, y + 1, kKWQualRight);
  InjectWheelKW(palette_, x + 1, y + 1, 0.0, -2.0, 0);
  // The second press starts without the moved mark that the first drag had set, so the right click
  // counts as one that did not move.
  const Log expected = {"OnMouseDown 3,4",        "OnTick 3,4",
                        "OnMovedOutside 50,4 moved", "OnMouseMove 50,4 moved",
                        "OnTick 50,4 moved",      "OnMouseUp 50,4 moved",
                        "OnMouseDown 1,1",        "OnMouseUp 1,1",
                        "OnContextualMenu 1,1",   "OnMouseWheel -2"};
  EXPECT_EQ(gadget.log, expected);

  // The pressed gadget has the keyboard: a key it uses stops there, another goes on.
  gadget.log.clear();
  EXPECT_EQ(InjectKeyKW(palette_, kKWPalKeyLeft, 0, 0), 1);
  EXPECT_EQ(InjectKeyKW(palette_, 'a', 'a', 0), 1);
  // 303 is the number of kKWPalKeyLeft and 97 that of 'a'. Both keys reach the gadget first, but
  // only the unused 'a' is passed to the owner.
  EXPECT_EQ(gadget.log, (Log{"OnKey 303", "OnKey 97"}));
  EXPECT_EQ(ownerKeys, std::vector<int32_t>{'a'});
  // A disabled gadget, or a palette without one that takes keys, leaves keys to the owner.
  item->flags |= kKWItemDisabled;
  InjectKeyKW(palette_, kKWPalKeyLeft, 0, 0);
  EXPECT_EQ(ownerKeys, (std::vector<int32_t>{'a', kKWPalKeyLeft}));
  // Still the two earlier entries: the disabled gadget was not even asked.
  EXPECT_EQ(gadget.log.size(), 2u);
}

TEST_F(KWCGadgetTest, AGadgetMovesToItsNextItemAndAGoneGadgetLeavesItsItemQuiet) {
  // On the heap, so that the test can delete the gadget while its item lives on.
  auto gadget = std::make_unique<RecordingGadget>();
  KWItem* first = Build(*gadget);
  ASSERT_NE(first, nullptr);
  KWPalette* firstPalette = palette_;
  // The palette builds its interface again before the old window went: the gadget gives up
  // the old item for the new one.
  gadget->log.clear();
  KWItem* second = Build(*gadget);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(gadget->log,
            (Log{"OnDestroy", "OnCleanUp", "OnSetup", "OnGetSize", "OnSetSize", "OnCreate 40"}));
  // The old item stays in its palette but loses its link to the gadget, which is why closing that
  // palette later logs nothing.
  EXPECT_EQ(first->gadget, nullptr);
  gadget->log.clear();
  ClosePaletteKW(firstPalette);  // its item's events reach nobody
  EXPECT_TRUE(gadget->log.empty());
  EXPECT_EQ(gadget->GetItem(), second);

  // A gadget deleted before its item: the item ignores its events, and goes quietly.
  gadget.reset();
  // Destroying the gadget clears this link, so the input below does not call into freed memory.
  // With no log left to compare, those calls only have to return.
  EXPECT_EQ(second->gadget, nullptr);
  Send(second, kKWCustomDraw);
  InjectPointerKW(palette_, kKWPointerPress, second->left + 1, second->top + 1, kKWQualLeft);
  InjectPointerKW(palette_, kKWPointerRelease, second->left + 1, second->top + 1, kKWQualLeft);
}

TEST_F(KWCGadgetTest, InitializeBindsAnItemMadeByOtherMeans) {
  palette_ = InitPaletteKW("Plain", nullptr);
  EndPaletteKW(0, nullptr, nullptr);
  KWItem* item = palette_->AddGadget(9, "", 0, 10, 10, 24, 16);
  ASSERT_NE(item, nullptr);
  RecordingGadget refusing;
  refusing.createAnswer = 0;
  // A refusal at creation undoes the binding on both sides, so the same item can be bound to
  // another gadget next.
  EXPECT_EQ(refusing.Initialize(item), 0);
  EXPECT_EQ(item->gadget, nullptr);
  EXPECT_EQ(refusing.GetItem(), nullptr);

  RecordingGadget gadget;
  ASSERT_EQ(gadget.Initialize(item), 1);
  // No OnGetSize here: the item already has its size, 24 by 16, from AddGadget.
  EXPECT_EQ(gadget.log, (Log{"OnSetup", "OnSetSize", "OnCreate 24"}));
  gadget.log.clear();
  // The item's corner is at 10,10, so 12,11 arrives as 2,1.
  InjectPointerKW(palette_, kKWPointerPress, 12, 11, kKWQualLeft);
  EXPECT_EQ(gadget.log, Log{"OnMouseDown 2,1"});
  // The platform's redraw fills the bitmap with the window background.
  gadget.KWCGadget::OnRedraw(1, 0);
  // The qualified call above bypasses the recording override; 5,5 is a sample inside the 24 by 16
  // bitmap.
  EXPECT_EQ(GetNativePixelKW(item->bitmap, 5, 5), WindowBackgroundColorKW());
}

}  // namespace
