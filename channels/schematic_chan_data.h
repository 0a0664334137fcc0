#pragma once

// The schematic view's data of a channel. The channel header owns it.
class ZPSchematicChanDataList {
 public:
  ZPSchematicChanDataList() = default;
  ZPSchematicChanDataList(const ZPSchematicChanDataList&) = delete;
  ZPSchematicChanDataList& operator=(const ZPSchematicChanDataList&) = delete;
  virtual ~ZPSchematicChanDataList() = default;
};
