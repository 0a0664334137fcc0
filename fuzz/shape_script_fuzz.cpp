#include <cstddef>
#include <cstdint>
#include <string>

#include "channels/polygon_channel.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/token_command.h"
#include "fuzz/fuzz_entry.h"
#include "platform/kw/files.h"

#ifdef VANDREL_LIBFUZZER
// Each input frees what it allocated before the next starts, and the default 256 MB quarantine
// grew the process by its frees until it was full (about 250 to 580 MB in two minutes) while
// the allocator handed out fresh pages; 16 MB still holds the frees of the last inputs, and
// every use-after-free within an input is caught. ASAN_OPTIONS still overrides it.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16:allocator_release_to_os_interval_ms=-1";
}
#endif

// Shape chunks come from workspace files: any text must make a shape or part of one without a
// crash, a leak or undefined behaviour. The first line is the polygon's chunk; every further
// line gives one vertex its position and handles (six numbers, any of them huge or not finite),
// so the geometry under the saved, reloaded shape is arbitrary too.
VANDREL_FUZZ_TARGET(shape_script) {
  static const ZPTokenCommand kCommands[] = {{"Polygon", 1}, {nullptr, 0}};
  ZPChannelFolder root(nullptr, "root", 1);
  auto* shape = new ZPChannelPolygon(&root, "Fuzz", 0u);
  shape->SetDynamicAllocation(1);
  ZPChunkReader reader(reinterpret_cast<const char*>(data), static_cast<int64_t>(size), nullptr);
  if (reader.FindBeginning()) {
    std::string word;
    if (reader.NextString(word)) shape->ExecuteCommand(&reader);
    int32_t i = 0;
    while (reader.NextLine() && i < shape->GetVertexCount()) {
      double v[6] = {};
      for (double& number : v) reader.NextDouble(&number);
      RZDynamicVertex* vertex = shape->GetVertex(i++);
      vertex->KeyPosition(0, v[0], v[1]);
      vertex->KeyTangents(0, v[2], v[3], v[4], v[5]);
    }
  }

  static char buffer[1 << 20];
  KWFile* file = OpenFileinMemoryKW(buffer, sizeof buffer, kwFileWrite);
  if (!file) return 0;
  ZPChunkWriter writer(file, 0);
  shape->SaveScript(&writer, kCommands, 1);
  const int64_t length = SeekFileKW(file, 0, kwSeekCurrent);
  CloseFileKW(file);
  auto* copy = new ZPChannelPolygon(&root, "Copy", 0u);
  copy->SetDynamicAllocation(1);
  ZPChunkReader again(buffer, length, nullptr);
  if (length > 0 && again.FindBeginning()) {
    std::string word;
    if (again.NextString(word)) copy->ExecuteCommand(&again);
  }

  KWRectT<double> rect;
  shape->GetBoundingRect(rect, 0);
  copy->GetBoundingRect(rect, 0);
  RZStaticPolygon form(*shape, 0);
  RZStaticPolygon flat(form);
  flat.Flatten(0.05);
  double x = 0, y = 0, position = 0;
  shape->GetVertexPosition(0, 0, x, y);
  shape->HitTestOutline(0, x + 1, y + 1, position);
  if (shape->GetVertexCount() > 1) shape->InsertVertex(0, x, y, position, 0);
  return 0;
}
