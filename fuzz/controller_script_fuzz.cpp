#include <cstddef>
#include <cstdint>
#include <cstring>

#include "channels/controller.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "fuzz/fuzz_entry.h"
#include "platform/kw/files.h"

// Controller scripts come from plug-ins and files the user keeps: any line must either make
// its channel or nothing, without a crash, a leak or undefined behaviour, and whatever was
// made must write out again and read back into a second controller.
VANDREL_FUZZ_TARGET(controller_script) {
  ZPController controller(nullptr, 1, "Fuzz");
  ZPChunkReader reader(reinterpret_cast<const char*>(data), static_cast<int64_t>(size), nullptr);
  if (reader.FindBeginning()) {
    do {
      char word[64] = {};
      if (!reader.NextString(word, sizeof word)) continue;
      controller.ExecuteScriptCommand(word, reader);
    } while (reader.NextLine());
  }
  // A channel of the folder deleted by id, and the gadget of each channel set.
  if (size > 0) controller.DeleteChannel(data[0]);
  for (ZPChannelBase& child : controller.GetRootFolder().GetChannels())
    controller.SetAssociatedUIItem(child, 2);

  static char buffer[1 << 20];
  KWFile* file = OpenFileinMemoryKW(buffer, sizeof buffer, kwFileWrite);
  if (!file) return 0;
  ZPChunkWriter writer(file, 0);
  controller.WriteScript(&writer);
  const int64_t length = SeekFileKW(file, 0, kwSeekCurrent);
  CloseFileKW(file);
  if (length <= 0) return 0;
  ZPController copy(controller, 2);
  ZPChunkReader again(buffer, length, nullptr);
  if (again.FindBeginning()) {
    do {
      char word[64] = {};
      if (again.NextString(word, sizeof word)) copy.ExecuteScriptCommand(word, again);
    } while (again.NextLine());
  }
  return 0;
}
