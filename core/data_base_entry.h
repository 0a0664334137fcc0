#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "core/kw_color.h"
#include "core/parameter_io.h"
#include "platform/kwclass/node_list.h"

// One word of an enumeration or flag table of an integer setting; a table ends with a null
// word.
struct ZPDataBaseWord {
  const char* word;
  uint32_t value;
};

// How an integer setting is written: as a number, as the word of its value, or as one
// True/False line per word of its flag table.
inline constexpr int32_t kZPEntryNumber = 0;
inline constexpr int32_t kZPEntryEnumName = 1;
inline constexpr int32_t kZPEntryFlagNames = 2;

// The storage kinds of settings. A key keeps one kind for the whole run: binding it again with
// another kind would hand out the first slot under a wrong type.
enum class ZPDataBaseKind : int32_t {
  kText,     // char[N], N = 64, 128, 256 or 512
  kInteger,  // 8-, 16- and 32-bit integers and 32-bit enumerations, written "%lu"
  kLong,     // the 32-bit signed long of the file format, written "%ld"
  kDouble,
  kColor,    // KWLONGCOLOR
};

// Integers bound as numbers: every integer type up to 32 bits (bool excluded) and every
// enumeration of 32 bits. An enumeration must have a fixed underlying type, so that every
// 32-bit value read from a file is one of its values.
template <class T>
concept ZPDataBaseIntegerKind =
    (std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 4) ||
    (std::is_enum_v<T> && sizeof(T) == 4 && !std::is_same_v<T, KWLONGCOLOR>);

// What a kind T stores. `long` and `unsigned long` name the 32-bit integers of the file format
// (they are 64 bits wide on this platform): their values are int32_t and uint32_t.
template <class T>
struct ZPDataBaseTraits;

template <size_t N>
  requires(N == 64 || N == 128 || N == 256 || N == 512)
struct ZPDataBaseTraits<char[N]> {
  using Value = char[N];
  using Result = char;
  static constexpr ZPDataBaseKind kKind = ZPDataBaseKind::kText;
};

template <ZPDataBaseIntegerKind T>
struct ZPDataBaseTraits<T> {
  using Value = T;
  using Result = T;
  static constexpr ZPDataBaseKind kKind = ZPDataBaseKind::kInteger;
};

template <>
struct ZPDataBaseTraits<unsigned long> {
  using Value = uint32_t;
  using Result = uint32_t;
  static constexpr ZPDataBaseKind kKind = ZPDataBaseKind::kInteger;
};

template <>
struct ZPDataBaseTraits<long> {
  using Value = int32_t;
  using Result = int32_t;
  static constexpr ZPDataBaseKind kKind = ZPDataBaseKind::kLong;
};

template <>
struct ZPDataBaseTraits<double> {
  using Value = double;
  using Result = double;
  static constexpr ZPDataBaseKind kKind = ZPDataBaseKind::kDouble;
};

template <>
struct ZPDataBaseTraits<KWLONGCOLOR> {
  using Value = KWLONGCOLOR;
  using Result = KWLONGCOLOR;
  static constexpr ZPDataBaseKind kKind = ZPDataBaseKind::kColor;
};

// A setting of a class block: its key and, in the derived entry, its live value. Entries are
// owned by their class block and live until the database is destroyed.
class ZPDataBaseEntry_Base : public KWCMinNode {
 public:
  ZPDataBaseEntry_Base(const char* key, ZPDataBaseKind kind, size_t valueSize);
  ~ZPDataBaseEntry_Base() override;
  ZPDataBaseEntry_Base(const ZPDataBaseEntry_Base&) = delete;
  ZPDataBaseEntry_Base& operator=(const ZPDataBaseEntry_Base&) = delete;

  // Writes the entry's lines; 0 when a write failed.
  virtual int32_t Save(ZPParameterIO* io) = 0;

  const char* GetKey() const { return key_.c_str(); }
  ZPDataBaseKind GetKind() const { return kind_; }
  size_t GetValueSize() const { return valueSize_; }

  static void* operator new(size_t size);
  static void operator delete(void* block);

 private:
  std::string key_;
  ZPDataBaseKind kind_;
  size_t valueSize_;
};

// The rules of the file format for each kind, shared by every instantiation. Integers travel
// as their 32-bit pattern.
namespace zp_data_base {
void LoadInteger(ZPParameterIO* io, const char* key, uint32_t* bits, int32_t mode,
                 const ZPDataBaseWord* names, bool signedLong);
int32_t SaveInteger(ZPParameterIO* io, const char* key, uint32_t bits, int32_t mode,
                    const ZPDataBaseWord* names, bool signedLong);
void LoadColor(ZPParameterIO* io, const char* key, uint32_t* packed);
int32_t SaveColor(ZPParameterIO* io, const char* key, uint32_t packed);
// Copies at most size - 1 characters of `text` (null: none) and terminates.
void CopyText(char* buffer, size_t size, const char* text);
}  // namespace zp_data_base

template <class T>
class ZPDataBaseEntry : public ZPDataBaseEntry_Base {
  using Traits = ZPDataBaseTraits<T>;

 public:
  using Value = typename Traits::Value;
  using Result = typename Traits::Result;
  // What a binding passes as the default: a text for the character kinds, else a value.
  using Default = std::conditional_t<Traits::kKind == ZPDataBaseKind::kText, const char*, Value>;

  static constexpr ZPDataBaseKind kKind = Traits::kKind;

  ZPDataBaseEntry(const char* key, Default initial, int32_t mode, const ZPDataBaseWord* names)
      : ZPDataBaseEntry_Base(key, kKind, sizeof(Value)), mode_(mode), names_(names) {
    if constexpr (kKind == ZPDataBaseKind::kText)
      zp_data_base::CopyText(value_, sizeof(Value), initial);
    else
      value_ = initial;
  }

  // The live value; its address stays valid as long as the database.
  Result* GetValue() {
    if constexpr (kKind == ZPDataBaseKind::kText)
      return value_;
    else
      return &value_;
  }

  // Replaces the default by the value of the key in the reader's file, when it has one that
  // parses.
  void Load(ZPParameterIO* io) {
    if constexpr (kKind == ZPDataBaseKind::kText) {
      io->ReadString(GetKey(), value_, sizeof(Value));
    } else if constexpr (kKind == ZPDataBaseKind::kDouble) {
      io->ReadFloat(GetKey(), &value_);
    } else if constexpr (kKind == ZPDataBaseKind::kColor) {
      uint32_t packed = value_;
      zp_data_base::LoadColor(io, GetKey(), &packed);
      value_ = static_cast<KWLONGCOLOR>(packed);
    } else {
      uint32_t bits = ToBits(value_);
      zp_data_base::LoadInteger(io, GetKey(), &bits, mode_, names_, kKind == ZPDataBaseKind::kLong);
      value_ = FromBits(bits);
    }
  }

  int32_t Save(ZPParameterIO* io) override {
    if constexpr (kKind == ZPDataBaseKind::kText)
      return io->WriteString(GetKey(), value_);
    else if constexpr (kKind == ZPDataBaseKind::kDouble)
      return io->WriteFloat(GetKey(), value_);
    else if constexpr (kKind == ZPDataBaseKind::kColor)
      return zp_data_base::SaveColor(io, GetKey(), value_);
    else
      return zp_data_base::SaveInteger(io, GetKey(), ToBits(value_), mode_, names_,
                                       kKind == ZPDataBaseKind::kLong);
  }

  int32_t GetMode() const { return mode_; }
  const ZPDataBaseWord* GetNames() const { return names_; }

 private:
  // Conversions between the value and its 32-bit pattern; both are defined for every value
  // (wrapping to and from unsigned is modular). Integer kinds only.
  template <class V>
  static uint32_t ToBits(V value) {
    if constexpr (std::is_enum_v<V>)
      return static_cast<uint32_t>(static_cast<std::underlying_type_t<V>>(value));
    else
      return static_cast<uint32_t>(value);
  }
  static auto FromBits(uint32_t bits) {
    if constexpr (std::is_enum_v<Value>)
      return static_cast<Value>(static_cast<std::underlying_type_t<Value>>(bits));
    else
      return static_cast<Value>(bits);
  }

  Value value_;
  int32_t mode_;
  const ZPDataBaseWord* names_;
};
