#include "channels/channel_list_builder.h"

#include <algorithm>

#include "core/descriptor.h"

KWSTLList<ZPChannelListBuilder::Section*> ZPChannelListBuilder::_sectionList;

ZPChannelListBuilder::ZPChannelListBuilder(ZPFoldEntryList& tree) : tree_(tree) {}

ZPChannelListBuilder::~ZPChannelListBuilder() = default;

void ZPChannelListBuilder::OnFoundDescriptor(ZPDescriptor* desc) {
  if (desc && (desc->GetFlags() & kDescWorkspaceSection))
    desc->RegisterWorkspaceSection(*this);
}

int32_t ZPChannelListBuilder::RegisterFoldEntrySection(Section* section,
                                                       Section::Priority priority) {
  if (!section)
    return 0;
  section->SetPriority(priority);
  auto at = std::find_if(_sectionList.begin(), _sectionList.end(),
                         [priority](const Section* s) { return s->GetPriority() >= priority; });
  _sectionList.insert(at, section);
  return 1;
}

void ZPChannelListBuilder::UnregisterFoldEntrySection(Section* section) {
  _sectionList.remove(section);
}

void ZPChannelListBuilder::UnregisterAllSections() {
  for (Section* section : _sectionList)
    delete section;
  _sectionList.clear();
}
