#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "channels/channel_base.h"
#include "channels/channel_header.h"
#include "channels/schematic_chan_data.h"
#include "core/class_id.h"
#include "core/descriptor.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/script_interface.h"
#include "document/script_manager.h"

// Channel attachments and schematic data for workspace files: each holds one number, so a
// file that loses or changes them shows.

class NumberAttachment : public ZPChannelBase::Attachment {
 public:
  int32_t ReadScript(ZPChunkReader& reader) override { return reader.NextLong(&value); }
  int32_t WriteScript(ZPChunkWriter& writer) const override { return writer.WriteLong(value); }
  int32_t NeedToSave() const override { return 1; }
  int32_t value = 0;
};

class NumberAttachmentDesc : public ZPChannelBase::AttachmentDesc {
 public:
  static constexpr ZPClassID kID{0xa77ac400u, 0x0000f022u};
  ZPClassID ClassID() const override { return kID; }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "NumberAttachment"; }
  ZPChannelBase::Attachment* CreateAttachment() override {
    return new (std::nothrow) NumberAttachment();
  }
};

// Schematic data written as "SchematicNote <number>" inside the schematic view's frame.
class NoteSchematicData : public ZPSchematicChanData {
 public:
  explicit NoteSchematicData(int32_t note) : note(note) {}
  ZPClassID ClassID() const override { return ZPClassID(0x5c4e0001u, 0x0000da7au); }
  ZPSchematicChanData* Clone() const override { return new (std::nothrow) NoteSchematicData(note); }
  int32_t Save(ZPChunkWriter* writer) override {
    return writer->StartChunk("SchematicNote") && writer->WriteLong(note) && writer->EndChunk();
  }
  int32_t note;
};

// The schematic view's section, as far as scripts need it: "SchematicNote" hangs the data on
// the script manager's current channel. It saves nothing of its own.
class SchematicSection : public ZPClassInfo, public ZPScriptInterface {
 public:
  SchematicSection()
      : ZPScriptInterface(static_cast<const ZPClassInfo*>(this), 1, kSectionPerObject) {
    RegisterCommand("SchematicNote", this, &SchematicSection::Note);
  }
  ~SchematicSection() override { UnregisterAllCommands(); }

  ZPClassID ClassID() const override { return ZPClassID(0x781833FAu, 0x5D223A2Fu); }
  uint32_t SuperClassID() const override { return kSuperClassGeneral; }
  const char* ClassName() const override { return "SchematicSection"; }
  int32_t WriteScript(ZPChunkWriter*) override { return 1; }

  int32_t Note(ZPChunkReader& reader) {
    int32_t note = 0;
    if (!reader.NextLong(&note)) return 0;
    ZPScriptManager* scripts = ZPScriptManager::GetManager();
    ChannelHeader* channel = scripts ? scripts->GetCurrentChannel() : nullptr;
    if (!channel) return 1;
    if (!channel->schematicData) channel->schematicData.reset(new ZPSchematicChanDataList());
    channel->schematicData->AddChanData(new NoteSchematicData(note));
    return 1;
  }
};
