/*
 * Checks the exact text that the chunk writer emits, and for strings, pixels, channel names and
 * scrambled command words also that the chunk reader gets the same thing back. A test drives the
 * writer inside a WriterCapture, then compares the captured text. The tests up to the pixel ones
 * need no application; the channel tests run on a fixture that starts a ZPHostApp and takes the
 * script manager and the interpolation preference from it. The script manager's scramble setting
 * and current channel are shared state: channel tests that compare plain text set scramble to 0
 * first, and channel names are written relative to the current channel.
 */
#include "document/chunk_writer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/host_app.h"
#include "channels/channel.h"
#include "channels/channel_folder.h"
#include "channels/marker.h"
#include "channels/marker_list.h"
#include "core/kw_color.h"
#include "core/preference_manager.h"
#include "document/chunk_reader.h"
#include "document/script_manager.h"
#include "platform/kw/bitmap.h"
#include "platform/kw/files.h"
#include "platform/kwclass/guid.h"
#include "platform/kwclass/kw_string.h"
#include "tests/document/writer_capture.h"
#include "tests/support/bitmap_ptr.h"
#include "tests/support/host_app_fixture.h"

namespace {

using Capture = WriterCapture;

// Each row runs on a fresh capture, so its expected text is the complete output of one call. The
// leading space in most value rows is part of the format: a value brings its own separator, while
// short hex, raw data and whole command lines do not.
TEST(ChunkWriter, Primitives) {
  struct Case {
    const char* name;
    // A plain function pointer accepts only lambdas that capture nothing, so each row has to carry
    // its values inside its own body.
    int32_t (*write)(ZPChunkWriter&);
    const char* text;
  };
  const Case cases[] = {
      {"long", [](ZPChunkWriter& w) { return w.WriteLong(-42); }, " -42"},
      {"hex", [](ZPChunkWriter& w) { return w.WriteLongHex(static_cast<uint32_t>(-1)); },
       " 0xffffffff"},
      {"hex small", [](ZPChunkWriter& w) { return w.WriteLongHex(0x1f); }, " 0x0000001f"},
      {"short hex", [](ZPChunkWriter& w) { return w.WriteShortHex(0xab); }, "00ab"},
      {"double", [](ZPChunkWriter& w) { return w.WriteDouble(0.1); }, " 0.1"},
      {"double exp", [](ZPChunkWriter& w) { return w.WriteDouble(1e20); }, " 1e+20"},
      {"float", [](ZPChunkWriter& w) { return w.WriteFloat(1.0 / 3.0); }, " 0.33333333"},
      {"on", [](ZPChunkWriter& w) { return w.WriteBOOL(5); }, " on"},
      {"off", [](ZPChunkWriter& w) { return w.WriteBOOL(0); }, " off"},
      {"end", [](ZPChunkWriter& w) { return w.EndChunk(); }, "\r\n"},
      {"data", [](ZPChunkWriter& w) { return w.WriteData("ab c", 4); }, " ab c"},
      {"raw", [](ZPChunkWriter& w) { return w.WriteDataRaw("ab", 2); }, "ab"},
      {"write", [](ZPChunkWriter& w) { return w.Write("Line x"); }, "Line x\r\n"},
      {"arg", [](ZPChunkWriter& w) { return w.WriteArg("Arg %d %.2f %s", 3, 1.5, "x"); },
       "Arg 3 1.50 x\r\n"},
      {"comment", [](ZPChunkWriter& w) { return w.WriteComment("note"); }, "\t\t// note"},
      // A line end in a comment would make the rest of the text a command line.
      {"comment over lines", [](ZPChunkWriter& w) { return w.WriteComment("a\r\nb\nc"); },
       "\t\t// a  b c"},
      {"embedded",
       [](ZPChunkWriter& w) { return w.StartEmbeddedData() && w.EndEmbeddedData() ? 1 : 0; },
       "StartEmbeddedData\r\nEndEmbeddedData\r\n"},
      {"table", [](ZPChunkWriter& w) { return w.StartChunk(GetHostCommandsZP(), 4); },
       "SetCurrentInterface"},
      {"file spec",
       [](ZPChunkWriter& w) {
         // The path holds a space, a quote and a star. The space forces quotes around the whole,
         // the inner quote becomes *\" without the backslash, that is a star and then the quote,
         // and the star is doubled.
         KWFileSpec spec{"/a b/c\"*"};
         return w.WriteFileSpec(&spec);
       },
       " \"/a b/c*\"**\""},
      {"null spec", [](ZPChunkWriter& w) { return w.WriteFileSpec(nullptr); }, " \"\""},
  };
  for (const Case& c : cases) {
    Capture capture;
    // Success is just a non-zero result here; the embedded row folds the results of its two calls
    // into 1 or 0 to fit.
    EXPECT_NE(c.write(capture.writer), 0) << c.name;
    EXPECT_EQ(capture.Text(), c.text) << c.name;
  }
}

// One capture serves all the refused calls, so a single stray byte from any of them fails the last
// check. WriteArg differs from StartChunk: a null format counts as success and returns 1, yet not
// even a line end is written.
TEST(ChunkWriter, RefusalsWriteNothing) {
  Capture capture;
  EXPECT_EQ(capture.writer.StartChunk(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(capture.writer.StartChunk(GetHostCommandsZP(), 97), 0);
  EXPECT_EQ(capture.writer.StartChunk(nullptr, 4), 0);
  EXPECT_EQ(capture.writer.WriteArg(nullptr), 1);
  EXPECT_EQ(capture.Text(), "");
}

// The line is 3000 + 5000 characters plus the two of the line end, which WriteArg adds by itself,
// so EndChunk is not called.
TEST(ChunkWriter, LongLinesAreNotCut) {
  Capture capture;
  const std::string word(3000, 'W');
  const std::string arg(5000, 'a');
  capture.writer.StartChunk(word.c_str());
  capture.writer.WriteArg("%s", arg.c_str());
  EXPECT_EQ(capture.Text(), word + arg + "\r\n");
}

// A string goes out bare only if the reader can take it as one word. White space, a quote, a star
// or an empty string calls for quotes, and inside them the star is the escape character: a quote
// gets a star in front and a star is doubled. Bytes above 0x7F need no quotes and pass through
// unchanged.
TEST(ChunkWriter, StringQuoting) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"plain", " plain"},
      {"two words", " \"two words\""},
      {"say \"hi\" *", " \"say *\"hi*\" **\""},
      {"", " \"\""},
      {"\t", " \"\t\""},
      {"a\r\nb", " \"a\r\nb\""},
      {"trail*", " \"trail**\""},
      {"caf\xc3\xa9", " caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    Capture capture;
    capture.writer.WriteString(c.text);
    EXPECT_EQ(capture.Text(), c.written) << c.text;
  }
  // Null is written like the empty string, so the argument keeps its place on the line.
  // WriteUnqualifiedString puts quotes even around plain, which WriteString leaves bare.
  Capture null;
  null.writer.WriteString(static_cast<const char*>(nullptr));
  null.writer.WriteUnqualifiedString(static_cast<const char*>(nullptr));
  null.writer.WriteUnqualifiedString("plain");
  EXPECT_EQ(null.Text(), " \"\" \"\" \"plain\"");
}

// What the three string writers write, the reader reads back unchanged.
TEST(ChunkWriter, RandomStringsRoundTrip) {
  // Mixes separators, both special characters, line ends and bytes that are negative where char is
  // signed. Zero must stay out, because the text is handed over through c_str() and would end
  // there.
  const std::string alphabet = std::string(" \t\v\f\"*\r\nab9:\\/") + "\x80\xc3\xa9\xff";
  // The standard fixes the output of mt19937 for a given seed, and the plain remainders below add
  // no library-specific step, so a failing round comes back on every run.
  std::mt19937 random(1234);
  for (int round = 0; round < 500; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    // Puts a star right before the closing quote in every third round. Left single, it would turn
    // that quote into text: ab* has to be written as \"ab**\", without the backslashes.
    if (round % 3 == 0) text += '*';
    Capture capture;
    capture.writer.StartChunk("Cmd");
    capture.writer.WriteString(text.c_str());
    capture.writer.WriteUnqualifiedString(text.c_str());
    KWFileSpec spec{text};
    capture.writer.WriteFileSpec(&spec);
    // A number after the three strings shows whether the reader stopped at the right place; a
    // string cut short or read too far would leave something other than 7 here.
    capture.writer.WriteLong(7);
    capture.writer.EndChunk();
    const std::string written = capture.Text();
    ZPChunkReader reader(written.data(), static_cast<int64_t>(written.size()), nullptr);
    ASSERT_EQ(reader.FindBeginning(), 1);
    std::string word;
    reader.NextString(word);
    EXPECT_EQ(word, "Cmd");
    for (int i = 0; i < 3; ++i) {
      std::string back;
      EXPECT_EQ(reader.NextString(back), 1);
      EXPECT_EQ(back, text) << "writer " << i << " of " << written;
    }
    int32_t seven = 0;
    EXPECT_EQ(reader.NextLong(&seven), 1);
    EXPECT_EQ(seven, 7);
    // A line end inside a quoted string must not count as the end of the command, so no second
    // line may turn up even when the text holds \r\n.
    EXPECT_EQ(reader.NextLine(), 0);
  }
}

TEST(ChunkWriter, NumbersIgnoreTheProcessLocale) {
  // German number format has a comma as decimal separator, so a writer that followed the process
  // locale would produce 0,1, which this comparison catches.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 must be installed";
  Capture capture;
  capture.writer.WriteDouble(0.1);
  capture.writer.WriteFloat(2.5);
  capture.writer.WriteArg("%.1f", 1.5);
  // The locale belongs to the whole process, so it is put back before the check and does not carry
  // over into later tests.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(capture.Text(),
            " 0.1 2.5"
            "1.5\r\n");
}

// Each indent level is one tab in front of the command word, not in front of the values. Two
// increments give two tabs, the decrement leaves one for the GUID line, which WriteGUID writes
// complete with its line end, and the reset leaves none before X.
TEST(ChunkWriter, IndentAndGUID) {
  Capture capture;
  capture.writer.IncIndent();
  capture.writer.IncIndent();
  capture.writer.StartChunk("Word");
  capture.writer.WriteLong(5);
  capture.writer.EndChunk();
  capture.writer.DecIndent();
  KWCGUID guid;
  ASSERT_TRUE(KWCGUID::Parse("{00112233-4455-6677-8899-AABBCCDDEEFF}", guid));
  capture.writer.WriteGUID(guid);
  capture.writer.ResetIndent();
  capture.writer.StartChunk("X");
  EXPECT_EQ(capture.Text(),
            "\t\tWord 5\r\n\tSetOperatorGUID {00112233-4455-6677-8899-AABBCCDDEEFF}\r\nX");
}

using Bitmap = BitmapPtr;

TEST(ChunkWriter, PixelRows) {
  Bitmap bitmap(AllocBitmapKW(kwBitmapRGBA8, 2, 1));
  // Two RGBA pixels: the first has alpha 0x80, or 128 of 255, and the second has alpha 0. The
  // third argument of the writers decides whether alpha is written, so 128 and 0 show up in the
  // decimal text but not in the hex text.
  const uint8_t pixels[] = {0x10, 0x20, 0xFF, 0x80, 1, 2, 3, 0};
  std::copy(std::begin(pixels), std::end(pixels), bitmap->data);
  {
    Capture capture;
    capture.writer.WriteBitmapData("TNData", bitmap.get(), 1, nullptr);
    EXPECT_EQ(capture.Text(), "TNData 16 32 255 128 1 2 3 0\r\n");
  }
  {
    Capture capture;
    capture.writer.WriteBitmapDataHex("Hex", bitmap.get(), 0, nullptr);
    EXPECT_EQ(capture.Text(), "Hex 1020FF010203\n\r\n");
  }
  {
    // Over a white background: the first pixel half covers it, the second not at all.
    const KWFloatRGB white{255, 255, 255, 1};
    Capture capture;
    capture.writer.WriteBitmapData("TNData", bitmap.get(), 0, &white);
    // With a background colour each channel shrinks to one character: blend, round, keep the top
    // five bits and add 48, which gives the range 0 to O. For 16 the blend is about 8.03 + 127 =
    // 135.03, rounded to 135; 135 >> 3 is 16, and 48 + 16 is the character @. The uncovered pixel
    // is pure white, 255 >> 3 = 31, hence three times O.
    const double a = 128 / 255.0;
    auto code = [&](double c) {
      return static_cast<char>(48 +
                               (static_cast<int>(std::floor(c * a + 255 * (1 - a) + 0.5)) >> 3));
    };
    std::string expected = "TNData ";
    expected += code(16);
    expected += code(32);
    expected += code(255);
    expected += std::string(3, 'O');
    EXPECT_EQ(capture.Text(), expected + "\r\n");
  }
}

TEST(ChunkWriter, PixelBlocksReadBack) {
  for (KWBitmapType type :
       {kwBitmapRGBA8, kwBitmapRGBA10, kwBitmapRGBA12, kwBitmapRGBA16, kwBitmapRGBAFloat}) {
    Bitmap source(AllocBitmapKW(type, 3, 2));
    // Values the decimal form keeps in every layout: small integers.
    for (int32_t i = 0; i < 6; ++i) {
      // Gives every pixel its own values, so swapped pixels or channels would show; pixel 5, for
      // example, is 5 6 10 1.
      const std::string line =
          std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i * 2) + " 1";
      ZPChunkReader reader(line.data(), static_cast<int64_t>(line.size()), nullptr);
      uint8_t* cursor = source->data + i * GetPackSizeKW(type);
      ASSERT_EQ(reader.NextBitmapData(source.get(), cursor, 1), 1);
    }
    for (bool hex : {false, true}) {
      Capture capture;
      if (hex) {
        capture.writer.WriteBitmapDataHex("P", source.get(), 1, nullptr);
      } else {
        capture.writer.WriteBitmapData("P", source.get(), 1, nullptr);
      }
      const std::string text = capture.Text();
      Bitmap copy(AllocBitmapKW(type, 3, 2));
      ZPChunkReader reader(text.data(), static_cast<int64_t>(text.size()), nullptr);
      // Set once before the loop rather than per line, since a block may be spread over several
      // lines that each begin with the word P.
      uint8_t* cursor = copy->data;
      for (int32_t more = reader.FindBeginning(); more; more = reader.NextLine()) {
        std::string word;
        reader.NextString(word);
        EXPECT_EQ(word, "P");
        if (hex) {
          EXPECT_EQ(reader.NextBitmapDataHex(copy.get(), 1), 1);
        } else {
          reader.NextBitmapData(copy.get(), cursor, 1);
        }
      }
      const size_t size = static_cast<size_t>(source->rowBytes * source->height);
      // Compares raw bytes over both full rows instead of decoded values, so the round trip has to
      // be exact in each of the five layouts.
      EXPECT_EQ(std::vector<uint8_t>(copy->data, copy->data + size),
                std::vector<uint8_t>(source->data, source->data + size))
          << "type " << type << (hex ? " hex" : " decimal");
    }
  }
}

class ChunkWriterChannels : public HostAppTest {
 protected:
  // The managers are fetched only after the application exists. A failed ASSERT in SetUp makes
  // googletest skip the test body, so the tests can use manager_ without checking it.
  void SetUp() override {
    HostAppTest::SetUp();
    app_ = std::make_unique<ZPHostApp>("vandrel-test", nullptr, nullptr, 0, 1, 0);
    manager_ = ZPScriptManager::GetManager();
    ASSERT_NE(manager_, nullptr);
    ZPPreferenceManager* prefs = ZPPreferenceManager::GetManager();
    ASSERT_TRUE(prefs && prefs->InterpolationMethod);
    preference_ = static_cast<uint16_t>(*prefs->InterpolationMethod);
  }
  void TearDown() override {
    // Destroys the application before the base fixture cleans up, the reverse of the order in
    // SetUp.
    app_.reset();
    HostAppTest::TearDown();
  }

  // A key with default tangents and the preference's interpolation.
  void AddKey(ZPChannel& channel, int32_t frame, double value) {
    ChannelData* key = channel.AddKeyframe();
    // Leaves only this helper when it fails; the calling test is marked as failed but runs on
    // without the key.
    ASSERT_NE(key, nullptr);
    key->frame = frame;
    key->value = value;
    key->tanMul1 = 1.0f;
    key->tanMul2 = 1.0f;
    key->interpolation = preference_;
  }

  std::unique_ptr<ZPHostApp> app_;
  ZPScriptManager* manager_ = nullptr;
  // Interpolation that counts as the default for a key. Keys that carry it, with no flag set,
  // cause no SetChannelInterpolation line.
  uint16_t preference_ = 0;
};

// The written value is the current 50, not the default 100 from the constructor. Both keys have
// default tangents and interpolation, so frame and value pairs are all that follows.
TEST_F(ChunkWriterChannels, GoldenRecord) {
  ZPChannelFolder root(nullptr, "root", 1);
  ZPChannelDouble opacity(&root, "Opacity", 100.0, 1, 2);
  *opacity.ChannelHeader::value = 50.0;
  AddKey(opacity, 0, 0.0);
  AddKey(opacity, 10, 100.0);
  manager_->SetScramble(0);
  Capture capture;
  capture.writer.SetCurrentChannel(&root);
  // The writer keeps no current channel of its own apart from the manager's, which is why other
  // tests may set it on either one.
  EXPECT_EQ(manager_->GetCurrentChannel(), &root);
  EXPECT_EQ(capture.writer.WriteChannel(&opacity), 1);
  EXPECT_EQ(capture.Text(),
            "ResetChannel Opacity 50 on 0 0\r\n"
            "SetChannelKeys Opacity 0 0 10 100\r\n");
}

// Frames are whole numbers and keep every digit: in the float form, keys at the far ends of
// the frame range came back at other frames, two of them as one.
TEST_F(ChunkWriterChannels, KeyFramesKeepEveryDigit) {
  ZPChannelFolder root(nullptr, "root", 1);
  ZPChannelDouble gain(&root, "Gain", 0.0, 1, 2);
  // Lets the ResetChannel line drop out while the channel is otherwise in its default state, which
  // leaves only the key lines.
  gain.SetSkipResetChannel(1);
  AddKey(gain, -2147483647 - 1, 1.0);
  // The nearest float to -2147483640 is -2147483648, the frame of the key before it, so these two
  // would merge; 123456789 would turn into 123456792.
  AddKey(gain, -2147483640, 2.0);
  AddKey(gain, 123456789, 3.0);
  // A tangent that is not the default forces a tangent line, so the frame number is checked in
  // that command too.
  gain.GetKeyframe(123456789)->tanY1Add = 0.5f;
  manager_->SetScramble(0);
  Capture capture;
  capture.writer.SetCurrentChannel(&root);
  capture.writer.WriteChannel(&gain);
  const std::string text = capture.Text();
  EXPECT_NE(text.find("SetChannelKeys Gain -2147483648 1 -2147483640 2 123456789 3\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("SetChannelTangents Gain 123456789 0.5 "), std::string::npos) << text;
}

// Twelve keys make lines of five, five and two, each repeating the command and the channel name so
// that it can be read alone.
TEST_F(ChunkWriterChannels, KeysTangentsAndInterpolationsGoFiveToALine) {
  ZPChannelFolder root(nullptr, "root", 1);
  ZPChannelDouble gain(&root, "Gain", 0.0, 1, 2);
  gain.SetSkipResetChannel(1);
  for (int32_t i = 0; i < 12; ++i) AddKey(gain, i, i);
  manager_->SetScramble(0);
  Capture capture;
  capture.writer.SetCurrentChannel(&root);
  capture.writer.WriteChannel(&gain);
  EXPECT_EQ(capture.Text(),
            "SetChannelKeys Gain 0 0 1 1 2 2 3 3 4 4\r\n"
            "SetChannelKeys Gain 5 5 6 6 7 7 8 8 9 9\r\n"
            "SetChannelKeys Gain 10 10 11 11\r\n");

  ChannelData* key = gain.GetKeyframe(3);
  ASSERT_NE(key, nullptr);
  key->tanY1Add = 0.5f;
  // Key 3 keeps the default interpolation, but the flag alone is enough to list it, with the word
  // on. Key 5 is listed for its different interpolation and gets off.
  key->keyFlags = 0x1;
  // A hair from the default still counts as the default at the file's scale.
  gain.GetKeyframe(4)->tanMul1 = 1.0000001f;
  // Picks 2 if the preference is 1 and otherwise 1, so the value differs from the preference
  // whatever that is.
  gain.GetKeyframe(5)->interpolation = static_cast<uint16_t>(preference_ == 1 ? 2 : 1);
  // A new capture starts empty, and the current channel set above still holds because the manager
  // keeps it.
  Capture more;
  more.writer.WriteChannel(&gain);
  const std::string text = more.Text();
  EXPECT_NE(text.find("SetChannelTangents Gain 3 0.5 0 1 1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("SetChannelInterpolation Gain 3 " + std::to_string(preference_) + " on 5 " +
                      std::to_string(preference_ == 1 ? 2 : 1) + " off\r\n"),
            std::string::npos)
      << text;
}

// ResetChannel is left out only if the skip flag is set, the value equals the default, animatable
// matches default keyframing and extrapolation is 0. The rows that must write the line each break
// one of these conditions; the row with both settings off shows that they have to match, not be
// on.
TEST_F(ChunkWriterChannels, ResetLineSkipRule) {
  ZPChannelFolder root(nullptr, "root", 1);
  manager_->SetScramble(0);
  manager_->SetCurrentChannel(&root);
  struct Case {
    const char* name;
    bool skipFlag;
    double value;
    bool animatable;
    bool defaultKeyframing;
    uint8_t extrapolation;
    bool written;
  };
  const Case cases[] = {
      {"at reset state", true, 100, true, true, 0, false},
      {"without the flag", false, 100, true, true, 0, true},
      {"value changed", true, 3, true, true, 0, true},
      {"animatable differs", true, 100, false, true, 0, true},
      {"neither animatable nor default", true, 100, false, false, 0, false},
      {"extrapolation", true, 100, true, true, 1, true},
  };
  for (const Case& c : cases) {
    ZPChannelDouble channel(&root, "C", 100.0, c.defaultKeyframing ? 1 : 0, 0);
    channel.SetSkipResetChannel(c.skipFlag);
    *channel.ChannelHeader::value = c.value;
    channel.SetAnimatable(c.animatable);
    channel.SetDefaultKeyframing(c.defaultKeyframing);
    channel.SetExtrapolation(c.extrapolation, 0);
    Capture capture;
    capture.writer.WriteChannel(&channel);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the command.
    EXPECT_EQ(capture.Text().rfind("ResetChannel C", 0) == 0, c.written) << c.name;
  }
}

TEST_F(ChunkWriterChannels, TreesExclusionsAndCD) {
  ZPChannelFolder root(nullptr, "root", 1);
  ZPChannelFolder layer(&root, "Layer", 2);
  ZPChannelDouble a(&layer, "A", 1.0, 1, 3);
  ZPChannelDouble b(&layer, "B", 1.0, 1, 4);
  ZPChannelDouble hidden(&root, "Hidden", 1.0, 1, 5);
  // Without the exclusion this channel would get a line just as B does, which is also at its
  // default but lacks the skip flag.
  hidden.SetExcludeFromSave(1);
  *a.ChannelHeader::value = 2.0;
  manager_->SetScramble(0);
  manager_->SetCurrentChannel(&root);
  Capture capture;
  capture.writer.WriteChannels(&root);
  capture.writer.SetCurrentChannel(&layer);
  // Writes the path from the root, with a colon in front and without the root's own name, unlike
  // the relative names in the lines above.
  capture.writer.WriteCDToCurrentChannel();
  capture.writer.WriteChannel(&layer);  // the current channel itself: no value, nothing
  EXPECT_EQ(capture.Text(),
            "ResetChannel Layer/A 2 on 0 0\r\n"
            "ResetChannel Layer/B 1 on 0 0\r\n"
            "CD :Layer\r\n");
}

TEST_F(ChunkWriterChannels, ScrambleShiftsCommandWordsOnly) {
  ASSERT_EQ(manager_->GetScramble(), 1);
  Capture capture;
  capture.writer.StartChunk("SetOperatorName");
  capture.writer.WriteString("Name");
  capture.writer.EndChunk();
  {
    // Turns scrambling off for this block only; the destructor restores the earlier setting, as
    // the check after the block confirms.
    ZPScriptManager::EncryptGuard plain(false);
    EXPECT_EQ(manager_->GetScramble(), 0);
    capture.writer.StartChunk("Reset");
  }
  EXPECT_EQ(manager_->GetScramble(), 1);
  std::string text = capture.Text();
  EXPECT_EQ(text.find("SetOperatorName"), std::string::npos);
  // No EndChunk followed, so the unscrambled word is the very end of the text.
  EXPECT_EQ(text.substr(text.size() - 5), "Reset");
  ZPChunkReader reader(text.data(), static_cast<int64_t>(text.size()), nullptr);
  reader.FindBeginning();
  std::string word;
  reader.NextString(word);
  // Works in place on the word's own buffer. Only then does the lookup find SetOperatorName, token
  // 28 in the host command table; the argument Name needs no such step.
  UnscrambleCommandWordZP(word.data());
  EXPECT_EQ(reader.StringToToken(GetHostCommandsZP(), word.c_str()), 28u);
  std::string name;
  reader.NextString(name);
  EXPECT_EQ(name, "Name");
}

}  // namespace

namespace {

TEST_F(ChunkWriterChannels, FolderMarkersGoFiveToALineAndResolveBack) {
  ZPChannelFolder root(nullptr, "root", 1);
  ZPChannelFolder layer(&root, "Layer", 2);
  layer.SetCanAddMarkers(1, 0);
  for (int32_t i = 0; i < 6; ++i) {
    // Markers are added at 10 down to 5, yet the text lists them rising, so the order comes from
    // the position and not from the order of adding. The last one added, at 5, is the locked one
    // with two words and therefore leads the first line.
    KWCShdPtr<ZPMarker> marker = layer.GetMarkerList()->AddMarker(10.0 - i);
    marker->SetComment(KWCString(i == 5 ? "two words" : "m"));
    marker->SetColor(KWLONGCOLOR{0xff0000});
    marker->SetLock(i == 5);
  }
  manager_->SetScramble(0);
  manager_->SetCurrentChannel(&root);
  Capture capture;
  capture.writer.WriteChannel(&layer);
  const std::string text = capture.Text();
  EXPECT_EQ(text,
            "SetChannelMarkers Layer 5 \"two words\" 16711680 on 6 m 16711680 off 7 m 16711680 off"
            " 8 m 16711680 off 9 m 16711680 off\r\n"
            "SetChannelMarkers Layer 10 m 16711680 off\r\n");
  ZPChunkReader reader(text.data(), static_cast<int64_t>(text.size()), nullptr);
  reader.FindBeginning();
  std::string word;
  reader.NextString(word);
  ChannelHeader* channel = nullptr;
  // The name is looked up from the root, which was also the current channel while writing, and
  // must lead to the very same folder object.
  EXPECT_EQ(reader.NextChannel(&channel, &root, &root), 1);
  EXPECT_EQ(channel, &layer);
}

}  // namespace
