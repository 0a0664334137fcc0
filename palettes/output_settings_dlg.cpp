/*
 * Edits a render's clip format, size, depth and file, starts and stops the generator and shows its
 * progress. Most gadgets write into info_ and its clip, and the Update methods read those back
 * into the gadgets; without info_ a spare clip fills the format fields. running_ steers the rest:
 * OnOk sets it, a stop or ProcessDone clears it, and it decides what the process button, the
 * render keys, Cancel and quitting do. The generator reports through two observers,
 * UpdateStatistics during a run and ProcessDone at its end.
 */
#include "palettes/output_settings_dlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/services.h"
#include "core/time_string.h"
#include "document/output_info.h"
#include "palettes/presets.h"
#include "platform/kw/env.h"
#include "platform/kw/event.h"
#include "platform/kw/number_text.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/kw/user_message.h"
#include "platform/media/clip_io.h"
#include "platform/media/image_file.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/clip_generator.h"
#include "render/file_request.h"

namespace {

constexpr int32_t kStrProcess = 5597;
constexpr int32_t kStrStop = 5598;
constexpr int32_t kStrFrameTitle = 5600;
constexpr int32_t kStrTimeTitle = 5601;
constexpr int32_t kStrFormat = 5602;
constexpr int32_t kStrOptions = 5603;
constexpr int32_t kStrMode = 5604;
// First of three consecutive ids: the mode buttons use 5605, 5606 and 5607 by adding their index.
constexpr int32_t kStrMode0 = 5605;
constexpr int32_t kStrDepth = 5608;
constexpr int32_t kStrBrowse = 5609;
constexpr int32_t kStrOutput = 5610;
constexpr int32_t kStrSourceDepth = 5611;
constexpr int32_t kStrNoFile = 5612;
constexpr int32_t kStrNoFolder = 5613;
constexpr int32_t kStrFrameLine = 5614;
constexpr int32_t kStrSequence = 5615;
// First of five consecutive ids in the order of kDepths, so 12 bits, at index 2, is named by
// string 5807.
constexpr int32_t kStrDepth8 = 5805;
constexpr int32_t kStrClose = 5003;
constexpr int32_t kStrQuitTitle = 7460;
constexpr int32_t kStrQuitQuestion = 7461;
constexpr int32_t kStrStopAndQuit = 7462;
constexpr int32_t kStrContinue = 7463;
// The host's render folder preference.
constexpr int32_t kHostRenderDirectory = 3;

// The names a key file can bind and the numbers RunAction takes for them. "None" gives 0, which
// OnKey reads as no command.
constexpr KWKeyCommand kRenderCommands[] = {
    {"Process", ZPOutputSettingsDlg::kActionProcess},
    {"StopCancel", ZPOutputSettingsDlg::kActionStopCancel},
    {"Stop", ZPOutputSettingsDlg::kActionStop},
    {"None", 0}};

// The depths a format's export may hold, in the pop-up's order.
constexpr int32_t kDepths[] = {8, 10, 12, 16, 32};

std::string Text(int32_t id) {
  const char* text = GetStringKW(id);
  return text ? text : "";
}

// Replaces the first "%s" of a numbered string by `value`.
std::string Formatted(int32_t id, const std::string& value) {
  std::string text = Text(id);
  const size_t at = text.find("%s");
  if (at != std::string::npos)
    text.replace(at, 2, value);
  return text;
}

// The formats a clip may be written in: those that write pictures.
std::vector<const KWFormatDesc*> OutputFormats() {
  // The order of this list numbers the entries of the format pop-up. Building, refreshing and
  // reading the pop-up each make the list anew and rely on getting the same order.
  std::vector<const KWFormatDesc*> formats;
  for (int32_t i = 0; i < CountFormatsKW(); ++i) {
    const KWFormatDesc* format = GetFormatKW(i);
    const uint32_t properties = GetImportPropertiesKW(format);
    if ((properties & kwFormatWritesVideo) && !(properties & kwFormatSound))
      formats.push_back(format);
  }
  return formats;
}

// Keeps the order of kDepths, and the position in the result plus one is the depth pop-up's value.
// For a format that holds 8 and 16 bits, 16 is entry 2.
std::vector<int32_t> DepthsOf(const KWFormatDesc* format) {
  std::vector<int32_t> depths;
  for (int32_t depth : kDepths)
    if (GetImportPropertiesKW(format) & DepthPropertyKW(depth))
      depths.push_back(depth);
  return depths;
}

// An empty folder name counts as missing, and so does a path that exists but is not a directory.
bool FolderExists(const std::string& folder) {
  struct stat info {};
  return !folder.empty() && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A palette key as the key section's event: letters upper-case, the named keys, punctuation
// by its character.
KWEvent KeyEventOf(const KWPaletteEvent& key) {
  KWEvent event;
  event.type = kKWEventKey;
  event.character = key.character;
  struct Named {
    int32_t palette;
    int32_t key;
  };
  static constexpr Named kNamed[] = {
      {kKWPalKeyReturn, kKWKeyReturn}, {kKWPalKeyEnter, kKWKeyReturn},
      {kKWPalKeyEscape, kKWKeyEscape}, {kKWPalKeyTab, kKWKeyTab},
      {kKWPalKeyDelete, kKWKeyDelete}, {kKWPalKeyBackspace, kKWKeyBackspace},
      {kKWPalKeyLeft, kKWKeyLeft},     {kKWPalKeyRight, kKWKeyRight},
      {kKWPalKeyUp, kKWKeyUp},         {kKWPalKeyDown, kKWKeyDown},
      {kKWPalKeyHome, kKWKeyHome},     {kKWPalKeyEnd, kKWKeyEnd}};
  // Return and Enter both become the Return key; the keypad modifier set further down keeps them
  // apart.
  for (const Named& named : kNamed)
    if (named.palette == key.key)
      event.key = named.key;
  // Relies on F1 to F12 being consecutive in both numberings: F3 lies two above F1 in each.
  if (key.key >= kKWPalKeyF1 && key.key <= kKWPalKeyF12)
    event.key = kKWKeyF1 + (key.key - kKWPalKeyF1);
  // Reached only when no named or function key matched. Letters are folded to upper case, so 'a'
  // and 'A' give the same key.
  if (event.key == kKWKeyNone && key.key > 0 && key.key < 128) {
    const char c = static_cast<char>(key.key);
    if (c >= 'a' && c <= 'z')
      event.key = c - 'a' + 'A';
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      event.key = c;
    else if (c == ' ')
      event.key = kKWKeySpace;
    else {
      // Punctuation has no key number of its own here, so the character itself tells one such key
      // from another.
      event.key = kKWKeyOther;
      event.character = static_cast<uint32_t>(c);
    }
  }
  if (key.modifiers & kKWKeyQualControl)
    event.modifiers |= kKWModControl;
  if (key.key == kKWPalKeyEnter)
    event.modifiers |= kKWModKeypad;
  return event;
}

}  // namespace

// The section is a static, so its address stays valid for the key file it is bound to. It is made
// and bound on the first call only; each dialog then sets the section's user to itself.
KWKeySection* GetRenderProcessKeySectionZP() {
  static KWKeySection section = [] {
    KWKeySection made;
    made.name = "RenderProcess";
    made.commands = kRenderCommands;
    return made;
  }();
  static const bool bound = (SetKeyFileKW("Host.key", &section), true);
  (void)bound;
  return &section;
}

ZPOutputSettingsDlg::ZPOutputSettingsDlg(KWCApplication* app, uint32_t titleId,
                                         ZPClipGenerator* generator)
    : KWCDialog(app, titleId),
      spare_(MakeClipKW(kwClipVideo)),
      generator_(generator),
      doneObserver_(this, &ZPOutputSettingsDlg::ProcessDone),
      statsObserver_(this, &ZPOutputSettingsDlg::UpdateStatistics) {
  // The key section is shared, so the user it had is remembered and put back by the destructor.
  // That lets one dialog open over another and hand the keys back.
  KWKeySection* section = GetRenderProcessKeySectionZP();
  section->callback = &ActionFuncBridge;
  previousUser_ = section->user;
  section->user = this;
  if (generator_) {
    generator_->GetProcessDoneHook().AttachObserver(&doneObserver_);
    generator_->GetUpdateStatsHook().AttachObserver(&statsObserver_);
  }
}

ZPOutputSettingsDlg::~ZPOutputSettingsDlg() {
  KWKeySection* section = GetRenderProcessKeySectionZP();
  // Restores the earlier user only while this dialog still holds the section; if another has taken
  // it since, that one keeps it.
  if (section->user == this)
    section->user = previousUser_;
  // Both observers are members, so they leave their hooks before they are destroyed with the
  // dialog.
  doneObserver_.DetachFromAll();
  statsObserver_.DetachFromAll();
}

// The section's callback is a plain function, so the dialog comes in through `user`. The event is
// marked handled whatever RunAction answers.
void ZPOutputSettingsDlg::ActionFuncBridge(KWEvent* event, void* user) {
  if (!event || !user)
    return;
  static_cast<ZPOutputSettingsDlg*>(user)->RunAction(event->command);
  event->handled = 1;
}

// BuildUI already refreshes the gadgets, so the palette under construction is used when GetPalette
// has none to give yet.
KWPalette* ZPOutputSettingsDlg::Window() const {
  if (KWPalette* window = GetPalette())
    return window;
  return BuildingPaletteKW();
}

// False without an output, so callers can use it as the test for info_ as well.
bool ZPOutputSettingsDlg::VideoRendered() const { return info_ && info_->GetRenderVideo(); }

// ---- Building ----

void ZPOutputSettingsDlg::BuildUI(int32_t /*x*/, int32_t /*y*/) {
  // The groups are made from top to bottom, since each is placed relative to what came before.
  // UpdateUI comes last because it looks up the gadgets made here.
  BuildVideoFormat(buildFlags_);
  BuildProgressBar();
  InitGroupKW();
  AddGadgetKW(kProcessButton, 0, 0, kKWItemButton, 3, kStrProcess, nullptr);
  AddGadgetKW(kCloseButton, kKWPlaceRightOf, static_cast<int32_t>(kProcessButton),
              kKWItemButton, 3, kStrClose, nullptr);
  EndGroupKW(static_cast<int32_t>(kButtonGroup), kKWPlaceBelow, -1, nullptr, nullptr);
  UpdateUI();
}

// Builds the format row and the file row in any case, and the mode, size and depth rows as `flags`
// asks for them. `last` holds the label of the lowest row so far, so a row left out leaves no gap.
void ZPOutputSettingsDlg::BuildVideoFormat(uint32_t flags) {
  InitGroupKW();
  AddGadgetKW(kFormatLabel, 0, 0, kKWItemLabel, 2, kStrFormat, nullptr);
  std::string names;
  for (const KWFormatDesc* format : OutputFormats()) {
    if (!names.empty())
      names += ',';
    // The names are joined with commas into one list for the pop-up. A format that does not export
    // a clip gets the sequence text added to its name.
    names += format->name;
    if (!(GetExportPropertiesKW(format) & kwExportClip))
      names += Text(kStrSequence);
  }
  const TagItem formatTags[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>(names.c_str())},
                                {kKWTagRows, 30},
                                {TAG_DONE, 0}};
  AddGadgetLabelKW(kFormat, kKWPlaceRightOf, static_cast<int32_t>(kFormatLabel), kKWItemCycle, 5,
                   "", formatTags);
  AddGadgetKW(kFormatOptions, kKWPlaceRightOf, static_cast<int32_t>(kFormat), kKWItemButton, 2,
              kStrOptions, nullptr);
  uint32_t last = kFormatLabel;
  if (flags & kBuildMode) {
    AddGadgetKW(kModeLabel, kKWPlaceBelow, static_cast<int32_t>(last), kKWItemLabel, 2, kStrMode,
                nullptr);
    for (uint32_t i = 0; i < 3; ++i)
      AddGadgetKW(kMode0 + i, kKWPlaceRightOf, static_cast<int32_t>(i ? kMode0 + i - 1 : kModeLabel),
                  kKWItemRadio, 2, kStrMode0 + static_cast<int32_t>(i), nullptr);
    // Makes the three mode buttons exclude one another.
    SetItemExclusionRangeKW(kMode0, kMode2);
    AddGadgetKW(kModeValue0, kKWPlaceRightOf, static_cast<int32_t>(kMode2), kKWItemInteger, 1, 0,
                nullptr);
    AddGadgetKW(kModeValue1, kKWPlaceRightOf, static_cast<int32_t>(kModeValue0), kKWItemInteger,
                1, 0, nullptr);
    last = kModeLabel;
  }
  if (flags & kBuildSize) {
    ZPSizePresets presets;
    uint32_t titleId = 0;
    int32_t count = 0;
    int32_t special = 0;
    presets.GetProperties(&count, &special, &titleId);
    AddGadgetKW(kSizeLabel, kKWPlaceBelow, static_cast<int32_t>(last), kKWItemLabel, 2,
                static_cast<int32_t>(titleId), nullptr);
    char list[512] = {};
    presets.GetCSVPresets(list, sizeof list, 0, -1);
    const TagItem sizeTags[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>(list)},
                                {TAG_DONE, 0}};
    AddGadgetLabelKW(kSizePreset, kKWPlaceRightOf, static_cast<int32_t>(kSizeLabel), kKWItemCycle,
                     3, "", sizeTags);
    // Limits what can be entered for a custom width or height to 8 through 4000.
    const TagItem sizeRange[] = {{kKWTagIntMin, 8}, {kKWTagIntMax, 4000}, {TAG_DONE, 0}};
    AddGadgetLabelKW(kCustomWidth, kKWPlaceRightOf, static_cast<int32_t>(kSizePreset),
                     kKWItemInteger, 1, "", sizeRange);
    AddGadgetLabelKW(kCustomHeight, kKWPlaceRightOf, static_cast<int32_t>(kCustomWidth),
                     kKWItemInteger, 1, "", sizeRange);
    // The text pair starts at the same place as the editable pair, to the right of the preset.
    // UpdateFrameSize shows one pair and hides the other.
    AddGadgetLabelKW(kWidthText, kKWPlaceRightOf, static_cast<int32_t>(kSizePreset), kKWItemLabel,
                     1, "", nullptr);
    AddGadgetLabelKW(kHeightText, kKWPlaceRightOf, static_cast<int32_t>(kWidthText), kKWItemLabel,
                     1, "", nullptr);
    AddGadgetLabelKW(kAspectLock, kKWPlaceRightOf, static_cast<int32_t>(kCustomHeight),
                     kKWItemToggle, 1, "1:1", nullptr);
    last = kSizeLabel;
  }
  if (flags & kBuildDepth) {
    AddGadgetKW(kDepthLabel, kKWPlaceBelow, static_cast<int32_t>(last), kKWItemLabel, 2,
                kStrDepth, nullptr);
    AddGadgetLabelKW(kDepth, kKWPlaceRightOf, static_cast<int32_t>(kDepthLabel), kKWItemCycle, 3,
                     "", nullptr);
    AddGadgetLabelKW(kDepthText, kKWPlaceRightOf, static_cast<int32_t>(kDepth), kKWItemLabel, 4,
                     "", nullptr);
    // PNG, TIFF and OpenEXR files take a deflate level: faster to write, or smaller.
    AddGadgetLabelKW(kCompressionLabel, kKWPlaceBelow, static_cast<int32_t>(kDepthLabel),
                     kKWItemLabel, 2, "Compression", nullptr);
    // Eleven entries: the first stands for level -1 and the others for 0 to 9, so an entry's
    // number is its level plus 2.
    const TagItem levelTags[] = {
        {kKWTagItemNames,
         reinterpret_cast<uintptr_t>("Default,0 (none),1 (fastest),2,3,4,5,6,7,8,9 (smallest)")},
        {TAG_DONE, 0}};
    AddGadgetLabelKW(kCompression, kKWPlaceRightOf, static_cast<int32_t>(kCompressionLabel),
                     kKWItemCycle, 3, "", levelTags);
    last = kCompressionLabel;
  }
  AddGadgetKW(kBrowse, kKWPlaceBelow, static_cast<int32_t>(last), kKWItemButton, 2, kStrBrowse,
              nullptr);
  const TagItem fileTags[] = {{kKWTagMaxChars, 1023}, {TAG_DONE, 0}};
  AddGadgetLabelKW(kOutputFile, kKWPlaceRightOf, static_cast<int32_t>(kBrowse), kKWItemText, 6,
                   "", fileTags);
  // Below what a dialog built on this one put first (the first group of an output dialog lands
  // at the palette's margin).
  EndGroupKW(static_cast<int32_t>(kFormatGroup), kKWPlaceBelow, 0, Text(kStrOutput).c_str(),
             nullptr);
}

void ZPOutputSettingsDlg::BuildProgressBar() {
  InitGroupKW();
  const TagItem barTags[] = {{kKWTagWidth, 320}, {TAG_DONE, 0}};
  AddGadgetLabelKW(kProgressBar, 0, 0, kKWItemProgress, 6, "", barTags);
  AddGadgetLabelKW(kFrameText, kKWPlaceBelow, static_cast<int32_t>(kProgressBar), kKWItemLabel, 6,
                   Text(kStrFrameTitle).c_str(), nullptr);
  AddGadgetLabelKW(kTimeText, kKWPlaceBelow, static_cast<int32_t>(kFrameText), kKWItemLabel, 6,
                   Text(kStrTimeTitle).c_str(), nullptr);
  EndGroupKW(static_cast<int32_t>(kProgressGroup), kKWPlaceBelow, -1, nullptr, nullptr);
}

// ---- Refreshing ----

void ZPOutputSettingsDlg::UpdateUI() {
  // Without a window there is nothing to refresh. The return comes before the push, so each push
  // of the current palette keeps its matching pop.
  KWPalette* window = Window();
  if (!window)
    return;
  PushCurrentPaletteKW(window);
  UpdateVideoFormat(info_);
  UpdateOutputFile(info_);
  UpdateFrameSize(info_);
  UpdateProgressBar(info_);
  SetGadgetTextKW(kProcessButton, Text(running_ ? kStrStop : kStrProcess).c_str());
  if (KWItem* process = FindItemKW(kProcessButton)) {
    process->label = Text(running_ ? kStrStop : kStrProcess);
    UpdateItemKW(process);
  }
  // The close button is off during a run, in step with OnCancel, which refuses to close then.
  EnableGadgetKW(kCloseButton, running_ ? 0 : 1);
  PopCurrentPaletteKW();
}

// Refreshes the format fields and also corrects the clip: a depth or mode the format does not hold
// is replaced in the clip itself, not just on screen. Without an output the spare clip takes these
// changes. Answers the format's export properties.
uint32_t ZPOutputSettingsDlg::UpdateVideoFormat(ZPOutputInfo* info) {
  KWClip* clip = info ? info->GetClip() : &spare_;
  const uint32_t exportProperties = GetExportPropertiesKW(clip->format);
  // Depths the format holds; a clip depth it does not becomes the first one listed.
  const std::vector<int32_t> depths = DepthsOf(clip->format);
  if (!depths.empty() && std::find(depths.begin(), depths.end(), clip->depth) == depths.end())
    clip->depth = depths.front();
  if (KWItem* depth = FindItemKW(kDepth)) {
    // The choices depend on the format, so they are rebuilt each time. The value counts from 1,
    // and 1 is also used when the depth is not in the list.
    depth->choices.clear();
    for (int32_t d : depths)
      depth->choices.push_back(Text(kStrDepth8 + static_cast<int32_t>(
                                                     std::find(std::begin(kDepths), std::end(kDepths), d) -
                                                     std::begin(kDepths))));
    const auto at = std::find(depths.begin(), depths.end(), clip->depth);
    depth->intValue = at == depths.end() ? 1 : static_cast<int32_t>(at - depths.begin()) + 1;
    depth->value = depth->intValue;
    UpdateItemKW(depth);
  }
  if (KWItem* text = FindItemKW(kDepthText)) {
    // A null output and a depth without a string id both leave the source depth text empty.
    const int32_t sourceId = info ? ZPOutputInfo::DepthStrID(info->GetOriginalDepth()) : 0;
    text->label = sourceId ? Formatted(kStrSourceDepth, Text(sourceId)) : std::string();
    UpdateItemKW(text);
  }
  if (FindItemKW(kCompression)) {
    // The cycle's first entry is the format's own level, the others 0 to 9.
    SetGadgetStateKW(kCompression, std::clamp(clip->compression, -1, 9) + 2);
    // The level is offered only for a rendered format that does not export a clip, and only where
    // the format and file name take one.
    const bool levels = VideoRendered() && !(exportProperties & kwExportClip) &&
                        TakesCompressionKW(clip->format, clip->outputFile.c_str());
    EnableGadgetKW(kCompressionLabel, levels ? 1 : 0);
    EnableGadgetKW(kCompression, levels ? 1 : 0);
  }
  // Mode 2 needs a format that exports fields; without that the clip falls back to mode 0.
  if (!(exportProperties & kwExportFields) && clip->clipMode == 2)
    clip->clipMode = 0;
  // A clip format turns the frame number check off, and the next step then ties the first frame
  // number to the output's first frame.
  if (info && (exportProperties & kwExportClip))
    info->SetCheckFrameNumber(0);
  if (info && !info->GetCheckFrameNumber())
    info->SetFirstFrameNumber(info->GetFirstFrame());

  const std::vector<const KWFormatDesc*> formats = OutputFormats();
  const auto found = std::find(formats.begin(), formats.end(), clip->format);
  // Entries count from 1, so 0 says that the clip's format is not among those offered.
  SetGadgetStateKW(kFormat, found == formats.end() ? 0 : static_cast<int32_t>(found - formats.begin()) + 1);
  if (FindItemKW(kMode0)) {
    SetGadgetStateKW(kMode0 + static_cast<uint32_t>(std::clamp(clip->clipMode, 0, 2)), 1);
    SetGadgetStateKW(kModeValue0, clip->modeValues[0]);
    SetGadgetStateKW(kModeValue1, clip->modeValues[1]);
  }
  const bool video = VideoRendered();
  for (uint32_t id : {kFormatLabel, kFormat, kDepthLabel, kDepth, kDepthText, kModeLabel, kMode0,
                      kMode1})
    EnableGadgetKW(id, video ? 1 : 0);
  // The formats of this platform have no options of their own.
  EnableGadgetKW(kFormatOptions, 0);
  EnableGadgetKW(kMode2, video && (exportProperties & kwExportFields) ? 1 : 0);
  // Mode 0 uses the first value, mode 1 the second and mode 2 both, so each field is off only in
  // the mode that ignores it.
  EnableGadgetKW(kModeValue0, video && clip->clipMode != 1 ? 1 : 0);
  EnableGadgetKW(kModeValue1, video && clip->clipMode != 0 ? 1 : 0);
  // The file fields need a rendered picture, an output with a parent, and a render that does not
  // go to the bin.
  const bool file = video && info->Parent() && !info->GetRenderToBin();
  EnableGadgetKW(kBrowse, file ? 1 : 0);
  EnableGadgetKW(kOutputFile, file ? 1 : 0);
  return exportProperties;
}

void ZPOutputSettingsDlg::UpdateFrameSize(ZPOutputInfo* info) {
  if (!FindItemKW(kSizePreset))
    return;
  const int32_t preset = info ? info->GetOutputPreset() : 0;
  // Presets count from 0 and pop-up entries from 1; OnGadget takes the one off again.
  SetGadgetStateKW(kSizePreset, preset + 1);
  SetGadgetStateKW(kCustomWidth, info ? info->GetCustomWidth() : 0);
  SetGadgetStateKW(kCustomHeight, info ? info->GetCustomHeight() : 0);
  // The toggle shows the opposite of the lock: it is on when the aspect ratio is not locked, and
  // OnGadget inverts it in the same way.
  SetGadgetStateKW(kAspectLock, info && !info->GetLockAspectRatio() ? 1 : 0);
  const bool video = VideoRendered();
  const bool custom = preset == ZPOutputInfo::kOutputPresetCustom;
  ShowGadgetKW(kCustomWidth, custom ? 1 : 0);
  ShowGadgetKW(kCustomHeight, custom ? 1 : 0);
  ShowGadgetKW(kWidthText, custom ? 0 : 1);
  ShowGadgetKW(kHeightText, custom ? 0 : 1);
  EnableGadgetKW(kCustomWidth, custom && video ? 1 : 0);
  EnableGadgetKW(kCustomHeight, custom && video ? 1 : 0);
  EnableGadgetKW(kAspectLock, custom && video && info->Parent() ? 1 : 0);
  if (!custom) {
    ZPSizePresets presets;
    double divisor = 1.0;
    presets.GetPreset(preset, &divisor, nullptr, nullptr, nullptr);
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    // All of these, and infinity, fall back to the original size.
    if (!(divisor > 0.0) || !std::isfinite(divisor))
      divisor = 1.0;
    // The shown size is the original divided by the preset's divisor with the fraction cut off:
    // 1920 by 2 gives 960, and 1921 by 2 also gives 960.
    const int32_t width = info ? static_cast<int32_t>(info->GetOriginalWidth() / divisor) : 0;
    const int32_t height = info ? static_cast<int32_t>(info->GetOriginalHeight() / divisor) : 0;
    for (auto [id, value] : {std::pair{kWidthText, width}, std::pair{kHeightText, height}})
      if (KWItem* text = FindItemKW(id)) {
        text->label = info ? kw::FormatInt(value) : std::string();
        UpdateItemKW(text);
      }
  }
}

void ZPOutputSettingsDlg::UpdateOutputFile(ZPOutputInfo* info) {
  std::string shown;
  if (info && info->Parent())
    shown = info->GetClip()->outputFile;
  SetGadgetTextKW(kOutputFile, shown.c_str());
}

void ZPOutputSettingsDlg::UpdateProgressBar(ZPOutputInfo* info) {
  // During a run the bar and texts belong to UpdateStatistics; resetting them here would throw the
  // progress back to the start.
  if (running_)
    return;
  // Without an output a rate of 30 is used, and an output without a parent passes -1.
  const double rate = !info ? 30.0 : (info->Parent() ? info->GetClipRate() : -1.0);
  const int32_t frames = info ? info->GetClipFrames() : 0;
  SetCurFrameInfo(rate, info ? info->GetFirstFrame() : 0, 0, frames);
  SetCurProgBarInfo(frames, 0);
  SetCurTimeInfo(-1);
}

// ---- Progress ----

void ZPOutputSettingsDlg::SetCurProgBarInfo(int32_t end, int32_t position) {
  // The numbers are kept even without a window, because UpdateStatistics works from them. The
  // position is held between 0 and the end, so 120 of 100 is stored as 100.
  barEnd_ = std::max(0, end);
  barPosition_ = std::clamp(position, 0, std::max(0, barEnd_));
  KWPalette* window = Window();
  if (!window)
    return;
  PushCurrentPaletteKW(window);
  if (KWItem* bar = FindItemKW(kProgressBar)) {
    bar->intMin = 0;
    bar->intMax = barEnd_;
    bar->intValue = barPosition_;
    bar->value = barPosition_;
    UpdateItemKW(bar);
  }
  PopCurrentPaletteKW();
}

void ZPOutputSettingsDlg::SetCurFrameInfo(double rate, int32_t frame, int32_t position,
                                          int32_t end) {
  char time[kTimecodeTextSize] = {};
  const KWTimeValue value{static_cast<double>(frame), rate};
  TimecodeToStringZP(time, sizeof time, &value, 0);
  std::string line = Text(kStrFrameLine);
  // "%s  %d of %d": the time, then the position and the end.
  const std::string numbers[] = {time, kw::FormatInt(position), kw::FormatInt(end)};
  size_t from = 0;
  // Fills the placeholders from left to right, two characters each. The search goes on behind the
  // inserted text, so a percent sign in a value is not taken for a placeholder. With "5" and "100"
  // the tail "%d of %d" becomes "5 of 100". A text with fewer placeholders ends the loop early.
  for (const std::string& number : numbers) {
    const size_t at = line.find('%', from);
    if (at == std::string::npos || at + 1 >= line.size())
      break;
    line.replace(at, 2, number);
    from = at + number.size();
  }
  frameText_ = Text(kStrFrameTitle) + " " + line;
  KWPalette* window = Window();
  if (!window)
    return;
  PushCurrentPaletteKW(window);
  if (KWItem* text = FindItemKW(kFrameText)) {
    text->label = frameText_;
    UpdateItemKW(text);
  }
  PopCurrentPaletteKW();
}

void ZPOutputSettingsDlg::SetCurTimeInfo(int32_t milliseconds) {
  timeText_ = Text(kStrTimeTitle);
  // A negative time means unknown and leaves only the title. Part seconds round up, so 61500 ms
  // becomes 62 seconds and shows as 1:02, and 0:00 appears only when no time is left.
  if (milliseconds >= 0) {
    const int32_t seconds = (milliseconds + 999) / 1000;
    std::string mm = kw::FormatInt(seconds / 60);
    std::string ss = kw::FormatInt(seconds % 60);
    if (ss.size() < 2)
      ss.insert(0, 1, '0');
    timeText_ += " " + mm + ":" + ss;
  }
  KWPalette* window = Window();
  if (!window)
    return;
  PushCurrentPaletteKW(window);
  if (KWItem* text = FindItemKW(kTimeText)) {
    text->label = timeText_;
    UpdateItemKW(text);
  }
  PopCurrentPaletteKW();
}

void ZPOutputSettingsDlg::UpdateStatistics(KWCHook* hook) {
  auto* stats = static_cast<ZPClipGenerator::UpdateStatsHook*>(hook)->GetStats();
  if (!stats)
    return;
  // A position of -1 means that the generator gives none, so the bar moves one frame on from where
  // it was.
  const int32_t position =
      stats->framePosition == -1 ? barPosition_ + 1 : stats->framePosition;
  // Goes first, because the frame line below uses the position and end as limited and stored by
  // this call.
  SetCurProgBarInfo(stats->frameTotal, position);
  SetCurFrameInfo(stats->currentTime.rate, static_cast<int32_t>(stats->currentTime.value),
                  barPosition_, barEnd_);
  // The rest is held at 0 or above when a run outlasts its estimate, since SetCurTimeInfo would
  // take a negative time for unknown.
  SetCurTimeInfo(std::max(0, stats->estimatedTotalTime - stats->elapsedTime));
}

void ZPOutputSettingsDlg::ProcessDone(KWCHook* hook) {
  // Cleared before the refresh, so that UpdateUI shows the start button again, frees the close
  // button and resets the progress.
  running_ = 0;
  UpdateUI();
  const bool aborted = static_cast<ZPClipGenerator::ProcessDoneHook*>(hook)->IsAborted() != 0;
  if (aborted || !autoClose_)
    return;
  // Closes with 0 after a generator error and with 1 otherwise. An aborted run does not get this
  // far and leaves the dialog open.
  Close(generator_ && generator_->GetGeneratorError() ? 0 : 1);
}

// ---- Files ----

std::string ZPOutputSettingsDlg::FileSpecToString(const char* spec, const char* fallback,
                                                  int32_t width) {
  // Only a given path is normalized; the fallback text is used as it stands.
  std::string text = spec ? kw::NormalizePath(spec) : (fallback ? fallback : "");
  if (width > 0 && text.size() > static_cast<size_t>(width)) {
    // Cut from the front: the name at the end says most.
    const size_t keep = width > 3 ? static_cast<size_t>(width) - 3 : static_cast<size_t>(width);
    // With width 10, "/renders/shot.png" keeps its last 7 characters and becomes "...hot.png". A
    // width of 3 or less has no room for the dots and keeps just the end; 0 or less turns the cut
    // off.
    text = (width > 3 ? "..." : "") + text.substr(text.size() - keep);
  }
  return text;
}

// Drops control characters and the listed punctuation in place, so "a/b:c" becomes "abc". The text
// can only get shorter, so the write position never passes the read position. A name made up of
// such characters ends up empty.
void ZPOutputSettingsDlg::ValidateFilename(char* name) {
  if (!name)
    return;
  char* out = name;
  for (const char* in = name; *in; ++in) {
    // Compared as unsigned: where char is signed, bytes from 0x80 up would otherwise be negative,
    // fall below 0x20 and be dropped from the name.
    const auto c = static_cast<unsigned char>(*in);
    if (c < 0x20 || c == 0x7f || std::strchr("\\/:*?\"<>|", c))
      continue;
    *out++ = static_cast<char>(c);
  }
  *out = '\0';
}

int32_t ZPOutputSettingsDlg::BrowseOutputFile(ZPOutputInfo* info) {
  if (!info || !generator_)
    return 0;
  KWClip* clip = info->GetClip();
  const KWFormatDesc* format = clip->format;
  // The request may change `format` along with the file. An empty answer means that nothing was
  // chosen, and the output is left as it was.
  const std::string chosen = generator_->BrowseOutputFile(clip, info->GetName(), &format);
  if (chosen.empty())
    return 0;
  KWPalette* window = Window();
  if (window)
    PushCurrentPaletteKW(window);
  // The format is set before the file, so the chosen name is written last and stands.
  if (format && format != clip->format) {
    info->SetVideoFormat(format);
    UpdateVideoFormat(info);
  }
  info->SetVideoOutputFile(chosen.c_str());
  UpdateOutputFile(info);
  if (window)
    PopCurrentPaletteKW();
  // Puts the chosen file's folder into the render set of recent folders.
  ZPSingleSource folders(ZPFileRequest::kLruRender, false, 10);
  folders.SetLRUPath(kw::FolderOf(chosen).c_str());
  return 1;
}

void ZPOutputSettingsDlg::TypeOutputFile(const std::string& text) {
  if (!info_)
    return;
  std::string path;
  // Text with a slash, colon or backslash is taken as a path, and its folder has to exist. Empty
  // text takes this way too, so it is reported and leads to the file request.
  if (text.empty() || text.find('/') != std::string::npos || text.find(':') != std::string::npos ||
      text.find('\\') != std::string::npos) {
    path = kw::NormalizePath(text);
    if (text.empty() || !FolderExists(kw::FolderOf(path))) {
      UserMessageKW(kStrNoFolder, path.c_str());
      // When the request is cancelled, the field is put back to the output's present file,
      // replacing the rejected text.
      if (!BrowseOutputFile(info_))
        UpdateOutputFile(info_);
      return;
    }
  } else {
    ZPHostServices* services = GetHostServicesZP();
    const char* render = services ? services->GetDirectoryPreference(kHostRenderDirectory)
                                  : nullptr;
    // A bare name goes into the host's render folder, or the application folder when none is set:
    // "shot.png" with "/renders" gives "/renders/shot.png".
    std::string folder = render && *render ? render : GetEnvKW().appFolder;
    if (!folder.empty() && folder.back() != '/')
      folder += '/';
    path = folder + text;
  }
  info_->SetVideoOutputFile(path.c_str());
  UpdateOutputFile(info_);
}

// ---- Events ----

int32_t ZPOutputSettingsDlg::OnGadget(KWPaletteEvent* event, uint32_t id) {
  // The two buttons come before the test of info_, so they work without an output. The other
  // gadgets change the output and go to the base class when there is none.
  if (id == kProcessButton)
    return OnOk();
  if (id == kCloseButton)
    return OnCancel();
  KWItem* item = event ? event->item : nullptr;
  if (!info_)
    return KWCDialog::OnGadget(event, id);
  KWClip* clip = info_->GetClip();
  switch (id) {
    case kFormatOptions: ClipOptionsKW(clip); return 1;
    case kSizePreset:
      if (item)
        info_->SetOutputPreset(item->intValue - 1);
      UpdateFrameSize(info_);
      return 1;
    case kCustomWidth:
    case kCustomHeight:
      if (item) {
        if (id == kCustomWidth)
          info_->SetCustomWidth(item->intValue);
        else
          info_->SetCustomHeight(item->intValue);
        UpdateFrameSize(info_);
      }
      return 1;
    case kAspectLock:
      if (item)
        info_->SetLockAspectRatio(item->intValue ? 0 : 1);
      return 1;
    case kCompression:
      // Entries 1 to 11 become levels -1 to 9, the reverse of the step in UpdateVideoFormat. Other
      // values are ignored.
      if (item && item->intValue >= 1 && item->intValue <= 11)
        clip->compression = item->intValue - 2;
      return 1;
    case kDepth: {
      // Made from the clip's present format, as UpdateVideoFormat does, so the entry number points
      // at the depth that was shown.
      const std::vector<int32_t> depths = DepthsOf(clip->format);
      if (item && item->intValue >= 1 && item->intValue <= static_cast<int32_t>(depths.size()))
        clip->depth = depths[static_cast<size_t>(item->intValue - 1)];
      return 1;
    }
    case kMode0:
    case kMode1:
    case kMode2:
      clip->clipMode = static_cast<int32_t>(id - kMode0);
      // The mode decides which of the two value fields is enabled, so the format fields are
      // refreshed.
      UpdateVideoFormat(info_);
      return 1;
    case kModeValue0:
    case kModeValue1:
      if (item)
        clip->modeValues[id - kModeValue0] = item->intValue;
      return 1;
    case kBrowse: BrowseOutputFile(info_); return 1;
    case kOutputFile:
      // The "no file" text is a notice and not a name, so it is not taken as typed input.
      if (item && item->text != Text(kStrNoFile))
        TypeOutputFile(item->text);
      return 1;
    case kFormat: {
      const std::vector<const KWFormatDesc*> formats = OutputFormats();
      if (item && item->intValue >= 1 && item->intValue <= static_cast<int32_t>(formats.size())) {
        const KWFormatDesc* format = formats[static_cast<size_t>(item->intValue - 1)];
        // Picking the present format again changes nothing. After a real change both the file
        // field and the format fields are refreshed.
        if (format != clip->format) {
          info_->SetVideoFormat(format);
          UpdateOutputFile(info_);
          UpdateVideoFormat(info_);
        }
      }
      return 1;
    }
    default: return KWCDialog::OnGadget(event, id);
  }
}

// Works as a switch: it stops a run under way and otherwise starts one. A refused start leaves the
// dialog as it was, and 1 is returned in each case.
int32_t ZPOutputSettingsDlg::OnOk() {
  if (running_) {
    if (generator_)
      generator_->StopProcess();
    // Cleared here as well as in ProcessDone, so the dialog is back in its idle state when this
    // returns.
    running_ = 0;
    UpdateUI();
    return 1;
  }
  if (!generator_ || generator_->StartProcess() != 1)
    return 1;
  // The run may have ended already inside the start (nothing to render).
  running_ = generator_->IsJobStarted() ? 1 : 0;
  UpdateUI();
  return 1;
}

int32_t ZPOutputSettingsDlg::OnCancel() {
  // Swallows the cancel during a run: the render has to be stopped before the dialog can close.
  if (running_)
    return 1;
  return KWCDialog::OnCancel();
}

// OnOk is a switch, so running_ is tested before each call: Process never stops a run, and Stop
// never starts one. StopCancel stops a run first and cancels only when idle.
int32_t ZPOutputSettingsDlg::RunAction(uint32_t id) {
  switch (id) {
    case kActionProcess: return running_ ? 1 : OnOk();
    case kActionStopCancel: return running_ ? OnOk() : OnCancel();
    case kActionStop: return running_ ? OnOk() : 1;
    default: return 0;
  }
}

// Answers 0 when the user lets the render go on, and 1 when quitting may proceed. The second test
// of running_ matters because OnOk on an idle dialog would start a new render.
int32_t ZPOutputSettingsDlg::StopForQuit() {
  if (running_) {
    KWChoiceQuestion question;
    question.title = Text(kStrQuitTitle);
    question.text = Text(kStrQuitQuestion);
    question.yes = Text(kStrStopAndQuit);
    question.cancel = Text(kStrContinue);
    if (AskUserChoiceKW(question) != kKWChoiceYes)
      return 0;
  }
  // The run may have ended by itself while the question was up.
  if (running_)
    OnOk();
  if (GetPalette())
    Close(0);
  return 1;
}

int32_t ZPOutputSettingsDlg::OnAction(KWPaletteEvent* event) {
  return event ? RunAction(event->command) : 0;
}

int32_t ZPOutputSettingsDlg::OnKey(KWPaletteEvent* event) {
  // Keys held with Alt are left to others.
  if (!event || (event->modifiers & kKWKeyQualAlt))
    return 0;
  // The file field keeps the keys that type and move in it; Return, Enter and Escape are the
  // dialog's even there, so that a keyboard user can start a render or leave from the field.
  const bool answer = event->key == kKWPalKeyReturn || event->key == kKWPalKeyEnter ||
                      event->key == kKWPalKeyEscape;
  const KWEvent key = KeyEventOf(*event);
  // The dialog keeps the keyboard, but the application's Quit and Save Workspace keys still
  // act, from the file field too: the application hands a quit back to the render under way
  // (StopForQuit), and saves the workspace, which the render only reads.
  ZPHostServices* host = GetHostServicesZP();
  KWKeySection* general = host ? host->GetApplicationKeySection() : nullptr;
  if (general) {
    // The application's section is asked before the text field test, which is what lets these two
    // commands work from the file field. Command 0 means no binding and is ruled out first, so
    // that it cannot match a name that was not found.
    const uint32_t hostCommand = GetKeyActionKW(general, &key);
    if (hostCommand != 0 && (hostCommand == FindKeyCommandKW(general, "Quit") ||
                             hostCommand == FindKeyCommandKW(general, "SaveWorkspace")))
      return host->RunApplicationCommand(hostCommand) ? 1 : 0;
  }
  if ((event->modifiers & kKWQualTextEditing) && !answer)
    return 0;
  // Bound render commands come before the base class, so a key file can give Return or Escape a
  // render action; unbound keys keep their usual meaning in the dialog.
  const uint32_t command = GetKeyActionKW(GetRenderProcessKeySectionZP(), &key);
  if (command)
    return RunAction(command);
  return KWCDialog::OnKey(event);
}
