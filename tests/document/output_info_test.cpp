/*
 * Checks single outputs, with and without an operator: frame ranges, sizes, formats, audio and the
 * two text forms in which an output is saved. Tests set values and read them back, or feed script
 * lines and look at what the output kept. The full form carries the range and file names; the
 * preset form leaves them out, so an output that reads a preset keeps its own. Damaged lines must
 * still end in usable values, and their warnings gather in the workspace's loading log.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/error_log.h"
#include "core/kw_color.h"
#include "document/output_info.h"
#include "platform/media/clip.h"
#include "tests/document/output_info_fixture.h"
#include "tests/document/writer_capture.h"

namespace {

std::string Preset(ZPOutputInfo& output) {
  WriterCapture capture;
  output.WriteAsPreset(capture.writer);
  return capture.Text();
}

std::string Full(ZPOutputInfo& output) {
  WriterCapture capture;
  output.WriteScript(&capture.writer);
  return capture.Text();
}

// ---- frame range ----

TEST_F(OutputInfoTest, RangeCountsStepsAndClampsToTheMaximumDuration) {
  ZPOutputInfo output;
  output.SetMaxFrames(1000);
  output.SetFirstFrame(10, 0);
  output.SetLastFrame(20, 0);
  output.SetFrameIncrement(3);
  // Both ends lie within the range: 10, 13, 16 and 19 make (20 - 10) / 3 + 1 = 4 frames.
  EXPECT_EQ(output.GetClipFrames(), 4);

  ZPOutputInfo limited;
  limited.SetMaxFrames(1000);
  limited.SetMaxDuration(5);
  // The end is cut to first + maximum duration - 1, here 0 + 5 - 1 = 4. A first frame of 50 lies
  // past that end and pulls it along to 50; the later end of 200 is cut to 50 + 5 - 1 = 54.
  limited.SetLastFrame(100, 1);
  EXPECT_EQ(limited.GetFirstFrame(), 0);
  EXPECT_EQ(limited.GetLastFrame(), 4);
  limited.SetFirstFrame(50, 1);
  EXPECT_EQ(limited.GetLastFrame(), 50);
  limited.SetLastFrame(200, 1);
  EXPECT_EQ(limited.GetFirstFrame(), 50);
  EXPECT_EQ(limited.GetLastFrame(), 54);

  // Render time follows the clip length once a frame time is known.
  limited.SetFrameRenderTime(7);
  EXPECT_EQ(limited.GetRenderTime(), 35);
}

// Ranges read from files end whatever they hold.
TEST_F(OutputInfoTest, RangeLinesWithBadValuesEnd) {
  struct Case {
    const char* line;
    int32_t first, last, increment, frames;
  };
  // A step below 1 becomes 1, and a first frame past the last is pulled back to it. The full
  // integer range holds 4294967296 frames, and with step 2 still 2147483648, one more than
  // INT_MAX, so the count stops at INT_MAX instead of wrapping.
  const Case cases[] = {
      {"OutputInfo.Range 0 9 0\n", 0, 9, 1, 10},
      {"OutputInfo.Range 0 9 -5\n", 0, 9, 1, 10},
      {"OutputInfo.Range 20 10 1\n", 10, 10, 1, 1},
      {"OutputInfo.Range -2147483648 2147483647 1\n", INT_MIN, INT_MAX, 1, INT_MAX},
      {"OutputInfo.Range -2147483648 2147483647 2\n", INT_MIN, INT_MAX, 2, INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ZPOutputInfo output;
    Feed(output, c.line);
    EXPECT_EQ(output.GetFirstFrame(), c.first);
    EXPECT_EQ(output.GetLastFrame(), c.last);
    EXPECT_EQ(output.GetFrameIncrement(), c.increment);
    EXPECT_EQ(output.GetClipFrames(), c.frames);
  }

  ZPOutputInfo limited;
  limited.SetMaxDuration(3);
  Feed(limited, "OutputInfo.Range -2147483648 2147483647 1000000\n");
  EXPECT_LE(limited.GetClipFrames(), 3);
  // A maximum below 1 is ignored and 3 stays. The step setter likewise keeps the old step when
  // given 0, whereas the range line turns a 0 into 1.
  limited.SetMaxDuration(0);
  limited.SetMaxDuration(-7);
  EXPECT_EQ(limited.GetMaxDuration(), 3);
  limited.SetFrameIncrement(0);
  EXPECT_EQ(limited.GetFrameIncrement(), 1000000);
}

TEST_F(OutputInfoTest, OperatorWithoutFramesStillGivesARange) {
  MetricsOperator* op = Make(1);
  // An operator with no frames is treated as one frame long, so first and last are both 0 and the
  // range is not empty.
  op->frames = 0;
  ZPOutputInfo* output = op->AddOutputInfo(1);
  output->SetAllOperatorInfo();
  EXPECT_EQ(output->GetMaxFrames(), 1);
  EXPECT_EQ(output->GetMaxDuration(), 1);
  EXPECT_EQ(output->GetFirstFrame(), 0);
  EXPECT_EQ(output->GetLastFrame(), 0);
  EXPECT_EQ(output->GetClipFrames(), 1);
  output->SetClipFrames(INT_MAX);
  output->SetFirstFrame(INT_MIN, 1);
  EXPECT_LE(output->GetClipFrames(), 1);
}

TEST_F(OutputInfoTest, MarkersRangeNeedsAPlayRangeInsideTheOperator) {
  ZPOutputInfo output;
  output.SetMaxFrames(50);
  // The end of 60 lies past the 50 frames, so the call returns 0. In the second range the
  // fractions are dropped: 5.7 gives 5 and 20.2 gives 20.
  app_->SetPlayRange(5.0, 60.0);
  EXPECT_EQ(output.SetMarkersRange(), 0);
  app_->SetPlayRange(5.7, 20.2);
  EXPECT_EQ(output.SetMarkersRange(), 1);
  EXPECT_EQ(output.GetFirstFrame(), 5);
  EXPECT_EQ(output.GetLastFrame(), 20);
}

// ---- sizes, formats, audio ----

TEST_F(OutputInfoTest, AspectLockKeepsTheOperatorShapeAndAtLeastEightPixels) {
  ZPOutputInfo output;
  output.SetOutputPreset(ZPOutputInfo::kOutputPresetCustom);
  output.SetCustomWidth(360);
  EXPECT_EQ(output.GetCustomHeight(), 0) << "nothing is computed without an operator size";
  output.SetOriginalWidth(720);
  output.SetOriginalHeight(486);
  output.SetCustomWidth(360);
  EXPECT_EQ(output.GetCustomHeight(), 243);
  EXPECT_EQ(GetClipOptionKW(output.GetClip(), kwClipHeight), 243);
  // Where 486 gave 360 × 486 / 720 = 243, a height of 4 gives 360 × 4 / 720 = 2, which is raised
  // to 8.
  output.SetOriginalHeight(4);
  output.SetCustomWidth(360);
  EXPECT_EQ(output.GetCustomHeight(), 8);
  // The width follows the height too: 1 × 720 / 4 = 180. The minimum of 8 is for the computed
  // side; the height of 1 is kept, as the last check shows.
  output.SetCustomHeight(1);
  EXPECT_EQ(output.GetCustomWidth(), 180);
  output.SetLockAspectRatio(0);
  output.SetCustomWidth(100);
  EXPECT_EQ(output.GetCustomHeight(), 1);
}

TEST_F(OutputInfoTest, SampleRatesReachBothClips) {
  ZPOutputInfo output;
  EXPECT_EQ(output.GetSampleRate(), 5);
  EXPECT_EQ(output.GetClip()->sampleRate, 48000);
  EXPECT_EQ(output.GetAudioClip()->sampleRate, 48000);
  // Codes 0 to 5 pick a rate in rising order. The codes 9 and -1 lie outside the table and give
  // 44100, not the 48000 a new output starts with.
  const int32_t hertz[] = {5000, 11025, 22050, 32000, 44100, 48000, 44100, 44100};
  const int32_t codes[] = {0, 1, 2, 3, 4, 5, 9, -1};
  for (int i = 0; i < 8; ++i) {
    output.SetSampleRate(codes[i]);
    EXPECT_EQ(output.GetClip()->sampleRate, hertz[i]);
    EXPECT_EQ(output.GetAudioClip()->sampleRate, hertz[i]);
  }
  output.SetBytesPerSample(1);
  output.SetAudioChannels(7);
  EXPECT_EQ(output.GetAudioClip()->bytesPerSample, 1);
  EXPECT_EQ(output.GetAudioClip()->audioChannels, 2);
}

// The default rate survives a save and a reload.
TEST_F(OutputInfoTest, DefaultSampleRateIsTheSameBeforeAndAfterASave) {
  ZPOutputInfo written;
  ZPOutputInfo read;
  // Nothing is set on `written`, so its text holds the default code, which must lead back to 48000
  // and not to the 44100 of an unknown code.
  Feed(read, Full(written));
  EXPECT_EQ(read.GetClip()->sampleRate, 48000);
  EXPECT_EQ(read.GetAudioClip()->sampleRate, 48000);
}

TEST_F(OutputInfoTest, VideoFormatsMustWritePictures) {
  ZPOutputInfo output;
  int32_t found = 1;
  // WAVE is a known format but writes no pictures, so it counts as not found and the first format
  // is used. `found` starts at 1 to show that the call clears it.
  output.SetVideoFormatName("WAVE", &found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(output.GetVideoFormat(), GetFormatKW(0));
  output.SetVideoFormatName("openexr", &found);
  EXPECT_EQ(found, 1);
  EXPECT_STREQ(output.GetVideoFormatName(), "OpenEXR");

  // The extension follows the format: .tif is replaced when the path is set, and .exr in turn when
  // the format changes to JPEG.
  output.SetVideoOutputFile("/renders/shot.tif");
  EXPECT_EQ(output.GetClip()->outputFile, "/renders/shot.exr");
  output.SetVideoFormatName("JPEG", &found);
  EXPECT_EQ(output.GetClip()->outputFile, "/renders/shot.jpg");
  char text[8];
  output.GetVideoOutputFile(text, sizeof text);
  EXPECT_STREQ(text, "/render");
  // A folder gets no extension, so a load of what a save wrote gives the same path again.
  output.SetVideoOutputFile("/renders/");
  EXPECT_EQ(output.GetClip()->outputFile, "/renders/");
  // A dot that opens the file name starts no extension, so .jpg is appended and replaces nothing.
  output.SetVideoOutputFile("/renders/.hidden");
  EXPECT_EQ(output.GetClip()->outputFile, "/renders/.hidden.jpg");
  output.SetVideoOutputFile("");
  output.GetVideoOutputFile(text, 0);
  EXPECT_STREQ(text, "<none>");

  output.SetAudioFormatName("TIFF", &found);
  EXPECT_EQ(found, 1) << "sound formats are not tested for pictures";
  output.SetAudioFormatName("nothing", &found);
  EXPECT_EQ(found, 0);
  EXPECT_STREQ(output.GetAudioFormatName(), "WAVE");
}

TEST_F(OutputInfoTest, SetEditOutputFileJoinsJobPathAndSourceName) {
  ZPOutputInfo output;
  output.SetJobPath("/jobs/a");
  output.SetSourceName("take1");
  output.SetEditOutputFile();
  EXPECT_EQ(output.GetClip()->outputFile, "") << "only with render to bin";
  output.SetRenderToBin(1);
  // The path is built from job path, slash, source name and the extension of the current format.
  // Without a source name there is no file, and the old path is cleared.
  output.SetEditOutputFile();
  EXPECT_EQ(output.GetClip()->outputFile, "/jobs/a/take1.tif");
  output.SetSourceName("");
  output.SetEditOutputFile();
  EXPECT_EQ(output.GetClip()->outputFile, "");
}

TEST_F(OutputInfoTest, MapsOfQualityDepthAndColour) {
  ZPOutputInfo output;
  // Quality 0 to 4 maps to render quality 9, 8, 7, 6 and 9. As 9 comes up twice, the way back is
  // not one to one; 7 gives 2, and 3, which is not in the table, gives 0.
  const uint32_t render[] = {9, 8, 7, 6, 9};
  for (int32_t q = 0; q < 5; ++q) {
    output.SetQuality(q);
    EXPECT_EQ(output.GetGlobalOptions().GetQuality(), render[q]);
  }
  output.SetGlobalOptions(ZPGlobalOptions(7));
  EXPECT_EQ(output.GetQuality(), 2);
  output.SetGlobalOptions(ZPGlobalOptions(3));
  EXPECT_EQ(output.GetQuality(), 0);
  EXPECT_EQ(ZPOutputInfo::DepthStrID(10), 5806);
  EXPECT_EQ(ZPOutputInfo::DepthStrID(5), 5810);
  output.SetDepth(32);
  EXPECT_STREQ(output.GetDepthStr(), "32 bits float");
  // Colour parts scale to a byte: 1.0 gives FF, 0.5 gives 127.5 cut to 7F, and -3.0 is raised to
  // 00. The fourth value of 1.0 leaves the top byte at 00.
  const KWFloatRGB color{1.0, 0.5, -3.0, 1.0};
  output.SetBGColor(&color);
  EXPECT_EQ(output.GetBGColor(), 0x00FF7F00u);
}

TEST_F(OutputInfoTest, SettingsFromTheOperator) {
  MetricsOperator* op = Make(1, &kindA_);
  op->fieldOrder = 1;
  ZPOutputInfo* output = op->AddOutputInfo(1);
  output->SetAllOperatorInfo();
  EXPECT_EQ(output->GetClassID(), kindA_.ClassID());
  EXPECT_EQ(output->GetOriginalWidth(), 720);
  EXPECT_EQ(output->GetOriginalDepth(), 16);
  EXPECT_EQ(output->GetCustomHeight(), 486);
  EXPECT_EQ(output->GetLastFrame(), 99);
  EXPECT_EQ(output->GetClipRate(), 25.0);
  EXPECT_EQ(output->GetAudioClip()->frameRate, 25.0);
  EXPECT_EQ(output->GetFieldOrder(), 1);
  EXPECT_EQ(output->GetBGColor(), 0x00FF7F00u);
  // No soundtrack is loaded: nothing to render for audio.
  EXPECT_EQ(output->GetCanRenderAudio(), 0);
  EXPECT_EQ(output->GetRenderAudio(), 0);

  // The new frame count is taken over by the call below: 10 frames, numbered from 0, make 9 the
  // last frame and 10 the longest duration.
  op->frames = 10;
  output->SetBasicOperatorInfo();
  EXPECT_EQ(output->GetLastFrame(), 9);
  EXPECT_EQ(output->GetMaxDuration(), 10);
}

// ---- script forms ----

TEST_F(OutputInfoTest, FullBlockRoundTrips) {
  ZPOutputInfo written(nullptr, "First \"out\"", 1);
  written.SetPresetName("Film");
  int32_t found = 0;
  written.SetVideoFormatName("DPX", &found);
  KWHandle options;
  options.bytes = {1, 2, 3, 250, 9};
  written.SetVideoFormatOptions(&options);
  written.SetSeparateAudio(1);
  written.SetAudioFormatName("AIFF", &found);
  written.SetAudioFormatOptions(&options);
  written.SetMaxFrames(200);
  written.SetFirstFrame(10, 1);
  written.SetLastFrame(40, 1);
  written.SetFrameIncrement(2);
  written.SetVideoOutputFile("/out/a b.dpx");
  written.SetJobName("job");
  written.SetTake("3");
  FTPData ftp;
  ftp.server = "ftp.example";
  ftp.port = 21;
  ftp.user = "me";
  ftp.password = "secret";
  ftp.folder = "/in";
  ftp.flag = 1;
  written.SetFtpData(ftp);
  written.EnableFtp(1);
  bravelaData encoder;
  std::strcpy(encoder.text1, "enc");
  std::strcpy(encoder.text4, "kept in memory");
  written.SetBravelaData(encoder);
  written.EnableBravela(1);

  const std::string text = Full(written);
  ZPOutputInfo read;
  Feed(read, text);
  EXPECT_STREQ(read.GetName(), "First \"out\"");
  EXPECT_EQ(read.IsSelected(), 1);
  EXPECT_STREQ(read.GetVideoFormatName(), "DPX");
  // Options are written whole words long.
  EXPECT_EQ(read.GetVideoFormatOptions()->bytes,
            (std::vector<uint8_t>{1, 2, 3, 250, 9, 0, 0, 0}));
  EXPECT_EQ(read.GetAudioFormatOptions()->Size(), 8u);
  EXPECT_EQ(read.GetFirstFrame(), 10);
  EXPECT_EQ(read.GetLastFrame(), 40);
  EXPECT_EQ(read.GetFrameIncrement(), 2);
  EXPECT_EQ(read.GetFtpData().server, "ftp.example");
  EXPECT_EQ(read.GetFtpData().password, "") << "the password never reaches a file";
  EXPECT_EQ(read.GetFtpData().flag, 1);
  EXPECT_STREQ(read.GetBravelaData().text1, "enc");
  EXPECT_STREQ(read.GetBravelaData().text4, "");
  // The password and the fourth encoder text are missing from both texts, so the second save
  // equals the first although `read` lost them.
  EXPECT_EQ(Full(read), text);
}

// A compression level is saved only when it is not the format's default, so outputs that
// keep the default are written as before; a level out of range reads as the default.
TEST_F(OutputInfoTest, CompressionLevelIsSavedOnlyWhenSet) {
  ZPOutputInfo plain(nullptr, "plain", 1);
  EXPECT_EQ(plain.GetCompression(), -1);
  EXPECT_EQ(Full(plain).find("OutputInfo.Compression"), std::string::npos);

  ZPOutputInfo written(nullptr, "fast", 1);
  written.SetCompression(1);
  const std::string text = Full(written);
  EXPECT_NE(text.find("OutputInfo.Compression 1"), std::string::npos) << text;
  ZPOutputInfo read;
  Feed(read, text);
  EXPECT_EQ(read.GetCompression(), 1);
  EXPECT_EQ(Full(read), text);

  for (const char* line : {"OutputInfo.Compression 10\n", "OutputInfo.Compression -3\n"}) {
    ZPOutputInfo damaged;
    // A level of 4 is set first, so the check shows the bad value replacing it with -1 and not
    // just being skipped.
    damaged.SetCompression(4);
    Feed(damaged, line);
    EXPECT_EQ(damaged.GetCompression(), -1) << line;
  }
}

TEST_F(OutputInfoTest, PresetFormLeavesPerJobFieldsAlone) {
  MetricsOperator* op = Make(1, &kindA_);
  ZPOutputInfo* source = op->AddOutputInfo(1);
  source->SetAllOperatorInfo();
  source->SetInstanceOptions(0x42);
  source->SetQuality(3);
  source->SetVideoOutputFile("/x/y.tif");
  source->SetJobName("job");
  source->SetLastFrame(12, 1);
  const std::string preset = Preset(*source);
  EXPECT_EQ(preset.find("OutputInfo.Range"), std::string::npos);
  EXPECT_EQ(preset.find("OutputInfo.VideoFileName"), std::string::npos);
  EXPECT_EQ(preset.find("OutputInfo.JobName"), std::string::npos);
  // The two numbers are the class ID of kind A, and reading this line gives it to a target that
  // has no operator.
  EXPECT_NE(preset.find("OutputInfo.InstanceID 0x00001234 0x00000000"), std::string::npos);

  ZPOutputInfo target(nullptr, "Target", 0);
  target.SetJobName("mine");
  target.SetLastFrame(3, 0);
  ZPChunkReader reader(preset.data(), static_cast<int64_t>(preset.size()), nullptr);
  ASSERT_TRUE(reader.FindBeginning());
  // The full form's lines do nothing in the preset form either.
  const std::string full = "OutputInfo.Range 1 2 1\nOutputInfo.Info \"Other\" \"P\" on\n";
  ZPChunkReader fullReader(full.data(), static_cast<int64_t>(full.size()), nullptr);
  for (ZPChunkReader* r : {&reader, &fullReader}) {
    // The first reader already stands at its beginning; only the second still needs FindBeginning.
    if (r == &fullReader && !r->FindBeginning()) break;
    do {
      char word[256] = {};
      if (!r->NextString(word, sizeof word)) break;
      target.ReadAsPreset(word, *r);
    } while (r->NextLine());
  }
  EXPECT_STREQ(target.GetName(), "Target");
  EXPECT_STREQ(target.GetJobName(), "mine");
  EXPECT_EQ(target.GetLastFrame(), 3);
  EXPECT_EQ(target.GetQuality(), 3);
  EXPECT_EQ(target.GetClassID(), kindA_.ClassID());
  EXPECT_EQ(target.IsFullForm(), 1);
}

TEST_F(OutputInfoTest, PresetInstanceOptionsOnlyForTheSameKind) {
  MetricsOperator* a = Make(1, &kindA_);
  MetricsOperator* b = Make(2, &kindB_);
  ZPOutputInfo* preset = a->AddOutputInfo(1);
  preset->SetAllOperatorInfo();
  preset->SetInstanceOptions(0x42);
  preset->SetQuality(2);
  preset->SetOutputPreset(ZPOutputInfo::kOutputPresetCustom);
  preset->SetCustomWidth(100);
  ZPOutputInfo* sameKind = a->AddOutputInfo(1);
  ZPOutputInfo* otherKind = b->AddOutputInfo(1);
  // Both reads succeed, but instance options are taken only when the class IDs agree: 0x1234 with
  // 0x1234, not with 0x5678. The quality reaches the other kind all the same.
  EXPECT_EQ(sameKind->ReadPresetInfo(preset), 1);
  EXPECT_EQ(otherKind->ReadPresetInfo(preset), 1);
  EXPECT_EQ(sameKind->GetInstanceOptions(), 0x42u);
  EXPECT_EQ(otherKind->GetInstanceOptions(), 0u);
  EXPECT_EQ(otherKind->GetQuality(), 2);
  EXPECT_EQ(otherKind->GetLockAspectRatio(), 0);
  EXPECT_EQ(otherKind->ReadPresetInfo(nullptr), 0);
}

TEST_F(OutputInfoTest, DamagedOptionBlocksAreDroppedAndLogged) {
  // In turn: a negative count, a count too large, a 300 that fits no byte, and a count of 8 with
  // three values. The format name stands before the block and is kept, while the block is dropped
  // whole.
  const char* lines[] = {
      "OutputInfo.VideoFormat PNG -4 1 2 3 4\n",
      "OutputInfo.VideoFormat PNG 70000 1\n",
      "OutputInfo.VideoFormat PNG 4 1 2 300 4\n",
      "OutputInfo.VideoFormat PNG 8 1 2 3\n",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    // The log belongs to the workspace and outlives each output, so without the reset the count
    // would grow from case to case.
    workspace_->GetScriptLoadingErrorLog().ResetLog();
    ZPOutputInfo output;
    Feed(output, line);
    EXPECT_STREQ(output.GetVideoFormatName(), "PNG");
    EXPECT_TRUE(output.GetVideoFormatOptions()->Empty());
    ASSERT_EQ(workspace_->GetScriptLoadingErrorLog().LogCount(), 1);
    EXPECT_EQ(workspace_->GetScriptLoadingErrorLog().GetLogEntry(0).GetErrorType(),
              ZPErrorLog::kWarning);
  }
  // The preset form only tells the debug output.
  workspace_->GetScriptLoadingErrorLog().ResetLog();
  ZPOutputInfo preset;
  const std::string line = "OutputInfo.VideoFormat PNG -1\n";
  ZPChunkReader reader(line.data(), static_cast<int64_t>(line.size()), nullptr);
  ASSERT_TRUE(reader.FindBeginning());
  char word[64] = {};
  reader.NextString(word, sizeof word);
  preset.ReadAsPreset(word, reader);
  EXPECT_EQ(workspace_->GetScriptLoadingErrorLog().LogCount(), 0);
}

TEST_F(OutputInfoTest, UnknownFormatIsLoggedAndTheFirstFormatUsed) {
  ZPOutputInfo output(nullptr, "Out1", 0);
  int32_t found = 0;
  // Starting from PNG shows that an unknown name selects the first format and does not leave the
  // old one in place. The options on the line are dropped too, since they belong to the format
  // that was not found.
  output.SetVideoFormatName("PNG", &found);
  Feed(output, "OutputInfo.VideoFormat Cinepak 4 1 2 3 4\n");
  EXPECT_EQ(output.GetVideoFormat(), GetFormatKW(0));
  EXPECT_TRUE(output.GetVideoFormatOptions()->Empty());
  ASSERT_EQ(workspace_->GetScriptLoadingErrorLog().LogCount(), 1);
  const std::string message = workspace_->GetScriptLoadingErrorLog().GetLog(0).Get();
  EXPECT_NE(message.find("Cinepak"), std::string::npos);
  EXPECT_NE(message.find("Out1"), std::string::npos);
}

TEST_F(OutputInfoTest, OptionsOfTheOtherByteOrderAreSwappedWordByWord) {
  ZPOutputInfo output;
  // Platform 2 stands for the other byte order, so each group of four is reversed: 1 2 3 4 becomes
  // 4 3 2 1.
  Feed(output, "OutputInfo.VideoFormat PNG 8 1 2 3 4 5 6 7 8\n", 2);
  EXPECT_EQ(output.GetVideoFormatOptions()->bytes,
            (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
}

TEST_F(OutputInfoTest, LongTextsAreCutToTheirFields) {
  ZPOutputInfo output;
  // Each name keeps 255 of its 600 characters, and the scene of 2000 characters below is cut to
  // the same length.
  const std::string longName(600, 'n');
  Feed(output, "OutputInfo.Info \"" + longName + "\" \"" + longName + "\" off\n");
  EXPECT_EQ(std::string(output.GetName()).size(), 255u);
  EXPECT_EQ(std::string(output.GetPresetName()).size(), 255u);
  Feed(output, "OutputInfo.Scene " + std::string(2000, 's') + "\n");
  EXPECT_EQ(std::string(output.GetScene()).size(), 255u);
}

}  // namespace
