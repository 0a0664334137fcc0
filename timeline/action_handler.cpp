#include "timeline/action_handler.h"

#include "channels/channel_header.h"
#include "document/fold_entry_list.h"
#include "platform/ui/draw_info.h"

namespace {

// Colour indices 1 .. 6 of selected curves.
constexpr uint32_t kSlotColors[6] = {0xCCCCFF, 0x9999FF, 0xFFCCFF, 0xFF99FF, 0xFF66FF, 0xFFAAAA};
constexpr uint32_t kPenDefaultCurve = 9;

}  // namespace

TLActionHandler::TLActionHandler(Timeline* timeline)
    : timeline_(timeline),
      rowColor_(GetColorKW(kKWPenWindowBackground)),
      alternateRowColor_(ShadeColorKW(rowColor_, 1.1)) {}

TLActionHandler::~TLActionHandler() = default;

uint32_t TLActionHandler::EntryColor(const ZPFoldEntry* row, bool selected, int32_t index) {
  const ChannelHeader* channel = row ? row->GetChannel() : nullptr;
  if (channel == nullptr || channel->value == nullptr)
    return 0;
  if (!selected)
    return GetIndexedColorKW(kKWEnvColorListText);
  uint32_t colour =
      index >= 1 && index <= 6 ? kSlotColors[index - 1] : GetColorKW(kPenDefaultCurve);
  if (channel->IsMultiColor1Enabled())
    colour = 0xFF0000;
  if (channel->IsMultiColor2Enabled())
    colour = 0x00FF00;
  if (channel->IsMultiColor3Enabled())
    colour = 0x0000FF;
  return colour;
}

void TLActionHandler::SetRowColors(uint32_t colour, uint32_t alternate) {
  rowColor_ = colour;
  alternateRowColor_ = alternate;
}
