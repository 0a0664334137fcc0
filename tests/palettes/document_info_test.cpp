/*
 * Tests the document settings dialog at two levels. The editor tests pass gadget ids, values and a
 * final flag straight to ZPDocumentInfoEditor, then read its working record, summary rows and
 * control visibility without opening a window. The dialog tests call AskSettings and let a modal
 * hook run a script that changes items in the open window and injects events, then check the
 * answer and the caller's record. Both rest on one fixture that loads the string table and saves
 * the custom preset, because edits to that preset would otherwise carry over into later tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "palettes/document_info.h"
#include "palettes/footage_presets.h"
#include "platform/kw/footage_presets.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "palettes/custom_gadgets.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"

namespace {

using Editor = ZPDocumentInfoEditor;

class DocumentInfoEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing first means string ids resolve from the table loaded next, whatever an earlier test
    // had loaded.
    ClearStringTablesKW();
    ASSERT_GT(LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt"), 0);
    // A copy of the whole entry, so edits made through the table cannot reach it.
    savedCustom_ = *FindFootagePresetsKW(ZPFootagePresets::kCustomPresetId);
  }
  // The dialog keeps the custom format's values in the platform's preset table.
  void TearDown() override {
    *FindFootagePresetsKW(ZPFootagePresets::kCustomPresetId) = savedCustom_;
  }

  KWOutputDefaults savedCustom_{};

  // The numbers fit together: 720 * 0.9 / 486 is 1.333, the frame ratio the summary test expects.
  static ZPDocumentInfo Custom720x486() {
    ZPDocumentInfo info;
    info.preset = ZPFootagePresets::kCustomPresetId;
    info.width = 720;
    info.height = 486;
    info.pixelAspect = 0.9;
    info.frameRate = 29.97;
    info.duration = 30;
    info.bitmapType = 1;
    return info;
  }
};

TEST_F(DocumentInfoEditorTest, FieldEventsKeepTheirLimitsAndApplyOnlyWhenFinal) {
  Editor editor(Custom720x486(), 0x18);
  struct Case {
    int32_t gadget;
    double value;
  };
  // Every value lies outside its field's range and is final, so each is stored at the nearest
  // limit: -3 becomes a height of 1, and 5 becomes an aspect of 4.0.
  for (const Case& c : {Case{Editor::kDuration, 0}, Case{Editor::kWidth, 0},
                        Case{Editor::kHeight, -3}, Case{Editor::kAspect, 5},
                        Case{Editor::kRate, 0}}) {
    EXPECT_EQ(editor.OnGadget(c.gadget, c.value, true), Editor::kContinue);
  }
  // A reference to the editor's own record, so it follows the later events without being fetched
  // again.
  const ZPDocumentInfo& w = editor.Working();
  EXPECT_EQ(w.duration, 1);
  EXPECT_EQ(w.width, 1);
  EXPECT_EQ(w.height, 1);
  EXPECT_DOUBLE_EQ(w.pixelAspect, 4.0);
  EXPECT_DOUBLE_EQ(w.frameRate, 0.01);

  // The preset gadget writes the same field under the same kind of limit: 0.01 is raised to 0.1.
  editor.OnGadget(Editor::kAspectPreset, 0.01, true);
  EXPECT_DOUBLE_EQ(w.pixelAspect, 0.1);
  // A drag report of a field changes nothing until its final event.
  editor.OnGadget(Editor::kWidth, 640, false);
  EXPECT_EQ(w.width, 1);
  editor.OnGadget(Editor::kWidth, 640, true);
  EXPECT_EQ(w.width, 640);

  // Transparent and auto-adjust are single gadgets, while 3D has one gadget for on and another for
  // off.
  editor.OnGadget(Editor::kTransparent, 1, true);
  editor.OnGadget(Editor::k3DOn, 1, true);
  editor.OnGadget(Editor::kAutoAdjust, 1, true);
  editor.OnGadget(Editor::kField2, 1, true);
  EXPECT_EQ(w.flags, ZPDocumentInfo::kTransparent | ZPDocumentInfo::k3D |
                         ZPDocumentInfo::kAutoAdjustDuration);
  EXPECT_EQ(w.fieldOrder, 2);
  // Sending the same value 1 again clears the flag, so this gadget toggles and does not store what
  // it is sent.
  editor.OnGadget(Editor::kTransparent, 1, true);
  editor.OnGadget(Editor::k3DOff, 1, true);
  EXPECT_EQ(w.flags, ZPDocumentInfo::kAutoAdjustDuration);

  editor.SetBackground({0.5, 0.25, 0.0, 1.0});
  // Tested with a mask because the auto-adjust flag is still set from above.
  EXPECT_TRUE(w.flags & ZPDocumentInfo::kColorChanged);
  editor.SetName("Shot 12");
  EXPECT_STREQ(w.name, "Shot 12");

  EXPECT_EQ(editor.OnGadget(Editor::kAccept, 0, true), Editor::kAccepted);
  // Accepting does not lock the editor. It only reports an outcome, and closing is left to the
  // caller.
  EXPECT_EQ(editor.OnGadget(Editor::kCancel, 0, true), Editor::kCancelled);
}

TEST_F(DocumentInfoEditorTest, LetterKeysActOnlyOutsideTextEditing) {
  struct Case {
    int32_t key;
    uint32_t qualifiers;
    bool textEditing;
    Editor::Outcome outcome;
  };
  // In ASCII 111 is 'o' and 99 is 'c', and both are ignored while text is edited. Keys 310 and 316
  // still act there, but do nothing when the 0x2000 or 0x4000 qualifier is set.
  for (const Case& c : {Case{111, 0, false, Editor::kAccepted},
                        Case{111, 0, true, Editor::kContinue},
                        Case{99, 0, false, Editor::kCancelled},
                        Case{99, 0, true, Editor::kContinue},
                        Case{310, 0, true, Editor::kAccepted},
                        Case{317, 0, false, Editor::kAccepted},
                        Case{316, 0, true, Editor::kCancelled},
                        Case{310, 0x2000, false, Editor::kContinue},
                        Case{316, 0x4000, false, Editor::kContinue},
                        Case{65, 0, false, Editor::kContinue}}) {
    EXPECT_EQ(Editor::OnKey(c.key, c.qualifiers, c.textEditing), c.outcome)
        << c.key << " " << c.qualifiers << " " << c.textEditing;
  }
}

TEST_F(DocumentInfoEditorTest, TheSummaryOfACustomFormat) {
  const Editor editor(Custom720x486(), 0x18);
  const auto rows = editor.Summary();
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].value, " 720 x 486");
  EXPECT_EQ(rows[1].value, GetStringKW(5805));
  // The frame ratio comes from size and pixel aspect together: 720 * 0.9 / 486. The next row is
  // the pixel aspect alone.
  EXPECT_EQ(rows[2].value, " 1.333");
  EXPECT_EQ(rows[3].value, " 0.900");
  // Searching back from position 0 makes this a prefix test, so any text after the rate is
  // accepted.
  EXPECT_EQ(rows[4].value.rfind(" 29.97", 0), 0u) << rows[4].value;
  // Rows without a value keep their place, so they still count towards the eight.
  EXPECT_EQ(rows[6].value, "");
  EXPECT_EQ(rows[7].value, "");
  // Without the field-order choice its row is left out.
  EXPECT_EQ(Editor(Custom720x486(), 0x10).Summary().size(), 7u);
}

TEST_F(DocumentInfoEditorTest, KindAndPresetChooseTheVisibleControls) {
  auto info = Custom720x486();
  struct Case {
    int32_t kind;
    bool threeD, autoAdjust, transparent, depth;
  };
  // Kind 1 alone offers 3D. Kind 5 alone offers auto-adjust and lacks transparency. Kind 4 alone
  // hides the depth choice.
  for (const Case& c : {Case{1, true, false, true, true}, Case{2, false, false, true, true},
                        Case{4, false, false, true, false}, Case{5, false, true, false, true},
                        Case{6, false, false, true, true}}) {
    info.type = c.kind;
    // A new editor for each case, since the kind is taken from the record it is built with.
    const Editor editor(info, 0x18);
    EXPECT_EQ(editor.IsShown(Editor::k3DOn), c.threeD) << c.kind;
    EXPECT_EQ(editor.IsShown(Editor::k3DLabel), c.threeD) << c.kind;
    EXPECT_EQ(editor.IsShown(Editor::kAutoAdjust), c.autoAdjust) << c.kind;
    EXPECT_EQ(editor.IsShown(Editor::kTransparent), c.transparent) << c.kind;
    EXPECT_EQ(editor.IsShown(Editor::kDepth), c.depth) << c.kind;
    EXPECT_EQ(editor.IsShown(Editor::kWidth), true) << c.kind;
  }
  info.type = 4;
  // Kind 4 answers 5805 even with bitmap type 3, while kind 2 with the same type answers 5807. The
  // kind therefore overrides the stored depth.
  info.bitmapType = 3;
  EXPECT_EQ(Editor(info, 0x18).DepthStringId(), 5805);
  info.type = 2;
  EXPECT_EQ(Editor(info, 0x18).DepthStringId(), 5807);

  // The field-order choice needs both the custom format and the dialog's field-order flag.
  EXPECT_TRUE(Editor(info, 0x18).IsShown(Editor::kField1));
  // 0x18 without its 0x08 bit is 0x10, so that bit is the one that allows the choice.
  EXPECT_FALSE(Editor(info, 0x10).IsShown(Editor::kField1));
}

TEST_F(DocumentInfoEditorTest, ANamedPresetHidesTheFormatFieldsAndNamesItsRatio) {
  Editor editor(Custom720x486(), 0x18);
  editor.OnGadget(Editor::kPreset, 1, true);
  EXPECT_EQ(editor.Working().preset, 1u);
  // The field-order controls are hidden as well, although the 0x18 flags would allow them for a
  // custom format.
  for (int32_t id : {Editor::kWidth, Editor::kHeight, Editor::kAspect, Editor::kAspectPreset,
                     Editor::kRate, Editor::kRatePreset, Editor::kFieldOrderLabel,
                     Editor::kField0}) {
    EXPECT_FALSE(editor.IsShown(id)) << id;
  }
  const std::string aspect = editor.Summary()[2].value;
  // Only the ratio's name is looked for, so the number in front of it may differ.
  EXPECT_NE(aspect.find("  (4:3)"), std::string::npos) << aspect;

  // The custom format comes back with the values last used for it.
  editor.OnGadget(Editor::kPreset, ZPFootagePresets::kCustomPresetId, true);
  EXPECT_TRUE(editor.IsShown(Editor::kWidth));
  // Choosing preset 1 in between must not have overwritten the custom size.
  EXPECT_EQ(editor.Working().width, 720);
  EXPECT_EQ(editor.Working().height, 486);
}

// Answers with a fixed duration, accepting or cancelling as the test sets.
class FixedSink : public ZPDocumentInfoDialogSink {
 public:
  // Writes 48 even when it answers 0, so a caller's record that still holds 30 shows that a
  // cancelled edit was dropped.
  int32_t Answer(ZPDocumentInfo& working, uint32_t) override {
    working.duration = 48;
    return answer;
  }
  int32_t answer = 1;
};

TEST_F(DocumentInfoEditorTest, TagsNameTheTitleAndLabelInBothForms) {
  const TagItem tags[] = {{ZPDocumentInfo::kTagTitle, reinterpret_cast<uintptr_t>("New Layer")},
                          {TAG_DONE, 0}};
  EXPECT_EQ(Editor::Title(tags), "New Layer");
  // The list has no label tag, so the default string is used. The test for null matters because a
  // std::string must not be built from a null pointer.
  EXPECT_EQ(Editor::NameLabel(tags), GetStringKW(5794) ? GetStringKW(5794) : "");
  EXPECT_EQ(Editor::Title(nullptr), GetStringKW(5781) ? GetStringKW(5781) : "");

  // The pair form reaches the dialog like the list form.
  FixedSink sink;
  ZPDocumentInfoDialogSink* previous = ZPDocumentInfo::SetDialogSink(&sink);
  ZPDocumentInfo info = Custom720x486();
  EXPECT_EQ(info.AskSettings(0x18, int32_t(ZPDocumentInfo::kTagTitle),
                             reinterpret_cast<uintptr_t>("Title"), 0),
            1);
  EXPECT_EQ(info.duration, 48);
  sink.answer = 0;
  // Put back to 30 first, or the 48 left by the accepted call would hide whether the cancelled one
  // wrote anything.
  info.duration = 30;
  EXPECT_EQ(info.AskSettings(0x18, int32_t(ZPDocumentInfo::kTagNameLabel),
                             reinterpret_cast<uintptr_t>("Layer Name"), 0),
            0);
  EXPECT_EQ(info.duration, 30);
  // The sink is a local object, so leaving it installed would leave a dangling pointer behind.
  ZPDocumentInfo::SetDialogSink(previous);
}

// The dialog itself, driven the way a user would through the modal loop's hook.
class DocumentInfoDialogTest : public DocumentInfoEditorTest {
 protected:
  void TearDown() override {
    // The hook goes before the script is emptied, because calling an empty std::function throws.
    SetModalHookKW(previousHook_);
    Script() = nullptr;
    DocumentInfoEditorTest::TearDown();
  }
  // What the user does while the dialog is open.
  static std::function<void(KWPalette*)>& Script() {
    // The hook lambda captures nothing, so it reaches the current script through this static.
    static std::function<void(KWPalette*)> script;
    return script;
  }
  int32_t Ask(ZPDocumentInfo& info, std::function<void(KWPalette*)> script) {
    Script() = std::move(script);
    previousHook_ = SetModalHookKW([](KWCPalette* dialog) { Script()(dialog->GetPalette()); });
    const int32_t answer = info.AskSettings(0x18, nullptr);
    // Restored at once and not only in TearDown. Otherwise a second Ask in the same test would
    // save its own hook as the previous one.
    SetModalHookKW(previousHook_);
    return answer;
  }
  static void Set(KWPalette* window, uint32_t id, int32_t state) {
    KWItem* item = window->FindItem(id);
    // A failed ASSERT returns from this helper only, so the null item is never used but the rest
    // of the script still runs.
    ASSERT_NE(item, nullptr) << id;
    item->intValue = state;
    item->value = state;
    InjectGadgetEventKW(item, kKWReasonRelease, 0);
  }
  static bool Hidden(KWPalette* window, uint32_t id) {
    const KWItem* item = window->FindItem(id);
    // An item that is not in the window counts as hidden too.
    return !item || (item->flags & kKWItemHidden) != 0;
  }
  static std::string Row(KWPalette* window, int32_t row) {
    KWItem* item = window->FindItem(Editor::kSummary);
    auto* data = item ? static_cast<InfoGadgetData*>(item->customData) : nullptr;
    // A missing gadget, missing data or an unset text all read as an empty string. The row itself
    // is not checked against a range.
    return data && data->texts[row] ? data->texts[row] : "";
  }

  KWModalHook previousHook_ = nullptr;
};

TEST_F(DocumentInfoDialogTest, EditsReachTheRecordOnlyOnAccept) {
  ZPDocumentInfo info = Custom720x486();
  std::string size;
  std::string aspect;
  bool widthShown = false;
  EXPECT_EQ(Ask(info, [&](KWPalette* window) {
              // Labels and values alternate in the gadget's texts, so the value of summary row n
              // is at 2n + 1: size, row 0, is at 1 and pixel aspect, row 3, is at 7.
              size = Row(window, 1);
              aspect = Row(window, 7);
              widthShown = !Hidden(window, Editor::kWidth);
              // Raised to the limit of 1, which is the duration the record must hold after
              // accepting.
              Set(window, Editor::kDuration, 0);
              // Typing "o" into the name does not accept the dialog.
              EXPECT_EQ(InjectKeyKW(window, 'o', 'o', kKWQualTextEditing), 0);
              Set(window, Editor::kAccept, 0);
            }),
            1);
  EXPECT_EQ(size, " 720 x 486");
  EXPECT_EQ(aspect, " 0.900");
  EXPECT_TRUE(widthShown);
  EXPECT_EQ(info.duration, 1);

  // Cancel keeps the record as it was.
  info.duration = 30;
  EXPECT_EQ(Ask(info, [&](KWPalette* window) {
              // The 12 is within range, so only Cancel can keep it out of the record.
              Set(window, Editor::kDuration, 12);
              Set(window, Editor::kCancel, 0);
            }),
            0);
  EXPECT_EQ(info.duration, 30);
}

TEST_F(DocumentInfoDialogTest, KindAndPresetShowTheirControls) {
  ZPDocumentInfo info = Custom720x486();
  info.bitmapType = 3;
  bool depthHidden = false;
  bool widthHidden = false;
  EXPECT_EQ(Ask(info, [&](KWPalette* window) {
              Set(window, Editor::kKind, 4);
              depthHidden = Hidden(window, Editor::kDepth);
              // The first named format hides the fields its values come from.
              Set(window, Editor::kPreset, 1);
              widthHidden = Hidden(window, Editor::kWidth);
              // Return accepts the dialog, and the 1 says the key was taken, unlike the 0 for a
              // letter typed into text.
              EXPECT_EQ(InjectKeyKW(window, kKWPalKeyReturn, 0, 0), 1);
            }),
            1);
  EXPECT_TRUE(depthHidden);
  EXPECT_TRUE(widthHidden);
  EXPECT_EQ(info.type, 4);
  // Kind 4 has no depth choice, so the 3 set above comes back as 1.
  EXPECT_EQ(info.bitmapType, 1);
  EXPECT_NE(info.preset, ZPFootagePresets::kCustomPresetId);
}

}  // namespace
