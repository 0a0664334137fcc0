#include <cstddef>
#include <cstdint>

#include "document/chunk_writer.h"
#include "document/output_info.h"
#include "document/render_presets.h"
#include "document/render_process.h"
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

// Preset files are edited by hand and copied between machines: any bytes must read into a
// list without a crash, a leak or undefined behaviour, and whatever was read must write out
// again. The list is one in memory: nothing touches the user's preset file.
VANDREL_FUZZ_TARGET(render_preset) {
  // Never destroyed: a descriptor going away at exit would reach the class-wide preset list.
  static ZPDefRenderProcessDesc* desc = new ZPDefRenderProcessDesc();
  ZPRenderProcessDesc::RenderPresets presets(*desc, nullptr);
  presets.ReadPresetText(reinterpret_cast<const char*>(data), static_cast<int64_t>(size));
  presets.FlagDefaultPreset(presets.FindDefaultPreset());
  static char buffer[1 << 20];
  KWFile* file = OpenFileinMemoryKW(buffer, sizeof buffer, kwFileWrite);
  if (!file) return 0;
  ZPChunkWriter writer(file, 0);
  for (int32_t i = 0; i < presets.GetCount(); ++i) presets.GetPreset(i)->WriteAsPreset(writer);
  CloseFileKW(file);
  return 0;
}
