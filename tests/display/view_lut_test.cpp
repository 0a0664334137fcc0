// View-LUT records: defaults, the straight mapping, apply, the undo swap and the workspace-script
// lines, including damaged curve maps.

#include "display/view_lut.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "display/bit_depth_params.h"
#include "document/chunk_reader.h"
#include "document/chunk_writer.h"
#include "document/token_command.h"
#include "platform/kw/files.h"
#include "tests/channels/channel_fixture.h"

namespace {

// Slots the test owns in place of a view manager's.
std::unique_ptr<ZPViewLut> gSlots[6];
// Counts calls of the refresh hook. SetUp clears it, so each test counts from zero.
int32_t gRefreshes = 0;

// The exchange hook. On success the slot takes the new record and the caller receives the old one.
// For a number outside 1 to 5 or an empty slot the caller gets its own record back, so ownership
// is never lost. Element 0 of the array is never exchanged.
std::unique_ptr<ZPViewLut> Exchange(int32_t slot, std::unique_ptr<ZPViewLut> lut) {
  if (slot < 1 || slot > 5 || !gSlots[slot])
    return lut;
  gSlots[slot].swap(lut);
  return lut;
}

void Refresh() { ++gRefreshes; }

// Puts the hooks above in place for the length of one test. They are plain function pointers, so
// the state they work on has to live in the file's globals.
class ViewLutTest : public ChannelHostTest {
 protected:
  void SetUp() override {
    ChannelHostTest::SetUp();
    ZPViewLutSlotHooks hooks;
    hooks.exchange = &Exchange;
    hooks.refreshViews = &Refresh;
    // The earlier hooks are kept so that TearDown can put them back and later tests don't call
    // into this file's slots.
    previous_ = SetViewLutSlotHooksZP(hooks);
    gRefreshes = 0;
  }
  void TearDown() override {
    SetViewLutSlotHooksZP(previous_);
    for (auto& slot : gSlots)
      slot.reset();
    ChannelHostTest::TearDown();
  }

 private:
  ZPViewLutSlotHooks previous_;
};

// The ends of a channel's straight line in the unit square: it runs from input black at output
// shadow to input white at output highlight.
struct Points {
  double black, white, shadow, highlight, gamma;
};

// Reads one channel back from the record's params; the two null arguments are outputs the tests
// don't compare.
Points ViewLutRead(const ZPViewLut& lut, int32_t channel) {
  Points p{};
  lut.GetParams()->GetParams(0.0, channel, &p.black, &p.white, &p.shadow, &p.highlight, nullptr,
                             &p.gamma, nullptr);
  return p;
}

// Returns what WriteScript emits for slot `number`. The file is told of one byte less than the
// zeroed buffer holds, so the last byte stays 0 and the text is terminated even when the file is
// full.
std::string Script(const ZPViewLut& lut, int32_t number) {
  std::vector<char> buffer(1 << 20, 0);
  KWFile* file = OpenFileinMemoryKW(buffer.data(), buffer.size() - 1, kwFileWrite);
  {
    // The inner scope destroys the writer before its file is closed.
    ZPChunkWriter writer(file, 0);
    lut.WriteScript(writer, number);
  }
  CloseFileKW(file);
  return std::string(buffer.data());
}

// Splits at newlines and drops empty lines, so the size of the result is the number of script
// commands.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      lines.push_back(line);
  return lines;
}

// Runs one script line ("ViewLUTSettings 3 ..." or "ViewLUTMap 3 ...") on `lut`.
void RunLine(ZPViewLut& lut, const std::string& line) {
  ZPChunkReader reader(line.data(), static_cast<int64_t>(line.size()), nullptr);
  std::string command;
  // A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_TRUE(reader.NextString(command));
  // Saved scripts may carry their command words scrambled (and lower-cased).
  if (command.rfind("View", 0) != 0)
    UnscrambleCommandWordZP(command.data());
  // Plain and unscrambled words both end up in lower case, so one set of comparisons serves for
  // both.
  for (char& c : command)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // The slot number is read only to move the reader past it. The line is applied to `lut` whatever
  // slot it names.
  int32_t slot = 0;
  reader.NextLong(&slot);
  if (command == "viewlutsettings")
    EXPECT_EQ(lut.ReadSettings(reader), 1);
  else if (command == "viewlutparams")
    EXPECT_EQ(lut.ReadParams(reader), 1);
  else if (command == "viewlutmap")
    EXPECT_EQ(lut.ReadMap(reader), 1);
  else
    ADD_FAILURE() << line;
}

// Runs the lines in the order written, which puts the settings before the maps.
void RunAll(ZPViewLut& lut, const std::string& text) {
  for (const std::string& line : Lines(text))
    RunLine(lut, line);
}

// Entry i is (i * scale + add) modulo 256, so a different scale per channel exposes swapped
// curves. With scale 3 and add 7, entry 5 is 22.
std::vector<uint16_t> Ramp(int32_t count, int32_t scale, int32_t add) {
  std::vector<uint16_t> v(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    v[i] = static_cast<uint16_t>((i * scale + add) % 256);
  return v;
}

// Every present curve has n + 1 entries.
void ExpectInvariant(const ZPViewLut& lut) {
  // Absent curves are skipped, so a record without curves passes. The last index is one value
  // shared by all three channels.
  for (int32_t c = 0; c < 3; ++c)
    if (const auto* curve = lut.GetCurve(c)) {
      EXPECT_EQ(curve->size(), static_cast<size_t>(lut.GetCurveLastIndex()) + 1) << c;
    }
}

TEST_F(ViewLutTest, ANewRecordIsAnIdentity) {
  ZPViewLut lut;
  EXPECT_EQ(lut.GetMethod(), ZPViewLut::kStraight);
  EXPECT_EQ(lut.GetParams()->GetLutKind(), BitDepthParams::kGamma);
  for (int32_t c = 0; c < 3; ++c) {
    const Points p = ViewLutRead(lut, c);
    EXPECT_EQ(p.black, 0.0);
    EXPECT_EQ(p.white, 1.0);
    EXPECT_EQ(p.shadow, 0.0);
    EXPECT_EQ(p.highlight, 1.0);
    EXPECT_EQ(p.gamma, 1.0);
  }
  EXPECT_EQ(lut.GetDataSource(), kFilmSourceLinear);
  EXPECT_EQ(lut.GetPrintFilm(), 0);
  // GetPrintFilmTable takes the film first and the table's index second.
  EXPECT_EQ(lut.GetFilmTable(1), GetPrintFilmTable(0, 1));
  EXPECT_EQ(lut.GetFilmRows(), 42);
  EXPECT_STREQ(lut.GetName(), "");
  EXPECT_EQ(lut.GetCurve(0), nullptr);
}

TEST_F(ViewLutTest, SetChannelPlacesTheLineInTheUnitSquare) {
  struct Case {
    double slope, offset;
    Points expected;
  } cases[] = {
      {2.0, -0.5, {0.25, 0.75, 0.0, 1.0, 1.5}},
      {0.5, 0.25, {0.0, 1.0, 0.25, 0.75, 1.5}},
      {1.0, 0.0, {0.0, 1.0, 0.0, 1.0, 1.5}},
      {2.0, 0.5, {0.0, 0.25, 0.5, 1.0, 1.5}},
  };
  for (const Case& k : cases) {
    ZPViewLut lut;
    lut.SetChannel(1, 1.5, k.slope, k.offset);
    const Points p = ViewLutRead(lut, 1);
    EXPECT_DOUBLE_EQ(p.black, k.expected.black) << k.slope << " " << k.offset;
    EXPECT_DOUBLE_EQ(p.white, k.expected.white) << k.slope << " " << k.offset;
    EXPECT_DOUBLE_EQ(p.shadow, k.expected.shadow) << k.slope << " " << k.offset;
    EXPECT_DOUBLE_EQ(p.highlight, k.expected.highlight) << k.slope << " " << k.offset;
    EXPECT_EQ(p.gamma, 1.5);
    double gamma = 0, slope = 0, offset = 0;
    lut.GetChannel(1, &gamma, &slope, &offset);
    EXPECT_EQ(gamma, 1.5);
    // The cut loses nothing: for the last case (1.0 - 0.5) / (0.25 - 0.0) gives slope 2 again. The
    // tolerance allows for rounding.
    EXPECT_NEAR(slope, k.slope, 1e-12);
    EXPECT_NEAR(offset, k.offset, 1e-12);
    // The other channels keep the identity.
    EXPECT_EQ(ViewLutRead(lut, 0).white, 1.0);
  }
}

// Only a source maximum of 255 gives 256 entries and input depth 32. The other four share 1024
// entries and depth 40, even 1 and 65535, so the curve's length is not simply the maximum plus
// one.
TEST_F(ViewLutTest, ApplyBuildsCurvesOfTheSourcesDepth) {
  struct Case {
    int32_t sourceMaximum;
    int32_t entries;
    int32_t inDepth;
  } cases[] = {{1, 1024, 40}, {255, 256, 32}, {1023, 1024, 40}, {4095, 1024, 40},
               {65535, 1024, 40}};
  for (const Case& k : cases) {
    ZPViewLut lut;
    lut.Apply(ZPViewLut::kFilmLook, k.sourceMaximum);
    EXPECT_EQ(lut.GetMethod(), ZPViewLut::kFilmLook);
    const BitDepthParams& p = *lut.GetParams();
    EXPECT_EQ(p.GetLutKind(), BitDepthParams::kCurve);
    EXPECT_EQ(p.GetCurveInDepth(0.0), k.inDepth);
    EXPECT_EQ(p.GetCurveOutDepth(0.0), 32);
    for (int32_t c = 0; c < 3; ++c)
      ASSERT_NE(p.GetCurve(c), nullptr);
    EXPECT_EQ(p.GetCurve(0)->GetCount(), k.entries) << k.sourceMaximum;
  }
  // A source maximum no curve build can read changes no method.
  ZPViewLut odd;
  // Apply reports nothing here; a refused source maximum shows only in the unchanged method and
  // the absent curves.
  odd.Apply(ZPViewLut::kFilmLook, 511);
  EXPECT_EQ(odd.GetMethod(), ZPViewLut::kStraight);
  EXPECT_EQ(odd.GetParams()->GetCurve(0), nullptr);

  // Back to straight: no curves, the gamma kind.
  ZPViewLut lut;
  // The film look comes first so that there are curves for the straight method to drop.
  lut.Apply(ZPViewLut::kFilmLook, 255);
  lut.Apply(ZPViewLut::kStraight, 255);
  EXPECT_EQ(lut.GetParams()->GetCurve(0), nullptr);
  EXPECT_EQ(lut.GetParams()->GetLutKind(), BitDepthParams::kGamma);
}

TEST_F(ViewLutTest, ImportedCurvesNeedAllThreeAndAReadableLength) {
  ZPViewLut lut;
  // No curves have been set yet, so the imported method is refused and the record stays straight.
  lut.Apply(ZPViewLut::kImported, 255);
  EXPECT_EQ(lut.GetMethod(), ZPViewLut::kStraight);

  // n is the last index, so these curves have 1, 2, 512 and 1000 entries.
  for (int32_t n : {0, 1, 511, 999}) {
    const std::vector<uint16_t> curves[3] = {Ramp(n + 1, 1, 0), Ramp(n + 1, 1, 0),
                                             Ramp(n + 1, 1, 0)};
    ZPViewLut odd;
    // SetCurves accepts these lengths because the three agree with each other and with n. It is
    // Apply that turns them down, so a successful SetCurves doesn't mean the curves can be shown.
    ASSERT_TRUE(odd.SetCurves(curves, n));
    odd.Apply(ZPViewLut::kImported, n);
    EXPECT_EQ(odd.GetMethod(), ZPViewLut::kStraight) << n;
    EXPECT_EQ(odd.GetParams()->GetCurve(0), nullptr) << n;
  }

  const std::vector<uint16_t> curves[3] = {Ramp(1024, 1, 0), Ramp(1024, 3, 7), Ramp(1024, 5, 1)};
  ASSERT_TRUE(lut.SetCurves(curves, 1023));
  lut.Apply(ZPViewLut::kImported, 1023);
  EXPECT_EQ(lut.GetMethod(), ZPViewLut::kImported);
  EXPECT_EQ(lut.GetParams()->GetCurveInDepth(0.0), 40);
  // Entry 5 is 5 * 3 + 7 = 22 on channel 1 but 5 and 26 on the others, so a mixed-up channel
  // fails.
  EXPECT_EQ(lut.GetParams()->GetCurve(1)->GetValues()[5], curves[1][5]);

  // Curves of unequal length are refused whole.
  const std::vector<uint16_t> unequal[3] = {Ramp(256, 1, 0), Ramp(255, 1, 0), Ramp(256, 1, 0)};
  EXPECT_FALSE(lut.SetCurves(unequal, 255));
  // Still the last index of the earlier set: a refused call leaves the stored curves' length
  // alone.
  EXPECT_EQ(lut.GetCurveLastIndex(), 1023);
}

TEST_F(ViewLutTest, CopiesKeepTheDescriptionAndTheirOwnParams) {
  ZPViewLut lut;
  const double gamma[3] = {2.2, 1.0, 1.0};
  const double exposure[3] = {0.5, -0.25, 0.0};
  lut.SetGamma(gamma);
  lut.SetExposure(exposure);
  lut.SetPrintFilm(1);
  lut.SetDataSource(kFilmSourceVideo);
  lut.SetName("look.lut");
  const std::vector<uint16_t> curves[3] = {Ramp(256, 1, 0), Ramp(256, 2, 0), Ramp(256, 3, 0)};
  ASSERT_TRUE(lut.SetCurves(curves, 255));
  lut.Apply(ZPViewLut::kImported, 255);

  ZPViewLut copy(lut);
  EXPECT_EQ(copy.GetMethod(), ZPViewLut::kImported);
  // Each record has its own params object, so applying or editing the copy can't alter the
  // original's.
  EXPECT_NE(copy.GetParams(), lut.GetParams());
  EXPECT_EQ(ViewLutRead(copy, 0).gamma, 2.2);
  EXPECT_EQ(copy.GetPrintFilm(), 1);
  EXPECT_EQ(copy.GetFilmTable(0), GetPrintFilmTable(1, 0));
  EXPECT_EQ(copy.GetDataSource(), kFilmSourceVideo);
  EXPECT_STREQ(copy.GetName(), "look.lut");
  EXPECT_EQ(*copy.GetCurve(2), curves[2]);
  // The copy's params are not applied.
  EXPECT_EQ(copy.GetParams()->GetCurve(0), nullptr);
}

TEST_F(ViewLutTest, UndoSwapExchangesTheSlotsRecord) {
  gSlots[2] = std::make_unique<ZPViewLut>();
  // A raw pointer to follow the record by identity. It stays valid while ownership moves between
  // the slot and the undo item.
  ZPViewLut* original = gSlots[2].get();
  ZPViewLut edited;
  edited.SetChannel(0, 2.2, 1.0, 0.0);
  const double gamma[3] = {2.2, 1.0, 1.0};
  edited.SetGamma(gamma);
  edited.Apply(ZPViewLut::kFilmLook, 255);

  // The item works with a record of its own, so `edited` remains usable for the second item below.
  ZPViewLut::UndoItem item(edited, 2);
  item.Swap();
  ASSERT_NE(gSlots[2].get(), original);
  // The item now owns the record it displaced, which is what makes a second Swap undo the first.
  EXPECT_EQ(item.GetRecord(), original);
  EXPECT_EQ(gSlots[2]->GetMethod(), ZPViewLut::kFilmLook);
  // Applied again at 255: the slot's record shows its film look.
  EXPECT_EQ(gSlots[2]->GetParams()->GetCurve(0)->GetCount(), 256);
  EXPECT_EQ(ViewLutRead(*gSlots[2], 0).gamma, 2.2);
  // One successful swap asks for one refresh of the views.
  EXPECT_EQ(gRefreshes, 1);

  item.Swap();
  EXPECT_EQ(gSlots[2].get(), original);
  EXPECT_EQ(gRefreshes, 2);

  // An empty slot takes nothing.
  ZPViewLut::UndoItem empty(edited, 4);
  empty.Swap();
  // The hook hands the record straight back: the slot stays empty, the item keeps its record and
  // the refresh count remains at 2.
  EXPECT_EQ(gSlots[4], nullptr);
  EXPECT_NE(empty.GetRecord(), nullptr);
  EXPECT_EQ(gRefreshes, 2);
}

// Writes a record with unequal values in its fields, reads the script into a fresh record and
// compares both the fields and the text written again.
TEST_F(ViewLutTest, ScriptLinesRoundTrip) {
  ZPViewLut lut;
  const double gamma[3] = {2.2, 1.0, 0.8};
  const double slope[3] = {1.0, 1.25, 1.0};
  const double offset[3] = {0.0, -0.1, 0.05};
  const double exposure[3] = {0.25, 0.0, -0.5};
  lut.SetGamma(gamma);
  lut.SetSlope(slope);
  lut.SetOffset(offset);
  lut.SetExposure(exposure);
  lut.SetLinks(0, 1, 0, 1);
  lut.SetPrintFilm(1);
  lut.SetDataSource(kFilmSourceVideo);
  // The quotes and the blank inside the name check that the writer and the reader agree on
  // quoting.
  lut.SetName("my \"look\".lut");
  const std::vector<uint16_t> curves[3] = {Ramp(256, 1, 0), Ramp(256, 2, 0), Ramp(256, 3, 1)};
  ASSERT_TRUE(lut.SetCurves(curves, 255));
  lut.Apply(ZPViewLut::kImported, 255);

  const std::string text = Script(lut, 3);
  const std::vector<std::string> lines = Lines(text);
  // One settings line, then four map lines per channel of 64 values each.
  ASSERT_EQ(lines.size(), 13u);
  // Unscrambles and lower-cases the command word only; everything from the first blank on is
  // compared as written.
  const auto plain = [](std::string line) {
    const size_t blank = line.find(' ');
    std::string word = line.substr(0, blank);
    if (word.rfind("View", 0) != 0)
      UnscrambleCommandWordZP(word.data());
    for (char& c : word)
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return word + line.substr(blank);
  };
  // Slot 3, then method 2, the number written for the imported method.
  EXPECT_EQ(plain(lines[0]).rfind("viewlutsettings 3 2 ", 0), 0u) << lines[0];
  const char* starts[4] = {"viewlutmap 3 1 255 0 ", "viewlutmap 3 1 255 64 ",
                           "viewlutmap 3 1 255 128 ", "viewlutmap 3 1 255 192 "};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(plain(lines[5 + i]).rfind(starts[i], 0), 0u) << lines[5 + i];
    std::istringstream words(lines[5 + i]);
    int32_t count = 0;
    for (std::string w; words >> w;)
      ++count;
    // The command, the slot, channel, last index and start index, then the values.
    EXPECT_EQ(count, 5 + 64);
  }

  ZPViewLut back;
  RunAll(back, text);
  EXPECT_EQ(back.GetMethod(), ZPViewLut::kImported);
  EXPECT_EQ(back.GetPrintFilm(), 1);
  EXPECT_EQ(back.GetDataSource(), kFilmSourceVideo);
  EXPECT_STREQ(back.GetName(), "my \"look\".lut");
  EXPECT_EQ(back.GetGammaLink(), 0);
  EXPECT_EQ(back.GetSlopeLink(), 1);
  double v[3];
  back.GetOffset(v);
  // Compared exactly: the script must carry enough digits for -0.1 to come back as the same
  // double.
  EXPECT_EQ(v[1], -0.1);
  back.GetExposure(v);
  EXPECT_EQ(v[2], -0.5);
  for (int32_t c = 0; c < 3; ++c)
    EXPECT_EQ(*back.GetCurve(c), curves[c]);
  EXPECT_EQ(back.GetParams()->GetBuildKey().values[2][0], lut.GetParams()->GetBuildKey().values[2][0]);
  EXPECT_EQ(back.GetParams()->GetCurve(2)->GetCount(), 256);
  // Writing the record again must give the same text, which also covers written fields not
  // compared above, such as the other two links.
  EXPECT_EQ(Script(back, 3), text);
}

TEST_F(ViewLutTest, OlderParamsLinesAndUnknownMethods) {
  ZPViewLut lut;
  // This command has three groups of values, gamma, slope and offset, where ViewLUTSettings has a
  // fourth for exposure. The print film, the data source and the quoted name follow.
  RunLine(lut, "ViewLUTParams 1 0 2.2 1 1 on 1 1 1 on 0 0 0 on 1 0 \"\"");
  EXPECT_EQ(lut.GetMethod(), ZPViewLut::kStraight);
  EXPECT_EQ(ViewLutRead(lut, 0).gamma, 2.2);
  EXPECT_EQ(lut.GetPrintFilm(), 1);
  EXPECT_EQ(lut.GetDataSource(), kFilmSourceLog);

  // One number above and one below the known methods: both fall back to straight. In the same line
  // film 9 becomes 0 and source -3 becomes linear, so bad fields are replaced while the line is
  // still accepted.
  for (const char* method : {"7", "-1"}) {
    ZPViewLut odd;
    RunLine(odd, std::string("ViewLUTSettings 1 ") + method +
                 " 1 1 1 on 1 1 1 on 0 0 0 on 0 0 0 on 9 -3 name");
    EXPECT_EQ(odd.GetMethod(), ZPViewLut::kStraight) << method;
    EXPECT_EQ(odd.GetPrintFilm(), 0);
    EXPECT_EQ(odd.GetDataSource(), kFilmSourceLinear);
  }

  // The name keeps 255 bytes and its terminator.
  ZPViewLut named;
  RunLine(named, "ViewLUTSettings 1 0 1 1 1 on 1 1 1 on 0 0 0 on 0 0 0 on 0 1 " +
                 std::string(400, 'x'));
  EXPECT_EQ(std::string(named.GetName()), std::string(255, 'x'));
}

// Builds a map line for slot 1 that repeats one value. Nothing is checked, so the tests can ask
// for indexes and counts that don't fit the curve.
std::string MapLine(int32_t channel, int32_t last, int32_t start, int32_t count, int32_t value) {
  std::string line = "ViewLUTMap 1 " + std::to_string(channel) + " " + std::to_string(last) +
                     " " + std::to_string(start);
  for (int32_t i = 0; i < count; ++i)
    line += " " + std::to_string(value);
  return line;
}

TEST_F(ViewLutTest, MapLinesStayInsideTheirCurves) {
  ZPViewLut lut;
  // Only six of the 20 values fit, at indexes 250 to 255; the other 14 are dropped. The first map
  // line creates the whole curve and fixes the last index at 255 for the record.
  RunLine(lut, MapLine(0, 255, 250, 20, 9));
  ASSERT_NE(lut.GetCurve(0), nullptr);
  EXPECT_EQ(lut.GetCurveLastIndex(), 255);
  // Entries no line has filled yet are 0.
  EXPECT_EQ((*lut.GetCurve(0))[249], 0);
  EXPECT_EQ((*lut.GetCurve(0))[250], 9);
  EXPECT_EQ((*lut.GetCurve(0))[255], 9);
  ExpectInvariant(lut);

  // Hostile lines: other last indexes, lengths no build reads, unknown channels, far indexes.
  const std::string hostile[] = {
      MapLine(1, 1023, 0, 64, 5),   MapLine(0, 1023, 256, 64, 5), MapLine(0, 255, 256, 64, 5),
      MapLine(2, 999, 0, 64, 5),    MapLine(1, 0, 0, 64, 5),      MapLine(1, 511, 448, 64, 5),
      MapLine(3, 255, 0, 64, 5),    MapLine(-1, 255, 0, 64, 5),   MapLine(1, 255, 70000, 64, 5),
      MapLine(1, 70000, 0, 64, 5),  MapLine(1, 255, -4, 64, 5),   MapLine(2, 255, 192, 64, 70000),
  };
  // RunLine also expects ReadMap to return 1, so a line that can't be used is passed over without
  // an error. The lengths are checked after each line, before another could cover up a mismatch.
  for (const std::string& line : hostile) {
    RunLine(lut, line);
    ExpectInvariant(lut);
  }
  // Every channel 1 line was refused for its last index or its start, and a refused line must not
  // leave an empty curve behind.
  EXPECT_EQ(lut.GetCurve(1), nullptr);
  // The last line fits, from 192 to 255, but its value exceeds 16 bits. 70000 is held at 65535;
  // wrapping would have stored 4464.
  EXPECT_EQ((*lut.GetCurve(2))[255], 65535);

  // A fresh record takes a length no build reads and keeps it whole, but never applies it.
  for (int32_t n : {0, 1, 511, 999}) {
    ZPViewLut odd;
    // Method 2 asks for the imported curves before any have arrived.
    RunLine(odd, "ViewLUTSettings 1 2 1 1 1 on 1 1 1 on 0 0 0 on 0 0 0 on 0 1 x");
    for (int32_t c = 0; c < 3; ++c)
      for (int32_t start = 0; start <= n; start += 64)
        RunLine(odd, MapLine(c, n, start, 64, 3));
    ExpectInvariant(odd);
    EXPECT_EQ(odd.GetCurveLastIndex(), n);
    // The record keeps its method; its params show no curve they cannot read.
    EXPECT_EQ(odd.GetParams()->GetCurve(0), nullptr) << n;
  }
}

TEST_F(ViewLutTest, MapsApplyTheRecordOnceTheSetIsComplete) {
  ZPViewLut source;
  const std::vector<uint16_t> curves[3] = {Ramp(256, 1, 0), Ramp(256, 2, 0), Ramp(256, 3, 0)};
  ASSERT_TRUE(source.SetCurves(curves, 255));
  source.Apply(ZPViewLut::kImported, 255);
  const std::vector<std::string> lines = Lines(Script(source, 1));
  ASSERT_EQ(lines.size(), 13u);

  ZPViewLut lut;
  // The settings line already sets the imported method, although Apply with the same method
  // refuses a record without curves.
  RunLine(lut, lines[0]);
  EXPECT_EQ(lut.GetMethod(), ZPViewLut::kImported);
  // Channel 0 alone: applied without effect.
  for (int32_t i = 1; i <= 4; ++i)
    RunLine(lut, lines[i]);
  EXPECT_EQ(lut.GetParams()->GetCurve(0), nullptr);
  // These lines complete channels 1 and 2. The test never calls Apply on this record, so reading
  // the maps has to do it.
  for (int32_t i = 5; i <= 12; ++i)
    RunLine(lut, lines[i]);
  ASSERT_NE(lut.GetParams()->GetCurve(0), nullptr);
  EXPECT_EQ(lut.GetParams()->GetLutKind(), BitDepthParams::kCurve);
  // Entry 100 is 300 modulo 256 = 44 here, against 100 and 200 on the other channels.
  EXPECT_EQ(lut.GetParams()->GetCurve(2)->GetValues()[100], curves[2][100]);
}

}  // namespace
