/*
 * Runs a modal dialog that previews a video device, records pictures and sound to a file and can
 * import the result into the workspace. Capture measures the source, builds the dialog around that
 * size and starts a polling job, whose Idle calls read a frame, show it and pass it on to the
 * recorder. Gadget events come back through DialogEvent. A new source size closes the dialog with
 * rebuild_ set, and Capture then builds another. SetUpPreview and TearDownPreview open and close
 * the stream, and a recording is stopped before the stream closes.
 */
#include "palettes/video_capture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/data_base.h"
#include "core/notification_manager.h"
#include "core/services.h"
#include "document/creation_context.h"
#include "document/operator.h"
#include "document/operator_desc.h"
#include "document/operator_manager.h"
#include "document/script_command_line.h"
#include "document/script_manager.h"
#include "platform/kw/ascii.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/env.h"
#include "platform/kw/native_bitmap.h"
#include "platform/kw/number_text.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/kw/timecode.h"
#include "platform/kw/typed_number.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/job.h"
#include "platform/ui/application.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/file_request.h"
#include "render/process_manager.h"

namespace {

constexpr uint32_t kStrTitle = 5864;
constexpr uint32_t kStrVideo = 5865;
constexpr uint32_t kStrVideoSettings = 5866;
constexpr uint32_t kStrSound = 5867;
constexpr uint32_t kStrSoundSettings = 5868;
constexpr uint32_t kStrImport = 5869;
constexpr uint32_t kStrChooseFile = 5870;
constexpr uint32_t kStrDone = 5871;
constexpr uint32_t kStrNoFile = 5872;
constexpr uint32_t kStrNone = 5876;
constexpr uint32_t kStrDeviceLabel = 5879;
constexpr uint32_t kStrRecordTip = 7360;
constexpr uint32_t kStrPauseTip = 7361;
constexpr uint32_t kStrFormatLabel = 7362;
constexpr uint32_t kStrSizeLabel = 7363;
constexpr uint32_t kStrRateLabel = 7364;
constexpr uint32_t kStrInputLabel = 7365;
constexpr uint32_t kStrDefaultInput = 7366;
constexpr uint32_t kStrRate = 7367;
constexpr uint32_t kStrOk = 5002;
constexpr uint32_t kStrCancel = 5003;
constexpr int32_t kMsgNoGrabber = 5874;
constexpr int32_t kMsgNoVideo = 5875;
constexpr int32_t kImageRecord = 10006;
constexpr int32_t kImagePause = 10009;
// The size assumed when the source cannot be opened, so that the dialog can still be laid out.
constexpr int32_t kUnmeasuredWidth = 720;
constexpr int32_t kUnmeasuredHeight = 486;
constexpr ZPClassID kFootageClass{0x764521a0u, 0x2b271cbau};

// Set by ImportRecording once the file name has been given; a later import replaces it.
ZPOperator* gLastImport = nullptr;

// A missing string becomes an empty text, so that callers can build on the result without a test.
std::string Text(uint32_t id) {
  const char* text = GetStringKW(static_cast<int32_t>(id));
  return text ? text : "";
}

// Opens the chosen node, or the first usable one when none is chosen. A chosen node must open, be
// able to capture and report its format; there is no fall back to another device.
bool OpenWithSettings(KWVideoCapture& capture) {
  const ZPCaptureVideoSettings& settings = CaptureVideoSettingsZP();
  const bool opened = settings.node.empty() ? capture.OpenFirst()
                                            : capture.Open(settings.node) && capture.CanCapture() &&
                                                  capture.ReadFormat();
  if (!opened)
    return false;
  // The result of SetFormat is not used, so callers read size and rate back from the device
  // instead of assuming the requested ones. An incomplete choice leaves the device's own format.
  if (settings.fourcc && settings.width > 0 && settings.height > 0)
    capture.SetFormat(settings.fourcc, settings.width, settings.height, settings.rate);
  return capture.Width() > 0 && capture.Height() > 0;
}

// A dialog's title from a button's text: without its trailing "...".
std::string DialogTitle(uint32_t id) {
  std::string title = Text(id);
  while (!title.empty() && title.back() == '.')
    title.pop_back();
  return title;
}

// The code holds its first character in the lowest byte: 0x56595559 reads as YUYV. Spaces and
// unprintable bytes show as a question mark, so the text has four characters whatever the code.
std::string FourCCText(uint32_t fourcc) {
  std::string text;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto c = static_cast<unsigned char>((fourcc >> shift) & 0xFF);
    text += c > ' ' && c < 127 ? static_cast<char>(c) : '?';
  }
  return text;
}

std::string SizeText(const KWCaptureSize& size) {
  return kw::FormatInt(size.width) + " x " + kw::FormatInt(size.height);
}

// A rate as its choice shows it: the number put in place of the text's "%s".
std::string RateText(double rate) {
  std::string text = Text(kStrRate);
  const size_t at = text.find("%s");
  const std::string number = kw::FormatGeneralTyped(rate, 6);
  // A text without the placeholder is put after the number, so the rate is still visible.
  return at == std::string::npos ? number + " " + text : text.replace(at, 2, number);
}

// A cycle's choices, each whole with its commas (a rate's decimal comma).
std::string ChoiceNames(const std::vector<std::string>& choices) {
  std::string names;
  for (size_t i = 0; i < choices.size(); ++i) names += (i ? "," : "") + ItemNameKW(choices[i]);
  return names;
}

// A cycle `id` of the current palette showing `choices` (the text of string 5876, "None",
// when there is none) with choice `index` (0-based) current.
void ShowChoices(uint32_t id, std::vector<std::string> choices, int32_t index) {
  // The entry added here only tells the user that there is nothing to choose. The caller's own
  // list stays empty, which the range checks in OnGadget rely on.
  if (choices.empty())
    choices.push_back(Text(kStrNone));
  const std::string names = ChoiceNames(choices);
  ModifyItemKW(id, kKWTagItemNames, reinterpret_cast<uintptr_t>(names.c_str()));
  // Items count from 1, so index 2 sets item 3. An index of -1, for a choice not found, shows the
  // first item.
  SetGadgetStateKW(id, std::max(index, 0) + 1);
}

// Gives the position of the first entry that `same` accepts, or -1 when there is none.
template <class List, class Same>
int32_t IndexIn(const List& list, Same same) {
  for (size_t i = 0; i < list.size(); ++i)
    if (same(list[i]))
      return static_cast<int32_t>(i);
  return -1;
}

// Label and cycle of one settings row, under `above` (0: the first row).
void AddSettingRow(uint32_t label, uint32_t cycle, uint32_t above, const char* text) {
  const TagItem labelTags[] = {{kKWTagWidth, 70}, {TAG_DONE, 0}};
  AddGadgetLabelKW(label, above ? kKWPlaceBelow : 0, static_cast<int32_t>(above), kKWItemLabel, 2,
                   text, labelTags);
  // The cycle starts without names; ShowChoices fills it once the lists are known.
  const TagItem cycleTags[] = {{kKWTagItemNames, reinterpret_cast<uintptr_t>("")},
                               {kKWTagWidth, 220},
                               {TAG_DONE, 0}};
  AddGadgetKW(cycle, kKWPlaceRightOf, static_cast<int32_t>(label), kKWItemCycle, 3, 0,
              cycleTags);
}

void AddOkCancel(uint32_t above) {
  AddGadgetKW(kKWDialogOk, kKWPlaceBelow, static_cast<int32_t>(above), kKWItemButton, 2, kStrOk,
              nullptr);
  AddGadgetKW(kKWDialogCancel, kKWPlaceRightOf, static_cast<int32_t>(kKWDialogOk),
              kKWItemButton, 2, kStrCancel, nullptr);
}

}  // namespace

// ---- The settings dialogs ----

zpCaptureVideoSettingsDialog::zpCaptureVideoSettingsDialog(const ZPCaptureVideoSettings& current)
    : KWCDialog(KWCApplication::GetApplication(), kStrVideoSettings),
      title_(DialogTitle(kStrVideoSettings)),
      chosen_(current) {
  // Each node is opened for a moment, and the ones that cannot capture are left out of the list.
  for (const std::string& node : KWVideoCapture::ListNodes()) {
    KWVideoCapture probe;
    if (probe.Open(node) && probe.CanCapture())
      nodes_.push_back(node);
  }
  // Starting at the node fills all the lists and completes the choices.
  Probe(kNode);
}

// Brings the lists into line after a change at gadget `from`. Each list depends on the choices
// above it, so the gadget ids double as levels and must keep the order node, format, size, rate. A
// new format, for example, reloads sizes and rates but keeps the list of formats.
void zpCaptureVideoSettingsDialog::Probe(uint32_t from) {
  if (from <= kNode && std::find(nodes_.begin(), nodes_.end(), chosen_.node) == nodes_.end())
    chosen_.node = nodes_.empty() ? std::string() : nodes_.front();
  KWVideoCapture probe;
  // Without a device the lists are emptied, and ShowLists shows them as having no choices.
  if (chosen_.node.empty() || !probe.Open(chosen_.node)) {
    formats_.clear();
    sizes_.clear();
    rates_.clear();
    return;
  }
  // Choices not made yet, or that the device no longer offers, take what it delivers now,
  // else its first offer.
  const bool delivering = probe.ReadFormat();
  if (from <= kNode) {
    formats_ = probe.Formats();
    if (IndexIn(formats_, [&](uint32_t f) { return f == chosen_.fourcc; }) < 0) {
      // What the device delivers now is taken only if it is also in the list, since the cycle can
      // only show a listed choice.
      const bool own = delivering && IndexIn(formats_, [&](uint32_t f) {
                                       return f == probe.PixelFormat();
                                     }) >= 0;
      chosen_.fourcc = own ? probe.PixelFormat() : formats_.empty() ? 0 : formats_.front();
    }
  }
  if (from <= kFormat) {
    // Uses the format settled above; asking before that could list the sizes of a format no longer
    // chosen.
    sizes_ = probe.Sizes(chosen_.fourcc);
    const auto offered = [&](int32_t w, int32_t h) {
      return IndexIn(sizes_, [&](const KWCaptureSize& s) { return s.width == w && s.height == h; });
    };
    if (offered(chosen_.width, chosen_.height) < 0) {
      KWCaptureSize size{0, 0};
      if (delivering && offered(probe.Width(), probe.Height()) >= 0)
        size = {probe.Width(), probe.Height()};
      else if (!sizes_.empty())
        size = sizes_.front();
      chosen_.width = size.width;
      chosen_.height = size.height;
    }
  }
  if (from <= kSize) {
    rates_ = probe.Rates(chosen_.fourcc, chosen_.width, chosen_.height);
    const auto offered = [&](double rate) {
      // Rates are doubles and may differ in the last digits, as 30000/1001 can when computed in
      // two ways, so they match within a small tolerance.
      return IndexIn(rates_, [&](double r) { return std::abs(r - rate) < 1e-6; });
    };
    if (offered(chosen_.rate) < 0)
      chosen_.rate = delivering && offered(probe.Rate()) >= 0 ? probe.Rate()
                     : rates_.empty()                          ? 0.0
                                                               : rates_.front();
  }
}

// Works on the current palette, so the caller must have made this dialog's palette current. The
// positions come from the same lists the names are made from, which keeps item numbers and entries
// in step.
void zpCaptureVideoSettingsDialog::ShowLists() {
  ShowChoices(kNode, nodes_,
              IndexIn(nodes_, [&](const std::string& n) { return n == chosen_.node; }));
  std::vector<std::string> texts;
  for (uint32_t fourcc : formats_)
    texts.push_back(FourCCText(fourcc));
  ShowChoices(kFormat, texts, IndexIn(formats_, [&](uint32_t f) { return f == chosen_.fourcc; }));
  texts.clear();
  for (const KWCaptureSize& size : sizes_)
    texts.push_back(SizeText(size));
  ShowChoices(kSize, texts, IndexIn(sizes_, [&](const KWCaptureSize& s) {
                return s.width == chosen_.width && s.height == chosen_.height;
              }));
  texts.clear();
  for (double rate : rates_)
    texts.push_back(RateText(rate));
  ShowChoices(kRate, texts,
              IndexIn(rates_, [&](double r) { return std::abs(r - chosen_.rate) < 1e-6; }));
}

void zpCaptureVideoSettingsDialog::BuildUI(int32_t, int32_t) {
  InitGroupKW();
  AddSettingRow(kNode + 10, kNode, 0, Text(kStrDeviceLabel).c_str());
  AddSettingRow(kFormat + 10, kFormat, kNode + 10, Text(kStrFormatLabel).c_str());
  AddSettingRow(kSize + 10, kSize, kFormat + 10, Text(kStrSizeLabel).c_str());
  AddSettingRow(kRate + 10, kRate, kSize + 10, Text(kStrRateLabel).c_str());
  AddOkCancel(kRate + 10);
  EndGroupKW(1, 0, 0, nullptr, nullptr);
  // The building palette is current meanwhile.
  ShowLists();
}

int32_t zpCaptureVideoSettingsDialog::OnGadget(KWPaletteEvent* event, uint32_t id) {
  // OK, Cancel and anything else outside the four cycles are left to the base class.
  if (id < kNode || id > kRate)
    return KWCDialog::OnGadget(event, id);
  // Items count from 1. An event without an item is taken as the first choice.
  const int32_t index = (event && event->item ? event->item->intValue : 1) - 1;
  switch (id) {
    case kNode:
      // The check also covers an empty list: its single placeholder gives index 0, which is not
      // below a size of 0.
      if (index >= 0 && index < static_cast<int32_t>(nodes_.size()))
        chosen_.node = nodes_[static_cast<size_t>(index)];
      break;
    case kFormat:
      if (index >= 0 && index < static_cast<int32_t>(formats_.size()))
        chosen_.fourcc = formats_[static_cast<size_t>(index)];
      break;
    case kSize:
      if (index >= 0 && index < static_cast<int32_t>(sizes_.size())) {
        chosen_.width = sizes_[static_cast<size_t>(index)].width;
        chosen_.height = sizes_[static_cast<size_t>(index)].height;
      }
      break;
    default:
      if (index >= 0 && index < static_cast<int32_t>(rates_.size()))
        chosen_.rate = rates_[static_cast<size_t>(index)];
      // Nothing depends on the rate, so no list has to be read again.
      return 1;
  }
  // Later choices that the device does not offer with the new one are replaced here, before the
  // lists are shown.
  Probe(id);
  if (GetPalette()) {
    // The gadget functions act on the current palette, so this dialog's is made current just for
    // the update.
    PushCurrentPaletteKW(GetPalette());
    ShowLists();
    PopCurrentPaletteKW();
  }
  return 1;
}

zpCaptureSoundSettingsDialog::zpCaptureSoundSettingsDialog(const ZPCaptureSoundSettings& current)
    : KWCDialog(KWCApplication::GetApplication(), kStrSoundSettings),
      title_(DialogTitle(kStrSoundSettings)),
      chosen_(current),
      inputs_(AudioInputNamesKW()) {
  // An input that went away is recorded from the default input.
  if (std::find(inputs_.begin(), inputs_.end(), chosen_.input) == inputs_.end())
    chosen_.input.clear();
}

void zpCaptureSoundSettingsDialog::BuildUI(int32_t, int32_t) {
  InitGroupKW();
  AddSettingRow(kInput + 10, kInput, 0, Text(kStrInputLabel).c_str());
  AddOkCancel(kInput + 10);
  EndGroupKW(1, 0, 0, nullptr, nullptr);
  // The default input comes first, which moves the named inputs one place down.
  std::vector<std::string> choices = {Text(kStrDefaultInput)};
  choices.insert(choices.end(), inputs_.begin(), inputs_.end());
  // An empty name means the default input at index 0. A named one is shifted by one, so inputs_[1]
  // is index 2.
  const int32_t index =
      chosen_.input.empty()
          ? 0
          : 1 + IndexIn(inputs_, [&](const std::string& name) { return name == chosen_.input; });
  ShowChoices(kInput, choices, index);
}

int32_t zpCaptureSoundSettingsDialog::OnGadget(KWPaletteEvent* event, uint32_t id) {
  if (id != kInput)
    return KWCDialog::OnGadget(event, id);
  const int32_t index = (event && event->item ? event->item->intValue : 1) - 1;
  // The reverse of the shift in BuildUI: index 2 gives inputs_[1], and index 0 or one out of range
  // gives the empty name of the default input.
  chosen_.input = index >= 1 && index <= static_cast<int32_t>(inputs_.size())
                      ? inputs_[static_cast<size_t>(index - 1)]
                      : std::string();
  return 1;
}

// One object for the whole program, made on first use. It outlives the dialogs, so the next
// capture starts with the last choice.
ZPCaptureVideoSettings& CaptureVideoSettingsZP() {
  static ZPCaptureVideoSettings settings;
  return settings;
}

ZPCaptureSoundSettings& CaptureSoundSettingsZP() {
  static ZPCaptureSoundSettings settings;
  return settings;
}

ZPOperator* LastCaptureImportZP() { return gLastImport; }

ZPClassID CDQuickTimeVideoDesc::ClassID() const {
  static const ZPClassID id(0x58a152aeu, 0x24a70b0eu);
  return id;
}

ZPCaptureDevice* CDQuickTimeVideoDesc::CreateCaptureDevice() {
  // Gives null instead of an exception when there is no memory for the object.
  return new (std::nothrow) CDQuickTimeVideoCapture();
}

const char* CDQuickTimeVideoDesc::GetDeviceName() { return "V4L2 Video"; }

// The capture dialog: gadgets 1 to 11, its events handed to the device.
class zpVideoCaptureDialog : public KWCDialog {
 public:
  // Only a reference is kept, so the device must outlive the dialog. It does, because the device
  // owns the dialog.
  explicit zpVideoCaptureDialog(CDQuickTimeVideoCapture& device)
      : KWCDialog(KWCApplication::GetApplication(), kStrTitle), device_(device) {}

  void BuildUI(int32_t, int32_t) override {
    using D = CDQuickTimeVideoCapture;
    // The preview gadget gets its size here, once. That is why a source of another size needs a
    // new dialog.
    const TagItem previewTags[] = {
        {kKWTagWidth, static_cast<uintptr_t>(device_.GetPreviewWidth())},
        {kKWTagHeight, static_cast<uintptr_t>(device_.GetPreviewHeight())},
        {TAG_DONE, 0}};
    AddGadgetKW(D::kPreview, 0, 0, kKWItemProxy, 0, 0, previewTags);
    // Under the preview, one row each: record and pause; the video switch and its settings;
    // the sound switch and its settings; the capture file; done and the import switch.
    const TagItem recordTags[] = {
        {kKWTagIcon, kImageRecord}, {kKWTagTooltip, kStrRecordTip}, {TAG_DONE, 0}};
    AddGadgetKW(D::kRecord, kKWPlaceBelow, static_cast<int32_t>(D::kPreview), kKWItemToggle, 1, 0,
                recordTags);
    const TagItem pauseTags[] = {
        {kKWTagIcon, kImagePause}, {kKWTagTooltip, kStrPauseTip}, {TAG_DONE, 0}};
    AddGadgetKW(D::kPause, kKWPlaceRightOf, static_cast<int32_t>(D::kRecord), kKWItemToggle, 1, 0,
                pauseTags);
    AddGadgetKW(D::kVideo, kKWPlaceBelow, static_cast<int32_t>(D::kRecord), kKWItemCheck, 2,
                kStrVideo, nullptr);
    AddGadgetKW(D::kVideoSettings, kKWPlaceRightOf, static_cast<int32_t>(D::kVideo),
                kKWItemButton, 4, kStrVideoSettings, nullptr);
    AddGadgetKW(D::kSound, kKWPlaceBelow, static_cast<int32_t>(D::kVideo), kKWItemCheck, 2,
                kStrSound, nullptr);
    AddGadgetKW(D::kSoundSettings, kKWPlaceRightOf, static_cast<int32_t>(D::kSound),
                kKWItemButton, 4, kStrSoundSettings, nullptr);
    AddGadgetKW(D::kChooseFile, kKWPlaceBelow, static_cast<int32_t>(D::kSound), kKWItemButton,
                4, kStrChooseFile, nullptr);
    AddGadgetKW(D::kFileText, kKWPlaceRightOf, static_cast<int32_t>(D::kChooseFile),
                kKWItemText, 6, 0, nullptr);
    AddGadgetKW(D::kDone, kKWPlaceBelow, static_cast<int32_t>(D::kChooseFile), kKWItemButton, 2,
                kStrDone, nullptr);
    AddGadgetKW(D::kImport, kKWPlaceRightOf, static_cast<int32_t>(D::kDone), kKWItemCheck, 6,
                kStrImport, nullptr);
    // The three switches show the stored settings, while record and pause start released.
    SetGadgetStateKW(D::kVideo, device_.CaptureVideo() ? 1 : 0);
    SetGadgetStateKW(D::kSound, device_.CaptureAudio() ? 1 : 0);
    SetGadgetStateKW(D::kImport, device_.ImportIntoWS() ? 1 : 0);
  }

  int32_t OnSetup(KWPaletteEvent* event) override {
    KWCDialog::OnSetup(event);
    // Capture normally has the stream open already; this call then just brings the file text and
    // the buttons up to date.
    device_.SetUpPreview();
    return 1;
  }

  int32_t OnCleanUp(KWPaletteEvent* event) override {
    // Comes before the base class cleans up, because stopping a recording still sets the state of
    // the record button.
    device_.TearDownPreview();
    return KWCDialog::OnCleanUp(event);
  }

  int32_t OnGadget(KWPaletteEvent* event, uint32_t id) override {
    // The file text reports when typing ends.
    if (id == CDQuickTimeVideoCapture::kFileText && event && !(event->reason & 0x20))
      return 1;
    return device_.DialogEvent(id);
  }

  int32_t OnKey(KWPaletteEvent* event) override {
    return event ? device_.DialogKey(event->key, event->modifiers) : 0;
  }

  // Runs `fn` with this dialog's palette current.
  template <class Fn>
  void WithGadgets(Fn fn) {
    // Without a palette `fn` does not run at all, so variables it was to fill keep their initial
    // values.
    if (!GetPalette())
      return;
    PushCurrentPaletteKW(GetPalette());
    fn();
    PopCurrentPaletteKW();
  }

 private:
  CDQuickTimeVideoCapture& device_;
};

// Drives the preview and the recording: each run makes one Idle call, which reads at most one
// frame. The job holds a reference to the device and must be removed before the device goes away.
class CDQuickTimeVideoCapture::IdleJob : public KWCJob {
 public:
  explicit IdleJob(CDQuickTimeVideoCapture& device) : device_(device) {}

 protected:
  int32_t JobStart(KWJob* job) override {
    job->flags |= kKWJobPolls;
    return 1;
  }
  int32_t JobRun(KWJob*) override {
    device_.Idle();
    return 0;
  }

 private:
  CDQuickTimeVideoCapture& device_;
};

// The switches and the folder are reached through pointers. These first point to the object's own
// members and move to entries of the application database where those are available, so they can
// be used without a test and changes land in the database.
CDQuickTimeVideoCapture::CDQuickTimeVideoCapture() {
  captureAudio_ = &ownInts_[0];
  captureVideo_ = &ownInts_[1];
  importIntoWS_ = &ownInts_[2];
  captureDirectory_ = ownDirectory_;
  if (ZPDataBase* db = ZPDataBase::GetApplicationDataBase()) {
    const ZPClassID id = ClassID();
    const auto bind = [&](const char* key, int32_t*& slot) {
      // The slot keeps pointing to the object's own value when the database gives no entry. New
      // entries are created with 1, so the switches start on.
      if (int32_t* value = db->FindOrAddEntry<long>(SuperClassID(), &id, ClassName(), key, 1))
        slot = value;
    };
    bind("CaptureAudio", captureAudio_);
    bind("CaptureVideo", captureVideo_);
    bind("ImportIntoWS", importIntoWS_);
    // The 512 characters are the limit that SetCaptureFile cuts the folder to.
    if (char* folder = db->FindOrAddEntry<char[512]>(SuperClassID(), &id, ClassName(),
                                                     "CaptureDirectory", ""))
      captureDirectory_ = folder;
  }
}

CDQuickTimeVideoCapture::~CDQuickTimeVideoCapture() {
  // The job goes first, so that Idle cannot run while the members it uses are being released.
  if (idle_)
    idle_->RemoveJob();
  // Must come before the bitmaps are freed: ending a recording may still write copies of frame_.
  TearDownPreview();
  FreeBitmapKW(frame_);
  FreeNativeBitmapKW(preview_);
}

ZPClassID CDQuickTimeVideoCapture::ClassID() const {
  static const ZPClassID id(0x325b2faeu, 0x67cb2925u);
  return id;
}

// Halves both sides together until they fit 800 by 600, which keeps the proportions apart from
// rounding. A source of 1920 x 1080 goes to 960 x 540 and then 480 x 270, while 800 x 600 stays.
// Each result is at least 1, even where halving a very flat picture reaches 0.
void CDQuickTimeVideoCapture::PreviewSize(int32_t sourceWidth, int32_t sourceHeight,
                                          int32_t* width, int32_t* height) {
  int32_t w = sourceWidth;
  int32_t h = sourceHeight;
  while (w > 800) {
    w /= 2;
    h /= 2;
  }
  while (h > 600) {
    w /= 2;
    h /= 2;
  }
  *width = w < 1 ? 1 : w;
  *height = h < 1 ? 1 : h;
}

// Opens the source with the current settings just to read its size. The caller must have closed
// the preview first, because that holds the device.
void CDQuickTimeVideoCapture::MeasureSource(int32_t* width, int32_t* height) {
  KWVideoCapture probe;
  if (OpenWithSettings(probe)) {
    *width = probe.Width();
    *height = probe.Height();
    return;
  }
  *width = kUnmeasuredWidth;
  *height = kUnmeasuredHeight;
}

int32_t CDQuickTimeVideoCapture::Capture() {
  {
    // The probe has a block of its own, so it is gone before MeasureSource opens the device again.
    KWVideoCapture probe;
    bool anyOpened = false;
    if (!probe.OpenFirst(&anyOpened)) {
      // Tells apart a device that opened but is of no use from finding none that opens.
      UserMessageKW(anyOpened ? kMsgNoVideo : kMsgNoGrabber);
      return 0;
    }
  }
  do {
    // Must be cleared on each pass, or one change of size would rebuild the dialog for ever.
    rebuild_ = false;
    // The pause button of a new dialog shows released.
    paused_ = false;
    // The sizes must be known before the dialog is made, since its layout reads the preview size.
    MeasureSource(&sourceWidth_, &sourceHeight_);
    PreviewSize(sourceWidth_, sourceHeight_, &previewWidth_, &previewHeight_);
    if (ZPProcessManager* processes = ProcessManagerZP())
      processes->Abort();
    dialog_ = std::make_unique<zpVideoCaptureDialog>(*this);
    idle_ = std::make_unique<IdleJob>(*this);
    idle_->StartJob(0);
    // The preview opens before the dialog shows (its set-up event opens it too, once), so
    // that a dialog without a window works the same.
    SetUpPreview();
    // Returns when the dialog is closed; meanwhile frames arrive through the job.
    dialog_->DoModal();
    // Frames stop first, then the recording ends while dialog_ still exists, and then the stream
    // closes. The job and the dialog are released last.
    idle_->RemoveJob();
    if (recording_)
      StopRecording();
    TearDownPreview();
    idle_.reset();
    dialog_.reset();
  } while (rebuild_);
  return 0;
}

// A device that opens but does not start is closed again, so that it is not held without a stream.
bool CDQuickTimeVideoCapture::OpenPreviewDevice() {
  if (!OpenWithSettings(capture_))
    return false;
  if (!capture_.Start()) {
    capture_.Close();
    return false;
  }
  return true;
}

// Can be called repeatedly: while the stream runs, the device and the bitmaps are left alone and
// only the gadgets are refreshed.
void CDQuickTimeVideoCapture::SetUpPreview() {
  // The video channel records and previews only while "CaptureVideo" is on.
  if (!capture_.IsStreaming() && *captureVideo_ && OpenPreviewDevice()) {
    // The bitmaps are made anew with each stream, since the format may have changed in between.
    FreeBitmapKW(frame_);
    FreeNativeBitmapKW(preview_);
    // frame_ has the full size of the source, for the recorder; preview_ has the reduced size of
    // the gadget.
    frame_ = AllocBitmapKW(kwBitmapRGBA8, capture_.Width(), capture_.Height());
    preview_ = AllocNativeBitmapKW(32, previewWidth_, previewHeight_);
  }
  // The preview may have opened before the window: the file text and the record button are
  // shown once the gadgets exist.
  RefreshFileAndRecord();
}

// The recording is finished before the device closes. Without a recording this just closes the
// stream.
void CDQuickTimeVideoCapture::TearDownPreview() {
  if (recording_)
    StopRecording();
  capture_.Close();
}

void CDQuickTimeVideoCapture::Idle() {
  // A pause holds the whole path, so the preview stands still as well.
  if (!capture_.IsStreaming() || paused_)
    return;
  // Sound is fetched even when no picture is ready, so it does not pile up in the input, and it
  // comes first so that KeepInStepWithSound counts it.
  if (recording_)
    TakeSound();
  // The full picture is asked for only while recording; otherwise just the small preview is
  // filled. frame_ therefore holds the latest recorded picture, which can be repeated when frames
  // are missing.
  const int32_t answer = capture_.ReadFrame(recording_ ? frame_ : nullptr, preview_);
  if (answer == kwCaptureGone) {
    DeviceGone();
    return;
  }
  // No new picture this time: nothing is shown or recorded, and the next run tries again.
  if (answer != kwCaptureFrame)
    return;
  if (dialog_)
    dialog_->WithGadgets([&] { DisplayProxyBitmapKW(kPreview, preview_); });
  if (recording_ && (!recorder_.AddFrame(frame_) || !KeepInStepWithSound())) {
    // The text is copied before StopRecording, which uses the recorder further and could change
    // its error.
    const std::string why = recorder_.Error();
    StopRecording();
    UserMessageKW("%s", why.c_str());
  }
}

bool CDQuickTimeVideoCapture::KeepInStepWithSound() {
  // Without sound there is no clock to follow, and before the first frame there is no picture to
  // repeat.
  if (!input_ || recorder_.FramesWritten() == 0)
    return true;
  // The sound heard is the recording's clock: a camera that delivers fewer frames than its
  // rate (as many do in low light) has its missing frames made up with the latest picture,
  // so that the movie does not play its pictures faster than its sound.
  const auto due = static_cast<int64_t>(static_cast<double>(recorder_.SoundFrames()) *
                                        recorder_.Rate() / kwCaptureSoundRate);
  // Two seconds of sound at 30 frames a second make 60 frames due; with 52 written, the latest
  // picture is added eight times. The conversion drops fractions, so a frame counts only when its
  // full time has been heard. Frames ahead of the sound are kept.
  while (recorder_.FramesWritten() < due)
    if (!recorder_.AddFrame(frame_))
      return false;
  return true;
}

void CDQuickTimeVideoCapture::DeviceGone() {
  // The reason is read before the device is closed, which might clear it.
  const std::string why = capture_.Error();
  if (recording_)
    StopRecording();
  capture_.Close();
  UserMessageKW("%s", why.c_str());
  // With the stream gone, the record button becomes unavailable.
  RefreshFileAndRecord();
}

void CDQuickTimeVideoCapture::StartRecording() {
  // The record button is already pressed when this method runs, so a refusal has to release it and
  // drop any opened input.
  const auto refuse = [&] {
    recording_ = false;
    input_.reset();
    if (dialog_)
      dialog_->WithGadgets([] { SetGadgetStateKW(kRecord, 0); });
  };
  // Needs a file, at least one switch on and a running stream. The stream is required for sound
  // alone too, because the recorder takes its size and rate from it.
  if (captureFile_.empty() || (!*captureVideo_ && !*captureAudio_) || !capture_.IsStreaming())
    return refuse();
  // The sound channel records when its switch is on and the input starts; an input that does
  // not start is said, and the pictures are recorded without sound.
  input_.reset();
  if (*captureAudio_) {
    input_ = OpenAudioInputKW(CaptureSoundSettingsZP().input);
    if (!input_->Start()) {
      UserMessageKW("%s", input_->Error().c_str());
      input_.reset();
    }
  }
  // A device that reports no rate is recorded as 30 frames a second. Whether there is an input
  // tells the recorder if the file gets sound.
  if (!recorder_.Begin(captureFile_, capture_.Width(), capture_.Height(),
                       capture_.Rate() > 0.0 ? capture_.Rate() : 30.0, input_ != nullptr)) {
    UserMessageKW("%s", recorder_.Error().c_str());
    return refuse();
  }
  // Set only after the recorder has begun, since Idle starts handing it frames as soon as this is
  // true.
  recording_ = true;
  // A recording started while paused waits, silent, for the pause to end.
  if (paused_ && input_)
    input_->Stop();
}

// Stops and restarts the sound input of a running recording along with the pictures, so that the
// pause adds no sound that KeepInStepWithSound would fill with repeated frames.
void CDQuickTimeVideoCapture::SetPaused(bool paused) {
  if (paused == paused_)
    return;
  if (recording_ && input_) {
    if (paused) {
      // Sound heard up to the pause still belongs to the recording, so it is fetched before the
      // input stops.
      TakeSound();
      input_->Stop();
    } else if (!input_->Start()) {
      // The sound went away during the pause: the pictures go on alone.
      UserMessageKW("%s", input_->Error().c_str());
      input_.reset();
    }
  }
  paused_ = paused;
}

// Empties the input into the recorder in blocks of up to 4096 frames, until a read gives nothing.
// A frame is two samples, hence the doubled buffer.
void CDQuickTimeVideoCapture::TakeSound() {
  if (!input_)
    return;
  std::vector<int16_t> heard(2 * 4096);
  for (;;) {
    const int64_t frames = input_->Read(heard.data(), 4096);
    if (frames <= 0)
      return;
    // Switching the sound off while recording writes silence of the same length instead of leaving
    // it out. The sound is the recording's clock, so its length must go on growing.
    if (!*captureAudio_)
      std::fill_n(heard.begin(), frames * 2, int16_t{0});
    recorder_.AddSound(heard.data(), frames);
  }
}

// Ends the recording in a fixed order: remaining sound, the frames still due for it, the input,
// the file and then the import. Does nothing when no recording runs, so callers may call it
// freely.
void CDQuickTimeVideoCapture::StopRecording() {
  if (!recording_)
    return;
  // Must come before the frames are made up, because the number due is worked out from the sound
  // written so far.
  TakeSound();
  if (!KeepInStepWithSound())
    UserMessageKW("%s", recorder_.Error().c_str());
  if (input_)
    input_->Stop();
  input_.reset();
  recording_ = false;
  // Noted before the file is ended: a recording without a single picture is not imported.
  const bool wrote = recorder_.FramesWritten() > 0;
  if (!recorder_.End())
    UserMessageKW("%s", recorder_.Error().c_str());
  if (dialog_)
    dialog_->WithGadgets([] { SetGadgetStateKW(kRecord, 0); });
  // The video switch is read at this moment. Turning it off during a recording clears it before
  // the recording stops, so that recording is written but not imported.
  if (*importIntoWS_ && *captureVideo_ && !captureFile_.empty() && wrote) {
    ImportRecording();
    if (ZPNotificationManager* notifications = NotificationManagerZP()) {
      // Sent and processed at once, so that listeners learn of the new operator without waiting.
      notifications->SendNotification(nullptr, kNotifyGeneralState);
      notifications->ProcessNotifications();
    }
  }
}

// Makes an operator for the recorded file, creating a workspace first if there is none. Gives up
// quietly when the operator's description, the script manager, the workspace or the operator
// itself cannot be had.
void CDQuickTimeVideoCapture::ImportRecording() {
  ZPOperatorDesc* footage = ZPOperatorManager::FindOperatorDesc(kFootageClass);
  ZPScriptManager* scripts = ScriptManagerZP();
  if (!footage || !scripts)
    return;
  if (!CurrentWorkspaceZP() && !CreateNewCurrentWorkspaceZP())
    return;
  ZPCreationContext context(nullptr);
  ZPOperator* op = footage->CreateOperator(&context);
  if (!op)
    return;
  // The operator is made current first, so that the file name command after it applies to this
  // one. The command line goes through "%s" so that a percent sign in a path is not read as a
  // format.
  scripts->ExecuteCommand(
      "%s", ZPScriptCommandLine("SetCurrentOperator").Int(op->GetUniqueID()).Get().c_str());
  scripts->ExecuteCommand(
      "%s", ZPScriptCommandLine("Filename").Quoted(captureFile_).Int(1).Int(0).Get().c_str());
  op->AddReference(nullptr, 0, nullptr);
  gLastImport = op;
}

// Sets the file to record to and remembers its folder for the next file request, then updates the
// text and the record button.
void CDQuickTimeVideoCapture::SetCaptureFile(const std::string& path) {
  captureFile_ = path;
  const std::string folder = kw::FolderOf(path);
  // strncpy writes no terminator when the folder fills all 511 characters, so the last place is
  // set by hand.
  std::strncpy(captureDirectory_, folder.c_str(), 511);
  captureDirectory_[511] = '\0';
  RefreshFileAndRecord();
}

void CDQuickTimeVideoCapture::ChooseFile() {
  if (ZPProcessManager* processes = ProcessManagerZP())
    processes->Abort();
  ZPSingleSource request(ZPFileRequest::kLruRender, false, 10);
  // The remembered folder is where the request starts; a file already chosen is then set as well.
  if (*captureDirectory_)
    request.SetLRUPath(captureDirectory_);
  if (!captureFile_.empty())
    request.SetFileSpec(captureFile_);
  // A cancelled request or an empty name leaves the current file as it was.
  if (request.RequestSources(ZPFileRequest::kModeOutput, ZPFileRequest::kFilterFootage, nullptr,
                             KWTimeUnits{}) &&
      !request.GetFileSpec().empty())
    SetCaptureFile(request.GetFileSpec());
}

void CDQuickTimeVideoCapture::TypeFile() {
  if (!dialog_)
    return;
  // Stays empty when the dialog has no palette, and the method then ends without a change.
  std::string text;
  dialog_->WithGadgets([&] {
    const char* typed = GetGadgetTextKW(kFileText);
    text = typed ? typed : "";
  });
  // The field shows a placeholder while no file is chosen; left as it is, that must not be taken
  // for a file name.
  if (text.empty() || kw::EqualsNoCaseASCII(text.c_str(), Text(kStrNoFile).c_str()))
    return;
  const std::string path = kw::NormalizePath(text);
  struct stat info {};
  // Only the folder has to exist, since the file itself is still to be written. After a rejected
  // entry, DialogEvent refreshes the field and the previous file shows again.
  const std::string folder = kw::FolderOf(path);
  if (folder.empty() || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return;  // not a file spec: ignored
  SetCaptureFile(path);
}

void CDQuickTimeVideoCapture::RefreshFileAndRecord() {
  if (!dialog_)
    return;
  const std::string shown = captureFile_.empty() ? Text(kStrNoFile) : captureFile_;
  // The same conditions StartRecording checks, so the button is offered only when a recording
  // could be attempted.
  const bool canRecord = !captureFile_.empty() && (*captureVideo_ || *captureAudio_) &&
                         capture_.IsStreaming();
  dialog_->WithGadgets([&] {
    SetGadgetTextKW(kFileText, shown.c_str());
    // The button also stays usable during a recording, because releasing it is how the recording
    // is stopped.
    EnableGadgetKW(kRecord, canRecord || recording_ ? 1 : 0);
    EnableGadgetKW(kVideoSettings, *captureVideo_ ? 1 : 0);
  });
}

// Stores the settings and measures the source with them. The same size only restarts the preview;
// another size closes the dialog so that Capture builds a new one.
void CDQuickTimeVideoCapture::SetVideoSettings(const ZPCaptureVideoSettings& settings) {
  CaptureVideoSettingsZP() = settings;
  int32_t width = 0;
  int32_t height = 0;
  // The preview holds the device; measure with it closed.
  const bool wasPreviewing = capture_.IsStreaming();
  // A recording cannot go on across the change, as it was begun with the old size and rate. It
  // ends before the device is closed.
  if (recording_)
    StopRecording();
  capture_.Close();
  MeasureSource(&width, &height);
  if (width != sourceWidth_ || height != sourceHeight_) {
    // Set before closing, since Capture looks at it as soon as DoModal returns.
    rebuild_ = true;
    if (dialog_)
      dialog_->Close(0);
    return;
  }
  // A preview that was off stays off; the new settings then apply when it is next opened.
  if (wasPreviewing)
    SetUpPreview();
}

void CDQuickTimeVideoCapture::ChooseVideoSettings() {
  // Settings not chosen yet start from the node the preview shows.
  ZPCaptureVideoSettings current = CaptureVideoSettingsZP();
  if (current.node.empty() && capture_.IsOpen())
    current.node = capture_.Node();
  // The dialog works on a copy, so anything but OK leaves the settings and the running preview
  // alone.
  zpCaptureVideoSettingsDialog settings(current);
  if (settings.DoModal() != 1)
    return;
  // Measuring again also picks up a source that changed size meanwhile.
  SetVideoSettings(settings.Chosen());
}

void CDQuickTimeVideoCapture::ChooseSoundSettings() {
  zpCaptureSoundSettingsDialog settings(CaptureSoundSettingsZP());
  // A recording going on keeps the input it started with.
  if (settings.DoModal() == 1)
    CaptureSoundSettingsZP() = settings.Chosen();
}

// Carries out a gadget's event and answers 0 for gadgets it does not know. Cases that can affect
// the file or the record button break out to the refresh at the end; the others return directly.
int32_t CDQuickTimeVideoCapture::DialogEvent(uint32_t id) {
  // Gadgets without a state are read as well, but their cases ignore the value. Without a palette
  // it stays 0, as if released.
  int32_t state = 0;
  if (dialog_)
    dialog_->WithGadgets([&] { state = GetGadgetStateKW(id); });
  switch (id) {
    case kRecord:
      if (state)
        StartRecording();
      else
        StopRecording();
      return 1;
    case kPause:
      SetPaused(state != 0);
      return 1;
    case kVideo:
      *captureVideo_ = state ? 1 : 0;
      if (*captureVideo_)
        SetUpPreview();
      else
        TearDownPreview();
      break;
    case kSound:
      *captureAudio_ = state ? 1 : 0;
      // Does not stop a running recording: from here TakeSound writes silence while the switch is
      // off. A recording begun without sound stays without it.
      break;
    case kChooseFile:
      ChooseFile();
      break;
    case kFileText:
      TypeFile();
      break;
    case kVideoSettings:
      ChooseVideoSettings();
      return 1;
    case kSoundSettings:
      ChooseSoundSettings();
      return 1;
    case kImport:
      *importIntoWS_ = state ? 1 : 0;
      return 1;
    case kDone:
      if (dialog_)
        dialog_->Close(1);
      return 1;
    default:
      return 0;
  }
  RefreshFileAndRecord();
  return 1;
}

// Answers 0 for keys it does not use, so that they can be handled elsewhere. Combinations with a
// command key are among these.
int32_t CDQuickTimeVideoCapture::DialogKey(int32_t key, uint32_t modifiers) {
  if (modifiers & kKWQualCommandKeys)
    return 0;
  if (key != 99 && key != 111 && key != kKWPalKeyReturn && key != kKWPalKeyEscape &&
      key != kKWPalKeyEnter)
    return 0;
  // While recording, any of the accepted keys only stops the recording. It takes a second press to
  // close the dialog, so one key cannot do both.
  if (recording_) {
    StopRecording();
    return 1;
  }
  if (dialog_)
    dialog_->Close(1);
  return 1;
}
