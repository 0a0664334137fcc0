/*
 * Tests colours made of separate red, green, blue and optional alpha channels. It covers packing
 * to and from integers, where the components live, copying and assignment, and undo of colour
 * edits. A plain colour places its components in the folder it is given, while the folder variant
 * is itself the parent of its components. Their undo differs too: a plain colour records one item
 * per component, the folder variant a single item with two script files.
 */
#include "channels/color_channel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/undo_manager.h"
#include "platform/kw/files.h"
#include "platform/kw/strings.h"
#include "tests/channels/channel_fixture.h"

namespace {

// Adds up the items of every entry in the undo list. Compared with the entry count, this shows
// whether an edit was grouped: four items in one entry are still a single undo step.
int32_t ColorUndoItems(ZPUndoManager* undo) {
  int32_t count = 0;
  for (KWCMinNode* n = undo->GetUndoList().GetHead(); n; n = n->GetNext())
    count += static_cast<ZPUndoEntry*>(n)->GetItems().Entries();
  return count;
}

// Each name is followed by a comma, the last one too, and an empty folder gives an empty string.
std::string ColorChildNames(const ZPChannelFolder& folder) {
  std::string names;
  for (const ZPChannelBase& child : folder.GetChannels())
    names += std::string(child.GetName()) + ",";
  return names;
}

class ColorChannelTest : public ChannelHostTest {
 protected:
  ZPUndoManager* undo() { return app_->GetUndoManager(); }
};

TEST(ColorChannel, PackedColoursInBothDirections) {
  // Unpacking reads red from the top byte and alpha from the lowest, whereas PackColor puts alpha
  // on top. The two are therefore not inverses: 0xFF800040 unpacked and packed again with alpha
  // gives 0x40FF8000.
  const KWFloatRGB color = ZPChannelRGBColor::UnpackColor(0xFF800000u);
  EXPECT_EQ(color.red, 1.0);
  EXPECT_DOUBLE_EQ(color.green, 128.0 / 255.0);
  EXPECT_EQ(color.blue, 0.0);
  EXPECT_EQ(color.alpha, 0.0);

  struct Case {
    KWFloatRGB color;
    // When false, the top byte stays 0 whatever the colour's own alpha is.
    bool alpha;
    uint32_t packed;
  };
  // In the third case 0.5 * 255 = 127.5 rounds to 0x80, 0.499 * 255 = 127.2 to 0x7F and 0.002 *
  // 255 = 0.51 to 0x01, while alpha 0.999 * 255 = 254.7 is cut to 0xFE. In the last case values
  // are clamped, so 2.0 gives 0xFF and -1.0 gives 0x00.
  const Case cases[] = {
      {{1.0, 128.0 / 255.0, 0.0, 1.0}, false, 0x00FF8000u},
      {{1.0, 128.0 / 255.0, 0.0, 1.0}, true, 0xFFFF8000u},
      // Red, green and blue round; alpha truncates.
      {{0.5, 0.499, 0.002, 0.999}, true, 0xFE807F01u},
      // Out-of-range values still give bytes.
      {{2.0, -1.0, 0.0, 7.0}, true, 0xFFFF0000u},
  };
  for (const Case& c : cases) EXPECT_EQ(ZPChannelRGBColor::PackColor(c.color, c.alpha), c.packed);
}

TEST_F(ColorChannelTest, ComponentsLiveInTheParentWithIdsAndNames) {
  ZPChannelFolder folder(nullptr, "f", 1);
  // The last argument is the id of red; the others follow on, so alpha, the fourth, gets 13.
  ZPChannelRGBColor color(&folder, 0xFF800040u, 1, 1, 10);
  EXPECT_EQ(ColorChildNames(folder), "Red,Green,Blue,Alpha,");
  EXPECT_EQ(color.GetRed().GetID(), 10u);
  ASSERT_NE(color.GetAlphaComp(), nullptr);
  EXPECT_EQ(color.GetAlphaComp()->GetID(), 13u);
  uint32_t packed = 0;
  color.GetCurrentColor(packed);
  EXPECT_EQ(packed, 0x40FF8000u);
  // Made without alpha: the low byte 0x40 is ignored and the colour reads as fully opaque.
  ZPChannelRGBColor opaque(&folder, 0xFF800040u, 0, 1, 20);
  EXPECT_EQ(opaque.GetAlphaComp(), nullptr);
  EXPECT_EQ(opaque.GetColor(0.0).alpha, 1.0);

  color.EnableMultiColorRGB(1);
  EXPECT_TRUE(color.GetRed().IsMultiColor1Enabled());
  EXPECT_TRUE(color.GetGreen().IsMultiColor2Enabled());
  EXPECT_TRUE(color.GetBlue().IsMultiColor3Enabled());
  // Despite its name, the call links the alpha component too.
  color.LinkRGB();
  EXPECT_TRUE(color.GetAlphaComp()->IsLinked());
}

TEST_F(ColorChannelTest, CopiesKeepTheHiddenBitAndTheAlphaOnlyWhenPresent) {
  ZPChannelFolder folder(nullptr, "f", 1);
  ZPChannelRGBColor source(&folder, 0x10203040u, 1, 1, 1);
  // The 0 does not mean "do not hide": the copy of green is expected to be hidden.
  source.GetGreen().Hide(0);
  ZPChannelFolder other(nullptr, "o", 2);
  ZPChannelRGBColor copy(&other, source);
  EXPECT_TRUE(copy.GetGreen().IsHidden());
  EXPECT_FALSE(copy.GetRed().IsHidden());
  ASSERT_NE(copy.GetAlphaComp(), nullptr);
  EXPECT_EQ(copy.GetAlphaComp()->GetParent(), &other);
  ZPChannelRGBColor opaque(&folder, 0x10203040u, 0, 1, 5);
  // Copying a colour without alpha must not create one.
  ZPChannelRGBColor opaqueCopy(&other, opaque);
  EXPECT_EQ(opaqueCopy.GetAlphaComp(), nullptr);
}

TEST_F(ColorChannelTest, AssignmentCoversTheFourAlphaCases) {
  ZPChannelFolder sourceFolder(nullptr, "s", 1);
  ZPChannelFolder targetFolder(nullptr, "t", 2);
  struct Case {
    bool sourceAlpha;
    bool targetAlpha;
  };
  for (Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(std::to_string(c.sourceAlpha) + std::to_string(c.targetAlpha));
    // Both colours are destroyed at the end of each round and take their components out of the
    // folders. The exact child lists below depend on that.
    ZPChannelRGBColor source(&sourceFolder, 0x11223380u, c.sourceAlpha, 1, 1);
    // The target starts all white, so a component the assignment missed would show up as 0xFF.
    ZPChannelRGBColor target(&targetFolder, 0xFFFFFFFFu, c.targetAlpha, 1, 1);
    target = source;
    uint32_t packed = 0;
    target.GetCurrentColor(packed);
    EXPECT_EQ(packed & 0xFFFFFFu, 0x112233u);
    // The target's alpha follows the source: it is created when only the source has one and
    // removed when only the target has one.
    ASSERT_EQ(target.GetAlphaComp() != nullptr, c.sourceAlpha);
    if (c.sourceAlpha) {
      // The new alpha sits beside the target's components, never in the
      // source's folder.
      EXPECT_EQ(target.GetAlphaComp()->GetParent(), &targetFolder);
      EXPECT_EQ(packed >> 24, 0x80u);
    }
    EXPECT_EQ(ColorChildNames(sourceFolder),
              c.sourceAlpha ? "Red,Green,Blue,Alpha," : "Red,Green,Blue,");
    EXPECT_EQ(ColorChildNames(targetFolder),
              c.sourceAlpha ? "Red,Green,Blue,Alpha," : "Red,Green,Blue,");
  }
}

TEST_F(ColorChannelTest, SetColorWithUndoIsOneEntryThatRestoresEveryComponent) {
  RootedOperator op(4);
  ZPChannelRGBColor color(&op.root, 0x20406080u, 1, 1, 10);
  color.SetColor(KWFloatRGB{0.9, 0.8, 0.7, 0.6}, 5.0, &op, 1, 1);
  EXPECT_EQ(undo()->GetUndoList().Entries(), 1);
  // One item for each of the four components, all in the same entry, so the single Undo below
  // restores the whole colour.
  EXPECT_EQ(ColorUndoItems(undo()), 4);
  undo()->Undo();
  EXPECT_EQ(color.GetRed().GetKeyframe(5), nullptr);
  EXPECT_EQ(color.GetAlphaComp()->GetKeyframe(5), nullptr);
  EXPECT_DOUBLE_EQ(color.GetColor(5.0).red, 0x20 / 255.0);
}

TEST_F(ColorChannelTest, APlainColoursAnimateColorCanBeUndone) {
  RootedOperator op(4);
  // The lowest byte is alpha, so this is black, and blue starts at 0.
  ZPChannelRGBColor color(&op.root, 0x000000FFu, 0, 1, 10);
  color.AnimateColor(KWFloatRGB{1.0, 1.0, 1.0, 1.0}, 3.0, &op, 1, 1);
  ASSERT_EQ(undo()->GetUndoList().Entries(), 1);
  // Makes sure the edit took effect; otherwise the checks after Undo would pass without proving
  // anything.
  ASSERT_EQ(color.GetColor(3.0).blue, 1.0);
  undo()->Undo();
  EXPECT_EQ(color.GetColor(3.0).blue, 0.0);
  EXPECT_EQ(color.GetColor(3.0).red, 0.0);
}

TEST_F(ColorChannelTest, EditColorWithoutAUserInterfaceReappliesTheColour) {
  RootedOperator op(4);
  ZPChannelRGBColor color(&op.root, 0x80808000u, 0, 1, 10);
  // With no interface to choose a colour, the current one is applied again, so green stays at
  // 0x80, or 128/255.
  color.EditColor(2.0, &op, 1, 0);
  EXPECT_DOUBLE_EQ(color.GetColor(2.0).green, 128.0 / 255.0);
}

TEST_F(ColorChannelTest, FolderColourEditsRecordOneScriptItemWithBothScripts) {
  RootedOperator op(4);
  ZPChannelFolderRGBColor color(&op.root, "tint", 0x102030FFu, 1, 1, 0);
  color.SetOperators(&op);
  EXPECT_EQ(ColorChildNames(color), "Red,Green,Blue,Alpha,");
  // The folder was given id 0, yet its components are numbered from 1, which makes alpha 4.
  EXPECT_EQ(color.GetAlphaComp()->GetID(), 4u);
  color.AnimateColor(KWFloatRGB{1.0, 0.0, 0.0, 1.0}, 2.0, &op, 1, 1);
  ASSERT_EQ(ColorUndoItems(undo()), 1);
  auto* entry = undo()->GetLastEntry();
  auto* item = static_cast<ZPChannelFolderRGBColor::UndoItem*>(entry->GetItems().GetHead());
  EXPECT_STREQ(entry->GetName(), GetStringKW(6032));
  const std::string folder = app_->GetTempFolder();
  // Comparing only the first folder.size() characters checks that the path begins with the
  // temporary folder, whatever the file is called.
  EXPECT_EQ(item->GetUndoScript().compare(0, folder.size(), folder), 0);
  EXPECT_EQ(item->GetRedoScript().compare(0, folder.size(), folder), 0);
  KWFileSpec undoSpec{item->GetUndoScript()};
  EXPECT_TRUE(FileExistsKW(&undoSpec));
  EXPECT_EQ(item->GetOperatorID(), 4u);

  // Freeing the undo list destroys the item, which removes its script file. Neither entry nor item
  // may be used after this.
  undo()->FreeAllUndo();
  EXPECT_FALSE(FileExistsKW(&undoSpec));
}

TEST_F(ColorChannelTest, FolderCloneTakesTheParentsName) {
  RootedOperator op(4);
  ZPChannelFolderRGBColor color(&op.root, "tint", 0x102030FFu, 0, 1, 0);
  ZPChannelFolder holder(nullptr, "holder", 9);
  ZPChannelRGBColor* copy = color.Clone(&holder);
  ASSERT_NE(copy, nullptr);
  auto* folderCopy = dynamic_cast<ZPChannelFolderRGBColor*>(copy);
  ASSERT_NE(folderCopy, nullptr);
  // The clone is named after its new parent, not after "tint".
  EXPECT_STREQ(folderCopy->GetName(), "holder");
  EXPECT_EQ(ColorChildNames(*folderCopy), "Red,Green,Blue,");
  // Deleting through the base pointer must also take the folder out of holder, or the next check
  // would still find a child.
  delete copy;
  EXPECT_EQ(ColorChildNames(holder), "");
}

}  // namespace
