#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/parameter_io.h"
#include "fuzz/fuzz_entry.h"
#include "platform/kw/memory.h"

namespace {

void ReadEverything(ZPParameterIO& io) {
  char text[64];
  int32_t flag = 0;
  uint32_t bits = 0;
  int32_t signedValue = 0;
  uint32_t unsignedValue = 0;
  double number = 0;
  KWFloatRGB color;
  const char* const names[] = {"Low", "High", nullptr};
  io.FindToken("Key");
  io.ReadString("Text", text, sizeof text);
  io.ReadBOOL("Bool", &flag);
  io.ReadFlag("Flag", &bits, 0x5);
  io.ReadLONG("Long", &signedValue);
  io.ReadULONG("ULong", &unsignedValue);
  io.ReadFloat("Float", &number);
  io.ReadColor("Color", &color);
  io.ReadEnum("Enum", names, -1);
  uint32_t count = 0;
  FreeMemKW(io.ReadArray("Array", &count));
}

}  // namespace

// Parameter files come from plug-ins and users: any bytes must scan without a crash, in the
// top level and in a section.
VANDREL_FUZZ_TARGET(parameter_io) {
  std::vector<uint8_t> bytes(data, data + size);
  KWFile* file = OpenFileinMemoryKW(bytes.data(), bytes.size(), kwFileRead);
  if (file == nullptr)
    return 0;
  ZPParameterIO io(file, 0);
  ReadEverything(io);
  io.Push("Section");
  io.Push("Inner");
  ReadEverything(io);
  io.Pop(nullptr);
  CloseFileKW(file);
  return 0;
}
