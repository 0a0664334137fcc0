/*
 * Checks ZPParameterIO in both directions over memory files. Writing turns typed values into
 * key=value lines inside nested sections; reading looks a key up in the section currently pushed
 * and converts its text. Reader and Written hide the file handling, one per direction. Many read
 * checks start from a marker value, to show that a failed read leaves its target unchanged.
 */
#include "core/parameter_io.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kw/memory.h"

namespace {

// A reader over text held by the test.
class Reader {
 public:
  explicit Reader(std::string text) : text_(std::move(text)) {
    // The file reads straight from text_, so the text is a member that lives as long as the file
    // does.
    file_ = OpenFileinMemoryKW(text_.data(), text_.size(), kwFileRead);
    io_ = std::make_unique<ZPParameterIO>(file_, 0);
  }
  ~Reader() { CloseFileKW(file_); }
  ZPParameterIO& io() { return *io_; }

 private:
  std::string text_;
  KWFile* file_;
  std::unique_ptr<ZPParameterIO> io_;
};

// Runs `write` against a writer over a memory file and answers the text written.
template <class Write>
std::string Written(Write write) {
  std::vector<char> buffer(4096);
  KWFile* file = OpenFileinMemoryKW(buffer.data(), buffer.size(), kwFileWrite);
  ZPParameterIO writer(file, 1);
  write(writer);
  // The position after the last write is the text's length; it is taken before the file is closed.
  const int64_t length = SeekFileKW(file, 0, kwSeekCurrent);
  CloseFileKW(file);
  return std::string(buffer.data(), static_cast<size_t>(length));
}

TEST(ParameterIO, WritesEveryFormAndSections) {
  const std::string text = Written([](ZPParameterIO& io) {
    // The negative red is written as 0.250, without its sign, and alpha does not appear in the
    // output.
    const KWFloatRGB color{-0.25, 0.5, 1.0, 1.0};
    const uint8_t bytes[] = {0x00, 0x7f, 0xff};
    const char* const names[] = {"Low", "High", nullptr};
    // The value is cut at the line end, so no second line "Injected=1" comes into being.
    io.WriteString("Path", "/tmp/a\nInjected=1");
    io.Push("Render");
    // Any nonzero value counts as true and is written as True.
    io.WriteBOOL("On", 5);
    // Tests the mask against the word: 6 & 1 is 0, hence False.
    io.WriteFlag("Bit", 6, 1);
    io.Push("Output");
    io.WriteLONG("Signed", -1);
    io.WriteULONG("Unsigned", 4294967295u);
    io.WriteFloat("Gain", 0.12345);
    io.WriteColor("Tint", &color);
    io.WriteEnum("Quality", names, 1);
    io.WriteArray("Bytes", bytes, 3);
    // Names the outer section while the inner one is open, so both end, the inner one first. The
    // Pop that follows finds nothing open and writes nothing.
    io.Pop("Render");
    io.Pop(nullptr);
  });
  EXPECT_EQ(text,
            "Path=/tmp/a\r\n"
            "[Render]\r\nOn=True\r\nBit=False\r\n"
            "[Render/Output]\r\nSigned=-1\r\nUnsigned=4294967295\r\nGain=0.123\r\n"
            "Tint=0.250 0.500 1.000\r\nQuality=High\r\nBytes=0x00 0x7f 0xff\r\n"
            "[End Render/Output]\r\n\r\n[End Render]\r\n\r\n");
}

TEST(ParameterIO, PopOfAMissingNameEndsEveryLevel) {
  std::string path;
  const std::string text = Written([&](ZPParameterIO& io) {
    io.Push("A");
    io.Push("B");
    // Z is not open, so the search for it closes B and then A and leaves an empty path.
    io.Pop("Z");
    path = io.GetPath();
  });
  EXPECT_EQ(text, "[A]\r\n[A/B]\r\n[End A/B]\r\n\r\n[End A]\r\n\r\n");
  EXPECT_EQ(path, "");
}

TEST(ParameterIO, FindTokenMatchesNameAndSectionWithoutCase) {
  // Mixes all three line ends, LF, CR LF and a lone CR, and the last line has none at all.
  Reader reader(
      "// flags=commented\n"
      "  flags=  3\r\n"
      "Empty=\n"
      "[Render]\r"
      "Gain=1\n"
      "[Render/Output]\n"
      "Gain=2\n"
      "[End Render/Output]\n"
      "Gain=3\n"
      "[End Render]\n"
      "Last=4");
  ZPParameterIO& io = reader.io();
  // The commented line above it is skipped, and the blanks before the key and the value are
  // dropped.
  EXPECT_STREQ(io.FindToken("Flags"), "3");
  // A key with nothing after the equals sign counts as not found.
  EXPECT_EQ(io.FindToken("Empty"), nullptr);
  // At the top level the Gain lines inside the sections are invisible, while Last, after the
  // sections have ended, is found.
  EXPECT_EQ(io.FindToken("Gain"), nullptr);
  EXPECT_STREQ(io.FindToken("Last"), "4");
  io.Push("RENDER");
  EXPECT_STREQ(io.FindToken("gain"), "1");
  // Pushed on top of RENDER, so the section searched is Render/Output, where Gain is 2.
  io.Push("output");
  EXPECT_STREQ(io.FindToken("Gain"), "2");
  EXPECT_EQ(io.FindToken(nullptr), nullptr);
}

TEST(ParameterIO, ReadBOOLAndReadFlagTakeWordPrefixes) {
  struct Case {
    const char* value;
    int32_t expected;  // -1: unchanged
  };
  const Case cases[] = {{"Yes please", 1}, {"show", 1}, {"TRUE", 1}, {"1", 1},
                        {"No", 0},         {"hide", 0}, {"false", 0}, {"0", 0},
                        {"maybe", -1},     {"", -1}};
  for (const Case& c : cases) {
    Reader reader(std::string("Key=") + c.value + "\r\n");
    // 7 is neither of the values a read can store, so an untouched target is recognisable.
    int32_t value = 7;
    // The bit 0x10 lies outside the mask 0x3 and must survive: true gives 0x13, false leaves 0x10.
    uint32_t bits = 0x10;
    reader.io().ReadBOOL("Key", &value);
    reader.io().ReadFlag("Key", &bits, 0x3);
    const int32_t expectedValue = c.expected < 0 ? 7 : c.expected;
    const uint32_t expectedBits = c.expected < 0 ? 0x10 : (c.expected ? 0x13 : 0x10);
    EXPECT_EQ(value, expectedValue) << c.value;
    EXPECT_EQ(bits, expectedBits) << c.value;
  }
}

TEST(ParameterIO, ReadColorTakesOnlyThreeFractions) {
  struct Case {
    const char* value;
    bool taken;
  };
  // Text after the third number is ignored; a missing number, one outside 0 to 1, or nan refuses
  // the colour.
  const Case cases[] = {{"1.000 0.500 0.000", true}, {"0 1 0.25 extra", true},
                        {"1.001 0.5 0", false},      {"0.5 0.5", false},
                        {"-0.1 0 0", false},         {"nan 0 0", false}};
  for (const Case& c : cases) {
    Reader reader(std::string("Tint=") + c.value);
    KWFloatRGB color{0.1, 0.2, 0.3, 0.4};
    EXPECT_EQ(reader.io().ReadColor("Tint", &color), c.taken ? 1 : 0) << c.value;
    if (!c.taken) {
      // Nothing is stored until all three parts are accepted: "0.5 0.5" has a good first part, yet
      // red keeps 0.1.
      EXPECT_EQ(color.red, 0.1) << c.value;
    }
    EXPECT_EQ(color.alpha, 0.4);
  }
}

TEST(ParameterIO, NumbersEnumsTextsAndArrays) {
  Reader reader(
      "Signed=-12x\nUnsigned=-1\nBad=abc\nGain=0.5\nQuality=high\nQ2=High\n"
      "Text=0123456789\nBytes=0x1 0x1ff 0x10 zz 0x20\nNoBytes=zz\n");
  ZPParameterIO& io = reader.io();
  int32_t signedValue = 0;
  uint32_t unsignedValue = 0;
  uint32_t bad = 9;
  double gain = 0;
  EXPECT_TRUE(io.ReadLONG("Signed", &signedValue));
  // Conversion stops at the first character that does not belong to the number, so "-12x" gives
  // -12.
  EXPECT_EQ(signedValue, -12);
  EXPECT_TRUE(io.ReadULONG("Unsigned", &unsignedValue));
  // A negative text wraps into the unsigned range.
  EXPECT_EQ(unsignedValue, 4294967295u);
  EXPECT_FALSE(io.ReadULONG("Bad", &bad));
  EXPECT_EQ(bad, 9u);
  EXPECT_TRUE(io.ReadFloat("Gain", &gain));
  EXPECT_EQ(gain, 0.5);

  const char* const names[] = {"Low", "High", nullptr};
  // Names are matched with case, so "high" gives the fallback -1.
  EXPECT_EQ(io.ReadEnum("Quality", names, -1), -1);
  EXPECT_EQ(io.ReadEnum("Q2", names, -1), 1);

  char text[5] = "keep";
  EXPECT_FALSE(io.ReadString("Missing", text, sizeof text));
  EXPECT_STREQ(text, "keep");
  EXPECT_TRUE(io.ReadString("Text", text, sizeof text));
  // The buffer of 5 takes four characters and the terminating zero.
  EXPECT_STREQ(text, "0123");

  uint32_t count = 99;
  // Reading stops at "zz", so 0x20 is not reached and the count is 3. 0x1ff keeps its low byte,
  // 0xff.
  uint8_t* bytes = io.ReadArray("Bytes", &count);
  ASSERT_NE(bytes, nullptr);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(bytes[1], 0xff);
  EXPECT_EQ(bytes[2], 0x10);
  // The returned array belongs to the caller and is released with FreeMemKW.
  FreeMemKW(bytes);
  EXPECT_EQ(io.ReadArray("NoBytes", &count), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(io.ReadArray("Missing", &count), nullptr);
}

}  // namespace
