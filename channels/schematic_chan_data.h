#pragma once

#include <cstdint>

#include "core/class_id.h"
#include "platform/kwclass/node_list.h"

class ZPChunkReader;
class ZPChunkWriter;

// Data a schematic view hangs on a channel or on output settings. The view plug-in derives its
// kinds from it; they save themselves inside the view plug-in's section of a script.
class ZPSchematicChanData : public ZPClassInfo, public KWCMinNode {
 public:
  ZPSchematicChanData() = default;
  ZPSchematicChanData(const ZPSchematicChanData&) = delete;
  ZPSchematicChanData& operator=(const ZPSchematicChanData&) = delete;
  ~ZPSchematicChanData() override = default;

  ZPClassID ClassID() const override { return ZPClassID(0x53D633F2u, 0x789A56D9u); }
  uint32_t SuperClassID() const override { return 0; }
  const char* ClassName() const override { return "ZPSchematicChanData"; }

  // A copy for a cloned channel; null when it cannot be made.
  virtual ZPSchematicChanData* Clone() const = 0;
  virtual void ExecuteCommand(uint32_t /*token*/, ZPChunkReader* /*reader*/) {}
  virtual uint32_t StringToToken(const char* /*word*/) { return 0; }
  // The data's own lines; the base writes none.
  virtual int32_t Save(ZPChunkWriter* /*writer*/) { return 1; }

  // "SetCurrentPlugin" with the schematic view's class id, the data's own lines, then
  // "SetCurrentPlugin" 0 0. Non-zero when every line was written.
  int32_t MainSave(ZPChunkWriter* writer);
};

// The schematic data of one channel (or output settings), owned, in the order added.
class ZPSchematicChanDataList {
 public:
  ZPSchematicChanDataList() = default;
  ZPSchematicChanDataList(const ZPSchematicChanDataList&) = delete;
  ZPSchematicChanDataList& operator=(const ZPSchematicChanDataList&) = delete;
  // Deletes every entry.
  virtual ~ZPSchematicChanDataList();

  // Takes `data` over and appends it; null is ignored.
  void AddChanData(ZPSchematicChanData* data);
  // The first entry of that class, or null.
  ZPSchematicChanData* FindData(const ZPClassID& id) const;
  // A new list with a clone of each entry in order (entries that cannot be cloned are left
  // out); null when the list cannot be allocated.
  ZPSchematicChanDataList* Clone() const;
  // Each entry in its own frame, in order; an empty list writes nothing.
  int32_t MainSave(ZPChunkWriter* writer);
  const KWCList& GetList() const { return list_; }

 private:
  KWCList list_;
};
