#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/kw_color.h"

struct TagItem;
class ZPDocumentInfo;

// Answers the composition-settings dialog where no dialog is shown (scripted runs, tests): it
// may edit the working copy; 1 accepts it, 0 cancels.
class ZPDocumentInfoDialogSink {
 public:
  virtual ~ZPDocumentInfoDialogSink() = default;
  virtual int32_t Answer(ZPDocumentInfo& working, uint32_t dialogFlags) = 0;
};

// The settings of a new composition or layer: kind, size, depth, format preset, duration,
// rate, field order, pixel aspect, background and name. A plain value.
class ZPDocumentInfo {
 public:
  // Flags.
  static constexpr uint32_t kSquarePixels = 0x1;
  static constexpr uint32_t kTransparent = 0x2;
  static constexpr uint32_t k3D = 0x4;
  static constexpr uint32_t kAutoAdjustDuration = 0x10;
  static constexpr uint32_t kColorChanged = 0x10000;
  // Dialog flags.
  static constexpr uint32_t kDialogFieldOrder = 0x8;
  static constexpr uint32_t kDialogCompositionKinds = 0x10;

  ZPDocumentInfo() = default;
  ZPDocumentInfo(const ZPDocumentInfo&) = default;
  ZPDocumentInfo& operator=(const ZPDocumentInfo&) = default;
  virtual ~ZPDocumentInfo() = default;

  // The modal composition-settings dialog on a copy of the record: 1 and the record replaced
  // by the edited copy when accepted, 0 and the record unchanged when cancelled (but a bitmap
  // type of 0 becomes 1 and the colour-changed flag is cleared either way). The copy first
  // takes the values of its format preset. An installed sink answers in the dialog's place;
  // this build has no settings palette yet, so without a sink the copy is accepted as the
  // preset made it.
  int32_t AskSettings(uint32_t dialogFlags, const TagItem* tags);
  // The same with the tags given as (tag, value) pairs ending with tag 0; each value is passed
  // as a uintptr_t (the texts of the title and label tags cast to it).
  int32_t AskSettings(uint32_t dialogFlags, int32_t tag, ...);

  // Tags: the window title and the name field's label, each a zero-terminated text.
  static constexpr uint32_t kTagTitle = 0x10000;
  static constexpr uint32_t kTagNameLabel = 0x10001;

  // Installs `sink` (not owned; null removes it); answers the previous one.
  static ZPDocumentInfoDialogSink* SetDialogSink(ZPDocumentInfoDialogSink* sink);

  int32_t type = 1;
  uint32_t flags = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitmapType = 0;
  uint32_t preset = 0;
  int32_t duration = 0;
  double frameRate = 0.0;
  int32_t fieldOrder = 0;
  double pixelAspect = 0.0;
  KWFloatRGB background{0.0, 0.0, 0.0, 0.0};
  char name[256] = {};
};

// The working state of the composition-settings dialog: the copy of the record its gadgets
// edit, the rules each gadget event applies, the summary the info list shows and which
// controls the kind and preset leave visible. The palette reads and writes through it, so the
// dialog's behaviour holds without a window. Main thread only.
class ZPDocumentInfoEditor {
 public:
  // Gadget ids of the dialog.
  enum Gadget : int32_t {
    kNameLabel = 1, kKindLabel = 2, kKind = 3, kName = 4, kPresetLabel = 5, kPreset = 6,
    kWidth = 7, kHeight = 8, kDepth = 9, kAspectPreset = 10, kAspect = 11, kRatePreset = 12,
    kRate = 13, kDuration = 15, kBackgroundLabel = 16, kBackground = 17, kTransparent = 18,
    kSummary = 19, kDepthLabel = 20, k3DLabel = 21, k3DOn = 22, k3DOff = 23,
    kAutoAdjust = 24, kFieldOrderLabel = 25, kField0 = 26, kField1 = 27, kField2 = 28,
    kAccept = 29, kCancel = 30,
  };
  // What an event asks of the dialog.
  enum Outcome : int32_t { kContinue = 0, kAccepted = 1, kCancelled = 2 };

  static constexpr int32_t kMinSize = 1;
  static constexpr double kMinAspect = 0.1;
  static constexpr double kMaxAspect = 4.0;
  // A rate of 0 would divide every later time conversion by zero.
  static constexpr double kMinRate = 0.01;

  // Takes `record` as the working copy and applies its format preset, as opening the dialog
  // does. A kind that cannot be made gives way to the first offered one.
  ZPDocumentInfoEditor(const ZPDocumentInfo& record, uint32_t dialogFlags);

  // Whether the operators of kind `type` (1 composition, 2 paint layer, 3 layer, 4 bitmap
  // layer, 5 edit) can be made: their plug-ins are installed.
  static bool CanMakeKind(int32_t type);
  // The kinds the dialog's kind list offers, in list order: those that can be made. While no
  // kind can be made (no plug-ins at all) every kind is listed, so that the list is never
  // empty; creating one then tells the user why it failed.
  static std::vector<int32_t> OfferedKinds();
  // The offered kinds of this dialog, its list entry (1-based) for the working kind, and the
  // kind of a list entry.
  const std::vector<int32_t>& Kinds() const { return kinds_; }
  int32_t KindChoice() const;
  int32_t KindOfChoice(int32_t choice) const;

  // A gadget event; `value` is the gadget's value (for the aspect and rate popups, the chosen
  // preset's value; for the preset popup, the preset id). Edits of fields apply only on the
  // final event, not on press or drag reports.
  Outcome OnGadget(int32_t gadgetId, double value, bool final);
  // The name field's text, on its final event.
  void SetName(const char* text);
  // The colour picker accepted a background colour.
  void SetBackground(const KWFloatRGB& color);
  // A key: 111, 310 and 317 accept, 316 cancels, 99 cancels, unless a modifier of 0x6000 is
  // down. Letters (99, 111) act only while no text is being edited, so they can be typed into
  // the name.
  static Outcome OnKey(int32_t key, uint32_t qualifiers, bool textEditing);

  // The summary list: label and value texts row by row.
  struct SummaryRow {
    std::string label;
    std::string value;
  };
  std::vector<SummaryRow> Summary() const;
  // The string id of the depth label: 5805 for 8 bits (always for the kind without depth
  // choice), 5806 to 5809 for the deeper types.
  int32_t DepthStringId() const;
  // Whether a control is shown for the current kind and preset.
  bool IsShown(int32_t gadgetId) const;

  // The dialog's title and name label: the tag's text, else strings 5781 and 5794.
  static std::string Title(const TagItem* tags);
  static std::string NameLabel(const TagItem* tags);

  const ZPDocumentInfo& Working() const { return working_; }
  uint32_t DialogFlags() const { return dialogFlags_; }

 private:
  ZPDocumentInfo working_;
  uint32_t dialogFlags_;
  std::vector<int32_t> kinds_;
};
