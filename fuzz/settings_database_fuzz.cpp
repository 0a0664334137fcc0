#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/data_base.h"
#include "platform/ui/palette.h"
#include "fuzz/fuzz_entry.h"

namespace {

const ZPDataBaseWord kWords[] = {{"SaveWindowPos", 0x1}, {"AutoSave", 0x20}, {"Loop", 1},
                                 {"Once", 0},            {nullptr, 0}};

// Binds one key of every kind and mode in the block of (owner, id).
void BindAll(ZPDataBase& dataBase, uint32_t owner, const ZPClassID& id) {
  dataBase.FindOrAddEntry<char[512]>(owner, &id, "Fuzz", "Text512", "");
  dataBase.FindOrAddEntry<char[256]>(owner, &id, "Fuzz", "Text256", "d");
  dataBase.FindOrAddEntry<char[128]>(owner, &id, "Fuzz", "Text128", "d");
  dataBase.FindOrAddEntry<char[64]>(owner, &id, "Fuzz", "Text64", "d");
  dataBase.FindOrAddEntry<unsigned long>(owner, &id, "Fuzz", "Flags", 27, kZPEntryFlagNames,
                                         kWords);
  dataBase.FindOrAddEntry<int>(owner, &id, "Fuzz", "Mode", 1, kZPEntryEnumName, kWords);
  dataBase.FindOrAddEntry<int>(owner, &id, "Fuzz", "Int", -1);
  dataBase.FindOrAddEntry<long>(owner, &id, "Fuzz", "Long", -1, kZPEntryEnumName, kWords);
  dataBase.FindOrAddEntry<long>(owner, &id, "Fuzz", "Long0", 5);
  dataBase.FindOrAddEntry<short>(owner, &id, "Fuzz", "Short", 1);
  dataBase.FindOrAddEntry<unsigned short>(owner, &id, "Fuzz", "UShort", 1, kZPEntryFlagNames,
                                          kWords);
  dataBase.FindOrAddEntry<signed char>(owner, &id, "Fuzz", "Byte", 1);
  dataBase.FindOrAddEntry<unsigned char>(owner, &id, "Fuzz", "UByte", 1, kZPEntryEnumName,
                                         kWords);
  dataBase.FindOrAddEntry<double>(owner, &id, "Fuzz", "Gain", 0.5);
  dataBase.FindOrAddEntry<KWLONGCOLOR>(owner, &id, "Fuzz", "Tint", KWLONGCOLOR(0xD2D2D2));
}

}  // namespace

// The settings file is hand-editable text that any program may have damaged: any bytes must
// read, bind and save without a crash.
VANDREL_FUZZ_TARGET(settings_database) {
  ZPDataBase dataBase(0);
  dataBase.ReadText(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<uint32_t, ZPClassID>> blocks;
  for (KWCMinNode* node = dataBase.GetClasses().GetHead(); node != nullptr;
       node = node->GetNext()) {
    auto* block = static_cast<ZPDataBaseClassEntry*>(node);
    blocks.emplace_back(block->GetOwner(), block->GetClassID());
  }
  for (const auto& [owner, id] : blocks)
    BindAll(dataBase, owner, id);
  // Every other block is left unbound, so both ways of saving a block run.
  std::vector<char> out(size * 2 + 64 * 1024);
  KWFile* file = OpenFileinMemoryKW(out.data(), out.size(), kwFileWrite);
  dataBase.WriteContent(file);
  CloseFileKW(file);
  // The window positions it kept go through the platform's table and back.
  LoadWindowPrefsKW(dataBase.GetWindowPositions());
  SaveWindowPositionsKW();
  FreeWindowPrefsKW();
  return 0;
}
