#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/clip.h"

class ZPView;

// Saving the frame a view shows as one image file: a dialog for format, size, depth and
// fields, then a file request for the name, then the frame rendered at the chosen size and
// written through the platform's clip formats. Main thread only.

// The image-save clip: what the dialog edits and the next save starts from. The clip record
// holds the format, the file, the size (width, height; customWidth, customHeight for a custom
// size), the depth in bits per channel and the rate.
struct ZPImageSaveClip {
  KWClip clip;
  // Bits per channel of the rendered frame (8, 10, 12, 16, 32).
  int32_t sourceDepth = 8;
  double pixelAspect = 1.0;
  // The frame's size at full resolution; the size choices divide it.
  int32_t normalWidth = 0;
  int32_t normalHeight = 0;
  // 0 full, 1 half, 2 a third, 3 a quarter, 4 an eighth, 5 custom.
  int32_t sizeChoice = 0;
  // 0 frames, 1 fields in one frame, 2 fields as separate images; the field-order option
  // (0 upper field first, 1 lower field first) applies to 1 and 2.
  int32_t fieldChoice = 0;
  int32_t fieldOption = 0;
};

// The application's one image-save clip, made on first use and kept between saves.
ZPImageSaveClip& ImageSaveClipZP();
// The folder of the last saved image ("" before the first save).
const std::string& LastImageFolderZP();
void SetLastImageFolderZP(const std::string& folder);
// Forgets the clip and the folder, as in a new application.
void ResetImageSaveStateZP();

// The size choice of a clip of width × height whose full size is normalWidth × normalHeight:
// 0 for the full size, 1 half, 2 a third, 3 a quarter, 4 an eighth (both dimensions divided
// as integers), else 5 (custom).
int32_t ImageSizeChoiceZP(int32_t width, int32_t height, int32_t normalWidth,
                          int32_t normalHeight);

// Gadgets of the save-image dialog.
inline constexpr uint32_t kSaveImageFormat = 100;
inline constexpr uint32_t kSaveImageOptions = 101;
inline constexpr uint32_t kSaveImageSize = 102;
inline constexpr uint32_t kSaveImageWidth = 103;
inline constexpr uint32_t kSaveImageHeight = 104;
inline constexpr uint32_t kSaveImageSizeText = 105;
inline constexpr uint32_t kSaveImageDepth = 106;
inline constexpr uint32_t kSaveImageSourceDepth = 107;
inline constexpr uint32_t kSaveImageFields = 108;  // the first of the three field choices
inline constexpr uint32_t kSaveImageFieldOption = 111;  // the first of the two options
inline constexpr uint32_t kSaveImageOk = 1;
inline constexpr uint32_t kSaveImageCancel = 2;

// What the save-image dialog decides, free of any window. It edits the clip it is given in
// place (the caller keeps a copy to restore on cancel).
class ZPSaveImageDialogModel {
 public:
  // Typed sizes: the fields take 0–32767, a typed size is at least 8.
  static constexpr int32_t kMaxSize = 32767;
  static constexpr int32_t kMinTypedSize = 8;

  // Chooses the format (the clip's when offered, else "BMP", else the first), then settles
  // depth and fields for it.
  explicit ZPSaveImageDialogModel(ZPImageSaveClip& clip);
  ZPSaveImageDialogModel(const ZPSaveImageDialogModel&) = delete;
  ZPSaveImageDialogModel& operator=(const ZPSaveImageDialogModel&) = delete;

  // The formats that write single images: export bit 0x8 set and 0x80 clear, in list order.
  static std::vector<const KWFormatDesc*> ImageFormats();

  const std::vector<const KWFormatDesc*>& GetFormats() const { return formats_; }
  // The index of the clip's format in GetFormats(); -1 when there is none to offer.
  int32_t GetFormatIndex() const;
  void ChooseFormat(int32_t index);
  // Whether the format has options of its own (the options button).
  bool HasFormatOptions() const;

  int32_t GetSizeChoice() const { return clip_.sizeChoice; }
  // A choice 0–5; the size follows the normal size divided, or the custom size.
  void ChooseSize(int32_t choice);
  // The width and height fields, shown for a custom size: clamped to 8–32767.
  void TypeWidth(int32_t width);
  void TypeHeight(int32_t height);
  int32_t GetWidth() const { return clip_.clip.width; }
  int32_t GetHeight() const { return clip_.clip.height; }

  // The depths (bits per channel) the format accepts, in the order 8, 10, 12, 16, 32.
  const std::vector<int32_t>& GetDepths() const { return depths_; }
  // The index of the clip's depth in GetDepths(); -1 when none is offered.
  int32_t GetDepthIndex() const;
  void ChooseDepth(int32_t index);
  // The string id naming a depth (5805–5809), 0 for another.
  static int32_t DepthStringId(int32_t bits);

  // Field choices 0–2; the third needs a format that writes fields.
  bool IsFieldChoiceEnabled(int32_t choice) const;
  int32_t GetFieldChoice() const { return clip_.fieldChoice; }
  void ChooseFieldChoice(int32_t choice);
  bool AreFieldOptionsEnabled() const { return clip_.fieldChoice != 0; }
  int32_t GetFieldOption() const { return clip_.fieldOption; }
  void ChooseFieldOption(int32_t option);

  // Keys: 'o', Return and Enter confirm, 'c' and Escape cancel, none of them with Control or
  // Alt (0x6000).
  enum class KeyAction { kNone, kConfirm, kCancel };
  static KeyAction ActionForKey(int32_t key, uint32_t modifiers);

  const ZPImageSaveClip& GetClip() const { return clip_; }

 private:
  // After a change of format: the depth list, the depth (the first offered when the clip's is
  // not) and the fields (back to the first choice when the third is not offered).
  void SettleForFormat();
  void SetSize(int32_t width, int32_t height);

  ZPImageSaveClip& clip_;
  std::vector<const KWFormatDesc*> formats_;
  std::vector<int32_t> depths_;
};

// Shows the save-image dialog modally for `clip`: 1 on OK with the clip edited, 0 when
// cancelled (the clip as it was) or without a user interface. The modal hook of platform/ui
// stands in for the user in tests.
int32_t RunSaveImageDialogZP(ZPImageSaveClip* clip);

// The whole save of the frame `view` shows: non-zero when a file was written. A cancelled
// dialog or file request writes nothing and leaves the image-save clip as it was; a write that
// fails shows user message 5921 and leaves any file of that name as it was.
int32_t SaveImageZP(ZPView* view);
