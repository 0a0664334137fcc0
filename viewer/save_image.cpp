/*
 * Saves the frame a view currently shows as a single image file. A save runs in a fixed order:
 * find the operator, time and metrics behind the view, fit the clip to them, let the user edit the
 * clip in a modal dialog, ask for a file, then render and write. One application-wide clip carries
 * the settings from step to step and from one save to the next. The dialog holds no settings of
 * its own: gadget events go to a model that edits the clip in place, and the gadgets are then
 * refilled from the model. Cancelling the dialog or the file request puts back a copy of the clip
 * taken earlier.
 */
#include "viewer/save_image.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "core/preference_manager.h"
#include "core/services.h"
#include "document/operator.h"
#include "document/route_desc.h"
#include "platform/kw/ascii.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/number_text.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/media/image_file.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/cache_entry.h"
#include "render/file_request.h"
#include "render/output_metrics.h"
#include "render/process_control.h"
#include "render/process_manager.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "viewer/time_manager.h"
#include "viewer/view.h"

namespace {

// Texts.
constexpr int32_t kStrTitle = 5582;
constexpr int32_t kStrRequestTitle = 5583;
constexpr uint32_t kStrOptions = 5584;
constexpr uint32_t kStrFormat = 5585;
constexpr uint32_t kStrSize = 5586;
constexpr uint32_t kStrDepth = 5587;
constexpr int32_t kStrSourceDepth = 5588;
// One string holds the names for the whole size pop-up, and their position is used as the size
// choice, so their order has to follow kSizeDivisors with the custom entry last.
constexpr int32_t kStrSizeItems = 5589;
constexpr uint32_t kStrFields = 5590;
constexpr uint32_t kStrFieldChoice = 5591;  // 5591–5593
constexpr uint32_t kStrFieldOption = 5594;  // 5594–5595
constexpr int32_t kStrFirstDepth = 5805;    // 5805–5809: 8, 10, 12, 16, 32 bits
constexpr uint32_t kStrOk = 5002;
constexpr uint32_t kStrCancel = 5003;
constexpr int32_t kSaveFailedMessage = 5921;

// Labels beside the gadgets.
constexpr uint32_t kFormatLabel = 120;
constexpr uint32_t kSizeLabel = 121;
constexpr uint32_t kDepthLabel = 122;
constexpr uint32_t kFieldsLabel = 123;

// The file request: the footage formats' filter, no persistent set of recent folders.
constexpr int32_t kFootageFilter = 1;
constexpr int32_t kNoLruSet = 0;
constexpr uint32_t kRecentCount = 10;

// DepthStringId() adds an index in this table to kStrFirstDepth, so the order must match the run
// of texts; SettleForFormat() also relies on the ascending order when it falls back to the first
// accepted depth.
constexpr int32_t kDepthBits[] = {8, 10, 12, 16, 32};
// Indexed by size choice: choice 3 divides the normal size by 4.
constexpr int32_t kSizeDivisors[] = {1, 2, 3, 4, 8};
// The choice just past the last divisor. It also bounds the loop over kSizeDivisors, so a new
// divisor means raising it.
constexpr int32_t kCustomSize = 5;

// The application's image-save state: one clip, made on first use, and the last folder.
struct ImageSaveState {
  // Null until ImageSaveClipZP() is first called, and again after a reset.
  std::unique_ptr<ZPImageSaveClip> clip;
  std::string folder;
};

ImageSaveState& State() {
  // A function-local static is built on the first call, so its use does not depend on the
  // initialisation order of other globals.
  static ImageSaveState state;
  return state;
}

// Bits per channel of a bitmap type (1–5), 8 for anything else.
int32_t BitsOfType(KWBitmapType type) {
  const int32_t bits = GetBitsPerChannelKW(type);
  return bits != 0 ? bits : 8;
}

// Turns a missing text into "", because callers build std::string from the result and that must
// not be given a null pointer.
const char* Text(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

// Lets a unique_ptr release bitmaps through the library's own function instead of delete.
struct BitmapFree {
  void operator()(KWBitmap* bitmap) const { FreeBitmapKW(bitmap); }
};
using BitmapPtr = std::unique_ptr<KWBitmap, BitmapFree>;

}  // namespace

// The reference stays valid until ResetImageSaveStateZP() destroys the clip, so do not hold on to
// it across a reset. Format, field settings and the output file last from one save to the next;
// FitClipToFrame() overwrites the size, depth, aspect and rate each time.
ZPImageSaveClip& ImageSaveClipZP() {
  ImageSaveState& state = State();
  if (!state.clip) {
    state.clip = std::make_unique<ZPImageSaveClip>();
    state.clip->clip = MakeClipKW(kwClipVideo);
  }
  return *state.clip;
}

const std::string& LastImageFolderZP() { return State().folder; }

void SetLastImageFolderZP(const std::string& folder) { State().folder = folder; }

// Destroys the clip, leaving references from ImageSaveClipZP() dangling; the next call there makes
// a new clip with default settings.
void ResetImageSaveStateZP() {
  State().clip.reset();
  State().folder.clear();
}

// Finds which entry of the size pop-up describes a size. With a normal size of 1920 x 1080, 960 x
// 540 gives choice 1 and 640 x 360 gives choice 2, while 960 x 1080 matches no divisor in both
// directions and gives kCustomSize.
int32_t ImageSizeChoiceZP(int32_t width, int32_t height, int32_t normalWidth,
                          int32_t normalHeight) {
  for (int32_t choice = 0; choice < kCustomSize; ++choice) {
    const int32_t divisor = kSizeDivisors[choice];
    // The division truncates exactly as in ChooseSize(), so a size set there is recognised here
    // even when it does not divide evenly: 1080 / 8 is 135, but 1085 / 8 is 135 too. Where tiny
    // sizes make two divisors agree, the smaller divisor wins.
    if (width == normalWidth / divisor && height == normalHeight / divisor)
      return choice;
  }
  return kCustomSize;
}

// ---- The model -----------------------------------------------------------------------------

ZPSaveImageDialogModel::ZPSaveImageDialogModel(ZPImageSaveClip& clip)
    : clip_(clip), formats_(ImageFormats()) {
  // Keeps the clip's format if it can still be saved, otherwise takes BMP, otherwise the first in
  // the list. With an empty list it stays null and the clip's format is left alone.
  const KWFormatDesc* format = nullptr;
  if (std::find(formats_.begin(), formats_.end(), clip_.clip.format) != formats_.end())
    format = clip_.clip.format;
  else if (const KWFormatDesc* bmp = FindFormatKW("BMP");
           bmp && std::find(formats_.begin(), formats_.end(), bmp) != formats_.end())
    format = bmp;
  else if (!formats_.empty())
    format = formats_.front();
  // A format that is already set is not applied again, so building a model on a clip with a usable
  // format does not reset that format's parameters.
  if (format != nullptr && format != clip_.clip.format)
    ChangeClipFormatParamsKW(&clip_.clip, format, 0);
  // Needed even when the format did not change: depths_ starts empty, and the clip may have just
  // taken a frame depth that the format does not accept.
  SettleForFormat();
}

// Keeps formats that can export a single image and are not restricted to movies, in the library's
// order. The dialog's pop-up lists them in this order, so a position there is also an index into
// the model's list.
std::vector<const KWFormatDesc*> ZPSaveImageDialogModel::ImageFormats() {
  std::vector<const KWFormatDesc*> formats;
  for (int32_t i = 0; i < CountFormatsKW(); ++i) {
    const KWFormatDesc* format = GetFormatKW(i);
    const uint32_t exports = GetExportPropertiesKW(format);
    if ((exports & kwExportSingleImage) && !(exports & kwExportMovieOnly))
      formats.push_back(format);
  }
  return formats;
}

// Returns -1 when the clip's format is not in the list; the dialog adds 1, which turns that into
// state 0.
int32_t ZPSaveImageDialogModel::GetFormatIndex() const {
  const auto found = std::find(formats_.begin(), formats_.end(), clip_.clip.format);
  return found == formats_.end() ? -1 : static_cast<int32_t>(found - formats_.begin());
}

// An index out of range changes nothing. Otherwise the depth and field choice are settled again,
// since the new format may not support the current ones.
void ZPSaveImageDialogModel::ChooseFormat(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(formats_.size()))
    return;
  ChangeClipFormatParamsKW(&clip_.clip, formats_[static_cast<size_t>(index)], 0);
  SettleForFormat();
}

// None of this platform's formats has options of its own to ask for.
bool ZPSaveImageDialogModel::HasFormatOptions() const { return false; }

// Applies a pop-up entry to the clip. With a normal size of 1920 x 1080, choice 3 sets 480 x 270.
void ZPSaveImageDialogModel::ChooseSize(int32_t choice) {
  if (choice < 0 || choice > kCustomSize)
    return;
  clip_.sizeChoice = choice;
  if (choice == kCustomSize) {
    // The first switch to custom starts from the size in force, so the image does not jump; later
    // switches bring back the custom size kept in the clip.
    if (clip_.clip.customWidth < 1 || clip_.clip.customHeight < 1) {
      clip_.clip.customWidth = clip_.clip.width;
      clip_.clip.customHeight = clip_.clip.height;
    }
    SetSize(clip_.clip.customWidth, clip_.clip.customHeight);
    return;
  }
  const int32_t divisor = kSizeDivisors[choice];
  SetSize(clip_.normalWidth / divisor, clip_.normalHeight / divisor);
}

// The typed value is clamped and remembered whatever the size choice is, but it becomes the clip's
// width only while the custom choice is active. The height is passed through unchanged.
void ZPSaveImageDialogModel::TypeWidth(int32_t width) {
  clip_.clip.customWidth = std::clamp(width, kMinTypedSize, kMaxSize);
  if (clip_.sizeChoice == kCustomSize)
    SetSize(clip_.clip.customWidth, clip_.clip.height);
}

void ZPSaveImageDialogModel::TypeHeight(int32_t height) {
  clip_.clip.customHeight = std::clamp(height, kMinTypedSize, kMaxSize);
  if (clip_.sizeChoice == kCustomSize)
    SetSize(clip_.clip.width, clip_.clip.customHeight);
}

// The lower bound is 0 here, not kMinTypedSize, because dividing a very small normal size can give
// 0: 5 / 8 is 0.
void ZPSaveImageDialogModel::SetSize(int32_t width, int32_t height) {
  clip_.clip.width = std::clamp(width, 0, kMaxSize);
  clip_.clip.height = std::clamp(height, 0, kMaxSize);
}

// Position in the list of depths the format accepts, not in kDepthBits, or -1 when the clip's
// depth is not among them.
int32_t ZPSaveImageDialogModel::GetDepthIndex() const {
  const auto found = std::find(depths_.begin(), depths_.end(), clip_.clip.depth);
  return found == depths_.end() ? -1 : static_cast<int32_t>(found - depths_.begin());
}

void ZPSaveImageDialogModel::ChooseDepth(int32_t index) {
  if (index >= 0 && index < static_cast<int32_t>(depths_.size()))
    clip_.clip.depth = depths_[static_cast<size_t>(index)];
}

// Maps bits to the text of that depth: 12 is at index 2, so it gives 5805 + 2 = 5807. Any depth
// outside the table gives 0.
int32_t ZPSaveImageDialogModel::DepthStringId(int32_t bits) {
  for (int32_t i = 0; i < 5; ++i)
    if (kDepthBits[i] == bits)
      return kStrFirstDepth + i;
  return 0;
}

bool ZPSaveImageDialogModel::IsFieldChoiceEnabled(int32_t choice) const {
  if (choice < 0 || choice > 2)
    return false;
  // Choices 0 and 1 work with every format; choice 2 needs one that can export fields.
  return choice < 2 || (GetExportPropertiesKW(clip_.clip.format) & kwExportFields) != 0;
}

void ZPSaveImageDialogModel::ChooseFieldChoice(int32_t choice) {
  if (!IsFieldChoiceEnabled(choice))
    return;
  clip_.fieldChoice = choice;
  // The field order is 0 for choice 0 and otherwise the option plus one, so option 1 is stored as
  // 2. Choices 1 and 2 store the same order and differ only in fieldChoice.
  clip_.clip.fieldOrder = choice == 0 ? 0 : clip_.fieldOption + 1;
}

void ZPSaveImageDialogModel::ChooseFieldOption(int32_t option) {
  if (option < 0 || option > 1)
    return;
  // The option is remembered even while choice 0 keeps the order at 0; ChooseFieldChoice() picks
  // it up when another choice is made.
  clip_.fieldOption = option;
  clip_.clip.fieldOrder = clip_.fieldChoice == 0 ? 0 : option + 1;
}

// Brings the clip in line with its format. Has to run after every change of format, because
// depths_ is what the depth pop-up and ChooseDepth() index into.
void ZPSaveImageDialogModel::SettleForFormat() {
  depths_.clear();
  const uint32_t properties = GetImportPropertiesKW(clip_.clip.format);
  for (int32_t bits : kDepthBits)
    if (properties & DepthPropertyKW(bits))
      depths_.push_back(bits);
  // A depth the format accepts is kept; any other is replaced by the lowest accepted one, not the
  // nearest. A clip at 32 bits with a format that takes 8 and 16 ends at 8. If no depth is
  // accepted, the clip keeps its own.
  if (GetDepthIndex() < 0 && !depths_.empty())
    clip_.clip.depth = depths_.front();
  // Going back to choice 0 also resets the clip's field order to 0, so a format without field
  // export is not left with choice 2.
  if (!IsFieldChoiceEnabled(clip_.fieldChoice))
    ChooseFieldChoice(0);
}

ZPSaveImageDialogModel::KeyAction ZPSaveImageDialogModel::ActionForKey(int32_t key,
                                                                       uint32_t modifiers) {
  // With a command key held, letters such as 'o' and 'c' are left for shortcuts and do not close
  // the dialog.
  if (modifiers & kKWQualCommandKeys)
    return KeyAction::kNone;
  switch (key) {
    case 'o':
    case kKWPalKeyReturn:
    case kKWPalKeyEnter: return KeyAction::kConfirm;
    case 'c':
    case kKWPalKeyEscape: return KeyAction::kCancel;
    default: return KeyAction::kNone;
  }
}

// ---- The dialog ----------------------------------------------------------------------------

namespace {

// The view on a ZPSaveImageDialogModel. Handlers pass the gadget's value to the model and then
// refill all gadgets, so a side effect of one choice, such as a format changing the depth, shows
// at once.
class SaveImageDialog : public KWCDialog {
 public:
  explicit SaveImageDialog(ZPSaveImageDialogModel& model)
      : KWCDialog(KWCApplication::GetApplication(), kStrTitle), model_(model) {}

  const char* GetName() const override { return Text(kStrTitle); }

  void BuildUI(int32_t, int32_t) override {
    // The format, size and depth labels share the width of the widest of their texts plus 8, and
    // at least 80, so the gadgets to their right line up.
    int32_t labelWidth = 80;
    for (uint32_t text : {kStrFormat, kStrSize, kStrDepth})
      labelWidth = std::max(labelWidth, TextWidthKW(Text(static_cast<int32_t>(text))) + 8);
    const TagItem labelTags[] = {{kKWTagWidth, static_cast<uintptr_t>(labelWidth)},
                                 {TAG_DONE, 0}};

    // Pop-up names are passed as one comma-separated string, in the model's order, since positions
    // are later turned back into indexes.
    std::string formats;
    for (const KWFormatDesc* format : model_.GetFormats())
      formats += (formats.empty() ? "" : ",") + std::string(format->name);
    AddGadgetKW(kFormatLabel, 0, 0, kKWItemLabel, 3, kStrFormat, labelTags);
    Cycle(kSaveImageFormat, kFormatLabel, formats);
    AddGadgetKW(kSaveImageOptions, kKWPlaceRightOf, kSaveImageFormat, kKWItemButton, 2,
                kStrOptions, nullptr);

    AddGadgetKW(kSizeLabel, kKWPlaceBelow, kFormatLabel, kKWItemLabel, 3, kStrSize, labelTags);
    Cycle(kSaveImageSize, kSizeLabel, Text(kStrSizeItems));
    const TagItem sizeTags[] = {{kKWTagIntMin, 0},
                                {kKWTagIntMax, ZPSaveImageDialogModel::kMaxSize},
                                {TAG_DONE, 0}};
    // The width and height fields and the plain size text are both placed right of the size
    // pop-up; Show() makes only one of the two visible at a time.
    AddGadgetKW(kSaveImageWidth, kKWPlaceRightOf, kSaveImageSize, kKWItemInteger, 2, 0,
                sizeTags);
    AddGadgetKW(kSaveImageHeight, kKWPlaceRightOf, kSaveImageWidth, kKWItemInteger, 2, 0,
                sizeTags);
    AddGadgetKW(kSaveImageSizeText, kKWPlaceRightOf, kSaveImageSize, kKWItemText, 3, 0,
                nullptr);

    AddGadgetKW(kDepthLabel, kKWPlaceBelow, kSizeLabel, kKWItemLabel, 3, kStrDepth, labelTags);
    std::string depths;
    for (int32_t bits : model_.GetDepths())
      depths += (depths.empty() ? "" : ",") +
                std::string(Text(ZPSaveImageDialogModel::DepthStringId(bits)));
    Cycle(kSaveImageDepth, kDepthLabel, depths);
    // A note, not a field: a label as wide as its text, so that it reads whole.
    AddGadgetLabelKW(kSaveImageSourceDepth, kKWPlaceRightOf, kSaveImageDepth, kKWItemLabel, 3,
                     SourceDepthText().c_str(), nullptr);

    AddGadgetKW(kFieldsLabel, kKWPlaceBelow, kDepthLabel, kKWItemLabel, 3, kStrFields,
                labelTags);
    // Names the gadget the next row hangs below, moving down through both radio groups to the OK
    // button.
    uint32_t above = kFieldsLabel;
    for (uint32_t i = 0; i < 3; ++i) {
      AddGadgetKW(kSaveImageFields + i, kKWPlaceBelow, static_cast<int32_t>(above),
                  kKWItemRadio, 4, kStrFieldChoice + i, nullptr);
      above = kSaveImageFields + i;
    }
    // The field choices and the field options get separate exclusion ranges, since one of each is
    // selected at the same time.
    SetItemExclusionRangeKW(kSaveImageFields, kSaveImageFields + 2);
    for (uint32_t i = 0; i < 2; ++i) {
      AddGadgetKW(kSaveImageFieldOption + i, kKWPlaceBelow, static_cast<int32_t>(above),
                  kKWItemRadio, 4, kStrFieldOption + i, nullptr);
      above = kSaveImageFieldOption + i;
    }
    SetItemExclusionRangeKW(kSaveImageFieldOption, kSaveImageFieldOption + 1);

    AddGadgetKW(kSaveImageOk, kKWPlaceBelow, static_cast<int32_t>(above), kKWItemButton, 2,
                kStrOk, nullptr);
    AddGadgetKW(kSaveImageCancel, kKWPlaceRightOf, kSaveImageOk, kKWItemButton, 2, kStrCancel,
                nullptr);
    // The gadgets get their first values here, through the palette under construction; UpdateUI()
    // uses the finished one from GetPalette().
    Show(BuildingPaletteKW());
  }

  void UpdateUI() override { Show(GetPalette()); }

  // Pop-up values count from 1 and model indexes from 0, hence the subtractions. Without an item
  // the model stays as it is, but the gadgets are still refilled.
  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override {
    const KWItem* item = event ? event->item : nullptr;
    switch (id) {
      case kSaveImageFormat:
        if (item)
          model_.ChooseFormat(item->intValue - 1);
        // The names must be replaced before UpdateUI() sets the depth state, because that state is
        // a position in the new list.
        RebuildDepths();
        break;
      case kSaveImageSize:
        if (item)
          model_.ChooseSize(item->intValue - 1);
        break;
      case kSaveImageWidth:
        if (item)
          model_.TypeWidth(item->intValue);
        break;
      case kSaveImageHeight:
        if (item)
          model_.TypeHeight(item->intValue);
        break;
      case kSaveImageDepth:
        if (item)
          model_.ChooseDepth(item->intValue - 1);
        break;
      case kSaveImageFields:
      case kSaveImageFields + 1:
      case kSaveImageFields + 2:
        // The radio gadgets have consecutive ids, so the distance from the first is the choice:
        // kSaveImageFields + 2 gives choice 2.
        model_.ChooseFieldChoice(static_cast<int32_t>(id - kSaveImageFields));
        break;
      case kSaveImageFieldOption:
      case kSaveImageFieldOption + 1:
        model_.ChooseFieldOption(static_cast<int32_t>(id - kSaveImageFieldOption));
        break;
      case kSaveImageOptions: return 1;
      default: return KWCDialog::OnGadget(event, id);
    }
    // Refilling also shows values the model has altered, such as a typed width that was clamped.
    UpdateUI();
    return 1;
  }

  int32_t OnKey(KWPaletteEvent* event) override {
    if (event == nullptr)
      return 0;
    // Keys end the dialog through OnOk() and OnCancel(); 0 is returned for a key that has no
    // action here.
    switch (ZPSaveImageDialogModel::ActionForKey(event->key, event->modifiers)) {
      case ZPSaveImageDialogModel::KeyAction::kConfirm: return OnOk();
      case ZPSaveImageDialogModel::KeyAction::kCancel: return OnCancel();
      case ZPSaveImageDialogModel::KeyAction::kNone: return 0;
    }
    return 0;
  }

 private:
  static void Cycle(uint32_t id, uint32_t label, const std::string& items) {
    const TagItem tags[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>(items.c_str())},
                            {TAG_DONE, 0}};
    AddGadgetKW(id, kKWPlaceRightOf, static_cast<int32_t>(label), kKWItemCycle, 3, 0, tags);
  }

  // The depth pop-up lists what the chosen format accepts.
  void RebuildDepths() {
    KWPalette* window = GetPalette();
    if (window == nullptr)
      return;
    std::string depths;
    for (int32_t bits : model_.GetDepths())
      depths += (depths.empty() ? "" : ",") +
                std::string(Text(ZPSaveImageDialogModel::DepthStringId(bits)));
    // ModifyItemKW() is given only an item id, so the window has to be made current first; the
    // push is undone by the matching pop.
    PushCurrentPaletteKW(window);
    ModifyItemKW(kSaveImageDepth, kKWTagItemNames, reinterpret_cast<uintptr_t>(depths.c_str()));
    PopCurrentPaletteKW();
  }

  // "Rendered at ..." with the depth the frame is rendered at (fixed while the dialog is open).
  std::string SourceDepthText() const {
    std::string source = Text(kStrSourceDepth);
    // The depth is put in by plain text replacement rather than by formatting, so a translated
    // text without "%s" is shown unchanged.
    const size_t slot = source.find("%s");
    const char* depth = Text(ZPSaveImageDialogModel::DepthStringId(model_.GetClip().sourceDepth));
    if (slot != std::string::npos)
      source.replace(slot, 2, depth);
    return source;
  }

  // Copies the whole model state into the gadgets of the given window, and does nothing without
  // one. Every path after the push must reach the pop, or the wrong palette would stay current.
  void Show(KWPalette* window) {
    if (window == nullptr)
      return;
    PushCurrentPaletteKW(window);
    // A model index of -1 becomes state 0, while the first entry is state 1.
    SetGadgetStateKW(kSaveImageFormat, model_.GetFormatIndex() + 1);
    EnableGadgetKW(kSaveImageOptions, model_.HasFormatOptions() ? 1 : 0);
    SetGadgetStateKW(kSaveImageSize, model_.GetSizeChoice() + 1);
    const bool custom = model_.GetSizeChoice() == kCustomSize;
    ShowGadgetKW(kSaveImageWidth, custom ? 1 : 0);
    ShowGadgetKW(kSaveImageHeight, custom ? 1 : 0);
    ShowGadgetKW(kSaveImageSizeText, custom ? 0 : 1);
    SetGadgetStateKW(kSaveImageWidth, model_.GetWidth());
    SetGadgetStateKW(kSaveImageHeight, model_.GetHeight());
    const std::string size = kw::FormatInt(model_.GetWidth()) + " x " +
                             kw::FormatInt(model_.GetHeight());
    SetGadgetTextKW(kSaveImageSizeText, size.c_str());
    // The size text is a read-out of the chosen size and takes no input, so it stays disabled.
    EnableGadgetKW(kSaveImageSizeText, 0);
    SetGadgetStateKW(kSaveImageDepth, model_.GetDepthIndex() + 1);
    for (int32_t i = 0; i < 3; ++i) {
      const uint32_t id = kSaveImageFields + static_cast<uint32_t>(i);
      EnableGadgetKW(id, model_.IsFieldChoiceEnabled(i) ? 1 : 0);
      SetGadgetStateKW(id, model_.GetFieldChoice() == i ? 1 : 0);
    }
    for (int32_t i = 0; i < 2; ++i) {
      const uint32_t id = kSaveImageFieldOption + static_cast<uint32_t>(i);
      EnableGadgetKW(id, model_.AreFieldOptionsEnabled() ? 1 : 0);
      SetGadgetStateKW(id, model_.GetFieldOption() == i ? 1 : 0);
    }
    PopCurrentPaletteKW();
  }

  // Not owned; the model has to outlive the dialog.
  ZPSaveImageDialogModel& model_;
};

}  // namespace

int32_t RunSaveImageDialogZP(ZPImageSaveClip* clip) {
  if (clip == nullptr)
    return 0;
  // The copy is taken before the model is built, because the model's constructor may already
  // change the format, depth and field choice. Cancelling therefore undoes those changes as well
  // as the user's.
  const ZPImageSaveClip before = *clip;
  ZPSaveImageDialogModel model(*clip);
  SaveImageDialog dialog(model);
  if (dialog.DoModal() == 1)
    return 1;
  *clip = before;
  return 0;
}

// ---- Saving --------------------------------------------------------------------------------

namespace {

// The name gets the format's first extension unless its own last one (ASCII case ignored) is
// one of the format's.
std::string WithFormatExtension(const std::string& path, const KWFormatDesc* format) {
  // A format without extensions leaves the path as it is.
  if (format == nullptr || format->extensions == nullptr || *format->extensions == '\0')
    return path;
  const std::string extension = kw::ExtensionOf(path);
  std::string_view list = format->extensions;
  const std::string_view first = list.substr(0, list.find(';'));
  // Compares the path's extension, without its dot, with each entry of the semicolon-separated
  // list. For "jpg;jpeg", "a.JPEG" matches on the second pass and is returned unchanged. A path
  // with no extension, or just a dot, skips the loop.
  while (extension.size() > 1 && !list.empty()) {
    const size_t end = list.find(';');
    if (kw::EqualsNoCaseASCII(list.substr(0, end), std::string_view(extension).substr(1)))
      return path;
    if (end == std::string_view::npos)
      break;
    list.remove_prefix(end + 1);
  }
  // Adds to the name instead of replacing its ending, so "shot.v2" with a first extension of "bmp"
  // becomes "shot.v2.bmp" and nothing the user typed is lost.
  return path + "." + std::string(first);
}

// Step one: the operator, the time and the metrics of the frame the view shows.
struct ShownFrame {
  ZPOperator* op = nullptr;
  double offset = 0.0;
  KWTimeValue time{0.0, 0.0};
  ZPOutputMetrics metrics;
  double rate = 0.0;
};

// With a route, the time is its current frame plus the offset the view reported for the operator,
// at the route's rate; without one it comes from the time manager, and stays {0, 0} if there is
// none.
ShownFrame FindShownFrame(ZPView& view) {
  ShownFrame frame;
  frame.op = view.GetDisplayOperator(&frame.offset);
  if (ZPRouteDesc* route = view.GetRoute())
    frame.time = {route->GetCurrentFrame() + frame.offset, route->GetFrameRate()};
  else if (ZPTimeManager* times = TimeManagerZP())
    times->GetTime(&frame.time);
  if (frame.op != nullptr) {
    ZPInputParams params(frame.time);
    params.SetGlobalOptionsToUse(UIRenderQualityZP());
    frame.op->GetOutputMetrics(&frame.metrics, params);
    ZPStaticFormat format;
    frame.op->GetStaticFormat(&format);
    frame.rate = format.frameRate;
  } else {
    // Without an operator the view supplies the metrics. It is given a pointer to the time, so the
    // rate is read only after this call.
    view.GetOutputMetrics(&frame.time, &frame.metrics);
    frame.rate = frame.time.rate;
  }
  return frame;
}

// Step two: the clip takes the frame's size, depth, aspect and rate.
void FitClipToFrame(ZPImageSaveClip& clip, const ShownFrame& frame) {
  const ZPOutputMetrics& metrics = frame.metrics;
  clip.clip.width = metrics.width;
  clip.clip.height = metrics.height;
  clip.sourceDepth = BitsOfType(metrics.bitmapType);
  clip.clip.depth = clip.sourceDepth;
  clip.pixelAspect = metrics.pixelAspect;
  SetClipOptionKW(&clip.clip, kwClipFrameRate, frame.rate);
  double normalWidth = 0.0;
  double normalHeight = 0.0;
  metrics.GetNormalSize(&normalWidth, &normalHeight);
  // Drops the fraction. NaN, zero, negative values and values too large for int32_t become 0,
  // which keeps the cast defined.
  const auto whole = [](double v) {
    return v > 0.0 && v < 2147483647.0 ? static_cast<int32_t>(v) : 0;
  };
  clip.normalWidth = whole(normalWidth);
  clip.normalHeight = whole(normalHeight);
  // Must come after both the clip size and the normal size are set, as it compares them.
  clip.sizeChoice = ImageSizeChoiceZP(clip.clip.width, clip.clip.height, clip.normalWidth,
                                      clip.normalHeight);
  // A size that matches no divisor becomes the custom size, so the width and height fields start
  // from the frame's real size.
  if (clip.sizeChoice == kCustomSize) {
    clip.clip.customWidth = clip.clip.width;
    clip.clip.customHeight = clip.clip.height;
  }
}

// Step four: the file to write; "" when the request was cancelled.
std::string AskForFile(ZPImageSaveClip& clip) {
  ZPSingleSource request(kNoLruSet, false, kRecentCount);
  const std::string& file = clip.clip.outputFile;
  // The folder of the previous output file takes precedence; the last used folder serves only when
  // the clip has no file yet.
  request.SetDefaultPath(file.empty() ? LastImageFolderZP() : kw::FolderOf(file));
  request.SetFileName(kw::FileNameOf(file));
  // The clip's format comes first, so it is the one the request offers.
  std::vector<const KWFormatDesc*> formats = ZPSaveImageDialogModel::ImageFormats();
  // The stable partition leaves the other formats in their usual order. Positions in this list can
  // differ from those in a model's list, so the chosen format is looked up again below.
  std::stable_partition(formats.begin(), formats.end(),
                        [&](const KWFormatDesc* f) { return f == clip.clip.format; });
  for (const KWFormatDesc* format : formats)
    request.AddFileTypePair(KWFileTypeDescriptor{format->name, format->extensions, 0, 0},
                            nullptr);
  const ZPPreferenceManager* prefs = PreferenceManagerZP();
  const KWTimeUnits units = prefs && prefs->TimeUnits ? *prefs->TimeUnits : kTimeUnitsTimecode;
  if (!request.RequestSources(ZPFileRequest::kModeOutput, kFootageFilter,
                              Text(kStrRequestTitle), units))
    return {};
  // The user may pick another format in the request than in the dialog. The pairs were added with
  // the format's name as description, so that name leads back to the format.
  if (const KWFileTypeDescriptor* type = request.GetSelectedFileType())
    if (const KWFormatDesc* chosen = FindFormatKW(type->description)) {
      // Going through a model settles the depth and field choice for the new format just as the
      // dialog does.
      ZPSaveImageDialogModel model(clip);
      const auto& offered = model.GetFormats();
      const auto found = std::find(offered.begin(), offered.end(), chosen);
      if (found != offered.end())
        model.ChooseFormat(static_cast<int32_t>(found - offered.begin()));
    }
  return request.GetFileSpec();
}

// The frame at the clip's size: rendered by the operator, or the view's own bitmap.
struct RenderedFrame {
  // Holds the rendered packet for as long as the picture is in use.
  KWCShdPtr<ZPBitmapCacheEntry> entry;
  BitmapPtr own;
  // Points into entry or own, so it is valid only while this struct lives; null means that there
  // is no picture.
  const KWBitmap* bitmap = nullptr;
};

RenderedFrame RenderFrame(ZPView& view, const ShownFrame& frame, const ZPImageSaveClip& clip) {
  RenderedFrame rendered;
  const int32_t width = clip.clip.width;
  const int32_t height = clip.clip.height;
  if (frame.op == nullptr) {
    // The view draws into a bitmap allocated here at the clip's size. If the allocation or the
    // drawing fails, bitmap stays null and the caller reports the failure.
    rendered.own.reset(AllocBitmapKW(kwBitmapRGBA8, width, height));
    // GetBitmap() takes a pointer to a time it could change, and the frame is const, so it gets a
    // copy.
    KWTimeValue time = frame.time;
    if (rendered.own && view.GetBitmap(&time, rendered.own.get()))
      rendered.bitmap = rendered.own.get();
    return rendered;
  }
  ZPResultDesc request(frame.time);
  view.SetupResultDesc(request, frame.op, frame.offset, 0);
  // Custom dimensions are requested only when the user chose a size other than the frame's own.
  if (width != frame.metrics.width || height != frame.metrics.height)
    request.SetCustomDimensions(width, height);
  ZPProcessControl control(false);
  // A nonzero result means failure, and the struct goes back with a null bitmap.
  if (frame.op->GetResult(&control, request))
    return rendered;
  rendered.entry = request.GetBitmapPacket();
  rendered.bitmap = rendered.entry ? rendered.entry->GetBitmap() : nullptr;
  return rendered;
}

}  // namespace

// Returns 1 only once the file has been written; a null view, a cancelled dialog or request, and a
// failed render or write all return 0. Only the failed render or write shows a message.
int32_t SaveImageZP(ZPView* view) {
  if (view == nullptr)
    return 0;
  // The save renders synchronously: queued renders wait.
  if (ZPProcessManager* process = ProcessManagerZP())
    process->Pause();
  const ShownFrame frame = FindShownFrame(*view);
  ZPImageSaveClip& clip = ImageSaveClipZP();
  FitClipToFrame(clip, frame);

  // Taken after the clip was fitted and before the dialog, so cancelling the file request also
  // discards what was confirmed in the dialog, while the clip still describes the current frame.
  const ZPImageSaveClip before = clip;
  if (!RunSaveImageDialogZP(&clip))
    return 0;
  std::string path = AskForFile(clip);
  if (path.empty()) {
    clip = before;
    return 0;
  }
  SetLastImageFolderZP(kw::FolderOf(path));
  // Comes after AskForFile(), which may have changed the clip's format, so the extension suits the
  // format that gets written.
  path = WithFormatExtension(path, clip.clip.format);
  // Stored before rendering, so the next request starts from this folder and name even if the
  // write fails.
  clip.clip.outputFile = path;

  // One frame at {0, 1} lasting {1, 1}: for a single image the writer needs only the picture;
  // the creator code of the original platform has no meaning here.
  const RenderedFrame rendered = RenderFrame(*view, frame, clip);
  if (rendered.bitmap == nullptr ||
      !WriteImageFileKW(path.c_str(), rendered.bitmap, clip.clip.format, clip.clip.depth)) {
    UserMessageKW(kSaveFailedMessage);
    return 0;
  }
  return 1;
}
