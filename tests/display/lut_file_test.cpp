// LUT files: writing and reading back, the older header forms, tables without a header,
// malformed files, export names, the depth dialog and importing a set-up into a view-LUT record.

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "display/bit_depth_params.h"
#include "display/lut_file.h"
#include "display/view_lut.h"
#include "platform/kw/user_message.h"
#include "platform/kwclass/file.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/gadget_palette.h"
#include "platform/ui/item.h"
#include "platform/ui/palette.h"
#include "tests/channels/channel_fixture.h"

namespace {

namespace fs = std::filesystem;

// Gives the tests their own "luts" folder and starts with an empty message recorder, so a test can
// check the exact list of messages its own calls caused.
class LutFileTest : public ChannelHostTest {
 protected:
  // The base set-up runs first because dir_ is built from the inherited folder_. The recorder is
  // cleared last, so messages from the set-up itself are not counted.
  void SetUp() override {
    ChannelHostTest::SetUp();
    dir_ = fs::path(folder_) / "luts";
    fs::create_directories(dir_);
    GetRecordingSinkKW()->Clear();
  }
  // The file dialog sinks are locals of the test body, so by now the registered pointer may refer
  // to a destroyed object. Both hooks are cleared before the base tear-down runs.
  void TearDown() override {
    SetModalHookKW(nullptr);
    SetFileDialogSinkKW(nullptr);
    ChannelHostTest::TearDown();
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Binary mode keeps the "\n" and "\r\n" of the test text as given. The stream is a temporary
  // that closes at the end of its statement, so the file is complete when the path is returned.
  std::string WriteText(const std::string& name, const std::string& text) const {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Reads in binary so that line ends can be compared exactly. A file that cannot be opened gives
  // an empty string, which then fails the caller's search for text.
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The recorded texts in order since the recorder was last cleared. Tests that read several files
  // in a loop clear it in each round to count one round's messages.
  static std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const auto& entry : GetRecordingSinkKW()->Entries())
      texts.push_back(entry.text);
    return texts;
  }

  fs::path dir_;
};

// Everything a read may change.
struct Snapshot {
  BitDepthParams::BuildKey key;
  int32_t fileDepth;
  // Copies of the values rather than pointers, since a read may replace the curve objects. An
  // empty vector stands for a channel without a curve.
  std::vector<uint16_t> curves[3];
};

Snapshot Take(const BitDepthParams& p) {
  Snapshot s{p.GetBuildKey(), p.GetFileDepth(0.0), {}};
  for (int32_t c = 0; c < 3; ++c)
    if (const LutCurve* curve = p.GetCurve(c))
      s.curves[c].assign(curve->GetValues(), curve->GetValues() + curve->GetCount());
  return s;
}

// Compares the kind and the seven values of each channel, but neither the curves nor their depths.
// The values have been through decimal text, hence the small tolerance.
void ExpectSameValues(const BitDepthParams& a, const BitDepthParams& b) {
  const auto ka = a.GetBuildKey();
  const auto kb = b.GetBuildKey();
  EXPECT_EQ(ka.kind, kb.kind);
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t v = 0; v < 7; ++v)
      EXPECT_NEAR(ka.values[c][v], kb.values[c][v], 1e-12) << c << " " << v;
}

// Stricter than ExpectSameValues: the values must match bit for bit, so a failed read may not even
// store a rounded copy of what was there. A curve that appears or disappears shows as a difference
// between an empty and a filled vector.
void ExpectUnchanged(const Snapshot& before, const BitDepthParams& p) {
  const Snapshot after = Take(p);
  EXPECT_EQ(before.key.kind, after.key.kind);
  EXPECT_EQ(0, std::memcmp(before.key.values, after.key.values, sizeof before.key.values));
  EXPECT_EQ(before.key.curveInDepth, after.key.curveInDepth);
  EXPECT_EQ(before.key.curveOutDepth, after.key.curveOutDepth);
  EXPECT_EQ(before.fileDepth, after.fileDepth);
  for (int32_t c = 0; c < 3; ++c)
    EXPECT_EQ(before.curves[c], after.curves[c]);
}

// A wrapping ramp whose values stay in 0 to 255, so they fit an 8-bit output depth. The product is
// divided by 4 before add is applied: with scale 3 and add 17, entry 1023 is 3069 / 4 = 767, plus
// 17 is 784, and modulo 256 that leaves 16. Different scales and offsets make swapped channels
// show.
std::vector<uint16_t> LutFileCurve(int32_t count, int32_t scale, int32_t add) {
  std::vector<uint16_t> v(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    v[i] = static_cast<uint16_t>((i * scale / 4 + add) % 256);
  return v;
}

// One number to a line, the multiples of scale from 0: Numbers(256, 4) ends with 1020. A scale of
// 0 gives count lines of zero, for cases where only the number of entries matters.
std::string Numbers(int32_t count, int32_t scale) {
  std::string text;
  for (int32_t i = 0; i < count; ++i)
    text += "     " + std::to_string(i * scale) + "\n";
  return text;
}

// The header alone is enough to rebuild these tables, so reading takes the parameters, reports
// that in one message and leaves all three curves null.
TEST_F(LutFileTest, WrittenParametersReadBackWithoutCurves) {
  for (int32_t kind : {BitDepthParams::kLogToLin, BitDepthParams::kLinToLog,
                       BitDepthParams::kGamma}) {
    GetRecordingSinkKW()->Clear();
    BitDepthParams written(nullptr);
    written.SetLutKind(kind);
    const std::string path = Path("kind" + std::to_string(kind) + ".lut");
    // Depths are four times the bits per channel: 40 is ten bits and 32 is eight.
    ASSERT_TRUE(written.WriteLutFile(KWCFileSpec(path.c_str()), 40, 40));

    BitDepthParams read(nullptr);
    ASSERT_TRUE(read.ReadLutFile(KWCFileSpec(path.c_str()))) << kind;
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "The LUT file's header describes its tables: its parameters were imported.");
    EXPECT_EQ(read.GetLutKind(), kind);
    // The file depth after reading is the output depth of the file's tables, ten bits here.
    EXPECT_EQ(read.GetFileDepth(0.0), 40);
    for (int32_t c = 0; c < 3; ++c)
      EXPECT_EQ(read.GetCurve(c), nullptr);
    ExpectSameValues(read, written);
  }
}

// Free curves cannot be described by header parameters, so the tables themselves have to survive
// the round trip. 1024 entries make a ten-bit input, and values below 256 fit the eight-bit
// output.
TEST_F(LutFileTest, CurvesWrittenAtEightBitsReadBack) {
  BitDepthParams written(nullptr);
  const std::vector<uint16_t> curves[3] = {LutFileCurve(1024, 1, 0), LutFileCurve(1024, 3, 17),
                                           LutFileCurve(1024, 7, 99)};
  for (int32_t c = 0; c < 3; ++c)
    written.SetCurve(c, std::make_unique<LutCurve>(curves[c].data(), 1024));
  written.SetCurveInDepth(40, 0.0);
  written.SetCurveOutDepth(32, 0.0);
  written.SetLutKind(BitDepthParams::kCurve);
  const std::string path = Path("curves.lut");
  ASSERT_TRUE(written.WriteLutFile(KWCFileSpec(path.c_str()), 40, 32));
  const std::string text = ReadText(path);
  EXPECT_NE(text.find("#   LUT to convert 10-bit linear to 8-bit linear.\n"), std::string::npos);
  EXPECT_NE(text.find("\nLUT: 3 1024\n"), std::string::npos);

  BitDepthParams read(nullptr);
  ASSERT_TRUE(read.ReadLutFile(KWCFileSpec(path.c_str())));
  // The message about imported parameters belongs to headers that describe their tables, so
  // reading curves stays silent.
  EXPECT_TRUE(Messages().empty());
  for (int32_t c = 0; c < 3; ++c) {
    ASSERT_NE(read.GetCurve(c), nullptr);
    // The end pointer relies on the curve having 1024 entries, the count the file's "LUT: 3 1024"
    // line gives.
    EXPECT_EQ(std::vector<uint16_t>(read.GetCurve(c)->GetValues(),
                                    read.GetCurve(c)->GetValues() + 1024),
              curves[c]);
  }
  EXPECT_EQ(read.GetLutKind(), BitDepthParams::kCurve);
  EXPECT_EQ(read.GetCurveInDepth(0.0), 40);
  EXPECT_EQ(read.GetCurveOutDepth(0.0), 32);
}

// Under a German locale the C library's number formatting and parsing use a decimal comma. The
// file must keep the point in both directions, or files could not be exchanged between machines.
TEST_F(LutFileTest, TheTextIsTheSameUnderAGermanLocale) {
  BitDepthParams params(nullptr);
  params.SetLutKind(BitDepthParams::kLogToLin);
  params.GetGammaCorrection().SetValues(1.7, 1.8, 2.25, 0.0);
  const std::string plain = params.LutFileText(40, 32);
  EXPECT_NE(plain.find("#   RGB Film Gamma: 0.600000 0.600000 0.600000\n"), std::string::npos);
  EXPECT_NE(plain.find("#   RGB Gamma Correction: 1.700000 1.800000 2.250000\n"),
            std::string::npos);
  EXPECT_NE(plain.find("#   RGB Reference White:  685  685  685\n"), std::string::npos);

  // Copied into a string because the text setlocale returns may be overwritten by its next call.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "de_DE.UTF-8 must be installed (scripts/setup generates it)";
  const std::string german = params.LutFileText(40, 32);
  BitDepthParams read(nullptr);
  // Parsed while the German locale is still active. A parser that follows the locale would stop at
  // the point and read 2.25 as 2.
  const bool ok = read.ReadLutText(german, "german.lut");
  // The locale is put back before the checks, so that a failing ASSERT cannot leave German
  // settings behind for later tests.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(german, plain);
  ASSERT_TRUE(ok);
  EXPECT_EQ(read.GetGammaCorrection().GetComponent(0.0, 2), 2.25);
}

TEST_F(LutFileTest, OlderHeadersAndTablesAlone) {
  // One identity table with ten-bit input, shared by both header forms below.
  const std::string tables = "LUT: 1 1024\n" + Numbers(1024, 1);
  struct Case {
    const char* name;
    std::string text;
    // The header's ten-bit code values are expected as fractions of 1023: a white of 685 becomes
    // 685 / 1023. The softclip is the green one, because only channel 1 is queried.
    double white, black, softclipGreen, filmGamma, gammaCorrection;
  } cases[] = {
      {"version 2",
       "#\n#   LUT to convert 10-bit log to 10-bit linear.\n#   Version 2.0\n"
       "#   RGB Reference White:  685  685  685\n#   RGB Reference Black:  95 95 95\n"
       "#   RGB Softclip:    0   20    0\n#   RGB Film Gamma: 0.5 0.5 0.5\n#\n" + tables,
       685.0 / 1023, 95.0 / 1023, 20.0 / 1023, 0.5, 1.0},
      {"no version",
       "#\r\n#\tLUT to convert 10-bit log to 10-bit linear\r\n"
       "#   Reference white value = 700\r\n#   Reference black value = 100\r\n"
       "#   Softclip R = 0\r\n#   Softclip G = 10\r\n#   Softclip B = 0\r\n"
       "#   Film gamma = 0.55\r\n" + tables,
       700.0 / 1023, 100.0 / 1023, 10.0 / 1023, 0.55, 1.0},
  };
  for (const Case& k : cases) {
    BitDepthParams read(nullptr);
    // Neither header mentions gamma correction. Starting from 3.0 proves that the read sets the
    // missing value to 1.0 instead of keeping what was there.
    read.GetGammaCorrection().SetValues(3.0, 3.0, 3.0, 0.0);
    ASSERT_TRUE(read.ReadLutText(k.text, k.name)) << k.name;
    double black, white, shadow, highlight, softclip, gamma, film;
    read.GetParams(0.0, 1, &black, &white, &shadow, &highlight, &softclip, &gamma, &film);
    EXPECT_DOUBLE_EQ(white, k.white) << k.name;
    EXPECT_DOUBLE_EQ(black, k.black) << k.name;
    EXPECT_DOUBLE_EQ(softclip, k.softclipGreen) << k.name;
    EXPECT_DOUBLE_EQ(film, k.filmGamma) << k.name;
    EXPECT_EQ(gamma, k.gammaCorrection) << k.name;
    // Highlight and shadow are not in these headers either and come out as 1 and 0.
    EXPECT_EQ(highlight, 1.0);
    EXPECT_EQ(shadow, 0.0);
    // The identity table is no log conversion: the file's table becomes every channel's curve.
    ASSERT_NE(read.GetCurve(2), nullptr) << k.name;
    EXPECT_EQ(read.GetCurve(2)->GetValues()[700], 700);
    EXPECT_EQ(read.GetLutKind(), BitDepthParams::kCurve);
    EXPECT_EQ(read.GetCurveInDepth(0.0), 40);
  }

  // 256 numbers after a comment, and the same without it: one curve for all channels.
  for (const std::string& text : {"# my table\n" + Numbers(256, 1), Numbers(256, 1)}) {
    // Without a "LUT:" line the count of numbers gives the input depth, 256 being eight bits, and
    // the largest value, 255, gives an eight-bit output.
    BitDepthParams read(nullptr);
    ASSERT_TRUE(read.ReadLutText(text, "plain.lut"));
    for (int32_t c = 0; c < 3; ++c) {
      ASSERT_NE(read.GetCurve(c), nullptr);
      EXPECT_EQ(read.GetCurve(c)->GetCount(), 256);
      EXPECT_EQ(read.GetCurve(c)->GetValues()[255], 255);
    }
    EXPECT_EQ(read.GetFileDepth(0.0), 32);
    EXPECT_EQ(read.GetCurveInDepth(0.0), 32);
    EXPECT_EQ(read.GetCurveOutDepth(0.0), 32);
  }

  // Depths from the largest value; entries beyond a power of two are left out.
  struct Depth {
    // The output depth is the smallest that holds the largest value: 255 × 4 = 1020 needs ten
    // bits, 1023 × 4 = 4092 twelve, and 4095 × 16 = 65520 sixteen. In the last case 1500 entries
    // are cut to 1024 for a ten-bit input, yet the output is twelve bits: the dropped entries
    // still count, as their 1499 is beyond ten bits.
    int32_t entries, scale, outDepth, inDepth;
  } depths[] = {{256, 4, 40, 32}, {1024, 4, 48, 40}, {4096, 16, 64, 48}, {1500, 1, 48, 40}};
  for (const Depth& d : depths) {
    BitDepthParams read(nullptr);
    // Two tables with different scales, so that it shows which one the third channel receives.
    const std::string text = "LUT: 2 " + std::to_string(d.entries) + "\n" +
                             Numbers(d.entries, d.scale) + Numbers(d.entries, 1);
    ASSERT_TRUE(read.ReadLutText(text, "depth.lut")) << d.entries;
    EXPECT_EQ(read.GetFileDepth(0.0), d.outDepth) << d.entries;
    EXPECT_EQ(read.GetCurveOutDepth(0.0), d.outDepth) << d.entries;
    EXPECT_EQ(read.GetCurveInDepth(0.0), d.inDepth) << d.entries;
    // A quarter of the depth is the number of bits, so 40 gives 1 << 10 = 1024 entries.
    EXPECT_EQ(read.GetCurve(2)->GetCount(), 1 << (d.inDepth / 4));
    // The third channel has no table of its own.
    EXPECT_EQ(read.GetCurve(2)->GetValues()[3], read.GetCurve(0)->GetValues()[3]);
  }

  // A header whose tables are longer than its input depth: the curves follow the entries.
  BitDepthParams longer(nullptr);
  ASSERT_TRUE(longer.ReadLutText(
      "#\n#   LUT to convert 8-bit linear to 8-bit linear.\nLUT: 1 1024\n" + Numbers(1024, 0),
      "longer.lut"));
  EXPECT_EQ(longer.GetCurveInDepth(0.0), 40);
  EXPECT_EQ(longer.GetCurve(0)->GetCount(), 1024);

  // A non-numeric line inside a table counts as 0.
  BitDepthParams holes(nullptr);
  // 100 numbers, the word and 155 numbers make exactly 256 entries, so the word must take a place.
  // It becomes entry 100, and the second run starts with its 0 at entry 101. Skipping the word
  // would leave the table one short.
  ASSERT_TRUE(holes.ReadLutText("LUT: 1 256\n" + Numbers(100, 1) + "x\n" + Numbers(155, 1),
                                "holes.lut"));
  EXPECT_EQ(holes.GetCurve(0)->GetValues()[100], 0);
  EXPECT_EQ(holes.GetCurve(0)->GetValues()[101], 0);
  EXPECT_EQ(holes.GetCurve(0)->GetValues()[102], 1);
}

TEST_F(LutFileTest, MalformedFilesFailAndChangeNothing) {
  const std::string header10 = "#\n#   LUT to convert 10-bit log to 8-bit linear.\n";
  // Most cases supply as many numbers as their counts ask for, so that the refusal comes from the
  // one thing named. A power of two is not enough: 512 entries would be nine bits, which is
  // refused, while 1500 entries in the test above are accepted and cut. 65536 is the first value
  // beyond sixteen bits.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"nothing", ""},
      {"only comments", "#\n# nothing here\n"},
      {"a word for a table section", "Tables: 3 256\n" + Numbers(768, 0)},
      {"four tables", "LUT: 4 256\n" + Numbers(1024, 0)},
      {"no tables", "LUT: 0 256\n"},
      {"no entries", "LUT: 3 0\n"},
      {"a word after the count", "LUT: 3 256 more\n" + Numbers(768, 0)},
      {"end of file inside a table", "LUT: 3 1024\n" + Numbers(2000, 0)},
      {"too many entries", "LUT: 1 70000\n" + Numbers(70000, 0)},
      {"an entry count of 9 bits", "LUT: 1 512\n" + Numbers(512, 0)},
      {"too few entries", "LUT: 1 100\n" + Numbers(100, 0)},
      {"a value beyond 16 bits", "LUT: 1 256\n" + Numbers(255, 0) + "65536\n"},
      {"a value beyond 32 bits", "LUT: 1 256\n" + Numbers(255, 0) + "99999999999\n"},
      {"header bits 9", "#\n#   LUT to convert 9-bit log to 8-bit linear.\nLUT: 1 512\n" +
                            Numbers(512, 0)},
      {"output bits 32", "#\n#   LUT to convert 8-bit log to 32-bit linear.\nLUT: 1 256\n" +
                             Numbers(256, 0)},
      {"header then nothing", header10 + "#   Version 3.0\n"},
  };
  for (const Case& k : cases) {
    GetRecordingSinkKW()->Clear();
    BitDepthParams params(nullptr);
    // The state before the read is set to distinctive values, with a curve on channel 1 only. A
    // partial read would then show, whether it resets a field, drops the curve or adds one to
    // another channel.
    params.SetLutKind(BitDepthParams::kLinToLog);
    params.GetWhite().SetValues(0.9, 0.8, 0.7, 0.0);
    params.SetFileDepth(48, 0.0);
    const std::vector<uint16_t> curve = LutFileCurve(256, 1, 0);
    params.SetCurve(1, std::make_unique<LutCurve>(curve.data(), 256));
    const Snapshot before = Take(params);
    const std::string path = WriteText("bad.lut", k.text);
    EXPECT_FALSE(params.ReadLutFile(KWCFileSpec(path.c_str()))) << k.what;
    ExpectUnchanged(before, params);
    // A failed read gives exactly one message, whatever stage of the parsing it failed at.
    ASSERT_EQ(Messages().size(), 1u) << k.what;
    EXPECT_EQ(Messages()[0], "The LUT file " + path +
                                 " is damaged or of a form this version cannot read.")
        << k.what;
  }
}

TEST_F(LutFileTest, FilesThatCannotBeOpenedOrCreated) {
  BitDepthParams params(nullptr);
  const Snapshot before = Take(params);
  const std::string missing = Path("missing.lut");
  EXPECT_FALSE(params.ReadLutFile(KWCFileSpec(missing.c_str())));
  ExpectUnchanged(before, params);
  // The folders in this path do not exist. Writing must report the failure rather than create
  // them.
  const std::string nowhere = Path("no/such/folder/out.lut");
  EXPECT_FALSE(params.WriteLutFile(KWCFileSpec(nowhere.c_str()), 32, 32));
  EXPECT_FALSE(fs::exists(nowhere));
  // Reading and writing share the same wording, and the messages appear in the order of the two
  // calls.
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"The LUT file " + missing + " could not be opened or created.",
                                      "The LUT file " + nowhere + " could not be opened or created."}));
}

// Only the last part of the path counts: the dot in the folder "/a.b" is not an extension. A name
// with a different extension, such as film.txt, is kept as it is.
TEST_F(LutFileTest, AddLutExtensionOnlyWhereTheNameHasNone) {
  EXPECT_EQ(AddLutExtension(KWCFileSpec("/a.b/film"), "lut").GetPath(), "/a.b/film.lut");
  EXPECT_EQ(AddLutExtension(KWCFileSpec("/a/film.txt"), "lut").GetPath(), "/a/film.txt");
  BitDepthParams params(nullptr);
  // WriteLutFile adds the extension itself, so callers may pass a bare name.
  ASSERT_TRUE(params.WriteLutFile(KWCFileSpec(Path("plain").c_str()), 32, 32));
  EXPECT_TRUE(fs::exists(Path("plain.lut")));
}

// The depth dialog's answers, set by the test before it runs.
int32_t gInChoice = 0;
// Choices count from 1 in the dialog's popups: 1 is eight bits, 2 is ten and 4 is sixteen. 0 means
// that Answer leaves the popup alone.
int32_t gOutChoice = 0;
uint32_t gButton = 0;

// Runs as the modal hook in place of a user. It sets the popups, then releases the button named by
// gButton. The button comes last because it settles the dialog's result.
void Answer(KWCPalette* dialog) {
  KWPalette* window = dialog->GetPalette();
  ASSERT_NE(window, nullptr);
  for (auto [id, choice] : {std::pair{kLutDepthInput, gInChoice}, {kLutDepthOutput, gOutChoice}}) {
    if (choice == 0)
      continue;
    KWItem* item = window->FindItem(id);
    ASSERT_NE(item, nullptr);
    // Both number fields of the item are set before the release event is injected, so that
    // whatever handles the event finds the new choice.
    item->intValue = choice;
    item->value = choice;
    InjectGadgetEventKW(item, kKWReasonRelease, 0);
  }
  KWItem* button = window->FindItem(gButton);
  ASSERT_NE(button, nullptr);
  InjectGadgetEventKW(button, kKWReasonRelease, 0);
}

TEST_F(LutFileTest, TheDepthDialog) {
  // Depths that are not zero, to show that cancelling overwrites them with 0 and does not merely
  // leave them.
  int32_t in = 40;
  int32_t out = 32;
  // Without a user interface the dialog answers cancelled.
  EXPECT_FALSE(AskLutDepths(&in, &out));
  EXPECT_EQ(in, 0);
  EXPECT_EQ(out, 0);

  // From here on each call of AskLutDepths is answered by the hook.
  SetModalHookKW(&Answer);
  gInChoice = 4;
  gOutChoice = 2;
  gButton = kLutDepthOk;
  in = 32;
  // Both depths start at 32, which is neither of the expected answers, so the results can only
  // come from the popups.
  out = 32;
  EXPECT_TRUE(AskLutDepths(&in, &out));
  EXPECT_EQ(in, 64);
  EXPECT_EQ(out, 40);

  // Untouched popups keep the depths given.
  gInChoice = 0;
  gOutChoice = 0;
  in = 48;
  out = 40;
  EXPECT_TRUE(AskLutDepths(&in, &out));
  EXPECT_EQ(in, 48);
  EXPECT_EQ(out, 40);

  gButton = kLutDepthCancel;
  // The depths go in as 48 and 40 from the step before and are still cleared to 0.
  EXPECT_FALSE(AskLutDepths(&in, &out));
  EXPECT_EQ(in, 0);
  EXPECT_EQ(out, 0);
}

// For a log kind the export writes the conversion and its inverse, with names made from the chosen
// name, the bits and the direction.
TEST_F(LutFileTest, ExportWritesBothConversionsOfALogKind) {
  SetModalHookKW(&Answer);
  // Ten bits in and eight out, in place of the 32 and 32 passed to ExportLutFile.
  gInChoice = 2;
  gOutChoice = 1;
  gButton = kLutDepthOk;
  BitDepthParams params(nullptr);
  params.SetLutKind(BitDepthParams::kLogToLin);
  ASSERT_TRUE(params.ExportLutFile(KWCFileSpec(Path("film.lut").c_str()), 32, 32));
  // The export covers both directions but must leave the caller's kind as it was.
  EXPECT_EQ(params.GetLutKind(), BitDepthParams::kLogToLin);
  const std::string logToLin = ReadText(Path("film_10LogTo8Lin.lut"));
  const std::string linToLog = ReadText(Path("film_8LinTo10Log.lut"));
  EXPECT_NE(logToLin.find("LUT to convert 10-bit log to 8-bit linear."), std::string::npos);
  // The number of entries follows the input side: 1024 for ten-bit log, and 256 for the inverse,
  // whose input is eight-bit linear.
  EXPECT_NE(logToLin.find("LUT: 3 1024\n"), std::string::npos);
  EXPECT_NE(linToLog.find("LUT to convert 8-bit linear to 10-bit log."), std::string::npos);
  EXPECT_NE(linToLog.find("LUT: 3 256\n"), std::string::npos);
  // The chosen name serves only as a stem here, so no file of that name appears.
  EXPECT_FALSE(fs::exists(Path("film.lut")));

  // Another kind writes one file under the chosen name.
  params.SetLutKind(BitDepthParams::kGamma);
  ASSERT_TRUE(params.ExportLutFile(KWCFileSpec(Path("straight").c_str()), 32, 32));
  EXPECT_TRUE(fs::exists(Path("straight.lut")));

  // A failed write still gives the kind back.
  params.SetLutKind(BitDepthParams::kLinToLog);
  // The folder "gone" does not exist, so the write fails.
  EXPECT_FALSE(params.ExportLutFile(KWCFileSpec(Path("gone/film.lut").c_str()), 32, 32));
  EXPECT_EQ(params.GetLutKind(), BitDepthParams::kLinToLog);

  // Cancelled: nothing written.
  gButton = kLutDepthCancel;
  EXPECT_FALSE(params.ExportLutFile(KWCFileSpec(Path("none.lut").c_str()), 32, 32));
  EXPECT_FALSE(fs::exists(Path("none_8LinTo10Log.lut")));
}

// Answers the file dialog with one path, or cancels with an empty one.
class OneFile : public KWFileDialogSink {
 public:
  explicit OneFile(std::string path) : path_(std::move(path)) {}
  int32_t Answer(const KWFileDialogRequest& request, KWFileDialogAnswer& answer) override {
    // Stored before the decision, so the request can be examined after a cancelled dialog as well.
    asked = request;
    if (path_.empty())
      return 0;
    answer.files = {path_};
    return 1;
  }
  KWFileDialogRequest asked;

 private:
  std::string path_;
};

TEST_F(LutFileTest, ImportSetupTakesTheFilesCurves) {
  // Ten-bit values: the record keeps display values.
  const std::string tables = WriteText(
      "tables.lut", "LUT: 3 1024\n" + Numbers(1024, 1) + Numbers(1024, 0) + Numbers(1024, 1));
  OneFile sink(tables);
  // The sink is registered by address and has to outlive the ImportSetup call that asks it.
  SetFileDialogSinkKW(&sink);
  ZPViewLut lut;
  ASSERT_TRUE(lut.ImportSetup(dir_.string()));
  EXPECT_EQ(sink.asked.title, "Import LUT Setup");
  EXPECT_EQ(sink.asked.folder, dir_.string());
  ASSERT_EQ(sink.asked.filters.size(), 1u);
  EXPECT_EQ(sink.asked.filters[0].description, "LUT Setup");
  EXPECT_EQ(sink.asked.filters[0].extensions, "lut");
  EXPECT_EQ(lut.GetMethod(), ZPViewLut::kImported);
  // The record takes the file's name without its folder.
  EXPECT_STREQ(lut.GetName(), "tables.lut");
  EXPECT_EQ(lut.GetCurveLastIndex(), 1023);
  // Ten-bit table values are scaled to eight bits: 1023 becomes 255 and 512 becomes 128. The
  // second table is all zeros, so a mix-up of channels would show in the next checks.
  EXPECT_EQ((*lut.GetCurve(0))[1023], 255);
  EXPECT_EQ((*lut.GetCurve(0))[512], 128);
  EXPECT_EQ((*lut.GetCurve(1))[1023], 0);
  // The input stays at ten bits because the curves keep their 1024 entries. Only the output depth
  // changes to eight bits, to match the scaled values.
  EXPECT_EQ(lut.GetParams()->GetCurveInDepth(0.0), 40);
  EXPECT_EQ(lut.GetParams()->GetCurveOutDepth(0.0), 32);
  EXPECT_EQ(lut.GetParams()->GetLutKind(), BitDepthParams::kCurve);

  // A header that reproduces its tables: the tables it describes become the curves.
  BitDepthParams logToLin(nullptr);
  // Reading such a file gives parameters without curves, as the first test shows, so the import
  // has to build the curves from them.
  logToLin.SetLutKind(BitDepthParams::kLogToLin);
  const std::string described = Path("described.lut");
  ASSERT_TRUE(logToLin.WriteLutFile(KWCFileSpec(described.c_str()), 40, 32));
  OneFile describedSink(described);
  SetFileDialogSinkKW(&describedSink);
  // A second record, so that lut still holds the first import for the unchanged checks below.
  ZPViewLut fromHeader;
  ASSERT_TRUE(fromHeader.ImportSetup(dir_.string()));
  EXPECT_EQ(fromHeader.GetCurveLastIndex(), 1023);
  EXPECT_EQ(fromHeader.GetMethod(), ZPViewLut::kImported);
  const std::string text = ReadText(described);
  // The file's red table at index 685 (reference white) is full scale.
  EXPECT_EQ((*fromHeader.GetCurve(0))[685], 255);
  // Reference black, code 95, is the other end of the log conversion and gives 0.
  EXPECT_EQ((*fromHeader.GetCurve(0))[95], 0);

  // Cancelled and unreadable: the record is unchanged.
  for (const std::string& answer : {std::string(), WriteText("bad.lut", "LUT: 4 1\n")}) {
    // The empty path makes the sink cancel. The other file asks for four tables, which the reader
    // refuses.
    OneFile other(answer);
    SetFileDialogSinkKW(&other);
    EXPECT_FALSE(lut.ImportSetup(dir_.string()));
    // Method, name and curve values are still those of the first import, so a failed import
    // replaces nothing that is checked here.
    EXPECT_EQ(lut.GetMethod(), ZPViewLut::kImported);
    EXPECT_STREQ(lut.GetName(), "tables.lut");
    EXPECT_EQ((*lut.GetCurve(0))[1023], 255);
  }
}

}  // namespace
