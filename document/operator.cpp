#include "document/operator.h"

int32_t ZPOperator::GetTrimInfo(ChannelHeader*, TrimInfo*) { return 0; }

void ZPOperator::SetTrimInfo(ChannelHeader*, TrimInfo*) {}

void ZPOperator::ChannelEntrySelected(ChannelHeader*, uint32_t) {}
