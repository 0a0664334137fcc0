/*
 * Shows the set-up controls of one route's operator: a preview picture, command buttons and a row
 * of snapshot slots. A gadget event enters at OnGadget, goes to the matching handler, is announced
 * through the notification manager, and ends with a fresh preview render where the command can
 * change the picture. Export and import pass through a file dialog to ZPEffectSetup, which writes
 * with an atomic save and reads by running the file through the script manager behind a command
 * filter. The handlers look the operator up through the route when they run, and the remove
 * command may destroy the palette itself, so code that continues after a handler must check the
 * shared alive flag first.
 */
#include "palettes/additional_palette.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "channels/channel_folder.h"
#include "channels/channel_undo_item.h"
#include "core/error_log.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/chunk_writer.h"
#include "document/operator_desc.h"
#include "document/operator_reference.h"
#include "document/route_desc.h"
#include "document/script_manager.h"
#include "document/simple_operator.h"
#include "document/snapshot_manager.h"
#include "document/undo_context.h"
#include "document/version_checker.h"
#include "document/workspace.h"
#include "platform/kw/atomic_save.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/env.h"
#include "platform/kw/files.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/strings.h"
#include "platform/kw/tag_item.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/kw_string.h"
#include "platform/ui/draw_info.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "render/cache_entry.h"
#include "render/process_manager.h"
#include "render/result_desc.h"

namespace {

constexpr uint32_t kStrAbout = 6103;
constexpr uint32_t kStrReset = 6104;
constexpr uint32_t kStrRemove = 6105;
constexpr uint32_t kStrEnable = 6106;
constexpr uint32_t kStrExport = 6107;
constexpr uint32_t kStrImport = 6108;
constexpr uint32_t kStrOptions = 6109;
constexpr uint32_t kStrExportTitle = 6111;
constexpr uint32_t kStrImportTitle = 6112;
constexpr uint32_t kStrTitle = 7368;
constexpr uint32_t kStrStore = 6034;
// BuildUI adds the slot's position to this id, so the five slot texts must stay consecutive: 6035
// for the first slot, 6039 for the fifth.
constexpr uint32_t kStrFirstSlot = 6035;
constexpr uint32_t kStrDelete = 5938;
constexpr uint32_t kStrImportUndo = 5942;
// The about message's last line, and the message of an export that failed.
constexpr uint32_t kStrAboutFooter = 6116;
constexpr uint32_t kStrExportFailed = 6117;

constexpr uint32_t kTagButtonFlags = 810;
// Notification refreshes the gadgets when at least one of bits 16 to 19 or bit 23 is set in its
// mask.
constexpr uint32_t kUpdateMask = 0x8F0000;
constexpr char kFileTypeName[] = "Effect Operator Setup";
// Held without the dot, as the dialog filter takes it; AskSetupFile adds the dot when it completes
// a typed name.
constexpr char kExtension[] = "vos";

// An empty table entry counts as missing, so a gap in the string table still gives readable text.
// The result is borrowed: callers must not free it.
const char* StringOr(uint32_t id, const char* fallback) {
  const char* text = GetStringKW(id);
  return text && *text ? text : fallback;
}

// Import's gate in front of the interpreter: only what a set-up file needs runs, and nothing
// of the operator runs before the file has named the operator's class ("SetupClassInfo"),
// which stops the load with a fatal error for a file of another kind: so no channel changes
// before a file of the wrong kind is refused.
class SetupFileFilter : public ZPPresetCommandFilter {
 public:
  // The base class decides first and its refusal is final. Script information and embedded data
  // pass at any time, since they may come before the class is named; every other command waits for
  // kSetupClassInfo, which opens the gate as it passes.
  bool Allows(uint32_t token, const char* word) const override {
    if (!ZPPresetCommandFilter::Allows(token, word)) return false;
    if (token == kTokScriptInfo || token == kTokStartEmbeddedData ||
        token == kTokEndEmbeddedData)
      return true;
    if (token == ZPSimpleOperator::kSetupClassInfo) {
      classNamed_ = true;
      return true;
    }
    return classNamed_;
  }

 private:
  // Mutable because the const Allows has to remember what it has seen. ReadFile makes a new filter
  // for each import, so the gate starts closed for every file.
  mutable bool classNamed_ = false;
};

// Restores the script manager's state the set-up file's load changed.
class ScriptStateScope {
 public:
  // Scrambling is off while the scope lives. With a null manager the scope does nothing, which
  // lets WriteFile use it without checking.
  explicit ScriptStateScope(ZPScriptManager* scripts) : scripts_(scripts) {
    if (!scripts_) return;
    scramble_ = scripts_->GetScramble();
    filter_ = scripts_->GetCommandFilter();
    scripts_->SetScramble(0);
  }
  // A copy would restore the saved state a second time, possibly over newer settings.
  ScriptStateScope(const ScriptStateScope&) = delete;
  ScriptStateScope& operator=(const ScriptStateScope&) = delete;
  ~ScriptStateScope() {
    if (!scripts_) return;
    scripts_->SetCommandFilter(filter_);
    scripts_->SetScramble(scramble_);
  }

 private:
  ZPScriptManager* scripts_;
  int32_t scramble_ = 1;
  const ZPScriptCommandFilter* filter_ = nullptr;
};

// The manager is asked for only while the host services exist; callers must handle null.
ZPScriptManager* Scripts() { return GetHostServicesZP() ? ScriptManagerZP() : nullptr; }

// The file name the user chose, empty for a cancel.
std::string AskSetupFile(KWFileDialogMode mode, uint32_t titleId, const char* fallbackTitle) {
  KWFileDialogRequest request;
  request.mode = mode;
  request.title = StringOr(titleId, fallbackTitle);
  request.filters.push_back({kFileTypeName, kExtension});
  KWFileDialogAnswer answer;
  if (!RunFileDialogKW(request, answer) || answer.files.empty()) return {};
  std::string path = answer.files.front();
  // A name typed without the extension gets it, so that the import dialog lists the file.
  if (mode == kKWFileDialogSave) {
    // Only a dot after the last slash counts as an extension. "/a.b/setup" has its last dot at 2
    // and its last slash at 4, so it becomes "/a.b/setup.vos"; "/a/setup.txt" keeps its own
    // extension.
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
      path += std::string(".") + kExtension;
  }
  return path;
}

// Scales `bitmap` down to fit the preview (never up), keeping its aspect, into a new 32-bit
// display bitmap; null for no pixels.
KWNativeBitmap* PreviewFromBitmap(const KWBitmap* bitmap, int32_t maxWidth, int32_t maxHeight) {
  if (!bitmap || !bitmap->data || bitmap->width < 1 || bitmap->height < 1) return nullptr;
  // The tighter side decides. A 640 x 320 picture in a 160 x 120 box gives min(1, 0.25, 0.375) =
  // 0.25, so 160 x 80.
  const double scale = std::min({1.0, static_cast<double>(maxWidth) / bitmap->width,
                                 static_cast<double>(maxHeight) / bitmap->height});
  // Truncation can reach zero for thin pictures: 2 rows at a scale of 0.25 give 0, which is raised
  // to 1 so that the allocation has a valid size.
  const int32_t width = std::max(1, static_cast<int32_t>(bitmap->width * scale));
  const int32_t height = std::max(1, static_cast<int32_t>(bitmap->height * scale));
  KWNativeBitmap* out = AllocNativeBitmapKW(32, width, height);
  if (!out) return nullptr;
  // Levels come in the bitmap's own scale: 0 .. 2^bits − 1, or 0 .. 1 for float.
  const int32_t bits = GetBitsPerChannelKW(bitmap->type);
  // The shift is evaluated only below 32 bits, because shifting a 32-bit value by 32 is undefined.
  // For 10 bits `full` is 1023, so a level of 512 becomes 0.5005 and is shown as 128.
  const float full = bits >= 32 ? 1.0f : static_cast<float>((1u << bits) - 1u);
  for (int32_t y = 0; y < height; ++y) {
    // Nearest sample, without averaging: at a scale of 0.25 output row 3 reads source row 12. The
    // upper limit guards against the division rounding past the last row.
    const int32_t sy = std::min(bitmap->height - 1, static_cast<int32_t>(y / scale));
    for (int32_t x = 0; x < width; ++x) {
      const int32_t sx = std::min(bitmap->width - 1, static_cast<int32_t>(x / scale));
      float rgba[4] = {0, 0, 0, 0};
      ReadFloatPixelKW(bitmap, sx, sy, rgba);
      uint32_t rgb = 0;
      for (int32_t c = 0; c < 3; ++c) {
        const float level = rgba[c] / full;
        // clamp would pass a NaN through, and lround has no defined result for one. Infinities are
        // shown as 0 too, not as full level.
        const float v = std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.0f;
        // The first channel ends in bits 16 to 23 and the third in bits 0 to 7: levels 1.0, 0.5
        // and 0 give 0xFF8000. The fourth value is read but not used.
        rgb = (rgb << 8) | static_cast<uint32_t>(std::lround(v * 255.0f));
      }
      SetNativePixelKW(out, x, y, rgb);
    }
  }
  // The caller owns the bitmap and releases it with FreeNativeBitmapKW.
  return out;
}

}  // namespace

// ---- Reading and writing set-up files ----

int32_t ZPEffectSetup::WriteFile(ZPSimpleOperator* op, ZPChannelFolder* folder,
                                 const char* path) {
  // Returns 1 only when the header, the body, the write-error check and the commit have all
  // succeeded. Missing arguments return 0 silently; any later failure abandons the save and tells
  // the user.
  if (!op || !path || !*path) return 0;
  ScriptStateScope state(Scripts());
  KWAtomicSave save(path);
  // A rename would replace even a file the user protected: ask first.
  KWFileSpec* spec = MakeFileSpecKW(path);
  const bool writable = spec && CanWriteFileKW(spec);
  FreeFileSpecKW(spec);
  KWFile* file = writable ? save.Open() : nullptr;
  bool ok = file != nullptr;
  if (ok) {
    ZPChunkWriter writer(file, 0);
    writer.SetCurrentChannel(folder);
    // A header that fails stops the export before the body is written.
    ok = op->SavePresetHeader(&writer) != 0;
    if (ok) op->SavePreset(&writer, folder);
    // The order matters: the error state is read before Commit, so a write that failed, on a full
    // disk for example, is not committed over an existing file.
    ok = ok && GetFileWriteErrorKW(file) == 0 && save.Commit() != 0;
  }
  if (!ok) {
    save.Abandon();
    std::string text = StringOr(kStrExportFailed, "The set-up file could not be written:");
    text += " ";
    text += path;
    // The text goes through "%s" because a path may contain percent signs, which would otherwise
    // be taken as format directives.
    UserMessageKW("%s", text.c_str());
  }
  return ok ? 1 : 0;
}

// Runs the file as a script aimed at `op` and `folder`, and returns what LoadScript reports.
// Without a folder the load still runs, but no undo step is recorded and no channel change is
// announced.
int32_t ZPEffectSetup::ReadFile(ZPSimpleOperator* op, ZPChannelFolder* folder,
                                const char* path) {
  ZPScriptManager* scripts = Scripts();
  if (!op || !path || !*path || !scripts) return 0;
  // Must come before SetCommandFilter: the scope remembers the filter in force at this moment and
  // puts that one back on return.
  ScriptStateScope state(scripts);
  SetupFileFilter filter;
  scripts->SetCommandFilter(&filter);
  scripts->SetCurrentOperator(op);
  scripts->SetCurrentChannel(folder);
  scripts->SetCurrentInterface(nullptr);
  // Recorded before the load, so that undo brings back the values from before the import.
  if (folder) Add_Channel_to_Undo(folder, kStrImportUndo, 0);
  int32_t read = 0;
  {
    VersionChecker checker(true);
    read = scripts->LoadScript(path, 0, &checker);
  }
  // The interpreter's state points into this operator: a later script must not inherit it.
  scripts->Reset();
  // Announced whatever the load returned, since a script that stopped halfway may already have
  // changed channels.
  if (folder) op->ChannelChanged(static_cast<const ZPChannelBase*>(folder), 1);
  return read;
}

// ---- The palette ----

ZPAdditionalPalette::ZPAdditionalPalette(ZPRouteDesc* route, int32_t hasOptions)
    : ZPViewPalette(route, 0, 0),
      hasOptions_(hasOptions ? 1 : 0),
      alive_(std::make_shared<bool>(true)) {
  options_ |= 0x42;
  Init();
}

// OnGadget holds its own share of the alive flag, so clearing it here tells a call still on the
// stack that the palette is gone. The snapshot manager is detached only if it still points at this
// palette's gadgets; another palette may have registered since.
ZPAdditionalPalette::~ZPAdditionalPalette() {
  *alive_ = false;
  if (ZPSimpleOperator* op = SimpleOperator())
    if (op->GetSnapShotManager()->GetPalette() == GetPalette() && GetPalette())
      op->GetSnapShotManager()->SetPalette(nullptr);
  FreeNativeBitmapKW(preview_);
}

const char* ZPAdditionalPalette::GetName() const { return StringOr(kStrTitle, "Set-up"); }

ZPClassID ZPAdditionalPalette::ClassID() const { return ZPClassID(0x69B423A7u, 0x777C0A62u); }

// Null when there is no route, no operator, or an operator that is not a ZPSimpleOperator. Callers
// test for this each time instead of keeping the pointer.
ZPSimpleOperator* ZPAdditionalPalette::SimpleOperator() const {
  ZPRouteDesc* route = GetRoute();
  return route ? dynamic_cast<ZPSimpleOperator*>(route->GetOperator()) : nullptr;
}

// `flags` passes through uint16_t so that a negative value is not sign-extended into the wider
// tag: -1 arrives as 0xFFFF.
void ZPAdditionalPalette::BuildPreviewGadget(uint16_t id, int16_t flags) {
  InitGroupKW();
  const TagItem tags[] = {{kKWTagWidth, kPreviewWidth},
                          {kKWTagHeight, kPreviewHeight},
                          {kKWTagUser, static_cast<uintptr_t>(static_cast<uint16_t>(flags))},
                          {TAG_DONE, 0}};
  AddGadgetKW(id, 0, 0, kKWItemProxy, 0, 0, tags);
  const TagItem groupTags[] = {{kKWTagGroupFrame, 0}, {TAG_DONE, 0}};
  EndGroupKW(0, 0, 0, nullptr, groupTags);
}

void ZPAdditionalPalette::BuildUI(int32_t, int32_t) {
  const int32_t metric = GetGadgetMetricKW(kKWMetricGadgetSpacing);
  int32_t width[5] = {};
  int32_t height = 0;
  // The widths are kept per size, with element 0 unused, while `height` is overwritten on each
  // pass and ends as the height of size 4.
  for (int32_t size = 1; size <= 4; ++size) GetGadgetSizeKW(kKWItemButton, size, &width[size], &height);
  BuildPreviewGadget(kPreview, 0);

  // Group 1: the operator's buttons in pairs, export beside import, reset beside enable,
  // about beside remove, and the options button under them: two columns are as wide as the
  // snapshot row below, where three would not fit the additional-controls container.
  InitGroupKW();
  const TagItem first[] = {{kTagButtonFlags, 0}, {TAG_DONE, 0}};
  const TagItem next[] = {{kTagButtonFlags, 0}, {kKWTagOffset, static_cast<uintptr_t>(-1)}, {TAG_DONE, 0}};
  KWItem* exportItem = AddGadgetKW(kExport, 0, 0, kKWItemButton, 3, kStrExport, first);
  AddGadgetKW(kImport, kKWPlaceRightOf, -1, kKWItemButton, 3, kStrImport, next);
  AddGadgetKW(kReset, kKWPlaceBelow, static_cast<int32_t>(kExport), kKWItemButton, 3, kStrReset,
              next);
  AddGadgetKW(kEnable, kKWPlaceRightOf, -1, kKWItemCheck, 3, kStrEnable, next);
  AddGadgetKW(kAbout, kKWPlaceBelow, static_cast<int32_t>(kReset), kKWItemButton, 3, kStrAbout,
              next);
  AddGadgetKW(kRemove, kKWPlaceRightOf, -1, kKWItemButton, 3, kStrRemove, next);
  if (hasOptions_)
    AddGadgetKW(kOptions, kKWPlaceBelow, static_cast<int32_t>(kAbout), kKWItemButton, 3,
                kStrOptions, next);
  const int32_t rows = hasOptions_ ? 4 : 3;
  const int32_t exportHeight = exportItem ? exportItem->height : height;
  // Half of the height the button rows leave free, never below zero. With a height of 30, a metric
  // of 4 and buttons 30 high, three rows give ((30 + 4 - 16) * 6 - 90) / 2 = 9; a fourth row makes
  // the difference negative, so the offset is 0.
  const int32_t offset = std::max(0, ((height + metric - 16) * 6 - rows * exportHeight) / 2);
  const TagItem groupTags[] = {{kKWTagGroupFrame, 0},
                               {kKWTagOffset, static_cast<uintptr_t>(offset)},
                               {TAG_DONE, 0}};
  EndGroupKW(1, kKWPlaceBelow, -1, nullptr, groupTags);

  // Group 2: the store toggle and the five snapshot slots.
  InitGroupKW();
  // The store toggle's text is longer than a size-2 gadget holds.
  const TagItem storeTags[] = {{kKWTagWidth, static_cast<uintptr_t>(std::max(width[2], width[3]))},
                               {TAG_DONE, 0}};
  AddGadgetKW(kStore, 0, 0, kKWItemToggle, 2, kStrStore, storeTags);
  // Two size-3 widths and one spacing, less a size-2 width, shared by five slots: widths of 60 and
  // 90 with a spacing of 5 give (180 - 60 + 5) / 5 = 25. The tag below keeps a slot at least 8
  // wide when this comes out small.
  const int32_t slotWidth = (2 * width[3] - width[2] + metric) / 5;
  for (uint32_t id = kFirstSlot; id <= kLastSlot; ++id) {
    const TagItem tags[] = {{kKWTagOffset, static_cast<uintptr_t>(-1)},
                            {kKWTagWidth, static_cast<uintptr_t>(std::max(slotWidth, 8))},
                            {kKWTagCustomFunc, reinterpret_cast<uintptr_t>(&SnapShotButtonCustomFuncZP)},
                            {TAG_DONE, 0}};
    AddGadgetKW(id, kKWPlaceRightOf, -1, kKWItemCustom, 1, kStrFirstSlot + (id - kFirstSlot), tags);
  }
  if (ZPSimpleOperator* op = SimpleOperator()) {
    // The manager keeps this palette and the gadget ids to show its state on the store toggle and
    // the slots. DestroyUI and the destructor take the registration back.
    op->GetSnapShotManager()->SetPalette(BuildingPaletteKW());
    op->GetSnapShotManager()->SetGadgetIDs(kStore, kFirstSlot);
  }
  EndGroupKW(2, kKWPlaceBelow, -1, nullptr, groupTags);
  SetItemExclusionRangeKW(kFirstSlot, kLastSlot);
}

// The gadget calls work on the current palette, so this one is pushed around them. The early
// return stands before the push to keep push and pop balanced.
void ZPAdditionalPalette::UpdateUI() {
  ZPSimpleOperator* op = SimpleOperator();
  if (!op || !GetPalette()) return;
  PushCurrentPaletteKW(GetPalette());
  op->GetSnapShotManager()->InitGadgets();
  if (ZPChannelFolder* root = op->GetRootChannel())
    SetGadgetStateKW(kEnable, root->GetEnableState());
  UpdatePreview();
  PopCurrentPaletteKW();
}

// Asks the operator for the route's current frame at preview size and shows a scaled copy of the
// result. The copy belongs to the palette, so the gadget does not depend on the cache entry
// staying alive.
void ZPAdditionalPalette::UpdatePreview() {
  ZPSimpleOperator* op = SimpleOperator();
  ZPRouteDesc* route = GetRoute();
  if (!op || !route) return;
  ZPResultDesc request(KWTimeValue{route->GetCurrentFrame(), route->GetFrameRate()});
  request.SetCustomDimensions(kPreviewWidth, kPreviewHeight);
  request.RequestBitmapPacket();
  op->GetResult(nullptr, request);
  KWCShdPtr<ZPBitmapCacheEntry> entry = request.GetBitmapPacket();
  KWNativeBitmap* shown = PreviewFromBitmap(entry ? entry->GetBitmap() : nullptr, kPreviewWidth,
                                            kPreviewHeight);
  // The cache entry goes back before the next render can ask for its memory.
  entry = KWCShdPtr<ZPBitmapCacheEntry>();
  // When the render gives no pixels, the previous picture stays in place.
  if (!shown) return;
  FreeNativeBitmapKW(preview_);
  preview_ = shown;
  // The new bitmap is kept even while no user interface is open; only the drawing is skipped.
  if (!GetPalette()) return;
  PushCurrentPaletteKW(GetPalette());
  DisplayProxyBitmapKW(kPreview, preview_);
  UpdateGadgetKW(kPreview);
  PopCurrentPaletteKW();
}

// Returns 1 for every id, and an id without a handler still sends the notification. `preview` is
// set only by the commands that can change the picture: reset, enable, import and the snapshot
// slots.
int32_t ZPAdditionalPalette::OnGadget(KWPaletteEvent* event, uint32_t id) {
  // A local share of the flag: after a handler has deleted the palette, the member alive_ can no
  // longer be read, but this copy can.
  const std::shared_ptr<bool> alive = alive_;
  bool preview = false;
  switch (id) {
    case kAbout:
      OnAbout();
      break;
    case kReset:
      OnReset();
      preview = true;
      break;
    case kRemove:
      OnRemove();
      break;
    case kEnable:
      OnEnable(EnableGadgetState());
      preview = true;
      break;
    case kExport:
      OnExport();
      break;
    case kImport:
      OnImport();
      preview = true;
      break;
    case kOptions:
      OnOptions();
      break;
    case kStore:
      OnStore();
      break;
    default:
      if (id >= kFirstSlot && id <= kLastSlot) {
        OnSnapShot(id);
        preview = true;
      }
      break;
  }
  ZPNotificationManager* notes = GetHostServicesZP() ? NotificationManagerZP() : nullptr;
  if (notes) {
    const uint32_t reason = event ? event->reason : 0;
    // Final means that the reason contains a release or none of the three bits. A drag alone sends
    // kNotifyValueChanging; press with release, or a null event with reason 0, sends
    // kNotifyValuesChanged.
    const bool final = (reason & kKWReasonRelease) ||
                       !(reason & (kKWReasonPress | kKWReasonDrag | kKWReasonRelease));
    notes->SendNotification(nullptr, final ? kNotifyValuesChanged : kNotifyValueChanging);
    // Remove may have deleted this palette with its operator: deliver, but touch nothing of it.
    if (!*alive) {
      notes->ProcessNotifications();
      return 1;
    }
    SetNotifyExclusion();
    notes->ProcessNotifications();
    ClearNotifyExclusion();
  }
  // Needed for the path without a notification manager, where the check above has not run.
  if (!*alive) return 1;
  // Rendered last, so that the picture includes what the handler and the listeners changed.
  if (preview) UpdatePreview();
  return 1;
}

// Reading a gadget needs its palette to be current, hence the push and pop. Without a palette the
// answer is 0.
int32_t ZPAdditionalPalette::EnableGadgetState() const {
  if (!GetPalette()) return 0;
  PushCurrentPaletteKW(GetPalette());
  const int32_t state = GetGadgetStateKW(kEnable);
  PopCurrentPaletteKW();
  return state;
}

// Builds, for example, "Name v2.5", then the operator's own about text, then the footer, each on a
// new line. The result is empty without an operator or descriptor, and OnAbout then shows no
// message.
std::string ZPAdditionalPalette::AboutText(const ZPSimpleOperator* op) {
  ZPOperatorDesc* desc = op ? op->GetOperatorDesc() : nullptr;
  if (!desc) return {};
  KWCString name;
  desc->GetOperatorName(name);
  std::string shortName = name.Get() ? name.Get() : "";
  // The name is cut to at most 63 bytes; the about text keeps its full length.
  if (shortName.size() > 63) shortName.resize(63);
  std::string text = shortName + " v" + std::to_string(desc->GetMajorVersion()) + "." +
                     std::to_string(desc->GetMinorVersion()) + "\n";
  text += desc->About() ? desc->About() : "";
  text += "\n";
  text += StringOr(kStrAboutFooter, "");
  return text;
}

void ZPAdditionalPalette::OnAbout() {
  const std::string text = AboutText(SimpleOperator());
  if (!text.empty()) UserMessageKW("%s", text.c_str());
}

void ZPAdditionalPalette::OnEnable(int32_t state) {
  ZPSimpleOperator* op = SimpleOperator();
  if (ZPChannelFolder* root = op ? op->GetRootChannel() : nullptr) root->SetEnableState(state);
}

void ZPAdditionalPalette::OnReset() {
  ZPSimpleOperator* op = SimpleOperator();
  if (!op) return;
  // The undo step is taken before Reset, while the channels still hold the values to bring back.
  // An operator without a root channel is reset without one.
  if (ZPChannelFolder* root = op->GetRootChannel()) Add_Channel_to_Undo(root, kStrReset, 0);
  op->Reset();
  op->GetSnapShotManager()->MarkCurrentIdxEmpty();
}

// Deletes the operator through the last reference of its route. The palette may be destroyed
// inside Delete, so everything after that call uses local variables only; keep members out of that
// part.
void ZPAdditionalPalette::OnRemove() {
  ZPRouteDesc* route = GetRoute();
  ZPOperator* op = route ? route->GetOperator() : nullptr;
  if (!op) return;
  BusyKW();
  // Rendering is aborted first, so that it does not go on with an operator about to be deleted.
  if (ZPProcessManager* processes = GetHostServicesZP() ? ProcessManagerZP() : nullptr)
    processes->Abort();
  ZPAddDeleteOpUndoContext* undo = CreateOpUndoContextZP();
  ZPNotificationManager* notes = GetHostServicesZP() ? NotificationManagerZP() : nullptr;
  // Delivery is held back until the deletion is done and the undo step is complete, so listeners
  // do not run in the middle of it. Each suspend needs the matching resume below.
  if (notes) notes->SuspendProcessNotification();
  const uint32_t references = route->NumReferences();
  // The route goes with the palette when the operator is deleted: take what is needed first.
  ZPOperatorReference* last = references ? route->GetReference(references - 1) : nullptr;
  if (last) op->Delete(last, op->RootChannel(), undo);
  if (undo) undo->Complete(kStrDelete);
  if (notes) notes->ResumeProcessNotification();
  NotBusyKW();
}

void ZPAdditionalPalette::OnSnapShot(uint32_t id) {
  ZPSimpleOperator* op = SimpleOperator();
  if (!op || id < kFirstSlot || id > kLastSlot) return;
  // Slots are counted from 0 in the manager: the gadget kFirstSlot + 2 selects index 2.
  // InitGadgets then brings the buttons in line with the new selection.
  op->GetSnapShotManager()->SwitchToIdx(static_cast<int32_t>(id - kFirstSlot));
  op->GetSnapShotManager()->InitGadgets();
}

void ZPAdditionalPalette::OnStore() {
  if (ZPSimpleOperator* op = SimpleOperator()) op->GetSnapShotManager()->ToggleRetention();
}

void ZPAdditionalPalette::OnExport() {
  ZPSimpleOperator* op = SimpleOperator();
  if (op) Export(op, op->GetRootChannel());
}

void ZPAdditionalPalette::OnImport() {
  ZPSimpleOperator* op = SimpleOperator();
  if (op) Import(op, op->GetRootChannel());
}

// Returns 0 both for a cancelled dialog and for a failed write; only the failed write has shown
// the user a message.
int32_t ZPAdditionalPalette::Export(ZPSimpleOperator* op, ZPChannelFolder* folder) const {
  if (!op) return 0;
  const std::string path = AskSetupFile(kKWFileDialogSave, kStrExportTitle, "Export Set-up");
  if (path.empty()) return 0;
  return ZPEffectSetup::WriteFile(op, folder, path.c_str());
}

// A cancelled dialog returns 0 before anything is touched, so it leaves no undo step behind.
int32_t ZPAdditionalPalette::Import(ZPSimpleOperator* op, ZPChannelFolder* folder) const {
  if (!op) return 0;
  const std::string path = AskSetupFile(kKWFileDialogOpen, kStrImportTitle, "Import Set-up");
  if (path.empty()) return 0;
  return ZPEffectSetup::ReadFile(op, folder, path.c_str());
}

// UpdateUI renders a preview frame, so a hidden palette skips the work.
void ZPAdditionalPalette::Notification(uint32_t mask) {
  if (IsVisible() && (mask & kUpdateMask)) UpdateUI();
}

// The snapshot manager must not keep the gadgets registered in BuildUI once they are taken down.
void ZPAdditionalPalette::DestroyUI() {
  if (ZPSimpleOperator* op = SimpleOperator()) op->GetSnapShotManager()->SetPalette(nullptr);
}
