/*
 * Pins how the legacy chunk format is read and how its primitives are written. Bytes builds chunks
 * by hand, ChunkFile hands them to ReadChannel or ReadChannelHeading, and the tests then look at
 * the channels, the current channel and the file position. Most damaged or unresolved chunks are
 * followed by a good one, since a reader that loses its place would fail on that next chunk.
 * Packed numbers are written and read under a locale with a decimal comma, because their text form
 * must not follow the locale.
 */
#include "channels/legacy_channel_reader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "channels/channel.h"
#include "channels/channel_engine.h"
#include "channels/channel_folder.h"
#include "platform/kw/files.h"
#include "tests/channels/channel_tree.h"

namespace {

// ---- Hand-made bytes ----

// Chunk bytes built by hand, so that the byte order of every field is pinned here rather than
// taken from the code under test: longs little-endian, the trim block big-endian.
class Bytes {
 public:
  Bytes& Long(int32_t value) {
    // Shifting the unsigned copy keeps negative numbers well defined: -2 becomes FE FF FF FF.
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<uint8_t>(bits >> shift));
    return *this;
  }
  Bytes& BigLong(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<uint8_t>(bits >> shift));
    return *this;
  }
  Bytes& Str(std::string_view text) {
    data.insert(data.end(), text.begin(), text.end());
    data.push_back(0);
    return *this;
  }
  Bytes& Raw(std::initializer_list<uint8_t> bytes) {
    data.insert(data.end(), bytes);
    return *this;
  }
  Bytes& Fill(size_t count, uint8_t byte) {
    data.insert(data.end(), count, byte);
    return *this;
  }
  Bytes& Add(const Bytes& more) {
    data.insert(data.end(), more.data.begin(), more.data.end());
    return *this;
  }
  size_t Size() const { return data.size(); }

  std::vector<uint8_t> data;
};

// A chunk: the body's length, the body, a pad byte after an odd body.
Bytes Chunk(const Bytes& body) {
  Bytes chunk;
  chunk.Long(static_cast<int32_t>(body.Size())).Add(body);
  // The pad is not part of the length written above, so a reader has to work out from an odd
  // length that one more byte follows.
  if (body.Size() % 2) chunk.Raw({0xEE});
  return chunk;
}

// A sub-chunk after a key body: token, length, records, pad.
Bytes SubChunk(const Bytes& records) {
  Bytes chunk;
  // Tangent and interpolation records are both wrapped in this same token. What tells them apart
  // is the flags in the key body, 0x20 for tangents and 0x40 for interpolation kinds, with the
  // tangents first when both are announced.
  chunk.Raw({'T', 'A', 'N', 'G'}).Long(static_cast<int32_t>(records.Size())).Add(records);
  if (records.Size() % 2) chunk.Raw({0xEE});
  return chunk;
}

// Packed numbers used by the fixtures.
const std::initializer_list<uint8_t> kOne = {0x1A};
const std::initializer_list<uint8_t> kTwo = {0x2A};
const std::initializer_list<uint8_t> kThree = {0x3A};
const std::initializer_list<uint8_t> kFive = {0x5A};
const std::initializer_list<uint8_t> kSeven = {0x7A};
// A negative number starts with the nibble D, E stands for the decimal point and A is the end
// mark. The mark is repeated where a nibble is left over, so that the number ends on a whole byte:
// -1.5 is D1 E5 AA.
const std::initializer_list<uint8_t> kMinusTwo = {0xD2, 0xAA};
const std::initializer_list<uint8_t> kMinusOne = {0xD1, 0xAA};
const std::initializer_list<uint8_t> kHalf = {0x0E, 0x5A};
const std::initializer_list<uint8_t> kOneAndHalf = {0x1E, 0x5A};
const std::initializer_list<uint8_t> kMinusOneAndHalf = {0xD1, 0xE5, 0xAA};
const std::initializer_list<uint8_t> kTwoAndHalf = {0x2E, 0x5A};

// A file over a copy of the bytes, read chunk after chunk.
class ChunkFile {
 public:
  explicit ChunkFile(const Bytes& bytes) : bytes_(bytes.data) {
    // The file works on the memory of bytes_, so that vector must stay alive and unmoved until the
    // file is closed. This is why the class cannot be copied.
    file_ = OpenFileinMemoryKW(bytes_.data(), bytes_.size(), kwFileRead);
  }
  ChunkFile(const ChunkFile&) = delete;
  ChunkFile& operator=(const ChunkFile&) = delete;
  ~ChunkFile() { CloseFileKW(file_); }

  // Reads the length field first, as the caller of ReadChannel must, and passes the body's length
  // on. Repeated calls walk through the file chunk by chunk, each starting where the last one
  // stopped.
  ChannelHeader* Keys(ChannelHeader** current, ChannelHeader* root,
                      ChannelLookupFunc lookup = nullptr) {
    int32_t length = 0;
    EXPECT_EQ(ReadLong(file_, &length), 4);
    return ReadChannel(file_, length, current, nullptr, root, lookup);
  }
  ChannelHeader* Heading(ChannelHeader** current, ChannelHeader* root,
                         ChannelLookupFunc lookup = nullptr) {
    int32_t length = 0;
    EXPECT_EQ(ReadLong(file_, &length), 4);
    return ReadChannelHeading(file_, length, current, nullptr, root, lookup);
  }
  int64_t Position() const { return SeekFileKW(file_, 0, kwSeekCurrent); }
  int64_t Size() const { return static_cast<int64_t>(bytes_.size()); }
  KWFile* File() const { return file_; }

 private:
  std::vector<uint8_t> bytes_;
  KWFile* file_;
};

// A file over a buffer to write into.
class LegacyWriteFile {
 public:
  // The fill byte is not zero, so a zero pad that was really written can be told from a byte
  // nobody touched.
  LegacyWriteFile() : buffer_(256, 0xCC) {
    file_ = OpenFileinMemoryKW(buffer_.data(), buffer_.size(), kwFileReadWrite);
  }
  LegacyWriteFile(const LegacyWriteFile&) = delete;
  LegacyWriteFile& operator=(const LegacyWriteFile&) = delete;
  ~LegacyWriteFile() { CloseFileKW(file_); }

  KWFile* File() const { return file_; }
  int64_t Position() const { return SeekFileKW(file_, 0, kwSeekCurrent); }
  // Takes everything before the current position. After a seek backwards it would return less than
  // was written, so the position has to be at the end of the output.
  std::vector<uint8_t> Written() const {
    return std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + Position());
  }

 private:
  std::vector<uint8_t> buffer_;
  KWFile* file_;
};

// Root/Layer/{x, y} with unbounded value channels.
struct Channels {
  Channels() {
    info.min = -std::numeric_limits<double>::infinity();
    info.max = std::numeric_limits<double>::infinity();
  }

  ChannelInfo info;
  double xValue = 0.0;
  double yValue = 0.0;
  // The order of these members matters: each folder or channel is built with a pointer to its
  // parent, and the channels also point to the values and the info above them.
  ZPChannelFolder root{nullptr, "root", 1};
  ZPChannelFolder layer{&root, "Layer", 1};
  ZPChannel x{&layer, "x", &xValue, &info, 0, 1};
  ZPChannel y{&layer, "y", &yValue, &info, 0, 2};
};

struct LegacyKey {
  int32_t frame;
  double value;
  uint16_t interpolation;
  // Values are compared exactly, so the fixtures use numbers such as 1.5 and 2.0 that a double
  // holds without rounding.
  bool operator==(const LegacyKey&) const = default;
};

std::vector<LegacyKey> KeysOf(ChannelHeader& channel) {
  std::vector<LegacyKey> keys;
  for (MinNode* n = channel.keys.lh_Head.ln_Succ; n->ln_Succ; n = n->ln_Succ) {
    const auto* key = static_cast<const ChannelData*>(n);
    keys.push_back({key->frame, key->value, key->interpolation});
  }
  return keys;
}

// GoogleTest finds this by its name and argument type and prints readable keys instead of raw
// bytes when a comparison fails.
void PrintTo(const LegacyKey& key, std::ostream* out) {
  *out << "{" << key.frame << ", " << key.value << ", " << key.interpolation << "}";
}

// The good chunk every damaged one is followed by: y keyed Linear at 0 and 10.
Bytes GoodChunk() {
  // In the flags 0x1 means that the chunk has keys. 0x2, 0x4, 0x8 and 0x10 choose Constant,
  // Linear, Cubic and Bezier, 0x20 and 0x40 announce the two sub-chunks, and 0x80 stores the
  // frames as packed numbers instead of longs.
  return Chunk(Bytes().Str(":Layer/y").Long(0x1 | 0x4).Long(0).Raw(kOne).Long(10).Raw(kTwo));
}

void ExpectGoodChunkRead(Channels& c) {
  EXPECT_EQ(KeysOf(c.y), (std::vector<LegacyKey>{{0, 1.0, kIpolLinear}, {10, 2.0, kIpolLinear}}));
}

// Runs a test under a locale whose decimal mark is a comma: the packed numbers must not care.
class GermanLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // A later setlocale call may overwrite the string returned here, so the name is copied before
    // the locale changes.
    saved_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "de_DE.UTF-8 must be installed (scripts/setup generates it)";
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

// ---- Packed numbers ----

TEST_F(GermanLocale, PackedNumbersWriteAndReadInTheCLocale) {
  struct Case {
    double value;
    std::vector<uint8_t> packed;
    double readBack;
  };
  // Seven decimals are kept, without trailing zeros: 1.23456789 is packed as 1.2345679. Negative
  // zero loses its sign, and a whole number is packed without a point.
  const Case cases[] = {
      {2.0, {0x2A}, 2.0},
      {1.5, {0x1E, 0x5A}, 1.5},
      {-1.5, {0xD1, 0xE5, 0xAA}, -1.5},
      {0.0, {0x0A}, 0.0},
      {-0.0, {0x0A}, 0.0},
      {100.0, {0x10, 0x0A}, 100.0},
      {1.23456789, {0x1E, 0x23, 0x45, 0x67, 0x9A}, 1.2345679},
      {-2.00000004, {0xD2, 0xAA}, -2.0},        // below seven decimals: gone
      {0.99999999, {0x1A}, 1.0},                // rounds up across the point
      {1e-8, {0x0A}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    LegacyWriteFile out;
    ASSERT_NE(WriteBCD(out.File(), c.value), 0);
    EXPECT_EQ(out.Written(), c.packed);
    EXPECT_EQ(BCDToFloat(c.packed.data()), c.readBack);

    Bytes bytes;
    bytes.data = c.packed;
    // A stray byte after the number shows that reading stops right behind the end mark and does
    // not consume what follows.
    bytes.Raw({0x77});
    ChunkFile in(bytes);
    // None of the cases decodes to -99, so a read that leaves the output alone cannot pass
    // unnoticed.
    double value = -99.0;
    EXPECT_EQ(ReadBCD(in.File(), &value), static_cast<int32_t>(c.packed.size()));
    EXPECT_EQ(value, c.readBack);
    EXPECT_EQ(in.Position(), static_cast<int64_t>(c.packed.size()));
  }
}

TEST_F(GermanLocale, KeyFramesInBCDAreWholeFramesOnBothSidesOfZero) {
  Channels c;
  // -2; -1.999, short of a whole frame; 0; 2.99999999, a whole frame up to rounding.
  ChunkFile in(Chunk(Bytes()
                         .Str(":Layer/x")
                         .Long(0x1 | 0x80)
                         .Raw(kMinusTwo).Raw(kOne)
                         .Raw({0xD1, 0xE9, 0x99, 0xAA}).Raw(kTwo)
                         .Raw({0x0A}).Raw(kThree)
                         .Raw({0x2E, 0x99, 0x99, 0x99, 0x99, 0xAA}).Raw(kFive)));
  ChannelHeader* current = nullptr;
  ASSERT_EQ(in.Keys(&current, &c.root), &c.x);
  const std::vector<LegacyKey> keys = KeysOf(c.x);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].frame, -2);
  // The fraction is cut toward zero, so -1.999 gives -1 where rounding down would give -2. A value
  // as close to the next whole frame as 2.99999999 counts as that frame, hence 3 below.
  EXPECT_EQ(keys[1].frame, -1);
  EXPECT_EQ(keys[2].frame, 0);
  EXPECT_EQ(keys[3].frame, 3);
}

TEST(PackedNumbers, WhatCannotBePackedWritesNothing) {
  // A packed number has at most 52 bytes, which is 104 nibbles, one of them for the end mark.
  // -2e102 needs a minus and 103 digits, 104 characters in all, and is one too long.
  const double refused[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 1e103, -2e102};
  for (double value : refused) {
    SCOPED_TRACE(value);
    LegacyWriteFile out;
    EXPECT_EQ(WriteBCD(out.File(), value), 0);
    EXPECT_EQ(out.Position(), 0);
  }
  // The longest that fit: 103 characters and the end mark in 52 bytes.
  for (double value : {9e102, -9e101}) {
    SCOPED_TRACE(value);
    LegacyWriteFile out;
    ASSERT_NE(WriteBCD(out.File(), value), 0);
    EXPECT_EQ(out.Position(), 52);
    EXPECT_EQ(out.Written().back() & 0x0F, 0x0A);
  }
}

TEST(PackedNumbers, ANumberWithoutItsEndMarkIsRefused) {
  {
    ChunkFile in(Bytes().Fill(60, 0x11));  // no end mark within 52 bytes
    double value = 5.0;
    EXPECT_EQ(ReadBCD(in.File(), &value), 0);
    // A failed read leaves the caller's value as it was.
    EXPECT_EQ(value, 5.0);
  }
  {
    ChunkFile in(Bytes().Raw({0x12, 0x34}));  // the file ends first
    double value = 5.0;
    EXPECT_EQ(ReadBCD(in.File(), &value), 0);
    EXPECT_EQ(value, 5.0);
  }
  // Decoding stops at 52 bytes whatever follows.
  const std::vector<uint8_t> endless(60, 0x11);
  // 52 bytes hold 104 digits, so the result is 1.11... times 10 to the 103rd, not a number made of
  // all 120 digits.
  EXPECT_DOUBLE_EQ(BCDToFloat(endless.data()), 1.111111111111111e103);
  // An end mark in the high nibble ends the text; the byte still ends the number.
  ChunkFile in(Bytes().Raw({0x1E, 0xA7, 0x2A}));
  // The number's last byte is found by an end mark in the low nibble, so the read goes past 0xA7
  // and stops at 0x2A, three bytes in. The text already ended at the first mark, and "1." gives
  // 1.0.
  double value = 0.0;
  EXPECT_EQ(ReadBCD(in.File(), &value), 3);
  EXPECT_EQ(value, 1.0);
}

// ---- Other primitives ----

TEST(LegacyPrimitives, TokensStringsAndLongs) {
  LegacyWriteFile out;
  const uint32_t token = 0x11223344;
  ASSERT_NE(WriteToken(out.File(), token), 0);
  // A null string counts as success but writes nothing, not even a zero byte: in the expected
  // bytes "ab" follows the token directly.
  EXPECT_EQ(WriteString(out.File(), nullptr), 1);
  ASSERT_NE(WriteString(out.File(), "ab"), 0);
  ASSERT_NE(WriteLong(out.File(), -2), 0);
  ASSERT_NE(WriteByte(out.File(), 0x7F), 0);
  std::vector<uint8_t> expected(4);
  std::memcpy(expected.data(), &token, 4);  // as it lies in memory
  expected.insert(expected.end(), {'a', 'b', 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x7F});
  EXPECT_EQ(out.Written(), expected);

  Bytes bytes;
  bytes.data = expected;
  ChunkFile in(bytes);
  int32_t readToken = 0;
  EXPECT_EQ(ReadToken(in.File(), &readToken), 4);
  EXPECT_EQ(static_cast<uint32_t>(readToken), token);
  char text[4];
  // The count includes the zero byte, so "ab" takes three bytes from the file.
  EXPECT_EQ(ReadString(in.File(), text, sizeof text), 3);
  EXPECT_STREQ(text, "ab");
  int32_t number = 0;
  EXPECT_EQ(ReadLong(in.File(), &number), 4);
  EXPECT_EQ(number, -2);
  EXPECT_EQ(ReadLong(in.File(), &number), 0);  // one byte left
}

TEST(LegacyPrimitives, ReadStringStopsAtItsBuffer) {
  ChunkFile in(Bytes().Str("abcdef"));
  char text[4] = "xyz";
  // Seven bytes would be needed and four are there. The result is a failure with an empty string,
  // not the first three letters.
  EXPECT_EQ(ReadString(in.File(), text, sizeof text), 0);
  EXPECT_STREQ(text, "");
}

TEST(LegacyPrimitives, ChunkLengthOverAnOddBodyRoundTrips) {
  LegacyWriteFile out;
  // Chunks begin at even positions: the body's pad and the position's agree.
  ASSERT_NE(WriteByte(out.File(), 0x55), 0);
  ASSERT_NE(WriteByte(out.File(), 0x56), 0);
  // Remembers where the length belongs. Zero is written there first and WriteChunkLength fills in
  // the real number once the body is complete.
  const int64_t field = out.Position();
  ASSERT_NE(WriteLong(out.File(), 0), 0);
  ASSERT_NE(WriteString(out.File(), ":Layer/x"), 0);
  ASSERT_NE(WriteLong(out.File(), 0x1 | 0x8), 0);
  ASSERT_NE(WriteLong(out.File(), 4), 0);
  ASSERT_NE(WriteBCD(out.File(), 1.5), 0);
  const int64_t bodyEnd = out.Position();
  // The path takes 9 bytes with its zero, the flags 4, the frame 4 and the packed 1.5 takes 2, so
  // the body has 19 bytes. It starts at 6 and ends at 25, an odd position that calls for a pad.
  const int64_t body = bodyEnd - field - 4;
  ASSERT_EQ(bodyEnd % 2, 1);
  ASSERT_NE(WriteChunkLength(out.File(), field), 0);
  // After patching the field, the position is back behind the pad, ready for the next chunk.
  EXPECT_EQ(out.Position(), bodyEnd + 1);
  const std::vector<uint8_t> written = out.Written();
  EXPECT_EQ(written.back(), 0);  // the pad
  EXPECT_EQ(written[2], body);   // the length, little-endian, at the field
  EXPECT_EQ(written[3], 0);

  Channels c;
  Bytes bytes;
  bytes.data = written;
  bytes.Add(GoodChunk());
  ChunkFile in(bytes);
  // Skips the two filler bytes, so that reading begins at the length field.
  SeekFileKW(in.File(), 2, kwSeekSet);
  ChannelHeader* current = nullptr;
  ASSERT_EQ(in.Keys(&current, &c.root), &c.x);
  EXPECT_EQ(KeysOf(c.x), (std::vector<LegacyKey>{{4, 1.5, kIpolCubic}}));
  EXPECT_EQ(in.Position(), bodyEnd + 1);
  EXPECT_EQ(in.Keys(&current, &c.root), &c.y);
  ExpectGoodChunkRead(c);

  // A field that is not before the position is no chunk.
  EXPECT_EQ(WriteChunkLength(out.File(), out.Position()), 0);
  EXPECT_EQ(WriteChunkLength(out.File(), -1), 0);
}

// ---- Key chunks ----

TEST_F(GermanLocale, KeyChunkWithSubChunksOfOddLength) {
  Channels c;
  // BCD frames; Constant (0x2) wins over Bezier (0x10); both sub-chunks announced.
  const Bytes body = Bytes()
                         .Str(":Layer/x")
                         .Long(0x1 | 0x2 | 0x10 | 0x20 | 0x40 | 0x80)
                         .Raw(kMinusTwo).Raw(kOneAndHalf)
                         .Raw(kThree).Raw(kMinusOneAndHalf)
                         .Raw(kSeven).Raw(kTwo);
  // Frame 3: in addend 0.5, out addend -1, in weight 2, out weight 1.5; frame 5 has no key.
  const Bytes tangents = Bytes()
                             .Raw(kThree).Raw(kHalf).Raw(kMinusOne).Raw(kTwo).Raw(kOneAndHalf)
                             .Raw(kFive).Raw(kOne).Raw(kOne).Raw(kOne).Raw(kOne);
  // Frame 7 Linear; frame 3 an unknown kind; frame 5 has no key.
  const Bytes kinds = Bytes()
                          .Raw(kSeven).Long(kIpolLinear)
                          .Raw(kThree).Long(99)
                          .Raw(kFive).Long(kIpolCubic);
  // All three lengths must stay odd, or the test would no longer cover the pad bytes between the
  // parts.
  ASSERT_EQ(body.Size() % 2, 1u);
  ASSERT_EQ(tangents.Size() % 2, 1u);
  ASSERT_EQ(kinds.Size() % 2, 1u);
  // The channel starts out not animatable, so the check further down shows that reading keys
  // switches it on.
  c.x.SetAnimatable(0);
  ChunkFile in(Chunk(body).Add(SubChunk(tangents)).Add(SubChunk(kinds)).Add(GoodChunk()));

  ChannelHeader* current = nullptr;
  ASSERT_EQ(in.Keys(&current, &c.root), &c.x);
  EXPECT_EQ(current, &c.x);
  // The interpolation sub-chunk overrides the kind from the flags for frame 7. Frame 3 keeps
  // Constant because kind 99 is unknown, and the records for frame 5 create no key.
  EXPECT_EQ(KeysOf(c.x), (std::vector<LegacyKey>{{-2, 1.5, kIpolConstant},
                                           {3, -1.5, kIpolConstant},
                                           {7, 2.0, kIpolLinear}}));
  EXPECT_TRUE(c.x.IsAnimatable());
  // No tangent record names frame -2, so this key keeps the defaults, addend 0 and weight 1.
  const ChannelData* first = GetKeyframe(&c.x, -2);
  EXPECT_EQ(first->tanY1Add, 0.0f);
  EXPECT_EQ(first->tanMul1, 1.0f);
  const ChannelData* middle = GetKeyframe(&c.x, 3);
  EXPECT_EQ(middle->tanY1Add, 0.5f);
  EXPECT_EQ(middle->tanY2Add, -1.0f);
  EXPECT_EQ(middle->tanMul1, 2.0f);
  EXPECT_EQ(middle->tanMul2, 1.5f);
  // The coefficients were rebuilt: Constant holds the first key's value up to the next key.
  EXPECT_EQ(GetChannelValue(&c.x, 1.0, 0), 1.5);

  // The next chunk starts where the reader left off.
  EXPECT_EQ(in.Keys(&current, &c.root), &c.y);
  ExpectGoodChunkRead(c);
  EXPECT_EQ(in.Position(), in.Size());
}

TEST(LegacyKeyChunk, WithoutTheAnimatedBitTheChannelHoldsItsStaticValue) {
  Channels c;
  // Gives x a key beforehand, so that the test sees it removed when the static value is read.
  InsertKeyframe(&c.x, 5, kKeyTagFlags, kInsertForce, 0);
  // Relative to the current channel's folder: "/x" from y.
  ChunkFile in(Chunk(Bytes().Str("/x").Long(0).Raw(kTwoAndHalf)).Add(GoodChunk()));
  ChannelHeader* current = &c.y;
  ASSERT_EQ(in.Keys(&current, &c.root), &c.x);
  EXPECT_TRUE(KeysOf(c.x).empty());
  EXPECT_FALSE(c.x.IsAnimatable());
  EXPECT_EQ(c.xValue, 2.5);
  EXPECT_EQ(in.Keys(&current, &c.root), &c.y);
  ExpectGoodChunkRead(c);
}

TEST(LegacyKeyChunk, KeysInAnyOrderLandInFrameOrder) {
  Channels c;
  ChunkFile in(Chunk(
      Bytes().Str(":Layer/x").Long(0x1 | 0x4).Long(10).Raw(kOne).Long(0).Raw(kTwo).Long(10).Raw(kThree)));
  ChannelHeader* current = nullptr;
  ASSERT_EQ(in.Keys(&current, &c.root), &c.x);
  // Frame 10 appears twice in the chunk. The later value 3.0 replaces 1.0 in the same key, so two
  // keys remain.
  EXPECT_EQ(KeysOf(c.x), (std::vector<LegacyKey>{{0, 2.0, kIpolLinear}, {10, 3.0, kIpolLinear}}));
  EXPECT_EQ(c.xValue, 3.0);  // the last key of the file
}

TEST(LegacyKeyChunk, LinkedSiblingsKeepWorkingCurves) {
  Channels c;
  c.x.Link(0);
  c.y.Link(0);
  c.yValue = 7.0;
  ChunkFile in(Chunk(Bytes().Str(":Layer/x").Long(0x1 | 0x4).Long(0).Raw(kOne).Long(10).Raw(kThree)));
  ChannelHeader* current = nullptr;
  ASSERT_EQ(in.Keys(&current, &c.root), &c.x);
  // Halfway between 1.0 at frame 0 and 3.0 at frame 10 the curve is at 2.0.
  EXPECT_EQ(GetChannelValue(&c.x, 5.0, 0), 2.0);
  ASSERT_EQ(KeysOf(c.y).size(), 2u);
  // y received keys of its own at both frames with its current value 7.0. Its coefficients must be
  // rebuilt along with those of x, or evaluating between the keys would go wrong.
  EXPECT_EQ(GetChannelValue(&c.y, 5.0, 0), 7.0);
}

// Chunks that lead nowhere skip their body, pad and both announced sub-chunks.
TEST(LegacyKeyChunk, ChunksThatApplyToNothingKeepTheFilesPlace) {
  Channels c;
  struct Case {
    const char* path;
    ChannelHeader* current;  // afterwards, starting from x
  };
  const Case cases[] = {
      {":Layer/nothing", nullptr},  // absolute, unresolved
      {"nothing", &c.x},            // relative, unresolved
      {":Layer", &c.layer},         // a folder: no value storage for its keys
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    // The channels are shared by all cases, so the keys of the previous pass have to go. Otherwise
    // they could hide a good chunk that was not read.
    c.y.FreeAllKeys();
    const Bytes body =
        Bytes().Str(k.path).Long(0x1 | 0x20 | 0x40).Long(1).Raw(kOne).Long(2).Raw(kMinusOne);
    const Bytes tangents = Bytes().Long(1).Raw(kHalf).Raw(kOne).Raw(kOne).Raw(kOne);
    const Bytes kinds = Bytes().Long(1).Long(kIpolLinear).Long(2).Long(kIpolCubic);
    ChunkFile in(Chunk(body).Add(SubChunk(tangents)).Add(SubChunk(kinds)).Add(GoodChunk()));
    ChannelHeader* current = &c.x;
    EXPECT_EQ(in.Keys(&current, &c.root), nullptr);
    // An absolute path that leads nowhere clears the current channel, while a relative one leaves
    // it. A folder does become current although the call answers null, since it cannot take keys.
    EXPECT_EQ(current, k.current);
    EXPECT_EQ(in.Keys(&current, &c.root), &c.y);
    ExpectGoodChunkRead(c);
  }
}

// Damaged chunks answer null, change no channel, and leave the file at the next chunk.
TEST(LegacyKeyChunk, DamagedChunksAreSkippedWhole) {
  const std::string longPath = ":Layer/" + std::string(1017, 'x');  // 1024 characters
  const Bytes validTangents = Bytes().Long(0).Raw(kOne).Raw(kOne).Raw(kOne).Raw(kOne);
  struct Case {
    const char* what;
    Bytes chunk;
  };
  const Case cases[] = {
      {"path over 1023 characters, both sub-chunks announced",
       Chunk(Bytes().Str(longPath).Long(0x1 | 0x20 | 0x40).Long(0).Raw(kOne))
           .Add(SubChunk(validTangents))
           .Add(SubChunk(Bytes().Long(0).Long(kIpolLinear)))},
      {"path without its zero byte", Chunk(Bytes().Raw({':', 'L', 'a'}))},
      {"flags cut short", Chunk(Bytes().Str(":Layer/x").Raw({0x01, 0x00}))},
      {"static value without an end mark",
       Chunk(Bytes().Str(":Layer/x").Long(0).Raw({0x12, 0x34}))},
      {"value without an end mark within 52 bytes",
       Chunk(Bytes().Str(":Layer/x").Long(0x1).Long(0).Fill(60, 0x11))},
      {"key without its value", Chunk(Bytes().Str(":Layer/x").Long(0x1).Long(0))},
      {"frame cut short", Chunk(Bytes().Str(":Layer/x").Long(0x1).Long(0).Raw(kOne).Raw({4, 0}))},
      {"tangent record cut short",
       Chunk(Bytes().Str(":Layer/x").Long(0x1 | 0x20).Long(0).Raw(kOne))
           .Add(SubChunk(Bytes().Long(0).Raw(kOne).Raw(kOne)))},
      {"interpolation record cut short",
       Chunk(Bytes().Str(":Layer/x").Long(0x1 | 0x40).Long(0).Raw(kOne))
           .Add(SubChunk(Bytes().Long(0).Raw({1, 0})))},
      {"damaged body, then its sub-chunks",
       Chunk(Bytes().Str(":Layer/x").Long(0x1 | 0x20).Long(0))
           .Add(SubChunk(validTangents))},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Channels c;
    // The key at frame 5 is the witness: a damaged chunk must neither remove it nor add others.
    InsertKeyframe(&c.x, 5, kKeyTagFlags, kInsertForce, 0);
    ChunkFile in(Bytes(k.chunk).Add(GoodChunk()));
    ChannelHeader* current = &c.y;
    EXPECT_EQ(in.Keys(&current, &c.root), nullptr);
    EXPECT_EQ(current, &c.y);
    // This holds even when the body is sound and a sub-chunk is cut short, so keys may not reach
    // the channel before the sub-chunks have been read as well.
    ASSERT_EQ(KeysOf(c.x).size(), 1u);
    EXPECT_EQ(KeysOf(c.x)[0].frame, 5);
    EXPECT_EQ(in.Keys(&current, &c.root), &c.y);
    ExpectGoodChunkRead(c);
  }
}

// A length that cannot be followed leaves nothing to trust after it: the file is left at its
// end.
TEST(LegacyKeyChunk, LengthsBeyondTheFileEndTheReading) {
  // The 0x20 flag promises a tangent sub-chunk, so the reader has to look for a header after this
  // body and meets the bad length there.
  const Bytes keys = Bytes().Str(":Layer/x").Long(0x1 | 0x20).Long(0).Raw(kOne);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"body beyond the file", Bytes().Long(400).Add(keys)},
      {"negative body", Bytes().Long(-4).Add(keys)},
      {"sub-chunk beyond the file",
       Chunk(keys).Raw({'T', 'A', 'N', 'G'}).Long(400).Add(GoodChunk())},
      {"negative sub-chunk", Chunk(keys).Raw({'T', 'A', 'N', 'G'}).Long(-1).Add(GoodChunk())},
      {"sub-chunk header cut short", Chunk(keys).Raw({'T', 'A'})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Channels c;
    ChunkFile in(k.bytes);
    ChannelHeader* current = nullptr;
    EXPECT_EQ(in.Keys(&current, &c.root), nullptr);
    EXPECT_TRUE(KeysOf(c.x).empty());
    // Even the good chunk that follows in two of the cases is passed over, because its start
    // cannot be found from a bad length.
    EXPECT_EQ(in.Position(), in.Size());
  }
}

// ---- Headings ----

class EnableFolder : public ZPChannelFolder {
 public:
  EnableFolder(ZPChannelFolder* parent, const char* name, bool supported)
      : ZPChannelFolder(parent, name, 0), supported_(supported) {
    SetGetEnableGadget(1);
    // trimInfo points into this very object, so a copy would share the original's trim data.
    trimInfo = &trim;
  }
  bool IsEnableStateSupported() const override { return supported_; }
  // Records the calls instead of applying them, so a test can compare how many came and in which
  // order.
  void SetEnableState(int32_t state) override { states.push_back(state); }

  TrimInfo trim;
  std::vector<int32_t> states;

 private:
  bool supported_;
};

class EnableOperator : public RecordingOperator {
 public:
  void SetThingEnableState(ChannelHeader* channel, int32_t state) override {
    thingStates.push_back({channel, state});
  }
  struct State {
    ChannelHeader* channel;
    int32_t state;
    bool operator==(const State&) const = default;
  };
  std::vector<State> thingStates;
};

struct LookupCall {
  ChannelHeader* channel;
  uint32_t id;
  bool operator==(const LookupCall&) const = default;
};
// The lookup is a plain function that receives just a channel and an id, so its log and its answer
// have to be globals. Tests that pass it clear the log first, since entries would otherwise carry
// over from one test to the next.
std::vector<LookupCall> lookupCalls;
ChannelHeader* lookupAnswer = nullptr;

ChannelHeader* RecordingLookup(ChannelHeader* channel, uint32_t id) {
  lookupCalls.push_back({channel, id});
  return id == 9 ? lookupAnswer : nullptr;
}

Bytes Heading(const char* path, int32_t flags) {
  Bytes body = Bytes().Str(path).Long(flags);
  // The trim block is present when flag 0x4 is set. It holds four big-endian longs: layer in,
  // layer out, media in and media out.
  if (flags & 0x4) body.BigLong(10).BigLong(20).BigLong(-5).BigLong(0x01020304);
  return Chunk(body);
}

TEST(LegacyHeading, TrimAndEnableStateReachTheOperatorAlike) {
  EnableOperator op;
  ZPChannelFolder root(nullptr, "root", 1);
  EnableFolder own(&root, "Own", true);     // keeps its own enable state
  EnableFolder viaOp(&root, "ViaOp", false);  // its operator keeps it
  root.SetOperators(&op);
  // The chunk carries no trim flags, so this value must survive the reading, as checked below.
  own.trim.flags = 0x6;
  lookupCalls.clear();

  ChunkFile in(Bytes()
                   .Add(Heading(":Own", 0x4 | 0x2))
                   .Add(Heading(":ViaOp", 0x4 | 0x2))
                   .Add(Heading(":Own", 0x4))
                   .Add(Heading(":ViaOp", 0x4))
                   .Add(Heading(":Own", 0x2)));  // no trim block: the enable state stays
  ChannelHeader* current = nullptr;
  ASSERT_EQ(in.Heading(&current, &root, RecordingLookup), &own);
  EXPECT_EQ(own.trim.flags, 0x6u);
  EXPECT_EQ(own.trim.layerIn, 10);
  EXPECT_EQ(own.trim.layerOut, 20);
  EXPECT_EQ(own.trim.mediaIn, -5);
  EXPECT_EQ(own.trim.mediaOut, 0x01020304);
  EXPECT_EQ(op.trim.mediaOut, 0x01020304);
  ASSERT_EQ(in.Heading(&current, &root, RecordingLookup), &viaOp);
  ASSERT_EQ(in.Heading(&current, &root, RecordingLookup), &own);
  ASSERT_EQ(in.Heading(&current, &root, RecordingLookup), &viaOp);
  ASSERT_EQ(in.Heading(&current, &root, RecordingLookup), &own);
  EXPECT_EQ(in.Position(), in.Size());

  // Flag 0x2 is the enable state: on in the first heading, off in the third. The fifth sets it too
  // but has no trim block, so no third entry appears.
  EXPECT_EQ(own.states, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(op.thingStates,
            (std::vector<EnableOperator::State>{{&viaOp, 1}, {&viaOp, 0}}));
  // The operator hears of each trim block no matter who keeps the enable state, four times for
  // five headings.
  EXPECT_EQ(op.trimSet, (std::vector<ChannelHeader*>{&own, &viaOp, &own, &viaOp}));
  EXPECT_EQ(viaOp.trim.layerIn, 10);
  // Every absolute path first restarts the lookup.
  EXPECT_EQ(lookupCalls, std::vector<LookupCall>(5, {nullptr, 0xFFFFFFFFu}));
}

TEST(LegacyHeading, PathsFallBackOnTheLookupAndMoveTheCurrentChannel) {
  Channels c;
  lookupCalls.clear();
  lookupAnswer = &c.y;
  ChunkFile in(Bytes()
                   .Add(Heading(":Layer/~9", 0))  // no id 9: the lookup answers y
                   .Add(Heading("/x", 0))         // relative to y
                   .Add(Heading(":Layer/none", 0x4))
                   .Add(Heading(":Layer", 0)));
  ChannelHeader* current = nullptr;
  EXPECT_EQ(in.Heading(&current, &c.root, RecordingLookup), &c.y);
  EXPECT_EQ(current, &c.y);
  EXPECT_EQ(in.Heading(&current, &c.root, RecordingLookup), &c.x);
  // The path fails, yet its trim block still has to be skipped, or the heading for ":Layer" would
  // not be found.
  EXPECT_EQ(in.Heading(&current, &c.root, RecordingLookup), nullptr);
  EXPECT_EQ(current, nullptr);
  EXPECT_EQ(in.Heading(&current, &c.root, RecordingLookup), &c.layer);
  EXPECT_EQ(in.Position(), in.Size());
  ASSERT_GE(lookupCalls.size(), 2u);
  // The restart call with the null channel comes first, then the request for id 9 taken from "~9".
  EXPECT_EQ(lookupCalls[0], (LookupCall{nullptr, 0xFFFFFFFFu}));
  EXPECT_EQ(lookupCalls[1].id, 9u);
  // The answer points into c, which ends with this test, so the global must not keep it.
  lookupAnswer = nullptr;
}

TEST(LegacyHeading, DamagedHeadingsAreSkipped) {
  struct Case {
    const char* what;
    Bytes chunk;
  };
  // The first path is a colon and 1023 letters, one character over the limit. The last case has 12
  // of the 16 bytes of a trim block.
  const Case cases[] = {
      {"path over 1023 characters",
       Chunk(Bytes().Str(":" + std::string(1023, 'O')).Long(0x4).Fill(16, 0))},
      {"flags cut short", Chunk(Bytes().Str(":Own").Raw({0x04}))},
      {"trim block cut short", Chunk(Bytes().Str(":Own").Long(0x4 | 0x2).Fill(12, 1))},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EnableOperator op;
    ZPChannelFolder root(nullptr, "root", 1);
    EnableFolder own(&root, "Own", true);
    root.SetOperators(&op);
    // The good heading has flags 0, so it sets neither trim nor enable state and just shows that
    // the reader found its place.
    ChunkFile in(Bytes(k.chunk).Add(Heading(":Own", 0)));
    ChannelHeader* current = &own;
    EXPECT_EQ(in.Heading(&current, &root), nullptr);
    EXPECT_EQ(current, &own);
    // Nothing is passed on from a heading that breaks off. Even three complete longs of a trim
    // block leave the operator and the folder untouched.
    EXPECT_TRUE(op.trimSet.empty());
    EXPECT_TRUE(own.states.empty());
    EXPECT_EQ(in.Heading(&current, &root), &own);
    EXPECT_EQ(in.Position(), in.Size());
  }
}

}  // namespace
