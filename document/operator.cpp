#include "document/operator.h"

#include "channels/channel_header.h"
#include "core/host_app.h"
#include "document/operator_manager.h"

ZPOperator::~ZPOperator() {
  if (ZPOperatorManager* manager = Host ? Host->GetOperatorManager() : nullptr)
    manager->RemoveOperator(this);
}

int32_t ZPOperator::GetTrimInfo(ChannelHeader*, TrimInfo*) { return 0; }

void ZPOperator::SetTrimInfo(ChannelHeader*, TrimInfo*) {}

void ZPOperator::ChannelEntrySelected(ChannelHeader*, uint32_t) {}

int32_t ZPOperator::CanInsertKeyframe(ChannelHeader*, int32_t) { return 1; }

void ZPOperator::InsertedKeyframe(ChannelHeader*, int32_t) {}

int32_t ZPOperator::QueryFirstKeyframe(ChannelHeader*) { return 0; }

void ZPOperator::ChannelChanged(ChannelHeader*, int32_t) {}

int32_t ZPOperator::MainSave(ZPChunkWriter*) { return 1; }

int32_t ZPOperator::GetOutputMetrics(double, double, const ZPGlobalOptions&, ZPOutputMetrics&) {
  return 0;
}

void ZPOperator::SetName(ChannelHeader* channel, const char* name) {
  if (channel) channel->SetName(name);
}

void ZPOperator::Damage() {
  if (Host) Host->DirtyWorkspace();
}
