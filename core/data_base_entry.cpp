/*
 * Holds the parts of a setting entry that do not depend on its type: key and memory, and the text
 * rules for integers, colours and character buffers. The ZPDataBaseEntry template turns its value
 * into a 32-bit pattern and calls the Load and Save functions here, which go through
 * ZPParameterIO. A load that finds nothing usable leaves the pattern it was given, which is how
 * defaults survive.
 */
#include "core/data_base_entry.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/kw/memory.h"
#include "platform/kw/number_text.h"
#include "platform/kwclass/assert_fail.h"

// The "" stands in for null because a std::string cannot be built from null, and the initializers
// run before the assertion in the body.
ZPDataBaseEntry_Base::ZPDataBaseEntry_Base(const char* key, ZPDataBaseKind kind,
                                           size_t valueSize)
    : key_(key != nullptr ? key : ""), kind_(kind), valueSize_(valueSize) {
  KW_ASSERT_MSG(key != nullptr, "a setting needs a key");
}

ZPDataBaseEntry_Base::~ZPDataBaseEntry_Base() = default;

void* ZPDataBaseEntry_Base::operator new(size_t size) {
  void* block = AllocMemKW(size, kwMemClear);
  if (block == nullptr)
    throw std::bad_alloc();
  return block;
}

void ZPDataBaseEntry_Base::operator delete(void* block) { FreeMemKW(block); }

namespace zp_data_base {

namespace {

// A word mode without a table falls back to numbers. Loading and saving both ask here, so they
// agree on the form.
bool HasWords(int32_t mode, const ZPDataBaseWord* names) {
  return mode != kZPEntryNumber && names != nullptr;
}

void LoadNumber(ZPParameterIO* io, const char* key, uint32_t* bits, bool signedLong) {
  if (!signedLong) {
    io->ReadULONG(key, bits);
    return;
  }
  // The signed reader needs an int32_t of its own; the pattern is replaced only when the read
  // succeeds.
  int32_t value = static_cast<int32_t>(*bits);
  if (io->ReadLONG(key, &value))
    *bits = static_cast<uint32_t>(value);
}

// The word of the value, or the number when no word has it.
void LoadEnumName(ZPParameterIO* io, const char* key, uint32_t* bits,
                  const ZPDataBaseWord* names) {
  const char* text = io->FindToken(key);
  if (text == nullptr)
    return;
  for (const ZPDataBaseWord* name = names; name->word != nullptr; ++name) {
    if (std::strcmp(name->word, text) == 0) {
      *bits = name->value;
      return;
    }
  }
  // Reads back the plain number that SaveInteger writes for a value without a word.
  ReadSettingUnsigned(text, *bits);
}

int32_t SaveNumber(ZPParameterIO* io, const char* key, uint32_t bits, bool signedLong) {
  // The same pattern gives different text: 0xFFFFFFFF is -1 as signed and 4294967295 as unsigned.
  return signedLong ? io->WriteLONG(key, static_cast<int32_t>(bits)) : io->WriteULONG(key, bits);
}

}  // namespace

void LoadInteger(ZPParameterIO* io, const char* key, uint32_t* bits, int32_t mode,
                 const ZPDataBaseWord* names, bool signedLong) {
  if (!HasWords(mode, names)) {
    LoadNumber(io, key, bits, signedLong);
    return;
  }
  if (mode == kZPEntryEnumName) {
    LoadEnumName(io, key, bits, names);
    return;
  }
  // Each word is a key of its own here, and `key` is not used.
  for (const ZPDataBaseWord* name = names; name->word != nullptr; ++name)
    io->ReadFlag(name->word, bits, name->value);
}

int32_t SaveInteger(ZPParameterIO* io, const char* key, uint32_t bits, int32_t mode,
                    const ZPDataBaseWord* names, bool signedLong) {
  if (!HasWords(mode, names))
    return SaveNumber(io, key, bits, signedLong);
  if (mode == kZPEntryEnumName) {
    for (const ZPDataBaseWord* name = names; name->word != nullptr; ++name) {
      // When two words share a value, the first in the table is written.
      if (name->value == bits)
        return io->WriteString(key, name->word);
    }
    return SaveNumber(io, key, bits, signedLong);
  }
  int32_t written = 1;
  for (const ZPDataBaseWord* name = names; name->word != nullptr; ++name) {
    if (!io->WriteFlag(name->word, bits, name->value))
      written = 0;
  }
  return written;
}

void LoadColor(ZPParameterIO* io, const char* key, uint32_t* packed) {
  KWFloatRGB color;
  // The current colour is unpacked first, red in bits 16 to 23, so that ReadColor starts from the
  // default.
  color.red = static_cast<double>((*packed >> 16) & 0xFFu) / 255.0;
  color.green = static_cast<double>((*packed >> 8) & 0xFFu) / 255.0;
  color.blue = static_cast<double>(*packed & 0xFFu) / 255.0;
  if (!io->ReadColor(key, &color))
    return;
  // ReadColor keeps every component in [0, 1], so each byte is 0..255.
  auto pack = [](double fraction) {
    // Adding 0.5 rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128. Plain truncation could
    // lose one step on a saved colour.
    return static_cast<uint32_t>(std::trunc(fraction * 255.0 + 0.5));
  };
  *packed = pack(color.red) << 16 | pack(color.green) << 8 | pack(color.blue);
}

int32_t SaveColor(ZPParameterIO* io, const char* key, uint32_t packed) {
  KWFloatRGB color;
  color.red = static_cast<double>((packed >> 16) & 0xFFu) / 255.0;
  color.green = static_cast<double>((packed >> 8) & 0xFFu) / 255.0;
  color.blue = static_cast<double>(packed & 0xFFu) / 255.0;
  return io->WriteColor(key, &color);
}

void CopyText(char* buffer, size_t size, const char* text) {
  // size must be at least 1, since size - 1 is unsigned and would wrap. A text of 70 characters in
  // a char[64] keeps 63.
  const size_t length = text != nullptr ? std::min(std::strlen(text), size - 1) : 0;
  if (length > 0)
    std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

}  // namespace zp_data_base
