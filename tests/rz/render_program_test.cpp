// The headless renderer, run as a user runs it: the program on a file, its output read back
// with OpenImageIO and FFmpeg themselves.

extern "C" {
#include <libavformat/avformat.h>
}

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_movie.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string errors;
};

class RenderProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "render-program-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // Runs vandrel-render with `args` from the application folder of the build; its messages
  // are collected, what it prints goes to `output`.
  RunResult Run(std::vector<std::string> args, const std::string& output = "/dev/null",
                rlim_t addressSpace = RLIM_INFINITY) const {
    args.insert(args.begin(), {VANDREL_RENDER, "--app-dir", VANDREL_APP_DIR});
    if (addressSpace != RLIM_INFINITY) {
      // A limit on the program's address space, as `ulimit -v` sets one, through prlimit.
      args.insert(args.begin(), {"/usr/bin/prlimit", "--as=" + std::to_string(addressSpace)});
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string errors = Path("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    RunResult result;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errors);
    result.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
  }

  // A picture of 4 × 2 grey pixels, 8 bits.
  std::string WriteStill(const std::string& name) const {
    const std::string path = Path(name);
    auto out = OIIO::ImageOutput::create(path);
    OIIO::ImageSpec spec(4, 2, 3, OIIO::TypeDesc::UINT8);
    std::vector<uint8_t> pixels(4 * 2 * 3, 100);
    if (!out || !out->open(path, spec) || !out->write_image(OIIO::TypeDesc::UINT8, pixels.data()))
      ADD_FAILURE() << path;
    if (out) out->close();
    return path;
  }

  // A 16-bit stereo WAVE file of `seconds` of a 440 Hz tone at amplitude `level`.
  std::string WriteTone(const std::string& name, int32_t rate, double seconds, int level) const {
    const std::string path = Path(name);
    const uint32_t frames = static_cast<uint32_t>(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + frames * 4);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(frames * 4);
    for (uint32_t k = 0; k < frames; ++k) {
      const auto v = static_cast<int16_t>(std::lrint(level * std::sin(2 * M_PI * 440.0 * k / rate)));
      u16(static_cast<uint16_t>(v));
      u16(static_cast<uint16_t>(v));
    }
    return path;
  }

  // The example workspace (a solid of 640 × 360, 48 frames at 24 a second) with `audioSetup`
  // as its soundtrack line.
  std::string WriteWorkspace(const std::string& name, const std::string& audioSetup) const {
    std::ifstream in(std::string(VANDREL_APP_DIR) + "/examples/example.vwk", std::ios::binary);
    std::stringstream text;
    std::string line;
    bool replaced = false;
    while (std::getline(in, line)) {
      if (line.rfind("AudioSetup", 0) == 0) {
        line = audioSetup;
        replaced = true;
      }
      text << line << "\n";
    }
    EXPECT_TRUE(replaced);
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << text.str();
    return path;
  }

  std::string folder_;
};

// What a movie file holds, as FFmpeg reads it.
struct MovieStreams {
  bool opened = false;
  int64_t videoFrames = 0;
  int32_t width = 0;
  bool sound = false;
  double soundSeconds = 0.0;
  // The root mean square of the first channel of PCM sound; 0 for compressed sound.
  double soundLevel = 0.0;
};

MovieStreams ReadMovie(const std::string& path) {
  MovieStreams movie;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return movie;
  movie.opened = avformat_find_stream_info(format, nullptr) >= 0;
  int audio = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* codec = format->streams[i]->codecpar;
    if (codec->codec_type == AVMEDIA_TYPE_VIDEO) movie.width = codec->width;
    if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
      audio = static_cast<int>(i);
      movie.sound = true;
    }
  }
  AVPacket* packet = av_packet_alloc();
  int64_t samples = 0;
  double squares = 0.0;
  int64_t soundBytes = 0;
  while (av_read_frame(format, packet) >= 0) {
    const AVStream* stream = format->streams[packet->stream_index];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++movie.videoFrames;
    if (packet->stream_index == audio) {
      soundBytes += packet->size;
      if (stream->codecpar->codec_id == AV_CODEC_ID_PCM_S16LE) {
        for (int at = 0; at + 4 <= packet->size; at += 4) {
          int16_t left;
          std::memcpy(&left, packet->data + at, 2);
          squares += static_cast<double>(left) * left;
          ++samples;
        }
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  if (audio >= 0) {
    const AVStream* stream = format->streams[audio];
    if (stream->duration > 0) movie.soundSeconds = stream->duration * av_q2d(stream->time_base);
  }
  if (samples > 0) movie.soundLevel = std::sqrt(squares / samples);
  movie.sound = movie.sound && soundBytes > 0;
  avformat_close_input(&format);
  return movie;
}

TEST_F(RenderProgramTest, DeepRendersSavedAsPngKeepSixteenBits) {
  const std::string still = WriteStill("still.png");
  const struct {
    const char* depth;
    OIIO::TypeDesc::BASETYPE stored;
  } cases[] = {{"8", OIIO::TypeDesc::UINT8},
               {"16", OIIO::TypeDesc::UINT16},
               {"float", OIIO::TypeDesc::UINT16}};
  for (const auto& c : cases) {
    const std::string output = Path(std::string("out-") + c.depth + ".png");
    const RunResult run = Run({"--depth", c.depth, "-o", output, still});
    ASSERT_EQ(run.status, 0) << c.depth << ": " << run.errors;
    auto in = OIIO::ImageInput::open(output);
    ASSERT_TRUE(in) << output;
    EXPECT_EQ(in->spec().format.basetype, c.stored) << c.depth;
    // The grey level survives the depth: 100 of 255.
    std::vector<float> pixels(static_cast<size_t>(in->spec().image_pixels() * in->spec().nchannels));
    ASSERT_TRUE(in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::FLOAT, pixels.data()));
    EXPECT_NEAR(pixels[0], 100.0 / 255.0, 1.0 / 255.0) << c.depth;
  }
}

TEST_F(RenderProgramTest, AMovieExtensionWritesAMovieWithTheWorkspaceSoundtrack) {
  const std::string tone = WriteTone("tone.wav", 48000, 3.0, 8000);
  const std::string withSound =
      WriteWorkspace("with-sound.vwk", "AudioSetup \"" + tone + "\" 0 0 0 0");
  const std::string silent = WriteWorkspace("silent.vwk", "AudioSetup \"\" 0 0 0 0");
  const struct {
    const char* output;
    const std::string* input;
    bool sound;
    bool pcm;
  } cases[] = {{"sound.mov", &withSound, true, true},
               {"sound.mp4", &withSound, true, false},
               {"silent.mov", &silent, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string output = Path(c.output);
    // Twelve frames at 24 a second: half a second.
    const RunResult run = Run({"-f", "0-11", "-o", output, *c.input});
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_TRUE(fs::exists(output));
    const MovieStreams movie = ReadMovie(output);
    ASSERT_TRUE(movie.opened);
    EXPECT_EQ(movie.width, 640);
    EXPECT_EQ(movie.videoFrames, 12);
    EXPECT_EQ(movie.sound, c.sound);
    if (!c.sound) continue;
    EXPECT_NEAR(movie.soundSeconds, 0.5, 0.05);
    // The tone's level: 8000 / √2.
    if (c.pcm) { EXPECT_NEAR(movie.soundLevel, 8000 / std::sqrt(2.0), 200); }
  }
}

// A soundtrack that cannot be read says why, in the sound library's words (or that the file is
// gone); the movie is written with its pictures and no sound, and the render fails.
TEST_F(RenderProgramTest, ASoundtrackThatCannotBeReadLeavesTheMovieSilentAndFails) {
  const std::string noise = Path("noise.wav");
  std::ofstream(noise) << "not a sound";
  const std::string silent = WriteWorkspace("silent.vwk", "AudioSetup \"\" 0 0 0 0");
  const std::string movie = Path("movie.mov");
  ASSERT_EQ(Run({"-f", "0-1", "-o", movie, silent}).status, 0);
  // Cut inside their sound data, every kind stops there: FLAC knows its length, WAVE and AIFF
  // say the size of their data in their headers.
  const auto writeCut = [&](const char* name, int format) {
    const std::string path = Path(name);
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (!file)
      return path;
    std::vector<int16_t> samples(2 * 44100);
    for (size_t k = 0; k < samples.size(); ++k)
      samples[k] = static_cast<int16_t>(std::lrint(8000 * std::sin(0.05 * static_cast<double>(k))));
    sf_writef_short(file, samples.data(), 44100);
    sf_close(file);
    fs::resize_file(path, fs::file_size(path) / 2);
    return path;
  };
  const std::string flac = writeCut("cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  const std::string wav = writeCut("cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string aiff = writeCut("cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
  const struct {
    std::string sound;
    std::string said;
  } cases[] = {
      {Path("gone.wav"), "gone.wav of the soundtrack was not found"},
      {noise, "noise.wav of the soundtrack could not be read: "},
      {movie, "movie.mov of the soundtrack could not be read: "},
      {flac, "cut.flac of the soundtrack could not be read: the sound file's data stops before "
             "frame "},
      {wav, "cut.wav of the soundtrack could not be read: the sound file's data stops before "
            "frame 22044 of 44100"},
      {aiff, "cut.aiff of the soundtrack could not be read: the sound file's data stops before "
             "frame "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sound);
    const std::string workspace =
        WriteWorkspace("track.vwk", "AudioSetup \"" + c.sound + "\" 0 0 0 0");
    const std::string output = Path("out.mov");
    fs::remove(output);
    const RunResult run = Run({"-f", "0-1", "-o", output, workspace});
    EXPECT_EQ(run.status, 3) << run.errors;
    EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("out.mov is written without its soundtrack"), std::string::npos)
        << run.errors;
    if (c.sound != Path("gone.wav")) {
      EXPECT_EQ(run.errors.find("was not found"), std::string::npos) << run.errors;
    }
    // The sound file is named, not the workspace that plays it.
    EXPECT_EQ(run.errors.find("track.vwk"), std::string::npos) << run.errors;
    const MovieStreams written = ReadMovie(output);
    EXPECT_EQ(written.videoFrames, 2);
    EXPECT_FALSE(written.sound);
  }
}

// The soundtrack's file is one a render needs, as the footage's are: --info lists it. Named
// relative to the workspace, it is the one beside the workspace, not one in the folder the
// render runs in.
TEST_F(RenderProgramTest, InfoListsTheSoundtracksFileFoundBesideTheWorkspace) {
  const std::string tone = WriteTone("tone.wav", 48000, 1.0, 8000);
  const struct {
    const char* name;
    std::string audioSetup;
  } cases[] = {{"absolute.vwk", "AudioSetup \"" + tone + "\" 0 0 0 0"},
               {"relative.vwk", "AudioSetup \"tone.wav\" 0 0 0 0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string workspace = WriteWorkspace(c.name, c.audioSetup);
    const std::string listing = Path("info.txt");
    const RunResult info = Run({"--info", workspace}, listing);
    ASSERT_EQ(info.status, 0) << info.errors;
    std::ifstream in(listing);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("file: " + tone + "\n"), std::string::npos) << text;

    const std::string movie = Path("sound.mov");
    fs::remove(movie);
    const RunResult run = Run({"-f", "0-11", "-o", movie, workspace});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(ReadMovie(movie).sound);
  }
}

// Copies the movie at `from` to `to` with its index before its data, then cuts the copy in
// the middle of the data of picture `picture`; false when it could not.
bool CutMovieKeepingItsIndex(const std::string& from, const std::string& to, int picture) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, from.c_str(), nullptr, nullptr) < 0) return false;
  AVFormatContext* out = nullptr;
  bool ok = avformat_find_stream_info(in, nullptr) >= 0 &&
            avformat_alloc_output_context2(&out, nullptr, "mov", to.c_str()) >= 0;
  for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
    AVStream* stream = avformat_new_stream(out, nullptr);
    ok = stream && avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar) >= 0;
    if (ok) stream->time_base = in->streams[i]->time_base;
  }
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "faststart", 0);
  ok = ok && avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) >= 0 &&
       avformat_write_header(out, &options) >= 0;
  av_dict_free(&options);
  AVPacket* packet = av_packet_alloc();
  while (ok && av_read_frame(in, packet) >= 0) {
    av_packet_rescale_ts(packet, in->streams[packet->stream_index]->time_base,
                         out->streams[packet->stream_index]->time_base);
    ok = av_interleaved_write_frame(out, packet) >= 0;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  ok = ok && av_write_trailer(out) >= 0;
  if (out && out->pb) avio_closep(&out->pb);
  avformat_free_context(out);
  avformat_close_input(&in);
  if (!ok || avformat_open_input(&in, to.c_str(), nullptr, nullptr) < 0) return false;
  const AVIndexEntry* entry = avformat_index_get_entry(in->streams[0], picture);
  const int64_t cut = entry ? entry->pos + entry->size / 2 : -1;
  avformat_close_input(&in);
  if (cut <= 0) return false;
  fs::resize_file(to, static_cast<uintmax_t>(cut));
  return true;
}

// A movie cut short in the middle of picture 6: --info says where its data stops, and a render
// gives the frames before and fails at the first lost one, whatever the decoder makes of half a
// picture. ProRes refuses half a picture; MPEG-4 part 2 decodes it over grey. A MOV with its
// index before its data keeps the index; an AVI or a Matroska file cut short loses its index,
// which ends the file, and FFmpeg tells of the cut as it reads the packets.
TEST_F(RenderProgramTest, AMovieCutShortRendersUpToItsCutAndFailsThere) {
  const std::string silent = WriteWorkspace("silent.vwk", "AudioSetup \"\" 0 0 0 0");
  const std::string prores = Path("prores.mov");
  ASSERT_EQ(Run({"-f", "0-11", "-o", prores, silent}).status, 0);
  const std::string mov = Path("mpeg4.mov");
  ASSERT_EQ(test_movie::MakeStriped(mov, "mov"), "");
  const std::string avi = Path("mpeg4.avi");
  ASSERT_EQ(test_movie::MakeStriped(avi, "avi"), "");
  const std::string mkv = Path("mpeg4.mkv");
  ASSERT_EQ(test_movie::MakeStriped(mkv, "matroska"), "");
  // Cut where picture 6's data is half there.
  const auto cutIndexLost = [&](const std::string& whole, const std::string& cut) {
    const int64_t middle = test_movie::MiddleOfPicture(whole, 6);
    fs::copy_file(whole, cut);
    fs::resize_file(cut, static_cast<uintmax_t>(middle));
    return middle > 0;
  };
  const std::string cutProres = Path("cut-prores.mov");
  ASSERT_TRUE(CutMovieKeepingItsIndex(prores, cutProres, 6));
  const std::string cutMpeg4 = Path("cut-mpeg4.mov");
  ASSERT_TRUE(CutMovieKeepingItsIndex(mov, cutMpeg4, 6));
  const std::string cutAvi = Path("cut.avi");
  ASSERT_TRUE(cutIndexLost(avi, cutAvi));
  const std::string cutMkv = Path("cut.mkv");
  ASSERT_TRUE(cutIndexLost(mkv, cutMkv));

  const struct {
    std::string movie;
    const char* lists;
  } cases[] = {{cutProres, "index"}, {cutMpeg4, "index"}, {cutAvi, "header"}, {cutMkv, "header"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.movie);
    const std::string listing = Path("info.txt");
    const RunResult info = Run({"--info", c.movie}, listing);
    EXPECT_EQ(info.status, 0) << info.errors;
    std::ifstream in(listing);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("frames: 12"), std::string::npos) << text;
    EXPECT_NE(text.find("note: " + c.movie + ": the file's data stops before frame 6 of the 12 its " +
                        c.lists + " lists"),
              std::string::npos)
        << text;

    const std::string out = Path("out");
    fs::remove_all(out);
    fs::create_directory(out);
    const RunResult run = Run({"-o", out + "/####.png", c.movie});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.errors.find("frame 6 cannot be decoded: the file's data stops before it"),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("frame 6 could not be rendered"), std::string::npos) << run.errors;
    EXPECT_TRUE(fs::exists(out + "/0005.png"));
    EXPECT_FALSE(fs::exists(out + "/0006.png"));
  }
}

// A picture cut in the middle of its pixels fails its frame with its decoder's reason: the PNG
// reader refuses what is left; the JPEG reader decodes a strip at the top, grey below, and
// warns that the data stopped early, which fails it alike.
TEST_F(RenderProgramTest, APictureCutShortFailsWithItsDecodersReason) {
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {{"cut.png", "cut.png ("}, {"cut.jpg", "Premature end of JPEG file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string picture = Path(c.name);
    auto out = OIIO::ImageOutput::create(picture);
    ASSERT_TRUE(out);
    const OIIO::ImageSpec spec(64, 64, 3, OIIO::TypeDesc::UINT8);
    std::vector<uint8_t> pixels(64 * 64 * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<uint8_t>(i * 7 + i / 192 * 13);
    ASSERT_TRUE(out->open(picture, spec) && out->write_image(OIIO::TypeDesc::UINT8, pixels.data()));
    out->close();
    fs::resize_file(picture, fs::file_size(picture) / 2);

    const std::string output = Path("out.png");
    const RunResult run = Run({"-o", output, picture});
    EXPECT_EQ(run.status, 3) << run.errors;
    EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("frame 0 could not be rendered"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(output));
  }
}

TEST_F(RenderProgramTest, VectorArtRendersWithTheImportDefaults) {
  const std::string square = std::string(VANDREL_SOURCE_DIR) + "/tests/data/square.ai";
  // PDF documents are vector art as Illustrator files with PDF compatibility are.
  const std::string pdf = Path("square.pdf");
  fs::copy_file(square, pdf);
  for (const std::string& input : {square, pdf}) {
    SCOPED_TRACE(input);
    const std::string output = Path("art.png");
    const RunResult run = Run({"-o", output, input});
    ASSERT_EQ(run.status, 0) << run.errors;
    auto in = OIIO::ImageInput::open(output);
    ASSERT_TRUE(in);
    ASSERT_EQ(in->spec().width, 100);
    std::vector<uint8_t> pixels(static_cast<size_t>(in->spec().image_pixels() * in->spec().nchannels));
    ASSERT_TRUE(in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::UINT8, pixels.data()));
    // The square's middle is red.
    const size_t middle = static_cast<size_t>((50 * 100 + 50) * in->spec().nchannels);
    EXPECT_EQ(pixels[middle], 255);
    fs::remove(output);
  }
  // Art without a PDF document is refused with the reason.
  const RunResult refused =
      Run({"-o", Path("none.png"), std::string(VANDREL_SOURCE_DIR) + "/tests/data/postscript_only.ai"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.errors.find("no PDF document"), std::string::npos) << refused.errors;
}

TEST_F(RenderProgramTest, FilesThatCannotBeReadSayWhyInTheirLibrarysWords) {
  const std::string movie = Path("clip-1.mov");
  std::ofstream(movie) << "not a movie";
  const std::string noise = Path("noise.wav");
  std::ofstream(noise) << "not a sound";
  const std::string tone = WriteTone("tone.wav", 44100, 0.1, 1000);
  const std::string vorbis = Path("tone.oga");
  {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* file = sf_open(vorbis.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<int16_t> samples(4410, 1000);
    sf_writef_short(file, samples.data(), 4410);
    sf_close(file);
  }
  // A sound file is one file, whatever number its name ends in: no numbered run of takes.
  WriteTone("take1.wav", 44100, 0.1, 1000);
  const std::string take = WriteTone("take10.wav", 44100, 0.1, 1000);
  const struct {
    std::string input;
    std::string said;
    std::string unsaid;
  } cases[] = {
      // FFmpeg's reason, and no numbered file "clip-0.mov" the name never meant.
      {movie, "clip-1.mov (the movie could not be opened", "clip-0.mov"},
      // libsndfile's reasons, not the image reader's finding no format.
      {noise, "noise.wav (", "could not find a format reader"},
      {tone, "tone.wav (a sound file", "could not find a format reader"},
      {vorbis, "tone.oga (a sound file", "could not find a format reader"},
      {take, "take10.wav (a sound file", "missing"},
  };
  for (const auto& c : cases) {
    const RunResult run = Run({"-o", Path("out.png"), c.input});
    EXPECT_EQ(run.status, 2) << c.input;
    EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find(c.unsaid), std::string::npos) << run.errors;
  }

  // A frame that fails says which file it could not read, and why.
  const std::string first = WriteStill("shot.0000.png");
  WriteStill("shot.0002.png");
  std::ofstream(Path("shot.0001.png")) << "not a picture";
  const RunResult run = Run({"-o", Path("out.####.png"), first});
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.errors.find("shot.0001.png ("), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("frame 1 could not be rendered"), std::string::npos) << run.errors;
}

// Two pictures named by unrelated numbers make a run with holes by the million: the files that
// exist are found from one listing of the folder, and the holes are named a few at a time,
// not asked after one by one.
TEST_F(RenderProgramTest, ARunWithMillionsOfHolesIsFoundFromTheFilesThatExist) {
  const std::string first = WriteStill("34740886.png");
  const std::string last = WriteStill("51394706.png");
  const std::string listing = Path("info.txt");
  const RunResult info = Run({"--info", first}, listing);
  ASSERT_EQ(info.status, 0) << info.errors;
  std::ifstream in(listing);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("frames: 16653821\n"), std::string::npos) << text;
  EXPECT_NE(text.find("file: " + first + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("file: " + last + "\n"), std::string::npos) << text;
  size_t named = 0;
  for (size_t at = info.errors.find("(missing)\n"); at != std::string::npos;
       at = info.errors.find("(missing)\n", at + 1))
    ++named;
  EXPECT_EQ(named, 10u) << info.errors;
  EXPECT_NE(info.errors.find("more of its files are missing"), std::string::npos) << info.errors;

  // The hole after the first file fails its frame.
  const RunResult run = Run({"-o", Path("out.####.png"), "-f", "0-1", first});
  EXPECT_EQ(run.status, 3) << run.errors;
  EXPECT_TRUE(fs::exists(Path("out.0000.png")));
  EXPECT_FALSE(fs::exists(Path("out.0001.png")));
}

// A script written by hand or by a pipeline's tool needs no closing lines: every command in it
// is whole, and it renders. A file this program saved and that stops before them was cut.
TEST_F(RenderProgramTest, AHandWrittenScriptRendersWhereASavedOneCutShortIsRefused) {
  const std::string script = Path("by-hand.vwk");
  std::ofstream(script, std::ios::binary) << "ScriptInfo 3 5 1 \"Vandrel workspace\"\n"
                                             "RootMetrics 8 4 2 24 8 1 0\n"
                                             "NewOperator 0x764521a0 0x2b271cba 1\n"
                                             "SetCurrentOperator 1\n"
                                             "\tSolidLayer 8 4 0.2 0.6 1 1 1\n"
                                             "\tSetSequenceInfo 24 0 2\n";
  const RunResult run = Run({"-o", Path("hand.####.png"), script});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(fs::exists(Path("hand.0000.png")));
  EXPECT_TRUE(fs::exists(Path("hand.0001.png")));

  // The example as saved, cut at a line end before its closing lines.
  std::ifstream in(std::string(VANDREL_APP_DIR) + "/examples/example.vwk", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t closing = text.find("CurrentFrame");
  ASSERT_NE(closing, std::string::npos);
  const std::string cut = Path("cut.vwk");
  std::ofstream(cut, std::ios::binary) << text.substr(0, closing);
  const RunResult refused = Run({"-o", Path("cut.####.png"), cut});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.errors.find("cut short"), std::string::npos) << refused.errors;
}

// A script whose last line has no line end renders when that line is a whole command, a
// plug-in's as well as the host's; one cut inside its last line is refused, wherever the cut
// falls.
TEST_F(RenderProgramTest, AScriptsLastLineWithoutALineEndIsJudgedByWhoReadsIt) {
  const std::string head = "NewOperator 0x764521a0 0x2b271cba 1\n"
                           "SetCurrentOperator 1\n"
                           "\tSolidLayer 8 4 0.2 0.6 1 1 1\n";
  const struct {
    std::string tail;
    int status;
  } cases[] = {
      // The footage kind's own command, and a section of the workspace's, whole.
      {"\tSetSequenceInfo 24 0 2", 0},
      {"\tSetSequenceInfo 24 0 2\nSetCurrentPlugin 0x05897639 0x2e603777\n"
       "\tChannelFilterPresets 0",
       0},
      // Cut before an argument its reader takes, and inside a command word.
      {"\tSetSequenceInfo 24 0", 2},
      {"\tSetSequenceInfo 24 0 2\nSetCurrentPlugin 0x05897639 0x2e603777\n"
       "\tChannelFilterPresets 2 1 \"a\" 2",
       2},
      {"\tSetSequenceInfo 24 0 2\n\tSetSeq", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    const std::string script = Path("open-end.vwk");
    std::ofstream(script, std::ios::binary) << head << c.tail;
    fs::remove(Path("end.0000.png"));
    const RunResult run = Run({"-o", Path("end.####.png"), "-f", "0", script});
    EXPECT_EQ(run.status, c.status) << run.errors;
    EXPECT_EQ(fs::exists(Path("end.0000.png")), c.status == 0);
    if (c.status != 0) {
      EXPECT_NE(run.errors.find("stops without a line end: the file was cut short"),
                std::string::npos)
          << run.errors;
    }
  }
}

// Memory that runs short fails the render with a reason and the failure status, not an abort.
// A 16000 × 16000 frame takes a gigabyte a picture, twice over within 2 GB of address space.
TEST_F(RenderProgramTest, MemoryRunningShortFailsTheRenderAndSaysWhy) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit gives";
#endif
  const std::string script = Path("huge.vwk");
  std::ofstream(script, std::ios::binary) << "RootMetrics 16000 16000 2 24 8 1 0\n"
                                             "NewOperator 0x764521a0 0x2b271cba 1\n"
                                             "SetCurrentOperator 1\n"
                                             "\tSolidLayer 16000 16000 0.2 0.6 1 1 1\n"
                                             "\tSetSequenceInfo 24 0 2\n";
  const RunResult run = Run({"-o", Path("huge.####.png"), script}, "/dev/null", rlim_t{2} << 30);
  EXPECT_EQ(run.status, 3) << run.errors;
  EXPECT_NE(run.errors.find("not enough memory"), std::string::npos) << run.errors;
}

}  // namespace

namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// The files are written on worker threads while later frames render: they are still printed
// in frame order, and one that cannot be written fails the render (exit 3) in its place while
// the frames around it are written and printed.
TEST_F(RenderProgramTest, FilesArePrintedInFrameOrderAndAFailedWriteFailsTheRender) {
  const std::string workspace = WriteWorkspace("example.vwk", "AudioSetup");
  // Frame 5's file cannot replace the folder of its name.
  fs::create_directories(Path("f.0005.png"));
  const RunResult run = Run({"-f", "0-11", "-o", Path("f.####.png"), workspace}, Path("out.txt"));
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.errors.find("f.0005.png"), std::string::npos) << run.errors;
  std::vector<std::string> expected;
  for (int frame = 0; frame <= 11; ++frame) {
    if (frame == 5) continue;
    char name[32];
    std::snprintf(name, sizeof name, "f.%04d.png", frame);
    expected.push_back(Path(name));
  }
  // Frames past the failure that were already queued are written too; none is lost.
  const std::vector<std::string> printed = Lines(Path("out.txt"));
  ASSERT_LE(printed.size(), expected.size());
  ASSERT_GE(printed.size(), 5u);
  for (size_t i = 0; i < printed.size(); ++i) {
    EXPECT_EQ(printed[i], expected[i]);
    EXPECT_TRUE(fs::is_regular_file(printed[i])) << printed[i];
  }
}

TEST_F(RenderProgramTest, CompressionLevelSetsThePngSizeAndIsRefusedWhereNoneApplies) {
  const std::string workspace = WriteWorkspace("example.vwk", "AudioSetup");
  for (const char* level : {"0", "9"}) {
    const RunResult run = Run({"-f", "0", "--compression", level, "-o",
                               Path(std::string("level") + level + ".png"), workspace});
    ASSERT_EQ(run.status, 0) << level << ": " << run.errors;
  }
  EXPECT_GT(fs::file_size(Path("level0.png")), fs::file_size(Path("level9.png")));
  // No level for a JPEG, and none outside 0 to 9.
  EXPECT_EQ(Run({"-f", "0", "--compression", "3", "-o", Path("x.jpg"), workspace}).status, 1);
  EXPECT_EQ(Run({"-f", "0", "--compression", "10", "-o", Path("y.png"), workspace}).status, 1);
  EXPECT_FALSE(fs::exists(Path("x.jpg")));
}
