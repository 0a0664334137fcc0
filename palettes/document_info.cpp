/*
 * Lets a user edit the settings of a new document: kind, name, preset, size, rates, depth and
 * background. AskSettings builds an editor around a copy of the record and gets an answer from the
 * installed sink, a modal dialog or, with no interface, the preset alone; the record takes the
 * copy only on acceptance. The dialog holds no settings itself: gadget events are turned into
 * plain values for the editor, and Show then writes the controls, the summary and their visibility
 * back from the working copy. The editor keeps the rules, such as limits, offered kinds and what
 * is visible, without touching a window.
 */
#include "palettes/document_info.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstring>

#include "document/operator_manager.h"
#include "palettes/color_picker.h"
#include "palettes/custom_gadgets.h"
#include "palettes/footage_presets.h"
#include "palettes/presets.h"
#include "platform/kw/number_text.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "platform/kw/typed_number.h"
#include "platform/ui/application.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "platform/ui/palette_view.h"

namespace {

// Shared by all calls of AskSettings. It is not owned: whoever installs a sink keeps it alive
// until another, or null, replaces it. While set, it answers in place of the dialog.
ZPDocumentInfoDialogSink* _dialogSink = nullptr;

// The kinds the kind list names (strings 5783 and 5784, then 6096 for the solid), in order:
// types 1 to 6.
constexpr int32_t kListedKinds = 6;
constexpr int32_t kKindSolid = 6;
// The kind without a depth choice always renders 8 bits.
constexpr int32_t kKindWithoutDepth = 4;
constexpr int32_t kKindWith3D = 1;
constexpr int32_t kKindWithAutoAdjust = 5;
// Presets whose summary carries the note of string 5792.
constexpr uint32_t kNotedPresetA = 12;
constexpr uint32_t kNotedPresetB = 13;

// An id without text gives an empty string, so callers can join the result or take its c_str()
// without a null check.
std::string Text(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

// A field's number as a whole count, at least `minimum`; NaN counts as the minimum.
int32_t WholeAtLeast(double value, int32_t minimum) {
  // Written as a negated comparison because every comparison with NaN is false; `value < minimum`
  // would let NaN through to the cast.
  if (!(value >= minimum)) return minimum;
  // The cast of a double beyond the int32_t range is undefined, so large values stop here. In
  // between, the fraction is dropped: 12.9 with minimum 1 gives 12, and -3 gives 1.
  if (value >= 2147483647.0) return 2147483647;
  return static_cast<int32_t>(value);
}

}  // namespace

namespace {

// Gadget ids of the field labels, which the table leaves to the dialog.
constexpr uint32_t kWidthLabel = 40;
// These ids share one palette with the gadgets of the editor, so they must differ from its ids
// too. The editor does not know them; Show decides their visibility itself.
constexpr uint32_t kHeightLabel = 41;
constexpr uint32_t kAspectLabel = 42;
constexpr uint32_t kRateLabel = 43;
constexpr uint32_t kDurationLabel = 44;
constexpr int32_t kLabelSize = 3;
constexpr int32_t kFieldSize = 3;

using Editor = ZPDocumentInfoEditor;

// The modal window over the editor: it shows the working copy, hands every gadget event and
// key to the editor and shows the result again.
class DocumentInfoDialog : public KWCDialog {
 public:
  // The title and name label are copied out of the tags here, so the tag list is not needed after
  // construction. The editor is kept by reference.
  DocumentInfoDialog(Editor& editor, const TagItem* tags)
      : KWCDialog(KWCApplication::GetApplication(), 0),
        editor_(editor),
        title_(Editor::Title(tags)),
        nameLabel_(Editor::NameLabel(tags)) {}

  // The pointer stays valid for the life of the dialog, since title_ does not change after
  // construction.
  const char* GetName() const override { return title_.c_str(); }

  // Adds the rows from top to bottom, each label placed below an earlier one and each control to
  // the right of its label, so a gadget must be added after the one it refers to. The preset lists
  // are filled once their gadgets exist, and Show sets the first state last.
  void BuildUI(int32_t, int32_t) override {
    const uint32_t dialogFlags = editor_.DialogFlags();
    // Type numbers index this joined list, so the first string has to supply exactly the names of
    // types 1 to 5 for string 6096 to land on type 6.
    const std::string kinds = OfferedNames(
        Text(dialogFlags & ZPDocumentInfo::kDialogCompositionKinds ? 5783 : 5784) + "," +
        Text(6096));
    // The tag carries a bare pointer to the characters, which is why the joined names are held in
    // a local string and not in a temporary.
    const TagItem kindTags[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>(kinds.c_str())},
                                {TAG_DONE, 0}};
    Row(Editor::kKindLabel, 0, Text(5782).c_str());
    AddGadgetLabelKW(Editor::kKind, kKWPlaceRightOf, Editor::kKindLabel, kKWItemCycle, 4, "",
                     kindTags);
    Row(Editor::kNameLabel, Editor::kKindLabel, nameLabel_.c_str());
    // One byte is kept back for the terminator, the same limit SetName applies.
    const TagItem nameTags[] = {{kKWTagMaxChars, sizeof(ZPDocumentInfo::name) - 1},
                                {TAG_DONE, 0}};
    AddGadgetLabelKW(Editor::kName, kKWPlaceRightOf, Editor::kNameLabel, kKWItemText, 4, "",
                     nameTags);
    Row(Editor::kPresetLabel, Editor::kNameLabel, Text(5795).c_str());
    AddGadgetLabelKW(Editor::kPreset, kKWPlaceRightOf, Editor::kPresetLabel, kKWItemCycle, 4, "",
                     nullptr);
    // Has to agree with Summary(): size, depth, frame aspect, pixel aspect and rate make five
    // lines, and the field order a sixth under the same dialog flag.
    const int32_t rows = dialogFlags & ZPDocumentInfo::kDialogFieldOrder ? 6 : 5;
    const int32_t charWidth = GetStyleMetricKW(kKWMetricCharWidth);
    const int32_t lineHeight = GetStyleMetricKW(kKWMetricCharHeight);
    // Two columns of 22 characters; the blank row and the preset's note follow the rows.
    constexpr uintptr_t kColumns = 22 | (22 << 8);
    // The user word gives the info list its column widths, the width tag makes room for both. With
    // characters 7 wide and 13 high and five rows, the gadget is 2 × 22 × 7 + 12 = 320 wide and 7
    // × 13 + 8 = 99 high.
    const TagItem infoTags[] = {{kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&InfoCustomFunc)},
                                {kKWTagRows, static_cast<uintptr_t>(rows)},
                                {kKWTagUser, kColumns},
                                {kKWTagWidth, static_cast<uintptr_t>(2 * 22 * charWidth + 12)},
                                {kKWTagHeight, static_cast<uintptr_t>((rows + 2) * lineHeight + 8)},
                                {TAG_DONE, 0}};
    AddGadgetKW(Editor::kSummary, kKWPlaceBelow, Editor::kPresetLabel, kKWItemCustom, 6, 0,
                infoTags);

    Row(kWidthLabel, Editor::kSummary, Text(5015).c_str());
    Field(Editor::kWidth, kWidthLabel, kKWItemInteger, 1, 1000000);
    Row(kHeightLabel, kWidthLabel, Text(5016).c_str());
    Field(Editor::kHeight, kHeightLabel, kKWItemInteger, 1, 1000000);
    Row(kAspectLabel, kHeightLabel, Text(5021).c_str());
    RealField(Editor::kAspect, kAspectLabel, Editor::kMinAspect, Editor::kMaxAspect);
    AddGadgetLabelKW(Editor::kAspectPreset, kKWPlaceRightOf, Editor::kAspect, kKWItemCycle, 5,
                     "", nullptr);
    Row(kRateLabel, kAspectLabel, Text(5020).c_str());
    RealField(Editor::kRate, kRateLabel, Editor::kMinRate, 1000.0);
    AddGadgetLabelKW(Editor::kRatePreset, kKWPlaceRightOf, Editor::kRate, kKWItemCycle, 5, "",
                     nullptr);
    // The label the duration row goes below: the rate's, or the field order's when that optional
    // row is added.
    uint32_t last = kRateLabel;
    if (dialogFlags & ZPDocumentInfo::kDialogFieldOrder) {
      Row(Editor::kFieldOrderLabel, last, Text(5799).c_str());
      AddGadgetKW(Editor::kField0, kKWPlaceRightOf, Editor::kFieldOrderLabel, kKWItemRadio, 3,
                  5017, nullptr);
      AddGadgetKW(Editor::kField1, kKWPlaceRightOf, Editor::kField0, kKWItemRadio, 4, 5018,
                  nullptr);
      AddGadgetKW(Editor::kField2, kKWPlaceRightOf, Editor::kField1, kKWItemRadio, 4, 5019,
                  nullptr);
      // Show only switches on the chosen radio button and never clears the others, so it relies on
      // this group to do so. The same holds for the 3D pair below.
      SetItemExclusionRangeKW(Editor::kField0, Editor::kField2);
      last = Editor::kFieldOrderLabel;
    }
    Row(kDurationLabel, last, Text(5796).c_str());
    Field(Editor::kDuration, kDurationLabel, kKWItemInteger, 1, 2147483647);
    Row(Editor::kDepthLabel, kDurationLabel, Text(5800).c_str());
    AddGadgetLabelKW(Editor::kDepth, kKWPlaceRightOf, Editor::kDepthLabel, kKWItemCycle, 5, "",
                     nullptr);
    Row(Editor::kBackgroundLabel, Editor::kDepthLabel, Text(5798).c_str());
    const TagItem swatchTags[] = {
        {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&ColorCustomFunc)}, {TAG_DONE, 0}};
    // The added item can be null, so the flag is set only on a real one. It asks for the release
    // event, on which OnGadget opens the colour picker.
    if (KWItem* swatch = AddGadgetKW(Editor::kBackground, kKWPlaceRightOf,
                                     Editor::kBackgroundLabel, kKWItemCustom, 1, 0, swatchTags))
      swatch->flags |= kKWItemReportRelease;
    AddGadgetKW(Editor::kTransparent, kKWPlaceBelow, Editor::kBackgroundLabel, kKWItemCheck, 6,
                5797, nullptr);
    AddGadgetKW(Editor::kAutoAdjust, kKWPlaceBelow, Editor::kTransparent, kKWItemCheck, 6, 5804,
                nullptr);
    Row(Editor::k3DLabel, Editor::kAutoAdjust, Text(5801).c_str());
    AddGadgetKW(Editor::k3DOff, kKWPlaceRightOf, Editor::k3DLabel, kKWItemRadio, 2, 5803,
                nullptr);
    AddGadgetKW(Editor::k3DOn, kKWPlaceRightOf, Editor::k3DOff, kKWItemRadio, 2, 5802, nullptr);
    SetItemExclusionRangeKW(Editor::k3DOn, Editor::k3DOff);
    AddGadgetKW(Editor::kAccept, kKWPlaceBelow, Editor::k3DLabel, kKWItemButton, 2, 5002,
                nullptr);
    AddGadgetKW(Editor::kCancel, kKWPlaceRightOf, Editor::kAccept, kKWItemButton, 2, 5003,
                nullptr);

    // Filled before Show, whose QueryPreset calls pick the entry of these same lists that matches
    // the working copy.
    ZPFootagePresets().PopulateGadgetItems(Editor::kPreset);
    ZPAspectRatioPresets().PopulateGadgetItems(Editor::kAspectPreset);
    ZPRatePresets(0, 1).PopulateGadgetItems(Editor::kRatePreset);
    ZPDepthPresets().PopulateGadgetItems(Editor::kDepth);
    // The palette is still under construction here, so it is taken from the builder; later updates
    // use GetPalette().
    Show(BuildingPaletteKW());
  }

  void UpdateUI() override { Show(GetPalette()); }

  // Translates what a gadget holds into the value the editor expects: a cycle gives a choice
  // number, which becomes a kind, a preset id, a ratio, a rate or a depth. The editor then stores
  // it and all controls are shown again, because one change, such as another preset, can alter
  // many of them. Returns 0 only for an event without an item.
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override {
    const KWItem* item = event ? event->item : nullptr;
    if (!item)
      return 0;
    // Press and drag events are intermediate. The editor stores sizes, aspect, rate, depth and
    // duration only from a final event, and the name is also taken only then.
    const bool final = (event->reason & (kKWReasonPress | kKWReasonDrag)) == 0;
    const auto gadget = static_cast<int32_t>(id);
    double value = item->kind == kKWItemReal ? item->value : item->intValue;
    switch (gadget) {
      case Editor::kKind:
        // The list may leave out kinds, so a choice is not a type: with types 1, 3 and 6 offered,
        // choice 2 is type 3.
        value = editor_.KindOfChoice(item->intValue);
        break;
      case Editor::kName:
        if (final)
          editor_.SetName(item->text.c_str());
        return 1;
      case Editor::kPreset:
        ZPFootagePresets().GetPreset(item->intValue, &value, nullptr, nullptr, nullptr);
        break;
      case Editor::kAspectPreset:
        // The custom entry, like one without a value, has no ratio to give, so the aspect already
        // in the working copy stays.
        if (!ZPAspectRatioPresets().QueryValue(item->intValue, &value) ||
            ZPAspectRatioPresets().IsCustom(item->intValue))
          return 1;
        break;
      case Editor::kRatePreset:
        // An entry with no positive rate stands for no particular rate; the current one is kept.
        if (!ZPRatePresets(0, 1).QueryValue(item->intValue, &value) || value <= 0)
          return 1;
        break;
      case Editor::kDepth:
        if (!ZPDepthPresets().QueryValue(item->intValue, &value))
          return 1;
        break;
      case Editor::kBackground: {
        // The picker starts from the working copy and not from the swatch, which holds only
        // rounded 8-bit components. A refused picker leaves both the colour and its changed flag
        // alone.
        KWFloatRGB colour = editor_.Working().background;
        if (ColorPickerZP(&colour, editor_.Working().bitmapType, 0))
          editor_.SetBackground(colour);
        Show(GetPalette());
        return 1;
      }
      default:
        break;
    }
    switch (editor_.OnGadget(gadget, value, final)) {
      case Editor::kAccepted: return OnOk();
      case Editor::kCancelled: return OnCancel();
      case Editor::kContinue: break;
    }
    Show(GetPalette());
    return 1;
  }

  uint32_t GetDefaultGadget() const override { return Editor::kAccept; }

  // Only keys that accept or cancel are consumed; the rest return 0. Whether a text field is being
  // edited comes from the event's modifiers, since some of these keys can also be typed.
  int32_t OnKey(KWPaletteEvent* event) override {
    if (!event)
      return 0;
    const bool editing = (event->modifiers & kKWQualTextEditing) != 0;
    switch (Editor::OnKey(event->key, event->modifiers, editing)) {
      case Editor::kAccepted: return OnOk();
      case Editor::kCancelled: return OnCancel();
      case Editor::kContinue: return 0;
    }
    return 0;
  }

  int32_t OnOk() override {
    // The name field reports when it is left; an accept straight from it takes its text too.
    if (KWPalette* window = GetPalette())
      if (const KWItem* name = window->FindItem(Editor::kName))
        editor_.SetName(name->text.c_str());
    return KWCDialog::OnOk();
  }

 private:
  // The names of the offered kinds out of the list of all of them (type 1 first).
  std::string OfferedNames(const std::string& all) const {
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
      const size_t comma = all.find(',', start);
      // For the last name `comma` is npos, and npos - start still exceeds what remains, so substr
      // takes everything to the end.
      names.push_back(all.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    std::string offered;
    for (int32_t type : editor_.Kinds()) {
      if (type < 1 || type > static_cast<int32_t>(names.size())) continue;
      if (!offered.empty()) offered += ',';
      offered += names[static_cast<size_t>(type - 1)];
    }
    return offered;
  }

  // A `below` of 0 marks the first row, which gets no placement relative to another gadget.
  static void Row(uint32_t id, uint32_t below, const char* text) {
    AddGadgetLabelKW(id, below ? kKWPlaceBelow : 0, static_cast<int32_t>(below), kKWItemLabel,
                     kLabelSize, text, nullptr);
  }
  static void Field(uint32_t id, uint32_t label, int32_t kind, int32_t minimum, int32_t maximum) {
    const TagItem tags[] = {{kKWTagIntMin, static_cast<uintptr_t>(static_cast<intptr_t>(minimum))},
                            {kKWTagIntMax, static_cast<uintptr_t>(static_cast<intptr_t>(maximum))},
                            {TAG_DONE, 0}};
    AddGadgetLabelKW(id, kKWPlaceRightOf, static_cast<int32_t>(label), kind, kFieldSize, "",
                     tags);
  }
  // Tag data is a single integer word, so the real limits go by address. They point at the
  // parameters, which exist only until this function returns.
  static void RealField(uint32_t id, uint32_t label, double minimum, double maximum) {
    const TagItem tags[] = {{kKWTagRealMin, reinterpret_cast<uintptr_t>(&minimum)},
                            {kKWTagRealMax, reinterpret_cast<uintptr_t>(&maximum)},
                            {kKWTagDigits, 2},
                            {TAG_DONE, 0}};
    AddGadgetLabelKW(id, kKWPlaceRightOf, static_cast<int32_t>(label), kKWItemReal, kFieldSize,
                     "", tags);
  }

  // Every control from the working copy, the summary, and what the kind and preset show.
  void Show(KWPalette* window) {
    if (!window)
      return;
    // The gadget setters below find their targets by id in the current palette, so it is made
    // current first and restored at the end. A return added in between would have to pop it as
    // well.
    PushCurrentPaletteKW(window);
    const ZPDocumentInfo& w = editor_.Working();
    SetGadgetStateKW(Editor::kKind, editor_.KindChoice());
    SetGadgetTextKW(Editor::kName, w.name);
    ZPFootagePresets().QueryPreset(static_cast<double>(w.preset), Editor::kPreset);
    SetGadgetStateKW(Editor::kWidth, w.width);
    SetGadgetStateKW(Editor::kHeight, w.height);
    SetGadgetValueKW(Editor::kAspect, w.pixelAspect);
    ZPAspectRatioPresets().QueryPreset(w.pixelAspect, Editor::kAspectPreset);
    SetGadgetValueKW(Editor::kRate, w.frameRate);
    ZPRatePresets(0, 1).QueryPreset(w.frameRate, Editor::kRatePreset);
    // Relies on the three radio ids being consecutive, as the editor does when it turns an id back
    // into an order. The clamp keeps a stray order from addressing some other gadget.
    SetGadgetStateKW(Editor::kField0 + std::clamp(w.fieldOrder, 0, 2), 1);
    SetGadgetStateKW(Editor::kDuration, w.duration);
    // The kind without a depth choice shows the entry for 1 whatever the record holds; the stored
    // depth is untouched, so switching to another kind brings it back. AskSettings sets it to 1 on
    // acceptance.
    ZPDepthPresets().QueryPreset(w.type == kKindWithoutDepth ? 1.0 : double(w.bitmapType),
                                 Editor::kDepth);
    SetColorGadgetState(Editor::kBackground, &w.background);
    SetGadgetStateKW(Editor::kTransparent, w.flags & ZPDocumentInfo::kTransparent ? 1 : 0);
    SetGadgetStateKW(Editor::kAutoAdjust,
                     w.flags & ZPDocumentInfo::kAutoAdjustDuration ? 1 : 0);
    SetGadgetStateKW(w.flags & ZPDocumentInfo::k3D ? Editor::k3DOn : Editor::k3DOff, 1);
    // The label names the current depth, so it replaces the text given when the row was built and
    // has to be redrawn.
    if (KWItem* depthLabel = FindItemKW(Editor::kDepthLabel)) {
      depthLabel->label = Text(editor_.DepthStringId());
      ViewItemChangedKW(depthLabel);
    }

    const std::vector<Editor::SummaryRow> summary = editor_.Summary();
    int32_t row = 0;
    // Each summary entry takes two info rows, label then value, with the value flagged to share
    // the label's line: entry 2 fills rows 4 and 5. The bound checks for both, so a pair is never
    // split at the end of the 40 rows.
    for (size_t i = 0; i < summary.size() && row + 1 < kInfoRows; ++i) {
      const bool last = i + 1 == summary.size();
      // The text goes through "%s" so that a percent sign in it is not read as a format.
      SetInfoGadgetState(Editor::kSummary, row++, kInfoFirstColumn | kInfoRightAligned, "%s",
                         summary[i].label.c_str());
      SetInfoGadgetState(Editor::kSummary, row++,
                         kInfoSecondColumn | (last ? kInfoRightAligned : 0u), "%s",
                         summary[i].value.c_str());
    }
    UpdateGadgetKW(Editor::kSummary);

    // Holds every id for which IsShown can answer false. A gadget given a new rule there must be
    // added here too, or its visibility will not change.
    static constexpr int32_t kShownByRule[] = {
        Editor::k3DLabel,     Editor::k3DOn,       Editor::k3DOff,        Editor::kAutoAdjust,
        Editor::kTransparent, Editor::kDepthLabel, Editor::kDepth,        Editor::kWidth,
        Editor::kHeight,      Editor::kAspect,     Editor::kAspectPreset, Editor::kRate,
        Editor::kRatePreset,  Editor::kFieldOrderLabel, Editor::kField0,  Editor::kField1,
        Editor::kField2};
    for (int32_t id : kShownByRule)
      ShowGadgetKW(static_cast<uint32_t>(id), editor_.IsShown(id) ? 1 : 0);
    // These labels are unknown to the editor, so they follow the width field: all four belong to
    // values that can be edited only with the custom preset.
    const bool custom = editor_.IsShown(Editor::kWidth);
    for (uint32_t id : {kWidthLabel, kHeightLabel, kAspectLabel, kRateLabel})
      ShowGadgetKW(id, custom ? 1 : 0);
    PopCurrentPaletteKW();
  }

  // Not owned; it must outlive the dialog. Edits go straight into its working copy, which the
  // caller reads after the modal loop.
  Editor& editor_;
  std::string title_;
  std::string nameLabel_;
};

// The dialog runs where a window can show, or where a test drives the modal loop.
bool DocumentInfoDialogCanRun() {
  // The hook is read by swapping in null, which returns the installed one, and then putting that
  // back at once. Leaving out the second call would remove the hook.
  const KWModalHook hook = SetModalHookKW(nullptr);
  SetModalHookKW(hook);
  return hook != nullptr || UserInterfaceExistsKW();
}

int32_t RunDocumentInfoDialog(Editor& editor, const TagItem* tags) {
  DocumentInfoDialog dialog(editor, tags);
  // Any result of the modal loop other than 1 counts as cancelled.
  return dialog.DoModal() == 1 ? 1 : 0;
}

}  // namespace

// Returns the sink that was installed, so a caller can put it back afterwards. Null removes the
// sink.
ZPDocumentInfoDialogSink* ZPDocumentInfo::SetDialogSink(ZPDocumentInfoDialogSink* sink) {
  ZPDocumentInfoDialogSink* previous = _dialogSink;
  _dialogSink = sink;
  return previous;
}

// Returns 1 when the settings are accepted and 0 when they are refused. A refusal leaves the
// record as it was, apart from the cleared colour flag and a depth of 0 raised to 1, both done
// before asking.
int32_t ZPDocumentInfo::AskSettings(uint32_t dialogFlags, const TagItem* tags) {
  // Cleared up front so that a flag left from an earlier call does not read as a colour chosen in
  // this one.
  flags &= ~kColorChanged;
  if (bitmapType == 0)
    bitmapType = 1;
  ZPDocumentInfoEditor editor(*this, dialogFlags);
  if (_dialogSink) {
    // The sink edits a separate copy, so whatever it wrote before refusing does not reach the
    // record.
    ZPDocumentInfo working = editor.Working();
    if (!_dialogSink->Answer(working, dialogFlags))
      return 0;
    *this = working;
  } else if (DocumentInfoDialogCanRun()) {
    if (!RunDocumentInfoDialog(editor, tags))
      return 0;
    *this = editor.Working();
  } else {
    // Nobody to ask (a run without a user interface): the preset's values stand.
    *this = editor.Working();
  }
  // Applied after all three ways of answering, since the editor and the sink may leave another
  // depth in the record for this kind.
  if (type == kKindWithoutDepth)
    bitmapType = 1;
  return 1;
}

// Takes tag and data pairs up to a tag of 0. Each data argument is read as a uintptr_t, so a plain
// int has to be cast by the caller. A first tag of 0 gives an empty list.
int32_t ZPDocumentInfo::AskSettings(uint32_t dialogFlags, int32_t tag, ...) {
  std::vector<TagItem> tags;
  va_list arguments;
  va_start(arguments, tag);
  for (int32_t t = tag; t != 0; t = va_arg(arguments, int32_t))
    tags.push_back({static_cast<uint32_t>(t), va_arg(arguments, uintptr_t)});
  va_end(arguments);
  // The loop stops at the 0 without storing it, and the array form needs its own end mark.
  tags.push_back({TAG_DONE, 0});
  return AskSettings(dialogFlags, tags.data());
}

namespace {

// A missing tag and a null text both come back as 0 and use the default string.
std::string TagText(uint32_t tag, int32_t defaultId, const TagItem* tags) {
  const auto* text = reinterpret_cast<const char*>(GetTagData(tag, 0, tags));
  return text ? std::string(text) : Text(defaultId);
}

}  // namespace

std::string ZPDocumentInfoEditor::Title(const TagItem* tags) {
  return TagText(ZPDocumentInfo::kTagTitle, 5781, tags);
}

std::string ZPDocumentInfoEditor::NameLabel(const TagItem* tags) {
  return TagText(ZPDocumentInfo::kTagNameLabel, 5794, tags);
}

// The preset is applied before anything is shown, so even a run without an interface gets its
// values. A listed type that cannot be made becomes the first offered one: type 5 with 1 and 6
// offered turns into 1. A type outside 1 to 6 is kept as it is.
ZPDocumentInfoEditor::ZPDocumentInfoEditor(const ZPDocumentInfo& record, uint32_t dialogFlags)
    : working_(record), dialogFlags_(dialogFlags), kinds_(OfferedKinds()) {
  ZPFootagePresets().ApplyPreset(&working_);
  const bool listed = working_.type >= 1 && working_.type <= kListedKinds;
  if (listed && std::find(kinds_.begin(), kinds_.end(), working_.type) == kinds_.end())
    working_.type = kinds_.front();
}

// A kind can be made when the operators it needs are registered. Types 2 to 4 need the footage
// operator besides their own.
bool ZPDocumentInfoEditor::CanMakeKind(int32_t type) {
  // The operator kinds each new kind is made of (a layer is made over a footage solid).
  static constexpr ZPClassID kFootage{0x764521a0u, 0x2b271cbau};
  static constexpr ZPClassID kMain[] = {
      {0x6ed73e76u, 0x32505a4du}, {0x4e23277fu, 0x31c27e5fu}, {0x03a26562u, 0x71f8112au},
      {0x09674dafu, 0x055d46b4u}, {0x60bb2a87u, 0x2b2b31d4u}};
  if (type < 1 || type > kListedKinds) return false;
  // A solid is the footage operator itself.
  if (type == kKindSolid) return ZPOperatorManager::FindOperatorDesc(kFootage) != nullptr;
  if (!ZPOperatorManager::FindOperatorDesc(kMain[type - 1])) return false;
  const bool overSolid = type >= 2 && type <= 4;
  return !overSolid || ZPOperatorManager::FindOperatorDesc(kFootage) != nullptr;
}

std::vector<int32_t> ZPDocumentInfoEditor::OfferedKinds() {
  std::vector<int32_t> kinds;
  for (int32_t type = 1; type <= kListedKinds; ++type)
    if (CanMakeKind(type)) kinds.push_back(type);
  // With no operator found, all kinds are offered. The list is therefore never empty, which the
  // front() calls of the constructor and KindOfChoice depend on.
  if (kinds.empty())
    for (int32_t type = 1; type <= kListedKinds; ++type) kinds.push_back(type);
  return kinds;
}

// The inverse of KindOfChoice, counted from 1: type 6 among 1, 3 and 6 is choice 3. A type that is
// not offered shows as the first choice.
int32_t ZPDocumentInfoEditor::KindChoice() const {
  const auto found = std::find(kinds_.begin(), kinds_.end(), working_.type);
  return found == kinds_.end() ? 1 : static_cast<int32_t>(found - kinds_.begin()) + 1;
}

int32_t ZPDocumentInfoEditor::KindOfChoice(int32_t choice) const {
  if (choice < 1 || choice > static_cast<int32_t>(kinds_.size())) return kinds_.front();
  return kinds_[static_cast<size_t>(choice - 1)];
}

// Applies one event to the working copy. `value` is already the setting itself and not a list
// position, which lets a preset list and its number field share a case. Values out of range are
// brought to a limit, not refused.
ZPDocumentInfoEditor::Outcome ZPDocumentInfoEditor::OnGadget(int32_t gadgetId, double value,
                                                             bool final) {
  switch (gadgetId) {
    case kKind:
      working_.type = WholeAtLeast(value, 0);
      break;
    case kPreset:
      working_.preset = static_cast<uint32_t>(WholeAtLeast(value, 0));
      ZPFootagePresets().ApplyPreset(&working_);
      break;
    case kWidth:
      if (final) working_.width = WholeAtLeast(value, kMinSize);
      break;
    case kHeight:
      if (final) working_.height = WholeAtLeast(value, kMinSize);
      break;
    case kDepth:
      if (final) working_.bitmapType = WholeAtLeast(value, 1);
      break;
    case kAspectPreset:
    case kAspect:
      // NaN is handled apart because std::clamp would return it unchanged.
      if (final) working_.pixelAspect = std::isnan(value) ? kMinAspect
                                                          : std::clamp(value, kMinAspect, kMaxAspect);
      break;
    case kRatePreset:
    case kRate:
      // NaN fails the comparison and ends at the minimum. No upper limit is applied here; the 1000
      // belongs to the dialog's field.
      if (final) working_.frameRate = value >= kMinRate ? value : kMinRate;
      break;
    case kDuration:
      if (final) working_.duration = WholeAtLeast(value, 1);
      break;
    case kTransparent:
      // Flips the flag without looking at `value` or `final`, so it needs exactly one call for
      // each click. Auto-adjust works the same way.
      working_.flags ^= ZPDocumentInfo::kTransparent;
      break;
    case k3DOn:
      working_.flags |= ZPDocumentInfo::k3D;
      break;
    case k3DOff:
      working_.flags &= ~ZPDocumentInfo::k3D;
      break;
    case kAutoAdjust:
      working_.flags ^= ZPDocumentInfo::kAutoAdjustDuration;
      break;
    case kField0:
    case kField1:
    case kField2:
      working_.fieldOrder = gadgetId - kField0;
      break;
    case kAccept:
      return kAccepted;
    case kCancel:
      return kCancelled;
    default:
      break;
  }
  return kContinue;
}

// Clearing the whole array first guarantees the terminator, as at most size - 1 characters are
// copied; longer names are cut. Null gives an empty name. `text` must not point into the working
// name, which is wiped before the copy.
void ZPDocumentInfoEditor::SetName(const char* text) {
  std::memset(working_.name, 0, sizeof(working_.name));
  if (text) std::strncpy(working_.name, text, sizeof(working_.name) - 1);
}

// The flag marks that a colour was set, even one equal to the old; AskSettings passes it on with
// the accepted record.
void ZPDocumentInfoEditor::SetBackground(const KWFloatRGB& color) {
  working_.background = color;
  working_.flags |= ZPDocumentInfo::kColorChanged;
}

// Either qualifier bit of 0x6000 makes the key pass through. Keys 111 and 99 accept and cancel
// only outside text editing, so that they can still be typed into a field; 310, 317 and 316 act in
// both cases.
ZPDocumentInfoEditor::Outcome ZPDocumentInfoEditor::OnKey(int32_t key, uint32_t qualifiers,
                                                          bool textEditing) {
  if (qualifiers & 0x6000) return kContinue;
  switch (key) {
    case 310:
    case 317:
      return kAccepted;
    case 316:
      return kCancelled;
    case 111:
      return textEditing ? kContinue : kAccepted;
    case 99:
      return textEditing ? kContinue : kCancelled;
    default:
      return kContinue;
  }
}

// Depths 2 to 5 map to strings 5806 to 5809. Any other depth, and the kind without a depth choice,
// uses 5805.
int32_t ZPDocumentInfoEditor::DepthStringId() const {
  if (working_.type == kKindWithoutDepth || working_.bitmapType < 2 || working_.bitmapType > 5)
    return 5805;
  return 5804 + working_.bitmapType;
}

// Builds the label and value pairs in display order. The number of entries must match the height
// BuildUI reserves, and the note must stay last, as Show right-aligns the last value.
std::vector<ZPDocumentInfoEditor::SummaryRow> ZPDocumentInfoEditor::Summary() const {
  const ZPDocumentInfo& w = working_;
  std::vector<SummaryRow> rows;
  rows.push_back({Text(5785), " " + kw::FormatInt(w.width) + " x " + kw::FormatInt(w.height)});
  rows.push_back({Text(5786), Text(DepthStringId())});
  // The conversion to double avoids integer division: 720 x 480 with pixel aspect 0.9 gives 1.5 ×
  // 0.9 = 1.35. A height of 0 gives 0 instead of a division by zero.
  const double frameAspect = w.height > 0 ? double(w.width) / w.height * w.pixelAspect : 0.0;
  std::string aspect = " " + kw::FormatFixedTyped(frameAspect, 3);
  if (w.preset != ZPFootagePresets::kCustomPresetId) {
    double ratioWidth = 1.0;
    double ratioHeight = 1.0;
    ZPFootagePresets().GetFrameAspect(w.preset, ratioWidth, ratioHeight);
    aspect += "  (" + kw::FormatInt(static_cast<int64_t>(ratioWidth)) + ":" +
              kw::FormatInt(static_cast<int64_t>(ratioHeight)) + ")";
  }
  rows.push_back({Text(5787), aspect});
  rows.push_back({Text(5788), " " + kw::FormatFixedTyped(w.pixelAspect, 3)});
  rows.push_back({Text(5789), " " + kw::FormatFixedTyped(w.frameRate, 2) + " " + Text(5790)});
  if (dialogFlags_ & ZPDocumentInfo::kDialogFieldOrder) {
    const char* name = nullptr;
    uint32_t nameId = 0;
    // The presets count from 1 and the stored order from 0, hence the + 1. An entry supplies
    // either a name or, when that is null, a string id.
    ZPFieldOrderPresets().GetPreset(w.fieldOrder + 1, nullptr, &name, &nameId, nullptr);
    rows.push_back({Text(5791), " " + (name ? std::string(name) : Text(int32_t(nameId)))});
  }
  // The blank line and the note line are always added, with an empty text when the preset has no
  // note, so the number of lines does not vary with the preset.
  rows.push_back({"", ""});
  const bool noted = w.preset == kNotedPresetA || w.preset == kNotedPresetB;
  rows.push_back({"", noted ? Text(5792) : ""});
  return rows;
}

// Visibility depends only on the working kind, the preset and the dialog flags, so it has to be
// asked again after each change. Ids without a rule are shown.
bool ZPDocumentInfoEditor::IsShown(int32_t gadgetId) const {
  const int32_t kind = working_.type;
  const bool custom = working_.preset == ZPFootagePresets::kCustomPresetId;
  switch (gadgetId) {
    case k3DLabel:
    case k3DOn:
    case k3DOff:
      return kind == kKindWith3D;
    case kAutoAdjust:
      return kind == kKindWithAutoAdjust;
    case kTransparent:
      return kind != kKindWithAutoAdjust;
    case kDepthLabel:
    case kDepth:
      return kind != kKindWithoutDepth;
    case kWidth:
    case kHeight:
    case kAspectPreset:
    case kAspect:
    case kRatePreset:
    case kRate:
      return custom;
    case kFieldOrderLabel:
    case kField0:
    case kField1:
    case kField2:
      return custom && (dialogFlags_ & ZPDocumentInfo::kDialogFieldOrder);
    default:
      return true;
  }
}
