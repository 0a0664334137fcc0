/*
 * Creates, prints and reads 16-byte identifiers. Construction fills the bytes with random words
 * and then stamps the version and variant bits over them. Printing and parsing both ask DashAfter
 * where the dashes go, so the two forms cannot drift apart. Parsing collects into a local array
 * and assigns the result only after the whole text has been accepted.
 */
#include "platform/kwclass/guid.h"

#include <random>

#include "platform/kw/ascii.h"

namespace {

// Byte offsets after which the text form has a dash.
constexpr bool DashAfter(size_t byte) { return byte == 3 || byte == 5 || byte == 7 || byte == 9; }

// Answers 0 to 15, or -1 for anything that is not a hex digit; 'b' gives 1 + 10 = 11.
int HexValue(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (kw::IsDigitASCII(u)) return c - '0';
  if (u >= 'a' && u <= 'f') return c - 'a' + 10;
  if (u >= 'A' && u <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

KWCGUID::KWCGUID() {
  thread_local std::random_device device;
  for (size_t i = 0; i < bytes_.size(); i += 4) {
    const uint32_t word = device();
    for (size_t k = 0; k < 4; ++k) bytes_[i + k] = static_cast<uint8_t>(word >> (8 * k));
  }
  // The low half stays random and the high half becomes 4: 0xAB turns into 0x4B.
  bytes_[6] = static_cast<uint8_t>((bytes_[6] & 0x0F) | 0x40);
  // Only the top two bits are fixed, to binary 10: 0xFF turns into 0xBF.
  bytes_[8] = static_cast<uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

KWCGUID KWCGUID::Nil() { return KWCGUID(Bytes{}); }

bool KWCGUID::IsNil() const { return bytes_ == Bytes{}; }

std::string KWCGUID::ToString() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // 32 digits, 4 dashes and 2 braces.
  text.reserve(38);
  text += '{';
  for (size_t i = 0; i < bytes_.size(); ++i) {
    text += kDigits[bytes_[i] >> 4];
    text += kDigits[bytes_[i] & 0x0F];
    if (DashAfter(i)) text += '-';
  }
  text += '}';
  return text;
}

bool KWCGUID::Parse(std::string_view text, KWCGUID& out) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return false;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return false;

  // The 36 characters are exactly 32 digits and 4 dashes, so `at` stays in range through the last
  // byte.
  Bytes bytes{};
  size_t at = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexValue(text[at]);
    const int low = HexValue(text[at + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
    at += 2;
    if (DashAfter(i)) {
      if (text[at] != '-') return false;
      ++at;
    }
  }
  out = KWCGUID(bytes);
  return true;
}
