#pragma once

#include <cstdint>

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
