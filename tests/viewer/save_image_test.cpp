// Saving the shown frame as an image: the dialog's model (formats, preselection, size choices,
// depths, fields, keys), the dialog driven headlessly through the modal hook, and whole saves
// through a scripted file request into a temporary folder, read back with OpenImageIO.

#include "viewer/save_image.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/descriptor_manager.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/path.h"
#include "platform/kw/strings.h"
#include "platform/kw/temp_folder.h"
#include "platform/kw/user_message.h"
#include "platform/media/clip.h"
#include "platform/media/image_file.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "render/cache_manager.h"
#include "render/file_browser_desc.h"
#include "render/global_cache_manager.h"
#include "render/output_metrics.h"
#include "render/result_desc.h"
#include "render/static_format.h"
#include "tests/support/test_operator.h"
#include "tests/support/test_view.h"

namespace {

// The test frame: every pixel of a bitmap of any size says where it lies.
uint8_t Pattern(int32_t x, int32_t y, int32_t c) {
  // The cast keeps the low eight bits, so the sum wraps: Pattern(1, 2, 3) is 29 + 106 + 213 + 7 =
  // 355, stored as 99. The factors differ per axis and channel, so swapped axes, shifted rows or
  // reordered channels change the values. The alpha channel follows the formula as well and is
  // rarely 255, which makes any change of alpha handling visible.
  return static_cast<uint8_t>(x * 29 + y * 53 + c * 71 + 7);
}

// A view without an operator: its metrics are set by the test, its bitmap is the pattern.
class FrameView : public PlainView {
 public:
  // The resolution goes on the transform's diagonal and tells how the frame relates to its normal
  // size: 960 x 540 at 0.5 stands for a normal size of 1920 x 1080.
  FrameView(int32_t width, int32_t height, double resolution = 1.0) {
    metrics.width = width;
    metrics.height = height;
    metrics.bitmapType = kwBitmapRGBA8;
    metrics.transform.Set(0, 0, resolution);
    metrics.transform.Set(1, 1, resolution);
  }

  void GetOutputMetrics(KWTimeValue*, ZPOutputMetrics* out) override { *out = metrics; }
  // Fills whatever size the caller allocated, so a save at half size receives the pattern computed
  // for the small bitmap, not a scaled copy of the large one. The call is counted before the
  // failure check, so a failed fetch counts as well.
  int32_t GetBitmap(KWTimeValue*, KWBitmap* bitmap) override {
    ++bitmaps;
    if (fail)
      return 0;
    for (int32_t y = 0; y < bitmap->height; ++y)
      for (int32_t x = 0; x < bitmap->width; ++x)
        for (int32_t c = 0; c < 4; ++c)
          bitmap->data[y * bitmap->rowBytes + x * 4 + c] = Pattern(x, y, c);
    return 1;
  }

  ZPOutputMetrics metrics;
  int32_t bitmaps = 0;
  bool fail = false;
};

// Answers the file request with a path, or cancels it (empty path); keeps what was asked.
class ScriptedFileDialog : public KWFileDialogSink {
 public:
  int32_t Answer(const KWFileDialogRequest& request, KWFileDialogAnswer& answer) override {
    // Recorded before the cancel check, so a cancelled request can be counted by the tests too.
    requests.push_back(request);
    if (path.empty())
      return 0;
    answer.files = {path};
    answer.filter = filter;
    return 1;
  }
  std::string path;
  int32_t filter = -1;
  std::vector<KWFileDialogRequest> requests;
};

class SaveImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tables left by another test would mix with this one. The labels, titles and messages
    // compared below are read from the table loaded next.
    ClearStringTablesKW();
    ASSERT_GT(LoadStringTableKW(VANDREL_SOURCE_DIR "/data/Locale/ZephalStr.txt"), 0);
    // Both setters return what was installed before, and TearDown puts it back, so tests outside
    // this fixture keep their own hooks.
    previousModal_ = SetModalHookKW(&Drive);
    previousFiles_ = SetFileDialogSinkKW(&files_);
    // The request's dialog belongs to the default browser, as in the application.
    if (!ZPDescriptorManager::GetManager()) {
      // Made only when no manager exists yet. When one does, descriptors_ stays null and the reset
      // in TearDown leaves the existing manager alone.
      descriptors_ = std::make_unique<ZPDescriptorManager>();
      descriptors_->AddDescriptor(std::make_unique<ZPDefFileBrowserDesc>());
    }
    gSteps = nullptr;
    gDialogs = 0;
    // The clip, its choices and the last folder outlive a single save. Without this reset a test
    // would open the dialog with the format and size of the test that ran before.
    ResetImageSaveStateZP();
    // The recording sink is shared by the process, so messages of earlier tests would otherwise
    // appear in Shown().
    GetRecordingSinkKW()->Clear();
    folder_ = kw::JoinPath(kw::PrivateTempFolder(), "images-XXXXXX");
    // mkdtemp replaces the six X characters in the buffer itself, so from here on folder_ holds
    // the name of the folder that was really created.
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
  }
  void TearDown() override {
    // The hooks are restored first, since the installed sink is the member files_, which dies with
    // the fixture.
    SetModalHookKW(previousModal_);
    SetFileDialogSinkKW(previousFiles_);
    descriptors_.reset();
    gSteps = nullptr;
    ResetImageSaveStateZP();
    std::filesystem::remove_all(folder_);
    ClearStringTablesKW();
  }

  static std::vector<std::string> Shown() {
    std::vector<std::string> texts;
    // The texts come in the order they were shown, so a comparison with a one-element vector also
    // proves that no second message appeared.
    for (const auto& entry : GetRecordingSinkKW()->Entries())
      texts.push_back(entry.text);
    return texts;
  }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    // The order of a directory iteration is unspecified, so the names are sorted before tests
    // compare them. Hidden names are included, which lets a leftover temporary file show up.
    std::sort(names.begin(), names.end());
    return names;
  }

  using Steps = void (*)(KWCPalette* dialog);
  // A plain function pointer takes just lambdas without captures. This is why tests that pass
  // values into or out of their steps use static locals.
  static inline Steps gSteps = nullptr;
  static inline int32_t gDialogs = 0;
  // Called in place of a modal loop. The dialog is counted even when no steps are set, and the
  // steps run to their end before the dialog function returns to its caller.
  static void Drive(KWCPalette* dialog) {
    ++gDialogs;
    if (gSteps != nullptr)
      gSteps(dialog);
  }

  ScriptedFileDialog files_;
  std::string folder_;

 private:
  KWModalHook previousModal_ = nullptr;
  KWFileDialogSink* previousFiles_ = nullptr;
  std::unique_ptr<ZPDescriptorManager> descriptors_;
};

KWItem* SaveItem(KWCPalette* dialog, uint32_t id) {
  return dialog->GetPalette() ? dialog->GetPalette()->FindItem(id) : nullptr;
}

// The user picks item `position` (1-based) of a pop-up, or clicks a button or radio.
void Pick(KWCPalette* dialog, uint32_t id, int32_t position = 1) {
  KWItem* item = SaveItem(dialog, id);
  // A failed assertion leaves Pick alone; the steps that called it carry on with their next line.
  ASSERT_NE(item, nullptr) << id;
  // The injected event does not carry the chosen position, so both value fields have to be set
  // before the release is sent. For a button or radio the default of 1 is used.
  item->intValue = position;
  item->value = position;
  InjectGadgetEventKW(item, kKWReasonRelease, 0);
}

// Positions count from 1, as the pop-up's values do, and 0 means that the format is not offered.
// ChooseFormat() counts from 0, so callers of the model subtract one.
int32_t FormatPosition(const char* name) {
  const auto formats = ZPSaveImageDialogModel::ImageFormats();
  for (size_t i = 0; i < formats.size(); ++i)
    if (std::string(formats[i]->name) == name)
      return static_cast<int32_t>(i) + 1;
  return 0;
}

std::string ReadAll(const std::string& path) {
  // A file that cannot be opened reads as an empty string, which a comparison with the expected
  // content then reports.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- The model ---------------------------------------------------------------------------

TEST_F(SaveImageTest, OnlyFormatsThatWriteSingleImagesAreOfferedAndThePreselectionFallsBack) {
  const auto formats = ZPSaveImageDialogModel::ImageFormats();
  ASSERT_FALSE(formats.empty());
  for (const KWFormatDesc* format : formats) {
    EXPECT_TRUE(GetExportPropertiesKW(format) & kwExportSingleImage) << format->name;
    EXPECT_FALSE(GetExportPropertiesKW(format) & kwExportMovieOnly) << format->name;
  }
  // The loop above shows that nothing unsuitable is offered; this one goes over the registered
  // formats to show that nothing suitable is missing either.
  for (int32_t i = 0; i < CountFormatsKW(); ++i) {
    const KWFormatDesc* format = GetFormatKW(i);
    const bool offered = std::find(formats.begin(), formats.end(), format) != formats.end();
    // Bit 0x08 must be set and bit 0x80 clear. Properties of 0x88 therefore fail the test even
    // though the first bit is there.
    EXPECT_EQ(offered, (GetExportPropertiesKW(format) & 0x88) == 0x8) << format->name;
  }
  EXPECT_EQ(FormatPosition("WAVE"), 0);
  ASSERT_NE(FormatPosition("PNG"), 0);
  ASSERT_NE(FormatPosition("BMP"), 0);

  struct Case {
    const char* clipFormat;  // null: none
    const char* chosen;
  } cases[] = {{"PNG", "PNG"}, {"TIFF", "TIFF"}, {"WAVE", "BMP"}, {nullptr, "BMP"}};
  // A format that can be offered is kept. WAVE is registered but not offered, and a null format
  // names nothing, so both end at BMP.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clipFormat ? c.clipFormat : "none");
    ZPImageSaveClip clip;
    clip.clip.format = c.clipFormat ? FindFormatKW(c.clipFormat) : nullptr;
    // The model works on the clip it is given by reference. Its constructor already writes the
    // fallback format into the clip, which the last check of the loop relies on.
    ZPSaveImageDialogModel model(clip);
    ASSERT_GE(model.GetFormatIndex(), 0);
    EXPECT_STREQ(model.GetFormats()[static_cast<size_t>(model.GetFormatIndex())]->name,
                 c.chosen);
    EXPECT_STREQ(clip.clip.format->name, c.chosen);
  }
}

TEST_F(SaveImageTest, SizeChoicesDivideTheNormalSizeAndTypedSizesAreClamped) {
  struct Case {
    int32_t width, height, normalWidth, normalHeight, choice;
  } cases[] = {
      {1920, 1080, 1920, 1080, 0}, {960, 540, 1920, 1080, 1}, {640, 360, 1920, 1080, 2},
      {480, 270, 1920, 1080, 3},   {240, 135, 1920, 1080, 4}, {1000, 500, 1920, 1080, 5},
      {960, 1080, 1920, 1080, 5},  {3, 2, 7, 5, 1},           {2, 1, 7, 5, 2},
      {0, 0, 7, 5, 4},
  };
  // Choices 0 to 4 divide the normal size by 1, 2, 3, 4 and 8 with integer division, and 5 means a
  // custom size. Of 7 x 5, half is 3 x 2, a third is 2 x 1 and an eighth is 0 x 0. Both sides have
  // to match: 960 x 1080 halves the width alone and so counts as custom.
  for (const Case& c : cases)
    EXPECT_EQ(ImageSizeChoiceZP(c.width, c.height, c.normalWidth, c.normalHeight), c.choice)
        << c.width << " x " << c.height << " of " << c.normalWidth << " x " << c.normalHeight;

  ZPImageSaveClip clip;
  clip.normalWidth = 1920;
  clip.normalHeight = 1080;
  clip.clip.width = 1000;
  clip.clip.height = 500;
  clip.clip.customWidth = 1000;
  clip.clip.customHeight = 500;
  // The clip starts as a custom size, so the model has typed values to return to after a fixed
  // choice.
  clip.sizeChoice = 5;
  ZPSaveImageDialogModel model(clip);
  model.ChooseSize(3);
  EXPECT_EQ(model.GetWidth(), 480);
  EXPECT_EQ(model.GetHeight(), 270);
  model.TypeWidth(3);  // remembered for the custom size, not applied to a fixed one
  EXPECT_EQ(model.GetWidth(), 480);
  model.ChooseSize(5);
  // The 3 typed while a quarter was chosen takes effect now, raised to the lower limit of 8. The
  // height was not typed and is still the custom 500, not the 270 of the quarter size.
  EXPECT_EQ(model.GetWidth(), 8);
  EXPECT_EQ(model.GetHeight(), 500);
  // The upper limit is 32767, so 40000 is cut to it.
  model.TypeHeight(40000);
  EXPECT_EQ(model.GetHeight(), 32767);
  // There is no choice 9; the call is ignored and the custom size stays chosen.
  model.ChooseSize(9);
  EXPECT_EQ(model.GetSizeChoice(), 5);
}

TEST_F(SaveImageTest, DepthsFollowTheFormatsImportBitsAndFieldsFallBack) {
  struct Case {
    const char* format;
    int32_t current;
    std::vector<int32_t> offered;
    int32_t chosen;
  } cases[] = {
      {"PNG", 16, {8, 16}, 16},         {"PNG", 10, {8, 16}, 8},
      {"DPX", 10, {8, 10, 12, 16}, 10}, {"JPEG", 32, {8}, 8},
      {"OpenEXR", 8, {32}, 32},         {"TIFF", 32, {8, 16, 32}, 32},
  };
  // A current depth that the format offers is kept; otherwise the first in its list is taken. PNG
  // with 10 falls to 8, not to the nearer-above 16, and OpenEXR with 8 goes up to 32, its single
  // depth.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ZPImageSaveClip clip;
    clip.clip.format = FindFormatKW(c.format);
    ASSERT_NE(clip.clip.format, nullptr);
    clip.clip.depth = c.current;
    ZPSaveImageDialogModel model(clip);
    EXPECT_EQ(model.GetDepths(), c.offered);
    // The constructor corrects the depth in the clip itself, not just in the list it shows.
    EXPECT_EQ(clip.clip.depth, c.chosen);
  }
  EXPECT_EQ(ZPSaveImageDialogModel::DepthStringId(8), 5805);
  EXPECT_EQ(ZPSaveImageDialogModel::DepthStringId(32), 5809);

  // A change of format keeps the depth when it is offered, else takes the first.
  ZPImageSaveClip clip;
  clip.clip.format = FindFormatKW("PNG");
  clip.clip.depth = 16;
  clip.fieldChoice = 2;  // as a format that writes fields would have left it
  ZPSaveImageDialogModel model(clip);
  EXPECT_EQ(model.GetFieldChoice(), 0);  // no format here writes fields
  // Field choice 2 depends on the format, choice 1 does not. A stored choice of 2 therefore falls
  // back to 0, and choosing it again below has no effect.
  EXPECT_FALSE(model.IsFieldChoiceEnabled(2));
  EXPECT_TRUE(model.IsFieldChoiceEnabled(1));
  EXPECT_FALSE(model.AreFieldOptionsEnabled());
  model.ChooseFieldChoice(2);
  EXPECT_EQ(model.GetFieldChoice(), 0);
  // The field options become available with choice 1. Option 1 is then stored in the clip as field
  // order 2, so the option's index and the stored value are not the same number.
  model.ChooseFieldChoice(1);
  model.ChooseFieldOption(1);
  EXPECT_TRUE(model.AreFieldOptionsEnabled());
  EXPECT_EQ(clip.clip.fieldOrder, 2);
  model.ChooseFormat(FormatPosition("TIFF") - 1);
  EXPECT_EQ(clip.clip.depth, 16);
  // JPEG offers 8 bits alone, so the 16 that survived the change to TIFF cannot be kept here.
  model.ChooseFormat(FormatPosition("JPEG") - 1);
  EXPECT_EQ(clip.clip.depth, 8);
}

TEST_F(SaveImageTest, KeysConfirmOrCancelWithoutControlOrAlt) {
  using Action = ZPSaveImageDialogModel::KeyAction;
  struct Case {
    int32_t key;
    uint32_t modifiers;
    Action action;
  } cases[] = {
      {111, 0, Action::kConfirm}, {310, 0, Action::kConfirm},   {317, 0, Action::kConfirm},
      {99, 0, Action::kCancel},   {316, 0, Action::kCancel},    {310, 0x2000, Action::kNone},
      {99, 0x4000, Action::kNone}, {316, 0x6000, Action::kNone}, {'x', 0, Action::kNone},
  };
  // The numbers 111 and 99 are the character codes of 'o' and 'c'. The same keys with modifier bit
  // 0x2000, bit 0x4000 or both give no action, so shortcuts that use those modifiers do not close
  // the dialog.
  for (const Case& c : cases)
    EXPECT_EQ(ZPSaveImageDialogModel::ActionForKey(c.key, c.modifiers), c.action)
        << c.key << " 0x" << std::hex << c.modifiers;
}

// ---- The dialog --------------------------------------------------------------------------

TEST_F(SaveImageTest, TheDialogEditsTheClipAndCancelRestoresIt) {
  ZPImageSaveClip clip;
  clip.clip.format = FindFormatKW("PNG");
  clip.normalWidth = 64;
  clip.normalHeight = 48;
  clip.clip.width = 64;
  clip.clip.height = 48;
  clip.clip.depth = 8;
  clip.sourceDepth = 16;
  clip.clip.outputFile = "/somewhere/shot.png";
  // A full copy taken before the first run, because the dialog edits the clip in place while it is
  // open.
  const ZPImageSaveClip before = clip;

  // Static so that the steps can read it without a capture. The same steps run twice, and this key
  // alone decides whether the edits are dropped or kept.
  static int32_t endKey = 0;
  gSteps = [](KWCPalette* dialog) {
    ASSERT_NE(dialog->GetPalette(), nullptr);
    EXPECT_EQ(dialog->GetPalette()->title, "Save Image");
    // These checks run at the start of both dialogs. In the second run they also prove that the
    // cancel brought the dialog's own view of the clip back to PNG at full size.
    EXPECT_EQ(SaveItem(dialog, kSaveImageFormat)->intValue, FormatPosition("PNG"));
    EXPECT_EQ(SaveItem(dialog, kSaveImageSize)->intValue, 1);
    EXPECT_TRUE(SaveItem(dialog, kSaveImageWidth)->flags & kKWItemHidden);
    EXPECT_EQ(SaveItem(dialog, kSaveImageSizeText)->text, "64 x 48");
    EXPECT_EQ(SaveItem(dialog, kSaveImageSourceDepth)->label, "Rendered at 16 bits");
    EXPECT_TRUE(SaveItem(dialog, kSaveImageOptions)->IsDisabled());
    EXPECT_TRUE(SaveItem(dialog, kSaveImageFields + 2)->IsDisabled());
    EXPECT_TRUE(SaveItem(dialog, kSaveImageFieldOption)->IsDisabled());
    EXPECT_EQ(SaveItem(dialog, kSaveImageFields)->intValue, 1);
    EXPECT_EQ(SaveItem(dialog, kSaveImageOk)->label, "OK");
    Pick(dialog, kSaveImageFormat, FormatPosition("TIFF"));
    Pick(dialog, kSaveImageDepth, 3);  // TIFF: 8, 16, 32
    Pick(dialog, kSaveImageSize, 2);   // half
    EXPECT_EQ(SaveItem(dialog, kSaveImageSizeText)->text, "32 x 24");
    Pick(dialog, kSaveImageSize, 6);  // custom
    EXPECT_FALSE(SaveItem(dialog, kSaveImageWidth)->flags & kKWItemHidden);
    // For a number field the position argument is the number typed. The width becomes 100 while
    // the height keeps the 24 that the half size left behind.
    Pick(dialog, kSaveImageWidth, 100);
    Pick(dialog, kSaveImageFields + 1);
    EXPECT_FALSE(SaveItem(dialog, kSaveImageFieldOption)->IsDisabled());
    InjectKeyKW(dialog->GetPalette(), endKey, 0, 0);
  };
  // Escape: the format, depth, size, field choice and file name must all be what they were,
  // although the steps changed most of them.
  endKey = kKWPalKeyEscape;
  EXPECT_EQ(RunSaveImageDialogZP(&clip), 0);
  EXPECT_EQ(clip.clip.format, before.clip.format);
  EXPECT_EQ(clip.clip.depth, 8);
  EXPECT_EQ(clip.clip.width, 64);
  EXPECT_EQ(clip.sizeChoice, 0);
  EXPECT_EQ(clip.fieldChoice, 0);
  EXPECT_EQ(clip.clip.outputFile, "/somewhere/shot.png");

  // The key 'o' confirms the same edits, and the clip now keeps them.
  endKey = 'o';
  EXPECT_EQ(RunSaveImageDialogZP(&clip), 1);
  EXPECT_STREQ(clip.clip.format->name, "TIFF");
  EXPECT_EQ(clip.clip.depth, 32);
  EXPECT_EQ(clip.sizeChoice, 5);
  EXPECT_EQ(clip.clip.width, 100);
  EXPECT_EQ(clip.clip.height, 24);  // the custom size started from the half size
  EXPECT_EQ(clip.fieldChoice, 1);
  // The stored file name follows the chosen format, so .png became .tif while the folder and the
  // base name stayed.
  EXPECT_EQ(clip.clip.outputFile, "/somewhere/shot.tif");
  EXPECT_EQ(gDialogs, 2);
}

// ---- Whole saves -------------------------------------------------------------------------

TEST_F(SaveImageTest, AFrameIsWrittenAsPngThatReadsBackEqual) {
  FrameView view(6, 4);
  gSteps = [](KWCPalette* dialog) {
    EXPECT_EQ(SaveItem(dialog, kSaveImageSize)->intValue, 1);  // full size
    Pick(dialog, kSaveImageFormat, FormatPosition("PNG"));
    Pick(dialog, kSaveImageOk);
  };
  // The name is given without an extension, to see the save add the one of the chosen format.
  files_.path = kw::JoinPath(folder_, "frame");
  ASSERT_EQ(SaveImageZP(&view), 1);
  EXPECT_TRUE(Shown().empty());

  ASSERT_EQ(files_.requests.size(), 1u);
  const KWFileDialogRequest& request = files_.requests[0];
  EXPECT_EQ(request.mode, kKWFileDialogSave);
  EXPECT_EQ(request.title, GetStringKW(5583));
  ASSERT_FALSE(request.filters.empty());
  EXPECT_EQ(request.filters[0].description, "PNG");  // the clip's format first

  // The name got the format's extension; nothing else was left in the folder.
  const std::string written = kw::JoinPath(folder_, "frame.png");
  // Comparing the whole listing, not just looking for the file, also catches a temporary file that
  // was not removed.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"frame.png"});
  EXPECT_EQ(LastImageFolderZP(), folder_);
  EXPECT_EQ(ImageSaveClipZP().clip.outputFile, written);

  // Asked for the colour as stored: the file's alpha is straight.
  OIIO::ImageSpec config;
  // OpenImageIO by default multiplies the colour by alpha when it reads a PNG. As the pattern's
  // alpha is mostly below 255, the pixels would then differ from what was written.
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(written, &config);
  ASSERT_TRUE(in);
  const OIIO::ImageSpec& spec = in->spec();
  ASSERT_EQ(spec.width, 6);
  ASSERT_EQ(spec.height, 4);
  ASSERT_EQ(spec.nchannels, 4);
  EXPECT_EQ(spec.format, OIIO::TypeDesc::UINT8);
  std::vector<uint8_t> pixels(6 * 4 * 4);
  // The arguments are subimage 0, mip level 0 and channels 0 up to but not including 4, so the
  // buffer needs 6 * 4 * 4 = 96 bytes.
  ASSERT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, pixels.data()));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x)
      for (int32_t c = 0; c < 4; ++c)
        ASSERT_EQ(pixels[static_cast<size_t>((y * 6 + x) * 4 + c)], Pattern(x, y, c))
            << x << ", " << y << ", " << c;

  // The next save starts in the folder of the last one, with its name, at a new size.
  gSteps = [](KWCPalette* dialog) {
    // No format is picked this time: PNG is still chosen from the save before, since the reset
    // happens between tests and not between saves.
    Pick(dialog, kSaveImageSize, 2);  // half: 3 x 2
    Pick(dialog, kSaveImageOk);
  };
  // An extension in capitals counts as the format's own; the file is found below under exactly
  // this name.
  files_.path = kw::JoinPath(folder_, "half.PNG");
  ASSERT_EQ(SaveImageZP(&view), 1);
  EXPECT_EQ(files_.requests[1].folder, folder_ + "/");  // a start folder ends in '/'
  EXPECT_EQ(files_.requests[1].fileName, "frame.png");
  KWImageFileInfo info;
  ASSERT_EQ(GetImageFileInfoKW(kw::JoinPath(folder_, "half.PNG").c_str(), &info), 1);
  EXPECT_EQ(info.width, 3);
  EXPECT_EQ(info.height, 2);
}

TEST_F(SaveImageTest, AHalfSizeFramePreselectsHalfAndACancelWritesNothing) {
  // The normal size works out as 1920 x 1080, of which 960 x 540 is choice 1. In the pop-up, which
  // counts from 1, that is position 2.
  FrameView view(960, 540, 0.5);  // rendered at half resolution
  const KWFormatDesc* format = ImageSaveClipZP().clip.format;
  ASSERT_NE(format, nullptr);
  // The steps switch to PNG and the restore is checked by format, so the test would prove nothing
  // if PNG were already the clip's format.
  ASSERT_STRNE(format->name, "PNG");
  static int32_t shownSize = 0;
  gSteps = [](KWCPalette* dialog) {
    shownSize = SaveItem(dialog, kSaveImageSize)->intValue;
    Pick(dialog, kSaveImageFormat, FormatPosition("PNG"));
    Pick(dialog, kSaveImageCancel);
  };
  EXPECT_EQ(SaveImageZP(&view), 0);
  EXPECT_EQ(shownSize, 2);  // "Half"
  // The size choice found for this frame stays after a cancel, as it was set before the dialog
  // opened; what the user changed inside the dialog is undone.
  EXPECT_EQ(ImageSaveClipZP().sizeChoice, 1);
  EXPECT_EQ(ImageSaveClipZP().clip.format, format);  // the clip as before
  EXPECT_TRUE(files_.requests.empty());

  // The dialog confirmed, the file request cancelled: nothing written, the clip restored.
  gSteps = [](KWCPalette* dialog) {
    Pick(dialog, kSaveImageFormat, FormatPosition("PNG"));
    Pick(dialog, kSaveImageOk);
  };
  files_.path.clear();
  EXPECT_EQ(SaveImageZP(&view), 0);
  // One request in total, and it comes from the second save: cancelling the dialog ends a save
  // before any file is asked for.
  EXPECT_EQ(files_.requests.size(), 1u);
  EXPECT_EQ(ImageSaveClipZP().clip.format, format);
  // The frame is fetched after both the dialog and the file request are confirmed, so neither of
  // the two cancelled saves had it rendered.
  EXPECT_EQ(view.bitmaps, 0);
  EXPECT_TRUE(FolderEntries().empty());
  EXPECT_TRUE(Shown().empty());
}

TEST_F(SaveImageTest, AFolderThatDoesNotExistShowsTheMessageAndWritesNoFile) {
  FrameView view(6, 4);
  gSteps = [](KWCPalette* dialog) { Pick(dialog, kSaveImageOk); };
  const std::string missing = kw::JoinPath(folder_, "missing");
  files_.path = kw::JoinPath(missing, "frame.bmp");
  EXPECT_EQ(SaveImageZP(&view), 0);
  EXPECT_EQ(Shown(), std::vector<std::string>{GetStringKW(5921)});
  // The save reports the missing folder and does not create it.
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_TRUE(FolderEntries().empty());

  // A frame that cannot be had is a failed save too.
  GetRecordingSinkKW()->Clear();
  view.fail = true;
  // This folder exists, so the refused frame is the one reason left for the save to fail.
  files_.path = kw::JoinPath(folder_, "frame.bmp");
  EXPECT_EQ(SaveImageZP(&view), 0);
  EXPECT_EQ(Shown(), std::vector<std::string>{GetStringKW(5921)});
  EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(SaveImageTest, AFailingWriteLeavesTheExistingFileUntouched) {
  const std::string target = kw::JoinPath(folder_, "frame.png");
  { std::ofstream(target, std::ios::binary) << "the old picture"; }

  // A disk that fills up after a few bytes.
  FrameView view(64, 64);
  gSteps = [](KWCPalette* dialog) {
    Pick(dialog, kSaveImageFormat, FormatPosition("PNG"));
    Pick(dialog, kSaveImageOk);
  };
  files_.path = target;
  struct rlimit previous;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  // Only the soft limit of the copy is lowered. The hard limit stays as it was, so an unprivileged
  // process can raise the soft one again afterwards.
  struct rlimit small = previous;
  small.rlim_cur = 16;
  // Going over the file size limit raises SIGXFSZ, whose default action ends the process. With the
  // signal ignored, the write returns an error instead and the save can handle it.
  sighandler_t previousHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int32_t saved = SaveImageZP(&view);
  // Restored before any check runs: the limit holds for the whole process and would also hit a log
  // or report that the test runner writes to a file.
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(Shown(), std::vector<std::string>{GetStringKW(5921)});
  // The old content surviving a write that broke off shows that the target is not opened for
  // writing until the new picture is complete.
  EXPECT_EQ(ReadAll(target), "the old picture");
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"frame.png"});

  // A format refusing the depth writes nothing either.
  KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA8, 4, 4);
  ASSERT_NE(bitmap, nullptr);
  // JPEG offers 8 bits and PNG 8 and 16, so depths of 16 and 11 are refused, and the existing
  // target must survive this as well.
  EXPECT_EQ(WriteImageFileKW(target.c_str(), bitmap, FindFormatKW("JPEG"), 16), 0);
  EXPECT_EQ(WriteImageFileKW(target.c_str(), bitmap, FindFormatKW("PNG"), 11), 0);
  FreeBitmapKW(bitmap);
  EXPECT_EQ(ReadAll(target), "the old picture");
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"frame.png"});
}

// What the formats declare they hold is what their files hold: each offered depth is written
// and comes back at that depth, the same size and the same picture.
TEST_F(SaveImageTest, EveryOfferedDepthOfEveryFormatIsWrittenAtThatDepth) {
  KWBitmap* bitmap = AllocBitmapKW(kwBitmapRGBA16, 5, 3);
  ASSERT_NE(bitmap, nullptr);
  auto* words = reinterpret_cast<uint16_t*>(bitmap->data);
  // Alpha is full, so formats that drop it or store colour multiplied by it still return the same
  // colour. The largest colour value is 58 * 1111 = 64438, which fits into 16 bits without
  // wrapping.
  for (int32_t i = 0; i < 5 * 3 * 4; ++i)
    words[i] = static_cast<uint16_t>(i % 4 == 3 ? 65535 : i * 1111);
  for (const KWFormatDesc* format : ZPSaveImageDialogModel::ImageFormats()) {
    ZPImageSaveClip clip;
    clip.clip.format = format;
    ZPSaveImageDialogModel model(clip);
    for (int32_t bits : model.GetDepths()) {
      SCOPED_TRACE(testing::Message() << format->name << " " << bits);
      // The depth is part of the name, so the files of one format at different depths do not
      // replace each other.
      const std::string path = kw::JoinPath(folder_, std::string("d") + std::to_string(bits) +
                                                         "." + kw::FileNameOf(format->extensions)
                                                                   .substr(0, 3));
      ASSERT_EQ(WriteImageFileKW(path.c_str(), bitmap, format, bits), 1) << GetImageFileErrorKW();
      KWImageFileInfo info;
      ASSERT_EQ(GetImageFileInfoKW(path.c_str(), &info), 1);
      EXPECT_EQ(info.width, 5);
      EXPECT_EQ(info.height, 3);
      EXPECT_EQ(GetBitsPerChannelKW(info.type), bits);
      // Read back into 16 bits whatever the file's depth, so values of each depth are compared
      // with the source on one scale.
      KWBitmap* back = AllocBitmapKW(kwBitmapRGBA16, 5, 3);
      ASSERT_EQ(ReadImageFileKW(path.c_str(), back), 1);
      const auto* read = reinterpret_cast<const uint16_t*>(back->data);
      // Lossy JPEG aside, a value differs by at most the file depth's rounding step.
      const int tolerance = std::string(format->name) == "JPEG" ? 65535 / 8 : bits >= 16 ? 1
                                                                  : 65535 / ((1 << bits) - 1);
      // The allowed difference is one step of the file's depth on the 16-bit scale: 65535 / 255 =
      // 257 for 8 bits, 64 for 10 and 16 for 12. From 16 bits up it is 1, and for JPEG 8191.
      for (int32_t i = 0; i < 5 * 3 * 4; ++i)
        ASSERT_LE(std::abs(int{read[i]} - int{words[i]}), tolerance) << i;
      FreeBitmapKW(back);
    }
  }
  FreeBitmapKW(bitmap);
  // No temporary file stayed behind.
  for (const std::string& name : FolderEntries())
    EXPECT_NE(name.front(), '.') << name;
}

// An operator whose 16-bit frame is the pattern at whatever size it is asked for; it keeps the
// custom sizes it was asked for.
class PatternOperator : public TestOperatorBase {
 public:
  explicit PatternOperator(uint32_t id) : TestOperatorBase(id) {
    metrics.width = 8;
    metrics.height = 6;
    metrics.bitmapType = kwBitmapRGBA16;
  }

  void GetStaticFormat(ZPStaticFormat* format) override { format->frameRate = 25.0; }
  // Accepts bitmap packets and refuses other types.
  bool ConfirmCacheID(ZPCacheID* id, ZPViewOptions*) override {
    return id->type == kPacketBitmap;
  }
  void GetOutputMetricsSub(ZPOutputMetrics* out, const ZPResultDesc*) override { *out = metrics; }
  void GetResultSub(ZPProcessControl*, const ZPResultDesc* request) override {
    // A copy, so that a custom size changes this one frame and leaves the operator's own 8 x 6
    // metrics alone.
    ZPOutputMetrics layout = metrics;
    if (request->HasCustomSize()) {
      layout.width = static_cast<int32_t>(request->GetCustomWidth());
      layout.height = static_cast<int32_t>(request->GetCustomHeight());
      // Noted just for requests that carry a custom size; a frame at the operator's own size
      // leaves no trace here, which the last part of the test below uses.
      customSizes.push_back({layout.width, layout.height});
    }
    ZPCacheID id;
    // Takes the bitmap packet out of the request and returns the slot that the result goes into.
    // Null means no bitmap was asked for, and there is nothing to do.
    KWCShdPtr<ZPCacheEntry>* slot = request->GetPacketRequest()->RemovePacket(kPacketBitmap, &id);
    if (slot == nullptr)
      return;
    KWCShdPtr<ZPBitmapCacheEntry> entry =
        GetCacheManager()->AllocBitmapCacheEntry(id, layout, layout.bitmapType);
    // Without an entry the slot stays as it is, and the requester finds no bitmap in it.
    if (!entry)
      return;
    KWBitmap& bitmap = *entry->GetBitmap();
    for (int32_t y = 0; y < bitmap.height; ++y) {
      auto* row = reinterpret_cast<uint16_t*>(bitmap.data + y * bitmap.rowBytes);
      for (int32_t x = 0; x < bitmap.width; ++x)
        for (int32_t c = 0; c < 4; ++c)
          row[x * 4 + c] = static_cast<uint16_t>(Pattern(x, y, c) * 257);
    }
    *slot = entry;
  }

  ZPOutputMetrics metrics;
  std::vector<std::pair<int32_t, int32_t>> customSizes;
};

TEST_F(SaveImageTest, AnOperatorsFrameIsRenderedAtTheChosenSizeAndDepth) {
  // Any instance left by an earlier test goes first, so no frame cached there can answer a request
  // in place of this operator.
  ZPGlobalCacheManager::DeleteInstance();
  ASSERT_NE(ZPGlobalCacheManager::Instantiate(), nullptr);
  // Owned by the test and released with DeleteThis(). The inner block makes the view go before the
  // operator it points to.
  auto* op = new PatternOperator(1);
  {
    PlainView view(nullptr, nullptr, nullptr, op);
    gSteps = [](KWCPalette* dialog) {
      EXPECT_EQ(SaveItem(dialog, kSaveImageSourceDepth)->label, "Rendered at 16 bits");
      Pick(dialog, kSaveImageFormat, FormatPosition("PNG"));
      // Nothing picked a depth: 16 bits is preselected because the operator's frame has 16 bits,
      // and PNG offers it in second place.
      EXPECT_EQ(SaveItem(dialog, kSaveImageDepth)->intValue, 2);  // PNG: 8, 16
      Pick(dialog, kSaveImageSize, 2);                        // half: 4 x 3
      Pick(dialog, kSaveImageOk);
    };
    files_.path = kw::JoinPath(folder_, "op.png");
    ASSERT_EQ(SaveImageZP(&view), 1);
    // Half of 8 x 6 is 4 x 3, asked for exactly once. The operator rendered at that size; the
    // picture was not scaled down afterwards.
    EXPECT_EQ(op->customSizes, (std::vector<std::pair<int32_t, int32_t>>{{4, 3}}));
    EXPECT_DOUBLE_EQ(ImageSaveClipZP().clip.frameRate, 25.0);

    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(files_.path, &config);
    ASSERT_TRUE(in);
    ASSERT_EQ(in->spec().width, 4);
    ASSERT_EQ(in->spec().height, 3);
    EXPECT_EQ(in->spec().format, OIIO::TypeDesc::UINT16);
    std::vector<uint16_t> pixels(4 * 3 * 4);
    ASSERT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT16, pixels.data()));
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 4; ++x)
        for (int32_t c = 0; c < 4; ++c)
          ASSERT_EQ(pixels[static_cast<size_t>((y * 4 + x) * 4 + c)], Pattern(x, y, c) * 257)
              << x << ", " << y << ", " << c;
    // Closes the file before the next save starts.
    in.reset();

    // At the full size the frame is asked for without a custom size.
    gSteps = [](KWCPalette* dialog) {
      Pick(dialog, kSaveImageSize, 1);
      Pick(dialog, kSaveImageOk);
    };
    files_.path = kw::JoinPath(folder_, "full.png");
    ASSERT_EQ(SaveImageZP(&view), 1);
    // Still the one entry of the half-size save, so this frame came from a request without a
    // custom size.
    EXPECT_EQ(op->customSizes.size(), 1u);
    KWImageFileInfo info;
    ASSERT_EQ(GetImageFileInfoKW(files_.path.c_str(), &info), 1);
    EXPECT_EQ(info.width, 8);
    EXPECT_EQ(info.height, 6);
  }
  // After the view's block and before the cache manager goes, so the operator is released while
  // the manager still exists.
  op->DeleteThis();
  ZPGlobalCacheManager::DeleteInstance();
}

}  // namespace
