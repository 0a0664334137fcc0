#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_entry.h"
#include "platform/kw/strings.h"

// The locale string tables are plain text that users edit by hand: any bytes must parse
// without a crash, and whatever was taken must be readable back.
VANDREL_FUZZ_TARGET(string_table) {
  ParseStringTableKW(reinterpret_cast<const char*>(data), size, "fuzz");
  for (int32_t id = -2; id < 8; ++id) {
    if (const char* text = GetStringKW(id)) {
      volatile char first = text[0];
      (void)first;
    }
  }
  ClearStringTablesKW();
  return 0;
}
