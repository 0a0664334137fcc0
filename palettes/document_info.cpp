#include "palettes/document_info.h"

#include "palettes/footage_presets.h"

namespace {

ZPDocumentInfoDialogSink* _dialogSink = nullptr;

// The kind without a depth choice always renders 8 bits.
constexpr int32_t kKindWithoutDepth = 4;

}  // namespace

ZPDocumentInfoDialogSink* ZPDocumentInfo::SetDialogSink(ZPDocumentInfoDialogSink* sink) {
  ZPDocumentInfoDialogSink* previous = _dialogSink;
  _dialogSink = sink;
  return previous;
}

int32_t ZPDocumentInfo::AskSettings(uint32_t dialogFlags, const TagItem* /*tags*/) {
  flags &= ~kColorChanged;
  if (bitmapType == 0)
    bitmapType = 1;
  ZPDocumentInfo working(*this);
  ZPFootagePresets().ApplyPreset(&working);
  if (_dialogSink && !_dialogSink->Answer(working, dialogFlags))
    return 0;
  *this = working;
  if (type == kKindWithoutDepth)
    bitmapType = 1;
  return 1;
}
