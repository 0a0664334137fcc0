/*
 * Saves, copies and searches the schematic data attached to a channel. Each entry is framed by two
 * plug-in selection lines, with its own Save() output between them. The list owns its entries and
 * links them through their node base, so an entry can be in just one list at a time.
 */
#include "channels/schematic_chan_data.h"

#include <new>

#include "document/chunk_writer.h"
#include "document/token_command.h"

namespace {

// The schematic view plug-in's class id, which the view manager recognises too.
constexpr uint32_t kSchematicViewA = 0x781833FAu;
constexpr uint32_t kSchematicViewB = 0x5D223A2Fu;

int32_t WriteSetCurrentPlugin(ZPChunkWriter& writer, uint32_t a, uint32_t b) {
  return writer.StartChunk(GetHostCommandsZP(), kTokSetCurrentPlugin) && writer.WriteLongHex(a) &&
         writer.WriteLongHex(b) && writer.EndChunk();
}

// The cast holds because AddChanData() is the only way into the list.
ZPSchematicChanData* EntryOf(KWCMinNode* node) { return static_cast<ZPSchematicChanData*>(node); }

}  // namespace

int32_t ZPSchematicChanData::MainSave(ZPChunkWriter* writer) {
  if (!writer) return 0;
  int32_t ok = WriteSetCurrentPlugin(*writer, kSchematicViewA, kSchematicViewB);
  // Save() stands left of && so that it runs even when the opening line failed.
  ok = Save(writer) && ok;
  // The closing line goes out even after a failure, so what follows is not read as the
  // plug-in's.
  ok = WriteSetCurrentPlugin(*writer, 0, 0) && ok;
  return ok ? 1 : 0;
}

ZPSchematicChanDataList::~ZPSchematicChanDataList() {
  while (KWCMinNode* node = list_.RemHead()) delete EntryOf(node);
}

void ZPSchematicChanDataList::AddChanData(ZPSchematicChanData* data) {
  if (data) list_.AddTail(data);
}

ZPSchematicChanData* ZPSchematicChanDataList::FindData(const ZPClassID& id) const {
  for (KWCMinNode* n = list_.GetHead(); n; n = n->GetNext()) {
    if (EntryOf(n)->ClassID() == id) return EntryOf(n);
  }
  return nullptr;
}

ZPSchematicChanDataList* ZPSchematicChanDataList::Clone() const {
  auto* copy = new (std::nothrow) ZPSchematicChanDataList();
  if (!copy) return nullptr;
  // A failed clone arrives as null, which AddChanData() ignores.
  for (KWCMinNode* n = list_.GetHead(); n; n = n->GetNext()) copy->AddChanData(EntryOf(n)->Clone());
  return copy;
}

int32_t ZPSchematicChanDataList::MainSave(ZPChunkWriter* writer) {
  // One entry's failure does not stop the rest; an empty list returns 1.
  int32_t ok = 1;
  for (KWCMinNode* n = list_.GetHead(); n; n = n->GetNext())
    ok = EntryOf(n)->MainSave(writer) && ok;
  return ok;
}
